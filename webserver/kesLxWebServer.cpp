#include "kesLxWebServer.h"

#include "kesLxDBContentsSrv.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"

#include "HttpServer.h"
#include "TcpClient.h"

#include "WinLocale.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinTime.h"
#include "WinFiles.h"
#include "WinWindows.h"

#include <QHash>
#include <QStringMatcher>

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr std::int64_t logLimit = 20480000;
const QString serverSoftware = QStringLiteral("Folvane Viewer Service Server");
const QString linkTemplate = QStringLiteral("<link href=\"/%s\" rel=\"stylesheet\" type=\"text/css\" />");
const QString memoContainer = QStringLiteral("<div name=\"memos\" class=\"hidebox\"></div>");

// The IO manager is one per process and the connection threads share it: a reload of
// the data-location file must not run while another request reads folders from it.
std::shared_mutex managerLock;

// What tells one version of a file from another: a file that is replaced or written gets
// another birth or write time or size.
struct FileVersion {
    std::uint64_t created = 0;
    std::uint64_t written = 0;
    qint64 size = -1;

    bool operator==(const FileVersion&) const = default;
};

// False for anything but a file (a missing one included).
bool ReadFileVersion(const QString& Path, FileVersion& Version)
{
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    if (Path.isEmpty() || !win::GetFileAttributesEx(Path, &data)
        || (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY))
        return false;
    Version.created = win::FileTimeToUInt64(data.ftCreationTime);
    Version.written = win::FileTimeToUInt64(data.ftLastWriteTime);
    Version.size = data.nFileSize;
    return true;
}

// The data-location file as it stood when the manager was last found up to date with it.
// The manager's own comparison takes the file's local time, which costs more than the
// rest of a request: it runs only once the file's status differs from that.
struct ReferFileSeen {
    std::mutex lock;
    const TLxFovIOManager* manager = nullptr;
    QString name;
    FileVersion version;
};

ReferFileSeen referSeen;

void ReloadReferFileIfChanged(TLxFovIOManager* Manager)
{
    QString name;
    {
        std::shared_lock<std::shared_mutex> reading(managerLock);
        name = Manager->GetReferFileName();
    }
    // Taken before the comparison: a change after it differs at the next request.
    FileVersion version;
    if (!ReadFileVersion(name, version))
        version = FileVersion();
    {
        std::lock_guard<std::mutex> guard(referSeen.lock);
        if (referSeen.manager == Manager && referSeen.name == name && referSeen.version == version)
            return;
    }
    bool current = false;
    {
        std::shared_lock<std::shared_mutex> reading(managerLock);
        current = !Manager->IsReferFileChanged();
    }
    if (!current) {
        std::unique_lock<std::shared_mutex> writing(managerLock);
        if (Manager->IsReferFileChanged())
            Manager->LoadReferFile(0);
        // A file that could not be read is tried again at the next request.
        current = !Manager->IsReferFileChanged();
    }
    if (current) {
        std::lock_guard<std::mutex> guard(referSeen.lock);
        referSeen.manager = Manager;
        referSeen.name = name;
        referSeen.version = version;
    }
}

void WriteLog(const QString& Text)
{
    OstWriteLog(Text, QString(), false, false, logLimit);
}

void LoadStyleSheet(const QString& FileName, const QString& Name, QString& CssName, QString& CssLink,
                    QString& CssText)
{
    if (FileName.isEmpty())
        return;
    if (OstReadTextFile(FileName, CssText, ostfeUtf8Bom, 1) && !OstTrim(CssText).isEmpty()) {
        CssName = Name;
        CssLink = OstReplaceAll(linkTemplate, QStringLiteral("%s"), Name);
    }
}

// A page of the print folder: a regular file of the own user that the name itself names,
// read the way exchange files are (UTF-8, lines joined by CR LF). False when it is
// missing, empty or anything else (a link, a folder, a device, another user's file); a
// link or anything but a regular file is not even opened.
bool ReadPrintPage(const QString& FileName, QString& Text)
{
    Text.clear();
    QStringList lines;
    if (!KesReadExchangeFile(FileName, lines, 1) || lines.isEmpty())
        return false;
    Text = lines.join(QStringLiteral("\r\n"));
    return true;
}

void SetBody(http::TResponseInfo& Response, const QString& ContentType, const QString& CharSet,
             const QByteArray& Body)
{
    Response.ResponseNo = 200;
    Response.ContentType = ContentType;
    Response.CharSet = CharSet;
    Response.ContentStream = Body;
    Response.ContentLength = Body.size();
    Response.WriteHeader();
    if (Response.ContentLength > 0)
        Response.WriteContent();
}

void SetManualCookie(http::TResponseInfo& Response, const QString& ManualId)
{
    Response.Cookies.clear();
    Response.Cookies << QStringLiteral("fol=") + ManualId;
}

// The first Tag ("</" and ASCII letters) in Html, its letters in any case. A search that
// folds every character of the page costs more than all the rest of a request; "</" is
// found without folding and only the letters after it are compared.
qsizetype FindClosingTag(QStringView Html, QLatin1StringView Tag)
{
    const char16_t* text = Html.utf16();
    const qsizetype last = Html.size() - Tag.size();
    for (qsizetype at = Html.indexOf(u'<'); at >= 0 && at <= last; at = Html.indexOf(u'<', at + 1)) {
        if (text[at + 1] != u'/')
            continue;
        qsizetype i = 2;
        for (; i < Tag.size(); ++i) {
            const char16_t c = text[at + i];
            const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            if (lower != char16_t(Tag[i].unicode()))
                break;
        }
        if (i == Tag.size())
            return at;
    }
    return -1;
}

void InsertBefore(QString& Html, QLatin1StringView Tag, const QString& Markup)
{
    const qsizetype at = FindClosingTag(Html, Tag);
    if (at >= 0)
        Html.insert(at, Markup);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Registry values

void KesWriteServerProgram(const QString& Path, bool Flush)
{
    if (Path.isEmpty())
        OstRegDeleteValue(win::HKEY_CURRENT_USER, KesServerRegKey, QString(), Flush);
    else
        OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QString(), Path, Flush);
}

namespace {

// The server's values in the user's settings, and the address it publishes.
QString PortValue() { return QStringLiteral("Port"); }
QString AddressValue() { return QStringLiteral("URI"); }
QString AddressOf(int Port) { return QStringLiteral("http://127.0.0.1:%1/").arg(Port); }

} // namespace

int KesReadServerPort()
{
    int port = 0;
    if (!OstRegReadInteger(win::HKEY_CURRENT_USER, KesServerRegKey, PortValue(), port))
        port = 0;
    return port;
}

bool KesWriteServerPort(int Port, bool Flush)
{
    if (Port <= 0)
        return OstRegDeleteValue(win::HKEY_CURRENT_USER, KesServerRegKey, PortValue(), Flush);
    return OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, PortValue(), Port, Flush);
}

bool KesWriteServerURI(const QString& URI, bool Flush)
{
    if (URI.isEmpty())
        return OstRegDeleteValue(win::HKEY_CURRENT_USER, KesServerRegKey, AddressValue(), Flush);
    return OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, AddressValue(), URI, Flush);
}

// ---------------------------------------------------------------------------------------
// Rewriting

namespace {

// Pages are searched for the same few markers on every request: their search tables are
// made once.
struct PopupMarkers {
    const QString tooltip = QStringLiteral("<a class=\"tooltip\" href=\"#\">");
    const QString asterisk = QStringLiteral("class=\"AsteriskReference\">");
    const QString popup = QStringLiteral("<span class=\"popup\">");
    const QString popupEnd = QStringLiteral("</span></a>");
    const QString box = QStringLiteral("<div name=\"hidebox\" class=\"hidebox\">");
    const QString closing = QStringLiteral("</body></html>");
    const QString endOfPage = QStringLiteral("<a id=\"foleop\" />");
    const QString endOfPageId = QStringLiteral("\"foleop\"");
    const QString bodyEnd = QStringLiteral("</body>");
    const QStringMatcher tooltipMatcher{tooltip};
    const QStringMatcher asteriskMatcher{asterisk};
    const QStringMatcher popupMatcher{popup};
    const QStringMatcher popupEndMatcher{popupEnd};
    const QStringMatcher boxMatcher{box};
    const QStringMatcher closingMatcher{closing};
    const QStringMatcher endOfPageMatcher{endOfPage};
    const QStringMatcher endOfPageIdMatcher{endOfPageId};
    const QStringMatcher bodyEndMatcher{bodyEnd};
};

const PopupMarkers& Markers()
{
    static const PopupMarkers markers;
    return markers;
}

} // namespace

QString KesCollectPopups(const QString& Html)
{
    const PopupMarkers& m = Markers();
    if (m.tooltipMatcher.indexIn(Html) < 0 && m.asteriskMatcher.indexIn(Html) < 0)
        return Html;

    QString body = Html;
    QString tail = m.closing;
    qsizetype at = m.closingMatcher.indexIn(Html);
    if (at >= 0) {
        tail = Html.mid(at);
        body = Html.left(at);
    }
    QString container = m.box;
    at = m.boxMatcher.indexIn(body);
    if (at >= 0) {
        container = body.mid(at);
        body.truncate(at);
        if (container.endsWith(QLatin1String("</div>")))
            container.chop(6);
    }
    tail.prepend(QStringLiteral("</div>"));
    container.reserve(container.size() + body.size());

    int counter = 0;
    auto pass = [&](const QStringMatcher& marker, QLatin1StringView numberedHead, QLatin1StringView numberedTail) {
        // A page without this marker keeps its body as it is, uncopied.
        if (marker.indexIn(body) < 0)
            return;
        QString output;
        output.reserve(body.size() + 64);
        qsizetype pos = 0;
        for (;;) {
            const qsizetype found = marker.indexIn(body, pos);
            if (found < 0)
                break;
            output += QStringView(body).mid(pos, found - pos);
            ++counter;
            const QString id = QStringLiteral("pp") + QString::number(counter, 16).toUpper();
            output += numberedHead;
            output += id;
            output += numberedTail;
            pos = found + marker.pattern().size();
            const qsizetype span = m.popupMatcher.indexIn(body, pos);
            if (span < 0)
                break;
            const qsizetype end = m.popupEndMatcher.indexIn(body, span + m.popup.size());
            if (end < 0)
                break;
            output += QStringView(body).mid(pos, span - pos);
            output += QLatin1StringView("</a>");
            container += QLatin1StringView("<span class=\"popup\" name=\"");
            container += id;
            container += QLatin1StringView("\">");
            container += QStringView(body).mid(span + m.popup.size(), end - span - m.popup.size());
            container += QLatin1StringView("</span>");
            pos = end + m.popupEnd.size();
        }
        output += QStringView(body).mid(pos);
        body = std::move(output);
    };
    pass(m.tooltipMatcher, QLatin1StringView("<a class=\"tooltip\" href=\"#\" puid=\""), QLatin1StringView("\">"));
    pass(m.asteriskMatcher, QLatin1StringView("class=\"AsteriskReference\" puid=\""), QLatin1StringView("\">"));
    return body + container + tail;
}

QString KesInsertEndOfTextMark(const QString& Html)
{
    const QLatin1StringView mark("<div id=\"foleot\" class=\"hidebox\">--[(--EOT--)]--</div>");
    const PopupMarkers& m = Markers();
    QString result = Html;
    qsizetype at = m.endOfPageMatcher.indexIn(Html);
    if (at >= 0)
        return result.insert(at + m.endOfPage.size(), mark);
    at = m.endOfPageIdMatcher.indexIn(Html);
    if (at >= 0) {
        const qsizetype close = Html.indexOf(u'>', at + 8);
        if (close >= 0)
            return result.insert(close + 1, mark);
    }
    at = m.bodyEndMatcher.indexIn(Html);
    if (at >= 0)
        result.insert(at, mark);
    return result;
}

bool KesIsManualIdSafe(const QString& ManualId)
{
    return KesIsSafeManualName(ManualId);
}

// ---------------------------------------------------------------------------------------
// The answers of content rows

namespace {

struct CachedAnswer {
    FileVersion version;
    QString contentType;
    QString charSet; // set for text pages only, which alone carry the manual cookie
    QByteArray body;
};

} // namespace

// Every request of a page read its row, converted and rewrote it; a page is now made once
// per version of its database. Bounded: when full, it starts again empty.
struct TKesLxWebServer::TAnswerCache {
    static constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;
    static constexpr qsizetype kMaxAnswer = 1024 * 1024;
    std::shared_mutex lock;
    QHash<QString, CachedAnswer> answers;
    qsizetype bytes = 0;

    bool Find(const QString& Key, const FileVersion& Version, CachedAnswer& Answer)
    {
        std::shared_lock<std::shared_mutex> reading(lock);
        const auto it = answers.constFind(Key);
        if (it == answers.constEnd() || !(it->version == Version))
            return false;
        Answer = *it;
        return true;
    }

    void Keep(const QString& Key, const CachedAnswer& Answer)
    {
        if (Answer.body.size() > kMaxAnswer)
            return;
        std::unique_lock<std::shared_mutex> writing(lock);
        if (bytes + Answer.body.size() > kMaxBytes) {
            answers.clear();
            bytes = 0;
        }
        const auto it = answers.find(Key);
        if (it != answers.end())
            bytes -= it->body.size();
        answers.insert(Key, Answer);
        bytes += Answer.body.size();
    }
};

// ---------------------------------------------------------------------------------------
// The web server object

TKesLxWebServer::TKesLxWebServer(const QString& ViewerCssFile, const QString& PrintCssFile)
    : FAnswers(std::make_unique<TAnswerCache>())
{
    LoadStyleSheet(ViewerCssFile, QStringLiteral("_lxserver.css"), FViewerCssName, FViewerCssLink, FViewerCssText);
    LoadStyleSheet(PrintCssFile, QStringLiteral("_lxprint.css"), FPrintCssName, FPrintCssLink, FPrintCssText);
}

TKesLxWebServer::~TKesLxWebServer()
{
    StopServer();
}

QString TKesLxWebServer::Rewrite(const QString& Html, const QString& Link) const
{
    QString page = KesInsertEndOfTextMark(KesCollectPopups(Html));
    InsertBefore(page, QLatin1StringView("</head>"), Link);
    InsertBefore(page, QLatin1StringView("</body>"), memoContainer);
    return page;
}

void TKesLxWebServer::UpdatePromptWindow()
{
    TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager();
    if (!retry)
        return;
    // Asking whether the window of another program still lives is a round trip to that
    // program, and the lookup lists the folder of every published window: one request of
    // an interval does either, the others keep the answer.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t due = FNextServiceLookup.load(std::memory_order_relaxed);
    if (now < due || !FNextServiceLookup.compare_exchange_strong(due, now + ServiceLookupInterval))
        return;
    if (retry->GetPromptWindow() && win::IsWindow(retry->GetPromptWindow()))
        return;
    retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
}

void TKesLxWebServer::DoCommandGet(const http::TRequestInfo& RequestInfo, http::TResponseInfo& ResponseInfo)
{
    TLxFovIOManager* manager = KesGetIOManager();
    if (!manager)
        return;
    ReloadReferFileIfChanged(manager);
    UpdatePromptWindow();
    ResponseInfo.CacheControl = QStringLiteral("no-cache");

    try {
        // Only loopback is bound; this stays as a second guard.
        if (RequestInfo.RemoteIP != QLatin1String("127.0.0.1"))
            return;

        // "<method> <target> <version>": the target between the first two blanks (to the
        // end when there is no second one), without its leading "/".
        const QByteArray& line = RequestInfo.RawHTTPCommand;
        QString target;
        if (const qsizetype blank = line.indexOf(' '); blank >= 0) {
            qsizetype from = blank + 1;
            const qsizetype next = line.indexOf(' ', from);
            const qsizetype end = next < 0 ? line.size() : next;
            if (from < end && line[from] == '/')
                ++from;
            target = QString::fromUtf8(QByteArrayView(line).sliced(from, end - from));
        }
        const qsizetype slash = target.indexOf(u'/');
        const QString manualId = OstURLDecode(slash < 0 ? target : target.left(slash));
        const QString pagePart = slash < 0 ? QString() : target.mid(slash + 1);

        if (manualId.isEmpty()) {
            OstLoadSQLiteLibrary();
            ResponseInfo.Cookies = QStringList{QStringLiteral("fol=(none)")};
            SetBody(ResponseInfo, QStringLiteral("text/html"), QStringLiteral("UTF-8"), QByteArray());
            return;
        }

        const QString* css = nullptr;
        if (!FViewerCssName.isEmpty() && win::EqualIgnoreCase(FViewerCssName, manualId))
            css = &FViewerCssText;
        else if (!FPrintCssName.isEmpty() && win::EqualIgnoreCase(FPrintCssName, manualId))
            css = &FPrintCssText;
        if (css) {
            ResponseInfo.Cookies = QStringList{QStringLiteral("fol=(none)")};
            SetBody(ResponseInfo, QStringLiteral("text/css"), QStringLiteral("UTF-8"), css->toUtf8());
            return;
        }

        // Page path and query; the fragment is not used.
        const qsizetype question = pagePart.indexOf(u'?');
        const qsizetype hash = pagePart.indexOf(u'#');
        qsizetype pathEnd = pagePart.size();
        QString query;
        if (question >= 0 && (hash < 0 || question < hash)) {
            pathEnd = question;
            query = pagePart.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
        } else if (hash >= 0) {
            pathEnd = hash;
            const qsizetype after = pagePart.indexOf(u'?', hash);
            if (after >= 0)
                query = pagePart.mid(after + 1);
        }
        const QString pagePath = OstURLDecode(pagePart.left(pathEnd));

        const bool safeId = KesIsManualIdSafe(manualId);
        const qsizetype printAt = query.indexOf(QLatin1String("prthtml="));
        if (printAt >= 0 && safeId) {
            const QString name = OstURLDecode(query.mid(printAt + 8));
            QString text;
            QString folder;
            {
                std::shared_lock<std::shared_mutex> reading(managerLock);
                folder = manager->GetPrintTempFolder();
            }
            // The name comes from the caller, and the print folder is shared by the users of
            // the PC: only a regular file of the folder itself, never a link, as exchange
            // files are read.
            if (!KesIsSafeFileName(name + QStringLiteral(".html"))
                || !ReadPrintPage(folder + name + QStringLiteral(".html"), text))
                return;
            SetManualCookie(ResponseInfo, manualId);
            if (!FPrintCssName.isEmpty())
                text = Rewrite(text, FPrintCssLink);
            SetBody(ResponseInfo, QStringLiteral("text/html"), QStringLiteral("UTF-8"), text.toUtf8());
            return;
        }

        OstLoadSQLiteLibrary();
        QString plainPath;
        QString openPath;
        if (safeId) {
            std::shared_lock<std::shared_mutex> reading(managerLock);
            const QString subPath = TLxFovIOManager::GetManualSubPath(manualId + QStringLiteral("-C.osql"));
            if (!subPath.isEmpty()) {
                plainPath = manager->GetDatabaseFolder(false, 1, true, 0) + subPath;
                openPath = manager->ResolveSharedFile(plainPath, true, 0);
            }
        }

        // The version is taken before the row is read: should the database change in
        // between, the answer kept is of an older version and is not used again.
        const bool printMode = query.contains(QLatin1String("prturl")) && !FPrintCssName.isEmpty();
        FileVersion version;
        const bool versioned = ReadFileVersion(openPath, version);
        const QString key = openPath + u'\n' + (printMode ? u'p' : u'v') + pagePath;
        CachedAnswer answer;
        if (versioned && FAnswers->Find(key, version, answer)) {
            if (!answer.charSet.isEmpty())
                SetManualCookie(ResponseInfo, manualId);
            SetBody(ResponseInfo, answer.contentType, answer.charSet, answer.body);
            return;
        }

        TLxDBBlob blob;
        QString text;
        QString contentType;
        std::int32_t kind = 0;
        bool read = false;
        if (!openPath.isEmpty()) {
            TLxDBContentDatabseSrv database(openPath);
            read = database.GetContentTable()->ReadFileStream(pagePath, FAscending, blob, text, contentType, kind);
        }
        answer.version = version;
        answer.contentType = contentType;
        if (read && (kind == 2 || kind == 3))
            answer.body = QByteArray(static_cast<const char*>(blob.Data), blob.Size);
        KesFreeDBBlob(blob);
        if (read && kind == 1) {
            if (contentType.toLower().contains(QLatin1String("html"))) {
                if (printMode)
                    text = Rewrite(text, FPrintCssLink);
                else if (!FViewerCssName.isEmpty())
                    text = Rewrite(text, FViewerCssLink);
            }
            answer.charSet = QStringLiteral("UTF-8");
            answer.body = text.toUtf8();
        }
        if (read && (kind == 1 || kind == 2 || kind == 3)) {
            if (versioned)
                FAnswers->Keep(key, answer);
            if (!answer.charSet.isEmpty())
                SetManualCookie(ResponseInfo, manualId);
            SetBody(ResponseInfo, answer.contentType, answer.charSet, answer.body);
            return;
        }

        // A refused id gets no cookie: it must not reach a header.
        ResponseInfo.Cookies.clear();
        if (safeId)
            SetManualCookie(ResponseInfo, manualId);
        const QString body = (!plainPath.isEmpty() && OstFileExists(plainPath, 0)
                                  ? QStringLiteral("No Manual Database Record - ")
                                  : QStringLiteral("No Manual Database File - "))
                             + manualId;
        WriteLog(QStringLiteral("Server Port=") + QString::number(FPort));
        WriteLog(KesEscapeControlChars(body) + QStringLiteral(" : ") + KesEscapeControlChars(plainPath));
        // The text names what was asked for: never to be taken for markup.
        SetBody(ResponseInfo, QStringLiteral("text/plain"), QStringLiteral("UTF-8"), body.toUtf8());
    } catch (...) {
        if (!ResponseInfo.HeaderWritten()) {
            ResponseInfo = http::TResponseInfo();
            ResponseInfo.ResponseNo = 500;
        }
    }
}

http::THTTPServer* TKesLxWebServer::GetHTTPServer()
{
    if (!FHTTPServer) {
        FHTTPServer = std::make_unique<http::THTTPServer>();
        FHTTPServer->ServerSoftware = serverSoftware;
        FHTTPServer->TerminateWaitTime = 1000;
        // Above the number of connection threads: a burst of callers waits in the queue
        // instead of being dropped and retrying after the retransmission time-out.
        FHTTPServer->ListenQueue = 128;
        FHTTPServer->MaxConnections = 100;
        FHTTPServer->KeepAlive = false;
        FHTTPServer->ParseParams = false;
        FHTTPServer->OnCommandGet = [this](const http::TRequestInfo& Request, http::TResponseInfo& Response) {
            DoCommandGet(Request, Response);
        };
    }
    return FHTTPServer.get();
}

int TKesLxWebServer::StartServer(int ConfiguredPort, int ExcludedPort)
{
    if (FPort > 0)
        return FPort;
    bool done = false;
    if (ConfiguredPort > 0 && ConfiguredPort != 50000 && ConfiguredPort != ExcludedPort) {
        const int port = TryPort(ConfiguredPort);
        if (port > 0) {
            FPort = port;
            done = true;
        }
    }
    if (!done) {
        // Flushed with the address below (or at the end when no port opens).
        KesWriteServerPort(0, false);
        for (int port = FirstScanPort; port <= LastScanPort && port <= 65535; ++port) {
            if (port == ExcludedPort)
                continue;
            FPort = TryPort(port);
            if (FPort > 0)
                break;
        }
    }
    if (FPort > 0) {
        // The port and the address are one change of the user's settings, flushed.
        FPublished = OstRegWriteValues(
            win::HKEY_CURRENT_USER, KesServerRegKey,
            {OstRegIntegerValue(PortValue(), FPort), OstRegStringValue(AddressValue(), AddressOf(FPort))}, true);
    } else {
        OstRegFlushKey(win::HKEY_CURRENT_USER);
    }
    WriteLog(QStringLiteral("Server Port=") + QString::number(FPort));
    return FPort;
}

int TKesLxWebServer::TryPort(int Port)
{
    try {
        if (IsPortInUse(Port))
            return 0;
        return Activate(Port) ? Port : 0;
    } catch (...) {
        return 0;
    }
}

bool TKesLxWebServer::IsPortInUse(int Port)
{
    try {
        http::TTCPClient client;
        client.Host = QStringLiteral("127.0.0.1");
        client.Port = Port;
        client.ConnectTimeout = 1;
        client.ReadTimeout = -1;
        const bool connected = client.Connect();
        client.Disconnect();
        return connected;
    } catch (...) {
        return false;
    }
}

bool TKesLxWebServer::Activate(int Port)
{
    http::THTTPServer* server = GetHTTPServer();
    if (server->GetActive())
        return true;
    try {
        server->DefaultPort = Port;
        if (server->SetActive(true) && server->GetActive())
            return true;
    } catch (...) {
    }
    // The component stands for a failed activation as it does for one that raised.
    StopServer();
    return false;
}

void TKesLxWebServer::StopServer()
{
    if (!FHTTPServer)
        return;
    FHTTPServer->SetActive(false);
    win::ProcessPendingMessages(0);
    FHTTPServer.reset();
}
