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
    int result = 0;
    try {
        result = KesRunViewerProgram();
    } catch (...) {
    }
    // Probes that no check took (an early end) are over before the process ends.
    KesEndStartupDataAccessCheck();
    return result;
}
