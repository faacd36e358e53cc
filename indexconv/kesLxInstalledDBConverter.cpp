/*
 * Finds the viewer's folder from the path of its main program and starts lxdbconv there, after a
 * limited wait for the converter's mutex to go. The registration request only builds an argument
 * line and goes through the same start.
 */
#include "kesLxInstalledDBConverter.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinWindows.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

bool KesStartInstalledDBConverter(const QString& Params, bool WaitIdle)
{
    QString appMain;
    KesGetAppMainPath(appMain);
    if (appMain.isEmpty() || !OstFileExists(appMain, 1))
        return false;
    const QString folder = OstIncludeTrailingBackslash(QFileInfo(appMain).path());
    // A running converter gets a short while to finish; the new one starts regardless.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(std::max(0, KesCompanionSettings().ConverterMutexWaitMs));
    // Both settings are clamped: a negative wait counts as 0, and a StepMs of 0 still pauses 1 ms,
    // so the wait is no busy loop.
    while (KesIsMutexRunning(KesLXDBConvertMutexName) && std::chrono::steady_clock::now() < deadline)
        OstDelayMilliseconds(std::max(1, KesCompanionSettings().StepMs));
    return OstStartProcess(folder + QStringLiteral("lxdbconv"), Params, win::SW_SHOW, WaitIdle);
}

bool KesRequestPackageFolderRegistration(win::HWND OwnerWindow, const QString& Folder)
{
    // Each argument is quoted on its own, so a folder with blanks stays one argument; a handle of
    // 255 becomes -h:FF.
    const QString params = OstQuoteCommandArgument(QStringLiteral("-m:regsubp")) + QLatin1Char(' ')
                           + OstQuoteCommandArgument(QStringLiteral("-h:") + QString::number(OwnerWindow, 16).toUpper())
                           + QLatin1Char(' ') + OstQuoteCommandArgument(QStringLiteral("-e:") + Folder);
    return KesStartInstalledDBConverter(params, true);
}
