/*
 * Drives a combo-style head panel on a shown form with synthetic mouse messages and checks its
 * painting, hit areas, hints, title fitting and item selection. The head picture encodes its own
 * coordinates in its colours, so one grabbed pixel tells which source column and which half were
 * painted there. A fixture struct builds form, panel and picture; the tests then send messages and
 * read back state, pixels or recorded events. Several tests run as one long sequence, so later
 * expectations build on the settings made earlier.
 */
#include "FolvaneTest.h"

#include "OstPanelLayoutCtl.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMenus.h"
#include "VclMessages.h"

#include <QAction>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

using namespace vcl;

namespace {

// A head picture of 100 by 40 pixels whose every pixel tells its place: red is the
// column (0..99), green 100 in the upper and 200 in the lower half.
void HeadPicture(TPicture& picture)
{
    // Columns stop at 99, so each fits the red channel unchanged. Each half is 20 rows high, which
    // is the head height the tests expect.
    TBitmap bmp(100, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            bmp.GetCanvas()->SetPixel(x, y, RGB(x, y < 20 ? 100 : 200, 0));
    picture.SetGraphic(&bmp);
}

int Column(QRgb p) { return qRed(p); }

// The form is declared before the panel because members are initialised in that order and the
// panel's constructor takes the form's address.
struct HeadForm {
    TForm form{nullptr};
    TOstLayoutComboBoxHeadPopupPanel* panel = new TOstLayoutComboBoxHeadPopupPanel(&form);
    HeadForm()
    {
        form.SetBounds(0, 0, 300, 200);
        panel->SetParent(&form);
        // A width of 202 leaves a head of 200: one pixel stays free on each side.
        panel->SetBounds(10, 10, 202, 120);
        TPicture picture;
        HeadPicture(picture);
        panel->SetHeadPicture(&picture);
        form.Show();
    }
    QImage Grab() { return panel->PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void Click(int x, int y)
    {
        // The button flag is set only for the press; on release the button is no longer held, so
        // the flags are 0.
        panel->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(x, y));
        panel->Perform(WM_LBUTTONUP, 0, PointToLParam(x, y));
    }
};

} // namespace

TEST_F(FolvaneTest, HeadPanelComposesItsHeadFromThePicture)
{
    HeadForm f;
    TOstLayoutComboBoxHeadPopupPanel* p = f.panel;
    ASSERT_TRUE(p->GetHeadBuilt());
    EXPECT_EQ(p->GetHeadWidth(), 200);
    EXPECT_EQ(p->GetHeadHeight(), 20);
    // Without the drop-down arrow the right part is the grip and the shadow.
    EXPECT_EQ(p->GetTitleRight(), 200 - 32);
    QImage shot = f.Grab();
    // The head sits at (1, 1): the left edge, the stretched column, the right part.
    EXPECT_EQ(Column(shot.pixel(1, 5)), 0);
    // Screen x is head x plus 1. Head columns 1 to 167 all repeat source column 1; from head
    // column 168 the last 32 source columns follow unstretched, so pixel 169 shows 100 - 32 = 68.
    EXPECT_EQ(Column(shot.pixel(2, 5)), 1);
    EXPECT_EQ(Column(shot.pixel(168, 5)), 1);
    EXPECT_EQ(Column(shot.pixel(169, 5)), 68);
    EXPECT_EQ(Column(shot.pixel(200, 5)), 99);
    EXPECT_EQ(qGreen(shot.pixel(100, 5)), 100);
    // Children go below the head.
    EXPECT_EQ(p->Padding()->Top(), 21);
    EXPECT_EQ(p->Padding()->Left(), 2);

    p->SetHeadComboBoxType(true);
    EXPECT_EQ(p->GetTitleRight(), 200 - 47);
    shot = f.Grab();
    // The right part is now 47 wide: head column 153 lies at pixel 154 and shows source column 100
    // - 47 = 53.
    EXPECT_EQ(Column(shot.pixel(154, 5)), 53);

    // While pressed on the title area the lower half is shown; leaving ends it.
    p->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(50, 10));
    EXPECT_TRUE(p->GetPressed());
    EXPECT_EQ(qGreen(f.Grab().pixel(100, 5)), 200);
    p->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(p->GetPressed());
    EXPECT_EQ(qGreen(f.Grab().pixel(100, 5)), 100);
    p->Perform(WM_LBUTTONUP, 0, PointToLParam(50, 10));

    // A wider panel composes a wider head.
    p->SetWidth(302);
    // Painting comes before the width is read; the new head is 302 - 2 = 300 wide.
    f.Grab();
    EXPECT_EQ(p->GetHeadWidth(), 300);
}

TEST_F(FolvaneTest, HeadPanelHitTestAndDragArea)
{
    HeadForm f;
    TOstLayoutComboBoxHeadPanel* p = f.panel;
    struct Case {
        int x, y, result;
    } cases[] = {
        {0, 5, 0}, {1, 5, 1}, {167, 5, 1}, {168, 5, 2}, {199, 5, 2}, {200, 5, 0},
        {5, 0, 0}, {5, 1, 1}, {5, 19, 1}, {5, 20, 0},
    };
    // The cases sit on both sides of each border: 0 is outside the head, 1 the title area, 2 the
    // drag area.
    for (const Case& c : cases)
        EXPECT_EQ(p->HeadHitTest(c.x, c.y), c.result) << c.x << "," << c.y;
    p->SetHintComboBox(QStringLiteral("Choose"));
    p->SetHintDragArea(QStringLiteral("Drag"));
    p->Perform(WM_MOUSEMOVE, 0, PointToLParam(50, 10));
    EXPECT_EQ(p->Hint, QStringLiteral("Choose"));
    EXPECT_TRUE(p->GetShowHint());
    p->Perform(WM_MOUSEMOVE, 0, PointToLParam(180, 10));
    EXPECT_EQ(p->Hint, QStringLiteral("Drag"));
    p->Perform(WM_MOUSEMOVE, 0, PointToLParam(50, 60));
    // Row 60 is below the head, so the hint is cleared and switched off.
    EXPECT_TRUE(p->Hint.isEmpty());
    EXPECT_FALSE(p->GetShowHint());
}

TEST_F(FolvaneTest, HeadTitleIsCutToItsRectangle)
{
    TBitmap bmp(10, 10);
    TCanvas* c = bmp.GetCanvas();
    const QString title = QStringLiteral("Product manuals of the year");
    const int full = c->TextWidth(title);
    // A width exactly equal to the title's still fits.
    EXPECT_EQ(OstLayoutFitTitle(c, title, full), title);
    const QString cut = OstLayoutFitTitle(c, title, full / 2);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("...")));
    EXPECT_LE(c->TextWidth(cut), full / 2);
    EXPECT_TRUE(title.startsWith(cut.chopped(3)));
    // The character at cut.size() - 3 is the first one dropped. For "Prod..." that is index 4, the
    // "u"; putting it back must overflow, which proves the cut is the longest that fits.
    EXPECT_GT(c->TextWidth(cut.chopped(3) + title.at(cut.size() - 3) + QStringLiteral("...")), full / 2);
    // Narrower than "...": the cut title alone.
    const int dots = c->TextWidth(QStringLiteral("..."));
    const QString bare = OstLayoutFitTitle(c, title, dots - 1);
    EXPECT_FALSE(bare.contains(QStringLiteral("...")));
    EXPECT_LE(c->TextWidth(bare), dots - 1);
}

TEST_F(FolvaneTest, HeadPopupPanelKeepsTheChosenItem)
{
    HeadForm f;
    TOstLayoutComboBoxHeadPopupPanel* p = f.panel;
    p->SetHeadComboBoxType(true);
    QList<int> changing;
    int changed = 0;
    p->OnChanging = [&](TObject*, int index) { changing.append(index); };
    p->OnChange = [&](TObject*) { ++changed; };
    p->Items()->Add(QStringLiteral("Bookmarks"), QStringLiteral("bm"), true);
    p->Items()->Add(QStringLiteral("Comments"), QStringLiteral("cm"), false);
    p->Items()->Add(QStringLiteral("Check lists"), QStringLiteral("cl"), true);
    EXPECT_EQ(p->GetItemIndex(), -1);
    p->SetItemIndex(2);
    EXPECT_EQ(changing, QList<int>{2});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(p->GetHintComboBox(), QStringLiteral("Check lists"));
    // Choosing the current item again raises no second change event.
    p->SetItemIndex(2);
    EXPECT_EQ(changed, 1);

    // A click on the title area opens the enabled items, the chosen one checked.
    TRect clicked;
    p->OnClickComboBox = [&](TObject*, const TRect& r) { clicked = r; };
    QStringList shown;
    QList<bool> checked;
    p->HeadMenu()->PopupHandler = [&](QMenu* menu) -> TMenuItem* {
        for (QAction* a : menu->actions()) {
            shown.append(a->text());
            checked.append(a->isChecked());
        }
        // The handler's return value stands for the user's choice, here the first menu entry.
        return p->HeadMenu()->Items()->Items(0);
    };
    f.Click(50, 10);
    // The right edge is 168, not the title's 153, so the rectangle takes in the drop-down arrow.
    EXPECT_EQ(clicked, Rect(1, 1, 200 - 31 - 1, 19));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Bookmarks"), QStringLiteral("Check lists")}));
    EXPECT_EQ(checked, (QList<bool>{false, true}));
    EXPECT_EQ(p->GetItemIndex(), 0);
    QString title;
    p->GetTitle(title);
    EXPECT_EQ(title, QStringLiteral("Bookmarks"));

    // A click on the grip opens nothing.
    shown.clear();
    f.Click(180, 10);
    EXPECT_TRUE(shown.isEmpty());

    // Items removed past the selection move it to the last; none left, to -1.
    p->SetItemIndex(2);
    p->Items()->Delete(2);
    // The selection falls back to index 1 although that item is disabled and missing from the
    // menu.
    EXPECT_EQ(p->GetItemIndex(), 1);
    p->Items()->Clear();
    EXPECT_EQ(p->GetItemIndex(), -1);
    p->GetTitle(title);
    EXPECT_TRUE(title.isEmpty());
    EXPECT_TRUE(p->GetHintComboBox().isEmpty());
}
