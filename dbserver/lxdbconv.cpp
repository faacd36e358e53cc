// lxdbconv: registers manual packages in the database folder or deletes manuals from it,
// one job per start, and ends with the job's exit code.

#include "kesLxDBConvert.h"

#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "WinMessages.h"
#include "WinMutex.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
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
        const int exitCode = KesRunDBConvert(QCoreApplication::arguments());
        win::CloseHandle(mutex);
        return exitCode;
    } catch (...) {
        return KesDBConvExitDone;
    }
}
