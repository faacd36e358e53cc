// The calling window of a conversion, in a process of its own.
//
//   convwnd [answer]   creates a window that answers "WM_LXDBCONV_RESMESSAGE": code 108
//                      with the answer (0 unless given), others with 1; prints
//                      "MSG <code> <position> <total>" for each, and before it the result
//                      file it announces: "CR <code> <lines joined by |>" or "RP <text>".
//                      Prints "ready <hwnd>"; stdin: "answer N", "ping" -> "pong".

#include "LxConvertManual.h"

#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

int answer = 0;
win::HWND window = 0;

QString FileText(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return QString::fromUtf8(data).replace(QStringLiteral("\r\n"), QStringLiteral("|"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    answer = app.arguments().value(1).toInt();
    const win::UINT msg = KesMsgLxDbConvResMessage();
    win::WindowParams params;
    params.className = QStringLiteral("TKesConvCallerTest");
    params.proc = [msg](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg != msg)
            return win::DefWindowProc(m);
        const auto code = quint32(m.wParam);
        const auto l = quint32(m.lParam);
        if (code == 108 || code == 3 || code == 4)
            HelperSay(QStringLiteral("CR %1 ").arg(code) + FileText(KesConvertResultFileName(QStringLiteral("CR"), window)));
        if (code == 6)
            HelperSay(QStringLiteral("RP ") + FileText(KesConvertResultFileName(QStringLiteral("RP"), window)));
        HelperSay(QStringLiteral("MSG %1 %2 %3").arg(code).arg(l >> 16).arg(l & 0xFFFF));
        return code == 108 ? answer : 1;
    };
    window = win::CreateWindow(params);
    HelperServeLines([](const QString& command) {
        if (command == QLatin1String("ping"))
            HelperSay(QStringLiteral("pong"));
        else if (command.startsWith(QLatin1String("answer ")))
            answer = command.mid(7).toInt();
    });
    HelperSay(QStringLiteral("ready %1").arg(QString::number(window, 16)));
    return app.exec();
}
