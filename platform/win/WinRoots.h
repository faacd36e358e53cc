#pragma once

// Every location that the system takes from Windows comes from here. FOLVANE_ROOT
// relocates all of them into one folder (a test, or one simulated PC on this machine):
//
//   <root>/ProgramData                  common application data
//   <root>/etc/HKLM.reg                 machine hive
//   <root>/home/<user>/Documents        the user's documents
//   <root>/home/<user>/HKCU.reg         user hive
//   <root>/tmp/<user>                   the user's temporary folder (0700)
//   <root>/run/<user>                   runtime folder of windows, mutexes and sockets (0700)
//
// Without FOLVANE_ROOT they are /var/lib, /etc/folvane/HKLM.reg, ~/Documents,
// ~/.config/folvane/HKCU.reg, $TMPDIR/folvane-<uid> and $XDG_RUNTIME_DIR/folvane
// (or /tmp/folvane-run-<uid>).

#include <QString>

namespace win {

// The relocation bundle, empty when none is set.
QString RootBundle();
QString CommonAppDataFolder();
QString UserHomeFolder();
QString UserDocumentsFolder();
// The per-user temporary folder, created private (0700) on first use. Ends without '/'.
// Empty when it cannot be made private (it belongs to somebody else, or is a link).
QString UserTempFolder();
// The per-user runtime folder, created private (0700) on first use; empty as above.
QString RuntimeFolder();
QString MachineHivePath();
QString UserHivePath();
// The folder of the running program.
QString ProgramFolder();

// Forgets what was computed, after FOLVANE_ROOT or the name overrides changed.
void ResetRoots();
// Changes with every ResetRoots: what a caller derived from the roots holds while it is
// the same.
unsigned RootsVersion();

// Creates a folder (with its parents) that only its owner can enter, and checks that it
// is a real folder of this user with no access for others. False when it cannot be made
// private.
bool EnsurePrivateFolder(const QString& path);

} // namespace win
