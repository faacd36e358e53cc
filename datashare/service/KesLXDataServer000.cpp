/*
 * Runs the background process that keeps a PC's data share in step: a hidden form with a tray
 * icon, a timer and a task manager with its own thread. KesRunDataServer lets one instance
 * through, builds the form and runs the message loop. The timer tick checks the thread, refreshes
 * the tray notes, decides whether the process may end and posts the next sync to the form's own
 * window. Closing, Busy, ActionCount and the mode flags are shared by nearly every path and decide
 * what a tick may do. Settings must be read before the form is created, and the language texts
 * loaded before the tray and task manager that use them.
 */
#include "KesLXDataServer000.h"

#include "DSDesktopView.h"
#include "DSPopupMenuWindow.h"
#include "LxDSTrayState.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareLockedWindowCheck.h"
#include "LxDataShareNetworkMonitor.h"
#include "LxDataShareTaskRequestManager.h"
#include "kesLxDSInstallTrace.h"

#include "OstIOAccessRetryManager.h"
#include "OstShutdownBlockReason.h"
#include "OstSysUtl.h"
#include "OstTaskTray.h"
#include "OstThreadMessageBox.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovAsyncTaskCommandItem.h"
#include "kesLxCompanion.h"
#include "kesLxDBSerialize.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxOtherLockHolder.h"
#include "kesLxStartupCheck.h"

#include "VclExtCtrls.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <QCursor>

#include <QStringList>

#include <algorithm>

using namespace vcl;

namespace {

// A TDateTime counts days, so seconds are scaled by this before they are added: 30 seconds become
// 30 / 86400, about 0.000347.
constexpr double SecondDays = 1.0 / 86400.0;
const QString TrayTitle = QStringLiteral("Folvane Viewer");

QString Flag(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// An unset, unreadable or negative value gives Default. Zero is accepted, so a caller that can't
// work with zero has to set its own lower bound.
int EnvInt(const char* Name, int Default)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(Name, &ok);
    return ok && value >= 0 ? value : Default;
}

} // namespace

// Names ending in _MS hold milliseconds although the field may hold seconds: 1500 in
// FOLVANE_LXDATSRV_GRACE_MS gives 1.5. The default goes through the same conversion, so an unset
// variable keeps it to the millisecond.
TKesLXDataServerSettings KesReadDataServerSettings()
{
    TKesLXDataServerSettings s;
    s.ExitDelaySeconds = EnvInt("FOLVANE_LXDATSRV_EXIT_DELAY_S", s.ExitDelaySeconds);
    s.ViewerGraceSeconds = EnvInt("FOLVANE_LXDATSRV_GRACE_MS", int(s.ViewerGraceSeconds * 1000)) / 1000.0;
    s.ViewerGraceShortSeconds =
        EnvInt("FOLVANE_LXDATSRV_GRACE_SHORT_MS", int(s.ViewerGraceShortSeconds * 1000)) / 1000.0;
    // EnvInt lets zero through; the floor keeps the timer at a positive interval.
    s.FirstTickMs = std::max(1, EnvInt("FOLVANE_LXDATSRV_FIRST_TICK_MS", s.FirstTickMs));
    s.TickMs = std::max(1, EnvInt("FOLVANE_LXDATSRV_TICK_MS", s.TickMs));
    s.TrayRefreshSeconds = EnvInt("FOLVANE_LXDATSRV_TRAY_REFRESH_MS", int(s.TrayRefreshSeconds * 1000)) / 1000.0;
    // The floor applies to the milliseconds, before the division, so the shortest check interval
    // is 0.001 seconds and not 1 second.
    s.NetCheckSeconds = std::max(1, EnvInt("FOLVANE_LXDATSRV_NETCHECK_MS", int(s.NetCheckSeconds * 1000))) / 1000.0;
    s.StaleHostSeconds = std::max(1, EnvInt("FOLVANE_LXDATSRV_STALE_HOST_S", s.StaleHostSeconds));
    s.BusyPassMs = std::max(10, EnvInt("FOLVANE_LXDATSRV_BUSY_PASS_MS", s.BusyPassMs));
    s.MarkerListSeconds = EnvInt("FOLVANE_LXDATSRV_MARKER_LIST_MS", int(s.MarkerListSeconds * 1000)) / 1000.0;
    return s;
}

// One object for the whole process. KesRunDataServer fills it before it creates the form; later
// changes reach only the places that read it at use, such as the tick interval, and not values
// already copied, such as ExitDelay.
TKesLXDataServerSettings& TKesLXDataServer000::Settings()
{
    static TKesLXDataServerSettings settings;
    return settings;
}

win::UINT TKesLXDataServer000::MainActionMessage()
{
    // Registered again when the roots change, as the suite's other messages are, so that
    // it never answers to another message's identifier of the new session.
    static TKesMessageCache cache{0};
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXDATSRV_MAINACTION"));
}

// Only creates and wires the components. What needs a window handle, texts or the task manager
// waits for FormCreate, and the timer stays off until FormShow gives it its real interval.
TKesLXDataServer000::TKesLXDataServer000(TComponent* AOwner) : TForm(AOwner)
{
    SetCaption(KesLXDataServerCaption);
    timeSYNC = new TTimer(this);
    timeSYNC->SetEnabled(false);
    timeSYNC->SetInterval(3000);
    timeSYNC->SetOnTimer([this](TObject* Sender) { timeSYNCTimer(Sender); });
    blkREASON = new TOstShutdownBlockReason(this);
    blkREASON->OnQueryBlock = [this](TObject* Sender, bool& Blocked) { blkREASONQueryBlock(Sender, Blocked); };
    blkREASON->OnMessageBox = [this](TObject* Sender, bool& Cancel) { blkREASONMessageBox(Sender, Cancel); };
    OnCloseQuery = [this](TObject*, bool& Allowed) { FormCloseQuery(Allowed); };
    OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
    tryTASK = new TOstTaskTray(this);
    tryTASK->AutoShowPopupClose = false;
    tryTASK->SetBalloonIcon(mtbiInfomation);
    tryTASK->OnClick = [this](TObject* Sender, int X, int Y, bool& Handled) { tryTASKClick(Sender, X, Y, Handled); };
    tryTASK->OnRightClick = [this](TObject* Sender, int X, int Y, bool& Handled) {
        tryTASKRightClick(Sender, X, Y, Handled);
    };
}

// FormDestroy marks itself as run, so the teardown happens once whether it was called earlier or
// is reached from here.
TKesLXDataServer000::~TKesLXDataServer000()
{
    if (!FDestroyed)
        FormDestroy();
}

QString TKesLXDataServer000::ClassName() const
{
    return KesLXDataServerClassName;
}

void TKesLXDataServer000::Loaded()
{
    TForm::Loaded();
    FormCreate();
}

void TKesLXDataServer000::CreateParams(TCreateParams& Params)
{
    KesWriteInstallTrace(0x05F0);
    TForm::CreateParams(Params);
    // A tool window gets no taskbar button and does not appear in the Alt+Tab list.
    Params.ExStyle |= vcl::WS_EX_TOOLWINDOW;
    KesWriteInstallTrace(0x05F1);
}

win::TDateTime TKesLXDataServer000::Now() const
{
    return win::Now();
}

// Fractions of a second are kept, so the grace times read in milliseconds can be passed as they
// are.
win::TDateTime TKesLXDataServer000::After(double Seconds) const
{
    return Now() + Seconds * SecondDays;
}

// Lines written before FormCreate has made the task manager, or after FormDestroy has released it,
// are dropped without an error.
void TKesLXDataServer000::WriteLog(const QString& Text)
{
    if (TaskManager)
        TaskManager->WriteLog(Text);
}

void TKesLXDataServer000::WriteVerbose(const QString& Text)
{
    if (Verbose)
        WriteLog(Text);
}

bool TKesLXDataServer000::IsSharingOn()
{
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    return param && param->IsShared();
}

// While the count is above zero, QueryCheckedClose does not end an idle service and the tick keeps
// moving the automatic check's deadline ahead. Pair it with EndAction on every path.
void TKesLXDataServer000::BeginAction()
{
    ++ActionCount;
}

void TKesLXDataServer000::EndAction()
{
    // An EndAction too many stops at zero. A count of -1 would make the next BeginAction reach
    // only 0 and leave its action unprotected.
    ActionCount = std::max(0, ActionCount - 1);
}

// ---- Creation ----

void TKesLXDataServer000::FormCreate()
{
    TLxFovIOManager* io = KesGetIOManager();
    io->GetExclusionControl()->SetServiceMode(true);
    io->GetExclusionControl()->StaleHostSeconds = Settings().StaleHostSeconds;
    io->GetExclusionControl()->ListLifeSeconds = Settings().MarkerListSeconds;
    // The window must exist from here on: the components' Loaded, the retry prompts, the shutdown
    // block and the install trace below use it or its handle.
    HandleNeeded();
    // The components are made in code: they are loaded once the window exists.
    tryTASK->Loaded();
    blkREASON->Loaded();
    OstHideFormWindow(this);
    SetCaption(KesLXDataServerCaption);
    Application->Title = KesLXDataServerCaption;
    OstDisableWindowsGhosting();
    OstGetIOAccessRetryManager()->SetPromptWindow(WindowHandle());

    TOstThreadMessageBox* boxes = OstGetThreadMessageBox();
    // A box that asks for an owner gets the desktop view (its tag is the view's mode).
    boxes->SetOnBeforeShow([](TObject*, std::int32_t Tag, bool& Handled, win::HWND& Owner) {
        const win::HWND view = KesShowDesktopView(Tag);
        // Handled is set only when a view was really opened. The handler after the box closes a
        // view on that flag alone, and leaves it open when NotifyNext is set.
        if (view != 0) {
            Owner = view;
            Handled = true;
        }
    });
    boxes->SetOnAfterShow([](TObject*, std::int32_t, bool Handled, bool NotifyNext, win::HWND Owner) {
        if (Handled && !NotifyNext)
            KesCloseDesktopView(Owner);
    });
    boxes->SetOnShowText([this](TObject*, const QString& Text) {
        WriteLog(QStringLiteral("MessageBox - \"") + Text + QStringLiteral("\""));
    });

    // The result is not needed here: the call registers the message before anything posts it.
    MainActionMessage();
    io->GetDBSerialize()->PurgeStaleMarkers(1);

    // InitialiseState reads texts from this object, and the tray state and the task manager keep
    // working with its raw pointer. It is therefore made before them and released after them in
    // FormDestroy.
    LanguageManager = std::make_unique<TLxLanguageManager>();
    LanguageManager->LoadForWindow(0, 3);
    Application->HelpFile = LanguageManager->GetHelpFile(true);

    RotateDataShareInstallLog();
    InitialiseState();

    // Must exist before ReadStartCommand, which switches its log and writes the first line through
    // it.
    TaskManager = std::make_unique<TLxDataShareTaskRequestManager>(LanguageManager.get());
    TaskManager->BusyWaitMs = Settings().BusyPassMs;
    BindTaskManager();

    ReadStartCommand();
    // Only a plain start looks for queued task files on its first tick; the other modes have their
    // own first action. The flags come from ReadStartCommand, so this can't move above it.
    FirstTickPending = !(ShowMode || SetupMode || InitialUpdateMode);
    KesMsgShowAfter();
    KesMsgLxDatSrvExecDialog();
    KesMsgLxDatSrvRequest();
    KesMsgLxDatSrvResult();
    KesMsgLxDatSrvExecute();
    KesMsgLxDatSrvStartEnd();
    KesMsgLxDbConvResMessage();
    KesMsgLxReaderDisabled();
    KesMsgLxDatSrvQueryCutHosts();
    KesMsgFovQuickClose();
    KesSetInstallTraceWindow(WindowHandle());
    if (!FirstTickPending)
        KesWriteInstallTrace(0x0100);

    // InitialiseState already set these. They are set again so that time spent on the start-up
    // steps in between is not taken from the idle delay.
    ExitDelay = Settings().ExitDelaySeconds;
    ExitServiceTimeup = After(ExitDelay);
    ScheduleNextSync(true, false);
}

void TKesLXDataServer000::InitialiseState()
{
    // One reading of the clock serves all the deadlines, so they start out equal or exactly their
    // setting apart.
    const win::TDateTime now = Now();
    Closing = false;
    ActionCount = 0;
    ExitDelay = Settings().ExitDelaySeconds;
    ExitServiceTimeup = now + ExitDelay * SecondDays;
    ViewerGraceUntil = now;
    CanCloseCheckAt = now;
    TrayRefreshAt = now + Settings().TrayRefreshSeconds * SecondDays;
    NextSyncAt = now;
    SyncStatusUntil = now;
    AutoCheckDeadline = now;
    RetryQuietUntil = now;
    CutHostsCache = -1;
    CutHostsCacheUntil = now;
    CheckSyncDataModeStatus = -1;
    NetState = 0;
    IconIndex = -1;

    FTray = std::make_unique<TLxDSTrayState>(tryTASK, LanguageManager.get());
    std::unique_ptr<TPicture> icon = TLxDSTrayState::IconPicture(0);
    tryTASK->SetIcon(icon.get());
    tryTASK->SetTipDisplay(TrayTitle);
    tryTASK->SetBalloonTitle(TrayTitle);
    blkREASON->SetEnabled(true);
    blkREASON->DialogTitle = TrayTitle;
    blkREASON->ReasonMessage = LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.SDSHORT"));
    blkREASON->DialogMessage = LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.SDLONG"));
    blkREASON->SetBlockWindow(WindowHandle());
}

void TKesLXDataServer000::BindTaskManager()
{
    BindTaskManagerEvents();
    TLxDataShareNetworkMonitor* monitor = TaskManager->GetNetworkMonitor();
    // Without a monitor, network state changes never reach MonitorChangeStatus; the rest of the
    // service works without them.
    if (monitor)
        monitor->CheckSeconds = Settings().NetCheckSeconds;
    if (monitor)
        monitor->OnChangeStatus = [this](TLxDataShareNetworkMonitor*, TLxDataShareNetworkState State) { MonitorChangeStatus(State); };
}

void TKesLXDataServer000::ReadStartCommand()
{
    // Turns the command line into at most one of ShowMode, SetupMode and InitialUpdateMode. None
    // of them set means a plain start that waits for the timer.
    KesReadDataServerCommand(StartCommand);
    switch (LxDSParseStartCommand(StartCommand, ShowText)) {
    case dssmShow:
        ShowMode = true;
        break;
    case dssmSetup:
        SetupMode = true;
        break;
    default: {
        TLxFovIOManager* io = KesGetIOManager();
        // A start without a mode of its own becomes an initial update when the refer file is not
        // current or installed content is still pending. The second test is skipped when the first
        // already decides.
        InitialUpdateMode = !io->IsReferFileCurrent() || KesCheckInstallContentPending();
        break;
    }
    }
    Verbose = ShowMode || SetupMode;
    // The log is switched before the command is written, so in show and setup mode that line goes
    // to the setup log. FormDestroy writes its last line to SetupLogFile when the name is not
    // empty.
    if (Verbose)
        TaskManager->SwitchToSetupLog(SetupLogFile);
    WriteLog(QStringLiteral("Execute Command=") + StartCommand);
}

// ---- Showing ----

void TKesLXDataServer000::DoShow()
{
    TForm::DoShow();
    FormShow();
}

void TKesLXDataServer000::FormShow()
{
    // KesRunDataServer calls this directly because the main form is never shown by the
    // application, and DoShow can reach it too. The guard keeps the thread and the first action
    // from being started twice.
    if (FShownOnce)
        return;
    FShownOnce = true;
    KesWriteInstallTrace(0x0610);
    // FormDestroy stores 0 here again, so the saved handle does not outlive the window.
    KesSaveDataServerWindowHandle(WindowHandle());
    OstGetIOAccessRetryManager()->SetPromptWindow(WindowHandle());
    if (!ShowMode)
        tryTASK->SetVisible(true);
    if (!ShowMode && IsSharingOn())
        TaskManager->SetMonitorEnabled(true);
    // The actions posted below are handled only when the message loop runs, by which time the
    // thread has been started.
    TaskManager->StartThread(WindowHandle());
    // Show mode leaves the timer off, so it has no automatic sync and no automatic exit. Setup and
    // initial update both post 200 and differ in the LParam, 1 or 0; a plain start posts nothing.
    if (ShowMode) {
        PostMainAction(100, 0);
    } else {
        timeSYNC->SetInterval(unsigned(Settings().FirstTickMs));
        timeSYNC->SetEnabled(true);
        if (SetupMode)
            PostMainAction(200, 1);
        else if (InitialUpdateMode)
            PostMainAction(200, 0);
    }
    KesWriteInstallTrace(0x0611);
}

// Posting instead of calling lets the caller finish first, so an action never runs nested inside a
// timer tick. The trace shows both values as eight hex digits: 200 appears as 000000C8 and 700 as
// 000002BC.
void TKesLXDataServer000::PostMainAction(win::WPARAM WParam, win::LPARAM LParam)
{
    KesWriteInstallTrace(0x0300, QStringLiteral("WParam=") +
                                     QStringLiteral("%1").arg(quint32(WParam), 8, 16, QLatin1Char('0')).toUpper() +
                                     QStringLiteral(",LParam=") +
                                     QStringLiteral("%1").arg(quint32(LParam), 8, 16, QLatin1Char('0')).toUpper());
    win::PostMessage(WindowHandle(), MainActionMessage(), WParam, LParam);
}

void TKesLXDataServer000::WndProc(TMessage& Message)
{
    // The suite's own messages come first, then the shutdown block, then the form. An exception
    // from a request is answered with result 0 and ends here, so it can't pass out through the
    // window procedure; the two later handlers are outside this guard.
    try {
        if (RequestWndProc(Message))
            return;
    } catch (...) {
        Message.Result = 0;
        return;
    }
    // False from HandleMessage means that the message has been answered and the form must not see
    // it.
    if (blkREASON && !blkREASON->HandleMessage(Message))
        return;
    TForm::WndProc(Message);
}

// ---- Close decision and automatic exit ----

void TKesLXDataServer000::SyncCloseDecision()
{
    // Copies the form's state into the decision object before each question, since that object
    // keeps its own fields. A new flag that should hold the service open has to be copied here as
    // well.
    TLxDSCloseDecision& d = FCloseDecision;
    d.Closing = Closing;
    d.ShowMode = ShowMode;
    d.SetupMode = SetupMode;
    d.InitialUpdateMode = InitialUpdateMode;
    d.UpdateDatabaseMode = UpdateDatabaseMode;
    d.IncludeManualsMode = IncludeManualsMode;
    d.ActionCount = ActionCount;
    d.Verbose = Verbose;
    d.SharingOn = IsSharingOn();
    d.SyncStatus = SyncStatus;
    d.SyncStatusUntil = SyncStatusUntil;
    // With the task manager gone its callbacks are cleared. An empty ExistsDBConvert also serves
    // below as the mark that binding is needed, so a later task manager is bound again.
    if (!TaskManager) {
        d.ExistsDBConvert = nullptr;
        d.IsShareUsable = nullptr;
        d.IsActionRunning = nullptr;
        return;
    }
    if (!d.ExistsDBConvert) {
        d.ExistsDBConvert = [this] { return TaskManager && TaskManager->ExistsDBConvert(); };
        d.IsShareUsable = [this] { return TaskManager && TaskManager->IsShareUsable(); };
        d.IsActionRunning = [this] { return TaskManager && TaskManager->IsActionRunning(); };
        d.ProgressWindow = [] { return GetProgressWindow(); };
        d.DBServerUpdating = [] { return KesQueryDBServerUpdating(); };
        d.BlockDialogShowing = [this] { return blkREASON && blkREASON->IsDialogShowing(); };
        d.Log = [this](const QString& Line) { WriteLog(Line); };
        // Runs when the decision object reports a change of busy state. Busy and
        // DatabaseServerBusy are set first because UpdateTrayState passes them on to the tray.
        d.OnBusy = [this](bool NewBusy) {
            Busy = NewBusy;
            DatabaseServerBusy = FCloseDecision.GetDatabaseServerBusy();
            UpdateTrayState(0);
            if (TaskManager)
                TaskManager->BroadcastUpdateMenu(!NewBusy, true, false);
            TrayRefreshAt = After(30);
        };
    }
}

bool TKesLXDataServer000::QueryCanCloseMode(bool NoViewer)
{
    // State goes in, the question is asked, and the results come back into the form's fields.
    // Callers therefore read SyncStatus, CanClose and Busy after this call, and many call it just
    // to bring them up to date.
    SyncCloseDecision();
    FCloseDecision.SetCanCloseCheckAt(CanCloseCheckAt);
    const bool result = FCloseDecision.QueryCanCloseMode(NoViewer);
    CanCloseCheckAt = FCloseDecision.GetCanCloseCheckAt();
    SyncStatus = FCloseDecision.SyncStatus;
    CanClose = FCloseDecision.GetCanClose();
    DatabaseServerBusy = FCloseDecision.GetDatabaseServerBusy();
    Busy = FCloseDecision.GetBusy();
    if (!TaskManager || Closing)
        return result;
    // The viewers' disabled state is touched only when the service could close. IsViewerStateDue
    // is asked only if the viewers are not disabled, and only that branch clears the database
    // serialization.
    if (result) {
        if (TaskManager->IsViewerDisabled())
            TaskManager->SetViewerDisabled(true, true, false);
        else if (TaskManager->IsViewerStateDue()) {
            TaskManager->SetViewerDisabled(true, true, true);
            KesGetIOManager()->GetDBSerialize()->Clear();
        }
    }
    // The shutdown block follows Busy and not the result, which also depends on NoViewer and can
    // refuse for other reasons.
    blkREASON->SetBlocked(Busy);
    if (TLxDataShareLockedWindowCheckCollection* windows = TaskManager->GetLockedWindows())
        windows->CheckWindows();
    return result;
}

void TKesLXDataServer000::CloseService(const QString& Reason)
{
    // Set before the message is posted: FormCloseQuery then allows the close without asking again.
    // WM_CLOSE is posted so that the timer or menu handler calling this returns before the form
    // goes away.
    Closing = true;
    timeSYNC->SetEnabled(false);
    WriteLog(Reason);
    win::PostMessage(WindowHandle(), win::WM_CLOSE, 0, 0);
}

// Decides the automatic exit on each tick. Once a viewer has been seen, the service ends as soon
// as no viewer is open and nothing is busy; if none was ever seen, it ends after ExitDelay seconds
// of idleness.
void TKesLXDataServer000::QueryCheckedClose()
{
    if (!TaskManager)
        return;
    const bool running = KesIsOtherViewerOpen(0);
    // Only the change from running to not running opens the grace period. With a grace of 5
    // seconds, a viewer closed at 10:00:00 leaves until 10:00:05 to ask about the other hosts.
    if (ViewerWasRunning && !running)
        ViewerGraceUntil = After(Settings().ViewerGraceSeconds);
    ViewerWasRunning = running;
    const bool ok = QueryCanCloseMode(!running);
    if (!ok) {
        if (!running && !CutHostsAsking && Now() < ViewerGraceUntil) {
            if (KesIsMutexRunning(KesLXDBServerClassName) && KesExistsNoChangeHosts()) {
                // A tick that arrives while the question is open must not ask it a second time.
                CutHostsAsking = true;
                KesConfirmCutNoChangeHosts(WindowHandle(), LanguageManager.get(), false);
                CutHostsAsking = false;
                ViewerGraceUntil = After(Settings().ViewerGraceSeconds);
            } else {
                // With nothing to ask about yet, the period is moved on by the short grace, so it
                // stays open while ticks come more often than that.
                ViewerGraceUntil = After(Settings().ViewerGraceShortSeconds);
            }
        }
        ExitServiceTimeup = After(ExitDelay);
        // Without a viewer seen so far the code goes on, because a viewer that is running now
        // still has to be noted at the end.
        if (ViewerSeen)
            return;
    }
    if (ViewerSeen) {
        // The viewer is looked up again after the decision, as one may have been opened in the
        // meantime. A refusal starts a full ExitDelay anew.
        if (QueryCanCloseMode(false) && !KesIsOtherViewerOpen(0))
            CloseService(QStringLiteral("QueryCheckedClose - Close1"));
        else
            ExitServiceTimeup = After(ExitDelay);
        return;
    }
    if (!running) {
        TOstThreadMessageBox* boxes = OstGetThreadMessageBox();
        const int queued = boxes->GetQueueCount();
        const bool showing = boxes->IsBusy();
        // An idle exit also waits for message boxes that are queued or showing: they belong to
        // this process and would vanish with it unread.
        if (Now() > ExitServiceTimeup && ActionCount <= 0 && queued == 0 && !showing) {
            if (QueryCanCloseMode(false))
                CloseService(QStringLiteral("QueryCheckedClose - Close2"));
            else
                ExitServiceTimeup = After(ExitDelay);
        } else {
            const QString status = queued > 0 ? QStringLiteral("mtmbsHAVEMESSAGE")
                                   : showing  ? QStringLiteral("mtmbsSHOWMESSAGE")
                                              : QStringLiteral("mtmbsNONE");
            WriteVerbose(QStringLiteral("QueryCheckedClose - ExitServiceTimeup(ActionCount=") +
                         QString::number(ActionCount) + QStringLiteral(",Status=") + status + QStringLiteral(")"));
        }
        return;
    }
    // From now on the service's life follows the viewers and no longer the idle delay.
    ViewerSeen = true;
    ExitServiceTimeup = After(ExitDelay);
}

// Language 0 changes nothing. The shutdown texts were copied from the language manager at
// creation, so they are fetched again after the load; texts looked up at use need no such step.
void TKesLXDataServer000::ChangeLanguage(win::WORD LanguageId)
{
    if (LanguageId == 0 || !LanguageManager)
        return;
    const TLxLanguageSelection selection = KesSingleLanguageSelection(LanguageId);
    LanguageManager->Load(0, selection, 3);
    Application->HelpFile = LanguageManager->GetHelpFile(true);
    blkREASON->ReasonMessage = LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.SDSHORT"));
    blkREASON->DialogMessage = LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.SDLONG"));
    QueryCanCloseMode(false);
}

// ---- Closing ----

void TKesLXDataServer000::FormCloseQuery(bool& Allowed)
{
    // A close already decided by CloseService is not questioned again; a close from elsewhere has
    // to pass the full check.
    Allowed = Closing || QueryCanCloseMode(false);
    WriteLog(QStringLiteral("FormCloseQuery(CanClose=") + Flag(Allowed) + QStringLiteral(")"));
}

void TKesLXDataServer000::FormClose(TCloseAction& Action)
{
    WriteLog(QStringLiteral("FormClose"));
    Closing = true;
    PendingReferRequester = 0;
    timeSYNC->SetEnabled(false);
    if (TaskManager) {
        // The running work is told to end before the thread is stopped; stopping first would leave
        // it without that request.
        TaskManager->RequestForcedTerminate();
        TaskManager->StopThread();
    }
    CloseProgressWindow();
}

void TKesLXDataServer000::FormDestroy()
{
    if (FDestroyed)
        return;
    // Set before the work so that a second call, as from the destructor, returns at once.
    FDestroyed = true;
    KesWriteInstallTrace(0x0600);
    WriteLog(QStringLiteral("FormDestroy - Start"));
    timeSYNC->SetEnabled(false);
    KesSaveDataServerWindowHandle(0);
    if (TaskManager) {
        TaskManager->StopThread();
        TaskManager->SetViewerDisabled(true, true, false);
    }
    CloseProgressWindow();
    // Released while the language manager it points to still exists. From here WriteLog drops its
    // lines, which is why the last one below goes straight to the log file.
    TaskManager.reset();
    // The process's message-box thread and retry prompts outlive the window.
    TOstThreadMessageBox* boxes = OstGetThreadMessageBox();
    boxes->SetOnBeforeShow(nullptr);
    boxes->SetOnAfterShow(nullptr);
    boxes->SetOnShowText(nullptr);
    // Another window may have become the prompt window since; only our own handle is withdrawn.
    if (OstGetIOAccessRetryManager()->GetPromptWindow() == WindowHandle())
        OstGetIOAccessRetryManager()->SetPromptWindow(0);
    if (tryTASK)
        tryTASK->SetVisible(false);
    FTray.reset();
    LanguageManager.reset();
    if (!SetupLogFile.isEmpty())
        OstWriteLog(QStringLiteral("FormDestroy - End"), SetupLogFile);
    KesWriteInstallTrace(0x0601);
    RotateDataShareInstallLog();
}

// ---- Program ----

int KesRunDataServer()
{
    // Comes before the form, which copies several settings while it is created. The refusals that
    // follow end with 0, the same as a normal run.
    TKesLXDataServer000::Settings() = KesReadDataServerSettings();
    OstSetDefaultLogFile(KesGetIOManager()->GetDataServerLogFileName());
    if (KesCheckStartupDataAccess(false, true))
        return 0;
    if (!KesGetIOManager()->IsDataVersionSupported(0))
        return 0;
    QString update;
    if (KesReadUpdateProcessFile(update))
        return 0;
    if (win::HMUTEX other = win::OpenMutex(KesLXDataServerClassName)) {
        // The handle is closed at once, since holding it would keep the other service's mutex
        // alive after that service has ended.
        win::CloseHandle(other);
        return 0;
    }
    // Two services started together both pass the test above; the second to create the
    // mutex ends.
    win::HMUTEX mutex = win::CreateMutex(false, KesLXDataServerClassName);
    // CreateMutex returns a valid handle even when the mutex already existed, so only the last
    // error tells the two cases apart. It has to be read before any other call can change it.
    if (!mutex || win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
        if (mutex)
            win::CloseHandle(mutex);
        return 0;
    }
    Application->MainFormOnTaskbar = true;
    Application->ShowMainForm = false;
    TKesLXDataServer000* form = nullptr;
    Application->CreateForm(form);
    // ShowMainForm is false, so nothing else would start the thread, tray icon and timer.
    form->FormShow();
    Application->Run();
    // The form is torn down while the mutex is still held, so a new service can't start beside one
    // that is still stopping its thread.
    delete form;
    win::CloseHandle(mutex);
    return 0;
}

// ---- Timer ----

void TKesLXDataServer000::timeSYNCTimer(TObject* Sender)
{
    // A tick goes through thread check, tray notes, queued tasks, check timeout, exit decision and
    // sync, in that order. Ticks during closing or an environment change do nothing.
    if (Closing || ShowMode || ChangeEnvRunning || !TaskManager)
        return;
    KesWriteInstallTrace(0x0640);
    TaskManager->CheckThread();
    UpdateShareNotes();
    // The first tick comes after FirstTickMs; from then on the regular interval applies.
    if (timeSYNC->GetInterval() != unsigned(Settings().TickMs))
        timeSYNC->SetInterval(unsigned(Settings().TickMs));

    if (FirstTickPending) {
        FirstTickPending = false;
        if (!UpdateDatabaseMode && !IncludeManualsMode) {
            // When a task was requested the rest of this tick is skipped, so the exit decision is
            // not made before the request has had a chance to be taken up.
            const QString sent = RequestQueuedTasks();
            if (!sent.isEmpty()) {
                WriteVerbose(QStringLiteral("timeSYNCTimer - Task Exit[") + sent + QStringLiteral("]"));
                KesWriteInstallTrace(0x0641);
                return;
            }
        }
    }

    if (ShowMode || SetupMode || InitialUpdateMode || UpdateDatabaseMode || IncludeManualsMode || ActionCount > 0 ||
        GetProgressWindow() != 0) {
        // Moved ahead on every busy tick, so the timeout counts from the end of the last activity:
        // work last seen at 12:00:00 lets a pending check run until 12:00:10.
        AutoCheckDeadline = After(10);
    } else if (AutoCheckPending && Now() > AutoCheckDeadline) {
        AutoCheckPending = false;
        WriteLog(QStringLiteral("AutoCheckSync Timeout"));
        TaskManager->CancelRequest(dstrcCHECKSYNC, recmCHK_SYNC, 0, 0, 0, 0, false);
        ScheduleNextSync(false, false);
    }

    QueryCheckedClose();
    // Tested after QueryCheckedClose, which can set Closing and renews SyncStatus.
    if (Closing || SyncStatus > 0 || NoAutoSync) {
        KesWriteInstallTrace(0x0641);
        return;
    }
    Ready = true;
    if (IsSharingOn() && Now() >= NextSyncAt) {
        if (CanSync()) {
            // The sync is posted only while a viewer is open, but the next one is scheduled either
            // way. When CanSync refuses, the Soon form of the schedule is used instead of the
            // regular one.
            if (KesIsOtherViewerOpen(0))
                PostMainAction(700, 0);
            ScheduleNextSync(false, false);
        } else {
            ScheduleNextSync(false, true);
        }
    }
    KesWriteInstallTrace(0x0641);
}

// Returns the kinds it sent as text, for example "Task(0)Task(2)"; an empty result tells the tick
// that nothing was queued. This window is given as the sender of the request.
QString TKesLXDataServer000::RequestQueuedTasks()
{
    QString sent;
    TLxFovIOManager* io = KesGetIOManager();
    for (int kind = 0; kind <= 3; ++kind) {
        const int method = KesAsyncKindToMethod(kind);
        TLxFovAsyncTaskCommandCollection tasks(io, KesAsyncTaskFileName(kind), KesMethodCode(method), win::BYTE(kind));
        if (!KesExistsTaskFile(tasks))
            continue;
        KesDatShareSendMessage(method, KesDatSrvReqRequest, win::LPARAM(WindowHandle()), false, false);
        sent += QStringLiteral("Task(") + QString::number(kind) + QStringLiteral(")");
    }
    return sent;
}

void TKesLXDataServer000::ScheduleNextSync(bool Immediately, bool Soon)
{
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    // Without a share parameter, schedule index 0 is used. The results are copied to the form
    // because the tick reads its own NextSyncAt and NoAutoSync.
    const int index = param ? int(param->Sync) : 0;
    FSyncSchedule.Schedule(index, Immediately, Soon, Now());
    NextSyncAt = FSyncSchedule.NextSyncAt;
    NoAutoSync = FSyncSchedule.NoAutoSync;
}

bool TKesLXDataServer000::CanSync()
{
    // The form's own modes are tested first, then running conversions, and the share and window
    // lookups only when those allow a sync. Every answer is logged, as it explains a sync that did
    // not happen.
    bool result = false;
    if (ShowMode || SetupMode || InitialUpdateMode || UpdateDatabaseMode || IncludeManualsMode ||
        GetProgressWindow() != 0) {
        result = false;
    } else if (!TaskManager || TaskManager->ExistsDBConvert() || KesQueryDBServerUpdating()) {
        result = false;
    } else {
        result = TaskManager->IsShareUsable() && KesFindClassWindow(QStringLiteral("TKesLXReaderQueryWait")) == 0 &&
                 !KesIsViewerDialogOpen();
    }
    WriteLog(QStringLiteral("CanSync=") + Flag(result));
    return result;
}

// ---- Tray ----

bool TKesLXDataServer000::IsShareDiskFull(quint64* Free) const
{
    const QString folder = KesGetIOManager()->GetSharedDatabaseFolder();
    // Receives the bytes available to this user, so a quota on the share counts. If the space
    // can't be read, the answer is false and Free is untouched: an unknown amount is not reported
    // as full.
    quint64 free = 0;
    if (folder.isEmpty() || !win::GetDiskFreeSpaceEx(folder, &free, nullptr, nullptr))
        return false;
    if (Free)
        *Free = free;
    return free < quint64(KesDataDiskFullBytes);
}

void TKesLXDataServer000::UpdateShareNotes()
{
    // Rebuilds the tray's notes on every tick from the present state. The two Told flags make a
    // box and a balloon appear once per occurrence, while the note line stays as long as the
    // condition does.
    if (!FTray || !TaskManager || !LanguageManager)
        return;
    const auto text = [this](const char* Key) { return LanguageManager->GetText(QLatin1String(Key)); };
    QStringList lines;
    if (IsSharingOn()) {
        // A PC that went silent while it holds a lock keeps this one waiting until the
        // user cuts it off or the forced unlock comes: the user is told whose lock it is.
        for (int method = recmEXC_DOCUMENT; method < KesExCtrlMethodCount; ++method) {
            // Only methods this PC has requested and not yet received can be waiting for a lock.
            // The first one with a known holder gives the single waiting line.
            if (TaskManager->GetMethodState(method) != dstsmREQUESTED)
                continue;
            QString host, user;
            win::TDateTime since = 0;
            if (!KesReadOtherLockSince(method, host, user, since))
                continue;
            lines << text("READDLG.DATSHA.DISP.WAITLOCK")
                         .replace(QLatin1String("%h"), KesRemoveControlChars(host))
                         .replace(QLatin1String("%u"), KesRemoveControlChars(user))
                         .replace(QLatin1String("%t"), KesLockSinceText(since));
            break;
        }
        TLxFovIOManager* io = KesGetIOManager();
        quint64 free = 0;
        if (IsShareDiskFull(&free)) {
            lines << text("READDLG.DATSHA.DISP.FULL");
            if (!ShareFullTold) {
                ShareFullTold = true;
                WriteLog(QStringLiteral("ShareFull - ") + QString::number(free) + QStringLiteral(" bytes free"));
                ShowBalloon(text("READDLG.DATSHA.BAL.FULL"), mtbiError);
                // The box is shown without waiting, so the timer is not held up until the user
                // answers.
                OstGetThreadMessageBox()->ShowNoWait(0,
                    text("READDLG.DATSHA.SHAREFULL").replace(QLatin1String("%s"), io->GetParam(0)->GetPath()), TrayTitle,
                    win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_TOPMOST, false, 0);
            }
        } else if (ShareFullTold) {
            // Clearing the flag lets the user be told again if the share fills up another time.
            ShareFullTold = false;
            WriteLog(QStringLiteral("ShareFull - End"));
            ShowBalloon(QString(), mtbiInfomation);
        }
        // A copy of this PC's data root on another computer uses this PC's id: this PC
        // stays out of the sharing meanwhile, and its user is told why.
        QString host, user;
        TLxFovExclusionControl* control = io->GetExclusionControl();
        if (control && control->IsPCIdTaken(host, user)) {
            // Both names come from another computer, so control characters are removed before they
            // reach the log, the tip and the box.
            host = KesRemoveControlChars(host);
            user = KesRemoveControlChars(user);
            lines << text("READDLG.DATSHA.DISP.PCIDUSED").replace(QLatin1String("%h"), host).replace(QLatin1String("%u"), user);
            if (!PCIdTakenTold) {
                PCIdTakenTold = true;
                WriteLog(QStringLiteral("PCIdTaken - ") + host);
                ShowBalloon(text("READDLG.DATSHA.BAL.PCIDUSED"), mtbiWarning);
                OstGetThreadMessageBox()->ShowNoWait(0,
                    text("READDLG.DATSHA.PCIDUSED")
                        .replace(QLatin1String("%h"), host)
                        .replace(QLatin1String("%u"), user)
                        .replace(QLatin1String("%s"), io->GetParam(0)->GetPath()),
                    TrayTitle, win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_TOPMOST, false, 0);
            }
        } else if (PCIdTakenTold) {
            PCIdTakenTold = false;
            WriteLog(QStringLiteral("PCIdTaken - End"));
            ShowBalloon(QString(), mtbiInfomation);
        }
    }
    // With sharing off the list is empty, so a note left from before is removed. The tray is
    // updated only when the text differs, not on each tick.
    const QString notes = lines.join(QStringLiteral("\r\n"));
    if (notes == FTray->WaitText)
        return;
    FTray->WaitText = notes;
    UpdateTrayState(0);
}

void TKesLXDataServer000::UpdateTrayState(win::BYTE State)
{
    // Hands the current flags to the tray object, lets it work out icon and tip, then copies the
    // outcome back. The flags must be up to date before the call.
    if (!FTray)
        return;
    FTray->SharingOn = IsSharingOn();
    FTray->Busy = Busy;
    FTray->DatabaseServerBusy = DatabaseServerBusy;
    FTray->UpdateTrayState(State);
    NetState = win::BYTE(FTray->GetNetState());
    IconIndex = FTray->GetIconIndex();
    TipText = FTray->GetTipText();
}

void TKesLXDataServer000::ShowBalloon(const QString& Text, int Icon)
{
    if (!FTray)
        return;
    // An icon outside the range is pulled to its nearest end before the cast: -1 becomes 0 and 5
    // becomes 2.
    FTray->ShowBalloon(Text, TOstTaskTrayBalloonIcon(std::clamp(Icon, 0, 2)));
    BalloonText = FTray->GetBalloonText();
}

void TKesLXDataServer000::MonitorChangeStatus(TLxDataShareNetworkState State)
{
    if (Closing || !TaskManager || !IsSharingOn())
        return;
    UpdateTrayState(State);
    // Called for its effect on CanClose, which the broadcast in the next line sends to the menus.
    QueryCanCloseMode(false);
    TaskManager->BroadcastUpdateMenu(CanClose, true, false);
    WriteLog(QStringLiteral("MonitorChangeStatus - AStatus[") + KesNetworkStateName(State) + QStringLiteral("]"));
    const auto text = [this](const char* Key) { return LanguageManager->GetText(QLatin1String(Key)); };
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    const QString share = param ? param->GetPath() : QString();
    // The box does not wait, so the surrounding BeginAction and EndAction only cover queuing it.
    // After that, the box queue itself keeps QueryCheckedClose from an idle exit.
    const auto box = [&](const QString& Text) {
        OstGetThreadMessageBox()->ShowNoWait(0, Text, TrayTitle,
            win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_TOPMOST, false, 0);
    };
    switch (State) {
    case dsnmErrorAccessShared:
        BeginAction();
        ShowBalloon(text("READDLG.DATSHA.BAL.ERROR"), mtbiError);
        box(text("READDLG.DATSHA.MSGBOX10").replace(QLatin1String("%s"), share));
        EndAction();
        break;
    case dsnmUnSupportShared:
        BeginAction();
        ShowBalloon(text("READDLG.DATSHA.BAL.NEWVER"), mtbiWarning);
        box(text("READDLG.DATSHA.MSGBOX15"));
        // Of the states handled here, only an unsupported and an unusable share lead to the
        // removal of local copies; an access error or a delay leaves them alone.
        TaskRetryNetwork();
        EndAction();
        break;
    case dsnmCannotUsedShared:
        BeginAction();
        ShowBalloon(text("READDLG.DATSHA.BAL.NOTUSE"), mtbiWarning);
        box(text("READDLG.DATSHA.MSGBOX09"));
        TaskRetryNetwork();
        EndAction();
        break;
    case dsnmDelayAccessShared:
        ShowBalloon(text("READDLG.DATSHA.BAL.DELAY").replace(QLatin1String("%s"), share), mtbiWarning);
        break;
    case dsnmCanNetworkShared:
        ShowBalloon(QString(), mtbiInfomation);
        break;
    default:
        break;
    }
}

void TKesLXDataServer000::TaskRetryNetwork()
{
    WriteLog(QStringLiteral("TaskRetryNetwork"));
    TLxFovIOManager* io = KesGetIOManager();
    const QString owner = io->GetSharedOwnerFileName(QString(), 0);
    const TLxFolOwnerFlags state = io->QueryShareOwnerState(owner);
    const auto has = [&](unsigned Bit) { return (unsigned(state) & Bit) != 0; };
    // Local copies are kept only when four bits are set and 0x10 is clear. State 0x146 returns
    // here, while 0x156 (0x10 set) and 0x046 (0x100 missing) go on to the deletion.
    if (has(0x02) && has(0x04) && has(0x40) && has(0x100) && !has(0x10))
        return;
    WriteLog(QStringLiteral("TaskRetryNetwork - AllDeleteLocalUpdatedFiles"));
    // Sent to windows of other threads without waiting for them, so a viewer that does not respond
    // can't hold up the service.
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderShowWindow(), 100, 0);
    io->GetExclusionControl()->DeleteLocalUpdateMarkers(0);
    OstDeleteFile(io->GetIndexDatabaseFileName(false, 0), 0);
    for (const QString& file : {io->GetBookmarkFileName(false, 0), io->GetChecklistFileName(false, 0),
             io->GetMemoFileName(false, 0)})
        OstDeleteFile(file, 0);
    // The files are already gone at this point; the parameter is needed only to choose which
    // shared kinds get a notice.
    TLxFolReferParam* param = io->GetParam(0);
    if (!param)
        return;
    if (param->IsSharedDatabaseKind(0))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 20, 0);
    if (param->IsSharedDatabaseKind(1))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderAimaiUpdate(), 0, 0);
    if (param->IsSharedDatabaseKind(2))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 25, 0);
    if (param->IsSharedDatabaseKind(3))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 24, 0);
    if (param->IsSharedDatabaseKind(4))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 26, 0);
}

void TKesLXDataServer000::tryTASKClick(TObject* Sender, int X, int Y, bool& Handled)
{
    // Without a progress window the click is left unhandled for the tray component.
    Handled = GetProgressWindow() != 0;
    if (Handled)
        ShowProgressDialog();
}

void TKesLXDataServer000::tryTASKRightClick(TObject* Sender, int X, int Y, bool& Handled)
{
    Handled = true;
    const bool viewer = KesIsOtherViewerOpen(0);
    const bool modeBlocks = ShowMode || InitialUpdateMode || SetupMode || IncludeManualsMode || ChangeEnvRunning;
    const bool exitEnabled = LxDSTrayExitOffered(ExitQueryOpen, viewer, modeBlocks);
    const bool openEnabled = GetProgressWindow() != 0;
    const int choice = KesShowDataSharePopupMenu(LanguageManager.get(), X, Y, openEnabled, exitEnabled);
    if (choice == 1) {
        ShowProgressDialog();
        return;
    }
    // The menu's choices were worked out before it opened, so the exit question is tested again
    // here, and the viewer once more below: either may have changed while the menu was up.
    if (choice != 2 || ExitQueryOpen)
        return;
    ExitQueryOpen = true;
    if (!KesIsOtherViewerOpen(0)) {
        const int answer = OstGetThreadMessageBox()->ShowAndWait(0,
            LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.EXIT.QUERY")), TrayTitle,
            win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 | win::MB_TOPMOST, false, 0);
        // The service may have begun to close while the question was waiting; a second
        // CloseService would post WM_CLOSE again. The preselected button is No.
        if (answer == win::IDYES && !Closing)
            CloseService(QStringLiteral("tryTASKRightClick - Close"));
    }
    ExitQueryOpen = false;
}

void TKesLXDataServer000::blkREASONQueryBlock(TObject* Sender, bool& Blocked)
{
    // Asked afresh instead of using the stored CanClose, which may date from an earlier tick.
    Blocked = !QueryCanCloseMode(false);
}

void TKesLXDataServer000::blkREASONMessageBox(TObject* Sender, bool& Cancel)
{
    ShowProgressDialog();
}

// ---- Progress window ----

void TKesLXDataServer000::ShowProgressDialog()
{
    ::ShowProgressDialog();
}

void TKesLXDataServer000::ProgressTextChanged(const QString& Text, int Icon)
{
    ShowBalloon(Text, Icon);
}

void TKesLXDataServer000::OnCancelMethodCommand(
    int Command, int Method, win::HWND Window, win::HWND ReplyWindow, int Param)
{
    // The progress window can still deliver a cancel while the service is closing, when there is
    // no work left to address it to.
    if (Closing || !TaskManager)
        return;
    WriteLog(QStringLiteral("OnCancelMethodCommand - Command[") + KesTaskRequestCommandName(Command) +
             QStringLiteral("], Method[") + KesReferExCtrlMethodName(Method) + QStringLiteral("]"));
    TaskManager->CancelRequest(TLxDataShareTaskRequestCommand(Command), Method, Param, Window, ReplyWindow, 0, false);
}

win::HWND TKesLXDataServer000::ShowActionProgress(const QString& Text, int Step, int StepCount, int Flags,
    int Command, int Method, int Param, win::HWND Window, win::HWND ReplyWindow, bool UnlockWatch,
    bool CancelEnabled, bool WaitForShow, bool WithBalloon)
{
    TLxDSProgressArgs args;
    args.Language = LanguageManager.get();
    args.ShutdownBlock = blkREASON;
    args.Message = Text;
    // Both callbacks hold this form, so FormClose and FormDestroy close the progress window before
    // the form's parts are released.
    args.CancelCallback = [this](int C, int M, win::HWND W, win::HWND R, int P) {
        OnCancelMethodCommand(C, M, W, R, P);
    };
    // Without WithBalloon no text callback is set, and progress texts do not reach the tray
    // balloon.
    if (WithBalloon)
        args.TextCallback = [this](const QString& T, int I) { ProgressTextChanged(T, I); };
    args.Step = Step;
    args.StepCount = StepCount;
    args.Flags = Flags;
    args.Window = Window;
    args.ReplyWindow = ReplyWindow;
    args.Param = Param;
    args.Method = Method;
    args.Command = Command;
    args.UnlockWatch = UnlockWatch;
    args.CancelEnabled = CancelEnabled;
    args.WaitForShow = WaitForShow;
    return ShowProgress(args);
}

// ---- Module restarts ----

void TKesLXDataServer000::SyncModuleState(bool Back)
{
    // Carries the form's fields into FModules before a stop or start and takes the changed ones
    // back afterwards. ModulesRestarting goes in only, because StartFovModules alone sets and
    // clears it.
    if (!Back) {
        FModules.ViewerSeen = ViewerSeen;
        FModules.ModulesRestarting = ModulesRestarting;
        FModules.ExitDelay = ExitDelay;
        FModules.ExitServiceTimeup = ExitServiceTimeup;
        FModules.ExistsDBConvert = [this] { return TaskManager && TaskManager->ExistsDBConvert(); };
        return;
    }
    ViewerSeen = FModules.ViewerSeen;
    ExitDelay = FModules.ExitDelay;
    ExitServiceTimeup = FModules.ExitServiceTimeup;
}

void TKesLXDataServer000::StopFovModules(bool WaitForConversions)
{
    SyncModuleState(false);
    ::StopFovModules(FModules, WaitForConversions);
    SyncModuleState(true);
}

void TKesLXDataServer000::StartFovModules(bool RestartViewer)
{
    // Set before the copy so that FModules also sees the restart, and cleared only after the
    // results have been taken back.
    ModulesRestarting = true;
    SyncModuleState(false);
    ::StartFovModules(FModules, RestartViewer);
    SyncModuleState(true);
    ModulesRestarting = false;
}
