// The tray icon's picture, tip and balloon for the states of the shared folder.

#include "FolvaneTest.h"

#include "LxDSTrayState.h"

#include "OstTaskTray.h"
#include "kesLxLanguageMgr.h"

#include "VclForms.h"

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// Puts a recorder in place of the system's tray: each notification is stored with its message and
// data and reported as successful, so a test can see what would have gone to the taskbar.
class TrayStateTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        auto& texts = language.GetTexts();
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.DISP.ERROR"), QStringLiteral("unreachable"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.DISP.UNSUP"), QStringLiteral("newer"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.DISP.CANNOT"), QStringLiteral("unusable"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.DISP.DELAY"), QStringLiteral("slow"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.DISP.ACCESS"), QStringLiteral("copying"), 0);
        TOstTrayShell shell;
        shell.TaskbarExists = [] { return true; };
        shell.TaskbarRect = [](TRect&) { return false; };
        shell.NotifyIcon = [this](DWORD message, const TOstNotifyIconData& data) {
            requests.push_back({message, data});
            return true;
        };
        saved = OstSetTrayShell(shell);
        form = std::make_unique<TForm>(nullptr);
        // The form is the owner and frees the tray icon, hence the plain pointer.
        tray = new TOstTaskTray(form.get());
        form->HandleNeeded();
        tray->Loaded();
        tray->SetVisible(true);
        state = std::make_unique<TLxDSTrayState>(tray, &language);
    }
    void TearDown() override
    {
        // The order matters: the state works on the tray icon, so it goes before the form that
        // owns the icon. The recorder is taken out last, so requests sent meanwhile still reach it
        // and not the saved shell.
        state.reset();
        form.reset();
        OstSetTrayShell(saved);
        FolvaneTest::TearDown();
    }
    struct Request {
        DWORD message;
        TOstNotifyIconData data;
    };
    TLxLanguageManager language;
    std::vector<Request> requests;
    TOstTrayShell saved;
    std::unique_ptr<TForm> form;
    TOstTaskTray* tray = nullptr;
    std::unique_ptr<TLxDSTrayState> state;
};

TEST_F(TrayStateTest, TheIconAndTipFollowTheShareStateAndBusy)
{
    struct Case {
        bool sharing, busy, dbBusy;
        int netState;
        int icon;
        const char* tip;
    };
    // The rows run in order on one state object, and the row with net state 0 relies on the 4
    // before it. In the two states tried both ways busy adds 5 to the icon: 0 becomes 5 and 1
    // becomes 6. The copying text appears only when the share has no trouble to report; otherwise
    // the trouble's text stays, as in the busy rows for 2 and 4.
    const std::vector<Case> cases = {
        {true, false, false, 5, 0, "Folvane Viewer"},
        {true, true, false, 5, 5, "Folvane Viewer\r\ncopying"},
        {true, false, false, 1, 4, "Folvane Viewer\r\nunreachable"},
        {true, true, false, 2, 8, "Folvane Viewer\r\nnewer"},
        {true, false, false, 3, 2, "Folvane Viewer\r\nunusable"},
        {true, true, false, 4, 6, "Folvane Viewer\r\nslow"},
        {true, false, false, 0, 1, "Folvane Viewer\r\nslow"}, // 0 keeps the last state
        {false, false, true, 3, 5, "Folvane Viewer"},          // the database server updates
        {false, false, false, 0, 0, "Folvane Viewer"},
    };
    for (const Case& c : cases) {
        state->SharingOn = c.sharing;
        state->Busy = c.busy;
        state->DatabaseServerBusy = c.dbBusy;
        // The three fields are only inputs; the icon and the tip are worked out in this call, so
        // it has to come after them.
        state->UpdateTrayState(win::BYTE(c.netState));
        EXPECT_EQ(state->GetIconIndex(), c.icon) << c.netState << " busy " << c.busy;
        EXPECT_EQ(state->GetTipText(), QString::fromLatin1(c.tip)) << c.netState;
        EXPECT_EQ(tray->GetTipDisplay(), QString::fromLatin1(c.tip));
    }
    // The row before passed state 3 with sharing off, and neither its icon nor its text appeared.
    EXPECT_EQ(state->GetNetState(), 0) << "sharing off forgets the state";
    ASSERT_FALSE(requests.empty());
    // The tip must also have reached the shell, not just the tray object.
    EXPECT_EQ(requests.back().data.Tip, QStringLiteral("Folvane Viewer"));
}

TEST_F(TrayStateTest, ARepeatedBalloonIsNotShownTwice)
{
    state->ShowBalloon(QStringLiteral("The share is slow"), mtbiWarning);
    EXPECT_TRUE(tray->GetShowBalloon());
    EXPECT_EQ(tray->GetBalloonMessage(), QStringLiteral("The share is slow"));
    EXPECT_EQ(tray->GetBalloonIcon(), mtbiWarning);
    // Counted after the first balloon, so any further request from the repeat would show as a
    // difference.
    const size_t sent = requests.size();
    state->ShowBalloon(QStringLiteral("The share is slow"), mtbiWarning);
    EXPECT_EQ(requests.size(), sent) << "nothing goes to the shell again";
    // An empty text hides the balloon and also takes the place of the remembered one, which is why
    // the same warning is shown again below.
    state->ShowBalloon(QString(), mtbiInfomation);
    EXPECT_FALSE(tray->GetShowBalloon());
    state->ShowBalloon(QStringLiteral("The share is slow"), mtbiWarning);
    EXPECT_TRUE(tray->GetShowBalloon()) << "after another text the same one shows again";
}

} // namespace
