// folhelp: opens the suite's help in the language chosen for the viewer. It reads no
// command line, shows nothing of its own and always ends with 0.

#include "kesLxHelpStarter.h"

#include <QApplication>

int main(int argc, char** argv)
{
    try {
        // The desktop's opener needs the application of a program with windows.
        QApplication app(argc, argv);
        KesRunHelpStarter();
    } catch (...) {
    }
    return 0;
}
