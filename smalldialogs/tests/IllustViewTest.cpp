// The illustration view on a form of its own: the slide between pages, turning pages by
// dragging, the markers and the close button, and the callouts' lists.

#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "LxIllustView.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace vcl;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

std::unique_ptr<TBitmap> Picture(int Width, int Height, TColor Colour)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(Width, Height);
    bitmap->GetCanvas()->GetBrush()->SetColor(Colour);
    bitmap->GetCanvas()->FillRect(Rect(0, 0, Width, Height));
    return bitmap;
}

class IllustViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, kWidth, kHeight);
        form->SetBorderStyle(bsNone);
        view = new TLxIllustView(form.get());
        view->SetParent(form.get());
        view->SetBounds(0, 0, kWidth, kHeight);
        view->NoManualMsg = QStringLiteral("%s (manual not installed)");
        view->SetPageImage(Picture(60, 20, clGray).get());  // markers of 20 x 20
        view->SetCloseImage(Picture(120, 40, clGray).get()); // a close button of 40 x 40
        view->OnClose = [this](TObject*) { ++closes; };
        view->OnClicked = [this](TObject*, TLxIllustNaviItem* Navi) { clicked << Navi->NaviID; };
        form->Show();
        view->SetPageCenter(TPoint{kWidth / 2, kHeight / 2});
    }
    void TearDown() override
    {
        form.reset();
        FolvaneTest::TearDown();
    }

    TLxIllustItem* AddPage(int Width, int Height)
    {
        TLxIllustItem* page = view->GetItems()->AddPage(view->GetItems()->GetCount() + 1, 0, 0);
        page->TypeImage = Picture(Width, Height, clWhite);
        page->LeadImage = Picture(Width, Height, clNone);
        return page;
    }
    // Pages of these widths, all 200 high; the first is shown.
    void Pages(std::initializer_list<int> Widths)
    {
        for (int w : Widths)
            AddPage(w, 200);
        view->PagesChanged();
        view->ShowPage(0);
    }
    bool SlideEnds() { return WaitUntil([this] { return !view->Sliding(); }, kWaitMs, WaitPump::Messages); }

    void Mouse(UINT Msg, int X, int Y, WPARAM Keys = 0) { view->Perform(Msg, Keys, PointToLParam(X, Y)); }
    void Drag(int FromX, int ToX, int Y, bool Release = true)
    {
        Mouse(WM_LBUTTONDOWN, FromX, Y, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, ToX, Y, MK_LBUTTON);
        if (Release)
            Mouse(WM_LBUTTONUP, ToX, Y);
    }
    void Key(HWND Window, UINT Msg, WPARAM Key) { win::SendMessage(Window, Msg, Key, 0); }

    std::unique_ptr<TForm> form;
    TLxIllustView* view = nullptr;
    int closes = 0;
    QStringList clicked;
};

TEST_F(IllustViewTest, ANewPageSlidesInFromBesideTheViewAndBecomesCurrentWhereItStops)
{
    struct Case {
        const char* what;
        int from, to;
        int oldX, newX, step;
    };
    // Pages 200, 300, 100 and 1800 wide in a view of 800: the new page starts the view's
    // width away, or right beside the old one when both together are wider than the view.
    Pages({200, 300, 100, 1800});
    const Case cases[] = {
        {"forward", 0, 1, 400, 1200, 16},
        {"back", 1, 0, 400, -400, 16},
        {"forward past the next", 0, 2, 400, 1200, 16},
        {"to a page wider than the view", 2, 3, 400, 400 + 50 + 900, 19},
    };
    for (const Case& c : cases) {
        view->ShowPage(c.to);
        ASSERT_TRUE(view->Sliding()) << c.what;
        EXPECT_EQ(view->GetSlideOldX(), c.oldX) << c.what;
        EXPECT_EQ(view->GetSlideNewX(), c.newX) << c.what;
        EXPECT_EQ(view->GetSlideStep(), c.step) << c.what;
        EXPECT_EQ(view->GetPageIndex(), c.from) << c.what;
        ASSERT_TRUE(SlideEnds()) << c.what;
        EXPECT_EQ(view->GetPageIndex(), c.to) << c.what;
    }
    // The page shown again: nothing; a page that does not exist: nothing.
    for (int to : {3, 4, -1}) {
        view->ShowPage(to);
        EXPECT_FALSE(view->Sliding()) << to;
        EXPECT_EQ(view->GetPageIndex(), 3) << to;
    }
}

TEST_F(IllustViewTest, PShowsTheNextPageAndAfterTheLastOfThreeSlidesBackToTheFirst)
{
    Pages({200, 300, 100});
    view->ShowPage(2);
    ASSERT_TRUE(SlideEnds());
    Key(view->WindowHandle(), WM_KEYUP, 'P');
    ASSERT_TRUE(view->Sliding());
    EXPECT_EQ(view->GetSlideNewX(), 400 - 50 - 100 - (800 - 150)); // from the left, as going back
    ASSERT_TRUE(SlideEnds());
    EXPECT_EQ(view->GetPageIndex(), 0);
    Key(view->WindowHandle(), WM_KEYUP, 'P');
    ASSERT_TRUE(SlideEnds());
    EXPECT_EQ(view->GetPageIndex(), 1);
    // A second P while the page slides in goes on from that page.
    Key(view->WindowHandle(), WM_KEYUP, 'P');
    ASSERT_TRUE(view->Sliding());
    Key(view->WindowHandle(), WM_KEYUP, 'P');
    ASSERT_TRUE(SlideEnds());
    EXPECT_EQ(view->GetPageIndex(), 0);
}

TEST_F(IllustViewTest, ALeftDragTurnsThePageBeyondThirtyPixelsAndAtOnceBeyondAHundredAndTwenty)
{
    Pages({200, 300, 100});
    struct Case {
        const char* what;
        int from, to;
        bool release;
        int page; // after the slide
        int oldX; // where the old page starts; 0 for no slide
    };
    const Case cases[] = {
        {"30 to the left: stays", 400, 370, true, 0, 0},
        {"31 to the left: next", 400, 369, true, 1, 369},
        {"50 to the right: previous", 400, 450, true, 0, 450},
        {"50 to the right on the first: stays", 400, 450, true, 0, 0},
        {"121 to the left, held: next at once", 400, 279, false, 1, 279},
    };
    for (const Case& c : cases) {
        Drag(c.from, c.to, 300, c.release);
        if (c.oldX == 0) {
            EXPECT_FALSE(view->Sliding()) << c.what;
        } else {
            ASSERT_TRUE(view->Sliding()) << c.what;
            EXPECT_EQ(view->GetSlideOldX(), c.oldX) << c.what;
        }
        EXPECT_EQ(view->GetDragOffset(), 0) << c.what;
        ASSERT_TRUE(SlideEnds()) << c.what;
        EXPECT_EQ(view->GetPageIndex(), c.page) << c.what;
        if (!c.release)
            Mouse(WM_LBUTTONUP, c.to, 300);
    }
    // A drag that does not release at once moves the page with the mouse.
    Mouse(WM_LBUTTONDOWN, 400, 300, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 440, 300, MK_LBUTTON);
    EXPECT_EQ(view->GetDragOffset(), 40);
    EXPECT_EQ(view->PageRect().Left, 400 + 40 - 150);
    Mouse(WM_LBUTTONUP, 420, 300);
    ASSERT_TRUE(SlideEnds());
    EXPECT_EQ(view->GetPageIndex(), 0);
}

TEST_F(IllustViewTest, AViewOfOnePageDrawsNoMarkersAndIgnoresDrags)
{
    Pages({200});
    EXPECT_TRUE(view->MarkerRect(0).IsEmpty());
    Mouse(WM_LBUTTONDOWN, 400, 300, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 200, 300, MK_LBUTTON);
    EXPECT_EQ(view->GetDragOffset(), 0);
    Mouse(WM_LBUTTONUP, 200, 300);
    EXPECT_FALSE(view->Sliding());
    EXPECT_EQ(view->GetPageIndex(), 0);
    EXPECT_EQ(view->PageRect().Left, 300);
}

TEST_F(IllustViewTest, TheMarkersAreHitOnTheirCellsAndAClickOnAnotherShowsItsPage)
{
    Pages({200, 300, 100});
    // Three cells of 20 centred: 370 to 430, their top 4 cells above the bottom.
    struct Case {
        int x;
        int marker;
    };
    for (const Case& c : {Case{369, -1}, Case{370, 0}, Case{389, 0}, Case{390, 1}, Case{429, 2}, Case{430, -1}})
        EXPECT_EQ(view->MarkerAt({c.x, 600 - 80}), c.marker) << c.x;
    EXPECT_EQ(view->MarkerAt({395, 600 - 81}), -1);
    Mouse(WM_MOUSEMOVE, 415, 530);
    EXPECT_EQ(view->GetMarkerHover(), 2);
    // The current page's marker: nothing.
    Mouse(WM_LBUTTONDOWN, 375, 530, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 375, 530);
    EXPECT_FALSE(view->Sliding());
    Mouse(WM_LBUTTONDOWN, 415, 530, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 415, 530);
    ASSERT_TRUE(view->Sliding());
    ASSERT_TRUE(SlideEnds());
    EXPECT_EQ(view->GetPageIndex(), 2);
}

TEST_F(IllustViewTest, TheCloseButtonEscapeAndEnterOverTheButtonClose)
{
    Pages({200});
    // Two cells from the right edge, one cell from the top.
    EXPECT_EQ(view->CloseRect(), Rect(720, 40, 760, 80));
    Mouse(WM_MOUSEMOVE, 730, 50);
    EXPECT_EQ(view->GetCloseState(), 1);
    Mouse(WM_RBUTTONDOWN, 730, 50, MK_RBUTTON);
    Mouse(WM_RBUTTONUP, 730, 50);
    EXPECT_EQ(closes, 0) << "the right button does not close";
    Mouse(WM_LBUTTONDOWN, 730, 50, MK_LBUTTON);
    EXPECT_EQ(view->GetCloseState(), 2);
    Mouse(WM_LBUTTONUP, 730, 50);
    EXPECT_EQ(closes, 1);
    Key(view->WindowHandle(), WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(closes, 2) << "Enter while the button is hovered";
    Mouse(WM_MOUSEMOVE, 100, 100);
    EXPECT_EQ(view->GetCloseState(), 0);
    Key(view->WindowHandle(), WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(closes, 2);
    Key(view->WindowHandle(), WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(closes, 3);
}

TEST_F(IllustViewTest, ARightDragMovesThePage)
{
    Pages({200, 300});
    Mouse(WM_RBUTTONDOWN, 400, 300, MK_RBUTTON);
    Mouse(WM_MOUSEMOVE, 430, 280, MK_RBUTTON);
    Mouse(WM_MOUSEMOVE, 450, 290, MK_RBUTTON);
    Mouse(WM_RBUTTONUP, 450, 290);
    EXPECT_EQ(view->GetPageCenter(), (TPoint{450, 290}));
    EXPECT_EQ(view->PageRect(), Rect(350, 190, 550, 390));
    EXPECT_FALSE(view->Sliding());
    EXPECT_EQ(view->GetPageIndex(), 0);
}

// A page of 400 x 300 (placed at 200, 150) with callouts near its corners.
class IllustViewPopupTest : public IllustViewTest {
protected:
    void SetUp() override
    {
        IllustViewTest::SetUp();
        page = AddPage(400, 300);
        auto leader = [&](const char* rect, std::initializer_list<std::pair<const char*, const char*>> Entries) {
            TLxIllustLeaderItem* l = page->Page.AddLeader(page->Page.LeaderCount() + 1, QString::fromLatin1(rect), {});
            for (const auto& [id, title] : Entries) {
                TLxIllustNaviItem* navi = l->AddNavi(QString::fromLatin1(id));
                navi->Title = QString::fromLatin1(title);
                navi->LangID = navi->Title.isEmpty() ? 0 : 0x409;
            }
            l->SortNavis();
        };
        leader("10,10,40,40", {{"FV1-1", "Cover"}, {"FVZ-2", ""}, {"FV1-2", "Wiring"}}); // top left
        leader("360,260,390,290", {{"FV1-3", "Rear"}});                                 // bottom right
        leader("20,20,50,50", {{"FV1-9", "Hidden under the first"}});
        view->PagesChanged();
        view->ShowPage(0);
    }
    TLxIllustItem* page = nullptr;
};

TEST_F(IllustViewPopupTest, ACalloutListsItsPagesBelowItOrAboveItWhenItDoesNotFit)
{
    Mouse(WM_MOUSEMOVE, 215, 165);
    ASSERT_TRUE(view->PopupShown());
    EXPECT_EQ(view->GetPopupIndex(), 0);
    TLxPopupListBox* list = view->GetPopupList();
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Items()->Strings(0), QStringLiteral("Cover"));
    EXPECT_EQ(list->Items()->Strings(1), QStringLiteral("Wiring"));
    EXPECT_EQ(list->Items()->Strings(2), QStringLiteral("FVZ (manual not installed)"));
    EXPECT_EQ(list->GetItemIndex(), 0);
    const int row = list->GetItemHeight();
    const TRect below = list->BoundsRect();
    EXPECT_EQ(below.Left, 210);
    EXPECT_EQ(below.Top, 191); // under the callout's bottom edge
    EXPECT_EQ(below.Height(), 3 * row);
    EXPECT_GE(below.Width(), 256);

    // Where callouts overlap the first one counts; away from every callout the list closes.
    for (const auto& [x, y, index] : {std::tuple{225, 175, 0}, std::tuple{245, 195, 2}, std::tuple{240, 190, 0}}) {
        Mouse(WM_MOUSEMOVE, 100, 100);
        EXPECT_FALSE(view->PopupShown());
        Mouse(WM_MOUSEMOVE, x, y);
        EXPECT_EQ(view->GetPopupIndex(), index) << x << "," << y;
    }

    // The bottom-right callout: its list would leave the view below, so it goes above,
    // and right-aligned with it, as it would leave the view on the right.
    view->SetPageCenter(TPoint{500, 440}); // the page at 300, 290; the callout 660..690, 550..580
    Mouse(WM_MOUSEMOVE, 670, 560);
    ASSERT_EQ(view->GetPopupIndex(), 1);
    const TRect above = list->BoundsRect();
    EXPECT_EQ(above.Bottom, 550);
    EXPECT_EQ(above.Right, 691);
    EXPECT_EQ(above.Height(), row);
}

TEST_F(IllustViewPopupTest, AnOpenListStaysWhileTheMouseIsNearItAndClosesAwayFromIt)
{
    Mouse(WM_MOUSEMOVE, 215, 165);
    ASSERT_TRUE(view->PopupShown());
    const TRect r = view->GetPopupList()->BoundsRect();
    const int midY = r.Top + r.Height() / 2;
    const int midX = r.Left + r.Width() / 2;
    struct Case {
        const char* what;
        int x, y;
        bool open;
    };
    // Inside the list widened by 8 left and right, 6 above and 8 below (away from the
    // callouts), the list stays; outside, away from every callout, it closes.
    const Case cases[] = {
        {"8 left", r.Left - 8, midY, true},   {"9 left", r.Left - 9, midY, false},
        {"7 right", r.Right + 7, midY, true}, {"9 right", r.Right + 9, midY, false},
        {"6 above", midX, r.Top - 6, true},   {"7 above", midX, r.Top - 7, false},
        {"7 below", midX, r.Bottom + 7, true}, {"9 below", midX, r.Bottom + 9, false},
    };
    for (const Case& c : cases) {
        Mouse(WM_MOUSEMOVE, 215, 165);
        ASSERT_TRUE(view->PopupShown()) << c.what;
        Mouse(WM_MOUSEMOVE, c.x, c.y);
        EXPECT_EQ(view->PopupShown(), c.open) << c.what;
        EXPECT_EQ(view->GetPopupIndex(), c.open ? 0 : -1) << c.what;
    }
}

TEST_F(IllustViewPopupTest, TheKeysMoveTheListsSelectionAndEnterChoosesATitledEntry)
{
    Mouse(WM_MOUSEMOVE, 215, 165);
    TLxPopupListBox* list = view->GetPopupList();
    ASSERT_TRUE(view->PopupShown());
    const HWND keys = list->WindowHandle();
    Key(keys, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(list->GetItemIndex(), 1);
    Key(keys, WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(clicked, QStringList{QStringLiteral("FV1-2")});
    // The line of a manual without titles names no page.
    Key(keys, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(list->GetItemIndex(), 2);
    Key(keys, WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(clicked.size(), 1);
    // On the last item Down moves the mouse cursor instead.
    Key(keys, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(list->GetItemIndex(), 2);
    Key(keys, WM_KEYDOWN, VK_UP);
    EXPECT_EQ(list->GetItemIndex(), 1);
    Key(keys, WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(closes, 1);
}

TEST_F(IllustViewPopupTest, TheArrowKeysMoveTheCursorAndOpenTheListOfTheCalloutTheyReach)
{
    // From the middle of the view (the page's middle, 400, 300) up and left to the
    // first callout (210..240, 160..190): 16 steps of 10 each way reach 240, 140, then
    // 2 down reach 160.
    for (int i = 0; i < 16; ++i) {
        Key(view->WindowHandle(), WM_KEYDOWN, VK_LEFT);
        Key(view->WindowHandle(), WM_KEYDOWN, VK_UP);
    }
    EXPECT_TRUE(view->GetShowLineCursor());
    EXPECT_FALSE(view->PopupShown());
    Key(view->WindowHandle(), WM_KEYDOWN, VK_DOWN);
    Key(view->WindowHandle(), WM_KEYDOWN, VK_DOWN);
    EXPECT_TRUE(view->PopupShown());
    EXPECT_EQ(view->GetPopupIndex(), 0);
}

TEST_F(IllustViewPopupTest, ALongListShowsFiveRowsWithAScrollBar)
{
    TLxIllustLeaderItem* many = page->Page.GetLeader(1);
    for (int i = 0; i < 6; ++i) {
        TLxIllustNaviItem* navi = many->AddNavi(QStringLiteral("FV1-%1").arg(20 + i));
        navi->Title = QStringLiteral("Entry %1").arg(i);
        navi->LangID = 0x409;
    }
    Mouse(WM_MOUSEMOVE, 575, 425); // the bottom-right callout, placed at 560..590, 410..440
    ASSERT_EQ(view->GetPopupIndex(), 1);
    TLxPopupListBox* list = view->GetPopupList();
    EXPECT_EQ(list->Count(), 7);
    EXPECT_EQ(list->GetHeight(), 5 * list->GetItemHeight());
    EXPECT_EQ(list->GetWidth(), 256 + GetSystemMetrics(SM_CXVSCROLL));
    // The wheel scrolls it.
    view->Perform(WM_MOUSEWHEEL, WPARAM(-120) << 16, PointToLParam(575, 425));
    EXPECT_EQ(list->GetTopIndex(), 1);
}

TEST_F(IllustViewPopupTest, ASlideClosesTheListAndNoneOpensWhileItRuns)
{
    AddPage(300, 200);
    view->PagesChanged();
    view->ShowPage(0);
    Mouse(WM_MOUSEMOVE, 215, 165);
    ASSERT_TRUE(view->PopupShown());
    view->ShowPage(1);
    EXPECT_FALSE(view->PopupShown());
    Mouse(WM_MOUSEMOVE, 216, 166);
    EXPECT_FALSE(view->PopupShown());
    ASSERT_TRUE(SlideEnds());
    view->ClearContent();
    EXPECT_EQ(view->GetItems()->GetCount(), 0);
    EXPECT_EQ(view->GetPageIndex(), -1);
    EXPECT_TRUE(view->PageRect().IsEmpty());
}

} // namespace
