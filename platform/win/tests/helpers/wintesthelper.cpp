// A second program for the window, message, mutex and process tests. It creates a window
// of a given class, holds mutexes, and answers, delays or ignores messages as told on its
// command line and by lines on its standard input. Every answer is one line on standard
// output.
//
//   wintesthelper [--class C] [--title T] [--answer N] [--delay MS] [--ignore]
//                 [--hold-mutex NAME] [--create-mutex NAME] [--no-commands]
//                 [--linger-at-exit MS]
//
// --linger-at-exit prints "exiting" at the very end of the program, just before its
// static objects go, and waits there MS milliseconds.
//
// Messages (registered names): FVT_ECHO answers wParam + lParam (or --answer);
// FVT_RELAY sends FVT_ECHO(lParam, 1) to the window in wParam and answers that + 1000;
// FVT_SEQ counts posted numbers that arrive in order, FVT_SEQ_REPORT answers the count
// (-1 after one out of order); FVT_NOTE prints "note <hwnd> <wParam> <lParam>";
// FVT_TICKS answers how often a Qt timer of 10 ms has fired.

#include "HelperLines.h"
#include "WinError.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace win;

namespace {

// Filled once by main before a window exists and only read afterwards. HelperProc consults it for
// any window made here, so --answer, --delay and --ignore apply to windows made by command as well
// as to the main one.
struct Options {
    QString className;
    QString title = QStringLiteral("helper");
    bool hasAnswer = false;
    LRESULT answer = 0;
    int delayMs = 0;
    bool ignore = false;
};

Options options;
// Stays 0 without --class; the ready line then prints 00000000 and no window's destruction ends
// the program.
HWND mainWindow = 0;
// Shared by --hold-mutex, lock and unlock. Once it is set, a later lock waits on this same mutex
// whatever name it is given.
HMUTEX heldMutex = nullptr;
// The wParam that FVT_SEQ expects next, which is also the count so far: 0, 1, 2 leave 3 here.
// After 0, 2, 1 it has reached 2, yet the report stays -1 because seqBroken is never cleared.
long long seqNext = 0;
long long ticks = 0;
bool seqBroken = false;

// Pads to eight digits, so 0x1a2b becomes 00001A2B; ParseHwnd turns such text back into a handle.
QString Hex(HWND hwnd)
{
    return QString::number(hwnd, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

UINT Msg(const QString& name)
{
    return RegisterWindowMessage(name);
}

// Serves all windows of the program, on whichever thread made them. The counters are therefore per
// program, not per window.
LRESULT HelperProc(const WindowMessage& m)
{
    if (m.msg == Msg(QStringLiteral("FVT_ECHO"))) {
        // Tested before the delay, so with both options the message goes to the default procedure
        // without any sleep.
        if (options.ignore)
            return DefWindowProc(m);
        // The sleep blocks the thread that owns the window, so its other messages wait as long as
        // the sender does.
        if (options.delayMs)
            Sleep(DWORD(options.delayMs));
        // hasAnswer lets --answer 0 differ from no --answer. Without the option, wParam 2 and
        // lParam 3 answer 5.
        return options.hasAnswer ? options.answer : LRESULT(m.wParam) + m.lParam;
    }
    // Sends again while the first sender is still waiting, which gives a nested send. With lParam
    // 7 a plain helper window answers 7 + 1 = 8, and this returns 1008.
    if (m.msg == Msg(QStringLiteral("FVT_RELAY")))
        return SendMessage(HWND(m.wParam), Msg(QStringLiteral("FVT_ECHO")), WPARAM(m.lParam), 1) + 1000;
    if (m.msg == Msg(QStringLiteral("FVT_SEQ"))) {
        if (LONG(m.wParam) == seqNext)
            ++seqNext;
        else
            seqBroken = true;
        return 0;
    }
    if (m.msg == Msg(QStringLiteral("FVT_SEQ_REPORT")))
        return seqBroken ? -1 : LRESULT(seqNext);
    if (m.msg == Msg(QStringLiteral("FVT_TICKS")))
        return LRESULT(ticks);
    if (m.msg == Msg(QStringLiteral("FVT_NOTE"))) {
        HelperSay(QStringLiteral("note %1 %2 %3").arg(Hex(m.hwnd)).arg(m.wParam).arg(m.lParam));
        return 0;
    }
    // Only the main window ends the message loop; windows made by "window" or "threadwindow" can
    // be destroyed while the program goes on.
    if (m.msg == WM_DESTROY && m.hwnd == mainWindow)
        PostQuitMessage(0);
    return DefWindowProc(m);
}

HWND MakeWindow(const QString& className, const QString& title)
{
    WindowParams params;
    params.className = className;
    params.title = title;
    params.proc = HelperProc;
    return CreateWindow(params);
}

// Text that is not a hexadecimal number, or a missing word, gives the handle 0.
HWND ParseHwnd(const QString& text)
{
    return HWND(text.toUInt(nullptr, 16));
}

// Runs one command line, already split at spaces with empty parts dropped, so an argument cannot
// contain a space. Missing words read as empty text and missing numbers as 0. A command that waits
// or sleeps here also stops the main thread from handling messages.
void Run(const QStringList& words)
{
    const QString command = words.value(0);
    auto number = [&](int i) { return words.value(i).toLongLong(); };
    if (command == QLatin1String("send")) {
        LRESULT r = SendMessage(ParseHwnd(words.value(1)), Msg(words.value(2)), WPARAM(number(3)), LPARAM(number(4)));
        HelperSay(QStringLiteral("result %1").arg(r));
    } else if (command == QLatin1String("sendtimeout")) {
        LRESULT r = 0;
        LRESULT ok = SendMessageTimeout(ParseHwnd(words.value(1)), Msg(words.value(2)), WPARAM(number(3)),
                                        LPARAM(number(4)), SMTO_NORMAL, UINT(number(5)), &r);
        // The error code is asked for only after a failed call; a success prints 0 in its place.
        HelperSay(QStringLiteral("result %1 %2 %3").arg(ok).arg(r).arg(ok ? 0 : GetLastError()));
    } else if (command == QLatin1String("post")) {
        HWND target = ParseHwnd(words.value(1));
        UINT msg = Msg(words.value(2));
        long long count = number(3);
        // The loop index travels as wParam, which is the order FVT_SEQ checks. A second run to the
        // same program starts at 0 again: after three messages seqNext is 3, so the new 0 counts
        // as out of order. Failed posts are left out of the total but do not stop the loop.
        long long posted = 0;
        for (long long i = 0; i < count; ++i)
            posted += PostMessage(target, msg, WPARAM(i), 0) ? 1 : 0;
        HelperSay(QStringLiteral("posted %1").arg(posted));
    } else if (command == QLatin1String("notify")) {
        SendNotifyMessage(HWND_BROADCAST, Msg(words.value(1)), WPARAM(number(2)), LPARAM(number(3)));
        HelperSay(QStringLiteral("notified"));
    } else if (command == QLatin1String("hang")) {
        // Printed before the sleep, so the reader of the output knows that the main thread is
        // about to stop answering.
        HelperSay(QStringLiteral("hanging"));
        Sleep(DWORD(number(1)));
        HelperSay(QStringLiteral("awake"));
    } else if (command == QLatin1String("window")) {
        HelperSay(QStringLiteral("window %1").arg(Hex(MakeWindow(words.value(1), words.value(2)))));
    } else if (command == QLatin1String("destroy")) {
        HelperSay(QStringLiteral("destroyed %1").arg(DestroyWindow(ParseHwnd(words.value(1))) ? 1 : 0));
    } else if (command == QLatin1String("lock")) {
        if (!heldMutex)
            heldMutex = CreateMutex(false, words.value(1));
        // Prints the raw wait result, 0 when the mutex was obtained, after ten seconds at the
        // latest.
        DWORD r = WaitForSingleObject(heldMutex, 10000);
        HelperSay(QStringLiteral("locked %1").arg(r));
    } else if (command == QLatin1String("churn")) {
        // Takes the mutex again right after each release, for the time given.
        HMUTEX churned = CreateMutex(false, words.value(1));
        HelperSay(QStringLiteral("churning"));
        long long turns = 0;
        QElapsedTimer timer;
        timer.start();
        // The time is looked at only between turns, so one long wait can carry the command past
        // its limit.
        while (timer.elapsed() < number(2)) {
            if (WaitForSingleObject(churned, 10000) != WAIT_OBJECT_0)
                break;
            ++turns;
            ReleaseMutex(churned);
        }
        CloseHandle(churned);
        HelperSay(QStringLiteral("churned %1").arg(turns));
    } else if (command == QLatin1String("unlock")) {
        // Releases the mutex but keeps its handle open, so the next lock uses the same one.
        HelperSay(QStringLiteral("unlocked %1").arg(ReleaseMutex(heldMutex) ? 1 : 0));
    } else if (command == QLatin1String("exists")) {
        HelperSay(QStringLiteral("exists %1").arg(MutexExists(words.value(1)) ? 1 : 0));
    } else if (command == QLatin1String("register")) {
        HelperSay(QStringLiteral("msg %1").arg(Msg(words.value(1)), 0, 16));
    } else if (command == QLatin1String("find")) {
        HelperSay(QStringLiteral("found %1").arg(Hex(FindWindow(words.value(1)))));
    } else if (command == QLatin1String("info")) {
        HWND hwnd = ParseHwnd(words.value(1));
        DWORD pid = 0;
        DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
        // Class name and title go in through one arg call. With separate calls, a "%1" inside the
        // class name would be taken for a placeholder by the next one.
        HelperSay(QStringLiteral("info %1 %2 %3 %4 %5 %6")
                .arg(IsWindow(hwnd) ? 1 : 0)
                .arg(IsWindowVisible(hwnd) ? 1 : 0)
                .arg(pid)
                .arg(tid)
                .arg(GetClassName(hwnd), GetWindowText(hwnd)));
    } else if (command == QLatin1String("show")) {
        const bool was = ShowWindow(ParseHwnd(words.value(1)), int(number(2)));
        HelperSay(QStringLiteral("show %1 %2").arg(was ? 1 : 0).arg(GetLastError()));
    } else if (command == QLatin1String("title")) {
        HelperSay(QStringLiteral("title %1").arg(SetWindowText(ParseHwnd(words.value(1)), words.value(2)) ? 1 : 0));
    } else if (command == QLatin1String("frame")) {
        // Position and size are decimal, the native window is hexadecimal, in the same order that
        // frameof prints them.
        const WindowFrame frame{words.value(2).toInt(), words.value(3).toInt(), words.value(4).toInt(),
                                words.value(5).toInt(), words.value(6).toUInt(nullptr, 16)};
        HelperSay(QStringLiteral("frame %1").arg(SetWindowFrame(ParseHwnd(words.value(1)), frame) ? 1 : 0));
    } else if (command == QLatin1String("frameof")) {
        WindowFrame f;
        const bool known = GetWindowFrame(ParseHwnd(words.value(1)), &f);
        HelperSay(QStringLiteral("frameof %1 %2 %3 %4 %5 %6").arg(known ? 1 : 0).arg(f.x).arg(f.y).arg(f.width).arg(f.height)
                      .arg(f.nativeWindow, 0, 16));
    } else if (command == QLatin1String("enable")) {
        const bool wasDisabled = EnableWindow(ParseHwnd(words.value(1)), number(2) != 0);
        HelperSay(QStringLiteral("enable %1").arg(wasDisabled ? 1 : 0));
    } else if (command == QLatin1String("threadwindow")) {
        // A window on a thread of its own that pumps until the program ends.
        std::atomic<HWND> made{0};
        // The window is made inside the new thread so that its messages arrive there. The words
        // are copied; made is captured by reference, which holds because the command waits below
        // until the thread has stored its result, its last use of it.
        std::thread([&made, words] {
            HWND hwnd = MakeWindow(words.value(1), words.value(2));
            // A failure is stored as -1, since 0 means "not made yet" and would keep the command
            // waiting for ever. It is printed as 0 again.
            made = hwnd ? hwnd : HWND(-1);
            MSG msg;
            while (GetMessage(&msg))
                DispatchMessage(&msg);
        }).detach();
        while (!made)
            Sleep(1);
        HelperSay(QStringLiteral("threadwindow %1").arg(Hex(made == HWND(-1) ? 0 : made.load())));
    } else if (command == QLatin1String("quit")) {
        PostQuitMessage(0);
    } else {
        HelperSay(QStringLiteral("unknown %1").arg(command));
    }
}

} // namespace

int lingerMs = 0;

// Called through atexit after main has returned, so it reads a global instead of anything local to
// main.
void LingerAtExit()
{
    HelperSay(QStringLiteral("exiting"));
    Sleep(DWORD(lingerMs));
}

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        // Registered before anything of the layer, so that it runs after the layer's own.
        if (std::string(argv[i]) == "--linger-at-exit") {
            lingerMs = std::atoi(argv[i + 1]);
            std::atexit(LingerAtExit);
        }
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString holdMutex;
    QString createMutex;
    bool commands = true;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Taken in advance and empty after the last argument. The ++i of an option with a value
        // skips that value: "--title --ignore" sets the title to "--ignore" and does not switch
        // ignoring on.
        QString value = args.value(i + 1);
        if (a == QLatin1String("--class"))
            options.className = value, ++i;
        else if (a == QLatin1String("--title"))
            options.title = value, ++i;
        else if (a == QLatin1String("--answer"))
            options.hasAnswer = true, options.answer = value.toLongLong(), ++i;
        else if (a == QLatin1String("--delay"))
            options.delayMs = value.toInt(), ++i;
        else if (a == QLatin1String("--ignore"))
            options.ignore = true;
        else if (a == QLatin1String("--hold-mutex"))
            holdMutex = value, ++i;
        else if (a == QLatin1String("--create-mutex"))
            createMutex = value, ++i;
        else if (a == QLatin1String("--no-commands"))
            commands = false; // runs until it is killed
    }
    // Asking for first ownership has no effect on a mutex that already exists, so in that case it
    // must be waited for like any other.
    if (!holdMutex.isEmpty()) {
        heldMutex = CreateMutex(true, holdMutex);
        if (!heldMutex || GetLastError() == ERROR_ALREADY_EXISTS)
            WaitForSingleObject(heldMutex, 10000);
    }
    // Opened without being owned: it makes the name exist until the handle is closed after the
    // event loop.
    HMUTEX created = createMutex.isEmpty() ? nullptr : CreateMutex(false, createMutex);
    if (!options.className.isEmpty())
        mainWindow = MakeWindow(options.className, options.title);

    // Commands arrive on a thread of their own and run on the main thread.
    if (commands) {
        HelperServeLines([](const QString& line) { Run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)); });
    }

    // Fires from the main event loop, so ticks stands still while a command such as hang blocks
    // that thread.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [] { ++ticks; });
    ticker.start(10);
    // Printed after the mutexes and the window have been set up, so a test that waits for this
    // line can count on those steps being over.
    HelperSay(QStringLiteral("ready hwnd=%1 pid=%2").arg(Hex(mainWindow)).arg(GetCurrentProcessId()));
    int code = app.exec();
    if (created)
        CloseHandle(created);
    return code;
}
