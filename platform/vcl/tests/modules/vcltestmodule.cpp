// A module with a window of its own, loaded by vclmodulehost: it shows a modal form owned
// by a window of the program that loaded it, as the dialog libraries do.
//
//   int FvtShowModal(HWND AppWnd, HWND Owner, FvtShown Shown)
//
// Shown is called once the form is up, with the form's window, the application window
// the module's class library answers and whether the owner is a control of its own class
// library (one class library in the process). The result is the form's modal result, 0
// when AppWnd or Owner is no window.

#include "VclForms.h"
#include "WinWindows.h"

using FvtShown = void (*)(win::HWND Form, win::HWND AppHandle, int OwnerIsControl);

extern "C" __attribute__((visibility("default"))) int FvtShowModal(win::HWND AppWnd, win::HWND Owner, FvtShown Shown)
{
    if (!win::IsWindow(AppWnd) || !win::IsWindow(Owner))
        return 0;
    int result = 0;
    try {
        // The application object takes the host's window for the call, and gives it back.
        const win::HWND before = vcl::Application->Handle();
        vcl::Application->SetHandle(AppWnd);
        {
            // The owner is a form of the host's, so the dialog is owned by its window.
            auto* owner = dynamic_cast<vcl::TCustomForm*>(vcl::FindControl(Owner));
            vcl::TForm form(owner);
            form.SetText(QStringLiteral("Module dialog"));
            form.SetBorderStyle(vcl::bsDialog);
            form.SetBounds(0, 0, 260, 140);
            if (owner) {
                const vcl::TRect r = owner->BoundsRect();
                form.SetBounds(r.Left + (r.Width() - 260) / 2, r.Top + (r.Height() - 140) / 2, 260, 140);
            }
            form.SetColor(vcl::TColor(0x00C08040));
            form.OnShow = [&](vcl::TObject*) {
                Shown(form.Handle(), vcl::Application->Handle(), vcl::FindControl(Owner) ? 1 : 0);
            };
            result = form.ShowModal();
        }
        vcl::Application->SetHandle(before == AppWnd ? 0 : before);
    } catch (...) {
        result = 0;
    }
    return result;
}
