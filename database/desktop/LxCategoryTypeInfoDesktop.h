#pragma once

// The viewer-wide helpers beside the reading model's common types that need the class
// library: the safe focus move, the printer test and the key that types a character.

#include <QChar>

#include <cstdint>

namespace vcl {
class TWinControl;
}

// Gives Control the focus only while focusing is enabled (KesSetFocusEnabled) and
// Control and every parent have a window, are visible, enabled and able to take the
// focus, with their windows visible and enabled, and Control is not focused already.
void KesSetFocusSafely(vcl::TWinControl* Control);
// Whether the system lists any printer.
bool KesPrinterExists();
// The virtual key (low byte) and shift state (high byte) that type Character; -1 when
// the keyboard has no key for it.
std::int16_t KesVkKeyScan(QChar Character);
