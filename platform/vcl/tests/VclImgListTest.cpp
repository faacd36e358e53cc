#include "VclImgList.h"

#include "FolvaneTest.h"

using namespace vcl;

namespace {

// A strip of two 4 x 4 images: red on the left, blue on the right; the top-left pixel of
// each is lime (the mask colour of the tests) and the bottom-left one white.
void MakeStrip(TBitmap& b)
{
    b.SetSize(8, 4);
    TCanvas* c = b.GetCanvas();
    c->GetBrush()->SetColor(clRed);
    c->FillRect(Rect(0, 0, 4, 4));
    c->GetBrush()->SetColor(clBlue);
    c->FillRect(Rect(4, 0, 8, 4));
    c->SetPixel(0, 0, clLime);
    c->SetPixel(4, 0, clLime);
    c->SetPixel(0, 3, clWhite);
}

TColor At(TBitmap& b, int x, int y) { return QColorToColor(b.Image().pixelColor(x, y)); }

} // namespace

class ImageListTest : public FolvaneTest {};

TEST_F(ImageListTest, StripsSplitAndMasksLeaveTheBackground)
{
    TImageList list(4, 4);
    TBitmap strip;
    MakeStrip(strip);
    EXPECT_EQ(list.AddMasked(&strip, clLime), 0);
    EXPECT_EQ(list.Count(), 2);

    TBitmap target(20, 8);
    target.GetCanvas()->GetBrush()->SetColor(clYellow);
    target.GetCanvas()->FillRect(Rect(0, 0, 20, 8));
    list.Draw(target.GetCanvas(), 0, 0, 0);
    list.Draw(target.GetCanvas(), 10, 0, 1);
    EXPECT_EQ(At(target, 0, 0), clYellow); // masked out
    EXPECT_EQ(At(target, 1, 1), clRed);
    EXPECT_EQ(At(target, 10, 0), clYellow);
    EXPECT_EQ(At(target, 12, 2), clBlue);
    EXPECT_EQ(At(target, 5, 1), clYellow); // nothing beyond the image's width

    // An explicit mask: white hides, black shows.
    TBitmap mask(8, 4);
    mask.GetCanvas()->GetBrush()->SetColor(clBlack);
    mask.GetCanvas()->FillRect(Rect(0, 0, 8, 4));
    mask.GetCanvas()->SetPixel(1, 1, clWhite);
    EXPECT_EQ(list.Add(&strip, &mask), 2);
    list.Draw(target.GetCanvas(), 0, 4, 2);
    EXPECT_EQ(At(target, 1, 5), clYellow);
    EXPECT_EQ(At(target, 0, 4), clLime); // the mask colour shows: this image has its own mask
    EXPECT_EQ(At(target, 2, 6), clRed);

    // clDefault takes the bottom-left pixel as the mask colour.
    TImageList byCorner(4, 4);
    byCorner.AddMasked(&strip, clDefault);
    TBitmap m;
    ASSERT_TRUE(byCorner.GetMask(0, &m));
    EXPECT_EQ(At(m, 0, 3), clWhite);
    EXPECT_EQ(At(m, 0, 0), clBlack);
    EXPECT_EQ(At(m, 2, 2), clBlack);

    // A picture narrower than the list's images leaves the rest of its image transparent.
    TImageList wide(6, 4);
    EXPECT_EQ(wide.AddMasked(&strip, clLime), 0);
    EXPECT_EQ(wide.Count(), 1);
    const QImage piece = wide.Image(0);
    ASSERT_EQ(piece.size(), QSize(6, 4));
    EXPECT_EQ(qAlpha(piece.pixel(0, 0)), 0) << "masked";
    EXPECT_EQ(piece.pixel(5, 1), qRgb(0, 0, 255));
    EXPECT_EQ(piece.pixel(1, 1), qRgb(255, 0, 0));
    TBitmap narrow(3, 4);
    narrow.GetCanvas()->GetBrush()->SetColor(clRed);
    narrow.GetCanvas()->FillRect(Rect(0, 0, 3, 4));
    EXPECT_EQ(wide.AddMasked(&narrow, clLime), 1);
    EXPECT_EQ(wide.Image(1).pixel(2, 3), qRgb(255, 0, 0));
    for (int x : {3, 5})
        EXPECT_EQ(wide.Image(1).pixel(x, 2), 0u) << x;

    // Without Masked the whole image draws; a bad index draws nothing.
    list.Masked = false;
    list.Draw(target.GetCanvas(), 15, 0, 0);
    EXPECT_EQ(At(target, 15, 0), clLime);
    list.Draw(target.GetCanvas(), 15, 4, 7);
    EXPECT_EQ(At(target, 15, 4), clYellow);
    EXPECT_FALSE(list.GetBitmap(7, &m));
}

TEST_F(ImageListTest, DisabledImagesDrawGreyAndTheListKeepsOneSize)
{
    TImageList list(4, 4);
    TBitmap strip;
    MakeStrip(strip);
    list.AddMasked(&strip, clLime);
    TBitmap target(4, 4);
    list.Draw(target.GetCanvas(), 0, 0, 0, false);
    const QColor c = target.Image().pixelColor(2, 2);
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
    EXPECT_GT(c.red(), 128);

    TBitmap one;
    ASSERT_TRUE(list.GetBitmap(1, &one));
    EXPECT_EQ(one.GetWidth(), 4);
    EXPECT_EQ(At(one, 2, 2), clBlue);
    EXPECT_EQ(At(one, 0, 0), clWhite); // the masked pixel on the default background

    ASSERT_TRUE(list.Delete(0));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Delete(5));
    int changes = 0;
    list.OnChange = [&](TPersistent*) { ++changes; };
    list.SetSize(8, 8);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(changes, 1);
}
