#include "WinCore.h"

#include "WinError.h"
#include "WinSession.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_map>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace win::core {

namespace {

std::mutex tableLock;
std::atomic<unsigned> tableInserts{0}; // changes with every window added to the table
std::atomic<unsigned> tableChanges{0}; // changes with every window added or removed

std::unordered_map<HWND, std::shared_ptr<Window>>& Table()
{
    static auto* table = new std::unordered_map<HWND, std::shared_ptr<Window>>;
    return *table;
}

std::mutex queuesLock;

std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>& Queues()
{
    static auto* queues = new std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>;
    return *queues;
}

// The thread's own reference; its end closes the queue and drops the thread's windows.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (!queue)
            return;
        DropWindowsOfThread(queue->threadId);
        queue->Close();
        if (!queue->isMain) {
            std::lock_guard<std::mutex> guard(queuesLock);
            Queues().erase(queue->threadId);
        }
    }
};

thread_local QueueHolder holder;
// holder.queue, without the guard of a thread-local object that has a destructor.
thread_local ThreadQueue* currentQueue = nullptr;

// Set while the main thread handles the sockets it watched itself: what it hands to its
// own queue needs no wake-up, it looks at the queue next.
thread_local bool handlingOwnSockets = false;
constexpr int DirectSockets = 16;

// A socket notifier that runs its handler from the event itself: no signal is emitted
// for each message that arrives.
class SocketWatch final : public QSocketNotifier {
public:
    SocketWatch(int fd, std::function<void()> handler, QObject* parent)
        : QSocketNotifier(fd, QSocketNotifier::Read, parent), handler_(std::move(handler))
    {
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::SockAct && e->type() != QEvent::SockClose)
            return QSocketNotifier::event(e);
        try {
            handler_();
        } catch (...) {
        }
        return true;
    }

private:
    std::function<void()> handler_;
};

bool OnQtThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool InRange(UINT msg, UINT minMsg, UINT maxMsg)
{
    return (minMsg == 0 && maxMsg == 0) || (msg >= minMsg && msg <= maxMsg);
}

bool Matches(const MSG& m, HWND hwnd, UINT minMsg, UINT maxMsg)
{
    return (!hwnd || m.hwnd == hwnd) && InRange(m.message, minMsg, maxMsg);
}

int MillisecondsUntil(Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max())
        return -1;
    auto now = Clock::now();
    if (deadline <= now)
        return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    return int(std::min<long long>(ms, INT_MAX));
}

void RunCall(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
    }
}

} // namespace

namespace {
std::atomic<pid_t> selfPid{0};
}

pid_t SelfPid()
{
    pid_t pid = selfPid.load(std::memory_order_relaxed);
    if (pid)
        return pid;
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, [] { selfPid = 0; }); });
    pid = ::getpid();
    selfPid = pid;
    return pid;
}

DWORD CurrentThreadId()
{
    // Constant-initialised: no guard on each use.
    static thread_local DWORD id = 0;
    if (!id)
        id = DWORD(::gettid());
    return id;
}

DWORD TickCount()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return DWORD(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
}

Clock::time_point DeadlineAfter(DWORD timeoutMs)
{
    return timeoutMs == 0xFFFFFFFF ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// ---------------------------------------------------------------------------------------
// Window table

std::mutex& TableLock()
{
    return tableLock;
}

std::shared_ptr<Window> FindLocal(HWND hwnd)
{
    return FindLocal(hwnd, Session::Ref());
}

std::shared_ptr<Window> FindLocal(HWND hwnd, const Session& session)
{
    // Every message to another process's window misses here: the thread's last miss
    // stands while no window was added (sessions live as long as the process, so the
    // pointer names one session).
    struct Miss {
        HWND hwnd = 0;
        const Session* session = nullptr;
        unsigned inserts = 0;
    };
    static thread_local Miss lastMiss;
    const unsigned inserts = tableInserts.load();
    if (lastMiss.hwnd == hwnd && hwnd && lastMiss.session == &session && lastMiss.inserts == inserts)
        return nullptr;
    // And its last hit while no window was added or removed: messages mostly go to one
    // window many times in a row. The hit does not keep the window: a destroyed window's
    // procedure may live in a library that is unloaded after it.
    struct Hit {
        HWND hwnd = 0;
        const Session* session = nullptr;
        unsigned changes = 0;
        std::weak_ptr<Window> window;
    };
    static thread_local Hit lastHit;
    const unsigned changes = tableChanges.load();
    if (lastHit.hwnd == hwnd && hwnd && lastHit.session == &session && lastHit.changes == changes)
        if (std::shared_ptr<Window> window = lastHit.window.lock())
            return window;
    // A window left from an earlier runtime folder (a test that switched FOLVANE_ROOT)
    // is not this session's: its handle may belong to another process now.
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = Table().find(hwnd);
    if (it == Table().end() ||
        (it->second->session && it->second->session.get() != &session && it->second->session->folder != session.folder)) {
        lastMiss = Miss{hwnd, &session, inserts};
        return nullptr;
    }
    lastHit.hwnd = hwnd;
    lastHit.session = &session;
    lastHit.changes = changes;
    lastHit.window = it->second;
    return it->second;
}

std::shared_ptr<Window> FindOwn(HWND hwnd)
{
    const DWORD self = CurrentThreadId();
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = Table().find(hwnd);
    if (it == Table().end() || it->second->threadId != self)
        return nullptr;
    return it->second;
}

bool InsertLocal(const std::shared_ptr<Window>& window)
{
    std::lock_guard<std::mutex> guard(tableLock);
    if (!Table().emplace(window->hwnd, window).second)
        return false;
    ++tableInserts;
    ++tableChanges;
    return true;
}

void RemoveLocal(HWND hwnd)
{
    std::shared_ptr<Window> keep;
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = Table().find(hwnd);
    if (it != Table().end()) {
        keep = it->second;
        Table().erase(it);
        ++tableChanges;
    }
}

bool IsLocalHandle(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(tableLock);
    return Table().count(hwnd) != 0;
}

std::vector<std::shared_ptr<Window>> LocalWindows()
{
    std::lock_guard<std::mutex> guard(tableLock);
    std::vector<std::shared_ptr<Window>> all;
    all.reserve(Table().size());
    for (auto& kv : Table())
        all.push_back(kv.second);
    return all;
}

namespace {

LRESULT CallProcWith(HWND hwnd, const std::shared_ptr<WNDPROC>& proc, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_LAYER_RAISE) {
        RaiseLocal(hwnd);
        return 0;
    }
    WindowMessage m{hwnd, msg, wParam, lParam};
    try {
        if (proc && *proc)
            return (*proc)(m);
        return DefWindowProc(m);
    } catch (...) {
        return 0;
    }
}

} // namespace

LRESULT CallProc(const std::shared_ptr<Window>& window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WNDPROC> proc;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        proc = window->proc;
    }
    return CallProcWith(window->hwnd, proc, msg, wParam, lParam);
}

bool CallOwn(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The window's procedure under one lock; the procedure is all the call needs.
    std::shared_ptr<WNDPROC> proc;
    {
        const DWORD self = CurrentThreadId();
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = Table().find(hwnd);
        if (it == Table().end() || it->second->threadId != self)
            return false;
        proc = it->second->proc;
    }
    *result = CallProcWith(hwnd, proc, msg, wParam, lParam);
    return true;
}

void Complete(const std::shared_ptr<SentItem>& item);

void Serve(const std::shared_ptr<SentItem>& item)
{
    if (item->call) {
        RunCall(item->call);
        item->handled = true;
    } else {
        item->handled = CallOwn(item->hwnd, item->msg, item->wParam, item->lParam, &item->result);
    }
    Complete(item);
}

Push DeliverSent(const Session& session, const std::shared_ptr<SentItem>& item, const std::shared_ptr<Connection>& from)
{
    std::shared_ptr<Window> window = FindLocal(item->hwnd, session);
    Push pushed = window && window->queue ? window->queue->PushSent(item, from) : Push::Closed;
    if (pushed != Push::Taken) {
        item->full = pushed == Push::Full;
        // A held notification is completed when it is taken at last.
        if (!(item->full && from))
            Complete(item);
    }
    return pushed;
}

Push DeliverPosted(const Session& session, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   const std::shared_ptr<Connection>& from)
{
    std::shared_ptr<Window> window = FindLocal(hwnd, session);
    if (!window || !window->queue)
        return Push::Closed;
    return window->queue->PushPosted(PostedItem{MSG{hwnd, msg, wParam, lParam, TickCount()}, {}}, from);
}

// ---------------------------------------------------------------------------------------
// Queues

std::shared_ptr<ThreadQueue> MainQueue()
{
    static std::mutex mainLock;
    static std::shared_ptr<ThreadQueue>* main = nullptr;
    std::lock_guard<std::mutex> guard(mainLock);
    if (!main) {
        main = new std::shared_ptr<ThreadQueue>(std::make_shared<ThreadQueue>(DWORD(SelfPid())));
        std::lock_guard<std::mutex> queuesGuard(queuesLock);
        Queues()[(*main)->threadId] = *main;
    }
    return *main;
}

ThreadQueue& CurrentQueueRef()
{
    if (ThreadQueue* queue = currentQueue) {
        if (queue->isMain)
            queue->AttachQt();
        return *queue;
    }
    return *CurrentQueue();
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (holder.queue) {
        if (holder.queue->isMain)
            holder.queue->AttachQt();
        return holder.queue;
    }
    DWORD tid = CurrentThreadId();
    if (tid == DWORD(SelfPid())) {
        holder.queue = MainQueue();
        holder.queue->AttachQt();
    } else {
        holder.queue = std::make_shared<ThreadQueue>(tid);
        std::lock_guard<std::mutex> guard(queuesLock);
        Queues()[tid] = holder.queue;
    }
    currentQueue = holder.queue.get();
    return holder.queue;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId)
{
    if (threadId == DWORD(SelfPid()))
        return MainQueue();
    std::lock_guard<std::mutex> guard(queuesLock);
    auto it = Queues().find(threadId);
    return it == Queues().end() ? nullptr : it->second.lock();
}

ThreadQueue::ThreadQueue(DWORD threadId)
    : threadId(threadId), isMain(threadId == DWORD(SelfPid()))
{
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ThreadQueue::~ThreadQueue()
{
    if (eventFd_ >= 0)
        ::close(eventFd_);
}

void ThreadQueue::Signal()
{
    wakePending_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
}

void ThreadQueue::Wake()
{
    // One write until the thread drains it: a stream of messages costs one wake-up per
    // turn of the thread, not one per message.
    const bool self = handlingOwnSockets && CurrentThreadId() == threadId;
    if (!self && !wakePending_.exchange(true)) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
    }
    if (isMain && !qtAttachQueued_.load()) {
        // A worker may reach the main thread before the main thread touched any window:
        // the Qt loop then learns of the queue by a queued call.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            if (!qtAttachQueued_.exchange(true)) {
                std::weak_ptr<ThreadQueue> self = weak_from_this();
                QMetaObject::invokeMethod(app, [self] {
                    if (auto q = self.lock())
                        q->AttachQt();
                }, Qt::QueuedConnection);
            }
        }
    }
}

void ThreadQueue::Rearm()
{
    if (!notifier_ && !qtTimer_)
        return;
    bool pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending = !sent_.empty() || HasMessageLocked(0, 0, 0, true);
    }
    // Only the Qt side of the main thread learns of waiting work from the eventfd alone.
    if (pending && notifier_)
        Signal();
    // A pump may have moved the timers on: the Qt side must wake for the next one.
    ScheduleQtTimer();
}

void ThreadQueue::Drain()
{
    // Read, then cleared before the queue is looked at: a wake-up in between finds what
    // it announced in the queue, and any later one writes again.
    if (!wakePending_.load())
        return;
    std::uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(eventFd_, &value, sizeof value);
    wakePending_ = false;
}

Push ThreadQueue::PushSent(const std::shared_ptr<SentItem>& item, const std::shared_ptr<Connection>& blockedFrom)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_)
            return Push::Closed;
        const bool notice = IsNotice(*item);
        if ((notice ? notices_ : sent_.size() - notices_) >= QueueLimit) {
            if (blockedFrom)
                blocked_.push_back(blockedFrom);
            return Push::Full;
        }
        sent_.push_back(item);
        notices_ += notice ? 1 : 0;
        sentWaiting_.store(sent_.size());
    }
    Wake();
    return Push::Taken;
}

Push ThreadQueue::PushPosted(PostedItem item, const std::shared_ptr<Connection>& blockedFrom)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_)
            return Push::Closed;
        // As on the system: a queue that nobody empties refuses further messages instead
        // of growing until the process runs out of memory.
        if (!item.call && posted_.size() >= QueueLimit) {
            if (blockedFrom)
                blocked_.push_back(blockedFrom);
            return Push::Full;
        }
        posted_.push_back(std::move(item));
        NoteRetrievableLocked();
    }
    Wake();
    return Push::Taken;
}

bool ThreadQueue::PushPosted(PostedItem item)
{
    switch (PushPosted(std::move(item), nullptr)) {
    case Push::Taken:
        return true;
    case Push::Full:
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    case Push::Closed:
        break;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

std::vector<std::weak_ptr<Connection>> ThreadQueue::TakeBlockedLocked()
{
    std::vector<std::weak_ptr<Connection>> blocked;
    if (!blocked_.empty() && notices_ < QueueLimit && posted_.size() < QueueLimit)
        blocked.swap(blocked_);
    return blocked;
}

void ThreadQueue::Resume(std::vector<std::weak_ptr<Connection>> blocked)
{
    for (const auto& weak : blocked)
        if (auto connection = weak.lock())
            ResumeHeld(connection);
}

void ThreadQueue::SetQuit(int code)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        quitCode_ = code;
        NoteRetrievableLocked();
    }
    Wake();
}

void ThreadQueue::Close()
{
    std::deque<std::shared_ptr<SentItem>> left;
    std::vector<std::weak_ptr<Connection>> blocked;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        left.swap(sent_);
        notices_ = 0;
        sentWaiting_.store(0);
        posted_.clear();
        NoteRetrievableLocked();
        timers_.clear();
        timerCount_.store(0);
        blocked.swap(blocked_);
    }
    for (auto& item : left)
        Complete(item);
    // What waited for this queue goes on to the others (or is dropped with its window).
    Resume(std::move(blocked));
}

bool ThreadQueue::ServeSent()
{
    bool any = false;
    // Without the lock while nothing waits: a push after this look wakes the thread again.
    while (sentWaiting_.load() != 0) {
        std::shared_ptr<SentItem> item;
        std::vector<std::weak_ptr<Connection>> blocked;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (sent_.empty())
                break;
            item = sent_.front();
            sent_.pop_front();
            notices_ -= IsNotice(*item) ? 1 : 0;
            sentWaiting_.store(sent_.size());
            blocked = TakeBlockedLocked();
        }
        Resume(std::move(blocked));
        any = true;
        Serve(item);
    }
    return any;
}

bool ThreadQueue::WaitUntil(const std::function<bool()>& ready, Clock::time_point deadline,
                            bool serveSent, int extraFd, const std::function<void()>& readable)
{
    bool result = false;
    for (;;) {
        Drain();
        if (ready()) {
            result = true;
            break;
        }
        if (serveSent && ServeSent())
            continue;
        int ms = MillisecondsUntil(deadline);
        if (ms == 0)
            break;
        struct pollfd pfd[3] = {{eventFd_, POLLIN, 0}, {extraFd, POLLIN, 0}, {}};
        const int n = extraFd >= 0 ? 2 : 1;
        if (Poll(pfd, n, ms) > 0 && extraFd >= 0 && pfd[1].revents && readable)
            readable();
    }
    // What arrived meanwhile must still wake the Qt side of the main thread.
    Rearm();
    return result;
}

int ThreadQueue::Poll(struct pollfd* fds, int n, int ms)
{
    const bool delegate = isMain && CurrentThreadId() == threadId;
    if (!delegate)
        return ::poll(fds, nfds_t(n), ms);
    // The sockets themselves while they are few, else the transport's epoll set.
    struct pollfd all[8 + DirectSockets];
    // The list of sockets is taken again only when it has changed.
    static thread_local unsigned seenVersion = ~0u;
    static thread_local int sockets[DirectSockets];
    static thread_local int socketCount = 0;
    if (const unsigned version = TransportSocketsVersion(); version != seenVersion) {
        socketCount = TransportSockets(sockets, DirectSockets);
        seenVersion = version;
    }
    int count = socketCount;
    for (int i = 0; i < n; ++i)
        all[i] = fds[i];
    const bool direct = count >= 0;
    if (direct) {
        for (int i = 0; i < count; ++i)
            all[n + i] = {sockets[i], POLLIN, 0};
    } else {
        all[n] = {TransportFd(), POLLIN, 0};
        count = 1;
    }
    TransportDelegateWaiting(true);
    int r = ::poll(all, nfds_t(n + count), ms);
    TransportDelegateWaiting(false);
    for (int i = 0; i < n; ++i)
        fds[i].revents = all[i].revents;
    if (r > 0) {
        handlingOwnSockets = true;
        for (int i = 0; i < count; ++i) {
            if (!all[n + i].revents)
                continue;
            if (direct)
                TransportHandleSocket(all[n + i].fd, all[n + i].revents);
            else
                TransportPump();
        }
        handlingOwnSockets = false;
    }
    return r;
}

bool ThreadQueue::PeekLocked(MSG* out, HWND hwnd, UINT minMsg, UINT maxMsg, bool remove,
                             bool allowQuit, std::function<void()>* call)
{
    const bool any = hwnd == 0 && minMsg == 0 && maxMsg == 0;
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (it->call) {
            if (any && remove) {
                *call = std::move(it->call);
                posted_.erase(it);
                NoteRetrievableLocked();
                return false;
            }
            continue;
        }
        if (Matches(it->msg, hwnd, minMsg, maxMsg)) {
            *out = it->msg;
            if (remove) {
                if (it == posted_.begin())
                    posted_.pop_front();
                else
                    posted_.erase(it);
                NoteRetrievableLocked();
            }
            return true;
        }
    }
    if (allowQuit && quit_ && hwnd == 0 && InRange(WM_QUIT, minMsg, maxMsg)) {
        *out = MSG{0, WM_QUIT, WPARAM(quitCode_), 0, TickCount()};
        if (remove) {
            quit_ = false;
            NoteRetrievableLocked();
        }
        return true;
    }
    if (!timers_.empty() && InRange(WM_TIMER, minMsg, maxMsg)) {
        auto now = Clock::now();
        Timer* first = nullptr;
        for (Timer& t : timers_) {
            if (t.due <= now && (hwnd == 0 || t.hwnd == hwnd) && (!first || t.due < first->due))
                first = &t;
        }
        if (first) {
            *out = MSG{first->hwnd, WM_TIMER, first->id, 0, TickCount()};
            if (remove)
                first->due = now + std::chrono::milliseconds(first->elapseMs);
            return true;
        }
    }
    return false;
}

bool ThreadQueue::Peek(MSG* out, HWND hwnd, UINT minMsg, UINT maxMsg, bool remove, bool allowQuit)
{
    for (;;) {
        ServeSent();
        // Without the lock when nothing can be retrieved: a push after this look wakes
        // the thread again.
        if (NothingRetrievable())
            return false;
        std::function<void()> call;
        bool found;
        std::vector<std::weak_ptr<Connection>> blocked;
        {
            std::lock_guard<std::mutex> guard(lock_);
            found = PeekLocked(out, hwnd, minMsg, maxMsg, remove, allowQuit, &call);
            if (remove)
                blocked = TakeBlockedLocked();
        }
        Resume(std::move(blocked));
        if (call) {
            RunCall(call);
            continue;
        }
        return found;
    }
}

bool ThreadQueue::HasMessage(HWND hwnd, UINT minMsg, UINT maxMsg, bool allowQuit)
{
    if (NothingRetrievable())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    return HasMessageLocked(hwnd, minMsg, maxMsg, allowQuit);
}

bool ThreadQueue::HasMessageLocked(HWND hwnd, UINT minMsg, UINT maxMsg, bool allowQuit)
{
    const bool any = hwnd == 0 && minMsg == 0 && maxMsg == 0;
    for (const PostedItem& p : posted_) {
        if (p.call ? any : Matches(p.msg, hwnd, minMsg, maxMsg))
            return true;
    }
    if (allowQuit && quit_ && hwnd == 0 && InRange(WM_QUIT, minMsg, maxMsg))
        return true;
    if (InRange(WM_TIMER, minMsg, maxMsg)) {
        auto now = Clock::now();
        for (const Timer& t : timers_)
            if (t.due <= now && (hwnd == 0 || t.hwnd == hwnd))
                return true;
    }
    return false;
}

Clock::time_point ThreadQueue::NextTimerDue(HWND hwnd, UINT minMsg, UINT maxMsg)
{
    Clock::time_point next = Clock::time_point::max();
    if (!InRange(WM_TIMER, minMsg, maxMsg) || timerCount_.load() == 0)
        return next;
    std::lock_guard<std::mutex> guard(lock_);
    for (const Timer& t : timers_)
        if (hwnd == 0 || t.hwnd == hwnd)
            next = std::min(next, t.due);
    return next;
}

bool ThreadQueue::WaitForMessage(Clock::time_point deadline, HWND hwnd, UINT minMsg, UINT maxMsg)
{
    ++activePumps;
    bool result = false;
    for (;;) {
        if (!isMain || !notifier_ || !OnQtThread()) {
            Drain();
            ServeSent();
            if (HasMessage(hwnd, minMsg, maxMsg, true)) {
                result = true;
                break;
            }
            // A timer that the filter leaves out is no reason to wake.
            Clock::time_point until = std::min(deadline, NextTimerDue(hwnd, minMsg, maxMsg));
            int ms = MillisecondsUntil(until);
            if (MillisecondsUntil(deadline) == 0)
                break;
            struct pollfd pfd[2] = {{eventFd_, POLLIN, 0}, {}};
            Poll(pfd, 1, ms);
            continue;
        }
        ServeSent();
        if (HasMessage(hwnd, minMsg, maxMsg, true)) {
            result = true;
            break;
        }
        if (MillisecondsUntil(deadline) == 0)
            break;
        // Qt events keep running while the thread waits; the notifier ends this loop
        // as soon as a message can be retrieved.
        int ms = MillisecondsUntil(std::min(deadline, NextTimerDue(hwnd, minMsg, maxMsg)));
        QEventLoop loop;
        QTimer bound;
        if (ms >= 0) {
            bound.setSingleShot(true);
            bound.setTimerType(Qt::PreciseTimer);
            QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
            bound.start(ms);
        }
        QEventLoop* outerLoop = waitLoop_;
        int outerLevel = waitLevel_;
        const HWND outerHwnd = waitHwnd_;
        const UINT outerMin = waitMin_, outerMax = waitMax_;
        waitLoop_ = &loop;
        waitLevel_ = QThread::currentThread()->loopLevel() + 1;
        waitHwnd_ = hwnd;
        waitMin_ = minMsg;
        waitMax_ = maxMsg;
        Wake(); // whatever came in before the loop runs
        loop.exec();
        waitLoop_ = outerLoop;
        waitLevel_ = outerLevel;
        waitHwnd_ = outerHwnd;
        waitMin_ = outerMin;
        waitMax_ = outerMax;
    }
    --activePumps;
    Rearm();
    return result;
}

UINT_PTR ThreadQueue::AddTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    // As the system, intervals below 10 ms are 10 ms.
    elapseMs = std::max<UINT>(elapseMs, 10);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_)
            return 0;
        if (hwnd == 0) {
            id = nextThreadTimer_++;
            if (nextThreadTimer_ == 0)
                nextThreadTimer_ = 1;
        }
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        Timer t{hwnd, id, elapseMs, Clock::now() + std::chrono::milliseconds(elapseMs),
                proc ? std::make_shared<TIMERPROC>(std::move(proc)) : nullptr};
        if (it != timers_.end())
            *it = t;
        else
            timers_.push_back(t);
        timerCount_.store(timers_.size());
    }
    ScheduleQtTimer();
    Wake();
    return hwnd == 0 ? id : (id ? id : 1);
}

bool ThreadQueue::RemoveTimer(HWND hwnd, UINT_PTR id)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != timers_.end()) {
            timers_.erase(it);
            timerCount_.store(timers_.size());
            found = true;
        }
    }
    ScheduleQtTimer();
    return found;
}

void ThreadQueue::RemoveWindowTimers(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(lock_);
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd; }),
                  timers_.end());
    timerCount_.store(timers_.size());
}

std::shared_ptr<TIMERPROC> ThreadQueue::TimerProc(HWND hwnd, UINT_PTR id)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const Timer& t : timers_)
        if (t.hwnd == hwnd && t.id == id)
            return t.proc;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The Qt side of the main thread

void ThreadQueue::AttachQt()
{
    if (notifier_ || !isMain || !OnQtThread() || CurrentThreadId() != threadId)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // The main thread's queue lives as long as the process: the handlers may keep it.
    notifier_ = new SocketWatch(eventFd_, [this] {
        TransportQtTurn();
        DispatchFromQt();
    }, app);
    qtTimer_ = new QTimer(app);
    qtTimer_->setSingleShot(true);
    qtTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(qtTimer_, &QTimer::timeout, qtTimer_, [this] { DispatchFromQt(); });
    // The Qt loop reads the transport's sockets itself while it would sleep.
    transportNotifier_ = new SocketWatch(TransportFd(), [this] {
        // The queue is looked at right after: what the sockets hand it needs no wake-up.
        TransportQtTurn();
        handlingOwnSockets = true;
        TransportPump();
        handlingOwnSockets = false;
        DispatchFromQt();
    }, app);
    TransportQtAttach(true);
    // All are children of the application and go with it.
    QObject::connect(app, &QObject::destroyed, [this] {
        TransportQtAttach(false);
        std::vector<int> release;
        TransportWatchDirect(nullptr, nullptr, 0, &release);
        for (int fd : release)
            ::close(fd);
        notifier_ = nullptr;
        transportNotifier_ = nullptr;
        qtTimer_ = nullptr;
        qtSockets_.clear();
        qtSocketsVersion_ = ~0u;
        qtAttachQueued_ = false;
    });
    qtAttachQueued_ = true;
    ScheduleQtTimer();
    Signal();
}

void ThreadQueue::SyncQtSockets()
{
    if (!transportNotifier_ || CurrentThreadId() != threadId)
        return;
    const unsigned version = TransportSocketsVersion();
    if (version == qtSocketsVersion_)
        return;
    qtSocketsVersion_ = version;
    // The sockets themselves while they are few, so that a message reaches the loop
    // without the epoll set in between; else the epoll set.
    int fds[DirectSockets];
    std::vector<int> release;
    std::shared_ptr<Connection> connections[DirectSockets];
    const int n = TransportWatchDirect(fds, connections, DirectSockets, &release);
    const auto listed = [&](int fd) { return n > 0 && std::find(fds, fds + n, fd) != fds + n; };
    for (auto it = qtSockets_.begin(); it != qtSockets_.end();) {
        if (listed(it->fd)) {
            ++it;
            continue;
        }
        // Later: this may run in the handler of that very notifier. Disabled, it no longer
        // watches the descriptor, which may be closed now.
        it->notifier->setEnabled(false);
        it->notifier->deleteLater();
        it = qtSockets_.erase(it);
    }
    // Only now that nothing watches them.
    for (int fd : release)
        ::close(fd);
    for (int i = 0; i < n; ++i) {
        const int fd = fds[i];
        if (std::any_of(qtSockets_.begin(), qtSockets_.end(), [&](const auto& w) { return w.fd == fd; }))
            continue;
        std::shared_ptr<Connection> connection = connections[i];
        auto* notifier = new SocketWatch(fd, [this, fd, connection] {
            HandleQtSocket(fd, connection);
            if (DispatchFromQt())
                Linger();
        }, QCoreApplication::instance());
        qtSockets_.push_back(QtSocket{fd, notifier, connection});
    }
    transportNotifier_->setEnabled(n < 0);
}

void ThreadQueue::ScheduleQtTimer()
{
    if (!qtTimer_ || CurrentThreadId() != threadId)
        return;
    if (timerCount_.load() == 0 && !qtTimer_->isActive())
        return;
    // While a filtered pump waits at this level, only its timers may wake the loop.
    const bool pumpWaits = waitLoop_ && waitLevel_ >= 0 && QThread::currentThread()->loopLevel() == waitLevel_;
    Clock::time_point next = pumpWaits ? NextTimerDue(waitHwnd_, waitMin_, waitMax_) : NextTimerDue();
    if (next == Clock::time_point::max()) {
        qtTimer_->stop();
        return;
    }
    qtTimer_->start(std::max(0, MillisecondsUntil(next)));
}

void ThreadQueue::HandleQtSocket(int fd, const std::shared_ptr<Connection>& connection)
{
    // The queue is looked at right after: what the socket hands it needs no wake-up.
    TransportQtTurn();
    handlingOwnSockets = true;
    if (connection)
        TransportHandleConnection(connection);
    else
        TransportHandleSocket(fd, 0);
    handlingOwnSockets = false;
}

void ThreadQueue::Linger()
{
    // A peer that waits for its answer sends its next message right after it: waiting
    // for that a moment here costs much less than a turn of the Qt loop. Bounded in time
    // and turns, so that Qt's own events wait little.
    constexpr int Turns = 64;
    constexpr long IdleNanoseconds = 100000;
    constexpr auto AtMost = std::chrono::milliseconds(1);
    // Only in the outermost loop: a nested one (a modal dialog) may be about to end.
    if (lingering_ || QThread::currentThread()->loopLevel() != 1)
        return;
    lingering_ = true;
    const Clock::time_point until = Clock::now() + AtMost;
    for (int turn = 0; turn < Turns; ++turn) {
        struct pollfd fds[1 + DirectSockets];
        std::shared_ptr<Connection> connections[1 + DirectSockets];
        nfds_t n = 0;
        fds[n++] = {eventFd_, POLLIN, 0};
        for (const QtSocket& s : qtSockets_) {
            if (s.connection && n < nfds_t(1 + DirectSockets)) {
                connections[n] = s.connection;
                fds[n++] = {s.fd, POLLIN, 0};
            }
        }
        struct timespec idle{0, IdleNanoseconds};
        if (n == 1 || ::ppoll(fds, n, &idle, nullptr) <= 0)
            break;
        for (nfds_t i = 1; i < n; ++i)
            if (fds[i].revents)
                HandleQtSocket(fds[i].fd, connections[i]);
        if (!DispatchFromQt() || Clock::now() >= until)
            break;
    }
    lingering_ = false;
}

bool ThreadQueue::DispatchFromQt()
{
    Drain();
    // The transport wakes the queue when its set of sockets changes.
    SyncQtSockets();
    ServeSent();
    const int level = QThread::currentThread()->loopLevel();
    if (waitLevel_ >= 0 && level == waitLevel_) {
        // A pump waits at this very level: it retrieves the messages itself.
        if (waitLoop_ && HasMessage(waitHwnd_, waitMin_, waitMax_, true))
            waitLoop_->quit();
        ScheduleQtTimer();
        return false;
    }
    int handled = 0;
    bool goOn = true;
    MSG m;
    while (handled < 64 && Peek(&m, 0, 0, 0, true, activePumps == 0)) {
        if (m.message == WM_QUIT) {
            QCoreApplication::exit(int(m.wParam));
            goOn = false;
            break;
        }
        DispatchMessage(&m);
        ++handled;
    }
    if (handled >= 64) {
        Wake(); // the rest after Qt had its turn
        goOn = false;
    }
    ScheduleQtTimer();
    return goOn;
}

void ThreadQueue::RunPendingQtEvents()
{
    if (!isMain || !OnQtThread())
        return;
    // The bridge must not take the window messages that the pump is about to count.
    int outer = waitLevel_;
    QEventLoop* outerLoop = waitLoop_;
    waitLevel_ = QThread::currentThread()->loopLevel();
    waitLoop_ = nullptr;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    waitLevel_ = outer;
    waitLoop_ = outerLoop;
}

} // namespace win::core
