#pragma once
// The two windows a test program asks the data-share service through: a main window
// and the requesting window, which names the main window when the service asks for
// its owner (the result message with 0x10000000 / 1).

#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QString>

struct DSRequesterWindows {
    win::HWND Main = 0;
    win::HWND Requester = 0;
};

inline DSRequesterWindows MakeRequesterWindows(const QString& ClassName)
{
    DSRequesterWindows windows;
    win::WindowParams mainParams;
    mainParams.className = ClassName + QStringLiteral("Main");
    const win::HWND main = win::CreateWindow(mainParams);
    win::WindowParams params;
    params.className = ClassName;
    params.proc = [main](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDatSrvResult())
            return m.wParam == 0x10000000 && m.lParam == 1 ? win::LRESULT(main) : 0;
        return win::DefWindowProc(m);
    };
    windows.Main = main;
    windows.Requester = win::CreateWindow(params);
    return windows;
}
