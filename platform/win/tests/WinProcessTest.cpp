/*
 * Runs real child processes, mostly small shell scripts, to check how processes are started,
 * waited for, asked to end, ended by force, looked up by id and tied to folders they use. The
 * scripts and helper programs make themselves observable through output files, exit codes, a
 * window or a printed line, and the tests wait for such a sign before they act on a state that
 * takes time to arise. Handles are closed by the test that obtained them. One table-driven test
 * needs no child: it feeds fixed stat lines to the parser that decides whether a process still
 * runs.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WinTestHelper.h"

#include "WinError.h"
#include "WinProcess.h"
#include "WinSession.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace win;

namespace {

// Returns nullptr when the start fails; otherwise the caller owns the handle and has to close it.
HPROCESS Start(const ProcessStart& start)
{
    PROCESS_INFORMATION info;
    if (!CreateProcess(start, &info))
        return nullptr;
    return info.hProcess;
}

// With sh -c, the word after the script becomes $0, so the extra "sh" makes args begin at $1.
// Without it the first argument would be missing from "$@".
ProcessStart Shell(const QString& script, const QStringList& args = {})
{
    ProcessStart start;
    start.program = QStringLiteral("/bin/sh");
    start.arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args;
    return start;
}

} // namespace

class WinProcessTest : public FolvaneTest {};

TEST_F(WinProcessTest, StartsFromAnArgumentVectorWithFolderEnvironmentAndOutput)
{
    const QString folder = ScratchFolder();
    const QString output = folder + QStringLiteral("/out.txt");
    // The exact comparison further down fails if this text survives, so the output file must be
    // emptied and not appended to.
    WriteFile(output, "old content that goes\n");
    // Each argument is printed with a bar after it, so the empty third one shows as the second of
    // two bars in a row: a b|$HOME;`x`||.
    ProcessStart start = Shell(QStringLiteral("pwd; printf '%s|' \"$@\"; echo; echo \"$FVT_VALUE\"; echo \"${HOME:-none}\""),
                               {QStringLiteral("a b"), QStringLiteral("$HOME;`x`"), QString()});
    start.workingFolder = folder;
    // The list replaces the inherited environment instead of adding to it: HOME is not in it, so
    // the script prints "none".
    start.environment = {QStringLiteral("FVT_VALUE=x y"), QStringLiteral("PATH=/usr/bin:/bin")};
    start.outputFile = output;
    PROCESS_INFORMATION info;
    ASSERT_TRUE(CreateProcess(start, &info));
    EXPECT_GT(info.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    // Starts at 1 so that a call which leaves it untouched cannot pass for exit code 0.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hProcess);
    // Arguments reach the program as they are: no shell between.
    EXPECT_EQ(ReadFile(output), QFile::encodeName(QFileInfo(folder).canonicalFilePath()) +
                                    "\na b|$HOME;`x`||\nx y\nnone\n");
    // Only the caller reads it.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(output) & others, QFileDevice::Permissions());
}

TEST_F(WinProcessTest, ExitCodesAndTermination)
{
    HPROCESS quick = Start(Shell(QStringLiteral("exit 7")));
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(WaitForSingleObject(quick, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(quick, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(quick);

    ProcessStart sleeper;
    // A bare name, which has to be found through the search path. The image name is compared with
    // a canonical path below, so a linked /bin does not matter.
    sleeper.program = QStringLiteral("sleep");
    sleeper.arguments = {QStringLiteral("30")};
    PROCESS_INFORMATION info;
    ASSERT_TRUE(CreateProcess(sleeper, &info));
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), WAIT_TIMEOUT);
    EXPECT_TRUE(IsProcessAlive(info.dwProcessId));
    EXPECT_EQ(QueryFullProcessImageName(info.dwProcessId), QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath());
    EXPECT_TRUE(TerminateProcessById(info.dwProcessId, 3));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsProcessAlive(info.dwProcessId));
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    // The handle is still open and still yields exit code 3, but an ended process can be neither
    // ended nor asked again.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
    EXPECT_FALSE(RequestProcessEnd(info.hProcess));
    CloseHandle(info.hProcess);

    // Asked to end, a program goes as the signal ends it; one that takes the request
    // for itself stays until it is ended.
    ASSERT_TRUE(CreateProcess(sleeper, &info));
    EXPECT_TRUE(RequestProcessEnd(info.hProcess));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // Ended by SIGTERM, signal 15, reported the way a shell does: 128 + 15 = 143.
    EXPECT_EQ(code, 128u + 15u);
    CloseHandle(info.hProcess);
    const QString ready = ScratchFolder() + QStringLiteral("/trapping");
    // The file named by $1 is created only after the trap is set, so its existence means a request
    // can no longer end the shell. The trap then appends "asked" to it. A shell runs a trap once
    // its foreground command returns, hence the short sleeps.
    HPROCESS stubborn = Start(Shell(QStringLiteral("trap 'echo asked >> \"$1\"' TERM; : > \"$1\"; while :; do sleep 0.05; done"),
                                    {ready}));
    ASSERT_NE(stubborn, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(ready); }, 5000));
    EXPECT_TRUE(RequestProcessEnd(stubborn));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(ready) == "asked\n"; }, 5000));
    // The trap has run by now, so this timeout shows that the shell outlived the request and not
    // that the request is still on its way.
    EXPECT_EQ(WaitForSingleObject(stubborn, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(stubborn, 0));
    EXPECT_EQ(WaitForSingleObject(stubborn, 5000), WAIT_OBJECT_0);
    CloseHandle(stubborn);

    // Ids that name no process, or every process, are refused.
    EXPECT_FALSE(TerminateProcessById(0));
    // As a pid_t this is -1, which kill() takes for every process it may signal; 0 would mean the
    // caller's own process group.
    EXPECT_FALSE(TerminateProcessById(0xFFFFFFFF));
    EXPECT_FALSE(IsProcessAlive(0));

    ProcessStart missing;
    missing.program = ScratchFolder() + QStringLiteral("/no-such-program");
    EXPECT_FALSE(CreateProcess(missing, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // info still held the closed handle of an earlier process, so the failed start must have
    // cleared it.
    EXPECT_EQ(info.hProcess, nullptr);
}

// A process runs when its stat file shows it neither ended (a zombie) nor ending (the
// kernel's exiting flag, 0x4, set from its end until it is a zombie).
TEST(WinProcessStat, AProcessRunsUntilItsEndBegins)
{
    // The expected value is the 22nd field, the start time, or 0 for a process that is ending,
    // ended or unreadable. The name may hold blanks and parentheses, so fields count from the last
    // closing one. In the D and R rows with 0 only the flags, the 9th field, tell: 4194308 is
    // 0x400004 and has the 0x4 bit, while 4194560 is 0x400100 and has not.
    const struct {
        const char* stat;
        std::uint64_t start;
    } cases[] = {
        {"42 (sleep) S 1 42 42 0 -1 4194560 101 0 0 0 0 0 0 0 20 0 1 0 440788 5636096 193", 440788},
        {"42 (a (b) c) R 1 42 42 0 -1 4194304 101 0 0 0 0 0 0 0 20 0 1 0 17 5636096 193", 17},
        {"42 (lxdatsrv) Z 1 42 42 0 -1 4228108 472 0 0 0 0 0 0 0 20 0 1 0 440788 0 0", 0},
        {"42 (lxdatsrv) D 1 42 42 0 -1 4194308 472 0 0 0 0 0 0 0 20 0 1 0 440788 0 0", 0},
        {"42 (lxdatsrv) R 1 42 42 0 -1 4194316 472 0 0 0 0 0 0 0 20 0 1 0 440788 0 0", 0},
        {"42 (cut) S 1 42 42 0 -1 4194304 101", 0},
        {"no parentheses", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::StartTimeInStat(c.stat), c.start) << c.stat;
    EXPECT_NE(core::ProcessStartTime(pid_t(GetCurrentProcessId())), 0u);
}

TEST_F(WinProcessTest, ReadyMeansAPublishedTopLevelWindowWithinABound)
{
    ProcessStart helper;
    helper.program = TestProcess::ProgramPath(QStringLiteral("wintesthelper"));
    helper.arguments = {QStringLiteral("--class"), QStringLiteral("FvtReady"), QStringLiteral("--no-commands")};
    PROCESS_INFORMATION info;
    ASSERT_TRUE(CreateProcess(helper, &info));
    EXPECT_EQ(WaitForInputIdle(info.hProcess, 10000), 0u);
    // No polling is needed: the wait above returns 0 once the window can be found.
    HWND window = FindWindow(QStringLiteral("FvtReady"));
    ASSERT_NE(window, 0u);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    EXPECT_EQ(pid, info.dwProcessId);
    EXPECT_EQ(QueryFullProcessImageName(pid), QFileInfo(helper.program).canonicalFilePath());
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hProcess);

    // A program that ends without a window fails the wait.
    HPROCESS quits = Start(Shell(QStringLiteral("exit 0")));
    EXPECT_EQ(WaitForInputIdle(quits, 5000), WAIT_FAILED);
    CloseHandle(quits);

    // A program that never shows a window counts as ready after the bound.
    SetInputIdleBound(300);
    HPROCESS windowless = Start(Shell(QStringLiteral("exec sleep 10")));
    // 50 ms is shorter than the 300 ms bound, so the caller's own timeout ends this wait.
    EXPECT_EQ(WaitForInputIdle(windowless, 50), WAIT_TIMEOUT);
    // Ready, not timed out: the bound came first.
    EXPECT_EQ(WaitForInputIdle(windowless, 5000), 0u);
    // The bound is set for no particular handle, so 300 ms would stay in force for later waits.
    SetInputIdleBound(5000);
    TerminateProcess(windowless, 0);
    CloseHandle(windowless);
}

TEST_F(WinProcessTest, WaitingForTheEndCallsBackAndProcessesStartedElsewhereCanBeWatched)
{
    HPROCESS child = Start(Shell(QStringLiteral("exec sleep 0.3")));
    ASSERT_NE(child, nullptr);
    int calls = 0;
    // The callback returns true to go on waiting. At 10 ms intervals, 0.3 s allows about 30 calls;
    // asking for more than 5 leaves room for a slow machine.
    EXPECT_EQ(WaitForProcessExit(child, 5000, [&] { return ++calls > 0; }, 10), WAIT_OBJECT_0);
    EXPECT_GT(calls, 5);
    CloseHandle(child);

    HPROCESS stopped = Start(Shell(QStringLiteral("exec sleep 10")));
    calls = 0;
    // The third call returns false, which ends the wait early with WAIT_TIMEOUT, long before the
    // 5000 ms are over.
    EXPECT_EQ(WaitForProcessExit(stopped, 5000, [&] { return ++calls < 3; }, 10), WAIT_TIMEOUT);
    EXPECT_EQ(calls, 3);
    TerminateProcess(stopped, 0);
    CloseHandle(stopped);

    // A program this process did not start, killed from outside.
    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}));
    HPROCESS watched = OpenProcess(DWORD(other.ProcessId()));
    ASSERT_NE(watched, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(watched, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(watched, 50), WAIT_TIMEOUT);
    other.Kill();
    EXPECT_EQ(WaitForSingleObject(watched, 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(watched, &code));
    // Which code a process ended by others reports is left open; it just must not read as still
    // running.
    EXPECT_NE(code, STILL_ACTIVE);
    CloseHandle(watched);
    EXPECT_EQ(OpenProcess(DWORD(other.ProcessId())), nullptr);
}

TEST_F(WinProcessTest, AFolderIsInUseWhileAProcessHoldsAnEntryBelowItOrWorksInIt)
{
    const QString folder = ScratchFolder() + QStringLiteral("/pdf");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    // A sibling whose path begins with the same text: comparing "/pdf" as a bare prefix would
    // wrongly count files in "/pdf2".
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("2")));
    WriteFile(folder + QStringLiteral("/sub/manual.pdf"), "%PDF-1.4\n");
    WriteFile(folder + QStringLiteral("2/other.pdf"), "%PDF-1.4\n");
    EXPECT_FALSE(IsFolderInUse(folder));
    EXPECT_FALSE(IsFolderInUse(folder + QStringLiteral("/gone")));

    struct Case {
        const char* what;
        QString script;
        bool inUse;
    } cases[] = {
        {"a file held open below it", QStringLiteral("exec 3<\"$1/sub/manual.pdf\""), true},
        {"its current folder there", QStringLiteral("cd \"$1/sub\""), true},
        {"a file of a folder with a longer name", QStringLiteral("exec 3<\"$1\"2/other.pdf"), false},
    };
    for (const Case& c : cases) {
        TestProcess holder;
        // "held" is printed after the file is opened or the folder entered, so the check cannot
        // come too early. exec cat then keeps descriptor 3 and the current folder while it waits
        // for input.
        ASSERT_TRUE(holder.Start(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), c.script + QStringLiteral("; echo held; exec cat"),
                                  QStringLiteral("sh"), folder}));
        ASSERT_FALSE(holder.WaitForLine(QStringLiteral("held")).isEmpty()) << c.what;
        EXPECT_EQ(IsFolderInUse(folder), c.inUse) << c.what;
        holder.Kill();
        // The process must be gone before the next check, since its open file or current folder
        // counts until then.
        ASSERT_TRUE(holder.WaitForExit()) << c.what;
        EXPECT_FALSE(IsFolderInUse(folder)) << c.what << ", after the end of the process";
    }
}
