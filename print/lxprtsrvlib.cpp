// The module lxprtsrv.so: the print flow of the print service inside the viewer's
// process, for a host that loads it by name; nothing else of it leaves the module.

#include "KesLxPrintSrv.h"

#include "kesLxDialogHost.h"

#include "VclForms.h"

#include "WinWindows.h"

#define FOLVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QString Copied(const char16_t* Text)
{
    return Text ? QString::fromUtf16(Text) : QString();
}

// The application's window is the host's for the call. The class library is the host's
// own, so its window and help file are given back as they were after it.
class HostWindowScope {
public:
    explicit HostWindowScope(win::HWND Window) : FSaved(vcl::Application->Handle())
    {
        vcl::Application->SetHandle(Window);
    }
    ~HostWindowScope()
    {
        vcl::Application->SetHandle(FSaved);
        vcl::Application->HelpFile = FSavedHelp;
    }
    HostWindowScope(const HostWindowScope&) = delete;
    HostWindowScope& operator=(const HostWindowScope&) = delete;

private:
    win::HWND FSaved;
    QString FSavedHelp = vcl::Application->HelpFile;
};

} // namespace

FOLVANE_EXPORT int LxUpdateVersion()
{
    return 1;
}

FOLVANE_EXPORT void LxShowPrintDialog(win::HWND AppWindow, win::HWND Owner, win::DWORD LangMain, win::DWORD LangFirst,
                                      win::DWORD LangSecond, const char16_t* CurModel, const char16_t* CurManual,
                                      const char16_t* CurTitle, const char16_t* CurUrl, const char16_t* Breadcrumb,
                                      const char16_t* PageFile, const char16_t* MetaFile, win::DWORD CurLangID)
{
    try {
        if (!KesIsViewerHost() || !win::IsWindow(AppWindow) || !win::IsWindow(Owner))
            return;
        HostWindowScope application(AppWindow);
        TLxPrintJob job;
        job.OwnerWnd = Owner;
        job.Languages = TLxLanguageSelection{LangMain, LangFirst, LangSecond};
        job.CurModel = Copied(CurModel);
        job.CurManual = Copied(CurManual);
        job.CurTitle = Copied(CurTitle);
        job.CurUrl = Copied(CurUrl);
        job.Breadcrumb = Copied(Breadcrumb);
        job.PageFile = Copied(PageFile);
        job.MetaFile = Copied(MetaFile);
        job.CurLangID = CurLangID;
        KesShowPrintDialog(job);
    } catch (...) {
    }
}
