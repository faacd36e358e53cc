#pragma once

// The grid of the fuzzy-word dictionary (TLxAimaiGrid): one group of equivalent words per
// row, one word per cell in the data columns 1..6, row 0 and column 0 the headers. A
// word is unique in the grid without regard to case; a group needs a word in column 1
// and at least two words. Edits are folded to half-width and trimmed as they are
// committed; a word that stands elsewhere already is refused and the editor can be opened
// again with it. The grid keeps the word collection it loads from and commits to.
//
// Grid and file: the word of a cell becomes an item with column = its position among the
// words of its row (gaps closed) and row = the number of its group among the non-empty
// rows; an item (c, r) goes into cell (c + 1, r + 1).

#include "VclGrids.h"

#include "WinTypes.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class TLxAimaiCompletCollection;
class TLxAimaiGrid;

namespace vcl {
class THintWindow;
}

using TLxAimaiGridQueryReEditEvent = std::function<void(vcl::TObject* Sender, int ACol, int ARow, int AFindRow,
                                                         const QString& ANewText, bool AMoveFocus, bool& AReEdit)>;

// The in-place editor: the cell it edits, its text before, and whether Enter ended it.
class TLxInplaceEdit : public vcl::TInplaceEdit {
public:
    explicit TLxInplaceEdit(TLxAimaiGrid* Grid);
    int EditCol = -1;
    int EditRow = -1;
    QString OldText;
    bool EnterEnded = false;

protected:
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void DoExit() override;

private:
    TLxAimaiGrid* FGrid;
};

class TLxAimaiGrid : public vcl::TStringGrid {
public:
    explicit TLxAimaiGrid(vcl::TComponent* AOwner);
    ~TLxAimaiGrid() override;
    QString ClassName() const override;

    static constexpr int DataColumns = 6;
    static constexpr int MaxWordLength = 64;

    TLxAimaiCompletCollection* GetCollection() const { return FCollection.get(); }
    bool GetModified() const { return FModified; }
    bool IsErrorCell(int ACol, int ARow) const { return FErrors.contains(Key(ACol, ARow)); }
    // Whether the cell is drawn in ErrorColor: flagged, or an empty column 1 of a row
    // with words.
    bool IsErrorDrawn(int ACol, int ARow) const;

    void LoadFromCollection();
    // Valid when every row with words has a word in column 1 and at least two words; the
    // words of invalid rows are taken all the same.
    bool CommitToCollection();
    // Commits; valid: reloaded from the collection (gaps closed); else repainted.
    bool Validate();
    void AutoSizeColumns();
    // The end of an edit of (ACol, ARow): the text folded and trimmed, refused when it
    // duplicates another cell.
    void CommitCellEdit(int ACol, int ARow, const QString& AOldText, const QString& ANewText, bool AEnter);
    // The row of another data cell with that text (the last such row), without regard to
    // case; -1 when none or for an empty text.
    int FindDuplicate(int ACol, int ARow, const QString& AText) const;
    void DeleteSelection();
    void CopySelection();
    void CutSelection();
    void PasteClipboard();
    void SelectAllCells();
    // Ends a running edit, committing the editor's text.
    void EndCellEdit();
    // Opens the editor on the current data cell.
    void OpenEditor();

    QString HeadRowGroup;
    QString RowGroup;
    QString HeadComplet;
    vcl::TColor ErrorColor = vcl::TColor(0x00AAAAFF);

    TLxAimaiGridQueryReEditEvent OnQueryReEdit;
    vcl::TNotifyEvent OnSelectRightClick;

protected:
    friend class TLxInplaceEdit;
    vcl::TInplaceEdit* CreateEditor() override;
    QString GetEditText(int ACol, int ARow) override;
    void SetEditText(int ACol, int ARow, const QString& Value) override;
    void DrawCell(int ACol, int ARow, vcl::TRect ARect, vcl::TGridDrawState AState) override;
    void Dispatch(vcl::TMessage& Message) override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void DblClick() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void CMVisibleChanged(vcl::TMessage& Message) override;
    void WMKillFocus(vcl::TMessage& Message) override;

private:
    static qint64 Key(int ACol, int ARow) { return (qint64(ACol) << 32) | quint32(ARow); }
    // The editor ended by Enter or by losing the focus.
    void EditorDone(bool Enter);
    void SetHeaders();
    void AddRow();
    void SetError(int ACol, int ARow, bool On);
    bool IsDataCell(int ACol, int ARow) const;
    void ShowCellHint(int ACol, int ARow);
    void HideCellHint();

    std::unique_ptr<TLxAimaiCompletCollection> FCollection;
    bool FModified = false;
    QSet<qint64> FErrors;
    std::unique_ptr<vcl::THintWindow> FHint;
    qint64 FHintCell = -1;
    // The pending re-edit: the cell, the row of the duplicate and the text refused.
    int FReEditCol = -1;
    int FReEditRow = -1;
    int FReEditFindRow = -1;
    QString FReEditText;
    win::UINT FMsgReEdit = 0;
    bool FCommitting = false;
};
