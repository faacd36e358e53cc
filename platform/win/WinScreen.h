#pragma once

// The screens: the cursor position, the monitors with their work areas, and the
// screen's pixels per logical inch. Only a GUI application that links the desktop
// library windesktop has screens; elsewhere there are none (GetCursorPos fails, no
// monitor is found, the metrics are 0).

#include "WinTypes.h"

#include <vector>

namespace win {

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

// right and bottom lie just outside the rectangle, as on Windows.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

bool GetCursorPos(POINT* point);

// A monitor; 0 for none. Handles stay valid while the set of screens does not change.
using HMONITOR = std::uintptr_t;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
HMONITOR MonitorFromPoint(POINT point, DWORD flags);

constexpr DWORD MONITORINFOF_PRIMARY = 0x1;
struct MONITORINFO {
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};
bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

// The bounding rectangle of all monitors, and the primary screen's pixels per logical
// inch.
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
int GetSystemMetrics(int index);
// GetDeviceCaps of the screen's device context for LOGPIXELSX and LOGPIXELSY: one value
// for the whole process, so that the class library's fonts and everything the system
// scales itself agree. It is the desktop's (the primary screen's vertical pixels per
// logical inch), read the first time it is asked for once there is a screen, unless
// SetScreenDpi fixed another; 0 without screens.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int GetScreenDeviceCaps(int index);
// Fixes the screen's pixels per inch for the process (a test at another resolution);
// 0 returns to the desktop's. Returns the value set before (0 for none).
int SetScreenDpi(int dpi);

// What the desktop library reports of the screens; the primary one is flagged.
struct ScreenProcs {
    bool (*cursorPos)(POINT* point) = nullptr;
    std::vector<MONITORINFO> (*monitors)() = nullptr;
    int (*logPixels)() = nullptr; // the logical resolution of the primary screen
};
// Returns the procedures it replaces. The desktop's resolution is read again from the new
// ones.
ScreenProcs SetScreenProcs(const ScreenProcs& procs);

} // namespace win
