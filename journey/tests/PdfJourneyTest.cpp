// A PDF manual as a user opens it: chosen in the product tree, the manual's tab opens and
// the notice comes up before the PDF reader; the user ticks "do not show again" and
// answers OK, and the suite's reader shows the manual at its page. Opened once more, the
// reader comes without the notice. The viewer counts the readers it started and closes
// them when "WM_REQUESTCLOSE_ACROBAT" asks it to, as the data-share settings do before
// they move the library.

#include "JourneyFixture.h"

#include "OstRegUtl.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"
#include "WinX11Clients.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <vector>

namespace {

const QString kNoticeClass = QStringLiteral("TKesLxReaderPDFMsgBox");
const QString kReaderClass = QStringLiteral("TFolvanePdfReader");

class PdfJourney : public JourneyTest {
protected:
    // The readers' windows in the window layer, in the order found.
    static QList<win::HWND> Readers()
    {
        QList<win::HWND> readers;
        win::EnumWindows([&](win::HWND Window) {
            if (win::GetClassName(Window) == kReaderClass && win::IsWindowVisible(Window))
                readers << Window;
            return true;
        });
        return readers;
    }
    // The notice's place on the screen: its client area, found by its process and its
    // caption, which the main window's begins with.
    QRect NoticeArea(win::HWND Notice) const
    {
        ScopedEnv display("DISPLAY", desktop.Display().toUtf8());
        std::vector<win::X11ClientWindow> windows;
        win::EnumX11ClientWindows(windows);
        for (const win::X11ClientWindow& w : windows)
            if (w.visible && w.processId == win::DWORD(ViewerProcess()) && w.title == win::GetWindowText(Notice))
                return desktop.WindowRect(w.window);
        return QRect();
    }
    // The PDF manual chosen by the keys in the second language's product tree: its first
    // line chosen with the mouse, the levels opened down to the first model, the next
    // model (FV-P300) opened down to its document, and Return on it.
    void OpenPdfManual()
    {
        const QRect trees(kSideBarWidth, kTreeFirstRowY - kTreeRowHeight, 210, kTreeRowHeight * 14);
        QImage shown = Shot(trees);
        desktop.Click(At(kTreeTextX + 10, kSecondTreeFirstRowY));
        WaitForChange(trees, shown, 2000);
        for (const char* key : {"Right", "Right", "Right", "Right", "Right", "Right", "Down", "Right", "Right", "Right",
                                "Right", "Return"}) {
            shown = Shot(trees);
            desktop.Key(QLatin1String(key));
            WaitForChange(trees, shown, 2000);
        }
    }
    // The first line of the second language's product tree, below the first one's, and
    // the first line of a manual's contents.
    static constexpr int kSecondTreeFirstRowY = 233;
    static constexpr int kContentsFirstRowY = 368;
    // Whether the reader's window is on the screen with its page: the page's white, and
    // the text on it.
    bool ReaderShowsItsPage(win::HWND Reader)
    {
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(Reader, &process);
        return WaitUntil(
            [&] {
                const std::uint32_t x = desktop.FindWindow(process, QStringLiteral("FVP300JPN_A.pdf"));
                const QImage shown = x ? desktop.Grab(desktop.WindowRect(x)) : QImage();
                return !shown.isNull() && CountPixels(shown, qRgb(255, 255, 255)) > shown.width() * shown.height() / 4 &&
                       CountPixels(shown, qRgb(0, 0, 0), 60) > 30;
            },
            20000, WaitPump::Messages);
    }
};

} // namespace

TEST_F(PdfJourney, ThePdfManualOpensInTheReaderAfterTheNoticeAndTheReadersAreClosedOnRequest)
{
    // The reader of English and Japanese manuals: the sample's PDF manual is Japanese.
    ASSERT_TRUE(KesWriteLanguageSetting({KesTwoLanguageId, 0x0009, 0x0011}));
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(OpenPdfManual());

    // The notice comes before the reader; the user ticks its box and answers OK.
    win::HWND notice = 0;
    ASSERT_TRUE(WaitUntil([&] { return (notice = win::FindWindow(kNoticeClass)) != 0; }, 30000, WaitPump::Messages))
        << "no notice before the reader";
    QRect area;
    ASSERT_TRUE(WaitUntil([&] { return !(area = NoticeArea(notice)).isEmpty(); }, 10000, WaitPump::Messages));
    ASSERT_TRUE(WaitUntil(
        [&] { return CountPixels(desktop.Grab(area), qRgb(255, 255, 255)) > area.width() * area.height() / 2; },
        10000, WaitPump::Messages))
        << "the notice is not drawn";
    EXPECT_TRUE(Readers().isEmpty()) << "the reader came before the notice was answered";
    // Its box and its OK button in the bottom row of the box.
    const QPoint box = area.topLeft() + QPoint(28, area.height() - 30);
    const QPoint ok = area.topLeft() + QPoint(area.width() - 100, area.height() - 30);
    const QRect tick(box - QPoint(8, 8), QSize(16, 16));
    const QImage unticked = desktop.Grab(tick);
    desktop.Click(box);
    EXPECT_TRUE(WaitUntil([&] { return desktop.Grab(tick) != unticked; }, 10000, WaitPump::Messages))
        << "the box does not show the tick";
    desktop.SaveShot(QStringLiteral("pdf-notice"));
    desktop.Click(ok);
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(notice); }, 10000, WaitPump::Messages));

    // The suite's reader shows the manual at its page.
    QList<win::HWND> readers;
    ASSERT_TRUE(WaitUntil([&] { return (readers = Readers()).size() == 1; }, 30000, WaitPump::Messages))
        << "no reader came up";
    EXPECT_TRUE(WaitUntil(
        [&] { return win::GetWindowText(readers[0]).startsWith(QStringLiteral("FVP300JPN_A.pdf - page 1 of 1")); },
        10000, WaitPump::Messages))
        << win::GetWindowText(readers[0]).toStdString();
    EXPECT_TRUE(ReaderShowsItsPage(readers[0])) << "the reader's page is not on the screen";
    int hide = 0;
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesAcrobatRegKey, QStringLiteral("HideMsg"), hide) &&
                hide == 1)
        << "the ticked box is not remembered";
    SaveEnd(QStringLiteral("pdf-reader"));

    // Back in the viewer (a click on its title bar right of the reader's window, which the
    // window manager answers by bringing the window to the front), a double click on the
    // manual's topic in the contents: the reader comes again, without the notice. A click
    // the desktop did not take while the machine was busy is given again.
    const QRect contents(kSideBarWidth, kContentsFirstRowY - kTreeRowHeight / 2, 200, kTreeRowHeight);
    const auto inFront = [](const QImage& Image) {
        return CountPixels(Image, qRgb(255, 255, 255)) < Image.width() * Image.height() / 2;
    };
    bool front = false;
    int clicks = 0;
    while (clicks < 3 && !front) {
        desktop.Click(QPoint(ClientRect().right() - 120, ClientRect().top() - 8));
        ++clicks;
        front = WaitForPixels(contents, inFront, 8000);
    }
    ASSERT_TRUE(front) << "the viewer did not come to the front";
    std::printf("the viewer came to the front after %d click(s)\n", clicks);
    desktop.DoubleClick(At(kTreeTextX + 40, kContentsFirstRowY));
    ASSERT_TRUE(WaitUntil([&] { return (readers = Readers()).size() == 2; }, 30000, WaitPump::Messages))
        << "no second reader came up";
    EXPECT_EQ(win::FindWindow(kNoticeClass), 0u) << "the notice came again";

    // The viewer counts its readers once it has taken the new one in (it answers while it
    // still looks for the new reader's window), then closes them and answers how many
    // are left.
    EXPECT_TRUE(WaitUntil([&] { return win::SendMessage(Viewer(), KesMsgRequestCloseAcrobat(), 0, 0) == 2; }, 10000,
                          WaitPump::Messages));
    EXPECT_EQ(win::SendMessage(Viewer(), KesMsgRequestCloseAcrobat(), 0, 1), 0);
    EXPECT_TRUE(WaitUntil([&] { return Readers().isEmpty(); }, 10000, WaitPump::Messages));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
}
