#pragma once

// What the download programs' two windows build alike.

#include "kesLxEnabled.h"

#include "VclExtCtrls.h"
#include "VclForms.h"

// A panel without bevels or caption, owned by Owner on Parent.
template <typename Panel = vcl::TPanel>
Panel* MakeFlatPanel(vcl::TComponent* Owner, vcl::TWinControl* Parent, vcl::TAlign Align)
{
    auto* panel = new Panel(Owner);
    panel->SetParent(Parent);
    panel->SetAlign(Align);
    panel->BevelOuter = vcl::bvNone;
    panel->BevelInner = vcl::bvNone;
    panel->ShowCaption = false;
    return panel;
}

// The enable-state panel that fills the form and holds every other control.
inline TLxEnabledCtrlPanel* MakeEnabledPanel(vcl::TForm* Form)
{
    auto* panel = MakeFlatPanel<TLxEnabledCtrlPanel>(Form, Form, vcl::alClient);
    panel->SetName(QStringLiteral("pnlENABLED"));
    return panel;
}
