/*
 * Turns a folder tree into copy and delete entries of the file plan. AddFolderTree lists one
 * folder, passes each accepted file to AddFileEntry, and then passes each sub-folder to
 * AddFolderEntry before walking it in turn. Both entry methods are virtual, so a derived class can
 * plan more for each item without repeating the walk. RemoveFolderTree stands apart: it works on
 * the disk at once and not through the plan.
 */
#include "LxDSCustomMoveCopyActions.h"

#include "LxDataShareCustomTaskRequestManager.h"

#include "OstIOUtl.h"

#include "WinFiles.h"

#include <QStringList>

TLxDSCustomMoveCopyActions::TLxDSCustomMoveCopyActions(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCustomFileActions(Manager, Command, Method), FTaskManager(Manager)
{
}

void TLxDSCustomMoveCopyActions::AddFolderTree(int Root, const QString& SubPath, const QString& DestBase,
    const QString& Rel, const QString& NameFilter, bool ExcludeFilter, bool Recurse, bool Copy, bool Delete, int Kind)
{
    TLxDSFileCollection* plan = GetFileCollection();
    QStringList folders;
    TOstSearchRec sr;
    // A folder that cannot be listed gives an error at once, so the loop is skipped and nothing is
    // planned for it.
    win::DWORD error = OstFindFirst(plan->GetRoot(Root) + SubPath + Rel + QStringLiteral("*.*"), 0x3F, sr, 1);
    while (error == 0) {
        if (sr.Name != QLatin1String(".") && sr.Name != QLatin1String("..")) {
            if (sr.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link is neither followed nor copied: it may lead out of the tree.
                WriteLog(QStringLiteral("Skip Link=\"") + plan->GetRoot(Root) + SubPath + Rel + sr.Name + u'"');
            } else if (sr.Attr & win::FILE_ATTRIBUTE_DIRECTORY) {
                // Sub-folders are only noted here and walked after the search is closed, so a deep
                // tree does not hold one open search per level.
                if (Recurse)
                    folders << sr.Name;
            } else if (NameFilter.isEmpty()
                || (sr.Name.compare(NameFilter, Qt::CaseInsensitive) == 0) != ExcludeFilter) {
                // The match is compared with ExcludeFilter: for the filter "memo.xml", the file
                // "MEMO.XML" is taken when ExcludeFilter is False and skipped when it is True, and
                // "a.dat" the other way round.
                AddFileEntry(Root, SubPath, DestBase, Rel, sr.Name, Copy, Delete, Kind);
            }
            // Leaving the loop instead of returning makes sure that the search is still closed;
            // the cancel check after it then ends the walk.
            if (!SendProgress(false))
                break;
        }
        error = OstFindNext(sr, 1);
    }
    OstFindClose(sr);
    if (GetCancelled())
        return;
    for (const QString& folder : folders) {
        // The folder's own entry goes into the plan ahead of its contents, so its creation is
        // listed before the files that need it.
        AddFolderEntry(Root, SubPath, DestBase, Rel, folder, Copy, Delete, Kind);
        if (!SendProgress(false))
            return;
        AddFolderTree(
            Root, SubPath, DestBase, Rel + folder + u'/', NameFilter, ExcludeFilter, Recurse, Copy, Delete, Kind);
        // A cancel inside the nested walk only ends that level, so each caller has to check for it
        // again.
        if (GetCancelled())
            return;
    }
}

void TLxDSCustomMoveCopyActions::AddFolderEntry(int Root, const QString& SubPath, const QString& DestBase,
    const QString& Rel, const QString& Name, bool Copy, bool Delete, int)
{
    TLxDSFileCollection* plan = GetFileCollection();
    // Only the prefix changes between the two sides: with SubPath "users/common/" and Rel "memo/",
    // the source is "users/common/memo/" and the destination DestBase + "memo/".
    if (Copy)
        plan->AddCopy(Root, SubPath + Rel, Name, 1, 2, DestBase + Rel, Name, 2, 0, true);
    if (Delete)
        plan->AddDelete(Root, SubPath + Rel, Name, 1, true, true);
}

void TLxDSCustomMoveCopyActions::AddFileEntry(int Root, const QString& SubPath, const QString& DestBase,
    const QString& Rel, const QString& Name, bool Copy, bool Delete, int)
{
    TLxDSFileCollection* plan = GetFileCollection();
    if (Copy)
        plan->AddCopy(Root, SubPath + Rel, Name, 1, 2, DestBase + Rel, Name, 2, 0, false);
    if (Delete)
        plan->AddDelete(Root, SubPath + Rel, Name, 1, false, true);
}

void TLxDSCustomMoveCopyActions::RemoveFolderTree(const QString& Folder)
{
    const QString folder = OstIncludeTrailingBackslash(Folder);
    QStringList subs;
    TOstSearchRec sr;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), 0x3F, sr, 0);
    while (error == 0) {
        if (sr.Name != QLatin1String(".") && sr.Name != QLatin1String("..")
            && (sr.Attr & win::FILE_ATTRIBUTE_DIRECTORY))
            subs << sr.Name;
        error = OstFindNext(sr, 0);
    }
    // The search is closed before anything is removed, since Windows can keep a folder in place
    // while a search on it is open.
    OstFindClose(sr);
    for (const QString& sub : subs)
        RemoveFolderTree(folder + sub);
    // The result is ignored on purpose of the walk: if "a/b" holds a file and an empty "c", then
    // "c" goes while "b" and "a" stay.
    OstRemoveDirectory(OstExcludeTrailingBackslash(folder), 0);
}
