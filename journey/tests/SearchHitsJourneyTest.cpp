// Hits as a user gets them: a word on every page of the samples searched from the box, on
// Enter and as it is typed, a hit opened with its words marked; and the find bar of a page
// stepping through the word's places there.

#include "JourneyFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SearchHitsJourney : public JourneyTest {
protected:
    // The page's selection: the highlight colour behind the selected text.
    static int SelectedPixels(const QImage& Image) { return CountPixels(Image, qRgb(0x33, 0x99, 0xFF), 8); }
};

} // namespace

TEST_F(SearchHitsJourney, AWordOfEveryPageIsFoundOnEnterAndAsTypedAndAHitOpensMarked)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    QRect box = SearchBox();
    ASSERT_FALSE(box.isEmpty());
    // On Enter in the start view: the hits are listed once the search has ended, and the
    // focus then goes to them.
    desktop.Click(At(box.left() + 30, box.center().y()));
    desktop.Type(QStringLiteral("pump"));
    desktop.Key(QStringLiteral("Return"));
    const QRect work = WorkArea();
    QRect hits;
    ASSERT_TRUE(WaitForPixels(work, [&](const QImage& Image) { return !(hits = Bounds(Image, kHitTitle)).isEmpty(); }))
        << "no hit is listed";
    Settle();

    // As it is typed: another word, and the list below the box changes without Enter (the
    // box shows the word at once; the list comes once the typing rests).
    box = SearchBox();
    const QRect page = PageArea();
    const QRect list(page.left(), box.bottom() + 8, page.width(), page.bottom() - box.bottom() - 8);
    const QImage listed = Steady(list);
    desktop.Click(At(box.left() + 30, box.center().y()));
    desktop.Key(QStringLiteral("a"), true);
    desktop.Type(QStringLiteral("valve"));
    ASSERT_TRUE(WaitForPixels(list, [&](const QImage& Image) {
        return Image != listed && !(hits = Bounds(Image, kHitTitle)).isEmpty();
    })) << "typing lists no hits";
    Settle();

    // The first hit opens in a tab with its words marked on the page.
    hits.translate(list.topLeft());
    desktop.Click(At(hits.left() + 8, hits.top() + 5));
    ASSERT_TRUE(WaitUntil([&] { return Caption().startsWith(QStringLiteral("Folvane Viewer - ")); }, 20000,
                          WaitPump::Messages));
    // The server's sheet marks search words on yellow.
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, qRgb(255, 255, 0)) > 50; }))
        << "the hit's words are not marked";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("search-hits"));
}

TEST_F(SearchHitsJourney, ThePagesFindBarStepsThroughTheWordsPlacesAndShowsEach)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    // A page of the operation manual under "Manuals", the product tree's second class.
    const bool opened = OpenManualFromTree(1);
    ASSERT_TRUE(opened);
    const QRect view = PageArea();
    const QImage shown = Shot(view);
    // The toolbar's find button at its right end opens the bar above the page.
    desktop.Click(At(ClientRect().width() - 4 - 15, kTabStripHeight + kToolbarHeight / 2));
    ASSERT_TRUE(WaitForChange(view, shown)) << "no find bar";
    // The first place is shown selected, in the highlight colour; the next one is another
    // place, selected too.
    desktop.Type(QStringLiteral("pump"));
    desktop.Key(QStringLiteral("Return"));
    ASSERT_TRUE(WaitForPixels(PageArea(), [&](const QImage& Image) { return SelectedPixels(Image) > 200; }))
        << "the first place is not shown selected";
    const QImage first = Shot(PageArea());
    desktop.Key(QStringLiteral("Return"));
    EXPECT_TRUE(WaitForPixels(PageArea(), [&](const QImage& Image) {
        return Image != first && SelectedPixels(Image) > 200;
    })) << "the next place is not shown";
    SaveEnd(QStringLiteral("page-find"));
}
