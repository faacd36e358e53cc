// The main window in this process: a start without the installed program files leaves
// it unusable, and an exception that reaches the application is logged.

#include "MainUnit.h"

#include "KesCommandOption.h"

#include "IOManagerTest.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclControls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRoots.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>

namespace {

class MainWindowTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes_ << text;
            return win::IDOK;
        });
    }
    void TearDown() override
    {
        win::SetMessageBoxHandler(previous_);
        vcl::Application->OnException = nullptr;
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }
    win::MessageBoxHandler previous_;
    QStringList boxes_;
};

} // namespace

TEST_F(MainWindowTest, AnExceptionReachingTheApplicationIsLogged)
{
    TKesLXReader000 form(nullptr);
    form.Loaded();
    // The test program's folder holds no language files: the start check failed.
    EXPECT_FALSE(form.GetStartChecked());
    EXPECT_FALSE(form.GetVisible());
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_EQ(form.ClassName(), KesLXReaderClassName);

    vcl::RunGuarded(&form, [] { throw std::out_of_range("index 7"); });
    vcl::RunGuarded(&form, [] { throw 42; });
    const QByteArray log = ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxreader.log"));
    EXPECT_TRUE(log.contains("ApplicationOnException: std::out_of_range E=index 7")) << log.toStdString();
    EXPECT_TRUE(log.contains("ApplicationOnException: unknown E=")) << log.toStdString();
    // Nothing was shown.
    EXPECT_EQ(boxes_.size(), 1);
}

// Options handed over while earlier ones wait for their turn are refused, and their
// command file is left unread; the window counts as booting until the first ones ran.
TEST_F(MainWindowTest, AHandOverWhileOneIsPendingIsRefusedUnread)
{
    TKesLXReader000 form(nullptr);
    form.Loaded();
    const win::HWND window = form.Handle();
    const win::UINT cmdOpt = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_CMDOPT"));
    const QString file = TKesCommandOption::GetCommandFileName(window);
    ASSERT_TRUE(win::EnsurePrivateFolder(TKesCommandOption::GetCommandFolder()));
    const QByteArray options = "\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n\"-T:AB-100\"\r\n";

    // Before the first show nothing is taken.
    WriteFile(file, options);
    EXPECT_EQ(win::SendMessage(window, cmdOpt, 1, win::LPARAM(window)), 100);
    EXPECT_FALSE(QFile::exists(file));
    // The first show is done (a test's own arguments are no viewer start: it closes).
    win::SendMessage(window, KesMsgShowAfter(), 0, 0);
    EXPECT_EQ(win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0), 0);

    WriteFile(file, options);
    EXPECT_EQ(win::SendMessage(window, cmdOpt, 1, win::LPARAM(window)), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(form.GetCommandOption()->TypesText, QStringLiteral("AB-100"));
    EXPECT_EQ(win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0), win::LRESULT(window));

    WriteFile(file, "\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n\"-T:CD-200\"\r\n");
    EXPECT_EQ(win::SendMessage(window, cmdOpt, 1, win::LPARAM(window)), 100);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(form.GetCommandOption()->TypesText, QStringLiteral("AB-100"));
}
