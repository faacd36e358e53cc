#include "WinSession.h"

#include "WinError.h"
#include "WinRoots.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <thread>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win::core {

namespace {

constexpr std::uint32_t FirstBlock = 0x100; // handles from 0x10000
constexpr std::uint32_t LastBlock = 0xFFFFFF;
constexpr int ConnectTimeoutSeconds = 1;   // a peer that accepts nothing (its backlog full)
constexpr int FramesPerTurn = 256;         // then the other peers get their turn
constexpr int FramesPerRead = 64;
// A datagram carries one frame, or, when an outbox is flushed, up to this many in a row:
// a peer that fell behind then reads many frames for the cost of one.
constexpr int FramesPerDatagram = 32;
// Posts and notifications taken before the sender hears of them.
constexpr int AckEvery = 256;
// Frames that wait for room in a socket; beyond them the peer is taken for dead.
constexpr std::size_t OutboxLimit = 2 * QueueLimit + 1024;
// Not much more than the system's default: through a larger buffer a stream of frames
// spreads over more memory and goes slower; what does not fit waits in the outbox.
constexpr int SocketBuffer = 1 << 18;
// What the scans of the window folder keep open at most.
constexpr std::size_t MaxScannedProcesses = 64;
constexpr std::size_t MaxScannedEntries = 128;

// The calling thread's receive buffers, their headers made once: a batch read then sets
// up nothing per call.
struct FrameBatch {
    Frame frames[FramesPerRead * FramesPerDatagram];
    struct mmsghdr messages[FramesPerRead];
    struct iovec vectors[FramesPerRead];
    FrameBatch()
    {
        for (int i = 0; i < FramesPerRead; ++i) {
            vectors[i] = {&frames[i * FramesPerDatagram], sizeof(Frame) * FramesPerDatagram};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }
};

// Frames in a datagram of Length bytes; -1 for a length that holds no whole frames.
int FramesIn(std::size_t Length, int Flags)
{
    if (Length == 0 || Length % sizeof(Frame) != 0 || Length > sizeof(Frame) * FramesPerDatagram || (Flags & MSG_TRUNC))
        return -1;
    return int(Length / sizeof(Frame));
}

// Reads up to FramesPerRead datagrams without waiting into the calling thread's batch
// (*frames, in a row, valid until the thread reads again): the count of frames, 0 when
// none waits, -1 at the end of the stream or on an error (a datagram of another size).
int ReadFrames(int fd, const Frame** frames)
{
    static thread_local FrameBatch batch;
    *frames = batch.frames;
    for (;;) {
        int n = ::recvmmsg(fd, batch.messages, unsigned(FramesPerRead), MSG_DONTWAIT, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        if (n == 0)
            return -1;
        // The end of the connection comes as an empty message, after the frames that the
        // peer sent before it ended: those are taken, and the end is read next time.
        int total = 0;
        for (int i = 0; i < n; ++i) {
            if (batch.messages[i].msg_len == 0 && i > 0)
                break;
            const int count = FramesIn(batch.messages[i].msg_len, batch.messages[i].msg_hdr.msg_flags);
            if (count < 0)
                return -1;
            if (total != i * FramesPerDatagram)
                std::memmove(&batch.frames[total], &batch.frames[i * FramesPerDatagram], sizeof(Frame) * std::size_t(count));
            total += count;
        }
        return total;
    }
}

// Reads one datagram without waiting into frames (room for FramesPerDatagram): its
// count of frames, 0 when none waits, -1 at the end of the stream or on an error.
// Cheaper than a batch read when frames come one at a time.
int ReadDatagram(int fd, Frame* frames)
{
    for (;;) {
        ssize_t n = ::recv(fd, frames, sizeof(Frame) * FramesPerDatagram, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        return n > ssize_t(sizeof(Frame) * FramesPerDatagram) ? -1 : FramesIn(std::size_t(n), 0);
    }
}

// While a connection's frames come one at a time, every so many reads is a batch read
// that finds out whether a stream began.
constexpr unsigned ProbeEvery = 8;

void TuneSocket(int fd)
{
    // Best effort: a larger buffer leaves less for the outbox.
    int size = SocketBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// keep, when given, takes the descriptor of the file read.
bool ReadSmallFile(int dirFd, const char* name, QByteArray* out, UniqueFd* keep = nullptr)
{
    int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    out->clear();
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out->append(buffer, int(n));
    }
    if (keep)
        keep->reset(fd);
    else
        ::close(fd);
    return true;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

QByteArray EntryName(HWND hwnd, pid_t pid, std::uint64_t start)
{
    char name[64];
    std::snprintf(name, sizeof name, "%08X.%d.%llu", hwnd, int(pid), (unsigned long long)start);
    return QByteArray(name);
}

bool ParseEntryName(const char* name, HWND* hwnd, pid_t* pid, std::uint64_t* start)
{
    unsigned h = 0;
    int p = 0;
    unsigned long long s = 0;
    char tail = 0;
    if (std::sscanf(name, "%8X.%d.%llu%c", &h, &p, &s, &tail) != 3 || p <= 0)
        return false;
    *hwnd = h;
    *pid = p;
    *start = s;
    return true;
}

QByteArray Encode(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QString Decode(const QByteArray& bytes)
{
    return QUrl::fromPercentEncoding(bytes);
}

bool ParseEntryContent(const QByteArray& content, Entry* e)
{
    bool any = false;
    for (const QByteArray& line : content.split('\n')) {
        int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        QByteArray key = line.left(eq);
        QByteArray value = line.mid(eq + 1);
        any = true;
        if (key == "tid")
            e->threadId = value.toUInt();
        else if (key == "class")
            e->className = Decode(value);
        else if (key == "title")
            e->title = Decode(value);
        else if (key == "visible")
            e->visible = value == "1";
        else if (key == "enabled")
            e->enabled = value == "1";
        else if (key == "owner")
            e->owner = value.toUInt(nullptr, 16);
        else if (key == "created")
            e->created = value.toULongLong();
        else if (key == "frame") {
            const QList<QByteArray> parts = value.split(',');
            bool ok[4] = {};
            if (parts.size() == 4) {
                e->frameX = parts[0].toInt(&ok[0]);
                e->frameY = parts[1].toInt(&ok[1]);
                e->frameWidth = parts[2].toInt(&ok[2]);
                e->frameHeight = parts[3].toInt(&ok[3]);
            }
            e->hasFrame = ok[0] && ok[1] && ok[2] && ok[3] && e->frameWidth >= 0 && e->frameHeight >= 0;
        } else if (key == "native")
            e->nativeWindow = value.toUInt(nullptr, 16);
    }
    return any;
}

// ---------------------------------------------------------------------------------------

} // namespace

// The one thread that reads the accepted sockets of the process: it accepts peers, hands
// incoming messages to the queues of the owning threads and answers queries. It also
// flushes the outboxes of sockets that had no room.
class Transport {
public:
    static Transport& Instance()
    {
        static Transport* instance = new Transport;
        return *instance;
    }

    void AddListener(const std::shared_ptr<Session>& session, int fd)
    {
        Add(fd, Endpoint{true, session, nullptr, 0}, EPOLLIN | EPOLLONESHOT);
    }

    int Fd() const { return epollFd_; }

    // On the main thread, while it waits.
    void Pump()
    {
        if (stopping_)
            return;
        struct epoll_event events[32];
        int n = ::epoll_wait(epollFd_, events, 32, 0);
        for (int i = 0; i < n; ++i)
            HandleEvent(events[i]);
    }

    int Sockets(int* fds, int max)
    {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (const auto& [fd, endpoint] : endpoints_) {
            if (!endpoint.listener && !endpoint.connection->accepted)
                continue;
            if (n == max)
                return -1;
            fds[n++] = fd;
        }
        return n;
    }

    // The sockets that the main thread's Qt loop watches itself, when they are at most
    // max: their count, or -1 (the loop then watches the epoll set). A socket that goes
    // while it is watched stays open (shut down) until the loop has let go of it: *release
    // gets those descriptors, for the caller to close once it no longer watches them.
    int WatchDirect(int* fds, std::shared_ptr<Connection>* connections, int max, std::vector<int>* release)
    {
        std::lock_guard<std::mutex> guard(lock_);
        release->swap(released_);
        direct_.clear();
        int n = 0;
        for (const auto& [fd, endpoint] : endpoints_) {
            if (!endpoint.listener && !endpoint.connection->accepted)
                continue;
            if (n == max) {
                direct_.clear();
                return -1;
            }
            connections[n] = endpoint.connection;
            fds[n++] = fd;
            direct_.push_back(fd);
        }
        return n;
    }

    unsigned SocketsVersion() const { return socketsVersion_.load(); }

    // A socket found readable by the main thread's own wait. Its watch in the epoll set
    // stays as it is: an event left there is handled, and finds nothing, later.
    void HandleSocket(int fd, short revents)
    {
        if (stopping_)
            return;
        Endpoint endpoint;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = endpoints_.find(fd);
            if (it == endpoints_.end())
                return;
            endpoint = it->second;
        }
        if (endpoint.listener)
            AcceptAll(fd, endpoint.generation, endpoint.session.lock());
        else if (endpoint.connection->accepted)
            ReadAll(fd, endpoint, (revents & POLLHUP ? EPOLLHUP : 0u) | (revents & POLLERR ? EPOLLERR : 0u));
    }

    // The main thread's Qt loop watches the sockets itself (attached) or no longer.
    void QtAttach(bool attached)
    {
        qtAttached_ = attached;
        delegateKnown_ = true;
        if (!attached) {
            std::lock_guard<std::mutex> guard(parkLock_);
            parkWake_.notify_all();
        }
        // Out of a sleep in the epoll set, to judge the loop from now on.
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    void QtTurn() { qtTurns_.fetch_add(1, std::memory_order_relaxed); }

    // An accepted connection found readable by the main thread's Qt loop, which watches
    // its descriptor: no look-up of the descriptor is needed. A connection closed since
    // is no longer valid to read, and its descriptor stays open while it is watched.
    void HandleConnection(const std::shared_ptr<Connection>& connection)
    {
        if (stopping_)
            return;
        ReadAll(connection->fd.get(), Endpoint{false, connection->session, connection, 0}, 0);
    }

    void DelegateWaiting(bool waiting)
    {
        if (waiting) {
            delegateKnown_ = true;
            delegateWaiting_ = true;
            return;
        }
        delegateLeftAt_ = Clock::now().time_since_epoch().count();
        delegateWaiting_ = false;
        if (parked_) {
            std::lock_guard<std::mutex> guard(parkLock_);
            parkWake_.notify_all();
        }
    }

    void RemoveListener(int fd)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = endpoints_.find(fd);
        if (it == endpoints_.end())
            return;
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        endpoints_.erase(it);
        ReleaseLocked(fd);
    }

    // Called with the connection's write lock held.
    void SetWatchingOut(Connection& connection, bool on)
    {
        if (connection.watchingOut == on)
            return;
        connection.watchingOut = on;
        pendingOut_ += on ? 1 : -1;
        if (on) {
            // Room in a socket is the transport thread's to notice, not the main thread's.
            std::lock_guard<std::mutex> guard(parkLock_);
            parkWake_.notify_all();
        }
    }

    // Called with the connection's write lock held.
    void WatchOut(const std::shared_ptr<Connection>& connection)
    {
        SetWatchingOut(*connection, true);
        const int fd = connection->fd.get();
        std::lock_guard<std::mutex> guard(lock_);
        auto it = endpoints_.find(fd);
        struct epoll_event ev{};
        if (it != endpoints_.end()) {
            ev.events = EPOLLIN | EPOLLRDHUP | EPOLLOUT | EPOLLONESHOT;
            ev.data.u64 = (std::uint64_t(it->second.generation) << 32) | std::uint32_t(fd);
            ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
            return;
        }
        // A thread's own connection: its thread reads it, the transport only writes.
        Endpoint endpoint{false, connection->session, connection, ++generation_};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.u64 = (std::uint64_t(endpoint.generation) << 32) | std::uint32_t(fd);
        endpoints_[fd] = endpoint;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    }

    // Posts and notifications held or taken: the sender gets its window back.
    static void Acknowledge(Connection& connection)
    {
        if (connection.taken == 0)
            return;
        Frame ack;
        ack.type = FrameAck;
        ack.lParam = connection.taken.exchange(0);
        connection.Write(ack);
    }

    // Delivers a post or notification of an accepted connection; false when its queue is
    // full and it waits in held. Called with heldLock held.
    static bool Offer(const std::shared_ptr<Connection>& connection, const Session& session, const Frame& frame)
    {
        Push pushed;
        if (frame.type == FramePost) {
            pushed = DeliverPosted(session, frame.hwnd, frame.msg, WPARAM(frame.wParam), LPARAM(frame.lParam), connection);
        } else {
            auto item = std::make_shared<SentItem>();
            item->hwnd = frame.hwnd;
            item->msg = frame.msg;
            item->wParam = WPARAM(frame.wParam);
            item->lParam = LPARAM(frame.lParam);
            pushed = DeliverSent(session, item, connection);
        }
        if (pushed == Push::Full)
            return false;
        ++connection->taken; // a message for a window that is gone counts as taken
        return true;
    }

    // Called with heldLock held.
    static void DeliverHeldLocked(const std::shared_ptr<Connection>& connection, const Session& session)
    {
        while (!connection->held.empty()) {
            if (!Offer(connection, session, connection->held.front()))
                break;
            connection->held.pop_front();
        }
        connection->holding = !connection->held.empty();
    }

    static void Resume(const std::shared_ptr<Connection>& connection)
    {
        std::shared_ptr<Session> session = connection->session.lock();
        std::lock_guard<std::mutex> guard(connection->heldLock);
        if (session)
            DeliverHeldLocked(connection, *session);
        Acknowledge(*connection);
        if (connection->dead && (connection->held.empty() || !session))
            Instance().ForgetOrphan(connection);
    }

    void ForgetOrphan(const std::shared_ptr<Connection>& connection)
    {
        std::lock_guard<std::mutex> guard(orphanLock_);
        orphans_.erase(std::remove(orphans_.begin(), orphans_.end(), connection), orphans_.end());
    }

private:
    struct Endpoint {
        bool listener = false;
        std::weak_ptr<Session> session;
        std::shared_ptr<Connection> connection;
        std::uint32_t generation = 0;
    };

    static constexpr std::uint64_t WakeMark = ~std::uint64_t(0);

    Transport()
    {
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        struct epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = WakeMark;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
        thread_ = std::thread([this] { Run(); });
        // Before static destruction: the thread answers peers from tables that go then.
        std::atexit([] { Instance().Stop(); });
    }

    void Stop()
    {
        if (stopping_.exchange(true))
            return;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        {
            std::lock_guard<std::mutex> guard(parkLock_);
            parkWake_.notify_all();
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
        // Peers learn at once that nobody answers any more.
        std::vector<std::pair<int, Endpoint>> all;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (const auto& kv : endpoints_)
                all.emplace_back(kv.first, kv.second);
        }
        for (const auto& [fd, endpoint] : all) {
            if (endpoint.listener)
                RemoveListener(fd);
            else if (endpoint.connection->accepted)
                Close(fd, endpoint);
        }
    }

    void Add(int fd, Endpoint endpoint, std::uint32_t events)
    {
        if (stopping_) {
            if (endpoint.connection)
                endpoint.connection->Fail();
            ::close(fd);
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        endpoint.generation = ++generation_;
        struct epoll_event ev{};
        ev.events = events;
        ev.data.u64 = (std::uint64_t(endpoint.generation) << 32) | std::uint32_t(fd);
        endpoints_[fd] = endpoint;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
        ++socketsVersion_;
        // A main thread that watches the sockets itself learns of the new one.
        if (delegateKnown_)
            MainQueue()->Wake();
    }

    // The main thread covers the sockets while it waits, and for a moment after.
    bool DelegateCovers() const
    {
        if (pendingOut_ > 0)
            return false;
        if (delegateWaiting_)
            return true;
        const auto left = Clock::time_point(Clock::duration(delegateLeftAt_.load()));
        return Clock::now() - left < DelegateGrace;
    }

    void Park()
    {
        std::unique_lock<std::mutex> guard(parkLock_);
        if (delegateWaiting_ && ++quietChecks_ >= QuietChecksBeforeSleep) {
            // A main thread that waits for long: no periodic checks until it stops.
            parked_ = true;
            parkWake_.wait(guard, [&] { return !delegateWaiting_ || stopping_ || pendingOut_ > 0; });
            parked_ = false;
            quietChecks_ = 0;
            return;
        }
        if (!delegateWaiting_)
            quietChecks_ = 0;
        parkWake_.wait_for(guard, DelegateGrace);
    }

    // Whether the main thread's Qt loop still reads the sockets it watches: judged a
    // moment later from its turns, since the loop says nothing when it sleeps or wakes
    // (telling it would cost every turn of the loop). A socket that stays readable
    // while the loop made no turn means the main thread is busy elsewhere.
    bool QtCovers()
    {
        {
            std::unique_lock<std::mutex> guard(parkLock_);
            parkWake_.wait_for(guard, DelegateGrace,
                               [&] { return stopping_ || pendingOut_ > 0 || delegateWaiting_ || !qtAttached_; });
        }
        if (stopping_ || pendingOut_ > 0 || !qtAttached_)
            return false;
        if (delegateWaiting_)
            return true; // a pump of the main thread waits: parked next
        const unsigned turns = qtTurns_.load();
        const bool turned = turns != seenTurns_;
        seenTurns_ = turns;
        if (!turned && QtSocketsWaiting()) {
            qtQuiet_ = 0;
            qtBusy_ = true;
            return false;
        }
        if (++qtQuiet_ < QuietChecksBeforeSleep)
            return true;
        // Quiet for long: sleep in the epoll set until something comes.
        qtQuiet_ = 0;
        qtIdle_ = true;
        return false;
    }

    bool QtSocketsWaiting()
    {
        struct pollfd fds[DirectSocketsMax];
        nfds_t n = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (int fd : direct_)
                if (n < DirectSocketsMax)
                    fds[n++] = {fd, POLLIN, 0};
        }
        if (n == 0)
            fds[n++] = {epollFd_, POLLIN, 0};
        return ::poll(fds, n, 0) > 0;
    }

    void Run()
    {
        struct epoll_event events[32];
        while (!stopping_) {
            if (delegateKnown_ && DelegateCovers()) {
                Park();
                continue;
            }
            if (qtBusy_ && qtTurns_.load() != seenTurns_)
                qtBusy_ = false; // the Qt loop turns again
            if (qtAttached_ && !qtBusy_ && !qtIdle_ && QtCovers())
                continue;
            const bool idle = qtIdle_.exchange(false);
            int n = ::epoll_wait(epollFd_, events, 32, idle ? -1 : delegateKnown_ ? 50 : -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < n; ++i)
                HandleEvent(events[i]);
        }
    }

    void HandleEvent(const struct epoll_event& event)
    {
        if (event.data.u64 == WakeMark) {
            std::uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
            return;
        }
        int fd = int(event.data.u64 & 0xFFFFFFFF);
        std::uint32_t generation = std::uint32_t(event.data.u64 >> 32);
        Endpoint endpoint;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = endpoints_.find(fd);
            if (it == endpoints_.end() || it->second.generation != generation)
                return;
            endpoint = it->second;
        }
        if (endpoint.listener) {
            AcceptAll(fd, generation, endpoint.session.lock());
            Rearm(fd, endpoint);
            return;
        }
        if (event.events & EPOLLOUT)
            Flush(fd, endpoint);
        if (endpoint.connection->accepted) {
            if (ReadAll(fd, endpoint, event.events))
                Rearm(fd, endpoint);
        } else if (event.events & (EPOLLHUP | EPOLLERR)) {
            Unwatch(fd, endpoint, true);
        } else {
            Rearm(fd, endpoint);
        }
    }

    // Once handled, a socket is watched again (one thread at a time sees its events).
    void Rearm(int fd, const Endpoint& endpoint)
    {
        struct epoll_event ev{};
        ev.data.u64 = (std::uint64_t(endpoint.generation) << 32) | std::uint32_t(fd);
        if (endpoint.listener) {
            ev.events = EPOLLIN | EPOLLONESHOT;
        } else {
            Connection& connection = *endpoint.connection;
            std::lock_guard<std::mutex> writeGuard(connection.writeLock);
            const bool out = !connection.outbox.empty() && connection.fd.valid();
            SetWatchingOut(connection, out);
            if (!connection.accepted && !out) {
                std::lock_guard<std::mutex> guard(lock_);
                auto it = endpoints_.find(fd);
                if (it != endpoints_.end() && it->second.generation == endpoint.generation) {
                    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
                    endpoints_.erase(it);
                }
                return;
            }
            ev.events = (connection.accepted ? std::uint32_t(EPOLLIN | EPOLLRDHUP) : 0u) | (out ? std::uint32_t(EPOLLOUT) : 0u) | EPOLLONESHOT;
        }
        std::lock_guard<std::mutex> guard(lock_);
        auto it = endpoints_.find(fd);
        if (it != endpoints_.end() && it->second.generation == endpoint.generation)
            ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
    }

    void AcceptAll(int listenFd, std::uint32_t generation, const std::shared_ptr<Session>& session)
    {
        std::vector<int> accepted;
        {
            // Under the lock: RemoveListener closes listeners from other threads.
            std::lock_guard<std::mutex> guard(lock_);
            auto it = endpoints_.find(listenFd);
            if (it == endpoints_.end() || it->second.generation != generation)
                return;
            for (;;) {
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0)
                    accepted.push_back(fd);
                else if (errno != EINTR)
                    break;
            }
        }
        for (int fd : accepted) {
            struct ucred cred{};
            socklen_t len = sizeof cred;
            // Only processes of this user talk to us.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            TuneSocket(fd);
            auto connection = std::make_shared<Connection>(fd, cred.pid, true);
            connection->session = session;
            Add(fd, Endpoint{false, session, connection, 0}, EPOLLIN | EPOLLRDHUP | EPOLLONESHOT);
        }
    }

    void Flush(int fd, const Endpoint& endpoint)
    {
        Connection& connection = *endpoint.connection;
        std::lock_guard<std::mutex> writeGuard(connection.writeLock);
        // In batches of datagrams of many frames: a peer that fell behind has many frames
        // waiting for it, and reads them for the cost of a few.
        struct mmsghdr messages[FramesPerRead];
        static thread_local struct iovec vectors[FramesPerRead * FramesPerDatagram];
        while (!connection.outbox.empty() && connection.fd.valid()) {
            const std::size_t frames = std::min<std::size_t>(connection.outbox.size(), std::size_t(FramesPerRead) * FramesPerDatagram);
            unsigned count = 0;
            for (std::size_t first = 0; first < frames; first += FramesPerDatagram, ++count) {
                const std::size_t inThis = std::min<std::size_t>(FramesPerDatagram, frames - first);
                for (std::size_t k = 0; k < inThis; ++k)
                    vectors[first + k] = {&connection.outbox[first + k], sizeof(Frame)};
                messages[count] = {};
                messages[count].msg_hdr.msg_iov = &vectors[first];
                messages[count].msg_hdr.msg_iovlen = inThis;
            }
            int n = ::sendmmsg(fd, messages, count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                const std::size_t sent = std::min<std::size_t>(frames, std::size_t(n) * FramesPerDatagram);
                connection.outbox.erase(connection.outbox.begin(), connection.outbox.begin() + std::ptrdiff_t(sent));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return; // watched again for room
            connection.dead = true;
            connection.outbox.clear();
            break;
        }
    }

    // A thread's connection leaves the transport: its outbox is empty, or its peer gone.
    void Unwatch(int fd, const Endpoint& endpoint, bool failed)
    {
        if (failed) {
            std::lock_guard<std::mutex> writeGuard(endpoint.connection->writeLock);
            endpoint.connection->dead = true;
            endpoint.connection->outbox.clear();
            SetWatchingOut(*endpoint.connection, false);
        }
        std::lock_guard<std::mutex> guard(lock_);
        auto it = endpoints_.find(fd);
        if (it != endpoints_.end() && it->second.generation == endpoint.generation) {
            ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
            endpoints_.erase(it);
        }
    }

    // False when the connection was closed.
    bool ReadAll(int fd, const Endpoint& endpoint, std::uint32_t events)
    {
        const std::shared_ptr<Connection>& connection = endpoint.connection;
        std::lock_guard<std::mutex> readGuard(connection->readLock);
        if (!connection->fd.valid())
            return false;
        std::shared_ptr<Session> session = endpoint.session.lock();
        const Frame* frames = nullptr;
        Frame some[FramesPerDatagram];
        // The descriptor stays ready: what is left is read on the next turn.
        for (int read = 0; read < FramesPerTurn;) {
            // Requests that wait for their answers come one at a time: one frame a turn.
            const bool single = !connection->batched && ++connection->singleReads % ProbeEvery != 0;
            int n;
            if (single) {
                n = ReadDatagram(fd, some);
                frames = some;
            } else {
                n = ReadFrames(fd, &frames);
                if (n >= 0)
                    connection->batched = n > 1;
            }
            if (n == 0) {
                if (events & (EPOLLHUP | EPOLLERR))
                    n = -1;
                else
                    break;
            }
            if (n < 0 || !session) {
                Close(fd, endpoint); // end of stream, error, or a frame of another size
                return false;
            }
            for (int i = 0; i < n; ++i)
                Handle(connection, *session, frames[i]);
            read += n;
            if (single || n < FramesPerRead)
                break; // nothing more waits now, or the rest on the next turn
        }
        if (connection->taken.load() >= AckEvery) {
            std::lock_guard<std::mutex> guard(connection->heldLock);
            if (connection->taken >= AckEvery)
                Acknowledge(*connection);
        }
        return true;
    }

    void Close(int fd, const Endpoint& endpoint)
    {
        const std::shared_ptr<Connection>& connection = endpoint.connection;
        connection->dead = true;
        {
            std::lock_guard<std::mutex> writeGuard(connection->writeLock);
            {
                std::lock_guard<std::mutex> guard(lock_);
                ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
                endpoints_.erase(fd);
                if (connection->fd.valid())
                    ReleaseLocked(connection->fd.release());
            }
            connection->outbox.clear();
            SetWatchingOut(*connection, false);
        }
        std::lock_guard<std::mutex> heldGuard(connection->heldLock);
        // Posts that wait for room in a full queue were taken from the peer: they are
        // delivered as the queue empties, even though the peer is gone.
        if (!connection->held.empty()) {
            std::lock_guard<std::mutex> orphanGuard(orphanLock_);
            orphans_.push_back(connection);
        }
    }

    // Closes a socket that left the transport, unless the main thread's Qt loop watches
    // it: that one is shut down (the peer learns at once) and closed once the loop has let
    // go of it, so that the loop never waits on a closed or reused descriptor.
    void ReleaseLocked(int fd)
    {
        ++socketsVersion_;
        if (std::find(direct_.begin(), direct_.end(), fd) == direct_.end()) {
            ::close(fd);
            return;
        }
        ::shutdown(fd, SHUT_RDWR);
        released_.push_back(fd);
        MainQueue()->Wake();
    }

    void Handle(const std::shared_ptr<Connection>& connection, const Session& session, const Frame& frame)
    {
        switch (frame.type) {
        case FrameSend: {
            auto item = std::make_shared<SentItem>();
            item->hwnd = frame.hwnd;
            item->msg = frame.msg;
            item->wParam = WPARAM(frame.wParam);
            item->lParam = LPARAM(frame.lParam);
            item->replyTo = connection;
            item->replyId = frame.id;
            DeliverSent(session, item);
            break;
        }
        case FramePost:
        case FrameNotify: {
            // Only this reader adds to held: while nothing is held, the frame goes on
            // without the lock.
            if (!connection->holding.load()) {
                if (Offer(connection, session, frame))
                    break;
                // Refused for a full queue outside the lock, where a resume in between
                // found nothing held: held, and offered once more under the lock.
                std::lock_guard<std::mutex> guard(connection->heldLock);
                connection->held.push_back(frame);
                connection->holding = true;
                DeliverHeldLocked(connection, session);
                break;
            }
            std::lock_guard<std::mutex> guard(connection->heldLock);
            // Behind what waits already, in order; a peer beyond its window is cut off.
            if (!connection->held.empty() || !Offer(connection, session, frame)) {
                if (connection->held.size() >= std::size_t(PostWindow)) {
                    connection->Fail();
                    break;
                }
                connection->held.push_back(frame);
                connection->holding = true;
            }
            connection->holding = !connection->held.empty();
            break;
        }
        case FrameQuery: {
            std::shared_ptr<Window> window = FindLocal(frame.hwnd, session);
            Frame reply;
            reply.type = FrameReply;
            reply.hwnd = frame.hwnd;
            reply.id = frame.id;
            reply.flags = window && !window->destroying ? ReplyHandled : 0;
            reply.lParam = window ? LPARAM(window->threadId) : 0;
            connection->Write(reply);
            break;
        }
        default:
            // Replies come only on the asking thread's own connection: one that arrives
            // here answers nothing.
            break;
        }
    }

    static constexpr auto DelegateGrace = std::chrono::milliseconds(1);
    static constexpr int QuietChecksBeforeSleep = 100;
    static constexpr nfds_t DirectSocketsMax = 64;

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> delegateKnown_{false};
    std::atomic<bool> delegateWaiting_{false};
    std::atomic<Clock::rep> delegateLeftAt_{0};
    std::atomic<bool> parked_{false};
    // The main thread's Qt loop: watching the sockets, its turns, and what the transport
    // thread made of them (its own thread only, but for qtIdle_).
    std::atomic<bool> qtAttached_{false};
    std::atomic<unsigned> qtTurns_{0};
    unsigned seenTurns_ = 0;
    int qtQuiet_ = 0;
    bool qtBusy_ = false;
    std::atomic<bool> qtIdle_{false};
    std::atomic<int> pendingOut_{0}; // connections whose outbox waits for room
    int quietChecks_ = 0;
    std::mutex parkLock_;
    std::condition_variable parkWake_;
    std::mutex lock_;
    std::unordered_map<int, Endpoint> endpoints_;
    std::uint32_t generation_ = 0;
    std::atomic<unsigned> socketsVersion_{0};
    std::vector<int> direct_;   // watched by the main thread's Qt loop
    std::vector<int> released_; // gone from the transport, still watched there
    std::mutex orphanLock_;     // a leaf: taken last
    std::vector<std::shared_ptr<Connection>> orphans_; // closed, with posts still held
};

void ResumeHeld(const std::shared_ptr<Connection>& connection)
{
    Transport::Resume(connection);
}

int TransportFd()
{
    return Transport::Instance().Fd();
}

void TransportPump()
{
    Transport::Instance().Pump();
}

int TransportSockets(int* fds, int max)
{
    return Transport::Instance().Sockets(fds, max);
}

int TransportWatchDirect(int* fds, std::shared_ptr<Connection>* connections, int max, std::vector<int>* release)
{
    return Transport::Instance().WatchDirect(fds, connections, max, release);
}

void TransportHandleConnection(const std::shared_ptr<Connection>& connection)
{
    Transport::Instance().HandleConnection(connection);
}

unsigned TransportSocketsVersion()
{
    return Transport::Instance().SocketsVersion();
}

void TransportHandleSocket(int fd, short revents)
{
    Transport::Instance().HandleSocket(fd, revents);
}

void TransportQtAttach(bool attached)
{
    Transport::Instance().QtAttach(attached);
}

void TransportQtTurn()
{
    Transport::Instance().QtTurn();
}

void TransportDelegateWaiting(bool waiting)
{
    Transport::Instance().DelegateWaiting(waiting);
}

// ---------------------------------------------------------------------------------------

bool Connection::Write(const Frame& frame)
{
    std::lock_guard<std::mutex> guard(writeLock);
    if (dead || !fd.valid())
        return false;
    if (outbox.empty()) {
        ssize_t n;
        do {
            n = ::send(fd.get(), &frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof frame))
            return true;
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            dead = true;
            ::shutdown(fd.get(), SHUT_RDWR);
            return false;
        }
    }
    // A peer that reads nothing for this long is taken for dead.
    if (outbox.size() >= OutboxLimit) {
        dead = true;
        outbox.clear();
        ::shutdown(fd.get(), SHUT_RDWR);
        return false;
    }
    outbox.push_back(frame);
    if (!watchingOut)
        Transport::Instance().WatchOut(shared_from_this());
    return true;
}

void Connection::Fail()
{
    std::lock_guard<std::mutex> guard(writeLock);
    dead = true;
    if (fd.valid())
        ::shutdown(fd.get(), SHUT_RDWR);
}

void Connection::Take(const Frame& frame)
{
    if (frame.type == FrameAck) {
        unacked -= int(std::min<std::int64_t>(frame.lParam, unacked.load()));
    } else if (frame.type == FrameReply) {
        // A late answer of a wait that gave up is dropped.
        auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.first == frame.id; });
        if (it == waiting.end())
            return;
        it->second->result = LRESULT(frame.lParam);
        it->second->flags = frame.flags;
        it->second->done = true;
        waiting.erase(it);
    }
}

bool Connection::PeerGone()
{
    // Whoever waits gets 0 now.
    dead = true;
    for (auto& [id, pending] : waiting) {
        pending->result = 0;
        pending->flags = 0;
        pending->done = true;
    }
    waiting.clear();
    return false;
}

bool Connection::ReadIncoming(const Pending* until)
{
    if (until) {
        // Mostly the one answer waited for is there: frame by frame until it came.
        Frame some[FramesPerDatagram];
        while (!until->done) {
            const int n = fd.valid() ? ReadDatagram(fd.get(), some) : -1;
            if (n == 0)
                return true;
            if (n < 0)
                return PeerGone();
            for (int i = 0; i < n; ++i)
                Take(some[i]);
        }
        return true;
    }
    const Frame* frames = nullptr;
    for (;;) {
        int n = fd.valid() ? ReadFrames(fd.get(), &frames) : -1;
        if (n == 0)
            return true;
        if (n < 0)
            return PeerGone();
        for (int i = 0; i < n; ++i)
            Take(frames[i]);
        if (n < FramesPerRead)
            return true;
    }
}

void Connection::StopWaiting(std::uint64_t id)
{
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.first == id; });
    if (it != waiting.end())
        waiting.erase(it);
}

void Complete(const std::shared_ptr<SentItem>& item)
{
    if (item->replyTo) {
        Frame reply;
        reply.type = FrameReply;
        reply.hwnd = item->hwnd;
        reply.msg = item->msg;
        reply.flags = (item->handled ? ReplyHandled : 0) | (item->full ? ReplyFull : 0);
        reply.id = item->replyId;
        reply.lParam = std::int64_t(item->result);
        item->replyTo->Write(reply);
        item->replyTo.reset();
    }
    std::shared_ptr<ThreadQueue> waiter = item->waiter;
    item->done = true;
    if (waiter)
        waiter->Wake();
}

namespace {

// The start time in a process's stat file open as fd, 0 when it does not run.
std::uint64_t StartTimeIn(int fd)
{
    char buffer[1024];
    ssize_t n;
    do {
        n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    buffer[n] = 0;
    return StartTimeInStat(buffer);
}

UniqueFd OpenProcessStat(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    return UniqueFd(::open(path, O_RDONLY | O_CLOEXEC));
}

} // namespace

std::uint64_t StartTimeInStat(const char* Stat)
{
    // The command name in parentheses may hold blanks; fields count from after it.
    const char* p = std::strrchr(Stat, ')');
    if (!p || p[1] != ' ')
        return 0;
    p += 2;
    const char state = *p;
    if (state == 'Z' || state == 'X' || state == 'x')
        return 0;
    // state is field 3, the kernel's flags field 9, the start time field 22.
    unsigned long flags = 0;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p)
            return 0;
        ++p;
        if (field + 1 == 9)
            flags = std::strtoul(p, nullptr, 10);
    }
    // A process on its way out (killed, or past its end) runs nothing any more, though it
    // is no zombie yet while the kernel takes it down.
    constexpr unsigned long kExiting = 0x4;
    if (flags & kExiting)
        return 0;
    const unsigned long long start = std::strtoull(p, nullptr, 10);
    return start ? start : 1;
}

std::uint64_t ProcessStartTime(pid_t pid)
{
    if (pid <= 0)
        return 0;
    const UniqueFd fd = OpenProcessStat(pid);
    return fd ? StartTimeIn(fd.get()) : 0;
}

std::uint64_t OwnStartTime()
{
    static std::uint64_t own = ProcessStartTime(SelfPid());
    return own;
}

// ---------------------------------------------------------------------------------------
// Session

namespace {
std::mutex sessionsLock;
std::shared_ptr<Session>* currentSession = nullptr;
std::vector<std::shared_ptr<Session>>* allSessions = nullptr;
std::atomic<unsigned> sessionsGeneration{0}; // changes with currentSession
} // namespace

namespace {
// The thread's last answer while no other session became current and the roots were
// not reset; after a reset, while the folder is the same (sessions live as long as the
// process, so the pointer stays good). Reading the folder takes the roots lock, which
// every message would pay.
thread_local Session* last = nullptr;
thread_local unsigned lastGeneration = 0;
thread_local unsigned lastRoots = 0;
thread_local bool rootsKnown = false;
} // namespace

Session& Session::Ref()
{
    if (last && rootsKnown && lastRoots == win::RootsVersion() && lastGeneration == sessionsGeneration.load())
        return *last;
    return *Current();
}

std::shared_ptr<Session> Session::Current()
{
    const unsigned roots = win::RootsVersion();
    if (last && rootsKnown && lastRoots == roots && lastGeneration == sessionsGeneration.load())
        return last->shared_from_this();
    const QString folder = win::RuntimeFolder();
    // An unusable folder (empty) is looked at again on the next call.
    const bool known = !folder.isEmpty();
    if (last && lastGeneration == sessionsGeneration.load() && last->folder == folder) {
        lastRoots = roots;
        rootsKnown = known;
        return last->shared_from_this();
    }
    std::lock_guard<std::mutex> guard(sessionsLock);
    if (currentSession && *currentSession && (*currentSession)->folder == folder) {
        last = currentSession->get();
        lastGeneration = sessionsGeneration.load();
        lastRoots = roots;
        rootsKnown = known;
        return *currentSession;
    }
    if (!currentSession) {
        currentSession = new std::shared_ptr<Session>;
        allSessions = new std::vector<std::shared_ptr<Session>>;
        std::atexit(&Session::CleanUpAtExit);
    }
    auto session = std::make_shared<Session>(folder);
    session->Open();
    if (*currentSession) {
        (*currentSession)->CloseListener();
        (*currentSession)->ForgetScans();
    }
    allSessions->push_back(session);
    *currentSession = session;
    ++sessionsGeneration;
    return session;
}

void Session::CleanUpAtExit()
{
    std::unique_lock<std::mutex> guard(sessionsLock, std::try_to_lock);
    if (!guard.owns_lock() || !allSessions)
        return;
    for (const auto& window : LocalWindows())
        if (!window->entryPath.isEmpty())
            ::unlink(QFile::encodeName(window->entryPath).constData());
    for (const auto& session : *allSessions) {
        if (session->dirFd_ < 0)
            continue;
        if (session->listenFd_ >= 0) {
            QByteArray name = "s" + QByteArray::number(SelfPid());
            ::unlinkat(session->dirFd_, name.constData(), 0);
        }
        std::unique_lock<std::mutex> allocGuard(session->allocLock_, std::try_to_lock);
        if (!allocGuard.owns_lock())
            continue;
        for (std::uint32_t block : session->ownBlocks_) {
            QByteArray name = QFile::encodeName(session->BlockPath(block));
            ::unlink(name.constData());
        }
    }
}

Session::Session(const QString& folder) : folder(folder) {}

Session::~Session()
{
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

QString Session::BlockPath(std::uint32_t block) const
{
    return folder + QStringLiteral("/h/") + QString::number(block, 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

QByteArray Session::SocketAddress(pid_t pid) const
{
    QByteArray path = nativeFolder_ + "/s" + QByteArray::number(pid);
    if (path.size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return path;
    // A long root: reach the folder through the descriptor this process holds on it.
    return "/proc/self/fd/" + QByteArray::number(dirFd_) + "/s" + QByteArray::number(pid);
}

bool Session::Open()
{
    nativeFolder_ = QFile::encodeName(folder);
    if (!win::EnsurePrivateFolder(folder))
        return false;
    dirFd_ = ::open(nativeFolder_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)
        return false;
    ::mkdirat(dirFd_, "w", 0700);
    ::mkdirat(dirFd_, "h", 0700);

    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    QByteArray name = "s" + QByteArray::number(SelfPid());
    ::unlinkat(dirFd_, name.constData(), 0);
    ownSocket_ = SocketAddress(SelfPid());
    struct sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, ownSocket_.constData(), size_t(ownSocket_.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    Transport::Instance().AddListener(shared_from_this(), fd);
    return true;
}

void Session::CloseListener()
{
    if (listenFd_ < 0)
        return;
    Transport::Instance().RemoveListener(listenFd_);
    listenFd_ = -1;
    QByteArray name = "s" + QByteArray::number(SelfPid());
    ::unlinkat(dirFd_, name.constData(), 0);
}

HWND Session::AllocateHandle()
{
    std::lock_guard<std::mutex> guard(allocLock_);
    for (;;) {
        while (nextHandle_ < endHandle_) {
            HWND h = nextHandle_++;
            if (!IsLocalHandle(h))
                return h;
        }
        if (dirFd_ < 0)
            return 0;
        int fd = ::openat(dirFd_, "hwnd.seq", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return 0;
        ::flock(fd, LOCK_EX);
        char text[32] = {};
        ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        std::uint32_t block = n > 0 ? std::uint32_t(std::strtoul(text, nullptr, 16)) : 0;
        if (block < FirstBlock || block > LastBlock)
            block = FirstBlock;
        std::uint32_t taken = 0;
        for (int tries = 0; tries < 4096 && !taken; ++tries) {
            std::uint32_t candidate = block;
            block = block >= LastBlock ? FirstBlock : block + 1;
            QByteArray path = QFile::encodeName(BlockPath(candidate));
            QByteArray owner;
            if (ReadSmallFile(AT_FDCWD, path.constData(), &owner)) {
                QList<QByteArray> parts = owner.trimmed().split(' ');
                if (parts.size() == 2) {
                    std::uint64_t start = ProcessStartTime(pid_t(parts[0].toInt()));
                    if (start && start == parts[1].toULongLong())
                        continue; // after a wrap: still in use
                }
            }
            int bf = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (bf < 0)
                break;
            bool written = WriteAll(bf, QByteArray::number(SelfPid()) + ' ' + QByteArray::number(qulonglong(OwnStartTime())) + '\n');
            ::close(bf);
            if (written)
                taken = candidate;
        }
        char next[32];
        int len = std::snprintf(next, sizeof next, "%06X\n", block);
        if (taken && (::ftruncate(fd, 0) != 0 || ::pwrite(fd, next, size_t(len), 0) != len))
            taken = 0;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (!taken)
            return 0;
        ownBlocks_.push_back(taken);
        blockOwners_[taken] = SelfPid();
        ++ownersVersion_;
        nextHandle_ = taken << 8;
        endHandle_ = nextHandle_ + 256;
    }
}

namespace {

// The connections of the calling thread, by session and peer; and its last look-ups, as a
// thread mostly talks to one peer many times in a row.
struct ThreadConnections {
    std::unordered_map<const Session*, std::unordered_map<pid_t, std::shared_ptr<Connection>>> bySession;
    const Session* lastSession = nullptr;
    std::shared_ptr<Connection> last;
    const Session* ownerSession = nullptr;
    std::uint32_t ownerBlock = 0;
    unsigned ownerVersion = 0;
    pid_t owner = 0;
};

thread_local ThreadConnections threadConnections;

} // namespace

bool Session::OwnerOf(HWND hwnd, pid_t* pid)
{
    std::uint32_t block = hwnd >> 8;
    if (block < FirstBlock || dirFd_ < 0)
        return false;
    // The thread's last answer stands while the session's table of owners is unchanged.
    ThreadConnections& own = threadConnections;
    const unsigned version = ownersVersion_.load();
    if (own.ownerSession == this && own.ownerBlock == block && own.ownerVersion == version) {
        *pid = own.owner;
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(allocLock_);
        auto it = blockOwners_.find(block);
        if (it != blockOwners_.end()) {
            *pid = it->second;
            own.ownerSession = this;
            own.ownerBlock = block;
            own.ownerVersion = version;
            own.owner = *pid;
            return true;
        }
    }
    QByteArray owner;
    if (!ReadSmallFile(AT_FDCWD, QFile::encodeName(BlockPath(block)).constData(), &owner))
        return false;
    QList<QByteArray> parts = owner.trimmed().split(' ');
    if (parts.size() != 2 || parts[0].toInt() <= 0)
        return false;
    std::uint64_t start = parts[1].toULongLong();
    *pid = pid_t(parts[0].toInt());
    // Only a block of a running process is remembered: a dead owner's block is re-read.
    // A dead owner has no windows, and its process id may be another program's by now.
    if (ProcessStartTime(*pid) != start)
        return false;
    std::lock_guard<std::mutex> guard(allocLock_);
    blockOwners_[block] = *pid;
    ++ownersVersion_;
    return true;
}

const std::shared_ptr<Connection>& Session::ConnectTo(pid_t pid)
{
    static const std::shared_ptr<Connection> none;
    ThreadConnections& own = threadConnections;
    if (own.lastSession == this && own.last && own.last->peer == pid && !own.last->dead)
        return own.last;
    own.last.reset();
    auto& connections = own.bySession[this];
    auto it = connections.find(pid);
    if (it != connections.end()) {
        if (!it->second->dead) {
            own.lastSession = this;
            own.last = it->second;
            return own.last;
        }
        connections.erase(it);
    }
    if (dirFd_ < 0)
        return none;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return none;
    QByteArray path = SocketAddress(pid);
    struct sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // A peer that has stopped accepting would otherwise hold the connect for ever.
    struct timeval connectTimeout{ConnectTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &connectTimeout, sizeof connectTimeout);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    struct ucred cred{};
    socklen_t len = sizeof cred;
    // A socket of another user, or one not bound by the process it names, is refused.
    if (rc != 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid() || cred.pid != pid) {
        ::close(fd);
        return none;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    TuneSocket(fd);
    auto connection = std::make_shared<Connection>(fd, pid, false);
    connection->session = shared_from_this();
    connections[pid] = connection;
    own.lastSession = this;
    own.last = connection;
    return own.last;
}

UINT Session::RegisterMessage(const QString& name)
{
    const QString key = name.toCaseFolded();
    std::lock_guard<std::mutex> guard(atomLock_);
    auto cached = atoms_.constFind(key);
    if (cached != atoms_.constEnd())
        return cached.value();
    if (dirFd_ < 0)
        return 0;
    int fd = ::openat(dirFd_, "atoms", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    ::flock(fd, LOCK_EX);
    QByteArray content;
    char buffer[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, int(n));
    UINT highest = 0xBFFF;
    UINT id = 0;
    for (const QByteArray& line : content.split('\n')) {
        int blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        bool ok = false;
        UINT lineId = line.left(blank).toUInt(&ok, 16);
        if (!ok || lineId < 0xC000 || lineId > 0xFFFF)
            continue;
        highest = std::max(highest, lineId);
        QString lineKey = Decode(line.mid(blank + 1)).toCaseFolded();
        atoms_.insert(lineKey, lineId);
        if (lineKey == key)
            id = lineId;
    }
    if (!id && highest < 0xFFFF) {
        char head[16];
        std::snprintf(head, sizeof head, "%04X ", highest + 1);
        if (WriteAll(fd, QByteArray(head) + Encode(name) + '\n')) {
            id = highest + 1;
            atoms_.insert(key, id);
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return id;
}

QString Session::Publish(const Window& window)
{
    if (dirFd_ < 0)
        return {};
    QByteArray name = EntryName(window.hwnd, SelfPid(), OwnStartTime());
    QByteArray content;
    content += "tid=" + QByteArray::number(window.threadId) + '\n';
    content += "class=" + Encode(window.className) + '\n';
    content += "title=" + Encode(window.title) + '\n';
    content += QByteArray("visible=") + (window.visible ? "1" : "0") + '\n';
    content += QByteArray("enabled=") + (window.enabled ? "1" : "0") + '\n';
    content += "owner=" + QByteArray::number(window.owner, 16) + '\n';
    content += "created=" + QByteArray::number(qulonglong(window.created)) + '\n';
    if (window.hasFrame) {
        content += "frame=" + QByteArray::number(window.frameX) + ',' + QByteArray::number(window.frameY) + ','
                   + QByteArray::number(window.frameWidth) + ',' + QByteArray::number(window.frameHeight) + '\n';
        content += "native=" + QByteArray::number(window.nativeWindow, 16) + '\n';
    }
    QByteArray temp = "w/." + name;
    int fd = ::openat(dirFd_, temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    bool ok = WriteAll(fd, content);
    ::close(fd);
    QByteArray final = "w/" + name;
    if (!ok || ::renameat(dirFd_, temp.constData(), dirFd_, final.constData()) != 0) {
        ::unlinkat(dirFd_, temp.constData(), 0);
        return {};
    }
    return folder + QStringLiteral("/w/") + QString::fromLatin1(name);
}

QList<Entry> Session::RemoteEntries(bool withContent)
{
    return ScanEntries(withContent, 0);
}

std::uint64_t Session::RunningStart(pid_t pid, std::unordered_map<pid_t, std::uint64_t>& looked)
{
    auto once = looked.find(pid);
    if (once != looked.end())
        return once->second;
    // A stat file held open stays with its process, so a remembered one answers for that
    // process alone; one that ended leaves its number to whoever runs under it now.
    std::uint64_t start = 0;
    auto it = processes_.find(pid);
    if (it != processes_.end()) {
        start = StartTimeIn(it->second.get());
        if (!start)
            processes_.erase(it);
    }
    if (!start) {
        UniqueFd stat = OpenProcessStat(pid);
        start = stat ? StartTimeIn(stat.get()) : 0;
        if (start && processes_.size() < MaxScannedProcesses)
            processes_[pid] = std::move(stat);
    }
    looked.emplace(pid, start);
    return start;
}

void Session::ForgetScans()
{
    std::lock_guard<std::mutex> guard(scanLock_);
    windowsFd_.reset();
    processes_.clear();
    entries_.clear();
}

QList<Entry> Session::ScanEntries(bool withContent, HWND only)
{
    QList<Entry> entries;
    if (dirFd_ < 0)
        return entries;
    std::lock_guard<std::mutex> guard(scanLock_);
    // A forked child shares the descriptor's position: it opens the folder anew.
    if (!windowsFd_ || windowsOwner_ != SelfPid()) {
        windowsFd_.reset(::openat(dirFd_, "w", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        windowsOwner_ = SelfPid();
    }
    if (!windowsFd_ || ::lseek(windowsFd_.get(), 0, SEEK_SET) != 0)
        return entries;
    std::vector<std::pair<std::string, std::uint64_t>> names; // with their inode numbers
    alignas(struct dirent64) char buffer[16384];
    for (;;) {
        const ssize_t n = ::getdents64(windowsFd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            if (d->d_name[0] != '.')
                names.emplace_back(d->d_name, std::uint64_t(d->d_ino));
        }
    }
    const int wfd = windowsFd_.get();
    const pid_t self = SelfPid();
    std::unordered_set<std::string> live;
    std::unordered_map<pid_t, std::uint64_t> looked; // this scan's answers, for every owner seen
    for (const auto& [name, inode] : names) {
        Entry e;
        if (!ParseEntryName(name.c_str(), &e.hwnd, &e.pid, &e.start) || e.pid == self)
            continue;
        if (RunningStart(e.pid, looked) != e.start) {
            // The process is gone: its entry never counts again.
            ::unlinkat(wfd, name.c_str(), 0);
            continue;
        }
        live.insert(name);
        if (only && e.hwnd != only)
            continue;
        if (withContent) {
            auto cached = entries_.find(name);
            if (cached != entries_.end() && inode != 0 && cached->second.inode == inode) {
                // Read under the same name: the same window, process and start.
                e = cached->second.entry;
            } else {
                // Entries are put in place whole and never changed: while this one is
                // held open, an entry under its name with its inode number is this one.
                UniqueFd file;
                QByteArray content;
                if (!ReadSmallFile(wfd, name.c_str(), &content, &file) || !ParseEntryContent(content, &e))
                    continue;
                struct stat st;
                if (cached != entries_.end())
                    entries_.erase(cached);
                if (inode != 0 && entries_.size() < MaxScannedEntries && ::fstat(file.get(), &st) == 0 &&
                    std::uint64_t(st.st_ino) == inode)
                    entries_.emplace(name, ScannedEntry{inode, std::move(file), e});
            }
        }
        entries.append(e);
    }
    for (auto it = entries_.begin(); it != entries_.end();)
        it = live.count(it->first) ? std::next(it) : entries_.erase(it);
    for (auto it = processes_.begin(); it != processes_.end();)
        it = looked.count(it->first) ? std::next(it) : processes_.erase(it);
    return entries;
}

bool Session::ReadEntry(HWND hwnd, Entry* entry)
{
    // Only the entry asked for is read; the others are still checked for dead owners.
    const QList<Entry> found = hwnd ? ScanEntries(true, hwnd) : QList<Entry>();
    if (found.isEmpty())
        return false;
    *entry = found.first();
    return true;
}

bool Session::HasPublishedWindow(pid_t pid)
{
    for (const Entry& e : RemoteEntries(false))
        if (e.pid == pid)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------

namespace {

// Sends a request on the calling thread's connection and waits for its answer, which
// the thread reads itself; false when the peer could not be reached.
bool Ask(Session& session, pid_t pid, Frame frame, Clock::time_point deadline, bool serveSent, Pending* pending)
{
    // A copy: a nested send while this one waits may drop the thread's connection.
    std::shared_ptr<Connection> connection = session.ConnectTo(pid);
    if (!connection)
        return false;
    frame.id = connection->nextId++;
    connection->waiting.emplace_back(frame.id, pending);
    if (!connection->Write(frame)) {
        connection->StopWaiting(frame.id);
        return false;
    }
    CurrentQueueRef().WaitUntil([&] { return pending->done; }, deadline, serveSent, connection->fd.get(),
                              [&] { connection->ReadIncoming(pending); });
    // One last look: an answer that came as the wait gave up is still the answer.
    if (!pending->done)
        connection->ReadIncoming(pending);
    connection->StopWaiting(frame.id);
    return true;
}

} // namespace

LRESULT RemoteSend(Session& session, pid_t pid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   Clock::time_point deadline, bool serveSent, bool* handled, bool* timedOut, bool* full)
{
    *handled = false;
    *timedOut = false;
    *full = false;
    Frame frame;
    frame.type = FrameSend;
    frame.hwnd = hwnd;
    frame.msg = msg;
    frame.wParam = std::uint64_t(wParam);
    frame.lParam = std::int64_t(lParam);
    Pending pending;
    if (!Ask(session, pid, frame, deadline, serveSent, &pending))
        return 0;
    if (!pending.done) {
        *timedOut = true;
        return 0;
    }
    *handled = (pending.flags & ReplyHandled) != 0;
    *full = (pending.flags & ReplyFull) != 0;
    return pending.result;
}

bool RemotePost(Session& session, pid_t pid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                bool notify)
{
    // Nothing here can drop the thread's connection: no reference count needed.
    Connection* connection = session.ConnectTo(pid).get();
    if (!connection) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The acknowledgements are read only when the window runs low.
    if (connection->unacked >= PostWindow / 2)
        connection->ReadIncoming();
    if (connection->unacked >= PostWindow) {
        SetLastError(connection->dead ? ERROR_INVALID_WINDOW_HANDLE : ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    Frame frame;
    frame.type = notify ? FrameNotify : FramePost;
    frame.hwnd = hwnd;
    frame.msg = msg;
    frame.wParam = std::uint64_t(wParam);
    frame.lParam = std::int64_t(lParam);
    ++connection->unacked;
    if (!connection->Write(frame)) {
        --connection->unacked;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool RemoteQuery(Session& session, pid_t pid, HWND hwnd, DWORD* threadId)
{
    Frame frame;
    frame.type = FrameQuery;
    frame.hwnd = hwnd;
    Pending pending;
    // The peer's transport thread answers; a peer that is stopped is given a few seconds,
    // as a loaded machine may not run a live one's thread within one.
    if (!Ask(session, pid, frame, Clock::now() + std::chrono::seconds(5), false, &pending) || !pending.done)
        return false;
    if (threadId)
        *threadId = DWORD(pending.result);
    return (pending.flags & ReplyHandled) != 0;
}

} // namespace win::core
