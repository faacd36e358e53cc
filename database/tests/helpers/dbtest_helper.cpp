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
    return 1;
}
