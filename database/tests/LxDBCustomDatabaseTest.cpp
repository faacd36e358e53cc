#include "DbTestSupport.h"
#include "TestProcess.h"

#include "LxDBCustomDatabase.h"
#include "OstStrUtl.h"

#include "WinMessages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <limits>
#include <thread>

namespace {

class LxDBCustomDatabaseTest : public DbTest {
protected:
    static bool LockFileExists(const QString& file) { return QFile::exists(file + QStringLiteral(".$wlck")); }

    static QString Pragma(TLxDBCustomDatabase& db, const QString& name)
    {
        TOstSQLite* sqlite = db.GetSQLite();
        QString text;
        if (sqlite->BeginQuery(QStringLiteral("PRAGMA ") + name + QLatin1Char(';')) && sqlite->NextQuery() == OST_SQLITE_ROW)
            sqlite->GetColText(0, text);
        sqlite->EndQuery();
        return text;
    }
};

// Another process that holds a database open for writing.
struct Writer {
    TestProcess process;
    bool Start(const QString& file, int ms)
    {
        return process.Start(QStringLiteral("dbtest_helper"), {QStringLiteral("write"), file, QString::number(ms)})
               && process.WaitForLine(QStringLiteral("WRITE")) == QLatin1String("WRITE 1");
    }
};

class TwoTables : public TLxDBCustomDatabase {
public:
    using TLxDBCustomDatabase::TLxDBCustomDatabase;
    int afterCalls = 0;
    int levelInAfter = 0;

protected:
    QString GetCreateTableSQL(int Index) override
    {
        switch (Index) {
        case 0:
            return QStringLiteral("CREATE TABLE A (ID INTEGER PRIMARY KEY, NAME TEXT);");
        case 1:
            return QStringLiteral("CREATE TABLE B (X INTEGER);");
        default:
            return TLxDBCustomDatabase::GetCreateTableSQL(Index);
        }
    }
    bool AfterCreateTables() override
    {
        ++afterCalls;
        levelInAfter = GetWriteLevel();
        return true;
    }
};

} // namespace

TEST_F(LxDBCustomDatabaseTest, NestedOpeningsShareOneConnection)
{
    const QString file = DbFile(QStringLiteral("n.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    TLxDBCustomDatabase db(file, lxjkDELETE);
    TLxDBCustomTable table(&db);

    ASSERT_TRUE(table.OpenRead(false));
    ASSERT_TRUE(table.OpenRead(false));
    EXPECT_EQ(db.GetReadLevel(), 2);
    EXPECT_FALSE(LockFileExists(file));
    table.Close();
    EXPECT_TRUE(db.IsOpen());
    table.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.GetSQLite()->IsOpen());
    table.Close(); // one too many does nothing
    EXPECT_EQ(db.GetReadLevel(), 0);

    // Writing ends a reading of any depth; a reading inside a writing counts as writing.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db.OpenRead(false));
    ASSERT_TRUE(db.OpenWrite(false));
    EXPECT_EQ(db.GetWriteLevel(), 1);
    EXPECT_EQ(db.GetReadLevel(), 0);
    EXPECT_TRUE(db.IsWriting());
    EXPECT_TRUE(LockFileExists(file));
    ASSERT_TRUE(db.OpenRead(false));
    EXPECT_EQ(db.GetWriteLevel(), 2);
    EXPECT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral("INSERT INTO T VALUES(5);")));
    db.Close();
    EXPECT_TRUE(db.IsWriting());
    EXPECT_TRUE(LockFileExists(file));
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(LockFileExists(file));
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT A FROM T;")), QStringLiteral("5"));
}

TEST_F(LxDBCustomDatabaseTest, WriterOfTheProcessWritesWhileAReaderHasTheFileOpen)
{
    const QString file = DbFile(QStringLiteral("both.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    TLxDBCustomDatabase reader(file, lxjkDELETE);
    TLxDBCustomDatabase second(file, lxjkDELETE);
    ASSERT_TRUE(reader.OpenRead(false));
    ASSERT_TRUE(second.OpenRead(false));

    CountRetryPauses();
    TLxDBCustomDatabase writer(file, lxjkDELETE);
    ASSERT_TRUE(writer.OpenWrite(false));
    EXPECT_TRUE(writer.GetSQLite()->ExecSQL(QStringLiteral("INSERT INTO T VALUES(7);")));
    EXPECT_EQ(Pauses(), 0);
    writer.Close();

    // The readers see what was written, and still cannot write themselves.
    TOstSQLite* sqlite = reader.GetSQLite();
    ASSERT_TRUE(sqlite->BeginQuery(QStringLiteral("SELECT A FROM T;")));
    ASSERT_EQ(sqlite->NextQuery(), OST_SQLITE_ROW);
    EXPECT_EQ(sqlite->GetColIntDef(0, 0), 7);
    sqlite->EndQuery();
    EXPECT_FALSE(second.GetSQLite()->ExecSQL(QStringLiteral("INSERT INTO T VALUES(8);")));
    reader.Close();
    second.Close();
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(A) FROM T;")), QStringLiteral("7"));
}

TEST_F(LxDBCustomDatabaseTest, FailedOpenWriteLeavesNoLock)
{
    // A folder where the file should be: the lock is taken, the engine refuses.
    const QString file = DbFile(QStringLiteral("dir.osql"));
    ASSERT_TRUE(QDir().mkpath(file));
    TLxDBCustomDatabase db(file, lxjkDELETE);
    EXPECT_FALSE(db.OpenWrite(false));
    EXPECT_FALSE(LockFileExists(file));
    EXPECT_EQ(db.GetWriteLevel(), 0);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.OpenRead(false));

    ASSERT_TRUE(QDir().rmdir(file));
    EXPECT_TRUE(db.OpenWrite(false));
    db.Close();

    TLxDBCustomDatabase nowhere(Root() + QStringLiteral("/missing/x.osql"), lxjkDELETE);
    nowhere.GetWriteLock()->WaitSeconds = 1; // no lock file can be made there
    EXPECT_FALSE(nowhere.OpenWrite(false));
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/missing")));
}

TEST_F(LxDBCustomDatabaseTest, WriterOfAnotherProcessKeepsWritersAndReadersWaiting)
{
    const QString file = DbFile(QStringLiteral("w.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    Writer holder;
    ASSERT_TRUE(holder.Start(file, 0));
    ASSERT_TRUE(LockFileExists(file));

    TLxDBCustomDatabase db(file, lxjkDELETE);
    db.GetWriteLock()->WaitSeconds = 1;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(db.OpenWrite(false));
    EXPECT_GE(timer.elapsed(), 1000);
    timer.restart();
    EXPECT_FALSE(db.OpenRead(false));
    EXPECT_GE(timer.elapsed(), 1000);

    // A WAL writer takes no lock file, but its readers wait for one of another writer.
    TLxDBCustomDatabase wal(file, lxjkWAL);
    wal.GetWriteLock()->WaitSeconds = 1;
    EXPECT_TRUE(wal.OpenWrite(false));
    wal.Close();
    EXPECT_FALSE(wal.OpenRead(false));

    holder.process.SendLine(QStringLiteral("close"));
    ASSERT_FALSE(holder.process.WaitForLine(QStringLiteral("CLOSED")).isEmpty());
    EXPECT_TRUE(db.OpenRead(false));
    db.Close();
    EXPECT_TRUE(db.OpenWrite(false));
    db.Close();
}

TEST_F(LxDBCustomDatabaseTest, OpeningWaitsUntilTheOtherWriterCloses)
{
    const QString file = DbFile(QStringLiteral("wait.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    for (bool forWrite : {false, true}) {
        SCOPED_TRACE(forWrite ? "writer" : "reader");
        Writer holder;
        ASSERT_TRUE(holder.Start(file, 0));
        TLxDBCustomDatabase db(file, lxjkDELETE);
        // The other writer closes from this thread's pump, which runs while the open waits.
        bool closed = false;
        const win::UINT_PTR timer = win::SetTimer(0, 0, 200, [&](win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
            win::KillTimer(0, id);
            holder.process.SendLine(QStringLiteral("close"));
            closed = !holder.process.WaitForLine(QStringLiteral("CLOSED")).isEmpty();
        });
        ASSERT_NE(timer, 0u);
        EXPECT_TRUE(forWrite ? db.OpenWrite(false) : db.OpenRead(false));
        EXPECT_TRUE(closed) << "opened without waiting for the other writer";
        win::KillTimer(0, timer);
        EXPECT_EQ(LockFileExists(file), forWrite);
        db.Close();
    }
}

TEST_F(LxDBCustomDatabaseTest, JournalSettingsOfTheKindAndDeleteFullAfterClose)
{
    struct Case {
        win::BYTE kind;
        const char* mode;
        const char* synchronous;
        bool lock;
    };
    const Case cases[] = {{lxjkDELETE, "delete", "2", true}, {lxjkMEMORY, "memory", "0", true}, {lxjkWAL, "wal", "1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString file = DbFile(QStringLiteral("j%1.osql").arg(c.kind));
        TLxDBCustomDatabase db(file, c.kind);
        ASSERT_TRUE(db.OpenWrite(false));
        EXPECT_EQ(Pragma(db, QStringLiteral("journal_mode")), QLatin1String(c.mode));
        EXPECT_EQ(Pragma(db, QStringLiteral("synchronous")), QLatin1String(c.synchronous));
        EXPECT_EQ(LockFileExists(file), c.lock);
        ASSERT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES(1);")));
        db.Close();
        EXPECT_EQ(db.GetSQLite()->GetJournalMode(), ostjmDELETE);
        EXPECT_EQ(db.GetSQLite()->GetSynchronous(), ostsyFULL);

        // The file is left in rollback-journal form (header bytes 18 and 19 are 1).
        const QByteArray header = ReadFile(file).left(20);
        ASSERT_EQ(header.size(), 20);
        EXPECT_EQ(int(header.at(18)), 1);
        EXPECT_EQ(int(header.at(19)), 1);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));

        // A reading connection of any kind runs with DELETE and FULL.
        ASSERT_TRUE(db.OpenRead(true));
        EXPECT_EQ(Pragma(db, QStringLiteral("journal_mode")), QStringLiteral("delete"));
        EXPECT_EQ(Pragma(db, QStringLiteral("synchronous")), QStringLiteral("2"));
        EXPECT_EQ(db.GetSQLite()->GetMmapSize(), std::numeric_limits<std::int64_t>::max());
        db.Close();
    }
}

TEST_F(LxDBCustomDatabaseTest, CreateTablesRunsTheStatementsOfTheSubclass)
{
    TLxDBCustomDatabase plain(DbFile(QStringLiteral("plain.osql")), lxjkDELETE);
    EXPECT_FALSE(plain.CreateTables());
    EXPECT_FALSE(QFile::exists(DbFile(QStringLiteral("plain.osql"))));

    const QString file = DbFile(QStringLiteral("two.osql"));
    WriteFile(file + QStringLiteral("-journal"), QByteArray("stale"));
    TwoTables db(file, lxjkDELETE);
    ASSERT_TRUE(db.CreateTables());
    EXPECT_EQ(db.afterCalls, 1);
    EXPECT_EQ(db.levelInAfter, 1);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(LockFileExists(file));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
    EXPECT_TRUE(db.QueryExistsTable(QStringLiteral("A")));
    EXPECT_TRUE(db.QueryExistsTable(QStringLiteral("B")));
    EXPECT_FALSE(db.QueryExistsTable(QStringLiteral("C")));

    // An existing table fails its statement.
    CountRetryPauses();
    EXPECT_FALSE(db.CreateTables());
    EXPECT_EQ(db.afterCalls, 1);
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(LxDBCustomDatabaseTest, RecordsAreDeletedAndUpdatedByIdInATransaction)
{
    const QString file = DbFile(QStringLiteral("rec.osql"));
    TwoTables db(file, lxjkDELETE);
    ASSERT_TRUE(db.CreateTables());
    CountRetryPauses();
    EXPECT_FALSE(db.DeleteRecordID(1, QStringLiteral("A"), QStringLiteral("ID"))); // not open

    ASSERT_TRUE(db.OpenWrite(false));
    ASSERT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral("INSERT INTO A VALUES(1, 'a'); INSERT INTO A VALUES(2, 'b');")));
    EXPECT_FALSE(db.DeleteRecordID(0, QStringLiteral("A"), QStringLiteral("ID")));
    EXPECT_EQ(Pauses(), 0); // nothing was run
    EXPECT_TRUE(db.DeleteRecordID(2, QStringLiteral("A"), QStringLiteral("ID")));
    EXPECT_TRUE(db.UpdateRecordID(1, QStringLiteral("A"), QStringLiteral("NAME=") + OstQuoteText(QStringLiteral("it's %4")),
                                  QStringLiteral("ID")));
    EXPECT_FALSE(db.UpdateRecordID(1, QStringLiteral("A"), QStringLiteral("NOPE=1"), QStringLiteral("ID")));
    // No transaction was left open by the failure.
    EXPECT_TRUE(db.GetSQLite()->BeginTP(QStringLiteral("A")));
    EXPECT_TRUE(db.GetSQLite()->CommitTP(QStringLiteral("A")));
    db.Close();
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(ID || ':' || NAME) FROM A;")),
              QStringLiteral("1:it's %4"));
}

TEST_F(LxDBCustomDatabaseTest, TableNamesAreQuotedAndFailedQueriesLogged)
{
    const QString file = DbFile(QStringLiteral("names.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE \"it's\" (A INTEGER);")}));
    TLxDBCustomDatabase db(file, lxjkDELETE);
    EXPECT_TRUE(db.QueryExistsTable(QStringLiteral("it's")));
    EXPECT_FALSE(db.QueryExistsTable(QStringLiteral("x')OR('1'='1")));
    EXPECT_FALSE(db.IsOpen());

    // A file that is no database: the statement cannot be prepared.
    const QString broken = DbFile(QStringLiteral("broken.osql"));
    WriteFile(broken, QByteArray(2048, 'x'));
    TLxDBCustomDatabase bad(broken, lxjkDELETE);
    EXPECT_FALSE(bad.QueryExistsTable(QStringLiteral("T")));
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_TRUE(LogHasQueryError(
        QStringLiteral("TLxDBCustomDatabase.QueryExistsTable"), broken,
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE((type='table')AND(name='T'));")))
        << LogLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LxDBCustomDatabaseTest, LanguageConditions)
{
    struct Case {
        TLxLanguageSelection languages;
        bool exclude;
        const char* sql;
    };
    const Case cases[] = {
        {KesSingleLanguageSelection(1041), false, "(MAN_LANGID=1041)"},
        {KesSingleLanguageSelection(1041), true, "(MAN_LANGID<>1041)"},
        {KesSingleLanguageSelection(0xF003), false, "(MAN_LANGID>=65536)"},
        {KesMakeLanguageSelection(0xFFFF, 1041, 1033), false, "((MAN_LANGID=1041)OR(MAN_LANGID=1033))"},
        {KesMakeLanguageSelection(0xFFFF, 1041, 0xF001), false, "((MAN_LANGID=1041)OR(MAN_LANGID>=65536))"},
        {KesMakeLanguageSelection(0xFFFF, 0xF002, 1033), true, "((MAN_LANGID<65536)AND(MAN_LANGID<>1033))"},
        {KesMakeLanguageSelection(0xFFFF, 1041, 0xF001), true, "((MAN_LANGID<>1041)AND(MAN_LANGID<65536))"},
    };
    for (const Case& c : cases) {
        QString sql;
        KesMakeLangIDCondition(c.languages, QStringLiteral("MAN_LANGID"), c.exclude, sql);
        EXPECT_EQ(sql, QLatin1String(c.sql));
    }
}

namespace {

constexpr const char* kCrashTable = "CREATE TABLE T (B INTEGER, K INTEGER, D BLOB);";

QString IntegrityOf(TLxDBCustomDatabase& db)
{
    TOstSQLite* sqlite = db.GetSQLite();
    QString text;
    if (sqlite->BeginQuery(QStringLiteral("PRAGMA integrity_check;")) && sqlite->NextQuery() == OST_SQLITE_ROW)
        sqlite->GetColText(0, text);
    sqlite->EndQuery();
    return text;
}

// "<rows>/<batches whose row count is not Rows>" of T.
QString BatchesOf(TLxDBCustomDatabase& db, int rows)
{
    TOstSQLite* sqlite = db.GetSQLite();
    QString text = QStringLiteral("<none>");
    const QString sql = QStringLiteral("SELECT (SELECT count(*) FROM T) || '/' || "
                                       "(SELECT count(*) FROM (SELECT B FROM T GROUP BY B HAVING count(*) <> %1));")
                            .arg(rows);
    if (sqlite->BeginQuery(sql) && sqlite->NextQuery() == OST_SQLITE_ROW)
        sqlite->GetColText(0, text);
    sqlite->EndQuery();
    return text;
}

} // namespace

TEST_F(LxDBCustomDatabaseTest, JournalDeletionRollsAHotJournalBackFirst)
{
    const QString file = DbFile(QStringLiteral("hot.osql"));
    ASSERT_TRUE(RunSql(file, {QLatin1String(kCrashTable),
                              QStringLiteral("WITH RECURSIVE N(K) AS (SELECT 0 UNION ALL SELECT K + 1 FROM N WHERE K < 49) "
                                             "INSERT INTO T SELECT 1, K, randomblob(3000) FROM N;")}));
    const QString content = QStringLiteral("SELECT group_concat(K || ':' || hex(substr(D, 1, 8)) || hex(substr(D, 2990))) "
                                           "FROM (SELECT K, D FROM T ORDER BY K);");
    const QString rows = QueryValue(file, content);
    const QByteArray before = ReadFile(file);
    {
        TestProcess writer;
        ASSERT_TRUE(writer.Start(QStringLiteral("dbtest_helper"), {QStringLiteral("spill"), file}));
        ASSERT_FALSE(writer.WaitForLine(QStringLiteral("SPILLED")).isEmpty());
        writer.Kill();
        ASSERT_TRUE(writer.WaitForExit());
    }
    // The dead writer's pages are in the file; only its journal can undo them.
    ASSERT_TRUE(QFile::exists(file + QStringLiteral("-journal")));
    ASSERT_NE(ReadFile(file), before);

    TLxDBCustomDatabase db(file, lxjkDELETE);
    db.GetWriteLock()->StaleMinutes = 0; // the dead writer's lock file is free at once
    ASSERT_TRUE(db.OpenWrite(true));
    EXPECT_EQ(IntegrityOf(db), QStringLiteral("ok"));
    EXPECT_EQ(BatchesOf(db, 50), QStringLiteral("50/0"));
    db.Close();
    EXPECT_EQ(QueryValue(file, content), rows);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));

    // A journal that is not hot (no header) is simply deleted.
    WriteFile(file + QStringLiteral("-journal"), QByteArray(512, '\0'));
    ASSERT_TRUE(db.OpenWrite(true));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
    EXPECT_EQ(BatchesOf(db, 50), QStringLiteral("50/0"));
    db.Close();
}

TEST_F(LxDBCustomDatabaseTest, WriterKilledInsideItsTransactionLeavesAllOrNoneOfIt)
{
    const QString file = DbFile(QStringLiteral("killed.osql"));
    ASSERT_TRUE(RunSql(file, {QLatin1String(kCrashTable)}));
    constexpr int kRows = 40;
    QRandomGenerator random(20261215);
    int hotJournals = 0;
    int lastCommitted = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        {
            TestProcess writer;
            ASSERT_TRUE(writer.Start(QStringLiteral("dbtest_helper"),
                                     {QStringLiteral("churn"), file, QString::number(kRows)}));
            ASSERT_FALSE(writer.WaitForLine(QStringLiteral("COMMITTED")).isEmpty());
            // Somewhere inside a later transaction, or between two.
            std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(40)));
            writer.Kill();
            ASSERT_TRUE(writer.WaitForExit());
            for (const QString& line : writer.Lines())
                if (line.startsWith(QStringLiteral("COMMITTED ")))
                    lastCommitted = std::max(lastCommitted, line.mid(10).toInt());
        }
        if (QFile::exists(file + QStringLiteral("-journal")))
            ++hotJournals;

        // Whoever opens next, with or without journal deletion, finds whole transactions
        // and takes the dead writer's lock.
        TLxDBCustomDatabase db(file, lxjkDELETE);
        db.GetWriteLock()->StaleMinutes = 0;
        db.GetWriteLock()->WaitSeconds = 5;
        ASSERT_TRUE(db.OpenWrite(round % 2 == 0));
        EXPECT_EQ(IntegrityOf(db), QStringLiteral("ok"));
        const QStringList counts = BatchesOf(db, kRows).split(u'/');
        ASSERT_EQ(counts.size(), 2);
        EXPECT_EQ(counts[1], QStringLiteral("0"));
        EXPECT_GE(counts[0].toInt(), lastCommitted * kRows); // nothing committed is lost
        db.Close();
    }
    // The kills did land inside transactions.
    EXPECT_GT(hotJournals, 0);
}
