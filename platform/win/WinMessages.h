#pragma once

// Window messages: registered message names, synchronous and posted messages within a
// process and between the processes of one session (one runtime folder), timers and the
// message pumps.
//
// Every thread that owns windows or sends messages has one queue. A thread that waits
// for the answer of a SendMessage keeps handling the messages sent to its own windows,
// so A -> B -> A does not deadlock. The main thread's queue is also served by the Qt
// event loop, so a modal Qt dialog keeps answering other programs.

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace win {

using UINT_PTR = std::uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020E;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Addressing every top-level window of the session.
constexpr HWND HWND_BROADCAST = 0xFFFF;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
// Only the messages sent to the thread are handled; nothing is retrieved.
constexpr UINT PM_QS_SENDMESSAGE = 0x00400000;

// SendMessageTimeout: SMTO_BLOCK does not handle messages sent to the caller while it
// waits; the other flags are accepted and change nothing.
constexpr UINT SMTO_NORMAL = 0;
constexpr UINT SMTO_BLOCK = 1;
constexpr UINT SMTO_ABORTIFHUNG = 2;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 8;

// A message as a window procedure gets it.
struct WindowMessage {
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A message as the queue holds it.
struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

using WNDPROC = std::function<LRESULT(const WindowMessage&)>;
using TIMERPROC = std::function<void(HWND hwnd, UINT msg, UINT_PTR id, DWORD time)>;

// The identifier of a message name, the same in every process of the session; names
// are compared without regard to case. Identifiers lie in 0xC000..0xFFFF; 0 on failure
// (an empty name, the range used up, the runtime folder unusable).
UINT RegisterWindowMessage(const QString& name);

// Calls the window's procedure and returns its result. A window of another thread or
// process handles the message on its own thread; meanwhile the caller handles what is
// sent to its own windows. 0 at once for a window that does not exist, and as soon as
// the owning process is found dead. A backlog of notifications or posts never refuses a
// send: it waits its turn behind them. HWND_BROADCAST sends to every top-level window in
// turn and returns 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// The same, giving up after timeoutMs. Non-zero on success with the result in *result;
// 0 on time-out (last error ERROR_TIMEOUT), for a window that does not exist
// (ERROR_INVALID_WINDOW_HANDLE) or whose process died. A busy window is not a dead one:
// behind a backlog the send waits up to its time-out. A message that timed out may still
// be handled later; its result is dropped.
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, LRESULT* result);
// Queues the message for the window's thread, first in first out per thread. hwnd 0
// posts a thread message to the calling thread; HWND_BROADCAST posts to every top-level
// window of the session. A queue holds at most 10000 messages: beyond that the post
// fails with ERROR_NOT_ENOUGH_QUOTA. A post to another process never blocks: up to 10000
// messages of one thread wait for a peer that is slow, stopped or whose queue is full,
// and are delivered in order later; beyond them the post fails with
// ERROR_NOT_ENOUGH_QUOTA. No message is dropped while the post reports success.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Posts to a thread of this process.
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// To a window of the calling thread: handled at once, as SendMessage. Otherwise handled
// by the window's thread as a sent message (ahead of posted ones) without waiting; a
// queue that holds 10000 notifications refuses it with ERROR_NOT_ENOUGH_QUOTA (from
// another process it waits, as a post does, within the same quota of 10000). HWND_BROADCAST reaches every top-level window of the session.
bool SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Makes the calling thread's pumps see WM_QUIT once its posted messages are done. When
// the main thread runs only the Qt event loop, that loop is ended with exitCode.
void PostQuitMessage(int exitCode);

// Looks for a message of the calling thread, first handling the messages sent to it.
// hwnd 0 takes any message of the thread, a window handle only that window's;
// minMsg/maxMsg 0/0 take every message, otherwise that range. WM_QUIT comes after every
// posted message, WM_TIMER when nothing else is queued.
bool PeekMessage(MSG* msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT removeFlags);
// Waits for a message (the main thread keeps running Qt events meanwhile). False for
// WM_QUIT.
bool GetMessage(MSG* msg, HWND hwnd = 0, UINT minMsg = 0, UINT maxMsg = 0);
// Hands a retrieved message to its window's procedure (or its timer procedure); 0 for
// a message without a window of this thread.
LRESULT DispatchMessage(const MSG* msg);

// Handles the pending messages of the calling thread: on the main thread the pending Qt
// events first, then window messages, mouse messages (WM_MOUSEMOVE to WM_MOUSEWHEEL)
// before others; stops when none is left or after maxCount + 1 messages (0 handles one).
// False when WM_QUIT was taken from the queue (it is consumed).
bool ProcessPendingMessages(int maxCount);
// Blocks until the calling thread has a message to handle or timeoutMs passed; the
// main thread runs Qt events meanwhile and messages sent to the thread are handled.
// True when a message is waiting.
bool WaitMessageTimeout(DWORD timeoutMs);

// Window timers: WM_TIMER (wParam = id) to the window, or to proc when one is given,
// every elapseMs. hwnd must belong to the calling thread. With hwnd 0 the timer is the
// thread's and a new id is returned. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);

} // namespace win
