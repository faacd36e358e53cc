#pragma once

// The update stock manager of the database server: one step per scheduler tick decides
// which derived search database to rebuild (from the request files of
// "<data root>temp/requpddb/") or to pre-read next, builds it and moves it into place;
// while documents are shared it queues the publication of the rebuilt manuals for the
// data-share service.

#include "kesLxDBServer.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TLxDBFindXDatabseMaker;

// Whole minutes, ":" and two-digit seconds.
QString KesFormatElapsed(qint64 StartMs, qint64 EndMs);

class TLxDBUpdateStockMgr {
public:
    // The clock gives milliseconds; null is the system's.
    explicit TLxDBUpdateStockMgr(std::function<qint64()> Clock = nullptr);
    ~TLxDBUpdateStockMgr();

    // The server's window, named to the data-share service as the requester.
    void SetOwnerWindow(win::HWND Window) { FOwnerWindow = Window; }
    // One step; True when new work was queued. Force starts over at the initial state.
    bool Run(bool Force, const TLxLanguageSelection& Selection);
    // The step after Run in the same tick: when documents are shared and a conversion
    // left the convert marker, every staged manual that has its derived database is
    // queued for publication ("DOC" tasks of the extended kind) and the data-share
    // service, when free, is asked to run them. At most every SharedTaskGapMs, and
    // AfterRebuildGapMs after a rebuild.
    void QueueSharedDocumentTasks(const TLxLanguageSelection& Selection);
    bool IsBusy() const;
    void Log(const QString& Text);
    TLxDBUpdateCollection& GetWorkList() { return FWorkList; }
    int GetState() const { return FState; }

    // The request files (upper-case names without extension).
    static QStringList ListRequestUpdateDBFiles();
    // Both lines of NAME's request; False unless both are non-empty.
    // Read only from a regular file of a trusted owner.
    static bool ReadRequestUpdateDBFile(const QString& Name, QString& TopicDB, QString& FindDB);
    // True only when the lines name the regular files NAME-T.osql and NAME-F.osql inside
    // a sub-folder of a manual database folder, through no link.
    static bool NamesManualDatabases(const QString& Name, const QString& TopicDB, const QString& FindDB);
    // ReadRequestUpdateDBFile, then NamesManualDatabases.
    static bool CheckRequestUpdateDBFile(const QString& Name, QString& TopicDB, QString& FindDB);

    static constexpr qint64 SharedTaskGapMs = 10 * 1000;
    static constexpr qint64 AfterRebuildGapMs = 2 * 1000;
    static constexpr qint64 DuringRebuildGapMs = 10 * 60 * 1000;

private:
    qint64 Now() const;
    void QueueSharedDocumentTasksStep(const TLxLanguageSelection& Selection);
    int QueueRelatedFolderTasks(const TLxLanguageSelection& Selection, const QString& RelatedFolder,
                                const QString& FindsFolder);
    bool QueueRequestFiles();
    void ScanLocalFindDatabases();
    void RequestMissingFindDatabases(const QString& Folder, const QString& FindsFolder);
    bool QueueCurrentLanguage(const TLxLanguageSelection& Selection, bool Priority);
    bool RebuildFindDatabase(TLxDBUpdateItem* Item);
    bool BuildOne(TLxDBUpdateItem* Item, const QString& T, const QString& D, const QString& X, const QString& W,
                  const QString& F);
    void CacheFindDatabase(TLxDBUpdateItem* Item);
    bool QueryAbort();

    std::function<qint64()> FClock;
    win::HWND FOwnerWindow = 0;
    QString FLogFile;
    bool FLogStarted = false;
    TLxDBUpdateCollection FWorkList;
    std::unique_ptr<TLxDBFindXDatabseMaker> FMaker;
    int FState = 0;
    qint64 FRerunTime = 0;
    qint64 FNextSharedTaskTime = 0;
    bool FSharedTaskRunning = false;
    int FBusyCount = 0;
    bool FLocalScanDone = false;
};
