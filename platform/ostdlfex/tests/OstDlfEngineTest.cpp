/*
 * Drives the download library from outside, through entry points found with dlopen and dlsym,
 * against servers on the loopback interface. A Caller fills in one request record, and the
 * library's callbacks write what they were told back into that Caller, which also decides when to
 * hand out credentials or to stop. Each test prepares replies and callers, runs the download, then
 * compares the result code, the file on disk, the recorded callbacks and the servers' own
 * counters. The fixture supplies the target path and keeps the proxy variables of the environment
 * under the test's control.
 */
#include "FolvaneTest.h"
#include "LoopbackServers.h"
#include "OstDlfEngine.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the binding does: the library from the program's folder, its entry points by
// their underscored names.
struct Dlf {
    void* library = nullptr;
    // The types come from the header's declarations, but decltype does not evaluate its operand,
    // so the test needs no link to the library and a changed signature carries over here by
    // itself.
    decltype(&_OstDlfUrlDownload) UrlDownload = nullptr;
    decltype(&_OstDlfIsConnectingState) IsConnectingState = nullptr;
    bool Load()
    {
        const QByteArray path = QFile::encodeName(TestProcess::ProgramPath(QStringLiteral("ostdlfex.so")));
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a download;
        // RTLD_LOCAL keeps the library's symbols out of later lookups by others.
        library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        UrlDownload = reinterpret_cast<decltype(UrlDownload)>(dlsym(library, "_OstDlfUrlDownload"));
        IsConnectingState = reinterpret_cast<decltype(IsConnectingState)>(dlsym(library, "_OstDlfIsConnectingState"));
        return UrlDownload && IsConnectingState;
    }
};

// The library is loaded on the first call and shared by all tests; a failed load is kept and
// reported again at each call, so every test that uses it fails.
Dlf& D()
{
    static Dlf dlf;
    static const bool loaded = dlf.Load();
    EXPECT_TRUE(loaded);
    return dlf;
}

std::u16string U(const std::string& text)
{
    return QString::fromStdString(text).toStdU16String();
}

// Callbacks may pass null for a text; it is recorded as an empty string.
std::string S(const char16_t* text)
{
    return text ? QString::fromUtf16(text).toStdString() : std::string();
}

// A caller of the library: what it was told, and the pairs it hands out.
struct Caller {
    // Value-initialised, so fields the constructor leaves alone are zero or null. The record
    // points back at this object and into its strings: a Caller must stay where it was made, and
    // its strings must not change while the library may read them.
    OstDlfRequest record{};
    std::u16string url, url2, file, ca;
    // One request for credentials, with the target last notified before it, copied at that moment
    // so that later notifications do not change it.
    struct Query {
        int kind;
        std::string realm;
        std::string scheme, host, port;
    };
    std::vector<Query> queries;
    std::vector<std::pair<std::string, std::string>> serverPairs; // handed out in turn
    std::vector<std::pair<std::string, std::string>> proxyPairs;
    // Own the buffers that the record's user and password pointers refer to; the next pair handed
    // out overwrites them.
    std::u16string user, password;
    std::string notifiedScheme, notifiedHost, notifiedPort;
    std::vector<std::pair<std::string, int>> proxies;
    // Both stay at -1 until the first progress call, then hold the figures of the latest one.
    int64_t read = -1, total = -1;
    std::vector<int> values;
    int cancelAfter = -1; // progress calls with bytes read before saying stop
    int progressWithBytes = 0;

    // The callbacks are plain function pointers and so can capture nothing; the context field is
    // their way back to the Caller.
    static Caller* Of(OstDlfRequest* r) { return static_cast<Caller*>(r->context); }

    Caller(const std::string& Url, const QString& File, const std::string& Url2 = std::string())
        : url(U(Url)), url2(U(Url2)), file(File.toStdU16String())
    {
        record.recordSize = sizeof(OstDlfRequest);
        record.context = this;
        record.url = url.c_str();
        // No second address is told by a null pointer, not by an empty text.
        record.url2 = url2.empty() ? nullptr : url2.c_str();
        record.localFile = file.c_str();
        record.connectTimeMs = 30000;
        record.stallTimeMs = 30000;
        record.progress = [](OstDlfRequest* r, int32_t value, int64_t read, int64_t total) -> int32_t {
            Caller* c = Of(r);
            c->read = read;
            c->total = total;
            c->values.push_back(value);
            // Calls before any byte has arrived do not count. With cancelAfter 0 the first call
            // with bytes raises the counter to 1, which is above 0, and stops; with 2 it would be
            // the third. A negative value never stops.
            if (read > 0 && c->cancelAfter >= 0 && ++c->progressWithBytes > c->cancelAfter)
                return 0;
            return -1;
        };
        record.credentials = [](OstDlfRequest* r, int32_t kind, const char16_t* realm) -> int32_t {
            Caller* c = Of(r);
            c->queries.push_back({kind, S(realm), c->notifiedScheme, c->notifiedHost, c->notifiedPort});
            // A nonzero kind draws on the proxy's pairs, zero on the server's.
            auto& pairs = kind ? c->proxyPairs : c->serverPairs;
            // An exhausted list declines, which is how a test ends a series of challenges.
            if (pairs.empty())
                return 0;
            // Copied into the members before the erase, since the record keeps only pointers and
            // the list entry is about to go.
            c->user = U(pairs.front().first);
            c->password = U(pairs.front().second);
            pairs.erase(pairs.begin());
            if (kind) {
                r->proxyUser = c->user.c_str();
                r->proxyPassword = c->password.c_str();
                r->proxyPairComplete = -1;
            } else {
                r->serverUser = c->user.c_str();
                r->serverPassword = c->password.c_str();
                r->serverPairComplete = -1;
            }
            return -1;
        };
        record.proxyConfig = [](OstDlfRequest* r, const char16_t* host, int32_t port) -> int32_t {
            Of(r)->proxies.push_back({S(host), port});
            return -1;
        };
        record.notify = [](OstDlfRequest* r, int32_t number, const char16_t* a, const char16_t* b, const char16_t* c) {
            // Other notifications are ignored.
            if (number == kOstDlfNotifyAuthTarget) {
                Of(r)->notifiedScheme = S(a);
                Of(r)->notifiedHost = S(b);
                Of(r)->notifiedPort = S(c);
            }
        };
    }
    // Has to come before Run(); without it the record's caFile stays null.
    void TrustCa(const QString& File)
    {
        ca = File.toStdU16String();
        record.caFile = ca.c_str();
    }
    int32_t Run() { return D().UrlDownload(&record); }
};

class DlfEngineTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // A proxy configured on the machine would otherwise take the loopback requests and upset
        // the hit counts.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env_.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
        target_ = Root() + QStringLiteral("/got.bin");
        ca_ = Root() + QStringLiteral("/ca.pem");
    }
    void TearDown() override
    {
        env_.clear();
        FolvaneTest::TearDown();
    }
    // Call it once the proxy has started, as its port begins at 0. The same proxy address serves
    // both schemes.
    void UseProxy(const LoopbackProxy& proxy)
    {
        for (const char* name : {"http_proxy", "https_proxy"})
            env_.push_back(std::make_unique<ScopedEnv>(name, QByteArray::fromStdString(proxy.Url())));
    }

    std::vector<std::unique_ptr<ScopedEnv>> env_;
    QString target_;
    QString ca_;
};

LoopbackReply Body(const std::string& body, LoopbackReply::Kind kind = LoopbackReply::Plain, int64_t announced = 0)
{
    LoopbackReply reply;
    reply.body = body;
    reply.kind = kind;
    reply.announced = announced;
    return reply;
}

TEST_F(DlfEngineTest, RepliesGiveTheirStatusTheFileAndTheSizesTheCallerChecks)
{
    LoopbackServer server(false);
    const std::string big(300000, 'x');
    server.Reply("/plain", Body("package bytes"));
    server.Reply("/chunked", Body(big, LoopbackReply::Chunked));
    server.Reply("/short", Body("only half", LoopbackReply::Short, 100));
    server.Reply("/empty", Body(std::string()));
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* path;
        int32_t result;
        // A read of -1 skips the size checks.
        int64_t read, total;
        const char* file; // null: no file
    } cases[] = {
        {"/plain", 200, 13, 13, "package bytes"},
        // Without a length, a clean end makes the byte count the total.
        {"/chunked", 200, 300000, 300000, nullptr},
        {"/short", kOstDlfTransferFailed, 9, 100, "only half"},
        {"/empty", 200, 0, 0, ""},
        {"/missing", 404, -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // What the previous case left must not pass for this one's file.
        QFile::remove(target_);
        Caller caller(server.Url(c.path), target_);
        EXPECT_EQ(caller.Run(), c.result);
        if (c.read >= 0) {
            EXPECT_EQ(caller.read, c.read);
            EXPECT_EQ(caller.total, c.total);
        }
        // A transfer cut short keeps the 9 bytes that came of the 100 announced; the large chunked
        // body is checked by size only.
        if (c.file)
            EXPECT_EQ(ReadFile(target_), QByteArray(c.file));
        else if (std::string(c.path) == "/chunked")
            EXPECT_EQ(QFileInfo(target_).size(), 300000);
        else
            EXPECT_FALSE(QFile::exists(target_)); // an error page is not the file
    }
}

TEST_F(DlfEngineTest, HttpsVerifiesTheServerAgainstTheTrustedCertificates)
{
    LoopbackServer server(true, ca_.toStdString());
    server.Reply("/p.fol", Body("secure"));
    ASSERT_TRUE(server.Start());
    Caller untrusted(server.Url("/p.fol"), target_);
    EXPECT_EQ(untrusted.Run(), kOstDlfTlsFailed);
    EXPECT_FALSE(QFile::exists(target_));
    Caller trusted(server.Url("/p.fol"), target_);
    trusted.TrustCa(ca_);
    EXPECT_EQ(trusted.Run(), 200);
    EXPECT_EQ(ReadFile(target_), QByteArray("secure"));

    // A verified server that sends the caller on to a plain one is not followed.
    LoopbackServer plain(false);
    plain.Reply("/p.fol", Body("unverified"));
    ASSERT_TRUE(plain.Start());
    LoopbackReply away;
    away.status = 302;
    away.headers["Location"] = plain.Url("/p.fol");
    server.Reply("/away", away);
    // The trusted download above left its file here.
    QFile::remove(target_);
    Caller redirected(server.Url("/away"), target_);
    redirected.TrustCa(ca_);
    EXPECT_NE(redirected.Run(), 200);
    // Counts requests at the plain server, so it shows that the redirect was never followed, not
    // just that its reply was dropped.
    EXPECT_EQ(plain.Hits("/p.fol"), 0);
    EXPECT_FALSE(QFile::exists(target_));
}

TEST_F(DlfEngineTest, ServerChallengeAsksWithTheRealmAndRepeatsOnceForEachPair)
{
    LoopbackServer server(false);
    server.Route("/p.fol", BasicProtected("Manuals Area", "ann", "pw", "protected"));
    ASSERT_TRUE(server.Start());

    Caller caller(server.Url("/p.fol"), target_);
    // Handed out in this order: the first is refused, the second accepted.
    caller.serverPairs = {{"ann", "wrong"}, {"ann", "pw"}};
    EXPECT_EQ(caller.Run(), 200);
    EXPECT_EQ(ReadFile(target_), QByteArray("protected"));
    ASSERT_EQ(caller.queries.size(), 2u); // the refused pair makes it ask again
    for (const auto& q : caller.queries) {
        EXPECT_EQ(q.kind, kOstDlfAuthServer);
        EXPECT_EQ(q.realm, "Manuals Area");
        EXPECT_EQ(q.scheme, "http");
        EXPECT_EQ(q.host, "127.0.0.1");
        EXPECT_EQ(q.port, std::to_string(server.Port()));
    }
    // One request without credentials, one with the wrong pair, one with the right one.
    EXPECT_EQ(server.Hits("/p.fol"), 3);

    QFile::remove(target_);
    // Has no pairs, so its only query is declined and the server's 401 becomes the result.
    Caller declined(server.Url("/p.fol"), target_);
    EXPECT_EQ(declined.Run(), 401);
    EXPECT_EQ(declined.queries.size(), 1u);
    EXPECT_FALSE(QFile::exists(target_));
}

TEST_F(DlfEngineTest, ProxyIsAnnouncedAndItsChallengeAnsweredForHttpAndHttps)
{
    LoopbackServer plain(false);
    plain.Reply("/a.fol", Body("via proxy"));
    ASSERT_TRUE(plain.Start());
    LoopbackServer secure(true, ca_.toStdString());
    secure.Reply("/b.fol", Body("tunnelled"));
    ASSERT_TRUE(secure.Start());
    LoopbackProxy proxy("Office Proxy", "pat", "secret");
    ASSERT_TRUE(proxy.Start());
    UseProxy(proxy);

    for (LoopbackServer* server : {&plain, &secure}) {
        const std::string path = server == &plain ? "/a.fol" : "/b.fol";
        SCOPED_TRACE(path);
        Caller caller(server->Url(path), target_);
        caller.TrustCa(ca_);
        caller.proxyPairs = {{"pat", "secret"}};
        EXPECT_EQ(caller.Run(), 200);
        EXPECT_EQ(ReadFile(target_), server == &plain ? QByteArray("via proxy") : QByteArray("tunnelled"));
        ASSERT_EQ(caller.proxies.size(), 1u);
        EXPECT_EQ(caller.proxies[0], std::make_pair(std::string("127.0.0.1"), proxy.Port()));
        ASSERT_EQ(caller.queries.size(), 1u);
        EXPECT_EQ(caller.queries[0].kind, kOstDlfAuthProxy);
        EXPECT_EQ(caller.queries[0].realm, "Office Proxy");
        // For a proxy challenge the notified target is the proxy itself, not the server behind it.
        EXPECT_EQ(caller.queries[0].port, std::to_string(proxy.Port()));
        // The challenged attempt ended at the proxy and never reached the server.
        EXPECT_EQ(server->Hits(path), 1);
        QFile::remove(target_);
    }
    // One for each download; the challenged requests are not among them.
    EXPECT_EQ(proxy.Forwarded(), 2);
}

TEST_F(DlfEngineTest, ProxyFailuresHaveTheirOwnCodes)
{
    LoopbackServer secure(true, ca_.toStdString());
    secure.Reply("/b.fol", Body("tunnelled"));
    ASSERT_TRUE(secure.Start());
    LoopbackProxy proxy("Office Proxy", "pat", "secret");
    ASSERT_TRUE(proxy.Start());
    UseProxy(proxy);

    Caller refused(secure.Url("/b.fol"), target_);
    refused.TrustCa(ca_);
    refused.proxyPairs = {{"pat", "nope"}};
    EXPECT_EQ(refused.Run(), kOstDlfProxyAuthRefused);
    // The second query follows the refusal of the only pair, finds the list empty and declines.
    EXPECT_EQ(refused.queries.size(), 2u);

    // The proxy accepts this pair, but no certificate is trusted: the failure behind a proxy has a
    // code apart from the direct kOstDlfTlsFailed.
    Caller untrusted(secure.Url("/b.fol"), target_);
    untrusted.proxyPairs = {{"pat", "secret"}};
    EXPECT_EQ(untrusted.Run(), kOstDlfProxyTlsFailed);

    // Read before Stop(), so the check below does not depend on what Port() gives afterwards.
    const int port = proxy.Port();
    proxy.Stop();
    Caller unreachable(secure.Url("/b.fol"), target_);
    unreachable.TrustCa(ca_);
    EXPECT_EQ(unreachable.Run(), kOstDlfProxyUnreachable);
    // The proxy is announced even when it then cannot be reached.
    EXPECT_EQ(unreachable.proxies.at(0).second, port);
    EXPECT_FALSE(QFile::exists(target_));
}

TEST_F(DlfEngineTest, SecondUrlOnlyAfterTheFirstFailed)
{
    LoopbackServer server(false);
    server.Reply("/one", Body("first"));
    server.Reply("/two", Body("second"));
    ASSERT_TRUE(server.Start());

    Caller both(server.Url("/one"), target_, server.Url("/two"));
    EXPECT_EQ(both.Run(), 200);
    EXPECT_EQ(ReadFile(target_), QByteArray("first"));
    EXPECT_EQ(server.Hits("/two"), 0);

    // No reply is set for this path, so the first address fails with a 404 and the second is
    // tried.
    Caller fallback(server.Url("/gone"), target_, server.Url("/two"));
    EXPECT_EQ(fallback.Run(), 200);
    EXPECT_EQ(ReadFile(target_), QByteArray("second"));
    EXPECT_EQ(fallback.values.back(), 2); // the progress names the url in use
}

TEST_F(DlfEngineTest, ProgressThatSaysStopCancels)
{
    LoopbackServer server(false);
    LoopbackReply reply = Body(std::string(200000, 'y'), LoopbackReply::Chunked);
    // Only the first half, 100000 bytes, goes out before the gate, so the download cannot finish
    // before progress has said stop.
    reply.gated = true;
    server.Reply("/slow", reply);
    ASSERT_TRUE(server.Start());
    // Both addresses are the same path, so a wrongful second attempt would show as a second hit.
    Caller caller(server.Url("/slow"), target_, server.Url("/slow"));
    caller.cancelAfter = 0;
    EXPECT_EQ(caller.Run(), kOstDlfCancelled);
    EXPECT_EQ(server.Hits("/slow"), 1); // a cancel does not go on to the second url
    // Lets the reply still held at the gate run on before the server is destroyed.
    server.OpenGate();
}

TEST_F(DlfEngineTest, BadRecordsAreRefused)
{
    EXPECT_EQ(D().UrlDownload(nullptr), kOstDlfBadRequest);
    Caller noUrl(std::string(), target_);
    EXPECT_EQ(noUrl.Run(), kOstDlfBadRequest);
    // Nothing needs to listen at these addresses: the expected code is that of a bad record, not
    // of a failed connection.
    Caller wrongSize("http://127.0.0.1:1/x", target_);
    wrongSize.record.recordSize = 88;
    EXPECT_EQ(wrongSize.Run(), kOstDlfBadRequest);
    Caller ftp("ftp://127.0.0.1:1/x", target_);
    EXPECT_EQ(ftp.Run(), kOstDlfBadRequest);
}

} // namespace
