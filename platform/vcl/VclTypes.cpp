/*
 * Converts rectangles through origin and size, because QRect's own right() and bottom() are
 * inclusive.
 */
#include "VclTypes.h"

#include <QRect>

namespace vcl {

QRect ToQRect(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect FromQRect(const QRect& r)
{
    return Bounds(r.x(), r.y(), r.width(), r.height());
}

} // namespace vcl
