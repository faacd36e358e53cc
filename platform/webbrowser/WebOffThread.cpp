#include "WebOffThread.h"

#include "WinMessages.h"
#include "WinThreads.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace web::internal {

namespace {

// One stretch: the worker's end, and a call it hands to the waiting thread.
struct Stretch {
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    const std::function<void()>* call = nullptr;
    bool callDone = false;
    std::exception_ptr callFailed;
    std::exception_ptr failed;
};

thread_local Stretch* current = nullptr;

// How long the waiting thread sleeps at most between two looks for sent messages.
constexpr auto kAnswerEvery = std::chrono::milliseconds(2);

} // namespace

bool OnWorker() { return current != nullptr; }

void RunOffWindowThread(const std::function<void()>& work)
{
    if (!win::IsMainThread() || current) {
        work();
        return;
    }
    auto stretch = std::make_shared<Stretch>();
    std::unique_ptr<QThread> thread(QThread::create([stretch, &work] {
        current = stretch.get();
        try {
            work();
        } catch (...) {
            stretch->failed = std::current_exception();
        }
        current = nullptr;
        std::lock_guard<std::mutex> g(stretch->lock);
        stretch->done = true;
        stretch->wake.notify_all();
    }));
    // The layout engine and the parser recurse over the depth of the tree.
    thread->setStackSize(512u * 1024u * 1024u);
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        thread.reset();
        work(); // no thread could be made
        return;
    }
    std::unique_lock<std::mutex> l(stretch->lock);
    for (;;) {
        stretch->wake.wait_for(l, kAnswerEvery, [&] { return stretch->done || stretch->call; });
        if (stretch->call) {
            const std::function<void()>* call = stretch->call;
            l.unlock();
            std::exception_ptr failed;
            try {
                (*call)();
            } catch (...) {
                failed = std::current_exception();
            }
            l.lock();
            stretch->call = nullptr;
            stretch->callDone = true;
            stretch->callFailed = failed;
            stretch->wake.notify_all();
            continue;
        }
        if (stretch->done)
            break;
        l.unlock();
        win::PeekMessage(nullptr, 0, 0, 0, win::PM_NOREMOVE | win::PM_QS_SENDMESSAGE);
        l.lock();
    }
    l.unlock();
    thread->wait();
    if (stretch->failed)
        std::rethrow_exception(stretch->failed);
}

void OnWindowThread(const std::function<void()>& fn)
{
    Stretch* s = current;
    if (!s) {
        fn();
        return;
    }
    std::unique_lock<std::mutex> l(s->lock);
    s->call = &fn;
    s->callDone = false;
    s->wake.notify_all();
    s->wake.wait(l, [&] { return s->callDone; });
    s->callDone = false;
    if (std::exception_ptr failed = std::exchange(s->callFailed, nullptr))
        std::rethrow_exception(failed);
}

} // namespace web::internal
