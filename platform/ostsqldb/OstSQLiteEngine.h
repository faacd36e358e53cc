#pragma once

// The engine library ostsqldb.so: its entry points, the query record it fills and the
// identity number its initialisation call answers. The engine's callers load the library
// by name and bind these names; nothing links it.

#include <cstdint>

#define OST_SQLITE_EXPORT extern "C" __attribute__((visibility("default")))

// The number the binding hands to OstSQLiteInit and expects back.
constexpr int32_t kOstSQLiteIdentity = 0x4F53514C;

// Open flags (the engine's own numbers).
constexpr int32_t kOstSQLiteOpenReadOnly = 0x1;
constexpr int32_t kOstSQLiteOpenReadWrite = 0x2;
constexpr int32_t kOstSQLiteOpenCreate = 0x4;
constexpr int32_t kOstSQLiteOpenNoMutex = 0x8000;
constexpr int32_t kOstSQLiteOpenSharedCache = 0x20000;
constexpr int32_t kOstSQLiteOpenPrivateCache = 0x40000;
constexpr int32_t kOstSQLiteOpenForWrite = 0x28006;
constexpr int32_t kOstSQLiteOpenForRead = 0x28001;

// Step codes.
constexpr int32_t kOstSQLiteRow = 100;
constexpr int32_t kOstSQLiteDone = 101;

// The statement record the caller keeps per connection. The caller zeroes it before
// OstSQLiteBeginQuery and reads only `statement` (nonzero while prepared) and `rowId`.
struct OstSQLiteQuery {
    uint32_t connection;
    uint32_t statement;
    uint32_t reserved1[2];
    int64_t rowId;
    uint32_t reserved2[4];
};
static_assert(sizeof(OstSQLiteQuery) == 40);
static_assert(__builtin_offsetof(OstSQLiteQuery, rowId) == 16);

// Boolean results are 32-bit: 1 for success, 0 for failure.
OST_SQLITE_EXPORT int32_t OstSQLiteInit(const int32_t* identity);
OST_SQLITE_EXPORT int32_t OstSQLiteInitialize();
OST_SQLITE_EXPORT int32_t OstSQLiteConfig(int32_t option);
OST_SQLITE_EXPORT int32_t OstSQLiteShutdown();
OST_SQLITE_EXPORT int32_t OstSQLiteEnableSharedCache(int32_t enable);
OST_SQLITE_EXPORT int32_t OstSQLiteDBOpen(const char* fileName, uint32_t* connection);
OST_SQLITE_EXPORT int32_t OstSQLiteDBOpenW(const char16_t* fileName, uint32_t* connection);
OST_SQLITE_EXPORT int32_t OstSQLiteDBOpenV2(const char* fileName, uint32_t* connection, int32_t flags);
OST_SQLITE_EXPORT int32_t OstSQLiteClose(uint32_t* connection);
OST_SQLITE_EXPORT int32_t OstSQLiteExec(uint32_t connection, const char* sql);
OST_SQLITE_EXPORT int32_t OstSQLiteExecSQL(uint32_t connection, const char* sql);
OST_SQLITE_EXPORT int64_t OstSQLiteInsertSQL(uint32_t connection, const char* sql);
OST_SQLITE_EXPORT int32_t OstSQLiteSelectColInt(uint32_t connection, const char* sql, int32_t* value);
OST_SQLITE_EXPORT int64_t OstSQLiteSelectID(uint32_t connection, const char* sql);
OST_SQLITE_EXPORT int32_t OstSQLiteBeginQuery(uint32_t connection, const char* sql, OstSQLiteQuery* query);
OST_SQLITE_EXPORT int32_t OstSQLiteNextQuery(OstSQLiteQuery* query);
OST_SQLITE_EXPORT int32_t OstSQLiteEndQuery(OstSQLiteQuery* query);
OST_SQLITE_EXPORT int32_t OstSQLiteBeginTP(uint32_t connection, const char* name);
OST_SQLITE_EXPORT int32_t OstSQLiteCommitTP(uint32_t connection, const char* name);
OST_SQLITE_EXPORT int32_t OstSQLiteRollbackTP(uint32_t connection, const char* name);
// Parameters count from 1, as in the SQL text (?1, ?2 ...).
OST_SQLITE_EXPORT int32_t OstSQLiteBindZeroBlob(OstSQLiteQuery* query, int32_t parameter, int32_t size);
OST_SQLITE_EXPORT int32_t OstSQLiteBindBlob(OstSQLiteQuery* query, int32_t parameter, const void* data, int32_t size);
OST_SQLITE_EXPORT int32_t OstSQLiteBindText(OstSQLiteQuery* query, int32_t parameter, const char* text);
// Columns count from 0.
OST_SQLITE_EXPORT int32_t OstSQLiteGetColType(OstSQLiteQuery* query, int32_t column, int32_t* type);
OST_SQLITE_EXPORT int32_t OstSQLiteIsColNull(OstSQLiteQuery* query, int32_t column, uint8_t* isNull);
OST_SQLITE_EXPORT int32_t OstSQLiteGetColBlob(OstSQLiteQuery* query, int32_t column, const void** data, int32_t* size);
OST_SQLITE_EXPORT int32_t OstSQLiteGetColInt(OstSQLiteQuery* query, int32_t column, int32_t* value);
OST_SQLITE_EXPORT int32_t OstSQLiteGetColInt64(OstSQLiteQuery* query, int32_t column, int64_t* value);
OST_SQLITE_EXPORT int32_t OstSQLiteGetColFloat(OstSQLiteQuery* query, int32_t column, double* value);
OST_SQLITE_EXPORT int32_t OstSQLiteGetColText(OstSQLiteQuery* query, int32_t column, const char16_t** text);

// The entry point names, in the order the binding looks them up.
inline constexpr const char* kOstSQLiteEntryNames[] = {
    "OstSQLiteInit", "OstSQLiteInitialize", "OstSQLiteConfig", "OstSQLiteShutdown",
    "OstSQLiteEnableSharedCache", "OstSQLiteDBOpen", "OstSQLiteDBOpenW", "OstSQLiteDBOpenV2",
    "OstSQLiteClose", "OstSQLiteExec", "OstSQLiteExecSQL", "OstSQLiteInsertSQL",
    "OstSQLiteSelectColInt", "OstSQLiteSelectID", "OstSQLiteBeginQuery", "OstSQLiteNextQuery",
    "OstSQLiteEndQuery", "OstSQLiteBeginTP", "OstSQLiteCommitTP", "OstSQLiteRollbackTP",
    "OstSQLiteBindZeroBlob", "OstSQLiteBindBlob", "OstSQLiteBindText", "OstSQLiteGetColType",
    "OstSQLiteIsColNull", "OstSQLiteGetColBlob", "OstSQLiteGetColInt", "OstSQLiteGetColInt64",
    "OstSQLiteGetColFloat", "OstSQLiteGetColText",
};
static_assert(sizeof(kOstSQLiteEntryNames) / sizeof(kOstSQLiteEntryNames[0]) == 30);
