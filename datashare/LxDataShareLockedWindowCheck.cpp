/*
 * Gives up the locks of windows that have gone, and counts converter jobs per process and method.
 * AddWindow starts the watch on a window and repeated calls of CheckWindows carry it through: one
 * pass notices that the window has gone, a later one past the deadline releases its lock. The
 * window list is read and changed under the manager's lock, while the converter collection takes
 * no lock itself and relies on its caller for that.
 */
#include "LxDataShareLockedWindowCheck.h"

#include "LxDataShareCustomTaskRequestManager.h"

#include "kesLxDatShareRequest.h"

#include "WinWindows.h"

namespace {

// Times are held in days, so settings in seconds are divided by this: 2 seconds become about
// 0.000023.
constexpr double kDay = 86400.0;

bool Watched(int Method)
{
    return Method == recmEXC_DOCUMENT || Method == recmEXC_IMPORT || Method == recmEXC_EXPORT
        || Method == recmEXC_FUZZY;
}

// The manager's lock for the scope.
class ManagerLock {
public:
    // A null manager turns the guard into a no-op. Guards nest on one thread, as when AddWindow
    // calls IndexOf, so the manager's lock has to be re-entrant.
    explicit ManagerLock(TLxDataShareCustomTaskRequestManager* Manager) : manager_(Manager)
    {
        if (manager_)
            manager_->Lock();
    }
    ~ManagerLock()
    {
        if (manager_)
            manager_->Unlock();
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    TLxDataShareCustomTaskRequestManager* manager_;
};

} // namespace

TLxDataShareLockedWindowCheckItem::TLxDataShareLockedWindowCheckItem(
    int AMethod, win::HWND AWindow, win::TDateTime Now, double RecheckDays)
    : Method(win::BYTE(AMethod)), Window(AWindow), Alive(AWindow != 0 && win::IsWindow(AWindow)),
      NextCheck(Now + RecheckDays)
{
}

bool TLxDataShareLockedWindowCheckItem::Check(win::TDateTime Now, double ReleaseDays, double RecheckDays)
{
    const bool nowAlive = Window != 0 && win::IsWindow(Window);
    if (nowAlive != Alive) {
        // A change in either direction restarts the deadline. With the default times, a window
        // found gone at second 10 gets the deadline 12; a pass at exactly 12 still waits, and the
        // next one returns true and sets the deadline 3 seconds ahead.
        Alive = nowAlive;
        NextCheck = Now + ReleaseDays;
        return false;
    }
    if (!nowAlive && Now <= NextCheck)
        return false;
    NextCheck = Now + RecheckDays;
    return !nowAlive;
}

// ---------------------------------------------------------------------------------------

TLxDataShareLockedWindowCheckCollection::TLxDataShareLockedWindowCheckCollection(
    TLxDataShareCustomTaskRequestManager* Manager)
    : FManager(Manager)
{
    ReleaseWindow = [](int Method, win::HWND Window) { KesUnlockDataShareKind(Method, false, Window); };
}

void TLxDataShareLockedWindowCheckCollection::AddWindow(int Method, win::HWND Window)
{
    if (!Watched(Method))
        return;
    ManagerLock lock(FManager);
    if (IndexOf(Method, Window) >= 0)
        return;
    const win::TDateTime now = FManager ? FManager->Now() : win::Now();
    FItems.push_back(std::make_unique<TLxDataShareLockedWindowCheckItem>(Method, Window, now, RecheckSeconds / kDay));
}

void TLxDataShareLockedWindowCheckCollection::RemoveMethod(int Method)
{
    ManagerLock lock(FManager);
    const int index = IndexOf(Method);
    if (index >= 0)
        FItems.erase(FItems.begin() + index);
}

int TLxDataShareLockedWindowCheckCollection::IndexOf(int Method, win::HWND Window)
{
    ManagerLock lock(FManager);
    // Window 0 matches every window of Method, so AddWindow with 0 adds nothing once Method has an
    // item.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Method == Method && (Window == 0 || FItems[i]->Window == Window))
            return int(i);
    return -1;
}

int TLxDataShareLockedWindowCheckCollection::Count()
{
    ManagerLock lock(FManager);
    return int(FItems.size());
}

void TLxDataShareLockedWindowCheckCollection::CheckWindows()
{
    ManagerLock lock(FManager);
    const win::TDateTime now = FManager ? FManager->Now() : win::Now();
    for (int i = int(FItems.size()) - 1; i >= 0; --i) {
        // ReleaseWindow runs inside this loop and may shrink the list, for instance through
        // RemoveMethod, so the index is tested again.
        if (i >= int(FItems.size()))
            continue;
        TLxDataShareLockedWindowCheckItem* item = FItems[std::size_t(i)].get();
        if (!item->Check(now, ReleaseSeconds / kDay, RecheckSeconds / kDay))
            continue;
        // The item stays listed; Check has already moved its deadline, so it comes up again after
        // RecheckSeconds.
        if (!FManager || FManager->GetMethodState(item->Method) == dstsmUNLOCKED)
            continue;
        if (item->Method == recmEXC_DOCUMENT && FManager->ExistsDBConvert())
            continue;
        // The erase destroys the item, so its values are copied first. Erasing before the call
        // keeps a nested CheckWindows from releasing the same item twice.
        const int method = item->Method;
        const win::HWND window = item->Window;
        FItems.erase(FItems.begin() + i);
        if (ReleaseWindow)
            ReleaseWindow(method, window);
    }
}

// ---------------------------------------------------------------------------------------

void TLxDataShareDBConvertCollection::Add(win::DWORD ProcessId, int Method)
{
    for (TLxDataShareDBConvertItem& item : FItems) {
        if (item.ProcessId == ProcessId && item.Method == Method) {
            ++item.Count;
            return;
        }
    }
    FItems.push_back(TLxDataShareDBConvertItem{ProcessId, win::BYTE(Method), 1});
}

bool TLxDataShareDBConvertCollection::Remove(win::DWORD ProcessId, int Method)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (it->ProcessId != ProcessId || it->Method != Method)
            continue;
        // Two Adds need two Removes: the count goes from 2 to 1 and gives false, then to 0, which
        // drops the entry and gives true.
        if (--it->Count > 0)
            return false;
        FItems.erase(it);
        return true;
    }
    return false;
}
