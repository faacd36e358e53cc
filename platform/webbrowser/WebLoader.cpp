#include "WebLoader.h"

#include "WinTcpConnection.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace web {

MemoryLoader::MemoryLoader() : context_(std::make_unique<QObject>()) {}
MemoryLoader::~MemoryLoader() = default;

void MemoryLoader::Add(const QString& url, const QByteArray& data, int status)
{
    pages_.insert(url, LoadReply{status, data, url});
}

void MemoryLoader::Remove(const QString& url) { pages_.remove(url); }

int MemoryLoader::Start(const QString& url, std::function<void(const LoadReply&)> done)
{
    const int id = next_++;
    requests_ << url;
    live_.insert(id, true);
    const auto it = pages_.constFind(url);
    const LoadReply reply = it != pages_.constEnd() ? *it : LoadReply{0, QByteArray(), url};
    QTimer::singleShot(0, context_.get(), [this, id, reply, done = std::move(done)] {
        if (!live_.take(id))
            return;
        done(reply);
    });
    return id;
}

void MemoryLoader::Cancel(int id) { live_.remove(id); }

// The local server is asked over HTTP/1.1 straight on a socket of the event loop's
// thread, each address on a connection of its own (the server keeps none open), all at
// once: a page's sheets and pictures come in parallel, and none waits for a network
// thread to hand it over. The request goes out inside Start when the system takes it
// there (on the loopback it does), so the server works on it while the caller goes on.
namespace {

// A page of a manual is small; what is far larger is cut rather than held.
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr int kMaxRedirects = 5;
// Read at one turn of the event loop at most: a large answer leaves the loop its turns.
constexpr qsizetype kReadPerTurn = 1024 * 1024;

enum class Parsed { More, Whole, Bad };

} // namespace

struct NetworkLoader::Impl {
    struct Fetch {
        int id = 0;
        QUrl url; // asked now (after redirects)
        int redirects = 0;
        win::TcpConnection connection;
        QSocketNotifier* readable = nullptr;
        QSocketNotifier* writable = nullptr; // while connecting or the request is not all out
        QByteArray request;
        qsizetype sent = 0;
        QTimer* idle = nullptr; // no byte for this long: given up
        QByteArray in;          // what came and is not taken yet
        bool headDone = false;
        int status = 0;
        qint64 length = -1; // Content-Length; -1 when none
        bool chunked = false;
        qint64 chunkLeft = -1; // bytes of the chunk still to come; -1: its size line is next
        QByteArray body;
        QString location;
        QString asked; // as Start or Prefetch was given it
        bool ahead = false; // fetched ahead, not asked for by Start yet
        std::function<void(const LoadReply&)> done;
    };

    QHash<int, Fetch*> fetches;
    QHash<QString, Fetch*> ahead;     // fetched ahead and still on their way
    QHash<QString, LoadReply> early;  // fetched ahead and come
    QSet<int> queued;                 // answers handed to the event loop, not run yet
    // Connections done with, closed a little later: closing one costs the system about as
    // much as sending on it, and the page waits for nothing of it.
    std::vector<win::TcpConnection> closing;
    QTimer closer;
    int next = 1;
    int timeoutMs = 30000;
    QObject context; // answers still queued die with the loader

    Impl()
    {
        closer.setSingleShot(true);
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, &closer, [this] { closing.clear(); });
    }
    ~Impl()
    {
        for (Fetch* f : std::as_const(fetches))
            Drop(f, false);
    }
    void Begin(Fetch* f);
    void Write(Fetch* f);
    void Read(Fetch* f);
    void Ended(Fetch* f, bool closed);
    Parsed ParseHead(Fetch* f);
    Parsed Parse(Fetch* f, bool closed);
    Fetch* Open(const QString& url);
    void Finish(Fetch* f, bool ok);
    // Hands the answer on from the event loop, unless the fetch is cancelled before.
    void Answer(int id, const LoadReply& r, std::function<void(const LoadReply&)> done);
    // Inside a signal of its notifiers or timer, they go from the event loop.
    void CloseConnection(Fetch* f, bool later);
    void Drop(Fetch* f, bool later);
};

namespace {

void Release(QObject* o, bool later)
{
    if (!o)
        return;
    o->disconnect();
    if (later)
        o->deleteLater();
    else
        delete o;
}

} // namespace

void NetworkLoader::Impl::CloseConnection(Fetch* f, bool later)
{
    // Off before the descriptor closes: its number may come back for the next connection.
    for (QSocketNotifier* n : {f->readable, f->writable})
        if (n)
            n->setEnabled(false);
    Release(std::exchange(f->readable, nullptr), later);
    Release(std::exchange(f->writable, nullptr), later);
    if (f->connection.IsOpen()) {
        closing.push_back(std::move(f->connection));
        if (!closer.isActive())
            closer.start();
    }
}

void NetworkLoader::Impl::Drop(Fetch* f, bool later)
{
    CloseConnection(f, later);
    Release(f->idle, later);
    delete f;
}

void NetworkLoader::Impl::Begin(Fetch* f)
{
    // A redirect comes inside a signal of the old connection's notifier.
    CloseConnection(f, true);
    f->in.clear();
    f->body.clear();
    f->location.clear();
    f->headDone = false;
    f->status = 0;
    f->length = -1;
    f->chunked = false;
    f->chunkLeft = -1;
    QByteArray target = f->url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (f->url.hasQuery())
        target += '?' + f->url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = f->url.host(QUrl::FullyEncoded).toLatin1();
    if (f->url.port() > 0)
        host += ':' + QByteArray::number(f->url.port());
    // Pages come over the loopback only: packing them buys nothing.
    f->request = "GET " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    f->sent = 0;
    f->idle->start(timeoutMs);
    if (!f->connection.Connect(f->url.host(), f->url.port(80))) {
        Finish(f, false);
        return;
    }
    f->readable = new QSocketNotifier(f->connection.Fd(), QSocketNotifier::Read);
    QObject::connect(f->readable, &QSocketNotifier::activated, f->readable, [this, f] { Read(f); });
    Write(f);
}

// Sends what is left of the request; until it is all out, the descriptor is watched for
// room (and, while connecting, for the connection being made).
void NetworkLoader::Impl::Write(Fetch* f)
{
    qsizetype sent = 0;
    const win::TcpConnection::Io io =
        f->connection.Send(f->request.constData() + f->sent, f->request.size() - f->sent, &sent);
    f->sent += sent;
    if (io == win::TcpConnection::Io::Failed) {
        // Refused or reset: nothing more comes.
        Ended(f, true);
        return;
    }
    const bool left = f->sent < f->request.size();
    if (left && !f->writable) {
        f->writable = new QSocketNotifier(f->connection.Fd(), QSocketNotifier::Write);
        QObject::connect(f->writable, &QSocketNotifier::activated, f->writable, [this, f] { Write(f); });
    }
    if (f->writable)
        f->writable->setEnabled(left);
}

void NetworkLoader::Impl::Read(Fetch* f)
{
    const qsizetype before = f->in.size();
    const win::TcpConnection::Io io = f->connection.Receive(f->in, kReadPerTurn);
    if (f->in.size() > before)
        f->idle->start(timeoutMs);
    // Closed, refused or reset: nothing more comes.
    Ended(f, io == win::TcpConnection::Io::End || io == win::TcpConnection::Io::Failed);
}

// Takes what came; closed: nothing more will.
void NetworkLoader::Impl::Ended(Fetch* f, bool closed)
{
    const Parsed parsed = Parse(f, closed);
    if (parsed == Parsed::More && !closed)
        return;
    const bool ok = parsed == Parsed::Whole;
    if (ok && f->status >= 300 && f->status < 400 && f->status != 304 && !f->location.isEmpty()) {
        const QUrl to = f->url.resolved(QUrl(f->location));
        if (f->redirects < kMaxRedirects && IsAllowed(to.toString())) {
            ++f->redirects;
            f->url = to;
            Begin(f);
            return;
        }
        // Elsewhere, or once too often: not followed, and nothing of it is taken.
        f->body.clear();
    }
    Finish(f, ok);
}

Parsed NetworkLoader::Impl::ParseHead(Fetch* f)
{
    const qsizetype end = f->in.indexOf("\r\n\r\n");
    if (end < 0)
        return f->in.size() > kMaxHead ? Parsed::Bad : Parsed::More;
    const QList<QByteArray> lines = f->in.left(end).split('\n');
    f->in.remove(0, end + 4);
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool okStatus = false;
    f->status = statusLine.value(1).toInt(&okStatus);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !okStatus || f->status < 100 || f->status > 999)
        return Parsed::Bad;
    f->length = -1;
    f->chunked = false;
    f->location.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool okLength = false;
            const qint64 n = value.toLongLong(&okLength);
            if (!okLength || n < 0 || (f->length >= 0 && f->length != n))
                return Parsed::Bad;
            f->length = n;
        } else if (name == "transfer-encoding") {
            f->chunked = value.toLower().split(',').last().trimmed() == "chunked";
        } else if (name == "location") {
            f->location = QString::fromLatin1(value);
        }
    }
    if (f->chunked)
        f->length = -1;
    return Parsed::Whole;
}

// Whole once the answer is, Bad for one that is broken or cut short.
Parsed NetworkLoader::Impl::Parse(Fetch* f, bool closed)
{
    while (!f->headDone) {
        const Parsed head = ParseHead(f);
        if (head != Parsed::Whole)
            return head == Parsed::More && closed ? Parsed::Bad : head;
        // An interim answer (100 Continue): the real one follows.
        f->headDone = f->status >= 200;
    }
    if (f->status == 204 || f->status == 304)
        return Parsed::Whole;
    if (f->chunked) {
        for (;;) {
            if (f->chunkLeft < 0) {
                const qsizetype eol = f->in.indexOf("\r\n");
                if (eol < 0)
                    return closed || f->in.size() > 1024 ? Parsed::Bad : Parsed::More;
                QByteArray size = f->in.left(eol);
                if (const qsizetype semicolon = size.indexOf(';'); semicolon >= 0)
                    size.truncate(semicolon);
                bool okSize = false;
                const qint64 n = size.trimmed().toLongLong(&okSize, 16);
                if (!okSize || n < 0)
                    return Parsed::Bad;
                f->in.remove(0, eol + 2);
                if (n == 0)
                    return Parsed::Whole; // trailers, if any, are not read
                f->chunkLeft = n;
            }
            const qint64 take = std::min<qint64>(f->chunkLeft, f->in.size());
            if (f->body.size() < kMaxBody)
                f->body += f->in.left(qsizetype(std::min<qint64>(take, kMaxBody - f->body.size())));
            f->in.remove(0, qsizetype(take));
            f->chunkLeft -= take;
            if (f->body.size() >= kMaxBody)
                return Parsed::Whole;
            if (f->chunkLeft > 0)
                return closed ? Parsed::Bad : Parsed::More;
            if (f->in.size() < 2)
                return closed ? Parsed::Bad : Parsed::More;
            if (!f->in.startsWith("\r\n"))
                return Parsed::Bad;
            f->in.remove(0, 2);
            f->chunkLeft = -1;
        }
    }
    f->body += f->in.left(kMaxBody - f->body.size());
    f->in.clear();
    if (f->body.size() >= kMaxBody)
        return Parsed::Whole;
    if (f->length >= 0) {
        if (f->body.size() >= f->length) {
            f->body.truncate(qsizetype(f->length));
            return Parsed::Whole;
        }
        return closed ? Parsed::Bad : Parsed::More;
    }
    return closed ? Parsed::Whole : Parsed::More; // the answer ends with the connection
}

void NetworkLoader::Impl::Finish(Fetch* f, bool ok)
{
    LoadReply r;
    r.url = f->url.toString();
    if (ok) {
        r.status = f->status;
        r.data = f->body;
    }
    auto done = std::move(f->done);
    fetches.remove(f->id);
    const bool wasAhead = f->ahead;
    if (wasAhead) {
        ahead.remove(f->asked);
        early.insert(f->asked, r);
    }
    const int id = f->id;
    Drop(f, true);
    if (wasAhead)
        return; // kept for the Start that asks for it
    Answer(id, r, std::move(done));
}

void NetworkLoader::Impl::Answer(int id, const LoadReply& r, std::function<void(const LoadReply&)> done)
{
    // Handed on from the event loop: the caller may start or cancel fetches, or drop the
    // loader, from it.
    queued.insert(id);
    QTimer::singleShot(0, &context, [this, id, done = std::move(done), r] {
        if (!queued.remove(id))
            return;
        done(r);
    });
}

NetworkLoader::NetworkLoader(int timeoutMs) : d(std::make_unique<Impl>())
{
    d->timeoutMs = timeoutMs;
}

NetworkLoader::~NetworkLoader() = default;

bool NetworkLoader::IsAllowed(const QString& url)
{
    const QUrl u(url);
    return u.isValid() && u.scheme() == u"http" && u.host() == u"127.0.0.1" && u.userInfo().isEmpty();
}

NetworkLoader::Impl::Fetch* NetworkLoader::Impl::Open(const QString& url)
{
    auto* f = new Fetch;
    f->id = next++;
    f->url = QUrl(url);
    f->asked = url;
    f->idle = new QTimer();
    f->idle->setSingleShot(true);
    QObject::connect(f->idle, &QTimer::timeout, f->idle, [this, f] { Finish(f, false); });
    fetches.insert(f->id, f);
    return f;
}

int NetworkLoader::Start(const QString& url, std::function<void(const LoadReply&)> done)
{
    if (!IsAllowed(url)) {
        const int id = d->next++;
        d->Answer(id, LoadReply{0, QByteArray(), url}, std::move(done));
        return id;
    }
    // Fetched ahead: what came, or what is on its way, is this fetch's.
    if (const auto it = d->early.constFind(url); it != d->early.constEnd()) {
        const LoadReply r = *it;
        d->early.erase(it);
        const int id = d->next++;
        d->Answer(id, r, std::move(done));
        return id;
    }
    if (Impl::Fetch* f = d->ahead.take(url)) {
        d->fetches.remove(f->id);
        f->id = d->next++;
        f->ahead = false;
        f->done = std::move(done);
        d->fetches.insert(f->id, f);
        return f->id;
    }
    Impl::Fetch* f = d->Open(url);
    f->done = std::move(done);
    const int id = f->id;
    d->Begin(f);
    return id;
}

void NetworkLoader::Prefetch(const QString& url)
{
    // As many as a page may have on their way at once.
    if (!IsAllowed(url) || d->ahead.contains(url) || d->early.contains(url) || d->ahead.size() + d->early.size() >= 500)
        return;
    Impl::Fetch* f = d->Open(url);
    f->ahead = true;
    d->ahead.insert(url, f);
    d->Begin(f);
}

void NetworkLoader::ForgetPrefetches()
{
    for (Impl::Fetch* f : std::as_const(d->ahead)) {
        d->fetches.remove(f->id);
        d->Drop(f, true);
    }
    d->ahead.clear();
    d->early.clear();
}

void NetworkLoader::Cancel(int id)
{
    d->queued.remove(id);
    if (Impl::Fetch* f = d->fetches.take(id))
        d->Drop(f, false);
}

} // namespace web
