#include "kesLxSettingsAccess.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QElapsedTimer>

#include <atomic>

bool KesWaitWhile(const std::function<bool()>& Busy, int TimeoutMs, int StepMs)
{
    QElapsedTimer clock;
    clock.start();
    while (Busy()) {
        if (clock.elapsed() >= TimeoutMs)
            return false;
        OstDelayMilliseconds(StepMs);
    }
    return true;
}

bool KesStartResidentProgram(const QString& Program, const QStringList& Arguments)
{
    // As the desktop's user, as the web server is: the installer that starts a service
    // runs as the superuser, and the service must serve the user's session.
    QString commandLine = OstQuoteCommandArgument(Program);
    for (const QString& argument : Arguments)
        commandLine += QLatin1Char(' ') + OstQuoteCommandArgument(argument);
    constexpr win::DWORD logonWithProfile = 1;
    constexpr win::DWORD residentCreationFlags = 0x4000220;
    if (OstRunAsShellUser(Program, commandLine, 0, false, logonWithProfile, residentCreationFlags))
        return true;
    win::ProcessStart start;
    start.program = Program;
    start.arguments = Arguments;
    start.workingFolder = OstExtractFileDir(Program);
    start.newProcessGroup = true;
    win::PROCESS_INFORMATION info;
    if (!win::CreateProcess(start, &info))
        return false;
    win::CloseHandle(info.hProcess);
    return true;
}

void KesStopResidentServer(const QString& ClassName, win::HWND ExceptWindow, bool CheckViewers, int WaitMs)
{
    if (CheckViewers && KesFindFirstViewerWindow(ExceptWindow) != 0)
        return;
    if (!KesIsMutexRunning(ClassName))
        return;
    const win::HWND window = KesFindClassWindow(ClassName);
    if (window == 0)
        return;
    OstCloseWindowProcessWithin(window, WaitMs, WaitMs);
}

bool KesWriteExchangeFile(const QString& FileName, const QStringList& Lines, win::BYTE RetryMode)
{
    if (OstFileExists(FileName, 0) && !OstDeleteFile(FileName, RetryMode))
        return false;
    TOstFileStream stream(FileName, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"));
    stream.SetCreateNew(true);
    if (!stream.Open(RetryMode))
        return false;
    bool ok = true;
    for (const QString& line : Lines) {
        stream.WriteLine(line);
        if (stream.GetLastError() != 0) {
            ok = false;
            break;
        }
    }
    stream.Close(true);
    return ok && stream.GetLastError() == 0;
}

bool KesReadExchangeFile(const QString& FileName, QStringList& Lines, win::BYTE RetryMode, bool* Present)
{
    Lines.clear();
    if (Present)
        *Present = false;
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    TOstDosDateTime age = 0;
    const win::DWORD error = OstGetFileInfo(FileName, exists, attributes, size, age, 0);
    if (error == 0 && !exists)
        return false;
    if (Present)
        *Present = true;
    // A link or anything but a regular file is never opened (a pipe would wait, and a
    // retry prompt would ask about a file that is no exchange file at all).
    if (error != 0 || (attributes & (win::FILE_ATTRIBUTE_REPARSE_POINT | win::FILE_ATTRIBUTE_SYSTEM)))
        return false;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"));
    stream.SetTrustedFileOnly(true);
    if (!stream.Open(RetryMode)) {
        if (Present && (stream.GetLastError() == win::ERROR_FILE_NOT_FOUND || stream.GetLastError() == win::ERROR_PATH_NOT_FOUND))
            *Present = false;
        return false;
    }
    QString line;
    while (!stream.GetEndOfFile() && stream.GetLastError() == 0) {
        // An empty read at the end is no line: the end of the file came first.
        if (stream.ReadLine(line) == 0 && stream.GetEndOfFile())
            break;
        Lines.append(line);
    }
    const bool ok = stream.GetLastError() == 0;
    stream.Close(false);
    return ok;
}

