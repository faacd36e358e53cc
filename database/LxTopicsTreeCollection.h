#pragma once

// The item models of a manual's table-of-contents tree and of its keyword-index trees,
// without windows: the navigation pane's tree views attach to them. The contents tree
// finds the topic of a navigation id and steps from chapter to chapter; keywords are
// kept unique by text and sorted under each parent.

#include "LxCategoryTypeInfo.h"
#include "LxCustomTreeCollection.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

// Kinds of a table-of-contents item.
constexpr win::BYTE lxtkTOP = 0;
constexpr win::BYTE lxtkENTRY = 1;
constexpr win::BYTE lxtkREFERENCE = 2; // repeats LinkedItem; not shown as an item

// The page number of a PDF manual's navigation id: the trimmed rest after the first
// "-PDF" read as an integer; 0 without "-PDF" or a number.
int KesPdfPageOfNaviId(const QString& NaviId);

class TLxTopicsTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;
    // The contents view's current item is forgotten when it goes.
    ~TLxTopicsTreeItem() override;

    // Stores the topic (the language in the item base's Kind); shown only when it is no
    // alias row; then its images.
    void SetTopic(std::uint32_t LangId, win::BYTE APdfToc, TLxTopicsTreeItem* ALinkedItem, win::BYTE AKind,
                  std::int32_t ATocId, const QString& AUrl, const QString& ANaviId);
    // NaviId up to its first "-", "/", Url up to its first ".".
    void GetPagePath(QString& Path) const;
    void UpdateNodeImages(bool ReadExpanded) override;

    TLxTopicsTreeItem* LinkedItem = nullptr; // not owned
    // The lxtk* kind; it hides the item base's Kind, which holds the item's language.
    win::BYTE Kind = lxtkTOP;
    std::int32_t TocId = 0;
    QString Url;
    QString NaviId;
    win::BYTE PdfToc = 0; // 1 for the contents of a PDF manual
    win::BYTE Attribute = 0;
    win::BYTE BookFirst = 0;
    std::int32_t ChildTopicCount = 0; // ordinary child entries

protected:
    bool UseAlternateImages() const override;
};

class TLxTopicsTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxTopicsTreeItem(this); }

    // Appends a new item under Parent (a top item when null) and returns it.
    TLxTopicsTreeItem* AddTopicItem(TLxTopicsTreeItem* Parent, std::uint32_t LangId, TLxTopicsTreeItem* LinkedItem,
                                    win::BYTE Kind, std::int32_t TocId, const QString& Url, const QString& NaviId,
                                    const QString& Caption, win::BYTE PdfToc);
    TLxTopicsTreeItem* GetTopic(int Index) const { return dynamic_cast<TLxTopicsTreeItem*>(GetItem(Index)); }

    // The first and last navigation ids in pre-order; empty for an empty tree.
    QString GetFirstNaviId() const;
    QString GetLastNaviId() const;
    // The chapter after, or the deepest last topic of the chapter before, the chapter
    // of NaviId; empty when there is none.
    QString GetNextChapterNaviId(const QString& NaviId) const;
    QString GetPrevChapterNaviId(const QString& NaviId) const;
    // The topic of a navigation id (of TocId too when above 0): Current when it is one,
    // else searched within the chapter of NaviId; in a PDF manual the nearest topic
    // before the page.
    TLxTopicsTreeItem* FindTopic(std::int32_t TocId, const QString& NaviId, TLxTopicsTreeItem* Current) const;
    // The first pre-order index from StartIndex whose topic has NaviId up to its first
    // "."; -1 when none.
    int IndexOfNaviId(const QString& NaviId, int StartIndex) const;

    // The contents view's current item, kept here so that an item can clear it when it
    // goes; not owned.
    TLxTopicsTreeItem* CurrentItem = nullptr;
};

// Kinds of a keyword-index item.
constexpr win::BYTE lxikGROUP = 0;
constexpr win::BYTE lxikKEYWORD = 1;

class TLxIndicesTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    // The item's targets, made on first use.
    TLxIndicesNaviCollection* GetNaviLinks();
    bool HasNaviLinks() const { return FNaviLinks != nullptr; }
    // Stores both (the language in the item base's Kind) and refreshes the images.
    void SetKeyword(std::uint32_t LangId, win::BYTE AKeywordKind);
    void UpdateNodeImages(bool ReadExpanded) override;

    win::BYTE KeywordKind = lxikGROUP;

private:
    std::unique_ptr<TLxIndicesNaviCollection> FNaviLinks;
};

class TLxIndicesTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxIndicesTreeItem(this); }
};

// Adding a keyword: the child of Parent (a top item when null) with the text Caption
// ignoring case, unchanged; else a new item inserted before the first child whose text
// sorts after Caption (the user locale, ignoring case), or appended, with LangId and
// Kind.
TLxIndicesTreeItem* KesFindOrAddIndexItem(TOstTreeItems* Items, TLxIndicesTreeItem* Parent, std::uint32_t LangId,
                                          win::BYTE Kind, const QString& Caption);
