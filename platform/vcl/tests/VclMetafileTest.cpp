/*
 * Records drawings into a TMetafile through a TMetafileCanvas, then checks them as a list of
 * records, as pixels after playback and as a file that is saved, loaded and damaged. The metafile
 * is read only after the recording canvas has gone out of scope. EnumRecords serves two uses:
 * without a canvas it just lists the records, and with one the callback decides what is played.
 * Pixel checks compare a bitmap with coordinates worked out from the recorded ones.
 */
#include "VclMetafile.h"

#include "FolvaneTest.h"

#include <QDir>
#include <QPainter>

using namespace vcl;

namespace {

// Holds the reference drawing and its checks. Record also stores the measured text size, so it
// must run before ExpectPlayedTwice: with both sizes at 0 the text loop would visit no pixel and
// its check would fail.
class MetafileTest : public FolvaneTest {
protected:
    // 100 x 50: a red block at (10,10)-(30,20), a black line along y = 40 from x 0 to 50,
    // "Hello" at (50, 5) in black on a clear brush, a blue 4 x 4 bitmap stretched over
    // (60,30)-(80,40), and a green fill of the whole picture clipped to (90,0)-(100,10).
    void Record(TMetafile& mf)
    {
        mf.SetWidth(100);
        mf.SetHeight(50);
        TMetafileCanvas c(&mf, nullptr);
        c.GetBrush()->SetColor(clRed);
        c.FillRect(Rect(10, 10, 30, 20));
        c.GetPen()->SetColor(clBlack);
        c.MoveTo(0, 40);
        c.LineTo(50, 40);
        // A clear brush keeps the text from painting a background. Setting the lime colour further
        // down must make the brush solid again, because the pixel checks expect a filled area.
        c.GetBrush()->SetStyle(bsClear);
        c.GetFont()->SetName(QStringLiteral("Tahoma"));
        c.GetFont()->SetHeight(-12);
        c.GetFont()->SetColor(clBlack);
        c.TextOut(50, 5, QStringLiteral("Hello"));
        TBitmap blue(4, 4);
        blue.GetCanvas()->GetBrush()->SetColor(clBlue);
        blue.GetCanvas()->FillRect(Rect(0, 0, 4, 4));
        c.StretchDraw(Rect(60, 30, 80, 40), &blue);
        // The clip comes last because it limits whatever is drawn after it: the fill of the whole
        // picture may only reach this 10 x 10 corner.
        c.IntersectClipRect(Rect(90, 0, 100, 10));
        c.GetBrush()->SetColor(clLime);
        c.FillRect(Rect(0, 0, 100, 50));
        // Measured while the text's font is still selected in the recording canvas.
        textWidth = c.TextWidth(QStringLiteral("Hello"));
        textHeight = c.TextHeight(QStringLiteral("Hello"));
    }
    static QList<int> Kinds(const TMetafile& mf)
    {
        QList<int> kinds;
        // No canvas and an empty rectangle: nothing is drawn, and the callback only notes the type
        // of each record.
        mf.EnumRecords(nullptr, TRect{}, [&](TMetafilePlayer&, const TMetaRecord& r) {
            kinds << r.Type;
            return true;
        });
        return kinds;
    }
    // Plays mf at twice its size and checks the pixels of every part.
    void ExpectPlayedTwice(TMetafile& mf)
    {
        // Twice 100 x 50, so every recorded coordinate doubles: the red block (10,10)-(30,20)
        // lands on (20,20)-(60,40).
        TBitmap out(200, 100);
        out.GetCanvas()->StretchDraw(Rect(0, 0, 200, 100), &mf);
        const QImage& img = out.Image();
        auto at = [&](int x, int y) { return QColorToColor(img.pixelColor(x, y)); };
        // Two samples lie just inside opposite corners of the red block, and the next two just
        // outside, which catches an offset or a wrong scale.
        EXPECT_EQ(at(20, 20), clRed);
        EXPECT_EQ(at(59, 39), clRed);
        EXPECT_EQ(at(61, 41), clWhite);
        EXPECT_EQ(at(19, 19), clWhite);
        // The line at y = 40 plays at y = 80 and must not have grown as far as y = 84.
        EXPECT_EQ(at(50, 80), clBlack);
        EXPECT_EQ(at(50, 84), clWhite);
        // The bitmap's target (60,30)-(80,40) becomes (120,60)-(160,80).
        EXPECT_EQ(at(121, 61), clBlue);
        EXPECT_EQ(at(158, 78), clBlue);
        // The clip becomes (180,0)-(200,20). The points at x = 170 and y = 22 stay white although
        // the fill itself covers the whole picture.
        EXPECT_EQ(at(181, 10), clLime);
        EXPECT_EQ(at(199, 19), clLime);
        EXPECT_EQ(at(170, 10), clWhite);
        EXPECT_EQ(at(181, 22), clWhite);
        // Counts dark pixels in the doubled text box, which starts at (100, 10). The limit is only
        // a lower bound, since the exact shapes depend on the font.
        int dark = 0;
        for (int y = 10; y < 10 + 2 * textHeight; ++y)
            for (int x = 100; x < 100 + 2 * textWidth; ++x)
                dark += img.pixelColor(x, y).lightness() < 128;
        EXPECT_GT(dark, 60);
    }
    int textWidth = 0;
    int textHeight = 0;
};

} // namespace

TEST_F(MetafileTest, RecordsAreWalkedWithTheirKindsTextsAndBounds)
{
    TMetafile mf;
    Record(mf);
    ASSERT_FALSE(mf.Empty());
    const QList<int> kinds = Kinds(mf);
    ASSERT_GE(kinds.size(), 8);
    EXPECT_EQ(kinds.first(), EMR_HEADER);
    EXPECT_EQ(kinds.last(), EMR_EOF);
    for (int k : {EMR_RECTANGLE, EMR_POLYLINE16, EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTW, EMR_STRETCHBLT,
                  EMR_EXTSELECTCLIPRGN, EMR_SELECTOBJECT, EMR_CREATEBRUSHINDIRECT})
        EXPECT_TRUE(kinds.contains(k)) << k;
    // The font comes before the text that uses it.
    EXPECT_LT(kinds.indexOf(EMR_EXTCREATEFONTINDIRECTW), kinds.indexOf(EMR_EXTTEXTOUTW));

    // These pointers are used after the loop, so they rely on Records() giving access to the
    // metafile's own list and on mf staying unchanged.
    const TMetaRecord* text = nullptr;
    const TMetaRecord* font = nullptr;
    const TMetaRecord* blit = nullptr;
    const TMetaRecord* clip = nullptr;
    for (const TMetaRecord& r : mf.Records()) {
        if (r.Type == EMR_EXTTEXTOUTW)
            text = &r;
        if (r.Type == EMR_EXTCREATEFONTINDIRECTW)
            font = &r;
        if (r.Type == EMR_STRETCHBLT)
            blit = &r;
        // Clip records whose Value is 0 are passed over; the one wanted carries the clip
        // rectangle.
        if (r.Type == EMR_EXTSELECTCLIPRGN && r.Value != 0)
            clip = &r;
    }
    ASSERT_TRUE(text && font && blit && clip);
    EXPECT_EQ(text->Text, QStringLiteral("Hello"));
    EXPECT_EQ(text->Bounds.Left, 50);
    EXPECT_EQ(text->Bounds.Top, 5);
    EXPECT_NEAR(text->Bounds.Right, 50 + textWidth, 1);
    EXPECT_NEAR(text->Bounds.Bottom, 5 + textHeight, 1);
    EXPECT_EQ(font->Font.Height, -12);
    EXPECT_EQ(font->Font.Weight, 400);
    // Bounds is the stretched target, while the image keeps its own 4 x 4 pixels.
    EXPECT_EQ(blit->Bounds, Rect(60, 30, 80, 40));
    EXPECT_EQ(blit->Image.size(), QSize(4, 4));
    EXPECT_EQ(clip->Bounds, Rect(90, 0, 100, 10));
}

TEST_F(MetafileTest, PlaysAtTwiceTheSizeAndSurvivesSaveAndLoad)
{
    TMetafile mf;
    Record(mf);
    ExpectPlayedTwice(mf);

    const QString path = QDir(ScratchFolder()).filePath(QStringLiteral("page.emf"));
    ASSERT_TRUE(mf.SaveToFile(path));
    TPicture pic;
    ASSERT_TRUE(pic.LoadFromFile(path));
    // TPicture chooses the graphic class when it loads, so the cast checks that choice. The
    // graphic belongs to pic.
    auto* loaded = dynamic_cast<TMetafile*>(pic.GetGraphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 100);
    EXPECT_EQ(loaded->GetHeight(), 50);
    EXPECT_EQ(Kinds(*loaded), Kinds(mf));
    ExpectPlayedTwice(*loaded);

    const QByteArray saved = ReadFile(path);
    QByteArray cut = saved;
    // Drops the last third, so 900 bytes would become 600. The load must fail and leave the
    // metafile empty.
    cut.chop(cut.size() / 3);
    WriteFile(path, cut);
    TMetafile broken;
    EXPECT_FALSE(broken.LoadFromFile(path));
    EXPECT_TRUE(broken.Empty());
    // A record count beyond what the file can hold is refused before anything is read.
    QByteArray huge = saved;
    // The count is stored with its highest byte first, so these bytes read as 2147483647.
    huge.replace(20, 4, QByteArray("\x7f\xff\xff\xff", 4));
    WriteFile(path, huge);
    EXPECT_FALSE(broken.LoadFromFile(path));
    // A list inside a record likewise: the polygon's point count.
    TMetafile poly;
    {
        TMetafileCanvas pc(&poly, nullptr);
        pc.Polygon({Point(0, 0), Point(10, 0), Point(10, 10)});
    }
    ASSERT_TRUE(poly.SaveToFile(path));
    // The undamaged file must load first, so that the refusal below can only come from the changed
    // count.
    ASSERT_TRUE(broken.LoadFromFile(path));
    // The points run from x = 0 to x = 10 inclusive, which makes 11 pixels.
    ASSERT_EQ(broken.GetWidth(), 11);
    QByteArray polyBytes = ReadFile(path);
    // The length is given because the bytes begin with zeros, where a plain C string would end.
    const QByteArray three("\x00\x00\x00\x03", 4);
    const qsizetype at = polyBytes.lastIndexOf(three);
    ASSERT_GT(at, 0);
    // Turns the count of 3 into 0x10000000, or 268435456 points, far more than the file holds.
    polyBytes.replace(at, 4, QByteArray("\x10\x00\x00\x00", 4));
    WriteFile(path, polyBytes);
    EXPECT_FALSE(broken.LoadFromFile(path));
}

TEST_F(MetafileTest, PaintingThroughTheCanvasPainterIsRecordedAndTheTargetClipHolds)
{
    TMetafile mf;
    {
        TMetafileCanvas c(&mf, nullptr);
        QPainter* p = c.GetHandle();
        ASSERT_NE(p, nullptr);
        p->setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        p->setPen(Qt::black);
        p->drawText(QPointF(10, 30), QStringLiteral("A\u65E5"));
        p->fillRect(QRect(0, 40, 40, 10), Qt::red);
    }
    // Without a size the metafile takes the bounds of the drawing.
    EXPECT_EQ(mf.GetWidth(), 40);
    EXPECT_EQ(mf.GetHeight(), 50);
    QStringList texts;
    for (const TMetaRecord& r : mf.Records())
        if (r.Type == EMR_EXTTEXTOUTW)
            texts << r.Text;
    // Joining the pieces lets the text arrive in one record or in several.
    EXPECT_EQ(texts.join(QString()), QStringLiteral("A\u65E5"));

    // A clip on the target stays in force while the metafile plays.
    TBitmap out(40, 50);
    out.GetCanvas()->IntersectClipRect(Rect(0, 0, 20, 50));
    out.GetCanvas()->Draw(0, 0, &mf);
    // Both samples lie in the red band at y = 45; only the one left of the clip edge at x = 20 may
    // be painted.
    EXPECT_EQ(QColorToColor(out.Image().pixelColor(10, 45)), clRed);
    EXPECT_EQ(QColorToColor(out.Image().pixelColor(30, 45)), clWhite);
    // The canvas draws with its own state again afterwards.
    out.GetCanvas()->SelectClipRgn(nullptr);
    out.GetCanvas()->GetBrush()->SetColor(clBlue);
    // This area lay outside the earlier clip, so blue here also shows that the clip is gone.
    out.GetCanvas()->FillRect(Rect(30, 0, 40, 10));
    EXPECT_EQ(QColorToColor(out.Image().pixelColor(35, 5)), clBlue);
}

TEST_F(MetafileTest, AWalkerCanReplaceTheFontsOfTheRecords)
{
    TMetafile mf;
    mf.SetWidth(200);
    mf.SetHeight(30);
    {
        TMetafileCanvas c(&mf, nullptr);
        c.GetBrush()->SetStyle(bsClear);
        c.GetFont()->SetHeight(-24);
        c.TextOut(0, 0, QStringLiteral("WWWW"));
    }
    // Plays the metafile and returns the rightmost dark column, or 0 if nothing was drawn.
    auto inkWidth = [&](bool narrow) {
        TBitmap out(200, 30);
        mf.EnumRecords(out.GetCanvas(), Rect(0, 0, 200, 30), [&](TMetafilePlayer& player, const TMetaRecord& r) {
            // Puts a narrower font under the record's handle, so later records that select this
            // handle get it. The record itself is not played, or the recorded font would be set up
            // instead. For a height of -24 the width becomes 24 / 4 = 6.
            if (narrow && r.Type == EMR_EXTCREATEFONTINDIRECTW) {
                TLogFont lf = r.Font;
                lf.Width = std::abs(lf.Height) / 4;
                lf.Weight = 0;
                player.SetFont(r.Handle, LogFontToQFont(lf));
                return true;
            }
            player.Play(r);
            return true;
        });
        int right = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (out.Image().pixelColor(x, y).lightness() < 128)
                    right = std::max(right, x);
        return right;
    };
    const int normal = inkWidth(false);
    const int narrow = inkWidth(true);
    // Rules out an empty picture, whose width of 0 would make the comparison below meaningless.
    EXPECT_GT(normal, 40);
    EXPECT_LT(narrow, normal * 3 / 4);
}
