/*
 * Binds the archive library at run time and turns its C entry points into operations on Qt
 * strings. A call checks its arguments first, then loads the library if needed, then runs the
 * entry point, turning a C++ exception into a result code. The bound pointers, the module and the
 * loaded name are shared by the whole process and stay until OstUzpUnloadLibrary. Requests carry a
 * chain of entry records, and the callbacks here write statuses and data back into those records,
 * so the chain and the copied strings must outlive the call.
 */
#include "OstUzpUtl.h"

#include "OstUzpEngine.h"

#include "OstIOUtl.h"

#include "WinLibrary.h"

#include <QStringDecoder>

#include <cstdlib>
#include <cstring>

// The library's codes are passed through as they come and compared with the public ones, so the
// two sets must agree or success would be misread.
static_assert(OST_UZP_SUCCESS == kOstUzpOK && OST_UZP_CANCELLED == kOstUzpCancelled);

namespace {

using IsValidProc = int32_t (*)(const char16_t*);
using DirProc = int32_t (*)(const char16_t*, const char16_t*);
using RequestProc = int32_t (*)(OstUzpExtractRequest*);
using CompressProc = int32_t (*)(OstUzpCompressRequest*);
using FilesProc = int32_t (*)(const char16_t*, const char16_t*, int32_t);

// A null pointer means not bound. The last two may stay null when ostuzpex.so was loaded.
struct Entries {
    IsValidProc IsValid = nullptr;
    DirProc ExtractDir = nullptr;
    DirProc CompressDir = nullptr;
    RequestProc Extract = nullptr;
    RequestProc ExtractPart = nullptr;
    CompressProc Compress = nullptr;
    FilesProc ExtractFiles = nullptr;
    FilesProc CompressFiles = nullptr;
};

Entries g_entry;
// Set only after a complete table has been stored in g_entry, so a non-null value means the
// required entry points are there.
win::HMODULE g_library = nullptr;
QString g_loadedName;
QString g_libraryFolder;

// The cast is not checked: T has to match the real signature of the exported function. A name that
// is not found shows up later as a null member.
template <typename T> T Bind(win::HMODULE module, const char* name)
{
    return reinterpret_cast<T>(win::GetProcAddress(module, name));
}

// A zero-terminated copy for the library; none for an empty text.
char16_t* StrNew(const QString& Text)
{
    // An empty text therefore reaches the library as a null pointer, not as a pointer to a zero
    // character.
    if (Text.isEmpty())
        return nullptr;
    // The extra zeroed unit is the terminator: 5 characters get 6 units, and only 5 are copied
    // over. It comes from calloc because the owners release it with std::free.
    auto* copy = static_cast<char16_t*>(std::calloc(size_t(Text.size()) + 1, sizeof(char16_t)));
    if (copy)
        std::memcpy(copy, Text.utf16(), size_t(Text.size()) * sizeof(char16_t));
    return copy;
}

// Keeps a copy alive for one scope. Requests store the bare pointer, so the StrCopy has to be
// declared in the scope that runs the request. Copying is deleted because two owners would free
// the same block.
struct StrCopy {
    explicit StrCopy(const QString& Text) : p(StrNew(Text)) {}
    ~StrCopy() { std::free(p); }
    StrCopy(const StrCopy&) = delete;
    StrCopy& operator=(const StrCopy&) = delete;
    char16_t* p;
};

// Records Value as the entry's status and, for a memory entry with data, gives the entry a new
// block and has Info fill it. Answers 0 when Flag is 0, the entry is missing or the block cannot
// be allocated, else -1.
int32_t EntryDataCallback(int32_t Flag, OstUzpEntry* Entry, int32_t Value, OstUzpDataInfo* Info)
{
    if (Flag == 0 || !Entry)
        return 0;
    Entry->status = Value;
    if (Value != 0 && Entry->kind == kOstUzpNameAndMemory && Info && Info->size > 0 && Info->copy) {
        auto* block = static_cast<unsigned char*>(std::malloc(size_t(Info->size) + 4));
        if (!block)
            return 0;
        // Four zero bytes follow the data and are not counted in size: 10 bytes of data take a
        // block of 14.
        std::memset(block + Info->size, 0, 4);
        std::free(Entry->data);
        Entry->data = block;
        Entry->size = Info->size;
        Entry->status = -1;
        // Runs last because copy receives the entry itself, which must already hold the new block,
        // its size and the status -1.
        Info->copy(Info, Entry);
    }
    return -1;
}

// Stands in when a caller gives no progress callback. With a request, (3, 10) answers -1, while a
// zero in either number answers 0.
int32_t DefaultProgress(OstUzpExtractRequest* A, int32_t B, int32_t C)
{
    return (A && B != 0 && C != 0) ? -1 : 0;
}

int32_t EntryStatusCallback(int32_t Flag, OstUzpEntry* Entry, int32_t Value)
{
    if (Flag != 0 && Entry)
        Entry->status = Value;
    return -1;
}

// Name and data come from malloc or calloc and the record from new, so each goes back its own way.
// The entry must not be null, and its successor is left alone.
void FreeEntry(OstUzpEntry* Entry)
{
    std::free(Entry->name);
    std::free(Entry->data);
    delete Entry;
}

// Members not set here are zero, so callbacks and chain are absent until the caller fills them in.
// The archive pointer is borrowed.
OstUzpExtractRequest NewExtractRequest(const char16_t* Archive)
{
    OstUzpExtractRequest r{};
    r.recordSize = sizeof(OstUzpExtractRequest);
    r.reserved1 = 0;
    r.archive = Archive;
    r.folder = nullptr;
    r.reserved2 = -1;
    r.codePage = 437;
    return r;
}

// Also triggers the load, so the entry table may be read only after this has answered false.
bool ValidityMissing()
{
    return !OstUzpLoadLibrary() || !g_entry.IsValid;
}

// Matching of a pattern against the rest of a text from the given places; Last is the
// index of the last text character that a plain or "?" pattern character took.
bool MatchFrom(const QString& P, int pi, const QString& T, int ti, bool Escape, bool IgnoreCase, int& Last, int& Start,
               bool Leading)
{
    while (true) {
        // A match has to use up the whole text, not just a part of it.
        if (pi >= P.size())
            return ti >= T.size();
        // A star still left in the pattern fails here too: "ab*" takes "abc" but not "ab".
        if (ti >= T.size())
            return false;
        QChar pc = P.at(pi);
        if (pc == QLatin1Char('*')) {
            // A run of stars counts as one, which saves a level of recursion for each extra star.
            int end = pi;
            while (end < P.size() && P.at(end) == QLatin1Char('*'))
                ++end;
            // A closing star takes the rest unseen. Last stays as it was, so the tail does not
            // become part of the matched piece.
            if (end >= P.size()) {
                if (Leading)
                    Start = ti;
                return true;
            }
            // Tries the shortest run first, beginning with an empty one. Each try works on its own
            // copy of Last, so a failed try leaves no trace in the caller's value.
            for (int place = ti; place < T.size(); ++place) {
                int last = Last;
                if (MatchFrom(P, end, T, place, Escape, IgnoreCase, last, Start, false)) {
                    if (Leading)
                        Start = place;
                    Last = last;
                    return true;
                }
            }
            return false;
        }
        bool any = false;
        // An escaped character is compared literally, so "\*" takes a real star. A backslash at
        // the very end of the pattern is an ordinary character.
        if (Escape && pc == QLatin1Char('\\') && pi + 1 < P.size()) {
            ++pi;
            pc = P.at(pi);
        } else {
            any = pc == QLatin1Char('?');
        }
        const QChar tc = T.at(ti);
        if (!any) {
            const bool same = IgnoreCase ? QString::compare(QString(pc), QString(tc), Qt::CaseInsensitive) == 0 : pc == tc;
            if (!same)
                return false;
        }
        // Once a character has been taken, a later star can no longer move Start.
        Last = ti;
        Leading = false;
        ++pi;
        ++ti;
    }
}

} // namespace

// Takes effect at the next load; a library that is already loaded stays in use until it is
// unloaded.
void OstUzpSetLibraryFolder(const QString& Folder)
{
    g_libraryFolder = Folder;
}

QString OstUzpLoadedName()
{
    return g_loadedName;
}

// Returns at once when the library is loaded. A failure is not remembered, so the next operation
// tries again.
bool OstUzpLoadLibrary()
{
    if (g_library)
        return true;
    try {
        g_entry = Entries();
        bool asUzp32 = true;
        std::intptr_t handle = OstLoadLibrary(g_libraryFolder, QStringLiteral("ostuzp32.so"));
        if (handle == 0) {
            // The second name is tried only when the first cannot be loaded, not when the first
            // lacks an entry point.
            asUzp32 = false;
            handle = OstLoadLibrary(g_libraryFolder, QStringLiteral("ostuzpex.so"));
        }
        if (handle == 0)
            return false;
        auto* module = reinterpret_cast<win::HMODULE>(handle);
        // Bound into a local table first, so an incomplete library never replaces g_entry.
        Entries e;
        e.IsValid = Bind<IsValidProc>(module, "_OstUzpIsValid");
        e.ExtractDir = Bind<DirProc>(module, "_OstUzpExtractDir");
        e.CompressDir = Bind<DirProc>(module, "_OstUzpCompressDir");
        e.Extract = Bind<RequestProc>(module, "_OstUzpExtract");
        e.ExtractPart = Bind<RequestProc>(module, "_OstUzpExtractPart");
        e.Compress = Bind<CompressProc>(module, "_OstUzpCompress");
        e.ExtractFiles = Bind<FilesProc>(module, "_OstUzpExtractFiles");
        e.CompressFiles = Bind<FilesProc>(module, "_OstUzpCompressFiles");
        bool complete = e.IsValid && e.ExtractDir && e.CompressDir && e.Extract && e.ExtractPart && e.Compress;
        // Only ostuzp32 must offer the two calls with flags. With ostuzpex they may be missing,
        // and an operation that needs them answers OST_UZP_ERR_LIBRARY.
        if (asUzp32)
            complete = complete && e.ExtractFiles && e.CompressFiles;
        if (!complete) {
            win::FreeLibrary(module);
            return false;
        }
        g_entry = e;
        g_library = module;
        g_loadedName = asUzp32 ? QStringLiteral("ostuzp32") : QStringLiteral("ostuzpex");
        return true;
    } catch (...) {
        g_entry = Entries();
        return false;
    }
}

void OstUzpUnloadLibrary()
{
    if (g_library)
        win::FreeLibrary(g_library);
    g_library = nullptr;
    // The old pointers lead into the released module and must go with it. The next operation loads
    // the library afresh from the folder still set.
    g_entry = Entries();
    g_loadedName.clear();
}

std::int32_t OstUzpCallIsValid(const QString& Archive)
{
    if (Archive.isEmpty())
        return OST_UZP_ERR_ARGUMENT;
    if (ValidityMissing())
        return OST_UZP_ERR_LIBRARY;
    try {
        StrCopy archive(Archive);
        return g_entry.IsValid(archive.p);
    } catch (...) {
        return OST_UZP_ERR_LIBRARY;
    }
}

namespace {

// Flags reach the library only through the Files variant. The archive is validated before anything
// is extracted, and an exception in either step is reported as an invalid archive.
std::int32_t CallExtract(const QString& Archive, const QString& Folder, bool Files, std::int32_t Flags)
{
    if (Archive.isEmpty() || Folder.isEmpty())
        return OST_UZP_ERR_ARGUMENT;
    if (ValidityMissing() || (Files ? !g_entry.ExtractFiles : !g_entry.ExtractDir))
        return OST_UZP_ERR_LIBRARY;
    try {
        StrCopy archive(Archive);
        StrCopy folder(Folder);
        if (g_entry.IsValid(archive.p) != OST_UZP_SUCCESS)
            return OST_UZP_ERR_INVALID;
        return Files ? g_entry.ExtractFiles(archive.p, folder.p, Flags) : g_entry.ExtractDir(archive.p, folder.p);
    } catch (...) {
        return OST_UZP_ERR_INVALID;
    }
}

// Unlike extraction this asks for no validity check, since the archive is what the call produces.
std::int32_t CallCompress(const QString& Archive, const QString& Folder, bool Files, std::int32_t Flags)
{
    if (Archive.isEmpty() || Folder.isEmpty())
        return OST_UZP_ERR_ARGUMENT;
    if (!OstUzpLoadLibrary() || (Files ? !g_entry.CompressFiles : !g_entry.CompressDir))
        return OST_UZP_ERR_LIBRARY;
    try {
        StrCopy archive(Archive);
        StrCopy folder(Folder);
        return Files ? g_entry.CompressFiles(archive.p, folder.p, Flags) : g_entry.CompressDir(archive.p, folder.p);
    } catch (...) {
        return OST_UZP_ERR_LIBRARY;
    }
}

// Both request forms share these checks. The archive name must be non-null and non-empty, because
// it is read here before the library sees it.
std::int32_t RunRequest(OstUzpExtractRequest* Request, bool Part)
{
    if (!Request || !Request->archive || !Request->archive[0])
        return OST_UZP_ERR_ARGUMENT;
    if (ValidityMissing() || (Part ? !g_entry.ExtractPart : !g_entry.Extract))
        return OST_UZP_ERR_LIBRARY;
    try {
        if (g_entry.IsValid(Request->archive) != OST_UZP_SUCCESS)
            return OST_UZP_ERR_INVALID;
        return Part ? g_entry.ExtractPart(Request) : g_entry.Extract(Request);
    } catch (...) {
        return OST_UZP_ERR_EXCEPTION;
    }
}

} // namespace

std::int32_t OstUzpCallExtractDir(const QString& Archive, const QString& Folder)
{
    return CallExtract(Archive, Folder, false, 0);
}

std::int32_t OstUzpCallExtractFiles(const QString& Archive, const QString& Folder, std::int32_t Flags)
{
    return CallExtract(Archive, Folder, true, Flags);
}

std::int32_t OstUzpCallCompressDir(const QString& Archive, const QString& Folder)
{
    return CallCompress(Archive, Folder, false, 0);
}

std::int32_t OstUzpCallCompressFiles(const QString& Archive, const QString& Folder, std::int32_t Flags)
{
    return CallCompress(Archive, Folder, true, Flags);
}

std::int32_t OstUzpRunExtract(OstUzpExtractRequest* Request)
{
    return RunRequest(Request, false);
}

std::int32_t OstUzpRunExtractPart(OstUzpExtractRequest* Request)
{
    return RunRequest(Request, true);
}

std::int32_t OstUzpRunCompress(OstUzpCompressRequest* Request)
{
    if (!Request || !Request->archive || !Request->archive[0])
        return OST_UZP_ERR_ARGUMENT;
    if (!OstUzpLoadLibrary() || !g_entry.Compress)
        return OST_UZP_ERR_LIBRARY;
    try {
        return g_entry.Compress(Request);
    } catch (...) {
        return OST_UZP_ERR_LIBRARY;
    }
}

// A missing library, an empty name and a damaged archive all give false; use OstUzpCallIsValid to
// tell them apart.
bool OstUzpIsArchive(const QString& Archive)
{
    return OstUzpCallIsValid(Archive) == OST_UZP_SUCCESS;
}

bool TOstUzp::ExtractDir(const QString& Archive, const QString& Folder, std::int32_t Flags)
{
    // Zero flags take the plain entry point, which both libraries must have; other values need the
    // one with flags.
    const std::int32_t code = Flags != 0 ? OstUzpCallExtractFiles(Archive, Folder, Flags)
                                         : OstUzpCallExtractDir(Archive, Folder);
    return code == OST_UZP_SUCCESS;
}

bool TOstUzp::CompressDir(const QString& Archive, const QString& Folder, std::int32_t Flags)
{
    const std::int32_t code = Flags != 0 ? OstUzpCallCompressFiles(Archive, Folder, Flags)
                                         : OstUzpCallCompressDir(Archive, Folder);
    return code == OST_UZP_SUCCESS;
}

bool OstUzpExtractFileCode(const QString& Archive, const QString& EntryName, const QString& DestFile, std::int32_t& Code)
{
    // Set before the checks so that an early return still carries a code.
    Code = OST_UZP_ERR_ARGUMENT;
    if (Archive.isEmpty() || EntryName.isEmpty() || DestFile.isEmpty())
        return false;
    TOstUzpArchiveList list;
    list.AddEntry(EntryName, DestFile, true);
    StrCopy archive(Archive);
    OstUzpExtractRequest request = NewExtractRequest(archive.p);
    request.entryData = &EntryDataCallback;
    // The list keeps ownership of the entry and frees it when this function ends, after the
    // request has run.
    request.first = list.GetFirst();
    Code = OstUzpRunExtract(&request);
    return Code == OST_UZP_SUCCESS;
}

bool OstUzpExtractFile(const QString& Archive, const QString& EntryName, const QString& DestFile)
{
    std::int32_t code = 0;
    return OstUzpExtractFileCode(Archive, EntryName, DestFile, code);
}

bool OstUzpExtractToMemory(const QString& Archive, const QString& EntryName, TOstUzpBuffer& Buffer, std::int32_t& Code,
                           std::uint32_t MaxSize)
{
    // The old contents are dropped without being freed, so a block still held has to be released
    // by the caller beforehand.
    Buffer = TOstUzpBuffer();
    Code = OST_UZP_ERR_ARGUMENT;
    if (Archive.isEmpty() || EntryName.isEmpty())
        return false;
    auto* entry = new OstUzpEntry{};
    entry->name = StrNew(EntryName);
    entry->kind = kOstUzpNameAndMemory;
    // Goes in as the limit and is overwritten by the callback with the real size.
    entry->size = MaxSize;
    StrCopy archive(Archive);
    OstUzpExtractRequest request = NewExtractRequest(archive.p);
    request.entryData = &EntryDataCallback;
    request.first = entry;
    Code = OstUzpRunExtract(&request);
    if (Code == OST_UZP_SUCCESS) {
        Buffer.Data = entry->data;
        // Without data the size field still holds MaxSize, so it must not be reported as a length.
        Buffer.Size = entry->data ? entry->size : 0;
        // The block now belongs to Buffer; clearing the pointer keeps FreeEntry from releasing it.
        entry->data = nullptr;
    }
    FreeEntry(entry);
    return Code == OST_UZP_SUCCESS;
}

void OstUzpFreeBuffer(TOstUzpBuffer& Buffer)
{
    std::free(Buffer.Data);
    // The reset makes a second call harmless, as freeing null does nothing.
    Buffer = TOstUzpBuffer();
}

void OstUzpBufferToString(TOstUzpBuffer& Buffer, bool FreeBuffer, QString& Text)
{
    Text.clear();
    if (Buffer.Data) {
        const auto* b = static_cast<const unsigned char*>(Buffer.Data);
        const qsizetype n = qsizetype(Buffer.Size);
        // The length tests keep the remaining count from going negative, which Qt would take as
        // "up to the terminator". EF BB BF 41 gives n = 4 and one byte of text, "A".
        if (n > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            Text = QString::fromUtf8(reinterpret_cast<const char*>(b + 3), n - 3);
        } else if (n > 1 && b[0] == 0xFF && b[1] == 0xFE) {
            // Bytes are halved into units: n = 7 leaves 5 bytes, so 2 units, and the odd byte is
            // dropped.
            Text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b + 2), (n - 2) / 2);
        } else {
            // Text without a mark ends at its first zero byte or at n, whichever comes first.
            Text = QString::fromUtf8(reinterpret_cast<const char*>(b), qstrnlen(reinterpret_cast<const char*>(b), size_t(n)));
        }
    }
    if (FreeBuffer)
        OstUzpFreeBuffer(Buffer);
}

int OstMatchPattern(const QString& Pattern, const QString& Text, bool UseEscape, bool IgnoreCase, QString& Matched)
{
    Matched.clear();
    if (Pattern.isEmpty() || Text.isEmpty())
        return 0;
    int last = -1;
    int start = 0;
    if (!MatchFrom(Pattern, 0, Text, 0, UseEscape, IgnoreCase, last, start, true))
        return 0;
    // When only stars matched, last stays -1 and Matched stays empty. "*.txt" against "a.txt"
    // gives start 1 and last 4, so Matched is ".txt" and the answer 2.
    if (last >= start)
        Matched = Text.mid(start, last - start + 1);
    return start + 1;
}

TOstUzpArchiveList::~TOstUzpArchiveList()
{
    Clear();
}

void TOstUzpArchiveList::Clear()
{
    OstUzpEntry* e = FFirst;
    while (e) {
        // Read before the entry is freed, as the link lives inside it.
        OstUzpEntry* next = e->next;
        FreeEntry(e);
        e = next;
    }
    FKind = -1;
    FFirst = FLast = nullptr;
    FCount = 0;
}

// Takes ownership and links at the tail, so entries keep the order of adding. The entry's own link
// must be null.
OstUzpEntry* TOstUzpArchiveList::Append(OstUzpEntry* Entry)
{
    if (FLast)
        FLast->next = Entry;
    else
        FFirst = Entry;
    FLast = Entry;
    ++FCount;
    return Entry;
}

OstUzpEntry* TOstUzpArchiveList::AddName(const QString& Name, bool Force)
{
    // A list holds one kind of entry unless Force is set; a forced add changes the kind recorded
    // for the whole list, which ExtractParts and OstUzpCompressList check.
    if (Name.isEmpty() || (!Force && FKind != -1 && FKind != 0))
        return nullptr;
    FKind = 0;
    auto* e = new OstUzpEntry{};
    e->name = StrNew(Name);
    e->kind = kOstUzpNameOnly;
    return Append(e);
}

OstUzpEntry* TOstUzpArchiveList::AddEntry(const QString& Name, const QString& Data, bool Force)
{
    // One of the two texts may be empty and is then stored as null, but not both.
    if ((Name.isEmpty() && Data.isEmpty()) || (!Force && FKind != -1 && FKind != 1))
        return nullptr;
    FKind = 1;
    auto* e = new OstUzpEntry{};
    e->name = StrNew(Name);
    e->kind = kOstUzpNameAndFile;
    e->data = StrNew(Data);
    return Append(e);
}

OstUzpEntry* TOstUzpArchiveList::FindEntry(const QString& Name, bool& AllDone) const
{
    // An empty list is not done. On a hit the loop stops, so AllDone then speaks only for the
    // entries up to that one.
    AllDone = FFirst != nullptr;
    for (OstUzpEntry* e = FFirst; e; e = e->next) {
        if (e->status == 0)
            AllDone = false;
        QString matched;
        // The entry's name is the pattern and Name the text. The answer must be 1, so "*.txt" does
        // not find "a.txt", where the match begins at 2.
        if (OstMatchPattern(EntryName(e), Name, false, true, matched) == 1)
            return e;
    }
    return nullptr;
}

std::int32_t TOstUzpArchiveList::EntryStatus(const OstUzpEntry* Entry)
{
    return Entry ? Entry->status : 0;
}

int TOstUzpArchiveList::CountDone() const
{
    int done = 0;
    // Stricter than AllDone above, which accepts any status other than 0.
    for (const OstUzpEntry* e = FFirst; e; e = e->next)
        if (e->status == OST_UZP_SUCCESS)
            ++done;
    return done;
}

QString TOstUzpArchiveList::EntryName(const OstUzpEntry* Entry)
{
    return (Entry && Entry->name) ? QString::fromUtf16(Entry->name) : QString();
}

std::int32_t TOstUzp::ExtractParts(const QString& Archive, const QString& Folder, TOstUzpArchiveList& List,
                                   TOstUzpProgressProc ProgressCallback)
{
    // Needs a list of names only. An empty Folder is allowed and goes to the library as null.
    if (Archive.isEmpty() || List.GetKind() != 0 || !List.GetFirst())
        return OST_UZP_ERR_ARGUMENT;
    StrCopy archive(Archive);
    StrCopy folder(Folder);
    OstUzpExtractRequest request = NewExtractRequest(archive.p);
    request.folder = folder.p;
    request.progress = ProgressCallback ? ProgressCallback : &DefaultProgress;
    request.first = List.GetFirst();
    return OstUzpRunExtractPart(&request);
}

std::int32_t OstUzpCompressList(const QString& Archive, TOstUzpArchiveList& List, bool Option)
{
    if (Archive.isEmpty() || List.GetKind() != 1 || !List.GetFirst())
        return OST_UZP_ERR_ARGUMENT;
    StrCopy archive(Archive);
    OstUzpCompressRequest request{};
    request.recordSize = sizeof(OstUzpCompressRequest);
    request.archive = archive.p;
    request.store = Option ? -1 : 0;
    // The callback writes each reported status into the caller's list, so CountDone can be asked
    // after the call.
    request.entryStatus = &EntryStatusCallback;
    request.first = List.GetFirst();
    return OstUzpRunCompress(&request);
}
