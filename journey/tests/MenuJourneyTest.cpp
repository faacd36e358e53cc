// The main menu and the tab list as a user opens them: the menu button of the side bar
// shows the main menu beside it, F12 the list of the open tabs at the mouse, whose entry
// brings its tab to the front, and Ctrl+F4 asks before it closes the manual tabs.

#include "JourneyFixture.h"

#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxMessages.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QList>

#include <cstdio>

namespace {

constexpr int kManualsRow = 1;

} // namespace

TEST_F(JourneyTest, TheMainMenuAndTheTabListOpenFromTheirButtonAndKeys)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    const QString manual = Caption();

    // The menu button at the top of the side bar opens the main menu at its right edge:
    // store, delete, download, import/export, functions, window, settings, language,
    // print, help, contact.
    // The band of the entries' texts inside the menu, which opens at the button's right.
    const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
    const QImage before = Steady(menuArea);
    desktop.Click(At(kSideBarWidth / 2, 4 + 16));
    QList<QRect> lines;
    const bool menuShown = WaitUntil(
        [&] {
            Settle();
            return (lines = TextLines(menuArea, false, 100)).size() >= 10;
        },
        15000, WaitPump::Messages);
    SaveEnd(QStringLiteral("main-menu"));
    ASSERT_TRUE(menuShown) << "no main menu beside its button: " << lines.size() << " lines";
    EXPECT_LT(lines.first().top(), 40) << "the menu does not open at the button's top";
    desktop.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitForPixels(menuArea, [&](const QImage& Image) { return Image == before; }))
        << "the menu does not close";

    // F12 with the mouse in the left half: the tab list opens left-aligned at the mouse,
    // below the tab bar, with the close entry, the search tab and the manual's tab.
    const QRect client = ClientRect();
    const QPoint mouse(client.width() / 4, kTabStripHeight + kToolbarHeight + 40);
    desktop.MoveTo(At(mouse));
    desktop.Key(QStringLiteral("F12"));
    const QRect listArea(mouse.x() + 22, kTabStripHeight + 2, 100, 58);
    ASSERT_TRUE(WaitUntil(
        [&] {
            Settle();
            // The separator's rule is no line of text.
            lines = TextLines(listArea, false, 100);
            lines.removeIf([](const QRect& Line) { return Line.height() < 5; });
            return lines.size() == 3;
        },
        15000, WaitPump::Messages))
        << "no tab list of three entries at the mouse: " << lines.size() << " lines, first at "
        << (lines.isEmpty() ? 0 : lines.first().top()) << " of height " << (lines.isEmpty() ? 0 : lines.first().height());
    EXPECT_LT(lines.first().left() - mouse.x(), 50) << "the list is not left-aligned at the mouse";
    SaveEnd(QStringLiteral("tab-list"));
    // The search tab's entry brings the search page to the front.
    desktop.Click(At(lines[1].left() + 10, lines[1].center().y()));
    EXPECT_TRUE(WaitForCaption([](const QString& Now) { return Now == QStringLiteral("Folvane Viewer"); }));
    EXPECT_EQ(StripTabs().size(), 2);

    // Ctrl+F4 asks first, No preselected: Return keeps the tab, Yes closes it.
    const QRect centre(client.width() / 2 - 120, client.height() / 2 - 40, 240, 80);
    for (const QString& answer : {QStringLiteral("Return"), QStringLiteral("y")}) {
        SCOPED_TRACE(answer.toStdString());
        const QImage calm = Steady(centre);
        desktop.Key(QStringLiteral("F4"), true);
        ASSERT_TRUE(WaitForChange(centre, calm)) << "no question";
        ASSERT_NE(ShownBox(), win::HWND(0)) << "what came is no message box";
        if (answer == QStringLiteral("y"))
            SaveEnd(QStringLiteral("close-tabs-question"));
        desktop.Key(answer);
        ASSERT_TRUE(WaitUntil([&] { return ShownBox() == 0; }, 30000, WaitPump::Messages)) << "the question stays";
        if (!WaitForPixels(centre, [&](const QImage& Image) { return Image == calm; }, 30000)) {
            SaveEnd(QStringLiteral("close-tabs-question-gone"));
            FAIL() << "the page under the question is not drawn again as it was";
        }
        Settle();
        EXPECT_EQ(StripTabs().size(), answer == QStringLiteral("y") ? 1 : 2) << manual.toStdString();
    }
}

namespace {

// The visible viewer main windows of the session.
QList<win::HWND> ViewerWindows()
{
    QList<win::HWND> windows;
    win::EnumWindows([&](win::HWND Window) {
        if (win::GetClassName(Window) == KesLXReaderClassName && win::IsWindowVisible(Window))
            windows << Window;
        return true;
    });
    return windows;
}

} // namespace

TEST_F(JourneyTest, TheWindowMenuTilesEveryViewerAndClosesTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    // Two more viewers, as a user starts the program again.
    TestProcess others[2];
    QList<qint64> processes{ViewerProcess()};
    for (TestProcess& other : others) {
        ASSERT_TRUE(other.Start(prefix + QStringLiteral("/bin/lxreader"), {},
                                {QStringLiteral("DISPLAY=") + desktop.Display(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                 QStringLiteral("FOLVANE_ROOT=") + dataRoot}));
        processes << other.ProcessId();
    }
    QList<std::uint32_t> xwindows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            xwindows.clear();
            for (qint64 p : processes)
                if (std::uint32_t w = desktop.FindWindow(p, QStringLiteral("Folvane Viewer")))
                    xwindows << w;
            return xwindows.size() == 3 && ViewerWindows().size() == 3;
        },
        60000, WaitPump::Messages))
        << "three viewers do not show: " << xwindows.size();
    for (win::HWND w : ViewerWindows())
        ASSERT_TRUE(WaitUntil([&] { return win::SendMessage(w, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; }, 60000,
                              WaitPump::Messages));

    // A viewer of a library with documents greets its user with the first-start hint once a
    // run, when the database server's first results reach it: at no set time, so with three
    // viewers starting it can come up as the menu opens and take the focus, which closes the
    // menu. On a busy machine a click on the menu button just after the windows were moved is
    // at times not taken either. The user then closes the hint, if one came, and clicks again.
    const auto closeHint = [&] {
        for (qint64 p : processes)
            if (std::uint32_t hint = desktop.FindWindow(p, QStringLiteral("Welcome to Folvane Viewer"), true)) {
                desktop.Click(desktop.WindowRect(hint).bottomRight() - QPoint(95, 29));
                return WaitUntil([&] { return desktop.FindWindow(p, QStringLiteral("Welcome to Folvane Viewer"), true) == 0; },
                                 20000, WaitPump::Messages);
            }
        return false;
    };
    // The window menu of the first, by the access keys of its entries: Window, then Tile.
    auto choose = [&](const QString& Entry) {
        const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
        const auto menuOpens = [&] {
            desktop.Click(At(kSideBarWidth / 2, 4 + 16));
            return WaitUntil([&] { return TextLines(menuArea, false, 100).size() >= 8; }, 15000, WaitPump::Messages);
        };
        if (!menuOpens()) {
            if (!closeHint())
                std::printf("the menu did not open at the first click, and no hint had come\n");
            if (!menuOpens())
                return false;
        }
        desktop.Key(QStringLiteral("w"));
        Settle();
        desktop.Key(Entry);
        return true;
    };
    ASSERT_TRUE(choose(QStringLiteral("t"))) << "the main menu does not open";
    const QSize screen = desktop.ScreenSize();
    QList<QRect> rects;
    EXPECT_TRUE(WaitUntil(
        [&] {
            rects.clear();
            for (std::uint32_t w : xwindows)
                rects << desktop.WindowRect(w);
            int left = 0, top = 0;
            for (const QRect& r : rects) {
                if (r.width() > screen.width() / 2 || r.height() > screen.height() / 2)
                    return false;
                left += r.left() < screen.width() / 4;
                top += r.top() < screen.height() / 4;
            }
            // Two in the upper row, one below at the left.
            return left == 2 && top == 2;
        },
        20000, WaitPump::Messages))
        << "the viewers are not tiled";
    for (const QRect& r : rects)
        std::printf("viewer at %d,%d %dx%d\n", r.left(), r.top(), r.width(), r.height());
    // Each window's whole frame, title bar included, stands on the screen in its own tile.
    const QRect desk(QPoint(0, 0), screen);
    const auto frames = [&] {
        QList<QRect> found;
        for (std::uint32_t w : xwindows)
            found << desktop.FrameRect(w);
        return found;
    };
    QList<QRect> tiles;
    EXPECT_TRUE(WaitUntil(
        [&] {
            tiles = frames();
            for (int i = 0; i < tiles.size(); ++i) {
                if (!desk.contains(tiles[i]))
                    return false;
                for (int j = i + 1; j < tiles.size(); ++j)
                    if (tiles[i].intersects(tiles[j]))
                        return false;
            }
            return true;
        },
        20000, WaitPump::Messages))
        << "a tiled window's frame leaves the screen or covers another's";
    Steady(WorkArea());
    SaveEnd(QStringLiteral("tiled"));

    // Cascade: the windows lie one over another, each a title bar lower and further right,
    // every frame on the screen.
    ASSERT_TRUE(choose(QStringLiteral("c"))) << "the main menu does not open for the cascade";
    QList<QRect> cascade;
    EXPECT_TRUE(WaitUntil(
        [&] {
            cascade = frames();
            std::sort(cascade.begin(), cascade.end(), [](const QRect& A, const QRect& B) { return A.top() < B.top(); });
            for (int i = 0; i < cascade.size(); ++i) {
                if (!desk.contains(cascade[i]) || cascade[i].height() < screen.height() / 2)
                    return false;
                if (i > 0 && (cascade[i].top() - cascade[i - 1].top() < 10 ||
                              cascade[i].left() - cascade[i - 1].left() < 10))
                    return false;
            }
            return true;
        },
        20000, WaitPump::Messages))
        << "the viewers are not cascaded";
    Steady(WorkArea());
    SaveEnd(QStringLiteral("cascaded"));

    // Close all ends the other two; this one stays.
    ASSERT_TRUE(choose(QStringLiteral("l"))) << "the main menu does not open again";
    for (TestProcess& other : others)
        EXPECT_TRUE(other.WaitForExit(60000));
    EXPECT_TRUE(win::IsWindow(Viewer()));
}

// Two dialogs of the library as a user reaches them from the main menu: the data-share
// settings under Settings and the export under Import/Export, each closed with Escape.
TEST_F(JourneyTest, TheDataShareSettingsAndTheExportOpenFromTheMainMenu)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const struct {
        const char* menu;
        const char* entry;
        const char* title;
        const char* shot;
    } dialogs[] = {{"s", "d", "Data sharing", "menu-data-share"}, {"i", "e", "Export User Data", "menu-export"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.title);
        const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
        desktop.Click(At(kSideBarWidth / 2, 4 + 16));
        ASSERT_TRUE(WaitUntil([&] { return TextLines(menuArea, false, 100).size() >= 8; }, 15000, WaitPump::Messages))
            << "the main menu does not open";
        desktop.Key(QString::fromLatin1(d.menu));
        Settle();
        desktop.Key(QString::fromLatin1(d.entry));
        std::uint32_t window = 0;
        ASSERT_TRUE(WaitUntil(
            [&] { return (window = desktop.FindWindow(ViewerProcess(), QString::fromLatin1(d.title), true)) != 0; },
            30000, WaitPump::Messages))
            << "no dialog";
        Settle();
        SaveEnd(QString::fromLatin1(d.shot));
        desktop.Key(QStringLiteral("Escape"));
        EXPECT_TRUE(WaitUntil([&] { return desktop.FindWindow(ViewerProcess(), QString::fromLatin1(d.title), true) == 0; },
                              30000, WaitPump::Messages))
            << "the dialog stays";
    }
    EXPECT_TRUE(win::IsWindow(Viewer()));
}
