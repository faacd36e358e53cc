/*
 * Converts between Qt's rectangles and points and the other two forms, keeping position and size.
 */
#include "WebRect.h"

namespace web {

vcl::TRect ToTRect(const QRect& r) { return vcl::FromQRect(r); }

QRect FromTRect(const vcl::TRect& r) { return vcl::ToQRect(r); }

QList<vcl::TRect> ToTRects(const QList<QRect>& rects)
{
    QList<vcl::TRect> out;
    out.reserve(rects.size());
    for (const QRect& r : rects)
        out << ToTRect(r);
    return out;
}

// Adds the width to x instead of using right(): x 10 and width 5 give right 15, where
// QRect::right() is 14.
win::RECT ToRECT(const QRect& r) { return win::RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

QRect FromRECT(const win::RECT& r)
{
    return QRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

vcl::TPoint ToTPoint(const QPoint& p) { return vcl::TPoint{p.x(), p.y()}; }

QPoint FromTPoint(const vcl::TPoint& p) { return QPoint(p.X, p.Y); }

} // namespace web
