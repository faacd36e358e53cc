#include "OstSQLiteReaderPool.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

// A kept connection still holds the queries it kept.
void CloseReader(sqlite3* Db)
{
    while (sqlite3_stmt* stmt = sqlite3_next_stmt(Db, nullptr))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(Db);
}

void CloseAll(const std::vector<sqlite3*>& Closing)
{
    for (sqlite3* db : Closing)
        CloseReader(db);
}

} // namespace

bool OstReadFileIdentity(const char* Path, OstFileIdentity& Identity)
{
    struct stat st;
    if (!Path || ::stat(Path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    Identity.device = std::uint64_t(st.st_dev);
    Identity.inode = std::uint64_t(st.st_ino);
    Identity.size = std::int64_t(st.st_size);
    Identity.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

TOstSQLiteReaderPool::TOstSQLiteReaderPool(std::size_t Capacity, std::chrono::milliseconds Idle, Clock Now)
    : FCapacity(Capacity), FIdle(Idle), FNow(std::move(Now))
{
}

TOstSQLiteReaderPool::~TOstSQLiteReaderPool()
{
    Clear();
}

std::chrono::steady_clock::time_point TOstSQLiteReaderPool::Now() const
{
    return FNow ? FNow() : std::chrono::steady_clock::now();
}

void TOstSQLiteReaderPool::ExpireLocked(std::chrono::steady_clock::time_point Now, std::vector<sqlite3*>& Closing)
{
    // The entries stay in the order they were kept in.
    size_t stale = 0;
    while (stale < FEntries.size() && Now - FEntries[stale].since >= FIdle) {
        if (sqlite3* db = FEntries[stale++].db)
            Closing.push_back(db);
        else
            --FHoles;
    }
    FEntries.erase(FEntries.begin(), FEntries.begin() + std::ptrdiff_t(stale));
}

sqlite3* TOstSQLiteReaderPool::Take(const std::string& Path, std::int32_t Flags, const OstFileIdentity& Identity)
{
    std::vector<sqlite3*> closing;
    sqlite3* found = nullptr;
    try {
        // Reserved first, so that nothing below can fail halfway; and outside the lock.
        closing.reserve(FCapacity);
        const size_t key = std::hash<std::string>{}(Path);
        const auto now = Now();
        std::lock_guard<std::mutex> guard(FLock);
        ExpireLocked(now, closing);
        // The most recently kept first: its pages are the likeliest still in its cache.
        bool replaced = false;
        for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
            if (!it->db || it->key != key || it->path != Path)
                continue;
            if (!(it->identity == Identity)) {
                replaced = true;
            } else if (!found && it->flags == Flags) {
                // Taken entries stay as holes until the list is tidied: moving every
                // later entry up on each take would cost more than the take itself.
                found = it->db;
                it->db = nullptr;
                ++FHoles;
            }
        }
        if (replaced) {
            auto gone = [&](const Entry& e) {
                return !e.db || (e.key == key && e.path == Path && !(e.identity == Identity));
            };
            for (const Entry& e : FEntries) {
                if (e.db && gone(e))
                    closing.push_back(e.db);
            }
            std::erase_if(FEntries, gone);
            FHoles = 0;
        }
    } catch (...) {
        // the reservation failed before anything changed
    }
    CloseAll(closing);
    return found;
}

void TOstSQLiteReaderPool::Park(const std::string& Path, std::int32_t Flags, const OstFileIdentity& Identity,
                                sqlite3* Db)
{
    if (!Db)
        return;
    std::vector<sqlite3*> closing;
    try {
        closing.reserve(FCapacity + 1);
        const auto now = Now();
        Entry entry{Path, std::hash<std::string>{}(Path), Flags, Identity, Db, now};
        std::lock_guard<std::mutex> guard(FLock);
        FEntries.reserve(FCapacity);
        ExpireLocked(now, closing);
        // A full pool keeps what it holds. Dropping the oldest instead would make a reader
        // that visits more files than fit, in the same order each time (a search across
        // manuals), miss every one of them; this way all those kept are found again.
        if (FEntries.size() - FHoles >= FCapacity) {
            closing.push_back(Db);
        } else {
            if (FEntries.size() >= FCapacity) {
                std::erase_if(FEntries, [](const Entry& e) { return !e.db; });
                FHoles = 0;
            }
            FEntries.push_back(std::move(entry));
        }
    } catch (...) {
        CloseReader(Db);
    }
    CloseAll(closing);
}

void TOstSQLiteReaderPool::Clear()
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> guard(FLock);
        entries.swap(FEntries);
        FHoles = 0;
    }
    for (const Entry& e : entries)
        if (e.db)
            CloseReader(e.db);
}

std::size_t TOstSQLiteReaderPool::Size() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries.size() - FHoles;
}
