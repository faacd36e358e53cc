// A second process for the IO manager tests, driven by lines on stdin:
//
//   kesiomhelper pc               one simulated PC (its own FOLVANE_ROOT and
//                                 FOLVANE_COMPUTERNAME): makes its data root and PC id,
//                                 answers "READY <pc id>", then for every
//                                 "CLAIM <share> <start file>" waits until the start file
//                                 exists and claims the share's owner file for a new share,
//                                 answering "RESULT <share> 1|0"
//   kesiomhelper reader <file> [owner]
//                                 reads the data-location file (or owner file) <file>
//                                 again and again until "STOP", then answers
//                                 "READ <reads> <missing> <failed>"
//   kesiomhelper shutdown         answers "MANAGER 1|0" before and after the unit's end
//   kesiomhelper writer <file> owner|refer
//                                 saves the owner file (or data-location file) <file> again
//                                 and again, each time with other content, answering
//                                 "SAVED" after the first save, until it is killed
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include "HelperLines.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

namespace {

int RunPC()
{
    TLxFovIOManager* manager = KesGetIOManager();
    manager->CreateLocalFolders(true, 0);
    HelperSay(QStringLiteral("READY ") + manager->GetPCId());
    QString line;
    while (HelperReadLine(line)) {
        if (line == QLatin1String("PING")) {
            HelperSay(QStringLiteral("PONG"));
            continue;
        }
        const QStringList parts = line.split(u' ');
        if (parts.size() == 3 && parts[0] == QLatin1String("CLAIM")) {
            const QString share = parts[1];
            const QString start = parts[2];
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!QFileInfo::exists(start) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const bool won = manager->QueryWriteOtherNetworkOwnerFile(KesMakeOwnerFileName(share, false), share,
                                                                      false, true, true);
            HelperSay(QStringLiteral("RESULT %1 %2").arg(share).arg(won ? 1 : 0));
        } else if (line == QLatin1String("QUIT")) {
            break;
        }
    }
    return 0;
}

int RunReader(const QString& file, bool owner)
{
    std::atomic<bool> stop{false};
    std::thread input([&] {
        QString line;
        while (HelperReadLine(line))
            if (line == QLatin1String("STOP"))
                break;
        stop = true;
    });
    // A manager of its own that reads nothing: only the file under test is looked at.
    TLxFovIOManager manager(false);
    TLxFolReferFile refer(&manager);
    TLxFolOwnerFile ownerFile(&manager);
    const QByteArray end = owner ? QByteArrayLiteral("</folowner>\r\n") : QByteArrayLiteral("</folrefer>\r\n");
    long reads = 0;
    long missing = 0;
    long broken = 0;
    long busy = 0;
    HelperSay(QStringLiteral("READING"));
    while (!stop) {
        // The name must be there at every moment, not only when a read happens to work.
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            ++missing;
        // What stands under the name is always a whole file, never one half written.
        QFile raw(file);
        if (raw.open(QIODevice::ReadOnly) && !raw.readAll().endsWith(end))
            ++broken;
        // Read as the system's readers do, with their retries over a moment's sharing
        // conflict with the writer; a writer that never pauses may still outlast them.
        if (owner ? !(ownerFile.LoadFromFile(file, 3) & lofsLOADED) : !refer.LoadFromFile(file))
            ++busy;
        ++reads;
    }
    input.join();
    HelperSay(QStringLiteral("READ %1 %2 %3 %4").arg(reads).arg(missing).arg(broken).arg(busy));
    return 0;
}

int RunWriter(const QString& file, bool owner)
{
    TLxFovIOManager manager(false);
    manager.GetReferFile()->SetPCId(QStringLiteral("PC-WRITER"));
    TLxFolOwnerFile ownerFile(&manager);
    ownerFile.Guid = QStringLiteral("PC-WRITER");
    TLxFolReferFile refer(&manager);
    refer.SetPCId(QStringLiteral("PC-WRITER"));
    for (long round = 0;; ++round) {
        // Files of two lengths, so that a torn file could not pass for a whole one.
        ownerFile.NewMaking = round % 2;
        refer.GetParam(0)->SetPath(round % 2 ? QStringLiteral("/srv/a") : QStringLiteral("/srv/a/much/longer/path"));
        const bool saved = owner ? ownerFile.SaveToFile(file, false, 0) : refer.SaveToFile(file);
        if (!saved)
            return 3;
        if (round == 0)
            HelperSay(QStringLiteral("SAVED"));
    }
}

int RunShutdown()
{
    HelperSay(QStringLiteral("MANAGER %1").arg(KesGetIOManager() ? 1 : 0));
    KesShutdownIOManager();
    HelperSay(QStringLiteral("MANAGER %1").arg(KesGetIOManager() ? 1 : 0));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == QLatin1String("pc"))
        return RunPC();
    if (args.size() >= 3 && args[1] == QLatin1String("reader"))
        return RunReader(args[2], args.size() >= 4 && args[3] == QLatin1String("owner"));
    if (args.size() >= 4 && args[1] == QLatin1String("writer"))
        return RunWriter(args[2], args[3] == QLatin1String("owner"));
    if (args.size() >= 2 && args[1] == QLatin1String("shutdown"))
        return RunShutdown();
    std::fputs("usage: kesiomhelper pc | reader <file> [owner] | writer <file> owner|refer | shutdown\n", stderr);
    return 2;
}
