// The wait-dialog library lxdatdlg: loaded by name by the viewer and by the data-share
// service for one wait dialog at a time.

#include "KesLXReaderQueryWait.h"

#include "LxDialogExport.h"

#include "OstThrdSrc.h"

#include <memory>

#define FOLVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void ReadTimeSettings()
{
    bool ok = false;
    const int check = qEnvironmentVariableIntValue("FOLVANE_LXDATDLG_NEWMAKE_CHECK_MS", &ok);
    TKesLXReaderQueryWait::SetNewMakeCheckInterval(ok && check > 0 ? check : 0);
}

} // namespace

FOLVANE_EXPORT int LxUpdateVersion()
{
    return 1;
}

FOLVANE_EXPORT int LxQueryWaitDialog(win::HWND AppWindow, win::HWND Owner, win::DWORD LangMain, win::DWORD LangFirst,
                                     win::DWORD LangSecond, int Method, int WaitKind, int Option)
{
    // The data-share service asks without an owner window.
    TLxDialogExportCall call;
    call.Export = "LxQueryWaitDialog";
    call.Hosts = TLxDialogHosts::ViewerOrDataShare;
    call.AppWnd = AppWindow;
    call.Owner = Owner;
    call.OwnerRequired = false;
    call.Selection = {LangMain, LangFirst, LangSecond};
    int result = 0;
    KesRunDialogExport(call, [&](TLxLanguageManager* Language) {
        // The new-make thread hands its findings to this thread through the library's
        // own synchronised calls.
        std::unique_ptr<TOstSyncHelper> sync;
        if (!TOstSyncHelper::Instance())
            sync = std::make_unique<TOstSyncHelper>();
        ReadTimeSettings();
        result = KesRunQueryWaitDialog(Owner, Language, Method, WaitKind, Option) & 0x7F;
    });
    return result;
}
