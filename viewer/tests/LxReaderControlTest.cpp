// The layout control: what it hides piece by piece or all at once and what it brings
// back, and the hover monitor's reports.

#include "LxMonitor.h"
#include "LxReaderControl.h"

#include "FolvaneTest.h"

#include "VclExtCtrls.h"
#include "VclForms.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

// The navigation pane's two rows, with the calls the control makes on them.
class RecordingRows : public TLxReaderRowLayout {
public:
    // Rows are numbered from 1, as the recorded "row1" and "row2" show, so Row indexes the array
    // directly without an offset.
    bool GetRowItemVisible(int Row) const override { return visible[Row]; }
    void SetRowItemVisible(int Row, bool Visible) override
    {
        // The new state is kept as well as logged, so a later GetRowItemVisible answers with what
        // the control last set.
        visible[Row] = Visible;
        calls << QStringLiteral("row%1=%2").arg(Row).arg(Visible ? 1 : 0);
    }
    void BeginLayoutUpdate() override { calls << QStringLiteral("begin"); }
    void EndLayoutUpdate() override { calls << QStringLiteral("end"); }
    void Realign() override { calls << QStringLiteral("realign"); }
    // Slot 0 only fills the place before rows 1 and 2; both real rows start out visible.
    bool visible[3] = {false, true, true};
    // Grows from SetUp on, so a test that compares the whole list must either count the calls made
    // by Bind or clear it first.
    QStringList calls;
};

class ReaderControlTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form_ = std::make_unique<vcl::TForm>(nullptr);
        auto bar = [&](vcl::TAlign align) {
            auto* panel = new vcl::TPanel(form_.get());
            panel->SetParent(form_.get());
            panel->SetAlign(align);
            panel->SetHeight(25);
            return panel;
        };
        // Both bars are alTop, so the order of creation puts the tab bar above the toolbar, an
        // order that a later test compares by GetTop.
        tabs_ = bar(vcl::alTop);
        toolbar_ = bar(vcl::alTop);
        status_ = bar(vcl::alBottom);
        control_ = std::make_unique<TLxReaderControl>(form_.get());
        // Set before Bind, because Bind itself reports a change and the tests count it.
        control_->OnChange = [this](TLxReaderControl*) { ++changes_; };
        control_->Bind(tabs_, toolbar_, &rows_, status_);
    }
    void TearDown() override
    {
        // The control goes first, while the form given to its constructor and the panels it is
        // bound to still exist. The panels need no delete here, since the form owns them.
        control_.reset();
        form_.reset();
        FolvaneTest::TearDown();
    }
    // Rows, bars, status bar: "11 bars status".
    QString State() const
    {
        // A minus sign marks a hidden part: "01 -bars status" means row 1 hidden, row 2 shown,
        // both bars hidden and the status bar shown. The text comes from the control's getters, so
        // tests that care about the panels check them separately.
        return QStringLiteral("%1%2%3%4").arg(control_->GetRow1Visible() ? 1 : 0).arg(control_->GetRow2Visible() ? 1 : 0)
            .arg(control_->GetBarsHidden() ? QStringLiteral(" -bars") : QStringLiteral(" bars"))
            .arg(control_->GetStatusHidden() ? QStringLiteral(" -status") : QStringLiteral(" status"));
    }

    std::unique_ptr<vcl::TForm> form_;
    vcl::TPanel* tabs_ = nullptr;
    vcl::TPanel* toolbar_ = nullptr;
    vcl::TPanel* status_ = nullptr;
    RecordingRows rows_;
    std::unique_ptr<TLxReaderControl> control_;
    int changes_ = 0;
};

} // namespace

TEST_F(ReaderControlTest, RowsComeBackAfterPartialHides)
{
    EXPECT_EQ(changes_, 1); // the snapshot of Bind
    control_->SetRow1Visible(false);
    // The first realign comes from Bind; hiding the row adds the other two entries.
    EXPECT_EQ(rows_.calls, (QStringList{QStringLiteral("realign"), QStringLiteral("row1=0"), QStringLiteral("realign")}));
    control_->SetRow1Visible(false);
    // One change from Bind and one from the first hide: setting a row to the state it already has
    // reports nothing.
    EXPECT_EQ(changes_, 2);

    // Hiding both panes and showing them again brings back the row the user had.
    control_->SetPanesHidden(true);
    EXPECT_TRUE(control_->GetPanesHidden());
    control_->SetPanesHidden(false);
    EXPECT_EQ(State(), QStringLiteral("01 bars status"));

    // Both rows put away one by one: showing the panes brings both.
    control_->SetRow2Visible(false);
    // No call hid the panes as a whole here; two hidden rows are enough for the getter to say so.
    EXPECT_TRUE(control_->GetPanesHidden());
    rows_.calls.clear();
    control_->SetPanesHidden(false);
    EXPECT_EQ(State(), QStringLiteral("11 bars status"));
    // Both rows change between begin and end, and a single realign follows once the update is
    // closed.
    EXPECT_EQ(rows_.calls, (QStringList{QStringLiteral("begin"), QStringLiteral("row1=1"), QStringLiteral("row2=1"),
                                        QStringLiteral("end"), QStringLiteral("realign")}));
}

TEST_F(ReaderControlTest, FullViewRestoresEverythingEvenAfterPartialHides)
{
    control_->SetRow2Visible(false);
    control_->SetStatusHidden(true);
    EXPECT_EQ(State(), QStringLiteral("10 bars -status"));
    control_->SetFullView(true);
    EXPECT_TRUE(control_->GetFullView());
    EXPECT_FALSE(tabs_->GetVisible());
    EXPECT_FALSE(toolbar_->GetVisible());
    EXPECT_FALSE(status_->GetVisible());
    EXPECT_EQ(State(), QStringLiteral("00 -bars -status"));
    control_->SetFullView(false);
    EXPECT_FALSE(control_->GetFullView());
    // Row 2 and the status bar were hidden before the full view began, yet leaving it shows them
    // too: "10 bars -status" becomes "11 bars status".
    EXPECT_EQ(State(), QStringLiteral("11 bars status"));

    // Bars alone: the tab bar comes back above the toolbar.
    control_->SetBarsHidden(true);
    EXPECT_TRUE(control_->GetBarsHidden());
    control_->SetBarsHidden(false);
    EXPECT_LT(tabs_->GetTop(), toolbar_->GetTop());
    // After a full view the panes keep what the user chose next.
    control_->SetRow1Visible(false);
    control_->SetFullView(true);
    control_->SetFullView(false);
    // Row 1, hidden just before the full view, is visible again after it.
    EXPECT_EQ(State(), QStringLiteral("11 bars status"));
}

TEST_F(ReaderControlTest, HoverMonitorReportsEnterAndLeave)
{
    vcl::TForm form(nullptr);
    form.SetBounds(100, 100, 400, 300);
    auto* watched = new vcl::TPanel(&form);
    watched->SetParent(&form);
    watched->SetBounds(10, 10, 100, 100);
    auto* other = new vcl::TPanel(&form);
    other->SetParent(&form);
    other->SetBounds(200, 10, 100, 100);
    vcl::TForm front(nullptr);
    // Placed clear of the other form, which spans 100 to 500 across and 100 to 400 down, so
    // bringing this window to the front never covers the watched panel.
    front.SetBounds(600, 500, 100, 100);
    front.Show();
    form.Show();
    ASSERT_TRUE(win::SetForegroundWindow(form.Handle()));

    TLxMonitor monitor(nullptr);
    vcl::TPoint cursor{-1, -1};
    bool readable = true;
    // Replaces the real mouse: the steps below change cursor and readable, and returning false
    // plays a position that cannot be read.
    monitor.CursorPosition = [&](vcl::TPoint& Point) {
        Point = cursor;
        return readable;
    };
    QStringList reports;
    int ticks = 0;
    monitor.OnIntervalTimer = [&](vcl::TObject*) { ++ticks; };
    monitor.OnHoverControl = [&](vcl::TObject*, vcl::TControl* control, bool in, bool moved) {
        reports << QStringLiteral("%1 %2 %3")
                       .arg(control == watched ? QStringLiteral("watched") : control ? QStringLiteral("?") : QStringLiteral("nil"))
                       .arg(in ? QStringLiteral("in") : QStringLiteral("out"))
                       .arg(moved ? QStringLiteral("moved") : QStringLiteral("still"));
    };
    monitor.AddControl(watched);
    monitor.AddControl(watched);
    monitor.AddControl(nullptr);
    // Adding the same control twice keeps one entry, and a null control adds none.
    EXPECT_EQ(monitor.GetControlCount(), 1);

    // Without a form nothing is under the mouse.
    monitor.Tick();
    EXPECT_EQ(reports, QStringList{QStringLiteral("nil out still")});
    monitor.Form = &form;
    auto at = [&](vcl::TControl* control, int x, int y) {
        // The monitor is given screen positions, so a point inside a control is converted first.
        const vcl::TPoint p = control->ClientToScreen(vcl::TPoint{x, y});
        cursor = p;
    };
    // The steps build on each other and must keep their order: whether a report says "moved"
    // depends on the tick before. Leaving the watched panel gives two reports, first the panel's
    // "out" and then one with no control. The first step expects "still" although the cursor has
    // just jumped from -1, -1.
    const struct {
        std::function<void()> move;
        QStringList expected;
    } steps[] = {
        {[&] { at(watched, 5, 5); }, {QStringLiteral("watched in still")}},
        {[&] { at(watched, 6, 5); }, {QStringLiteral("watched in moved")}},
        // Over a control that is not watched: the watched one is left.
        {[&] { at(other, 5, 5); }, {QStringLiteral("watched out moved"), QStringLiteral("nil out moved")}},
        {[&] { at(watched, 5, 5); }, {QStringLiteral("watched in moved")}},
        // Outside the form.
        {[&] { cursor = {0, 0}; }, {QStringLiteral("watched out moved"), QStringLiteral("nil out moved")}},
        {[&] { at(watched, 5, 5); }, {QStringLiteral("watched in moved")}},
        // Another window in front.
        {[&] { ASSERT_TRUE(win::SetForegroundWindow(front.Handle())); },
         {QStringLiteral("watched out still"), QStringLiteral("nil out still")}},
        {[&] { ASSERT_TRUE(win::SetForegroundWindow(form.Handle())); }, {QStringLiteral("watched in still")}},
        // The cursor cannot be read.
        {[&] { readable = false; }, {QStringLiteral("watched out still"), QStringLiteral("nil out still")}},
    };
    for (const auto& step : steps) {
        // Cleared before each tick, so expected lists only what that one tick reports.
        reports.clear();
        step.move();
        monitor.Tick();
        EXPECT_EQ(reports, step.expected);
    }
    // The interval event comes once per tick whatever is under the mouse: one tick without a form
    // plus nine steps makes 10.
    EXPECT_EQ(ticks, 1 + int(std::size(steps)));
    // A control no longer watched is nothing to the monitor.
    monitor.RemoveControl(watched);
    // The last step left the cursor unreadable, which alone would give the same report; it must be
    // readable again for the result to show the effect of RemoveControl.
    readable = true;
    at(watched, 5, 5);
    reports.clear();
    monitor.Tick();
    EXPECT_EQ(reports, QStringList{QStringLiteral("nil out still")});
}
