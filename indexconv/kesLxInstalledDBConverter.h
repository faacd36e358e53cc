#pragma once

// Starting the database converter of the installed viewer (found through "AppMain",
// not beside the calling program), and handing it a folder of packages to register.

#include "WinTypes.h"

#include <QString>

// Params is a command line whose arguments are quoted by OstQuoteCommandArgument; the
// converter is started from an argument vector. True when the process was started.
bool KesStartInstalledDBConverter(const QString& Params, bool WaitIdle);
// "-m:regsubp" "-h:<OwnerWindow in hexadecimal>" "-e:<Folder>".
bool KesRequestPackageFolderRegistration(win::HWND OwnerWindow, const QString& Folder);
