#include "OstFileLock.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "WinThreads.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
                ::futimens(fd, nullptr);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::set<int> fds_;
    int intervalMs_ = 30000;
    bool started_ = false;
};

// The lock on the file's first byte: held by the holder for as long as it lives, and
// taken by a waiter that breaks the file, so that only one of them can.
bool LockFirstByte(int fd)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TOstFileLock::TOstFileLock() : FId(nextLockId++) {}

TOstFileLock::~TOstFileLock()
{
    Unlock();
    if (FHandle >= 0) {
        Refresher::Get().Remove(FHandle);
        ::close(FHandle);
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

bool TOstFileLock::IsStale(long long mtime) const
{
    return mtime + (long long)StaleMinutes * 60 <= (long long)std::time(nullptr);
}

BYTE TOstFileLock::RemoveStale(const QString& LockFile)
{
    const QByteArray native = QFile::encodeName(LockFile);
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return OST_FILELOCK_DONE;
        // A file this user may not lock: the age alone decides, as it always did.
        return OstDeleteFile(LockFile, 0) ? OST_FILELOCK_DONE : OST_FILELOCK_CANNOT_DELETE;
    }
    BYTE result = OST_FILELOCK_CANNOT_DELETE;
    struct stat opened, named;
    if (!LockFirstByte(fd)) {
        // Its holder still lives, or another waiter is breaking it right now.
        result = (errno == EAGAIN || errno == EACCES) ? OST_FILELOCK_LOCKED : OST_FILELOCK_CANNOT_DELETE;
    } else if (::fstat(fd, &opened) != 0) {
        result = OST_FILELOCK_CANNOT_DELETE;
    } else if (::stat(native.constData(), &named) != 0) {
        result = errno == ENOENT ? OST_FILELOCK_DONE : OST_FILELOCK_CANNOT_DELETE;
    } else if (!SameFile(opened, named) || !IsStale(opened.st_mtime)) {
        // Replaced or renewed since we looked: a live lock.
        result = OST_FILELOCK_LOCKED;
    } else {
        result = (::unlink(native.constData()) == 0 || errno == ENOENT) ? OST_FILELOCK_DONE
                                                                         : OST_FILELOCK_CANNOT_DELETE;
    }
    ::close(fd);
    return result;
}

BYTE TOstFileLock::TryCreateLockFile(const QString& LockFile)
{
    const QByteArray native = QFile::encodeName(LockFile);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (!IsStale(st.st_mtime))
            return OST_FILELOCK_LOCKED;
        const BYTE removed = RemoveStale(LockFile);
        if (removed != OST_FILELOCK_DONE)
            return removed;
    }
    // Losing the race to another process that created it first gives 4 as well.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return OST_FILELOCK_CANNOT_CREATE;
    unsigned char content[8];
    const DWORD pid = GetCurrentProcessId();
    for (int i = 0; i < 4; ++i) {
        content[i] = (unsigned char)(pid >> (8 * i));
        content[4 + i] = (unsigned char)(FId >> (8 * i));
    }
    if (!LockFirstByte(fd) || ::write(fd, content, sizeof content) != ssize_t(sizeof content)) {
        // Nobody holds this file: it must not block others until it turns stale.
        ::unlink(native.constData());
        ::close(fd);
        return OST_FILELOCK_CANNOT_CREATE;
    }
    if (FHandle >= 0) {
        Refresher::Get().Remove(FHandle);
        ::close(FHandle);
    }
    FHandle = fd;
    Refresher::Get().Add(fd);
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
    const QByteArray native = QFile::encodeName(FLockFile);
    struct stat opened, named;
    const bool ours = FHandle < 0 || (::fstat(FHandle, &opened) == 0 && ::stat(native.constData(), &named) == 0 &&
                                      SameFile(opened, named));
    if (ours && DeleteLockFile(FLockFile) != OST_FILELOCK_DONE)
        return OST_FILELOCK_CANNOT_DELETE;
    if (FHandle >= 0) {
        Refresher::Get().Remove(FHandle);
        ::close(FHandle);
        FHandle = -1;
    }
    FLockedPath.clear();
    FLockFile.clear();
    FState = 0;
    return OST_FILELOCK_DONE;
}

bool TOstFileLock::IsLocked(const QString& Path)
{
    const QString lockFile = Path + QStringLiteral(".$wlck");
    const QByteArray native = QFile::encodeName(lockFile);
    if (!OstFileExists(lockFile, 0))
        return false;
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return false;
    if (IsStale(st.st_mtime) && RemoveStale(lockFile) != OST_FILELOCK_LOCKED)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(WaitSeconds);
    while (Clock::now() < deadline) {
        Sleep(50);
        OstProcessMessages(0);
        if (::stat(native.constData(), &st) != 0)
            return false;
        if (IsStale(st.st_mtime) && RemoveStale(lockFile) != OST_FILELOCK_LOCKED)
            return false;
    }
    return true;
}
