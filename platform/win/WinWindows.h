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

// The class name and title: windows of this process, and the top-level windows of other
// processes. Empty for an unknown window.
QString GetClassName(HWND hwnd);
QString GetWindowText(HWND hwnd);
// Windows of this process only.
bool SetWindowText(HWND hwnd, const QString& text);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
// Windows of this process; returns whether the window was visible before.
bool ShowWindow(HWND hwnd, int showCmd);
bool IsWindowVisible(HWND hwnd);
// Windows of this process; returns whether the window was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);

constexpr UINT GW_OWNER = 4;
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);

// The thread that owns the window (0 for no window) and, when processId is given, its
// process.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId = nullptr);

} // namespace win
