#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "OstPanelLayoutCtl.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <memory>

using namespace vcl;

namespace {

// The viewer's navigation pane: two stacked panels in the left column, the documents
// panel filling the right one, as they are placed before the pane is loaded.
struct Pane {
    TForm form{nullptr};
    TOstLayoutDockPanel* dock = new TOstLayoutDockPanel(&form);
    TOstLayoutPanel* prdct = new TOstLayoutPanel(&form);
    TOstLayoutPanel* work = new TOstLayoutPanel(&form);
    TOstLayoutPanel* docs = new TOstLayoutPanel(&form);

    explicit Pane(bool load = true)
    {
        form.SetBounds(0, 0, 1000, 600);
        dock->SetName(QStringLiteral("pnlCLIENT"));
        dock->BevelOuter = bvNone;
        dock->SetParent(&form);
        dock->SetBounds(0, 0, 910, 490);
        Put(prdct, QStringLiteral("pnlPRDCT"), Bounds(0, 0, 240, 240), 4, clRed);
        Put(work, QStringLiteral("pnlWORK"), Bounds(0, 243, 240, 247), 2, clLime);
        Put(docs, QStringLiteral("pnlDOCS"), Bounds(243, 0, 667, 490), 1, clBlue);
        form.Show();
        if (load)
            dock->Loaded();
    }
    void Put(TOstLayoutPanel* p, const QString& name, const TRect& r, int level, TColor color)
    {
        p->SetName(name);
        p->SetBoundsRect(r);
        p->ClientLevel = level;
        p->SetColor(color);
        p->SetParent(dock);
    }
    TOstLayoutControl* layout() const { return dock->Layout(); }
    QString text() const { return layout()->GetLayoutText(false); }
    QString arrangement() const { return layout()->GetLayoutText(true); }
    QImage grab() { return dock->PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The names of a freshly loaded pane: five items in a row of the process-wide counter.
QString ExpectedPaneText(const Pane& p, const QString& sizes)
{
    bool ok = false;
    const qulonglong first = p.layout()->GetColumn(0)->Name.mid(1).toULongLong(&ok, 16);
    EXPECT_TRUE(ok);
    QString text = sizes;
    for (int i = 4; i >= 0; --i)
        text.replace(QStringLiteral("#%1").arg(i), QString::number(first + qulonglong(i), 16).toUpper());
    return text;
}

void Press(TControl* c, int x, int y) { c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(x, y)); }
void MoveHeld(TControl* c, int x, int y) { c->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(x, y)); }
void Release(TControl* c, int x, int y) { c->Perform(WM_LBUTTONUP, 0, PointToLParam(x, y)); }

// Mouse messages to a panel for a point given in dock-panel coordinates, as the panel
// sees it where it is at that moment.
void PressAt(TOstLayoutPanel* p, int x, int y) { Press(p, x - p->GetLeft(), y - p->GetTop()); }
void MoveAt(TOstLayoutPanel* p, int x, int y) { MoveHeld(p, x - p->GetLeft(), y - p->GetTop()); }
void ReleaseAt(TOstLayoutPanel* p, int x, int y) { Release(p, x - p->GetLeft(), y - p->GetTop()); }

// The cursor put where the dock panel's timer is to find it; back where it was at the end.
struct ScopedCursor {
    const QPoint home = QCursor::pos();
    ~ScopedCursor() { QCursor::setPos(home); }
    void At(TControl* c, int x, int y)
    {
        const TPoint s = c->ClientToScreen(Point(x, y));
        QCursor::setPos(s.X, s.Y);
    }
};

// Without pumping: the mouse messages of the test are the only ones the panels see.
void WaitPast(std::chrono::steady_clock::time_point t)
{
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= t; }, 2000, WaitPump::None));
}

} // namespace

TEST_F(FolvaneTest, LayoutDocksThreePanelsIntoColumnsAndRows)
{
    Pane p;
    EXPECT_EQ(p.prdct->BoundsRect(), Rect(0, 0, 240, 240));
    EXPECT_EQ(p.work->BoundsRect(), Rect(0, 243, 240, 490));
    EXPECT_EQ(p.docs->BoundsRect(), Rect(243, 0, 910, 490));
    EXPECT_EQ(p.text(), ExpectedPaneText(p, QStringLiteral("pnlCLIENT:C#0:0,F0;R#1:0,F0,1,pnlPRDCT;R#2:F3,F7,1,pnlWORK/"
                                                           "C#3:F3,29B;R#4:0,1EA,1,pnlDOCS")));
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT;R:1,pnlWORK/C:R:1,pnlDOCS"));
    EXPECT_EQ(p.dock->LayoutText, p.text());
    // The latest arrangement is the newest history entry.
    ASSERT_GT(p.layout()->History()->GetCount(), 0);
    EXPECT_EQ(p.layout()->History()->GetItem(0)->Key, p.arrangement());
    EXPECT_EQ(p.layout()->History()->GetItem(0)->Value, p.text());

    // A second pane's items go on counting.
    Pane q;
    EXPECT_NE(q.layout()->GetColumn(0)->Name, p.layout()->GetColumn(0)->Name);

    // Before loading nothing is docked; a negative splitter width changes nothing.
    Pane idle(false);
    EXPECT_EQ(idle.layout()->GetCount(), 0);
    EXPECT_EQ(idle.work->BoundsRect(), Rect(0, 243, 240, 490));
    p.dock->SetSplitterWidth(-1);
    EXPECT_EQ(p.dock->GetSplitterWidth(), 3);
    EXPECT_EQ(p.docs->GetLeft(), 243);
    p.dock->SetSplitterWidth(5);
    EXPECT_EQ(p.docs->BoundsRect(), Rect(245, 0, 910, 490));
}

TEST_F(FolvaneTest, LayoutShrinksTheClientColumnFirstThenAllColumns)
{
    Pane p;
    struct Case {
        int width;
        int left, right;
    } cases[] = {
        // The documents column gives what it can ...
        {600, 240, 357},
        // ... down to the minimum, then every column wider than it loses evenly.
        {200, 172, 25},
        {40, 24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        p.dock->SetBounds(0, 0, c.width, 490);
        EXPECT_EQ(p.layout()->GetColumn(0)->Width, c.left);
        EXPECT_EQ(p.layout()->GetColumn(1)->Width, c.right);
        EXPECT_EQ(p.docs->GetLeft(), c.left + 3);
    }
    // Heights in a column likewise: the client row (pnlWORK) gives first.
    p.dock->SetBounds(0, 0, 910, 300);
    EXPECT_EQ(p.prdct->GetHeight(), 240);
    EXPECT_EQ(p.work->BoundsRect(), Rect(0, 243, p.work->GetWidth(), 300));
    p.dock->SetBounds(0, 0, 910, 100);
    EXPECT_EQ(p.prdct->GetHeight(), 72);
    EXPECT_EQ(p.work->BoundsRect(), Rect(0, 75, p.work->GetWidth(), 100));
}

TEST_F(FolvaneTest, LayoutFindsTheGapsBetweenColumnsAndRows)
{
    Pane p;
    struct Case {
        int x, y, result;
    } cases[] = {
        {238, 100, 0}, {239, 100, 1}, {241, 100, 1}, {244, 100, 1}, {245, 100, 0},
        // Rows of the left column: the gap begins past the first row's bottom.
        {100, 240, 0}, {100, 241, 2}, {100, 244, 2}, {100, 245, 0},
        // The right column has one row; outside the client area nothing is found.
        {500, 241, 0}, {911, 100, 0}, {-1, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.x).arg(c.y).toStdString());
        EXPECT_EQ(p.layout()->TrackSplitter(c.x, c.y, false, true), c.result);
        EXPECT_EQ(p.dock->GetCursor(), c.result == 1 ? crHSplit : c.result == 2 ? crVSplit : crDefault);
        EXPECT_EQ(p.docs->GetCursor(), p.dock->GetCursor());
        EXPECT_EQ(p.layout()->Splitter()->Kind, 0);
    }
    EXPECT_EQ(p.layout()->TrackSplitter(241, 100, false, false), 0);
    // A press records the gap.
    EXPECT_EQ(p.layout()->TrackSplitter(100, 242, true, true), 2);
    EXPECT_EQ(p.layout()->Splitter()->Kind, 2);
    EXPECT_EQ(p.layout()->Splitter()->UpperRow, p.prdct->Row);
    EXPECT_EQ(p.layout()->Splitter()->LowerRow, p.work->Row);
}

TEST_F(FolvaneTest, DockPanelDragsAColumnGapWithinTheMinimumWidths)
{
    Pane p;
    Press(p.dock, 241, 100);
    ASSERT_EQ(p.layout()->Splitter()->Kind, 1);

    // The gap shows inverted with the 50 % pattern while it is held.
    QImage shot = p.grab();
    EXPECT_NE(shot.pixel(241, 100), shot.pixel(241, 101));

    MoveHeld(p.dock, 300, 100);
    EXPECT_EQ(p.prdct->BoundsRect(), Rect(0, 0, 299, 240));
    EXPECT_EQ(p.docs->BoundsRect(), Rect(302, 0, 910, 490));
    // A move that would leave either column below 24 pixels leaves the gap where it was.
    for (int x : {10, 24, 886, 900}) {
        MoveHeld(p.dock, x, 100);
        EXPECT_EQ(p.prdct->GetWidth(), 299) << x;
    }
    // The last place allowed: the documents column is held at its minimum and the one
    // pixel too many is taken evenly (rounded up) from the wider column.
    MoveHeld(p.dock, 885, 100);
    EXPECT_EQ(p.prdct->GetWidth(), 882);
    EXPECT_EQ(p.docs->BoundsRect(), Rect(885, 0, 910, 490));
    Release(p.dock, 885, 100);
    EXPECT_EQ(p.layout()->Splitter()->Kind, 0);
    EXPECT_EQ(p.layout()->History()->GetItem(0)->Value, p.text());
    shot = p.grab();
    EXPECT_EQ(shot.pixel(885, 100), shot.pixel(885, 101));

    // A row gap: the upper row's height follows the mouse less half the gap.
    Press(p.dock, 100, 242);
    MoveHeld(p.dock, 100, 301);
    EXPECT_EQ(p.prdct->GetHeight(), 300);
    EXPECT_EQ(p.work->BoundsRect(), Rect(0, 303, 882, 490));
    Release(p.dock, 100, 301);

    // A press on a panel's edge within the gap zone drags the gap; the panel ignores it.
    int panelPresses = 0;
    p.prdct->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++panelPresses; };
    PressAt(p.prdct, 881, 100);
    EXPECT_EQ(p.layout()->Splitter()->Kind, 1);
    EXPECT_EQ(panelPresses, 0);
    MoveAt(p.prdct, 500, 100);
    EXPECT_EQ(p.prdct->GetWidth(), 499);
    ReleaseAt(p.prdct, 500, 100);
    EXPECT_EQ(p.layout()->Splitter()->Kind, 0);
    PressAt(p.prdct, 100, 100);
    EXPECT_EQ(panelPresses, 1);
    ReleaseAt(p.prdct, 100, 100);
}

TEST_F(FolvaneTest, LayoutPanelDragStartsAfterTheDelayAndDocksWhereDropped)
{
    Pane p;
    const TOstLayoutPanel* dragged = p.docs;
    EXPECT_EQ(TOstLayoutPanel::DragDelayMs, 200);
    // Pressed in its drag area: a move before the delay has passed does not drag (the
    // delay is made long here so that a slow machine cannot pass it).
    TOstLayoutPanel::DragDelayMs = 60000;
    PressAt(p.docs, 600, 200);
    TOstLayoutPanel::DragDelayMs = 200;
    EXPECT_TRUE(p.docs->GetInDragArea());
    MoveAt(p.docs, 590, 210);
    EXPECT_FALSE(p.docs->GetDragging());
    ReleaseAt(p.docs, 590, 210);
    EXPECT_FALSE(p.docs->GetDropped());
    EXPECT_EQ(p.docs->BoundsRect(), Rect(243, 0, 910, 490));

    // The same move once the 200 ms have passed.
    const auto pressed = std::chrono::steady_clock::now();
    PressAt(p.docs, 600, 200);
    WaitPast(pressed + std::chrono::milliseconds(TOstLayoutPanel::DragDelayMs + 5));
    MoveAt(p.docs, 590, 210);
    ASSERT_TRUE(p.docs->GetDragging());
    EXPECT_EQ(p.layout()->Dragger()->DraggedPanel, dragged);
    EXPECT_EQ(p.docs->Row, nullptr);
    // Shrunk to a third of the width (two columns shown) and half the height.
    EXPECT_EQ(p.docs->GetWidth(), 910 / 3);
    EXPECT_EQ(p.docs->GetHeight(), 245);
    // Its column is gone; the remaining column takes the whole width.
    EXPECT_EQ(p.layout()->GetCount(), 1);
    EXPECT_EQ(p.prdct->GetWidth(), 910);

    // Held over the lower half of the left column: a gap opens below the last row.
    const int grabY = 480;
    for (int x = 560; x >= 120; x -= 40)
        MoveAt(p.docs, x, grabY);
    EXPECT_EQ(p.layout()->Dragger()->Kind, 2);
    EXPECT_EQ(p.layout()->Dragger()->UpperRow, p.work->Row);
    EXPECT_EQ(p.work->GetHeight(), 247 - 245 / 4);

    ReleaseAt(p.docs, 120, grabY);
    EXPECT_FALSE(p.docs->GetDragging());
    EXPECT_TRUE(p.docs->GetDropped());
    EXPECT_EQ(p.layout()->Dragger()->DraggedPanel, nullptr);
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT;R:1,pnlWORK;R:1,pnlDOCS"));
    EXPECT_EQ(p.docs->GetTop(), p.work->GetTop() + p.work->GetHeight() + 3);
    EXPECT_EQ(p.docs->GetWidth(), 910);

    // A press outside the drag area (the one-pixel padding) never drags.
    PressAt(p.prdct, 0, 0);
    EXPECT_FALSE(p.prdct->GetInDragArea());
    ReleaseAt(p.prdct, 0, 0);
}

TEST_F(FolvaneTest, DockPanelDocksAndUndocksPanelsAsTheirParentChanges)
{
    Pane p;
    Pane other;
    p.work->SetParent(nullptr);
    EXPECT_EQ(p.work->Row, nullptr);
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT/C:R:1,pnlDOCS"));
    EXPECT_EQ(p.prdct->GetHeight(), 490);

    // Into another loaded pane, docked at its centre: the left column's lower half.
    p.work->SetBounds(0, 300, 240, 180);
    p.work->SetParent(other.dock);
    EXPECT_EQ(other.arrangement(), QStringLiteral("C:R:1,pnlPRDCT;R:1,pnlWORK;R:1,pnlWORK/C:R:1,pnlDOCS"));
    EXPECT_EQ(p.work->Row->Column, other.layout()->GetColumn(0));

    // And back: docked at its centre, now beyond the right column's three quarters.
    p.work->SetBounds(850, 100, 40, 40);
    p.work->SetParent(p.dock);
    EXPECT_EQ(other.arrangement(), QStringLiteral("C:R:1,pnlPRDCT;R:1,pnlWORK/C:R:1,pnlDOCS"));
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT/C:R:1,pnlDOCS/C:R:1,pnlWORK"));
    EXPECT_EQ(p.work->GetLeft() + p.work->GetWidth(), 910);

    // A panel freed while docked leaves its row; a dock panel freed first leaves none.
    delete p.work;
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT/C:R:1,pnlDOCS/C:R:1,"));
    p.layout()->Arrange();
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT/C:R:1,pnlDOCS"));
    EXPECT_EQ(OstFindLayoutPanel(p.dock, QStringLiteral("PNLdocs")), p.docs);
    EXPECT_EQ(OstFindLayoutPanel(p.dock, QString()), nullptr);
}

TEST_F(FolvaneTest, LayoutTextIsReadBackInMatchAndRebuildMode)
{
    Pane p;
    const QString original = p.text();
    // Match mode takes the sizes of the items it knows by name.
    Press(p.dock, 241, 100);
    MoveHeld(p.dock, 401, 100);
    Release(p.dock, 401, 100);
    ASSERT_EQ(p.prdct->GetWidth(), 400);
    EXPECT_TRUE(p.layout()->ApplyLayoutText(original, true, false));
    EXPECT_EQ(p.text(), original);
    EXPECT_EQ(p.prdct->GetWidth(), 240);

    // Another pane's text, or a text of other items, matches nothing.
    QString foreign = original;
    foreign.replace(QStringLiteral("pnlCLIENT:"), QStringLiteral("pnlOTHER:"));
    EXPECT_FALSE(p.layout()->ApplyLayoutText(foreign, true, false));
    EXPECT_FALSE(p.layout()->ApplyLayoutText(foreign, false, true));
    EXPECT_EQ(p.text(), original);
    Pane q;
    EXPECT_FALSE(q.layout()->ApplyLayoutText(original, true, false));

    // Rebuild mode, keeping the text's sizes: new names, the same arrangement.
    const QString stored = QStringLiteral("PNLclient:C1:0,12C;R2:0,64,1,pnlWORK;R3:67,183,1,pnlPRDCT/"
                                          "C4:12F,31F;R5:0,1EA,1,pnlDOCS");
    EXPECT_TRUE(q.layout()->ApplyLayoutText(stored, false, true));
    EXPECT_EQ(q.arrangement(), QStringLiteral("C:R:1,pnlWORK;R:1,pnlPRDCT/C:R:1,pnlDOCS"));
    EXPECT_EQ(q.work->BoundsRect(), Rect(0, 0, 300, 100));
    EXPECT_EQ(q.prdct->BoundsRect(), Rect(0, 103, 300, 490));
    EXPECT_EQ(q.docs->BoundsRect(), Rect(303, 0, 910, 490));
    EXPECT_FALSE(q.text().contains(QStringLiteral("C1:")));

    struct Case {
        const char* text;
        const char* arrangement;
        bool result;
    } cases[] = {
        // The second column does not begin with "C": dropped, its panel docked again.
        {"pnlCLIENT:C1:0,F0;R2:0,F0,1,pnlPRDCT;R3:F3,F7,1,pnlWORK/X4:F3,29B;R5:0,1EA,1,pnlDOCS",
         "C:R:1,pnlPRDCT;R:1,pnlWORK/C:R:1,pnlDOCS", true},
        // An unreadable number ends the rows of its column there; the panel it would have
        // taken is docked at its centre, above the row that took pnlWORK.
        {"pnlCLIENT:C1:0,F0;R2:0,F0,1,pnlPRDCT;R3:F3,ZZ,1,pnlWORK;R6:0,10,1,pnlDOCS/C4:F3,29B;R5:0,1EA,1,pnlWORK",
         "C:R:1,pnlPRDCT/C:R:1,pnlDOCS;R:1,pnlWORK", true},
        // A hidden row and a name that no panel has.
        {"pnlCLIENT:C1:0,F0;R2:0,F0,0,pnlPRDCT;R3:F3,F7,1,pnlNONE/C4:F3,29B;R5:0,1EA,1,pnlDOCS;R6:F3,10,1,pnlWORK",
         "C:R:0,pnlPRDCT/C:R:1,pnlDOCS;R:1,pnlWORK", true},
        // Nothing taken: every panel is docked again at its centre.
        {"pnlCLIENT:C1:-1,F0;R2:0,F0,1,pnlPRDCT", "C:R:1,pnlPRDCT;R:1,pnlWORK/C:R:1,pnlDOCS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pane r;
        EXPECT_EQ(r.layout()->ApplyLayoutText(QLatin1String(c.text), false, true), c.result);
        EXPECT_EQ(r.arrangement(), QLatin1String(c.arrangement));
    }
}

TEST_F(FolvaneTest, LayoutBringsBackTheSizesOfAShownPanelFromTheHistory)
{
    Pane p;
    // Sizes of the user's own before the work panel is hidden.
    Press(p.dock, 100, 242);
    MoveHeld(p.dock, 100, 301);
    Release(p.dock, 100, 301);
    ASSERT_EQ(p.prdct->GetHeight(), 300);
    const QString shown = p.text();

    p.work->Row->SetVisible(false);
    EXPECT_FALSE(p.work->GetVisible());
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT;R:0,pnlWORK/C:R:1,pnlDOCS"));
    EXPECT_EQ(p.prdct->GetHeight(), 490);
    EXPECT_FALSE(p.work->ColumnEmptied);
    EXPECT_EQ(p.work->SavedBounds, Rect(0, 303, 240, 490));

    p.work->Row->SetVisible(true);
    EXPECT_TRUE(p.work->GetVisible());
    EXPECT_EQ(p.prdct->BoundsRect(), Rect(0, 0, 240, 300));
    EXPECT_EQ(p.work->BoundsRect(), Rect(0, 303, 240, 490));
    EXPECT_EQ(p.docs->BoundsRect(), Rect(243, 0, 910, 490));
    // Rebuilt under new names, in the same arrangement and sizes.
    EXPECT_NE(p.text(), shown);
    EXPECT_EQ(p.arrangement(), QStringLiteral("C:R:1,pnlPRDCT;R:1,pnlWORK/C:R:1,pnlDOCS"));

    // The documents column hidden and shown again keeps the left column's width.
    Press(p.dock, 241, 100);
    MoveHeld(p.dock, 351, 100);
    Release(p.dock, 351, 100);
    p.docs->Row->SetVisible(false);
    EXPECT_TRUE(p.docs->ColumnEmptied);
    EXPECT_EQ(p.prdct->GetWidth(), 910);
    p.docs->Row->SetVisible(true);
    EXPECT_EQ(p.prdct->GetWidth(), 350);
    EXPECT_EQ(p.docs->BoundsRect(), Rect(353, 0, 910, 490));

    FOstLayoutHistoryCollection* h = p.layout()->History();
    QString value;
    EXPECT_TRUE(h->Find(QStringLiteral("c:r:1,PNLPRDCT;r:1,pnlwork/c:r:1,pnldocs"), value));
    EXPECT_EQ(value, p.text());
    EXPECT_FALSE(h->Find(QString(), value));
    EXPECT_TRUE(value.isEmpty());
    const int count = h->GetCount();
    h->Add(QString(), QStringLiteral("x"));
    h->Add(QStringLiteral("C:R:1,PNLPRDCT;R:1,PNLWORK/C:R:1,PNLDOCS"), QStringLiteral("newest"));
    EXPECT_EQ(h->GetCount(), count);
    EXPECT_EQ(h->GetItem(0)->Value, QStringLiteral("newest"));
    p.layout()->ClearHistory();
    EXPECT_EQ(h->GetCount(), 0);
}

TEST_F(FolvaneTest, DockPanelTimerFollowsTheCursorOverTheGaps)
{
    Pane p;
    ASSERT_TRUE(p.form.Active());
    ScopedCursor cursor;
    auto cursorAt = [&](int x, int y) {
        cursor.At(p.dock, x, y);
        p.dock->TimerTick();
    };
    cursorAt(241, 100);
    EXPECT_EQ(p.dock->GetCursor(), crHSplit);
    cursorAt(100, 242);
    EXPECT_EQ(p.dock->GetCursor(), crVSplit);
    EXPECT_EQ(p.layout()->Splitter()->Kind, 0);
    // While the button holds a gap, the gap follows the cursor between the mouse moves.
    Press(p.dock, 100, 242);
    cursorAt(100, 301);
    EXPECT_EQ(p.prdct->GetHeight(), 300);
    Release(p.dock, 100, 301);
    cursorAt(500, 100);
    EXPECT_EQ(p.dock->GetCursor(), crDefault);
}
