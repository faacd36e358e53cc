// lxdbconv: registers manual packages in the database folder or deletes manuals from it,
// one job per start, and ends with the job's exit code.

#include "kesLxDBConvert.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "WinMessages.h"
#include "WinMutex.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        if (KesReportFullDataDisk(QStringLiteral("lxdbconv"),
                                  KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log")))
            return KesDBConvExitDiskFull;
        if (KesCheckStartupDataAccess(false, false))
            return KesDBConvExitDone;
        // Tests shorten the 60 s for which a second converter waits.
        bool ok = false;
        int waitMs = qEnvironmentVariableIntValue("FOLVANE_LXDBCONV_MUTEX_WAIT_MS", &ok);
        if (!ok || waitMs < 0)
            waitMs = 60000;
        win::HMUTEX mutex = KesWaitCreateMutex(KesLXDBConvertMutexName, waitMs);
        if (!mutex) {
            win::PostQuitMessage(KesDBConvExitMutexTaken);
            return KesDBConvExitMutexTaken;
        }
        // And the time for which a registration waits for another writer of the index.
        int indexWaitSeconds = qEnvironmentVariableIntValue("FOLVANE_LXDBCONV_INDEX_WAIT_S", &ok);
        if (!ok || indexWaitSeconds < 0)
            indexWaitSeconds = KesDBConvIndexWaitSeconds;
        const int exitCode = KesRunDBConvert(QCoreApplication::arguments(), indexWaitSeconds);
        win::CloseHandle(mutex);
        return exitCode;
    } catch (...) {
        return KesDBConvExitDone;
    }
}
