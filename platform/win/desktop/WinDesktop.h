#pragma once

// The desktop side of the Windows substitute, for programs with windows: linking this
// library installs the modal Qt message box (WinMessageBox.h), the screen's fonts
// (WinLocale.h) and the screens themselves (WinScreen.h) as the services of the layer.
// Headless programs do without it.

#include "WinTypes.h"

#include <QString>

namespace win {

// The desktop's box on its own: a modal Qt message box with the caption, the text
// (plain), the icon, the buttons and the default button of flags, shown on the main
// thread; Escape and closing give Cancel, or OK for MB_OK, and do nothing when the box
// has neither. 0 without a QApplication.
int DesktopMessageBox(const QString& text, const QString& caption, UINT flags);

} // namespace win
