#pragma once

// The viewer's side of its dialog libraries: a library is loaded by name from the
// viewer's folder (else from the folder of the installed viewer), accepted only when its
// interface version is 1, and kept loaded while any call into it runs.

#include "WinTypes.h"

#include <QString>

#include <cstdint>

class TLxReadManager;

// The library's handle (its use count raised by one), or 0 when it cannot be found or
// loaded or answers another interface version.
std::intptr_t LoadDialogLibrary(const QString& FileName);
// Lowers the use count; the library goes when it reaches zero.
void KesUnloadDialogLibrary(const QString& FileName);
// Whether a call into any dialog library runs now.
bool KesIsDialogLibraryInUse();

// The wait dialog of the wait-dialog library (lxdatdlg): waits for the shared data of
// Method, for the viewer's own check WaitKind 1 to 5 or for a share being made (6).
// With NoWait kinds 1 to 4 wait for the lock only and kind 5 goes on at once; a lock
// wait for a method whose data this environment does not share goes on at once. 1 means
// go on; 0 also when the library or its entry point is missing.
win::BYTE KesShowQueryWaitDialog(win::HWND Owner, TLxReadManager* Manager, int Method, int WaitKind, bool NoWait,
                                 bool Option);
