#pragma once

// Thread objects: TOstLockThread, a thread with its own lock, a Destroying flag and two
// clean-up hooks that run after the thread has ended; TOstMainPushThread, a thread with
// a locked first-in-first-out queue of objects that other threads push work into.
//
// A thread object starts suspended; its owner calls Start. Destruction runs in a fixed
// order: Destroying is set, the thread is told to end and waited for, then
// AfterThreadEnd and ReleaseResources run on the destroying thread, and only then does
// the lock go. Every descendant calls BeforeDestruction() first thing in its destructor,
// so that this happens while the descendant's parts are intact.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TOstLockThread : public TObject {
public:
    TOstLockThread();
    ~TOstLockThread() override;

    // Lets a suspended thread run; nothing once it has started.
    void Start();
    // Asks Execute to end (it looks at GetTerminated).
    void Terminate();
    bool GetTerminated() const { return FTerminated; }
    bool GetDestroying() const { return FDestroying; }
    bool GetFinished() const { return FFinished; }
    // Waits until Execute has returned; on the main thread the synchronised calls of the
    // thread and the messages it sends to the main thread's windows keep being served
    // meanwhile.
    void WaitFor();
    win::DWORD GetThreadID() const { return FThreadId; }

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

protected:
    // The thread's body.
    virtual void Execute() = 0;
    // Run on the main thread while this thread waits (see OstSynchronize).
    bool Synchronize(const std::function<void()>& Call);
    virtual void AfterThreadEnd() {}
    virtual void ReleaseResources() {}
    void BeforeDestruction();

private:
    void Run();

    std::recursive_mutex FLock;
    std::thread FThread;
    std::mutex FStateLock;
    std::condition_variable FFinishedSignal;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDestroying{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    bool FShutDown = false;
    std::atomic<win::DWORD> FThreadId{0};
};

class TOstMainPushThread : public TOstLockThread {
public:
    // With OwnsItems, queued objects belong to the queue and are freed with it.
    explicit TOstMainPushThread(bool OwnsItems);
    ~TOstMainPushThread() override;

    // False when the queue is gone.
    bool Push(TObject* Item);
    // The first item, with Owned telling whether the caller must free it; null and Owned
    // False when the queue is empty or gone.
    TObject* Pop(bool& Owned);
    int GetQueueCount();
    void ClearQueue();
    bool GetOwnsItems() const { return FOwnsItems; }

protected:
    void ReleaseResources() override;

private:
    const bool FOwnsItems;
    QList<TObject*>* FQueue;
};
