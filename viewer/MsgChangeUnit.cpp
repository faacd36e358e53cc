/*
 * Puts up a small message window during long work and takes it down again. KesShowChangeWait
 * creates and shows it, then handles messages until the one posted by OnShow has reached WndProc
 * and set FShown, so the window is up before the caller goes on. A later call while it is up just
 * changes text, owner and place. KesHideChangeWait clears the shared pointer first, which also
 * ends a show that is still waiting.
 */
#include "MsgChangeUnit.h"

#include "LxReadManager.h"

#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

namespace {

// Null means that no wait is on. The window has no owner component, so it lives until
// KesHideChangeWait releases it.
TKesLxReaderChange* gChangeWait = nullptr;

} // namespace

TKesLxReaderChange::TKesLxReaderChange(TComponent* AOwner)
    : TForm(AOwner)
{
    SetBorderStyle(bsDialog);
    SetClientWidth(500);
    SetClientHeight(130);
    Padding()->SetBottom(10);
    pnlLFT = new TPanel(this);
    pnlLFT->SetName(QStringLiteral("pnlLFT"));
    pnlLFT->BevelOuter = bvNone;
    pnlLFT->BevelInner = bvNone;
    pnlLFT->ShowCaption = false;
    pnlLFT->SetParent(this);
    pnlLFT->SetAlign(alLeft);
    pnlLFT->SetWidth(80);
    imgCAPA = new TImage(this);
    imgCAPA->SetName(QStringLiteral("imgCAPA"));
    imgCAPA->SetParent(pnlLFT);
    imgCAPA->SetBounds(40, 0, 25, 25);
    lblMSG = new TLabel(this);
    lblMSG->SetName(QStringLiteral("lblMSG"));
    lblMSG->SetParent(this);
    lblMSG->SetAlign(alClient);
    lblMSG->SetAutoSize(false);
    lblMSG->SetLayout(tlCenter);
    // The picture is centred on the label's height: a label 120 high puts it 47 below the label's
    // top. The message is posted so that the hourglass and FShown are set after the show itself
    // has finished.
    OnShow = [this](TObject*) {
        imgCAPA->SetTop(lblMSG->GetTop() + (lblMSG->GetHeight() - 25) / 2);
        Place();
        win::PostMessage(Handle(), KesMsgShowAfter(), 0, 0);
    };
    // Takes back the hourglass that WndProc sets, however the window comes to be closed.
    OnClose = [this](TObject*, TCloseAction&) {
        Screen->SetCursor(crDefault);
        SetCursor(crDefault);
    };
}

void TKesLxReaderChange::SetText(win::HWND Owner, TLxReadManager* Manager, const QString& Text)
{
    FOwner = Owner;
    if (Manager) {
        TOstFontRec font;
        Manager->AssignFont(font, false);
        if (!font.Name.isEmpty()) {
            Font()->SetName(font.Name);
            Font()->SetSize(font.Size);
        }
    }
    SetCaption(QStringLiteral("Folvane Viewer"));
    // The canvas takes the form's font before the lines are measured. A line of 450 pixels needs
    // 450 + 80 + 40 = 570, which widens the first 500.
    Canvas()->GetFont()->Assign(Font());
    int width = ClientWidth();
    for (const QString& line : Text.split(QStringLiteral("\r\n")))
        width = std::max(width, Canvas()->TextWidth(line) + pnlLFT->GetWidth() + 40);
    SetClientWidth(width);
    lblMSG->SetCaption(Text);
    if (Showing())
        Place();
}

// Centres the window on the owner's client area when the handle belongs to a control of this
// library, otherwise on the work area at the cursor.
void TKesLxReaderChange::Place()
{
    TOstBounds area;
    OstGetCursorWorkArea(area);
    int left = area.Left + (area.Width - GetWidth()) / 2;
    int top = area.Top + (area.Height - GetHeight()) / 2;
    if (TWinControl* owner = FOwner ? TWinControl::FindControl(FOwner) : nullptr) {
        const TPoint origin = owner->ClientToScreen(Point(0, 0));
        left = origin.X + (owner->ClientWidth() - GetWidth()) / 2;
        top = origin.Y + (owner->ClientHeight() - GetHeight()) / 2;
    }
    // The outer max wins when the window is larger than the area: in an area from 0 to 1000 a
    // window of 1200 gives -200, then 0, so its left edge stays in view.
    left = std::max(area.Left, std::min(left, area.Left + area.Width - GetWidth()));
    top = std::max(area.Top, std::min(top, area.Top + area.Height - GetHeight()));
    SetBounds(left, top, GetWidth(), GetHeight());
}

void TKesLxReaderChange::WndProc(TMessage& Message)
{
    // The number 0 is refused because it would match WM_NULL. A WParam of 100 asks for the end of
    // the wait; values other than 0 and 100 are swallowed.
    if (Message.Msg == KesMsgShowAfter() && Message.Msg != 0) {
        if (Message.WParam == 100) {
            KesHideChangeWait();
            return;
        }
        if (Message.WParam == 0) {
            Screen->SetCursor(crHourGlass);
            SetCursor(crHourGlass);
            if (FOwner)
                win::SetWindowPos(Handle(), FOwner, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
            else
                OstBringWindowToFront(Handle());
            FShown = true;
        }
        return;
    }
    TForm::WndProc(Message);
}

void KesShowChangeWait(win::HWND Owner, TLxReadManager* Manager, const QString& Text)
{
    if (gChangeWait) {
        gChangeWait->SetText(Owner, Manager, Text);
        Application->ProcessMessages();
        return;
    }
    auto* window = new TKesLxReaderChange(nullptr);
    gChangeWait = window;
    window->SetText(Owner, Manager, Text);
    window->Show();
    // The window is up once its deferred show has run; a hide from inside ends the wait.
    while (gChangeWait == window && !window->GetShownFlag())
        Application->HandleMessage();
    Application->ProcessMessages();
}

// The pointer is cleared before Close, so a second hide finds nothing to do. Release is used
// because the request may come from the window's own WndProc, which still has to return.
void KesHideChangeWait()
{
    TKesLxReaderChange* window = gChangeWait;
    gChangeWait = nullptr;
    if (!window)
        return;
    window->Close();
    window->Release();
}

TKesLxReaderChange* KesChangeWaitWindow()
{
    return gChangeWait;
}
