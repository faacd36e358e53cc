/*
 * Packs several files into one merged file and gets them back, all of them, a selection, or a
 * single one into memory. MergeFiles writes the magic bytes and then cuts each source into records
 * of at most SplitSize bytes. For reading, TReader checks the magic and counts down the bytes that
 * remain; after each Next the caller must copy, read or skip exactly the announced data before it
 * calls Next again. ExpandFiles and ExpandParts share the loop in Expand and differ in how they
 * choose targets and when they stop. ReadEntry drives the reader itself.
 */
#include "OstMergeFile.h"

#include "IEFilePath.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

#include "WinCodePage.h"
#include "WinFiles.h"

#include <QLatin1String>

#include <vector>

namespace {

constexpr std::uint16_t kContinuation = 0xFFFF;
constexpr std::uint16_t kMaxNameLength = 0xFFFE;
constexpr win::DWORD kWriteBlock = 4096;
constexpr win::DWORD kReadBlock = 2048;

QByteArray TagBytes(const QByteArray& Tag)
{
    return Tag.mid(1);
}

// A file handle closed when it goes.
class TFile {
public:
    ~TFile() { Close(); }
    bool OpenRead(const QString& Name)
    {
        win::DWORD error = 0;
        return OstOpenFileRead(Name, Handle, error, true, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 5, 1);
    }
    bool Create(const QString& Name)
    {
        win::DWORD error = 0;
        return OstOpenFileWrite(Name, Handle, error, false, win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, 5, 1);
    }
    // A short read counts as a failure, so true means that the buffer holds all Count bytes. A
    // count of 0 succeeds without a call, which empty entries rely on.
    bool Read(void* Buffer, win::DWORD Count)
    {
        win::DWORD error = 0;
        return Count == 0 || OstReadFile(Handle, error, Buffer, Count) == Count;
    }
    bool Write(const void* Buffer, win::DWORD Count)
    {
        win::DWORD error = 0;
        return Count == 0 || OstWriteFile(Handle, error, Buffer, Count) == Count;
    }
    bool Skip(qint64 Count) { return win::SetFilePointerEx(Handle, Count, nullptr, win::FILE_CURRENT); }
    qint64 Size()
    {
        qint64 size = -1;
        return win::GetFileSizeEx(Handle, &size) ? size : -1;
    }
    void Close() { OstCloseFileHandle(Handle); }
    bool IsOpen() const { return Handle != win::INVALID_HFILE; }

    win::HFILE Handle = win::INVALID_HFILE;
};

void PutLittleEndian(QByteArray& Out, std::uint64_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Out.append(char((Value >> (8 * i)) & 0xFF));
}

// Starts at the highest byte: the bytes 34 12 give 0x12, then 0x1234.
std::uint32_t GetLittleEndian(const unsigned char* In, int Bytes)
{
    std::uint32_t value = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        value = (value << 8) | In[i];
    return value;
}

// Copies Count bytes from In to Out (null: read and dropped) in blocks of Block.
bool CopyBytes(TFile& In, TFile* Out, std::uint64_t Count, win::DWORD Block)
{
    std::vector<char> buffer(Block);
    while (Count > 0) {
        const win::DWORD n = win::DWORD(std::min<std::uint64_t>(Count, Block));
        if (!In.Read(buffer.data(), n) || (Out && !Out->Write(buffer.data(), n)))
            return false;
        Count -= n;
    }
    return true;
}

// The records of a merged file, one after the other. Every length is checked against
// the bytes left before anything is read, written or allocated for it.
class TReader {
public:
    enum TResult { Failed = -1, End = 0, Record = 1 };

    bool Open(const QString& FileName, const QByteArray& Magic)
    {
        const QByteArray magic = TagBytes(Magic);
        if (magic.isEmpty() || !File.OpenRead(FileName))
            return false;
        Left = File.Size();
        if (Left < magic.size())
            return false;
        QByteArray head(magic.size(), '\0');
        if (!File.Read(head.data(), win::DWORD(head.size())) || head != magic)
            return false;
        Left -= head.size();
        return true;
    }

    // Reads one record header and leaves the file at the record's data, with Left still counting
    // that data. End is reported when the bytes run out or at a name length of 0; a header cut
    // short is Failed. For a continuation record Name stays empty.
    TResult Next(QString& Name, bool& Continuation, std::uint32_t& Length)
    {
        Name.clear();
        Continuation = false;
        Length = 0;
        if (Left == 0)
            return End;
        unsigned char field[4];
        if (Left < 2 || !File.Read(field, 2))
            return Failed;
        Left -= 2;
        const std::uint16_t nameLength = std::uint16_t(GetLittleEndian(field, 2));
        if (nameLength == 0)
            return End;
        if (nameLength == kContinuation) {
            Continuation = true;
        } else {
            if (nameLength > Left)
                return Failed;
            QByteArray bytes(nameLength, '\0');
            if (!File.Read(bytes.data(), nameLength))
                return Failed;
            Left -= nameLength;
            // One terminating zero and none before it.
            if (bytes.back() != '\0' || bytes.indexOf('\0') != nameLength - 1)
                return Failed;
            bytes.chop(1);
            Name = win::MultiByteToQString(win::GetACP(), bytes);
            if (Name.isEmpty())
                return Failed;
        }
        if (Left < 4 || !File.Read(field, 4))
            return Failed;
        Left -= 4;
        Length = GetLittleEndian(field, 4);
        // The copy or skip that follows relies on this. A seek past the end of a file succeeds, so
        // Skip alone would not notice that the data are cut short.
        if (Length > Left)
            return Failed;
        return Record;
    }

    bool CopyTo(TFile* Out, std::uint32_t Length)
    {
        if (!CopyBytes(File, Out, Length, kReadBlock))
            return false;
        Left -= Length;
        return true;
    }

    bool Skip(std::uint32_t Length)
    {
        if (!File.Skip(Length))
            return false;
        Left -= Length;
        return true;
    }

    TFile File;
    qint64 Left = 0;
};

// A continuation record comes with an empty name. Left is what remains after the record's header,
// so it still includes the record's own data.
void ListRecord(const QString& ListFile, const QString& Name, qint64 Left)
{
    if (!ListFile.isEmpty())
        OstWriteTextFile(ListFile, Name + QStringLiteral(" (") + QString::number(Left) + QStringLiteral(")\r\n"), 3,
                         false, true, 0);
}

// The expansion of the records that Wanted chooses: the target file of a record, or
// empty for a record to skip; a refused name fails the expansion.
using TChooser = std::function<bool(const QString& Name, QString& Target)>;
using TAllDone = std::function<bool()>;

// Walks the records once. The output file of a chosen record stays open after its data are copied,
// because continuation records may follow; finish completes it when the next named record or the
// end comes. A bad header, a refused name, a failed copy or a callback that says stop makes the
// result false.
bool Expand(const QString& FileName, const QByteArray& Magic, const QString& ListFile,
            const TOstMergeFile::TCallback& Callback, QList<TOstMergeExpanded>& Expanded, const TChooser& Choose,
            const TAllDone& AllDone)
{
    Expanded.clear();
    TReader reader;
    if (!reader.Open(FileName, Magic))
        return false;
    TFile out;
    QString outName;
    QString outFile;
    bool haveRecord = false;
    // Closes the current output file; with none open it just returns true, so it can also follow
    // skipped records. With Ok false the partial file is deleted and not listed, otherwise the
    // answer of Callback becomes the result.
    const auto finish = [&](bool Ok) -> bool {
        if (!out.IsOpen())
            return true;
        out.Close();
        if (!Ok) {
            OstDeleteFile(outFile, 0);
            return false;
        }
        bool listed = false;
        for (const TOstMergeExpanded& e : Expanded)
            listed = listed || e.File == outFile;
        // Two records can lead to the same target; the later one overwrites the file, and the list
        // keeps a single item for it, under the first name.
        if (!listed)
            Expanded.append({outName, outFile});
        return !Callback || Callback(outName, outFile, true);
    };
    for (;;) {
        QString name;
        bool continuation = false;
        std::uint32_t length = 0;
        const TReader::TResult next = reader.Next(name, continuation, length);
        if (next == TReader::Failed) {
            finish(false);
            return false;
        }
        if (next == TReader::End)
            return finish(true);
        ListRecord(ListFile, continuation ? QString() : name, reader.Left);
        if (continuation) {
            if (!haveRecord) {
                finish(false);
                return false;
            }
            // The parts of an entry go the way of its first part: into the open file, or passed
            // over when the entry was not wanted.
            const bool copied = out.IsOpen() ? reader.CopyTo(&out, length) : reader.Skip(length);
            if (!copied) {
                finish(false);
                return false;
            }
            continue;
        }
        haveRecord = true;
        if (!finish(true))
            return false;
        // Asked only when a new named record arrives, not right after the last selected one is
        // copied, since its continuation records must still be appended. The header just read is
        // then dropped.
        if (AllDone && AllDone())
            return true;
        QString target;
        if (!Choose(name, target))
            return false;
        if (target.isEmpty()) {
            if (!reader.Skip(length))
                return false;
            continue;
        }
        QString prepared;
        KesPrepareFilePath(target, true, 1, prepared);
        if (!out.Create(target)) {
            if (Callback)
                Callback(name, target, false);
            return false;
        }
        outName = name;
        outFile = target;
        if (!reader.CopyTo(&out, length)) {
            finish(false);
            if (Callback)
                Callback(name, target, false);
            return false;
        }
    }
}

bool IsHexDigits(const QString& Text)
{
    if (Text.isEmpty())
        return false;
    for (const QChar c : Text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

} // namespace

QByteArray OstNewByteTag(const QByteArray& Bytes)
{
    if (Bytes.size() < 2 || Bytes.size() > 255)
        return QByteArray();
    return char(Bytes.size()) + Bytes;
}

bool OstSameByteTag(const QByteArray& A, const QByteArray& B)
{
    return A.size() > 1 && A == B;
}

// An unset variable, text that is not a number, 0 and values above 0xFFFFFFFF all give the largest
// size. 0 must not get through, since MergeFiles refuses it.
std::uint32_t KesXpkSplitSize()
{
    bool ok = false;
    const qulonglong value = qEnvironmentVariable("FOLVANE_LXIEFILE_SPLIT_SIZE").toULongLong(&ok);
    return ok && value > 0 && value <= 0xFFFFFFFFull ? std::uint32_t(value) : 0xFFFFFFFFu;
}

bool KesIsGroupArchiveName(const QString& Name, const QString& Prefix)
{
    if (Prefix.isEmpty() || !Name.startsWith(Prefix, Qt::CaseInsensitive)
        || !Name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return false;
    // The 4 is the length of ".zip". With the prefix "G", the name "G1F.zip" leaves 7 - 1 - 4 = 2
    // characters, "1F", which are hexadecimal digits; "G.zip" leaves none and does not match.
    return IsHexDigits(Name.mid(Prefix.size(), Name.size() - Prefix.size() - 4));
}

// An entry whose name or source is unusable is left out whole; the rest are still written, but the
// result is false. No end mark is written, so a reader stops when the bytes run out.
bool TOstMergeFile::MergeFiles(const QString& FileName, const QByteArray& Magic, const QList<TOstMergeEntry>& Entries,
                               std::uint32_t SplitSize)
{
    const QByteArray magic = TagBytes(Magic);
    if (FileName.isEmpty() || magic.isEmpty() || SplitSize == 0)
        return false;
    TFile out;
    if (!out.Create(FileName) || !out.Write(magic.constData(), win::DWORD(magic.size())))
        return false;
    bool result = true;
    for (const TOstMergeEntry& entry : Entries) {
        bool unmapped = false;
        QByteArray name =
            entry.Name.isEmpty()
                ? QByteArray()
                : win::QStringToMultiByte(win::GetACP(), entry.Name, win::WC_NO_BEST_FIT_CHARS);
        // A character the code page lacks does not survive the way there and back, so the entry is
        // refused rather than stored under another name.
        if (!name.isEmpty())
            unmapped = win::MultiByteToQString(win::GetACP(), name) != entry.Name;
        TFile in;
        qint64 size = -1;
        if (name.isEmpty() || unmapped || name.size() + 1 > kMaxNameLength || entry.Source.isEmpty()
            || !in.OpenRead(entry.Source) || (size = in.Size()) < 0) {
            result = false;
            continue;
        }
        name.append('\0');
        std::uint64_t left = std::uint64_t(size);
        QByteArray head;
        PutLittleEndian(head, std::uint64_t(name.size()), 2);
        head += name;
        bool first = true;
        // The first round runs even with no bytes left, so an empty file still gets a record with
        // data length 0. With 10 bytes and a SplitSize of 4 the parts are 4, 4 and 2, the last two
        // as continuation records.
        while (first || left > 0) {
            const std::uint32_t part = std::uint32_t(std::min<std::uint64_t>(left, SplitSize));
            if (!first)
                PutLittleEndian(head, kContinuation, 2);
            PutLittleEndian(head, part, 4);
            if (!out.Write(head.constData(), win::DWORD(head.size())) || !CopyBytes(in, &out, part, kWriteBlock))
                return false; // the file no longer holds whole records
            head.clear();
            left -= part;
            first = false;
        }
    }
    return result;
}

bool TOstMergeFile::ExpandFiles(const QString& FileName, const QByteArray& Magic, const QString& Folder,
                                const QString& ListFile, const TCallback& Callback, QList<TOstMergeExpanded>& Expanded)
{
    const auto choose = [&Folder](const QString& Name, QString& Target) { return KesConfinedPath(Folder, Name, Target); };
    return Expand(FileName, Magic, ListFile, Callback, Expanded, choose, nullptr);
}

// A named selection that is not in the file does not make the result false; the caller has to look
// at Done, which is set here but not reset.
bool TOstMergeFile::ExpandParts(const QString& FileName, const QByteArray& Magic, const QString& Folder,
                                const QString& ListFile, const TCallback& Callback, QList<TOstMergeExpanded>& Expanded,
                                QList<TOstMergeSelection>& Selection)
{
    const auto choose = [&](const QString& Name, QString& Target) {
        Target.clear();
        for (TOstMergeSelection& s : Selection) {
            const bool match = s.GroupPrefix.isEmpty() ? Name.compare(s.Name, Qt::CaseInsensitive) == 0
                                                       : KesIsGroupArchiveName(Name, s.GroupPrefix);
            if (!match)
                continue;
            // A group has archives up to the end of the file; a named entry is done.
            if (s.GroupPrefix.isEmpty())
                s.Done = true;
            if (!s.Target.isEmpty())
                Target = s.Target;
            else if (!KesConfinedPath(Folder, Name, Target))
                return false;
            return true;
        }
        return true;
    };
    const auto allDone = [&Selection]() {
        // An empty Selection counts as done, so reading ends at the first named record.
        for (const TOstMergeSelection& s : Selection)
            if (!s.GroupPrefix.isEmpty() || !s.Done)
                return false;
        return true;
    };
    return Expand(FileName, Magic, ListFile, Callback, Expanded, choose, allDone);
}

// Data holds the whole entry on success and is empty after a failure. An entry that is not in the
// file gives ERROR_INVALID_DATA, the same as a damaged record.
bool TOstMergeFile::ReadEntry(const QString& FileName, const QByteArray& Magic, const QString& EntryName,
                              std::uint32_t MaxSize, QByteArray& Data, win::DWORD& Error)
{
    Data.clear();
    Error = 0;
    TReader reader;
    if (!reader.Open(FileName, Magic)) {
        Error = win::GetLastError() ? win::GetLastError() : win::ERROR_INVALID_DATA;
        return false;
    }
    for (;;) {
        QString name;
        bool continuation = false;
        std::uint32_t length = 0;
        const TReader::TResult next = reader.Next(name, continuation, length);
        if (next != TReader::Record) {
            Error = win::ERROR_INVALID_DATA;
            return false;
        }
        if (!continuation && name.compare(EntryName, Qt::CaseInsensitive) == 0) {
            // The entry with the continuation records that follow it.
            for (;;) {
                // Checked before the array grows, and in 64 bits so that the sum cannot wrap. With
                // MaxSize 10, a part of 6 passes and a continuation of 5 makes 11, which empties
                // Data and fails.
                if (std::uint64_t(Data.size()) + length > MaxSize) {
                    Data.clear();
                    Error = win::ERROR_INVALID_DATA;
                    return false;
                }
                const qsizetype at = Data.size();
                Data.resize(at + qsizetype(length));
                if (!reader.File.Read(Data.data() + at, length)) {
                    Data.clear();
                    Error = win::ERROR_READ_FAULT;
                    return false;
                }
                // The data went straight into the array and not through CopyTo, so Left is lowered
                // here; the next header is checked against it.
                reader.Left -= length;
                const TReader::TResult more = reader.Next(name, continuation, length);
                if (more == TReader::Failed) {
                    Data.clear();
                    Error = win::ERROR_INVALID_DATA;
                    return false;
                }
                if (more == TReader::End || !continuation)
                    return true;
            }
        }
        if (!reader.Skip(length)) {
            Error = win::GetLastError();
            return false;
        }
    }
}
