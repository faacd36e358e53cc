/*
 * Shuts down the viewers and both servers and brings them up again, with a limited wait after each
 * step. A wait that runs out is not treated as an error: the code simply goes on, so returning
 * does not prove that a module ended or started. Stopping leaves the marker file behind and
 * starting removes it, so the two calls belong together as a pair. Both end by moving the
 * service's exit time forward in the state passed in.
 */
#include "LxDSFovModules.h"

#include "KesLXDSProgress000.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinTime.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <functional>

namespace {

constexpr int PollMs = 100;

// Polls every 100 ms, handling messages, while Condition holds and the time lasts.
void WaitWhile(const std::function<bool()>& Condition, int LimitMs)
{
    // The condition is tested before the first delay, so a wait already satisfied costs no time.
    // The caller is not told which of the two ended the loop and has to test again if it matters.
    QElapsedTimer waited;
    waited.start();
    while (Condition() && waited.elapsed() < LimitMs)
        OstDelayMilliseconds(PollMs);
}

bool WebServerRuns()
{
    // Either sign counts as running, so a wait for the server's end lasts until both its mutex and
    // its window are gone.
    return KesIsMutexRunning(KesLXServerClassName) || KesFindClassWindow(KesLXServerClassName) != 0;
}

bool DBServerRuns()
{
    return KesIsMutexRunning(KesLXDBServerClassName) || KesFindClassWindow(KesLXDBServerClassName) != 0;
}

void Log(const QString& Text)
{
    OstWriteLog(Text);
}

QString TimeText(win::TDateTime Value)
{
    win::SYSTEMTIME st{};
    win::DateTimeToSystemTime(Value, st);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(st.wHour, 2, 10, QLatin1Char('0'))
        .arg(st.wMinute, 2, 10, QLatin1Char('0'))
        .arg(st.wSecond, 2, 10, QLatin1Char('0'))
        .arg(st.wMilliseconds, 3, 10, QLatin1Char('0'));
}

void UpdateExitTime(TLxDSModuleState& State, const QString& Prefix)
{
    // Dates count in days, so a delay of 30 seconds is added as 30 / 86400.
    State.ExitServiceTimeup = win::Now() + double(State.ExitDelay) / 86400.0;
    Log(Prefix + QStringLiteral(" - Update ExitServiceTimeup(+") + QString::number(State.ExitDelay) +
        QStringLiteral("->") + TimeText(State.ExitServiceTimeup) +
        QStringLiteral(")"));
}

} // namespace

QString LxDSRebootFileName()
{
    return KesGetIOManager()->GetTempFolder() + QStringLiteral("reboot.txt");
}

void StopFovModules(TLxDSModuleState& State, bool WaitForConversions)
{
    Log(QStringLiteral("StopFovModules - Start"));
    const QString reboot = LxDSRebootFileName();
    QString prepared;
    KesPrepareFilePath(reboot, false, 2, prepared);
    OstWriteTextFile(reboot, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), ostfeUtf8Bom,
                     true, false, 0);

    KesCloseViewerWindows(true, false);
    // The servers are stopped only after the viewers have gone or three seconds have passed.
    WaitWhile([] { return KesIsOtherViewerOpen(0); }, 3000);
    State.ViewerSeen = false;

    KesStopDatabaseServer(0);
    OstProcessMessages(0);
    KesStopServer(0, false);
    WaitWhile([] { return DBServerRuns() || WebServerRuns(); }, 5000);

    if (WaitForConversions && State.ExistsDBConvert)
        WaitWhile([&] { return State.ExistsDBConvert(); }, 5000);

    Log(QStringLiteral("StopFovModules - End"));
    UpdateExitTime(State, QStringLiteral("StopFovModules"));
}

void StartFovModules(TLxDSModuleState& State, bool RestartViewer)
{
    Log(QStringLiteral("StartFovModules - Start"));
    State.ModulesRestarting = true;
    TLxFovIOManager* io = KesGetIOManager();
    io->LoadReferFile(0);
    // Asked for after LoadReferFile; all the waits below test this one path.
    const QString indexFile = io->GetIndexDatabaseFileName(false, 0);
    const auto indexExists = [&] { return io->FileExists(indexFile, 0, 3); };

    KesStartServer(false);
    WaitWhile([&] { return !(WebServerRuns() && DBServerRuns() && indexExists()); }, 5000);
    // Started directly only if it is still not running after the first wait; a missing index file
    // alone does not lead here.
    if (!DBServerRuns()) {
        KesStartDatabaseServer(QString());
        WaitWhile([&] { return !(DBServerRuns() && indexExists()); }, 5000);
    }

    if (RestartViewer) {
        OstDelaySeconds(1);
        WaitWhile([&] { return !indexExists(); }, 5000);
        State.ViewerSeen = false;
        QString viewer;
        KesGetAppMainPath(viewer);
        if (!viewer.isEmpty() && OstFileExists(viewer, 0))
            OstStartProcess(viewer, QString(), win::SW_SHOWNORMAL, false);
        // Until a viewer window exists, then five more polls.
        int after = -1;
        WaitWhile(
            [&] {
                // The poll that finds the viewer sets after to 0 and still returns true, as do the
                // next four (1 to 4); at 5 the wait ends, about half a second after the window
                // appeared. The ten seconds cover both phases.
                if (after < 0 && KesIsOtherViewerOpen(0))
                    after = 0;
                return after < 0 || after++ < 5;
            },
            10000);
        CloseProgressWindow();
    }

    OstProcessMessages(0);
    OstDeleteFile(LxDSRebootFileName(), 0);
    State.ModulesRestarting = false;
    // Counts the delay afresh, so the time spent restarting does not use it up.
    UpdateExitTime(State, QStringLiteral("StartFovModules - End"));
}
