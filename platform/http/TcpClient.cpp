/*
 * Speaks plain TCP over one non-blocking IPv4 socket and turns its waits into polls with a time
 * limit. Connect drops any earlier connection and stores the descriptor only after the handshake
 * has succeeded, so Write and ReadAll take a stored descriptor as their sign to go on. Neither
 * closes it on failure; that is left to Disconnect, which Connect and the destructor also call.
 */
#include "TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http {

namespace {

bool ToAddress(const QString& Ip, int Port, sockaddr_in& Address)
{
    Address = sockaddr_in{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(std::uint16_t(Port));
    return inet_pton(AF_INET, Ip.toLatin1().constData(), &Address.sin_addr) == 1;
}

} // namespace

TTCPClient::~TTCPClient()
{
    Disconnect();
}

bool TTCPClient::Connect()
{
    Disconnect();
    sockaddr_in target;
    if (Port <= 0 || Port > 65535 || !ToAddress(Host, Port, target))
        return false;
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
        return false;
    if (!BoundIP.isEmpty()) {
        sockaddr_in local;
        if (!ToAddress(BoundIP, 0, local) || ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(sock);
            return false;
        }
    }
    int rc = ::connect(sock, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (rc != 0 && errno == EINPROGRESS) {
        // The socket turns writable when the attempt ends, well or badly, so SO_ERROR has to tell
        // a connection from a refusal.
        pollfd fd{sock, POLLOUT, 0};
        rc = -1;
        if (::poll(&fd, 1, ConnectTimeout < 0 ? 0 : ConnectTimeout) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                rc = 0;
        }
    }
    if (rc != 0) {
        ::close(sock);
        return false;
    }
    FSocket = sock;
    return true;
}

void TTCPClient::Disconnect()
{
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

bool TTCPClient::Write(const QByteArray& Bytes)
{
    qsizetype done = 0;
    while (FSocket >= 0 && done < Bytes.size()) {
        const ssize_t n = ::send(FSocket, Bytes.constData() + done, size_t(Bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        // A full send buffer is waited out and the send repeated from the first unsent byte; the
        // limit starts anew with each wait.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd fd{FSocket, POLLOUT, 0};
            if (::poll(&fd, 1, ReadTimeout < 0 ? 10000 : ReadTimeout) == 1)
                continue;
        }
        return false;
    }
    return FSocket >= 0;
}

QByteArray TTCPClient::ReadAll()
{
    QByteArray result;
    char buffer[16384];
    while (FSocket >= 0) {
        pollfd fd{FSocket, POLLIN, 0};
        // The limit holds for one wait, not for the whole read, and bytes that came before a
        // time-out are still returned.
        if (::poll(&fd, 1, ReadTimeout < 0 ? 10000 : ReadTimeout) != 1)
            break;
        const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
        if (n > 0)
            result.append(buffer, n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        else
            break;
    }
    return result;
}

} // namespace http
