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

template <typename TList>
void CloseAll(const TList& Closing)
{
    for (const auto& e : Closing)
        CloseReader(e.db);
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

void TOstSQLiteReaderPool::MoveLocked(Entries::iterator Entry, Entries& To)
{
    std::erase(Entry->path->second, Entry);
    To.splice(To.end(), FEntries, Entry);
}

void TOstSQLiteReaderPool::ExpireLocked(std::chrono::steady_clock::time_point Now, Entries& Closing)
{
    // The entries stay in the order they were kept in.
    while (!FEntries.empty() && Now - FEntries.front().since >= FIdle)
        MoveLocked(FEntries.begin(), Closing);
}

void TOstSQLiteReaderPool::SweepLocked()
{
    if (FByPath.size() <= 2 * FCapacity + 16)
        return;
    std::erase_if(FByPath, [](const Paths::value_type& Path) { return Path.second.empty(); });
}

sqlite3* TOstSQLiteReaderPool::Take(std::string_view Path, std::int32_t Flags, const OstFileIdentity& Identity)
{
    // Nothing below allocates: what is closed is moved off the lists as it is.
    Entries closing;
    sqlite3* found = nullptr;
    try {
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
                const Entries::iterator entry = entries[size_t(taken)];
                found = entry->db;
                entry->db = nullptr;
                MoveLocked(entry, FSpare);
            }
            if (replaced) {
                for (std::ptrdiff_t i = std::ptrdiff_t(entries.size()) - 1; i >= 0; --i)
                    if (!(entries[size_t(i)]->identity == Identity))
                        MoveLocked(entries[size_t(i)], closing);
            }
        }
    } catch (...) {
        // the clock failed before anything changed
    }
    CloseAll(closing);
    return found;
}

void TOstSQLiteReaderPool::Park(std::string_view Path, std::int32_t Flags, const OstFileIdentity& Identity,
                                sqlite3* Db)
{
    if (!Db)
        return;
    Entries closing;
    bool kept = false;
    try {
        const auto now = Now();
        std::lock_guard<std::mutex> guard(FLock);
        ExpireLocked(now, closing);
        // A full pool keeps what it holds. Dropping the oldest instead would make a reader
        // that visits more files than fit, in the same order each time (a search across
        // manuals), miss every one of them; this way all those kept are found again.
        if (FEntries.size() < FCapacity) {
            SweepLocked();
            auto path = FByPath.find(Path);
            if (path == FByPath.end())
                path = FByPath.emplace(std::string(Path), std::vector<Entries::iterator>()).first;
            std::vector<Entries::iterator>& entries = path->second;
            entries.reserve(entries.size() + 1);
            if (FSpare.empty())
                FEntries.emplace_back();
            else
                FEntries.splice(FEntries.end(), FSpare, FSpare.begin());
            Entry& entry = FEntries.back();
            entry.path = &*path;
            entry.flags = Flags;
            entry.identity = Identity;
            entry.db = Db;
            entry.since = now;
            entries.push_back(std::prev(FEntries.end()));
            kept = true;
        }
    } catch (...) {
        // not kept: closed below
    }
    if (!kept)
        CloseReader(Db);
    CloseAll(closing);
}

void TOstSQLiteReaderPool::Clear()
{
    Entries entries;
    Entries spare;
    {
        std::lock_guard<std::mutex> guard(FLock);
        entries.swap(FEntries);
        spare.swap(FSpare);
        FByPath.clear();
    }
    CloseAll(entries);
}

std::size_t TOstSQLiteReaderPool::Size() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries.size();
}
