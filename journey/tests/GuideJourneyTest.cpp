// The download guide as a user meets it: it comes by itself at the first show of a user
// whom it has not reminded for its interval, stands over the viewer until it is closed and
// keeps the day it was shown; a second start the same day brings none, and the Settings
// menu brings it whenever the user asks.

#include "JourneyFixture.h"

#include "WaitUntil.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <cstdlib>

namespace {

// The day the guide was shown, as seconds since 1970 (0 when none is kept).
qint64 ShownAt()
{
    QString text;
    if (!OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"), text))
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 16);
    return ok ? value : 0;
}

int GuideMode()
{
    int mode = -1;
    return OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), mode) ? mode : -1;
}

} // namespace

TEST_F(JourneyTest, TheDownloadGuideComesWhenItsIntervalHasPassedAndFromTheSettingsMenu)
{
    // A new user: the guide has never reminded them, so it comes at the first show.
    ASSERT_NO_FATAL_FAILURE(StartViewer(StartGuide::Leave));
    Settle();
    SaveEnd(QStringLiteral("start-guide"));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(CloseGuide()) << "Escape does not close the guide";
    // Once it has closed it keeps the day it was shown and then its interval (once a day
    // unless chosen otherwise).
    ASSERT_TRUE(WaitUntil([] { return ShownAt() != 0 && GuideMode() >= 0; }, 20000, WaitPump::Messages))
        << "the guide's day is not kept";
    const qint64 first = ShownAt();
    EXPECT_LE(std::abs(first - before), 120);
    EXPECT_EQ(GuideMode(), 1);

    // The second start the same day: no guide. The main menu opens from a click, so the
    // first show is over, and the guide stays away until the user asks for it.
    CloseViewer();
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
    desktop.Click(At(kSideBarWidth / 2, 4 + 16));
    ASSERT_TRUE(WaitUntil([&] { return TextLines(menuArea, false, 100).size() >= 8; }, 15000, WaitPump::Messages))
        << "the main menu does not open";
    EXPECT_EQ(GuideWindow(), 0u) << "the guide came again the same day";
    EXPECT_EQ(ShownAt(), first);
    // The Settings menu's entry shows it again all the same.
    desktop.Key(QStringLiteral("s"));
    Settle();
    desktop.Key(QStringLiteral("g"));
    ASSERT_TRUE(WaitUntil([&] { return GuideWindow() != 0; }, 30000, WaitPump::Messages)) << "no guide from the menu";
    Settle();
    SaveEnd(QStringLiteral("start-guide-menu"));
    ASSERT_TRUE(CloseGuide());

    // Weekly, last shown eight days ago: the interval has passed, so the next start
    // brings it by itself and it keeps the interval.
    CloseViewer();
    const qint64 eightDaysAgo = QDateTime::currentSecsSinceEpoch() - 8 * 24 * 3600;
    ASSERT_TRUE(OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), 2, false));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"),
                                  QString::number(eightDaysAgo, 16), true));
    ASSERT_NO_FATAL_FAILURE(StartViewer(StartGuide::Leave));
    ASSERT_TRUE(CloseGuide());
    // The day first, then the interval: both written anew.
    ASSERT_TRUE(WaitUntil([&] { return ShownAt() > eightDaysAgo && GuideMode() >= 0; }, 20000, WaitPump::Messages));
    EXPECT_EQ(GuideMode(), 2);
    EXPECT_TRUE(win::IsWindow(Viewer()));
}
