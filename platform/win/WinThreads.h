#pragma once

// Thread and process identities, sleeping, and handing work to the main thread.
//
// The main thread is the process's first thread (the one that runs the Qt application).
// A synchronous call from a worker is served wherever the main thread waits for window
// messages: inside its Qt event loop (modal dialogs included), the message pumps of
// WinMessages.h and the wait of a SendMessage.

#include "WinTypes.h"

#include <functional>

namespace win {

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// WAIT_TIMEOUT (258) is in WinError.h.

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetMainThreadId();
bool IsMainThread();
void Sleep(DWORD milliseconds);

// Runs call on the main thread and returns when it has run. On the main thread itself
// it runs at once. False when the call could not be delivered (the main thread's queue
// is gone); an exception thrown by call is swallowed.
bool SendToMainThread(const std::function<void()>& call);
// Queues call to run on the main thread after the messages posted before it; returns at
// once.
bool PostToMainThread(std::function<void()> call);

} // namespace win
