/*
 * Checks the drawing routines by painting into small off-screen bitmaps and reading pixels back.
 * The fixture supplies white bitmaps and two readers, one for a single pixel and one for the
 * extent of dark ink, so text tests can judge position without knowing glyph shapes. Expected text
 * sizes come from a canvas set up like the one that draws, not from fixed numbers. Tolerances
 * appear where smoothing, rounding or glyph margins come in. The item colour table at the end
 * needs no bitmap and runs without the fixture.
 */
#include "FolvaneTest.h"

#include "OstDrawUtl.h"
#include "VclMenus.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

using namespace vcl;

namespace {

class DrawUtlTest : public FolvaneTest {
protected:
    // A white bitmap whose canvas draws black text with the default font and no fill.
    static std::unique_ptr<TBitmap> Blank(int w, int h, TPixelFormat format = pf24bit)
    {
        auto b = std::make_unique<TBitmap>();
        b->SetPixelFormat(format);
        b->SetSize(w, h);
        b->GetCanvas()->GetFont()->SetColor(clBlack);
        b->GetCanvas()->GetFont()->SetHeight(-14);
        b->GetCanvas()->GetBrush()->SetStyle(bsClear);
        return b;
    }
    static TColor At(TBitmap& b, int x, int y) { return QColorToColor(b.Image().pixelColor(x, y)); }

    // The leftmost and rightmost column with ink between rows top and bottom (excluded).
    static std::pair<int, int> InkColumns(TBitmap& b, int top, int bottom)
    {
        const QImage& img = b.Image();
        // Starting values for no ink: a band without a pixel darker than grey 128 returns the
        // width and -1, so right below left means an empty band.
        int left = img.width(), right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return {left, right};
    }
};

} // namespace

TEST_F(DrawUtlTest, ColoursShiftClampAndTurnGrey)
{
    EXPECT_EQ(OstShiftColor(clWhite, -8, -8, -8), RGB(247, 247, 247));
    EXPECT_EQ(OstShiftColor(clBlack, -8, -8, -8), clBlack);
    // The deltas come as blue, green, red: red 10 - 16 is clamped to 0, green 250 + 16 to 255, and
    // blue becomes 100 + 16 = 116.
    EXPECT_EQ(OstShiftColor(RGB(10, 250, 100), 16, 16, -16), RGB(0, 255, 116));
    // A system colour is shifted from its value, never from its index bytes.
    const TColor face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(OstShiftColor(clBtnFace, 8, 0, -8),
              RGB(GetRValue(face) - 8, GetGValue(face), std::min(255, GetBValue(face) + 8)));
    EXPECT_EQ(OstColorToRGB(clHighlight), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(OstColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));

    // The values fit the weights 0.299, 0.587 and 0.114 with the fraction dropped: pure green
    // gives 0.587 * 255 = 149.7 and is expected as 149.
    EXPECT_EQ(OstColorToGray(clRed), 76);
    EXPECT_EQ(OstColorToGray(clLime), 149);
    EXPECT_EQ(OstColorToGray(clBlue), 29);
    EXPECT_EQ(OstColorToGray(clWhite), 255);
    EXPECT_EQ(OstColorToGray(clWindow), OstColorToGray(GetSysColor(COLOR_WINDOW)));

    const struct { double in; int out; } clamps[] = {{-3.0, 0}, {12.4, 12}, {12.6, 13}, {254.6, 255}, {300.0, 255}};
    for (const auto& c : clamps)
        EXPECT_EQ(OstClampByte(c.in), c.out) << c.in;
}

TEST_F(DrawUtlTest, TheShadowFrameLiesInsideTheRectangle)
{
    auto b = Blank(12, 10);
    TCanvas* canvas = b->GetCanvas();
    // A width of 3 beforehand lets the later check for width 1 prove that the frame sets the pen
    // itself.
    canvas->GetPen()->SetWidth(3);
    // Right and bottom are excluded, so the frame runs along columns 1 and 9 and rows 1 and 7.
    OstDrawShadowFrame(canvas, Rect(1, 1, 10, 8));
    const TColor shadow = GetSysColor(COLOR_BTNSHADOW);
    // (9, 7) is left out: the canvas's upward lines miss their first pixel.
    for (const TPoint p : {Point(1, 1), Point(1, 7), Point(8, 7), Point(9, 1), Point(9, 4), Point(5, 1), Point(1, 4)})
        EXPECT_EQ(At(*b, p.X, p.Y), shadow) << p.X << "," << p.Y;
    for (const TPoint p : {Point(0, 0), Point(2, 2), Point(10, 8), Point(10, 1), Point(1, 8)})
        EXPECT_EQ(At(*b, p.X, p.Y), clWhite) << p.X << "," << p.Y;
    EXPECT_EQ(canvas->GetPen()->GetWidth(), 1);
    EXPECT_EQ(canvas->GetPen()->GetStyle(), psInsideFrame);
}

TEST_F(DrawUtlTest, TextLinesStackAndAlignOnX)
{
    auto b = Blank(200, 80);
    TCanvas* canvas = b->GetCanvas();
    const QString text = QStringLiteral("Ab\r\nAbcdefgh\r\nAbcd");
    const int h = canvas->TextHeight(text);
    const int wide = canvas->TextWidth(QStringLiteral("Abcdefgh"));

    TRect measured;
    OstMeasureTextLines(canvas, text, 3, measured);
    // The widest line sets the width; three lines have only two gaps, hence 2 * 3.
    EXPECT_EQ(measured, Rect(0, 0, wide, 3 * h + 2 * 3));
    EXPECT_EQ(InkColumns(*b, 0, 80).second, -1) << "measuring draws nothing";

    TRect drawn;
    OstDrawTextLines(canvas, 100, 5, text, 2, 3, drawn);
    // With an odd width the halving drops half a pixel: for 61 the bounds would run from 100 - 30
    // = 70 to 131.
    EXPECT_EQ(drawn, Rect(100 - wide / 2, 5, 100 - wide / 2 + wide, 5 + 3 * h + 6));
    for (int line = 0; line < 3; ++line) {
        const auto [left, right] = InkColumns(*b, 5 + line * (h + 3), 5 + line * (h + 3) + h);
        ASSERT_GE(right, left) << line;
        // Glyphs have side margins, so the middle of the ink may be a little off the middle of the
        // measured text.
        EXPECT_NEAR((left + right) / 2.0, 100.0, 2.5) << line;
    }

    auto r = Blank(200, 80);
    OstDrawTextLines(r->GetCanvas(), 120, 0, text, 1, 0, drawn);
    for (int line = 0; line < 3; ++line) {
        const auto [left, right] = InkColumns(*r, line * h, line * h + h);
        // Ink may stop a few pixels short of X because of the last glyph's margin, so 116 to 120
        // is accepted.
        EXPECT_LE(right, 120) << line;
        EXPECT_GE(right, 116) << line;
    }
    // Any other alignment keeps the previous line's x: all lines start where the first did.
    auto k = Blank(200, 80);
    // Both lines begin with the same letter, so with equal margins equal ink columns mean equal x.
    OstDrawTextLines(k->GetCanvas(), 50, 0, QStringLiteral("AAAA\r\nA"), 7, 0, drawn);
    EXPECT_EQ(drawn.Left, 50);
    EXPECT_EQ(InkColumns(*k, 0, h).first, InkColumns(*k, h, 2 * h).first);

    // Both drawn and measured still hold bounds from earlier calls, so the checks below show that
    // they are reset.
    OstDrawTextLines(canvas, 10, 10, QString(), 0, 0, drawn);
    EXPECT_TRUE(drawn.IsEmpty());
    TCanvas unbound;
    OstMeasureTextLines(&unbound, text, 0, measured);
    EXPECT_TRUE(measured.IsEmpty());
}

TEST_F(DrawUtlTest, WrappingBreaksAfterBlanksAndKeepsLineEnds)
{
    auto b = Blank(10, 10);
    TCanvas* canvas = b->GetCanvas();
    const QString sentence = QStringLiteral("the quick brown fox jumps over the lazy dog");
    const QString blank = QStringLiteral(" ");
    const QString crlf = QStringLiteral("\r\n");
    // Narrow widths search from the short end, wide ones from the long end.
    for (const int width : {canvas->TextWidth(QStringLiteral("jumps ")), canvas->TextWidth(QStringLiteral("the quick brown")) + 1,
                            canvas->TextWidth(sentence) - 5}) {
        QString wrapped;
        OstWrapTextToWidth(canvas, sentence, blank, width, wrapped);
        const QStringList lines = wrapped.split(crlf);
        ASSERT_GT(lines.size(), 1) << width;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_LE(canvas->TextWidth(lines[i]), width) << lines[i].toStdString();
            // Never inside a word: at a blank before or after the break.
            if (i + 1 < lines.size()) {
                EXPECT_TRUE(lines[i].endsWith(blank) || lines[i + 1].startsWith(blank)) << lines[i].toStdString();
            }
        }
        // The pieces joined again equal the input, so wrapping neither drops nor doubles the
        // blanks at the breaks.
        EXPECT_EQ(lines.join(QString()), sentence);
    }

    // A blank right at the fitting width: the line takes every word that fits.
    for (const QString& fits : {QStringLiteral("the quick"), QStringLiteral("the quick brown"), QStringLiteral("the")}) {
        QString wrapped;
        OstWrapTextToWidth(canvas, sentence, blank, canvas->TextWidth(fits), wrapped);
        // The width is that of the words without the blank that follows, so the expected first
        // line has no trailing blank.
        EXPECT_EQ(wrapped.split(crlf).first(), fits);
    }

    // A word wider than the width is broken inside; every piece holds a character.
    QString wrapped;
    const QString word = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    OstWrapTextToWidth(canvas, word, blank, canvas->TextWidth(QStringLiteral("abcd")), wrapped);
    const QStringList pieces = wrapped.split(crlf);
    EXPECT_GT(pieces.size(), 4);
    EXPECT_EQ(pieces.join(QString()), word);
    OstWrapTextToWidth(canvas, word, blank, 1, wrapped);
    EXPECT_EQ(wrapped.split(crlf).size(), word.size()) << "at least one character a line";

    // Line ends of the text stay, a final one included.
    OstWrapTextToWidth(canvas, QStringLiteral("one\r\n\r\ntwo\r\n"), blank, 500, wrapped);
    EXPECT_EQ(wrapped, QStringLiteral("one\r\n\r\ntwo\r\n"));

    // The previous result is still in wrapped, so an empty string here shows that the output is
    // cleared, not left alone.
    OstWrapTextToWidth(canvas, sentence, blank, 0, wrapped);
    EXPECT_TRUE(wrapped.isEmpty());
    OstWrapTextToWidth(canvas, QString(), blank, 100, wrapped);
    EXPECT_TRUE(wrapped.isEmpty());
}

TEST_F(DrawUtlTest, GradientsRunFromStartToEndColour)
{
    auto h = Blank(101, 4);
    ASSERT_TRUE(OstGradientFillRect(h->GetCanvas(), Rect(0, 0, 101, 4), 0, clRed, clBlue));
    EXPECT_EQ(At(*h, 0, 2), clRed);
    EXPECT_NEAR(GetBValue(At(*h, 100, 0)), 255, 3);
    EXPECT_NEAR(GetRValue(At(*h, 100, 0)), 0, 3);
    // Column 50 is the middle of 101, where red is about half of 255: counting 100 or 101 steps
    // gives 127.5 or 128.8, both within the 3 allowed around 128.
    EXPECT_NEAR(GetRValue(At(*h, 50, 3)), 128, 3);
    EXPECT_EQ(At(*h, 30, 0), At(*h, 30, 3)) << "columns are even";

    auto v = Blank(6, 50);
    // The rectangle leaves a margin in the 6 x 50 bitmap, so the checks at (0, 25) and (2, 40) can
    // catch painting outside it.
    ASSERT_TRUE(OstGradientFillRect(v->GetCanvas(), Rect(1, 10, 5, 40), 1, clBtnFace, clBlack));
    EXPECT_EQ(At(*v, 1, 10), GetSysColor(COLOR_BTNFACE));
    // Row 39 is the last of 30. If it stops one step short of black, its grey is at most 255 / 30
    // = 8.5.
    EXPECT_LT(OstColorToGray(At(*v, 2, 39)), 12);
    EXPECT_EQ(At(*v, 1, 25), At(*v, 4, 25)) << "rows are even";
    EXPECT_EQ(At(*v, 0, 25), clWhite);
    EXPECT_EQ(At(*v, 2, 40), clWhite);

    EXPECT_FALSE(OstGradientFillRect(v->GetCanvas(), Rect(0, 0, 6, 50), 2, clRed, clBlue));
    TCanvas unbound;
    EXPECT_FALSE(OstGradientFillRect(&unbound, Rect(0, 0, 6, 50), 0, clRed, clBlue));
}

TEST_F(DrawUtlTest, StretchingCoversTheWholeDestination)
{
    // Each source pixel covers 20 x 20 target pixels, so the points checked near the corners lie
    // well away from the blended borders.
    TBitmap source(2, 2);
    source.GetCanvas()->SetPixel(0, 0, clRed);
    source.GetCanvas()->SetPixel(1, 0, clLime);
    source.GetCanvas()->SetPixel(0, 1, clBlue);
    source.GetCanvas()->SetPixel(1, 1, clBlack);
    auto dest = Blank(40, 40);
    ASSERT_TRUE(OstStretchBitmap(dest.get(), &source));
    auto near = [](TColor a, TColor b) {
        return std::abs(GetRValue(a) - GetRValue(b)) < 40 && std::abs(GetGValue(a) - GetGValue(b)) < 40 &&
               std::abs(GetBValue(a) - GetBValue(b)) < 40;
    };
    EXPECT_TRUE(near(At(*dest, 1, 1), clRed));
    EXPECT_TRUE(near(At(*dest, 38, 1), clLime));
    EXPECT_TRUE(near(At(*dest, 1, 38), clBlue));
    EXPECT_TRUE(near(At(*dest, 38, 38), clBlack));
    EXPECT_FALSE(OstStretchBitmap(nullptr, &source));
    EXPECT_FALSE(OstStretchBitmap(dest.get(), nullptr));
}

TEST_F(DrawUtlTest, ColourAdjustmentInvertsShiftsAndKeepsTransparentPixels)
{
    TBitmap source(3, 1);
    source.GetCanvas()->SetPixel(0, 0, RGB(10, 200, 250));
    source.GetCanvas()->SetPixel(1, 0, clWhite);
    source.GetCanvas()->SetPixel(2, 0, clBlack);

    TBitmap copy;
    OstAdjustBitmapColors(&source, &copy, false, 0, 0, 0, 0);
    EXPECT_EQ(copy.GetPixelFormat(), source.GetPixelFormat()) << "nothing to do: a plain copy";
    EXPECT_EQ(copy.Image(), source.Image());

    TBitmap adjusted;
    // Inversion comes first, then red +20 and green -20: (10, 200, 250) becomes (245, 55, 5) and
    // then (255, 35, 5), with red 265 clamped. White inverts to 0 and its green stays there, since
    // 0 - 20 is clamped.
    OstAdjustBitmapColors(&source, &adjusted, true, 0, 20, -20, 0);
    EXPECT_EQ(adjusted.GetPixelFormat(), pf32bit);
    const QImage& img = adjusted.Image();
    EXPECT_EQ(img.pixel(0, 0), qRgba(255, 35, 5, 255));
    EXPECT_EQ(img.pixel(1, 0), qRgba(20, 0, 0, 255));
    EXPECT_EQ(img.pixel(2, 0), qRgba(255, 235, 255, 255));

    // With defined alpha a fully transparent pixel keeps alpha 0; others take the delta.
    QImage alpha(3, 1, QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(100, 100, 100, 0));
    alpha.setPixel(1, 0, qRgba(100, 100, 100, 100));
    alpha.setPixel(2, 0, qRgba(100, 100, 100, 230));
    TBitmap withAlpha;
    withAlpha.SetImage(alpha);
    ASSERT_EQ(withAlpha.GetAlphaFormat(), afDefined);
    TBitmap out;
    // Alpha 100 + 50 gives 150 and 230 + 50 is clamped to 255, while alpha 0 is skipped. Blue 100
    // - 200 is clamped to 0.
    OstAdjustBitmapColors(&withAlpha, &out, false, 50, 0, 0, -200);
    EXPECT_EQ(out.GetAlphaFormat(), afDefined);
    EXPECT_EQ(qAlpha(out.Image().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(out.Image().pixel(1, 0)), 150);
    EXPECT_EQ(qAlpha(out.Image().pixel(2, 0)), 255);
    EXPECT_EQ(qBlue(out.Image().pixel(1, 0)), 0);

    // Without defined alpha every pixel takes the alpha delta, clamped at 0.
    TBitmap faded;
    // A delta of -300 exceeds the whole byte range, so even an opaque pixel must end at 0 instead
    // of wrapping round.
    OstAdjustBitmapColors(&source, &faded, false, -300, 0, 0, 0);
    EXPECT_EQ(qAlpha(faded.Image().pixel(1, 0)), 0);
}

TEST_F(DrawUtlTest, BicubicResizeKeepsSamplesAndUniformAreas)
{
    QImage pattern(5, 4, QImage::Format_ARGB32);
    // Red follows x, green follows y and blue both, so a shifted or swapped sample shows up. Alpha
    // runs from 100 to 220 and is never 0, which would lose the colour if premultiplied.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            pattern.setPixel(x, y, qRgba(x * 50, y * 60, (x * 37 + y * 91) % 256, 100 + x * 30));
    TBitmap source;
    source.SetImage(pattern);

    auto same = OstResizeGraphicBicubic(&source, 5, 4);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->Image(), source.Image());

    // Doubling: every even target pixel sits exactly on a source pixel.
    auto doubled = OstResizeGraphicBicubic(&source, 10, 8);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->GetPixelFormat(), pf32bit);
    EXPECT_EQ(doubled->GetWidth(), 10);
    EXPECT_EQ(doubled->GetHeight(), 8);
    // At a whole source position the kernel weighs that pixel 1 and its neighbours 0, so target
    // (6, 4) must equal source (3, 2) exactly.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(doubled->Image().pixel(2 * x, 2 * y), pattern.pixel(x, y)) << x << "," << y;

    // The kernel's weights add up to one: an even area stays even, at the edges too.
    TBitmap halves(8, 4);
    halves.GetCanvas()->GetBrush()->SetColor(clRed);
    halves.GetCanvas()->FillRect(Rect(0, 0, 4, 4));
    halves.GetCanvas()->GetBrush()->SetColor(clBlue);
    halves.GetCanvas()->FillRect(Rect(4, 0, 8, 4));
    // Source columns 0 to 3 are red and 4 to 7 blue. Only the outer target columns are checked,
    // away from the colour change; weights adding up to 0.9 would give about 230 there instead of
    // 255.
    auto small = OstResizeGraphicBicubic(&halves, 4, 2);
    ASSERT_TRUE(small);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(small->Image().pixel(0, y), qRgb(255, 0, 0));
        EXPECT_EQ(small->Image().pixel(3, y), qRgb(0, 0, 255));
    }

    // The expected result is a null pointer; each call has just one bad argument, so each
    // condition is tested by itself.
    EXPECT_FALSE(OstResizeGraphicBicubic(nullptr, 4, 4));
    EXPECT_FALSE(OstResizeGraphicBicubic(&source, 0, 4));
    EXPECT_FALSE(OstResizeGraphicBicubic(&source, 4, -1));
}

TEST(ItemColorsTest, StatesOfListAndMenuEntries)
{
    using namespace vcl;
    struct Case {
        unsigned State;
        bool Menu;
        TColor Text;
        TColor Background;
    };
    // Disabled outranks selected and hot. In these cases odHotLight counts only together with
    // odSelected and only in a list, where it changes the background; odComboBoxEdit leaves a
    // selected entry's colours as they are. The expected colours are the unresolved system
    // constants.
    const Case cases[] = {
        {0, false, clWindowText, clWindow},
        {odSelected, false, clHighlightText, clHighlight},
        {odSelected | odHotLight, false, clHighlightText, clHotLight},
        {odHotLight, false, clWindowText, clWindow},
        {odDisabled, false, clGrayText, clWindow},
        {odDisabled | odSelected | odHotLight, false, clGrayText, clWindow},
        {odSelected | odComboBoxEdit, false, clHighlightText, clHighlight},
        {0, true, clMenuText, clMenu},
        {odSelected, true, clHighlightText, clMenuHighlight},
        {odSelected | odHotLight, true, clHighlightText, clMenuHighlight},
        {odDisabled | odSelected, true, clGrayText, clMenu},
    };
    for (const Case& c : cases) {
        TOstItemColors colors;
        TOstColor::GetItemColors(c.State, c.Menu, colors);
        EXPECT_EQ(colors.Text, c.Text) << c.State << " menu " << c.Menu;
        EXPECT_EQ(colors.Background, c.Background) << c.State << " menu " << c.Menu;
    }
}
