#pragma once

// A list of items of varying height that renders itself off screen on the scroll-bar
// control. It scrolls by whole items (the vertical position is the index of the first item
// drawn), keeps a hot item under the mouse besides the selected one, shows the whole
// caption of a too-wide hot item as a tip and handles its keys itself. The owner may
// measure and draw items; otherwise each item draws its caption.

#include "OstStdCtl.h"

#include "VclControls.h"
#include "VclGraphics.h"
#include "VclMenus.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TOstCustomHint;
class TOstDrawListBox;
class TOstDrawListBoxCollection;

class TOstDrawListBoxItem : public vcl::TObject {
public:
    explicit TOstDrawListBoxItem(TOstDrawListBoxCollection* Collection);
    ~TOstDrawListBoxItem() override;

    QString Caption;
    vcl::TObject* Data = nullptr;

    TOstDrawListBoxCollection* Collection() const { return collection_; }
    // Where and how the item was drawn last, and the size it measured.
    vcl::TRect ItemRect;
    vcl::TOwnerDrawState State = 0;
    int SizeX = 0;
    int SizeY = 0;

    // Draws through the list box's hook or by default; the height taken.
    int Draw(vcl::TCanvas* Canvas, const vcl::TRect& Rect, vcl::TOwnerDrawState AState);
    virtual void DefaultDraw(vcl::TCanvas* Canvas, const vcl::TRect& Rect, vcl::TOwnerDrawState AState,
                             vcl::TPoint& Size);

private:
    TOstDrawListBoxCollection* collection_;
};

class TOstDrawListBoxCollection : public vcl::TObject {
public:
    using TItemFactory = std::function<TOstDrawListBoxItem*(TOstDrawListBoxCollection*)>;

    explicit TOstDrawListBoxCollection(TOstDrawListBox* ListBox);
    ~TOstDrawListBoxCollection() override;

    TOstDrawListBox* ListBox() const { return listBox_; }
    // What Add creates; a plain item unless set.
    TItemFactory ItemClass;
    bool OwnsData = false;

    TOstDrawListBoxItem* Add(const QString& Caption, vcl::TObject* Data);
    int GetCount() const { return int(items_.size()); }
    TOstDrawListBoxItem* GetItem(int Index) const;
    int IndexOf(const TOstDrawListBoxItem* Item) const { return int(items_.indexOf(Item)); }
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }
    virtual void Clear();

    // Layout of the last drawing.
    int TopIndex = -1;
    int LastVisibleIndex = -1;
    int LastFullIndex = -1;
    bool LastFullyVisible = false;
    int DrawnHeight = 0;
    // The last hit: point (-1 when none) and kind (0 none, 1 press, 2 move, 3 release).
    int HitX = -1;
    int HitY = -1;
    int HitKind = 0;

    void ClearLayout();
    void ClearHit();

protected:
    virtual void DoUpdateItems(TOstDrawListBoxCollection* Items, int& ATopIndex, int& AMaxCount);

private:
    friend class TOstDrawListBox;
    TOstDrawListBox* listBox_;
    QList<TOstDrawListBoxItem*> items_;
    int updateCount_ = 0;
};

using TOstDrawListBoxClickItemEvent =
    std::function<void(vcl::TObject* Sender, TOstDrawListBoxItem* AItem, bool AMouseClick, int X, int Y)>;
using TOstDrawListBoxDrawPaint = std::function<void(vcl::TObject* Sender, vcl::TCanvas* ACanvas)>;
using TOstDrawListBoxDrawItemEvent =
    std::function<void(vcl::TObject* Sender, TOstDrawListBoxItem* AItem, vcl::TCanvas* ACanvas, const vcl::TRect& ARect,
                       vcl::TOwnerDrawState AState, int& ASizeX, int& ASizeY, bool& DefaultDraw)>;
using TOstDrawListBoxChangeEnterEvent = std::function<void(vcl::TObject* Sender, TOstDrawListBoxItem* AItem)>;
using TOstDrawListBoxUpdateDrawItemsEvent =
    std::function<void(vcl::TObject* Sender, TOstDrawListBoxCollection* AItems, int& ATopIndex, int& AMaxCount)>;

class TOstDrawListBox : public TOstCustomScrollBarControl {
public:
    explicit TOstDrawListBox(vcl::TComponent* AOwner);
    ~TOstDrawListBox() override;

    TOstDrawListBoxCollection* Items() const { return items_.get(); }
    int GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value);
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);
    int GetEnterIndex() const { return enterIndex_; }
    void SetEnterIndex(int Value);
    vcl::TMargins* PaddingItem() const { return padding_.get(); }
    void SetPaddingItem(vcl::TMargins* Value);
    bool GetShowTipHint() const { return showTipHint_; }
    void SetShowTipHint(bool Value) { showTipHint_ = Value; }
    bool GetHideScrollBar() const { return hideScrollBar_; }
    void SetHideScrollBar(bool Value);
    bool GetMultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool Value) { multiSelect_ = Value; }
    bool GetMaxVertScroll() const { return maxVertScroll_; }
    void SetMaxVertScroll(bool Value);
    TOstCustomHint* CustomHint() const { return hint_.get(); }
    // The last rendering, as copied to the control.
    vcl::TBitmap* Bitmap() const { return bitmap_.get(); }

    // The item under the point of the last drawing, remembering the hit; -1 when none.
    int HitTest(int X, int Y, int Kind);
    void EnsureVisible(int Index);
    void ClickItem(int Index);
    void DblClickItem(int Index);
    void Click() override;
    void DblClick() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    virtual void Redraw();

    TOstDrawListBoxClickItemEvent OnClickItem;
    TOstDrawListBoxClickItemEvent OnDblClickItem;
    TOstDrawListBoxDrawPaint OnDrawPaint;
    TOstDrawListBoxDrawItemEvent OnDrawItem;
    TOstDrawListBoxChangeEnterEvent OnChangeEnter;
    TOstDrawListBoxUpdateDrawItemsEvent OnUpdateItems;

protected:
    friend class TOstDrawListBoxItem;
    friend class TOstDrawListBoxCollection;

    virtual void DoDrawPaint(vcl::TCanvas* ACanvas);
    virtual void DoDrawItem(TOstDrawListBoxItem* Item, vcl::TCanvas* ACanvas, const vcl::TRect& Rect,
                            vcl::TOwnerDrawState AState, vcl::TPoint& Size, bool& DefaultDraw);
    virtual void DoChangeEnter(int Index);
    virtual void DoUpdateItems(TOstDrawListBoxCollection* AItems, int& ATopIndex, int& AMaxCount);
    // Range, need and visibility of the vertical bar; true when its visibility changed.
    virtual bool UpdateScrollBar();
    virtual void DoClickItem(TOstDrawListBoxItem* Item, bool MouseClick, int X, int Y);
    virtual void DoDblClickItem(TOstDrawListBoxItem* Item, bool MouseClick, int X, int Y);

    void DrawItems(vcl::TCanvas* ACanvas, const vcl::TRect& Area, int ATopIndex, int AItemHeight, int AItemIndex,
                   int AEnterIndex);
    void PaintContent(bool FullRedraw, bool ScrollChanged) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyPress(QChar& Key) override;

private:
    void RenderItems();
    void SelectByKey(int Index);
    void ScrollBy(int Delta);
    void HideTip();

    std::unique_ptr<TOstDrawListBoxCollection> items_;
    std::unique_ptr<vcl::TBitmap> bitmap_;
    std::unique_ptr<vcl::TMargins> padding_;
    std::unique_ptr<TOstCustomHint> hint_;
    int itemHeight_ = 0;
    int itemIndex_ = -1;
    int enterIndex_ = -1;
    bool showTipHint_ = true;
    bool hideScrollBar_ = false;
    bool multiSelect_ = false;
    bool maxVertScroll_ = false;
};
