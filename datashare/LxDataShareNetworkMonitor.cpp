/*
 * Checks the current share in a loop on its own thread and publishes what it finds. Execute
 * decides when to check, FullCheck smooths the outcome of Check, ReportState records it, and
 * Notify hands it to the main thread. A second path serves WaitCheck: it raises a request flag,
 * and StoreResult answers with the unsmoothed result. The flags and states that threads share are
 * guarded by FStateLock, which is not held while the share is being read, so the getters do not
 * wait for a slow network.
 */
#include "LxDataShareNetworkMonitor.h"

#include "LxDataShareCustomTaskRequestManager.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include <QRandomGenerator>

#include <chrono>
#include <thread>

namespace {

constexpr double kDay = 86400.0;
constexpr int kTries = 4;

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Usable(TLxDataShareNetworkState State) { return State == dsnmDelayAccessShared || State == dsnmCanNetworkShared; }

} // namespace

TLxDataShareNetworkMonitor::TLxDataShareNetworkMonitor(TLxDataShareCustomTaskRequestManager* Manager)
    : FManager(Manager)
{
    LookFolder = [](const QString& Folder, bool& Exists) { return OstCheckDirectoryExists(Folder, Exists, 0); };
}

// Called here because the mutex and callbacks that Execute uses still exist at this point; by the
// time the base destructor runs they are gone.
TLxDataShareNetworkMonitor::~TLxDataShareNetworkMonitor() { BeforeDestruction(); }

win::TDateTime TLxDataShareNetworkMonitor::Now() const { return Clock ? Clock() : win::Now(); }

void TLxDataShareNetworkMonitor::Log(const QString& Text)
{
    if (FManager)
        FManager->WriteLog(Text);
}

void TLxDataShareNetworkMonitor::SetEnabled(bool Enabled)
{
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    FEnabled = Enabled;
}

bool TLxDataShareNetworkMonitor::IsEnabled()
{
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    return FEnabled;
}

void TLxDataShareNetworkMonitor::SetBusy(bool Busy)
{
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    if (Busy) {
        ++FBusyCount;
        // With this preset, Notify stays silent if the next state is dsnmCanNetworkShared, while a
        // different state still reaches OnChangeStatus.
        FLastNotified = dsnmCanNetworkShared;
    } else if (FBusyCount > 0) {
        --FBusyCount;
    }
}

bool TLxDataShareNetworkMonitor::IsUsable()
{
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    // This is the smoothed state, which can stay usable through two failed checks; WaitCheck
    // judges by the latest stored result instead.
    return FEnabled && Usable(FCurrentState);
}

TLxDataShareNetworkState TLxDataShareNetworkMonitor::GetCurrentState()
{
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    return FCurrentState;
}

bool TLxDataShareNetworkMonitor::WaitCheck(const std::function<bool()>& Stop)
{
    {
        std::lock_guard<std::recursive_mutex> guard(FStateLock);
        if (!FEnabled)
            return false;
        FCheckRequested = true;
    }
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(FStateLock);
            // An answer is looked for before the reasons to give up, so one that has already
            // arrived is not lost when Stop turns true at the same moment.
            if (!FCheckRequested)
                return FEnabled && Usable(FLastResult);
            // Stop is called with FStateLock held, so it must be quick and must not wait for a
            // thread that needs this lock. Clearing the flag withdraws the request, so the loop
            // does not check for a caller that has left.
            if (!FEnabled || GetTerminated() || GetFinished() || (Stop && Stop())) {
                FCheckRequested = false;
                return false;
            }
        }
        Nap(10);
    }
}

void TLxDataShareNetworkMonitor::StoreResult(TLxDataShareNetworkState Result)
{
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    // Result and flag change under one lock, so WaitCheck cannot see the flag cleared beside an
    // old result.
    FLastResult = Result;
    FCheckRequested = false;
}

TLxDataShareNetworkState TLxDataShareNetworkMonitor::Check(bool Deep, bool& Answered)
{
    Answered = false;
    TLxFovIOManager* manager = KesGetIOManager();
    TLxFolReferParam* param = manager ? manager->GetParam(0) : nullptr;
    if (!param || !param->IsShared())
        return dsnmNone;
    const QString folder = manager->GetSharedDatabaseFolder(QString(), 0);
    const QString ownerName = manager->GetSharedOwnerFileName(QString(), 0);
    const double slowDays = SlowSeconds / kDay;
    win::TDateTime deadline = Now() + slowDays;

    // Read into an object of our own: the worker uses the manager's at the same
    // time.
    TLxFolOwnerFile owner(manager);
    bool ownerRead = false;
    bool lookFailed = false;
    auto pause = [&] {
        Nap(10 + int(QRandomGenerator::global()->bounded(100)));
        // Each retry gets a fresh time limit after a nap of 10 to 109 ms, so earlier failed tries
        // and the naps do not make the share count as slow.
        deadline = Now() + slowDays;
    };
    for (int i = 0; i < kTries && !ownerRead; ++i) {
        bool exists = false;
        const win::DWORD error = LookFolder(folder, exists);
        lookFailed = error != 0;
        if (!lookFailed && exists) {
            Answered = true;
            ownerRead = owner.Load(ownerName, 0) && owner.GetLoaded() && owner.GetLastError() == 0;
            if (ownerRead)
                break;
        }
        pause();
    }
    // lookFailed holds the outcome of the last try. A folder that is merely absent, without an
    // error, leaves Answered false, and FullCheck then accepts the failure at once.
    if (lookFailed)
        Answered = true;
    bool slow = Now() > deadline;

    bool supported = false, canShare = false, connected = true;
    if (ownerRead) {
        supported = owner.IsSupportedVersion();
        canShare = owner.CanShare();
        if (Deep && supported && canShare) {
            TLxFovExclusionControl* control = manager->GetExclusionControl();
            connected = false;
            lookFailed = false;
            for (int i = 0; i < kTries && !connected; ++i) {
                bool exists = false;
                const win::DWORD error = LookFolder(folder, exists);
                lookFailed = error != 0;
                if (!lookFailed && exists) {
                    Answered = true;
                    std::uint32_t counter = 0;
                    // Writes this PC's counter into the share, reads it back and compares it with
                    // the value in memory, so a share that can be read but not written fails here.
                    // Without a control object all tries fail.
                    connected = control && control->WriteConnectCounter(0)
                        && control->ReadConnectCounter(control->GetPCId(), counter, 0)
                        && counter == control->GetConnectCounter();
                    if (connected)
                        break;
                }
                pause();
            }
            if (lookFailed)
                Answered = true;
            // If nothing had to be retried, the deadline still dates from the start of Check: 6
            // seconds for the owner file and 5 for the counter exceed the limit of 10 and count as
            // slow.
            if (!slow)
                slow = Now() > deadline;
        }
        // connected is still true when the counter test was skipped, so the other hosts are also
        // checked when the owner file does not allow sharing.
        if (Deep && connected && manager->GetExclusionControl())
            manager->GetExclusionControl()->GetOtherHosts()->CheckConnections(0);
    }

    if (!ownerRead || !connected)
        return dsnmErrorAccessShared;
    if (!supported)
        return dsnmUnSupportShared;
    if (!canShare)
        return dsnmCannotUsedShared;
    return slow ? dsnmDelayAccessShared : dsnmCanNetworkShared;
}

TLxDataShareNetworkState TLxDataShareNetworkMonitor::FullCheck(
    TLxDataShareNetworkState& State, int& FailCount, bool& Retry)
{
    bool answered = false;
    const TLxDataShareNetworkState result = Check(true, answered);
    if (result == dsnmErrorAccessShared && answered
        && (State == dsnmNone || State == dsnmDelayAccessShared || State == dsnmCanNetworkShared)) {
        // From a usable state, failures one and two leave State alone and the third sets
        // dsnmErrorAccessShared. Any other outcome in between sets the count back to 0.
        ++FailCount;
        if (FailCount > 2)
            State = result;
    } else {
        State = result;
        FailCount = 0;
    }
    Retry = result == dsnmErrorAccessShared;
    return result;
}

bool TLxDataShareNetworkMonitor::ReportState(TLxDataShareNetworkState New)
{
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(FStateLock);
        FCurrentState = New;
        changed = New != FReportedState;
        FReportedState = New;
    }
    if (changed) {
        TLxFovIOManager* manager = KesGetIOManager();
        // Done after the lock is released, so callers of the getters do not wait for this call.
        if (manager && manager->GetExclusionControl())
            manager->GetExclusionControl()->SetCanShare(Usable(New), 0);
    }
    return changed;
}

void TLxDataShareNetworkMonitor::Notify()
{
    Synchronize([this] {
        TLxDataShareNetworkState state;
        {
            std::lock_guard<std::recursive_mutex> guard(FStateLock);
            // The state is read when the call runs, not when it was queued, so the callback gets
            // the current one. The lock is released before OnChangeStatus, which may therefore
            // call back into the monitor from its thread.
            if (FCurrentState == FLastNotified)
                return;
            FLastNotified = FCurrentState;
            state = FCurrentState;
        }
        if (OnChangeStatus)
            OnChangeStatus(this, state);
    });
}

void TLxDataShareNetworkMonitor::Execute()
{
    Nap(StartPauseMs);
    win::TDateTime nextCheck = Now();
    Log(QStringLiteral("Monitor - Start"));
    bool fresh = true;
    TLxDataShareNetworkState lastLogged = dsnmNone;
    TLxDataShareNetworkState state = dsnmNone;
    int failCount = 0;
    bool wasEnabled = false;
    auto busy = [this] {
        std::lock_guard<std::recursive_mutex> guard(FStateLock);
        return FBusyCount > 0;
    };
    auto requested = [this] {
        std::lock_guard<std::recursive_mutex> guard(FStateLock);
        return FCheckRequested;
    };
    auto quickCheck = [&] {
        bool answered = false;
        const TLxDataShareNetworkState result = Check(false, answered);
        if (!busy())
            StoreResult(result);
    };

    while (!GetTerminated()) {
        const bool enabled = IsEnabled();
        const bool enabledChanged = enabled != wasEnabled;
        wasEnabled = enabled;
        if (!enabled) {
            // Acts once per switch-off. wasEnabled starts as false, so a monitor that was never
            // enabled reports nothing.
            if (enabledChanged) {
                fresh = true;
                state = dsnmNone;
                failCount = 0;
                if (ReportState(dsnmNone)) {
                    Log(QStringLiteral("Monitor - (NotEnabled)") + KesNetworkStateName(dsnmNone));
                    Notify();
                }
                lastLogged = dsnmNone;
            }
        } else if (Now() > nextCheck || enabledChanged) {
            if (busy()) {
                if (requested())
                    quickCheck();
                // Makes the first full check after the busy period a silent one.
                fresh = true;
                nextCheck = Now() + BusySeconds / kDay;
            } else {
                bool retry = false;
                const TLxDataShareNetworkState result = FullCheck(state, failCount, retry);
                // A request raised while the full check was running is answered by it too, without
                // a second check.
                if (requested())
                    StoreResult(result);
                // After switching on, the first check only fills state. The next one follows after
                // EnabledSeconds, by default 1 second, and is the first that can be reported.
                if (!fresh && !enabledChanged && state != lastLogged) {
                    lastLogged = state;
                    if (ReportState(state)) {
                        Log(QStringLiteral("Monitor - ") + KesNetworkStateName(state));
                        Notify();
                    }
                }
                fresh = false;
                const double wait = enabledChanged ? EnabledSeconds : retry ? RetrySeconds : CheckSeconds;
                nextCheck = Now() + wait / kDay;
            }
        } else if (requested()) {
            // Serves the waiting caller between scheduled checks. It is the shallow check and
            // leaves state, failCount and nextCheck untouched, so requests do not disturb the
            // count of failures.
            quickCheck();
        }
        Nap(LoopMs);
    }
    Log(QStringLiteral("Monitor - End"));
}
