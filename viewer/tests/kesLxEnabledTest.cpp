// The enabled-control panel: its three switches, the order of its event and its state,
// and the disable that any program of the session sends.

#include "kesLxEnabled.h"

#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QList>

#include <memory>
#include <vector>

namespace {

class EnabledPanelTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        KesSetMessageRegistrar(nullptr);
    }
    void TearDown() override
    {
        KesSetMessageRegistrar(nullptr);
        FolvaneTest::TearDown();
    }
    // A loaded panel (as a form leaves it) whose events are recorded as
    // (new state, the panel's own Enabled state when the event came).
    std::unique_ptr<TLxEnabledCtrlPanel> MakePanel()
    {
        auto panel = std::make_unique<TLxEnabledCtrlPanel>(nullptr);
        panel->Loaded();
        panel->OnChange = [this, p = panel.get()](vcl::TObject* Sender, bool ANewEnabled) {
            EXPECT_EQ(Sender, p);
            events_.push_back({ANewEnabled, p->GetEnabled()});
        };
        return panel;
    }
    void Remote(TLxEnabledCtrlPanel& Panel, win::WPARAM Count, win::LPARAM LParam = 0)
    {
        win::SendMessage(Panel.GetHiddenWindow(), KesMsgLxReaderDisabled(), Count, LParam);
    }
    struct Event {
        bool newEnabled;
        bool enabledAtEvent;
        friend bool operator==(const Event&, const Event&) = default;
    };
    std::vector<Event> events_;
};

} // namespace

TEST_F(EnabledPanelTest, LocalAndOwnerSwitches)
{
    auto panel = std::make_unique<TLxEnabledCtrlPanel>(nullptr);
    // What the form streams in before it is loaded does not count.
    panel->SetCtrlEnabled(false);
    EXPECT_TRUE(panel->GetCtrlEnabled());
    panel.reset();

    panel = MakePanel();
    panel->SetCtrlEnabled(false);
    // The event comes while the panel is still enabled, then it is disabled.
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}}));
    EXPECT_FALSE(panel->GetEnabled());
    EXPECT_FALSE(panel->GetCtrlEnabled());
    panel->SetCtrlEnabled(true);
    // Enabled first, then the event.
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}, {true, true}}));

    events_.clear();
    panel->SetTermEnabled(false);
    panel->SetTermEnabled(false);
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}}));
    panel->SetCtrlEnabled(true);
    EXPECT_FALSE(panel->GetCtrlEnabled());
    panel->SetTermEnabled(true);
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}, {true, true}}));
    panel->SetTermEnabled(true);
    EXPECT_EQ(events_.size(), 2u);
}

TEST_F(EnabledPanelTest, RemoteDisableSetsTheStateFromEachMessage)
{
    auto panel = MakePanel();
    ASSERT_NE(panel->GetHiddenWindow(), 0u);
    Remote(*panel, 1);
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}}));
    EXPECT_FALSE(panel->GetCtrlEnabled());
    // No counting: 2 then 1 stays disabled, one 0 releases.
    Remote(*panel, 2);
    Remote(*panel, 1);
    EXPECT_EQ(events_.size(), 1u);
    // Another panel's announcement changes nothing.
    Remote(*panel, 0, win::LPARAM(0x1234));
    EXPECT_FALSE(panel->GetEnabled());
    Remote(*panel, 0);
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}, {true, true}}));

    // A local disable during a remote one changes nothing visible, and the panel stays
    // disabled when the remote one ends.
    events_.clear();
    Remote(*panel, 1);
    panel->SetCtrlEnabled(false);
    Remote(*panel, 0);
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}}));
    EXPECT_FALSE(panel->GetEnabled());
    // A negative count releases as well.
    panel->SetCtrlEnabled(true);
    Remote(*panel, 3);
    Remote(*panel, win::WPARAM(-1));
    EXPECT_TRUE(panel->GetEnabled());
}

TEST_F(EnabledPanelTest, APanelAnnouncesItselfAndFollowsABroadcastOfAnotherProgram)
{
    QList<win::LPARAM> announced;
    win::WindowParams params;
    params.className = QStringLiteral("TFvListener");
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxReaderDisabled())
            announced.append(m.lParam);
        return win::DefWindowProc(m);
    };
    const win::HWND listener = win::CreateWindow(params);
    ASSERT_NE(listener, 0u);
    auto first = MakePanel();
    auto second = MakePanel();
    // Each new panel tells every top-level window of its hidden window.
    EXPECT_TRUE(WaitUntil([&] { return announced.contains(win::LPARAM(second->GetHiddenWindow())); }, 5000,
                          WaitPump::Messages));
    EXPECT_TRUE(announced.contains(win::LPARAM(first->GetHiddenWindow())));
    EXPECT_TRUE(first->GetEnabled());

    TestProcess peer;
    ASSERT_TRUE(peer.Start(QStringLiteral("viewerpeer")));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("ready")).isEmpty());
    peer.SendLine(QStringLiteral("broadcast 1"));
    EXPECT_TRUE(WaitUntil([&] { return !first->GetEnabled() && !second->GetEnabled(); }, 5000, WaitPump::Messages));
    EXPECT_EQ(events_, (std::vector<Event>{{false, true}, {false, true}}));
    peer.SendLine(QStringLiteral("broadcast 0"));
    EXPECT_TRUE(WaitUntil([&] { return first->GetEnabled() && second->GetEnabled(); }, 5000, WaitPump::Messages));
    EXPECT_EQ(events_.size(), 4u);
    win::DestroyWindow(listener);
}
