// lxreader: the viewer of the manual library.

#include "LxReaderStartup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return KesRunViewerProgram();
    } catch (...) {
        return 0;
    }
}
