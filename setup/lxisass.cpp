// lxisass: the installer's checks and clean-up, called by the package's maintainer
// scripts and by scripts/install.sh through their shared fragment.
//
//   lxisass <action> <window> <source> <support> <install> <database> [options]
//     action: CheckInstall, SetInstallPath, StartUnlock, CloseViewer, SilentInstall,
//     StartInstall or QueryUninstall; the window in hexadecimal (0: none), the folders
//     as UTF-8 (empty ones as ""). The exit code is the action's result (CheckInstall
//     and QueryUninstall: 0 refused).
//   options:
//     --user-data=keep|delete  the answer to the question whether the user's data go
//     --installed=<version>    the installed version as the package tool named it
//                              (empty: none), in place of asking the package tool
//     --reinstall              the version that is installed is installed again
//     --update                 the removal is part of an update (as the install mutex)
//   lxisass -SESSION:<what>    the desktop user's step of the superuser's actions

#include "LxInstallCustomAction.h"
#include "LxSetupManager.h"

#include "OstSysUtl.h"
#include "kesLxSetupSupport.h"

#include "WinMessageBox.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));
    try {
        const QString command = args.value(0);
        if (command.startsWith(QLatin1String("-SESSION:")))
            return KesRunSetupSessionStep(command.mid(9), [](const QString& Line) { KesPrintStepLine(Line); });
        const std::map<QString, std::function<int(const TLxCustomActionArgs&)>> actions = {
            {QStringLiteral("CheckInstall"), CheckInstall},     {QStringLiteral("SetInstallPath"), SetInstallPath},
            {QStringLiteral("StartUnlock"), StartUnlock},       {QStringLiteral("CloseViewer"), CloseViewer},
            {QStringLiteral("SilentInstall"), SilentInstall},   {QStringLiteral("StartInstall"), StartInstall},
            {QStringLiteral("QueryUninstall"), QueryUninstall}};
        const auto action = actions.find(command);
        if (action != actions.end() && args.size() >= 6) {
            TLxCustomActionArgs inputs;
            bool ok = false;
            inputs.Window = win::HWND(args.at(1).toULongLong(&ok, 16));
            if (!ok)
                inputs.Window = 0;
            inputs.SourceDir = args.at(2);
            inputs.SupportDir = args.at(3);
            inputs.InstallDir = args.at(4);
            inputs.DatabaseDir = args.at(5);
            TLxCustomActionContext& context = LxCustomActionContext();
            bool known = true;
            for (const QString& option : args.mid(6)) {
                if (option == QLatin1String("--user-data=keep"))
                    context.UserDataAnswer = win::IDNO;
                else if (option == QLatin1String("--user-data=delete"))
                    context.UserDataAnswer = win::IDYES;
                else if (option == QLatin1String("--reinstall"))
                    context.Reinstall = true;
                else if (option == QLatin1String("--update"))
                    context.UpdateRemoval = true;
                else if (option.startsWith(QLatin1String("--installed="))) {
                    context.InstalledVersionGiven = true;
                    context.InstalledVersion = option.mid(12);
                } else
                    known = false;
            }
            if (known) {
                // A user's boxes are shown on the user's desktop; the superuser's go to
                // standard error and the install log.
                if (!OstIsUserAnAdmin())
                    win::UseMessageBoxProgram(QStringLiteral("Folvane Viewer"));
                return action->second(inputs);
            }
        }
    } catch (...) {
        return 0;
    }
    std::fprintf(stderr,
                 "usage: lxisass CheckInstall|SetInstallPath|StartUnlock|CloseViewer|SilentInstall|StartInstall|"
                 "QueryUninstall <window> <source> <support> <install> <database>\n"
                 "               [--user-data=keep|delete] [--installed=<version>] [--reinstall] [--update]\n");
    return 2;
}
