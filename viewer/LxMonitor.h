#pragma once

// The hover monitor of a form: a timer that, at each tick, reports its interval and which
// of its watched controls the mouse is over, entering and leaving.

#include "VclExtCtrls.h"
#include "VclForms.h"

#include <functional>
#include <vector>

using TLxHoverControlEvent =
    std::function<void(vcl::TObject* Sender, vcl::TControl* AControl, bool AHoverIn, bool AMouseMove)>;

class TLxMonitor : public vcl::TTimer {
public:
    explicit TLxMonitor(vcl::TComponent* AOwner);
    ~TLxMonitor() override;

    vcl::TCustomForm* Form = nullptr;
    void AddControl(vcl::TControl* Control);
    void RemoveControl(vcl::TControl* Control);
    void ClearControls();
    int GetControlCount() const { return int(FControls.size()); }
    vcl::TControl* GetHoverControl() const { return FHover; }

    TLxHoverControlEvent OnHoverControl;
    vcl::TNotifyEvent OnIntervalTimer;
    // Where the cursor is, in screen coordinates; False when it cannot be read.
    std::function<bool(vcl::TPoint& Point)> CursorPosition;

    // One tick's work.
    void Tick();

protected:
    void Timer() override;

private:
    void ReportLeft(bool Moved);
    vcl::TControl* WatchedControlAt(const vcl::TPoint& Point) const;

    std::vector<vcl::TControl*> FControls;
    vcl::TPoint FLastPos{-100, -100};
    bool FHasLastPos = false;
    vcl::TControl* FHover = nullptr;
    bool FInTick = false;
};
