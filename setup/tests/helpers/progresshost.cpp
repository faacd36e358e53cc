// The silent setup's progress window on a display of its own, for looking at:
//
//   progresshost <setup program path>   (its "setup.dat" beside it)
//
// The window takes the language of "-LANG:en". It says "ready hwnd=<hex>" and then takes
// lines: "show <kind>" answers "shown <left> <top> <width> <height>" (the window on the
// screen), "state" answers "state bar=<position> max=<max> timer=<0|1> picture=<0|1>",
// "hide" answers "hidden".

#include "HelperLines.h"

#include "KesFOLProgress000.h"
#include "LxSetupManager.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    TLxSetupManager manager({args.value(1), QStringLiteral("-SET"), QStringLiteral("-LANG:en")});
    TKesFOLProgress000 window(nullptr, manager);
    HelperServeLines([&](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("show")) {
            window.ShowProgressDialog(words.value(1).toInt());
            HelperSay(QStringLiteral("shown %1 %2 %3 %4")
                          .arg(window.GetLeft())
                          .arg(window.GetTop())
                          .arg(window.GetWidth())
                          .arg(window.GetHeight()));
        } else if (command == QLatin1String("state")) {
            HelperSay(QStringLiteral("state bar=%1 max=%2 timer=%3 picture=%4")
                          .arg(window.barPROGRESS->GetPosition())
                          .arg(window.barPROGRESS->GetMax())
                          .arg(window.timPROG->GetEnabled() ? 1 : 0)
                          .arg(window.imgCAPA->GetVisible() ? 1 : 0));
        } else if (command == QLatin1String("hide")) {
            window.HideProgressDialog();
            HelperSay(QStringLiteral("hidden"));
        }
    });
    HelperSay(QStringLiteral("ready hwnd=") +
              QString::number(window.Handle(), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    return app.exec();
}
