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
