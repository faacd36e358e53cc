#pragma once

// Two small lists of the task request manager that keep locks from outliving
// the programs that asked for them: the windows that locked shared data (per
// method), which are unlocked on their behalf once they have been gone for a
// while, and the converter jobs announced per process and method, so that the
// document lock goes only with the last job of a process and a dead window is
// not unlocked while a converter still runs.
//
// Both are touched on the main thread, under the manager's lock.

#include "kesLxFolReferFile.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLxDataShareCustomTaskRequestManager;

class TLxDataShareLockedWindowCheckItem {
public:
    TLxDataShareLockedWindowCheckItem(int Method, win::HWND Window, win::TDateTime Now, double RecheckDays);
    // True when the window has stayed gone past its deadline: release it now.
    bool Check(win::TDateTime Now, double ReleaseDays, double RecheckDays);

    win::BYTE Method;
    win::HWND Window;
    bool Alive;
    win::TDateTime NextCheck;
};

class TLxDataShareLockedWindowCheckCollection {
public:
    explicit TLxDataShareLockedWindowCheckCollection(TLxDataShareCustomTaskRequestManager* Manager);

    // Only for the document, import, export and fuzzy methods; once per method
    // and window.
    void AddWindow(int Method, win::HWND Window);
    void RemoveMethod(int Method);
    // The first item of Method (and of Window when given); -1 when none.
    int IndexOf(int Method, win::HWND Window = 0);
    int Count();
    void CheckWindows();

    // How the lock of a window that is gone is given up: an unlock request with
    // cancel to the service's own window unless set.
    std::function<void(int Method, win::HWND Window)> ReleaseWindow;

    // Times (settings; the defaults are the protocol's).
    double ReleaseSeconds = 2;
    double RecheckSeconds = 3;

private:
    TLxDataShareCustomTaskRequestManager* FManager;
    std::vector<std::unique_ptr<TLxDataShareLockedWindowCheckItem>> FItems;
};

struct TLxDataShareDBConvertItem {
    win::DWORD ProcessId = 0;
    win::BYTE Method = 0;
    std::int64_t Count = 1;
};

class TLxDataShareDBConvertCollection {
public:
    void Add(win::DWORD ProcessId, int Method);
    // False when none matches; True when the process's last job of Method ended.
    bool Remove(win::DWORD ProcessId, int Method);
    bool IsEmpty() const { return FItems.empty(); }

private:
    std::vector<TLxDataShareDBConvertItem> FItems;
};
