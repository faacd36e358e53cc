/*
 * Answers Windows-style questions about monitors, the cursor and DPI from a replaceable set of
 * callbacks. SetScreenProcs installs the set, and queries work on a copy of it, so a callback that
 * isn't installed gives an empty or failed result. Monitor handles are positions in the current
 * list plus one, which leaves 0 for no monitor. One mutex guards the callbacks and both DPI
 * values.
 */
#include "WinScreen.h"

#include "WinError.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

namespace win {

namespace {

std::mutex screenLock;
ScreenProcs screens;
int fixedDpi = 0;   // set by SetScreenDpi
int desktopDpi = 0; // read once from the desktop

ScreenProcs Procs()
{
    // Copying lets callers run the callbacks with the lock released; a callback that came back
    // into this code would otherwise lock the non-recursive mutex twice.
    std::lock_guard<std::mutex> guard(screenLock);
    return screens;
}

std::vector<MONITORINFO> Monitors()
{
    const ScreenProcs procs = Procs();
    return procs.monitors ? procs.monitors() : std::vector<MONITORINFO>();
}

long long DistanceSquared(const RECT& r, POINT p)
{
    // Right and bottom edges are exclusive: for a monitor spanning 0 to 1920, x = 1919 gives 0 and
    // x = 1920 gives 1.
    const long long dx = p.x < r.left ? r.left - p.x : std::max(0LL, (long long)p.x - (r.right - 1));
    const long long dy = p.y < r.top ? r.top - p.y : std::max(0LL, (long long)p.y - (r.bottom - 1));
    return dx * dx + dy * dy;
}

} // namespace

ScreenProcs SetScreenProcs(const ScreenProcs& procs)
{
    std::lock_guard<std::mutex> guard(screenLock);
    // The next DPI query must ask the new callbacks; a DPI fixed by SetScreenDpi stays in force.
    desktopDpi = 0;
    return std::exchange(screens, procs);
}

bool GetCursorPos(POINT* point)
{
    const ScreenProcs procs = Procs();
    if (!point || !procs.cursorPos || !procs.cursorPos(point)) {
        SetLastError(point ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    const std::vector<MONITORINFO> monitors = Monitors();
    size_t nearest = monitors.size(), primary = monitors.size();
    long long best = LLONG_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const long long distance = DistanceSquared(monitors[i].rcMonitor, point);
        if (distance == 0)
            return HMONITOR(i + 1);
        // Strictly less, so the earlier monitor wins a tie.
        if (distance < best) {
            best = distance;
            nearest = i;
        }
        if ((monitors[i].dwFlags & MONITORINFOF_PRIMARY) && primary == monitors.size())
            primary = i;
    }
    if (flags == MONITOR_DEFAULTTONEAREST && nearest < monitors.size())
        return HMONITOR(nearest + 1);
    if (flags == MONITOR_DEFAULTTOPRIMARY && primary < monitors.size())
        return HMONITOR(primary + 1);
    return 0;
}

bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info)
{
    const std::vector<MONITORINFO> monitors = Monitors();
    if (!info || monitor == 0 || monitor > monitors.size()) {
        SetLastError(info ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return false;
    }
    *info = monitors[monitor - 1];
    return true;
}

int GetSystemMetrics(int index)
{
    const std::vector<MONITORINFO> monitors = Monitors();
    if (index == SM_CMONITORS)
        return int(monitors.size());
    if (monitors.empty())
        return 0;
    // Starts from a real monitor, not from zeros, so the union can't take in an origin that no
    // monitor covers. Monitors spanning -1280 to 0 and 0 to 1920 give left -1280 and width 3200.
    RECT all = monitors.front().rcMonitor;
    for (const MONITORINFO& m : monitors) {
        all.left = std::min(all.left, m.rcMonitor.left);
        all.top = std::min(all.top, m.rcMonitor.top);
        all.right = std::max(all.right, m.rcMonitor.right);
        all.bottom = std::max(all.bottom, m.rcMonitor.bottom);
    }
    switch (index) {
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    default: return 0;
    }
}

int GetScreenDeviceCaps(int index)
{
    if (index != LOGPIXELSX && index != LOGPIXELSY)
        return 0;
    ScreenProcs procs;
    {
        std::lock_guard<std::mutex> guard(screenLock);
        if (fixedDpi > 0)
            return fixedDpi;
        if (desktopDpi > 0)
            return desktopDpi;
        procs = screens;
    }
    const int dpi = procs.logPixels ? procs.logPixels() : 0;
    std::lock_guard<std::mutex> guard(screenLock);
    // A result of 0 isn't stored, so the next call asks again.
    if (dpi > 0 && desktopDpi == 0)
        desktopDpi = dpi;
    return fixedDpi > 0 ? fixedDpi : dpi;
}

int SetScreenDpi(int dpi)
{
    std::lock_guard<std::mutex> guard(screenLock);
    // Zero or a negative value lifts the override; the returned previous value can be passed back
    // to restore it.
    return std::exchange(fixedDpi, std::max(0, dpi));
}

} // namespace win
