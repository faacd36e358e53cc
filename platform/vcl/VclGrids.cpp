/*
 * Runs a scrolling cell grid and the edit control laid over its current cell. Keys, clicks and
 * drags end in FocusCell, which asks SelectCell, closes an open edit, moves the current cell,
 * rebuilds the selection from the anchor and scrolls the cell into view. Counts, fixed parts,
 * options and resizing go through Clamp, which brings the current cell and the scroll position
 * back into range. Painting, hit testing and CellRect share one layout: the fixed rows and columns
 * first, then those from topRow_ and leftCol_ on. An edit must end before col_, row_ or the scroll
 * position changes, because HideEditor writes the text to the cell those fields name. The string
 * grid adds a sparse store of texts behind the drawing and editing hooks.
 */
#include "VclGrids.h"

#include "VclForms.h"

#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------------------------------
// TInplaceEdit

TInplaceEdit::TInplaceEdit(TCustomGrid* Grid) : TCustomEdit(Grid), grid_(Grid)
{
    // The editor stays hidden and out of the tab order until ShowEditor places it over a cell.
    AutoSelect = false;
    SetTabStop(false);
    SetVisible(false);
}

void TInplaceEdit::Dispatch(TMessage& M)
{
    // Claims the keys that dialog navigation would otherwise take, so that Enter, Esc and the
    // arrows reach KeyDown.
    if (M.Msg == WM_GETDLGCODE) {
        M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
        return;
    }
    TCustomEdit::Dispatch(M);
}

void TInplaceEdit::KeyDown(WORD& Key, TShiftState Shift)
{
    // The base class sees the key first and may change it through the reference; the switch acts
    // on what is left.
    TCustomEdit::KeyDown(Key, Shift);
    switch (Key) {
    case VK_RETURN:
        Key = 0;
        grid_->HideEditor(true);
        break;
    case VK_ESCAPE:
        Key = 0;
        grid_->HideEditor(false);
        break;
    case VK_UP:
    case VK_DOWN: {
        // The step is worked out before Key is cleared, since afterwards the test for VK_UP would
        // fail and both keys would move down.
        const int step = Key == VK_UP ? -1 : 1;
        Key = 0;
        // Ending the edit first stores the text in the cell it belongs to, even when the move is
        // then refused or clamped back to the same cell.
        grid_->HideEditor(true);
        grid_->FocusCell(grid_->GetCol(), grid_->GetRow() + step, true);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// TCustomGrid

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetTabStop(true);
    SetColor(clWindow);
    SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() = default;

void TCustomGrid::SetColCount(int Value)
{
    // At least one column remains, and at least one of them is not fixed. The clamps elsewhere
    // rely on fixedCols_ <= colCount_ - 1: a Value of 0 gives one column and no fixed ones.
    colCount_ = std::max(Value, 1);
    fixedCols_ = std::min(fixedCols_, colCount_ - 1);
    Clamp();
}

void TCustomGrid::SetRowCount(int Value)
{
    // The same rule as for columns: one row at least, and one row outside the fixed ones.
    rowCount_ = std::max(Value, 1);
    fixedRows_ = std::min(fixedRows_, rowCount_ - 1);
    Clamp();
}

void TCustomGrid::SetFixedCols(int Value)
{
    fixedCols_ = std::clamp(Value, 0, colCount_ - 1);
    Clamp();
}

void TCustomGrid::SetFixedRows(int Value)
{
    fixedRows_ = std::clamp(Value, 0, rowCount_ - 1);
    Clamp();
}

void TCustomGrid::SetDefaultColWidth(int Value)
{
    defaultColWidth_ = std::max(Value, 0);
    // A new default applies to every column, so the widths set one by one are dropped.
    colWidths_.clear();
    Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int Value)
{
    defaultRowHeight_ = std::max(Value, 0);
    rowHeights_.clear();
    Invalidate();
}

int TCustomGrid::ColWidths(int Index) const
{
    // Only columns with a width of their own are in the hash; the others take the default.
    return colWidths_.value(Index, defaultColWidth_);
}

void TCustomGrid::SetColWidths(int Index, int Value)
{
    if (Index < 0 || Index >= colCount_)
        return;
    // A negative width becomes 0. Such a column still takes up its grid line in the layout.
    colWidths_[Index] = std::max(Value, 0);
    Invalidate();
}

int TCustomGrid::RowHeights(int Index) const
{
    return rowHeights_.value(Index, defaultRowHeight_);
}

void TCustomGrid::SetRowHeights(int Index, int Value)
{
    if (Index < 0 || Index >= rowCount_)
        return;
    rowHeights_[Index] = std::max(Value, 0);
    Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions Value)
{
    options_ = Value;
    // The edit is ended before Clamp, which may move the current cell.
    if (!(options_ & goEditing) && editorMode_)
        HideEditor(true);
    Clamp();
}

// Restores the invariants after a change of size, counts or options. If the current cell had to
// move or fell outside the selection, the selection collapses to it. With goRowSelect it is
// rebuilt each time, because its right end depends on colCount_.
void TCustomGrid::Clamp()
{
    const int c = std::clamp(col_, fixedCols_, colCount_ - 1);
    const int r = std::clamp(row_, fixedRows_, rowCount_ - 1);
    if (c != col_ || r != row_ || !selection_.Contains(c, r) || (options_ & goRowSelect)) {
        // The anchor is set before RangeFrom, which reads it.
        col_ = anchorCol_ = c;
        row_ = anchorRow_ = r;
        selection_ = RangeFrom(c, r);
    }
    // The upper bounds are never below the fixed counts, so the ranges are valid even when no row
    // or column fits.
    topRow_ = std::clamp(topRow_, fixedRows_, MaxTopRow());
    leftCol_ = std::clamp(leftCol_, fixedCols_, MaxLeftCol());
    UpdateScrollBars();
    Invalidate();
}

// ---- Scrolling ----

int TCustomGrid::RowTop(int ARow) const
{
    // Fixed rows never scroll, so only the rows between them and topRow_ are hidden. With 24-pixel
    // rows, a line of 1, one fixed row and topRow_ 3, row 2 gives -1 and row 4 gives 25 + 25 = 50.
    if (ARow >= fixedRows_ && ARow < topRow_)
        return -1;
    int y = 0;
    for (int r = 0; r < std::min(ARow, fixedRows_); ++r)
        y += RowHeights(r) + GridLineWidth;
    for (int r = topRow_; r < ARow; ++r)
        y += RowHeights(r) + GridLineWidth;
    return y;
}

int TCustomGrid::ColLeft(int ACol) const
{
    if (ACol >= fixedCols_ && ACol < leftCol_)
        return -1;
    int x = 0;
    for (int c = 0; c < std::min(ACol, fixedCols_); ++c)
        x += ColWidths(c) + GridLineWidth;
    for (int c = leftCol_; c < ACol; ++c)
        x += ColWidths(c) + GridLineWidth;
    return x;
}

// Counts from the current topRow_, so the result can change with scrolling when heights differ. It
// can be 0 in a small window, and callers that need a step raise it to 1.
int TCustomGrid::VisibleRowCount() const
{
    int y = 0;
    for (int r = 0; r < fixedRows_; ++r)
        y += RowHeights(r) + GridLineWidth;
    int count = 0;
    for (int r = topRow_; r < rowCount_; ++r) {
        y += RowHeights(r) + GridLineWidth;
        // The line under the last row may be cut off. With 24-pixel rows, a line of 1 and one
        // fixed row, a client height of 99 holds three rows, ending at 100 - 1 = 99.
        if (y - GridLineWidth > ClientHeight())
            break;
        ++count;
    }
    return count;
}

int TCustomGrid::VisibleColCount() const
{
    int x = 0;
    for (int c = 0; c < fixedCols_; ++c)
        x += ColWidths(c) + GridLineWidth;
    int count = 0;
    for (int c = leftCol_; c < colCount_; ++c) {
        x += ColWidths(c) + GridLineWidth;
        if (x - GridLineWidth > ClientWidth())
            break;
        ++count;
    }
    return count;
}

int TCustomGrid::MaxTopRow() const
{
    // From the last row upwards, as many as the client area takes below the fixed rows.
    int room = ClientHeight();
    // With five 24-pixel rows, one of them fixed, a line of 1 and a client height of 120, 95
    // pixels remain. Rows 4, 3 and 2 take 25 each, the last 20 are too few for row 1, and the
    // result is 2.
    for (int r = 0; r < fixedRows_; ++r)
        room -= RowHeights(r) + GridLineWidth;
    int top = rowCount_;
    while (top > fixedRows_ && room >= RowHeights(top - 1) + GridLineWidth - (top == rowCount_ ? GridLineWidth : 0)) {
        room -= RowHeights(top - 1) + GridLineWidth;
        --top;
    }
    // If not even the last row fits, top is still rowCount_; the clamp makes the last row the
    // answer, so there is always a valid row to show.
    return std::clamp(top, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
}

int TCustomGrid::MaxLeftCol() const
{
    // Works as MaxTopRow does, from the last column leftwards.
    int room = ClientWidth();
    for (int c = 0; c < fixedCols_; ++c)
        room -= ColWidths(c) + GridLineWidth;
    int left = colCount_;
    while (left > fixedCols_ && room >= ColWidths(left - 1) + GridLineWidth - (left == colCount_ ? GridLineWidth : 0)) {
        room -= ColWidths(left - 1) + GridLineWidth;
        --left;
    }
    return std::clamp(left, fixedCols_, std::max(fixedCols_, colCount_ - 1));
}

void TCustomGrid::SetTopRow(int Value)
{
    const int top = std::clamp(Value, fixedRows_, MaxTopRow());
    if (top == topRow_)
        return;
    // The editor was placed by the cell's rectangle when it opened and does not follow scrolling,
    // so the edit is kept and closed before the grid moves under it.
    if (editorMode_)
        HideEditor(true);
    topRow_ = top;
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetLeftCol(int Value)
{
    const int left = std::clamp(Value, fixedCols_, MaxLeftCol());
    if (left == leftCol_)
        return;
    if (editorMode_)
        HideEditor(true);
    leftCol_ = left;
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::ScrollInView(int ACol, int ARow)
{
    // Fixed rows are always in place and need no scrolling.
    if (ARow >= fixedRows_) {
        // Scrolls no further than needed: up, the row becomes the first one; down, it becomes the
        // last whole one. With topRow_ 1 and three rows visible, row 5 gives a top of 5 - 3 + 1 =
        // 3.
        if (ARow < topRow_)
            SetTopRow(ARow);
        else if (ARow >= topRow_ + std::max(VisibleRowCount(), 1))
            SetTopRow(ARow - std::max(VisibleRowCount(), 1) + 1);
    }
    if (ACol >= fixedCols_) {
        if (ACol < leftCol_)
            SetLeftCol(ACol);
        else if (ACol >= leftCol_ + std::max(VisibleColCount(), 1))
            SetLeftCol(ACol - std::max(VisibleColCount(), 1) + 1);
    }
}

void TCustomGrid::UpdateScrollBars()
{
    // Setters may run before the window exists; CreateWnd calls this again once it does.
    if (!HandleAllocated() || Destroying())
        return;
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // Positions count from the first row that is not fixed, and nMax is inclusive. Five rows with
    // one fixed give a range of 0 to 3, and topRow_ 1 stands at position 0.
    si.nMax = std::max(0, rowCount_ - fixedRows_ - 1);
    si.nPage = UINT(std::max(VisibleRowCount(), 1));
    si.nPos = topRow_ - fixedRows_;
    SetScrollInfo(WindowHandle(), SB_VERT, &si, true);
    // The mask and the minimum stay as set for the vertical bar.
    si.nMax = std::max(0, colCount_ - fixedCols_ - 1);
    si.nPage = UINT(std::max(VisibleColCount(), 1));
    si.nPos = leftCol_ - fixedCols_;
    SetScrollInfo(WindowHandle(), SB_HORZ, &si, true);
}

void TCustomGrid::Resize()
{
    TCustomControl::Resize();
    // A larger client area lowers the last allowed top row and left column, so the scroll position
    // may have to go back.
    Clamp();
}

void TCustomGrid::CreateWnd()
{
    TCustomControl::CreateWnd();
    UpdateScrollBars();
}

TGridRect TCustomGrid::RangeFrom(int ACol, int ARow) const
{
    // The cell may lie on either side of the anchor: anchor column 3 and cell column 1 give
    // columns 1 to 3.
    TGridRect r{std::min(anchorCol_, ACol), std::min(anchorRow_, ARow), std::max(anchorCol_, ACol),
                std::max(anchorRow_, ARow)};
    if (options_ & goRowSelect) {
        r.Left = fixedCols_;
        r.Right = colCount_ - 1;
    }
    return r;
}

void TCustomGrid::SetSelection(const TGridRect& Value)
{
    // Corners may come in any order and are clamped to the cells outside the fixed ones. The top
    // left becomes the anchor and the bottom right the current cell, without asking SelectCell or
    // scrolling.
    TGridRect v{std::clamp(std::min(Value.Left, Value.Right), fixedCols_, colCount_ - 1),
                std::clamp(std::min(Value.Top, Value.Bottom), fixedRows_, rowCount_ - 1),
                std::clamp(std::max(Value.Left, Value.Right), fixedCols_, colCount_ - 1),
                std::clamp(std::max(Value.Top, Value.Bottom), fixedRows_, rowCount_ - 1)};
    // Must come before col_ and row_ change, or the text would go to the new cell.
    if (editorMode_)
        HideEditor(true);
    anchorCol_ = v.Left;
    anchorRow_ = v.Top;
    col_ = v.Right;
    row_ = v.Bottom;
    selection_ = RangeFrom(col_, row_);
    Invalidate();
}

TRect TCustomGrid::CellRect(int ACol, int ARow) const
{
    if (ACol < 0 || ACol >= colCount_ || ARow < 0 || ARow >= rowCount_)
        return TRect{};
    const int x = ColLeft(ACol), y = RowTop(ARow);
    // A scrolled-out cell gives an empty rectangle too, not only one outside the grid.
    if (x < 0 || y < 0)
        return TRect{};
    return TRect{x, y, x + ColWidths(ACol), y + RowHeights(ARow)};
}

bool TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const
{
    ACol = ARow = -1;
    if (X < 0 || Y < 0)
        return false;
    // The fixed columns, then the columns from the first one shown.
    for (int c = fixedCols_ > 0 ? 0 : leftCol_, x = 0; c < colCount_;
         c = c + 1 == fixedCols_ ? std::max(leftCol_, c + 1) : c + 1) {
        // The grid line counts as part of the cell before it. With a 64-pixel first column and a
        // line of 1, X 64 is still that column and X 65 the next one shown.
        x += ColWidths(c) + GridLineWidth;
        if (X < x) {
            ACol = c;
            break;
        }
    }
    for (int r = fixedRows_ > 0 ? 0 : topRow_, y = 0; r < rowCount_;
         r = r + 1 == fixedRows_ ? std::max(topRow_, r + 1) : r + 1) {
        y += RowHeights(r) + GridLineWidth;
        if (Y < y) {
            ARow = r;
            break;
        }
    }
    // A point that hits a column but no row, or the reverse, resets both outputs to -1.
    if (ACol < 0 || ARow < 0) {
        ACol = ARow = -1;
        return false;
    }
    return true;
}

bool TCustomGrid::SelectCell(int ACol, int ARow)
{
    // Without a handler every cell may be selected.
    bool can = true;
    if (OnSelectCell)
        OnSelectCell(this, ACol, ARow, can);
    return can;
}

bool TCustomGrid::FocusCell(int ACol, int ARow, bool Collapse)
{
    const int c = std::clamp(ACol, fixedCols_, colCount_ - 1);
    const int r = std::clamp(ARow, fixedRows_, rowCount_ - 1);
    // Asks only when the cell really changes. A refusal returns before anything is touched, so an
    // open edit stays open.
    if ((c != col_ || r != row_) && !SelectCell(c, r))
        return false;
    if (editorMode_)
        HideEditor(true);
    col_ = c;
    row_ = r;
    // Without goRangeSelect the anchor follows the cell even if the caller wanted to extend the
    // selection.
    if (Collapse || !(options_ & goRangeSelect)) {
        anchorCol_ = c;
        anchorRow_ = r;
    }
    selection_ = RangeFrom(c, r);
    ScrollInView(c, r);
    Invalidate();
    // Comes after scrolling, because the editor is placed by the cell's position at that moment.
    // Without goEditing, ShowEditor does nothing.
    if (options_ & goAlwaysShowEditor)
        ShowEditor();
    return true;
}

QString TCustomGrid::GetEditText(int ACol, int ARow)
{
    // This class stores no text, so the value starts empty and the handler may fill it in.
    QString value;
    if (OnGetEditText)
        OnGetEditText(this, ACol, ARow, value);
    return value;
}

void TCustomGrid::SetEditText(int ACol, int ARow, const QString& Value)
{
    if (OnSetEditText)
        OnSetEditText(this, ACol, ARow, Value);
}

// ShowEditor calls this while there is no editor and uses the result at once, so an override must
// not return null.
TInplaceEdit* TCustomGrid::CreateEditor()
{
    return new TInplaceEdit(this);
}

void TCustomGrid::SetEditorMode(bool Value)
{
    if (Value)
        ShowEditor();
    else
        HideEditor(true);
}

void TCustomGrid::ShowEditor(const QString* StartText)
{
    if (!(options_ & goEditing) || col_ < fixedCols_ || row_ < fixedRows_)
        return;
    if (!editor_) {
        editor_ = CreateEditor();
        editor_->SetParent(this);
    }
    // Keeps the cell's own text even when a typed character opens the editor, so HideEditor sees
    // that character as a change.
    editStart_ = GetEditText(col_, row_);
    editorMode_ = true;
    editor_->SetBoundsRect(CellRect(col_, row_));
    if (StartText) {
        // A typed character replaces the cell's text.
        editor_->SetText(*StartText);
        // The caret goes behind the typed character, so that further typing continues it.
        editor_->SetSelStart(int(StartText->size()));
    } else {
        editor_->SetText(editStart_);
        editor_->SelectAll();
    }
    // Filling in the text is not a change by the user. HideEditor compares texts and does not read
    // this flag.
    editor_->Modified = false;
    editor_->SetVisible(true);
    if (Focused() || GetParentForm())
        editor_->SetFocus();
    Invalidate();
}

void TCustomGrid::HideEditor(bool Accept)
{
    if (!editorMode_)
        return;
    // Cleared first, so that a nested call, such as from a handler that moves the cell, returns at
    // once.
    editorMode_ = false;
    const QString text = editor_->GetText();
    // Read before hiding, which can take the focus away. The grid takes the focus only from its
    // own editor, not from another control.
    const bool focused = editor_->Focused();
    editor_->SetVisible(false);
    if (focused)
        SetFocus();
    // Unchanged text is not written back, so OnSetEditText does not fire for an edit that changed
    // nothing.
    if (Accept && text != editStart_)
        SetEditText(col_, row_, text);
    Invalidate();
}

void TCustomGrid::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_GETDLGCODE:
        // Enter opens the editor when goEditing is set, so only then are all keys claimed from the
        // dialog.
        M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | ((options_ & goEditing) ? DLGC_WANTALLKEYS : 0);
        return;
    // The scroll bar counts from the first row that is not fixed, as in UpdateScrollBars; adding
    // fixedRows_ turns the position back into a row.
    case WM_VSCROLL:
        SetTopRow(fixedRows_
                  + ScrolledPosition(M.WParam, topRow_ - fixedRows_, VisibleRowCount(), rowCount_ - fixedRows_));
        M.Result = 0;
        return;
    case WM_HSCROLL:
        SetLeftCol(fixedCols_
                   + ScrolledPosition(M.WParam, leftCol_ - fixedCols_, VisibleColCount(), colCount_ - fixedCols_));
        M.Result = 0;
        return;
    case CM_MOUSEWHEEL: {
        // The base class goes first, and a nonzero result means the wheel has been dealt with.
        TCustomControl::Dispatch(M);
        if (M.Result)
            return;
        // Three rows for each notch, upwards for a positive delta: a delta of two notches takes
        // topRow_ from 9 to 3. SetTopRow stops at the ends.
        SetTopRow(topRow_ - GET_WHEEL_DELTA_WPARAM(M.WParam) / WHEEL_DELTA * 3);
        M.Result = 1;
        return;
    }
    default: TCustomControl::Dispatch(M); return;
    }
}

void TCustomGrid::KeyDown(WORD& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    const bool extend = (Shift & ssShift) != 0;
    switch (Key) {
    // FocusCell clamps at the edges, so no bounds are tested here. The key counts as used even if
    // the move is refused.
    case VK_LEFT: FocusCell(col_ - 1, row_, !extend); break;
    case VK_RIGHT: FocusCell(col_ + 1, row_, !extend); break;
    case VK_UP: FocusCell(col_, row_ - 1, !extend); break;
    case VK_DOWN: FocusCell(col_, row_ + 1, !extend); break;
    case VK_F2:
    case VK_RETURN:
        if (options_ & goEditing)
            ShowEditor();
        break;
    // Other keys keep their value, as clearing Key below marks a key as used.
    default: return;
    }
    Key = 0;
}

void TCustomGrid::KeyPress(QChar& Key)
{
    TCustomControl::KeyPress(Key);
    // Control characters such as Backspace or Esc do not start an edit.
    if (Key.unicode() < 0x20 || editorMode_ || !(options_ & goEditing))
        return;
    // Copied before Key is cleared; the character reaches the editor as its start text instead.
    const QString typed(Key);
    Key = QChar();
    ShowEditor(&typed);
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    int c = 0, r = 0;
    if (Button != mbLeft || !MouseToCell(X, Y, c, r) || c < fixedCols_ || r < fixedRows_)
        return;
    // The focus is taken before FocusCell, which may open the editor and pass the focus on to it;
    // the other order would take it back.
    if (CanFocus())
        SetFocus();
    FocusCell(c, r, !(Shift & ssShift));
    selecting_ = true;
}

void TCustomGrid::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseMove(Shift, X, Y);
    if (!selecting_ || !(options_ & goRangeSelect))
        return;
    // Dragged over the fixed rows or columns, or past the far edges, the selection scrolls
    // on by a row or a column at each move.
    const int fixedBottom = fixedRows_ > 0 ? RowTop(fixedRows_ - 1) + RowHeights(fixedRows_ - 1) : 0;
    const int fixedRight = fixedCols_ > 0 ? ColLeft(fixedCols_ - 1) + ColWidths(fixedCols_ - 1) : 0;
    // Starting from the current cell lets the tests below tell whether an edge has already chosen
    // a target.
    int targetCol = col_, targetRow = row_;
    if (Y < fixedBottom)
        targetRow = topRow_ > fixedRows_ ? topRow_ - 1 : fixedRows_;
    else if (Y >= ClientHeight())
        targetRow = std::min(rowCount_ - 1, topRow_ + VisibleRowCount());
    // With leftCol_ 3 and four whole columns shown, dragging past the right edge aims at column 7,
    // and FocusCell scrolls it into view.
    if (X < fixedRight)
        targetCol = leftCol_ > fixedCols_ ? leftCol_ - 1 : fixedCols_;
    else if (X >= ClientWidth())
        targetCol = std::min(colCount_ - 1, leftCol_ + VisibleColCount());
    int c = 0, r = 0;
    // The point is pulled into the scrolling area, so that a drag past one edge still follows the
    // pointer along the other axis. The inner max keeps the bounds in order when the fixed part
    // fills the window.
    if (MouseToCell(std::clamp(X, fixedRight, std::max(fixedRight, ClientWidth() - 1)),
                    std::clamp(Y, fixedBottom, std::max(fixedBottom, ClientHeight() - 1)), c, r)) {
        // The hit can still be a fixed row: fixedBottom leaves out the grid line, so with one
        // 24-pixel row, Y 24 belongs to row 0.
        if (targetRow == row_ && r >= fixedRows_)
            targetRow = r;
        if (targetCol == col_ && c >= fixedCols_)
            targetCol = c;
    }
    // Acting only on a change spares SelectCell a question at each small move. The anchor stays,
    // so the range stretches.
    if (targetCol != col_ || targetRow != row_)
        FocusCell(targetCol, targetRow, false);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    selecting_ = false;
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState)
{
    TCanvas* c = Canvas();
    const bool selected = (AState & gdSelected) != 0;
    c->GetBrush()->SetColor((AState & gdFixed) ? FixedColor : selected ? clHighlight : GetColor());
    c->FillRect(ARect);
    // The font is set anew for each cell, or the highlight colour of a selected cell would carry
    // over to the next.
    c->GetFont()->Assign(Font());
    if (selected)
        c->GetFont()->SetColor(clHighlightText);
    c->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, CellText(ACol, ARow));
    if (OnDrawCell)
        OnDrawCell(this, ACol, ARow, ARect, AState);
}

void TCustomGrid::Paint()
{
    TCanvas* c = Canvas();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(GetClientRect());
    // The cells' rectangles as CellRect gives them, from running offsets: the fixed rows
    // and columns, then those from the first one shown to the client area's end.
    const auto nextRow = [this](int r) { return r + 1 == fixedRows_ ? std::max(topRow_, r + 1) : r + 1; };
    const auto nextCol = [this](int col) { return col + 1 == fixedCols_ ? std::max(leftCol_, col + 1) : col + 1; };
    const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
    // The loops run until an offset passes the client area, so a last row or column shown only in
    // part is painted as well.
    for (int r = fixedRows_ > 0 ? 0 : topRow_, y = 0; r < rowCount_ && y < clientHeight; r = nextRow(r)) {
        const int height = RowHeights(r);
        for (int col = fixedCols_ > 0 ? 0 : leftCol_, x = 0; col < colCount_ && x < clientWidth; col = nextCol(col)) {
            const int width = ColWidths(col);
            const TRect rect{x, y, x + width, y + height};
            x += width + GridLineWidth;
            const bool fixed = col < fixedCols_ || r < fixedRows_;
            TGridDrawState state = fixed ? TGridDrawState(gdFixed) : 0u;
            // The current cell is left out of the highlight so that it stands out in a range,
            // unless goDrawFocusSelected or goRowSelect asks for it.
            if (!fixed && selection_.Contains(col, r) &&
                (col != col_ || r != row_ || (options_ & goDrawFocusSelected) || (options_ & goRowSelect)))
                state |= gdSelected;
            if (!fixed && col == col_ && r == row_ && Focused())
                state |= gdFocused;
            DrawCell(col, r, rect, state);
            if (GridLineWidth <= 0)
                continue;
            // Lines lie in the gap right of and below the cell, which the offsets include even
            // with the line options off; the gap then shows the background filled in at the start.
            const bool vert = (options_ & (fixed ? goFixedVertLine : goVertLine)) != 0;
            const bool horz = (options_ & (fixed ? goFixedHorzLine : goHorzLine)) != 0;
            c->GetBrush()->SetColor(fixed ? clBtnShadow : clSilver);
            if (vert)
                c->FillRect(TRect{rect.Right, rect.Top, rect.Right + GridLineWidth, rect.Bottom + GridLineWidth});
            if (horz)
                c->FillRect(TRect{rect.Left, rect.Bottom, rect.Right + GridLineWidth, rect.Bottom + GridLineWidth});
        }
        y += height + GridLineWidth;
    }
}

// ---------------------------------------------------------------------------------------
// TStringGrid

void TStringGrid::SetCells(int ACol, int ARow, const QString& Value)
{
    // Only negative indexes are turned away. Text beyond the current counts is stored and shows
    // once the grid grows to hold it.
    if (ACol < 0 || ARow < 0)
        return;
    // An empty text is not stored, since Cells returns an empty string for a missing key anyway.
    // This keeps the hash to the filled cells.
    if (Value.isEmpty())
        cells_.remove(Key(ACol, ARow));
    else
        cells_[Key(ACol, ARow)] = Value;
    Invalidate();
}

QString TStringGrid::GetEditText(int ACol, int ARow)
{
    QString value = Cells(ACol, ARow);
    // The handler receives the stored text and may change what the editor starts with.
    if (OnGetEditText)
        OnGetEditText(this, ACol, ARow, value);
    return value;
}

void TStringGrid::SetEditText(int ACol, int ARow, const QString& Value)
{
    // Stored before the event fires, so a handler that reads Cells finds the new text and can
    // replace it with SetCells.
    SetCells(ACol, ARow, Value);
    TDrawGrid::SetEditText(ACol, ARow, Value);
}

} // namespace vcl
