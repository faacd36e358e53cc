#pragma once

// The top-level windows of every running viewer: main windows of one class with their
// process, and the separate manual windows (process id 0) placed after their viewer.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxEnumViewerWindowItem : public TObject {
public:
    TLxEnumViewerWindowItem(win::HWND AWindow, win::DWORD AProcessId)
        : Window(AWindow), ProcessId(AProcessId)
    {
    }
    win::HWND Window;
    // 0 for a separate manual window.
    win::DWORD ProcessId;
};

class TLxEnumViewerWindowCollection : public TOstObjectCollection {
public:
    TLxEnumViewerWindowItem* GetItem(int Index) const { return ItemAs<TLxEnumViewerWindowItem>(Index); }
    void Append(win::HWND Window, win::DWORD ProcessId);
};

// ExceptWindow first (when given), then every other visible top-level window without a
// parent whose class name is exactly ClassName, in the system's enumeration order.
std::unique_ptr<TLxEnumViewerWindowCollection> KesEnumViewerWindowsOfClass(win::HWND ExceptWindow,
                                                                           const QString& ClassName);
// Every such window with process id 0, right after the first entry of its own process
// when that entry stands at the second-to-last place or later, else at the end.
void KesAddManualWindowsOfClass(const QString& ClassName, TLxEnumViewerWindowCollection& Collection);
