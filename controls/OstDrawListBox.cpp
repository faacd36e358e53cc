/*
 * A scrolling list box that draws its items into an off-screen bitmap and copies that to the
 * window. The scroll position is the index of the top item, not a pixel offset, because items may
 * differ in height. Drawing is also the layout step: DrawItems stacks the items by the heights
 * they return and records their rectangles and the visible range in the collection. Hit testing,
 * scrolling to an item and the keyboard steps read that record, so they work on the state of the
 * last rendering. itemIndex_ is the selected item and enterIndex_ the one under the mouse; -1
 * means none for both.
 */
#include "OstDrawListBox.h"

#include "OstGraphicButton.h"

#include "VclForms.h"
#include "VclMessages.h"

#include <algorithm>

using namespace vcl;

// ---- TOstDrawListBoxItem ----------------------------------------------------------------

TOstDrawListBoxItem::TOstDrawListBoxItem(TOstDrawListBoxCollection* Collection) : collection_(Collection) {}

TOstDrawListBoxItem::~TOstDrawListBoxItem()
{
    // Data dies with the item only when the collection owns it; otherwise it stays with whoever
    // supplied it.
    if (collection_ && collection_->OwnsData)
        delete Data;
}

int TOstDrawListBoxItem::Draw(TCanvas* Canvas, const TRect& Rect, TOwnerDrawState AState)
{
    // The size of the last drawing is the starting value. When custom drawing switches the default
    // off without setting a height, that old height is kept and returned, and DrawItems places the
    // next item by it.
    TPoint size(SizeX, SizeY);
    bool defaultDraw = true;
    if (TOstDrawListBox* box = collection_ ? collection_->ListBox() : nullptr)
        box->DoDrawItem(this, Canvas, Rect, AState, size, defaultDraw);
    if (defaultDraw)
        DefaultDraw(Canvas, Rect, AState, size);
    SizeX = size.X;
    SizeY = size.Y;
    ItemRect = TRect(Rect.Left, Rect.Top, Rect.Right, Rect.Top + SizeY);
    State = AState;
    return SizeY;
}

void TOstDrawListBoxItem::DefaultDraw(TCanvas* Canvas, const TRect& Rect, TOwnerDrawState AState, TPoint& Size)
{
    const int textHeight = Canvas->TextHeight(Caption);
    Size.X = Canvas->TextWidth(Caption);
    // The row grows to fit the text but never shrinks below the given height. Text 13 pixels high
    // takes 15 in a row of height 0, and 20 in a row of 20, where it starts (20 - 13) / 2 = 3
    // pixels down.
    Size.Y = std::max(textHeight + 2, Rect.Height());
    const TRect band(Rect.Left, Rect.Top, Rect.Right, Rect.Top + Size.Y);
    // The order decides between states that occur together: disabled wins over selected, and
    // selected over hot. SetItemIndex makes one item both selected and hot, and it shows as
    // selected.
    if (AState & odDisabled) {
        Canvas->GetFont()->SetColor(clGrayText);
    } else if (AState & odSelected) {
        Canvas->GetBrush()->SetColor(clHighlight);
        Canvas->FillRect(band);
        Canvas->GetFont()->SetColor(clHighlightText);
    } else if (AState & odHotLight) {
        Canvas->GetBrush()->SetColor(clInfoBk);
        Canvas->FillRect(band);
    }
    // With a clear brush the text leaves the band, or whatever was painted below the item, visible
    // behind it.
    Canvas->GetBrush()->SetStyle(bsClear);
    Canvas->TextOut(Rect.Left + 1, Rect.Top + (Size.Y - textHeight) / 2, Caption);
}

// ---- TOstDrawListBoxCollection ----------------------------------------------------------

TOstDrawListBoxCollection::TOstDrawListBoxCollection(TOstDrawListBox* ListBox) : listBox_(ListBox) {}

TOstDrawListBoxCollection::~TOstDrawListBoxCollection()
{
    for (TOstDrawListBoxItem* item : items_)
        delete item;
}

TOstDrawListBoxItem* TOstDrawListBoxCollection::Add(const QString& Caption, TObject* Data)
{
    // ItemClass, when set, is a factory that lets the owner supply its own kind of item.
    TOstDrawListBoxItem* item = ItemClass ? ItemClass(this) : new TOstDrawListBoxItem(this);
    item->Caption = Caption;
    item->Data = Data;
    items_.append(item);
    if (listBox_ && updateCount_ == 0)
        listBox_->Redraw();
    return item;
}

TOstDrawListBoxItem* TOstDrawListBoxCollection::GetItem(int Index) const
{
    // An index out of range, -1 included, gives null; callers rely on this instead of checking
    // first.
    return Index >= 0 && Index < items_.size() ? items_.at(Index) : nullptr;
}

void TOstDrawListBoxCollection::BeginUpdate()
{
    ++updateCount_;
}

void TOstDrawListBoxCollection::EndUpdate()
{
    // Only the outermost EndUpdate redraws. The count stops at zero, so a surplus call cannot hold
    // back later redraws.
    updateCount_ = std::max(0, updateCount_ - 1);
    if (updateCount_ == 0 && listBox_)
        listBox_->Redraw();
}

void TOstDrawListBoxCollection::ClearLayout()
{
    // A TopIndex of -1 says that nothing is laid out, and HitTest then finds no item.
    TopIndex = LastVisibleIndex = LastFullIndex = -1;
    LastFullyVisible = false;
    DrawnHeight = 0;
}

void TOstDrawListBoxCollection::ClearHit()
{
    HitX = HitY = -1;
    HitKind = 0;
}

void TOstDrawListBoxCollection::Clear()
{
    if (listBox_) {
        listBox_->SetItemIndex(-1);
        listBox_->VertScrollBar()->SetPosition(0);
    }
    ClearLayout();
    // The list is emptied before the items are deleted, so a lookup made during their destruction
    // cannot return a dying item.
    const QList<TOstDrawListBoxItem*> gone = items_;
    items_.clear();
    for (TOstDrawListBoxItem* item : gone)
        delete item;
    // Clearing also ends an open BeginUpdate; the EndUpdate that follows later merely redraws once
    // more.
    updateCount_ = 0;
    if (listBox_)
        listBox_->Redraw();
}

void TOstDrawListBoxCollection::DoUpdateItems(TOstDrawListBoxCollection* Items, int& ATopIndex, int& AMaxCount)
{
    if (listBox_)
        listBox_->DoUpdateItems(Items, ATopIndex, AMaxCount);
}

// ---- TOstDrawListBox --------------------------------------------------------------------

TOstDrawListBox::TOstDrawListBox(TComponent* AOwner)
    : TOstCustomScrollBarControl(AOwner),
      items_(std::make_unique<TOstDrawListBoxCollection>(this)),
      bitmap_(std::make_unique<TBitmap>()),
      padding_(std::make_unique<TMargins>(nullptr, 0)),
      hint_(std::make_unique<TOstCustomHint>(nullptr))
{
    padding_->OnChange = [this](TObject*) { Redraw(); };
    SetWheelDeltaValue(1);
    HorzScrollBar()->SetVisible(false);
    VertScrollBar()->SetVisible(true);
    VertScrollBar()->SetMin(0);
    VertScrollBar()->SetMax(0);
    VertScrollBar()->SetEnabled(false);
    SetColor(clWindow);
    SetParentColor(false);
}

TOstDrawListBox::~TOstDrawListBox()
{
    HideTip();
    // The window goes before the items and the bitmap its paint reads.
    DestroyHandle();
    // The items are deleted here, while the box's other members still exist.
    items_.reset();
}

void TOstDrawListBox::Redraw()
{
    RedrawContent();
}

void TOstDrawListBox::SetItemHeight(int Value)
{
    if (Value >= 0 && Value != itemHeight_) {
        itemHeight_ = Value;
        Redraw();
    }
}

void TOstDrawListBox::SetItemIndex(int Value)
{
    if (Value == itemIndex_)
        return;
    itemIndex_ = Value;
    // The hot item follows the selection. OnChangeEnter is called below even if the mouse had
    // already made this item hot, so a handler also learns of every change of selection made
    // through this method.
    enterIndex_ = Value;
    if (Value < 0) {
        TOstStandradScrollBar* bar = VertScrollBar();
        bar->SetEnabled(true);
        bar->SetPosition(0);
        bar->SetMin(0);
        bar->SetMax(0);
        bar->SetEnabled(false);
    } else {
        // A selected item is scrolled into view by the layout of the last rendering, before the
        // redraw below makes a new one.
        EnsureVisible(Value);
    }
    Redraw();
    DoChangeEnter(enterIndex_);
}

void TOstDrawListBox::SetEnterIndex(int Value)
{
    if (Value == enterIndex_)
        return;
    enterIndex_ = Value;
    Redraw();
    DoChangeEnter(Value);
}

void TOstDrawListBox::SetPaddingItem(TMargins* Value)
{
    if (Value)
        padding_->Assign(Value);
}

void TOstDrawListBox::SetHideScrollBar(bool Value)
{
    if (Value != hideScrollBar_) {
        hideScrollBar_ = Value;
        Redraw();
    }
}

void TOstDrawListBox::SetMaxVertScroll(bool Value)
{
    if (Value != maxVertScroll_) {
        maxVertScroll_ = Value;
        Redraw();
    }
}

void TOstDrawListBox::DoDrawPaint(TCanvas* ACanvas)
{
    if (OnDrawPaint)
        OnDrawPaint(this, ACanvas);
}

void TOstDrawListBox::DoDrawItem(TOstDrawListBoxItem* Item, TCanvas* ACanvas, const TRect& Rect,
                                 TOwnerDrawState AState, TPoint& Size, bool& DefaultDraw)
{
    if (OnDrawItem)
        OnDrawItem(this, Item, ACanvas, Rect, AState, Size.X, Size.Y, DefaultDraw);
}

void TOstDrawListBox::DoChangeEnter(int Index)
{
    // The handler gets a null item when the index is -1, that is, when the mouse has left the
    // items.
    if (OnChangeEnter)
        OnChangeEnter(this, items_->GetItem(Index));
}

void TOstDrawListBox::DoUpdateItems(TOstDrawListBoxCollection* AItems, int& ATopIndex, int& AMaxCount)
{
    if (OnUpdateItems)
        OnUpdateItems(this, AItems, ATopIndex, AMaxCount);
}

void TOstDrawListBox::DoClickItem(TOstDrawListBoxItem* Item, bool MouseClick, int X, int Y)
{
    if (OnClickItem)
        OnClickItem(this, Item, MouseClick, X, Y);
    // The base class's Click is named explicitly: this class's own Click leads back here through
    // ClickItem and would recurse without end.
    TOstCustomScrollBarControl::Click();
}

void TOstDrawListBox::DoDblClickItem(TOstDrawListBoxItem* Item, bool MouseClick, int X, int Y)
{
    if (OnDblClickItem)
        OnDblClickItem(this, Item, MouseClick, X, Y);
    TOstCustomScrollBarControl::DblClick();
}

void TOstDrawListBox::DrawItems(TCanvas* ACanvas, const TRect& Area, int ATopIndex, int AItemHeight, int AItemIndex,
                                int AEnterIndex)
{
    TOstDrawListBoxCollection* c = items_.get();
    c->ClearLayout();
    if (c->GetCount() == 0)
        return;
    int top = ATopIndex;
    int last = c->GetCount() - 1;
    // The owner may change the first and last index here, or fill in items, before anything is
    // drawn. This runs at each rendering of a list that is not empty.
    c->DoUpdateItems(c, top, last);
    c->TopIndex = c->LastVisibleIndex = c->LastFullIndex = top;
    TRect r(Area.Left, Area.Top, Area.Right, Area.Top + AItemHeight);
    // Stacks the items until the area is full. With an area 50 high and items of 20, item 0 ends
    // at 20, item 1 at 40 and item 2 at 60: LastFullIndex is 1, LastVisibleIndex is 2,
    // LastFullyVisible is false and DrawnHeight is 60.
    for (int i = top; i <= last; ++i) {
        TOstDrawListBoxItem* item = c->GetItem(i);
        if (!item)
            break;
        // Font and brush are set anew for each item, since drawing the one before may have changed
        // them.
        ACanvas->SetFont(Font());
        ACanvas->GetBrush()->SetColor(GetColor());
        ACanvas->GetBrush()->SetStyle(bsClear);
        TOwnerDrawState state = 0;
        if (!GetEnabled())
            state |= odDisabled;
        if (i == AItemIndex)
            state |= odSelected;
        if (i == AEnterIndex)
            state |= odHotLight;
        if (r.Top <= Area.Bottom)
            c->LastVisibleIndex = i;
        const int h = item->Draw(ACanvas, r, state);
        const int newTop = r.Top + h;
        if (newTop <= Area.Bottom)
            c->LastFullIndex = i;
        c->LastFullyVisible = newTop <= Area.Bottom;
        c->DrawnHeight += h;
        if (newTop >= Area.Bottom)
            break;
        r = TRect(Area.Left, newTop, Area.Right, newTop + AItemHeight);
    }
}

// Fits the bar's range to the items and returns true when the bar appeared or went, which tells
// PaintContent that the client width may have changed.
bool TOstDrawListBox::UpdateScrollBar()
{
    TOstStandradScrollBar* bar = VertScrollBar();
    const TOstDrawListBoxCollection* c = items_.get();
    const int count = c->GetCount();
    int max = 0;
    bool need = false;
    // With an item height of 0 the items choose their own heights, so the need comes from the last
    // layout. A top index above 0 also counts: the rest may fit, but the user must be able to
    // scroll back.
    if (count > 0 && itemHeight_ == 0) {
        max = count - 1;
        need = c->LastFullIndex < count - 1 || c->TopIndex > 0;
    } else if (count > 0) {
        // With a fixed height the range ends where the last page begins: 10 items of 20 pixels in
        // a client height of 100 give 10 - 5 = 5, and position 5 shows items 5 to 9.
        max = count - ClientHeight() / itemHeight_;
        need = max > 0;
    }
    if (!need && bar->GetPosition() != 0) {
        bar->SetEnabled(true);
        bar->SetPosition(0);
    }
    if (bar->GetEnabled() != need)
        bar->SetEnabled(need);
    if (bar->GetMax() != std::max(max, 0))
        bar->SetMax(max);
    const bool wasVisible = bar->GetVisible();
    // Unless hiding is switched on, a bar that is not needed stays in view, disabled.
    const bool visible = need || !hideScrollBar_;
    if (wasVisible != visible)
        bar->SetVisible(visible);
    return wasVisible != visible;
}

void TOstDrawListBox::RenderItems()
{
    TCanvas* canvas = bitmap_->GetCanvas();
    bitmap_->SetSize(ClientWidth() + 1, ClientHeight() + 1);
    canvas->SetFont(Font());
    canvas->GetBrush()->SetColor(GetColor());
    canvas->GetBrush()->SetStyle(bsSolid);
    canvas->FillRect(TRect(0, 0, bitmap_->GetWidth(), bitmap_->GetHeight()));
    // The owner's background drawing comes before the clipping, so it can also cover the padding.
    DoDrawPaint(canvas);
    const TRect area(padding_->Left(), padding_->Top(), ClientWidth() - padding_->Right(),
                     ClientHeight() - padding_->Bottom());
    // Clipping keeps a last item that is cut off at the bottom from running into the padding. It
    // is lifted again below, so that the next rendering can fill the whole bitmap.
    canvas->IntersectClipRect(area);
    DrawItems(canvas, area, VertScrollBar()->GetPosition(), itemHeight_, itemIndex_, enterIndex_);
    canvas->SelectClipRgn(nullptr);
}

void TOstDrawListBox::PaintContent(bool AFullRedraw, bool AScrollChanged)
{
    // Other paints only copy the finished bitmap, so a change of state must go through Redraw to
    // show.
    if (AFullRedraw || AScrollChanged || bitmap_->Empty()) {
        // A bar that appears or goes changes the client width: the items are laid out
        // once more for the new width.
        for (int pass = 0; pass < 2; ++pass) {
            const int width = ClientWidth();
            RenderItems();
            const bool toggled = UpdateScrollBar();
            // The limit of two passes also ends the case where showing the bar removes the need
            // for it and hiding it brings the need back.
            if (!toggled && ClientWidth() == width)
                break;
        }
    }
    Canvas()->Draw(0, 0, bitmap_.get());
    TOstCustomScrollBarControl::PaintContent(AFullRedraw, AScrollChanged);
}

void TOstDrawListBox::EnsureVisible(int Index)
{
    // The bar's range must match the present items before the index is compared with it.
    UpdateScrollBar();
    TOstStandradScrollBar* bar = VertScrollBar();
    const TOstDrawListBoxCollection* c = items_.get();
    if (!bar->GetEnabled() || !bar->GetVisible() || Index <= bar->GetMin()) {
        bar->SetPosition(bar->GetMin());
    } else if (Index > bar->GetMax()) {
        // Beyond the maximum the last page is shown: index 7 with a maximum of 5 goes to position
        // 5. Below, an item that is hidden or cut off becomes the top item, and one fully in view
        // causes no scrolling.
        bar->SetPosition(bar->GetMax());
    } else if (Index < c->TopIndex || Index > c->LastFullIndex ||
               (Index == c->LastVisibleIndex && !c->LastFullyVisible)) {
        bar->SetPosition(Index);
    }
}

int TOstDrawListBox::HitTest(int X, int Y, int Kind)
{
    TOstDrawListBoxCollection* c = items_.get();
    // A miss leaves the hit cleared. A hit keeps its point and kind (1 press, 2 move, 3 release),
    // from which ClickItem and DblClickItem tell mouse from keyboard.
    c->ClearHit();
    if (c->TopIndex < 0)
        return -1;
    for (int i = c->TopIndex; i <= c->LastVisibleIndex; ++i) {
        const TOstDrawListBoxItem* item = c->GetItem(i);
        if (!item)
            break;
        const TRect& r = item->ItemRect;
        // Both edges count as inside, so neighbours share a line and the upper one wins: with
        // items at 0 to 20 and 20 to 40, Y = 20 finds the first.
        if (X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom) {
            c->HitX = X;
            c->HitY = Y;
            c->HitKind = Kind;
            return i;
        }
    }
    return -1;
}

namespace {

constexpr TShiftState kModifiers = ssShift | ssCtrl | ssAlt;

} // namespace

void TOstDrawListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstCustomScrollBarControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || (Shift & (kModifiers | ssRight | ssMiddle)))
        return;
    const int hit = HitTest(X, Y, 1);
    if (hit >= 0) {
        SetItemIndex(hit);
    } else {
        // The field is set directly, because SetItemIndex(-1) would also send the scroll bar back
        // to 0. A press beside the items drops the selection but keeps the view.
        itemIndex_ = -1;
        Redraw();
    }
}

void TOstDrawListBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstCustomScrollBarControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || (Shift & kModifiers))
        return;
    // The item under the release is selected, so dragging from one item to another ends on the
    // second.
    const int hit = HitTest(X, Y, 3);
    if (hit >= 0)
        SetItemIndex(hit);
}

void TOstDrawListBox::MouseMove(TShiftState Shift, int X, int Y)
{
    TOstCustomScrollBarControl::MouseMove(Shift, X, Y);
    const int before = enterIndex_;
    SetEnterIndex(HitTest(X, Y, 2));
    if (enterIndex_ < 0) {
        HideTip();
        return;
    }
    // Moving within one item leaves its tip as it is, without hiding and showing it again.
    if (enterIndex_ == before)
        return;
    HideTip();
    const TOstDrawListBoxItem* item = items_->GetItem(enterIndex_);
    // A tip is shown only for an item whose drawn width reaches the client width, and it appears
    // at the item's own top left corner.
    if (showTipHint_ && item && item->SizeX >= ClientWidth()) {
        hint_->Title = item->Caption;
        hint_->Description.clear();
        hint_->ShowHint(ClientToScreen(Point(item->ItemRect.Left, item->ItemRect.Top)));
    }
}

void TOstDrawListBox::CMMouseLeave(TMessage& Message)
{
    TOstCustomScrollBarControl::CMMouseLeave(Message);
    // enterIndex_ is not touched here, so KeyDown can still start from the item the mouse was last
    // on.
    HideTip();
}

void TOstDrawListBox::HideTip()
{
    if (hint_ && hint_->Showing())
        hint_->HideHint();
}

void TOstDrawListBox::ClickItem(int Index)
{
    TOstDrawListBoxItem* item = items_->GetItem(Index);
    if (!item)
        return;
    const TOstDrawListBoxCollection* c = items_.get();
    // A hit kind of 0 reports a click that did not come from the mouse, with the point -1, -1.
    DoClickItem(item, c->HitKind != 0, c->HitX, c->HitY);
}

void TOstDrawListBox::DblClickItem(int Index)
{
    TOstDrawListBoxItem* item = items_->GetItem(Index);
    if (!item)
        return;
    const TOstDrawListBoxCollection* c = items_.get();
    DoDblClickItem(item, c->HitKind != 0, c->HitX, c->HitY);
}

void TOstDrawListBox::Click()
{
    if (itemIndex_ >= 0)
        ClickItem(itemIndex_);
}

void TOstDrawListBox::DblClick()
{
    if (itemIndex_ >= 0)
        DblClickItem(itemIndex_);
}

void TOstDrawListBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TOstCustomScrollBarControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (!items_)
        return;
    const int position = VertScrollBar()->GetPosition();
    // A scrolled view keeps its top item; an unscrolled one keeps the hot item in view, or else
    // the selected one.
    const int keep = position > 0 ? position : (enterIndex_ >= 0 ? enterIndex_ : itemIndex_);
    if (keep >= 0 && keep < items_->GetCount())
        EnsureVisible(keep);
    Redraw();
}

void TOstDrawListBox::ScrollBy(int Delta)
{
    TOstStandradScrollBar* bar = VertScrollBar();
    const int pos = bar->GetPosition();
    if ((Delta < 0 && pos > bar->GetMin()) || (Delta > 0 && pos < bar->GetMax()))
        bar->SetPosition(pos + Delta);
}

void TOstDrawListBox::SelectByKey(int Index)
{
    // Ignores the -1 that an empty list yields, either as count - 1 or from a cleared layout.
    if (Index >= 0 && Index < items_->GetCount())
        SetItemIndex(Index);
}

void TOstDrawListBox::KeyDown(WORD& Key, TShiftState Shift)
{
    TOstCustomScrollBarControl::KeyDown(Key, Shift);
    const TOstDrawListBoxCollection* c = items_.get();
    const int count = c->GetCount();
    const bool plain = !(Shift & kModifiers);
    const bool up = Key == VK_UP || Key == VK_PRIOR;
    const bool down = Key == VK_DOWN || Key == VK_NEXT;
    if ((up || down) && plain) {
        if (itemIndex_ < 0) {
            // Without a selection the keys start at the hot item, or else Up takes the last fully
            // visible item and Down the top one.
            if (enterIndex_ >= 0)
                SelectByKey(enterIndex_);
            else
                SelectByKey(up ? c->LastFullIndex : c->TopIndex);
        } else {
            // The page keys move by half the fully visible items, at least one: with items 3 to 8
            // in view the step is 6 / 2 = 3.
            const int step = (Key == VK_PRIOR || Key == VK_NEXT) ? std::max(1, (c->LastFullIndex - c->TopIndex + 1) / 2) : 1;
            if (up) {
                // At either end the selection stays and the view scrolls by one item instead.
                if (itemIndex_ == 0)
                    ScrollBy(-1);
                else
                    SelectByKey(std::max(itemIndex_ - step, 0));
            } else {
                if (itemIndex_ == count - 1)
                    ScrollBy(1);
                else
                    SelectByKey(std::min(itemIndex_ + step, count - 1));
            }
        }
        // Zeroing the key marks it as handled, even when nothing moved.
        Key = 0;
        return;
    }
    if (Key == VK_TAB && !(Shift & (ssCtrl | ssAlt))) {
        // Tab moves the focus on to the next control of the form, and with Shift back to the
        // previous one.
        if (TCustomForm* form = GetParentForm())
            form->SelectNext(this, !(Shift & ssShift), true);
        Key = 0;
        return;
    }
    // Shift+F10 opens the popup menu at the middle of the selected item.
    if (Key == VK_F10 && (Shift & kModifiers) == ssShift) {
        const TOstDrawListBoxItem* item = c->GetItem(itemIndex_);
        if (item && GetPopupMenu()) {
            const TRect& r = item->ItemRect;
            const TPoint p = ClientToScreen(Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
            GetPopupMenu()->Popup(p.X, p.Y);
        }
        Key = 0;
    }
}

void TOstDrawListBox::KeyPress(QChar& Key)
{
    TOstCustomScrollBarControl::KeyPress(Key);
    if (Key != QChar(u'\r'))
        return;
    if (itemIndex_ >= 0) {
        // Enter counts as a click followed by a double click. Clearing the hit first makes both
        // report the keyboard, not an earlier mouse position. If the click handler empties the
        // list, itemIndex_ is -1 and DblClickItem finds no item.
        items_->ClearHit();
        ClickItem(itemIndex_);
        DblClickItem(itemIndex_);
    }
    Key = QChar();
}
