/*
 * Identifies threads and hands calls to the main thread's queue, either waiting for the result
 * (SendToMainThread) or not (PostToMainThread).
 */
#include "WinThreads.h"

#include "WinCore.h"

#include <chrono>
#include <thread>

#include <unistd.h>

namespace win {

using namespace core;

DWORD GetCurrentThreadId()
{
    return CurrentThreadId();
}

DWORD GetCurrentProcessId()
{
    return DWORD(SelfPid());
}

DWORD GetMainThreadId()
{
    // On Linux the first thread's id equals the process id.
    return DWORD(SelfPid());
}

bool IsMainThread()
{
    return CurrentThreadId() == GetMainThreadId();
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool SendToMainThread(const std::function<void()>& call)
{
    if (!call)
        return false;
    // Queuing from the main thread would make it wait for itself, so the call runs directly.
    if (IsMainThread()) {
        try {
            call();
        } catch (...) {
        }
        return true;
    }
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    auto item = std::make_shared<SentItem>();
    // The item is shared with the queue and carries its own copy of the call.
    item->call = call;
    item->waiter = self;
    if (MainQueue()->PushSent(item) != Push::Taken)
        return false;
    // Messages sent to this worker's own windows go on meanwhile.
    self->WaitUntil([&] { return item->done.load(); }, Clock::time_point::max(), true);
    // The wait has no time limit and ends on done; handled is a separate flag and gives the
    // result.
    return item->handled;
}

bool PostToMainThread(std::function<void()> call)
{
    if (!call)
        return false;
    return MainQueue()->PushPosted(PostedItem{MSG{}, std::move(call)});
}

} // namespace win
