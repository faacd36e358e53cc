// The language of the main window: the language menu under mnuELANG (one entry per
// language of the list, then the two-language entries), the switch to another language
// or pair, and what every part of the window and the programs around it do when the
// language or the user-interface font changes.

#include "MainUnit.h"

#include "LxManualWindow.h"
#include "LxReadDialogLibrary.h"
#include "MsgChangeUnit.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxCustomLangControl.h"
#include "OstGraphicButton.h"
#include "OstMenuCtl.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclMenus.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QLatin1String>
#include <QScopeGuard>

namespace {

constexpr auto kCaption = "Folvane Viewer";
// Serves twice in OfferEnglish: as the language of the viewer window looked for, and as the second
// language of the pair put together there.
constexpr win::DWORD kEnglish = 9;

// The hints of the window's buttons.
struct ButtonHint {
    // A pointer to member, so the table can be constant and hold no window; RelabelMainWindow
    // resolves it against its own object and skips a button that is null.
    TOstGraphicButton* TKesLXReader000::* Button;
    const char* Key;
};
const ButtonHint kButtonHints[] = {
    {&TKesLXReader000::btnTABL, "READER.MAIN.TABL.HINT"}, {&TKesLXReader000::btnTABR, "READER.MAIN.TABR.HINT"},
    {&TKesLXReader000::btnTABM, "READER.MAIN.TABM.HINT"}, {&TKesLXReader000::btnMENU, "READER.MAIN.MENU.HINT"},
    {&TKesLXReader000::btnPROD, "READER.MAIN.PROD.HINT"}, {&TKesLXReader000::btnCLST, "READER.MAIN.CLST.HINT"},
    {&TKesLXReader000::btnTOCS, "READER.MAIN.TOCS.HINT"}, {&TKesLXReader000::btnPLOT, "READER.MAIN.PLOT.HINT"},
};

// Tells ChangeLanguage whether there is anything to do. First and Second count only in
// two-language mode, and their order matters: the pair 0x11, 9 is not the pair 9, 0x11, so
// swapping the two languages is a real change.
bool SameSelection(const TLxLanguageSelection& A, const TLxLanguageSelection& B)
{
    if (!KesSameLangId(A.Main, B.Main))
        return false;
    return A.Main != KesTwoLanguageId || (A.First == B.First && A.Second == B.Second);
}

// A two-language selection with a zero in either half does not count as a pair. This keeps a
// half-filled stored setting from being applied or proposed by DualLanguageMenuClick.
bool IsPair(const TLxLanguageSelection& Selection)
{
    return Selection.Main == KesTwoLanguageId && Selection.First != 0 && Selection.Second != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The language menu

void TKesLXReader000::BuildLanguageMenu()
{
    // The submenu mnuELANG comes from BuildMainMenu, so that has to run first. The test of
    // mnuLANGCTRL lets the menu be filled once only; a second call would append all the entries
    // again.
    if (!FReadManager || !mnuELANG || mnuLANGCTRL)
        return;
    mnuLANGCTRL = new TLxLangMenuControl(this);
    mnuLANGCTRL->SetName(QStringLiteral("mnuLANGCTRL"));
    mnuLANGCTRL->OnMenuClick = [this](vcl::TObject* Sender, TLxLangMenuItem* Item) {
        mnuLANGCTRLMenuClick(Sender, Item);
    };
    const QString folder = FReadManager->GetLanguageFolder(LanguageFolderKind);
    // The pictures are addressed by the language's position in the list, which is why the loop
    // below passes its own index as the picture number.
    mnuLANGCTRL->LoadPictures(folder + QStringLiteral("native.png"), folder + QStringLiteral("native2.png"), 40, 20,
                              OstGetScreenDpi());

    const TLxLanguageSelection selection = FReadManager->GetSelection();
    TLxLanguageCollection& languages = FReadManager->GetLanguages();
    for (int i = 0; i < languages.GetCount(); ++i) {
        const TLxLanguageItem* language = languages.GetItem(i);
        // The caption falls back in three steps: the language's own name, then the text under
        // LANG. plus its hexadecimal id, then the English name.
        QString caption = language->OwnName;
        if (caption.isEmpty())
            caption = FReadManager->GetText(QStringLiteral("LANG.") + KesLangIdToHex(language->LangId, false));
        if (caption.isEmpty())
            caption = language->EnglishName;
        // A name in plain letters reads as well from the caption as from a picture, as
        // long as the language's own texts are there to show it in.
        int picture = i;
        // A language without an own name gets no picture (-1). One with a plain-letter name loses
        // its picture only if its text file exists; without that file it keeps picture i.
        if (language->OwnName.isEmpty()
            || (language->IsAsciiText(language->OwnName)
                && OstFileExists(FReadManager->GetLanguageTextFile(i, LanguageFolderKind), 0)))
            picture = -1;
        TLxLangMenuItem* item = mnuLANGCTRL->AddLanguageItem(mnuELANG, caption, picture);
        item->SetName(QStringLiteral("mnuLANG%1").arg(i));
        // The tag is the link back to the language: MenuLangClick looks the language up by it, and
        // ApplyFontAndLanguage compares it with the selection to move the check mark.
        item->Tag = language->LangId;
        item->Checked = KesSameLangId(language->LangId, selection.Main);
        item->Enabled = true;
    }

    // The entries made here are not languages of the list. A tag of 0 keeps them out of the
    // marking loop in ApplyFontAndLanguage and makes MenuLangClick ignore them.
    auto add = [this](const char* Name, const QString& Caption, const QString& Hint, std::intptr_t Tag) {
        auto* item = new TOstMenuItem(this);
        item->SetName(QLatin1String(Name));
        item->Caption = Caption;
        item->Hint = Hint;
        item->Tag = Tag;
        item->SetOwnerDraw(true);
        mnuELANG->Add(item);
        return item;
    };
    const auto text = [this](const char* Key) { return FReadManager->GetText(QLatin1String(Key)); };
    // Carries KesTwoLanguageId as its tag, so the later marking loop handles it like a language
    // entry: it is checked when the selection's Main is that id.
    FDualLangItem = add("mnuLDBLLANG", text("READER.MENU.ELANG.DBL"), text("READER.MENU.ELANG.DBL.HINT"),
                        KesTwoLanguageId);
    FDualLangItem->Checked = selection.Main == KesTwoLanguageId;
    add("mnuLDBLLANGL", QStringLiteral("-"), QString(), 0);
    FDualLangSetItem = add("mnuLDBLLANGDLG", text("READER.MENU.ELANG.DBLSET"), text("READER.MENU.ELANG.DBLSET.HINT"), 0);
    for (vcl::TMenuItem* item : {FDualLangItem, FDualLangSetItem})
        item->OnClick = [this](vcl::TObject* Sender) { DualLanguageMenuClick(Sender); };

    // With fewer than two languages there is nothing to switch to, so the whole submenu
    // disappears, the two-language entries included.
    mnuELANG->Visible = languages.GetCount() >= 2;
}

// Turns the clicked entry's tag into a single-language selection. An entry with tag 0, or a tag
// the language list does not know, does nothing. The user is asked first and the choice is saved.
void TKesLXReader000::MenuLangClick(vcl::TObject* Sender)
{
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || item->Tag == 0 || !FReadManager)
        return;
    const TLxLanguageItem* language = FReadManager->GetLanguages().FindByLangID(win::DWORD(item->Tag));
    if (!language)
        return;
    ChangeLanguage(KesSingleLanguageSelection(language->LangId), true, false);
}

void TKesLXReader000::mnuLANGCTRLMenuClick(vcl::TObject*, TLxLangMenuItem* AMenuItem)
{
    MenuLangClick(AMenuItem);
}

void TKesLXReader000::DualLanguageMenuClick(vcl::TObject* Sender)
{
    // The two entries share this handler. FDualLangItem applies the stored pair at once if there
    // is a complete one; without one it opens the dialog, as FDualLangSetItem does in any case.
    if (!FReadManager || !Sender)
        return;
    const TLxLanguageSelection current = FReadManager->GetSelection();
    TLxLanguageSelection stored{KesTwoLanguageId, 0, 0};
    // Reading the setting is not enough: a record that was read but has a zero half is treated as
    // if none were stored.
    const bool haveStored = KesReadMultiLanguage(stored) && IsPair(stored);
    if (Sender == FDualLangItem && haveStored) {
        // If the stored pair is already shown, the click ends here without a question and without
        // the dialog.
        if (!(current.Main == KesTwoLanguageId && KesSameLangId(current.First, stored.First)
              && KesSameLangId(current.Second, stored.Second)))
            ChangeLanguage(stored, true, false);
        return;
    }
    if (Sender != FDualLangItem && Sender != FDualLangSetItem)
        return;
    // The dialog starts from the pair now shown; failing that from the stored pair; failing that
    // from the current single language.
    TLxLanguageSelection proposal = current;
    if (!IsPair(proposal) && haveStored)
        proposal = stored;
    FReadManager->SetFloatingWindowsEnabled(false);
    // The hook, when set, replaces the built-in dialog. Either one works on the proposal, which is
    // applied only if the dialog reports a choice.
    const bool chosen = ShowDblLanguageDialog ? ShowDblLanguageDialog(proposal)
                                              : KesShowDblLanguageDialog(Handle(), FReadManager.get(), proposal);
    FReadManager->SetFloatingWindowsEnabled(true);
    // No question is asked here, because the user has just confirmed the pair in the dialog.
    if (chosen)
        ChangeLanguage(proposal, false, false);
}

// ---------------------------------------------------------------------------------------
// The switch

bool TKesLXReader000::ChangeLanguage(const TLxLanguageSelection& Selection, bool Ask, bool NoSave)
{
    // Returns true only after the new texts are loaded and applied. An unchanged selection, a
    // refused question and a failed load all return false, so a caller cannot tell them apart.
    if (!FReadManager || !FLanguage || SameSelection(Selection, FReadManager->GetSelection()))
        return false;
    if (Ask && !NoSave) {
        const int answer = FReadManager->ShowMessageBox(
            Handle(), FReadManager->GetText(QStringLiteral("READER.LANG.CHANGED")), QLatin1String(kCaption),
            win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_SETFOREGROUND);
        if (answer != win::IDOK)
            return false;
        OstProcessMessages(0);
    }
    KesShowChangeWait(Handle(), FReadManager.get(), FReadManager->GetText(QStringLiteral("READER.CHANGE.LANG")));
    pnlENABLED->SetTermEnabled(false);
    // Runs on the failure return as well as on success, so the window is not left disabled nor the
    // wait notice left standing.
    const auto done = qScopeGuard([this] {
        pnlENABLED->SetTermEnabled(true);
        KesHideChangeWait();
        OstProcessMessages(0);
    });
    // Must be taken before anything is loaded: it is what the failure branch goes back to.
    const TLxLanguageSelection previous = FReadManager->GetSelection();
    // Written before the load is known to succeed, which is why the failure branch has to write
    // the previous selection again.
    if (!NoSave)
        KesWriteLanguageSetting(Selection);
    OstProcessMessages(0);

    // The window's language and the read manager's are one: loaded once, the other takes
    // it over with the user's font of the new language (the window's running font is the
    // old language's). A language listed without its texts would leave the window without
    // any: it stays in the language it shows.
    if (!FLanguage->Load(0, Selection, LanguageFolderKind)) {
        // Only FLanguage needs to be put back. The read manager has not taken anything over yet
        // and still holds the previous language.
        FLanguage->Load(0, previous, LanguageFolderKind);
        if (!NoSave)
            KesWriteLanguageSetting(previous);
        return false;
    }
    FReadManager->LoadFrom(*FLanguage, 0);
    // Comes after LoadFrom, because it publishes the selection and font the read manager has just
    // taken over.
    KesWriteRunningState(Handle(), FReadManager->GetSelection(), FReadManager->GetUserInterfaceFont(), EngToolMode());

    const TLxLanguageSelection now = FReadManager->GetSelection();
    // The second language goes into the high word and the main one into the low word: ids 0x11 and
    // 9 give 0x00090011. SendNotifyMessage does not wait for the other program's window to answer.
    if (const win::HWND server = KesFindDBServerWindow())
        win::SendNotifyMessage(server, KesMsgLxDbSrvRequestUpdate(), 2,
                               win::LPARAM((KesSelectionSecondLangId(now, false) << 16)
                                           | (KesSelectionMainLangId(now, false) & 0xFFFF)));
    ApplyFontAndLanguage(true);
    return true;
}

// Shared by ChangeLanguage (true) and ChangeFont (false). With false the texts, language menu and
// trees are not reloaded, but fonts are passed on and the labels are set again. The order matters:
// texts first, then the window's font, then the parts that copy either.
void TKesLXReader000::ApplyFontAndLanguage(bool LanguageChanged)
{
    if (!FReadManager)
        return;
    vcl::Screen->SetCursor(vcl::crHourGlass);
    if (UpdateCommandState)
        UpdateCommandState(true);
    OstProcessMessages(0);
    // The matching end of the UpdateCommandState(true) call above; it also restores the cursor
    // when the method leaves.
    const auto done = qScopeGuard([this] {
        if (UpdateCommandState)
            UpdateCommandState(false);
        vcl::Screen->SetCursor(vcl::crDefault);
    });

    const auto text = [this](const QString& Key) { return FReadManager->GetText(Key); };
    const TLxLanguageSelection selection = FReadManager->GetSelection();
    if (LanguageChanged) {
        // Has to come before every use of text() below, since all captions and hints are fetched
        // from the texts loaded here.
        FReadManager->LoadLanguageTexts();
        vcl::Application->HelpFile = FReadManager->GetHelpFile(true);
        FReadManager->ReloadAimaiWords();
        if (mnuELANG) {
            for (int i = 0; i < mnuELANG->Count(); ++i) {
                vcl::TMenuItem* item = mnuELANG->Items(i);
                if (item->Tag == 0)
                    continue;
                // Compares with Main, so in two-language mode the mark goes to the two-language
                // entry and not to either language of the pair.
                item->Checked = KesSameLangId(win::DWORD(item->Tag), selection.Main);
                // Captions of custom languages are fetched again in the new language, while the
                // other languages keep the caption from BuildLanguageMenu. The two-language id is
                // excluded because its caption has its own key, set below.
                if (KesIsCustomLangId(win::DWORD(item->Tag)) && win::DWORD(item->Tag) != KesTwoLanguageId)
                    item->Caption = text(QStringLiteral("LANG.") + KesLangIdToHex(win::DWORD(item->Tag), false));
            }
        }
        if (FDualLangItem) {
            FDualLangItem->Caption = text(QStringLiteral("READER.MENU.ELANG.DBL"));
            FDualLangItem->Hint = text(QStringLiteral("READER.MENU.ELANG.DBL.HINT"));
        }
        if (FDualLangSetItem) {
            FDualLangSetItem->Caption = text(QStringLiteral("READER.MENU.ELANG.DBLSET"));
            FDualLangSetItem->Hint = text(QStringLiteral("READER.MENU.ELANG.DBLSET.HINT"));
        }
    }

    TOstFontRec font;
    FReadManager->AssignFont(font, false);
    // An empty font name leaves the window's present font alone. The font is settled here because
    // the tab strips and status parts below take theirs from Font().
    if (!font.Name.isEmpty()) {
        Font()->SetName(font.Name);
        Font()->SetSize(font.Size);
    }
    if (frmCLIENT)
        frmCLIENT->ApplyLanguage(LanguageChanged, true);
    if (tabPAGE) {
        tabPAGE->SetFont(Font());
        for (int i = 0; i < tabPAGE->GetTabs()->Count(); ++i) {
            TOstTabItem* tab = tabPAGE->GetTabs()->GetItem(i);
            if (auto* frame = dynamic_cast<TLxReadManualFrame*>(tab->GetTabSheet()))
                frame->UpdateLanguage(true, false);
            // A manual dragged out of the strip lives in a window of its own, which does not
            // inherit the main window's font and must be given it separately.
            if (auto* window = dynamic_cast<TKesLXManual000*>(tab->GetDragForm()))
                KesApplyManualWindowFont(window);
        }
    }
    if (tabOFIND) {
        tabOFIND->SetFont(Font());
        if (TOstTabItem* search = FindSearchTab()) {
            const QString caption = text(QStringLiteral("READER.MAIN.TABSEAR"));
            search->SetCaption(caption);
            search->SetHint(text(QStringLiteral("READER.MAIN.TABSEAR.HINT")));
            // The search tab follows the length of its translated caption. A caption 80 pixels
            // wide gives a tab and strip of 130, and btnTABL moves to the strip's new right edge.
            search->SetWidth(Canvas()->TextWidth(caption) + 50);
            tabOFIND->SetWidth(search->GetWidth());
            if (btnTABL)
                btnTABL->SetLeft(tabOFIND->GetLeft() + tabOFIND->GetWidth());
        }
        tabOFIND->Invalidate();
    }

    if (barTOOLBAR)
        barTOOLBAR->UpdateLanguage();
    UpdateMenusAndToolbar(this);
    // The casts give the differently typed parts one element type, which the braced list needs.
    for (vcl::TControl* part : {static_cast<vcl::TControl*>(barSTATUS), static_cast<vcl::TControl*>(lblSTATUS),
                                static_cast<vcl::TControl*>(lblHINT), static_cast<vcl::TControl*>(lblPROGRESS),
                                static_cast<vcl::TControl*>(btnPAGE)}) {
        if (!part)
            continue;
        // Assign copies the colour too, so the silver has to be set after it.
        part->Font()->Assign(Font());
        part->Font()->SetColor(vcl::clSilver);
    }
    RelabelMainWindow();
    TLxReadManualFrame* active = GetActiveManualFrame();
    UpdateStatusBar(active ? static_cast<vcl::TObject*>(active) : nullptr);
    FReadManager->UpdateStateFlags(true);

    // A mere font change leaves the trees' contents as they are.
    if (LanguageChanged)
        ReloadTrees(false, true, true);

    // The companion programs of this viewer (the download service) read its language and
    // font again.
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderUpdateFontLang(), win::WPARAM(Handle()), 0);

    if (FSearchFrame)
        FSearchFrame->ApplyLanguage(LanguageChanged, LanguageChanged);
    OstProcessMessages(0);
}

void TKesLXReader000::RelabelMainWindow()
{
    if (!FReadManager)
        return;
    // Runs before the button table, which sets the hints of btnMENU and btnTABM again; for btnTABM
    // the text of READER.MAIN.TABM.HINT is therefore the one that stays.
    LabelMainMenu();
    for (const ButtonHint& h : kButtonHints)
        if (TOstGraphicButton* button = this->*(h.Button))
            button->Hint = FReadManager->GetText(QLatin1String(h.Key));
    FPageButtonHint = FReadManager->GetText(QStringLiteral("READER.STATUS.PAGE.HINT"));
    SendMainLanguageToDataShare();
}

// ---------------------------------------------------------------------------------------
// The English offer of the deferred start-up

bool TKesLXReader000::OfferEnglish(bool& Forwarded)
{
    // Set first, so the caller gets a defined answer on every early return. It becomes true only
    // if another viewer took over or was started.
    Forwarded = false;
    if (!FOfferEnglish || !FReadManager || !FCmdOption)
        return false;
    // Cleared before the question, so the offer is made once whatever the user answers.
    FOfferEnglish = false;
    const TLxLanguageSelection selection = FReadManager->GetSelection();
    const bool two = selection.Main == KesTwoLanguageId;
    if (two) {
        // A pair already fills both language places of this window, so English has to go to
        // another viewer. One that is already open gets the request without a question.
        FEnglishViewer = FCmdOption->FindViewerWindow(FCmdOption->CallerWindow, kEnglish);
        if (FEnglishViewer != 0) {
            Forwarded = FCmdOption->ForwardToViewer(FEnglishViewer, QStringLiteral("en-US"));
            return false;
        }
    }
    OstBringWindowToFront(Handle());
    if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.ENGFIND.QUERY")),
                                     GetCaption(), win::MB_YESNO | win::MB_ICONQUESTION)
        != win::IDYES)
        return false;
    if (two) {
        QString params;
        // The caller's window is passed as upper-case hexadecimal with a trailing H: 6699 becomes
        // 1A2BH.
        const QString host = QString::number(FCmdOption->CallerWindow, 16).toUpper() + QLatin1Char('H');
        FCmdOption->BuildOptionText(host, QStringLiteral("en-US"), params);
        const QString program = OstGetExeFileName();
        Forwarded = StartViewerProcess ? StartViewerProcess(program, params)
                                       : OstStartProcess(program, params, win::SW_SHOWNORMAL, true);
        return false;
    }
    const win::DWORD first = KesSelectionMainLangId(selection, false);
    // English joins the language now shown as the second of a pair: from 0x11 the selection
    // becomes 0x11 and 9. The question was asked above, and with NoSave the stored language
    // setting stays untouched.
    return ChangeLanguage(KesMakeLanguageSelection(KesTwoLanguageId, first, kEnglish), false, true);
}
