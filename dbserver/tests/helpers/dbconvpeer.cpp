// The other processes a converter talks to.
//
//   dbconvpeer datashare [answer]  a window of the data-share service's class that
//                                  answers "WM_LXDATSRV_STARTEND" with answer (1 unless
//                                  given), as the service of an unshared environment
//                                  does; prints "STARTEND <method> <phase> <pid>".
//   dbconvpeer caller [class]      a window that prints "MSG <code> <high> <low>" for each
//                                  "WM_LXDBCONV_RESMESSAGE".
//   Both print "ready <hwnd hex>" first; stdin: PING -> PONG.
//   dbconvpeer lock <file>         holds the write lock of a database file as a live
//                                  writer does; prints "ready locked" or "ready failed";
//                                  stdin: UNLOCK -> UNLOCKED.

#include "OstFileLock.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString role = app.arguments().value(1);
    if (role == QLatin1String("lock")) {
        TOstFileLock lock;
        const bool locked = lock.Lock(app.arguments().value(2), false) == OST_FILELOCK_DONE;
        HelperSay(locked ? QStringLiteral("ready locked") : QStringLiteral("ready failed"));
        QString line;
        while (HelperReadLine(line))
            if (line == QLatin1String("UNLOCK") && lock.Unlock() == OST_FILELOCK_DONE)
                HelperSay(QStringLiteral("UNLOCKED"));
        return 0;
    }
    win::WindowParams params;
    if (role == QLatin1String("datashare")) {
        bool ok = false;
        int answer = app.arguments().value(2).toInt(&ok);
        if (!ok)
            answer = 1;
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
        const win::UINT result = KesMsgLxDbConvResMessage();
        params.className = app.arguments().value(2, QStringLiteral("TKesDBConvCallerTest"));
        params.proc = [result](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != result)
                return win::DefWindowProc(m);
            const auto l = quint32(m.lParam);
            HelperSay(QStringLiteral("MSG %1 %2 %3").arg(quint32(m.wParam)).arg(l >> 16).arg(l & 0xFFFF));
            return 1;
        };
    }
    const win::HWND window = win::CreateWindow(params);
    HelperServeLines([](const QString&) {});
    HelperSay(QStringLiteral("ready %1").arg(QString::number(window, 16)));
    return app.exec();
}
