/*
 * Reads and writes zip archives through libarchive behind a small set of exported calls. Those
 * calls go through Guarded, which sets a UTF-8 locale for the thread and turns exceptions into a
 * result code. Extraction walks the archive forward with a Reader, decides from type and name what
 * an entry may become, and sends its data to a confined folder, a file the caller names, or memory
 * handed over in a callback. Packing goes through a Writer that builds a temporary file and
 * renames it over the target at the end. Failures travel as codes: a call that continues past one
 * keeps the first, and damage found in the archive ends the walk.
 */
#include "OstUzpEngine.h"

#include "OstUzpPath.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ostuzp;

namespace {

// Serves both as libarchive's read size and as the buffer size when a source file is packed.
constexpr size_t kBlockSize = 64 * 1024;
// Used when a request gives no positive code page, and by the calls that take none.
constexpr int32_t kDefaultCodePage = 437;

// libarchive converts entry names between the archive's charset and the calling thread's
// locale. Under a UTF-8 locale names arrive as UTF-8 whichever way they were stored: from
// the code page when the entry lacks the UTF-8 flag, as they stand when it has it.
class Utf8Locale {
public:
    Utf8Locale()
    {
        // Made once, and freed when the library is unloaded: a program that unloads it
        // before it ends would otherwise lose it.
        static const struct Held {
            locale_t value;
            Held()
            {
                value = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
                // The same locale is registered under different spellings, so the second is tried
                // when the first is unknown.
                if (!value)
                    value = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
            }
            ~Held()
            {
                if (value)
                    freelocale(value);
            }
        } utf8;
        // If neither locale exists the thread keeps the one it has, and old_ stays zero.
        if (utf8.value)
            old_ = uselocale(utf8.value);
    }
    ~Utf8Locale()
    {
        // Restores only when a switch took place. The thread belongs to the caller, who would
        // otherwise go on with another character set.
        if (old_)
            uselocale(old_);
    }
    // A copy would restore the old locale a second time, possibly after someone else had changed
    // it.
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t old_ = locale_t(0);
};

// Reads a little-endian number of up to 4 bytes, starting from the highest byte. The bytes 50 4B
// 05 06 give 0x06054B50. The caller must make sure that the bytes are there.
uint32_t Le(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint64_t Le64(const unsigned char* p)
{
    return (uint64_t(Le(p + 4, 4)) << 32) | Le(p, 4);
}

// The uncompressed size that the central directory declares for each entry, by the offset
// of the entry's local header. libarchive checks the data against the local header only,
// so an entry whose local header admits more than the directory lists would pass.
// Nothing is returned for an archive whose directory cannot be read here.
std::map<int64_t, int64_t> CentralSizes(const std::string& path)
{
    std::map<int64_t, int64_t> sizes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return sizes;
    struct stat st;
    std::vector<unsigned char> tail;
    int64_t tailStart = 0;
    if (::fstat(fd, &st) == 0 && st.st_size >= 22) {
        // The end record has 22 fixed bytes and a comment of at most 65535, so the last 65557
        // bytes can hold it. For a file of 100000 bytes, reading starts at 34443.
        const int64_t length = std::min<int64_t>(st.st_size, 22 + 65535);
        tailStart = st.st_size - length;
        tail.resize(size_t(length));
        // A short read leaves no tail, which then counts as no directory found.
        if (::pread(fd, tail.data(), tail.size(), tailStart) != ssize_t(tail.size()))
            tail.clear();
    }
    size_t end = tail.size();
    bool found = false;
    // Searches from the back, so the last signature with room for 22 bytes after it wins over an
    // earlier one. On success, end is the record's index within tail, not within the file.
    while (end >= 22 && !found) {
        end -= 1;
        found = end + 22 <= tail.size() && Le(&tail[end], 4) == 0x06054b50;
    }
    if (!found) {
        ::close(fd);
        return sizes;
    }
    const uint32_t count = Le(&tail[end + 10], 2);
    const uint32_t directorySize = Le(&tail[end + 12], 4);
    const uint32_t directoryOffset = Le(&tail[end + 16], 4);
    // ZIP64 directories are left to libarchive alone.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu ||
        int64_t(directoryOffset) + directorySize > tailStart + int64_t(end)) {
        ::close(fd);
        return sizes;
    }
    // The check above makes the directory end at or before the end record. That also bounds this
    // allocation by the file's length, whatever size the record claims.
    std::vector<unsigned char> directory(directorySize);
    const bool read = ::pread(fd, directory.data(), directory.size(), directoryOffset) == ssize_t(directory.size());
    ::close(fd);
    if (!read)
        return sizes;
    size_t at = 0;
    // A directory entry has 46 fixed bytes, followed by name, extra field and comment. The walk
    // stops at the first entry that doesn't fit or lacks its signature, and what was gathered
    // until then is kept.
    for (uint32_t i = 0; i < count && at + 46 <= directory.size(); ++i) {
        const unsigned char* h = &directory[at];
        if (Le(h, 4) != 0x02014b50)
            break;
        uint64_t size = Le(h + 24, 4);
        const uint32_t compressed = Le(h + 20, 4);
        uint64_t offset = Le(h + 42, 4);
        const size_t nameLength = Le(h + 28, 2);
        const size_t extraLength = Le(h + 30, 2);
        const size_t commentLength = Le(h + 32, 2);
        if (at + 46 + nameLength + extraLength + commentLength > directory.size())
            break;
        // The ZIP64 extra field holds, in this order, those values that did not fit.
        const unsigned char* extra = h + 46 + nameLength;
        // An extra field is a run of blocks, each with a 2-byte id, a 2-byte length and that many
        // bytes. A block that reaches past the field ends the loop.
        for (size_t x = 0; x + 4 <= extraLength;) {
            const uint32_t id = Le(extra + x, 2);
            const uint32_t length = Le(extra + x + 2, 2);
            if (x + 4 + length > extraLength)
                break;
            if (id == 0x0001) {
                const unsigned char* v = extra + x + 4;
                uint32_t left = length;
                // Takes 8 bytes only for a field whose 32-bit form is all ones, and moves v on
                // only then. With size and compressed size at 0xFFFFFFFF, offset 0x1000 and length
                // 16, bytes 0-7 become the size, bytes 8-15 the compressed size, and the offset
                // stays.
                auto take = [&](uint64_t& field) {
                    if (field == 0xFFFFFFFFu && left >= 8) {
                        field = Le64(v);
                        v += 8;
                        left -= 8;
                    }
                };
                // The compressed size isn't needed itself, but it must be taken between the other
                // two, or the offset would be read from its bytes.
                uint64_t compressed64 = compressed;
                take(size);
                take(compressed64);
                take(offset);
            }
            x += 4 + length;
        }
        // Both values are kept as signed numbers, so those that would turn negative are left out.
        // If two entries name the same offset, the later one replaces the earlier.
        if (size <= uint64_t(INT64_MAX) && offset <= uint64_t(INT64_MAX))
            sizes[int64_t(offset)] = int64_t(size);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return sizes;
}

// One forward pass over an archive. Open must succeed, once, before Next is called, and CopyData
// belongs to the entry that Next returned last. Going back needs a new Reader, which is why
// counting entries and repeating a pass open the archive again.
class Reader {
public:
    ~Reader()
    {
        if (a_)
            archive_read_free(a_);
    }

    // Sets format and options before the file is opened, since libarchive needs them when it
    // starts reading. A code page that libarchive won't accept is reported as a bad request, a
    // file it can't open as a bad archive. The directory sizes are read separately, and failing to
    // get them isn't an error.
    int32_t Open(const std::string& path, int32_t codePage)
    {
        a_ = archive_read_new();
        if (!a_)
            return kOstUzpNoMemory;
        archive_read_support_format_zip(a_);
        if (codePage <= 0)
            codePage = kDefaultCodePage;
        // A codePage of 0 becomes 437 above and gives "zip:hdrcharset=CP437".
        std::string option = "zip:hdrcharset=CP" + std::to_string(codePage);
        if (archive_read_set_options(a_, option.c_str()) != ARCHIVE_OK)
            return kOstUzpBadRequest;
        if (archive_read_open_filename(a_, path.c_str(), kBlockSize) != ARCHIVE_OK)
            return kOstUzpBadArchive;
        centralSizes_ = CentralSizes(path);
        return kOstUzpOK;
    }

    // 1 with an entry, 0 at the end, -1 when the archive is damaged.
    int Next(archive_entry*& entry)
    {
        // The entry belongs to the archive handle: callers don't free it, and it holds only until
        // the next call. Data left unread is skipped here, so callers may pass over an entry
        // without more ado.
        int rc = archive_read_next_header(a_, &entry);
        if (rc == ARCHIVE_EOF)
            return 0;
        // A warning still comes with a usable entry. Everything else except the end counts as
        // damage.
        return rc == ARCHIVE_OK || rc == ARCHIVE_WARN ? 1 : -1;
    }

    // Copies the current entry's data to fd (or into buffer when fd < 0).
    // Limit bounds what goes into the buffer (0: no bound); an entry that declares more
    // is refused before any of its data is read.
    int32_t CopyData(archive_entry* e, int fd, std::vector<char>* buffer, int64_t limit = 0)
    {
        const void* block;
        size_t size;
        la_int64_t offset;
        int64_t written = 0;
        // Data that expands beyond the size the archive declares is damage (or a bomb):
        // nothing past that size is written.
        int64_t declared = archive_entry_size_is_set(e) ? int64_t(archive_entry_size(e)) : -1;
        // Looks up the directory's size by the header position libarchive reports. The smaller
        // size governs: 500 in the entry and 300 in the directory give 300. Without a match the
        // entry's own size stands.
        auto listed = centralSizes_.find(int64_t(archive_read_header_position(a_)));
        if (listed != centralSizes_.end() && (declared < 0 || listed->second < declared))
            declared = listed->second;
        if (buffer && limit > 0 && declared > limit)
            return kOstUzpNoMemory;
        for (;;) {
            int rc = archive_read_data_block(a_, &block, &size, &offset);
            if (rc == ARCHIVE_EOF)
                return kOstUzpOK;
            // libarchive reports a wrong checksum as a mere warning.
            if (rc != ARCHIVE_OK)
                return kOstUzpBadArchive;
            // Testing offset first and then comparing size with the room left avoids a sum that
            // could overflow. With 100 declared and a block of 30 at offset 80, 30 exceeds the 20
            // left. The larger of offset and written counts because data is appended at written
            // even when a block's offset lies behind it.
            if (declared >= 0 && (offset > declared || int64_t(size) > declared - std::max<int64_t>(offset, written)))
                return kOstUzpBadArchive;
            // The same test against the caller's limit, needed as well because an entry may
            // declare no size at all.
            if (buffer && limit > 0 && (offset > limit || int64_t(size) > limit - std::max<int64_t>(offset, written)))
                return kOstUzpNoMemory;
            // Bytes that libarchive leaves out between blocks read as zero. The buffer is filled
            // with them, while the file gets a hole by seeking ahead.
            if (offset > written) { // a sparse gap
                if (buffer)
                    buffer->resize(size_t(offset), '\0');
                else if (::lseek(fd, offset, SEEK_SET) < 0)
                    return kOstUzpWriteFailed;
                written = offset;
            }
            if (buffer) {
                // ExtractToMemory passes the length on as a uint32_t, so the total must stay below
                // what that holds.
                if (buffer->size() + size >= UINT32_MAX - 4)
                    return kOstUzpNoMemory;
                buffer->insert(buffer->end(), static_cast<const char*>(block),
                               static_cast<const char*>(block) + size);
            } else {
                const char* p = static_cast<const char*>(block);
                size_t left = size;
                while (left > 0) {
                    // A write may take only part of the block, so the loop goes on from where it
                    // stopped. An interrupted write is repeated. A result of 0 counts as failure,
                    // as the loop might otherwise not end.
                    ssize_t n = ::write(fd, p, left);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return kOstUzpWriteFailed;
                    p += n;
                    left -= size_t(n);
                }
            }
            written += int64_t(size);
        }
    }

    // Walks the headers with a reader of its own and reads no entry data. On damage, count holds
    // the entries met before it.
    static int32_t Count(const std::string& path, int32_t codePage, int32_t& count)
    {
        count = 0;
        Reader r;
        int32_t code = r.Open(path, codePage);
        if (code != kOstUzpOK)
            return code;
        archive_entry* e;
        int rc;
        while ((rc = r.Next(e)) > 0)
            ++count;
        return rc == 0 ? kOstUzpOK : kOstUzpBadArchive;
    }

private:
    archive* a_ = nullptr;
    std::map<int64_t, int64_t> centralSizes_;
};

// Other covers links, devices and the like, which extraction refuses to create.
enum class EntryType { File, Folder, Other };

// Some archives mark a folder only by a trailing separator on what is otherwise a regular entry,
// so "docs/" and "docs\" count as folders too.
EntryType TypeOf(archive_entry* e, const std::string& name)
{
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return !name.empty() && (name.back() == '/' || name.back() == '\\') ? EntryType::Folder : EntryType::File;
    case AE_IFDIR:
        return EntryType::Folder;
    default:
        return EntryType::Other;
    }
}

std::string NameOf(archive_entry* e)
{
    const char* name = archive_entry_pathname(e);
    // libarchive gives null for a name it can't express in the current locale. It becomes an empty
    // name here, so callers needn't test for null.
    return name ? std::string(name) : std::string();
}

// Must run after the data is written, since writing would set the modification time anew. The
// access time is left as it is, and a failure doesn't affect the entry's result.
void SetTime(int fd, archive_entry* e)
{
    if (!archive_entry_mtime_is_set(e))
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = archive_entry_mtime(e);
    times[1].tv_nsec = 0;
    ::futimens(fd, times);
}

// The first failure decides the result of a call that goes on after it.
void Keep(int32_t& result, int32_t code)
{
    if (result == kOstUzpOK && code != kOstUzpOK)
        result = code;
}

// Writes one entry below the confined folder. CreateFile hands back two descriptors, the file's
// and its parent folder's. The parent stays open until the end so that a file that failed can be
// removed relative to that very folder, even if the path leading there has changed meanwhile.
int32_t WriteEntry(Reader& reader, archive_entry* e, const std::vector<std::string>& parts,
                   EntryType type, ConfinedFolder& folder)
{
    if (type == EntryType::Folder)
        return folder.MakeFolder(parts);
    // A folder may have no parts, but a file needs a last part as its name, and parts.back() below
    // relies on it.
    if (parts.empty())
        return kOstUzpUnsafeName;
    int fd, parent;
    int32_t code = folder.CreateFile(parts, fd, parent);
    if (code != kOstUzpOK)
        return code;
    code = reader.CopyData(e, fd, nullptr);
    if (code == kOstUzpOK)
        SetTime(fd, e);
    // Some file systems report a failed write only on close, so its result counts unless there is
    // an earlier failure.
    if (::close(fd) != 0 && code == kOstUzpOK)
        code = kOstUzpWriteFailed;
    if (code != kOstUzpOK)
        ConfinedFolder::RemoveFile(parent, parts.back());
    ::close(parent);
    return code;
}

// Returns the parts of a name that may be written below the folder, or nothing.
std::optional<std::vector<std::string>> SafeParts(const std::string& name, EntryType type)
{
    // Refused by type before the name is looked at, so a link with a harmless name isn't written
    // either.
    if (type == EntryType::Other)
        return std::nullopt;
    return SplitEntryName(name);
}

// Extracts everything with the default code page. An entry that is refused or can't be written
// doesn't stop the others, and the first such failure becomes the result. The archive is opened
// before the folder, so an unreadable archive is reported first.
int32_t ExtractAll(const char16_t* archiveName, const char16_t* folderName)
{
    auto archivePath = ToUtf8(archiveName);
    auto folderPath = ToUtf8(folderName);
    if (!archivePath || !folderPath || archivePath->empty() || folderPath->empty())
        return kOstUzpBadRequest;
    Reader reader;
    int32_t code = reader.Open(*archivePath, kDefaultCodePage);
    if (code != kOstUzpOK)
        return code;
    ConfinedFolder folder;
    code = folder.Open(*folderPath);
    if (code != kOstUzpOK)
        return code;
    int32_t result = kOstUzpOK;
    archive_entry* e;
    int rc;
    while ((rc = reader.Next(e)) > 0) {
        std::string name = NameOf(e);
        EntryType type = TypeOf(e, name);
        auto parts = SafeParts(name, type);
        if (!parts) {
            Keep(result, kOstUzpUnsafeName);
            continue;
        }
        code = WriteEntry(reader, e, *parts, type, folder);
        Keep(result, code);
        // After damage in an entry's data the walk ends. Files finished before it stay in the
        // folder.
        if (code == kOstUzpBadArchive)
            return result;
    }
    if (rc < 0)
        Keep(result, kOstUzpBadArchive);
    return result;
}

// What a request entry asks of the archive.
struct Wanted {
    // Points into the caller's linked list, which must outlive the call.
    OstUzpEntry* entry;
    // The name as MatchKey returns it. Archive names go through the same function, so both sides
    // compare in the same form.
    std::u16string key;
    // Extract leaves this at Exact. ExtractPart chooses Pattern for a key with * or ?, and Below
    // for one that ends in a slash.
    enum { Exact, Below, Pattern } how = Exact;
    // Used by ExtractPart, where one request may cover many entries: the first failure among them.
    int32_t result = kOstUzpOK;
    bool found = false;

    // Expects a name that has been through ArchiveKey, not a raw one.
    bool Selects(const std::u16string& name) const
    {
        switch (how) {
        case Below:
            // The name must be longer than the key, so "docs/" selects "docs/a.txt" but not a name
            // equal to "docs/".
            return name.size() > key.size() && name.compare(0, key.size(), key) == 0;
        case Pattern:
            return WildcardMatch(key, name);
        default:
            return name == key;
        }
    }
};

bool ValidRequest(const OstUzpExtractRequest* request)
{
    // The record size is tested before the fields after it are read, as a caller's shorter record
    // might not contain them. A longer record is accepted.
    return request && request->recordSize >= sizeof(OstUzpExtractRequest) && request->archive &&
           request->archive[0] && request->first;
}

std::optional<std::u16string> KeyOf(const char16_t* name)
{
    if (!name || !name[0])
        return std::nullopt;
    return MatchKey(std::u16string(name));
}

// Gives nothing for a name that doesn't convert to UTF-16. Callers pass over such an entry, since
// no request could match it.
std::optional<std::u16string> ArchiveKey(const std::string& name)
{
    auto wide = ToUtf16(name);
    if (!wide)
        return std::nullopt;
    return MatchKey(*wide);
}

// Counts the archive's entries once for the progress callback.
int32_t ProgressCount(OstUzpExtractRequest* request, const std::string& archivePath, int32_t& count)
{
    count = 0;
    // Without a callback, count stays 0 and the archive is spared an extra walk. With one, damage
    // in the headers already shows here, before anything is extracted.
    if (!request->progress)
        return kOstUzpOK;
    return Reader::Count(archivePath, request->codePage, count);
}

// Links ExtractToMemory with CopyToEntry during one callback. It doesn't own the data, and it
// records whether the copy took place.
struct MemoryCopy {
    const std::vector<char>* data;
    bool copied = false;
};

// The caller's entryData callback reaches this through info to fetch the data. Before that it must
// point entry->data at a buffer and set entry->size to exactly info->size; any other size is
// refused rather than cut short. Returns -1 when copied and 0 when refused.
int32_t CopyToEntry(OstUzpDataInfo* info, OstUzpEntry* entry)
{
    if (!info || !entry || !info->context)
        return 0;
    auto* copy = static_cast<MemoryCopy*>(info->context);
    if (!entry->data || entry->size != info->size || copy->data->size() != info->size)
        return 0;
    // An empty entry's data has no address to copy from.
    if (info->size > 0)
        std::memcpy(entry->data, copy->data->data(), info->size);
    copy->copied = true;
    return -1;
}

void Report(OstUzpExtractRequest* request, OstUzpEntry* entry, int32_t code)
{
    // The code goes to the callback if there is one, and otherwise into the entry. With a
    // callback, entry->status isn't touched.
    if (request->entryData)
        request->entryData(kOstUzpEntryDone, entry, code, nullptr);
    else
        entry->status = code;
}

// Here entry->data is the UTF-16 path of the target file. The caller chooses that path, so the
// name stored in the archive has no part in it and no confined folder is used.
int32_t ExtractToFile(Reader& reader, archive_entry* e, OstUzpEntry* entry)
{
    auto target = ToUtf8(static_cast<const char16_t*>(entry->data));
    if (!target || target->empty())
        return kOstUzpBadRequest;
    std::filesystem::path path = std::filesystem::u8path(*target);
    std::error_code ec;
    // A failure here isn't tested, because opening the file then fails as well and reports it.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // An existing file is emptied at this point, and removed below if the copy fails.
    int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return kOstUzpWriteFailed;
    int32_t code = reader.CopyData(e, fd, nullptr);
    if (code == kOstUzpOK)
        SetTime(fd, e);
    if (::close(fd) != 0 && code == kOstUzpOK)
        code = kOstUzpWriteFailed;
    if (code != kOstUzpOK)
        ::unlink(target->c_str());
    return code;
}

// Collects the entry in memory and offers it to the callback. The incoming entry->size is the most
// the caller will take, 0 meaning no bound. The data and info live only until this function
// returns, so the callback must copy during its call.
int32_t ExtractToMemory(Reader& reader, archive_entry* e, OstUzpExtractRequest* request, OstUzpEntry* entry)
{
    std::vector<char> data;
    int32_t code = reader.CopyData(e, -1, &data, int64_t(entry->size));
    if (code != kOstUzpOK)
        return code;
    MemoryCopy copy{&data};
    OstUzpDataInfo info{sizeof(OstUzpDataInfo), uint32_t(data.size()), &CopyToEntry, &copy};
    request->entryData(kOstUzpEntryDone, entry, kOstUzpOK, &info);
    // A callback that didn't fetch the data makes the entry fail. Empty data needs no fetching, so
    // it succeeds either way.
    if (!data.empty() && !copy.copied)
        return kOstUzpNoMemory;
    return kOstUzpOK;
}

// Serves requests for single entries by exact name, to a file or to memory. The whole list is
// checked first, so one unusable request refuses the call before anything is written.
int32_t Extract(OstUzpExtractRequest* request)
{
    if (!ValidRequest(request))
        return kOstUzpBadRequest;
    auto archivePath = ToUtf8(request->archive);
    if (!archivePath)
        return kOstUzpBadRequest;
    std::vector<Wanted> wanted;
    for (OstUzpEntry* entry = request->first; entry; entry = entry->next) {
        auto key = KeyOf(entry->name);
        // A file request needs its target path in data, and a memory request needs the callback,
        // the only way its data can leave.
        bool usable = key && ((entry->kind == kOstUzpNameAndFile && entry->data) ||
                              (entry->kind == kOstUzpNameAndMemory && request->entryData));
        if (!usable)
            return kOstUzpBadRequest;
        wanted.push_back({entry, *key});
    }
    int32_t count;
    int32_t code = ProgressCount(request, *archivePath, count);
    if (code != kOstUzpOK)
        return code;

    // One entry's data can be read once per pass; a name asked for twice takes a second pass.
    int32_t result = kOstUzpOK;
    // A new pass is asked for only when an entry matched one open request and then another. The
    // first of them is marked found, so each pass that asks for another has settled at least one
    // request, and the loop ends. If "a.txt" is asked for twice, pass one serves the first request
    // and pass two the second.
    for (bool again = true; again;) {
        again = false;
        Reader reader;
        code = reader.Open(*archivePath, request->codePage);
        if (code != kOstUzpOK)
            return code;
        archive_entry* e;
        int rc;
        // Starts again with every pass, so the callback may see the position fall back to 1.
        int32_t position = 0;
        while ((rc = reader.Next(e)) > 0) {
            ++position;
            // A callback result of 0 cancels at once. The total passed is at least the position,
            // even if the archive has grown since it was counted.
            if (request->progress && request->progress(request, position, std::max(count, position)) == 0)
                return kOstUzpCancelled;
            std::string name = NameOf(e);
            EntryType type = TypeOf(e, name);
            if (type == EntryType::Folder)
                continue;
            auto key = ArchiveKey(name);
            if (!key)
                continue;
            Wanted* first = nullptr;
            for (Wanted& w : wanted) {
                // Settled requests are passed over, so of several archive entries with the same
                // name, the first one serves the request.
                if (w.found || !w.Selects(*key))
                    continue;
                if (first) {
                    again = true;
                    break;
                }
                first = &w;
            }
            if (!first)
                continue;
            // Set before extracting, so that a failed entry isn't tried again in a later pass.
            first->found = true;
            if (type == EntryType::Other)
                code = kOstUzpUnsafeName;
            else if (first->entry->kind == kOstUzpNameAndFile)
                code = ExtractToFile(reader, e, first->entry);
            else
                code = ExtractToMemory(reader, e, request, first->entry);
            // ExtractToMemory has already told the callback of a success, so a memory request is
            // reported here only when it failed.
            if (first->entry->kind == kOstUzpNameAndFile || code != kOstUzpOK)
                Report(request, first->entry, code);
            Keep(result, code);
            if (code == kOstUzpBadArchive)
                return result;
        }
        if (rc < 0)
            return kOstUzpBadArchive;
    }
    for (const Wanted& w : wanted)
        if (!w.found)
            Keep(result, kOstUzpNotFound);
    return result;
}

// Extracts below a folder all entries that the requests select by name, folder or pattern. Unlike
// Extract it needs one pass: an entry is written once, and its result is shared by all requests
// that selected it. Requests are reported after the walk, because a later entry may still change
// their result.
int32_t ExtractPart(OstUzpExtractRequest* request)
{
    if (!ValidRequest(request) || !request->folder || !request->folder[0])
        return kOstUzpBadRequest;
    auto archivePath = ToUtf8(request->archive);
    auto folderPath = ToUtf8(request->folder);
    if (!archivePath || !folderPath)
        return kOstUzpBadRequest;
    std::vector<Wanted> wanted;
    for (OstUzpEntry* entry = request->first; entry; entry = entry->next) {
        auto key = KeyOf(entry->name);
        if (!key || entry->kind != kOstUzpNameOnly)
            return kOstUzpBadRequest;
        Wanted w{entry, *key};
        if (w.key.find_first_of(u"*?") != std::u16string::npos)
            w.how = Wanted::Pattern;
        else if (w.key.back() == u'/')
            w.how = Wanted::Below;
        wanted.push_back(std::move(w));
    }
    int32_t count;
    int32_t code = ProgressCount(request, *archivePath, count);
    if (code != kOstUzpOK)
        return code;
    Reader reader;
    code = reader.Open(*archivePath, request->codePage);
    if (code != kOstUzpOK)
        return code;
    ConfinedFolder folder;
    code = folder.Open(*folderPath);
    if (code != kOstUzpOK)
        return code;

    int32_t result = kOstUzpOK;
    archive_entry* e;
    int rc;
    int32_t position = 0;
    while ((rc = reader.Next(e)) > 0) {
        ++position;
        if (request->progress && request->progress(request, position, std::max(count, position)) == 0) {
            // Breaks off instead of returning, so that requests already served are still reported
            // below. Cancelling replaces any earlier failure.
            result = kOstUzpCancelled;
            break;
        }
        std::string name = NameOf(e);
        auto key = ArchiveKey(name);
        if (!key)
            continue;
        // All requests are gathered before the entry is written, since its data can be read only
        // once.
        std::vector<Wanted*> selecting;
        for (Wanted& w : wanted)
            if (w.Selects(*key))
                selecting.push_back(&w);
        if (selecting.empty())
            continue;
        EntryType type = TypeOf(e, name);
        auto parts = SafeParts(name, type);
        // A refused name counts as found, but with a failure, so the caller can tell it from a
        // name the archive lacks.
        code = parts ? WriteEntry(reader, e, *parts, type, folder) : kOstUzpUnsafeName;
        for (Wanted* w : selecting) {
            w->found = true;
            Keep(w->result, code);
        }
        Keep(result, code);
        // Leaves the loop rather than the function, for the sake of the reports below.
        if (code == kOstUzpBadArchive)
            break;
    }
    if (rc < 0)
        Keep(result, kOstUzpBadArchive);
    // Requests that found nothing keep the status 0.
    for (const Wanted& w : wanted) {
        if (w.found)
            Report(request, w.entry, w.result);
        else if (result != kOstUzpCancelled)
            Keep(result, kOstUzpNotFound);
    }
    return result;
}

// Builds an archive in a temporary file. The order is Open, any number of AddFolder and AddFile
// calls, then Finish once. Unless Finish renames the file, the destructor removes it, so an
// existing archive at the target survives a failure or an exception.
class Writer {
public:
    ~Writer()
    {
        // The handle goes first, because libarchive may still write through the descriptor while
        // freeing an archive that wasn't closed.
        if (a_)
            archive_write_free(a_);
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }

    int32_t Open(const std::string& archivePath, bool store)
    {
        target_ = archivePath;
        std::filesystem::path path = std::filesystem::u8path(archivePath);
        std::error_code ec;
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path(), ec);
        // Written beside the target and put in its place only when complete.
        static std::atomic<unsigned> serial{0};
        // Process id and serial keep processes and threads apart: process 4321 with serial 7 makes
        // "/out/a.zip.4321-7.tmp" for "/out/a.zip". O_EXCL refuses a file that is already there,
        // and the next serial is tried. Other errors would only repeat, so they end the loop.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = archivePath + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            // No file was created, so the destructor must not remove whatever bears this name.
            temp_.clear();
            return kOstUzpWriteFailed;
        }
        struct stat st;
        // Remembers the file's identity for IsOwnFile.
        if (::fstat(fd_, &st) == 0) {
            tempDevice_ = st.st_dev;
            tempInode_ = st.st_ino;
        }
        a_ = archive_write_new();
        if (!a_)
            return kOstUzpNoMemory;
        archive_write_set_format_zip(a_);
        // Non-ASCII names are stored as UTF-8 and flagged so.
        if (archive_write_set_options(a_, "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
            archive_write_set_options(a_, store ? "zip:compression=store" : "zip:compression=deflate") != ARCHIVE_OK)
            return kOstUzpInternal;
        if (archive_write_open_fd(a_, fd_) != ARCHIVE_OK)
            return kOstUzpWriteFailed;
        return kOstUzpOK;
    }

    // Tells AddTree when it meets the archive being written, which happens if the target lies in
    // the folder being packed. Device and inode are compared, as the same file can be reached by
    // differently spelled paths.
    bool IsOwnFile(const struct stat& st) const
    {
        return st.st_dev == tempDevice_ && st.st_ino == tempInode_;
    }

    // Expects a name without a trailing slash and adds it, as zip marks folders that way. The
    // permissions are fixed rather than taken from the source.
    int32_t AddFolder(const std::string& name, time_t mtime)
    {
        archive_entry* e = archive_entry_new();
        if (!e)
            return kOstUzpNoMemory;
        archive_entry_set_pathname(e, (name + "/").c_str());
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        archive_entry_set_size(e, 0);
        archive_entry_set_mtime(e, mtime, 0);
        int rc = archive_write_header(a_, e);
        archive_entry_free(e);
        return rc == ARCHIVE_OK ? kOstUzpOK : kOstUzpWriteFailed;
    }

    // Copies a regular file into the archive under a name the caller has prepared. Failures before
    // the header is written leave the archive intact; a later one marks it broken.
    int32_t AddFile(const std::string& name, const std::string& source)
    {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return kOstUzpReadFailed;
        struct stat st;
        // Asks the open descriptor, not the path, so that type and size belong to the file that is
        // read.
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            return kOstUzpReadFailed;
        }
        archive_entry* e = archive_entry_new();
        if (!e) {
            ::close(in);
            return kOstUzpNoMemory;
        }
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, st.st_size);
        archive_entry_set_mtime(e, st.st_mtim.tv_sec, 0);
        int rc = archive_write_header(a_, e);
        archive_entry_free(e);
        int32_t code = rc == ARCHIVE_OK ? kOstUzpOK : kOstUzpWriteFailed;
        std::vector<char> block(kBlockSize);
        // The header has promised this many bytes, so no more are read even if the file grows
        // meanwhile.
        int64_t left = st.st_size;
        while (code == kOstUzpOK && left > 0) {
            ssize_t n = ::read(in, block.data(), size_t(std::min<int64_t>(left, int64_t(block.size()))));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                code = kOstUzpReadFailed; // the file shrank while it was read
                break;
            }
            if (archive_write_data(a_, block.data(), size_t(n)) != n)
                code = kOstUzpWriteFailed;
            left -= n;
        }
        ::close(in);
        // The archive now holds an entry without its full data, so Finish must not put it in
        // place.
        if (code != kOstUzpOK)
            broken_ = true;
        return code;
    }

    // Puts the archive in place when everything went in.
    int32_t Finish(bool complete)
    {
        // Closing writes the central directory, so it has to come before the sync, and the sync
        // before the rename. Otherwise the target name could refer to incomplete data after a
        // crash.
        int rc = archive_write_close(a_);
        archive_write_free(a_);
        a_ = nullptr;
        bool synced = ::fsync(fd_) == 0;
        bool closed = ::close(fd_) == 0;
        fd_ = -1;
        // The caller already holds the code of the failure, so none is added here. temp_ stays set
        // and the destructor removes the file.
        if (!complete || broken_)
            return kOstUzpOK;
        if (rc != ARCHIVE_OK || !synced || !closed || ::rename(temp_.c_str(), target_.c_str()) != 0)
            return kOstUzpWriteFailed;
        temp_.clear();
        return kOstUzpOK;
    }

private:
    archive* a_ = nullptr;
    int fd_ = -1;
    std::string target_;
    // Not empty as long as there is a temporary file for the destructor to remove.
    std::string temp_;
    dev_t tempDevice_ = 0;
    ino_t tempInode_ = 0;
    bool broken_ = false;
};

// Entry names that the caller gives are held to the rules extraction applies.
std::optional<std::string> StoredName(const char16_t* name)
{
    auto utf8 = ToUtf8(name);
    if (!utf8)
        return std::nullopt;
    auto parts = SplitEntryName(*utf8);
    // A name without parts leaves nothing to store a file under.
    if (!parts || parts->empty())
        return std::nullopt;
    return JoinParts(*parts);
}

// Packs a folder depth first, with a folder's own entry before its contents, so empty folders are
// kept. The prefix is empty or ends in a slash: "docs/" and the child "a.txt" give "docs/a.txt".
// The first failure ends the whole walk.
int32_t AddTree(Writer& writer, const std::filesystem::path& folder, const std::string& prefix)
{
    std::error_code ec;
    std::vector<std::filesystem::path> children;
    // The listing is completed before any child is packed, so no directory stays open during the
    // recursion.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    if (ec)
        return kOstUzpReadFailed;
    // Directory order depends on the file system; sorting gives the same tree the same entry
    // order.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        struct stat st;
        // Doesn't follow links, so a link to a parent folder can't send the recursion round in
        // circles.
        if (::lstat(child.c_str(), &st) != 0)
            return kOstUzpReadFailed;
        std::string name = prefix + child.filename().string();
        int32_t code = kOstUzpOK;
        if (S_ISDIR(st.st_mode)) {
            code = writer.AddFolder(name, st.st_mtim.tv_sec);
            if (code == kOstUzpOK)
                code = AddTree(writer, child, name + "/");
        } else if (S_ISREG(st.st_mode) && !writer.IsOwnFile(st)) {
            code = writer.AddFile(name, child.string());
        }
        // links and special files are not packed
        if (code != kOstUzpOK)
            return code;
    }
    return kOstUzpOK;
}

int32_t CompressFolder(const char16_t* archiveName, const char16_t* folderName)
{
    auto archivePath = ToUtf8(archiveName);
    auto folderPath = ToUtf8(folderName);
    if (!archivePath || !folderPath || archivePath->empty() || folderPath->empty())
        return kOstUzpBadRequest;
    std::filesystem::path folder = std::filesystem::u8path(*folderPath);
    std::error_code ec;
    // Tested before the writer is opened, so a missing folder leaves no trace at the target.
    if (!std::filesystem::is_directory(folder, ec))
        return kOstUzpReadFailed;
    Writer writer;
    int32_t code = writer.Open(*archivePath, false);
    if (code != kOstUzpOK)
        return code;
    code = AddTree(writer, folder, std::string());
    // Called after a failure too, to close the file. The code of the walk takes precedence over
    // that of finishing.
    int32_t finish = writer.Finish(code == kOstUzpOK);
    return code != kOstUzpOK ? code : finish;
}

void ReportStored(OstUzpCompressRequest* request, OstUzpEntry* entry, int32_t code)
{
    if (request->entryStatus)
        request->entryStatus(kOstUzpEntryDone, entry, code);
    else
        entry->status = code;
}

// Packs the listed files under the names given. After a failure it goes on, so that every entry
// gets its own status, but a single failure keeps the archive from being put in place. An entry
// reported as stored is therefore no sign that the archive exists; the result of the call is.
int32_t Compress(OstUzpCompressRequest* request)
{
    if (!request || request->recordSize < sizeof(OstUzpCompressRequest) || !request->archive ||
        !request->archive[0] || !request->first)
        return kOstUzpBadRequest;
    auto archivePath = ToUtf8(request->archive);
    if (!archivePath)
        return kOstUzpBadRequest;
    // The list is checked as a whole before the writer creates any file.
    for (OstUzpEntry* entry = request->first; entry; entry = entry->next)
        if (entry->kind != kOstUzpNameAndFile || !entry->name || !entry->data)
            return kOstUzpBadRequest;
    Writer writer;
    int32_t result = writer.Open(*archivePath, request->store != 0);
    if (result != kOstUzpOK)
        return result;
    for (OstUzpEntry* entry = request->first; entry; entry = entry->next) {
        auto name = StoredName(entry->name);
        auto source = ToUtf8(static_cast<const char16_t*>(entry->data));
        int32_t code;
        if (!name)
            code = kOstUzpUnsafeName;
        else if (!source || source->empty())
            code = kOstUzpReadFailed;
        else
            code = writer.AddFile(*name, *source);
        ReportStored(request, entry, code);
        Keep(result, code);
    }
    int32_t finish = writer.Finish(result == kOstUzpOK);
    return result != kOstUzpOK ? result : finish;
}

// Runs the body of an exported call. Callers see result codes only: running out of memory in a
// container, for example, becomes kOstUzpInternal. The locale object lives inside the try block,
// so the thread's locale is back in place before the handler runs.
template <typename F>
int32_t Guarded(F&& f)
{
    try {
        Utf8Locale locale;
        return f();
    } catch (...) {
        return kOstUzpInternal;
    }
}

} // namespace

int32_t _OstUzpIsValid(const char16_t* archive)
{
    return Guarded([&] {
        auto path = ToUtf8(archive);
        if (!path || path->empty())
            return kOstUzpBadRequest;
        Reader reader;
        int32_t code = reader.Open(*path, kDefaultCodePage);
        if (code != kOstUzpOK)
            return code;
        archive_entry* e;
        // Looks no further than the first header, so damage further on or in the data isn't
        // noticed. An archive without entries gives 0 and counts as valid.
        return reader.Next(e) >= 0 ? kOstUzpOK : kOstUzpBadArchive;
    });
}

int32_t _OstUzpExtractDir(const char16_t* archive, const char16_t* folder)
{
    return Guarded([&] { return ExtractAll(archive, folder); });
}

int32_t _OstUzpCompressDir(const char16_t* archive, const char16_t* folder)
{
    return Guarded([&] { return CompressFolder(archive, folder); });
}

int32_t _OstUzpExtract(OstUzpExtractRequest* request)
{
    return Guarded([&] { return Extract(request); });
}

int32_t _OstUzpExtractPart(OstUzpExtractRequest* request)
{
    return Guarded([&] { return ExtractPart(request); });
}

int32_t _OstUzpCompress(OstUzpCompressRequest* request)
{
    return Guarded([&] { return Compress(request); });
}

int32_t _OstUzpExtractFiles(const char16_t* archive, const char16_t* folder, int32_t flags)
{
    return Guarded([&] { return ExtractAll(archive, folder); });
}

int32_t _OstUzpCompressFiles(const char16_t* archive, const char16_t* folder, int32_t flags)
{
    return Guarded([&] { return CompressFolder(archive, folder); });
}
