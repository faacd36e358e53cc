/*
 * Tests the manager's worker thread, its count of converter jobs, the watch over windows that hold
 * locks, and the locking between two PCs. The first half runs one manager inside the test process
 * with shortened waits. The second starts a helper process for each PC and steers it with text
 * lines, while the PCs meet only in the files of a common share folder. Since the work is done by
 * other threads and processes, results are mostly polled for with a time limit.
 */
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareLockedWindowCheck.h"
#include "LxDataShareNetworkMonitor.h"

#include "ShareSetup.h"

#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"

#include "WinWindows.h"

#include "DataShareTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Reads the file afresh on each call, so it can be polled while a manager is still writing to it.
QString ReadLog(const QString& file)
{
    QString text;
    OstReadTextFile(file, text, ostfeUtf8Bom, 0);
    return text;
}

// Handles this thread's messages for a while: the monitor's reports run on it.
void Pump(int ms)
{
    // The condition never holds, so the wait lasts its full time and its failure is expected and
    // ignored.
    WaitUntil([] { return false; }, ms, WaitPump::Messages);
}

// ---------------------------------------------------------------------------------------
// One manager in this process

class WakeManager : public TLxDataShareCustomTaskRequestManager {
public:
    // Counts on the worker thread while the test polls from its own, hence the atomic.
    void ThreadCommandAction(TLxDataShareTaskMethodItem*, bool&, win::BYTE&) override
    {
        ++runs;
    }
    std::atomic<int> runs{0};
};

class TaskRequestManagerTest : public DataShareTest { };

TEST_F(TaskRequestManagerTest, ANewRequestEndsTheWorkersWait)
{
    WakeManager manager;
    manager.ItemPauseMs = 0;
    manager.BusyWaitMs = 10;
    // Far longer than any wait below: a pass that runs was woken by its request.
    manager.IdleWaitMs = 3600000;
    ASSERT_TRUE(manager.StartThread(0));
    // A second start is refused while the thread runs, and the refusal goes to the log.
    ASSERT_FALSE(manager.StartThread(0));
    EXPECT_TRUE(ReadLog(manager.GetLogFileName()).contains(QStringLiteral("StartThread - End[False]")));

    // The idle wait is 3600000 ms, one hour. A pass within the time limit of WaitUntil can
    // therefore not come from the wait running out.
    ASSERT_TRUE(manager.NewRequest(dstrcCLOSESHARE, 0, false, 0, 1, 0, 0, false));
    ASSERT_TRUE(WaitUntil([&] { return manager.runs == 1; }));
    for (int i = 0; i < 3; ++i) {
        // Read before the request is made, so a run that follows at once is not missed. The
        // requests are identical, which shows that a command that has run does not block an equal
        // one later.
        const int before = manager.runs;
        ASSERT_TRUE(manager.NewRequest(dstrcCLOSESHARE, 0, false, 0, 1, 0, 0, false));
        ASSERT_TRUE(WaitUntil([&] { return manager.runs > before; })) << "request " << i;
    }
    manager.StopThread();
    // Read after StopThread, because the exit of the worker is among the lines looked for.
    const QString log = ReadLog(manager.GetLogFileName());
    EXPECT_TRUE(log.contains(QStringLiteral("TaskRequestManager - Start.")));
    EXPECT_TRUE(log.contains(QStringLiteral("TaskRequestManager - Exit.")));
    EXPECT_TRUE(log.contains(QStringLiteral("StopThread - End")));
}

TEST_F(TaskRequestManagerTest, ConverterJobsEndWithTheLastOfAProcess)
{
    TLxDataShareCustomTaskRequestManager manager;
    EXPECT_FALSE(manager.ExistsDBConvert());
    // Removing a job that was never added gives false and is no error.
    EXPECT_FALSE(manager.RemoveDBConvert(7, recmEXC_DOCUMENT));
    EXPECT_TRUE(manager.AddDBConvert(7, recmEXC_DOCUMENT));
    // The same job may be entered twice and then has to be removed twice.
    EXPECT_TRUE(manager.AddDBConvert(7, recmEXC_DOCUMENT));
    EXPECT_TRUE(manager.AddDBConvert(8, recmEXC_DOCUMENT));
    // The result is true only when the last job of that process goes. Process 7 has two document
    // jobs: the import matches neither, the first removal leaves one, the second returns true.
    // Process 8 keeps ExistsDBConvert true until its own job ends.
    EXPECT_FALSE(manager.RemoveDBConvert(7, recmEXC_IMPORT));
    EXPECT_FALSE(manager.RemoveDBConvert(7, recmEXC_DOCUMENT));
    EXPECT_TRUE(manager.RemoveDBConvert(7, recmEXC_DOCUMENT));
    EXPECT_TRUE(manager.ExistsDBConvert());
    EXPECT_TRUE(manager.RemoveDBConvert(8, recmEXC_DOCUMENT));
    EXPECT_FALSE(manager.ExistsDBConvert());

    // Only the methods whose locks programs hold are watched.
    TLxDataShareLockedWindowCheckCollection* windows = manager.GetLockedWindows();
    windows->AddWindow(recmAST_BOOKMARK, 0x10);
    windows->AddWindow(recmCHK_SYNC, 0x10);
    EXPECT_EQ(windows->Count(), 0);
    windows->AddWindow(recmEXC_DOCUMENT, 0x10);
    // The same method and window are kept once: three calls from here on the line before leave two
    // entries, so recmEXC_FUZZY sits at index 1.
    windows->AddWindow(recmEXC_DOCUMENT, 0x10);
    windows->AddWindow(recmEXC_FUZZY, 0x20);
    EXPECT_EQ(windows->Count(), 2);
    EXPECT_EQ(windows->IndexOf(recmEXC_FUZZY), 1);
    // With a window given, both must match: recmEXC_FUZZY is held by 0x20, not by 0x10.
    EXPECT_EQ(windows->IndexOf(recmEXC_FUZZY, 0x10), -1);
    windows->RemoveMethod(recmEXC_DOCUMENT);
    EXPECT_EQ(windows->IndexOf(recmEXC_DOCUMENT), -1);
}

// A program that locked the documents and went away: its lock is given up for
// it once its window has been gone for the release time, but not while a
// converter job runs.
TEST_F(TaskRequestManagerTest, ADeadRequesterIsReleasedAfterItsWindowStayedGone)
{
    const QString share = ScratchFolder() + QStringLiteral("/share/");
    QDir().mkpath(share);
    ASSERT_TRUE(SetUpSharePC(share));
    KesGetIOManager()->GetExclusionControl()->ListLifeSeconds = 0;

    TestProcess requester;
    ASSERT_TRUE(requester.Start(TestProcess::ProgramPath(QStringLiteral("dspchelper")), {QStringLiteral("--window")}));
    const QString ready = requester.WaitForLine(QStringLiteral("READY "), 30000);
    ASSERT_FALSE(ready.isEmpty());
    // The helper prints its window handle in hexadecimal behind "hwnd=", hence the base 16.
    const win::HWND window = win::HWND(ready.section(QStringLiteral("hwnd="), 1).toUInt(nullptr, 16));
    ASSERT_TRUE(win::IsWindow(window));

    TLxDataShareCustomTaskRequestManager manager;
    manager.ItemPauseMs = 0;
    manager.BusyWaitMs = 20;
    manager.NetworkWaitMs = 50;
    manager.MarkerRecheckMs = 10;
    manager.GetNetworkMonitor()->EnabledSeconds = 0.05;
    TLxDataShareLockedWindowCheckCollection* windows = manager.GetLockedWindows();
    windows->ReleaseSeconds = 0.6;
    windows->RecheckSeconds = 0.1;
    std::vector<qint64> releasedAt;
    QElapsedTimer clock;
    clock.start();
    // The callback does not release the lock itself. It queues an UNLOCK for the worker, so the
    // test has to wait for the state to change afterwards.
    windows->ReleaseWindow = [&](int Method, win::HWND Window) {
        releasedAt.push_back(clock.elapsed());
        manager.NewRequest(dstrcUNLOCK, Method, false, 0, Window, 0, 0, false);
    };
    manager.SetMonitorEnabled(true);
    ASSERT_TRUE(manager.StartThread(0));
    ASSERT_TRUE(manager.NewRequest(dstrcLOCK, recmEXC_DOCUMENT, false, 0, window, window, 0, false));
    // The wait handles messages because the network monitor reports through this thread; a plain
    // wait would hold its reports back.
    ASSERT_TRUE(WaitUntil(
        [&] { return manager.GetMethodState(recmEXC_DOCUMENT) == dstsmLOCKED; }, kWaitMs, WaitPump::Messages));
    // The test enters the window in the watch list itself, once the lock is held.
    windows->AddWindow(recmEXC_DOCUMENT, window);

    // While the window lives nothing happens, however often it is looked at.
    for (int i = 0; i < 5; ++i) {
        windows->CheckWindows();
        Pump(30);
    }
    EXPECT_TRUE(releasedAt.empty());

    // A converter job of some process is pending: the dead window keeps its lock.
    manager.AddDBConvert(4242, recmEXC_DOCUMENT);
    // Killing the process leaves it no chance to unlock. The converter job belongs to process
    // 4242, which has nothing to do with this window: any pending job holds the release back.
    requester.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(window); }, kWaitMs, WaitPump::Messages));
    const qint64 gone = clock.elapsed();
    // 1500 ms is two and a half times the release time of 0.6 s, so it is the job and not the
    // clock that keeps the lock.
    while (clock.elapsed() < gone + 1500) {
        windows->CheckWindows();
        Pump(20);
    }
    EXPECT_TRUE(releasedAt.empty());
    EXPECT_EQ(windows->Count(), 1);

    // The job ends: released at the next look.
    manager.RemoveDBConvert(4242, recmEXC_DOCUMENT);
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows->CheckWindows();
            return !releasedAt.empty();
        },
        kWaitMs, WaitPump::Messages));
    // A released window leaves the watch list, so it is not released a second time.
    EXPECT_EQ(windows->Count(), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return manager.GetMethodState(recmEXC_DOCUMENT) == dstsmUNLOCKED; }, kWaitMs, WaitPump::Messages))
        << ReadLog(manager.GetLogFileName()).toStdString();

    // Without a job: not before the release time after the look that saw it gone.
    TestProcess second;
    ASSERT_TRUE(second.Start(TestProcess::ProgramPath(QStringLiteral("dspchelper")), {QStringLiteral("--window")}));
    const QString ready2 = second.WaitForLine(QStringLiteral("READY "), 30000);
    const win::HWND window2 = win::HWND(ready2.section(QStringLiteral("hwnd="), 1).toUInt(nullptr, 16));
    ASSERT_TRUE(win::IsWindow(window2));
    ASSERT_TRUE(manager.NewRequest(dstrcLOCK, recmEXC_DOCUMENT, false, 0, window2, window2, 0, false));
    ASSERT_TRUE(WaitUntil(
        [&] { return manager.GetMethodState(recmEXC_DOCUMENT) == dstsmLOCKED; }, kWaitMs, WaitPump::Messages));
    windows->AddWindow(recmEXC_DOCUMENT, window2);
    // Emptied so that front() below is the release of the second window.
    releasedAt.clear();
    second.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(window2); }, kWaitMs, WaitPump::Messages));
    // This look is the one that finds the window gone and starts the release time; the kill itself
    // does not. The 0.6 s appear as 600 ms in the check below.
    windows->CheckWindows();
    const qint64 seen = clock.elapsed();
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows->CheckWindows();
            Pump(10);
            return !releasedAt.empty();
        },
        kWaitMs, WaitPump::Messages));
    EXPECT_GE(releasedAt.front() - seen, 600);
    EXPECT_TRUE(WaitUntil(
        [&] { return manager.GetMethodState(recmEXC_DOCUMENT) == dstsmUNLOCKED; }, kWaitMs, WaitPump::Messages))
        << ReadLog(manager.GetLogFileName()).toStdString();
    manager.StopThread();
}

// ---------------------------------------------------------------------------------------
// Two PCs, each a process with its own manager, on one share

class TwoPCTest : public DataShareTest {
protected:
    struct PC {
        QString name;
        QString log;
        std::unique_ptr<TestProcess> process;
    };

    // Only the folder is made here. The test process takes no part in the share as a PC; the
    // helpers do.
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
    }

    // Starts a helper and goes through its opening exchange in a fixed order: READY, the LOG line
    // with the path of its log, then START answered by "STARTED 1". The checks are EXPECT because
    // googletest allows ASSERT only in functions that return void.
    PC& Start(const QString& name, const QStringList& settings)
    {
        auto pc = std::make_unique<PC>();
        pc->name = name;
        pc->process = std::make_unique<TestProcess>();
        // A root, computer name and user of its own make each process count as a separate PC
        // although both run on one machine.
        EXPECT_TRUE(
            pc->process->Start(TestProcess::ProgramPath(QStringLiteral("dspchelper")), QStringList{share} + settings,
                {QStringLiteral("FOLVANE_ROOT=") + MakeRoot(name), QStringLiteral("FOLVANE_COMPUTERNAME=") + name,
                    QStringLiteral("FOLVANE_USERNAME=user") + name}));
        EXPECT_FALSE(pc->process->WaitForLine(QStringLiteral("READY "), 30000).isEmpty()) << name.toStdString();
        // Cuts off the four characters of "LOG " to leave the path.
        pc->log = pc->process->WaitForLine(QStringLiteral("LOG ")).mid(4);
        pc->process->SendLine(QStringLiteral("START"));
        EXPECT_EQ(pc->process->WaitForLine(QStringLiteral("STARTED")), QStringLiteral("STARTED 1"));
        // The vector holds pointers, so the reference returned for the first PC stays valid when
        // the second is added.
        pcs.push_back(std::move(pc));
        return *pcs.back();
    }

    // Asks the helper and takes the third field of the answer: "STATE 1 2" gives 2. The blank
    // behind the method keeps method 1 from matching an answer for 12. Without an answer the
    // result is 0, as toInt gives for an empty string.
    static int State(PC& pc, int method)
    {
        pc.process->SendLine(QStringLiteral("STATE %1").arg(method));
        return pc.process->WaitForLine(QStringLiteral("STATE %1 ").arg(method)).section(u' ', 2).toInt();
    }
    // Every poll sends a new question to the helper, as the state lives in the other process.
    static bool WaitState(PC& pc, int method, int state, int timeoutMs = kWaitMs)
    {
        return WaitUntil([&] { return State(pc, method) == state; }, timeoutMs);
    }
    // A failing ASSERT leaves only this function; the calling test goes on, with the failure
    // recorded.
    static void Tell(PC& pc, const QString& line, const QString& answer)
    {
        pc.process->SendLine(line);
        ASSERT_FALSE(pc.process->WaitForLine(answer).isEmpty()) << line.toStdString();
    }
    // A line that starts with prefix came, before or after this call.
    static bool Seen(PC& pc, const QString& prefix, int timeoutMs = kWaitMs)
    {
        // Lines that have already arrived are searched first, since an event may be reported
        // before the test gets round to asking for it.
        for (const QString& line : pc.process->Lines())
            if (line.startsWith(prefix))
                return true;
        return !pc.process->WaitForLine(prefix, timeoutMs).isEmpty();
    }
    // Counts what has arrived so far and does not wait. To show that something did not happen, the
    // caller has to let time pass first.
    static int CountLines(PC& pc, const QString& prefix)
    {
        int n = 0;
        for (const QString& line : pc.process->Lines())
            if (line.startsWith(prefix))
                ++n;
        return n;
    }

    void TearDown() override
    {
        // On failure the output and log of each PC are printed, before the base class tears down.
        // The helpers are still held at that point, as pcs goes with the fixture itself.
        if (HasFailure())
            for (const auto& pc : pcs)
                std::printf("---- %s\n%s\n%s\n", qPrintable(pc->name), qPrintable(pc->process->Lines().join(u'\n')),
                    qPrintable(ReadLog(pc->log)));
        DataShareTest::TearDown();
    }

    QString share;
    std::vector<std::unique_ptr<PC>> pcs;
};

// Arguments of the form name=value that the helper gets behind the share path. A test that needs
// more copies the list and adds to it.
const QStringList kFast = {QStringLiteral("listlife=0"), QStringLiteral("idlewait=100"), QStringLiteral("busywait=50"),
    QStringLiteral("pause=5"), QStringLiteral("recheck=10"), QStringLiteral("check=0.3"), QStringLiteral("retry=0.05")};

TEST_F(TwoPCTest, TheSecondPCWaitsOnceAndIsToldWhenItGetsTheLock)
{
    PC& a = Start(QStringLiteral("pcA"), kFast);
    PC& b = Start(QStringLiteral("pcB"), kFast);

    // The number is the method: 1 is recmEXC_DOCUMENT, as the state asked for next shows.
    Tell(a, QStringLiteral("LOCK 1"), QStringLiteral("QUEUED 1"));
    ASSERT_TRUE(WaitState(a, recmEXC_DOCUMENT, dstsmLOCKED));
    // The lock's command runs once the lock is held.
    ASSERT_TRUE(Seen(a, QStringLiteral("ACTION 1 3")));

    Tell(b, QStringLiteral("LOCK 1"), QStringLiteral("QUEUED 1"));
    ASSERT_TRUE(WaitState(b, recmEXC_DOCUMENT, dstsmREQUESTED));
    // The last field sets the reports apart: 1 while B waits, 2 further down when it holds the
    // lock.
    ASSERT_TRUE(Seen(b, QStringLiteral("CHANGE 1 3 1")));
    // Pass after pass B is still kept waiting: said once, told once.
    ASSERT_TRUE(WaitUntil([&] { return ReadLog(b.log).count(QStringLiteral("QueryActions[recmEXC_DOCUMENT]")) >= 1; }));
    // Some passes go by (a pause, not a condition: what is checked is that nothing happens).
    Pump(1500);
    EXPECT_EQ(State(b, recmEXC_DOCUMENT), dstsmREQUESTED);
    // One line after many passes: the wait is logged when it begins, not each time B finds the
    // lock still taken.
    EXPECT_EQ(ReadLog(b.log).count(QStringLiteral("\") - Wait Request Locked.")), 1) << ReadLog(b.log).toStdString();
    EXPECT_EQ(CountLines(b, QStringLiteral("CHANGE ")), 1);
    // While B has only requested the lock, its command must not run.
    EXPECT_EQ(CountLines(b, QStringLiteral("ACTION ")), 0);

    // A lets go: its markers go, B takes the lock and is told again.
    Tell(a, QStringLiteral("UNLOCK 1 upd"), QStringLiteral("QUEUED 1"));
    ASSERT_TRUE(WaitState(a, recmEXC_DOCUMENT, dstsmUNLOCKED));
    EXPECT_TRUE(Seen(a, QStringLiteral("DELETED 1 3 0")));
    // B sends nothing new here; the LOCK it queued before is granted once A has let go.
    ASSERT_TRUE(WaitState(b, recmEXC_DOCUMENT, dstsmLOCKED));
    EXPECT_TRUE(Seen(b, QStringLiteral("CHANGE 1 3 2")));
    EXPECT_TRUE(Seen(b, QStringLiteral("ACTION 1 3")));
    const QString logA = ReadLog(a.log);
    EXPECT_TRUE(logA.contains(QStringLiteral("\") - Requested.")));
    EXPECT_TRUE(logA.contains(QStringLiteral("\") - Locked.")));
    EXPECT_TRUE(logA.contains(QStringLiteral("\") - Unlocked.")));
    EXPECT_TRUE(logA.contains(QStringLiteral("TaskRequestManager - dstsmLOCKED[recmEXC_DOCUMENT]")));
    // The unlock with update wrote the document's update marker.
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("Folvane Database/exctrl/document.upd")));
    const QString logB = ReadLog(b.log);
    // Still 1 after B got the lock, so the wait was not logged again on the way.
    EXPECT_EQ(logB.count(QStringLiteral("\") - Wait Request Locked.")), 1);
    EXPECT_TRUE(logB.contains(QStringLiteral("\") - Locked.")));

    Tell(b, QStringLiteral("UNLOCK 1"), QStringLiteral("QUEUED 1"));
    ASSERT_TRUE(WaitState(b, recmEXC_DOCUMENT, dstsmUNLOCKED));
    // Polled separately, because the state reported by B does not by itself prove that the lock
    // and request files are gone from the share.
    EXPECT_TRUE(WaitUntil([&] {
        return QDir(share + QStringLiteral("Folvane Database/exctrl/"))
            .entryList({QStringLiteral("*.lck"), QStringLiteral("*.req")}, QDir::Files)
            .isEmpty();
    }));
}

// With the share gone and nothing left to do, a held lock is dropped on this PC
// after the force-unlock time (overwrite after its own, shorter one); the
// markers stay for the other PCs' stale-marker handling.
TEST_F(TwoPCTest, AHeldLockIsDroppedWhenTheShareStaysAway)
{
    QStringList settings = kFast;
    settings << QStringLiteral("forceunlock=2.5") << QStringLiteral("overwriteunlock=0.5");
    PC& a = Start(QStringLiteral("pcA"), settings);
    Tell(a, QStringLiteral("LOCK 1"), QStringLiteral("QUEUED 1"));
    // Method 5 is recmEXC_OVERWRITE, which has the shorter limit of 0.5 against 2.5 for the
    // document.
    Tell(a, QStringLiteral("LOCK 5"), QStringLiteral("QUEUED 5"));
    ASSERT_TRUE(WaitState(a, recmEXC_DOCUMENT, dstsmLOCKED));
    ASSERT_TRUE(WaitState(a, recmEXC_OVERWRITE, dstsmLOCKED));

    Tell(a, QStringLiteral("OFFLINE 1"), QStringLiteral("OFFLINE 1"));
    // The unlocks take the work out of the queues, but with the share away the locks cannot be
    // given back there. Both methods stay locked until their limits run out.
    Tell(a, QStringLiteral("UNLOCK 1"), QStringLiteral("QUEUED 1"));
    Tell(a, QStringLiteral("UNLOCK 5"), QStringLiteral("QUEUED 5"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WaitState(a, recmEXC_OVERWRITE, dstsmUNLOCKED));
    const qint64 overwrite = timer.elapsed();
    // Asked right after the overwrite lock fell: the document lock must still be held, so each
    // method goes by its own limit.
    EXPECT_EQ(State(a, recmEXC_DOCUMENT), dstsmLOCKED);
    ASSERT_TRUE(WaitState(a, recmEXC_DOCUMENT, dstsmUNLOCKED));
    const qint64 document = timer.elapsed();
    // The bounds lie 100 ms below the limits (500 and 2500 ms), because the timer starts only
    // after the helper has answered the commands and its own clock may be ahead. Staying under
    // 2400 shows that overwrite did not wait for the document's limit.
    EXPECT_GE(overwrite, 400);
    EXPECT_LT(overwrite, 2400);
    EXPECT_GE(document, 2400);
    const QString log = ReadLog(a.log);
    // One line for each of the two methods.
    EXPECT_EQ(log.count(QStringLiteral("\") - Network Cannot Share. Forced Unlocked.")), 2);
    // Nothing was taken out of the share.
    const QStringList locks
        = QDir(share + QStringLiteral("Folvane Database/exctrl/")).entryList({QStringLiteral("*.lck")}, QDir::Files);
    // One lock file for each method is still there: the forced unlock changed the state on this PC
    // alone.
    EXPECT_EQ(locks.size(), 2) << locks.join(u' ').toStdString();
}

} // namespace
