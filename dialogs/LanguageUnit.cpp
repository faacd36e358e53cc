/*
 * Builds and runs a modal dialog in which the user picks two different languages. Setup copies the
 * language collection into FLanguageList, and both combo boxes are filled from that copy. A pick
 * in the main list rebuilds the second one without that language; UpdateChoice then reads both
 * lists back and decides whether the OK button is enabled. Confirming writes the pair to
 * FSelection, which KesRunDblLanguageDialog copies to its caller. Setup has to run before the
 * dialog is shown, as the lists are empty until then.
 */
#include "LanguageUnit.h"

#include "LxLangComboBoxControl.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinRoots.h"

#include <cstdint>

using namespace vcl;

namespace {

// Two groups of height 60 in the 125 high pnlLANGS, one aligned to the top and one to the bottom,
// leave 5 between them.
TGroupBox* AddGroup(TComponent* Owner, TWinControl* Parent, const QString& Name, TAlign Align)
{
    auto* group = new TGroupBox(Owner);
    group->SetName(Name);
    group->SetParent(Parent);
    group->SetAlign(Align);
    group->SetHeight(60);
    group->Padding()->SetBounds(20, 6, 20, 5);
    return group;
}

TComboBox* AddList(TComponent* Owner, TWinControl* Parent, const QString& Name)
{
    auto* list = new TComboBox(Owner);
    list->SetName(Name);
    list->SetParent(Parent);
    list->SetStyle(csDropDownList);
    list->SetAlign(alRight);
    list->SetWidth(220);
    list->SetHeight(24);
    return list;
}

QString LanguageFolder()
{
    QString folder = win::ProgramFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("language/");
}

} // namespace

TKesLXReaderLanguage::TKesLXReaderLanguage(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(580, 330);
    SetColor(clBtnFace);
    pnlENABLED->SetColor(clBtnFace);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(45);
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 420, 7, 140, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    btnUPDATE = AddButton(pnlBTM, QStringLiteral("btnUPDATE"), 260, 7, 140, 30);
    btnUPDATE->SetDefault(true);
    btnUPDATE->OnClick = [this](TObject* Sender) { btnUPDATEClick(Sender); };

    bvlBTM = new TBevel(this);
    bvlBTM->SetName(QStringLiteral("bvlBTM"));
    bvlBTM->SetParent(pnlENABLED);
    bvlBTM->SetShape(bsTopLine);
    bvlBTM->SetAlign(alBottom);
    bvlBTM->SetHeight(2);

    pnlFONT = AddPanel(pnlENABLED, QStringLiteral("pnlFONT"), alBottom);
    pnlFONT->SetHeight(88);
    pnlFONT->Padding()->SetBounds(20, 10, 20, 14);
    lnkFONT = AddLabel(pnlFONT, QStringLiteral("lnkFONT"), 0, 0, 540, 64);
    lnkFONT->SetAlign(alClient);
    lnkFONT->SetWordWrap(true);
    lnkFONT->ShowAccelChar = false;

    pnlLANGS = AddPanel(pnlENABLED, QStringLiteral("pnlLANGS"), alBottom);
    pnlLANGS->SetHeight(125);
    pnlLANGS->Padding()->SetBounds(30, 0, 30, 0);
    grpMLANG = AddGroup(this, pnlLANGS, QStringLiteral("grpMLANG"), alTop);
    grpSLANG = AddGroup(this, pnlLANGS, QStringLiteral("grpSLANG"), alBottom);
    lstMLANG = AddList(this, grpMLANG, QStringLiteral("lstMLANG"));
    lstMLANG->OnSelect = [this](TObject* Sender) { lstMLANGClick(Sender); };
    lstSLANG = AddList(this, grpSLANG, QStringLiteral("lstSLANG"));
    lstSLANG->OnSelect = [this](TObject* Sender) { lstSLANGClick(Sender); };

    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 0, 0, 560, 60);
    lblMSG->SetAlignWithMargins(true);
    lblMSG->Margins()->SetBounds(10, 10, 10, 0);
    lblMSG->SetAlign(alClient);
    lblMSG->SetWordWrap(true);
    lblMSG->ShowAccelChar = false;

    lstLANGCTRL = new TLxLangComboBoxControl(this);
    lstLANGCTRL->SetName(QStringLiteral("lstLANGCTRL"));
    // Missing strips leave the entries to their captions.
    lstLANGCTRL->LoadPictures(LanguageFolder() + QStringLiteral("native.png"),
                              LanguageFolder() + QStringLiteral("native2.png"), 40, 20, OstGetScreenDpi());
    FSelection = TLxLanguageSelection{};
    Built();
}

TKesLXReaderLanguage::~TKesLXReaderLanguage() = default;

QString TKesLXReaderLanguage::ClassName() const
{
    return QStringLiteral("TKesLXReaderLanguage");
}

QString TKesLXReaderLanguage::HelpTopic() const
{
    return GetLanguage() ? GetLanguage()->GetText(QStringLiteral("READER.HELP.DBLLANG")) : QString();
}

// The text key is "LANG." plus the id in hex; without a language manager the name is empty.
QString TKesLXReaderLanguage::LanguageText(win::DWORD LangId) const
{
    return GetLanguage() ? GetLanguage()->GetText(QStringLiteral("LANG.") + KesLangIdToHex(LangId, false)) : QString();
}

void TKesLXReaderLanguage::Setup(win::HWND Host, TLxLanguageManager* LanguageManager,
                                 const TLxLanguageSelection& Selection)
{
    Prepare(Host, LanguageManager);
    FSelection = Selection;

    SetCaption(Text("READDLG.DBLLANG.TITLE"));
    lblMSG->SetCaption(Text("READDLG.DBLLANG.READ"));
    grpMLANG->SetCaption(u' ' + Text("READDLG.DBLLANG.MAIN") + u' ');
    grpSLANG->SetCaption(u' ' + Text("READDLG.DBLLANG.SUB") + u' ');
    lnkFONT->SetCaption(Text("READDLG.DBLLANG.FONT"));
    btnUPDATE->SetCaption(Text("READDLG.DBLLANG.OKBTN"));
    btnCANCEL->SetCaption(Text("READDLG.DBLLANG.CANCEL"));

    FMainChoice = FSecondChoice = 0;
    // Emptied first so that a second Setup does not list the languages twice.
    FLanguageList.clear();
    lstLANGCTRL->ClearItems();
    lstLANGCTRL->UpdateImages();
    if (LanguageManager) {
        TLxLanguageCollection& languages = LanguageManager->GetLanguages();
        for (int i = 0; i < languages.GetCount(); ++i) {
            const TLxLanguageItem* item = languages.GetItem(i);
            if (!item->OwnName.isEmpty()) {
                FLanguageList.append({item->OwnName, item->LangId});
                // A language with its file present and an ASCII own name is passed -1 and shown by
                // its caption; any other own name passes the collection position i as the picture
                // index.
                const bool byCaption = item->LanguageFilePresent && item->OwnNameIsAscii;
                lstLANGCTRL->AddLanguage(item->OwnName, byCaption ? -1 : i, item->LangId);
            } else {
                const QString name = LanguageText(item->LangId);
                FLanguageList.append({name, item->LangId});
                lstLANGCTRL->AddLanguage(name, -1, item->LangId);
            }
        }
    }

    FillList(lstMLANG, 0);
    // LastMatching gives -1 when the stored main language is not listed, and row 0, the prompt, is
    // selected then. The main row must be set before FillSecondList, which reads it to know what
    // to leave out.
    const int main = LastMatching(lstMLANG, KesSelectionMainLangId(FSelection, false));
    lstMLANG->SetItemIndex(main > 0 ? main : 0);
    FillSecondList(true);
}

// Row 0 is the prompt with a null object, so an id of 0 stands for no choice. Skip leaves out the
// rows that KesSameLangId matches; 0 leaves out nothing. The object slot holds the id itself cast
// to a pointer, not an address, so it must not be dereferenced or freed.
void TKesLXReaderLanguage::FillList(TComboBox* List, win::DWORD Skip)
{
    TStrings* items = List->Items();
    items->BeginUpdate();
    items->Clear();
    items->AddObject(Text("READDLG.DBLLANG.SELECT"), nullptr);
    for (const auto& language : FLanguageList)
        if (Skip == 0 || !KesSameLangId(language.second, Skip))
            items->AddObject(language.first, reinterpret_cast<void*>(std::uintptr_t(language.second)));
    items->EndUpdate();
}

// No selected row (index -1) and the prompt row both give 0.
win::DWORD TKesLXReaderLanguage::IdOf(TComboBox* List)
{
    const int index = List->GetItemIndex();
    return index < 0 ? 0 : win::DWORD(reinterpret_cast<std::uintptr_t>(List->Items()->Objects(index)));
}

// The search starts at row 1 to pass over the prompt and runs to the end, so if rows 2 and 5 both
// match, the result is 5. An id of 0 matches nothing and gives -1.
int TKesLXReaderLanguage::LastMatching(TComboBox* List, win::DWORD LangId)
{
    int found = -1;
    for (int i = 1; i < List->Items()->Count(); ++i)
        if (LangId != 0 &&
            KesSameLangId(win::DWORD(reinterpret_cast<std::uintptr_t>(List->Items()->Objects(i))), LangId))
            found = i;
    return found;
}

void TKesLXReaderLanguage::ReadMainChoice()
{
    FMainChoice = IdOf(lstMLANG);
}

// After a main pick the wanted id is FSecondChoice from the last UpdateChoice, so the second
// choice survives if it is still offered. With main 0x0409 and second 0x0411, picking 0x0411 as
// main drops that row, LastMatching gives -1 and the prompt is selected.
void TKesLXReaderLanguage::FillSecondList(bool FromSelection)
{
    ReadMainChoice();
    FillList(lstSLANG, FMainChoice);
    const win::DWORD wanted = FromSelection ? KesSelectionSecondLangId(FSelection, false) : FSecondChoice;
    const int second = LastMatching(lstSLANG, wanted);
    lstSLANG->SetItemIndex(second > 0 ? second : 0);
}

void TKesLXReaderLanguage::UpdateChoice()
{
    FMainChoice = IdOf(lstMLANG);
    FSecondChoice = IdOf(lstSLANG);
    btnUPDATE->SetEnabled(lstMLANG->GetItemIndex() > 0 && lstSLANG->GetItemIndex() > 0 && FMainChoice != 0 &&
                          FSecondChoice != 0);
}

void TKesLXReaderLanguage::lstMLANGClick(TObject*)
{
    // The refill comes first, so that UpdateChoice reads the row the rebuilt list ends up with.
    FillSecondList(false);
    UpdateChoice();
}

void TKesLXReaderLanguage::lstSLANGClick(TObject*)
{
    UpdateChoice();
}

void TKesLXReaderLanguage::FormShow()
{
    // Setup leaves the button state and FSecondChoice unset, so they are read from the lists here.
    UpdateChoice();
    TLxReadDialogForm::FormShow();
}

void TKesLXReaderLanguage::btnUPDATEClick(TObject*)
{
    UpdateChoice();
    if (!btnUPDATE->GetEnabled())
        return;
    // The pair is compared with the language manager's active selection, not with FSelection. An
    // unchanged pair ends as a cancel without a question. Order counts: the same two languages
    // swapped are a new pair.
    const TLxLanguageSelection current = GetLanguage() ? GetLanguage()->GetSelection() : TLxLanguageSelection{};
    if (current.Main == KesTwoLanguageId && KesSameLangId(FMainChoice, current.First) &&
        KesSameLangId(FSecondChoice, current.Second)) {
        SetModalResult(mrCancel);
        return;
    }
    const QString name1 = lstMLANG->Items()->Strings(lstMLANG->GetItemIndex());
    const QString name2 = lstSLANG->Items()->Strings(lstSLANG->GetItemIndex());
    QString text1 = LanguageText(FMainChoice);
    QString text2 = LanguageText(FSecondChoice);
    // The list name is added in brackets only if it differs by more than case: "German" with the
    // row "Deutsch" becomes "German (Deutsch)".
    if (name1.compare(text1, Qt::CaseInsensitive) != 0)
        text1 += QStringLiteral(" (") + name1 + u')';
    if (name2.compare(text2, Qt::CaseInsensitive) != 0)
        text2 += QStringLiteral(" (") + name2 + u')';
    const QString question =
        Text("READDLG.DBLLANG.QRYMSG").replace(QStringLiteral("%s1"), text1).replace(QStringLiteral("%s2"), text2);
    const int answer = AskQuestion ? AskQuestion(question, GetCaption())
                                   : OstMessageBox(WindowHandle(), question, GetCaption(),
                                                   win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_SETFOREGROUND);
    if (answer != win::IDOK)
        return;
    // Only the low 16 bits of each id are kept: 0x00010409 becomes 0x0409. After Setup, FSelection
    // changes here alone, so a cancelled dialog still holds what it was given.
    FSelection = KesMakeLanguageSelection(KesTwoLanguageId, FMainChoice & 0xFFFF, FSecondChoice & 0xFFFF);
    SetModalResult(mrOk);
}

void TKesLXReaderLanguage::btnCANCELClick(TObject*)
{
    SetModalResult(mrCancel);
}

// Selection is written only after mrOk; on cancel, or when the chosen pair was already active, it
// stays as passed and the result is false.
bool KesRunDblLanguageDialog(win::HWND Host, TLxLanguageManager* LanguageManager, TLxLanguageSelection& Selection)
{
    auto dialog = std::make_unique<TKesLXReaderLanguage>(nullptr);
    dialog->Setup(Host, LanguageManager, Selection);
    if (dialog->ShowModal() != mrOk)
        return false;
    Selection = dialog->GetSelection();
    return true;
}
