/*
 * Tests a popup list window, the saving and restoring of input method state, and the conversion of
 * a font to a logical font. The popup tests share a fixture with a form, an owner panel on it and
 * the list. Showing and hiding are posted requests, so a test calls the list, pumps messages until
 * the state is reached, and only then checks it. Tests that place the window first replace the
 * monitor data with a fixed layout, which keeps the expected positions independent of the real
 * desktop.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "OstIme.h"
#include "OstPopupList.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclImm.h"
#include "VclMessages.h"
#include "WinScreen.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFont>
#include <QInputMethodEvent>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// Two layouts of the desktop: one screen with a task bar at the bottom, and two screens
// side by side, the right one taller with its task bar at the top.
std::vector<win::MONITORINFO> OneScreen()
{
    win::MONITORINFO m;
    m.rcMonitor = {0, 0, 1280, 800};
    m.rcWork = {0, 0, 1280, 760};
    m.dwFlags = win::MONITORINFOF_PRIMARY;
    return {m};
}

// The work areas differ in their top edges, 0 on the left and 30 on the right, so a wrong choice
// of monitor shows up in the vertical position too.
std::vector<win::MONITORINFO> TwoScreens()
{
    win::MONITORINFO left;
    left.rcMonitor = {0, 0, 1024, 768};
    left.rcWork = {0, 0, 1024, 728};
    left.dwFlags = win::MONITORINFOF_PRIMARY;
    win::MONITORINFO right;
    right.rcMonitor = {1024, 0, 1920, 1080};
    right.rcWork = {1024, 30, 1920, 1080};
    return {left, right};
}

// Puts a made-up monitor layout in place for one scope. The replaced procedures are kept and put
// back by the destructor, so a test that ends early on an ASSERT still restores them. Nested
// objects must end in reverse order, as scopes do.
class Screens {
public:
    explicit Screens(std::vector<win::MONITORINFO> (*monitors)())
    {
        win::ScreenProcs fake;
        fake.monitors = monitors;
        // A fixed 96 pixels per inch keeps sizes from depending on the machine's display scaling.
        fake.logPixels = [] { return 96; };
        saved_ = win::SetScreenProcs(fake);
    }
    ~Screens() { win::SetScreenProcs(saved_); }

private:
    win::ScreenProcs saved_;
};

// Fixture for the popup tests. It records showing and hiding as strings in events, so a test can
// check the order as well as the final state. A test that installs its own OnPopupShow replaces
// the recording of "show".
class PopupTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 100, 300, 200);
        owner = new TPanel(form.get());
        owner->SetBounds(10, 10, 120, 24);
        // A tab stop gives the shown form a control that can hold the focus.
        owner->SetTabStop(true);
        owner->SetParent(form.get());
        list = std::make_unique<TOstPopupList>(nullptr);
        list->OnPopupShow = [this](TObject*, TOstPopupWindow*) { events.append(QStringLiteral("show")); };
        list->OnPopupHide = [this](TObject*, TOstPopupWindow*) { events.append(QStringLiteral("hide")); };
        form->Show();
    }
    void TearDown() override
    {
        // The list goes before the form, because it can still refer to owner, which is deleted
        // together with the form.
        list.reset();
        form.reset();
        FolvaneTest::TearDown();
    }
    // Lets every posted request and fade step run.
    void Settle() { Application->ProcessMessages(); }
    // Pumps for up to two seconds and returns false if the list has not appeared. It is also true
    // when an earlier showing is still up, so it cannot tell whether a second request was handled;
    // Settle serves there.
    bool Shown() { return WaitUntil([&] { return list->IsShowing(); }, 2000, WaitPump::Messages); }
    bool Hidden() { return WaitUntil([&] { return !list->IsShowing(); }, 2000, WaitPump::Messages); }
    void Fill(int n)
    {
        list->Items()->Clear();
        for (int i = 0; i < n; ++i)
            list->Items()->Add(QStringLiteral("item %1").arg(i));
    }

    std::unique_ptr<TForm> form;
    // Owned by the form, so it is not deleted here and is invalid once the form is reset.
    TPanel* owner = nullptr;
    std::unique_ptr<TOstPopupList> list;
    QStringList events;
};

} // namespace

// Each row asks for a rectangle and names the one it must become. A size larger than the work area
// is cut to it first, then the position is moved inside. At the right edge 1200 + 200 = 1400
// passes 1280, so the left becomes 1280 - 200 = 1080. On the second screen 1050 + 80 = 1130 passes
// 1080, so the top becomes 1000. A popup starting at 950 on the first screen moves back to 824
// instead of spilling onto the second.
TEST_F(PopupTest, BoundsStayInsideTheWorkAreaOfTheMonitorAtThePoint)
{
    struct Row {
        const char* name;
        std::vector<win::MONITORINFO> (*layout)();
        int x, y, width, height;
        TRect expected;
    };
    const Row rows[] = {
        {"fits", OneScreen, 100, 100, 200, 80, Bounds(100, 100, 200, 80)},
        {"right edge", OneScreen, 1200, 100, 200, 80, Bounds(1080, 100, 200, 80)},
        {"above the task bar", OneScreen, 100, 720, 200, 80, Bounds(100, 680, 200, 80)},
        {"wider than the area", OneScreen, 300, 100, 2000, 80, Bounds(0, 100, 1280, 80)},
        {"left of the area", OneScreen, -50, 100, 200, 80, Bounds(0, 100, 200, 80)},
        {"first screen's right edge", TwoScreens, 950, 100, 200, 80, Bounds(824, 100, 200, 80)},
        {"second screen, below its task bar", TwoScreens, 1100, 10, 200, 80, Bounds(1100, 30, 200, 80)},
        {"second screen's bottom", TwoScreens, 1800, 1050, 200, 80, Bounds(1720, 1000, 200, 80)},
        {"taller than the first screen's area", TwoScreens, 100, 100, 200, 900, Bounds(100, 0, 200, 728)},
    };
    for (const Row& row : rows) {
        // Made anew in each pass, so the row's layout is in force when the posted request is
        // handled and is gone before the next row.
        Screens screens(row.layout);
        list->Popup(owner, row.x, row.y, row.width, row.height);
        ASSERT_TRUE(Shown()) << row.name;
        EXPECT_EQ(list->Window()->BoundsRect(), row.expected) << row.name;
        list->Hide();
        // Without this wait the next pass would find the list already showing and compare the old
        // bounds.
        ASSERT_TRUE(Hidden()) << row.name;
    }
    // A width of 0 keeps the window's own.
    Screens screens(OneScreen);
    // The last row of the table left the window 200 wide, which is the width expected here.
    list->Popup(owner, 10, 10, 0, 50);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(list->Window()->GetWidth(), 200) << "the width it had";
}

TEST_F(PopupTest, ShowAndHideArePostedAndKeepTheirOrder)
{
    Screens screens(OneScreen);
    EXPECT_EQ(list->Window(), nullptr) << "no window before the first use";
    // With a height of 0 the list sizes itself by its rows.
    EXPECT_TRUE(list->Popup(owner, 10, 10, 100, 0));
    ASSERT_NE(list->Window(), nullptr);
    EXPECT_FALSE(list->IsShowing()) << "the showing waits for the posted request";
    EXPECT_EQ(list->OwnerControl(), owner);
    // Nothing has been pumped since Popup, so both requests are waiting when Settle runs. They are
    // handled in the order they were made, and both events fire although the list ends hidden.
    list->Hide();
    Settle();
    EXPECT_FALSE(list->IsShowing()) << "a show followed at once by a hide ends hidden";
    EXPECT_EQ(events, (QStringList{QStringLiteral("show"), QStringLiteral("hide")}));
    EXPECT_EQ(list->OwnerControl(), nullptr) << "cleared when it hides";

    events.clear();
    list->Popup(owner, 10, 10, 100, 0);
    ASSERT_TRUE(Shown());
    list->Hide();
    EXPECT_TRUE(list->IsShowing());
    list->Popup(owner, 20, 20, 100, 0);
    // Settle and not Shown, because the list is still up from the first showing and Shown would
    // succeed before the hide had run.
    Settle();
    EXPECT_TRUE(list->IsShowing()) << "hide then show ends shown";
    EXPECT_EQ(events, (QStringList{QStringLiteral("show"), QStringLiteral("hide"), QStringLiteral("show")}));
    // The position comes from the second request, not from the first showing at 10.
    EXPECT_EQ(list->Window()->GetLeft(), 20);

    // The popup never takes the focus or the activation.
    EXPECT_TRUE(list->Window()->Widget()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(list->Window()->Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(list->Window()->Widget()->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_TRUE(list->Window()->Widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(list->Window()->Active());
    EXPECT_TRUE(form->Active());
}

TEST_F(PopupTest, AShowRequestedWhileOneIsHandledWaitsForIt)
{
    Screens screens(OneScreen);
    // deepest is the proof: it becomes 2 if the second show is delivered while the first handler
    // is still pumping. Handled one after the other, depth goes 1, 0, 1, 0 and deepest stays 1.
    int depth = 0, deepest = 0, shows = 0;
    list->OnPopupShow = [&](TObject*, TOstPopupWindow*) {
        ++depth;
        ++shows;
        deepest = std::max(deepest, depth);
        // A handler that pumps while a second request waits in the queue.
        Application->ProcessMessages();
        --depth;
    };
    list->Popup(owner, 10, 10, 100, 0);
    list->Popup(owner, 30, 10, 100, 0);
    // Waiting for depth 0 as well makes sure the second handler has returned before the results
    // are read.
    EXPECT_TRUE(WaitUntil([&] { return shows == 2 && depth == 0; }, 2000, WaitPump::Messages));
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(list->IsShowing());
    EXPECT_EQ(list->Window()->GetLeft(), 30);
}

TEST_F(PopupTest, OnlyTheFirstShowingFadesIn)
{
    Screens screens(OneScreen);
    QList<bool> blendingAtShow;
    // Records at the moment of the event whether the window is blended, since the fade may be over
    // by the time the test looks.
    list->OnPopupShow = [&](TObject*, TOstPopupWindow* w) { blendingAtShow.append(w->GetAlphaBlend()); };
    list->Popup(owner, 10, 10, 100, 0);
    // Run the show request alone: the window starts transparent.
    Application->ProcessMessages();
    ASSERT_TRUE(Shown());
    // The window outlives a hide, so this pointer is still good for the second showing.
    TOstPopupWindow* w = list->Window();
    EXPECT_TRUE(WaitUntil([&] { return !w->GetAlphaBlend(); }, 3000, WaitPump::Messages)) << "the fade ends opaque";
    EXPECT_DOUBLE_EQ(w->Widget()->windowOpacity(), 1.0);
    list->Hide();
    ASSERT_TRUE(Hidden());
    list->Popup(owner, 10, 10, 100, 0);
    ASSERT_TRUE(Shown());
    EXPECT_FALSE(w->GetAlphaBlend());
    EXPECT_DOUBLE_EQ(w->Widget()->windowOpacity(), 1.0) << "appears at once";
    EXPECT_EQ(blendingAtShow, (QList<bool>{true, false}));
}

TEST_F(PopupTest, ItHidesOnEscapeDeactivationAndAPressOutside)
{
    Screens screens(OneScreen);
    Fill(3);
    auto show = [&] {
        list->Popup(owner, 10, 10, 100, 0);
        return Shown();
    };
    ASSERT_TRUE(show());
    // Both handles are taken once and used for all the showings below, as hiding keeps the
    // windows.
    const HWND window = list->Window()->Handle();
    const HWND box = list->ListBox()->Handle();

    // Activation passing to one of its own windows keeps it; to another window hides it.
    win::SendMessage(window, WM_ACTIVATE, WA_INACTIVE, LPARAM(box));
    // A hide would only be posted, so the queue must run before it can be said that the list
    // stays.
    Settle();
    EXPECT_TRUE(list->IsShowing());
    win::SendMessage(window, WM_ACTIVATE, WA_INACTIVE, LPARAM(form->Handle()));
    EXPECT_TRUE(Hidden());

    ASSERT_TRUE(show());
    win::SendMessage(window, WM_ACTIVATEAPP, 0, 0);
    EXPECT_TRUE(Hidden()) << "another program became active";

    ASSERT_TRUE(show());
    QList<UINT> forwarded;
    // The handler only records. Escape still hides the list afterwards, and the list of exactly
    // one message shows that the others sent meanwhile are not passed on.
    list->OnPopupWndProc = [&](TObject*, TWinControl*, TMessage& M) { forwarded.append(M.Msg); };
    win::SendMessage(box, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(forwarded, QList<UINT>{WM_KEYDOWN}) << "keys are offered to the handler first";

    ASSERT_TRUE(show());
    // A press inside the list selects; one outside the window hides it.
    win::SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(3, 3));
    Settle();
    EXPECT_TRUE(list->IsShowing());
    // Client coordinates are signed, so -5 is a point left of the window.
    win::SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(-5, 10));
    EXPECT_TRUE(Hidden());
}

TEST_F(PopupTest, TheListShowsOneToFiveRowsAndIsSteeredFromOutside)
{
    Screens screens(OneScreen);
    EXPECT_EQ(list->SelectNext(), -1) << "not showing";
    // 12 items show five rows, none still show one, and 3 show three. The last count stays open
    // for the steering below.
    for (int n : {12, 0, 3}) {
        Fill(n);
        list->Popup(owner, 10, 10, 100, 0);
        ASSERT_TRUE(Shown());
        TOstPopupListBox* box = list->ListBox();
        const int rows = std::clamp(n, 1, 5);
        // Mirrors the list's own sizing: the larger of the item height and the font height plus 2,
        // with 2 more for each row. A font height of -13 gives 15, so if the item height is no
        // larger, three rows take 3 * 17 = 51 pixels. The absolute value is needed because font
        // heights can be negative.
        const int rowHeight = std::max(box->GetItemHeight(), std::abs(list->Window()->Font()->GetHeight()) + 2);
        EXPECT_EQ(list->Window()->ClientHeight(), rows * (rowHeight + 2)) << n << " items";
        EXPECT_EQ(box->Count(), n);
        EXPECT_EQ(box->GetItemIndex(), -1);
        if (n != 3) {
            list->Hide();
            ASSERT_TRUE(Hidden());
        }
    }
    int changes = 0, clicks = 0, deletes = 0;
    list->OnListBoxChange = [&](TObject*, TOstPopupListBox*) { ++changes; };
    list->OnListBoxClicked = [&](TObject*, TOstPopupListBox*) { ++clicks; };
    list->OnListBoxDelete = [&](TObject*, TOstPopupListBox*) { ++deletes; };
    EXPECT_EQ(list->SelectPrev(), -1) << "nothing selected stays so";
    EXPECT_EQ(list->SelectNext(), 0);
    EXPECT_EQ(list->SelectNext(), 1);
    EXPECT_EQ(list->SelectNext(), 2);
    EXPECT_EQ(list->SelectNext(), 2) << "the last item keeps the selection";
    EXPECT_EQ(list->SelectPrev(), 1);
    EXPECT_EQ(list->SelectPrev(), 0);
    EXPECT_EQ(list->SelectPrev(), -1) << "from the first item to none";
    // One change for each of the eight calls above, including the two that left the selection
    // where it was: SelectPrev with none selected and SelectNext on the last item.
    EXPECT_EQ(changes, 8);
    EXPECT_EQ(list->ClickSelected(), -1);
    EXPECT_EQ(clicks, 1) << "fires without a selection too";
    list->SelectNext();
    // Returns the selected index and fires the event, but the strings remain: row 2 is still there
    // to be hovered below. Removing the item is left to the handler.
    EXPECT_EQ(list->DeleteSelected(), 0);
    EXPECT_EQ(deletes, 1);

    // Hovering selects the row under the mouse, one change a row; a release clicks it.
    TOstPopupListBox* box = list->ListBox();
    changes = 0;
    const int y = box->ItemRect(2).Top + 2;
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(5, y));
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(6, y));
    EXPECT_EQ(box->GetItemIndex(), 2);
    EXPECT_EQ(changes, 1);
    // The release is over row 1 while row 2 is selected, so the selection must move to the row
    // under the mouse before the click fires.
    win::SendMessage(box->Handle(), WM_LBUTTONUP, 0, PointToLParam(6, box->ItemRect(1).Top + 2));
    EXPECT_EQ(box->GetItemIndex(), 1);
    EXPECT_EQ(clicks, 2);

    // Frees the window while it is showing. The list object remains, and steering it answers -1 as
    // it did before the first use.
    list->FreeWindow();
    EXPECT_EQ(list->Window(), nullptr);
    EXPECT_EQ(list->ListBox(), nullptr);
    EXPECT_EQ(list->SelectNext(), -1);
}

// Follows one window through the states told apart by Mode: 3 for open, 2 for closed and 1 for
// disabled. The steps build on each other, each starting from the state the previous one left, so
// their order matters.
TEST_F(PopupTest, ImeStatusIsSavedAndRestoredPerWindow)
{
    const HWND h = owner->Handle();
    const HIMC context = ImmGetContext(h);
    ASSERT_NE(context, 0u);
    ImmSetOpenStatus(context, true);
    ImmSetConversionStatus(context, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, IME_SMODE_PHRASEPREDICT);
    // A context taken with ImmGetContext is given back with ImmReleaseContext; the state set
    // through it stays with the window.
    ImmReleaseContext(h, context);

    TOstImeStatus status;
    EXPECT_TRUE(OstGetImeStatus(h, status));
    EXPECT_EQ(status.Mode, 3);
    EXPECT_EQ(status.Conversion, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
    EXPECT_EQ(status.Sentence, IME_SMODE_PHRASEPREDICT);
    EXPECT_EQ(status.Valid, 1);

    // Closed, then read again: closed, with the modes it had when last open.
    OstCloseIme(h);
    EXPECT_FALSE(ImmGetOpenStatus(ImmGetContext(h)));
    EXPECT_TRUE(OstGetImeStatus(h, status));
    EXPECT_EQ(status.Mode, 2);
    EXPECT_EQ(status.Conversion, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);

    // Another window state meanwhile; the restore brings back closed and the modes.
    HIMC c = ImmGetContext(h);
    ImmSetOpenStatus(c, true);
    ImmSetConversionStatus(c, IME_CMODE_ALPHANUMERIC, IME_SMODE_NONE);
    // status still holds Mode 2 from the last reading, so this must undo both the opening and the
    // changed modes.
    EXPECT_TRUE(OstSetImeStatus(h, status));
    c = ImmGetContext(h);
    EXPECT_FALSE(ImmGetOpenStatus(c));
    DWORD conversion = 0, sentence = 0;
    ImmGetConversionStatus(c, &conversion, &sentence);
    EXPECT_EQ(conversion, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
    EXPECT_EQ(sentence, IME_SMODE_PHRASEPREDICT);
    EXPECT_FALSE(owner->PaintWidget()->testAttribute(Qt::WA_InputMethodEnabled)) << "closed for Qt too";
    // Changing Mode alone reopens the input method with the same saved modes.
    status.Mode = 3;
    EXPECT_TRUE(OstSetImeStatus(h, status));
    EXPECT_TRUE(owner->PaintWidget()->testAttribute(Qt::WA_InputMethodEnabled));

    // A status never read changes nothing; a disabled input method has no status.
    TOstImeStatus never;
    OstClearImeStatus(never);
    // Refused because the status was cleared, so the input method stays open as the step before
    // left it.
    EXPECT_FALSE(OstSetImeStatus(h, never));
    EXPECT_TRUE(ImmGetOpenStatus(ImmGetContext(h)));
    TOstImeStatus disabled = status;
    disabled.Mode = 1;
    OstSetImeStatus(h, disabled);
    // Disabling takes the context away from the window, which is why the next reading fails and
    // leaves Valid at 0.
    EXPECT_EQ(ImmGetContext(h), 0u);
    EXPECT_FALSE(OstGetImeStatus(h, never));
    EXPECT_EQ(never.Valid, 0);
    EXPECT_FALSE(OstGetImeStatus(0, never));
    EXPECT_FALSE(OstSetImeStatus(0x7FFFFFF0, status));

    // The composition window goes to the caret, in the control's font.
    OstSetImeStatus(h, status);
    // Needs a context, which the disabled status had removed; setting the status with Mode 3 again
    // brings it back first.
    EXPECT_TRUE(OstSetImeCompositionPos(h, Point(17, 4)));
    COMPOSITIONFORM where;
    ASSERT_TRUE(ImmGetCompositionWindow(ImmGetContext(h), &where));
    EXPECT_EQ(where.dwStyle, CFS_POINT);
    EXPECT_EQ(where.ptCurrentPos, Point(17, 4));
    // The same point must reach Qt, which asks the widget for the caret rectangle to place its own
    // input window.
    EXPECT_EQ(owner->PaintWidget()->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(), QPoint(17, 4));
    TFont font;
    font.SetName(QStringLiteral("DejaVu Sans Mono"));
    font.SetHeight(-23);
    EXPECT_TRUE(OstSetImeCompositionFont(h, &font));
    // The negative height is a character height in pixels, so -23 reaches Qt as a pixel size of
    // 23.
    EXPECT_EQ(owner->PaintWidget()->inputMethodQuery(Qt::ImFont).value<QFont>().pixelSize(), 23);
}

TEST(OstFontToLogFont, FillsTheLogicalFontFromTheFont)
{
    TFont font;
    font.SetName(QStringLiteral("Default"));
    font.SetHeight(-13);
    TLogFont lf = OstFontToLogFont(&font);
    // The name "Default" stands for the system's default face and is replaced, not copied.
    EXPECT_EQ(lf.FaceName, DefFontName());
    EXPECT_EQ(lf.Height, -13);
    EXPECT_EQ(lf.Weight, 400);
    EXPECT_EQ(lf.OutPrecision, 0);
    EXPECT_EQ(lf.PitchAndFamily, 0);

    font.SetName(QStringLiteral("A face name that is much longer than thirty-one characters"));
    font.SetStyle(TFontStyles{fsBold, fsItalic, fsStrikeOut});
    font.SetOrientation(900);
    font.SetPitch(fpFixed);
    lf = OstFontToLogFont(&font);
    EXPECT_EQ(lf.FaceName, QStringLiteral("A face name that is much longer"));
    // A logical font has room for 32 characters including the terminator, so a longer name is cut
    // after 31.
    EXPECT_EQ(lf.FaceName.size(), 31);
    EXPECT_EQ(lf.Weight, 700);
    EXPECT_TRUE(lf.Italic);
    EXPECT_FALSE(lf.Underline);
    EXPECT_TRUE(lf.StrikeOut);
    // Angles are in tenths of a degree, so 900 is a quarter turn. The one orientation fills both
    // fields.
    EXPECT_EQ(lf.Escapement, 900);
    EXPECT_EQ(lf.Orientation, 900);
    EXPECT_EQ(lf.OutPrecision, 7);
    EXPECT_EQ(lf.PitchAndFamily, 1);
    font.SetPitch(fpVariable);
    // The pitch codes seen here are 0 for the default, 1 for fixed and 2 for variable.
    EXPECT_EQ(OstFontToLogFont(&font).PitchAndFamily, 2);
}
