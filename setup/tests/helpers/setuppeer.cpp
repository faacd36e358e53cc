// A stand-in for a program of the suite that the setup and the updater close or wait
// for: a viewer, a server or the data-share service, by the window class and mutex it is
// told, and a process that takes or releases the setup's mutexes.
//
//   setuppeer [--class C] [--mutex M] [--ignore-close] [--ignore-term] [--busy]
//
// It says "ready hwnd=<hex> pid=<n>" and then takes lines: "setup-create",
// "setup-release" and "exists <name>" answer "held <0|1>" (whether the setup mutex
// exists) or "exists <0|1>". WM_CLOSE ends it unless --ignore-close; SIGTERM ends it
// unless --ignore-term; --busy answers the service's "can you close" (WM_LXDATSRV_EXECUTE
// 100) with 1. Each message it takes is one line on standard output ("close").
// "convmsg <window hex> <wParam> <lParam>" sends the database converter's
// "WM_LXDBCONV_RESMESSAGE" to that window as the converter does and answers
// "answer <result>".

#include "HelperLines.h"

#include "kesLxSetupSupport.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&](const char* name) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    const bool ignoreClose = args.contains(QStringLiteral("--ignore-close"));
    const bool busy = args.contains(QStringLiteral("--busy"));
    if (args.contains(QStringLiteral("--ignore-term")))
        std::signal(SIGTERM, SIG_IGN);
    win::HMUTEX mutex = value("--mutex").isEmpty() ? nullptr : win::CreateMutex(true, value("--mutex"));
    win::HWND window = 0;
    if (!value("--class").isEmpty()) {
        win::WindowParams params;
        params.className = value("--class");
        params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == win::WM_CLOSE) {
                HelperSay(QStringLiteral("close"));
                if (!ignoreClose) {
                    win::DestroyWindow(m.hwnd);
                    QCoreApplication::quit();
                }
                return 0;
            }
            if (m.msg == KesMsgLxDatSrvExecute()) {
                int code = 0, method = 0;
                KesDecodeDatShareExecute(m.wParam, code, method);
                return code == KesDatSrvExecIsBusy && busy ? 1 : 0;
            }
            return win::DefWindowProc(m);
        };
        window = win::CreateWindow(params);
        if (params.className == KesLXDataServerClassName)
            KesSaveDataServerWindowHandle(window);
    }
    HelperServeLines([&](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("setup-create"))
            KesCreateSetupMutex();
        else if (command == QLatin1String("setup-release"))
            KesReleaseSetupMutex();
        if (command.startsWith(QLatin1String("setup-")))
            HelperSay(QStringLiteral("held %1").arg(win::MutexExists(KesSetupMutexName) ? 1 : 0));
        else if (command == QLatin1String("convmsg"))
            HelperSay(QStringLiteral("answer %1")
                          .arg(win::SendMessage(win::HWND(words.value(1).toULongLong(nullptr, 16)),
                                                KesMsgLxDbConvResMessage(), win::WPARAM(words.value(2).toLongLong()),
                                                win::LPARAM(words.value(3).toLongLong()))));
        else if (command == QLatin1String("exists"))
            HelperSay(QStringLiteral("exists %1").arg(win::MutexExists(words.value(1)) ? 1 : 0));
    });
    HelperSay(QStringLiteral("ready hwnd=") + QString::number(window, 16).toUpper().rightJustified(8, QLatin1Char('0')) +
              QStringLiteral(" pid=") + QString::number(QCoreApplication::applicationPid()));
    const int rc = app.exec();
    if (window && win::IsWindow(window))
        win::DestroyWindow(window);
    if (mutex)
        win::CloseHandle(mutex);
    return rc;
}
