#pragma once

// Merging this PC's data into a share that holds data already. Stage one fetches the
// share's index database and user-data files into the staging folder "syncdata" of the
// local tree and merges this PC's data into those copies; stage two, once the action
// goes on, publishes the merged copies and the manuals the share lacks. A kind is
// handled only when the new environment shares it (bit 0 documents, 1 fuzzy lists,
// 2 check lists, 3 bookmarks, 4 memos).

#include "kesLxFolReferFile.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TLxDBIndexManualRecord;

class TLxDSAppendSharedManager {
public:
    TLxDSAppendSharedManager(win::BYTE Kinds, const QString& LocalTree, const QString& SharedTree);
    ~TLxDSAppendSharedManager();
    TLxDSAppendSharedManager(const TLxDSAppendSharedManager&) = delete;
    TLxDSAppendSharedManager& operator=(const TLxDSAppendSharedManager&) = delete;

    void ClearStagedIndex();
    void ClearStagedFuzzy();
    void ClearStagedChecklist();
    void ClearStagedBookmark();
    void ClearStagedMemo();

    // ToShare False: the share's file into the staging folder; True: back again.
    bool TransferIndex(bool ToShare);
    bool TransferFuzzy(bool ToShare);
    bool TransferChecklist(bool ToShare);
    bool TransferBookmark(bool ToShare);
    bool TransferMemo(bool ToShare);

    bool FindManualsToAppend();
    bool MergeFuzzy();
    bool MergeChecklist();
    bool MergeBookmark();
    bool MergeMemo();

    int CountSteps() const;

    bool AppendManuals();
    bool PublishFuzzy();
    bool PublishChecklist();
    bool PublishBookmark();
    bool PublishMemo();

    bool IsKind(int Kind) const { return (Kinds >> Kind) & 1; }

    win::BYTE Kinds = 0;
    int KindCount = 0;
    QString LocalTree;
    QString SharedTree;
    std::unique_ptr<std::vector<std::unique_ptr<TLxDBIndexManualRecord>>> ManualsToAppend;
    bool NoManualsToAppend = false;
    bool FuzzySame = false;
    bool ChecklistSame = false;
    bool BookmarkSame = false;
    bool MemoSame = false;
    QStringList FuzzyNames;
    QStringList ChecklistFiles;
    QStringList BookmarkFiles;
    QStringList MemoFiles;
    std::function<void()> OnProgress;
    // Gets a line for each file passed over because a link of the share leads elsewhere.
    std::function<void(const QString&)> OnLog;

private:
    // Whether Path is reached through a link of the share (then logged).
    bool Linked(const QString& Path) const;

    struct Place {
        QString staged;
        QString shared;
        QString own;
        QString dataFolder;
    };
    Place PlaceOf(TLxUserDataKind Kind) const;
    // With Root (the root element of a tree file) the share's file is taken only whole
    // and as last recorded, and what goes to the share is recorded.
    bool TransferFile(const QString& Staged, const QString& Shared, bool ToShare, const QString& Root = QString());
    // The share's tree files that could not be read whole: never published over.
    QStringList RefusedReads;
    bool CopyFolderFiles(const QString& From, const QString& To, QStringList* Names);
    bool MergeUserData(TLxUserDataKind Kind, bool& Same, QStringList& Files);
    bool PublishUserData(TLxUserDataKind Kind, const QStringList& Files, bool KeepStaged);
    void Progress();
};
