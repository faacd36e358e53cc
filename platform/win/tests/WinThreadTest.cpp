/*
 * Checks thread identity and the ways a worker hands work to the main thread, on which the test
 * bodies run. SendToMainThread holds the worker until its closure has run, so the main thread must
 * be in a wait that serves such calls. PostToMainThread only queues, and its closures must keep
 * their order among posted window messages.
 */
#include "FolvaneTest.h"

#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace win;

class WinThreadTest : public FolvaneTest {};

TEST_F(WinThreadTest, ThreadsAndTheProcessHaveTheirIds)
{
    EXPECT_EQ(GetCurrentProcessId(), DWORD(::getpid()));
    EXPECT_EQ(GetCurrentThreadId(), GetMainThreadId());
    EXPECT_TRUE(IsMainThread());
    std::set<DWORD> ids{GetCurrentThreadId()};
    std::vector<std::thread> workers;
    std::mutex lock;
    bool anyMain = false;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            // The three workers share the set and the flag; the test reads them without the lock
            // only after joining all.
            std::lock_guard<std::mutex> guard(lock);
            ids.insert(GetCurrentThreadId());
            anyMain = anyMain || IsMainThread();
        });
    for (auto& w : workers)
        w.join();
    // The main thread's id plus three workers' makes 4; a shared id would collapse in the set.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_FALSE(anyMain);
    QElapsedTimer timer;
    timer.start();
    Sleep(30);
    EXPECT_GE(timer.elapsed(), 29);
}

TEST_F(WinThreadTest, AWorkersCallToTheMainThreadIsServedInEveryWait)
{
    // The main thread waits in a pump, in a modal Qt dialog, and in a SendMessage to the
    // worker's own window while the worker calls it.
    enum Wait { Pump, ModalDialog, SendToWorker };
    for (Wait wait : {Pump, ModalDialog, SendToWorker}) {
        SCOPED_TRACE(int(wait));
        std::atomic<HWND> workerWindow{0};
        std::atomic<bool> done{false};
        std::atomic<bool> stop{false};
        // Needs no atomic: the closure should run on the main thread, which reads the value only
        // after the join.
        DWORD ranOn = 0;
        std::thread worker([&] {
            WindowParams params;
            params.className = QStringLiteral("FvtWorker");
            params.proc = [&](const WindowMessage& m) -> LRESULT {
                // The main thread is blocked in SendMessage until this procedure returns. If that
                // wait did not serve the call below, each thread would wait for the other.
                if (m.msg != WM_USER)
                    return DefWindowProc(m);
                // Handled on the worker while the main thread waits for it.
                SendToMainThread([&] { ranOn = GetCurrentThreadId(); });
                return 5;
            };
            // Created on the worker so that its messages are handled by the loop below; the atomic
            // handle tells the main thread that it exists.
            workerWindow = CreateWindow(params);
            if (wait != SendToWorker) {
                SendToMainThread([&] { ranOn = GetCurrentThreadId(); });
                done = true;
            }
            // Short waits let the loop notice stop even when no message arrives.
            while (!stop) {
                WaitMessageTimeout(20);
                ProcessPendingMessages(10);
            }
            DestroyWindow(workerWindow);
        });
        if (wait == Pump) {
            WaitUntil([&] { return done.load(); }, kWaitMs, WaitPump::Messages);
        } else if (wait == ModalDialog) {
            QDialog dialog;
            QTimer poll;
            // The worker only sets done; the dialog is closed from a timer on its own thread, as
            // Qt widgets require.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (done)
                    dialog.accept();
            });
            poll.start(10);
            QTimer::singleShot(5000, &dialog, &QDialog::reject);
            dialog.exec();
        } else {
            WaitUntil([&] { return workerWindow != 0; });
            EXPECT_EQ(SendMessage(workerWindow, WM_USER), 5);
            done = true;
        }
        // Must come before the join, or the worker's loop would never end.
        stop = true;
        worker.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(ranOn, GetMainThreadId());
    }
}

TEST_F(WinThreadTest, WorkAndMessagesPostedToTheMainThreadRunInOrder)
{
    std::vector<int> order;
    WindowParams params;
    params.className = QStringLiteral("FvtMain");
    params.proc = [&](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER)
            order.push_back(int(m.wParam));
        return DefWindowProc(m);
    };
    HWND main = CreateWindow(params);
    ASSERT_NE(main, 0u);
    // Joined at once, so all 50 items are queued before the main thread pumps. Even numbers go as
    // closures and odd ones as messages: 0, 1, 2 come out in that order only if neither kind
    // overtakes the other.
    std::thread([&] {
        for (int i = 0; i < 50; ++i) {
            if (i % 2)
                PostMessage(main, WM_USER, WPARAM(i));
            else
                PostToMainThread([&order, i] { order.push_back(i); });
        }
    }).join();
    WaitUntil([&] { return order.size() >= 50; }, kWaitMs, WaitPump::Messages);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    // On the main thread itself a synchronous call runs at once.
    bool ran = false;
    // Queued instead, the call would wait for the very thread that is making it.
    EXPECT_TRUE(SendToMainThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
    DestroyWindow(main);
}
