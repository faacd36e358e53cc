#pragma once

// The second program of the window, message, mutex and process tests (helpers/
// wintesthelper.cpp), driven by lines.

#include "TestProcess.h"
#include "WaitUntil.h"
#include "WinTypes.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

struct WinTestHelper {
    explicit WinTestHelper(const QString& program = QStringLiteral("wintesthelper")) : program(program) {}

    const QString program;
    TestProcess process;
    win::HWND hwnd = 0;
    win::DWORD pid = 0;

    // Starts the helper and waits for its "ready" line.
    bool Start(const QStringList& args = {}, const QStringList& env = {})
    {
        if (!process.Start(program, args, env))
            return false;
        QString ready = process.WaitForLine(QStringLiteral("ready"), kWaitMs);
        QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^ready hwnd=([0-9A-F]{8}) pid=(\\d+)$")).match(ready);
        if (!m.hasMatch())
            return false;
        hwnd = win::HWND(m.captured(1).toUInt(nullptr, 16));
        pid = win::DWORD(m.captured(2).toUInt());
        return true;
    }

    // Sends a command and returns the first answer line that starts with prefix.
    QString Ask(const QString& command, const QString& prefix, int timeoutMs = 10000)
    {
        if (!process.SendLine(command))
            return {};
        return process.WaitForLine(prefix, timeoutMs);
    }

    void KillHard()
    {
        if (pid)
            ::kill(pid_t(pid), SIGKILL);
        process.WaitForExit(5000);
    }

    static QString Hex(win::HWND h)
    {
        return QString::number(h, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    }
};
