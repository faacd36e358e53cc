#pragma once

// The panel that every window of the suite puts first on its client area ("pnlENABLED"):
// every other control of the window sits on it, and it decides whether the window takes
// input. Three switches decide: the window's own wish (CtrlEnabled), its owner's
// (TermEnabled) and a disable that any program of the session imposes with
// "WM_LXREADER_DISABLED" (lParam 0, wParam a disable count). The panel owns a hidden
// top-level window for that message, so that a broadcast reaches every panel of every
// program; each new panel announces its hidden window with one broadcast (lParam the
// window), which the other panels ignore.

#include "VclExtCtrls.h"

#include "WinTypes.h"
#include "WinWindows.h"

#include <functional>

using TLxEnabledCtrlEvent = std::function<void(vcl::TObject* Sender, bool ANewEnabled)>;

class TLxEnabledCtrlPanel : public vcl::TPanel {
public:
    explicit TLxEnabledCtrlPanel(vcl::TComponent* AOwner);
    ~TLxEnabledCtrlPanel() override;
    // The panel "pnlENABLED" of a dialog: it fills Form's client area, without bevels or
    // caption.
    static TLxEnabledCtrlPanel* FillForm(vcl::TWinControl* Form);

    // The form has been read: from now on CtrlEnabled can be set.
    void Loaded() override;

    // Own wish and TermEnabled, and no remote disable.
    bool GetCtrlEnabled() const;
    // Ignored until the panel is loaded.
    void SetCtrlEnabled(bool Value);
    bool GetTermEnabled() const { return FTermEnabled; }
    void SetTermEnabled(bool Value);
    // A count above 0 disables; each call sets the state from its own count.
    void SetRemoteDisabled(int Count);
    bool GetRemoteDisabled() const { return FRemoteDisabled; }
    win::HWND GetHiddenWindow() const { return FHiddenWindow; }

    // The panel switches its own Enabled state to follow the computed one.
    bool AutoControl = true;
    TLxEnabledCtrlEvent OnChange;

protected:
    virtual win::LRESULT HiddenWndProc(const win::WindowMessage& Message);
    void UpdateEnabled();

private:
    win::HWND FHiddenWindow = 0;
    bool FLoaded = false;
    bool FOwnEnabled = true;
    bool FTermEnabled = true;
    bool FRemoteDisabled = false;
};
