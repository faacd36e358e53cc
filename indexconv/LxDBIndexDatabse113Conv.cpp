/*
 * Creates an index database of the 113 layout and writes its version. TLxDBIndexDatabse113Conv
 * hands out the CREATE TABLE statements by index, and its hook after table creation has the
 * version table store LX_INDEX_DB_VERSION_113. The base class makes that version table on first
 * request and keeps it for the life of the database object.
 */
#include "LxDBIndexDatabse113Conv.h"

namespace {

// The position in this array is the index that GetCreateTableSQL answers to, and entry 0 has to
// stay the version table because CreateTableSQL takes it from there.
const char* const kCreateTables113[] = {
    "CREATE TABLE TBL_VERSION (VERSION\tINTEGER);",
    "CREATE TABLE TBL_MANUAL (MAN_ID\tINTEGER\tPRIMARY KEY, MAN_STAT\tINTEGER, MAN_FPATH\tTEXT, MAN_FTIME\tINT64, "
    "MAN_UPDATE\tINT64, MAN_NMB\tINTEGER, MAN_MODEL\tTEXT, MAN_VER\tTEXT, MAN_DISPLAY\tTEXT, MAN_LANG\tTEXT, "
    "MAN_LANGID\tINTEGER, MAN_TITLE TEXT, MAN_BOOK TEXT, MAN_HNMB TEXT, MAN_MAKED\tINT64);",
    "CREATE TABLE TBL_NAMES (NAM_ID INTEGER PRIMARY KEY, NAM_NAME TEXT);",
    "CREATE TABLE TBL_CATEGORY (CAT_ID INTEGER PRIMARY KEY, CAT_LANGID INTEGER, CAT_MANID INTEGER, CAT_PRDID INTEGER, "
    "CAT_SERID INTEGER, CAT_UNTID INTEGER, CAT_MDLID INTEGER, CAT_TPIDX TEXT, CAT_TYPE TEXT);",
    "CREATE TABLE TBL_JOINS (JIN_ID INTEGER PRIMARY KEY, JIN_LANGID INTEGER, JIN_MANID INTEGER, JIN_PRDID INTEGER, "
    "JIN_SERID INTEGER, JIN_UNTID INTEGER, JIN_MDLID INTEGER, JIN_GROUP TEXT, JIN_ORDER INT64, JIN_TYPES\tTEXT);",
    "CREATE TABLE TBL_ILLUSTS (ILS_ID INTEGER PRIMARY KEY, ILS_LANGID INTEGER, ILS_MANID INTEGER, ILS_TYPE TEXT);",
    "CREATE TABLE TBL_SERIES (SER_ID INTEGER PRIMARY KEY, SER_LANGID INTEGER, SER_MANID INTEGER, SER_TYPE INTEGER, "
    "SER_NAMES TEXT);",
};

const QString kVersionTable113 = QStringLiteral("TBL_VERSION");

} // namespace

QString TLxDBIndexVersionTable113::CreateTableSQL()
{
    return QLatin1String(kCreateTables113[0]);
}

bool TLxDBIndexVersionTable113::DeleteAll()
{
    // The engine has no TRUNCATE.
    return GetSQLite()->ExecSQL(QStringLiteral("DELETE FROM TBL_VERSION;"));
}

// The delete and the insert share one transaction, so a failed INSERT or an exception rolls both
// back and the earlier version row stays. True is returned only when the commit succeeds.
bool TLxDBIndexVersionTable113::WriteVersion(std::int32_t Version)
{
    TOstSQLite* sqlite = GetSQLite();
    try {
        if (!sqlite->BeginTP(kVersionTable113))
            return false;
        DeleteAll();
        if (sqlite->ExecSQL(QStringLiteral("INSERT INTO TBL_VERSION VALUES(%1);").arg(Version)))
            return sqlite->CommitTP(kVersionTable113);
    } catch (...) {
    }
    sqlite->RollbackTP(kVersionTable113);
    return false;
}

TLxDBIndexDatabse113Base::TLxDBIndexDatabse113Base(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE)
{
}

TLxDBIndexDatabse113Base::~TLxDBIndexDatabse113Base() = default;

TLxDBIndexVersionTable113* TLxDBIndexDatabse113Base::GetVersionTable()
{
    if (!FVersionTable)
        FVersionTable = std::make_unique<TLxDBIndexVersionTable113>(this);
    return FVersionTable.get();
}

QString TLxDBIndexDatabse113Conv::GetCreateTableSQL(int Index)
{
    // The size comes from the array itself: with its seven statements, indexes 0 to 6 are answered
    // here and 7 goes to the base class.
    if (Index >= 0 && Index < int(sizeof(kCreateTables113) / sizeof(kCreateTables113[0])))
        return QLatin1String(kCreateTables113[Index]);
    return TLxDBIndexDatabse113Base::GetCreateTableSQL(Index);
}

bool TLxDBIndexDatabse113Conv::AfterCreateTables()
{
    GetVersionTable()->WriteVersion(LX_INDEX_DB_VERSION_113);
    return true;
}
