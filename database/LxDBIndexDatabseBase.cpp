/*
 * Keeps the creation statements of the index tables, and reads, checks and replaces the version
 * row that tells which layout a file has. The version table object caches that row: a read clears
 * the cache and fills it from the newest row, while a write replaces the stored row in a
 * transaction and updates the cached version and time only after the commit. The layout check
 * builds a temporary database object, reads with retries and compares the cached version. The
 * manual record and the letter code conversions stand apart from this and run no query.
 */
#include "LxDBIndexDatabseBase.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"

#include <QDateTime>

namespace {

// The position in this array is the number given to KesIndexTableCreateSQL. Column order counts
// too: the version row is read and inserted by position, so a column moved or added in TBL_VERSION
// needs ReadOneRecord and WriteVersion changed with it.
const char* const kCreateTables[] = {
    "CREATE TABLE TBL_VERSION (VERSION INTEGER, VER_UPDATE INT64, VER_VIEW INT64, VER_RSVI1 INTEGER, "
    "VER_RSVI2 INTEGER, VER_RSVR1 INT64, VER_RSVR2 INT64, VER_RSVS1 TEXT, VER_RSVS2 TEXT);",

    "CREATE TABLE TBL_MANUAL (MAN_ID INTEGER PRIMARY KEY, MAN_STAT INTEGER, MAN_FPATH TEXT, MAN_FTIME INT64, "
    "MAN_UPDATE INT64, MAN_NMB INTEGER, MAN_MODEL TEXT, MAN_VER TEXT, MAN_DISPLAY TEXT, MAN_LANG TEXT, "
    "MAN_LANGID INTEGER, MAN_TITLE TEXT, MAN_BOOK TEXT, MAN_HNMB TEXT, MAN_MAKED INT64, MAN_GENER TEXT, "
    "MAN_AUTHER INTEGER, MAN_DOCCL INTEGER, MAN_MEDIA INTEGER, MAN_ISSUEY TEXT, MAN_ISSUEM TEXT, "
    "MAN_ATTVER INTEGER, MAN_RSVI1 INTEGER, MAN_RSVI2 INTEGER, MAN_RSVI3 INTEGER, MAN_RSVS1 TEXT, "
    "MAN_RSVS2 TEXT, MAN_RSVS3 TEXT);",

    "CREATE TABLE TBL_NAMES (NAM_ID INTEGER PRIMARY KEY, NAM_NAME TEXT);",

    "CREATE TABLE TBL_CATEGORY (CAT_ID INTEGER PRIMARY KEY, CAT_LANGID INTEGER, CAT_MANID INTEGER, "
    "CAT_AUTHER INTEGER, CAT_DOCCL INTEGER, CAT_MEDIA INTEGER, CAT_PRDID INTEGER, CAT_SERID INTEGER, "
    "CAT_UNTID INTEGER, CAT_MDLID INTEGER, CAT_ISSUEY TEXT, CAT_ISSUEM TEXT, CAT_TPIDX TEXT, CAT_TYPE TEXT, "
    "CAT_RSVI INTEGER, CAT_RSVS TEXT);",

    "CREATE TABLE TBL_JOINS (JIN_ID INTEGER PRIMARY KEY, JIN_LANGID INTEGER, JIN_MANID INTEGER, "
    "JIN_AUTHER INTEGER, JIN_DOCCL INTEGER, JIN_MEDIA INTEGER, JIN_PRDID INTEGER, JIN_SERID INTEGER, "
    "JIN_UNTID INTEGER, JIN_MDLID INTEGER, JIN_GROUP TEXT, JIN_ORDER INT64, JIN_TYPES TEXT, JIN_RSVI INTEGER, "
    "JIN_RSVS TEXT);",

    "CREATE TABLE TBL_ILLUSTS (ILS_ID INTEGER PRIMARY KEY, ILS_LANGID INTEGER, ILS_MANID INTEGER, "
    "ILS_AUTHER INTEGER, ILS_DOCCL INTEGER, ILS_MEDIA INTEGER, ILS_TYPE TEXT, ILS_RSVI INTEGER, ILS_RSVS TEXT);",

    "CREATE TABLE TBL_SERIES (SER_ID INTEGER PRIMARY KEY, SER_LANGID INTEGER, SER_MANID INTEGER, "
    "SER_AUTHER INTEGER, SER_DOCCL INTEGER, SER_MEDIA INTEGER, SER_TYPE INTEGER, SER_NAMES TEXT, "
    "SER_RSVI INTEGER, SER_RSVS TEXT);",

    "CREATE TABLE TBL_MASTER (MAS_ID INTEGER PRIMARY KEY, MAS_MODEL TEXT, MAS_MASTER TEXT, MAS_MAKED INT64, "
    "MAS_RSVI INTEGER, MAS_RSVS TEXT);",
};

// Eleven pauses between twelve reads make at most about 1.1 seconds of waiting, besides the reads
// themselves.
constexpr int kVersionReadPauses = 11;
constexpr int kVersionReadPauseMs = 100;

const QString kVersionTable = QStringLiteral("TBL_VERSION");

} // namespace

QString KesIndexTableCreateSQL(int Index)
{
    // A caller can count up from 0 until it gets empty text; a negative index gives empty text
    // too.
    if (Index < 0 || Index >= int(sizeof(kCreateTables) / sizeof(kCreateTables[0])))
        return QString();
    return QString::fromLatin1(kCreateTables[Index]);
}

// ---------------------------------------------------------------------------------

TLxDBIndexVersionTable::TLxDBIndexVersionTable(TLxDBCustomDatabase* Database) : TLxDBCustomTable(Database)
{
    Clear();
}

void TLxDBIndexVersionTable::Clear()
{
    FValid = false;
    FVersion = 0;
    FUpdated = 0;
    FViewVersion = 0;
    ReservedNumber1 = ReservedNumber2 = 0;
    ReservedValue1 = ReservedValue2 = 0;
    ReservedText1.clear();
    ReservedText2.clear();
}

bool TLxDBIndexVersionTable::ReadOneRecord()
{
    // Clearing first means that a failed open or query leaves version 0 and not the values of an
    // earlier read.
    Clear();
    const QString sql = QStringLiteral("SELECT * FROM TBL_VERSION ORDER BY VER_UPDATE DESC;");
    if (!OpenRead(false))
        return false;
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        GetDatabase()->LogQueryError(QStringLiteral("TLxDBIndexVersionTable.ReadOneRecord"), sql);
        // The opening made above has to be closed on this way out as well.
        Close();
        return false;
    }
    // One row is read, which the descending order makes the newest; an empty table leaves the
    // cache cleared and the result False.
    if (sqlite->NextQuery() == OST_SQLITE_ROW) {
        FVersion = sqlite->GetColIntDef(0, 0);
        FUpdated = TOstSQLite::OstUnixToDateTime(sqlite->GetColInt64Def(1, 0));
        FViewVersion = sqlite->GetColInt64Def(2, 0);
        ReservedNumber1 = sqlite->GetColIntDef(3, 0);
        ReservedNumber2 = sqlite->GetColIntDef(4, 0);
        ReservedValue1 = sqlite->GetColInt64Def(5, 0);
        ReservedValue2 = sqlite->GetColInt64Def(6, 0);
        sqlite->GetColText(7, ReservedText1);
        sqlite->GetColText(8, ReservedText2);
        FValid = FVersion > 0;
    }
    sqlite->EndQuery();
    Close();
    return FValid;
}

bool TLxDBIndexVersionTable::ReadOneRecordRetry()
{
    bool valid = ReadOneRecord();
    for (int pauses = 0; !valid && pauses < kVersionReadPauses; ++pauses) {
        OstDelayMilliseconds(kVersionReadPauseMs);
        valid = ReadOneRecord();
    }
    return valid;
}

bool TLxDBIndexVersionTable::DeleteAll()
{
    return GetSQLite()->ExecSQL(QStringLiteral("DELETE FROM TBL_VERSION;"));
}

bool TLxDBIndexVersionTable::WriteVersion(bool OpenOwn, std::int64_t ViewVersion)
{
    if (ViewVersion <= 0)
        ViewVersion = LX_INDEX_DB_VIEW_VERSION;
    FViewVersion = ViewVersion;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // The nine values follow the column order of TBL_VERSION. Both texts go in by one arg call, so
    // a percent sign with a digit inside the first is not taken for the place of the second.
    const QString sql = QStringLiteral("INSERT INTO TBL_VERSION VALUES(%1, %2, %3, %4, %5, %6, %7, %8, %9);")
                            .arg(LX_INDEX_DB_VERSION)
                            .arg(now)
                            .arg(FViewVersion)
                            .arg(ReservedNumber1)
                            .arg(ReservedNumber2)
                            .arg(ReservedValue1)
                            .arg(ReservedValue2)
                            .arg(OstQuoteText(ReservedText1), OstQuoteText(ReservedText2));
    if (OpenOwn && !OpenWrite(false))
        return false;
    TOstSQLite* sqlite = GetSQLite();
    sqlite->BeginTP(kVersionTable);
    // Deleting inside the transaction lets the rollback bring the old row back when the insert or
    // the commit fails.
    DeleteAll();
    bool done = sqlite->ExecSQL(sql);
    // A commit that fails leaves nothing written: that is a failed write.
    if (done)
        done = sqlite->CommitTP(kVersionTable);
    if (done) {
        FValid = true;
        FVersion = LX_INDEX_DB_VERSION;
        FUpdated = TOstSQLite::OstUnixToDateTime(now);
    } else {
        sqlite->RollbackTP(kVersionTable);
    }
    if (OpenOwn)
        Close();
    return done;
}

// ---------------------------------------------------------------------------------

TLxDBIndexDatabseBase::TLxDBIndexDatabseBase(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE) {}

TLxDBIndexDatabseBase::~TLxDBIndexDatabseBase()
{
    // The version table was given this database when made, so it goes before the base class part.
    FVersionTable.reset();
}

TLxDBIndexVersionTable* TLxDBIndexDatabseBase::GetVersionTable()
{
    if (!FVersionTable)
        FVersionTable = std::make_unique<TLxDBIndexVersionTable>(this);
    return FVersionTable.get();
}

bool KesCheckIndexDatabaseVersion(const QString& FileName)
{
    if (!OstFileExists(FileName, 1))
        return true;
    TLxDBIndexDatabseBase database(FileName);
    TLxDBIndexVersionTable* table = database.GetVersionTable();
    // The result is not needed: if the last read fails too, the cached version is 0, which differs
    // from 4, and the check gives False.
    table->ReadOneRecordRetry();
    return table->GetVersion() == LX_INDEX_DB_VERSION;
}

// ---------------------------------------------------------------------------------

TLxDBIndexManualRecord::TLxDBIndexManualRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table)
{
    // Named with its class because a virtual call from a constructor or destructor does not reach
    // a derived class anyway.
    TLxDBIndexManualRecord::Clear();
}

TLxDBIndexManualRecord::~TLxDBIndexManualRecord()
{
    TLxDBIndexManualRecord::Clear();
}

void TLxDBIndexManualRecord::Clear()
{
    TLxDBCustomIDRecord::Clear();
    Status = -1;
    FilePath.clear();
    FileTime = UpdateTime = MadeTime = 0;
    Number = 0;
    Model.clear();
    Version.clear();
    Display.clear();
    Language.clear();
    LanguageId = 0;
    Title.clear();
    Book.clear();
    HeadNumber.clear();
    Generator.clear();
    Author = DocClass = Media = 0;
    IssueYear.clear();
    IssueMonth.clear();
    AttributeVersion = ReservedNumber1 = ReservedNumber2 = ReservedNumber3 = 0;
    ReservedText1.clear();
    ReservedText2.clear();
    ReservedText3.clear();
}

// ---------------------------------------------------------------------------------

std::int32_t KesLetterCodeToNumber(const QString& Text)
{
    // The letters add up from the last one with weights 1, 100, 10000 and so on: "BC" gives 3
    // times 1 plus 2 times 100, which is 203. Letter case and outer blanks do not matter, and
    // empty text gives 0.
    const QString text = OstTrim(Text).toUpper();
    // Unsigned, so that a long text wraps as the 32-bit sum would.
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    for (int i = text.size() - 1; i >= 0; --i) {
        sum += std::uint32_t(std::int32_t(text.at(i).unicode()) - 64) * weight;
        weight *= 100;
    }
    return std::int32_t(sum);
}

QString KesNumberToLetterCode(std::int32_t Number)
{
    QString text;
    // Pairs of digits come off from the right, so each letter goes in front: 203 gives rest 3 for
    // "C", then 2 for "B", together "BC". Zero and negative numbers give empty text.
    while (Number > 0) {
        const std::int32_t rest = Number % 100;
        if (rest >= 1)
            text.prepend(QChar(char16_t(64 + rest)));
        Number /= 100;
    }
    return text;
}
