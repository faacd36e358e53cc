// The database server: its stop list, work list and request decoding in process, and the
// program itself as other programs meet it.

#include "InstalledSuite.h"
#include "FindFixture.h"
#include "IOManagerTest.h"
#include "SharedDocsFixture.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxDBServer.h"

#include "OstRegUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

// Some tests call the server's classes in this process. Others start lxdbsrv as a process of its
// own and judge it from outside: by its log, its window, its answers to messages, the files it
// makes or removes, and its exit.
class DBServerTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
    }

    // A log that does not exist yet reads as empty text rather than as a failure, so a test may
    // start polling before the server has written its first line.
    QString LogText() const
    {
        QFile f(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Each poll reads the whole log again, and the text may stand anywhere in it. A line left by
    // an earlier server of the same test therefore matches too, unless the test removes the log
    // between the two starts.
    bool WaitForLog(const QString& text, int timeoutMs = 20000) const
    {
        return WaitUntil([&] { return LogText().contains(text); }, timeoutMs, WaitPump::None);
    }

    // The ASSERT needs a function that returns void, and when it fails it ends this function only,
    // not the calling test. The file is closed by the destructor of command, so its content is
    // complete on return.
    static void WriteSetupCommand()
    {
        QDir().mkpath(KesGetIOManager()->GetTempFolder());
        QFile command(KesGetDBServerCommandFileName());
        ASSERT_TRUE(command.open(QIODevice::WriteOnly));
        command.write("\xEF\xBB\xBFSETUP\r\n");
    }

    // Starts lxdbsrv and waits for its window.
    win::HWND StartServer(TestProcess& server, const QString& program = QString())
    {
        EXPECT_TRUE(server.Start(program.isEmpty() ? TestProcess::ProgramPath(QStringLiteral("lxdbsrv")) : program));
        win::HWND window = 0;
        // The lambda stores the handle, so the poll that succeeds leaves it in window. After a
        // timeout 0 is returned, and since EXPECT does not stop the test, callers check the handle
        // with ASSERT_NE before they use it. The search is not tied to the process just started,
        // so an earlier server must have ended first.
        EXPECT_TRUE(WaitUntil([&] { return (window = KesFindDBServerWindow()) != 0; }, 20000, WaitPump::None));
        return window;
    }
};

TEST_F(DBServerTest, StopRequestsLapseAfterTwoMinutesUnlessRenewed)
{
    // The clock is handed in as a lambda, so the test moves time by changing now and does not
    // sleep.
    qint64 now = 1000000;
    TLxDBSrvRequestStopCollection list([&now] { return now; });
    EXPECT_FALSE(list.HasActiveRequests());
    list.AddRequester(1);
    list.AddRequester(2);
    list.RemoveRequester(1);
    EXPECT_TRUE(list.HasActiveRequests());
    now += 60000;
    // Requester 1 comes back at 1060000 and holds until 1180000, while requester 2 still counts
    // from 1000000 and holds until 1120000. The next check, at 1119999, is one millisecond before
    // that.
    list.AddRequester(1);
    now += 60000 - 1;
    EXPECT_TRUE(list.HasActiveRequests());
    EXPECT_EQ(list.GetCount(), 2);
    // At 1120000 requester 2 is exactly 120000 ms old and is out, so the limit itself no longer
    // counts as active. Requester 1 meets the same end at 1180000, after the last step of 60000.
    now += 1;
    // Requester 2 lapsed; requester 1 was renewed a minute later.
    EXPECT_TRUE(list.HasActiveRequests());
    EXPECT_EQ(list.GetCount(), 1);
    now += 60000;
    EXPECT_FALSE(list.HasActiveRequests());
}

TEST_F(DBServerTest, RebuildItemsComeBeforePreReadsInArrivalOrder)
{
    TLxDBUpdateCollection list;
    EXPECT_TRUE(list.AddItem(QStringLiteral("PRE1"), lxukPreRead, false));
    EXPECT_TRUE(list.AddItem(QStringLiteral("RB1"), lxukRebuild, false));
    EXPECT_TRUE(list.AddItem(QStringLiteral("PRI"), lxukPreRead, true));
    EXPECT_TRUE(list.AddItem(QStringLiteral("RB2"), lxukRebuild, false));
    EXPECT_FALSE(list.AddItem(QStringLiteral("rb1"), lxukRebuild, false));
    EXPECT_FALSE(list.AddItem(QStringLiteral("PRE1"), lxukDone, false));
    QStringList order;
    // NextItem can hand out an item again while nothing marks it done, so the loop stops at the
    // first name it has seen before. A null return would end it as well.
    while (TLxDBUpdateItem* item = list.NextItem()) {
        if (order.contains(item->Name))
            break;
        order << item->Name;
    }
    // Both rebuilds lead although PRE1 was added first. Among the pre-reads, PRI passes the older
    // PRE1 because it was added with true as its last argument.
    EXPECT_EQ(order, (QStringList{QStringLiteral("RB1"), QStringLiteral("RB2"), QStringLiteral("PRI"), QStringLiteral("PRE1")}));
    EXPECT_EQ(list.GetFrontCount(), 2);

    // With RB1 removed the front part shrinks from 2 to 1 and holds RB2 alone. RB3 then goes in at
    // index 1, right behind RB2 and before PRI and PRE1; a front count left at 2 would put it
    // behind PRI.
    list.Find(QStringLiteral("RB1"))->Kind = lxukDone;
    list.RemoveDone();
    EXPECT_EQ(list.GetFrontCount(), 1);
    EXPECT_TRUE(list.AddItem(QStringLiteral("RB3"), lxukRebuild, false));
    EXPECT_EQ(list.GetItem(1)->Name, QStringLiteral("RB3"));

    // A pre-read done is not queued again as a pre-read; a rebuild of it is.
    list.Find(QStringLiteral("PRE1"))->Kind = lxukPreReadDone;
    EXPECT_FALSE(list.AddItem(QStringLiteral("PRE1"), lxukPreRead, false));
    EXPECT_TRUE(list.AddItem(QStringLiteral("PRE1"), lxukRebuild, false));
}

TEST_F(DBServerTest, FailedRebuildIsRetriedOnceWhileItsRequestExists)
{
    TLxDBUpdateCollection list;
    list.AddItem(QStringLiteral("A"), lxukRebuild, false);
    list.AddItem(QStringLiteral("GONE"), lxukRebuild, false);
    list.AddItem(QStringLiteral("S"), lxukPreRead, false);
    list.Find(QStringLiteral("A"))->Kind = lxukFailed;
    list.Find(QStringLiteral("GONE"))->Kind = lxukFailed;
    list.Find(QStringLiteral("S"))->Kind = lxukPreReadSkipped;
    QStringList deleted;
    // has answers whether a request for the name still exists, here for A alone, and del records
    // what the list wants deleted. Both are handed in, so no request file is needed.
    const auto has = [](const QString& name) { return name == QLatin1String("A"); };
    const auto del = [&deleted](const QString& name) { deleted << name; };
    // A goes back to rebuild and S to pre-read, which makes the 2. GONE failed without a request
    // behind it: it is passed to del, leaves the list and is not counted.
    EXPECT_EQ(list.ResetItems(false, has, del), 2);
    EXPECT_EQ(list.Find(QStringLiteral("A"))->Kind, lxukRebuild);
    EXPECT_EQ(list.Find(QStringLiteral("S"))->Kind, lxukPreRead);
    EXPECT_EQ(list.Find(QStringLiteral("GONE")), nullptr);
    EXPECT_EQ(deleted, QStringList{QStringLiteral("GONE")});
    EXPECT_EQ(list.GetFrontCount(), 1);

    list.Find(QStringLiteral("A"))->Kind = lxukFailed;
    list.Find(QStringLiteral("S"))->Kind = lxukPreReadSkipped;
    // A second failure of A drops it though has still answers true for it, and S stays skipped, so
    // nothing is reset. The list has to remember the first retry; otherwise a manual that cannot
    // be built would be tried without end.
    EXPECT_EQ(list.ResetItems(false, has, del), 0);
    EXPECT_EQ(list.Find(QStringLiteral("A")), nullptr);
    EXPECT_EQ(list.Find(QStringLiteral("S"))->Kind, lxukPreReadSkipped);
}

TEST_F(DBServerTest, BusyWhileARequestFileWaitsOrARebuildIsNearTheHead)
{
    TLxDBUpdateCollection list;
    EXPECT_FALSE(KesDBUpdateIsBusy(list, 0));
    EXPECT_TRUE(KesDBUpdateIsBusy(list, 1));
    for (int i = 0; i < 4; ++i)
        list.AddItem(QStringLiteral("P%1").arg(i), lxukPreRead, false);
    list.AddItem(QStringLiteral("R"), lxukRebuild, false);
    EXPECT_TRUE(KesDBUpdateIsBusy(list, 0));
    // Writing Kind directly changes an item where it stands. The order becomes R, P0 to P3, LATE,
    // so the rebuild now lies at index 5, behind five pre-reads, and that far back it no longer
    // makes the server busy.
    list.Find(QStringLiteral("R"))->Kind = lxukPreRead;
    list.AddItem(QStringLiteral("LATE"), lxukPreRead, false);
    list.Find(QStringLiteral("LATE"))->Kind = lxukRebuild;
    EXPECT_FALSE(KesDBUpdateIsBusy(list, 0));
    list.ClearItems();
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("MDL_A"), QStringLiteral("t"), QStringLiteral("f")));
    EXPECT_TRUE(KesDBUpdateIsBusy(list, 0));
}

TEST_F(DBServerTest, RequestUpdateLanguageDecoding)
{
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 0x0411);
    // The low word is the first language and the high word the second. 0x00110409 gives 0x0409 and
    // 0x0011 with KesTwoLanguageId as the main value. With a high word of 0, as in 0x00000409, the
    // low word itself is the main value and the other two stay 0. A parameter of 0 falls back on
    // the LangID just written.
    struct Case {
        win::LPARAM lParam;
        TLxLanguageSelection selection;
    } cases[] = {
        {0x00110409, {KesTwoLanguageId, 0x0409, 0x0011}},
        {0x00000409, {0x0409, 0, 0}},
        {0, {0x0411, 0, 0}},
    };
    for (const Case& c : cases) {
        const TLxLanguageSelection s = KesDecodeRequestUpdateLanguage(c.lParam);
        EXPECT_TRUE(s == c.selection) << std::hex << c.lParam << ": " << s.Main << ' ' << s.First << ' ' << s.Second;
    }
}

TEST_F(DBServerTest, UserKeyIsDeletedOnlyWhenTheInstallMarkerIsMissing)
{
    const QString marker = KesGetIOManager()->GetUserFolder() + QStringLiteral("install.txt");
    const QString keep = QStringLiteral("KeepMe");
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, keep, QStringLiteral("1"));
    QDir().mkpath(QFileInfo(marker).path());
    // A marker that cannot be read (it holds no line) keeps the user's settings.
    QFile(marker).open(QIODevice::WriteOnly);
    EXPECT_FALSE(KesInitUserInstallInfo());
    QString value;
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, keep, value));

    QFile::remove(marker);
    // The running local web server's address outlives the reset; the rest goes.
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"),
                                  QStringLiteral("http://127.0.0.1:8123/")));
    ASSERT_TRUE(OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), 8123));
    const QString running = KesViewerRegKey + QStringLiteral("\\Running");
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, running, QStringLiteral("X"), QStringLiteral("1")));
    EXPECT_TRUE(KesInitUserInstallInfo());
    EXPECT_FALSE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, keep, value));
    EXPECT_FALSE(OstRegReadString(win::HKEY_CURRENT_USER, running, QStringLiteral("X"), value));
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), value));
    EXPECT_EQ(value, QStringLiteral("http://127.0.0.1:8123/"));
    int port = 0;
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), port));
    EXPECT_EQ(port, 8123);
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UserPathCode"), value));
    EXPECT_EQ(value, TLxFovIOManager::GetUserPathCode());
    // Initialised once: the next start leaves it alone.
    EXPECT_FALSE(KesInitUserInstallInfo());
}

TEST_F(DBServerTest, TwoRequestersStopTheServerAndOneReleaseKeepsItStopped)
{
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(KesRequestDBServerStop(1, true));
    ASSERT_TRUE(KesRequestDBServerStop(2, true));
    // Requester 1 lets go while requester 2 still holds the server, so the log says Stopping for
    // that release and Restart only for the last one. The number in brackets is the requester's,
    // in eight digits.
    ASSERT_TRUE(KesRequestDBServerStop(1, false));
    EXPECT_TRUE(WaitForLog(QStringLiteral("WM_LXDBSRV_REQUESTSTOP (00000001) Restart. - Stopping")));
    ASSERT_TRUE(KesRequestDBServerStop(2, false));
    EXPECT_TRUE(WaitForLog(QStringLiteral("WM_LXDBSRV_REQUESTSTOP (00000002) Restart. - Restart")));
    const QString log = LogText();
    EXPECT_EQ(log.count(QStringLiteral(") Stop.")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Restart. - Stopping")), 1);

    // A second start finds the first and ends without a window of its own.
    TestProcess second;
    ASSERT_TRUE(second.Start(TestProcess::ProgramPath(QStringLiteral("lxdbsrv"))));
    ASSERT_TRUE(second.WaitForExit(20000));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(server.IsRunning());
    // Posting only queues the message, so the test waits for the exit to be sure that the server
    // has ended.
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

TEST_F(DBServerTest, BusyAnswerWithARequestFileWaitingAndSetupStart)
{
    WriteSetupCommand();
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(KesQueryDBServerUpdating());
    // The names t and f need not lead anywhere: the file's presence alone changes the answer from
    // false to true.
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("MDL_A"), QStringLiteral("t"), QStringLiteral("f")));
    EXPECT_TRUE(KesQueryDBServerUpdating());
    // With "SETUP" the work begins a second after the start.
    EXPECT_TRUE(WaitForLog(QStringLiteral("Start Process. - "), 15000));
    EXPECT_FALSE(QFileInfo::exists(KesGetDBServerCommandFileName()));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

TEST_F(DBServerTest, MissingIndexDatabaseIsMadeAtTheStart)
{
    KesGetIOManager()->CreateLocalFolders(true, 0);
    const QString index = KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("folindex.osql");
    ASSERT_FALSE(QFileInfo::exists(index));
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(WaitForLog(QStringLiteral("MakeManualIndexDatabase - Created IndexDatabase")));
    EXPECT_TRUE(QFileInfo(index).size() > 0);
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));

    // An index that exists is kept: the next start makes none.
    ASSERT_TRUE(QFile::remove(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log")));
    TestProcess again;
    const win::HWND second = StartServer(again);
    ASSERT_NE(second, 0u);
    // The old log was removed, so this line comes from the second server. It has QueryCreate after
    // the dash, and the text that must be absent has Create there, so the one cannot be mistaken
    // for the other.
    EXPECT_TRUE(WaitForLog(QStringLiteral("MakeManualIndexDatabase - QueryCreateIndexDatabase")));
    EXPECT_FALSE(LogText().contains(QStringLiteral("MakeManualIndexDatabase - CreateIndexDatabase")));
    win::PostMessage(second, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(again.WaitForExit(20000));
}

TEST_F(DBServerTest, OfServersStartedTogetherOneRuns)
{
    std::vector<std::unique_ptr<TestProcess>> servers;
    for (int i = 0; i < 6; ++i) {
        servers.push_back(std::make_unique<TestProcess>());
        ASSERT_TRUE(servers.back()->Start(TestProcess::ProgramPath(QStringLiteral("lxdbsrv"))));
    }
    win::HWND window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = KesFindDBServerWindow()) != 0; }, 20000, WaitPump::None));
    // Counts the processes that have not ended, with a very short wait on each one so that the
    // count can be polled.
    const auto running = [&] {
        int n = 0;
        for (const auto& server : servers)
            n += server->WaitForExit(1) ? 0 : 1;
        return n;
    };
    // The wait accepts 0 as well as 1, and the exact check follows. If all six gave way to each
    // other, the wait would end at once and the next line would report it, instead of a timeout.
    EXPECT_TRUE(WaitUntil([&] { return running() <= 1; }, 20000, WaitPump::None));
    EXPECT_EQ(running(), 1);
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return running() == 0; }, 20000, WaitPump::None));
}

TEST_F(DBServerTest, ARunningServerReadsTheCommandFileWhenPoked)
{
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    WriteSetupCommand();
    ASSERT_TRUE(win::SendNotifyMessage(window, KesMsgLxDbSrvRequestUpdate(), 0, 0));
    // The server deletes the command file once it has taken it, so its disappearance is the sign
    // that the message was acted on.
    EXPECT_TRUE(WaitUntil([] { return !QFileInfo::exists(KesGetDBServerCommandFileName()); }, 10000, WaitPump::None));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

TEST_F(DBServerTest, ACopyBesideTheLauncherRuns)
{
    const QString folder = Root() + QStringLiteral("/install/");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("lxdbsrv")), folder + QStringLiteral("lxdbsrv")));
    QFile::setPermissions(folder + QStringLiteral("lxdbsrv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile(folder + QStringLiteral("FolvaneViewer")).open(QIODevice::WriteOnly);
    // The one installed copy lies in the program folder with the launcher.
    TestProcess copy;
    const win::HWND window = StartServer(copy, folder + QStringLiteral("lxdbsrv"));
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(copy.IsRunning());
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(copy.WaitForExit(20000));
}

TEST_F(DBServerTest, ServerRebuildsTheDerivedDatabaseARequestAsksFor)
{
    ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    // base is the common start of the manual's two databases, to which -T.osql and -F.osql are
    // added. The folder number 1 selects the manual databases and 3, further down, the derived
    // ones.
    const QString base = KesGetIOManager()->GetDatabaseFolder(true, 1, true, 0)
                         + TLxFovIOManager::GetManualSubPath(QStringLiteral("REQ"));
    MakeFixtureManual(base, {{1, "P1"}}, {{"P1", "p1.htm", "Guide", "Guide", 0, ""}, {"P1.A1", "p1.htm", "Step", "Text", 0, ""}});
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("REQ"), base + QStringLiteral("-T.osql"),
                                                            base + QStringLiteral("-F.osql")));
    WriteSetupCommand();
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    const QString derived = KesGetIOManager()->GetDatabaseFolder(true, 3, true, 0)
                            + TLxFovIOManager::GetManualSubPath(QStringLiteral("REQ-FX2.osql"));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(derived); }, 30000, WaitPump::None)) << LogText().toStdString();
    // The derived file may appear before the server has finished with the request. Waiting for the
    // end of the update keeps the next check from finding a request file that is about to be
    // deleted.
    EXPECT_TRUE(WaitUntil([] { return !KesQueryDBServerUpdating(); }, 20000, WaitPump::None));
    EXPECT_FALSE(QFileInfo::exists(KesGetIOManager()->GetRequestUpdateDBFile(QStringLiteral("REQ"))));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

TEST_F(DBServerTest, FirstStartOfAUserMakesTheCompletionDatabaseAndCopiesMissingFuzzyFiles)
{
    const QString inst = Root() + QStringLiteral("/inst/");
    QDir().mkpath(inst + QStringLiteral("fuzzy"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), inst + QStringLiteral("lxreader"));
    for (const char* name : {"a.xml", "b.xml"}) {
        QFile f(inst + QStringLiteral("fuzzy/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("installed");
    }
    KesGetIOManager()->CreateLocalFolders(true, 0);
    const QString target = KesGetIOManager()->GetDataShareFuzzyFolder();
    QDir().mkpath(target);
    {
        QFile own(target + QStringLiteral("b.xml"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("mine");
    }
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    // The copying and creating is over when this line is in the log; checking sooner could meet
    // files not made yet.
    EXPECT_TRUE(WaitForLog(QStringLiteral("UpdateUserData - End"))) << LogText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(KesGetIOManager()->GetUserFolder() + QStringLiteral("fovacomp.osql")));
    QFile copied(target + QStringLiteral("a.xml"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("installed"));
    QFile kept(target + QStringLiteral("b.xml"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

TEST_F(DBServerTest, ChangedSharingStartsTheWorkOver)
{
    KesGetIOManager()->CreateLocalFolders(true, 0);
    WriteSetupCommand();
    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    // The first pass must have begun before the sharing changes, or the server would simply start
    // with the new settings and there would be nothing to start over.
    ASSERT_TRUE(WaitForLog(QStringLiteral("Start Process. - ")));
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    ASSERT_NE(param, nullptr);
    param->Share = true;
    param->SetPath(Root() + QStringLiteral("/share"));
    param->Database = 1;
    ASSERT_TRUE(KesGetIOManager()->SaveReferFile(0));
    EXPECT_TRUE(WaitForLog(QStringLiteral("Reset LoadReferFile. - "))) << LogText().toStdString();
    // The log still holds the first pass, so the second one shows as a count of 2.
    EXPECT_TRUE(WaitUntil([&] { return LogText().count(QStringLiteral("Start Process. - ")) == 2; }, 20000, WaitPump::None));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

TEST_F(DBServerTest, TickQueuesSharedDocumentTasksForTheServiceAndIsBusyMeanwhile)
{
    KesGetIOManager()->CreateLocalFolders(true, 0);
    // The user's settings are in place, with German as the language.
    ASSERT_TRUE(KesInitUserInstallInfo());
    // The user was set up just before this, so the server's own start leaves the key alone.
    // Otherwise it would delete the key, and this value with it.
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 0x0407);
    ShareFixtureDocuments(Root(), true);
    ASSERT_TRUE(KesGetIOManager()->SaveReferFile(0));
    StageFixtureManual(QStringLiteral("MDL_A"), true);
    StageFixtureManual(QStringLiteral("MDL_B"), false);
    const QString marker = WriteFixtureConvertMarker();
    WriteSetupCommand();
    TestProcess service;
    ASSERT_TRUE(service.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {QStringLiteral("--ask-dbsrv")}));
    ASSERT_FALSE(service.WaitForLine(QStringLiteral("ready")).isEmpty());

    TestProcess server;
    const win::HWND window = StartServer(server);
    ASSERT_NE(window, 0u);
    // Asked while it asks the service whether it may queue, the server is busy.
    EXPECT_EQ(service.WaitForLine(QStringLiteral("DBSRV-BUSY"), 30000), QStringLiteral("DBSRV-BUSY 1")) << LogText().toStdString();
    // The window handle is printed as eight hex digits with zeros in front; toUpper applies to
    // that part alone.
    EXPECT_EQ(service.WaitForLine(QStringLiteral("REQUEST 0060"), 20000),
              QStringLiteral("REQUEST 0060 7 ") + QStringLiteral("%1").arg(window, 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(ExtendedTaskLines(), QStringList{QStringLiteral("DOC\t407\tMDL_A")});
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(marker); }, 20000, WaitPump::None));
    EXPECT_TRUE(WaitUntil([] { return !KesQueryDBServerUpdating(); }, 20000, WaitPump::None));
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(server.WaitForExit(20000));
}

} // namespace
