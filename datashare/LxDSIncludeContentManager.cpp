#include "LxDSIncludeContentManager.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxInstalledDBConverter.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <exception>

namespace {

QString Quoted(const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }

} // namespace

bool KesExistsIncludeContent() { return KesCheckInstallContentPending(); }

TLxDSIncludeContentManager::TLxDSIncludeContentManager(
    TLxDataShareActionHost* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDataShareCustomCommandActionObject(Manager, Command, Method)
    , StartConverter(KesRequestPackageFolderRegistration)
{
    PrepareLog();
}

bool TLxDSIncludeContentManager::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetLogsFolder() + QStringLiteral("incdocs.log") : QString();
    return true;
}

win::TDateTime TLxDSIncludeContentManager::Now() const { return Clock ? Clock() : win::Now(); }

void TLxDSIncludeContentManager::Delay(int Ms)
{
    // In short steps, dispatching the thread's messages.
    for (int left = std::max(0, Ms); left > 0; left -= 100)
        OstDelayMilliseconds(std::min(100, left));
}

bool TLxDSIncludeContentManager::QueryConverterBusy(bool& Busy)
{
    if (HasPendingDBConverts()) {
        ConverterSeen = true;
        Busy = true;
        return true;
    }
    Busy = false;
    if (ConverterSeen)
        return false;
    return Now() < Deadline;
}

void TLxDSIncludeContentManager::WaitForConverter()
{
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
}

bool TLxDSIncludeContentManager::Execute()
{
    if (!KesExistsIncludeContent())
        return false;
    try {
        const win::HWND window = GetOwnerWindow();
        QString appMain;
        KesGetAppMainPath(appMain);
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
        while (!GetCancelled() && KesGetNextInstallContentExcept(skipped, folder, index, total)) {
            SetFileCount(0, 0, true);
            SetTotalCount(index, total, true);
            const QString line = converter + QLatin1Char(' ') + Quoted(QStringLiteral("-m:regsubp")) + QLatin1Char(' ')
                                 + Quoted(QStringLiteral("-e:") + folder);
            WriteLog(QStringLiteral("IncludeManual=") + line);
            bool started = StartConverter && StartConverter(window, folder);
            if (!started) {
                Delay(RetryWaitMs);
                WriteLog(QStringLiteral("Retry IncludeManual=") + line);
                started = StartConverter && StartConverter(window, folder);
            }
            if (started) {
                SetProgressPosition(GetProgressTotal());
                SetFileCount(GetFileCount(), GetFileCount(), false);
                ConverterSeen = false;
                Deadline = Now() + double(GraceMs) / 86400000.0;
                WaitForConverter();
                WriteLog(QStringLiteral("IncludeManual Success=") + Quoted(folder));
                KesSetInstallContentDone(folder);
            } else {
                WriteLog(QStringLiteral("IncludeManual Error=") + Quoted(folder));
                skipped << folder;
            }
            Delay(RetryWaitMs);
            OstDelayMilliseconds(std::max(1, PauseMs));
        }
    } catch (const std::exception&) {
    }
    try {
        SetTotalCount(GetTotalCount(), GetTotalCount(), true);
        KesFinishInstallContent();
    } catch (const std::exception&) {
    }
    return false;
}
