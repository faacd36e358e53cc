// Printing as a user does it: a page of the user's own documentation opened in a tab,
// the side bar's print button, and the print service's dialog answered with its Print
// button. The machine has no printer queue: the suite's PDF printer writes the page into
// a file of the test's folder.

#include "JourneyFixture.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

class PrintJourney : public JourneyTest {
protected:
    // The print service's dialog in the window layer, once it is shown.
    win::HWND PrintDialog() const
    {
        win::HWND found = 0;
        win::EnumWindows([&](win::HWND Window) {
            if (win::GetClassName(Window) == QLatin1String("TfrmPRINT") && win::IsWindowVisible(Window)) {
                found = Window;
                return false;
            }
            return true;
        });
        return found;
    }
    static QString PdfText(const QString& File)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {File, QStringLiteral("-")});
        if (!p.waitForFinished(60000))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

} // namespace

TEST_F(PrintJourney, ThePageShownIsPrintedIntoAPdfFileFromTheSideBarsPrintButton)
{
    const QString printed = ScratchFolder() + QStringLiteral("/printed");
    ASSERT_TRUE(QDir().mkpath(printed));
    // No printer queues (no print server answers), only the PDF printer into that folder.
    ScopedEnv pdf("FOLVANE_PDF_PRINTER", QFile::encodeName(printed));
    ScopedEnv cups("CUPS_SERVER", QFile::encodeName(ScratchFolder() + QStringLiteral("/no-print-server.sock")));
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    AddFolderToLibrary({{QStringLiteral("index.html"),
                         "<!DOCTYPE html>\n<html><head><title>Print check</title></head><body>\n"
                         "<h1>Print check</h1>\n<p>The seal of the pump is changed every spring.</p>\n"
                         "</body></html>\n"}},
                       QStringLiteral("Print journey"));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Print journey"))) << "the documentation does not open";

    // The print button stands below the menu button at the top of the side bar; the
    // pointer over it, it is drawn enabled (light) once the window has found a printer.
    const QPoint print = At(kSideBarWidth / 2, 4 + 32 + 16);
    desktop.MoveTo(print);
    EXPECT_TRUE(WaitForPixels(QRect(4, 4 + 32 + 4, 28, 24), [](const QImage& Image) {
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                if (qGray(Image.pixel(x, y)) > 180)
                    return true;
        return false;
    })) << "the print button is not enabled";
    const QImage screenBefore = desktop.Grab();
    desktop.Click(print);
    win::HWND dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = PrintDialog()) != 0; }, 30000, WaitPump::Messages))
        << "no print dialog: " << Boxes().join(u'\n').toStdString();
    win::DWORD process = 0;
    win::GetWindowThreadProcessId(dialog, &process);
    std::uint32_t window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = desktop.FindWindow(process, QStringLiteral("Print - "))) != 0; },
                          15000, WaitPump::Messages));
    // The dialog names the manual.
    EXPECT_TRUE(win::GetWindowText(dialog).contains(QLatin1String("Print journey")))
        << win::GetWindowText(dialog).toStdString();
    const QRect area = desktop.WindowRect(window);
    ASSERT_FALSE(area.isEmpty());
    // The dialog has painted once its place shows other pixels than before, and has come
    // to rest once two pictures of it are the same.
    QImage last;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QImage now = desktop.Grab(area);
            const bool rest = now != screenBefore.copy(area) && now == last;
            last = now;
            return rest;
        },
        15000, WaitPump::Messages))
        << "the print dialog does not paint";
    desktop.SaveShot(QStringLiteral("print-dialog-from-viewer"));
    // Print, at 290, 258 (120 x 30) of the dialog.
    desktop.Click(area.topLeft() + QPoint(290 + 60, 258 + 15));

    QStringList files;
    ASSERT_TRUE(WaitUntil(
        [&] {
            files = QDir(printed).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            return !files.isEmpty() && PrintDialog() == 0 && !win::IsWindow(dialog);
        },
        60000, WaitPump::Messages))
        << "nothing printed";
    const QString file = QDir(printed).filePath(files.first());
    ASSERT_TRUE(WaitUntil([&] { return PdfText(file).contains(QLatin1String("every spring")); }, 30000,
                          WaitPump::Messages))
        << PdfText(file).toStdString();
    // The page's files go with the job, once the print service has ended.
    QStringList left;
    EXPECT_TRUE(WaitUntil(
        [&] {
            left.clear();
            for (const QString& pattern : {QStringLiteral("*.wmf"), QStringLiteral("PS*.tmp")}) {
                QProcess find;
                find.start(QStringLiteral("find"), {dataRoot, QStringLiteral("-name"), pattern});
                find.waitForFinished(30000);
                left += QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            }
            return left.isEmpty();
        },
        30000, WaitPump::Messages))
        << left.join(u'\n').toStdString();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("print-page-done"));
}
