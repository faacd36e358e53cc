/*
 * Plain integer geometry that needs no Qt headers, since the Qt classes are only declared ahead.
 * Rectangles are kept as four edges without normalising, so reversed edges persist until IsEmpty
 * or IntersectRect treats them as empty. Helpers return a new value or change the caller's TRect
 * in place.
 */
#pragma once

// Points, sizes and rectangles as the class library measures them: a rectangle's Right
// and Bottom lie just outside it.

#include <algorithm>

class QPainter;
class QPoint;
class QRect;

namespace vcl {

struct TPoint {
    int X = 0;
    int Y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(int x, int y) : X(x), Y(y) {}
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    // Reversed edges count as empty too: {5, 0, 3, 10} has Width -2.
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool Contains(const TPoint& p) const
    {
        // A shared edge belongs to one neighbour: X = 10 is outside {0, 0, 10, 10} but inside {10,
        // 0, 20, 10}.
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    constexpr TPoint TopLeft() const { return {Left, Top}; }
    constexpr TPoint BottomRight() const { return {Right, Bottom}; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int Left, int Top, int Right, int Bottom) { return {Left, Top, Right, Bottom}; }
constexpr TRect Bounds(int Left, int Top, int Width, int Height)
{
    return {Left, Top, Left + Width, Top + Height};
}
constexpr TPoint Point(int X, int Y) { return {X, Y}; }
constexpr bool PtInRect(const TRect& r, const TPoint& p) { return r.Contains(p); }
// Width changes by twice dx, and a negative dx can cross the edges: width 4 with dx -3 becomes -2.
constexpr void InflateRect(TRect& r, int dx, int dy)
{
    r.Left -= dx;
    r.Top -= dy;
    r.Right += dx;
    r.Bottom += dy;
}
constexpr void OffsetRect(TRect& r, int dx, int dy)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}
constexpr bool IntersectRect(TRect& dst, const TRect& a, const TRect& b)
{
    // The new rectangle is complete before it is assigned, so dst may also be a or b.
    dst = {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
           std::min(a.Bottom, b.Bottom)};
    if (dst.IsEmpty()) {
        // Rectangles that merely touch end here, and dst loses its position as well.
        dst = {};
        return false;
    }
    return true;
}

QRect ToQRect(const TRect& r);
TRect FromQRect(const QRect& r);

// A device context is the painter of the paint in progress.
using HDC = QPainter*;

} // namespace vcl
