// A second program for the form tests: sends one registered message to a window and
// prints the answer.
//
//   vclsendhelper <hwnd in hex> <message name> <wParam> <lParam>
//
// Prints "result <n>" and exits 0; exits 2 on bad arguments.

#include "WinMessages.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    bool ok = false;
    const win::HWND hwnd = win::HWND(args[1].toUInt(&ok, 16));
    if (!ok)
        return 2;
    const win::UINT msg = win::RegisterWindowMessage(args[2]);
    const win::LRESULT r = win::SendMessage(hwnd, msg, win::WPARAM(args[3].toLongLong()), win::LPARAM(args[4].toLongLong()));
    std::printf("result %lld\n", static_cast<long long>(r));
    std::fflush(stdout);
    return 0;
}
