#pragma once

// Processes: started from an argument vector (no shell), watched by process id, ended
// by force; the program file of a process comes from /proc.

#include "WinThreads.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace win {

constexpr DWORD STILL_ACTIVE = 259;

struct ProcessHandle;
using HPROCESS = ProcessHandle*;

struct ProcessStart {
    // A path, or a bare name looked up on PATH.
    QString program;
    // The arguments after the program name, passed as they are.
    QStringList arguments;
    // Empty: the caller's current folder.
    QString workingFolder;
    // "name=value" strings that make up the whole environment; empty: the caller's.
    QStringList environment;
    // Standard output goes to this file, created anew; empty: the caller's.
    QString outputFile;
    bool newProcessGroup = false;
    // Standard input, output (unless outputFile names one) and error are /dev/null
    // instead of the caller's.
    bool detachStreams = false;
};

struct PROCESS_INFORMATION {
    HPROCESS hProcess = nullptr; // the caller closes it with CloseHandle
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};

// False, with the last error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...), when
// the program could not be started.
bool CreateProcess(const ProcessStart& start, PROCESS_INFORMATION* info);
// A handle on a running process of this user; nullptr when it does not run.
HPROCESS OpenProcess(DWORD processId);
bool CloseHandle(HPROCESS process);
DWORD GetProcessId(HPROCESS process);

// WAIT_OBJECT_0 once the process has ended, else WAIT_TIMEOUT.
DWORD WaitForSingleObject(HPROCESS process, DWORD timeoutMs);
// Waits until the process has published a top-level window in the session: 0 then,
// WAIT_TIMEOUT when timeoutMs passed first, WAIT_FAILED when the process ended. A
// program that has run for the ready bound without any window counts as ready.
DWORD WaitForInputIdle(HPROCESS process, DWORD timeoutMs);
// The ready bound: 5000 ms unless set.
void SetInputIdleBound(DWORD milliseconds);
// Waits for the end, calling whileWaiting every stepMs (a false result stops the wait).
// WAIT_OBJECT_0 when the process ended, else WAIT_TIMEOUT.
DWORD WaitForProcessExit(HPROCESS process, DWORD timeoutMs, const std::function<bool()>& whileWaiting,
                         DWORD stepMs = 2);
// STILL_ACTIVE while it runs. A program started here reports its exit status (a
// program ended by TerminateProcess the code given there, one killed by a signal 128 +
// the signal); the end of a process that is not a child of this one reads as 0.
bool GetExitCodeProcess(HPROCESS process, DWORD* exitCode);
// Ends the process at once (SIGKILL).
bool TerminateProcess(HPROCESS process, UINT exitCode);
// Asks the process to end in its own time (SIGTERM), as the session's end asks a
// program; a process that does not go is then ended with TerminateProcess.
bool RequestProcessEnd(HPROCESS process);
bool TerminateProcessById(DWORD processId, UINT exitCode = 0);
bool IsProcessAlive(DWORD processId);
// When a running process started, in clock ticks since boot: with its id it names one
// process, even after the id is reused. 0 when it does not run.
std::uint64_t GetProcessStartTime(DWORD processId);
// Whether the process that ran with this id and start time (0 when not known) has ended:
// nothing runs under the id, or a later process took it.
bool IsProcessGone(DWORD processId, std::uint64_t startTime);
// The full program file of a running process; empty when it cannot be read.
QString QueryFullProcessImageName(DWORD processId);

// Whether the running process belongs to the calling user (its real user id is the
// caller's effective one); False when it does not run or cannot be looked at.
bool IsProcessOfCurrentUser(DWORD processId);
// When a running process started, as milliseconds since the epoch (UTC); 0 when it does
// not run or the time cannot be read.
qint64 GetProcessStartMsecsSinceEpoch(DWORD processId);

// Whether a process of this user holds folder (or an entry below it) open, or has its
// current folder there (this process excepted, whose current folder does not count):
// what keeps Windows from renaming a folder. False for a folder that does not exist.
bool IsFolderInUse(const QString& folder);

} // namespace win
