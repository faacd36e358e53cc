/*
 * Queues requests for the shared data and works them off on one worker thread. NewRequest and
 * CancelRequest put commands into an incoming list; ThreadExecute moves them to one item per
 * method, and QueryActions takes each item from unlocked through requested to locked by means of
 * marker files on the share. Commands run while their item may run, and the lock is given back
 * when the item's queue is empty. FLock guards what the callers share with the worker, FWakeLock
 * just the wake flag, and events are raised through OstSynchronize. The worker has to be started
 * with StartThread and ends with StopThread.
 */
#include "LxDataShareCustomTaskRequestManager.h"

#include "DSDiffManualManager.h"
#include "LxDataShareLockedWindowCheck.h"
#include "LxDataShareNetworkMonitor.h"
#include "OstThreadMessageBox.h"

#include "kesLxBase.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOUtl.h"
#include "OstThrdSrc.h"
#include "OstWinUtl.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Times are counted in days, so a span in seconds is divided by this: 5 / kDay is five seconds.
constexpr double kDay = 86400.0;
// How often a marker just written is looked at again before it counts.
constexpr int kMarkerLooks = 4;

void Nap(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Null without an IO manager; the callers have to test for it.
TLxFovExclusionControl* Control()
{
    TLxFovIOManager* manager = KesGetIOManager();
    return manager ? manager->GetExclusionControl() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------

TLxDataShareCustomTaskRequestThread::TLxDataShareCustomTaskRequestThread(TLxDataShareCustomTaskRequestManager* Manager)
    : FManager(Manager)
{
}

TLxDataShareCustomTaskRequestThread::~TLxDataShareCustomTaskRequestThread() { BeforeDestruction(); }

void TLxDataShareCustomTaskRequestThread::Execute()
{
    // An exception ends the worker's loop but goes no further. CheckThread finds the finished
    // thread at the next request and starts a new one.
    try {
        FManager->ThreadExecute(this);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------

TLxDataShareCustomTaskRequestManager::TLxDataShareCustomTaskRequestManager(TLxLanguageManager* LanguageManager)
    : FLanguageManager(LanguageManager)
{
    TLxFovIOManager* manager = KesGetIOManager();
    FLogFileName = manager ? manager->GetDataServerLogFileName() : QString();
    FNetworkMonitor = std::make_unique<TLxDataShareNetworkMonitor>(this);
    FDiffManager = std::make_unique<TDSDiffManualManager>();
    FAllManualFileManager = std::make_unique<TDSAllManualFileManager>(this);
    FLockedWindows = std::make_unique<TLxDataShareLockedWindowCheckCollection>(this);
    const win::TDateTime now = Now();
    FDisableRefreshAt = now + DisableRefreshSeconds / kDay;
    FNextMenuBroadcast = now;
    for (int i = 0; i < KesTaskMethodCount; ++i) {
        FMethodItems[std::size_t(i)] = std::make_unique<TLxDataShareTaskMethodItem>(
            this, TLxReferExCtrlMethod(i), now, ForceUnlockSeconds / kDay);
        FPublishedState[std::size_t(i)] = FMethodItems[std::size_t(i)]->State;
    }
    // Each manager begins with an empty log.
    if (!FLogFileName.isEmpty())
        OstDeleteFile(FLogFileName, 0);
    // Started last, when the items and helpers that belong to this object are in place.
    FNetworkMonitor->Start();
}

TLxDataShareCustomTaskRequestManager::~TLxDataShareCustomTaskRequestManager()
{
    // The worker goes first, because it uses the monitor and the message box that are released
    // next.
    if (FThread)
        StopThread();
    FNetworkMonitor.reset();
    FMessageBox.reset();
}

// Clock, when set, replaces the system time for the deadlines kept as dates. The wait between
// passes does not use it and runs on the steady clock.
win::TDateTime TLxDataShareCustomTaskRequestManager::Now() const { return Clock ? Clock() : win::Now(); }

// ---- Log ----

void TLxDataShareCustomTaskRequestManager::WriteLog(const QString& Text)
{
    // The name is copied under the lock and the file written outside it, so slow writing does not
    // hold up the other callers.
    const QString file = GetLogFileName();
    if (!file.isEmpty())
        OstWriteLog(Text, file, true, false, KesLogSizeLimit);
}

void TLxDataShareCustomTaskRequestManager::SetLogFileName(const QString& FileName)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FLogFileName = FileName;
}

QString TLxDataShareCustomTaskRequestManager::GetLogFileName()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FLogFileName;
}

// ---- The worker's life ----

bool TLxDataShareCustomTaskRequestManager::StartThread(win::HWND OwnerWindow)
{
    WriteLog(QStringLiteral("StartThread - Start"));
    bool result = false;
    // With a thread object present, even one that has finished, nothing is started and the result
    // is false; CheckThread therefore stops the old one first.
    if (!FThread) {
        try {
            FThreadWanted = true;
            {
                std::lock_guard<std::recursive_mutex> guard(FLock);
                FOwnerWindow = OwnerWindow;
            }
            WriteLog(QStringLiteral("StartThread - Resume"));
            FThread = std::make_unique<TLxDataShareCustomTaskRequestThread>(this);
            FThread->Start();
            result = true;
        } catch (...) {
            result = false;
        }
    }
    WriteLog(QStringLiteral("StartThread - End[") + (result ? QStringLiteral("True") : QStringLiteral("False")) + u']');
    return result;
}

void TLxDataShareCustomTaskRequestManager::StopThread()
{
    WriteLog(QStringLiteral("StopThread - Start"));
    // Cleared first, so that CheckThread does not take the ending thread for one that broke down.
    FThreadWanted = false;
    if (FThread) {
        WriteLog(QStringLiteral("StopThread - Terminate"));
        // The order matters: the thread is marked to end, then woken, then waited for. Woken
        // before the mark, it could begin another wait.
        FThread->Terminate();
        {
            std::lock_guard<std::mutex> guard(FWakeLock);
            FWake = true;
        }
        FWakeSignal.notify_all();
        FThread->WaitFor();
        FThread.reset();
    }
    WriteLog(QStringLiteral("StopThread - End"));
}

bool TLxDataShareCustomTaskRequestManager::CheckThread()
{
    // True only for a thread that ended without StopThread being called. The restart reuses the
    // owner window kept from the first start.
    if (!FThreadWanted || !FThread || !FThread->GetFinished())
        return false;
    StopThread();
    OstDelayMilliseconds(10);
    win::HWND owner;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        owner = FOwnerWindow;
    }
    return StartThread(owner);
}

// ---- Requests ----

bool TLxDataShareCustomTaskRequestManager::NewRequest(TLxDataShareTaskRequestCommand Command, int Method,
    bool Exclusive, std::int32_t ParamData, win::HWND Window, win::HWND ReplyWindow, win::DWORD ProcessId, bool Updated)
{
    if (Command == dstrcNONE)
        return false;
    // Called before FLock is taken, as a restart waits for the old thread to end.
    CheckThread();
    bool wake = false;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // RouteIncoming takes the whole list away, so the first request after it has to make a new
        // one.
        if (!FIncoming)
            FIncoming = std::make_unique<TLxDataShareTaskCommandList>();
        FIncoming->push_back(std::make_unique<TLxDataShareTaskCommandItem>(
            Command, Method, ParamData, Window, ReplyWindow, ProcessId, Updated, Exclusive));
        // Only the first command in the list wakes the worker: of three requests made before it
        // looks, the second and third find a size of 2 and 3 and rely on the wake already given.
        wake = FIncoming->size() == 1;
        FNewRequestSeen = true;
    }
    // FLock is released by now. WaitForNextPass takes FLock while it holds FWakeLock, so taking
    // the two here in the opposite order could lock both threads for good.
    if (wake) {
        {
            std::lock_guard<std::mutex> guard(FWakeLock);
            FWake = true;
        }
        FWakeSignal.notify_all();
    }
    return true;
}

bool TLxDataShareCustomTaskRequestManager::CancelRequest(TLxDataShareTaskRequestCommand Command, int Method,
    std::int32_t ParamData, win::HWND Window, win::HWND ReplyWindow, win::DWORD ProcessId, bool Updated)
{
    if (Command == dstrcNONE)
        return false;
    CheckThread();
    bool wake = false;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        if (!FIncoming)
            return false;
        for (auto it = FIncoming->begin(); it != FIncoming->end(); ++it) {
            if ((*it)->Matches(Command, Method, Window, ProcessId)) {
                // A command that the worker has not taken yet is withdrawn on the spot and kept
                // for ReportDeleted. It is moved out before the erase, which would otherwise
                // destroy it.
                FDeleted.push_back(std::move(*it));
                FIncoming->erase(it);
                return true;
            }
        }
        // The command may already sit in an item's queue, which is the worker's to change, so a
        // copy marked as cancelled follows it and RouteIncoming removes the match.
        auto cancel = std::make_unique<TLxDataShareTaskCommandItem>(
            Command, Method, ParamData, Window, ReplyWindow, ProcessId, Updated, false);
        cancel->Cancelled = true;
        FIncoming->push_back(std::move(cancel));
        wake = FIncoming->size() == 1;
    }
    if (wake) {
        {
            std::lock_guard<std::mutex> guard(FWakeLock);
            FWake = true;
        }
        FWakeSignal.notify_all();
    }
    return true;
}

// Reaches the commands not yet taken by the worker; those already in an item's queue stay. The
// stored method is compared, so a command queued without one is not found under the method it
// would be routed to.
bool TLxDataShareCustomTaskRequestManager::CancelMethodRequests(int Method)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!FIncoming)
        return false;
    bool any = false;
    for (auto it = FIncoming->begin(); it != FIncoming->end();) {
        if ((*it)->Method == Method) {
            FDeleted.push_back(std::move(*it));
            it = FIncoming->erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

void TLxDataShareCustomTaskRequestManager::ResetWaitingMethods()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Just a flag: the next RouteIncoming empties the queues of the items that are still waiting
    // for their lock. The worker is not woken for it.
    FClearRequested = true;
}

void TLxDataShareCustomTaskRequestManager::RequestForcedTerminate()
{
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // IsThreadStopping answers true from here on, which cuts the running pass short; the start
        // of the next pass then does the reset and clears the flag.
        FResetRequested = true;
    }
    FWakeSignal.notify_all();
}

void TLxDataShareCustomTaskRequestManager::AddDeletedCommand(const TLxDataShareTaskCommandItem& Command)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Keeps a copy, so the caller's command may go away before ReportDeleted gets to it.
    FDeleted.push_back(TLxDataShareTaskCommandItem::CreateCopy(Command));
}

// ---- State for the main thread ----

void TLxDataShareCustomTaskRequestManager::SetMethodUpdated(int Method, bool Value)
{
    if (Method < 0 || Method >= KesTaskMethodCount)
        return;
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FUpdatedFlags[std::size_t(Method)] = Value;
}

bool TLxDataShareCustomTaskRequestManager::TakeUpdatedFlag(int Method)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Read and cleared under one lock: an update reported between the two steps would otherwise be
    // lost.
    const bool value = FUpdatedFlags[std::size_t(Method)];
    FUpdatedFlags[std::size_t(Method)] = false;
    return value;
}

TLxDataShareTaskState TLxDataShareCustomTaskRequestManager::GetMethodState(int Method)
{
    if (Method < 0 || Method >= KesTaskMethodCount)
        return dstsmUNLOCKED;
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Gives the published copy, since the worker changes the item's own State outside the lock. A
    // method out of range counts as unlocked.
    return FPublishedState[std::size_t(Method)];
}

bool TLxDataShareCustomTaskRequestManager::IsActionRunning()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Tells how the last completed pass ended, not what has been queued since.
    return FAnyBusy;
}

bool TLxDataShareCustomTaskRequestManager::IsMonitorActive()
{
    TLxFovIOManager* manager = KesGetIOManager();
    TLxFolReferParam* param = manager ? manager->GetParam(0) : nullptr;
    // Needs both an enabled monitor and a current environment that is shared. The worker treats
    // anything else as purely local work.
    return FNetworkMonitor->IsEnabled() && param && param->IsShared();
}

void TLxDataShareCustomTaskRequestManager::SetMonitorEnabled(bool Enabled) { FNetworkMonitor->SetEnabled(Enabled); }

bool TLxDataShareCustomTaskRequestManager::IsShareUsable() { return FNetworkMonitor->IsUsable(); }

win::HWND TLxDataShareCustomTaskRequestManager::GetOwnerWindow()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FOwnerWindow;
}

win::HWND TLxDataShareCustomTaskRequestManager::GetProgressWindow()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FProgressWindow;
}

void TLxDataShareCustomTaskRequestManager::SetProgressWindow(win::HWND Window)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FProgressWindow = Window;
}

TLxDataShareTaskMethodItem* TLxDataShareCustomTaskRequestManager::GetMethodItem(int Method) const
{
    // Null for a method out of range; RouteIncoming relies on this to drop commands that belong to
    // no item.
    return Method >= 0 && Method < KesTaskMethodCount ? FMethodItems[std::size_t(Method)].get() : nullptr;
}

// ---- Converter jobs ----

bool TLxDataShareCustomTaskRequestManager::AddDBConvert(win::DWORD ProcessId, int Method)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!FDBConverts)
        FDBConverts = std::make_unique<TLxDataShareDBConvertCollection>();
    FDBConverts->Add(ProcessId, Method);
    return true;
}

bool TLxDataShareCustomTaskRequestManager::RemoveDBConvert(win::DWORD ProcessId, int Method)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDBConverts && FDBConverts->Remove(ProcessId, Method);
}

bool TLxDataShareCustomTaskRequestManager::ExistsDBConvert()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDBConverts && !FDBConverts->IsEmpty();
}

// ---- Messages to other programs ----

int TLxDataShareCustomTaskRequestManager::SendResultMessage(win::HWND Window, int Code, int State)
{
    const win::UINT message = KesMsgLxDatSrvResult();
    if (message == 0 || Window == 0)
        return 0;
    // The code is added to a fixed base: code 5 is sent as 0x10000005.
    const win::WPARAM wParam = win::WPARAM(0x10000000 + Code);
    // A broadcast does not wait and yields 1 or 0 for the sending. A single window is waited for,
    // and its own answer is returned.
    if (Window == win::HWND_BROADCAST)
        return win::SendNotifyMessage(win::HWND_BROADCAST, message, wParam, win::LPARAM(State)) ? 1 : 0;
    if (!win::IsWindow(Window))
        return 0;
    return int(win::SendMessage(Window, message, wParam, win::LPARAM(State)));
}

void TLxDataShareCustomTaskRequestManager::SetViewerDisabled(bool Enable, bool Reset, bool Quiet)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FDisableRefreshAt = Now() + 10.0 / kDay;
    // The count lets the calls nest: two calls that disable give 2, one that enables leaves 1, and
    // the viewers stay disabled until it is 0. It does not fall below 0, and Reset clears it
    // whatever Enable says.
    if (Reset)
        FDisableCount = 0;
    else if (!Enable)
        ++FDisableCount;
    else if (FDisableCount > 0)
        --FDisableCount;
    if (!Quiet)
        WriteLog(QStringLiteral("SendViewerDisanbled=") + QString::number(FDisableCount));
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderDisabled(), win::WPARAM(FDisableCount), 0);
    // IsViewerStateDue turns true when five seconds have passed without another send.
    FDisableRefreshAt = Now() + 5.0 / kDay;
}

void TLxDataShareCustomTaskRequestManager::SendViewerDisabledTo(win::HWND Window)
{
    if (Window == 0 || !win::IsWindow(Window))
        return;
    int count;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // Copied so that the message goes out after the lock is released.
        count = FDisableCount;
    }
    win::SendNotifyMessage(Window, KesMsgLxReaderDisabled(), win::WPARAM(count), 0);
}

bool TLxDataShareCustomTaskRequestManager::IsViewerDisabled()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDisableCount > 0;
}

bool TLxDataShareCustomTaskRequestManager::IsViewerStateDue()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return Now() > FDisableRefreshAt;
}

int TLxDataShareCustomTaskRequestManager::ShowMessageBox(win::HWND Owner, const QString& Text, win::UINT Flags)
{
    // Paired with the call after the box. Exceptions are caught in between, so the count comes
    // down again even when the box cannot be shown; the answer is then 0.
    SetViewerDisabled(false, false, false);
    int answer = 0;
    try {
        if (!FMessageBox)
            FMessageBox = std::make_unique<TOstThreadMessageBox>();
        // An owner that no longer exists is replaced by none.
        const win::HWND owner = Owner != 0 && win::IsWindow(Owner) ? Owner : 0;
        answer = FMessageBox->ShowAndWait(owner, Text, QStringLiteral("Folvane Viewer"), Flags, false, 0);
    } catch (...) {
        answer = 0;
    }
    SetViewerDisabled(true, false, false);
    return answer;
}

void TLxDataShareCustomTaskRequestManager::BroadcastUpdateMenu(bool CanClose, bool Force, bool Quiet)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const win::TDateTime now = Now();
    // Within the throttle span after a broadcast nothing is sent. A call with the same flag pushes
    // the end of the span back: with a span of 2 seconds, a call 1 second after the broadcast
    // moves the end from 2 to 3. A call with another flag only stores that flag.
    if (!Force && FMenuRecentlySent && now < FNextMenuBroadcast) {
        if (CanClose == FLastMenuFlag)
            FNextMenuBroadcast = now + MenuThrottleSeconds / kDay;
        else
            FLastMenuFlag = CanClose;
        return;
    }
    // Can be true only for a forced call, as the others have returned above. Such a call is sent
    // even when Quiet is asked for.
    const bool recent = FMenuRecentlySent && now < FNextMenuBroadcast;
    if (!Quiet || recent)
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderUpdateMenu(), 0, 0);
    FMenuRecentlySent = !Quiet;
    FNextMenuBroadcast = now + MenuThrottleSeconds / kDay;
    FLastMenuFlag = CanClose;
}

void TLxDataShareCustomTaskRequestManager::NotifyDataUpdated(int Origin)
{
    Nap(DataUpdatedDelayMs);
    if (OnDataUpdated)
        OstSynchronize([this, Origin] {
            // Tested again because the handler may have been removed before the synchronised call
            // gets its turn.
            if (OnDataUpdated)
                OnDataUpdated(Origin);
        });
}

bool TLxDataShareCustomTaskRequestManager::RestoreOldEnvironment()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return false;
    TLxFolReferParam* current = io->GetParam(0);
    TLxFolReferParam* old = io->GetParam(2);
    // Without a different old environment there is nothing to go back to, and the result is false.
    if (!current || !old || current->IsSame(old, false))
        return false;
    // The monitor is marked busy while the parameters change, and freed once the file has been
    // read again.
    FNetworkMonitor->SetBusy(true);
    // Releases what is held before the assignment, because afterwards parameter set 0 describes
    // another environment.
    if (TLxFovExclusionControl* control = io->GetExclusionControl())
        control->ReleaseAll(0, 2, true);
    current->Assign(old);
    // The new set is put back along with the current one; otherwise a later ApplyNewEnvironment
    // would bring in the settings just given up.
    io->GetParam(1)->Assign(old);
    if (TLxFovExclusionControl* control = io->GetExclusionControl())
        control->RestoreSyncStateFromBackup(0);
    const bool saved = io->SaveReferFile(0);
    io->LoadReferFile(0);
    FNetworkMonitor->SetBusy(false);
    return saved;
}

bool TLxDataShareCustomTaskRequestManager::ApplyNewEnvironment(bool Apply, bool MarkSynced, bool WriteMissingMarkers)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return false;
    FNetworkMonitor->SetBusy(true);
    TLxFovExclusionControl* control = io->GetExclusionControl();
    bool result = true;
    if (Apply) {
        // Comes before the assignment, while set 0 still describes the environment being left.
        if (control)
            control->ReleaseAll(0, 1, false);
        io->GetParam(0)->Assign(io->GetParam(1));
        result = io->SaveReferFile(0);
        io->LoadReferFile(0);
    }
    if (control) {
        // Done with or without Apply: the record of what was synchronised is dropped and rebuilt
        // below only as far as the caller asks.
        control->DeleteLocalUpdateMarkers(0);
        if (MarkSynced) {
            // The markers have to exist before they can be recorded as synchronised; the host is
            // written last.
            control->EnsureUpdateMarkers(false, 0);
            control->SyncAllUpdateMarkers(0);
            control->WriteSyncHost(0);
        } else if (WriteMissingMarkers) {
            control->EnsureUpdateMarkers(false, 0);
        }
    }
    FNetworkMonitor->SetBusy(false);
    return result;
}

void TLxDataShareCustomTaskRequestManager::CheckChangedSync()
{
    // Compare needs the second list, so it is read afresh first; the handler then receives the
    // finished comparison.
    FDiffManager->ReadSecond(QString(), false);
    FDiffManager->Compare();
    if (OnChangedSync)
        OstSynchronize([this] {
            if (OnChangedSync)
                OnChangedSync(this, FDiffManager.get());
        });
}

// ---- The worker ----

bool TLxDataShareCustomTaskRequestManager::ThreadLockedAction(TLxDataShareTaskMethodItem*) { return true; }

// Does nothing by itself. The two references are variables of ThreadExecute: together they shorten
// the wait for the next pass, and the second names the method whose unlocking starts
// CheckChangedSync.
void TLxDataShareCustomTaskRequestManager::ThreadCommandAction(TLxDataShareTaskMethodItem*, bool&, win::BYTE&) { }

bool TLxDataShareCustomTaskRequestManager::FireCommandEvent(
    const TCommandEvent& Event, TLxDataShareTaskMethodItem* MethodItem, const TLxDataShareTaskCommandItem& Command)
{
    if (!Event)
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        FCurrentMethod = MethodItem ? MethodItem->Index : 0;
        // The command is copied, so the handler and GetEventCommand work on this object's own copy
        // and not on one in a queue that may be emptied.
        FCurrentCommand.Assign(&Command);
    }
    return OstSynchronize([&] {
        win::HWND progress = GetProgressWindow();
        // The handler receives the progress window by way of a local variable and may replace it;
        // the result is stored back through the locking setter.
        Event(this, MethodItem, progress, &FCurrentCommand);
        SetProgressWindow(progress);
    });
}

bool TLxDataShareCustomTaskRequestManager::IsThreadStopping(TOstLockThread* Thread)
{
    if (Thread && Thread->GetTerminated())
        return true;
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // A pending reset counts as stopping too, so long loops are left early. The worker goes on
    // after it, since its main loop tests for termination alone.
    return FResetRequested;
}

bool TLxDataShareCustomTaskRequestManager::SleepUnlessStopping(TOstLockThread* Thread, int Ms)
{
    Nap(Ms);
    return !IsThreadStopping(Thread);
}

void TLxDataShareCustomTaskRequestManager::LogMarker(
    TLxDataShareTaskMethodItem* MethodItem, int Kind, const QString& Outcome)
{
    // Stays empty without a control. The outcome texts begin with the quotation mark that closes
    // the file name.
    QString file;
    if (TLxFovExclusionControl* control = Control())
        control->GetMarkerFileName(Kind, MethodItem->Index, file, 0);
    WriteLog(QStringLiteral("QueryActions[") + KesReferExCtrlMethodName(MethodItem->Index) + QStringLiteral("](\"")
        + file + Outcome);
}

// Takes one method at most one step further per pass: a new command first places the request and
// gets the lock in a later pass. Returns whether State changed. Notify is set when a wait for a
// foreign lock begins or ends, and Item->Running tells ThreadExecute whether the command may run.
bool TLxDataShareCustomTaskRequestManager::QueryActions(
    TLxDataShareTaskMethodItem* Item, bool ShareActive, bool NetworkOK, bool& Notify, bool UpdateRequested)
{
    Notify = false;
    const TLxDataShareTaskState oldState = Item->State;
    // Comes before FirstCommand, so that a command completed in the last pass is not picked again.
    Item->FinishCurrent(UpdateRequested);
    Item->Running = false;

    // An idle method is looked at during one second after its last activity, then
    // once every 30 seconds.
    const win::TDateTime now = Now();
    Item->Current = Item->FirstCommand();
    const bool idle = !Item->Current && Item->State == dstsmUNLOCKED && !Item->UpdatePending;
    // With spans of 1 and 30 seconds and a last activity at 0, the item is looked at until 1; an
    // idle look at 0.9 sets IdleUntil to 30.9, and calls between 1 and 30.9 return here with
    // nothing to run.
    if (idle && Item->Idle && now > Item->NextCheck && now < Item->IdleUntil)
        return false;
    Item->Idle = idle;
    if (!idle) {
        Item->NextCheck = now + ActiveSeconds / kDay;
    } else {
        if (now >= Item->IdleUntil)
            Item->NextCheck = now + ActiveSeconds / kDay;
        Item->IdleUntil = now + IdleRecheckSeconds / kDay;
    }

    if (NetworkOK)
        Item->NetworkSeen = true;

    const int method = Item->Index;
    TLxFovIOManager* manager = KesGetIOManager();
    TLxFolReferParam* param = manager ? manager->GetParam(0) : nullptr;
    TLxFovExclusionControl* control = Control();

    if (method == recmNONE || !ShareActive) {
        // Without a share no markers are needed and a command may run at once.
        Item->Running = Item->Current != nullptr;
        Item->State = dstsmUNLOCKED;
        // An exclusive command still has to wait until no other method is busy. It stays in the
        // queue and is tried again in the next pass.
        if (Item->Current && Item->Current->Exclusive) {
            for (int i = 0; i < KesTaskMethodCount; ++i)
                if (i != method && FMethodItems[std::size_t(i)]->IsBusy())
                    Item->Running = false;
        }
        Item->UpdatePending = false;
    } else if (!NetworkOK) {
        // Markers stay; dropping them is left to the other PCs' stale-marker
        // handling.
        if (!Item->Current && Item->State != dstsmUNLOCKED) {
            // The first pass without network sets the deadline in the branch below and clears
            // NetworkSeen. If the network returns, the flag is set again and the next loss starts
            // a new span; if not, the item is unlocked once the deadline has passed.
            if (!Item->NetworkSeen && now > Item->ForceUnlockAt) {
                Item->State = dstsmUNLOCKED;
                Item->Running = false;
                Item->LockForSync = false;
                Item->Waiting = false;
                LogMarker(Item, fecmkLOCK, QStringLiteral("\") - Network Cannot Share. Forced Unlocked."));
            } else if (Item->NetworkSeen) {
                const double seconds = method == recmEXC_OVERWRITE ? OverwriteForceUnlockSeconds : ForceUnlockSeconds;
                Item->ForceUnlockAt = now + seconds / kDay;
                Item->NetworkSeen = false;
            }
        }
    } else if (!param || !param->IsSharedFor(method) || !control) {
        // This method is not shared here, so its commands run without markers even though others
        // need them.
        Item->Running = Item->Current != nullptr;
        Item->State = dstsmUNLOCKED;
        Item->UpdatePending = false;
    } else {
        bool lockExists = false;
        // The state is read from the markers in every look and not taken from memory: when a lock
        // has vanished from the share, the item falls back and the command must obtain it anew.
        if (control->IsLockedBySelf(method, lockExists, 0))
            Item->State = dstsmLOCKED;
        else if (control->ExistsOwnRequest(method, 0))
            Item->State = dstsmREQUESTED;
        else
            Item->State = dstsmUNLOCKED;

        // Written ahead of the release below, so that a PC that gets the lock next already finds
        // the change announced.
        if (Item->UpdatePending)
            control->WriteUpdateMarker(method, true, 0);

        if (!Item->Current) {
            Item->Running = false;
            if (Item->State != dstsmUNLOCKED) {
                control->DeleteOwnRequest(method, 0);
                control->DeleteOwnLock(method, 0);
                // Looked up again instead of trusting the deletes. If a marker is still there,
                // State stays as it is and the next pass tries once more.
                const bool released
                    = !control->ExistsOwnRequest(method, 0) && !control->IsLockedBySelf(method, lockExists, 0);
                if (released) {
                    Item->State = dstsmUNLOCKED;
                    Item->LockForSync = false;
                    Item->Waiting = false;
                    LogMarker(Item, fecmkLOCK, QStringLiteral("\") - Unlocked."));
                } else {
                    LogMarker(Item, fecmkLOCK, QStringLiteral("\") - Cannot Unlocked."));
                }
            }
        } else if (Item->State == dstsmUNLOCKED) {
            // The request counts only when it is still there at every look.
            bool requested = control->ExistsOwnRequest(method, 0);
            // After the request is placed it is looked at four times with a pause before each.
            // With a pause of 50 ms that takes 200 ms, and one look that misses the marker ends
            // the attempt until the next pass.
            if (!requested && control->PlaceRequest(method, 0)) {
                requested = true;
                for (int i = 0; i < kMarkerLooks && requested; ++i) {
                    Nap(MarkerRecheckMs);
                    requested = control->ExistsOwnRequest(method, 0);
                }
            }
            if (requested) {
                Item->State = dstsmREQUESTED;
                Item->LockForSync = false;
                Item->Waiting = false;
                LogMarker(Item, fecmkREQUEST, QStringLiteral("\") - Requested."));
            } else {
                LogMarker(Item, fecmkREQUEST, QStringLiteral("\") - Cannot Requested."));
            }
        } else if (Item->State == dstsmREQUESTED) {
            bool locked = control->IsLockedBySelf(method, lockExists, 0);
            // TakeLock is tried only after CanLock agrees, and the lock has to pass the same four
            // looks as the request.
            if (!locked && control->CanLock(method, 0) && control->TakeLock(method, 0)) {
                locked = true;
                for (int i = 0; i < kMarkerLooks && locked; ++i) {
                    Nap(MarkerRecheckMs);
                    locked = control->IsLockedBySelf(method, lockExists, 0);
                }
            }
            if (locked) {
                Item->Running = true;
                // While this is set, ThreadExecute does not publish the locked state, so
                // GetMethodState goes on giving the earlier one.
                Item->LockForSync
                    = Item->Current->Command == dstrcLOCK && (method == recmEXC_IMPORT || method == recmEXC_EXPORT);
                Item->State = dstsmLOCKED;
                // The end of a wait is reported just when one had been announced; a lock won at
                // the first try stays silent.
                if (Item->Waiting) {
                    Item->Waiting = false;
                    Notify = true;
                }
                LogMarker(Item, fecmkLOCK, QStringLiteral("\") - Locked."));
            } else if (!Item->Waiting) {
                Item->Waiting = true;
                Notify = true;
                LogMarker(Item, fecmkLOCK, QStringLiteral("\") - Wait Request Locked."));
            }
        } else {
            Item->Running = true;
        }
        // Cleared once the marker has had its turn. The branch without network leaves it set, so
        // the announcement is made when the share is back.
        Item->UpdatePending = false;
    }
    return Item->State != oldState;
}

void TLxDataShareCustomTaskRequestManager::RouteIncoming()
{
    std::unique_ptr<TLxDataShareTaskCommandList> incoming;
    bool clear = false;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // Takes the whole list at once; commands that arrive later go into a new list for the next
        // pass.
        incoming = std::move(FIncoming);
        clear = FClearRequested;
        FClearRequested = false;
        if (incoming) {
            for (const auto& command : *incoming) {
                int method = command->Method;
                // A command queued without a method is assigned one from its kind and parameter.
                // If that gives no valid item, it is dropped.
                if (method == recmNONE)
                    method = KesTaskCommandMethod(command->Command, command->ParamData);
                TLxDataShareTaskMethodItem* item = GetMethodItem(method);
                if (!item)
                    continue;
                if (command->Cancelled) {
                    item->RemoveMatching(command.get(), true, false);
                } else if (command->Command == dstrcUNLOCK) {
                    // An unlock is not queued. It removes the matching command, and the empty
                    // queue makes QueryActions release the lock; UpdatePending has the change
                    // announced before that.
                    if (item->RemoveMatching(command.get(), true, true))
                        item->UpdatePending = true;
                } else {
                    item->Append(*command);
                }
            }
        }
    }
    // Runs after the routing, so commands that have just reached a waiting item are cleared along
    // with the older ones.
    if (clear)
        for (auto& item : FMethodItems)
            if (item->State == dstsmREQUESTED)
                item->ClearQueue();
}

void TLxDataShareCustomTaskRequestManager::ReportDeleted()
{
    TLxDataShareTaskCommandList deleted;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // Taken out under the lock but reported outside it, so a handler may use the manager's own
        // methods, and what it deletes is kept for the next call.
        deleted.swap(FDeleted);
    }
    // Goes from the last deleted command to the first.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        // A command queued without a method is reported with the item it went to.
        const int method = (*it)->Method != recmNONE
            ? int((*it)->Method)
            : std::max(0, KesTaskCommandMethod((*it)->Command, (*it)->ParamData));
        FireCommandEvent(OnDeleteCommand, GetMethodItem(method), **it);
    }
}

void TLxDataShareCustomTaskRequestManager::WaitForNextPass(TOstLockThread* Thread, int WaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    std::unique_lock<std::mutex> guard(FWakeLock);
    // The flag is tested before waiting, so a wake given during the pass is not missed: the wait
    // is then skipped altogether.
    while (!FWake && !IsThreadStopping(Thread)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Waits in slices of at most 100 ms, 250 ms as 100, 100 and 50, because a reset sets its
        // flag outside FWakeLock and its signal may come too early to be caught.
        FWakeSignal.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    FWake = false;
}

// The worker's loop. A pass does a pending reset, routes the new commands, brings the markers of
// the methods up to date, runs the commands that may run, and waits. The state of all methods is
// settled before the first command runs, unless a stop cuts the pass short.
void TLxDataShareCustomTaskRequestManager::ThreadExecute(TOstLockThread* Thread)
{
    FExecutingThread = Thread;
    bool syncAgain = false;
    win::BYTE changedSyncMethod = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        FNewRequestSeen = false;
    }
    WriteLog(QStringLiteral("TaskRequestManager - Start."));

    TLxFovIOManager* manager = KesGetIOManager();
    if (IsMonitorActive() && manager) {
        const QString folder = manager->GetSharedDatabaseFolder(QString(), 0);
        // The folders are created only when the drive answers and the base folder exists.
        if (!folder.isEmpty() && OstIsDriveReady(folder) && OstDirectoryExists(folder, 0))
            manager->CreateSharedFolders(QString(), 0);
        manager->PurgePhantomFiles(0);
    }
    win::TDateTime offlineDeadline = Now() + OfflineIncludeSeconds / kDay;

    while (!Thread->GetTerminated()) {
        bool reset = false;
        {
            std::lock_guard<std::recursive_mutex> guard(FLock);
            reset = FResetRequested;
            if (reset) {
                FResetRequested = false;
                // Commands not yet routed are dropped here without being reported as deleted.
                FIncoming.reset();
                for (auto& item : FMethodItems)
                    item->Reset();
            }
        }
        // Raised after the lock is released, when the items have already been reset.
        if (reset && OnForcedTerminated)
            OstSynchronize([this] {
                if (OnForcedTerminated)
                    OnForcedTerminated(this);
            });

        RouteIncoming();
        ReportDeleted();

        const bool shareActive = IsMonitorActive();
        // The network is tested only for an active share; the test is given the stop condition, so
        // that it need not hold up the end of the thread.
        const bool networkOK = shareActive && FNetworkMonitor->WaitCheck([&] { return IsThreadStopping(Thread); });
        if (networkOK)
            FAllManualFileManager->Run();
        const win::TDateTime now = Now();
        if (shareActive && networkOK)
            offlineDeadline = now + OfflineIncludeSeconds / kDay;
        // Becomes true when the share has been out of reach for longer than OfflineIncludeSeconds;
        // each successful check moves the deadline on.
        const bool runLocalIncludes = shareActive && !networkOK && now > offlineDeadline;

        bool anyChanged = false;
        bool busy = false;
        for (int i = 0; i < KesTaskMethodCount && !IsThreadStopping(Thread); ++i) {
            TLxDataShareTaskMethodItem* item = FMethodItems[std::size_t(i)].get();
            bool notify = false;
            bool changed = QueryActions(item, shareActive, networkOK, notify, TakeUpdatedFlag(i));
            {
                std::lock_guard<std::recursive_mutex> guard(FLock);
                // A new request counts as a change for the first method looked at after it, so the
                // menus are refreshed even if no state moved. Clearing the flag makes it count
                // once.
                if (FNewRequestSeen) {
                    FNewRequestSeen = false;
                    changed = true;
                }
            }
            if (changed) {
                anyChanged = true;
                const QString name = KesReferExCtrlMethodName(i);
                if (item->State == dstsmLOCKED) {
                    WriteLog(QStringLiteral("TaskRequestManager - dstsmLOCKED[") + name + u']');
                    ThreadLockedAction(item);
                } else if (item->State == dstsmUNLOCKED) {
                    WriteLog(QStringLiteral("TaskRequestManager - dstsmUNLOCKED[") + name + u']');
                    // The check waits until the method named by an earlier command is unlocked.
                    // Zero stands for none, hence the test of i.
                    if (changedSyncMethod == i && i != 0) {
                        WriteLog(QStringLiteral("TaskRequestManager - CheckChangedSync[") + name + u']');
                        changedSyncMethod = 0;
                        CheckChangedSync();
                    }
                    if (OnUnlockMethod)
                        OstSynchronize([this, item] {
                            if (OnUnlockMethod)
                                OnUnlockMethod(this, item);
                        });
                    // The end of a command is reported after its method is unlocked, and Notified
                    // keeps later changes from reporting it again.
                    if (item->LastTaken && !item->LastTaken->Notified) {
                        FireCommandEvent(OnCommandEnded, item, *item->LastTaken);
                        item->LastTaken->Notified = true;
                    }
                } else {
                    WriteLog(QStringLiteral("TaskRequestManager - dstsmREQUESTED[") + name + u']');
                }
            }
            {
                std::lock_guard<std::recursive_mutex> guard(FLock);
                // Published under the lock for the other threads, except while LockForSync holds
                // the state back.
                if (!item->LockForSync)
                    FPublishedState[std::size_t(i)] = item->State;
            }
            if (item->IsBusy())
                busy = true;
            if (notify && item->Current)
                FireCommandEvent(OnChangeRequest, item, *item->Current);
            Nap(ItemPauseMs);
        }
        // Goes back to the loop's head, which either ends the thread or does the pending reset.
        if (IsThreadStopping(Thread))
            continue;
        if (anyChanged)
            BroadcastUpdateMenu(false, false, false);
        {
            std::lock_guard<std::recursive_mutex> guard(FLock);
            FAnyBusy = busy;
        }

        for (int i = 0; i < KesTaskMethodCount && !IsThreadStopping(Thread); ++i) {
            TLxDataShareTaskMethodItem* item = FMethodItems[std::size_t(i)].get();
            if (!item->Current)
                continue;
            // Manuals go into the local copy while the share stays unreachable.
            if (item->Running || (runLocalIncludes && item->Current->Command == dstrcINCMANUAL)) {
                ThreadCommandAction(item, syncAgain, changedSyncMethod);
                Nap(ItemPauseMs);
            }
        }
        if (IsThreadStopping(Thread))
            continue;

        // Closes the finished commands before the wait and takes in the update flags set while
        // they ran.
        for (int i = 0; i < KesTaskMethodCount; ++i)
            FMethodItems[std::size_t(i)]->FinishCurrent(TakeUpdatedFlag(i));

        int waitMs;
        // The shortest reason wins in this order: another synchronisation pass, then work in hand,
        // then a reachable network. Busy items on an unreachable share do not get the busy wait,
        // as polling could not move them on.
        if (syncAgain && changedSyncMethod != 0) {
            syncAgain = false;
            waitMs = SyncAgainWaitMs;
        } else if (busy && (!shareActive || networkOK)) {
            waitMs = BusyWaitMs;
        } else if (networkOK) {
            waitMs = NetworkWaitMs;
        } else {
            waitMs = IdleWaitMs;
        }
        WaitForNextPass(Thread, waitMs);
    }
    WriteLog(QStringLiteral("TaskRequestManager - Exit."));
}

TLxDataShareTaskCommandItem TLxDataShareCustomTaskRequestManager::GetEventCommand()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TLxDataShareTaskCommandItem copy;
    // A copy made under the lock, because the worker overwrites the original at its next event.
    copy.Assign(&FCurrentCommand);
    return copy;
}
