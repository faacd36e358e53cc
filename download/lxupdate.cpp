// lxupdate: the updater. Run by the superuser it is the windowless step that installs the
// package; run by the desktop user it is the user stage or the restart stage.

#include "KesLXUpdaterMain000.h"

#include "WinSystem.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv)
{
    try {
        if (win::IsUserAnAdmin()) {
            // No window for the superuser's step: no display is opened at all.
            QCoreApplication app(argc, argv);
            return KesRunUpdaterAsSuperuser();
        }
        QApplication app(argc, argv);
        return KesRunUpdater();
    } catch (...) {
        return 0;
    }
}
