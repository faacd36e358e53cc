/*
 * Decides whether the tray menu may offer exit and works out when the next synchronisation check
 * is due.
 */
#include "LxDSTrayMenu.h"

bool LxDSTrayExitOffered(bool ExitQueryOpen, bool ViewerRunning, bool ModeBlocksExit)
{
    return !ExitQueryOpen && !ViewerRunning && !ModeBlocksExit;
}

int TLxDSSyncSchedule::IntervalMinutes(int Index)
{
    static const int minutes[5] = {30, 60, 180, 360, 0};
    return Index >= 0 && Index < 5 ? minutes[Index] : 0;
}

void TLxDSSyncSchedule::Schedule(int IntervalIndex, bool Immediately, bool Soon, win::TDateTime Now)
{
    const int interval = IntervalMinutes(IntervalIndex);
    NoAutoSync = interval <= 0;
    // Times count in days: ten seconds are 10 / 86400, thirty minutes 30 / 1440.
    if (Immediately)
        NextSyncAt = Now;
    else if (Soon)
        NextSyncAt = Now + 10.0 / 86400.0;
    else
        NextSyncAt = Now + double(interval) / 1440.0;
}
