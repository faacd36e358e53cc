#pragma once

// Where the suite's dialogs go on the desktop.

#include "VclForms.h"

#include "WinTypes.h"

// Centres Form on Owner's window rectangle, or on the work area of the monitor under the
// mouse cursor when Owner is no visible window of this program (a window of another
// program tells no rectangle here), then moves it left or up so that it ends inside that
// work area and right or down so that it starts inside it; its size stays.
void KesCenterOnOwner(vcl::TCustomForm* Form, win::HWND Owner);
