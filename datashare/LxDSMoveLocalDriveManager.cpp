/*
 * Moves the local data tree to another drive as a sequence that can be taken back until the new
 * drive is saved. Move compares the current and the next parameter set, plans the whole tree from
 * root 1 (old drive) to root 2 (new drive), runs the copies in two passes, saves the reference
 * file and only then deletes the old files. GiveUp is the shared way back for failed copies and
 * for a failed save. After a successful save there is no way back, and later failures no longer
 * change the result.
 */
#include "LxDSMoveLocalDriveManager.h"

#include "kesLxDSShareLinks.h"

#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareNetworkMonitor.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxStartupCheck.h"

TLxDSMoveLocalDriveManager::TLxDSMoveLocalDriveManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCustomMoveCopyActions(Manager, Command, Method)
{
    PrepareLog();
}

bool TLxDSMoveLocalDriveManager::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetChangeDriveLogFileName() : QString();
    return true;
}

bool TLxDSMoveLocalDriveManager::Execute()
{
    try {
        return Move();
    } catch (...) {
        return false;
    }
}

// The copies are given up: the new ones go, the old environment stays or comes back.
bool TLxDSMoveLocalDriveManager::GiveUp()
{
    // Returns false in every case, so that Move can hand its result straight on. The copied files
    // are taken back before the folders of the new tree are removed, and the old environment is
    // restored last.
    TLxDSFileCollection* plan = GetFileCollection();
    TLxDataShareNetworkMonitor* monitor = TaskManager() ? TaskManager()->GetNetworkMonitor() : nullptr;
    // The monitor is held busy across the whole way back, so it must be released after the
    // environment is restored and not before.
    if (monitor)
        monitor->SetBusy(true);
    SetProgressPosition(plan->CountProcessed());
    plan->Restore();
    RemoveFolderTree(plan->GetRoot(2));
    SetProgressPosition(0);
    if (TaskManager())
        TaskManager()->RestoreOldEnvironment();
    if (monitor)
        monitor->SetBusy(false);
    KesDeleteUpdateProcessFile();
    return false;
}

bool TLxDSMoveLocalDriveManager::Move()
{
    if (TaskManager())
        TaskManager()->WriteLog(QStringLiteral("TLxDSMoveLocalDriveManager.Execute"));
    TLxFovIOManager* io = KesGetIOManager();
    // The parameter sets read below are used only when the reference file is current.
    if (!io || !io->IsReferFileCurrent())
        return false;
    TLxFolReferParam* current = io->GetParam(0);
    TLxFolReferParam* next = io->GetParam(1);
    const QString newDrive = next->GetLocal();
    // Drives are compared without regard to case, so "d:" and "D:" are the same drive and there is
    // nothing to move.
    if (newDrive.compare(current->GetLocal(), Qt::CaseInsensitive) == 0)
        return false;

    WriteLog(QStringLiteral("TLxDSMoveLocalDriveManager - QueryExecutable"));
    SetFileCount(0, 0, true);
    SetTotalCount(0, 0, true);
    SetProgressActive(true);
    // Clears a file left by an earlier run. This run writes its own just before the first change
    // on disk and deletes it on success and in GiveUp, so one that remains afterwards points to a
    // run that broke off in between.
    KesDeleteUpdateProcessFile();

    TLxDSFileCollection* plan = GetFileCollection();
    plan->SetRoot(1, io->GetDataShareFolder(current->GetLocal(), 0));
    plan->SetRoot(2, io->GetDataShareFolder(newDrive, 0));
    if (!StepProgress(1))
        return false;
    AddFolderTree(1, QString(), QString(), QString(), QString(), false, true, true, true, 0);
    if (!StepProgress(1))
        return false;
    KesPrepareSharePlan(plan, this);
    // The 100 extra steps keep the bar short of its end after the last file: 250 planned entries
    // give a total of 350, and the rest is filled only after the switch.
    RebaseProgress(plan->GetCount() + 100);
    SetFileCount(0, plan->GetCount(), true);

    KesWriteUpdateProcessFile(QStringLiteral("Failed to move database"));
    io->CreateLocalTree(false, newDrive, 0);
    // Every copy first: the old tree stays whole until the PC has switched to the new one.
    bool ok = plan->RunDeletes(0) && !GetCancelled();
    ok = ok && plan->RunCopies(0, true) && !GetCancelled();
    SetProgressActive(false);
    ok = ok && plan->RunCopies(1, true) && !GetCancelled();
    if (!ok)
        return GiveUp();

    // Switch to the new drive; should that fail, the new copies go again.
    const QString oldDrive = current->GetLocal();
    // Sets 0 and 2 must change together and, if saving fails, go back together before GiveUp runs.
    current->SetLocal(newDrive);
    io->GetParam(2)->SetLocal(newDrive);
    // The point of no return: before this save everything can be undone, after it the PC belongs
    // to the new drive.
    if (!io->SaveReferFile(0)) {
        current->SetLocal(oldDrive);
        io->GetParam(2)->SetLocal(oldDrive);
        return GiveUp();
    }
    io->SaveLocalOwnerFile(0);
    // Now the old files; one that stays behind is only left over on the old drive.
    plan->RunDeletes(1);
    KesDeleteUpdateProcessFile();
    SetProgressPosition(GetProgressTotal());
    SetFileCount(GetFileCount(), GetFileCount(), true);
    // The folders go after RunDeletes has taken their files away.
    RemoveFolderTree(plan->GetRoot(1));
    return true;
}
