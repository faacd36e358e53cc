/*
 * The tests set up framed controls and a scroll-bar descendant on a white form, then read back
 * rectangles, pixels, events and paint flags. The fixture makes the form before a test and frees
 * it afterwards, and Make puts controls on it that the form owns. Pixels come from a grab, which
 * itself paints the control and so uses up pending redraw flags. Steps inside a test build on one
 * another: positions, handlers, focus and flags carry over from one check to the next, so moving a
 * line can change what later lines expect.
 */
#include "FolvaneTest.h"

#include "OstStdCtl.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclMessages.h"
#include "WinWindows.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <tuple>

using namespace vcl;

namespace {

// Renders the control by painting it now, so a call also triggers PaintContent in a Scroller and
// resets its pending flags. The RGB32 format makes pixels read as opaque.
QImage Grab(TWinControl* c)
{
    return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The alpha byte is set to 255 so that the result can be compared directly with a pixel from Grab.
QRgb Rgb(TColor c)
{
    return ColorToQColor(c).rgb() | 0xFF000000u;
}

// Compares channel by channel, limits included, and ignores alpha. With a tolerance of 6, a
// channel of 12 matches 18 but not 19.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The base as it stands, and a scroll-bar control that records what each paint is told.
class Framed : public TOstCustomControl {
public:
    using TOstCustomControl::TOstCustomControl;
};

class Scroller : public TOstCustomScrollBarControl {
public:
    using TOstCustomScrollBarControl::TOstCustomScrollBarControl;
    // One pair for each paint, in the order FullRedraw, ScrollChanged. Tests clear the list before
    // the paint they want to look at.
    QList<std::pair<bool, bool>> paints;

protected:
    void PaintContent(bool FullRedraw, bool ScrollChanged) override
    {
        // Recorded before the base class runs, so the list holds the flags as they were handed in.
        paints.append({FullRedraw, ScrollChanged});
        TOstCustomScrollBarControl::PaintContent(FullRedraw, ScrollChanged);
    }
};

class StdCtlTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the form is made and torn down after the form is gone,
        // so the form and its controls live wholly within it.
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(50, 50, 420, 420);
        // The corner test relies on this white as the parent's colour.
        form->SetColor(clWhite);
    }
    void TearDown() override
    {
        form.reset();
        FolvaneTest::TearDown();
    }
    template <class T>
    T* Make(TRect r)
    {
        // The form is the owner, so a test may drop the pointer and leave the freeing to TearDown.
        // The rectangle holds edges while SetBounds takes a size, hence Width() and Height().
        auto* c = new T(form.get());
        c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        c->SetParent(form.get());
        return c;
    }
    std::unique_ptr<TForm> form;
};

} // namespace

// For a round frame the inset is half the radius, rounded down, plus one: 3 gives 2, 10 gives 6,
// 256 gives 129. The other parts do not simply add up. From -1 for no frame, a border gives 1, a
// tiled bevel 2 and a single frame 1, which summed would make 6, yet the three together give 5.
TEST_F(StdCtlTest, NonClientInsetsFollowTheFrameStyleRadiusBevelAndBorder)
{
    struct Row {
        TOstLFrameStyle style;
        int radius;
        TBevelKind bevel;
        TBorderStyle border;
        int inset; // on every side; negative: the client area reaches past the window
    };
    const Row rows[] = {
        {mlfsRoundRect, 3, bkNone, bsNone, 2},     {mlfsRoundRect, 10, bkNone, bsNone, 6},
        {mlfsRoundRect, 256, bkNone, bsNone, 129}, {mlfsSingle, 3, bkNone, bsNone, 1},
        {mlfsNone, 3, bkNone, bsNone, -1},         {mlfsNone, 3, bkNone, bsSingle, 1},
        {mlfsNone, 3, bkTile, bsNone, 2},          {mlfsSingle, 3, bkTile, bsSingle, 5},
    };
    for (const Row& row : rows) {
        // A new control for each row keeps settings of the row before out of the result. At 300
        // pixels even the inset of 129 leaves a client area of 42.
        auto* c = Make<Framed>(Bounds(10, 10, 300, 300));
        c->SetLFrameRadius(TOstLFrameRadius(row.radius));
        c->SetLFrameStyle(row.style);
        c->BevelKind = row.bevel;
        c->SetBorderStyle(row.border);
        // The client rectangle is read from the window, so the window is made and its frame
        // recalculated after the four settings are in.
        c->HandleNeeded();
        c->RecalcNonClient();
        const TRect client = c->WindowClientRect();
        EXPECT_EQ(client, Rect(row.inset, row.inset, 300 - row.inset, 300 - row.inset))
            << "style " << row.style << " radius " << row.radius << " bevel " << row.bevel << " border " << row.border;
        delete c;
    }

    // A radius change applies to the window at once.
    auto* c = Make<Framed>(Bounds(10, 10, 100, 40));
    // The control still has its initial round frame of radius 3, two pixels a side: 100 by 40
    // becomes 96 by 36. Radius 10 takes six a side, which leaves 88 by 28.
    c->HandleNeeded();
    EXPECT_EQ(c->GetClientRect(), Rect(0, 0, 96, 36));
    c->SetLFrameRadius(10);
    EXPECT_EQ(c->GetClientRect(), Rect(0, 0, 88, 28));
    // This rectangle is in the parent's coordinates and ignores the frame: 10 + 100 and 10 + 40
    // give the right and bottom edges.
    EXPECT_EQ(c->CalculatedClientRect(), Rect(10, 10, 110, 50)) << "what the standard calculation proposed";
}

TEST_F(StdCtlTest, TheFrameColourFollowsFocusThenHoverThenNormal)
{
    auto* c = Make<Framed>(Bounds(20, 20, 120, 40));
    c->SetLFrameStyle(mlfsSingle);
    c->SetLFrameNormalColor(clRed);
    c->SetLFrameEnterColor(clLime);
    c->SetLFrameFocusColor(clBlue);
    c->SetTabStop(true);
    auto* other = Make<Framed>(Bounds(20, 100, 120, 40));
    other->SetTabStop(true);
    form->Show();
    // The focus goes to the second control first, so that the checks on the first one start from
    // an unfocused state.
    ASSERT_TRUE(other->SetFocus());
    // The middle of the top edge, inside the one-pixel frame. The lambda grabs anew at each call,
    // so it sees the current colour.
    auto edge = [&] { return Grab(c).pixel(60, 0); };
    EXPECT_EQ(edge(), Rgb(clRed));
    // The message is sent directly, so the test does not depend on where the real mouse pointer
    // is.
    c->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(c->MouseInControl());
    EXPECT_EQ(edge(), Rgb(clLime));
    ASSERT_TRUE(c->SetFocus());
    EXPECT_EQ(edge(), Rgb(clBlue)) << "focus wins over hover";
    c->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(edge(), Rgb(clBlue));
    // The hover ended while the control had the focus, so losing the focus leads to the normal
    // colour and not back to the hover colour.
    ASSERT_TRUE(other->SetFocus());
    EXPECT_EQ(edge(), Rgb(clRed)) << "back to normal at once";
    // The inside of a single frame is the control's colour.
    EXPECT_EQ(Grab(c).pixel(60, 20), Rgb(c->GetColor()));
}

TEST_F(StdCtlTest, CornersShowTheParentOrTheCornerColoursAsSolidOrGradients)
{
    auto* c = Make<Framed>(Bounds(20, 20, 100, 60));
    // A radius of 20 leaves the outermost corner pixels outside the rounded outline, where the
    // corner colours can be seen.
    c->SetLFrameRadius(20);
    c->SetLFrameNormalColor(clBlack);
    c->SetColor(clYellow);
    form->Show();
    // This is the control's own object: colours set through it show in the next grab without being
    // assigned back.
    TOstCornerColor* corners = c->BackCornerColor();
    corners->SetLeftTop(clRed);
    corners->SetRightTop(clRed);
    corners->SetLeftBottom(clRed);
    corners->SetRightBottom(clRed);
    QImage img = Grab(c);
    EXPECT_EQ(img.pixel(0, 0), Rgb(clWhite)) << "not enabled: the parent's colour, whatever the colours say";
    EXPECT_EQ(img.pixel(50, 30), Rgb(clYellow));

    struct Row {
        const char* name;
        TColor lt, rt, lb, rb;
    };
    // The rows cover four equal colours, equal pairs above and below, equal pairs left and right,
    // and four different colours.
    const Row rows[] = {
        {"solid", clRed, clRed, clRed, clRed},
        {"vertical", clRed, clRed, clBlue, clBlue},
        {"horizontal", clRed, clBlue, clRed, clBlue},
        {"two halves", clRed, clLime, clBlue, clWhite},
    };
    corners->SetEnabled(true);
    for (const Row& row : rows) {
        corners->SetLeftTop(row.lt);
        corners->SetRightTop(row.rt);
        corners->SetLeftBottom(row.lb);
        corners->SetRightBottom(row.rb);
        img = Grab(c);
        // A gradient's far end is one step short of its colour.
        const int tolerance = 255 / 50 + 1;
        // The tolerance is 255 / 50 + 1 = 6, enough for a gradient that stops a step early. The
        // sampled points are the four outermost pixels of the 100 by 60 control.
        EXPECT_TRUE(Near(img.pixel(0, 0), Rgb(row.lt), tolerance)) << row.name;
        EXPECT_TRUE(Near(img.pixel(99, 0), Rgb(row.rt), tolerance)) << row.name;
        EXPECT_TRUE(Near(img.pixel(0, 59), Rgb(row.lb), tolerance)) << row.name;
        EXPECT_TRUE(Near(img.pixel(99, 59), Rgb(row.rb), tolerance)) << row.name;
        EXPECT_EQ(img.pixel(50, 30), Rgb(clYellow)) << row.name;
    }
    // Between the ends a gradient runs through the blend.
    corners->SetLeftTop(clBlack);
    corners->SetRightTop(clBlack);
    corners->SetLeftBottom(clWhite);
    corners->SetRightBottom(clWhite);
    img = Grab(c);
    // Over 60 rows from black to white, row 3 is at about 255 * 3 / 60 = 12 and row 56 at about
    // 238.
    EXPECT_TRUE(Near(img.pixel(0, 3), qRgb(12, 12, 12), 6));
    EXPECT_TRUE(Near(img.pixel(0, 56), qRgb(239, 239, 239), 6));
    // Assigning copies the colours and the switch into the target only.
    auto* target = Make<Framed>(Bounds(200, 20, 100, 60));
    target->SetBackCornerColor(corners);
    EXPECT_TRUE(target->BackCornerColor()->GetEnabled());
    EXPECT_EQ(target->BackCornerColor()->LeftBottom(), clWhite);
    // A change to the target afterwards shows that the two objects are separate; if they were
    // shared, the source would now read lime.
    target->BackCornerColor()->SetLeftTop(clLime);
    EXPECT_EQ(corners->LeftTop(), clBlack);
}

TEST_F(StdCtlTest, AFixedHeightFollowsTheFontAtTheFrameChanges)
{
    auto* c = Make<Framed>(Bounds(10, 10, 100, 50));
    c->Font()->SetHeight(-20);
    // Measured from the control's own font, so the expected heights hold with whatever fonts the
    // machine has.
    const int fontHeight = QFontMetrics(c->Font()->ToQFont()).height();
    EXPECT_EQ(c->GetHeight(), 50) << "off: left alone";
    c->SetFixedHeight(true);
    EXPECT_TRUE(c->ControlStyle & csFixedHeight);
    EXPECT_EQ(c->GetHeight(), fontHeight + 8 + 4) << "round frame of radius 3: two pixels a side";
    c->SetLFrameStyle(mlfsSingle);
    // The height is the font height, 8 pixels of padding and the frame on both sides. A single
    // frame adds 2, and the round one of radius 10 adds 2 * 6 = 12.
    EXPECT_EQ(c->GetHeight(), fontHeight + 8 + 2);
    c->SetLFrameRadius(10);
    c->SetLFrameStyle(mlfsRoundRect);
    EXPECT_EQ(c->GetHeight(), fontHeight + 8 + 12);
    // A font change alone does not move it; the next frame change does.
    c->Font()->SetHeight(-30);
    EXPECT_EQ(c->GetHeight(), fontHeight + 8 + 12);
    c->SetLFrameStyle(mlfsNone);
    // The font is measured again here because fontHeight still holds the value for the smaller
    // font. No frame adds nothing to the height.
    EXPECT_EQ(c->GetHeight(), QFontMetrics(c->Font()->ToQFont()).height() + 8);
    c->Ctl3D = false;
    // Switching off and on again makes the control work out its height anew; without the 3D look
    // the padding is 6 instead of 8.
    c->SetFixedHeight(false);
    c->SetFixedHeight(true);
    EXPECT_EQ(c->GetHeight(), QFontMetrics(c->Font()->ToQFont()).height() + 6);
}

TEST_F(StdCtlTest, ScrollPositionsClampAndReportTheirChanges)
{
    auto* s = Make<Scroller>(Bounds(10, 10, 200, 150));
    form->Show();
    TOstStandradScrollBar* v = s->VertScrollBar();
    EXPECT_EQ(v->GetKind(), 1);
    EXPECT_EQ(s->HorzScrollBar()->GetKind(), 0);
    QList<std::tuple<int, int>> changing, changed;
    s->OnScrollChanging = [&](TObject*, TOstStandradScrollBar* bar, int oldPos, int& newPos) {
        EXPECT_EQ(bar, v);
        changing.append({oldPos, newPos});
    };
    s->OnScrollChanged = [&](TObject*, TOstStandradScrollBar*, int oldPos, int newPos) {
        changed.append({oldPos, newPos});
    };
    // The value is clamped to the range before the events run, so the handler is told 100 and not
    // 150.
    v->SetPosition(150);
    EXPECT_EQ(v->GetPosition(), 100);
    EXPECT_EQ(GetScrollPos(s->Handle(), SB_VERT), 100);
    EXPECT_EQ(changing, (QList<std::tuple<int, int>>{{0, 100}}));
    EXPECT_EQ(changed, (QList<std::tuple<int, int>>{{0, 100}}));
    // 150 clamps to 100 again, which is the current position, so neither event is raised.
    v->SetPosition(150);
    EXPECT_EQ(changing.size(), 1) << "nothing to change";

    // A handler that keeps the old position stops the change.
    s->OnScrollChanging = [&](TObject*, TOstStandradScrollBar*, int oldPos, int& newPos) { newPos = oldPos; };
    v->SetPosition(40);
    EXPECT_EQ(v->GetPosition(), 100);
    EXPECT_EQ(changed.size(), 1);
    s->OnScrollChanging = nullptr;

    // A disabled bar does not move.
    v->SetEnabled(false);
    v->SetPosition(10);
    EXPECT_EQ(v->GetPosition(), 100);
    EXPECT_EQ(ScrollBarDisabledArrows(s->Handle(), SB_VERT), ESB_DISABLE_BOTH);
    v->SetEnabled(true);
    EXPECT_EQ(ScrollBarDisabledArrows(s->Handle(), SB_VERT), ESB_ENABLE_BOTH);

    // The range: never below 0, the position pulled in without position events.
    v->SetMin(-5);
    EXPECT_EQ(v->GetMin(), 0);
    // Painting uses up the redraw flag left by earlier steps, so that the flag checked below can
    // come from SetMax alone.
    Grab(s);
    s->paints.clear();
    v->SetMax(60);
    EXPECT_EQ(v->GetMax(), 60);
    EXPECT_EQ(v->GetPosition(), 60);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(s->FullRedraw());

    // The scroll messages of the window bar.
    v->SetSmallChange(2);
    v->SetLargeChange(15);
    v->SetPosition(30);
    struct Step {
        WORD code;
        int expected;
    };
    // The steps run on from one another, starting at 30: down 2, up 2, down 15, up 15, then both
    // ends. The second page up starts at 0 and stays there, and the end of scrolling moves
    // nothing.
    const Step steps[] = {{SB_LINEDOWN, 32}, {SB_LINEUP, 30}, {SB_PAGEDOWN, 45}, {SB_PAGEUP, 30},
                          {SB_BOTTOM, 60},   {SB_TOP, 0},     {SB_PAGEUP, 0},    {SB_ENDSCROLL, 0}};
    for (const Step& step : steps) {
        win::SendMessage(s->Handle(), WM_VSCROLL, MAKEWPARAM(step.code, 0), 0);
        EXPECT_EQ(v->GetPosition(), step.expected) << "code " << step.code;
    }

    // Assigning copies kind, visibility, the switch, range and position but not the steps.
    TOstStandradScrollBar copy(s);
    copy.Assign(v);
    EXPECT_EQ(copy.GetKind(), 1);
    EXPECT_EQ(copy.GetMax(), 60);
    // The source has a small step of 2 by now, so reading 1 shows that the copy kept its own.
    EXPECT_EQ(copy.GetSmallChange(), 1);
}

TEST_F(StdCtlTest, TheWheelMovesTheVerticalPositionInTwelfthsOfANotch)
{
    auto* s = Make<Scroller>(Bounds(10, 10, 200, 150));
    form->Show();
    TOstStandradScrollBar* v = s->VertScrollBar();
    v->SetPosition(50);
    // Wheel messages carry screen coordinates, unlike most mouse messages, so the client point is
    // converted first.
    const TPoint at = s->ClientToScreen(Point(5, 5));
    auto wheel = [&](int delta) {
        // The delta goes through a signed 16-bit value into the high word, which keeps its sign:
        // -120 becomes 0xFF88.
        return win::SendMessage(s->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(std::int16_t(delta))),
                                PointToLParam(at.X, at.Y));
    };
    EXPECT_NE(wheel(-120), 0) << "handled";
    // By default a tenth of the delta is the distance, and turning towards the user moves down:
    // -120 gives 50 + 12 = 62, and -60 gives 6.
    EXPECT_EQ(v->GetPosition(), 62);
    wheel(120);
    EXPECT_EQ(v->GetPosition(), 50);
    wheel(-60);
    EXPECT_EQ(v->GetPosition(), 56) << "a half notch of a fine wheel";
    s->SetWheelDeltaValue(3);
    wheel(-120);
    EXPECT_EQ(v->GetPosition(), 59);
    // With a step set, the size of the delta no longer counts, just its direction: 240 moves back
    // 3, from 59 to 56.
    wheel(240);
    EXPECT_EQ(v->GetPosition(), 56);
    s->SetWheelDeltaValue(-1);
    EXPECT_EQ(s->GetWheelDeltaValue(), 3);
    // The wheel event takes it first.
    s->OnMouseWheel = [](TObject*, TShiftState, int, TPoint, bool& handled) { handled = true; };
    wheel(-120);
    EXPECT_EQ(v->GetPosition(), 56);
}

TEST_F(StdCtlTest, APaintTellsWhetherToRenderAnewOrAfterAScroll)
{
    auto* s = Make<Scroller>(Bounds(10, 10, 200, 150));
    form->Show();
    // The first paint uses up the flags left from creating and showing the control; the second
    // then has nothing pending.
    Grab(s);
    s->paints.clear();
    Grab(s);
    ASSERT_FALSE(s->paints.isEmpty());
    EXPECT_EQ(s->paints.last(), std::make_pair(false, false));

    s->VertScrollBar()->SetPosition(20);
    // Cleared right before the grab, so that the first entry is the paint after the scroll. A
    // later one would already find the flags reset.
    s->paints.clear();
    Grab(s);
    ASSERT_FALSE(s->paints.isEmpty());
    EXPECT_EQ(s->paints.first(), std::make_pair(false, true));

    // A range change and a scroll: rendered anew, the scroll forgotten.
    s->VertScrollBar()->SetMax(80);
    s->VertScrollBar()->SetPosition(30);
    s->paints.clear();
    Grab(s);
    ASSERT_FALSE(s->paints.isEmpty());
    EXPECT_EQ(s->paints.first(), std::make_pair(true, false));
    EXPECT_FALSE(s->FullRedraw());
    EXPECT_FALSE(s->ScrollChanged());

    // Font, colour and size changes render anew.
    s->SetColor(clAqua);
    EXPECT_TRUE(s->FullRedraw());
    // This paint resets the flag raised by the colour, so that the next check depends on the size
    // change.
    Grab(s);
    s->SetBounds(10, 10, 220, 150);
    EXPECT_TRUE(s->FullRedraw());
}

TEST_F(StdCtlTest, TheWindowBarsShowAndEnableFromTheirSettings)
{
    auto* s = Make<Scroller>(Bounds(10, 10, 200, 150));
    form->Show();
    // The handle is kept for the checks to the end of the test, so none of the settings in between
    // may recreate the window.
    const HWND h = s->Handle();
    // The client area gives the bars room in the frame (one pixel of the client edge is left).
    auto has = [&](DWORD flag) {
        // A bar is recognised by the room it takes: the vertical one narrows the client area and
        // the horizontal one lowers it.
        return flag == WS_VSCROLL ? s->ClientWidth() == 198 - GetSystemMetrics(SM_CXVSCROLL)
                                  : s->ClientHeight() == 148 - GetSystemMetrics(SM_CYHSCROLL);
    };
    EXPECT_TRUE(has(WS_VSCROLL));
    EXPECT_TRUE(has(WS_HSCROLL));
    s->HorzScrollBar()->SetVisible(false);
    EXPECT_TRUE(has(WS_VSCROLL));
    EXPECT_FALSE(has(WS_HSCROLL));
    s->HorzScrollBar()->SetMax(300);
    EXPECT_FALSE(has(WS_HSCROLL)) << "a range change keeps a hidden bar hidden";
    s->VertScrollBar()->SetVisible(false);
    s->HorzScrollBar()->SetVisible(true);
    EXPECT_FALSE(has(WS_VSCROLL));
    EXPECT_TRUE(has(WS_HSCROLL));
    s->HorzScrollBar()->SetEnabled(false);
    EXPECT_EQ(ScrollBarDisabledArrows(h, SB_HORZ), ESB_DISABLE_BOTH);
    EXPECT_EQ(ScrollBarDisabledArrows(h, SB_VERT), ESB_ENABLE_BOTH);
    // A click on the disabled bar scrolls nothing.
    const int before = s->HorzScrollBar()->GetPosition();
    // Eight pixels below the client area lies inside the horizontal bar, and x = 190 of 200 is
    // near its right end, where the arrow is. Non-client messages also take screen coordinates.
    const TPoint arrow = s->ClientToScreen(Point(190, s->ClientHeight() + 8));
    win::SendMessage(h, WM_NCLBUTTONDOWN, WPARAM(HTHSCROLL), PointToLParam(arrow.X, arrow.Y));
    EXPECT_EQ(s->HorzScrollBar()->GetPosition(), before);
}
