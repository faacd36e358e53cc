// Saves what the display shows as a PNG file, for looking at the service's windows:
//
//   dsscreengrab <png file>
//
// Answers "SAVED <width>x<height>" or "FAILED".

#include "HelperLines.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen && argc > 1 ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        HelperSay(QStringLiteral("FAILED"));
        return 1;
    }
    HelperSay(QStringLiteral("SAVED %1x%2").arg(shot.width()).arg(shot.height()));
    return 0;
}
