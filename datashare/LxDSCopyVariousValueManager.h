#pragma once

// The base of the actions that copy databases and user data between the local tree and
// a share. Root 1 (or the root named) is the source tree, root 2 the destination, root 3
// (may be empty) the staging folder "syncdata" of the local tree that mirrors what the
// share holds: with root 3 set, copies of the mirrored kinds are planned there as well.
//
// Kinds of a walk: 0 no mirror; 1 every file and folder; 2 only "chklist.xml"; 3 only
// "bookmark.xml".

#include "LxDSCustomMoveCopyActions.h"

class TLxDSCopyVariousValueManager : public TLxDSCustomMoveCopyActions {
public:
    TLxDSCopyVariousValueManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    bool GetLogFileName(QString& FileName) override;
    void AddFolderEntry(int Root, const QString& SubPath, const QString& DestBase, const QString& Rel,
        const QString& Name, bool Copy, bool Delete, int Kind) override;
    void AddFileEntry(int Root, const QString& SubPath, const QString& DestBase, const QString& Rel,
        const QString& Name, bool Copy, bool Delete, int Kind) override;

    void AddDatabaseTrees(int Root, bool Copy, bool Delete);
    // FromPrivate: from this user's folder into the common one, else the other way.
    void AddFuzzyData(int Root, bool FromPrivate, bool Copy, bool Delete);
    void AddChecklistData(int Root, bool FromPrivate, bool Copy, bool Delete);
    void AddBookmarkData(int Root, bool FromPrivate, bool Copy, bool Delete);
    void AddMemoData(int Root, bool FromPrivate, bool Copy, bool Delete);
    // The data-location file is current and the new environment shares over a path.
    static bool QueryNewShareExecutable();

private:
    void UserPaths(bool FromPrivate, QString& SubPath, QString& DestBase) const;
    // Every file but Main, then Main.
    void AddUserKind(
        int Root, bool FromPrivate, const QString& Rel, const QString& Main, bool Copy, bool Delete, int Kind);
    void AddMirror(int Root, const QString& SubPath, const QString& Rel, const QString& Name, bool IsFolder, int Kind);
};
