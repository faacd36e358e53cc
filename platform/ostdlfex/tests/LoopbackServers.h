#pragma once

// Servers on 127.0.0.1 for the download tests: an origin server over HTTP or HTTPS
// (with a certificate it makes itself, written as a PEM file for the client to trust)
// whose replies the test chooses per path, and a proxy that asks for Basic credentials
// before it forwards plain requests or tunnels CONNECT.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct LoopbackRequest {
    std::string method;
    std::string path;
    std::string authorization; // the Authorization header, empty when none
};

struct LoopbackReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::map<std::string, std::string> headers;
    // Kinds of body: as it is with its length, chunked without a length, or its length
    // announced as Announced while only the body is sent before the connection closes.
    enum Kind { Plain, Chunked, Short } kind = Plain;
    int64_t announced = 0;
    // Plain and Chunked: after the first half the reply waits until the server's gate
    // opens (or the server stops).
    bool gated = false;
};

using LoopbackRoute = std::function<LoopbackReply(const LoopbackRequest&)>;

// A Basic challenge that accepts User:Password and answers 401 with the realm otherwise.
LoopbackRoute BasicProtected(const std::string& Realm, const std::string& User, const std::string& Password,
                             const std::string& Body);
std::string BasicCredentials(const std::string& User, const std::string& Password);

class LoopbackServer {
public:
    // Tls: HTTPS with a certificate for 127.0.0.1 and localhost, whose PEM goes to CaFile.
    LoopbackServer(bool Tls, const std::string& CaFile = std::string());
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void Route(const std::string& Path, LoopbackRoute Handler);
    void Reply(const std::string& Path, const LoopbackReply& Reply);
    bool Start();
    void Stop();
    void OpenGate();

    int Port() const { return port_; }
    std::string Url(const std::string& Path) const;
    // Requests seen for that path.
    int Hits(const std::string& Path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_;
};

class LoopbackProxy {
public:
    // Realm and the one pair it lets through.
    LoopbackProxy(const std::string& Realm, const std::string& User, const std::string& Password);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    bool Start();
    void Stop();
    int Port() const { return port_; }
    std::string Url() const;
    // The challenges sent, and the requests let through.
    int Challenges() const;
    int Forwarded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};
