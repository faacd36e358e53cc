// The real lxreader with the real lxreadlg.so beside it, on a display of its own: the
// converter's list of files that failed comes up in the library's message list box over
// the viewer's window, and a key press answers it. With FOLVANE_DIALOG_SHOTS naming a
// folder, the screen is saved there while the box is up.

#include "ViewerProgram.h"
#include "XvfbDisplay.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

class ReaderDialogProgram : public ViewerProgramTest {
protected:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(display_.Start(1280, 1024));
        // The library itself in place of the program folder's stand-in, with its texts.
        QFile::remove(prog_ + QStringLiteral("lxreadlg.so"));
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("lxreadlg.so")), prog_ + QStringLiteral("lxreadlg.so")));
        QFile texts(prog_ + QStringLiteral("language/0009.dat"));
        ASSERT_TRUE(texts.open(QIODevice::ReadOnly));
        QByteArray all = texts.readAll();
        texts.close();
        all.replace("[end]", "READDLG.MSGLST.OK=OK\r\nREADER.MAIN.CONVLIST=- \r\n"
                             "READER.MAIN.CONVERRLST=These packages could not be converted:\r\n[end]");
        WriteFile(texts.fileName(), all);
    }
    XvfbDisplay display_;
};

TEST_F(ReaderDialogProgram, TheConvertersFailuresComeUpInTheMessageListBox)
{
    TestProcess service;
    ASSERT_TRUE(StartService(service));
    TestProcess viewer;
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ASSERT_TRUE(StartViewer(viewer));
    const win::HWND window = WaitForViewerWindow(viewer, 20000);
    ASSERT_NE(window, 0u);
    const QString results = KesGetIOManager()->GetRegEpubFolder() + QStringLiteral("CR") +
                            QString::number(window, 16).toUpper().rightJustified(8, u'0') + QStringLiteral(".eres");
    ASSERT_TRUE(QDir().mkpath(KesGetIOManager()->GetRegEpubFolder()));
    WriteFile(results, "<ERRORFILES>\r\nFVA100ENG_B.fol\r\nFVB200ENG_A.fol\r\n<EOF>\r\n");
    win::PostMessage(window, KesMsgLxDbConvResMessage(), 3, 0);

    win::HWND box = 0;
    ASSERT_TRUE(WaitUntil([&] { return (box = win::FindWindow(QStringLiteral("TKesLxReaderMsgLstBox"))) != 0; },
                          20000, WaitPump::Messages));
    EXPECT_EQ(win::GetWindowText(box), QStringLiteral("Folvane Viewer"));
    // Drawn: the box stands in the middle of the viewer's window, which is in the middle
    // of the screen; a window not painted yet is black there.
    QImage screen;
    EXPECT_TRUE(WaitUntil(
        [&] {
            screen = display_.Grab();
            const QRgb middle = screen.pixel(screen.width() / 2, screen.height() / 2);
            return !screen.isNull() && qRed(middle) + qGreen(middle) + qBlue(middle) > 0;
        },
        10000));
    const QByteArray folder = qgetenv("FOLVANE_DIALOG_SHOTS");
    if (!folder.isEmpty())
        screen.save(QString::fromLocal8Bit(folder) + QStringLiteral("/viewer-msglist.png"));
    EXPECT_FALSE(QFile::exists(results)) << "the list was read and its file deleted";
    // OK is the default button: Return answers it and the box goes.
    EXPECT_TRUE(WaitUntil(
        [&] {
            display_.Key(0xff0d);
            return WaitUntil([&] { return !win::IsWindow(box); }, 1000, WaitPump::Messages);
        },
        20000));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(viewer.WaitForExit(20000));
}

} // namespace
