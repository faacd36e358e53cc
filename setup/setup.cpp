// setup: the language setup of the suite.

#include "KesSetupMain.h"

#include "WinSystem.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    try {
        // No display for a step without a window, nor for the superuser.
        std::unique_ptr<QCoreApplication> app;
        if (KesIsWindowlessSetup(arguments, win::IsUserAnAdmin()))
            app = std::make_unique<QCoreApplication>(argc, argv);
        else
            app = std::make_unique<QApplication>(argc, argv);
        return KesRunSetup(arguments);
    } catch (...) {
        return 4;
    }
}
