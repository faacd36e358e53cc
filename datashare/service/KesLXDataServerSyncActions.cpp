// The synchronisation actions of the service window: starting a sync check or a
// synchronisation, evaluating the check and asking the user, and the progress and answers
// around a lock that includes a synchronisation. The work itself runs on the worker.

#include "KesLXDataServer000.h"

#include "KesLXDSProgress000.h"
#include "LxDSCheckSyncDataManager.h"
#include "LxDataShareTaskRequestManager.h"

#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

namespace {

// The state a lock request learns when its lock with synchronisation did not come about.
constexpr int FreeState = 50;

// MB_TOPMOST and MB_SETFOREGROUND bring the box to the front even when it has no owner, as in
// EndExecuteSyncData, which passes window 0.
constexpr win::UINT InfoBox = win::MB_OK | win::MB_ICONINFORMATION | win::MB_TOPMOST | win::MB_SETFOREGROUND;
constexpr win::UINT WarnBox = win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_TOPMOST | win::MB_SETFOREGROUND;
constexpr win::UINT AskBox = win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST | win::MB_SETFOREGROUND;

} // namespace

// Queues a sync check and returns true only if the request was really queued. The result comes
// back through LockedCheckSyncData and is evaluated in EndCheckSyncData.
bool TKesLXDataServer000::InitCheckSyncData(win::HWND Window, win::HWND ReplyWindow, bool Manual)
{
    if (Closing || !TaskManager)
        return false;
    TKesLXDataServerActionScope scope(this);
    // SyncStatus is 0 when idle, 1 during a check and 2 during a synchronisation. A check needs
    // the idle state, whereas InitExecuteSyncData also accepts 1.
    if (SyncStatus > 0 || !IsSharingOn())
        return false;
    WriteLog(QStringLiteral("InitCheckSyncData - Start(") + KesLXDataServerTrueFalse(Manual) + QStringLiteral(")"));
    // The value -1 means that no result is there yet; EndCheckSyncData does nothing while it
    // stands. Resetting it here keeps an earlier result from being evaluated again.
    CheckSyncDataModeStatus = -1;
    CheckSyncDataSyncResult = dscsrNONE;
    CheckSyncWindow = 0;
    SyncStatus = 1;
    SyncStatusUntil = After(10);
    ScheduleNextSync(false, false);
    if (!KesCanStartSync()) {
        // The status was raised before this test, so it must go back to 0 here or later checks
        // would be turned away as if one were running.
        SyncStatus = 0;
        WriteLog(QStringLiteral("InitCheckSyncData - End"));
        return false;
    }
    // Only a check the user asked for gets a progress window; an automatic one runs without
    // showing anything here.
    if (Manual) {
        const QString text =
            LanguageManager ? LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.PRG.CHKSYNC")) : QString();
        const win::HWND progress = ShowActionProgress(text, 1, 1, 4, dstrcCHECKSYNC, recmCHK_SYNC, 1, Window,
            ReplyWindow, false, false, false, false);
        TaskManager->SetProgressWindow(progress);
    }
    WriteLog(QStringLiteral("InitCheckSyncData - NewRequest(dstrcCHECKSYNC, recmCHK_SYNC)"));
    TaskManager->NewRequest(dstrcCHECKSYNC, recmCHK_SYNC, false, Manual ? 1 : 0, Window, ReplyWindow, 0, false);
    WriteLog(QStringLiteral("InitCheckSyncData - End"));
    return true;
}

// Copies the outcome out of the command into members, because EndCheckSyncData takes no command.
// ParamData 1 is the manual check, and only that one brings up the progress dialog.
void TKesLXDataServer000::LockedCheckSyncData(TLxDataShareTaskCommandItem* Command)
{
    if (!Command)
        return;
    CheckSyncDataModeStatus = Command->ParamData;
    CheckSyncDataSyncResult = Command->SyncResult;
    CheckSyncWindow = Command->Window;
    if (Command->ParamData == 1)
        ShowProgressDialog();
}

// Evaluates the stored result: closes the progress, informs or asks the user, plans the next check
// and, if wanted, posts the synchronisation. It runs once per result, since the status goes back
// to -1 at the end.
void TKesLXDataServer000::EndCheckSyncData()
{
    if (CheckSyncDataModeStatus < 0 || Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope scope(this);
    DisableProgressCancel();
    const int param = CheckSyncDataModeStatus;
    // A waiting requester turns an automatic check into a manual one. With param 0 and
    // CheckSyncRequester set, manual is true and the messages belong to the requester's window.
    const bool manual = CheckSyncRequester != 0 || param == 1;
    const win::HWND window = CheckSyncRequester != 0 ? CheckSyncRequester : CheckSyncWindow;
    // Both are cleared before any message box opens, so a request that comes in while the box is
    // up is not wiped out afterwards.
    CheckSyncRequester = 0;
    AutoCheckPending = false;
    CloseProgressWindow();
    if (manual && window != 0 && win::IsWindow(window))
        OstBringWindowToFront(window);

    auto text = [this](const char* Key) {
        return LanguageManager ? LanguageManager->GetText(QLatin1String(Key)) : QString();
    };
    bool synchronise = false;
    bool soon = false;
    switch (CheckSyncDataSyncResult) {
    case dscsrCANNOTSHARED:
        TaskManager->ShowMessageBox(window, text("READDLG.DATSHA.MSGBOX09"), WarnBox);
        break;
    case dscsrSYNCREQUIRED:
        // Param 0 is the automatic check. The user is asked if the check is manual, or automatic
        // while CanSync holds. An automatic check without CanSync asks nothing and only has the
        // next check scheduled with soon set. Any other param synchronises without a question.
        if (manual || (param == 0 && CanSync()))
            synchronise = TaskManager->ShowMessageBox(window, text("READDLG.DATSHA.MSGBOX05"), AskBox) == win::IDYES;
        else if (param == 0)
            soon = true;
        else
            synchronise = true;
        break;
    case dscsrALLMATCH:
        // An automatic check that finds everything matching ends silently.
        if (manual)
            TaskManager->ShowMessageBox(window, text("READDLG.DATSHA.MSGBOX06"), InfoBox);
        break;
    // Also catches dscsrNONE, the value set when the check started. The current path replaces "%s"
    // in the message, or an empty text if there is no parameter.
    default: {
        TLxFolReferParam* current = KesGetIOManager()->GetParam(0);
        QString message = text("READDLG.DATSHA.MSGBOX10");
        message.replace(QStringLiteral("%s"), current ? current->GetPath() : QString());
        TaskManager->ShowMessageBox(window, message, WarnBox);
        break;
    }
    }
    ScheduleNextSync(false, soon);
    // Released only after the message boxes have been answered, so InitCheckSyncData refuses a
    // second check while a question is still open.
    SyncStatus = 0;
    if (synchronise) {
        if (manual) {
            WriteLog(QStringLiteral("EndCheckSyncData - LXDS_MAINACTION_EXECUTESYNCMANUAL"));
            // The synchronisation is posted rather than called, so this method finishes its own
            // clean-up first.
            PostMainAction(800, win::LPARAM(CheckSyncWindow));
        } else {
            WriteLog(QStringLiteral("EndCheckSyncData - LXDS_MAINACTION_EXECUTESYNCAUTO"));
            PostMainAction(900, win::LPARAM(CheckSyncWindow));
        }
    }
    CheckSyncDataModeStatus = -1;
    WriteLog(QStringLiteral("InitCheckSyncData - EndClear CheckSyncDataModeStatus"));
    TaskManager->BroadcastUpdateMenu(CanClose, true, false);
}

namespace {

struct SyncProgressText {
    const char* Key;
    int Step;
    int StepCount;
};

// Mode 0 automatic, 1 manual, 2 and more a step of a share change.
SyncProgressText SyncText(int Mode)
{
    // Modes 0 and 1 share the plain text. Mode 2 gives step 1 of 1 of a share change, and mode 3
    // or higher gives step 2 of 2.
    if (Mode < 2)
        return {"READDLG.DATSHA.PRG.SYNC", 1, 1};
    return Mode == 2 ? SyncProgressText{"READDLG.DATSHA.PRG.CGSHARE", 1, 1}
                     : SyncProgressText{"READDLG.DATSHA.PRG.CGSHARE", 2, 2};
}

} // namespace

// Queues a synchronisation and returns true if it was queued. StartExecuteSyncData and
// EndExecuteSyncData then take the command; every path that ends the run goes through
// FinishSyncRun.
bool TKesLXDataServer000::InitExecuteSyncData(win::HWND ReplyWindow, int Mode)
{
    if (Closing || !TaskManager)
        return false;
    TKesLXDataServerActionScope scope(this);
    // Status 1 is let through, so a synchronisation may begin while a check still counts as
    // active; only a running synchronisation blocks it.
    if (SyncStatus > 1 || !IsSharingOn())
        return false;
    WriteLog(QStringLiteral("InitExecuteSyncData - Start"));
    SyncStatus = 2;
    SyncStatusUntil = After(10);
    ScheduleNextSync(false, false);
    if (KesCanStartSync()) {
        // Has its counterpart in FinishSyncRun, which calls this with true, true. A new exit added
        // after this line must reach FinishSyncRun, unless the queued command will do so.
        TaskManager->SetViewerDisabled(false, false, false);
        const SyncProgressText t = SyncText(Mode);
        const QString text = LanguageManager ? LanguageManager->GetText(QLatin1String(t.Key)) : QString();
        const win::HWND progress = ShowActionProgress(text, t.Step, t.StepCount, 6, dstrcEXECUTESYNC, recmCHK_SYNC,
            Mode, ReplyWindow, 0, false, Mode < 2, true, false);
        TaskManager->SetProgressWindow(progress);
        TaskManager->NewRequest(dstrcEXECUTESYNC, recmCHK_SYNC, false, Mode, ReplyWindow, 0, 0, false);
        WriteLog(QStringLiteral("InitExecuteSyncData - End"));
        return true;
    }
    // Resets the status set above. If a change of environment is in progress, its modules are
    // started again too, since no command will come to do it.
    FinishSyncRun(ChangeEnvRunning);
    WriteLog(QStringLiteral("InitExecuteSyncData - End"));
    return false;
}

void TKesLXDataServer000::StartExecuteSyncData(TLxDataShareTaskCommandItem* Command)
{
    if (!Command || !TaskManager)
        return;
    // The user may have cancelled while the request was still queued. The run is then wound up
    // here, and the mark on the command tells the worker's side of the cancel.
    if (IsProgressCancelled()) {
        WriteLog(QStringLiteral("StartExecuteSyncData - Cancel"));
        FinishSyncRun(ChangeEnvRunning);
        Command->Cancelled = true;
        return;
    }
    WriteLog(QStringLiteral("StartExecuteSyncData - Start"));
    const int mode = Command->ParamData;
    const SyncProgressText t = SyncText(mode);
    const QString text = LanguageManager ? LanguageManager->GetText(QLatin1String(t.Key)) : QString();
    // Same window settings as in InitExecuteSyncData, but the mode and both windows now come from
    // the command itself.
    const win::HWND progress = ShowActionProgress(text, t.Step, t.StepCount, 6, dstrcEXECUTESYNC, recmCHK_SYNC, mode,
        Command->Window, Command->ReplyWindow, false, mode < 2, true, false);
    TaskManager->SetProgressWindow(progress);
}

void TKesLXDataServer000::EndExecuteSyncData(TLxDataShareTaskCommandItem* Command)
{
    if (!Command || !TaskManager)
        return;
    DisableProgressCancel();
    // Worked out before FinishSyncRun, which clears ChangeEnvRunning. Modes 2 and up belong to a
    // share change.
    const bool shareChange = Command->ParamData > 1 || ChangeEnvRunning;
    auto text = [this](const char* Key) {
        return LanguageManager ? LanguageManager->GetText(QLatin1String(Key)) : QString();
    };
    QString message;
    bool info = true;
    if (Command->Done && !Command->Cancelled) {
        WriteLog(QStringLiteral("EndExecuteSyncData - Successed"));
        if (shareChange)
            message = text("READDLG.DATSHA.MSGBOX16");
    } else {
        // Must come before FinishSyncRun: the old environment has to be back before the modules
        // are started again.
        if (shareChange)
            TaskManager->RestoreOldEnvironment();
        // Cancelled is looked at first, so a command that is both cancelled and not done is
        // reported as a cancel, not as an error.
        if (Command->Cancelled) {
            WriteLog(QStringLiteral("EndExecuteSyncData - CancelMode"));
            message = shareChange ? text("READDLG.DATSHA.MSGBOX08") : text("READDLG.DATSHA.SYNC.CANCEL");
        } else {
            WriteLog(QStringLiteral("EndExecuteSyncData - Error"));
            message = text("READDLG.DATSHA.MSGBOX04");
            info = false;
        }
    }
    // The status is reset and the progress finished before the message box opens, so neither waits
    // for the user's answer. A plain synchronisation that succeeds leaves the message empty and
    // shows no box.
    FinishSyncRun(shareChange);
    if (!message.isEmpty())
        TaskManager->ShowMessageBox(0, message, info ? InfoBox : WarnBox);
    const bool canClose = QueryCanCloseMode(false);
    TaskManager->BroadcastUpdateMenu(canClose, true, false);
}

// Prepares the progress window for a lock that includes a synchronisation. If another check or
// synchronisation is active, it returns without cancelling the command and without taking over the
// status.
void TKesLXDataServer000::LockSyncQueryCancel(TLxDataShareTaskCommandItem* Command)
{
    if (!Command || !TaskManager || SyncStatus > 0)
        return;
    const QString text = LanguageManager ? LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.PRG.SYNC")) : QString();
    const win::HWND progress = ShowActionProgress(text, 1, 1, 6, Command->Command, Command->Method, Command->ParamData,
        Command->Window, Command->ReplyWindow, false, true, true, false);
    // Without a progress window the command is cancelled. SyncStatus is raised only further down,
    // so it needs no reset here.
    if (progress == 0) {
        Command->Cancelled = true;
        return;
    }
    TaskManager->SetProgressWindow(progress);
    SyncStatus = 2;
    SyncStatusUntil = After(10);
}

void TKesLXDataServer000::LockSyncEnded(TLxDataShareTaskCommandItem* Command)
{
    if (!Command || !TaskManager)
        return;
    DisableProgressCancel();
    TaskManager->SetViewerDisabled(true, true, false);
    // Only a lock that failed or was cancelled is answered here, and only if there is a window to
    // answer: it receives the method's code with state 50. After a success this method sends
    // nothing.
    if ((!Command->Done || Command->Cancelled) && Command->ReplyWindow != 0)
        TaskManager->SendResultMessage(Command->ReplyWindow, KesMethodCode(Command->Method), FreeState);
    CloseProgressWindow();
    SyncStatus = 0;
}

// Undoes the viewer and status settings for a command that is removed. Nothing is read from
// Command and no reply is sent, so a null pointer does no harm.
void TKesLXDataServer000::LockSyncDeleted(TLxDataShareTaskCommandItem* Command)
{
    if (!TaskManager)
        return;
    TaskManager->SetViewerDisabled(true, true, false);
    FinishProgress();
    SyncStatus = 0;
}

// Common end of a synchronisation run. It uses TaskManager without a test, so callers must have
// checked it. RestartModules is meant for a share change and adds the module start and the replay
// of queued edits.
void TKesLXDataServer000::FinishSyncRun(bool RestartModules)
{
    TaskManager->SetViewerDisabled(true, true, false);
    SyncStatus = 0;
    if (RestartModules) {
        // Cleared before the modules start and the queue is replayed, because queued edits are
        // refused while the environment counts as changing.
        ChangeEnvRunning = false;
        StartFovModules(true);
        // Edits queued while the environment changed were refused a replay then.
        const QString sent = RequestQueuedTasks();
        if (!sent.isEmpty())
            WriteLog(QStringLiteral("FinishSyncRun - Task[") + sent + u']');
    }
    ScheduleNextSync(false, false);
    FinishProgress();
}
