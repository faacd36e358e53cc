#pragma once

// The user's bookmark, comment and check-list trees without windows, and the saving of
// each into the user's document of its kind ("bookmark.xml", "memo.xml", "chklist.xml").

#include "LxCategoryTypeInfo.h"
#include "LxCustomTreeCollection.h"

#include <QString>

#include <cstdint>

class TLxBookmarkTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    QString Id;   // the bookmarked page
    QString File; // its preview picture (".bmp") in the bookmark folder

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("BM"); }
    QString GetClassAttributes() const override;
};

class TLxCommentTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    QString Id; // the memo; its element file is Id + ".memo"
    QString Comment;
    QString NaviId;
    TLxCommentManualParam ManualParam;

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("ME"); }
    QString GetClassAttributes() const override;
};

class TLxCheckListTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    QString File; // the check list's data file (".xml")

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("CL"); }
    QString GetClassAttributes() const override;
};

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
