/*
 * Tests the base of the control library: ownership, layout, frames and scroll bars, focus and
 * keys, mouse routing, the message queue, painting, text input and the caret. Most tests place
 * small probe controls on a form and compare what those record with an expected list. Input enters
 * either as Qt events sent to a widget or as window messages sent to a handle, and both must reach
 * the same handlers. Sent events and messages are handled before the call returns, while posted
 * messages and timers need the application's loop to run. Handlers that refer to locals are taken
 * off the global Application before a test ends.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclImm.h"
#include "VclMenus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QPainter>
#include <QPixmap>
#include <QPalette>
#include <QWidget>

using namespace vcl;

namespace {

// A windowed control that records the messages it gets and can answer some itself.
class Box : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Message numbers in order of arrival, including those that the hook then answers itself.
    QList<UINT> seen;
    QList<std::pair<WORD, int>> scrolls; // code, position
    // Returning true ends the handling with the Result the hook has set; returning false lets the
    // message go on to the normal handling.
    std::function<bool(TMessage&)> hook;

protected:
    // Records first and offers the message to the hook second, so the logs are complete whatever
    // the hook decides.
    void WndProc(TMessage& M) override
    {
        seen.append(M.Msg);
        // The low word of WParam holds the scroll code and the high word the position, read as a
        // signed 16-bit number.
        if (M.Msg == WM_VSCROLL || M.Msg == WM_HSCROLL)
            scrolls.append({win::LOWORD(M.WParam), std::int16_t(win::HIWORD(M.WParam))});
        if (hook && hook(M))
            return;
        TCustomControl::WndProc(M);
    }
};

// A control without a window: it fills its rectangle, and its mouse input arrives by way of the
// parent.
class Spot : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    TColor fill = clRed;

protected:
    void Paint() override
    {
        Canvas()->GetBrush()->SetColor(fill);
        Canvas()->FillRect(GetClientRect());
    }
};

// Renders the outer widget, frame included, so pixel (0, 0) is the corner of the frame and not of
// the client area.
QImage Grab(TWinControl* c)
{
    return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Forces alpha to 255, the value with which pixels of an RGB32 image read back.
QRgb Rgb(TColor c)
{
    return ColorToQColor(c).rgb() | 0xFF000000u;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    // Qt reports the buttons held after the event: none for a release. For a move, pass NoButton,
    // or the default left button would count as held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Sends a press and a release straight to w. Tests therefore name the control that should have the
// focus; the key does not look for it.
void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &up);
}

// Provides a fresh form for each test. Controls from Make belong to it, so resetting the form
// frees them before the base fixture is torn down.
class ControlsTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 100, 300, 200);
    }
    void TearDown() override
    {
        form.reset();
        FolvaneTest::TearDown();
    }
    // Ownership and parenthood are separate: the form owns the control, while the given parent
    // shows it. The bounds are set before the parent, so the control enters the parent's layout
    // with its final rectangle.
    template <class T>
    T* Make(TWinControl* parent, TRect r)
    {
        auto* c = new T(form.get());
        c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        c->SetParent(parent);
        return c;
    }
    std::unique_ptr<TForm> form;
};

} // namespace

TEST_F(FolvaneTest, ComponentsFreeWhatTheyOwnAndTellWhoAsked)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* a = new TComponent(owner.get());
    auto* b = new TComponent(owner.get());
    EXPECT_TRUE(a->SetName(QStringLiteral("First")));
    EXPECT_FALSE(b->SetName(QStringLiteral("first"))); // taken, regardless of case
    // A component name has to be an identifier, and so cannot begin with a digit.
    EXPECT_FALSE(b->SetName(QStringLiteral("1x")));
    EXPECT_TRUE(b->SetName(QStringLiteral("Second")));
    EXPECT_EQ(owner->FindComponent(QStringLiteral("FIRST")), a);
    EXPECT_EQ(owner->ComponentCount(), 2);

    // A control that uses a popup menu forgets it when the menu goes.
    TForm form(nullptr);
    // The menu and the box have different owners, so the box must be told of the menu's end
    // through more than common ownership.
    auto* menu = new TPopupMenu(owner.get());
    auto* box = new Box(&form);
    box->SetPopupMenu(menu);
    delete menu;
    EXPECT_EQ(box->GetPopupMenu(), nullptr);
    // The deleted menu has left its owner's list as well; the first two components remain.
    EXPECT_EQ(owner->ComponentCount(), 2);

    delete a;
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->FindComponent(QStringLiteral("First")), nullptr);
}

TEST_F(ControlsTest, AlignStacksInTheClassLibrarysOrderWithMarginsAndPadding)
{
    auto* host = Make<Box>(form.get(), Bounds(0, 0, 200, 120));
    host->Padding()->SetBounds(2, 2, 2, 2);
    // Holds back the layout, so the order in which the alignments are set below has no influence
    // on the result.
    host->DisableAlign();
    // Two top controls stack by their present Top, not by creation.
    auto* lowerTop = Make<Box>(host, Bounds(0, 50, 10, 10));
    auto* upperTop = Make<Box>(host, Bounds(0, 5, 10, 20));
    auto* bottom = Make<Box>(host, Bounds(0, 0, 10, 15));
    auto* left = Make<Box>(host, Bounds(0, 0, 30, 10));
    auto* right = Make<Box>(host, Bounds(0, 0, 40, 10));
    auto* client = Make<Box>(host, Bounds(0, 0, 10, 10));
    lowerTop->SetAlign(alTop);
    upperTop->SetAlign(alTop);
    bottom->SetAlign(alBottom);
    left->SetAlign(alLeft);
    right->SetAlign(alRight);
    right->SetAlignWithMargins(true);
    right->Margins()->SetBounds(1, 2, 3, 4);
    client->SetAlign(alClient);
    // Nothing moves while alignment is disabled.
    EXPECT_EQ(lowerTop->BoundsRect(), Bounds(0, 50, 10, 10));
    // Runs the layout held back so far. Top and bottom controls take their strips first, then left
    // and right, and the client control gets the rest.
    host->EnableAlign();

    // The padding of 2 on both sides leaves 200 - 4 = 196 for the width.
    EXPECT_EQ(upperTop->BoundsRect(), Bounds(2, 2, 196, 20));
    EXPECT_EQ(lowerTop->BoundsRect(), Bounds(2, 22, 196, 10));
    // The bottom edge is 120 - 2 = 118, less the height of 15 gives 103.
    EXPECT_EQ(bottom->BoundsRect(), Bounds(2, 103, 196, 15));
    // The two top controls end at 22 + 10 = 32, and the bottom one begins at 103, so 71 pixels of
    // height are left.
    EXPECT_EQ(left->BoundsRect(), Bounds(2, 32, 30, 71));
    // Margins: 1 left, 2 top, 3 right, 4 bottom inside the remaining area.
    EXPECT_EQ(right->BoundsRect(), Bounds(198 - 3 - 40, 32 + 2, 40, 71 - 6));
    // Starts after the left control at 2 + 30 = 32 and ends at 154, before the right control and
    // its left margin of 1.
    EXPECT_EQ(client->BoundsRect(), Rect(32, 32, 198 - 3 - 40 - 1, 103));

    // The control being moved goes ahead of one at the same place.
    lowerTop->SetTop(2);
    EXPECT_EQ(lowerTop->BoundsRect(), Bounds(2, 2, 196, 10));
    EXPECT_EQ(upperTop->BoundsRect(), Bounds(2, 12, 196, 20));

    // Hidden controls give up their room.
    upperTop->SetVisible(false);
    // The remaining top control covers 2 to 12, so everything below moves up.
    EXPECT_EQ(left->GetTop(), 12);
    EXPECT_EQ(client->BoundsRect().Top, 12);

    // Resizing the parent lays everything out again.
    host->SetWidth(300);
    // The inner right edge is now 300 - 2 = 298. The height between 12 and 103 is 91, less the
    // margins of 2 and 4.
    EXPECT_EQ(right->BoundsRect(), Bounds(298 - 3 - 40, 12 + 2, 40, 91 - 6));
}

TEST_F(ControlsTest, AnchorsKeepTheDistancesToTheParentsEdges)
{
    auto* host = Make<Box>(form.get(), Bounds(0, 0, 200, 100));
    auto* stuckRight = Make<Box>(host, Bounds(150, 10, 40, 20));
    // Without akLeft the control keeps its width and moves. Its gap to the right edge is 200 - 190
    // = 10, so at a parent width of 300 it starts at 250.
    stuckRight->SetAnchors(akTop | akRight);
    auto* stretched = Make<Box>(host, Bounds(10, 40, 180, 50));
    stretched->SetAnchors(akLeft | akTop | akRight | akBottom);
    host->SetBounds(0, 0, 300, 150);
    EXPECT_EQ(stuckRight->BoundsRect(), Bounds(250, 10, 40, 20));
    // Anchored on both sides it stretches instead: gaps of 10 left and right give 280, and 40
    // above with 10 below give 100.
    EXPECT_EQ(stretched->BoundsRect(), Bounds(10, 40, 280, 100));
}

namespace {

// Sets a four-pixel frame in WM_NCCALCSIZE and paints it red in WM_NCPAINT.
class Framed : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int ncPaints = 0;
    // Read when WM_NCCALCSIZE arrives, so a new value has no effect until the frame is calculated
    // again.
    int inset = 4;

protected:
    void Dispatch(TMessage& M) override
    {
        if (M.Msg == WM_NCCALCSIZE) {
            // The default handling sets the rectangle first; the inset is then taken from its
            // result.
            TCustomControl::Dispatch(M);
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(M.LParam);
            // Negative amounts shrink the rectangle on all four sides, so width and height each
            // lose twice the inset.
            InflateRect(p->rgrc[0], -inset, -inset);
            return;
        }
        if (M.Msg == WM_NCPAINT) {
            ++ncPaints;
            // There is no frame context outside a paint, so the result must be tested. The counter
            // above rises either way.
            if (HDC dc = GetWindowDC(WindowHandle()))
                dc->fillRect(0, 0, GetWidth(), GetHeight(), Qt::red);
            TCustomControl::Dispatch(M);
            return;
        }
        TCustomControl::Dispatch(M);
    }
    // Paints in client coordinates: the origin is inside the frame, and the blue does not touch
    // the red border.
    void Paint() override
    {
        Canvas()->GetBrush()->SetColor(clBlue);
        Canvas()->FillRect(GetClientRect());
    }
};

} // namespace

TEST_F(ControlsTest, NonClientInsetsAndFramePaintingBeforeTheClientArea)
{
    auto* framed = Make<Framed>(form.get(), Bounds(10, 10, 60, 40));
    // The insets of 4 leave 60 - 8 = 52 by 40 - 8 = 32.
    EXPECT_EQ(framed->GetClientRect(), Rect(0, 0, 52, 32));
    EXPECT_EQ(framed->WindowClientRect(), Rect(4, 4, 56, 36));
    form->Show();
    QImage img = Grab(framed);
    ASSERT_EQ(img.size(), QSize(60, 40));
    EXPECT_GT(framed->ncPaints, 0);
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    // Column 3 is the last of the left frame and column 4 the first of the client area; on the
    // right, 55 is the last client column and 56 belongs to the frame.
    EXPECT_EQ(img.pixel(3, 20), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(4, 4), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(55, 35), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(56, 35), qRgb(255, 0, 0));

    // WM_NCPAINT sent from outside a paint (a frame that changed colour) repaints the frame:
    // there is no frame context outside the paint, the message asks for one.
    EXPECT_EQ(GetWindowDC(framed->Handle()), nullptr);
    const int before = framed->ncPaints;
    win::SendMessage(framed->Handle(), WM_NCPAINT, 1, 0);
    Grab(framed);
    // One call comes from the message itself, which has no context to draw with, and at least one
    // more from the paint in Grab.
    EXPECT_GE(framed->ncPaints, before + 2);

    // A children's client coordinates start inside the frame.
    auto* spot = Make<Spot>(framed, Bounds(0, 0, 5, 5));
    img = Grab(framed);
    EXPECT_EQ(img.pixel(4, 4), Rgb(clRed));
    // The child covers five pixels from 4 to 8, so (9, 9) shows the blue of the parent again.
    EXPECT_EQ(img.pixel(9, 9), qRgb(0, 0, 255));
    EXPECT_EQ(spot->ClientToScreen(Point(0, 0)), framed->ClientToScreen(Point(0, 0)));
    TPoint p{0, 0};
    MapWindowPoints(framed->Handle(), form->Handle(), &p, 1);
    // The control's place of 10 on the form plus its inset of 4.
    EXPECT_EQ(p, Point(10 + 4, 10 + 4));

    // A frame change asks for the insets again; moving keeps them.
    framed->inset = 6;
    // Changing the field alone moves nothing; the window still has the insets calculated before.
    EXPECT_EQ(framed->GetClientRect(), Rect(0, 0, 52, 32));
    ASSERT_TRUE(win::SetWindowPos(framed->Handle(), 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED));
    // Now 6 pixels are taken from each side: 60 - 12 = 48 and 40 - 12 = 28.
    EXPECT_EQ(framed->GetClientRect(), Rect(0, 0, 48, 28));
    ASSERT_TRUE(win::MoveWindow(framed->Handle(), 20, 30, 70, 50, true));
    EXPECT_EQ(framed->BoundsRect(), Bounds(20, 30, 70, 50));
    // The move also changed the size to 70 by 50, and the same insets of 6 leave 58 by 38.
    EXPECT_EQ(framed->GetClientRect(), Rect(0, 0, 58, 38));
    framed->inset = 4;
    win::MoveWindow(framed->Handle(), 10, 10, 60, 40, true);

    // A sunken client edge is the standard two pixels, drawn by the default handling.
    auto* edged = Make<Box>(form.get(), Bounds(100, 10, 50, 50));
    edged->SetBorderStyle(bsSingle);
    // Two pixels on each side: 50 - 4 = 46.
    EXPECT_EQ(edged->GetClientRect(), Rect(0, 0, 46, 46));
    img = Grab(edged);
    EXPECT_EQ(img.pixel(0, 0), Rgb(clBtnShadow));
    EXPECT_EQ(img.pixel(49, 49), Rgb(clBtnHighlight));
}

TEST_F(ControlsTest, ScrollBarsSitInTheFrameAndReportTheirActions)
{
    auto* box = Make<Box>(form.get(), Bounds(10, 10, 100, 120));
    form->Show();
    const HWND h = box->Handle();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 500;
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, true), 90); // clamped to max - page + 1
    // The vertical bar takes 17 pixels of width out of the client area, so it covers columns 83 to
    // 99.
    EXPECT_EQ(box->GetClientRect(), Rect(0, 0, 100 - 17, 120));
    SCROLLINFO got;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
    EXPECT_EQ(got.nMax, 99);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 90);
    // Back to the start, so that the thumb sits at the top of the track for the clicks below.
    SetScrollPos(h, SB_VERT, 0, true);

    // The window says where the bar is.
    const TPoint arrowDown = box->ClientToScreen(Point(90, 115));
    // WM_NCHITTEST carries screen coordinates, hence the conversion of the point beforehand.
    EXPECT_EQ(win::SendMessage(h, WM_NCHITTEST, 0, PointToLParam(arrowDown.X, arrowDown.Y)), HTVSCROLL);
    const TPoint inside = box->ClientToScreen(Point(5, 5));
    EXPECT_EQ(win::SendMessage(h, WM_NCHITTEST, 0, PointToLParam(inside.X, inside.Y)), HTCLIENT);

    // Clicks on the down arrow, on the track below the thumb, and a thumb drag.
    QWidget* frame = box->Widget();
    // The bar lies in the frame, so the events go to the outer widget and not to the paint widget.
    SendMouse(frame, QEvent::MouseButtonPress, QPoint(91, 115));
    SendMouse(frame, QEvent::MouseButtonRelease, QPoint(91, 115));
    // y 80 is on the track below the thumb. Box records the scroll messages without setting a new
    // position, so the line-down click before has left the thumb at the top.
    SendMouse(frame, QEvent::MouseButtonPress, QPoint(91, 80));
    SendMouse(frame, QEvent::MouseButtonRelease, QPoint(91, 80));
    ASSERT_EQ(box->scrolls.size(), 4);
    EXPECT_EQ(box->scrolls[0].first, SB_LINEDOWN);
    EXPECT_EQ(box->scrolls[1].first, SB_ENDSCROLL);
    EXPECT_EQ(box->scrolls[2].first, SB_PAGEDOWN);
    EXPECT_EQ(box->scrolls[3].first, SB_ENDSCROLL);
    box->scrolls.clear();
    // Thumb at the top of the track (position 0): drag it to the end.
    SendMouse(frame, QEvent::MouseButtonPress, QPoint(91, 20));
    // y 200 is well beyond the bar's end, so the drag must stop at the greatest position, 90,
    // rather than run past it.
    QMouseEvent move(QEvent::MouseMove, QPointF(91, 200), QPointF(frame->mapToGlobal(QPoint(91, 200))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &move);
    SendMouse(frame, QEvent::MouseButtonRelease, QPoint(91, 200));
    // The press on the thumb sends nothing by itself: the three messages are the tracking, the
    // final position and the end.
    ASSERT_EQ(box->scrolls.size(), 3);
    EXPECT_EQ(box->scrolls[0], std::make_pair(SB_THUMBTRACK, 90));
    EXPECT_EQ(box->scrolls[1], std::make_pair(SB_THUMBPOSITION, 90));
    EXPECT_EQ(box->scrolls[2].first, SB_ENDSCROLL);

    // A held arrow repeats until it is let go.
    box->scrolls.clear();
    SendMouse(frame, QEvent::MouseButtonPress, QPoint(91, 115));
    QElapsedTimer held;
    held.start();
    // Repeats come from the message loop, so it has to run while the button is down. The time
    // limit keeps a missing repeat from hanging the test.
    while (box->scrolls.size() < 4 && held.elapsed() < 10000)
        Application->HandleMessage();
    SendMouse(frame, QEvent::MouseButtonRelease, QPoint(91, 115));
    ASSERT_GE(box->scrolls.size(), 4);
    const qsizetype afterRelease = box->scrolls.size();
    EXPECT_EQ(box->scrolls.last().first, SB_ENDSCROLL);
    // Before the closing message there may be nothing but line-downs, so a repeat does not end and
    // begin the scroll anew.
    for (qsizetype i = 0; i + 1 < afterRelease; ++i)
        EXPECT_EQ(box->scrolls[i].first, SB_LINEDOWN);
    held.restart();
    // Keeps the loop running for 150 ms, time in which a repeat that was not stopped could show
    // itself.
    while (held.elapsed() < 150)
        Application->ProcessMessages();
    EXPECT_EQ(box->scrolls.size(), afterRelease);

    // Painted in the frame: the arrow buttons in the button face colour.
    QImage img = Grab(box);
    // The lower arrow button starts at (83, 103), so this point lies three pixels inside it, clear
    // of its border.
    EXPECT_EQ(img.pixel(86, 106), Rgb(clBtnFace));

    // Nothing left to scroll hides the bar again.
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = 5;
    // A page of 10 covers the whole range of 0 to 5, which leaves nothing to scroll.
    si.nPage = 10;
    SetScrollInfo(h, SB_VERT, &si, true);
    EXPECT_EQ(box->GetClientRect(), Rect(0, 0, 100, 120));
    EXPECT_TRUE(ShowScrollBar(h, SB_HORZ, true));
    // ShowScrollBar shows the horizontal bar without any range having been set, and the bar takes
    // its 17 pixels from the height.
    EXPECT_EQ(box->GetClientRect(), Rect(0, 0, 100, 120 - 17));
}

TEST_F(ControlsTest, FocusIsRefusedForDisabledOrHiddenControls)
{
    auto* panel = Make<Box>(form.get(), Bounds(0, 0, 200, 100));
    auto* first = Make<Box>(panel, Bounds(0, 0, 50, 20));
    auto* second = Make<Box>(panel, Bounds(0, 30, 50, 20));
    first->SetTabStop(true);
    second->SetTabStop(true);
    QStringList log;
    first->OnEnter = [&](TObject*) { log << QStringLiteral("enter first"); };
    first->OnExit = [&](TObject*) { log << QStringLiteral("exit first"); };
    second->OnEnter = [&](TObject*) { log << QStringLiteral("enter second"); };
    form->Show();

    EXPECT_TRUE(first->SetFocus());
    EXPECT_TRUE(first->Focused());
    second->SetEnabled(false);
    EXPECT_FALSE(second->CanFocus());
    EXPECT_FALSE(second->SetFocus());
    EXPECT_TRUE(first->Focused());
    second->SetEnabled(true);
    panel->SetVisible(false);
    // Its own visible and enabled flags are set; the hidden parent alone is reason to refuse the
    // focus.
    EXPECT_FALSE(second->SetFocus());
    // Hiding the panel took the focus from the control inside it.
    EXPECT_FALSE(first->Focused());
    EXPECT_EQ(form->GetActiveControl(), nullptr);
    panel->SetVisible(true);
    EXPECT_TRUE(second->SetFocus());
    EXPECT_TRUE(second->Focused());
    EXPECT_EQ(form->GetActiveControl(), second);
    // The refused attempts left no trace, and hiding the panel raised OnExit once.
    EXPECT_EQ(log, (QStringList{QStringLiteral("enter first"), QStringLiteral("exit first"), QStringLiteral("enter second")}));
    // The form cannot be its own active control; the call reports failure.
    EXPECT_FALSE(form->SetActiveControl(form.get()));
    EXPECT_FALSE(SCannotFocus().isEmpty());
}

TEST_F(ControlsTest, KeysRunThroughDialogKeysKeyPreviewAndTheControlsEvents)
{
    auto* a = Make<Box>(form.get(), Bounds(0, 0, 50, 20));
    auto* b = Make<Box>(form.get(), Bounds(0, 30, 50, 20));
    auto* c = Make<Box>(form.get(), Bounds(0, 60, 50, 20));
    for (Box* x : {a, b, c})
        x->SetTabStop(true);
    // Moves b to the front, so the order differs from that of creation and the Tab keys must
    // follow the tab order.
    b->SetTabOrder(0); // b, a, c
    form->Show();
    ASSERT_TRUE(b->SetFocus());

    SendKey(b->PaintWidget(), Qt::Key_Tab);
    EXPECT_TRUE(a->Focused());
    SendKey(a->PaintWidget(), Qt::Key_Tab);
    EXPECT_TRUE(c->Focused());
    SendKey(c->PaintWidget(), Qt::Key_Tab);
    // Tab on the last control wraps round to the first; the back-tab below wraps the other way.
    EXPECT_TRUE(b->Focused());
    SendKey(b->PaintWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(c->Focused());

    // The form sees keys first with KeyPreview and may eat them.
    QStringList log;
    form->KeyPreview = true;
    form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
        log << QStringLiteral("form %1").arg(key);
        // Setting the key to 0 ends its handling: the control's OnKeyDown does not see it. The
        // character still arrives, as "press x" in the log shows.
        if (key == 'X')
            key = 0;
    };
    c->OnKeyDown = [&](TObject*, WORD& key, TShiftState shift) {
        log << QStringLiteral("control %1 %2").arg(key).arg(shift);
    };
    c->OnKeyPress = [&](TObject*, QChar& ch) { log << QStringLiteral("press %1").arg(ch); };
    SendKey(c->PaintWidget(), Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    SendKey(c->PaintWidget(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("form 65"), QStringLiteral("control 65 1"), QStringLiteral("press A"),
                                QStringLiteral("form 88"), QStringLiteral("press x")}));

    // CN_KEYDOWN answers 1 for a dialog key that was handled and 0 for a plain key.
    EXPECT_EQ(c->Perform(CN_KEYDOWN, VK_TAB, 0), 1);
    // c is the last in the order, so the Tab performed on it wraps round to b.
    EXPECT_TRUE(b->Focused());
    EXPECT_EQ(b->Perform(CN_KEYDOWN, 'Q', 0), 0);
    // A control that wants Tab keeps it.
    b->hook = [](TMessage& M) {
        if (M.Msg == WM_GETDLGCODE) {
            M.Result = DLGC_WANTTAB;
            return true;
        }
        return false;
    };
    // The control asks for Tab through WM_GETDLGCODE, so the key is no longer a dialog key. The
    // answer is 0 and the focus stays.
    EXPECT_EQ(b->Perform(CN_KEYDOWN, VK_TAB, 0), 0);
    EXPECT_TRUE(b->Focused());

    // The application's short cuts come before the control and its dialog keys: a Tab
    // taken there neither reaches the control's events nor moves the focus.
    QList<WPARAM> offered;
    Application->OnShortCut = [&](TMessage& M, bool& Handled) {
        offered << M.WParam;
        Handled = M.WParam == VK_TAB;
    };
    // Without the hook Tab would move the focus again, so if it stays, that is due to the short
    // cut handler.
    b->hook = nullptr;
    log.clear();
    b->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { log << QStringLiteral("control %1").arg(key); };
    form->OnKeyDown = nullptr;
    SendKey(b->PaintWidget(), Qt::Key_Tab);
    EXPECT_TRUE(b->Focused());
    SendKey(b->PaintWidget(), Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    // The application outlives this test and the handler refers to its locals, so it has to be
    // removed here.
    Application->OnShortCut = nullptr;
    EXPECT_EQ(offered, (QList<WPARAM>{VK_TAB, WPARAM('Q')}));
    // Q was offered to the application and not taken, so it went on to the control; Tab got no
    // further than the application.
    EXPECT_EQ(log, (QStringList{QStringLiteral("control 81")}));
    SendKey(b->PaintWidget(), Qt::Key_Tab);
    EXPECT_TRUE(a->Focused());
}

TEST_F(ControlsTest, MouseMessagesReachTheControlUnderThePointWithResults)
{
    auto* panel = Make<Box>(form.get(), Bounds(0, 0, 200, 100));
    auto* spot = Make<Spot>(panel, Bounds(20, 10, 30, 30));
    QStringList log;
    // Coordinates are relative to the spot: (25, 15) on the panel less its place (20, 10) gives
    // (5, 5).
    spot->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        log << QStringLiteral("spot down %1,%2").arg(x).arg(y);
    };
    spot->OnClick = [&](TObject*) { log << QStringLiteral("spot click"); };
    spot->OnMouseEnter = [&](TObject*) { log << QStringLiteral("spot enter"); };
    spot->OnMouseLeave = [&](TObject*) { log << QStringLiteral("spot leave"); };
    panel->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
        log << QStringLiteral("panel down %1 %2,%3").arg(int(b)).arg(x).arg(y);
    };
    // Answers a private message itself, to show that the Result set in WndProc is what SendMessage
    // returns.
    panel->hook = [](TMessage& M) {
        if (M.Msg == WM_USER + 5) {
            M.Result = 77;
            return true;
        }
        return false;
    };
    form->Show();
    const HWND h = panel->Handle();
    EXPECT_EQ(win::SendMessage(h, WM_USER + 5, 0, 0), 77);

    win::SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(25, 15));
    // The release is a pixel off but still on the spot, so it counts as a click.
    win::SendMessage(h, WM_LBUTTONUP, 0, PointToLParam(26, 16));
    win::SendMessage(h, WM_RBUTTONDOWN, MK_RBUTTON, PointToLParam(100, 50));
    // Real input takes the same way, with enter and leave of the windowless control.
    SendMouse(panel->PaintWidget(), QEvent::MouseMove, QPoint(30, 20), Qt::NoButton);
    SendMouse(panel->PaintWidget(), QEvent::MouseMove, QPoint(150, 20), Qt::NoButton);
    SendMouse(panel->PaintWidget(), QEvent::MouseButtonPress, QPoint(150, 20));
    SendMouse(panel->PaintWidget(), QEvent::MouseButtonRelease, QPoint(150, 20));
    EXPECT_EQ(log, (QStringList{QStringLiteral("spot down 5,5"), QStringLiteral("spot click"),
                                QStringLiteral("panel down 1 100,50"), QStringLiteral("spot enter"),
                                QStringLiteral("spot leave"), QStringLiteral("panel down 0 150,20")}));

    // The cursor over a windowless child is the child's, set through WM_SETCURSOR.
    spot->SetCursor(crHandPoint);
    SendMouse(panel->PaintWidget(), QEvent::MouseMove, QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(panel->PaintWidget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(panel->seen.contains(WM_SETCURSOR));
    // Leaving the spot must bring back the panel's own cursor, as both share one widget.
    SendMouse(panel->PaintWidget(), QEvent::MouseMove, QPoint(150, 20), Qt::NoButton);
    EXPECT_EQ(panel->PaintWidget()->cursor().shape(), Qt::ArrowCursor);

    // A wheel that the control leaves goes to its parent.
    int parentDelta = 0;
    auto* inner = Make<Box>(panel, Bounds(100, 0, 50, 50));
    panel->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        parentDelta = delta;
        handled = true;
    };
    // The delta travels in the high word as an unsigned 16-bit value and must come out as -120
    // again. The result 1 tells the sender that someone handled the wheel.
    EXPECT_EQ(win::SendMessage(inner->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0), 1);
    EXPECT_EQ(parentDelta, -120);
}

TEST_F(ControlsTest, PostedMessagesComeInOrderAndACountdownTakesItsPasses)
{
    auto* box = Make<Box>(form.get(), Bounds(0, 0, 10, 10));
    // Registered by name, so the number is known only at run time and has to be compared with ==,
    // not used as a case label.
    const UINT countdown = win::RegisterWindowMessage(QStringLiteral("VCLTEST_COUNTDOWN"));
    const UINT other = WM_USER + 1;
    QStringList log;
    box->hook = [&](TMessage& M) {
        if (M.Msg == countdown) {
            log << QStringLiteral("c%1").arg(M.WParam);
            // The next step goes to the end of the queue. The two other messages are already
            // waiting there, so they are handled before c2.
            if (M.WParam > 0)
                win::PostMessage(box->Handle(), countdown, M.WParam - 1, 0);
            return true;
        }
        if (M.Msg == other) {
            log << QStringLiteral("o%1").arg(M.WParam);
            return true;
        }
        return false;
    };
    const HWND h = box->Handle();
    // Empties the queue, so that neither the log nor the count of passes includes messages from
    // the window's creation.
    Application->ProcessMessages(); // whatever the window's creation left
    log.clear();
    win::PostMessage(h, countdown, 3, 0);
    win::PostMessage(h, other, 1, 0);
    win::PostMessage(h, other, 2, 0);
    int passes = 0;
    win::MSG m;
    // ProcessMessage takes one message per call and returns false when none is left, so passes
    // counts the messages: four of the countdown and two others.
    while (Application->ProcessMessage(m))
        ++passes;
    EXPECT_EQ(log, (QStringList{QStringLiteral("c3"), QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("c2"),
                                QStringLiteral("c1"), QStringLiteral("c0")}));
    EXPECT_EQ(passes, 6);

    // The application's hook sees each message before its window and may keep it.
    int hooked = 0;
    Application->OnMessage = [&](win::MSG& msg, bool& handled) {
        if (msg.message == other) {
            ++hooked;
            // Keeps the message with parameter 9 from the window. Both messages are counted, but
            // the box logs just the other one.
            handled = msg.wParam == 9;
        }
    };
    log.clear();
    win::PostMessage(h, other, 9, 0);
    win::PostMessage(h, other, 4, 0);
    Application->ProcessMessages();
    Application->OnMessage = nullptr;
    EXPECT_EQ(hooked, 2);
    EXPECT_EQ(log, QStringList{QStringLiteral("o4")});
}

TEST_F(ControlsTest, WindowTimersArriveByTheirIds)
{
    auto* box = Make<Box>(form.get(), Bounds(0, 0, 10, 10));
    QList<WPARAM> ids;
    box->hook = [&](TMessage& M) {
        if (M.Msg == WM_TIMER) {
            ids.append(M.WParam);
            // Taking the message here keeps the timer from going on to the default handling.
            return true;
        }
        return false;
    };
    const HWND h = box->Handle();
    ASSERT_NE(win::SetTimer(h, 7, 10), 0u);
    ASSERT_NE(win::SetTimer(h, 9, 10), 0u);
    QElapsedTimer t;
    t.start();
    // Waits for both timers, with a limit of ten seconds so that a lost timer fails the checks
    // instead of hanging the test.
    while ((!ids.contains(7) || !ids.contains(9)) && t.elapsed() < 10000)
        Application->HandleMessage();
    EXPECT_TRUE(ids.contains(7));
    EXPECT_TRUE(ids.contains(9));
    EXPECT_TRUE(win::KillTimer(h, 7));
    // After the kill only 9 keeps coming.
    Application->ProcessMessages();
    // Forgets ticks of timer 7 that were recorded before the kill or were still queued then.
    ids.clear();
    t.restart();
    // Three ticks of timer 9, set to the same interval, give a timer 7 that survived the kill
    // ample time to show up.
    while (ids.count(9) < 3 && t.elapsed() < 10000)
        Application->HandleMessage();
    EXPECT_FALSE(ids.contains(7));
    EXPECT_GE(ids.count(9), 3);
    win::KillTimer(h, 9);
}

TEST_F(ControlsTest, DroppedFilesArriveAsWmDropFiles)
{
    auto* box = Make<Box>(form.get(), Bounds(0, 0, 10, 10));
    QStringList got;
    TPoint at;
    box->hook = [&](TMessage& M) {
        if (M.Msg != WM_DROPFILES)
            return false;
        const HDROP drop = HDROP(M.WParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT n = DragQueryFile(drop, 0xFFFFFFFFu, nullptr);
        for (UINT i = 0; i < n; ++i) {
            QString file;
            DragQueryFile(drop, i, &file);
            got << file;
        }
        DragQueryPoint(drop, &at);
        // The receiver ends the life of the drop handle, so names and point must be read before
        // this.
        DragFinish(drop);
        return true;
    };
    DragAcceptFiles(box->Handle(), true);
    const HDROP drop = NewDrop({QStringLiteral("/a/one.pdf"), QStringLiteral("/b/two.pdf")}, Point(3, 4));
    // The handle travels in WParam of a posted message, so it has to stay valid until the loop
    // delivers it.
    win::PostMessage(box->Handle(), WM_DROPFILES, WPARAM(drop), 0);
    Application->ProcessMessages();
    EXPECT_EQ(got, (QStringList{QStringLiteral("/a/one.pdf"), QStringLiteral("/b/two.pdf")}));
    EXPECT_EQ(at, Point(3, 4));
    EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFFu, nullptr), 0u); // finished

    // Files dropped from the desktop take the same way.
    got.clear();
    form->Show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/c/three.pdf"))});
    // A Qt drop begins with an enter event; its acceptance shows that DragAcceptFiles has opened
    // the widget to files.
    QDragEnterEvent enter(QPoint(2, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->PaintWidget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(2, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->PaintWidget(), &event);
    // Runs the queue before the check, in case the drop handler has posted its message rather than
    // sent it.
    Application->ProcessMessages();
    EXPECT_EQ(got, QStringList{QStringLiteral("/c/three.pdf")});
    EXPECT_EQ(at, Point(2, 5));
}

TEST_F(ControlsTest, ParentFontAndColorFollowTheParentUntilSetOwn)
{
    auto* panel = Make<Box>(form.get(), Bounds(0, 0, 100, 100));
    auto* child = Make<Box>(panel, Bounds(0, 0, 10, 10));
    child->SetParentColor(true);
    int fontChanges = 0;
    child->hook = [&](TMessage& M) {
        if (M.Msg == CM_FONTCHANGED)
            ++fontChanges;
        // Merely counts: the message must go on, or the child would not handle the change of font.
        return false;
    };
    panel->Font()->SetName(QStringLiteral("Courier New"));
    panel->SetColor(clYellow);
    EXPECT_EQ(child->Font()->GetName(), QStringLiteral("Courier New"));
    EXPECT_EQ(child->GetColor(), clYellow);
    EXPECT_EQ(fontChanges, 1);
    child->Font()->SetSize(20);
    // Changing its own font in any respect, here the size, cuts the child off from the parent's
    // font.
    EXPECT_FALSE(child->GetParentFont());
    panel->Font()->SetName(QStringLiteral("Meiryo"));
    // The name taken over earlier stays; the parent's later change no longer reaches the child.
    EXPECT_EQ(child->Font()->GetName(), QStringLiteral("Courier New"));
}

namespace {

// Paints through a canvas of its own bound to the control, as self-drawn buttons do.
class OwnCanvas : public TCustomControl {
public:
    // Binds the canvas to this control, so that it can find the paint in progress when something
    // is drawn on it.
    explicit OwnCanvas(TComponent* owner) : TCustomControl(owner), window(this) {}
    TControlCanvas window;
    bool hadPainter = false;

protected:
    void Paint() override
    {
        window.GetBrush()->SetColor(clLime);
        window.FillRect(GetClientRect());
        // Noted during the paint, since the canvas has given its handle back by the time the test
        // can look.
        hadPainter = window.HandleAllocated();
    }
};

} // namespace

TEST_F(ControlsTest, AControlCanvasDrawsOnThePaintInProgressOnly)
{
    auto* c = Make<OwnCanvas>(form.get(), Bounds(0, 0, 20, 20));
    form->Show();
    QImage img = Grab(c);
    EXPECT_TRUE(c->hadPainter);
    EXPECT_EQ(img.pixel(10, 10), qRgb(0, 255, 0));
    EXPECT_FALSE(c->window.HandleAllocated()); // given back when the paint ended
    c->window.FillRect(Rect(0, 0, 5, 5));      // outside a paint: nothing to draw on, no crash
}

TEST_F(ControlsTest, ADragLineDrawnOutsideAPaintShowsAndGoesWhenDrawnAgain)
{
    auto* panel = Make<Box>(form.get(), Bounds(0, 0, 100, 60));
    panel->SetColor(clWhite);
    form->Show();
    const HWND h = panel->Handle();
    // Inverts a strip three pixels wide by XOR with white. White turns black, and a second call
    // restores the first colours, so the same code draws and removes the line. The context is
    // fetched and given back within each call.
    auto invertLine = [&] {
        HDC dc = GetDC(h);
        ASSERT_NE(dc, nullptr);
        dc->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        dc->fillRect(QRect(40, 0, 3, 60), Qt::white);
        EXPECT_EQ(ReleaseDC(h, dc), 1);
    };
    invertLine();
    QImage img = Grab(panel);
    // Column 41 is the middle of the strip from 40 to 42; column 20 beside it must keep the
    // panel's white.
    EXPECT_EQ(img.pixel(41, 30), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(20, 30), qRgb(255, 255, 255));
    invertLine();
    img = Grab(panel);
    EXPECT_EQ(img.pixel(41, 30), qRgb(255, 255, 255));
    // Nothing is left above the window once the line is gone.
    EXPECT_TRUE(panel->PaintWidget()->findChildren<QWidget*>().isEmpty());
}

TEST_F(ControlsTest, ComposedTextArrivesAsCharactersBetweenTheCompositionMessages)
{
    auto* box = Make<Box>(form.get(), Bounds(0, 0, 100, 30));
    box->SetTabStop(true);
    QString typed;
    box->OnKeyPress = [&](TObject*, QChar& ch) { typed += ch; };
    form->Show();
    const HWND h = box->Handle();
    // Drops the messages from showing the form, so the order checked below is that of the
    // composition alone.
    box->seen.clear();
    // Text being composed, with nothing committed: this starts the composition but must not yet
    // type a character.
    QInputMethodEvent start(QStringLiteral("\u306b"), {});
    QCoreApplication::sendEvent(box->PaintWidget(), &start);
    QInputMethodEvent done;
    // Two characters are committed at once, and each arrives as a WM_CHAR of its own before the
    // end message.
    done.setCommitString(QStringLiteral("\u65e5\u672c"));
    QCoreApplication::sendEvent(box->PaintWidget(), &done);
    EXPECT_EQ(typed, QStringLiteral("\u65e5\u672c"));
    QList<UINT> ime;
    for (UINT m : box->seen)
        if (m == WM_IME_STARTCOMPOSITION || m == WM_IME_ENDCOMPOSITION || m == WM_CHAR)
            ime.append(m);
    EXPECT_EQ(ime, (QList<UINT>{WM_IME_STARTCOMPOSITION, WM_CHAR, WM_CHAR, WM_IME_ENDCOMPOSITION}));

    // The composition window goes where the control says, in its font.
    const HIMC context = ImmGetContext(h);
    ASSERT_NE(context, 0u);
    // This local hides the fixture's form of the same name for the rest of the test.
    COMPOSITIONFORM form{CFS_POINT, Point(12, 3), Rect(0, 0, 100, 30)};
    EXPECT_TRUE(ImmSetCompositionWindow(context, &form));
    // The input method asks the widget for the cursor rectangle to place its window, so the
    // position set has to come back here.
    EXPECT_EQ(box->PaintWidget()->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(), QPoint(12, 3));
    EXPECT_TRUE(ImmSetConversionStatus(context, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, IME_SMODE_PHRASEPREDICT));
    DWORD conversion = 0, sentence = 0;
    EXPECT_TRUE(ImmGetConversionStatus(context, &conversion, &sentence));
    EXPECT_EQ(conversion, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
    EXPECT_TRUE(ImmSetOpenStatus(context, false));
    EXPECT_FALSE(ImmGetOpenStatus(context));
    // Closing the input method must also show in Qt, which stops offering composition to a widget
    // without this attribute.
    EXPECT_FALSE(box->PaintWidget()->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(ImmReleaseContext(h, context));
    EXPECT_TRUE(WINNLSEnableIME(h, false));
    // With input methods disabled for the window there is no context to be had.
    EXPECT_EQ(ImmGetContext(h), 0u);
}

namespace {

// A control that counts the system-colour notices it hears.
template <class Base>
class ColourListener : public Base {
public:
    using Base::Base;
    int heard = 0;

protected:
    // Counts and then calls the base, because the base handling is what passes the notice on to
    // the controls inside.
    void CMSysColorChange(TMessage& M) override
    {
        ++heard;
        Base::CMSysColorChange(M);
    }
};

} // namespace

TEST_F(FolvaneTest, SystemColourChangesReachEveryControlOfAForm)
{
    ColourListener<TForm> form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* panel = new ColourListener<TPanel>(&form);
    panel->SetParent(&form);
    // A paint box has no window of its own, so it can hear of the change only through its parent.
    auto* inner = new ColourListener<TPaintBox>(&form);
    inner->SetParent(panel);
    form.Show();
    win::SendMessage(form.Handle(), WM_SYSCOLORCHANGE, 0, 0);
    // One message to the form gives one notice per control, with none heard twice.
    EXPECT_EQ(form.heard, 1);
    EXPECT_EQ(panel->heard, 1);
    EXPECT_EQ(inner->heard, 1);

    // The desktop's palette changing is such a change.
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Window, Qt::darkCyan);
    QApplication::setPalette(changed);
    // The palette change reaches the form through the event loop, hence the wait with a running
    // message pump.
    EXPECT_TRUE(WaitUntil([&] { return form.heard == 2; }, 2000, WaitPump::Messages));
    QApplication::setPalette(saved);
    // Restoring the palette is itself a change, so the count rises from 2 to 3.
    EXPECT_TRUE(WaitUntil([&] { return form.heard == 3; }, 2000, WaitPump::Messages));
    EXPECT_EQ(inner->heard, form.heard);
}

TEST_F(FolvaneTest, TheCaretIsDrawnInvertedWhileShown)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* box = new TPanel(&form);
    box->SetBounds(0, 0, 100, 50);
    box->SetColor(clWhite);
    box->SetParent(&form);
    form.Show();
    // Renders the panel at each call, because the caret comes and goes, and masks out the alpha
    // for plain colour values.
    auto pixel = [&](int x, int y) { return box->PaintWidget()->grab().toImage().pixelColor(x, y).rgb() & 0xFFFFFF; };

    TPoint at;
    EXPECT_FALSE(GetCaretPos(&at));
    EXPECT_FALSE(ShowCaret(box->Handle())) << "no caret yet";
    // A caret needs a window; the zero handle is refused.
    EXPECT_FALSE(CreateCaret(0, 0, 2, 14));
    ASSERT_TRUE(CreateCaret(box->Handle(), 0, 2, 14));
    ASSERT_TRUE(SetCaretPos(20, 10));
    EXPECT_EQ(pixel(20, 12), 0xFFFFFFu) << "a new caret is hidden";
    EXPECT_TRUE(ShowCaret(box->Handle()));
    EXPECT_TRUE(CaretLit());
    EXPECT_EQ(pixel(20, 12), 0x000000u);
    // The last pixel of the caret: columns 20 and 21, rows 10 to 23. The next two checks lie just
    // outside it.
    EXPECT_EQ(pixel(21, 23), 0x000000u);
    EXPECT_EQ(pixel(22, 12), 0xFFFFFFu) << "two pixels wide";
    EXPECT_EQ(pixel(20, 24), 0xFFFFFFu) << "fourteen high";
    ASSERT_TRUE(GetCaretPos(&at));
    EXPECT_EQ(at.X, 20);
    EXPECT_EQ(at.Y, 10);

    // It blinks.
    EXPECT_TRUE(WaitUntil([&] { return !CaretLit(); }, 3000, WaitPump::Messages));
    // In the dark phase the panel's own white is back, so inverting has left nothing behind.
    EXPECT_EQ(pixel(20, 12), 0xFFFFFFu);
    EXPECT_TRUE(WaitUntil([&] { return CaretLit(); }, 3000, WaitPump::Messages));

    // Hides count; a hidden caret still moves.
    EXPECT_TRUE(HideCaret(box->Handle()));
    // The second hide in a row, given with 0 in place of the window. Two shows are now needed, so
    // the one below leaves the caret hidden.
    EXPECT_TRUE(HideCaret(0));
    EXPECT_TRUE(ShowCaret(0));
    SetCaretPos(50, 10);
    EXPECT_EQ(pixel(50, 12), 0xFFFFFFu);
    // Balances the second hide, and the caret appears at the place it was moved to meanwhile.
    EXPECT_TRUE(ShowCaret(0));
    EXPECT_EQ(pixel(50, 12), 0x000000u);
    EXPECT_EQ(pixel(20, 12), 0xFFFFFFu);

    EXPECT_TRUE(DestroyCaret());
    // The caret is already gone, so a second call reports failure.
    EXPECT_FALSE(DestroyCaret());
    EXPECT_FALSE(GetCaretPos(&at));
    // Destroying a visible caret also removes it from the picture.
    EXPECT_EQ(pixel(50, 12), 0xFFFFFFu);
}
