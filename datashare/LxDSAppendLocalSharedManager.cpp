/*
 * Moves the local data tree over to a share, either by merging local data into the shared
 * databases (append mode) or by only preparing and applying the new environment. Execute runs Run,
 * which checks the folders, sets up the file plan, and in append mode merges each shared kind in a
 * staging step before publishing it. Update markers are written after a kind is published, and
 * local files are deleted only after all publishing has succeeded. A failure or cancel leads to
 * restoring the old environment, a success to applying the new one.
 */
#include "LxDSAppendLocalSharedManager.h"

#include "kesLxDSShareLinks.h"

#include "LxDSAppendSharedManager.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareNetworkMonitor.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include <functional>
#include <initializer_list>
#include <memory>

TLxDSAppendLocalSharedManager::TLxDSAppendLocalSharedManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCopyVariousValueManager(Manager, Command, Method)
{
    // Called from this constructor, where virtual calls already reach this class's overrides; from
    // the base constructor they would not.
    PrepareLog();
}

// The name comes from the base class, but its result is ignored and a log file is always reported
// as wanted.
bool TLxDSAppendLocalSharedManager::GetLogFileName(QString& FileName)
{
    TLxDSCopyVariousValueManager::GetLogFileName(FileName);
    return true;
}

// ParamData selects the mode: 1 gives neither flag, 10 appends and keeps the local data, 11 or
// more appends and then deletes it. A null command counts as 0.
void TLxDSAppendLocalSharedManager::AssignCommand(int Method, TLxDataShareTaskCommandItem* Command)
{
    TLxDSCopyVariousValueManager::AssignCommand(Method, Command);
    Value = Command ? Command->ParamData : 0;
    AppendMode = Value >= 10;
    DeleteLocalMode = AppendMode && Value >= 11;
}

void TLxDSAppendLocalSharedManager::TaskLog(const QString& Text)
{
    if (TaskManager())
        TaskManager()->WriteLog(Text);
}

void TLxDSAppendLocalSharedManager::StepOne()
{
    StepProgress(1);
    StepFileIndex(1);
}

// Turns any exception from Run into a plain false, so none reaches the caller.
bool TLxDSAppendLocalSharedManager::Execute()
{
    try {
        return Run();
    } catch (...) {
        return false;
    }
}

bool TLxDSAppendLocalSharedManager::Run()
{
    TaskLog(QStringLiteral("TLxDSAppendLocalSharedManager.Execute"));
    if (!QueryNewShareExecutable())
        return false;
    TaskLog(QStringLiteral("TLxDSAppendLocalSharedManager - QueryExecutable"));
    SetProgressActive(false);
    if (!AppendMode) {
        SetFileCount(0, 0, true);
        SetTotalCount(0, 0, true);
    }

    TLxFovIOManager* io = KesGetIOManager();
    TLxFolReferParam* next = io->GetParam(1);
    const QString sharePath = next->GetPath();
    const QString localTree = io->GetDataShareDatabaseFolder(QString(), 1);
    const QString sharedTree = io->GetSharedDatabaseFolder(sharePath, 1);
    // When both trees are the same folder the data would be merged into itself, and deleting the
    // local copy would delete the shared one. It stops here, before anything is written.
    if (localTree.compare(sharedTree, Qt::CaseInsensitive) == 0)
        return false;
    const QString databaseFolder = KesMakeSharedDatabaseFolder(sharePath);
    if (!io->DirectoryExists(databaseFolder, 2, 3))
        return false;

    TLxDSFileCollection* plan = GetFileCollection();
    // Without append mode the roots are always set, while append mode first asks StepProgress.
    // Root 1 is the local tree, 2 the shared one and 3 the sync data folder.
    if (!AppendMode || StepProgress(1)) {
        io->CreateSharedFolders(sharePath, 1);
        plan->SetRoot(1, localTree);
        plan->SetRoot(2, sharedTree);
        plan->SetRoot(3, io->GetSyncDataFolder(QString(), 0));
    }

    // One bit for each shared kind: a kind numbered 2 sets the value 4. The loop needs the frdk
    // constants from DOCUMENT to MEMO to be consecutive, and the byte leaves room for kinds 0 to
    // 7.
    win::BYTE kinds = 0;
    for (int kind = frdkDOCUMENT; kind <= frdkMEMO; ++kind)
        if (next->IsSharedDatabaseKind(kind))
            kinds |= win::BYTE(1u << kind);
    std::unique_ptr<TLxDSAppendSharedManager> merge;
    if (AppendMode) {
        if (!io->DirectoryExists(databaseFolder, 2, 3))
            return false;
        merge = std::make_unique<TLxDSAppendSharedManager>(kinds, localTree, sharedTree);
        merge->OnProgress = [this] { StepOne(); };
        merge->OnLog = [this](const QString& Text) { WriteLog(Text); };
        // Each kind goes through the same order: clear what was staged before, transfer, and merge
        // only if the transfer succeeded. A failed transfer does not keep the other kinds from
        // being tried.
        if (merge->IsKind(frdkDOCUMENT)) {
            merge->ClearStagedIndex();
            if (merge->TransferIndex(false))
                merge->FindManualsToAppend();
        }
        if (merge->IsKind(frdkFUZZY)) {
            merge->ClearStagedFuzzy();
            if (merge->TransferFuzzy(false))
                merge->MergeFuzzy();
        }
        if (merge->IsKind(frdkCHKLIST)) {
            merge->ClearStagedChecklist();
            if (merge->TransferChecklist(false))
                merge->MergeChecklist();
        }
        if (merge->IsKind(frdkBOOKMARK)) {
            merge->ClearStagedBookmark();
            if (merge->TransferBookmark(false))
                merge->MergeBookmark();
        }
        if (merge->IsKind(frdkMEMO)) {
            merge->ClearStagedMemo();
            if (merge->TransferMemo(false))
                merge->MergeMemo();
        }
        // Counted after the merges; planned deletions are added below, so 12 merge steps and 30
        // plan entries give a total of 42.
        int steps = merge->CountSteps();
        if (DeleteLocalMode) {
            // These deletions are only entered in the plan for the local root. They run near the
            // end, through RunDeletes.
            if (merge->IsKind(frdkDOCUMENT))
                AddDatabaseTrees(1, true, true);
            if (merge->IsKind(frdkFUZZY))
                AddFuzzyData(1, true, true, true);
            if (merge->IsKind(frdkCHKLIST))
                AddChecklistData(1, true, true, true);
            if (merge->IsKind(frdkBOOKMARK))
                AddBookmarkData(1, true, true, true);
            if (merge->IsKind(frdkMEMO))
                AddMemoData(1, true, true, true);
            steps += plan->GetCount();
        }
        if (StepProgress(1)) {
            KesPrepareSharePlan(plan, this);
            RebaseProgress(steps);
            SetFileCount(0, steps, true);
        }
    } else {
        KesPrepareSharePlan(plan, this);
        RebaseProgress(100);
    }

    SetProgressActive(false);
    // Stays false if the shared database folder has disappeared by now, which leads into the
    // failure branch.
    bool ok = false;
    if (io->DirectoryExists(databaseFolder, 2, 3)) {
        ok = true;
        if (AppendMode && !GetCancelled()) {
            TLxFovExclusionControl* control = io->GetExclusionControl();
            // A kind that is not wanted leaves ok as it is. After the first failure or a cancel,
            // each later call returns at once. The markers are written only after the step
            // succeeded, so they do not announce data that was not published.
            const auto publish = [&](bool Wanted, const std::function<bool()>& Step, std::initializer_list<int> Markers) {
                if (!ok || !Wanted || GetCancelled())
                    return;
                ok = Step() && !GetCancelled();
                if (ok)
                    for (int method : Markers)
                        control->WriteUpdateMarker(method, false, 1);
            };
            // Appended manuals also renew the extended marker, the one TDSAllManualFileManager
            // compares before and after fetching files.
            publish(merge->IsKind(frdkDOCUMENT) && !merge->NoManualsToAppend, [&] { return merge->AppendManuals(); },
                {recmEXC_DOCUMENT, recmAST_EXTENDED});
            // A kind whose merge found no difference is not published, and its marker stays
            // unchanged.
            publish(merge->IsKind(frdkFUZZY) && !merge->FuzzySame, [&] { return merge->PublishFuzzy(); },
                {recmEXC_FUZZY});
            publish(merge->IsKind(frdkCHKLIST) && !merge->ChecklistSame, [&] { return merge->PublishChecklist(); },
                {recmAST_CHECKLIST});
            publish(merge->IsKind(frdkBOOKMARK) && !merge->BookmarkSame, [&] { return merge->PublishBookmark(); },
                {recmAST_BOOKMARK});
            publish(merge->IsKind(frdkMEMO) && !merge->MemoSame, [&] { return merge->PublishMemo(); },
                {recmAST_MEMO});
            merge.reset();
        }
        // Local data goes last and only if every wanted kind was published, so a failure before
        // this point leaves it in place.
        if (DeleteLocalMode && ok && !GetCancelled())
            ok = plan->RunDeletes(1) && !GetCancelled();
    }
    // A cancel that arrives after the last step still counts as a failure.
    ok = ok && !GetCancelled();

    bool result = false;
    if (!ok) {
        SetProgressActive(false);
        // The monitor is marked busy for the whole clean-up and released after the old environment
        // is back.
        TLxDataShareNetworkMonitor* monitor = TaskManager() ? TaskManager()->GetNetworkMonitor() : nullptr;
        if (monitor)
            monitor->SetBusy(true);
        if (GetCancelled()) {
            SetProgressPosition(plan->CountProcessed());
            plan->Restore();
            RemoveFolderTree(plan->GetRoot(2));
            SetProgressPosition(0);
        }
        if (!plan->GetRoot(3).isEmpty())
            OstRemoveDirectory(plan->GetRoot(3), 0);
        if (TaskManager())
            TaskManager()->RestoreOldEnvironment();
        if (monitor)
            monitor->SetBusy(false);
    } else {
        if (AppendMode || Value != 1) {
            SetProgressPosition(GetProgressTotal());
            SetFileCount(GetFileCount(), GetFileCount(), true);
        }
        // Without a task manager the result is false even when all steps succeeded, since no
        // environment was applied.
        result = TaskManager() && TaskManager()->ApplyNewEnvironment(!AppendMode, AppendMode, false);
    }
    // Done after both success and failure, and asked only now because the environment has just
    // been applied or restored. The early returns above do not come here.
    if (TaskManager())
        TaskManager()->SetMonitorEnabled(io->GetParam(0)->IsShared());
    return result;
}
