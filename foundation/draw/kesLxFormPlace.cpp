/*
 * Picks a base rectangle, centres the form on it and clamps the position to the work area of the
 * cursor's monitor.
 */
#include "kesLxFormPlace.h"

#include "OstWinUtl.h"

#include "VclControls.h"

#include "WinWindows.h"

#include <algorithm>

void KesCenterOnOwner(vcl::TCustomForm* Form, win::HWND Owner)
{
    if (!Form)
        return;
    TOstBounds work;
    OstGetCursorWorkArea(work);
    vcl::TRect base{work.Left, work.Top, work.Left + work.Width, work.Top + work.Height};
    vcl::TRect owner;
    if (Owner && win::IsWindow(Owner) && win::IsWindowVisible(Owner) && vcl::GetWindowRect(Owner, &owner))
        base = owner;
    const int width = Form->GetWidth();
    const int height = Form->GetHeight();
    int left = base.Left + (base.Width() - width) / 2;
    int top = base.Top + (base.Height() - height) / 2;
    // The outer max wins when the form is larger than the work area: its left and top edges then
    // stay inside.
    left = std::max(work.Left, std::min(left, work.Left + work.Width - width));
    top = std::max(work.Top, std::min(top, work.Top + work.Height - height));
    Form->SetBounds(left, top, width, height);
}
