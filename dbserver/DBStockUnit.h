#pragma once

// The update stock manager of the database server: one step per scheduler tick decides
// which derived search database to rebuild (from the request files of
// "<data root>temp/requpddb/") or to pre-read next, builds it and moves it into place.

#include "kesLxDBServer.h"

#include <QString>
#include <QStringList>

#include <memory>

class TLxDBFindXDatabseMaker;

// Whole minutes, ":" and two-digit seconds.
QString KesFormatElapsed(qint64 StartMs, qint64 EndMs);

class TLxDBUpdateStockMgr {
public:
    TLxDBUpdateStockMgr();
    ~TLxDBUpdateStockMgr();

    // One step; True when new work was queued. Force starts over at the initial state.
    bool Run(bool Force, const TLxLanguageSelection& Selection);
    bool IsBusy() const;
    void Log(const QString& Text);
    TLxDBUpdateCollection& GetWorkList() { return FWorkList; }
    int GetState() const { return FState; }

    // The request files (upper-case names without extension).
    static QStringList ListRequestUpdateDBFiles();
    // Both lines of NAME's request; False unless both are non-empty.
    static bool ReadRequestUpdateDBFile(const QString& Name, QString& TopicDB, QString& FindDB);

private:
    bool QueueRequestFiles();
    void ScanLocalFindDatabases();
    void RequestMissingFindDatabases(const QString& Folder, const QString& FindsFolder);
    bool QueueCurrentLanguage(const TLxLanguageSelection& Selection, bool Priority);
    bool RebuildFindDatabase(TLxDBUpdateItem* Item);
    bool BuildOne(TLxDBUpdateItem* Item, const QString& T, const QString& D, const QString& X, const QString& W,
                  const QString& F);
    void CacheFindDatabase(TLxDBUpdateItem* Item);
    bool QueryAbort();

    QString FLogFile;
    bool FLogStarted = false;
    TLxDBUpdateCollection FWorkList;
    std::unique_ptr<TLxDBFindXDatabseMaker> FMaker;
    int FState = 0;
    qint64 FRerunTime = 0;
    int FBusyCount = 0;
    bool FLocalScanDone = false;
};
