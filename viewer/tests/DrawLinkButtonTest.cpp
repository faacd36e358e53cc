#include "kesLxReadSearch.h"

#include "FolvaneTest.h"

#include "VclForms.h"
#include "VclGraphics.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The first column of Image holding a pixel of exactly Colour (#RRGGBB); -1 when none.
int FirstColumnWith(const QImage& Image, QRgb Colour)
{
    for (int x = 0; x < Image.width(); ++x)
        for (int y = 0; y < Image.height(); ++y)
            if ((Image.pixel(x, y) & 0xFFFFFF) == Colour)
                return x;
    return -1;
}

} // namespace

TEST_F(FolvaneTest, ALinkDrawnAtItsMinimumSizeIsRightAlignedInIt)
{
    vcl::TForm host(nullptr);
    TLxPanelDrawLinkButton link(&host);
    vcl::TFont font;
    font.SetName(QStringLiteral("DejaVu Sans"));
    font.SetSize(9);
    link.SetText(QStringLiteral("New downloads"), &font, true);
    vcl::TBitmap* normal = link.StateBitmap(0);
    ASSERT_NE(normal, nullptr);
    EXPECT_GE(normal->GetWidth(), 410);
    EXPECT_GE(normal->GetHeight(), 20);
    const QImage image = normal->Image();
    const int first = FirstColumnWith(image, 0x0066CC);
    EXPECT_GT(first, normal->GetWidth() / 2);
    EXPECT_EQ(FirstColumnWith(link.StateBitmap(2)->Image(), 0x0066CC), -1);
    EXPECT_GT(FirstColumnWith(link.StateBitmap(2)->Image(), 0xCCCCCC), normal->GetWidth() / 2);

    // Without the minimum the picture fits the text and the text starts at x 2.
    link.SetText(QStringLiteral("New downloads"), &font, false);
    EXPECT_LT(link.StateBitmap(0)->GetWidth(), 410);
    EXPECT_LE(FirstColumnWith(link.StateBitmap(1)->Image(), 0x0066CC), 4);
    link.SetText(QString(), &font, false);
    EXPECT_EQ(link.StateBitmap(0), nullptr);
}

TEST_F(FolvaneTest, ALinkClicksOnlyWhenPressedAndReleasedOverItWithTheLeftButton)
{
    vcl::TForm host(nullptr);
    TLxPanelDrawLinkButton link(&host);
    vcl::TFont font;
    link.SetText(QStringLiteral("Link"), &font, false);
    int clicks = 0;
    link.OnClick = [&](vcl::TObject*) { ++clicks; };
    vcl::TBitmap canvas(200, 100);
    link.Draw(canvas.GetCanvas(), 10, 10);
    const vcl::TRect hit = link.GetHitRect();
    const int inX = hit.Left + 3, inY = hit.Top + 3;

    struct Case {
        int DownX;
        int UpX;
        bool Left;
        int Clicks;
    };
    // Press inside and release outside, press outside and release inside, the right
    // button, and a full left click.
    for (const Case& c : {Case{inX, 150, true, 0}, Case{150, inX, true, 0}, Case{inX, inX, false, 0},
                          Case{inX, inX, true, 1}}) {
        clicks = 0;
        link.MouseEvent(true, false, c.Left, true, c.DownX, inY);
        link.MouseEvent(false, true, c.Left, true, c.UpX, inY);
        EXPECT_EQ(clicks, c.Clicks) << c.DownX << ' ' << c.UpX << ' ' << c.Left;
    }
    // Hover shows state 1 and leaving it state 0; the change is reported.
    EXPECT_TRUE(link.MouseEvent(false, false, false, true, 150, inY));
    EXPECT_EQ(link.GetState(), 0);
    EXPECT_TRUE(link.MouseEvent(false, false, false, true, inX, inY));
    EXPECT_EQ(link.GetState(), 1);
    EXPECT_FALSE(link.MouseEvent(false, false, false, true, inX + 1, inY));
    EXPECT_TRUE(link.MouseEvent(false, false, false, true, 150, inY));
    EXPECT_EQ(link.GetState(), 0);

    // Disabled: no click; an inactive host empties the hit rectangle.
    link.SetEnabled(false);
    clicks = 0;
    link.MouseEvent(true, false, true, true, inX, inY);
    link.MouseEvent(false, true, true, true, inX, inY);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(link.GetState(), 2);
    link.SetEnabled(true);
    EXPECT_TRUE(link.MouseEvent(false, false, false, false, inX, inY));
    EXPECT_LT(link.GetHitRect().Right, link.GetHitRect().Left);
    link.MouseEvent(true, false, true, true, inX, inY);
    link.MouseEvent(false, true, true, true, inX, inY);
    EXPECT_EQ(clicks, 0);
}
