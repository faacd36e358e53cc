#pragma once

// The table-of-contents view of a manual and its four keyword index views, run together
// by one array.

#include "LxTopicsTreeCollection.h"
#include "kesLxReadTreeView.h"

#include <array>
#include <memory>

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
    TLxIndicesTreeCollection* GetCollection() const { return FCollection; }

private:
    TLxIndicesTreeCollection* FCollection;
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

    // The reload, in this order: LockAll, SaveFolderStates, ClearAll, the trees filled,
    // RestoreFolderStates, FreeFolderStates, UnlockAll, InvalidateAll.
    void LockAll();
    void UnlockAll();
    void SaveFolderStates();
    void FreeFolderStates();
    void ClearAll();
    // The flag of the last view.
    bool RestoreFolderStates();
    void InvalidateAll();

    TLxTreeItemClickEvent OnItemClick;
    TOstTreeViewPopupMenuEvent OnPopupMenu;

private:
    vcl::TComponent* FFrame;
    std::array<TLxIndicesTreeView*, 4> FViews{};
    std::array<std::unique_ptr<TLxCustomTreeCollection>, 4> FClones;
    std::array<bool, 4> FHasItems{};
};
