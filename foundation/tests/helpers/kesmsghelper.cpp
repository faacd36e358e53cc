// A second program for the message-name and reply tests.
//
//   kesmsghelper ids [name ...]   prints "ids" and the identifier of every suite message
//                                 getter in hexadecimal, then "name <hex>" for each
//                                 further name registered plainly, and exits
//   kesmsghelper caller           creates a window that answers "WM_FOLVIEWER_RESULT"
//                                 with lParam * 2 + 1 and prints "result <w> <l>";
//                                 prints "ready <hwnd>"; stdin: "ping" -> "pong",
//                                 "destroy" -> "destroyed", "quit"

#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QStringList>


namespace {

// Gives upper-case digits with no 0x prefix and no padding, so 0xC01F becomes "C01F" and 10
// becomes "A". Whoever reads the output has to parse it as base 16.
QString Hex(unsigned value)
{
    return QString::number(value, 16).toUpper();
}

using Getter = win::UINT (*)();
// The "ids" line carries bare numbers without names, so a getter's place in this table is all that
// ties a number to its message. Inserting or reordering entries shifts the positions the reading
// side sees.
const Getter kGetters[] = {
    KesMsgShowAfter,              KesMsgFolViewerQueryBootWait, KesMsgLxReaderCommand,
    KesMsgLxReaderUpdateFontLang, KesMsgLxReaderQueryDialog,    KesMsgLxReaderShowWindow,
    KesMsgLxReaderUpdateMenu,     KesMsgLxReaderDisabled,       KesMsgLxServerMessage,
    KesMsgLxReaderAimaiUpdate,    KesMsgLxDbSrvRequestUpdate,   KesMsgLxDbSrvRequestStop,
    KesMsgLxDbSrvQueryUpdManual,  KesMsgLxUpdateQueryUpdate,    KesMsgLxDbConvResMessage,
    KesMsgLxTxtVewResMessage,     KesMsgLxDlfSrvService,        KesMsgLxDlFileMessage,  KesMsgLxDatSrvRequest,
    KesMsgLxDatSrvExecute,        KesMsgLxDatSrvExecDialog,     KesMsgLxDatSrvResult,
    KesMsgLxDatSrvStartEnd,       KesMsgLxDatSrvEnableProgress, KesMsgLxDatSrvUpdateSection,
    KesMsgLxDatSrvFileCount,      KesMsgLxDatSrvTotalCount,     KesMsgLxDatSrvQueryCutHosts,
    KesMsgQueryWaitCheckStatus,   KesMsgShowPdfAcrobat,         KesMsgRequestCloseAcrobat,
    KesMsgFovQuickClose,          KesMsgFovNoAccessDatabase,
};

// Kept at file scope so that the stdin handler in main, a lambda without captures, can reach it.
win::HWND window = 0;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);

    if (mode == QLatin1String("ids")) {
        QStringList ids;
        for (Getter g : kGetters)
            ids << Hex(g());
        HelperSay(QStringLiteral("ids ") + ids.join(QLatin1Char(' ')));
        // Index 0 is the program and 1 the mode, so the further names start at 2; with none given,
        // only the "ids" line is printed.
        for (int i = 2; i < args.size(); ++i)
            HelperSay(QStringLiteral("name ") + Hex(win::RegisterWindowMessage(args.at(i))));
        return 0;
    }
    // A missing mode reads as an empty string and ends here too.
    if (mode != QLatin1String("caller"))
        return 2;

    const win::UINT resultMsg = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_RESULT"));
    win::WindowParams params;
    params.className = QStringLiteral("KesCallerTest");
    params.proc = [resultMsg](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == resultMsg) {
            HelperSay(QStringLiteral("result %1 %2").arg(m.wParam).arg(m.lParam));
            // The answer depends on lParam alone: 5 gives 11, and 0 gives 1, so even a zero lParam
            // gets a non-zero reply.
            return m.lParam * 2 + 1;
        }
        return win::DefWindowProc(m);
    };
    window = win::CreateWindow(params);

    // Set up before "ready" is said, so that a command sent in response to that line finds its
    // handler.
    HelperServeLines([](const QString& command) {
        if (command == QLatin1String("ping")) {
            HelperSay(QStringLiteral("pong"));
        } else if (command == QLatin1String("destroy")) {
            // Posts no quit message, unlike "quit", so the window can go while the process is
            // meant to stay.
            win::DestroyWindow(window);
            HelperSay(QStringLiteral("destroyed"));
        } else if (command == QLatin1String("quit")) {
            win::PostQuitMessage(0);
        }
    });

    HelperSay(QStringLiteral("ready %1").arg(Hex(window)));
    return app.exec();
}
