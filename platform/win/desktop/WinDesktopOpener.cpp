#include "WinShell.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace win {

namespace {

// Only where a user sits at a real screen; off-screen programs open nothing.
bool DesktopOpen(const QString& path)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
        platform == QLatin1String("minimalegl"))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

struct Installer {
    Installer() { SetDocumentOpener(&DesktopOpen); }
} installer;

} // namespace

} // namespace win
