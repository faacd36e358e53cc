// The start guide as a user meets it: at the first start of the day it stands over the
// viewer until it is closed, and the Settings menu brings it back whenever the user asks.

#include "JourneyFixture.h"

#include "WaitUntil.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QString>

TEST_F(JourneyTest, TheStartGuideComesAtTheFirstStartAndAgainFromTheSettingsMenu)
{
    // Shown once a day and never shown yet.
    ASSERT_TRUE(OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), 1, true));
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const auto guide = [&] { return desktop.FindWindow(ViewerProcess(), QStringLiteral("Start Guide"), true); };
    ASSERT_TRUE(WaitUntil([&] { return guide() != 0; }, 60000, WaitPump::Messages)) << "no start guide";
    Settle();
    SaveEnd(QStringLiteral("start-guide"));
    const auto closeGuide = [&] {
        for (int attempt = 0; attempt < 5 && guide() != 0; ++attempt) {
            Settle();
            desktop.Key(QStringLiteral("Escape"));
            WaitUntil([&] { return guide() == 0; }, 6000, WaitPump::Messages);
        }
        return guide() == 0;
    };
    ASSERT_TRUE(closeGuide()) << "Escape does not close the guide";
    // The guide keeps the day it was shown and its interval, written once it has closed.
    QString shown;
    int mode = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"), shown) &&
                   !shown.isEmpty() &&
                   OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), mode);
        },
        20000, WaitPump::Messages))
        << "the guide's time is not kept";
    EXPECT_EQ(mode, 1);

    // Settings > Start Guide shows it again the same day.
    const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
    desktop.Click(At(kSideBarWidth / 2, 4 + 16));
    ASSERT_TRUE(WaitUntil([&] { return TextLines(menuArea, false, 100).size() >= 8; }, 15000, WaitPump::Messages))
        << "the main menu does not open";
    desktop.Key(QStringLiteral("s"));
    Settle();
    desktop.Key(QStringLiteral("g"));
    ASSERT_TRUE(WaitUntil([&] { return guide() != 0; }, 30000, WaitPump::Messages)) << "no guide from the menu";
    Settle();
    SaveEnd(QStringLiteral("start-guide-menu"));
    EXPECT_TRUE(closeGuide());
    EXPECT_TRUE(win::IsWindow(Viewer()));
}
