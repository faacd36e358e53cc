#pragma once

// A TCP connection to an IPv4 address of which no call waits: Connect, Send and Receive
// return at once, and the owner watches the descriptor in its event loop (readable, and
// writable while the connection is being made or bytes are left to send). A failing
// call sets the last error from errno as the layer's other calls do: a refused
// connection gives ERROR_CONNECTION_REFUSED, a reset one ERROR_NETNAME_DELETED, an
// address that is no IPv4 address or port ERROR_INVALID_PARAMETER.

#include "WinUniqueFd.h"

#include <QByteArray>
#include <QString>

namespace win {

class TcpConnection {
public:
    enum class Io {
        Done,       // bytes went out or came in
        WouldBlock, // nothing can go or come now: wait for the descriptor
        End,        // the peer closed its side: nothing more comes (Receive only)
        Failed      // the connection is broken or was never made: the last error says why
    };

    TcpConnection() = default;
    TcpConnection(TcpConnection&&) noexcept = default;
    TcpConnection& operator=(TcpConnection&&) noexcept = default;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts connecting to ip:port ("127.0.0.1", not a name), closing what was held. True
    // when the connection is made or on its way; false, with nothing held, when it could
    // not be started.
    bool Connect(const QString& ip, int port);
    // True from Connect until the connection is made or has failed: the descriptor
    // becomes writable then, and Send or CheckConnected tells which.
    bool Connecting() const { return connecting_; }
    // While connecting: Done once the connection is made, WouldBlock while it is still on
    // its way, Failed when it was refused or could not be made. Done when already made.
    Io CheckConnected();
    // Sends what the system takes now of size bytes at data; *sent says how many (0 while
    // the connection is still being made or the system's buffer is full: WouldBlock).
    Io Send(const char* data, qsizetype size, qsizetype* sent);
    // Appends what has come to into, at most max bytes: Done when bytes came and more may
    // follow, WouldBlock when none were there, End when the peer closed after what came.
    // Failed (the connection reset or refused) may also come after bytes were appended.
    Io Receive(QByteArray& into, qsizetype max);
    // Drops the connection at once; what was not sent is lost.
    void Close();

    bool IsOpen() const { return fd_.valid(); }
    int Fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    bool connecting_ = false;
};

} // namespace win
