#include "LxReadDialogLibrary.h"

#include "LxReadManager.h"

#include "OstIOUtl.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclForms.h"

#include "WinLibrary.h"

#include <map>

namespace {

struct LoadedLibrary {
    std::intptr_t Handle = 0;
    std::uint32_t Uses = 0;
};

std::map<QString, LoadedLibrary>& Libraries()
{
    static std::map<QString, LoadedLibrary> libraries;
    return libraries;
}

// Unloads the library when the call that loaded it ends, also by an exception.
class LibraryUse {
public:
    explicit LibraryUse(const QString& FileName) : FFileName(FileName), FHandle(LoadDialogLibrary(FileName)) {}
    ~LibraryUse()
    {
        if (FHandle)
            KesUnloadDialogLibrary(FFileName);
    }
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
    win::HMODULE Module() const { return reinterpret_cast<win::HMODULE>(FHandle); }

private:
    QString FFileName;
    std::intptr_t FHandle;
};

const QString kWaitDialogLibrary = QStringLiteral("lxdatdlg.so");

} // namespace

std::intptr_t LoadDialogLibrary(const QString& FileName)
{
    auto found = Libraries().find(FileName);
    if (found != Libraries().end() && found->second.Uses > 0) {
        ++found->second.Uses;
        return found->second.Handle;
    }
    QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName()));
    if (!OstFileExists(folder + FileName, 0)) {
        QString appMain;
        KesGetAppMainPath(appMain);
        if (!appMain.isEmpty())
            folder = OstIncludeTrailingBackslash(OstExtractFileDir(appMain));
    }
    const std::intptr_t handle = OstLoadLibrary(folder, FileName);
    if (handle == 0)
        return 0;
    const auto module = reinterpret_cast<win::HMODULE>(handle);
    using TUpdateVersion = int (*)();
    const auto version = reinterpret_cast<TUpdateVersion>(win::GetProcAddress(module, "LxUpdateVersion"));
    if (!version || version() != 1) {
        win::FreeLibrary(module);
        return 0;
    }
    Libraries()[FileName] = LoadedLibrary{handle, 1};
    return handle;
}

void KesUnloadDialogLibrary(const QString& FileName)
{
    auto found = Libraries().find(FileName);
    if (found == Libraries().end() || found->second.Uses == 0)
        return;
    if (--found->second.Uses == 0) {
        win::FreeLibrary(reinterpret_cast<win::HMODULE>(found->second.Handle));
        Libraries().erase(found);
    }
}

bool KesIsDialogLibraryInUse()
{
    for (const auto& [name, library] : Libraries())
        if (library.Uses > 0)
            return true;
    return false;
}

win::BYTE KesShowQueryWaitDialog(win::HWND Owner, TLxReadManager* Manager, int Method, int WaitKind, bool NoWait,
                                 bool Option)
{
    if (NoWait && WaitKind >= 1 && WaitKind <= 4)
        WaitKind = 0;
    if (NoWait && WaitKind == 5)
        return 1;
    if (WaitKind == 0 && Method != 0) {
        TLxFovIOManager* io = KesGetIOManager();
        const TLxFolReferParam* current = io ? io->GetParam(0) : nullptr;
        if (!current || !current->IsSharedFor(Method))
            return 1;
    }
    LibraryUse library(kWaitDialogLibrary);
    if (!library.Module())
        return 0;
    using TQueryWaitDialog = int (*)(win::HWND AppWindow, win::HWND Owner, win::DWORD LangMain, win::DWORD LangFirst,
                                     win::DWORD LangSecond, int Method, int WaitKind, int Option);
    const auto dialog = reinterpret_cast<TQueryWaitDialog>(win::GetProcAddress(library.Module(), "LxQueryWaitDialog"));
    if (!dialog)
        return 0;
    const TLxLanguageSelection selection = Manager ? Manager->GetSelection() : TLxLanguageSelection{};
    const int answer = dialog(vcl::Application->Handle(), Owner, selection.Main, selection.First, selection.Second,
                              Method, WaitKind, Option ? 1 : 0);
    vcl::Application->ProcessMessages();
    return win::BYTE(answer & 0x7F);
}
