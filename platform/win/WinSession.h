#pragma once

// Inside the layer: the session of one runtime folder and the transport between its
// processes. Not for use outside platform/win.
//
// In the runtime folder:
//   s<pid>          the Unix-domain socket (SOCK_SEQPACKET) of each process
//   hwnd.seq        the next block of 256 window handles, taken under flock
//   h/<block>       the process that owns a block of handles ("<pid> <start time>")
//   w/<hwnd>.<pid>.<start time>   one entry per published top-level window
//   atoms           registered message names ("<id> <name>"), appended under flock
// Processes are named by pid and start time, so that a reused pid never revives the
// entries of a dead process.

#include "WinCore.h"
#include "WinUniqueFd.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace win::core {

enum FrameType : std::uint32_t {
    FrameSend = 1,
    FramePost = 2,
    FrameNotify = 3,
    FrameReply = 4,
    FrameQuery = 5,
    FrameAck = 6, // lParam: how many posts and notifications the peer's queues took
};

// Reply flags.
constexpr std::uint32_t ReplyHandled = 1; // a window procedure answered
constexpr std::uint32_t ReplyFull = 2;    // the queue held QueueLimit sent items

struct Frame {
    std::uint32_t type = 0;
    std::uint32_t hwnd = 0;
    std::uint32_t msg = 0;
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0; // reply: the result (a query reply: the owning thread)
};

// Posts and notifications of one thread to one peer that its queues have not taken yet;
// beyond them the post fails with ERROR_NOT_ENOUGH_QUOTA.
constexpr int PostWindow = int(QueueLimit);

struct Pending {
    LRESULT result = 0;
    std::uint32_t flags = 0;
    bool done = false;
};

// One socket to a peer. A thread's own connection (made by ConnectTo) carries what the
// thread sends, and the thread itself reads the answers while it waits; an accepted
// connection carries what a peer's thread sends, read by the transport thread. Writes
// never block: what the socket does not take waits in the outbox, which the transport
// thread flushes as the peer reads.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int fd, pid_t peer, bool accepted) : fd(fd), peer(peer), accepted(accepted) {}
    bool Write(const Frame& frame);
    void Fail(); // stops writes

    // On the owning thread of a thread's connection: reads what arrived without waiting,
    // completing the waits it answers (only until until is done, when given). False once
    // the peer is gone.
    bool ReadIncoming(const Pending* until = nullptr);

    UniqueFd fd;
    const pid_t peer;
    const bool accepted;
    std::atomic<bool> dead{false};

    std::mutex writeLock;
    std::deque<Frame> outbox;
    bool watchingOut = false; // the transport waits for room in the socket

    // A thread's connection, owning thread only.
    std::uint64_t nextId = 1;
    // The waits of the thread by request id, innermost last (nested sends are few).
    std::vector<std::pair<std::uint64_t, Pending*>> waiting;
    void StopWaiting(std::uint64_t id);
    void Take(const Frame& frame);
    bool PeerGone(); // false
    std::atomic<int> unacked{0};

    // An accepted connection: read by one thread at a time.
    std::mutex readLock;
    // How its frames come of late (under readLock).
    bool batched = true;
    unsigned singleReads = 0;
    // An accepted connection: posts and notifications held while their queue is full,
    // and how many were taken since the last acknowledgement.
    std::mutex heldLock;
    std::deque<Frame> held;
    std::atomic<bool> holding{false}; // !held.empty(), set only by the reader
    std::atomic<int> taken{0}; // changed under heldLock, looked at without it

    std::weak_ptr<Session> session;
};

// Delivers what an accepted connection holds now that a queue has room again.
void ResumeHeld(const std::shared_ptr<Connection>& connection);

// The main thread reads the accepted sockets itself while it waits, so that a message
// for it needs no hop through the transport thread; the transport thread steps in when
// the main thread is busy for longer than a moment. TransportFd is readable when a
// socket is; TransportPump handles what is ready; TransportDelegateWaiting tells the
// transport thread that the main thread waits (true) or has stopped waiting (false).
int TransportFd();
void TransportPump();
// The sockets themselves, for a wait that watches them directly (so that their wake-up
// reaches the thread at once): their count, or -1 when more than max.
int TransportSockets(int* fds, int max);
void TransportHandleSocket(int fd, short revents);
// The sockets for the main thread's Qt loop to watch itself (see Transport::WatchDirect);
// the version changes whenever the set of sockets does.
// connections gets each socket's accepted connection (none for a listener).
int TransportWatchDirect(int* fds, std::shared_ptr<Connection>* connections, int max, std::vector<int>* release);
void TransportHandleConnection(const std::shared_ptr<Connection>& connection);
unsigned TransportSocketsVersion();
void TransportDelegateWaiting(bool waiting);
// The main thread's Qt loop watches the sockets itself from now on (or no longer); it
// counts each of its turns that handled them, by which the transport thread tells that
// the loop still runs.
void TransportQtAttach(bool attached);
void TransportQtTurn();

// The start time of a running process (clock ticks since boot), 0 when it does not run
// (a zombie does not run, nor does a process that is ending).
std::uint64_t ProcessStartTime(pid_t pid);
// The same, read from the text of a process's stat file.
std::uint64_t StartTimeInStat(const char* Stat);
std::uint64_t OwnStartTime();

struct Entry {
    HWND hwnd = 0;
    pid_t pid = 0;
    std::uint64_t start = 0;
    DWORD threadId = 0;
    QString className;
    QString title;
    bool visible = false;
    bool enabled = true;
    HWND owner = 0;
    std::uint64_t created = 0;
    bool hasFrame = false;
    int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
    std::uint32_t nativeWindow = 0;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // The session of the current runtime folder; a changed FOLVANE_ROOT gives a new one.
    static std::shared_ptr<Session> Current();
    // The same without a reference count: sessions last as long as the process.
    static Session& Ref();
    // Unlinks what this process published in every session it used.
    static void CleanUpAtExit();

    explicit Session(const QString& folder);
    ~Session();

    const QString folder;

    // A handle no live window of the session has, 0 when the folder is unusable.
    HWND AllocateHandle();
    // The process that owns a handle of another process.
    bool OwnerOf(HWND hwnd, pid_t* pid);
    // The calling thread's connection to a peer, made on first use (the thread's own
    // reference, until its next call).
    const std::shared_ptr<Connection>& ConnectTo(pid_t pid);
    UINT RegisterMessage(const QString& name);

    // Published top-level windows of other processes that still run.
    QList<Entry> RemoteEntries(bool withContent);
    bool ReadEntry(HWND hwnd, Entry* entry);
    QString Publish(const Window& window); // returns the entry path
    // True when the process published a top-level window.
    bool HasPublishedWindow(pid_t pid);

private:
    bool Open();
    void CloseListener();
    // The entries of running processes, only those of one window unless only is 0.
    QList<Entry> ScanEntries(bool withContent, HWND only);
    QByteArray SocketAddress(pid_t pid) const; // a sun_path that fits
    QString BlockPath(std::uint32_t block) const;

    QByteArray nativeFolder_;
    int dirFd_ = -1;
    int listenFd_ = -1;
    QByteArray ownSocket_;

    std::mutex allocLock_;
    std::uint32_t nextHandle_ = 0;
    std::uint32_t endHandle_ = 0;
    std::vector<std::uint32_t> ownBlocks_;
    std::unordered_map<std::uint32_t, pid_t> blockOwners_;
    std::atomic<unsigned> ownersVersion_{0}; // changes with blockOwners_

    std::mutex atomLock_;
    QHash<QString, UINT> atoms_;

    // What the scans of the window folder learnt, under scanLock_: the folder held open,
    // the stat files of the processes of the entries, held open so that each is read
    // again in one call, and the entries read, each held open so that no later entry can
    // take its inode number while it is remembered.
    struct ScannedEntry {
        std::uint64_t inode = 0;
        UniqueFd file;
        Entry entry;
    };
    // The start time of a process as the scan under way sees it, 0 when it does not run;
    // looked holds this scan's answers.
    std::uint64_t RunningStart(pid_t pid, std::unordered_map<pid_t, std::uint64_t>& looked);
    void ForgetScans();
    std::mutex scanLock_;
    UniqueFd windowsFd_;
    pid_t windowsOwner_ = 0;
    std::unordered_map<pid_t, UniqueFd> processes_; // the stat files, by process
    std::unordered_map<std::string, ScannedEntry> entries_; // by file name

    friend class Transport;
};

// Sends to a window of another process and waits for the answer, handling what is sent
// to the calling thread meanwhile (unless serveSent is false). *handled tells whether a
// window procedure answered; *timedOut whether the deadline passed.
// *full tells that the window's queue held QueueLimit sent items.
LRESULT RemoteSend(Session& session, pid_t pid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   Clock::time_point deadline, bool serveSent, bool* handled, bool* timedOut, bool* full);
// Sets the last error on failure: ERROR_NOT_ENOUGH_QUOTA when PostWindow messages of
// this thread wait for the peer, ERROR_INVALID_WINDOW_HANDLE when it cannot be reached.
bool RemotePost(Session& session, pid_t pid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                bool notify);
// Asks the owning process whether the window exists, and its thread.
bool RemoteQuery(Session& session, pid_t pid, HWND hwnd, DWORD* threadId);

} // namespace win::core
