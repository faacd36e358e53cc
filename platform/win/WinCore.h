#pragma once

// Inside the layer: the table of this process's windows, the message queue of each
// thread and the waits on it. Not for use outside platform/win.

#include "WinMessages.h"
#include "WinTypes.h"

#include <QString>

#include <sys/types.h>

struct pollfd;

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace win::core {

class Session;
class Connection;
class ThreadQueue;

using Clock = std::chrono::steady_clock;

struct Window {
    HWND hwnd = 0;
    QString className;
    QString title;
    HWND parent = 0;
    HWND owner = 0;
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<WNDPROC> proc; // swapped as a whole so a running procedure stays intact
    std::shared_ptr<Session> session;
    QString entryPath; // the published entry of a top-level window
    std::uint64_t created = 0; // also the place in the z-order: renewed when raised
    // Where the class library last placed the window, and its X window (see SetWindowFrame).
    bool hasFrame = false;
    int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
    std::uint32_t nativeWindow = 0;
};

// A message sent to a thread (or a call handed to it), handled ahead of posted messages.
struct SentItem {
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> call;
    // Who waits: a thread of this process, or a peer that gets a reply frame.
    std::shared_ptr<ThreadQueue> waiter;
    std::shared_ptr<Connection> replyTo;
    std::uint64_t replyId = 0;
    LRESULT result = 0;
    bool handled = false;
    bool full = false; // refused: the queue held QueueLimit notifications (or sends)
    std::atomic<bool> done{false};
};

struct PostedItem {
    MSG msg;
    std::function<void()> call; // a call posted to the thread
};

struct Timer {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    UINT elapseMs = 0;
    Clock::time_point due;
    std::shared_ptr<TIMERPROC> proc;
};

// Messages a thread's queue holds at most, posted and sent each, as the system's default
// limit of posted messages.
constexpr std::size_t QueueLimit = 10000;

enum class Push { Taken, Full, Closed };

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    explicit ThreadQueue(DWORD threadId);
    ~ThreadQueue();

    const DWORD threadId;
    const bool isMain;

    // Takes a sent item unless the thread has ended or QueueLimit items of its kind
    // (notifications, or sends that someone waits for) wait; the caller
    // completes a refused one. A refusal for being full registers blockedFrom, which is
    // resumed once the queue has room.
    Push PushSent(const std::shared_ptr<SentItem>& item, const std::shared_ptr<Connection>& blockedFrom = nullptr);
    Push PushPosted(PostedItem item, const std::shared_ptr<Connection>& blockedFrom);
    // False with the last error 1400 when the thread has ended, 1816 when QueueLimit
    // messages wait.
    bool PushPosted(PostedItem item);
    void SetQuit(int code);
    void Wake();
    // Handles every sent item now waiting; true when any was handled.
    bool ServeSent();
    // Waits until ready() holds or the deadline passes, handling sent items unless
    // serveSent is false. True when ready() held.
    // While it waits, readable() runs whenever extraFd (when not -1) can be read.
    bool WaitUntil(const std::function<bool()>& ready, Clock::time_point deadline, bool serveSent,
                   int extraFd = -1, const std::function<void()>& readable = nullptr);
    // The pumps' retrieval: sent items first, then posted messages, then WM_QUIT (when
    // allowQuit), then due timers. Posted calls met on the way are run.
    bool Peek(MSG* out, HWND hwnd, UINT minMsg, UINT maxMsg, bool remove, bool allowQuit);
    // Blocks for a message to retrieve; on the main thread Qt events run meanwhile.
    bool WaitForMessage(Clock::time_point deadline, HWND hwnd = 0, UINT minMsg = 0, UINT maxMsg = 0);
    bool HasMessage(HWND hwnd, UINT minMsg, UINT maxMsg, bool allowQuit);

    UINT_PTR AddTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
    bool RemoveTimer(HWND hwnd, UINT_PTR id);
    void RemoveWindowTimers(HWND hwnd);
    std::shared_ptr<TIMERPROC> TimerProc(HWND hwnd, UINT_PTR id);

    // The thread ended: nothing more is taken, waiting senders are released.
    void Close();

    // The Qt side of the main thread's queue.
    void AttachQt();
    // On the main thread: runs the pending Qt events once.
    void RunPendingQtEvents();
    // Wakes the thread again when work is left (after a wait drained the wake-up).
    void Rearm();
    int activePumps = 0;
    // The thread's keyboard focus.
    std::atomic<HWND> focus{0};

private:
    void Drain();
    void Signal(); // writes the eventfd
    // poll() on fds[0..n); on the main thread also on the transport's sockets, which it
    // then reads itself (fds must have room for one more).
    int Poll(struct pollfd* fds, int n, int ms);

    // After a removal: the connections held back by a full queue, to resume.
    std::vector<std::weak_ptr<Connection>> TakeBlockedLocked();
    void Resume(std::vector<std::weak_ptr<Connection>> blocked);
    bool HasMessageLocked(HWND hwnd, UINT minMsg, UINT maxMsg, bool allowQuit);
    bool PeekLocked(MSG* out, HWND hwnd, UINT minMsg, UINT maxMsg, bool remove, bool allowQuit,
                    std::function<void()>* call);
    // The next timer that a pump with this filter would take.
    Clock::time_point NextTimerDue(HWND hwnd = 0, UINT minMsg = 0, UINT maxMsg = 0);
    // False when the Qt loop must have its turn now: a quit, a pump that waits at this
    // level, or more messages than one turn takes.
    bool DispatchFromQt();
    void ScheduleQtTimer();
    // Brings the sockets that the Qt loop watches itself up to date with the transport.
    void SyncQtSockets();

    int eventFd_ = -1;
    // Set from a wake-up until the thread drained it: further wake-ups write nothing.
    std::atomic<bool> wakePending_{false};
    std::mutex lock_;
    std::vector<std::weak_ptr<Connection>> blocked_;
    std::deque<std::shared_ptr<SentItem>> sent_;
    // The notifications among sent_: only they count against QueueLimit, as posts do. A
    // send that someone waits for takes its turn behind them; those are bounded by their
    // waiting senders (and by QueueLimit of their own against a peer that never waits).
    std::size_t notices_ = 0;
    static bool IsNotice(const SentItem& item) { return !item.waiter && !item.replyTo && !item.call; }
    std::atomic<std::size_t> sentWaiting_{0}; // sent_.size(), for a look without the lock
    std::deque<PostedItem> posted_;
    // posted_.size(), and one more for a pending quit: for a look without the lock.
    std::atomic<std::size_t> retrievable_{0};
    void NoteRetrievableLocked() { retrievable_.store(posted_.size() + (quit_ ? 1 : 0)); }
    bool NothingRetrievable() const { return retrievable_.load() == 0 && timerCount_.load() == 0; }
    std::vector<Timer> timers_;
    std::atomic<std::size_t> timerCount_{0}; // timers_.size(), for a look without the lock
    UINT_PTR nextThreadTimer_ = 1;
    bool quit_ = false;
    int quitCode_ = 0;
    bool closed_ = false;
    // Main thread only.
    QSocketNotifier* notifier_ = nullptr;
    QSocketNotifier* transportNotifier_ = nullptr;
    struct QtSocket {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        std::shared_ptr<Connection> connection; // none for a listener
    };
    std::vector<QtSocket> qtSockets_;
    bool lingering_ = false;
    void HandleQtSocket(int fd, const std::shared_ptr<Connection>& connection);
    // After a message from a socket: waits a moment for the next one in place of a turn
    // of the Qt loop.
    void Linger();
    unsigned qtSocketsVersion_ = ~0u;
    QTimer* qtTimer_ = nullptr;
    QEventLoop* waitLoop_ = nullptr;
    int waitLevel_ = -1;
    // The filter of the pump that waits in waitLoop_.
    HWND waitHwnd_ = 0;
    UINT waitMin_ = 0;
    UINT waitMax_ = 0;
    std::atomic<bool> qtAttachQueued_{false};
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The same without a reference count: the thread's queue lasts as long as the thread.
ThreadQueue& CurrentQueueRef();
std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId);
std::shared_ptr<ThreadQueue> MainQueue();

// The window table of this process.
std::shared_ptr<Window> FindLocal(HWND hwnd);
// The same for a known session (the transport thread's, whose session is its endpoint's).
std::shared_ptr<Window> FindLocal(HWND hwnd, const Session& session);
// A window of the calling thread, whatever its session (the queue held its message).
std::shared_ptr<Window> FindOwn(HWND hwnd);
bool InsertLocal(const std::shared_ptr<Window>& window);
void RemoveLocal(HWND hwnd);
bool IsLocalHandle(HWND hwnd);
std::vector<std::shared_ptr<Window>> LocalWindows();
std::mutex& TableLock();
// Forgets the windows of a thread that ended, without calling their procedures.
void DropWindowsOfThread(DWORD threadId);

// Asks the owning thread to raise its window in the z-order; handled by the layer, never
// seen by a window procedure.
constexpr UINT WM_LAYER_RAISE = 0x03FE;
// Raises a top-level window of this process in the z-order.
void RaiseLocal(HWND hwnd);

// Runs a window's procedure on the calling thread (which must own it); exceptions end
// in a result of 0.
LRESULT CallProc(const std::shared_ptr<Window>& window, UINT msg, WPARAM wParam, LPARAM lParam);
// Handles a sent item on the calling thread and tells whoever waits.
void Serve(const std::shared_ptr<SentItem>& item);
// Runs the procedure of a window of the calling thread; false when it has none such.
bool CallOwn(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
void Complete(const std::shared_ptr<SentItem>& item);

// A sent item for a window of this process from the transport: completed at once when
// the window is gone or its queue full (then from is resumed later, for a notification).
Push DeliverSent(const Session& session, const std::shared_ptr<SentItem>& item,
                 const std::shared_ptr<Connection>& from = nullptr);
// A posted message for a window of this process from the transport.
Push DeliverPosted(const Session& session, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   const std::shared_ptr<Connection>& from);

DWORD CurrentThreadId();
// The process id, without a system call each time (a forked child learns its own).
pid_t SelfPid();
DWORD TickCount();
// The end of a wait of timeoutMs; INFINITE (0xFFFFFFFF) never ends.
Clock::time_point DeadlineAfter(DWORD timeoutMs);

} // namespace win::core
