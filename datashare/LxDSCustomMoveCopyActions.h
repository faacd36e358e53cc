#pragma once

// The share actions that move or copy whole data trees turn a folder tree into file-plan
// entries here: root 1 is the source tree, root 2 the destination tree. A copy creates in
// phase 0 (the destination counts as absent and is not looked at); the removal of the
// source waits for phase 1.

#include "LxDSCustomFileActions.h"

#include <QString>

class TLxDataShareCustomTaskRequestManager;

class TLxDSCustomMoveCopyActions : public TLxDSCustomFileActions {
public:
    TLxDSCustomMoveCopyActions(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    // Walks Roots[Root] + SubPath + Rel: its files (NameFilter: only that name, or with
    // ExcludeFilter every other name, ignoring case), then, with Recurse, each sub-folder
    // in listing order (its entry, then its walk). Destinations lie in root 2 below
    // DestBase + Rel. Stops when a progress refresh reports a cancel.
    void AddFolderTree(int Root, const QString& SubPath, const QString& DestBase, const QString& Rel,
        const QString& NameFilter, bool ExcludeFilter, bool Recurse, bool Copy, bool Delete, int Kind);
    virtual void AddFolderEntry(int Root, const QString& SubPath, const QString& DestBase, const QString& Rel,
        const QString& Name, bool Copy, bool Delete, int Kind);
    virtual void AddFileEntry(int Root, const QString& SubPath, const QString& DestBase, const QString& Rel,
        const QString& Name, bool Copy, bool Delete, int Kind);
    // Removes the empty folders below Folder, deepest first, then Folder itself; folders
    // that still hold files stay.
    static void RemoveFolderTree(const QString& Folder);

protected:
    TLxDataShareCustomTaskRequestManager* TaskManager() const { return FTaskManager; }

private:
    TLxDataShareCustomTaskRequestManager* FTaskManager;
};
