/*
 * Carries out the file work of a task and reports on it. A TLxDSFileCollection is filled with
 * copy, move and delete items; Prepare looks up which sides exist, then RunCopies and RunDeletes
 * work through the items of one phase and leave folders that cannot go yet to RunDeferred. Restore
 * takes back finished copies of phase 0. Progress, log lines and the cancel state pass through the
 * action object given to the collection. Copies whose source state is still unknown are not run,
 * so Prepare has to come first for them.
 */
#include "LxDSCustomFileActions.h"

#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kBoundedLogSize = 1000000;
// Times are counted in days, so intervals in milliseconds are multiplied by this: 1000 ms is about
// 0.0000116 day.
constexpr double kMsDays = 1.0 / 86400000.0;

// "Folder/Name" split into "Folder/" and "Name" (a trailing '/' is dropped first).
void SplitPath(const QString& FullPath, QString& Folder, QString& Name)
{
    const QString path = OstExcludeTrailingBackslash(FullPath);
    // "a/b/c/" gives "a/b/" and "c". The folder keeps its slash because FullPath joins the parts
    // without adding one; a path without a slash is all name.
    const qsizetype cut = path.lastIndexOf(u'/');
    Folder = cut >= 0 ? path.left(cut + 1) : QString();
    Name = cut >= 0 ? path.mid(cut + 1) : path;
}

QString ParentOf(const QString& Path)
{
    const QString path = OstExcludeTrailingBackslash(Path);
    const qsizetype cut = path.lastIndexOf(u'/');
    // A slash at position 0 gives an empty result, so for "/x" the root is not offered for
    // removal.
    return cut > 0 ? path.left(cut) : QString();
}

// Closes the quote and the bracket that the caller's log text has opened.
QString Outcome(bool Ok) { return Ok ? QStringLiteral("\") ... Success") : QStringLiteral("\") ... Error"); }

} // namespace

// ---------------------------------------------------------------------------------------

TLxDataShareCustomCommandActionObject::TLxDataShareCustomCommandActionObject(
    TLxDataShareActionHost* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : FManager(Manager), FCommand(Command), FMethod(Method)
{
    const win::TDateTime now = Now();
    // All three limits start at the present time, so the first update of each kind is not held
    // back.
    FNextProgressAt = FNextFileCountAt = FNextTotalCountAt = now;
    FProgressWindow = FManager ? FManager->GetProgressWindow() : 0;
}

TLxDataShareCustomCommandActionObject::~TLxDataShareCustomCommandActionObject()
{
    // Manager and command are only borrowed: the pointers are cleared and nothing is deleted.
    FManager = nullptr;
    FCommand = nullptr;
}

win::TDateTime TLxDataShareCustomCommandActionObject::Now() const { return Clock ? Clock() : win::Now(); }

bool TLxDataShareCustomCommandActionObject::GetLogFileName(QString& FileName)
{
    // With no name and false, PrepareLog falls back to the common log and deletes it only when it
    // has grown too large.
    FileName.clear();
    return false;
}

void TLxDataShareCustomCommandActionObject::AssignCommand(int, TLxDataShareTaskCommandItem*) { }

void TLxDataShareCustomCommandActionObject::PrepareLog()
{
    QString name;
    const bool fresh = GetLogFileName(name);
    if (name.isEmpty())
        name = KesGetLogFileName();
    FLogFileName = name;
    if (!name.isEmpty()) {
        std::int64_t size = 0;
        // The old log goes before new lines are written: at once when a fresh one was asked for,
        // otherwise only above 1,000,000 bytes.
        if (fresh || (OstGetFileSize(name, size, 0) && size > kBoundedLogSize))
            OstDeleteFile(name, 0);
    }
    AssignCommand(FMethod, FCommand);
    SendProgress(true);
}

void TLxDataShareCustomCommandActionObject::WriteLog(const QString& Text)
{
    // PrepareLog sets the name, so text written before it has run is dropped.
    if (!FLogFileName.isEmpty())
        OstWriteLog(Text, FLogFileName, true, false, KesLogSizeLimit);
}

// ---- Progress ----

bool TLxDataShareCustomCommandActionObject::Changed()
{
    // The callback runs before the flag is read, so a cancel made inside it counts at once.
    if (OnProgress)
        OnProgress(this);
    return !FCancelled;
}

bool TLxDataShareCustomCommandActionObject::SetProgress(int Position, int Total)
{
    FPosition = Position;
    FTotal = Total;
    Changed();
    return SendProgress(true);
}

bool TLxDataShareCustomCommandActionObject::RebaseProgress(int Count)
{
    int position = 0;
    // Makes room for Count further steps, and exactly Count remain afterwards. At 50 of 100 with
    // Count 30, the position becomes 0.5 * 80 = 40 and the total 70; with nothing done yet the
    // result is 0 of 30.
    if (FPosition > 0 && FTotal > 0)
        position = int(std::lround(double(FPosition) / double(FTotal) * double(FPosition + Count)));
    FPosition = position;
    FTotal = position + Count;
    Changed();
    return SendProgress(true);
}

bool TLxDataShareCustomCommandActionObject::SetProgressPosition(int Value)
{
    FPosition = std::min(Value, FTotal);
    Changed();
    return SendProgress(true);
}

bool TLxDataShareCustomCommandActionObject::StepProgress(int Count)
{
    // A negative Count jumps to the end; otherwise the sum is capped, so 9 of 10 stepped by 3
    // gives 10.
    FPosition = Count < 0 ? FTotal : std::min(FPosition + Count, FTotal);
    Changed();
    // Not forced, since steps come often: a message inside the interval is skipped, but the
    // position is kept for the next one.
    return SendProgress(false);
}

bool TLxDataShareCustomCommandActionObject::StepBack(int Count)
{
    // A negative Count goes back to the start, and the position does not fall below 0.
    FPosition = Count < 0 ? 0 : std::max(FPosition - Count, 0);
    Changed();
    return SendProgress(false);
}

bool TLxDataShareCustomCommandActionObject::SetProgressActive(bool Active)
{
    FProgressActive = Active;
    return SendProgress(true);
}

win::HWND TLxDataShareCustomCommandActionObject::LiveProgressWindow()
{
    // A closed window is forgotten, since Windows may later give the same handle to another
    // window. The work goes on without a display.
    if (FProgressWindow != 0 && !win::IsWindow(FProgressWindow))
        FProgressWindow = 0;
    return FProgressWindow;
}

bool TLxDataShareCustomCommandActionObject::SendProgress(bool Force)
{
    if (FProgressWindow == 0)
        return !FCancelled;
    const win::TDateTime now = Now();
    // Position 0 passes the time check, so a start or a reset is shown at once.
    if (!Force && now < FNextProgressAt && FPosition > 0)
        return !FCancelled;
    const win::HWND window = LiveProgressWindow();
    if (window == 0)
        return !FCancelled;
    const bool ok = KesSendProgressRatio(window, FProgressActive, FPosition, FTotal);
    // A failed send to a live window cancels the action. The flag is not cleared here, so later
    // calls return false as well.
    if (!ok)
        FCancelled = true;
    // The time is read again because the send may have waited on the window, which could already
    // have used up the interval.
    FNextProgressAt = Now() + ProgressIntervalMs * kMsDays;
    return ok && !FCancelled;
}

void TLxDataShareCustomCommandActionObject::SetFileCount(int Index, int Count, bool Force)
{
    // Stored before the tests below, so the counts stay right even when no message goes out.
    FFileIndex = std::min(Index, Count);
    FFileCount = Count;
    const win::HWND window = LiveProgressWindow();
    if (window == 0)
        return;
    const win::TDateTime now = Now();
    // The first and last index ignore the time limit, so with 40 files the display is not left
    // standing at 39.
    if (!Force && now < FNextFileCountAt && FFileIndex > 0 && FFileIndex < FFileCount)
        return;
    win::SendMessage(window, KesMsgLxDatSrvFileCount(), win::WPARAM(FFileIndex), win::LPARAM(FFileCount));
    FNextFileCountAt = Now() + FileCountIntervalMs * kMsDays;
}

void TLxDataShareCustomCommandActionObject::SetFileIndex(int Index)
{
    SetFileCount(std::min(Index, FFileCount), FFileCount, false);
}

void TLxDataShareCustomCommandActionObject::StepFileIndex(int Count)
{
    // A negative Count means all files; SetFileCount caps the sum.
    SetFileCount(Count < 0 ? FFileCount : FFileIndex + Count, FFileCount, false);
}

void TLxDataShareCustomCommandActionObject::SetTotalCount(int Index, int Count, bool Force)
{
    FTotalIndex = std::min(Index, Count);
    FTotalCount = Count;
    const win::HWND window = LiveProgressWindow();
    if (window == 0)
        return;
    const win::TDateTime now = Now();
    // Works like the file count but has its own time limit, so one counter does not hold back the
    // other.
    if (!Force && now < FNextTotalCountAt && FTotalIndex > 0 && FTotalIndex < FTotalCount)
        return;
    win::SendMessage(window, KesMsgLxDatSrvTotalCount(), win::WPARAM(FTotalIndex), win::LPARAM(FTotalCount));
    FNextTotalCountAt = Now() + TotalCountIntervalMs * kMsDays;
}

void TLxDataShareCustomCommandActionObject::SendSection(int A, int B)
{
    const win::HWND window = LiveProgressWindow();
    // Each value is cut to its low 16 bits, so -1 arrives as 65535.
    if (window != 0)
        win::SendMessage(window, KesMsgLxDatSrvUpdateSection(), win::WPARAM(A & 0xFFFF), win::LPARAM(B & 0xFFFF));
}

win::HWND TLxDataShareCustomCommandActionObject::GetOwnerWindow() { return FManager ? FManager->GetOwnerWindow() : 0; }

win::HWND TLxDataShareCustomCommandActionObject::GetProgressWindow()
{
    return FManager ? FManager->GetProgressWindow() : 0;
}

bool TLxDataShareCustomCommandActionObject::HasPendingDBConverts() { return FManager && FManager->ExistsDBConvert(); }

// ---------------------------------------------------------------------------------------

TLxDSDeleteFolderItem* TLxDSDeleteFolderCollection::Add(const QString& Path, TLxDSFileItem* Item)
{
    const int length = int(Path.size());
    auto at = FItems.end();
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        // Shorter and equal lengths come first, so every possible duplicate has been met before a
        // longer path ends the loop.
        if ((*it)->Length == length && (*it)->Path.compare(Path, Qt::CaseInsensitive) == 0)
            return nullptr;
        // Inserting before the first longer path keeps the list sorted by length, which
        // RunDeferred depends on.
        if ((*it)->Length > length) {
            at = it;
            break;
        }
    }
    auto item = std::make_unique<TLxDSDeleteFolderItem>();
    item->Path = Path;
    item->Length = length;
    item->Item = Item;
    return FItems.insert(at, std::move(item))->get();
}

// ---------------------------------------------------------------------------------------

TLxDSFileCollection::TLxDSFileCollection(TLxDataShareCustomCommandActionObject* Action) : FAction(Action) { }

TLxDSFileCollection::~TLxDSFileCollection() { BeforeDestruction(); }

void TLxDSFileCollection::SetRoot(int Index, const QString& Folder)
{
    // FullPath needs the closing separator. An empty root stays empty, so that a side may hold a
    // complete path by itself; an index outside 0 to 3 is ignored.
    if (Index >= 0 && Index < 4)
        FRoots[Index] = Folder.isEmpty() ? QString() : OstIncludeTrailingBackslash(Folder);
}

QString TLxDSFileCollection::GetRoot(int Index) const { return Index >= 0 && Index < 4 ? FRoots[Index] : QString(); }

QString TLxDSFileCollection::FullPath(const TLxDSPathNameInfo& Side) const
{
    // Plain joining, so Path must be empty or end in a slash: "D:/x/", "a/" and "f.dat" give
    // "D:/x/a/f.dat".
    return GetRoot(Side.Root) + Side.Path + Side.FileName;
}

TLxDSDeleteFileItem* TLxDSFileCollection::AddDelete(
    int Root, const QString& Path, const QString& FileName, int Phase, bool IsFolder, bool RemoveEmptyParent)
{
    auto* item = new TLxDSDeleteFileItem;
    item->Phase = win::BYTE(Phase);
    item->IsFolder = IsFolder;
    item->Target.Root = win::BYTE(Root);
    item->Target.Path = Path;
    item->Target.FileName = FileName;
    // Taken as present without a look at the disk: Prepare passes over delete items, and
    // RunDeletes wants state 1.
    item->Target.State = 1;
    item->Target.RemoveEmptyParent = RemoveEmptyParent;
    Add(item);
    return item;
}

TLxDSDeleteFileItem* TLxDSFileCollection::AddDeleteByPath(
    int Root, const QString& FullPath, int Phase, bool IsFolder, bool RemoveEmptyParent)
{
    QString folder, name;
    SplitPath(FullPath, folder, name);
    return AddDelete(Root, folder, name, Phase, IsFolder, RemoveEmptyParent);
}

TLxDSCopyFileItem* TLxDSFileCollection::AddCopy(int SrcRoot, const QString& SrcPath, const QString& SrcName,
    int SrcState, int DestRoot, const QString& DestPath, const QString& DestName, int DestState, int Phase,
    bool IsFolder)
{
    auto* item = new TLxDSCopyFileItem;
    item->Phase = win::BYTE(Phase);
    item->IsFolder = IsFolder;
    item->Source.Root = win::BYTE(SrcRoot);
    item->Source.Path = SrcPath;
    item->Source.FileName = SrcName;
    // A state of 0 is looked up by Prepare; any other value is taken as given.
    item->Source.State = win::BYTE(SrcState);
    item->Dest.Root = win::BYTE(DestRoot);
    item->Dest.Path = DestPath;
    item->Dest.FileName = DestName;
    item->Dest.State = win::BYTE(DestState);
    Add(item);
    return item;
}

TLxDSCopyFileItem* TLxDSFileCollection::AddCopyByPath(int SrcRoot, const QString& SrcFullPath, int SrcState,
    int DestRoot, const QString& DestFullPath, int DestState, int Phase, bool IsFolder)
{
    QString srcFolder, srcName, destFolder, destName;
    SplitPath(SrcFullPath, srcFolder, srcName);
    SplitPath(DestFullPath, destFolder, destName);
    return AddCopy(SrcRoot, srcFolder, srcName, SrcState, DestRoot, destFolder, destName, DestState, Phase, IsFolder);
}

TLxDSCopyFileItem* TLxDSFileCollection::AddMove(int SrcRoot, const QString& SrcPath, const QString& SrcName,
    int SrcState, int DestRoot, const QString& DestPath, const QString& DestName, int DestState, bool IsFolder,
    bool RemoveEmptyParent)
{
    TLxDSCopyFileItem* item
        = AddCopy(SrcRoot, SrcPath, SrcName, SrcState, DestRoot, DestPath, DestName, DestState, 1, IsFolder);
    // A move is a phase 1 copy whose source is deleted afterwards. Restore undoes phase 0 only, so
    // it leaves a move alone while that phase stands.
    item->Source.Move = true;
    item->Source.RemoveEmptyParent = RemoveEmptyParent;
    return item;
}

TLxDSCopyFileItem* TLxDSFileCollection::AddCopyByPathEx(int SrcRoot, const QString& SrcFullPath, int SrcState,
    int DestRoot, const QString& DestFullPath, int DestState, bool IsFolder, bool RemoveEmptyParent)
{
    QString srcFolder, srcName, destFolder, destName;
    SplitPath(SrcFullPath, srcFolder, srcName);
    SplitPath(DestFullPath, destFolder, destName);
    // This plans a move, not a plain copy: the source is deleted once it has been copied.
    return AddMove(
        SrcRoot, srcFolder, srcName, SrcState, DestRoot, destFolder, destName, DestState, IsFolder, RemoveEmptyParent);
}

TLxDSFileItem* TLxDSFileCollection::RetargetOrAddDelete(
    int Root, const QString& Path, const QString& FileName, int State, int Phase, bool IsFolder)
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* copy = dynamic_cast<TLxDSCopyFileItem*>(GetEntry(i));
        // Root, folder and name are compared as stored, not as a joined path, so the same file
        // split differently is not recognised. Case is ignored, as is usual for Windows file
        // names.
        if (!copy || copy->IsFolder != IsFolder || copy->Dest.Root != Root
            || copy->Dest.FileName.compare(FileName, Qt::CaseInsensitive) != 0
            || copy->Dest.Path.compare(Path, Qt::CaseInsensitive) != 0)
            continue;
        // The planned copy is kept and changed, because a separate delete of the same target could
        // remove what the copy has written.
        copy->Dest.State = win::BYTE(State);
        copy->Phase = win::BYTE(Phase);
        return copy;
    }
    return AddDelete(Root, Path, FileName, Phase, IsFolder, true);
}

// ---- Running ----

bool TLxDSFileCollection::Cancelled() const { return FAction && FAction->GetCancelled(); }

void TLxDSFileCollection::Log(const QString& Text)
{
    if (FAction)
        FAction->WriteLog(Text);
}

void TLxDSFileCollection::ProcessMessages() { OstProcessMessages(10); }

int TLxDSFileCollection::CountProcessed() const
{
    // Failed items count as well, so the file index also moves past them.
    return FilesDone + FileDeletesFailed + FileCopiesFailed + FoldersDone + FolderDeletesFailed + FolderCopiesFailed;
}

bool TLxDSFileCollection::ReportDone()
{
    // Without an action nobody can cancel, so the run goes on.
    if (!FAction)
        return true;
    const bool goOn = FAction->StepProgress(1);
    FAction->SetFileIndex(CountProcessed());
    return goOn;
}

void TLxDSFileCollection::ReportFailed()
{
    // The bar does not step. The result can be dropped because a cancel stays in the action, where
    // the run loops ask for it.
    if (FAction)
        FAction->SendProgress(false);
}

void TLxDSFileCollection::RecordDone(TLxDSFileItem* Item)
{
    // Status is 0 while an item waits, 1 when done and 2 when failed. The run loops take only 0,
    // so a finished item is not run again.
    Item->Status = 1;
    ++(Item->IsFolder ? FoldersDone : FilesDone);
}

void TLxDSFileCollection::RecordDeleteFailed(TLxDSFileItem* Item)
{
    Item->Status = 2;
    ++(Item->IsFolder ? FolderDeletesFailed : FileDeletesFailed);
}

void TLxDSFileCollection::RecordCopyFailed(TLxDSFileItem* Item)
{
    Item->Status = 2;
    ++(Item->IsFolder ? FolderCopiesFailed : FileCopiesFailed);
}

void TLxDSFileCollection::DeferFolder(const QString& Folder, TLxDSFileItem* Item)
{
    if (Folder.isEmpty())
        return;
    if (!FDeferred)
        FDeferred = std::make_unique<TLxDSDeleteFolderCollection>();
    // Without the separator, "a/b/" and "a/b" are one entry, and their lengths compare correctly.
    FDeferred->Add(OstExcludeTrailingBackslash(Folder), Item);
}

void TLxDSFileCollection::RemoveParent(const QString& File, TLxDSFileItem* Item)
{
    const QString parent = ParentOf(File);
    // The parent is tried at once; if it cannot go yet, for instance because it still holds other
    // files, it is left for the end of the run.
    if (!parent.isEmpty() && !OstRemoveDirectory(parent, 0))
        DeferFolder(parent, Item);
}

void TLxDSFileCollection::CheckSide(TLxDSPathNameInfo& Side, bool IsFolder)
{
    // Only state 0, not yet known, is looked up, and it becomes 1 for present or 2 for absent.
    // Without an I/O manager it stays 0.
    if (Side.State != 0 || (Side.Path.isEmpty() && Side.FileName.isEmpty()))
        return;
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return;
    const QString path = FullPath(Side);
    const bool exists = IsFolder ? io->DirectoryExists(path, 0, 3) : io->FileExists(path, 0, 3);
    Side.State = exists ? 1 : 2;
}

bool TLxDSFileCollection::Prepare()
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* copy = dynamic_cast<TLxDSCopyFileItem*>(GetEntry(i));
        if (!copy)
            continue;
        CheckSide(copy->Source, copy->IsFolder);
        CheckSide(copy->Dest, copy->IsFolder);
        if (copy->Source.State == 3 || copy->Dest.State == 3) {
            copy->Phase = 1;
        } else if (copy->Source.State == 2 && copy->Dest.State == 1) {
            // The source went: its old copy goes too.
            auto* stale = new TLxDSDeleteFileItem;
            stale->Phase = 1;
            stale->IsFolder = copy->IsFolder;
            // The values come from the old entry, so they are copied before Delete takes it out.
            stale->Target = copy->Dest;
            stale->Target.State = 1;
            stale->Target.Move = false;
            stale->Target.RemoveEmptyParent = true;
            // The new item gets the same index, so the loop neither skips nor repeats an entry.
            Delete(i);
            Insert(i, stale);
        } else if (copy->Source.State == 1 && copy->Dest.State == 1) {
            // This copy would overwrite an existing target, so it leaves phase 0: Restore deletes
            // the targets of that phase, and a file that was there before would be lost.
            copy->Phase = 1;
        }
    }
    return true;
}

void TLxDSFileCollection::RunDeferred()
{
    if (!FDeferred)
        return;
    TLxFovIOManager* io = KesGetIOManager();
    // Going from the longest path to the shortest takes "a/b/c" before "a/b", so an outer folder
    // may have become empty by its turn.
    for (int i = FDeferred->Count() - 1; i >= 0; --i) {
        TLxDSDeleteFolderItem* folder = FDeferred->Item(i);
        bool removed = true;
        // A folder that has gone in the meantime counts as removed.
        if (io && io->DirectoryExists(folder->Path, 0, 3))
            removed = OstRemoveDirectory(folder->Path, 0);
        if (removed)
            Log(QStringLiteral("[DSFile] DeleteDir(\"") + folder->Path + Outcome(true));
        TLxDSFileItem* item = folder->Item;
        // An item already done keeps its status, such as a moved folder whose target was made. One
        // counted as failed leaves that count first, so it is not counted twice.
        if (item && item->Status != 1) {
            if (item->Status == 2)
                --(item->IsFolder ? FolderDeletesFailed : FileDeletesFailed);
            if (removed)
                RecordDone(item);
            else
                RecordDeleteFailed(item);
        }
    }
    FDeferred->Clear();
}

bool TLxDSFileCollection::RunCopies(int Phase, bool AlwaysCopy)
{
    // Folders left over from a cancelled run must not be removed by this one.
    if (FDeferred)
        FDeferred->Clear();
    const bool cancelledAtStart = Cancelled();
    // Failed folder removals are missing from this sum and from the one at the end, so a folder
    // left behind does not make the result false.
    const int failedBefore = FileDeletesFailed + FileCopiesFailed + FolderCopiesFailed;
    TLxFovIOManager* io = KesGetIOManager();
    bool stop = false;
    for (int pass = 0; pass < 2 && !stop && !Cancelled(); ++pass) {
        // The first pass makes the planned folders, the second copies the files.
        const bool folders = pass == 0;
        for (int i = 0; i < GetCount() && !stop; ++i) {
            auto* item = dynamic_cast<TLxDSCopyFileItem*>(GetEntry(i));
            if (!item || item->Status != 0 || item->Phase != Phase || item->IsFolder != folders
                || item->Source.State != 1)
                continue;
            const QString source = FullPath(item->Source);
            const QString dest = FullPath(item->Dest);
            bool goOn = true;
            if (item->IsFolder) {
                if (KesForceDataFolder(dest, true, 0)) {
                    Log(QStringLiteral("[DSFile] MakeDir(\"") + dest + Outcome(true));
                    // The files inside move only in the second pass, so a source folder that still
                    // holds them is deferred.
                    if (item->Source.Move && !OstRemoveDirectory(source, 0))
                        DeferFolder(source, item);
                    RecordDone(item);
                    goOn = ReportDone();
                } else {
                    RecordCopyFailed(item);
                    ReportFailed();
                }
            } else {
                bool needed = true;
                // A comparison can save the copy only where both sides exist. A move is copied
                // regardless, and a comparison that fails counts as different. A copy found
                // needless is still recorded as done.
                if (!AlwaysCopy && !item->Source.Move && item->Source.State == 1 && item->Dest.State == 1) {
                    bool same = false;
                    needed = !(io && io->IsSameFile(source, dest, 1, same) && same);
                }
                bool copied = true;
                // The chain stops at its first failure: if the folder cannot be made, no copy is
                // tried, and without an I/O manager the item fails.
                if (needed) {
                    ProcessMessages();
                    // Folders of new files are made as the copy needs them.
                    copied = io && KesForceFileFolder(dest, false, 0) && io->SafeCopyFile(source, dest, 2);
                    Log(QStringLiteral("[DSFile] CopyFile(\"") + source + QStringLiteral("\", \"") + dest
                        + Outcome(copied));
                }
                // The source is deleted only after a successful copy, so a failed copy leaves it
                // in place. If the delete fails, the new file stays and the item counts as a
                // failed delete.
                if (copied && item->Source.Move) {
                    ProcessMessages();
                    if (OstDeleteFile(source, 0)) {
                        if (item->Source.RemoveEmptyParent)
                            RemoveParent(source, item);
                        RecordDone(item);
                        goOn = ReportDone();
                    } else {
                        Log(QStringLiteral("[DSFile] DeleteFile(\"") + source + Outcome(false));
                        RecordDeleteFailed(item);
                        ReportFailed();
                    }
                } else if (copied) {
                    RecordDone(item);
                    goOn = ReportDone();
                } else {
                    RecordCopyFailed(item);
                    goOn = ReportDone();
                }
            }
            if (!goOn || Cancelled())
                stop = true;
        }
    }
    if (Cancelled())
        return !cancelledAtStart;
    // Reached only without a cancel, when the files have been moved and their source folders may
    // be empty.
    RunDeferred();
    return FileDeletesFailed + FileCopiesFailed + FolderCopiesFailed == failedBefore;
}

bool TLxDSFileCollection::RunDeletes(int Phase)
{
    if (FDeferred)
        FDeferred->Clear();
    const bool cancelledAtStart = Cancelled();
    const int failedBefore = FileDeletesFailed + FileCopiesFailed + FolderCopiesFailed;
    bool stop = false;
    for (int pass = 0; pass < 2 && !stop && !Cancelled(); ++pass) {
        // The other way round from RunCopies: files go first, so their folders can be empty when
        // the second pass comes.
        const bool folders = pass == 1;
        // Going backwards takes later entries first, so a subfolder listed after its parent is
        // tried before it.
        for (int i = GetCount() - 1; i >= 0 && !stop; --i) {
            auto* item = dynamic_cast<TLxDSDeleteFileItem*>(GetEntry(i));
            if (!item || item->Status != 0 || item->Phase != Phase || item->IsFolder != folders
                || item->Target.State != 1)
                continue;
            const QString target = OstExcludeTrailingBackslash(FullPath(item->Target));
            bool goOn = true;
            ProcessMessages();
            if (item->IsFolder) {
                if (OstRemoveDirectory(target, 0)) {
                    Log(QStringLiteral("[DSFile] DeleteDir(\"") + target + Outcome(true));
                    RecordDone(item);
                    ReportFailed();
                } else {
                    // Not counted as a failure yet, since RunDeferred tries the folder again.
                    DeferFolder(target, item);
                }
            } else {
                if (OstDeleteFile(target, 0)) {
                    Log(QStringLiteral("[DSFile] DeleteFile(\"") + target + Outcome(true));
                    RecordDone(item);
                    goOn = ReportDone();
                } else {
                    Log(QStringLiteral("[DSFile] DeleteFile(\"") + target + Outcome(false));
                    RecordDeleteFailed(item);
                    ReportFailed();
                }
                // No item is passed, so what becomes of the parent folder changes no count.
                if (item->Target.RemoveEmptyParent)
                    RemoveParent(target, nullptr);
            }
            if (!goOn || Cancelled())
                stop = true;
        }
    }
    if (Cancelled())
        return !cancelledAtStart;
    RunDeferred();
    return FileDeletesFailed + FileCopiesFailed + FolderCopiesFailed == failedBefore;
}

void TLxDSFileCollection::Restore()
{
    if (FDeferred)
        FDeferred->Clear();
    // A cancel is not tested in these loops, so a cancelled action can still undo its copies.
    for (int pass = 0; pass < 2; ++pass) {
        const bool folders = pass == 1;
        for (int i = GetCount() - 1; i >= 0; --i) {
            auto* item = dynamic_cast<TLxDSCopyFileItem*>(GetEntry(i));
            if (!item || item->Phase != 0 || item->Status != 1 || item->IsFolder != folders)
                continue;
            const QString dest = OstExcludeTrailingBackslash(FullPath(item->Dest));
            if (item->IsFolder) {
                if (!OstRemoveDirectory(dest, 0))
                    DeferFolder(dest, nullptr);
                ReportFailed();
                ++Restored;
            } else {
                OstDeleteFile(dest, 0);
                Log(QStringLiteral("[DSFile] RestoreFile(\"") + dest + QStringLiteral("\")"));
                if (FAction)
                    FAction->StepBack(1);
                ++Restored;
                // RunCopies makes missing folders that have no item of their own, so the folder
                // around a deleted copy is tried as well.
                RemoveParent(dest, nullptr);
            }
        }
    }
    RunDeferred();
}

// ---------------------------------------------------------------------------------------

TLxDSCustomFileActions::TLxDSCustomFileActions(
    TLxDataShareActionHost* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDataShareCustomCommandActionObject(Manager, Command, Method),
      FFilePlan(std::make_unique<TLxDSFileCollection>(this))
{
}

// The plan is a member and so is destroyed before the base object it points back to.
TLxDSCustomFileActions::~TLxDSCustomFileActions() = default;

// ---------------------------------------------------------------------------------------

void TDSRequestUpdateDBFileCollection::Add(const QString& Name, const QString& Line1, const QString& Line2)
{
    FItems.push_back(TDSRequestUpdateDBFileItem{Name, Line1, Line2});
}

bool TDSRequestUpdateDBFileCollection::WriteAll()
{
    TLxFovIOManager* io = KesGetIOManager();
    bool any = false;
    // One failed file does not stop the others, and a single success is enough for true.
    for (const TDSRequestUpdateDBFileItem& item : FItems)
        if (io && io->WriteRequestUpdateDBFile(item.Name, item.Line1, item.Line2))
            any = true;
    if (any) {
        const win::HWND server = KesFindDBServerWindow();
        // One message covers all the files and goes out after the last is written.
        // SendNotifyMessage does not wait for a window of another thread, so a busy server does
        // not hold up this program.
        if (server != 0)
            win::SendNotifyMessage(server, KesMsgLxDbSrvRequestUpdate(), 0, 0);
    }
    return any;
}
