/*
 * Runs a dialog on behalf of a host program and turns an exception from it into a logged failure.
 * KesRunDialogExport checks the program and the windows, switches the global application object to
 * the host's window and help file, and calls the dialog with a language manager of its own.
 * TLxHostStrings carries text between host and dialog: Take fills the texts, GiveBack hands them
 * back.
 */
#include "LxDialogExport.h"

#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxDialogHost.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclForms.h"

#include "WinWindows.h"

#include <exception>
#include <memory>

namespace {

bool IsProgramNamed(const char* Name)
{
    return OstExtractFileName(OstGetExeFileName()).compare(QLatin1String(Name), Qt::CaseInsensitive) == 0;
}

bool IsHost(TLxDialogHosts Hosts)
{
    // The dialogs post it to themselves as they are shown.
    KesMsgShowAfter();
    if (KesIsViewerHost())
        return true;
    return Hosts == TLxDialogHosts::ViewerOrDataShare && IsProgramNamed("lxdatsrv");
}

// The application's window is the host's for the call; the one before comes back after it.
class AppWindowScope {
public:
    explicit AppWindowScope(win::HWND Window) : FSaved(vcl::Application->Handle())
    {
        vcl::Application->SetHandle(Window);
    }
    ~AppWindowScope()
    {
        vcl::Application->SetHandle(FSaved);
        vcl::Application->HelpFile = FSavedHelp;
    }
    AppWindowScope(const AppWindowScope&) = delete;
    AppWindowScope& operator=(const AppWindowScope&) = delete;

private:
    win::HWND FSaved;
    // Read while the scope is being built, so the scope must exist before the help file is
    // changed.
    QString FSavedHelp = vcl::Application->HelpFile;
};

void LogFailure(const char* Export, const QString& What)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return;
    const QString module = OstExtractFileName(OstGetModuleFileName(-1));
    const QString log = io->GetLogsFolder() + module.left(module.lastIndexOf(u'.')) + QStringLiteral(".log");
    OstWriteLog(QLatin1String(Export) + QStringLiteral(": ") + What, log, true, false, 20480000);
}

} // namespace

bool KesRunDialogExport(const TLxDialogExportCall& Call, const std::function<void(TLxLanguageManager*)>& Dialog)
{
    // These checks run before the application object is changed, so a failure here has nothing to
    // put back and is not logged.
    try {
        if (!IsHost(Call.Hosts) || !Call.AppWnd || !win::IsWindow(Call.AppWnd))
            return false;
        if (Call.OwnerRequired && (!Call.Owner || !win::IsWindow(Call.Owner)))
            return false;
    } catch (...) {
        return false;
    }
    try {
        // Declared before the language manager and so destroyed after it; on an exception the old
        // window and help file are back before the catch block logs.
        AppWindowScope application(Call.AppWnd);
        OstGetIOAccessRetryManager()->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
        auto language = std::make_unique<TLxLanguageManager>();
        language->Load(Call.Owner, Call.Selection, 1);
        vcl::Application->HelpFile = language->GetHelpFile(false);
        Dialog(language.get());
        return true;
    } catch (const std::exception& e) {
        LogFailure(Call.Export, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogFailure(Call.Export, QStringLiteral("unknown exception"));
    }
    return false;
}

TLxHostStrings::TLxHostStrings(TLxHostStringAlloc Alloc, const QList<char16_t**>& Strings)
    : FAlloc(Alloc), FStrings(Strings)
{
    for (qsizetype i = 0; i < FStrings.size(); ++i)
        FTexts << QString();
}

void TLxHostStrings::Take()
{
    for (qsizetype i = 0; i < FStrings.size(); ++i) {
        char16_t** string = FStrings[i];
        // A null entry is skipped but keeps its place, so Text(i) still matches the string at
        // position i.
        if (!string)
            continue;
        // The text is copied first, because the allocator call with 0 below frees the host's
        // block.
        FTexts[i] = KesHostText(*string);
        if (*string && FAlloc)
            FAlloc(*string, 0);
        *string = nullptr;
    }
}

// Relies on Take having run: the texts start empty, and an empty text writes null to the host's
// pointer. Without an allocator nothing is written.
void TLxHostStrings::GiveBack()
{
    for (qsizetype i = 0; i < FStrings.size(); ++i) {
        char16_t** string = FStrings[i];
        if (!string || !FAlloc)
            continue;
        const QString& text = FTexts[i];
        *string = text.isEmpty() ? nullptr : FAlloc(reinterpret_cast<const char16_t*>(text.utf16()), 1);
    }
}

QString KesHostText(const char16_t* Text)
{
    return Text ? QString::fromUtf16(Text) : QString();
}
