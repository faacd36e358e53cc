#pragma once

// Window utilities: the message pump that keeps a thread's windows answering inside long
// operations, delays and polling waits built on it, screen scaling and monitor areas,
// closing another program, and TOstHookWindow, which subclasses one window to watch its
// messages.
//
// Every routine that dispatches acts on the calling thread's queue and may run window
// procedures of that thread re-entrantly.

#include "OstListUtl.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinTypes.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Dispatches pending messages of the calling thread, mouse messages first, at most
// MaxCount + 1 of them. False when WM_QUIT was taken from the queue.
bool OstProcessMessages(int MaxCount);
// Waits on Finished under Guard, StepMs at a time, until Done holds. The thread's
// messages are dispatched (without the lock) only once the wait has lasted 100 ms: a
// short wait for another thread leaves the queue, and what it would paint, to the next
// turn of the message loop.
template <class Pred>
void OstWaitDispatchingWhenLong(std::unique_lock<std::mutex>& Guard, std::condition_variable& Finished, Pred Done,
                                int StepMs = 10)
{
    QElapsedTimer waiting;
    waiting.start();
    while (!Finished.wait_for(Guard, std::chrono::milliseconds(StepMs), Done)) {
        if (waiting.elapsed() >= 100) {
            Guard.unlock();
            OstProcessMessages(10);
            Guard.lock();
        }
    }
}
// Waits while dispatching the thread's messages.
void OstDelaySeconds(int Seconds);
void OstDelayMilliseconds(int Milliseconds);

// Until TimeoutSeconds have passed: dispatch, wait IntervalMs, then ask Callback (when
// given), stopping when it answers False. The result is what the callback last set in
// Result (0 when never set).
using TOstWaitWhileCallback = bool (*)(void* Context, int& Result);
int OstWaitWhile(void* Context, TOstWaitWhileCallback Callback, int TimeoutSeconds, int IntervalMs);
using TOstWaitWhileMethod = std::function<bool(void* Arg, int& Result)>;
int OstWaitWhileMethod(void* Arg, const TOstWaitWhileMethod& Callback, int TimeoutSeconds, int IntervalMs);

// BaseMs plus 0 .. RangeMs - 1 random milliseconds (RangeMs 100 when 0 or less). The main
// thread keeps dispatching; other threads sleep.
void OstRandomDelay(int BaseMs, int RangeMs);

// Screen scaling: pixels per logical inch, and Value × dpi / 96 (truncated; unchanged at
// 96 or below 1). The dpi is read once and kept, again with Refresh.
int OstGetScreenDpi();
int OstScaleForDpi(int Value, bool Refresh = false);

struct TOstBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};
// The monitor nearest to the mouse cursor (or to a point), and its work area; the
// whole virtual screen (or primary work area) when no monitor answers.
void OstGetCursorMonitorRect(TOstBounds& Bounds);
void OstGetCursorWorkArea(TOstBounds& Bounds);
void OstGetMonitorRectAt(int X, int Y, TOstBounds& Bounds);
void OstGetWorkAreaAt(int X, int Y, TOstBounds& Bounds);

// A message box (the flags and answers of WinMessageBox.h); afterwards the keyboard
// focus goes back to the window that had it, when that window still exists.
int OstMessageBox(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags);

// Brings Wnd to the front. True at once when Wnd is the foreground window or belongs to
// the foreground window's program; otherwise Wnd's thread is attached to the foreground
// window's thread and the foreground lock time-out is lifted for the call (both put back
// afterwards). The result is BringWindowToTop's, tried a second time when it failed.
bool OstBringWindowToFront(win::HWND Wnd);

// Closes the program behind Wnd: WM_CLOSE without waiting, up to WindowWaitMs for the
// window to go, up to ProcessWaitMs for the process to end, else it is ended. False
// when Wnd is not a window. The waits are 1 s each unless set otherwise.
bool OstCloseWindowProcess(win::HWND Wnd);
void OstSetCloseWindowWaits(int WindowWaitMs, int ProcessWaitMs);
// The same with waits of the caller's own.
bool OstCloseWindowProcessWithin(win::HWND Wnd, int WindowWaitMs, int ProcessWaitMs);

// A message as a watching object sees it; Result is what the window procedure answers.
struct TOstMessage {
    win::HWND Wnd = 0;
    win::UINT Msg = 0;
    win::WPARAM WParam = 0;
    win::LPARAM LParam = 0;
    win::LRESULT Result = 0;
};

// Subclasses one window of the calling thread and hands its messages to OnWindowProc;
// a message goes on to the window's own procedure only when the handler calls
// DefaultWindowProc.
class TOstHookWindow : public TObject {
public:
    TOstHookWindow() = default;
    ~TOstHookWindow() override;

    win::HWND GetWindow() const { return FWindow; }
    void SetWindow(win::HWND Wnd);
    bool IsHooked() const { return FHooked; }
    void Hook();
    void Unhook();

    virtual void WindowProc(TOstMessage& Message);
    void DefaultWindowProc(TOstMessage& Message);
    win::LRESULT CallPreviousProc(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam);

    std::function<void(TOstMessage& Message)> OnWindowProc;
    std::function<void(TObject* Sender, win::HWND OldWindow, win::HWND NewWindow)> OnChanging;
    TOstNotifyEvent OnChange;

private:
    win::HWND FWindow = 0;
    bool FHooked = false;
    win::HWND FHookedWindow = 0;
    win::WNDPROC FPreviousProc;
    bool FHasPreviousProc = false;
};
