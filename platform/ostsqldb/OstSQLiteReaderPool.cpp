#include "OstSQLiteReaderPool.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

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

void TOstSQLiteReaderPool::EraseLocked(Entries::iterator Entry)
{
    const auto list = FByPath.find(Entry->path);
    if (list != FByPath.end()) {
        std::erase(list->second, Entry);
        if (list->second.empty())
            FByPath.erase(list);
    }
    FEntries.erase(Entry);
}

void TOstSQLiteReaderPool::ExpireLocked(std::chrono::steady_clock::time_point Now, std::vector<sqlite3*>& Closing)
{
    // The entries stay in the order they were kept in.
    while (!FEntries.empty() && Now - FEntries.front().since >= FIdle) {
        Closing.push_back(FEntries.front().db);
        EraseLocked(FEntries.begin());
    }
}

sqlite3* TOstSQLiteReaderPool::Take(const std::string& Path, std::int32_t Flags, const OstFileIdentity& Identity)
{
    std::vector<sqlite3*> closing;
    sqlite3* found = nullptr;
    try {
        // Reserved first, so that nothing below can fail halfway; and outside the lock.
        closing.reserve(FCapacity);
        const auto now = Now();
        std::lock_guard<std::mutex> guard(FLock);
        ExpireLocked(now, closing);
        // What expired is closed below, whether or not the path has anything kept.
        const auto list = FByPath.find(Path);
        if (list != FByPath.end()) {
            // The most recently kept first: its pages are the likeliest still in its cache.
            std::vector<Entries::iterator>& entries = list->second;
            std::ptrdiff_t taken = -1;
            bool replaced = false;
            for (std::ptrdiff_t i = std::ptrdiff_t(entries.size()) - 1; i >= 0; --i) {
                const Entry& e = *entries[size_t(i)];
                if (!(e.identity == Identity))
                    replaced = true;
                else if (taken < 0 && e.flags == Flags)
                    taken = i;
            }
            if (taken >= 0) {
                found = entries[size_t(taken)]->db;
                FEntries.erase(entries[size_t(taken)]);
                entries.erase(entries.begin() + taken);
            }
            if (replaced) {
                // The closing list holds as many as the pool: this adds nothing it cannot take.
                std::erase_if(entries, [&](const Entries::iterator& e) {
                    if (e->identity == Identity)
                        return false;
                    closing.push_back(e->db);
                    FEntries.erase(e);
                    return true;
                });
            }
            if (entries.empty())
                FByPath.erase(list);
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
        std::lock_guard<std::mutex> guard(FLock);
        ExpireLocked(now, closing);
        // A full pool keeps what it holds. Dropping the oldest instead would make a reader
        // that visits more files than fit, in the same order each time (a search across
        // manuals), miss every one of them; this way all those kept are found again.
        if (FEntries.size() >= FCapacity) {
            closing.push_back(Db);
        } else {
            std::vector<Entries::iterator>& entries = FByPath[Path];
            try {
                entries.reserve(entries.size() + 1);
                FEntries.push_back(Entry{Path, Flags, Identity, Db, now});
            } catch (...) {
                if (entries.empty())
                    FByPath.erase(Path);
                throw;
            }
            entries.push_back(std::prev(FEntries.end()));
        }
    } catch (...) {
        CloseReader(Db);
    }
    CloseAll(closing);
}

void TOstSQLiteReaderPool::Clear()
{
    Entries entries;
    {
        std::lock_guard<std::mutex> guard(FLock);
        entries.swap(FEntries);
        FByPath.clear();
    }
    for (const Entry& e : entries)
        CloseReader(e.db);
}

std::size_t TOstSQLiteReaderPool::Size() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries.size();
}
