/*
 * Reads rows of the index database into record objects: one manual's main row and import row, its
 * category, joins, illustration and series rows, and the name list. The readers build their SQL
 * and pass it with a row callback to one shared helper, which runs the statement and logs one that
 * can't be prepared. The manual lookup comes first, because the row ID it returns is the key the
 * per-manual readers filter by. Category and joins rows hold name IDs, which are turned into text
 * through the loaded name list. The readers don't pass on a failed query, so to a caller it looks
 * the same as finding no rows.
 */
#include "LxDBIndexTarnixReads.h"

#include "OstSQLite.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"

#include <QDateTime>

namespace {

// Checks the range before narrowing to a byte, as a plain cast would wrap: with Max 5, a stored
// 258 would become 2, a valid-looking class, but here gives 0. Negative values also give 0. Max
// must itself fit in a byte.
win::BYTE InRange(std::int32_t Value, std::int32_t Max)
{
    return (Value < 0 || Value > Max) ? 0 : win::BYTE(Value);
}

// Passes an empty string as the default, so a column without text needs no separate check by the
// callers.
QString Text(TOstSQLite* S, int Column)
{
    QString t;
    S->GetColTextDef(Column, QString(), t);
    return t;
}

// Runs Sql and hands every row to Row; False when it could not be prepared.
template <class F>
bool Query(TLxDBIndexDatabseConv* Db, const char* Where, const QString& Sql, bool OwnSession, F&& Row)
{
    // With OwnSession the database is opened here and closed again below; without it the caller
    // must already have it open, and it stays open afterwards.
    if (OwnSession && !Db->OpenRead(false))
        return false;
    TOstSQLite* s = Db->GetSQLite();
    bool prepared = s->BeginQuery(Sql);
    if (!prepared) {
        Db->LogQueryError(QLatin1String(Where), Sql);
    } else {
        // Row is called only after a row has been fetched, and its result steers the loop: true
        // asks for the next row, false ends the reading early. Single-record readers return false
        // after their first row.
        while (s->NextQuery() == OST_SQLITE_ROW && Row(s)) {
        }
        // Reached after an early stop too, so the statement is ended before the session is closed.
        // It is skipped when preparing failed.
        s->EndQuery();
    }
    // Outside the branch above, so a session opened here is also closed when the statement could
    // not be prepared.
    if (OwnSession)
        Db->Close();
    return prepared;
}

} // namespace

// Time starts as the current moment, converted from Unix seconds in the same way as stored times;
// KesGetMFImpRecord overwrites it when it finds a row.
TLxDBIndexMFImpRecord::TLxDBIndexMFImpRecord(TLxDBCustomTable* Table)
    : TLxDBCustomIDRecord(Table), Time(TOstSQLite::OstUnixToDateTime(QDateTime::currentSecsSinceEpoch()))
{
}

// Searches linearly and returns the first match. An ID of zero or less counts as no name and gives
// an empty string, as does an ID that is not in the list.
QString TLxDBIndexNamesRecordCollection::GetName(std::int32_t ID) const
{
    if (ID <= 0)
        return QString();
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItem(i)->ID == ID)
            return GetItem(i)->Name;
    }
    return QString();
}

// Finds the row with the highest MAN_NMB among those of the key's model that have a status above 0
// and pass the manual filter. With numbers 3, 7 and 5 stored, the descending order brings 7 first
// and the callback stops there. Returns the row ID, or 0 with Record left untouched when nothing
// is found.
std::int32_t KesGetManualNoRecord(TLxDBIndexDatabseConv* Database, const QString& ManualName, TLxDBIndexManualRecord& Record)
{
    if (!Database || ManualName.isEmpty())
        return 0;
    // The key is reduced to its model before the comparison, and the model is quoted because it is
    // text placed directly into the statement.
    const QString sql = QStringLiteral("SELECT * FROM TBL_MANUAL WHERE ((MAN_STAT>0)AND(MAN_MODEL=")
                        + OstQuoteText(KesManualKeyToModel(ManualName)) + QLatin1Char(')')
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND")) + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    std::int32_t id = 0;
    Query(Database, "TLxDBIndexManualTableConv.GetManualNoRecord", sql, true, [&](TOstSQLite* s) {
        const auto t = [s](int c) { return TOstSQLite::OstUnixToDateTime(s->GetColInt64Def(c, 0)); };
        // The statement selects *, so these indexes follow the column order of TBL_MANUAL; a
        // column inserted in the middle of the table would shift every later field.
        Record.ID = s->GetColIntDef(0, 0);
        Record.Status = s->GetColIntDef(1, 0);
        Record.FilePath = Text(s, 2);
        Record.FileTime = t(3);
        Record.UpdateTime = t(4);
        Record.Number = s->GetColIntDef(5, 0);
        Record.Model = Text(s, 6);
        Record.Version = Text(s, 7);
        Record.Display = Text(s, 8);
        Record.Language = Text(s, 9);
        Record.LanguageId = s->GetColIntDef(10, 0);
        Record.Title = Text(s, 11);
        Record.Book = Text(s, 12);
        Record.HeadNumber = Text(s, 13);
        Record.MadeTime = t(14);
        Record.Generator = Text(s, 15);
        Record.Author = InRange(s->GetColIntDef(16, 0), 1);
        Record.DocClass = InRange(s->GetColIntDef(17, 0), 5);
        Record.Media = InRange(s->GetColIntDef(18, 0), 1);
        Record.IssueYear = Text(s, 19);
        Record.IssueMonth = Text(s, 20);
        Record.AttributeVersion = s->GetColIntDef(21, 0);
        Record.ReservedNumber1 = s->GetColIntDef(22, 0);
        Record.ReservedNumber2 = s->GetColIntDef(23, 0);
        Record.ReservedNumber3 = s->GetColIntDef(24, 0);
        Record.ReservedText1 = Text(s, 25);
        Record.ReservedText2 = Text(s, 26);
        Record.ReservedText3 = Text(s, 27);
        id = Record.ID;
        return false;
    });
    return id;
}

// Takes the row with the lowest MFI_ID if the manual has several. Returns that ID, or 0 when there
// is no row or the manual ID is not positive; Record then keeps its earlier contents.
std::int32_t KesGetMFImpRecord(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, TLxDBIndexMFImpRecord& Record)
{
    if (!Database || ManualRowID <= 0)
        return 0;
    std::int32_t id = 0;
    Query(Database, "TLxDBIndexMFImpTableConv.GetManualIDRecord",
          QStringLiteral("SELECT * FROM TBL_MFIMP WHERE (MFI_MANID=%1) ORDER BY MFI_ID ASC;").arg(ManualRowID), true,
          [&](TOstSQLite* s) {
              Record.ID = id = s->GetColIntDef(0, 0);
              Record.LanguageId = s->GetColIntDef(1, 0);
              Record.Value = s->GetColIntDef(2, 0);
              Record.Time = TOstSQLite::OstUnixToDateTime(s->GetColInt64Def(3, 0));
              Record.Text = Text(s, 4);
              return false;
          });
    return id;
}

// Unlike the other readers here, this one runs in the caller's session, so the database must be
// open before the call. Rows are appended to Names, and the result tells whether the collection
// holds anything, including entries it held before.
bool KesEnumNameList(TLxDBIndexDatabseConv* Database, TLxDBIndexNamesRecordCollection& Names)
{
    if (!Database)
        return false;
    TLxDBIndexNamesTableConv* table = Database->GetNamesTable();
    Query(Database, "TLxDBIndexNamesTableConv.EnumNameList",
          QStringLiteral("SELECT NAM_ID, NAM_NAME FROM TBL_NAMES ORDER BY NAM_ID ASC;"), false, [&](TOstSQLite* s) {
              auto* r = new TLxDBIndexNamesRecord(table);
              r->ID = s->GetColIntDef(0, 0);
              r->Name = Text(s, 1);
              Names.Add(r);
              return true;
          });
    return Names.GetCount() > 0;
}

namespace {

// Category and joins rows begin with the same seven member columns.
template <class Record>
void ReadMemberColumns(Record& r, std::int32_t ManualRowID, TOstSQLite* s)
{
    // Taken from the parameter because the statements select only rows of this manual and don't
    // return the ID as a column. Both SELECT lists must keep these seven columns first and in this
    // order; the callers read their own columns from index 7 on.
    r.ManualId = ManualRowID;
    r.Author = InRange(s->GetColIntDef(0, 0), 1);
    r.DocClass = InRange(s->GetColIntDef(1, 0), 5);
    r.Media = InRange(s->GetColIntDef(2, 0), 1);
    r.ProductNameId = s->GetColIntDef(3, 0);
    r.SeriesNameId = s->GetColIntDef(4, 0);
    r.UnitNameId = s->GetColIntDef(5, 0);
    r.ModelNameId = s->GetColIntDef(6, 0);
}

} // namespace

// Appends one record per category row in CAT_ID order. Records is not cleared, so pass an empty
// collection if the result is to mean that this manual has categories.
bool KesEnumCategoryRecords(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, TLxDBIndexCategoryRecordCollection& Records)
{
    if (!Database)
        return false;
    TLxDBIndexCategoryTableConv* table = Database->GetCategoryTable();
    // The row ID is filled in before the filter text is joined on, so a percent sign in the filter
    // can't be taken for a placeholder.
    const QString sql = QStringLiteral("SELECT CAT_AUTHER, CAT_DOCCL, CAT_MEDIA, CAT_PRDID, CAT_SERID, CAT_UNTID, CAT_MDLID, "
                                       "CAT_ISSUEY, CAT_ISSUEM, CAT_TYPE FROM TBL_CATEGORY WHERE (CAT_MANID=%1)")
                            .arg(ManualRowID)
                        + KesManualFilterSql(QStringLiteral("CAT"), QStringLiteral("AND")) + QStringLiteral(" ORDER BY CAT_ID ASC;");
    Query(Database, "TLxDBIndexCategoryTableConv.EnumManualIDRecord", sql, true, [&](TOstSQLite* s) {
        auto* r = new TLxDBIndexCategoryRecord(table);
        ReadMemberColumns(*r, ManualRowID, s);
        r->IssueYear = Text(s, 7);
        r->IssueMonth = Text(s, 8);
        r->Type = Text(s, 9);
        Records.Add(r);
        return true;
    });
    return Records.GetCount() > 0;
}

// Works like KesEnumCategoryRecords, with group, order and types after the shared columns. Rows
// arrive by JIN_ID, not by JIN_ORDER, so a caller that needs the stored order has to sort by the
// Order field.
bool KesEnumJoinsRecords(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, TLxDBIndexJoinsRecordCollection& Records)
{
    if (!Database)
        return false;
    TLxDBIndexJoinsTableConv* table = Database->GetJoinsTable();
    const QString sql = QStringLiteral("SELECT JIN_AUTHER, JIN_DOCCL, JIN_MEDIA, JIN_PRDID, JIN_SERID, JIN_UNTID, JIN_MDLID, "
                                       "JIN_GROUP, JIN_ORDER, JIN_TYPES FROM TBL_JOINS WHERE (JIN_MANID=%1)")
                            .arg(ManualRowID)
                        + KesManualFilterSql(QStringLiteral("JIN"), QStringLiteral("AND")) + QStringLiteral(" ORDER BY JIN_ID ASC;");
    Query(Database, "TLxDBIndexJoinsTableConv.EnumManualIDRecord", sql, true, [&](TOstSQLite* s) {
        auto* r = new TLxDBIndexJoinsRecord(table);
        ReadMemberColumns(*r, ManualRowID, s);
        r->Group = Text(s, 7);
        // Read as 64 bits, unlike the integer columns before it, so large order values are not
        // cut.
        r->Order = s->GetColInt64Def(8, 0);
        r->Types = Text(s, 9);
        Records.Add(r);
        return true;
    });
    return Records.GetCount() > 0;
}

// Appends the types in ILS_ID order and keeps duplicates. Entries already in the list also make
// the result true.
bool KesEnumIllustTypes(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, QStringList& Types)
{
    if (!Database)
        return false;
    const QString sql = QStringLiteral("SELECT ILS_TYPE FROM TBL_ILLUSTS WHERE (ILS_MANID=%1)").arg(ManualRowID)
                        + KesManualFilterSql(QStringLiteral("ILS"), QStringLiteral("AND")) + QStringLiteral(" ORDER BY ILS_ID ASC;");
    Query(Database, "TLxDBIndexIllustsTableConv.EnumManualIDRecord", sql, true, [&](TOstSQLite* s) {
        Types << Text(s, 0);
        return true;
    });
    return !Types.isEmpty();
}

// Returns SER_TYPE of the first row delivered and puts its names into SeriesText. A result of 0
// can mean no row, a failed query or a stored 0.
std::int32_t KesGetManualIDSeriesType(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, QString& SeriesText)
{
    // Cleared before any early return, so a text from a previous call never survives a failure.
    SeriesText.clear();
    if (!Database)
        return 0;
    std::int32_t kind = 0;
    const QString sql = QStringLiteral("SELECT SER_TYPE, SER_NAMES FROM TBL_SERIES WHERE (SER_MANID=%1)").arg(ManualRowID)
                        + KesManualFilterSql(QStringLiteral("SER"), QStringLiteral("AND")) + QLatin1Char(';');
    Query(Database, "TLxDBIndexSeriesTableConv.GetManualIDSeriesType", sql, true, [&](TOstSQLite* s) {
        kind = s->GetColIntDef(0, 0);
        QString t = Text(s, 1);
        // Removes one enclosing tab at each end and trims around it, while tabs between names
        // stay: tab, A, tab, B, tab becomes A, tab, B.
        if (t.startsWith(QLatin1Char('\t')))
            t = t.mid(1);
        t = OstTrim(t);
        if (t.endsWith(QLatin1Char('\t')))
            t.chop(1);
        SeriesText = OstTrim(t);
        return false;
    });
    return kind;
}
