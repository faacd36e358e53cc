#pragma once

// Synchronised calls: a worker thread hands a call to the main thread and waits until
// it has run there. The calls wait in a process-wide list; the wake-up hook makes the
// main thread notice them. TOstSyncHelper is that hook for programs whose main thread
// runs only window-message loops: a hidden window to which the hook posts WM_USER, on
// which the pending calls run - also inside modal loops and the waits that dispatch.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <functional>

// Runs Call on the main thread and returns when it has run (at once on the main thread
// itself). An exception thrown by Call is swallowed. False when the call could not be
// handed over.
bool OstSynchronize(const std::function<void()>& Call);
// Runs the pending synchronised calls; main thread only. True when any ran.
bool OstCheckSynchronize();
// The hook that wakes the main thread when a call is queued; empty: the call is posted
// to the main thread's queue.
void OstSetWakeMainThread(std::function<void()> Hook);

class TOstSyncHelper : public TObject {
public:
    // Made on the main thread; becomes the process's instance and the wake-up hook.
    TOstSyncHelper();
    ~TOstSyncHelper() override;

    win::HWND GetWindow() const { return FWindow; }

    // The process's instance, made on the main thread when there is none.
    static TOstSyncHelper* Instance();
    static TOstSyncHelper* EnsureInstance();

private:
    win::HWND FWindow = 0;
};
