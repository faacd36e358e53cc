// lxinstal: the end of an installation, run once after the program files are installed
// (by the package's postinst and by scripts/install.sh, through their shared fragment).
//
//   lxinstal FinalNormalSetup|FinalSilentSetup <window> <source> <support> <install> <database>
//     the window in hexadecimal (0: none); only the window and the install folder are
//     read; without the install folder nothing but the rights is done, the installation
//     stays unfinished and the exit code is 0; else the installation is finished and
//     the exit code is 1.
//   lxinstal RecordInstall <version> <install>
//     the installer's own settings before that: the installed version ("Install") and
//     the viewer's path ("AppMain").

#include "LxInstallFinal.h"

#include "OstRegUtl.h"
#include "OstIOUtl.h"
#include "kesLxSettings.h"
#include "kesLxSetupSupport.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));
    try {
        const QString command = args.value(0);
        if (command == QLatin1String("FinalNormalSetup") || command == QLatin1String("FinalSilentSetup")) {
            bool ok = false;
            const win::HWND owner = win::HWND(args.value(1).toULongLong(&ok, 16));
            const QString install = args.value(4);
            const bool given = args.size() > 4 && !install.isEmpty();
            return FinalSetupExport(ok ? owner : win::HWND(0), command, given ? &install : nullptr,
                                    command == QLatin1String("FinalNormalSetup"));
        }
        if (command == QLatin1String("RecordInstall") && args.size() == 3 && !args.at(1).isEmpty() &&
            args.at(2).startsWith(QLatin1Char('/'))) {
            const bool written =
                OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), args.at(1)) &&
                OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                  OstIncludeTrailingBackslash(args.at(2)) + QStringLiteral("lxreader"), true);
            return written ? 0 : 1;
        }
    } catch (...) {
        return 0;
    }
    std::fprintf(stderr,
                 "usage: lxinstal FinalNormalSetup|FinalSilentSetup <window> <source> <support> <install> <database>\n"
                 "       lxinstal RecordInstall <version> <install>\n");
    return 2;
}
