/*
 * Lets the user pick the font of the user interface from the screen fonts, which are searched once
 * the dialog is visible. Setup records the given name and size and shows a placeholder; ShowAfter
 * then runs SearchFonts, which passes the languages' sample texts and preferred fonts to the
 * selecter and fills the list with the graded results. FinishSearch clears FBusy and preselects
 * the given font, and lstFONTClick turns a selection into the sample and the chosen name and size.
 * Because the search pumps messages, closing is refused while FBusy is set.
 */
#include "FontsUnit.h"

#include "LxUIFontSelecter.h"
#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

namespace {

// The language list's charsets are hexadecimal; one that does not parse counts as 1.
void AddLanguageFonts(TLxUIFontSelecter* Selecter, win::BYTE Kind, const TLxLanguageItem* Item)
{
    // A null item, as when no second language is selected, adds nothing.
    if (Item)
        Selecter->AddPreferredFonts(Kind, Item->FontList, Item->CharsetList, Item->SizeList);
}

} // namespace

TKesLXReaderFonts::TKesLXReaderFonts(TComponent* AOwner, std::unique_ptr<TLxUIFontMetrics> Metrics)
    : TLxReadDialogForm(AOwner), FSelecter(std::make_unique<TLxUIFontSelecter>(std::move(Metrics)))
{
    BuildFrame(520, 240);
    SetColor(clBtnFace);
    pnlENABLED->SetColor(clBtnFace);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(45);
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 360, 7, 140, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    btnUPDATE = AddButton(pnlBTM, QStringLiteral("btnUPDATE"), 200, 7, 140, 30);
    btnUPDATE->SetDefault(true);
    btnUPDATE->OnClick = [this](TObject* Sender) { btnUPDATEClick(Sender); };

    bvlBTM = new TBevel(this);
    bvlBTM->SetName(QStringLiteral("bvlBTM"));
    bvlBTM->SetParent(pnlENABLED);
    bvlBTM->SetShape(bsTopLine);
    bvlBTM->SetAlign(alBottom);
    bvlBTM->SetHeight(2);

    grpFONT = new TGroupBox(this);
    grpFONT->SetName(QStringLiteral("grpFONT"));
    grpFONT->SetParent(pnlENABLED);
    grpFONT->SetAlignWithMargins(true);
    grpFONT->Margins()->SetBounds(10, 0, 10, 10);
    grpFONT->Padding()->SetBounds(10, 10, 10, 10);
    grpFONT->SetAlign(alBottom);
    grpFONT->SetHeight(105);

    pnlSEL = AddPanel(grpFONT, QStringLiteral("pnlSEL"), alTop);
    pnlSEL->SetHeight(30);
    lstFONT = new TComboBox(this);
    lstFONT->SetName(QStringLiteral("lstFONT"));
    lstFONT->SetParent(pnlSEL);
    // The drop-down list style allows no typed text, so a name can only come from the entries
    // SearchFonts filled in.
    lstFONT->SetStyle(csDropDownList);
    lstFONT->SetAlign(alRight);
    lstFONT->SetWidth(250);
    lstFONT->DropDownCount = 16;
    lstFONT->OnSelect = [this](TObject* Sender) { lstFONTClick(Sender); };

    pnlPRG = AddPanel(grpFONT, QStringLiteral("pnlPRG"), alBottom);
    pnlPRG->SetHeight(25);
    pnlPRG->ShowCaption = true;
    pnlPRG->Alignment = taLeftJustify;
    barPRG = new TProgressBar(this);
    barPRG->SetName(QStringLiteral("barPRG"));
    barPRG->SetParent(pnlPRG);
    barPRG->SetAlignWithMargins(true);
    barPRG->Margins()->SetBounds(0, 5, 0, 5);
    barPRG->SetAlign(alRight);
    barPRG->SetWidth(250);

    pnlSMP = AddPanel(grpFONT, QStringLiteral("pnlSMP"), alBottom);
    pnlSMP->SetHeight(25);
    // The sample row and the progress row are both 25 high at the bottom of the group. This one
    // stays hidden until FinishSearch hides the progress row and shows it instead.
    pnlSMP->SetVisible(false);
    lblSMP = new TLabel(this);
    lblSMP->SetName(QStringLiteral("lblSMP"));
    lblSMP->SetParent(pnlSMP);
    lblSMP->SetAlignWithMargins(true);
    lblSMP->Margins()->SetBounds(0, 0, 10, 0);
    lblSMP->SetAlign(alLeft);
    lblSMP->SetAutoSize(false);
    lblSMP->SetWidth(225);
    lblSMP->SetLayout(tlCenter);
    lblSMP->ShowAccelChar = false;
    pnlEDTSMP = AddPanel(pnlSMP, QStringLiteral("pnlEDTSMP"), alClient);
    pnlEDTSMP->SetBorderStyle(bsSingle);
    edtSMP = new TEdit(this);
    edtSMP->SetName(QStringLiteral("edtSMP"));
    edtSMP->SetParent(pnlEDTSMP);
    // The edit only displays the sample, so it is read-only, borderless and left out of the tab
    // order.
    edtSMP->SetReadOnly(true);
    edtSMP->SetBorderStyle(bsNone);
    edtSMP->SetColor(clBtnFace);
    edtSMP->SetTabStop(false);
    edtSMP->AutoSelect = false;

    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 0, 0, 500, 40);
    lblMSG->SetAlignWithMargins(true);
    lblMSG->Margins()->SetBounds(10, 10, 10, 0);
    lblMSG->SetAlign(alClient);
    lblMSG->SetWordWrap(true);

    // This refuses a close during the search at the form's own query; CloseRequest and WndProc
    // refuse it on the other two routes.
    OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = !FBusy; };
    Built();
}

TKesLXReaderFonts::~TKesLXReaderFonts() = default;

QString TKesLXReaderFonts::ClassName() const
{
    return QStringLiteral("TKesLXReaderFonts");
}

QString TKesLXReaderFonts::HelpTopic() const
{
    return GetLanguage() ? GetLanguage()->GetText(QStringLiteral("READER.HELP.FONT")) : QString();
}

QString TKesLXReaderFonts::LanguageName(win::DWORD LangId)
{
    // The name is looked up under "LANG." followed by the language id in hexadecimal; without a
    // language manager it is empty.
    return GetLanguage() ? GetLanguage()->GetText(QStringLiteral("LANG.") + KesLangIdToHex(LangId, false)) : QString();
}

void TKesLXReaderFonts::Setup(win::HWND AHost, TLxLanguageManager* ALanguage, int ASize, const QString& AName)
{
    Prepare(AHost, ALanguage);
    // The chosen values start equal to the given ones and change only when a real font entry is
    // selected. btnUPDATEClick compares the two pairs to see whether anything changed.
    FGivenName = FChosenName = AName;
    FGivenSize = FChosenSize = ASize;

    SetCaption(Text("READDLG.FONT.TITLE"));
    lblMSG->SetCaption(Text("READDLG.FONT.READ"));
    grpFONT->SetCaption(u' ' + Text("READDLG.FONT.UIFONT") + u' ');
    lblSMP->SetCaption(Text("READDLG.FONT.FNTSAMP"));
    edtSMP->Clear();
    btnUPDATE->SetCaption(Text("READDLG.FONT.OKBTN"));
    btnCANCEL->SetCaption(Text("READDLG.FONT.CANCEL"));

    const TLxLanguageSelection selection = ALanguage ? ALanguage->GetSelection() : TLxLanguageSelection{};
    FLanguageNames = LanguageName(KesSelectionMainLangId(selection, false));
    // A second language id of 0 means that none is selected, and the sample then names the main
    // language alone.
    if (const win::DWORD second = KesSelectionSecondLangId(selection, false))
        FLanguageNames += u' ' + LanguageName(second);

    // The two headers go into the list as plain strings with no item attached, which is how
    // lstFONTClick tells them from fonts.
    FRecommendedHeader = QStringLiteral("----- ") + Text("READDLG.FONT.RACFONT") +
                         QStringLiteral(" -------------------------");
    FOtherHeader = QStringLiteral("----- ") + Text("READDLG.FONT.ETCFONT") + QStringLiteral(" -------------------------");
    FSampleWord = Text("READDLG.FONT.SAMPLE");

    lstFONT->Items()->Clear();
    // A single "searching" entry stands in the disabled list until SearchFonts clears it and
    // FinishSearch enables the list.
    lstFONT->Items()->Add(Text("READER.FIND.SEARCHING"));
    lstFONT->SetItemIndex(0);
    lstFONT->SetEnabled(false);
}

void TKesLXReaderFonts::FormShow()
{
    // Both buttons are off during the search. FinishSearch enables Cancel again, while
    // lstFONTClick enables OK only for a font entry.
    btnUPDATE->SetEnabled(false);
    btnCANCEL->SetEnabled(false);
    TLxReadDialogForm::FormShow();
}

void TKesLXReaderFonts::ShowAfter(win::WPARAM Kind)
{
    if (Kind != 0)
        return;
    LatchF1();
    ToFront(true);
    // The search pumps messages: a later WM_SHOWAFTER must not start it again.
    if (FSearchStarted)
        return;
    // The flag is set before the search starts, because the messages pumped inside it can bring
    // control back here.
    FSearchStarted = true;
    SearchFonts();
    if (lstFONT->Items()->Count() > 0 && lstFONT->CanFocus())
        lstFONT->SetFocus();
}

void TKesLXReaderFonts::CloseRequest()
{
    // The search pumps the viewer's messages; a close asked meanwhile is refused.
    if (!FBusy)
        TLxReadDialogForm::CloseRequest();
}

void TKesLXReaderFonts::WndProc(TMessage& Message)
{
    // WM_CLOSE is swallowed during the search, so the form is not closed underneath the running
    // SearchFonts.
    if (Message.Msg == win::WM_CLOSE && FBusy) {
        Message.Result = 0;
        return;
    }
    TLxReadDialogForm::WndProc(Message);
}

void TKesLXReaderFonts::ShowProgress(TLxUIFontSelecter*, const QString& FaceName, int Max, int Position)
{
    pnlPRG->SetCaption(FaceName);
    barPRG->SetPosition(Position);
    barPRG->SetMax(Max);
    // Pumping messages here lets the bar repaint during the search, and it is also why closing and
    // a second start have to be guarded against.
    Application->ProcessMessages();
}

void TKesLXReaderFonts::SearchFonts()
{
    Screen->SetCursor(crHourGlass);
    TLxLanguageManager* language = GetLanguage();
    TLxUIFontSelecter* selecter = FSelecter.get();
    try {
        barPRG->SetMin(0);
        // The maximum is at least 1, so the bar keeps a valid range even when no screen font is
        // counted.
        barPRG->SetMax(std::max(1, selecter->GetScreenFontCount()));
        barPRG->SetPosition(0);
        Application->ProcessMessages();

        const TLxLanguageSelection selection = language ? language->GetSelection() : TLxLanguageSelection{};
        const win::DWORD mainId = KesSelectionMainLangId(selection, false);
        const win::DWORD secondId = KesSelectionSecondLangId(selection, false);
        // The sample texts are the names of the selected languages; an empty second text stands
        // for no second language.
        selecter->SetSampleTexts(LanguageName(mainId), secondId ? LanguageName(secondId) : QString());
        selecter->LanguageId = mainId;
        if (language) {
            TLxLanguageCollection& list = language->GetLanguages();
            const TLxLanguageItem* mainItem = list.FindByLangID(mainId);
            const TLxLanguageItem* secondItem = secondId ? list.FindByLangID(secondId) : nullptr;
            AddLanguageFonts(selecter, 0, mainItem);
            AddLanguageFonts(selecter, 1, secondItem);
            // The main language's fonts are added as kind 0, the second's as kind 1 and the rest
            // as kind 2. The loop skips the first two by LangId, so their fonts are not added
            // again as kind 2.
            for (int i = 0; i < list.GetCount(); ++i) {
                const TLxLanguageItem* item = list.GetItem(i);
                if ((mainItem && item->LangId == mainItem->LangId) || (secondItem && item->LangId == secondItem->LangId))
                    continue;
                AddLanguageFonts(selecter, 2, item);
            }
        }
        // The callback has to be set before Run, which reports its progress through it.
        selecter->OnProgress = [this](TLxUIFontSelecter* Sender, const QString& FaceName, int Max, int Position) {
            ShowProgress(Sender, FaceName, Max, Position);
        };
        selecter->Run();
        Application->ProcessMessages();

        TStrings* items = lstFONT->Items();
        items->BeginUpdate();
        // EndUpdate is called on the failing path as well, so the list is not left with its
        // updates suspended.
        try {
            items->Clear();
            TLxUIFontSelecterRefCollection* recommended = selecter->GetRecommended();
            TLxUIFontSelecterRefCollection* acceptable = selecter->GetAcceptable();
            TLxUIFontSelecterRefCollection* poor = selecter->GetPoor();
            const bool others = acceptable->GetCount() > 0 || poor->GetCount() > 0;
            // The best group that has fonts decides the headers. With no recommended, 3 acceptable
            // and 2 poor fonts, the acceptable ones move up under the recommended header and the
            // poor ones follow under the other. Poor fonts alone get just the other header, and
            // with no fonts at all the list stays empty.
            if (recommended->GetCount() > 0) {
                items->Add(FRecommendedHeader);
                selecter->FillStrings(items, recommended);
                if (others) {
                    items->Add(FOtherHeader);
                    selecter->FillStrings(items, acceptable);
                    selecter->FillStrings(items, poor);
                }
            } else if (acceptable->GetCount() > 0) {
                items->Add(FRecommendedHeader);
                selecter->FillStrings(items, acceptable);
                if (poor->GetCount() > 0) {
                    items->Add(FOtherHeader);
                    selecter->FillStrings(items, poor);
                }
            } else if (poor->GetCount() > 0) {
                items->Add(FOtherHeader);
                selecter->FillStrings(items, poor);
            }
        } catch (...) {
            items->EndUpdate();
            throw;
        }
        items->EndUpdate();
    } catch (...) {
        // A failed search is finished in the same way before the exception goes on, so the cursor
        // is restored and the dialog can be closed.
        FinishSearch();
        throw;
    }
    FinishSearch();
}

void TKesLXReaderFonts::FinishSearch()
{
    pnlPRG->SetVisible(false);
    pnlSMP->SetVisible(true);
    // Messages are pumped while FBusy is still set, so a close arriving at this point is still
    // refused.
    Application->ProcessMessages();
    // FBusy must be cleared before lstFONTClick is called below, since that returns early while it
    // is set.
    FBusy = false;
    // The given font is matched by name without regard to case. If it is not in the list the index
    // stays -1, so nothing is preselected.
    int selected = -1;
    TStrings* items = lstFONT->Items();
    for (int i = 0; i < items->Count(); ++i)
        if (items->Strings(i).compare(FGivenName, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    lstFONT->SetItemIndex(selected);
    btnCANCEL->SetEnabled(true);
    lstFONT->SetEnabled(true);
    Screen->SetCursor(crDefault);
    // The handler is called directly so that the sample and the OK button match the preselected
    // entry.
    lstFONTClick(lstFONT);
}

void TKesLXReaderFonts::lstFONTClick(TObject*)
{
    edtSMP->Clear();
    // OK is disabled first and enabled again only for a real font. Selecting a header therefore
    // leaves an empty sample and no way to confirm, while the previously chosen name and size stay
    // as they were.
    btnUPDATE->SetEnabled(false);
    const int index = lstFONT->GetItemIndex();
    auto* candidate = static_cast<TLxUIFontSelecterItem*>(lstFONT->Items()->Objects(index));
    if (FBusy || !candidate)
        return;
    btnUPDATE->SetEnabled(true);
    FSelecter->ApplyToFont(candidate, edtSMP->Font());
    FChosenName = candidate->FaceName;
    FChosenSize = candidate->Size;
    // Alignment is switched off so that the height and position set below hold.
    edtSMP->SetAlign(alNone);
    edtSMP->SetHeight(candidate->SampleHeight + 2);
    // For a face X of size 9 the text begins "X [9]- ", followed by the language names and the
    // sample word, all in the candidate's font.
    edtSMP->SetText(candidate->FaceName + QStringLiteral(" [") + QString::number(candidate->Size) +
                    QStringLiteral("]- ") + FLanguageNames + QStringLiteral(" - ") + FSampleWord);
    Application->ProcessMessages();
    // The edit is centred vertically with one pixel free at each side: a panel 21 high and an edit
    // 17 high give a top of 2. If the edit is taller than the panel the top is held at 0, so the
    // overflow is at the bottom.
    edtSMP->SetBounds(1, std::max(0, (pnlEDTSMP->ClientHeight() - edtSMP->GetHeight()) / 2),
                      pnlEDTSMP->ClientWidth() - 2, edtSMP->GetHeight());
}

void TKesLXReaderFonts::btnUPDATEClick(TObject*)
{
    // The selection is evaluated again, so the chosen values belong to the current entry. If that
    // is a header, OK ends up disabled and the click does nothing.
    lstFONTClick(lstFONT);
    if (!btnUPDATE->GetEnabled())
        return;
    // An unchanged choice closes as a cancel, without a question, and the caller keeps its values.
    // Both parts must match: the same face at 10 instead of 9 counts as a change.
    if (FChosenName.compare(FGivenName, Qt::CaseInsensitive) == 0 && FChosenSize == FGivenSize) {
        SetModalResult(mrCancel);
        return;
    }
    const QString question = Text("READDLG.FONT.QRYMSG").replace(QStringLiteral("%s"), FChosenName);
    const int answer = AskQuestion ? AskQuestion(question, GetCaption())
                                   : OstMessageBox(WindowHandle(), question, GetCaption(),
                                                   win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_SETFOREGROUND);
    // Any answer other than OK leaves the dialog open for another choice.
    if (answer == win::IDOK)
        SetModalResult(mrOk);
}

void TKesLXReaderFonts::btnCANCELClick(TObject*)
{
    SetModalResult(mrCancel);
}

bool KesRunFontDialog(win::HWND Host, TLxLanguageManager* LanguageManager, QString& FontName, int& FontSize)
{
    auto dialog = std::make_unique<TKesLXReaderFonts>(nullptr);
    dialog->Setup(Host, LanguageManager, FontSize, FontName);
    // FontName and FontSize are written only after a confirmed change; otherwise the caller's
    // values stay untouched.
    if (dialog->ShowModal() != mrOk)
        return false;
    FontName = dialog->GetChosenName();
    FontSize = dialog->GetChosenSize();
    return true;
}
