#pragma once

// Windows: objects of one thread of one process with a 32-bit handle, a class name, a
// title, visible and enabled flags, a parent or owner, and a window procedure. Handles
// are unique in the session and not reused soon. Top-level windows (those without a
// parent) are published in the runtime folder so that other processes of the session
// find them; entries of dead processes do not count.
//
// The core knows nothing of widgets: the class library puts its controls on these
// windows.

#include "WinMessages.h"
#include "WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace win {

// An object that receives the messages of its window. It must outlive the window.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    virtual LRESULT WindowProc(const WindowMessage& message) = 0;
};

struct WindowParams {
    QString className;
    QString title;
    HWND parent = 0; // a child window: not top-level, not published
    HWND owner = 0;
    bool visible = false;
    bool enabled = true;
    // The window procedure: proc, else handler, else DefWindowProc.
    WNDPROC proc;
    WindowHandler* handler = nullptr;
};

// Creates a window of the calling thread. Its procedure gets WM_CREATE first; a result
// of -1 destroys it again and CreateWindow returns 0.
HWND CreateWindow(const WindowParams& params);
// Only the owning thread destroys a window: its owned windows go first, then its
// procedure gets WM_DESTROY, its child windows go, it gets WM_NCDESTROY, its timers and
// entry go, and the handle is dead. False for a handle that is not a window of the
// calling thread.
bool DestroyWindow(HWND hwnd);

// The default handling: WM_CLOSE destroys the window; everything else gives 0.
LRESULT DefWindowProc(const WindowMessage& message);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(const WNDPROC& proc, const WindowMessage& message);
// The procedure of a window of this process; SetWindowProc installs another (a
// subclass) and returns the one it replaced. An empty procedure means DefWindowProc.
WNDPROC GetWindowProc(HWND hwnd);
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);

// Any window of the session, of this or another process.
bool IsWindow(HWND hwnd);
// A top-level window whose class name and title match (without regard to case); an
// empty className or a null title matches every window.
HWND FindWindow(const QString& className, const QString& title = QString());
// Every top-level window of the session, hidden ones included, newest first; stops when
// the callback returns false. False when it was stopped.
bool EnumWindows(const std::function<bool(HWND)>& callback);
QList<HWND> TopLevelWindows();
// The top-level windows of the session that belong to the calling thread, hidden ones
// included, newest first; only this process's table is read.
QList<HWND> ThreadTopLevelWindows();

// The class name and title: windows of this process, and the top-level windows of other
// processes. Empty for an unknown window.
QString GetClassName(HWND hwnd);
QString GetWindowText(HWND hwnd);
// Windows of this process only.
bool SetWindowText(HWND hwnd, const QString& text);

// Window state by handle. ShowWindow, EnableWindow, SetWindowPos and MoveWindow send a
// request to the window, of this thread, another thread or another process, so that its
// own handler carries it out (a control of the class library shows, enables or moves
// itself). DefWindowProc answers a request by changing the layer's flags, so a window
// whose procedure passes it on needs nothing more. A window's owner that only wants the
// flags in step with its own state calls DefWindowProc with the request itself.
constexpr UINT WM_LAYER_SHOWWINDOW = 0x03A0;   // wParam: the show command; answer: visible before
constexpr UINT WM_LAYER_ENABLEWINDOW = 0x03A1; // wParam: enable; answer: disabled before
// wParam: x, y, width and height as 16-bit values from the low word up (as WM_MOVE and
// WM_SIZE carry them); lParam: the window to insert after in the low 32 bits, the
// SWP_ flags in the high 32; answer: non-zero when done.
constexpr UINT WM_LAYER_SETWINDOWPOS = 0x03A2;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
// Returns whether the window was visible before; false with ERROR_INVALID_WINDOW_HANDLE
// for a handle that is no window.
bool ShowWindow(HWND hwnd, int showCmd);
bool IsWindowVisible(HWND hwnd);
// Returns whether the window was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);

// Position, size, z-order and frame. HWND_TOPMOST and HWND_NOTOPMOST set and clear a
// top-level window's stay-on-top; SWP_FRAMECHANGED asks for the non-client insets again.
// False for a handle that is no window.
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
constexpr HWND HWND_TOPMOST = HWND(-1);
constexpr HWND HWND_NOTOPMOST = HWND(-2);
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
// The request of SetWindowPos taken apart again by the handler.
struct WindowPos {
    HWND insertAfter = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};
WindowPos UnpackWindowPos(WPARAM wParam, LPARAM lParam);

// Where a top-level window stands on the screen, frame included, and the X window that
// shows it (0 while it has none). The class library keeps it for its windows, so that a
// program can place its dialog against a window of another program of the session and
// tell the window manager which window that dialog belongs to.
struct WindowFrame {
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t nativeWindow = 0;
};
// Windows of this process only; false for a handle that is not one.
bool SetWindowFrame(HWND hwnd, const WindowFrame& frame);
// Any window of the session, of this or another process; false when the window is
// unknown or nobody set its frame.
bool GetWindowFrame(HWND hwnd, WindowFrame* frame);

constexpr UINT GW_OWNER = 4;
HWND GetParent(HWND hwnd);
// Moves a child window under another window of this process, keeping the window
// itself. Returns the old parent; 0 with ERROR_INVALID_WINDOW_HANDLE when either is no
// window of this process or the window is a top-level one or would become its own child.
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);

// The thread that owns the window (0 for no window) and, when processId is given, its
// process.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId = nullptr);

// Activation and keyboard focus.
//
// The foreground window is one for the whole session (every process of one runtime
// folder) and is kept in that folder; a window that is gone is no foreground window.
// As on the system, a program cannot take the foreground at will: the calling process
// may change it only while there is no foreground window, when it owns the foreground
// window or was started by the program that owns it, when the calling thread's input is
// attached to the foreground window's thread, or when the foreground lock time-out has
// passed since the foreground last changed (a time-out of 0 lifts the lock).
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;

HWND GetForegroundWindow();
// Makes the window's top-level window the foreground window. False when hwnd is not a
// window or the lock above refuses.
bool SetForegroundWindow(HWND hwnd);
// Puts the window's top-level window on top of the z-order (first in EnumWindows and
// FindWindow, in every process) and activates it as SetForegroundWindow does. False
// when hwnd is not a window or the activation is refused; then nothing changes. A window
// of another process is raised by its own thread when it next handles messages.
bool BringWindowToTop(HWND hwnd);

// The keyboard focus of the calling thread: 0, or a window of that thread.
HWND GetFocus();
// Gives a window of the calling thread the focus (0 takes it away): the window that
// loses it gets WM_KILLFOCUS (wParam the new one), the new one WM_SETFOCUS (wParam the
// old one). Returns the window that had the focus; 0 with ERROR_INVALID_WINDOW_HANDLE
// for a window that is not one of the calling thread's.
HWND SetFocus(HWND hwnd);

// Attaches the input of one thread to another's, or detaches it again. Any two different
// threads of the session may be attached; the attachment lifts the foreground lock for
// either thread against the other's foreground window. Detaching threads that are not
// attached fails.
bool AttachThreadInput(DWORD idAttach, DWORD idAttachTo, bool attach);

// System parameters: only the foreground lock time-out (milliseconds, 200000 until set),
// one value for the session. SPI_GETFOREGROUNDLOCKTIMEOUT writes it to *(DWORD*)pvParam;
// SPI_SETFOREGROUNDLOCKTIMEOUT takes the value itself as pvParam. The profile flags are
// accepted; nothing is written to a profile.
constexpr UINT SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000;
constexpr UINT SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;
constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
constexpr UINT SPIF_SENDCHANGE = 0x0002;
bool SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

} // namespace win
