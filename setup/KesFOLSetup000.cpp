/*
 * Lets the user choose the setup language and decides whether the setup may start. The rows of the
 * list stand in the manager's order, so a row number is also the manager's language index. A click
 * stores that index in the manager and reloads the window's texts and font from it. Both ways out
 * end in Close: Start first sets FTaken, which lets the close query pass, while any other close
 * asks and leaves the manager without a selection. The caller reads the outcome from the manager
 * after the window has gone.
 */
#include "KesFOLSetup000.h"

#include "LxSetupManager.h"

#include "VclStdCtrls.h"

#include "WinMessageBox.h"

using namespace vcl;

namespace {

constexpr int kClientWidth = 460;
constexpr int kClientHeight = 260;

} // namespace

TKesFOLSetup000::TKesFOLSetup000(TComponent* AOwner, TLxSetupManager& Manager)
    : TForm(AOwner), lstLANGCTRL(new TLxLangComboBoxControl), FManager(Manager)
{
    SetBorderStyle(bsDialog);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    Position = poScreenCenter;
    lblMSG = new TLabel(this);
    lblMSG->SetParent(this);
    lblMSG->SetAutoSize(false);
    lblMSG->SetWordWrap(true);
    lblMSG->SetBounds(16, 14, 428, 42);
    lstLANG = new TListBox(this);
    lstLANG->SetParent(this);
    lstLANG->SetBounds(16, 62, 428, 150);
    lstLANG->SetStyle(lbOwnerDrawFixed);
    btnSTART = new TButton(this);
    btnSTART->SetParent(this);
    btnSTART->SetBounds(254, 222, 92, 26);
    btnSTART->SetDefault(true);
    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(this);
    btnCANCEL->SetBounds(352, 222, 92, 26);
    btnCANCEL->Cancel = true;

    lstLANGCTRL->SetPixelsPerInch(Screen->PixelsPerInch());
    lstLANG->SetItemHeight(20);
    for (int i = 0; i < Manager.LanguageCount(); ++i) {
        const TLxSetupLanguageItem* item = Manager.Language(i);
        const QString name = item->OwnName.isEmpty() ? item->EnglishName : item->OwnName;
        // A name that the screen's fonts show as it is needs no picture.
        const int picture = item->LocaleInstalled && item->OwnNameIsAscii ? -1 : i;
        // The drawing control and the list get their rows in the same loop; DrawRow later asks the
        // control for a row by its LangId.
        lstLANGCTRL->AddItem(name, picture, item->LangId);
        lstLANG->Items()->Add(name);
    }
    // The control's own height replaces the 20 set above, so that the rows fit what it draws.
    lstLANG->SetItemHeight(lstLANGCTRL->ItemHeight());
    lstLANG->OnDrawItem = [this](TWinControl*, int Index, TRect Rect, TOwnerDrawState State) {
        DrawRow(Index, Rect, State);
    };
    lstLANG->OnClick = [this](TObject*) { SelectRow(lstLANG->GetItemIndex()); };
    btnSTART->OnClick = [this](TObject*) { btnSTARTClick(); };
    btnCANCEL->OnClick = [this](TObject*) { Close(); };
    OnCloseQuery = [this](TObject*, bool& CanClose) {
        if (FTaken)
            return;
        // Closed without Start: no setup, once the user says so.
        const int kept = FManager.SelectedIndex;
        // The selection is cleared before the question and put back on any answer but Yes. After
        // Yes it stays at -1, which is what the manager's Execute finds once the window is gone.
        FManager.SelectedIndex = -1;
        CanClose = Ask(QueryCancel, win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) == win::IDYES;
        if (!CanClose)
            FManager.SelectedIndex = kept;
    };
    // The row is set before Relabel, which takes its texts from the manager's selection.
    lstLANG->SetItemIndex(Manager.SelectedIndex);
    Relabel();
}

TKesFOLSetup000::~TKesFOLSetup000() = default;

QString TKesFOLSetup000::ClassName() const
{
    return QStringLiteral("TKesFOLSetup000");
}

const TLxSetupLanguageItem* KesApplySetupLanguage(TForm& Form, const TLxSetupManager& Manager)
{
    const TLxSetupLanguageItem* item = Manager.SelectedLanguage();
    if (!item)
        return nullptr;
    Form.SetCaption(item->Title);
    Application->Title = item->Title;
    // With no font name the form keeps its whole font, size and charset included; a size of 0 or
    // less keeps just the present size.
    const QString font = Manager.FontName(Manager.SelectedIndex);
    if (!font.isEmpty()) {
        Form.Font()->SetName(font);
        if (item->FontInfo.Size > 0)
            Form.Font()->SetSize(item->FontInfo.Size);
        Form.Font()->SetCharset(item->FontInfo.Charset);
    }
    return item;
}

void TKesFOLSetup000::Relabel()
{
    // Done ahead of the null check, so the button's state is renewed even when no language is
    // selected.
    btnSTART->SetEnabled(FManager.IsUsable(FManager.SelectedIndex));
    const TLxSetupLanguageItem* item = KesApplySetupLanguage(*this, FManager);
    if (!item)
        return;
    btnSTART->SetCaption(item->Start);
    btnCANCEL->SetCaption(item->Cancel);
    lblMSG->SetCaption(item->GetMessage(101));
    // The questions are kept as strings here, so they are those of the language selected at the
    // last Relabel.
    QueryCancel = item->GetMessage(102);
    QueryRunning = item->GetMessage(105);
    WarnViewer = item->GetMessage(106);
    WarnService = item->GetMessage(107);
    lstLANG->Invalidate();
}

void TKesFOLSetup000::SelectRow(int Index)
{
    // A list without a selected row reports -1, which must not replace the manager's choice.
    if (Index < 0 || Index >= FManager.LanguageCount())
        return;
    FManager.SelectedIndex = Index;
    lstLANG->SetItemIndex(Index);
    Relabel();
}

void TKesFOLSetup000::DrawRow(int Index, const TRect& Rect, unsigned State)
{
    const TLxSetupLanguageItem* item = FManager.Language(Index);
    if (!item)
        return;
    TColor background = clWindow;
    TColor text = clWindowText;
    // Tested before the selection, so an unusable language stays grey and without highlight even
    // when its row is selected.
    if (!FManager.IsUsable(Index)) {
        text = clGrayText;
    } else if (State & odSelected) {
        background = clHighlight;
        text = clHighlightText;
    }
    TCanvas* canvas = lstLANG->Canvas();
    // A language without an id cannot be looked up in the control, so its name is drawn here,
    // centred in height: a text 14 high in a row of 20 starts 3 below the top.
    if (item->LangId != 0) {
        lstLANGCTRL->DrawLanguage(item->LangId, canvas, background, text, Rect);
        return;
    }
    canvas->GetBrush()->SetColor(background);
    canvas->FillRect(Rect);
    canvas->GetFont()->SetColor(text);
    canvas->SetBkMode(TRANSPARENT);
    const QString name = item->OwnName.isEmpty() ? item->EnglishName : item->OwnName;
    canvas->TextOut(Rect.Left + 8, Rect.Top + (Rect.Height() - canvas->TextHeight(name)) / 2, name);
}

int TKesFOLSetup000::Ask(const QString& Text, unsigned Flags)
{
    // Takes the title from the list's row, not from the manager's selection, which is -1 while the
    // close query asks.
    const TLxSetupLanguageItem* item = FManager.Language(lstLANG->GetItemIndex());
    const QString caption = item ? item->Title : GetCaption();
    // With no message handler the answer is IDCANCEL, so the close query keeps the window open and
    // Start does not go on past a running viewer or service.
    return FManager.Windows.Message ? FManager.Windows.Message(Text, caption, Flags) : win::IDCANCEL;
}

void TKesFOLSetup000::btnSTARTClick()
{
    if (!FManager.IsUsable(FManager.SelectedIndex))
        return;
    TLxSetupSession& session = *FManager.Session;
    bool serviceRunning = false;
    session.DataServerWindow(serviceRunning);
    if (session.IsViewerOpen() || serviceRunning) {
        if (Ask(QueryRunning, win::MB_OKCANCEL | win::MB_ICONWARNING) == win::IDCANCEL)
            return;
        // Asked again after OK, since the user may have closed the programs while the question was
        // up. If one still runs, a warning follows and the window stays, so Start has to be
        // pressed again.
        session.DataServerWindow(serviceRunning);
        if (session.IsViewerOpen()) {
            Ask(WarnViewer, win::MB_OK | win::MB_ICONWARNING);
            return;
        }
        if (serviceRunning) {
            Ask(WarnService, win::MB_OK | win::MB_ICONWARNING);
            return;
        }
    }
    FManager.StartedByUser = true;
    // Must be set before Close, or the close query would ask whether to cancel and clear the
    // selection.
    FTaken = true;
    Close();
}
