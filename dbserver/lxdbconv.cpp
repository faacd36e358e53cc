// lxdbconv: registers manual packages in the database folder or deletes manuals from it,
// one job per start, and ends with the job's exit code.

#include "kesLxDBConvert.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "WinMessages.h"
#include "WinMutex.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.contains(QStringLiteral("--help"))) {
            std::fputs(KesDBConvUsageText, stdout);
            return KesDBConvExitDone;
        }
        // A wrong call is told why; the run goes on as its callers expect of it.
        const QString problem = KesDBConvCallProblem(arguments);
        if (!problem.isEmpty())
            std::fprintf(stderr, "lxdbconv: %s\n%s", problem.toLocal8Bit().constData(), KesDBConvUsageText);
        if (KesReportFullDataDisk(QStringLiteral("lxdbconv"),
                                  KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log")))
            return KesDBConvExitDiskFull;
        if (KesCheckStartupDataAccess(false, false)) {
            std::fprintf(stderr, "lxdbconv: nothing was done: the suite is not installed here, or its data "
                                 "folder cannot be used\n");
            return KesDBConvExitDone;
        }
        // Tests shorten the 60 s for which a second converter waits.
        bool ok = false;
        int waitMs = qEnvironmentVariableIntValue("FOLVANE_LXDBCONV_MUTEX_WAIT_MS", &ok);
        if (!ok || waitMs < 0)
            waitMs = 60000;
        win::HMUTEX mutex = KesWaitCreateMutex(KesLXDBConvertMutexName, waitMs);
        if (!mutex) {
            std::fprintf(stderr, "lxdbconv: nothing was done: another lxdbconv kept running\n");
            win::PostQuitMessage(KesDBConvExitMutexTaken);
            return KesDBConvExitMutexTaken;
        }
        // And the time for which a registration waits for another writer of the index.
        int indexWaitSeconds = qEnvironmentVariableIntValue("FOLVANE_LXDBCONV_INDEX_WAIT_S", &ok);
        if (!ok || indexWaitSeconds < 0)
            indexWaitSeconds = KesDBConvIndexWaitSeconds;
        const int exitCode = KesRunDBConvert(arguments, indexWaitSeconds);
        win::CloseHandle(mutex);
        return exitCode;
    } catch (...) {
        return KesDBConvExitDone;
    }
}
