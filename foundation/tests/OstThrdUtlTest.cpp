#include "OstThrdSrc.h"
#include "OstThrdUtl.h"
#include "OstWinUtl.h"

#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace win;

namespace {

struct Counted : TObject {
    Counted(int n, std::vector<int>* freed) : n(n), freed(freed) {}
    ~Counted() override { freed->push_back(n); }
    int n;
    std::vector<int>* freed;
};

// A queue thread whose body only waits for its end; it records what the clean-up saw.
class Worker : public TOstMainPushThread {
public:
    explicit Worker(bool owns) : TOstMainPushThread(owns) {}
    ~Worker() override
    {
        BeforeDestruction();
        if (OnGone)
            OnGone(this);
    }
    std::function<void(Worker*)> OnGone;

    std::vector<std::string>* log = nullptr;
    std::atomic<bool> sawDestroying{false};
    bool finishedBeforeCleanUp = false;

protected:
    void Execute() override
    {
        while (!GetTerminated())
            Sleep(2);
        sawDestroying = GetDestroying();
        Sleep(20);
        log->push_back("thread ended");
    }
    void AfterThreadEnd() override
    {
        finishedBeforeCleanUp = GetFinished();
        log->push_back("after end");
    }
    void ReleaseResources() override
    {
        log->push_back("release");
        TOstMainPushThread::ReleaseResources();
        auto* late = new Counted(-1, &lateFreed);
        if (!Push(late)) {
            log->push_back("push refused");
            delete late;
        }
    }
    std::vector<int> lateFreed;
};

// A thread that sends one message to a window of the main thread.
class Sender : public TOstLockThread {
public:
    ~Sender() override { BeforeDestruction(); }
    HWND target = 0;
    LRESULT* answer = nullptr;

protected:
    void Execute() override
    {
        LRESULT result = 0;
        if (SendMessageTimeout(target, WM_USER, 41, 0, SMTO_NORMAL, 3000, &result))
            *answer = result;
    }
};

// A thread that hands one call to the main thread and notes where it ran.
class Caller : public TOstLockThread {
public:
    ~Caller() override { BeforeDestruction(); }
    std::function<void()> call;
    std::atomic<bool> handedOver{false};

protected:
    void Execute() override { handedOver = Synchronize(call); }
};

} // namespace

// The helper window of the synchronised calls lives as long as the process; a test
// removes it with its bundle, so that no window of an old bundle stays behind.
class OstThrdUtlTest : public FolvaneTest {
protected:
    void TearDown() override
    {
        OstProcessMessages(100);
        delete TOstSyncHelper::Instance();
        FolvaneTest::TearDown();
    }
};

TEST_F(OstThrdUtlTest, QueueIsFirstInFirstOutAcrossThreads)
{
    std::vector<std::string> log;
    Worker worker(true);
    worker.log = &log;
    bool owned = true;
    EXPECT_EQ(worker.Pop(owned), nullptr);
    EXPECT_FALSE(owned);

    std::vector<int> freed;
    std::mutex order;
    int next = 0;
    auto pusher = [&] {
        for (int i = 0; i < 200; ++i) {
            std::lock_guard<std::mutex> guard(order);
            worker.Push(new Counted(next++, &freed));
        }
    };
    std::thread a(pusher), b(pusher);
    a.join();
    b.join();
    EXPECT_EQ(worker.GetQueueCount(), 400);
    for (int i = 0; i < 400; ++i) {
        TObject* item = worker.Pop(owned);
        ASSERT_TRUE(item);
        EXPECT_TRUE(owned);
        EXPECT_EQ(static_cast<Counted*>(item)->n, i);
        delete item;
    }
    EXPECT_EQ(worker.GetQueueCount(), 0);

    // A queue that does not own its items leaves them to the caller.
    Worker borrowing(false);
    borrowing.log = &log;
    Counted kept(7, &freed);
    borrowing.Push(&kept);
    EXPECT_EQ(borrowing.Pop(owned), &kept);
    EXPECT_FALSE(owned);
    borrowing.Push(&kept);
    borrowing.ClearQueue();
    EXPECT_EQ(borrowing.GetQueueCount(), 0);
}

TEST_F(OstThrdUtlTest, DestructionEndsTheThreadThenCleansUpAndFreesQueuedItemsOnce)
{
    std::vector<std::string> log;
    std::vector<int> freed;
    auto* worker = new Worker(true);
    worker->log = &log;
    worker->Start();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(worker->Push(new Counted(i, &freed)));
    bool finished = false, destroying = false;
    worker->OnGone = [&](Worker* w) {
        finished = w->finishedBeforeCleanUp;
        destroying = w->sawDestroying;
    };
    delete worker;
    EXPECT_TRUE(finished);
    EXPECT_TRUE(destroying);
    EXPECT_EQ(log, (std::vector<std::string>{"thread ended", "after end", "release", "push refused"}));
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<int>{0, 1, 2, 3, 4}));

    // A thread object that never ran ends as cleanly.
    std::vector<std::string> idle;
    { Worker never(true); never.log = &idle; }
    EXPECT_EQ(idle, (std::vector<std::string>{"after end", "release", "push refused"}));
}

TEST_F(OstThrdUtlTest, SynchronisedCallRunsOnTheMainThreadDuringAModalWait)
{
    ASSERT_TRUE(IsMainThread());

    // Inside a wait that dispatches messages.
    std::atomic<bool> ran{false};
    DWORD ranOn = 0;
    Caller caller;
    ASSERT_TRUE(TOstSyncHelper::Instance());
    EXPECT_NE(TOstSyncHelper::Instance()->GetWindow(), 0u);
    caller.call = [&] {
        ranOn = GetCurrentThreadId();
        ran = true;
    };
    caller.Start();
    OstWaitWhile(&ran, [](void* flag, int&) { return !static_cast<std::atomic<bool>*>(flag)->load(); }, 5, 10);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    caller.WaitFor();
    EXPECT_TRUE(caller.handedOver);

    // Inside a modal dialog's own loop.
    QDialog dialog;
    Caller closer;
    bool closedOnMain = false;
    closer.call = [&] {
        closedOnMain = IsMainThread();
        dialog.accept();
    };
    QTimer::singleShot(0, [&] { closer.Start(); });
    QTimer::singleShot(kWaitMs, &dialog, &QDialog::reject); // bound
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(closedOnMain);
}

TEST_F(OstThrdUtlTest, DestroyingOnTheMainThreadServesTheThreadsLastCall)
{
    std::atomic<bool> ran{false};
    {
        Caller caller;
        caller.call = [&] { ran = true; };
        caller.Start();
        // No dispatching here: the destructor's wait itself must serve the call.
    }
    EXPECT_TRUE(ran);

    // A message the thread sends to our window is answered as well; what was posted
    // waits for the next pump.
    int posted = 0;
    WindowParams params;
    params.className = QStringLiteral("TOstThrdTestWindow");
    params.proc = [&](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER)
            return LRESULT(m.wParam) + 1;
        if (m.msg == WM_USER + 1)
            ++posted;
        return DefWindowProc(m);
    };
    const HWND wnd = CreateWindow(params);
    ASSERT_NE(wnd, 0u);
    PostMessage(wnd, WM_USER + 1);
    LRESULT answer = 0;
    {
        Sender sender;
        sender.target = wnd;
        sender.answer = &answer;
        sender.Start();
    }
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(posted, 0);
    OstProcessMessages(10);
    EXPECT_EQ(posted, 1);
    DestroyWindow(wnd);
}
