/*
 * Checks monitor lookup, screen metrics and resolution, first against made-up monitors and then
 * against the screens Qt reports. The screen functions draw their facts from a replaceable
 * ScreenProcs table, so a test installs its own table, asks through the Windows-style calls and
 * puts the previous table back. That table and the fixed resolution are shared by the whole
 * process, which is why each test that changes them must restore them.
 */
#include "FolvaneTest.h"

#include "WinScreen.h"

#include <QGuiApplication>
#include <QScreen>

using namespace win;

namespace {

// Two monitors side by side, the right one primary, with a task bar at the bottom.
std::vector<MONITORINFO> TwoMonitors()
{
    // The left monitor has negative x coordinates. On the right one the work area ends 40 pixels
    // above the monitor's bottom edge.
    return {MONITORINFO{RECT{-1280, 0, 0, 1024}, RECT{-1280, 0, 0, 1024}, 0},
            MONITORINFO{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, MONITORINFOF_PRIMARY}};
}

class FakeScreens {
public:
    // Only the monitor list is filled in; the cursor and resolution entries stay at their
    // defaults. The destructor restores the old table even when a failed ASSERT leaves the test
    // early.
    FakeScreens()
    {
        ScreenProcs fake;
        fake.monitors = &TwoMonitors;
        saved_ = SetScreenProcs(fake);
    }
    ~FakeScreens() { SetScreenProcs(saved_); }

private:
    ScreenProcs saved_;
};

} // namespace

TEST(WinScreen, MonitorsAreFoundByPointNearestOrPrimary)
{
    FakeScreens screens;
    struct Row {
        POINT point;
        DWORD flags;
        LONG left; // of the monitor found; 1 for none
    };
    // Right and bottom edges are exclusive: x = 1919 is still on the primary monitor, 1920 is on
    // none. The point at -5000 is nearest to the left monitor, but the primary flag picks the
    // right one regardless of distance.
    for (const Row& row : {Row{{-1, 500}, MONITOR_DEFAULTTONULL, -1280},
                           Row{{0, 0}, MONITOR_DEFAULTTONULL, 0},
                           Row{{1919, 1079}, MONITOR_DEFAULTTONULL, 0},
                           Row{{1920, 500}, MONITOR_DEFAULTTONULL, 1},
                           Row{{1920, 500}, MONITOR_DEFAULTTONEAREST, 0},
                           Row{{-5000, 1050}, MONITOR_DEFAULTTONEAREST, -1280},
                           Row{{-5000, 1050}, MONITOR_DEFAULTTOPRIMARY, 0}}) {
        const HMONITOR monitor = MonitorFromPoint(row.point, row.flags);
        MONITORINFO info;
        if (row.left == 1) {
            EXPECT_EQ(monitor, 0u) << row.point.x << "," << row.point.y;
            EXPECT_FALSE(GetMonitorInfo(monitor, &info));
            continue;
        }
        ASSERT_TRUE(GetMonitorInfo(monitor, &info)) << row.point.x << "," << row.point.y;
        EXPECT_EQ(info.rcMonitor.left, row.left) << row.point.x << "," << row.point.y << " flags " << row.flags;
    }
    MONITORINFO primary;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{100, 100}, MONITOR_DEFAULTTONULL), &primary));
    EXPECT_EQ(primary.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(primary.rcWork.bottom, 1040);

    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), 0);
    // From -1280 to 1920 makes 3200; the height is that of the taller monitor.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
    POINT cursor;
    EXPECT_FALSE(GetCursorPos(&cursor)) << "the fake has no cursor";
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSY), 0);
}

// The test program links the desktop library: its screens are Qt's.
TEST(WinScreen, TheDesktopLibraryReportsQtsScreens)
{
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{geometry.left(), geometry.top()}, MONITOR_DEFAULTTONULL), &info));
    // Sizes are compared because QRect::right() is left + width - 1, while the right edge here is
    // exclusive.
    EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, geometry.width());
    EXPECT_EQ(info.rcMonitor.bottom - info.rcMonitor.top, geometry.height());
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSY), 96);
    POINT cursor;
    EXPECT_TRUE(GetCursorPos(&cursor));
}

namespace {
int desktopReads = 0;
int desktopDpi = 120;
int CountedLogPixels()
{
    ++desktopReads;
    return desktopDpi;
}
} // namespace

// The desktop's resolution is read once and then holds for the process, in both
// directions; a fixed value stands in front of it until it is dropped.
TEST(WinScreen, TheResolutionIsReadOnceAndCanBeFixed)
{
    // Zero drops a fixed value and returns the one held before, which is kept for the end of the
    // test.
    const int fixedBefore = SetScreenDpi(0);
    ScreenProcs fake;
    fake.logPixels = &CountedLogPixels;
    const ScreenProcs saved = SetScreenProcs(fake);
    desktopReads = 0;
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSY), 120);
    desktopDpi = 144; // the desktop changes after the start: the program keeps its value
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSX), 120);
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSY), 120);
    EXPECT_EQ(desktopReads, 1);
    // Returns 0 because nothing was fixed. Dropping the 144 again brings back 120, the value first
    // read, although the desktop now says 144.
    EXPECT_EQ(SetScreenDpi(144), 0);
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSX), 144);
    EXPECT_EQ(SetScreenDpi(0), 144);
    EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSY), 120);
    EXPECT_EQ(GetScreenDeviceCaps(0), 0);
    SetScreenProcs(saved);
    SetScreenDpi(fixedBefore);
    desktopDpi = 120;
}
