// Three manual tabs as a user works with them: opened from the product tree and from the
// contents' menu, switched by their heads and closed by their crosses, each showing its
// own page and the zoom it is drawn at.

#include "JourneyFixture.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

constexpr int kManualsRow = 1;
constexpr int kCatalogsRow = 0;
// The contents in the navigation pane's lower row: the manual's own entry, then its
// chapters one row further right.
constexpr int kContentsFirstRowY = 370;
constexpr int kContentsTopicX = 100;

class TabsJourney : public JourneyTest {
protected:
    struct Shown {
        QString Caption;
        QRect Area;
        QImage Page;
        QImage Status;
    };
    QRect StatusBar() const
    {
        const QRect client = ClientRect();
        return QRect(kSideBarWidth, client.height() - kStatusHeight, client.width() - kSideBarWidth, kStatusHeight);
    }
    // The status line's text, left of the page button: the button's look follows the
    // command state, which settles later than the line (after a tree reload, say).
    QRect StatusLine() const { return StatusBar().adjusted(0, 0, -kPageButtonRoom, 0); }
    static constexpr int kPageButtonRoom = 220;
    // What the active tab shows once its page is drawn: the page has ink on its white.
    Shown Now()
    {
        EXPECT_TRUE(WaitForPixels(WorkArea(), [&](const QImage&) {
            const QImage page = Shot(PageArea());
            return !page.isNull() && CountPixels(page, qRgb(255, 255, 255)) < page.width() * page.height() * 9 / 10;
        })) << "the tab's page is not drawn";
        Steady(WorkArea());
        const QRect area = PageArea();
        return Shown{Caption(), area, Steady(area), Steady(StatusBar())};
    }

    // Clicks a place of the tab strip and takes the pointer off it, to the empty foot of the
    // side bar: a tab under the pointer is drawn hot, in the strip's own colour.
    void ClickStrip(QPoint Client)
    {
        desktop.Click(At(Client));
        desktop.MoveTo(At(kSideBarWidth / 2, ClientRect().height() - 2 * kStatusHeight));
    }
    // Clicks the head of the tab at Index of the strip (the search tab is 0) and waits for
    // its caption.
    bool Activate(int Index, const QString& Expected)
    {
        const QList<QRect> tabs = StripTabs();
        if (Index >= tabs.size()) {
            ADD_FAILURE() << "the strip shows " << tabs.size() << " tabs";
            return false;
        }
        ClickStrip(QPoint(tabs[Index].left() + 20, kTabStripHeight / 2));
        return WaitForCaption([&](const QString& Now) { return Now == Expected; });
    }
};

} // namespace

TEST_F(TabsJourney, ThreeTabsOpenedSwitchedAndClosedEachShowItsPageAndZoom)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    // The tab bar ends in a light line, under its buttons at the right too.
    EXPECT_TRUE(WaitForPixels(QRect(ClientRect().width() - 40, kTabStripHeight - 1, 40, 1), [](const QImage& Foot) {
        return CountPixels(Foot, qRgb(146, 146, 146), 2) == Foot.width();
    })) << "the tab bar has no line along its foot";
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    Now();
    // The first tab is zoomed in once; the zoom is shared by every tab.
    const QRect zoomFace = ToolbarFace(kZoomX, 20);
    const QImage unzoomedFace = Steady(zoomFace);
    ASSERT_TRUE(WaitForEnabled(kZoomInX));
    desktop.Click(ToolbarButton(kZoomInX));
    ASSERT_TRUE(WaitForChange(zoomFace, unzoomedFace)) << "the zoom shows no new value";
    const QImage zoomedFace = Steady(zoomFace);
    const Shown first = Now();

    // The second from the tree, the third from the second's contents by its menu.
    ASSERT_TRUE(OpenManualFromTree(kCatalogsRow));
    EXPECT_TRUE(WaitForPixels(zoomFace, [&](const QImage& Image) { return Image == zoomedFace; }))
        << "a new tab does not show the zoom its page is drawn at";
    const Shown second = Now();
    EXPECT_TRUE(second.Status != first.Status) << "the status bar does not name the new tab's manual";
    // The menu of the second chapter (the manual opened at its first): it opens below the
    // row, a little right of the click.
    const QPoint topic(kContentsTopicX, kContentsFirstRowY + 2 * kTreeRowHeight);
    const QRect menu(topic.x() + 14, topic.y() + kTreeRowHeight / 2 + 2, 140, 90);
    desktop.Click(At(topic), 3);
    // Its items, once it is drawn: show, open in a new tab, expand, collapse (the row's
    // hint, one line, may show first).
    QList<QRect> items;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Settle();
            return (items = TextLines(menu, false, 100)).size() == 4;
        },
        15000, WaitPump::Messages))
        << "the contents show no menu of four items: " << items.size() << " lines";
    desktop.Click(At(items[1].left() + 10, items[1].center().y()));
    QList<QRect> tabs;
    ASSERT_TRUE(WaitUntil([&] { return (tabs = StripTabs()).size() == 4; }, 20000, WaitPump::Messages))
        << "the menu opens no third tab: " << tabs.size() << " tabs";
    ASSERT_TRUE(WaitForCaption([&](const QString& Now) { return Now != second.Caption; }));
    EXPECT_TRUE(WaitForPixels(zoomFace, [&](const QImage& Image) { return Image == zoomedFace; }));
    const Shown third = Now();
    EXPECT_TRUE(third.Page != second.Page) << "the third tab shows the second's page";

    // The search tab's status bar has the notice line, no manual's name.
    ASSERT_TRUE(Activate(0, QStringLiteral("Folvane Viewer")));
    const QImage noticeLine = Steady(StatusLine());
    for (const Shown* tab : {&first, &second, &third})
        EXPECT_TRUE(noticeLine != tab->Status.copy(0, 0, noticeLine.width(), noticeLine.height()))
            << "the search tab's status bar names a manual";

    // Each head brings its tab's page back as it was left.
    const struct {
        int Index;
        const Shown* Tab;
    } visits[] = {{1, &first}, {3, &third}, {2, &second}, {1, &first}};
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.Index);
        ASSERT_TRUE(Activate(visit.Index, visit.Tab->Caption)) << Caption().toStdString();
        EXPECT_TRUE(WaitForPixels(visit.Tab->Area, [&](const QImage& Image) { return Image == visit.Tab->Page; }))
            << "the tab does not show its page";
        EXPECT_TRUE(WaitForPixels(StatusBar(), [&](const QImage& Image) { return Image == visit.Tab->Status; }))
            << "the status bar does not name the tab's manual";
        EXPECT_TRUE(WaitForPixels(zoomFace, [&](const QImage& Image) { return Image == zoomedFace; }));
    }

    // Closed by their crosses, each once its head made it the active one: the search page
    // is left.
    for (int left = 3; left > 0; --left) {
        SCOPED_TRACE(left);
        tabs = StripTabs();
        ASSERT_EQ(tabs.size(), left + 1);
        ClickStrip(QPoint(tabs[1].left() + 20, kTabStripHeight / 2));
        Settle();
        const QString closing = Caption();
        // A click the strip did not take (it takes none while the trees reload, which the
        // data-share service may ask for at any time) is given again, as a user gives it.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            ClickStrip(CloseButtonOf(tabs[1]));
            closed = WaitUntil([&] { return StripTabs().size() == left; }, 15000, WaitPump::Messages);
        }
        ASSERT_TRUE(closed) << "the tab did not close";
        if (left > 1) {
            EXPECT_TRUE(WaitForCaption([&](const QString& Now) { return Now != closing; }));
        }
    }
    EXPECT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }));
    EXPECT_TRUE(WaitForPixels(StatusLine(), [&](const QImage& Image) { return Image == noticeLine; }))
        << "the search tab's status bar does not show the notice line again";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("tabs"));
}
