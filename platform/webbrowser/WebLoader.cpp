#include "WebLoader.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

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

struct NetworkLoader::Impl {
    QNetworkAccessManager manager;
    QHash<int, QPointer<QNetworkReply>> replies;
    int next = 1;
    int timeoutMs;
};

NetworkLoader::NetworkLoader(int timeoutMs) : d(std::make_unique<Impl>())
{
    d->timeoutMs = timeoutMs;
    d->manager.setProxy(QNetworkProxy::NoProxy);
}

NetworkLoader::~NetworkLoader()
{
    for (auto& r : d->replies)
        if (r)
            r->abort();
}

bool NetworkLoader::IsAllowed(const QString& url)
{
    const QUrl u(url);
    return u.isValid() && u.scheme() == u"http" && u.host() == u"127.0.0.1" && u.userInfo().isEmpty();
}

int NetworkLoader::Start(const QString& url, std::function<void(const LoadReply&)> done)
{
    const int id = d->next++;
    if (!IsAllowed(url)) {
        QTimer::singleShot(0, &d->manager, [url, done = std::move(done)] { done(LoadReply{0, QByteArray(), url}); });
        return id;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(d->timeoutMs);
    // Pages come over the loopback only: packing them buys nothing, and a packed answer
    // of the local server reached the page about 12 ms later than a plain one.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = d->manager.get(request);
    d->replies.insert(id, reply);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (IsAllowed(to.toString()))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, reply, done = std::move(done)] {
        LoadReply r;
        r.url = reply->url().toString();
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A page of a manual is small; what is far larger is cut rather than held.
        if (reply->isOpen() && reply->error() == QNetworkReply::NoError)
            r.data = reply->read(64 * 1024 * 1024);
        reply->deleteLater();
        if (!d->replies.remove(id))
            return;
        done(r);
    });
    return id;
}

void NetworkLoader::Cancel(int id)
{
    QPointer<QNetworkReply> r = d->replies.take(id);
    if (r)
        r->abort();
}

} // namespace web
