/*
 * Polls the cursor at each timer tick and turns its position into enter, stay and leave reports
 * for a list of watched controls. Tick() runs the interval handler first, then looks for the
 * control under the cursor and reports through OnHoverControl. FHover carries the hovered control
 * from tick to tick, so that its leaving is told once. The controls are bare pointers, so each
 * must be removed before it is destroyed.
 */
#include "LxMonitor.h"

#include "VclControls.h"

#include "WinWindows.h"

#include <algorithm>

TLxMonitor::TLxMonitor(vcl::TComponent* AOwner)
    : vcl::TTimer(AOwner)
{
    // The timer runs only with a handler.
    SetOnTimer([](vcl::TObject*) {});
    CursorPosition = [](vcl::TPoint& Point) { return vcl::GetCursorPos(&Point); };
}

TLxMonitor::~TLxMonitor()
{
    SetEnabled(false);
    Form = nullptr;
    FControls.clear();
    FHover = nullptr;
}

void TLxMonitor::AddControl(vcl::TControl* Control)
{
    if (Control && std::find(FControls.begin(), FControls.end(), Control) == FControls.end())
        FControls.push_back(Control);
}

void TLxMonitor::RemoveControl(vcl::TControl* Control)
{
    FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
    // Otherwise the next leave report would hand out the removed control; none is sent for it.
    if (FHover == Control)
        FHover = nullptr;
}

void TLxMonitor::ClearControls()
{
    FControls.clear();
    FHover = nullptr;
}

void TLxMonitor::Timer()
{
    vcl::TTimer::Timer();
    Tick();
}

vcl::TControl* TLxMonitor::WatchedControlAt(const vcl::TPoint& Point) const
{
    // Of overlapping controls the one added first wins.
    for (vcl::TControl* control : FControls) {
        if (!control->Showing())
            continue;
        const vcl::TPoint origin = control->ClientToScreen(vcl::TPoint{0, 0});
        const vcl::TRect area{origin.X, origin.Y, origin.X + control->GetWidth(), origin.Y + control->GetHeight()};
        if (area.Contains(Point))
            return control;
    }
    return nullptr;
}

void TLxMonitor::ReportLeft(bool Moved)
{
    if (FHover) {
        vcl::TControl* left = FHover;
        // Cleared before the call, so a handler already sees the control as left.
        FHover = nullptr;
        if (OnHoverControl)
            OnHoverControl(this, left, false, Moved);
    }
}

void TLxMonitor::Tick()
{
    // A handler that pumps messages can let the timer fire again; that nested tick is dropped.
    if (FInTick)
        return;
    FInTick = true;
    if (OnIntervalTimer)
        OnIntervalTimer(this);
    if (OnHoverControl) {
        if (!Form) {
            ReportLeft(false);
            OnHoverControl(this, nullptr, false, false);
        } else {
            bool moved = false;
            vcl::TPoint pos;
            const bool inFront = Form->HandleAllocated() && Form->Showing() &&
                                 win::GetForegroundWindow() == Form->WindowHandle();
            bool handled = false;
            if (inFront && CursorPosition && CursorPosition(pos)) {
                // The first reading has nothing to compare with: (10,10), (10,10), (12,10) give
                // false, false, true.
                moved = FHasLastPos && !(pos == FLastPos);
                FLastPos = pos;
                FHasLastPos = true;
                const vcl::TRect client{Form->GetLeft(), Form->GetTop(), Form->GetLeft() + Form->ClientWidth(),
                                        Form->GetTop() + Form->ClientHeight()};
                if (client.Contains(pos)) {
                    vcl::TControl* found = WatchedControlAt(pos);
                    if (found) {
                        // From A to B one tick reports A left, then B entered.
                        if (found != FHover) {
                            ReportLeft(moved);
                            FHover = found;
                        }
                        OnHoverControl(this, found, true, moved);
                        handled = true;
                    }
                }
            }
            if (!handled) {
                ReportLeft(moved);
                OnHoverControl(this, nullptr, false, moved);
            }
        }
    }
    FInTick = false;
}
