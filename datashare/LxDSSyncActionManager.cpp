/*
 * Plans and carries out the file work that brings the local staging tree in line with the share.
 * Run checks the share and, for a full run, plans the removal of the old local data; PlanKinds
 * then fills the file collection from the outdated methods. The plan runs as deletes of phase 0,
 * copies of phase 0, copies of phase 1 and deletes of phase 1, and a failed or cancelled step
 * keeps the later ones from starting. Indexes and list files travel in phase 1, after the files
 * they go with. The update markers are recorded as synchronised last, once the steps before have
 * worked; notifications and database requests then go out whatever the outcome.
 */
#include "LxDSSyncActionManager.h"

#include "kesLxDSShareLinks.h"
#include "kesLxDSTreeBase.h"

#include "DSDiffManualManager.h"
#include "LxDSCheckSyncDataManager.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareTaskCommandItem.h"

#include "LxQueryCreateIndexDatabase.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "WinFiles.h"
#include "WinMessages.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <limits>
#include <utility>

namespace {

// Method has to lie between 0 and 15: Bit(3) is 8, while Bit(16) would lose its bit in the cast to
// 16 bits and give 0.
constexpr std::uint16_t Bit(int Method) { return std::uint16_t(1u << Method); }

// The plan's copies of the share's tree files in Phase are made here instead: only a
// whole file, read past the mount's cache, reaches the local mirror (a cut one would be
// shown and built on). Marks each done or failed; false when one failed.
bool CopyTreeFiles(TLxDSFileCollection* Plan, int Phase, const std::function<void(const QString&)>& Log)
{
    TLxFovIOManager* io = KesGetIOManager();
    const std::pair<QString, QString> trees[] = {
        {QDir::cleanPath(io->GetChecklistFileName(true, 0)), QStringLiteral("checklist")},
        {QDir::cleanPath(io->GetBookmarkFileName(true, 0)), QStringLiteral("bookmark")},
        {QDir::cleanPath(io->GetMemoFileName(true, 0)), QStringLiteral("memo")}};
    bool ok = true;
    for (int i = 0; i < Plan->GetCount(); ++i) {
        // Entries of another class give null here and are passed over, as are folders, moves,
        // entries of the other phase and those no longer pending (Status other than 0).
        auto* item = dynamic_cast<TLxDSCopyFileItem*>(Plan->GetEntry(i));
        if (!item || item->IsFolder || item->Status != 0 || item->Phase != Phase || item->Source.State != 1
            || item->Source.Move)
            continue;
        const QString source = Plan->FullPath(item->Source);
        const QString clean = QDir::cleanPath(source);
        const QString* root = nullptr;
        // The match is on the whole cleaned path without regard to case, so of the memo folder
        // just its list file is taken here; the memos beside it are left to RunCopies. An empty
        // root name is skipped, as it names no file.
        for (const auto& tree : trees)
            if (!tree.first.isEmpty() && clean.compare(tree.first, Qt::CaseInsensitive) == 0)
                root = &tree.second;
        if (!root)
            continue;
        const QString dest = Plan->FullPath(item->Dest);
        QByteArray bytes;
        bool copied = KesReadTreeBase(source, *root, false, bytes, [&](const QString& Line) { Log(QStringLiteral("[DSFile] ") + Line); });
        if (copied) {
            QByteArray current;
            // A local file that already holds the same bytes counts as copied and is neither
            // rewritten nor given a new time.
            const bool same = win::ReadFileUncached(dest, current, std::numeric_limits<qint64>::max()) == 0 && current == bytes;
            copied = same || (KesForceFileFolder(dest, false, 0) && KesWriteWholeFile(dest, bytes));
            if (copied && !same)
                OstCopyFileTime(source, dest, true, 0);
        }
        Log(QStringLiteral("[DSFile] CopyTreeFile(\"") + source + QStringLiteral("\", \"") + dest
            + (copied ? QStringLiteral("\") ... Success") : QStringLiteral("\") ... Error")));
        // Leaving status 0 takes the entry out of the pending ones, and the counter that goes with
        // the outcome is raised by hand because the collection did not make this copy itself.
        item->Status = copied ? 1 : 2;
        ++(copied ? Plan->FilesDone : Plan->FileCopiesFailed);
        // One failure makes the result false but does not end the loop, so the remaining tree
        // files still get their copy.
        ok = ok && copied;
    }
    return ok;
}

void SplitFull(const QString& FullName, QString& Folder, QString& Name)
{
    // "a/b/c.xml" gives "a/b/" and "c.xml". Without a slash the index is -1, so the folder is
    // empty and the whole text is the name.
    const qsizetype slash = FullName.lastIndexOf(u'/');
    Folder = FullName.left(slash + 1);
    Name = FullName.mid(slash + 1);
}

// The entries of Folder in listing order, links apart (neither followed nor copied: a
// link of the share may lead anywhere); False when it cannot be listed.
bool ListFolder(const QString& Folder, QStringList& Files, QStringList& Folders, QStringList* Links = nullptr)
{
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(Folder + QStringLiteral("*.*"),
        win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_DIRECTORY, rec, 1);
    // Kept from the first call, because error is overwritten by each further step and is not 0
    // when the loop ends.
    const bool listed = error == 0;
    while (error == 0) {
        if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")) {
            // Tested ahead of the directory bit: a link to a folder carries both attributes and
            // would otherwise be walked into like a plain folder.
            if (rec.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT) {
                if (Links)
                    Links->append(rec.Name);
            } else if (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY)
                Folders.append(rec.Name);
            else
                Files.append(rec.Name);
        }
        error = OstFindNext(rec, 1);
    }
    OstFindClose(rec);
    return listed;
}

} // namespace

// The request list exists from the start, so GetRequestList has a collection to hand out even
// before a run; PlanManualFiles later puts a new one in its place.
TLxDSSyncActionManager::TLxDSSyncActionManager(
    TLxDataShareCustomTaskRequestManager* Manager, bool AFull, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCustomFileActions(Manager, Command, Method), Full(AFull), FTaskManager(Manager),
      FRequestList(std::make_unique<TDSRequestUpdateDBFileCollection>())
{
    PrepareLog();
}

TLxDSSyncActionManager::~TLxDSSyncActionManager() = default;

// The answer is the name put into FileName, which is empty without an IO manager. The return value
// is false in either case.
bool TLxDSSyncActionManager::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetSyncDataLogFileName() : QString();
    return false;
}

// An exception from any step counts as a failed run. The steps of Run after the throwing one are
// then skipped, the notifications and database requests among them.
bool TLxDSSyncActionManager::Execute()
{
    try {
        return Run();
    } catch (...) {
        return false;
    }
}

// Works depth first: what a folder holds is planned ahead of the folder itself, which can be
// removed only when it is empty. Nothing is deleted yet; that waits for RunDeletes.
void TLxDSSyncActionManager::PlanClear(const QString& Folder, const QStringList& Keep)
{
    QStringList files, folders, links;
    // A folder that cannot be listed, for instance because it does not exist yet, adds nothing to
    // the plan.
    if (!ListFolder(Folder, files, folders, &links))
        return;
    // A link goes itself; what it leads to stays where it is.
    files << links;
    TLxDSFileCollection* plan = GetFileCollection();
    for (const QString& name : files) {
        if (Keep.contains(name)) {
            WriteLog(QStringLiteral("TLxDSSyncActionManager - Keep queued tasks=") + Folder + name);
            continue;
        }
        plan->AddDelete(0, Folder, name, 0, false, true);
    }
    for (const QString& name : folders) {
        // Keep is not handed down, so a file deeper in the tree goes even when it bears a kept
        // name.
        PlanClear(Folder + name + u'/');
        plan->AddDelete(0, Folder, name, 0, true, true);
    }
}

// One walk with two uses. In copy mode it lists Source and plans a copy for each file found; in
// delete mode it lists Target and hands its files to the collection as candidates for deletion.
// PlanKinds makes the delete call second, when the plan already holds the copies and keep entries
// for the same targets.
void TLxDSSyncActionManager::MirrorFolder(const QString& Source, const QString& Target, const QString& Filter,
    bool Recurse, bool FinalPhase, bool DeleteMode)
{
    QStringList files, folders, links;
    ListFolder(DeleteMode ? Target : Source, files, folders, &links);
    for (const QString& name : links)
        WriteLog(QStringLiteral("Skip Link=\"") + (DeleteMode ? Target : Source) + name + u'"');
    TLxDSFileCollection* plan = GetFileCollection();
    for (const QString& name : files) {
        // With Filter "memo.xml" and FinalPhase false, memo.xml gets phase 1 and the other files
        // phase 0, so the list arrives after the memos. FinalPhase puts them all into phase 1.
        const int phase = FinalPhase || name.compare(Filter, Qt::CaseInsensitive) == 0 ? 1 : 0;
        if (DeleteMode)
            plan->RetargetOrAddDelete(0, Target, name, 1, phase, false);
        else
            plan->AddCopy(0, Source, name, 1, 0, Target, name, 2, phase, false);
    }
    if (!Recurse)
        return;
    for (const QString& name : folders) {
        // A cancel leaves the plan short of the folders not yet visited; Run tests for it again
        // before it starts the first copies.
        if (GetCancelled())
            return;
        MirrorFolder(Source + name + u'/', Target + name + u'/', Filter, Recurse, FinalPhase, DeleteMode);
    }
}

// The share's file wins over a staged one. The result speaks of the share alone: a file that was
// merely kept gives false.
bool TLxDSSyncActionManager::PlanCopyOrKeep(const QString& From, const QString& To, const QString& SubPath)
{
    TLxFovIOManager* io = KesGetIOManager();
    QString folder, name;
    SplitFull(SubPath, folder, name);
    TLxDSFileCollection* plan = GetFileCollection();
    if (io->FileExists(From + SubPath, 1, 3)) {
        plan->AddCopy(0, From + folder, name, 1, 0, To + folder, name, 2, 0, false);
        return true;
    }
    // Source and target are the same file: the entry stands for a staged file that stays though
    // the share lacks it, and it is in the plan before the delete pass looks at the folder.
    if (io->FileExists(To + SubPath, 0, 3))
        plan->AddCopy(0, To + folder, name, 3, 0, To + folder, name, 3, 1, false);
    return false;
}

// Goes through the manuals listed in the share's index and plans for each the find database, or a
// request to build it, and the device files. The result tells whether a manual gave something to
// copy, keep or request; IndexWanted asks for the index itself even when none did.
bool TLxDSSyncActionManager::PlanManualFiles(bool& IndexWanted)
{
    IndexWanted = false;
    FRequestList = std::make_unique<TDSRequestUpdateDBFileCollection>();
    TLxFovIOManager* io = KesGetIOManager();
    const QString shareIndex = io->GetIndexDatabaseFileName(true, 0);
    // With the share out of reach both answers stay false, so PlanKinds plans neither an index
    // copy nor a delete pass and the staged manuals remain.
    if (!KesCheckSharedPathAccess(1, shareIndex, false))
        return false;
    if (!io->FileExists(shareIndex, 1, 3)) {
        IndexWanted = true;
        return false;
    }
    if (KesIsLinkedSharePath(shareIndex)) {
        WriteLog(QStringLiteral("Skip Link=\"") + shareIndex + u'"');
        return false;
    }
    // The list is read from a local copy of the index, not from the file on the share. The copy is
    // deleted again whether or not it could be read.
    const QString work = io->GetSyncDataFolder(QString(), 0) + QStringLiteral("folindex.osql.tmp");
    std::unique_ptr<QStringList> keys;
    if (KesForceFileFolder(work, false, 0) && io->SafeCopyFile(shareIndex, work, 2))
        keys = GetDocumentList(work);
    OstDeleteFile(work, 0);
    // A null list means that the copy or the reading failed. The index is still asked for, but
    // with nothing planned no delete pass follows.
    if (!keys) {
        IndexWanted = true;
        return false;
    }

    TLxDSFileCollection* plan = GetFileCollection();
    const QString shareFinds = io->GetSharedFindsFolder(QString(), 0);
    const QString shareDevices = io->GetSharedDevicesFolder(QString(), 0);
    const QString shareManuals = io->GetSharedManualsFolder(QString(), 0);
    const QString stagedFinds = io->GetSyncFindsFolder(QString(), 0);
    const QString stagedDevices = io->GetSyncDevicesFolder(QString(), 0);
    bool planned = false;
    for (const QString& key : *keys) {
        const QString find = TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-FX2.osql"));
        if (find.isEmpty())
            continue;
        const bool shared = io->FileExists(shareFinds + find, 1, 3);
        const bool staged = io->FileExists(stagedFinds + find, 0, 3);
        // A find database on either side is enough: the share's is copied, or else the staged one
        // is kept, and both count as planned.
        if (shared || staged) {
            PlanCopyOrKeep(shareFinds, stagedFinds, find);
            planned = true;
        } else {
            const QString content = TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-F.osql"));
            const QString topics = TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-T.osql"));
            const QString request = io->GetRequestUpdateDBFile(key);
            if (!request.isEmpty() && io->FileExists(shareManuals + content, 1, 3)
                && io->FileExists(shareManuals + topics, 1, 3)) {
                // The database server builds the missing find database from these copies.
                if (!OstFileExists(request, 0)) {
                    // Cuts the last four characters, a dot and a three-letter extension: "m.abc"
                    // becomes "m", and the copies are "m-F.osql" and "m-T.osql" beside the
                    // request.
                    const QString base = request.left(request.size() - 4);
                    const QString f = base + QStringLiteral("-F.osql");
                    const QString t = base + QStringLiteral("-T.osql");
                    for (const auto& [from, to] : {std::pair{shareManuals + content, f}, std::pair{shareManuals + topics, t}}) {
                        // A copy already beside the request, from an earlier run for instance, is
                        // not fetched a second time.
                        if (OstFileExists(to, 0))
                            continue;
                        QString fromFolder, fromName, toFolder, toName;
                        SplitFull(from, fromFolder, fromName);
                        SplitFull(to, toFolder, toName);
                        plan->AddCopy(0, fromFolder, fromName, 1, 0, toFolder, toName, 2, 0, false);
                    }
                    // This only notes the request. Run writes the list out at its end, after the
                    // copies that the request names have had their turn.
                    FRequestList->Add(key, t, f);
                    planned = true;
                } else {
                    // The server has still to build it, but the manual is in the share:
                    // the index that lists it is wanted all the same.
                    IndexWanted = true;
                }
                // Skips the device files as well: they are not planned for a manual whose find
                // database has still to be built.
                continue;
            }
        }
        for (const QString& device : QStringList{key + QStringLiteral("-FX2.fdev"), key + QStringLiteral(".fdev")}) {
            const QString sub = TLxFovIOManager::GetManualSubPath(device);
            if (sub.isEmpty())
                continue;
            // Looked up separately because PlanCopyOrKeep answers for the share alone, while a
            // device file that is just kept must count as planned too.
            const bool here = io->FileExists(shareDevices + sub, 1, 3) || io->FileExists(stagedDevices + sub, 0, 3);
            PlanCopyOrKeep(shareDevices, stagedDevices, sub);
            planned = planned || here;
        }
    }
    return planned;
}

// A kind is planned when this environment shares it and either the run is full or its bit is set
// in Outdated. Bits 1 and 4, say, make 18 and select those two methods.
void TLxDSSyncActionManager::PlanKinds(std::uint16_t Outdated)
{
    TLxFovIOManager* io = KesGetIOManager();
    TLxFolReferParam* param = io->GetParam(0);
    TLxDSFileCollection* plan = GetFileCollection();
    const QString staging = io->GetSyncDataFolder(QString(), 0);
    if (param->IsSharedDatabaseKind(frdkDOCUMENT)
        && (Full || (Outdated & (Bit(recmEXC_DOCUMENT) | Bit(recmAST_EXTENDED))))) {
        SyncedMethods |= Bit(recmEXC_DOCUMENT);
        bool indexWanted = false;
        const bool planned = PlanManualFiles(indexWanted);
        // A full run has planned the emptying of the staging tree already and needs no delete
        // pass. When nothing was planned the pass is left out too, since it would find no entry
        // that speaks for the staged files.
        if (planned && !Full) {
            MirrorFolder(io->GetSharedFindsFolder(QString(), 0), io->GetSyncFindsFolder(QString(), 0), QString(), true,
                true, true);
            MirrorFolder(io->GetSharedDevicesFolder(QString(), 0), io->GetSyncDevicesFolder(QString(), 0), QString(),
                true, true, true);
        }
        if (planned || indexWanted) {
            QString folder, name;
            SplitFull(io->GetIndexDatabaseFileName(true, 0), folder, name);
            // Phase 1 brings the index after the find and device files, so the mirror does not
            // list manuals whose files have yet to come.
            plan->AddCopy(0, folder, name, 0, 0, staging, QStringLiteral("folindex.osql"), 0, 1, false);
        }
    }
    if (param->IsSharedDatabaseKind(frdkFUZZY) && (Full || (Outdated & Bit(recmEXC_FUZZY)))) {
        SyncedMethods |= Bit(recmEXC_FUZZY);
        const QString from = io->GetSharedFuzzyFolder(QString(), 0);
        const QString to = io->GetSyncFuzzyFolder(QString(), 0);
        MirrorFolder(from, to, QString(), false, false, false);
        if (!Full)
            MirrorFolder(from, to, QString(), false, true, true);
    }
    struct Single {
        int kind;
        int method;
        QString from;
        QString to;
        QString name;
    };
    // These two kinds consist of one file each, so there is nothing to mirror and no surplus to
    // delete.
    for (const Single& s : {Single{frdkCHKLIST, recmAST_CHECKLIST, io->GetSharedChecklistFolder(QString(), 0),
                                io->GetSyncChecklistFolder(QString(), 0), QStringLiteral("chklist.xml")},
             Single{frdkBOOKMARK, recmAST_BOOKMARK, io->GetSharedBookmarkFolder(QString(), 0),
                 io->GetSyncBookmarkFolder(QString(), 0), QStringLiteral("bookmark.xml")}}) {
        if (param->IsSharedDatabaseKind(s.kind) && (Full || (Outdated & Bit(s.method)))) {
            SyncedMethods |= Bit(s.method);
            plan->AddCopy(0, s.from, s.name, 0, 0, s.to, s.name, 0, 1, false);
        }
    }
    if (param->IsSharedDatabaseKind(frdkMEMO) && (Full || (Outdated & Bit(recmAST_MEMO)))) {
        SyncedMethods |= Bit(recmAST_MEMO);
        const QString from = io->GetSharedMemoFolder(QString(), 0);
        const QString to = io->GetSyncMemoFolder(QString(), 0);
        MirrorFolder(from, to, QStringLiteral("memo.xml"), false, false, false);
        if (!Full)
            MirrorFolder(from, to, QStringLiteral("memo.xml"), false, true, true);
    }
}

// Runs after a failed or cancelled synchronisation as well, since part of the files may have been
// replaced by then. The broadcasts are sent without waiting for the receivers.
void TLxDSSyncActionManager::Notify(std::uint16_t Outdated)
{
    TLxFovIOManager* io = KesGetIOManager();
    TLxFolReferParam* param = io->GetParam(0);
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderShowWindow(), 100, 0);
    // Repeats the choice made in PlanKinds. Outdated is the value from before the run, because the
    // markers may have been brought up to date meanwhile.
    const auto any = [&](std::uint16_t bits) { return Full || (Outdated & bits); };
    if (param->IsSharedDatabaseKind(frdkDOCUMENT)) {
        QueryCreateIndexDatabase(false, io->GetIndexDatabaseFileName(false, 0), QString(), true);
        if (any(Bit(recmEXC_DOCUMENT) | Bit(recmAST_EXTENDED)))
            win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 20, 0);
    }
    if (param->IsSharedDatabaseKind(frdkFUZZY) && any(Bit(recmEXC_FUZZY)))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderAimaiUpdate(), 0, 0);
    if (param->IsSharedDatabaseKind(frdkCHKLIST) && any(Bit(recmAST_CHECKLIST)))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 25, 0);
    if (param->IsSharedDatabaseKind(frdkBOOKMARK) && any(Bit(recmAST_BOOKMARK)))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 24, 0);
    if (param->IsSharedDatabaseKind(frdkMEMO) && any(Bit(recmAST_MEMO)))
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 26, 0);
}

bool TLxDSSyncActionManager::Run()
{
    if (FTaskManager)
        FTaskManager->WriteLog(QStringLiteral("TLxDSSyncActionManager.Execute"));
    SyncedMethods = 0;
    TLxFovIOManager* io = KesGetIOManager();
    if (!KesCanStartSync())
        return false;
    const TLxFolOwnerFlags state = io->QueryShareOwnerState(io->GetSharedOwnerFileName(QString(), 0));
    if (!(state & lofsLOADED) || !(state & lofsSUPPORTED) || !(state & lofsCANSHARE))
        return false;
    WriteLog(QStringLiteral("TLxDSSyncActionManager - QueryExecutable"));
    io->CreateSharedFolders(QString(), 0);
    SetProgressActive(GetCommand() ? GetCommand()->ParamData < 2 : true);
    if (!StepProgress(1))
        return false;

    TLxFovExclusionControl* control = io->GetExclusionControl();
    TLxDSFileCollection* plan = GetFileCollection();
    plan->SetRoot(1, io->GetSharedDatabaseFolder(QString(), 0));
    plan->SetRoot(2, io->GetSyncDataFolder(QString(), 0));
    // Decided before the outdated methods are asked for, and never set back: a tree filled from
    // another share cannot be brought up to date by differences.
    Full = Full || !control->IsSyncHostCurrent(0);
    if (Full) {
        control->DeleteLocalUpdateMarkers(0);
        // Edits queued for a kind that this environment shares are this PC's work not yet
        // on the share: they stay for the replay after the sync.
        QStringList queued;
        for (int kind = 0; kind <= 3; ++kind) {
            if (!io->GetParam(0)->IsUserDataShared(kind))
                continue;
            const QString name = KesAsyncTaskFileName(kind);
            queued << name << name + QStringLiteral(".upd") << name + QStringLiteral(".lck");
        }
        // These calls only plan. The queued files of the shared kinds survive in the task folder,
        // whereas the staging tree is emptied without exception.
        PlanClear(io->GetTaskDataFolder(), queued);
        PlanClear(io->GetSyncDataFolder(QString(), 0));
    }
    const std::uint16_t outdated = control->GetOutdatedMethods(0);
    // Nothing changed on the share: the run is a success at once, with no notification and no new
    // host record.
    if (!Full && outdated == 0)
        return true;
    if (!StepProgress(1))
        return false;

    PlanKinds(outdated);
    KesPrepareSharePlan(plan, this);
    // The count is taken once the plan is complete, so the progress total fits the entries that
    // will be run.
    RebaseProgress(plan->GetCount());
    SetFileCount(0, plan->GetCount(), true);

    const auto log = [this](const QString& Line) { WriteLog(Line); };
    bool ok = plan->RunDeletes(0) && !GetCancelled();
    if (ok) {
        // The folders are made after the deletes, because a full run has just removed them
        // together with their contents.
        io->CreateSyncFolders(0);
        const bool trees = CopyTreeFiles(plan, 0, log);
        // RunCopies stands first in the condition, so the other files are copied even when a tree
        // file failed; the failure still makes ok false.
        ok = plan->RunCopies(0, false) && trees && !GetCancelled();
    }
    SetProgressActive(false);
    if (ok) {
        const bool trees = CopyTreeFiles(plan, 1, log);
        ok = plan->RunCopies(1, false) && trees && !GetCancelled();
    }
    // Surplus files go last: as long as a copy is missing, the older staged files stay.
    ok = ok && plan->RunDeletes(1) && !GetCancelled();
    // Recording the markers any earlier would make a broken run look complete, and the kinds it
    // missed would not be fetched again.
    ok = ok && control->SyncAllUpdateMarkers(0);
    if (ok)
        OstDeleteFile(KesPendingDocumentsFile(control), 0);

    // A cancelled run leaves the recorded host as it was, so after a change of share the next run
    // is a full one again.
    if (GetCancelled()) {
        SetProgressPosition(0);
    } else {
        SetProgressPosition(GetProgressTotal());
        SetFileCount(GetFileCount(), GetFileCount(), true);
        control->WriteSyncHost(0);
    }
    Notify(outdated);
    OstDelayMilliseconds(NotifyPauseMs);
    FRequestList->WriteAll();
    return ok && !GetCancelled();
}

// Puts ".pnd" behind the name of the local update marker of the documents. Without a control, or
// when it gives no name, the result is empty.
QString KesPendingDocumentsFile(TLxFovExclusionControl* Control)
{
    QString local;
    if (Control)
        Control->GetMarkerFileName(fecmkUPDATE, recmEXC_DOCUMENT, local, 0, true);
    return local.isEmpty() ? QString() : local + QStringLiteral(".pnd");
}
