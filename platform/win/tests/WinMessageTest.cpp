#include "FolvaneTest.h"
#include "WinTestHelper.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinSession.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace win;

namespace {

UINT Msg(const char* name)
{
    return RegisterWindowMessage(QString::fromLatin1(name));
}

// A window of this thread whose procedure is given by the test.
struct TestWindow {
    HWND hwnd = 0;
    explicit TestWindow(WNDPROC proc, const QString& className = QStringLiteral("FvtTestWindow"))
    {
        WindowParams params;
        params.className = className;
        params.title = QStringLiteral("test");
        params.proc = std::move(proc);
        hwnd = CreateWindow(params);
    }
    ~TestWindow()
    {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
};

// Stops a helper program (SIGSTOP) and lets it go on when the test ends.
struct ScopedStop {
    pid_t pid;
    bool done = ::kill(pid, SIGSTOP) == 0;
    ~ScopedStop() { ::kill(pid, SIGCONT); }
};

// Joins a thread of the test when the test leaves early.
struct ThreadJoiner {
    std::thread& thread;
    ~ThreadJoiner()
    {
        if (thread.joinable())
            thread.join();
    }
};

// Runs the pumps until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return WaitUntil(done, timeoutMs, WaitPump::Messages);
}

} // namespace

class WinMessageTest : public FolvaneTest {};

TEST_F(WinMessageTest, RegisteredNamesAreTheSameInEveryProgramWithoutRegardToCase)
{
    const UINT id = Msg("WM_LXDATSRV_EABLEPROG");
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(Msg("wm_lxdatsrv_eableprog"), id);
    const UINT other = Msg("WM_LXDATSRV_ENABLEPROG");
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, id);
    EXPECT_EQ(RegisterWindowMessage(QString()), 0u);

    WinTestHelper helper;
    ASSERT_TRUE(helper.Start());
    EXPECT_EQ(helper.Ask(QStringLiteral("register Wm_LxDatSrv_EableProg"), QStringLiteral("msg")),
              QStringLiteral("msg %1").arg(id, 0, 16));
    // A name that the other program registers first.
    QString line = helper.Ask(QStringLiteral("register WM_FOV_QUICKCLOSE"), QStringLiteral("msg"));
    ASSERT_TRUE(line.startsWith(QStringLiteral("msg ")));
    EXPECT_EQ(Msg("Wm_Fov_QuickClose"), line.mid(4).toUInt(nullptr, 16));
}

TEST_F(WinMessageTest, SendMessageReturnsTheAnswerOfTheOtherProgramBothWays)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtEcho")}));
    EXPECT_EQ(SendMessage(b.hwnd, Msg("FVT_ECHO"), 40, 2), 42);
    LRESULT result = 0;
    EXPECT_NE(SendMessageTimeout(b.hwnd, Msg("FVT_ECHO"), 1, -5, SMTO_NORMAL, 5000, &result), 0);
    EXPECT_EQ(result, -4);
    // Full 64-bit parameters travel unchanged.
    EXPECT_EQ(SendMessage(b.hwnd, Msg("FVT_ECHO"), WPARAM(1) << 40, 3), (LRESULT(1) << 40) + 3);

    TestWindow a([](const WindowMessage& m) -> LRESULT {
        if (m.msg == Msg("FVT_ECHO"))
            return LRESULT(m.wParam) * LRESULT(m.lParam);
        return DefWindowProc(m);
    });
    // B's send is answered by this thread while it waits for B's line.
    EXPECT_EQ(b.Ask(QStringLiteral("send %1 FVT_ECHO 6 7").arg(WinTestHelper::Hex(a.hwnd)), QStringLiteral("result")),
              QStringLiteral("result 42"));
}

TEST_F(WinMessageTest, NestedSendsBetweenTwoProgramsComplete)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtRelay")}));
    // A -> B (relay) -> A (echo) -> B (echo): each side answers while it waits.
    bool onMainThread = false;
    TestWindow a([&](const WindowMessage& m) -> LRESULT {
        if (m.msg == Msg("FVT_ECHO")) {
            onMainThread = IsMainThread();
            return LRESULT(m.wParam) + m.lParam + SendMessage(b.hwnd, Msg("FVT_ECHO"), 100, 0);
        }
        return DefWindowProc(m);
    });
    ASSERT_NE(a.hwnd, 0u);
    EXPECT_EQ(SendMessage(b.hwnd, Msg("FVT_RELAY"), a.hwnd, 5), 1000 + 5 + 1 + 100);
    EXPECT_TRUE(onMainThread);
}

TEST_F(WinMessageTest, SendingToAKilledProgramReturnsZeroAtOnce)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtVictim")}));
    // It would answer only after this long, far beyond the wait below.
    ASSERT_EQ(b.Ask(QStringLiteral("hang 600000"), QStringLiteral("hanging")), QStringLiteral("hanging"));

    // Killed while the send waits for its answer.
    const UINT echo = Msg("FVT_ECHO");
    std::atomic<bool> returned{false};
    LRESULT answer = -1;
    std::thread sender([&] {
        answer = SendMessage(b.hwnd, echo, 1, 2);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid_t(b.pid), SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, kWaitMs)) << "the send ends with its target";
    sender.join();
    EXPECT_EQ(answer, 0);
    b.process.WaitForExit(5000);

    // And after its end.
    EXPECT_EQ(SendMessage(b.hwnd, Msg("FVT_ECHO"), 1, 2), 0);
    LRESULT result = 7;
    EXPECT_EQ(SendMessageTimeout(b.hwnd, Msg("FVT_ECHO"), 1, 2, SMTO_NORMAL, 5000, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(PostMessage(b.hwnd, Msg("FVT_ECHO"), 1, 2));
    EXPECT_FALSE(IsWindow(b.hwnd));

    // A handle that never was a window.
    EXPECT_EQ(SendMessage(0x7FFFFF12, Msg("FVT_ECHO"), 1, 2), 0);
    EXPECT_EQ(SendMessage(0, Msg("FVT_ECHO"), 1, 2), 0);
}

TEST_F(WinMessageTest, SendMessageTimeoutGivesUpOnAProgramThatDoesNotAnswer)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtSlow")}));
    ASSERT_EQ(b.Ask(QStringLiteral("hang 5000"), QStringLiteral("hanging")), QStringLiteral("hanging"));
    QElapsedTimer timer;
    timer.start();
    LRESULT result = 9;
    EXPECT_EQ(SendMessageTimeout(b.hwnd, Msg("FVT_ECHO"), 1, 2, SMTO_NORMAL, 200, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GE(timer.elapsed(), 190);
    // Its transport still answers while the Qt loop is busy: the window is there, and
    // the program is still busy after the answer.
    EXPECT_TRUE(IsWindow(b.hwnd));
    EXPECT_EQ(SendMessageTimeout(b.hwnd, Msg("FVT_ECHO"), 1, 2, SMTO_NORMAL, 10, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // The late answers of the first sends do not end up as the answer of the next.
    EXPECT_NE(SendMessageTimeout(b.hwnd, Msg("FVT_ECHO"), 20, 3, SMTO_NORMAL, kWaitMs, &result), 0);
    EXPECT_EQ(result, 23);
}

TEST_F(WinMessageTest, QtEventsKeepRunningWhileOtherProgramsSendWithoutPause)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtBusy")}));
    const UINT echo = Msg("FVT_ECHO");
    const UINT ticks = Msg("FVT_TICKS");
    const LRESULT before = SendMessage(b.hwnd, ticks);
    // Three senders, so that a message always waits for the Qt loop of the other program.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&, t] {
            for (long long i = 0; !stop; ++i)
                if (SendMessage(b.hwnd, echo, WPARAM(i), t) != LRESULT(i) + t)
                    ++wrong;
        });
    }
    // A timer of 10 ms goes on firing: the messages do not keep the Qt loop from its
    // own events.
    EXPECT_TRUE(WaitUntil([&] { return SendMessage(b.hwnd, ticks) - before >= 5; }, kWaitMs));
    stop = true;
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(WinMessageTest, AnAnswerAtTheDeadlineIsEitherTakenOrATimeOut)
{
    // The other program answers after about as long as the caller waits, so that many
    // answers arrive right when the caller gives up: never "no such window".
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtEdge"), QStringLiteral("--delay"),
                         QStringLiteral("1")}));
    const UINT echo = Msg("FVT_ECHO");
    int answered = 0, timedOut = 0;
    for (int i = 0; i < 1500; ++i) {
        LRESULT result = -1;
        SetLastError(0);
        const LRESULT ok = SendMessageTimeout(b.hwnd, echo, WPARAM(i), 0, SMTO_NORMAL, UINT(1 + i % 2), &result);
        if (ok) {
            ASSERT_EQ(result, LRESULT(i)) << "at " << i;
            ++answered;
        } else {
            ASSERT_EQ(GetLastError(), ERROR_TIMEOUT) << "at " << i;
            ++timedOut;
        }
    }
    EXPECT_GT(timedOut, 0);
    EXPECT_EQ(SendMessage(b.hwnd, echo, 5, 6), 11);
}

TEST_F(WinMessageTest, AnEndingProgramStopsAnsweringBeforeItsStaticObjectsGo)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--linger-at-exit"), QStringLiteral("1500")}));
    // A window of a thread that still runs while the program ends.
    const QString line = b.Ask(QStringLiteral("threadwindow FvtLate late"), QStringLiteral("threadwindow"));
    const HWND late = HWND(line.mid(13).toUInt(nullptr, 16));
    ASSERT_NE(late, 0u);
    EXPECT_TRUE(IsWindow(late));
    ASSERT_TRUE(b.process.SendLine(QStringLiteral("quit")));
    ASSERT_EQ(b.process.WaitForLine(QStringLiteral("exiting"), kWaitMs), QStringLiteral("exiting"));
    // Its tables are about to be destroyed: the transport has ended already.
    EXPECT_FALSE(IsWindow(late));
    EXPECT_TRUE(b.process.WaitForExit(kWaitMs));
}

TEST_F(WinMessageTest, BroadcastsReachEveryTopLevelWindowOfTheSessionAndNoOther)
{
    struct Case {
        const char* name;
        bool post;
    };
    for (const Case& c : {Case{"notify", false}, Case{"post", true}}) {
        SCOPED_TRACE(c.name);
        int ownNotes = 0;
        TestWindow own([&](const WindowMessage& m) -> LRESULT {
            if (m.msg == Msg("FVT_NOTE") && m.wParam == 7 && m.lParam == 8)
                ++ownNotes;
            return DefWindowProc(m);
        });
        WinTestHelper b1, b2, elsewhere;
        ASSERT_TRUE(b1.Start({QStringLiteral("--class"), QStringLiteral("FvtB1")}));
        ASSERT_TRUE(b2.Start({QStringLiteral("--class"), QStringLiteral("FvtB2")}));
        QString otherRoot = MakeRoot(QStringLiteral("other-%1").arg(QString::fromUtf8(c.name)));
        ASSERT_TRUE(elsewhere.Start({QStringLiteral("--class"), QStringLiteral("FvtB1")},
                                    {QStringLiteral("FOLVANE_ROOT=") + otherRoot}));
        QString second = b1.Ask(QStringLiteral("window FvtB1 second"), QStringLiteral("window"));
        ASSERT_EQ(second.size(), 15);

        if (c.post)
            EXPECT_TRUE(PostMessage(HWND_BROADCAST, Msg("FVT_NOTE"), 7, 8));
        else
            EXPECT_TRUE(SendNotifyMessage(HWND_BROADCAST, Msg("FVT_NOTE"), 7, 8));

        QStringList b1Notes;
        for (int i = 0; i < 2; ++i)
            b1Notes << b1.process.WaitForLine(QStringLiteral("note"), kWaitMs);
        b1Notes.sort();
        QStringList expected{QStringLiteral("note %1 7 8").arg(WinTestHelper::Hex(b1.hwnd)),
                             QStringLiteral("note %1 7 8").arg(second.mid(7))};
        expected.sort();
        EXPECT_EQ(b1Notes, expected);
        EXPECT_EQ(b2.process.WaitForLine(QStringLiteral("note"), kWaitMs),
                  QStringLiteral("note %1 7 8").arg(WinTestHelper::Hex(b2.hwnd)));
        EXPECT_TRUE(PumpUntil([&] { return ownNotes == 1; }, kWaitMs));
        // Nothing reaches the program of the other bundle.
        EXPECT_TRUE(elsewhere.process.WaitForLine(QStringLiteral("note"), 300).isEmpty());
        EXPECT_EQ(ownNotes, 1);
    }
}

TEST_F(WinMessageTest, AThousandMessagesPostedByAnotherProgramArriveInOrder)
{
    std::vector<WPARAM> got;
    TestWindow a([&](const WindowMessage& m) -> LRESULT {
        if (m.msg == Msg("FVT_SEQ"))
            got.push_back(m.wParam);
        return DefWindowProc(m);
    });
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtCounter")}));
    EXPECT_EQ(b.Ask(QStringLiteral("post %1 FVT_SEQ 1000").arg(WinTestHelper::Hex(a.hwnd)), QStringLiteral("posted")),
              QStringLiteral("posted 1000"));
    EXPECT_TRUE(PumpUntil([&] { return got.size() >= 1000; }, kWaitMs));
    ASSERT_EQ(got.size(), 1000u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], WPARAM(i)) << "at " << i;

    // The other way: the helper counts the numbers that came in order (-1 after a gap).
    for (WPARAM i = 0; i < 1000; ++i)
        ASSERT_TRUE(PostMessage(b.hwnd, Msg("FVT_SEQ"), i));
    LRESULT counted = 0;
    // Sent messages overtake posted ones, so the count is asked until it is complete.
    WaitUntil([&] { return (counted = SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT"))) < 0 || counted >= 1000; });
    EXPECT_EQ(counted, 1000);
}

TEST_F(WinMessageTest, AQtLoopKeepsAnsweringWhileManyPeersConnectAndGo)
{
    // Each thread here is a peer of its own to the helper. Rounds of many peers at once
    // and of a few take the helper's Qt loop past the number of sockets it watches itself
    // and back, while the peers of the round before go away. A Qt warning (a notifier on a
    // closed socket) ends the helper.
    WinTestHelper b;
    // Each answer takes a moment, so that the transport thread steps in meanwhile.
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtEcho"), QStringLiteral("--delay"), QStringLiteral("2")},
                        {QStringLiteral("QT_FATAL_WARNINGS=1")}));
    const UINT echo = Msg("FVT_ECHO");
    for (int round = 0; round < 4; ++round) {
        const int peers = round % 2 == 0 ? 24 : 3;
        std::atomic<int> right{0};
        std::atomic<int> arrived{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < peers; ++t) {
            threads.emplace_back([&, t] {
                LRESULT result = 0;
                if (SendMessageTimeout(b.hwnd, echo, WPARAM(t), round, SMTO_NORMAL, 10000, &result) && result == t + round)
                    ++right;
                // All of the round are connected at once before any goes.
                ++arrived;
                WaitUntil([&] { return arrived.load() == peers; }, 10000);
                if (SendMessageTimeout(b.hwnd, echo, WPARAM(t), 100, SMTO_NORMAL, 10000, &result) && result == t + 100)
                    ++right;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(right.load(), 2 * peers) << "round " << round;
    }
    LRESULT result = 0;
    EXPECT_NE(SendMessageTimeout(b.hwnd, echo, 40, 2, SMTO_NORMAL, 10000, &result), 0);
    EXPECT_EQ(result, 42);
}

TEST_F(WinMessageTest, AModalQtDialogKeepsAnsweringOtherPrograms)
{
    // Opened from the Qt loop, and from a message handler that a pump or the Qt loop
    // itself dispatched.
    enum Opened { FromQtLoop, InHandlerFromPump, InHandlerFromQtLoop };
    for (Opened opened : {FromQtLoop, InHandlerFromPump, InHandlerFromQtLoop}) {
        SCOPED_TRACE(int(opened));
        QDialog dialog;
        bool answeredInDialog = false;
        bool dialogDone = false;
        QString answer;
        WinTestHelper b;
        ASSERT_TRUE(b.Start());
        auto runDialog = [&](HWND target) {
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QString line = b.process.WaitForLine(QStringLiteral("result"), 0);
                if (!line.isEmpty()) {
                    answer = line;
                    dialog.accept();
                }
            });
            poll.start(20);
            QTimer::singleShot(0, [&] {
                b.process.SendLine(QStringLiteral("send %1 FVT_ECHO 20 22").arg(WinTestHelper::Hex(target)));
            });
            QTimer::singleShot(8000, &dialog, &QDialog::reject);
            dialog.exec();
            dialogDone = true;
        };
        TestWindow a([&](const WindowMessage& m) -> LRESULT {
            if (m.msg == Msg("FVT_ECHO")) {
                answeredInDialog = QApplication::activeModalWidget() == &dialog;
                return LRESULT(m.wParam) + m.lParam;
            }
            if (m.msg == WM_USER + 5) {
                runDialog(m.hwnd);
                return 0;
            }
            return DefWindowProc(m);
        });
        if (opened == FromQtLoop) {
            runDialog(a.hwnd);
        } else {
            ASSERT_TRUE(PostMessage(a.hwnd, WM_USER + 5));
            if (opened == InHandlerFromPump) {
                EXPECT_TRUE(ProcessPendingMessages(0));
            } else {
                QEventLoop loop;
                QTimer done;
                QObject::connect(&done, &QTimer::timeout, [&] {
                    if (dialogDone)
                        loop.quit();
                });
                done.start(10);
                QTimer::singleShot(9000, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        EXPECT_TRUE(dialogDone);
        EXPECT_EQ(answer, QStringLiteral("result 42"));
        EXPECT_TRUE(answeredInDialog);
    }
}

TEST_F(WinMessageTest, PumpsHandleAsManyMessagesAsAskedMouseFirstAndStopAtQuit)
{
    std::vector<UINT> seen;
    TestWindow a([&](const WindowMessage& m) -> LRESULT {
        if (m.msg >= WM_USER || (m.msg >= WM_MOUSEFIRST && m.msg <= WM_MOUSELAST))
            seen.push_back(m.msg);
        return DefWindowProc(m);
    });
    for (UINT i = 1; i <= 3; ++i)
        ASSERT_TRUE(PostMessage(a.hwnd, WM_USER + i));
    EXPECT_TRUE(ProcessPendingMessages(0));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1}));
    EXPECT_TRUE(ProcessPendingMessages(10));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));

    seen.clear();
    PostMessage(a.hwnd, WM_USER + 9);
    PostMessage(a.hwnd, WM_MOUSEMOVE);
    EXPECT_TRUE(ProcessPendingMessages(0));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_MOUSEMOVE}));
    EXPECT_TRUE(ProcessPendingMessages(0));

    // Only WM_MOUSEMOVE to WM_MOUSEWHEEL go first; the horizontal wheel waits its turn.
    seen.clear();
    const UINT horizontalWheel = 0x020E;
    PostMessage(a.hwnd, WM_USER + 9);
    PostMessage(a.hwnd, horizontalWheel);
    PostMessage(a.hwnd, WM_MOUSEWHEEL);
    EXPECT_TRUE(ProcessPendingMessages(2));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_MOUSEWHEEL, WM_USER + 9, horizontalWheel}));

    // WM_QUIT comes after what was posted before it, is reported once and is gone.
    seen.clear();
    PostMessage(a.hwnd, WM_USER + 4);
    PostQuitMessage(3);
    EXPECT_FALSE(ProcessPendingMessages(10));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 4}));
    EXPECT_TRUE(ProcessPendingMessages(10));

    PostQuitMessage(4);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 4u);

    // A thread message has no window; PeekMessage can look without taking.
    ASSERT_TRUE(PostMessage(0, WM_USER + 7, 1, 2));
    EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(WinMessageTest, AHandleThatWasNoWindowReachesTheWindowThatGetsItLater)
{
    WindowParams params;
    params.className = QStringLiteral("FvtAgain");
    const HWND first = CreateWindow(params);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(DestroyWindow(first));
    // A fresh bundle hands out the same handle again; until then it is nobody's.
    UseRoot(MakeRoot(QStringLiteral("again")));
    EXPECT_FALSE(PostMessage(first, WM_USER + 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    const HWND second = CreateWindow(params);
    ASSERT_EQ(second, first);
    EXPECT_TRUE(PostMessage(second, WM_USER + 2));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    DestroyWindow(second);
}

TEST_F(WinMessageTest, AQuitMessageEndsAQtLoopThatRunsNoPump)
{
    QTimer::singleShot(10, [] { PostQuitMessage(5); });
    EXPECT_EQ(QCoreApplication::exec(), 5);
}

TEST_F(WinMessageTest, TimersTickInTheQtLoopAndInThePumps)
{
    int ticks = 0;
    TestWindow a([&](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_TIMER && m.wParam == 7)
            ++ticks;
        return DefWindowProc(m);
    });
    ASSERT_NE(SetTimer(a.hwnd, 7, 20), 0u);
    // Runs the Qt loop until Enough, at most kWaitMs.
    const auto qtLoopUntil = [](const std::function<bool()>& Enough) {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (Enough())
                loop.quit();
        });
        check.start(5);
        QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return Enough();
    };
    EXPECT_TRUE(qtLoopUntil([&] { return ticks >= 4; }));
    // A timer that came due while the thread did not look ticks once, not once for each
    // period it missed.
    int before = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(PumpUntil([&] { return ticks > before; }, kWaitMs));
    EXPECT_EQ(ticks, before + 1);

    before = ticks;
    EXPECT_TRUE(PumpUntil([&] { return ticks >= before + 3; }, kWaitMs));
    // Back in the Qt loop after the pumps moved the timer on.
    before = ticks;
    EXPECT_TRUE(qtLoopUntil([&] { return ticks >= before + 3; }));

    ASSERT_TRUE(KillTimer(a.hwnd, 7));
    before = ticks;
    PumpUntil([] { return false; }, 150);
    EXPECT_EQ(ticks, before);
    EXPECT_FALSE(KillTimer(a.hwnd, 7));

    // A timer of the thread with a procedure of its own.
    int procTicks = 0;
    UINT_PTR id = SetTimer(0, 0, 15, [&](HWND, UINT msg, UINT_PTR, DWORD) {
        if (msg == WM_TIMER)
            ++procTicks;
    });
    ASSERT_NE(id, 0u);
    MSG msg;
    while (procTicks < 2 && GetMessage(&msg))
        DispatchMessage(&msg);
    EXPECT_EQ(procTicks, 2);
    EXPECT_TRUE(KillTimer(0, id));
}

TEST_F(WinMessageTest, AFilteredGetMessageSleepsWhileATimerOutsideItsFilterIsDue)
{
    // On the main thread (the Qt side waits) and on a worker; filtered by range and by
    // window, with a timer of another window due all the time.
    for (bool onWorker : {false, true}) {
        for (bool byWindow : {false, true}) {
            SCOPED_TRACE(testing::Message() << "worker " << onWorker << " by window " << byWindow);
            MSG got{};
            double cpuMs = 0;
            auto run = [&] {
                TestWindow ticking([](const WindowMessage& m) { return DefWindowProc(m); });
                TestWindow waiting([](const WindowMessage& m) { return DefWindowProc(m); });
                ASSERT_NE(SetTimer(ticking.hwnd, 1, 10), 0u);
                const HWND target = waiting.hwnd;
                std::thread poster([target] {
                    Sleep(300);
                    PostMessage(target, WM_USER + 1);
                });
                struct timespec before, after;
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
                if (byWindow)
                    GetMessage(&got, target, 0, 0);
                else
                    GetMessage(&got, 0, WM_USER + 1, WM_USER + 1);
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
                poster.join();
                cpuMs = double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
                KillTimer(ticking.hwnd, 1);
            };
            if (onWorker)
                std::thread(run).join();
            else
                run();
            EXPECT_EQ(got.message, WM_USER + 1);
            EXPECT_LT(cpuMs, 100.0);
        }
    }
}

TEST_F(WinMessageTest, ProgramsOfABundleWithALongPathStillTalk)
{
    // Socket names beyond what sun_path holds are reached through the folder's descriptor.
    QString root = MakeRoot(QString(110, QLatin1Char('l')));
    UseRoot(root);
    ASSERT_GT(QFile::encodeName(RuntimeFolder()).size(), 108);
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtLong")}));
    EXPECT_EQ(FindWindow(QStringLiteral("FvtLong")), b.hwnd);
    EXPECT_EQ(SendMessage(b.hwnd, Msg("FVT_ECHO"), 2, 3), 5);
    TestWindow a([](const WindowMessage& m) -> LRESULT {
        return m.msg == Msg("FVT_ECHO") ? 77 : DefWindowProc(m);
    });
    EXPECT_EQ(b.Ask(QStringLiteral("send %1 FVT_ECHO 0 0").arg(WinTestHelper::Hex(a.hwnd)), QStringLiteral("result")),
              QStringLiteral("result 77"));
}

TEST_F(WinMessageTest, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    int received = 0;
    TestWindow a([&](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER + 1)
            ++received;
        return DefWindowProc(m);
    });
    ASSERT_NE(a.hwnd, 0u);
    const QByteArray folder = QFile::encodeName(RuntimeFolder());
    const QByteArray socketPath = folder + "/s" + QByteArray::number(::getpid());
    // Opened up so that only the peer check stands in the way.
    std::vector<std::pair<QByteArray, mode_t>> opened;
    for (QByteArray dir = folder; dir.startsWith("/tmp/"); dir = dir.left(dir.lastIndexOf('/'))) {
        struct stat st;
        if (::stat(dir.constData(), &st) == 0 && ::chmod(dir.constData(), 0711) == 0)
            opened.emplace_back(dir, st.st_mode & 07777);
    }
    ::chmod(socketPath.constData(), 0777);
    // A client that speaks the transport's frames, as this user and as another one.
    auto postAs = [&](uid_t uid) {
        pid_t child = ::fork();
        if (child == 0) {
            if (uid != 0 && (::setgid(65534) != 0 || ::setuid(uid) != 0))
                ::_exit(2);
            int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            struct sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(3);
            core::Frame frame;
            frame.type = core::FramePost;
            frame.hwnd = a.hwnd;
            frame.msg = WM_USER + 1;
            ::send(fd, &frame, sizeof frame, MSG_NOSIGNAL);
            ::usleep(200000);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(postAs(65534), 0);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(postAs(0), 0);
    EXPECT_TRUE(PumpUntil([&] { return received == 1; }, kWaitMs));
    for (const auto& [dir, mode] : opened)
        ::chmod(dir.constData(), mode);
}

TEST_F(WinMessageTest, OnlyTheProgramThatWasAskedCanAnswer)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtSlow"), QStringLiteral("--delay"),
                         QStringLiteral("800")}));
    const UINT echo = Msg("FVT_ECHO"); // this program's socket is open from here on
    const QByteArray socketPath = QFile::encodeName(RuntimeFolder()) + "/s" + QByteArray::number(::getpid());
    std::atomic<bool> stop{false};
    std::atomic<int> forged{0};
    // Another program of this user answers every request number this one may have handed
    // out while the slow program is still busy with the question.
    std::thread forger([&] {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (std::uint64_t id = 1; id <= 20000 && !stop; ++id) {
            core::Frame frame;
            frame.type = core::FrameReply;
            frame.hwnd = b.hwnd;
            frame.id = id;
            frame.flags = 1;
            frame.lParam = 666;
            if (::send(fd, &frame, sizeof frame, MSG_NOSIGNAL) == ssize_t(sizeof frame))
                ++forged;
        }
        ::close(fd);
    });
    EXPECT_EQ(SendMessage(b.hwnd, echo, 2, 3), 5);
    stop = true;
    forger.join();
    EXPECT_GT(forged.load(), 0);
}

TEST_F(WinMessageTest, AProgramThatAcceptsNoConnectionsDoesNotHoldTheCaller)
{
    // A running process of this user whose socket takes no further connection.
    ProcessStart start;
    start.program = QStringLiteral("sleep");
    start.arguments = {QStringLiteral("20")};
    PROCESS_INFORMATION info;
    ASSERT_TRUE(CreateProcess(start, &info));
    const QByteArray path = QFile::encodeName(RuntimeFolder()) + "/s" + QByteArray::number(info.dwProcessId);
    struct sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());

    std::atomic<bool> done{false};
    std::shared_ptr<core::Connection> connection;
    std::thread caller([&] {
        connection = core::Session::Current()->ConnectTo(pid_t(info.dwProcessId));
        done = true;
    });
    const bool returned = WaitUntil([&] { return done.load(); }, 4000);
    ::close(listener); // releases a connect that still waits
    caller.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(connection, nullptr);
    for (int fd : queued)
        ::close(fd);
    TerminateProcess(info.hProcess, 0);
    CloseHandle(info.hProcess);
}

TEST_F(WinMessageTest, AQueueThatNobodyEmptiesTakesTenThousandMessagesAndLosesNone)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start());
    const UINT seq = Msg("FVT_SEQ");
    const UINT echo = Msg("FVT_ECHO");
    // The window lives on a thread of its own that pumps only when told, so that the Qt
    // events that the test runs meanwhile leave its queue alone.
    std::atomic<HWND> target{0};
    std::atomic<int> phase{0}, own{0}, remote{0};
    std::atomic<bool> asked{false}, refused{false}, proceed{false};
    std::atomic<DWORD> refusal{0};
    std::vector<WPARAM> remoteOrder;
    std::thread owner([&] {
        TestWindow a([&](const WindowMessage& m) -> LRESULT {
            if (m.msg == WM_USER + 1) {
                ++own;
            } else if (m.msg == seq) {
                remoteOrder.push_back(m.wParam);
                ++remote;
            }
            else if (m.msg == echo) {
                asked = true;
            }
            return DefWindowProc(m);
        });
        for (int i = 0; i < 10000; ++i)
            if (!PostMessage(a.hwnd, WM_USER + 1, WPARAM(i)))
                return;
        SetLastError(0);
        refused = !PostMessage(a.hwnd, WM_USER + 1);
        refusal = GetLastError();
        target = a.hwnd;
        QElapsedTimer timer;
        timer.start();
        while (!asked && timer.elapsed() < 5000)
            WaitMessageTimeout(10); // handles sent messages, leaves the posted ones
        ProcessPendingMessages(20000);
        phase = 1;
        WaitUntil([&] { return proceed.load(); });
        PostMessage(a.hwnd, WM_USER + 1);
        PumpUntil([&] { return remote == 10; }, 5000);
        ProcessPendingMessages(10);
        phase = 2;
    });
    ThreadJoiner joiner{owner};
    WaitUntil([&] { return target != 0; });
    ASSERT_NE(target.load(), 0u);
    EXPECT_TRUE(refused);
    EXPECT_EQ(refusal.load(), ERROR_NOT_ENOUGH_QUOTA);

    // What another program posts meanwhile waits until the queue has room: it is not
    // lost while the post reports success.
    const QString hex = WinTestHelper::Hex(target);
    EXPECT_EQ(b.Ask(QStringLiteral("post %1 FVT_SEQ 5").arg(hex), QStringLiteral("posted")), QStringLiteral("posted 5"));
    EXPECT_EQ(b.Ask(QStringLiteral("send %1 FVT_ECHO 0 0").arg(hex), QStringLiteral("result")),
              QStringLiteral("result 0"));
    WaitUntil([&] { return phase >= 1; });
    EXPECT_TRUE(asked);
    EXPECT_EQ(own, 10000);
    EXPECT_EQ(remote, 5);

    // Emptied, the queue takes messages again.
    proceed = true;
    EXPECT_EQ(b.Ask(QStringLiteral("post %1 FVT_SEQ 5").arg(hex), QStringLiteral("posted")), QStringLiteral("posted 5"));
    owner.join();
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(remote, 10);
    EXPECT_EQ(own, 10001);
    EXPECT_EQ(remoteOrder, (std::vector<WPARAM>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
}

TEST_F(WinMessageTest, PostsHeldForAFullQueueArriveAfterTheirSenderEnded)
{
    WinTestHelper c;
    ASSERT_TRUE(c.Start({QStringLiteral("--class"), QStringLiteral("FvtHeldSender")}));
    const UINT seq = Msg("FVT_SEQ");
    std::atomic<HWND> target{0};
    std::atomic<bool> release{false};
    std::atomic<int> remote{0};
    std::thread owner([&] {
        TestWindow a([&](const WindowMessage& m) -> LRESULT {
            if (m.msg == seq)
                ++remote;
            return DefWindowProc(m);
        });
        for (int i = 0; i < 10000; ++i)
            if (!PostMessage(a.hwnd, WM_USER + 1, WPARAM(i)))
                break;
        target = a.hwnd;
        WaitUntil([&] { return release.load(); }, 20000);
        PumpUntil([&] { return remote == 5; }, 5000);
    });
    ThreadJoiner joiner{owner};
    ASSERT_TRUE(WaitUntil([&] { return target != 0; }, kWaitMs));
    // The queue is full: the posts wait at this end for room while their sender ends.
    EXPECT_EQ(c.Ask(QStringLiteral("post %1 FVT_SEQ 5").arg(WinTestHelper::Hex(target)), QStringLiteral("posted")),
              QStringLiteral("posted 5"));
    ASSERT_TRUE(c.process.SendLine(QStringLiteral("quit")));
    ASSERT_TRUE(c.process.WaitForExit(kWaitMs));
    release = true;
    owner.join();
    EXPECT_EQ(remote.load(), 5);
}

TEST_F(WinMessageTest, AQueueFullOfNotificationsRefusesNotificationsButSendsWaitTheirTurn)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start());
    const UINT note = Msg("FVT_NOTE");
    std::atomic<HWND> target{0};
    std::atomic<bool> release{false};
    std::atomic<int> notified{0}, remoteNotes{0}, answered{0};
    // The window's thread handles nothing until it is released.
    std::thread owner([&] {
        TestWindow a([&](const WindowMessage& m) -> LRESULT {
            if (m.msg == WM_USER + 2)
                ++notified;
            else if (m.msg == note)
                ++remoteNotes;
            else if (m.msg == WM_USER + 3)
                ++answered;
            return DefWindowProc(m);
        });
        target = a.hwnd;
        QElapsedTimer timer;
        timer.start();
        while (!release && timer.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PumpUntil([&] { return notified == 10000 && remoteNotes == 1; }, 10000);
    });
    struct Joiner {
        std::thread& thread;
        std::atomic<bool>& release;
        ~Joiner()
        {
            release = true;
            if (thread.joinable())
                thread.join();
        }
    } joiner{owner, release};
    QElapsedTimer timer;
    timer.start();
    while (!target && timer.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(target.load(), 0u);

    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(SendNotifyMessage(target, WM_USER + 2, WPARAM(i))) << "at " << i;
    SetLastError(0);
    EXPECT_FALSE(SendNotifyMessage(target, WM_USER + 2));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    // A send behind them is not refused: it waits, and times out as a send to any busy
    // window does.
    LRESULT result = 7;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeout(target, WM_USER + 3, 0, 0, SMTO_NORMAL, 200, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_TRUE(IsWindow(target));
    // Another program's notification waits for room instead of being lost.
    EXPECT_EQ(b.Ask(QStringLiteral("notify FVT_NOTE 7 8"), QStringLiteral("notified")), QStringLiteral("notified"));

    release = true;
    owner.join();
    EXPECT_EQ(notified, 10000);
    EXPECT_EQ(remoteNotes, 1);
    // The timed-out send was still handled, after the notifications ahead of it.
    EXPECT_EQ(answered, 1);
}

// A program busy behind a flood of notifications from another program answers a send
// with a long time-out once it gets to it, and a plain send too; only the notifications
// beyond the quota are refused, and none that was taken is lost.
TEST_F(WinMessageTest, ASendToABusyProgramBehindANotificationFloodWaitsInsteadOfFailing)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtFloodBusy")}));
    const UINT note = Msg("FVT_SEQ");
    ASSERT_EQ(SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT")), 0);
    ASSERT_TRUE(b.process.SendLine(QStringLiteral("hang 1500")));
    ASSERT_FALSE(b.process.WaitForLine(QStringLiteral("hanging"), kWaitMs).isEmpty());
    int accepted = 0;
    for (int i = 0; i < 10100; ++i) {
        if (!SendNotifyMessage(b.hwnd, note, WPARAM(accepted))) {
            ASSERT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA) << "at " << i;
            continue;
        }
        ++accepted;
    }
    ASSERT_GE(accepted, 10000);

    QElapsedTimer timer;
    timer.start();
    LRESULT result = 0;
    SetLastError(0);
    ASSERT_NE(SendMessageTimeout(b.hwnd, Msg("FVT_ECHO"), 20, 22, SMTO_NORMAL, 60000, &result), 0u)
        << "error " << GetLastError() << " after " << timer.elapsed() << " ms";
    EXPECT_EQ(result, 42);
    EXPECT_EQ(SendMessage(b.hwnd, Msg("FVT_ECHO"), 1, 2), 3);
    // Every notification that was taken arrives, in order.
    EXPECT_TRUE(WaitUntil([&] { return SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT")) == accepted; }, 20000));
}

TEST_F(WinMessageTest, PostsToAStoppedProgramNeverBlockTheCallerAndLoseNone)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtStopped")}));
    const UINT seq = Msg("FVT_SEQ");
    ASSERT_EQ(SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT")), 0);
    const ScopedStop stopped{pid_t(b.pid)};
    ASSERT_TRUE(stopped.done);

    QElapsedTimer timer;
    timer.start();
    int accepted = 0;
    DWORD refusal = 0;
    // A post that waited for the stopped program would wait for ever: every post
    // returns, and the program's quota refuses the rest.
    for (int i = 0; i < 30000 && timer.elapsed() < 6 * kWaitMs; ++i) {
        if (!PostMessage(b.hwnd, seq, WPARAM(i))) {
            refusal = GetLastError();
            break;
        }
        ++accepted;
    }
    // Refused for its quota, not taken for a window that is gone.
    EXPECT_EQ(refusal, ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_GE(accepted, 1000);
    EXPECT_FALSE(PostMessage(b.hwnd, seq, WPARAM(accepted)));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

    // Going on, it gets every message that was taken, in order.
    ASSERT_EQ(::kill(pid_t(b.pid), SIGCONT), 0);
    LRESULT counted = 0;
    timer.restart();
    while ((counted = SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT"))) >= 0 && counted < accepted && timer.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(counted, accepted);
    // And takes posts again.
    EXPECT_TRUE(PostMessage(b.hwnd, seq, WPARAM(accepted)));
}

TEST_F(WinMessageTest, PostsOfAProgramThatEndedBeforeTheyWereReadAllArrive)
{
    WinTestHelper b, c;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtLateReader")}));
    ASSERT_TRUE(c.Start({QStringLiteral("--class"), QStringLiteral("FvtEarlyLeaver")}));
    ASSERT_EQ(SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT")), 0);
    // The receiver reads nothing until the sender has posted and ended, so it finds the
    // messages and the end of the connection together.
    const ScopedStop stopped{pid_t(b.pid)};
    ASSERT_TRUE(stopped.done);
    EXPECT_EQ(c.Ask(QStringLiteral("post %1 FVT_SEQ 5").arg(WinTestHelper::Hex(b.hwnd)), QStringLiteral("posted")),
              QStringLiteral("posted 5"));
    ASSERT_TRUE(c.process.SendLine(QStringLiteral("quit")));
    ASSERT_TRUE(c.process.WaitForExit(kWaitMs));
    ASSERT_EQ(::kill(pid_t(b.pid), SIGCONT), 0);

    LRESULT counted = 0;
    WaitUntil([&] { return (counted = SendMessage(b.hwnd, Msg("FVT_SEQ_REPORT"))) < 0 || counted >= 5; }, 5000);
    EXPECT_EQ(counted, 5);
}
