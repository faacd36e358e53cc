// lxreader: the viewer of the manual library.

#include "LxReaderStartup.h"

#include "kesLxStartupCheck.h"

#include "WinDesktop.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The fonts' configuration is read, and the data folders are probed, while the
    // application object is made; the font list and the start checks wait for them.
    win::StartFontConfiguration();
    KesBeginStartupDataAccessCheck();
    QApplication app(argc, argv);
    try {
        return KesRunViewerProgram();
    } catch (...) {
        return 0;
    }
}
