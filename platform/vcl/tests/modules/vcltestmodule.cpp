// A module with a window of its own, loaded by vclmodulehost: it shows a modal form owned
// by a window of the program that loaded it, as the dialog libraries do.
//
//   int FvtShowModal(HWND AppWnd, HWND Owner, FvtShown Shown)
//
// Shown is called once the form is up, with the form's window, the application window
// the module's class library answers, whether the owner is a control of its own class
// library (one class library in the process) and whether the application window could be
// placed (as a dialog places it on the monitor it opens on). The result is the form's
// modal result, 0 when AppWnd or Owner is no window.

#include "VclForms.h"
#include "WinWindows.h"

using FvtShown = void (*)(win::HWND Form, win::HWND AppHandle, int OwnerIsControl, int AppPlaced);

extern "C" __attribute__((visibility("default"))) int FvtShowModal(win::HWND AppWnd, win::HWND Owner, FvtShown Shown)
{
    if (!win::IsWindow(AppWnd) || !win::IsWindow(Owner))
        return 0;
    int result = 0;
    try {
        // The application object takes the host's window for the call, and gives it back.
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
                const bool placed = win::SetWindowPos(vcl::Application->Handle(), 0, 0, 0, 0, 0,
                                                      win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
                Shown(form.Handle(), vcl::Application->Handle(), vcl::FindControl(Owner) ? 1 : 0, placed ? 1 : 0);
            };
            result = form.ShowModal();
        }
        vcl::Application->SetHandle(0);
    } catch (...) {
        result = 0;
    }
    return result;
}
