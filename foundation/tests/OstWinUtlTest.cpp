/*
 * Tests the window and message helpers on real windows, some made by the test's own thread and
 * some by a helper program in another process. The in-process windows record what reaches them and
 * answer with wParam + 1, so a test can tell both that a message arrived and which procedure
 * answered it. The helper program is needed where the process itself matters: closing it, starting
 * it at another DPI, or competing with it for the foreground. Settings that outlive a call, such
 * as the close waits and the message box handler, are set again or removed by the tests that
 * change them.
 */
#include "OstWinUtl.h"

#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

using namespace win;

namespace {

// A window of the calling thread that notes the messages it gets.
class RecordingWindow {
public:
    // The window procedure captures this object's address, so the object must stay where it is for
    // as long as the window exists.
    RecordingWindow()
    {
        WindowParams params;
        params.className = QStringLiteral("TOstTestWindow");
        params.proc = [this](const WindowMessage& m) -> LRESULT {
            // Only messages from WM_USER upwards and mouse moves are recorded. The others, such as
            // those sent while the window is created, go to the default procedure and do not
            // disturb the expected lists.
            if (m.msg >= WM_USER || m.msg == WM_MOUSEMOVE) {
                seen.push_back(m.msg);
                return LRESULT(m.wParam) + 1;
            }
            return DefWindowProc(m);
        };
        hwnd = CreateWindow(params);
    }
    ~RecordingWindow() { DestroyWindow(hwnd); }
    HWND hwnd = 0;
    std::vector<UINT> seen;
};

QString Helper() { return QStringLiteral("ostsys_helper"); }

// Starts the helper program and returns the handle it prints after "READY ", or 0 if it cannot be
// started. Callers check for 0 before using the handle. The window belongs to the child process,
// so it disappears when that process ends.
HWND StartWindowHelper(TestProcess& process, const QString& title, bool ignoreClose)
{
    QStringList args{QStringLiteral("window"), QStringLiteral("TOstTestHelper"), title};
    if (ignoreClose)
        args << QStringLiteral("ignoreclose");
    if (!process.Start(Helper(), args))
        return 0;
    const QString line = process.WaitForLine(QStringLiteral("READY "));
    return HWND(line.mid(6).toUInt(nullptr, 16));
}

} // namespace

class OstWinUtlTest : public FolvaneTest {};

TEST_F(OstWinUtlTest, ProcessMessagesCountsAndStopsAtQuit)
{
    RecordingWindow w;
    ASSERT_NE(w.hwnd, 0u);
    for (UINT i = 0; i < 3; ++i)
        PostMessage(w.hwnd, WM_USER + i);
    // An argument of 0 still handles one message: the first call takes WM_USER, the second the
    // next one, and the call with 10 takes the last.
    EXPECT_TRUE(OstProcessMessages(0));
    EXPECT_EQ(w.seen, (std::vector<UINT>{WM_USER}));
    EXPECT_TRUE(OstProcessMessages(0));
    EXPECT_EQ(w.seen.size(), 2u);
    EXPECT_TRUE(OstProcessMessages(10));
    EXPECT_EQ(w.seen.size(), 3u);

    // Mouse messages go first.
    w.seen.clear();
    PostMessage(w.hwnd, WM_USER + 7);
    PostMessage(w.hwnd, WM_MOUSEMOVE);
    EXPECT_TRUE(OstProcessMessages(5));
    // The mouse move was posted second and still comes out first.
    EXPECT_EQ(w.seen, (std::vector<UINT>{WM_MOUSEMOVE, WM_USER + 7}));

    PostQuitMessage(0);
    // False tells the caller that a quit message was met.
    EXPECT_FALSE(OstProcessMessages(10));
    EXPECT_TRUE(OstProcessMessages(10)); // the quit message was consumed
}

TEST_F(OstWinUtlTest, DelaysKeepTheThreadsWindowsAnswering)
{
    RecordingWindow w;
    std::thread poster([&] { PostMessage(w.hwnd, WM_USER + 1); });
    // Joining before the clock starts makes sure the message is already queued, so the delay
    // itself must be what dispatches it.
    poster.join();
    QElapsedTimer t;
    t.start();
    OstDelayMilliseconds(250);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(w.seen, (std::vector<UINT>{WM_USER + 1}));

    // Another thread's SendMessage is answered inside a delay.
    std::atomic<LRESULT> answer{0};
    // SendMessage blocks its thread until this thread runs the window procedure. Joining the
    // sender before the loop would therefore leave both threads waiting for each other.
    std::thread sender([&] { answer = SendMessage(w.hwnd, WM_USER + 2, 41); });
    // An answer of 0 means that none has come yet, as the real one is 41 + 1. The number of 50 ms
    // steps limits the wait to about kWaitMs if it never comes.
    for (int i = 0; answer == 0 && i < kWaitMs / 50; ++i)
        OstDelayMilliseconds(50);
    sender.join();
    EXPECT_EQ(answer, 42);

    for (int run = 0; run < 3; ++run) {
        t.restart();
        // The length varies from run to run, so only the lower bound is checked, and more than
        // once.
        OstRandomDelay(100, 0);
        EXPECT_GE(t.elapsed(), 100);
    }
}

TEST_F(OstWinUtlTest, WaitWhileAsksTheCallbackUntilItSaysStopOrTimeOut)
{
    struct Context {
        int calls = 0;
    } ctx;
    // True means keep waiting and false means stop. The calls set the result to 10, 20 and 30; the
    // third returns false, so the wait ends with 30, well before its time-out.
    auto stopAtThree = [](void* c, int& result) {
        auto* context = static_cast<Context*>(c);
        result = ++context->calls * 10;
        return context->calls < 3;
    };
    EXPECT_EQ(OstWaitWhile(&ctx, stopAtThree, 5, 20), 30);
    EXPECT_EQ(ctx.calls, 3);

    int calls = 0;
    QElapsedTimer t;
    t.start();
    // This callback never says stop, so only the time-out ends the wait. The third argument counts
    // seconds and the fourth is the pause in milliseconds: 1 gives at least 1000 ms. The result is
    // left untouched and comes back as 0.
    EXPECT_EQ(OstWaitWhileMethod(nullptr, [&](void*, int&) { return ++calls > 0; }, 1, 50), 0);
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_GE(calls, 2) << "asked again after each pause";
    // Without a callback there is nothing to ask, and the result is 0.
    EXPECT_EQ(OstWaitWhile(nullptr, nullptr, 0, 10), 0);
}

TEST_F(OstWinUtlTest, CloseWindowProcessEndsAProgramThatIgnoresClose)
{
    OstSetCloseWindowWaits(300, 300);
    EXPECT_FALSE(OstCloseWindowProcess(0));

    TestProcess stubborn;
    const HWND hwnd = StartWindowHelper(stubborn, QStringLiteral("Stubborn"), true);
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(IsWindow(hwnd));
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(OstCloseWindowProcess(hwnd));
    // The program ignores the request to close, so both waits of 300 ms run out before it is gone.
    // The bound of 550 leaves some slack below their sum of 600.
    EXPECT_GE(t.elapsed(), 550);
    EXPECT_TRUE(stubborn.WaitForExit(kWaitMs));
    EXPECT_NE(stubborn.ExitCode(), 0); // ended by force, not by itself
    EXPECT_FALSE(IsWindow(hwnd));

    // One that closes is not waited for: the waits are far longer than any test runs.
    const int longWait = 30 * kWaitMs;
    OstSetCloseWindowWaits(longWait, longWait);
    TestProcess obliging;
    const HWND other = StartWindowHelper(obliging, QStringLiteral("Obliging"), false);
    ASSERT_NE(other, 0u);
    t.restart();
    EXPECT_TRUE(OstCloseWindowProcess(other));
    EXPECT_LT(t.elapsed(), longWait);
    EXPECT_TRUE(obliging.WaitForExit(kWaitMs));
    // Exit code 0 shows that the program ended by itself after the request, unlike the stubborn
    // one above.
    EXPECT_EQ(obliging.ExitCode(), 0);
    // The waits stay in force after the test, so short ones are put back here; otherwise a later
    // close could wait for the long time set above.
    OstSetCloseWindowWaits(1000, 1000);
}

TEST_F(OstWinUtlTest, ScaleFollowsTheScreenDpi)
{
    EXPECT_EQ(OstScaleForDpi(100, true), 100); // the tests run at 96 dpi
    struct Row {
        const char* dpi;
        const char* want;
    };
    // The scale is relative to 96 dpi: 120 / 96 turns 100 into 125, and 144 / 96 turns it into
    // 150. Qt reads these variables when a program starts, so each row needs a fresh process.
    for (const Row& row : {Row{"120", "SCALE 125"}, Row{"144", "SCALE 150"}}) {
        TestProcess p;
        ASSERT_TRUE(p.Start(Helper(), {QStringLiteral("dpi")},
                            {QStringLiteral("QT_FONT_DPI=") + QLatin1String(row.dpi),
                             QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0")}));
        EXPECT_EQ(p.WaitForLine(QStringLiteral("SCALE")), QLatin1String(row.want)) << row.dpi;
    }
}

TEST_F(OstWinUtlTest, MonitorAreasComeFromTheNearestScreen)
{
    TOstBounds inside, outside, cursor;
    OstGetMonitorRectAt(10, 10, inside);
    EXPECT_GT(inside.Width, 0);
    EXPECT_GT(inside.Height, 0);
    // A point 5000 pixels past the right edge is expected to lie on no screen, and the same
    // monitor must come back, not an empty rectangle.
    OstGetMonitorRectAt(inside.Left + inside.Width + 5000, 10, outside);
    EXPECT_EQ(outside.Width, inside.Width);
    EXPECT_EQ(outside.Left, inside.Left);
    OstGetCursorWorkArea(cursor);
    EXPECT_GT(cursor.Width, 0);
    // The work area is a part of its monitor, so it can be as wide but not wider.
    EXPECT_LE(cursor.Width, inside.Width);
}

TEST_F(OstWinUtlTest, HookWindowSeesMessagesAndPassesThemOn)
{
    RecordingWindow w;
    TOstHookWindow hook;
    std::vector<UINT> watched;
    std::vector<std::pair<HWND, HWND>> changes;
    int changed = 0;
    hook.OnChanging = [&](TObject*, HWND oldWnd, HWND newWnd) { changes.emplace_back(oldWnd, newWnd); };
    hook.OnChange = [&](TObject*) { ++changed; };
    // The handler decides the outcome: a message goes on to the window only through
    // DefaultWindowProc, and otherwise the Result set here is what the sender gets.
    hook.OnWindowProc = [&](TOstMessage& m) {
        watched.push_back(m.Msg);
        if (m.Msg == WM_USER + 1) {
            m.Result = 99; // swallowed
            return;
        }
        hook.DefaultWindowProc(m);
    };

    hook.SetWindow(w.hwnd);
    EXPECT_TRUE(hook.IsHooked());
    hook.SetWindow(w.hwnd); // the same window: nothing happens
    EXPECT_EQ(changed, 1);
    // The single entry runs from no window to this one, which shows that setting the same window
    // again raised neither event.
    EXPECT_EQ(changes, (std::vector<std::pair<HWND, HWND>>{{0, w.hwnd}}));

    // WM_USER passes through the hook to the window, which answers 4 + 1. The next message stops
    // in the hook with 99, so the window does not record it.
    EXPECT_EQ(SendMessage(w.hwnd, WM_USER, 4), 5);
    EXPECT_EQ(SendMessage(w.hwnd, WM_USER + 1, 4), 99);
    EXPECT_EQ(watched, (std::vector<UINT>{WM_USER, WM_USER + 1}));
    EXPECT_EQ(w.seen, (std::vector<UINT>{WM_USER}));
    // This goes straight to the window's own procedure, giving 1 + 1, and skips OnWindowProc. That
    // is why the watched list still holds two entries further down.
    EXPECT_EQ(hook.CallPreviousProc(WM_USER + 2, 1, 0), 2);

    hook.SetWindow(0);
    EXPECT_FALSE(hook.IsHooked());
    EXPECT_EQ(SendMessage(w.hwnd, WM_USER + 1, 4), 5); // the window's own procedure again
    EXPECT_EQ(watched.size(), 2u);

    // Another program's window has no procedure here to replace: watched, not hooked.
    TestProcess other;
    const HWND foreign = StartWindowHelper(other, QStringLiteral("Foreign"), false);
    ASSERT_NE(foreign, 0u);
    hook.SetWindow(foreign);
    EXPECT_EQ(hook.GetWindow(), foreign);
    EXPECT_FALSE(hook.IsHooked());
    // Moving from a window that could not be hooked back to one that can must hook again.
    hook.SetWindow(w.hwnd);
    EXPECT_TRUE(hook.IsHooked());
}

TEST_F(OstWinUtlTest, MessageBoxGivesTheFocusBack)
{
    WindowParams params;
    params.className = QStringLiteral("TOstTestForm");
    params.visible = true;
    const HWND form = CreateWindow(params);
    params.className = QStringLiteral("TOstTestEdit");
    params.parent = form;
    const HWND edit = CreateWindow(params);
    // The windows and the handler go with the test, also when it fails.
    struct CleanUp {
        HWND form;
        ~CleanUp()
        {
            // The handler captures the test's local variables by reference, so it must not stay
            // installed once they are gone.
            SetMessageBoxHandler(nullptr);
            // Destroying the form takes its child, the edit window, with it.
            if (IsWindow(form))
                DestroyWindow(form);
        }
    } cleanUp{form};
    ASSERT_NE(edit, 0u);

    HWND focusInBox = 0;
    bool destroyEdit = false;
    // Runs in place of a user's answer while the box is open. It notes who has the focus then and,
    // when asked, destroys the edit window to imitate one that vanishes in the meantime.
    SetMessageBoxHandler([&](HWND, const QString&, const QString&, UINT) {
        focusInBox = GetFocus();
        if (destroyEdit)
            DestroyWindow(edit);
        return IDNO;
    });
    SetFocus(edit);
    EXPECT_EQ(OstMessageBox(form, QStringLiteral("Keep?"), QStringLiteral("Folvane Viewer"), MB_YESNO), IDNO);
    EXPECT_NE(focusInBox, edit); // the box had it
    EXPECT_NE(focusInBox, 0u);
    EXPECT_EQ(GetFocus(), edit);

    // The box alone leaves the focus with its owner.
    EXPECT_EQ(MessageBox(form, QStringLiteral("Keep?"), QStringLiteral("Folvane Viewer"), MB_YESNO), IDNO);
    EXPECT_EQ(GetFocus(), form);

    // A window that went away meanwhile gets nothing.
    SetFocus(edit);
    destroyEdit = true;
    EXPECT_EQ(OstMessageBox(form, QStringLiteral("Keep?"), QStringLiteral("Folvane Viewer"), MB_YESNO), IDNO);
    EXPECT_FALSE(IsWindow(edit));
    // With the edit window gone there is nothing to restore, so the focus stays with the owner, as
    // after a plain box.
    EXPECT_EQ(GetFocus(), form);
}

TEST_F(OstWinUtlTest, BringWindowToFrontPassesTheForegroundLock)
{
    auto lockTimeout = [] {
        DWORD ms = 0;
        SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &ms, 0);
        return ms;
    };
    // The value itself has no meaning here; it is a mark that is easy to recognise, so later
    // checks can tell that a lifted time-out was put back.
    ASSERT_TRUE(SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(std::uintptr_t(12345)), 0));
    RecordingWindow a, b;

    // No foreground window: the window is brought to the top.
    ASSERT_EQ(GetForegroundWindow(), 0u);
    EXPECT_TRUE(OstBringWindowToFront(a.hwnd));
    EXPECT_EQ(GetForegroundWindow(), a.hwnd);
    EXPECT_EQ(TopLevelWindows().value(0), a.hwnd);

    // The foreground window itself, or another window of its program: True, nothing moves.
    EXPECT_TRUE(OstBringWindowToFront(a.hwnd));
    // Success here does not mean that this window is in front: its program already is, so the
    // first window keeps its place.
    EXPECT_TRUE(OstBringWindowToFront(b.hwnd));
    EXPECT_EQ(GetForegroundWindow(), a.hwnd);
    EXPECT_EQ(TopLevelWindows().value(0), a.hwnd);

    // Another program in front: this program's window comes past the lock.
    TestProcess first;
    const HWND h1 = StartWindowHelper(first, QStringLiteral("First"), false);
    ASSERT_NE(h1, 0u);
    ASSERT_TRUE(SetForegroundWindow(h1));
    // The plain call must fail first. It proves that the lock is in force, without which the
    // success on the next line would show nothing.
    EXPECT_FALSE(SetForegroundWindow(b.hwnd));
    EXPECT_TRUE(OstBringWindowToFront(b.hwnd));
    EXPECT_EQ(GetForegroundWindow(), b.hwnd);
    EXPECT_EQ(TopLevelWindows().value(0), b.hwnd);
    EXPECT_EQ(lockTimeout(), 12345u);
    // The threads were detached again.
    EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), GetWindowThreadProcessId(h1), false));

    // A window of another program while a third one is in front: only the lifted time-out
    // lets it pass, as no thread of either is this one.
    TestProcess second;
    const HWND h2 = StartWindowHelper(second, QStringLiteral("Second"), false);
    ASSERT_NE(h2, 0u);
    ASSERT_TRUE(SetForegroundWindow(h1));
    // As before, the refusal shows that the lock holds before the helper gets past it.
    EXPECT_FALSE(SetForegroundWindow(h2));
    EXPECT_TRUE(OstBringWindowToFront(h2));
    EXPECT_EQ(GetForegroundWindow(), h2);
    EXPECT_EQ(lockTimeout(), 12345u);

    // A zero handle is refused and leaves the foreground window as it was.
    EXPECT_FALSE(OstBringWindowToFront(0));
    EXPECT_EQ(GetForegroundWindow(), h2);
}
