#pragma once

// The item models of a manual's table-of-contents tree and of its keyword-index trees,
// without windows: the navigation pane's tree views attach to them.

#include "LxCategoryTypeInfo.h"
#include "OstTreeItems.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

// Kinds of a table-of-contents item.
constexpr win::BYTE lxtkTOP = 0;
constexpr win::BYTE lxtkENTRY = 1;
constexpr win::BYTE lxtkREFERENCE = 2; // repeats LinkedItem; not shown as an item

class TLxTopicsTreeItem : public TOstTreeItem {
public:
    using TOstTreeItem::TOstTreeItem;

    std::uint32_t LangId = 0;
    std::int32_t Flag = 0;
    TLxTopicsTreeItem* LinkedItem = nullptr; // not owned
    // The lxtk* kind; it hides the item base's Kind, which the viewer's trees give the
    // item's language.
    win::BYTE Kind = lxtkTOP;
    std::int32_t TocId = 0;
    QString Url;
    QString NaviId;
    win::BYTE Attribute = 0;
    win::BYTE BookFirst = 0;
    std::int32_t EntryCount = 0; // ordinary child entries
};

class TLxTopicsTreeCollection : public TOstTreeItems {
public:
    using TOstTreeItems::TOstTreeItems;
    TOstCustomTreeItem* CreateItem() override;
    // Appends a new item under Parent (a top item when null) and returns it.
    TLxTopicsTreeItem* AddTopicItem(TLxTopicsTreeItem* Parent, std::uint32_t LangId, TLxTopicsTreeItem* LinkedItem,
                                    win::BYTE Kind, std::int32_t TocId, const QString& Url, const QString& NaviId,
                                    const QString& Caption, std::int32_t Flag);
    TLxTopicsTreeItem* GetTopic(int Index) const { return dynamic_cast<TLxTopicsTreeItem*>(GetItem(Index)); }
};

// Kinds of a keyword-index item.
constexpr win::BYTE lxikGROUP = 0;
constexpr win::BYTE lxikKEYWORD = 1;

class TLxIndicesTreeItem : public TOstTreeItem {
public:
    using TOstTreeItem::TOstTreeItem;

    // The item's targets, made on first use.
    TLxIndicesNaviCollection* GetNaviLinks();
    bool HasNaviLinks() const { return FNaviLinks != nullptr; }

    std::uint32_t LangId = 0;
    // The lxik* kind; it hides the item base's Kind.
    win::BYTE Kind = lxikGROUP;

private:
    std::unique_ptr<TLxIndicesNaviCollection> FNaviLinks;
};

// The child of Parent (a top item when null) captioned Caption ignoring case, else a new
// item inserted before the first child whose caption compares greater ignoring case.
TLxIndicesTreeItem* KesFindOrAddIndexItem(TOstTreeItems* Items, TLxIndicesTreeItem* Parent, std::uint32_t LangId,
                                          win::BYTE Kind, const QString& Caption);
