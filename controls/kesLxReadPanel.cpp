/*
 * Moves controls between parent panels. A dock controller hides its control, parks it out of sight
 * or docks it into a head panel; Host holds the panel last docked into until Hide clears it. The
 * content panel also carries its window along: SetHostPanel raises FMoving, SetParent then
 * switches on FKeepWindow, and that stops CreateWnd and DestroyWnd while the parent changes. The
 * home parent is the one given outside such a move, so it must be set before a null host can bring
 * the panel back.
 */
#include "kesLxReadPanel.h"

#include "kesLxReadTreePanel.h"

#include "VclGraphics.h"

#include <algorithm>

using namespace vcl;

// ---- TLxTabHeadPanel -----------------------------------------------------------------

void TLxTabHeadPanel::UpdateComboBoxType()
{
    int enabled = 0;
    for (int i = 0; i < Items()->GetCount(); ++i)
        if (Items()->GetItem(i)->Enabled)
            ++enabled;
    SetHeadComboBoxType(enabled > 1);
}

// Each direction runs in two parts, from Index to the end of the list and then from the other end
// back to Index. With four items and Index 2, Forward tries 3, 0, 1 and backward tries 1, 0, 3. An
// Index of -1 tries the whole list in both directions.
int TLxTabHeadPanel::FindNextEnabledItem(int Index, bool Forward) const
{
    const int count = Items()->GetCount();
    auto enabled = [this](int i) { return Items()->GetItem(i)->Enabled; };
    if (Forward) {
        for (int i = Index + 1; i < count; ++i)
            if (enabled(i))
                return i;
        for (int i = 0; i < Index && i < count; ++i)
            if (enabled(i))
                return i;
    } else {
        for (int i = std::min(Index, count) - 1; i >= 0; --i)
            if (enabled(i))
                return i;
        for (int i = count - 1; i > Index && i >= 0; --i)
            if (enabled(i))
                return i;
    }
    return -1;
}

// ---- TLxLayoutDockPanel --------------------------------------------------------------

TLxLayoutDockPanel::TLxLayoutDockPanel(TComponent* AOwner) : TOstLayoutDockPanel(AOwner)
{
    SetParentColor(false);
    SetColor(TColor(3355443));
    BevelOuter = bvNone;
}

// ---- TLxPanelDockControler -----------------------------------------------------------

TLxPanelDockControler::TLxPanelDockControler(win::BYTE AKind, TComponent* AFrame, TWinControl* AControl)
    : Kind(AKind), Frame(AFrame), Control(AControl)
{
}

TLxPanelDockControler::~TLxPanelDockControler()
{
    // The handler runs first, while Host and Control still tell where the control was docked.
    if (OnClose)
        OnClose(this);
    Hide();
    if (Control)
        Control->SetParent(nullptr);
}

void TLxPanelDockControler::Hide()
{
    // DockInto skips the panel it finds in Host, so without this a hidden control would not be
    // shown again in the same panel.
    Host = nullptr;
    if (Control)
        Control->Hide();
}

void TLxPanelDockControler::Park(TWinControl* Panel)
{
    if (!Panel || !Control)
        return;
    Control->Hide();
    Control->SetParent(Panel);
    // The alignment is taken off before the bounds are set, or it would override them. A top of
    // -10 with a height of 1 lies wholly above the client area.
    Control->SetAlign(alNone);
    Control->SetBounds(0, -10, 1024, 1);
}

void TLxPanelDockControler::DockInto(TLxTabHeadPanel* Panel)
{
    if (Panel == Host || !Control)
        return;
    // A null panel only makes the controller forget its host; the control stays where it is.
    Host = Panel;
    if (!Panel)
        return;
    Control->SetParent(Panel);
    Control->SetAlign(alClient);
    Control->SetTabStop(true);
    Control->Show();
    // Brought to the front first: the class library keeps the stacking and the tab order
    // in one list, and raising the window keeps it on top when it then moves to the
    // head of the tab order.
    Control->BringToFront();
    Control->SetTabOrder(0);
    Control->Refresh();
}

TLxManualTreePanel* TLxPanelDockControler::GetManualTreePanel() const
{
    return dynamic_cast<TLxManualTreePanel*>(Control);
}

// ---- TLxContentPanel -----------------------------------------------------------------

TLxContentPanel::TLxContentPanel(TComponent* AOwner) : TCustomPanel(AOwner)
{
    BevelOuter = bvNone;
    ShowCaption = false;
}

void TLxContentPanel::SetHostPanel(TWinControl* Panel)
{
    if (Panel == FHostPanel)
        return;
    // The destructor lowers the flag on every way out, an exception included. Left up, it would
    // make later parent changes miss FHomeParent.
    struct MovingFlag {
        bool& flag;
        explicit MovingFlag(bool& f) : flag(f) { flag = true; }
        ~MovingFlag() { flag = false; }
    } moving(FMoving);
    FHostPanel = Panel;
    SetParent(Panel ? Panel : FHomeParent);
    if (TWinControl* parent = GetParent()) {
        SetBounds(0, 0, parent->ClientWidth(), parent->ClientHeight());
        Invalidate();
    }
}

void TLxContentPanel::SetParent(TWinControl* NewParent)
{
    if (!FMoving) {
        TCustomPanel::SetParent(NewParent);
        FHomeParent = NewParent;
        return;
    }
    // With no new parent or no window there is nothing to carry over, so a plain parent change
    // does. FHomeParent is not touched during a move.
    if (!NewParent || !HandleAllocated()) {
        TCustomPanel::SetParent(NewParent);
        return;
    }
    // The move keeps the window: the control changes parent without its window being
    // destroyed, and the window is attached to the new parent's window.
    NewParent->HandleNeeded();
    if (!NewParent->HandleAllocated()) {
        TCustomPanel::SetParent(NewParent);
        return;
    }
    struct KeepWindow {
        TLxContentPanel* panel;
        explicit KeepWindow(TLxContentPanel* p) : panel(p)
        {
            panel->FKeepWindow = true;
            panel->ControlState |= csKeepingWindow;
        }
        ~KeepWindow()
        {
            panel->ControlState &= ~unsigned(csKeepingWindow);
            panel->FKeepWindow = false;
        }
    };
    {
        // Only the class library's own parent change runs under the guard. It ends with this
        // block, so the window can be created and destroyed as usual again afterwards.
        KeepWindow keep(this);
        TCustomPanel::SetParent(NewParent);
    }
    vcl::SetParent(WindowHandle(), NewParent->WindowHandle());
}

void TLxContentPanel::CreateWnd()
{
    if (FKeepWindow && HandleAllocated())
        return;
    TCustomPanel::CreateWnd();
}

void TLxContentPanel::DestroyWnd()
{
    if (FKeepWindow && HandleAllocated())
        return;
    TCustomPanel::DestroyWnd();
}

win::HWND TLxContentPanel::GetHostRootHandle() const
{
    if (!FHostPanel)
        return 0;
    TWinControl* root = FHostPanel;
    while (root->GetParent())
        root = root->GetParent();
    return root->Handle();
}
