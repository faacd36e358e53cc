#include "FolvaneTest.h"

#include "OstSplitter.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

using namespace vcl;

namespace {

// Two panels of 100 and 50 pixels with the bar between them, and an edit line that has
// the focus while the bar is dragged.
struct SplitForm {
    TForm form{nullptr};
    TPanel* first = new TPanel(&form);
    TOstSplitter* bar = new TOstSplitter(&form);
    TPanel* second = new TPanel(&form);
    TEdit* edit = new TEdit(&form);
    int moved = 0;

    explicit SplitForm(TAlign align = alLeft)
    {
        form.SetBounds(0, 0, 400, 300);
        edit->SetParent(&form);
        edit->SetBounds(300, 250, 80, 20);
        const bool across = align == alTop;
        for (TPanel* p : {first, second}) {
            p->SetParent(&form);
            p->SetAlign(align);
            p->BevelOuter = bvNone;
        }
        first->SetColor(clRed);
        second->SetColor(clBlue);
        if (across) {
            first->SetBounds(0, 0, 200, 100);
            bar->SetBounds(0, 100, 200, 3);
            second->SetBounds(0, 103, 200, 50);
        } else {
            first->SetBounds(0, 0, 100, 200);
            bar->SetBounds(100, 0, 3, 200);
            second->SetBounds(103, 0, 50, 200);
        }
        bar->SetParent(&form);
        bar->SetAlign(align);
        bar->SetLeftTopControl(first);
        bar->SetRightBottomControl(second);
        bar->OnMoved = [this](TObject*) { ++moved; };
        form.Show();
        form.SetActiveControl(edit);
    }
    // Mouse messages reach the bar through its parent, at the bar's own coordinates.
    void Press(int x, int y) { bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(x, y)); }
    void Move(int x, int y) { bar->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(x, y)); }
    void Release(int x, int y) { bar->Perform(WM_LBUTTONUP, 0, PointToLParam(x, y)); }
    QImage Grab() { return form.PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

TEST_F(FolvaneTest, SplitterKeepsBothControlsAtTheirMinimumSizes)
{
    SplitForm f;
    EXPECT_EQ(f.bar->GetCursor(), crHSplit);
    EXPECT_EQ(f.bar->GetWidth(), 3);
    f.Press(1, 50);
    ASSERT_TRUE(f.bar->GetSizing());
    // Towards the second control: the bar stops where it keeps 12 pixels.
    for (int dx : {10, 30, 38, 45, 60})
        f.Move(1 + dx, 50);
    EXPECT_EQ(f.bar->GetSplit(), 38);
    // The controls wait for the release.
    EXPECT_EQ(f.first->GetWidth(), 100);
    f.Release(61, 50);
    EXPECT_FALSE(f.bar->GetSizing());
    EXPECT_EQ(f.first->GetWidth(), 138);
    EXPECT_EQ(f.second->GetWidth(), 12);
    EXPECT_EQ(f.moved, 2);

    // Dragging back works from there; the first control is held at its minimum too.
    f.moved = 0;
    f.Press(1, 50);
    f.Move(-49, 50);
    f.Move(-200, 50);
    f.Release(-200, 50);
    EXPECT_EQ(f.first->GetWidth(), 88);
    EXPECT_EQ(f.second->GetWidth(), 62);

    // A press and release without a move applies nothing and reports once.
    f.moved = 0;
    f.Press(1, 50);
    f.Release(1, 50);
    EXPECT_EQ(f.moved, 1);
    EXPECT_EQ(f.first->GetWidth(), 88);

    // A refused size leaves the bar where it was; a changed one is taken.
    f.bar->OnCanResize = [](TObject*, int& size, bool& accept) {
        if (size > 100)
            accept = false;
        else
            size = 90;
    };
    f.bar->ResizeStyle = rsUpdate;
    f.Press(1, 50);
    f.Move(31, 50);
    EXPECT_EQ(f.first->GetWidth(), 88);
    f.Move(6, 50);
    EXPECT_EQ(f.first->GetWidth(), 90);
    f.Release(6, 50);

    // Only controls of the same parent are taken.
    TForm other(nullptr);
    TPanel stranger(&other);
    stranger.SetParent(&other);
    f.bar->SetLeftTopControl(&stranger);
    EXPECT_EQ(f.bar->GetLeftTopControl(), f.first);
}

TEST_F(FolvaneTest, SplitterEscapeRestoresThePositionBeforeThePress)
{
    SplitForm f;
    const QImage before = f.Grab();
    f.Press(1, 50);
    f.Move(31, 50);
    EXPECT_TRUE(f.bar->GetLineVisible());
    // The pattern lies over the place the bar would go, not over the bar itself.
    const QImage during = f.Grab();
    // (a 50 % pattern: of two neighbouring pixels one is inverted, one is not).
    EXPECT_NE((during.pixel(131, 50) != before.pixel(131, 50)), (during.pixel(132, 50) != before.pixel(132, 50)));
    EXPECT_EQ(during.pixel(120, 50), before.pixel(120, 50));

    // Keys other than Escape still reach the focused control's own handler.
    int keys = 0;
    f.moved = 0;
    f.edit->DeliverKey(WM_KEYDOWN, 'A', 0, QStringLiteral("a"));
    EXPECT_TRUE(f.bar->GetSizing());
    f.edit->DeliverKey(WM_KEYDOWN, VK_ESCAPE, 0, QString());
    EXPECT_FALSE(f.bar->GetSizing());
    EXPECT_FALSE(f.bar->GetLineVisible());
    EXPECT_EQ(f.moved, 1);
    EXPECT_EQ(f.Grab(), before);
    f.Move(51, 50);
    f.Release(51, 50);
    EXPECT_EQ(f.first->GetWidth(), 100);
    EXPECT_EQ(f.second->GetWidth(), 50);
    EXPECT_EQ(f.moved, 1);
    // The edit line has its key handler back.
    f.edit->OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++keys; };
    f.edit->DeliverKey(WM_KEYDOWN, VK_ESCAPE, 0, QString());
    EXPECT_EQ(keys, 1);
}

TEST_F(FolvaneTest, SplitterAcrossChangesHeights)
{
    SplitForm f(alTop);
    EXPECT_EQ(f.bar->GetCursor(), crVSplit);
    f.bar->ResizeStyle = rsLine;
    f.Press(50, 1);
    f.Move(50, -19);
    f.Release(50, -19);
    EXPECT_EQ(f.first->GetHeight(), 80);
    EXPECT_EQ(f.second->GetHeight(), 70);
    f.bar->SetAlign(alLeft);
    EXPECT_EQ(f.bar->GetCursor(), crHSplit);
    f.bar->SetCursor(crDefault);
    f.bar->SetAlign(alTop);
    EXPECT_EQ(f.bar->GetCursor(), crDefault);
}
