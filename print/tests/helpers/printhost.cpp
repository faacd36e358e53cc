// A host of the print module: loads lxprtsrv.so from the path it is given and runs its
// print dialog for a window of its own, as the viewer would.
//
//   SHOW <module>   "SHOWN <dialog hwnd>" once the print dialog is up (it is then
//                   closed as the viewer closes its dialogs), "RETURNED <version> KEPT"
//                   when the call has returned and left the host's application window
//                   and help file as they were ("CHANGED" otherwise)

#include "kesLxMessages.h"

#include "VclForms.h"

#include "WinWindows.h"

#include "HelperLines.h"

#include <QApplication>
#include <QLibrary>
#include <QTimer>

using ShowPrintDialog = void (*)(win::HWND, win::HWND, win::DWORD, win::DWORD, win::DWORD, const char16_t*,
                                 const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                 const char16_t*, win::DWORD);
using UpdateVersion = int (*)();

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    win::WindowParams params;
    params.className = QStringLiteral("PrintHostViewer");
    params.visible = true;
    const win::HWND owner = win::CreateWindow(params);
    params.className = QStringLiteral("PrintHostApplication");
    params.visible = false;
    const win::HWND application = win::CreateWindow(params);
    if (!owner || !application)
        return 1;
    // The host's own application window and help file, which the call must leave so.
    vcl::Application->SetHandle(application);
    vcl::Application->HelpFile = QStringLiteral("host-help.chm");
    HelperSay(QStringLiteral("READY hwnd=%1").arg(owner, 0, 16));
    HelperServeLines([&](const QString& line) {
        if (!line.startsWith(QLatin1String("SHOW")))
            return;
        QLibrary module(line.mid(4).trimmed());
        auto show = reinterpret_cast<ShowPrintDialog>(module.resolve("LxShowPrintDialog"));
        auto version = reinterpret_cast<UpdateVersion>(module.resolve("LxUpdateVersion"));
        if (!show || !version) {
            HelperSay(QStringLiteral("RETURNED 0 ") + module.errorString());
            return;
        }
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const win::HWND dialog = win::FindWindow(QStringLiteral("TfrmPRINT"));
            if (!dialog || !win::IsWindowVisible(dialog))
                return;
            watch.stop();
            HelperSay(QStringLiteral("SHOWN %1").arg(dialog, 0, 16));
            win::PostMessage(dialog, KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner));
        });
        watch.start();
        show(application, owner, 9, 0, 0, nullptr, u"Print manual", u"Page", nullptr, nullptr, nullptr, nullptr, 0x409);
        watch.stop();
        const bool kept = vcl::Application->Handle() == application
                          && vcl::Application->HelpFile == QLatin1String("host-help.chm");
        HelperSay(QStringLiteral("RETURNED %1 ").arg(version()) + (kept ? QStringLiteral("KEPT") : QStringLiteral("CHANGED")));
    });
    return app.exec();
}
