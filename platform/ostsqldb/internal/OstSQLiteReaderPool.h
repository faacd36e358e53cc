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
    sqlite3* Take(const std::string& Path, std::int32_t Flags, const OstFileIdentity& Identity);
    // Keeps Db, which must be outside any transaction and run no statement. Db is closed
    // when it cannot be kept, also when the pool is full.
    void Park(const std::string& Path, std::int32_t Flags, const OstFileIdentity& Identity, sqlite3* Db);
    // Closes every kept connection.
    void Clear();
    std::size_t Size() const;

private:
    struct Entry {
        std::string path;
        std::int32_t flags = 0;
        OstFileIdentity identity;
        sqlite3* db = nullptr;
        std::chrono::steady_clock::time_point since;
    };
    using Entries = std::list<Entry>;

    std::chrono::steady_clock::time_point Now() const;
    // Moves the entries idle longer than allowed into Closing.
    void ExpireLocked(std::chrono::steady_clock::time_point Now, std::vector<sqlite3*>& Closing);
    // Takes the entry off both lists.
    void EraseLocked(Entries::iterator Entry);

    const std::size_t FCapacity;
    const std::chrono::milliseconds FIdle;
    const Clock FNow;
    mutable std::mutex FLock;
    Entries FEntries; // oldest first
    // The entries of each path, oldest first: a take looks only at those of its path.
    std::unordered_map<std::string, std::vector<Entries::iterator>> FByPath;
};
