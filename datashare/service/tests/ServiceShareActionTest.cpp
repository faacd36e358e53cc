// A share action run by the service as a process: the data-environment change that
// makes this PC's data a new share stops the suite's servers (with reboot.txt standing
// meanwhile), shows the progress window, keeps the service busy, and starts the servers
// again at its end.

#include "ServiceFixture.h"

#include "kesLxCompanion.h"


namespace {

class ServiceShareActionTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The local index database, so that the restart does not wait for it.
        const QString index = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        QDir().mkpath(QFileInfo(index).absolutePath());
        WriteFile(index, QByteArray());
        win::WindowParams params;
        params.className = QStringLiteral("TShareSettingsOwner");
        requester_ = win::CreateWindow(params);
        windows_.push_back(requester_);
    }
    void TearDown() override
    {
        // The servers of this test's data root, while it is still the root.
        WaitUntil(
            [] {
                if (DBRuns() && KesFindClassWindow(KesLXDBServerClassName))
                    KesStopDatabaseServer(0);
                if (WebRuns() && KesFindClassWindow(KesLXServerClassName))
                    KesStopServer(0, true);
                return !DBRuns() && !WebRuns();
            },
            kWaitMs, WaitPump::Messages);
        ServiceTest::TearDown();
    }
    static bool WebRuns() { return KesIsMutexRunning(KesLXServerClassName); }
    static bool DBRuns() { return KesIsMutexRunning(KesLXDBServerClassName); }
    static win::HWND ProgressWindow() { return KesFindClassWindow(KesLXDSProgressClassName); }
    static win::LRESULT Execute(int Code)
    {
        return win::SendMessage(ServiceWindow(), KesMsgLxDatSrvExecute(), KesPackDatShareExecute(Code, 0), 0);
    }
    static QString RebootFile() { return KesGetIOManager()->GetTempFolder() + QStringLiteral("reboot.txt"); }

    win::HWND requester_ = 0;
};

TEST_F(ServiceShareActionTest, ANewShareStopsTheServersShowsItsProgressAndStartsThemAgain)
{
    ASSERT_TRUE(KesStartServer(false));
    ASSERT_TRUE(WaitUntil(
        [] { return KesFindClassWindow(KesLXServerClassName) && KesFindClassWindow(KesLXDBServerClassName); }, kWaitMs,
        WaitPump::Messages));

    TLxFovIOManager* io = KesGetIOManager();
    const QString share = ScratchFolder() + QStringLiteral("/share/");
    ASSERT_TRUE(QDir().mkpath(share));
    TLxFolReferParam* next = io->GetParam(1);
    next->Assign(io->GetParam(0));
    next->Share = true;
    next->SetPath(share);
    next->Database = 1 << frdkDOCUMENT;
    ASSERT_TRUE(io->SaveReferFile(0));

    const QString script = ScratchFolder() + QStringLiteral("/boxes.txt");
    WriteFile(script, QByteArray());
    QStringList env = ShortTimes(60);
    env << QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script;
    const QString shot = qEnvironmentVariable("FOLVANE_SERVICE_SHOT");
    if (!shot.isEmpty()) {
        env << QStringLiteral("QT_QPA_PLATFORM=xcb");
        // For the picture the service may speak the suite's own texts (FOLVANE_SERVICE_TEXTS
        // names a language file such as data/language/0009.dat).
        const QString texts = qEnvironmentVariable("FOLVANE_SERVICE_TEXTS");
        if (!texts.isEmpty()) {
            InstallTexts(QString());
            const QString installed = ScratchFolder() + QStringLiteral("/app/language/0009.dat");
            QFile::remove(installed);
            ASSERT_TRUE(QFile::copy(texts, installed));
        }
    }
    StartService(env);
    ASSERT_TRUE(WaitForService());
    EXPECT_EQ(Execute(100), 0) << "idle before the change";

    EXPECT_EQ(win::SendMessage(ServiceWindow(), KesMsgLxDatSrvRequest(),
                               KesPackDatShareRequest(KesDatSrvReqUpdateRefer, 0), win::LPARAM(requester_)),
              1);

    // The action: its progress window, the servers stopped and the marker standing.
    ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != 0; }, kWaitMs, WaitPump::Messages))
        << ServiceLog().toStdString();
    // The busy answer is kept for two seconds; then it is the progress window's.
    EXPECT_TRUE(WaitUntil([] { return ProgressWindow() == 0 || Execute(100) == 1; }, kWaitMs, WaitPump::Messages));
    EXPECT_NE(ProgressWindow(), 0u) << "busy while the progress window shows";
    EXPECT_EQ(win::HWND(Execute(200)), ProgressWindow()) << "the progress window is handed out during the action";
    if (!shot.isEmpty()) {
        // A picture of the display for a look at the window (FOLVANE_SERVICE_SHOT names it).
        TestProcess grab;
        if (grab.Start(TestProcess::ProgramPath(QStringLiteral("dsscreengrab")), {shot},
                       {QStringLiteral("QT_QPA_PLATFORM=xcb")}))
            grab.WaitForExit(10000);
    }
    bool sawStop = false;
    bool sawMarker = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (QFile::exists(RebootFile()))
                sawMarker = true;
            if (!WebRuns() && !DBRuns())
                sawStop = true;
            return sawStop;
        },
        kWaitMs, WaitPump::Messages))
        << ServiceLog().toStdString();
    EXPECT_TRUE(sawMarker);

    // Its end: the servers come back while the progress window still shows, which the
    // service then does not hand out; then the window and the marker go.
    ASSERT_TRUE(WaitUntil([] { return WebRuns() && DBRuns(); }, 60000, WaitPump::Messages))
        << ServiceLog().toStdString();
    ASSERT_NE(ProgressWindow(), 0u) << "the restart waits for the viewer with the window open";
    EXPECT_EQ(Execute(200), 0) << "no progress window while the modules restart";
    ASSERT_TRUE(WaitUntil([] { return !QFile::exists(RebootFile()) && ProgressWindow() == 0; }, 60000,
                          WaitPump::Messages))
        << ServiceLog().toStdString();
    EXPECT_TRUE(WebRuns() && DBRuns());
    io->LoadReferFile(0);
    EXPECT_TRUE(io->GetParam(0)->IsShared()) << "this PC's data are the share now";
    EXPECT_EQ(io->GetParam(0)->GetPath(), share);
    EXPECT_TRUE(WaitUntil([] { return Execute(100) == 0; }, kWaitMs, WaitPump::Messages)) << "idle again";
}

} // namespace
