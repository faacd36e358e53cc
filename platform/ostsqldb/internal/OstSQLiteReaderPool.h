#pragma once

// Closed read-only connections kept for the next opening of the same file. Opening costs
// far more than a short query (path checks, reading the schema, setting the connection
// up), and a reader such as the web server opens a file for every request. A connection
// comes back only for the same path and open flags and while the file is still the one it
// was opened on: device, inode, size and modification time as they were just before the
// opening. A file replaced by rename or written afresh is opened anew; changes that the
// engine commits to the same file it sees itself at the next read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

struct OstFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const OstFileIdentity&) const = default;
};

// False when Path names no regular file.
bool OstReadFileIdentity(const char* Path, OstFileIdentity& Identity);

class TOstSQLiteReaderPool {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // At most Capacity connections are kept, each for at most Idle.
    TOstSQLiteReaderPool(std::size_t Capacity, std::chrono::milliseconds Idle, Clock Now = {});
    // Closes what is kept.
    ~TOstSQLiteReaderPool();
    TOstSQLiteReaderPool(const TOstSQLiteReaderPool&) = delete;
    TOstSQLiteReaderPool& operator=(const TOstSQLiteReaderPool&) = delete;

    // A kept connection of Path and Flags on the file Identity, now the caller's; null when
    // none. Kept connections of Path on another file, or idle too long, are closed.
    sqlite3* Take(std::string_view Path, std::int32_t Flags, const OstFileIdentity& Identity);
    // Keeps Db, which must be outside any transaction and run no statement. Db is closed
    // when it cannot be kept, also when the pool is full.
    void Park(std::string_view Path, std::int32_t Flags, const OstFileIdentity& Identity, sqlite3* Db);
    // Closes every kept connection.
    void Clear();
    std::size_t Size() const;

private:
    struct Entry;
    using Entries = std::list<Entry>;
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view Path) const { return std::hash<std::string_view>{}(Path); }
    };
    // The entries of each path, oldest first: a take looks only at those of its path. A
    // path's list stays while it is empty, for the connection taken to come back to, until
    // a sweep of the empty lists.
    using Paths = std::unordered_map<std::string, std::vector<Entries::iterator>, PathHash, std::equal_to<>>;
    struct Entry {
        Paths::value_type* path = nullptr;
        std::int32_t flags = 0;
        OstFileIdentity identity;
        sqlite3* db = nullptr;
        std::chrono::steady_clock::time_point since;
    };

    std::chrono::steady_clock::time_point Now() const;
    // Moves the entries idle longer than allowed into Closing.
    void ExpireLocked(std::chrono::steady_clock::time_point Now, Entries& Closing);
    // Takes the entry off its path's list and moves it to the end of To.
    void MoveLocked(Entries::iterator Entry, Entries& To);
    // Drops the lists of paths that have no entry left, once they are many.
    void SweepLocked();

    const std::size_t FCapacity;
    const std::chrono::milliseconds FIdle;
    const Clock FNow;
    mutable std::mutex FLock;
    Entries FEntries; // oldest first
    // Entries no longer in use, for the next connection kept: taking and keeping a
    // connection allocate nothing once the pool has held as many as at once before.
    Entries FSpare;
    Paths FByPath;
};
