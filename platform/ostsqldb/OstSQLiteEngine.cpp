#include "OstSQLiteEngine.h"

#include "OstSQLiteReaderPool.h"

#include <sqlite3.h>

#include <sys/resource.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>

// Callers hold connections and statements as 32-bit numbers, so the engine keeps the
// objects in one table and hands out slot numbers with a generation in the high bits: a
// number that was closed, or never given out, finds nothing instead of freed memory.

namespace {

enum class Kind : uint8_t { Free, Connection, Statement };

struct Connection {
    // As made: what a recycled connection is given back as, its lists keeping their room.
    void Reset()
    {
        db = nullptr;
        statements.clear();
        reusable = false;
        path.clear();
        flags = 0;
        identity = OstFileIdentity();
        kept.clear();
    }

    sqlite3* db = nullptr;
    std::vector<uint32_t> statements;
    // A reader that ran nothing but queries goes back to the pool when it is closed, as
    // it came: the open flags and the file it was opened on.
    bool reusable = false;
    std::string path;
    int32_t flags = 0;
    OstFileIdentity identity;
    // Its queries that ended, reset, for the next query of the same text.
    std::vector<sqlite3_stmt*> kept;
};

struct Statement {
    // As made, with the room of its texts kept and none of them current.
    void Reset()
    {
        stmt = nullptr;
        connection = nullptr;
        connectionHandle = 0;
        lastStep = 0;
        readOnly = true;
        keep = false;
        row = 0;
        std::fill(textRows.begin(), textRows.end(), 0);
    }

    sqlite3_stmt* stmt = nullptr;
    Connection* connection = nullptr;
    uint32_t connectionHandle = 0;
    int lastStep = 0;
    bool readOnly = true;
    bool keep = false;
    // Text columns of the current row in UTF-16, made on the first reading of each, each
    // ended by a zero.
    uint64_t row = 0;
    std::vector<uint64_t> textRows;
    std::vector<std::vector<char16_t>> texts;
};

// A search opens a database and runs a query for every manual: each thread keeps a few of
// the objects it gave up for its next ones, whose buffers then need no allocation again.
template <typename T, size_t N>
class Recycled {
public:
    static T* Make()
    {
        Store& store = Mine();
        if (store.count > 0)
            return store.items[--store.count];
        return new (std::nothrow) T;
    }

    static void Drop(T* object)
    {
        if (!object)
            return;
        Store& store = Mine();
        if (store.count < N) {
            object->Reset();
            store.items[store.count++] = object;
            return;
        }
        delete object;
    }

private:
    struct Store {
        ~Store()
        {
            for (size_t i = 0; i < count; ++i)
                delete items[i];
        }
        T* items[N] = {};
        size_t count = 0;
    };

    static Store& Mine()
    {
        thread_local Store store;
        return store;
    }
};

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

// Every row read looks its statement up, so finding takes no lock: slots live in chunks
// that never move, and a slot's tag (generation and kind) is checked before and after its
// object is read. Adding and removing are serialised.
class HandleTable {
public:
    uint32_t Add(Kind kind, void* object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = next_;
            if (index > kIndexMask)
                return 0;
            Slot* chunk = chunks_[index / kChunkSize].load(std::memory_order_acquire);
            if (!chunk) {
                chunk = new (std::nothrow) Slot[kChunkSize];
                if (!chunk)
                    return 0;
                chunks_[index / kChunkSize].store(chunk, std::memory_order_release);
            }
            ++next_;
        }
        Slot& slot = At(index);
        uint32_t generation = slot.generation;
        slot.object.store(object, std::memory_order_relaxed);
        slot.tag.store(Tag(generation, kind), std::memory_order_release);
        return (generation << kIndexBits) | index;
    }

    void* Find(uint32_t handle, Kind kind) const
    {
        uint32_t index = handle & kIndexMask;
        if (index == 0)
            return nullptr;
        const Slot* chunk = chunks_[index / kChunkSize].load(std::memory_order_acquire);
        if (!chunk)
            return nullptr;
        const Slot& slot = chunk[index % kChunkSize];
        uint32_t expected = Tag(handle >> kIndexBits, kind);
        if (slot.tag.load(std::memory_order_acquire) != expected)
            return nullptr;
        void* object = slot.object.load(std::memory_order_acquire);
        if (slot.tag.load(std::memory_order_acquire) != expected)
            return nullptr;
        return object;
    }

    void Remove(uint32_t handle)
    {
        uint32_t index = handle & kIndexMask;
        std::lock_guard<std::mutex> lock(mutex_);
        if (index == 0 || index >= next_)
            return;
        Slot& slot = At(index);
        uint32_t generation = handle >> kIndexBits;
        uint32_t tag = slot.tag.load(std::memory_order_relaxed);
        if (tag == Tag(generation, Kind::Free) || (tag >> 8) != generation)
            return;
        slot.generation = (generation + 1) & kGenerationMask;
        slot.tag.store(Tag(slot.generation, Kind::Free), std::memory_order_release);
        slot.object.store(nullptr, std::memory_order_relaxed);
        try {
            free_.push_back(index);
        } catch (...) {
            // the slot stays unused; nothing else is lost
        }
    }

private:
    static constexpr uint32_t kChunkSize = 1024;

    struct Slot {
        std::atomic<uint32_t> tag{0};
        std::atomic<void*> object{nullptr};
        uint32_t generation = 0; // guarded by the mutex
    };

    static uint32_t Tag(uint32_t generation, Kind kind) { return (generation << 8) | uint32_t(kind); }
    Slot& At(uint32_t index) { return chunks_[index / kChunkSize].load(std::memory_order_relaxed)[index % kChunkSize]; }

    std::mutex mutex_;
    std::atomic<Slot*> chunks_[(kIndexMask + 1) / kChunkSize] = {};
    uint32_t next_ = 1; // 0 is never handed out
    std::vector<uint32_t> free_;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

// Enough for every connection thread of a busy server, and for a search across a large
// library of manuals, to find one. An idle one holds a file open, which is why none stays
// long and why the pool takes no more than a quarter of the files the process may open.
constexpr size_t kReaderPoolCapacityMin = 64;
constexpr size_t kReaderPoolCapacityMax = 1024;
constexpr std::chrono::milliseconds kReaderPoolIdle{30000};
// A kept reader gives back its page cache above this size.
constexpr int kReaderKeptCacheBytes = 256 * 1024;
constexpr size_t kKeptStatements = 8;
constexpr size_t kRecycledConnections = 4;
constexpr size_t kRecycledStatements = 4;

size_t ReaderPoolCapacity()
{
    struct rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return kReaderPoolCapacityMax;
    return std::clamp<size_t>(size_t(files.rlim_cur / 4), kReaderPoolCapacityMin, kReaderPoolCapacityMax);
}

TOstSQLiteReaderPool& Readers()
{
    static TOstSQLiteReaderPool pool(ReaderPoolCapacity(), kReaderPoolIdle);
    return pool;
}

bool IsReaderOpen(int32_t flags)
{
    return (flags & kOstSQLiteOpenReadOnly) && !(flags & (kOstSQLiteOpenReadWrite | kOstSQLiteOpenCreate))
           && !(flags & SQLITE_OPEN_URI) && !(flags & SQLITE_OPEN_MEMORY);
}

bool StartsWithWord(const char* sql, const char* word)
{
    while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n' || *sql == '(')
        ++sql;
    size_t n = std::strlen(word);
    if (sqlite3_strnicmp(sql, word, int(n)) != 0)
        return false;
    char next = sql[n];
    return !((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9')
             || next == '_');
}

// A statement that changes nothing of the connection either: no setting (PRAGMA), no
// attached or temporary database, no transaction left open.
bool IsPlainQuery(sqlite3_stmt* stmt, const char* sql)
{
    return sqlite3_stmt_readonly(stmt)
           && (StartsWithWord(sql, "SELECT") || StartsWithWord(sql, "WITH") || StartsWithWord(sql, "VALUES"));
}

Connection* FindConnection(uint32_t handle)
{
    return static_cast<Connection*>(Handles().Find(handle, Kind::Connection));
}

Statement* FindStatement(const OstSQLiteQuery* query)
{
    if (!query || query->statement == 0)
        return nullptr;
    auto* st = static_cast<Statement*>(Handles().Find(query->statement, Kind::Statement));
    if (!st || st->connectionHandle != query->connection)
        return nullptr;
    return st;
}

// A statement whose current row can be read at the given column.
Statement* RowStatement(const OstSQLiteQuery* query, int32_t column)
{
    Statement* st = FindStatement(query);
    if (!st || st->lastStep != SQLITE_ROW || column < 0 || column >= sqlite3_data_count(st->stmt))
        return nullptr;
    return st;
}

// A kept query of exactly this text, now the caller's; null when none.
sqlite3_stmt* TakeKeptStatement(Connection* c, const char* sql)
{
    for (size_t i = 0; i < c->kept.size(); ++i) {
        const char* text = sqlite3_sql(c->kept[i]);
        if (text && std::strcmp(text, sql) == 0) {
            sqlite3_stmt* stmt = c->kept[i];
            c->kept.erase(c->kept.begin() + ptrdiff_t(i));
            return stmt;
        }
    }
    return nullptr;
}

void FinalizeKeptStatements(Connection* c)
{
    for (sqlite3_stmt* stmt : c->kept)
        sqlite3_finalize(stmt);
    c->kept.clear();
}

void FinalizeStatement(uint32_t handle)
{
    auto* st = static_cast<Statement*>(Handles().Find(handle, Kind::Statement));
    if (!st)
        return;
    Handles().Remove(handle);
    Connection* c = st->connection;
    bool kept = false;
    if (st->keep && c && c->reusable) {
        sqlite3_reset(st->stmt);
        sqlite3_clear_bindings(st->stmt);
        try {
            if (c->kept.size() >= kKeptStatements) {
                sqlite3_finalize(c->kept.front());
                c->kept.erase(c->kept.begin());
            }
            c->kept.push_back(st->stmt);
            kept = true;
        } catch (...) {
            // finalized below
        }
    }
    if (!kept)
        sqlite3_finalize(st->stmt);
    Recycled<Statement, kRecycledStatements>::Drop(st);
}

// Finalizes a statement the caller ends and takes it off its connection's list.
void DropStatement(Connection* connection, uint32_t handle)
{
    auto& list = connection->statements;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == handle) {
            list[i] = list.back();
            list.pop_back();
            break;
        }
    }
    FinalizeStatement(handle);
}

struct ReaderOrigin {
    const char* path = nullptr;
    int32_t flags = 0;
    OstFileIdentity identity;
};

int32_t Register(sqlite3* db, int rc, uint32_t* connection, const ReaderOrigin* origin = nullptr)
{
    if (rc != SQLITE_OK || !db) {
        sqlite3_close(db);
        return rc != SQLITE_OK ? rc : SQLITE_NOMEM;
    }
    auto* c = Recycled<Connection, kRecycledConnections>::Make();
    if (c && origin) {
        try {
            c->path = origin->path;
            c->flags = origin->flags;
            c->identity = origin->identity;
            // A connection from the pool brings the queries it kept.
            for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
                c->kept.push_back(s);
            c->reusable = true;
        } catch (...) {
            c->reusable = false;
            c->kept.clear();
            while (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr))
                sqlite3_finalize(s);
        }
    }
    uint32_t handle = c ? Handles().Add(Kind::Connection, c) : 0;
    if (handle == 0) {
        Recycled<Connection, kRecycledConnections>::Drop(c);
        sqlite3_close(db);
        return SQLITE_NOMEM;
    }
    c->db = db;
    *connection = handle;
    return SQLITE_OK;
}

int32_t RunSingle(uint32_t connection, const char* sql, sqlite3_stmt** out)
{
    *out = nullptr;
    Connection* c = FindConnection(connection);
    if (!c || !sql)
        return SQLITE_MISUSE;
    int rc = sqlite3_prepare_v2(c->db, sql, -1, out, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    if (!*out)
        return SQLITE_MISUSE;
    if (!IsPlainQuery(*out, sql))
        c->reusable = false;
    return sqlite3_step(*out);
}

int32_t Transaction(uint32_t connection, const char* sql)
{
    // The names only tell the caller's transactions apart; SQLite's transactions do not
    // nest, so a name never reaches the SQL text.
    Connection* c = FindConnection(connection);
    if (!c)
        return 0;
    c->reusable = false;
    return sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 1 : 0;
}

} // namespace

int32_t OstSQLiteInit(const int32_t* identity)
{
    if (!identity || *identity != kOstSQLiteIdentity)
        return 0;
    // Memory statistics take one lock of the process on every allocation, which
    // serialises the connections of many threads; nothing reads them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (sqlite3_initialize() != SQLITE_OK)
        return 0;
    return kOstSQLiteIdentity;
}

int32_t OstSQLiteInitialize()
{
    return sqlite3_initialize();
}

int32_t OstSQLiteConfig(int32_t option)
{
    // Only the threading modes, which take no argument, can be set through this door.
    switch (option) {
    case SQLITE_CONFIG_SINGLETHREAD:
    case SQLITE_CONFIG_MULTITHREAD:
    case SQLITE_CONFIG_SERIALIZED:
        return sqlite3_config(option);
    default:
        return SQLITE_MISUSE;
    }
}

int32_t OstSQLiteShutdown()
{
    Readers().Clear();
    return sqlite3_shutdown();
}

int32_t OstSQLiteEnableSharedCache(int32_t enable)
{
    return sqlite3_enable_shared_cache(enable ? 1 : 0);
}

int32_t OstSQLiteDBOpen(const char* fileName, uint32_t* connection)
{
    return OstSQLiteDBOpenV2(fileName, connection, kOstSQLiteOpenReadWrite | kOstSQLiteOpenCreate);
}

int32_t OstSQLiteDBOpenW(const char16_t* fileName, uint32_t* connection)
{
    if (!fileName || !connection)
        return SQLITE_MISUSE;
    *connection = 0;
    sqlite3* db = nullptr;
    int rc = sqlite3_open16(fileName, &db);
    return Register(db, rc, connection);
}

int32_t OstSQLiteDBOpenV2(const char* fileName, uint32_t* connection, int32_t flags)
{
    if (!fileName || !connection)
        return SQLITE_MISUSE;
    *connection = 0;
    // A shared cache keeps the access of the connection that opened it first: a writer
    // that joined the cache of a reader of the same file could never write. Readers share
    // among themselves; every writer has a cache of its own.
    if (flags & kOstSQLiteOpenReadWrite)
        flags = (flags & ~kOstSQLiteOpenSharedCache) | SQLITE_OPEN_PRIVATECACHE;
    // The file's identity is taken before the opening: should the file be replaced in
    // between, the connection is of the newer file and is only ever opened afresh.
    ReaderOrigin origin;
    const bool reader = IsReaderOpen(flags);
    // A reader needs its file: without it the opening could still join the shared cache
    // that another connection keeps of a file deleted since.
    if (reader && !OstReadFileIdentity(fileName, origin.identity))
        return SQLITE_CANTOPEN;
    if (reader) {
        origin.path = fileName;
        origin.flags = flags;
        if (sqlite3* kept = Readers().Take(fileName, flags, origin.identity))
            return Register(kept, SQLITE_OK, connection, &origin);
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fileName, &db, flags, nullptr);
    // Should a reader ever find a writer's cache, what was opened for reading stays
    // read-only.
    if (rc == SQLITE_OK && (flags & kOstSQLiteOpenReadOnly))
        rc = sqlite3_exec(db, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
    return Register(db, rc, connection, reader ? &origin : nullptr);
}

int32_t OstSQLiteClose(uint32_t* connection)
{
    if (!connection)
        return SQLITE_MISUSE;
    Connection* c = FindConnection(*connection);
    if (!c)
        return SQLITE_MISUSE;
    // Statements the caller left prepared go with their connection.
    for (uint32_t handle : c->statements)
        FinalizeStatement(handle);
    Handles().Remove(*connection);
    *connection = 0;
    bool idle = c->reusable && sqlite3_get_autocommit(c->db);
    for (sqlite3_stmt* s = sqlite3_next_stmt(c->db, nullptr); idle && s; s = sqlite3_next_stmt(c->db, s))
        idle = !sqlite3_stmt_busy(s);
    if (idle) {
        int used = 0;
        int highest = 0;
        if (sqlite3_db_status(c->db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK
            || used > kReaderKeptCacheBytes)
            sqlite3_db_release_memory(c->db);
        // Kept, or closed by the pool when it cannot be kept.
        Readers().Park(c->path, c->flags, c->identity, c->db);
        Recycled<Connection, kRecycledConnections>::Drop(c);
        return SQLITE_OK;
    }
    FinalizeKeptStatements(c);
    int rc = sqlite3_close(c->db);
    if (rc != SQLITE_OK)
        sqlite3_close_v2(c->db);
    Recycled<Connection, kRecycledConnections>::Drop(c);
    return rc;
}

int32_t OstSQLiteExec(uint32_t connection, const char* sql)
{
    Connection* c = FindConnection(connection);
    if (!c || !sql)
        return SQLITE_MISUSE;
    c->reusable = false;
    return sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr);
}

int32_t OstSQLiteExecSQL(uint32_t connection, const char* sql)
{
    return OstSQLiteExec(connection, sql) == SQLITE_OK ? 1 : 0;
}

int64_t OstSQLiteInsertSQL(uint32_t connection, const char* sql)
{
    Connection* c = FindConnection(connection);
    if (!c || !sql)
        return 0;
    c->reusable = false;
    sqlite3_int64 before = sqlite3_total_changes64(c->db);
    if (sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return 0;
    if (sqlite3_total_changes64(c->db) == before)
        return 0;
    sqlite3_int64 id = sqlite3_last_insert_rowid(c->db);
    return id > 0 ? id : 0;
}

int32_t OstSQLiteSelectColInt(uint32_t connection, const char* sql, int32_t* value)
{
    if (!value)
        return 0;
    *value = 0;
    sqlite3_stmt* stmt;
    int rc = RunSingle(connection, sql, &stmt);
    if (rc == SQLITE_ROW)
        *value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW ? 1 : 0;
}

int64_t OstSQLiteSelectID(uint32_t connection, const char* sql)
{
    sqlite3_stmt* stmt;
    int rc = RunSingle(connection, sql, &stmt);
    int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return id;
}

int32_t OstSQLiteBeginQuery(uint32_t connection, const char* sql, OstSQLiteQuery* query)
{
    if (!query || !sql)
        return 0;
    Connection* c = FindConnection(connection);
    if (!c)
        return 0;
    if (Statement* old = FindStatement(query))
        DropStatement(old->connection, query->statement);
    *query = OstSQLiteQuery{};
    sqlite3_stmt* stmt = c->reusable ? TakeKeptStatement(c, sql) : nullptr;
    if (!stmt) {
        if (sqlite3_prepare_v2(c->db, sql, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
            sqlite3_finalize(stmt);
            return 0;
        }
        if (!IsPlainQuery(stmt, sql))
            c->reusable = false;
    }
    auto* st = Recycled<Statement, kRecycledStatements>::Make();
    uint32_t handle = st ? Handles().Add(Kind::Statement, st) : 0;
    if (handle == 0) {
        Recycled<Statement, kRecycledStatements>::Drop(st);
        sqlite3_finalize(stmt);
        return 0;
    }
    st->stmt = stmt;
    st->connection = c;
    st->connectionHandle = connection;
    st->readOnly = sqlite3_stmt_readonly(stmt) != 0;
    st->keep = c->reusable;
    try {
        c->statements.push_back(handle);
    } catch (...) {
        FinalizeStatement(handle);
        return 0;
    }
    query->connection = connection;
    query->statement = handle;
    return 1;
}

int32_t OstSQLiteNextQuery(OstSQLiteQuery* query)
{
    Statement* st = FindStatement(query);
    if (!st)
        return SQLITE_MISUSE;
    // SQLite would start a finished statement over; an INSERT must not run twice.
    if (st->lastStep != 0 && st->lastStep != SQLITE_ROW)
        return st->lastStep;
    int rc = sqlite3_step(st->stmt);
    st->lastStep = rc;
    ++st->row;
    if (!st->readOnly && (rc == SQLITE_ROW || rc == SQLITE_DONE))
        query->rowId = sqlite3_last_insert_rowid(st->connection->db);
    return rc;
}

int32_t OstSQLiteEndQuery(OstSQLiteQuery* query)
{
    Statement* st = FindStatement(query);
    if (!st)
        return 0;
    DropStatement(st->connection, query->statement);
    query->statement = 0;
    return 1;
}

int32_t OstSQLiteBeginTP(uint32_t connection, const char* name)
{
    return Transaction(connection, "BEGIN");
}

int32_t OstSQLiteCommitTP(uint32_t connection, const char* name)
{
    return Transaction(connection, "COMMIT");
}

int32_t OstSQLiteRollbackTP(uint32_t connection, const char* name)
{
    return Transaction(connection, "ROLLBACK");
}

int32_t OstSQLiteBindZeroBlob(OstSQLiteQuery* query, int32_t parameter, int32_t size)
{
    Statement* st = FindStatement(query);
    if (!st || st->lastStep != 0 || size < 0)
        return 0;
    return sqlite3_bind_zeroblob(st->stmt, parameter, size) == SQLITE_OK ? 1 : 0;
}

int32_t OstSQLiteBindBlob(OstSQLiteQuery* query, int32_t parameter, const void* data, int32_t size)
{
    Statement* st = FindStatement(query);
    if (!st || st->lastStep != 0 || size < 0 || (!data && size > 0))
        return 0;
    int rc = data ? sqlite3_bind_blob(st->stmt, parameter, data, size, SQLITE_TRANSIENT)
                  : sqlite3_bind_zeroblob(st->stmt, parameter, 0);
    return rc == SQLITE_OK ? 1 : 0;
}

int32_t OstSQLiteBindText(OstSQLiteQuery* query, int32_t parameter, const char* text)
{
    Statement* st = FindStatement(query);
    if (!st || st->lastStep != 0)
        return 0;
    int rc = text ? sqlite3_bind_text(st->stmt, parameter, text, -1, SQLITE_TRANSIENT)
                  : sqlite3_bind_null(st->stmt, parameter);
    return rc == SQLITE_OK ? 1 : 0;
}

int32_t OstSQLiteGetColType(OstSQLiteQuery* query, int32_t column, int32_t* type)
{
    if (!type)
        return 0;
    *type = 0;
    Statement* st = RowStatement(query, column);
    if (!st)
        return 0;
    *type = sqlite3_column_type(st->stmt, column);
    return 1;
}

int32_t OstSQLiteIsColNull(OstSQLiteQuery* query, int32_t column, uint8_t* isNull)
{
    if (!isNull)
        return 0;
    *isNull = 0;
    Statement* st = RowStatement(query, column);
    if (!st)
        return 0;
    *isNull = sqlite3_column_type(st->stmt, column) == SQLITE_NULL ? 1 : 0;
    return 1;
}

int32_t OstSQLiteGetColBlob(OstSQLiteQuery* query, int32_t column, const void** data, int32_t* size)
{
    if (!data || !size)
        return 0;
    *data = nullptr;
    *size = 0;
    Statement* st = RowStatement(query, column);
    if (!st)
        return 0;
    const void* p = sqlite3_column_blob(st->stmt, column);
    int n = sqlite3_column_bytes(st->stmt, column);
    if (!p && n > 0)
        return 0;
    *data = p;
    *size = n;
    return 1;
}

namespace {

// A number column of the current row: 0 into *value and result 0 without a row.
template <typename T, typename Reader>
int32_t ReadColumn(OstSQLiteQuery* query, int32_t column, T* value, Reader read)
{
    if (!value)
        return 0;
    *value = 0;
    Statement* st = RowStatement(query, column);
    if (!st)
        return 0;
    *value = T(read(st->stmt, column));
    return 1;
}

} // namespace

int32_t OstSQLiteGetColInt(OstSQLiteQuery* query, int32_t column, int32_t* value)
{
    return ReadColumn(query, column, value, sqlite3_column_int);
}

int32_t OstSQLiteGetColInt64(OstSQLiteQuery* query, int32_t column, int64_t* value)
{
    return ReadColumn(query, column, value, sqlite3_column_int64);
}

int32_t OstSQLiteGetColFloat(OstSQLiteQuery* query, int32_t column, double* value)
{
    return ReadColumn(query, column, value, sqlite3_column_double);
}

namespace {

// UTF-16 of well-formed UTF-8, a good deal faster than the engine's own conversion of
// long pages. False at anything the engine would replace (malformed sequences,
// surrogates, U+FFFE and U+FFFF): the engine's conversion then stands.
bool Utf8ToUtf16(const unsigned char* in, size_t n, std::vector<char16_t>& out)
{
    // The buffer only grows: a column's text of the next row reuses its room. UTF-16 takes
    // no more units than UTF-8 takes bytes; one more ends the text.
    if (out.size() < n + 1)
        out.resize(n + 1);
    char16_t* o = out.data();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, sixteen bytes at a time, then eight.
#ifdef __SSE2__
        while (i + 16 <= n) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (_mm_movemask_epi8(bytes) != 0)
                break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
            o += 16;
            i += 16;
        }
#endif
        uint64_t word;
        while (i + 8 <= n && (std::memcpy(&word, in + i, 8), (word & 0x8080808080808080ull) == 0)) {
            for (int k = 0; k < 8; ++k)
                o[k] = char16_t(in[i + size_t(k)]);
            o += 8;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned c = in[i];
        if (c < 0x80) {
            *o++ = char16_t(c);
            ++i;
            continue;
        }
        size_t more;
        uint32_t cp;
        uint32_t least;
        if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + more >= n)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned b = in[i + k];
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp & 0xFFFFFFFE) == 0xFFFE)
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 | (cp >> 10));
            *o++ = char16_t(0xDC00 | (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
        i += more + 1;
    }
    *o = 0;
    return true;
}

// The UTF-16 text of a text column of the current row, kept until the next step; null for
// a column of another type.
const char16_t* FastColumnText(Statement* st, int32_t column)
{
    if (sqlite3_column_type(st->stmt, column) != SQLITE_TEXT)
        return nullptr;
    try {
        if (st->texts.size() <= size_t(column)) {
            // Room for every column at once, whose texts then never move.
            const size_t columns = std::max(size_t(column) + 1, size_t(sqlite3_column_count(st->stmt)));
            st->texts.resize(columns);
            st->textRows.resize(columns, 0);
        }
        std::vector<char16_t>& text = st->texts[size_t(column)];
        if (st->textRows[size_t(column)] == st->row)
            return text.data();
        const unsigned char* utf8 = sqlite3_column_text(st->stmt, column);
        const int bytes = sqlite3_column_bytes(st->stmt, column);
        if (!utf8 || bytes < 0)
            return nullptr;
        if (!Utf8ToUtf16(utf8, size_t(bytes), text)) {
            // The engine's text, kept here too: converting the column once more would
            // move what an earlier reading was given.
            const void* wide = sqlite3_column_text16(st->stmt, column);
            if (!wide)
                return nullptr;
            const auto* units = static_cast<const char16_t*>(wide);
            const size_t length = size_t(sqlite3_column_bytes16(st->stmt, column)) / 2;
            text.assign(units, units + length);
            text.push_back(0);
        }
        st->textRows[size_t(column)] = st->row;
        return text.data();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

int32_t OstSQLiteGetColText(OstSQLiteQuery* query, int32_t column, const char16_t** text)
{
    if (!text)
        return 0;
    *text = nullptr;
    Statement* st = RowStatement(query, column);
    if (!st)
        return 0;
    if (const char16_t* fast = FastColumnText(st, column)) {
        *text = fast;
        return 1;
    }
    // A NULL column has no text (and is not converted, so its type still reads NULL);
    // any other column without one ran out of memory.
    const void* p = sqlite3_column_text16(st->stmt, column);
    if (!p)
        return sqlite3_column_type(st->stmt, column) == SQLITE_NULL ? 1 : 0;
    *text = static_cast<const char16_t*>(p);
    return 1;
}
