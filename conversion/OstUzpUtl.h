#pragma once

// The binding of the archive library (ostuzp32.so, else ostuzpex.so, from the program's
// folder): its entry points loaded on first use, and plain operations on top of them.
//
// Result codes: 1 success; 1000 an argument, the request or its archive name missing;
// 1001 no library, a missing entry point, or a call that raised; 1006 an extract request
// that raised; 1007 the archive is not valid. Other values are the library's own.
// Every operation answers 1 for success and nothing else, never a count: callers that
// count requests count the entries whose status is 1. A progress callback that stops an
// extraction makes it answer OST_UZP_CANCELLED, never 0.

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr std::int32_t OST_UZP_SUCCESS = 1;
constexpr std::int32_t OST_UZP_CANCELLED = 6;
constexpr std::int32_t OST_UZP_ERR_ARGUMENT = 1000;
constexpr std::int32_t OST_UZP_ERR_LIBRARY = 1001;
constexpr std::int32_t OST_UZP_ERR_EXCEPTION = 1006;
constexpr std::int32_t OST_UZP_ERR_INVALID = 1007;

struct OstUzpEntry;
struct OstUzpExtractRequest;
struct OstUzpCompressRequest;
using TOstUzpProgressProc = std::int32_t (*)(OstUzpExtractRequest* Request, std::int32_t Position, std::int32_t Count);

bool OstUzpLoadLibrary();
void OstUzpUnloadLibrary();
// The folder looked in before the program's own (tests); empty for none.
void OstUzpSetLibraryFolder(const QString& Folder);
// The name under which the library was loaded ("ostuzp32" or "ostuzpex"), empty when not.
QString OstUzpLoadedName();

std::int32_t OstUzpCallIsValid(const QString& Archive);
std::int32_t OstUzpCallExtractDir(const QString& Archive, const QString& Folder);
std::int32_t OstUzpCallCompressDir(const QString& Archive, const QString& Folder);
std::int32_t OstUzpCallExtractFiles(const QString& Archive, const QString& Folder, std::int32_t Flags);
std::int32_t OstUzpCallCompressFiles(const QString& Archive, const QString& Folder, std::int32_t Flags);

std::int32_t OstUzpRunExtract(OstUzpExtractRequest* Request);
std::int32_t OstUzpRunExtractPart(OstUzpExtractRequest* Request);
std::int32_t OstUzpRunCompress(OstUzpCompressRequest* Request);

bool OstUzpIsArchive(const QString& Archive);

// A block of memory the library filled; the caller frees it with OstUzpFreeBuffer.
struct TOstUzpBuffer {
    void* Data = nullptr;
    std::uint32_t Size = 0;
};

bool OstUzpExtractFileCode(const QString& Archive, const QString& EntryName, const QString& DestFile, std::int32_t& Code);
bool OstUzpExtractFile(const QString& Archive, const QString& EntryName, const QString& DestFile);
// MaxSize bounds the entry (0: any size): a larger one is refused before it is read, with
// the library's code for an entry it cannot hand over in memory.
bool OstUzpExtractToMemory(const QString& Archive, const QString& EntryName, TOstUzpBuffer& Buffer, std::int32_t& Code,
                           std::uint32_t MaxSize = 0);
void OstUzpBufferToString(TOstUzpBuffer& Buffer, bool FreeBuffer, QString& Text);
void OstUzpFreeBuffer(TOstUzpBuffer& Buffer);

// Pattern: "?" one character, "*" any run; the 1-based position where the match of the
// whole Text begins, 0 when none. Matched is the part of Text the pattern took.
int OstMatchPattern(const QString& Pattern, const QString& Text, bool UseEscape, bool IgnoreCase, QString& Matched);

// A chain of entry records for a request; owns them and what they point to.
class TOstUzpArchiveList {
public:
    TOstUzpArchiveList() = default;
    ~TOstUzpArchiveList();
    TOstUzpArchiveList(const TOstUzpArchiveList&) = delete;
    TOstUzpArchiveList& operator=(const TOstUzpArchiveList&) = delete;

    void Clear();
    OstUzpEntry* AddName(const QString& Name, bool Force);
    OstUzpEntry* AddEntry(const QString& Name, const QString& Data, bool Force);
    OstUzpEntry* FindEntry(const QString& Name, bool& AllDone) const;

    // -1 no entries yet, 0 names only, 1 name pairs, 2 memory entries.
    int GetKind() const { return FKind; }
    OstUzpEntry* GetFirst() const { return FFirst; }
    int GetCount() const { return FCount; }
    // The entry's status (0 until the library reported it) and name.
    static std::int32_t EntryStatus(const OstUzpEntry* Entry);
    static QString EntryName(const OstUzpEntry* Entry);
    // The entries the library reported done (status 1): what a caller that counts
    // requests or stored files counts.
    int CountDone() const;

private:
    OstUzpEntry* Append(OstUzpEntry* Entry);
    int FKind = -1;
    OstUzpEntry* FFirst = nullptr;
    OstUzpEntry* FLast = nullptr;
    int FCount = 0;
};

class TOstUzp {
public:
    static bool ExtractDir(const QString& Archive, const QString& Folder, std::int32_t Flags);
    static bool CompressDir(const QString& Archive, const QString& Folder, std::int32_t Flags);
    // The listed entries (names only) into Folder; the default progress when none given.
    static std::int32_t ExtractParts(const QString& Archive, const QString& Folder, TOstUzpArchiveList& List,
                                     TOstUzpProgressProc ProgressCallback);
};

// The list's name pairs (entry name, file to add) into Archive; Option stores them
// without compression.
std::int32_t OstUzpCompressList(const QString& Archive, TOstUzpArchiveList& List, bool Option);
