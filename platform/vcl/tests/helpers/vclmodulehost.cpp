// A program that loads vcltestmodule.so and lets it show a modal form over its own main
// form, as a program calls a dialog library.
//
//   vclmodulehost
//
// Prints "ready hwnd=<form> app=<application window> pid=<pid>" once its form is shown.
// Its form answers the registered message FVT_HOST_ECHO with wParam + lParam. Commands:
//   modal            loads the module and calls it over the form; prints "shown form=<hwnd>
//                    app=<hwnd> owner=<0|1> placed=<0|1>" once the module's form is up and, after the
//                    module returned and was unloaded, "unloaded result=<n> freed=<0|1>"
//   close <hwnd>     sends WM_CLOSE to a window; prints "closed"
//   enabled          prints "enabled <0|1>": whether the main form takes input
//   state            prints "state visible=<0|1> enabled=<0|1> bounds=<l>,<t>,<w>,<h>
//                    minimized=<0|1>" of the main form

#include "HelperLines.h"
#include "VclForms.h"
#include "WinLibrary.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <unistd.h>

namespace {

QString Hex(win::HWND hwnd)
{
    return QString::number(hwnd, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

class THostForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;

protected:
    void WndProc(vcl::TMessage& Message) override
    {
        if (Message.Msg == win::RegisterWindowMessage(QStringLiteral("FVT_HOST_ECHO"))) {
            Message.Result = vcl::LRESULT(Message.WParam) + Message.LParam;
            return;
        }
        vcl::TForm::WndProc(Message);
    }
};

THostForm* hostForm = nullptr;

using FvtShown = void (*)(win::HWND Form, win::HWND AppHandle, int OwnerIsControl, int AppPlaced);
using FvtShowModal = int (*)(win::HWND AppWnd, win::HWND Owner, FvtShown Shown);

void Shown(win::HWND Form, win::HWND AppHandle, int OwnerIsControl, int AppPlaced)
{
    HelperSay(QStringLiteral("shown form=%1 app=%2 owner=%3 placed=%4")
                  .arg(Hex(Form), Hex(AppHandle))
                  .arg(OwnerIsControl)
                  .arg(AppPlaced));
}

void Run(const QStringList& words)
{
    const QString command = words.value(0);
    if (command == QLatin1String("modal")) {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/vcltestmodule.so");
        win::HMODULE module = win::LoadLibrary(path);
        auto show = module ? reinterpret_cast<FvtShowModal>(win::GetProcAddress(module, "FvtShowModal")) : nullptr;
        const int result = show ? show(vcl::Application->Handle(), hostForm->Handle(), Shown) : -1;
        const bool freed = module && win::FreeLibrary(module);
        HelperSay(QStringLiteral("unloaded result=%1 freed=%2").arg(result).arg(freed ? 1 : 0));
    } else if (command == QLatin1String("close")) {
        win::SendMessage(win::HWND(words.value(1).toUInt(nullptr, 16)), vcl::WM_CLOSE, 0, 0);
        HelperSay(QStringLiteral("closed"));
    } else if (command == QLatin1String("enabled")) {
        HelperSay(QStringLiteral("enabled %1").arg(hostForm->GetEnabled() ? 1 : 0));
    } else if (command == QLatin1String("state")) {
        HelperSay(QStringLiteral("state visible=%1 enabled=%2 bounds=%3,%4,%5,%6 minimized=%7")
                      .arg(hostForm->GetVisible() ? 1 : 0)
                      .arg(hostForm->GetEnabled() ? 1 : 0)
                      .arg(hostForm->GetLeft())
                      .arg(hostForm->GetTop())
                      .arg(hostForm->GetWidth())
                      .arg(hostForm->GetHeight())
                      .arg(hostForm->GetWindowState() == vcl::wsMinimized ? 1 : 0));
    } else {
        HelperSay(QStringLiteral("unknown %1").arg(command));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vcl::Application->Title = QStringLiteral("module host");
    vcl::Application->CreateForm(hostForm);
    hostForm->SetText(QStringLiteral("Host form"));
    hostForm->SetBounds(40, 40, 480, 320);
    bool announced = false;
    hostForm->OnShow = [&](vcl::TObject*) {
        if (announced)
            return;
        announced = true;
        HelperSay(QStringLiteral("ready hwnd=%1 app=%2 pid=%3")
                      .arg(Hex(hostForm->Handle()), Hex(vcl::Application->Handle()))
                      .arg(::getpid()));
        HelperServeLines([](const QString& line) { Run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)); });
    };
    vcl::Application->Run();
    return 0;
}
