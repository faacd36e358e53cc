#include "OstFileLock.h"
#include "OstWinUtl.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinSystem.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <utime.h>

using namespace win;

namespace {

// Moves a file's time of last write into the past.
void Age(const QString& path, int seconds)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    struct utimbuf times;
    times.actime = st.st_atime;
    times.modtime = time(nullptr) - seconds;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

long long AgeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return (long long)time(nullptr) - st.st_mtime;
}

// Another process that holds (or tries for) a lock.
struct Holder {
    TestProcess process;
    bool Start(const QString& path, const QStringList& options = {})
    {
        if (!process.Start(QStringLiteral("ostsys_helper"), QStringList{QStringLiteral("lock"), path} + options))
            return false;
        return process.WaitForLine(path == QLatin1String("-") ? QStringLiteral("IDLE") : QStringLiteral("LOCK 0"))
            .size() > 0;
    }
    QString Command(const QString& line, const QString& answer)
    {
        process.SendLine(line);
        return process.WaitForLine(answer);
    }
};

} // namespace

class OstFileLockTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        path = ScratchFolder() + QStringLiteral("/folindex.osql");
        lockFile = path + QStringLiteral(".$wlck");
    }
    QString path;
    QString lockFile;
};

TEST_F(OstFileLockTest, StatesAndTheLockFile)
{
    TOstFileLock lock;
    EXPECT_EQ(lock.WaitSeconds, 10);
    EXPECT_EQ(lock.StaleMinutes, 3);
    EXPECT_EQ(lock.Unlock(), OST_FILELOCK_WRONG_STATE);
    ASSERT_EQ(lock.Lock(path, false), OST_FILELOCK_DONE);
    EXPECT_EQ(lock.GetState(), 1);
    EXPECT_EQ(lock.GetLockedPath(), path);
    EXPECT_EQ(lock.GetLockFile(), lockFile);
    EXPECT_EQ(lock.Lock(path, false), OST_FILELOCK_WRONG_STATE);

    // The holder: process id, lock object, then computer and start of the process.
    const QByteArray content = ReadFile(lockFile);
    ASSERT_GT(content.size(), 8);
    const DWORD pid = DWORD(quint8(content[0])) | DWORD(quint8(content[1])) << 8 | DWORD(quint8(content[2])) << 16 |
                      DWORD(quint8(content[3])) << 24;
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(content.mid(8), GetComputerName().toUtf8() + '\t' + QByteArray::number(qulonglong(GetProcessStartTime(pid))));

    // A second object of this process is another holder.
    TOstFileLock other;
    EXPECT_EQ(other.Lock(path, false), OST_FILELOCK_LOCKED);

    EXPECT_EQ(lock.Unlock(), OST_FILELOCK_DONE);
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_EQ(lock.GetState(), 0);
    EXPECT_TRUE(lock.GetLockedPath().isEmpty());
    EXPECT_EQ(other.Lock(path, false), OST_FILELOCK_DONE);

    // A held lock goes with its object.
    { TOstFileLock scoped; ASSERT_EQ(scoped.Lock(path + QStringLiteral("2"), false), OST_FILELOCK_DONE); }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("2.$wlck")));

    EXPECT_EQ(TOstFileLock().Lock(ScratchFolder() + QStringLiteral("/no/such/folder/x"), false),
              OST_FILELOCK_CANNOT_CREATE);
}

TEST_F(OstFileLockTest, WaitingForAnotherProcessesLock)
{
    Holder holder;
    ASSERT_TRUE(holder.Start(path));
    TOstFileLock lock;
    lock.WaitSeconds = 1;
    int steps = 0;
    lock.OnWait = [&](TObject*, BYTE, bool&) {
        ++steps;
        Sleep(50);
    };

    // Without waiting: not a single wait step.
    EXPECT_EQ(lock.Lock(path, false), OST_FILELOCK_LOCKED);
    EXPECT_EQ(steps, 0);

    QElapsedTimer t;
    t.start();
    EXPECT_EQ(lock.Lock(path, true), OST_FILELOCK_TIMEOUT);
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_GT(steps, 0);

    int calls = 0;
    lock.OnWait = [&](TObject* sender, BYTE code, bool& stop) {
        EXPECT_EQ(sender, &lock);
        EXPECT_EQ(code, OST_FILELOCK_LOCKED);
        ++calls;
        stop = true;
    };
    EXPECT_EQ(lock.Lock(path, true), OST_FILELOCK_STOPPED);
    EXPECT_EQ(calls, 1);

    // The holder lets go while we wait.
    lock.WaitSeconds = 10;
    lock.OnWait = [&](TObject*, BYTE, bool&) {
        if (++calls == 3)
            holder.process.SendLine(QStringLiteral("unlock"));
        Sleep(50);
    };
    // Done, not timed out: the lock came while the wait went on.
    EXPECT_EQ(lock.Lock(path, true), OST_FILELOCK_DONE);
    EXPECT_EQ(holder.process.WaitForLine(QStringLiteral("UNLOCK")), QStringLiteral("UNLOCK 0"));
}

TEST_F(OstFileLockTest, AKilledHolderOfThisComputerIsTakenOverAtOnce)
{
    {
        Holder holder;
        ASSERT_TRUE(holder.Start(path));
        holder.process.Kill();
    }
    ASSERT_TRUE(QFile::exists(lockFile));
    ASSERT_LT(AgeOf(lockFile), 60);
    TOstFileLock probe;
    probe.WaitSeconds = 20;
    EXPECT_FALSE(probe.IsLocked(path));
    TOstFileLock lock;
    lock.WaitSeconds = 20;
    int steps = 0;
    lock.OnWait = [&](TObject*, BYTE, bool&) { ++steps; };
    EXPECT_EQ(lock.Lock(path, true), OST_FILELOCK_DONE);
    EXPECT_EQ(steps, 0) << "taken over without a wait";
    EXPECT_EQ(lock.Unlock(), OST_FILELOCK_DONE);
}

TEST_F(OstFileLockTest, AGoneHolderIsToldFromTheRecordAndOtherComputersByAge)
{
    // A process of this computer that has ended.
    TestProcess ended;
    ASSERT_TRUE(ended.Start(QStringLiteral("ostsys_helper"), {QStringLiteral("lock"), QStringLiteral("-")}));
    ASSERT_FALSE(ended.WaitForLine(QStringLiteral("IDLE")).isEmpty());
    const DWORD endedPid = DWORD(ended.ProcessId());
    ended.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !IsProcessAlive(endedPid); }));

    const DWORD self = GetCurrentProcessId();
    const QByteArray here = GetComputerName().toUtf8();
    auto record = [](DWORD pid, const QByteArray& host, std::uint64_t start) {
        QByteArray content(8, '\0');
        for (int i = 0; i < 4; ++i)
            content[i] = char(pid >> (8 * i));
        return host.isNull() ? content : content + host + '\t' + QByteArray::number(qulonglong(start));
    };
    const struct {
        const char* name;
        QByteArray content;
        BYTE fresh; // while younger than the stale age
    } cases[] = {
        {"ended here", record(endedPid, here, 1), OST_FILELOCK_DONE},
        {"living here", record(self, here, GetProcessStartTime(self)), OST_FILELOCK_LOCKED},
        {"its id taken by a later process", record(self, here, GetProcessStartTime(self) + 1), OST_FILELOCK_DONE},
        {"another computer", record(endedPid, "OTHERPC", 1), OST_FILELOCK_LOCKED},
        {"no holder named", record(endedPid, QByteArray(), 0), OST_FILELOCK_LOCKED},
        {"nothing at all", QByteArray(), OST_FILELOCK_LOCKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOstFileLock lock;
        WriteFile(lockFile, c.content);
        EXPECT_EQ(lock.Lock(path, false), c.fresh);
        lock.Unlock();
        // Past the stale age nobody holds it, whoever it names.
        WriteFile(lockFile, c.content);
        Age(lockFile, 190);
        EXPECT_EQ(lock.Lock(path, false), OST_FILELOCK_DONE);
        EXPECT_EQ(lock.Unlock(), OST_FILELOCK_DONE);
    }
}

TEST_F(OstFileLockTest, ALiveHolderKeepsItsLockFresh)
{
    Holder holder;
    ASSERT_TRUE(holder.Start(path, {QStringLiteral("refresh=100")}));
    TOstFileLock lock;
    // However old its file looks, a holder that still lives is not broken...
    Age(lockFile, 600);
    EXPECT_EQ(lock.Lock(path, false), OST_FILELOCK_LOCKED);
    EXPECT_TRUE(QFile::exists(lockFile));
    // ...and it renews the file's time while it holds the lock.
    Age(lockFile, 600);
    EXPECT_TRUE(WaitUntil([&] { return AgeOf(lockFile) < 5; }));
    EXPECT_EQ(lock.Lock(path, false), OST_FILELOCK_LOCKED);
}

TEST_F(OstFileLockTest, OfSeveralWaitersOnAStaleOrAbandonedLockOnlyOneWins)
{
    // Abandoned: a fresh file naming a process id of this computer that a later process has.
    QByteArray abandoned(8, '\0');
    const DWORD self = GetCurrentProcessId();
    for (int i = 0; i < 4; ++i)
        abandoned[i] = char(self >> (8 * i));
    abandoned += GetComputerName().toUtf8() + '\t' + QByteArray::number(qulonglong(GetProcessStartTime(self) + 1));
    std::vector<std::unique_ptr<Holder>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<Holder>());
        ASSERT_TRUE(waiters.back()->Start(QStringLiteral("-")));
    }
    for (int round = 0; round < 8; ++round) {
        if (round % 2 == 0) {
            WriteFile(lockFile, QByteArray(8, '\0'));
            Age(lockFile, 3600);
        } else {
            WriteFile(lockFile, abandoned);
        }
        const qint64 at = QDateTime::currentMSecsSinceEpoch() + 300;
        for (auto& w : waiters)
            w->process.SendLine(QStringLiteral("race %1 %2").arg(at).arg(path));
        int winners = 0;
        int winner = -1;
        for (int i = 0; i < int(waiters.size()); ++i) {
            const QString answer = waiters[std::size_t(i)]->process.WaitForLine(QStringLiteral("LOCK "));
            if (answer == QLatin1String("LOCK 0")) {
                ++winners;
                winner = i;
            } else {
                // Held by the winner (6), or created by it first (4).
                EXPECT_TRUE(answer == QLatin1String("LOCK 6") || answer == QLatin1String("LOCK 4"))
                    << round << " " << answer.toStdString();
            }
        }
        EXPECT_EQ(winners, 1) << round;
        ASSERT_GE(winner, 0);
        EXPECT_EQ(waiters[std::size_t(winner)]->Command(QStringLiteral("unlock"), QStringLiteral("UNLOCK")),
                  QStringLiteral("UNLOCK 0"));
    }
}

TEST_F(OstFileLockTest, IsLockedWaitsWhileDispatchingAndKeepsItsTimeOut)
{
    TOstFileLock probe;
    probe.WaitSeconds = 1;
    int handled = 0;
    WindowParams params;
    params.className = QStringLiteral("TOstLockProbe");
    params.proc = [&](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER)
            ++handled;
        return DefWindowProc(m);
    };
    const HWND wnd = CreateWindow(params);
    // No lock: no wait, so nothing of this thread's is dispatched.
    PostMessage(wnd, WM_USER);
    EXPECT_FALSE(probe.IsLocked(path));
    EXPECT_EQ(handled, 0);
    OstProcessMessages(0);
    ASSERT_EQ(handled, 1);

    Holder holder;
    ASSERT_TRUE(holder.Start(path));

    // Messages of this thread keep being handled during the wait.
    for (int i = 0; i < 5; ++i)
        PostMessage(wnd, WM_USER);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(probe.IsLocked(path));
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_EQ(handled, 6);
    DestroyWindow(wnd);

    // The holder lets go during the wait: False soon after, not at the deadline, and the
    // helper is told from this thread, so Qt has nothing to warn about.
    static std::atomic<int> crossThreadWarnings{0};
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QLatin1String("another thread")))
            ++crossThreadWarnings;
    });
    probe.WaitSeconds = 10;
    // Told from this thread's pump inside the wait: the helper belongs to this thread.
    const UINT_PTR release = SetTimer(0, 0, 300, [&](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(0, id);
        holder.process.SendLine(QStringLiteral("unlock"));
    });
    ASSERT_NE(release, 0u);
    // Free, not locked at the deadline.
    EXPECT_FALSE(probe.IsLocked(path));
    KillTimer(0, release);
    qInstallMessageHandler(previous);
    EXPECT_EQ(crossThreadWarnings.load(), 0);

    // A stale file is removed and does not count.
    WriteFile(lockFile, QByteArray(8, '\0'));
    Age(lockFile, 3600);
    EXPECT_FALSE(probe.IsLocked(path));
    EXPECT_FALSE(QFile::exists(lockFile));
}

TEST_F(OstFileLockTest, UnlockLeavesALockFileThatIsNoLongerOurs)
{
    TOstFileLock lock;
    ASSERT_EQ(lock.Lock(path, false), OST_FILELOCK_DONE);
    // Broken as stale and taken by another meanwhile.
    ASSERT_TRUE(QFile::remove(lockFile));
    WriteFile(lockFile, QByteArray("newowner"));
    EXPECT_EQ(lock.Unlock(), OST_FILELOCK_DONE);
    EXPECT_EQ(ReadFile(lockFile), QByteArray("newowner"));
    EXPECT_EQ(lock.GetState(), 0);
}
