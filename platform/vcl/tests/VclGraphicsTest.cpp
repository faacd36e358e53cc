/*
 * Pins down how colours, fonts and canvas drawing behave, down to single pixels. The colour and
 * font tests work on plain values and conversions. The canvas tests share a fixture that sizes a
 * white bitmap before each test; they draw through its canvas and read the pixels back through the
 * bitmap's image. Reading ends the painter, so pen, brush and clip region must survive in the
 * canvas for the next drawing call. Marks from earlier steps stay on the bitmap, so later steps
 * use other areas or allow for them.
 */
#include "VclGraphUtil.h"

#include "FolvaneTest.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QSet>

using namespace vcl;

namespace {

// A white 24-bit bitmap whose pixels the tests read back.
class CanvasTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // NonWhite and the counts in the tests rely on the new area coming up white.
        bmp.SetSize(60, 40);
    }
    TCanvas* C() { return bmp.GetCanvas(); }
    TColor At(int x, int y) { return QColorToColor(bmp.Image().pixelColor(x, y)); }
    int CountOf(TColor c, const QRect& r)
    {
        int n = 0;
        // QRect's right and bottom are the last pixels inside, hence <=; QRect(0, 0, 60, 40) runs
        // to x = 59 and y = 39.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += At(x, y) == c;
        return n;
    }
    int NonWhite(const QRect& r) { return r.width() * r.height() - CountOf(clWhite, r); }
    TBitmap bmp;
};

} // namespace

TEST(VclColorTest, SystemColoursResolveAndPlainOnesStay)
{
    EXPECT_EQ(clBtnFace, TColor(0xFF00000F));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(ColorToRGB(clMedGray), TColor(0xA4A0A0));
    EXPECT_EQ(ColorToQColor(clRed), QColor(255, 0, 0));
    // The weights keep the channels apart: 1 + 20 + 300 = 321, while swapped red and blue would
    // give 3 + 20 + 100 = 123.
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)) + GetGValue(RGB(1, 2, 3)) * 10 + GetBValue(RGB(1, 2, 3)) * 100, 321);
    // MulDiv rounds to the nearest integer: 8 * 96 / 72 = 10.67 gives 11, and -11 * 72 / 96 =
    // -8.25 gives -8. A zero divisor yields -1.
    EXPECT_EQ(MulDiv(8, 96, 72), 11);
    EXPECT_EQ(MulDiv(-11, 72, 96), -8);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(VclFontTest, SizeAndHeightConvertAtTheScreenResolution)
{
    // The numbers below assume 96 pixels per inch, so another resolution stops the test at once.
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    TFont f;
    EXPECT_EQ(f.GetName(), QStringLiteral("Tahoma"));
    // 8 points are 8 * 96 / 72 = 10.67, rounded to 11 pixels and held as a negative height.
    // Converting back, 11 * 72 / 96 = 8.25 gives 8 again.
    EXPECT_EQ(f.GetHeight(), -11);
    EXPECT_EQ(f.GetSize(), 8);
    int changes = 0;
    f.OnChange = [&](TPersistent* s) { changes += s == &f; };
    f.SetSize(9);
    EXPECT_EQ(f.GetHeight(), -12);
    f.SetSize(9); // unchanged: no notification
    f.SetStyle({fsBold, fsUnderline});
    EXPECT_EQ(changes, 2);
    const QFont q = f.ToQFont();
    EXPECT_EQ(q.pixelSize(), 12);
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.underline());
    EXPECT_FALSE(q.italic());
    EXPECT_EQ(q.family(), QStringLiteral("DejaVu Sans"));

    // A printer font keeps its point size when a screen font is assigned to it.
    TFont printerFont;
    printerFont.PixelsPerInch = 600;
    printerFont.Assign(&f);
    EXPECT_EQ(printerFont.GetSize(), 9);
    // Assign carries the size over and works out the height anew: 9 * 600 / 72 = 75. Copying -12
    // as it stood would give about 1.4 points at 600 pixels per inch.
    EXPECT_EQ(printerFont.GetHeight(), -75);
    EXPECT_EQ(printerFont.GetStyle(), (TFontStyles{fsBold, fsUnderline}));
}

TEST(VclFontTest, WindowsNamesDrawWithInstalledFamilies)
{
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Tahoma", "Default", "MS Sans Serif", "Courier New", "Meiryo", "MS UI Gothic", "Meiryo UI"}) {
        const QString sub = SubstituteFontName(QString::fromLatin1(name));
        EXPECT_TRUE(families.contains(sub, Qt::CaseInsensitive)) << name << " -> " << sub.toStdString();
    }
    // Names compare without regard to case, the full-width letters of the Japanese ones too.
    EXPECT_EQ(SubstituteFontName(QStringLiteral("meiryo")), CjkFontFamily());
    EXPECT_EQ(SubstituteFontName(QStringLiteral("tAHOMA")), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(SubstituteFontName(QStringLiteral("courier NEW")), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(SubstituteFontName(QString::fromUtf16(u"\uFF4D\uFF53 \u30B4\u30B7\u30C3\u30AF")), CjkFontFamily());
    // Only a whole name is replaced; one that merely begins with a known name comes back
    // unchanged.
    EXPECT_EQ(SubstituteFontName(QStringLiteral("Tahoma Bold")), QStringLiteral("Tahoma Bold"));
    EXPECT_EQ(SubstituteFontName(QStringLiteral("DejaVu Serif")), QStringLiteral("DejaVu Serif"));
    // Without this, the comparisons with CjkFontFamily above would also pass if both sides were
    // empty.
    EXPECT_FALSE(CjkFontFamily().isEmpty());
}

TEST_F(CanvasTest, LinesLeaveOutTheirLastPixel)
{
    C()->GetPen()->SetColor(clBlack);
    C()->MoveTo(5, 5);
    C()->LineTo(15, 5);
    C()->LineTo(15, 12);
    EXPECT_EQ(At(5, 5), clBlack);
    EXPECT_EQ(At(14, 5), clBlack);
    EXPECT_EQ(At(15, 5), clBlack); // the start of the second line
    EXPECT_EQ(At(15, 11), clBlack);
    EXPECT_EQ(At(15, 12), clWhite);
    EXPECT_EQ(At(4, 5), clWhite);
    EXPECT_EQ(C()->GetPenPos(), Point(15, 12));
    // The first line covers x 5 to 14, ten pixels, and the second y 5 to 11, seven.
    EXPECT_EQ(NonWhite(QRect(0, 0, 60, 40)), 10 + 7);
}

TEST_F(CanvasTest, RectangleFillAndFrameKeepTheirEdges)
{
    C()->GetPen()->SetColor(clRed);
    C()->GetBrush()->SetColor(clBlue);
    C()->Rectangle(10, 10, 20, 16);
    EXPECT_EQ(At(10, 10), clRed);
    EXPECT_EQ(At(19, 15), clRed);
    EXPECT_EQ(At(20, 15), clWhite);
    EXPECT_EQ(At(19, 16), clWhite);
    EXPECT_EQ(At(15, 12), clBlue);
    // The rectangle is 10 wide and 6 high, since right and bottom are exclusive. Two rows of 10
    // and the 4 remaining pixels of each side make 28.
    EXPECT_EQ(CountOf(clRed, QRect(0, 0, 60, 40)), 2 * 10 + 2 * 4);

    C()->GetBrush()->SetColor(clLime);
    C()->FillRect(Rect(30, 5, 35, 8));
    EXPECT_EQ(CountOf(clLime, QRect(0, 0, 60, 40)), 15);

    C()->GetBrush()->SetColor(clBlack);
    C()->FrameRect(Rect(40, 20, 50, 30));
    // FrameRect uses the brush, not the red pen, and draws one pixel thick: 100 - 8 * 8 = 36.
    EXPECT_EQ(CountOf(clBlack, QRect(40, 20, 10, 10)), 36);
    EXPECT_EQ(At(45, 25), clWhite);

    // A clear brush draws the outline only; FillRect then draws nothing.
    C()->GetBrush()->SetStyle(bsClear);
    C()->GetPen()->SetColor(clBlack);
    C()->Rectangle(0, 30, 8, 38);
    EXPECT_EQ(At(4, 34), clWhite);
    EXPECT_EQ(At(0, 30), clBlack);
    C()->FillRect(Rect(2, 32, 6, 36));
    EXPECT_EQ(At(4, 34), clWhite);
}

TEST_F(CanvasTest, HatchedBrushesDrawLinesOnly)
{
    C()->GetBrush()->SetColor(clBlack);
    C()->GetBrush()->SetStyle(bsHorizontal);
    C()->FillRect(Rect(0, 0, 32, 32));
    const int black = CountOf(clBlack, QRect(0, 0, 32, 32));
    EXPECT_GT(black, 0);
    EXPECT_LT(black, 32 * 32 / 2);
    // Every black pixel lies on a full horizontal line.
    for (int y = 0; y < 32; ++y) {
        const int n = CountOf(clBlack, QRect(0, y, 32, 1));
        EXPECT_TRUE(n == 0 || n == 32) << "row " << y;
    }
}

TEST_F(CanvasTest, XorPenModeDrawsTwiceToNothing)
{
    C()->GetBrush()->SetColor(clBlue);
    // The lines below cross blue up to x = 29 and white beyond, so both pen modes are checked on
    // two backgrounds.
    C()->FillRect(Rect(0, 0, 30, 40));
    C()->GetPen()->SetMode(pmXor);
    C()->GetPen()->SetColor(clWhite);
    C()->MoveTo(0, 20);
    C()->LineTo(60, 20);
    EXPECT_EQ(At(10, 20), clYellow); // blue xor white
    EXPECT_EQ(At(40, 20), clBlack);
    C()->MoveTo(0, 20);
    C()->LineTo(60, 20);
    EXPECT_EQ(At(10, 20), clBlue);
    EXPECT_EQ(At(40, 20), clWhite);

    C()->GetPen()->SetMode(pmNot);
    C()->MoveTo(0, 25);
    C()->LineTo(60, 25);
    // pmNot inverts what is there and does not use the pen colour: blue becomes yellow, and white
    // black.
    EXPECT_EQ(At(10, 25), clYellow);
    EXPECT_EQ(At(40, 25), clBlack);

    C()->DrawFocusRect(Rect(40, 2, 50, 8));
    EXPECT_EQ(At(40, 2), clBlack);
    EXPECT_EQ(At(41, 2), clWhite);
    C()->DrawFocusRect(Rect(40, 2, 50, 8));
    // Drawing the same focus rectangle again removes it, so it must be drawn an even number of
    // times to leave no trace.
    EXPECT_EQ(NonWhite(QRect(40, 0, 20, 10)), 0);

    // Someone drawing on the painter directly does not change what the canvas draws next.
    C()->GetPen()->SetMode(pmCopy);
    C()->GetPen()->SetColor(clBlack);
    C()->MoveTo(0, 30);
    C()->LineTo(1, 30);
    // The short line before this makes the canvas draw with its black pen. If it then took the
    // painter's settings for unchanged, the red xor pen set below would draw cyan on white.
    QPainter* p = C()->GetHandle();
    p->setPen(Qt::red);
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    C()->MoveTo(40, 35);
    C()->LineTo(50, 35);
    EXPECT_EQ(At(45, 35), clBlack);
}

TEST_F(CanvasTest, ClipRegionsLimitDrawing)
{
    C()->IntersectClipRect(Rect(10, 10, 30, 30));
    EXPECT_EQ(C()->GetClipRect(), Rect(10, 10, 30, 30));
    C()->ExcludeClipRect(Rect(15, 15, 20, 20));
    C()->GetBrush()->SetColor(clRed);
    C()->FillRect(Rect(0, 0, 60, 40));
    EXPECT_EQ(CountOf(clRed, QRect(0, 0, 60, 40)), 400 - 25);
    EXPECT_EQ(At(17, 17), clWhite);

    // The region outlives the painter that the bitmap ends when its pixels are read.
    C()->OffsetClipRgn(30, 0);
    C()->GetBrush()->SetColor(clBlue);
    C()->FillRect(Rect(0, 0, 60, 40));
    // Hole and square move together, to x 40 to 59, still inside the bitmap, so the count stays at
    // 375.
    EXPECT_EQ(CountOf(clBlue, QRect(0, 0, 60, 40)), 400 - 25);
    EXPECT_EQ(At(20, 20), clRed);

    C()->SelectClipRgn(nullptr);
    EXPECT_EQ(C()->GetClipRect(), Rect(0, 0, 60, 40));
}

TEST_F(CanvasTest, TextOutFillsItsCellWithASolidBrushOnly)
{
    TCanvas* c = C();
    c->GetFont()->SetName(QStringLiteral("Tahoma"));
    c->GetFont()->SetHeight(-12);
    c->GetFont()->SetColor(clBlack);
    const TSize ext = c->TextExtent(QStringLiteral("Hg"));
    EXPECT_GT(ext.cx, 8);
    EXPECT_GE(ext.cy, 12);
    EXPECT_GT(c->TextWidth(QStringLiteral("HgHg")), ext.cx);

    c->GetBrush()->SetColor(clYellow);
    c->TextOut(2, 2, QStringLiteral("Hg"));
    EXPECT_EQ(c->GetPenPos(), Point(2 + ext.cx, 2));
    EXPECT_EQ(At(2, 2), clYellow);
    EXPECT_EQ(At(2 + ext.cx - 1, 2 + ext.cy - 1), clYellow);
    EXPECT_EQ(At(2 + ext.cx, 2), clWhite);
    EXPECT_GT(ext.cx * ext.cy - CountOf(clYellow, QRect(2, 2, ext.cx, ext.cy)), 10);

    c->GetBrush()->SetStyle(bsClear);
    c->TextOut(2, 22, QStringLiteral("Hg"));
    EXPECT_EQ(CountOf(clYellow, QRect(0, 20, 60, 20)), 0);
    EXPECT_GT(NonWhite(QRect(2, 22, ext.cx, ext.cy)), 10);

    // A transparent background mode keeps a solid brush from filling the cell.
    c->GetBrush()->SetColor(clYellow);
    c->SetBkMode(TRANSPARENT);
    c->TextOut(30, 2, QStringLiteral("Hg"));
    EXPECT_EQ(CountOf(clYellow, QRect(30, 2, ext.cx, ext.cy)), 0);
    c->GetBrush()->SetStyle(bsClear);

    // TextRect clips to its rectangle.
    c->TextRect(Rect(30, 22, 34, 22 + ext.cy), 30, 22, QStringLiteral("HHHH"));
    EXPECT_GT(NonWhite(QRect(30, 22, 4, ext.cy)), 0);
    // The four letters are wider than the 4-pixel rectangle, so anything that appears from x = 34
    // on has escaped the clipping.
    EXPECT_EQ(NonWhite(QRect(34, 20, 26, 20)), 0);
}

TEST_F(CanvasTest, JapaneseTextDrawsWithTheSubstitutedFont)
{
    TCanvas* c = C();
    c->GetBrush()->SetStyle(bsClear);
    c->GetFont()->SetName(QStringLiteral("Meiryo"));
    c->GetFont()->SetHeight(-16);
    c->GetFont()->SetColor(clBlack);
    const QString text = QStringLiteral("\u65E5\u672C\u8A9E"); // 日本語
    EXPECT_GE(c->TextWidth(text), 3 * 14);
    c->TextOut(2, 2, text);
    EXPECT_GT(NonWhite(QRect(2, 2, 50, 20)), 40);
    // The same text in a Latin-only family still draws through the fallback.
    c->GetFont()->SetName(QStringLiteral("Tahoma"));
    c->TextOut(2, 22, text);
    EXPECT_GT(NonWhite(QRect(2, 22, 50, 18)), 40);
}

TEST_F(CanvasTest, DrawAndCopyRectMoveBitmaps)
{
    TBitmap src(4, 3);
    src.GetCanvas()->GetBrush()->SetColor(clRed);
    src.GetCanvas()->FillRect(Rect(0, 0, 4, 3));
    C()->Draw(10, 10, &src);
    EXPECT_EQ(CountOf(clRed, QRect(0, 0, 60, 40)), 12);
    EXPECT_EQ(At(13, 12), clRed);
    C()->StretchDraw(Rect(20, 20, 28, 26), &src);
    EXPECT_EQ(CountOf(clRed, QRect(20, 20, 10, 10)), 48);

    // Source and destination are the same canvas here, so it has to read pixels it has just drawn.
    C()->CopyRect(Rect(40, 0, 44, 3), C(), Rect(10, 10, 14, 13));
    EXPECT_EQ(CountOf(clRed, QRect(40, 0, 4, 3)), 12);

    // Transparent: the bottom-left colour is left out.
    src.GetCanvas()->SetPixel(0, 2, clBlue);
    // A second blue pixel away from the corner shows that the colour is left out wherever it
    // occurs, not only at the bottom left.
    src.GetCanvas()->SetPixel(3, 0, clBlue);
    src.SetTransparentColor(clBlue);
    src.SetTransparent(true);
    C()->GetBrush()->SetColor(clLime);
    C()->FillRect(Rect(0, 30, 10, 40));
    C()->Draw(0, 30, &src);
    EXPECT_EQ(At(0, 32), clLime);
    EXPECT_EQ(At(3, 30), clLime);
    EXPECT_EQ(At(1, 31), clRed);
}

TEST_F(CanvasTest, RasterOperationsAndStretchModes)
{
    // A checker pattern inverts every other pixel; a second pass restores them.
    TBitmap checker(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.GetCanvas()->SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    C()->GetBrush()->SetBitmap(&checker);
    C()->PatBlt(Rect(0, 30, 20, 40), PATINVERT);
    // Xor with white inverts and with black changes nothing, so half of the 20 x 10 pixels turn
    // black.
    EXPECT_EQ(CountOf(clBlack, QRect(0, 30, 20, 10)), 100);
    // Comparing neighbours avoids depending on where the pattern starts.
    EXPECT_NE(At(0, 30), At(1, 30));
    C()->PatBlt(Rect(0, 30, 20, 40), PATINVERT);
    EXPECT_EQ(NonWhite(QRect(0, 30, 20, 10)), 0);
    C()->GetBrush()->SetBitmap(nullptr);
    C()->PatBlt(Rect(0, 30, 4, 40), cmDstInvert);
    // cmDstInvert ignores the brush: all 4 * 10 pixels turn from white to black.
    EXPECT_EQ(CountOf(clBlack, QRect(0, 30, 20, 10)), 40);

    TBitmap src(2, 1);
    src.GetCanvas()->SetPixel(0, 0, clRed);
    src.GetCanvas()->SetPixel(1, 0, clBlack);
    C()->GetBrush()->SetColor(clLime);
    C()->FillRect(Rect(0, 0, 60, 10));
    ASSERT_TRUE(BitBlt(C(), 0, 0, 1, 1, src.GetCanvas(), 0, 0, cmSrcAnd));
    ASSERT_TRUE(BitBlt(C(), 1, 0, 1, 1, src.GetCanvas(), 0, 0, cmSrcPaint));
    ASSERT_TRUE(BitBlt(C(), 2, 0, 1, 1, src.GetCanvas(), 0, 0, cmSrcInvert));
    // Red and lime share no bits, so "and" gives black, while "or" and "xor" both give yellow.
    EXPECT_EQ(At(0, 0), clBlack);
    EXPECT_EQ(At(1, 0), clYellow);
    EXPECT_EQ(At(2, 0), clYellow);
    EXPECT_EQ(At(3, 0), clLime);

    // Nearest pixels by default; HALFTONE mixes neighbours.
    auto distinct = [&](int y) {
        QSet<QRgb> colours;
        for (int x = 0; x < 40; ++x)
            colours.insert(bmp.Image().pixel(x, y));
        return colours.size();
    };
    ASSERT_TRUE(StretchBlt(C(), 0, 20, 40, 1, src.GetCanvas(), 0, 0, 2, 1, cmSrcCopy));
    // Two source pixels, each repeated across half the row, leave just red and black.
    EXPECT_EQ(distinct(20), 2);
    C()->StretchBltMode = HALFTONE;
    StretchBlt(C(), 0, 25, 40, 1, src.GetCanvas(), 0, 0, 2, 1, cmSrcCopy);
    EXPECT_GT(distinct(25), 2);
}

TEST_F(CanvasTest, ShapesFillInsideTheirBounds)
{
    C()->GetPen()->SetColor(clBlack);
    C()->GetBrush()->SetColor(clRed);
    C()->Ellipse(0, 0, 20, 20);
    EXPECT_EQ(At(10, 10), clRed);
    EXPECT_EQ(At(0, 0), clWhite);
    EXPECT_EQ(At(10, 0), clBlack);
    // The two areas together are everything outside the 20 x 20 square, so this check has to come
    // before the other shapes are drawn.
    EXPECT_EQ(NonWhite(QRect(20, 0, 40, 40)) + NonWhite(QRect(0, 20, 20, 20)), 0);

    C()->RoundRect(25, 0, 45, 20, 8, 8);
    EXPECT_EQ(At(35, 10), clRed);
    EXPECT_EQ(At(25, 0), clWhite);
    EXPECT_EQ(At(35, 0), clBlack);

    C()->Polygon({Point(50, 0), Point(59, 0), Point(59, 9)});
    // The outline closes itself from (59, 9) to (50, 0). (58, 2) lies above that diagonal, inside,
    // and (51, 8) below it, outside.
    EXPECT_EQ(At(58, 2), clRed);
    EXPECT_EQ(At(51, 8), clWhite);
}
