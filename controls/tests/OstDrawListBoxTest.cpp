/*
 * Checks an owner-drawn list box: how it lays out items, answers hit tests, scrolls, and follows
 * the mouse and the keys. Painting is what measures and stacks the items, so a test grabs the box
 * after a change before it reads rectangles, top and last indexes or the scroll range; the key and
 * press helpers do that themselves. The box keeps a selected index and a hot (enter) index side by
 * side, and selecting an item through SetItemIndex makes it hot as well.
 */
#include "FolvaneTest.h"

#include "OstDrawListBox.h"
#include "OstGraphicButton.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"
#include "WinWindows.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

#include <memory>

using namespace vcl;

namespace {

QImage Grab(TWinControl* c)
{
    return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb Rgb(TColor c)
{
    return ColorToQColor(c).rgb() | 0xFF000000u;
}

// Puts a 200 by 100 list box on a shown form for each test. The box is a plain pointer with the
// form as its owner, so it must not be used once the form is reset.
class DrawListBoxTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // The key tracker is the process's: modifiers another test left down would count.
        ReleaseAllKeys();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(50, 50, 420, 420);
        box = new TOstDrawListBox(form.get());
        box->SetBounds(10, 10, 200, 100);
        box->SetParent(form.get());
        form->Show();
    }
    void TearDown() override
    {
        // The form goes before the base class cleans up, the reverse of the order in SetUp.
        form.reset();
        FolvaneTest::TearDown();
    }
    // Items 0 .. Count - 1 of the given heights (all Height when Heights is empty).
    void Fill(int Count, int Height, const QList<int>& Heights = {})
    {
        box->Items()->BeginUpdate();
        for (int i = 0; i < Count; ++i)
            box->Items()->Add(QStringLiteral("item %1").arg(i), nullptr);
        box->Items()->EndUpdate();
        // Copies Height and Heights, as the handler is called after Fill has returned. It draws
        // nothing and just reports a size through x and y. An index past the end of Heights falls
        // back to Height, so Fill(6, 30, {20, 35, 25, 40}) makes items 4 and 5 30 high.
        box->OnDrawItem = [=](TObject*, TOstDrawListBoxItem* item, TCanvas*, const TRect&, TOwnerDrawState, int& x,
                              int& y, bool& defaultDraw) {
            defaultDraw = false;
            const int i = item->Collection()->IndexOf(item);
            x = 20;
            y = Heights.isEmpty() ? Height : Heights.value(i, Height);
        };
    }
    // Paints after the key so that the next one works on the new layout; page steps depend on the
    // items last drawn.
    void Key(WORD Key)
    {
        win::SendMessage(box->Handle(), WM_KEYDOWN, Key, 0);
        Grab(box);
    }
    void Press(int X, int Y)
    {
        win::SendMessage(box->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(X, Y));
        win::SendMessage(box->Handle(), WM_LBUTTONUP, 0, PointToLParam(X, Y));
        Grab(box);
    }
    int Position() const { return box->VertScrollBar()->GetPosition(); }
    TOstDrawListBoxCollection* Items() const { return box->Items(); }

    std::unique_ptr<TForm> form;
    TOstDrawListBox* box = nullptr;
};

} // namespace

TEST_F(DrawListBoxTest, ItemsOfDifferentHeightsStackAndTheCutOneCountsAsVisibleOnly)
{
    Fill(6, 30, {20, 35, 25, 40});
    Grab(box);
    const int bottom = box->ClientHeight();
    ASSERT_LT(bottom, 120);
    EXPECT_EQ(Items()->TopIndex, 0);
    // The item bottoms are 20, 55, 80 and 120. The client area ends somewhere from 80 to 119, so
    // item 3 is visible but cut and item 2 is the last full one.
    int top = 0;
    int lastFull = -1;
    for (int i = 0; i <= Items()->LastVisibleIndex; ++i) {
        const TOstDrawListBoxItem* item = Items()->GetItem(i);
        EXPECT_EQ(item->ItemRect.Top, top) << i;
        EXPECT_EQ(item->ItemRect.Bottom, top + item->SizeY) << i;
        top += item->SizeY;
        if (top <= bottom)
            lastFull = i;
    }
    EXPECT_EQ(Items()->LastVisibleIndex, 3);
    EXPECT_EQ(Items()->LastFullIndex, lastFull);
    EXPECT_EQ(lastFull, 2);
    EXPECT_FALSE(Items()->LastFullyVisible);
    EXPECT_TRUE(box->VertScrollBar()->GetEnabled());
    // With items of differing heights the range goes up to the last index, 5 for six items.
    EXPECT_EQ(box->VertScrollBar()->GetMax(), 5);
}

TEST_F(DrawListBoxTest, TheDefaultDrawingFillsTheSelectedAndHotItemsAndMeasuresTheCaption)
{
    box->SetColor(clWhite);
    for (int i = 0; i < 3; ++i)
        Items()->Add(QStringLiteral("caption %1").arg(i), nullptr);
    Grab(box);
    // The hot index is set second, because selecting an item would move it.
    box->SetItemIndex(1);
    box->SetEnterIndex(2);
    const QImage image = Grab(box);
    const TOstDrawListBoxItem* first = Items()->GetItem(0);
    const TOstDrawListBoxItem* selected = Items()->GetItem(1);
    const TOstDrawListBoxItem* hot = Items()->GetItem(2);
    const int textHeight = box->Canvas()->TextHeight(first->Caption);
    EXPECT_EQ(first->SizeY, textHeight + 2);
    EXPECT_GT(first->SizeX, 20);
    EXPECT_EQ(selected->ItemRect.Top, first->SizeY);
    // Sampled near the right edge, clear of the short captions, so the pixel shows the fill
    // colour.
    const int right = box->ClientWidth() - 3;
    EXPECT_EQ(image.pixel(right, first->ItemRect.Top + 1), Rgb(clWhite));
    EXPECT_EQ(image.pixel(right, selected->ItemRect.Top + 1), Rgb(clHighlight));
    EXPECT_EQ(image.pixel(right, hot->ItemRect.Top + 1), Rgb(clInfoBk));
    EXPECT_EQ(selected->State & (odSelected | odHotLight), odSelected);
    EXPECT_EQ(hot->State & (odSelected | odHotLight), odHotLight);

    // Padding insets the items and a change redraws.
    TMargins padding(nullptr, 0);
    padding.SetBounds(5, 7, 5, 0);
    box->SetPaddingItem(&padding);
    Grab(box);
    EXPECT_EQ(first->ItemRect.Top, 7);
    EXPECT_EQ(first->ItemRect.Left, 5);
    EXPECT_EQ(first->ItemRect.Right, box->ClientWidth() - 5);
}

TEST_F(DrawListBoxTest, HitTestsTakeTheEdgesAndOnlyWhatWasDrawn)
{
    EXPECT_EQ(box->HitTest(5, 5, 1), -1);
    Fill(10, 30);
    Grab(box);
    // A hit returns the index and stores the kind and position passed in; a miss returns -1 and
    // resets them, as the checks for HitKind 0 and HitX -1 show. With items 30 high, y = 45 falls
    // in item 1, which spans 30 to 60.
    EXPECT_EQ(box->HitTest(5, 0, 1), 0);
    EXPECT_EQ(Items()->HitKind, 1);
    EXPECT_EQ(box->HitTest(5, 45, 2), 1);
    EXPECT_EQ(Items()->HitY, 45);
    // The shared edge belongs to the item above.
    EXPECT_EQ(box->HitTest(5, 30, 2), 0);
    EXPECT_EQ(box->HitTest(box->ClientWidth() + 3, 10, 2), -1);
    EXPECT_EQ(Items()->HitKind, 0);
    EXPECT_EQ(Items()->HitX, -1);
    // Items below the last visible one are not hit, though their old rectangles say so.
    EXPECT_EQ(box->HitTest(5, 300, 3), -1);
}

TEST_F(DrawListBoxTest, ScrollingIsByItemsAndASelectionBelowComesToTheTop)
{
    Fill(10, 30);
    Grab(box);
    // The position counts items, not pixels, so 3 puts item 3 at y = 0.
    box->VertScrollBar()->SetPosition(3);
    Grab(box);
    EXPECT_EQ(Items()->TopIndex, 3);
    EXPECT_EQ(Items()->GetItem(3)->ItemRect.Top, 0);
    box->VertScrollBar()->SetPosition(0);
    Grab(box);

    // Skips the item that may be cut at the bottom, so this one is wholly out of view. With a
    // client height of 96, items 0 to 2 are full, 3 is cut and this is 4.
    const int below = Items()->LastFullIndex + 2;
    box->SetItemIndex(below);
    Grab(box);
    EXPECT_EQ(Position(), below);
    EXPECT_EQ(Items()->TopIndex, below);
    EXPECT_EQ(box->GetEnterIndex(), below);
    // An item in view moves nothing.
    box->SetItemIndex(below + 1);
    EXPECT_EQ(Position(), below);
    box->SetItemIndex(-1);
    // Clearing the selection goes back to the top and turns the bar off at once, before another
    // paint.
    EXPECT_EQ(Position(), 0);
    EXPECT_FALSE(box->VertScrollBar()->GetEnabled());

    // With a fixed item height the range ends where the last page starts.
    box->SetItemHeight(30);
    Grab(box);
    // For a client height of 96 this is 10 - 3 = 7: items 7, 8 and 9 fill the last page.
    EXPECT_EQ(box->VertScrollBar()->GetMax(), 10 - box->ClientHeight() / 30);
}

TEST_F(DrawListBoxTest, PressesSelectAndEmptySpaceClearsWithoutAnEnterChange)
{
    Fill(2, 20);
    QList<TOstDrawListBoxItem*> entered;
    box->OnChangeEnter = [&](TObject*, TOstDrawListBoxItem* item) { entered << item; };
    QList<std::tuple<TOstDrawListBoxItem*, bool, int, int>> clicks;
    box->OnClickItem = [&](TObject*, TOstDrawListBoxItem* item, bool mouse, int x, int y) {
        clicks.append({item, mouse, x, y});
    };
    int plainClicks = 0;
    box->OnClick = [&](TObject*) { ++plainClicks; };
    Grab(box);
    // The two items end at y = 40, so 25 hits item 1, while the press at 80 further down hits
    // empty space.
    Press(5, 25);
    EXPECT_EQ(box->GetItemIndex(), 1);
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(entered.first(), Items()->GetItem(1));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.first(), std::make_tuple(Items()->GetItem(1), true, 5, 25));
    EXPECT_EQ(plainClicks, 1);

    entered.clear();
    clicks.clear();
    Press(5, 80);
    EXPECT_EQ(box->GetItemIndex(), -1);
    EXPECT_TRUE(entered.isEmpty());
    EXPECT_TRUE(clicks.isEmpty()) << "no click without a selection";
    EXPECT_EQ(plainClicks, 1);

    // The mouse makes the item under it hot.
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(5, 5));
    EXPECT_EQ(box->GetEnterIndex(), 0);
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(5, 90));
    EXPECT_EQ(box->GetEnterIndex(), -1);
}

TEST_F(DrawListBoxTest, ArrowAndPageKeysMoveTheSelectionAndScrollAtTheEnds)
{
    Fill(12, 20);
    Grab(box);
    Key(VK_DOWN);
    EXPECT_EQ(box->GetItemIndex(), 0) << "without a selection Down takes the top item";
    Key(VK_DOWN);
    EXPECT_EQ(box->GetItemIndex(), 1);
    // Half the fully shown items, at least one: four full items give 2, so the selection goes from
    // 1 to 3. It is read before the key is sent, as Key paints again. The six further pages would
    // run past the end and must stop at item 11.
    const int step = std::max(1, (Items()->LastFullIndex - Items()->TopIndex + 1) / 2);
    Key(VK_NEXT);
    EXPECT_EQ(box->GetItemIndex(), 1 + step);
    for (int i = 0; i < 6; ++i)
        Key(VK_NEXT);
    EXPECT_EQ(box->GetItemIndex(), 11);
    EXPECT_GT(Position(), 0);
    // The page is what is on screen now.
    box->VertScrollBar()->SetPosition(6);
    Grab(box);
    const int pageNow = std::max(1, (Items()->LastFullIndex - Items()->TopIndex + 1) / 2);
    Key(VK_PRIOR);
    EXPECT_EQ(box->GetItemIndex(), 11 - pageNow);

    // Up at the first item with the list scrolled: one item up, the selection kept.
    box->SetItemIndex(0);
    box->VertScrollBar()->SetPosition(2);
    Grab(box);
    Key(VK_UP);
    EXPECT_EQ(box->GetItemIndex(), 0);
    EXPECT_EQ(Position(), 1);

    // Without a selection Up takes the hot item.
    box->SetItemIndex(-1);
    Grab(box);
    box->SetEnterIndex(3);
    Key(VK_UP);
    EXPECT_EQ(box->GetItemIndex(), 3);
}

TEST_F(DrawListBoxTest, EnterClicksAndDoubleClicksTheSelectionAndTabMovesOn)
{
    Fill(3, 20);
    QStringList events;
    box->OnClickItem = [&](TObject*, TOstDrawListBoxItem* item, bool mouse, int x, int y) {
        events << QStringLiteral("click %1 %2 %3").arg(item->Caption).arg(mouse).arg(x);
    };
    box->OnDblClickItem = [&](TObject*, TOstDrawListBoxItem* item, bool mouse, int, int) {
        events << QStringLiteral("dbl %1 %2").arg(item->Caption).arg(mouse);
    };
    Grab(box);
    box->SetItemIndex(2);
    // Leaves a mouse hit at (5, 5) behind, so the x of -1 expected below shows that a click by key
    // does not report an old position. The 0 before it is the mouse flag.
    box->HitTest(5, 5, 1);
    win::SendMessage(box->Handle(), WM_CHAR, '\r', 0);
    EXPECT_EQ(events, (QStringList{QStringLiteral("click item 2 0 -1"), QStringLiteral("dbl item 2 0")}));

    auto* next = new TEdit(form.get());
    next->SetBounds(10, 200, 100, 24);
    next->SetParent(form.get());
    box->SetFocus();
    ASSERT_TRUE(box->Focused());
    // The message goes to the box itself, so it is the box that has to pass the focus on to the
    // edit created after it.
    win::SendMessage(box->Handle(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(next->Focused());
}

TEST_F(DrawListBoxTest, AnEmptyListSelectsNothingAndClicksNothing)
{
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    Grab(box);
    for (WORD key : {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT})
        Key(key);
    EXPECT_EQ(box->GetItemIndex(), -1);
    // Neither a direct Click nor a press may reach OnClick while no item is selected.
    box->Click();
    Press(5, 5);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(box->VertScrollBar()->GetEnabled());
}

TEST_F(DrawListBoxTest, AHiddenBarLaysTheItemsOutAgainForTheWiderClientInTheSamePaint)
{
    Fill(2, 20);
    Grab(box);
    // Two items of 20 fit, yet the bar is shown at this point and its width is missing from the
    // client area.
    const int narrow = box->ClientWidth();
    EXPECT_TRUE(box->VertScrollBar()->GetVisible());
    EXPECT_EQ(Items()->GetItem(0)->ItemRect.Right, narrow);

    box->SetHideScrollBar(true);
    Grab(box);
    EXPECT_FALSE(box->VertScrollBar()->GetVisible());
    EXPECT_GT(box->ClientWidth(), narrow);
    EXPECT_EQ(Items()->GetItem(0)->ItemRect.Right, box->ClientWidth());
    EXPECT_EQ(box->Bitmap()->GetWidth(), box->ClientWidth() + 1);

    // More items than fit bring the bar back.
    Fill(10, 20);
    Grab(box);
    EXPECT_TRUE(box->VertScrollBar()->GetVisible());
    EXPECT_EQ(box->ClientWidth(), narrow);
}

TEST_F(DrawListBoxTest, AResizeKeepsTheHotItemInView)
{
    Fill(12, 20);
    Grab(box);
    box->SetItemIndex(8);
    box->VertScrollBar()->SetPosition(0);
    Grab(box);
    // At most five items of 20 fit the box's 100 pixels, so with the position at 0 item 9 is out
    // of view before the resize. Afterwards it must be fully in view.
    box->SetEnterIndex(9);
    box->SetBounds(10, 10, 200, 60);
    Grab(box);
    EXPECT_LE(Items()->TopIndex, 9);
    EXPECT_GE(Items()->LastFullIndex, 9);
}

TEST_F(DrawListBoxTest, ClearEmptiesTheListAndFreesOwnedData)
{
    // Counts destructor runs. The counter is a local of the test, so the objects have to be gone
    // before the test body ends.
    struct Counted : TObject {
        int* count;
        explicit Counted(int* c) : count(c) {}
        ~Counted() override { ++*count; }
    };
    int freed = 0;
    Items()->OwnsData = true;
    Items()->Add(QStringLiteral("a"), new Counted(&freed));
    Items()->Add(QStringLiteral("b"), new Counted(&freed));
    Grab(box);
    box->SetItemIndex(1);
    // No EndUpdate follows: Clear itself brings the update count back to 0. It also resets the
    // selected and top indexes without a paint.
    Items()->BeginUpdate();
    Items()->Clear();
    EXPECT_EQ(Items()->UpdateCount(), 0);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(Items()->GetCount(), 0);
    EXPECT_EQ(box->GetItemIndex(), -1);
    EXPECT_EQ(Items()->TopIndex, -1);
}

TEST_F(DrawListBoxTest, ATooWideHotItemShowsItsCaptionAsATip)
{
    Items()->Add(QStringLiteral("short"), nullptr);
    Items()->Add(QStringLiteral("a caption far too long to be shown whole in this narrow list box"), nullptr);
    Grab(box);
    // No draw handler is set here, so the default drawing measures the caption into SizeX. The tip
    // check needs a caption at least as wide as the client area.
    ASSERT_GE(Items()->GetItem(1)->SizeX, box->ClientWidth());
    // Two pixels below the top, because a shared edge counts for the item above.
    const int y = Items()->GetItem(1)->ItemRect.Top + 2;
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(5, y));
    EXPECT_TRUE(box->CustomHint()->Showing());
    EXPECT_EQ(box->CustomHint()->Title, Items()->GetItem(1)->Caption);
    // A narrow item hides it, and without tips wanted none shows.
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(5, 2));
    EXPECT_FALSE(box->CustomHint()->Showing());
    box->SetShowTipHint(false);
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(5, y));
    EXPECT_FALSE(box->CustomHint()->Showing());
}
