#include "LxDSCustomFileActions.h"

#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxFovIOManager.h"
#include "kesLxStartupCheck.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kBoundedLogSize = 1000000;

QString Outcome(bool Ok)
{
    return Ok ? QStringLiteral(" Success") : QStringLiteral(" Error");
}

bool FolderIsEmpty(const QString& Folder)
{
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(OstIncludeTrailingBackslash(Folder) + QStringLiteral("*.*"),
                                    win::FILE_ATTRIBUTE_DIRECTORY, rec, 0);
    bool empty = true;
    while (error == 0 && empty) {
        if (rec.Name != QStringLiteral(".") && rec.Name != QStringLiteral(".."))
            empty = false;
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return empty;
}

} // namespace

// ---------------------------------------------------------------------------------------

TLxDataShareCustomCommandActionObject::TLxDataShareCustomCommandActionObject() = default;

TLxDataShareCustomCommandActionObject::~TLxDataShareCustomCommandActionObject() = default;

bool TLxDataShareCustomCommandActionObject::GetLogFileName(QString& FileName)
{
    FileName.clear();
    return false;
}

void TLxDataShareCustomCommandActionObject::PrepareLog()
{
    QString name;
    const bool fresh = GetLogFileName(name);
    FLogFileName = name;
    if (name.isEmpty())
        return;
    std::int64_t size = 0;
    if (fresh || (OstGetFileSize(name, size, 0) && size > kBoundedLogSize))
        OstDeleteFile(name, 0);
}

void TLxDataShareCustomCommandActionObject::WriteLog(const QString& Text)
{
    if (!FLogFileName.isEmpty())
        OstWriteLog(Text, FLogFileName, true, false, 0);
}

void TLxDataShareCustomCommandActionObject::SetFileCount(int Index, int Count, bool Force)
{
    if (Force || Index != FFileIndex || Count != FFileCount) {
        FFileIndex = Index;
        FFileCount = Count;
    }
}

void TLxDataShareCustomCommandActionObject::SetTotalCount(int Index, int Count, bool Force)
{
    if (Force || Index != FTotalIndex || Count != FTotalCount) {
        FTotalIndex = Index;
        FTotalCount = Count;
    }
}

void TLxDataShareCustomCommandActionObject::SetProgressActive(bool Active)
{
    FProgressActive = Active;
}

bool TLxDataShareCustomCommandActionObject::StepProgress(int Count)
{
    FPosition = std::min(FTotal, FPosition + std::max(0, Count));
    if (OnProgress)
        OnProgress(this);
    return !FCancelled;
}

void TLxDataShareCustomCommandActionObject::RebaseProgress(int Count)
{
    Count = std::max(0, Count);
    if (FTotal <= 0 || FPosition >= FTotal) {
        FTotal = FPosition + Count;
        return;
    }
    const double shown = double(FPosition) / double(FTotal);
    const int total = int(std::ceil(double(Count) / (1.0 - shown)));
    FPosition = std::max(0, total - Count);
    FTotal = std::max(total, FPosition + Count);
}

void TLxDataShareCustomCommandActionObject::SetProgressPosition(int Position)
{
    FPosition = std::clamp(Position, 0, std::max(0, FTotal));
    if (OnProgress)
        OnProgress(this);
}

// ---------------------------------------------------------------------------------------

TLxDSFileCollection::TLxDSFileCollection(TLxDataShareCustomCommandActionObject* Owner) : FOwner(Owner) {}

TLxDSFileCollection::~TLxDSFileCollection() = default;

namespace {

TLxDSFileItem* NewItem(bool IsCopy, int Root, const QString& Path, int State, bool IsFolder, int Phase)
{
    auto* item = new TLxDSFileItem;
    item->IsCopy = IsCopy;
    item->Root = Root;
    item->SourcePath = Path;
    item->SourceState = State;
    item->IsFolder = IsFolder;
    item->Phase = Phase;
    return item;
}

} // namespace

void TLxDSFileCollection::AddCopyByPathEx(int Root, const QString& SourcePath, int SourceState, int DestRoot,
                                          const QString& DestPath, int DestState, bool IsFolder,
                                          bool RemoveEmptySourceFolder, int Phase)
{
    TLxDSFileItem* item = NewItem(true, Root, SourcePath, SourceState, IsFolder, Phase);
    item->DestRoot = DestRoot;
    item->DestPath = DestPath;
    item->DestState = DestState;
    item->RemoveEmptySourceFolder = RemoveEmptySourceFolder;
    Add(item);
}

void TLxDSFileCollection::AddDeleteByPath(int Root, const QString& Path, int State, bool IsFolder, int Phase)
{
    Add(NewItem(false, Root, Path, State, IsFolder, Phase));
}

void TLxDSFileCollection::Prepare()
{
    for (int i = 0; i < GetCount(); ++i)
        GetItem(i)->Done = false;
}

bool TLxDSFileCollection::RemoveFolderIfEmpty(const QString& Folder, bool& Removed)
{
    Removed = false;
    const QString folder = OstExcludeTrailingBackslash(Folder);
    if (!OstDirectoryExists(folder, 0)) {
        Removed = true;
        return true;
    }
    if (!FolderIsEmpty(folder))
        return true;
    Removed = OstRemoveDirectory(folder, 0);
    FOwner->WriteLog(QStringLiteral("[DSFile] DeleteDir(") + folder + u')' + Outcome(Removed));
    return Removed;
}

void TLxDSFileCollection::RetryFolders(QStringList& Folders)
{
    std::stable_sort(Folders.begin(), Folders.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : Folders) {
        bool removed = false;
        RemoveFolderIfEmpty(folder, removed);
    }
    Folders.clear();
}

bool TLxDSFileCollection::RunCopy(TLxDSFileItem* Item, QStringList& Retry)
{
    const QString source = Item->SourcePath;
    const QString dest = Item->DestPath;
    // A source that an earlier entry took already leaves nothing to do.
    if (!OstFileExists(source, 0))
        return true;
    const QString destFolder = OstExtractFileDir(dest);
    if (!OstDirectoryExists(destFolder, 0)) {
        const bool made = KesForceDataFolder(destFolder, true, 2);
        FOwner->WriteLog(QStringLiteral("[DSFile] MakeDir(") + destFolder + u')' + Outcome(made));
        if (!made)
            return false;
    }
    const bool copied = KesGetIOManager()->SafeCopyFile(source, dest, 2);
    FOwner->WriteLog(QStringLiteral("[DSFile] CopyFile(") + source + QStringLiteral(", ") + dest + u')' + Outcome(copied));
    if (!copied)
        return false;
    if (Item->SourceState == 1 && Item->DestState == 2) {
        const bool deleted = OstDeleteFile(source, 2);
        FOwner->WriteLog(QStringLiteral("[DSFile] DeleteFile(") + source + u')' + Outcome(deleted));
        if (!deleted)
            return false;
        if (Item->RemoveEmptySourceFolder) {
            bool removed = false;
            if (!RemoveFolderIfEmpty(OstExtractFileDir(source), removed))
                return false;
            if (!removed)
                Retry.append(OstExtractFileDir(source));
        }
    }
    return true;
}

bool TLxDSFileCollection::ExecuteCopies(int Phase, bool CopyAlways)
{
    Q_UNUSED(CopyAlways);
    QStringList retry;
    bool ok = true;
    for (int pass = 0; pass < 2 && ok; ++pass) {
        const bool folders = pass == 0;
        for (int i = 0; i < GetCount() && ok; ++i) {
            TLxDSFileItem* item = GetItem(i);
            if (!item->IsCopy || item->Phase != Phase || item->IsFolder != folders || item->Done)
                continue;
            if (FOwner->GetCancelled())
                return false;
            if (item->IsFolder)
                ok = KesForceDataFolder(item->DestPath, true, 2);
            else
                ok = RunCopy(item, retry);
            item->Done = ok;
            FOwner->SetFileCount(FOwner->GetFileIndex() + 1, FOwner->GetFileCount(), false);
            if (!FOwner->StepProgress(1))
                ok = false;
        }
    }
    RetryFolders(retry);
    return ok && !FOwner->GetCancelled();
}

bool TLxDSFileCollection::ExecuteDeletes(int Phase)
{
    QStringList retry;
    bool ok = true;
    for (int pass = 0; pass < 2 && ok; ++pass) {
        const bool folders = pass == 1;
        for (int i = GetCount() - 1; i >= 0 && ok; --i) {
            TLxDSFileItem* item = GetItem(i);
            if (item->IsCopy || item->Phase != Phase || item->IsFolder != folders || item->Done)
                continue;
            if (FOwner->GetCancelled())
                return false;
            if (item->IsFolder) {
                bool removed = false;
                ok = RemoveFolderIfEmpty(item->SourcePath, removed);
                if (ok && !removed)
                    retry.append(OstExcludeTrailingBackslash(item->SourcePath));
            } else if (OstFileExists(item->SourcePath, 0)) {
                ok = OstDeleteFile(item->SourcePath, 2);
                FOwner->WriteLog(QStringLiteral("[DSFile] DeleteFile(") + item->SourcePath + u')' + Outcome(ok));
            }
            item->Done = ok;
            FOwner->SetFileCount(FOwner->GetFileIndex() + 1, FOwner->GetFileCount(), false);
            if (!FOwner->StepProgress(1))
                ok = false;
        }
    }
    RetryFolders(retry);
    return ok && !FOwner->GetCancelled();
}

// ---------------------------------------------------------------------------------------

TLxDSCustomFileActions::TLxDSCustomFileActions() : FFiles(std::make_unique<TLxDSFileCollection>(this)) {}

TLxDSCustomFileActions::~TLxDSCustomFileActions() = default;
