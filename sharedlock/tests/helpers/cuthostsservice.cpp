// The data-share service as the lock-holder display routines see it: its window of class
// TKesLXDataServer000 and its handle file, answering "WM_LXDATSRV_QUERYCUTHOSTS" as told.
//
//   cuthostsservice
//
// Answers "READY hwnd=<hex> pid=<pid>" once the window and the handle file stand, and
// takes:
//   ANSWER <query> <cut>   the answers to wParam 0 and wParam 1 (both 0 at the start): "ANSWER"
//   ASKED                  the questions so far, as "<wParam>:<lParam>" joined by ",":
//                          "ASKED <list>"
// It ends at the end of its input, removing its window and the handle file.

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include "HelperLines.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    win::LRESULT answers[2] = {0, 0};
    QStringList asked;

    win::WindowParams params;
    params.className = KesLXDataServerClassName;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDatSrvQueryCutHosts()) {
            asked << QStringLiteral("%1:%2").arg(m.wParam).arg(m.lParam);
            return m.wParam <= 1 ? answers[m.wParam] : 0;
        }
        return win::DefWindowProc(m);
    };
    const win::HWND window = win::CreateWindow(params);
    if (window == 0 || !KesSaveDataServerWindowHandle(window))
        return 1;
    HelperSay(QStringLiteral("READY hwnd=%1 pid=%2").arg(window, 0, 16).arg(QCoreApplication::applicationPid()));

    HelperServeLines([&](const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("ANSWER")) {
            answers[0] = words.value(1).toInt();
            answers[1] = words.value(2).toInt();
            HelperSay(QStringLiteral("ANSWER"));
        } else if (words.value(0) == QLatin1String("ASKED")) {
            HelperSay(QStringLiteral("ASKED ") + asked.join(u','));
        }
    });
    const int rc = app.exec();
    win::DestroyWindow(window);
    KesSaveDataServerWindowHandle(0);
    return rc;
}
