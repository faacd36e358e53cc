#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareNetworkMonitor.h"

#include "ShareSetup.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFovIOManager.h"

#include "WinError.h"

#include "DataShareTest.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include "OstFileStream.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// The share as the monitor sees it, through a look that a test makes fail or
// slow.
class NetworkMonitorTest : public DataShareTest {
protected:
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        ASSERT_TRUE(SetUpSharePC(share));
        manager = std::make_unique<TLxDataShareCustomTaskRequestManager>();
        monitor = manager->GetNetworkMonitor();
        monitor->CheckSeconds = 0.2;
        monitor->RetrySeconds = 0.1;
        monitor->EnabledSeconds = 0.05;
        monitor->SlowSeconds = 10;
        monitor->LookFolder = [this](const QString& Folder, bool& Exists) -> win::DWORD {
            ++looks;
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            if (failing) {
                Exists = false;
                return win::ERROR_BAD_NETPATH;
            }
            return OstCheckDirectoryExists(Folder, Exists, 0);
        };
        monitor->OnChangeStatus
            = [this](TLxDataShareNetworkMonitor*, TLxDataShareNetworkState State) { reported << State; };
    }
    void TearDown() override
    {
        const QString log = manager->GetLogFileName();
        manager.reset();
        if (HasFailure()) {
            QString text;
            OstReadTextFile(log, text, ostfeUtf8Bom, 0);
            std::printf("looks %d\n%s\n", looks.load(), qPrintable(text));
        }
        DataShareTest::TearDown();
    }
    QString CanShareFile() const { return KesGetIOManager()->GetCanShareFileName(); }
    // Waits (handling the main thread's messages) until State has been reported.
    bool WaitReported(TLxDataShareNetworkState State)
    {
        return WaitUntil([&] { return reported.contains(State); }, kWaitMs, WaitPump::Messages);
    }
    // Full checks of the thread that have run after this call.
    void WaitLooks(int count)
    {
        const int target = looks + count;
        ASSERT_TRUE(WaitUntil([&] { return looks >= target; }, kWaitMs, WaitPump::Messages));
    }

    QString share;
    std::unique_ptr<TLxDataShareCustomTaskRequestManager> manager;
    TLxDataShareNetworkMonitor* monitor = nullptr;
    std::atomic<bool> failing{false};
    std::atomic<int> delayMs{0};
    std::atomic<int> looks{0};
    QList<TLxDataShareNetworkState> reported;
};

TEST_F(NetworkMonitorTest, AnUnreachableShareIsReportedAtTheThirdFailure)
{
    monitor->SetEnabled(true);
    ASSERT_TRUE(WaitReported(dsnmCanNetworkShared));
    EXPECT_TRUE(monitor->IsUsable());
    EXPECT_TRUE(QFileInfo::exists(CanShareFile()));

    // One full check makes four looks: two failed checks keep the good state.
    failing = true;
    bool answered = false;
    EXPECT_EQ(monitor->Check(false, answered), dsnmErrorAccessShared);
    EXPECT_TRUE(answered);
    TLxDataShareNetworkState state = dsnmCanNetworkShared;
    int fails = 0;
    bool retry = false;
    monitor->FullCheck(state, fails, retry);
    monitor->FullCheck(state, fails, retry);
    EXPECT_EQ(state, dsnmCanNetworkShared);
    EXPECT_TRUE(retry);
    monitor->FullCheck(state, fails, retry);
    EXPECT_EQ(state, dsnmErrorAccessShared);

    // The thread does the same and reports it, and the PC's marker goes.
    reported.clear();
    ASSERT_TRUE(WaitReported(dsnmErrorAccessShared));
    EXPECT_FALSE(monitor->IsUsable());
    EXPECT_FALSE(QFileInfo::exists(CanShareFile()));
    EXPECT_EQ(reported, QList<TLxDataShareNetworkState>{dsnmErrorAccessShared});
    EXPECT_FALSE(manager->IsShareUsable());

    // Back again: reported at the next check, no debounce on the way up.
    failing = false;
    ASSERT_TRUE(WaitReported(dsnmCanNetworkShared));
    EXPECT_TRUE(QFileInfo::exists(CanShareFile()));
}

TEST_F(NetworkMonitorTest, ASlowShareIsDelayedAndStillUsable)
{
    monitor->SlowSeconds = 0.05;
    // Each failed look restarts the deadline; a slow answer leaves it behind.
    delayMs = 80;
    monitor->SetEnabled(true);
    ASSERT_TRUE(WaitReported(dsnmDelayAccessShared));
    EXPECT_TRUE(monitor->IsUsable());
    EXPECT_TRUE(QFileInfo::exists(CanShareFile()));
    EXPECT_TRUE(monitor->WaitCheck());

    delayMs = 0;
    ASSERT_TRUE(WaitReported(dsnmCanNetworkShared));
}

TEST_F(NetworkMonitorTest, AnOwnerFileThatForbidsSharingIsReportedAtOnce)
{
    monitor->SetEnabled(true);
    ASSERT_TRUE(WaitReported(dsnmCanNetworkShared));
    TLxFovIOManager* io = KesGetIOManager();
    TLxFolOwnerFile owner(io);
    const QString name = io->GetSharedOwnerFileName(QString(), 0);
    ASSERT_TRUE(owner.Load(name, 0));
    owner.CanShared = false;
    owner.NewMaking = false;
    ASSERT_TRUE(owner.SaveToFile(name, false, 0));
    reported.clear();
    ASSERT_TRUE(WaitReported(dsnmCannotUsedShared));
    EXPECT_EQ(reported, QList<TLxDataShareNetworkState>{dsnmCannotUsedShared});
    EXPECT_FALSE(monitor->WaitCheck());
}

TEST_F(NetworkMonitorTest, SwitchedOffReportsNoneOnceAndChecksEndAtOnce)
{
    EXPECT_FALSE(monitor->WaitCheck());

    monitor->SetEnabled(true);
    ASSERT_TRUE(WaitReported(dsnmCanNetworkShared));
    ASSERT_TRUE(QFileInfo::exists(CanShareFile()));
    monitor->SetEnabled(false);
    ASSERT_TRUE(WaitReported(dsnmNone));
    EXPECT_FALSE(QFileInfo::exists(CanShareFile()));
    WaitUntil([] { return false; }, 300, WaitPump::Messages);
    EXPECT_EQ(reported.count(dsnmNone), 1);
    EXPECT_EQ(monitor->GetCurrentState(), dsnmNone);

    // A check asked for just before the checks are switched off ends instead of
    // waiting for an answer that cannot come: the thread sleeps between its looks
    // meanwhile.
    monitor->LoopMs = 400;
    monitor->SetEnabled(true);
    reported.clear();
    ASSERT_TRUE(WaitReported(dsnmCanNetworkShared));
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        monitor->WaitCheck();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    monitor->SetEnabled(false);
    const bool ended = WaitUntil([&] { return done.load(); }, 5000, WaitPump::Messages);
    monitor->SetEnabled(true);
    worker.join();
    EXPECT_TRUE(ended);
}

} // namespace
