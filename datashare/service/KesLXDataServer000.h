#pragma once

// The data-share service's hidden main window (window class and mutex
// TKesLXDataServer000). It answers the registered messages of every program of the
// suite, owns the task request manager whose worker runs the share actions one at a
// time, shows the tray icon and the progress window, stops and restarts the suite's
// modules around actions that move data, and ends by itself once no viewer runs and
// nothing is pending.
//
// One class, several source files: creation, lifecycle, timer, tray, progress window and
// module restarts in KesLXDataServer000.cpp; the request protocol in
// KesLXDataServerRequest.cpp; the main actions and the task manager's callbacks in
// KesLXDataServerMainActions.cpp; the setup and database-update actions in
// KesLXDataServerSetupActions.cpp; the synchronisation actions in
// KesLXDataServerSyncActions.cpp.

#include "KesLXDSProgress000.h"
#include "LxDSCloseDecision.h"
#include "LxDSFovModules.h"
#include "LxDSTrayMenu.h"
#include "LxDataShareTaskCommandItem.h"

#include "VclForms.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TDSDiffManualManager;
class TLxDataShareCustomTaskRequestManager;
class TLxDataShareTaskMethodItem;
class TLxDataShareTaskRequestManager;
class TLxDSTrayState;
class TLxLanguageManager;
class TOstShutdownBlockReason;
class TOstTaskTray;

namespace vcl {
class TTimer;
} // namespace vcl

// The service's times. The defaults are the product's; tests set them short through the
// environment (see KesReadDataServerSettings).
struct TKesLXDataServerSettings {
    // Seconds from a start (or the last activity) to the earliest automatic exit.
    int ExitDelaySeconds = 30;
    // Seconds a busy service keeps asking about other PCs' markers after the last viewer
    // closed, and the shorter wait when there is nothing to ask.
    double ViewerGraceSeconds = 60;
    double ViewerGraceShortSeconds = 10;
    // The timer: first tick after the window is shown, then every tick.
    int FirstTickMs = 3000;
    int TickMs = 1000;
    // Seconds between forced refreshes of the tray and the viewers' menus.
    double TrayRefreshSeconds = 60;
    // Seconds between the network monitor's checks of the share (each one beats this
    // PC's heartbeat and reads the other PCs'), and the seconds without a beat after
    // which another PC counts as gone.
    double NetCheckSeconds = 10;
    int StaleHostSeconds = 60;
    // Milliseconds between the task worker's passes while a method waits for its lock.
    int BusyPassMs = 1000;
    // Seconds the listing of the share's marker folder is kept before it is read again.
    double MarkerListSeconds = 3;
};
// The product's times, each replaced by the environment value of the same role when set:
// FOLVANE_LXDATSRV_EXIT_DELAY_S, FOLVANE_LXDATSRV_GRACE_MS, FOLVANE_LXDATSRV_GRACE_SHORT_MS,
// FOLVANE_LXDATSRV_FIRST_TICK_MS, FOLVANE_LXDATSRV_TICK_MS, FOLVANE_LXDATSRV_TRAY_REFRESH_MS,
// FOLVANE_LXDATSRV_NETCHECK_MS, FOLVANE_LXDATSRV_STALE_HOST_S, FOLVANE_LXDATSRV_BUSY_PASS_MS,
// FOLVANE_LXDATSRV_MARKER_LIST_MS.
TKesLXDataServerSettings KesReadDataServerSettings();

// The caption and application title of the service.
inline const QString KesLXDataServerCaption = QStringLiteral("Folvane Viewer Data Shared Service");

class TKesLXDataServer000 : public vcl::TForm {
public:
    explicit TKesLXDataServer000(vcl::TComponent* AOwner);
    ~TKesLXDataServer000() override;

    QString ClassName() const override;
    void Loaded() override;

    static TKesLXDataServerSettings& Settings();

    // ==== Creation, start modes, lifecycle, close decision, automatic exit ====

    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void FormClose(vcl::TCloseAction& Action);
    void FormDestroy();

    // Posts "WM_LXDATSRV_MAINACTION" (WParam, LParam) to the own window.
    void PostMainAction(win::WPARAM WParam, win::LPARAM LParam);
    // True: the service may close now.
    bool QueryCanCloseMode(bool NoViewer);
    // The automatic exit, run by every tick of timeSYNC.
    void QueryCheckedClose();
    void ChangeLanguage(win::WORD LanguageId);
    // Writes a line to the service log (the task manager's log file).
    void WriteLog(const QString& Text);
    // The same, only when Verbose.
    void WriteVerbose(const QString& Text);
    // Whether sharing is on in the current environment.
    bool IsSharingOn();
    // Raises ActionCount, and lowers it again never below 0.
    void BeginAction();
    void EndAction();
    // Sets Closing and closes the window (the automatic exit and the tray's exit).
    void CloseService(const QString& Reason);

    // ==== Timer, tray icon, popup menu and shut-down block ====

    void timeSYNCTimer(vcl::TObject* Sender);
    void ScheduleNextSync(bool Immediately, bool Soon);
    // What the tray tip tells beyond the share's state: the PC that holds a lock this PC
    // waits for and since when, and a full share, which is also told once in a box.
    void UpdateShareNotes();
    // Whether the disk of the share's database folder has less room than a write needs
    // (Free: the bytes left).
    bool IsShareDiskFull(quint64* Free = nullptr) const;
    // Asks this service to replay each kind whose task file holds queued edits; the
    // kinds asked for, as the timer logs them ("Task(k)"...), empty for none.
    QString RequestQueuedTasks();
    bool CanSync();
    void UpdateTrayState(win::BYTE State);
    // Icon: 0 information, 1 warning, 2 error.
    void ShowBalloon(const QString& Text, int Icon);
    void MonitorChangeStatus(TLxDataShareNetworkState State);
    void TaskRetryNetwork();
    void tryTASKClick(vcl::TObject* Sender, int X, int Y, bool& Handled);
    void tryTASKRightClick(vcl::TObject* Sender, int X, int Y, bool& Handled);
    void blkREASONQueryBlock(vcl::TObject* Sender, bool& Blocked);
    void blkREASONMessageBox(vcl::TObject* Sender, bool& Cancel);

    // ==== Progress window ====

    // Shows the progress window (or re-initialises the open one) for a task command.
    // Text is the message as shown; the cancel callback is OnCancelMethodCommand, the text
    // callback the tray balloon when WithBalloon.
    win::HWND ShowActionProgress(const QString& Text, int Step, int StepCount, int Flags, int Command, int Method,
        int Param, win::HWND Window, win::HWND ReplyWindow, bool UnlockWatch, bool CancelEnabled, bool WaitForShow,
        bool WithBalloon);
    // Brings the progress window forward (tray click, WM_SHOWAFTER 200, shut-down box).
    void ShowProgressDialog();
    // The progress window's text callback: its message as the tray balloon.
    void ProgressTextChanged(const QString& Text, int Icon);
    // The progress window's cancel callback: cancels the matching queued command.
    void OnCancelMethodCommand(int Command, int Method, win::HWND Window, win::HWND ReplyWindow, int Param);

    // ==== Stopping and restarting the suite's modules ====

    void StopFovModules(bool WaitForConversions);
    void StartFovModules(bool RestartViewer);

    // ==== Request protocol ====

    // The window procedure's table of registered messages; true when the message was
    // handled (its result set), false to pass it on.
    bool RequestWndProc(vcl::TMessage& Message);
    // The handlers of the table, each with the message's result.
    win::LRESULT DoDataServerRequest(win::WPARAM WParam, win::LPARAM LParam);
    win::LRESULT DoMethodRequest(int Command, int Method, const QString& Head, win::WPARAM WParam, win::LPARAM LParam);
    // 10 share not reachable, 20 share cannot be used, 30 share of a newer version, 40 in
    // use, 50 free.
    int QueryBusyState(int Method);
    win::LRESULT DoStartEndRequest(win::WPARAM WParam, win::LPARAM LParam);
    // Keeps answering while the worker takes the document lock for a converter; ends
    // when the lock is held, the shared database folder is gone or the service closes.
    void WaitForDocumentLock();
    win::LRESULT DoExecuteRequest(win::WPARAM WParam, win::LPARAM LParam);
    void DoConverterResult(win::WPARAM WParam, win::LPARAM LParam);
    win::LRESULT DoExecDialog(win::WPARAM WParam);
    void DoMainAction(win::WPARAM WParam, win::LPARAM LParam);
    win::LRESULT DoAccessRetry(win::WPARAM WParam, win::LPARAM LParam);
    // The place a retry prompt names: the share that holds the files, else their folder.
    QString RetryPlace(const QString& File1, const QString& File2);
    win::LRESULT DoQueryCutHosts(win::WPARAM WParam, win::LPARAM LParam);
    // Seconds after a confirmed cancel in which retry prompts are answered with cancel
    // without asking (FOLVANE_LXDATSRV_RETRY_QUIET_MS when set).
    double RetryQuietSeconds = 10;
    // The pause of the wait for a converter's document lock.
    int StartEndPollMs = 100;

    // ==== Main actions and task-manager callbacks ====

    void InitChangeReferEnv(win::HWND Requester, bool Retry);
    void EndChangeReferEnv(TLxDataShareTaskCommandItem* Command);
    bool InitAppendCopyData(win::HWND Requester);
    void TaskMgrOnForcedTerminated(TLxDataShareCustomTaskRequestManager* Sender);
    void TaskMgrOnChangeRequest(TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* MethodItem,
        win::HWND& ProgressWindow, TLxDataShareTaskCommandItem* Command);
    void TaskMgrOnUnlockMethod(TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* MethodItem);
    void TaskMgrOnQueryCancel(TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* MethodItem,
        win::HWND& ProgressWindow, TLxDataShareTaskCommandItem* Command);
    void TaskMgrOnCommandEnded(TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* MethodItem,
        win::HWND& ProgressWindow, TLxDataShareTaskCommandItem* Command);
    void TaskMgrOnDeleteCommand(TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* MethodItem,
        win::HWND& ProgressWindow, TLxDataShareTaskCommandItem* Command);
    void TaskMgrOnChangedSync(TLxDataShareCustomTaskRequestManager* Sender, TDSDiffManualManager* DiffManager);
    void TaskMgrOnDataUpdated(int Method);
    void TaskMgrOnQueryBeforeSync(bool& Yes);
    // Binds the task manager's events to the handlers above.
    void BindTaskManagerEvents();
    // The steps of a data-environment change.
    bool StartShareChange(win::HWND Requester);
    bool StartShareLeave(win::HWND Requester);
    void PrepareEnvironmentCommand();
    void RestoreOldWithMessage(const QString& Key, bool Warn);
    void EndCloseShare();
    // Asks, through the wait dialog, whether to wait for another PC that makes the share.
    int AskShareWaitDialog();
    // A message box of a main action through the task manager: Key's text ("%s" the
    // current share path), an information or an exclamation icon.
    void ShowActionMessage(const QString& Key, bool Warn);
    QString ActionText(const QString& Key);
    // The progress window for a command the task manager reports.
    win::HWND ShowCommandProgress(const TLxDataShareTaskCommandItem& Command, const QString& Key, int Step,
        int StepCount, int Flags, bool UnlockWatch, bool CancelEnabled, bool WaitForShow, bool WithBalloon,
        const QString& SecondKey = QString());

    // ==== Setup and database-update actions ====

    void SetupShowDialog();
    void SetupAfterUpdateDatabase(int EngTool);
    void InitUpdateNewDatabase(int EngTool);
    void QueryCancelUpdateDatabase(TLxDataShareTaskCommandItem* Command);
    void EndUpdateNewDatabase(TLxDataShareTaskCommandItem* Command);
    void InitEngToolIncludeManuals(int EngTool);
    void StartEngToolIncludeManuals(TLxDataShareTaskCommandItem* Command);
    // Command null: the inclusion is given up without a command.
    void EndEngToolIncludeManuals(TLxDataShareTaskCommandItem* Command);
    bool IsDatabaseFolderReachable(int RetryMode);

    // ==== Synchronisation actions ====

    bool InitCheckSyncData(win::HWND Window, win::HWND ReplyWindow, bool Manual);
    void LockedCheckSyncData(TLxDataShareTaskCommandItem* Command);
    void EndCheckSyncData();
    bool InitExecuteSyncData(win::HWND ReplyWindow, int Mode);
    void StartExecuteSyncData(TLxDataShareTaskCommandItem* Command);
    void EndExecuteSyncData(TLxDataShareTaskCommandItem* Command);
    // A lock with synchronisation: about to run, ended, dropped.
    void LockSyncQueryCancel(TLxDataShareTaskCommandItem* Command);
    void LockSyncEnded(TLxDataShareTaskCommandItem* Command);
    void LockSyncDeleted(TLxDataShareTaskCommandItem* Command);
    // The end of a synchronisation run however it went: the viewers enabled again, the
    // modules restarted when asked, the next automatic run scheduled, the progress closed.
    void FinishSyncRun(bool RestartModules);

    // ==== Design-time components ====

    vcl::TTimer* timeSYNC = nullptr;
    TOstShutdownBlockReason* blkREASON = nullptr;
    TOstTaskTray* tryTASK = nullptr;

    // ==== Run-time state ====

    std::unique_ptr<TLxLanguageManager> LanguageManager;
    std::unique_ptr<TLxDataShareTaskRequestManager> TaskManager;
    bool Closing = false;
    bool ShowMode = false;
    QString ShowText;
    bool SetupMode = false;
    bool InitialUpdateMode = false;
    bool UpdateDatabaseMode = false;
    bool IncludeManualsMode = false;
    bool EngToolIncludeMode = false;
    bool ChangeEnvRunning = false;
    int ActionCount = 0;
    bool Ready = false;
    bool Verbose = false;
    bool FirstTickPending = false;
    int ExitDelay = 30;
    win::TDateTime ExitServiceTimeup = 0;
    bool ViewerSeen = false;
    bool ViewerWasRunning = false;
    win::TDateTime ViewerGraceUntil = 0;
    bool CutHostsAsking = false;
    bool CanClose = true;
    win::TDateTime CanCloseCheckAt = 0;
    bool DatabaseServerBusy = false;
    bool Busy = false;
    win::TDateTime TrayRefreshAt = 0;
    win::BYTE NetState = 0;
    int IconIndex = -1;
    QString TipText;
    QString BalloonText;
    win::TDateTime NextSyncAt = 0;
    bool NoAutoSync = false;
    int SyncStatus = 0;
    win::TDateTime SyncStatusUntil = 0;
    bool AutoCheckPending = false;
    win::TDateTime AutoCheckDeadline = 0;
    win::HWND CheckSyncRequester = 0;
    int CheckSyncRequesterParam = 0;
    int CheckSyncDataModeStatus = -1;
    win::BYTE CheckSyncDataSyncResult = 0;
    win::HWND CheckSyncWindow = 0;
    win::LPARAM PendingReferRequester = 0;
    bool RetryQuiet = false;
    win::TDateTime RetryQuietUntil = 0;
    int CutHostsCache = -1;
    win::TDateTime CutHostsCacheUntil = 0;
    bool ModulesRestarting = false;
    bool ExitQueryOpen = false;
    // The setup log, when one was started (verbose starts).
    QString SetupLogFile;
    // The start command as read at creation.
    QString StartCommand;

    // "WM_LXDATSRV_MAINACTION", registered at creation.
    static win::UINT MainActionMessage();

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;

private:
    void InitialiseState();
    void ReadStartCommand();
    void BindTaskManager();
    void SyncCloseDecision();
    void SyncModuleState(bool Back);
    win::TDateTime Now() const;
    win::TDateTime After(double Seconds) const;

    std::unique_ptr<TLxDSTrayState> FTray;
    bool ShareFullTold = false;
    bool PCIdTakenTold = false;
    TLxDSCloseDecision FCloseDecision;
    TLxDSModuleState FModules;
    TLxDSSyncSchedule FSyncSchedule;
    bool FShownOnce = false;
    bool FDestroyed = false;
};

// Holds one of the window's actions in progress (ActionCount) for as long as it lives.
class TKesLXDataServerActionScope {
public:
    explicit TKesLXDataServerActionScope(TKesLXDataServer000* Window) : FWindow(Window) { FWindow->BeginAction(); }
    ~TKesLXDataServerActionScope() { FWindow->EndAction(); }
    TKesLXDataServerActionScope(const TKesLXDataServerActionScope&) = delete;
    TKesLXDataServerActionScope& operator=(const TKesLXDataServerActionScope&) = delete;

private:
    TKesLXDataServer000* FWindow;
};

// "True" or "False", as the service's log lines write a Boolean.
inline QString KesLXDataServerTrueFalse(bool Value) { return Value ? QStringLiteral("True") : QStringLiteral("False"); }


// The program: start checks, single instance, the main window and its message loop.
int KesRunDataServer();
