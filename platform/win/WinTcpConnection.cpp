/*
 * Drives one non-blocking IPv4 socket through connecting, sending and receiving. Connect leaves
 * connecting_ set while the handshake runs; CheckConnected, or a Send that gets bytes out, clears
 * it. The transfer calls loop until the request is met or the system would block, and report the
 * outcome as an Io value, with FailWith setting the last error for failures.
 */
#include "WinTcpConnection.h"

#include "WinError.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace win {

namespace {

TcpConnection::Io FailWith(int err)
{
    SetLastErrorFromErrno(err, QString());
    return TcpConnection::Io::Failed;
}

} // namespace

bool TcpConnection::Connect(const QString& ip, int port)
{
    Close();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, ip.toLatin1().constData(), &target.sin_addr) != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        SetLastErrorFromErrno(QString());
        return false;
    }
    // Requests are small and go out whole: nothing waits for more to send with them.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int rc;
    do
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINPROGRESS) {
        SetLastErrorFromErrno(QString());
        return false;
    }
    // Stored only once the connection is under way, so each earlier return leaves the object
    // closed.
    fd_ = std::move(fd);
    connecting_ = rc != 0;
    return true;
}

TcpConnection::Io TcpConnection::CheckConnected()
{
    if (!fd_)
        return FailWith(ENOTCONN);
    if (!connecting_)
        return Io::Done;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return FailWith(errno);
    if (error != 0) {
        connecting_ = false;
        return FailWith(error);
    }
    // No error yet: made once the system knows the peer.
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // ENOTCONN here means that the handshake is still running, not that it failed.
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return errno == ENOTCONN ? Io::WouldBlock : FailWith(errno);
    connecting_ = false;
    return Io::Done;
}

TcpConnection::Io TcpConnection::Send(const char* data, qsizetype size, qsizetype* sent)
{
    *sent = 0;
    if (!fd_)
        return FailWith(ENOTCONN);
    while (*sent < size) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error instead of a SIGPIPE
        // that could end the process.
        const ssize_t n = ::send(fd_.get(), data + *sent, size_t(size - *sent), MSG_NOSIGNAL);
        if (n >= 0) {
            // Whatever went out went over a connection that is made.
            connecting_ = false;
            *sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        // If 6000 of 10000 bytes went out before the buffer filled, the result is Done with *sent
        // at 6000, and the caller must send the rest later.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return *sent > 0 ? Io::Done : Io::WouldBlock;
        connecting_ = false;
        return FailWith(errno);
    }
    return Io::Done;
}

TcpConnection::Io TcpConnection::Receive(QByteArray& into, qsizetype max)
{
    if (!fd_)
        return FailWith(ENOTCONN);
    qsizetype got = 0;
    char buffer[16384];
    while (got < max) {
        // With max 20000 the first read asks for 16384 bytes and, if that is filled, the next for
        // 3616. The loop condition keeps the length above zero, as a zero-length read would look
        // like the peer's close.
        const ssize_t n = ::recv(fd_.get(), buffer, size_t(std::min<qsizetype>(qsizetype(sizeof buffer), max - got)), 0);
        if (n > 0) {
            into.append(buffer, qsizetype(n));
            got += n;
            continue;
        }
        // End is returned even when this call has already appended bytes, so the caller must use
        // them first.
        if (n == 0)
            return Io::End;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return got > 0 ? Io::Done : Io::WouldBlock;
        connecting_ = false;
        return FailWith(errno);
    }
    return Io::Done;
}

void TcpConnection::Close()
{
    fd_.reset();
    connecting_ = false;
}

} // namespace win
