/*
 * Passes calls from worker threads to the main thread. OstSynchronize queues an item, wakes the
 * main thread through the hook or a posted call, and sleeps until the item is marked done;
 * OstCheckSynchronize takes the items in order, runs them and marks them. The helper object
 * supplies a hook that posts to its hidden window, whose procedure calls OstCheckSynchronize.
 */
#include "OstThrdSrc.h"

#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

using namespace win;

namespace {

struct PendingCall {
    std::function<void()> call;
    bool done = false;
};

std::mutex syncLock;
std::condition_variable syncDone;
std::deque<std::shared_ptr<PendingCall>> pending;
std::function<void()> wakeHook;

std::mutex instanceLock;
TOstSyncHelper* instance = nullptr;

// Swallowing the exception lets OstCheckSynchronize go on to set done; otherwise the waiting
// worker would never wake.
void RunGuarded(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
    }
}

void FreeInstanceAtShutdown()
{
    delete TOstSyncHelper::Instance();
}

} // namespace

bool OstSynchronize(const std::function<void()>& Call)
{
    if (!Call)
        return false;
    if (IsMainThread()) {
        RunGuarded(Call);
        return true;
    }
    auto item = std::make_shared<PendingCall>();
    item->call = Call;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(syncLock);
        pending.push_back(item);
        hook = wakeHook;
    }
    if (hook)
        hook();
    else if (!PostToMainThread([] { OstCheckSynchronize(); })) {
        // The post failed, so the item is withdrawn. If it is no longer in the list, the main
        // thread has already taken it, and the wait below still gets its answer.
        std::lock_guard<std::mutex> guard(syncLock);
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (*it == item) {
                pending.erase(it);
                return false;
            }
        }
    }
    std::unique_lock<std::mutex> guard(syncLock);
    // All waiters share one condition, so each tests its own item; a call finished before the wait
    // began is seen at once.
    syncDone.wait(guard, [&] { return item->done; });
    return true;
}

bool OstCheckSynchronize()
{
    if (!IsMainThread())
        return false;
    bool ran = false;
    for (;;) {
        std::shared_ptr<PendingCall> item;
        {
            std::lock_guard<std::mutex> guard(syncLock);
            if (pending.empty())
                break;
            item = pending.front();
            pending.pop_front();
        }
        // Run without the lock and after removal from the list, so the call may itself run pending
        // calls without a deadlock or a second run.
        RunGuarded(item->call);
        ran = true;
        {
            std::lock_guard<std::mutex> guard(syncLock);
            item->done = true;
        }
        syncDone.notify_all();
    }
    return ran;
}

void OstSetWakeMainThread(std::function<void()> Hook)
{
    std::lock_guard<std::mutex> guard(syncLock);
    wakeHook = std::move(Hook);
}

TOstSyncHelper::TOstSyncHelper()
{
    WindowParams params;
    params.className = QStringLiteral("TOstSyncHelper");
    // A child-less window with a parent would not be published; a hidden top-level
    // window is, which does no harm: it answers only WM_USER.
    params.proc = [](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER) {
            OstCheckSynchronize();
            return 0;
        }
        return DefWindowProc(m);
    };
    FWindow = CreateWindow(params);
    {
        std::lock_guard<std::mutex> guard(instanceLock);
        instance = this;
    }
    // The hook captures the handle, not this, because a worker may still hold a copy of the hook
    // after the helper is deleted.
    const HWND wnd = FWindow;
    OstSetWakeMainThread([wnd] { PostMessage(wnd, WM_USER, 0, 0); });
}

TOstSyncHelper::~TOstSyncHelper()
{
    {
        std::lock_guard<std::mutex> guard(instanceLock);
        // A helper that a later one has replaced must leave the newer hook in place.
        if (instance == this) {
            instance = nullptr;
            OstSetWakeMainThread(nullptr);
        }
    }
    if (FWindow)
        DestroyWindow(FWindow);
}

TOstSyncHelper* TOstSyncHelper::Instance()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    return instance;
}

TOstSyncHelper* TOstSyncHelper::EnsureInstance()
{
    if (TOstSyncHelper* existing = Instance())
        return existing;
    auto make = [] {
        // Tested again on the main thread: two workers may both have found no instance, and the
        // second must not make another.
        if (!Instance()) {
            new TOstSyncHelper;
            // Freed with the application, while the window layer still stands.
            if (QCoreApplication::instance())
                qAddPostRoutine(FreeInstanceAtShutdown);
        }
    };
    if (IsMainThread())
        make();
    else
        SendToMainThread(make);
    return Instance();
}
