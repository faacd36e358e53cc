#pragma once

// A completed installation, as the installer leaves it: the start-up checks of the
// database programs let them run.

#include "kesLxSettings.h"

#include "OstRegUtl.h"

#include "WinRegistry.h"

inline void MarkSuiteInstalled()
{
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
}
