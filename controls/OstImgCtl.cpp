/*
 * Paints panels in fixed stages: a query hook, the standard panel picture unless the hook declines
 * it, the optional size grip, then the final paint hook. The gradient panel plugs into that last
 * stage by overriding the hook. Property setters only store a value and invalidate; the drawing
 * happens in the next paint.
 */
#include "OstImgCtl.h"

#include "OstDrawUtl.h"

#include "VclControls.h"

using namespace vcl;

namespace {

// The classic size grip: three diagonal ridges from the bottom-right corner, each a
// highlight line over two shadow lines.
void DrawSizeGrip(TCanvas* Canvas, const TRect& R)
{
    TPen* pen = Canvas->GetPen();
    pen->SetStyle(psSolid);
    pen->SetWidth(1);
    for (int ridge = 0; ridge < 3; ++ridge) {
        // Ridges start 4 pixels apart and are 3 lines thick, so distances from the corner run 1 to
        // 3, 5 to 7 and 9 to 11, with one line left free between ridges.
        const int offset = 4 * ridge + 1;
        const TColor colors[3] = {clBtnHighlight, clBtnShadow, clBtnShadow};
        for (int line = 0; line < 3; ++line) {
            const int d = offset + line;
            // Stops a line whose ends would fall outside a small rectangle.
            if (d >= R.Width() || d >= R.Height())
                break;
            pen->SetColor(colors[line]);
            Canvas->MoveTo(R.Right - d, R.Bottom);
            Canvas->LineTo(R.Right, R.Bottom - d);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOstCustomPaintPanel

TOstCustomPaintPanel::TOstCustomPaintPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}

void TOstCustomPaintPanel::SetSizeGrip(bool Value)
{
    sizeGrip_ = Value;
    Invalidate();
}

void TOstCustomPaintPanel::Paint()
{
    // Starts as true, so a panel without a query handler still gets its standard picture.
    bool defaultDraw = true;
    DoPaintQuery(defaultDraw);
    if (defaultDraw)
        TCustomPanel::Paint();
    if (sizeGrip_)
        PaintSizeGrip();
    DoPaint();
}

void TOstCustomPaintPanel::DoPaintQuery(bool& DefaultDraw)
{
    if (OnPaintQuery)
        OnPaintQuery(this, DefaultDraw);
}

void TOstCustomPaintPanel::DoPaint()
{
    if (OnPaint)
        OnPaint(this);
}

void TOstCustomPaintPanel::PaintSizeGrip()
{
    const int w = ClientWidth();
    const int h = ClientHeight();
    // For a client width of 200 the grip spans 183 to 198.
    DrawSizeGrip(Canvas(), Rect(w - 17, h - 17, w - 2, h - 2));
}

// ---------------------------------------------------------------------------------------
// TOstCustomGradationPanel

TOstCustomGradationPanel::TOstCustomGradationPanel(TComponent* AOwner) : TOstCustomPaintPanel(AOwner)
{
    // Tells the class library that the panel fills its whole client area itself.
    ControlStyle |= csOpaque;
}

void TOstCustomGradationPanel::SetDrawStartColor(TColor Value)
{
    startColor_ = Value;
    Invalidate();
}

void TOstCustomGradationPanel::SetDrawEndColor(TColor Value)
{
    endColor_ = Value;
    Invalidate();
}

void TOstCustomGradationPanel::SetDrawDirect(TOstDrawDirect Value)
{
    if (direct_ == Value)
        return;
    direct_ = Value;
    Invalidate();
}

void TOstCustomGradationPanel::SetSizeGrip(bool Value)
{
    // An unchanged value returns early and spares a repaint; the base setter invalidates every
    // time.
    if (sizeGrip_ == Value)
        return;
    TOstCustomPaintPanel::SetSizeGrip(Value);
}

void TOstCustomGradationPanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TOstCustomPaintPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The colour steps depend on the full client size, so a resize makes the whole old picture
    // stale, not just the newly exposed strip.
    Invalidate();
}

void TOstCustomGradationPanel::DoPaint()
{
    PaintGradation();
    TOstCustomPaintPanel::DoPaint();
}

void TOstCustomGradationPanel::PaintGradation()
{
    OstGradientFillRect(Canvas(), GetClientRect(), direct_ == mddVertical ? 1 : 0, startColor_, endColor_);
}
