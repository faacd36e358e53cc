#pragma once

// The manual lists of index databases ("folindex.osql", table TBL_MANUAL): the difference
// of two lists (or of one database before and after a synchronisation) as added,
// version-changed and deleted manuals; the keys of the registered manuals of a database;
// and the fetch of the derived find databases and device files that the local copy lacks
// from the share, manual after manual ("extended" synchronisation).
//
// All of it runs on the service's worker thread; the change-list dialog reads the lists
// while the worker waits for it.

#include "LxDBIndexDatabseBase.h"

#include "WinTime.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLxDataShareCustomTaskRequestManager;

class TDSDiffManualItem {
public:
    QString Model;
    QString FirstVersion;
    QString SecondVersion;
    QString Caption;
    // Bit 0: in the first list; bit 1: in the second.
    std::uint8_t Sides = 0;
    std::unique_ptr<TLxDBIndexManualRecord> Record;
};

using TDSDiffManualCollection = std::vector<std::unique_ptr<TDSDiffManualItem>>;

// A list view that asks for its rows when it draws them (owner data): how the change-list
// dialog shows a list of the difference.
class TDSVirtualListView {
public:
    // Fills row Index: its caption and its sub-items (the columns after the first).
    using TRowSource = std::function<void(int Index, QString& Caption, QStringList& SubItems)>;
    virtual ~TDSVirtualListView() = default;
    // Owner data on, Count rows, each filled by Source.
    virtual void SetVirtualRows(int Count, TRowSource Source) = 0;
};

class TDSDiffManualManager {
public:
    void Clear();
    // Clear, then the first list. The rows read; -1 when the database does not open.
    int ReadFirst(const QString& FileName, bool Full);
    int ReadSecond(const QString& FileName, bool Full);
    // Side 0 first, 1 second; an empty FileName is the local index database.
    int CheckManualList(int Side, const QString& FileName, bool Full);
    void Compare();
    bool HasDifferences() const;
    // A registered manual (a status of 3 or more) is in the database.
    bool HasManualDatabase(const QString& FileName);
    // 0 added, 1 changed, 2 deleted: the models of the list, sorted, and their items.
    int Count(int ListIndex) const;
    const TDSDiffManualItem* Item(int ListIndex, int Index) const;
    const TDSDiffManualCollection& Items() const { return FItems; }
    // Row Index of a list as the dialog shows it: the caption, then the model and the
    // version (added: the new one; changed: old and new; deleted: the old one). False
    // for a row outside the list.
    bool GetRow(int ListIndex, int Index, QString& Caption, QStringList& SubItems) const;
    // Shows the list in ListView, which reads the rows while the lists stay as they are.
    void Bind(int ListIndex, TDSVirtualListView* ListView) const;
    // The full records of the first list (read with Full) of the manuals that the second
    // lacks or holds in another version; they leave the items. Null when there are none.
    std::unique_ptr<std::vector<std::unique_ptr<TLxDBIndexManualRecord>>> TakeRecordsToCopy();

    // The kinds of user data the last synchronisation changed (bits of method indexes).
    std::uint16_t ChangedKinds = 0;

private:
    TDSDiffManualItem* FindOrAdd(const QString& Model);

    std::vector<TDSDiffManualItem*> FLists[3];
    TDSDiffManualCollection FItems;
};

// The keys (model and version) of the registered manuals of FileName; null when the
// database holds none or cannot be read.
std::unique_ptr<QStringList> GetDocumentList(const QString& FileName);

class TDSAllManualFileManager {
public:
    explicit TDSAllManualFileManager(TLxDataShareCustomTaskRequestManager* Manager);

    void Clear();
    bool HasTargets() const { return !FTargets.isEmpty(); }
    const QStringList& Targets() const { return FTargets; }
    // The keys of the local index database's manuals become the targets, and the share's
    // extended update marker is remembered. Whether there are targets.
    bool ReadManualIndex();
    // Works through every target; whether any copy was tried.
    bool Run();

    // How often the database server is poked at most (seconds; the protocol's default).
    double ServerPokeSeconds = 5;

private:
    void Log(const QString& Text);
    bool CopyShared(const QString& Source, const QString& Dest);
    void PokeServer();

    TLxDataShareCustomTaskRequestManager* FManager;
    bool FMarkerRead = false;
    QString FMarkerWriter;
    QString FMarkerHost;
    QString FMarkerUser;
    win::TDateTime FMarkerTime = 0;
    QStringList FTargets;
    win::TDateTime FNextServerPoke = 0;
};
