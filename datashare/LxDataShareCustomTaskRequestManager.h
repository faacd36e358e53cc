#pragma once

// The engine of the data-share service. The main window's message handler hands
// it the requests of every program of the suite; one worker thread examines the
// twelve method items in passes, takes and releases the shared folder's request
// and lock markers through the exclusion control, runs the commands whose lock
// is held (one at a time) and reports every change to the main thread through
// the events, which run there by synchronised calls (posted to the main
// thread's helper window). The concrete manager derives from this class and
// supplies the two work operations.
//
// The main thread and the worker meet only in what Lock guards; the method
// items and their queues are the worker's alone.

#include "LxDSCustomFileActions.h"
#include "LxDataShareTaskCommandItem.h"

#include "OstThrdUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TDSAllManualFileManager;
class TDSDiffManualManager;
class TLxLanguageManager;
class TLxDataShareCustomTaskRequestManager;
class TLxDataShareLockedWindowCheckCollection;
class TLxDataShareDBConvertCollection;
class TLxDataShareNetworkMonitor;
class TOstThreadMessageBox;

class TLxDataShareCustomTaskRequestThread : public TOstLockThread {
public:
    explicit TLxDataShareCustomTaskRequestThread(TLxDataShareCustomTaskRequestManager* Manager);
    ~TLxDataShareCustomTaskRequestThread() override;

protected:
    void Execute() override;

private:
    TLxDataShareCustomTaskRequestManager* FManager;
};

class TLxDataShareCustomTaskRequestManager : public TLxDataShareActionHost {
public:
    using TCommandEvent = std::function<void(TLxDataShareCustomTaskRequestManager* Sender,
        TLxDataShareTaskMethodItem* MethodItem, win::HWND& ProgressWindow, TLxDataShareTaskCommandItem* Command)>;

    explicit TLxDataShareCustomTaskRequestManager(TLxLanguageManager* LanguageManager = nullptr);
    ~TLxDataShareCustomTaskRequestManager() override;
    TLxDataShareCustomTaskRequestManager(const TLxDataShareCustomTaskRequestManager&) = delete;
    TLxDataShareCustomTaskRequestManager& operator=(const TLxDataShareCustomTaskRequestManager&) = delete;

    // ---- The worker (virtual operations in their order) ----

    virtual void ThreadExecute(TOstLockThread* Thread);
    // The method item has just become locked.
    virtual bool ThreadLockedAction(TLxDataShareTaskMethodItem* MethodItem);
    // Runs the method item's current command.
    virtual void ThreadCommandAction(
        TLxDataShareTaskMethodItem* MethodItem, bool& SyncAgain, win::BYTE& ChangedSyncMethod);

    // ---- Main thread ----

    void WriteLog(const QString& Text);
    void SetLogFileName(const QString& FileName);
    QString GetLogFileName();

    bool StartThread(win::HWND OwnerWindow);
    void StopThread();
    bool CheckThread();

    bool NewRequest(TLxDataShareTaskRequestCommand Command, int Method, bool Exclusive, std::int32_t ParamData,
        win::HWND Window, win::HWND ReplyWindow, win::DWORD ProcessId, bool Updated);
    bool CancelRequest(TLxDataShareTaskRequestCommand Command, int Method, std::int32_t ParamData, win::HWND Window,
        win::HWND ReplyWindow, win::DWORD ProcessId, bool Updated);
    bool CancelMethodRequests(int Method);
    void ResetWaitingMethods();
    void RequestForcedTerminate();

    void SetMethodUpdated(int Method, bool Value);
    TLxDataShareTaskState GetMethodState(int Method);
    bool IsActionRunning();
    bool IsMonitorActive();
    void SetMonitorEnabled(bool Enabled);
    bool IsShareUsable();
    win::HWND GetOwnerWindow() override;
    win::HWND GetProgressWindow() override;
    void SetProgressWindow(win::HWND Window);

    // Converter jobs announced and not yet ended, per process and method.
    bool AddDBConvert(win::DWORD ProcessId, int Method);
    bool RemoveDBConvert(win::DWORD ProcessId, int Method);
    bool ExistsDBConvert() override;

    // "WM_LXDATSRV_RESULT" (0x10000000 + Code, State): broadcast for
    // HWND_BROADCAST (1 when posted), sent to a live window (its answer), else 0.
    int SendResultMessage(win::HWND Window, int Code, int State);
    void SetViewerDisabled(bool Enable, bool Reset, bool Quiet);
    void SendViewerDisabledTo(win::HWND Window);
    bool IsViewerDisabled();
    bool IsViewerStateDue();
    int ShowMessageBox(win::HWND Owner, const QString& Text, win::UINT Flags);
    void BroadcastUpdateMenu(bool CanClose, bool Force, bool Quiet);
    void NotifyDataUpdated(int Origin);
    // Makes the old environment current and new again (markers released, the local
    // synchronisation state from its backup) and saves the data-location file. False when
    // the current environment is the old one already, or when saving failed.
    bool RestoreOldEnvironment();
    // Makes the new environment current (with Apply: this PC's markers released when
    // the location changes, the data-location file saved and read again) and drops the
    // local copies of the update markers. MarkSynced then writes the update markers the
    // share lacks and records every shared kind as synchronised; WriteMissingMarkers
    // only writes the missing ones. The result of the save (True without Apply).
    bool ApplyNewEnvironment(bool Apply, bool MarkSynced, bool WriteMissingMarkers);
    // After a synchronisation changed the local copy: the local manual list becomes the
    // difference manager's second list (the first was read before), and OnChangedSync
    // gets the comparison.
    void CheckChangedSync();

    TLxDataShareNetworkMonitor* GetNetworkMonitor() const { return FNetworkMonitor.get(); }
    TLxDataShareLockedWindowCheckCollection* GetLockedWindows() const { return FLockedWindows.get(); }
    TDSDiffManualManager* GetDiffManager() const { return FDiffManager.get(); }
    TDSAllManualFileManager* GetAllManualFileManager() const { return FAllManualFileManager.get(); }
    TLxLanguageManager* GetLanguageManager() const { return FLanguageManager; }
    TLxDataShareTaskMethodItem* GetMethodItem(int Method) const;

    // The worker's examination of one method item; True when its state changed.
    bool QueryActions(
        TLxDataShareTaskMethodItem* MethodItem, bool ShareActive, bool NetworkOK, bool& Notify, bool UpdateRequested);
    // A copy of Command for the deleted-command list (reported through
    // OnDeleteCommand).
    void AddDeletedCommand(const TLxDataShareTaskCommandItem& Command);

    // The manager's lock: recursive, so a main-thread handler that holds it may
    // call back.
    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    // ---- Events (run on the main thread) ----

    std::function<void(TLxDataShareCustomTaskRequestManager* Sender)> OnForcedTerminated;
    TCommandEvent OnChangeRequest;
    std::function<void(TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* MethodItem)>
        OnUnlockMethod;
    TCommandEvent OnQueryCancel;
    TCommandEvent OnCommandEnded;
    TCommandEvent OnDeleteCommand;
    std::function<void(TLxDataShareCustomTaskRequestManager* Sender, TDSDiffManualManager* DiffManager)> OnChangedSync;
    std::function<void(int Origin)> OnDataUpdated;
    std::function<void(bool& Allow)> OnQueryBeforeSync;

    // ---- Times (settings; the defaults are the protocol's) ----

    int ItemPauseMs = 50;
    int MarkerRecheckMs = 100;
    int SyncAgainWaitMs = 10;
    int BusyWaitMs = 1000;
    int NetworkWaitMs = 10000;
    int IdleWaitMs = 20000;
    double ActiveSeconds = 1;
    double IdleRecheckSeconds = 30;
    double ForceUnlockSeconds = 600;
    double OverwriteForceUnlockSeconds = 3;
    double OfflineIncludeSeconds = 3;
    double DisableRefreshSeconds = 3;
    double MenuThrottleSeconds = 3;
    int DataUpdatedDelayMs = 200;
    std::function<win::TDateTime()> Clock;
    win::TDateTime Now() const;

protected:
    // Fires an event of a command on the main thread, with the command's copy in
    // CurrentCommand; the handler may set its Cancelled flag.
    bool FireCommandEvent(
        const TCommandEvent& Event, TLxDataShareTaskMethodItem* MethodItem, const TLxDataShareTaskCommandItem& Command);
    bool IsThreadStopping(TOstLockThread* Thread);
    // The command as the last event's handler left it.
    TLxDataShareTaskCommandItem GetEventCommand();

    TOstLockThread* FExecutingThread = nullptr;

private:
    void RouteIncoming();
    void ReportDeleted();
    void WaitForNextPass(TOstLockThread* Thread, int WaitMs);
    bool TakeUpdatedFlag(int Method);
    void LogMarker(TLxDataShareTaskMethodItem* MethodItem, int Kind, const QString& Outcome);
    bool SleepUnlessStopping(TOstLockThread* Thread, int Ms);

    TLxLanguageManager* FLanguageManager;
    std::recursive_mutex FLock;
    std::unique_ptr<TLxDataShareCustomTaskRequestThread> FThread;
    std::atomic<bool> FThreadWanted{false};
    QString FLogFileName;
    std::unique_ptr<TLxDataShareNetworkMonitor> FNetworkMonitor;
    std::unique_ptr<TDSDiffManualManager> FDiffManager;
    std::unique_ptr<TDSAllManualFileManager> FAllManualFileManager;
    std::unique_ptr<TLxDataShareDBConvertCollection> FDBConverts;
    std::unique_ptr<TLxDataShareLockedWindowCheckCollection> FLockedWindows;
    std::unique_ptr<TOstThreadMessageBox> FMessageBox;
    int FCurrentMethod = 0;
    TLxDataShareTaskCommandItem FCurrentCommand;
    std::unique_ptr<TLxDataShareTaskCommandList> FIncoming;
    TLxDataShareTaskCommandList FDeleted;
    std::array<std::unique_ptr<TLxDataShareTaskMethodItem>, KesTaskMethodCount> FMethodItems;
    std::array<bool, KesTaskMethodCount> FUpdatedFlags{};
    std::array<TLxDataShareTaskState, KesTaskMethodCount> FPublishedState{};
    bool FResetRequested = false;
    bool FClearRequested = false;
    int FDisableCount = 0;
    win::TDateTime FDisableRefreshAt = 0;
    bool FMenuRecentlySent = false;
    win::TDateTime FNextMenuBroadcast = 0;
    bool FLastMenuFlag = false;
    bool FNewRequestSeen = false;
    win::HWND FOwnerWindow = 0;
    win::HWND FProgressWindow = 0;
    bool FAnyBusy = false;
    // The wake of a waiting worker.
    std::mutex FWakeLock;
    std::condition_variable FWakeSignal;
    bool FWake = false;
};
