// The main window's menus: the main menu behind btnMENU and F10 with its settings,
// function, window and help entries, and the tab list behind btnTABM and F12.

#include "MainUnit.h"

#include "LxReadAcrobatMgr.h"
#include "LxReadDialogLibrary.h"
#include "LxReadManual.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxDocumentClassPanel.h"
#include "LxReadPageFindFrame.h"
#include "OstGraphicButton.h"
#include "OstMenuCtl.h"
#include "kesLxReadBitBtn.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadPanel.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxSettings.h"

#include "VclClipbrd.h"
#include "VclMenus.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

#include <QLatin1String>
#include <QScopeGuard>

#include <algorithm>

namespace {

// The function keys F3 to F12 follow F1.
constexpr win::WORD kVK_F3 = vcl::VK_F1 + 2, kVK_F4 = vcl::VK_F1 + 3, kVK_F5 = vcl::VK_F1 + 4, kVK_F6 = vcl::VK_F1 + 5,
                    kVK_F7 = vcl::VK_F1 + 6, kVK_F8 = vcl::VK_F1 + 7, kVK_F9 = vcl::VK_F1 + 8, kVK_F11 = vcl::VK_F1 + 10,
                    kVK_F12 = vcl::VK_F1 + 11;

// The title of this file's message boxes; it is not translated.
constexpr auto kCaption = "Folvane Viewer";

// Ties an entry to its language key by pointer to member. LabelMainMenu uses each item without a
// null test, so an entry added to the table must also be created in BuildMainMenu. Separators are
// left out and so keep their dash.
struct MenuText {
    vcl::TMenuItem* TKesLXReader000::* Item;
    const char* Key;
};

// The language key of each entry's caption; its hint is the key with ".HINT".
const MenuText kMenuTexts[] = {
    {&TKesLXReader000::mnuSTORE, "READER.MENU.STORE"},
    {&TKesLXReader000::mnuEALLDEL, "READER.MENU.EADEL"},
    {&TKesLXReader000::mnuDOWNLOAD, "READER.MENU.DOWNLOAD"},
    {&TKesLXReader000::mnuNEWDOWN, "READER.MENU.NEWDOWN"},
    {&TKesLXReader000::mnuUPDATEDOWN, "READER.MENU.UPDATEDOWN"},
    {&TKesLXReader000::mnuIMPEXP, "READER.MENU.IMPEXP"},
    {&TKesLXReader000::mnuIMPORT, "READER.MENU.IMPORT"},
    {&TKesLXReader000::mnuEXPORT, "READER.MENU.EXPORT"},
    {&TKesLXReader000::mnuFUNC, "READER.MENU.FUNC"},
    {&TKesLXReader000::mnuFHELP, "READER.MFUNC.HELP"},
    {&TKesLXReader000::mnuFOFIND, "READER.MFUNC.FIND"},
    {&TKesLXReader000::mnuFTREH, "READER.MFUNC.TREH"},
    {&TKesLXReader000::mnuFSYNC, "READER.MSYNC.TREH"},
    {&TKesLXReader000::mnuFPROD, "READER.MFUNC.PROD"},
    {&TKesLXReader000::mnuFCLST, "READER.MFUNC.CLST"},
    {&TKesLXReader000::mnuFTOCS, "READER.MFUNC.TOCS"},
    {&TKesLXReader000::mnuFTOPH, "READER.MFUNC.TOPH"},
    {&TKesLXReader000::mnuFSTAH, "READER.MFUNC.STAH"},
    {&TKesLXReader000::mnuFMENU, "READER.MFUNC.MENU"},
    {&TKesLXReader000::mnuFDOCO, "READER.MFUNC.DOCO"},
    {&TKesLXReader000::mnuFTLST, "READER.MFUNC.TLST"},
    {&TKesLXReader000::mnuWIND, "READER.MENU.WIND"},
    {&TKesLXReader000::mnuWHORZ, "READER.MWIND.HORZ"},
    {&TKesLXReader000::mnuWVERT, "READER.MWIND.VERT"},
    {&TKesLXReader000::mnuWCASC, "READER.MWIND.CASC"},
    {&TKesLXReader000::mnuWTILE, "READER.MWIND.TILE"},
    {&TKesLXReader000::mnuWICON, "READER.MWIND.ICON"},
    {&TKesLXReader000::mnuWCLOSE, "READER.MWIND.CLOSE"},
    {&TKesLXReader000::mnuENV, "READER.MENU.ENV"},
    {&TKesLXReader000::mnuEAIMAI, "READER.MENU.EAIMAI"},
    {&TKesLXReader000::mnuEFONT, "READER.MENU.EFONT"},
    {&TKesLXReader000::mnuESHARE, "READER.MENU.ESHARE"},
    {&TKesLXReader000::mnuEGIDE, "READER.MENU.EGIDE"},
    {&TKesLXReader000::mnuEHIDE, "READER.MENU.EHIDE"},
    {&TKesLXReader000::mnuEPDF, "READER.MENU.EPDF"},
    {&TKesLXReader000::mnuESSL, "READER.MENU.ESSL"},
    {&TKesLXReader000::mnuELANG, "READER.MENU.ELANG"},
    {&TKesLXReader000::mnuPLOT, "READER.MENU.PLOT"},
    {&TKesLXReader000::mnuHELP, "READER.MENU.HELP"},
    {&TKesLXReader000::mnuHTOPC, "READER.MHELP.TOPC"},
    {&TKesLXReader000::mnuHABUT, "READER.MHELP.ABUT"},
    {&TKesLXReader000::mnuCONT, "READER.MENU.CONT"},
};

// Climbs from the focused control through its parents, so focus on a nested control counts for the
// container, as does focus on the container itself. With no focus or no container the answer is
// false.
bool HasFocusIn(vcl::TWinControl* Focused, vcl::TControl* Container)
{
    for (vcl::TControl* c = Focused; c && Container; c = c->GetParent())
        if (c == Container)
            return true;
    return false;
}

} // namespace

// Creates the entries without captions; LabelMainMenu supplies them once texts are there. It also
// connects the two menu buttons and the window's keyboard and wheel handlers. It must run before
// BuildLanguageMenu, which needs mnuELANG.
void TKesLXReader000::BuildMainMenu()
{
    mnuMAIN = new vcl::TPopupMenu(this);
    mnuMAIN->SetName(QStringLiteral("mnuMAIN"));
    mnuMAIN->OnPopup = [this](vcl::TObject* Sender) { mnuMAINPopup(Sender); };
    // Creates one entry under Parent. Click may be null, either for an entry that only opens a
    // submenu or for one whose handler is set separately afterwards.
    auto add = [this](vcl::TMenuItem* Parent, const char* Name, void (TKesLXReader000::*Click)(vcl::TObject*),
                      vcl::TShortCut Key = vcl::scNone) {
        auto* item = new TOstMenuItem(this);
        item->SetName(QLatin1String(Name));
        item->ShortCut = Key;
        if (Click)
            item->OnClick = [this, Click](vcl::TObject* Sender) { (this->*Click)(Sender); };
        Parent->Add(item);
        return item;
    };
    // A caption of a single dash is what makes the entry a separator line.
    auto line = [&add](vcl::TMenuItem* Parent, const char* Name) {
        vcl::TMenuItem* item = add(Parent, Name, nullptr);
        item->Caption = QStringLiteral("-");
        return item;
    };
    using T = TKesLXReader000;
    vcl::TMenuItem* top = mnuMAIN->Items();
    mnuSTORE = add(top, "mnuSTORE", nullptr);
    // The hook is looked at when the entry is clicked, not now, so it can be set or changed after
    // the menu is built. While it is empty the click does nothing.
    mnuSTORE->OnClick = [this](vcl::TObject* Sender) {
        if (StoreCommand)
            StoreCommand(Sender);
    };
    mnuEALLDEL = add(top, "mnuEALLDEL", &T::MenuEnvClick);
    mnuDOWNLOAD = add(top, "mnuDOWNLOAD", nullptr);
    mnuNEWDOWN = add(mnuDOWNLOAD, "mnuNEWDOWN", nullptr);
    mnuUPDATEDOWN = add(mnuDOWNLOAD, "mnuUPDATEDOWN", nullptr);
    for (vcl::TMenuItem* item : {mnuNEWDOWN, mnuUPDATEDOWN})
        item->OnClick = [this](vcl::TObject* Sender) {
            if (DownloadCommand)
                DownloadCommand(Sender);
        };
    mnuIMPEXP = add(top, "mnuIMPEXP", nullptr);
    mnuIMPORT = add(mnuIMPEXP, "mnuIMPORT", nullptr);
    mnuEXPORT = add(mnuIMPEXP, "mnuEXPORT", nullptr);
    for (vcl::TMenuItem* item : {mnuIMPORT, mnuEXPORT})
        item->OnClick = [this](vcl::TObject* Sender) {
            // Unlike the store and download entries, these have a built-in action:
            // ImportExportClick runs when no hook is set.
            if (ImportExportCommand)
                ImportExportCommand(Sender);
            else
                ImportExportClick(Sender);
        };
    mnuML0 = line(top, "mnuML0");
    mnuFUNC = add(top, "mnuFUNC", nullptr);
    mnuFHELP = add(mnuFUNC, "mnuFHELP", &T::MenuFuncClick, vcl::VK_F1);
    mnuFOFIND = add(mnuFUNC, "mnuFOFIND", &T::MenuFuncClick, kVK_F3);
    mnuFTREH = add(mnuFUNC, "mnuFTREH", &T::MenuFuncClick, kVK_F4);
    mnuFSYNC = add(mnuFUNC, "mnuFSYNC", &T::MenuFuncClick, kVK_F5);
    mnuFPROD = add(mnuFUNC, "mnuFPROD", &T::MenuFuncClick, kVK_F6);
    // Shares F7 with mnuFTOCS. UpdateFunctionMenu shows one of the two and hides the other,
    // depending on the kind of the docked panel.
    mnuFCLST = add(mnuFUNC, "mnuFCLST", &T::MenuFuncClick, kVK_F7);
    mnuFTOCS = add(mnuFUNC, "mnuFTOCS", &T::MenuFuncClick, kVK_F7);
    mnuFTOPH = add(mnuFUNC, "mnuFTOPH", &T::MenuFuncClick, kVK_F8);
    mnuFSTAH = add(mnuFUNC, "mnuFSTAH", &T::MenuFuncClick, kVK_F9);
    mnuFMENU = add(mnuFUNC, "mnuFMENU", &T::MenuFuncClick, vcl::VK_F10);
    mnuFDOCO = add(mnuFUNC, "mnuFDOCO", &T::MenuFuncClick, kVK_F11);
    mnuFTLST = add(mnuFUNC, "mnuFTLST", &T::MenuFuncClick, kVK_F12);
    mnuWIND = add(top, "mnuWIND", nullptr);
    mnuWHORZ = add(mnuWIND, "mnuWHORZ", &T::MenuWindClick);
    mnuWVERT = add(mnuWIND, "mnuWVERT", &T::MenuWindClick);
    mnuWCASC = add(mnuWIND, "mnuWCASC", &T::MenuWindClick);
    mnuWTILE = add(mnuWIND, "mnuWTILE", &T::MenuWindClick);
    mnuWICON = add(mnuWIND, "mnuWICON", &T::MenuWindClick);
    mnuWL1 = line(mnuWIND, "mnuWL1");
    mnuWCLOSE = add(mnuWIND, "mnuWCLOSE", &T::MenuWindClick);
    mnuENV = add(top, "mnuENV", nullptr);
    mnuEAIMAI = add(mnuENV, "mnuEAIMAI", &T::MenuEnvClick);
    mnuEFONT = add(mnuENV, "mnuEFONT", &T::MenuEnvClick);
    mnuESHARE = add(mnuENV, "mnuESHARE", &T::MenuEnvClick);
    mnuEL1 = line(mnuENV, "mnuEL1");
    mnuEGIDE = add(mnuENV, "mnuEGIDE", &T::MenuEnvClick);
    mnuEHIDE = add(mnuENV, "mnuEHIDE", &T::MenuEnvClick);
    mnuEPDF = add(mnuENV, "mnuEPDF", &T::MenuEnvClick);
    mnuEL2 = line(mnuENV, "mnuEL2");
    mnuESSL = add(mnuENV, "mnuESSL", &T::MenuEnvClick);
    // The language menu fills this submenu with its entries.
    mnuELANG = add(top, "mnuELANG", nullptr);
    mnuML1 = line(top, "mnuML1");
    // Goes to the same handler as the window's navigation buttons, as mnuCONT does; that handler
    // has to tell its senders apart.
    mnuPLOT = add(top, "mnuPLOT", &T::ButtonNavigatClick);
    mnuML2 = line(top, "mnuML2");
    mnuHELP = add(top, "mnuHELP", nullptr);
    mnuHTOPC = add(mnuHELP, "mnuHTOPC", &T::MenuHelpClick);
    mnuHABUT = add(mnuHELP, "mnuHABUT", &T::MenuHelpClick);
    mnuCONT = add(top, "mnuCONT", &T::ButtonNavigatClick);

    // Stays empty here: btnTABMClick fills it anew each time it opens.
    mnuTABS = new vcl::TPopupMenu(this);
    mnuTABS->SetName(QStringLiteral("mnuTABS"));
    mnuTABS->Alignment = vcl::paRight;
    // The menu is opened by code alone; a right click does not bring it up by itself.
    mnuTABS->AutoPopup = false;

    btnMENU->OnClick = [this](vcl::TObject* Sender) { ButtonMenuClick(Sender); };
    // A button that already exists is kept and only gets its click handler.
    if (!btnTABM) {
        // The tab list's button at the right end of the tab bar.
        btnTABM = new TOstGraphicButton(this);
        btnTABM->SetName(QStringLiteral("btnTABM"));
        btnTABM->SetParent(barTABS);
        btnTABM->SetAlign(vcl::alRight);
        btnTABM->SetWidth(20);
        btnTABM->SetCaption(QStringLiteral("\u25BE"));
        btnTABM->SetShowHint(true);
    }
    btnTABM->OnClick = [this](vcl::TObject* Sender) { btnTABMClick(Sender); };

    OnKeyDown = [this](vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift) {
        FormKeyDown(Sender, Key, Shift);
    };
    OnKeyUp = [this](vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift) { FormKeyUp(Sender, Key, Shift); };
    OnMouseWheel = [this](vcl::TObject* Sender, vcl::TShiftState Shift, int Delta, vcl::TPoint At, bool& Handled) {
        FormMouseWheel(Sender, Shift, Delta, At, Handled);
    };
    // A negative result means the key is down at this moment. It records an F1 already held while
    // the window is being built; MenuFuncClick clears the flag when it handles the help entry.
    FF1Held = vcl::GetAsyncKeyState(vcl::VK_F1) < 0;
}

// Can be called again after each language change, since it only overwrites captions and hints.
// Without texts or a menu it does nothing.
void TKesLXReader000::LabelMainMenu()
{
    if (!FReadManager || !mnuMAIN)
        return;
    for (const MenuText& t : kMenuTexts) {
        const QString key = QLatin1String(t.Key);
        vcl::TMenuItem* item = this->*(t.Item);
        OstSetMenuItem(item, FReadManager->GetText(key), FReadManager->GetText(key + QStringLiteral(".HINT")),
                       vcl::scNone);
    }
    if (btnMENU)
        btnMENU->Hint = FReadManager->GetText(QStringLiteral("READER.MAIN.MENU.HINT"));
    // Takes the hint of the tab list's function entry, so button and entry explain themselves
    // alike until RelabelMainWindow applies its own table.
    if (btnTABM)
        btnTABM->Hint = FReadManager->GetText(QStringLiteral("READER.MFUNC.TLST.HINT"));
}

// In screen coordinates from either source. The hook, when set, stands in for the real cursor.
vcl::TPoint TKesLXReader000::MousePosition() const
{
    if (CursorPos)
        return CursorPos();
    vcl::TPoint p;
    vcl::GetCursorPos(&p);
    return p;
}

// ---------------------------------------------------------------------------------------
// The main menu

void TKesLXReader000::UpdateMenuStates()
{
    if (!FReadManager)
        return;
    // The guard pairs this with EndBusy on both ways out, including the early return when there is
    // no menu.
    FReadManager->BeginBusy();
    const auto done = qScopeGuard([this] { FReadManager->EndBusy(); });
    // Done before the menu is tested, because callers such as EditFuzzyWords and DeleteAllManuals
    // call this method for fresh state flags, which they read right after it.
    FReadManager->UpdateStateFlags(true);
    if (!mnuMAIN)
        return;
    for (vcl::TMenuItem* item : {mnuEAIMAI, mnuSTORE, mnuNEWDOWN, mnuIMPORT, mnuEXPORT, mnuESHARE, mnuELANG})
        item->Enabled = true;
    mnuUPDATEDOWN->Enabled = FReadManager->GetStateFlag(10);
    // A submenu's entry is derived from its children, so it must be set after them. As mnuNEWDOWN
    // was enabled just above, this gives true even when flag 10 is off.
    mnuDOWNLOAD->Enabled = mnuNEWDOWN->Enabled || mnuUPDATEDOWN->Enabled;
    mnuEGIDE->Enabled = mnuDOWNLOAD->Enabled;
    mnuEALLDEL->Enabled = FReadManager->GetStateFlag(0);
    mnuIMPEXP->Enabled = mnuIMPORT->Enabled || mnuEXPORT->Enabled;
    mnuFSYNC->Enabled = FReadManager->GetStateFlag(1);
}

void TKesLXReader000::UpdateFunctionMenu()
{
    if (!mnuMAIN)
        return;
    // Without a client frame or dock there is no kind to read, and the menu then shows mnuFCLST as
    // it does for kinds other than 1.
    const TLxPanelDockControler* dock = frmCLIENT ? frmCLIENT->GetDockControler() : nullptr;
    const bool contents = dock && dock->Kind == 1;
    mnuFTOCS->Visible = contents;
    mnuFCLST->Visible = !contents;
    // The marks are the inverse of the buttons' state: an entry is checked while its button is up.
    mnuFPROD->Checked = !btnPROD->GetDown();
    mnuFCLST->Checked = !btnCLST->GetDown();
    mnuFTOCS->Checked = !btnTOCS->GetDown();
    if (FReaderControl) {
        mnuFTOPH->Checked = FReaderControl->GetBarsHidden();
        mnuFSTAH->Checked = FReaderControl->GetStatusHidden();
        mnuFTREH->Checked = FReaderControl->GetPanesHidden();
        mnuFDOCO->Checked = FReaderControl->GetFullView();
    }
}

// Brings states and marks up to date each time the menu opens, so other code may change the
// settings behind them without touching the menu.
void TKesLXReader000::mnuMAINPopup(vcl::TObject*)
{
    UpdateMenuStates();
    UpdateFunctionMenu();
    mnuEHIDE->Checked = KesIsHintNoAgain();
    if (FReadManager)
        mnuEPDF->Checked = FReadManager->GetAcrobatManager()->GetHideNotice();
    // Checked while downloads use SSL.
    mnuESSL->Checked = !KesIsHttpSSLDisabled();
    // Asked again at each opening, so a printer added or removed while the viewer runs is noticed.
    FPrinterAvailable = KesPrinterExists();
    TLxReadManualFrame* frame = GetActiveManualFrame();
    // Printing needs an active manual, an open tab, a printer and a current page. The frame is
    // tested first, so its page is not asked for when no manual is active.
    mnuPLOT->Enabled = frame && tabPAGE->GetTabs()->Count() > 0 && FPrinterAvailable && frame->HasCurrentPage();
    // Keeps the button in step with the entry, though only as of the last time the menu was
    // opened.
    btnPLOT->SetBtnEnabled(mnuPLOT->Enabled);
}

void TKesLXReader000::ButtonMenuClick(vcl::TObject*)
{
    if (!mnuMAIN || !btnMENU)
        return;
    UpdateFunctionMenu();
    // The upper right corner of the button, so the menu opens beside it and not over it.
    const vcl::TPoint at = btnMENU->ClientToScreen(vcl::Point(btnMENU->GetWidth(), 0));
    mnuMAIN->Popup(at.X, at.Y);
}

void TKesLXReader000::StatusButtonClick(vcl::TObject*)
{
    if (!FReadManager)
        return;
    // Copied before the message is built, so the page id is already on the clipboard when the box
    // reports it.
    vcl::Clipboard()->SetAsText(FStatusPageId);
    QString text = FReadManager->GetText(QStringLiteral("READER.MAIN.COPYPAGEID"));
    // Puts the page id in every place marked %s; a translation without the mark is shown as it is.
    text.replace(QStringLiteral("%s"), FStatusPageId);
    FReadManager->ShowMessageBox(Handle(), text, QLatin1String(kCaption), win::MB_ICONINFORMATION);
}

// Serves the entries that name it in BuildMainMenu and tells them apart by the sender's address.
// The methods it calls use FReadManager without testing it, so they rely on the test made here.
void TKesLXReader000::MenuEnvClick(vcl::TObject* Sender)
{
    if (!FReadManager || !Sender)
        return;
    if (Sender == mnuEAIMAI) {
        EditFuzzyWords();
    } else if (Sender == mnuESHARE) {
        ChangeDataShareSettings();
    } else if (Sender == mnuEFONT) {
        ChangeFont();
    } else if (Sender == mnuEGIDE) {
        if (ShowDownloadGuide)
            ShowDownloadGuide();
    } else if (Sender == mnuEHIDE) {
        // The mark is flipped first and then stored, so menu and setting agree. mnuMAINPopup reads
        // the setting back at the next opening.
        mnuEHIDE->Checked = !mnuEHIDE->Checked;
        KesSetHintNoAgain(mnuEHIDE->Checked);
        FHintShown = true;
    } else if (Sender == mnuEPDF) {
        mnuEPDF->Checked = !mnuEPDF->Checked;
        FReadManager->GetAcrobatManager()->SetHideNotice(mnuEPDF->Checked, true);
    } else if (Sender == mnuESSL) {
        mnuESSL->Checked = !mnuESSL->Checked;
        // The sense is reversed: the mark says SSL is in use, the setting says it is off.
        // Unchecking the entry therefore stores true.
        KesSetHttpSSLDisabled(!mnuESSL->Checked);
    } else if (Sender == mnuEALLDEL) {
        DeleteAllManuals();
    }
}

void TKesLXReader000::EditFuzzyWords()
{
    // Floating windows are disabled for as long as the dialog is open; the guard below enables
    // them again, also when access is refused.
    FReadManager->SetFloatingWindowsEnabled(false);
    UpdateMenuStates();
    FReadManager->BeginDialog();
    const auto done = qScopeGuard([this] {
        FReadManager->EndDialog();
        FReadManager->SetFloatingWindowsEnabled(true);
    });
    // With no hook set, access counts as granted. A refusal returns before the unlock guard
    // exists, so a lock that was not obtained is not released.
    if (WaitForSyncAccess && !WaitForSyncAccess(6, 3, FReadManager->GetStateFlag(6), false))
        return;
    bool changed = false;
    // Takes changed by reference, so it reports the value the dialog left and not the false of
    // this moment. Guards run in reverse order: the data is unlocked first, then the dialog state
    // ends.
    const auto unlock = qScopeGuard([this, &changed] { KesUnlockDataShareKind(6, changed, Handle()); });
    // 2 stands for fuzzy search on and 1 for off. After the dialog a value of 0 or less means the
    // setting is left alone; for instance, 1 on return switches it off everywhere below.
    std::int32_t mode = KesIsFuzzyEnabled() ? 2 : 1;
    changed = KesShowAimaiDialog(Handle(), FReadManager.get(), mode) != 0;
    if (mode <= 0)
        return;
    KesSetFuzzyEnabled(mode == 2);
    if (FSearchFrame)
        FSearchFrame->SetAimaiState(mode == 2);
    // The stored setting does not reach open pages by itself, so each manual in a tab is told.
    // Tabs holding something else are passed over.
    for (int i = 0; tabPAGE && i < tabPAGE->GetTabs()->Count(); ++i)
        if (auto* frame = dynamic_cast<TLxReadManualFrame*>(tabPAGE->GetTabs()->GetItem(i)->GetTabSheet()))
            frame->SetFuzzyMode(mode == 2);
}

// Sent on each relabelling and after the share settings change. FReadManager is not tested here;
// both callers have done so or were reached through a method that did.
void TKesLXReader000::SendMainLanguageToDataShare()
{
    // The effective main language: the first one in two-language mode, never 0xFFFF.
    KesDatShareSendMessage(0, KesDatSrvReqMainLanguage,
                           win::LPARAM(KesSelectionMainLangId(FReadManager->GetSelection(), false)), false, false);
}

void TKesLXReader000::ChangeDataShareSettings()
{
    UpdateMenuStates();
    // Reads the flags that UpdateMenuStates has just refreshed, so that call must stay in front.
    // If access is refused, the dialog is not shown.
    if (WaitForSyncAccess
        && !WaitForSyncAccess(0, 5, FReadManager->GetStateFlag(9), FReadManager->GetStateFlag(5)))
        return;
    FReadManager->SetFloatingWindowsEnabled(false);
    const bool changed =
        ShowDataShareDialog ? ShowDataShareDialog() : KesShowDataShareDialog(Handle(), FReadManager.get());
    FReadManager->SetFloatingWindowsEnabled(true);
    if (!changed)
        return;
    // Sent only after a confirmed change, with the language going out before the request to update
    // the references.
    SendMainLanguageToDataShare();
    KesDatShareSendMessage(0, KesDatSrvReqUpdateRefer, win::LPARAM(Handle()), false, false);
}

// Applies the chosen font in a fixed order: store it, publish it in the running state, let the
// read manager take it from there, then redraw with ApplyFontAndLanguage.
void TKesLXReader000::ChangeFont()
{
    QString name = Font()->GetName();
    std::int32_t size = Font()->GetSize();
    FReadManager->SetFloatingWindowsEnabled(false);
    const bool chosen = KesShowFontDialog(Handle(), FReadManager.get(), name, size);
    FReadManager->SetFloatingWindowsEnabled(true);
    // An empty name is handled like a cancelled dialog, so a nameless font is not stored.
    if (!chosen || name.isEmpty())
        return;
    pnlENABLED->SetTermEnabled(false);
    // Created before the long part starts, so the window is enabled again when the method ends.
    const auto enable = qScopeGuard([this] {
        pnlENABLED->SetTermEnabled(true);
        OstProcessMessages(0);
    });
    // Starts from the font in use, so the fields other than name and size keep their values.
    TOstFontRec font = FReadManager->GetUserInterfaceFont();
    font.Name = name;
    font.Size = size;
    // Stored for the current language selection, so each language can have a font of its own.
    KesWriteUserFont(FReadManager->GetSelection(), font);
    KesWriteRunningState(Handle(), FReadManager->GetSelection(), font, EngToolMode());
    Font()->SetName(name);
    Font()->SetSize(size);
    // The read manager takes the font from the running state just written.
    if (FLanguage)
        FReadManager->LoadFrom(*FLanguage, Handle());
    // The language is the same, so the texts and trees are not loaded again.
    ApplyFontAndLanguage(false);
    if (FontChanged)
        FontChanged();
}

void TKesLXReader000::DeleteAllManuals()
{
    bool changed = false;
    UpdateMenuStates();
    FReadManager->BeginDialog();
    // A missing hook counts as granted. The unlocking stands inside the granted branch, so a
    // refused lock is not given back.
    bool granted = !WaitForSyncAccess
                   || WaitForSyncAccess(1, 2, FReadManager->GetStateFlag(4), FReadManager->GetStateFlag(5));
    if (granted) {
        // Asks the product tree before opening the dialog; with nothing to delete the user gets a
        // message instead.
        if (Navigation.Products && Navigation.Products->HasDocuments(false)) {
            changed = ShowSelManualDialog ? ShowSelManualDialog(0, nullptr)
                                          : KesShowSelManualDialog(Handle(), FReadManager.get(), 0, nullptr);
        } else {
            FReadManager->ShowMessageBox(Handle(),
                                         FReadManager->GetText(QStringLiteral("READER.SELECT.ALLDEL.NOMANS")),
                                         QLatin1String(kCaption), win::MB_ICONINFORMATION);
        }
        // Reached after the dialog and after the message alike, since the lock was obtained in
        // both cases.
        KesUnlockDataShareKind(1, changed, Handle());
    }
    FReadManager->EndDialog();
    // Comes after the unlocking and after EndDialog, so the reload does not run while this viewer
    // holds the data or counts as having a dialog open.
    if (changed)
        ReloadTreesWaiting(false, false, true, false);
}

void TKesLXReader000::ImportExportClick(vcl::TObject* Sender)
{
    if (!FReadManager)
        return;
    // Any sender other than mnuIMPORT is taken as an export.
    const bool import = Sender == mnuIMPORT;
    // The same number asks for access and releases it, 2 for an import and 3 for an export, so
    // both calls have to keep using this variable.
    const int method = import ? 2 : 3;
    FReadManager->SetFloatingWindowsEnabled(false);
    CloseTextViewer();
    UpdateMenuStates();
    FReadManager->BeginDialog();
    if (!WaitForSyncAccess || WaitForSyncAccess(method, 4, FReadManager->GetStateFlag(7), FReadManager->GetStateFlag(5))) {
        // An import's own windows do not count as this viewer's open dialogs.
        FReadManager->ImportRunning = import;
        KesShowImportExportDialog(Handle(), FReadManager.get(), import ? 1 : 0, nullptr);
        KesUnlockDataShareKind(method, false, Handle());
    }
    FReadManager->EndDialog();
    // Cleared whether or not access was granted, so later dialogs count again.
    FReadManager->ImportRunning = false;
    FReadManager->SetFloatingWindowsEnabled(true);
}

void TKesLXReader000::CloseTextViewer()
{
    // The window may have been closed by the user meanwhile, so the handle is checked first. The
    // close request does not wait for an answer, and the handle is forgotten in either case.
    if (FTextViewerWindow && win::IsWindow(FTextViewerWindow))
        win::SendNotifyMessage(FTextViewerWindow, win::WM_CLOSE, 0, 0);
    FTextViewerWindow = 0;
}

// ---------------------------------------------------------------------------------------
// Function entries and help

void TKesLXReader000::ShowHelpKey(const QString& Key)
{
    // The hook receives the language key itself. The built-in way looks up the text under that key
    // and hands it over as the topic, so the translations decide which page of the help file
    // opens.
    if (ShowHelpTopic) {
        ShowHelpTopic(Key);
        return;
    }
    OstShowHtmlHelpTopic(0, FReadManager->GetHelpFile(true), FReadManager->GetText(Key),
                         win::DWORD(FReadManager->GetCodePage()));
}

// Picks the help topic for where the user is. The first match wins: the welcome page whatever has
// the focus, then the client's trees, the search frame, the active manual, and last the general
// topic.
QString TKesLXReader000::FocusedHelpKey()
{
    if (FSearchFrame && IsSearchTabActive() && FSearchFrame->GetShowMode() == mrssWELCOME)
        return QStringLiteral("READER.HELP.WELCOME");
    vcl::TWinControl* focused = GetActiveControl();
    if (frmCLIENT) {
        if (HasFocusIn(focused, frmCLIENT->vewPRODUCT))
            return QStringLiteral("READER.HELP.PRODUCT");
        if (HasFocusIn(focused, frmCLIENT->vewTYPES))
            return QStringLiteral("READER.HELP.PROTYPE");
        if (HasFocusIn(focused, frmCLIENT->vewDOCUMENTS))
            return QStringLiteral("READER.HELP.PRODOCS");
        if (HasFocusIn(focused, frmCLIENT->vewBMARK))
            return QStringLiteral("READER.HELP.BOOKMARK");
        if (HasFocusIn(focused, frmCLIENT->vewCOMMENT))
            return QStringLiteral("READER.HELP.COMMENT");
    }
    if (FSearchFrame) {
        if (HasFocusIn(focused, FSearchFrame->vewCLST))
            return QStringLiteral("READER.HELP.CHECKLIST");
        // Only the input field and its two buttons count as the find box; focus elsewhere in the
        // search frame falls through to the tests below.
        if (TLxReadFindFrame* box = FSearchFrame->boxFIND;
            box && (focused == box->edtFIND || focused == static_cast<vcl::TWinControl*>(box->btnFLTR)
                                        || focused == static_cast<vcl::TWinControl*>(box->btnTERM))) {
            // The filter chosen in the box selects the topic, several filters sharing one; a kind
            // not listed gets the general search topic.
            switch (box->GetFilterKind()) {
            case msksERR: return QStringLiteral("READER.HELP.FNDERR");
            case msksSM:
            case msksSD:
            case msksSB:
            case msksSW:
            case msksSASM:
            case msksSASD: return QStringLiteral("READER.HELP.FNDSMBDW");
            case msksCMD: return QStringLiteral("READER.HELP.FNDCMD");
            case msksID: return QStringLiteral("READER.HELP.FNDPAGE");
            case msksNOTE: return QStringLiteral("READER.HELP.FNDNOTE");
            default: return QStringLiteral("READER.HELP.ALLFIND");
            }
        }
    }
    if (TLxReadManualFrame* frame = GetActiveManualFrame()) {
        // Asked before the content view, so a focused find box in the page gets its own topic.
        if (frame->boxFIND && frame->boxFIND->IsFindBoxFocused())
            return QStringLiteral("READER.HELP.PAGEFIND");
        if (HasFocusIn(focused, frame->GetContentView()))
            return QStringLiteral("READER.HELP.CONTENT");
    }
    return QStringLiteral("READER.HELP.TOPIC");
}

void TKesLXReader000::MenuFuncClick(vcl::TObject* Sender)
{
    // The handler of the function entries. Without FReaderControl none of them acts, not even
    // those that do not use it.
    if (!Sender || !FReaderControl)
        return;
    if (Sender == mnuFHELP) {
        FF1Held = false;
        // Help stays closed while a dialog is open.
        if (FReadManager && !FReadManager->HasOpenDialog())
            ShowHelpKey(FocusedHelpKey());
    } else if (Sender == mnuFOFIND) {
        // With a manual in front, F3 goes to that manual's own find entry; without one it starts
        // the search across manuals.
        if (TLxReadManualFrame* frame = GetActiveManualFrame())
            frame->mnuCONTENTClick(frame->mnuOFIND);
        else
            vewCLIENTMainAction(this, mmamCROSSFIND, QString(), QString(), 0);
    } else if (Sender == mnuFTREH || Sender == mnuFTOPH || Sender == mnuFSTAH || Sender == mnuFDOCO) {
        UpdateFunctionMenu();
        // Each of these reads the present state from FReaderControl and sets the opposite. The
        // menu marks are not the source, so they follow at the next UpdateFunctionMenu.
        if (Sender == mnuFTREH)
            FReaderControl->SetPanesHidden(!FReaderControl->GetPanesHidden());
        else if (Sender == mnuFTOPH)
            FReaderControl->SetBarsHidden(!FReaderControl->GetBarsHidden());
        else if (Sender == mnuFSTAH)
            FReaderControl->SetStatusHidden(!FReaderControl->GetStatusHidden());
        else
            FReaderControl->SetFullView(!FReaderControl->GetFullView());
    } else if (Sender == mnuFSYNC) {
        ButtonToolbarClick(this, nullptr, mrtbSYNC);
    } else if (Sender == mnuFPROD || Sender == mnuFCLST || Sender == mnuFTOCS) {
        UpdateFunctionMenu();
        TOstGraphicButton* button = Sender == mnuFPROD ? btnPROD : Sender == mnuFCLST ? btnCLST : btnTOCS;
        // Does what a click on the button does: its state is flipped first, then the handler is
        // called with the button, not the menu entry, as sender.
        button->SetDown(!button->GetDown());
        ButtonNavigatClick(button);
    } else if (Sender == mnuFMENU) {
        ButtonMenuClick(Sender);
    } else if (Sender == mnuFTLST) {
        // Passes the button as sender, so the list opens at the button and not at the mouse.
        btnTABMClick(btnTABM);
    }
}

void TKesLXReader000::MenuHelpClick(vcl::TObject* Sender)
{
    if (!FReadManager)
        return;
    if (Sender == mnuHTOPC) {
        // The same condition as for F1, but the topic is always the general one, wherever the
        // focus is.
        if (!FReadManager->HasOpenDialog())
            ShowHelpKey(QStringLiteral("READER.HELP.TOPIC"));
    } else if (Sender == mnuHABUT) {
        FReadManager->SetFloatingWindowsEnabled(false);
        KesShowAboutDialog(Handle(), FReadManager.get());
        FReadManager->SetFloatingWindowsEnabled(true);
    }
}

// ---------------------------------------------------------------------------------------
// The tab list

void TKesLXReader000::btnTABMClick(vcl::TObject* Sender)
{
    // With no search tab there is no list at all, even if manuals are open.
    if (!mnuTABS || !tabOFIND || tabOFIND->GetTabs()->Count() == 0 || !FReadManager)
        return;
    vcl::TMenuItem* items = mnuTABS->Items();
    // Built anew at each opening, so captions, marks and numbers match the tabs of this moment.
    items->Clear();
    auto* del = new TOstMenuItem(this);
    OstSetMenuItem(del, FReadManager->GetText(QStringLiteral("READER.TABS.DELETE")),
                   FReadManager->GetText(QStringLiteral("READER.TABS.DELETE.HINT")),
                   vcl::ShortCut(kVK_F4, vcl::ssCtrl));
    del->Enabled = tabPAGE->GetTabs()->Count() > 0;
    // A negative tag marks an entry that stands for no tab; MenuTabsClick ignores it.
    del->Tag = -1;
    del->OnClick = [this](vcl::TObject* S) { MenuTabsDelete(S); };
    items->Add(del);
    auto* line = new TOstMenuItem(this);
    line->Caption = QStringLiteral("-");
    line->Tag = -1;
    items->Add(line);
    // Numbers the tabs of both strips in one run, search tabs first. With one search tab and three
    // manuals the search tab is 0 and the manuals are 1 to 3; MenuTabsClick undoes this sum.
    int tag = 0;
    for (TOstTabControl* strip : {tabOFIND, tabPAGE}) {
        for (int i = 0; i < strip->GetTabs()->Count(); ++i, ++tag) {
            TOstTabItem* tab = strip->GetTabs()->GetItem(i);
            auto* item = new TOstMenuItem(this);
            // The caption as the tab shows it: an ampersand is no access key here.
            QString caption = tab->GetCaption();
            // Menus take a single ampersand as the mark of an access key: R&D has to be given as
            // R&&D to appear as R&D.
            caption.replace(QStringLiteral("&"), QStringLiteral("&&"));
            item->Caption = caption;
            item->Tag = tag;
            item->Enabled = tab->GetEnabled();
            item->Checked = strip->GetActiveTab() == tab;
            // The first search tab alone shows F3.
            if (strip == tabOFIND && i == 0)
                item->ShortCut = kVK_F3;
            item->OnClick = [this](vcl::TObject* S) { MenuTabsClick(S); };
            items->Add(item);
        }
    }

    // Below the button, right-aligned at its corner; from a key, at the mouse's x.
    const vcl::TPoint corner = btnTABM->ClientToScreen(vcl::Point(btnTABM->GetWidth() - 1, btnTABM->GetHeight()));
    int x = corner.X;
    mnuTABS->Alignment = vcl::paRight;
    if (Sender != btnTABM) {
        const vcl::TPoint left = ClientToScreen(vcl::Point(0, 0));
        const int right = left.X + ClientWidth();
        // Keeps the menu within the window. With a client area from 100 to 900, a mouse at 1000
        // gives 900.
        x = std::clamp(MousePosition().X, left.X, right);
        // Opens towards the middle: left of the centre the menu grows to the right, otherwise to
        // the left. In the same example the centre is 500, so 900 is right-aligned.
        mnuTABS->Alignment = x < left.X + ClientWidth() / 2 ? vcl::paLeft : vcl::paRight;
    }
    mnuTABS->Popup(x, corner.Y);
}

// Finds the tab from the number btnTABMClick gave it. This holds only as long as no tab is added
// or removed between opening the list and the click.
void TKesLXReader000::MenuTabsClick(vcl::TObject* Sender)
{
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || item->Tag < 0 || !tabOFIND || !tabPAGE)
        return;
    const int searchTabs = tabOFIND->GetTabs()->Count();
    const int tag = int(item->Tag);
    if (tag < searchTabs) {
        tabOFIND->SetActiveTab(tabOFIND->GetTabs()->GetItem(tag));
        return;
    }
    // With one search tab, number 2 is the manual at index 1.
    TOstTabItem* tab = tabPAGE->GetTabs()->GetItem(tag - searchTabs);
    if (!tab)
        return;
    if (tab->GetVisible()) {
        tabPAGE->SetActiveTab(tab);
        return;
    }
    // A tab dragged out: its window comes up.
    vcl::TCustomForm* window = tab->GetDragForm();
    // A tab without a window, or with one whose handle is not created yet, has nothing to bring
    // up.
    if (!window || !window->HandleAllocated())
        return;
    if (window->GetWindowState() == vcl::wsMinimized)
        win::ShowWindow(window->Handle(), win::SW_RESTORE);
    OstProcessMessages(0);
    // Posted, not sent, so the window deals with it later from its own message queue. Restoring
    // and the pending messages come first, so it is no longer minimized by then.
    win::PostMessage(window->Handle(), FMsgShowAfter, 0, 0);
}

void TKesLXReader000::MenuTabsDelete(vcl::TObject*)
{
    if (!FReadManager || !tabPAGE || tabPAGE->GetTabs()->Count() == 0)
        return;
    // No is the default button, so pressing Enter by habit closes nothing.
    if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.TABS.CHECK")),
                                     QLatin1String(kCaption),
                                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 | win::MB_SETFOREGROUND)
        != win::IDYES)
        return;
    FReadManager->SetTreeReloading(true);
    // Ends the reloading state when the method leaves, after the last tab is gone.
    const auto done = qScopeGuard([this] { FReadManager->SetTreeReloading(false); });
    // Brings the search tab to the front before the manuals' tabs are removed.
    ActivateSearchTab();
    // Runs backwards because each deletion moves the later tabs down by one; counting up would
    // skip the neighbour of each deleted tab. Tabs that hold no manual frame stay.
    for (int i = tabPAGE->GetTabs()->Count() - 1; i >= 0; --i)
        if (dynamic_cast<TLxReadManualFrame*>(tabPAGE->GetTabs()->GetItem(i)->GetTabSheet()))
            tabPAGE->GetTabs()->Delete(i);
}

void TKesLXReader000::ButtonTabsClick(vcl::TObject* Sender)
{
    // Tells the two arrows apart by component name, so renaming btnTABL or btnTABR would leave
    // them without effect.
    auto* component = dynamic_cast<vcl::TComponent*>(Sender);
    if (!component || !tabPAGE)
        return;
    const int count = tabPAGE->GetTabs()->Count();
    if (component->GetName() == QLatin1String("btnTABL")) {
        // Scrolls by one tab and stops when the first tab is leftmost.
        if (count > 0 && tabPAGE->GetLeftTabIndex() > 0)
            tabPAGE->SetLeftTabIndex(tabPAGE->GetLeftTabIndex() - 1);
    } else if (component->GetName() == QLatin1String("btnTABR")) {
        // Stops once the last tab can be seen: with five tabs, scrolling goes on until the last
        // visible index is 4.
        if (count > 0 && tabPAGE->LastVisibleIndex(true) != count - 1)
            tabPAGE->SetLeftTabIndex(tabPAGE->GetLeftTabIndex() + 1);
    }
    if (UpdateCommandState)
        UpdateCommandState(false);
}
