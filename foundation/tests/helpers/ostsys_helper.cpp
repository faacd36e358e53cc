// A second program for the system-service tests. Modes:
//   window <class> <title> [ignoreclose]   a visible top-level window; prints
//                                           "READY <hwnd hex>", runs until it is destroyed
//   lock <path> [refresh=<ms>] [wait=<s>]   holds a file lock; prints "LOCK <code>", then
//                                           obeys "unlock" (prints "UNLOCK <code>"),
//                                           "race <epoch ms> <path>" (Lock then,
//                                           prints "LOCK <code>") and "exit"
//   create <file>                           creates a file, prints "CREATED"
//   dpi                                     prints "SCALE <OstScaleForDpi(100)>"
#include "OstFileLock.h"
#include "OstWinUtl.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>

#include <cstdlib>

namespace {

// Returns 2 when the window cannot be made, otherwise 0 once the message loop has ended.
int RunWindow(const QString& className, const QString& title, bool ignoreClose)
{
    win::WindowParams params;
    params.className = className;
    params.title = title;
    params.visible = true;
    params.proc = [ignoreClose](const win::WindowMessage& m) -> win::LRESULT {
        // Swallowing WM_CLOSE keeps the window alive, so that a caller can meet a program that
        // does not obey a polite close. Without ignoreClose the default handling destroys the
        // window, and WM_DESTROY below ends the loop.
        if (m.msg == win::WM_CLOSE && ignoreClose)
            return 0;
        if (m.msg == win::WM_DESTROY) {
            win::PostQuitMessage(0);
            return 0;
        }
        return win::DefWindowProc(m);
    };
    const win::HWND wnd = win::CreateWindow(params);
    if (!wnd)
        return 2;
    HelperSay(QStringLiteral("READY %1").arg(wnd, 0, 16));
    win::MSG msg;
    while (win::GetMessage(&msg))
        win::DispatchMessage(&msg);
    return 0;
}

// Holds one lock object for the whole run, so "unlock" and "race" act on the lock taken at the
// start. The loop ends on "exit" or when stdin closes.
int RunLock(const QString& path, int argc, char** argv)
{
    TOstFileLock lock;
    // Options begin at argv[3], after the mode and the path. They are read before the first Lock
    // so that it already runs with them; the refresh time is set for the class, the wait time for
    // this object alone.
    for (int i = 3; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("refresh=")))
            TOstFileLock::SetRefreshMilliseconds(arg.mid(8).toInt());
        else if (arg.startsWith(QLatin1String("wait=")))
            lock.WaitSeconds = arg.mid(5).toInt();
    }
    // The path "-" starts without a lock, for a process that is to take its first one by "race".
    if (path != QLatin1String("-"))
        HelperSay(QStringLiteral("LOCK %1").arg(lock.Lock(path, false)));
    else
        HelperSay(QStringLiteral("IDLE"));
    QString command;
    while (HelperReadLine(command)) {
        if (command == QLatin1String("unlock")) {
            HelperSay(QStringLiteral("UNLOCK %1").arg(lock.Unlock()));
        } else if (command.startsWith(QLatin1String("race "))) {
            // The command is split at spaces, so a path for "race" must not contain one.
            const QStringList parts = command.split(QLatin1Char(' '));
            const qint64 at = parts.value(1).toLongLong();
            // Spins instead of sleeping, since a sleep may wake late; processes given the same
            // time then call Lock as close together as possible.
            while (QDateTime::currentMSecsSinceEpoch() < at) {
            }
            HelperSay(QStringLiteral("LOCK %1").arg(lock.Lock(parts.value(2), false)));
        } else if (command == QLatin1String("exit")) {
            break;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. The final 0
    // keeps a value the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("window") && argc >= 4)
        return RunWindow(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         argc > 4 && QByteArray(argv[4]) == "ignoreclose");
    if (mode == QLatin1String("lock") && argc >= 3)
        return RunLock(QString::fromLocal8Bit(argv[2]), argc, argv);
    if (mode == QLatin1String("create") && argc >= 3) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write("x");
        file.close();
        HelperSay(QStringLiteral("CREATED"));
        return 0;
    }
    if (mode == QLatin1String("dpi")) {
        HelperSay(QStringLiteral("SCALE %1").arg(OstScaleForDpi(100)));
        return 0;
    }
    // Reached by an unknown mode and by a known one with too few arguments.
    return 1;
}
