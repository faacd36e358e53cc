/*
 * Checks two window behaviours: a popup that refuses activation leaves the active form active, and
 * scroll bar arrows that are turned off ignore clicks. PopupForm sets its window styles in
 * CreateParams, and the test reads the resulting Qt flags. Scrolled logs scroll codes in its
 * window procedure, so a click that does nothing shows as an empty list. Activation is reported
 * through events, so messages are pumped before it is checked.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclMessages.h"

#include <QCoreApplication>
#include <QList>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

using namespace vcl;

namespace {

// A borderless popup form that never takes the activation, with or without a shadow.
class PopupForm : public TForm {
public:
    PopupForm(TComponent* AOwner, bool Shadow) : TForm(AOwner), shadow_(Shadow) { SetBorderStyle(bsNone); }

protected:
    // The base class fills the record first. The two styles are then replaced outright, while the
    // class style only gains the shadow bit and keeps the rest.
    void CreateParams(TCreateParams& Params) override
    {
        TForm::CreateParams(Params);
        Params.Style = WS_POPUP;
        Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
        if (shadow_)
            Params.WindowClassStyle |= CS_DROPSHADOW;
    }

private:
    bool shadow_;
};

// Records the scroll codes its window hears.
class Scrolled : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    QList<WORD> codes;

protected:
    // Notes the code before the base class handles the message. The low word of WParam holds the
    // scroll code.
    void WndProc(TMessage& M) override
    {
        if (M.Msg == WM_VSCROLL)
            codes.append(win::LOWORD(M.WParam));
        TCustomControl::WndProc(M);
    }
};

// A full left click at one point in the widget's coordinates. Both events are handled before this
// returns.
void Press(QWidget* w, QPoint p)
{
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

} // namespace

TEST_F(FolvaneTest, AWindowThatNeverTakesTheActivationLeavesTheActiveFormActive)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    form.Show();
    ASSERT_TRUE(WaitUntil([&] { return form.Active(); }, 2000, WaitPump::Messages));
    for (bool shadow : {false, true}) {
        PopupForm popup(nullptr, shadow);
        popup.SetBounds(20, 120, 100, 60);
        // Shows the window without asking for activation. Messages are then processed, so a late
        // change of activation would be seen by the checks below.
        win::ShowWindow(popup.Handle(), SW_SHOWNA);
        Application->ProcessMessages();
        EXPECT_TRUE(popup.Showing());
        EXPECT_FALSE(popup.Active());
        EXPECT_TRUE(form.Active()) << "shadow " << shadow;
        const Qt::WindowFlags flags = popup.Widget()->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(flags.testFlag(Qt::NoDropShadowWindowHint), !shadow) << "a shadow only when the class asks";
        // Hiding the popup must not take the activation from the form either.
        popup.Hide();
        Application->ProcessMessages();
        EXPECT_TRUE(form.Active());
    }
}

TEST_F(FolvaneTest, ScrollBarArrowsTurnedOffIgnoreTheMouse)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 200);
    auto* box = new Scrolled(&form);
    box->SetBounds(10, 10, 100, 120);
    box->SetParent(&form);
    form.Show();
    const HWND h = box->Handle();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    // In the middle of the range, so there is room to scroll either way and a missing code cannot
    // come from being at an end.
    si.nPos = 50;
    SetScrollInfo(h, SB_VERT, &si, true);
    QWidget* frame = box->Widget();
    // Points near the right edge of the 100 x 120 control: one 5 pixels below the top, on the up
    // arrow, the other 5 above the bottom, on the down arrow.
    const QPoint up(91, 5), down(91, 115);

    EXPECT_EQ(ScrollBarDisabledArrows(h, SB_VERT), ESB_ENABLE_BOTH);
    // The result says whether the state changed, so enabling arrows that are already enabled gives
    // false.
    EXPECT_FALSE(EnableScrollBar(h, SB_VERT, ESB_ENABLE_BOTH)) << "nothing changed";
    EXPECT_TRUE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_BOTH));
    Press(frame, down);
    Press(frame, up);
    EXPECT_TRUE(box->codes.isEmpty());

    // One arrow off: the other still scrolls.
    EXPECT_TRUE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_RTDN));
    Press(frame, down);
    EXPECT_TRUE(box->codes.isEmpty());
    Press(frame, up);
    // One click sends the line step and then the end of scrolling. The list was empty before it,
    // so neither code comes from the disabled arrow.
    EXPECT_EQ(box->codes, (QList<WORD>{SB_LINEUP, SB_ENDSCROLL}));

    // Both bars at once; a handle that is no control's is refused.
    EXPECT_TRUE(EnableScrollBar(h, SB_BOTH, ESB_DISABLE_BOTH));
    EXPECT_EQ(ScrollBarDisabledArrows(h, SB_HORZ), ESB_DISABLE_BOTH);
    EXPECT_TRUE(EnableScrollBar(h, SB_BOTH, ESB_ENABLE_BOTH));
    EXPECT_EQ(ScrollBarDisabledArrows(h, SB_VERT), ESB_ENABLE_BOTH);
    EXPECT_FALSE(EnableScrollBar(0, SB_VERT, ESB_DISABLE_BOTH));
}
