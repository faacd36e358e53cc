#pragma once

// The archive library ostuzpex.so (ZIP archives): its eight entry points, the request and
// entry records its callers fill, and the callbacks it calls. Callers load the library by
// name and bind the names with the leading underscore. Texts are zero-terminated UTF-16.

#include <cstdint>

#define OST_UZP_EXPORT extern "C" __attribute__((visibility("default")))

// Results: 1 is success; everything else a failure. 1000 and up belong to the binding.
constexpr int32_t kOstUzpOK = 1;
constexpr int32_t kOstUzpBadArchive = 2;  // missing, unreadable or no ZIP archive
constexpr int32_t kOstUzpNotFound = 3;    // a requested entry is not in the archive
constexpr int32_t kOstUzpWriteFailed = 4; // a file or folder could not be written
constexpr int32_t kOstUzpUnsafeName = 5;  // an entry would leave its folder, or is a link
constexpr int32_t kOstUzpCancelled = 6;   // the progress callback said stop
constexpr int32_t kOstUzpBadRequest = 7;  // missing argument, wrong record size or kind
constexpr int32_t kOstUzpReadFailed = 8;  // a file to be added could not be read
constexpr int32_t kOstUzpNoMemory = 9;    // an entry could not be handed over in memory
constexpr int32_t kOstUzpInternal = 10;

// Entry kinds.
constexpr int32_t kOstUzpNameOnly = 0;
constexpr int32_t kOstUzpNameAndFile = 1;
constexpr int32_t kOstUzpNameAndMemory = 2;

// The flag of every callback call: the entry's work is finished, its value is the result.
constexpr int32_t kOstUzpEntryDone = 1;

struct OstUzpEntry {
    OstUzpEntry* next;
    char16_t* name;  // the name inside the archive ("/" or "\" between folders)
    int32_t status;  // 0 until the library reports the entry
    int32_t kind;
    void* data;      // kind 1: char16_t* file name; kind 2: the memory block
    uint32_t size;   // kind 2: the block's size in bytes; when the request is made, the
                     // largest entry the caller takes (0: any), a larger one answers
                     // kOstUzpNoMemory before its data is read
};

// Handed to the entry data callback for an entry that goes into memory. The callback
// allocates `size` bytes (plus 4 zero bytes), stores block and size in the entry and then
// calls `copy` with this record and the entry, which fills the block.
struct OstUzpDataInfo {
    uint32_t recordSize;
    uint32_t size;
    int32_t (*copy)(OstUzpDataInfo* info, OstUzpEntry* entry);
    void* context;
};

// Callbacks answer -1 for true and 0 for false.
using OstUzpEntryDataProc = int32_t (*)(int32_t flag, OstUzpEntry* entry, int32_t value, OstUzpDataInfo* info);
// Called before each entry of the archive is looked at: the entry's number from 1 and the
// number of entries; 0 stops the extraction.
struct OstUzpExtractRequest;
using OstUzpProgressProc = int32_t (*)(OstUzpExtractRequest* request, int32_t position, int32_t count);
using OstUzpEntryStatusProc = int32_t (*)(int32_t flag, OstUzpEntry* entry, int32_t value);

struct OstUzpExtractRequest {
    uint32_t recordSize;   // sizeof(OstUzpExtractRequest)
    int32_t reserved1;     // 0
    const char16_t* archive;
    const char16_t* folder; // destination of a partial extraction, else null
    int32_t reserved2;     // -1
    int32_t codePage;      // of names without the UTF-8 flag, 437
    OstUzpEntryDataProc entryData;
    OstUzpProgressProc progress;
    OstUzpEntry* first;
};

struct OstUzpCompressRequest {
    uint32_t recordSize;   // sizeof(OstUzpCompressRequest)
    int32_t reserved1;     // 0
    const char16_t* archive;
    int32_t store;         // nonzero: entries are stored without compression
    int32_t reserved2;     // 0
    int32_t reserved3;     // 0
    OstUzpEntryStatusProc entryStatus;
    OstUzpEntry* first;
};

OST_UZP_EXPORT int32_t _OstUzpIsValid(const char16_t* archive);
OST_UZP_EXPORT int32_t _OstUzpExtractDir(const char16_t* archive, const char16_t* folder);
OST_UZP_EXPORT int32_t _OstUzpCompressDir(const char16_t* archive, const char16_t* folder);
// Entries of kind 1 (into a file) and 2 (into memory), found by their exact name.
OST_UZP_EXPORT int32_t _OstUzpExtract(OstUzpExtractRequest* request);
// Entries of kind 0 into the request's folder: a name selects the entry of that name, a
// name ending in "/" everything below that folder, a name with "*" or "?" what it matches.
OST_UZP_EXPORT int32_t _OstUzpExtractPart(OstUzpExtractRequest* request);
// Entries of kind 1: the file named second is stored under the entry's name.
OST_UZP_EXPORT int32_t _OstUzpCompress(OstUzpCompressRequest* request);
// As the Dir calls; the flags are accepted and not used.
OST_UZP_EXPORT int32_t _OstUzpExtractFiles(const char16_t* archive, const char16_t* folder, int32_t flags);
OST_UZP_EXPORT int32_t _OstUzpCompressFiles(const char16_t* archive, const char16_t* folder, int32_t flags);

inline constexpr const char* kOstUzpEntryNames[] = {
    "_OstUzpIsValid", "_OstUzpExtractDir", "_OstUzpCompressDir", "_OstUzpExtract",
    "_OstUzpExtractPart", "_OstUzpCompress", "_OstUzpExtractFiles", "_OstUzpCompressFiles",
};
