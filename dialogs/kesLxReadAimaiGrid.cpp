/*
 * Runs a grid of words in which every row is one group, with headings in row 0 and column 0. An
 * edit ends in TLxInplaceEdit, by Return or on leaving it, or in the grid's SetEditText; both lead
 * to CommitCellEdit, which folds the text and refuses a word found elsewhere in the grid. A
 * refusal is answered later, by a message the grid posts to itself and handles in Dispatch, while
 * the FReEdit fields hold the details. LoadFromCollection and CommitToCollection move the words
 * between the cells and FCollection, and the latter marks faulty cells in FErrors.
 */
#include "kesLxReadAimaiGrid.h"

#include "LxAimaiCompletCollection.h"

#include "kesLxBase.h"

#include "VclClipbrd.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessages.h"
#include "WinScreen.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace vcl;

namespace {

// The grid's own message, posted to itself when an edit was refused: the cell in wParam
// and lParam.
constexpr win::UINT WM_INPLACEEDIT_REEDIT = win::WM_USER + 0x0A31;

// With the pattern "Group %s" and 3 the result is "Group 3"; a pattern without %s gets the number
// appended, so "Word" and 2 give "Word2".
QString Numbered(const QString& Pattern, int N)
{
    const QString number = QString::number(N);
    return Pattern.contains(QStringLiteral("%s")) ? QString(Pattern).replace(QStringLiteral("%s"), number)
                                                  : Pattern + number;
}

// The form in which typed and pasted words are stored and compared; input of blanks alone becomes
// empty.
QString Folded(const QString& Text)
{
    return KesToHalfWidthText(Text).trimmed();
}

} // namespace

// ---------------------------------------------------------------------------------------
// The editor

TLxInplaceEdit::TLxInplaceEdit(TLxAimaiGrid* Grid) : TInplaceEdit(Grid), FGrid(Grid)
{
    SetMaxLength(TLxAimaiGrid::MaxWordLength);
}

void TLxInplaceEdit::KeyDown(WORD& Key, TShiftState Shift)
{
    if (Key == VK_RETURN) {
        // Zeroing Key marks the keystroke as used up. Passing true lets the commit move on to the
        // next column.
        Key = 0;
        EnterEnded = true;
        FGrid->EditorDone(true);
        return;
    }
    TInplaceEdit::KeyDown(Key, Shift);
}

void TLxInplaceEdit::DoExit()
{
    TInplaceEdit::DoExit();
    FGrid->EditorDone(false);
}

// ---------------------------------------------------------------------------------------
// The grid

TLxAimaiGrid::TLxAimaiGrid(TComponent* AOwner)
    : TStringGrid(AOwner), FCollection(std::make_unique<TLxAimaiCompletCollection>())
{
    FMsgReEdit = WM_INPLACEEDIT_REEDIT;
    SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goColSizing | goEditing);
    // The total counts are set before the fixed ones, which have to stay below them. Eleven rows
    // are the heading and ten groups.
    SetColCount(DataColumns + 1);
    SetRowCount(11);
    SetFixedCols(1);
    SetFixedRows(1);
    SetShowHint(false);
}

TLxAimaiGrid::~TLxAimaiGrid()
{
    HideCellHint();
}

QString TLxAimaiGrid::ClassName() const
{
    return QStringLiteral("TLxAimaiGrid");
}

TInplaceEdit* TLxAimaiGrid::CreateEditor()
{
    return new TLxInplaceEdit(this);
}

bool TLxAimaiGrid::IsDataCell(int ACol, int ARow) const
{
    // Data columns are numbered from 1, so DataColumns itself is still a valid column.
    return ACol >= 1 && ACol <= DataColumns && ARow >= 1 && ARow < GetRowCount();
}

bool TLxAimaiGrid::IsErrorDrawn(int ACol, int ARow) const
{
    if (IsErrorCell(ACol, ARow))
        return true;
    // Besides the cells in FErrors, an empty first cell is shown as faulty as soon as another cell
    // of its row has text, so the gap is visible before any commit. A wholly empty row is no
    // error.
    if (ACol != 1 || !IsDataCell(ACol, ARow) || !Cells(1, ARow).isEmpty())
        return false;
    for (int c = 2; c <= DataColumns; ++c)
        if (!Cells(c, ARow).isEmpty())
            return true;
    return false;
}

void TLxAimaiGrid::SetError(int ACol, int ARow, bool On)
{
    if (On)
        FErrors.insert(Key(ACol, ARow));
    else
        FErrors.remove(Key(ACol, ARow));
}

void TLxAimaiGrid::SetHeaders()
{
    SetCells(0, 0, HeadRowGroup);
    for (int c = 1; c < GetColCount(); ++c)
        SetCells(c, 0, Numbered(HeadComplet, c));
    for (int r = 1; r < GetRowCount(); ++r)
        SetCells(0, r, Numbered(RowGroup, r));
}

void TLxAimaiGrid::AddRow()
{
    SetRowCount(GetRowCount() + 1);
    SetHeaders();
}

void TLxAimaiGrid::LoadFromCollection()
{
    // The editor is closed first, since the cell under it is about to be emptied.
    if (GetEditorMode())
        HideEditor(false);
    for (int r = 0; r < GetRowCount(); ++r)
        for (int c = 0; c < GetColCount(); ++c)
            SetCells(c, r, QString());
    FErrors.clear();
    int groups = 0;
    for (int i = 0; i < FCollection->GetCount(); ++i)
        groups = std::max(groups, FCollection->GetItem(i)->Row + 1);
    SetColCount(DataColumns + 1);
    // Up to 10 groups fit the standard 11 rows. More get the heading and one spare row: 12 groups
    // make 14 rows.
    SetRowCount(groups > 10 ? groups + 2 : 11);
    SetFixedCols(1);
    SetFixedRows(1);
    SetHeaders();
    for (int i = 0; i < FCollection->GetCount(); ++i) {
        const TLxAimaiItem* word = FCollection->GetItem(i);
        // Words outside the grid's columns are not shown, but stay in the collection until the
        // next commit clears it.
        if (word->Col >= 0 && word->Col < DataColumns && word->Row >= 0)
            SetCells(word->Col + 1, word->Row + 1, word->GetText());
    }
    FocusCell(1, 1, true);
    FModified = false;
}

bool TLxAimaiGrid::CommitToCollection()
{
    // Rebuilds the collection even if the result is not valid. Empty rows are skipped and words
    // close up to the left: if only row 3 of the first four is empty, words in columns 1 and 3 of
    // row 4 become words 0 and 1 of group 2.
    FCollection->Clear();
    bool valid = true;
    int group = 0;
    for (int r = 1; r < GetRowCount(); ++r) {
        QList<int> columns;
        for (int c = 1; c <= DataColumns; ++c) {
            SetError(c, r, false);
            if (!Cells(c, r).isEmpty())
                columns << c;
        }
        if (columns.isEmpty())
            continue;
        for (int i = 0; i < columns.size(); ++i)
            FCollection->AddWord(i, group, Cells(columns[i], r), false, 0);
        // A valid group has its first cell filled and holds at least two words. With only column 3
        // filled, the empty first cell gets the mark; with only column 1 filled, that cell gets
        // it.
        if (Cells(1, r).isEmpty()) {
            valid = false;
            SetError(1, r, true);
        } else if (columns.size() == 1) {
            valid = false;
            SetError(columns.first(), r, true);
        }
        ++group;
    }
    FModified = false;
    return valid;
}

bool TLxAimaiGrid::Validate()
{
    // After a failure the grid is not reloaded, because the marks in FErrors refer to cell
    // positions as they are now. After success the reload shows the groups closed up, as they were
    // stored.
    if (!CommitToCollection()) {
        Invalidate();
        return false;
    }
    LoadFromCollection();
    return true;
}

int TLxAimaiGrid::FindDuplicate(int ACol, int ARow, const QString& AText) const
{
    // Empty cells may repeat, so they never count as duplicates.
    if (AText.isEmpty())
        return -1;
    int found = -1;
    for (int r = 1; r < GetRowCount(); ++r)
        for (int c = 1; c <= DataColumns; ++c)
            if ((c != ACol || r != ARow) && Cells(c, r).compare(AText, Qt::CaseInsensitive) == 0)
                found = r;
    return found;
}

void TLxAimaiGrid::CommitCellEdit(int ACol, int ARow, const QString& AOldText, const QString& ANewText, bool AEnter)
{
    const QString text = Folded(ANewText);
    const int duplicate = FindDuplicate(ACol, ARow, text);
    if (duplicate >= 0) {
        // The cell gets its old text back, while FReEditText keeps what was typed, unfolded, so
        // that it can be offered again.
        SetCells(ACol, ARow, AOldText);
        FReEditCol = ACol;
        FReEditRow = ARow;
        FReEditFindRow = duplicate;
        FReEditText = ANewText;
        // Posted rather than called directly, so that the question comes after the running commit
        // and the closing of the editor are over and an editor can be opened again.
        win::PostMessage(Handle(), FMsgReEdit, win::WPARAM(ACol), win::LPARAM(ARow));
        return;
    }
    SetCells(ACol, ARow, text);
    if (text != AOldText)
        FModified = true;
    // Text in the last row adds a further one, so that there is room for the next group.
    if (!text.isEmpty() && ARow == GetRowCount() - 1)
        AddRow();
    // In the last column the cursor stays where it is.
    if (AEnter)
        FocusCell(std::min(ACol + 1, GetColCount() - 1), ARow, true);
}

void TLxAimaiGrid::EditorDone(bool Enter)
{
    if (!GetEditorMode() || FCommitting)
        return;
    // Hiding the editor can set off DoExit or SetEditText while this commit is still running; the
    // flag turns such a nested call away. Position and both texts are read before the editor is
    // hidden.
    FCommitting = true;
    const int col = GetCol();
    const int row = GetRow();
    const QString old = Cells(col, row);
    const QString text = InplaceEditor()->GetText();
    HideEditor(false);
    CommitCellEdit(col, row, old, text, Enter);
    FCommitting = false;
}

void TLxAimaiGrid::EndCellEdit()
{
    EditorDone(false);
}

void TLxAimaiGrid::OpenEditor()
{
    if (IsDataCell(GetCol(), GetRow()))
        SetEditorMode(true);
}

QString TLxAimaiGrid::GetEditText(int ACol, int ARow)
{
    if (ACol == FReEditCol && ARow == FReEditRow) {
        // Opened again before the refusal was answered: the text typed comes back.
        const QString text = FReEditText;
        // With these reset, the refusal message still waiting in the queue no longer matches and
        // Dispatch ignores it.
        FReEditCol = FReEditRow = FReEditFindRow = -1;
        FReEditText.clear();
        return text;
    }
    return Cells(ACol, ARow);
}

void TLxAimaiGrid::SetEditText(int ACol, int ARow, const QString& Value)
{
    // An edit that the grid ended itself (another cell chosen).
    if (FCommitting)
        return;
    FCommitting = true;
    // Nothing has been written yet, so the cell still supplies the old text that a refusal needs.
    CommitCellEdit(ACol, ARow, Cells(ACol, ARow), Value, false);
    FCommitting = false;
}

void TLxAimaiGrid::Dispatch(TMessage& Message)
{
    if (Message.Msg == FMsgReEdit) {
        Message.Result = 0;
        const int col = int(Message.WParam);
        const int row = int(Message.LParam);
        if (col != FReEditCol || row != FReEditRow)
            return;
        bool reEdit = false;
        // Without a handler reEdit stays false: the typed text is dropped and the cell keeps its
        // old one.
        if (OnQueryReEdit)
            OnQueryReEdit(this, col, row, FReEditFindRow, FReEditText, true, reEdit);
        // Compared again because the handler may have changed the pending edit. Opening the editor
        // fetches its text through GetEditText, which returns the refused text only while these
        // fields are set, so they are cleared after it.
        if (reEdit && col == FReEditCol && row == FReEditRow) {
            FocusCell(col, row, true);
            SetEditorMode(true);
        }
        FReEditCol = FReEditRow = FReEditFindRow = -1;
        FReEditText.clear();
        return;
    }
    TStringGrid::Dispatch(Message);
}

void TLxAimaiGrid::DeleteSelection()
{
    const TGridRect s = GetSelection();
    for (int r = s.Top; r <= s.Bottom; ++r)
        for (int c = s.Left; c <= s.Right; ++c) {
            // A selection may take in headings, which are left alone.
            if (!IsDataCell(c, r))
                continue;
            if (!Cells(c, r).isEmpty())
                FModified = true;
            SetCells(c, r, QString());
            SetError(c, r, false);
        }
    Invalidate();
}

void TLxAimaiGrid::CopySelection()
{
    const TGridRect s = GetSelection();
    QString text;
    for (int r = s.Top; r <= s.Bottom; ++r) {
        QStringList row;
        for (int c = s.Left; c <= s.Right; ++c)
            row << Cells(c, r);
        // Every row ends with a line break, the last one too; PasteClipboard drops the empty piece
        // this leaves at the end.
        text += row.join(u'\t') + QStringLiteral("\r\n");
    }
    Clipboard()->SetAsText(text);
}

void TLxAimaiGrid::CutSelection()
{
    CopySelection();
    DeleteSelection();
}

void TLxAimaiGrid::PasteClipboard()
{
    const TGridRect s = GetSelection();
    if (!IsDataCell(s.Left, s.Top) || !(Clipboard()->HasFormat(CF_UNICODETEXT) || Clipboard()->HasFormat(CF_TEXT)))
        return;
    QStringList lines = Clipboard()->GetAsText().split(QRegularExpression(QStringLiteral("\r\n|\n")));
    // Splitting "a\r\nb\r\n" gives three pieces, the last one empty, though only two rows were
    // copied.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return;
    // A single selected cell is just the starting point and the whole block is pasted from there;
    // a larger selection limits the paste to its own rows and columns.
    const bool single = s.Left == s.Right && s.Top == s.Bottom;
    int lastCol = s.Left;
    int lastRow = s.Top;
    for (int i = 0; i < lines.size(); ++i) {
        const int r = s.Top + i;
        if (!single && r > s.Bottom)
            break;
        // Growing the grid on reaching its last row keeps r within range for every line and leaves
        // a row free below the block.
        if (r == GetRowCount() - 1)
            AddRow();
        const QStringList values = lines[i].split(u'\t');
        for (int j = 0; j < values.size(); ++j) {
            const int c = s.Left + j;
            if (c > DataColumns || (!single && c > s.Right))
                break;
            QString value = Folded(values[j]);
            // There is no question here as after a typed edit: a word already in the grid,
            // including one pasted a moment ago, leaves its target cell empty.
            if (FindDuplicate(c, r, value) >= 0)
                value.clear();
            SetError(c, r, false);
            if (value != Cells(c, r)) {
                SetCells(c, r, value);
                FModified = true;
            }
            lastCol = std::max(lastCol, c);
        }
        lastRow = r;
    }
    SetHeaders();
    SetSelection(TGridRect{s.Left, s.Top, single ? lastCol : s.Right, single ? lastRow : std::min(s.Bottom, lastRow)});
}

void TLxAimaiGrid::SelectAllCells()
{
    SetSelection(TGridRect{1, 1, DataColumns, GetRowCount() - 1});
}

void TLxAimaiGrid::AutoSizeColumns()
{
    TCanvas* canvas = Canvas();
    canvas->GetFont()->Assign(Font());
    int header = 0;
    for (int r = 0; r < GetRowCount(); ++r)
        header = std::max(header, canvas->TextWidth(Cells(0, r)) + 10);
    header = std::max(header, canvas->TextWidth(QStringLiteral("WWW")) + 10) + canvas->TextWidth(QStringLiteral("I"));
    SetColWidths(0, header);
    // Room for a vertical scroll bar is set aside whether or not one is showing.
    const int rest = ClientWidth() - header - win::GetSystemMetrics(SM_CXVSCROLL);
    int used = header + 1;
    for (int c = 1; c <= DataColumns; ++c) {
        int widest = 0;
        for (int r = 0; r < GetRowCount(); ++r)
            widest = std::max(widest, canvas->TextWidth(Cells(c, r)) + 10);
        // With a rest of 600 a long text widens its column to 400 at most, and a short one still
        // gets an equal share, 600 / DataColumns.
        const int width = std::max(std::min(widest, rest * 2 / 3), rest / DataColumns);
        SetColWidths(c, width);
        used += width + 1;
    }
    // Pixels left over, among them the room set aside for the scroll bar, go to the first data
    // column.
    if (ClientWidth() > used)
        SetColWidths(1, ColWidths(1) + ClientWidth() - used);
}

void TLxAimaiGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState)
{
    TCanvas* c = Canvas();
    c->GetFont()->Assign(Font());
    const QString text = Cells(ACol, ARow);
    // Measured on a fixed sample instead of the cell's text, so that all cells share one text
    // height and empty ones need no special case.
    const int textHeight = c->TextHeight(QStringLiteral("#g"));
    const int top = ARect.Top + (ARect.Height() - textHeight) / 2;
    if (AState & gdFixed) {
        c->GetBrush()->SetColor(FixedColor);
        c->FillRect(ARect);
        c->GetFont()->SetColor(clWindowText);
        const int width = c->TextWidth(text);
        // Column headings are centred; row headings end 4 pixels before the right edge.
        const int left = ARow == 0 ? ARect.Left + (ARect.Width() - width) / 2 : ARect.Right - 4 - width;
        c->TextRect(ARect, left, top, text);
        return;
    }
    // Tested before the selection, so a faulty cell keeps its error colour while selected.
    if (IsErrorDrawn(ACol, ARow)) {
        c->GetBrush()->SetColor(ErrorColor);
        c->GetFont()->SetColor(clWindowText);
    } else if (AState & gdSelected) {
        c->GetBrush()->SetColor(clHighlight);
        c->GetFont()->SetColor(clHighlightText);
    } else {
        c->GetBrush()->SetColor(clWindow);
        c->GetFont()->SetColor(clWindowText);
    }
    c->FillRect(ARect);
    c->TextRect(ARect, ARect.Left + 2, top, text);
}

void TLxAimaiGrid::KeyDown(WORD& Key, TShiftState Shift)
{
    // While the editor is open these keys are left to it, so that Delete or Ctrl+V changes its
    // text and not the selected cells.
    if (!GetEditorMode()) {
        const bool ctrl = (Shift & ssCtrl) != 0;
        if (Key == VK_DELETE && !ctrl) {
            Key = 0;
            DeleteSelection();
            return;
        }
        if (ctrl) {
            switch (Key) {
            case 'C': Key = 0; CopySelection(); return;
            case 'X': Key = 0; CutSelection(); return;
            case 'V': Key = 0; PasteClipboard(); return;
            case 'A': Key = 0; SelectAllCells(); return;
            default: break;
            }
        }
    }
    TStringGrid::KeyDown(Key, Shift);
}

void TLxAimaiGrid::DblClick()
{
    TStringGrid::DblClick();
    OpenEditor();
}

void TLxAimaiGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    HideCellHint();
    TStringGrid::MouseDown(Button, Shift, X, Y);
}

void TLxAimaiGrid::MouseMove(TShiftState Shift, int X, int Y)
{
    TStringGrid::MouseMove(Shift, X, Y);
    int c = -1, r = -1;
    if (MouseToCell(X, Y, c, r))
        ShowCellHint(c, r);
    else
        HideCellHint();
}

void TLxAimaiGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TStringGrid::MouseUp(Button, Shift, X, Y);
    const TGridRect s = GetSelection();
    // The test looks at the selection's top left cell, not at the cell under the mouse.
    if (Button == mbRight && IsDataCell(s.Left, s.Top) && OnSelectRightClick)
        OnSelectRightClick(this);
}

void TLxAimaiGrid::ShowCellHint(int ACol, int ARow)
{
    const qint64 cell = Key(ACol, ARow);
    // The mouse moves many times within one cell; leaving here keeps the hint from being rebuilt
    // each time.
    if (cell == FHintCell)
        return;
    HideCellHint();
    const QString text = Cells(ACol, ARow);
    const TRect rect = CellRect(ACol, ARow);
    // Only text that does not fit gets a hint: in a cell 100 wide, a text of 96 does not, one of
    // 97 does.
    if (text.isEmpty() || GetEditorMode() || Canvas()->TextWidth(text) + 4 <= rect.Width())
        return;
    if (!FHint)
        FHint = std::make_unique<THintWindow>(nullptr);
    FHint->Font()->Assign(Font());
    TRect bounds = FHint->CalcHintRect(Screen->Width(), text);
    const TPoint at = ClientToScreen(TPoint{rect.Left, rect.Top});
    // The hint lies over the cell and is at least as large, so it covers the cut-off text.
    bounds = Bounds(at.X, at.Y, std::max(bounds.Width(), rect.Width()), std::max(bounds.Height(), rect.Height()));
    FHint->ActivateHint(bounds, text);
    // Set last, as HideCellHint above has reset it to -1.
    FHintCell = cell;
}

void TLxAimaiGrid::HideCellHint()
{
    FHintCell = -1;
    if (FHint && FHint->IsHintShowing())
        FHint->ReleaseHandle();
}

void TLxAimaiGrid::CMMouseLeave(TMessage& Message)
{
    // The hint is a window of its own and would stay on the screen, so this handler and the two
    // after it take it down when the mouse leaves, the visibility changes or the focus goes.
    HideCellHint();
    TStringGrid::CMMouseLeave(Message);
}

void TLxAimaiGrid::CMVisibleChanged(TMessage& Message)
{
    HideCellHint();
    TStringGrid::CMVisibleChanged(Message);
}

void TLxAimaiGrid::WMKillFocus(TMessage& Message)
{
    HideCellHint();
    TStringGrid::WMKillFocus(Message);
}
