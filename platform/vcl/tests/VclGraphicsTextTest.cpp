/*
 * Checks text, edge, gradient and focus drawing by painting on a small bitmap, then reading back
 * its pixels or the rectangles the calls return. SetUp gives each test a 200 by 100 canvas with
 * one font and a clear brush. The text tests either have DrawText measure, comparing the result
 * with TextWidth and lineHeight, or have it draw and let Ink find the dark pixels. Drawing within
 * a test lands on one shared bitmap, so an Ink call also sees earlier text unless it searches a
 * separate area or the bitmap was reset.
 */
#include "VclGraphUtil.h"

#include "FolvaneTest.h"

#include <QFont>
#include <QFontMetrics>

using namespace vcl;

namespace {

class DrawTextTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        bmp.SetSize(200, 100);
        c = bmp.GetCanvas();
        c->GetFont()->SetName(QStringLiteral("Tahoma"));
        c->GetFont()->SetHeight(-12);
        c->GetFont()->SetColor(clBlack);
        c->GetBrush()->SetStyle(bsClear);
        // Taken after the font is set, because it depends on the name and height. A test that
        // changes the font must measure again.
        lineHeight = c->TextHeight(QStringLiteral("Hg"));
    }
    // The columns and rows that hold ink, as a rectangle (empty when none).
    TRect Ink(const QRect& area = QRect(0, 0, 200, 100))
    {
        const QImage& img = bmp.Image();
        // Starts inside out, so the first dark pixel sets all four sides. Right still at -1
        // afterwards means no ink.
        TRect r{1000, 1000, -1, -1};
        // QRect's bottom() and right() are the last row and column inside it, hence <= here.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.pixelColor(x, y).lightness() < 160) {
                    r.Left = std::min(r.Left, x);
                    r.Top = std::min(r.Top, y);
                    // One past the pixel, as TRect excludes its right and bottom: a lone dot at x
                    // = 5 gives Left 5, Right 6.
                    r.Right = std::max(r.Right, x + 1);
                    r.Bottom = std::max(r.Bottom, y + 1);
                }
        return r.Right < 0 ? TRect{} : r;
    }
    TBitmap bmp;
    TCanvas* c = nullptr;
    int lineHeight = 0;
};

} // namespace

TEST_F(DrawTextTest, CalcRectMeasuresLinesAndWrappedText)
{
    // Starts 290 wide and 0 high, so the check below shows both far sides rewritten while the
    // top-left corner stays.
    TRect r = Rect(10, 10, 300, 10);
    EXPECT_EQ(DrawText(c, QStringLiteral("Hello"), r, DT_CALCRECT | DT_SINGLELINE), lineHeight);
    EXPECT_EQ(r, Rect(10, 10, 10 + c->TextWidth(QStringLiteral("Hello")), 10 + lineHeight));
    EXPECT_TRUE(Ink().IsEmpty()); // measuring draws nothing

    // An empty caption (or a lone prefix mark) takes no room; a blank takes a line.
    for (const char* empty : {"", "&"}) {
        r = Rect(5, 5, 300, 300);
        EXPECT_EQ(DrawText(c, QString::fromLatin1(empty), r, DT_CALCRECT | DT_SINGLELINE), 0);
        EXPECT_EQ(r, Rect(5, 5, 5, 5));
    }
    r = Rect(0, 0, 300, 0);
    EXPECT_EQ(DrawText(c, QStringLiteral(" "), r, DT_CALCRECT | DT_SINGLELINE), lineHeight);

    r = Rect(0, 0, 300, 0);
    // "\r\n" counts as one break, so this is three lines, not four; the widest one sets Right.
    EXPECT_EQ(DrawText(c, QStringLiteral("one\r\ntwo\nthree"), r, DT_CALCRECT), 3 * lineHeight);
    EXPECT_EQ(r.Right, c->TextWidth(QStringLiteral("three")));

    const QString words = QStringLiteral("alpha beta gamma delta epsilon");
    const int narrow = c->TextWidth(QStringLiteral("alpha beta")) + 2;
    r = Rect(0, 0, narrow, 0);
    const int h = DrawText(c, words, r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(h % lineHeight, 0);
    // About two words fit on a line, so five words need at least three lines.
    EXPECT_GE(h / lineHeight, 3);
    EXPECT_LE(r.Right, narrow);
    // A word wider than the rectangle widens it.
    r = Rect(0, 0, 5, 0);
    DrawText(c, QStringLiteral("incomprehensibilities"), r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(r.Right, c->TextWidth(QStringLiteral("incomprehensibilities")));
    EXPECT_EQ(r.Bottom, lineHeight);
    // Japanese text breaks between its characters.
    c->GetFont()->SetName(QStringLiteral("Meiryo"));
    const QString jp = QStringLiteral("\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059");
    // Half the width forces at least two lines. The height is measured anew because the font is no
    // longer the one behind lineHeight.
    r = Rect(0, 0, c->TextWidth(jp) / 2, 0);
    EXPECT_GE(DrawText(c, jp, r, DT_CALCRECT | DT_WORDBREAK), 2 * c->TextHeight(jp));
}

TEST_F(DrawTextTest, EllipsisFlagsShortenToTheWidth)
{
    struct Case {
        std::uint32_t flag;
        QString text;
        // Shorter than what should survive, so the exact cut may shift a little with the font.
        QString mustStart;
        QString mustEnd;
        QString fitting; // the width of this text is the rectangle's
    };
    const Case cases[] = {
        {DT_END_ELLIPSIS, QStringLiteral("A long caption that cannot fit"), QStringLiteral("A lo"), QStringLiteral("..."), QStringLiteral("A long caption")},
        {DT_WORD_ELLIPSIS, QStringLiteral("A long caption that cannot fit"), QStringLiteral("A long"), QStringLiteral("..."), QStringLiteral("A long caption")},
        {DT_PATH_ELLIPSIS, QStringLiteral("C:\\Manuals\\Products\\Series\\manual.pdf"), QStringLiteral("C:\\Manuals"),
         QStringLiteral("...\\manual.pdf"), QStringLiteral("C:\\Manuals\\...\\manual.pdf")},
    };
    // Declared outside the loop because the checks after it reuse the last case's width.
    int width = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        width = c->TextWidth(k.fitting) + 2;
        QString text = k.text;
        TRect r = Rect(0, 0, width, lineHeight);
        // DT_MODIFYSTRING writes the shortened text back into the string, which is how the checks
        // below get to see it.
        DrawText(c, text, r, k.flag | DT_SINGLELINE | DT_MODIFYSTRING | DT_NOPREFIX);
        EXPECT_TRUE(text.startsWith(k.mustStart)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(k.mustEnd)) << text.toStdString();
        EXPECT_LE(c->TextWidth(text), width);
        EXPECT_LT(text.size(), k.text.size());
    }
    QString fits = QStringLiteral("short");
    TRect r = Rect(0, 0, width, lineHeight);
    DrawText(c, fits, r, DT_END_ELLIPSIS | DT_SINGLELINE | DT_MODIFYSTRING);
    EXPECT_EQ(fits, QStringLiteral("short"));
    // Without DT_MODIFYSTRING the text stays.
    QString kept = cases[0].text;
    DrawText(c, kept, r, DT_END_ELLIPSIS | DT_SINGLELINE);
    EXPECT_EQ(kept, cases[0].text);
}

TEST_F(DrawTextTest, AlignmentClippingTabsAndPrefixesPlaceTheInk)
{
    TRect r = Rect(0, 0, 200, 40);
    DrawText(c, QStringLiteral("III"), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    TRect ink = Ink();
    const int w = c->TextWidth(QStringLiteral("III"));
    // The tolerance covers the blank margin beside the glyphs, which TextWidth counts but Ink does
    // not.
    EXPECT_NEAR(ink.Left, (200 - w) / 2, 3);
    EXPECT_NEAR((ink.Top + ink.Bottom) / 2, 20, 4);

    TRect right = Rect(0, 50, 200, 70);
    DrawText(c, QStringLiteral("III"), right, DT_RIGHT | DT_SINGLELINE);
    // QRect takes a width and height, so this searches rows 50 to 69 and misses the centred text
    // above.
    ink = Ink(QRect(0, 50, 200, 20));
    EXPECT_NEAR(ink.Right, 200, 3);

    // Clipped to its rectangle unless DT_NOCLIP.
    bmp.SetSize(0, 0);
    // Passing through an empty size drops the earlier ink, so the whole bitmap can be searched
    // again.
    bmp.SetSize(200, 100);
    TRect small = Rect(0, 0, 10, lineHeight);
    DrawText(c, QStringLiteral("WWWWWW"), small, DT_SINGLELINE);
    EXPECT_LE(Ink().Right, 10);
    // Drawn over the clipped text without a reset, since only ink further right matters.
    DrawText(c, QStringLiteral("WWWWWW"), small, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(Ink().Right, 20);

    // Tabs go to multiples of eight average characters from the line's start.
    bmp.SetSize(0, 0);
    bmp.SetSize(200, 100);
    TRect tabs = Rect(0, 0, 200, 20);
    DrawText(c, QStringLiteral("\tI"), tabs, DT_EXPANDTABS | DT_SINGLELINE);
    const int tab = 8 * QFontMetrics(c->GetFont()->ToQFont()).averageCharWidth();
    EXPECT_NEAR(Ink().Left, tab, 3);
    TRect calc = Rect(0, 0, 200, 0);
    DrawText(c, QStringLiteral("ab\tc"), calc, DT_EXPANDTABS | DT_SINGLELINE | DT_CALCRECT);
    // "ab" ends before the first stop, so its own width does not count: the stop plus "c" is the
    // total.
    EXPECT_EQ(calc.Right, tab + c->TextWidth(QStringLiteral("c")));

    // "&" underlines the next character; "&&" is an ampersand.
    bmp.SetSize(0, 0);
    bmp.SetSize(200, 100);
    TRect pr = Rect(0, 0, 200, 30);
    DrawText(c, QStringLiteral("&File"), pr, DT_SINGLELINE);
    const TRect underlined = Ink();
    TRect plainRect = Rect(0, 40, 200, 70);
    DrawText(c, QStringLiteral("File"), plainRect, DT_SINGLELINE);
    const TRect plain = Ink(QRect(0, 40, 200, 30));
    // Heights are compared because the two texts stand at different tops. "File" has no
    // descenders, so the underline adds rows below it.
    EXPECT_GT(underlined.Bottom - underlined.Top, plain.Bottom - plain.Top);
    TRect amp = Rect(0, 0, 200, 0);
    DrawText(c, QStringLiteral("a&&b"), amp, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(amp.Right, c->TextWidth(QStringLiteral("a&b")));
}

TEST_F(DrawTextTest, EdgesGradientsAndFocusRectangles)
{
    bmp.GetCanvas()->GetBrush()->SetColor(clWhite);
    TRect r = Rect(10, 10, 30, 30);
    ASSERT_TRUE(DrawEdge(c, r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
    // The raised edge is two one-pixel lines, so BF_ADJUST moves each side in by 2: 10 to 12, 30
    // to 28.
    EXPECT_EQ(r, Rect(12, 12, 28, 28));
    auto at = [&](int x, int y) { return QColorToColor(bmp.Image().pixelColor(x, y)); };
    EXPECT_EQ(at(15, 10), ColorToRGB(cl3DLight));
    EXPECT_EQ(at(10, 15), ColorToRGB(cl3DLight));
    EXPECT_EQ(at(15, 11), ColorToRGB(clBtnHighlight));
    // Row 29 is the last one inside, as Bottom 30 is excluded.
    EXPECT_EQ(at(15, 29), ColorToRGB(cl3DDkShadow));
    EXPECT_EQ(at(29, 10), ColorToRGB(cl3DDkShadow)); // the far corner takes the dark side
    EXPECT_EQ(at(28, 15), ColorToRGB(clBtnShadow));
    EXPECT_EQ(at(20, 20), ColorToRGB(clBtnFace));

    TRect sunk = Rect(40, 10, 60, 30);
    // Only the top side is asked for, and without BF_ADJUST the rectangle stays as it was.
    DrawEdge(c, sunk, BDR_SUNKENOUTER, BF_TOP);
    EXPECT_EQ(at(45, 10), ColorToRGB(clBtnShadow));
    EXPECT_EQ(at(45, 29), clWhite);
    EXPECT_EQ(sunk, Rect(40, 10, 60, 30));

    ASSERT_TRUE(GradientFillRect(c, Rect(0, 40, 100, 50), clBlack, clWhite, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(at(0, 45), clBlack);
    // Halfway across 100 columns: 255 * 50 / 100 is 127.5, cut to 127.
    EXPECT_EQ(GetRValue(at(50, 45)), 127);
    EXPECT_LT(GetRValue(at(49, 45)), GetRValue(at(50, 45)));
    EXPECT_GE(GetRValue(at(99, 45)), 250);
    ASSERT_TRUE(GradientFillRect(c, Rect(0, 60, 10, 70), clRed, clBlue, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(at(5, 60), clRed);
    // The last of ten rows is 9/10 of the way, about 229, so the end colour itself is not reached.
    EXPECT_GT(GetBValue(at(5, 69)), 200);
    EXPECT_EQ(at(5, 69), at(0, 69)); // rows are even
    // Left equals Right, so there is nothing to fill and the call reports failure.
    EXPECT_FALSE(GradientFillRect(c, Rect(5, 5, 5, 9), clRed, clBlue, GRADIENT_FILL_RECT_V));

    DrawFocusRect(c, Rect(120, 10, 140, 20));
    EXPECT_EQ(at(120, 10), clBlack);
    // The same rectangle drawn a second time inverts the pixels back, which erases it.
    DrawFocusRect(c, Rect(120, 10, 140, 20));
    EXPECT_EQ(at(120, 10), clWhite);
}
