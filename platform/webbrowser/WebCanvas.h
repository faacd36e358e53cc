#pragma once

// Painting a page into any canvas of the class library, the metafile recorder included:
// what the engine paints goes through the canvas's painter, so a recording canvas keeps
// the page's words as text records at their boxes.

#include "WebBrowser.h"
#include "WebRect.h"

#include <QRect>

namespace vcl {
class TCanvas;
}

namespace web {

// The visible area as the page window shows it (zoom applied) into Rect of Canvas.
bool PaintView(WebBrowser& browser, vcl::TCanvas* canvas, const QRect& rect);
inline bool PaintView(WebBrowser& browser, vcl::TCanvas* canvas, const vcl::TRect& rect)
{
    return PaintView(browser, canvas, FromTRect(rect));
}
// The whole document laid out at Width, in document pixels, from the canvas's origin.
bool PaintWholePage(WebBrowser& browser, vcl::TCanvas* canvas, int width);
// The same zoomed, as the control drew its whole page at its optical zoom: laid out at
// Width * 100 / Zoom document pixels and drawn Zoom / 100 times as large, so that it is
// Width canvas pixels wide.
bool PaintWholePage(WebBrowser& browser, vcl::TCanvas* canvas, int width, int zoom);

} // namespace web
