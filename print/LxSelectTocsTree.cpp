/*
 * Shows the contents tree with a drawn check box as each entry's picture, and keeps the three
 * check states in step up and down the tree. A click on the box or the space bar reaches
 * ToggleCheck, which flips the item's own state and then has the collection copy it to the
 * descendants and recompute the ancestors. The state lives in the items and UpdateNodeImages
 * derives the picture indices from it, so code that sets CheckState must have that method run
 * afterwards.
 */
#include "LxSelectTocsTree.h"

#include "OstTreeItemView.h"

#include "VclImgList.h"
#include "VclMessages.h"

#include <QImage>
#include <QPainter>

#include <memory>

using namespace vcl;

namespace {

constexpr int kImageSize = 18;
const QColor kMaskColor(0xFF, 0x00, 0xFF);

QImage CheckStrip()
{
    QImage strip(14 * kImageSize, kImageSize, QImage::Format_RGB32);
    strip.fill(kMaskColor);
    QPainter p(&strip);
    for (int state = 0; state < 3; ++state) {
        // Cells 9, 11 and 13 get the boxes, the same indices UpdateNodeImages picks: state 2
        // starts at x = (9 + 4) * 18 = 234. The other cells keep the mask colour and so stay
        // blank.
        const int x = (9 + 2 * state) * kImageSize;
        const QRect box(x + 3, 3, 12, 12);
        p.fillRect(box, Qt::white);
        p.setPen(QColor(0x55, 0x55, 0x55));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        if (state == 1) {
            p.fillRect(box.adjusted(3, 3, -3, -3), QColor(0x70, 0x80, 0xa0));
        } else if (state == 2) {
            QPen pen(QColor(0x20, 0x30, 0x60));
            pen.setWidth(2);
            p.setPen(pen);
            p.drawLine(x + 5, 9, x + 8, 12);
            p.drawLine(x + 8, 12, x + 13, 5);
        }
    }
    p.end();
    return strip;
}

} // namespace

TImageList* KesSelectTocsImages()
{
    // Built on the first call and shared by the later ones; callers must not delete it.
    static const std::unique_ptr<TImageList> list = [] {
        auto images = std::make_unique<TImageList>(kImageSize, kImageSize);
        TBitmap bitmap;
        bitmap.SetImage(CheckStrip());
        images->AddMasked(&bitmap, TColor(0xFF | (0x00 << 8) | (0xFF << 16)));
        return images;
    }();
    return list.get();
}

void TLxSelectTocsTreeItem::UpdateNodeImages(bool ReadExpanded)
{
    const int image = CheckState == lxscCHECKED ? 13 : CheckState == lxscPARTLY ? 11 : 9;
    // Both indices are the same, so opening an entry leaves its check box alone.
    ImageIndex = image;
    ExpandedImageIndex = image;
    // The shared state pictures mark a closed (3) or open (4) entry; an entry without
    // entries below it shows none, since the square of the plain mark would read as a
    // second check box.
    const bool children = GetCount() > 0;
    StateIndex = children ? 3 : 0;
    ExpandedStateIndex = children ? 4 : 0;
    TOstTreeItem::UpdateNodeImages(ReadExpanded);
}

// ---------------------------------------------------------------------------------------

void TLxSelectTocsTreeCollection::SetAll(TLxSelectTocsCheckState State)
{
    // One state for the whole tree leaves parents and children in agreement, so nothing has to be
    // propagated.
    BeginUpdate(true);
    for (TOstCustomTreeItem* i = GetFirstItem(); i; i = i->GetNext())
        if (auto* item = dynamic_cast<TLxSelectTocsTreeItem*>(i)) {
            item->CheckState = State;
            item->UpdateNodeImages(false);
        }
    EndUpdate();
}

void TLxSelectTocsTreeCollection::CheckAll()
{
    SetAll(lxscCHECKED);
}

void TLxSelectTocsTreeCollection::UncheckAll()
{
    SetAll(lxscUNCHECKED);
}

// Partly checked items need no test of their own: that state comes from a checked item further
// down, which the walk meets itself.
bool TLxSelectTocsTreeCollection::HasChecked() const
{
    for (TOstCustomTreeItem* i = GetFirstItem(); i; i = i->GetNext())
        if (auto* item = dynamic_cast<TLxSelectTocsTreeItem*>(i); item && item->CheckState == lxscCHECKED)
            return true;
    return false;
}

// The item's own CheckState must be set before the call, as both walks start from it.
void TLxSelectTocsTreeCollection::PropagateCheck(TLxSelectTocsTreeItem* Item)
{
    if (!Item)
        return;
    BeginUpdate(true);
    CheckDescendants(Item);
    UpdateAncestors(Item);
    EndUpdate();
}

void TLxSelectTocsTreeCollection::CheckDescendants(TLxSelectTocsTreeItem* Item)
{
    if (!Item)
        return;
    Item->UpdateNodeImages(false);
    for (int i = 0; i < Item->GetCount(); ++i)
        if (auto* child = dynamic_cast<TLxSelectTocsTreeItem*>(Item->GetChild(i))) {
            child->CheckState = Item->CheckState;
            CheckDescendants(child);
        }
}

// Works from the bottom up, since each parent is judged by its direct children, whose states must
// already be settled.
void TLxSelectTocsTreeCollection::UpdateAncestors(TLxSelectTocsTreeItem* Item)
{
    for (auto* parent = Item ? dynamic_cast<TLxSelectTocsTreeItem*>(Item->GetParent()) : nullptr; parent;
         parent = dynamic_cast<TLxSelectTocsTreeItem*>(parent->GetParent())) {
        bool all = parent->GetCount() > 0;
        bool any = false;
        for (int i = 0; i < parent->GetCount(); ++i) {
            auto* child = dynamic_cast<TLxSelectTocsTreeItem*>(parent->GetChild(i));
            const TLxSelectTocsCheckState state = child ? child->CheckState : lxscUNCHECKED;
            all = all && state == lxscCHECKED;
            any = any || state != lxscUNCHECKED;
        }
        // One checked and one unchecked child give all = false and any = true, hence partly; a
        // single partly checked child gives the same. A child of another class counts as
        // unchecked.
        parent->CheckState = all ? lxscCHECKED : any ? lxscPARTLY : lxscUNCHECKED;
        parent->UpdateNodeImages(false);
    }
}

// ---------------------------------------------------------------------------------------

TLxSelectTocsTreeView::TLxSelectTocsTreeView(TComponent* AOwner) : TLxCustomTreeView(AOwner)
{
    TypeKind = mttkTOPICS;
    DragMode = dmManual;
    ShowButtons = false;
    ShowLines = false;
    ShowRoot = false;
    RowSelect = false;
    HideSelection = false;
    Indent = 21;
    SetMultiSelect(true);
    AssignImageLists();
    SetItemHeight(KesTreeViewItemHeight());
    FCollection = new TLxSelectTocsTreeCollection(this);
    FCollection->KeepImageKinds = true;
    SetItems(FCollection);
}

void TLxSelectTocsTreeView::AssignImageLists()
{
    Images = KesSelectTocsImages();
    StateImages = KesTreeViewStates();
}

TLxSelectTocsTreeItem* TLxSelectTocsTreeView::ItemOf(TTreeNode* Node)
{
    auto* node = dynamic_cast<TOstTreeNode*>(Node);
    return node ? dynamic_cast<TLxSelectTocsTreeItem*>(node->GetNodeItem()) : nullptr;
}

void TLxSelectTocsTreeView::ToggleCheck(TTreeNode* Node)
{
    TLxSelectTocsTreeItem* item = ItemOf(Node);
    if (!item)
        return;
    item->CheckState = item->CheckState == lxscCHECKED ? lxscUNCHECKED : lxscCHECKED;
    FCollection->PropagateCheck(item);
    Invalidate();
    // The handler runs last, so it can already ask HasChecked about the new states.
    if (OnClickedCheckbox)
        OnClickedCheckbox(this, item);
}

void TLxSelectTocsTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        if (TTreeNode* node = GetNodeAt(X, Y)) {
            const TRect text = node->DisplayRect(true);
            // The check box is the node's image, directly left of the text: with text.Left at 60
            // and 18 pixel images it takes X from 42 to 59. A click there does not reach the
            // inherited handler.
            const int width = Images ? Images->GetWidth() : 0;
            if (X >= text.Left - width && X < text.Left && Y >= text.Top && Y < text.Bottom) {
                ToggleCheck(node);
                return;
            }
        }
    }
    TLxCustomTreeView::MouseDown(Button, Shift, X, Y);
}

void TLxSelectTocsTreeView::KeyDown(win::WORD& Key, TShiftState Shift)
{
    if (Key == VK_SPACE) {
        Key = 0;
        ToggleCheck(GetSelected());
        return;
    }
    // Virtual key codes of letters are the capitals, so this catches S and R in either case;
    // KeyPress gets characters and has to fold the case itself.
    if (Key == 'S' || Key == 'R') {
        Key = 0;
        return;
    }
    TLxCustomTreeView::KeyDown(Key, Shift);
}

void TLxSelectTocsTreeView::KeyPress(QChar& Key)
{
    if (Key == u' ' || Key.toUpper() == u'S' || Key.toUpper() == u'R') {
        Key = QChar();
        return;
    }
    TLxCustomTreeView::KeyPress(Key);
}
