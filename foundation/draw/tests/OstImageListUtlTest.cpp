// The download lists' image routines: a bitmap recoloured or cleared where it matches,
// and an image list rebuilt at another size, centred or resampled.

#include "FolvaneTest.h"

#include "OstImageListUtl.h"

#include "VclGraphics.h"
#include "VclImgList.h"

#include <QImage>

using namespace vcl;

namespace {

TEST(ImageListUtlTest, RecolorPaintsOrClearsTheMatchingPixels)
{
    TBitmap bitmap(3, 1);
    bitmap.SetPixelFormat(pf24bit);
    QImage pixels(3, 1, QImage::Format_ARGB32);
    pixels.setPixel(0, 0, qRgba(10, 20, 30, 255));
    pixels.setPixel(1, 0, qRgba(13, 17, 33, 255));
    pixels.setPixel(2, 0, qRgba(14, 20, 30, 255));
    bitmap.SetImage(pixels);
    // Within 3 in every channel: the first two only.
    OstRecolorBitmap(&bitmap, 10, 20, 30, 255, 3, true);
    EXPECT_EQ(bitmap.GetPixelFormat(), pf32bit);
    QImage after = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(after.pixel(0, 0), qRgba(255, 255, 255, 0));
    EXPECT_EQ(after.pixel(1, 0), qRgba(255, 255, 255, 0));
    EXPECT_EQ(after.pixel(2, 0), qRgba(14, 20, 30, 255));
    OstRecolorBitmap(&bitmap, 1, 2, 3, 4, 0, false);
    after = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(after.pixel(x, 0), qRgba(1, 2, 3, 4)) << x;
}

TEST(ImageListUtlTest, AnImageListIsRebuiltAtAnotherSizeCentredOrResampled)
{
    // Two 4 x 4 images on magenta: a red one and a blue one, each with a 2 x 2 square.
    TImageList list(4, 4);
    list.BkColor = clWhite;
    TBitmap strip(8, 4);
    strip.GetCanvas()->GetBrush()->SetColor(TColor(0xFF00FF));
    strip.GetCanvas()->FillRect(Rect(0, 0, 8, 4));
    strip.GetCanvas()->GetBrush()->SetColor(clRed);
    strip.GetCanvas()->FillRect(Rect(1, 1, 3, 3));
    strip.GetCanvas()->GetBrush()->SetColor(clBlue);
    strip.GetCanvas()->FillRect(Rect(5, 1, 7, 3));
    ASSERT_EQ(list.AddMasked(&strip, TColor(0xFF00FF)), 0);
    ASSERT_EQ(list.Count(), 2);
    const std::uint32_t magenta = 0x00FF00FF;

    // Centred, not resampled: the squares move by (8 - 4) / 2, (6 - 4) / 2.
    TImageList centred;
    centred.Assign(&list);
    ASSERT_TRUE(OstResizeImageList(&centred, 8, 6, magenta, -1));
    EXPECT_EQ(centred.GetWidth(), 8);
    EXPECT_EQ(centred.GetHeight(), 6);
    EXPECT_EQ(centred.BkColor, clWhite);
    ASSERT_EQ(centred.Count(), 2);
    const QImage red = centred.Image(0).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(red.pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(red.pixel(4, 3), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(red.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(red.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(red.pixel(7, 5)), 0);
    EXPECT_EQ(centred.Image(1).convertToFormat(QImage::Format_ARGB32).pixel(4, 3), qRgb(0, 0, 255));

    // Resampled to twice the size: the square's middle stays red, the corners clear.
    TImageList doubled;
    doubled.Assign(&list);
    ASSERT_TRUE(OstResizeImageList(&doubled, 8, 8, magenta, 40));
    const QImage big = doubled.Image(0).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(big.pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(qAlpha(big.pixel(3, 3)), 255);
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(big.pixel(7, 7)), 0) << std::hex << big.pixel(7, 7);

    EXPECT_FALSE(OstResizeImageList(nullptr, 8, 8, magenta, -1));
    EXPECT_FALSE(OstResizeImageList(&list, 0, 8, magenta, -1));
    EXPECT_EQ(list.GetWidth(), 4);
}

} // namespace
