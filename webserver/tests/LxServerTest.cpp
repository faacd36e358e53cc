#include "LxServerFixture.h"

#include "kesLxMessages.h"
#include "kesLxWebServer.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"

#include "HttpServer.h"
#include "TcpClient.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

const QString kViewerCss = QStringLiteral("div.hidebox { display: none; }\r\np { margin: 0; }");
const QString kPrintCss = QStringLiteral("@page { margin: 1cm; }");
const QString kPage = QStringLiteral(
    "<html><head><title>T</title></head><body><p>A<a class=\"tooltip\" href=\"#\">one<span class=\"popup\">first"
    "</span></a></p><a id=\"foleop\" /></body></html>");

QString Rewritten(const QString& css)
{
    return QStringLiteral("<html><head><title>T</title><link href=\"/") + css
           + QStringLiteral("\" rel=\"stylesheet\" type=\"text/css\" /></head><body><p>A<a class=\"tooltip\" href=\"#\" "
                            "puid=\"pp1\">one</a></p><a id=\"foleop\" /><div id=\"foleot\" class=\"hidebox\">"
                            "--[(--EOT--)]--</div><div name=\"hidebox\" class=\"hidebox\"><span class=\"popup\" "
                            "name=\"pp1\">first</span></div><div name=\"memos\" class=\"hidebox\"></div></body></html>");
}

const QByteArray kPicture("\x89PNG\r\n\x1a\n\0\x01\x02", 11);

void WriteUtf8Bom(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

// A top-level window of the test that records the server's broadcasts.
struct BroadcastWatcher {
    BroadcastWatcher()
    {
        win::WindowParams params;
        params.className = QStringLiteral("TLxServerTestWatcher");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgLxServerMessage())
                ports.push_back(int(m.lParam) | int(m.wParam) << 24);
            return win::DefWindowProc(m);
        };
        window = win::CreateWindow(params);
    }
    ~BroadcastWatcher() { win::DestroyWindow(window); }
    bool WaitFor(int port)
    {
        return WaitUntil([&] { return std::find(ports.begin(), ports.end(), port) != ports.end(); }, kWaitMs,
                         WaitPump::Messages);
    }
    win::HWND window = 0;
    std::vector<int> ports;
};

class LxServerPagesTest : public LxServerTest {
protected:
    void SetUp() override
    {
        LxServerTest::SetUp();
        WriteUtf8Bom(ProgFolder() + QStringLiteral("lxserver.dat"), kViewerCss);
        WriteUtf8Bom(ProgFolder() + QStringLiteral("lxprint.dat"), kPrintCss);
        MakeContentDatabase(QStringLiteral("M1"),
                            {
                                {QStringLiteral("page.htm"), QStringLiteral("text/html"), 1, kPage, QByteArray()},
                                {QStringLiteral("page.htm"), QStringLiteral("application/octet-stream"), 2, QString(),
                                 QByteArray("\0", 1)},
                                {QStringLiteral("p a.htm"), QStringLiteral("text/plain"), 1,
                                 QStringLiteral("plain <a class=\"tooltip\" href=\"#\">as stored</body>"), QByteArray()},
                                {QStringLiteral("a+%G1.htm"), QStringLiteral("text/plain"), 1, QStringLiteral("odd"),
                                 QByteArray()},
                                {QStringLiteral("upper.htm"), QStringLiteral("TEXT/HTML"), 1,
                                 QStringLiteral("<head></head><body>Grüße</body>"), QByteArray()},
                                {QStringLiteral("img/b.png"), QStringLiteral("image/png"), 3, QString(), kPicture},
                                {QStringLiteral("img/empty.png"), QStringLiteral("image/png"), 2, QString(),
                                 QByteArray("")},
                                {QStringLiteral("x/zero"), QStringLiteral("text/html"), 0, QStringLiteral("z"),
                                 QByteArray()},
                                {QStringLiteral("x/four"), QStringLiteral("text/plain"), 4, QStringLiteral("f"),
                                 QByteArray("\x01", 1)},
                                {QStringLiteral("secret"), QStringLiteral("text/plain"), 1, QStringLiteral("SECRET"),
                                 QByteArray()},
                            });
        const QString printFolder = KesGetIOManager()->GetPrintTempFolder();
        ASSERT_TRUE(QDir().mkpath(printFolder));
        WriteUtf8Bom(printFolder + QStringLiteral("job7.html"), kPage);
        // A file beside the print folder that a crafted name must not reach.
        WriteUtf8Bom(KesGetIOManager()->GetDataRootFolder() + QStringLiteral("outside.html"), QStringLiteral("OUTSIDE"));
    }
};

} // namespace

TEST_F(LxServerPagesTest, ServesPagesStyleSheetsAndPrintPages)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23000));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    struct Case {
        const char* target;
        int status;
        const char* type;
        const char* cookie;
        QByteArray body;
    };
    const QString m1Missing = QStringLiteral("No Manual Database Record - M1");
    const Case cases[] = {
        {"/", 200, "text/html; charset=UTF-8", "fol=(none)", QByteArray()},
        {"/_LXSERVER.CSS", 200, "text/css; charset=UTF-8", "fol=(none)", kViewerCss.toUtf8()},
        {"/_lxprint.css", 200, "text/css; charset=UTF-8", "fol=(none)", kPrintCss.toUtf8()},
        {"/M1/page.htm", 200, "text/html; charset=UTF-8", "fol=M1", Rewritten(QStringLiteral("_lxserver.css")).toUtf8()},
        {"/M1/page.htm?prturl", 200, "text/html; charset=UTF-8", "fol=M1",
         Rewritten(QStringLiteral("_lxprint.css")).toUtf8()},
        {"/M1/other.htm?prthtml=job7#x", 200, "text/html; charset=UTF-8", "fol=M1",
         Rewritten(QStringLiteral("_lxprint.css")).toUtf8()},
        {"/M1/p%20a.htm?x=1#top", 200, "text/plain; charset=UTF-8", "fol=M1",
         QByteArray("plain <a class=\"tooltip\" href=\"#\">as stored</body>")},
        {"/M1/a+%G1.htm", 200, "text/plain; charset=UTF-8", "fol=M1", QByteArray("odd")},
        {"/M1/upper.htm", 200, "TEXT/HTML; charset=UTF-8", "fol=M1",
         QStringLiteral("<head><link href=\"/_lxserver.css\" rel=\"stylesheet\" type=\"text/css\" /></head><body>Grüße"
                        "<div id=\"foleot\" class=\"hidebox\">--[(--EOT--)]--</div><div name=\"memos\" "
                        "class=\"hidebox\"></div></body>")
             .toUtf8()},
        {"/M1/img/b.png", 200, "image/png", "<none>", kPicture},
        {"/M1/img/empty.png", 200, "text/plain; charset=UTF-8", "fol=M1", m1Missing.toUtf8()},
        {"/M1/x/zero", 200, "text/plain; charset=UTF-8", "fol=M1", m1Missing.toUtf8()},
        {"/M1/x/four", 200, "text/plain; charset=UTF-8", "fol=M1", m1Missing.toUtf8()},
        {"/M2/page.htm", 200, "text/plain; charset=UTF-8", "fol=M2", QByteArray("No Manual Database File - M2")},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = Get(port, c.target);
        ASSERT_TRUE(answer.ok) << c.target;
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.Value("Content-Type"), QByteArray(c.type)) << c.target;
        EXPECT_EQ(answer.Value("Set-Cookie"), QByteArray(c.cookie)) << c.target;
        EXPECT_EQ(answer.Value("Cache-Control"), QByteArray("no-cache")) << c.target;
        EXPECT_EQ(answer.Value("Server"), QByteArray("Folvane Viewer Service Server")) << c.target;
        EXPECT_EQ(answer.Value("Connection"), QByteArray("close")) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
    }

    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("Start"));
    EXPECT_EQ(log.value(1), QStringLiteral("Server Port=%1").arg(port));
    EXPECT_TRUE(log.contains(QStringLiteral("No Manual Database File - M2 : ") + ContentFile(QStringLiteral("M2"))));
    EXPECT_TRUE(log.contains(QStringLiteral("No Manual Database Record - M1 : ") + ContentFile(QStringLiteral("M1"))));
    EXPECT_TRUE(StopServer(server));
    EXPECT_EQ(LogLines().last(), QStringLiteral("Exit"));
}

TEST_F(LxServerPagesTest, WithoutStyleSheetsPagesAreServedAsStoredAndTheNamesAreManualIds)
{
    QFile::remove(ProgFolder() + QStringLiteral("lxprint.dat"));
    WriteUtf8Bom(ProgFolder() + QStringLiteral("lxserver.dat"), QStringLiteral("  \r\n "));
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23016));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    HttpAnswer answer = Get(port, "/_lxserver.css");
    EXPECT_EQ(answer.body, QByteArray("No Manual Database File - _lxserver.css"));
    answer = Get(port, "/M1/page.htm?prturl");
    EXPECT_EQ(answer.body, kPage.toUtf8());
    answer = Get(port, "/M1/page.htm?prthtml=job7");
    EXPECT_EQ(answer.body, kPage.toUtf8());
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, HostileRequestsAreRefused)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23032));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    struct Case {
        const char* what;
        QByteArray target;
        QByteArray body;
        bool cookie;
    };
    const Case cases[] = {
        {"a manual id that climbs out of the manuals folder", "/..%2F..%2Fdatabase/page.htm",
         "No Manual Database File - ../../database", false},
        {"a manual id with a line break for the cookie header", "/M1%0D%0ASet-Cookie:%20evil=1/page.htm",
         "No Manual Database File - M1\r\nSet-Cookie: evil=1", false},
        {"markup in the manual id is answered as plain text", "/%3Cscript%3Ealert(1)%3C%2Fscript%3E/p",
         "No Manual Database File - <script>alert(1)</script>", false},
        {"a page path that tries to widen the statement", "/M1/x'%20OR%20'1'='1",
         "No Manual Database Record - M1", true},
        {"a page path that tries to end the statement", "/M1/x');%20DROP%20TABLE%20TBL_CONTENT;--",
         "No Manual Database Record - M1", true},
        {"a print page name that climbs out of the print folder", "/M1/p.htm?prthtml=..%2Foutside", QByteArray(),
         false},
        {"a print page name with a folder", "/M1/p.htm?prthtml=sub/job7", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = Get(port, c.target);
        ASSERT_TRUE(answer.ok) << c.what;
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
        if (!c.body.isEmpty()) {
            EXPECT_EQ(answer.Value("Content-Type"), QByteArray("text/plain; charset=UTF-8")) << c.what;
        }
        EXPECT_EQ(answer.Values("Set-Cookie").size(), c.cookie ? 1 : 0) << c.what;
        EXPECT_EQ(answer.Value("Set-Cookie"), c.cookie ? QByteArray("fol=M1") : QByteArray("<none>")) << c.what;
    }
    // The table is still whole after the statement attempts.
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));

    // Another loopback address passes the bind but not the caller check.
    const HttpAnswer foreign = SendRaw(port, "GET /M1/secret HTTP/1.0\r\n\r\n", QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(foreign.ok);
    EXPECT_EQ(foreign.status, 200);
    EXPECT_TRUE(foreign.body.isEmpty());
    EXPECT_EQ(foreign.Value("Set-Cookie"), QByteArray("<none>"));
    EXPECT_EQ(foreign.Value("Content-Type"), QByteArray("<none>"));
    EXPECT_EQ(foreign.Value("Cache-Control"), QByteArray("no-cache"));

    // Nothing but 127.0.0.1 is listened on.
    http::TTCPClient other;
    other.Host = QStringLiteral("127.0.0.2");
    other.Port = port;
    EXPECT_FALSE(other.Connect());
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, ConcurrentRequestsSurviveReloadsOfTheDataLocationFile)
{
    KesGetIOManager()->SaveReferFile(0);
    const QString refer = KesGetIOManager()->GetReferFileName();
    ASSERT_TRUE(QFile::exists(refer));
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23048));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    std::atomic<int> good{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        TLxFovIOManager manager(true);
        while (!stop) {
            manager.SaveReferFile(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                if (Get(port, "/M1/page.htm").body == Rewritten(QStringLiteral("_lxserver.css")).toUtf8())
                    ++good;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    stop = true;
    writer.join();
    EXPECT_EQ(good.load(), 16 * 15);
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, AReplacedOrDeletedContentDatabaseIsReadAfreshAtTheNextRequest)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23160));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);
    // Read twice, so that the server holds on to what it opened.
    ASSERT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));
    ASSERT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));

    // A new edition that an update moves into place over the old one.
    const QString file = ContentFile(QStringLiteral("M1"));
    MakeContentDatabase(QStringLiteral("M9"), {{QStringLiteral("secret"), QStringLiteral("text/plain"), 1,
                                                QStringLiteral("RENAMED"), QByteArray()}});
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(ContentFile(QStringLiteral("M9"))).toStdString(),
                            QFile::encodeName(file).toStdString(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("RENAMED"));
    EXPECT_EQ(Get(port, "/M1/page.htm").body, QByteArray("No Manual Database Record - M1"));

    // The same file written over in place, to the same size.
    {
        TOstSQLite writer;
        ASSERT_EQ(writer.Open(file, true), 0);
        ASSERT_TRUE(writer.ExecSQL(QStringLiteral("UPDATE TBL_CONTENT SET CNT_TEXT='REWRITE' WHERE CNT_URL='secret';")));
        writer.Close();
    }
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("REWRITE"));

    ASSERT_TRUE(QFile::remove(file));
    const HttpAnswer missing = Get(port, "/M1/secret");
    EXPECT_EQ(missing.body, QByteArray("No Manual Database File - M1"));
    EXPECT_EQ(missing.Value("Set-Cookie"), QByteArray("fol=M1"));
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, ConcurrentRequestsOfSeveralManualsGetTheirOwnRows)
{
    constexpr int kManuals = 4;
    for (int m = 2; m < 2 + kManuals; ++m) {
        const QString id = QStringLiteral("M%1").arg(m);
        MakeContentDatabase(id, {{QStringLiteral("page.txt"), QStringLiteral("text/plain"), 1,
                                  QStringLiteral("page of ") + id, QByteArray()},
                                 {QStringLiteral("pic.bin"), QStringLiteral("image/png"), 3, QString(),
                                  id.toUtf8().repeated(m * 1000)}});
    }
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23176));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 12; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const int m = 2 + (t + i) % kManuals;
                const QByteArray id = "M" + QByteArray::number(m);
                const bool text = (t + i) % 2 == 0;
                const HttpAnswer answer = Get(port, "/" + id + (text ? "/page.txt" : "/pic.bin"));
                const QByteArray expected = text ? "page of " + id : id.repeated(m * 1000);
                if (answer.body != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, TheHandlerSplitsTheRequestLineAndChecksTheCaller)
{
    TKesLxWebServer web(ProgFolder() + QStringLiteral("lxserver.dat"), ProgFolder() + QStringLiteral("lxprint.dat"));
    auto handle = [&](const QByteArray& line, const QString& from) {
        http::TRequestInfo request;
        request.RawHTTPCommand = line;
        request.RemoteIP = from;
        http::TResponseInfo response;
        web.DoCommandGet(request, response);
        return response;
    };
    // A "?" after the fragment still starts the query.
    http::TResponseInfo response = handle("GET /M1/other.htm#x?prthtml=job7 HTTP/1.1", QStringLiteral("127.0.0.1"));
    EXPECT_EQ(response.ContentStream, Rewritten(QStringLiteral("_lxprint.css")).toUtf8());
    EXPECT_EQ(response.Cookies, QStringList{QStringLiteral("fol=M1")});
    // The fragment ends the page path.
    response = handle("GET /M1/p%20a.htm#x HTTP/1.1", QStringLiteral("127.0.0.1"));
    EXPECT_EQ(response.ContentType, QStringLiteral("text/plain"));
    EXPECT_TRUE(response.HeaderWritten());

    response = handle("GET /M1/page.htm HTTP/1.1", QStringLiteral("10.1.2.3"));
    EXPECT_EQ(response.CacheControl, QStringLiteral("no-cache"));
    EXPECT_FALSE(response.HeaderWritten());
    EXPECT_TRUE(response.ContentType.isEmpty());
    EXPECT_TRUE(response.Cookies.isEmpty());
    EXPECT_TRUE(response.ContentStream.isEmpty());
}

namespace {

// The first of 16 ports from First that the server can listen on; 0 when none.
int ActivateOnAFreePort(http::THTTPServer& Server, int First)
{
    for (int candidate = First; candidate < First + 16; ++candidate) {
        Server.DefaultPort = candidate;
        if (Server.SetActive(true))
            return candidate;
    }
    return 0;
}

} // namespace

TEST(HttpServerTest, AHandlerThatFailsBeforeItsAnswerGivesAnEmpty500)
{
    for (const bool headerFirst : {false, true}) {
        http::THTTPServer server;
        server.OnCommandGet = [headerFirst](const http::TRequestInfo&, http::TResponseInfo& response) {
            response.ContentType = QStringLiteral("text/html");
            response.ContentStream = "partial";
            response.Cookies << QStringLiteral("fol=M1");
            if (headerFirst) {
                response.WriteHeader();
                response.WriteContent();
            }
            throw std::runtime_error("fault");
        };
        const int port = ActivateOnAFreePort(server, 23064);
        ASSERT_GT(port, 0);
        const HttpAnswer answer = Get(port, "/x");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.status, headerFirst ? 200 : 500);
        EXPECT_EQ(answer.body, headerFirst ? QByteArray("partial") : QByteArray());
        EXPECT_EQ(answer.Values("Set-Cookie").size(), headerFirst ? 1 : 0);
        // A second listener on the same port is refused.
        http::THTTPServer second;
        second.DefaultPort = port;
        EXPECT_FALSE(second.SetActive(true));
        server.SetActive(false);
        EXPECT_FALSE(server.GetActive());
        http::TTCPClient probe;
        probe.Port = port;
        EXPECT_FALSE(probe.Connect());
    }
}

TEST(HttpServerTest, CallersThatHoldTheirConnectionsKeepNoOtherCallerWaiting)
{
    http::THTTPServer server;
    server.TerminateWaitTime = 5000;
    server.OnCommandGet = [](const http::TRequestInfo& request, http::TResponseInfo& response) {
        response.ContentType = QStringLiteral("text/plain");
        response.ContentStream = request.RawHTTPCommand;
        response.WriteHeader();
        response.WriteContent();
    };
    const int port = ActivateOnAFreePort(server, 23192);
    ASSERT_GT(port, 0);
    // More callers than processors send half a request and wait.
    constexpr int kHolding = 24;
    std::vector<std::unique_ptr<http::TTCPClient>> holding;
    for (int i = 0; i < kHolding; ++i) {
        auto client = std::make_unique<http::TTCPClient>();
        client->Port = port;
        client->ReadTimeout = 10000;
        ASSERT_TRUE(client->Connect());
        ASSERT_TRUE(client->Write("GET /held" + QByteArray::number(i) + " HTTP/1.1\r\n"));
        holding.push_back(std::move(client));
    }
    const HttpAnswer fresh = Get(port, "/fresh");
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.body, QByteArray("GET /fresh HTTP/1.1"));
    // Served before any of them was given up on.
    for (int i = 0; i < kHolding; ++i) {
        ASSERT_TRUE(holding[size_t(i)]->Write("Host: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        const QByteArray answer = holding[size_t(i)]->ReadAll();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << i;
        EXPECT_TRUE(answer.endsWith(QByteArray("GET /held" + QByteArray::number(i) + " HTTP/1.1"))) << i;
    }
    server.SetActive(false);
}

// ---------------------------------------------------------------------------------------
// Port choice, the registry values, the messages and the single copy

TEST_F(LxServerTest, AConfiguredFreePortIsUsedAndPublished)
{
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), 23087);
    OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), QStringLiteral("http://stale/"));
    BroadcastWatcher watcher;
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23080));
    EXPECT_EQ(WaitForPort(), 23087);
    EXPECT_EQ(RegistryPort(), 23087);
    EXPECT_EQ(RegistryURI(), QStringLiteral("http://127.0.0.1:23087/"));
    QString program;
    OstRegReadString(win::HKEY_CURRENT_USER, KesServerRegKey, QString(), program);
    EXPECT_EQ(program, ProgFolder() + QStringLiteral("lxserver"));
    QString run;
    OstRegReadString(win::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                     QStringLiteral("Folvane Viewer Service Server"), run);
    EXPECT_EQ(run, ProgFolder() + QStringLiteral("lxserver"));
    int first = 0;
    OstRegReadInteger(win::HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main"),
                      QStringLiteral("DisableFirstRunCustomize"), first);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(watcher.WaitFor(23087));

    const win::HWND window = ServerWindow();
    EXPECT_EQ(win::SendMessage(window, KesMsgLxServerMessage(), 1, 0), 0);
    EXPECT_EQ(win::SendMessage(window, KesMsgLxServerMessage(), 7, 0), 0);
    EXPECT_EQ(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0), 23087);
    EXPECT_EQ(win::GetWindowText(window), QStringLiteral("Folvane Viewer Service Server"));
    EXPECT_FALSE(win::IsWindowVisible(window));
    EXPECT_TRUE(StopServer(server));
    http::TTCPClient probe;
    probe.Port = 23087;
    EXPECT_FALSE(probe.Connect());
}

TEST_F(LxServerTest, ABusyOrReservedConfiguredPortGivesWayToTheScan)
{
    for (const int configured : {23096, 50000}) {
        // Something else listens on the configured port and on the first port of the scan.
        http::THTTPServer busyConfigured;
        busyConfigured.DefaultPort = 23096;
        ASSERT_TRUE(busyConfigured.SetActive(true));
        http::THTTPServer busyFirst;
        busyFirst.DefaultPort = 23097;
        ASSERT_TRUE(busyFirst.SetActive(true));
        OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), configured);
        TestProcess server;
        ASSERT_TRUE(StartServer(server, 23096));
        EXPECT_EQ(WaitForPort(), 23098) << configured;
        EXPECT_EQ(RegistryPort(), 23098) << configured;
        EXPECT_EQ(RegistryURI(), QStringLiteral("http://127.0.0.1:23098/")) << configured;
        EXPECT_TRUE(StopServer(server));
    }
}

TEST_F(LxServerTest, RestartMovesToAnotherPortAndTellsEveryone)
{
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), 23112);
    BroadcastWatcher watcher;
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23112));
    ASSERT_EQ(WaitForPort(), 23112);
    const win::HWND window = ServerWindow();
    const int moved = int(win::SendMessage(window, KesMsgLxServerMessage(), 3, 0));
    // The scan starts at the configured port, which is skipped as the old one.
    EXPECT_EQ(moved, 23113);
    EXPECT_EQ(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0), 23113);
    EXPECT_EQ(RegistryPort(), 23113);
    EXPECT_EQ(RegistryURI(), QStringLiteral("http://127.0.0.1:23113/"));
    EXPECT_TRUE(watcher.WaitFor(23113));
    EXPECT_TRUE(Get(23113, "/").ok);
    http::TTCPClient old;
    old.Port = 23112;
    EXPECT_FALSE(old.Connect());
    const QStringList log = LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("Server Port=")),
              QStringList({QStringLiteral("Server Port=23112"), QStringLiteral("Server Port=23113")}));
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerTest, WithoutAConfiguredPortTheScanStartsAt55355)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 0));
    const int port = WaitForPort();
    ASSERT_GE(port, 55355);
    for (int below = 55355; below < port; ++below) {
        http::TTCPClient probe;
        probe.Port = below;
        EXPECT_TRUE(probe.Connect()) << below << " was free but passed over";
    }
    EXPECT_EQ(RegistryPort(), port);
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerTest, ASecondCopyAndACopyBesideTheLauncherEndAtOnce)
{
    TestProcess first;
    ASSERT_TRUE(StartServer(first, 23128));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);
    const QString uri = RegistryURI();

    TestProcess second;
    ASSERT_TRUE(StartServer(second, 23128));
    ASSERT_TRUE(second.WaitForExit(kWaitMs));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(RegistryURI(), uri);
    EXPECT_EQ(RegistryPort(), port);
    EXPECT_TRUE(Get(port, "/").ok);
    EXPECT_TRUE(StopServer(first));

    WriteFile(ProgFolder() + QStringLiteral("FolvaneViewer"), "launcher");
    TestProcess beside;
    ASSERT_TRUE(StartServer(beside, 23128));
    ASSERT_TRUE(beside.WaitForExit(kWaitMs));
    EXPECT_EQ(ServerWindow(), win::HWND(0));
}

TEST_F(LxServerTest, AnIncompleteInstallationOrAnUnfinishedUpdateKeepsItFromStarting)
{
    for (const bool update : {false, true}) {
        if (update) {
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"),
                              QStringLiteral("2.10"));
            WriteFile(KesGetIOManager()->GetUpdProcFileName(), "state=converting\r\n");
        } else {
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"),
                              QStringLiteral("*2.10"));
        }
        TestProcess server;
        ASSERT_TRUE(StartServer(server, 23144));
        ASSERT_TRUE(server.WaitForExit(kWaitMs)) << update;
        EXPECT_EQ(ServerWindow(), win::HWND(0)) << update;
        EXPECT_EQ(RegistryURI(), QStringLiteral("<none>")) << update;
    }
}
