#pragma once

// The least of the IO manager's data operations that the user-data conversion needs,
// until the manager offers them itself.

#include "WinTypes.h"

#include <QString>

// Copies Source over Dest through a private name beside Dest that then takes Dest's
// place in one rename, so readers find the old or the new file, never a part of one.
bool KesSafeCopyFile(const QString& Source, const QString& Dest, win::BYTE RetryMode);
