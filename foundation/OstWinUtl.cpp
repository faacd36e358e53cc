/*
 * Keeps a thread's windows answering while its code waits, and adds helpers for screen areas,
 * focus, the foreground and subclassing. The waits come down to OstDelayMilliseconds, which
 * dispatches messages and then sleeps until the next one arrives or the deadline passes, so window
 * procedures can run in the middle of a wait and change what the caller relies on.
 * OstCloseWindowProcess polls on the same delay, first for the window and then for the process.
 * TOstHookWindow puts its own procedure into a window and takes it out again before the object
 * goes.
 */
#include "OstWinUtl.h"

#include "OstSysUtl.h"

#include "WinProcess.h"
#include "WinScreen.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>

using namespace win;

namespace {

using Clock = std::chrono::steady_clock;

// Atomic, so that OstSetCloseWindowWaits can run on one thread while another is closing a window;
// each value is read once, at the start of its phase.
std::atomic<int> closeWindowWaitMs{1000};
std::atomic<int> closeProcessWaitMs{1000};

int cachedDpi = 0;

// Rounded up, so that a wait never ends before its deadline.
int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

template <class Call>
int WaitWhile(Call&& call, int TimeoutSeconds, int IntervalMs)
{
    // Kept across rounds, so a callback that leaves Result alone hands back what an earlier round
    // stored. With TimeoutSeconds 0 or less the loop is skipped and 0 comes back without a call.
    int result = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(TimeoutSeconds);
    while (Clock::now() < deadline) {
        OstProcessMessages(10);
        OstDelayMilliseconds(IntervalMs);
        if (!call(result))
            break;
    }
    return result;
}

void FillBounds(TOstBounds& bounds, const RECT& r)
{
    bounds.Left = r.left;
    bounds.Top = r.top;
    bounds.Width = r.right - r.left;
    bounds.Height = r.bottom - r.top;
}

void MonitorAt(POINT point, bool workArea, TOstBounds& bounds)
{
    bounds = TOstBounds();
    MONITORINFO info;
    if (GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info)) {
        FillBounds(bounds, workArea ? info.rcWork : info.rcMonitor);
        if (bounds.Width > 0 && bounds.Height > 0)
            return;
    }
    // The first attempt may have filled in an empty rectangle, so the fallback starts from zeros
    // again; when the primary work area cannot be read either, zeros are the answer.
    bounds = TOstBounds();
    if (!workArea) {
        bounds.Left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        bounds.Top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        bounds.Width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        bounds.Height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else if (GetMonitorInfo(MonitorFromPoint(POINT{}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        FillBounds(bounds, info.rcWork);
    }
}

POINT CursorPosition()
{
    POINT point;
    if (!GetCursorPos(&point))
        point = POINT{};
    return point;
}

} // namespace

bool OstProcessMessages(int MaxCount)
{
    return ProcessPendingMessages(MaxCount);
}

void OstDelaySeconds(int Seconds)
{
    OstDelayMilliseconds(Seconds * 1000);
}

void OstDelayMilliseconds(int Milliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, Milliseconds));
    for (;;) {
        // Dispatching comes before the deadline test, so a delay of 0 or less still serves the
        // queue once. Being woken by a message only starts another round with the time that is
        // left.
        OstProcessMessages(10);
        const int left = RemainingMs(deadline);
        if (left <= 0)
            break;
        // Sleep until a message comes in rather than spinning: the windows answer as fast.
        WaitMessageTimeout(DWORD(left));
    }
}

int OstWaitWhile(void* Context, TOstWaitWhileCallback Callback, int TimeoutSeconds, int IntervalMs)
{
    // A missing callback counts as True, so the wait then lasts the full time-out.
    return WaitWhile([&](int& result) { return Callback ? Callback(Context, result) : true; }, TimeoutSeconds,
                     IntervalMs);
}

int OstWaitWhileMethod(void* Arg, const TOstWaitWhileMethod& Callback, int TimeoutSeconds, int IntervalMs)
{
    return WaitWhile([&](int& result) { return Callback ? Callback(Arg, result) : true; }, TimeoutSeconds,
                     IntervalMs);
}

void OstRandomDelay(int BaseMs, int RangeMs)
{
    if (RangeMs <= 0)
        RangeMs = 100;
    const int ms = std::max(0, BaseMs) + int(QRandomGenerator::global()->bounded(RangeMs));
    if (IsMainThread())
        OstDelayMilliseconds(ms);
    else
        Sleep(DWORD(ms));
}

int OstGetScreenDpi()
{
    return GetScreenDeviceCaps(LOGPIXELSY);
}

int OstScaleForDpi(int Value, bool Refresh)
{
    if (Refresh || cachedDpi < 1)
        cachedDpi = OstGetScreenDpi();
    if (cachedDpi < 1 || cachedDpi == 96)
        return Value;
    // The product is taken in 64 bits so that large values do not overflow. At 120 dpi, 10 becomes
    // 12 and 5 becomes 6.
    return int((long long)Value * cachedDpi / 96);
}

void OstGetCursorMonitorRect(TOstBounds& Bounds)
{
    MonitorAt(CursorPosition(), false, Bounds);
}

void OstGetCursorWorkArea(TOstBounds& Bounds)
{
    MonitorAt(CursorPosition(), true, Bounds);
}

void OstGetMonitorRectAt(int X, int Y, TOstBounds& Bounds)
{
    MonitorAt(POINT{X, Y}, false, Bounds);
}

void OstGetWorkAreaAt(int X, int Y, TOstBounds& Bounds)
{
    MonitorAt(POINT{X, Y}, true, Bounds);
}

int OstMessageBox(HWND Owner, const QString& Text, const QString& Caption, UINT Flags)
{
    const HWND focused = GetFocus();
    const int result = MessageBox(Owner, Text, Caption, Flags);
    if (focused && IsWindow(focused))
        SetFocus(focused);
    return result;
}

bool OstBringWindowToFront(HWND Wnd)
{
    const HWND foreground = GetForegroundWindow();
    if (!foreground)
        return BringWindowToTop(Wnd);
    DWORD foregroundProcess = 0;
    DWORD windowProcess = 0;
    const DWORD foregroundThread = GetWindowThreadProcessId(foreground, &foregroundProcess);
    const DWORD windowThread = GetWindowThreadProcessId(Wnd, &windowProcess);
    if (Wnd == foreground || windowProcess == foregroundProcess)
        return true;
    if (!AttachThreadInput(windowThread, foregroundThread, true))
        return BringWindowToTop(Wnd);
    DWORD lockTimeout = 0;
    SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lockTimeout, 0);
    // This setting takes its value in the pointer argument itself, so null means 0 ms here, and
    // the saved number is cast to a pointer to put it back.
    SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
    bool brought = BringWindowToTop(Wnd);
    SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(std::uintptr_t(lockTimeout)),
                         SPIF_SENDCHANGE);
    AttachThreadInput(windowThread, foregroundThread, false);
    if (!brought)
        brought = BringWindowToTop(Wnd);
    return brought;
}

void OstSetCloseWindowWaits(int WindowWaitMs, int ProcessWaitMs)
{
    closeWindowWaitMs = std::max(0, WindowWaitMs);
    closeProcessWaitMs = std::max(0, ProcessWaitMs);
}

bool OstCloseWindowProcess(HWND Wnd)
{
    if (!IsWindow(Wnd))
        return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(Wnd, &processId);
    // Opened before WM_CLOSE goes out: once the window is gone its process can no longer be looked
    // up from it, and the open handle keeps the id from being given to another process.
    HPROCESS process = processId ? OpenProcess(processId) : nullptr;
    SendNotifyMessage(Wnd, WM_CLOSE, 0, 0);

    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(closeWindowWaitMs.load());
    while (IsWindow(Wnd) && Clock::now() < deadline)
        OstDelayMilliseconds(std::min(100, std::max(1, RemainingMs(deadline))));

    // Without a handle the process counts as ended, which skips the second wait; with a handle
    // whose exit code cannot be read it counts as running.
    auto stillRuns = [&] {
        DWORD code = 0;
        return process && (!GetExitCodeProcess(process, &code) || code == STILL_ACTIVE);
    };
    deadline = Clock::now() + std::chrono::milliseconds(closeProcessWaitMs.load());
    while (stillRuns() && Clock::now() < deadline)
        OstDelayMilliseconds(std::min(100, std::max(1, RemainingMs(deadline))));

    // A surviving window is enough to end the process; where no handle could be opened, the id is
    // used instead. The function answers True however this turns out.
    if (IsWindow(Wnd) || stillRuns()) {
        if (process)
            TerminateProcess(process, 0);
        else if (processId)
            TerminateProcessById(processId, 0);
        OstDelayMilliseconds(100);
    }
    if (process)
        CloseHandle(process);
    return true;
}

// ---- TOstHookWindow ----

TOstHookWindow::~TOstHookWindow()
{
    // The procedure that Hook installs captures this object, so it must not outlast it.
    Unhook();
}

void TOstHookWindow::SetWindow(HWND Wnd)
{
    if (Wnd == FWindow)
        return;
    if (OnChanging)
        OnChanging(this, FWindow, Wnd);
    Unhook();
    FWindow = Wnd;
    if (Wnd != 0)
        Hook();
    if (OnChange)
        OnChange(this);
}

void TOstHookWindow::Hook()
{
    if (FHooked || !IsWindow(FWindow))
        return;
    // Only a window of this process has a procedure that can be replaced.
    DWORD processId = 0;
    GetWindowThreadProcessId(FWindow, &processId);
    if (processId != GetCurrentProcessId())
        return;
    // Set ahead of the exchange, so that a message handled before SetWindowProc returns already
    // has a procedure to go on to.
    FPreviousProc = GetWindowProc(FWindow);
    FHookedWindow = FWindow;
    WNDPROC replaced = SetWindowProc(FWindow, [this](const WindowMessage& m) {
        TOstMessage message;
        message.Wnd = m.hwnd;
        message.Msg = m.msg;
        message.WParam = m.wParam;
        message.LParam = m.lParam;
        WindowProc(message);
        return message.Result;
    });
    // The procedure actually replaced is the one to call on and to put back.
    FPreviousProc = replaced;
    FHasPreviousProc = true;
    FHooked = true;
}

void TOstHookWindow::Unhook()
{
    // A window destroyed meanwhile has nothing to restore. The fields are cleared either way, so a
    // second call does nothing.
    if (FHookedWindow != 0 && FHasPreviousProc && IsWindow(FHookedWindow))
        SetWindowProc(FHookedWindow, FPreviousProc);
    FHooked = false;
    FHookedWindow = 0;
    FPreviousProc = nullptr;
    FHasPreviousProc = false;
}

void TOstHookWindow::WindowProc(TOstMessage& Message)
{
    // Without a handler the message ends here and is answered with 0, so OnWindowProc belongs in
    // place before SetWindow hooks a window.
    if (OnWindowProc)
        OnWindowProc(Message);
}

void TOstHookWindow::DefaultWindowProc(TOstMessage& Message)
{
    Message.Result = CallPreviousProc(Message.Msg, Message.WParam, Message.LParam);
}

LRESULT TOstHookWindow::CallPreviousProc(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    WindowMessage m;
    m.hwnd = FWindow;
    m.msg = Msg;
    m.wParam = WParam;
    m.lParam = LParam;
    return CallWindowProc(FPreviousProc, m);
}
