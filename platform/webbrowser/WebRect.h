#pragma once

// The page engine measures with Qt's rectangles, whose right and bottom are the last
// pixel inside (QRect::right() == x + width - 1). The class library's TRect and the
// window layer's RECT keep right and bottom just outside (Right == Left + Width). The
// engine's interface offers both forms (the TRect forms end in "TRect"); every change of
// form goes through these, so that no caller converts by hand.

#include "VclGraphics.h"
#include "WinScreen.h"

#include <QList>
#include <QPoint>
#include <QRect>

namespace web {

vcl::TRect ToTRect(const QRect& r);
QRect FromTRect(const vcl::TRect& r);
QList<vcl::TRect> ToTRects(const QList<QRect>& rects);
win::RECT ToRECT(const QRect& r);
QRect FromRECT(const win::RECT& r);
vcl::TPoint ToTPoint(const QPoint& p);
QPoint FromTPoint(const vcl::TPoint& p);

} // namespace web
