#pragma once

// The second program of the message-box and foreground tests (helpers/winboxhelper.cpp),
// driven by lines.

#include "TestProcess.h"
#include "WinTypes.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

struct WinBoxHelper {
    TestProcess process;
    win::HWND hwnd = 0;
    win::DWORD pid = 0;

    bool Start(const QStringList& env = {})
    {
        if (!process.Start(QStringLiteral("winboxhelper"), {}, env))
            return false;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^ready hwnd=([0-9A-F]{8}) pid=(\\d+)$"))
                                              .match(process.WaitForLine(QStringLiteral("ready")));
        if (!m.hasMatch())
            return false;
        hwnd = win::HWND(m.captured(1).toUInt(nullptr, 16));
        pid = win::DWORD(m.captured(2).toUInt());
        return hwnd != 0;
    }

    // The answer line to a command, without its first word.
    QString Ask(const QString& command)
    {
        const QString word = command.section(QLatin1Char(' '), 0, 0);
        const QString prefix = word == QLatin1String("box") ? QStringLiteral("answer ") : word + QLatin1Char(' ');
        if (!process.SendLine(command))
            return {};
        return process.WaitForLine(prefix).mid(prefix.size());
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
