// The service's life as a process: one instance, its start modes, and its automatic exit
// with and without a viewer.

#include "ServiceFixture.h"

#include "kesLxFovAsyncTaskCommand.h"

#include <QElapsedTimer>

namespace {

using ServiceLifecycleTest = ServiceTest;

TEST_F(ServiceLifecycleTest, ASecondStartEndsAtOnceAndTheFirstKeepsServing)
{
    TestProcess& first = StartService(ShortTimes(60));
    ASSERT_TRUE(WaitForService());
    const win::HWND window = ServiceWindow();

    TestProcess& second = StartService(ShortTimes(60));
    ASSERT_TRUE(second.WaitForExit(10000));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(first.IsRunning());
    EXPECT_EQ(ServiceWindow(), window);
    EXPECT_EQ(PublishedWindow(), window) << "the running instance published its window";
}

TEST_F(ServiceLifecycleTest, WithNoViewerTheIdleServiceEndsAfterItsExitDelay)
{
    QElapsedTimer took;
    took.start();
    TestProcess& service = StartService(ShortTimes(2));
    ASSERT_TRUE(WaitForService());
    ASSERT_TRUE(service.WaitForExit(15000));
    EXPECT_GE(took.elapsed(), 2000) << "not before the exit delay";
    EXPECT_EQ(ServiceWindow(), 0u);
    EXPECT_FALSE(QFile::exists(KesGetDataServerHandleFileName())) << "the handle file goes with the service";
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral("QueryCheckedClose - Close2")));
}

TEST_F(ServiceLifecycleTest, AViewerKeepsTheServiceAndItsCloseLetsItGo)
{
    const win::HWND viewer = OpenViewer();
    ASSERT_NE(viewer, 0u);
    TestProcess& service = StartService(ShortTimes(1));
    ASSERT_TRUE(WaitForService());
    // Well past the exit delay the service still serves the viewer.
    EXPECT_FALSE(service.WaitForExit(3500));
    EXPECT_NE(ServiceWindow(), 0u);

    win::DestroyWindow(viewer);
    ASSERT_TRUE(service.WaitForExit(60000)) << "the next idle check after the viewer closed ends it";
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral("QueryCheckedClose - Close1")));
}

} // namespace

namespace {

// "SHOW." is a prefix of any letter case, "SETUP" a word of exactly that spelling. Both
// start the service for setup: it logs to its setup log and stays (a close request is
// refused) until its setup work ends; anything else is a normal start that ends by
// itself when idle.
TEST_F(ServiceLifecycleTest, TheStartCommandSelectsTheMode)
{
    struct Case {
        const char* command;
        bool setup;
        const char* input;
    };
    const Case cases[] = {
        {"show.%1.1.1.1", true, "SSM=True,SAM=False"},
        {"SHOW.%1.2.3.1.409", true, "SSM=True,SAM=False"},
        {"SETUP", true, "SSM=False,SAM=True"},
        {"setup", false, nullptr},
        {"SETUP now", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Show mode serves an installer's window: its owner must be a live window.
        win::WindowParams ownerParams;
        ownerParams.className = QStringLiteral("TestInstaller");
        const win::HWND owner = QByteArray(c.command).contains("%1") ? win::CreateWindow(ownerParams) : 0;
        const QString command = QString::fromLatin1(c.command).replace(QStringLiteral("%1"), QString::number(owner, 16));
        WriteStartCommand(command);
        QFile::remove(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdatsrv_setup.log"));
        TestProcess& service = StartService(ShortTimes(1));
        ASSERT_TRUE(WaitForService());
        EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetTempFolder() + QStringLiteral("lxdatsrv.txt")))
            << "the command is read once and deleted";
        if (!c.setup) {
            ASSERT_TRUE(service.WaitForExit(10000)) << "a normal start ends by itself";
            EXPECT_TRUE(ServiceLog().contains(QStringLiteral("Execute Command=") + command));
            EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdatsrv_setup.log")));
            continue;
        }
        win::PostMessage(ServiceWindow(), win::WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitUntil([] { return ServiceLog(true).contains(QStringLiteral("FormCloseQuery(CanClose=False)")); },
                              kWaitMs, WaitPump::Messages));
        const QString log = ServiceLog(true);
        EXPECT_TRUE(log.contains(QStringLiteral("Execute Command=") + command));
        EXPECT_TRUE(log.contains(QStringLiteral("QueryCanCloseMode - QueryCanCloseResult=False(") +
                                 QString::fromLatin1(c.input)))
            << log.toStdString();
        EXPECT_FALSE(service.WaitForExit(2000)) << "past its exit delay a setup start stays";
        service.Kill();
        ASSERT_TRUE(service.WaitForExit(10000));
        ASSERT_TRUE(WaitUntil([] { return ServiceWindow() == 0; }, kWaitMs, WaitPump::Messages));
        if (owner != 0)
            win::DestroyWindow(owner);
    }
}

} // namespace

namespace {

// The first tick of a normal start hands the service itself the queued edits of each
// user-data kind whose task file waits, and nothing for the kinds without one.
TEST_F(ServiceLifecycleTest, TheFirstTickReplaysTheKindsWhoseEditsWait)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString bookmarks = io->GetTaskDataFolder() + KesAsyncTaskFileName(2);
    QDir().mkpath(QFileInfo(bookmarks).absolutePath());
    WriteFile(bookmarks, "NEW\r\n");
    TestProcess& service = StartService(ShortTimes(1));
    ASSERT_TRUE(WaitForService());
    ASSERT_TRUE(service.WaitForExit(15000));
    const QStringList requests =
        ServiceLogTexts().filter(QStringLiteral("WM_LXDATSRV_REQUEST CMD=LXDATSRV_REQ_WPHIGH_REQUEST"));
    ASSERT_EQ(requests.size(), 1) << ServiceLog().toStdString();
    const QString code = QStringLiteral("%1").arg(KesMethodCode(KesAsyncKindToMethod(2)), 4, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(requests[0].contains(QStringLiteral("(W=0060") + code)) << requests[0].toStdString();
}

} // namespace
