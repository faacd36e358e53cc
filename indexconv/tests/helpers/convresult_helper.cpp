// A caller window of the index opening, in a process of its own:
//   convresult_helper   creates a window that answers "WM_LXDBCONV_RESMESSAGE" with 7 and
//                       prints "MSG <wParam> <lParam>" for each; prints "ready <hwnd>"
//                       first. The end of its input ends it.

#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const win::UINT msg = KesMsgLxDbConvResMessage();
    win::WindowParams params;
    params.className = QStringLiteral("TKesConvResultTest");
    params.proc = [msg](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg != msg)
            return win::DefWindowProc(m);
        HelperSay(QStringLiteral("MSG %1 %2").arg(quint32(m.wParam)).arg(quint32(m.lParam)));
        return 7;
    };
    const win::HWND window = win::CreateWindow(params);
    HelperServeLines([](const QString&) {});
    HelperSay(QStringLiteral("ready %1").arg(QString::number(window, 16)));
    return app.exec();
}
