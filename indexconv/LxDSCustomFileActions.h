#pragma once

// The base of the data-share service's long actions: a fresh or bounded log of its own,
// the progress (position and total, file and total counters) shown by the service's
// progress window, a cancelled flag that another thread may set, and for file actions a
// plan of copies, moves and removals that runs phase by phase.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TLxDataShareCustomCommandActionObject {
public:
    TLxDataShareCustomCommandActionObject();
    virtual ~TLxDataShareCustomCommandActionObject();
    TLxDataShareCustomCommandActionObject(const TLxDataShareCustomCommandActionObject&) = delete;
    TLxDataShareCustomCommandActionObject& operator=(const TLxDataShareCustomCommandActionObject&) = delete;

    // The action's log; True makes it start afresh with each action.
    virtual bool GetLogFileName(QString& FileName);
    virtual bool DoConvertAction() = 0;

    // A line of the action's log.
    void WriteLog(const QString& Text);

    void SetFileCount(int Index, int Count, bool Force);
    void SetTotalCount(int Index, int Count, bool Force);
    void SetProgressActive(bool Active);
    // Advances the position; False once the action has been cancelled.
    bool StepProgress(int Count);
    // Keeps the shown ratio and makes room for Count further steps.
    void RebaseProgress(int Count);
    void SetProgressPosition(int Position);

    void Cancel() { FCancelled = true; }
    bool GetCancelled() const { return FCancelled; }
    int GetProgressPosition() const { return FPosition; }
    int GetProgressTotal() const { return FTotal; }
    int GetFileIndex() const { return FFileIndex; }
    int GetFileCount() const { return FFileCount; }
    bool GetProgressActive() const { return FProgressActive; }

    // What the progress window would show: called after each change of the position.
    std::function<void(TLxDataShareCustomCommandActionObject* Action)> OnProgress;

protected:
    // Runs the log rule of GetLogFileName; the most derived constructor calls it.
    void PrepareLog();

private:
    QString FLogFileName;
    std::atomic<bool> FCancelled{false};
    int FPosition = 0;
    int FTotal = 100;
    int FFileIndex = 0;
    int FFileCount = 0;
    int FTotalIndex = 0;
    int FTotalCount = 0;
    bool FProgressActive = true;
};

class TLxDSFileItem;

// The file plan of an action. Copy entries with SourceState 1 (exists) and DestState 2
// (treated as missing) are moves: the source is deleted after a successful copy, and
// with RemoveEmptySourceFolder its folder too when that became empty. Folder removals
// remove empty folders only. A folder that is not empty yet is tried again at the end of
// the pass, longest path first.
class TLxDSFileCollection : public TOstObjectCollection {
public:
    explicit TLxDSFileCollection(TLxDataShareCustomCommandActionObject* Owner);
    ~TLxDSFileCollection() override;

    void AddCopyByPathEx(int Root, const QString& SourcePath, int SourceState, int DestRoot, const QString& DestPath,
                         int DestState, bool IsFolder, bool RemoveEmptySourceFolder, int Phase = 1);
    void AddDeleteByPath(int Root, const QString& Path, int State, bool IsFolder, int Phase);
    void Prepare();
    // Copies of one phase in entry order, folders before files.
    bool ExecuteCopies(int Phase, bool CopyAlways);
    // Removals of one phase from the last entry to the first, files before folders.
    bool ExecuteDeletes(int Phase);

    TLxDSFileItem* GetItem(int Index) const { return ItemAs<TLxDSFileItem>(Index); }

private:
    bool RunCopy(TLxDSFileItem* Item, QStringList& Retry);
    bool RemoveFolderIfEmpty(const QString& Folder, bool& Removed);
    void RetryFolders(QStringList& Folders);

    TLxDataShareCustomCommandActionObject* FOwner; // not owned
};

class TLxDSFileItem : public TObject {
public:
    bool IsCopy = false;
    int Root = 0;
    QString SourcePath;
    int SourceState = 0;
    int DestRoot = 0;
    QString DestPath;
    int DestState = 0;
    bool IsFolder = false;
    bool RemoveEmptySourceFolder = false;
    int Phase = 1;
    bool Done = false;
};

class TLxDSCustomFileActions : public TLxDataShareCustomCommandActionObject {
public:
    TLxDSCustomFileActions();
    ~TLxDSCustomFileActions() override;

    TLxDSFileCollection* GetFileCollection() const { return FFiles.get(); }

private:
    std::unique_ptr<TLxDSFileCollection> FFiles;
};
