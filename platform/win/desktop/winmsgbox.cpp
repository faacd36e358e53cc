// winmsgbox: shows one message box for a program without windows (WinMessageBox.h) and
// ends with its answer as the exit status.

#include "WinMessageBox.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // The box goes with the program that asked for it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    try {
        // Taken before the application object, which must not read any of them as its own
        // options: the text is shown as it is.
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        if (args.size() != 5)
            return 0;
        bool ok = false;
        const win::UINT flags = args.at(0).toUInt(&ok, 16);
        if (!ok)
            return 0;
        // The box carries the name of the program that asked for it, as its own box would.
        const QByteArray name = args.at(3).isEmpty() ? QByteArray(argv[0]) : args.at(3).toLocal8Bit();
        if (!args.at(3).isEmpty())
            QCoreApplication::setApplicationName(args.at(3));
        char* qtArgv[] = {const_cast<char*>(name.constData()), nullptr};
        int qtArgc = 1;
        QApplication app(qtArgc, qtArgv);
        QApplication::setQuitOnLastWindowClosed(false);
        if (!args.at(4).isEmpty())
            QApplication::setApplicationDisplayName(args.at(4));
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(name));
        return win::MessageBoxProgramStatus(flags, args.at(1), args.at(2));
    } catch (...) {
        return 0;
    }
}
