/*
 * Shows one manual tab in a window of its own. KesInitManualWindow sets the manager, font and
 * menu, and KesAttachManualWindow links the form with the tab item and its frame; both belong
 * before the first show, because FormShow moves the frame's page panel into pnlDOC and does
 * nothing without a frame. While the window is open it passes keys, zoom commands and status
 * between user and frame. On closing, the page panel must go back to the frame before the tab or
 * this window is freed.
 */
#include "LxManualWindow.h"

#include "LxReadManager.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "OstGraphicButton.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclClipbrd.h"
#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

namespace {

constexpr TColor kWindowColor = TColor(0x333333);

// The virtual key that types Ch in the keyboard layout.
WORD KeyOf(QChar Ch)
{
    // The mask drops the high byte, leaving the bare key code; FormKeyUp tests the modifiers
    // separately.
    return WORD(KesVkKeyScan(Ch) & 0xFF);
}

} // namespace

TKesLXManual000::TKesLXManual000(TComponent* AOwner)
    : TForm(AOwner)
{
    SetClientWidth(500);
    SetClientHeight(300);
    SetColor(kWindowColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-11);
    // Lets the form see the keys before the focused control, so the shortcuts work while the page
    // has the focus.
    KeyPreview = true;

    // Parent of all other controls. Its enabled state also decides whether FormKeyDown and
    // FormKeyUp react at all.
    pnlENABLED = new TLxEnabledCtrlPanel(this);
    pnlENABLED->SetName(QStringLiteral("pnlENABLED"));
    pnlENABLED->SetParent(this);
    pnlENABLED->SetAlign(alClient);
    barSTATUS = new TPanel(this);
    barSTATUS->SetName(QStringLiteral("barSTATUS"));
    barSTATUS->SetParent(pnlENABLED);
    barSTATUS->SetAlign(alBottom);
    barSTATUS->SetHeight(24);
    barSTATUS->BevelOuter = bvNone;
    barSTATUS->BevelInner = bvNone;
    barSTATUS->ShowCaption = false;
    pnlSTATUS = new TPanel(this);
    pnlSTATUS->SetName(QStringLiteral("pnlSTATUS"));
    pnlSTATUS->SetParent(barSTATUS);
    pnlSTATUS->SetAlign(alClient);
    pnlSTATUS->BevelOuter = bvNone;
    pnlSTATUS->BevelInner = bvNone;
    pnlSTATUS->ShowCaption = false;
    pnlSTATUS->SetColor(RGB(56, 56, 56));
    pnlSTATUS->Padding()->SetLeft(8);
    pnlSTATUS->Padding()->SetRight(3);
    btnPAGE = new TOstGraphicButton(this);
    btnPAGE->SetName(QStringLiteral("btnPAGE"));
    btnPAGE->SetParent(pnlSTATUS);
    btnPAGE->SetAlign(alRight);
    btnPAGE->SetBounds(0, 0, 140, 24);
    btnPAGE->SetShowCaption(true);
    btnPAGE->SetTransparent(true);
    btnPAGE->SetShowHint(true);
    btnPAGE->OnClick = [this](TObject* Sender) { StatusButtonClick(Sender); };
    lblSTATUS = new TLabel(this);
    lblSTATUS->SetName(QStringLiteral("lblSTATUS"));
    lblSTATUS->SetParent(pnlSTATUS);
    lblSTATUS->SetAlign(alClient);
    lblSTATUS->SetLayout(tlCenter);
    lblSTATUS->SetAutoSize(false);
    pnlDOC = new TPanel(this);
    pnlDOC->SetName(QStringLiteral("pnlDOC"));
    pnlDOC->SetParent(pnlENABLED);
    pnlDOC->SetAlign(alClient);
    pnlDOC->BevelOuter = bvNone;
    pnlDOC->BevelInner = bvNone;
    pnlDOC->ShowCaption = false;
    pnlDOC->SetColor(clWhite);
    pnlDOC->OnResize = [this](TObject* Sender) { pnlDOCResize(Sender); };
    timCHECK = new TTimer(this);
    timCHECK->SetName(QStringLiteral("timCHECK"));
    // Stays off until FormShow has a frame to poll.
    timCHECK->SetEnabled(false);
    timCHECK->SetInterval(100);
    timCHECK->SetOnTimer([this](TObject* Sender) { timCHECKTimer(Sender); });
    // Starts empty; KesSetSystemMenuCommand fills it.
    mnuSYSTEM = new TPopupMenu(this);
    mnuSYSTEM->SetName(QStringLiteral("mnuSYSTEM"));
    barSTATUS->SetPopupMenu(mnuSYSTEM);
    lblSTATUS->SetPopupMenu(mnuSYSTEM);

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
    OnCloseQuery = [](TObject*, bool& CanClose) { CanClose = true; };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    OnKeyDown = [this](TObject* Sender, WORD& Key, TShiftState Shift) { FormKeyDown(Sender, Key, Shift); };
    OnKeyUp = [this](TObject* Sender, WORD& Key, TShiftState Shift) { FormKeyUp(Sender, Key, Shift); };

    KesMsgShowAfter();
    lblSTATUS->SetCaption(QString());
    lblSTATUS->Hint = QString();
    lblSTATUS->SetShowHint(false);
    btnPAGE->SetCaption(QString());
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

TKesLXManual000::~TKesLXManual000()
{
    FormDestroy();
}

void TKesLXManual000::CreateParams(TCreateParams& Params)
{
    TForm::CreateParams(Params);
    // A task-bar button of its own, and no staying above the main window.
    Params.WndParent = 0;
}

void TKesLXManual000::FormDestroy()
{
    // The flag makes a second call do nothing.
    if (FDestroyed)
        return;
    FDestroyed = true;
    timCHECK->SetEnabled(false);
    // The tab's drag form is cleared only while it is still this window, so another form set there
    // is kept.
    if (TabItem && TabItem->GetDragForm() == this)
        TabItem->SetDragForm(nullptr);
    TabItem = nullptr;
    if (Frame) {
        Frame->SeparateForm = nullptr;
        // The page panel must not die with this window.
        if (Frame->pnlPAGE && Frame->pnlPAGE->GetHostPanel() == pnlDOC)
            Frame->pnlPAGE->SetHostPanel(nullptr);
    }
    Frame = nullptr;
}

void TKesLXManual000::FormShow(TObject*)
{
    if (!Frame)
        return;
    Frame->pnlPAGE->SetHostPanel(pnlDOC);
    // Resizes that came before the panel was hosted here were ignored by pnlDOCResize, so the page
    // is fitted once by hand.
    pnlDOCResize(pnlDOC);
    Frame->ShowFindBox(false);
    lblSTATUS->SetCaption(Frame->GetManual()->Title);
    lblSTATUS->Hint = Frame->GetManual()->Title;
    // The hint stays off until KesUpdateManualWindowStatus brings the first status.
    lblSTATUS->SetShowHint(false);
    btnPAGE->SetCaption(Frame->GetManual()->CurrentPage);
    timCHECK->SetEnabled(true);
}

void TKesLXManual000::FormActivate(TObject*)
{
    if (!Frame)
        return;
    // A focus that cannot be set must not stop the window from being activated, so exceptions are
    // dropped.
    try {
        KesSetFocusSafely(Frame->GetContentView());
    } catch (...) {
    }
}

// The item is kept in a local variable and TabItem cleared before the tab is freed, so that
// FormDestroy, which runs later because of caFree, does not touch a freed item. When TabItem is
// already null, just the window goes and no manual is closed.
void TKesLXManual000::FormClose(TObject*, TCloseAction& Action)
{
    timCHECK->SetEnabled(false);
    Action = caFree;
    if (TOstTabItem* item = TabItem) {
        item->SetDragForm(nullptr);
        TabItem = nullptr;
        // The frame goes with its tab: its page panel goes home first, and this window
        // keeps no pointer to it.
        KesDetachManualWindow(this);
        // Freeing the tab closes its manual (the strip's close event frees the frame).
        if (TOstTabControl* strip = item->GetTabControl())
            strip->DeleteTab(item);
        else
            delete item;
    }
}

void TKesLXManual000::timCHECKTimer(TObject*)
{
    if (!Frame)
        return;
    QString id;
    Frame->PollStatus(id);
}

void TKesLXManual000::pnlDOCResize(TObject*)
{
    // The host is tested because the panel may be back in its frame, whose layout must not be
    // disturbed from here.
    if (Frame && Frame->pnlPAGE && Frame->pnlPAGE->GetHostPanel() == pnlDOC)
        Frame->pnlPAGE->SetBounds(0, 0, pnlDOC->ClientWidth(), pnlDOC->ClientHeight());
}

void TKesLXManual000::StatusButtonClick(TObject* Sender)
{
    if (!Manager || Sender != btnPAGE)
        return;
    // The caption is the page id itself, as set by FormShow and KesUpdateManualWindowStatus.
    const QString id = btnPAGE->GetCaption();
    Clipboard()->SetAsText(id);
    QString text = Manager->GetText(QStringLiteral("READER.MAIN.COPYPAGEID"));
    text.replace(QStringLiteral("%s"), id);
    OstMessageBox(Handle(), text, QStringLiteral("Folvane Viewer"), win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
}

void TKesLXManual000::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift)
{
    if (!pnlENABLED->GetCtrlEnabled() || !Frame)
        return;
    // Key is passed by reference, so the frame can consume it.
    Frame->vewCONTENTKeyDown(Sender, Key, Shift);
}

// Runs the shortcuts when the key is released. A combination listed here ends with Key = 0, which
// consumes it, even where its branch is empty or there is no frame; all others leave through the
// return with Key unchanged.
void TKesLXManual000::FormKeyUp(TObject*, WORD& Key, TShiftState Shift)
{
    if (!pnlENABLED->GetCtrlEnabled())
        return;
    // Drops the other bits of the shift state, such as mouse buttons, which would make the exact
    // comparisons below fail.
    const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
    const auto action = [this](TLxMainActionMode Mode) {
        if (Frame)
            Frame->FireMainAction(Mode, Frame->GetManual()->CurrentPage, QString());
    };
    const auto post = [this](win::WPARAM Command, win::LPARAM Value) {
        // Posted so that the zoom runs in WndProc after the key event has been dealt with.
        win::PostMessage(Handle(), KesMsgLxReaderCommand(), Command, Value);
    };
    if (Key == VK_F1 && mods == 0) {
        if (Manager)
            OstShowHtmlHelpTopic(0, Manager->GetHelpFile(false),
                                 Manager->GetText(QStringLiteral("READER.HELP.PAGEWINDOW")), Manager->GetCodePage());
    } else if (Key == VK_F1 + 2 && mods == 0) {
        // VK_F1 + 2 is F3, as the codes of the function keys follow each other.
        if (Frame)
            Frame->mnuCONTENTClick(Frame->mnuOFIND);
    } else if (mods == ssAlt && (Key == VK_UP || Key == VK_DOWN)) {
        if (Frame)
            Frame->StepPage(false, Key == VK_DOWN, false);
    } else if (mods == ssAlt && (Key == VK_LEFT || Key == VK_RIGHT)) {
    } else if (mods == ssCtrl && Key == KeyOf(u'D')) {
        action(mmamBOOKMARK);
    } else if (mods == ssCtrl && Key == KeyOf(u'E')) {
        action(mmamCOMMENTADD);
    } else if (mods == ssCtrl && Key == KeyOf(u'G')) {
        if (Frame)
            Frame->SetMemosVisible(!Frame->GetMemosVisible());
    } else if (mods == ssCtrl &&
               (Key == KeyOf(u'F') || Key == VK_DOWN || Key == VK_UP || Key == KeyOf(u'J'))) {
    } else if (mods == ssCtrl && Key == KeyOf(u'P')) {
        action(mmamPRINT);
    } else if (mods == ssCtrl && Key == KeyOf(u'0')) {
        post(3, 100);
    } else if (mods == ssCtrl && (Key == VK_OEM_PLUS || Key == VK_ADD)) {
        post(4, 0);
    } else if (mods == ssCtrl && (Key == VK_OEM_MINUS || Key == VK_SUBTRACT)) {
        post(5, 0);
    } else {
        return;
    }
    Key = 0;
}

void TKesLXManual000::WndProc(TMessage& Message)
{
    // The test for 0 keeps WM_NULL from matching should the message function return 0.
    if (Message.Msg == KesMsgShowAfter() && Message.Msg != 0) {
        win::SetForegroundWindow(Handle());
        Application->ProcessMessages();
        OstBringWindowToFront(Handle());
        return;
    }
    if (Message.Msg == KesMsgLxReaderCommand() && Message.Msg != 0) {
        if (Frame) {
            // Ctrl+0 arrives as command 3 with 100 and becomes StepZoom(100, 0), a fixed value;
            // commands 4 and 5 pass 0 and a step of 1 or -1 instead.
            switch (Message.WParam) {
            case 3: Frame->StepZoom(int(Message.LParam), 0); break;
            case 4: Frame->StepZoom(0, 1); break;
            case 5: Frame->StepZoom(0, -1); break;
            default: break;
            }
        }
        return;
    }
    // Command 1 is the id that KesApplyManualWindowFont gives to the drop-in menu item. The
    // system's own commands, such as SC_CLOSE, have other values and go on to TForm.
    if (Message.Msg == WM_SYSCOMMAND && (Message.WParam & 0xFFFF) == 1) {
        DropIntoMainWindow();
        return;
    }
    TForm::WndProc(Message);
}

void TKesLXManual000::DropIntoMainWindow()
{
    // Docking back needs a tab that still belongs to a strip and is marked as dragged out.
    if (TabItem && TabItem->GetTabControl() && TabItem->GetDragForm())
        TabItem->DockBackAtEnd();
}

// ---------------------------------------------------------------------------------------

void KesInitManualWindow(TKesLXManual000* Form, TLxReadManager* Manager)
{
    if (!Form)
        return;
    // Must come before the font call, which reads the manager from the form.
    Form->Manager = Manager;
    if (Manager)
        KesApplyManualWindowFont(Form);
}

// Can be called again, for instance after a change of font or language: the menu command is then
// renamed, not added twice. An empty font name keeps the font the form already has.
void KesApplyManualWindowFont(TKesLXManual000* Form)
{
    if (!Form || !Form->Manager)
        return;
    TLxReadManager* m = Form->Manager;
    TOstFontRec font;
    m->AssignFont(font, false);
    if (!font.Name.isEmpty()) {
        Form->Font()->SetName(font.Name);
        Form->Font()->SetSize(font.Size);
    }
    // Assign copies the colour along with the font, so the silver text colour has to be set after
    // this loop.
    for (TControl* c : {static_cast<TControl*>(Form->barSTATUS), static_cast<TControl*>(Form->lblSTATUS),
                        static_cast<TControl*>(Form->btnPAGE)})
        c->Font()->Assign(Form->Font());
    Form->SetColor(kWindowColor);
    Form->lblSTATUS->Font()->SetColor(clSilver);
    Form->btnPAGE->Font()->SetColor(clSilver);
    Form->btnPAGE->Hint = m->GetText(QStringLiteral("READER.STATUS.PAGE.HINT"));
    KesSetSystemMenuCommand(Form, 1, m->GetText(QStringLiteral("READER.WINDOW.DROPIN")));
}

void KesSetSystemMenuCommand(TKesLXManual000* Form, int CommandId, const QString& Caption)
{
    if (!Form)
        return;
    TMenuItem* items = Form->mnuSYSTEM->Items();
    for (int i = 0; i < items->Count(); ++i) {
        TMenuItem* item = items->Items(i);
        // Separators are skipped so that one is not taken for a command because of its Tag.
        if (!item->IsLine() && item->Tag == CommandId) {
            item->Caption = Caption;
            return;
        }
    }
    auto* line = new TMenuItem(Form);
    line->Caption = QStringLiteral("-");
    // Both items go in at index 0, the separator first, so the command ends up above it: an empty
    // menu becomes the command followed by the line.
    items->Insert(0, line);
    auto* command = new TMenuItem(Form);
    command->Caption = Caption;
    command->Tag = CommandId;
    // Takes the same way as a system menu command: the posted message reaches WndProc, which acts
    // on the id. The captured Form stays valid because the item is owned by it.
    command->OnClick = [Form, CommandId](TObject*) {
        win::PostMessage(Form->Handle(), WM_SYSCOMMAND, win::WPARAM(CommandId), 0);
    };
    items->Insert(0, command);
}

void KesAttachManualWindow(TKesLXManual000* Form, TOstTabItem* TabItem, int MinWidth)
{
    if (!Form || !TabItem)
        return;
    // A tab whose sheet is not a manual frame leaves the form unattached.
    auto* frame = dynamic_cast<TLxReadManualFrame*>(TabItem->GetTabSheet());
    if (!frame)
        return;
    // The links run both ways, form to frame and frame to form, and KesDetachManualWindow or
    // FormDestroy has to undo both.
    Form->TabItem = TabItem;
    Form->Frame = frame;
    frame->SeparateForm = Form;
    Form->MinPageButtonWidth = MinWidth;
    Form->SetCaption(QStringLiteral("Folvane Viewer - ") + TabItem->GetCaption());
    // The page keeps its size on the screen.
    // The page keeps its size on the screen; a sheet already hidden has none to keep.
    TControl* page = frame->pnlPAGE ? static_cast<TControl*>(frame->pnlPAGE) : static_cast<TControl*>(frame);
    if (page->GetWidth() > 0 && page->GetHeight() > 0) {
        // The status bar is added to the height: a 600 x 800 page with the 24-pixel bar gives a
        // client area of 600 x 824.
        Form->SetClientWidth(page->GetWidth());
        Form->SetClientHeight(page->GetHeight() + Form->barSTATUS->GetHeight());
    }
}

// Clearing Frame also turns later timer ticks, resizes and keys into no-ops. TabItem is left
// alone; the caller deals with it.
void KesDetachManualWindow(TKesLXManual000* Form)
{
    if (!Form || !Form->Frame)
        return;
    Form->Frame->SeparateForm = nullptr;
    Form->Frame->pnlPAGE->SetHostPanel(nullptr);
    Form->Frame = nullptr;
}

int KesPageButtonWidth(TOstGraphicButton* Button, const QString& Caption, int MinWidth, int MaxWidth)
{
    // TextWidth measures with the canvas font, so the button's own font is copied there first.
    Button->Canvas()->GetFont()->Assign(Button->Font());
    const int text = Button->Canvas()->TextWidth(Caption) + Button->GetHeight() + 6;
    // The maximum wins over the minimum. A 50-pixel text on a 24-pixel-high button needs 80; with
    // a minimum of 140 and a maximum of 500 the result is 140, with a maximum of 100 it is 100. A
    // negative maximum gives 0.
    return std::max(0, std::min(std::max(text, MinWidth), MaxWidth));
}

void KesUpdateManualWindowStatus(TKesLXManual000* Form, TLxReadManualFrame* Frame)
{
    if (!Form || !Frame)
        return;
    // An empty status falls back to the manual's title, so the label does not go blank.
    QString status = Frame->GetStatusText();
    if (status.isEmpty())
        status = Frame->GetManual()->Title;
    Form->lblSTATUS->SetCaption(status);
    Form->lblSTATUS->Hint = status;
    Form->lblSTATUS->SetShowHint(true);
    TOstGraphicButton* button = Form->btnPAGE;
    const QString id = Frame->GetManual()->CurrentPage;
    button->SetCaption(id);
    // The panel's client width is the limit, so a long id cannot make the button wider than the
    // status bar.
    button->SetWidth(KesPageButtonWidth(button, id, Form->MinPageButtonWidth, Form->pnlSTATUS->ClientWidth()));
    // Without a page id there is nothing to copy: the button is disabled and shows picture 1
    // instead of 0.
    button->SetEnabled(!id.isEmpty());
    button->SetPictureIndex(id.isEmpty() ? 1 : 0);
    button->Invalidate();
}
