/*
 * Runs Execute on a thread of its own and builds on that a locked queue of objects. Shutdown sets
 * the termination flag, waits for Execute to return, joins the thread and only then releases
 * resources, so the queue is not freed while its own thread may still use it.
 */
#include "OstThrdUtl.h"

#include "OstThrdSrc.h"

#include "WinMessages.h"
#include "WinThreads.h"

#include <chrono>

using namespace win;

TOstLockThread::TOstLockThread()
{
    TOstSyncHelper::EnsureInstance();
}

TOstLockThread::~TOstLockThread()
{
    BeforeDestruction();
}

void TOstLockThread::BeforeDestruction()
{
    if (FShutDown)
        return;
    FShutDown = true;
    FDestroying = true;
    Terminate();
    // Comes before the join because it serves synchronised calls on the main thread; a bare join
    // there would deadlock with a worker waiting in Synchronize.
    WaitFor();
    if (FThread.joinable())
        FThread.join();
    AfterThreadEnd();
    ReleaseResources();
}

void TOstLockThread::Start()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FStarted || FShutDown)
        return;
    FStarted = true;
    FThread = std::thread([this] { Run(); });
}

void TOstLockThread::Run()
{
    FThreadId = GetCurrentThreadId();
    try {
        Execute();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        FFinished = true;
    }
    FFinishedSignal.notify_all();
}

void TOstLockThread::Terminate()
{
    FTerminated = true;
}

void TOstLockThread::WaitFor()
{
    std::unique_lock<std::mutex> guard(FStateLock);
    if (!FStarted)
        return;
    if (!IsMainThread()) {
        FFinishedSignal.wait(guard, [this] { return bool(FFinished); });
        return;
    }
    // The thread may be waiting for a synchronised call of ours, or for the answer to a
    // message it sent to one of our windows; nothing posted is taken meanwhile.
    while (!FFinished) {
        // Released because Run needs this lock to set FFinished.
        guard.unlock();
        OstCheckSynchronize();
        PeekMessage(nullptr, 0, 0, 0, PM_NOREMOVE);
        guard.lock();
        // The short timeout brings the loop back to look for new synchronised calls and sent
        // messages.
        FFinishedSignal.wait_for(guard, std::chrono::milliseconds(5), [this] { return bool(FFinished); });
    }
}

bool TOstLockThread::Synchronize(const std::function<void()>& Call)
{
    return OstSynchronize(Call);
}

TOstMainPushThread::TOstMainPushThread(bool OwnsItems) : FOwnsItems(OwnsItems), FQueue(new QList<TObject*>) {}

TOstMainPushThread::~TOstMainPushThread()
{
    // Called here because in the base destructor calls no longer reach this class's
    // ReleaseResources, and the queue would not be freed.
    BeforeDestruction();
}

bool TOstMainPushThread::Push(TObject* Item)
{
    Lock();
    const bool ok = FQueue != nullptr;
    if (ok)
        FQueue->append(Item);
    Unlock();
    return ok;
}

TObject* TOstMainPushThread::Pop(bool& Owned)
{
    Owned = false;
    TObject* item = nullptr;
    Lock();
    if (FQueue && !FQueue->isEmpty()) {
        item = FQueue->takeFirst();
        // Tells the caller whether deleting the item is now its task.
        Owned = FOwnsItems;
    }
    Unlock();
    return item;
}

int TOstMainPushThread::GetQueueCount()
{
    Lock();
    const int count = FQueue ? int(FQueue->size()) : 0;
    Unlock();
    return count;
}

void TOstMainPushThread::ClearQueue()
{
    Lock();
    if (FQueue) {
        if (FOwnsItems)
            qDeleteAll(*FQueue);
        FQueue->clear();
    }
    Unlock();
}

void TOstMainPushThread::ReleaseResources()
{
    ClearQueue();
    Lock();
    delete FQueue;
    // Null marks the queue as closed: from here Push returns false and Pop returns null.
    FQueue = nullptr;
    Unlock();
    TOstLockThread::ReleaseResources();
}
