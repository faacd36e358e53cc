/*
 * Creates a shared database on a network path and moves this PC over to it, with the owner file
 * serving as the claim that decides between competing PCs. Run writes the claim, waits, reads it
 * back, plans and copies the local data if asked, checks the claim once more before copying, and
 * then applies the new environment. Losing the claim leads to ExitNotSelf; other failures after
 * the claim lead to ErrorExit, which takes the share apart again. OwnerFile is set by Run and used
 * again by FinalUpdate, so FinalUpdate makes sense only after a successful Execute.
 */
#include "LxDSNewNetworkSharedManager.h"

#include "kesLxDSShareLinks.h"

#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareNetworkMonitor.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"

namespace {

QString Bool(bool Value) { return Value ? QStringLiteral("True") : QStringLiteral("False"); }

const QString kPrefix = QStringLiteral("TLxDSNewNetworkSharedManager - ");

// Holds the network monitor busy for a scope, so that it reports no state in between.
class MonitorHold {
public:
    // The destructor releases the monitor on every way out of the scope, exceptions included. A
    // missing manager or monitor makes the hold do nothing.
    explicit MonitorHold(TLxDataShareCustomTaskRequestManager* Manager)
        : FMonitor(Manager ? Manager->GetNetworkMonitor() : nullptr)
    {
        if (FMonitor)
            FMonitor->SetBusy(true);
    }
    ~MonitorHold()
    {
        if (FMonitor)
            FMonitor->SetBusy(false);
    }
    // A copy would release the monitor at its own end, while the first holder still counts on it
    // being busy.
    MonitorHold(const MonitorHold&) = delete;
    MonitorHold& operator=(const MonitorHold&) = delete;

private:
    TLxDataShareNetworkMonitor* FMonitor;
};

} // namespace

TLxDSNewNetworkSharedManager::TLxDSNewNetworkSharedManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCopyVariousValueManager(Manager, Command, Method)
{
    PrepareLog();
}

// Clears what an earlier run left behind before the mode is read. A value of 9 sets neither mode,
// 10 sets AppendMode alone, 11 and above set both; without a command the value is 0. Deleting
// local data is thus not possible without appending it first.
void TLxDSNewNetworkSharedManager::AssignCommand(int Method, TLxDataShareTaskCommandItem* Command)
{
    TLxDSCopyVariousValueManager::AssignCommand(Method, Command);
    OtherHostMade = false;
    OwnerFile.clear();
    const int value = Command ? Command->ParamData : 0;
    AppendMode = value >= 10;
    DeleteLocalMode = AppendMode && value >= 11;
}

void TLxDSNewNetworkSharedManager::TaskLog(const QString& Text)
{
    if (TaskManager())
        TaskManager()->WriteLog(Text);
}

bool TLxDSNewNetworkSharedManager::Execute()
{
    bool result = false;
    try {
        result = Run();
    } catch (...) {
        TaskLog(kPrefix + QStringLiteral("except"));
        result = false;
    }
    // The monitor follows the environment now in force, not the result: after a failure the
    // current set decides whether there is still a share to watch.
    TLxFovIOManager* io = KesGetIOManager();
    if (TaskManager() && io)
        TaskManager()->SetMonitorEnabled(io->GetParam(0)->IsShared());
    return result;
}

// This PC counts as owner only if the file was created here and is also supported. Exists is
// reported separately, because a file that exists but is not ours needs another exit than one that
// has vanished. Step appears only in the log.
bool TLxDSNewNetworkSharedManager::QuerySelf(int Step, bool& Exists)
{
    TLxFovIOManager* io = KesGetIOManager();
    const TLxFolOwnerFlags state = io->QueryShareOwnerState(OwnerFile);
    const bool self = (state & lofsCREATEDBYTHISPC) && (state & lofsSUPPORTED);
    Exists = (state & lofsEXISTS) != 0;
    TaskLog(kPrefix
        + QStringLiteral("QuerySelfOtherNetworkOwnerFile(%1)=Self:%2,Exists:%3,Loaded=%4")
              .arg(Step)
              .arg(Bool(self), Bool(Exists), Bool((state & lofsLOADED) != 0)));
    return self;
}

// Two cases share this exit. If the owner file exists, it belongs to someone else and nothing is
// undone. If it is gone, the share folders are removed and the old environment comes back. The
// result is false either way, so callers can return it directly.
bool TLxDSNewNetworkSharedManager::ExitNotSelf(int Step, bool Exists, const QString& SharePath)
{
    SetProgressActive(false);
    OtherHostMade = Exists;
    const QString exit = kPrefix + QStringLiteral("Exit(%1):").arg(Step);
    if (OtherHostMade) {
        // The share is another PC's: its folders stay, and so does the new environment.
        TaskLog(exit + QStringLiteral("OtherHostMaked"));
        return false;
    }
    TLxFovIOManager* io = KesGetIOManager();
    TLxDataShareNetworkMonitor* monitor = TaskManager() ? TaskManager()->GetNetworkMonitor() : nullptr;
    // Held busy while the folders disappear and the environment changes back, and released only
    // after both.
    if (monitor)
        monitor->SetBusy(true);
    TaskLog(exit + QStringLiteral("RemoveNetworkDatabaseFolder"));
    io->RemoveSharedFolders(SharePath, 1);
    if (TaskManager())
        TaskManager()->RestoreOldEnvironment();
    if (monitor)
        monitor->SetBusy(false);
    TaskLog(exit + QStringLiteral("RestoreOldReferFile"));
    return false;
}

// Undoes in reverse: first the copies of a cancelled run, then the staging folder, then the owner
// file with the share folders, and last the environment. The claim therefore stands while the
// copies are being taken back.
void TLxDSNewNetworkSharedManager::ErrorExit(bool OwnerWritten, const QString& SharePath)
{
    TLxFovIOManager* io = KesGetIOManager();
    SetProgressActive(false);
    MonitorHold hold(TaskManager());
    TLxDSFileCollection* plan = GetFileCollection();
    if (GetCancelled()) {
        SetProgressPosition(1);
        plan->Restore();
        RemoveFolderTree(plan->GetRoot(2));
    }
    SetProgressPosition(0);
    // Root 3 is set only when planning starts, so an exit before that can find it empty and must
    // not pass it on for removal.
    const QString staging = plan->GetRoot(3);
    if (!staging.isEmpty())
        OstRemoveDirectory(staging, 0);
    if (OwnerWritten) {
        TaskLog(kPrefix + QStringLiteral("Delete OwnerFile and Folders"));
        io->DeleteShareOwnerFile(OwnerFile, true);
        io->RemoveSharedFolders(SharePath, 1);
    }
    if (TaskManager())
        TaskManager()->RestoreOldEnvironment();
    TaskLog(kPrefix + QStringLiteral("ErrorExit"));
}

bool TLxDSNewNetworkSharedManager::Run()
{
    TaskLog(QStringLiteral("TLxDSNewNetworkSharedManager.Execute - AppendSharedMode=") + Bool(AppendMode)
        + QStringLiteral(", DeleteLocalMode=") + Bool(DeleteLocalMode));
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !QueryNewShareExecutable())
        return false;
    TaskLog(kPrefix + QStringLiteral("QueryExecutable"));
    SetFileCount(0, 0, true);
    SetTotalCount(0, 0, true);
    SetProgressActive(false);

    TLxFolReferParam* next = io->GetParam(1);
    const QString sharePath = next->GetPath();
    const QString localTree = io->GetDataShareDatabaseFolder(QString(), 1);
    const QString sharedTree = io->GetSharedDatabaseFolder(sharePath, 1);
    // Source and target being the same tree would mean copying the data onto itself. The exits up
    // to here and the path check below come before the claim, so there is nothing to undo.
    if (localTree.compare(sharedTree, Qt::CaseInsensitive) == 0)
        return false;

    TaskLog(kPrefix + QStringLiteral("IsExistsFolder(\"%1\")").arg(sharePath));
    if (!io->DirectoryExists(sharePath, 2, 3))
        return false;

    const QString databaseFolder = KesMakeSharedDatabaseFolder(sharePath);
    OwnerFile = KesMakeOwnerFileName(databaseFolder, true);

    // Of several PCs making this share at once only the one whose file stands goes on.
    const bool ownerWritten = io->QueryWriteOtherNetworkOwnerFile(OwnerFile, sharePath, false, true, true);
    TaskLog(kPrefix
        + QStringLiteral("QueryWriteOtherNetworkOwnerFile(\"%1\",\"%2\")=").arg(OwnerFile, sharePath)
        + Bool(ownerWritten));
    // Gives a competing PC's write time to show up, so that the read-back below sees whose file
    // stands. Shortening the pause weakens that check.
    OstDelayMilliseconds(OwnerSettleMs);

    bool exists = false;
    const bool self = QuerySelf(1, exists);
    // Both are required: the write must have succeeded and the file must read back as this PC's.
    if (!ownerWritten || !self)
        return ExitNotSelf(1, exists, sharePath);
    if (!io->DirectoryExists(databaseFolder, 2, 3)) {
        // The claim stands but its folder cannot be reached: it goes again.
        ErrorExit(true, sharePath);
        return false;
    }
    io->CreateSharedFolders(sharePath, 1);
    TaskLog(kPrefix + QStringLiteral("MakeNetworkDatabaseFolder"));

    TLxDSFileCollection* plan = GetFileCollection();
    bool planned = false;
    if (io->DirectoryExists(databaseFolder, 2, 3) && StepProgress(0)) {
        plan->SetRoot(1, localTree);
        plan->SetRoot(2, sharedTree);
        plan->SetRoot(3, io->GetSyncDataFolder(QString(), 1));
        // Without AppendMode the plan gets its roots but no data. The run still counts as planned
        // further down, so the PC switches to the new share without copying anything.
        if (AppendMode) {
            if (next->IsSharedDatabaseKind(frdkDOCUMENT))
                AddDatabaseTrees(1, true, DeleteLocalMode);
            if (next->IsSharedDatabaseKind(frdkFUZZY))
                AddFuzzyData(1, true, true, DeleteLocalMode);
            if (next->IsSharedDatabaseKind(frdkCHKLIST))
                AddChecklistData(1, true, true, DeleteLocalMode);
            if (next->IsSharedDatabaseKind(frdkBOOKMARK))
                AddBookmarkData(1, true, true, DeleteLocalMode);
            if (next->IsSharedDatabaseKind(frdkMEMO))
                AddMemoData(1, true, true, DeleteLocalMode);
        }
        // The outcome is kept instead of acted on, because ownership is checked first: a lost
        // claim must leave through ExitNotSelf even if the user cancelled.
        const bool stepCancelled = !StepProgress(1);
        // Planning can take a while, so the claim is read again before the first file is copied
        // into the share.
        if (!QuerySelf(2, exists))
            return ExitNotSelf(2, exists, sharePath);

        if (!stepCancelled && !GetCancelled()) {
            KesPrepareSharePlan(plan, this);
            int count = plan->GetCount();
            // Each entry counts twice when it is copied and later deleted here: 120 entries give a
            // file count of 240 and a progress total of 340.
            if (DeleteLocalMode)
                count *= 2;
            RebaseProgress(count + 100);
            SetFileCount(0, count, true);
            TaskLog(kPrefix + QStringLiteral("CopyAndMoveFiles"));
            planned = true;
            if (AppendMode && !GetCancelled()) {
                planned = plan->RunCopies(0, true) && !GetCancelled();
                TaskLog(kPrefix + QStringLiteral("CopyAndMoveFiles(1)=") + Bool(planned));
            }
            SetProgressActive(false);
            if (AppendMode && planned && !GetCancelled()) {
                planned = plan->RunCopies(1, true) && !GetCancelled();
                TaskLog(kPrefix + QStringLiteral("CopyAndMoveFiles(2)=") + Bool(planned));
            }
            // Local files are deleted only after both copy passes have succeeded, since the share
            // then holds the data.
            if (DeleteLocalMode && planned && !GetCancelled()) {
                planned = plan->RunDeletes(1) && !GetCancelled();
                TaskLog(kPrefix + QStringLiteral("DeleteFiles(3)=") + Bool(planned));
            }
        }
    }

    bool result = false;
    if (planned && !GetCancelled()) {
        SetProgressActive(false);
        SetProgressPosition(GetProgressTotal());
        SetFileCount(GetFileCount(), GetFileCount(), true);
        result = TaskManager() && TaskManager()->ApplyNewEnvironment(true, true, false);
        TaskLog(kPrefix + QStringLiteral("DoneExit=") + Bool(result));
    }
    // Catches all that did not reach a successful switch: a cancelled step, a failed copy or
    // delete, an unreachable folder, or an environment that was not applied. The claim was written
    // by this run, hence true.
    if (!result)
        ErrorExit(true, sharePath);
    return result;
}

// Writes the same owner file again with other flags than the claim in Run. It is not part of
// Execute; the caller has to call it separately.
bool TLxDSNewNetworkSharedManager::FinalUpdate()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return false;
    bool result = false;
    {
        // The inner scope ends the hold before the log line is written.
        MonitorHold hold(TaskManager());
        result = io->QueryWriteOtherNetworkOwnerFile(OwnerFile, io->GetParam(1)->GetPath(), true, false, false);
    }
    TaskLog(kPrefix + QStringLiteral("FinalUpdate=") + Bool(result));
    return result;
}
