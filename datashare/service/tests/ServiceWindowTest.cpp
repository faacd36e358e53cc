// The service's main window in the test's own process: what its tray icon's clicks do,
// and the shut-down block that follows its close decision.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "WaitUntil.h"

#include "DSPopupMenuWindow.h"
#include "KesLXDataServer000.h"
#include "KesLXDSProgress000.h"

#include "OstShutdownBlockReason.h"
#include "OstTaskTray.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclMenus.h"
#include "WinMessageBox.h"
#include "WinWindows.h"

#include <QStringList>

using namespace vcl;

namespace {

// Drives the service's form inside the test process by sending it tray notifications, with the
// tray shell, the popup menu and the message boxes replaced by handlers. A right click leads to
// the popup handler, and choosing exit there leads on to the message box handler, which records
// the text in boxes_ and returns answer_. The shell is replaced before the form is built, and
// TearDown deletes the form before the former handlers return. Tests change answer_ or the chosen
// menu item between clicks to steer the next one.
class ServiceWindowTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        TOstTrayShell shell;
        // These answers let the form register its tray icon without a real taskbar: one is
        // reported as present, its rectangle as unavailable, and each icon call as successful.
        shell.TaskbarExists = [] { return true; };
        shell.TaskbarRect = [](TRect&) { return false; };
        shell.NotifyIcon = [](DWORD, const TOstNotifyIconData&) { return true; };
        savedShell_ = OstSetTrayShell(shell);
        // The lambda reads answer_ when a box is shown, not when it is installed. It holds this,
        // so the earlier handler must be back before the fixture is destroyed.
        savedBox_ = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT) {
            boxes_ << Text;
            return answer_;
        });
        form_ = new TKesLXDataServer000(nullptr);
        form_->Loaded();
        form_->FormShow();
        auto& texts = form_->LanguageManager->GetTexts();
        // The texts go into the form's own language manager, so the form must exist first. The
        // exit question is compared word for word in the right-click test.
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.EXIT.QUERY"), QStringLiteral("End the service?"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.MENU.OPEN"), QStringLiteral("Show progress"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.MENU.EXIT"), QStringLiteral("Exit"), 0);
    }
    void TearDown() override
    {
        // This also runs when no progress window is open, as after the right-click test.
        CloseProgressWindow();
        delete form_;
        // The right-click test's handler refers to that test's local variables, which are gone by
        // now.
        TDSPopupMenuWindow::SetPopupHandler(nullptr);
        win::SetMessageBoxHandler(savedBox_);
        OstSetTrayShell(savedShell_);
        // A test may have destroyed its viewer window already, so each handle is checked first.
        for (win::HWND window : windows_)
            if (win::IsWindow(window))
                win::DestroyWindow(window);
        FolvaneIOManagerTest::TearDown();
    }
    void Click(UINT Mouse)
    {
        // SendMessage returns only after the form has handled the click, so tests can check its
        // effects on the next line.
        win::SendMessage(form_->Handle(), TOstTaskTray::NotifyMessage(), form_->tryTASK->Identifier(), Mouse);
    }
    // A bare window of the viewer's class is enough to count as a running viewer; no viewer
    // process is started.
    win::HWND OpenViewer()
    {
        win::WindowParams params;
        params.className = KesLXReaderClassName;
        windows_.push_back(win::CreateWindow(params));
        return windows_.back();
    }

    TKesLXDataServer000* form_ = nullptr;
    TOstTrayShell savedShell_;
    win::MessageBoxHandler savedBox_;
    QStringList boxes_;
    int answer_ = win::IDNO;
    std::vector<win::HWND> windows_;
};

TEST_F(ServiceWindowTest, TheRightClickOffersExitOnlyWithoutAViewerAndAYesEndsTheService)
{
    struct Offer {
        bool open, exit;
    };
    std::vector<Offer> offers;
    bool chooseExit = false;
    // The enabled states are copied while the menu is up. Returning null stands for a menu closed
    // without a choice.
    TDSPopupMenuWindow::SetPopupHandler([&](TDSPopupMenuWindow* Window, QMenu*) -> TMenuItem* {
        offers.push_back({Window->mnuOPEN->Enabled, Window->mnuEXIT->Enabled});
        return chooseExit ? Window->mnuEXIT : nullptr;
    });

    const win::HWND viewer = OpenViewer();
    Click(WM_RBUTTONUP);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_FALSE(offers[0].exit) << "no exit while a viewer runs";
    EXPECT_FALSE(offers[0].open) << "nothing to show without a progress window";
    win::DestroyWindow(viewer);

    // Exit chosen and the question answered No: the service stays.
    chooseExit = true;
    answer_ = win::IDNO;
    Click(WM_RBUTTONUP);
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_TRUE(offers[1].exit);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0], QStringLiteral("End the service?"));
    EXPECT_FALSE(form_->Closing);
    // The flag is down again after a No, so the next click can ask once more and boxes_ grows to
    // 2.
    EXPECT_FALSE(form_->ExitQueryOpen);

    answer_ = win::IDYES;
    Click(WM_RBUTTONUP);
    EXPECT_EQ(boxes_.size(), 2);
    EXPECT_TRUE(form_->Closing);
    // Closing is set within the click itself, but stopping the timer and hiding the form may need
    // further messages, so this check pumps them.
    EXPECT_TRUE(WaitUntil([&] { return !form_->timeSYNC->GetEnabled() && !form_->GetVisible(); }, kWaitMs,
                          WaitPump::Messages));
}

TEST_F(ServiceWindowTest, TheLeftClickBringsTheHiddenProgressWindowBack)
{
    Click(WM_LBUTTONUP); // no progress window: nothing happens
    EXPECT_EQ(GetProgressWindow(), 0u);

    const win::HWND progress = form_->ShowActionProgress(QStringLiteral("Copying"), 1, 1, 6, 8, 0, 0, 0, 0, false,
                                                         true, true, false);
    ASSERT_NE(progress, 0u);
    HideProgressDialog();
    ASSERT_TRUE(GetProgressForm()->IsHidden());
    Click(WM_LBUTTONUP);
    EXPECT_FALSE(GetProgressForm()->IsHidden());
    EXPECT_FALSE(form_->QueryCanCloseMode(false)) << "an open progress window keeps the service";
    EXPECT_TRUE(form_->blkREASON->GetBlocked()) << "and blocks the end of the session";
    CloseProgressWindow();
    // The earlier refusal is kept until this time is reached; without the reset the old answer
    // could still be returned although the progress window is gone.
    form_->CanCloseCheckAt = 0;
    EXPECT_TRUE(form_->QueryCanCloseMode(false)) << "the answer is recomputed once its time has come";
}

} // namespace

namespace {

// The service decides to close while a command's progress comes in: the close request it
// posted is handled while the new progress window is set up (the set-up handles
// messages). The service and its progress window end; the window is not freed under its
// own set-up.
TEST_F(ServiceWindowTest, ACloseDuringTheProgressWindowsSetUpEndsBothCleanly)
{
    // No messages are handled between this call and the next, so the close request is still queued
    // when the progress window's set-up begins.
    form_->CloseService(QStringLiteral("closing"));
    const win::HWND progress = form_->ShowActionProgress(QStringLiteral("Copying"), 1, 2, 6, 8, 0, 0, 0, 0, false,
                                                         true, true, false);
    EXPECT_EQ(progress, 0u);
    EXPECT_EQ(GetProgressWindow(), 0u);
    // The lookup by class name would also find a window that still exists after GetProgressWindow
    // has stopped reporting it.
    EXPECT_EQ(KesFindClassWindow(KesLXDSProgressClassName), 0u);
    EXPECT_FALSE(form_->GetVisible());
}

} // namespace
