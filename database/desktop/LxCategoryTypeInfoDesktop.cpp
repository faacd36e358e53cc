#include "LxCategoryTypeInfoDesktop.h"

#include "LxCategoryTypeInfo.h"

#include "VclControls.h"
#include "VclMessages.h"
#include "VclPrinters.h"
#include "WinWindows.h"

namespace {

bool ReadyForFocus(const vcl::TWinControl* Control)
{
    return Control->HandleAllocated() && Control->GetVisible() && Control->GetEnabled() && Control->CanFocus() &&
           win::IsWindowVisible(Control->WindowHandle()) && win::IsWindowEnabled(Control->WindowHandle());
}

} // namespace

void KesSetFocusSafely(vcl::TWinControl* Control)
{
    if (!KesIsFocusEnabled() || !Control || !Control->HandleAllocated() || Control->Focused())
        return;
    for (const vcl::TWinControl* c = Control; c; c = c->GetParent())
        if (!ReadyForFocus(c))
            return;
    // A control that refuses the focus after all is left as it is.
    Control->SetFocus();
}

bool KesPrinterExists()
{
    // Making the process's printer loads the print system, which the state of a button
    // does not need.
    return vcl::AnyPrinterListed();
}

std::int16_t KesVkKeyScan(QChar Character)
{
    return vcl::VkKeyScan(Character);
}
