#pragma once

// Where the page engine gets pages, images and style sheets from: the local web server
// (over HTTP to 127.0.0.1 only: the pages come from packages that nobody vouches for,
// so nothing they name may reach another host) or, in tests, memory.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace web {

struct LoadReply {
    int status = 0;        // HTTP status; 0 when no answer came (refused, unreachable)
    QByteArray data;
    QString url;           // after redirects
};

class Loader {
public:
    virtual ~Loader() = default;
    // Starts a fetch and returns its id; done runs later from the event loop, never
    // inside Start.
    virtual int Start(const QString& url, std::function<void(const LoadReply&)> done) = 0;
    // Nothing is handed on for a fetch cancelled before its answer ran.
    virtual void Cancel(int id) = 0;
    // An address that is likely to be asked for soon: a loader may fetch it now, and a
    // Start for it takes over what has come. Nothing is handed on for it by itself.
    virtual void Prefetch(const QString& url) { (void)url; }
    // Drops what was fetched ahead and not asked for since.
    virtual void ForgetPrefetches() {}
};

// Pages held in memory, answered on the next turn of the event loop.
class MemoryLoader : public Loader {
public:
    MemoryLoader();
    ~MemoryLoader() override;
    void Add(const QString& url, const QByteArray& data, int status = 200);
    void Remove(const QString& url);
    int Start(const QString& url, std::function<void(const LoadReply&)> done) override;
    void Cancel(int id) override;
    // Addresses asked for so far, in order.
    const QStringList& Requests() const { return requests_; }

private:
    QHash<QString, LoadReply> pages_;
    QHash<int, bool> live_;
    QStringList requests_;
    int next_ = 1;
    std::unique_ptr<QObject> context_; // answers still queued die with the loader
};

// The local web server over HTTP/1.1, every fetch on a connection of its own and all of
// them at once, each request sent inside Start when the system takes it at once. Any
// other host, and a redirect to one, is refused without a request. An answer that was
// cut short or broken, or in which no byte came for timeoutMs, comes as no answer
// (status 0), and so does a connection that was refused or reset.
class NetworkLoader : public Loader {
public:
    explicit NetworkLoader(int timeoutMs = 30000);
    ~NetworkLoader() override;
    int Start(const QString& url, std::function<void(const LoadReply&)> done) override;
    void Cancel(int id) override;
    void Prefetch(const QString& url) override;
    void ForgetPrefetches() override;
    static bool IsAllowed(const QString& url);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace web
