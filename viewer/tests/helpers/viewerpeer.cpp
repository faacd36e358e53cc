// A second program for the viewer's tests: it stands for the programs around a viewer.
//
//   viewerpeer
//
// Prints "ready pid=<pid>" first. Commands:
//   window <class> [<left> <top> <width> <height>]
//                      a visible top-level window of that class; "window <hwnd, hex>"
//   destroy <hwnd, hex>
//                      destroys one of its windows; "destroyed"
//   hang <ms>          "hanging", then answers nothing for that long
//   broadcast <count>  "WM_LXREADER_DISABLED" (count, 0) to every top-level window;
//                      "broadcast"
//   slow <ms>          answers each later result only that long after printing it; "slow"
// Each "WM_FOLVIEWER_RESULT" that one of its windows receives is printed as
// "result <wParam, hex> <lParam>", each "WM_LXREADER_UPDATEFONTLANG" as
// "fontlang <wParam, hex>" and each "WM_LXDBSRV_REQUESTUPDATE" as
// "dbupdate <wParam, hex> <lParam, hex>".

#include "HelperLines.h"

#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QApplication>
#include <QStringList>

#include <chrono>
#include <thread>

namespace {

QString Hex(quint64 Value)
{
    return QString::number(Value, 16).toUpper();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const win::UINT result = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_RESULT"));
    // Shared with the windows' procedures, which run on this thread.
    static int answerDelayMs = 0;
    HelperServeLines([&](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        if (words[0] == QLatin1String("window") && words.size() >= 2) {
            win::WindowParams params;
            params.className = words[1];
            params.title = words[1];
            params.visible = true;
            params.proc = [result](const win::WindowMessage& m) -> win::LRESULT {
                if (m.msg == KesMsgLxReaderUpdateFontLang()) {
                    HelperSay(QStringLiteral("fontlang ") + Hex(m.wParam));
                    return 0;
                }
                if (m.msg == KesMsgLxDbSrvRequestUpdate()) {
                    HelperSay(QStringLiteral("dbupdate ") + Hex(m.wParam) + QLatin1Char(' ') + Hex(quint64(m.lParam)));
                    return 0;
                }
                if (m.msg == result) {
                    HelperSay(QStringLiteral("result ") + Hex(m.wParam) + QLatin1Char(' ') +
                              QString::number(qint64(m.lParam)));
                    if (answerDelayMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs));
                    return 0;
                }
                return win::DefWindowProc(m);
            };
            const win::HWND window = win::CreateWindow(params);
            if (window != 0 && words.size() >= 6)
                win::MoveWindow(window, words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt(), false);
            HelperSay(QStringLiteral("window ") + Hex(window));
        } else if (words[0] == QLatin1String("destroy") && words.size() >= 2) {
            win::DestroyWindow(win::HWND(words[1].toUInt(nullptr, 16)));
            HelperSay(QStringLiteral("destroyed"));
        } else if (words[0] == QLatin1String("hang") && words.size() >= 2) {
            HelperSay(QStringLiteral("hanging"));
            std::this_thread::sleep_for(std::chrono::milliseconds(words[1].toInt()));
        } else if (words[0] == QLatin1String("slow") && words.size() >= 2) {
            answerDelayMs = words[1].toInt();
            HelperSay(QStringLiteral("slow"));
        } else if (words[0] == QLatin1String("broadcast") && words.size() >= 2) {
            win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderDisabled(), win::WPARAM(words[1].toInt()), 0);
            HelperSay(QStringLiteral("broadcast"));
        } else {
            HelperSay(QStringLiteral("unknown ") + line);
        }
    });
    HelperSay(QStringLiteral("ready pid=") + QString::number(win::GetCurrentProcessId()));
    return app.exec();
}
