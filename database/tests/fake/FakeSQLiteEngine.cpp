// An engine library that a binding must refuse: with FAKE_LACKS_ENTRY it exports 29 of
// the 30 entry points, with FAKE_WRONG_IDENTITY its initialisation answers another number.
// Nothing here opens a database.

#include "OstSQLiteEngine.h"

// Echoes the number behind identity, by which a caller can recognise the library it expects; a
// null pointer gets 0.
int32_t OstSQLiteInit(const int32_t* identity)
{
#ifdef FAKE_WRONG_IDENTITY
    // One more than the number asked, so the answer cannot match: 5 gives 6.
    return identity ? *identity + 1 : 0;
#else
    return identity ? *identity : 0;
#endif
}

int32_t OstSQLiteInitialize() { return 0; }
int32_t OstSQLiteConfig(int32_t) { return 0; }
int32_t OstSQLiteShutdown() { return 0; }
int32_t OstSQLiteEnableSharedCache(int32_t) { return 0; }
// Every open function answers 1, SQLite's general error code. This one leaves the caller's handle
// unwritten.
int32_t OstSQLiteDBOpen(const char*, uint32_t*) { return 1; }
int32_t OstSQLiteDBOpenW(const char16_t*, uint32_t*) { return 1; }
int32_t OstSQLiteDBOpenV2(const char*, uint32_t* connection, int32_t)
{
    // Zeroes the handle, so a caller that looks at it instead of the code also sees no connection.
    // A null pointer is allowed.
    if (connection)
        *connection = 0;
    return 1;
}
int32_t OstSQLiteClose(uint32_t*) { return 1; }
int32_t OstSQLiteExec(uint32_t, const char*) { return 1; }
int32_t OstSQLiteExecSQL(uint32_t, const char*) { return 0; }
int64_t OstSQLiteInsertSQL(uint32_t, const char*) { return 0; }
int32_t OstSQLiteSelectColInt(uint32_t, const char*, int32_t*) { return 0; }
int64_t OstSQLiteSelectID(uint32_t, const char*) { return 0; }
int32_t OstSQLiteBeginQuery(uint32_t, const char*, OstSQLiteQuery*) { return 0; }
// 101 is SQLite's code for done, so a loop over rows ends before its first row.
int32_t OstSQLiteNextQuery(OstSQLiteQuery*) { return 101; }
int32_t OstSQLiteEndQuery(OstSQLiteQuery*) { return 0; }
int32_t OstSQLiteBeginTP(uint32_t, const char*) { return 0; }
int32_t OstSQLiteCommitTP(uint32_t, const char*) { return 0; }
int32_t OstSQLiteRollbackTP(uint32_t, const char*) { return 0; }
int32_t OstSQLiteBindZeroBlob(OstSQLiteQuery*, int32_t, int32_t) { return 0; }
int32_t OstSQLiteBindBlob(OstSQLiteQuery*, int32_t, const void*, int32_t) { return 0; }
int32_t OstSQLiteBindText(OstSQLiteQuery*, int32_t, const char*) { return 0; }
// The column getters leave their output arguments unwritten and just answer 0.
int32_t OstSQLiteGetColType(OstSQLiteQuery*, int32_t, int32_t*) { return 0; }
int32_t OstSQLiteIsColNull(OstSQLiteQuery*, int32_t, uint8_t*) { return 0; }
int32_t OstSQLiteGetColBlob(OstSQLiteQuery*, int32_t, const void**, int32_t*) { return 0; }
int32_t OstSQLiteGetColInt(OstSQLiteQuery*, int32_t, int32_t*) { return 0; }
int32_t OstSQLiteGetColInt64(OstSQLiteQuery*, int32_t, int64_t*) { return 0; }
#ifndef FAKE_LACKS_ENTRY
// The one entry point that FAKE_LACKS_ENTRY leaves out. The other 29 are defined either way, so
// this absence is all that sets such a library apart.
int32_t OstSQLiteGetColFloat(OstSQLiteQuery*, int32_t, double*) { return 0; }
#endif
int32_t OstSQLiteGetColText(OstSQLiteQuery*, int32_t, const char16_t**) { return 0; }
