/*
 * Writes the index database: manuals, names, categories, joins, illustrations, series and master
 * models, each through its own table writer. The database object creates the writers on demand,
 * owns them and supplies the transactions they run in. A writer fills an SQL template with quoted
 * values and runs it between BeginRowTP and EndRowTP, which use a plain transaction, or a
 * savepoint while FManualRows is set. DropManualRows depends on that switch to remove all rows of
 * one manual under a single outer savepoint. The series table also compares its rows with the
 * manuals and applies the differences one by one.
 */
#include "LxDBIndexDatabseConv.h"

#include "LxDBIndexSeriesCollection.h"

#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"

#include <initializer_list>

namespace {

const QString kManualTable = QStringLiteral("TBL_MANUAL");
const QString kNamesTable = QStringLiteral("TBL_NAMES");
const QString kCategoryTable = QStringLiteral("TBL_CATEGORY");
const QString kJoinsTable = QStringLiteral("TBL_JOINS");
const QString kIllustsTable = QStringLiteral("TBL_ILLUSTS");
const QString kSeriesTable = QStringLiteral("TBL_SERIES");
const QString kMasterTable = QStringLiteral("TBL_MASTER");
const QString kManualRowsSavepoint = QStringLiteral("LxManualRows");
const QString kTab = QStringLiteral("\t");

// Both ends are included when GetManualIDNumber is asked for the status range: 3 and 99999 match,
// 2 does not.
constexpr std::int32_t kListedStatusLow = 3;
constexpr std::int32_t kListedStatusHigh = 99999;
// DropManualRows uses these limits for each dependent table and again for the final commit.
constexpr int kDropTries = 3;
constexpr int kDropPauseMs = 10;

QString Num(std::int64_t Value)
{
    return QString::number(Value);
}

QString Text(const QString& Value)
{
    return OstQuoteText(Value);
}

std::int64_t Unix(win::TDateTime Time)
{
    return TOstSQLite::OstDateTimeToUnix(Time);
}

// The statement with its "%d" and "%s" filled by Values in order, in one pass, so that
// nothing a value holds is ever read as a place-holder.
QString FillSql(const char* Template, std::initializer_list<QString> Values)
{
    // "%d" and "%s" are treated alike and only mark a place, so text must already be quoted by
    // Text(). For example, "(MAN_ID=%d);" with the value "7" becomes "(MAN_ID=7);".
    const QString pattern = QString::fromLatin1(Template);
    QString sql;
    sql.reserve(pattern.size() + 16 * int(Values.size()));
    auto value = Values.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A percent sign that is last, is followed by another letter, or comes after the values
        // have run out is copied as it stands. The count of values therefore has to match the
        // template, as nothing here reports a difference.
        if (c == QLatin1Char('%') && i + 1 < pattern.size()
            && (pattern.at(i + 1) == QLatin1Char('d') || pattern.at(i + 1) == QLatin1Char('s'))
            && value != Values.end()) {
            sql += *value++;
            ++i;
        } else {
            sql += c;
        }
    }
    return sql;
}

// Runs one INSERT in the row's transaction and gives the new row id, Failure when the
// row was not added.
std::int32_t RunInsert(TLxDBIndexTableConv* Table, const QString& TableName, const QString& Where, const QString& SQL,
                       std::int32_t Failure)
{
    TLxDBIndexDatabseConv* database = Table->GetConv();
    TOstSQLite* sqlite = database->GetSQLite();
    // Remembered so that EndRowTP is called only for a transaction or savepoint that was really
    // opened here.
    const bool began = database->BeginRowTP(TableName);
    std::int32_t result = Failure;
    if (!sqlite->BeginQuery(SQL)) {
        database->LogQueryError(Where, SQL);
    } else {
        // An INSERT returns no row but ends with "done", which in SQLite is 101, just above "row"
        // at 100. That is why the test is "at least" and not "equal".
        if (sqlite->NextQuery() >= OST_SQLITE_ROW) {
            // Only the low 32 bits of the row id are kept and read as a signed number. An id of
            // 2147483648 would turn negative, count as not added and be rolled back below.
            const auto id = std::int32_t(std::uint32_t(sqlite->GetInsertedRowID() & 0xFFFFFFFF));
            if (id > 0)
                result = id;
        }
        // The statement is ended before the transaction, because SQLite can refuse a commit while
        // a writing statement is still in progress.
        sqlite->EndQuery();
    }
    // The id counts only once the row is kept: when the commit fails, the caller gets Failure even
    // though the INSERT itself worked.
    if (began && !database->EndRowTP(TableName, result > 0))
        result = Failure;
    return result;
}

// Runs one statement that changes rows in its own row transaction.
bool RunChange(TLxDBIndexDatabseConv* Database, const QString& TableName, const QString& SQL)
{
    // True means that the statement ran and was kept, not that a row changed: an UPDATE or DELETE
    // whose WHERE matches nothing also succeeds.
    const bool began = Database->BeginRowTP(TableName);
    bool done = Database->GetSQLite()->ExecSQL(SQL);
    if (began && !Database->EndRowTP(TableName, done))
        done = false;
    return done;
}

// The stored form of series names: framed by a TAB at each end, nothing for none.
QString FramedNames(const QString& Names)
{
    // Two names A and B, joined by a TAB, are stored as TAB A TAB B TAB. Each name then has a TAB
    // on both sides, the first and the last included. An empty list gets no frame, so it is never
    // stored as two bare TABs.
    return Names.isEmpty() ? QString() : kTab + Names + kTab;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Row records

TLxDBIndexJoinsRecord::TLxDBIndexJoinsRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table)
{
    // The qualified name ties the call to this class's own Clear, whatever a derived class may
    // override. The other records follow the same pattern in their constructors and destructors.
    TLxDBIndexJoinsRecord::Clear();
}

TLxDBIndexJoinsRecord::~TLxDBIndexJoinsRecord()
{
    TLxDBIndexJoinsRecord::Clear();
}

void TLxDBIndexJoinsRecord::Clear()
{
    // The inherited part is reset first, then the fields of this record, so that a record reused
    // for another row carries none of these values over.
    TLxDBCustomIDRecord::Clear();
    LanguageId = ManualId = 0;
    Author = DocClass = Media = 0;
    ProductNameId = SeriesNameId = UnitNameId = ModelNameId = 0;
    Group.clear();
    Order = 0;
    Types.clear();
    ReservedNumber = 0;
    ReservedText.clear();
}

TLxDBIndexCategoryRecord::TLxDBIndexCategoryRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table)
{
    TLxDBIndexCategoryRecord::Clear();
}

TLxDBIndexCategoryRecord::~TLxDBIndexCategoryRecord()
{
    TLxDBIndexCategoryRecord::Clear();
}

void TLxDBIndexCategoryRecord::Clear()
{
    TLxDBCustomIDRecord::Clear();
    LanguageId = ManualId = 0;
    Author = DocClass = Media = 0;
    ProductNameId = SeriesNameId = UnitNameId = ModelNameId = 0;
    IssueYear.clear();
    IssueMonth.clear();
    TypeIndex.clear();
    Type.clear();
    ReservedNumber = 0;
    ReservedText.clear();
}

TLxDBIndexIllustsRecord::TLxDBIndexIllustsRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table)
{
    TLxDBIndexIllustsRecord::Clear();
}

TLxDBIndexIllustsRecord::~TLxDBIndexIllustsRecord()
{
    TLxDBIndexIllustsRecord::Clear();
}

void TLxDBIndexIllustsRecord::Clear()
{
    TLxDBCustomIDRecord::Clear();
    LanguageId = ManualId = 0;
    Author = DocClass = Media = 0;
    Type.clear();
    ReservedNumber = 0;
    ReservedText.clear();
}

TLxDBIndexSeriesRecord::TLxDBIndexSeriesRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table)
{
    TLxDBIndexSeriesRecord::Clear();
}

TLxDBIndexSeriesRecord::~TLxDBIndexSeriesRecord()
{
    TLxDBIndexSeriesRecord::Clear();
}

void TLxDBIndexSeriesRecord::Clear()
{
    TLxDBCustomIDRecord::Clear();
    LanguageId = ManualId = 0;
    Author = DocClass = Media = 0;
    SeriesKind = 0;
    SeriesNames.clear();
    ReservedNumber = 0;
    ReservedText.clear();
}

TLxDBIndexMasterRecord::TLxDBIndexMasterRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table)
{
    TLxDBIndexMasterRecord::Clear();
}

TLxDBIndexMasterRecord::~TLxDBIndexMasterRecord()
{
    TLxDBIndexMasterRecord::Clear();
}

void TLxDBIndexMasterRecord::Clear()
{
    TLxDBCustomIDRecord::Clear();
    Model.clear();
    Master.clear();
    Made = 0;
    ReservedNumber = 0;
    ReservedText.clear();
}

// ---------------------------------------------------------------------------------------
// Series difference

TLxDBIndexSeriesDifferenceItem* TLxDBIndexSeriesDifferenceCollection::AddInsert(
    std::int32_t ManualID, std::int32_t LangID, const QString& Model, const QString& Version, win::BYTE Author,
    win::BYTE DocClass, win::BYTE Media)
{
    // Describes a manual that has no series row yet. The item carries what a new row needs from
    // the manual, while the kind and the names are supplied later, in the call to
    // ApplySeriesDifference.
    auto* item = new TLxDBIndexSeriesDifferenceItem;
    item->Action = lxsdInsert;
    item->ManualId = ManualID;
    item->LanguageId = LangID;
    item->Model = Model;
    item->Version = Version;
    item->Author = Author;
    item->DocClass = DocClass;
    item->Media = Media;
    Add(item);
    return item;
}

TLxDBIndexSeriesDifferenceItem* TLxDBIndexSeriesDifferenceCollection::AddUpdate(bool NeedsUpdate, const QString& Model,
                                                                                const QString& Version,
                                                                                std::int32_t SeriesID,
                                                                                std::int32_t SeriesKind,
                                                                                const QString& Names)
{
    auto* item = new TLxDBIndexSeriesDifferenceItem;
    // A row that is already in order is listed too, as lxsdKeep, so the caller sees the existing
    // names of all matched manuals. ApplySeriesDifference runs no statement for such an item.
    item->Action = NeedsUpdate ? lxsdUpdate : lxsdKeep;
    item->Model = Model;
    item->Version = Version;
    // DocClass is not set for this kind of item. ApplySeriesDifference reads it for updates as
    // well, so the value a new item starts with decides there whether commas become TABs.
    item->SeriesId = SeriesID;
    item->SeriesKind = SeriesKind;
    item->SeriesNames = Names;
    Add(item);
    return item;
}

TLxDBIndexSeriesDifferenceItem* TLxDBIndexSeriesDifferenceCollection::AddDelete(std::int32_t SeriesID)
{
    // The series row has no manual left, so its own id is all that the DELETE needs.
    auto* item = new TLxDBIndexSeriesDifferenceItem;
    item->Action = lxsdDelete;
    item->SeriesId = SeriesID;
    Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------
// Table writers

TLxDBIndexTableConv::TLxDBIndexTableConv(TLxDBIndexDatabseConv* Database)
    : TLxDBCustomTable(Database), FConv(Database)
{
}

// The number passed is the index under which GetCreateTableSQL of the database returns this table,
// from 1 here up to 7 for the master table. The two have to be changed together.
QString TLxDBIndexManualTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(1);
}

// Adds a row when Record.ID is below 1 and otherwise updates the row with that id. Returns the row
// id, or 0 on failure, and leaves the same value in Record.ID.
std::int32_t TLxDBIndexManualTableConv::InsertRecord(TLxDBIndexManualRecord& Record)
{
    const TLxDBIndexManualRecord& r = Record;
    // One list serves both statements below, so its 27 values must follow the column order of
    // TBL_MANUAL and the SET list of the UPDATE alike. A new column has to be added in all three
    // places.
    const std::initializer_list<QString> values = {
        Num(r.Status),       Text(r.FilePath),    Num(Unix(r.FileTime)),   Num(Unix(r.UpdateTime)),
        Num(r.Number),       Text(r.Model),       Text(r.Version),         Text(r.Display),
        Text(r.Language),    Num(r.LanguageId),   Text(r.Title),           Text(r.Book),
        Text(r.HeadNumber),  Num(Unix(r.MadeTime)), Text(r.Generator),     Num(r.Author),
        Num(r.DocClass),     Num(r.Media),        Text(r.IssueYear),       Text(r.IssueMonth),
        Num(r.AttributeVersion), Num(r.ReservedNumber1), Num(r.ReservedNumber2), Num(r.ReservedNumber3),
        Text(r.ReservedText1), Text(r.ReservedText2), Text(r.ReservedText3)};
    // The NULL for the first column lets SQLite assign the id, which RunInsert then reads back.
    if (Record.ID < 1) {
        const QString sql = FillSql("INSERT INTO TBL_MANUAL VALUES(NULL, %d, %s, %d, %d, %d, %s, %s, %s, %s, %d, %s, "
                                    "%s, %s, %d, %s, %d, %d, %d, %s, %s, %d, %d, %d, %d, %s, %s, %s);",
                                    values);
        Record.ID = RunInsert(this, kManualTable, QStringLiteral("TLxDBIndexManualTableConv.InsertRecord"), sql, 0);
        return Record.ID;
    }
    QString sql = FillSql("UPDATE TBL_MANUAL SET MAN_STAT=%d, MAN_FPATH=%s, MAN_FTIME=%d, MAN_UPDATE=%d, MAN_NMB=%d, "
                          "MAN_MODEL=%s, MAN_VER=%s, MAN_DISPLAY=%s, MAN_LANG=%s, MAN_LANGID=%d, MAN_TITLE=%s, "
                          "MAN_BOOK=%s, MAN_HNMB=%s, MAN_MAKED=%d, MAN_GENER=%s, MAN_AUTHER=%d, MAN_DOCCL=%d, "
                          "MAN_MEDIA=%d, MAN_ISSUEY=%s, MAN_ISSUEM=%s, MAN_ATTVER=%d, MAN_RSVI1=%d, MAN_RSVI2=%d, "
                          "MAN_RSVI3=%d, MAN_RSVS1=%s, MAN_RSVS2=%s, MAN_RSVS3=%s WHERE ",
                          values);
    // The id is filled in separately because the shared list holds only the 27 column values and
    // is used up by the SET part.
    sql += FillSql("(MAN_ID=%d);", {Num(Record.ID)});
    TLxDBIndexDatabseConv* database = GetConv();
    TOstSQLite* sqlite = GetSQLite();
    const bool began = database->BeginRowTP(kManualTable);
    std::int32_t result = 0;
    if (sqlite->ExecSQL(sql)) {
        // An update of a row that is gone succeeds without changing anything: the rows
        // that follow would then belong to no manual.
        if (sqlite->BeginQuery(QStringLiteral("SELECT changes();"))) {
            // changes() reports on the latest completed INSERT, UPDATE or DELETE of this
            // connection, so no other change may come between the UPDATE and this query. A row
            // rewritten with equal values still counts as 1, while a missing row gives 0.
            if (sqlite->NextQuery() == OST_SQLITE_ROW && sqlite->GetColIntDef(0, 0) > 0)
                result = Record.ID;
            sqlite->EndQuery();
        }
    }
    if (began && !database->EndRowTP(kManualTable, result >= 1))
        result = 0;
    // After a failure the record no longer carries the old id, so passing it in again would take
    // the INSERT path.
    Record.ID = result;
    return result;
}

// Finds the manual of a model with the highest number and returns its id. An empty key, a failed
// open or query and a missing manual all give 0, with Number 0 and FoundKey empty, so the caller
// can't tell them apart.
std::int32_t TLxDBIndexManualTableConv::GetManualIDNumber(const QString& ManualKey, std::int32_t LangID,
                                                         std::int32_t& Number, QString& FoundKey, bool StatusRange)
{
    Number = 0;
    FoundKey.clear();
    if (ManualKey.isEmpty())
        return 0;
    // The search uses only the model taken from the key. The version in FoundKey comes from the
    // row found and may differ from the one in ManualKey.
    const QString model = Text(KesManualKeyToModel(ManualKey));
    QString sql = QStringLiteral("SELECT MAN_ID, MAN_MODEL, MAN_VER, MAN_NMB FROM TBL_MANUAL WHERE ");
    // Both branches open an outer parenthesis that is closed just before ORDER BY, so the language
    // test and the filter fall inside it. Neither branch accepts status 0, the value
    // DropManualRows sets when it keeps the row.
    if (StatusRange)
        sql += FillSql("((MAN_STAT>=%d)AND(%d>=MAN_STAT)AND(MAN_MODEL=%s)",
                       {Num(kListedStatusLow), Num(kListedStatusHigh), model});
    else
        sql += FillSql("((MAN_STAT>0)AND(MAN_MODEL=%s)", {model});
    // A LangID of 0 means that manuals in any language match.
    if (LangID != 0)
        sql += FillSql("AND(MAN_LANGID=%d)", {Num(LangID)});
    sql += KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"));
    sql += QStringLiteral(") ORDER BY MAN_NMB DESC;");
    if (!OpenRead(false))
        return 0;
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        GetDatabase()->LogQueryError(QStringLiteral("TLxDBIndexManualTableConv.GetManualIDNumber"), sql);
        Close();
        return 0;
    }
    std::int32_t id = 0;
    // One row is enough because of the descending order: among manuals numbered 2, 5 and 3, number
    // 5 comes first.
    if (sqlite->NextQuery() == OST_SQLITE_ROW) {
        id = sqlite->GetColIntDef(0, 0);
        QString foundModel;
        QString foundVersion;
        sqlite->GetColText(1, foundModel);
        sqlite->GetColText(2, foundVersion);
        FoundKey = KesBuildManualKey(foundModel, foundVersion);
        Number = sqlite->GetColIntDef(3, 0);
    }
    sqlite->EndQuery();
    Close();
    return id;
}

QString TLxDBIndexNamesTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(2);
}

// Looks a name up by LIKE, which in SQLite ignores the case of ASCII letters by default, so
// several spellings may match. Returns 0 for an empty name and -1 when nothing matches or the
// lookup fails.
std::int32_t TLxDBIndexNamesTableConv::QueryRecordID(const QString& Name, QString& FoundName,
                                                     QList<std::int32_t>* MoreIDs)
{
    FoundName.clear();
    if (MoreIDs)
        MoreIDs->clear();
    if (Name.isEmpty())
        return 0;
    // The ESCAPE character has to agree with the one KesEscapeLikeText puts into the name.
    // Otherwise a "%" or "_" within a name would act as a wildcard.
    const QString sql = FillSql("SELECT NAM_ID, NAM_NAME FROM TBL_NAMES WHERE (NAM_NAME LIKE %s ESCAPE %s);",
                                {Text(KesEscapeLikeText(Name)), Text(QStringLiteral("$"))});
    if (!OpenRead(false))
        return -1;
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        GetDatabase()->LogQueryError(QStringLiteral("TLxDBIndexNamesTableConv.QueryRecordID"), sql);
        Close();
        return -1;
    }
    std::int32_t id = -1;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        const std::int32_t rowId = sqlite->GetColIntDef(0, 0);
        // The first row supplies the result and FoundName, and later ones go to MoreIDs if the
        // caller passed a list. Rows 4, 9 and 12, read in that order, give 4 with 9 and 12 in the
        // list. The query sets no order, so no match has precedence over another.
        if (id == -1) {
            id = rowId;
            sqlite->GetColText(1, FoundName);
        } else if (MoreIDs) {
            MoreIDs->append(rowId);
        }
    }
    sqlite->EndQuery();
    Close();
    return id;
}

// Gives the id of the name, adding the name when it isn't there yet. If the same spelling is
// stored twice, as rows 4 and 9, the lowest id 4 is used, so repeated calls agree. An empty name
// gives 0 and a failed open or insert -1, so only ids above 0 may be stored as references.
std::int32_t TLxDBIndexNamesTableConv::QueryInsertRecord(const QString& Name)
{
    if (Name.isEmpty())
        return 0;
    // A name is kept in its own spelling: the model "SQLITE" and the display name "SQLite"
    // of one package are two names, and neither rewrites the other (or another package's).
    const QString sql = FillSql("SELECT NAM_ID FROM TBL_NAMES WHERE (NAM_NAME=%s) ORDER BY NAM_ID ASC;", {Text(Name)});
    if (!OpenRead(false))
        return -1;
    TOstSQLite* sqlite = GetSQLite();
    std::int32_t id = 0;
    if (sqlite->BeginQuery(sql)) {
        if (sqlite->NextQuery() == OST_SQLITE_ROW)
            id = sqlite->GetColIntDef(0, 0);
        sqlite->EndQuery();
    } else {
        GetDatabase()->LogQueryError(QStringLiteral("TLxDBIndexNamesTableConv.QueryRecordID"), sql);
    }
    Close();
    if (id > 0)
        return id;
    return RunInsert(this, kNamesTable, QStringLiteral("TLxDBIndexNamesTableConv.QueryInsertRecord"),
                     FillSql("INSERT INTO TBL_NAMES VALUES(NULL, %s);", {Text(Name)}), -1);
}

QString TLxDBIndexCategoryTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(3);
}

// Adds a new row whatever Record.ID holds on entry, and then sets it to the new id, or to 0 on
// failure. The joins, illustrations and series writers do the same.
std::int32_t TLxDBIndexCategoryTableConv::InsertRecord(TLxDBIndexCategoryRecord& Record)
{
    const TLxDBIndexCategoryRecord& r = Record;
    // VALUES names no columns, so the 15 values after the NULL have to stand in the column order
    // of the table.
    const QString sql = FillSql(
        "INSERT INTO TBL_CATEGORY VALUES(NULL, %d, %d, %d, %d, %d, %d, %d, %d, %d, %s, %s, %s, %s, %d, %s);",
        {Num(r.LanguageId), Num(r.ManualId), Num(r.Author), Num(r.DocClass), Num(r.Media), Num(r.ProductNameId),
         Num(r.SeriesNameId), Num(r.UnitNameId), Num(r.ModelNameId), Text(r.IssueYear), Text(r.IssueMonth),
         Text(r.TypeIndex), Text(r.Type), Num(r.ReservedNumber), Text(r.ReservedText)});
    Record.ID = RunInsert(this, kCategoryTable, QStringLiteral("TLxDBIndexCategoryTableConv.InsertRecord"), sql, 0);
    return Record.ID;
}

QString TLxDBIndexJoinsTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(4);
}

std::int32_t TLxDBIndexJoinsTableConv::InsertRecord(TLxDBIndexJoinsRecord& Record)
{
    const TLxDBIndexJoinsRecord& r = Record;
    // The four name ids are written as plain numbers. They come ready in the record, and nothing
    // is looked up in TBL_NAMES here.
    const QString sql = FillSql(
        "INSERT INTO TBL_JOINS VALUES(NULL, %d, %d, %d, %d, %d, %d, %d, %d, %d, %s, %d, %s, %d, %s);",
        {Num(r.LanguageId), Num(r.ManualId), Num(r.Author), Num(r.DocClass), Num(r.Media), Num(r.ProductNameId),
         Num(r.SeriesNameId), Num(r.UnitNameId), Num(r.ModelNameId), Text(r.Group), Num(r.Order), Text(r.Types),
         Num(r.ReservedNumber), Text(r.ReservedText)});
    Record.ID = RunInsert(this, kJoinsTable, QStringLiteral("TLxDBIndexJoinsTableConv.InsertRecord"), sql, 0);
    return Record.ID;
}

QString TLxDBIndexIllustsTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(5);
}

std::int32_t TLxDBIndexIllustsTableConv::InsertRecord(TLxDBIndexIllustsRecord& Record)
{
    const TLxDBIndexIllustsRecord& r = Record;
    const QString sql = FillSql("INSERT INTO TBL_ILLUSTS VALUES(NULL, %d, %d, %d, %d, %d, %s, %d, %s);",
                                {Num(r.LanguageId), Num(r.ManualId), Num(r.Author), Num(r.DocClass), Num(r.Media),
                                 Text(r.Type), Num(r.ReservedNumber), Text(r.ReservedText)});
    Record.ID = RunInsert(this, kIllustsTable, QStringLiteral("TLxDBIndexIllustsTableConv.InsertRecord"), sql, 0);
    return Record.ID;
}

QString TLxDBIndexSeriesTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(6);
}

std::int32_t TLxDBIndexSeriesTableConv::InsertRecord(TLxDBIndexSeriesRecord& Record)
{
    const TLxDBIndexSeriesRecord& r = Record;
    // The names are only framed here, not converted: a list has to arrive with TABs between its
    // names, since commas would be stored as part of the text.
    const QString sql = FillSql("INSERT INTO TBL_SERIES VALUES(NULL, %d, %d, %d, %d, %d, %d, %s, %d, %s);",
                                {Num(r.LanguageId), Num(r.ManualId), Num(r.Author), Num(r.DocClass), Num(r.Media),
                                 Num(r.SeriesKind), Text(FramedNames(r.SeriesNames)), Num(r.ReservedNumber),
                                 Text(r.ReservedText)});
    Record.ID = RunInsert(this, kSeriesTable, QStringLiteral("TLxDBIndexSeriesTableConv.InsertRecord"), sql, 0);
    return Record.ID;
}

// Lists how the series rows and the manuals differ, as work for ApplySeriesDifference. The result
// is null after a failed open or query, and also when no row yields an entry.
TLxDBIndexSeriesDifferenceCollection* TLxDBIndexSeriesTableConv::EnumManualSeriesDifference()
{
    // The two left joins together act as a full outer join: the first half brings manuals without
    // a series row, the second series rows without a manual. Matched pairs come out of both
    // halves, and UNION (not UNION ALL) reduces them to one row each.
    const QString sql = QStringLiteral(
        "SELECT MAN_ID, MAN_LANGID, MAN_MODEL, MAN_VER, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA, SER_ID, SER_TYPE, SER_NAMES "
        "FROM TBL_MANUAL LEFT OUTER JOIN TBL_SERIES ON MAN_ID=SER_MANID"
        " UNION SELECT MAN_ID, MAN_LANGID, MAN_MODEL, MAN_VER, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA, SER_ID, SER_TYPE, "
        "SER_NAMES FROM TBL_SERIES LEFT OUTER JOIN TBL_MANUAL ON MAN_ID=SER_MANID;");
    if (!OpenRead(false))
        return nullptr;
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        GetDatabase()->LogQueryError(QStringLiteral("TLxDBIndexSeriesTableConv.EnumManualSeriesDifference"), sql);
        Close();
        return nullptr;
    }
    std::unique_ptr<TLxDBIndexSeriesDifferenceCollection> list;
    // The list is created with its first entry, which is what makes the result null when there is
    // none.
    const auto entries = [&list]() -> TLxDBIndexSeriesDifferenceCollection* {
        if (!list)
            list = std::make_unique<TLxDBIndexSeriesDifferenceCollection>();
        return list.get();
    };
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        bool manualNull = false;
        bool seriesNull = false;
        // Column 0 is MAN_ID and column 8 is SER_TYPE, and a null in one of them is taken as a
        // join without a partner on that side. This works because both INSERTs into TBL_SERIES in
        // this code write a number as the type. A row whose null state can't be read is skipped.
        if (!sqlite->IsColNull(0, manualNull) || !sqlite->IsColNull(8, seriesNull))
            continue;
        if (manualNull && seriesNull)
            continue;
        if (manualNull) {
            // A series row whose manual is gone is marked for deletion by its SER_ID.
            entries()->AddDelete(sqlite->GetColIntDef(7, 0));
            continue;
        }
        QString model;
        QString version;
        sqlite->GetColText(2, model);
        sqlite->GetColText(3, version);
        const int docClass = KesToDocClass(sqlite->GetColIntDef(5, 0));
        // A manual without a series row needs one. Its language id and kinds are converted from
        // their database form, since the item keeps them in the form the program uses.
        if (seriesNull) {
            entries()->AddInsert(sqlite->GetColIntDef(0, 0),
                                 std::int32_t(KesDbLangIdToLangId(win::DWORD(sqlite->GetColIntDef(1, 0)))), model,
                                 version, win::BYTE(KesToAuthorKind(sqlite->GetColIntDef(4, 0))), win::BYTE(docClass),
                                 win::BYTE(KesToMediaKind(sqlite->GetColIntDef(6, 0))));
            continue;
        }
        QString stored;
        sqlite->GetColText(9, stored);
        // In document class 0 the names are separated by TABs, so a comma marks a list in the
        // older form. A stored "A,B" is flagged here, and ApplySeriesDifference writes it back as
        // TAB A TAB B TAB.
        const bool needsUpdate = docClass == 0 && stored.contains(QLatin1Char(','));
        // Within the item the names are separated by commas, whatever the row holds. For document
        // class 0, ApplySeriesDifference turns them into TABs again when it writes.
        entries()->AddUpdate(needsUpdate, model, version, sqlite->GetColIntDef(7, 0), sqlite->GetColIntDef(8, 0),
                             OstTrim(stored).replace(QLatin1Char('\t'), QLatin1Char(',')));
    }
    sqlite->EndQuery();
    Close();
    // Ownership passes to the caller, who has to delete the collection.
    return list.release();
}

// Carries out one entry from EnumManualSeriesDifference in a row transaction of its own.
// SeriesKind and SeriesNames matter only for an insert, as an update takes the names held in the
// item.
bool TLxDBIndexSeriesTableConv::ApplySeriesDifference(const TLxDBIndexSeriesDifferenceItem& Item,
                                                      std::int32_t SeriesKind, QString& LogText,
                                                      const QString& SeriesNames)
{
    LogText.clear();
    // The names are taken by value because the replacement changes them. For document class 0,
    // "A,B" becomes TAB A TAB B TAB. For other classes the comma is kept as text, giving TAB A,B
    // TAB.
    const auto stored = [&Item](QString names) -> QString {
        if (Item.DocClass == 0)
            names.replace(QLatin1Char(','), QLatin1Char('\t'));
        return Text(FramedNames(names));
    };
    QString sql;
    switch (Item.Action) {
    case lxsdInsert:
        sql = FillSql("INSERT INTO TBL_SERIES VALUES(NULL, %d, %d, %d, %d, %d, %d, %s, %d, %s);",
                      {Num(Item.LanguageId), Num(Item.ManualId), Num(Item.Author), Num(Item.DocClass), Num(Item.Media),
                       Num(SeriesKind), stored(SeriesNames), Num(0), Text(QString())});
        break;
    case lxsdUpdate:
        sql = FillSql("UPDATE TBL_SERIES SET SER_NAMES=%s WHERE (SER_ID=%d);",
                      {stored(Item.SeriesNames), Num(Item.SeriesId)});
        break;
    case lxsdDelete:
        sql = FillSql("DELETE FROM TBL_SERIES WHERE (SER_ID=%d);", {Num(Item.SeriesId)});
        break;
    // lxsdKeep ends up here. False together with an empty LogText means that nothing was run,
    // whereas a failed statement leaves its text in LogText.
    default:
        return false;
    }
    const bool done = RunChange(GetConv(), kSeriesTable, sql);
    // The log line holds the full statement, marked "T: " when it was kept and "F: " when it was
    // not.
    LogText = (done ? QStringLiteral("T: ") : QStringLiteral("F: ")) + sql;
    return done;
}

QString TLxDBIndexMasterTableConv::CreateTableSQL()
{
    return KesIndexTableCreateSQL(7);
}

// Unlike the lookup in the names table, this one neither opens nor closes the database, so the
// caller must already hold an opening. Returns 0 for an empty model and -1 when no row was found
// or the query failed.
std::int32_t TLxDBIndexMasterTableConv::QueryRecordID(const QString& Model, QString& Master, win::TDateTime& Made)
{
    Master.clear();
    Made = 0;
    if (Model.isEmpty())
        return 0;
    // Models are compared in upper case because QueryInsertRecord stores them that way. Both sides
    // have to keep to this, or an existing row would not be found.
    const QString sql =
        FillSql("SELECT MAS_ID, MAS_MASTER, MAS_MAKED FROM TBL_MASTER WHERE (MAS_MODEL=%s);", {Text(Model.toUpper())});
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        GetDatabase()->LogQueryError(QStringLiteral("TLxDBIndexMasterTableConv.QueryRecordID"), sql);
        return -1;
    }
    std::int32_t id = -1;
    if (sqlite->NextQuery() == OST_SQLITE_ROW) {
        id = sqlite->GetColIntDef(0, 0);
        sqlite->GetColText(1, Master);
        Master = Master.toUpper();
        Made = TOstSQLite::OstUnixToDateTime(sqlite->GetColInt64Def(2, 0));
    }
    sqlite->EndQuery();
    return id;
}

// Keeps the newest master for each model: an unknown model is added, and a known one is
// overwritten only by a record with a later date. An empty model stores nothing and gives 0.
std::int32_t TLxDBIndexMasterTableConv::QueryInsertRecord(TLxDBIndexMasterRecord& Record)
{
    QString master;
    win::TDateTime made = 0;
    const std::int32_t id = QueryRecordID(Record.Model, master, made);
    if (id == 0) {
        Record.ID = 0;
        return 0;
    }
    if (id < 0) {
        const QString sql =
            FillSql("INSERT INTO TBL_MASTER VALUES(NULL, %s, %s, %d, %d, %s);",
                    {Text(Record.Model.toUpper()), Text(Record.Master.toUpper()), Num(Unix(Record.Made)),
                     Num(Record.ReservedNumber), Text(Record.ReservedText)});
        Record.ID = RunInsert(this, kMasterTable, QStringLiteral("TLxDBIndexMasterTableConv.QueryInsertRecord"), sql, 0);
        return Record.ID;
    }
    // Both dates are compared as Unix numbers, the form in which the stored one was saved, so a
    // rounding difference between the two forms can't pass for a newer record. With 1000 stored,
    // 1000 leaves the row alone and 1001 replaces it.
    if (Unix(Record.Made) > Unix(made)) {
        RunChange(GetConv(), kMasterTable,
                  FillSql("UPDATE TBL_MASTER SET MAS_MASTER=%s, MAS_MAKED=%d, MAS_RSVI=%d, MAS_RSVS=%s WHERE(MAS_ID=%d);",
                          {Text(Record.Master.toUpper()), Num(Unix(Record.Made)), Num(Record.ReservedNumber),
                           Text(Record.ReservedText), Num(id)}));
    }
    Record.ID = id;
    return id;
}

// ---------------------------------------------------------------------------------------
// The writer database

TLxDBIndexDatabseConv::TLxDBIndexDatabseConv(const QString& FileName) : TLxDBIndexDatabseBase(FileName) {}

// The table writers were built with a pointer to this database, so they are released here, while
// the base class part of the object still exists.
TLxDBIndexDatabseConv::~TLxDBIndexDatabseConv()
{
    FSeriesCollection.reset();
    FMasterTable.reset();
    FSeriesTable.reset();
    FIllustsTable.reset();
    FJoinsTable.reset();
    FCategoryTable.reset();
    FNamesTable.reset();
    FManualTable.reset();
}

// Each index belongs to one table, and an index outside 0 to 7 is left to the base class.
QString TLxDBIndexDatabseConv::GetCreateTableSQL(int Index)
{
    switch (Index) {
    case 0:
        return KesIndexTableCreateSQL(0);
    case 1:
        return TLxDBIndexManualTableConv::CreateTableSQL();
    case 2:
        return TLxDBIndexNamesTableConv::CreateTableSQL();
    case 3:
        return TLxDBIndexCategoryTableConv::CreateTableSQL();
    case 4:
        return TLxDBIndexJoinsTableConv::CreateTableSQL();
    case 5:
        return TLxDBIndexIllustsTableConv::CreateTableSQL();
    case 6:
        return TLxDBIndexSeriesTableConv::CreateTableSQL();
    case 7:
        return TLxDBIndexMasterTableConv::CreateTableSQL();
    default:
        return TLxDBIndexDatabseBase::GetCreateTableSQL(Index);
    }
}

bool TLxDBIndexDatabseConv::AfterCreateTables()
{
    // Without its version row the new file would read as a layout mismatch.
    return GetVersionTable()->WriteVersion(false, 0);
}

bool TLxDBIndexDatabseConv::HasManualTable()
{
    return QueryExistsTable(kManualTable);
}

// Removes a manual with its dependent rows, or with StatusOnly keeps the manual's own row and sets
// its status to 0. It opens and closes the database itself and can't be called between
// BeginManualRows and EndManualRows, since it needs that savepoint for itself.
bool TLxDBIndexDatabseConv::DropManualRows(std::int32_t ManualID, bool StatusOnly)
{
    if (ManualID <= 0 || InManualRows())
        return false;
    if (!OpenWrite(false))
        return false;
    // All the manual's rows go in one transaction: one commit to write out, and a
    // process that dies before it leaves the manual whole. Each table keeps its own
    // savepoint, so that the tables cleared before one that fails stay cleared.
    if (!BeginManualRows()) {
        Close();
        return false;
    }
    struct Dependent {
        const QString& table;
        const char* column;
    };
    // The dependent tables come before the manual's row. If one of them can't be cleared, the
    // manual is still there, and a later call with the same id can finish the work.
    const Dependent dependents[] = {
        {kJoinsTable, "JIN_MANID"}, {kCategoryTable, "CAT_MANID"}, {kIllustsTable, "ILS_MANID"}, {kSeriesTable, "SER_MANID"}};
    bool cleared = true;
    for (const Dependent& d : dependents) {
        bool done = false;
        // Each table gets up to three tries, with a pause of 10 ms after each failed one, so a
        // table that stays blocked adds about 30 ms of pauses before the loop gives up.
        for (int attempt = 0; attempt < kDropTries && !done; ++attempt) {
            done = DeleteRecordID(ManualID, d.table, QLatin1String(d.column));
            if (!done)
                OstDelayMilliseconds(kDropPauseMs);
        }
        if (!done) {
            cleared = false;
            break;
        }
    }
    bool result = false;
    if (cleared) {
        // This runs only when all four dependent tables were cleared. A status of 0 is enough to
        // hide the manual from GetManualIDNumber, which asks for a status above 0 or within the
        // listed range.
        result = StatusOnly ? UpdateRecordID(ManualID, kManualTable, QStringLiteral("MAN_STAT=0"), QStringLiteral("MAN_ID"))
                            : DeleteRecordID(ManualID, kManualTable, QStringLiteral("MAN_ID"));
    }
    // A reader may hold the file for a moment: the commit is tried as often as a row.
    bool committed = false;
    // This is reached even when a table failed, so that the tables already cleared are kept.
    // Releasing the outermost savepoint is what commits in SQLite, and a release that fails as
    // busy leaves the savepoint open to be tried again. EndManualRows(true) would not do here,
    // because it rolls back after the first failure.
    for (int attempt = 0; attempt < kDropTries && !committed; ++attempt) {
        if (attempt > 0)
            OstDelayMilliseconds(kDropPauseMs);
        committed = GetSQLite()->ExecSQL(QStringLiteral("RELEASE ") + kManualRowsSavepoint + QLatin1Char(';'));
    }
    // FManualRows has stayed true through the tries. After a commit it is simply cleared, but
    // otherwise EndManualRows still needs it set, or it would return without rolling back.
    if (committed)
        FManualRows = false;
    else
        EndManualRows(false);
    Close();
    // Clearing the rows isn't enough: without the commit everything was rolled back, and the
    // manual is still whole.
    return result && committed;
}

// Starts the outer savepoint for a group of row changes. It needs a database opened for writing
// and doesn't nest. The flag is set only after the savepoint exists, because from then on
// BeginRowTP and EndRowTP issue savepoints inside it instead of transactions.
bool TLxDBIndexDatabseConv::BeginManualRows()
{
    if (FManualRows || !IsOpen() || !IsWriting())
        return false;
    if (!GetSQLite()->ExecSQL(QStringLiteral("SAVEPOINT ") + kManualRowsSavepoint + QLatin1Char(';')))
        return false;
    FManualRows = true;
    return true;
}

// Ends what BeginManualRows started. True means that the wish was met: kept when Keep is set,
// rolled back when it isn't. A release that fails with Keep set is rolled back and reported as
// false.
bool TLxDBIndexDatabseConv::EndManualRows(bool Keep)
{
    if (!FManualRows)
        return false;
    // The flag is cleared before any SQL runs, so later rows go back to plain transactions however
    // the statements below turn out.
    FManualRows = false;
    TOstSQLite* sqlite = GetSQLite();
    // ROLLBACK TO undoes the changes but leaves the savepoint itself open. The RELEASE after it is
    // needed to remove it and end the transaction.
    const QString rollback = QStringLiteral("ROLLBACK TO ") + kManualRowsSavepoint + QStringLiteral("; RELEASE ")
                             + kManualRowsSavepoint + QLatin1Char(';');
    if (Keep && sqlite->ExecSQL(QStringLiteral("RELEASE ") + kManualRowsSavepoint + QLatin1Char(';')))
        return true;
    const bool rolledBack = sqlite->ExecSQL(rollback);
    return !Keep && rolledBack;
}

// Inside a group of manual rows the statement gets a nested savepoint, so that its failure undoes
// only itself. Outside a group the base class handles it as usual.
bool TLxDBIndexDatabseConv::RunInTransaction(const QString& Name, const QString& SQL)
{
    if (!FManualRows)
        return TLxDBCustomDatabase::RunInTransaction(Name, SQL);
    if (!BeginRowTP(Name))
        return false;
    return EndRowTP(Name, GetSQLite()->ExecSQL(SQL));
}

// Name goes into the SQL unquoted, so it must be a plain identifier. The table names passed in
// this code also differ from the outer savepoint's name, which keeps a ROLLBACK TO for one row
// from reaching the whole group.
bool TLxDBIndexDatabseConv::BeginRowTP(const QString& Name)
{
    if (FManualRows)
        return GetSQLite()->ExecSQL(QStringLiteral("SAVEPOINT ") + Name + QLatin1Char(';'));
    return GetSQLite()->BeginTP(Name);
}

// Returns true only when the changes were kept. A rollback gives false even if the caller asked
// for it, so callers that pass Keep as false must expect that result. A failed release or commit
// is rolled back here, and the caller has nothing more to undo.
bool TLxDBIndexDatabseConv::EndRowTP(const QString& Name, bool Keep)
{
    TOstSQLite* sqlite = GetSQLite();
    if (FManualRows) {
        if (Keep && sqlite->ExecSQL(QStringLiteral("RELEASE ") + Name + QLatin1Char(';')))
            return true;
        sqlite->ExecSQL(QStringLiteral("ROLLBACK TO ") + Name + QStringLiteral("; RELEASE ") + Name + QLatin1Char(';'));
        return false;
    }
    if (Keep && sqlite->CommitTP(Name))
        return true;
    sqlite->RollbackTP(Name);
    return false;
}

// Made on the first call and then reused. The database owns the object, so callers must not delete
// it or use it after the database is gone. The same holds for the other getters below.
TLxDBIndexManualTableConv* TLxDBIndexDatabseConv::GetManualTable()
{
    if (!FManualTable)
        FManualTable = std::make_unique<TLxDBIndexManualTableConv>(this);
    return FManualTable.get();
}

TLxDBIndexNamesTableConv* TLxDBIndexDatabseConv::GetNamesTable()
{
    if (!FNamesTable)
        FNamesTable = std::make_unique<TLxDBIndexNamesTableConv>(this);
    return FNamesTable.get();
}

TLxDBIndexCategoryTableConv* TLxDBIndexDatabseConv::GetCategoryTable()
{
    if (!FCategoryTable)
        FCategoryTable = std::make_unique<TLxDBIndexCategoryTableConv>(this);
    return FCategoryTable.get();
}

TLxDBIndexJoinsTableConv* TLxDBIndexDatabseConv::GetJoinsTable()
{
    if (!FJoinsTable)
        FJoinsTable = std::make_unique<TLxDBIndexJoinsTableConv>(this);
    return FJoinsTable.get();
}

TLxDBIndexIllustsTableConv* TLxDBIndexDatabseConv::GetIllustsTable()
{
    if (!FIllustsTable)
        FIllustsTable = std::make_unique<TLxDBIndexIllustsTableConv>(this);
    return FIllustsTable.get();
}

TLxDBIndexSeriesTableConv* TLxDBIndexDatabseConv::GetSeriesTable()
{
    if (!FSeriesTable)
        FSeriesTable = std::make_unique<TLxDBIndexSeriesTableConv>(this);
    return FSeriesTable.get();
}

TLxDBIndexMasterTableConv* TLxDBIndexDatabseConv::GetMasterTable()
{
    if (!FMasterTable)
        FMasterTable = std::make_unique<TLxDBIndexMasterTableConv>(this);
    return FMasterTable.get();
}

// Built without a pointer to the database, unlike the table writers, but owned and released by it
// in the same way.
TLxDBIndexSeriesCollection* TLxDBIndexDatabseConv::GetSeriesCollection()
{
    if (!FSeriesCollection)
        FSeriesCollection = std::make_unique<TLxDBIndexSeriesCollection>();
    return FSeriesCollection.get();
}
