// A documentation folder of the user's own, as the README tells how to add it: packed by
// makefol, registered by lxdbconv while the viewer runs, found in the product tree and
// opened at its start page, and searched from the search tab, a hit opening its page at
// the hit with the word marked; also a real documentation set, and a topic too long for
// the contents pane.

#include "JourneyFixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace {

// Where the light ink of a row's text ends, from the row's left; -1 for none.
int LightInkRight(const QImage& Image)
{
    int right = -1;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (qGray(Image.pixel(x, y)) >= 150)
                right = std::max(right, x);
    return right;
}

// Each page's heading has a colour of its own, so that the page shown can be told.
const QRgb kStartHeading = qRgb(0xAA, 0x22, 0x00);
const QRgb kTrailHeading = qRgb(0x00, 0x66, 0xAA);
// The contents in the navigation pane's lower row: the manual's own entry first.
constexpr int kContentsFirstRowY = 370;

QByteArray Page(const QByteArray& Title, QRgb Heading, const QByteArray& Body)
{
    const QByteArray colour = QByteArray::number(Heading & 0xFFFFFF, 16).rightJustified(6, '0');
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Title + "</title></head><body>\n<h1 style=\"color:#" +
           colour + "\">" + Title + "</h1>\n" + Body + "</body></html>\n";
}

class PackageJourney : public JourneyTest {
protected:
    // A small documentation folder: a start page that links to the others, a page with
    // the word far down, and a folder of its own; by name the start page is not first.
    static QList<QPair<QString, QByteArray>> Guide()
    {
        QByteArray filler;
        for (int i = 0; i < 30; ++i)
            filler += "<p>The path climbs through the trees and over the stones of the ridge.</p>\n";
        return {
            {QStringLiteral("index.html"), Page("Journey Guide", kStartHeading,
                                                "<p>Where to go.</p><ul><li><a href=\"trail.html\">The trail</a></li>"
                                                "<li><a href=\"camp/index.html\">The camp</a></li></ul>\n")},
            {QStringLiteral("trail.html"),
             Page("The trail", kTrailHeading, filler + "<p>Watch for quokkas near the water.</p>\n" + filler)},
            {QStringLiteral("camp/index.html"), Page("The camp", qRgb(0x22, 0x88, 0x22), "<p>Tents stand by the lake.</p>\n")},
            {QStringLiteral("about.html"), Page("About", qRgb(0x88, 0x22, 0x88), "<p>Written for the journey.</p>\n")},
        };
    }
};

} // namespace

TEST_F(PackageJourney, AFolderPackedAndRegisteredOpensAtItsStartPageAndItsHitsAtTheirPlace)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(Guide(), QStringLiteral("Journey Guide")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Guide")))
        << "the package is not in the product tree: " << Caption().toStdString();
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, kStartHeading, 8) > 100; }))
        << "the manual does not open at its start page";
    // The product tree names the package by its display name "Journey" and, a level below,
    // by its model JOURNEY, each spelled as given: the capitals are the wider line.
    const auto rowEnd = [&](int Row) {
        const QRect row(kSideBarWidth, kTreeFirstRowY + Row * kTreeRowHeight - 6, kNavigationPaneRight - kSideBarWidth - 8, 12);
        return LightInkRight(Shot(row));
    };
    int display = -1, model = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            display = rowEnd(5);
            model = rowEnd(6) - kTreeIndent;
            return display > 0 && model - display > 4;
        },
        10000, WaitPump::Messages))
        << "the display name ends at " << display << ", the model one level below at " << model;

    // The word of the trail page, from the search tab.
    desktop.Click(At(StripTabs().value(0).center()));
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }));
    const QRect box = SearchBox();
    ASSERT_FALSE(box.isEmpty()) << "no search box";
    desktop.Click(At(box.left() + 30, box.center().y()));
    desktop.Type(QStringLiteral("quokkas"));
    desktop.Key(QStringLiteral("Return"));
    const QRect work = WorkArea();
    QRect hits;
    ASSERT_TRUE(WaitForPixels(work, [&](const QImage& Image) { return !(hits = Bounds(Image, kHitTitle)).isEmpty(); }))
        << "no hit is listed";
    hits.translate(work.topLeft());
    desktop.Click(At(hits.left() + 8, hits.top() + 5));
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now.startsWith(QStringLiteral("Folvane Viewer - ")); }));
    // The page at the hit: the word marked in the view, the page's heading far above it.
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, qRgb(255, 255, 0)) > 50; }))
        << "the hit's page does not show the word marked";
    EXPECT_EQ(CountPixels(Steady(PageArea()), kTrailHeading, 8), 0) << "the page is not shown at the hit";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("package"));
}

TEST_F(PackageJourney, NextTopicReachesEveryPageWhenThePagesHeadingsShareTheirId)
{
    // Generated documentation names the headings of many pages alike ("overview"): each
    // page is still a topic of its own, and next topic goes through them in the contents'
    // order (the start page's links, then the rest of the folder), one page a click.
    // The trail's title names its dash by a character reference, the last page's title is
    // the same words with the dash itself: both read alike in the contents.
    QList<QPair<QString, QByteArray>> files = Guide();
    for (auto& file : files)
        file.second.replace("<h1 ", "<h1 id=\"overview\" ");
    files[1].second.replace("<title>The trail</title>", "<title>The trail &#8212; north</title>");
    files[3].second.replace("<title>About</title>", "<title>The trail \xE2\x80\x94 north</title>");
    const struct {
        const char* Page;
        QRgb Heading;
    } order[] = {{"The trail", kTrailHeading}, {"The camp", qRgb(0x22, 0x88, 0x22)}, {"About", qRgb(0x88, 0x22, 0x88)}};
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(files, QStringLiteral("Journey Guide")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Guide")));
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, kStartHeading, 8) > 100; }))
        << "the manual does not open at its start page";
    QRect topic;
    ASSERT_TRUE(WaitUntil([&] { return !(topic = CurrentTopic()).isEmpty(); }, 15000, WaitPump::Messages))
        << "no topic of the contents is current";
    // The contents' rows from the manual's own at the top: its start page, the trail, the
    // camp, the last page; where the light text of a row ends, inside the pane's border.
    const QRect nav = NavigationPane();
    const auto textEnd = [&](int Row) {
        const QRect row(nav.left() + 4, kContentsFirstRowY + Row * kTreeRowHeight - 6, nav.width() - 24, 12);
        return LightInkRight(Shot(row));
    };
    int referenced = -1, written = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            referenced = textEnd(2);
            written = textEnd(4);
            return referenced > 0 && std::abs(referenced - written) <= 2;
        },
        10000, WaitPump::Messages))
        << "a title's character reference is shown as it is written: its row ends at " << referenced
        << ", the title written out at " << written;
    for (const auto& step : order) {
        SCOPED_TRACE(step.Page);
        ASSERT_TRUE(WaitForEnabled(kNextTopicX)) << "the next topic's button is not enabled";
        desktop.Click(ToolbarButton(kNextTopicX));
        EXPECT_TRUE(WaitForPixels(PageArea(), [&](const QImage& Image) { return CountPixels(Image, step.Heading, 8) > 100; }))
            << "next topic does not show the page";
        // The page's heading at the top: a topic opens its page, not an anchor inside it.
        const QRect heading = Bounds(Steady(PageArea()), step.Heading, 8);
        EXPECT_LT(heading.top(), 40) << "the page is shown " << heading.top() << " px down";
        // Further down the contents.
        const int last = topic.top();
        EXPECT_TRUE(WaitUntil([&] { return (topic = CurrentTopic()).top() > last; }, 15000, WaitPump::Messages))
            << "the current topic stays at " << last;
    }
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("package-next-topic"));
}

TEST_F(PackageJourney, APageIsDrawnWithTheSheetsItsSheetImportsFromItsOwnFolder)
{
    // As generated documentation is themed: the page links a sheet in a folder of its own,
    // which imports the sheets beside it, once by url() and once by a quoted name.
    const QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Journey Guide</title>"
                            "<link rel=\"stylesheet\" href=\"_static/site.css\"></head><body>\n"
                            "<h1>Journey Guide</h1>\n<p>Where to go and what to take along.</p>\n</body></html>\n";
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary({{QStringLiteral("index.html"), page},
                                                {QStringLiteral("_static/site.css"),
                                                 "@import url(\"basic.css\");\n@import \"text.css\";\n"},
                                                {QStringLiteral("_static/basic.css"), "h1 { color: #aa2200; }\n"},
                                                {QStringLiteral("_static/text.css"), "p { color: #0066aa; }\n"}},
                                               QStringLiteral("Journey Guide")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Guide")));
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, kStartHeading, 8) > 100; }))
        << "the heading is not drawn in the colour of the sheet imported by url()";
    EXPECT_GT(CountPixels(Steady(PageArea()), kTrailHeading, 8), 30)
        << "the text is not drawn in the colour of the sheet imported by its name";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("package-sheets"));
}

TEST_F(PackageJourney, AWordChosenOnAPageIsFoundInAllManualsFromThePagesMenu)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(Guide(), QStringLiteral("Journey Guide")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Guide")));
    QRect heading;
    ASSERT_TRUE(WaitForPixels(PageArea(), [&](const QImage& Image) {
        return CountPixels(Image, kStartHeading, 8) > 100 && !(heading = Bounds(Image, kStartHeading, 8)).isEmpty();
    })) << "the manual does not open at its start page";
    const QRect page = PageArea();
    heading.translate(page.topLeft());

    // The heading's first word, chosen by a double click, then the page's menu on it.
    const QPoint word(heading.left() + 15, heading.center().y());
    desktop.DoubleClick(At(word));
    EXPECT_TRUE(WaitForPixels(page, [](const QImage& Image) { return CountPixels(Image, qRgb(0x33, 0x99, 0xFF), 8) > 50; }))
        << "the word is not selected";
    // The menu opens at the pointer; its last item in dark ink finds the word in all
    // manuals (deleting a comment, below it, is greyed out).
    const QRect menu(word + QPoint(10, 6), QSize(240, 220));
    desktop.Click(At(word), 3);
    QList<QRect> items;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Settle();
            return (items = TextLines(menu, false, 100)).size() == 8;
        },
        15000, WaitPump::Messages))
        << "the page shows no menu of eight items: " << items.size() << " lines";
    desktop.Click(At(items.last().left() + 10, items.last().center().y()));
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }))
        << "the search page is not shown: " << Caption().toStdString();
    const QRect work = WorkArea();
    EXPECT_TRUE(WaitForPixels(work, [](const QImage& Image) { return !Bounds(Image, kHitTitle).isEmpty(); }))
        << "the search page lists no hit of the word";
    EXPECT_FALSE(SearchBox().isEmpty()) << "the search page shows no search box";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("cross-find"));
}

TEST_F(PackageJourney, ATopicTitleWiderThanTheContentsIsReadByScrollingSideways)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    QList<QPair<QString, QByteArray>> files = Guide();
    files[1].second = Page("The trail that climbs from the lake past the old mill and over the ridge to the far hut",
                           kTrailHeading, "<p>A long way.</p>\n");
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(files, QStringLiteral("Journey Guide")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Guide")));

    // The contents show the long title cut at the pane's edge, with a horizontal bar under
    // the rows: the lowest row of the pane that is mostly the bar's grey track.
    // (Up to the page: the pane is as wide as the window lets it be.)
    const QRect nav = NavigationPane();
    const QRect pane(nav.left(), kContentsTop, kPageLeft - nav.left(), nav.bottom() - kContentsTop);
    const QRgb track = qRgb(200, 200, 200);
    int barY = -1, trackRight = -1;
    ASSERT_TRUE(WaitForPixels(pane, [&](const QImage& Image) {
        for (int y = Image.height() - 1; y >= 0; --y) {
            int count = 0, right = -1;
            for (int x = 0; x < Image.width(); ++x)
                if (Image.pixel(x, y) == track) {
                    ++count;
                    right = x;
                }
            if (count > Image.width() / 4) {
                trackRight = right;
                // Up to the bar's top edge.
                while (y > 0 && std::count(reinterpret_cast<const QRgb*>(Image.constScanLine(y - 1)),
                                           reinterpret_cast<const QRgb*>(Image.constScanLine(y - 1)) + Image.width(),
                                           track) > Image.width() / 4)
                    --y;
                barY = y;
                return true;
            }
        }
        return false;
    })) << "the contents show no horizontal scroll bar";
    // The rows above the bar, inside the tree's border: the bar's right arrow, 17 pixels
    // wide, ends where the rows end.
    const QRect rows(pane.left() + 3, pane.top() + barY - 80, trackRight + 17 - 3, 78);
    const auto inkSpan = [&] {
        const QImage image = Shot(rows);
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) >= 150) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair{left, right};
    };
    const auto [leftBefore, rightBefore] = inkSpan();
    EXPECT_GT(leftBefore, 3) << "the rows begin inside the pane";
    ASSERT_GE(rightBefore, 0) << "the contents show no topic";
    EXPECT_GE(rightBefore, rows.width() - 2) << "the long title is not cut at the pane's edge";

    // Clicks on the track right of the thumb page the rows sideways, each once the last
    // one's rows are drawn, until the title's end shows.
    const QPoint onTrack = At(pane.left() + trackRight - 1, pane.top() + barY);
    for (int click = 0; click < 12 && inkSpan().second >= rows.width() - 2; ++click) {
        const QImage shown = Shot(rows);
        desktop.Click(onTrack);
        ASSERT_TRUE(WaitForChange(rows, shown)) << "a click on the bar did not move the rows";
    }
    const auto [leftAfter, rightAfter] = inkSpan();
    EXPECT_LT(rightAfter, rows.width() - 2) << "the long title's end is not inside the pane";
    EXPECT_LT(leftAfter, 3) << "the rows are not cut at the left edge";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("contents-sideways"));
}

TEST_F(PackageJourney, TheSQLiteDocumentationPackedFromTheMachineIsReadAndSearched)
{
    // Debian's SQLite documentation, 767 pages written by others, packed as the README tells.
    const QString source = QStringLiteral("/usr/share/doc/sqlite3");
    if (!QFileInfo::exists(source + QStringLiteral("/index.html")))
        GTEST_SKIP() << "the package sqlite3-doc is not installed";
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(source, QStringLiteral("SQLite Documentation")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("SQLite Documentation")))
        << "the package is not in the product tree: " << Caption().toStdString();
    // Its start page: SQLite's own menu bar and text on the white page.
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) {
        return CountPixels(Image, qRgb(255, 255, 255)) < Image.width() * Image.height() * 9 / 10;
    })) << "the start page shows nothing";
    EXPECT_FALSE(CurrentTopic().isEmpty()) << "the contents show no current topic";

    // A word of SQLite's from the search tab: hits listed, one opened at its place with the
    // word marked.
    desktop.Click(At(StripTabs().value(0).center()));
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }));
    const QRect box = SearchBox();
    ASSERT_FALSE(box.isEmpty()) << "no search box";
    desktop.Click(At(box.left() + 30, box.center().y()));
    desktop.Type(QStringLiteral("autoincrement"));
    desktop.Key(QStringLiteral("Return"));
    const QRect work = WorkArea();
    QRect hits;
    ASSERT_TRUE(WaitForPixels(work, [&](const QImage& Image) { return !(hits = Bounds(Image, kHitTitle)).isEmpty(); }))
        << "no hit is listed";
    hits.translate(work.topLeft());
    desktop.Click(At(hits.left() + 8, hits.top() + 5));
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now.startsWith(QStringLiteral("Folvane Viewer - ")); }));
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, qRgb(255, 255, 0)) > 50; }))
        << "the hit's page does not show the word marked";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("sqlite-search"));
}
