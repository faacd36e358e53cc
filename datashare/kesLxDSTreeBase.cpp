#include "kesLxDSTreeBase.h"

#include "kesLxFovIOManager.h"

#include "OstConvUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "WinFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace {

// Far above any tree file a user makes; a file beyond it is no base.
constexpr qint64 kTreeLimit = qint64(512) << 20;
constexpr qint64 kRecordLimit = 4096;
constexpr int kRecordLength = 192;

struct TFirstElement {
    QString Name;
    QString StartTag;
    qsizetype End = -1; // just behind the start tag
    bool Empty = false;
};

// Skips what may stand before the first element: white space, declarations, processing
// instructions and comments.
TFirstElement FirstElement(const QString& Text)
{
    TFirstElement found;
    qsizetype at = 0;
    const qsizetype size = Text.size();
    while (at < size) {
        if (Text[at].isSpace()) {
            ++at;
            continue;
        }
        if (Text[at] != u'<')
            return found;
        if (Text.mid(at, 4) == QLatin1String("<!--")) {
            const qsizetype close = Text.indexOf(QLatin1String("-->"), at + 4);
            if (close < 0)
                return found;
            at = close + 3;
            continue;
        }
        if (at + 1 < size && (Text[at + 1] == u'?' || Text[at + 1] == u'!')) {
            const qsizetype close = Text.indexOf(u'>', at + 2);
            if (close < 0)
                return found;
            at = close + 1;
            continue;
        }
        qsizetype name = at + 1;
        while (name < size && (Text[name].isLetterOrNumber() || Text[name] == u'_' || Text[name] == u'-'
                                  || Text[name] == u':' || Text[name] == u'.'))
            ++name;
        if (name == at + 1)
            return found;
        // The start tag ends at the first '>' outside a quoted value.
        QChar quote;
        qsizetype close = name;
        for (; close < size; ++close) {
            const QChar c = Text[close];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            } else if (c == u'<') {
                return found;
            }
        }
        if (close >= size)
            return found;
        found.Name = Text.mid(at + 1, name - at - 1);
        found.StartTag = Text.mid(at, close + 1 - at);
        found.End = close + 1;
        found.Empty = Text[close - 1] == u'/';
        return found;
    }
    return found;
}

// Text without the white space, comments and processing instructions at its end.
QString WithoutTail(QString Text)
{
    for (;;) {
        while (!Text.isEmpty() && (Text.back().isSpace() || Text.back() == QChar(u'\0')))
            Text.chop(1);
        if (Text.endsWith(QLatin1String("-->"))) {
            const qsizetype open = Text.lastIndexOf(QLatin1String("<!--"));
            if (open < 0)
                return Text;
            Text.truncate(open);
        } else if (Text.endsWith(QLatin1String("?>"))) {
            const qsizetype open = Text.lastIndexOf(QLatin1String("<?"));
            if (open < 0)
                return Text;
            Text.truncate(open);
        } else {
            return Text;
        }
    }
}

QString Decoded(const QByteArray& Bytes)
{
    int codePage = 0;
    QString text, charset;
    OstDecodeText(Bytes, codePage, text, charset);
    return text;
}

QString FileIdOf(const QString& StartTag)
{
    static const QRegularExpression fid(QStringLiteral("\\sfid\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = fid.match(StartTag);
    if (!m.hasMatch())
        return QString();
    return m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
}

QByteArray Md5Of(const QByteArray& Bytes)
{
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex();
}

struct TRecord {
    QString Fid;
    qint64 Size = -1;
    QByteArray Md5;
};

bool ParseRecord(const QByteArray& Text, TRecord& Record)
{
    static const QRegularExpression line(
        QStringLiteral("^fovsum fid=\"([^\"]*)\" size=\"(\\d{1,18})\" md5=\"([0-9a-f]{32})\""));
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(Text.left(kRecordLimit)));
    if (!m.hasMatch())
        return false;
    Record.Fid = m.captured(1);
    Record.Size = m.captured(2).toLongLong();
    Record.Md5 = m.captured(3).toLatin1();
    return true;
}

QString Describe(const QString& Fid, qint64 Size, const QByteArray& Md5)
{
    return QStringLiteral("Fid=\"") + KesEscapeControlChars(Fid) + QStringLiteral("\" Size=") + QString::number(Size)
        + QStringLiteral(" MD5=") + QString::fromLatin1(Md5);
}

// A disagreement between a record and a whole file, from when this process first saw it.
struct TSeen {
    QByteArray Record;
    QByteArray Md5;
    std::chrono::steady_clock::time_point Since;
};
std::mutex seenLock;
std::map<QString, TSeen> seenDisagreements;

bool IsMissing(win::DWORD Error)
{
    return Error == win::ERROR_FILE_NOT_FOUND || Error == win::ERROR_PATH_NOT_FOUND;
}

std::atomic<unsigned> workCounter{0};

} // namespace

TKesTreeReadTimes& KesTreeReadTimes()
{
    static TKesTreeReadTimes times;
    return times;
}

bool KesIsWholeTree(const QByteArray& Bytes)
{
    const QString text = Decoded(Bytes);
    const TFirstElement first = FirstElement(text);
    if (first.End < 0)
        return false;
    const QString body = WithoutTail(text);
    if (first.Empty)
        return body.size() == first.End;
    if (body.size() <= first.End || !body.endsWith(u'>'))
        return false;
    const qsizetype close = body.lastIndexOf(QLatin1String("</"));
    if (close < first.End)
        return false;
    const QString name = body.mid(close + 2, body.size() - close - 3).trimmed();
    return name.compare(first.Name, Qt::CaseInsensitive) == 0;
}

QString KesTreeFileId(const QByteArray& Bytes)
{
    return FileIdOf(FirstElement(Decoded(Bytes)).StartTag);
}

QString KesTreeRecordFileName(const QString& TreeFile, const QString& Root)
{
    const QStringList parts = QDir::cleanPath(TreeFile).split(u'/');
    if (Root.isEmpty() || parts.size() < 5 || parts[parts.size() - 3].compare(QLatin1String("common"), Qt::CaseInsensitive) != 0
        || parts[parts.size() - 4].compare(QLatin1String("users"), Qt::CaseInsensitive) != 0)
        return QString();
    return parts.mid(0, parts.size() - 4).join(u'/') + QStringLiteral("/exctrl/") + Root + QStringLiteral(".sum");
}

QByteArray KesTreeRecordText(const QByteArray& Tree)
{
    QByteArray line = QByteArrayLiteral("fovsum fid=\"") + KesTreeFileId(Tree).toUtf8() + QByteArrayLiteral("\" size=\"")
        + QByteArray::number(Tree.size()) + QByteArrayLiteral("\" md5=\"") + Md5Of(Tree) + '"';
    // Of one length whatever it holds, so that a reader whose mount keeps an old size
    // still reads it whole.
    if (line.size() < kRecordLength)
        line.append(QByteArray(kRecordLength - line.size(), ' '));
    return line + QByteArrayLiteral("\r\n");
}

bool KesWriteTreeRecord(const QString& TreeFile, const QString& Root, const QByteArray& Tree)
{
    const QString file = KesTreeRecordFileName(TreeFile, Root);
    return !file.isEmpty() && KesWriteWholeFile(file, KesTreeRecordText(Tree));
}

bool KesRecordTreeCopy(const QString& Written, const QString& TreeFile, const QString& Root)
{
    QByteArray bytes;
    return win::ReadFileUncached(Written, bytes, kTreeLimit) == 0 && KesWriteTreeRecord(TreeFile, Root, bytes);
}

bool KesReadTreeBase(const QString& File, const QString& Root, bool CheckRecord, QByteArray& Bytes,
    const std::function<void(const QString&)>& Log)
{
    const TKesTreeReadTimes times = KesTreeReadTimes();
    const QString recordFile = CheckRecord ? KesTreeRecordFileName(File, Root) : QString();
    const QString quoted = QStringLiteral("Refused Base=\"") + File + QStringLiteral("\" ");
    int pause = times.FirstPauseMs;
    for (int read = 0; read < std::max(1, times.Reads); ++read) {
        if (read > 0) {
            OstDelayMilliseconds(pause);
            pause *= 2;
        }
        const win::DWORD error = win::ReadFileUncached(File, Bytes, kTreeLimit);
        if (error != 0) {
            Log(quoted + QStringLiteral("Error=") + QString::number(error));
            continue;
        }
        if (!KesIsWholeTree(Bytes)) {
            Log(quoted + QStringLiteral("Reason=NotWhole Size=") + QString::number(Bytes.size()));
            continue;
        }
        if (recordFile.isEmpty())
            return true;
        QByteArray recordText;
        const win::DWORD recordError = win::ReadFileUncached(recordFile, recordText, kRecordLimit);
        if (IsMissing(recordError))
            return true;
        if (recordError != 0) {
            Log(quoted + QStringLiteral("Reason=RecordError Error=") + QString::number(recordError));
            continue;
        }
        TRecord record;
        if (!ParseRecord(recordText, record)) {
            Log(QStringLiteral("Skip Record=\"") + recordFile + QStringLiteral("\" Reason=NoRecord"));
            return true;
        }
        const QString fid = KesTreeFileId(Bytes);
        const QByteArray md5 = Md5Of(Bytes);
        std::lock_guard<std::mutex> guard(seenLock);
        if (record.Fid == fid && record.Size == Bytes.size() && record.Md5 == md5) {
            seenDisagreements.erase(File);
            return true;
        }
        Log(quoted + QStringLiteral("Reason=Record ") + Describe(fid, Bytes.size(), md5) + QStringLiteral(" Recorded ")
            + Describe(record.Fid, record.Size, record.Md5));
        const auto now = std::chrono::steady_clock::now();
        auto seen = seenDisagreements.find(File);
        if (seen == seenDisagreements.end() || seen->second.Record != recordText || seen->second.Md5 != md5) {
            seenDisagreements[File] = TSeen{recordText, md5, now};
        } else if (now - seen->second.Since >= std::chrono::milliseconds(times.SettleMs)) {
            Log(QStringLiteral("Outdated Record=\"") + recordFile + QStringLiteral("\" Base=\"") + File
                + QStringLiteral("\" taken as it stands"));
            seenDisagreements.erase(seen);
            return true;
        }
    }
    Bytes.clear();
    return false;
}

bool KesWriteWholeFile(const QString& File, const QByteArray& Bytes)
{
    const QString work = OstIncludeTrailingBackslash(OstExtractFileDir(File)) + QStringLiteral("~") + QString::number(QCoreApplication::applicationPid())
        + u'_' + QString::number(workCounter.fetch_add(1)) + QStringLiteral(".tmp");
    OstDeleteFile(work, 0);
    TOstFileStream stream(work, ostfmCreate, ostfeRaw);
    stream.SetCreateNew(true);
    const bool written = stream.Open(0) && (Bytes.isEmpty() || stream.WriteBuffer(Bytes.constData(), int(Bytes.size())) == int(Bytes.size()));
    stream.Close(true);
    if (written && stream.GetLastError() == 0 && KesPublishFile(work, File, true, 0))
        return true;
    OstDeleteFile(work, 0);
    return false;
}
