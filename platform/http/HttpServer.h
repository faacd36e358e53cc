#pragma once

// The HTTP server component: one listener on 127.0.0.1, its connection threads, and the
// request and response records its command handler sees. A response is sent whole once
// the handler returns; WriteHeader and WriteContent mark what the handler has committed.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace http {

struct TRequestInfo {
    // "<method> <target as sent> <version>".
    QByteArray RawHTTPCommand;
    QString Command;
    QString RemoteIP;
};

class TResponseInfo {
public:
    int ResponseNo = 200;
    QString ContentType;
    QString CharSet;
    QString CacheControl;
    // Server cookies, each "name=value".
    QStringList Cookies;
    QByteArray ContentStream;
    // -1: the length of ContentStream.
    qint64 ContentLength = -1;

    void WriteHeader() { FHeaderWritten = true; }
    void WriteContent() { FContentWritten = true; }
    bool HeaderWritten() const { return FHeaderWritten; }
    bool ContentWritten() const { return FContentWritten; }

private:
    bool FHeaderWritten = false;
    bool FContentWritten = false;
};

using TCommandEvent = std::function<void(const TRequestInfo& RequestInfo, TResponseInfo& ResponseInfo)>;

class THTTPServer {
public:
    THTTPServer();
    // Stops the listener.
    ~THTTPServer();
    THTTPServer(const THTTPServer&) = delete;
    THTTPServer& operator=(const THTTPServer&) = delete;

    QString ServerSoftware;
    int DefaultPort = 0;
    int ListenQueue = 30;
    int MaxConnections = 100;
    bool KeepAlive = false;
    // How long a stop waits for a connection thread that waits on its caller.
    int TerminateWaitTime = 1000;
    // Milliseconds from the connection in which its request (line, headers and any body)
    // must have arrived in all; a caller that sends it more slowly is cut off. A caller
    // whose headers come in pieces holds no connection thread while they come.
    int HeaderWaitTime = 5000;
    // Query parameters are never handed to the handler; kept for the callers' settings.
    bool ParseParams = false;
    // Every GET, POST and HEAD request.
    TCommandEvent OnCommandGet;

    // Activating binds DefaultPort on 127.0.0.1 and starts listening; False when the
    // port cannot be bound. Deactivating stops the listener and waits for its threads.
    bool SetActive(bool Active);
    bool GetActive() const;

private:
    struct TListener;
    std::unique_ptr<TListener> FListener;
};

} // namespace http
