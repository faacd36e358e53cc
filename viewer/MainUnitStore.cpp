// Storing manual packages: the main menu's store command, which registers every package
// of a chosen folder (its sub-folders searched on request), files dropped on the window
// or on a manual page, and the download command of the main menu.

#include "MainUnit.h"

#include "LxReadDialogLibrary.h"
#include "OstDialogCtl.h"
#include "StoreUnit.h"
#include "kesLxReadManualFrame.h"

#include "LxDocumentClassPanel.h"
#include "OstDragDropCtl.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"

#include "WinFiles.h"
#include "WinMessageBox.h"

#include <QLatin1String>
#include <QScopeGuard>

#include <algorithm>

namespace {

// Collects package files from a chosen folder or a drop, writes them to a register request and
// starts the converter once that request is committed. The store, drop and download paths share
// one frame: dialog state begun, sync access waited for, work done, access returned, dialog state
// ended. Scope guards do the last two on every exit. BindStoreCommands has to run before the
// window can take drops, and FReadManager must exist for any of the paths to do anything.
constexpr auto kCaption = "Folvane Viewer";

bool HasControlCharacter(const QString& Name)
{
    return std::any_of(Name.begin(), Name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A dropped name that may go into a request: a package file that is there as a regular
// file. A name with a control character would break the request's lines.
bool IsDroppedPackage(const QString& Name)
{
    if (Name.isEmpty() || HasControlCharacter(Name) || !KesIsPackageFile(Name))
        return false;
    // A missing file gives INVALID_FILE_ATTRIBUTES; a folder whose name looks like a package, or a
    // system file, fails the second test.
    const win::DWORD attributes = win::GetFileAttributes(Name);
    return attributes != win::INVALID_FILE_ATTRIBUTES &&
           !(attributes & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_SYSTEM));
}

} // namespace

// Can be called again: the drop object is made once, while SetWindow takes the current handle each
// time. Command handlers set earlier are kept.
void TKesLXReader000::BindStoreCommands()
{
    if (!filDROP) {
        filDROP = new TOstDrapDropFiles(this);
        filDROP->SetName(QStringLiteral("filDROP"));
        filDROP->OnDropFiles = [this](vcl::TObject* Sender) {
            filDROPDropFiles(Sender, filDROP->Files()->ToStringList());
        };
    }
    filDROP->SetWindow(Handle());
    if (!StoreCommand)
        StoreCommand = [this](vcl::TObject* Sender) { mnuSTOREClick(Sender); };
    if (!DownloadCommand)
        DownloadCommand = [this](vcl::TObject* Sender) { mnuDOWNLOADClick(Sender); };
}

// Drops on a manual page take the same path as drops on the window, with the same checks.
void TKesLXReader000::BindFrameDrop(TLxReadManualFrame* Frame)
{
    if (Frame)
        Frame->OnDropFiles = [this](vcl::TObject* Sender, vcl::TStrings* Files) {
            if (Files)
                filDROPDropFiles(Sender, Files->ToStringList());
        };
}

bool TKesLXReader000::HandleDropMessage(vcl::TMessage& Message)
{
    // False before BindStoreCommands has run, so the caller can treat the message as not handled.
    return filDROP && filDROP->HandleMessage(Message);
}

void TKesLXReader000::mnuSTOREClick(vcl::TObject*)
{
    if (!FReadManager)
        return;
    UpdateMenuStates();
    FReadManager->BeginDialog();
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndDialog();
    });
    // Refused access leaves before the unlock guard exists, so nothing is released that was not
    // obtained.
    if (WaitForSyncAccess && !WaitForSyncAccess(1, 2, FReadManager->GetStateFlag(4), FReadManager->GetStateFlag(5)))
        return;
    bool changed = false;
    // Holds changed by reference, so the value at exit counts: true only after a successful
    // commit. Guards run in reverse order, giving the access back before the dialog ends.
    const auto unlock = qScopeGuard([this, &changed] { KesUnlockDataShareKind(1, changed, Handle()); });

    // Starts at the folder used last, or at the personal folder the first time.
    QString folder = FStoreFolder;
    if (folder.isEmpty())
        OstGetPersonalFolder(0, nullptr, folder);
    if (!KesSelectFolder(this, FReadManager->GetText(QStringLiteral("READER.STORE.MSG")), folder, false,
                         KesFolderBrowseFlags, KesFolderDialogOptions))
        return;
    auto noPackages = [this] {
        FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.STORE.NOEMA")),
                                     QLatin1String(kCaption), win::MB_ICONINFORMATION);
    };
    if (!OstDirectoryExistsOnReadyDrive(folder, 0)) {
        noPackages();
        return;
    }
    // Remembered only once the folder proved reachable, so a bad choice does not become the next
    // starting point.
    FStoreFolder = folder;
    TKesRegisterRequest request(Handle());
    if (!request.Create())
        return;
    bool hasSubFolders = false;
    // This first pass covers the chosen folder alone and reports whether sub-folders exist; they
    // are searched only after a yes.
    bool found = KesListPackageFiles(request, folder, hasSubFolders);
    if (!found) {
        bool cancelled = false;
        if (hasSubFolders) {
            if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.STORE.NOEMAQRY")),
                                             QLatin1String(kCaption), win::MB_YESNO | win::MB_ICONQUESTION)
                != win::IDYES) {
                request.Discard();
                return;
            }
            FReadManager->SetFloatingWindowsEnabled(false);
            found = KesShowStoreProgress(Handle(), FReadManager.get(), &request, cancelled, folder, OnStoreWindow);
            FReadManager->SetFloatingWindowsEnabled(true);
        }
        // Cancelling the progress window is the user's own choice and brings no message about
        // missing packages.
        if (!found && !cancelled)
            noPackages();
    }
    if (!found) {
        request.Discard();
        return;
    }
    if (!request.Commit())
        return;
    changed = true;
    // Started only after the commit, so a discarded or failed request never launches the
    // converter.
    KesStartDBConverter(Handle(), OstQuoteCommandArgument(QStringLiteral("-m:regepub")), false);
}

void TKesLXReader000::filDROPDropFiles(vcl::TObject* Sender, const QStringList& Files)
{
    // Drops are ignored while pnlENABLED is switched off.
    if (!Sender || !FReadManager || !pnlENABLED || !pnlENABLED->GetCtrlEnabled())
        return;
    // Names are sorted out before the dialog state and the access wait, so a drop without packages
    // disturbs nothing. Of three files with one text file among them, two go on and the third is
    // skipped silently.
    QStringList packages;
    for (const QString& name : Files) {
        const QString file = OstStripPathPrefix(name.trimmed());
        if (IsDroppedPackage(file))
            packages << file;
    }
    if (packages.isEmpty())
        return;
    UpdateMenuStates();
    FReadManager->BeginDialog();
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndDialog();
    });
    if (WaitForSyncAccess && !WaitForSyncAccess(1, 2, FReadManager->GetStateFlag(4), FReadManager->GetStateFlag(5)))
        return;
    const auto unlock = qScopeGuard([this] { KesUnlockDataShareKind(1, false, Handle()); });
    TKesRegisterRequest request(Handle());
    if (!request.Create())
        return;
    // All or nothing: one line that cannot be written discards the whole request.
    for (const QString& file : packages)
        if (!request.WriteLine(file)) {
            request.Discard();
            return;
        }
    if (request.Commit())
        KesStartDBConverter(Handle(), OstQuoteCommandArgument(QStringLiteral("-m:regepub")), false);
}

void TKesLXReader000::mnuDOWNLOADClick(vcl::TObject* Sender)
{
    // The flag keeps a second click from starting another download while the first is still
    // waiting or showing its dialog.
    if (FDownloadMenuBusy || !FReadManager)
        return;
    FDownloadMenuBusy = true;
    UpdateMenuStates();
    FReadManager->BeginDialog();
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndDialog();
        UpdateMenuStates();
        if (UpdateCommandState)
            UpdateCommandState(false);
        // Lowered last, so a click that arrives during the menu and command updates above is still
        // ignored.
        FDownloadMenuBusy = false;
    });
    if (WaitForSyncAccess && !WaitForSyncAccess(1, 2, FReadManager->GetStateFlag(4), FReadManager->GetStateFlag(5)))
        return;
    // The dialog's yes only hands the list to the download service, which changes the
    // library later under its own access: the access is given back unchanged.
    const auto unlock = qScopeGuard([this] { KesUnlockDataShareKind(1, false, Handle()); });
    // The sender picks the mode: mnuUPDATEDOWN asks for 0 and needs stored documents, or a message
    // says there are none. Any other sender opens the dialog with 1 and needs no documents.
    if (Sender != mnuUPDATEDOWN) {
        KesShowDownloadDialog(Handle(), FReadManager.get(), 1, nullptr, 0);
    } else if (Navigation.Products && Navigation.Products->HasDocuments(false)) {
        KesShowDownloadDialog(Handle(), FReadManager.get(), 0, nullptr, 0);
    } else {
        FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.SELECT.ALLUPD.NOMANS")),
                                     QLatin1String(kCaption), win::MB_ICONINFORMATION);
    }
}
