#include "OstTabCtl.h"

#include "LxReadManager.h"

#include "FolvaneTest.h"
#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinWindows.h"

#include <QCursor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

using namespace vcl;

namespace {

// Row colours of the tab picture: active, normal, hot, disabled.
constexpr TColor kRows[4] = {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 40, 200), RGB(120, 120, 120)};
constexpr TColor kKey = RGB(255, 0, 255);
constexpr int kRowHeight = 20;
// Close pictures: normal, not allowed, hot, pressed.
constexpr TColor kClose[4] = {RGB(250, 250, 0), RGB(0, 250, 250), RGB(250, 120, 0), RGB(90, 0, 90)};

void FillPicture(TPicture& Picture, int Width, int RowHeight, const TColor* Colors, int Rows)
{
    TBitmap bitmap(Width, RowHeight * Rows);
    for (int r = 0; r < Rows; ++r) {
        bitmap.GetCanvas()->GetBrush()->SetColor(Colors[r]);
        bitmap.GetCanvas()->FillRect(Bounds(0, r * RowHeight, Width, RowHeight));
    }
    // The top-left pixel names the transparent colour.
    bitmap.GetCanvas()->GetBrush()->SetColor(kKey);
    bitmap.GetCanvas()->FillRect(Bounds(0, 0, 1, 1));
    Picture.SetGraphic(&bitmap);
}

void Pump()
{
    Application->ProcessMessages();
    Application->ProcessMessages();
}

struct StripForm {
    TForm form{nullptr};
    TOstTabControl* tabs = new TOstTabControl(&form);

    explicit StripForm(int Width = 200)
    {
        form.SetBounds(100, 100, Width + 40, 160);
        tabs->SetParent(&form);
        tabs->SetBounds(0, 0, Width, 10);
        tabs->GetTabPadding()->SetBounds(3, 2, 3, 2);
        FillPicture(*tabs->GetTabImages(), 12, kRowHeight, kRows, 4);
        FillPicture(*tabs->GetTabClose()->GetCloseImages(), 10, 10, kClose, 4);
        tabs->GetTabClose()->SetCenterX(8);
        tabs->GetTabClose()->SetCenterY(8);
        tabs->GetTabClose()->SetRadius(4);
        form.Show();
    }
    TOstTabItem* Add(const QString& Caption, int Width = 60)
    {
        TOstTabItem* item = tabs->GetTabs()->Add();
        item->SetCaption(Caption);
        item->SetAutoSize(false);
        item->SetWidth(Width);
        return item;
    }
    void Render()
    {
        tabs->SetBounds(tabs->GetLeft(), tabs->GetTop(), tabs->GetWidth(), tabs->GetHeight());
        Pump();
    }
    QList<int> Slots() const
    {
        QList<int> out;
        for (int i = 0; i < tabs->GetTabs()->Count(); ++i)
            out.append(tabs->GetTabs()->GetItem(i)->IsDrawn() ? tabs->GetTabs()->GetItem(i)->GetSlotX() : -1);
        return out;
    }
    QString Order() const
    {
        QString out;
        for (int i = 0; i < tabs->GetTabs()->Count(); ++i)
            out += tabs->GetTabs()->GetItem(i)->GetCaption();
        return out;
    }
    // The screen point of a point of the strip.
    QPoint Screen(int X, int Y) const
    {
        const TPoint p = tabs->ClientToScreen(Point(X, Y));
        return QPoint(p.X, p.Y);
    }
    void Press(int X, int Y)
    {
        QCursor::setPos(Screen(X, Y));
        tabs->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(X, Y));
    }
    void Move(int X, int Y, bool WithCursor = true)
    {
        if (WithCursor)
            QCursor::setPos(Screen(X, Y));
        tabs->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(X, Y));
        Pump();
    }
    void Release(int X, int Y)
    {
        tabs->Perform(WM_LBUTTONUP, 0, PointToLParam(X, Y));
        Pump();
    }
    // The colour of the strip picture at a point.
    TColor At(int X, int Y) const
    {
        const QRgb p = tabs->StripImage().pixel(X, Y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
};

} // namespace

TEST_F(FolvaneTest, TabsAreLaidOutScrolledAndKeepTheirFixedTabs)
{
    StripForm s(200);
    int updates = 0;
    s.tabs->OnUpdateTabs = [&](TObject*) { ++updates; };
    for (const char* caption : {"A", "B", "C", "D", "E", "F"})
        s.Add(QString::fromLatin1(caption));
    s.tabs->SetFixedTabCount(1);
    s.Render();
    // The strip takes the row height of the tab picture.
    EXPECT_EQ(s.tabs->GetHeight(), kRowHeight);
    // A tab whose left edge lies inside is drawn, even when cut.
    EXPECT_EQ(s.Slots(), (QList<int>{0, 60, 120, 180, -1, -1}));
    EXPECT_EQ(s.tabs->LastVisibleIndex(true), 2);
    EXPECT_EQ(s.tabs->LastVisibleIndex(false), 3);
    EXPECT_EQ(s.tabs->GetFixedWidth(), 60);
    EXPECT_GE(updates, 1);

    // Scrolling keeps the fixed tab at the left.
    s.tabs->SetLeftTabIndex(3);
    Pump();
    EXPECT_EQ(s.Slots(), (QList<int>{0, -1, -1, 60, 120, 180}));
    s.tabs->SetLeftTabIndex(99);
    EXPECT_EQ(s.tabs->GetLeftTabIndex(), 5);
    s.tabs->SetLeftTabIndex(-4);
    EXPECT_EQ(s.tabs->GetLeftTabIndex(), 1); // below the fixed tabs: the first after them

    // The active tab is scrolled into full view.
    s.tabs->SetActiveTab(s.tabs->GetTabs()->GetItem(5));
    Pump();
    EXPECT_EQ(s.tabs->GetLeftTabIndex(), 4);
    EXPECT_EQ(s.Slots(), (QList<int>{0, -1, -1, -1, 60, 120}));
    // A wider strip starts again after the fixed tabs and still shows the active one.
    s.tabs->SetBounds(0, 0, 400, kRowHeight);
    Pump();
    EXPECT_EQ(s.tabs->GetLeftTabIndex(), 1);
    EXPECT_EQ(s.Slots(), (QList<int>{0, 60, 120, 180, 240, 300}));
    EXPECT_EQ(s.tabs->LastVisibleIndex(true), 5);

    // Hidden tabs take no place; tabs overlap by Overlap.
    s.tabs->GetTabs()->GetItem(2)->SetVisible(false);
    s.tabs->SetOverlap(10);
    Pump();
    EXPECT_EQ(s.Slots(), (QList<int>{0, 50, -1, 100, 150, 200}));
    EXPECT_EQ(s.tabs->GetTabs()->VisibleCount(), 5);

    // Each state draws its own row of the picture, the active tab over the bottom line.
    s.tabs->SetOverlap(0);
    s.tabs->GetTabs()->GetItem(4)->SetEnabled(false);
    Pump();
    EXPECT_EQ(s.Slots(), (QList<int>{0, 60, -1, 120, 180, 240}));
    EXPECT_EQ(s.At(30, 5), kRows[1]);  // fixed tab, normal
    EXPECT_EQ(s.At(270, 5), kRows[0]); // F, active
    EXPECT_EQ(s.At(210, 5), kRows[3]); // E, disabled
    EXPECT_EQ(s.At(330, 5), ColorToRGB(s.tabs->GetColor()));
    EXPECT_EQ(s.At(330, kRowHeight - 1), ColorToRGB(clBtnHighlight)); // the bottom line
    // Deferred redraws: only the request carrying the latest number does the work.
    s.tabs->SetLineColor(RGB(1, 2, 3));
    s.tabs->SetLineColor(RGB(4, 5, 6));
    win::SendMessage(s.tabs->HiddenWindow(), TOstTabControl::CN_OSTTABCONTROL(), 0, 1);
    EXPECT_EQ(s.At(330, kRowHeight - 1), ColorToRGB(clBtnHighlight));
    Pump();
    EXPECT_EQ(s.At(330, kRowHeight - 1), RGB(4, 5, 6));

    // Without pictures no tab is drawn or hit, and the strip is still painted.
    StripForm empty(100);
    empty.tabs->GetTabImages()->SetGraphic(nullptr);
    TOstTabItem* lone = empty.Add(QStringLiteral("X"));
    empty.Render();
    EXPECT_FALSE(lone->IsDrawn());
    EXPECT_EQ(empty.tabs->HitTest(5, 5, nullptr), nullptr);
    EXPECT_FALSE(empty.tabs->StripImage().isNull());
}

TEST_F(FolvaneTest, TabPicturesHoldIconAndAShortenedCaption)
{
    StripForm s(400);
    const TColor icons[2] = {RGB(10, 10, 10), RGB(20, 20, 20)};
    FillPicture(*s.tabs->GetIconImages(), 32, 16, icons, 2); // two 16-pixel icons
    EXPECT_EQ(s.tabs->IconParts()->IconSize(), 16);
    EXPECT_EQ(s.tabs->IconParts()->Count(), 2);

    TOstTabItem* plain = s.tabs->GetTabs()->Add();
    plain->SetCaption(QStringLiteral("Manual"));
    TOstTabItem* withIcon = s.tabs->GetTabs()->Add();
    withIcon->SetCaption(QStringLiteral("Manual"));
    withIcon->SetIconIndex(1);
    TOstTabItem* beyond = s.tabs->GetTabs()->Add();
    beyond->SetCaption(QStringLiteral("Manual"));
    beyond->SetIconIndex(2);
    TOstTabItem* longOne = s.tabs->GetTabs()->Add();
    longOne->SetCaption(QStringLiteral("A caption far too long for its tab"));
    longOne->SetWidth(80);
    TOstTabItem* tiny = s.tabs->GetTabs()->Add();
    tiny->SetCaption(QStringLiteral("Something"));
    tiny->SetAutoSize(false);
    tiny->SetWidth(12);
    s.Render();

    const int plainWidth = plain->PictureWidth();
    EXPECT_EQ(withIcon->PictureWidth(), plainWidth - 2 + 16 + 6);
    EXPECT_EQ(beyond->PictureWidth(), plainWidth); // an icon beyond the picture: none
    EXPECT_EQ(withIcon->GetTextRec().TextRect.Left, 3 + 16 + 4);
    EXPECT_EQ(plain->GetTextRec().Text, QStringLiteral("Manual"));
    EXPECT_EQ(longOne->PictureWidth(), 80);
    EXPECT_TRUE(longOne->GetTextRec().Text.endsWith(QStringLiteral("...")));
    EXPECT_TRUE(longOne->GetTextRec().Text.startsWith(QStringLiteral("A ca")));
    EXPECT_FALSE(tiny->GetTextRec().HasText); // not even "..." fits
    EXPECT_EQ(tiny->PictureWidth(), 12);
    // The icon's top row for the active and hot rows, the bottom row for the others.
    const QImage& picture = withIcon->GetPicture();
    EXPECT_EQ(QColor(picture.pixel(3 + 8, 10)).red(), 10);
    EXPECT_EQ(QColor(picture.pixel(3 + 8, kRowHeight + 11)).red(), 20);
    EXPECT_EQ(QColor(picture.pixel(3 + 8, 2 * kRowHeight + 11)).red(), 10);

    // A hidden tab has no picture.
    plain->SetVisible(false);
    EXPECT_EQ(plain->PictureWidth(), 0);

    // Assign copies every published property.
    TOstTabItem* copy = s.tabs->GetTabs()->Add();
    withIcon->SetCloseVisible(true);
    withIcon->SetHint(QStringLiteral("hint"));
    copy->Assign(withIcon);
    EXPECT_EQ(copy->GetCaption(), withIcon->GetCaption());
    EXPECT_EQ(copy->GetIconIndex(), 1);
    EXPECT_TRUE(copy->GetCloseVisible());
    EXPECT_EQ(copy->GetHint(), QStringLiteral("hint"));
}

TEST_F(FolvaneTest, ActiveTabChangesShowItsSheetAndCloseButtonsDeleteTabs)
{
    StripForm s(300);
    QList<QString> changes;
    s.tabs->OnChange = [&](TObject*, TOstTabItem* now, TOstTabItem* before) {
        changes.append((now ? now->GetCaption() : QStringLiteral("-")) + u'<' +
                       (before ? before->GetCaption() : QStringLiteral("-")));
    };
    QList<QString> closing;
    int closed = 0;
    s.tabs->OnClose = [&](TObject*, TOstTabItem* item) { closing.append(item->GetCaption()); };
    s.tabs->OnClosed = [&](TObject*) { ++closed; };
    TOstTabItem* a = s.Add(QStringLiteral("A"));
    TOstTabItem* b = s.Add(QStringLiteral("B"));
    TOstTabItem* c = s.Add(QStringLiteral("C"));
    auto* sheetA = new TPanel(&s.form);
    sheetA->SetParent(&s.form);
    auto* sheetB = new TPanel(&s.form);
    sheetB->SetParent(&s.form);
    a->SetTabSheet(sheetA);
    b->SetTabSheet(sheetB);
    s.Render();

    s.tabs->SetActiveTab(a);
    s.tabs->SetActiveTabIndex(1);
    EXPECT_EQ(changes, (QList<QString>{QStringLiteral("A<-"), QStringLiteral("B<A")}));
    EXPECT_TRUE(sheetB->GetVisible());
    EXPECT_EQ(sheetB->GetAlign(), alClient);
    EXPECT_FALSE(sheetA->GetVisible());
    // Disabled and hidden tabs are not chosen; an item of another strip clears the choice.
    c->SetEnabled(false);
    s.tabs->SetActiveTab(c);
    EXPECT_EQ(s.tabs->GetActiveTab(), b);
    c->SetEnabled(true);
    StripForm other;
    TOstTabItem* foreign = other.Add(QStringLiteral("Z"));
    s.tabs->SetActiveTab(foreign);
    EXPECT_EQ(s.tabs->GetActiveTabIndex(), -1);
    s.tabs->SetActiveTab(b);
    Pump();

    // The close button works only while closing is allowed, and shows that it is not.
    for (TOstTabItem* t : {a, b, c})
        t->SetCloseVisible(true);
    Pump();
    const TRect rb = b->GetTabRect();
    bool closeHit = false;
    EXPECT_EQ(s.tabs->HitTest(rb.Right - 8, 8, &closeHit), b);
    EXPECT_FALSE(closeHit);
    EXPECT_EQ(s.At(rb.Right - 5, 5), kClose[1]);
    for (TOstTabItem* t : {a, b, c})
        t->SetCanClose(true);
    Pump();
    EXPECT_EQ(s.At(rb.Right - 5, 5), kClose[0]);
    EXPECT_EQ(s.tabs->HitTest(rb.Right - 8, 8, &closeHit), b);
    EXPECT_TRUE(closeHit);
    EXPECT_EQ(s.tabs->HitTest(rb.Right - 8 - 5, 8, &closeHit), b);
    EXPECT_FALSE(closeHit);
    EXPECT_EQ(s.tabs->HitTest(rb.Left, 8, nullptr), nullptr); // the edges are outside

    // Pressed on the button and released elsewhere: nothing closes.
    s.Press(rb.Right - 8, 8);
    EXPECT_EQ(s.tabs->GetTabClose()->GetHoverState(), 3);
    s.Release(rb.Left + 10, 8);
    EXPECT_EQ(s.tabs->GetTabs()->Count(), 3);
    EXPECT_EQ(s.tabs->GetTabClose()->GetHoverItem(), nullptr);

    // Closing the active tab activates the next one after it...
    s.Press(rb.Right - 8, 8);
    s.Release(rb.Right - 8, 8);
    EXPECT_EQ(s.Order(), QStringLiteral("AC"));
    EXPECT_EQ(s.tabs->GetActiveTab(), c);
    EXPECT_EQ(closing, (QList<QString>{QStringLiteral("B")}));
    EXPECT_EQ(closed, 1);
    // ...or the previous one when it was the last.
    const TRect rc = c->GetTabRect();
    s.Press(rc.Right - 8, 8);
    s.Release(rc.Right - 8, 8);
    EXPECT_EQ(s.Order(), QStringLiteral("A"));
    EXPECT_EQ(s.tabs->GetActiveTab(), a);
    EXPECT_TRUE(sheetA->GetVisible());
    // Locked mouse input does nothing.
    s.tabs->MouseInputLocked = true;
    const TRect ra = a->GetTabRect();
    s.Press(ra.Right - 8, 8);
    s.Release(ra.Right - 8, 8);
    EXPECT_EQ(s.Order(), QStringLiteral("A"));
    s.tabs->MouseInputLocked = false;
    // Clear deletes through the same path, last first.
    s.Add(QStringLiteral("D"));
    closing.clear();
    s.tabs->GetTabs()->Clear();
    EXPECT_EQ(closing, (QList<QString>{QStringLiteral("D"), QStringLiteral("A")}));
    EXPECT_EQ(s.tabs->GetTabs()->Count(), 0);
    Pump();
    EXPECT_EQ(s.At(150, kRowHeight - 1), ColorToRGB(clBtnHighlight));
}

TEST_F(FolvaneTest, DraggedTabsMoveOnlyAfterTheThresholdAndNeverBeforeFixedTabs)
{
    StripForm s(400);
    for (const char* caption : {"F", "A", "B", "C"})
        s.Add(QString::fromLatin1(caption));
    s.tabs->SetFixedTabCount(1);
    s.Render();
    // Press on A (60..120) at x 80.
    s.Press(80, 10);
    EXPECT_TRUE(s.tabs->IsPressedOnTab());
    EXPECT_EQ(s.tabs->GetActiveTab()->GetCaption(), QStringLiteral("A"));
    s.Move(88, 10);
    EXPECT_FALSE(s.tabs->IsDragging()); // 8 pixels are not more than 8
    s.Move(89, 10);
    EXPECT_TRUE(s.tabs->IsDragging());
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));
    EXPECT_EQ(s.tabs->GetActiveTab()->GetDrawX(), 69);
    // Past the middle of B (120 + 30) A takes B's place.
    s.Move(149, 10);
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));
    s.Move(151, 10);
    EXPECT_EQ(s.Order(), QStringLiteral("FBAC"));
    // Back to the far left: A passes B again but stops after the fixed tab.
    s.Move(100, 10);
    s.Move(5, 10);
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));
    s.Release(5, 10);
    EXPECT_FALSE(s.tabs->IsDragging());
    EXPECT_EQ(s.tabs->GetTabs()->GetItem(1)->GetSlotX(), 60);
    EXPECT_EQ(s.tabs->GetTabs()->GetItem(1)->GetDrawX(), 60);

    // A click ends the press: moving afterwards without the button drags nothing.
    s.Press(150, 10);
    s.Release(150, 10);
    s.Move(300, 10);
    EXPECT_FALSE(s.tabs->IsDragging());
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));

    // A tab whose sheet takes a while to show sees the release come during its activation:
    // the press ends there too.
    s.tabs->OnChange = [&](TObject*, TOstTabItem*, TOstTabItem*) { s.Release(200, 10); };
    s.Press(200, 10);
    s.tabs->OnChange = nullptr;
    EXPECT_EQ(s.tabs->GetActiveTab()->GetCaption(), QStringLiteral("C"));
    EXPECT_FALSE(s.tabs->IsPressedOnTab());
    s.Move(70, 10);
    EXPECT_FALSE(s.tabs->IsDragging());
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));

    // A fixed tab is never dragged.
    s.Press(30, 10);
    s.Move(200, 10);
    EXPECT_FALSE(s.tabs->IsDragging());
    s.Release(200, 10);
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));
    // Without TabDragDrop leaving the strip does not tear the tab out.
    s.Press(80, 10);
    s.Move(100, 10);
    s.Move(100, 60);
    EXPECT_TRUE(s.tabs->GetTabs()->GetItem(1)->GetVisible());
    s.Release(100, 60);
}

class TabTearOutTest : public FolvaneIOManagerTest {};

TEST_F(TabTearOutTest, ATornOutTabRidesTheMoveLoopAndDocksBackWhereItIsDropped)
{
    StripForm s(400);
    for (const char* caption : {"F", "A", "B", "C"})
        s.Add(QString::fromLatin1(caption));
    s.tabs->SetFixedTabCount(1);
    s.tabs->TabDragDrop = true;
    s.Render();

    TForm* made = nullptr;
    QList<QString> events;
    s.tabs->OnDragCreateForm = [&](TObject*, TOstTabItem* item, TCustomForm*& form) {
        made = new TForm(nullptr);
        made->SetBounds(0, 0, 300, 200);
        form = made;
        events.append(QStringLiteral("create ") + item->GetCaption());
    };
    s.tabs->OnDragShowForm = [&](TObject*, TOstTabItem* item, TCustomForm*) {
        events.append(QStringLiteral("show ") + item->GetCaption());
    };
    s.tabs->OnDropDestroyForm = [&](TObject*, TOstTabItem* item, TCustomForm* form) {
        events.append(QStringLiteral("drop ") + item->GetCaption());
        form->Release();
    };
    // The scripted pointer path of the move loop, in strip coordinates, and the window's
    // opacity after each step.
    QList<QPoint> path;
    QList<int> alphas;
    TPoint loopOffset{-1, -1};
    s.tabs->MoveLoop = [&](win::HWND form, const TPoint& offset) {
        loopOffset = offset;
        for (const QPoint& p : path) {
            const QPoint screen = s.Screen(p.x(), p.y());
            QCursor::setPos(screen);
            OstTabMoveLoopStep(form, TPoint{screen.x(), screen.y()}, offset);
            TCustomForm* f = dynamic_cast<TCustomForm*>(TWinControl::FindControl(form));
            alphas.append(f && f->GetAlphaBlend() ? f->GetAlphaBlendValue() : 255);
        }
    };

    // Tear B out: a reorder drag, then 3 pixels down. The window leaves the strip far
    // below, comes within 20 pixels of it, passes over it and is let go below it.
    path = {QPoint(150, 120), QPoint(150, 40), QPoint(150, 10), QPoint(150, 80)};
    s.Press(150, 10);
    s.Move(160, 10);
    s.Move(160, 13);
    ASSERT_NE(made, nullptr);
    TOstTabItem* b = s.tabs->GetTabs()->GetItem(2);
    EXPECT_EQ(events, (QList<QString>{QStringLiteral("create B"), QStringLiteral("show B")}));
    EXPECT_EQ(alphas, (QList<int>{255, 235, 200, 255}));
    EXPECT_FALSE(b->GetVisible());
    EXPECT_EQ(b->GetDragForm(), made);
    EXPECT_EQ(s.tabs->GetActiveTab()->GetCaption(), QStringLiteral("A")); // the previous visible tab
    // The window hangs at the pointer by the grab point in the dragged tab (drawn from
    // 130 by then) plus the caption buttons.
    EXPECT_EQ(loopOffset.X, (160 - 130) + 36);
    const QPoint last = s.Screen(150, 80);
    EXPECT_EQ(made->GetLeft(), last.x() - loopOffset.X);
    EXPECT_TRUE(made->Showing());
    Pump();
    EXPECT_EQ(s.Slots(), (QList<int>{0, 60, -1, 120}));

    // The read manager disables and enables the separate windows of the strip's tabs.
    {
        TLxReadManager manager(nullptr);
        manager.SetTabControl(s.tabs, TLxSeparateWindowsQuery());
        manager.SetFloatingWindowsEnabled(false);
        EXPECT_FALSE(made->GetEnabled());
        manager.SetFloatingWindowsEnabled(true);
        EXPECT_TRUE(made->GetEnabled());
    }

    // A caption drag of the separate window that ends over C puts B in front of C.
    path = {QPoint(200, 60), QPoint(130, 10)};
    alphas.clear();
    win::SendMessage(made->Handle(), WM_SYSCOMMAND, SC_DRAGMOVE, 0);
    EXPECT_TRUE(b->GetVisible());
    EXPECT_EQ(b->GetDragForm(), nullptr);
    EXPECT_EQ(s.Order(), QStringLiteral("FABC"));
    EXPECT_EQ(s.tabs->GetActiveTab(), b);
    EXPECT_EQ(events.last(), QStringLiteral("drop B"));
    EXPECT_EQ(made->GetAlphaBlendValue(), 255);
    Pump(); // the window goes

    // Tear A out and drop it on the fixed tab's side of the empty end: at the end.
    made = nullptr;
    path = {QPoint(380, 10)};
    s.Press(80, 10);
    s.Move(90, 10);
    s.Move(90, 14);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(s.Order(), QStringLiteral("FBCA"));
    EXPECT_TRUE(s.tabs->GetTabs()->GetItem(3)->GetVisible());
    Pump();

    // Torn out and docked back by the window's own command: at the end.
    made = nullptr;
    path = {QPoint(200, 90)};
    const TRect rb = b->GetTabRect();
    s.Press(rb.Left + 20, 10);
    s.Move(rb.Left + 30, 10);
    s.Move(rb.Left + 30, 20); // leaving the strip tears it out as well
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(b->GetVisible());
    b->DockBackAtEnd();
    EXPECT_EQ(s.Order(), QStringLiteral("FCAB"));
    EXPECT_TRUE(b->GetVisible());
    Pump();

    // A separate window destroyed on its own: the tab hears its closing once and stays
    // hidden in the strip; a later delete of it is ignored.
    made = nullptr;
    path = {QPoint(200, 90)};
    const TRect rc = s.tabs->GetTabs()->GetItem(1)->GetTabRect();
    s.Press(rc.Left + 20, 10);
    s.Move(rc.Left + 30, 10);
    s.Move(rc.Left + 30, 14);
    ASSERT_NE(made, nullptr);
    TOstTabItem* c = s.tabs->GetTabs()->GetItem(1);
    int closes = 0;
    s.tabs->OnClose = [&](TObject*, TOstTabItem* item) { closes += item == c ? 1 : 0; };
    delete made;
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(c->GetDragForm(), nullptr);
    EXPECT_TRUE(c->IsDestroying());
    s.tabs->DeleteTab(c);
    EXPECT_EQ(s.tabs->GetTabs()->IndexOf(c), 1);
    EXPECT_EQ(closes, 1);
    // Without a window to tear into, the drag stays a reorder.
    s.tabs->OnDragCreateForm = nullptr;
    s.Press(rb.Left + 20, 10);
    EXPECT_FALSE(s.tabs->DragOut(s.tabs->GetActiveTab(), 5));
    s.Release(rb.Left + 20, 10);
}

TEST_F(FolvaneTest, TheHoveredTabsHintAppearsAtItsTopRightCorner)
{
    StripForm s(300);
    s.form.SetBounds(100, 200, 340, 160);
    TOstTabItem* a = s.Add(QStringLiteral("Caption A"));
    TOstTabItem* b = s.Add(QString());
    b->SetHint(QStringLiteral("Hint of B"));
    TOstTabItem* c = s.Add(QString());
    s.Render();
    Application->HintMouseEnter(s.tabs);

    s.Move(30, 10, false);
    ASSERT_NE(Application->HintWindow(), nullptr);
    EXPECT_TRUE(Application->HintWindow()->IsHintShowing());
    EXPECT_EQ(Application->HintWindow()->GetCaption(), QStringLiteral("Caption A"));
    const TPoint corner = s.tabs->ClientToScreen(Point(a->GetTabRect().Right, 0));
    EXPECT_EQ(Application->HintWindow()->GetLeft(), corner.X);
    EXPECT_EQ(Application->HintWindow()->GetTop(), corner.Y);
    s.Move(90, 10, false);
    EXPECT_EQ(Application->HintWindow()->GetCaption(), QStringLiteral("Hint of B"));
    // A tab with neither hint nor caption shows none.
    s.Move(150, 10, false);
    EXPECT_TRUE(s.tabs->Hint.isEmpty());
    EXPECT_EQ(s.tabs->GetHoverItem(), c);
    // Over no tab the hint goes.
    s.Move(250, 10, false);
    EXPECT_FALSE(Application->HintWindow()->IsHintShowing());
    EXPECT_FALSE(s.tabs->GetShowHint());
    Application->CancelHint();
}
