/*
 * Runs the manual server at two levels: as a separate lxserver process with its own files,
 * registry values and log, and as http::THTTPServer or TKesLxWebServer objects inside the test
 * process. A process test first prepares files and registry values, then calls StartServer and
 * WaitForPort, sends requests with Get or SendRaw, and usually ends with StopServer.
 * LxServerPagesTest adds style sheets, an M1 database and print pages, and its answers are
 * compared with the text that Rewritten builds for the same stored page. The tests of
 * http::THTTPServer install a handler, find a port with ActivateOnAFreePort, and look at threads,
 * deadlines and raw bytes. Most tests have a range of 16 ports to themselves, which keeps them
 * from meeting on a port when they run side by side.
 */
#include "LxServerFixture.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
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
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Served back byte for byte, line break included. The file that holds it starts with a byte order
// mark, which must not show up in the answer.
const QString kViewerCss = QStringLiteral("div.hidebox { display: none; }\r\np { margin: 0; }");
const QString kPrintCss = QStringLiteral("@page { margin: 1cm; }");
// Holds what the server rearranges: a tooltip anchor with its popup span nested inside, and an
// empty foleop anchor. It has no hidebox or memos element, so those found in an answer were added
// by the server.
const QString kPage = QStringLiteral(
    "<html><head><title>T</title></head><body><p>A<a class=\"tooltip\" href=\"#\">one<span class=\"popup\">first"
    "</span></a></p><a id=\"foleop\" /></body></html>");

// The answer expected for kPage, with css as the sheet's name without its leading slash. The link
// goes in before the closing head tag. The popup span leaves its anchor for the hidebox div, and
// the two stay tied by puid="pp1" on the anchor and name="pp1" on the span. The foleot div comes
// before that box and the memos div stands last before the closing body tag. A change to kPage
// needs the same change here.
QString Rewritten(const QString& css)
{
    return QStringLiteral("<html><head><title>T</title><link href=\"/") + css
           + QStringLiteral("\" rel=\"stylesheet\" type=\"text/css\" /></head><body><p>A<a class=\"tooltip\" href=\"#\" "
                            "puid=\"pp1\">one</a></p><a id=\"foleop\" /><div id=\"foleot\" class=\"hidebox\">"
                            "--[(--EOT--)]--</div><div name=\"hidebox\" class=\"hidebox\"><span class=\"popup\" "
                            "name=\"pp1\">first</span></div><div name=\"memos\" class=\"hidebox\"></div></body></html>");
}

// The length is given because the data contain a zero byte: read as a C string, the array would
// end after 8 of its 11 bytes.
const QByteArray kPicture("\x89PNG\r\n\x1a\n\0\x01\x02", 11);

// The file is flushed and closed when the helper returns, so a server started afterwards reads it
// whole. A failed open is a fatal failure that leaves this helper but not the test that called it.
void WriteUtf8Bom(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

// A top-level window of the test that records the server's broadcasts.
struct BroadcastWatcher {
    // The window procedure captures this, so the watcher has to stay at its address for as long as
    // the window exists; the destructor ends the window before the members go.
    BroadcastWatcher()
    {
        win::WindowParams params;
        params.className = QStringLiteral("TLxServerTestWatcher");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            // The shift binds tighter than the "or", so wParam lands in the top byte. With wParam
            // 0 the value is the plain port, such as 23087; with wParam 1 it would be 16800303,
            // which matches no port. WaitFor therefore also checks that the broadcast came with
            // wParam 0.
            if (m.msg == KesMsgLxServerMessage())
                ports.push_back(int(m.lParam) | int(m.wParam) << 24);
            // Recorded broadcasts go on to the default procedure as well, like the other messages
            // of the window.
            return win::DefWindowProc(m);
        };
        window = win::CreateWindow(params);
    }
    ~BroadcastWatcher() { win::DestroyWindow(window); }
    bool WaitFor(int port)
    {
        // A port that was broadcast before the call counts too, because the list is kept for the
        // life of the watcher. The wait has to pump messages, since the list is filled from the
        // window procedure.
        return WaitUntil([&] { return std::find(ports.begin(), ports.end(), port) != ports.end(); }, kWaitMs,
                         WaitPump::Messages);
    }
    win::HWND window = 0;
    // Values in order of arrival, repeats included, as the window procedure put them together.
    std::vector<int> ports;
};

// Callers that send a request a byte at a time, each byte well within the server's read
// time-out, until the server cuts them off or they are stopped.
class SlowCallers {
public:
    // The clock starts before the first connect, so a cut time includes the time taken to connect.
    // cutMs_ gets count entries whatever happens: entry i belongs to clients_[i], and if 128 of
    // 130 callers connect, the last two entries stay -1. Tests check Connected() before they rely
    // on the number of callers.
    SlowCallers(int port, int count, int paceMs) : start_(std::chrono::steady_clock::now()), cutMs_(size_t(count), -1)
    {
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<http::TTCPClient>();
            client->Port = port;
            client->ConnectTimeout = 5000;
            if (client->Connect())
                clients_.push_back(std::move(client));
        }
        // Started last, when clients_ has its final content. The list is not changed after this,
        // which is why Connected() can read its size without the lock.
        thread_ = std::thread([this, paceMs] { Trickle(paceMs); });
    }
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here also when a failed ASSERT leaves the test early.
    ~SlowCallers() { Stop(); }

    size_t Connected() const { return clients_.size(); }
    bool Trickling() const { return trickling_; }
    // Milliseconds after the start at which the server cut each caller off, -1 for not.
    std::vector<long long> Stop()
    {
        {
            // Set under the lock so that the change cannot fall between the sender's test of stop_
            // and its going to sleep, where the notification would be lost and the pause would run
            // its full length.
            std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        // A test may call Stop itself before the destructor does; by the second call the thread
        // has been joined and there is nothing to wait for.
        if (thread_.joinable())
            thread_.join();
        // Read without the lock, because the thread that writes these entries has ended.
        return cutMs_;
    }
    bool WaitAllCut(int timeoutMs)
    {
        // The sender gives up the lock during its pauses, so the condition is looked at between
        // two rounds. The result is false when callers are still being fed at the time-out. Stop
        // also ends the sending, so a true result means "cut by the server" just as long as Stop
        // has not been called.
        std::unique_lock<std::mutex> lock(lock_);
        return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !trickling_; });
    }

private:
    // Runs on thread_. A round gives one byte to those callers that are still connected, and the
    // lock is held for the whole round, so a cut time is recorded before others can look at the
    // state.
    void Trickle(int paceMs)
    {
        const QByteArray request = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(400, 'x') + "\r\n\r\n";
        std::unique_lock<std::mutex> lock(lock_);
        // The last four bytes, the blank line that would complete the head, are left out of the
        // cycle. The request has 452 bytes, so the index runs from 0 to 447 and then starts again;
        // the text that follows simply extends the headers. However long a caller lives, its
        // request stays unfinished.
        for (qsizetype at = 0; !stop_; at = (at + 1) % (request.size() - 4)) {
            bool anyLeft = false;
            for (size_t i = 0; i < clients_.size(); ++i) {
                // A caller that was cut off keeps its first cut time and gets no further bytes.
                if (cutMs_[i] >= 0)
                    continue;
                // A write after the server closed the connection fails (at the latest the
                // second one, once the reset has come back).
                if (clients_[i]->Write(request.mid(at, 1)))
                    anyLeft = true;
                else
                    cutMs_[i] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                      - start_)
                                    .count();
            }
            // With no caller left the sending ends by itself, which is what WaitAllCut waits for.
            // This also happens in the first round when nobody connected.
            if (!anyLeft)
                break;
            // Waiting releases the lock, which lets WaitAllCut and Stop in. The condition on stop_
            // ends the pause early when Stop is called.
            wake_.wait_for(lock, std::chrono::milliseconds(paceMs), [this] { return stop_; });
        }
        // The lock is held again here, so a thread in WaitAllCut cannot miss the change between
        // its test and its wait.
        trickling_ = false;
        wake_.notify_all();
    }

    const std::chrono::steady_clock::time_point start_;
    std::vector<std::unique_ptr<http::TTCPClient>> clients_;
    // Milliseconds since start_, in the order of clients_; -1 marks a caller that has not been
    // cut.
    std::vector<long long> cutMs_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Atomic because Trickling() reads it without taking the lock.
    std::atomic<bool> trickling_{true};
    std::thread thread_;
};

class LxServerPagesTest : public LxServerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the files below go into the program folder of the
        // root that it prepares.
        LxServerTest::SetUp();
        // The two .dat files are what the server hands out as /_lxserver.css and /_lxprint.css.
        // They are written before a test starts its server.
        WriteUtf8Bom(ProgFolder() + QStringLiteral("lxserver.dat"), kViewerCss);
        WriteUtf8Bom(ProgFolder() + QStringLiteral("lxprint.dat"), kPrintCss);
        // The rows cover the ways a record can be found or passed over. The page.htm address has
        // two rows, of which the text row with stat 1 is the one expected in answers. Stat 1
        // stands with text and stat 3 with bytes that are served; the rows with stat 0 and 4, and
        // the stat 2 row with empty data, are expected to count as no record. The odd addresses
        // test decoding: "p a.htm" is asked for as p%20a.htm, while "a+%G1.htm" must keep its plus
        // sign and its malformed escape.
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
                                 QStringLiteral("<head></HEAD><body>Grüße</p></Body>"), QByteArray()},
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
        // File names are appended directly, so the folder name has to end with a separator.
        const QString printFolder = KesGetIOManager()->GetPrintTempFolder();
        ASSERT_TRUE(QDir().mkpath(printFolder));
        // The same text as the stored page, so a print page can be compared with the same
        // Rewritten result.
        WriteUtf8Bom(printFolder + QStringLiteral("job7.html"), kPage);
        // A file beside the print folder that a crafted name must not reach, and links to it
        // planted in the print folder, which every user of the PC may write.
        const QString outside = KesGetIOManager()->GetDataRootFolder() + QStringLiteral("outside.html");
        WriteUtf8Bom(outside, QStringLiteral("OUTSIDE"));
        // QFile::link takes the target first and the name of the link second. A request with
        // prthtml=planted would reach the outside file if links were followed.
        ASSERT_TRUE(QFile::link(outside, printFolder + QStringLiteral("planted.html")));
        // This link points at a valid print page in the same folder and is expected to be refused
        // as well, so the rule is about being a link and not about where it leads.
        ASSERT_TRUE(QFile::link(printFolder + QStringLiteral("job7.html"), printFolder + QStringLiteral("alias.html")));
        // The name fits the pattern of a print page, but it belongs to a folder and has no content
        // to serve.
        ASSERT_TRUE(QDir().mkpath(printFolder + QStringLiteral("folder.html")));
    }
};

} // namespace

TEST_F(LxServerPagesTest, ServesPagesStyleSheetsAndPrintPages)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23000));
    // The scan passes over busy ports, so the result can be any of 23000 to 23015; requests go to
    // the reported port and not to the first one.
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    struct Case {
        const char* target;
        int status;
        const char* type;
        const char* cookie;
        QByteArray body;
    };
    // A missing record or database is answered with status 200 and a plain text message, so these
    // cases are told apart by body and type and not by status.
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
         QStringLiteral("<head><link href=\"/_lxserver.css\" rel=\"stylesheet\" type=\"text/css\" /></HEAD><body>Grüße"
                        "</p><div name=\"memos\" class=\"hidebox\"></div></Body>")
             .toUtf8()},
        {"/M1/img/b.png", 200, "image/png", "<none>", kPicture},
        {"/M1/img/empty.png", 200, "text/plain; charset=UTF-8", "fol=M1", m1Missing.toUtf8()},
        {"/M1/x/zero", 200, "text/plain; charset=UTF-8", "fol=M1", m1Missing.toUtf8()},
        {"/M1/x/four", 200, "text/plain; charset=UTF-8", "fol=M1", m1Missing.toUtf8()},
        {"/M2/page.htm", 200, "text/plain; charset=UTF-8", "fol=M2", QByteArray("No Manual Database File - M2")},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = Get(port, c.target);
        // Without an answer the comparisons below would say nothing, so the test stops here; the
        // checks that follow go on to show every difference of a case.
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
    // The log line carries the path of the database file after the message; the body sent to the
    // caller ends before it.
    EXPECT_TRUE(log.contains(QStringLiteral("No Manual Database File - M2 : ") + ContentFile(QStringLiteral("M2"))));
    EXPECT_TRUE(log.contains(QStringLiteral("No Manual Database Record - M1 : ") + ContentFile(QStringLiteral("M1"))));
    EXPECT_TRUE(StopServer(server));
    // Read again after the stop, because the server writes this entry when it ends.
    EXPECT_EQ(LogLines().last(), QStringLiteral("Exit"));
}

namespace {

// Selector -> declarations of a style sheet's rules.
QMap<QString, QString> Rules(QString css)
{
    // Comments go first, or one standing before a rule would become part of its selector. The
    // pattern is non-greedy, so it stops at the nearest end mark and spares the rules between two
    // comments; the option lets it run across lines.
    css.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QMap<QString, QString> rules;
    // Splitting at the closing brace suits flat sheets. A nested block would come apart: "@media
    // print { p { margin: 0; } }" would be filed under "@media print" with "p { margin: 0;" as its
    // value.
    for (const QString& rule : css.split(u'}', Qt::SkipEmptyParts)) {
        const qsizetype open = rule.indexOf(u'{');
        // Skips the white space after the last rule and pieces without a selector. Runs of white
        // space shrink to one space, a grouped selector stays a single key, and a later rule
        // replaces an earlier one with the same selector.
        if (open > 0)
            rules.insert(rule.left(open).simplified(), rule.mid(open + 1).simplified());
    }
    return rules;
}

} // namespace

TEST_F(LxServerTest, TheShippedStyleSheetsAreServedWithTheRulesThePagesRelyOn)
{
    // QFile::copy does not overwrite, so neither sheet may be in the program folder yet. That is
    // why this test builds on LxServerTest and not on the pages fixture, which writes both.
    for (const QString& name : {QStringLiteral("lxserver.dat"), QStringLiteral("lxprint.dat")})
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), ProgFolder() + name)) << name.toStdString();
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23240));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);
    for (const char* sheet : {"/_lxserver.css", "/_lxprint.css"}) {
        const HttpAnswer answer = Get(port, sheet);
        EXPECT_EQ(answer.Value("Content-Type"), QByteArray("text/css; charset=UTF-8")) << sheet;
        // The searches below expect a space after the colon. simplified() shrinks white space but
        // adds none, so "display:none" would not be found.
        const QMap<QString, QString> rules = Rules(QString::fromUtf8(answer.body));
        // Hidden boxes stay hidden; the memo container among them still holds the frames.
        EXPECT_TRUE(rules.value(QStringLiteral("div.hidebox")).contains(QLatin1String("display: none"))) << sheet;
        // The key has to match the selector as written in the sheet, double quotes included. This
        // rule is more specific than div.hidebox and so wins for the memo container.
        EXPECT_TRUE(rules.value(QStringLiteral("div.hidebox[name=\"memos\"]")).contains(QLatin1String("display: block")))
            << sheet;
        // Each frame class has a rule of its own, which the memo display switches.
        for (const QString& frame : {QStringLiteral("span.mmfrmnml"), QStringLiteral("span.mmfrmsel"),
                                     QStringLiteral("span.mmfrmerr")}) {
            EXPECT_TRUE(rules.value(frame).contains(QLatin1String("position: absolute"))) << sheet << frame.toStdString();
            EXPECT_TRUE(rules.value(frame).contains(QLatin1String("visibility: visible"))) << sheet << frame.toStdString();
        }
    }
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, WithoutStyleSheetsPagesAreServedAsStoredAndTheNamesAreManualIds)
{
    // The two ways of having no sheet: the print sheet is missing, and the viewer sheet exists but
    // holds nothing except white space.
    QFile::remove(ProgFolder() + QStringLiteral("lxprint.dat"));
    WriteUtf8Bom(ProgFolder() + QStringLiteral("lxserver.dat"), QStringLiteral("  \r\n "));
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23016));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);

    HttpAnswer answer = Get(port, "/_lxserver.css");
    // With no sheet behind it, the name is read like the first part of any other path, as a manual
    // id.
    EXPECT_EQ(answer.body, QByteArray("No Manual Database File - _lxserver.css"));
    answer = Get(port, "/M1/page.htm?prturl");
    // Not just the link is missing: the popup stays in its anchor and no boxes are added, so the
    // whole rewriting depends on the sheet.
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
    // The expected bodies show the order of the steps: the path is split at its slashes first and
    // decoded after that, so %2F becomes part of the manual id instead of ending it. The ids that
    // are not plain names are repeated in the message but get no cookie. The two statement
    // attempts have the valid id M1 and so keep theirs. A refused print page gives an empty body.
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
        {"a print page that links to a file outside", "/M1/p.htm?prthtml=planted", QByteArray(), false},
        {"a print page that links to a print page", "/M1/p.htm?prthtml=alias", QByteArray(), false},
        {"a print page name that is a folder", "/M1/p.htm?prthtml=folder", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = Get(port, c.target);
        ASSERT_TRUE(answer.ok) << c.what;
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
        // An empty body marks a refused print page, whose type this test leaves open.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(answer.Value("Content-Type"), QByteArray("text/plain; charset=UTF-8")) << c.what;
        }
        // The number of headers is checked besides the value, so that a second Set-Cookie next to
        // the expected one is noticed.
        EXPECT_EQ(answer.Values("Set-Cookie").size(), c.cookie ? 1 : 0) << c.what;
        EXPECT_EQ(answer.Value("Set-Cookie"), c.cookie ? QByteArray("fol=M1") : QByteArray("<none>")) << c.what;
    }
    // The table is still whole after the statement attempts.
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));

    // A page path that would write lines of its own into the log is logged on its line.
    EXPECT_EQ(Get(port, "/M1/x%00%0D%0AForged%20line%0AOther").body, QByteArray("No Manual Database Record - M1"));
    const QStringList log = LogLines();
    // A control character is logged as visible text: %0A turns into the four characters \x0a,
    // while %20 is a plain space. The backslashes are doubled here for the C++ literal.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.contains(QLatin1String("'x\\x00\\x0d\\x0aForged line\\x0aOther'"));
    })) << log.join(u'\n').toStdString();
    for (const QString& line : log) {
        EXPECT_FALSE(line.startsWith(QLatin1String("Forged")) || line.startsWith(QLatin1String("Other")))
            << line.toStdString();
    }

    // Another loopback address passes the bind but not the caller check.
    const HttpAnswer foreign = SendRaw(port, "GET /M1/secret HTTP/1.0\r\n\r\n", QStringLiteral("127.0.0.2"));
    // A caller from another address gets a status and Cache-Control but no text, type or cookie.
    // The handler test further down sees the same record before it is sent.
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

TEST_F(LxServerPagesTest, PagesAreServedWhileMoreSlowCallersThanConnectionThreadsTrickleTheirHeaders)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23208));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);
    // At one byte per 300 ms, the 448 bytes of a cycle take more than two minutes, so these
    // callers are still in their headers while the pages below are fetched.
    SlowCallers slow(port, 130, 300);
    ASSERT_EQ(slow.Connected(), 130u);
    for (int i = 0; i < 5; ++i) {
        const HttpAnswer answer = Get(port, "/M1/page.htm");
        EXPECT_EQ(answer.body, Rewritten(QStringLiteral("_lxserver.css")).toUtf8()) << i;
    }
    // Checked after the pages and before the wait: if the callers had been dropped by now, the
    // answers would not show that pages are served beside them.
    EXPECT_TRUE(slow.Trickling());
    // However slowly they go on, the server ends them within its deadline.
    EXPECT_TRUE(slow.WaitAllCut(kWaitMs));
    // Comes after WaitAllCut, because stopping the callers also ends the trickling and would make
    // that wait succeed for the wrong reason.
    slow.Stop();
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, ConcurrentRequestsSurviveReloadsOfTheDataLocationFile)
{
    // Writes the file before the server starts, so there is one to read from the beginning.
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
        // The writer has a manager of its own and does not use the object that KesGetIOManager()
        // returns to the test thread.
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
                // Compares the whole page, so a request that meets a half-read location and gets a
                // message or a cut text is not counted.
                if (Get(port, "/M1/page.htm").body == Rewritten(QStringLiteral("_lxserver.css")).toUtf8())
                    ++good;
            }
        });
    }
    // The clients are joined before the writer is told to stop, so the file keeps being rewritten
    // for as long as requests are running. The expected count is 16 times 15, or 240.
    for (std::thread& client : clients)
        client.join();
    stop = true;
    writer.join();
    EXPECT_EQ(good.load(), 16 * 15);
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, AChangedDataLocationFileIsFollowedAtTheNextRequest)
{
    const QString drive = Root() + QStringLiteral("/driveB");
    ASSERT_TRUE(QDir().mkpath(drive));
    // Set before the server is started, since a process takes over its environment at the start.
    ScopedEnv drives("FOLVANE_DRIVES", QFile::encodeName(drive));
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23272));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);
    // Asked twice, so that the move below also meets whatever the server kept from an earlier
    // request.
    ASSERT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));
    ASSERT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));

    // The data move to the other drive, where the manual holds another text.
    TLxFovIOManager* io = KesGetIOManager();
    // Changes the manager of the test process. The server learns of it through the file that
    // SaveReferFile writes below.
    io->GetParam(0)->SetLocal(drive);
    // Makes sure that the new database goes to the other drive; otherwise the next call would
    // write to the place of the old one, and the way back could not be tested.
    ASSERT_TRUE(ContentFile(QStringLiteral("M1")).startsWith(drive));
    MakeContentDatabase(QStringLiteral("M1"), {{QStringLiteral("secret"), QStringLiteral("text/plain"), 1,
                                                QStringLiteral("MOVED"), QByteArray()}});
    // Saved after the database is in place, so a request that follows the new location finds the
    // manual there.
    ASSERT_TRUE(io->SaveReferFile(0));
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("MOVED"));
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("MOVED"));

    // And back again.
    io->GetParam(0)->SetLocal(QString());
    ASSERT_FALSE(ContentFile(QStringLiteral("M1")).startsWith(drive));
    ASSERT_TRUE(io->SaveReferFile(0));
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("SECRET"));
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
    // Built under another id and then renamed, so that the path of M1 changes from the old file to
    // a finished new one in a single step. A server that went on reading its open file would still
    // see the old rows.
    MakeContentDatabase(QStringLiteral("M9"), {{QStringLiteral("secret"), QStringLiteral("text/plain"), 1,
                                                QStringLiteral("RENAMED"), QByteArray()}});
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(ContentFile(QStringLiteral("M9"))).toStdString(),
                            QFile::encodeName(file).toStdString(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("RENAMED"));
    // The new edition has no row for page.htm. Its absence shows that the whole database was
    // changed and not just the one row.
    EXPECT_EQ(Get(port, "/M1/page.htm").body, QByteArray("No Manual Database Record - M1"));

    // The same file written over in place, to the same size.
    {
        TOstSQLite writer;
        ASSERT_EQ(writer.Open(file, true), 0);
        // REWRITE has seven letters like RENAMED, so the file keeps its size as well as its path
        // and identity.
        ASSERT_TRUE(writer.ExecSQL(QStringLiteral("UPDATE TBL_CONTENT SET CNT_TEXT='REWRITE' WHERE CNT_URL='secret';")));
        writer.Close();
    }
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("REWRITE"));

    // A copy of the same size and write time put in its place, as a restore of a backup
    // would: still another database.
    MakeContentDatabase(QStringLiteral("M8"), {{QStringLiteral("secret"), QStringLiteral("text/plain"), 1,
                                                QStringLiteral("RESTORE"), QByteArray()}});
    // The third text also has seven letters. With size and write time made equal, the file's own
    // identity and its content are what is left to tell the two apart.
    const QString restored = ContentFile(QStringLiteral("M8"));
    ASSERT_EQ(QFileInfo(restored).size(), QFileInfo(file).size());
    // Set before the rename, which keeps the write time of the file it moves.
    std::filesystem::last_write_time(QFile::encodeName(restored).toStdString(),
                                     std::filesystem::last_write_time(QFile::encodeName(file).toStdString()));
    std::filesystem::rename(QFile::encodeName(restored).toStdString(), QFile::encodeName(file).toStdString(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(Get(port, "/M1/secret").body, QByteArray("RESTORE"));

    // The name is gone, although a process that still has the file open could go on reading it.
    // The answer has to go by the name.
    ASSERT_TRUE(QFile::remove(file));
    const HttpAnswer missing = Get(port, "/M1/secret");
    EXPECT_EQ(missing.body, QByteArray("No Manual Database File - M1"));
    // The id is valid, so the cookie is set even though its database is missing.
    EXPECT_EQ(missing.Value("Set-Cookie"), QByteArray("fol=M1"));
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerPagesTest, ConcurrentRequestsOfSeveralManualsGetTheirOwnRows)
{
    constexpr int kManuals = 4;
    // Makes M2 to M5 with contents that cannot be confused: M3 gets the text "page of M3" and a
    // picture of "M3" repeated 3000 times, 6000 bytes long.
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
        // t is copied into the thread, because the loop changes it while the threads are running;
        // the rest is shared by reference and outlives the joins below.
        clients.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                // The sum t + i picks both the manual and the kind of row. With t = 3 and i = 2 it
                // is 5, which gives M3 and, being odd, its picture. Even sums ask for the text of
                // M2 or M4, odd sums for the picture of M3 or M5, so texts and pictures are
                // requested at the same time.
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
    // The handler is called directly, without a socket, so the test can set the request line and
    // the caller's address freely and see the record before it is sent.
    TKesLxWebServer web(ProgFolder() + QStringLiteral("lxserver.dat"), ProgFolder() + QStringLiteral("lxprint.dat"));
    auto handle = [&](const QByteArray& line, const QString& from) {
        // The raw request line and the address are the two fields that are filled in, so the
        // results below come from these alone.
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
    // The record holds the bare type; the character set seen in the answers over the network is
    // not part of this field.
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
    // With First 23064 the ports 23064 to 23079 are tried. On success the server is left running
    // on the returned port; the tests treat 0 as a fatal failure.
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
    // The same failure is tried before and after the header has been written, because a header
    // that has gone out cannot be taken back.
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
            // Thrown before the header, it makes the server drop the type, text and cookie set
            // above and send an empty 500. Thrown after it, the answer stays the 200 with
            // "partial" and its cookie.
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
        // After the stop a connection has to be refused, which shows that the port was given up
        // and not just the flag cleared.
        server.SetActive(false);
        EXPECT_FALSE(server.GetActive());
        http::TTCPClient probe;
        probe.Port = port;
        EXPECT_FALSE(probe.Connect());
    }
}

TEST(HttpServerTest, AnswersLeaveUnpackedWhateverPackingTheCallerAccepts)
{
    // Very repetitive and 5426 bytes long, so packing would clearly change the length that is
    // checked below.
    const QByteArray page = "<html><body>" + QByteArray("<p>the same words again</p>").repeated(200) + "</body></html>";
    http::THTTPServer server;
    server.OnCommandGet = [&page](const http::TRequestInfo&, http::TResponseInfo& response) {
        response.ContentType = QStringLiteral("text/html");
        response.CharSet = QStringLiteral("UTF-8");
        response.ContentStream = page;
        response.WriteHeader();
        response.WriteContent();
    };
    const int port = ActivateOnAFreePort(server, 23256);
    ASSERT_GT(port, 0);
    for (const QByteArray& accepted : {QByteArray("br"), QByteArray("gzip, deflate"), QByteArray("br, gzip;q=0.9")}) {
        const HttpAnswer answer = SendRaw(port, "GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " + accepted
                                                    + "\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(answer.ok) << accepted.constData();
        EXPECT_EQ(answer.status, 200) << accepted.constData();
        EXPECT_TRUE(answer.Values("Content-Encoding").isEmpty()) << accepted.constData();
        // The length is that of the page as the handler set it, so a packed body would show here
        // even without a Content-Encoding header.
        EXPECT_EQ(answer.Value("Content-Length"), QByteArray::number(page.size())) << accepted.constData();
        EXPECT_EQ(answer.body, page) << accepted.constData();
    }
    server.SetActive(false);
}

// The bytes of the answer to Request, as sent.
QByteArray RawAnswer(int Port, const QByteArray& Request)
{
    http::TTCPClient client;
    client.Port = Port;
    client.ConnectTimeout = 5000;
    client.ReadTimeout = 10000;
    // A failed connect or write gives an empty array, which cannot pass for an answer, since the
    // checks look for the start of a status line.
    if (!client.Connect() || !client.Write(Request))
        return QByteArray();
    return client.ReadAll();
}

TEST(HttpServerTest, PlainGetsAreAnsweredByteForByteAsRequestsTheLibraryReads)
{
    // Each case is a record the handler may leave; the target names the case.
    const std::vector<std::function<void(http::TResponseInfo&)>> cases = {
        [](http::TResponseInfo& r) {
            r.ContentType = QStringLiteral("text/html");
            r.CharSet = QStringLiteral("UTF-8");
            r.CacheControl = QStringLiteral("no-cache");
            r.Cookies << QStringLiteral("fol=M1") << QStringLiteral("b=\u00e9\u30de");
            r.ContentStream = "<html>page</html>";
            r.WriteHeader();
            r.WriteContent();
        },
        [](http::TResponseInfo& r) { // empty body, content type only
            r.ContentType = QStringLiteral("text/html");
            r.CharSet = QStringLiteral("UTF-8");
            r.ContentLength = 0;
            r.WriteHeader();
        },
        [](http::TResponseInfo& r) { // a body without a type
            r.ContentStream = "plain bytes";
            r.WriteHeader();
            r.WriteContent();
        },
        [](http::TResponseInfo& r) { // content that was never written
            r.ContentType = QStringLiteral("text/plain");
            r.ContentStream = "not sent";
        },
        [](http::TResponseInfo& r) { // a length shorter than the content
            r.ContentType = QStringLiteral("image/png");
            r.ContentStream = "0123456789";
            r.ContentLength = 4;
            r.WriteHeader();
            r.WriteContent();
        },
        [](http::TResponseInfo& r) { // values that must not reach a header
            r.ContentType = QStringLiteral("text/html\r\nX-Evil: 1");
            r.CacheControl = QStringLiteral("no-cache\n");
            r.Cookies << QStringLiteral("fol=a\rb") << QStringLiteral("ok=1");
            r.ContentStream = "x";
            r.WriteContent();
        },
        [](http::TResponseInfo& r) { // a character set that must not reach a header
            r.ContentType = QStringLiteral("text/html");
            r.CharSet = QStringLiteral("UTF-8\r\nX-Evil: 1");
            r.ContentStream = "y";
            r.WriteContent();
        },
        [](http::TResponseInfo& r) { r.ResponseNo = 404; },
        [](http::TResponseInfo& r) { r.ResponseNo = 503; r.ContentStream = "busy"; r.WriteContent(); },
        [](http::TResponseInfo& r) { r.ResponseNo = 299; },
        [](http::TResponseInfo& r) {
            r.Cookies << QStringLiteral("fol=M1");
            r.ContentStream = "partial";
            throw std::runtime_error("fault");
        },
        [](http::TResponseInfo&) {}, // nothing at all
    };
    // The handler runs on threads of the server, so the list it appends to needs a lock.
    std::mutex lock;
    QList<QByteArray> seen;
    http::THTTPServer server;
    server.ServerSoftware = QStringLiteral("Test Server");
    server.OnCommandGet = [&](const http::TRequestInfo& request, http::TResponseInfo& response) {
        {
            std::lock_guard<std::mutex> guard(lock);
            seen << request.RawHTTPCommand + ' ' + request.Command.toUtf8() + ' ' + request.RemoteIP.toUtf8();
        }
        const QByteArray target = request.RawHTTPCommand.split(' ').value(1);
        const size_t index = size_t(target.mid(5).toInt());
        if (target.startsWith("/case") && index < cases.size())
            cases[index](response);
    };
    const int port = ActivateOnAFreePort(server, 23320);
    ASSERT_GT(port, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        for (const QByteArray& version : {QByteArray("HTTP/1.1"), QByteArray("HTTP/1.0")}) {
            const QByteArray line = "GET /case" + QByteArray::number(qsizetype(i)) + "?q=%41 " + version;
            seen.clear();
            const QByteArray plain = RawAnswer(port, line + "\r\nHost: 127.0.0.1\r\nAccept-Encoding: br\r\n\r\n");
            // A header the quick answer leaves to the library, which changes nothing here.
            const QByteArray read = RawAnswer(port, line + "\r\nHost: 127.0.0.1\r\nAccept-Encoding: br\r\nContent-Length: 0\r\n\r\n");
            // The answer names HTTP/1.1 for both request versions.
            ASSERT_TRUE(plain.startsWith("HTTP/1.1 ")) << i << " " << plain.constData();
            EXPECT_EQ(plain, read) << i << " " << version.constData();
            // One handler call for each of the two requests. This is an ASSERT because the next
            // lines index the list.
            ASSERT_EQ(seen.size(), 2);
            // The escape %41 is still in the line, so decoding is left to the handler.
            EXPECT_EQ(seen[0], line + " GET 127.0.0.1");
            EXPECT_EQ(seen[0], seen[1]);
        }
    }
    // Heads that are not plain GETs keep the library's answers, and its reading of them.
    seen.clear();
    EXPECT_TRUE(RawAnswer(port, "GET /case0?q=1#part HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 "));
    // The fragment has been taken off the line before the handler sees it. value(0) gives an empty
    // array instead of reading past the end when no call was recorded.
    EXPECT_EQ(seen.value(0), QByteArray("GET /case0?q=1 HTTP/1.1 GET 127.0.0.1"));
    EXPECT_TRUE(RawAnswer(port, "GET /case0 HTTP/2.0\r\n\r\n").startsWith("HTTP/1.1 400 "));
    EXPECT_TRUE(RawAnswer(port, "GET /case0\r\n\r\n").startsWith("HTTP/1.1 400 "));
    EXPECT_TRUE(RawAnswer(port, "GET /case0 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n\r\n").startsWith("HTTP/1.1 100 "));
    const QByteArray head = RawAnswer(port, "HEAD /case0 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 ")) << head.constData();
    // The record of case 0 has a body, so an answer that ends with the blank line shows that it
    // was held back for HEAD.
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << head.constData();
    server.SetActive(false);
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
        // A request line without the blank line that ends the head: the server has to wait for the
        // rest and cannot answer yet.
        ASSERT_TRUE(client->Write("GET /held" + QByteArray::number(i) + " HTTP/1.1\r\n"));
        holding.push_back(std::move(client));
    }
    // Asked while the 24 requests are still open.
    const HttpAnswer fresh = Get(port, "/fresh");
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.body, QByteArray("GET /fresh HTTP/1.1"));
    // Served before any of them was given up on.
    for (int i = 0; i < kHolding; ++i) {
        // Completes the held requests one after another. "Connection: close" makes the server end
        // the connection after its answer, so ReadAll gets the whole of it.
        ASSERT_TRUE(holding[size_t(i)]->Write("Host: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        const QByteArray answer = holding[size_t(i)]->ReadAll();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << i;
        // The handler returns the request line, so the number in it shows that the caller got its
        // own answer and not that of another.
        EXPECT_TRUE(answer.endsWith(QByteArray("GET /held" + QByteArray::number(i) + " HTTP/1.1"))) << i;
    }
    server.SetActive(false);
}

TEST(HttpServerTest, EveryConnectionThreadComesToServeAndAStopDuringTheStartEndsAtOnce)
{
    constexpr int kThreads = 100;
    std::mutex lock;
    std::condition_variable arrived;
    // Counts the calls of the handler under the lock and is not set back, so it stays at the
    // number of callers once they have all arrived.
    int inHandler = 0;
    http::THTTPServer server;
    // More than the 100 callers, so connections can queue while the connection threads are still
    // being started.
    server.ListenQueue = 128;
    server.MaxConnections = kThreads;
    server.TerminateWaitTime = 5000;
    // Each answer waits until every caller is being served: only all connection threads
    // together can answer.
    server.OnCommandGet = [&](const http::TRequestInfo&, http::TResponseInfo& response) {
        std::unique_lock<std::mutex> guard(lock);
        ++inHandler;
        arrived.notify_all();
        // Waiting releases the lock, so that other calls can enter and be counted. The hundredth
        // arrival makes the condition true for those waiting. If no more than 99 threads served,
        // nobody would get that far and after 20 seconds the answers would read "alone".
        const bool all = arrived.wait_for(guard, std::chrono::seconds(20), [&] { return inHandler >= kThreads; });
        response.ContentType = QStringLiteral("text/plain");
        response.ContentStream = all ? QByteArray("all") : QByteArray("alone");
        response.WriteHeader();
        response.WriteContent();
    };
    const int port = ActivateOnAFreePort(server, 23352);
    ASSERT_GT(port, 0);
    std::vector<std::thread> callers;
    std::atomic<int> together{0};
    for (int i = 0; i < kThreads; ++i)
        callers.emplace_back([&, i] {
            if (Get(port, "/c" + QByteArray::number(i)).body == "all")
                ++together;
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(together.load(), kThreads);
    server.SetActive(false);

    // Stopped while its connection threads are still being started.
    for (int round = 0; round < 20; ++round) {
        http::THTTPServer quick;
        quick.MaxConnections = kThreads;
        // The copied handler still refers to the lock and the counter of this test, which are
        // declared earlier and outlive the second server.
        quick.OnCommandGet = server.OnCommandGet;
        // Each round begins again at port 23352, so a port that the round before had not given up
        // would be passed over.
        ASSERT_GT(ActivateOnAFreePort(quick, 23352), 0) << round;
        quick.SetActive(false);
        EXPECT_FALSE(quick.GetActive());
    }
}

TEST(HttpServerTest, ARequestThatTricklesInIsCutOffAtOneDeadlineWithoutHoldingAThread)
{
    http::THTTPServer server;
    // Far fewer threads than the 12 callers below. If a caller held a thread while sending its
    // head, four of them would be enough to keep the fresh request waiting.
    server.MaxConnections = 4;
    server.HeaderWaitTime = 1500;
    server.OnCommandGet = [](const http::TRequestInfo& request, http::TResponseInfo& response) {
        response.ContentType = QStringLiteral("text/plain");
        response.ContentStream = request.RawHTTPCommand;
        response.WriteHeader();
        response.WriteContent();
    };
    const int port = ActivateOnAFreePort(server, 23224);
    ASSERT_GT(port, 0);
    // Three callers a connection thread, a byte each 100 ms: far within the 1 s read time-out.
    SlowCallers slow(port, 12, 100);
    ASSERT_EQ(slow.Connected(), 12u);
    const HttpAnswer fresh = Get(port, "/fresh");
    // Checked right after the answer, to show that it came while slow callers were still
    // connected.
    EXPECT_TRUE(slow.Trickling());
    EXPECT_EQ(fresh.body, QByteArray("GET /fresh HTTP/1.1"));
    // Has to come before Stop, which would leave -1 for callers that were not cut and so fail the
    // bound below. That bound of 1400 leaves 100 ms of play under the HeaderWaitTime of 1500.
    ASSERT_TRUE(slow.WaitAllCut(kWaitMs));
    // Not before it: each one was cut by the deadline, not by a read time-out.
    for (const long long cut : slow.Stop())
        EXPECT_GE(cut, 1400);
    // A request that arrives whole in pieces, within the deadline, is served.
    http::TTCPClient pieces;
    pieces.Port = port;
    ASSERT_TRUE(pieces.Connect());
    // The path itself is split between two writes, so the server has to join the parts before it
    // can read the request line.
    ASSERT_TRUE(pieces.Write("GET /pie"));
    ASSERT_TRUE(pieces.Write("ces HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    ASSERT_TRUE(pieces.Write("Connection: close\r\n\r\n"));
    EXPECT_TRUE(pieces.ReadAll().endsWith("GET /pieces HTTP/1.1"));
    server.SetActive(false);
}

// ---------------------------------------------------------------------------------------
// Port choice, the registry values, the messages and the single copy

TEST_F(LxServerTest, AConfiguredFreePortIsUsedAndPublished)
{
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), 23087);
    // An old address that the server must replace with its own when it publishes its port.
    OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), QStringLiteral("http://stale/"));
    // Created before the server starts, so that its first broadcast finds the window.
    BroadcastWatcher watcher;
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 23080));
    // The scan would begin at 23080, so getting 23087 shows that the configured port is tried
    // before it.
    EXPECT_EQ(WaitForPort(), 23087);
    EXPECT_EQ(RegistryPort(), 23087);
    EXPECT_EQ(RegistryURI(), QStringLiteral("http://127.0.0.1:23087/"));
    QString program;
    // The empty value name addresses the default value of the key, where the server records its
    // program path.
    OstRegReadString(win::HKEY_CURRENT_USER, KesServerRegKey, QString(), program);
    EXPECT_EQ(program, ProgFolder() + QStringLiteral("lxserver"));
    QString run;
    OstRegReadString(win::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                     QStringLiteral("Folvane Viewer Service Server"), run);
    // Windows starts the programs listed under this Run key when a user logs on.
    EXPECT_EQ(run, ProgFolder() + QStringLiteral("lxserver"));
    int first = 0;
    OstRegReadInteger(win::HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main"),
                      QStringLiteral("DisableFirstRunCustomize"), first);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(watcher.WaitFor(23087));

    const win::HWND window = ServerWindow();
    // Of the values sent here, 2 asks for the port; 1 and 7 are answered with 0.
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
    // In the first round the configured port is busy. In the second it is 50000, where this test
    // sets up no listener, and it is passed over all the same. Both rounds then scan from 23096:
    // that port and 23097 are taken, so 23098 is used.
    for (const int configured : {23096, 50000}) {
        // Something else listens on the configured port and on the first port of the scan.
        http::THTTPServer busyConfigured;
        busyConfigured.DefaultPort = 23096;
        ASSERT_TRUE(busyConfigured.SetActive(true));
        http::THTTPServer busyFirst;
        busyFirst.DefaultPort = 23097;
        ASSERT_TRUE(busyFirst.SetActive(true));
        // Written in each round, because the server of the round before has stored its own port
        // here.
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
    // SendMessage returns when the server has handled the message. The registry is read right
    // afterwards without a wait, so the new values have to be published before the reply.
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
    // Both lines in this order: the first start and the move are logged once each, in the same run
    // of the program.
    EXPECT_EQ(log.filter(QStringLiteral("Server Port=")),
              QStringList({QStringLiteral("Server Port=23112"), QStringLiteral("Server Port=23113")}));
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerTest, WithoutAConfiguredPortTheScanStartsAt55355)
{
    TestProcess server;
    ASSERT_TRUE(StartServer(server, 0));
    const int port = WaitForPort();
    // A lower bound and not an exact value, since something else on the machine may be using the
    // first port.
    ASSERT_GE(port, 55355);
    // A port that was passed over has to have a listener. If the server reports 55357, then 55355
    // and 55356 must both accept a connection.
    for (int below = 55355; below < port; ++below) {
        http::TTCPClient probe;
        probe.Port = below;
        EXPECT_TRUE(probe.Connect()) << below << " was free but passed over";
    }
    EXPECT_EQ(RegistryPort(), port);
    EXPECT_TRUE(StopServer(server));
}

TEST_F(LxServerTest, ASecondCopyEndsAtOnceAndACopyBesideTheLauncherRuns)
{
    TestProcess first;
    ASSERT_TRUE(StartServer(first, 23128));
    const int port = WaitForPort();
    ASSERT_GT(port, 0);
    const QString uri = RegistryURI();

    TestProcess second;
    // The second copy does start as a process; it then ends by itself with exit code 0 and leaves
    // the published port and address as they were.
    ASSERT_TRUE(StartServer(second, 23128));
    ASSERT_TRUE(second.WaitForExit(kWaitMs));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(RegistryURI(), uri);
    EXPECT_EQ(RegistryPort(), port);
    EXPECT_TRUE(Get(port, "/").ok);
    EXPECT_TRUE(StopServer(first));

    // The launcher is installed in the same program folder: the server there is the one.
    WriteFile(ProgFolder() + QStringLiteral("FolvaneViewer"), "launcher");
    TestProcess beside;
    ASSERT_TRUE(StartServer(beside, 23128));
    const int besidePort = WaitForPort();
    ASSERT_GT(besidePort, 0);
    EXPECT_EQ(RegistryURI(), QStringLiteral("http://127.0.0.1:%1/").arg(besidePort));
    EXPECT_TRUE(Get(besidePort, "/").ok);
    EXPECT_TRUE(StopServer(beside));
}

namespace {

// A small file system of the test's own, mounted for its scope (which needs root).
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(folder)
    {
        // mount needs an existing folder to attach to.
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=1m"), QStringLiteral("tmpfs"), folder});
        // Three things can go wrong: mount does not start or finish in time, it crashes, or it
        // reports a failure such as missing rights. In each case the disk counts as not mounted.
        mounted_ = mount.waitForFinished(20000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        // The process's own error text covers a mount program that could not be started and so
        // wrote nothing.
        why_ = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() + mount.errorString();
    }
    ~SmallDisk()
    {
        // Unmounts just what this object has mounted. The option -l detaches the folder even if a
        // file in it is still open.
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    bool Mounted() const { return mounted_; }
    const QString& Why() const { return why_; }
    // Writes until the file system is full.
    bool Fill() const
    {
        QFile fill(folder_ + QStringLiteral("/fill"));
        if (!fill.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        // The flush matters: a write may succeed into the buffer alone, and the full disk would
        // then show up later. The loop ends at the first short write or failed flush.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
        fill.close();
        // The file stays in place to keep the space in use. Full means here that less than one
        // further block of 4096 bytes is free.
        return QStorageInfo(folder_).bytesAvailable() < 4096;
    }

private:
    QString folder_;
    bool mounted_ = false;
    QString why_;
};

} // namespace

TEST_F(LxServerTest, OnAFullDiskItSaysWhyAndEndsWithAFailure)
{
    SmallDisk disk(ScratchFolder() + QStringLiteral("/disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << "a full disk is made with a small tmpfs mount, which needs root: " << disk.Why().toStdString();
    // A complete installation whose data lie on the disk that is then filled.
    const QString bundle = ScratchFolder() + QStringLiteral("/disk/root");
    // Switches the root for the registry values below and back again afterwards. They have to be
    // written before Fill(), which leaves no room for them.
    UseRoot(bundle);
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                      ProgFolder() + QStringLiteral("lxreader"));
    UseRoot(Root());
    ASSERT_TRUE(disk.Fill());

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program runs from the usual program folder, but its root lies on the full disk. The
    // environment is set up here because the test needs a root other than Root() and has to read
    // the error output.
    environment.insert(QStringLiteral("FOLVANE_ROOT"), bundle);
    environment.insert(QStringLiteral("FOLVANE_LXSERVER_PORTS"), QStringLiteral("23256-23271"));
    server.setProcessEnvironment(environment);
    server.start(ProgFolder() + QStringLiteral("lxserver"), {});
    ASSERT_TRUE(server.waitForStarted(kWaitMs));
    // Said before the data folders are tried (which takes their waits) and named as it is.
    ASSERT_TRUE(server.waitForFinished(6 * kWaitMs));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 2 tells a reported failure from a crash and from the 0 of a second
    // copy.
    EXPECT_EQ(server.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(server.readAllStandardError());
    EXPECT_TRUE(error.startsWith(QLatin1String("lxserver: The disk of the data folder is full ("))) << error.toStdString();
    EXPECT_TRUE(error.trimmed().endsWith(QLatin1String(": the server does not start"))) << error.toStdString();
}

TEST_F(LxServerTest, AnIncompleteInstallationOrAnUnfinishedUpdateKeepsItFromStarting)
{
    // The incomplete installation comes first. The second round writes the version without its
    // star again, so that the update file is the one thing left to stop the server.
    for (const bool update : {false, true}) {
        if (update) {
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"),
                              QStringLiteral("2.10"));
            WriteFile(KesGetIOManager()->GetUpdProcFileName(), "state=converting\r\n");
        } else {
            // The star before the version marks an installation that has not been finished.
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"),
                              QStringLiteral("*2.10"));
        }
        TestProcess server;
        ASSERT_TRUE(StartServer(server, 23144));
        // The process has to end by itself, so there is no StopServer here. Neither a window nor
        // an address may be left behind for a client to find.
        ASSERT_TRUE(server.WaitForExit(kWaitMs)) << update;
        EXPECT_EQ(ServerWindow(), win::HWND(0)) << update;
        EXPECT_EQ(RegistryURI(), QStringLiteral("<none>")) << update;
    }
}
