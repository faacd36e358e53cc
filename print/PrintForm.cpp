/*
 * Ties a print window to the viewer that owns it. Bind comes first; ShowPlaced then centres the
 * form, registers it with the viewer and posts a message that WndProc hands to ShowAfter.
 * ClosedDown takes the registration back.
 */
#include "PrintForm.h"

#include "kesLxEnabled.h"
#include "kesLxFormPlace.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclMessages.h"

#include "WinWindows.h"

using namespace vcl;

PrintForm::PrintForm(TComponent* AOwner) : TForm(AOwner)
{
    FMsgShowAfter = KesMsgShowAfter();
    FMsgShowWindow = KesMsgLxReaderShowWindow();
    KeyPreview = true;
    pnlENABLED = TLxEnabledCtrlPanel::FillForm(this);
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

PrintForm::~PrintForm()
{
    // ClosedDown may have run on closing already; FRegistered keeps the viewer from being told
    // twice.
    ClosedDown();
}

void PrintForm::Bind(win::HWND Owner, TLxLanguageManager* Language, TLxPrintStatus* Status)
{
    FOwnerWindow = Owner;
    FLanguage = Language;
    FStatus = Status;
    if (FLanguage) {
        // An empty name or a size of zero keeps the form's own font.
        TOstFontRec font;
        FLanguage->AssignFont(font, false);
        if (!font.Name.isEmpty())
            Font()->SetName(font.Name);
        if (font.Size > 0)
            Font()->SetSize(font.Size);
    }
}

QString PrintForm::Text(const char* Key) const
{
    return FLanguage ? FLanguage->GetText(QLatin1String(Key)) : QString();
}

void PrintForm::ShowPlaced(win::WPARAM DeferredKind)
{
    FClosed = false;
    KesCenterOnOwner(this, FOwnerWindow);
    vcl::SetForeignOwner(WindowHandle(), FOwnerWindow);
    if (FOwnerWindow && !FRegistered) {
        KesNotifyViewerDialog(FOwnerWindow, WindowHandle(), false, false);
        FRegistered = true;
    }
    // Posted, not called, so that the showing of the form is done before the deferred step begins.
    win::PostMessage(WindowHandle(), FMsgShowAfter, DeferredKind, 0);
}

void PrintForm::ComeToFront()
{
    // If F1 is still down from before the window came up, its release is no request for help, and
    // HelpKeyUp drops it.
    if (!FF1Held)
        FF1Held = GetAsyncKeyState(VK_F1) < 0;
    const win::HWND self = WindowHandle();
    OstBringWindowToFront(self);
    // Puts the viewer directly behind this window without activating it.
    if (FOwnerWindow && win::IsWindow(FOwnerWindow))
        win::SetWindowPos(FOwnerWindow, self, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    win::SetForegroundWindow(self);
}

void PrintForm::ClosedDown()
{
    FClosed = true;
    if (FRegistered) {
        KesNotifyViewerDialog(FOwnerWindow, WindowHandle(), true, false);
        FRegistered = false;
    }
}

void PrintForm::HelpKeyUp(win::WORD& Key)
{
    if (Key != VK_F1 || !pnlENABLED->GetCtrlEnabled())
        return;
    Key = 0;
    if (FF1Held) {
        FF1Held = false;
        return;
    }
    OstShowHtmlHelpTopic(WindowHandle(), Application->HelpFile, QStringLiteral("READER.HELP.PRINT"),
                         FLanguage ? win::DWORD(FLanguage->GetCodePage()) : 0);
}

void PrintForm::CloseByViewer()
{
    Close();
}

void PrintForm::WndProc(TMessage& Message)
{
    // A zero id is ruled out because it would match WM_NULL.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        try {
            ShowAfter(Message.WParam, Message.LParam);
        } catch (...) {
        }
        return;
    }
    if (FMsgShowWindow && Message.Msg == FMsgShowWindow && Message.WParam == 100 && FOwnerWindow
        && win::HWND(Message.LParam) == FOwnerWindow) {
        Message.Result = 0;
        CloseByViewer();
        return;
    }
    TForm::WndProc(Message);
}
