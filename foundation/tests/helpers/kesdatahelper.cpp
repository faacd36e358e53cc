// A second process for the tests of the database access markers, the task command
// files and the IO manager's data operations, driven by lines on stdin:
//
//   kesdatahelper serial          the process's database access markers: answers
//                                 "READY <pid>", then "BEGIN W|R", "END W|R" (answered
//                                 "DONE"), "WAIT W|R" (answered "TURN" once the wait
//                                 ended), "PURGE <seconds>" (answered "PURGED")
//   kesdatahelper append <kind> <count> <tag> <start file>
//                                 shares every kind (in memory), waits for the start
//                                 file, appends <count> task lines with F1 "<tag>-<n>"
//                                 and answers "APPENDED <lines written>"
//   kesdatahelper reader <file>   reads <file> again and again until "STOP", then
//                                 answers "READ <reads> <missing> <broken>": a read is
//                                 broken unless it is a whole file ("<size>:" and that
//                                 many bytes)
//   kesdatahelper pc              one simulated PC: answers "READY", then for every
//                                 "TWIN <source> <dest> <start file>" waits for the start
//                                 file and publishes <source> as <dest> through its twin
//                                 (create only), answering "TWIN 1|0"
#include "kesLxDBSerialize.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"

#include "HelperLines.h"
#include "WinThreads.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void WaitForFile(const QString& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!QFileInfo::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int RunSerial()
{
    TLxDBSerialize* serial = KesGetIOManager()->GetDBSerialize();
    HelperSay(QStringLiteral("READY %1").arg(win::GetCurrentProcessId()));
    QString line;
    while (HelperReadLine(line)) {
        const QStringList parts = line.split(u' ');
        const QString& verb = parts[0];
        const bool write = parts.size() > 1 && parts[1] == QLatin1String("W");
        if (verb == QLatin1String("PING")) {
            HelperSay(QStringLiteral("PONG"));
        } else if (verb == QLatin1String("BEGIN")) {
            serial->BeginAccess(write);
            HelperSay(QStringLiteral("DONE"));
        } else if (verb == QLatin1String("END")) {
            serial->EndAccess(write);
            HelperSay(QStringLiteral("DONE"));
        } else if (verb == QLatin1String("WAIT")) {
            serial->WaitForTurn(write);
            HelperSay(QStringLiteral("TURN"));
        } else if (verb == QLatin1String("PURGE") && parts.size() > 1) {
            serial->PurgeStaleMarkers(parts[1].toLongLong());
            HelperSay(QStringLiteral("PURGED"));
        }
    }
    return 0;
}

int RunAppend(int kind, int count, const QString& tag, const QString& start)
{
    TLxFovIOManager* manager = KesGetIOManager();
    TLxFolReferParam* param = manager->GetParam(0);
    param->Share = true;
    param->SetPath(QFileInfo(start).absolutePath() + QStringLiteral("/share"));
    param->Database = 0x1F;
    TLxFovAsyncTaskCommandCollection* tasks = manager->GetAsyncTaskCommands(kind);
    tasks->GuardPollMs = 2;
    HelperSay(QStringLiteral("READY"));
    WaitForFile(start);
    int written = 0;
    for (int i = 0; i < count; ++i) {
        // A long caption, so that a line could not be written in one piece by chance.
        const QString caption = QString(300, u'c') + QStringLiteral("\r\n") + tag;
        if (tasks->AppendCommand(ratcNEW, win::DWORD(0x411), tag + u'-' + QString::number(i), QStringLiteral("P"),
                                 QStringLiteral("F"), caption, QStringLiteral("0"), QString(),
                                 QStringLiteral("<item>"), QStringLiteral("</item>"), 0))
            ++written;
    }
    HelperSay(QStringLiteral("APPENDED %1").arg(written));
    return 0;
}

int RunReader(const QString& file)
{
    std::atomic<bool> stop{false};
    std::thread input([&] {
        QString line;
        while (HelperReadLine(line))
            if (line == QLatin1String("STOP"))
                break;
        stop = true;
    });
    long reads = 0;
    long missing = 0;
    long broken = 0;
    HelperSay(QStringLiteral("READING"));
    while (!stop) {
        QFile raw(file);
        if (!raw.open(QIODevice::ReadOnly)) {
            ++missing;
        } else {
            const QByteArray bytes = raw.readAll();
            const qsizetype colon = bytes.indexOf(':');
            if (colon <= 0 || bytes.left(colon).toLongLong() != bytes.size() - colon - 1)
                ++broken;
        }
        ++reads;
    }
    input.join();
    HelperSay(QStringLiteral("READ %1 %2 %3").arg(reads).arg(missing).arg(broken));
    return 0;
}

int RunPC()
{
    KesGetIOManager();
    HelperSay(QStringLiteral("READY"));
    QString line;
    while (HelperReadLine(line)) {
        const QStringList parts = line.split(u'\t');
        if (parts[0] == QLatin1String("PING")) {
            HelperSay(QStringLiteral("PONG"));
        } else if (parts.size() == 4 && parts[0] == QLatin1String("TWIN")) {
            WaitForFile(parts[3]);
            const bool won = KesCopyFileViaTwin(parts[1], parts[2], QStringLiteral(".e$$"), true);
            HelperSay(QStringLiteral("TWIN %1").arg(won ? 1 : 0));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("serial"))
        return RunSerial();
    if (args.value(0) == QLatin1String("append") && args.size() == 5)
        return RunAppend(args[1].toInt(), args[2].toInt(), args[3], args[4]);
    if (args.value(0) == QLatin1String("reader") && args.size() == 2)
        return RunReader(args[1]);
    if (args.value(0) == QLatin1String("pc"))
        return RunPC();
    std::fputs("usage: kesdatahelper serial | append <kind> <count> <tag> <start> | reader <file> | pc\n", stderr);
    return 2;
}
