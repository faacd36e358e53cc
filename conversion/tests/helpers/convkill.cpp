// A converter that stops at a step and waits there to be killed.
//
//   convkill PACKAGE STEP   converts PACKAGE; at STEP prints "AT <step>" and waits for
//                           a line; prints "DONE <converted>" at the end.

#include "LxConvertManual.h"

#include "OstSQLite.h"

#include "HelperLines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString stop = args.at(2);
    KesSetConvertStepHook([&stop](const QString& step) {
        if (step != stop)
            return;
        HelperSay(QStringLiteral("AT ") + step);
        QString line;
        HelperReadLine(line);
    });
    OstLoadSQLiteLibrary(QString());
    QStringList models;
    const int converted = ConvertManualList(0, {args.at(1)}, false, nullptr, {}, models, 46000.0, false);
    HelperSay(QStringLiteral("DONE %1").arg(converted));
    return 0;
}
