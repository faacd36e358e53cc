#pragma once

// An import or export job: its language selection, its description, the manuals it
// offers, the fuzzy-word dictionary and the check-list, bookmark and comment trees it
// carries. Items of a tree are counted in pre-order over the whole tree.

#include "LxImportExportXML.h"

#include "kesLxBase.h"

#include <QString>

#include <memory>

class TLxAimaiCompletCollection;
class TLxBookmarkTreeCollection;
class TLxCheckListTreeCollection;
class TLxCommentTreeCollection;
class TLxBookmarkTreeItem;
class TLxCheckListTreeItem;
class TLxCommentTreeItem;
class TOstTreeItems;
class TOstCustomTreeItem;

class TLxImportExportCollection {
public:
    explicit TLxImportExportCollection(const TLxLanguageSelection& Selection);
    // Unloads the archive library.
    virtual ~TLxImportExportCollection();
    TLxImportExportCollection(const TLxImportExportCollection&) = delete;
    TLxImportExportCollection& operator=(const TLxImportExportCollection&) = delete;

    // The description reset, the manuals, the dictionary and the trees emptied.
    virtual void Clear();
    bool LoadArchiveLibrary();

    // Item Index of a tree (pre-order); null outside it.
    TLxCheckListTreeItem* GetCheckList(int Index) const;
    TLxBookmarkTreeItem* GetBookmark(int Index) const;
    TLxCommentTreeItem* GetComment(int Index) const;
    // The check list's data file, the bookmark's id and preview file, the comment's memo
    // file (its id and ".memo"); empty when the item has none.
    QString GetChecklistDataFile(int Index) const;
    QString GetBookmarkId(int Index) const;
    QString GetBookmarkFile(int Index) const;
    QString GetCommentMemoFile(int Index) const;
    // Moves the item's file in Folder to NewName (a comment: NewId + ".memo", the memo
    // element then naming NewId) and stores the new name in the item.
    bool RenameChecklistFile(int Index, const QString& Folder, const QString& NewName);
    bool RenameBookmarkFile(int Index, const QString& Folder, const QString& NewName);
    bool RenameCommentFile(int Index, const QString& Folder, const QString& NewId);

    TLxLanguageSelection Selection;
    std::unique_ptr<TLxImportExportXML> Xml;
    std::unique_ptr<TLxSelManualCollection> Manuals;
    std::unique_ptr<TLxAimaiCompletCollection> FuzzyWords;
    std::unique_ptr<TLxCheckListTreeCollection> CheckLists;
    std::unique_ptr<TLxBookmarkTreeCollection> Bookmarks;
    std::unique_ptr<TLxCommentTreeCollection> Comments;
};

// The items of a tree in pre-order.
QList<TOstCustomTreeItem*> KesTreeItemsInPreOrder(TOstTreeItems* Items);
