#pragma once

// The base of the data-share service's share actions (and of the converter of older
// data): the command it runs, a log of its own, a cancelled flag, and the progress it
// reports to the service's progress window (a position within a total, a file counter,
// an overall counter and section changes). File actions add a plan of folder creations,
// copies, moves and deletions between up to four root folders, run in two phases: phase
// 0 holds what can be undone by deleting what it created, phase 1 what cannot
// (overwrites, moves, deletions). A failed or cancelled phase 0 can be restored.

#include "OstListUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLxDataShareTaskCommandItem;

// What an action asks of the task manager that runs it.
class TLxDataShareActionHost {
public:
    virtual ~TLxDataShareActionHost() = default;
    virtual win::HWND GetOwnerWindow() = 0;
    virtual win::HWND GetProgressWindow() = 0;
    virtual bool ExistsDBConvert() = 0;
};

class TLxDataShareCustomCommandActionObject {
public:
    // Manager and Command belong to the caller (both may be null).
    explicit TLxDataShareCustomCommandActionObject(
        TLxDataShareActionHost* Manager = nullptr, TLxDataShareTaskCommandItem* Command = nullptr, int Method = 0);
    virtual ~TLxDataShareCustomCommandActionObject();
    TLxDataShareCustomCommandActionObject(const TLxDataShareCustomCommandActionObject&) = delete;
    TLxDataShareCustomCommandActionObject& operator=(const TLxDataShareCustomCommandActionObject&) = delete;

    // The action's log (empty: the program's log); True starts it afresh with the action.
    virtual bool GetLogFileName(QString& FileName);
    // Reads the command's parameters into the action.
    virtual void AssignCommand(int Method, TLxDataShareTaskCommandItem* Command);
    virtual bool Execute() = 0;

    void WriteLog(const QString& Text);
    const QString& GetLogFile() const { return FLogFileName; }

    // Progress; each answers "go on" (False once cancelled).
    bool SetProgress(int Position, int Total);
    // Keeps the bar where it is and makes room for Count more steps.
    bool RebaseProgress(int Count);
    bool SetProgressPosition(int Value);
    // Count < 0: to the total (StepBack: to 0).
    bool StepProgress(int Count);
    bool StepBack(int Count);
    bool SetProgressActive(bool Active);
    bool SendProgress(bool Force);

    void SetFileCount(int Index, int Count, bool Force);
    void SetFileIndex(int Index);
    void StepFileIndex(int Count);
    void SetTotalCount(int Index, int Count, bool Force);
    void SendSection(int A, int B);
    // For an action made without a manager.
    void SetProgressWindow(win::HWND Window) { FProgressWindow = Window; }
    win::HWND GetActionProgressWindow() const { return FProgressWindow; }

    // The manager's windows and converter jobs; none / False without a manager.
    win::HWND GetOwnerWindow();
    win::HWND GetProgressWindow();
    bool HasPendingDBConverts();

    void Cancel() { FCancelled = true; }
    bool GetCancelled() const { return FCancelled; }
    int GetProgressPosition() const { return FPosition; }
    int GetProgressTotal() const { return FTotal; }
    int GetFileIndex() const { return FFileIndex; }
    int GetFileCount() const { return FFileCount; }
    int GetTotalIndex() const { return FTotalIndex; }
    int GetTotalCount() const { return FTotalCount; }
    bool GetProgressActive() const { return FProgressActive; }
    TLxDataShareActionHost* GetManager() const { return FManager; }
    TLxDataShareTaskCommandItem* GetCommand() const { return FCommand; }
    int GetMethod() const { return FMethod; }

    // Called after each change of the position, before it is sent.
    std::function<void(TLxDataShareCustomCommandActionObject* Action)> OnProgress;

    // Times (settings; the defaults are the protocol's).
    int ProgressIntervalMs = 200;
    int FileCountIntervalMs = 200;
    int TotalCountIntervalMs = 100;
    std::function<win::TDateTime()> Clock;

protected:
    // The log rule of GetLogFileName, AssignCommand and the first progress: the most
    // derived constructor calls it, so that the overrides take part.
    void PrepareLog();

private:
    win::TDateTime Now() const;
    bool Changed();
    win::HWND LiveProgressWindow();

    TLxDataShareActionHost* FManager;
    TLxDataShareTaskCommandItem* FCommand;
    int FMethod;
    QString FLogFileName;
    win::HWND FProgressWindow = 0;
    std::atomic<bool> FCancelled{false};
    bool FProgressActive = false;
    win::TDateTime FNextProgressAt = 0;
    int FPosition = 0;
    int FTotal = 1000;
    win::TDateTime FNextFileCountAt = 0;
    int FFileIndex = 0;
    int FFileCount = 0;
    win::TDateTime FNextTotalCountAt = 0;
    int FTotalIndex = 0;
    int FTotalCount = 0;
};

// ---------------------------------------------------------------------------------------
// The file plan

// One side of an entry: Roots[Root] + Path + FileName. State 0 not looked at, 1 present,
// 2 absent, 3 forces the entry into phase 1 (set by callers only).
struct TLxDSPathNameInfo {
    win::BYTE Root = 0;
    QString Path;
    QString FileName;
    win::BYTE State = 0;
    bool Move = false;
    bool RemoveEmptyParent = false;
};

class TLxDSFileItem : public TObject {
public:
    win::BYTE Phase = 0;
    bool IsFolder = false;
    // 0 pending, 1 done, 2 failed.
    win::BYTE Status = 0;
};

class TLxDSDeleteFileItem : public TLxDSFileItem {
public:
    TLxDSPathNameInfo Target;
};

class TLxDSCopyFileItem : public TLxDSFileItem {
public:
    TLxDSPathNameInfo Source;
    TLxDSPathNameInfo Dest;
};

struct TLxDSDeleteFolderItem {
    QString Path;
    int Length = 0;
    TLxDSFileItem* Item = nullptr;
};

// Folders to remove at the end of a run, shortest path first; removed longest first.
class TLxDSDeleteFolderCollection {
public:
    // Null when the same folder (in any letter case) is listed already.
    TLxDSDeleteFolderItem* Add(const QString& Path, TLxDSFileItem* Item);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TLxDSDeleteFolderItem* Item(int Index) const { return FItems[std::size_t(Index)].get(); }

private:
    std::vector<std::unique_ptr<TLxDSDeleteFolderItem>> FItems;
};

class TLxDSFileCollection : public TOstObjectCollection {
public:
    explicit TLxDSFileCollection(TLxDataShareCustomCommandActionObject* Action);
    ~TLxDSFileCollection() override;

    TLxDSDeleteFileItem* AddDelete(
        int Root, const QString& Path, const QString& FileName, int Phase, bool IsFolder, bool RemoveEmptyParent);
    TLxDSDeleteFileItem* AddDeleteByPath(
        int Root, const QString& FullPath, int Phase, bool IsFolder, bool RemoveEmptyParent);
    TLxDSCopyFileItem* AddCopy(int SrcRoot, const QString& SrcPath, const QString& SrcName, int SrcState, int DestRoot,
        const QString& DestPath, const QString& DestName, int DestState, int Phase, bool IsFolder);
    TLxDSCopyFileItem* AddCopyByPath(int SrcRoot, const QString& SrcFullPath, int SrcState, int DestRoot,
        const QString& DestFullPath, int DestState, int Phase, bool IsFolder);
    TLxDSCopyFileItem* AddMove(int SrcRoot, const QString& SrcPath, const QString& SrcName, int SrcState, int DestRoot,
        const QString& DestPath, const QString& DestName, int DestState, bool IsFolder, bool RemoveEmptyParent);
    TLxDSCopyFileItem* AddCopyByPathEx(int SrcRoot, const QString& SrcFullPath, int SrcState, int DestRoot,
        const QString& DestFullPath, int DestState, bool IsFolder, bool RemoveEmptyParent);
    // The first copy to that destination takes State and Phase; without one, a delete of
    // it is added.
    TLxDSFileItem* RetargetOrAddDelete(
        int Root, const QString& Path, const QString& FileName, int State, int Phase, bool IsFolder);

    void SetRoot(int Index, const QString& Folder);
    QString GetRoot(int Index) const;
    QString FullPath(const TLxDSPathNameInfo& Side) const;

    // Looks at every copy and moves overwrites into phase 1; a copy whose source is gone
    // becomes a phase-1 delete of its old destination.
    bool Prepare();
    // True when no new failure came (see the callers for the cancelled flag).
    bool RunDeletes(int Phase);
    bool RunCopies(int Phase, bool AlwaysCopy);
    // Deletes what the finished phase-0 copies made.
    void Restore();
    int CountProcessed() const;

    TLxDSFileItem* GetEntry(int Index) const { return ItemAs<TLxDSFileItem>(Index); }

    int FilesDone = 0;
    int FileDeletesFailed = 0;
    int FileCopiesFailed = 0;
    int FoldersDone = 0;
    int FolderDeletesFailed = 0;
    int FolderCopiesFailed = 0;
    int Restored = 0;

private:
    void CheckSide(TLxDSPathNameInfo& Side, bool IsFolder);
    bool Cancelled() const;
    void Log(const QString& Text);
    void ProcessMessages();
    bool ReportDone();
    void ReportFailed();
    void RecordDone(TLxDSFileItem* Item);
    void RecordDeleteFailed(TLxDSFileItem* Item);
    void RecordCopyFailed(TLxDSFileItem* Item);
    void DeferFolder(const QString& Folder, TLxDSFileItem* Item);
    void RemoveParent(const QString& File, TLxDSFileItem* Item);
    void RunDeferred();

    TLxDataShareCustomCommandActionObject* FAction; // not owned
    QString FRoots[4];
    std::unique_ptr<TLxDSDeleteFolderCollection> FDeferred;
};

class TLxDSCustomFileActions : public TLxDataShareCustomCommandActionObject {
public:
    explicit TLxDSCustomFileActions(
        TLxDataShareActionHost* Manager = nullptr, TLxDataShareTaskCommandItem* Command = nullptr, int Method = 0);
    ~TLxDSCustomFileActions() override;

    TLxDSFileCollection* GetFileCollection() const { return FFilePlan.get(); }

private:
    std::unique_ptr<TLxDSFileCollection> FFilePlan;
};

// Database-update requests that a synchronisation writes after its run.
struct TDSRequestUpdateDBFileItem {
    QString Name;
    QString Line1;
    QString Line2;
};

class TDSRequestUpdateDBFileCollection {
public:
    void Add(const QString& Name, const QString& Line1, const QString& Line2);
    int Count() const { return int(FItems.size()); }
    // Writes every request and pokes the database server when any was written.
    bool WriteAll();

private:
    std::vector<TDSRequestUpdateDBFileItem> FItems;
};
