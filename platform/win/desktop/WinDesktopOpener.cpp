#include "WinDesktop.h"
#include "WinShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

namespace win {

namespace {

// Only where a user sits at a real screen; off-screen programs open nothing.
bool OnDesktop()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("minimalegl");
}

// A web address (http or https only, so that no other scheme's handler is started by a
// link) goes to the desktop's browser; anything else is a local file.
bool DesktopOpen(const QString& path)
{
    if (!OnDesktop())
        return false;
    const QUrl url(path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty() && QDesktopServices::openUrl(url);
    if (path.contains(QLatin1String("://")))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

struct Installer {
    Installer() { SetDocumentOpener(&DesktopOpen); }
} installer;

} // namespace

void DesktopAlert(QWidget* Window)
{
    if (Window && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::alert(Window->window(), 0);
}

} // namespace win
