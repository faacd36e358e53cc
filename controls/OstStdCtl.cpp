/*
 * Draws the frame of custom controls in their non-client area and runs a pair of standard window
 * scroll bars for controls that scroll. The frame style sets the inset taken in WMNCCalcSize, and
 * WMNCPaint fills that space with a line whose colour follows focus and hover. The scroll bar
 * objects hold range, position and state before a window exists, push them to it on creation and
 * read range and position back from it afterwards. Their callbacks set flags on the control that
 * tell the next Paint whether to redraw in full or just after a scroll.
 */
#include "OstStdCtl.h"

#include "VclForms.h"
#include "VclGraphUtil.h"
#include "VclMessages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>

using namespace vcl;

// ---- TOstCornerColor ---------------------------------------------------------------------

TOstCornerColor::TOstCornerColor(TOstCustomControl* Control) : control_(Control) {}

void TOstCornerColor::SetEnabled(bool Value)
{
    if (enabled_ == Value)
        return;
    enabled_ = Value;
    Changed();
}

// The order is left top, right top, left bottom, right bottom, as FillRect reads them. An index
// outside 0 to 3 gives 0.
TColor TOstCornerColor::GetColor(int Index) const
{
    return Index >= 0 && Index < 4 ? colors_[Index] : 0;
}

void TOstCornerColor::SetColor(int Index, TColor Value)
{
    if (Index < 0 || Index >= 4 || colors_[Index] == Value)
        return;
    colors_[Index] = Value;
    Changed();
}

void TOstCornerColor::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TOstCornerColor::Assign(TPersistent* Source)
{
    // The fields are copied directly rather than through the setters, so the change is announced
    // once and not for each colour. Other source types go to the base class.
    if (auto* other = dynamic_cast<TOstCornerColor*>(Source)) {
        enabled_ = other->enabled_;
        std::copy(std::begin(other->colors_), std::end(other->colors_), std::begin(colors_));
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TOstCornerColor::FillRect(HDC DC, const TRect& R) const
{
    if (!enabled_ || !DC)
        return;
    TCanvas canvas;
    canvas.SetHandle(DC);
    // System colours are resolved before the comparison, so two different constants that stand for
    // the same RGB value count as equal.
    const TColor lt = ColorToRGB(colors_[0]);
    const TColor rt = ColorToRGB(colors_[1]);
    const TColor lb = ColorToRGB(colors_[2]);
    const TColor rb = ColorToRGB(colors_[3]);
    // Equal colours along the top and along the bottom need one vertical blend, or a plain fill if
    // all four match. Equal colours down each side need one horizontal blend.
    if (lt == rt && lb == rb) {
        if (lt == lb) {
            canvas.GetBrush()->SetColor(lt);
            canvas.FillRect(R);
        } else {
            GradientFillRect(&canvas, R, lt, rb, GRADIENT_FILL_RECT_V);
        }
    } else if (lt == lb && rt == rb) {
        GradientFillRect(&canvas, R, lt, rb, GRADIENT_FILL_RECT_H);
    } else {
        // Other combinations are approximated by two vertical blends side by side. For Left 0 and
        // Right 101 the middle is 50, and since the halves share that edge no column is missed or
        // painted twice.
        const int middle = R.Left + (R.Right - R.Left) / 2;
        GradientFillRect(&canvas, Rect(R.Left, R.Top, middle, R.Bottom), lt, lb, GRADIENT_FILL_RECT_V);
        GradientFillRect(&canvas, Rect(middle, R.Top, R.Right, R.Bottom), rt, rb, GRADIENT_FILL_RECT_V);
    }
    // Detaches the caller's context, which the local canvas does not own.
    canvas.SetHandle(nullptr);
}

// ---- TOstCustomControl -------------------------------------------------------------------

TOstCustomControl::TOstCustomControl(TComponent* AOwner)
    : TCustomControl(AOwner), corners_(std::make_unique<TOstCornerColor>(this))
{
    // WMNCPaint is what uses the corner colours, so a change asks for the frame and not for the
    // client area.
    corners_->OnChange = [this](TObject*) { RedrawFrame(); };
    BevelEdges = beLeft | beTop | beRight | beBottom;
    BevelInner = bvRaised;
    BevelKind = bkNone;
    BevelOuter = bvLowered;
    SetBorderWidth(0);
    Ctl3D = true;
    SetColor(clWindow);
}

TOstCustomControl::~TOstCustomControl()
{
    // From here on CreateWnd and SetBackCornerColor do nothing, so neither can work with the
    // settings released on the next line.
    destroying_ = true;
    corners_.reset();
}

// The pixels between the client area and the outer edge of the frame on each side. WMNCCalcSize
// reserves them and WMNCPaint draws into them, so both must agree; a round frame of radius 10
// takes 10 / 2 + 1 = 6.
int TOstCustomControl::FrameInset() const
{
    switch (frameStyle_) {
    case mlfsSingle: return 1;
    case mlfsRoundRect: return frameRadius_ / 2 + 1;
    default: return 0;
    }
}

TColor TOstCustomControl::CurrentFrameColor() const
{
    // Focus wins over hover: a focused control keeps its focus colour while the mouse is over it.
    if (Focused())
        return focusColor_;
    return mouseInControl_ ? enterColor_ : normalColor_;
}

void TOstCustomControl::RedrawFrame()
{
    // Outside a paint the message asks for the frame to be painted.
    if (HandleAllocated())
        win::SendMessage(WindowHandle(), WM_NCPAINT, 1, 0);
}

void TOstCustomControl::SetAutoSize(bool Value)
{
    if (autoSize_ == Value)
        return;
    autoSize_ = Value;
    // AdjustSize returns at once unless the height is fixed, so this setting shows no effect on
    // its own.
    AdjustSize();
}

void TOstCustomControl::SetFixedHeight(bool Value)
{
    if (fixedHeight_ == Value)
        return;
    fixedHeight_ = Value;
    if (Value)
        ControlStyle |= csFixedHeight;
    else
        ControlStyle &= ~TControlStyle(csFixedHeight);
    AdjustSize();
    RedrawFrame();
}

void TOstCustomControl::SetLFrameStyle(TOstLFrameStyle Value)
{
    if (frameStyle_ == Value)
        return;
    frameStyle_ = Value;
    AdjustSize();
    // The new inset applies at once rather than at the next resize.
    if (HandleAllocated())
        RecalcNonClient();
    RedrawFrame();
}

void TOstCustomControl::SetLFrameRadius(TOstLFrameRadius Value)
{
    // The value is limited before the comparison, so asking for 0 while the radius is 1 counts as
    // no change.
    Value = std::clamp<TOstLFrameRadius>(Value, 1, 256);
    if (frameRadius_ == Value)
        return;
    frameRadius_ = Value;
    AdjustSize();
    // Without a fixed height AdjustSize changes nothing, and no resize would bring the new inset
    // in, so it is recalculated here.
    if (HandleAllocated())
        RecalcNonClient();
    RedrawFrame();
}

void TOstCustomControl::SetLFrameNormalColor(TColor Value)
{
    if (normalColor_ == Value)
        return;
    normalColor_ = Value;
    RedrawFrame();
}

void TOstCustomControl::SetLFrameEnterColor(TColor Value)
{
    if (enterColor_ == Value)
        return;
    enterColor_ = Value;
    RedrawFrame();
}

void TOstCustomControl::SetLFrameFocusColor(TColor Value)
{
    if (focusColor_ == Value)
        return;
    focusColor_ = Value;
    RedrawFrame();
}

void TOstCustomControl::SetBackCornerColor(TOstCornerColor* Value)
{
    if (!destroying_ && corners_ && Value)
        corners_->Assign(Value);
}

void TOstCustomControl::CreateWnd()
{
    if (destroying_)
        return;
    TCustomControl::CreateWnd();
    if (autoSize_)
        AdjustSize();
}

void TOstCustomControl::AdjustSize()
{
    if (!fixedHeight_)
        return;
    // With new-style controls (always here) the extra height is the border's alone; the
    // system font's height only counts without them.
    const int fontHeight = QFontMetrics(Font()->ToQFont()).height();
    // With a border metric of 1, Ctl3D on and a round frame of radius 10, extra is 8 + (5 + 1) * 2
    // = 20, and a font height of 16 gives a control height of 36.
    int extra = GetSystemMetrics(SM_CYBORDER) * (Ctl3D ? 8 : 6);
    if (frameStyle_ == mlfsSingle)
        extra += 2;
    else if (frameStyle_ == mlfsRoundRect)
        extra += (frameRadius_ / 2 + 1) * 2;
    SetHeight(fontHeight + extra);
    RequestAlign();
}

void TOstCustomControl::WMNCCalcSize(TMessage& M)
{
    TCustomControl::WMNCCalcSize(M);
    auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(M.LParam);
    if (!p)
        return;
    // The rectangle has already been through the base class. It is kept in calcClient_ before the
    // frame inset is taken off.
    TRect& r = p->rgrc[0];
    calcClient_ = r;
    int by = 0;
    // With neither frame nor bevel the inset is -1, which grows the rectangle by one pixel on each
    // side. A bevel without a frame leaves it unchanged.
    if (frameStyle_ == mlfsNone)
        by = BevelKind == bkNone ? -1 : 0;
    else
        by = FrameInset();
    InflateRect(r, -by, -by);
    // A control smaller than its frame would get an inverted rectangle: a width of 8 with an inset
    // of 6 comes to -4. It ends up empty instead.
    r.Right = std::max(r.Left, r.Right);
    r.Bottom = std::max(r.Top, r.Bottom);
}

void TOstCustomControl::WMNCPaint(TMessage& M)
{
    HDC dc = HandleAllocated() ? GetWindowDC(WindowHandle()) : nullptr;
    if (dc && (BevelKind != bkNone || GetBorderWidth() > 0 || frameStyle_ != mlfsNone)) {
        QPainter& p = *dc;
        p.save();
        const TRect client = WindowClientRect();
        // The shapes below are filled, so drawing is limited to the area around the client
        // rectangle; without this they would paint over the content. A clip already set is
        // narrowed, not replaced.
        const QRegion outside = QRegion(0, 0, GetWidth(), GetHeight()) - QRegion(ToQRect(client));
        p.setClipRegion(p.hasClipping() ? p.clipRegion().intersected(outside) : outside);
        TCanvas canvas;
        canvas.SetHandle(dc);
        // The rectangle starts at the client area and grows outward by the border width, the
        // scroll bars, the frame and then the bevel. Each step builds on the one before, so their
        // order decides what lies inside what.
        TRect r = client;
        InflateRect(r, GetBorderWidth(), GetBorderWidth());
        if (WindowStyle() & WS_VSCROLL)
            r.Right += GetSystemMetrics(SM_CYVSCROLL);
        if (WindowStyle() & WS_HSCROLL)
            r.Bottom += GetSystemMetrics(SM_CXHSCROLL);
        if (frameStyle_ != mlfsNone) {
            canvas.GetPen()->SetStyle(psSolid);
            canvas.GetPen()->SetWidth(1);
            canvas.GetPen()->SetColor(CurrentFrameColor());
            canvas.GetBrush()->SetStyle(bsSolid);
            canvas.GetBrush()->SetColor(GetColor());
            if (frameStyle_ == mlfsSingle) {
                InflateRect(r, 1, 1);
                canvas.Rectangle(r);
            } else {
                const int by = FrameInset();
                InflateRect(r, by, by);
                // The background covers the whole rectangle and RoundRect is drawn over it, so it
                // stays visible just outside the rounded corners. It is the corner blend if
                // enabled, else the parent's colour, or the control's own without a parent.
                if (corners_ && corners_->GetEnabled()) {
                    corners_->FillRect(dc, r);
                } else {
                    TBrush back;
                    back.SetColor(GetParent() ? GetParent()->GetColor() : GetColor());
                    canvas.SetBrush(&back);
                    canvas.FillRect(r);
                    canvas.GetBrush()->SetColor(GetColor());
                }
                canvas.GetBrush()->SetStyle(bsSolid);
                canvas.GetBrush()->SetColor(GetColor());
                // RoundRect takes the width and height of the corner ellipse, hence twice the
                // radius: radius 10 passes 20.
                canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, frameRadius_ * 2, frameRadius_ * 2);
            }
        }
        if (BevelKind != bkNone) {
            // The inner and outer edges take BevelWidth each, so a BevelWidth of 2 with both
            // present gives 4. The rectangle then grows just on the sides named in BevelEdges, and
            // the same sides are passed to DrawEdge.
            const int size = (BevelInner != bvNone ? BevelWidth : 0) + (BevelOuter != bvNone ? BevelWidth : 0);
            std::uint32_t sides = 0;
            if (BevelEdges & beLeft) {
                r.Left -= size;
                sides |= BF_LEFT;
            }
            if (BevelEdges & beTop) {
                r.Top -= size;
                sides |= BF_TOP;
            }
            if (BevelEdges & beRight) {
                r.Right += size;
                sides |= BF_RIGHT;
            }
            if (BevelEdges & beBottom) {
                r.Bottom += size;
                sides |= BF_BOTTOM;
            }
            std::uint32_t edge = 0;
            if (BevelInner != bvNone)
                edge |= BevelInner == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENINNER;
            if (BevelOuter != bvNone)
                edge |= BevelOuter == bvRaised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER;
            std::uint32_t flags = sides | BF_ADJUST;
            if (BevelKind == bkSoft)
                flags |= BF_SOFT;
            else if (BevelKind == bkFlat)
                flags |= BF_FLAT;
            if (!Ctl3D)
                flags |= BF_MONO;
            DrawEdge(&canvas, r, edge, flags);
        }
        // The canvas lets go of the painter before its saved state returns, and the clip set above
        // ends with this block.
        canvas.SetHandle(nullptr);
        p.restore();
    }
    // Scroll bars and the border or client edge.
    DefaultHandler(M);
}

void TOstCustomControl::WMEraseBkgnd(TMessage& M)
{
    HDC dc = reinterpret_cast<HDC>(M.WParam);
    // With double buffering the fill is skipped unless LParam repeats the context in WParam, which
    // is how the VCL marks an erase into its buffer.
    if (dc && !(DoubleBuffered && M.WParam != WPARAM(M.LParam)))
        dc->fillRect(ToQRect(GetClientRect()), ColorToQColor(GetColor()));
    // A result of 1 reports the background as done, also when the fill was skipped.
    M.Result = 1;
}

void TOstCustomControl::WMSetFocus(TMessage& M)
{
    // The frame colour depends on Focused(), so the base class handles the focus change before the
    // frame is redrawn.
    TCustomControl::WMSetFocus(M);
    RedrawFrame();
}

void TOstCustomControl::WMKillFocus(TMessage& M)
{
    TCustomControl::WMKillFocus(M);
    RedrawFrame();
}

void TOstCustomControl::CMFocusChanged(TMessage& M)
{
    TCustomControl::CMFocusChanged(M);
    RedrawFrame();
}

void TOstCustomControl::CMMouseEnter(TMessage& M)
{
    // The flag is set ahead of the base call, so a frame painted during that call already uses the
    // hover state.
    mouseInControl_ = true;
    TCustomControl::CMMouseEnter(M);
    RedrawFrame();
}

void TOstCustomControl::CMMouseLeave(TMessage& M)
{
    mouseInControl_ = false;
    TCustomControl::CMMouseLeave(M);
    RedrawFrame();
}

// ---- TOstStandradScrollBar ---------------------------------------------------------------

TOstStandradScrollBar::TOstStandradScrollBar(TOstCustomScrollBarControl* Control) : control_(Control) {}

// Kind 1 is the vertical bar; other values mean the horizontal one.
int TOstStandradScrollBar::Bar() const
{
    return kind_ == 1 ? SB_VERT : SB_HORZ;
}

bool TOstStandradScrollBar::HasWindow() const
{
    return control_ && control_->HandleAllocated();
}

void TOstStandradScrollBar::SetKind(int Value)
{
    if (kind_ != Value)
        kind_ = Value;
}

void TOstStandradScrollBar::SetVisible(bool Value)
{
    // Passing false for SkipShow makes the update also reapply the shown and enabled state of both
    // bars, not just the range and position of this one.
    visible_ = Value;
    UpdateScrollBar(false);
}

void TOstStandradScrollBar::SetEnabled(bool Value)
{
    enabled_ = Value;
    UpdateScrollBar(false);
}

int TOstStandradScrollBar::GetMin() const
{
    // Once there is a window its range counts, and both limits are refreshed from it. Without one,
    // or if the query fails, the stored value is returned.
    if (HasWindow()) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE;
        if (GetScrollInfo(control_->WindowHandle(), Bar(), &si)) {
            min_ = si.nMin;
            max_ = si.nMax;
        }
    }
    return min_;
}

int TOstStandradScrollBar::GetMax() const
{
    // Called for its side effect: it refreshes max_ together with min_.
    GetMin();
    return max_;
}

int TOstStandradScrollBar::GetPosition() const
{
    if (HasWindow())
        position_ = GetScrollPos(control_->WindowHandle(), Bar());
    return position_;
}

void TOstStandradScrollBar::SetSmallChange(int Value)
{
    // A step of at least 1 keeps a line request from standing still or running backwards.
    Value = std::clamp(Value, 1, 32767);
    if (smallChange_ != Value)
        smallChange_ = Value;
}

void TOstStandradScrollBar::SetLargeChange(int Value)
{
    Value = std::clamp(Value, 1, 32767);
    if (largeChange_ != Value)
        largeChange_ = Value;
}

void TOstStandradScrollBar::SetRangeValue(int Index, int Value)
{
    int& field = Index == 0 ? min_ : max_;
    if (field == Value)
        return;
    // Limits below 0 are stored as 0.
    field = std::max(Value, 0);
    // The position follows the range without position events.
    if (Index == 0 && position_ < min_)
        position_ = min_;
    // Lowering the maximum from 100 to 40 with the position at 70 moves the position to 40.
    // OnChange reports the range change afterwards.
    if (Index == 1 && position_ > max_)
        position_ = max_;
    UpdateScrollBar(true);
    DoChange();
}

void TOstStandradScrollBar::SetMin(int Value)
{
    SetRangeValue(0, Value);
}

void TOstStandradScrollBar::SetMax(int Value)
{
    SetRangeValue(1, Value);
}

void TOstStandradScrollBar::SetPosition(int Value)
{
    // A disabled bar ignores requests from code as well as from scroll messages, since both come
    // through here.
    if (!enabled_)
        return;
    int newPos = Value > max_ ? max_ : (Value < min_ ? min_ : Value);
    if (newPos == position_)
        return;
    const int oldPos = GetPosition();
    // The handler receives newPos by reference and may replace it. The result is not limited again
    // here; the window may still adjust it, which is why the position is read back below.
    DoChanging(oldPos, newPos);
    position_ = newPos;
    UpdateScrollBar(true);
    // The window may have adjusted it.
    GetPosition();
    if (position_ != oldPos)
        DoChanged(oldPos, position_);
}

void TOstStandradScrollBar::UpdateScrollBar(bool SkipShow)
{
    if (!HasWindow())
        return;
    const HWND h = control_->WindowHandle();
    // This reapplies the state of both bars, so it comes before the range and position of this one
    // are written.
    if (!SkipShow)
        control_->UpdateScrollBars();
    // The range goes in before the position because the window holds a position to its current
    // range: sent first, a position of 80 would be cut to 50 under an old maximum of 50. The range
    // is set without a redraw and SetScrollPos then redraws the bar.
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = min_;
    si.nMax = max_;
    SetScrollInfo(h, Bar(), &si, false);
    SetScrollPos(h, Bar(), position_, true);
    // A range that scrolls shows the window's bar; a bar set invisible stays hidden.
    if (!visible_)
        ShowScrollBar(h, Bar(), false);
}

bool TOstStandradScrollBar::ScrollMessage(TMessage& M)
{
    // Both bars are offered the message, and this test lets each react just to its own direction.
    const UINT own = kind_ == 1 ? WM_VSCROLL : WM_HSCROLL;
    if (M.Msg != own || !HasWindow())
        return false;
    // The thumb position is taken from the window because the message itself carries just 16 bits
    // of it.
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(control_->WindowHandle(), Bar(), &si);
    const int pos = GetPosition();
    switch (win::LOWORD(M.WParam)) {
    // These targets may lie outside the range, as SetPosition limits them: from 95 with a large
    // change of 10 and a maximum of 100, page down asks for 105 and lands on 100.
    case SB_LINEUP: SetPosition(pos - smallChange_); break;
    case SB_LINEDOWN: SetPosition(pos + smallChange_); break;
    case SB_PAGEUP: SetPosition(pos - largeChange_); break;
    case SB_PAGEDOWN: SetPosition(pos + largeChange_); break;
    case SB_THUMBPOSITION: SetPosition(si.nPos); break;
    case SB_THUMBTRACK: SetPosition(si.nTrackPos); break;
    case SB_TOP: SetPosition(GetMin()); break;
    case SB_BOTTOM: SetPosition(GetMax()); break;
    case SB_ENDSCROLL: SetPosition(si.nPos); break;
    default: break;
    }
    // False is returned after handling too, so WndProc still passes the message to the base class.
    return false;
}

void TOstStandradScrollBar::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TOstStandradScrollBar*>(Source)) {
        kind_ = other->kind_;
        visible_ = other->visible_;
        enabled_ = other->enabled_;
        // The getters are used so that a source with a window supplies its live values rather than
        // its last stored ones.
        min_ = other->GetMin();
        max_ = other->GetMax();
        position_ = other->GetPosition();
        UpdateScrollBar(false);
        DoChange();
        return;
    }
    TPersistent::Assign(Source);
}

void TOstStandradScrollBar::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TOstStandradScrollBar::DoChanging(int OldPos, int& NewPos)
{
    if (OnChanging)
        OnChanging(this, OldPos, NewPos);
}

void TOstStandradScrollBar::DoChanged(int OldPos, int NewPos)
{
    if (OnChanged)
        OnChanged(this, OldPos, NewPos);
}

// ---- TOstCustomScrollBarControl ----------------------------------------------------------

TOstCustomScrollBarControl::TOstCustomScrollBarControl(TComponent* AOwner)
    : TOstCustomControl(AOwner),
      horz_(std::make_unique<TOstStandradScrollBar>(this)),
      vert_(std::make_unique<TOstStandradScrollBar>(this))
{
    vert_->SetKind(1);
    // A range change or an assignment asks for a full redraw, while a position change just marks a
    // scroll, which lets the content painter do less. The outside scroll handler runs before the
    // mark is set and the control invalidated.
    for (TOstStandradScrollBar* bar : {horz_.get(), vert_.get()}) {
        bar->OnChange = [this](TObject*) { RedrawContent(); };
        bar->OnChanging = [this, bar](TObject*, int OldPos, int& NewPos) { DoScrollChanging(bar, OldPos, NewPos); };
        bar->OnChanged = [this, bar](TObject*, int OldPos, int NewPos) {
            DoScrollChanged(bar, OldPos, NewPos);
            scrollChanged_ = true;
            Invalidate();
        };
    }
    ControlStyle |= csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks;
    ControlStyle &= ~TControlStyle(csNoStdEvents | csParentBackground);
    SetBorderStyle(bsSingle);
    SetLFrameStyle(mlfsNone);
    SetTabStop(true);
}

TOstCustomScrollBarControl::~TOstCustomScrollBarControl()
{
    // The window goes before the settings it reads.
    DestroyHandle();
}

void TOstCustomScrollBarControl::SetWheelDeltaValue(int Value)
{
    // Negative values are ignored. Zero is accepted and has its own meaning in DoMouseWheel.
    if (Value >= 0 && Value != wheelDelta_)
        wheelDelta_ = Value;
}

void TOstCustomScrollBarControl::RedrawContent()
{
    fullRedraw_ = true;
    Invalidate();
}

void TOstCustomScrollBarControl::UpdateScrollBars()
{
    if (!HandleAllocated())
        return;
    const HWND h = WindowHandle();
    // Equal settings are applied in one call for both bars; otherwise one bar is hidden before the
    // other is shown.
    if (horz_->GetVisible() == vert_->GetVisible()) {
        ShowScrollBar(h, SB_BOTH, vert_->GetVisible());
    } else if (vert_->GetVisible()) {
        ShowScrollBar(h, SB_HORZ, false);
        ShowScrollBar(h, SB_VERT, true);
    } else {
        ShowScrollBar(h, SB_VERT, false);
        ShowScrollBar(h, SB_HORZ, true);
    }
    if (horz_->GetEnabled() == vert_->GetEnabled()) {
        EnableScrollBar(h, SB_BOTH, vert_->GetEnabled() ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
    } else {
        // With just the horizontal bar enabled, the first call disables SB_VERT and the second
        // enables SB_HORZ. With just the vertical one enabled, the two swap.
        EnableScrollBar(h, horz_->GetEnabled() ? SB_VERT : SB_HORZ, ESB_DISABLE_BOTH);
        EnableScrollBar(h, horz_->GetEnabled() ? SB_HORZ : SB_VERT, ESB_ENABLE_BOTH);
    }
}

void TOstCustomScrollBarControl::Update()
{
    // The base call comes first, so the full redraw requested after it is left for a later paint.
    TOstCustomControl::Update();
    RedrawContent();
}

void TOstCustomScrollBarControl::DoScrollChanging(TOstStandradScrollBar* ScrollBar, int OldPos, int& NewPos)
{
    if (OnScrollChanging)
        OnScrollChanging(this, ScrollBar, OldPos, NewPos);
}

void TOstCustomScrollBarControl::DoScrollChanged(TOstStandradScrollBar* ScrollBar, int OldPos, int NewPos)
{
    if (OnScrollChanged)
        OnScrollChanged(this, ScrollBar, OldPos, NewPos);
}

void TOstCustomScrollBarControl::PaintContent(bool AFullRedraw, bool AScrollChanged)
{
    if (OnPaintContent)
        OnPaintContent(this, AFullRedraw, AScrollChanged);
}

void TOstCustomScrollBarControl::WndProc(TMessage& M)
{
    // The bars see a scroll message before the base class does, so the position has already moved
    // when the base handles it.
    if (horz_ && horz_->ScrollMessage(M))
        return;
    if (vert_ && vert_->ScrollMessage(M))
        return;
    TOstCustomControl::WndProc(M);
}

void TOstCustomScrollBarControl::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_LBUTTONDOWN:
        // The press is handled in full before the focus is asked for, so mouse handlers run while
        // the control may still be unfocused.
        TOstCustomControl::Dispatch(M);
        if (CanFocus() && !Focused())
            SetFocus(); // a refusal leaves the focus where it is
        return;
    case CM_CTL3DCHANGED:
        fullRedraw_ = true;
        // The look of a single border is part of the window's creation styles, so the window has
        // to be created again to change it.
        if (GetBorderStyle() == bsSingle)
            RecreateWnd();
        TOstCustomControl::Dispatch(M);
        return;
    default: TOstCustomControl::Dispatch(M); return;
    }
}

void TOstCustomScrollBarControl::CMEnabledChanged(TMessage& M)
{
    // Marked before the base call, so a paint that starts inside it already redraws everything.
    // The font and colour changes below do the same.
    fullRedraw_ = true;
    TOstCustomControl::CMEnabledChanged(M);
}

void TOstCustomScrollBarControl::CMFontChanged(TMessage& M)
{
    fullRedraw_ = true;
    TOstCustomControl::CMFontChanged(M);
}

void TOstCustomScrollBarControl::CMColorChanged(TMessage& M)
{
    fullRedraw_ = true;
    TOstCustomControl::CMColorChanged(M);
}

void TOstCustomScrollBarControl::CNKeyDown(TMessage& M)
{
    // No dialog keys or menu shortcuts: the keys go to the control's own handling.
    M.Result = 0;
}

void TOstCustomScrollBarControl::CreateWnd()
{
    if (IsDestroying())
        return;
    TOstCustomControl::CreateWnd();
    // A new window starts without the stored ranges, positions and visibility, so both bars are
    // pushed to it before the content is drawn.
    horz_->UpdateScrollBar(false);
    vert_->UpdateScrollBar(false);
    RedrawContent();
}

void TOstCustomScrollBarControl::Paint()
{
    TCanvas* c = Canvas();
    c->SetFont(Font());
    c->GetBrush()->SetColor(GetColor());
    // In the VCL, giving a clear brush a colour makes it solid, so the style is set after the
    // colour.
    c->GetBrush()->SetStyle(bsClear);
    // A full redraw covers whatever a scroll would need, so PaintContent is not told of both at
    // once.
    if (fullRedraw_)
        scrollChanged_ = false;
    PaintContent(fullRedraw_, scrollChanged_);
    // The requests count as served once the content is drawn; the next paint passes false for both
    // unless something sets them again.
    fullRedraw_ = false;
    scrollChanged_ = false;
}

void TOstCustomScrollBarControl::Resize()
{
    // New dimensions can change the whole layout, so a scroll-sized repaint would not do.
    RedrawContent();
    TOstCustomControl::Resize();
}

bool TOstCustomScrollBarControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    // If the base class reports the wheel as handled, the position is left alone.
    if (TOstCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos))
        return true;
    const int pos = vert_->GetPosition();
    // Turning the wheel up moves towards smaller positions. With wheelDelta_ at 3 a message moves
    // by 3 whatever its delta; with 0 the step follows the delta, so 120 moves by 12.
    if (wheelDelta_ > 0)
        vert_->SetPosition(WheelDelta > 0 ? pos - wheelDelta_ : pos + wheelDelta_);
    else
        vert_->SetPosition(pos - WheelDelta / 10);
    // Reported as handled even at the end of the range, where the position cannot move further.
    return true;
}
