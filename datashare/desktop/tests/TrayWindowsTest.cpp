// The tray menu window and the desktop view of the data-share service.

#include "FolvaneTest.h"

#include "DSDesktopView.h"
#include "DSPopupMenuWindow.h"
#include "LxDSTrayMenu.h"

#include "kesLxLanguageMgr.h"

#include "VclForms.h"
#include "VclMenus.h"
#include "WinWindows.h"

#include <QMenu>

#include <vector>

using namespace vcl;

namespace {

// The menu would wait for a user, so the tests install a popup handler that inspects the window
// and returns the item to be chosen.
class TrayMenuTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        language.GetTexts().AddEntry(QStringLiteral("READDLG.DATSHA.MENU.OPEN"), QStringLiteral("Show progress"), 0);
        language.GetTexts().AddEntry(QStringLiteral("READDLG.DATSHA.MENU.EXIT"), QStringLiteral("Exit"), 0);
    }
    void TearDown() override
    {
        // The handler is static and its lambda refers to local variables of the test that set it.
        // Left in place, a later menu would write to variables that are gone.
        TDSPopupMenuWindow::SetPopupHandler(nullptr);
        FolvaneTest::TearDown();
    }
    TLxLanguageManager language;
};

TEST_F(TrayMenuTest, TheChosenItemIsTheResultAndTheFlagsEnableTheirOwnItems)
{
    // The result is 1 for the open item, 2 for the exit item and 0 when the menu is left without a
    // choice.
    struct Case {
        bool open, exit;
        int pick; // 0 nothing, 1 the open item, 2 the exit item
        int result;
    };
    const std::vector<Case> cases = {
        {true, false, 1, 1},
        {false, true, 2, 2},
        {true, true, 0, 0},
    };
    for (const Case& c : cases) {
        bool openEnabled = false, exitEnabled = false, popped = false;
        QString openText, exitText;
        // Called while the menu window exists, so states and captions are copied out here and
        // compared after the call has returned.
        TDSPopupMenuWindow::SetPopupHandler([&](TDSPopupMenuWindow* window, QMenu*) -> TMenuItem* {
            popped = true;
            openEnabled = window->mnuOPEN->Enabled;
            exitEnabled = window->mnuEXIT->Enabled;
            openText = window->mnuOPEN->Caption;
            exitText = window->mnuEXIT->Caption;
            EXPECT_TRUE(window->mnuOPEN->Default);
            EXPECT_EQ(window->GetWidth(), 1);
            return c.pick == 1 ? window->mnuOPEN : c.pick == 2 ? window->mnuEXIT : nullptr;
        });
        EXPECT_EQ(KesShowDataSharePopupMenu(&language, 10, 20, c.open, c.exit), c.result);
        // Without this a menu that never opened could pass the checks that expect a disabled item.
        EXPECT_TRUE(popped);
        EXPECT_EQ(openEnabled, c.open);
        EXPECT_EQ(exitEnabled, c.exit);
        EXPECT_EQ(openText, QStringLiteral("Show progress"));
        EXPECT_EQ(exitText, QStringLiteral("Exit"));
    }
}

TEST_F(TrayMenuTest, TheMenuOpensToTheLeftOnTheRightHalfOfTheScreen)
{
    const int width = Screen->MonitorFromPoint(TPoint{0, 0}).Width();
    // Both edges and the two positions around the middle: on a screen 1920 wide, 959 still aligns
    // left and 960 is the first to align right. The window itself stays at x in both cases.
    for (const int x : {0, width / 2 - 1, width / 2, width - 1}) {
        TDSPopupMenuWindow window(nullptr);
        window.Initialise(&language, x, 5, true, true);
        EXPECT_EQ(window.mnuPOPUP->Alignment, x >= width / 2 ? paRight : paLeft) << x;
        EXPECT_EQ(window.GetLeft(), x);
    }
}

TEST_F(TrayMenuTest, TheRightClickOffersExitOnlyWhenNothingHoldsTheService)
{
    bool openEnabled = false, exitEnabled = false;
    TDSPopupMenuWindow::SetPopupHandler([&](TDSPopupMenuWindow* window, QMenu*) -> TMenuItem* {
        openEnabled = window->mnuOPEN->Enabled;
        exitEnabled = window->mnuEXIT->Enabled;
        return window->mnuEXIT;
    });
    // exit offered, open not (no progress window)
    EXPECT_EQ(KesShowDataSharePopupMenu(&language, 3, 4, false, LxDSTrayExitOffered(false, false, false)), 2);
    EXPECT_TRUE(exitEnabled);
    EXPECT_FALSE(openEnabled);
    EXPECT_FALSE(LxDSTrayExitOffered(false, true, false)) << "no exit while a viewer runs";
    EXPECT_FALSE(LxDSTrayExitOffered(true, false, false));
    EXPECT_FALSE(LxDSTrayExitOffered(false, false, true));
}

TEST(SyncSchedule, TheIntervalIndexSelectsMinutesAndFourMeansNone)
{
    const win::TDateTime now = 46000.0;
    // Minutes from now until the next sync. For index 4 the time stays at now, so NoAutoSync has
    // to be read as well: the time alone would look like a sync that is due.
    const int expected[5] = {30, 60, 180, 360, 0};
    for (int index = 0; index < 5; ++index) {
        TLxDSSyncSchedule schedule;
        schedule.Schedule(index, false, false, now);
        // Times count in days, so 1440 turns the difference into minutes, and 86400 below into
        // seconds.
        EXPECT_NEAR((schedule.NextSyncAt - now) * 1440.0, expected[index], 1e-6) << index;
        EXPECT_EQ(schedule.NoAutoSync, index == 4);
    }
    TLxDSSyncSchedule schedule;
    // Index 1 would mean 60 minutes, but the last flag replaces that with the short retry. When
    // both flags are set the first one wins and the sync is due at once.
    schedule.Schedule(1, false, true, now);
    EXPECT_NEAR((schedule.NextSyncAt - now) * 86400.0, 10.0, 1e-3) << "a check that could not run is retried 10 s later";
    schedule.Schedule(1, true, true, now);
    EXPECT_EQ(schedule.NextSyncAt, now);
}

class DesktopViewTest : public FolvaneTest {
protected:
    void TearDown() override
    {
        // Showing returns the handle of the present view or creates one, so the close gets a
        // matching handle whether or not the test left a view open.
        KesCloseDesktopView(KesShowDesktopView(1));
        FolvaneTest::TearDown();
    }
};

// Mode 0 covers the whole monitor with a faint layer, while mode 5 shrinks the same window to one
// nearly invisible pixel column at the right edge.
TEST_F(DesktopViewTest, OneViewServesEveryBoxAndGoesWithItsOwnWindow)
{
    const TRect monitor = Screen->MonitorFromPoint(TPoint{0, 0}).BoundsRect;
    const win::HWND view = KesShowDesktopView(0);
    ASSERT_NE(view, 0u);
    TDSDesktopView* form = KesGetDesktopView();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetAlphaBlendValue(), 70);
    EXPECT_EQ(form->GetWidth(), monitor.Width());
    EXPECT_EQ(form->GetHeight(), monitor.Height());

    EXPECT_EQ(KesShowDesktopView(5), view) << "the view is kept and gets the mode";
    EXPECT_EQ(form->GetAlphaBlendValue(), 1);
    EXPECT_EQ(form->GetWidth(), 1);
    // The last column of the monitor: with a left edge of 0 and a width of 1920 this is 1919.
    EXPECT_EQ(form->GetLeft(), monitor.Left + monitor.Width() - 1);
    EXPECT_EQ(form->GetTop(), monitor.Top + 1);

    // Closing takes effect only for the view's own handle; any caller passing a different one
    // leaves it open.
    KesCloseDesktopView(0x4242);
    EXPECT_TRUE(win::IsWindow(view)) << "another box's owner does not close the view";
    KesCloseDesktopView(view);
    EXPECT_FALSE(win::IsWindow(view));
    // The stored form pointer has to be cleared too, or the next caller would get a form that no
    // longer exists.
    EXPECT_EQ(KesGetDesktopView(), nullptr);
}

} // namespace
