#include "LoopbackServers.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Three bytes become four characters, and '=' fills up the last group: "Man" gives TWFu, "Ma"
// gives TWE= and "M" gives TQ==.
std::string Base64(const std::string& text)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for a text shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // Without the casts a byte above 0x7F could be negative and would spoil the bits of its
        // neighbours.
        const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (i + 1 == text.size()) {
        const unsigned v = (unsigned char)text[i] << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// Owns both objects. The OpenSSL free functions accept null, so a half-built certificate can be
// dropped as well.
struct Certificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Certificate()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// Makes a certificate signed with its own key, which a client accepts once it trusts the file
// written to pemFile. An empty pemFile skips the writing. After a false return whatever was made
// stays in c for its destructor.
bool MakeCertificate(Certificate& c, const std::string& pemFile)
{
    c.key = EVP_EC_gen("P-256");
    c.cert = X509_new();
    if (!c.key || !c.cert)
        return false;
    // The field counts from 0, so 2 stands for X.509 version 3, the one that allows extensions.
    X509_set_version(c.cert, 2);
    // Certificates of different runs have the same name, so a random serial number tells them
    // apart; the mask keeps it within 31 bits and not negative.
    ASN1_INTEGER_set(X509_get_serialNumber(c.cert), long(std::random_device()() & 0x7FFFFFFF));
    // Valid from an hour ago, which leaves room for clocks that differ a little, until a day from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.cert), 86400);
    X509_set_pubkey(c.cert, c.key);
    X509_NAME* name = X509_get_subject_name(c.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(c.cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, c.cert, c.cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext)
            return false;
        // The certificate takes a copy, so the extension still has to be freed here.
        X509_add_ext(c.cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (!X509_sign(c.cert, c.key, EVP_sha256()))
        return false;
    if (pemFile.empty())
        return true;
    BIO* out = BIO_new_file(pemFile.c_str(), "w");
    if (!out)
        return false;
    const bool written = PEM_write_bio_X509(out, c.cert) == 1;
    BIO_free(out);
    return written;
}

} // namespace

// Gives the complete header value, so that BasicProtected and the proxy can compare it with what
// arrives as plain text.
std::string BasicCredentials(const std::string& User, const std::string& Password)
{
    return "Basic " + Base64(User + ":" + Password);
}

LoopbackRoute BasicProtected(const std::string& Realm, const std::string& User, const std::string& Password,
                             const std::string& Body)
{
    const std::string expected = BasicCredentials(User, Password);
    // The handler keeps copies of the arguments and may outlive them. A request without the header
    // has an empty authorization and so gets the 401.
    return [=](const LoopbackRequest& request) {
        LoopbackReply reply;
        if (request.authorization == expected) {
            reply.body = Body;
            return reply;
        }
        reply.status = 401;
        reply.headers["WWW-Authenticate"] = "Basic realm=\"" + Realm + "\"";
        reply.body = "<html><body>401</body></html>";
        reply.contentType = "text/html";
        return reply;
    };
}

// ---- Origin server ----

struct LoopbackServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Guards the two gate flags, the routes and the hits, which the server's threads and the
    // test's own thread both use.
    mutable std::mutex lock;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    bool stopping = false;
    std::map<std::string, LoopbackRoute> routes;
    std::map<std::string, int> hits;

    // True only when the gate is open; false when the server stops first or the time runs out, and
    // the reply is then broken off.
    bool WaitForGate()
    {
        std::unique_lock<std::mutex> guard(lock);
        // Bounded, so that a test that forgets the gate still ends.
        return gateChanged.wait_for(guard, std::chrono::seconds(60), [&] { return gateOpen || stopping; }) && gateOpen;
    }
};

LoopbackServer::LoopbackServer(bool Tls, const std::string& CaFile) : impl_(new Impl), tls_(Tls)
{
    if (Tls) {
        Certificate certificate;
        // If this fails the server pointer stays null, no handler is set and Start returns false.
        if (MakeCertificate(certificate, CaFile))
            impl_->server = std::make_unique<httplib::SSLServer>(certificate.cert, certificate.key);
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    if (!impl_->server)
        return;
    Impl* impl = impl_.get();
    // One pattern takes all paths and the route is looked up for each request, so routes can be
    // added or replaced while the server runs.
    impl->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        LoopbackRoute route;
        {
            // The route is copied out under the lock and called without it, so a slow handler does
            // not hold up Route, Hits or other requests. Paths without a route are counted too.
            std::lock_guard<std::mutex> guard(impl->lock);
            ++impl->hits[req.path];
            const auto found = impl->routes.find(req.path);
            if (found != impl->routes.end())
                route = found->second;
        }
        if (!route) {
            res.status = 404;
            res.set_content("<html><body>Not found</body></html>", "text/html");
            return;
        }
        LoopbackRequest request{req.method, req.path, req.get_header_value("Authorization")};
        const LoopbackReply reply = route(request);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name.c_str(), value);
        switch (reply.kind) {
        case LoopbackReply::Plain:
            if (!reply.gated) {
                res.set_content(reply.body, reply.contentType.c_str());
                break;
            }
            // httplib calls the provider until the announced size has gone out, and offset tells
            // how far it has come. For 10 bytes the first call sends 5; the second, at offset 5,
            // waits for the gate and sends the other 5. The reply is captured by copy because the
            // provider runs after this handler has returned.
            res.set_content_provider(reply.body.size(), reply.contentType.c_str(),
                                     [impl, reply](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = reply.body.size() / 2;
                                         if (offset < half) {
                                             sink.write(reply.body.data(), half);
                                             return true;
                                         }
                                         if (!impl->WaitForGate())
                                             return false;
                                         sink.write(reply.body.data() + offset, reply.body.size() - offset);
                                         return true;
                                     });
            break;
        case LoopbackReply::Chunked:
            // Without a length nothing but done() marks the end, so both halves go out in a single
            // call. If the gate does not open, the reply breaks off without its last chunk.
            res.set_chunked_content_provider(reply.contentType.c_str(),
                                             [impl, reply](size_t offset, httplib::DataSink& sink) {
                                                 const size_t half = reply.body.size() / 2;
                                                 sink.write(reply.body.data(), half);
                                                 if (reply.gated && !impl->WaitForGate())
                                                     return false;
                                                 sink.write(reply.body.data() + half, reply.body.size() - half);
                                                 sink.done();
                                                 return true;
                                             });
            break;
        case LoopbackReply::Short:
            // With 100 bytes announced and a body of 40, the client gets 40; the next call returns
            // false and the connection ends early.
            res.set_content_provider(size_t(reply.announced), reply.contentType.c_str(),
                                     [reply](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= reply.body.size())
                                             return false;
                                         sink.write(reply.body.data() + offset, reply.body.size() - offset);
                                         return true;
                                     });
            break;
        }
    });
}

LoopbackServer::~LoopbackServer()
{
    Stop();
}

void LoopbackServer::Route(const std::string& Path, LoopbackRoute Handler)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A later handler for the same path replaces the earlier one.
    impl_->routes[Path] = std::move(Handler);
}

void LoopbackServer::Reply(const std::string& Path, const LoopbackReply& Reply)
{
    Route(Path, [Reply](const LoopbackRequest&) { return Reply; });
}

bool LoopbackServer::Start()
{
    // A server can exist and still be unusable, for instance when its TLS set-up failed.
    if (!impl_->server || !impl_->server->is_valid())
        return false;
    // The port is bound here and not in the thread, so Url is right as soon as Start returns.
    port_ = impl_->server->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return false;
    impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
    return true;
}

// The waiting replies are woken before the join, which could otherwise last as long as the gate's
// 60 seconds. A second call, as from the destructor, finds no thread left to join.
void LoopbackServer::Stop()
{
    {
        // Changed under the lock, so that a waiter cannot test the flag, miss the notification and
        // go to sleep.
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->stopping = true;
    }
    impl_->gateChanged.notify_all();
    if (impl_->server)
        impl_->server->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

// The gate does not close again; gated replies that come later pass without waiting.
void LoopbackServer::OpenGate()
{
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->gateOpen = true;
    }
    impl_->gateChanged.notify_all();
}

std::string LoopbackServer::Url(const std::string& Path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + Path;
}

int LoopbackServer::Hits(const std::string& Path) const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    const auto found = impl_->hits.find(Path);
    // find is used so that asking for an unknown path does not add it to the map.
    return found == impl_->hits.end() ? 0 : found->second;
}

// ---- Proxy ----

namespace {

// send may take only part of the data, so it goes on from the first unsent byte. MSG_NOSIGNAL
// turns a closed peer into an error instead of a signal that would end the process.
bool SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The caller owns the descriptor and must close it; -1 means that no connection was made.
int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// host:port of "127.0.0.1:8080" or of an absolute url; 0 for a host off this machine.
int LoopbackPortOf(std::string target, bool& plain, std::string& path)
{
    plain = false;
    const size_t scheme = target.find("://");
    if (scheme != std::string::npos) {
        plain = true;
        target = target.substr(scheme + 3);
        const size_t slash = target.find('/');
        path = slash == std::string::npos ? "/" : target.substr(slash);
        target = target.substr(0, slash);
    }
    const size_t colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost")
        return 0;
    return colon == std::string::npos ? 80 : std::atoi(target.c_str() + colon + 1);
}

} // namespace

struct LoopbackProxy::Impl {
    std::string realm;
    std::string expected;
    int listener = -1;
    // The loops look at this at least every 100 ms while they wait, so Stop needs no other way to
    // wake them.
    std::atomic<bool> stopping{false};
    std::atomic<int> challenges{0};
    std::atomic<int> forwarded{0};
    std::thread acceptor;
    std::mutex lock;
    // Threads that have finished stay in the list until Stop joins them.
    std::list<std::thread> connections;

    // Passes bytes in both directions until one side closes or fails, or the proxy stops. Both
    // descriptors remain the caller's to close.
    void Pipe(int a, int b)
    {
        char buffer[16384];
        while (!stopping) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            const int ready = ::poll(fds, 2, 100);
            if (ready < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or an error counts as readable, so that recv reports it and the pipe
                // ends; skipping it would leave the loop turning without a wait.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if (n <= 0 || !SendAll(fds[1 - i].fd, std::string(buffer, size_t(n))))
                    return;
            }
        }
    }

    // Serves one request per connection: it collects the head, checks the credentials, then
    // tunnels or forwards, and closes the client at the end. The loop goes round again only while
    // the head is incomplete.
    void Serve(int client)
    {
        std::string head;
        char buffer[4096];
        while (!stopping) {
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                pollfd fd{client, POLLIN, 0};
                if (::poll(&fd, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                head.append(buffer, size_t(n));
                continue;
            }
            // The line end of the last header is kept, so the loop below finds one after each
            // header. What follows the blank line is the start of a body and goes to the server
            // with the head.
            const std::string request = head.substr(0, end + 2);
            std::string rest = head.substr(end + 4);
            head.clear();
            const size_t lineEnd = request.find("\r\n");
            const std::string line = request.substr(0, lineEnd);
            const size_t first = line.find(' ');
            const size_t second = line.find(' ', first + 1);
            const std::string method = line.substr(0, first);
            const std::string target = line.substr(first + 1, second - first - 1);
            std::string auth;
            std::string forwardHeaders;
            size_t at = lineEnd + 2;
            while (at < request.size()) {
                const size_t next = request.find("\r\n", at);
                const std::string header = request.substr(at, next - at);
                at = next + 2;
                // These headers concern only the connection to the proxy: the proxy's credentials
                // stay here, and the Connection header is replaced when the request is forwarded.
                // A server's own Authorization header passes through.
                if (strncasecmp(header.c_str(), "Proxy-Authorization:", 20) == 0) {
                    auth = header.substr(20);
                    auth.erase(0, auth.find_first_not_of(' '));
                } else if (strncasecmp(header.c_str(), "Proxy-Connection:", 17) != 0 &&
                           strncasecmp(header.c_str(), "Connection:", 11) != 0) {
                    forwardHeaders += header + "\r\n";
                }
            }
            // A missing header leaves auth empty and is refused in the same way. The connection is
            // then closed, so the client has to repeat its request on a new one.
            if (auth != expected) {
                ++challenges;
                SendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"" +
                                    realm + "\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            }
            bool plain = false;
            std::string path;
            const int port = LoopbackPortOf(target, plain, path);
            // A host other than this machine gave port 0 and is answered with 502, like a port
            // where nobody listens.
            const int upstream = port > 0 ? ConnectLoopback(port) : -1;
            if (upstream < 0) {
                SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            }
            ++forwarded;
            bool sent = true;
            // After CONNECT the proxy only passes bytes, so TLS runs between the client and the
            // server. Other methods are sent on with the path alone, and "Connection: close" makes
            // the server close after its reply, which ends the Pipe.
            if (method == "CONNECT")
                sent = SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
            else
                sent = SendAll(upstream, method + " " + path + " HTTP/1.1\r\n" + forwardHeaders +
                                             "Connection: close\r\n\r\n" + rest);
            if (sent)
                Pipe(client, upstream);
            ::close(upstream);
            break;
        }
        ::close(client);
    }
};

LoopbackProxy::LoopbackProxy(const std::string& Realm, const std::string& User, const std::string& Password)
    : impl_(new Impl)
{
    impl_->realm = Realm;
    impl_->expected = BasicCredentials(User, Password);
}

LoopbackProxy::~LoopbackProxy()
{
    Stop();
}

bool LoopbackProxy::Start()
{
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 lets the system choose one, and getsockname writes the choice back into address. If a
    // step fails, the listener stays open until Stop closes it.
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(impl_->listener, 16) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    Impl* impl = impl_.get();
    // The thread uses a plain pointer to Impl, so it must be joined before Impl goes away; the
    // destructor does that through Stop.
    impl_->acceptor = std::thread([impl] {
        while (!impl->stopping) {
            pollfd fd{impl->listener, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            const int client = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The list is shared with Stop, which takes it over under the same lock.
            std::lock_guard<std::mutex> guard(impl->lock);
            impl->connections.emplace_back([impl, client] { impl->Serve(client); });
        }
    });
    return true;
}

void LoopbackProxy::Stop()
{
    // The acceptor is joined first, so that no connection can be added once the list has been
    // taken. The listener is closed last because the acceptor polls it until it ends.
    impl_->stopping = true;
    if (impl_->acceptor.joinable())
        impl_->acceptor.join();
    std::list<std::thread> connections;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        connections.swap(impl_->connections);
    }
    for (std::thread& t : connections)
        t.join();
    if (impl_->listener >= 0) {
        ::close(impl_->listener);
        impl_->listener = -1;
    }
}

std::string LoopbackProxy::Url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

int LoopbackProxy::Challenges() const
{
    return impl_->challenges;
}

int LoopbackProxy::Forwarded() const
{
    return impl_->forwarded;
}
