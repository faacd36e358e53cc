/*
 * Creates, renews, checks and removes lock files, with the file system and byte-range locks as the
 * only shared state. Exclusive creation picks the holder, whose descriptor then keeps the first
 * byte locked. A waiter looks at the age first and then calls a remove function, which checks
 * again under a lock of its own before unlinking. Both remove functions compare the opened file
 * with the one the path names now, so that a successor's new file is not deleted in place of the
 * old one.
 */
#include "WinLockFile.h"

#include <QFile>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// Does not wait: a conflicting lock fails at once with EAGAIN or EACCES. The lock belongs to the
// open file description, so it also conflicts with a second open in the same process. The zeroed
// structure matters, as these commands require l_pid to be 0.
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
    // An inode number is unique only within its device, so both are compared.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsStale(const struct stat& st, qint64 staleSeconds)
{
    // The limit itself counts as stale: a file renewed at second 100 with staleSeconds 10 is stale
    // from second 110 on.
    return qint64(st.st_mtime) + staleSeconds <= qint64(std::time(nullptr));
}

} // namespace

UniqueFd CreateLockFile(const QString& path, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL lets only one of several creators succeed; the others get an invalid descriptor.
    UniqueFd fd(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd)
        return fd;
    if (!LockFirstByte(fd.get()) || ::write(fd.get(), content.constData(), size_t(content.size())) != content.size()) {
        // Nobody holds this file: it must not block others until it turns stale.
        ::unlink(native.constData());
        fd.reset();
    }
    return fd;
}

bool TouchLockFile(int fd)
{
    // A null time array sets both file times to now, and the age tests read the modification time.
    return ::futimens(fd, nullptr) == 0;
}

bool IsSameLockFile(int fd, const QString& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           SameFile(opened, named);
}

LockFileAge GetLockFileAge(const QString& path, qint64 staleSeconds)
{
    // A snapshot without any lock. The file may change right afterwards, which is why
    // RemoveStaleLockFile tests the age again.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return LockFileAge::Absent;
    return IsStale(st, staleSeconds) ? LockFileAge::Stale : LockFileAge::Fresh;
}

StaleLockFile RemoveStaleLockFile(const QString& path, qint64 staleSeconds)
{
    const QByteArray native = QFile::encodeName(path);
    // A write lock needs a descriptor open for writing. O_NOFOLLOW makes a symbolic link fail
    // here, which is reported as NotLockable.
    const UniqueFd fd(::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return errno == ENOENT ? StaleLockFile::Removed : StaleLockFile::NotLockable;
    struct stat opened, named;
    if (!LockFirstByte(fd.get()))
        return (errno == EAGAIN || errno == EACCES) ? StaleLockFile::Held : StaleLockFile::Failed;
    if (::fstat(fd.get(), &opened) != 0)
        return StaleLockFile::Failed;
    if (::stat(native.constData(), &named) != 0)
        return errno == ENOENT ? StaleLockFile::Removed : StaleLockFile::Failed;
    // Replaced or renewed since the caller looked: a live lock.
    if (!SameFile(opened, named) || !IsStale(opened, staleSeconds))
        return StaleLockFile::Held;
    // The descriptor is still open here, so the byte stays locked until after the name is gone.
    return (::unlink(native.constData()) == 0 || errno == ENOENT) ? StaleLockFile::Removed : StaleLockFile::Failed;
}

StaleLockFile RemoveAbandonedLockFile(const QString& path, const std::function<bool(const QByteArray&)>& abandoned)
{
    const QByteArray native = QFile::encodeName(path);
    const UniqueFd fd(::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return errno == ENOENT ? StaleLockFile::Removed : StaleLockFile::NotLockable;
    // Breakers take the second byte, so that a holder that is just taking the first one
    // is never disturbed; the first byte is only looked at.
    struct flock breaker = {};
    breaker.l_type = F_WRLCK;
    breaker.l_whence = SEEK_SET;
    breaker.l_start = 1;
    breaker.l_len = 1;
    if (::fcntl(fd.get(), F_OFD_SETLK, &breaker) != 0)
        return (errno == EAGAIN || errno == EACCES) ? StaleLockFile::Held : StaleLockFile::Failed;
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    holder.l_start = 0;
    holder.l_len = 1;
    // F_OFD_GETLK takes no lock. It overwrites the structure with a conflicting lock, or sets
    // l_type to F_UNLCK when there is none.
    if (::fcntl(fd.get(), F_OFD_GETLK, &holder) != 0)
        return StaleLockFile::Failed;
    if (holder.l_type != F_UNLCK)
        return StaleLockFile::Held;
    struct stat opened, named;
    if (::fstat(fd.get(), &opened) != 0)
        return StaleLockFile::Failed;
    if (::stat(native.constData(), &named) != 0)
        return errno == ENOENT ? StaleLockFile::Removed : StaleLockFile::Failed;
    if (!SameFile(opened, named))
        return StaleLockFile::Held;
    char buffer[1024];
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0)
        return StaleLockFile::Failed;
    // The callback sees at most the first 1024 bytes and runs while the second byte is locked.
    // Without a callback the file is kept.
    if (!abandoned || !abandoned(QByteArray(buffer, int(n))))
        return StaleLockFile::Held;
    return (::unlink(native.constData()) == 0 || errno == ENOENT) ? StaleLockFile::Removed : StaleLockFile::Failed;
}

} // namespace win
