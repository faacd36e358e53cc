#include "HttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace http {

namespace {

// cpp-httplib parses requests and writes answers; its listening loop is not used. Every
// connection thread waits in accept() on the listening socket itself, so a connection
// reaches its thread without a hand-off, and the answer leaves in one send.
class TCoreServer : public httplib::Server {
public:
    int ListeningSocket() const { return svr_sock_; }
    // False when the connection is to be closed.
    bool Serve(httplib::Stream& Stream, bool Last)
    {
        bool closed = false;
        return process_request(Stream, Last, closed, DropAcceptEncoding) && !closed && !Last;
    }

private:
    // Answers leave as the handler made them: every caller is on this machine, where
    // packing an answer (the library would take brotli at its highest level) costs far
    // more than the bytes it saves.
    static void DropAcceptEncoding(httplib::Request& Request) { Request.headers.erase("Accept-Encoding"); }
};

// "a.b.c.d" of an IPv4 address, without the library's formatting machinery: it is made
// for every connection.
std::string DottedQuad(in_addr Address)
{
    const std::uint32_t value = ntohl(Address.s_addr);
    std::string text;
    text.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (value >> shift) & 0xFF;
        if (octet >= 100)
            text += char('0' + octet / 100);
        if (octet >= 10)
            text += char('0' + octet / 10 % 10);
        text += char('0' + octet % 10);
        if (shift > 0)
            text += '.';
    }
    return text;
}

// One accepted connection. A read first polls for data, at most the time-out and never
// past the request's deadline, and only then receives; what is written is gathered and
// sent when the answer is complete (or grows large).
using TClock = std::chrono::steady_clock;

class TConnectionStream : public httplib::Stream {
public:
    // Head: what was read from the connection before; Deadline: the time by which the
    // request must have arrived.
    TConnectionStream(int Socket, const sockaddr_in& Peer, int LocalPort, int TimeoutMs, std::string Head,
                      TClock::time_point Deadline)
        : FSocket(Socket), FLocalPort(LocalPort), FTimeoutMs(TimeoutMs), FHead(std::move(Head)), FDeadline(Deadline)
    {
        FPeerIp = DottedQuad(Peer.sin_addr);
        FPeerPort = ntohs(Peer.sin_port);
    }

    bool is_readable() const override { return FHeadAt < FHead.size() || FReadAt < FReadEnd || Wait(POLLIN); }
    bool is_writable() const override { return true; }

    // The next request of a kept connection has a deadline of its own.
    void SetDeadline(TClock::time_point Deadline) { FDeadline = Deadline; }

    // The library reads the request line and the headers a character at a time.
    ssize_t read(char* Ptr, size_t Size) override
    {
        if (FHeadAt < FHead.size()) {
            const size_t n = std::min(Size, FHead.size() - FHeadAt);
            std::memcpy(Ptr, FHead.data() + FHeadAt, n);
            FHeadAt += n;
            return ssize_t(n);
        }
        if (FReadAt == FReadEnd) {
            // Every byte restarts the wait of the time-out; the deadline holds for the
            // request as a whole.
            if (!WaitForData())
                return -1;
            if (Size >= sizeof FReadBuffer)
                return Receive(Ptr, Size);
            const ssize_t n = Receive(FReadBuffer, sizeof FReadBuffer);
            if (n <= 0)
                return n;
            FReadAt = 0;
            FReadEnd = size_t(n);
        }
        const size_t n = std::min(Size, FReadEnd - FReadAt);
        std::memcpy(Ptr, FReadBuffer + FReadAt, n);
        FReadAt += n;
        return ssize_t(n);
    }

    ssize_t write(const char* Ptr, size_t Size) override
    {
        if (FFailed)
            return -1;
        if (FPending.size() + Size <= kGather) {
            FPending.append(Ptr, Size);
            return ssize_t(Size);
        }
        if (!Flush() || !SendAll(Ptr, Size))
            return -1;
        return ssize_t(Size);
    }

    void get_remote_ip_and_port(std::string& Ip, int& Port) const override
    {
        Ip = FPeerIp;
        Port = FPeerPort;
    }

    void get_local_ip_and_port(std::string& Ip, int& Port) const override
    {
        Ip = "127.0.0.1";
        Port = FLocalPort;
    }

    socket_t socket() const override { return FSocket; }

    // Data sent at once, after what was gathered before.
    bool SendWhole(const std::string& Data)
    {
        return Flush() && SendAll(Data.data(), Data.size());
    }

    bool Flush()
    {
        if (FPending.empty())
            return !FFailed;
        const bool sent = SendAll(FPending.data(), FPending.size());
        FPending.clear();
        return sent;
    }

private:
    static constexpr size_t kGather = 64 * 1024;

    bool Wait(short Events) const
    {
        pollfd fd{FSocket, Events, 0};
        for (;;) {
            const int n = ::poll(&fd, 1, FTimeoutMs);
            if (n >= 0 || errno != EINTR)
                return n > 0;
        }
    }

    bool WaitForData() const
    {
        pollfd fd{FSocket, POLLIN, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TClock::now()).count();
            if (left <= 0)
                return false;
            const int n = ::poll(&fd, 1, int(std::min<long long>(left, FTimeoutMs)));
            if (n >= 0 || errno != EINTR)
                return n > 0;
        }
    }

    ssize_t Receive(char* Ptr, size_t Size)
    {
        for (;;) {
            const ssize_t n = ::recv(FSocket, Ptr, Size, 0);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    bool SendAll(const char* Ptr, size_t Size)
    {
        while (Size > 0 && !FFailed) {
            const ssize_t n = ::send(FSocket, Ptr, Size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                FFailed = true;
                break;
            }
            Ptr += n;
            Size -= size_t(n);
        }
        return !FFailed;
    }

    int FSocket;
    int FLocalPort;
    int FTimeoutMs;
    std::string FPeerIp;
    int FPeerPort = 0;
    std::string FPending;
    bool FFailed = false;
    std::string FHead;
    size_t FHeadAt = 0;
    TClock::time_point FDeadline;
    char FReadBuffer[4096];
    size_t FReadAt = 0;
    size_t FReadEnd = 0;
};

// Reads what has arrived without waiting; False when nothing more can come (the caller
// has closed its side, or the connection failed).
bool ReadArrived(int Socket, std::string& Head)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(Socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            Head.append(buffer, size_t(n));
            if (size_t(n) < sizeof buffer)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The request line and headers are complete (the library itself refuses a head that is
// too long, so a long one goes to it as it is).
bool HeadComplete(const std::string& Head)
{
    constexpr size_t kLongHead = 2 * CPPHTTPLIB_HEADER_MAX_LENGTH + CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
    return Head.size() >= kLongHead || Head.find("\n\r\n") != std::string::npos
           || Head.find("\n\n") != std::string::npos;
}

void CloseConnection(int Socket)
{
    ::shutdown(Socket, SHUT_RDWR);
    ::close(Socket);
}

// The processors this process may run on.
int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

bool IsHeaderSafe(const QString& Value)
{
    for (const QChar c : Value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

void SetHeader(httplib::Response& Res, const char* Name, const QString& Value)
{
    if (!Value.isEmpty() && IsHeaderSafe(Value))
        Res.headers.emplace(Name, Value.toUtf8().toStdString());
}

void Answer(const TResponseInfo& Info, httplib::Response& Res)
{
    Res.status = Info.ResponseNo;
    if (!Info.ContentType.isEmpty() && IsHeaderSafe(Info.ContentType)) {
        QString type = Info.ContentType;
        if (!Info.CharSet.isEmpty())
            type += QStringLiteral("; charset=") + Info.CharSet;
        SetHeader(Res, "Content-Type", type);
    }
    SetHeader(Res, "Cache-Control", Info.CacheControl);
    for (const QString& cookie : Info.Cookies)
        SetHeader(Res, "Set-Cookie", cookie);
    if (Info.ContentWritten() && !Info.ContentStream.isEmpty()) {
        qsizetype length = Info.ContentStream.size();
        if (Info.ContentLength >= 0 && Info.ContentLength < length)
            length = qsizetype(Info.ContentLength);
        Res.body.assign(Info.ContentStream.constData(), size_t(length));
    }
}

// The UTF-8 form of Text appended to Out; most header texts are ASCII.
void AppendUtf8(std::string& Out, const QString& Text)
{
    const char16_t* c = reinterpret_cast<const char16_t*>(Text.utf16());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i] >= 0x80) {
            const QByteArray rest = QStringView(Text).mid(i).toUtf8();
            Out.append(rest.constData(), size_t(rest.size()));
            return;
        }
        Out += char(c[i]);
    }
}

void AppendHeader(std::string& Out, std::string_view Name, const QString& Value)
{
    if (Value.isEmpty() || !IsHeaderSafe(Value))
        return;
    Out += Name;
    Out += ": ";
    AppendUtf8(Out, Value);
    Out += "\r\n";
}

const char* StatusText(int Status)
{
    switch (Status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
    }
}

bool EqualsIgnoreCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char a = A[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a + 32);
        if (a != B[i])
            return false;
    }
    return true;
}

bool IsTokenChar(char C)
{
    const auto u = static_cast<unsigned char>(C);
    return u > 0x20 && u < 0x7F && C != ':' && C != '"' && C != '(' && C != ')' && C != ',' && C != '/'
           && C != ';' && C != '<' && C != '=' && C != '>' && C != '?' && C != '@' && C != '[' && C != '\\'
           && C != ']' && C != '{' && C != '}';
}

// The request line of Head when it is a plain GET that the library would answer no
// differently than the handler's record says: "GET <target> HTTP/1.x", CR LF line ends,
// well-formed headers, no body, no ranges, no expectation, no fragment, and nothing after
// the head.
// Empty for anything else, which the library then reads.
std::string_view PlainGetLine(std::string_view Head)
{
    constexpr size_t kMaxLine = CPPHTTPLIB_HEADER_MAX_LENGTH;
    if (Head.size() > kMaxLine || Head.size() < 18 || Head.substr(0, 4) != "GET "
        || Head.substr(Head.size() - 4) != "\r\n\r\n")
        return {};
    const size_t lineEnd = Head.find("\r\n");
    const std::string_view line = Head.substr(0, lineEnd);
    const size_t versionAt = line.size() - 9;
    if (line.size() < 14 || (line.substr(versionAt) != " HTTP/1.1" && line.substr(versionAt) != " HTTP/1.0"))
        return {};
    const std::string_view target = line.substr(4, versionAt - 4);
    if (target.empty() || target.size() > CPPHTTPLIB_REQUEST_URI_MAX_LENGTH)
        return {};
    for (const char c : target) {
        const auto u = static_cast<unsigned char>(c);
        // The library cuts a fragment off the target.
        if (u <= 0x20 || u == 0x7F || c == '#')
            return {};
    }
    size_t at = lineEnd + 2;
    while (at < Head.size() - 2) {
        const size_t end = Head.find("\r\n", at);
        const std::string_view header = Head.substr(at, end - at);
        const size_t colon = header.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return {};
        const std::string_view name = header.substr(0, colon);
        for (const char c : name)
            if (!IsTokenChar(c))
                return {};
        for (const char c : header.substr(colon + 1)) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u == 0x7F)
                return {};
        }
        if (EqualsIgnoreCase(name, "content-length") || EqualsIgnoreCase(name, "transfer-encoding")
            || EqualsIgnoreCase(name, "range") || EqualsIgnoreCase(name, "expect"))
            return {};
        at = end + 2;
    }
    return line;
}

} // namespace

// A connection whose request has not arrived whole.
struct TSlowConnection {
    int Socket = -1;
    sockaddr_in Peer{};
    std::string Head;
    TClock::time_point Deadline;
};

struct THTTPServer::TListener {
    TCoreServer Server;
    int Port = 0;
    int TimeoutMs = 1000;
    int HeadTimeoutMs = 5000;
    int RequestsPerConnection = 1;
    // What plain GET requests are answered with, without the library.
    TCommandEvent Handler;
    std::string ServerSoftware;
    std::atomic<bool> Stopping{false};
    std::vector<std::thread> Threads;
    // The connection threads beyond the first are started by a thread of their own, so
    // that the listener serves before all of them are there.
    std::thread Starter;
    std::vector<std::thread> LaterThreads;
    // Callers whose request line and headers come slowly wait in one thread of their own
    // (until their deadline), so that they hold no connection thread; once whole, their
    // requests are served by a few threads of their own.
    static constexpr size_t kMaxSlow = 512;
    static constexpr int kSlowServers = 4;
    int WakePipe[2] = {-1, -1};
    // Readable once the listener stops: wakes every connection thread at once.
    int StopPipe[2] = {-1, -1};
    std::mutex SlowLock;
    std::condition_variable SlowReady;
    std::vector<TSlowConnection> SlowIncoming;
    std::vector<TSlowConnection> SlowComplete;
    std::thread SlowReader;
    std::vector<std::thread> SlowServers;
    // Started by the starter thread.
    std::vector<std::thread> LaterSlowServers;
    // About one thread a processor accepts and serves at a time, the others wait for a
    // place: connections then wait their turn in the listening queue, in order, where
    // more threads than processors would share them out and leave some answers far
    // behind. Should those at work make no progress for a moment (a caller that sends
    // slowly, a slow disk), a waiting thread steps in, up to all connection threads.
    std::mutex GateLock;
    std::condition_variable Gate;
    std::atomic<int> Active{0};   // in accept() or serving
    std::atomic<int> InAccept{0};
    std::atomic<int> Waiting{0};
    std::atomic<bool> Watching{false}; // a waiting thread watches those at work
    std::atomic<std::uint64_t> Served{0};
    int MaxActive = 1;
    static constexpr std::chrono::milliseconds kStepInAfter{5};

    void Run();
    void Stop();
    bool EnterAccept();
    void LeaveWork();
    void ServeConnection(int Socket, const sockaddr_in& Peer, std::string Head, TClock::time_point Deadline);
    void ServePlainGet(TConnectionStream& Stream, const sockaddr_in& Peer, std::string_view Line);
    void HandOver(TSlowConnection Connection);
    void ReadSlowly();
    void ServeSlowly();
};

void THTTPServer::TListener::ServeConnection(int Socket, const sockaddr_in& Peer, std::string Head,
                                             TClock::time_point Deadline)
{
    try {
        // A connection of one request whose head is a plain GET is answered here: the
        // library's reading of the request and writing of the answer cost more than
        // the rest of the request together, and give nothing else for it.
        if (RequestsPerConnection == 1) {
            const std::string_view line = PlainGetLine(Head);
            if (!line.empty()) {
                TConnectionStream stream(Socket, Peer, Port, TimeoutMs, std::string(), Deadline);
                ServePlainGet(stream, Peer, line);
                stream.Flush();
                CloseConnection(Socket);
                return;
            }
        }
        TConnectionStream stream(Socket, Peer, Port, TimeoutMs, std::move(Head), Deadline);
        for (int left = RequestsPerConnection; left > 0; --left) {
            const bool more = Server.Serve(stream, left == 1);
            if (!stream.Flush() || !more || !stream.is_readable())
                break;
            stream.SetDeadline(TClock::now() + std::chrono::milliseconds(HeadTimeoutMs));
        }
    } catch (...) {
        // the connection is dropped
    }
    CloseConnection(Socket);
}

// The answer as the library writes it for a GET that closes its connection: status line,
// the headers in the order of their names ignoring case, the body.
void THTTPServer::TListener::ServePlainGet(TConnectionStream& Stream, const sockaddr_in& Peer, std::string_view Line)
{
    TRequestInfo request;
    request.Command = QStringLiteral("GET");
    request.RawHTTPCommand = QByteArray(Line.data(), qsizetype(Line.size()));
    request.RemoteIP = QString::fromLatin1(DottedQuad(Peer.sin_addr));
    TResponseInfo response;
    try {
        if (Handler)
            Handler(request, response);
    } catch (...) {
        if (!response.HeaderWritten()) {
            response = TResponseInfo();
            response.ResponseNo = 500;
        }
    }
    qsizetype length = 0;
    if (response.ContentWritten() && !response.ContentStream.isEmpty()) {
        length = response.ContentStream.size();
        if (response.ContentLength >= 0 && response.ContentLength < length)
            length = qsizetype(response.ContentLength);
    }
    // The answer is made in a buffer of the thread's own, kept from one answer to the next.
    thread_local std::string out;
    out.clear();
    out.reserve(size_t(length) + 320);
    out += "HTTP/1.1 ";
    out += std::to_string(response.ResponseNo);
    out += ' ';
    out += StatusText(response.ResponseNo);
    out += "\r\n";
    AppendHeader(out, "Cache-Control", response.CacheControl);
    out += "Connection: close\r\nContent-Length: ";
    out += std::to_string(length);
    out += "\r\n";
    if (!response.ContentType.isEmpty() && IsHeaderSafe(response.ContentType)
        && (response.CharSet.isEmpty() || IsHeaderSafe(response.CharSet))) {
        out += "Content-Type: ";
        AppendUtf8(out, response.ContentType);
        if (!response.CharSet.isEmpty()) {
            out += "; charset=";
            AppendUtf8(out, response.CharSet);
        }
        out += "\r\n";
    }
    if (!ServerSoftware.empty()) {
        out += "Server: ";
        out += ServerSoftware;
        out += "\r\n";
    }
    for (const QString& cookie : response.Cookies)
        AppendHeader(out, "Set-Cookie", cookie);
    out += "\r\n";
    out.append(response.ContentStream.constData(), size_t(length));
    Stream.SendWhole(out);
    if (out.capacity() > 1024 * 1024)
        std::string().swap(out);
}

void THTTPServer::TListener::HandOver(TSlowConnection Connection)
{
    {
        std::lock_guard<std::mutex> lock(SlowLock);
        if (!Stopping) {
            SlowIncoming.push_back(std::move(Connection));
            Connection.Socket = -1;
        }
    }
    if (Connection.Socket >= 0) {
        CloseConnection(Connection.Socket);
        return;
    }
    const char wake = 1;
    while (::write(WakePipe[1], &wake, 1) < 0 && errno == EINTR) {
    }
}

void THTTPServer::TListener::ReadSlowly()
{
    std::vector<TSlowConnection> waiting;
    std::vector<pollfd> fds;
    while (!Stopping) {
        const TClock::time_point now = TClock::now();
        int timeout = -1;
        for (const TSlowConnection& c : waiting) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.Deadline - now).count() + 1;
            timeout = timeout < 0 ? int(std::max<long long>(left, 0)) : int(std::min<long long>(timeout, std::max<long long>(left, 0)));
        }
        fds.assign(1, pollfd{WakePipe[0], POLLIN, 0});
        for (const TSlowConnection& c : waiting)
            fds.push_back(pollfd{c.Socket, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR)
            break;
        if (Stopping)
            break;

        std::vector<TSlowConnection> complete;
        std::vector<TSlowConnection> still;
        const TClock::time_point after = TClock::now();
        for (size_t i = 0; i < waiting.size(); ++i) {
            TSlowConnection& c = waiting[i];
            bool alive = true;
            if (fds[i + 1].revents != 0)
                alive = ReadArrived(c.Socket, c.Head) && (fds[i + 1].revents & (POLLHUP | POLLERR)) == 0;
            if (HeadComplete(c.Head))
                complete.push_back(std::move(c));
            else if (alive && after < c.Deadline)
                still.push_back(std::move(c));
            else
                CloseConnection(c.Socket);
        }
        waiting = std::move(still);

        if (fds[0].revents != 0) {
            char drain[64];
            while (::read(WakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        {
            std::lock_guard<std::mutex> lock(SlowLock);
            for (TSlowConnection& c : SlowIncoming)
                waiting.push_back(std::move(c));
            SlowIncoming.clear();
            for (TSlowConnection& c : complete)
                SlowComplete.push_back(std::move(c));
        }
        if (!complete.empty())
            SlowReady.notify_all();
        // The oldest go first when too many callers wait.
        while (waiting.size() > kMaxSlow) {
            CloseConnection(waiting.front().Socket);
            waiting.erase(waiting.begin());
        }
    }
    for (const TSlowConnection& c : waiting)
        CloseConnection(c.Socket);
}

void THTTPServer::TListener::ServeSlowly()
{
    for (;;) {
        TSlowConnection c;
        {
            std::unique_lock<std::mutex> lock(SlowLock);
            SlowReady.wait(lock, [this] { return Stopping || !SlowComplete.empty(); });
            if (Stopping)
                return;
            c = std::move(SlowComplete.front());
            SlowComplete.erase(SlowComplete.begin());
        }
        ServeConnection(c.Socket, c.Peer, std::move(c.Head), c.Deadline);
    }
}

bool THTTPServer::TListener::EnterAccept()
{
    int active = Active.load();
    while (!Stopping) {
        if (active < MaxActive) {
            if (Active.compare_exchange_weak(active, active + 1))
                return true;
            continue;
        }
        std::unique_lock<std::mutex> lock(GateLock);
        ++Waiting;
        bool stepIn = false;
        while (!Stopping && Active.load() >= MaxActive) {
            // While a thread waits in accept() the next connection has a taker.
            if (InAccept.load() > 0 || Watching) {
                Gate.wait(lock);
                continue;
            }
            Watching = true;
            const std::uint64_t served = Served.load();
            Gate.wait_for(lock, kStepInAfter);
            Watching = false;
            if (!Stopping && InAccept.load() == 0 && Served.load() == served && Active.load() >= MaxActive) {
                stepIn = true;
                break;
            }
        }
        --Waiting;
        if (stepIn) {
            ++Active;
            Gate.notify_one(); // another one watches from now on
            return true;
        }
        active = Active.load();
    }
    return false;
}

void THTTPServer::TListener::LeaveWork()
{
    // A thread that leaves comes back for the next connection itself; the waiting ones
    // are woken only when nobody is left at work.
    Served.fetch_add(1, std::memory_order_relaxed);
    if (Active.fetch_sub(1) == 1 && Waiting.load() > 0) {
        std::lock_guard<std::mutex> lock(GateLock);
        Gate.notify_one();
    }
}

// The listening socket does not block: a thread waits for a connection in a poller of its
// own, where the listening socket is watched exclusively. The kernel then wakes the first
// of the idle threads in the order they began to watch, so that while connections come
// one at a time the same thread, still warm, takes them all; accept() itself would wake
// the thread that has slept longest.
void THTTPServer::TListener::Run()
{
    const int listening = Server.ListeningSocket();
    // Made when the thread first waits: a thread that never does (there are more threads
    // than processors) adds nothing to what every new connection wakes.
    int poller = -1;
    bool tried = false;
    auto waitForConnection = [&] {
        if (!tried) {
            tried = true;
            poller = ::epoll_create1(EPOLL_CLOEXEC);
            if (poller >= 0) {
                epoll_event incoming{};
                incoming.events = EPOLLIN | EPOLLEXCLUSIVE;
                incoming.data.fd = listening;
                epoll_event stop{};
                stop.events = EPOLLIN;
                stop.data.fd = StopPipe[0];
                if (::epoll_ctl(poller, EPOLL_CTL_ADD, listening, &incoming) != 0
                    || ::epoll_ctl(poller, EPOLL_CTL_ADD, StopPipe[0], &stop) != 0) {
                    ::close(poller);
                    poller = -1;
                }
            }
        }
        if (poller >= 0) {
            epoll_event events[2];
            ::epoll_wait(poller, events, 2, -1);
            return;
        }
        pollfd fds[2] = {{listening, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
        ::poll(fds, 2, -1);
    };
    while (EnterAccept()) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ++InAccept;
        int sock = -1;
        for (;;) {
            sock = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (sock >= 0 || Stopping.load(std::memory_order_relaxed) || (errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            waitForConnection();
            length = sizeof peer;
        }
        if (InAccept.fetch_sub(1) == 1 && Waiting.load() > 0 && !Watching.load()) {
            std::lock_guard<std::mutex> lock(GateLock);
            Gate.notify_one(); // nobody takes the next connection now: one watches
        }
        if (sock < 0) {
            LeaveWork();
            if (Stopping.load(std::memory_order_relaxed))
                break;
            // Out of descriptors or a connection that went before it was taken: try again
            // after a moment.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(HeadTimeoutMs);
        std::string head;
        const bool open = ReadArrived(sock, head);
        if (HeadComplete(head))
            ServeConnection(sock, peer, std::move(head), deadline);
        else if (open)
            HandOver(TSlowConnection{sock, peer, std::move(head), deadline});
        else
            CloseConnection(sock);
        LeaveWork();
    }
    if (poller >= 0)
        ::close(poller);
}

void THTTPServer::TListener::Stop()
{
    {
        std::lock_guard<std::mutex> lock(GateLock);
        Stopping = true;
    }
    Gate.notify_all();
    // No thread is started from here on.
    if (Starter.joinable())
        Starter.join();
    // Wakes every thread that waits for a connection.
    if (StopPipe[1] >= 0) {
        const char stop = 1;
        while (::write(StopPipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    ::shutdown(Server.ListeningSocket(), SHUT_RDWR);
    for (std::vector<std::thread>* threads : {&Threads, &LaterThreads}) {
        for (std::thread& thread : *threads) {
            if (thread.joinable())
                thread.join();
        }
        threads->clear();
    }
    {
        std::lock_guard<std::mutex> lock(SlowLock);
        Stopping = true;
    }
    SlowReady.notify_all();
    if (WakePipe[1] >= 0) {
        const char wake = 1;
        while (::write(WakePipe[1], &wake, 1) < 0 && errno == EINTR) {
        }
    }
    if (SlowReader.joinable())
        SlowReader.join();
    for (std::vector<std::thread>* threads : {&SlowServers, &LaterSlowServers}) {
        for (std::thread& thread : *threads) {
            if (thread.joinable())
                thread.join();
        }
        threads->clear();
    }
    for (std::vector<TSlowConnection>* list : {&SlowIncoming, &SlowComplete}) {
        for (const TSlowConnection& c : *list)
            CloseConnection(c.Socket);
        list->clear();
    }
    for (int* pipe : {WakePipe, StopPipe}) {
        for (int i = 0; i < 2; ++i) {
            if (pipe[i] >= 0)
                ::close(pipe[i]);
            pipe[i] = -1;
        }
    }
    ::close(Server.ListeningSocket());
}

THTTPServer::THTTPServer() = default;

THTTPServer::~THTTPServer()
{
    SetActive(false);
}

bool THTTPServer::GetActive() const
{
    return FListener != nullptr;
}

bool THTTPServer::SetActive(bool Active)
{
    if (!Active) {
        if (FListener) {
            FListener->Stop();
            FListener.reset();
        }
        return true;
    }
    if (FListener)
        return true;
    if (DefaultPort <= 0 || DefaultPort > 65535)
        return false;

    auto listener = std::make_unique<TListener>();
    httplib::Server& server = listener->Server;
    // SO_REUSEADDR only: SO_REUSEPORT, which the library sets by default, would let a
    // second listener share the port.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const size_t threads = size_t(MaxConnections > 0 ? MaxConnections : 1);
    listener->TimeoutMs = TerminateWaitTime > 0 ? TerminateWaitTime : 1000;
    listener->RequestsPerConnection = KeepAlive ? 100 : 1;
    // One a processor: with fewer, requests waited behind the other programs of a busy
    // machine, and the slowest answers came late.
    listener->MaxActive = int(std::min<size_t>(threads, size_t(std::max(2, UsableProcessors()))));
    if (!ServerSoftware.isEmpty() && IsHeaderSafe(ServerSoftware)) {
        listener->ServerSoftware = ServerSoftware.toUtf8().toStdString();
        server.set_default_headers({{"Server", listener->ServerSoftware}});
    }

    const TCommandEvent handler = OnCommandGet;
    listener->Handler = handler;
    server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "POST" && req.method != "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        TRequestInfo request;
        request.Command = QString::fromStdString(req.method);
        request.RawHTTPCommand = QByteArray::fromStdString(req.method + ' ' + req.target + ' ' + req.version);
        request.RemoteIP = QString::fromStdString(req.remote_addr);
        TResponseInfo response;
        try {
            if (handler)
                handler(request, response);
        } catch (...) {
            if (!response.HeaderWritten()) {
                response = TResponseInfo();
                response.ResponseNo = 500;
            }
        }
        Answer(response, res);
        return httplib::Server::HandlerResponse::Handled;
    });

    if (!server.bind_to_port("127.0.0.1", DefaultPort))
        return false;
    const int listening = listener->Server.ListeningSocket();
    ::listen(listening, ListenQueue > 0 ? ListenQueue : 30);
    // A connection is handed over once its request has arrived, so that its thread does
    // not wait for it a second time.
    const int deferSeconds = 1;
    ::setsockopt(listening, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    // The send time-out of every connection: accepted sockets take it from the listening
    // one, which spares each connection a call of its own.
    const timeval sendTimeout{listener->TimeoutMs / 1000, (listener->TimeoutMs % 1000) * 1000};
    ::setsockopt(listening, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    listener->Port = DefaultPort;
    listener->HeadTimeoutMs = HeaderWaitTime > 0 ? HeaderWaitTime : 5000;
    const int flags = ::fcntl(listening, F_GETFL);
    if (::pipe2(listener->WakePipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(listener->StopPipe, O_CLOEXEC | O_NONBLOCK) != 0
        || flags < 0 || ::fcntl(listening, F_SETFL, flags | O_NONBLOCK) != 0) {
        listener->Stop();
        return false;
    }
    try {
        TListener* raw = listener.get();
        // One thread of each kind is there before the listener is reported active, so
        // that it serves at once; the others are started by a thread of their own while
        // the caller goes on (making a thread takes a while): first those that may work
        // at once, then the other slow servers, then those that step in only when the
        // ones at work make no progress.
        listener->SlowReader = std::thread([raw] { raw->ReadSlowly(); });
        listener->SlowServers.emplace_back([raw] { raw->ServeSlowly(); });
        listener->Threads.emplace_back([raw] { raw->Run(); });
        const size_t first = std::min(threads, size_t(listener->MaxActive));
        listener->Starter = std::thread([raw, first, threads] {
            try {
                for (size_t i = 1; i < first && !raw->Stopping.load(); ++i)
                    raw->LaterThreads.emplace_back([raw] { raw->Run(); });
                for (int i = 1; i < TListener::kSlowServers && !raw->Stopping.load(); ++i)
                    raw->LaterSlowServers.emplace_back([raw] { raw->ServeSlowly(); });
                for (size_t i = first; i < threads && !raw->Stopping.load(); ++i)
                    raw->LaterThreads.emplace_back([raw] { raw->Run(); });
            } catch (...) {
                // Fewer threads: those there serve.
            }
        });
    } catch (...) {
        listener->Stop();
        return false;
    }
    FListener = std::move(listener);
    return true;
}

} // namespace http
