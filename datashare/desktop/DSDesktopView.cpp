/*
 * Keeps a single topmost window that can serve as owner for other windows, and tracks when it is
 * ready. Showing it starts a chain of posted messages that ends by publishing the handle in
 * GReadyWindow, for which KesShowDesktopView waits. GView and GReadyWindow are plain globals
 * without a lock, and closing needs the handle that showing returned.
 */
#include "DSDesktopView.h"

#include "kesLxDSInstallTrace.h"
#include "kesLxMessages.h"

#include "OstWinUtl.h"

#include "WinMessages.h"
#include "WinScreen.h"
#include "WinWindows.h"

#include <QElapsedTimer>

using namespace vcl;

namespace {

TDSDesktopView* GView = nullptr;
win::HWND GReadyWindow = 0;

} // namespace

TDSDesktopView::TDSDesktopView(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsNone);
    SetColor(clBlack);
    SetFormStyle(fsStayOnTop);
    SetAlphaBlend(true);
    KeyPreview = true;
}

TDSDesktopView::~TDSDesktopView()
{
    // Clears the globals only for the current view, so that no stale pointer or handle remains if
    // the form is destroyed by another route than KesCloseDesktopView.
    if (GView == this) {
        GView = nullptr;
        GReadyWindow = 0;
    }
}

QString TDSDesktopView::ClassName() const
{
    return QStringLiteral("TDSDesktopView");
}

void TDSDesktopView::SetMode(int Mode)
{
    FMode = Mode;
    win::POINT cursor{};
    // If the cursor position cannot be read, the monitor at 0, 0 is used.
    const TPoint at = win::GetCursorPos(&cursor) ? TPoint{cursor.x, cursor.y} : TPoint{0, 0};
    const TRect monitor = Screen->MonitorFromPoint(at).BoundsRect;
    if (Mode == 0) {
        SetAlphaBlendValue(70);
        SetBounds(monitor.Left, monitor.Top, monitor.Width(), monitor.Height());
    } else {
        SetAlphaBlendValue(1);
        // On a monitor 1920 wide starting at 0, 0 the window sits at 1919, 1.
        SetBounds(monitor.Left + monitor.Width() - 1, monitor.Top + 1, 1, 1);
    }
}

void TDSDesktopView::DoShow()
{
    TForm::DoShow();
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 0, 0);
}

void TDSDesktopView::WndProc(TMessage& Message)
{
    if (Message.Msg == KesMsgShowAfter()) {
        Message.Result = 0;
        win::BringWindowToTop(WindowHandle());
        // The message is posted a second time with WParam 1, so messages already queued are
        // handled before the view counts as ready.
        if (Message.WParam == 0) {
            win::PostMessage(WindowHandle(), KesMsgShowAfter(), 1, 0);
        } else {
            FReady = true;
            if (GView == this)
                GReadyWindow = WindowHandle();
        }
        return;
    }
    // Once ready, the default handling of position changes is skipped and the view only repaints.
    if (FReady && Message.Msg == WM_WINDOWPOSCHANGING) {
        Invalidate();
        return;
    }
    TForm::WndProc(Message);
    if (FReady && Message.Msg == WM_WINDOWPOSCHANGED) {
        const win::HWND foreground = win::GetForegroundWindow();
        // The view is first made topmost again, then placed directly behind the foreground window
        // so that it does not cover it. Neither call activates it, which leaves the focus where it
        // was.
        win::SetWindowPos(WindowHandle(), win::HWND_TOPMOST, 0, 0, 0, 0,
                          win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
        if (foreground && foreground != WindowHandle())
            win::SetWindowPos(WindowHandle(), foreground, 0, 0, 0, 0,
                              win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    }
}

win::HWND KesShowDesktopView(int Mode)
{
    KesWriteInstallTrace(688);
    if (GView) {
        GView->SetMode(Mode);
        OstProcessMessages(0);
    } else {
        GReadyWindow = 0;
        GView = new TDSDesktopView(nullptr);
        GView->SetMode(Mode);
        KesWriteInstallTrace(690);
        GView->Show();
        QElapsedTimer waited;
        waited.start();
        // Bounded, so that a box is never held back by a view that cannot get ready.
        while (GView && GReadyWindow == 0 && waited.elapsed() < 5000)
            OstDelayMilliseconds(10);
    }
    KesWriteInstallTrace(689);
    // Zero when the view was not ready within 5000 ms, so callers must be prepared for no owner
    // window.
    return GReadyWindow;
}

void KesCloseDesktopView(win::HWND Window)
{
    if (!GView)
        return;
    KesWriteInstallTrace(704);
    if (Window != 0 && Window == GReadyWindow) {
        TDSDesktopView* view = GView;
        // The globals are cleared before Close, so code that runs while the form closes already
        // finds no current view.
        GView = nullptr;
        GReadyWindow = 0;
        KesWriteInstallTrace(706);
        view->Close();
        delete view;
    }
    KesWriteInstallTrace(705);
}

TDSDesktopView* KesGetDesktopView()
{
    return GView;
}
