// FolvaneViewer: the launcher that users and engineering tools start. It shows no window
// of its own: it starts or wakes the viewer and the servers, then ends.

#include "kesLxFOLViewer.h"

#include "WinMessageBox.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        // Its message boxes are for the user: on a desktop the box program shows them.
        win::UseMessageBoxProgram(QStringLiteral("Folvane Viewer"));
        return KesRunFOLViewer();
    } catch (...) {
        return 0;
    }
}
