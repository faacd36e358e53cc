/*
 * Checks the base of the index database: creating its layout, reading and writing its version row,
 * judging that layout's version, turning version letters into numbers and back, and clearing a
 * manual record. A test makes its database under DbFile, either through NewIndex or with raw SQL
 * for odd layouts, and then works on it through TLxDBIndexDatabseBase and its version table. What
 * reached the file is mostly checked with QueryValue, which takes the path rather than the object
 * under test. The open state matters throughout: a call that opens the database itself has to
 * leave it closed, and one told not to open it depends on its caller.
 */
#include "DbTestSupport.h"
#include "TestProcess.h"

#include "WinMessages.h"

#include "LxDBIndexDatabseBase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

namespace {

// An index database that creates the layout and its first version row, as the writer does.
class NewIndexDatabase : public TLxDBIndexDatabseBase {
public:
    using TLxDBIndexDatabseBase::TLxDBIndexDatabseBase;

protected:
    // Index 0 is the version table, whose statement later tests run alone. Index 8, one past the
    // eight tables, gives an empty text.
    QString GetCreateTableSQL(int Index) override { return KesIndexTableCreateSQL(Index); }
    bool AfterCreateTables() override
    {
        // False means that no opening is made here, so this relies on CreateTables still having
        // the database open for writing. The 0 is not stored as it stands: the row gets view
        // version 10140000.
        GetVersionTable()->WriteVersion(false, 0);
        return true;
    }
};

class LxDBIndexDatabseBaseTest : public DbTest {
protected:
    QString NewIndex()
    {
        const QString file = DbFile(QStringLiteral("folindex.osql"));
        NewIndexDatabase db(file);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns a QString.
        EXPECT_TRUE(db.CreateTables());
        return file;
    }
};

} // namespace

TEST_F(LxDBIndexDatabseBaseTest, LayoutIsCreatedWithItsVersionRow)
{
    // Taken before the file is made, so the stored time can be bounded on both sides without
    // knowing the exact second of the write.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString file = NewIndex();

    struct Table {
        const char* name;
        int columns;
    };
    // The numbers are column counts. A column added to or dropped from a create statement needs
    // the same change here.
    const Table tables[] = {{"TBL_VERSION", 9}, {"TBL_MANUAL", 28}, {"TBL_NAMES", 2}, {"TBL_CATEGORY", 16},
                            {"TBL_JOINS", 15},  {"TBL_ILLUSTS", 9}, {"TBL_SERIES", 10}, {"TBL_MASTER", 6}};
    TLxDBIndexDatabseBase db(file);
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_TRUE(db.QueryExistsTable(QLatin1String(t.name)));
        EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT count(*) FROM pragma_table_info('%1');").arg(QLatin1String(t.name))),
                  QString::number(t.columns));
    }
    EXPECT_TRUE(KesIndexTableCreateSQL(8).isEmpty());
    // The engine gives the keys.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("INSERT INTO TBL_NAMES (NAM_NAME) VALUES('A');")}));
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT NAM_ID FROM TBL_NAMES;")), QStringLiteral("1"));

    TLxDBIndexVersionTable* version = db.GetVersionTable();
    // The table object is made once and handed out again, so values read through one pointer are
    // seen through the other.
    EXPECT_EQ(db.GetVersionTable(), version);
    ASSERT_TRUE(version->ReadOneRecord());
    EXPECT_TRUE(version->GetValid());
    EXPECT_EQ(version->GetVersion(), 4);
    EXPECT_EQ(version->GetViewVersion(), 10140000);
    const qint64 updated = TOstSQLite::OstDateTimeToUnix(version->GetUpdated());
    EXPECT_GE(updated, before);
    EXPECT_LE(updated, QDateTime::currentSecsSinceEpoch());
    // ReadOneRecord opened the database for itself and has closed it again.
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(KesCheckIndexDatabaseVersion(file));
}

TEST_F(LxDBIndexDatabseBaseTest, WriteVersionReplacesTheRow)
{
    const QString file = NewIndex();
    TLxDBIndexDatabseBase db(file);
    TLxDBIndexVersionTable* version = db.GetVersionTable();
    // The reserved fields are plain members that WriteVersion stores with the row, so they must be
    // set before the call. 1LL << 40 does not fit in 32 bits, and the text holds a quote and a %9,
    // which careless SQL quoting or a later QString::arg would damage.
    version->ReservedNumber1 = 7;
    version->ReservedValue2 = 1LL << 40;
    version->ReservedText1 = QStringLiteral("it's %9");
    ASSERT_TRUE(version->WriteVersion(true, 12345));
    EXPECT_EQ(version->GetViewVersion(), 12345);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT count(*) FROM TBL_VERSION;")), QStringLiteral("1"));

    // A second object starts with fields of its own, so the values below can come only from the
    // file.
    TLxDBIndexDatabseBase other(file);
    TLxDBIndexVersionTable* read = other.GetVersionTable();
    ASSERT_TRUE(read->ReadOneRecord());
    EXPECT_EQ(read->GetViewVersion(), 12345);
    EXPECT_EQ(read->ReservedNumber1, 7);
    EXPECT_EQ(read->ReservedValue2, 1LL << 40);
    EXPECT_EQ(read->ReservedText1, QStringLiteral("it's %9"));
    EXPECT_TRUE(read->ReservedText2.isEmpty());

    // Without an opening of its own it needs the caller's.
    CountRetryPauses();
    // Nothing is open at this point, so the write fails. After OpenWrite the same call succeeds
    // and leaves the caller's opening in place, which is why Close is called here.
    EXPECT_FALSE(read->WriteVersion(false, 0));
    ASSERT_TRUE(other.OpenWrite(false));
    EXPECT_TRUE(read->WriteVersion(false, 0));
    EXPECT_TRUE(other.IsOpen());
    other.Close();
    // group_concat joins the values of all rows, so a row left over from the earlier write would
    // show up as a second number beside 10140000.
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(VER_VIEW) FROM TBL_VERSION;")), QStringLiteral("10140000"));
}

TEST_F(LxDBIndexDatabseBaseTest, NewestRowIsRead)
{
    const QString file = DbFile(QStringLiteral("two.osql"));
    // Each text fills the gap in VALUES(%1): the first becomes VALUES(100, 3), (200, 4). With both
    // orders tried, version 4 can win only by its later time 200, not by its place in the table.
    for (const char* order : {"100, 3), (200, 4", "200, 4), (100, 3"}) {
        SCOPED_TRACE(order);
        // Both rounds use one file name, so the first round's table must be gone before the second
        // creates it again.
        QFile::remove(file);
        ASSERT_TRUE(RunSql(file, {KesIndexTableCreateSQL(0),
                                  QStringLiteral("INSERT INTO TBL_VERSION (VER_UPDATE, VERSION) VALUES(%1);")
                                      .arg(QLatin1String(order))}));
        TLxDBIndexDatabseBase db(file);
        ASSERT_TRUE(db.GetVersionTable()->ReadOneRecord());
        EXPECT_EQ(db.GetVersionTable()->GetVersion(), 4);
        EXPECT_EQ(TOstSQLite::OstDateTimeToUnix(db.GetVersionTable()->GetUpdated()), 200);
    }
}

TEST_F(LxDBIndexDatabseBaseTest, LayoutCheck)
{
    // A file that does not exist passes the check; only a database that is there can be refused.
    EXPECT_TRUE(KesCheckIndexDatabaseVersion(DbFile(QStringLiteral("missing.osql"))));
    const QString old = DbFile(QStringLiteral("old.osql"));
    ASSERT_TRUE(RunSql(old, {KesIndexTableCreateSQL(0),
                             QStringLiteral("INSERT INTO TBL_VERSION (VERSION, VER_UPDATE) VALUES(3, 1);")}));
    // Version 3 is refused, while the freshly made layout with version 4 passed in the first test.
    EXPECT_FALSE(KesCheckIndexDatabaseVersion(old));

    // An empty version table is read twelve times, then refused.
    const QString empty = DbFile(QStringLiteral("empty.osql"));
    ASSERT_TRUE(RunSql(empty, {KesIndexTableCreateSQL(0)}));
    TLxDBIndexDatabseBase db(empty);
    QElapsedTimer timer;
    // Twelve reads have eleven pauses between them, so the lower bound of 1100 ms below stands for
    // 100 ms a pause.
    timer.start();
    EXPECT_FALSE(db.GetVersionTable()->ReadOneRecordRetry());
    // The pauses between the reads were taken; a loaded machine only makes them longer.
    EXPECT_GE(timer.elapsed(), 1100);
    EXPECT_FALSE(db.GetVersionTable()->GetValid());
    EXPECT_EQ(db.GetVersionTable()->GetVersion(), 0);
    // An existing file without a version row is refused, unlike the missing file above.
    EXPECT_FALSE(KesCheckIndexDatabaseVersion(empty));
}

TEST_F(LxDBIndexDatabseBaseTest, RetriedReadFindsTheRowAnotherProcessWrites)
{
    const QString file = DbFile(QStringLiteral("late.osql"));
    ASSERT_TRUE(RunSql(file, {KesIndexTableCreateSQL(0)}));
    TestProcess writer;
    // The helper holds its write back until it is sent the line "write", so the table is still
    // empty when the reading starts.
    ASSERT_TRUE(writer.Start(QStringLiteral("dbtest_helper"), {QStringLiteral("version"), file, QStringLiteral("0")}));
    // The row is written from this thread's pump, which runs during the pauses between reads.
    QString written;
    // The 150 ms are longer than one pause of about 100 ms, so the first read finds no row, and
    // far shorter than the 1100 ms of all pauses. The callback stops its timer first, so it runs
    // once, and then waits for the helper's answer before the reading goes on.
    const win::UINT_PTR timer = win::SetTimer(0, 0, 150, [&](win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
        win::KillTimer(0, id);
        writer.SendLine(QStringLiteral("write"));
        written = writer.WaitForLine(QStringLiteral("VERSION"));
    });
    ASSERT_NE(timer, 0u);
    TLxDBIndexDatabseBase db(file);
    EXPECT_TRUE(db.GetVersionTable()->ReadOneRecordRetry());
    // Repeated for the case that the timer never fired: the callback refers to locals of this test
    // and must not run after they are gone.
    win::KillTimer(0, timer);
    EXPECT_EQ(db.GetVersionTable()->GetVersion(), 4);
    EXPECT_EQ(written, QStringLiteral("VERSION 1"));
}

TEST_F(LxDBIndexDatabseBaseTest, FailedWriteKeepsTheOldRowAndFailedReadIsLogged)
{
    // A version table of another layout: the old row is deleted, the insert fails.
    const QString file = DbFile(QStringLiteral("narrow.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE TBL_VERSION (VERSION INTEGER, VER_UPDATE INT64);"),
                              QStringLiteral("INSERT INTO TBL_VERSION VALUES(3, 5);")}));
    CountRetryPauses();
    TLxDBIndexDatabseBase db(file);
    // The delete and the insert count as one step. When the insert fails, the delete is undone
    // too, so the query below still finds 3/5.
    EXPECT_FALSE(db.GetVersionTable()->WriteVersion(true, 0));
    EXPECT_FALSE(db.GetVersionTable()->GetValid());
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT VERSION || '/' || VER_UPDATE FROM TBL_VERSION;")),
              QStringLiteral("3/5"));

    const QString bare = DbFile(QStringLiteral("bare.osql"));
    // Here the version table is absent, not just empty, so the statement itself fails and the
    // failure goes to the log with its routine, file and SQL.
    ASSERT_TRUE(RunSql(bare, {QStringLiteral("CREATE TABLE X (A INTEGER);")}));
    TLxDBIndexDatabseBase none(bare);
    EXPECT_FALSE(none.GetVersionTable()->ReadOneRecord());
    EXPECT_TRUE(LogHasQueryError(QStringLiteral("TLxDBIndexVersionTable.ReadOneRecord"), bare,
                                 QStringLiteral("SELECT * FROM TBL_VERSION ORDER BY VER_UPDATE DESC;")))
        << LogLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LxDBIndexDatabseBaseTest, VersionLettersAndNumbers)
{
    struct Case {
        const char* text;
        std::int32_t number;
    };
    // Each letter takes two decimal digits, A being 1 and Z 26: "BAA" is 2 * 10000 + 1 * 100 + 1 =
    // 20101. Blanks around the text are dropped and small letters count as capitals.
    for (const Case& c : {Case{"A", 1}, Case{" b ", 2}, Case{"AB", 102}, Case{"Z", 26}, Case{"", 0}, Case{"BAA", 20101}})
        EXPECT_EQ(KesLetterCodeToNumber(QLatin1String(c.text)), c.number) << c.text;
    // The way back is no exact mirror: "Z" reads as 26 but is written from 2600, whose last two
    // digits are 00 and give no letter. 126 splits into 1 and 26, so "AZ". Zero and negative
    // numbers give an empty text.
    for (const Case& c : {Case{"AB", 102}, Case{"Z", 2600}, Case{"", 0}, Case{"", -5}, Case{"BAA", 20101}, Case{"AZ", 126}})
        EXPECT_EQ(KesNumberToLetterCode(c.number), QLatin1String(c.text)) << c.number;
}

TEST_F(LxDBIndexDatabseBaseTest, ManualRecordStartsCleared)
{
    // No file is written at this path; a record can be made and cleared without one.
    TLxDBIndexDatabseBase db(DbFile(QStringLiteral("r.osql")));
    TLxDBIndexVersionTable table(&db);
    TLxDBIndexManualRecord record(&table);
    EXPECT_EQ(record.ID, 0);
    // A cleared status is -1 because 0 is a status that stored manuals really have.
    EXPECT_EQ(record.Status, -1);
    record.ID = 5;
    record.Status = 3;
    record.Title = QStringLiteral("t");
    record.Clear();
    EXPECT_EQ(record.ID, 0);
    EXPECT_EQ(record.Status, -1);
    EXPECT_TRUE(record.Title.isEmpty());
}
