/*
 * Computes one enabled state out of three switches and moves the panel to it. The setters store
 * their switch and end in UpdateEnabled, which acts only where the computed state differs from the
 * panel's actual one. The hidden window made in the constructor feeds the remote switch:
 * HiddenWndProc hands the count of a disable message to SetRemoteDisabled.
 */
#include "kesLxEnabled.h"

#include "kesLxMessages.h"

#include "WinMessages.h"

TLxEnabledCtrlPanel* TLxEnabledCtrlPanel::FillForm(vcl::TWinControl* Form)
{
    auto* panel = new TLxEnabledCtrlPanel(Form);
    panel->SetName(QStringLiteral("pnlENABLED"));
    panel->SetParent(Form);
    panel->SetAlign(vcl::alClient);
    panel->BevelOuter = vcl::bvNone;
    panel->BevelInner = vcl::bvNone;
    panel->ShowCaption = false;
    return panel;
}

TLxEnabledCtrlPanel::TLxEnabledCtrlPanel(vcl::TComponent* AOwner)
    : vcl::TPanel(AOwner)
{
    BevelOuter = vcl::bvNone;
    ShowCaption = false;
    FOwnEnabled = GetEnabled();
    const win::UINT message = KesMsgLxReaderDisabled();
    win::WindowParams params;
    params.className = QStringLiteral("TLxEnabledCtrlPanel");
    params.proc = [this](const win::WindowMessage& Message) { return HiddenWndProc(Message); };
    FHiddenWindow = win::CreateWindow(params);
    if (FHiddenWindow != 0 && message != 0)
        win::SendNotifyMessage(win::HWND_BROADCAST, message, 0, win::LPARAM(FHiddenWindow));
}

TLxEnabledCtrlPanel::~TLxEnabledCtrlPanel()
{
    if (FHiddenWindow != 0)
        win::DestroyWindow(FHiddenWindow);
    FHiddenWindow = 0;
}

void TLxEnabledCtrlPanel::Loaded()
{
    vcl::TPanel::Loaded();
    FLoaded = true;
    // The Enabled value the panel has after reading becomes the own wish, in place of the one the
    // constructor took.
    FOwnEnabled = GetEnabled();
}

bool TLxEnabledCtrlPanel::GetCtrlEnabled() const
{
    return FOwnEnabled && FTermEnabled && !FRemoteDisabled;
}

void TLxEnabledCtrlPanel::SetCtrlEnabled(bool Value)
{
    if (!FLoaded)
        return;
    FOwnEnabled = Value;
    UpdateEnabled();
}

void TLxEnabledCtrlPanel::SetTermEnabled(bool Value)
{
    FTermEnabled = Value;
    UpdateEnabled();
}

void TLxEnabledCtrlPanel::SetRemoteDisabled(int Count)
{
    const bool disabled = Count > 0;
    if (disabled == FRemoteDisabled)
        return;
    FRemoteDisabled = disabled;
    UpdateEnabled();
}

// Going off, OnChange runs before the panel is disabled; going on, after it is enabled.
void TLxEnabledCtrlPanel::UpdateEnabled()
{
    const bool state = GetCtrlEnabled();
    if (GetEnabled() && !state) {
        if (OnChange)
            OnChange(this, false);
        if (AutoControl)
            SetEnabled(false);
    } else if (!GetEnabled() && state) {
        if (AutoControl)
            SetEnabled(true);
        if (OnChange)
            OnChange(this, true);
    }
}

win::LRESULT TLxEnabledCtrlPanel::HiddenWndProc(const win::WindowMessage& Message)
{
    const win::UINT disabled = KesMsgLxReaderDisabled();
    // A message number of 0 must not match, since WM_NULL is 0 too. The count is read as signed
    // 32-bit: 0xFFFFFFFF is -1 and does not disable.
    if (disabled != 0 && Message.msg == disabled) {
        // A nonzero lParam is the announcement of another panel.
        if (Message.lParam == 0)
            SetRemoteDisabled(int(win::LONG(Message.wParam)));
        return 0;
    }
    return win::DefWindowProc(Message);
}
