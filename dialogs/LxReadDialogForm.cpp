/*
 * Runs a dialog from construction to close and lays out its common controls. A derived form calls
 * BuildFrame, adds controls to pnlENABLED and finishes with Built; Prepare supplies the owner and
 * language before the dialog is shown. Showing places the form, registers it with the owner and
 * posts a message that WndProc routes to ShowAfter, which raises the window. Closing sets
 * FClosing, which makes WndProc drop late messages, and undoes the registration.
 */
#include "LxReadDialogForm.h"

#include "kesLxReadDlgUtl.h"

#include "OstBtnCtl.h"
#include "kesLxEnabled.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

TLxReadDialogForm::TLxReadDialogForm(TComponent* AOwner) : TForm(AOwner)
{
    // A negative result means the high bit is set, that is, the key is down at this moment.
    FF1Held = GetAsyncKeyState(VK_F1) < 0;
    FMsgShowAfter = KesMsgShowAfter();
    FMsgShowWindow = KesMsgLxReaderShowWindow();
    SetBorderStyle(bsDialog);
    // The form has to see key releases before the focused control does, or FormKeyUp would miss F1
    // and Esc.
    KeyPreview = true;
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);
    OnShow = [this](TObject*) { FormShow(); };
    // caHide only hides the form, so whoever created it can still read its state after closing.
    OnClose = [this](TObject*, TCloseAction& Action) {
        FormClose();
        Action = caHide;
    };
    OnKeyUp = [this](TObject*, WORD& Key, TShiftState) { FormKeyUp(Key); };
}

// Must run before any Add method that parents its control to pnlENABLED, because the panel is
// created here.
void TLxReadDialogForm::BuildFrame(int ClientWidth, int ClientHeight)
{
    SetClientWidth(ClientWidth);
    SetClientHeight(ClientHeight);
    pnlENABLED = TLxEnabledCtrlPanel::FillForm(this);
}

// Needs the panel from BuildFrame. Until the panel is enabled, KeysEnabled keeps Esc and F1
// without effect.
void TLxReadDialogForm::Built()
{
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

// Defined here because FIcon holds a TBitmap, which the header only declares; deleting it needs
// the full type.
TLxReadDialogForm::~TLxReadDialogForm() = default;

TImage* TLxReadDialogForm::AddViewerIcon()
{
    auto* icon = new TImage(this);
    icon->SetName(QStringLiteral("imgICON"));
    icon->SetParent(pnlENABLED);
    icon->SetBounds(20, 20, 48, 48);
    icon->Picture()->SetGraphic(KesViewerIcon(48).get());
    return icon;
}

TButton* TLxReadDialogForm::AddCloseButton(int Left, int Top)
{
    TButton* button = AddButton(pnlENABLED, QStringLiteral("btnOK"), Left, Top, 120, 30);
    button->SetCaption(QStringLiteral("O K"));
    button->SetDefault(true);
    button->Cancel = true;
    button->OnClick = [this](TObject*) { Close(); };
    return button;
}

TPaintBox* TLxReadDialogForm::AddMessageIcon(int Left, int Top)
{
    FIconBox = new TPaintBox(this);
    FIconBox->SetName(QStringLiteral("boxICON"));
    FIconBox->SetParent(pnlENABLED);
    FIconBox->SetBounds(Left, Top, 40, 40);
    // The icon is read at paint time, so the box may be created before or after SetMessageIcon;
    // without an icon it paints nothing.
    FIconBox->OnPaint = [this](TObject*) {
        if (FIcon)
            FIconBox->Canvas()->Draw(0, 0, FIcon.get());
    };
    return FIconBox;
}

void TLxReadDialogForm::SetMessageIcon(win::UINT Flags)
{
    FIconCell = KesMessageIconCell(Flags);
    const std::unique_ptr<TBitmap> strip = KesMessageIconStrip(40);
    FIcon = KesMessageIconOf(strip.get(), FIconCell);
    // A form without an icon box still records its cell for GetIconCell.
    if (FIconBox)
        FIconBox->SetVisible(FIconCell >= 0);
}

TLabel* TLxReadDialogForm::AddLabel(TWinControl* Parent, const QString& Name, int Left, int Top, int Width,
                                    int Height)
{
    auto* label = new TLabel(this);
    label->SetName(Name);
    label->SetParent(Parent);
    // Without this the label could resize itself to its text and lose the bounds set below.
    label->SetAutoSize(false);
    label->SetTransparent(true);
    // An ampersand in the text is shown as it is, not turned into an underlined shortcut letter.
    label->ShowAccelChar = false;
    label->SetBounds(Left, Top, Width, Height);
    return label;
}

TButton* TLxReadDialogForm::AddButton(TWinControl* Parent, const QString& Name, int Left, int Top, int Width,
                                      int Height)
{
    auto* button = new TButton(this);
    button->SetName(Name);
    button->SetParent(Parent);
    button->SetBounds(Left, Top, Width, Height);
    return button;
}

TPanel* TLxReadDialogForm::AddPanel(TWinControl* Parent, const QString& Name, TAlign Align)
{
    auto* panel = new TPanel(this);
    panel->SetName(Name);
    panel->SetParent(Parent);
    panel->SetAlign(Align);
    panel->BevelOuter = bvNone;
    panel->BevelInner = bvNone;
    panel->ShowCaption = false;
    return panel;
}

void TLxReadDialogForm::Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage)
{
    // A handle that is no longer a window becomes 0, so the later tests of FOwnerWindow treat the
    // dialog as having no owner.
    FOwnerWindow = AOwner && win::IsWindow(AOwner) ? AOwner : 0;
    FLanguage = ALanguage;
    if (!FLanguage)
        return;
    TOstFontRec font;
    FLanguage->AssignFont(font, false);
    // An empty name keeps the constructor's font entirely; a size of 0 or less keeps only its
    // size.
    if (!font.Name.isEmpty()) {
        Font()->SetName(font.Name);
        if (font.Size > 0)
            Font()->SetSize(font.Size);
    }
}

QString TLxReadDialogForm::Text(const char* Key) const
{
    return FLanguage ? FLanguage->GetText(QLatin1String(Key)) : QString();
}

QString TLxReadDialogForm::HelpTopic() const
{
    return QStringLiteral("READER.HELP.TOPIC");
}

bool TLxReadDialogForm::KeysEnabled() const
{
    return pnlENABLED && pnlENABLED->GetCtrlEnabled();
}

void TLxReadDialogForm::PlaceDialog()
{
    KesPlaceDialog(this, FOwnerWindow, false);
}

void TLxReadDialogForm::FormShow()
{
    PlaceDialog();
    // FRegistered records that the owner was told, so FormClose sends the matching notice once and
    // only if this one went out.
    if (FOwnerWindow) {
        KesNotifyViewerDialog(FOwnerWindow, WindowHandle(), false, false);
        FRegistered = true;
    }
    // Posted, not called, so that raising the window waits until the message loop runs after the
    // show handler has returned.
    win::PostMessage(WindowHandle(), FMsgShowAfter, 0, 0);
}

void TLxReadDialogForm::ToFront(bool Foreground)
{
    const win::HWND self = WindowHandle();
    if (Foreground)
        OstBringWindowToFront(self);
    // The owner may have gone since Prepare, so it is checked again. SetWindowPos puts the owner
    // directly below the window given as second argument, hence the dialog is raised first;
    // SWP_NOACTIVATE leaves the activation alone.
    if (FOwnerWindow && win::IsWindow(FOwnerWindow))
        win::SetWindowPos(FOwnerWindow, self, 0, 0, 0, 0,
                          win::SWP_FRAMECHANGED | win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    if (Foreground)
        win::SetForegroundWindow(self);
}

void TLxReadDialogForm::ShowAfter(win::WPARAM Kind)
{
    if (Kind != 0)
        return;
    // Catches an F1 pressed between the constructor and the first display.
    LatchF1();
    ToFront(true);
}

void TLxReadDialogForm::LatchF1()
{
    // The latch is only ever set here; FormKeyUp clears it when the key is released.
    if (!FF1Held)
        FF1Held = GetAsyncKeyState(VK_F1) < 0;
}

void TLxReadDialogForm::PlaceOverOwnerOrCentre()
{
    if (FOwnerWindow)
        KesPlaceDialog(this, FOwnerWindow, false);
    else
        KesCenterOnCursorMonitor(this);
}

void TLxReadDialogForm::ToFrontOrTopMost()
{
    if (FOwnerWindow) {
        ToFront(true);
        return;
    }
    const win::HWND self = WindowHandle();
    OstBringWindowToFront(self);
    // With no owner to sit above, the dialog is made top-most so that ordinary windows do not
    // cover it.
    win::SetWindowPos(self, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
    win::SetForegroundWindow(self);
}

void TLxReadDialogForm::CloseRequest()
{
    Close();
}

void TLxReadDialogForm::FormClose()
{
    FClosing = true;
    if (FRegistered) {
        KesNotifyViewerDialog(FOwnerWindow, WindowHandle(), true, false);
        FRegistered = false;
    }
}

void TLxReadDialogForm::ShowHelpTopic(const QString& Topic)
{
    OstShowHtmlHelpTopic(0, Application->HelpFile, Topic, FLanguage ? win::DWORD(FLanguage->GetCodePage()) : 0);
}

void TLxReadDialogForm::FormKeyUp(WORD& Key)
{
    if (Key == VK_ESCAPE && CloseOnEscape() && KeysEnabled()) {
        Key = 0;
        Close();
        return;
    }
    if (Key != VK_F1 || !KeysEnabled())
        return;
    Key = 0;
    // When F1 itself opened the dialog, its release arrives here and only clears the latch; the
    // next press and release opens the help.
    if (FF1Held) {
        FF1Held = false;
        return;
    }
    ShowHelpTopic(HelpTopic());
}

void TLxReadDialogForm::WndProc(TMessage& Message)
{
    // The id is tested for 0 first, since WM_NULL is also 0 and would otherwise match.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        // The posted message can still arrive after the dialog has closed, and must not raise it
        // again.
        if (!FClosing)
            ShowAfter(Message.WParam);
        return;
    }
    // The owner in LParam must be this dialog's own, so a request for another viewer passes on to
    // the base class.
    if (FMsgShowWindow && Message.Msg == FMsgShowWindow && Message.WParam == 100 && FOwnerWindow &&
        win::HWND(Message.LParam) == FOwnerWindow) {
        Message.Result = 0;
        if (!FClosing)
            CloseRequest();
        return;
    }
    TForm::WndProc(Message);
}

void TLxReadMessageForm::ShowAfter(win::WPARAM Kind)
{
    if (Kind != 0)
        return;
    LatchF1();
    ToFrontOrTopMost();
}

// Message panel and help link share one right edge: 80 + 560 and 24 + 616 both give 640, leaving
// 20 of the 660 pixels free. The caller still has to add its buttons and call Built.
void TLxReadNoticeForm::BuildNotice(int Height, int MessageHeight)
{
    BuildFrame(660, Height);
    SetColor(vcl::clWhite);
    pnlENABLED->SetColor(vcl::clWhite);
    boxICON = AddMessageIcon(24, 40);
    pnlMSG = AddPanel(pnlENABLED, QStringLiteral("pnlMSG"), vcl::alNone);
    pnlMSG->SetBounds(80, 10, 560, MessageHeight);
    pnlMSG->SetColor(vcl::clWhite);
    lblMSG = AddLabel(pnlMSG, QStringLiteral("lblMSG"), 0, 0, 560, 16);
    lblMSG->SetWordWrap(true);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), vcl::alBottom);
    pnlBTM->SetHeight(60);
    pnlBTM->SetColor(vcl::clWhite);
    pnlHELP = AddPanel(pnlENABLED, QStringLiteral("pnlHELP"), vcl::alBottom);
    pnlHELP->SetHeight(30);
    pnlHELP->SetColor(vcl::clWhite);
    btnHELP = new TOstLinkButton(this);
    btnHELP->SetName(QStringLiteral("btnHELP"));
    btnHELP->SetParent(pnlHELP);
    btnHELP->SetBounds(24, 0, 616, 20);
    btnHELP->SetAlignment(vcl::taLeftJustify);
    btnHELP->SetBorderLineWidth(0);
    btnHELP->SetUnderline(false);
    btnHELP->SetTransparent(true);
    btnHELP->OnClick = [this](vcl::TObject*) { ShowHelpTopic(HelpTopic()); };
}

void TLxReadNoticeForm::CentreMessageOnIcon()
{
    // Call this once the label has its final height. With the icon at 40, 40 high, and the panel
    // at 10, a 16 pixel label gets (40 - 16) / 2 + 40 - 10 = 42. From 100 pixels on, the result is
    // 0 or less and the text starts at the top.
    const int padding =
        std::max(0, (boxICON->GetHeight() - lblMSG->GetHeight()) / 2 + boxICON->GetTop() - pnlMSG->GetTop());
    lblMSG->SetTop(padding);
}
