#pragma once

// The desktop side of the Windows substitute, for programs with windows: linking this
// library installs the modal Qt message box (WinMessageBox.h), the screen's fonts
// (WinLocale.h) and the screens themselves (WinScreen.h) as the services of the layer.
// Headless programs do without it.

#include "WinTypes.h"

#include <QString>

class QWidget;

namespace win {

// The desktop's box on its own: a modal Qt message box with the caption, the text
// (plain), the icon, the buttons and the default button of flags, shown on the main
// thread; Escape and closing give Cancel, or OK for MB_OK, and do nothing when the box
// has neither. 0 without a QApplication.
int DesktopMessageBox(const QString& text, const QString& caption, UINT flags);

// Starts reading the desktop's font configuration on a thread of its own, so that it is
// ready, or nearly, when the font list is first wanted; it needs no application object
// and may start before one is made. AwaitFontConfiguration waits until it is read. Both
// may be called more than once, and each without the other; without a thread to be had
// the reading is left to the font list.
void StartFontConfiguration();
void AwaitFontConfiguration();

// The taskbar entry of Window's top-level window asks for the user's attention (what
// FlashWindowEx with FLASHW_TRAY does) until the user activates the window; the desktop
// ends it then. Nothing without a window or a desktop.
void DesktopAlert(QWidget* Window);

} // namespace win
