// lxreader: the viewer of the manual library.

#include "LxReaderStartup.h"

#include "WinDesktop.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The fonts' configuration is read while the application object is made; the font
    // list waits for it.
    win::StartFontConfiguration();
    QApplication app(argc, argv);
    try {
        return KesRunViewerProgram();
    } catch (...) {
        return 0;
    }
}
