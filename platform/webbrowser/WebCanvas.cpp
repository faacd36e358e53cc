/*
 * Paints a browser's view or its whole document through a canvas's painter, returning false when
 * there is no painter or nothing to fill.
 */
#include "WebCanvas.h"

#include "VclGraphics.h"

#include <QPainter>

#include <algorithm>

namespace web {

bool PaintView(WebBrowser& browser, vcl::TCanvas* canvas, const QRect& rect)
{
    QPainter* p = canvas ? canvas->GetHandle() : nullptr;
    if (!p || rect.isEmpty())
        return false;
    p->save();
    // Paint works in window coordinates, so the view's origin moves to the rectangle's corner.
    p->translate(rect.topLeft());
    browser.Paint(p, QRect(QPoint(0, 0), rect.size()));
    p->restore();
    return true;
}

bool PaintWholePage(WebBrowser& browser, vcl::TCanvas* canvas, int width)
{
    QPainter* p = canvas ? canvas->GetHandle() : nullptr;
    if (!p || width <= 0)
        return false;
    browser.PaintDocument(p, width);
    return true;
}

bool PaintWholePage(WebBrowser& browser, vcl::TCanvas* canvas, int width, int zoom)
{
    QPainter* p = canvas ? canvas->GetHandle() : nullptr;
    if (!p || width <= 0 || zoom <= 0)
        return false;
    // The painter scales the layout back up: width 800 at zoom 200 lays out at 400. Division
    // truncates, hence the minimum of 1.
    const int docWidth = std::max(1, width * 100 / zoom);
    p->save();
    p->scale(zoom / 100.0, zoom / 100.0);
    browser.PaintDocument(p, docWidth);
    p->restore();
    return true;
}

} // namespace web
