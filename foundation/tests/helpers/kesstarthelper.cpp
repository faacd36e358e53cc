// A second program for the start-up check tests; commands on stdin, words separated by
// tabs:
//   probe <path> <keep 0|1> <count> <start file>
//         waits until the start file exists, probes <path> count times and answers
//         "probed <succeeded> <failed>"
//   access <show 0|1> <force 0|1>     -> "access <0|1>"
//   handle <wParam> <lParam>          -> "handled <0|1>"  ("WM_FOV_NOACCESS_DATABASE")
//   error <kind> <use -L 0|1> <updating 0|1> <newer 0|1> <detail>  -> "shown"
// Message boxes go to the script and log named by FOLVANE_MSGBOX_SCRIPT / _LOG.

#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "HelperLines.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    HelperServeLines([](const QString& line) {
        const QStringList w = line.split(QLatin1Char('\t'));
        const QString command = w.value(0);
        if (command == QLatin1String("probe")) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!QFileInfo::exists(w.value(4)) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            int ok = 0, failed = 0;
            for (int i = 0; i < w.value(3).toInt(); ++i)
                (KesTestFileReadWriteAccess(w.value(1), w.value(2) == QLatin1String("1")) ? ok : failed)++;
            HelperSay(QStringLiteral("probed %1 %2").arg(ok).arg(failed));
        } else if (command == QLatin1String("access")) {
            const bool refused = KesCheckStartupDataAccess(w.value(1) == QLatin1String("1"), w.value(2) == QLatin1String("1"));
            HelperSay(QStringLiteral("access %1").arg(refused ? 1 : 0));
        } else if (command == QLatin1String("handle")) {
            const bool handled = KesHandleNoAccessMessage(0, KesMsgFovNoAccessDatabase(), w.value(1).toUInt(), w.value(2).toInt());
            HelperSay(QStringLiteral("handled %1").arg(handled ? 1 : 0));
        } else if (command == QLatin1String("error")) {
            KesShowStartupError(w.value(1).toInt(), w.value(2) == QLatin1String("1"), w.value(3) == QLatin1String("1"),
                                w.value(4) == QLatin1String("1"), w.value(5));
            HelperSay(QStringLiteral("shown"));
        }
    });
    return app.exec();
}
