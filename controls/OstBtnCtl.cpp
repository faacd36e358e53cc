/*
 * Paints push buttons by hand, and on the same drawing steps a button that looks like a text link.
 * Setters and input handlers only record state and ask for a repaint or, with auto size on, for
 * new bounds. The picture is made later: PaintWindow prepares an off-screen bitmap, has
 * PaintButton run the stages from background to frame, and copies the result to the window. Most
 * stages first ask DoCustomDraw, so a handler can take over a single one. The csOpaque style bit
 * decides throughout whether a background is filled or the parent shows through.
 */
#include "OstBtnCtl.h"

#include "OstDrawUtl.h"

#include "VclForms.h"
#include "VclGraphUtil.h"
#include "VclMessages.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

using namespace vcl;

namespace {

// "LINKARW": the hand with a small arrow that the links show, hot spot at the finger tip.
const char* const linkArrowImage[] = {
    "16 20 3 1",
    "  c None",
    ". c #000000",
    "o c #FFFFFF",
    "     ..         ",
    "    .oo.        ",
    "    .oo.        ",
    "    .oo.        ",
    "    .oo...      ",
    "    .oo.oo...   ",
    "    .oo.oo.oo.. ",
    " .. .oo.oo.oo.o.",
    ".oo..oooooooo.o.",
    ".ooo.ooooooooo.o",
    " .oo.oooooooooo.",
    "  .o.oooooooooo.",
    "  .ooooooooooo. ",
    "   .oooooooooo. ",
    "   .ooooooooo.  ",
    "    .oooooooo.  ",
    "    .oooooooo.  ",
    "    ..........  ",
    "         ..     ",
    "         .o.    ",
};

// Shared by all buttons of the process, because the cursor goes into the global Screen table under
// one fixed id.
bool linkCursorRegistered = false;

// A line from the pen position to (X, Y) without its last pixel, as the system draws
// lines; the pen then stands at (X, Y).
void LineToExclusive(TCanvas* Canvas, int X, int Y)
{
    // Only the direction of the step is used, so the end pixel is exact for horizontal, vertical
    // and 45 degree lines, the kinds the frames below are made of. From (0,0) to (5,0) the pixels
    // 0 to 4 are drawn.
    const TPoint from = Canvas->GetPenPos();
    const int dx = X > from.X ? 1 : X < from.X ? -1 : 0;
    const int dy = Y > from.Y ? 1 : Y < from.Y ? -1 : 0;
    if (dx == 0 && dy == 0)
        return;
    const TPoint last{X - dx, Y - dy};
    // A step to a neighbouring pixel leaves just the start pixel, which is set directly instead of
    // as a line without length.
    if (last == from)
        Canvas->SetPixel(from.X, from.Y, Canvas->GetPen()->GetColor());
    else
        Canvas->LineTo(last.X, last.Y);
    // The pen moves on to the pixel left out, so the next call of a chain starts there and a
    // corner is drawn once, in the colour of the following segment.
    Canvas->MoveTo(X, Y);
}

} // namespace

// Builds the cursor on the first call and afterwards just returns the id. The first call needs
// Screen and a running GUI, since a QPixmap is created.
TCursor OstGetLinkCursor()
{
    if (!linkCursorRegistered) {
        linkCursorRegistered = true;
        const QImage image(linkArrowImage);
        // The hot spot (5, 0) is the left one of the two outline pixels in the top row of the
        // image.
        Screen->SetCursors(OstLinkCursorId, QCursor(QPixmap::fromImage(image), 5, 0));
    }
    return OstLinkCursorId;
}

// Fills with the current brush and then makes the area fully opaque if the canvas paints on an
// image with an alpha channel. Colours drawn with full alpha stay as they are.
void OstFillRectOpaque(TCanvas* Canvas, const TRect& Rect)
{
    if (!Canvas)
        return;
    // A clear brush skips only the colour fill; the alpha step below still runs.
    if (Canvas->GetBrush()->GetStyle() != bsClear)
        Canvas->FillRect(Rect);
    QPainter* p = Canvas->GetHandle();
    if (!p)
        return;
    // Other paint devices, and images without alpha, have nothing to correct.
    auto* image = dynamic_cast<QImage*>(p->device());
    if (!image || !image->hasAlphaChannel())
        return;
    const QRect r = ToQRect(Rect).intersected(image->rect());
    p->save();
    // DestinationOver puts the black beneath what is already there: a pixel with alpha 0 becomes
    // opaque black, one with alpha 255 does not change, and a half transparent one is darkened and
    // becomes opaque.
    p->setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p->fillRect(r, QColor(0, 0, 0));
    p->restore();
}

// ---------------------------------------------------------------------------------------
// TOstButtonColors

TOstButtonColors::TOstButtonColors()
    : colors_{TColor(0xFEFFFF), TColor(0xDEE0E0), TColor(0xE0E8E8), TColor(0xF0F8F8), TColor(0x784000),
              TColor(0xC0C8C8), clBtnHighlight,   TColor(0x80E0FF), TColor(0x30B8F8), TColor(0xFFD0B0),
              TColor(0xF08870)}
{
}

// An index outside 0 to Count - 1 is ignored without a notification. A valid one notifies even if
// the colour is the same as before.
void TOstButtonColors::SetColor(int I, TColor Value)
{
    if (I < 0 || I >= Count)
        return;
    colors_[I] = Value;
    Changed();
}

// Copies the whole set before notifying, so the owner gets one change and not one per colour. A
// source of another type, or null, fails the cast and is left to the base class.
void TOstButtonColors::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TOstButtonColors*>(Source)) {
        for (int i = 0; i < Count; ++i)
            colors_[i] = other->colors_[i];
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TOstButtonColors::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TOstButtonControl

TOstButtonControl::TOstButtonControl(TComponent* AOwner)
    : TButtonControl(AOwner), bitmap_(std::make_unique<TBitmap>()), colors_(std::make_unique<TOstButtonColors>())
{
    ControlStyle |= csOpaque;
    // The bitmap needs 32 bits per pixel because transparent painting relies on its alpha channel.
    bitmap_->SetPixelFormat(pf32bit);
    colors_->OnChange = [this](TObject*) { Invalidate(); };
    Padding()->SetBounds(3, 3, 3, 3);
    SetColor(clWindow);
    SetBounds(GetLeft(), GetTop(), 110, 35);
    SetTabStop(true);
}

TOstButtonControl::~TOstButtonControl()
{
    // The callback captures this button, so it is cut before the members are destroyed.
    colors_->OnChange = nullptr;
}

void TOstButtonControl::SetAlignment(TAlignment Value)
{
    if (alignment_ == Value)
        return;
    alignment_ = Value;
    RefreshTransparent();
}

void TOstButtonControl::SetBorderLineWidth(int Value)
{
    // Clamped before the comparison, so setting 50 while the width is already 20 causes no
    // repaint.
    Value = std::clamp(Value, 0, 20);
    if (borderLineWidth_ == Value)
        return;
    borderLineWidth_ = Value;
    RefreshTransparent();
}

void TOstButtonControl::SetButtonColors(TOstButtonColors* Value)
{
    // Copies the values into the button's own set and does not take over the object passed in. The
    // repaint comes from the set's OnChange.
    colors_->Assign(Value);
}

void TOstButtonControl::SetLayout(TTextLayout Value)
{
    if (layout_ == Value)
        return;
    layout_ = Value;
    RefreshTransparent();
}

void TOstButtonControl::SetLineHeight(int Value)
{
    if (lineHeight_ == Value)
        return;
    lineHeight_ = Value;
    // The line height changes the measured text height, so an auto-sized button needs new bounds;
    // AdjustSize also invalidates if the size stays the same.
    if (autoSize_)
        AdjustSize();
    else
        RefreshTransparent();
}

void TOstButtonControl::SetShowGradation(bool Value)
{
    if (showGradation_ == Value)
        return;
    showGradation_ = Value;
    Invalidate();
}

void TOstButtonControl::SetShowUnderLine(bool Value)
{
    if (showUnderLine_ == Value)
        return;
    showUnderLine_ = Value;
    if (autoSize_)
        AdjustSize();
    else
        RefreshTransparent();
}

void TOstButtonControl::SetShowFocusLine(bool Value)
{
    if (showFocusLine_ == Value)
        return;
    showFocusLine_ = Value;
    RefreshTransparent();
}

void TOstButtonControl::SetShowEnterLine(bool Value)
{
    if (showEnterLine_ == Value)
        return;
    showEnterLine_ = Value;
    Invalidate();
}

// There is no separate field: transparency is the absence of csOpaque, so code that changes
// ControlStyle changes this property too.
bool TOstButtonControl::GetTransparent() const
{
    return !(ControlStyle & csOpaque);
}

void TOstButtonControl::SetTransparent(bool Value)
{
    if (GetTransparent() == Value)
        return;
    if (Value)
        ControlStyle &= ~unsigned(csOpaque);
    else
        ControlStyle |= csOpaque;
    // Without a window there is nothing to update yet; CreateParams adds the flag from the same
    // style bit when the window is created.
    if (HandleAllocated())
        SetWindowExStyleFlag(WS_EX_TRANSPARENT, Value);
    Invalidate();
}

void TOstButtonControl::SetAutoSize(bool Value)
{
    if (autoSize_ == Value)
        return;
    autoSize_ = Value;
    // When auto size has just been turned off, this only repaints and the button keeps its present
    // bounds.
    AdjustSize();
}

void TOstButtonControl::RefreshTransparent()
{
    // The parent's picture below a transparent button is drawn anew with it.
    if (GetTransparent() && GetParent())
        GetParent()->Invalidate();
    Invalidate();
}

// Gives the caption rectangle of the last paint. After a change of size, border or padding it is
// out of date until PaintButton has run again.
void TOstButtonControl::GetTextRect(TRect& Rect) const
{
    Rect = textRect_;
}

void TOstButtonControl::MeasureText(TSize& Size)
{
    // A one-pixel image is enough to measure with, so the size can be found before the button has
    // a window.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas canvas(&scratch);
    canvas.SetFont(Font());
    TRect bounds;
    OstMeasureTextLines(&canvas, GetCaption(), lineHeight_, bounds);
    Size = TSize{bounds.Width(), bounds.Height()};
}

void TOstButtonControl::CalcAutoSize(TSize& Size)
{
    MeasureText(Size);
    TMargins* p = Padding();
    Size.cx += p->Left() + p->Right() + borderLineWidth_;
    Size.cy += p->Top() + p->Bottom() + borderLineWidth_;
    // Makes up for the pixel that PaintButton takes off the right and bottom for the under line.
    if (showUnderLine_) {
        ++Size.cx;
        ++Size.cy;
    }
}

void TOstButtonControl::AdjustSize()
{
    // While the form is loading, caption, font and padding may not all be set yet, so the bounds
    // are left alone.
    if ((ComponentState() & csLoading) || !autoSize_) {
        Invalidate();
        return;
    }
    TSize size;
    CalcAutoSize(size);
    // A width or height of zero or less is not applied, and equal bounds are not set again.
    if (size.cx > 0 && size.cy > 0 && (size.cx != GetWidth() || size.cy != GetHeight()))
        SetBounds(GetLeft(), GetTop(), size.cx, size.cy);
    Invalidate();
}

void TOstButtonControl::CreateParams(TCreateParams& Params)
{
    TButtonControl::CreateParams(Params);
    if (GetTransparent())
        Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TOstButtonControl::WMEraseBkgnd(TMessage& M)
{
    // The paint covers the client area, or leaves it to the parent's picture.
    M.Result = 1;
}

void TOstButtonControl::PaintWindow(HDC DC)
{
    const TRect client = GetClientRect();
    ControlState |= csCustomPaint;
    // At least 1 by 1, so that a button without client area still has a valid bitmap to draw on.
    bitmap_->SetSize(std::max(client.Width(), 1), std::max(client.Height(), 1));
    TCanvas* c = bitmap_->GetCanvas();
    if (GetTransparent()) {
        // Nothing is filled: what the button does not draw shows the parent below it.
        QImage clear(bitmap_->GetWidth(), bitmap_->GetHeight(), QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        bitmap_->SetImage(clear);
        // With afDefined the final Draw blends by alpha; the opaque branch sets afIgnored, which
        // also undoes this setting after a switch back from transparent.
        bitmap_->SetAlphaFormat(afDefined);
        // Fetched again because SetImage has replaced the picture the earlier canvas was obtained
        // for.
        c = bitmap_->GetCanvas();
        c->GetBrush()->SetStyle(bsClear);
        c->GetBrush()->SetColor(GetColor());
    } else {
        bitmap_->SetAlphaFormat(afIgnored);
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(Rect(0, 0, bitmap_->GetWidth(), bitmap_->GetHeight()));
    }
    PaintButton();
    TCanvas window;
    window.SetHandle(DC);
    window.Draw(0, 0, bitmap_.get());
    // The DC belongs to the caller, so the local canvas lets go of it before it is destroyed.
    window.SetHandle(nullptr);
    ControlState &= ~unsigned(csCustomPaint);
}

void TOstButtonControl::PaintButton()
{
    // The disabled state is read from the control at each paint. It is changed directly and not
    // through SetStatus, which would request another repaint from within this one.
    if (GetEnabled())
        status_.Exclude(mbsDisabled);
    else
        status_.Include(mbsDisabled);
    const TRect r = GetClientRect();
    TCanvas* c = DrawCanvas();
    c->Refresh();
    c->SetFont(Font());
    TRect inner = r;
    // Leaves room outside the inner rectangle for the border and the under line. A client area of
    // 110 by 35 with border 1 and under line gives (1, 1, 108, 33), and padding 3 then gives the
    // caption (4, 4, 105, 30).
    InflateRect(inner, -borderLineWidth_, -borderLineWidth_);
    if (showUnderLine_) {
        --inner.Right;
        --inner.Bottom;
    }
    TMargins* p = Padding();
    const TRect caption = Rect(inner.Left + p->Left(), inner.Top + p->Top(), inner.Right - p->Right(),
                               inner.Bottom - p->Bottom());
    // The notification goes out only if the rectangle differs from the stored one. The callee gets
    // the stored rectangle itself: if it alters it, the text is drawn there, and the next paint
    // sees a difference and asks again.
    if (caption != textRect_) {
        textRect_ = caption;
        DoChangeTextRect(textRect_);
    }
    if (!GetTransparent()) {
        DrawBackground(r, status_);
        DrawBackImage(inner, status_);
    }
    c->GetBrush()->SetStyle(bsClear);
    DrawClientText(textRect_, status_, GetCaption());
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetWidth(1);
    if (showEnterLine_)
        DrawEnterFrame(inner, status_);
    if (showFocusLine_ && status_.Contains(mbsFocus))
        DrawFocusFrame(inner, status_);
    // Runs at every paint whatever the state is; the link button relies on this to switch its
    // cursor.
    DrawButtonFrame(inner, status_);
}

// True means the built-in drawing goes ahead, which is also the result without a handler. A
// handler that clears the flag has replaced that stage.
bool TOstButtonControl::DoCustomDraw(TOstButtonDrawMode DrawMode, const TRect& Rect, TOstButtonStatus AStatus)
{
    bool defaultDraw = true;
    if (OnCustomDraw)
        OnCustomDraw(this, DrawMode, Rect, AStatus, defaultDraw);
    return defaultDraw;
}

void TOstButtonControl::DoChangeTextRect(TRect& Rect)
{
    if (OnChangeTextRect)
        OnChangeTextRect(this, Rect);
}

void TOstButtonControl::DrawBackground(const TRect& Rect, TOstButtonStatus AStatus)
{
    if (!DoCustomDraw(mbdBackground, Rect, AStatus))
        return;
    TCanvas* c = DrawCanvas();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(Rect);
}

void TOstButtonControl::DrawBackImage(const TRect& Rect, TOstButtonStatus AStatus)
{
    if (!DoCustomDraw(mbdBackImage, Rect, AStatus))
        return;
    TCanvas* c = DrawCanvas();
    c->GetBrush()->SetStyle(bsSolid);
    // The order sets the priority: disabled wins over clicked, and both win over the gradient.
    if (AStatus.Contains(mbsDisabled)) {
        c->GetBrush()->SetColor(colors_->BackDisableColor());
    } else if (AStatus.Contains(mbsClicked)) {
        c->GetBrush()->SetColor(colors_->BackClickColor());
    } else if (showGradation_) {
        OstGradientFillRect(c, Rect, 1, colors_->BackTopColor(), colors_->BackBottomColor());
        return;
    } else {
        c->GetBrush()->SetColor(GetColor());
    }
    c->FillRect(Rect);
}

void TOstButtonControl::DrawCaptionLines(const TRect& C, const QString& Text)
{
    TCanvas* c = DrawCanvas();
    TRect bounds;
    OstMeasureTextLines(c, Text, lineHeight_, bounds);
    const int h = bounds.Height();
    // x is the anchor for the alignment, not the left edge of the text: left side, right side or
    // middle of C.
    int x = C.Left;
    if (alignment_ == taRightJustify)
        x = C.Right;
    else if (alignment_ == taCenter)
        x = C.Left + (C.Right - C.Left) / 2;
    int y = C.Top;
    if (layout_ == tlCenter)
        y = C.Top + (C.Bottom - C.Top - h) / 2;
    else if (layout_ == tlBottom)
        y = C.Bottom - h;
    c->GetBrush()->SetStyle(bsClear);
    OstDrawTextLines(c, x, y, Text, int(alignment_), lineHeight_, bounds);
}

void TOstButtonControl::DrawClientText(const TRect& Rect, TOstButtonStatus AStatus, const QString& Text)
{
    // For an empty caption the handler is not asked either.
    if (Text.isEmpty() || !DoCustomDraw(mbdClientText, Rect, AStatus))
        return;
    if (AStatus.Contains(mbsDisabled))
        DrawCanvas()->GetFont()->SetColor(clGrayText);
    DrawCaptionLines(Rect, Text);
}

// The mouse highlight wins over the focus colours; with neither state nothing is drawn, though the
// handler has been asked by then.
void TOstButtonControl::DrawEnterFrame(const TRect& I, TOstButtonStatus AStatus)
{
    if (!DoCustomDraw(mbdEnterFrame, I, AStatus))
        return;
    TColor low, high;
    if (AStatus.Contains(mbsEnter)) {
        low = colors_->EnterLowColor();
        high = colors_->EnterHiColor();
    } else if (showFocusLine_ && AStatus.Contains(mbsFocus)) {
        low = colors_->ExitFocusLowColor();
        high = colors_->ExitFocusHiColor();
    } else {
        return;
    }
    TCanvas* c = DrawCanvas();
    c->GetPen()->SetColor(low);
    // One closed path along the outermost pixels of I. For (1, 1, 108, 33) the low colour covers
    // the left side from (1,2), the bottom row and the right side up to (107,3); the high colour
    // covers (107,2), the top row and (1,1).
    c->MoveTo(I.Left, I.Top + 1);
    LineToExclusive(c, I.Left, I.Bottom - 1);
    LineToExclusive(c, I.Right - 1, I.Bottom - 1);
    LineToExclusive(c, I.Right - 1, I.Top + 1);
    c->GetPen()->SetColor(high);
    LineToExclusive(c, I.Right - 1, I.Top);
    LineToExclusive(c, I.Left, I.Top);
    LineToExclusive(c, I.Left, I.Top + 1);
}

void TOstButtonControl::DrawFocusFrame(const TRect& I, TOstButtonStatus AStatus)
{
    if (!DoCustomDraw(mbdFocusFrame, I, AStatus))
        return;
    TRect r = I;
    // One pixel further in, so that it does not cover the enter frame.
    InflateRect(r, -1, -1);
    OstDrawShadowFrame(DrawCanvas(), r);
}

void TOstButtonControl::DrawButtonFrame(const TRect& I, TOstButtonStatus AStatus)
{
    if (!DoCustomDraw(mbdButtonFrame, I, AStatus))
        return;
    TCanvas* c = DrawCanvas();
    const int L = I.Left, T = I.Top, R = I.Right, B = I.Bottom;
    if (showUnderLine_) {
        c->GetPen()->SetWidth(1);
        c->GetPen()->SetColor(colors_->BorderUnderColor());
        // Lies just outside the border at the bottom and right. With I = (1, 1, 108, 33) it uses
        // row 34 and column 109, the last ones of a 110 by 35 client area, joined by the diagonal
        // pixels (107,34) and (108,33).
        c->MoveTo(L + 1, B + 1);
        LineToExclusive(c, R - 1, B + 1);
        LineToExclusive(c, R + 1, B - 1);
        LineToExclusive(c, R + 1, T);
    }
    if (borderLineWidth_ > 0) {
        c->GetPen()->SetWidth(borderLineWidth_);
        c->GetPen()->SetColor(AStatus.Contains(mbsDisabled) ? colors_->BorderDisableColor() : colors_->BorderColor());
        c->MoveTo(L, T - 1);
        LineToExclusive(c, R - 1, T - 1);
        LineToExclusive(c, R, T);
        LineToExclusive(c, R, B - 1);
        LineToExclusive(c, R - 1, B);
        LineToExclusive(c, L, B);
        LineToExclusive(c, L - 1, B - 1);
        LineToExclusive(c, L - 1, T - 1);
        c->GetPen()->SetWidth(1);
    }
}

// Repaints only on a real change, so repeated events such as key repeat cost nothing. The states
// are independent and can be set together.
void TOstButtonControl::SetStatus(TOstButtonState State, bool On)
{
    if (status_.Contains(State) == On)
        return;
    if (On)
        status_.Include(State);
    else
        status_.Exclude(State);
    Invalidate();
}

void TOstButtonControl::DoEnter()
{
    TButtonControl::DoEnter();
    SetStatus(mbsFocus, true);
}

void TOstButtonControl::DoExit()
{
    TButtonControl::DoExit();
    SetStatus(mbsFocus, false);
}

void TOstButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TButtonControl::MouseDown(Button, Shift, X, Y);
    SetStatus(mbsClicked, true);
}

void TOstButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TButtonControl::MouseUp(Button, Shift, X, Y);
    SetStatus(mbsClicked, false);
}

void TOstButtonControl::KeyDown(WORD& Key, TShiftState Shift)
{
    // The base call gets Key by reference and a handler may clear it there, so the pressed look is
    // decided by the key as it arrived.
    const WORD key = Key;
    TButtonControl::KeyDown(Key, Shift);
    if (key == VK_SPACE)
        SetStatus(mbsClicked, true);
}

void TOstButtonControl::KeyUp(WORD& Key, TShiftState Shift)
{
    // Kept for the same reason: a key cleared by a handler must still release the pressed look.
    const WORD key = Key;
    TButtonControl::KeyUp(Key, Shift);
    if (key == VK_SPACE)
        SetStatus(mbsClicked, false);
}

void TOstButtonControl::CMMouseEnter(TMessage& M)
{
    TButtonControl::CMMouseEnter(M);
    SetStatus(mbsEnter, true);
}

void TOstButtonControl::CMMouseLeave(TMessage& M)
{
    TButtonControl::CMMouseLeave(M);
    SetStatus(mbsEnter, false);
}

void TOstButtonControl::CMTextChanged(TMessage& M)
{
    TButtonControl::CMTextChanged(M);
    if (autoSize_)
        AdjustSize();
    else
        RefreshTransparent();
}

void TOstButtonControl::CMFontChanged(TMessage& M)
{
    TButtonControl::CMFontChanged(M);
    if (autoSize_)
        AdjustSize();
    else
        RefreshTransparent();
}

void TOstButtonControl::CMColorChanged(TMessage& M)
{
    TButtonControl::CMColorChanged(M);
    Invalidate();
}

void TOstButtonControl::CMEnabledChanged(TMessage& M)
{
    TButtonControl::CMEnabledChanged(M);
    Invalidate();
}

void TOstButtonControl::CMParentFontChanged(TMessage& M)
{
    TButtonControl::CMParentFontChanged(M);
    // A button that takes its font from the parent may now have a different text size.
    if (autoSize_)
        AdjustSize();
    else
        Invalidate();
}

void TOstButtonControl::CMParentColorChanged(TMessage& M)
{
    TButtonControl::CMParentColorChanged(M);
    if (autoSize_)
        AdjustSize();
    else
        Invalidate();
}

void TOstButtonControl::CMSysColorChange(TMessage& M)
{
    TButtonControl::CMSysColorChange(M);
    if (autoSize_)
        AdjustSize();
    else
        Invalidate();
}

// ---------------------------------------------------------------------------------------
// TOstLinkButton

TOstLinkButton::TOstLinkButton(TComponent* AOwner)
    : TOstButton(AOwner), linkCursor_(OstGetLinkCursor()), savedCursor_(GetCursor())
{
    // Makes the link transparent from the start. No window exists yet, so clearing the bit is
    // enough and CreateParams does the rest.
    ControlStyle &= ~unsigned(csOpaque);
    SetAlignment(taCenter);
    SetBorderLineWidth(0);
    SetShowUnderLine(false);
    Padding()->SetBounds(0, 0, 0, 0);
    SetBounds(GetLeft(), GetTop(), 100, 25);
}

void TOstLinkButton::SetBaseColor(TColor Value)
{
    if (baseColor_ == Value)
        return;
    baseColor_ = Value;
    Invalidate();
}

void TOstLinkButton::SetEnterColor(TColor Value)
{
    if (enterColor_ == Value)
        return;
    enterColor_ = Value;
    Invalidate();
}

void TOstLinkButton::SetClickColor(TColor Value)
{
    if (clickColor_ == Value)
        return;
    clickColor_ = Value;
    Invalidate();
}

void TOstLinkButton::SetUnderline(bool Value)
{
    if (underline_ == Value)
        return;
    underline_ = Value;
    Invalidate();
}

void TOstLinkButton::SetLinkHandler(bool Value)
{
    if (linkHandler_ == Value)
        return;
    linkHandler_ = Value;
    // The cursor is switched while painting, so a repaint is needed for the new setting to take
    // effect.
    Invalidate();
}

// This and the next two stages are left empty, so a link shows neither back image nor frames, and
// OnCustomDraw is not called for them.
void TOstLinkButton::DrawBackImage(const TRect&, TOstButtonStatus) {}

void TOstLinkButton::DrawEnterFrame(const TRect&, TOstButtonStatus) {}

void TOstLinkButton::DrawFocusFrame(const TRect&, TOstButtonStatus) {}

// Replaces the base version without asking DoCustomDraw. The colour follows the priority disabled,
// clicked, mouse over, base.
void TOstLinkButton::DrawClientText(const TRect& Rect, TOstButtonStatus AStatus, const QString& Text)
{
    if (Text.isEmpty())
        return;
    TFont* f = DrawCanvas()->GetFont();
    if (underline_)
        f->SetStyle(f->GetStyle() + TFontStyles{fsUnderline});
    if (AStatus.Contains(mbsDisabled))
        f->SetColor(clGrayText);
    else if (AStatus.Contains(mbsClicked))
        f->SetColor(clickColor_);
    else if (AStatus.Contains(mbsEnter))
        f->SetColor(enterColor_);
    else
        f->SetColor(baseColor_);
    DrawCaptionLines(Rect, Text);
}

// Draws nothing and uses the stage as a hook: entering and leaving change the status, the status
// change causes a paint, and the paint sets or restores the cursor.
void TOstLinkButton::DrawButtonFrame(const TRect&, TOstButtonStatus AStatus)
{
    if (AStatus.Contains(mbsEnter)) {
        // Paints can repeat while the mouse is inside. Without this check the second one would
        // save the link cursor as the cursor to go back to.
        if (GetCursor() != linkCursor_)
            savedCursor_ = GetCursor();
        if (linkHandler_)
            SetCursor(linkCursor_);
    } else if (GetCursor() == linkCursor_) {
        // Only the link cursor is taken back: a cursor the program set meanwhile stays.
        SetCursor(savedCursor_);
    }
}
