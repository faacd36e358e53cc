#pragma once

// The user's bookmark, comment and check-list trees without windows, and the saving of
// each into the user's document of its kind ("bookmark.xml", "memo.xml", "chklist.xml").

#include "LxCategoryTypeInfo.h"
#include "LxCustomTreeCollection.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// A value from a user-data file that names a file of its own (a memo element file, a
// bookmark preview, a check-list data file): only letters, digits, "_", "-" and ".",
// and no "..". A refused value is written to the program log with What.
bool KesIsPlainDataName(const QString& Value, const QString& What);

class TLxBookmarkTreeItem : public TLxCustomEditorTreeItem {
public:
    using TLxCustomEditorTreeItem::TLxCustomEditorTreeItem;

    // Kind := LangId; the images of a folder or a leaf.
    void SetBookmark(std::uint32_t LangId, const QString& AId, bool IsFolder, const QString& AFile);
    // "fdr", "id", "file" after the common attributes; a file name that is not a plain
    // name is dropped.
    bool ReadAttributes(TOstMLNode* Node) override;

    QString Id;   // the bookmarked page
    QString File; // its preview picture (".bmp") in the bookmark folder

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("BM"); }
    QString GetClassAttributes() const override;
};

class TLxCommentTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    // Only a folder is editable; the comment, its navigation id and manual data reset.
    void SetComment(std::uint32_t LangId, const QString& AId, bool IsFolder);
    bool ReadAttributes(TOstMLNode* Node) override;
    // Id + ".memo"; empty when Id is empty or no plain name.
    QString GetMemoFileName() const;
    // The placement from the header of the memo's element file.
    bool ReadMemoPlacement(TLxMemoPlacement& Placement) const;
    // The memo's element file read in full (wherever the shared tree holds it) and
    // written with Placement into the PC's own place; FileName is the file written,
    // empty when the memo could not be read or written.
    void UpdateMemoPlacement(const TLxMemoPlacement& Placement, QString& FileName) const;

    QString Id; // the memo; its element file is Id + ".memo"
    QString Comment;
    QString NaviId;
    TLxCommentManualParam ManualParam;

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("ME"); }
    QString GetClassAttributes() const override;
};

class TLxCheckListTreeItem : public TLxCustomEditorTreeItem {
public:
    using TLxCustomEditorTreeItem::TLxCustomEditorTreeItem;

    void SetCheckList(std::uint32_t LangId, const QString& AFile, bool IsFolder);
    // A file name that is not a plain name is dropped.
    bool ReadAttributes(TOstMLNode* Node) override;
    // Where the check list's data file is read (NoFallback false: in a shared
    // environment also the copy another PC put on the share) or written (NoFallback
    // true). Empty without a file or for one that is no plain name (logged).
    QString GetDataFileName(bool NoFallback) const;

    QString File; // the check list's data file (".xml")

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("CL"); }
    QString GetClassAttributes() const override;
};

// The memo element file: twelve lines of markup, written under a private name that then
// replaces FileName in one rename (a reader finds the old or the new file; a failed
// write keeps the old one). False for an empty name or a failed write.
bool KesWriteMemoElement(const QString& FileName, const TLxCommentElementRec& Rec);
// Rec from the file's "memoelm" element; HeaderOnly reads the placement only. True
// when the width is positive and, for a full read, the markup offset, its text and the
// navigation id are there.
bool KesReadMemoElement(const QString& FileName, TLxCommentElementRec& Rec, bool HeaderOnly);

// Each collection appends its items as last children of Parent (top level when null)
// and saves the whole tree into the user's own copy of its document (never the share's).
class TLxBookmarkTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxBookmarkTreeItem(this); }
    TLxBookmarkTreeItem* AddBookmarkItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, bool IsFolder,
                                         const QString& File, const QString& Id, const QString& Caption);
    bool SaveToFile();
};

class TLxCommentTreeCollection : public TLxCustomTreeCollection {
public:
    // The first item in pre-order whose comment id equals Id ignoring case.
    TLxCommentTreeItem* FindById(const QString& Id);
    // Whether any item belongs to the manual Manual.
    bool HasManual(const QString& Manual);
    // Deletes the memo element file of MemoId from the PC's own place (a shared copy
    // goes to the phantom folder first, for other PCs). An id that is no plain name is
    // refused and logged. True when the file was there and is gone.
    static bool RemoveMemoFile(const QString& MemoId);
    // The memo ids among MemoIds (as a page holds them) that no comment of this tree
    // has, each once; with DeleteFiles their memo element files are deleted too. Ids
    // that are no plain names are left out and logged.
    QStringList RemoveOrphanMemos(const QStringList& MemoIds, bool DeleteFiles);

public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxCommentTreeItem(this); }
    TLxCommentTreeItem* AddCommentItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, bool IsFolder,
                                       const QString& Id, const QString& Caption);
    bool SaveToFile();
};

class TLxCheckListTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxCheckListTreeItem(this); }
    TLxCheckListTreeItem* AddCheckListItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, bool IsFolder,
                                           const QString& File, const QString& Caption);
    bool SaveToFile();
};
