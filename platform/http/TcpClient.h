#pragma once

// A TCP client for IPv4: connect with a time-out (a port probe), write bytes, read until
// the peer closes.

#include <QByteArray>
#include <QString>

namespace http {

class TTCPClient {
public:
    TTCPClient() = default;
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    QString Host = QStringLiteral("127.0.0.1");
    int Port = 0;
    // The local address to connect from; empty: any.
    QString BoundIP;
    int ConnectTimeout = 1000;
    // -1: the default (10 s) for every read.
    int ReadTimeout = -1;

    bool Connect();
    bool Connected() const { return FSocket >= 0; }
    void Disconnect();
    bool Write(const QByteArray& Bytes);
    // Everything the peer sends until it closes the connection or a read times out.
    QByteArray ReadAll();

private:
    int FSocket = -1;
};

} // namespace http
