#pragma once

// TOstFileLock serialises writers of one file across processes: the holder creates
// "<path>.$wlck" (at most one process can), others wait, give up, or break a lock file
// that has grown stale.
//
// A holder keeps its lock file fresh (its time is renewed every RefreshSeconds by a
// background thread) and keeps it locked for as long as it lives, so a lock file whose
// time is older than StaleMinutes belongs to a holder that is gone. Breaking such a file
// is done under that same file lock and checked again, so of several waiters only one
// removes it and takes the lock.
//
// The file names its holder (process id, computer, start time of the process): one whose
// holder was a process of this computer that has ended is taken over at once, however
// fresh; a holder on another computer is judged by the file's age.

#include "OstListUtl.h"

#include "WinTypes.h"
#include "WinUniqueFd.h"

#include <QString>

#include <functional>

// Result codes of Lock and Unlock.
constexpr win::BYTE OST_FILELOCK_DONE = 0;
constexpr win::BYTE OST_FILELOCK_STOPPED = 2;
constexpr win::BYTE OST_FILELOCK_TIMEOUT = 3;
constexpr win::BYTE OST_FILELOCK_CANNOT_CREATE = 4;
constexpr win::BYTE OST_FILELOCK_CANNOT_DELETE = 5;
constexpr win::BYTE OST_FILELOCK_LOCKED = 6;
constexpr win::BYTE OST_FILELOCK_WRONG_STATE = 7;

class TOstFileLock : public TObject {
public:
    TOstFileLock();
    ~TOstFileLock() override;

    // Lock file of Path; with Wait, tries until WaitSeconds have passed (0, 2, 3, 4, 5,
    // 6 or 7).
    win::BYTE Lock(const QString& Path, bool Wait);
    // Releases the lock of this object (0, 5 or 7). A lock file that is no longer this
    // object's (it was broken as stale and taken by another) is left alone.
    win::BYTE Unlock();
    // Whether some holder keeps a live lock on Path, waiting up to WaitSeconds for it
    // to go.
    bool IsLocked(const QString& Path);
    // One attempt (0, 4, 5 or 6).
    win::BYTE TryCreateLockFile(const QString& LockFile);
    // 0 when the file is gone, else 5.
    win::BYTE DeleteLockFile(const QString& LockFile);

    const QString& GetLockedPath() const { return FLockedPath; }
    const QString& GetLockFile() const { return FLockFile; }
    win::BYTE GetState() const { return FState; }

    int WaitSeconds = 10;
    int StaleMinutes = 3;
    // Called on every failed attempt while Lock waits; the handler paces the loop.
    std::function<void(TObject* Sender, win::BYTE Code, bool& Stop)> OnWait;

    // How often held lock files are renewed (process-wide); 30 s unless set.
    static void SetRefreshMilliseconds(int Milliseconds);
    static int GetRefreshMilliseconds();

private:
    // Removes a stale lock file unless its holder still lives: 0 gone, 5 cannot, 6 held.
    win::BYTE RemoveStale(const QString& LockFile);
    qint64 StaleSeconds() const;
    void ReleaseHandle();
    void WaitStep(win::BYTE Code, bool& Stop);

    QString FLockedPath;
    QString FLockFile;
    win::BYTE FState = 0;
    win::UniqueFd FHandle; // the open, locked lock file while held
    win::DWORD FId;
};
