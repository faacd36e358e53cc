// A second program for the database tests. Modes:
//   probe                    binds the engine from its own folder; obeys "load [<folder>]"
//                            (prints "LOAD <loaded 0|1> <refused 0|1>"), "open <file>"
//                            (prints "OPEN <code>") and "exit"
//   hold <file> <ms>         holds a write transaction on <file> (table T must exist);
//                            prints "HOLDING", commits after <ms> (0: on "release") and
//                            prints "RELEASED"
//   write <file> <ms>        opens <file> for writing as a database object (taking its lock
//                            file); prints "WRITE <0|1>", closes after <ms> (0: on
//                            "close") and prints "CLOSED"
//   version <file> <ms>      after <ms> (0: on "write") writes the version row of an index
//                            database; prints "VERSION <0|1>"
//   spill <file>             in a transaction of a database object opened for writing,
//                            rewrites every row of T(B, K, D) and inserts more, until the
//                            engine has had to write pages of the open transaction into
//                            the file; prints
//                            "SPILLED" and waits to be killed
//   churn <file> <rows>      writes transactions of <rows> rows into T(B, K, D), one batch
//                            number B each, for ever; prints "COMMITTED <batch>" after each
#include "LxDBCustomDatabase.h"
#include "LxDBIndexDatabseBase.h"
#include "OstSQLite.h"

#include "HelperLines.h"

#include <QString>

#include <chrono>
#include <thread>

namespace {

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WaitForLine(const char* word)
{
    QString line;
    while (HelperReadLine(line)) {
        if (line == QLatin1String(word))
            return;
    }
}

int RunProbe()
{
    TOstSQLite sqlite;
    QString command;
    while (HelperReadLine(command)) {
        if (command == QLatin1String("exit"))
            break;
        if (command == QLatin1String("load") || command.startsWith(QLatin1String("load "))) {
            const bool loaded = OstIsSQLiteLibraryLoaded(command.mid(5));
            HelperSay(QStringLiteral("LOAD %1 %2").arg(int(loaded)).arg(int(OstIsSQLiteLibraryRefused())));
        } else if (command.startsWith(QLatin1String("open "))) {
            OstIsSQLiteLibraryLoaded();
            HelperSay(QStringLiteral("OPEN %1").arg(sqlite.Open(command.mid(5), true)));
            sqlite.Close();
        }
    }
    return 0;
}

int RunHold(const QString& file, int ms)
{
    TOstSQLite sqlite;
    if (!OstIsSQLiteLibraryLoaded() || sqlite.Open(file, true) != 0)
        return 2;
    if (!sqlite.BeginTP(QStringLiteral("HOLD")) || !sqlite.ExecSQL(QStringLiteral("INSERT INTO T VALUES(1);")))
        return 3;
    HelperSay(QStringLiteral("HOLDING"));
    if (ms > 0)
        Pause(ms);
    else
        WaitForLine("release");
    sqlite.CommitTP(QStringLiteral("HOLD"));
    sqlite.Close();
    HelperSay(QStringLiteral("RELEASED"));
    return 0;
}

int RunWrite(const QString& file, int ms)
{
    TLxDBCustomDatabase database(file, 0);
    const bool opened = database.OpenWrite(false);
    HelperSay(QStringLiteral("WRITE %1").arg(int(opened)));
    if (ms > 0)
        Pause(ms);
    else
        WaitForLine("close");
    database.Close();
    HelperSay(QStringLiteral("CLOSED"));
    return 0;
}

int RunVersion(const QString& file, int ms)
{
    if (ms > 0)
        Pause(ms);
    else
        WaitForLine("write");
    TLxDBIndexDatabseBase database(file);
    HelperSay(QStringLiteral("VERSION %1").arg(int(database.GetVersionTable()->WriteVersion(true, 0))));
    return 0;
}

// Rows big enough, and a cache small enough, that a transaction spills pages into the
// database file before its commit.
bool InsertBatch(TOstSQLite* sqlite, int batch, int rows)
{
    for (int k = 0; k < rows; ++k) {
        if (!sqlite->ExecSQL(QStringLiteral("INSERT INTO T VALUES(%1, %2, randomblob(3000));").arg(batch).arg(k)))
            return false;
    }
    return true;
}

int RunSpill(const QString& file)
{
    TLxDBCustomDatabase database(file, 0);
    if (!database.OpenWrite(false))
        return 2;
    TOstSQLite* sqlite = database.GetSQLite();
    sqlite->Exec(QStringLiteral("PRAGMA cache_size=4;"));
    if (!sqlite->BeginTP(QStringLiteral("T")) || !sqlite->ExecSQL(QStringLiteral("UPDATE T SET D = randomblob(3000);"))
        || !InsertBatch(sqlite, 99, 100))
        return 3;
    HelperSay(QStringLiteral("SPILLED"));
    WaitForLine("never");
    return 0;
}

int RunChurn(const QString& file, int rows)
{
    TLxDBCustomDatabase database(file, 0);
    if (!database.OpenWrite(false))
        return 2;
    TOstSQLite* sqlite = database.GetSQLite();
    sqlite->Exec(QStringLiteral("PRAGMA cache_size=4;"));
    int batch = 0;
    if (sqlite->BeginQuery(QStringLiteral("SELECT ifnull(max(B), 0) FROM T;")) && sqlite->NextQuery() == OST_SQLITE_ROW)
        batch = sqlite->GetColIntDef(0, 0);
    sqlite->EndQuery();
    for (;;) {
        ++batch;
        if (!sqlite->BeginTP(QStringLiteral("T")) || !InsertBatch(sqlite, batch, rows)
            || !sqlite->CommitTP(QStringLiteral("T")))
            return 3;
        HelperSay(QStringLiteral("COMMITTED %1").arg(batch));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int ms = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    if (mode == QLatin1String("probe"))
        return RunProbe();
    if (mode == QLatin1String("hold"))
        return RunHold(file, ms);
    if (mode == QLatin1String("write"))
        return RunWrite(file, ms);
    if (mode == QLatin1String("version"))
        return RunVersion(file, ms);
    if (mode == QLatin1String("spill"))
        return RunSpill(file);
    if (mode == QLatin1String("churn"))
        return RunChurn(file, ms);
    return 1;
}
