/*
 * Drives live forms together with the Application and Screen objects and the win window layer, and
 * checks that a change made on one side shows on the other. Small subclasses override WndProc or
 * CreateParams to count messages, give answers or set window styles. The modal tests queue their
 * steps on a zero timer before ShowModal, since that call returns only after its loop has ended.
 * Two tests start helper programs and deal with them through window messages and lines of output.
 * Application and Screen outlive a single test, so Application handlers that capture a test's
 * locals are cleared after use.
 */
#include "FolvaneTest.h"

#include "TestProcess.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclPrinters.h"
#include "VclStdCtrls.h"
#include "WinScreen.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using namespace vcl;

namespace {

// Pads to eight digits, so 0x1A2B becomes "00001A2B"; the helper program gets the form's handle in
// this form on its command line.
QString Hex(win::HWND h)
{
    return QString::number(h, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// A form that answers one registered message.
class Answering : public TForm {
public:
    using TForm::TForm;
    // Zero means that no message is answered. The number is known only at run time, so the test
    // fills it in after construction.
    UINT msg = 0;
    LRESULT answer = 0;
    int asked = 0;

protected:
    void WndProc(TMessage& M) override
    {
        if (msg && M.Msg == msg) {
            ++asked;
            // The sum shows that both parameters arrived: 1000 + 3 + 4 gives 1007.
            M.Result = answer + LRESULT(M.WParam) + M.LParam;
            // Ends the modal loop from inside the message. Returning without the base class keeps
            // M.Result as set here.
            SetModalResult(mrOk);
            return;
        }
        TForm::WndProc(M);
    }
};

// Counts WM_ENDSESSION and still hands every message on, so the form's own handling is unchanged.
class SessionWatcher : public TForm {
public:
    using TForm::TForm;
    int ended = 0;
    int endedFalse = 0;

protected:
    void WndProc(TMessage& M) override
    {
        if (M.Msg == win::WM_ENDSESSION) {
            ++ended;
            // A zero WParam says that the session is not ending after all, which is what forms
            // hear after a refusal.
            if (M.WParam == 0)
                ++endedFalse;
        }
        TForm::WndProc(M);
    }
};

} // namespace

TEST_F(FolvaneTest, TheSessionEndAsksEveryFormAndOneRefusalStopsIt)
{
    SessionWatcher willing(nullptr);
    SessionWatcher refusing(nullptr);
    // The forms are never shown, but they need windows to take part in the query.
    willing.HandleNeeded();
    refusing.HandleNeeded();
    int asked = 0;
    willing.OnCloseQuery = [&](TObject*, bool& canClose) {
        ++asked;
        canClose = true;
    };
    // The refusing form has no OnCloseQuery yet, so this round also shows that a form without a
    // handler agrees.
    EXPECT_TRUE(Application->QueryEndSession());
    EXPECT_EQ(asked, 1);
    // Agreement alone sends no WM_ENDSESSION; the query and the notice of its outcome are separate
    // steps.
    EXPECT_EQ(willing.ended + refusing.ended, 0);

    refusing.OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
    EXPECT_FALSE(Application->QueryEndSession());
    // Every form learns that the session goes on.
    EXPECT_EQ(willing.endedFalse + refusing.endedFalse, 2);
}

TEST_F(FolvaneTest, AModalLoopAnswersAnotherProgramAndEndsWithItsResult)
{
    Answering form(nullptr);
    // A registered name gives the same number in every program of the session, so the helper needs
    // only the string.
    form.msg = win::RegisterWindowMessage(QStringLiteral("VCLTEST_ASK"));
    form.answer = 1000;
    // Handle() creates the window. It has to exist before FindWindow can find it and before its
    // value goes to the helper.
    const HWND h = form.Handle();
    ASSERT_NE(h, 0u);
    // Other programs find the form by its class name.
    EXPECT_EQ(win::FindWindow(QStringLiteral("Answering")), h);

    TestProcess helper;
    bool started = false;
    // The helper starts from inside the modal loop; a fallback ends the loop if it fails.
    QTimer::singleShot(0, [&] {
        // The last two arguments are the numbers that reach WndProc as WParam and LParam.
        started = helper.Start(TestProcess::ProgramPath(QStringLiteral("vclsendhelper")),
                               {Hex(h), QStringLiteral("VCLTEST_ASK"), QStringLiteral("3"), QStringLiteral("4")});
    });
    QTimer fallback;
    fallback.setSingleShot(true);
    // mrAbort differs from the expected mrOk, so a helper that never sends makes the test fail
    // instead of hang.
    QObject::connect(&fallback, &QTimer::timeout, [&] { form.SetModalResult(mrAbort); });
    fallback.start(60000);

    const TModalResult result = form.ShowModal();
    fallback.stop();
    // Checked before the helper's output is read, because waiting for lines makes sense only if it
    // started.
    ASSERT_TRUE(started);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(form.asked, 1);
    // The helper prints the reply it got, so this checks the way back to the sender as well: 1000
    // + 3 + 4.
    EXPECT_EQ(helper.WaitForLine(QStringLiteral("result")), QStringLiteral("result 1007"));
    EXPECT_TRUE(helper.WaitForExit());
    EXPECT_FALSE(form.GetVisible());
}

TEST_F(FolvaneTest, ClosingAModalFormAsksItsHandlersAndDisablesTheOthers)
{
    TForm owner(nullptr);
    owner.Show();
    TForm dialog(nullptr);
    int queries = 0;
    // Starts as the opposite of what is expected, so the check below fails if the timer's steps
    // never ran.
    bool ownerEnabledMeanwhile = true;
    dialog.OnCloseQuery = [&](TObject*, bool& canClose) {
        ++queries;
        canClose = queries > 1; // the first close is refused
    };
    QStringList closes;
    dialog.OnClose = [&](TObject*, TCloseAction& action) { closes << QString::number(int(action)); };
    // Runs inside ShowModal. Close() asks at once, queries becomes 1 and the form stays open. The
    // posted WM_CLOSE waits until the loop takes it; queries is then 2, the close is accepted and
    // ShowModal returns mrCancel.
    QTimer::singleShot(0, [&] {
        ownerEnabledMeanwhile = owner.GetEnabled();
        dialog.Close();                                    // refused by OnCloseQuery
        win::PostMessage(dialog.Handle(), WM_CLOSE, 0, 0); // as the window manager's button
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    // One entry, not two: OnClose runs only after OnCloseQuery has agreed, so the refused close
    // never reached it.
    EXPECT_EQ(closes, QStringList{QString::number(int(caHide))});
    EXPECT_FALSE(ownerEnabledMeanwhile);
    EXPECT_TRUE(owner.GetEnabled());
    // A second call on a visible form is refused.
    dialog.Show();
    // Returns mrNone at once. Nothing is queued here that could end a loop, so a call that did
    // enter one would block.
    EXPECT_EQ(dialog.ShowModal(), mrNone);
}

// The modal loop disables the thread's other top-level windows through the window layer,
// forms or not, and enables them again after; hidden and disabled ones stay as they are.
TEST_F(FolvaneTest, AModalFormDisablesEveryOtherVisibleWindowOfTheThreadAndEnablesThemAfter)
{
    TForm shown(nullptr);
    shown.Show();
    TForm hidden(nullptr);
    // Has a window but is not visible, so the modal loop should pass over it.
    hidden.HandleNeeded();
    TForm disabled(nullptr);
    disabled.Show();
    disabled.SetEnabled(false);
    win::WindowParams params;
    // A bare window with no form behind it, to show that the disabling does not go through a list
    // of forms.
    params.className = QStringLiteral("FvtPlainWindow");
    params.visible = true;
    const HWND plain = win::CreateWindow(params);
    ASSERT_NE(plain, 0u);

    TForm dialog(nullptr);
    // Each flag starts opposite to its expected value, so a timer that never fires cannot pass for
    // success.
    bool shownMeanwhile = true, plainMeanwhile = true, hiddenMeanwhile = false;
    QTimer::singleShot(0, [&] {
        shownMeanwhile = shown.GetEnabled();
        plainMeanwhile = win::IsWindowEnabled(plain);
        hiddenMeanwhile = hidden.GetEnabled();
        dialog.SetModalResult(mrOk);
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(shownMeanwhile);
    EXPECT_FALSE(plainMeanwhile);
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(shown.GetEnabled());
    EXPECT_TRUE(win::IsWindowEnabled(shown.Handle()));
    EXPECT_TRUE(win::IsWindowEnabled(plain));
    // Only windows that the loop itself disabled are enabled again; this one was disabled before
    // and must stay so.
    EXPECT_FALSE(disabled.GetEnabled());
    // No object owns this window, so the test has to destroy it itself.
    win::DestroyWindow(plain);
}

// An owned form stays above its owner on the desktop, as the window of a dialog does.
TEST_F(FolvaneTest, AnOwnedFormIsShownAboveItsOwnersWindow)
{
    TForm owner(nullptr);
    owner.Show();
    // The constructor's owner argument is what makes the window owned; SetParent is not involved.
    TForm owned(&owner);
    owned.Show();
    ASSERT_EQ(win::GetWindow(owned.Handle(), win::GW_OWNER), owner.Handle());
    // windowHandle() is null until Qt has made a native window, so both are checked before they
    // are dereferenced.
    ASSERT_TRUE(owned.Widget()->windowHandle() && owner.Widget()->windowHandle());
    EXPECT_EQ(owned.Widget()->windowHandle()->transientParent(), owner.Widget()->windowHandle());
    TForm free(nullptr);
    free.Show();
    EXPECT_EQ(free.Widget()->windowHandle()->transientParent(), nullptr);
}

// The layer's state calls on a form of this program reach the form itself.
TEST_F(FolvaneTest, WindowStateByHandleChangesTheFormItself)
{
    TForm form(nullptr);
    form.Show();
    // EnableWindow returns whether the window was disabled before, not whether the call worked:
    // false here, true on the call that enables it again.
    EXPECT_FALSE(win::EnableWindow(form.Handle(), false));
    EXPECT_FALSE(form.GetEnabled());
    EXPECT_FALSE(win::IsWindowEnabled(form.Handle()));
    EXPECT_TRUE(win::EnableWindow(form.Handle(), true));
    EXPECT_TRUE(form.GetEnabled());
    // ShowWindow returns the earlier visibility: true here because the form was showing, false on
    // the next call because it was hidden.
    EXPECT_TRUE(win::ShowWindow(form.Handle(), win::SW_HIDE));
    EXPECT_FALSE(form.GetVisible());
    EXPECT_FALSE(win::IsWindowVisible(form.Handle()));
    EXPECT_FALSE(win::ShowWindow(form.Handle(), win::SW_SHOWMAXIMIZED));
    EXPECT_TRUE(form.GetVisible());
    EXPECT_EQ(form.GetWindowState(), wsMaximized);
    // The last numbers are width and height, not right and bottom, and Bounds takes them the same
    // way.
    EXPECT_TRUE(win::MoveWindow(form.Handle(), 15, 25, 200, 150, true));
    EXPECT_EQ(form.BoundsRect(), Bounds(15, 25, 200, 150));
}

TEST_F(FolvaneTest, FormsPlaceThemselvesAndTakeTheirWindowLook)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    form.Position = poScreenCenter;
    form.SetFormStyle(fsStayOnTop);
    form.SetAlphaBlend(true);
    form.SetAlphaBlendValue(128);
    form.SetBorderStyle(bsNone);
    form.SetCaption(QStringLiteral("Sample"));
    form.Show();
    // Centring uses the work area, not the whole screen. With a work area 800 wide starting at 0,
    // Left would be (800 - 200) / 2 = 300.
    const TRect work = Screen->WorkAreaRect();
    EXPECT_EQ(form.GetLeft(), work.Left + (work.Width() - 200) / 2);
    EXPECT_EQ(form.GetTop(), work.Top + (work.Height() - 100) / 2);
    QWidget* w = form.Widget();
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // The blend value runs from 0 to 255 and Qt's opacity from 0 to 1, so 128 becomes about 0.502;
    // the tolerance allows for rounding on the way.
    EXPECT_NEAR(w->windowOpacity(), 128 / 255.0, 0.01);
    EXPECT_EQ(win::GetWindowText(form.Handle()), QStringLiteral("Sample"));
    EXPECT_EQ(Screen->ActiveForm(), &form);
    EXPECT_TRUE(form.Active());
    // Activation is the window's WM_ACTIVATE; the system menu's close is WM_CLOSE.
    int activations = 0, deactivations = 0;
    // Set after Show, so the activation caused by showing the form is not counted.
    form.OnActivate = [&](TObject*) { ++activations; };
    form.OnDeactivate = [&](TObject*) { ++deactivations; };
    win::SendMessage(form.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
    win::SendMessage(form.Handle(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(deactivations, 1);
    EXPECT_EQ(activations, 1);
    bool asked = false;
    form.OnCloseQuery = [&](TObject*, bool& canClose) {
        asked = true;
        canClose = false;
    };
    // Takes the same path as a user's close, so OnCloseQuery can refuse it and the form stays
    // visible.
    win::SendMessage(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(form.GetVisible());
    EXPECT_EQ(Screen->PixelsPerInch(), 96);
    EXPECT_GE(Screen->MonitorCount(), 1);
    EXPECT_TRUE(Screen->Monitors(0).BoundsRect.Contains(Point(form.GetLeft(), form.GetTop())));
}

TEST_F(FolvaneTest, ScreenCursorsIncludeRegisteredOnes)
{
    // The VCL's built-in cursor numbers are zero or negative, so a positive one cannot clash with
    // them.
    const TCursor crMine = 5;
    EXPECT_FALSE(Screen->HasCursor(crMine));
    Screen->SetCursors(crMine, QCursor(Qt::CrossCursor));
    EXPECT_TRUE(Screen->HasCursor(crMine));
    EXPECT_EQ(Screen->QtCursor(crMine).shape(), Qt::CrossCursor);
    EXPECT_EQ(Screen->QtCursor(crHandPoint).shape(), Qt::PointingHandCursor);
    // The screen cursor is Qt's override cursor for the whole application. Setting crDefault
    // removes it again, otherwise it would stay on for the tests that follow.
    Screen->SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen->SetCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(FolvaneTest, AnExceptionInAHandlerGoesToTheApplicationAndTheSenderGetsZero)
{
    // Throws for one message only; everything else goes to TForm, so the window can be created and
    // destroyed normally.
    class Thrower : public TForm {
    public:
        using TForm::TForm;

    protected:
        void WndProc(TMessage& M) override
        {
            if (M.Msg == WM_USER + 9)
                throw std::runtime_error("broken handler");
            TForm::WndProc(M);
        }
    };
    Thrower form(nullptr);
    QString reported;
    Application->OnException = [&](TObject*, const QString& message) { reported = message; };
    // The exception must not travel through SendMessage to the caller. It ends in OnException, and
    // the caller sees a plain 0.
    EXPECT_EQ(win::SendMessage(form.Handle(), WM_USER + 9, 0, 0), 0);
    // The handler captures the local string by reference, so it must not outlive this test.
    Application->OnException = nullptr;
    EXPECT_EQ(reported, QStringLiteral("broken handler"));
}

TEST_F(FolvaneTest, AProgramsLoopEndsWhenItsMainFormIsClosedFromOutside)
{
    TestProcess helper;
    ASSERT_TRUE(helper.Start(TestProcess::ProgramPath(QStringLiteral("vclformhelper"))));
    const QString ready = helper.WaitForLine(QStringLiteral("ready"));
    ASSERT_FALSE(ready.isEmpty());
    // The helper's line is "ready" and its handle in hexadecimal: "ready 00001A2B" gives 0x1A2B.
    const HWND h = HWND(ready.section(u' ', 1).toUInt(nullptr, 16));
    EXPECT_EQ(win::FindWindow(QStringLiteral("TVclHelperForm")), h);
    const HWND app = win::FindWindow(QStringLiteral("TApplication"), QStringLiteral("helper"));
    EXPECT_NE(app, 0u);
    // A query only asks. The form answers 1 and the program keeps running, so the close below
    // still has something to close.
    EXPECT_EQ(win::SendMessage(h, WM_QUERYENDSESSION, 0, 0), 1);
    // Closing the application window closes the main form, which ends the program.
    win::SendMessage(app, WM_CLOSE, 0, 0);
    EXPECT_EQ(helper.WaitForLine(QStringLiteral("closing")), QStringLiteral("closing"));
    EXPECT_EQ(helper.WaitForLine(QStringLiteral("ended")), QStringLiteral("ended"));
    ASSERT_TRUE(helper.WaitForExit());
    EXPECT_EQ(helper.ExitCode(), 0);
}

TEST_F(FolvaneTest, HintsShowAfterThePauseAndCustomHintsPaintTheirBalloon)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* box = new TPanel(&form);
    box->SetParent(&form);
    box->SetBounds(10, 10, 80, 40);
    // The part before the bar is the short text for the hint window, the part after it the long
    // text for Application->Hint.
    box->Hint = QStringLiteral("Short|The long hint");
    box->SetShowHint(true);
    QString shown;
    Application->OnShowHint = [&](QString& text, bool&, THintInfo& info) {
        shown = text;
        EXPECT_EQ(info.HintControl, box);
    };
    Application->HintPause = 10;
    form.Show();
    Application->ProcessMessages(); // the enter and leave events that showing caused
    // Sent by hand, so the test does not depend on where the real pointer is.
    box->Perform(CM_MOUSEENTER, 0, 0);
    QElapsedTimer t;
    t.start();
    // Pumps messages until the pause has run out and the hint shows. The hint window may not exist
    // yet, hence the null test; ten seconds is the limit.
    while (!(Application->HintWindow() && Application->HintWindow()->IsHintShowing()) && t.elapsed() < 10000)
        Application->HandleMessage();
    ASSERT_NE(Application->HintWindow(), nullptr);
    EXPECT_TRUE(Application->HintWindow()->IsHintShowing());
    EXPECT_EQ(shown, QStringLiteral("Short"));
    EXPECT_EQ(Application->Hint, QStringLiteral("The long hint"));
    // The application's hint follows the pointer, also back to none, and tells each change.
    QStringList heard;
    Application->OnHint = [&](TObject*) { heard << Application->Hint; };
    box->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(Application->HintWindow()->IsHintShowing());
    EXPECT_TRUE(Application->Hint.isEmpty());
    box->Perform(CM_MOUSEENTER, 0, 0);
    box->Perform(CM_MOUSELEAVE, 0, 0);
    Application->OnHint = nullptr;
    // OnHint was set after the first enter, so it hears three changes: the leave clears the hint,
    // the second enter sets the long text, the second leave clears it again.
    EXPECT_EQ(heard, (QStringList{QString(), QStringLiteral("The long hint"), QString()}));
    Application->OnShowHint = nullptr;

    // A custom hint: black frame, body colour, title above the description.
    TCustomHint hint(nullptr);
    hint.Title = QStringLiteral("Title");
    hint.Description = QStringLiteral("Description");
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The canvas goes out of scope before the pixels are read, so its painting on the image is
        // finished by then.
        TCanvas canvas(&image);
        hint.PaintHint(&canvas, Rect(0, 0, 120, 60));
    }
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    // The rectangle's right and bottom edges are exclusive, so the frame's last pixel is at 119,
    // 59.
    EXPECT_EQ(image.pixel(119, 59), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 30), ColorToQColor(hint.BodyColor()).rgb() | 0xFF000000u);
    // Counts dark pixels in the rows from "from" up to but not including "to". Columns 0, 1, 118
    // and 119 are left out so that the black frame is not taken for text.
    auto darkRows = [&](int from, int to) {
        int n = 0;
        for (int y = from; y < to; ++y)
            for (int x = 2; x < 118; ++x)
                n += qGray(image.pixel(x, y)) < 100;
        return n;
    };
    // Splits the inside of the balloon at its middle: the title must leave ink in rows 2 to 29,
    // the description in rows 30 to 57.
    EXPECT_GT(darkRows(2, 30), 0);
    EXPECT_GT(darkRows(30, 58), 0);
}

TEST_F(FolvaneTest, KeyStatesFollowTheKeysThatReachTheWindows)
{
    TForm form(nullptr);
    form.Show();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(form.PaintWidget(), &down);
    // The top bit of the SHORT means that the key is down, which makes the value negative; the
    // lowest bit is the toggle state.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(form.PaintWidget(), &up);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // Caps Lock may be on or off at this point, so the test compares with the earlier state
    // instead of a fixed one.
    const SHORT before = GetKeyState(VK_CAPITAL);
    QKeyEvent caps(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    QCoreApplication::sendEvent(form.PaintWidget(), &caps);
    QKeyEvent capsUp(QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier);
    QCoreApplication::sendEvent(form.PaintWidget(), &capsUp);
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, before & 1); // toggled
    EXPECT_GE(GetKeyState(VK_CAPITAL), 0);
    // Released all at once, the toggles kept.
    SetKeyDown(VK_LSHIFT, true);
    SetKeyDown('A', true);
    // Read after the keys go down and before the release, so the last check shows that
    // ReleaseAllKeys left this bit alone.
    const SHORT toggled = GetKeyState(VK_CAPITAL) & 1;
    ReleaseAllKeys();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState('A'), 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, toggled);
}

namespace {

class PopupWindow : public TForm {
public:
    using TForm::TForm;

protected:
    void CreateParams(TCreateParams& Params) override
    {
        TForm::CreateParams(Params);
        // Assigned, not added, so the caption and border bits that TForm chose are dropped. The
        // extended and class styles keep theirs and gain more.
        Params.Style = WS_POPUP;
        Params.ExStyle |= WS_EX_NOACTIVATE | WS_EX_TOPMOST;
        Params.WindowClassStyle |= CS_DROPSHADOW;
    }
};

// Not a form: a parentless control with the create parameters of a popup.
class PopupControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Both fields are read when the window is created, so a test must change them before it asks
    // for the handle.
    DWORD exStyle = WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
    UINT classStyle = 0;

protected:
    void CreateParams(TCreateParams& Params) override
    {
        TCustomControl::CreateParams(Params);
        Params.Style = WS_POPUP;
        // Replaces the base's value, so exStyle = 0 really gives a window without extended styles.
        Params.ExStyle = exStyle;
        Params.WindowClassStyle |= classStyle;
    }
};

} // namespace

TEST_F(FolvaneTest, AParentlessControlTakesThePopupStylesOfItsCreateParameters)
{
    PopupControl popup(nullptr);
    popup.SetBounds(30, 40, 100, 60);
    popup.HandleNeeded();
    QWidget* w = popup.Widget();
    ASSERT_TRUE(w && w->isWindow());
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::NoDropShadowWindowHint);
    // Qt's window types share bits, so the type is compared through the mask; testing the Qt::Tool
    // bits alone would also match other types.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    // Alpha is accepted because WS_EX_LAYERED is among the default styles; 128 of 255 gives an
    // opacity of about 0.5.
    EXPECT_TRUE(SetLayeredWindowAttributes(popup.Handle(), 0, 128, LWA_ALPHA));
    EXPECT_NEAR(w->windowOpacity(), 128 / 255.0, 0.01);

    // A drop shadow where the class asks for one; no alpha without WS_EX_LAYERED.
    PopupControl plain(nullptr);
    plain.exStyle = 0;
    plain.classStyle = CS_DROPSHADOW;
    plain.HandleNeeded();
    ASSERT_TRUE(plain.Widget() && plain.Widget()->isWindow());
    EXPECT_FALSE(plain.Widget()->windowFlags() & Qt::NoDropShadowWindowHint);
    EXPECT_FALSE(plain.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(SetLayeredWindowAttributes(plain.Handle(), 0, 128, LWA_ALPHA));
}

TEST_F(FolvaneTest, APopupShowsWithoutTakingTheActivation)
{
    TForm main(nullptr);
    main.Show();
    ASSERT_EQ(Screen->ActiveForm(), &main);
    PopupWindow popup(nullptr);
    popup.SetBorderStyle(bsNone);
    popup.SetBounds(50, 60, 120, 80);
    // Handle() creates the popup's window still hidden, so ShowWindow returns false for the
    // earlier state although it does show the popup. SW_SHOWNA shows it without activating it.
    EXPECT_FALSE(win::ShowWindow(popup.Handle(), SW_SHOWNA));
    EXPECT_TRUE(popup.GetVisible());
    EXPECT_TRUE(popup.Widget()->isVisible());
    EXPECT_EQ(Screen->ActiveForm(), &main);
    EXPECT_FALSE(popup.Active());
    EXPECT_TRUE(popup.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(popup.Widget()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(win::ShowWindow(popup.Handle(), win::SW_HIDE));
    EXPECT_FALSE(popup.Widget()->isVisible());
}

// Fonts, the screen object and the screen's device capabilities all answer the window
// layer's one resolution, the one the system's own sizes are scaled by.
TEST_F(FolvaneTest, AFormFollowsTheOneScreenResolution)
{
    // Heights are negative because they measure the characters, and they equal points * dpi / 72,
    // rounded. At 96 dpi, 8 points is 10.67, so 11 pixels; at 120 dpi it is 13.33, so 13, and 9
    // points is exactly 15.
    struct Row {
        int dpi;
        int formFont;   // 8 points in pixels
        int screenFont; // 9 points
    };
    // The call returns the resolution set until now, which is handed back after the loop so that
    // later tests see their usual one.
    const int before = win::SetScreenDpi(0);
    for (const Row& row : {Row{96, -11, -12}, Row{120, -13, -15}, Row{144, -16, -18}}) {
        // Set before the form is made, so the form and its edit are created at this resolution.
        SetScreenPixelsPerInch(row.dpi);
        EXPECT_EQ(win::GetScreenDeviceCaps(win::LOGPIXELSY), row.dpi);
        EXPECT_EQ(Screen->PixelsPerInch(), row.dpi);
        EXPECT_EQ(Screen->Monitors(0).PixelsPerInch, row.dpi);
        EXPECT_EQ(Screen->MessageFont()->GetHeight(), row.screenFont) << row.dpi;
        TForm form(nullptr);
        form.SetBounds(0, 0, 300, 200);
        auto* edit = new TEdit(&form);
        edit->SetParent(&form);
        form.Show();
        EXPECT_EQ(form.Font()->GetHeight(), row.formFont) << row.dpi;
        // The point size is worked back from the rounded pixels and must still be 8: at 120 dpi,
        // 13 * 72 / 120 is 7.8.
        EXPECT_EQ(form.Font()->GetSize(), 8) << row.dpi;
        EXPECT_EQ(edit->Font()->GetHeight(), row.formFont) << row.dpi;
        EXPECT_EQ(form.Font()->ToQFont().pixelSize(), -row.formFont) << row.dpi;
        EXPECT_EQ(GetDeviceCaps(form.Canvas(), LOGPIXELSY), row.dpi);
        // With no canvas the answer is for the screen itself, and it must agree with the one for
        // the form's canvas.
        EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), row.dpi);
    }
    win::SetScreenDpi(before);
    EXPECT_EQ(Screen->PixelsPerInch(), 96); // the tests' own desktop
}
