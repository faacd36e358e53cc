#include "WebOffThread.h"

#include "WinMessages.h"
#include "WinThreads.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>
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

// A worker thread kept for the next stretch: making a thread (and its large stack) for
// each stretch cost more than a small page's whole layout. A stretch started while
// another waits (from a message answered meanwhile) takes another worker.
class Worker {
public:
    Worker()
        : thread_(QThread::create([this] { Loop(); }))
    {
        // The layout engine and the parser recurse over the depth of the tree.
        thread_->setStackSize(512u * 1024u * 1024u);
        thread_->start();
    }
    bool Running() const { return thread_->isRunning(); }
    void Give(std::function<void()> Job)
    {
        std::lock_guard<std::mutex> g(lock_);
        job_ = std::move(Job);
        wake_.notify_all();
    }

private:
    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> l(lock_);
                wake_.wait(l, [&] { return bool(job_); });
                job = std::move(job_);
                job_ = nullptr;
            }
            job();
        }
    }
    std::unique_ptr<QThread> thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> job_;
};

// The idle workers, used from the main thread only. They stay to the process's end,
// waiting, and are never ended.
std::vector<Worker*>& IdleWorkers()
{
    static auto* idle = new std::vector<Worker*>();
    return *idle;
}

// How long the waiting thread sleeps at most between two looks for sent messages.
constexpr auto kAnswerEvery = std::chrono::milliseconds(2);

} // namespace

bool OnWorker() { return current != nullptr; }

void RunOffWindowThread(const std::function<void()>& work, long long Bytes)
{
    constexpr long long kInPlaceBelow = 64 * 1024;
    if (!win::IsMainThread() || current || (Bytes >= 0 && Bytes < kInPlaceBelow)) {
        work();
        return;
    }
    auto stretch = std::make_shared<Stretch>();
    std::vector<Worker*>& idle = IdleWorkers();
    Worker* worker = nullptr;
    if (!idle.empty()) {
        worker = idle.back();
        idle.pop_back();
    } else {
        worker = new Worker();
        if (!worker->Running()) {
            delete worker;
            work(); // no thread could be made
            return;
        }
    }
    worker->Give([stretch, &work] {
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
    });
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
    idle.push_back(worker);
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
