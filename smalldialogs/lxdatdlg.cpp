// The wait-dialog library lxdatdlg: loaded by name by the viewer and by the data-share
// service for one wait dialog at a time.

#include "KesLXReaderQueryWait.h"

#include "OstIOUtl.h"
#include "OstIOAccessRetryManager.h"
#include "OstThrdSrc.h"
#include "kesLxDatShareRequest.h"
#include "kesLxLanguageMgr.h"

#include "VclForms.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QByteArray>

#include <memory>

#define FOLVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The hosts the dialog works for: the viewer and the data-share service.
bool IsWaitDialogHost()
{
    const QString name = OstExtractFileName(OstGetExeFileName());
    return name.compare(QLatin1String("lxreader"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("lxdatsrv"), Qt::CaseInsensitive) == 0;
}

// The application's window is the host's for the call; the host's own comes back after it.
class AppWindowScope {
public:
    explicit AppWindowScope(win::HWND Window) : FSaved(vcl::Application->Handle())
    {
        vcl::Application->SetHandle(Window);
    }
    ~AppWindowScope() { vcl::Application->SetHandle(FSaved); }
    AppWindowScope(const AppWindowScope&) = delete;
    AppWindowScope& operator=(const AppWindowScope&) = delete;

private:
    win::HWND FSaved;
};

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
    try {
        if (!IsWaitDialogHost() || !win::IsWindow(AppWindow))
            return 0;
        AppWindowScope application(AppWindow);
        // The new-make thread hands its findings to this thread through the library's
        // own synchronised calls.
        std::unique_ptr<TOstSyncHelper> sync;
        if (!TOstSyncHelper::Instance())
            sync = std::make_unique<TOstSyncHelper>();
        ReadTimeSettings();
        OstGetIOAccessRetryManager()->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));

        auto language = std::make_unique<TLxLanguageManager>();
        TLxLanguageSelection selection;
        selection.Main = LangMain;
        selection.First = LangFirst;
        selection.Second = LangSecond;
        language->Load(Owner, selection, 1);
        vcl::Application->HelpFile = language->GetHelpFile(false);
        const int result = KesRunQueryWaitDialog(Owner, language.get(), Method, WaitKind, Option) & 0x7F;
        language.reset();
        sync.reset();
        // The window layer keeps the window it last delivered to, procedure and all; that
        // must be a window of the host, not one of this library, when the host unloads it.
        win::SendMessage(AppWindow, win::WM_NULL, 0, 0);
        return result;
    } catch (...) {
        return 0;
    }
}
