#pragma once

// Stopping the suite's modules (viewers, database server, local web server) before a
// share action changes where the data live, and starting them again afterwards. The
// marker "reboot.txt" in the data root's temp folder tells the other programs, from the
// stop until the end of the next start, that the data-share service restarts the suite.

#include "WinTime.h"

#include <QString>

#include <functional>

// The fields of the service's main window that the stop and the start use.
struct TLxDSModuleState {
    bool ViewerSeen = false;
    bool ModulesRestarting = false;
    // Seconds after a stop or start until the service may end by itself.
    int ExitDelay = 30;
    win::TDateTime ExitServiceTimeup = 0;
    // Whether a database conversion is registered with the task manager; none without it.
    std::function<bool()> ExistsDBConvert;
};

QString LxDSRebootFileName();

void StopFovModules(TLxDSModuleState& State, bool WaitForConversions);
void StartFovModules(TLxDSModuleState& State, bool RestartViewer);
