// datsrvstandin: stands in for the data-share service lxdatsrv until that service exists:
// a window of the service's class, holding the service's mutex, that grants every job
// announced with "WM_LXDATSRV_STARTEND", lets every data-environment change start,
// answers the busy query of "WM_LXDATSRV_REQUEST" with "free" and takes every run of
// queued user-data tasks. It runs until it is ended.
//
// "WM_SHOWAFTER" is printed as "SHOWAFTER <wParam>", each execute request as "EXECUTE
// <wParam, 8 hex digits> <lParam, 8 hex digits>", each request as "REQUEST <command, 4
// hex digits> <method index> <lParam, 8 hex digits>". Options, for tests of the service's callers:
//   --busy=N       answer N to the busy query (10 .. 50; 50 is free)
//   --touch-marker on the busy query, first write the convert marker anew (a conversion
//                  that ends while the caller works)
//   --vanish       on the busy query, answer and drop the window (a service that ends)
//   --progress     runs a setup: a progress window of the service's progress class, named
//                  to the progress query (control code 200) and busy to the busy query (100)
//   --ask-dbsrv    on the busy query, first ask the database server whether it is busy
//                  and print "DBSRV-BUSY <answer>"
//   --net=N        answer N to the share connection state query (control code 300)

#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

void Say(const QString& Line)
{
    std::printf("%s\n", Line.toUtf8().constData());
    std::fflush(stdout);
}

QString Hex(quint64 Value, int Digits)
{
    return QStringLiteral("%1").arg(Value, Digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Started by a program whose output has gone (a viewer that ended), the stand-in
    // goes on serving when its reports find no reader.
    std::signal(SIGPIPE, SIG_IGN);
    int busyAnswer = 50;
    int netAnswer = 0;
    bool touchMarker = false;
    bool vanish = false;
    bool askDBServer = false;
    bool progress = false;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--busy=")))
            busyAnswer = arg.mid(7).toInt();
        else if (arg.startsWith(QLatin1String("--net=")))
            netAnswer = arg.mid(6).toInt();
        else if (arg == QLatin1String("--touch-marker"))
            touchMarker = true;
        else if (arg == QLatin1String("--vanish"))
            vanish = true;
        else if (arg == QLatin1String("--progress"))
            progress = true;
        else if (arg == QLatin1String("--ask-dbsrv"))
            askDBServer = true;
        else
            return 2;
    }
    const win::HMUTEX mutex = win::CreateMutex(false, KesLXDataServerClassName);
    const win::UINT startEnd = KesMsgLxDatSrvStartEnd();
    const win::UINT execute = KesMsgLxDatSrvExecute();
    const win::UINT request = KesMsgLxDatSrvRequest();
    const win::UINT showAfter = KesMsgShowAfter();
    win::HWND progressWindow = 0;
    if (progress) {
        win::WindowParams progressParams;
        progressParams.className = KesLXDSProgressClassName;
        progressParams.visible = true;
        progressWindow = win::CreateWindow(progressParams);
    }
    win::WindowParams params;
    params.className = KesLXDataServerClassName;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == startEnd)
            return 1;
        if (m.msg == showAfter) {
            Say(QStringLiteral("SHOWAFTER ") + QString::number(m.wParam));
            return 0;
        }
        if (m.msg == execute) {
            Say(QStringLiteral("EXECUTE ") + Hex(quint64(m.wParam), 8) + QLatin1Char(' ') + Hex(quint64(m.lParam), 8));
            const win::WPARAM code = m.wParam & 0xFFFF;
            if (progressWindow != 0 && code == 200)
                return win::LRESULT(progressWindow);
            if (progressWindow != 0 && code == 100)
                return 1;
            if (code == 300)
                return netAnswer;
            return code == 20 ? 1 : 0;
        }
        if (m.msg != request)
            return win::DefWindowProc(m);
        int command = 0;
        int method = 0;
        KesDecodeDatShareRequest(m.wParam, command, method);
        Say(QStringLiteral("REQUEST ") + Hex(quint64(command), 4) + QLatin1Char(' ') + QString::number(method)
            + QLatin1Char(' ') + Hex(quint64(m.lParam) & 0xFFFFFFFFu, 8));
        switch (command) {
        case 0x0001:
            if (askDBServer) {
                const win::HWND server = KesFindDBServerWindow();
                Say(QStringLiteral("DBSRV-BUSY ")
                    + QString::number(server ? win::SendMessage(server, KesMsgLxDbSrvQueryUpdManual(), 0, 0) : -1));
            }
            if (touchMarker)
                KesGetIOManager()->WriteConvertUpdateFile();
            if (vanish)
                win::DestroyWindow(m.hwnd);
            return busyAnswer;
        case 0x0050:
        case 0x0060:
            return 1;
        default:
            return 0;
        }
    };
    if (win::CreateWindow(params) == 0)
        return 1;
    Say(QStringLiteral("ready"));
    const int code = app.exec();
    if (mutex)
        win::CloseHandle(mutex);
    return code;
}
