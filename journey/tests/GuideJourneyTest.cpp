// The start guide as a user opens it from the Settings menu: it stands over the viewer
// until it is closed and keeps the day it was shown and the interval chosen in it.

#include "JourneyFixture.h"

#include "WaitUntil.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QString>

TEST_F(JourneyTest, TheStartGuideOpensFromTheSettingsMenuAndKeepsTheDayItWasShown)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const auto guide = [&] { return desktop.FindWindow(ViewerProcess(), QStringLiteral("Start Guide"), true); };
    const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
    desktop.Click(At(kSideBarWidth / 2, 4 + 16));
    ASSERT_TRUE(WaitUntil([&] { return TextLines(menuArea, false, 100).size() >= 8; }, 15000, WaitPump::Messages))
        << "the main menu does not open";
    desktop.Key(QStringLiteral("s"));
    Settle();
    desktop.Key(QStringLiteral("g"));
    ASSERT_TRUE(WaitUntil([&] { return guide() != 0; }, 30000, WaitPump::Messages)) << "no guide from the menu";
    Settle();
    SaveEnd(QStringLiteral("start-guide"));
    // Escape closes it; a key the window manager gave elsewhere first is pressed again.
    for (int attempt = 0; attempt < 5 && guide() != 0; ++attempt) {
        Settle();
        desktop.Key(QStringLiteral("Escape"));
        WaitUntil([&] { return guide() == 0; }, 6000, WaitPump::Messages);
    }
    ASSERT_EQ(guide(), 0u) << "Escape does not close the guide";
    // The day it was shown and its interval (once a day unless chosen), written once it
    // has closed.
    QString shown;
    int mode = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"), shown) &&
                   !shown.isEmpty() &&
                   OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), mode);
        },
        20000, WaitPump::Messages))
        << "the guide's day is not kept";
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(win::IsWindow(Viewer()));
}
