#include "FolvaneTest.h"

#include "WinError.h"
#include "WinTcpConnection.h"
#include "WinUniqueFd.h"

#include <QElapsedTimer>

#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace win;
using Io = TcpConnection::Io;

namespace {

// A listening socket on 127.0.0.1 at a port of the system's choosing.
UniqueFd Listen(int* port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 8) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return UniqueFd();
    *port = ntohs(a.sin_port);
    return fd;
}

// Waits for the descriptor to become readable (events POLLIN) or writable (POLLOUT).
bool WaitFor(int fd, short events, int timeoutMs = 5000)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

UniqueFd Accept(int listener)
{
    if (!WaitFor(listener, POLLIN))
        return UniqueFd();
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// The connection that the listener took from c: those of earlier, dropped attempts that
// wait before it are taken and closed.
UniqueFd AcceptFrom(int listener, const TcpConnection& c)
{
    sockaddr_in mine{};
    socklen_t size = sizeof mine;
    if (::getsockname(c.Fd(), reinterpret_cast<sockaddr*>(&mine), &size) != 0)
        return UniqueFd();
    for (;;) {
        UniqueFd peer = Accept(listener);
        if (!peer)
            return peer;
        sockaddr_in from{};
        size = sizeof from;
        if (::getpeername(peer.get(), reinterpret_cast<sockaddr*>(&from), &size) == 0 && from.sin_port == mine.sin_port)
            return peer;
    }
}

// Connects and waits until the connection is made.
bool ConnectNow(TcpConnection& c, int port)
{
    if (!c.Connect(QStringLiteral("127.0.0.1"), port))
        return false;
    QElapsedTimer t;
    t.start();
    while (c.Connecting() && t.elapsed() < 5000) {
        WaitFor(c.Fd(), POLLOUT, 100);
        if (c.CheckConnected() == Io::Failed)
            return false;
    }
    return !c.Connecting();
}

// Everything until the peer's end (or a failure): the last result says which.
Io ReceiveAll(TcpConnection& c, QByteArray& into, qsizetype max = 4096)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const Io io = c.Receive(into, max);
        if (io == Io::End || io == Io::Failed || t.elapsed() > 10000)
            return io;
        if (io == Io::WouldBlock)
            WaitFor(c.Fd(), POLLIN, 100);
    }
}

// A connection made to a listener of the test, and the listener's side of it.
struct Linked {
    UniqueFd listener;
    TcpConnection connection;
    UniqueFd peer;
};

bool Link(Linked& l)
{
    int port = 0;
    l.listener = Listen(&port);
    if (!l.listener || !ConnectNow(l.connection, port))
        return false;
    l.peer = AcceptFrom(l.listener.get(), l.connection);
    return l.peer.valid();
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

TEST(WinTcpConnection, RefusesWhatIsNoAddressOrPort)
{
    TcpConnection c;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.Connect(QStringLiteral("localhost"), 80));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    for (int port : {0, -1, 65536}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.Connect(QStringLiteral("127.0.0.1"), port)) << port;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << port;
    }
    EXPECT_FALSE(c.IsOpen());
    qsizetype sent = 1;
    EXPECT_EQ(c.Send("x", 1, &sent), Io::Failed);
    EXPECT_EQ(sent, 0);
    QByteArray got;
    EXPECT_EQ(c.Receive(got, 10), Io::Failed);
}

TEST(WinTcpConnection, APortNobodyListensOnRefusesTheConnection)
{
    int port = 0;
    {
        UniqueFd gone = Listen(&port);
        ASSERT_TRUE(gone);
    }
    // Found out when the connection is looked at, or when something is sent on it at once.
    for (const bool bySend : {false, true}) {
        TcpConnection c;
        ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), port));
        ASSERT_TRUE(WaitFor(c.Fd(), POLLOUT));
        qsizetype sent = 0;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(bySend ? c.Send("GET", 3, &sent) : c.CheckConnected(), Io::Failed) << bySend;
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(GetLastError(), ERROR_CONNECTION_REFUSED) << bySend;
        EXPECT_FALSE(c.Connecting());
    }
}

TEST(WinTcpConnection, SendsAtOnceAndReceivesWhatComesInPiecesUntilTheEnd)
{
    int port = 0;
    UniqueFd listener = Listen(&port);
    ASSERT_TRUE(listener);
    TcpConnection c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), port));
    // On the loopback the system takes the request before the connection is reported.
    qsizetype sent = 0;
    const QByteArray request = "GET / HTTP/1.1\r\n\r\n";
    const Io first = c.Send(request.constData(), request.size(), &sent);
    ASSERT_TRUE(first == Io::Done || first == Io::WouldBlock);
    while (sent < request.size()) {
        ASSERT_TRUE(WaitFor(c.Fd(), POLLOUT));
        qsizetype more = 0;
        ASSERT_NE(c.Send(request.constData() + sent, request.size() - sent, &more), Io::Failed);
        sent += more;
    }
    EXPECT_FALSE(c.Connecting());
    EXPECT_EQ(c.CheckConnected(), Io::Done);
    UniqueFd peer = Accept(listener.get());
    ASSERT_TRUE(peer);
    QByteArray asked(request.size(), '\0');
    ASSERT_EQ(::recv(peer.get(), asked.data(), size_t(asked.size()), MSG_WAITALL), ssize_t(request.size()));
    EXPECT_EQ(asked, request);

    QByteArray got;
    EXPECT_EQ(c.Receive(got, 100), Io::WouldBlock);
    EXPECT_TRUE(got.isEmpty());
    // Byte by byte, each looked at as it comes: nothing is lost or doubled.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    for (char ch : answer) {
        ASSERT_TRUE(WriteAll(peer.get(), QByteArray(1, ch)));
        const qsizetype before = got.size();
        QElapsedTimer t;
        t.start();
        while (got.size() == before && t.elapsed() < 5000) {
            WaitFor(c.Fd(), POLLIN, 100);
            ASSERT_NE(c.Receive(got, 100), Io::Failed);
        }
    }
    EXPECT_EQ(got, answer);
    peer.reset();
    EXPECT_EQ(ReceiveAll(c, got), Io::End);
    EXPECT_EQ(got, answer);
    c.Close();
    EXPECT_FALSE(c.IsOpen());
}

TEST(WinTcpConnection, ALargeAnswerComesWholeAtMostMaxBytesAtATime)
{
    Linked link;
    ASSERT_TRUE(Link(link));
    TcpConnection& c = link.connection;
    UniqueFd& peer = link.peer;
    QByteArray big(6 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    // The peer writes while the test reads: its buffer is far smaller than the answer.
    std::thread writer([&] {
        WriteAll(peer.get(), big);
        peer.reset();
    });
    QByteArray got;
    QElapsedTimer t;
    t.start();
    Io io = Io::WouldBlock;
    while (io != Io::End && io != Io::Failed && t.elapsed() < 20000) {
        const qsizetype before = got.size();
        io = c.Receive(got, 64 * 1024);
        EXPECT_LE(got.size() - before, 64 * 1024);
        if (io == Io::WouldBlock)
            WaitFor(c.Fd(), POLLIN, 100);
    }
    writer.join();
    EXPECT_EQ(io, Io::End);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
}

TEST(WinTcpConnection, AResetConnectionFailsAsTheNetworkNameDeleted)
{
    Linked link;
    ASSERT_TRUE(Link(link));
    TcpConnection& c = link.connection;
    UniqueFd& peer = link.peer;
    ASSERT_TRUE(WriteAll(peer.get(), "HTTP/1.1 200"));
    // Closed with nothing lingering: the peer's system resets the connection.
    const linger hard{1, 0};
    ASSERT_EQ(::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    peer.reset();
    QByteArray got;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ReceiveAll(c, got), Io::Failed);
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
}

TEST(WinTcpConnection, SendsWhatTheSystemTakesAndWaitsForRoomForTheRest)
{
    Linked link;
    ASSERT_TRUE(Link(link));
    TcpConnection& c = link.connection;
    // Nobody reads: the buffers fill, and the rest waits.
    const QByteArray big(32 * 1024 * 1024, 'x');
    qsizetype sent = 0, total = 0;
    Io io = Io::Done;
    while (io == Io::Done && total < big.size()) {
        io = c.Send(big.constData() + total, big.size() - total, &sent);
        total += sent;
    }
    ASSERT_EQ(io, Io::WouldBlock);
    EXPECT_GT(total, 0);
    EXPECT_LT(total, big.size());
    // A connection that was dropped at once leaves nothing open.
    const int fd = c.Fd();
    c.Close();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(WinTcpConnection, ClosedWhileConnectingLeavesNothingOpen)
{
    int port = 0;
    UniqueFd listener = Listen(&port);
    ASSERT_TRUE(listener);
    for (int i = 0; i < 20; ++i) {
        TcpConnection c;
        ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), port));
        const int fd = c.Fd();
        c.Close();
        EXPECT_FALSE(c.IsOpen());
        EXPECT_FALSE(c.Connecting());
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
        // Reconnecting the same object works as a fresh one.
        ASSERT_TRUE(ConnectNow(c, port));
        UniqueFd peer = AcceptFrom(listener.get(), c);
        ASSERT_TRUE(peer);
        peer.reset();
        QByteArray got;
        EXPECT_EQ(ReceiveAll(c, got), Io::End);
        EXPECT_TRUE(got.isEmpty());
    }
}
