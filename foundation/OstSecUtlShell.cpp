// The part of OstSecUtl that starts programs as the desktop session's user.

#include "OstSecUtl.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"

#include "WinShell.h"

using namespace win;

namespace {

// The one bit of CreationFlags that is evaluated.
constexpr DWORD createNewProcessGroup = 0x200;

} // namespace

bool OstStartProcessWithShellToken(const QString& FileName, const QString& CommandLine,
                                   const TOstStartupInfo& StartupInfo, PROCESS_INFORMATION& ProcessInfo,
                                   DWORD LogonFlags, DWORD CreationFlags)
{
    // Cleared before the first exit, so a failed call leaves no handles of an earlier start.
    ProcessInfo = PROCESS_INFORMATION();
    const QString name = OstStripPathPrefix(OstDequote(OstTrim(FileName), QStringLiteral("\"")));
    if (name.isEmpty())
        return false;
    ProcessStart start;
    start.program = name;
    // The program is taken from FileName, so the first word is dropped: a command line "app /a b"
    // gives the arguments /a and b.
    start.arguments = OstSplitCommandArguments(CommandLine).mid(1);
    start.workingFolder = OstExtractFileDir(name);
    start.newProcessGroup = (CreationFlags & createNewProcessGroup) != 0;
    return CreateProcessAsSessionUser(start, &ProcessInfo);
}

bool OstStartProcessAsShellUser(const QString& FileName, const QString& CommandLine, int ShowCmd,
                                PROCESS_INFORMATION& ProcessInfo, DWORD LogonFlags, DWORD CreationFlags)
{
    TOstStartupInfo startup;
    startup.ShowCmd = ShowCmd;
    return OstStartProcessWithShellToken(FileName, CommandLine, startup, ProcessInfo, LogonFlags, CreationFlags);
}

bool OstRunAsShellUser(const QString& FileName, const QString& CommandLine, int ShowCmd, bool WaitIdle,
                       DWORD LogonFlags, DWORD CreationFlags)
{
    PROCESS_INFORMATION info;
    if (!OstStartProcessAsShellUser(FileName, CommandLine, ShowCmd, info, LogonFlags, CreationFlags))
        return false;
    // Each round waits up to 2 milliseconds and then dispatches messages, so the caller's windows
    // stay responsive. The loop goes on only for a timeout; a failed wait ends it too.
    if (WaitIdle)
        while (WaitForInputIdle(info.hProcess, 2) == WAIT_TIMEOUT)
            OstProcessMessages(1);
    // Closing the handle does not end the program; it only gives up the caller's hold on it.
    CloseHandle(info.hProcess);
    return true;
}
