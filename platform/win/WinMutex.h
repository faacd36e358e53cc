#pragma once

// Named mutexes shared by the processes of one session: lock files in the runtime
// folder. A mutex exists while some process holds a handle on it; it is owned by one
// thread at a time (recursively); it is free again when its owner's process dies, and
// the next owner then gets WAIT_ABANDONED.
//
// A name that begins with "Global\" is machine-wide: every user sees it, the superuser
// included. Its lock file lies in the machine's lock folder (MachineLockFolder), which
// only the superuser makes and writes outside a relocation bundle: there only the
// superuser creates or takes such a mutex (others get ERROR_ACCESS_DENIED), and every
// user can tell whether it exists. "Local\" names the session's own namespace, as a
// name without a prefix does.

#include "WinThreads.h"
#include "WinTypes.h"

#include <QString>

namespace win {

struct MutexHandle;
using HMUTEX = MutexHandle*;

// Creates the mutex or opens the existing one; GetLastError() then reports
// ERROR_ALREADY_EXISTS (183) for one that existed, ERROR_SUCCESS for a new one.
// initialOwner takes a new mutex at once (it is ignored for an existing one). An empty
// name gives a mutex of this process only. nullptr on failure.
HMUTEX CreateMutex(bool initialOwner, const QString& name);
// Opens an existing mutex; nullptr with ERROR_FILE_NOT_FOUND when none exists.
HMUTEX OpenMutex(const QString& name);
// Whether the mutex exists; neither opens nor takes it.
bool MutexExists(const QString& name);

// The folder of the machine-wide lock files: "/run/lock/folvane", or "run/lock/folvane"
// in the relocation bundle.
QString MachineLockFolder();

// WAIT_OBJECT_0 (taken), WAIT_ABANDONED (taken from a dead owner), WAIT_TIMEOUT, or
// WAIT_FAILED for a bad handle. The wait does not dispatch messages.
DWORD WaitForSingleObject(HMUTEX mutex, DWORD timeoutMs);
// False with ERROR_NOT_OWNER unless the calling thread owns the mutex.
bool ReleaseMutex(HMUTEX mutex);
// Closing the last handle of the process releases the mutex and its existence.
bool CloseHandle(HMUTEX mutex);

} // namespace win
