// The search page as a new user meets it: the search tab drawn in the strip, the start
// view with its search box between its pictures, words typed into the box, and the page
// turning into its result view.

#include "JourneyFixture.h"

#include <gtest/gtest.h>

namespace {

// The body of the active tab in the strip's pictures.
const QRgb kActiveTab = qRgb(92, 92, 92);

} // namespace

TEST_F(JourneyTest, TheSearchTabLeadsToTheSearchBoxAndThePageTakesTheWordsTyped)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());

    // The one fixed tab left of the manual tabs is drawn.
    const QRect strip(kSideBarWidth, 0, 240, kTabStripHeight);
    EXPECT_TRUE(WaitForPixels(strip, [](const QImage& Image) { return CountPixels(Image, kActiveTab) > 400; }))
        << "the search tab is not drawn";

    // A library with manuals opens the search page on its start view: the box in the middle
    // of the page, the pictures of the start view above and below it.
    const QRect work = WorkArea();
    QRect box;
    ASSERT_TRUE(WaitForPixels(work, [&](const QImage& Image) {
        box = Bounds(Image, kBoxColor);
        return !box.isEmpty();
    })) << "the search page shows no search box";
    box.translate(work.topLeft());
    const QRect page = PageArea();
    EXPECT_GT(box.top() - page.top(), 80) << "the box is not in the start view's middle";
    const QImage above = Shot(QRect(box.left(), box.top() - 60, box.width(), 58));
    EXPECT_LT(CountPixels(above, qRgb(255, 255, 255)), above.width() * above.height() - 200)
        << "the start view shows no picture above its box";

    // The box takes the words typed, and Enter searches.
    desktop.Click(At(box.left() + 30, box.center().y()));
    desktop.Type(QStringLiteral("pump"));
    desktop.Key(QStringLiteral("Return"));
    // The page turns into its result view: the box goes to the top of the page.
    EXPECT_TRUE(WaitForPixels(work, [&](const QImage& Image) {
        const QRect now = Bounds(Image, kBoxColor).translated(work.topLeft());
        return !now.isEmpty() && now.top() - page.top() < 20;
    })) << "the page does not react to the search";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("search-tab"));
}
