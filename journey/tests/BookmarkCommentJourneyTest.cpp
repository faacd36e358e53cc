// The shown page bookmarked through the dialog, into a folder made on the way: the
// bookmark and its thumbnail are written and the bookmark tree shows it. A comment added on selected words of a page: its memo
// shows in the other tab of the same document.

#include "JourneyFixture.h"

#include "LxUserDataTreeCollection.h"
#include "kesLxFovIOManager.h"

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
    desktop.Click(dialog.topLeft() + QPoint(460, 49));
    desktop.Type(QStringLiteral("Pumps"));
    desktop.Key(QStringLiteral("Return"));
    desktop.Click(dialog.topLeft() + QPoint(300, 19));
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
    desktop.Click(At(items[1].left() + 10, items[1].center().y()));
    QList<QRect> tabs;
    ASSERT_TRUE(WaitUntil([&] { return (tabs = StripTabs()).size() == 3; }, 20000, WaitPump::Messages))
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
    EXPECT_TRUE(WaitUntil([&] { return CountPixels(Shot(PageArea()), kAnchorColor, 8) > 20; }, 15000,
                          WaitPump::Messages))
        << "the other tab of the document shows no memo";
    desktop.SaveShot(QStringLiteral("comment-second-tab"));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("comment-added"));
}

} // namespace
