// The windows of other processes that the import/export program talks to.
//
//   ieowner owner [answer]      an owner window of the dialog library: prints
//                               "IEMSG <wParam hex> <lParam>" for each
//                               "WM_LXIEFILE_MESSAGE" and answers with answer (1 unless
//                               given).
//   ieowner datashare [answer]  a window of the data-share service's class that prints
//                               "STARTEND <method> <phase> <pid>" for each
//                               "WM_LXDATSRV_STARTEND" and answers with answer (1 unless
//                               given).
//   Both print "ready <hwnd hex>" first; stdin: PING -> PONG.

#include "kesLxDatShareRequest.h"
#include "kesLxIEFileUtl.h"
#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString role = app.arguments().value(1);
    bool ok = false;
    int answer = app.arguments().value(2).toInt(&ok);
    if (!ok)
        answer = 1;
    win::WindowParams params;
    if (role == QLatin1String("datashare")) {
        const win::UINT startEnd = KesMsgLxDatSrvStartEnd();
        params.className = KesLXDataServerClassName;
        params.proc = [startEnd, answer](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != startEnd)
                return win::DefWindowProc(m);
            int method = 0, phase = 0;
            KesDecodeStartEndParam(m.wParam, method, phase);
            HelperSay(QStringLiteral("STARTEND %1 %2 %3").arg(method).arg(phase).arg(qint64(m.lParam)));
            return answer;
        };
    } else {
        const win::UINT message = KesMsgLxIEFileMessage();
        params.className = QStringLiteral("TLxIEFileOwnerTest");
        params.proc = [message, answer](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != message)
                return win::DefWindowProc(m);
            HelperSay(QStringLiteral("IEMSG %1 %2").arg(quint64(m.wParam), 8, 16, QLatin1Char('0')).arg(qint64(m.lParam)));
            return answer;
        };
    }
    const win::HWND window = win::CreateWindow(params);
    HelperServeLines([](const QString&) {});
    HelperSay(QStringLiteral("ready %1").arg(QString::number(window, 16)));
    return app.exec();
}
