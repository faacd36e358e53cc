#include "WinMutex.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinRoots.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

// The lock file of a mutex: byte 0 is read-locked by every process that has it open
// (its existence), byte 1 write-locked by the process whose thread owns it, byte 2
// guards creation. The content names the current owner process, so that the next owner
// can tell an abandoned mutex. Open-file-description locks go with the process.
struct MutexObject {
    QString path;
    int fd = -1;
    std::mutex lock;
    std::condition_variable released;
    DWORD owner = 0;
    int count = 0;

    ~MutexObject()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct MutexHandle {
    std::shared_ptr<MutexObject> object;
};

namespace {

constexpr off_t ExistenceByte = 0;
constexpr off_t OwnerByte = 1;
constexpr off_t GuardByte = 2;
constexpr auto PollStep = std::chrono::milliseconds(5);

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

// Empty when the runtime folder is not usable.
QString LockPath(const QString& name)
{
    const QString runtime = RuntimeFolder();
    if (runtime.isEmpty())
        return {};
    // File names keep letters, digits and a few marks; everything else is escaped.
    QByteArray utf8 = name.toUtf8();
    QByteArray escaped;
    for (char c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
            u == '-')
            escaped += c;
        else
            escaped += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return runtime + QStringLiteral("/m/") + QString::fromLatin1(escaped);
}

std::shared_ptr<MutexObject> OpenObject(const QString& name, bool create, bool* existed)
{
    *existed = false;
    if (name.isEmpty()) {
        if (!create)
            return nullptr;
        return std::make_shared<MutexObject>();
    }
    const QString path = LockPath(name);
    if (path.isEmpty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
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
    if (create)
        ::mkdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno, path));
        return nullptr;
    }
    LockByte(fd, F_WRLCK, GuardByte, true);
    bool exists = ByteLockedByOthers(fd, ExistenceByte);
    if (!create && !exists) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    bool registered = LockByte(fd, F_RDLCK, ExistenceByte, true);
    LockByte(fd, F_UNLCK, GuardByte, false);
    if (!registered) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto object = std::make_shared<MutexObject>();
    object->path = path;
    object->fd = fd;
    Table()[path] = object;
    *existed = exists;
    return object;
}

// The owner record: "<pid>\n" while owned, empty when released.
bool TakeOwnerRecord(MutexObject& m)
{
    char buffer[64];
    ssize_t n = ::pread(m.fd, buffer, sizeof buffer - 1, 0);
    bool abandoned = n > 0;
    QByteArray self = QByteArray::number(::getpid()) + '\n';
    // For inspection only: a failed write just loses the abandoned mark.
    bool written = ::ftruncate(m.fd, 0) == 0 &&
                   ::pwrite(m.fd, self.constData(), size_t(self.size()), 0) == ssize_t(self.size());
    Q_UNUSED(written);
    return abandoned;
}

bool ThreadAlive(DWORD tid)
{
    return ::syscall(SYS_tgkill, ::getpid(), pid_t(tid), 0) == 0 || errno != ESRCH;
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
    const QString path = LockPath(name);
    if (path.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = Table().find(path);
        if (it != Table().end() && !it->second.expired())
            return true;
    }
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool exists = ByteLockedByOthers(fd, ExistenceByte);
    ::close(fd);
    return exists;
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
    for (;;) {
        if (m.owner != 0 && !ThreadAlive(m.owner)) {
            // A thread of this process ended while it owned the mutex.
            m.owner = self;
            m.count = 1;
            if (m.fd >= 0)
                TakeOwnerRecord(m);
            return WAIT_ABANDONED;
        }
        if (m.owner == 0) {
            if (m.fd < 0) {
                m.owner = self;
                m.count = 1;
                return WAIT_OBJECT_0;
            }
            if (LockByte(m.fd, F_WRLCK, OwnerByte, false)) {
                m.owner = self;
                m.count = 1;
                return TakeOwnerRecord(m) ? WAIT_ABANDONED : WAIT_OBJECT_0;
            }
        }
        auto now = core::Clock::now();
        if (now >= deadline)
            return WAIT_TIMEOUT;
        // Another process's release is seen by polling, this process's by the signal.
        auto step = m.owner == 0 || m.fd >= 0 ? PollStep : std::chrono::milliseconds(50);
        auto until = deadline - now < step ? deadline : now + step;
        m.released.wait_until(guard, until);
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
        if (m.fd >= 0) {
            [[maybe_unused]] int rc = ::ftruncate(m.fd, 0);
            LockByte(m.fd, F_UNLCK, OwnerByte, false);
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
