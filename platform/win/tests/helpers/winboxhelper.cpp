// A second program for the message-box and foreground tests: a headless program with one
// top-level window that shows message boxes and reads or changes the foreground when
// told by lines on its standard input. Every answer is one line on standard output.
//
//   winboxhelper [--class C] [--title T] [--windowless]
//
// With --windowless it stands for a program without windows that has its boxes shown
// by the box program. Its window answers WM_USER + 1 with 42.
//
//   box <flags hex> <caption> <text ...>   "answer <n>" (the box is owned by the window)
//   foreground                             "foreground <hwnd>"
//   setforeground <hwnd>                   "setforeground <0|1>"
//   top                                    "top <first top-level window>"

#include "HelperLines.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QStringList>


using namespace win;

namespace {

HWND mainWindow = 0;

QString Hex(HWND hwnd)
{
    return QString::number(hwnd, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

void Run(const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (command == QLatin1String("box")) {
        const QString text = words.mid(3).join(QLatin1Char(' '));
        const int answer = MessageBox(mainWindow, text, words.value(2), UINT(words.value(1).toUInt(nullptr, 16)));
        HelperSay(QStringLiteral("answer %1").arg(answer));
    } else if (command == QLatin1String("foreground")) {
        HelperSay(QStringLiteral("foreground %1").arg(Hex(GetForegroundWindow())));
    } else if (command == QLatin1String("setforeground")) {
        const bool ok = SetForegroundWindow(HWND(words.value(1).toUInt(nullptr, 16)));
        HelperSay(QStringLiteral("setforeground %1").arg(ok ? 1 : 0));
    } else if (command == QLatin1String("top")) {
        HelperSay(QStringLiteral("top %1").arg(Hex(TopLevelWindows().value(0))));
    } else {
        HelperSay(QStringLiteral("unknown %1").arg(command));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    WindowParams params;
    params.className = QStringLiteral("FvtBoxHelper");
    params.title = QStringLiteral("helper");
    params.visible = true;
    params.proc = [](const WindowMessage& m) -> LRESULT { return m.msg == WM_USER + 1 ? 42 : DefWindowProc(m); };
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--windowless")) {
            SetDesktopMessageBox(nullptr);
            UseMessageBoxProgram(QStringLiteral("Folvane Test"));
        } else if (i + 1 < args.size() && args.at(i) == QLatin1String("--class")) {
            params.className = args.at(++i);
        } else if (i + 1 < args.size() && args.at(i) == QLatin1String("--title")) {
            params.title = args.at(++i);
        }
    }
    mainWindow = CreateWindow(params);

    HelperServeLines(Run);

    HelperSay(QStringLiteral("ready hwnd=%1 pid=%2").arg(Hex(mainWindow)).arg(GetCurrentProcessId()));
    return app.exec();
}
