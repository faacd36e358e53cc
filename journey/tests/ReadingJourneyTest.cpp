// Reading as a user does it: a manual opened from the navigation trees, paged with the
// toolbar's next and previous topic with the contents following, and Back and Forward
// also over a tab that was closed.

#include "JourneyFixture.h"

#include "WinProcess.h"

#include <gtest/gtest.h>

#include <QVector>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The product tree's document classes: the operation manual under "Manuals" (row 1), the
// bulletin under "Catalogs" (row 0, above it: opened second, it leaves the first's rows).
constexpr int kManualsRow = 1;
constexpr int kCatalogsRow = 0;

class ReadingJourney : public JourneyTest {};

} // namespace

TEST_F(ReadingJourney, AManualFromTheTreesIsPagedByTopicWithTheContentsFollowing)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow)) << "no line of the product tree opens a manual";
    // The page's topic is current in the contents.
    QRect first;
    ASSERT_TRUE(WaitUntil([&] { return !(first = CurrentTopic()).isEmpty(); }, 15000, WaitPump::Messages))
        << "no topic of the contents is current";
    const QImage firstPage = Shot(PageArea());

    desktop.Click(ToolbarButton(kNextTopicX));
    QRect second;
    ASSERT_TRUE(WaitUntil(
        [&] {
            second = CurrentTopic();
            return !second.isEmpty() && second.top() > first.top();
        },
        15000, WaitPump::Messages))
        << "the next topic is not current";
    EXPECT_TRUE(WaitForChange(PageArea(), firstPage)) << "the page did not turn";

    const QImage secondPage = Shot(PageArea());
    ASSERT_TRUE(WaitForEnabled(kPreviousTopicX)) << "the previous topic's button is not enabled";
    desktop.Click(ToolbarButton(kPreviousTopicX));
    EXPECT_TRUE(WaitUntil([&] { return CurrentTopic().top() == first.top(); }, 15000, WaitPump::Messages));
    EXPECT_TRUE(WaitForChange(PageArea(), secondPage)) << "the page did not turn back";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("reading-next-previous"));
}

TEST_F(ReadingJourney, BackAndForwardOverAClosedTabKeepTheViewerAndTheContentsFollowing)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    QRect first, second;
    ASSERT_TRUE(WaitUntil([&] { return !(first = CurrentTopic()).isEmpty(); }, 15000, WaitPump::Messages));
    desktop.Click(ToolbarButton(kNextTopicX));
    ASSERT_TRUE(WaitUntil([&] { return (second = CurrentTopic()).top() > first.top(); }, 15000, WaitPump::Messages));

    // A second manual in a tab of its own, closed again by its cross.
    const QString reading = Caption();
    ASSERT_TRUE(OpenManualFromTree(kCatalogsRow)) << "no second manual in the product tree";
    QList<QRect> tabs;
    ASSERT_TRUE(WaitUntil([&] { return (tabs = StripTabs()).size() >= 3; }, 10000, WaitPump::Messages))
        << "the tabs are not drawn: " << tabs.size();
    desktop.Click(At(CloseButtonOf(tabs.last())));
    ASSERT_TRUE(WaitForCaption([&](const QString& Now) { return Now == reading; }));

    // The pages in the order they were shown: the first manual's two topics, the closed
    // manual's page, the first manual's second topic again. Back, Forward, Back, Back go
    // to the closed manual's page (in a tab of its own again), back to the second topic,
    // to the closed manual's page and to the second topic; one more Back reaches the
    // first topic, and the last one the search page the viewer started with. Each step
    // shows another page, which a user waits for before the next click; the viewer stays.
    const struct {
        int Button;
        const char* Shows;
    } steps[] = {{kBackX, "the closed manual"}, {kForwardX, "the second topic"}, {kBackX, "the closed manual"},
                 {kBackX, "the second topic"},  {kBackX, "the first topic"},    {kBackX, "the search page"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Shows);
        ASSERT_TRUE(WaitForEnabled(step.Button)) << "the button is not enabled";
        const QImage before = Shot(PageArea());
        desktop.Click(ToolbarButton(step.Button));
        ASSERT_TRUE(WaitForChange(PageArea(), before)) << "the step shows no other page";
        ASSERT_TRUE(win::IsProcessAlive(win::DWORD(ViewerProcess()))) << "the viewer ended";
        // The closed manual's page comes back in one tab of its own, the one each later
        // step to it shows again: the search tab and two manual tabs.
        EXPECT_TRUE(WaitUntil([&] { return StripTabs().size() == 3; }, 10000, WaitPump::Messages))
            << "the strip shows " << StripTabs().size() << " tabs";
        if (std::strcmp(step.Shows, "the search page") == 0) {
            EXPECT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }))
                << "caption " << Caption().toStdString();
            EXPECT_FALSE(SearchBox().isEmpty()) << "the search page shows no search box";
            continue;
        }
        const bool closed = std::strcmp(step.Shows, "the closed manual") == 0;
        EXPECT_TRUE(WaitForCaption([&](const QString& Now) { return (Now == reading) != closed; }))
            << "caption " << Caption().toStdString() << ", tabs " << StripTabs().size();
        if (!closed) {
            const int top = std::strcmp(step.Shows, "the first topic") == 0 ? first.top() : second.top();
            EXPECT_TRUE(WaitUntil([&] { return CurrentTopic().top() == top; }, 15000, WaitPump::Messages))
                << "the contents do not follow";
        }
    }
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("reading-back-forward"));
}

TEST_F(ReadingJourney, ZoomedInATopicTurnedToOrGoneBackToStandsAtThePagesTop)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    ASSERT_TRUE(WaitUntil([&] { return !CurrentTopic().isEmpty(); }, 15000, WaitPump::Messages));
    // 120 %: two steps in.
    const QRect zoomFace = ToolbarFace(kZoomX, 20);
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(WaitForEnabled(kZoomInX));
        const QImage face = Steady(zoomFace);
        desktop.Click(ToolbarButton(kZoomInX));
        ASSERT_TRUE(WaitForChange(zoomFace, face)) << "the zoom shows no new value";
    }
    // The page's first row of text from the view's top, once the page has come to rest
    // (left of the scroll bar): at 0 the heading's first line is cut.
    const QRect page = PageArea();
    auto firstInk = [&] {
        const QImage shown = Steady(page);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width() * 3 / 4; ++x)
                if (qGray(shown.pixel(x, y)) < 200)
                    return y;
        return -1;
    };
    // Each page a topic leads to shows its heading whole at the top, white above its first
    // line; as far down as the heading's margin at most.
    const struct {
        int Button;
        const char* Step;
    } steps[] = {{kNextTopicX, "next topic"}, {kPreviousTopicX, "previous topic"}, {kBackX, "back"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        ASSERT_TRUE(WaitForEnabled(step.Button));
        const QImage before = Steady(page);
        desktop.Click(ToolbarButton(step.Button));
        ASSERT_TRUE(WaitForChange(page, before)) << "the page did not turn";
        const int top = firstInk();
        EXPECT_GT(top, 0) << "the heading's first line is cut";
        EXPECT_LT(top, 30) << "the page stands " << top << " px below its top";
    }
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("reading-zoomed-topics"));
}
