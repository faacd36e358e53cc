/*
 * Draws and measures text blocks, outlines and gradients on a canvas, and reworks bitmaps: colour
 * shifts, cubic resizing and an animated GIF writer. Measuring and drawing share TextLines, so a
 * block measured first takes up the same size when drawn. The pixel routines bring a copy of the
 * graphic to 32 bits and then go through ScanLine as QRgb, leaving the source graphic as it was.
 * Colours pass through OstColorToRGB before their channels are taken or blended, since a system
 * colour holds no channels of its own.
 */
#include "OstDrawUtl.h"

#include "VclGraphUtil.h"
#include "VclMenus.h"

#include <QImage>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

using namespace vcl;

namespace {

int ClampChannel(int Value) { return std::clamp(Value, 0, 255); }

// The one break that drawing and wrapping split at; a lone line feed stays inside its line.
const QString kLineBreak = QStringLiteral("\r\n");

// Measures (Draw false, x = X for every line) or draws the lines of Text.
void TextLines(TCanvas* Canvas, int X, int Y, const QString& Text, int Alignment, int LineGap, bool Draw,
               TRect& Bounds)
{
    Bounds = TRect{};
    if (!Canvas || Text.isEmpty() || !Canvas->GetHandle())
        return;
    // Inverted on purpose, so that the first line replaces all four edges; the split yields at
    // least one line, so these values do not reach the caller.
    Bounds = TRect{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
    const int lineHeight = Canvas->TextHeight(Text);
    int x = X;
    int y = Y;
    for (const QString& line : Text.split(kLineBreak)) {
        const int w = Canvas->TextWidth(line);
        if (Draw) {
            switch (Alignment) {
            case 0: x = X; break;
            case 1: x = X - w; break;
            case 2: x = X - w / 2; break;
            default: break;
            }
            Canvas->TextOut(x, y, line);
        }
        Bounds.Left = std::min(Bounds.Left, x);
        Bounds.Top = std::min(Bounds.Top, y);
        Bounds.Right = std::max(Bounds.Right, x + w);
        Bounds.Bottom = std::max(Bounds.Bottom, y + lineHeight);
        // The gap after the last line stays out of Bounds: three lines of height 16 with a gap of
        // 4 start at 0, 20 and 40 and end at 56.
        y += lineHeight + LineGap;
    }
}

// The longest prefix of Rest (which does not fit) that fits MaxWidth, at least one
// character.
int FittingPrefix(TCanvas* Canvas, const QString& Rest, int MaxWidth)
{
    const int length = int(Rest.size());
    // Starts from the end that is likely nearer to the answer, to measure fewer prefixes: for a
    // text 300 wide, a limit of 100 counts up from one character and a limit of 200 counts down
    // from the full length. Both ways give at least 1, even when that character is too wide, or
    // the caller's loop would not advance.
    if (MaxWidth < Canvas->TextWidth(Rest) / 2) {
        for (int n = 1; n <= length; ++n)
            if (Canvas->TextWidth(Rest.left(n)) > MaxWidth)
                return std::max(1, n - 1);
        return length;
    }
    for (int n = length - 1; n >= 1; --n)
        if (Canvas->TextWidth(Rest.left(n)) <= MaxWidth)
            return n;
    return 1;
}

} // namespace

TColor OstShiftColor(TColor Color, int dBlue, int dGreen, int dRed)
{
    const TColor c = OstColorToRGB(Color);
    return RGB(ClampChannel(GetRValue(c) + dRed), ClampChannel(GetGValue(c) + dGreen),
               ClampChannel(GetBValue(c) + dBlue));
}

TColor OstColorToRGB(TColor Color) { return ColorToRGB(Color); }

int OstColorToGray(TColor Color)
{
    const TColor c = OstColorToRGB(Color);
    const double gray = 0.298912 * GetRValue(c) + 0.58661 * GetGValue(c) + 0.114478 * GetBValue(c);
    return std::min(255, int(gray));
}

int OstClampByte(double Value)
{
    // Caught first because clamping lets NaN through, and turning it into an int is undefined.
    if (std::isnan(Value))
        return 0;
    return int(std::clamp(std::round(Value), 0.0, 255.0));
}

void OstDrawShadowFrame(TCanvas* Canvas, const TRect& Rect)
{
    if (!Canvas)
        return;
    Canvas->GetPen()->SetWidth(1);
    Canvas->GetPen()->SetStyle(psInsideFrame);
    Canvas->GetPen()->SetColor(clBtnShadow);
    OstDrawRectOutline(Canvas, Rect);
}

void OstDrawRectOutline(TCanvas* Canvas, const TRect& Rect)
{
    if (!Canvas)
        return;
    // Right and Bottom lie outside the frame: a rectangle 0, 0, 10, 5 covers columns 0 to 9 and
    // rows 0 to 4. LineTo leaves out its end point, which each following line draws, and the last
    // line ends on the pixel where the first began.
    Canvas->MoveTo(Rect.Left, Rect.Top);
    Canvas->LineTo(Rect.Left, Rect.Bottom - 1);
    Canvas->LineTo(Rect.Right - 1, Rect.Bottom - 1);
    Canvas->LineTo(Rect.Right - 1, Rect.Top);
    Canvas->LineTo(Rect.Left, Rect.Top);
}

void OstMeasureTextLines(TCanvas* Canvas, const QString& Text, int LineGap, TRect& Bounds)
{
    TextLines(Canvas, 0, 0, Text, 0, LineGap, false, Bounds);
}

void OstDrawTextLines(TCanvas* Canvas, int X, int Y, const QString& Text, int Alignment, int LineGap,
                      TRect& Bounds)
{
    TextLines(Canvas, X, Y, Text, Alignment, LineGap, true, Bounds);
}

void OstWrapTextToWidth(TCanvas* Canvas, const QString& Text, const QString& BreakChars, int MaxWidth,
                        QString& Wrapped)
{
    Wrapped.clear();
    if (!Canvas || Text.isEmpty() || MaxWidth <= 0)
        return;
    const QStringList lines = Text.split(kLineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            Wrapped += kLineBreak;
        QString rest = lines[i];
        while (true) {
            if (Canvas->TextWidth(rest) <= MaxWidth) {
                Wrapped += rest;
                break;
            }
            int n = FittingPrefix(Canvas, rest, MaxWidth);
            // A break character right after the fitting part ends the line there: the
            // whole word fits, and the break character starts the next line.
            if (!BreakChars.isEmpty() && !(n < rest.size() && BreakChars.contains(rest.at(n)))) {
                // Goes back to the last break character and cuts just after it. For "ab cd ef"
                // with room for 4 characters, the space at index 2 makes n 3, so "ab " ends the
                // line and "cd ef" goes on. When none is found, n stays and the word is cut.
                for (int j = n - 1; j >= 1; --j) {
                    if (BreakChars.contains(rest.at(j))) {
                        n = j + 1;
                        break;
                    }
                }
            }
            Wrapped += rest.left(n);
            rest = rest.mid(n);
            // Happens when the last character alone is too wide; leaving here avoids an empty line
            // after it.
            if (rest.isEmpty())
                break;
            Wrapped += kLineBreak;
        }
    }
}

bool OstGradientFillRect(TCanvas* Canvas, const TRect& Rect, int Direction, TColor StartColor, TColor EndColor)
{
    if (Direction != 0 && Direction != 1)
        return false;
    return GradientFillRect(Canvas, Rect, OstColorToRGB(StartColor), OstColorToRGB(EndColor),
                            Direction == 1 ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

bool OstStretchBitmap(TBitmap* Dest, TBitmap* Source)
{
    if (!Dest || !Source)
        return false;
    TCanvas* canvas = Dest->GetCanvas();
    canvas->StretchBltMode = HALFTONE;
    return StretchBlt(canvas, 0, 0, Dest->GetWidth(), Dest->GetHeight(), Source->GetCanvas(), 0, 0,
                      Source->GetWidth(), Source->GetHeight(), Source->GetCanvas()->CopyMode);
}

void OstAdjustBitmapColors(TGraphic* Graphic, TBitmap* Bitmap, bool Invert, int dAlpha, int dRed, int dGreen,
                           int dBlue)
{
    if (!Graphic || !Bitmap)
        return;
    Bitmap->Assign(Graphic);
    if (!Invert && dAlpha == 0 && dRed == 0 && dGreen == 0 && dBlue == 0)
        return;
    Bitmap->SetPixelFormat(pf32bit);
    // The alpha format is switched before the first ScanLine and put back after the last, so the
    // loop does not write while the bitmap counts as having defined alpha.
    const bool alphaDefined = Bitmap->GetAlphaFormat() == afDefined;
    if (alphaDefined)
        Bitmap->SetAlphaFormat(afIgnored);
    for (int y = 0; y < Bitmap->GetHeight(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(Bitmap->ScanLine(y));
        if (!line)
            break;
        for (int x = 0; x < Bitmap->GetWidth(); ++x) {
            int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]), a = qAlpha(line[x]);
            // Inverting comes before the shifts: red 200 with dRed 10 gives 55 and then 65, where
            // the other order would give 45.
            if (Invert) {
                r = 255 - r;
                g = 255 - g;
                b = 255 - b;
            }
            // With defined alpha, fully transparent pixels stay so: for dAlpha 40, alpha 0 remains
            // 0 while 100 becomes 140.
            if (!alphaDefined || a > 0)
                a = ClampChannel(a + dAlpha);
            line[x] = qRgba(ClampChannel(r + dRed), ClampChannel(g + dGreen), ClampChannel(b + dBlue), a);
        }
    }
    if (alphaDefined)
        Bitmap->SetAlphaFormat(afDefined);
}

namespace {

// The weight of a source pixel at distance t: 1 at 0, 0.625 at 0.5, 0 at 1, -0.125 at 1.5 and 0
// from 2 on. The four weights around a point add up to 1, so an even area keeps its colour.
double CubicWeight(double t)
{
    t = std::fabs(t);
    if (t < 1.0)
        return t * t * t - 2.0 * t * t + 1.0;
    if (t < 2.0)
        return -t * t * t + 5.0 * t * t - 8.0 * t + 4.0;
    return 0.0;
}

} // namespace

std::unique_ptr<TBitmap> OstResizeGraphicBicubic(TGraphic* Graphic, int Width, int Height)
{
    if (!Graphic || Width < 1 || Height < 1)
        return nullptr;
    auto result = std::make_unique<TBitmap>();
    if (Graphic->GetWidth() == Width && Graphic->GetHeight() == Height) {
        result->Assign(Graphic);
        return result;
    }
    TBitmap source;
    source.Assign(Graphic);
    source.SetPixelFormat(pf32bit);
    const QImage& src = source.Image();
    const int srcWidth = src.width(), srcHeight = src.height();
    if (src.isNull() || srcWidth < 1 || srcHeight < 1)
        return nullptr;
    result->SetPixelFormat(pf32bit);
    result->SetSize(Width, Height);
    if (result->GetWidth() != Width || result->GetHeight() != Height)
        return nullptr;
    const double scaleX = double(srcWidth) / Width;
    const double scaleY = double(srcHeight) / Height;
    for (int r = 0; r < Height; ++r) {
        auto* out = reinterpret_cast<QRgb*>(result->ScanLine(r));
        if (!out)
            return nullptr;
        const double sy = r * scaleY;
        const int baseY = int(sy);
        for (int c = 0; c < Width; ++c) {
            // Enlarging 100 columns to 200 gives a scale of 0.5, so column 3 samples at 1.5: the
            // base is 1, and columns 0 to 3 weigh -0.125, 0.625, 0.625 and -0.125.
            const double sx = c * scaleX;
            const int baseX = int(sx);
            double sum[4] = {0, 0, 0, 0};
            for (int row = baseY - 1; row <= baseY + 2; ++row) {
                // A row beyond the edge borrows the base row's pixels but keeps the weight of its
                // own distance, so the sum of the weights holds at the border; columns do the
                // same.
                const int y = row < 0 || row >= srcHeight ? baseY : row;
                const double wy = CubicWeight(sy - row);
                const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
                for (int column = baseX - 1; column <= baseX + 2; ++column) {
                    const int x = column < 0 || column >= srcWidth ? baseX : column;
                    const double w = wy * CubicWeight(sx - column);
                    sum[0] += w * qBlue(in[x]);
                    sum[1] += w * qGreen(in[x]);
                    sum[2] += w * qRed(in[x]);
                    sum[3] += w * qAlpha(in[x]);
                }
            }
            // The negative weights can carry a sum below 0 or above 255 next to sharp edges, hence
            // the clamping.
            out[c] = qRgba(OstClampByte(sum[2]), OstClampByte(sum[1]), OstClampByte(sum[0]), OstClampByte(sum[3]));
        }
    }
    return result;
}

void TOstColor::GetItemColors(unsigned State, bool IsMenu, TOstItemColors& Colors)
{
    const bool selected = (State & vcl::odSelected) != 0;
    const vcl::TColor face = IsMenu ? vcl::clMenu : vcl::clWindow;
    // Disabled is tested first and so wins over selected; the hot-light bit matters only for a
    // selected item outside a menu.
    if (State & vcl::odDisabled)
        Colors = {vcl::clGrayText, face};
    else if (!selected)
        Colors = {IsMenu ? vcl::clMenuText : vcl::clWindowText, face};
    else if (IsMenu)
        Colors = {vcl::clHighlightText, vcl::clMenuHighlight};
    else
        Colors = {vcl::clHighlightText, (State & vcl::odHotLight) ? vcl::clHotLight : vcl::clHighlight};
}

QByteArray OstGrayAnimationGif(const QList<QImage>& Frames, const QColor& Ink, int Delay)
{
    if (Frames.isEmpty())
        return QByteArray();
    const int width = Frames.first().width(), height = Frames.first().height();
    QByteArray gif("GIF89a");
    const auto word = [&gif](int Value) {
        gif.append(char(Value & 0xFF));
        gif.append(char((Value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    gif.append(char(0xF6)); // a global palette of 128 entries
    gif.append(char(0));
    gif.append(char(0));
    // Entry 0 is white and entry 127 the ink colour, with even steps between: for an ink channel
    // of 55, the ends are 255 and 55.
    for (int i = 0; i < 128; ++i) {
        const auto mix = [i](int To) { return char(255 - (255 - To) * i / 127); };
        gif.append(mix(Ink.red())).append(mix(Ink.green())).append(mix(Ink.blue()));
    }
    // The length is given because the block contains zero bytes, at which a plain string would
    // stop. A loop count of 0 repeats the animation without end.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QImage& frame : Frames) {
        gif.append("\x21\xF9\x04\x00", 4);
        word(std::clamp(Delay, 0, 0xFFFF));
        gif.append("\x00\x00", 2);
        gif.append(char(0x2C));
        word(0);
        word(0);
        word(width);
        word(height);
        gif.append(char(0));
        // Literal codes of 8 bits, with a clear code before the code table would need
        // wider codes.
        gif.append(char(7));
        QByteArray codes;
        int run = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (run == 0)
                    codes.append(char(128)); // clear
                const QRgb pixel = x < frame.width() && y < frame.height() ? frame.pixel(x, y) : qRgb(255, 255, 255);
                // Matches the palette's direction: gray 255 becomes entry 0, white, and gray 0
                // becomes entry 127, the full ink.
                codes.append(char((255 - qGray(pixel)) / 2));
                // After a clear, new table entries start at 130 and the first code adds none, so
                // 100 codes reach entry 228. That stays below 256, where codes would grow to 9
                // bits and no longer fill one byte each.
                run = (run + 1) % 100;
            }
        }
        codes.append(char(129)); // end of information
        // GIF data goes in blocks of at most 255 bytes, each after its length: 600 codes make 255,
        // 255 and 90. The zero byte after the loop ends the frame's data.
        for (int at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append(char(0));
    }
    gif.append(char(0x3B));
    return gif;
}
