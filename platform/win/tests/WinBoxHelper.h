#pragma once

// The second program of the message-box and foreground tests (helpers/winboxhelper.cpp),
// driven by lines like the window test helper, and a window of the test's own.

#include "WinTestHelper.h"
#include "WinWindows.h"

struct WinBoxHelper : WinTestHelper {
    // program: the helper, or a copy of it elsewhere.
    explicit WinBoxHelper(const QString& program = QStringLiteral("winboxhelper")) : WinTestHelper(program) {}

    bool Start(const QStringList& env = {}) { return WinTestHelper::Start({}, env); }
    bool Start(const QStringList& args, const QStringList& env) { return WinTestHelper::Start(args, env); }

    // The answer line to a command, without its first word.
    QString Ask(const QString& command)
    {
        const QString word = command.section(QLatin1Char(' '), 0, 0);
        const QString prefix = word == QLatin1String("box") ? QStringLiteral("answer ") : word + QLatin1Char(' ');
        return WinTestHelper::Ask(command, prefix).mid(prefix.size());
    }
};

// A visible window of this thread for the test's duration.
struct TestWindow {
    explicit TestWindow(const QString& className, win::HWND parent = 0, win::WNDPROC proc = nullptr)
    {
        win::WindowParams params;
        params.className = className;
        params.parent = parent;
        params.visible = true;
        params.proc = std::move(proc);
        hwnd = win::CreateWindow(params);
    }
    ~TestWindow()
    {
        if (win::IsWindow(hwnd))
            win::DestroyWindow(hwnd);
    }
    operator win::HWND() const { return hwnd; }
    win::HWND hwnd = 0;
};
