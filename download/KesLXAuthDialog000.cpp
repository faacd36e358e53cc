/*
 * Asks for a user name and password in a modal window and hands the edited values back only when
 * OK is chosen. KesShowAuthDialog fills the form through Initialize, runs it and then reads the
 * fields. Edits in either field go through UpdateEnabledState, which decides whether OK and the
 * check box can be used. DoShow places the window before it appears and posts a message to itself,
 * which WndProc turns into ShowAfter for window order and focus.
 */
#include "KesLXAuthDialog000.h"

#include "DownloadForms.h"
#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclControls.h"
#include "VclStdCtrls.h"

#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

namespace {

constexpr int kClientWidth = 500;
constexpr int kClientHeight = 260;
// Limits both typing in the edits and the starting values that Initialize puts into them.
constexpr int kMaxText = 200;

TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent, int Left, int Top, int Width, int Height)
{
    auto* label = new TLabel(Owner);
    label->SetParent(Parent);
    label->SetAutoSize(false);
    label->SetBounds(Left, Top, Width, Height);
    return label;
}

TEdit* MakeEdit(TComponent* Owner, TWinControl* Parent, int Top)
{
    auto* edit = new TEdit(Owner);
    edit->SetParent(Parent);
    edit->SetBounds(160, Top, 290, 23);
    edit->SetMaxLength(kMaxText);
    return edit;
}

} // namespace

TKesLXAuthDialog000::TKesLXAuthDialog000(TComponent* AOwner) : TForm(AOwner), FLanguage(new TLxLanguageManager)
{
    SetBorderStyle(bsDialog);
    SetCaption(QStringLiteral("Folvane Viewer"));
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);

    pnlENABLED = MakeEnabledPanel(this);

    lblTITLE = MakeLabel(this, pnlENABLED, 20, 16, 460, 18);
    lblTITLE->Font()->SetStyle(TFontStyles{fsBold});
    lblMSG = MakeLabel(this, pnlENABLED, 20, 42, 460, 60);
    lblMSG->SetWordWrap(true);
    lblUSER = MakeLabel(this, pnlENABLED, 20, 116, 130, 18);
    lblUSER->SetAlignment(taRightJustify);
    edtUSER = MakeEdit(this, pnlENABLED, 112);
    lblPASS = MakeLabel(this, pnlENABLED, 20, 148, 130, 18);
    lblPASS->SetAlignment(taRightJustify);
    edtPASS = MakeEdit(this, pnlENABLED, 144);
    edtPASS->SetPasswordChar(QLatin1Char('*'));
    chkSAVE = new TCheckBox(this);
    chkSAVE->SetParent(pnlENABLED);
    chkSAVE->SetBounds(160, 180, 290, 20);
    btnOK = new TButton(this);
    btnOK->SetParent(pnlENABLED);
    btnOK->SetBounds(280, 218, 95, 27);
    btnOK->SetDefault(true);
    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(pnlENABLED);
    btnCANCEL->SetBounds(385, 218, 95, 27);
    btnCANCEL->Cancel = true;
    // Cancel closes the dialog through its modal result alone. OK has a click handler instead,
    // because the fields are checked again before the dialog may close.
    btnCANCEL->ModalResult = mrCancel;

    edtUSER->OnChange = [this](TObject*) { UpdateEnabledState(); };
    edtPASS->OnChange = [this](TObject*) { UpdateEnabledState(); };
    edtUSER->OnKeyPress = [this](TObject* Sender, QChar& Key) { EditKeyPress(Sender, Key); };
    edtPASS->OnKeyPress = [this](TObject* Sender, QChar& Key) { EditKeyPress(Sender, Key); };
    btnOK->OnClick = [this](TObject* Sender) { btnOKClick(Sender); };
    pnlENABLED->Loaded();
    FMsgShowAfter = KesMsgShowAfter();
}

TKesLXAuthDialog000::~TKesLXAuthDialog000() = default;

QString TKesLXAuthDialog000::ClassName() const
{
    return KesLXAuthDialogClassName;
}

void TKesLXAuthDialog000::Initialize(win::HWND AOwner, win::DWORD LangId, const QString& Realm, bool Remember,
                                     const QString& Password, const QString& User)
{
    FOwner = AOwner;
    // The language must be loaded before the captions below, which are all looked up in it.
    FLanguage->Load(AOwner, KesSingleLanguageSelection(LangId), 0);
    const auto text = [this](const char* key) { return FLanguage->GetText(QLatin1String(key)); };
    lblTITLE->SetCaption(text("DLFILE.AUTH.TITLE"));
    lblMSG->SetCaption(text("DLFILE.AUTH.MSG").replace(QLatin1String("%s"), Realm));
    lblUSER->SetCaption(text("DLFILE.AUTH.USER"));
    lblPASS->SetCaption(text("DLFILE.AUTH.PASS"));
    chkSAVE->SetCaption(text("DLFILE.AUTH.SAVE"));
    btnOK->SetCaption(text("DLFILE.AUTH.OK"));
    btnCANCEL->SetCaption(text("DLFILE.AUTH.CANCEL"));
    edtUSER->SetText(User.left(kMaxText));
    edtPASS->SetText(Password.left(kMaxText));
    chkSAVE->SetChecked(Remember);
    // Runs last, because it judges the texts just set. With both fields empty it clears the check
    // box even when Remember was true.
    UpdateEnabledState();
}

// The check box needs at least one filled field, OK needs both. With a user name and no password
// the box can be ticked while OK stays disabled.
void TKesLXAuthDialog000::UpdateEnabledState()
{
    const bool user = !edtUSER->GetText().isEmpty();
    const bool password = !edtPASS->GetText().isEmpty();
    chkSAVE->SetEnabled(user || password);
    if (!chkSAVE->GetEnabled())
        chkSAVE->SetChecked(false);
    btnOK->SetEnabled(user && password);
}

// Enter walks through the dialog without accepting it: from a filled user field to the password,
// from the password back to an empty user field, or on to OK when both are filled.
void TKesLXAuthDialog000::EditKeyPress(TObject* Sender, QChar& Key)
{
    if (Key != QLatin1Char('\r') || !pnlENABLED->GetCtrlEnabled())
        return;
    // Clearing the key consumes the Enter, so the edit does not handle it as well.
    Key = QChar();
    if (Sender == edtUSER) {
        if (!edtUSER->GetText().isEmpty())
            edtPASS->SetFocus();
    } else if (edtUSER->GetText().isEmpty()) {
        edtUSER->SetFocus();
    } else if (!edtPASS->GetText().isEmpty()) {
        btnOK->SetFocus();
    }
}

void TKesLXAuthDialog000::btnOKClick(TObject*)
{
    UpdateEnabledState();
    if (btnOK->GetEnabled())
        SetModalResult(mrOk);
}

// Centres the dialog on a visible owner, or else on the monitor with the cursor, and then keeps it
// inside the work area. With an area 1920 wide, an owner at 1700 that is 200 wide and a form 506
// wide, left becomes 1547 and is pulled back to 1414.
void TKesLXAuthDialog000::PlaceOnOwner()
{
    TRect area = Screen->WorkAreaRect();
    TRect reference = area;
    TRect owner;
    if (FOwner && win::IsWindow(FOwner) && win::IsWindowVisible(FOwner) && GetWindowRect(FOwner, &owner)) {
        reference = owner;
    } else {
        TPoint cursor;
        if (GetCursorPos(&cursor))
            area = Screen->MonitorFromPoint(cursor).WorkareaRect;
        reference = area;
    }
    int left = reference.Left + (reference.Width() - GetWidth()) / 2;
    int top = reference.Top + (reference.Height() - GetHeight()) / 2;
    // The lower bound is applied last, so a form larger than the area keeps its left and top edges
    // in view.
    left = std::max(area.Left, std::min(left, area.Right - GetWidth()));
    top = std::max(area.Top, std::min(top, area.Bottom - GetHeight()));
    SetBounds(left, top, GetWidth(), GetHeight());
    if (FOwner && win::IsWindow(FOwner))
        vcl::SetForeignOwner(WindowHandle(), FOwner);
}

void TKesLXAuthDialog000::DoShow()
{
    PlaceOnOwner();
    TForm::DoShow();
    // Posted, not called, so that ShowAfter runs from the message loop after the showing is done.
    win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
}

void TKesLXAuthDialog000::ShowAfter()
{
    const win::HWND self = Handle();
    OstBringWindowToFront(self);
    // A living owner goes directly behind the dialog without being activated. Without one the
    // dialog is made topmost.
    if (FOwner && win::IsWindow(FOwner))
        win::SetWindowPos(FOwner, self, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    else
        win::SetWindowPos(self, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
    win::SetForegroundWindow(self);
    if (edtUSER->GetText().isEmpty())
        edtUSER->SetFocus();
    else if (edtPASS->GetText().isEmpty())
        edtPASS->SetFocus();
    else
        btnOK->SetFocus();
}

void TKesLXAuthDialog000::WndProc(TMessage& Message)
{
    // The test for zero keeps messages that arrive before the constructor has fetched the id on
    // the normal path.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        ShowAfter();
        return;
    }
    TForm::WndProc(Message);
}

bool KesShowAuthDialog(win::HWND Owner, win::DWORD LangId, const QString& Realm, bool& Remember, QString& Password,
                       QString& User)
{
    TKesLXAuthDialog000 dialog(nullptr);
    dialog.Initialize(Owner, LangId, Realm, Remember, Password, User);
    // On any result but OK the caller's three variables keep their old values.
    if (dialog.ShowModal() != mrOk)
        return false;
    User = dialog.edtUSER->GetText();
    Password = dialog.edtPASS->GetText();
    Remember = dialog.chkSAVE->GetChecked();
    return true;
}
