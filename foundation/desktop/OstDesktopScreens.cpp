/*
 * Answers questions about screens, dpi and the cursor from Qt: OstUseDesktopScreens registers one
 * lasting object, which asks Qt afresh at each call and falls back to empty values or 0 without a
 * GUI application.
 */
#include "OstDesktopScreens.h"

#include "OstScreenSource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

class TDesktopScreens : public TOstScreenSource {
public:
    QList<TOstScreenArea> Screens() const override
    {
        QList<TOstScreenArea> areas;
        if (!HasScreens())
            return areas;
        for (QScreen* screen : QGuiApplication::screens())
            areas.append(TOstScreenArea{screen->geometry(), screen->availableGeometry()});
        return areas;
    }
    QRect VirtualBounds() const override
    {
        QScreen* primary = HasScreens() ? QGuiApplication::primaryScreen() : nullptr;
        return primary ? primary->virtualGeometry() : QRect();
    }
    int PrimaryDpi() const override
    {
        QScreen* primary = HasScreens() ? QGuiApplication::primaryScreen() : nullptr;
        return primary ? int(primary->logicalDotsPerInchY()) : 0;
    }
    QPoint CursorPos() const override { return HasScreens() ? QCursor::pos() : QPoint(); }

private:
    // Screens and the cursor exist only under a GUI application object.
    static bool HasScreens() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
};

} // namespace

void OstUseDesktopScreens()
{
    // Static, because OstSetScreenSource is given its address and the object must outlive this
    // call; it is built at the first call, and later calls pass the same one.
    static const TDesktopScreens screens;
    OstSetScreenSource(&screens);
}
