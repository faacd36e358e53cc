// A manual tab dragged out of the strip with the mouse is read in a window of its own
// beside the main window and docked back from its page popup.

#include "JourneyFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr int kManualsRow = 1;

class SeparateWindowJourney : public JourneyTest {};

} // namespace

TEST_F(SeparateWindowJourney, ATabDraggedOutIsReadInItsOwnWindowAndDockedBack)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    const QString caption = Caption();
    ASSERT_TRUE(caption.startsWith(QStringLiteral("Folvane Viewer - "))) << caption.toStdString();
    const QList<QRect> tabs = StripTabs();
    ASSERT_EQ(tabs.size(), 2) << "the search tab and the manual's";

    // The manual's head pulled down out of the strip, well below the main window's top.
    const QPoint head = At(tabs[1].left() + 30, kTabStripHeight / 2);
    desktop.Drag(head, head + QPoint(260, 220));
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }))
        << "the main window went on with the search tab";
    std::uint32_t separate = 0;
    ASSERT_TRUE(WaitUntil([&] { return (separate = desktop.FindWindow(ViewerProcess(), caption, true)) != 0; },
                          20000))
        << "no window of the dragged-out tab";
    EXPECT_EQ(StripTabs().size(), 1);

    // Read in it: its page is drawn and its status line shows the manual.
    const QRect window = desktop.WindowRect(separate);
    const QRect page(window.left() + 10, window.top() + 10, window.width() - 20, window.height() - 24 - 20);
    const QRect status(window.left(), window.bottom() - 23, window.width(), 24);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage shot = desktop.Grab(page);
            return !shot.isNull() && CountPixels(shot, qRgb(255, 255, 255)) < shot.width() * shot.height() * 95 / 100 &&
                   CountPixels(shot, qRgb(255, 255, 255)) > shot.width() * shot.height() / 2;
        },
        20000))
        << "the separate window shows no page";
    const QImage statusShot = desktop.Grab(status);
    EXPECT_GT(CountPixels(statusShot, qRgb(192, 192, 192), 40), 20) << "no status text in silver";
    // The zoom keys reach the page in its own window.
    const QImage before = desktop.Grab(page);
    desktop.Click(page.center());
    desktop.Key(QStringLiteral("KP_Add"), true);
    ASSERT_TRUE(WaitUntil([&] { return desktop.Grab(page) != before; }, 15000)) << "Ctrl+plus did not zoom";
    desktop.SaveShot(QStringLiteral("separate-window-beside-main"));

    // Docked back by the page popup's first item.
    const QPoint popupAt = page.center();
    desktop.Click(popupAt, 3);
    desktop.Click(popupAt + QPoint(20, 10));
    ASSERT_TRUE(WaitForCaption([&](const QString& Now) { return Now == caption; })) << "the tab did not come back";
    // The main window bears the manual's caption again; the separate window is gone.
    ASSERT_TRUE(WaitUntil(
        [&] { return desktop.FindWindow(ViewerProcess(), caption, true) != separate && StripTabs().size() == 2; },
        20000))
        << "the separate window stayed";
    Steady(QRect(QPoint(0, 0), ClientRect().size()));
    SaveEnd(QStringLiteral("separate-window-docked-back"));
}
