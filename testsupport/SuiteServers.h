#pragma once

// The end of the web and database servers of the test's roots that a test, or a program
// it started, has left running: none outlives the test.

#include "WaitUntil.h"

#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

// Asks each server that runs to stop until neither runs; True once neither does.
inline bool StopSuiteServers()
{
    const auto runs = [](const QString& Name) { return KesIsMutexRunning(Name); };
    // A server that has its mutex but no window yet cannot be asked to stop.
    return WaitUntil(
        [&] {
            if (runs(KesLXDBServerClassName) && KesFindClassWindow(KesLXDBServerClassName))
                KesStopDatabaseServer(0);
            if (runs(KesLXServerClassName) && KesFindClassWindow(KesLXServerClassName))
                KesStopServer(0, true);
            return !runs(KesLXDBServerClassName) && !runs(KesLXServerClassName);
        },
        20000, WaitPump::Messages);
}
