#include "DownloadTestSupport.h"
#include "LoopbackServers.h"

#include "LxDownloadTaskCollection.h"
#include "OstUzpUtl.h"

#include "InstalledSuite.h"

#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace win;

namespace {

// ---- The task list ----

TEST_F(DownloadTest, TaskListKeepsOneTaskPerModelOrVersionAndNeedsALanguage)
{
    const QString file = DownloadFolder() + QStringLiteral("lxdltask.xml");
    // Of the six entries two are kept. The second repeats the first's model in other letter case,
    // the third has no file, the fourth has a type the list does not take, and the sixth repeats
    // viewer version 2.1. The leading byte order mark and the lower-case type "manual" must not
    // cost the first entry.
    WriteFile(file, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n"
                    "<dltask owner=\"4294967294\" langid=\"65545\">\r\n"
                    "<item type=\"manual\" model=\"FVA100ENG\" version=\"1-B\" display=\"A\" title=\"T\" url1=\"http://h/a\" "
                    "file=\"/d/a.fol\"/>\r\n"
                    "<ITEM type=\"MANUAL\" model=\"fva100eng\" version=\"1-C\" display=\"A\" url1=\"http://h/a2\" file=\"/d/b.fol\"/>\r\n"
                    "<item type=\"MANUAL\" model=\"NOFILE\" display=\"A\" url1=\"http://h/a\"/>\r\n"
                    "<item type=\"OTHER\" model=\"X\" display=\"A\" url1=\"http://h/x\" file=\"/d/x\"/>\r\n"
                    "<item type=\"VIEWER\" version=\"2.1\" display=\"Viewer 2.1\" url1=\"https://h/v?a=1&amp;b=2\" "
                    "file=\"/d/v.zip\" arcroot=\"setup\" instlid=\"0411\" actvlid=\"0009\"/>\r\n"
                    "<item type=\"VIEWER\" version=\"2.1\" display=\"again\" url1=\"http://h/v2\" file=\"/d/v2.zip\"/>\r\n"
                    "</dltask>\r\n");
    TLxDownloadTaskCollection tasks;
    ASSERT_EQ(tasks.LoadFromFile(file, true), 2);
    // With true as second argument, a list that was taken is deleted, so it cannot be read twice.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(tasks.Owner, HWND(0xFFFFFFFE)); // an unsigned window handle
    // 65545 is 0x10009, which leaves 9 once the high word is dropped.
    EXPECT_EQ(tasks.LangId, 9u);              // only the low 16 bits
    EXPECT_EQ(tasks.GetItem(0)->Url1, QStringLiteral("http://h/a"));
    EXPECT_EQ(tasks.GetItem(1)->Kind, mdtkVIEWER);
    // A viewer entry has no model, so its version stands in the Model field and serves as the key
    // for finding duplicates.
    EXPECT_EQ(tasks.GetItem(1)->Model, QStringLiteral("2.1"));
    EXPECT_EQ(tasks.GetItem(1)->Url1, QStringLiteral("https://h/v?a=1&b=2"));
    // Positions count the kept tasks from 1: this entry is the fifth in the file but gets 2.
    EXPECT_EQ(tasks.GetItem(1)->Position, 2);
    EXPECT_EQ(tasks.GetItem(1)->State, mdtsWAIT);
    bool allDone = false;
    // Both tasks still wait, so the first in list order is returned and allDone stays false.
    EXPECT_EQ(tasks.FindNextTask(allDone), tasks.GetItem(0));
    EXPECT_FALSE(allDone);

    // The item is complete, but a language of 0 makes the whole list invalid: the result is -1,
    // not a count of tasks.
    WriteFile(file, "<dltask owner=\"1\" langid=\"0\"><item type=\"MANUAL\" model=\"M\" display=\"A\" url1=\"u\" file=\"f\"/></dltask>");
    EXPECT_EQ(tasks.LoadFromFile(file, false), -1);
    // A list that another user could have put there is not taken, nor removed.
    const QString elsewhere = Root() + QStringLiteral("/list.xml");
    // Owner, language and item are all acceptable here, so the symbolic link is the one thing left
    // that can cause the refusal.
    WriteFile(elsewhere, "<dltask owner=\"1\" langid=\"9\"><item type=\"MANUAL\" model=\"M\" display=\"A\" url1=\"u\" file=\"f\"/></dltask>");
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(elsewhere, file));
    EXPECT_EQ(tasks.LoadFromFile(file, true), -1);
    // QFile::exists follows links, so this shows that both the link and the list behind it are
    // still there.
    EXPECT_TRUE(QFile::exists(file));
}

// ---- The service program ----

// Messages a viewer hears from the service.
class ViewerStandIn {
public:
    // The window carries the viewer's class name, so that the service can take it for a running
    // viewer. Its procedure captures this, so the object must stay at one address; the fixture
    // holds it through a unique_ptr.
    ViewerStandIn()
    {
        WindowParams params;
        params.className = KesLXReaderClassName;
        const UINT converted = KesMsgLxDbConvResMessage();
        const UINT service = KesMsgLxDlfSrvService();
        params.proc = [this, converted, service](const WindowMessage& m) -> LRESULT {
            if (m.msg == converted && m.wParam == 20)
                ++Converted;
            // One message number serves two purposes: a non-zero lParam is counted as progress,
            // zero as a change of state.
            if (m.msg == service && m.wParam == 200)
                ++(m.lParam ? Progress : StateChanges);
            return DefWindowProc(m);
        };
        hwnd_ = CreateWindow(params);
    }
    ~ViewerStandIn() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
    int Converted = 0;
    int Progress = 0;
    int StateChanges = 0;

private:
    HWND hwnd_ = 0;
};

// Runs the real service program against local servers. The environment has to be complete before
// StartService, since a child process takes its copy when it starts; a test that needs other
// values pushes them into env_ first.
class ServiceTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        viewerWindow_ = std::make_unique<ViewerStandIn>();
        MarkSuiteInstalled();
        samples_ = Root() + QStringLiteral("/samples");
        // Cuts the service's watchdog times to a hundredth, so that a stalled download is noticed
        // within a test's patience. The close test sets 100 again.
        env_.push_back(std::make_unique<ScopedEnv>("FOLVANE_LXDLFSRV_TIME_PERCENT", QByteArray("1")));
        ASSERT_TRUE(dataShare_.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
        ASSERT_FALSE(dataShare_.WaitForLine(QStringLiteral("ready")).isEmpty());
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override
    {
        // The polite request comes first so that the service can end by itself, and Kill then
        // covers one that did not. The viewer window goes after the service, which may still
        // report to it, and the base class goes last because it undoes the environment.
        if (service_.IsRunning()) {
            SendService(10, 1);
            service_.WaitForExit(kWaitMs);
        }
        service_.Kill();
        dataShare_.Kill();
        viewerWindow_.reset();
        DownloadTest::TearDown();
    }
    // Must run before Serve, which reads the sample files at once. ASSERT macros need a void
    // function, and a failure returns from this helper, not from the test that called it.
    void MakeSamples()
    {
        TestProcess makefol;
        ASSERT_TRUE(makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), samples_}));
        ASSERT_TRUE(makefol.WaitForExit(60000));
        ASSERT_EQ(makefol.ExitCode(), 0);
    }
    // A gated reply is sent in chunks and held back until OpenGate, which keeps a download
    // unfinished for as long as a test needs.
    void Serve(const std::string& path, const QString& file, bool gated = false)
    {
        LoopbackReply reply;
        reply.body = ReadFile(file).toStdString();
        reply.kind = gated ? LoopbackReply::Chunked : LoopbackReply::Plain;
        reply.gated = gated;
        server_.Reply(path, reply);
    }
    // Builds one list entry as plain text without XML escaping, so the values passed in must not
    // contain quotes, ampersands or angle brackets. The version is derived from the model:
    // FVA100ENG gives 1-FVA100ENG.
    QByteArray Item(const char* type, const QString& model, const std::string& path, const QString& file,
                    const QByteArray& extra = QByteArray())
    {
        return QByteArray("<item type=\"") + type + "\" model=\"" + model.toUtf8() + "\" version=\"1-" + model.toUtf8() +
               "\" display=\"" + model.toUtf8() + "\" title=\"Manual " + model.toUtf8() + "\" url1=\"" +
               QByteArray::fromStdString(server_.Url(path)) + "\" file=\"" + file.toUtf8() + "\" " + extra + "/>\r\n";
    }
    void WriteTasks(const QByteArray& items)
    {
        WriteFile(DownloadFolder() + QStringLiteral("lxdltask.xml"),
                  "<dltask owner=\"" + QByteArray::number(Viewer().Handle()) + "\" langid=\"9\">\r\n" + items + "</dltask>\r\n");
    }
    // Waits for the service's window as well as the process, because SendService needs that window
    // as its target.
    bool StartService()
    {
        return service_.Start(TestProcess::ProgramPath(QStringLiteral("lxdlfsrv"))) &&
               WaitUntil([] { return KesFindDownloadServerWindow() != 0; }, kWaitMs, WaitPump::Messages);
    }
    // As the tests use it, wParam 1 makes a running service read a new list, 200 asks whether it
    // is busy, and 10 with lParam 0 asks whether the work is unfinished: 0 means all done, 1 means
    // something failed. 10 with lParam 1 ends the service. The window is looked up on each call,
    // so no stale handle is kept.
    LRESULT SendService(WPARAM wParam, LPARAM lParam)
    {
        return SendMessage(KesFindDownloadServerWindow(), KesMsgLxDlfSrvService(), wParam, lParam);
    }
    QString Log() const
    {
        return QString::fromUtf8(ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdlfsrv.log")));
    }
    // Reads the log afresh on each poll and accepts more than count matches, since the service may
    // log the text again between two polls.
    bool WaitForLog(const QString& text, int count = 1)
    {
        return WaitUntil([&] { return Log().count(text) >= count; }, 60000, WaitPump::Messages);
    }

    QString samples_;
    TestProcess dataShare_;
    TestProcess service_;
    // false means plain HTTP; the viewer setup test makes a second server with true for HTTPS.
    LoopbackServer server_{false};
    // Made in the test's own bundle, where the service broadcasts.
    std::unique_ptr<ViewerStandIn> viewerWindow_;
    ViewerStandIn& Viewer() const { return *viewerWindow_; }
};

// Six entries lead to two conversions: the repeated FVA100ENG is dropped, the error page is
// rejected, /gone.fol has no reply registered, and the last target lies outside the download
// folder.
TEST_F(ServiceTest, ManualsAreConvertedOneAfterAnotherAndAFailureEndsWithRetry)
{
    MakeSamples();
    Serve("/a.fol", samples_ + QStringLiteral("/FVA100ENG_B.fol"));
    Serve("/b.fol", samples_ + QStringLiteral("/FVB200ENG_A.fol"));
    // A server that answers with its own error page as a good reply.
    LoopbackReply page;
    page.body = "<html><head><title>Maintenance</title></head><body>Back soon</body></html>";
    page.contentType = "text/html";
    server_.Reply("/page.fol", page);
    const QString folder = DownloadFolder();
    WriteTasks(Item("MANUAL", QStringLiteral("FVA100ENG"), "/a.fol", folder + QStringLiteral("a.fol")) +
               Item("MANUAL", QStringLiteral("FVA100ENG"), "/a.fol", folder + QStringLiteral("a2.fol")) +
               Item("MANUAL", QStringLiteral("FVB200ENG"), "/b.fol", folder + QStringLiteral("b.fol")) +
               Item("MANUAL", QStringLiteral("FVP300ENG"), "/page.fol", folder + QStringLiteral("p.fol")) +
               Item("MANUAL", QStringLiteral("FVZ900ENG"), "/gone.fol", folder + QStringLiteral("z.fol")) +
               Item("MANUAL", QStringLiteral("FVOUT"), "/a.fol", Root() + QStringLiteral("/outside.fol")));
    ASSERT_TRUE(StartService());
    // A second start ends at once and leaves the first alone.
    TestProcess second;
    ASSERT_TRUE(second.Start(TestProcess::ProgramPath(QStringLiteral("lxdlfsrv"))));
    ASSERT_TRUE(second.WaitForExit(kWaitMs));

    ASSERT_TRUE(WaitUntil([&] { return Viewer().Converted == 2 && Log().contains(QStringLiteral("Download Error - RequestQueryDownload")); },
                          90000, WaitPump::Messages))
        << Log().toStdString();
    // The log line can appear before the service has come to rest, so the test waits for it to be
    // idle before asking for the final result.
    ASSERT_TRUE(WaitUntil([&] { return SendService(200, 0) == 0; }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(SendService(10, 0), 1); // ended with a failure: not finished
    // A single hit shows that neither the repeated model nor the task with the outside target led
    // to a request.
    EXPECT_EQ(server_.Hits("/a.fol"), 1);
    EXPECT_EQ(server_.Hits("/b.fol"), 1);
    // A failed task is not tried again by itself; it stays failed until the user asks for a retry.
    EXPECT_EQ(server_.Hits("/gone.fol"), 1);
    EXPECT_EQ(server_.Hits("/page.fol"), 1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("p.fol"))); // the error page is not kept
    EXPECT_TRUE(Log().contains(QStringLiteral("Download Error \"http")));
    EXPECT_GT(Viewer().Progress, 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("a.fol"))); // converted packages are removed
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/outside.fol")));
    EXPECT_TRUE(Log().contains(QStringLiteral("target outside the download folder")));
    EXPECT_TRUE(QDir(KesGetIOManager()->GetDataRootDatabaseFolder()).exists());
    EXPECT_EQ(SendService(10, 1), 1);
    ASSERT_TRUE(service_.WaitForExit(kWaitMs));
}

TEST_F(ServiceTest, ViewerSetupUnpacksInTheFirstLanguageTheSetupHasAndComesOverHttpsOnly)
{
    const QString source = Root() + QStringLiteral("/setupsrc/setup/");
    QDir().mkpath(source);
    // The German entry names no transform, although de.mst is packed below. A transform may
    // therefore be installed only when setup.dat names one, not because a matching file exists.
    WriteFile(source + QStringLiteral("setup.dat"),
              "<language exefile=\"setup\" install=\"i\">\r\n"
              "<lang clcd=\"de-DE\" lgcd=\"de\" langid=\"0007\"><item name=\"file\" value=\"de.msi\"/></lang>\r\n"
              "<lang clcd=\"ja-JP\" lgcd=\"ja\" langid=\"0411\"><item name=\"file\" value=\"ja.msi\"/>"
              "<item name=\"trans\" value=\"ja.mst\"/></lang>\r\n"
              "<lang clcd=\"en-US\" lgcd=\"en\" langid=\"0009\"><item name=\"FILE\" value=\"en.msi\"/>"
              "<item name=\"trans\" value=\"en.mst\"/><item name=\" 101 \" value=\"one\\ntwo\"/></lang>\r\n"
              "</language>\r\n");
    for (const char* language : {"de", "ja", "en"}) {
        WriteFile(source + QLatin1String(language) + QStringLiteral(".msi"), QByteArray(language) + " installer");
        WriteFile(source + QLatin1String(language) + QStringLiteral(".mst"), QByteArray(language) + " transform");
    }
    const QString archive = Root() + QStringLiteral("/viewer.zip");
    // The folder setup ends up at the top of the archive, which is what arcroot="setup" in the
    // task refers to.
    ASSERT_TRUE(TOstUzp::CompressDir(archive, Root() + QStringLiteral("/setupsrc"), 0));
    // The setup comes from a verified server; the module trusts the test's certificate.
    const QString ca = Root() + QStringLiteral("/ca.pem");
    LoopbackServer secure(true, ca.toStdString());
    LoopbackReply setup;
    setup.body = ReadFile(archive).toStdString();
    secure.Reply("/viewer.zip", setup);
    ASSERT_TRUE(secure.Start());
    // Has to be stored before the service starts its first download, or the server's certificate
    // could not be verified.
    OstRegWriteString(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DownloadCAFile"), ca);
    const QString target = DownloadFolder() + QStringLiteral("viewer.zip");
    const auto viewerTask = [&](const std::string& url, const char* languages) -> QByteArray {
        return QByteArray("<item type=\"VIEWER\" version=\"3.0\" display=\"Viewer 3.0\" url1=\"") +
               QByteArray::fromStdString(url) + "\" file=\"" + target.toUtf8() + "\" arcroot=\"setup\" " + languages +
               "/>\r\n";
    };
    QString installer;
    KesGetUpdateSetupFile(false, installer);
    const QString folder = QFileInfo(installer).path() + QLatin1Char('/');
    // The installation language is tried first, then the active one, then English. 0411 is in
    // setup.dat, so ja wins; 0C0A is not, so 0007 gives de; with 0C0A twice neither is found and
    // en is left. The second case also shows that the transform unpacked by the first does not
    // stay behind.
    struct Case {
        const char* languages;
        QByteArray installer;
        QByteArray transform; // empty: none
    } cases[] = {
        {"instlid=\"0411\" actvlid=\"0007\"", "ja installer", "ja transform"},
        {"instlid=\"0C0A\" actvlid=\"0007\"", "de installer", ""},
        {"instlid=\"0C0A\" actvlid=\"0C0A\"", "en installer", "en transform"},
    };
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages);
        WriteTasks(viewerTask(secure.Url("/viewer.zip"), c.languages));
        // The running service takes each further list when told.
        if (!started)
            ASSERT_TRUE(started = StartService());
        else
            ASSERT_EQ(SendService(1, 0), 1);
        ASSERT_TRUE(WaitUntil([&] { return SendService(10, 0) == 0; }, 60000, WaitPump::Messages)) << Log().toStdString();
        EXPECT_EQ(ReadFile(installer), c.installer);
        EXPECT_EQ(ReadFile(folder + QStringLiteral("language.mst")), c.transform);
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("setup.dat")));
        EXPECT_FALSE(QFile::exists(target)); // unpacked: the archive goes
    }
    // Three cases, three requests: an earlier download is not reused for the next list.
    EXPECT_EQ(secure.Hits("/viewer.zip"), 3);

    // A setup offered over plain HTTP is not fetched.
    LoopbackReply plainSetup;
    // The same bytes as before, so the scheme of the address is the only reason for the refusal.
    plainSetup.body = setup.body;
    server_.Reply("/viewer.zip", plainSetup);
    WriteTasks(viewerTask(server_.Url("/viewer.zip"), "instlid=\"0009\""));
    ASSERT_EQ(SendService(1, 0), 1);
    ASSERT_TRUE(WaitForLog(QStringLiteral("a viewer setup is fetched over HTTPS only"))) << Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return SendService(200, 0) == 0 && SendService(10, 0) == 1; }, kWaitMs,
                          WaitPump::Messages));
    // No hit at all: the address is refused before a request is made, not after the reply arrives.
    EXPECT_EQ(server_.Hits("/viewer.zip"), 0);
}

TEST_F(ServiceTest, CloseDuringADownloadStopsAndNoRestartsIt)
{
    MakeSamples();
    Serve("/a.fol", samples_ + QStringLiteral("/FVA100ENG_B.fol"), true);
    const QString answers = Root() + QStringLiteral("/answers.txt");
    // The service's message box takes its answer from this file, so nobody has to click.
    WriteFile(answers, "IDNO\n");
    env_.push_back(std::make_unique<ScopedEnv>("FOLVANE_MSGBOX_SCRIPT", QFile::encodeName(answers)));
    // The watchdog's own times: only the close question restarts the download here.
    env_.push_back(std::make_unique<ScopedEnv>("FOLVANE_LXDLFSRV_TIME_PERCENT", QByteArray("100")));
    WriteTasks(Item("MANUAL", QStringLiteral("FVA100ENG"), "/a.fol", DownloadFolder() + QStringLiteral("a.fol")));
    ASSERT_TRUE(StartService());
    // The closed gate keeps the download from finishing, so the close request surely meets a
    // service that is busy.
    ASSERT_TRUE(WaitUntil([&] { return server_.Hits("/a.fol") == 1 && SendService(200, 0) == 1; }, kWaitMs,
                          WaitPump::Messages));
    // The close question is answered No: the stopped task starts again.
    PostMessage(KesFindDownloadServerWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return server_.Hits("/a.fol") == 2; }, kWaitMs, WaitPump::Messages)) << Log().toStdString();
    server_.OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return Viewer().Converted == 1; }, 90000, WaitPump::Messages)) << Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return SendService(10, 0) == 0; }, kWaitMs, WaitPump::Messages));
    // One log entry for the first start and one for the restart. With no timeout entry beside
    // them, the restart must come from the answer No and not from the watchdog.
    EXPECT_EQ(Log().count(QStringLiteral("mdswsDOWNLOAD - ")), 2);
    EXPECT_EQ(Log().count(QStringLiteral("Timeout Retry download")), 0);
}

// The gate stays closed, so no reply completes and the watchdog, running at a hundredth of its
// times, has to step in.
TEST_F(ServiceTest, StalledDownloadIsStartedAgain)
{
    MakeSamples();
    Serve("/a.fol", samples_ + QStringLiteral("/FVA100ENG_B.fol"), true);
    WriteTasks(Item("MANUAL", QStringLiteral("FVA100ENG"), "/a.fol", DownloadFolder() + QStringLiteral("a.fol")));
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(WaitForLog(QStringLiteral("Timeout Retry download"))) << Log().toStdString();
    // At least two, not exactly two: the watchdog may fire again while the gate is still closed.
    ASSERT_TRUE(WaitUntil([&] { return server_.Hits("/a.fol") >= 2; }, kWaitMs, WaitPump::Messages));
    server_.OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return Viewer().Converted == 1; }, 90000, WaitPump::Messages)) << Log().toStdString();
}

} // namespace
