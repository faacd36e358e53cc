#pragma once

// The string grid: a table of text cells with fixed header rows and columns, a current
// cell, a selected range and an in-place editor for the current cell. The grid draws
// itself; the editor is an edit laid over the cell while the grid is in editor mode.

#include "VclControls.h"
#include "VclStdCtrls.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace vcl {

class TCustomGrid;

enum TGridOption : unsigned {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14,
};
using TGridOptions = unsigned;

enum TGridDrawStateFlag : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1, gdFixed = 1u << 2 };
using TGridDrawState = unsigned;

// Columns Left..Right and rows Top..Bottom, both inclusive.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool Contains(int ACol, int ARow) const { return ACol >= Left && ACol <= Right && ARow >= Top && ARow <= Bottom; }
    bool operator==(const TGridRect&) const = default;
};

using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, QString& Value)>;
using TSetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, const QString& Value)>;

// The editor laid over the current cell. Enter ends the edit keeping the text, Esc ends
// it with the text it started with; the arrow keys up and down end it and move.
class TInplaceEdit : public TCustomEdit {
public:
    explicit TInplaceEdit(TCustomGrid* Grid);
    TCustomGrid* Grid() const { return grid_; }

protected:
    void Dispatch(TMessage& Message) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;

private:
    TCustomGrid* grid_;
};

class TCustomGrid : public TCustomControl {
public:
    explicit TCustomGrid(TComponent* AOwner);
    ~TCustomGrid() override;

    int GetColCount() const { return colCount_; }
    void SetColCount(int Value);
    int GetRowCount() const { return rowCount_; }
    void SetRowCount(int Value);
    int GetFixedCols() const { return fixedCols_; }
    void SetFixedCols(int Value);
    int GetFixedRows() const { return fixedRows_; }
    void SetFixedRows(int Value);
    int GetDefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int Value);
    int GetDefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int Value);
    int ColWidths(int Index) const;
    void SetColWidths(int Index, int Value);
    int RowHeights(int Index) const;
    void SetRowHeights(int Index, int Value);
    int GridLineWidth = 1;
    TGridOptions GetOptions() const { return options_; }
    void SetOptions(TGridOptions Value);
    TColor FixedColor = clBtnFace;

    // The current cell; moving it asks OnSelectCell, ends an edit and collapses the
    // selection to it. Only cells outside the fixed rows and columns can be current.
    int GetCol() const { return col_; }
    void SetCol(int Value) { FocusCell(Value, row_, true); }
    int GetRow() const { return row_; }
    void SetRow(int Value) { FocusCell(col_, Value, true); }
    TGridRect GetSelection() const { return selection_; }
    void SetSelection(const TGridRect& Value);

    // The cell's rectangle in client coordinates (empty outside the grid), and the cell
    // under a client point (false outside every cell).
    TRect CellRect(int ACol, int ARow) const;
    bool MouseToCell(int X, int Y, int& ACol, int& ARow) const;

    // The first row and column shown below and right of the fixed ones; the grid scrolls
    // by its scroll bars, the wheel, a moved current cell and a selection dragged over
    // its edges.
    int GetTopRow() const { return topRow_; }
    void SetTopRow(int Value);
    int GetLeftCol() const { return leftCol_; }
    void SetLeftCol(int Value);
    // The rows and columns that are shown whole below and right of the fixed ones.
    int VisibleRowCount() const;
    int VisibleColCount() const;

    bool GetEditorMode() const { return editorMode_; }
    void SetEditorMode(bool Value);
    // The editor, made on first use; null while none was made.
    TInplaceEdit* InplaceEditor() const { return editor_; }

    TSelectCellEvent OnSelectCell;
    TDrawCellEvent OnDrawCell;
    TGetEditEvent OnGetEditText;
    TSetEditEvent OnSetEditText;

protected:
    friend class TInplaceEdit;
    void Paint() override;
    void Dispatch(TMessage& Message) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Resize() override;
    void CreateWnd() override;

    // Fills the cell, draws its text (CellText) and then lets OnDrawCell draw over it.
    virtual void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState);
    virtual QString CellText(int ACol, int ARow) const { return QString(); }
    virtual bool SelectCell(int ACol, int ARow);
    virtual QString GetEditText(int ACol, int ARow);
    virtual void SetEditText(int ACol, int ARow, const QString& Value);
    virtual TInplaceEdit* CreateEditor();
    // Ends the edit: with Accept the editor's text goes to the cell.
    void HideEditor(bool Accept);
    void ShowEditor(const QString* StartText = nullptr);
    // Moves the current cell (clamped to the cells that can be current); with Collapse
    // the selection becomes that cell, otherwise it stretches from the anchor.
    bool FocusCell(int ACol, int ARow, bool Collapse);

private:
    void Clamp();
    TGridRect RangeFrom(int ACol, int ARow) const;
    // Where row ARow (column ACol) begins in the client area; -1 while it is scrolled out.
    int RowTop(int ARow) const;
    int ColLeft(int ACol) const;
    // The first row and column that may be shown first: the last ones stand at the end.
    int MaxTopRow() const;
    int MaxLeftCol() const;
    void ScrollInView(int ACol, int ARow);
    void UpdateScrollBars();

    int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
    int defaultColWidth_ = 64, defaultRowHeight_ = 24;
    QHash<int, int> colWidths_, rowHeights_;
    TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    int col_ = 1, row_ = 1;
    int topRow_ = 1, leftCol_ = 1;
    int anchorCol_ = 1, anchorRow_ = 1;
    TGridRect selection_{1, 1, 1, 1};
    bool editorMode_ = false;
    bool selecting_ = false;
    QString editStart_;
    TInplaceEdit* editor_ = nullptr;
};

class TDrawGrid : public TCustomGrid {
public:
    using TCustomGrid::TCustomGrid;
};

class TStringGrid : public TDrawGrid {
public:
    using TDrawGrid::TDrawGrid;
    QString Cells(int ACol, int ARow) const { return cells_.value(Key(ACol, ARow)); }
    void SetCells(int ACol, int ARow, const QString& Value);

protected:
    QString CellText(int ACol, int ARow) const override { return Cells(ACol, ARow); }
    QString GetEditText(int ACol, int ARow) override;
    void SetEditText(int ACol, int ARow, const QString& Value) override;

private:
    static qint64 Key(int ACol, int ARow) { return (qint64(ACol) << 32) | quint32(ARow); }
    QHash<qint64, QString> cells_;
};

} // namespace vcl
