/*
 * Exercises the loader of the SQLite engine and the TOstSQLite connection class on real database
 * files. What happens with refused and missing libraries is tested in a helper process with a
 * program folder of its own, because a process remembers a refusal until it ends. The other tests
 * run in the test process: RunSql usually prepares a file, TOstSQLite works on it, and QueryValue
 * reads the result back. Retries are watched through the sleep hook that runs between a failed try
 * and the next one, so a pause count tells the number of tries: ten pauses mean eleven tries.
 */
#include "DbTestSupport.h"
#include "TestProcess.h"

#include "OstSQLite.h"

#include "WinThreads.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>

namespace {

// A probe program copied into a folder of its own, so that folder is its program folder.
class Probe {
public:
    // QFile::copy does not overwrite, so a folder that already holds a helper makes Start return
    // false, and two probes cannot share one. A failed mkpath shows up here too, since the copy
    // then has nowhere to go.
    bool Start(const QString& folder)
    {
        QDir().mkpath(folder);
        const QString copy = folder + QStringLiteral("/dbtest_helper");
        if (!QFile::copy(TestProcess::ProgramPath(QStringLiteral("dbtest_helper")), copy))
            return false;
        return process_.Start(copy, {QStringLiteral("probe")});
    }
    // The answer argument names the kind of line to wait for, and the whole line comes back:
    // asking "load" with "LOAD" returns a text such as "LOAD 0 1", so callers can compare the
    // numbers as well.
    QString Ask(const QString& command, const QString& answer)
    {
        process_.SendLine(command);
        return process_.WaitForLine(answer);
    }

private:
    TestProcess process_;
};

bool PutLibrary(const QString& source, const QString& folder, const QString& name)
{
    // QFile::copy refuses an existing target, so replacing a library under the same name needs the
    // removal first. On the first call there is nothing to remove, which is why the result is
    // ignored.
    QFile::remove(folder + QLatin1Char('/') + name);
    return QFile::copy(TestProcess::ProgramPath(source), folder + QLatin1Char('/') + name);
}

class OstSQLiteTest : public DbTest {};

} // namespace

TEST_F(OstSQLiteTest, LoadsTheEngineOfItsOwnFolderOnce)
{
    const std::intptr_t handle = OstLoadSQLiteLibrary();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(OstLoadSQLiteLibrary(), handle);
    EXPECT_FALSE(OstIsSQLiteLibraryRefused());

    // A release forgets the library; the next open loads it again.
    OstReleaseSQLiteLibrary();
    TOstSQLite sqlite;
    // The Open that directly follows a release reports -1, and the identical call succeeds once
    // OstIsSQLiteLibraryLoaded has returned true. The check between the two calls is therefore
    // part of the sequence.
    EXPECT_EQ(sqlite.Open(DbFile(QStringLiteral("a.osql")), true), -1);
    ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    EXPECT_EQ(sqlite.Open(DbFile(QStringLiteral("a.osql")), true), 0);
}

TEST_F(OstSQLiteTest, ConnectionOpenedBeforeAReleaseStaysItsOwn)
{
    // The two files hold different tables, so a statement that went to the wrong connection would
    // fail for want of its table instead of passing unnoticed.
    const QString first = DbFile(QStringLiteral("first.osql"));
    const QString second = DbFile(QStringLiteral("second.osql"));
    ASSERT_TRUE(RunSql(first, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    ASSERT_TRUE(RunSql(second, {QStringLiteral("CREATE TABLE U (B INTEGER);")}));
    TOstSQLite old;
    ASSERT_EQ(old.Open(first, true), 0);

    OstReleaseSQLiteLibrary();
    // This check has to come before the next Open, because an Open right after a release returns
    // -1.
    ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    TOstSQLite fresh;
    ASSERT_EQ(fresh.Open(second, true), 0);

    // Counting starts here so that the zero below proves each statement succeeded at its first try
    // and not after a retry.
    CountRetryPauses();
    EXPECT_TRUE(old.ExecSQL(QStringLiteral("INSERT INTO T VALUES(1);")));
    // The old connection is closed before the new one writes, which shows that closing it does not
    // take away the engine the new connection uses.
    EXPECT_EQ(old.Close(), 0);
    EXPECT_TRUE(fresh.ExecSQL(QStringLiteral("INSERT INTO U VALUES(2);")));
    EXPECT_EQ(fresh.Close(), 0);
    EXPECT_EQ(Pauses(), 0);
    EXPECT_EQ(QueryValue(first, QStringLiteral("SELECT group_concat(A) FROM T;")), QStringLiteral("1"));
    EXPECT_EQ(QueryValue(second, QStringLiteral("SELECT group_concat(B) FROM U;")), QStringLiteral("2"));
}

TEST_F(OstSQLiteTest, RefusedLibraryIsNeverLoadedAgain)
{
    // Both fakes must end in the same state: not loaded, and refused for as long as the process
    // lives.
    for (const char* fake : {"dbfake_noentry.so", "dbfake_identity.so"}) {
        SCOPED_TRACE(fake);
        const QString folder = ScratchFolder() + QLatin1Char('/') + QLatin1String(fake);
        Probe probe;
        ASSERT_TRUE(probe.Start(folder));
        ASSERT_TRUE(PutLibrary(QLatin1String(fake), folder, QStringLiteral("ostsql32.so")));
        // The first number tells whether the library is loaded, the second whether it was refused.
        // "0 1" is a refusal, "0 0" a library that was not found, and "1 0" a successful load.
        EXPECT_EQ(probe.Ask(QStringLiteral("load"), QStringLiteral("LOAD")), QStringLiteral("LOAD 0 1"));

        // A good library under the same name is not even tried in that process.
        ASSERT_TRUE(PutLibrary(QStringLiteral("ostsqldb.so"), folder, QStringLiteral("ostsql32.so")));
        EXPECT_EQ(probe.Ask(QStringLiteral("load"), QStringLiteral("LOAD")), QStringLiteral("LOAD 0 1"));
        EXPECT_EQ(probe.Ask(QStringLiteral("open ") + folder + QStringLiteral("/x.osql"), QStringLiteral("OPEN")),
                  QStringLiteral("OPEN -1"));

        // A refusal belongs to the process, so a new helper loads the good library. It gets a
        // subfolder because Start cannot copy the helper over the one already in the parent
        // folder.
        Probe fresh;
        ASSERT_TRUE(fresh.Start(folder + QStringLiteral("/again")));
        ASSERT_TRUE(PutLibrary(QStringLiteral("ostsqldb.so"), folder + QStringLiteral("/again"),
                               QStringLiteral("ostsql32.so")));
        EXPECT_EQ(fresh.Ask(QStringLiteral("load"), QStringLiteral("LOAD")), QStringLiteral("LOAD 1 0"));
    }
}

TEST_F(OstSQLiteTest, MissingLibraryIsLookedForAgainButNeverInAGivenFolder)
{
    const QString folder = ScratchFolder() + QStringLiteral("/probe");
    Probe probe;
    ASSERT_TRUE(probe.Start(folder));
    // Not loaded but not refused either: a library that is absent leaves the way open for a later
    // try, which the end of this test relies on.
    EXPECT_EQ(probe.Ask(QStringLiteral("load"), QStringLiteral("LOAD")), QStringLiteral("LOAD 0 0"));
    // The test program's folder holds an engine, but a caller's folder is not searched.
    const QString testFolder = QFileInfo(TestProcess::ProgramPath(QStringLiteral("ostsqldb.so"))).absolutePath();
    EXPECT_EQ(probe.Ask(QStringLiteral("load ") + testFolder, QStringLiteral("LOAD")), QStringLiteral("LOAD 0 0"));

    // The same process now finds the engine, this time under the name ostsqldb.so. The test of
    // refused libraries uses ostsql32.so, so the loader has to accept both names.
    ASSERT_TRUE(PutLibrary(QStringLiteral("ostsqldb.so"), folder, QStringLiteral("ostsqldb.so")));
    EXPECT_EQ(probe.Ask(QStringLiteral("load"), QStringLiteral("LOAD")), QStringLiteral("LOAD 1 0"));
    EXPECT_EQ(probe.Ask(QStringLiteral("open ") + folder + QStringLiteral("/x.osql"), QStringLiteral("OPEN")),
              QStringLiteral("OPEN 0"));
}

TEST_F(OstSQLiteTest, OpenNeedsTheFolderForWritingAndTheFileForReading)
{
    TOstSQLite sqlite;
    // The second argument asks for writing, which lets the engine create a missing file. It does
    // not create a missing folder, so the open fails and leaves nothing behind.
    EXPECT_EQ(sqlite.Open(Root() + QStringLiteral("/missing/a.osql"), true), -1);
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/missing")));
    const QString file = DbFile(QStringLiteral("a.osql"));
    // Opening for reading must not create the file: a wrong path has to give an error and not an
    // empty database.
    EXPECT_EQ(sqlite.Open(file, false), -1);
    EXPECT_FALSE(QFile::exists(file));

    ASSERT_EQ(sqlite.Open(file, true), 0);
    EXPECT_TRUE(sqlite.ExecSQL(QStringLiteral("CREATE TABLE T (A INTEGER);")));
    EXPECT_EQ(sqlite.Close(), 0);
    // The first Close gave up the connection, so a second one has nothing to close and reports -1.
    EXPECT_EQ(sqlite.Close(), -1);

    // A connection for reading cannot write.
    CountRetryPauses();
    ASSERT_EQ(sqlite.Open(file, false), 0);
    EXPECT_FALSE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(1);")));
    // A write refused on a read-only connection is retried like any other failure: one first try
    // and ten more, with a pause before each of the ten.
    EXPECT_EQ(Pauses(), 10);
}

TEST_F(OstSQLiteTest, WithoutConnectionEverythingFailsQuietly)
{
    TOstSQLite sqlite;
    // The failure value depends on the return type: -1 for a result code, false for a yes or no,
    // and 0 where a row id is expected.
    EXPECT_EQ(sqlite.Exec(QStringLiteral("PRAGMA user_version;")), -1);
    EXPECT_FALSE(sqlite.ExecSQL(QStringLiteral("CREATE TABLE T (A);")));
    EXPECT_EQ(sqlite.InsertSQL(QStringLiteral("INSERT INTO T VALUES(1);")), 0);
    EXPECT_FALSE(sqlite.BeginQuery(QStringLiteral("SELECT 1;")));
    // 1 is SQLite's general error code and differs from its row code, so a loop that runs while
    // rows arrive ends at once.
    EXPECT_EQ(sqlite.NextQuery(), 1);
    EXPECT_FALSE(sqlite.EndQuery());
    EXPECT_FALSE(sqlite.BeginTP(QStringLiteral("T")));
    EXPECT_FALSE(sqlite.CommitTP(QStringLiteral("T")));
    EXPECT_FALSE(sqlite.RollbackTP(QStringLiteral("T")));
    EXPECT_EQ(sqlite.GetColIntDef(0, 7), 7);
    EXPECT_EQ(sqlite.GetColInt64Def(0, -7), -7);
    // The variables start with the opposite of the expected result, so the checks prove that a
    // failed call still resets its output instead of leaving an old value there.
    QString text = QStringLiteral("old");
    EXPECT_FALSE(sqlite.GetColText(0, text));
    EXPECT_TRUE(text.isEmpty());
    bool isNull = true;
    EXPECT_FALSE(sqlite.IsColNull(0, isNull));
    EXPECT_FALSE(isNull);

    // The settings are kept for the next connection.
    sqlite.SetJournalMode(ostjmWAL);
    sqlite.SetSynchronous(ostsyNORMAL);
    sqlite.SetMmapSize(4096);
    EXPECT_EQ(sqlite.GetJournalMode(), ostjmWAL);
    EXPECT_EQ(sqlite.GetSynchronous(), ostsyNORMAL);
    EXPECT_EQ(sqlite.GetMmapSize(), 4096);
}

TEST_F(OstSQLiteTest, QueryReadsTheColumnsOfEachRow)
{
    const QString file = DbFile(QStringLiteral("q.osql"));
    // The values are picked to expose lossy reads. 1099511627776 is 2 to the power of 40, whose
    // low 32 bits are all zero, the text goes beyond Latin-1, and the blob starts with a zero
    // byte.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (N INTEGER, W INT64, S TEXT, B BLOB, Z TEXT);"),
                              QStringLiteral("INSERT INTO T VALUES(42, 1099511627776, 'Grüße ✓ 日本', X'00FF10', NULL);")}));
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, false), 0);
    ASSERT_TRUE(sqlite.BeginQuery(QStringLiteral("SELECT N, W, S, B, Z FROM T;")));
    ASSERT_EQ(sqlite.NextQuery(), OST_SQLITE_ROW);

    std::int32_t n = 0;
    EXPECT_TRUE(sqlite.GetColInt(0, n));
    EXPECT_EQ(n, 42);
    std::int64_t w = 0;
    EXPECT_TRUE(sqlite.GetColInt64(1, w));
    EXPECT_EQ(w, 1099511627776LL);
    QString s;
    EXPECT_TRUE(sqlite.GetColText(2, s));
    EXPECT_EQ(s, QStringLiteral("Grüße ✓ 日本"));
    std::int32_t size = 0;
    const void* data = sqlite.GetColBlobData(3, size);
    ASSERT_NE(data, nullptr);
    // The reported size has to be used for the comparison, because the first byte is zero and a
    // read as a C string would give nothing.
    EXPECT_EQ(QByteArray(static_cast<const char*>(data), size), QByteArray("\x00\xFF\x10", 3));

    // A NULL text reads as success with an empty text.
    bool isNull = false;
    EXPECT_TRUE(sqlite.IsColNull(4, isNull));
    EXPECT_TRUE(isNull);
    QString z = QStringLiteral("old");
    EXPECT_TRUE(sqlite.GetColText(4, z));
    EXPECT_TRUE(z.isEmpty());

    // Beyond the last column: the defaults.
    EXPECT_EQ(sqlite.GetColIntDef(9, -5), -5);
    QString def;
    sqlite.GetColTextDef(9, QStringLiteral("dflt"), def);
    EXPECT_EQ(def, QStringLiteral("dflt"));

    // The end of the rows does not end the query: EndQuery still succeeds once. After that the
    // object answers as it does without a connection, with 1, false and the caller's default.
    EXPECT_NE(sqlite.NextQuery(), OST_SQLITE_ROW);
    EXPECT_TRUE(sqlite.EndQuery());
    EXPECT_EQ(sqlite.NextQuery(), 1);
    EXPECT_FALSE(sqlite.EndQuery());
    EXPECT_EQ(sqlite.GetColIntDef(0, 3), 3);
}

// Texts read as QString::fromUtf16 reads the engine's UTF-16: up to the first zero, and a
// byte-order mark at the start dropped. (A reversed one, which would swap the text byte by
// byte, the engine never hands over: it reads U+FFFE as a character to replace.)
TEST_F(OstSQLiteTest, TextColumnsReadAsTheirUtf16)
{
    // The value is an SQL expression. CAST from a blob takes the bytes as text in the encoding of
    // the database, which is how sequences get in that a literal could not carry: X'410042' in
    // UTF-8 is "A", a zero and "B", and reads as "A".
    struct Case {
        const char* encoding;
        const char* value;
        const char16_t* units; // what the engine hands over
    } cases[] = {
        {"UTF-8", "'plain text'", u"plain text"},
        {"UTF-8", "CAST(X'EFBBBF41' AS TEXT)", u"\uFEFFA"},
        {"UTF-8", "CAST(X'41EFBBBF42' AS TEXT)", u"A\uFEFFB"},
        {"UTF-8", "CAST(X'410042' AS TEXT)", u"A"},
        {"UTF-8", "CAST(X'' AS TEXT)", u""},
        {"UTF-16le", "'wide Grüße'", u"wide Grüße"},
        {"UTF-16le", "CAST(X'FFFE41004200' AS TEXT)", u"\uFEFFAB"},
        {"UTF-16le", "CAST(X'FEFF41004200' AS TEXT)", u"\uFFFDAB"},
        {"UTF-16le", "CAST(X'4100FEFF4200' AS TEXT)", u"A\uFFFDB"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = DbFile(QStringLiteral("t%1.osql").arg(++n));
        ASSERT_TRUE(RunSql(file, {QStringLiteral("PRAGMA encoding='%1';").arg(QLatin1String(c.encoding)),
                                  QStringLiteral("CREATE TABLE T (S TEXT);"),
                                  QStringLiteral("INSERT INTO T VALUES(%1);").arg(QString::fromUtf8(c.value))}))
            << c.value;
        TOstSQLite sqlite;
        ASSERT_EQ(sqlite.Open(file, false), 0);
        ASSERT_TRUE(sqlite.BeginQuery(QStringLiteral("SELECT S FROM T;")));
        ASSERT_EQ(sqlite.NextQuery(), OST_SQLITE_ROW);
        // Without a text to overwrite, the case with the empty value would pass even if GetColText
        // wrote nothing.
        QString text = QStringLiteral("old");
        EXPECT_TRUE(sqlite.GetColText(0, text));
        EXPECT_EQ(text, QString::fromUtf16(c.units)) << c.encoding << " " << c.value;
        sqlite.EndQuery();
        sqlite.Close();
    }
}

TEST_F(OstSQLiteTest, InsertedRowIdIsReadFromTheQueryRecord)
{
    const QString file = DbFile(QStringLiteral("r.osql"));
    // An INTEGER PRIMARY KEY is the row id itself, and SQLite gives a new row the largest id plus
    // one. With 41 stored, the next two inserts get 42 and 43.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (ID INTEGER PRIMARY KEY, A TEXT);"),
                              QStringLiteral("INSERT INTO T VALUES(41, 'x');")}));
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, true), 0);
    ASSERT_TRUE(sqlite.BeginQuery(QStringLiteral("INSERT INTO T (A) VALUES('y');")));
    // An INSERT returns no row, so the step ends with SQLite's code for done, 101, which lies just
    // above the code for a row, 100. The comparison accepts both.
    EXPECT_GE(sqlite.NextQuery(), OST_SQLITE_ROW);
    // The id has to be fetched before EndQuery; once the query is over the same call gives 0.
    // InsertSQL needs no such care, since it returns the id itself.
    EXPECT_EQ(sqlite.GetInsertedRowID(), 42);
    EXPECT_TRUE(sqlite.EndQuery());
    EXPECT_EQ(sqlite.GetInsertedRowID(), 0);
    EXPECT_EQ(sqlite.InsertSQL(QStringLiteral("INSERT INTO T (A) VALUES('z');")), 43);
}

TEST_F(OstSQLiteTest, RollbackEndsTheOpenTransactionAndDiscardsIt)
{
    const QString file = DbFile(QStringLiteral("t.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, true), 0);

    // This first transaction is committed so that the final check can tell the rollback from a
    // loss of all rows. The name passed is not that of a table in the file.
    ASSERT_TRUE(sqlite.BeginTP(QStringLiteral("TBL_X")));
    ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(1);")));
    ASSERT_TRUE(sqlite.CommitTP(QStringLiteral("TBL_X")));

    ASSERT_TRUE(sqlite.BeginTP(QStringLiteral("TBL_X")));
    ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(2);")));
    EXPECT_TRUE(sqlite.RollbackTP(QStringLiteral("TBL_X")));
    // The transaction is over: a new one begins.
    EXPECT_TRUE(sqlite.BeginTP(QStringLiteral("TBL_X")));
    EXPECT_TRUE(sqlite.CommitTP(QStringLiteral("TBL_X")));
    sqlite.Close();

    // Row 2 went with the rollback. Had it been kept, the result would be "1,2".
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(A) FROM T;")), QStringLiteral("1"));
}

TEST_F(OstSQLiteTest, PragmasReachTheEngine)
{
    const QString file = DbFile(QStringLiteral("p.osql"));
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, true), 0);
    sqlite.SetJournalMode(ostjmWAL);
    sqlite.SetSynchronous(ostsyNORMAL);
    sqlite.SetMmapSize(8192);
    const auto value = [&sqlite](const char* sql) {
        QString text;
        if (sqlite.BeginQuery(QLatin1String(sql)) && sqlite.NextQuery() == OST_SQLITE_ROW)
            sqlite.GetColText(0, text);
        sqlite.EndQuery();
        return text;
    };
    EXPECT_EQ(value("PRAGMA journal_mode;"), QStringLiteral("wal"));
    // SQLite reports the synchronous setting as a number, where NORMAL is 1.
    EXPECT_EQ(value("PRAGMA synchronous;"), QStringLiteral("1"));
    EXPECT_EQ(value("PRAGMA mmap_size;"), QStringLiteral("8192"));
    sqlite.SetJournalMode(ostjmDELETE);
    EXPECT_EQ(value("PRAGMA journal_mode;"), QStringLiteral("delete"));
}

TEST_F(OstSQLiteTest, StatementIsTriedElevenTimesAgainstAnotherProcessesTransaction)
{
    const QString file = DbFile(QStringLiteral("busy.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    std::atomic<int> pauses{0};
    // This hook really sleeps, because the elapsed time is checked as well as the number of
    // pauses.
    OstSetSQLiteRetrySleep([&pauses](int ms) {
        EXPECT_EQ(ms, 100);
        ++pauses;
        win::Sleep(ms);
    });
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, true), 0);

    {
        TestProcess holder;
        ASSERT_TRUE(holder.Start(QStringLiteral("dbtest_helper"), {QStringLiteral("hold"), file, QStringLiteral("0")}));
        // Waiting for this line makes sure the other process has its transaction before the first
        // try; otherwise the INSERT could slip through.
        ASSERT_FALSE(holder.WaitForLine(QStringLiteral("HOLDING")).isEmpty());
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(2);")));
        // Ten pauses of 100 ms, and no more: a loaded machine only makes them longer.
        EXPECT_EQ(pauses, 10);
        // Ten pauses of 100 ms make 1000 ms; the bound is 10 ms lower to leave room for timer
        // rounding.
        EXPECT_GE(timer.elapsed(), 990);
        holder.SendLine(QStringLiteral("release"));
        ASSERT_FALSE(holder.WaitForLine(QStringLiteral("RELEASED")).isEmpty());
    }

    // A transaction that ends while the statement is retried lets it through.
    pauses = 0;
    TestProcess holder;
    ASSERT_TRUE(holder.Start(QStringLiteral("dbtest_helper"), {QStringLiteral("hold"), file, QStringLiteral("0")}));
    ASSERT_FALSE(holder.WaitForLine(QStringLiteral("HOLDING")).isEmpty());
    // The other transaction ends during the first pause, however slow the machine.
    OstSetSQLiteRetrySleep([&](int) {
        // Waiting for RELEASED inside the pause means the second try starts after the lock is
        // gone, so exactly one pause is counted.
        if (++pauses == 1) {
            holder.SendLine(QStringLiteral("release"));
            holder.WaitForLine(QStringLiteral("RELEASED"));
        }
    });
    EXPECT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(3);")));
    EXPECT_EQ(pauses, 1);
    sqlite.Close();
    // The two 1s were written by the two holder processes and the 3 by the retried statement; the
    // 2 is missing because all its tries failed. The inner ORDER BY gives group_concat a fixed
    // order.
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(A) FROM (SELECT A FROM T ORDER BY A);")), QStringLiteral("1,1,3"));
}

TEST_F(OstSQLiteTest, RetryOfSeveralStatementsGoesOnFromTheOneThatFailed)
{
    const QString file = DbFile(QStringLiteral("several.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE T (A INTEGER);")}));
    // The second statement fails until the pause before the second try creates its table.
    int pauses = 0;
    // Creating the table from inside the pause works because the first INSERT has already been
    // committed on its own and holds no lock on the file.
    OstSetSQLiteRetrySleep([&](int) {
        if (++pauses == 1) {
            ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE U (A INTEGER);")}));
        }
    });
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, true), 0);
    // One semicolon stands inside a quoted text and another inside a comment. Cutting the batch at
    // each semicolon would break both, so the end of a statement has to be found by SQL rules.
    EXPECT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(1); INSERT INTO U VALUES(';'); -- one; two\n"
                                              "INSERT INTO T VALUES(2);")));
    EXPECT_EQ(pauses, 1);
    sqlite.Close();
    // A retry that began again at the first statement would give "1,1,2".
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(A) FROM (SELECT A FROM T ORDER BY A);")),
              QStringLiteral("1,2"));
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(A) FROM U;")), QStringLiteral(";"));

    // A trigger's body is one statement with its own semicolons; a failing batch keeps failing.
    ASSERT_EQ(sqlite.Open(file, true), 0);
    pauses = 0;
    EXPECT_TRUE(sqlite.ExecSQL(QStringLiteral("CREATE TRIGGER TT AFTER INSERT ON T BEGIN "
                                              "INSERT INTO U VALUES(new.A); INSERT INTO U VALUES(new.A * 10); END;"
                                              "INSERT INTO T VALUES(3);")));
    EXPECT_EQ(pauses, 0);
    // The hook has to be replaced before the failing batch, since the earlier one would try to
    // create table U a second time at its first pause.
    OstSetSQLiteRetrySleep([&](int) { ++pauses; });
    EXPECT_FALSE(sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(4); INSERT INTO Missing VALUES(1);")));
    EXPECT_EQ(pauses, 10);
    sqlite.Close();
    // Row 4 went in once although the batch failed, so the trigger added 4 and 40 to the 3 and 30
    // of the batch before. The ";" comes last because SQLite sorts numbers before text.
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT group_concat(A) FROM (SELECT A FROM U ORDER BY A);")),
              QStringLiteral("3,4,30,40,;"));
}

TEST_F(OstSQLiteTest, UnixSecondsAndDateTimes)
{
    // 25569 is the number of days from 30 December 1899 to 1 January 1970. 129600 seconds are one
    // and a half days, hence 25570.5.
    EXPECT_DOUBLE_EQ(TOstSQLite::OstUnixToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(TOstSQLite::OstUnixToDateTime(129600), 25570.5);
    // The list covers a time more than one day before 1970 and one beyond the range of a signed
    // 32-bit number. Fractions of a day are not exact in a double, so the way back has to round.
    for (std::int64_t seconds : {std::int64_t(0), std::int64_t(1), std::int64_t(-86401), std::int64_t(1700000000),
                                 std::int64_t(4102444799)})
        EXPECT_EQ(TOstSQLite::OstDateTimeToUnix(TOstSQLite::OstUnixToDateTime(seconds)), seconds) << seconds;
    // To the nearest second.
    EXPECT_EQ(TOstSQLite::OstDateTimeToUnix(25569.0 + 0.4 / 86400.0), 0);
    EXPECT_EQ(TOstSQLite::OstDateTimeToUnix(25569.0 + 0.6 / 86400.0), 1);
    // Rounding also has to work below the start of 1970: cutting off the fraction would turn -0.6
    // seconds into 0 instead of -1.
    EXPECT_EQ(TOstSQLite::OstDateTimeToUnix(25569.0 - 0.6 / 86400.0), -1);
}
