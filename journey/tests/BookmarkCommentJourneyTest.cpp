// The shown page bookmarked through the dialog, into a folder made on the way: the
// bookmark and its thumbnail are written and the bookmark tree shows it. Two pages
// bookmarked: resting on a bookmark shows its thumbnail beside the tree, on the side away
// from the screen's nearer edge. A comment added on selected words of a page: its memo
// shows in the other tab of the same document.

#include "JourneyFixture.h"

#include "LxUserDataTreeCollection.h"
#include "kesLxFovIOManager.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

constexpr int kManualsRow = 1;
// The toolbar's bookmark and add-comment buttons, right of the forward button.
constexpr int kBookmarkX = 126 + 14;
constexpr int kCommentAddX = 155 + 14;
constexpr int kContentsFirstRowY = 370;
constexpr int kContentsTopicX = 100;
// The preview's key colour, which must never reach the screen.
const QRgb kKey = qRgb(204, 204, 204);
// The memo's marked words and its frame, as the server's sheet colours them.
const QRgb kAnchorColor = qRgb(0xFF, 0xF3, 0xA0);

class BookmarkCommentJourney : public JourneyTest {
protected:
    // The dialog of the viewer's process whose title starts with Title, once it is drawn:
    // its client area on the screen.
    QRect WaitForDialog(const QString& Title)
    {
        std::uint32_t window = 0;
        if (!WaitUntil([&] { return (window = desktop.FindWindow(ViewerProcess(), Title)) != 0; }, 20000,
                       WaitPump::Messages))
            return QRect();
        Settle();
        return desktop.WindowRect(window);
    }
    bool WaitForDialogGone(const QString& Title)
    {
        return WaitUntil([&] { return desktop.FindWindow(ViewerProcess(), Title) == 0; }, 20000,
                         WaitPump::Messages);
    }
    static QString FileText(const QString& Name)
    {
        QFile file(Name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The shown page bookmarked under the name the dialog offers.
    void BookmarkShownPage()
    {
        ASSERT_TRUE(WaitForEnabled(kBookmarkX));
        desktop.Click(ToolbarButton(kBookmarkX));
        ASSERT_FALSE(WaitForDialog(QStringLiteral("Add bookmark")).isEmpty()) << "no bookmark dialog";
        desktop.Key(QStringLiteral("Return"));
        ASSERT_TRUE(WaitForDialogGone(QStringLiteral("Add bookmark")));
    }

    // The bookmark preview of the viewer, once it is drawn: its window and where it
    // stands on the screen (one such window at most).
    struct Popup {
        win::HWND Window = 0;
        QRect Area;
    };
    static QList<win::HWND> PreviewWindows()
    {
        QList<win::HWND> found;
        win::EnumWindows([&](win::HWND W) {
            if (win::GetClassName(W) == QLatin1String("TKesLxBMPreview") && win::IsWindowVisible(W))
                found << W;
            return true;
        });
        return found;
    }
    Popup WaitForPreview(win::HWND Other = 0)
    {
        Popup popup;
        QImage last;
        WaitUntil(
            [&] {
                const QList<win::HWND> shown = PreviewWindows();
                win::WindowFrame frame;
                if (shown.size() != 1 || shown[0] == Other || !win::GetWindowFrame(shown[0], &frame) ||
                    !frame.nativeWindow)
                    return false;
                popup.Window = shown[0];
                popup.Area = desktop.WindowRect(frame.nativeWindow);
                if (popup.Area.isEmpty())
                    return false;
                // Drawn: the white of its box, its shape cut (no key colour left) and the
                // same pixels twice in a row.
                const QImage now = desktop.Grab(popup.Area);
                const bool drawn = CountPixels(now, qRgb(255, 255, 255)) > popup.Area.width() * 20 &&
                                   CountPixels(now, kKey) == 0 && now == last;
                last = now;
                return drawn;
            },
            15000, WaitPump::Messages);
        return popup;
    }
    // Where the arrow points: the middle of the rows of the screen column X (between Top
    // and Bottom) that the preview draws on, against the screen without it (Bare). Ten
    // pixels in from the preview's edge only its arrow is drawn; -1 for none.
    int ArrowTip(const QImage& Bare, int X, int Top, int Bottom) const
    {
        const QImage now = desktop.Grab();
        int first = -1, last = -1;
        for (int y = Top; y <= Bottom; ++y)
            if (CountPixels(now.copy(X, y, 1, 1), Bare.pixel(X, y), 24) == 0) {
                first = first < 0 ? y : first;
                last = y;
            }
        return first < 0 || last - first > 24 ? -1 : (first + last) / 2;
    }
};

TEST_F(BookmarkCommentJourney, TheShownPageIsBookmarkedIntoANewFolderWithItsThumbnail)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    ASSERT_TRUE(WaitForEnabled(kBookmarkX));
    desktop.Click(ToolbarButton(kBookmarkX));
    const QRect dialog = WaitForDialog(QStringLiteral("Add bookmark"));
    ASSERT_FALSE(dialog.isEmpty()) << "no bookmark dialog";

    // The new-folder button, the folder's name and Return; then the page's title, given as
    // the name, gets a word more.
    // Each step waits for the dialog to show it, as a user does before typing on: keys
    // given before the folder's editor opens would go to the name instead.
    const auto steadyDialog = [&] {
        QImage last = desktop.Grab(dialog);
        WaitUntil(
            [&] {
                Settle();
                const QImage now = desktop.Grab(dialog);
                const bool same = now == last;
                last = now;
                return same;
            },
            15000, WaitPump::Messages);
        return last;
    };
    const auto changed = [&](const QImage& Before) {
        return WaitUntil([&] { return desktop.Grab(dialog) != Before; }, 15000, WaitPump::Messages);
    };
    QImage shown = steadyDialog();
    desktop.Click(dialog.topLeft() + QPoint(460, 49));
    ASSERT_TRUE(changed(shown)) << "no new folder in the dialog";
    steadyDialog();
    desktop.Type(QStringLiteral("Pumps"));
    shown = steadyDialog();
    desktop.Key(QStringLiteral("Return"));
    ASSERT_TRUE(changed(shown)) << "the folder's name was not taken";
    steadyDialog();
    desktop.Click(dialog.topLeft() + QPoint(300, 19));
    steadyDialog();
    desktop.Key(QStringLiteral("End"));
    desktop.Type(QStringLiteral(" seal"));
    Settle();
    desktop.SaveShot(QStringLiteral("bookmark-dialog"));
    desktop.Key(QStringLiteral("Return"));
    ASSERT_TRUE(WaitForDialogGone(QStringLiteral("Add bookmark")));

    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_NE(io, nullptr);
    const QString tree = io->GetBookmarkFileName(false, 0);
    ASSERT_TRUE(WaitUntil([&] { return FileText(tree).contains(QLatin1String(" seal")); }, 20000, WaitPump::Messages))
        << FileText(tree).toStdString();
    const QString saved = FileText(tree);
    EXPECT_LT(saved.indexOf(QLatin1String("Pumps")), saved.indexOf(QLatin1String(" seal"))) << saved.toStdString();
    const QDir pictures(io->GetBookmarkFolder(false, true, false, 0));
    EXPECT_FALSE(pictures.entryList({QStringLiteral("*.bmp")}, QDir::Files).isEmpty()) << "no thumbnail written";

    // The bookmark tree shows the folder and the new bookmark below it.
    ASSERT_TRUE(WaitUntil([&] { return TextLines(NavigationPane().adjusted(0, 22, 0, 0), true).size() >= 2; }, 15000,
                          WaitPump::Messages));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("bookmark-added"));
}

TEST_F(BookmarkCommentJourney, RestingOnABookmarkShowsItsThumbnailBesideTheTreeWithoutTakingTheKeys)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    ASSERT_NO_FATAL_FAILURE(BookmarkShownPage());
    // The manual's second topic from the contents, bookmarked as well: the bookmark tree
    // holds both, the second selected by the command.
    const QImage firstPage = Steady(PageArea());
    desktop.Click(At(kContentsTopicX + 20, kContentsFirstRowY + 2 * kTreeRowHeight));
    ASSERT_TRUE(WaitForChange(PageArea(), firstPage)) << "the second topic is not shown";
    Steady(PageArea());
    ASSERT_NO_FATAL_FAILURE(BookmarkShownPage());
    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_NE(io, nullptr);
    const QString tree = io->GetBookmarkFileName(false, 0);
    ASSERT_TRUE(WaitUntil([&] { return FileText(tree).count(QLatin1String(".bmp\"")) == 2; }, 20000, WaitPump::Messages))
        << FileText(tree).toStdString();
    Settle();
    EXPECT_TRUE(PreviewWindows().isEmpty()) << "a preview came up for the node the command selected";

    // The pointer rests on the new bookmark: its thumbnail shows right of the tree (the
    // tree stands in the left half of the screen), the arrow at the node's height.
    const auto row = [&](int Row) { return At(kTreeTextX + 20, kTreeFirstRowY + Row * kTreeRowHeight); };
    Steady(WorkArea());
    const QImage bare = desktop.Grab();
    desktop.Click(row(1));
    const Popup second = WaitForPreview();
    ASSERT_NE(second.Window, win::HWND(0)) << "no preview for the bookmark the pointer rests on";
    EXPECT_GT(second.Area.left(), At(kTreeTextX + 20, 0).x()) << "the preview is not right of the tree";
    EXPECT_LT(second.Area.left(), At(kPageLeft + 20, 0).x()) << "the preview is not beside the tree";
    EXPECT_NEAR(ArrowTip(bare, second.Area.left() + 10, second.Area.top(), second.Area.bottom()), row(1).y(), 3)
        << "no arrow on the preview's left that points at the bookmark";
    // The key colour is cut out: the corners of the rounded box show what lies beneath.
    const QImage shown = desktop.Grab(second.Area);
    EXPECT_EQ(CountPixels(shown, kKey), 0) << "the preview shows its key colour";
    desktop.SaveShot(QStringLiteral("bookmark-preview-right"));

    // The keys stay with the tree: Up chooses the first bookmark, whose preview replaces
    // the second's.
    desktop.Key(QStringLiteral("Up"));
    const Popup first = WaitForPreview(second.Window);
    ASSERT_NE(first.Window, win::HWND(0)) << "the tree did not take the key, or no preview followed it";
    EXPECT_FALSE(win::IsWindow(second.Window) && win::IsWindowVisible(second.Window)) << "the first preview stays";
    EXPECT_NEAR(ArrowTip(bare, first.Area.left() + 10, first.Area.top(), first.Area.bottom()), row(0).y(), 3);
    EXPECT_TRUE(desktop.Grab(first.Area) != shown) << "the first bookmark shows the second's thumbnail";

    // The window dragged by its title into the right half of the screen: the preview goes
    // left of the tree, the arrow on its right.
    const QRect before = ClientRect();
    const int shift = desktop.ScreenSize().width() / 2 + 40 - (before.left() + kNavigationPaneRight);
    desktop.Drag(before.topLeft() + QPoint(before.width() / 3, -10),
                 before.topLeft() + QPoint(before.width() / 3 + shift, -10));
    ASSERT_TRUE(WaitUntil([&] { return ClientRect().left() != before.left(); }, 15000, WaitPump::Messages))
        << "the window did not move";
    ASSERT_GT(ClientRect().left() + kNavigationPaneRight, desktop.ScreenSize().width() / 2);
    ASSERT_TRUE(WaitUntil([&] { return PreviewWindows().isEmpty(); }, 15000, WaitPump::Messages))
        << "the preview stays when the pointer leaves the pane";
    QImage moved = desktop.Grab();
    ASSERT_TRUE(WaitUntil(
        [&] {
            Settle();
            const QImage now = desktop.Grab();
            const bool same = now == moved;
            moved = now;
            return same;
        },
        15000, WaitPump::Messages));
    desktop.Click(row(1));
    const Popup left = WaitForPreview(first.Window);
    ASSERT_NE(left.Window, win::HWND(0)) << "no preview after the window moved";
    EXPECT_LE(left.Area.right(), At(kSideBarWidth + 5, 0).x()) << "the preview is not left of the tree";
    EXPECT_NEAR(ArrowTip(moved, left.Area.right() - 10, left.Area.top(), left.Area.bottom()), row(1).y(), 3)
        << "no arrow on the preview's right that points at the bookmark";
    EXPECT_EQ(CountPixels(desktop.Grab(left.Area), kKey), 0);
    desktop.SaveShot(QStringLiteral("bookmark-preview-left"));

    // Leaving the pane closes it.
    desktop.MoveTo(At(kPageLeft + 100, kTreeFirstRowY + 100));
    EXPECT_TRUE(WaitUntil([&] { return PreviewWindows().isEmpty(); }, 15000, WaitPump::Messages))
        << "the preview stays when the pointer leaves the tree";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
}

TEST_F(BookmarkCommentJourney, ACommentOnSelectedWordsShowsItsMemoInTheOtherTabOfTheDocument)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    // The manual's first topic once more, in a new tab by its menu.
    const QPoint topic(kContentsTopicX, kContentsFirstRowY);
    const QRect menu(topic.x() + 14, topic.y() + kTreeRowHeight / 2 + 2, 140, 90);
    desktop.Click(At(topic), 3);
    QList<QRect> items;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Settle();
            return (items = TextLines(menu, false, 100)).size() == 4;
        },
        15000, WaitPump::Messages));
    // A click the menu did not take while the machine was busy is given again while the
    // menu still shows.
    QList<QRect> tabs;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && TextLines(menu, false, 100).size() != 4)
            break;
        desktop.Click(At(items[1].left() + 10, items[1].center().y()));
        if (WaitUntil([&] { return (tabs = StripTabs()).size() == 3; }, 8000, WaitPump::Messages))
            break;
    }
    ASSERT_TRUE(WaitUntil([&] { return (tabs = StripTabs()).size() == 3; }, 12000, WaitPump::Messages))
        << tabs.size() << " tabs";

    // Words of the page's first paragraph selected by a drag, then the add-comment button.
    const QRect page = PageArea();
    QList<QRect> text;
    ASSERT_TRUE(WaitUntil([&] { return (text = TextLines(page, false)).size() >= 3; }, 15000, WaitPump::Messages));
    const QRect paragraph = text[1];
    desktop.Drag(At(paragraph.left() + 2, paragraph.center().y()),
                 At(paragraph.left() + paragraph.width() / 2, paragraph.center().y()));
    ASSERT_TRUE(WaitForEnabled(kCommentAddX));
    desktop.Click(ToolbarButton(kCommentAddX));
    const QRect dialog = WaitForDialog(QStringLiteral("Add comment"));
    ASSERT_FALSE(dialog.isEmpty()) << "no comment dialog: " << Boxes().join(u'\n').toStdString();
    desktop.Type(QStringLiteral("Check the seal first"));
    Settle();
    desktop.SaveShot(QStringLiteral("comment-dialog"));
    desktop.Click(dialog.topLeft() + QPoint(300, 195));
    ASSERT_TRUE(WaitForDialogGone(QStringLiteral("Add comment")));

    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_NE(io, nullptr);
    const QString tree = io->GetMemoFileName(false, 0);
    ASSERT_TRUE(WaitUntil([&] { return FileText(tree).contains(QLatin1String("Check the seal first")); }, 20000,
                          WaitPump::Messages))
        << FileText(tree).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return CountPixels(Shot(PageArea()), kAnchorColor, 8) > 20; }, 15000,
                          WaitPump::Messages))
        << "no memo in the tab it was added in";

    // The first tab of the same document shows the memo as well.
    tabs = StripTabs();
    ASSERT_EQ(tabs.size(), 3);
    desktop.Click(At(tabs[1].left() + 20, kTabStripHeight / 2));
    desktop.MoveTo(At(tabs[1].left() + 20, kTabStripHeight + kToolbarHeight + 40));
    // The other tab's page is the same topic, memo and all: the check below holds for it only
    // once the strip shows that tab active (its body in the active tab's grey).
    const QRect body(tabs[1].left() + 20, kTabStripHeight - 2, 1, 1);
    ASSERT_TRUE(WaitForPixels(body, [](const QImage& Image) { return CountPixels(Image, qRgb(92, 92, 92), 2) == 1; }))
        << "the click did not make the document's first tab active";
    EXPECT_TRUE(WaitUntil([&] { return CountPixels(Shot(PageArea()), kAnchorColor, 8) > 20; }, 15000,
                          WaitPump::Messages))
        << "the other tab of the document shows no memo";
    desktop.SaveShot(QStringLiteral("comment-second-tab"));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("comment-added"));
}

} // namespace
