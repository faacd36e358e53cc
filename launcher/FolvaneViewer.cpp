// FolvaneViewer: the launcher that users and engineering tools start. It shows no window
// of its own: it starts or wakes the viewer and the servers, then ends.

#include "kesLxFOLViewer.h"

#include <QApplication>

int main(int argc, char** argv)
{
    try {
        // Message boxes need the application of a program with windows.
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationDisplayName(QStringLiteral("Folvane Viewer"));
        return KesRunFOLViewer();
    } catch (...) {
        return 0;
    }
}
