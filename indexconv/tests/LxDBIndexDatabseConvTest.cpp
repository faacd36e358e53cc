/*
 * Checks the index writer against a real index file: rows go in through the table objects of one
 * database object, and the stored rows are read back by SQL over a separate connection. Writing
 * through a table needs the database opened with OpenWrite first, while lookups such as
 * GetManualIDNumber and the series difference also work after Close. DropManualRows opens and
 * closes the file itself and is refused inside a bracket of BeginManualRows and EndManualRows. The
 * tests also pin down the results for empty, missing and failing input, which differ between 0,
 * -1, null and false.
 */
#include "IndexTestSupport.h"

#include "LxDBIndexDatabseConv.h"

#include <QDateTime>
#include <QList>
#include <QSet>

#include <memory>

namespace {

class IndexWriterTest : public IndexTest {
protected:
    // Rows written through the writer on an opening for writing.
    std::int32_t AddManual(TLxDBIndexDatabseConv& db, const QString& model, const QString& version, int status,
                           int lang = 1033, int docClass = 0)
    {
        TLxDBIndexManualRecord record(db.GetManualTable());
        record.Status = status;
        record.Model = model;
        record.Version = version;
        // The number orders the versions and is worked out from the letter: "C" gives 3, which
        // GetManualIDNumber later reports for the newest row.
        record.Number = KesLetterCodeToNumber(version);
        record.LanguageId = lang;
        record.DocClass = win::BYTE(docClass);
        return db.GetManualTable()->InsertRecord(record);
    }

    static std::int64_t TotalChanges(TLxDBIndexDatabseConv& db)
    {
        // total_changes() counts the rows changed on this one connection, so both readings have to
        // come from the same opening. Closing the database in between would start the count anew.
        TOstSQLite* sqlite = db.GetSQLite();
        std::int64_t changes = -1;
        if (sqlite->BeginQuery(QStringLiteral("SELECT total_changes();"))) {
            if (sqlite->NextQuery() == OST_SQLITE_ROW)
                changes = sqlite->GetColInt64Def(0, -1);
            sqlite->EndQuery();
        }
        return changes;
    }
};

} // namespace

TEST_F(IndexWriterTest, CreatesTheTablesWithTheVersionRow)
{
    // Taken before the file is made, so the update time in the version row, in Unix seconds,
    // cannot be lower.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString file = NewIndex();
    TLxDBIndexDatabseConv db(file);
    EXPECT_TRUE(db.HasManualTable());
    for (const char* table : {"TBL_VERSION", "TBL_MANUAL", "TBL_NAMES", "TBL_CATEGORY", "TBL_JOINS", "TBL_ILLUSTS",
                              "TBL_SERIES", "TBL_MASTER"})
        EXPECT_TRUE(db.QueryExistsTable(QLatin1String(table))) << table;
    EXPECT_FALSE(db.QueryExistsTable(QStringLiteral("TBL_MFIMP")));
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT VERSION, VER_VIEW FROM TBL_VERSION;"), 2), QStringLiteral("4|10140000"));
    EXPECT_GE(Value(file, QStringLiteral("SELECT VER_UPDATE FROM TBL_VERSION;")).toLongLong(), before);
    EXPECT_TRUE(KesCheckIndexDatabaseVersion(file));

    TLxDBIndexDatabseConv missing(Folder(QStringLiteral("db")) + QStringLiteral("none.osql"));
    EXPECT_FALSE(missing.HasManualTable());
}

TEST_F(IndexWriterTest, ManualRowIsAddedRewrittenAndFound)
{
    const QString file = NewIndex();
    TLxDBIndexDatabseConv db(file);
    ASSERT_TRUE(db.OpenWrite(false));
    TLxDBIndexManualRecord record(db.GetManualTable());
    record.Status = 5;
    // The apostrophe here and the format marks and SQL text in the title must come back letter for
    // letter. Pasted into a statement or passed through a formatter unescaped, they would break
    // the row or drop TBL_NAMES.
    record.FilePath = QStringLiteral("/pkg/it's.tnx");
    record.FileTime = TOstSQLite::OstUnixToDateTime(1700000000);
    record.UpdateTime = TOstSQLite::OstUnixToDateTime(1700000100);
    record.MadeTime = TOstSQLite::OstUnixToDateTime(1600000000);
    record.Number = 2;
    record.Model = QStringLiteral("MX-1");
    record.Version = QStringLiteral("B");
    record.Title = QStringLiteral("Title %s %d '); DROP TABLE TBL_NAMES; --");
    record.LanguageId = 1033;
    record.AttributeVersion = 10000;
    const std::int32_t id = db.GetManualTable()->InsertRecord(record);
    EXPECT_GT(id, 0);
    EXPECT_EQ(record.ID, id);
    EXPECT_EQ(AddManual(db, QStringLiteral("MX-1"), QStringLiteral("A"), 2, 1031), id + 1);
    EXPECT_GT(AddManual(db, QStringLiteral("MX-1"), QStringLiteral("C"), 3, 1041), id);
    db.Close();
    EXPECT_EQ(Rows(file,
                   QStringLiteral("SELECT MAN_STAT, MAN_FPATH, MAN_FTIME, MAN_UPDATE, MAN_MAKED, MAN_TITLE, MAN_ATTVER "
                                  "FROM TBL_MANUAL WHERE MAN_ID=%1;")
                       .arg(id),
                   7),
              QStringLiteral("5|/pkg/it's.tnx|1700000000|1700000100|1600000000|Title %s %d '); DROP TABLE TBL_NAMES; "
                             "--|10000"));
    EXPECT_TRUE(db.QueryExistsTable(QStringLiteral("TBL_NAMES")));

    // The newest listed row; without the status range any status above 0; by language.
    TLxDBIndexManualTableConv* table = db.GetManualTable();
    std::int32_t number = 0;
    QString key;
    // The lookup ignores the version in the key it is given: asked for MX_B-1, it returns the row
    // of version C, since 3 is the highest number among the rows of model MX-1. The key comes back
    // with the version set before the dash.
    const std::int32_t newest = table->GetManualIDNumber(QStringLiteral("MX_B-1"), 0, number, key, true);
    EXPECT_EQ(key, QStringLiteral("MX_C-1"));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(table->GetManualIDNumber(QStringLiteral("MX-1"), 1033, number, key, true), id);
    EXPECT_EQ(key, QStringLiteral("MX_B-1"));
    // Status 2 counts only without the range.
    EXPECT_EQ(table->GetManualIDNumber(QStringLiteral("MX-1"), 1031, number, key, true), 0);
    EXPECT_EQ(table->GetManualIDNumber(QStringLiteral("MX_Z-1"), 1031, number, key, false), id + 1);
    EXPECT_EQ(key, QStringLiteral("MX_A-1"));
    // When nothing is found the output arguments are cleared too, so number and key do not keep
    // the values of the call before.
    EXPECT_EQ(table->GetManualIDNumber(QStringLiteral("MX-2"), 0, number, key, false), 0);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(number, 0);

    // Rewriting keeps the id; a row that is gone cannot be rewritten.
    ASSERT_TRUE(db.OpenWrite(false));
    TLxDBIndexManualRecord again(table);
    // A record with an id is rewritten in place; one with id 0 is added. For an id without a row
    // InsertRecord gives 0 and also clears the id in the record, so the caller is not left holding
    // a number that no row has.
    again.ID = newest;
    again.Status = 7;
    again.Model = QStringLiteral("MX-1");
    again.Version = QStringLiteral("D");
    EXPECT_EQ(table->InsertRecord(again), newest);
    again.ID = 999;
    EXPECT_EQ(table->InsertRecord(again), 0);
    EXPECT_EQ(again.ID, 0);
    db.Close();
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT MAN_STAT, MAN_VER FROM TBL_MANUAL WHERE MAN_ID=%1;").arg(newest), 2),
              QStringLiteral("7|D"));
    EXPECT_EQ(Value(file, QStringLiteral("SELECT count(*) FROM TBL_MANUAL;")), QStringLiteral("3"));

    // Without an opening for writing nothing is written and the failure is logged.
    record.ID = 0;
    EXPECT_EQ(table->InsertRecord(record), 0);
    EXPECT_TRUE(LogHas(QStringLiteral("TLxDBIndexManualTableConv.InsertRecord --- QueryError(") + file + QLatin1Char(')')));
}

TEST_F(IndexWriterTest, NamesAreStoredOncePerSpellingAndKeepIt)
{
    const QString file = NewIndex();
    ASSERT_TRUE(RunSql(file, {QStringLiteral("INSERT INTO TBL_NAMES VALUES(NULL, 'Twin');"),
                              QStringLiteral("INSERT INTO TBL_NAMES VALUES(NULL, 'TWIN');")}));
    TLxDBIndexDatabseConv db(file);
    TLxDBIndexNamesTableConv* names = db.GetNamesTable();
    ASSERT_TRUE(db.OpenWrite(false));

    EXPECT_EQ(names->QueryInsertRecord(QString()), 0);
    const std::int32_t pump = names->QueryInsertRecord(QStringLiteral("Pump"));
    EXPECT_GT(pump, 0);
    // Another case is another name (a model "PUMP" beside the display name "Pump"): each
    // keeps its spelling.
    const std::int32_t upper = names->QueryInsertRecord(QStringLiteral("PUMP"));
    EXPECT_GT(upper, pump);
    const std::int64_t changes = TotalChanges(db);
    EXPECT_EQ(names->QueryInsertRecord(QStringLiteral("PUMP")), upper);
    EXPECT_EQ(names->QueryInsertRecord(QStringLiteral("Pump")), pump);
    EXPECT_EQ(TotalChanges(db), changes);

    // LIKE wildcards and the escape character are plain letters of a name.
    const std::int32_t percent = names->QueryInsertRecord(QStringLiteral("A%B"));
    const std::int32_t under = names->QueryInsertRecord(QStringLiteral("A_B"));
    const std::int32_t dollar = names->QueryInsertRecord(QStringLiteral("A$B"));
    const std::int32_t plain = names->QueryInsertRecord(QStringLiteral("AxB"));
    EXPECT_EQ(QSet<std::int32_t>({percent, under, dollar, plain}).size(), 4);
    QString found;
    QList<std::int32_t> more;
    // The search ignores case and gives back the stored spelling. As a LIKE pattern with a live
    // wildcard, "a%b" would also match A_B, A$B and AxB; the empty list of further rows shows that
    // it matches one name only.
    EXPECT_EQ(names->QueryRecordID(QStringLiteral("a%b"), found, &more), percent);
    EXPECT_EQ(found, QStringLiteral("A%B"));
    EXPECT_TRUE(more.isEmpty());
    EXPECT_EQ(names->QueryRecordID(QStringLiteral("Nothing"), found, nullptr), -1);

    // Rows that differ in case only are found together, and none of them is respelled.
    EXPECT_EQ(names->QueryRecordID(QStringLiteral("twin"), found, &more), 1);
    EXPECT_EQ(more, QList<std::int32_t>{2});
    // The first match is not enough for adding a name: for TWIN the search puts row 1 first, but
    // only row 2 has the exact spelling. tWin equals neither, so it becomes a third row beside
    // them.
    EXPECT_EQ(names->QueryInsertRecord(QStringLiteral("TWIN")), 2);
    const std::int32_t third = names->QueryInsertRecord(QStringLiteral("tWin"));
    db.Close();
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT NAM_ID, NAM_NAME FROM TBL_NAMES ORDER BY NAM_ID;"), 2),
              QStringLiteral("1|Twin;2|TWIN;%1|Pump;%2|PUMP;%3|A%B;%4|A_B;%5|A$B;%6|AxB;%7|tWin")
                  .arg(pump)
                  .arg(upper)
                  .arg(percent)
                  .arg(under)
                  .arg(dollar)
                  .arg(plain)
                  .arg(third));

    // Neither found nor added.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("DROP TABLE TBL_NAMES;")}));
    ASSERT_TRUE(db.OpenWrite(false));
    // -1 here, not 0, tells a failure from an empty name. The search and the insert log under
    // their own names, so the two log lines show that the insert was tried even though the search
    // had failed.
    EXPECT_EQ(names->QueryInsertRecord(QStringLiteral("Pump")), -1);
    db.Close();
    EXPECT_TRUE(LogHas(QStringLiteral("TLxDBIndexNamesTableConv.QueryRecordID --- QueryError(")));
    EXPECT_TRUE(LogHas(QStringLiteral("TLxDBIndexNamesTableConv.QueryInsertRecord --- QueryError(")));
}

TEST_F(IndexWriterTest, MasterRowHoldsTheMostRecentlyMadeMaster)
{
    const QString file = NewIndex();
    TLxDBIndexDatabseConv db(file);
    TLxDBIndexMasterTableConv* masters = db.GetMasterTable();
    ASSERT_TRUE(db.OpenWrite(false));
    TLxDBIndexMasterRecord record(masters);
    EXPECT_EQ(masters->QueryInsertRecord(record), 0);

    // Lower case goes in and upper case is stored, so the later search for MX-1 finds the row
    // written as mx-1.
    record.Model = QStringLiteral("mx-1");
    record.Master = QStringLiteral("base-a");
    record.Made = TOstSQLite::OstUnixToDateTime(2000);
    const std::int32_t id = masters->QueryInsertRecord(record);
    ASSERT_GT(id, 0);
    // Older: kept.
    record.Master = QStringLiteral("older");
    record.Made = TOstSQLite::OstUnixToDateTime(1000);
    // The id is returned even though nothing is rewritten, since 1000 lies before the stored 2000.
    // The result alone does not say whether the record was taken.
    EXPECT_EQ(masters->QueryInsertRecord(record), id);
    EXPECT_EQ(record.ID, id);
    // Made later: rewritten.
    record.Master = QStringLiteral("base-b");
    record.Made = TOstSQLite::OstUnixToDateTime(3000);
    EXPECT_EQ(masters->QueryInsertRecord(record), id);

    QString master;
    win::TDateTime made = 0;
    EXPECT_EQ(masters->QueryRecordID(QStringLiteral("MX-1"), master, made), id);
    EXPECT_EQ(master, QStringLiteral("BASE-B"));
    EXPECT_EQ(TOstSQLite::OstDateTimeToUnix(made), 3000);
    EXPECT_EQ(masters->QueryRecordID(QStringLiteral("MX-2"), master, made), -1);
    EXPECT_TRUE(master.isEmpty());
    db.Close();
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT MAS_MODEL, MAS_MASTER, MAS_MAKED FROM TBL_MASTER;"), 3),
              QStringLiteral("MX-1|BASE-B|3000"));
}

TEST_F(IndexWriterTest, DropManualRowsClearsOneManual)
{
    const QString file = NewIndex();
    TLxDBIndexDatabseConv db(file);
    EXPECT_FALSE(db.DropManualRows(0, true));
    EXPECT_FALSE(db.IsOpen());

    ASSERT_TRUE(db.OpenWrite(false));
    const std::int32_t keep = AddManual(db, QStringLiteral("KEEP"), QStringLiteral("A"), 5);
    const std::int32_t drop = AddManual(db, QStringLiteral("DROP"), QStringLiteral("A"), 5);
    // DropManualRows is called on the closed database from here on: it opens the file for its work
    // and leaves it closed again, which the IsOpen check confirms.
    db.Close();
    QStringList rows;
    for (const std::int32_t id : {keep, drop}) {
        rows << QStringLiteral("INSERT INTO TBL_JOINS VALUES(NULL, 0, %1, 0, 0, 0, 0, 0, 0, 0, 'G', 1, '', 0, '');").arg(id)
             << QStringLiteral("INSERT INTO TBL_CATEGORY VALUES(NULL, 0, %1, 0, 0, 0, 0, 0, 0, 0, '', '', 'T', 'T', 0, '');")
                    .arg(id)
             << QStringLiteral("INSERT INTO TBL_ILLUSTS VALUES(NULL, 0, %1, 0, 0, 0, 'I', 0, '');").arg(id)
             << QStringLiteral("INSERT INTO TBL_SERIES VALUES(NULL, 0, %1, 0, 0, 0, 2, '', 0, '');").arg(id);
    }
    ASSERT_TRUE(RunSql(file, rows));
    const QString dependents = QStringLiteral(
        "SELECT (SELECT group_concat(JIN_MANID) FROM TBL_JOINS), (SELECT group_concat(CAT_MANID) FROM TBL_CATEGORY), "
        "(SELECT group_concat(ILS_MANID) FROM TBL_ILLUSTS), (SELECT group_concat(SER_MANID) FROM TBL_SERIES);");

    // Status only: a placeholder with status 0 stays.
    EXPECT_TRUE(db.DropManualRows(drop, true));
    EXPECT_FALSE(db.IsOpen());
    const QString k = QString::number(keep);
    EXPECT_EQ(Rows(file, dependents, 4), QStringList({k, k, k, k}).join(QLatin1Char('|')));
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT MAN_ID, MAN_STAT FROM TBL_MANUAL ORDER BY MAN_ID;"), 2),
              QStringLiteral("%1|5;%2|0").arg(keep).arg(drop));
    EXPECT_TRUE(db.DropManualRows(drop, false));
    EXPECT_EQ(Value(file, QStringLiteral("SELECT group_concat(MAN_ID) FROM TBL_MANUAL;")), k);

    // While a reader holds the file the drop cannot be written: it fails and leaves every
    // row, the dependent ones included, as it was.
    {
        // Stepping to a row without ending the query keeps a read lock on the file. The fixture
        // has taken out the pause between retries, so the refused write gives up quickly.
        TOstSQLite reader;
        ASSERT_EQ(reader.Open(file, false), 0);
        ASSERT_TRUE(reader.BeginQuery(QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL;")));
        ASSERT_EQ(reader.NextQuery(), OST_SQLITE_ROW);
        EXPECT_FALSE(db.DropManualRows(keep, false));
        reader.EndQuery();
        reader.Close();
    }
    EXPECT_EQ(Rows(file, dependents, 4), QStringList({k, k, k, k}).join(QLatin1Char('|')));
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT MAN_ID, MAN_STAT FROM TBL_MANUAL;"), 2), QStringLiteral("%1|5").arg(keep));

    // A dependent table that cannot be cleared leaves the manual row as it is; the tables
    // cleared before it stay cleared, the ones after it keep their rows.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("DROP TABLE TBL_ILLUSTS;")}));
    // Unlike the locked file, this failure comes part way through. The result "0|0|" followed by
    // the id shows the order of work: joins and categories are cleared before the illustrations,
    // series after them.
    EXPECT_FALSE(db.DropManualRows(keep, false));
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT MAN_ID, MAN_STAT FROM TBL_MANUAL;"), 2), QStringLiteral("%1|5").arg(keep));
    EXPECT_EQ(Rows(file,
                   QStringLiteral("SELECT (SELECT count(*) FROM TBL_JOINS), (SELECT count(*) FROM TBL_CATEGORY), "
                                  "(SELECT group_concat(SER_MANID) FROM TBL_SERIES);"),
                   3),
              QStringLiteral("0|0|") + k);
}

TEST_F(IndexWriterTest, SeriesDifferenceListsAndMendsTheSeriesTable)
{
    const QString file = NewIndex();
    TLxDBIndexDatabseConv db(file);
    TLxDBIndexSeriesTableConv* series = db.GetSeriesTable();
    // An index without manuals and series rows gives null, not an empty list. A failing query
    // gives null as well, as the end of the test shows, and there a log line goes with it.
    EXPECT_EQ(series->EnumManualSeriesDifference(), nullptr);

    ASSERT_TRUE(db.OpenWrite(false));
    // Four cases are prepared, one for each action looked for below. COMMAS has names still joined
    // by commas and is to be updated; FINE has them too but document class 2, for which the comma
    // stays; BARE has no series row; manual 4242 has a series row but does not exist.
    const std::int32_t commas = AddManual(db, QStringLiteral("COMMAS"), QStringLiteral("A"), 5, 1033, 0);
    const std::int32_t fine = AddManual(db, QStringLiteral("FINE"), QStringLiteral("A"), 5, 1033, 2);
    const std::int32_t bare = AddManual(db, QStringLiteral("BARE"), QStringLiteral("B"), 5, 0x50000, 0);
    TLxDBIndexSeriesRecord row(series);
    row.ManualId = commas;
    row.SeriesKind = 2;
    row.SeriesNames = QStringLiteral("S1,S2");
    ASSERT_GT(series->InsertRecord(row), 0);
    row.ManualId = fine;
    row.DocClass = 2;
    row.SeriesNames = QStringLiteral("X,Y");
    ASSERT_GT(series->InsertRecord(row), 0);
    row.ManualId = 4242;
    row.SeriesNames.clear();
    const std::int32_t orphan = series->InsertRecord(row);
    ASSERT_GT(orphan, 0);
    db.Close();
    // Names are stored framed by TABs; no names, no frame.
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT SER_MANID, SER_NAMES FROM TBL_SERIES ORDER BY SER_ID;"), 2),
              QStringLiteral("%1|\tS1,S2\t;%2|\tX,Y\t;4242|").arg(commas).arg(fine));
    // AddManual sets neither column. The item read below takes over the media value 1 but gives
    // author 0 in place of 7.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("UPDATE TBL_MANUAL SET MAN_AUTHER=7, MAN_MEDIA=1 WHERE MAN_ID=%1;").arg(bare)}));

    // The caller owns the returned list, hence the unique_ptr. The database is closed at this
    // point, so the call opens the file itself.
    std::unique_ptr<TLxDBIndexSeriesDifferenceCollection> list(series->EnumManualSeriesDifference());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 4);
    const TLxDBIndexSeriesDifferenceItem* update = nullptr;
    const TLxDBIndexSeriesDifferenceItem* insert = nullptr;
    const TLxDBIndexSeriesDifferenceItem* remove = nullptr;
    const TLxDBIndexSeriesDifferenceItem* keep = nullptr;
    for (int i = 0; i < list->GetCount(); ++i) {
        const TLxDBIndexSeriesDifferenceItem* item = list->GetItem(i);
        (item->Action == lxsdUpdate ? update : item->Action == lxsdInsert ? insert : item->Action == lxsdDelete ? remove : keep) =
            item;
    }
    ASSERT_TRUE(update && insert && remove && keep);
    EXPECT_EQ(update->Model, QStringLiteral("COMMAS"));
    EXPECT_EQ(update->SeriesNames, QStringLiteral("S1,S2"));
    EXPECT_EQ(update->SeriesKind, 2);
    EXPECT_EQ(keep->Model, QStringLiteral("FINE"));
    EXPECT_EQ(insert->ManualId, bare);
    // The stored id 0x50000 has a low word of 0. The high word 5 is then added to 0xF000, giving
    // 0xF005, the 61445 found in the new row below.
    EXPECT_EQ(insert->LanguageId, 0xF005);
    EXPECT_EQ(insert->Author, 0);
    EXPECT_EQ(insert->Media, 1);
    EXPECT_EQ(insert->Version, QStringLiteral("B"));
    EXPECT_EQ(remove->SeriesId, orphan);

    ASSERT_TRUE(db.OpenWrite(false));
    QString log;
    // The log text is "T: " and the statement itself. In it the comma between S1 and S2 has become
    // a TAB, so each name stands between two TABs.
    EXPECT_TRUE(series->ApplySeriesDifference(*update, 0, log, QString()));
    EXPECT_EQ(log, QStringLiteral("T: UPDATE TBL_SERIES SET SER_NAMES='\tS1\tS2\t' WHERE (SER_ID=%1);").arg(update->SeriesId));
    // An insert has no stored names to go by, so the kind and the names come from the arguments: 2
    // ends up in SER_TYPE and N1,N2 is split into TAB separated names.
    EXPECT_TRUE(series->ApplySeriesDifference(*insert, 2, log, QStringLiteral("N1,N2")));
    EXPECT_TRUE(series->ApplySeriesDifference(*remove, 0, log, QString()));
    // A row to keep needs no change, and false is the answer for it too, so false does not always
    // mean a failed statement.
    EXPECT_FALSE(series->ApplySeriesDifference(*keep, 0, log, QString()));
    db.Close();
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT SER_MANID, SER_LANGID, SER_MEDIA, SER_TYPE, SER_NAMES FROM TBL_SERIES "
                                        "ORDER BY SER_MANID;"),
                   5),
              QStringLiteral("%1|0|0|2|\tS1\tS2\t;%2|0|0|2|\tX,Y\t;%3|61445|1|2|\tN1\tN2\t").arg(commas).arg(fine).arg(bare));

    // Every manual has its series row now.
    list.reset(series->EnumManualSeriesDifference());
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->GetCount(); ++i)
        EXPECT_EQ(list->GetItem(i)->Action, lxsdKeep);

    // A failed statement is logged with "F: ".
    ASSERT_TRUE(RunSql(file, {QStringLiteral("DROP TABLE TBL_SERIES;")}));
    ASSERT_TRUE(db.OpenWrite(false));
    TLxDBIndexSeriesDifferenceItem gone;
    gone.Action = lxsdDelete;
    gone.SeriesId = orphan;
    EXPECT_FALSE(series->ApplySeriesDifference(gone, 0, log, QString()));
    EXPECT_TRUE(log.startsWith(QStringLiteral("F: DELETE FROM TBL_SERIES")));
    db.Close();
    EXPECT_EQ(series->EnumManualSeriesDifference(), nullptr);
    EXPECT_TRUE(LogHas(QStringLiteral("TLxDBIndexSeriesTableConv.EnumManualSeriesDifference --- QueryError(")));
}

TEST_F(IndexWriterTest, RowsOfOneBracketAreKeptOrDiscardedTogether)
{
    const QString file = NewIndex();
    TLxDBIndexDatabseConv db(file);
    // A bracket needs the database open for writing, and a second one cannot be opened inside the
    // first.
    EXPECT_FALSE(db.BeginManualRows());
    ASSERT_TRUE(db.OpenWrite(false));
    ASSERT_TRUE(db.BeginManualRows());
    EXPECT_FALSE(db.BeginManualRows());
    AddManual(db, QStringLiteral("GONE"), QStringLiteral("A"), 5);
    // The name is added inside the bracket as well, so the empty TBL_NAMES at the end shows that
    // discarding reaches beyond the manual table.
    EXPECT_GT(db.GetNamesTable()->QueryInsertRecord(QStringLiteral("Gone")), 0);
    // Dropping rows would commit the bracket half-way.
    EXPECT_FALSE(db.DropManualRows(1, true));
    // The result says that the bracket was ended, not that rows were kept: discarding gives true,
    // and ending without an open bracket gives false.
    EXPECT_TRUE(db.EndManualRows(false));
    EXPECT_FALSE(db.InManualRows());

    ASSERT_TRUE(db.BeginManualRows());
    const std::int32_t id = AddManual(db, QStringLiteral("KEPT"), QStringLiteral("A"), 5);
    // A row that fails inside the bracket takes back only itself.
    TLxDBIndexManualRecord missing(db.GetManualTable());
    // No row has id 999, so this rewrite fails. The bracket stays open and KEPT, written before
    // it, is still committed by EndManualRows.
    missing.ID = 999;
    missing.Model = QStringLiteral("NONE");
    EXPECT_EQ(db.GetManualTable()->InsertRecord(missing), 0);
    EXPECT_TRUE(db.InManualRows());
    EXPECT_TRUE(db.EndManualRows(true));
    EXPECT_FALSE(db.EndManualRows(true));
    db.Close();
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT MAN_ID, MAN_MODEL FROM TBL_MANUAL;"), 2),
              QStringLiteral("%1|KEPT").arg(id));
    EXPECT_EQ(Value(file, QStringLiteral("SELECT count(*) FROM TBL_NAMES;")), QStringLiteral("0"));
}
