/*
 * Brings the manual index, fuzzy lists, check lists, bookmarks and memos of one PC together with
 * those of a share, working on copies under "syncdata". The transfer calls with ToShare false
 * fetch the share's files, the find and merge calls work this PC's data into the copies, and the
 * append and publish calls write them back. Names and records gathered on the way (FuzzyNames, the
 * three file lists, ManualsToAppend) drive the publishing and the step count, so the stages must
 * run in that order on one object. RefusedReads carries over from fetch to publish as well.
 * Failures come back as false.
 */
#include "LxDSAppendSharedManager.h"

#include "kesLxDSShareLinks.h"
#include "kesLxDSTreeBase.h"

#include "DSDiffManualManager.h"
#include "kesLxDSMarkupCompare.h"

#include "LxAimaiCompletCollection.h"
#include "LxDBIndexDatabseConv.h"
#include "LxImportAppendCollection.h"
#include "LxQueryCreateIndexDatabase.h"
#include "OstSQLite.h"
#include "kesLxUserDataDocument.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"


#include <bit>

// KindCount is the number of bits set in AKinds: 0x16 (bits 1, 2 and 4) gives 3. Both tree paths
// get a trailing separator here because the methods append relative paths to them directly.
TLxDSAppendSharedManager::TLxDSAppendSharedManager(win::BYTE AKinds, const QString& ALocalTree, const QString& ASharedTree)
    : Kinds(AKinds), KindCount(std::popcount(unsigned(AKinds))), LocalTree(OstIncludeTrailingBackslash(ALocalTree)),
      SharedTree(OstIncludeTrailingBackslash(ASharedTree))
{
}

TLxDSAppendSharedManager::~TLxDSAppendSharedManager() = default;

void TLxDSAppendSharedManager::Progress()
{
    if (OnProgress)
        OnProgress();
}

// Works out the paths of one kind; whatever is neither check list nor bookmark is handled as memo.
// For memos, staged is LocalTree + "syncdata/memo/memo.xml", shared is SharedTree +
// "users/common/memo/memo.xml", and own is "memo/memo.xml" below this user's folder in LocalTree.
// dataFolder is the staging folder that holds the tree file and its data files side by side.
TLxDSAppendSharedManager::Place TLxDSAppendSharedManager::PlaceOf(TLxUserDataKind Kind) const
{
    const QString folder = Kind == ludkCHECKLIST ? QStringLiteral("chklist/")
        : Kind == ludkBOOKMARK                   ? QStringLiteral("bookmark/")
                                                 : QStringLiteral("memo/");
    const QString name = Kind == ludkCHECKLIST ? QStringLiteral("chklist.xml")
        : Kind == ludkBOOKMARK                 ? QStringLiteral("bookmark.xml")
                                               : QStringLiteral("memo.xml");
    const QString mine = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
    return Place{LocalTree + QStringLiteral("syncdata/") + folder + name,
        SharedTree + QStringLiteral("users/common/") + folder + name, LocalTree + mine + folder + name,
        LocalTree + QStringLiteral("syncdata/") + folder};
}

// ---- Clear ----

void TLxDSAppendSharedManager::ClearStagedIndex() { OstDeleteFile(LocalTree + QStringLiteral("syncdata/folindex.osql"), 0); }

void TLxDSAppendSharedManager::ClearStagedFuzzy()
{
    OstDeleteFiles(LocalTree + QStringLiteral("syncdata/fuzzy/*.xml"), false, 0);
}

void TLxDSAppendSharedManager::ClearStagedChecklist()
{
    const Place p = PlaceOf(ludkCHECKLIST);
    OstDeleteFile(p.staged, 0);
    OstDeleteFiles(p.dataFolder + QStringLiteral("*.xml"), false, 0);
}

void TLxDSAppendSharedManager::ClearStagedBookmark()
{
    const Place p = PlaceOf(ludkBOOKMARK);
    OstDeleteFile(p.staged, 0);
    OstDeleteFiles(p.dataFolder + QStringLiteral("*.bmp"), false, 0);
}

// PublishMemo leaves its staged data files in place, so copies from an earlier run can still be
// here.
void TLxDSAppendSharedManager::ClearStagedMemo()
{
    const Place p = PlaceOf(ludkMEMO);
    OstDeleteFile(p.staged, 0);
    OstDeleteFiles(p.dataFolder + QStringLiteral("*.memo"), false, 0);
}

// ---- Transfer ----

bool TLxDSAppendSharedManager::Linked(const QString& Path) const
{
    if (!KesIsLinkedSharePath(Path))
        return false;
    if (OnLog)
        OnLog(QStringLiteral("Skip Link=\"") + Path + u'"');
    return true;
}

// Copies one file between staging and share. A source that does not exist is a valid state: the
// target is then deleted, so both sides end up without the file.
bool TLxDSAppendSharedManager::TransferFile(const QString& Staged, const QString& Shared, bool ToShare, const QString& Root)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return false;
    // The step is counted before anything can refuse the file, so the bar also moves on for a file
    // that is skipped or fails.
    if (ToShare)
        Progress();
    if (Linked(Shared))
        return false;
    const QString from = ToShare ? Staged : Shared;
    const QString to = ToShare ? Shared : Staged;
    // What was merged without the share's file must not replace it.
    if (ToShare && RefusedReads.contains(Shared))
        return false;
    KesForceDataFolder(OstIncludeTrailingBackslash(OstExtractFileDir(to)), false, 0);
    if (!Root.isEmpty() && io->FileExists(from, 0, 3)) {
        const auto log = [this](const QString& Line) {
            if (OnLog)
                OnLog(Line);
        };
        // Fetching a tree file goes through memory: it reaches the staging folder only if it was
        // read whole. Otherwise the share's path is remembered, which blocks the later publish of
        // the same file, and the staged copy is removed so that an outdated one is not merged.
        if (!ToShare) {
            QByteArray bytes;
            if (KesReadTreeBase(from, Root, false, bytes, log) && KesWriteWholeFile(to, bytes))
                return true;
            RefusedReads << from;
            OstDeleteFile(to, 0);
            return false;
        }
        if (!io->SafeCopyFile(from, to, 2))
            return false;
        // The share already holds the new file at this point, so a record that cannot be written
        // is logged and the transfer still counts as done.
        if (!KesRecordTreeCopy(from, to, Root))
            log(QStringLiteral("Error Record=\"") + KesTreeRecordFileName(to, Root) + u'"');
        return true;
    }
    if (io->FileExists(from, 0, 3))
        return io->SafeCopyFile(from, to, 2);
    // Reached when the source is missing: true if the target is absent already or could be
    // deleted.
    return !OstFileExists(to, 0) || OstDeleteFile(to, 0);
}

// Passes no root element, so the index is copied as it is, without the whole-read check and
// without a record.
bool TLxDSAppendSharedManager::TransferIndex(bool ToShare)
{
    return TransferFile(LocalTree + QStringLiteral("syncdata/folindex.osql"),
        SharedTree + QStringLiteral("database/folindex.osql"), ToShare);
}

bool TLxDSAppendSharedManager::TransferChecklist(bool ToShare)
{
    const Place p = PlaceOf(ludkCHECKLIST);
    return TransferFile(p.staged, p.shared, ToShare, KesUserDataRootElement(ludkCHECKLIST));
}

bool TLxDSAppendSharedManager::TransferBookmark(bool ToShare)
{
    const Place p = PlaceOf(ludkBOOKMARK);
    return TransferFile(p.staged, p.shared, ToShare, KesUserDataRootElement(ludkBOOKMARK));
}

bool TLxDSAppendSharedManager::TransferMemo(bool ToShare)
{
    const Place p = PlaceOf(ludkMEMO);
    return TransferFile(p.staged, p.shared, ToShare, KesUserDataRootElement(ludkMEMO));
}

// Names tells the direction: fetching passes a list that collects the file names and counts no
// steps, publishing passes null and counts one step per file. A file that fails makes the result
// false but does not stop the others, and its name is collected all the same.
bool TLxDSAppendSharedManager::CopyFolderFiles(const QString& From, const QString& To, QStringList* Names)
{
    TLxFovIOManager* io = KesGetIOManager();
    QStringList files;
    int count = 0;
    bool ok = KesListMarkupFiles(From, files, count, 1);
    for (const QString& name : files) {
        if (Names == nullptr)
            Progress();
        if (Linked(From + name) || Linked(To + name) || !io || !io->SafeCopyFile(From + name, To + name, 2))
            ok = false;
        // Names that differ only in case count as one file: after "A.xml", "a.xml" is not added.
        if (Names && !Names->contains(name, Qt::CaseInsensitive))
            Names->append(name);
    }
    return ok;
}

bool TLxDSAppendSharedManager::TransferFuzzy(bool ToShare)
{
    const QString staged = LocalTree + QStringLiteral("syncdata/fuzzy/");
    const QString shared = SharedTree + QStringLiteral("users/common/fuzzy/");
    if (!ToShare) {
        KesForceDataFolder(staged, false, 0);
        // The list starts afresh from the share's files, so this fetch has to come before
        // MergeFuzzy, which works through the same list.
        FuzzyNames.clear();
        return CopyFolderFiles(shared, staged, &FuzzyNames);
    }
    // The folder itself is checked before the deletion below, which would otherwise remove files
    // wherever the link leads.
    if (Linked(shared))
        return false;
    KesForceDataFolder(shared, false, 0);
    // The share's lists are cleared first so that its folder takes over the staged set and does
    // not keep lists that staging lacks. Staging must therefore hold the merged lists by now.
    OstDeleteFiles(shared + QStringLiteral("*.xml"), false, 0);
    return CopyFolderFiles(staged, shared, nullptr);
}

// ---- Merge ----

bool TLxDSAppendSharedManager::FindManualsToAppend()
{
    try {
        TDSDiffManualManager diff;
        // The local index is read first and the staged copy of the share's index second, so
        // TransferIndex(false) must have run before.
        diff.ReadFirst(LocalTree + QStringLiteral("database/folindex.osql"), true);
        diff.ReadSecond(LocalTree + QStringLiteral("syncdata/folindex.osql"), false);
        ManualsToAppend = diff.TakeRecordsToCopy();
        // A null collection stands for "nothing to append"; AppendManuals tests for it too.
        NoManualsToAppend = !ManualsToAppend;
        return true;
    } catch (...) {
        return false;
    }
}

bool TLxDSAppendSharedManager::MergeFuzzy()
{
    try {
        TLxFovIOManager* io = KesGetIOManager();
        const QString own = LocalTree + QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode()
            + QStringLiteral("/fuzzy/");
        const QString staged = LocalTree + QStringLiteral("syncdata/fuzzy/");
        int count = 0;
        KesListMarkupFiles(own, FuzzyNames, count, 1);
        // With no list to look at, the merge succeeds and FuzzySame keeps its value.
        if (FuzzyNames.isEmpty())
            return true;
        KesForceDataFolder(staged, false, 0);
        FuzzySame = true;
        bool result = true;
        for (const QString& name : FuzzyNames) {
            bool same = false;
            // A comparison that cannot be made counts as a difference, so the list goes on to be
            // merged or copied.
            if (KesCompareMarkupFiles(own + name, staged + name, false, 1, same) && same)
                continue;
            FuzzySame = false;
            // The list exists on the share's side only: there is nothing to merge, yet the two
            // sides differ, so FuzzySame is already false.
            if (!OstFileExists(own + name, 0))
                continue;
            if (OstFileExists(staged + name, 0)) {
                TLxAimaiCompletCollection dictionary;
                bool failed = false;
                int added = 0;
                // Failed also tells of words that were there already: only an unwritten list fails.
                if (!KesImportFuzzyListFile(own + name, staged + name, &dictionary, true, failed, added))
                    result = false;
            } else if (!io || !io->SafeCopyFile(own + name, staged + name, 2)) {
                result = false;
            }
        }
        return FuzzySame || result;
    } catch (...) {
        return false;
    }
}

// Merges this user's tree file of one kind into the staged copy. Without an own file there is
// nothing to do, and Same and Files stay untouched.
bool TLxDSAppendSharedManager::MergeUserData(TLxUserDataKind Kind, bool& Same, QStringList& Files)
{
    try {
        const Place p = PlaceOf(Kind);
        if (!OstFileExists(p.own, 0))
            return true;
        KesForceDataFolder(p.dataFolder, false, 0);
        // The own document is converted into this work file, so the user's file is only read. Drop
        // deletes it on every way out, exceptions included, and the call below removes one left by
        // an earlier run.
        const QString work = p.staged + QStringLiteral(".a$$");
        struct Drop {
            QString name;
            ~Drop() { OstDeleteFile(name, 0); }
        } drop{work};
        OstDeleteFile(work, 0);

        bool ownEmpty = false;
        bool stagedEmpty = false;
        const bool ownRead = OstCheckMLFileEmpty(p.own, ownEmpty, 0);
        const bool stagedRead = OstCheckMLFileEmpty(p.staged, stagedEmpty, 0);
        if (ownRead && stagedRead && ownEmpty == stagedEmpty) {
            // Two empty files are equal without a comparison. If both hold something, their
            // contents decide; if only one is empty, this block is skipped and the merge runs.
            bool equal = ownEmpty;
            if (!ownEmpty)
                OstCompareFiles(p.own, p.staged, equal, 0);
            if (equal) {
                Same = true;
                return true;
            }
        }
        // Files is handed to the conversion and to the merge; what it holds afterwards is what
        // PublishUserData copies to the share.
        if (!KesConvertUserDataDocument(p.own, work, Kind, &Files))
            return false;
        // With a staged file the converted document is merged into it; without one it becomes the
        // staged file.
        if (OstFileExists(p.staged, 0))
            return KesMergeUserDataDocument(p.staged, work, KesUserDataRootElement(Kind), Kind, &Files);
        TLxFovIOManager* io = KesGetIOManager();
        return io && io->SafeCopyFile(work, p.staged, 2);
    } catch (...) {
        return false;
    }
}

bool TLxDSAppendSharedManager::MergeChecklist() { return MergeUserData(ludkCHECKLIST, ChecklistSame, ChecklistFiles); }
bool TLxDSAppendSharedManager::MergeBookmark() { return MergeUserData(ludkBOOKMARK, BookmarkSame, BookmarkFiles); }
bool TLxDSAppendSharedManager::MergeMemo() { return MergeUserData(ludkMEMO, MemoSame, MemoFiles); }

// One step for each shared kind plus one for each manual, fuzzy list and data file: 3 kinds, 2
// manuals, 4 lists and 5 data files make 14. The lists are filled by the fetch and merge calls, so
// the count is only complete after them.
int TLxDSAppendSharedManager::CountSteps() const
{
    return KindCount + (ManualsToAppend ? int(ManualsToAppend->size()) : 0) + int(FuzzyNames.size())
        + int(ChecklistFiles.size()) + int(BookmarkFiles.size()) + int(MemoFiles.size());
}

// ---- Publish ----

bool TLxDSAppendSharedManager::AppendManuals()
{
    if (!ManualsToAppend)
        return TransferIndex(true);
    // The folders are checked before the first manual is written, so a link among them stops the
    // append with nothing half done.
    for (const char* folder : {"database/Folvane/", "database/finds/", "database/devices/", "database/pdf/"})
        if (Linked(SharedTree + QLatin1String(folder)))
            return false;
    try {
        TLxFovIOManager* io = KesGetIOManager();
        KesSetHostLogFile(io ? io->GetChangeShareLogFileName() : QString());
        OstLoadSQLiteLibrary();
        bool all = false;
        {
            // The records go into the staged index, not the share's. The inner block closes and
            // destroys the writer before TransferIndex copies the file.
            std::unique_ptr<TLxDBIndexDatabseConv> writer
                = CreateIndexDatabase(0, false, LocalTree + QStringLiteral("syncdata/folindex.osql"));
            if (writer) {
                int appended = 0;
                for (const auto& record : *ManualsToAppend) {
                    Progress();
                    if (AppendDBManual(record.get(), writer.get(), LocalTree + QStringLiteral("database/"),
                            SharedTree + QStringLiteral("database/"), LocalTree + QStringLiteral("syncdata/")))
                        ++appended;
                }
                writer->Close();
                // The index is published only if every manual went through: with 4 of 5 appended
                // the share keeps its old index.
                all = appended == int(ManualsToAppend->size());
            }
        }
        return all && TransferIndex(true);
    } catch (...) {
        return false;
    }
}

bool TLxDSAppendSharedManager::PublishFuzzy() { return TransferFuzzy(true); }

// Data files go first and the tree file last, so the share does not get a tree whose data files
// are still missing. A data file that fails does not stop the others, but it keeps the tree file
// back.
bool TLxDSAppendSharedManager::PublishUserData(TLxUserDataKind Kind, const QStringList& Files, bool KeepStaged)
{
    try {
        TLxFovIOManager* io = KesGetIOManager();
        const Place p = PlaceOf(Kind);
        const QString sharedFolder = OstIncludeTrailingBackslash(OstExtractFileDir(p.shared));
        bool ok = true;
        for (const QString& name : Files) {
            Progress();
            if (Linked(sharedFolder + name)) {
                ok = false;
                continue;
            }
            KesForceDataFolder(sharedFolder, false, 0);
            if (io && io->SafeCopyFile(p.dataFolder + name, sharedFolder + name, 2)) {
                if (!KeepStaged)
                    OstDeleteFile(p.dataFolder + name, 0);
            } else {
                ok = false;
            }
        }
        if (!ok)
            return false;
        return TransferFile(p.staged, p.shared, true, KesUserDataRootElement(Kind));
    } catch (...) {
        return false;
    }
}

bool TLxDSAppendSharedManager::PublishChecklist() { return PublishUserData(ludkCHECKLIST, ChecklistFiles, false); }
bool TLxDSAppendSharedManager::PublishBookmark() { return PublishUserData(ludkBOOKMARK, BookmarkFiles, false); }
// Memos keep their staged data files because the staging folder is also where this PC keeps its
// memo data.
bool TLxDSAppendSharedManager::PublishMemo() { return PublishUserData(ludkMEMO, MemoFiles, true); }
