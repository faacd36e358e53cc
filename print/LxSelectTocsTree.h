#pragma once

// The table of contents of a manual as a tree of check boxes, for choosing the chapters
// to print: ticking an entry ticks everything below it, and an entry whose children are
// ticked in part shows as partly ticked.

#include "LxTopicsTreeCollection.h"
#include "kesLxReadTreeView.h"

#include "WinTypes.h"

#include <functional>

using TLxSelectTocsCheckState = win::BYTE;
constexpr TLxSelectTocsCheckState lxscUNCHECKED = 0;
constexpr TLxSelectTocsCheckState lxscPARTLY = 1;
constexpr TLxSelectTocsCheckState lxscCHECKED = 2;

class TLxSelectTocsTreeItem : public TLxTopicsTreeItem {
public:
    using TLxTopicsTreeItem::TLxTopicsTreeItem;
    TLxSelectTocsCheckState CheckState = lxscUNCHECKED;
    // The check picture of the state, and the open or closed mark of an entry with
    // entries below it.
    void UpdateNodeImages(bool ReadExpanded) override;
};

class TLxSelectTocsTreeCollection : public TLxTopicsTreeCollection {
public:
    using TLxTopicsTreeCollection::TLxTopicsTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxSelectTocsTreeItem(this); }

    void CheckAll();
    void UncheckAll();
    bool HasChecked() const;
    // The item's state to its descendants, then its ancestors made to agree.
    void PropagateCheck(TLxSelectTocsTreeItem* Item);
    void CheckDescendants(TLxSelectTocsTreeItem* Item);
    // Each parent up to the top: checked when all its children are, unchecked when none
    // is checked or partly checked, else partly checked.
    void UpdateAncestors(TLxSelectTocsTreeItem* Item);

private:
    void SetAll(TLxSelectTocsCheckState State);
};

// The pictures of the three check states at 9 (unchecked), 11 (partly) and 13 (checked).
vcl::TImageList* KesSelectTocsImages();

using TLxSelectTocsClickedEvent = std::function<void(vcl::TObject* Sender, TLxSelectTocsTreeItem* Item)>;

class TLxSelectTocsTreeView : public TLxCustomTreeView {
public:
    explicit TLxSelectTocsTreeView(vcl::TComponent* AOwner);
    TLxSelectTocsTreeCollection* GetCollection() const { return FCollection; }
    void AssignImageLists() override;
    // Unchecked and partly checked become checked, checked unchecked; then the tree.
    void ToggleCheck(vcl::TTreeNode* Node);
    static TLxSelectTocsTreeItem* ItemOf(vcl::TTreeNode* Node);

    TLxSelectTocsClickedEvent OnClickedCheckbox;

protected:
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void KeyDown(win::WORD& Key, vcl::TShiftState Shift) override;
    void KeyPress(QChar& Key) override;

private:
    TLxSelectTocsTreeCollection* FCollection;
};
