// One simulated PC running the data-share service's task engine on a shared
// folder (its own FOLVANE_ROOT, computer name and PC id), driven by lines on
// stdin:
//
//   dspchelper <share path> [name=value ...]     a PC with a task manager
//   dspchelper --window                           only a requester window
//   dspchelper --progress                         a progress window: it counts the
//                                                 progress and counter messages and
//                                                 answers "COUNTS <progress> <per mille>
//                                                 <file counts> <index>/<count> <total
//                                                 counts>" and "CANCEL 1|0" (the answer
//                                                 to progress messages from then on)
//
// Settings: listlife (s), forceunlock (s), overwriteunlock (s), idlewait (ms),
// busywait (ms), pause (ms), recheck (ms), check (s), retry (s).
//
// Answers "READY <pc id> hwnd=<hex>" (the requester window), then "LOG <log
// file>", and takes:
//   START                       starts the worker with the monitor on: "STARTED
//   1|0" LOCK m | UNLOCK m [upd]     a lock or unlock request of the requester
//   window: "QUEUED m" RUN c m                     request of command c for
//   method m: "QUEUED m" STATE m                     the published state of
//   method m: "STATE m <state>" OFFLINE 1|0                 the share stops or
//   starts answering: "OFFLINE 1|0" NET                         the monitor's
//   current state: "NET <state>"
// and reports the manager's events on its own:
//   CHANGE m <command> <state> | ENDED m <command> | DELETED m <command>
//   <cancelled> | UNLOCKED m | ACTION m <command>

#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareNetworkMonitor.h"

#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstThrdSrc.h"

#include "WinError.h"
#include "WinWindows.h"

#include "../ShareSetup.h"

#include "HelperLines.h"

#include <QApplication>
#include <QStringList>

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> offline{false};

class HelperManager : public TLxDataShareCustomTaskRequestManager {
public:
    void ThreadCommandAction(TLxDataShareTaskMethodItem* Item, bool&, win::BYTE&) override
    {
        HelperSay(QStringLiteral("ACTION %1 %2").arg(Item->Index).arg(Item->Current->Command));
        Item->Current->Done = true;
    }
};

QString Line(const QString& word, int method, TLxDataShareTaskCommandItem* command)
{
    return QStringLiteral("%1 %2 %3").arg(word).arg(method).arg(command ? int(command->Command) : -1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    TOstSyncHelper::EnsureInstance();

    int progressCount = 0, fileCounts = 0, totalCounts = 0;
    win::LPARAM lastRatio = -1, lastIndex = -1, lastCount = -1;
    win::LRESULT progressAnswer = 0;
    win::WindowParams params;
    params.className = QStringLiteral("DSRequester");
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDatSrvEnableProgress()) {
            ++progressCount;
            lastRatio = m.lParam;
            return progressAnswer;
        }
        if (m.msg == KesMsgLxDatSrvFileCount()) {
            ++fileCounts;
            lastIndex = win::LPARAM(m.wParam);
            lastCount = m.lParam;
            return 0;
        }
        if (m.msg == KesMsgLxDatSrvTotalCount()) {
            ++totalCounts;
            return 0;
        }
        return win::DefWindowProc(m);
    };
    const win::HWND window = win::CreateWindow(params);
    if (window == 0)
        return 1;

    if (args[1] == QLatin1String("--progress")) {
        HelperSay(QStringLiteral("READY - hwnd=%1").arg(window, 0, 16));
        HelperServeLines([&](const QString& line) {
            const QStringList p = line.split(u' ', Qt::SkipEmptyParts);
            if (p.value(0) == QLatin1String("COUNTS")) {
                HelperSay(QStringLiteral("COUNTS %1 %2 %3 %4/%5 %6")
                              .arg(progressCount)
                              .arg(lastRatio)
                              .arg(fileCounts)
                              .arg(lastIndex)
                              .arg(lastCount)
                              .arg(totalCounts));
            } else if (p.value(0) == QLatin1String("CANCEL")) {
                progressAnswer = p.value(1).toInt();
                HelperSay(QStringLiteral("CANCEL ") + p.value(1));
            }
        });
        return app.exec();
    }
    if (args[1] == QLatin1String("--window")) {
        HelperSay(QStringLiteral("READY - hwnd=%1").arg(window, 0, 16));
        HelperServeLines([](const QString&) {});
        return app.exec();
    }

    if (!SetUpSharePC(args[1]))
        return 3;
    TLxFovIOManager* io = KesGetIOManager();
    auto manager = std::make_unique<HelperManager>();
    TLxDataShareNetworkMonitor* monitor = manager->GetNetworkMonitor();
    monitor->LookFolder = [](const QString& Folder, bool& Exists) -> win::DWORD {
        if (offline) {
            Exists = false;
            return win::ERROR_BAD_NETPATH;
        }
        return OstCheckDirectoryExists(Folder, Exists, 0);
    };
    for (const QString& arg : args.mid(2)) {
        const QString name = arg.section(u'=', 0, 0);
        const double value = arg.section(u'=', 1).toDouble();
        if (name == QLatin1String("listlife"))
            io->GetExclusionControl()->ListLifeSeconds = value;
        else if (name == QLatin1String("forceunlock"))
            manager->ForceUnlockSeconds = value;
        else if (name == QLatin1String("overwriteunlock"))
            manager->OverwriteForceUnlockSeconds = value;
        else if (name == QLatin1String("idlewait"))
            manager->IdleWaitMs = manager->NetworkWaitMs = int(value);
        else if (name == QLatin1String("busywait"))
            manager->BusyWaitMs = int(value);
        else if (name == QLatin1String("pause"))
            manager->ItemPauseMs = int(value);
        else if (name == QLatin1String("recheck"))
            manager->MarkerRecheckMs = int(value);
        else if (name == QLatin1String("check"))
            monitor->CheckSeconds = value;
        else if (name == QLatin1String("retry"))
            monitor->RetrySeconds = monitor->EnabledSeconds = monitor->BusySeconds = value;
    }

    manager->OnChangeRequest = [](auto*, TLxDataShareTaskMethodItem* item, win::HWND&,
                                   TLxDataShareTaskCommandItem* command) {
        HelperSay(Line(QStringLiteral("CHANGE"), item->Index, command) + QStringLiteral(" %1").arg(int(item->State)));
    };
    manager->OnCommandEnded
        = [](auto*, TLxDataShareTaskMethodItem* item, win::HWND&, TLxDataShareTaskCommandItem* command) {
              HelperSay(Line(QStringLiteral("ENDED"), item->Index, command));
          };
    manager->OnDeleteCommand
        = [](auto*, TLxDataShareTaskMethodItem* item, win::HWND&, TLxDataShareTaskCommandItem* command) {
              HelperSay(Line(QStringLiteral("DELETED"), item ? item->Index : -1, command)
                  + QStringLiteral(" %1").arg(command->Cancelled ? 1 : 0));
          };
    manager->OnUnlockMethod
        = [](auto*, TLxDataShareTaskMethodItem* item) { HelperSay(QStringLiteral("UNLOCKED %1").arg(item->Index)); };

    HelperSay(QStringLiteral("READY %1 hwnd=%2").arg(io->GetPCId()).arg(window, 0, 16));
    HelperSay(QStringLiteral("LOG ") + manager->GetLogFileName());

    HelperServeLines([&](const QString& line) {
        const QStringList p = line.split(u' ', Qt::SkipEmptyParts);
        const QString word = p.value(0);
        const int m = p.value(1).toInt();
        if (word == QLatin1String("START")) {
            manager->SetMonitorEnabled(true);
            HelperSay(QStringLiteral("STARTED %1").arg(manager->StartThread(window) ? 1 : 0));
        } else if (word == QLatin1String("LOCK") || word == QLatin1String("UNLOCK")) {
            const auto command = word == QLatin1String("LOCK") ? dstrcLOCK : dstrcUNLOCK;
            manager->NewRequest(command, m, false, 0, window, window, 0, p.value(2) == QLatin1String("upd"));
            HelperSay(QStringLiteral("QUEUED %1").arg(m));
        } else if (word == QLatin1String("RUN")) {
            const int method = p.value(2).toInt();
            manager->NewRequest(TLxDataShareTaskRequestCommand(m), method, false, 0, window, window, 0, false);
            HelperSay(QStringLiteral("QUEUED %1").arg(method));
        } else if (word == QLatin1String("STATE")) {
            HelperSay(QStringLiteral("STATE %1 %2").arg(m).arg(int(manager->GetMethodState(m))));
        } else if (word == QLatin1String("OFFLINE")) {
            offline = m != 0;
            HelperSay(QStringLiteral("OFFLINE %1").arg(m));
        } else if (word == QLatin1String("NET")) {
            HelperSay(QStringLiteral("NET %1").arg(int(monitor->GetCurrentState())));
        } else {
            HelperSay(QStringLiteral("UNKNOWN ") + line);
        }
    });
    const int rc = app.exec();
    manager.reset();
    win::DestroyWindow(window);
    return rc;
}
