// Zooming a page as a user does: with the toolbar's buttons, with Ctrl and the wheel, and
// with the zoom menu. What stood in the middle of the view stays there.

#include "JourneyFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A page of the user's own: blocks in colours of their own, one under the other, so that
// what a zoom does to the view is read off the screen. Each is of fixed width, and as high
// as a part of the page's width, as a picture scaled to the page is: the page's length
// then changes with the zoom, as a page of text that wraps anew does.
constexpr int kBlocks = 12;
constexpr int kBlockHeightPercent = 18;

QRgb BlockColor(int Index) { return qRgb(40 + Index * 15, 200 - Index * 12, 90 + (Index % 3) * 60); }

QList<QPair<QString, QByteArray>> Chart()
{
    QByteArray body;
    for (int i = 0; i < kBlocks; ++i)
        body += "<div style=\"width:160px;height:0;padding-bottom:" + QByteArray::number(kBlockHeightPercent) +
                "%;margin:0;background:#" +
                QByteArray::number(BlockColor(i) & 0xFFFFFF, 16).rightJustified(6, '0') + "\"></div>\n";
    return {{QStringLiteral("index.html"),
             "<!DOCTYPE html>\n<html><head><title>Zoom chart</title></head><body>\n" + body + "</body></html>\n"}};
}

class ZoomJourney : public JourneyTest {
protected:
    // The block nearest the middle of the view (its index and its rectangle in client
    // coordinates), once the view has come to rest; -1 while none shows.
    int MiddleBlock(const QRect& View, QRect& Block)
    {
        const QImage shown = Steady(View);
        int best = -1;
        for (int i = 0; i < kBlocks; ++i) {
            const QRect r = Bounds(shown, BlockColor(i), 2).translated(View.topLeft());
            // Only a block the view shows whole is measured.
            if (r.isEmpty() || r.top() <= View.top() || r.bottom() >= View.bottom())
                continue;
            if (best < 0 || std::abs(r.center().y() - View.center().y()) < std::abs(Block.center().y() - View.center().y())) {
                best = i;
                Block = r;
            }
        }
        return best;
    }

    // Zooms by Act and checks that the point in the middle of the view stayed there: the
    // block nearest it grows or shrinks about that point. Its new height.
    int ZoomAboutTheMiddle(const QRect& View, const std::function<void()>& Act)
    {
        QRect before;
        const int block = MiddleBlock(View, before);
        EXPECT_GE(block, 0) << "no block shows whole";
        if (block < 0)
            return 0;
        Act();
        QRect after;
        EXPECT_TRUE(WaitUntil(
            [&] {
                const QImage shown = Steady(View);
                after = Bounds(shown, BlockColor(block), 2).translated(View.topLeft());
                return !after.isEmpty() && std::abs(after.width() - before.width()) > 4;
            },
            15000, WaitPump::Messages))
            << "the page was not zoomed";
        // What stood in the middle stays there, whatever the page's length became.
        const double ratio = double(after.height()) / before.height();
        const int middle = View.center().y();
        const double expected = middle + (before.center().y() - middle) * ratio;
        EXPECT_NEAR(after.center().y(), expected, 4)
            << "the block stood " << before.center().y() - middle << " px from the middle; zoomed by " << ratio;
        return after.width();
    }
};

} // namespace

TEST_F(ZoomJourney, AZoomInAndOutKeepsTheMiddleOfTheViewAndTheMenuTakesItsChoice)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(Chart(), QStringLiteral("Zoom chart")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Zoom chart")));
    const QRect view = PageArea();
    QRect block;
    ASSERT_TRUE(WaitUntil([&] { return MiddleBlock(view, block) >= 0; }, 15000, WaitPump::Messages))
        << "the page shows no block";
    const int unzoomed = block.width();
    // Down the page, so that the view's top is not its middle.
    for (int turn = 0; turn < 4; ++turn)
        desktop.Wheel(At(view.center()), 1);

    // In with the toolbar's button, out with Ctrl and the wheel.
    EXPECT_GT(ZoomAboutTheMiddle(view, [&] { desktop.Click(ToolbarButton(kZoomInX)); }), unzoomed);
    EXPECT_NEAR(ZoomAboutTheMiddle(view, [&] { desktop.Wheel(At(view.center()), 1, true); }), unzoomed, 2);

    // The zoom menu's last step, 200 %, draws the page twice as large. The menu opens
    // under the zoom button, its right edge at the button's, eight steps of 25 pixels.
    const QPoint step200(kSideBarWidth + kZoomX + 20 - 12, kTabStripHeight + kToolbarHeight + 7 * 25 + 12);
    const QRect item(step200 - QPoint(8, 8), QSize(16, 16));
    const QImage closed = Shot(item);
    desktop.Click(ToolbarButton(kZoomX));
    ASSERT_TRUE(WaitForChange(item, closed)) << "the zoom menu does not open";
    Steady(item);
    desktop.Click(At(step200));
    int width = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            width = MiddleBlock(view, block) >= 0 ? block.width() : 0;
            return std::abs(width - 2 * unzoomed) <= 4;
        },
        15000, WaitPump::Messages))
        << "the page is not drawn at 200 %: a block is " << width << " px wide, at 100 % " << unzoomed;
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("zoom"));
}
