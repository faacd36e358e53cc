/*
 * Runs the work behind data-share requests. ThreadLockedAction refreshes local copies of shared
 * data, while ThreadCommandAction works on a copy of the current command and passes it to
 * RunCommand, which picks an action class by command code and for some commands goes on to
 * RunSync. Outcomes travel back through the command's flags, such as Done, Cancelled and Updated,
 * as well as through return values, so a cancelled command can still carry a True result. The
 * index replacement and the command path share one diff manager, whose first reading has to be
 * taken before the index changes.
 */
#include "LxDataShareTaskRequestManager.h"

#include "kesLxDSShareLinks.h"

#include "DSDiffManualManager.h"
#include "LxDSAppendLocalSharedManager.h"
#include "LxDSAsyncTaskActions.h"
#include "LxDSChangeNetworkSharedManager.h"
#include "LxDSCheckSyncDataManager.h"
#include "LxDSIncludeContentManager.h"
#include "LxDSMoveLocalDriveManager.h"
#include "LxDSNewNetworkSharedManager.h"
#include "LxDSOverrideSharedLocalManager.h"
#include "LxDSSyncActionManager.h"
#include "LxDataShareTaskCommandItem.h"
#include "kesLxDSMarkupCompare.h"

#include "LxDSOld113ToNew114Converter.h"
#include "LxQueryCreateIndexDatabase.h"
#include "kesLxDBSerialize.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstThrdSrc.h"
#include "OstWinUtl.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>
#include <memory>

namespace {

QString YesNo(bool Value) { return Value ? QStringLiteral("True") : QStringLiteral("False"); }

// An empty name makes ThreadCommandAction leave out its Start and End log lines; dstrcLOCK,
// dstrcUNLOCK and dstrcCLOSESHARE have no case here and so run without them.
QString LogName(TLxDataShareTaskRequestCommand Command)
{
    switch (Command) {
    case dstrcASYNC: return QStringLiteral("ThreadAsyncLocked");
    case dstrcDBUPDATE: return QStringLiteral("ThreadDBUpdate");
    case dstrcINCMANUAL: return QStringLiteral("ThreadIncludeDocuments");
    case dstrcCHANGEDRIVE: return QStringLiteral("ThreadChangeLocalDrive");
    case dstrcNEWNETSHARE: return QStringLiteral("ThreadNewNetworkShared");
    case dstrcCHANGESHARE: return QStringLiteral("ThreadChangeNetworkShared");
    case dstrcLOCALSHARE: return QStringLiteral("ThreadLocalToShared");
    case dstrcSHARELOCAL: return QStringLiteral("ThreadSharedToLocal");
    case dstrcCHECKSYNC: return QStringLiteral("ThreadCheckSyncDatabse");
    case dstrcEXECUTESYNC: return QStringLiteral("ThreadExecuteSyncDatabase");
    default: return QString();
    }
}

} // namespace

TLxDataShareTaskRequestManager::TLxDataShareTaskRequestManager(TLxLanguageManager* LanguageManager)
    : TLxDataShareCustomTaskRequestManager(LanguageManager)
{
}

// FileName is purely an output. Only the last suffix of the program's file name is cut, so
// Tool.v2.exe gives Tool.v2_setup.log.
void TLxDataShareTaskRequestManager::SwitchToSetupLog(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    FileName = io->GetLogsFolder() + program + QStringLiteral("_setup.log");
    SetLogFileName(FileName);
    OstDeleteFile(FileName, 0);
}

// Works on a copy of the shared index, placed beside the local one with .tmp added. With Apply,
// True means the local file was replaced or deleted; without it, True means the files differ and
// at least one of them has manuals. False covers not shared, equal and failed alike, so callers
// must look at ErrorStep to recognise a failure.
bool TLxDataShareTaskRequestManager::CheckUnEqualDocumentIndex(bool Apply, QString& ErrorStep)
{
    ErrorStep.clear();
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !io->GetParam(0) || !io->GetParam(0)->IsSharedFor(recmEXC_DOCUMENT))
        return false;
    WriteLog(QStringLiteral("CheckUnEqualDocumentIndex - Start"));
    bool result = false;
    const QString shared = io->GetIndexDatabaseFileName(true);
    const QString local = io->GetIndexDatabaseFileName(false);
    const QString temp = local + QStringLiteral(".tmp");
    TLxFovExclusionControl* control = io->GetExclusionControl();
    TDSDiffManualManager* diff = GetDiffManager();
    bool same = false;
    // A linked share path is not copied from, yet it sets the same step name as a failed copy, so
    // ThreadLockedAction handles both as errors.
    if (KesIsLinkedSharePath(shared)) {
        WriteLog(QStringLiteral("CheckUnEqualDocumentIndex - Skip Link=\"") + shared + u'"');
        ErrorStep = QStringLiteral("CopySafetyFile");
    } else if (!io->SafeCopyFile(shared, temp, 1)) {
        ErrorStep = QStringLiteral("CopySafetyFile");
    } else if (!OstCompareFiles(local, temp, same, 1)) {
        ErrorStep = QStringLiteral("CompareFile");
    } else if (same && Apply) {
        // Equal index files do not prove that the documents are current. While the pending file
        // from an earlier replacement exists, the marker must stay unsynchronised, or the
        // outstanding synchronisation would no longer show as needed.
        if (!OstFileExists(KesPendingDocumentsFile(control), 0))
            control->SyncUpdateMarker(recmEXC_DOCUMENT, 0);
    } else if (Apply) {
        // The old index has to be read before the rename overwrites it; read later, both sides of
        // the comparison would be the new file.
        diff->ReadFirst(local, false);
        TLxDBSerialize serialize;
        // The file swap happens between BeginAccess and EndAccess. Failures are only recorded in
        // ErrorStep and fall through to EndAccess, so an early return must not be added in
        // between.
        serialize.BeginAccess(true);
        serialize.WaitForTurn(true);
        bool replaced = false;
        // A copy that succeeded but left no temporary file is treated as a share without an index,
        // and the local index is deleted to match.
        if (OstFileExists(temp, 0)) {
            replaced = OstRenameFile(temp, local, true, 1);
            if (!replaced)
                ErrorStep = QStringLiteral("Rename");
        } else {
            replaced = OstDeleteFile(local, 1);
            if (!replaced)
                ErrorStep = QStringLiteral("Delete");
        }
        serialize.EndAccess(true);
        if (replaced) {
            QueryCreateIndexDatabase(false, local, QString(), false);
            diff->ReadSecond(local, false);
            diff->Compare();
            // Only the index came home: the derived search databases and device files of
            // the changed manuals still wait on the share, so the documents stay out of
            // date until a synchronisation has brought them.
            OstWriteTextFile(KesPendingDocumentsFile(control), QString(), ostfeUtf8Bom, false, false, 0);
            win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 32, 0);
            // The result is True even if Compare finds no differences, since the file itself was
            // replaced; only this notification depends on the manuals having changed.
            if (diff->HasDifferences())
                NotifyDataUpdated(recmEXC_DOCUMENT);
            result = true;
        }
        diff->Clear();
    } else {
        // If neither file holds manuals, a difference between them is of no interest: the marker
        // is synchronised and the result stays False. Otherwise the files decide, and a missing
        // local index also gets its local update marker written.
        if (diff->HasManualDatabase(local) || diff->HasManualDatabase(temp)) {
            if (!OstFileExists(local, 0))
                control->WriteLocalUpdateMarker(recmEXC_DOCUMENT, 0);
            result = !same;
        } else {
            control->SyncUpdateMarker(recmEXC_DOCUMENT, 0);
        }
        diff->Clear();
    }
    OstDeleteFile(temp, 0);
    WriteLog(QStringLiteral("CheckUnEqualDocumentIndex - End"));
    return result;
}

// True means the caller can carry on, including when the method is not shared or needs no refresh;
// False is returned only when a fuzzy or document refresh failed.
bool TLxDataShareTaskRequestManager::ThreadLockedAction(TLxDataShareTaskMethodItem* MethodItem)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!MethodItem || !io || !io->GetParam(0))
        return true;
    TLxFovExclusionControl* control = io->GetExclusionControl();
    if (MethodItem->Index == recmEXC_FUZZY && io->GetParam(0)->IsSharedFor(recmEXC_FUZZY)) {
        // Both tests must come before the mirroring, which makes the local lists match the share.
        // A changed marker with equal lists counts as unchanged, while a comparison that fails
        // leaves the change standing.
        bool changed = control->IsUpdateMarkerChanged(recmEXC_FUZZY, 0);
        bool same = false;
        if (changed && KesCompareFuzzyLists(same, 0))
            changed = !same;
        const bool linked = KesIsLinkedSharePath(io->GetFuzzyFolder(true));
        if (linked)
            WriteLog(QStringLiteral("ThreadLockedAction - recmEXC_FUZZY: Skip Link=\"") + io->GetFuzzyFolder(true) + u'"');
        // The lists are mirrored even when nothing seemed changed; the flag only decides whether
        // NotifyDataUpdated is called. A linked folder skips the copy and lands in the error
        // branch.
        if (!linked && io->MirrorXmlFiles(io->GetFuzzyFolder(true), io->GetFuzzyFolder(false), 1)) {
            WriteLog(QStringLiteral("ThreadLockedAction - recmEXC_FUZZY: Update"));
            control->SyncUpdateMarker(recmEXC_FUZZY, 0);
            win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderAimaiUpdate(), 0, 0);
            if (changed)
                NotifyDataUpdated(recmEXC_FUZZY);
        } else {
            WriteLog(QStringLiteral("ThreadLockedAction - recmEXC_FUZZY: Error"));
            control->DeleteLocalUpdateMarker(recmEXC_FUZZY, 0);
            return false;
        }
    }
    if (MethodItem->Index == recmEXC_DOCUMENT && io->GetParam(0)->IsSharedFor(recmEXC_DOCUMENT)) {
        QString step;
        if (CheckUnEqualDocumentIndex(true, step)) {
            WriteLog(QStringLiteral("ThreadLockedAction - recmEXC_DOCUMENT: Update"));
        } else if (!step.isEmpty()) {
            // False with an empty step means the index was already equal, so only a named step
            // drops the local marker and fails the action.
            WriteLog(QStringLiteral("ThreadLockedAction - recmEXC_DOCUMENT: Error ") + step);
            control->DeleteLocalUpdateMarker(recmEXC_DOCUMENT, 0);
            return false;
        }
    }
    return true;
}

// Cancellation is read twice, since the action may be cancelled on construction or during Execute.
// In the first case the diff manager's ChangedKinds keeps its old value; in the second it still
// receives the methods synchronised so far.
bool TLxDataShareTaskRequestManager::RunSync(int Method, TLxDataShareTaskCommandItem& Command, bool Full)
{
    TLxDSSyncActionManager action(this, Full, &Command, Method);
    if (action.GetCancelled()) {
        Command.Cancelled = true;
        return false;
    }
    const bool result = action.Execute();
    if (action.GetCancelled())
        Command.Cancelled = true;
    GetDiffManager()->ChangedKinds = action.SyncedMethods;
    return result;
}

// Returns whether the action succeeded and reports cancellation separately in Command.Cancelled,
// so callers must check both. Exceptions are left to ThreadCommandAction, apart from those of the
// synchronisation inside dstrcNEWNETSHARE.
bool TLxDataShareTaskRequestManager::RunCommand(int Method, TLxDataShareTaskCommandItem& Command)
{
    // Runs one action: False and Cancelled when it is cancelled from the start.
    auto run = [&](TLxDataShareCustomCommandActionObject& Action) {
        if (Action.GetCancelled()) {
            Command.Cancelled = true;
            return false;
        }
        const bool result = Action.Execute();
        if (Action.GetCancelled())
            Command.Cancelled = true;
        return result;
    };
    switch (Command.Command) {
    case dstrcCLOSESHARE:
        return ApplyNewEnvironment(true, false, false);
    case dstrcUNLOCK:
        return true;
    case dstrcLOCK:
        // A lock without an outstanding synchronisation returns False here, so its command ends
        // with Done unset although nothing failed.
        return Command.SyncRequired && RunSync(Method, Command, false);
    case dstrcASYNC: {
        bool result = false;
        if (Method == recmAST_CHECKLIST || Method == recmAST_BOOKMARK || Method == recmAST_MEMO) {
            TLxDSAsyncTaskTreeUpdate action(this, &Command, Method);
            result = run(action);
        } else {
            TLxDSAsyncTaskEntended action(this, &Command, Method);
            result = run(action);
        }
        if (result)
            Command.Updated = true;
        return result;
    }
    case dstrcDBUPDATE: {
        TLxDSOld113ToNew114Converter action;
        return run(action);
    }
    case dstrcINCMANUAL: {
        TLxDSIncludeContentManager action(this, &Command, Method);
        return run(action);
    }
    case dstrcCHANGEDRIVE: {
        TLxDSMoveLocalDriveManager action(this, &Command, Method);
        return run(action);
    }
    case dstrcNEWNETSHARE: {
        TLxDSNewNetworkSharedManager action(this, &Command, Method);
        bool result = run(action);
        // Copied before the result is looked at, so the flag reaches the command even if the
        // action failed or was cancelled.
        Command.OtherHostMade = action.OtherHostMade;
        if (result && !Command.Cancelled) {
            if (action.AppendMode)
                action.SendSection(2, 2);
            // An exception in this synchronisation is swallowed and its result ignored, so
            // FinalUpdate still runs. Only a cancellation skips it; otherwise the answer of
            // FinalUpdate replaces the earlier result.
            try {
                RunSync(Method, Command, true);
            } catch (const std::exception&) {
            }
            if (!Command.Cancelled)
                result = action.FinalUpdate();
        }
        return result;
    }
    case dstrcCHANGESHARE: {
        TLxDSChangeNetworkSharedManager action(this, &Command, Method);
        return run(action);
    }
    case dstrcLOCALSHARE: {
        TLxDSAppendLocalSharedManager action(this, &Command, Method);
        const bool result = run(action);
        if (result && !Command.Cancelled && action.AppendMode) {
            action.SendSection(2, 2);
            // The result of this synchronisation is ignored too, but an exception leaves
            // RunCommand and makes the whole command count as not done.
            RunSync(Method, Command, true);
        }
        return result;
    }
    case dstrcSHARELOCAL: {
        TLxDSOverrideSharedLocalManager action(this, &Command, Method);
        return run(action);
    }
    case dstrcCHECKSYNC: {
        QString step;
        // Called for its effect on the update markers before the check reads the state; the answer
        // and the step are not used.
        CheckUnEqualDocumentIndex(false, step);
        bool result = false;
        // Tries again while the check fails or reports dscsrNONE. With the default 4 tries and 100
        // ms there are at most three pauses, 300 ms in all, because the first try does not wait.
        for (int attempt = 0; attempt < CheckSyncTries; ++attempt) {
            if (attempt > 0)
                OstDelayMilliseconds(CheckSyncPauseMs);
            TLxDSCheckSyncDataManager action(this, &Command, Method);
            if (action.GetCancelled()) {
                Command.Cancelled = true;
                break;
            }
            result = action.Execute();
            // Stored on each try before the cancel test, so the command holds the outcome of the
            // last check that ran.
            Command.SyncResult = action.Result;
            Command.ExtendedOnly = action.ExtendedOnly;
            if (action.GetCancelled()) {
                Command.Cancelled = true;
                break;
            }
            if (result && action.Result != dscsrNONE)
                break;
        }
        return result;
    }
    case dstrcEXECUTESYNC:
        return RunSync(Method, Command, false);
    default:
        return false;
    }
}

// Runs the current command of MethodItem once and reports through OnCommandEnded. SyncAgain and
// ChangedSyncMethod are written only in some branches at the end, so the caller's values survive
// in the others.
void TLxDataShareTaskRequestManager::ThreadCommandAction(
    TLxDataShareTaskMethodItem* MethodItem, bool& SyncAgain, win::BYTE& ChangedSyncMethod)
{
    if (!MethodItem || !MethodItem->Current)
        return;
    const int method = MethodItem->Index;
    win::BYTE asyncMethod = 0;
    // Zero stands for no follow-up. An EXECUTESYNC with ParamData 2 keeps it at zero and so does
    // not ask for another pass through this value.
    if (MethodItem->Current->Command == dstrcEXECUTESYNC && MethodItem->Current->ParamData != 2) {
        WriteLog(QStringLiteral("ThreadCommandAction - dstrcEXECUTESYNC"));
        asyncMethod = win::BYTE(method);
    }
    TLxDataShareTaskCommandItem command;
    // All changes go to this copy, and MethodItem->Current sees them only when it is assigned
    // back, just before OnCommandEnded fires.
    command.Assign(MethodItem->Current);
    if (command.Done || command.Cancelled)
        return;
    TLxFovIOManager* io = KesGetIOManager();
    if (MethodItem->LockForSync) {
        const TLxReferExCtrlMethods outdated = io->GetExclusionControl()->GetOutdatedMethods(0);
        // The test is for exactly 0x80: 0x80 alone sets ExtendedOnly, 0x81 requires a full
        // synchronisation, and 0 requires neither.
        if (outdated == 0x80) {
            command.SyncRequired = false;
            command.ExtendedOnly = true;
            WriteLog(QStringLiteral("ThreadCommandAction - SyncExtended"));
        } else {
            command.SyncRequired = outdated != 0;
            command.ExtendedOnly = false;
        }
        if (command.SyncRequired && OnQueryBeforeSync) {
            bool allow = true;
            // The answer is needed before going on, so the question is put through OstSynchronize.
            // A refusal still counts as an ended command: it is stored, announced and its
            // LockForSync cleared.
            OstSynchronize([&] { OnQueryBeforeSync(allow); });
            if (!allow) {
                command.Cancelled = true;
                MethodItem->Current->Assign(&command);
                FireCommandEvent(OnCommandEnded, MethodItem, command);
                MethodItem->LockForSync = false;
                return;
            }
        }
    }
    if (OnQueryCancel) {
        FireCommandEvent(OnQueryCancel, MethodItem, command);
        if (GetEventCommand().Cancelled)
            return;
    }
    // The state before the synchronisation must be recorded now, since RunCommand may change the
    // local index that ReadFirst reads.
    if (command.SyncRequired || asyncMethod) {
        WriteLog(QStringLiteral("ThreadCommandAction - CheckBeforeManualList"));
        GetAllManualFileManager()->Clear();
        GetDiffManager()->ReadFirst(io->GetIndexDatabaseFileName(false), false);
    }
    const QString logName = LogName(command.Command);
    if (!logName.isEmpty()) {
        if (command.Command == dstrcASYNC)
            WriteLog(logName + QStringLiteral(" - Start[") + KesAsyncTaskFileName(KesMethodToAsyncKind(method))
                     + QLatin1Char(']'));
        else
            WriteLog(logName + QStringLiteral(" - Start"));
    }
    bool done = false;
    try {
        // An exception from an action becomes a plain failure here, so the end event and the
        // clearing of LockForSync below still happen.
        done = RunCommand(method, command);
    } catch (const std::exception&) {
        done = false;
    }
    command.Done = done;
    if (!logName.isEmpty())
        WriteLog(logName + QStringLiteral(" - End.(Result=") + YesNo(done) + QStringLiteral(", Cancel=")
                 + YesNo(command.Cancelled) + QLatin1Char(')'));
    // Also reached when dstrcCHECKSYNC has set the flag. It is cleared before the command is
    // assigned back, so listeners of OnCommandEnded see it as False.
    if (command.ExtendedOnly && !command.Cancelled) {
        WriteLog(QStringLiteral("ThreadCommandAction - Start SyncExtended(ReadManualIndex)"));
        command.ExtendedOnly = false;
        GetAllManualFileManager()->ReadManualIndex();
    }
    MethodItem->Current->Assign(&command);
    FireCommandEvent(OnCommandEnded, MethodItem, command);
    MethodItem->Current->Notified = true;
    if (!command.Cancelled) {
        // The order matters: a synchronisation done under the lock settles the matter and resets
        // both outputs, even for an EXECUTESYNC that would otherwise request a further pass with
        // its method number.
        if (command.SyncRequired) {
            WriteLog(QStringLiteral("ThreadCommandAction - CheckChangedSync"));
            CheckChangedSync();
            SyncAgain = false;
            ChangedSyncMethod = 0;
        } else if (asyncMethod) {
            WriteLog(QStringLiteral("ThreadCommandAction - ASyncMethod"));
            ChangedSyncMethod = asyncMethod;
            SyncAgain = true;
        } else if (method == recmCHK_SYNC) {
            WriteLog(QStringLiteral("ThreadCommandAction - recmCHK_SYNC"));
            SyncAgain = true;
        }
    }
    if (command.Done && !command.Cancelled && command.Updated)
        MethodItem->UpdatePending = true;
    MethodItem->LockForSync = false;
}
