/*
 * Moves size between two sibling controls while the bar between them is dragged. A left press
 * records the grab point and the current sizes, a move turns the mouse offset into a split and a
 * new pair of sizes, and the release applies them to both controls. Depending on the style the
 * drag shows as an inverted bar on the parent, drawn once to show and again to erase, or resizes
 * the controls live. During the drag the key handler of the form's active control is replaced so
 * that Escape can end it, and it must be put back before the bar goes.
 */
#include "OstSplitter.h"

#include "VclForms.h"
#include "VclMessages.h"


#include <algorithm>
#include <cstdlib>

using namespace vcl;

TOstSplitter::TOstSplitter(TComponent* AOwner) : TGraphicControl(AOwner)
{
    TControl::SetAlign(alLeft);
    SetBounds(0, 0, 3, 100);
    SetCursor(crHSplit);
    SetColor(clWindow);
    SetParentColor(true);
}

TOstSplitter::~TOstSplitter()
{
    // The hooked handler captures this, so it must not stay on the other control once the bar is
    // gone.
    UnhookActiveControl();
}

void TOstSplitter::SetAlign(TAlign Value)
{
    TControl::SetAlign(Value);
    // A cursor other than the two split cursors is left as it was set.
    if (GetCursor() == crHSplit || GetCursor() == crVSplit)
        SetCursor(Value == alTop || Value == alBottom ? crVSplit : crHSplit);
}

void TOstSplitter::SetLeftTopControl(TWinControl* Value)
{
    // A control with a different parent is refused and the previous one stays, so both must share
    // a parent before this call. Null passes and clears the side.
    if (Value && Value->GetParent() != GetParent())
        return;
    leftTop_ = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TOstSplitter::SetRightBottomControl(TWinControl* Value)
{
    if (Value && Value->GetParent() != GetParent())
        return;
    rightBottom_ = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TOstSplitter::SetBeveled(bool Value)
{
    beveled_ = Value;
    Invalidate();
}

void TOstSplitter::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == leftTop_)
        leftTop_ = nullptr;
    if (AComponent == rightBottom_)
        rightBottom_ = nullptr;
    // A control being removed needs no handler put back. Dropping the pointer turns a later
    // UnhookActiveControl into a no-op.
    if (AComponent == activeControl_) {
        activeControl_ = nullptr;
        savedKeyDown_ = nullptr;
    }
}

bool TOstSplitter::Vertical() const
{
    return GetAlign() == alLeft || GetAlign() == alRight;
}

bool TOstSplitter::CanResize(int& NewLeftTopSize, int& /*NewRightBottomSize*/)
{
    bool accept = true;
    // The handler may change the size in place as well as refuse it.
    if (OnCanResize)
        OnCanResize(this, NewLeftTopSize, accept);
    return accept;
}

bool TOstSplitter::DoCanResize(int& NewLeftTopSize, int& NewRightBottomSize)
{
    return CanResize(NewLeftTopSize, NewRightBottomSize);
}

void TOstSplitter::CalcSplitSize(int X, int Y, int& NewLeftTopSize, int& NewRightBottomSize, int& Split)
{
    if (!BothControls())
        return;
    int candidate, lt, rb;
    if (Vertical()) {
        candidate = X - downPos_.X;
        lt = leftTop_->GetWidth();
        rb = rightBottom_->GetWidth();
    } else {
        candidate = Y - downPos_.Y;
        lt = leftTop_->GetHeight();
        rb = rightBottom_->GetHeight();
    }
    // With sizes 100 and 50, both minimums 12 and an offset of 10, nlt is 110 and nrb 40; both
    // changes are 10, so Split becomes 10. With an offset of 45, nrb stops at 12, the changes 45
    // and 38 differ, and Split keeps the value passed in.
    const int nlt = std::max(lt + candidate, LeftTopMinSize);
    const int nrb = std::max(rb - candidate, RightBottomMinSize);
    // Only a move that both controls can follow is taken; otherwise the last one stays.
    if (std::abs(lt - nlt) == std::abs(rb - nrb) && std::abs(lt - nlt) > 0)
        Split = nlt - lt;
    NewLeftTopSize = std::max(lt + Split, LeftTopMinSize);
    NewRightBottomSize = std::max(rb - Split, RightBottomMinSize);
}

void TOstSplitter::StartSizing(int X, int Y)
{
    // The press point equals downPos_ here, so the offset is 0 and the sizes come out as the
    // current ones, raised to the minimum where smaller. Storing them as the old sizes too makes
    // UpdateControlSize return early until a move changes them.
    split_ = 0;
    CalcSplitSize(X, Y, newLeftTopSize_, newRightBottomSize_, split_);
    oldLeftTopSize_ = newLeftTopSize_;
    oldRightBottomSize_ = newRightBottomSize_;
}

void TOstSplitter::AllocateLineDC()
{
    // A checkerboard of single pixels: under PATINVERT the white ones flip the parent's pixels and
    // the black ones leave them alone.
    if (ResizeStyle == rsPattern && !brush_) {
        brush_ = std::make_unique<TBitmap>(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                brush_->GetCanvas()->SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    }
    lineDC_ = true;
}

void TOstSplitter::ReleaseLineDC()
{
    lineDC_ = false;
    brush_.reset();
}

void TOstSplitter::DrawLine()
{
    TWinControl* parent = GetParent();
    if (!lineDC_ || !parent || !parent->HandleAllocated())
        return;
    // Inverting the same pixels twice restores them, so strokes come in pairs and split_ must not
    // change between the one that shows the bar and the one that erases it.
    lineVisible_ = !lineVisible_;
    TRect r = BoundsRect();
    if (Vertical())
        OffsetRect(r, split_, 0);
    else
        OffsetRect(r, 0, split_);
    // The drawing context is taken for each stroke: the overlay it draws on shows only
    // once it is released, and goes when the second stroke leaves the window as it was.
    HDC dc = GetDC(parent->Handle());
    if (!dc)
        return;
    TCanvas canvas;
    canvas.SetHandle(dc);
    if (ResizeStyle == rsPattern && brush_) {
        canvas.GetBrush()->SetBitmap(brush_.get());
        canvas.PatBlt(r, PATINVERT);
        canvas.GetBrush()->SetBitmap(nullptr);
    } else
        canvas.PatBlt(r, cmDstInvert);
    canvas.SetHandle(nullptr);
    ReleaseDC(parent->Handle(), dc);
}

void TOstSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !BothControls())
        return;
    // StartSizing measures from downPos_, so the grab point is stored first.
    downPos_ = Point(X, Y);
    StartSizing(X, Y);
    AllocateLineDC();
    sizing_ = true;
    if (TCustomForm* form = GetParentForm())
        if (TWinControl* active = form->GetActiveControl()) {
            // An earlier hook is undone first. Otherwise savedKeyDown_ could receive this bar's
            // own handler, and FocusKeyDown would end up calling itself.
            UnhookActiveControl();
            activeControl_ = active;
            active->FreeNotification(this);
            savedKeyDown_ = active->OnKeyDown;
            active->OnKeyDown = [this](TObject* Sender, WORD& Key, TShiftState S) { FocusKeyDown(Sender, Key, S); };
        }
    if (ResizeStyle == rsLine || ResizeStyle == rsPattern)
        DrawLine();
}

void TOstSplitter::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!sizing_ || !(Shift & ssLeft) || !BothControls())
        return;
    // Working on copies lets a refused move leave the sizes, the split and the drawn line as they
    // were.
    int lt = newLeftTopSize_;
    int rb = newRightBottomSize_;
    int split = split_;
    CalcSplitSize(X, Y, lt, rb, split);
    if (!DoCanResize(lt, rb))
        return;
    const bool line = ResizeStyle == rsLine || ResizeStyle == rsPattern;
    // Erases the line at the old split, which has to happen before split_ takes the new value.
    if (line)
        DrawLine();
    newLeftTopSize_ = lt;
    newRightBottomSize_ = rb;
    split_ = split;
    if (ResizeStyle == rsUpdate)
        UpdateControlSize();
    if (line)
        DrawLine();
}

void TOstSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    const bool wasSizing = sizing_;
    sizing_ = false;
    if (!wasSizing || Button != mbLeft || !BothControls())
        return;
    // The line is erased before the controls change size: DrawLine starts from the bar's bounds,
    // and once a realignment moves the bar the second stroke would miss the first.
    if ((ResizeStyle == rsLine || ResizeStyle == rsPattern) && lineVisible_)
        DrawLine();
    UpdateControlSize();
    StopSizing();
}

void TOstSplitter::UpdateControlSize()
{
    if (!BothControls() || (newLeftTopSize_ == oldLeftTopSize_ && newRightBottomSize_ == oldRightBottomSize_))
        return;
    TWinControl* parent = GetParent();
    // Alignment is held back until both sizes are set, so the parent does not lay out its children
    // with just one of them changed.
    if (parent)
        parent->DisableAlign();
    if (Vertical()) {
        leftTop_->SetWidth(newLeftTopSize_);
        rightBottom_->SetWidth(newRightBottomSize_);
    } else {
        leftTop_->SetHeight(newLeftTopSize_);
        rightBottom_->SetHeight(newRightBottomSize_);
    }
    if (parent)
        parent->EnableAlign();
    oldLeftTopSize_ = newLeftTopSize_;
    oldRightBottomSize_ = newRightBottomSize_;
    Update();
    if (OnMoved)
        OnMoved(this);
}

void TOstSplitter::StopSizing()
{
    if (BothControls()) {
        if (lineVisible_)
            DrawLine();
        ReleaseLineDC();
        UnhookActiveControl();
    }
    if (OnMoved)
        OnMoved(this);
}

void TOstSplitter::UnhookActiveControl()
{
    if (!activeControl_)
        return;
    activeControl_->OnKeyDown = savedKeyDown_;
    activeControl_->RemoveFreeNotification(this);
    activeControl_ = nullptr;
    savedKeyDown_ = nullptr;
}

void TOstSplitter::FocusKeyDown(TObject* Sender, WORD& Key, TShiftState Shift)
{
    if (Key == VK_ESCAPE) {
        // UpdateControlSize is not called on this path, so with the line styles the controls keep
        // the sizes they had. With rsUpdate the sizes already applied stay.
        sizing_ = false;
        StopSizing();
        return;
    }
    if (savedKeyDown_)
        savedKeyDown_(Sender, Key, Shift);
}

void TOstSplitter::Paint()
{
    TCanvas* canvas = Canvas();
    TRect r = GetClientRect();
    canvas->GetBrush()->SetColor(GetColor());
    canvas->FillRect(r);
    if (beveled_) {
        // The frame is stretched past both ends of the bar so that its short sides are clipped
        // away. A bar 3 wide and 100 high gives a highlight in column 2 and, after the shift by
        // -2, a shadow in column 0.
        if (Vertical())
            InflateRect(r, -1, 2);
        else
            InflateRect(r, 2, -1);
        OffsetRect(r, 1, 1);
        canvas->GetBrush()->SetColor(clBtnHighlight);
        canvas->FrameRect(r);
        OffsetRect(r, -2, -2);
        canvas->GetBrush()->SetColor(clBtnShadow);
        canvas->FrameRect(r);
    }
    if (OnPaint)
        OnPaint(this);
}
