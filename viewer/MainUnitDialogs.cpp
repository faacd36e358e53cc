// The main window's dialogs of lxreadlg and its PDF manuals: the hooks of the commands
// and the converter results bound to the library's wrappers, the read manager's PDF
// notices shown, and the two messages of the PDF reader's windows.

#include "MainUnit.h"

#include "LxReadAcrobatMgr.h"
#include "LxReadDialogLibrary.h"
#include "LxReadManager.h"
#include "LxReadManual.h"
#include "LxReadToolbar.h"
#include "kesLxReadClientFrame.h"

#include "kesLxMessages.h"

#include "WinMessageBox.h"

void TKesLXReader000::BindDialogLibrary()
{
    if (!ShowMessageList)
        ShowMessageList = [this](const QString& Caption, const QString& Message, const QString& List,
                                 win::UINT Flags) {
            return KesShowMessageListDialog(Handle(), FReadManager.get(), Caption, Message, List, Flags);
        };
    if (!ShowContactDialog)
        ShowContactDialog = [this] { KesShowContactDialog(Handle(), FReadManager.get()); };
    // Deleting a product's or a type's manuals: the library's manual selection dialog.
    if (!ShowSelManualDialog)
        ShowSelManualDialog = [this](int Mode, TLxDocumentTreeItem* Item) {
            return KesShowSelManualDialog(Handle(), FReadManager.get(), win::BYTE(Mode), Item);
        };
    // The opener's download of a missing manual is the library's download progress
    // dialog (Kind, the file it fetched as the result, the language, the manual).
    if (!RunDownloadDialog)
        RunDownloadDialog = [this](int Kind, const QString& Manual, std::uint32_t LangId, QString& FileName) {
            return KesShowDownloadProgessDialog(Handle(), FReadManager.get(), win::BYTE(Kind), FileName, LangId,
                                                Manual);
        };
    if (!ShowPdfManual)
        ShowPdfManual = [this](TLxReadFrameCommands* Frame) {
            TLxReadManual* manual = Frame ? Frame->GetManual() : nullptr;
            if (!manual || !FReadManager)
                return;
            FReadManager->ShowPdfManual(manual->CurrentPage.isEmpty() ? manual->Model : manual->CurrentPage);
        };
    if (FReadManager && !FReadManager->OnPdfMessage)
        FReadManager->OnPdfMessage = [this](TLxReadManager* Manager, const QString& Text, int& Result,
                                            bool& DontShowAgain, bool WithCheckBox, bool Ask, win::UINT Icon) {
            const QString caption = Manager->GetText(QStringLiteral("READDLG.PDFMSG.TITLE"));
            if (!Ask) {
                Result = Manager->ShowMessageBox(Handle(), Text, caption, Icon | win::MB_SETFOREGROUND);
                return;
            }
            Manager->SetFloatingWindowsEnabled(false);
            Result = KesShowMessagePDFDialog(Handle(), Manager, caption, DontShowAgain, WithCheckBox, Icon, Text);
            Manager->SetFloatingWindowsEnabled(true);
        };
}

void TKesLXReader000::ShowPdfPage(const QString& Id)
{
    if (!FReadManager)
        return;
    // No preview of the navigation pane comes up for the page the reader is shown.
    const bool hide = frmCLIENT && frmCLIENT->HidePreviewMode;
    if (frmCLIENT) {
        frmCLIENT->HidePreviewMode = true;
        frmCLIENT->CloseBookmarkPreview();
    }
    FReadManager->ShowPdfManual(Id);
    if (frmCLIENT)
        frmCLIENT->HidePreviewMode = hide;
}

bool TKesLXReader000::HandlePdfMessage(win::UINT Msg, win::LPARAM LParam, win::LRESULT& Result)
{
    if (Msg == KesMsgShowPdfAcrobat()) {
        Result = 0;
        FReadManager->ProcessPdfRequests();
        return true;
    }
    if (Msg == KesMsgRequestCloseAcrobat()) {
        TLxReadAcrobatMgr* acrobat = FReadManager->GetAcrobatManager();
        Result = LParam != 0 ? acrobat->CloseWindows(false) : acrobat->GetWindowCount();
        return true;
    }
    return false;
}
