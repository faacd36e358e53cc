// The main road as a user meets it: the sample library made by makefol and registered by
// lxdbconv, the database server and the content server running from the server folder,
// the installed lxreader started as the launcher starts it on a display of the test's
// own, and a start action that opens the first manual of a model type, handed over by a
// later start of the launcher or given to the first start. What the user must see then is
// read off the screen: the window's caption names the manual's tab, the page shows the
// manual's text in place of the search page, and the navigation pane's contents mark the
// page's topic. With FOLVANE_MAINROAD_SHOTS naming a folder, the window is saved there
// at each test's end.

#include "SampleLibrary.h"
#include "ServedViewerFixture.h"
#include "XvfbDisplay.h"

#include "FolPackage.h"

#include "KesCommandOption.h"

#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <cstdlib>

namespace {

// The main window's fixed layout, in client coordinates (no window manager: the window's
// frame is its client area): the side bar, the tab strip and toolbar above the work area,
// the status bar below it; the navigation pane up to its right edge with a manual's
// contents in its lower row, the page past the pane's splitter.
constexpr int kSideBarWidth = 36;
constexpr int kWorkTop = 25 + 30;
constexpr int kStatusHeight = 24;
constexpr int kNavigationPaneRight = 250;
constexpr int kContentsTop = 360;
constexpr int kPageLeft = 275;
// The search page's box is a band of this colour (a page's text and links have a few
// pixels of it at their edges); the contents' current topic is drawn in the first colour
// with the focus and in the second without.
constexpr QRgb kSearchBoxColor = qRgb(0xD2, 0xDB, 0xEE);
constexpr QRgb kCurrentTopic = qRgb(0xC0, 0xC6, 0xD0);
constexpr QRgb kCurrentTopicUnfocused = qRgb(0xA0, 0xA0, 0xA0);

bool Near(QRgb A, QRgb B, int Tolerance)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

QRect PageArea(const QImage& Window)
{
    return QRect(kPageLeft, kWorkTop, Window.width() - kPageLeft, Window.height() - kWorkTop - kStatusHeight);
}

QRect ContentsArea(const QImage& Window)
{
    return QRect(kSideBarWidth, kContentsTop, kNavigationPaneRight - kSideBarWidth,
                 Window.height() - kStatusHeight - kContentsTop);
}

// Pixels of Area near Color.
int Count(const QImage& Window, const QRect& Area, QRgb Color, int Tolerance = 8)
{
    int n = 0;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            n += Near(Window.pixel(x, y), Color, Tolerance);
    return n;
}

bool SearchBoxShown(const QImage& Window)
{
    return Count(Window, PageArea(Window), kSearchBoxColor) > 1000;
}

// Rows of Area with dark ink on them: the lines of a page's text.
int InkRows(const QImage& Window, const QRect& Area)
{
    int rows = 0;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            if (qGray(Window.pixel(x, y)) < 100) {
                ++rows;
                break;
            }
    return rows;
}

// The band of the contents' current topic: six rows or more of it, 30 pixels a row.
bool TopicMarked(const QImage& Window)
{
    const QRect area = ContentsArea(Window);
    int band = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int marked = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = Window.pixel(x, y);
            marked += Near(c, kCurrentTopic, 8) || Near(c, kCurrentTopicUnfocused, 8);
        }
        band = marked >= 30 ? band + 1 : 0;
        if (band >= 6)
            return true;
    }
    return false;
}

class MainRoadTest : public ServedViewerTest {
protected:
    void SetUp() override
    {
        ServedViewerTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(display_.Start(1280, 1024));
        ASSERT_NO_FATAL_FAILURE(InstallServers());
        RegisterSampleLibrary(ScratchFolder() + QStringLiteral("/samples"));
        ASSERT_NO_FATAL_FAILURE(StartServers(QStringLiteral("47471-47490")));
    }

    // The viewer as the launcher starts it, drawn on the test's display.
    win::HWND Start(const QStringList& Args)
    {
        ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        if (!StartViewer(viewer, Args))
            return 0;
        return WaitForViewerWindow(viewer, kWaitMs);
    }

    // The window's pixels as the screen shows them; null while it has no place.
    QImage Shot(win::HWND Window) const
    {
        win::WindowFrame frame;
        if (!win::GetWindowFrame(Window, &frame) || frame.width < kPageLeft + 100 || frame.height < kContentsTop + 100)
            return QImage();
        const QImage screen = display_.Grab();
        return screen.isNull() ? screen : screen.copy(frame.x, frame.y, frame.width, frame.height);
    }

    // Waits until the window shows a manual's page: text on it and no search box, and
    // the contents marking its topic; its last picture in Seen.
    bool WaitForManualShown(win::HWND Window, QImage& Seen)
    {
        return WaitUntil(
            [&] {
                Seen = Shot(Window);
                return !Seen.isNull() && !SearchBoxShown(Seen) &&
                       InkRows(Seen, PageArea(Seen)) >= 10 && TopicMarked(Seen);
            },
            kWaitMs, WaitPump::Messages);
    }

    // The caption once it names a manual tab.
    QString WaitForTabTitle(win::HWND Window)
    {
        QString title;
        WaitUntil(
            [&] {
                title = win::GetWindowText(Window);
                return title != QStringLiteral("Folvane Viewer");
            },
            kWaitMs, WaitPump::Messages);
        return title;
    }

    void Save(const QImage& Window, const char* Name)
    {
        const QByteArray folder = qgetenv("FOLVANE_MAINROAD_SHOTS");
        if (!folder.isEmpty() && !Window.isNull())
            Window.save(QString::fromLocal8Bit(folder) + u'/' + QLatin1String(Name) + QStringLiteral(".png"));
    }

    XvfbDisplay display_;
};

TEST_F(MainRoadTest, TheFirstSampleManualOpensInATabOfTheViewer)
{
    // As the launcher starts it; the window option makes it take start actions later.
    const win::HWND window = Start({QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-W:3")});
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kWaitMs, WaitPump::Messages));
    // The search page is shown, no manual's contents.
    QImage before;
    ASSERT_TRUE(WaitUntil(
        [&] {
            before = Shot(window);
            return !before.isNull() && SearchBoxShown(before);
        },
        kWaitMs, WaitPump::Messages))
        << "the search page's box is not drawn";
    EXPECT_FALSE(TopicMarked(before));
    Save(before, "mainroad-search-page");
    EXPECT_EQ(win::GetWindowText(window), QStringLiteral("Folvane Viewer"));

    // A later start through the launcher hands its options to the running viewer, as the
    // launcher's own code does it.
    TKesCommandOption later(false);
    later.ParseArguments({QStringLiteral("FolvaneViewer"), QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-T:Manual")});
    ASSERT_TRUE(later.ForwardToViewer(window, QString()));

    const QString title = WaitForTabTitle(window);
    EXPECT_TRUE(title.startsWith(QStringLiteral("Folvane Viewer - "))) << title.toStdString();
    EXPECT_TRUE(title.contains(folpack::SampleManuals().at(0).Title)) << title.toStdString();
    QImage shown;
    EXPECT_TRUE(WaitForManualShown(window, shown)) << "the manual's page or its current topic is not drawn";
    // The opening has waited for the page: the viewer boots no longer and nothing was
    // reported as wrong.
    EXPECT_TRUE(WaitUntil([&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().value(0).text.toStdString();
    Save(shown, "mainroad-handed-over");
}

TEST_F(MainRoadTest, AFirstStartWithModelTypesOpensTheFirstManualOfTheType)
{
    const win::HWND window = Start({QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-W:3"), QStringLiteral("-T:Manual")});
    ASSERT_NE(window, 0u);
    const QString title = WaitForTabTitle(window);
    EXPECT_TRUE(title.startsWith(QStringLiteral("Folvane Viewer - "))) << title.toStdString();
    EXPECT_TRUE(title.contains(folpack::SampleManuals().at(0).Title)) << title.toStdString();
    QImage shown;
    EXPECT_TRUE(WaitForManualShown(window, shown)) << "the manual's page or its current topic is not drawn";
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().value(0).text.toStdString();
    Save(shown, "mainroad-first-start");
}

} // namespace
