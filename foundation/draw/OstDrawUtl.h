#pragma once

// Colour, text and bitmap routines of the owner-drawn controls and the viewer's panels:
// shifted and grey colours, frames, multi-line text and wrapping, two-colour gradients,
// bitmap colour adjustment and a bicubic resize.

#include "VclGraphics.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

// Color with the signed deltas added to its blue, green and red bytes, each clamped to
// 0..255; a system colour is resolved first. The top byte of the result is 0.
vcl::TColor OstShiftColor(vcl::TColor Color, int dBlue, int dGreen, int dRed);
// A system colour replaced by its current value; any other colour unchanged.
vcl::TColor OstColorToRGB(vcl::TColor Color);
// The text and background colours of an owner-drawn entry.
struct TOstItemColors {
    vcl::TColor Text = 0;
    vcl::TColor Background = 0;
};

class TOstColor {
public:
    // The colours of an entry in State (the owner-draw state bits): a menu's or a list's.
    static void GetItemColors(unsigned State, bool IsMenu, TOstItemColors& Colors);
};

// The colour's brightness 0..255.
int OstColorToGray(vcl::TColor Color);
// Value rounded to the nearest integer and clamped to 0..255.
int OstClampByte(double Value);

// A one-pixel frame in the button-shadow colour (the pen is set for it).
void OstDrawShadowFrame(vcl::TCanvas* Canvas, const vcl::TRect& Rect);
// The outline of Rect with the current pen, inside its right and bottom edges.
void OstDrawRectOutline(vcl::TCanvas* Canvas, const vcl::TRect& Rect);

// The lines of Text (cut at CR LF), stacked downwards with LineGap pixels between them:
// their bounds when drawn at 0, 0, or drawn from (X, Y) with Alignment 0 left at X, 1
// right-aligned at X, 2 centred on X, any other value at the previous line's x. Empty
// bounds and nothing drawn for empty Text or a canvas without painter.
void OstMeasureTextLines(vcl::TCanvas* Canvas, const QString& Text, int LineGap, vcl::TRect& Bounds);
void OstDrawTextLines(vcl::TCanvas* Canvas, int X, int Y, const QString& Text, int Alignment, int LineGap,
                      vcl::TRect& Bounds);

// Text with CR LF inserted so that each line fits MaxWidth pixels in the canvas's font,
// broken after the last of BreakChars where a line holds one (inside a word only when
// the word alone is too wide). Empty for empty Text or MaxWidth of 0 or less.
void OstWrapTextToWidth(vcl::TCanvas* Canvas, const QString& Text, const QString& BreakChars, int MaxWidth,
                        QString& Wrapped);

// Fills Rect from StartColor (left or top) to EndColor (right or bottom): Direction 0
// horizontal, 1 vertical. False when nothing could be filled.
bool OstGradientFillRect(vcl::TCanvas* Canvas, const vcl::TRect& Rect, int Direction, vcl::TColor StartColor,
                         vcl::TColor EndColor);

// Stretches Source over the whole of Dest, smoothed, with Source's copy mode. False when
// either is missing.
bool OstStretchBitmap(vcl::TBitmap* Dest, vcl::TBitmap* Source);

// Bitmap becomes a copy of Graphic; with Invert or any delta it becomes 32 bits per pixel
// and each pixel gets its red, green and blue inverted (with Invert), then dAlpha added
// to its alpha (unless the alpha is defined and the pixel fully transparent), then the
// colour deltas, each byte clamped to 0..255.
void OstAdjustBitmapColors(vcl::TGraphic* Graphic, vcl::TBitmap* Bitmap, bool Invert, int dAlpha, int dRed,
                           int dGreen, int dBlue);

// A new 32-bit bitmap of the size, resampled from Graphic with a 4 x 4 cubic convolution
// (a = -1); a plain copy at Graphic's own size. Null for no Graphic or a size below 1.
std::unique_ptr<vcl::TBitmap> OstResizeGraphicBicubic(vcl::TGraphic* Graphic, int Width, int Height);

// The frames (all of the first one's size) as an animated GIF picture that repeats for
// ever, Delay hundredths of a second a frame. Each pixel's grey level is its ink: white is
// the background, black the full Ink colour, in 128 steps between.
QByteArray OstGrayAnimationGif(const QList<QImage>& Frames, const QColor& Ink, int Delay);
