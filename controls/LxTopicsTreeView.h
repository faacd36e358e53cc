#pragma once

// The table-of-contents view of a manual and its four keyword index views, run together
// by one array.

#include "LxTopicsTreeCollection.h"
#include "OstMenuCtl.h"
#include "kesLxReadTreeView.h"

#include "VclClasses.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The host fills APopupList with a caption and its navigation entry
// (TLxIndicesNaviItem) for every target it offers.
using TLxIndicesPopupListEvent =
    std::function<void(TObject* Sender, TLxIndicesNaviCollection* ANaviLinks, vcl::TStringList* APopupList)>;
using TLxIndicesPopupClickEvent = std::function<void(TObject* Sender, const QString& ATitle, const QString& AText,
                                                     const QString& ANaviID, const QString& AFinds, bool ANewTab)>;

class TLxTopicsTreeView : public TLxCustomImageTreeView {
public:
    explicit TLxTopicsTreeView(vcl::TComponent* AOwner);
    TLxTopicsTreeCollection* GetCollection() const { return FCollection; }
    // The topic of a navigation id; Node's item answers at once when it matches.
    TLxTopicsTreeItem* FindTopic(std::int32_t TocId, const QString& NaviId, vcl::TTreeNode* Node) const;
    int IndexOfNaviId(const QString& NaviId, int StartIndex) const
    {
        return FCollection->IndexOfNaviId(NaviId, StartIndex);
    }
    // The current item follows the selection: it stays while it stands for the
    // selected node's item (itself or the topic it repeats).
    TLxTopicsTreeItem* GetCurrentItem();
    // Selects the node of Item (of the topic it repeats); null deselects.
    void SetCurrentItem(TLxTopicsTreeItem* Item);

private:
    TLxTopicsTreeCollection* FCollection;
};

class TLxIndicesTreeView : public TLxCustomMainTreeView {
public:
    explicit TLxIndicesTreeView(vcl::TComponent* AOwner);
    ~TLxIndicesTreeView() override;
    TLxIndicesTreeCollection* GetCollection() const { return FCollection; }

    // The target of a keyword: its only entry when it has one (the caller follows it);
    // with several, a menu of the captions the host gives (OnPopupNaviLinks) pops up at
    // the item's node and null is returned: the entry chosen there comes through
    // OnPopupClick. Null for no item or no entries.
    TLxIndicesNaviItem* ShowNaviLinks(TLxIndicesTreeItem* Item, bool NewTab);
    // Empties the entry list and the menu.
    void ClosePopup();
    // The entry of the menu item's Tag through OnPopupClick, with the NewTab of the popup.
    void MenuItemClick(vcl::TObject* MenuItem);
    TOstSimplePopupMenu* GetPopupMenu() const { return FPopupMenu; }
    vcl::TStringList* GetPopupList() const { return FPopupList.get(); }
    bool GetPopupNewTab() const { return FPopupNewTab; }

    TLxIndicesPopupListEvent OnPopupNaviLinks;
    TLxIndicesPopupClickEvent OnPopupClick;

private:
    TLxIndicesTreeCollection* FCollection;
    bool FPopupNewTab = false;
    TOstSimplePopupMenu* FPopupMenu;
    std::unique_ptr<vcl::TStringList> FPopupList;
    // Menu items taken out while their own click runs; freed once it has returned.
    std::vector<std::unique_ptr<vcl::TMenuItem>> FRetiredItems;
    int FClicking = 0;
};

// The four keyword index views of a manual; view i holds the rows of filter i + 1.
class TLxIndicesTreeViewArray : public TObject {
public:
    explicit TLxIndicesTreeViewArray(vcl::TComponent* AFrame);
    ~TLxIndicesTreeViewArray() override;

    // The high bit of the index is ignored.
    TLxIndicesTreeView* GetView(int Index) const;
    TLxIndicesTreeView* FindView(TObject* Obj) const;
    bool HasItems(int Index) const;
    void SetParentPanel(vcl::TWinControl* Panel, int TabOrderBase);
    // Each view takes a copy of Font (inside a nodes update when it has a parent).
    void SetFont(vcl::TFont* Font);

    // The reload, in this order: LockAll, SaveFolderStates, ClearAll, the trees filled,
    // RestoreFolderStates, FreeFolderStates, UpdateDoubleBuffered, UnlockAll,
    // InvalidateAll.
    void LockAll();
    void UnlockAll();
    void SaveFolderStates();
    void FreeFolderStates();
    void ClearAll();
    // The flag of the last view.
    bool RestoreFolderStates();
    // Double-buffered exactly while a view has nodes.
    void UpdateDoubleBuffered();
    void InvalidateAll();

    TLxTreeItemClickEvent OnItemClick;
    TLxIndicesPopupClickEvent OnPopupClick;
    TOstTreeViewPopupMenuEvent OnPopupMenu;
    TLxIndicesPopupListEvent OnPopupNaviLinks;

private:
    vcl::TComponent* FFrame;
    std::array<TLxIndicesTreeView*, 4> FViews{};
    std::array<std::unique_ptr<TLxCustomTreeCollection>, 4> FClones;
    std::array<bool, 4> FHasItems{};
};
