#pragma once

// The system's drawing helpers on a canvas: formatted text (DrawText), 3-D edges,
// two-colour gradients and the focus rectangle.

#include "VclGraphics.h"

#include <cstdint>

namespace vcl {

// DrawText formats.
enum : std::uint32_t {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_TABSTOP = 0x80,
    DT_NOCLIP = 0x100,
    DT_EXTERNALLEADING = 0x200,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_INTERNAL = 0x1000,
    DT_EDITCONTROL = 0x2000,
    DT_PATH_ELLIPSIS = 0x4000,
    DT_END_ELLIPSIS = 0x8000,
    DT_MODIFYSTRING = 0x10000,
    DT_RTLREADING = 0x20000,
    DT_WORD_ELLIPSIS = 0x40000,
    DT_NOFULLWIDTHCHARBREAK = 0x80000,
    DT_HIDEPREFIX = 0x100000,
    DT_PREFIXONLY = 0x200000,
};

// Draws Text formatted into Rect with the canvas's font (a solid brush fills behind the
// text, as TextOut does) and returns the height of the text. With DT_CALCRECT nothing is
// drawn: Rect's right and bottom are set to bound the text. "&" marks the next character
// as the underlined prefix ("&&" is an ampersand) unless DT_NOPREFIX. With
// DT_MODIFYSTRING and an ellipsis flag, Text becomes the text as drawn. With DT_TABSTOP
// the second byte of Format is the tab width in average characters (8 otherwise).
int DrawText(TCanvas* Canvas, QString& Text, TRect& Rect, std::uint32_t Format);
int DrawText(TCanvas* Canvas, const QString& Text, TRect& Rect, std::uint32_t Format);

// DrawEdge edges and flags.
enum : std::uint32_t {
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    BDR_OUTER = 0x3,
    BDR_INNER = 0xC,
    BDR_RAISED = 0x5,
    BDR_SUNKEN = 0xA,
    EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
    EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
    EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
    EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,

    BF_LEFT = 0x1,
    BF_TOP = 0x2,
    BF_RIGHT = 0x4,
    BF_BOTTOM = 0x8,
    BF_TOPLEFT = BF_TOP | BF_LEFT,
    BF_TOPRIGHT = BF_TOP | BF_RIGHT,
    BF_BOTTOMLEFT = BF_BOTTOM | BF_LEFT,
    BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
    BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM,
    BF_MIDDLE = 0x800,
    BF_SOFT = 0x1000,
    BF_ADJUST = 0x2000,
    BF_FLAT = 0x4000,
    BF_MONO = 0x8000,
};

// Draws the outer and inner edge lines of Edge on the sides in Flags in the classic
// colours; BF_MIDDLE fills the inside with the button face, BF_ADJUST leaves Rect as the
// inside. False when nothing could be drawn (no painter).
bool DrawEdge(TCanvas* Canvas, TRect& Rect, std::uint32_t Edge, std::uint32_t Flags);

// Gradient directions.
enum : std::uint32_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1 };

// Fills Rect from StartColor (left or top) to EndColor (right or bottom), system colours
// resolved. False for an empty rectangle or no painter.
bool GradientFillRect(TCanvas* Canvas, const TRect& Rect, TColor StartColor, TColor EndColor, std::uint32_t Mode);

// Copies Width x Height pixels from (XSrc, YSrc) of Src to (X, Y) of Dest with Rop (a
// copy mode); StretchBlt stretches the source rectangle onto the destination's.
bool BitBlt(TCanvas* Dest, int X, int Y, int Width, int Height, TCanvas* Src, int XSrc, int YSrc, TCopyMode Rop);
bool StretchBlt(TCanvas* Dest, int X, int Y, int Width, int Height, TCanvas* Src, int XSrc, int YSrc, int SrcWidth,
                int SrcHeight, TCopyMode Rop);

// The dotted frame of the focused control, drawn by inverting (a second call removes it).
void DrawFocusRect(TCanvas* Canvas, const TRect& Rect);

} // namespace vcl
