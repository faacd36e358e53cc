// The lock wait against a scripted data-share service: the request, the service's result
// messages and the polls that must agree twice before a change counts.

#include "WaitDialogFixture.h"

#include "LxQueryWaitManager.h"

#include "kesLxFolReferFile.h"

#include <QList>

namespace {

// Each test gets a fresh owner window and service. The states from every manager of a test land in
// the one list reported_, in the order they come.
class QueryWaitManagerTest : public FolvaneIOManagerTest {
protected:
    // Made once the test's own bundle is in place.
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        owner = std::make_unique<FakeViewer>();
        service = std::make_unique<FakeService>();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the windows and the service's mutex go while the base fixture is
        // still in place.
        service.reset();
        owner.reset();
        FolvaneIOManagerTest::TearDown();
    }
    // The callback keeps just the state and captures the fixture, so a manager must not outlive
    // the test; the tests hold it in a local variable.
    std::unique_ptr<TLxQueryWaitManager> MakeManager()
    {
        auto manager = std::make_unique<TLxQueryWaitManager>(owner->Window);
        manager->FirstDelay = 50;
        manager->FirstPollDelay = 100;
        manager->PollInterval = 100;
        manager->OnState = [this](TLxQueryWaitManager*, int, int State) { reported_ << State; };
        return manager;
    }
    // Sent, not posted, so the manager's own answer comes back and its state can be checked
    // straight away.
    win::LRESULT Result(TLxQueryWaitManager& Manager, win::WPARAM W, win::LPARAM L)
    {
        return win::SendMessage(Manager.GetWindow(), KesMsgLxDatSrvResult(), W, L);
    }

    std::unique_ptr<FakeViewer> owner;
    std::unique_ptr<FakeService> service;
    QList<int> reported_;
};

TEST_F(QueryWaitManagerTest, ARequestAsksForTheLockAndReportsTheFirstStateAfterTheDelay)
{
    auto manager = MakeManager();
    ASSERT_TRUE(manager->Request(recmEXC_DOCUMENT));
    // 0x0020 is the lock request, which the service answers with WaitLockAnswer, 1 unless a test
    // changes it.
    ASSERT_EQ(service->Count(0x0020), 1);
    EXPECT_EQ(service->Requests[0].Method, int(recmEXC_DOCUMENT));
    EXPECT_EQ(win::HWND(service->Requests[0].LParam), manager->GetWindow()) << "the service answers the hidden window";
    EXPECT_EQ(manager->GetState(), TLxQueryWaitManager::StateAccepted);
    EXPECT_TRUE(reported_.isEmpty()) << "nothing before the first delay";
    EXPECT_TRUE(WaitUntil([&] { return !reported_.isEmpty(); }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(reported_.first(), TLxQueryWaitManager::StateAccepted);

    // The service asks for the requester's main window.
    EXPECT_EQ(win::HWND(Result(*manager, 0x10000000, 1)), owner->Window);

    // An answer of 0 refuses the lock. The state is failed as soon as Request returns, and the
    // callback still hears of it; the list is cleared first so that first() is the new report.
    service->WaitLockAnswer = 0;
    reported_.clear();
    EXPECT_FALSE(manager->Request(recmEXC_IMPORT));
    EXPECT_EQ(manager->GetState(), TLxQueryWaitManager::StateFailed);
    EXPECT_TRUE(WaitUntil([&] { return !reported_.isEmpty(); }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(reported_.first(), TLxQueryWaitManager::StateFailed);
}

TEST_F(QueryWaitManagerTest, OnlyTheResultOfTheOwnMethodEndsTheWait)
{
    struct Case {
        win::WPARAM wParam;
        win::LPARAM lParam;
        int state; // 0: ignored
    };
    // A result's wParam is 0x10000000 plus the method's code. The third case leaves out that base
    // and is ignored, although its method and its 40 are right.
    const win::WPARAM own = 0x10000000 + KesMethodCode(recmEXC_DOCUMENT);
    const win::WPARAM other = 0x10000000 + KesMethodCode(recmEXC_EXPORT);
    const Case cases[] = {
        {other, 40, 0},                      // another method's lock
        {own, 30, 0},                        // no state of its own
        {win::WPARAM(KesMethodCode(recmEXC_DOCUMENT)), 40, 0}, // outside the result range
        {own, 40, TLxQueryWaitManager::StateLocked},
        {own, 50, TLxQueryWaitManager::StateReleased},
    };
    for (const Case& c : cases) {
        // A new manager for each case, as an accepted result would leave its end state to the next
        // one.
        auto manager = MakeManager();
        // Keeps the delayed first report out of the way: an empty list then proves that the
        // message was ignored, and a single entry that the message caused it.
        manager->FirstDelay = 60000;
        ASSERT_TRUE(manager->Request(recmEXC_DOCUMENT));
        const win::LRESULT answer = Result(*manager, c.wParam, c.lParam);
        if (c.state == 0) {
            EXPECT_EQ(answer, 0) << std::hex << c.wParam << " " << c.lParam;
            EXPECT_EQ(manager->GetState(), TLxQueryWaitManager::StateAccepted);
            EXPECT_TRUE(reported_.isEmpty());
        } else {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(manager->GetState(), c.state);
            EXPECT_EQ(reported_, QList<int>{c.state});
        }
        reported_.clear();
    }
}

TEST_F(QueryWaitManagerTest, APolledChangeCountsWhenSeenTwiceAndAFreeMethodIsAskedForAgain)
{
    // With a method, a status of 30 reads as waiting, 20 as free and 40 as locked. The wait
    // without a method reads 30 and 40 differently.
    service->Status = 30;
    auto manager = MakeManager();
    // A longer interval leaves more time to change Status between two polls, which the single
    // "free" below depends on.
    manager->PollInterval = 150;
    ASSERT_TRUE(manager->Request(recmEXC_DOCUMENT));
    ASSERT_TRUE(WaitUntil([&] { return service->Count(0x0010) >= 2; }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(reported_.last(), TLxQueryWaitManager::StateWaiting) << "waiting, seen twice";

    // One poll of "free" between two of "waiting" is no change.
    int polls = service->Count(0x0010);
    service->Status = 20;
    // Exactly one more poll, as a second 20 would make the change count. If polls is 2, the third
    // poll gets 20 and the fourth and fifth get 30 again.
    ASSERT_TRUE(WaitUntil([&] { return service->Count(0x0010) == polls + 1; }, kWaitMs, WaitPump::Messages));
    service->Status = 30;
    polls = service->Count(0x0010);
    ASSERT_TRUE(WaitUntil([&] { return service->Count(0x0010) >= polls + 2; }, kWaitMs, WaitPump::Messages));
    EXPECT_FALSE(reported_.contains(TLxQueryWaitManager::StateFree));
    EXPECT_EQ(service->Count(0x0020), 1);

    // Seen twice it is reported, and the lock is asked for again.
    service->Status = 20;
    // The first of the two lock requests came from Request, the second follows the confirmed
    // "free".
    EXPECT_TRUE(WaitUntil([&] { return service->Count(0x0020) == 2; }, kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(reported_.contains(TLxQueryWaitManager::StateFree));

    // A granted lock counts at the first poll and stops the polls.
    service->Status = 40;
    EXPECT_TRUE(WaitUntil([&] { return manager->GetState() == TLxQueryWaitManager::StateLocked; }, kWaitMs,
                          WaitPump::Messages));
    polls = service->Count(0x0010);
    // The condition never holds, so this just runs the message loop for 500, more than three
    // intervals of 150; a poll still running would raise the count.
    WaitUntil([] { return false; }, 500, WaitPump::Messages);
    EXPECT_EQ(service->Count(0x0010), polls);
}

TEST_F(QueryWaitManagerTest, WithoutAMethodTheWaitEndsWhenTheServiceIsIdle)
{
    auto manager = MakeManager();
    ASSERT_TRUE(manager->Request(0));
    EXPECT_EQ(service->Count(0x0020), 0) << "no lock is asked for";
    // No messages are pumped in between, so the report comes from within Request, unlike the
    // delayed first report of a request with a method.
    EXPECT_EQ(reported_, QList<int>{TLxQueryWaitManager::StateWaiting}) << "waiting at once";

    // The service answers 40 while busy and 30 once idle.
    service->Status = 40;
    // Three polls are more than the two that must agree, so a 40 taken for a change would show by
    // now.
    WaitUntil([&] { return service->Count(0x0010) >= 3; }, kWaitMs, WaitPump::Messages);
    EXPECT_EQ(manager->GetState(), TLxQueryWaitManager::StateWaiting) << "busy: the wait goes on";
    service->Status = 30;
    // The end is reported as StateLocked, though no lock was asked for.
    EXPECT_TRUE(WaitUntil([&] { return manager->GetState() == TLxQueryWaitManager::StateLocked; }, kWaitMs,
                          WaitPump::Messages));
}

TEST_F(QueryWaitManagerTest, AReleaseTellsTheServiceForTheOwnerAndAnAbsentServiceIsNoAnswer)
{
    auto manager = MakeManager();
    EXPECT_TRUE(manager->Release(recmEXC_FUZZY));
    ASSERT_TRUE(WaitUntil([&] { return service->Count(0x0030) == 1; }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(service->Requests.last().Method, int(recmEXC_FUZZY));
    // A release names the owner's window, where a lock request names the manager's hidden one.
    EXPECT_EQ(win::HWND(service->Requests.last().LParam), owner->Window);

    // Just the window goes; the mutex stays until the FakeService destructor, which checks
    // IsWindow before it destroys the window.
    win::DestroyWindow(service->Window);
    EXPECT_FALSE(manager->Request(recmEXC_DOCUMENT));
    EXPECT_EQ(manager->QueryStatus(recmEXC_DOCUMENT), TLxQueryWaitManager::StateFailed);
}

} // namespace
