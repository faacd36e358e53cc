/*
 * Starts, opens, waits for and ends processes on Linux behind handle-style calls that report
 * errors through SetLastError. A handle points to a shared ProcessObject, whose Poll() notices the
 * end of the process and fixes its exit code; the calls that wait, end a process or read its code
 * all go through it. Children are reaped with waitpid and yield their exit status, while other
 * processes are recognised by pid and start time and end with code 0. A table of weak references
 * lets a child opened again by pid share the object that can reap it. The calls that take a pid or
 * a folder instead of a handle get their answers mostly from /proc.
 */
#include "WinProcess.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinSession.h"
#include "WinUniqueFd.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win {

// The fields down to startedAt are filled in before the object is shared and stay as they are;
// lock guards the four after it, which Poll() and TerminateProcess change from whatever thread
// calls them.
struct ProcessObject {
    pid_t pid = 0;
    UniqueFd pidFd;
    bool child = false;
    // In clock ticks since boot. Pids are reused, so a pid names the same process only while this
    // value still matches.
    std::uint64_t start = 0;
    core::Clock::time_point startedAt;
    std::mutex lock;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    // Set before SIGKILL is sent, so that Poll() can report terminateCode instead of 128 + 9 =
    // 137.
    bool terminated = false;
    UINT terminateCode = 0;

    ~ProcessObject();
    // Looks whether the process has ended; a child is reaped then.
    bool Poll();
};

// Every open allocates a handle of its own; several handles may share one object, which lives
// until the last reference goes.
struct ProcessHandle {
    std::shared_ptr<ProcessObject> object;
};

namespace {

// In milliseconds, counted from the start of the process and not from the call that waits.
std::atomic<DWORD> inputIdleBound{5000};

std::mutex childrenLock;

// To be used with childrenLock held. The references are weak, so the table does not delay the
// destructor that sees to reaping. The map is never deleted and so stays usable while static
// objects are destroyed at exit.
std::map<pid_t, std::weak_ptr<ProcessObject>>& Children()
{
    static auto* children = new std::map<pid_t, std::weak_ptr<ProcessObject>>;
    return *children;
}

// Gives -1 when the system call is not known at build time or fails; waiting then sleeps in short
// steps, and signals go by pid.
int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// Keeps out values that kill() reads differently: 0 means the caller's process group, and
// 0xFFFFFFFF would turn into -1, which means every process the caller may signal.
bool ValidPid(DWORD processId)
{
    return processId > 0 && processId <= DWORD(INT_MAX);
}

// How long ago the process started, from its start time in clock ticks since boot.
std::chrono::milliseconds ProcessAge(std::uint64_t startTicks)
{
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!uptime.open(QIODevice::ReadOnly))
        return std::chrono::milliseconds(0);
    double seconds = uptime.readAll().split(' ').value(0).toDouble();
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return std::chrono::milliseconds(0);
    // For example, an uptime of 1000.5 s and a start at tick 90000 with 100 ticks per second give
    // 1000.5 - 900 = 100.5 s, returned as 100500 ms. A negative difference counts as 0.
    double age = seconds - double(startTicks) / double(ticks);
    return std::chrono::milliseconds(age > 0 ? qint64(age * 1000) : 0);
}

// Returns a counted reference, so the object outlives the call that uses it even if the handle is
// closed during a long wait.
std::shared_ptr<ProcessObject> ObjectOf(HPROCESS process)
{
    return process ? process->object : nullptr;
}

} // namespace

ProcessObject::~ProcessObject()
{
    // After ended is set the child has been reaped and its pid may belong to another process, so
    // it must not be waited for again.
    if (child && !ended) {
        // Nobody waits for it any more; it must not stay a zombie.
        pid_t p = pid;
        // The thread takes the pid by value because the object is gone by the time it runs, and it
        // is detached because the child may run on for any length of time.
        std::thread([p] {
            int status;
            while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

bool ProcessObject::Poll()
{
    // Held across waitpid: a second thread reaping at the same time would find no child and record
    // 0 over the real exit code.
    std::lock_guard<std::mutex> guard(lock);
    if (ended)
        return true;
    if (child) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0)
            return false;
        ended = true;
        // Without a status to read, the code is 0. Otherwise exit(3) gives 3, death by SIGTERM
        // gives 128 + 15 = 143, and SIGKILL gives the code passed to TerminateProcess, or 137 if
        // the signal came from elsewhere.
        if (r < 0)
            exitCode = 0;
        else if (WIFEXITED(status))
            exitCode = DWORD(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            exitCode = terminated && WTERMSIG(status) == SIGKILL ? terminateCode : DWORD(128 + WTERMSIG(status));
        else
            exitCode = 0;
        return true;
    }
    // Only a parent can read an exit status. For other processes a missing start time, or a
    // different one under the same pid, means the end, and the code is recorded as 0.
    if (core::ProcessStartTime(pid) == start)
        return false;
    ended = true;
    exitCode = 0;
    return true;
}

bool CreateProcess(const ProcessStart& start, PROCESS_INFORMATION* info)
{
    // Cleared first, so that a failed call leaves no stale handle or pid with the caller.
    if (info)
        *info = PROCESS_INFORMATION();
    if (start.program.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const QByteArray program = QFile::encodeName(start.program);
    std::vector<QByteArray> argStore;
    argStore.push_back(program);
    for (const QString& a : start.arguments)
        argStore.push_back(a.toLocal8Bit());
    // These pointers borrow the buffers of argStore, which therefore is complete before this point
    // and has to live until the spawn. envp depends on envStore in the same way.
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    char** env = environ;
    // A given environment replaces the caller's entirely, it is not merged with it; an empty list
    // passes the caller's on.
    if (!start.environment.isEmpty()) {
        for (const QString& e : start.environment)
            envStore.push_back(e.toLocal8Bit());
        for (QByteArray& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    const QByteArray folder = QFile::encodeName(start.workingFolder);
    if (!start.workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    const QByteArray output = QFile::encodeName(start.outputFile);
    if (!start.outputFile.isEmpty()) {
        // Made anew and exclusively, for the caller alone: nothing put in its place
        // meanwhile is written through, and nobody else reads what the program says.
        ::unlink(output.constData());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    }
    if (start.detachStreams) {
        // A program of the desktop session has no console: it does not write into the
        // caller's streams, nor keep them open after the caller has gone.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // File actions run in the order they were added, so opening /dev/null here regardless
        // would undo the redirection to the output file.
        if (start.outputFile.isEmpty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Blocked and ignored signals survive exec. The child gets an empty mask, and default handling
    // of SIGPIPE and SIGCHLD, whatever the calling thread has set for itself.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    if (start.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 stands for the child's own pid: it leads a new group, and signals sent to the
        // caller's group do not reach it.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    // A name without a slash is looked up along PATH; one with a slash is used as a path.
    int rc = program.contains('/')
                 ? ::posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), env)
                 : ::posix_spawnp(&pid, program.constData(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(rc, start.program));
        return false;
    }

    auto object = std::make_shared<ProcessObject>();
    object->pid = pid;
    object->child = true;
    object->pidFd.reset(OpenPidFd(pid));
    object->start = core::ProcessStartTime(pid);
    object->startedAt = core::Clock::now();
    {
        std::lock_guard<std::mutex> guard(childrenLock);
        // Overwrites an expired entry that an earlier child with the same pid may have left.
        Children()[pid] = object;
    }
    if (info) {
        info->hProcess = new ProcessHandle{object};
        info->dwProcessId = DWORD(pid);
        // On Linux the main thread's id equals the pid.
        info->dwThreadId = DWORD(pid);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

HPROCESS OpenProcess(DWORD processId)
{
    if (!ValidPid(processId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const pid_t pid = pid_t(processId);
    {
        // A child with a live object is shared, even if it has already ended: a fresh object would
        // not be marked as a child and could neither reap it nor learn its exit code.
        std::lock_guard<std::mutex> guard(childrenLock);
        auto it = Children().find(pid);
        if (it != Children().end()) {
            if (auto object = it->second.lock())
                return new ProcessHandle{object};
        }
    }
    std::uint64_t start = core::ProcessStartTime(pid);
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ProcessObject>();
    object->pid = pid;
    object->start = start;
    object->pidFd.reset(OpenPidFd(pid));
    // Dated back by the age of the process, so that WaitForInputIdle measures from its real start
    // and not from this call.
    object->startedAt = core::Clock::now() - ProcessAge(start);
    // Between the start-time read and the descriptor the pid may have changed hands.
    if (core::ProcessStartTime(pid) != start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new ProcessHandle{object};
}

// Closing does not end the process. The handle is deleted and must not be used again; a child
// still running when its last reference goes is reaped by the thread the destructor starts.
bool CloseHandle(HPROCESS process)
{
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::shared_ptr<ProcessObject> object = std::move(process->object);
    delete process;
    if (object && object->child && object.use_count() == 1) {
        std::lock_guard<std::mutex> guard(childrenLock);
        Children().erase(object->pid);
    }
    return true;
}

DWORD GetProcessId(HPROCESS process)
{
    auto object = ObjectOf(process);
    return object ? DWORD(object->pid) : 0;
}

DWORD WaitForSingleObject(HPROCESS process, DWORD timeoutMs)
{
    auto object = ObjectOf(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const auto deadline = core::DeadlineAfter(timeoutMs);
    for (;;) {
        // Looked at before the deadline, so a timeout of 0 is a plain check and a process that has
        // ended wins over an expired timeout.
        if (object->Poll())
            return WAIT_OBJECT_0;
        auto now = core::Clock::now();
        if (now >= deadline)
            return WAIT_TIMEOUT;
        // The cast rounds down, so 0.4 ms would become 0 and the loop would spin; adding 1 makes
        // it sleep for 1 ms. With 2500.3 ms left this gives 2501, which the next line cuts to
        // 1000, within the range of int.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int ms = int(std::min<long long>(left, 1000));
        // A pid descriptor becomes readable when the process ends, which wakes poll at once.
        // Without one the loop sleeps for at most 5 ms between looks.
        if (object->pidFd) {
            struct pollfd pfd{object->pidFd.get(), POLLIN, 0};
            ::poll(&pfd, 1, ms);
        } else {
            ::usleep(useconds_t(std::min(ms, 5)) * 1000);
        }
    }
}

DWORD WaitForInputIdle(HPROCESS process, DWORD timeoutMs)
{
    auto object = ObjectOf(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const auto deadline = core::DeadlineAfter(timeoutMs);
    std::shared_ptr<core::Session> session = core::Session::Current();
    for (;;) {
        if (object->Poll())
            return WAIT_FAILED;
        if (session->HasPublishedWindow(object->pid))
            return 0;
        auto now = core::Clock::now();
        // A process older than the bound counts as idle even without a window. With the bound at
        // 5000, one opened ten minutes after its start returns 0 in the first round.
        if (now - object->startedAt >= std::chrono::milliseconds(inputIdleBound.load()))
            return 0;
        if (now >= deadline)
            return WAIT_TIMEOUT;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        ::usleep(useconds_t(std::min<long long>(left, 5)) * 1000);
    }
}

void SetInputIdleBound(DWORD milliseconds)
{
    // Waits already under way see the new value too, since they load it again in each round.
    inputIdleBound = milliseconds;
}

// Waits in steps of stepMs and runs whileWaiting between them, so the callback must not close the
// handle. If it returns false the result is WAIT_TIMEOUT, the same as for an expired deadline.
DWORD WaitForProcessExit(HPROCESS process, DWORD timeoutMs, const std::function<bool()>& whileWaiting,
                         DWORD stepMs)
{
    if (!ObjectOf(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const auto deadline = core::DeadlineAfter(timeoutMs);
    for (;;) {
        if (WaitForSingleObject(process, stepMs) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        if (whileWaiting && !whileWaiting())
            return WAIT_TIMEOUT;
        // Checked only after a whole step, so the wait can overrun: a timeout of 100 ms with steps
        // of 30 ends after about 120, and even a timeout of 0 waits one step.
        if (core::Clock::now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

bool GetExitCodeProcess(HPROCESS process, DWORD* exitCode)
{
    auto object = ObjectOf(process);
    if (!object || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Has to come before the lock is taken, because Poll() locks the same non-recursive mutex.
    object->Poll();
    std::lock_guard<std::mutex> guard(object->lock);
    *exitCode = object->ended ? object->exitCode : STILL_ACTIVE;
    return true;
}

namespace {

// Through the descriptor where there is one: the pid may name another process by now.
bool SendSignal(ProcessObject& object, int signal)
{
    int rc = -1;
    // Preset so that a process without a descriptor takes the kill() path below. Another error
    // from the descriptor, such as ESRCH, is final and is not retried by pid.
    errno = ENOSYS;
#ifdef SYS_pidfd_send_signal
    if (object.pidFd)
        rc = int(::syscall(SYS_pidfd_send_signal, object.pidFd.get(), signal, nullptr, 0));
#endif
    if (rc != 0 && errno == ENOSYS)
        rc = ::kill(object.pid, signal);
    if (rc != 0) {
        // A process that is gone cannot be ended, as on the system.
        SetLastErrorFromErrno(errno == ESRCH ? EACCES : errno, QString());
        return false;
    }
    return true;
}

} // namespace

// Returns once the signal is sent, without waiting for the end. The exit code shows up only for a
// child; a process that was merely opened still ends with 0.
bool TerminateProcess(HPROCESS process, UINT exitCode)
{
    auto object = ObjectOf(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (object->Poll()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    {
        // Recorded before the signal goes out: another thread may reap the child right after it
        // and would otherwise report 137.
        std::lock_guard<std::mutex> guard(object->lock);
        object->terminated = true;
        object->terminateCode = exitCode;
    }
    return SendSignal(*object, SIGKILL);
}

bool RequestProcessEnd(HPROCESS process)
{
    auto object = ObjectOf(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (object->Poll()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The process may catch or ignore SIGTERM, so success means only that the request was
    // delivered. terminated stays unset here.
    return SendSignal(*object, SIGTERM);
}

bool TerminateProcessById(DWORD processId, UINT exitCode)
{
    if (!ValidPid(processId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // For a child that still has an object this handle shares it, so the exit code also reaches
    // the handles already open on it.
    HPROCESS process = OpenProcess(processId);
    if (!process)
        return false;
    bool done = TerminateProcess(process, exitCode);
    CloseHandle(process);
    return done;
}

bool IsProcessAlive(DWORD processId)
{
    return ValidPid(processId) && core::ProcessStartTime(pid_t(processId)) != 0;
}

std::uint64_t GetProcessStartTime(DWORD processId)
{
    return ValidPid(processId) ? core::ProcessStartTime(pid_t(processId)) : 0;
}

bool IsProcessGone(DWORD processId, std::uint64_t startTime)
{
    const std::uint64_t now = GetProcessStartTime(processId);
    // A startTime of 0 means it is not known, and then only existence counts. If 5000 was recorded
    // and the pid now shows 9000, another process has taken the pid and the first one is gone.
    return now == 0 || (startTime != 0 && now != startTime);
}

QString QueryFullProcessImageName(DWORD processId)
{
    if (!ValidPid(processId))
        return {};
    QByteArray link = "/proc/" + QByteArray::number(processId) + "/exe";
    char buffer[PATH_MAX + 1];
    ssize_t n = ::readlink(link.constData(), buffer, PATH_MAX);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, int(n)));
    // Linux adds this mark to the link when the program's file has been removed or replaced while
    // it runs.
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

bool IsProcessOfCurrentUser(DWORD processId)
{
    if (!ValidPid(processId))
        return false;
    // The owner of the process's /proc folder is its real user.
    struct stat st{};
    const QByteArray folder = "/proc/" + QByteArray::number(processId);
    if (::stat(folder.constData(), &st) != 0)
        return false;
    return st.st_uid == ::geteuid();
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool LinkLiesIn(const QByteArray& link, const QByteArray& folder)
{
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.constData(), target, PATH_MAX);
    if (n <= 0)
        return false;
    const QByteArray path(target, int(n));
    // The character after the prefix must be a slash, so that /a/bc is not taken to lie in /a/b.
    // It exists whenever it is read, since the equal case is settled first.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

} // namespace

// Looks at working folders and open descriptors of the current user's processes. False can also
// mean that the folder or /proc could not be read, so it does not prove that the folder is unused.
bool IsFolderInUse(const QString& folder)
{
    char resolved[PATH_MAX];
    // The links in /proc show resolved paths, so the folder is resolved as well before they are
    // compared.
    if (folder.isEmpty() || !::realpath(QFile::encodeName(folder).constData(), resolved))
        return false;
    struct stat st{};
    if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const QByteArray target(resolved);
    const DWORD self = DWORD(::getpid());
    DirHandle proc(::opendir("/proc"));
    if (!proc)
        return false;
    while (dirent* entry = ::readdir(proc.get())) {
        bool numeric = false;
        const DWORD pid = QByteArray(entry->d_name).toUInt(&numeric);
        if (!numeric || !IsProcessOfCurrentUser(pid))
            continue;
        const QByteArray base = QByteArray("/proc/") + QByteArray::number(pid);
        // The caller's own working folder does not count, but its open descriptors do, as the loop
        // below makes no exception for it.
        if (pid != self && LinkLiesIn(base + "/cwd", target))
            return true;
        const QByteArray fdFolder = base + "/fd";
        DirHandle fds(::opendir(fdFolder.constData()));
        // The process may have ended since it was listed, or may not let its descriptors be read;
        // the search goes on with the next one.
        if (!fds)
            continue;
        while (dirent* fd = ::readdir(fds.get()))
            if (fd->d_name[0] != '.' && LinkLiesIn(fdFolder + '/' + fd->d_name, target))
                return true;
    }
    return false;
}

qint64 GetProcessStartMsecsSinceEpoch(DWORD processId)
{
    const std::uint64_t ticks = GetProcessStartTime(processId);
    if (ticks == 0)
        return 0;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    qint64 bootSeconds = 0;
    // A blank line would still carry its newline, so an empty result means the end of the file or
    // a read error.
    for (QByteArray line = stat.readLine(); !line.isEmpty(); line = stat.readLine()) {
        if (line.startsWith("btime ")) {
            bootSeconds = line.mid(6).trimmed().toLongLong();
            break;
        }
    }
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds <= 0 || perSecond <= 0)
        return 0;
    // Multiplied before dividing to keep the milliseconds: 12345 ticks at 100 per second give
    // 123450, where dividing first would give 123000. The boot time is in whole seconds, so the
    // sum is no more exact than that.
    return bootSeconds * 1000 + qint64(ticks * 1000 / std::uint64_t(perSecond));
}

} // namespace win
