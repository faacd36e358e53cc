/*
 * Paints and drives the buttons that carry a glyph. Both classes own their bitmap and end their
 * painting in DrawButtonFace, which picks the glyph cell, places glyph and caption as one block
 * and greys a disabled button. The bitmap button adds its own face and the presets of a kind to
 * TButton. The speed button tracks the mouse itself: a left press arms it, and a release inside
 * settles the group's down state through SetDown before it clicks.
 */
#include "VclButtons.h"

#include "VclGraphUtil.h"

#include <QImage>
#include <QPainter>

namespace vcl {

void DrawButtonFace(TCanvas* Canvas, const TRect& R, TBitmap* Glyph, int NumGlyphs, TButtonState State,
                    const QString& Caption, TButtonLayout Layout, int Margin, int Spacing)
{
    const bool hasGlyph = Glyph && !Glyph->Empty();
    // Held to 1..4, one cell for each TButtonState, which also keeps the division below from a
    // zero.
    NumGlyphs = std::clamp(NumGlyphs, 1, 4);
    const int gw = hasGlyph ? Glyph->GetWidth() / NumGlyphs : 0;
    const int gh = hasGlyph ? Glyph->GetHeight() : 0;
    // DT_CALCRECT makes DrawText measure into calc instead of drawing, so the block can be placed
    // before anything is painted.
    TRect calc = Rect(0, 0, R.Width(), 0);
    if (!Caption.isEmpty())
        DrawText(Canvas, Caption, calc, DT_CALCRECT | DT_SINGLELINE);
    const int tw = Caption.isEmpty() ? 0 : calc.Width(), th = Caption.isEmpty() ? 0 : calc.Height();
    const bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
    const int gap = hasGlyph && tw ? Spacing : 0;
    const int total = horizontal ? gw + gap + tw : gh + gap + th;
    const int room = horizontal ? R.Width() : R.Height();
    // A Margin of 0 or more sets the block that far from the left or top edge, a negative one
    // centres it. With R 100 wide, a 32 pixel strip of 2 cells, a caption 30 wide and Spacing 4,
    // total is 16 + 4 + 30 = 50 and start is 25, so blGlyphLeft puts the glyph at 25 and the
    // caption at 45.
    const int start = Margin >= 0 ? Margin : (room - total) / 2;
    TPoint g, t;
    switch (Layout) {
    case blGlyphLeft:
        g = Point(R.Left + start, R.Top + (R.Height() - gh) / 2);
        t = Point(g.X + gw + gap, R.Top + (R.Height() - th) / 2);
        break;
    case blGlyphRight:
        t = Point(R.Left + start, R.Top + (R.Height() - th) / 2);
        g = Point(t.X + tw + gap, R.Top + (R.Height() - gh) / 2);
        break;
    case blGlyphTop:
        g = Point(R.Left + (R.Width() - gw) / 2, R.Top + start);
        t = Point(R.Left + (R.Width() - tw) / 2, g.Y + gh + gap);
        break;
    case blGlyphBottom:
        t = Point(R.Left + (R.Width() - tw) / 2, R.Top + start);
        g = Point(R.Left + (R.Width() - gw) / 2, t.Y + th + gap);
        break;
    }
    if (hasGlyph) {
        int cell = int(State);
        // A strip may have fewer cells than there are states: with NumGlyphs 2, bsDown (2) falls
        // back to cell 0 unchanged, while bsDisabled (1) has a cell of its own.
        const bool missing = cell >= NumGlyphs;
        if (missing)
            cell = 0;
        // The copy has its own pixels, so greying it below leaves the strip as it was.
        QImage image = Glyph->DrawnImage().copy(cell * gw, 0, gw, gh);
        if (State == bsDisabled && missing) {
            // Greyed from the normal cell, keeping its transparency.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Squeezes the brightness into the upper half: black gives 128, white 128 +
                    // 127 = 255.
                    const int grey = 128 + qGray(p) / 2;
                    image.setPixel(x, y, qRgba(grey, grey, grey, qAlpha(p)));
                }
        }
        Canvas->DrawImage(Bounds(g.X, g.Y, gw, gh), image, QRect(0, 0, gw, gh));
    }
    if (!Caption.isEmpty()) {
        Canvas->GetBrush()->SetStyle(bsClear);
        if (State == bsDisabled)
            Canvas->GetFont()->SetColor(clGrayText);
        TRect text = Bounds(t.X, t.Y, tw, th);
        DrawText(Canvas, Caption, text, DT_SINGLELINE | DT_LEFT | DT_TOP);
    }
}

// ---------------------------------------------------------------------------------------

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), glyph_(std::make_unique<TBitmap>()) {}

TBitBtn::~TBitBtn() = default;

void TBitBtn::SetGlyph(TBitmap* Value)
{
    // Null swaps in a fresh empty bitmap, so Glyph() still returns an object afterwards.
    if (Value)
        glyph_->Assign(Value);
    else
        glyph_ = std::make_unique<TBitmap>();
    Invalidate();
}

void TBitBtn::SetKind(TBitBtnKind Value)
{
    kind_ = Value;
    struct KindInfo {
        const char16_t* caption;
        TModalResult result;
    };
    // Indexed by TBitBtnKind, so the rows must keep the order of that enum: bkRetry is 8 and finds
    // "&Retry" with mrRetry.
    static const KindInfo kinds[] = {
        {u"", mrNone},          {u"OK", mrOk},      {u"Cancel", mrCancel}, {u"&Help", mrNone},
        {u"&Yes", mrYes},       {u"&No", mrNo},     {u"&Close", mrNone},   {u"Abort", mrAbort},
        {u"&Retry", mrRetry},   {u"&Ignore", mrIgnore}, {u"&All", mrAll},
    };
    // A custom button keeps the caption, modal result and roles it already has.
    if (Value == bkCustom)
        return;
    SetCaption(QString::fromUtf16(kinds[Value].caption));
    ModalResult = kinds[Value].result;
    if (Value == bkOK || Value == bkYes)
        SetDefault(true);
    if (Value == bkCancel || Value == bkNo)
        Cancel = true;
}

void TBitBtn::PaintFace(TCanvas* c)
{
    TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    // The frame of the active or focused button takes one pixel all round; r shrinks by it so that
    // the edge is drawn inside.
    if (Active() || Focused()) {
        c->GetBrush()->SetColor(clWindowFrame);
        c->FrameRect(r);
        InflateRect(r, -1, -1);
    }
    DrawEdge(c, r, Pressed() ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    c->SetFont(Font());
    // Only this copy shifts when pressed, so the focus rectangle, drawn from r, stays in place.
    TRect face = r;
    if (Pressed())
        OffsetRect(face, 1, 1);
    DrawButtonFace(c, face, glyph_.get(), NumGlyphs, !GetEnabled() ? bsDisabled : Pressed() ? bsDown : bsUp,
                   GetCaption(), Layout, Margin, Spacing);
    if (Focused()) {
        InflateRect(r, -2, -2);
        DrawFocusRect(c, r);
    }
}

// ---------------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>())
{
    SetBounds(0, 0, 23, 22);
    SetColor(clBtnFace);
    ControlStyle |= csCaptureMouse;
    ControlStyle &= ~unsigned(csClickEvents); // the button clicks itself on release
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(TBitmap* Value)
{
    if (Value)
        glyph_->Assign(Value);
    else
        glyph_ = std::make_unique<TBitmap>();
    Invalidate();
}

void TSpeedButton::SetDown(bool Value)
{
    if (GroupIndex == 0)
        Value = false;
    // Setting the state it already has ends here, so the siblings are touched only on a real
    // change.
    if (Value == down_)
        return;
    if (!Value && !AllowAllUp) {
        // The last one down of a group stays down unless all may be up.
        bool otherDown = false;
        if (TWinControl* p = GetParent())
            for (int i = 0; i < p->ControlCount(); ++i)
                if (auto* s = dynamic_cast<TSpeedButton*>(p->Controls(i)); s && s != this && s->GroupIndex == GroupIndex && s->down_)
                    otherDown = true;
        if (!otherDown)
            return;
    }
    down_ = Value;
    if (Value)
        if (TWinControl* p = GetParent())
            for (int i = 0; i < p->ControlCount(); ++i)
                if (auto* s = dynamic_cast<TSpeedButton*>(p->Controls(i)); s && s != this && s->GroupIndex == GroupIndex) {
                    // Set directly rather than through SetDown: the siblings need no check of
                    // their own, since this button is already down.
                    s->down_ = false;
                    s->Invalidate();
                }
    Invalidate();
}

void TSpeedButton::Click()
{
    TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && GetEnabled()) {
        pressed_ = true;
        Invalidate();
    }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || !pressed_)
        return;
    // Disarmed before the position is tested, so a release outside also draws the button up again,
    // but without a click.
    pressed_ = false;
    Invalidate();
    if (!GetClientRect().Contains(Point(X, Y)))
        return;
    // Runs before Click, so that a handler reads the new GetDown. An up button goes down; a down
    // one comes up only with AllowAllUp and otherwise stays down, yet still clicks.
    if (GroupIndex > 0)
        SetDown(!down_ || !AllowAllUp ? true : false);
    Click();
}

void TSpeedButton::CMMouseEnter(TMessage& M)
{
    TGraphicControl::CMMouseEnter(M);
    if (M.LParam == 0 && Flat) {
        hot_ = true;
        Invalidate();
    }
}

void TSpeedButton::CMMouseLeave(TMessage& M)
{
    TGraphicControl::CMMouseLeave(M);
    // Tests hot_ and not Flat, so the highlight also ends if Flat was switched off in the
    // meantime.
    if (M.LParam == 0 && hot_) {
        hot_ = false;
        Invalidate();
    }
}

void TSpeedButton::Paint()
{
    TCanvas* c = Canvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    const bool sunk = pressed_ || down_;
    if (!Flat || hot_ || sunk)
        DrawEdge(c, r, sunk ? (Flat ? BDR_SUNKENOUTER : EDGE_SUNKEN) : (Flat ? BDR_RAISEDINNER : EDGE_RAISED),
                 BF_RECT | BF_ADJUST);
    if (sunk)
        OffsetRect(r, 1, 1);
    c->SetFont(Font());
    // The order decides: disabled wins over down, and a down button keeps its bsExclusive cell
    // while it is pressed.
    const TButtonState state = !GetEnabled() ? bsDisabled : down_ ? bsExclusive : pressed_ ? bsDown : bsUp;
    DrawButtonFace(c, r, glyph_.get(), NumGlyphs, state, GetCaption(), Layout, Margin, Spacing);
}

} // namespace vcl
