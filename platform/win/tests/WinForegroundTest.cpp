/*
 * Checks keyboard focus, the foreground window and the stacking order, first inside one program
 * and then between two. Focus is tested per thread with windows that record their messages. For
 * the rest a second program, WinBoxHelper, is told by text commands to take the foreground or to
 * report what it sees. The steps of a test build on each other: who is in front, the lock time-out
 * and the attached thread input all carry over to the next step.
 */
#include "FolvaneTest.h"
#include "WinBoxHelper.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"


#include <thread>
#include <tuple>
#include <vector>

using namespace win;

namespace {

void SetLockTimeout(DWORD ms)
{
    // The set action takes the value itself in the pointer argument, while the get action below
    // writes through a real pointer.
    ASSERT_TRUE(SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(std::uintptr_t(ms)), 0));
}

DWORD LockTimeout()
{
    DWORD ms = 0;
    EXPECT_TRUE(SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &ms, 0));
    return ms;
}

} // namespace

class WinForegroundTest : public FolvaneTest {};

TEST_F(WinForegroundTest, FocusBelongsToTheThreadAndMovesWithMessages)
{
    using Event = std::tuple<HWND, UINT, WPARAM>;
    std::vector<Event> events;
    auto recording = [&](const WindowMessage& m) -> LRESULT {
        // Other messages are left out, so the exact comparison of the list below holds whatever
        // else the windows receive.
        if (m.msg == WM_SETFOCUS || m.msg == WM_KILLFOCUS)
            events.emplace_back(m.hwnd, m.msg, m.wParam);
        return DefWindowProc(m);
    };
    const TestWindow form(QStringLiteral("FvtForm"), 0, recording);
    const TestWindow edit(QStringLiteral("FvtEdit"), form, recording);
    ASSERT_NE(edit, 0u);

    EXPECT_EQ(GetFocus(), 0u);
    // SetFocus returns the window that had the focus before, so 0 means there was none.
    EXPECT_EQ(SetFocus(form), 0u);
    EXPECT_EQ(SetFocus(edit), form);
    EXPECT_EQ(SetFocus(edit), edit); // no change, no messages
    EXPECT_EQ(GetFocus(), edit);
    // The wParam names the other side of the change: 0 for the first focus, edit when form loses
    // it, form when edit gains it. The loser is told before the winner.
    EXPECT_EQ(events, (std::vector<Event>{{form, WM_SETFOCUS, 0}, {form, WM_KILLFOCUS, edit}, {edit, WM_SETFOCUS, form}}));

    // Another thread has a focus of its own and cannot take this thread's windows.
    HWND otherFocus = 1, refused = 1;
    DWORD error = 0;
    std::thread([&] {
        otherFocus = GetFocus();
        refused = SetFocus(form);
        // Read inside the thread, because the last error is kept per thread.
        error = GetLastError();
    }).join();
    EXPECT_EQ(otherFocus, 0u);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetFocus(), edit);

    ASSERT_TRUE(DestroyWindow(edit));
    // The focus does not fall back to the parent; it is simply gone.
    EXPECT_EQ(GetFocus(), 0u);
    SetFocus(form);
    EXPECT_EQ(SetFocus(0), form);
    EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(WinForegroundTest, ADestroyedWindowTakesTheFocusWithIt)
{
    WindowParams params;
    params.className = QStringLiteral("FvtFocused");
    const HWND first = CreateWindow(params);
    ASSERT_NE(first, 0u);
    SetFocus(first);
    ASSERT_EQ(GetFocus(), first);
    ASSERT_TRUE(DestroyWindow(first));
    // A fresh bundle hands out the same handle again.
    UseRoot(MakeRoot(QStringLiteral("again")));
    const HWND second = CreateWindow(params);
    // The test needs the same number twice: a focus remembered only by handle would show up on the
    // new window.
    ASSERT_EQ(second, first);
    EXPECT_EQ(GetFocus(), 0u);
    DestroyWindow(second);
}

TEST_F(WinForegroundTest, TheForegroundIsTheSessionsAndGuardedByTheLock)
{
    const TestWindow own(QStringLiteral("FvtFront"));
    const TestWindow child(QStringLiteral("FvtChild"), own);
    EXPECT_EQ(GetForegroundWindow(), 0u);
    EXPECT_FALSE(SetForegroundWindow(0xDEAD0));
    EXPECT_TRUE(SetForegroundWindow(child));
    EXPECT_EQ(GetForegroundWindow(), own); // the top-level window of a child

    WinBoxHelper other;
    ASSERT_TRUE(other.Start());
    // The helper sees this program's window, so the foreground is shared between programs.
    EXPECT_EQ(other.Ask(QStringLiteral("foreground")), WinBoxHelper::Hex(own));
    // Started by the program in front, the helper may take the foreground ...
    EXPECT_EQ(other.Ask(QStringLiteral("setforeground ") + WinBoxHelper::Hex(other.hwnd)), QStringLiteral("1"));
    EXPECT_EQ(GetForegroundWindow(), other.hwnd);
    // ... and this program may not take it back at will,
    EXPECT_EQ(LockTimeout(), 200000u);
    EXPECT_FALSE(SetForegroundWindow(own));
    EXPECT_EQ(GetForegroundWindow(), other.hwnd);

    // only with its input attached to the foreground thread,
    const DWORD otherThread = GetWindowThreadProcessId(other.hwnd);
    ASSERT_NE(otherThread, 0u);
    EXPECT_FALSE(AttachThreadInput(otherThread, otherThread, true));
    EXPECT_TRUE(AttachThreadInput(GetCurrentThreadId(), otherThread, true));
    EXPECT_TRUE(SetForegroundWindow(own));
    EXPECT_TRUE(AttachThreadInput(GetCurrentThreadId(), otherThread, false));
    // The input is already detached, so a second detach has nothing to undo and fails.
    EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), otherThread, false));

    // or once the lock time-out has passed since the foreground changed.
    EXPECT_EQ(other.Ask(QStringLiteral("setforeground ") + WinBoxHelper::Hex(other.hwnd)), QStringLiteral("1"));
    // Far longer than the steps here take, so the refusal cannot be a time-out that has just run
    // out.
    SetLockTimeout(30 * kWaitMs);
    EXPECT_FALSE(SetForegroundWindow(own));
    SetLockTimeout(200);
    // Tries again until the helper's change of foreground is older than 200 ms.
    EXPECT_TRUE(WaitUntil([&] { return SetForegroundWindow(own); }, kWaitMs));
    // With a time-out of 0 there is no lock, and the call succeeds right after the helper took the
    // front.
    SetLockTimeout(0);
    EXPECT_EQ(other.Ask(QStringLiteral("setforeground ") + WinBoxHelper::Hex(other.hwnd)), QStringLiteral("1"));
    EXPECT_TRUE(SetForegroundWindow(own));
    EXPECT_EQ(LockTimeout(), 0u);
    EXPECT_FALSE(SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfo(0x0030 /* SPI_GETWORKAREA */, 0, nullptr, 0));

    // A foreground window whose program died is none.
    SetLockTimeout(200000);
    EXPECT_EQ(other.Ask(QStringLiteral("setforeground ") + WinBoxHelper::Hex(other.hwnd)), QStringLiteral("1"));
    other.KillHard();
    EXPECT_EQ(GetForegroundWindow(), 0u);
    EXPECT_TRUE(SetForegroundWindow(own));
}

TEST_F(WinForegroundTest, BringWindowToTopRaisesAndActivates)
{
    const TestWindow older(QStringLiteral("FvtLayer"));
    const TestWindow newer(QStringLiteral("FvtLayer"));
    EXPECT_EQ(TopLevelWindows().value(0), newer);
    EXPECT_TRUE(BringWindowToTop(older));
    EXPECT_EQ(TopLevelWindows().value(0), older);
    // Both windows share the class name, so finding the older one shows that the search follows
    // the stacking order.
    EXPECT_EQ(FindWindow(QStringLiteral("FvtLayer")), older);
    EXPECT_EQ(GetForegroundWindow(), older);
    EXPECT_FALSE(BringWindowToTop(0));

    WinBoxHelper other;
    ASSERT_TRUE(other.Start());
    EXPECT_TRUE(BringWindowToTop(newer)); // above the helper's newer window
    EXPECT_EQ(other.Ask(QStringLiteral("top")), WinBoxHelper::Hex(newer));

    // A window of another program is raised by its own thread, for every program.
    EXPECT_TRUE(BringWindowToTop(other.hwnd));
    EXPECT_EQ(GetForegroundWindow(), other.hwnd);
    // The raise happens in the helper's thread, possibly after the call has returned, so the new
    // order has to be waited for.
    WaitUntil([&] { return TopLevelWindows().value(0) == other.hwnd; });
    EXPECT_EQ(TopLevelWindows().value(0), other.hwnd);
    EXPECT_EQ(other.Ask(QStringLiteral("top")), WinBoxHelper::Hex(other.hwnd));

    // Refused by the lock: nothing moves.
    EXPECT_FALSE(BringWindowToTop(older));
    EXPECT_EQ(TopLevelWindows().value(0), other.hwnd);
    EXPECT_EQ(GetForegroundWindow(), other.hwnd);
}
