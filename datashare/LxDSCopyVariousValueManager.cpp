/*
 * Plans the copying and deleting of database folders and per-user data as entries of the file
 * collection. The Add...Data methods and AddDatabaseTrees choose source, destination and kind and
 * start the folder walks of the base class. Each walk calls back into AddFolderEntry and
 * AddFileEntry, which plan the normal entry first and then, for a copy with root 3 set, a second
 * one through AddMirror. Nothing is copied here; the calls only fill the plan.
 */
#include "LxDSCopyVariousValueManager.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

TLxDSCopyVariousValueManager::TLxDSCopyVariousValueManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCustomMoveCopyActions(Manager, Command, Method)
{
}

bool TLxDSCopyVariousValueManager::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetChangeShareLogFileName() : QString();
    return true;
}

// The mirror has no "database/" or "users/.../" level: the destination is Rel alone, without
// DestBase. A source "users/common/memo/a.dat" of kind 1 is therefore planned as "memo/a.dat"
// below root 3.
void TLxDSCopyVariousValueManager::AddMirror(
    int Root, const QString& SubPath, const QString& Rel, const QString& Name, bool IsFolder, int Kind)
{
    TLxDSFileCollection* plan = GetFileCollection();
    if (Kind == 1) {
        plan->AddCopy(Root, SubPath + Rel, Name, 1, 3, Rel, Name, 2, 0, IsFolder);
        return;
    }
    const QString main = Kind == 2 ? QStringLiteral("chklist.xml")
        : Kind == 3                ? QStringLiteral("bookmark.xml")
                                   : QString();
    // Kind 0 leaves the main name empty and ends here, as does every folder and every file other
    // than the main one.
    if (main.isEmpty() || IsFolder || Name.compare(main, Qt::CaseInsensitive) != 0)
        return;
    const QString folder = Kind == 2 ? QStringLiteral("chklist") : QStringLiteral("bookmark");
    // A walk plans no entry for the folder it starts in, so the mirror folder is planned here,
    // ahead of the file that goes into it.
    plan->AddCopyByPath(Root, SubPath + Rel, 1, 3, folder, 2, 0, true);
    plan->AddCopy(Root, SubPath + Rel, Name, 1, 3, Rel, Name, 2, 0, false);
}

void TLxDSCopyVariousValueManager::AddFolderEntry(int Root, const QString& SubPath, const QString& DestBase,
    const QString& Rel, const QString& Name, bool Copy, bool Delete, int Kind)
{
    TLxDSCustomMoveCopyActions::AddFolderEntry(Root, SubPath, DestBase, Rel, Name, Copy, Delete, Kind);
    if (Copy && !GetFileCollection()->GetRoot(3).isEmpty())
        AddMirror(Root, SubPath, Rel, Name, true, Kind);
}

void TLxDSCopyVariousValueManager::AddFileEntry(int Root, const QString& SubPath, const QString& DestBase,
    const QString& Rel, const QString& Name, bool Copy, bool Delete, int Kind)
{
    TLxDSCustomMoveCopyActions::AddFileEntry(Root, SubPath, DestBase, Rel, Name, Copy, Delete, Kind);
    if (Copy && !GetFileCollection()->GetRoot(3).isEmpty())
        AddMirror(Root, SubPath, Rel, Name, false, Kind);
}

void TLxDSCopyVariousValueManager::AddDatabaseTrees(int Root, bool Copy, bool Delete)
{
    // Source and destination use the same base, so the tree keeps its layout. The first two
    // folders are of kind 0 and stay out of the mirror; the rest is mirrored. The last walk has an
    // empty Rel and does not recurse, so it takes only the files lying directly in "database/" and
    // does not plan the sub-folders a second time.
    const QString base = QStringLiteral("database/");
    AddFolderTree(Root, base, base, QStringLiteral("Folvane/"), QString(), false, true, Copy, Delete, 0);
    AddFolderTree(Root, base, base, QStringLiteral("pdf/"), QString(), false, true, Copy, Delete, 0);
    AddFolderTree(Root, base, base, QStringLiteral("devices/"), QString(), false, true, Copy, Delete, 1);
    AddFolderTree(Root, base, base, QStringLiteral("finds/"), QString(), false, true, Copy, Delete, 1);
    AddFolderTree(Root, base, base, QString(), QString(), false, false, Copy, Delete, 1);
}

void TLxDSCopyVariousValueManager::UserPaths(bool FromPrivate, QString& SubPath, QString& DestBase) const
{
    // Both paths are relative to a root and end with a slash, because the walk appends Rel to them
    // directly. With FromPrivate, "users/<code>/" is the source and "users/common/" the
    // destination; without it they change places.
    const QString mine = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
    const QString common = QStringLiteral("users/common/");
    SubPath = FromPrivate ? mine : common;
    DestBase = FromPrivate ? common : mine;
}

void TLxDSCopyVariousValueManager::AddFuzzyData(int Root, bool FromPrivate, bool Copy, bool Delete)
{
    QString sub, dest;
    UserPaths(FromPrivate, sub, dest);
    // No name filter and no recursion: each file directly in "fuzzy/" is taken in listing order,
    // and sub-folders are left out.
    AddFolderTree(Root, sub, dest, QStringLiteral("fuzzy/"), QString(), false, false, Copy, Delete, 1);
}

void TLxDSCopyVariousValueManager::AddUserKind(
    int Root, bool FromPrivate, const QString& Rel, const QString& Main, bool Copy, bool Delete, int Kind)
{
    QString sub, dest;
    UserPaths(FromPrivate, sub, dest);
    // The same folder is walked twice with the filter reversed, which puts the main file behind
    // its data files in the plan. For kinds 2 and 3 the first walk mirrors nothing, since it
    // leaves out the one name AddMirror accepts.
    AddFolderTree(Root, sub, dest, Rel, Main, true, false, Copy, Delete, Kind);
    AddFolderTree(Root, sub, dest, Rel, Main, false, false, Copy, Delete, Kind);
}

void TLxDSCopyVariousValueManager::AddChecklistData(int Root, bool FromPrivate, bool Copy, bool Delete)
{
    AddUserKind(Root, FromPrivate, QStringLiteral("chklist/"), QStringLiteral("chklist.xml"), Copy, Delete, 2);
}

void TLxDSCopyVariousValueManager::AddBookmarkData(int Root, bool FromPrivate, bool Copy, bool Delete)
{
    AddUserKind(Root, FromPrivate, QStringLiteral("bookmark/"), QStringLiteral("bookmark.xml"), Copy, Delete, 3);
}

void TLxDSCopyVariousValueManager::AddMemoData(int Root, bool FromPrivate, bool Copy, bool Delete)
{
    // Kind 1 mirrors the data files of the memos along with "memo.xml", whereas check lists and
    // bookmarks mirror only their main file.
    AddUserKind(Root, FromPrivate, QStringLiteral("memo/"), QStringLiteral("memo.xml"), Copy, Delete, 1);
}

bool TLxDSCopyVariousValueManager::QueryNewShareExecutable()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !io->IsReferFileCurrent())
        return false;
    // Only the settings of slot 1 are judged; a shared environment with an empty path is refused.
    TLxFolReferParam* next = io->GetParam(1);
    return next && next->IsShared() && !next->GetPath().isEmpty();
}
