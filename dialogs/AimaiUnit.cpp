/*
 * Runs the dialog in which the user edits the fuzzy word list, kept in a local file and, where the
 * database kind is shared, copied to and from a shared one. Setup loads the list into the grid's
 * collection; the OK and update buttons end the open cell edit, then check, save, share and
 * announce it through SaveWords. Next to the list, the dialog tracks whether the check box for the
 * default mode was changed, and KesRunAimaiDialog hands that back to its caller. Setup must run
 * before the dialog is shown, since it supplies the texts, the file name and the starting mode.
 */
#include "AimaiUnit.h"

#include "kesLxReadAimaiGrid.h"
#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "LxAimaiCompletCollection.h"
#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <memory>

using namespace vcl;

namespace {

// The row of the grid as the form lays it out.
constexpr int kRows = 15;

// The menu is passed as the item's owner, so callers keep the returned pointer without deleting
// it.
TMenuItem* AddItem(TPopupMenu* Menu, const QString& Name, TShortCut Shortcut)
{
    auto* item = new TMenuItem(Menu);
    item->SetName(Name);
    item->ShortCut = Shortcut;
    Menu->Items()->Add(item);
    return item;
}

// False when there is no manager or no current parameter. A true result therefore also proves that
// KesGetIOManager gave a manager, which SaveWords relies on when it uses the pointer unchecked.
bool SharesFuzzyData()
{
    TLxFovIOManager* io = KesGetIOManager();
    const TLxFolReferParam* current = io ? io->GetParam(0) : nullptr;
    return current && current->IsSharedDatabaseKind(frdkFUZZY);
}

} // namespace

TKesLxReaderAimai::TKesLxReaderAimai(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(800, 400);
    SetBorderStyle(bsSizeable);
    SetColor(clBtnFace);
    pnlENABLED->SetColor(clBtnFace);

    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 0, 0, 760, 50);
    lblMSG->SetAlignWithMargins(true);
    lblMSG->Margins()->SetBounds(20, 20, 20, 20);
    lblMSG->SetAlign(alTop);
    lblMSG->SetWordWrap(true);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(50);
    pnlBTM->Padding()->SetBounds(20, 10, 20, 10);
    btnUPDATE = AddButton(pnlBTM, QStringLiteral("btnUPDATE"), 0, 0, 120, 30);
    btnUPDATE->SetAlign(alRight);
    btnUPDATE->OnClick = [this](TObject* Sender) { btnUPDATEClick(Sender); };
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 0, 0, 120, 30);
    btnCANCEL->SetAlignWithMargins(true);
    btnCANCEL->Margins()->SetBounds(0, 0, 10, 0);
    btnCANCEL->SetAlign(alRight);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    btnOK = AddButton(pnlBTM, QStringLiteral("btnOK"), 0, 0, 120, 30);
    btnOK->SetAlignWithMargins(true);
    btnOK->Margins()->SetBounds(0, 0, 10, 0);
    btnOK->SetAlign(alRight);
    btnOK->OnClick = [this](TObject* Sender) { btnOKClick(Sender); };
    chkDEFMODE = new TCheckBox(this);
    chkDEFMODE->SetName(QStringLiteral("chkDEFMODE"));
    chkDEFMODE->SetParent(pnlBTM);
    chkDEFMODE->SetAlign(alClient);

    // Takes the room that the message label at the top and the button panel at the bottom leave,
    // so it is the part that grows with the window.
    grdAIMAI = new TLxAimaiGrid(this);
    grdAIMAI->SetName(QStringLiteral("grdAIMAI"));
    grdAIMAI->SetParent(pnlENABLED);
    grdAIMAI->SetAlign(alClient);
    grdAIMAI->SetDefaultRowHeight(24);
    grdAIMAI->OnQueryReEdit = [this](TObject* Sender, int ACol, int ARow, int AFindRow, const QString& ANewText,
                                     bool AMoveFocus, bool& AReEdit) {
        grdAIMAIQueryReEdit(Sender, ACol, ARow, AFindRow, ANewText, AMoveFocus, AReEdit);
    };
    grdAIMAI->OnSelectRightClick = [this](TObject* Sender) { grdAIMAISelectRightClick(Sender); };
    grdAIMAI->OnKeyDown = [this](TObject* Sender, WORD& Key, TShiftState Shift) { grdAIMAIKeyDown(Sender, Key, Shift); };

    mnuPOPUP = new TPopupMenu(this);
    mnuPOPUP->SetName(QStringLiteral("mnuPOPUP"));
    // The menu is opened by grdAIMAISelectRightClick alone, when the grid reports a right click on
    // its selection.
    mnuPOPUP->AutoPopup = false;
    mnuECUT = AddItem(mnuPOPUP, QStringLiteral("mnuECUT"), ShortCut('X', ssCtrl));
    mnuECOPY = AddItem(mnuPOPUP, QStringLiteral("mnuECOPY"), ShortCut('C', ssCtrl));
    mnuEPASTE = AddItem(mnuPOPUP, QStringLiteral("mnuEPASTE"), ShortCut('P', ssCtrl));
    AddItem(mnuPOPUP, QStringLiteral("mnuEL1"), scNone)->Caption = QStringLiteral("-");
    mnuEDEL = AddItem(mnuPOPUP, QStringLiteral("mnuEDEL"), ShortCut(VK_DELETE, 0));
    // The four items share one handler, which tells them apart by Sender; the separator gets none.
    for (TMenuItem* item : {mnuECUT, mnuECOPY, mnuEPASTE, mnuEDEL})
        item->OnClick = [this](TObject* Sender) { PopupClick(Sender); };

    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    Built();
}

TKesLxReaderAimai::~TKesLxReaderAimai() = default;

QString TKesLxReaderAimai::ClassName() const
{
    return QStringLiteral("TKesLxReaderAimai");
}

QString TKesLxReaderAimai::HelpTopic() const
{
    return GetLanguage() ? GetLanguage()->GetText(QStringLiteral("READER.HELP.AIMAI")) : QString();
}

void TKesLxReaderAimai::Setup(win::HWND AOwner, TLxLanguageManager* ALanguage, int AMode)
{
    Prepare(AOwner, ALanguage);
    FInitialMode = AMode;
    FModeChange = 0;
    // The canvas must carry the form's font before the text is measured. A text 16 pixels high
    // gives rows of 24.
    Canvas()->SetFont(Font());
    grdAIMAI->SetDefaultRowHeight(Canvas()->TextHeight(QStringLiteral("#g")) + 8);

    SetCaption(Text("READDLG.AIMAI.TITLE"));
    lblMSG->SetCaption(Text("READDLG.AIMAI.MSG"));
    grdAIMAI->HeadRowGroup = Text("READDLG.AIMAI.NO");
    grdAIMAI->RowGroup.clear();
    grdAIMAI->HeadComplet = Text("READDLG.AIMAI.COMPLET");
    btnOK->SetCaption(Text("READDLG.AIMAI.OK"));
    btnCANCEL->SetCaption(Text("READDLG.AIMAI.CANCEL"));
    btnUPDATE->SetCaption(Text("READDLG.AIMAI.UPDATE"));
    chkDEFMODE->SetCaption(Text("READDLG.AIMAI.DEFMODE"));
    mnuECUT->Caption = Text("READER.EDIT.ECUT");
    mnuECOPY->Caption = Text("READER.EDIT.ECOPY");
    mnuEPASTE->Caption = Text("READER.EDIT.EPASTE");
    mnuEDEL->Caption = Text("READER.EDIT.EDEL");
    // Mode 2 is the one shown as ticked; any other value leaves the box clear.
    chkDEFMODE->SetChecked(AMode == 2);

    TLxFovIOManager* io = KesGetIOManager();
    const TLxLanguageSelection selection = ALanguage ? ALanguage->GetSelection() : TLxLanguageSelection{};
    // With a shared list, the shared file is first copied over the local one, so the load below
    // sees the shared words. Without a manager no file name is set here, and SaveWords treats an
    // empty name as a failed save.
    if (io) {
        FFileName = io->GetFuzzyFileName(selection, false, 0);
        if (SharesFuzzyData())
            io->SafeCopyFile(io->GetFuzzyFileName(selection, true, 0), FFileName, 2);
    }
    grdAIMAI->GetCollection()->LoadFromFile(FFileName, false);
    grdAIMAI->LoadFromCollection();
}

// A ShowMessage hook, when set, replaces the message box, and its return value counts as the
// user's answer: FormCloseQuery closes only on IDYES.
int TKesLxReaderAimai::Message(const QString& Text, win::UINT Flags)
{
    if (ShowMessage)
        return ShowMessage(Text, Flags);
    return OstMessageBox(WindowHandle(), Text, GetCaption(), Flags | win::MB_SETFOREGROUND);
}

// Returns true only once the local file is written. A bad cell or a failed write shows its message
// and stops before anything is shared or announced.
bool TKesLxReaderAimai::SaveWords()
{
    if (!grdAIMAI->Validate()) {
        Message(Text("READDLG.AIMAI.ERRCELL"), win::MB_OK | win::MB_ICONINFORMATION);
        return false;
    }
    grdAIMAI->AutoSizeColumns();
    if (FFileName.isEmpty() || !grdAIMAI->GetCollection()->SaveToFile(FFileName)) {
        Message(Text("READDLG.AIMAI.ERRSAVE"), win::MB_OK | win::MB_ICONWARNING);
        return false;
    }
    if (SharesFuzzyData()) {
        TLxFovIOManager* io = KesGetIOManager();
        const TLxLanguageSelection selection = GetLanguage() ? GetLanguage()->GetSelection() : TLxLanguageSelection{};
        // A shared copy that fails leaves the saved local list as it is.
        io->SafeCopyFile(FFileName, io->GetFuzzyFileName(selection, true, 0), 2);
        KesDatShareUpdated(recmEXC_FUZZY);
    }
    // Sent after the files are in place, so a window that reloads on this message finds the new
    // list. SendNotifyMessage does not wait for windows of other threads, so a hung program cannot
    // block the dialog.
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderAimaiUpdate(), 0, 0);
    return true;
}

// Handles messages still in the queue first, so pending input is dealt with before the cell edit
// is closed. Handlers may therefore run inside this call.
void TKesLxReaderAimai::EndEditing()
{
    Application->ProcessMessages();
    grdAIMAI->EndCellEdit();
}

// Records only a difference from FInitialMode: 2 for switched on, 1 for switched off. If nothing
// differs, FModeChange keeps its earlier value, 0 after Setup.
void TKesLxReaderAimai::TakeModeChange()
{
    const bool on = chkDEFMODE->GetChecked();
    if (on && FInitialMode != 2)
        FModeChange = 2;
    else if (!on && FInitialMode == 2)
        FModeChange = 1;
}

// A failed save leaves the dialog open with the mode change not yet taken.
void TKesLxReaderAimai::btnOKClick(TObject*)
{
    EndEditing();
    if (!SaveWords())
        return;
    TakeModeChange();
    SetModalResult(mrOk);
}

void TKesLxReaderAimai::btnCANCELClick(TObject*)
{
    EndEditing();
    SetModalResult(mrCancel);
}

void TKesLxReaderAimai::btnUPDATEClick(TObject*)
{
    EndEditing();
    SaveWords();
    TakeModeChange();
    // Moves the starting point for the next comparison. Opened with mode 0, ticked and updated,
    // both fields become 2; clearing the box and pressing OK then gives 1. Without this step the
    // clear box would match the old 0 and the result would stay 2.
    if (FModeChange != 0)
        FInitialMode = FModeChange;
}

// Asks only when the grid holds modified words and no forced close is under way. No is the default
// button, so a hasty Enter keeps the dialog open.
void TKesLxReaderAimai::FormCloseQuery(bool& CanClose)
{
    if (FClosingRequested || !grdAIMAI->GetModified()) {
        CanClose = true;
        return;
    }
    CanClose = Message(Text("READDLG.AIMAI.QUERY"), win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION) ==
               win::IDYES;
}

// The flag must be set before Close, because the close query reads it to skip the question;
// modified words are then dropped without asking.
void TKesLxReaderAimai::CloseRequest()
{
    FClosingRequested = true;
    Close();
}

// Editing again is always refused; the message appears only while the grid has the focus.
void TKesLxReaderAimai::grdAIMAIQueryReEdit(TObject*, int, int, int, const QString&, bool, bool& AReEdit)
{
    AReEdit = false;
    if (!grdAIMAI->Focused())
        return;
    Message(Text("READDLG.AIMAI.NOREEDIT"), win::MB_OK | win::MB_ICONINFORMATION);
    grdAIMAI->SetEnabled(true);
}

void TKesLxReaderAimai::grdAIMAISelectRightClick(TObject*)
{
    // GetCursorPos gives screen coordinates, which Popup expects.
    TPoint at;
    GetCursorPos(&at);
    mnuPOPUP->Popup(at.X, at.Y);
}

// While a cell editor is open, menu shortcuts are not looked up, so Ctrl+C stays with the text
// being edited. A key that is used is set to 0 to stop further handling; a disabled item leaves it
// untouched.
void TKesLxReaderAimai::grdAIMAIKeyDown(TObject*, WORD& Key, TShiftState Shift)
{
    if (Key != VK_F1) {
        // The popup's keys work while it is closed; the grid takes its own first.
        TMenuItem* item = grdAIMAI->GetEditorMode() ? nullptr : mnuPOPUP->FindItemByShortCut(ShortCut(Key, Shift));
        if (item && item->Enabled) {
            Key = 0;
            item->Click();
        }
        return;
    }
    if (!KeysEnabled())
        return;
    // Cleared before the held test, so the repeats of a held F1 are swallowed without opening the
    // topic again.
    Key = 0;
    if (IsF1Held())
        return;
    ShowHelpTopic(HelpTopic());
    // The release of this press must not open the topic a second time.
    LatchF1();
}

void TKesLxReaderAimai::PopupClick(TObject* Sender)
{
    if (Sender == mnuECUT)
        grdAIMAI->CutSelection();
    else if (Sender == mnuECOPY)
        grdAIMAI->CopySelection();
    else if (Sender == mnuEPASTE)
        grdAIMAI->PasteClipboard();
    else if (Sender == mnuEDEL)
        grdAIMAI->DeleteSelection();
    grdAIMAI->Invalidate();
}

void TKesLxReaderAimai::PlaceDialog()
{
    KesPlaceDialog(this, GetOwnerWindow(), true);
}

void TKesLxReaderAimai::FormShow()
{
    // Room for fifteen rows plus 11 pixels: rows of 24 give 371. If the grid's client area is 200
    // high, the form grows by the missing 171.
    const int gridHeight = kRows * grdAIMAI->GetDefaultRowHeight() + 11;
    Constraints.MinWidth = GetWidth();
    Constraints.MinHeight = gridHeight;
    SetHeight(GetHeight() + gridHeight - grdAIMAI->ClientHeight());
    TLxReadDialogForm::FormShow();
    // Posted rather than called, so the sizing and focus work waits until the message loop runs
    // again.
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 1, 0);
}

// Kind 1 also fits the columns and selects the single cell at column 1, row 1; other kinds only
// latch F1 and bring the window forward.
void TKesLxReaderAimai::ShowAfter(win::WPARAM Kind)
{
    if (Kind == 1) {
        grdAIMAI->AutoSizeColumns();
        if (grdAIMAI->CanFocus()) {
            grdAIMAI->SetFocus();
            grdAIMAI->SetSelection(TGridRect{1, 1, 1, 1});
        }
    }
    LatchF1();
    ToFront(true);
}

bool KesRunAimaiDialog(win::HWND AOwner, TLxLanguageManager* ALanguage, int& AMode)
{
    auto dialog = std::make_unique<TKesLxReaderAimai>(nullptr);
    dialog->Setup(AOwner, ALanguage, AMode);
    const bool ok = dialog->ShowModal() == mrOk;
    // AMode is overwritten on cancel too, so it comes back as the change to apply, not the mode
    // passed in: 0 means no change.
    AMode = dialog->GetModeChange();
    return ok;
}
