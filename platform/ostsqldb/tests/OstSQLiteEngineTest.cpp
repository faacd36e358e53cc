/*
 * Drives ostsqldb.so through function pointers looked up by name, and TOstSQLiteReaderPool
 * directly with connections opened by the SQLite linked into the test. One Engine, loaded on first
 * use, serves the whole process, while the fixture names a database file for each test and closes
 * the connection numbers gathered in open_. A query runs from BeginQuery over NextQuery and the
 * column reads to EndQuery, all through one OstSQLiteQuery record. Tests with threads count
 * failures in an atomic and check it after joining; the pool's expiry test moves a clock of its
 * own instead of waiting.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include "OstSQLiteEngine.h"
#include "OstSQLiteReaderPool.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <dlfcn.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// What a binding does: the library is loaded from the program's folder and every entry
// point is looked up by name.
struct Engine {
    void* library = nullptr;
// Declares a null pointer member with the same name and type as the header's function. The leading
// :: makes decltype look at the global function and not at the member being declared.
#define OST_ENTRY(name) decltype(&::name) name = nullptr;
    OST_ENTRY(OstSQLiteInit)
    OST_ENTRY(OstSQLiteInitialize)
    OST_ENTRY(OstSQLiteConfig)
    OST_ENTRY(OstSQLiteShutdown)
    OST_ENTRY(OstSQLiteEnableSharedCache)
    OST_ENTRY(OstSQLiteDBOpen)
    OST_ENTRY(OstSQLiteDBOpenW)
    OST_ENTRY(OstSQLiteDBOpenV2)
    OST_ENTRY(OstSQLiteClose)
    OST_ENTRY(OstSQLiteExec)
    OST_ENTRY(OstSQLiteExecSQL)
    OST_ENTRY(OstSQLiteInsertSQL)
    OST_ENTRY(OstSQLiteSelectColInt)
    OST_ENTRY(OstSQLiteSelectID)
    OST_ENTRY(OstSQLiteBeginQuery)
    OST_ENTRY(OstSQLiteNextQuery)
    OST_ENTRY(OstSQLiteEndQuery)
    OST_ENTRY(OstSQLiteBeginTP)
    OST_ENTRY(OstSQLiteCommitTP)
    OST_ENTRY(OstSQLiteRollbackTP)
    OST_ENTRY(OstSQLiteBindZeroBlob)
    OST_ENTRY(OstSQLiteBindBlob)
    OST_ENTRY(OstSQLiteBindText)
    OST_ENTRY(OstSQLiteGetColType)
    OST_ENTRY(OstSQLiteIsColNull)
    OST_ENTRY(OstSQLiteGetColBlob)
    OST_ENTRY(OstSQLiteGetColInt)
    OST_ENTRY(OstSQLiteGetColInt64)
    OST_ENTRY(OstSQLiteGetColFloat)
    OST_ENTRY(OstSQLiteGetColText)
#undef OST_ENTRY
    int bound = 0;

    // Counts the names that were found, so Load can tell a complete library from a partial one by
    // a single number. A new entry point has to be added to both macro lists, and the 30 in Load
    // and in SetUp raised with it.
    template <typename F>
    void Bind(F& slot, const char* name)
    {
        slot = reinterpret_cast<F>(dlsym(library, name));
        if (slot)
            ++bound;
    }

    bool Load()
    {
        QByteArray path = QFile::encodeName(TestProcess::ProgramPath(QStringLiteral("ostsqldb.so")));
        library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
// Passes the member itself and its name as text, so a pointer cannot be bound to another
// function's symbol by a typing slip.
#define OST_BIND(name) Bind(name, #name);
        OST_BIND(OstSQLiteInit) OST_BIND(OstSQLiteInitialize) OST_BIND(OstSQLiteConfig)
        OST_BIND(OstSQLiteShutdown) OST_BIND(OstSQLiteEnableSharedCache) OST_BIND(OstSQLiteDBOpen)
        OST_BIND(OstSQLiteDBOpenW) OST_BIND(OstSQLiteDBOpenV2) OST_BIND(OstSQLiteClose)
        OST_BIND(OstSQLiteExec) OST_BIND(OstSQLiteExecSQL) OST_BIND(OstSQLiteInsertSQL)
        OST_BIND(OstSQLiteSelectColInt) OST_BIND(OstSQLiteSelectID) OST_BIND(OstSQLiteBeginQuery)
        OST_BIND(OstSQLiteNextQuery) OST_BIND(OstSQLiteEndQuery) OST_BIND(OstSQLiteBeginTP)
        OST_BIND(OstSQLiteCommitTP) OST_BIND(OstSQLiteRollbackTP) OST_BIND(OstSQLiteBindZeroBlob)
        OST_BIND(OstSQLiteBindBlob) OST_BIND(OstSQLiteBindText) OST_BIND(OstSQLiteGetColType)
        OST_BIND(OstSQLiteIsColNull) OST_BIND(OstSQLiteGetColBlob) OST_BIND(OstSQLiteGetColInt)
        OST_BIND(OstSQLiteGetColInt64) OST_BIND(OstSQLiteGetColFloat) OST_BIND(OstSQLiteGetColText)
#undef OST_BIND
        if (bound != 30)
            return false;
        // The library has to accept the identity before the tests use it; the answer to a wrong
        // one is checked in the first test.
        int32_t identity = kOstSQLiteIdentity;
        return OstSQLiteInit(&identity) == kOstSQLiteIdentity;
    }
};

// The function-local statics are set up once, even when several threads arrive together, and
// engine comes before loaded because loading fills it. A failed load is not tried again, but each
// later call reports it anew.
Engine& E()
{
    static Engine engine;
    static bool loaded = engine.Load();
    EXPECT_TRUE(loaded) << dlerror();
    return engine;
}

class OstSQLiteEngineTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs through
        // null pointers when the library is incomplete.
        ASSERT_EQ(E().bound, 30);
        // This merely names the file. It comes into being with the first opening for write, which
        // lets a test check what reading does when there is none.
        file_ = QFile::encodeName(ScratchFolder() + QStringLiteral("/test.osql"));
    }
    void TearDown() override
    {
        // Taken by reference because closing writes 0 back into the number. Zeros come from failed
        // openings and are skipped; a number the test has already closed is refused by the
        // library, and that result is ignored here.
        for (uint32_t& c : open_)
            if (c)
                E().OstSQLiteClose(&c);
        // The base class cleans up last, after the connections to files in the scratch folder are
        // closed.
        FolvaneTest::TearDown();
    }

    // A failed opening is recorded as a test failure but does not stop the test: the caller gets
    // 0. The returned number is a copy, so a test that closes its own copy leaves the old number
    // in open_.
    uint32_t Open(int32_t flags = kOstSQLiteOpenForWrite)
    {
        uint32_t c = 0;
        int32_t rc = E().OstSQLiteDBOpenV2(file_.constData(), &c, flags);
        EXPECT_EQ(rc, 0);
        if (rc == 0) {
            EXPECT_NE(c, 0u);
        }
        open_.push_back(c);
        return c;
    }

    // Rows of a one-column integer query, or -1 when the query cannot be prepared.
    int Count(uint32_t c, const char* sql)
    {
        OstSQLiteQuery q{};
        if (!E().OstSQLiteBeginQuery(c, sql, &q))
            return -1;
        // What comes back is column 0 of the first row, so callers ask for a count, a sum or a
        // single value. It stays -1 also when the first step yields no row.
        int32_t value = -1;
        if (E().OstSQLiteNextQuery(&q) == kOstSQLiteRow)
            E().OstSQLiteGetColInt(&q, 0, &value);
        E().OstSQLiteEndQuery(&q);
        return value;
    }

    // Gives the first row's first column, or an empty string when the query fails, has no row or
    // yields NULL. fromUtf16 copies up to the terminating zero, so the result does not depend on
    // the query that is ended right after.
    QString Text(uint32_t c, const char* sql)
    {
        OstSQLiteQuery q{};
        QString text;
        if (E().OstSQLiteBeginQuery(c, sql, &q) && E().OstSQLiteNextQuery(&q) == kOstSQLiteRow) {
            const char16_t* p = nullptr;
            if (E().OstSQLiteGetColText(&q, 0, &p) && p)
                text = QString::fromUtf16(p);
        }
        // Reached also after a failed BeginQuery. The result is ignored, since there may be
        // nothing to end.
        E().OstSQLiteEndQuery(&q);
        return text;
    }

    QByteArray file_;
    std::vector<uint32_t> open_;
};

} // namespace

TEST_F(OstSQLiteEngineTest, ExportsExactlyTheEntryPointsAndAnswersTheIdentity)
{
    // The tool nm lists the dynamic symbols the library defines, which shows extra exports that
    // looking up known names could not reveal.
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    TestProcess::ProgramPath(QStringLiteral("ostsqldb.so"))});
    ASSERT_TRUE(nm.waitForFinished(10000));
    ASSERT_EQ(nm.exitCode(), 0);
    QSet<QString> exported;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        // A defined symbol prints as address, kind and name. T marks a global function; any other
        // kind, such as data or a weak symbol, counts as a failure. The empty piece after the last
        // line break has fewer than three parts and is passed over.
        QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3 && parts[1] == "T")
            exported.insert(QString::fromLatin1(parts[2]));
        else if (parts.size() == 3)
            ADD_FAILURE() << "unexpected export " << line.constData();
    }
    // Comparing whole sets catches a missing entry point as well as an additional one.
    QSet<QString> expected;
    for (const char* name : kOstSQLiteEntryNames)
        expected.insert(QString::fromLatin1(name));
    EXPECT_EQ(exported, expected);

    // One off the right identity, and no identity at all, must both be answered with 0.
    int32_t wrong = kOstSQLiteIdentity + 1;
    EXPECT_EQ(E().OstSQLiteInit(&wrong), 0);
    EXPECT_EQ(E().OstSQLiteInit(nullptr), 0);
}

TEST_F(OstSQLiteEngineTest, OpensForWriteAndForReadWithTheirFlags)
{
    uint32_t c = 0;
    // Reading never creates the file.
    EXPECT_NE(E().OstSQLiteDBOpenV2(file_.constData(), &c, kOstSQLiteOpenForRead), 0);
    EXPECT_EQ(c, 0u);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(file_)));

    uint32_t w = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(w, "CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1);"));
    uint32_t r = Open(kOstSQLiteOpenForRead);
    EXPECT_NE(r, w);
    EXPECT_EQ(Count(r, "SELECT a FROM t"), 1);
    // The refusal has to come from the connection being read-only, since the same table accepts
    // inserts through w. The count below confirms that nothing was written.
    EXPECT_FALSE(E().OstSQLiteExecSQL(r, "INSERT INTO t VALUES(2);"));
    EXPECT_EQ(Count(w, "SELECT count(*) FROM t"), 1);

    // A closed connection's number finds nothing any more, even once its slot is reused.
    uint32_t closed = r;
    // Closing sets r to 0, so the old number was copied to closed beforehand. That copy must be
    // refused by a second close and, after another reader has been opened with the same flags, by
    // ExecSQL as well.
    EXPECT_EQ(E().OstSQLiteClose(&r), 0);
    EXPECT_EQ(r, 0u);
    EXPECT_NE(E().OstSQLiteClose(&closed), 0);
    uint32_t again = Open(kOstSQLiteOpenForRead);
    EXPECT_NE(again, closed);
    EXPECT_FALSE(E().OstSQLiteExecSQL(closed, "SELECT 1;"));
    EXPECT_NE(E().OstSQLiteExec(0, "SELECT 1;"), 0);

    // A file that is no database is refused when it is read.
    QByteArray junk = QFile::encodeName(ScratchFolder() + QStringLiteral("/junk.osql"));
    WriteFile(QFile::decodeName(junk), QByteArray(4096, 'x'));
    uint32_t j = 0;
    // SQLite reads a file's header when it first needs it, so opening junk may still succeed. Both
    // outcomes are accepted: either the opening fails, or the first query does and Count gives -1.
    if (E().OstSQLiteDBOpenV2(junk.constData(), &j, kOstSQLiteOpenForRead) == 0) {
        open_.push_back(j);
        EXPECT_EQ(Count(j, "SELECT count(*) FROM sqlite_master"), -1);
    }
}

TEST_F(OstSQLiteEngineTest, ExecRunsSeveralStatementsAndReportsFailures)
{
    uint32_t c = Open();
    // Five statements in one string; the counts 2 and 1 below show that the run did not end after
    // the first of them.
    EXPECT_TRUE(E().OstSQLiteExecSQL(c,
        "CREATE TABLE a(x INTEGER); CREATE TABLE b(y TEXT);"
        "INSERT INTO a VALUES(1); INSERT INTO a VALUES(2); INSERT INTO b VALUES('z');"));
    EXPECT_EQ(Count(c, "SELECT count(*) FROM a"), 2);
    EXPECT_EQ(Count(c, "SELECT count(*) FROM b"), 1);
    EXPECT_FALSE(E().OstSQLiteExecSQL(c, "INSERT INTO missing VALUES(1);"));
    EXPECT_FALSE(E().OstSQLiteExecSQL(c, "THIS IS NOT SQL"));
    EXPECT_NE(E().OstSQLiteExec(c, "THIS IS NOT SQL"), 0);
    // Exec returns a code where 0 is success, while ExecSQL returns true for success, so the two
    // are checked the opposite way round.
    EXPECT_EQ(E().OstSQLiteExec(c, "PRAGMA user_version=7;"), 0);
    EXPECT_EQ(Count(c, "PRAGMA user_version"), 7);
}

TEST_F(OstSQLiteEngineTest, QueryStepsToItsEndReadingEveryColumnKind)
{
    uint32_t c = Open();
    const QString japanese = QStringLiteral("日本語の取扱説明書 — 第3章「安全上の注意」");
    // The values are picked for what a wrong read would lose: 1099511627776 does not fit 32 bits,
    // the blob starts with a zero byte, and the second row's blob and text are empty but not NULL.
    QByteArray sql = "CREATE TABLE t(i INTEGER, big INTEGER, b BLOB, n TEXT, s TEXT);"
                     "INSERT INTO t VALUES(-42, 1099511627776, x'00FF0010', NULL, '" +
                     japanese.toUtf8() + "');"
                     "INSERT INTO t VALUES(7, -5, x'', NULL, '');";
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, sql.constData()));

    OstSQLiteQuery q{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(c, "SELECT i, big, b, n, s FROM t ORDER BY rowid", &q));
    EXPECT_NE(q.statement, 0u);

    // Nothing can be read before the first step.
    int32_t i = -1;
    EXPECT_FALSE(E().OstSQLiteGetColInt(&q, 0, &i));
    // A refused read sets the output to 0 instead of leaving it alone; i started at -1 so that the
    // difference shows.
    EXPECT_EQ(i, 0);

    ASSERT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteRow);
    EXPECT_TRUE(E().OstSQLiteGetColInt(&q, 0, &i));
    EXPECT_EQ(i, -42);
    int64_t big = 0;
    EXPECT_TRUE(E().OstSQLiteGetColInt64(&q, 1, &big));
    EXPECT_EQ(big, 1099511627776LL);
    const void* data = nullptr;
    int32_t size = 0;
    EXPECT_TRUE(E().OstSQLiteGetColBlob(&q, 2, &data, &size));
    ASSERT_EQ(size, 4);
    EXPECT_EQ(QByteArray(static_cast<const char*>(data), size), QByteArray::fromHex("00FF0010"));
    uint8_t isNull = 0;
    EXPECT_TRUE(E().OstSQLiteIsColNull(&q, 3, &isNull));
    EXPECT_EQ(isNull, 1);
    EXPECT_TRUE(E().OstSQLiteIsColNull(&q, 4, &isNull));
    EXPECT_EQ(isNull, 0);
    // Starts as a non-null pointer to show that reading NULL succeeds and overwrites it with null.
    // A failed read also gives null, as column -1 shows below, so the return value is what tells
    // the two apart.
    const char16_t* text = u"stale";
    EXPECT_TRUE(E().OstSQLiteGetColText(&q, 3, &text));
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(E().OstSQLiteGetColText(&q, 4, &text));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QString::fromUtf16(text), japanese);
    // Columns outside the row are refused.
    EXPECT_FALSE(E().OstSQLiteGetColInt(&q, 5, &i));
    EXPECT_FALSE(E().OstSQLiteGetColText(&q, -1, &text));
    EXPECT_EQ(text, nullptr);

    ASSERT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteRow);
    EXPECT_TRUE(E().OstSQLiteGetColBlob(&q, 2, &data, &size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(E().OstSQLiteGetColText(&q, 4, &text));
    // Empty text is a valid pointer to a terminating zero, unlike the null pointer given for NULL.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], u'\0');

    EXPECT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteDone);
    // Plain sqlite3_step would reset the finished statement and begin again with the first row.
    // The engine must keep answering done, and column reads stay refused.
    EXPECT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteDone);
    EXPECT_FALSE(E().OstSQLiteGetColInt(&q, 0, &i));
    EXPECT_TRUE(E().OstSQLiteEndQuery(&q));
    // The first EndQuery uses the record up: ending it again fails, and stepping it gives no row.
    EXPECT_FALSE(E().OstSQLiteEndQuery(&q));
    EXPECT_NE(E().OstSQLiteNextQuery(&q), kOstSQLiteRow);

    OstSQLiteQuery bad{};
    EXPECT_FALSE(E().OstSQLiteBeginQuery(c, "SELECT nothing FROM nowhere", &bad));
    EXPECT_EQ(bad.statement, 0u);
    EXPECT_FALSE(E().OstSQLiteBeginQuery(c, "", &bad));
}

TEST_F(OstSQLiteEngineTest, InsertsReportTheirRowIdOnce)
{
    uint32_t c = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                        "INSERT INTO t VALUES(40, 'x');"));
    OstSQLiteQuery q{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(c, "INSERT INTO t(v) VALUES('y')", &q));
    // SQLite's step codes are 100 for a row and 101 for done, both above its plain error codes, so
    // this accepts a finished insert. The new id is 41 because an INTEGER PRIMARY KEY continues
    // from the largest one, 40.
    EXPECT_GE(E().OstSQLiteNextQuery(&q), 100);
    EXPECT_EQ(q.rowId, 41);
    // Stepping a finished insert again does not insert a second row.
    E().OstSQLiteNextQuery(&q);
    EXPECT_TRUE(E().OstSQLiteEndQuery(&q));
    EXPECT_EQ(Count(c, "SELECT count(*) FROM t"), 2);

    EXPECT_EQ(E().OstSQLiteInsertSQL(c, "INSERT INTO t(v) VALUES('z');"), 42);
    // 0 stands for no row inserted: here for a duplicate key, next for an update that matches
    // nothing although the connection inserted row 42 just before, and last for a connection
    // number that does not exist.
    EXPECT_EQ(E().OstSQLiteInsertSQL(c, "INSERT INTO t(id, v) VALUES(42, 'dup');"), 0);
    EXPECT_EQ(E().OstSQLiteInsertSQL(c, "UPDATE t SET v='w' WHERE id=999;"), 0);
    EXPECT_EQ(E().OstSQLiteInsertSQL(0, "INSERT INTO t(v) VALUES('z');"), 0);
}

TEST_F(OstSQLiteEngineTest, TransactionsCommitAndRollBack)
{
    uint32_t c = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, "CREATE TABLE t(v INTEGER);"));

    ASSERT_TRUE(E().OstSQLiteBeginTP(c, "TBL_VERSION"));
    // A second begin is refused while the first transaction is open, and the refusal must leave
    // that transaction usable: the inserts and the rollback below still work.
    EXPECT_FALSE(E().OstSQLiteBeginTP(c, "TBL_VERSION"));
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, "INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"));
    // Rollback is given the name with the prefix TOstSQLite-, while begin and commit take it bare,
    // and it must still end the transaction begun as TBL_VERSION.
    EXPECT_TRUE(E().OstSQLiteRollbackTP(c, "TOstSQLite-TBL_VERSION"));
    EXPECT_EQ(Count(c, "SELECT count(*) FROM t"), 0);

    ASSERT_TRUE(E().OstSQLiteBeginTP(c, "TBL_VERSION"));
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, "INSERT INTO t VALUES(3);"));
    EXPECT_TRUE(E().OstSQLiteCommitTP(c, "TBL_VERSION"));
    // With nothing open any more, commit and rollback both report failure.
    EXPECT_FALSE(E().OstSQLiteCommitTP(c, "TBL_VERSION"));
    EXPECT_FALSE(E().OstSQLiteRollbackTP(c, "TOstSQLite-TBL_VERSION"));

    // The committed row is on disk: a second connection sees it.
    uint32_t r = Open(kOstSQLiteOpenForRead);
    // The sum is 3, from the committed row alone; had the rollback kept 1 and 2 it would be 6.
    EXPECT_EQ(Count(r, "SELECT sum(v) FROM t"), 3);
    // A name is never part of the statement.
    EXPECT_TRUE(E().OstSQLiteBeginTP(c, "x; DROP TABLE t; --"));
    // The transaction ends under the same odd name, and the table is still there with its one row,
    // so the text after the semicolon did not run.
    EXPECT_TRUE(E().OstSQLiteCommitTP(c, "x; DROP TABLE t; --"));
    EXPECT_EQ(Count(c, "SELECT count(*) FROM t"), 1);
}

TEST_F(OstSQLiteEngineTest, JournalAndSynchronousPragmasTakeEffect)
{
    uint32_t c = Open();
    struct Case {
        const char* set;
        const char* mode;
    } journal[] = {{"PRAGMA journal_mode=WAL;", "wal"},
                   {"PRAGMA journal_mode=MEMORY;", "memory"},
                   {"PRAGMA journal_mode=DELETE;", "delete"}};
    for (const Case& k : journal) {
        // The result of Exec is not checked. What counts is the mode the connection reports when
        // asked afterwards.
        E().OstSQLiteExec(c, k.set);
        EXPECT_EQ(Text(c, "PRAGMA journal_mode"), QString::fromLatin1(k.mode)) << k.set;
    }
    struct Sync {
        const char* set;
        int value;
    } sync[] = {{"PRAGMA synchronous=OFF;", 0}, {"PRAGMA synchronous=NORMAL;", 1},
                {"PRAGMA synchronous=FULL;", 2}};
    for (const Sync& k : sync) {
        E().OstSQLiteExec(c, k.set);
        EXPECT_EQ(Count(c, "PRAGMA synchronous"), k.value) << k.set;
    }
    // The largest 64-bit value asks for more than SQLite allows, and SQLite lowers it to its
    // built-in limit. That limit depends on how it was built, so the test asks for no more than a
    // positive number, read as text to avoid the 32-bit read in Count.
    E().OstSQLiteExec(c, "PRAGMA mmap_size=9223372036854775807;");
    EXPECT_GT(Text(c, "PRAGMA mmap_size").toLongLong(), 0);
}

TEST_F(OstSQLiteEngineTest, ClosingFinalizesStatementsLeftPrepared)
{
    uint32_t c = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1);"));
    OstSQLiteQuery first{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(c, "SELECT v FROM t", &first));
    ASSERT_EQ(E().OstSQLiteNextQuery(&first), kOstSQLiteRow);
    // The caller forgets the first record and prepares another in its place.
    OstSQLiteQuery kept = first;
    // A plain copy of the record, still naming the first statement. It serves to show that copies
    // lose their statement as well once the connection is closed.
    OstSQLiteQuery second{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(c, "SELECT v + 1 FROM t", &second));
    EXPECT_NE(second.statement, first.statement);

    // Closing zeroes the number it is given, so a copy is closed and c keeps the old value for the
    // forged record below.
    uint32_t closing = c;
    EXPECT_EQ(E().OstSQLiteClose(&closing), 0);
    // The connection is already closed, so TearDown has no need to close it again.
    open_.clear();
    int32_t v = 0;
    EXPECT_FALSE(E().OstSQLiteGetColInt(&kept, 0, &v));
    EXPECT_NE(E().OstSQLiteNextQuery(&second), kOstSQLiteRow);
    EXPECT_FALSE(E().OstSQLiteEndQuery(&kept));

    // A record that names another connection's statement is refused.
    uint32_t c2 = Open();
    OstSQLiteQuery q{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(c2, "SELECT 5", &q));
    OstSQLiteQuery forged = q;
    // The statement is alive on c2 but the record now names the closed connection c. The refused
    // step must not touch the statement either: q still gets its first row afterwards.
    forged.connection = c;
    EXPECT_NE(E().OstSQLiteNextQuery(&forged), kOstSQLiteRow);
    EXPECT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteRow);
    EXPECT_TRUE(E().OstSQLiteEndQuery(&q));
}

TEST_F(OstSQLiteEngineTest, RarelyUsedEntryPointsBehaveAsTheEngine)
{
    uint32_t c = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(c, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB, s TEXT, f REAL);"));
    OstSQLiteQuery q{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(c, "INSERT INTO t(b, s, f) VALUES(?1, ?2, 2.5)", &q));
    // The length is passed as 3, so the literal's terminating zero is not stored; length(b)
    // confirms it below.
    EXPECT_TRUE(E().OstSQLiteBindBlob(&q, 1, "\x01\x02\x03", 3));
    EXPECT_TRUE(E().OstSQLiteBindText(&q, 2, "bound 'text'"));
    // The third value of the insert is the literal 2.5, which leaves parameters 1 and 2 as the
    // ones that can be bound.
    EXPECT_FALSE(E().OstSQLiteBindText(&q, 3, "no such parameter"));
    EXPECT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteDone);
    EXPECT_FALSE(E().OstSQLiteBindZeroBlob(&q, 1, 10)); // already run
    EXPECT_TRUE(E().OstSQLiteEndQuery(&q));

    int32_t n = 0;
    EXPECT_TRUE(E().OstSQLiteSelectColInt(c, "SELECT length(b) FROM t", &n));
    EXPECT_EQ(n, 3);
    // A query without rows is reported as false, so a caller can tell it from a value of 0.
    EXPECT_FALSE(E().OstSQLiteSelectColInt(c, "SELECT id FROM t WHERE id < 0", &n));
    EXPECT_EQ(E().OstSQLiteSelectID(c, "SELECT max(id) FROM t"), 1);
    EXPECT_EQ(Text(c, "SELECT s FROM t"), QStringLiteral("bound 'text'"));

    ASSERT_TRUE(E().OstSQLiteBeginQuery(c, "SELECT f, s, b, NULL FROM t", &q));
    ASSERT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteRow);
    double f = 0;
    EXPECT_TRUE(E().OstSQLiteGetColFloat(&q, 0, &f));
    EXPECT_EQ(f, 2.5);
    int32_t types[4] = {};
    // The expected numbers 2 to 5 are SQLite's own type codes, so callers can rely on the same
    // values.
    for (int col = 0; col < 4; ++col)
        EXPECT_TRUE(E().OstSQLiteGetColType(&q, col, &types[col]));
    EXPECT_EQ(types[0], 2); // float
    EXPECT_EQ(types[1], 3); // text
    EXPECT_EQ(types[2], 4); // blob
    EXPECT_EQ(types[3], 5); // null
    E().OstSQLiteEndQuery(&q);

    uint32_t w = 0;
    QString wide = ScratchFolder() + QStringLiteral("/wide 名前.osql");
    // The path goes in as UTF-16, with a space and Japanese characters, and has to end up under
    // exactly that name on disk, which QFile::exists checks after the first table is created.
    ASSERT_EQ(E().OstSQLiteDBOpenW(reinterpret_cast<const char16_t*>(wide.utf16()), &w), 0);
    open_.push_back(w);
    EXPECT_TRUE(E().OstSQLiteExecSQL(w, "CREATE TABLE x(v);"));
    EXPECT_TRUE(QFile::exists(wide));
    EXPECT_EQ(E().OstSQLiteInitialize(), 0);
    EXPECT_NE(E().OstSQLiteConfig(999), 0);
}

TEST_F(OstSQLiteEngineTest, ConnectionsOfSeveralThreadsStayApart)
{
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        QByteArray name = QFile::encodeName(ScratchFolder() + QStringLiteral("/t%1.osql").arg(t));
        // The file name and t are copied into the thread because both end with this pass of the
        // loop. The connection is closed by the thread itself and kept out of open_, a plain
        // vector that several threads must not change at once.
        threads.emplace_back([name, t, &failures] {
            uint32_t c = 0;
            if (E().OstSQLiteDBOpenV2(name.constData(), &c, kOstSQLiteOpenForWrite) != 0) {
                ++failures;
                return;
            }
            E().OstSQLiteExecSQL(c, "CREATE TABLE t(v INTEGER);");
            E().OstSQLiteBeginTP(c, "T");
            for (int i = 0; i < 300; ++i) {
                QByteArray sql = "INSERT INTO t VALUES(" + QByteArray::number(t * 1000 + i) + ")";
                OstSQLiteQuery q{};
                // Each thread fills a new table of its own, so its row ids run from 1 to 300. A
                // row id from another thread's connection would break the match with i + 1.
                if (!E().OstSQLiteBeginQuery(c, sql.constData(), &q) ||
                    E().OstSQLiteNextQuery(&q) != kOstSQLiteDone || q.rowId != i + 1)
                    ++failures;
                E().OstSQLiteEndQuery(&q);
            }
            E().OstSQLiteCommitTP(c, "T");
            OstSQLiteQuery q{};
            int64_t sum = 0;
            if (E().OstSQLiteBeginQuery(c, "SELECT sum(v) FROM t", &q) &&
                E().OstSQLiteNextQuery(&q) == kOstSQLiteRow)
                E().OstSQLiteGetColInt64(&q, 0, &sum);
            E().OstSQLiteEndQuery(&q);
            // Thread t inserts t * 1000 up to t * 1000 + 299. For t = 2 the sum is 600000 + 44850
            // = 644850, which differs for each thread, so reading another thread's file is
            // noticed.
            if (sum != int64_t(t) * 1000 * 300 + 299 * 300 / 2)
                ++failures;
            E().OstSQLiteClose(&c);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace {

// Counts the entries of /proc/self/fd, with pipes, sockets and devices included by the System
// filter. The process holds descriptors of its own, so callers compare two counts and do not rely
// on a single one.
int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Read-only with a cache of its own; the shared cache is covered by the readers opened with
// kOstSQLiteOpenForRead.
constexpr int32_t kPrivateReader = kOstSQLiteOpenReadOnly | kOstSQLiteOpenPrivateCache;

} // namespace

TEST_F(OstSQLiteEngineTest, AClosedReaderIsOpenedAgainOnlyOnTheSameUnchangedFileAsItWas)
{
    uint32_t w = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(w, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1);"));
    // Opens, asks and closes, so each call offers its reader to be kept. The result -2 means the
    // opening failed, as distinct from the -1 of a query that failed.
    auto readOnce = [&](const char* sql) {
        uint32_t r = 0;
        if (E().OstSQLiteDBOpenV2(file_.constData(), &r, kPrivateReader) != 0)
            return -2;
        const int value = Count(r, sql);
        E().OstSQLiteClose(&r);
        return value;
    };
    const int before = OpenDescriptors();
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), 1);
    // The closed reader is kept (its file stays open) and is the one the next opening gets.
    const int kept = OpenDescriptors();
    // The writer's descriptors are already in the first count, so the one additional descriptor is
    // that of the kept reader. After the second read the count must stay the same; a fresh reader
    // kept beside the first would raise it.
    EXPECT_EQ(kept, before + 1);
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), 1);
    EXPECT_EQ(OpenDescriptors(), kept);

    // A change committed in between is read, by the same query text too.
    ASSERT_TRUE(E().OstSQLiteExecSQL(w, "INSERT INTO t VALUES(2);"));
    // 1 + 2: whether the reader was kept or opened anew, the rows must be current.
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), 3);

    // A reader that changed a setting of its connection is not handed out again.
    struct Change {
        const char* name;
        std::function<void(uint32_t)> run;
    } changes[] = {
        {"exec", [](uint32_t r) { E().OstSQLiteExec(r, "PRAGMA cache_size=77;"); }},
        {"query", [](uint32_t r) {
             OstSQLiteQuery q{};
             if (E().OstSQLiteBeginQuery(r, "PRAGMA cache_size=77", &q))
                 E().OstSQLiteNextQuery(&q);
             E().OstSQLiteEndQuery(&q);
         }},
    };
    for (const Change& change : changes) {
        uint32_t r = 0;
        ASSERT_EQ(E().OstSQLiteDBOpenV2(file_.constData(), &r, kPrivateReader), 0);
        change.run(r);
        EXPECT_EQ(Count(r, "PRAGMA cache_size"), 77) << change.name;
        E().OstSQLiteClose(&r);
        EXPECT_NE(readOnce("PRAGMA cache_size"), 77) << change.name;
    }
    // Nor is a reader left inside a transaction.
    uint32_t r = 0;
    // The transaction is left open on purpose when the reader is closed. The next reader has to
    // work normally and give 3.
    ASSERT_EQ(E().OstSQLiteDBOpenV2(file_.constData(), &r, kPrivateReader), 0);
    EXPECT_TRUE(E().OstSQLiteBeginTP(r, "T"));
    E().OstSQLiteClose(&r);
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), 3);

    // A writer never gets a kept reader.
    uint32_t w2 = Open(kOstSQLiteOpenForWrite);
    // A kept reader is read-only and would refuse this insert. The sum then is 1 + 2 + 4 = 7.
    EXPECT_TRUE(E().OstSQLiteExecSQL(w2, "INSERT INTO t VALUES(4);"));
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), 7);

    // Replaced by rename: the new file's rows. Deleted: no reader at all.
    const QString path = QFile::decodeName(file_);
    const QByteArray other = QFile::encodeName(ScratchFolder() + QStringLiteral("/other.osql"));
    uint32_t o = 0;
    ASSERT_EQ(E().OstSQLiteDBOpenV2(other.constData(), &o, kOstSQLiteOpenForWrite), 0);
    ASSERT_TRUE(E().OstSQLiteExecSQL(o, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(100);"));
    E().OstSQLiteClose(&o);
    // The rename puts another inode at the path while w and w2 still hold the old file open. A
    // reader kept from the old file would give 7 instead of 100.
    ASSERT_EQ(::rename(other.constData(), file_.constData()), 0);
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), 100);
    ASSERT_TRUE(QFile::remove(path));
    // A kept connection could still read the deleted file through its open descriptor; the opening
    // has to fail all the same.
    EXPECT_EQ(readOnce("SELECT sum(v) FROM t"), -2);

    // Nor for a reader of the shared cache that another reader of the deleted file still
    // holds.
    ASSERT_EQ(E().OstSQLiteDBOpenV2(other.constData(), &o, kOstSQLiteOpenForWrite), 0);
    ASSERT_TRUE(E().OstSQLiteExecSQL(o, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(5);"));
    E().OstSQLiteClose(&o);
    uint32_t holder = 0;
    ASSERT_EQ(E().OstSQLiteDBOpenV2(other.constData(), &holder, kOstSQLiteOpenForRead), 0);
    open_.push_back(holder);
    EXPECT_EQ(Count(holder, "SELECT sum(v) FROM t"), 5);
    ASSERT_TRUE(QFile::remove(QFile::decodeName(other)));
    uint32_t late = 0;
    // The holder still has the deleted file open, and the second opening must fail even so and
    // leave its number at 0.
    EXPECT_NE(E().OstSQLiteDBOpenV2(other.constData(), &late, kOstSQLiteOpenForRead), 0);
    EXPECT_EQ(late, 0u);
}

TEST_F(OstSQLiteEngineTest, KeptReadersOfSeveralThreadsReadTheirOwnFiles)
{
    constexpr int kFiles = 3;
    std::vector<QByteArray> names;
    for (int f = 0; f < kFiles; ++f) {
        names.push_back(QFile::encodeName(ScratchFolder() + QStringLiteral("/r%1.osql").arg(f)));
        uint32_t c = 0;
        ASSERT_EQ(E().OstSQLiteDBOpenV2(names.back().constData(), &c, kOstSQLiteOpenForWrite), 0);
        // File f holds the one value f * 10 + 1, that is 1, 11 or 21, so a reader that ends up on
        // the wrong file is recognised by what it reads.
        const QByteArray sql = "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(" + QByteArray::number(f * 10 + 1) + ");";
        ASSERT_TRUE(E().OstSQLiteExecSQL(c, sql.constData()));
        E().OstSQLiteClose(&c);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Eight threads go round three files, each starting at its own offset: thread 1 in
                // pass 4 reads file 2 and expects 21. The flags alternate in step with i, so
                // within six passes a thread opens every file with both kinds of reader.
                const int f = (t + i) % kFiles;
                const int32_t flags = i % 2 ? kPrivateReader : kOstSQLiteOpenForRead;
                uint32_t r = 0;
                if (E().OstSQLiteDBOpenV2(names[size_t(f)].constData(), &r, flags) != 0) {
                    ++failures;
                    continue;
                }
                OstSQLiteQuery q{};
                int32_t value = -1;
                if (E().OstSQLiteBeginQuery(r, "SELECT v FROM t", &q) && E().OstSQLiteNextQuery(&q) == kOstSQLiteRow)
                    E().OstSQLiteGetColInt(&q, 0, &value);
                E().OstSQLiteEndQuery(&q);
                if (value != f * 10 + 1)
                    ++failures;
                E().OstSQLiteClose(&r);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------------------------------
// The pool itself, on its own clock.

TEST_F(OstSQLiteEngineTest, ThePoolHandsBackAReaderForItsPathFlagsAndFileOnly)
{
    uint32_t w = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(w, "CREATE TABLE t(v INTEGER);"));
    const std::string path = file_.toStdString();
    OstFileIdentity identity;
    ASSERT_TRUE(OstReadFileIdentity(path.c_str(), identity));
    // Neither a missing file nor a folder has an identity, since a regular file is required.
    OstFileIdentity none;
    EXPECT_FALSE(OstReadFileIdentity((path + ".missing").c_str(), none));
    EXPECT_FALSE(OstReadFileIdentity(QFile::encodeName(ScratchFolder()).constData(), none));

    // The pool's lambda reads this variable by reference, so adding to now is how the test lets
    // time pass. The pool holds two connections, each for less than 1000 ms.
    auto now = std::chrono::steady_clock::time_point{};
    TOstSQLiteReaderPool pool(2, std::chrono::milliseconds(1000), [&] { return now; });
    // The pool closes what it holds with the SQLite linked into this program, so its connections
    // have to be opened by that same SQLite and not through the library. The flags 1 and 2 given
    // to the pool below are keys to match on; each reader is opened the same way.
    auto reader = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        return db;
    };
    sqlite3* a = reader();
    pool.Park(path, 1, identity, a);
    // A take with other flags or another path finds nothing and must also leave the kept
    // connection in place.
    EXPECT_EQ(pool.Take(path, 2, identity), nullptr);
    EXPECT_EQ(pool.Take(path + "x", 1, identity), nullptr);
    EXPECT_EQ(pool.Size(), 1u);
    // Taking hands the connection over to the test, which is why a can be parked again below.
    EXPECT_EQ(pool.Take(path, 1, identity), a);
    EXPECT_EQ(pool.Size(), 0u);

    // Another file at the path: what was kept of the path is closed.
    pool.Park(path, 1, identity, a);
    OstFileIdentity changed = identity;
    // One nanosecond of difference makes it another file. The pool closes a during this take, so a
    // must not be used from here on.
    changed.modifiedNs += 1;
    EXPECT_EQ(pool.Take(path, 1, changed), nullptr);
    EXPECT_EQ(pool.Size(), 0u);

    // Full: what is kept stays and the newcomer is closed. Idle too long: all go.
    sqlite3* first = reader();
    pool.Park(path, 1, identity, first);
    now += std::chrono::milliseconds(10);
    sqlite3* second = reader();
    pool.Park(path, 2, identity, second);
    // The pool already holds two, so this newcomer is closed inside Park and the test keeps no
    // pointer to it. The next take must give first, not the newcomer with the same flags.
    pool.Park(path, 1, identity, reader());
    EXPECT_EQ(pool.Size(), 2u);
    EXPECT_EQ(pool.Take(path, 1, identity), first);
    EXPECT_EQ(pool.Take(path, 1, identity), nullptr);
    // first was taken out of the pool, so closing it is up to the test.
    sqlite3_close(first);
    // second was parked at 10 ms and the clock now stands at 1009 ms: 999 ms idle is still within
    // the limit. One millisecond later it reaches 1000 and is closed, although the take asks for
    // exactly its path and flags.
    now += std::chrono::milliseconds(999);
    EXPECT_EQ(pool.Take(path, 1, identity), nullptr);
    EXPECT_EQ(pool.Size(), 1u);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(pool.Take(path, 2, identity), nullptr);
    EXPECT_EQ(pool.Size(), 0u);
}

TEST_F(OstSQLiteEngineTest, APoolVisitedInTheSameOrderBeyondItsSizeStillHandsBackWhatItKeeps)
{
    uint32_t w = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(w, "CREATE TABLE t(v INTEGER);"));
    const std::string path = file_.toStdString();
    OstFileIdentity identity;
    ASSERT_TRUE(OstReadFileIdentity(path.c_str(), identity));

    constexpr int kKept = 4;
    constexpr int kFiles = 7;
    // The default clock is used here, with an idle time of a minute so that expiry does not
    // interfere with the counts.
    TOstSQLiteReaderPool pool(kKept, std::chrono::milliseconds(60000));
    // Every round opens the files it misses and gives each reader back when done.
    for (int round = 0; round < 3; ++round) {
        int found = 0;
        for (int f = 0; f < kFiles; ++f) {
            // The names differ as keys of the pool alone; each connection is opened on the one
            // real file, and the pool does not look at the disk itself.
            const std::string name = path + "#" + std::to_string(f);
            sqlite3* db = pool.Take(name, 1, identity);
            if (db)
                ++found;
            else
                ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            // Park takes the connection over in either case, so the test closes none. In round 0
            // files 0 to 3 fill the pool and the readers of 4 to 6 are closed.
            pool.Park(name, 1, identity, db);
        }
        // From round 1 on, files 0 to 3 are found and parked again in turn, which gives 4. If the
        // oldest were dropped instead, round 0 would leave 3 to 6, file 0 would then push out 3,
        // and each file would be gone just before its turn.
        EXPECT_EQ(found, round == 0 ? 0 : kKept) << "round " << round;
        EXPECT_EQ(pool.Size(), size_t(kKept));
    }
}

TEST_F(OstSQLiteEngineTest, TextIsReadAsTheEngineItselfConvertsIt)
{
    uint32_t w = Open();
    ASSERT_TRUE(E().OstSQLiteExecSQL(w, "CREATE TABLE t(id INTEGER, s TEXT);"));
    // Well-formed text of every length of sequence, and bytes that are not UTF-8 at all.
    const char* values[] = {
        "'plain ascii'", "'Grüße — 日本語 😀'", "'a run of ASCII longer than eight, then ü, then ASCII again.'",
        "CAST(X'414243444546474849C34A4B4C4D4E4F5051' AS TEXT)", "CAST(X'EFBFBF' AS TEXT)", "CAST(X'EFBFBE41' AS TEXT)",
        "CAST(X'C3' AS TEXT)", "CAST(X'41C328' AS TEXT)", "CAST(X'C0AF' AS TEXT)", "CAST(X'EDA080' AS TEXT)",
        "CAST(X'F4908080' AS TEXT)", "CAST(X'F09F98' AS TEXT)", "CAST(X'80BF41' AS TEXT)", "''", "12.5",
    };
    int id = 0;
    for (const char* value : values) {
        // The ids follow the order of the array, so both queries below can walk the rows in step
        // with values. A cast from a blob stores the bytes as they are, which is how malformed
        // UTF-8 gets into the table.
        const QByteArray sql = "INSERT INTO t VALUES(" + QByteArray::number(++id) + ", " + value + ");";
        ASSERT_TRUE(E().OstSQLiteExecSQL(w, sql.constData())) << value;
    }
    // Plain SQLite reads the same file and sets the expected result, so replacement of bad bytes
    // is compared with what SQLite does and not with a table kept in this test.
    sqlite3* reference = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.constData(), &reference, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reference, "SELECT s FROM t ORDER BY id", -1, &stmt, nullptr), SQLITE_OK);
    uint32_t r = Open(kPrivateReader);
    OstSQLiteQuery q{};
    ASSERT_TRUE(E().OstSQLiteBeginQuery(r, "SELECT s FROM t ORDER BY id", &q));
    for (const char* value : values) {
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        ASSERT_EQ(E().OstSQLiteNextQuery(&q), kOstSQLiteRow);
        const auto* expected = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 0));
        // Asked for after the UTF-16 text, so it gives the size of the converted value in bytes;
        // half of it is the number of char16_t units.
        const int expectedBytes = sqlite3_column_bytes16(stmt, 0);
        const char16_t* text = nullptr;
        ASSERT_TRUE(E().OstSQLiteGetColText(&q, 0, &text)) << value;
        ASSERT_NE(text, nullptr) << value;
        // The expected text is built from its length and the engine's up to its terminating zero,
        // so a missing or early terminator shows up as a difference.
        EXPECT_EQ(std::u16string(text), std::u16string(expected, size_t(expectedBytes / 2))) << value;
        const char16_t* again = nullptr;
        // Reading the same column again must give the same text, so the first read may not use up
        // or alter the row's value.
        ASSERT_TRUE(E().OstSQLiteGetColText(&q, 0, &again));
        EXPECT_EQ(std::u16string(again), std::u16string(text)) << value;
    }
    E().OstSQLiteEndQuery(&q);
    sqlite3_finalize(stmt);
    sqlite3_close(reference);
}
