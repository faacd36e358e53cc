#include "WinMutex.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinRoots.h"
#include "WinUniqueFd.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

namespace {

// Shared by every process that has the mutex open: the lock file's first page, mapped.
struct SharedState {
    std::atomic<std::uint32_t> seq;          // bumped at each release: the futex waiters sleep on
    std::atomic<std::int32_t> ownerPid;      // the owning process, 0 when released
    std::atomic<std::int32_t> lastReleaser;  // the process that released last
};

constexpr off_t SharedSize = 4096;

} // namespace

// The lock file of a mutex: byte 0 is read-locked by every process that has it open
// (its existence), byte 1 write-locked by the process whose thread owns it, byte 2
// guards creation, byte 3 read-locked by each process with a thread waiting for it.
// A release wakes the waiters of every process by a futex in the shared page; the
// process that released last lets a waiter of another process go first, so that a
// holder taking the mutex again at once cannot starve the others. Open-file-description
// locks go with the process: the shared page then still names the dead owner, and the
// next owner tells the mutex abandoned.
struct MutexObject {
    QString path;
    UniqueFd fd;
    SharedState* shared = nullptr;
    std::mutex lock;
    std::condition_variable released;
    DWORD owner = 0;
    int count = 0;
    int waiting = 0; // threads of this process waiting for another process

    ~MutexObject()
    {
        if (shared)
            ::munmap(shared, SharedSize);
    }
};

struct MutexHandle {
    std::shared_ptr<MutexObject> object;
};

namespace {

constexpr off_t ExistenceByte = 0;
constexpr off_t OwnerByte = 1;
constexpr off_t GuardByte = 2;
constexpr off_t WaitingByte = 3;
// A holder that dies wakes nobody: waiters look again this often.
constexpr auto DeathCheck = std::chrono::milliseconds(100);

std::mutex tableLock;

std::map<QString, std::weak_ptr<MutexObject>>& Table()
{
    static auto* table = new std::map<QString, std::weak_ptr<MutexObject>>;
    return *table;
}

bool LockByte(int fd, short type, off_t byte, bool wait)
{
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool ByteLockedByOthers(int fd, off_t byte)
{
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t seen, std::chrono::nanoseconds timeout)
{
    if (timeout.count() <= 0)
        return;
    struct timespec ts;
    ts.tv_sec = time_t(timeout.count() / 1000000000);
    ts.tv_nsec = long(timeout.count() % 1000000000);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::uint32_t>* word)
{
    word->fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// File names keep letters, digits and a few marks; everything else is escaped.
QString EscapedName(const QString& name)
{
    QByteArray escaped;
    for (char c : name.toUtf8()) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
            u == '-')
            escaped += c;
        else
            escaped += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return QString::fromLatin1(escaped);
}

const QString globalPrefix = QStringLiteral("Global\\");
const QString localPrefix = QStringLiteral("Local\\");

bool IsMachineWide(const QString& name)
{
    return name.startsWith(globalPrefix, Qt::CaseInsensitive);
}

// The machine's lock folder, made when Create allows it: by the superuser, or by the
// owner of a relocation bundle. It is taken only when it is a real folder (no link) of
// the superuser (or of the bundle's owner) that nobody else can write, so that no other
// user can plant a mutex that the superuser's programs would wait for.
bool MachineFolderUsable(bool create)
{
    const QString folder = MachineLockFolder();
    const bool bundled = !RootBundle().isEmpty();
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (!create || errno != ENOENT || (!bundled && ::geteuid() != 0))
            return false;
        QString made = QFileInfo(folder).absolutePath();
        QStringList missing;
        while (!QFileInfo::exists(made) && made.size() > 1) {
            missing.prepend(made);
            made = QFileInfo(made).absolutePath();
        }
        missing.append(folder);
        for (const QString& part : missing) {
            const QByteArray p = QFile::encodeName(part);
            if (::mkdir(p.constData(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        ::chmod(native.constData(), 0755);
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    const bool owner = st.st_uid == 0 || (bundled && st.st_uid == ::geteuid());
    return S_ISDIR(st.st_mode) && owner && (st.st_mode & 022) == 0;
}

// Empty when the folder of the name's namespace is not usable.
QString LockPath(const QString& name, bool create)
{
    if (IsMachineWide(name)) {
        if (!MachineFolderUsable(create))
            return {};
        return MachineLockFolder() + QLatin1Char('/') + EscapedName(name.mid(globalPrefix.size()));
    }
    const QString runtime = RuntimeFolder();
    if (runtime.isEmpty())
        return {};
    const QString own = name.startsWith(localPrefix, Qt::CaseInsensitive) ? name.mid(localPrefix.size()) : name;
    return runtime + QStringLiteral("/m/") + EscapedName(own);
}

std::shared_ptr<MutexObject> OpenObject(const QString& name, bool create, bool* existed)
{
    *existed = false;
    if (name.isEmpty()) {
        if (!create)
            return nullptr;
        return std::make_shared<MutexObject>();
    }
    const QString path = LockPath(name, create);
    if (path.isEmpty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const bool machine = IsMachineWide(name);
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = Table().find(path);
    if (it != Table().end()) {
        if (auto object = it->second.lock()) {
            *existed = true;
            return object;
        }
        Table().erase(it);
    }
    const QByteArray native = QFile::encodeName(path);
    if (create && !machine)
        ::mkdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
    // Every user reads a machine-wide lock file to tell whether the mutex exists.
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (machine ? O_NOFOLLOW | O_NONBLOCK : 0);
    UniqueFd fd(::open(native.constData(), flags, machine ? 0644 : 0600));
    if (!fd) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno, path));
        return nullptr;
    }
    if (machine) {
        struct stat own;
        if (::fstat(fd.get(), &own) != 0 || !S_ISREG(own.st_mode) || (own.st_mode & 022) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if ((own.st_mode & 0777) != 0644 && own.st_uid == ::geteuid())
            ::fchmod(fd.get(), 0644);
    }
    LockByte(fd.get(), F_WRLCK, GuardByte, true);
    bool exists = ByteLockedByOthers(fd.get(), ExistenceByte);
    if (!create && !exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    struct stat st;
    void* page = MAP_FAILED;
    // A new file grows to the shared page (zeros: released, nobody waits).
    if (::fstat(fd.get(), &st) == 0 && (st.st_size >= SharedSize || ::ftruncate(fd.get(), SharedSize) == 0))
        page = ::mmap(nullptr, SharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    bool registered = page != MAP_FAILED && LockByte(fd.get(), F_RDLCK, ExistenceByte, true);
    LockByte(fd.get(), F_UNLCK, GuardByte, false);
    if (!registered) {
        if (page != MAP_FAILED)
            ::munmap(page, SharedSize);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto object = std::make_shared<MutexObject>();
    object->path = path;
    object->fd = std::move(fd);
    object->shared = static_cast<SharedState*>(page);
    Table()[path] = object;
    *existed = exists;
    return object;
}

// Marks this process the owner; true when a dead process owned it last.
bool TakeOwnerRecord(MutexObject& m)
{
    const std::int32_t self = std::int32_t(core::SelfPid());
    const std::int32_t before = m.shared->ownerPid.exchange(self);
    return before != 0 && before != self;
}

bool ThreadAlive(DWORD tid)
{
    return ::syscall(SYS_tgkill, core::SelfPid(), pid_t(tid), 0) == 0 || errno != ESRCH;
}

// A waiter of another process goes first after this process's own release.
bool MustYield(MutexObject& m)
{
    return m.shared->lastReleaser.load() == std::int32_t(core::SelfPid()) && ByteLockedByOthers(m.fd.get(), WaitingByte);
}

void StartWaiting(MutexObject& m)
{
    if (m.waiting++ == 0)
        LockByte(m.fd.get(), F_RDLCK, WaitingByte, true);
}

void StopWaiting(MutexObject& m)
{
    if (--m.waiting == 0) {
        LockByte(m.fd.get(), F_UNLCK, WaitingByte, false);
        // A holder that let this process go first looks again.
        FutexWakeAll(&m.shared->seq);
    }
}
} // namespace

HMUTEX CreateMutex(bool initialOwner, const QString& name)
{
    bool existed = false;
    std::shared_ptr<MutexObject> object = OpenObject(name, true, &existed);
    if (!object)
        return nullptr;
    auto* handle = new MutexHandle{object};
    if (initialOwner && !existed)
        WaitForSingleObject(handle, 0);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HMUTEX OpenMutex(const QString& name)
{
    if (name.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    std::shared_ptr<MutexObject> object = OpenObject(name, false, &existed);
    if (!object)
        return nullptr;
    SetLastError(ERROR_SUCCESS);
    return new MutexHandle{object};
}

bool MutexExists(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QString path = LockPath(name, false);
    if (path.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = Table().find(path);
        if (it != Table().end() && !it->second.expired())
            return true;
    }
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return fd && ByteLockedByOthers(fd.get(), ExistenceByte);
}

QString MachineLockFolder()
{
    const QString bundle = RootBundle();
    return (bundle.isEmpty() ? QString() : bundle) + QStringLiteral("/run/lock/folvane");
}

DWORD WaitForSingleObject(HMUTEX mutex, DWORD timeoutMs)
{
    if (!mutex || !mutex->object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    MutexObject& m = *mutex->object;
    const DWORD self = core::CurrentThreadId();
    const auto deadline = core::DeadlineAfter(timeoutMs);
    std::unique_lock<std::mutex> guard(m.lock);
    if (m.owner == self) {
        ++m.count;
        return WAIT_OBJECT_0;
    }
    bool announced = false;
    auto finish = [&](DWORD result) {
        if (announced)
            StopWaiting(m);
        return result;
    };
    for (;;) {
        if (m.owner != 0 && !ThreadAlive(m.owner)) {
            // A thread of this process ended while it owned the mutex.
            m.owner = self;
            m.count = 1;
            return finish(WAIT_ABANDONED);
        }
        const auto now = core::Clock::now();
        if (m.owner != 0) {
            // Owned by another thread of this process: its release signals.
            if (now >= deadline)
                return finish(WAIT_TIMEOUT);
            m.released.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds(50)));
            continue;
        }
        if (!m.shared) {
            m.owner = self;
            m.count = 1;
            return finish(WAIT_OBJECT_0);
        }
        const std::uint32_t seen = m.shared->seq.load();
        if (!MustYield(m) && LockByte(m.fd.get(), F_WRLCK, OwnerByte, false)) {
            m.owner = self;
            m.count = 1;
            return finish(TakeOwnerRecord(m) ? WAIT_ABANDONED : WAIT_OBJECT_0);
        }
        if (now >= deadline)
            return finish(WAIT_TIMEOUT);
        if (!announced) {
            // Announced before sleeping, and looked at once more: the holder may have
            // released meanwhile.
            announced = true;
            StartWaiting(m);
            continue;
        }
        guard.unlock();
        FutexWait(&m.shared->seq, seen, std::min<core::Clock::duration>(deadline - now, DeathCheck));
        guard.lock();
    }
}

bool ReleaseMutex(HMUTEX mutex)
{
    if (!mutex || !mutex->object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    MutexObject& m = *mutex->object;
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.owner != core::CurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--m.count == 0) {
        if (m.shared) {
            m.shared->ownerPid = 0;
            m.shared->lastReleaser = std::int32_t(core::SelfPid());
            LockByte(m.fd.get(), F_UNLCK, OwnerByte, false);
            FutexWakeAll(&m.shared->seq);
        }
        m.owner = 0;
        m.released.notify_all();
    }
    return true;
}

bool CloseHandle(HMUTEX mutex)
{
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> guard(tableLock);
    std::shared_ptr<MutexObject> object = std::move(mutex->object);
    delete mutex;
    // The last handle: the file's locks go with its descriptor, before anyone can open
    // the name again.
    if (object && object.use_count() == 1 && !object->path.isEmpty())
        Table().erase(object->path);
    object.reset();
    return true;
}

} // namespace win
