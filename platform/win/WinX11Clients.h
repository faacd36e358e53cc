#pragma once

// The top-level windows of other programs on the X display of the session (DISPLAY):
// the client list that the window manager keeps, or without one the windows straight
// under the root. Programs of the desktop that are not ours (a PDF viewer) are found
// this way by their class, process id and title. Without a display nothing is found.

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace win {

struct X11ClientWindow {
    // The X window id (29 bits; it serves as the window's handle).
    std::uint32_t window = 0;
    // WM_CLASS: the instance and the class name.
    QString instanceName;
    QString className;
    // _NET_WM_PID; 0 when the window does not tell.
    DWORD processId = 0;
    // _NET_WM_NAME, else WM_NAME.
    QString title;
    // Mapped and viewable.
    bool visible = false;
};

// The client windows in the order of the list (bottom of the stack first). False, with
// nothing found, when no display can be reached.
bool EnumX11ClientWindows(std::vector<X11ClientWindow>& Windows);
// Whether the client window still exists on the display.
bool IsX11ClientWindow(std::uint32_t Window);
// Asks the program of the client window to close it, as the window manager's close
// button does (WM_DELETE_WINDOW); a window that does not take that request is left
// alone. False when the window is not there or the request could not be sent.
bool CloseX11ClientWindow(std::uint32_t Window);

} // namespace win
