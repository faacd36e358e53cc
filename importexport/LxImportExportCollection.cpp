/*
 * Holds the data of one import or export job and gives access to its tree items by their pre-order
 * number. The lookup methods go through GetCheckList, GetBookmark and GetComment, and answer with
 * null or an empty string when there is no matching item. The rename methods move the file in the
 * folder first and change the item afterwards, so a failed move leaves the item naming the file
 * that is still there. KesTreeItemsInPreOrder lists a whole tree from top to bottom.
 */
#include "LxImportExportCollection.h"

#include "OstUzpUtl.h"

#include "LxAimaiCompletCollection.h"
#include "LxUserDataTreeCollection.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxFovIOManager.h"

#include <vector>

namespace {

// An item of another type becomes null through the cast, so callers need one test for both a
// missing and a wrong item.
template <class T> T* ItemAt(TOstTreeItems* Items, int Index)
{
    return dynamic_cast<T*>(Items->GetAbsoluteItem(Index));
}

bool RenameInFolder(const QString& Folder, const QString& OldName, const QString& NewName)
{
    // Both names are checked before they are joined to Folder, because item names can come from
    // another PC's tree.
    if (!KesIsSafeFileName(OldName) || !KesIsSafeFileName(NewName))
        return false;
    return OstRenameFile(Folder + OldName, Folder + NewName, false, 1);
}

} // namespace

// Each stack entry holds a node and the index of its next child to visit. A root with children A
// and B, where A has a child A1, gives A, A1, B; the root itself is not listed.
QList<TOstCustomTreeItem*> KesTreeItemsInPreOrder(TOstTreeItems* Items)
{
    QList<TOstCustomTreeItem*> list;
    if (!Items)
        return list;
    // Trees come from other PCs and may nest without bound: the walk keeps its own stack.
    std::vector<std::pair<TOstCustomTreeItem*, int>> stack{{Items->GetRoot(), 0}};
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        if (next >= parent->GetCount()) {
            stack.pop_back();
            continue;
        }
        // next must advance before the push below: push_back may move the vector's storage, after
        // which parent and next no longer refer to valid memory.
        TOstCustomTreeItem* child = parent->GetChild(next++);
        list.append(child);
        stack.push_back({child, 0});
    }
    return list;
}

TLxImportExportCollection::TLxImportExportCollection(const TLxLanguageSelection& ASelection)
    : Selection(ASelection), Xml(std::make_unique<TLxImportExportXML>()),
      Manuals(std::make_unique<TLxSelManualCollection>()), FuzzyWords(std::make_unique<TLxAimaiCompletCollection>()),
      CheckLists(std::make_unique<TLxCheckListTreeCollection>()), Bookmarks(std::make_unique<TLxBookmarkTreeCollection>()),
      Comments(std::make_unique<TLxCommentTreeCollection>())
{
    // The casts give the braced list one element type, which the loop needs because the three
    // pointers differ in type.
    for (TLxCustomTreeCollection* tree :
         {static_cast<TLxCustomTreeCollection*>(CheckLists.get()), static_cast<TLxCustomTreeCollection*>(Bookmarks.get()),
          static_cast<TLxCustomTreeCollection*>(Comments.get())})
        tree->SetLanguage(Selection);
}

TLxImportExportCollection::~TLxImportExportCollection()
{
    // Runs whether or not LoadArchiveLibrary was called on this job.
    OstUzpUnloadLibrary();
}

void TLxImportExportCollection::Clear()
{
    Xml->Reset();
    Manuals->Clear();
    FuzzyWords->Clear();
    CheckLists->Clear();
    Bookmarks->Clear();
    Comments->Clear();
}

bool TLxImportExportCollection::LoadArchiveLibrary()
{
    return OstUzpLoadLibrary();
}

TLxCheckListTreeItem* TLxImportExportCollection::GetCheckList(int Index) const
{
    return ItemAt<TLxCheckListTreeItem>(CheckLists.get(), Index);
}

TLxBookmarkTreeItem* TLxImportExportCollection::GetBookmark(int Index) const
{
    return ItemAt<TLxBookmarkTreeItem>(Bookmarks.get(), Index);
}

TLxCommentTreeItem* TLxImportExportCollection::GetComment(int Index) const
{
    return ItemAt<TLxCommentTreeItem>(Comments.get(), Index);
}

QString TLxImportExportCollection::GetChecklistDataFile(int Index) const
{
    const TLxCheckListTreeItem* item = GetCheckList(Index);
    return item ? item->File : QString();
}

QString TLxImportExportCollection::GetBookmarkId(int Index) const
{
    const TLxBookmarkTreeItem* item = GetBookmark(Index);
    return item ? item->Id : QString();
}

QString TLxImportExportCollection::GetBookmarkFile(int Index) const
{
    const TLxBookmarkTreeItem* item = GetBookmark(Index);
    return item ? item->File : QString();
}

QString TLxImportExportCollection::GetCommentMemoFile(int Index) const
{
    const TLxCommentTreeItem* item = GetComment(Index);
    return item ? item->GetMemoFileName() : QString();
}

bool TLxImportExportCollection::RenameChecklistFile(int Index, const QString& Folder, const QString& NewName)
{
    TLxCheckListTreeItem* item = GetCheckList(Index);
    if (!item || !RenameInFolder(Folder, item->File, NewName))
        return false;
    item->File = NewName;
    return true;
}

bool TLxImportExportCollection::RenameBookmarkFile(int Index, const QString& Folder, const QString& NewName)
{
    TLxBookmarkTreeItem* item = GetBookmark(Index);
    if (!item || !RenameInFolder(Folder, item->File, NewName))
        return false;
    item->File = NewName;
    return true;
}

// A comment's file name is built from its id, so for NewId "M1" the file "M1.memo", the item's Id
// and the id attribute inside the file have to change together.
bool TLxImportExportCollection::RenameCommentFile(int Index, const QString& Folder, const QString& NewId)
{
    TLxCommentTreeItem* item = GetComment(Index);
    const QString newFile = NewId + QStringLiteral(".memo");
    if (!item || !RenameInFolder(Folder, item->GetMemoFileName(), newFile))
        return false;
    // From here on a false result leaves the file and the item under the new id already.
    item->Id = NewId;
    // Read and written again as it stands, but for the one attribute.
    TOstMLDocumentParser memo(false);
    if (!memo.LoadFromFile(Folder + newFile, 1))
        return false;
    TOstMLNode* element = memo.GetRoot()->FindElement(QStringLiteral("memoelm"));
    if (!element)
        return false;
    element->GetAttributes()->SetValue(QStringLiteral("id"), NewId);
    element->GetAttributes()->UpdateNode(false);
    return OstWriteTextFile(Folder + newFile, memo.GetText(false), ostfeUtf8Bom, false, false, 1);
}
