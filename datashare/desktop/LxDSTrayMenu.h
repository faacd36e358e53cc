#pragma once

// The service's tray menu as the right click offers it, and the schedule of the
// automatic synchronisation check.

#include "WinTime.h"

// What the right click may offer (KesShowDataSharePopupMenu shows it): exit only when no
// exit question is open, no viewer runs and the service is in no mode that must finish
// (show, initial update, setup, inclusion of manuals, change of the data environment);
// open only while the progress window exists.
bool LxDSTrayExitOffered(bool ExitQueryOpen, bool ViewerRunning, bool ModeBlocksExit);

// The automatic synchronisation check: minutes by the interval index of the current
// environment (30, 60, 180, 360, 0; 0 means none).
struct TLxDSSyncSchedule {
    win::TDateTime NextSyncAt = 0;
    bool NoAutoSync = false;
    static int IntervalMinutes(int Index);
    void Schedule(int IntervalIndex, bool Immediately, bool Soon, win::TDateTime Now);
};
