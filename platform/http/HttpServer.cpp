#include "HttpServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>

namespace http {

namespace {

// cpp-httplib keeps its listening socket to itself; the listen queue is set again on it
// (Linux takes a second listen() as a new backlog).
class TCoreServer : public httplib::Server {
public:
    int ListeningSocket() const { return svr_sock_; }
};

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

} // namespace

struct THTTPServer::TListener {
    TCoreServer Server;
    std::thread Thread;
    std::atomic<bool> Ended{false};
};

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
            FListener->Server.stop();
            if (FListener->Thread.joinable())
                FListener->Thread.join();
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
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_keep_alive_max_count(KeepAlive ? 100 : 1);
    const int waitMs = TerminateWaitTime > 0 ? TerminateWaitTime : 1000;
    server.set_read_timeout(waitMs / 1000, (waitMs % 1000) * 1000);
    server.set_write_timeout(waitMs / 1000, (waitMs % 1000) * 1000);
    if (!ServerSoftware.isEmpty() && IsHeaderSafe(ServerSoftware))
        server.set_default_headers({{"Server", ServerSoftware.toUtf8().toStdString()}});

    const TCommandEvent handler = OnCommandGet;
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
    ::listen(listener->Server.ListeningSocket(), ListenQueue > 0 ? ListenQueue : 30);

    TListener* raw = listener.get();
    raw->Thread = std::thread([raw] {
        raw->Server.listen_after_bind();
        raw->Ended = true;
    });
    // stop() only takes effect once the loop runs, which it marks first of all.
    while (!raw->Server.is_running() && !raw->Ended)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!raw->Server.is_running()) {
        raw->Thread.join();
        return false;
    }
    FListener = std::move(listener);
    return true;
}

} // namespace http
