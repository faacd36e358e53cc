/*
 * Routes each message by where its window lives: straight to the procedure on the calling thread,
 * through the owning thread's queue elsewhere in the process, or through the session's remote
 * calls when another process owns it. SendOne, PostOne and NotifyOne make that choice for a single
 * window, and the public functions add broadcasting, time-outs and last-error codes. On the
 * receiving side the pumps take messages from the calling thread's queue, and DispatchMessage
 * hands them to a timer or window procedure. Queues and timers belong to threads, so a pump or
 * timer call acts on the thread that makes it.
 */
#include "WinMessages.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinSession.h"
#include "WinWindows.h"

#include <unistd.h>

namespace win {

using namespace core;

namespace {

// One send to one window. *ok tells whether a window procedure answered, *full that the
// window's queue held QueueLimit sends that wait (a peer that floods without waiting).
LRESULT SendOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, Clock::time_point deadline,
                bool serveSent, bool* ok, bool* timedOut, bool* full)
{
    *ok = false;
    *timedOut = false;
    *full = false;
    Session& session = Session::Ref();
    if (std::shared_ptr<Window> window = FindLocal(hwnd, session)) {
        // A thread calls its own window directly, because queueing the message and then waiting
        // would make it wait for itself. The deadline does not apply on this path.
        if (window->threadId == CurrentThreadId()) {
            *ok = true;
            return CallProc(window, msg, wParam, lParam);
        }
        std::shared_ptr<ThreadQueue> self = CurrentQueue();
        // The item is shared between both threads, so one that is handled after the caller gave up
        // still has somewhere to put its result.
        auto item = std::make_shared<SentItem>();
        item->hwnd = hwnd;
        item->msg = msg;
        item->wParam = wParam;
        item->lParam = lParam;
        item->waiter = self;
        if (Push pushed = window->queue->PushSent(item); pushed != Push::Taken) {
            *full = pushed == Push::Full;
            return 0;
        }
        // The second look at done catches an answer that arrives just as the wait runs out; it
        // counts as an answer, not a time-out.
        if (!self->WaitUntil([&] { return item->done.load(); }, deadline, serveSent) && !item->done) {
            *timedOut = true;
            return 0;
        }
        *ok = item->handled;
        return item->result;
    }
    pid_t pid = 0;
    // When the session names this process as owner although FindLocal found nothing, the window is
    // treated as nonexistent. ok stays false, which callers report as an invalid handle.
    if (!session.OwnerOf(hwnd, &pid) || pid == SelfPid())
        return 0;
    return RemoteSend(session, pid, hwnd, msg, wParam, lParam, deadline, serveSent, ok, timedOut, full);
}

DWORD SendError(bool full)
{
    return full ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_WINDOW_HANDLE;
}

// Sets the last error on failure.
bool PostOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Session& session = Session::Ref();
    if (std::shared_ptr<Window> window = FindLocal(hwnd, session))
        return window->queue->PushPosted(PostedItem{MSG{hwnd, msg, wParam, lParam, TickCount()}, {}});
    pid_t pid = 0;
    // As in SendOne, a handle recorded for this process but not found locally is refused rather
    // than posted remotely.
    if (!session.OwnerOf(hwnd, &pid) || pid == SelfPid()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return RemotePost(session, pid, hwnd, msg, wParam, lParam, false);
}

// Sets the last error on failure.
bool NotifyOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Session> session = Session::Current();
    if (std::shared_ptr<Window> window = FindLocal(hwnd, *session)) {
        if (window->threadId == CurrentThreadId()) {
            CallProc(window, msg, wParam, lParam);
            return true;
        }
        // No waiter is set, since nobody waits for this item; its result is dropped.
        auto item = std::make_shared<SentItem>();
        item->hwnd = hwnd;
        item->msg = msg;
        item->wParam = wParam;
        item->lParam = lParam;
        if (Push pushed = window->queue->PushSent(item); pushed != Push::Taken) {
            SetLastError(SendError(pushed == Push::Full));
            return false;
        }
        return true;
    }
    pid_t pid = 0;
    if (!session->OwnerOf(hwnd, &pid) || pid == SelfPid()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The final true sends this as a notification; PostOne passes false for an ordinary post.
    return RemotePost(*session, pid, hwnd, msg, wParam, lParam, true);
}

} // namespace

UINT RegisterWindowMessage(const QString& name)
{
    if (name.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT id = Session::Current()->RegisterMessage(name);
    if (!id)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return id;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        // Each target is waited for before the next one is tried. Failures are ignored, so a
        // window that has gone does not keep the others from getting the message.
        for (HWND target : TopLevelWindows()) {
            bool ok, timedOut, full;
            SendOne(target, msg, wParam, lParam, Clock::time_point::max(), true, &ok, &timedOut, &full);
        }
        return 0;
    }
    bool ok, timedOut, full;
    LRESULT result = SendOne(hwnd, msg, wParam, lParam, Clock::time_point::max(), true, &ok, &timedOut, &full);
    if (!ok)
        SetLastError(SendError(full));
    return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, LRESULT* result)
{
    // Cleared first, so every failure, and a broadcast too, leaves 0 in the caller's result.
    if (result)
        *result = 0;
    const bool serveSent = (flags & SMTO_BLOCK) == 0;
    if (hwnd == HWND_BROADCAST) {
        for (HWND target : TopLevelWindows()) {
            bool ok, timedOut, full;
            // The deadline is computed anew for each window, so the time-out is per window: three
            // unresponsive windows at 500 ms can hold the caller for about 1500 ms.
            SendOne(target, msg, wParam, lParam, DeadlineAfter(timeoutMs), serveSent, &ok, &timedOut, &full);
        }
        return 1;
    }
    bool ok, timedOut, full;
    LRESULT r = SendOne(hwnd, msg, wParam, lParam, DeadlineAfter(timeoutMs), serveSent, &ok, &timedOut, &full);
    // Tested before ok, which is false after a time-out as well; the other order would report an
    // invalid handle instead of ERROR_TIMEOUT.
    if (timedOut) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (!ok) {
        SetLastError(SendError(full));
        return 0;
    }
    if (result)
        *result = r;
    return 1;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == 0)
        return CurrentQueue()->PushPosted(PostedItem{MSG{0, msg, wParam, lParam, TickCount()}, {}});
    if (hwnd == HWND_BROADCAST) {
        for (HWND target : TopLevelWindows())
            PostOne(target, msg, wParam, lParam);
        return true;
    }
    return PostOne(hwnd, msg, wParam, lParam);
}

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> queue = QueueOf(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!queue->PushPosted(PostedItem{MSG{0, msg, wParam, lParam, TickCount()}, {}})) {
        // A full queue keeps its quota error; any other refusal is reported like an unknown thread
        // id.
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        for (HWND target : TopLevelWindows())
            NotifyOne(target, msg, wParam, lParam);
        return true;
    }
    return NotifyOne(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    CurrentQueue()->SetQuit(exitCode);
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT removeFlags)
{
    // msg is left untouched here, and the return is false even when sent messages were handled.
    if (removeFlags & PM_QS_SENDMESSAGE) {
        CurrentQueue()->ServeSent();
        return false;
    }
    MSG found;
    if (!CurrentQueue()->Peek(&found, hwnd, minMsg, maxMsg, (removeFlags & PM_REMOVE) != 0, true))
        return false;
    if (msg)
        *msg = found;
    return true;
}

bool GetMessage(MSG* msg, HWND hwnd, UINT minMsg, UINT maxMsg)
{
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    MSG found;
    // Waking up retrieves nothing by itself, so the queue is searched again with the same filter
    // after each wait.
    while (!queue->Peek(&found, hwnd, minMsg, maxMsg, true, true))
        queue->WaitForMessage(Clock::time_point::max(), hwnd, minMsg, maxMsg);
    if (msg)
        *msg = found;
    return found.message != WM_QUIT;
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER) {
        // A timer without its own procedure falls through to the window's procedure below.
        // Exceptions from a timer procedure are swallowed so that they do not unwind through the
        // message loop.
        if (auto proc = CurrentQueue()->TimerProc(msg->hwnd, msg->wParam)) {
            try {
                (*proc)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
            } catch (...) {
            }
            return 0;
        }
    }
    LRESULT result = 0;
    if (!msg->hwnd || !CallOwn(msg->hwnd, msg->message, msg->wParam, msg->lParam, &result))
        return 0;
    return result;
}

bool ProcessPendingMessages(int maxCount)
{
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    // Counts nested pumps on this thread's queue. The loop below is left by break, not return, so
    // that the count is lowered again and Rearm runs after it.
    ++queue->activePumps;
    queue->RunPendingQtEvents();
    bool result = true;
    int handled = 0;
    for (;;) {
        MSG m;
        // The mouse range is searched first, so a waiting WM_MOUSEMOVE is taken ahead of a WM_USER
        // posted earlier. The 0, 0 range then accepts any message.
        if (!queue->Peek(&m, 0, WM_MOUSEMOVE, WM_MOUSEWHEEL, true, false) &&
            !queue->Peek(&m, 0, 0, 0, true, true))
            break;
        if (m.message == WM_QUIT) {
            result = false;
            break;
        }
        DispatchMessage(&m);
        // The count is compared before it is raised: with maxCount 2 the tests see 0, 1 and 2, so
        // the loop stops after the third message.
        if (handled++ >= maxCount)
            break;
    }
    --queue->activePumps;
    queue->Rearm();
    return result;
}

bool WaitMessageTimeout(DWORD timeoutMs)
{
    return CurrentQueue()->WaitForMessage(DeadlineAfter(timeoutMs));
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    if (hwnd) {
        std::shared_ptr<Window> window = FindLocal(hwnd);
        // The timer is kept in the calling thread's queue, so a window of another thread is
        // refused. With hwnd 0 there is no window to check.
        if (!window || window->threadId != CurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return CurrentQueue()->AddTimer(hwnd, id, elapseMs, std::move(proc));
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    // Looks only in the calling thread's queue, so a timer has to be removed by the thread that
    // set it.
    return CurrentQueue()->RemoveTimer(hwnd, id);
}

} // namespace win
