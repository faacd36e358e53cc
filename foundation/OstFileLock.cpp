#include "OstFileLock.h"

#include "OstIOUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"

#include "WinLockFile.h"
#include "WinProcess.h"
#include "WinThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace win;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<DWORD> nextLockId{1};

// Renews the time of every held lock file, so that a live holder's file never looks
// abandoned however long it holds it.
class Refresher {
public:
    static Refresher& Get()
    {
        // Never destroyed: lock objects may outlive every other static.
        static Refresher* instance = new Refresher;
        return *instance;
    }

    void Add(int fd)
    {
        std::lock_guard<std::mutex> guard(lock_);
        fds_.insert(fd);
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
    }

    void Remove(int fd)
    {
        std::lock_guard<std::mutex> guard(lock_);
        fds_.erase(fd);
    }

    void SetInterval(int ms)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            intervalMs_ = ms > 0 ? ms : 30000;
        }
        wake_.notify_all();
    }

    int Interval()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return intervalMs_;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            const int interval = intervalMs_;
            wake_.wait_for(guard, std::chrono::milliseconds(interval), [&] { return intervalMs_ != interval; });
            // Under the lock, so that no descriptor is closed while it is renewed.
            for (int fd : fds_)
                TouchLockFile(fd);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::set<int> fds_;
    int intervalMs_ = 30000;
    bool started_ = false;
};

// The holder a lock file names: after the 8 bytes of process and lock object, the
// computer, a tab and the start time of the process.
QByteArray HolderRecord(DWORD lockId)
{
    QByteArray content(8, '\0');
    const DWORD pid = GetCurrentProcessId();
    for (int i = 0; i < 4; ++i) {
        content[i] = char(pid >> (8 * i));
        content[4 + i] = char(lockId >> (8 * i));
    }
    return content + OstGetComputerName().toUtf8() + '\t' + QByteArray::number(qulonglong(GetProcessStartTime(pid)));
}

// Whether the lock file's holder is a process of this computer that has ended (or whose
// process id now belongs to a later process). A holder on another computer, or a file
// that names none, is judged by its age alone.
bool HolderIsGone(const QByteArray& content)
{
    if (content.size() <= 8)
        return false;
    DWORD pid = 0;
    for (int i = 0; i < 4; ++i)
        pid |= DWORD(quint8(content[i])) << (8 * i);
    const QByteArray tail = content.mid(8);
    const qsizetype tab = tail.indexOf('\t');
    bool ok = false;
    const qulonglong start = tail.mid(tab + 1).toULongLong(&ok);
    const QString host = QString::fromUtf8(tail.left(tab));
    if (tab <= 0 || !ok || pid == 0 || host.compare(OstGetComputerName(), Qt::CaseInsensitive) != 0)
        return false;
    return IsProcessGone(pid, start);
}

} // namespace

TOstFileLock::TOstFileLock() : FId(nextLockId++) {}

TOstFileLock::~TOstFileLock()
{
    Unlock();
    ReleaseHandle();
}

void TOstFileLock::ReleaseHandle()
{
    if (FHandle) {
        Refresher::Get().Remove(FHandle.get());
        FHandle.reset();
    }
}

void TOstFileLock::SetRefreshMilliseconds(int Milliseconds)
{
    Refresher::Get().SetInterval(Milliseconds);
}

int TOstFileLock::GetRefreshMilliseconds()
{
    return Refresher::Get().Interval();
}

qint64 TOstFileLock::StaleSeconds() const
{
    return qint64(StaleMinutes) * 60;
}

BYTE TOstFileLock::RemoveStale(const QString& LockFile)
{
    switch (RemoveStaleLockFile(LockFile, StaleSeconds())) {
    case StaleLockFile::Removed:
        return OST_FILELOCK_DONE;
    case StaleLockFile::Held:
        return OST_FILELOCK_LOCKED;
    case StaleLockFile::NotLockable:
        // A file this user may not lock: the age alone decides, as it always did.
        return OstDeleteFile(LockFile, 0) ? OST_FILELOCK_DONE : OST_FILELOCK_CANNOT_DELETE;
    case StaleLockFile::Failed:
        break;
    }
    return OST_FILELOCK_CANNOT_DELETE;
}

BYTE TOstFileLock::TryCreateLockFile(const QString& LockFile)
{
    switch (GetLockFileAge(LockFile, StaleSeconds())) {
    case LockFileAge::Fresh:
        // A holder killed on this computer leaves a fresh file: it is taken over at once.
        if (RemoveAbandonedLockFile(LockFile, HolderIsGone) != StaleLockFile::Removed)
            return OST_FILELOCK_LOCKED;
        break;
    case LockFileAge::Stale:
        if (const BYTE removed = RemoveStale(LockFile); removed != OST_FILELOCK_DONE)
            return removed;
        break;
    case LockFileAge::Absent:
        break;
    }
    // Losing the race to another process that created it first gives 4 as well.
    UniqueFd fd = CreateLockFile(LockFile, HolderRecord(FId));
    if (!fd)
        return OST_FILELOCK_CANNOT_CREATE;
    ReleaseHandle();
    FHandle = std::move(fd);
    Refresher::Get().Add(FHandle.get());
    return OST_FILELOCK_DONE;
}

BYTE TOstFileLock::DeleteLockFile(const QString& LockFile)
{
    return OstDeleteFile(LockFile, 0) ? OST_FILELOCK_DONE : OST_FILELOCK_CANNOT_DELETE;
}

void TOstFileLock::WaitStep(BYTE Code, bool& Stop)
{
    if (Stop)
        return;
    if (OnWait) {
        OnWait(this, Code, Stop);
        return;
    }
    Sleep(50);
    OstProcessMessages(0);
}

BYTE TOstFileLock::Lock(const QString& Path, bool Wait)
{
    if (FState != 0)
        return OST_FILELOCK_WRONG_STATE;
    const QString lockFile = Path + QStringLiteral(".$wlck");
    BYTE result;
    if (!Wait) {
        result = TryCreateLockFile(lockFile);
    } else {
        bool stop = false;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(WaitSeconds);
        for (;;) {
            result = TryCreateLockFile(lockFile);
            if (result == OST_FILELOCK_DONE)
                break;
            if (Clock::now() > deadline) {
                result = OST_FILELOCK_TIMEOUT;
                break;
            }
            WaitStep(result, stop);
            if (stop) {
                result = OST_FILELOCK_STOPPED;
                break;
            }
        }
    }
    if (result == OST_FILELOCK_DONE) {
        FLockedPath = Path;
        FLockFile = lockFile;
        FState = 1;
    }
    return result;
}

BYTE TOstFileLock::Unlock()
{
    if (FState != 1)
        return OST_FILELOCK_WRONG_STATE;
    const bool ours = !FHandle || IsSameLockFile(FHandle.get(), FLockFile);
    if (ours && DeleteLockFile(FLockFile) != OST_FILELOCK_DONE)
        return OST_FILELOCK_CANNOT_DELETE;
    ReleaseHandle();
    FLockedPath.clear();
    FLockFile.clear();
    FState = 0;
    return OST_FILELOCK_DONE;
}

bool TOstFileLock::IsLocked(const QString& Path)
{
    const QString lockFile = Path + QStringLiteral(".$wlck");
    if (!OstFileExists(lockFile, 0))
        return false;
    // Gone, or stale and broken now.
    auto released = [&] {
        const LockFileAge age = GetLockFileAge(lockFile, StaleSeconds());
        return age == LockFileAge::Absent || (age == LockFileAge::Stale && RemoveStale(lockFile) != OST_FILELOCK_LOCKED) ||
               (age == LockFileAge::Fresh && RemoveAbandonedLockFile(lockFile, HolderIsGone) == StaleLockFile::Removed);
    };
    if (released())
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(WaitSeconds);
    while (Clock::now() < deadline) {
        Sleep(50);
        OstProcessMessages(0);
        if (released())
            return false;
    }
    return true;
}
