/*
 * Holds a Windows-style error number for each thread and turns errno values into such numbers. A
 * failed system call goes through SetLastErrorFromErrno, which asks ErrorFromErrno for the number,
 * stores it for the calling thread and hands it back. The mapping is mostly a plain table; ENOENT
 * alone may cost another file system call, to tell a missing file from a missing folder. ErrorText
 * works on the number alone and touches no state.
 */
#include "WinError.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace win {

namespace {
// Each thread starts at ERROR_SUCCESS and sees its own failures only, so the value needs no lock.
// It must be read on the thread that made the failing call.
thread_local DWORD lastError = ERROR_SUCCESS;

// Whether the folder that holds path exists: one look at it, with the folder cut off the
// path as text. A missing entry is looked up often (lock files, optional companions),
// and most of the time its folder is there.
bool ParentFolderExists(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return true; // the current folder
    // For "/a/b.txt" the last slash is at 2, which gives the folder "/a". For "/b.txt" it is at 0,
    // where cutting would leave an empty path, so the root is named outright.
    const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : QFile::encodeName(path.left(slash));
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder. When stat fails for whatever
    // reason, the folder counts as missing.
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

// Takes err by value, because the folder check for ENOENT makes a system call of its own that can
// overwrite errno.
DWORD ErrorFromErrno(int err, const QString& path)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        // With "/a/b.txt" missing, the result is 2 while "/a" is a folder and 3 when it is not. An
        // empty path skips the look and gives 2.
        if (!path.isEmpty() && !ParentFolderExists(path))
            return ERROR_PATH_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case EIO:
        return ERROR_GEN_FAILURE;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case ESPIPE:
        return ERROR_SEEK;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    // Network file systems: the redirector errors that the retry rules know.
    case ENETDOWN:
    case ENETUNREACH:
        return ERROR_NETWORK_UNREACHABLE;
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return ERROR_HOST_UNREACHABLE;
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case ECONNABORTED:
        return ERROR_CONNECTION_ABORTED;
    case ECONNRESET:
    case ESTALE:
    case ENOTCONN:
    case ESHUTDOWN:
        return ERROR_NETNAME_DELETED;
    case ETIMEDOUT:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM:
    case EPROTO:
        return ERROR_UNEXP_NET_ERR;
    case ENETRESET:
        return ERROR_NETNAME_DELETED;
    // An errno without a case of its own still becomes a failure, so a caller cannot take it for
    // ERROR_SUCCESS.
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD SetLastErrorFromErrno(const QString& path)
{
    // errno is read here as an argument, before anything else can change it. Call this directly
    // after the failing call; once cleanup has run, pass a saved value to the two-argument form
    // instead.
    return SetLastErrorFromErrno(errno, path);
}

DWORD SetLastErrorFromErrno(int err, const QString& path)
{
    DWORD e = ErrorFromErrno(err, path);
    lastError = e;
    return e;
}

QString ErrorText(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The system cannot find the file specified.");
    case ERROR_PATH_NOT_FOUND: return QStringLiteral("The system cannot find the path specified.");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Access is denied.");
    case ERROR_SHARING_VIOLATION:
        return QStringLiteral("The process cannot access the file because it is being used by another process.");
    case ERROR_FILE_EXISTS: return QStringLiteral("The file exists.");
    case ERROR_ALREADY_EXISTS: return QStringLiteral("Cannot create a file when that file already exists.");
    case ERROR_DISK_FULL: return QStringLiteral("There is not enough space on the disk.");
    case ERROR_WRITE_PROTECT: return QStringLiteral("The media is write protected.");
    case ERROR_NETNAME_DELETED: return QStringLiteral("The specified network name is no longer available.");
    case ERROR_UNEXP_NET_ERR: return QStringLiteral("An unexpected network error occurred.");
    case ERROR_NETWORK_UNREACHABLE: return QStringLiteral("The network location cannot be reached.");
    case ERROR_HOST_UNREACHABLE: return QStringLiteral("The remote system is not reachable by the transport.");
    case ERROR_DIR_NOT_EMPTY: return QStringLiteral("The directory is not empty.");
    case ERROR_INVALID_NAME: return QStringLiteral("The filename, directory name, or volume label syntax is incorrect.");
    case ERROR_MOD_NOT_FOUND: return QStringLiteral("The specified module could not be found.");
    case ERROR_PROC_NOT_FOUND: return QStringLiteral("The specified procedure could not be found.");
    case ERROR_BAD_EXE_FORMAT: return QStringLiteral("The file is not a valid application.");
    // Numbers without a text keep their value: 87 gives "Error 87".
    default: return QStringLiteral("Error %1").arg(error);
    }
}

} // namespace win
