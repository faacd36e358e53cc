/*
 * Works off the include folders still pending, running one external converter process per folder
 * and waiting for each to finish before the next is taken. Execute drives the loop: it fetches a
 * folder, starts the converter through the replaceable StartConverter hook, follows it with
 * WaitForConverter, and marks the folder done only on exit code 0. WaitForConverter and
 * QueryConverterBusy share FProcess, which holds the handle just for the length of one wait.
 * Folders that fail are collected in a list local to the run, which keeps the loop finite while
 * they stay pending.
 */
#include "LxDSIncludeContentManager.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxCompanion.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinWindows.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

QString Quoted(const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }

} // namespace

bool KesExistsIncludeContent() { return KesCheckInstallContentPending(); }

// The caller owns the returned handle and has to close it. Null covers a main program path that is
// empty or not on disk as well as a failed start.
win::HPROCESS KesStartIncludeConverter(win::HWND Window, const QString& Folder)
{
    QString appMain;
    KesGetAppMainPath(appMain);
    if (appMain.isEmpty() || !OstFileExists(appMain, 1))
        return nullptr;
    // A negative setting counts as 0, so the deadline is already reached and the mutex is not
    // waited for at all.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(std::max(0, KesCompanionSettings().ConverterMutexWaitMs));
    // The wait is bounded: once the deadline passes, the converter is started even though the
    // mutex is still held. The step is at least 1 ms, so a setting of 0 does not turn this into a
    // spinning loop.
    while (KesIsMutexRunning(KesLXDBConvertMutexName) && std::chrono::steady_clock::now() < deadline)
        OstDelayMilliseconds(std::max(1, KesCompanionSettings().StepMs));
    // The window handle travels as upper-case hexadecimal without a prefix, so 0x1a2b becomes
    // "-h:1A2B". Each argument is quoted as a whole, which keeps a folder with spaces in one
    // piece.
    const QString params = OstQuoteCommandArgument(QStringLiteral("-m:regsubp")) + QLatin1Char(' ')
                           + OstQuoteCommandArgument(QStringLiteral("-h:") + QString::number(Window, 16).toUpper())
                           + QLatin1Char(' ') + OstQuoteCommandArgument(QStringLiteral("-e:") + Folder);
    win::PROCESS_INFORMATION info;
    if (!OstStartProcessEx(OstIncludeTrailingBackslash(QFileInfo(appMain).path()) + QStringLiteral("lxdbconv"), params,
                           win::SW_SHOW, true, info))
        return nullptr;
    return info.hProcess;
}

TLxDSIncludeContentManager::TLxDSIncludeContentManager(
    TLxDataShareActionHost* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDataShareCustomCommandActionObject(Manager, Command, Method)
    , StartConverter(KesStartIncludeConverter)
{
    PrepareLog();
}

bool TLxDSIncludeContentManager::GetLogFileName(QString& FileName)
{
    // Without an IO manager the name comes back empty, yet the result is still true.
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetLogsFolder() + QStringLiteral("incdocs.log") : QString();
    return true;
}

void TLxDSIncludeContentManager::Delay(int Ms)
{
    // In short steps, dispatching the thread's messages.
    for (int left = std::max(0, Ms); left > 0; left -= 100)
        OstDelayMilliseconds(std::min(100, left));
}

// Busy and the return value are the same. The zero timeout only polls the process, so the call
// does not block on it.
bool TLxDSIncludeContentManager::QueryConverterBusy(bool& Busy)
{
    // A converter still running may announce its job yet (it waits for another
    // converter first); once it has ended and no job is left there is nothing to wait for.
    Busy = HasPendingDBConverts() || (FProcess && win::WaitForSingleObject(FProcess, 0) != win::WAIT_OBJECT_0);
    return Busy;
}

// Polls in rounds of WaitMs, by default ten steps of 1000 ms, with a pause between rounds. There
// is no overall limit: a converter that stays busy is followed for as long as it takes, and the
// cancel flag is looked at only between folders.
bool TLxDSIncludeContentManager::WaitForConverter(win::HPROCESS Process)
{
    FProcess = Process;
    bool busy = true;
    while (busy) {
        busy = false;
        for (int waited = 0; waited < WaitMs; waited += WaitStepMs) {
            OstProcessMessages(100);
            OstDelayMilliseconds(std::max(1, WaitStepMs));
            if (!QueryConverterBusy(busy))
                break;
        }
        if (busy)
            OstDelayMilliseconds(std::max(1, PauseMs));
    }
    // The caller closes the handle after this, so FProcess must not keep it for a later
    // QueryConverterBusy.
    FProcess = nullptr;
    // Overwrites the code of the previous folder, so that an old 0 cannot pass for the result of
    // this one.
    ConverterExitCode = win::STILL_ACTIVE;
    // The exit code is read only when the process has really ended; otherwise the result is false
    // and the code stays STILL_ACTIVE.
    return Process && win::WaitForSingleObject(Process, 0) == win::WAIT_OBJECT_0
        && win::GetExitCodeProcess(Process, &ConverterExitCode);
}

bool TLxDSIncludeContentManager::Execute()
{
    if (!KesExistsIncludeContent())
        return false;
    try {
        const win::HWND window = GetOwnerWindow();
        QString appMain;
        KesGetAppMainPath(appMain);
        // This path and the command line built from it below only feed the log. StartConverter
        // puts together its own command, which also carries the window handle.
        const QString converter = OstIncludeTrailingBackslash(QFileInfo(appMain).path()) + QStringLiteral("lxdbconv.exe");
        SetFileCount(0, 0, true);
        SetTotalCount(0, 0, true);
        SetProgressActive(true);
        // A folder whose converter cannot be started stays pending; it is passed over for
        // the rest of this run, or the loop would take it again at once.
        QStringList skipped;
        QString folder;
        int index = 0;
        int total = 0;
        // The skipped list goes into every fetch, so a folder that failed is not handed out again
        // in this run.
        while (!GetCancelled() && KesGetNextInstallContentExcept(skipped, folder, index, total)) {
            SetFileCount(0, 0, true);
            SetTotalCount(index, total, true);
            const QString line = converter + QLatin1Char(' ') + Quoted(QStringLiteral("-m:regsubp")) + QLatin1Char(' ')
                                 + Quoted(QStringLiteral("-e:") + folder);
            WriteLog(QStringLiteral("IncludeManual=") + line);
            // An empty std::function would throw when called; testing it first makes a missing
            // starter look like a converter that did not start.
            win::HPROCESS process = StartConverter ? StartConverter(window, folder) : nullptr;
            // One second attempt is made after RetryWaitMs; if that gives no process either, the
            // folder is skipped.
            if (!process) {
                Delay(RetryWaitMs);
                WriteLog(QStringLiteral("Retry IncludeManual=") + line);
                process = StartConverter ? StartConverter(window, folder) : nullptr;
            }
            if (process) {
                SetProgressPosition(GetProgressTotal());
                SetFileCount(GetFileCount(), GetFileCount(), false);
                const bool ended = WaitForConverter(process);
                // Closed only after the wait, which still needs the handle to poll the process and
                // to read its exit code.
                win::CloseHandle(process);
                // Exit code 0 says the converter reached the service and ran its job.
                if (ended && ConverterExitCode == 0) {
                    WriteLog(QStringLiteral("IncludeManual Success=") + Quoted(folder));
                    KesSetInstallContentDone(folder);
                } else {
                    // Its packages did not come into the share: the folder waits for the next run.
                    WriteLog(QStringLiteral("IncludeManual Error=") + Quoted(folder) + QStringLiteral(" (ExitCode=")
                             + (ended ? QString::number(ConverterExitCode) : QStringLiteral("-")) + u')');
                    skipped << folder;
                }
            } else {
                WriteLog(QStringLiteral("IncludeManual Error=") + Quoted(folder));
                skipped << folder;
            }
            Delay(RetryWaitMs);
            OstDelayMilliseconds(std::max(1, PauseMs));
        }
    } catch (const std::exception&) {
    }
    // A separate try block, so that the closing steps run after a cancelled loop and also after
    // one that ended in an exception.
    try {
        SetTotalCount(GetTotalCount(), GetTotalCount(), true);
        KesFinishInstallContent();
    } catch (const std::exception&) {
    }
    return false;
}
