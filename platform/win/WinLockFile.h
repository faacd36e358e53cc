#pragma once

// Lock files that serialise the suite's processes. A holder creates the file (only one
// can), locks its first byte for as long as it lives (an open-file-description lock,
// which the system drops when the holder dies) and renews the file's time while it
// holds it. A file that is old and whose first byte nobody holds belongs to a holder
// that is gone; it is broken under that same byte lock, so of several waiters only one
// removes it.

#include "WinUniqueFd.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace win {

// Creates path (it must not exist yet), locks it and writes content into it. An
// invalid descriptor on failure, and then nothing is left behind.
UniqueFd CreateLockFile(const QString& path, const QByteArray& content);
// Renews the time of a held lock file.
bool TouchLockFile(int fd);
// Whether path still names the lock file held open as fd (it was not broken and
// replaced by another holder's).
bool IsSameLockFile(int fd, const QString& path);

enum class LockFileAge { Absent, Fresh, Stale };
// Stale: last renewed staleSeconds ago or earlier. A file whose time cannot be read
// counts as absent.
LockFileAge GetLockFileAge(const QString& path, qint64 staleSeconds);

enum class StaleLockFile {
    Removed,   // gone (also when someone else removed it first)
    Held,      // its holder lives, it was renewed or replaced, or another waiter breaks it
    Failed,    // it stays: it could not be examined or removed
    NotLockable // this user cannot open it for locking; only its age can tell
};
StaleLockFile RemoveStaleLockFile(const QString& path, qint64 staleSeconds);
// Whatever its age: removes path when nobody holds its first byte and abandoned, given
// the file's content read under that byte lock, says its holder is gone.
StaleLockFile RemoveAbandonedLockFile(const QString& path, const std::function<bool(const QByteArray&)>& abandoned);

} // namespace win
