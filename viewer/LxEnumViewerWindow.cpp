/*
 * Collects windows by class name from the system's list of top-level windows.
 * KesEnumViewerWindowsOfClass builds the list with process ids; KesAddManualWindowsOfClass then
 * needs those ids to place each manual window near its viewer.
 */
#include "LxEnumViewerWindow.h"

#include "WinWindows.h"

#include <QList>

namespace {

QList<win::HWND> WindowsOfClass(const QString& ClassName)
{
    QList<win::HWND> found;
    win::EnumWindows([&](win::HWND window) {
        // For a popup GetParent returns the owner, so owned popups are left out too.
        if (win::IsWindowVisible(window) && win::GetParent(window) == 0 &&
            win::GetClassName(window).left(512).trimmed() == ClassName)
            found.append(window);
        return true;
    });
    return found;
}

} // namespace

void TLxEnumViewerWindowCollection::Append(win::HWND Window, win::DWORD ProcessId)
{
    Add(new TLxEnumViewerWindowItem(Window, ProcessId));
}

std::unique_ptr<TLxEnumViewerWindowCollection> KesEnumViewerWindowsOfClass(win::HWND ExceptWindow,
                                                                           const QString& ClassName)
{
    auto collection = std::make_unique<TLxEnumViewerWindowCollection>();
    if (ExceptWindow != 0) {
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(ExceptWindow, &process);
        collection->Append(ExceptWindow, process);
    }
    for (const win::HWND window : WindowsOfClass(ClassName)) {
        // Already added as the first entry, without a test of its class or visibility.
        if (window == ExceptWindow)
            continue;
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(window, &process);
        collection->Append(window, process);
    }
    return collection;
}

void KesAddManualWindowsOfClass(const QString& ClassName, TLxEnumViewerWindowCollection& Collection)
{
    for (const win::HWND window : WindowsOfClass(ClassName)) {
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(window, &process);
        int first = -1;
        for (int i = 0; i < Collection.GetCount(); ++i) {
            if (Collection.GetItem(i)->ProcessId == process && process != 0) {
                first = i;
                break;
            }
        }
        // The count grows with each insertion. With viewers of processes 10 and 20, a manual
        // window of 10 goes to index 1; a second one of 10 finds its viewer at 0 but the count at
        // 3, and goes to the end.
        if (first >= 0 && first >= Collection.GetCount() - 2)
            Collection.Insert(first + 1, new TLxEnumViewerWindowItem(window, 0));
        else
            Collection.Append(window, 0);
    }
}
