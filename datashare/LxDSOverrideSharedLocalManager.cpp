/*
 * Replaces the local database with a copy of the share's without ever leaving the local tree half
 * copied. Run copies the share into a staging tree beside the local one, SwapUnits lists the files
 * and folders to exchange, and SwapIn moves the old ones to a backup tree and the new ones into
 * place. The local tree is untouched until all copies have worked, and a swap that fails part-way
 * is rolled back. Staging and backup use fixed names, so leftovers must be cleared before each
 * run.
 */
#include "LxDSOverrideSharedLocalManager.h"

#include "kesLxDSShareLinks.h"

#include "LxDataShareCustomTaskRequestManager.h"

#include "LxQueryCreateIndexDatabase.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include "WinFiles.h"

#include <utility>
#include <vector>

namespace {

// Every file and folder below Folder, then Folder itself.
void DeleteTree(const QString& Folder)
{
    // An empty name would turn the pattern below into a bare "*", which means the current
    // directory. Folder has to end in a separator, because the "*" is appended directly.
    if (Folder.isEmpty() || !OstDirectoryExists(Folder, 0))
        return;
    OstDeleteFiles(Folder + QStringLiteral("*"), true, 0);
    TLxDSCustomMoveCopyActions::RemoveFolderTree(Folder);
}

// A unit can be a single file or a whole folder, so both are tried.
bool Exists(const QString& Path) { return OstFileExists(Path, 0) || OstDirectoryExists(Path, 0); }

} // namespace

TLxDSOverrideSharedLocalManager::TLxDSOverrideSharedLocalManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCopyVariousValueManager(Manager, Command, Method)
{
    PrepareLog();
}

void TLxDSOverrideSharedLocalManager::TaskLog(const QString& Text)
{
    if (TaskManager())
        TaskManager()->WriteLog(Text);
}

// There must be a share to copy from: the current set needs a path and has to be marked as shared.
bool TLxDSOverrideSharedLocalManager::QueryExecutable()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !io->IsReferFileCurrent())
        return false;
    TLxFolReferParam* current = io->GetParam(0);
    return !current->GetPath().isEmpty() && current->IsShared();
}

bool TLxDSOverrideSharedLocalManager::Execute()
{
    try {
        return Run();
    } catch (...) {
        return false;
    }
}

QStringList TLxDSOverrideSharedLocalManager::SwapUnits(const QString& Staging) const
{
    // Units are paths relative to the tree, so one list fits staging, local tree and backup alike.
    // Only kinds of data that the next parameter set has are listed; the others stay untouched in
    // the local tree.
    TLxFovIOManager* io = KesGetIOManager();
    TLxFolReferParam* next = io->GetParam(1);
    QStringList units;
    if (next->HasDatabaseKind(frdkDOCUMENT)) {
        for (const char* folder : {"database/Folvane", "database/pdf", "database/devices", "database/finds"})
            units << QLatin1String(folder);
        // The files at the top of the database folder, of both sides.
        for (const QString& root : {Staging, io->GetDataShareDatabaseFolder(QString(), 1)}) {
            TOstSearchRec rec;
            win::DWORD error = OstFindFirst(root + QStringLiteral("database/*"), 0, rec, 0);
            while (error == 0) {
                const QString unit = QStringLiteral("database/") + rec.Name;
                // A file present on both sides must be listed once. A second entry would move the
                // file just brought in to a backup name that the old one already occupies,
                // MoveFile would fail, and the whole swap would be rolled back.
                if (!(rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) && !units.contains(unit, Qt::CaseInsensitive))
                    units << unit;
                error = OstFindNext(rec, 0);
            }
            OstFindClose(rec);
        }
    }
    // The other kinds are kept per user, so only the current user's folders are exchanged.
    const QString mine = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
    const std::pair<int, const char*> kinds[] = {
        {frdkFUZZY, "fuzzy"}, {frdkCHKLIST, "chklist"}, {frdkBOOKMARK, "bookmark"}, {frdkMEMO, "memo"}};
    for (const auto& [kind, folder] : kinds)
        if (next->HasDatabaseKind(kind))
            units << mine + QLatin1String(folder);
    return units;
}

// Either all units are exchanged or the moves made so far are reversed and false is returned. A
// unit missing from staging is only moved aside, which removes it from the local tree.
bool TLxDSOverrideSharedLocalManager::SwapIn(
    const QString& Staging, const QString& Tree, const QString& Backup, const QStringList& Units)
{
    // (unit, moved aside, moved in)
    struct Step {
        QString unit;
        bool aside = false;
        bool in = false;
    };
    std::vector<Step> steps;
    bool ok = true;
    for (const QString& unit : Units) {
        Step step{unit};
        if (Exists(Tree + unit)) {
            // MoveFile does not create missing parent folders, so the target's folder is prepared
            // first.
            ok = KesForceFileFolder(Backup + unit, false, 0) && win::MoveFile(Tree + unit, Backup + unit);
            step.aside = ok;
        }
        if (ok && Exists(Staging + unit)) {
            ok = KesForceFileFolder(Tree + unit, false, 0) && win::MoveFile(Staging + unit, Tree + unit);
            step.in = ok;
        }
        // Recorded even when the step failed: if the old unit was moved aside but the new one did
        // not come in, the rollback needs to know about the first half.
        steps.push_back(step);
        if (!ok)
            break;
    }
    if (ok)
        return true;
    // Last step first, and within a step the new unit leaves before the old one returns, because
    // both need the same name. If A was exchanged and B failed after being moved aside, B comes
    // back from the backup, A goes to staging, and the old A returns.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (it->in)
            win::MoveFile(Tree + it->unit, Staging + it->unit);
        if (it->aside)
            win::MoveFile(Backup + it->unit, Tree + it->unit);
    }
    return false;
}

bool TLxDSOverrideSharedLocalManager::Run()
{
    TaskLog(QStringLiteral("TLxDSOverrideSharedLocalManager.Execute"));
    if (!QueryExecutable() || GetCancelled())
        return false;
    TaskLog(QStringLiteral("TLxDSOverrideSharedLocalManager - QueryExecutable"));
    SetFileCount(0, 0, true);
    SetTotalCount(0, 0, true);
    SetProgressActive(false);

    TLxFovIOManager* io = KesGetIOManager();
    const QString sharePath = io->GetParam(0)->GetPath();
    const QString sharedTree = io->GetSharedDatabaseFolder(QString(), 0);
    const QString localTree = io->GetDataShareDatabaseFolder(QString(), 1);
    // With the same tree on both sides the share would be swapped against itself.
    if (sharedTree.compare(localTree, Qt::CaseInsensitive) == 0)
        return false;
    const QString databaseFolder = KesMakeSharedDatabaseFolder(sharePath);
    if (!io->DirectoryExists(databaseFolder, 2, 3))
        return false;
    if (!StepProgress(1))
        return false;

    // The share's copies go to a staging tree beside the local one; what an earlier run
    // left there goes first.
    const QString base = OstExcludeTrailingBackslash(localTree);
    // The suffix goes on the folder name without its last separator, so "D:/data/" gives
    // "D:/data.n$$/" and "D:/data.o$$/". Being siblings of the local tree, they normally lie on
    // the same volume, where MoveFile can rename whole folders instead of copying them.
    const QString staging = base + QStringLiteral(".n$$/");
    const QString backup = base + QStringLiteral(".o$$/");
    DeleteTree(staging);
    // A unit still lying in the old backup would block the move aside, as MoveFile does not
    // overwrite an existing target.
    DeleteTree(backup);
    TLxDSFileCollection* plan = GetFileCollection();
    plan->SetRoot(1, sharedTree);
    plan->SetRoot(2, staging);
    TLxFolReferParam* next = io->GetParam(1);
    if (io->DirectoryExists(databaseFolder, 0, 3)) {
        if (next->HasDatabaseKind(frdkDOCUMENT))
            AddDatabaseTrees(1, true, false);
        if (next->HasDatabaseKind(frdkFUZZY))
            AddFuzzyData(1, false, true, false);
        if (next->HasDatabaseKind(frdkCHKLIST))
            AddChecklistData(1, false, true, false);
        if (next->HasDatabaseKind(frdkBOOKMARK))
            AddBookmarkData(1, false, true, false);
        if (next->HasDatabaseKind(frdkMEMO))
            AddMemoData(1, false, true, false);
    }
    bool ok = StepProgress(1);
    if (ok) {
        KesPrepareSharePlan(plan, this);
        RebaseProgress(plan->GetCount());
        SetFileCount(0, plan->GetCount(), true);
    }
    // The share is checked again after planning, before copying starts.
    ok = ok && io->DirectoryExists(databaseFolder, 2, 3);
    if (ok) {
        SetProgressActive(false);
        ok = plan->RunCopies(0, true) && !GetCancelled();
        ok = ok && plan->RunCopies(1, true) && !GetCancelled();
    }
    // Reached only when both copy passes worked and nobody cancelled; this is the first step that
    // changes the local tree.
    ok = ok && SwapIn(staging, localTree, backup, SwapUnits(staging));
    if (!ok) {
        plan->Restore();
        DeleteTree(staging);
        // Whatever was moved aside is back in place by now: only empty folders remain.
        RemoveFolderTree(backup);
        if (TaskManager())
            TaskManager()->RestoreOldEnvironment();
        return false;
    }
    // The backup holds the former local data and is dropped only now that every unit is in place.
    DeleteTree(staging);
    DeleteTree(backup);
    SetProgressPosition(GetProgressTotal());
    SetFileCount(GetFileCount(), GetFileCount(), true);
    // Runs after the swap, so that it works with the database folder now in place.
    QueryCreateIndexDatabase(false, io->GetDataShareDatabaseFolder(QString(), 0) + QStringLiteral("database/folindex.osql"),
        QString(), false);
    return true;
}
