#include "VclGrids.h"

#include "FolvaneTest.h"
#include "VclForms.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

using namespace vcl;

namespace {

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &up);
}

void Type(QWidget* w, const QString& text)
{
    for (QChar ch : text)
        Key(w, ch.unicode(), Qt::NoModifier, QString(ch));
}

class GridTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 400, 200);
        grid_ = new TStringGrid(form_.get());
        grid_->SetParent(form_.get());
        grid_->SetBounds(0, 0, 380, 180);
        grid_->SetColCount(4);
        grid_->SetRowCount(3);
        grid_->SetDefaultColWidth(60);
        grid_->SetDefaultRowHeight(24);
        grid_->SetOptions(grid_->GetOptions() | goEditing);
        grid_->SetCells(1, 1, QStringLiteral("apple"));
        grid_->SetCells(2, 1, QStringLiteral("pear"));
        form_->Show();
        grid_->SetFocus();
    }
    QWidget* Keys() const { return grid_->PaintWidget(); }
    QWidget* EditorKeys() const { return grid_->InplaceEditor()->LineEdit(); }

    std::unique_ptr<TForm> form_;
    TStringGrid* grid_ = nullptr;
};

} // namespace

TEST_F(GridTest, CellsAreLaidOutAndFoundByPosition)
{
    EXPECT_EQ(grid_->CellRect(0, 0), (TRect{0, 0, 60, 24}));
    grid_->SetColWidths(1, 100);
    EXPECT_EQ(grid_->CellRect(2, 1), (TRect{162, 25, 222, 49})) << "widths and one-pixel lines before it";
    EXPECT_EQ(grid_->CellRect(4, 0), TRect{});
    struct Row {
        int x, y, col, row;
    };
    for (const Row& row : {Row{0, 0, 0, 0}, Row{60, 24, 0, 0}, Row{61, 25, 1, 1}, Row{161, 49, 1, 1},
                           Row{162, 50, 2, 2}, Row{500, 10, -1, -1}, Row{10, 200, -1, -1}}) {
        int c = 0, r = 0;
        EXPECT_EQ(grid_->MouseToCell(row.x, row.y, c, r), row.col >= 0) << row.x << "," << row.y;
        EXPECT_EQ(c, row.col) << row.x << "," << row.y;
        EXPECT_EQ(r, row.row) << row.x << "," << row.y;
    }

    // Fixed cells in the button colour, the current one unmarked, the rest of a range in
    // the highlight.
    grid_->SetSelection(TGridRect{1, 1, 2, 2});
    const QImage img = grid_->PaintWidget()->grab().toImage();
    EXPECT_EQ(img.pixelColor(30, 12), ColorToQColor(clBtnFace));
    EXPECT_EQ(img.pixelColor(100, 60), ColorToQColor(clHighlight)) << "(1, 2) is selected";
    EXPECT_EQ(img.pixelColor(200, 60), ColorToQColor(clWindow)) << "(2, 2) is the current cell";
    EXPECT_EQ(img.pixelColor(250, 30), ColorToQColor(clWindow)) << "(3, 1) is not selected";
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndStretchARange)
{
    QList<QPoint> asked;
    grid_->OnSelectCell = [&](TObject*, int c, int r, bool& can) {
        asked.append(QPoint(c, r));
        can = !(c == 3 && r == 2);
    };
    Key(Keys(), Qt::Key_Right);
    Key(Keys(), Qt::Key_Down);
    EXPECT_EQ(grid_->GetCol(), 2);
    EXPECT_EQ(grid_->GetRow(), 2);
    Key(Keys(), Qt::Key_Down); // past the last row: stays
    EXPECT_EQ(grid_->GetRow(), 2);
    Key(Keys(), Qt::Key_Right); // refused by the handler
    EXPECT_EQ(grid_->GetCol(), 2);
    EXPECT_EQ(asked.last(), QPoint(3, 2));
    Key(Keys(), Qt::Key_Left);
    Key(Keys(), Qt::Key_Left); // the fixed column cannot be current
    EXPECT_EQ(grid_->GetCol(), 1);
    EXPECT_EQ(grid_->GetSelection(), (TGridRect{1, 2, 1, 2}));

    Key(Keys(), Qt::Key_Up, Qt::ShiftModifier);
    Key(Keys(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid_->GetSelection(), (TGridRect{1, 1, 2, 2}));
    EXPECT_EQ(grid_->GetCol(), 2);
    EXPECT_EQ(grid_->GetRow(), 1);
    Key(Keys(), Qt::Key_Down);
    EXPECT_EQ(grid_->GetSelection(), (TGridRect{2, 2, 2, 2}));
}

TEST_F(GridTest, TheInPlaceEditorEditsTheCurrentCell)
{
    QStringList set;
    grid_->OnSetEditText = [&](TObject*, int c, int r, const QString& v) {
        set << QStringLiteral("%1,%2=%3").arg(c).arg(r).arg(v);
    };

    // A typed character starts the editor with it in place of the text; Enter keeps it.
    Type(Keys(), QStringLiteral("k"));
    ASSERT_TRUE(grid_->GetEditorMode());
    TInplaceEdit* editor = grid_->InplaceEditor();
    EXPECT_TRUE(editor->GetVisible());
    EXPECT_EQ(editor->BoundsRect(), grid_->CellRect(1, 1));
    Type(EditorKeys(), QStringLiteral("iwi"));
    Key(EditorKeys(), Qt::Key_Return);
    EXPECT_FALSE(grid_->GetEditorMode());
    EXPECT_FALSE(editor->GetVisible());
    EXPECT_EQ(grid_->Cells(1, 1), QStringLiteral("kiwi"));
    EXPECT_EQ(set, QStringList{QStringLiteral("1,1=kiwi")});

    // F2 edits the text as it is; Esc gives it back.
    Key(Keys(), Qt::Key_Right);
    Key(Keys(), Qt::Key_F2);
    ASSERT_TRUE(grid_->GetEditorMode());
    EXPECT_EQ(editor->GetText(), QStringLiteral("pear"));
    editor->SetText(QStringLiteral("plum"));
    Key(EditorKeys(), Qt::Key_Escape);
    EXPECT_EQ(grid_->Cells(2, 1), QStringLiteral("pear"));
    EXPECT_EQ(set.size(), 1);

    // Down ends the edit, keeps the text and moves; a limit on the editor holds.
    Key(Keys(), Qt::Key_Return);
    ASSERT_TRUE(grid_->GetEditorMode());
    editor->SetMaxLength(3);
    editor->SetText(QStringLiteral("peach"));
    Key(EditorKeys(), Qt::Key_Down);
    EXPECT_FALSE(grid_->GetEditorMode());
    EXPECT_EQ(grid_->Cells(2, 1), QStringLiteral("pea"));
    EXPECT_EQ(grid_->GetRow(), 2);

    // Without the editing option nothing opens the editor.
    grid_->SetOptions(grid_->GetOptions() & ~goEditing);
    Type(Keys(), QStringLiteral("z"));
    Key(Keys(), Qt::Key_F2);
    EXPECT_FALSE(grid_->GetEditorMode());
    EXPECT_TRUE(grid_->Cells(2, 2).isEmpty());
}

TEST_F(GridTest, RowsAndColumnsPastTheClientAreaAreReachedByScrolling)
{
    // Thirty rows of 25 pixels (with their lines), the fixed one included, in a client
    // area that shows the fixed row and a few more; twelve columns of 61.
    grid_->SetRowCount(30);
    grid_->SetColCount(12);
    grid_->SetCells(1, 29, QStringLiteral("last"));
    grid_->PaintWidget()->grab();
    const int rows = grid_->VisibleRowCount();
    ASSERT_GT(rows, 2);
    ASSERT_LT(rows, 29);
    EXPECT_EQ(grid_->GetTopRow(), 1);

    // The current cell moved below the last row shown brings its row in at the bottom.
    for (int i = 0; i < rows; ++i)
        Key(Keys(), Qt::Key_Down);
    EXPECT_EQ(grid_->GetRow(), rows + 1);
    EXPECT_EQ(grid_->GetTopRow(), 2);
    EXPECT_TRUE(grid_->CellRect(1, 1).IsEmpty()) << "row 1 is scrolled out";
    EXPECT_EQ(grid_->CellRect(1, 2).Top, 25) << "row 2 stands under the fixed row";
    int c = 0, r = 0;
    ASSERT_TRUE(grid_->MouseToCell(70, 30, c, r));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(grid_->CellRect(0, 0).Top, 0) << "the fixed row stays";

    // The bar's end shows the last row at the bottom, and no further.
    win::SendMessage(grid_->Handle(), WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    EXPECT_EQ(grid_->GetTopRow(), 30 - rows);
    EXPECT_LE(grid_->CellRect(1, 29).Bottom, grid_->ClientHeight());
    win::SendMessage(grid_->Handle(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(grid_->GetTopRow(), 30 - rows);
    SCROLLINFO si;
    si.fMask = SIF_POS | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(grid_->Handle(), SB_VERT, &si));
    EXPECT_EQ(si.nPos, 30 - rows - 1);
    EXPECT_EQ(int(si.nPage), rows);

    // A range dragged with the button down over the fixed row scrolls up one row at each
    // move; past the right edge, one column to the right.
    const int top = grid_->GetTopRow();
    QWidget* w = grid_->PaintWidget();
    const QPoint start(70, 40);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), QPointF(w->mapToGlobal(start)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    for (const QPoint at : {QPoint(70, 10), QPoint(71, 10)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }
    EXPECT_EQ(grid_->GetTopRow(), top - 2);
    const QPoint right(grid_->ClientWidth() + 5, 40);
    QMouseEvent past(QEvent::MouseMove, QPointF(right), QPointF(w->mapToGlobal(right)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &past);
    EXPECT_EQ(grid_->GetLeftCol(), 2) << "the mouse is the grid's while its button is held, over its scroll bar too";
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(right), QPointF(w->mapToGlobal(right)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    EXPECT_EQ(grid_->GetSelection().Top, top - 2) << "the range reaches the row scrolled in";

    // Fewer rows again: the top comes back so that no empty space is left below.
    grid_->SetRowCount(3);
    EXPECT_EQ(grid_->GetTopRow(), 1);
}
