// The main actions of the data-share service that change the data environment, and the
// handlers of the task manager's events. A change of the data-share settings runs as a
// chain of commands (move the local data, make, join or leave the share, append this
// PC's data, synchronise), each started by the end of the one before; the suite's
// modules stay stopped for the whole chain and the user sees one message at its end.

#include "KesLXDataServer000.h"

#include "DSDiffManualManager.h"
#include "LxDataShareNetworkMonitor.h"
#include "LxDataShareTaskRequestManager.h"

#include "KesLXDSProgress000.h"
#include "KesLxChangeManualListBox.h"

#include "kesLxDSInstallTrace.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOUtl.h"
#include "OstThreadMessageBox.h"

#include "kesLxLanguageMgr.h"
#include "kesLxCompanion.h"

#include "WinLibrary.h"
#include "WinMessageBox.h"
#include "WinTime.h"

namespace {

// Counts a main action or callback for as long as it runs.
TLxFovIOManager* IO()
{
    return KesGetIOManager();
}

// Index 0 is the environment in use and 1 the one the user asked for. The result is null while
// there is no IO manager.
TLxFolReferParam* Env(int Index)
{
    TLxFovIOManager* manager = IO();
    return manager ? manager->GetParam(Index) : nullptr;
}

// A missing manager or parameter set counts as not shared, so callers need no null check of their
// own.
bool SharedIn(int Index)
{
    TLxFolReferParam* param = Env(Index);
    return param && param->IsShared();
}

// The wait dialog of the wait-dialog library for another PC that makes the share (wait
// kind 6): 1 the share is ready, 2 to 5 why it cannot be joined, 0 cancelled or no
// library.
int ShowShareWaitDialog(win::HWND AppWindow, TLxLanguageManager* Language)
{
    using TUpdateVersion = int (*)();
    using TQueryWaitDialog = int (*)(win::HWND AppWindow, win::HWND Owner, win::DWORD LangMain, win::DWORD LangFirst,
        win::DWORD LangSecond, int Method, int WaitKind, int Option);
    // The dialog takes its three language values from the manager's selection, so without a
    // manager it cannot be opened and the answer is 0, the same as a cancel.
    if (!Language)
        return 0;
    // The library is looked for in the program's own folder, and is loaded for this one question
    // and released again below.
    const std::intptr_t handle = OstLoadLibrary(OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName())), QStringLiteral("lxdatdlg.so"));
    if (handle == 0)
        return 0;
    win::HMODULE module = reinterpret_cast<win::HMODULE>(handle);
    int result = 0;
    const auto version = reinterpret_cast<TUpdateVersion>(win::GetProcAddress(module, "LxUpdateVersion"));
    const auto dialog = reinterpret_cast<TQueryWaitDialog>(win::GetProcAddress(module, "LxQueryWaitDialog"));
    // The function types above are cast by hand and nothing checks them against the library. Both
    // exports must therefore be present and the library must report version 1 exactly before the
    // dialog is called.
    if (version && dialog && version() == 1) {
        const TLxLanguageSelection& selection = Language->GetSelection();
        // Only the low seven bits are the answer. A return of 0x81, for example, counts as 1.
        result = dialog(AppWindow, 0, selection.Main, selection.First, selection.Second, 0, 6, 0) & 0x7F;
    }
    // The two function pointers are invalid from here on, so the answer must already be in result.
    win::FreeLibrary(module);
    return result;
}

} // namespace

// ---- Common parts of the main actions ----

void TKesLXDataServer000::BindTaskManagerEvents()
{
    TLxDataShareTaskRequestManager* manager = TaskManager.get();
    if (!manager)
        return;
    // Each handler holds a plain pointer to this window, so the manager must raise no event once
    // the window is gone. The handlers also test Closing first, which makes events during the
    // shut-down do nothing.
    manager->OnForcedTerminated = [this](TLxDataShareCustomTaskRequestManager* Sender) {
        TaskMgrOnForcedTerminated(Sender);
    };
    manager->OnChangeRequest = [this](TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* Item,
                                   win::HWND& Progress, TLxDataShareTaskCommandItem* Command) {
        TaskMgrOnChangeRequest(Sender, Item, Progress, Command);
    };
    manager->OnUnlockMethod = [this](TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* Item) {
        TaskMgrOnUnlockMethod(Sender, Item);
    };
    manager->OnQueryCancel = [this](TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* Item,
                                 win::HWND& Progress, TLxDataShareTaskCommandItem* Command) {
        TaskMgrOnQueryCancel(Sender, Item, Progress, Command);
    };
    manager->OnCommandEnded = [this](TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* Item,
                                  win::HWND& Progress, TLxDataShareTaskCommandItem* Command) {
        TaskMgrOnCommandEnded(Sender, Item, Progress, Command);
    };
    manager->OnDeleteCommand = [this](TLxDataShareCustomTaskRequestManager* Sender, TLxDataShareTaskMethodItem* Item,
                                   win::HWND& Progress, TLxDataShareTaskCommandItem* Command) {
        TaskMgrOnDeleteCommand(Sender, Item, Progress, Command);
    };
    manager->OnChangedSync = [this](TLxDataShareCustomTaskRequestManager* Sender, TDSDiffManualManager* Diff) {
        TaskMgrOnChangedSync(Sender, Diff);
    };
    manager->OnDataUpdated = [this](int Origin) { TaskMgrOnDataUpdated(Origin); };
    manager->OnQueryBeforeSync = [this](bool& Allow) { TaskMgrOnQueryBeforeSync(Allow); };
}

// Gives the text of Key in the current language, or an empty text without a language manager.
QString TKesLXDataServer000::ActionText(const QString& Key)
{
    QString text = LanguageManager ? LanguageManager->GetText(Key) : QString();
    TLxFolReferParam* current = Env(0);
    // Only these two texts get the current share path for "%s". In other texts the placeholder
    // stays, and TaskMgrOnDataUpdated relies on that to put an item name there.
    if (current && (Key == QLatin1String("READDLG.DATSHA.MSGBOX10") || Key == QLatin1String("READDLG.DATSHA.BAL.DELAY")))
        text.replace(QStringLiteral("%s"), current->GetPath());
    return text;
}

void TKesLXDataServer000::ShowActionMessage(const QString& Key, bool Warn)
{
    if (!TaskManager)
        return;
    TaskManager->ShowMessageBox(0, ActionText(Key),
        win::MB_OK | (Warn ? win::UINT(win::MB_ICONEXCLAMATION) : win::UINT(win::MB_ICONINFORMATION)) | win::MB_TOPMOST
            | win::MB_SETFOREGROUND);
}

// Takes the command, method, parameter and both windows from the command itself, so that a cancel
// in the progress window carries the values by which OnCancelMethodCommand finds the queued
// command. A second text is appended directly, without a separator.
win::HWND TKesLXDataServer000::ShowCommandProgress(const TLxDataShareTaskCommandItem& Command, const QString& Key,
    int Step, int StepCount, int Flags, bool UnlockWatch, bool CancelEnabled, bool WaitForShow, bool WithBalloon,
    const QString& SecondKey)
{
    QString text = ActionText(Key);
    if (!SecondKey.isEmpty())
        text += ActionText(SecondKey);
    return ShowActionProgress(text, Step, StepCount, Flags, Command.Command, Command.Method, Command.ParamData,
        Command.Window, Command.ReplyWindow, UnlockWatch, CancelEnabled, WaitForShow, WithBalloon);
}

// ---- Change of the data environment ----

void TKesLXDataServer000::PrepareEnvironmentCommand()
{
    // Must run after ShowActionProgress and before NewRequest: the window handed over here is the
    // one just opened, and the modules have to be stopped before the new command can start working
    // on their data.
    TaskManager->SetProgressWindow(GetProgressWindow());
    TaskManager->ResetWaitingMethods();
    StopFovModules(true);
}

void TKesLXDataServer000::RestoreOldWithMessage(const QString& Key, bool Warn)
{
    // The old settings are back before the text is built, so a "%s" in it is filled from the
    // restored environment.
    TaskManager->RestoreOldEnvironment();
    ShowActionMessage(Key, Warn);
}

// Hides the progress window and marks the network monitor busy for as long as the dialog is open,
// and undoes both whatever the answer is. Only answer 1 means that the share is ready.
int TKesLXDataServer000::AskShareWaitDialog()
{
    TLxDataShareNetworkMonitor* monitor = TaskManager->GetNetworkMonitor();
    if (monitor)
        monitor->SetBusy(true);
    ::HideProgressDialog();
    const int answer = ShowShareWaitDialog(WindowHandle(), LanguageManager.get());
    ShowProgressDialog();
    if (monitor)
        monitor->SetBusy(false);
    return answer;
}

// Compares the current with the new settings and starts the first command that leads from one to
// the other. Retry is for a call within a running chain: if nothing is started then, the modules
// an earlier command stopped must be restarted and its progress window finished here, because no
// command end will follow to do it.
void TKesLXDataServer000::InitChangeReferEnv(win::HWND Requester, bool Retry)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope guard(this);
    WriteLog(QStringLiteral("InitChangeReferEnv - Start"));
    // Stays set when a command is started. EndChangeReferEnv, EndCloseShare or
    // TaskMgrOnDeleteCommand clears it when the chain ends or its command is dropped.
    ChangeEnvRunning = true;
    TLxFovIOManager* manager = IO();
    // Read again first, so that the comparison works on the stored settings and not on an older
    // copy in memory.
    manager->LoadReferFile(0);
    TLxFolReferParam* current = Env(0);
    TLxFolReferParam* next = Env(1);
    const int change = current->CompareChange(next);
    bool started = false;
    if (change != 0) {
        // The opening half of a pair: the first argument is false when the change begins and true
        // when it is over. Each path that ends the change has to make the closing call with true.
        TaskManager->SetViewerDisabled(false, false, false);
        switch (change) {
        case 5:
            // This kind of change needs no command. The new settings are applied at once and the
            // closing steps follow here, whether or not that worked. On success the method
            // returns; on failure it goes on to the common block for a change that was not
            // started.
            started = TaskManager->ApplyNewEnvironment(true, false, false);
            TaskManager->SetViewerDisabled(true, true, false);
            ChangeEnvRunning = false;
            RequestQueuedTasks();
            ScheduleNextSync(false, false);
            if (started) {
                WriteLog(QStringLiteral("InitChangeReferEnv - End"));
                return;
            }
            break;
        case 1:
        case 6:
        case 7:
        case 8: {
            const QString oldFolder = KesGetDataShareFolderOfDrive(current->GetLocal());
            const QString newFolder = KesGetDataShareFolderOfDrive(next->GetLocal());
            // The folders are compared without regard to case. If they are equal there is nothing
            // to move, started stays false and the block below closes the change.
            if (oldFolder.compare(newFolder, Qt::CaseInsensitive) != 0) {
                // The data is moved only to a folder that does not exist yet. An existing one is
                // refused and the old settings come back, so that data already there is not mixed
                // with the moved data.
                if (manager->DirectoryExists(newFolder, 0, 0)) {
                    RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX12"), true);
                } else {
                    ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.MOVE")), 1, 1, 6, dstrcCHANGEDRIVE, 0, 0, Requester, 0,
                        false, true, true, false);
                    PrepareEnvironmentCommand();
                    started = TaskManager->NewRequest(dstrcCHANGEDRIVE, 0, false, 0, Requester, 0, 0, false);
                }
            }
            break;
        }
        default:
            // For the remaining kinds the new settings decide: sharing on makes, joins or changes
            // a share, sharing off leaves it.
            if (SharedIn(1))
                started = StartShareChange(Requester);
            else
                started = StartShareLeave(Requester);
            break;
        }
    }
    // Reached for no difference, a refused change and a request the manager did not accept. No
    // command end will arrive in these cases, so the state set above is taken back here.
    if (!started) {
        TaskManager->SetViewerDisabled(true, true, false);
        ChangeEnvRunning = false;
        if (Retry) {
            StartFovModules(true);
            ScheduleNextSync(false, false);
            ::FinishProgress();
        }
    }
    WriteLog(QStringLiteral("InitChangeReferEnv - End"));
}

// Sharing on in the new environment: a new share, or joining or moving to an existing one.
bool TKesLXDataServer000::StartShareChange(win::HWND Requester)
{
    TLxFovIOManager* manager = IO();
    TLxFolReferParam* next = Env(1);
    bool started = false;
    // Captures by reference, so it returns started as it stands at the moment of the call. Leaving
    // through it also makes sure that the next synchronisation is scheduled on every exit.
    const auto finish = [&] {
        ScheduleNextSync(false, false);
        return started;
    };
    if (!manager->DirectoryExists(next->GetPath(), 0, 3)) {
        RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX10"), true);
        return finish();
    }
    // The owner file is looked up in the new environment (index 1), since the current one may be
    // another share or none.
    const TLxFolOwnerFlags state = manager->QueryShareOwnerState(manager->GetSharedOwnerFileName(QString(), 1));
    // Tested before the new-share branch: after a failed query a missing lofsEXISTS does not prove
    // that there is no owner file, and a file that exists but was not loaded tells nothing about
    // its share.
    if ((state & lofsINFOFAILED) || ((state & lofsEXISTS) && !(state & lofsLOADED))) {
        RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX10"), true);
        return finish();
    }
    if (!(state & lofsEXISTS)) {
        // A database folder without an owner file is refused, so a new share is not made over data
        // that is already there.
        if (manager->DirectoryExists(KesMakeSharedDatabaseFolder(next->GetPath()), 0, 0)) {
            RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX13"), true);
            return finish();
        }
        // The parameter tells the command what follows the making of the share: 0 nothing, 10
        // append this PC's data, 11 append it and delete the local copy. With Append and Delete
        // both set it is 11 and the progress counts 2 steps; Delete without Append has no effect.
        int param = 0;
        int steps = 1;
        if (next->Append) {
            param = next->Delete ? 11 : 10;
            steps = 2;
        }
        ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.NEW")), 1, steps, 6, dstrcNEWNETSHARE, 0, param, Requester, 0, false,
            true, true, false);
        PrepareEnvironmentCommand();
        started = TaskManager->NewRequest(dstrcNEWNETSHARE, 0, true, param, Requester, 0, 0, false);
        return finish();
    }
    if (!(state & lofsSUPPORTED)) {
        RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX15"), true);
        return finish();
    }
    // One of the three flags is enough: this PC owns the share, is admitted to it, or the share is
    // still being made. With none of them the share exists but this PC may not join.
    if (!(state & (lofsOWNEDBYTHISPC | lofsCANSHARE | lofsNEWMAKING))) {
        RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX09"), true);
        return finish();
    }
    // The wait dialog opens only while the share is being made. Any answer but 1 gives the change
    // up, with an information icon because the user is taken to have chosen it.
    if ((state & lofsNEWMAKING) && AskShareWaitDialog() != 1) {
        RestoreOldWithMessage(QStringLiteral("READDLG.DATSHA.MSGBOX08"), false);
        return finish();
    }
    // A PC that already shares moves from one share to the other with its own command. Append is
    // looked at only when the PC comes from local data.
    if (SharedIn(0)) {
        ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.CGSHARE")), 1, 1, 4, dstrcCHANGESHARE, 0, 0, Requester, 0, false, true,
            true, false);
        PrepareEnvironmentCommand();
        started = TaskManager->NewRequest(dstrcCHANGESHARE, 0, true, 0, Requester, 0, 0, false);
    } else if (next->Append) {
        // Parameter 1 announces a second step. TaskMgrOnChangeRequest shows param + 1 as the step
        // count, which gives the same 2 as here, and 1 for the plain join below with parameter 0.
        ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.CGSHARE")), 1, 2, 6, dstrcLOCALSHARE, 0, 1, Requester, 0, false, true,
            true, false);
        PrepareEnvironmentCommand();
        started = TaskManager->NewRequest(dstrcLOCALSHARE, 0, true, 1, Requester, 0, 0, false);
    } else {
        ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.CGSHARE")), 1, 1, 4, dstrcLOCALSHARE, 0, 0, Requester, 0, false, true,
            true, false);
        PrepareEnvironmentCommand();
        started = TaskManager->NewRequest(dstrcLOCALSHARE, 0, true, 0, Requester, 0, 0, false);
    }
    return finish();
}

// Sharing off in the new environment: this PC leaves the share, with its local data
// first overwritten from the share when the settings ask so.
bool TKesLXDataServer000::StartShareLeave(win::HWND Requester)
{
    TLxFolReferParam* next = Env(1);
    // Overwriting needs a share to copy from, so it applies only while this PC still shares. It is
    // the first of two commands: when it succeeds, EndChangeReferEnv requests dstrcCLOSESHARE.
    if (SharedIn(0) && next->Overwrite) {
        ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.UNCHARE")), 1, 1, 6, dstrcSHARELOCAL, recmEXC_OVERWRITE, 0, Requester, 0,
            false, true, true, false);
        PrepareEnvironmentCommand();
        return TaskManager->NewRequest(dstrcSHARELOCAL, recmEXC_OVERWRITE, true, 0, Requester, 0, 0, false);
    }
    // Leaving cannot be cancelled, unlike the other changes started from the settings. Its end
    // goes to EndCloseShare and not to EndChangeReferEnv.
    ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.UNCHARE")), 1, 1, 4, dstrcCLOSESHARE, 0, 0, Requester, 0, false, false, true,
        false);
    PrepareEnvironmentCommand();
    return TaskManager->NewRequest(dstrcCLOSESHARE, 0, true, 0, Requester, 0, 0, false);
}

// Ends one command of the chain. Where another step follows, the method returns early and leaves
// ChangeEnvRunning set, the modules stopped and the progress window open for that step. Where it
// breaks out of the switch the chain is over, and the common part below puts everything back.
void TKesLXDataServer000::EndChangeReferEnv(TLxDataShareTaskCommandItem* Item)
{
    if (!Item)
        return;
    const TLxDataShareTaskCommandItem& Command = *Item;
    ::DisableProgressCancel();
    const bool done = Command.Done;
    const bool cancelled = Command.Cancelled;
    // The requester's window travels on as the LParam of the next main action, so the whole chain
    // keeps the same requester.
    const win::LPARAM window = win::LPARAM(Command.Window);
    QString message;
    // A failed step returns to the old settings. If the user cancelled, the cancel message
    // replaces the step's own error message.
    const auto failed = [&](const QString& Otherwise) {
        TaskManager->RestoreOldEnvironment();
        message = cancelled ? QStringLiteral("READDLG.DATSHA.MSGBOX08") : Otherwise;
    };
    switch (Command.Command) {
    case dstrcCHANGEDRIVE:
        if (done) {
            // Compared again after the move, because the user may have changed more than the
            // drive. A remaining 3, for instance, posts action 500 and the chain goes on; a
            // remaining 0 ends it without a message.
            const int change = Env(0)->CompareChange(Env(1));
            if (change == 2 || change == 3 || change == 4 || change >= 6) {
                PostMainAction(500, window);
                return;
            }
        } else {
            failed(QStringLiteral("READDLG.DATSHA.MSGBOX01"));
        }
        break;
    case dstrcNEWNETSHARE:
        if (done) {
            message = QStringLiteral("READDLG.DATSHA.MSGBOX16");
        } else if (Command.OtherHostMade) {
            // Another PC made the share while this command was on its way. That is no failure yet:
            // the user may wait for it, and answer 1 continues the chain with action 520.
            const int answer = AskShareWaitDialog();
            if (answer == 1) {
                PostMainAction(520, window);
                return;
            }
            TaskManager->RestoreOldEnvironment();
            // The reasons get the same messages that StartShareChange shows when it finds the
            // share unreachable (10), unsupported (15) or closed to this PC (09). An answer of 0
            // counts as a cancel.
            switch (answer) {
            case 2:
            case 3: message = QStringLiteral("READDLG.DATSHA.MSGBOX10"); break;
            case 4: message = QStringLiteral("READDLG.DATSHA.MSGBOX15"); break;
            case 5: message = QStringLiteral("READDLG.DATSHA.MSGBOX09"); break;
            default: message = QStringLiteral("READDLG.DATSHA.MSGBOX08"); break;
            }
        } else {
            failed(QStringLiteral("READDLG.DATSHA.MSGBOX02"));
        }
        break;
    case dstrcCHANGESHARE:
        if (done) {
            // The share has been changed, and the synchronisation step closes the chain in place
            // of the common part below.
            PostMainAction(950, 0);
            return;
        }
        failed(QStringLiteral("READDLG.DATSHA.MSGBOX03"));
        break;
    case dstrcLOCALSHARE:
        if (done) {
            // The PC has joined and its own data is still to be appended. InitAppendCopyData
            // clears Append once its request is accepted, so the end of the append run does not
            // come through here a second time.
            if (SharedIn(0) && Env(0)->Append) {
                PostMainAction(550, window);
                return;
            }
            // 10 and 11 mark the append run itself, which is the last step and gets the success
            // message. With 0 or 1 this was the plain join, and the synchronisation follows.
            if (Command.ParamData > 9) {
                message = QStringLiteral("READDLG.DATSHA.MSGBOX16");
            } else {
                PostMainAction(950, Command.ParamData);
                return;
            }
        } else {
            failed(QStringLiteral("READDLG.DATSHA.MSGBOX03"));
        }
        break;
    case dstrcSHARELOCAL:
        if (done) {
            // The local data is now overwritten from the share, so the second half, leaving it,
            // can be requested. The modules are still stopped and need no new preparation.
            TaskManager->ResetWaitingMethods();
            TaskManager->NewRequest(dstrcCLOSESHARE, 0, true, 0, Command.Window, 0, 0, false);
            return;
        }
        failed(QStringLiteral("READDLG.DATSHA.MSGBOX03"));
        break;
    default:
        return;
    }
    // The closing order matters: the viewers and the modules come back first, then the edits
    // queued meanwhile are requested and the next synchronisation is scheduled. The progress
    // window goes before the message box, so that the two do not stand on the screen together.
    TaskManager->SetViewerDisabled(true, true, false);
    ChangeEnvRunning = false;
    StartFovModules(true);
    const QString sent = RequestQueuedTasks();
    if (!sent.isEmpty())
        WriteLog(QStringLiteral("EndChangeReferEnv - Task[") + sent + u']');
    ScheduleNextSync(false, false);
    ::FinishProgress();
    // Empty when the chain ended with nothing to tell, as after a drive move that left no further
    // difference.
    if (!message.isEmpty()) {
        const QString text = ActionText(message);
        WriteLog(QStringLiteral("EndChangeReferEnv - MessageBox(\"") + text + QStringLiteral("\")"));
        // Success and a cancel by the user get the information icon, everything else the
        // exclamation icon.
        ShowActionMessage(message, !(message == QLatin1String("READDLG.DATSHA.MSGBOX16") || cancelled));
    }
}

// Requests the append of this PC's data to the share, or goes straight to the synchronisation when
// none is asked for. True means that the request was accepted and the cleared settings were saved;
// false is also the result of the synchronisation path.
bool TKesLXDataServer000::InitAppendCopyData(win::HWND Requester)
{
    if (Closing || !TaskManager)
        return false;
    TKesLXDataServerActionScope guard(this);
    WriteLog(QStringLiteral("InitAppendCopyData - Start"));
    TLxFovIOManager* manager = IO();
    TLxFolReferParam* current = Env(0);
    bool result = false;
    if (current->Append) {
        ChangeEnvRunning = true;
        WriteLog(QStringLiteral("InitAppendCopyData - AppendCopy"));
        // Uses the same values as a new share with data to append, 11 when the local copy is to be
        // deleted and 10 otherwise. EndChangeReferEnv recognises the append run by them.
        const int param = current->Delete ? 11 : 10;
        ShowActionProgress(ActionText(QStringLiteral("READDLG.DATSHA.PRG.CGSHARE")), 1, 2, 6, dstrcLOCALSHARE, recmEXC_APPEND, param, Requester, 0,
            false, false, true, false);
        if (TaskManager->NewRequest(dstrcLOCALSHARE, recmEXC_APPEND, false, param, Requester, 0, 0, false)) {
            // Cleared only once the request is accepted, and possible now because param already
            // carries the choice. The copy to index 1 keeps both sets equal, so that the cleared
            // flags do not show up as a new change, and the save makes it last beyond this run.
            current->Append = false;
            current->Delete = false;
            Env(1)->Assign(current);
            result = manager->SaveReferFile(0);
        }
    } else {
        WriteLog(QStringLiteral("InitAppendCopyData - LXDS_MAINACTION_EXECUTESYNCAFTER"));
        PostMainAction(950, 0);
    }
    WriteLog(QStringLiteral("InitAppendCopyData - End"));
    return result;
}

// ---- Task-manager events ----

void TKesLXDataServer000::TaskMgrOnForcedTerminated(TLxDataShareCustomTaskRequestManager*)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope guard(this);
    // A change that had to wait for the running work to be terminated is started now. Zero means
    // that none is waiting.
    if (PendingReferRequester != 0) {
        WriteLog(QStringLiteral("TaskMgrOnForcedTerminated"));
        // Taken once: a later termination (the service's close) must not start the
        // change again.
        const win::LPARAM requester = PendingReferRequester;
        PendingReferRequester = 0;
        PostMainAction(500, requester);
    }
}

// Shows the progress that fits the state of the command's method. Once the lock is held the window
// names the work itself; before that it shows a waiting text, watches for the unlock, and is
// handed back to the manager.
void TKesLXDataServer000::TaskMgrOnChangeRequest(TLxDataShareCustomTaskRequestManager*,
    TLxDataShareTaskMethodItem* MethodItem, win::HWND& ProgressWindow, TLxDataShareTaskCommandItem* Command)
{
    if (Closing || !TaskManager || !MethodItem || !Command)
        return;
    TKesLXDataServerActionScope guard(this);
    WriteLog(QStringLiteral("TaskMgrOnChangeRequest - Method[") + KesReferExCtrlMethodName(MethodItem->Index)
                    + QStringLiteral("], Command[") + KesTaskRequestCommandName(Command->Command) + u']');
    const int command = Command->Command;
    const int param = Command->ParamData;
    if (MethodItem->State == dstsmLOCKED) {
        switch (command) {
        case dstrcINCMANUAL:
            ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.INSTALL"), 1, 1, 3, false, false, false, true);
            break;
        case dstrcLOCALSHARE:
            ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.CGSHARE"), 1, param + 1, 6, false, false, true,
                false);
            break;
        case dstrcSHARELOCAL:
            ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.UNCHARE"), 1, 1, 6, false, false, true, false);
            break;
        default:
            break;
        }
        // The lock is held, so there is no waiting window to report and ProgressWindow keeps its
        // value.
        return;
    }
    win::HWND window = 0;
    switch (command) {
    case dstrcINCMANUAL:
        // The wait for the manuals' lock is watched but cannot be cancelled, unlike the other
        // waits below.
        window = ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.LKWAIT"), 1, 1, 3, true, false, false,
            false);
        break;
    case dstrcLOCALSHARE:
        window = ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.LKWAIT"), 1, param + 1, 6, true, true,
            true, false);
        break;
    case dstrcSHARELOCAL:
        window = ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.LKWAIT"), 1, 1, 6, true, true, true,
            false);
        break;
    case dstrcEXECUTESYNC:
        // Modes below 2 are a single step and add the text about cancelling to the waiting
        // message. From 2 on the run counts two steps and shows the plain lock wait.
        if (param < 2)
            window = ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.WAIT"), 1, 1, 6, true, true, true,
                false, QStringLiteral("READDLG.DATSHA.PRG.CANMSG"));
        else
            window = ShowCommandProgress(*Command, QStringLiteral("READDLG.DATSHA.PRG.LKWAIT"), 1, 2, 6, true, true, true,
                false);
        break;
    default:
        // Commands without a waiting window leave both the manager's window and the caller's
        // reference as they were.
        return;
    }
    TaskManager->SetProgressWindow(window);
    ProgressWindow = window;
}

void TKesLXDataServer000::TaskMgrOnUnlockMethod(
    TLxDataShareCustomTaskRequestManager*, TLxDataShareTaskMethodItem* MethodItem)
{
    if (Closing || !TaskManager || !MethodItem)
        return;
    TKesLXDataServerActionScope guard(this);
    WriteLog(QStringLiteral("TaskMgrOnUnlockMethod - Method[") + KesReferExCtrlMethodName(MethodItem->Index)
                    + u']');
    // Only the release of the synchronisation check's lock needs an answer; for the other methods
    // the log line is enough.
    if (MethodItem->Index != recmCHK_SYNC)
        return;
    WriteLog(QStringLiteral("TaskMgrOnUnlockMethod - CheckSyncDataModeStatus=")
                    + QString::number(CheckSyncDataModeStatus) + QStringLiteral(", CheckSyncDataSyncResult=")
                    + KesCheckSyncResultName(CheckSyncDataSyncResult));
    // A negative status means that no check is open. The test keeps EndCheckSyncData from running
    // for a check that has already ended.
    if (CheckSyncDataModeStatus >= 0)
        EndCheckSyncData();
}

// Runs before a command starts its work and passes it to the handler of its kind. The handlers get
// the command by pointer and can still mark it cancelled.
void TKesLXDataServer000::TaskMgrOnQueryCancel(TLxDataShareCustomTaskRequestManager*,
    TLxDataShareTaskMethodItem*, win::HWND&, TLxDataShareTaskCommandItem* Command)
{
    if (Closing || !TaskManager || !Command)
        return;
    TKesLXDataServerActionScope guard(this);
    switch (Command->Command) {
    case dstrcLOCK:
        // A plain lock needs no preparation; only one that includes a synchronisation does.
        if (Command->SyncRequired)
            LockSyncQueryCancel(Command);
        break;
    case dstrcDBUPDATE:
        QueryCancelUpdateDatabase(Command);
        break;
    case dstrcINCMANUAL:
        StartEngToolIncludeManuals(Command);
        break;
    case dstrcCHECKSYNC:
        TaskManager->SendResultMessage(win::HWND_BROADCAST, KesMethodCode(Command->Method), 40);
        break;
    case dstrcEXECUTESYNC:
        StartExecuteSyncData(Command);
        break;
    default:
        break;
    }
    // Logged after the switch, so the line shows what the handler decided.
    WriteLog(QStringLiteral("CancelMode=") + KesBoolToText(Command->Cancelled));
    QueryCanCloseMode(false);
}

void TKesLXDataServer000::TaskMgrOnCommandEnded(TLxDataShareCustomTaskRequestManager*,
    TLxDataShareTaskMethodItem*, win::HWND&, TLxDataShareTaskCommandItem* Command)
{
    if (Closing || !TaskManager || !Command)
        return;
    TKesLXDataServerActionScope guard(this);
    switch (Command->Command) {
    // Leaving a share has an ending of its own, because it first has to learn the new sharing
    // state from the settings file.
    case dstrcCLOSESHARE:
        EndCloseShare();
        break;
    case dstrcLOCK:
        if (Command->SyncRequired)
            LockSyncEnded(Command);
        break;
    case dstrcDBUPDATE:
        EndUpdateNewDatabase(Command);
        break;
    case dstrcINCMANUAL:
        EndEngToolIncludeManuals(Command);
        break;
    // All of these are steps of an environment change. EndChangeReferEnv decides from the command
    // and its result whether another step follows.
    case dstrcCHANGEDRIVE:
    case dstrcNEWNETSHARE:
    case dstrcCHANGESHARE:
    case dstrcLOCALSHARE:
    case dstrcSHARELOCAL:
        EndChangeReferEnv(Command);
        break;
    case dstrcCHECKSYNC:
        LockedCheckSyncData(Command);
        break;
    case dstrcEXECUTESYNC:
        EndExecuteSyncData(Command);
        break;
    default:
        break;
    }
    // The quiet time after a confirmed cancel belongs to the command that was cancelled. With that
    // command gone, retry prompts are asked again.
    RetryQuiet = false;
    QueryCanCloseMode(false);
}

// The last step of leaving a share. It makes the same closing calls as EndChangeReferEnv, and in
// the same order, with the message box last.
void TKesLXDataServer000::EndCloseShare()
{
    // The settings must be read before SharedIn(0) is asked, otherwise the monitor would be
    // switched by the state from before the command.
    IO()->LoadReferFile(0);
    TaskManager->SetMonitorEnabled(SharedIn(0));
    TaskManager->SetViewerDisabled(true, true, false);
    ChangeEnvRunning = false;
    StartFovModules(true);
    ScheduleNextSync(false, false);
    ::FinishProgress();
    ShowActionMessage(QStringLiteral("READDLG.DATSHA.MSGBOX17"), false);
}

// Cleans up after a command that leaves the queue. The mode flags matter beyond their own action:
// while UpdateDatabaseMode or IncludeManualsMode is set, TaskMgrOnChangedSync and
// TaskMgrOnDataUpdated show nothing.
void TKesLXDataServer000::TaskMgrOnDeleteCommand(TLxDataShareCustomTaskRequestManager*,
    TLxDataShareTaskMethodItem* MethodItem, win::HWND&, TLxDataShareTaskCommandItem* Command)
{
    if (Closing || !TaskManager || !Command)
        return;
    TKesLXDataServerActionScope guard(this);
    WriteLog(QStringLiteral("TaskMgrOnDeleteCommand - Method[")
                    + KesReferExCtrlMethodName(MethodItem ? int(MethodItem->Index) : int(Command->Method))
                    + QStringLiteral("], Command[") + KesTaskRequestCommandName(Command->Command) + u']');
    const int command = Command->Command;
    switch (command) {
    case dstrcLOCK:
        if (Command->SyncRequired)
            LockSyncDeleted(Command);
        break;
    case dstrcDBUPDATE:
        UpdateDatabaseMode = false;
        break;
    case dstrcINCMANUAL:
        IncludeManualsMode = false;
        break;
    case dstrcCHANGEDRIVE:
    case dstrcNEWNETSHARE:
    case dstrcCHANGESHARE:
    case dstrcLOCALSHARE:
    case dstrcSHARELOCAL:
        ChangeEnvRunning = false;
        break;
    case dstrcCHECKSYNC:
        // An open check is ended before its requester and status are cleared below.
        if (CheckSyncDataModeStatus >= 0)
            EndCheckSyncData();
        CheckSyncRequester = 0;
        CheckSyncRequesterParam = 0;
        SyncStatus = 0;
        AutoCheckPending = false;
        WriteLog(QStringLiteral("TaskMgrOnDeleteCommand - Cancel dstrcCHECKSYNC"));
        break;
    default:
        break;
    }
    // The range depends on the order of the dstrc values, so a new command placed between these
    // two is included too. A command that was cancelled and not notified is left out. One
    // cancelled and notified, or not cancelled at all, gets the viewers back, the progress closed
    // and the next synchronisation scheduled.
    if (command >= dstrcLOCK && command <= dstrcCHECKSYNC && !(Command->Cancelled && !Command->Notified)) {
        TaskManager->SetViewerDisabled(true, true, false);
        ::CloseProgressWindow();
        ScheduleNextSync(false, false);
        QueryCanCloseMode(false);
    }
}

void TKesLXDataServer000::TaskMgrOnChangedSync(
    TLxDataShareCustomTaskRequestManager*, TDSDiffManualManager* DiffManager)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope guard(this);
    // During setup, a database update or the inclusion of manuals the list would interrupt work
    // that is still running, so the report is dropped and not kept for later.
    if (ShowMode || InitialUpdateMode || SetupMode || UpdateDatabaseMode || IncludeManualsMode)
        return;
    // The manager reports after every synchronisation; the list is shown only when the
    // manuals changed.
    if (!DiffManager || !DiffManager->HasDifferences())
        return;
    ::CloseProgressWindow();
    // The viewers are held for as long as the list is shown; the call after it must follow on
    // every path, or they would stay held.
    TaskManager->SetViewerDisabled(false, false, false);
    ShowChangeManualList(LanguageManager.get(), DiffManager);
    TaskManager->SetViewerDisabled(true, false, false);
}

// Tells the user which kind of shared data has changed. Nothing is shown during the setup and
// update modes, without another open viewer, or for a method that is not listed in the switch.
void TKesLXDataServer000::TaskMgrOnDataUpdated(int Method)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope guard(this);
    if (ShowMode || InitialUpdateMode || SetupMode || UpdateDatabaseMode || IncludeManualsMode)
        return;
    if (!KesIsOtherViewerOpen(0))
        return;
    QString text;
    bool wait = false;
    // Builds the text in two parts: ActionText leaves the "%s" of the general update text alone,
    // and the item's name replaces it. For recmAST_MEMO that is the text of
    // READDLG.IMPEXP.ITEM.MEMO.
    const auto item = [&](const QString& Key) {
        text = ActionText(QStringLiteral("READDLG.DATSHA.DIFF.UPDATE"));
        text.replace(QStringLiteral("%s"), ActionText(Key));
    };
    switch (Method) {
    case recmEXC_DOCUMENT:
        text = ActionText(QStringLiteral("READDLG.DATSHA.MAN.UPDATE"));
        wait = true;
        break;
    case recmEXC_FUZZY:
        item(QStringLiteral("READDLG.IMPEXP.ITEM.FUZZY"));
        wait = true;
        break;
    case recmAST_CHECKLIST: item(QStringLiteral("READDLG.IMPEXP.ITEM.CHECK")); break;
    case recmAST_BOOKMARK: item(QStringLiteral("READDLG.IMPEXP.ITEM.BMARK")); break;
    case recmAST_MEMO: item(QStringLiteral("READDLG.IMPEXP.ITEM.MEMO")); break;
    default: return;
    }
    KesWriteInstallTrace(0x0720, QStringLiteral("MsgBox=") + text);
    const win::UINT flags = win::MB_OK | win::MB_ICONINFORMATION | win::MB_TOPMOST | win::MB_SETFOREGROUND;
    TOstThreadMessageBox* box = OstGetThreadMessageBox();
    // Documents and the fuzzy data use the waiting form of the box; check lists, bookmarks and
    // memos only give notice and the callback goes on.
    if (wait)
        box->ShowAndWait(0, text, QStringLiteral("Folvane Viewer"), flags, false, 0);
    else
        box->ShowNoWait(0, text, QStringLiteral("Folvane Viewer"), flags, false, 0);
}

void TKesLXDataServer000::TaskMgrOnQueryBeforeSync(bool& Yes)
{
    // Set first, so that a closing service or a missing manager answers No and the synchronisation
    // is not started.
    Yes = false;
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope guard(this);
    Yes = TaskManager->ShowMessageBox(0, ActionText(QStringLiteral("READDLG.DATSHA.BEFORE.SYNC")),
              win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST | win::MB_SETFOREGROUND)
        == win::IDYES;
}
