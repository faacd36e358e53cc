#pragma once

// The panels that let the navigation pane and the manual tabs share the screen: the
// head panel of a switchable pane, the dock panel of the navigation area, the
// controller that gives one frame's control its turn in the work pane, and the content
// panel that carries a manual tab's page view into the separate manual window and back
// without losing its window.

#include "OstPanelLayoutCtl.h"

#include "VclControls.h"
#include "VclExtCtrls.h"

#include "WinTypes.h"

class TLxManualTreePanel;

// A head popup panel whose items are the pages of its pane; the head arrow shows only
// when there is more than one page to choose.
class TLxTabHeadPanel : public TOstLayoutComboBoxHeadPopupPanel {
public:
    using TOstLayoutComboBoxHeadPopupPanel::TOstLayoutComboBoxHeadPopupPanel;

    void UpdateComboBoxType();
    // The next enabled item after (Forward) or before Index, wrapping round once; never
    // Index itself; -1 when no other item is enabled.
    int FindNextEnabledItem(int Index, bool Forward) const;
};

// The dock panel of the navigation area, in the viewer's dark grey.
class TLxLayoutDockPanel : public TOstLayoutDockPanel {
public:
    explicit TLxLayoutDockPanel(vcl::TComponent* AOwner);
};

// The right of one frame's control to sit in the work pane: only the controller of the
// frame being shown has its control docked there.
class TLxPanelDockControler : public vcl::TObject {
public:
    // Kind 1 for a manual tree panel, 0 for any other control.
    TLxPanelDockControler(win::BYTE AKind, vcl::TComponent* AFrame, vcl::TWinControl* AControl);
    ~TLxPanelDockControler() override;

    win::BYTE Kind;
    vcl::TComponent* Frame;
    vcl::TWinControl* Control;
    TLxTabHeadPanel* Host = nullptr;
    vcl::TNotifyEvent OnClose;

    void Hide();
    // Puts the control, hidden, into Panel outside the view, ready to be shown there.
    void Park(vcl::TWinControl* Panel);
    void DockInto(TLxTabHeadPanel* Panel);
    TLxManualTreePanel* GetManualTreePanel() const;
};

// The panel of a manual tab's page view. Moved into a host panel (of another window)
// and back, it keeps its window and those of its children, so the page shown inside is
// neither made again nor reloaded.
class TLxContentPanel : public vcl::TCustomPanel {
public:
    explicit TLxContentPanel(vcl::TComponent* AOwner);

    // Moves the panel into Panel, or home for null.
    void SetHostPanel(vcl::TWinControl* Panel);
    vcl::TWinControl* GetHostPanel() const { return FHostPanel; }
    vcl::TWinControl* GetHomeParent() const { return FHomeParent; }
    bool GetMoving() const { return FMoving; }
    // The window of the outermost parent of the host panel; 0 without a host.
    win::HWND GetHostRootHandle() const;

    void SetParent(vcl::TWinControl* NewParent) override;

protected:
    void CreateWnd() override;
    void DestroyWnd() override;

private:
    vcl::TWinControl* FHomeParent = nullptr;
    vcl::TWinControl* FHostPanel = nullptr;
    bool FMoving = false;
    // The window is kept through the re-parenting now running.
    bool FKeepWindow = false;
};
