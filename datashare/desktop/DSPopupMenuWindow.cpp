/*
 * Shows a two-item popup menu at a given point and returns the choice as a number. A modal window
 * of 1 x 1 pixel carries the menu: its show event posts a message, and WndProc opens the menu when
 * that arrives, by which time the modal loop is running. A click goes through Choose, which stores
 * the number and ends the modal state. Initialise has to run before the window is shown, as it
 * sets the position and captions.
 */
#include "DSPopupMenuWindow.h"

#include "kesLxDSInstallTrace.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclMenus.h"
#include "WinMessages.h"
#include "WinScreen.h"
#include "WinWindows.h"

using namespace vcl;

namespace {

// Shared by all windows of this class and read when a menu opens, so it must be set before then;
// while it is empty the menu runs without a handler.
std::function<TMenuItem*(TDSPopupMenuWindow*, QMenu*)> GPopupHandler;

} // namespace

TDSPopupMenuWindow::TDSPopupMenuWindow(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsNone);
    SetColor(clBlack);
    SetBounds(0, 0, 1, 1);
    mnuPOPUP = new TPopupMenu(this);
    mnuOPEN = new TMenuItem(this);
    mnuOPEN->Default = true;
    mnuOPEN->OnClick = [this](TObject*) { Choose(1); };
    mnuSP1 = new TMenuItem(this);
    mnuSP1->Caption = QStringLiteral("-");
    mnuEXIT = new TMenuItem(this);
    mnuEXIT->OnClick = [this](TObject*) { Choose(2); };
    mnuPOPUP->Items()->Add(mnuOPEN);
    mnuPOPUP->Items()->Add(mnuSP1);
    mnuPOPUP->Items()->Add(mnuEXIT);
}

QString TDSPopupMenuWindow::ClassName() const
{
    return QStringLiteral("TDSPopupMenuWindow");
}

void TDSPopupMenuWindow::SetPopupHandler(std::function<TMenuItem*(TDSPopupMenuWindow*, QMenu*)> Handler)
{
    GPopupHandler = std::move(Handler);
}

void TDSPopupMenuWindow::Initialise(TLxLanguageManager* Language, int X, int Y, bool OpenEnabled, bool ExitEnabled)
{
    FX = X;
    FY = Y;
    win::POINT cursor{};
    const TPoint at = win::GetCursorPos(&cursor) ? TPoint{cursor.x, cursor.y} : TPoint{X, Y};
    const TMonitor monitor = Screen->MonitorFromPoint(at);
    // Opens the menu towards the middle of the screen: on a monitor 1920 wide, X 1800 is at or
    // above 960 and gives paRight, while X 300 gives paLeft.
    mnuPOPUP->Alignment = X >= monitor.Width() / 2 ? paRight : paLeft;
    SetBounds(X, Y, 1, 1);
    // Without a language manager the captions are empty, but the items still work.
    mnuOPEN->Caption = Language ? Language->GetText(QStringLiteral("READDLG.DATSHA.MENU.OPEN")) : QString();
    mnuOPEN->Enabled = OpenEnabled;
    mnuEXIT->Caption = Language ? Language->GetText(QStringLiteral("READDLG.DATSHA.MENU.EXIT")) : QString();
    mnuEXIT->Enabled = ExitEnabled;
}

// Result is 1 for the open item and 2 for the exit item; mrOk only closes the window and does not
// tell the two apart.
void TDSPopupMenuWindow::Choose(int Result)
{
    FResult = Result;
    SetModalResult(mrOk);
}

void TDSPopupMenuWindow::DoShow()
{
    TForm::DoShow();
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 0, 0);
}

void TDSPopupMenuWindow::WndProc(TMessage& Message)
{
    if (Message.Msg == KesMsgShowAfter()) {
        Message.Result = 0;
        // Guards against a second message, which would open the menu again on the same window.
        if (FPoppedUp)
            return;
        // Windows closes a popup menu on a click elsewhere only if its owner is the foreground
        // window, so this has to come before Popup.
        win::SetForegroundWindow(WindowHandle());
        FPoppedUp = true;
        if (GPopupHandler)
            mnuPOPUP->PopupHandler = [this](QMenu* Menu) { return GPopupHandler(this, Menu); };
        // The menu runs until it closes; its item's click comes after that. A menu
        // closed without a choice takes the focus away, and the window goes.
        mnuPOPUP->Popup(FX, FY);
        if (GetModalResult() == mrNone)
            SetModalResult(mrCancel);
        return;
    }
    // Reacts only after the menu has been opened, so focus changes while the window is coming up
    // do not cancel it, and a result already chosen is not overwritten.
    if (Message.Msg == win::WM_KILLFOCUS && FPoppedUp && Modal() && GetModalResult() == mrNone)
        SetModalResult(mrCancel);
    TForm::WndProc(Message);
}

int KesShowDataSharePopupMenu(TLxLanguageManager* Language, int X, int Y, bool OpenEnabled, bool ExitEnabled)
{
    KesWriteInstallTrace(672);
    TDSPopupMenuWindow window(nullptr);
    window.Initialise(Language, X, Y, OpenEnabled, ExitEnabled);
    KesWriteInstallTrace(674);
    window.ShowModal();
    // The choice is read from the window, since the return value of ShowModal only says how it was
    // closed.
    const int result = window.GetResult();
    KesWriteInstallTrace(673);
    return result;
}
