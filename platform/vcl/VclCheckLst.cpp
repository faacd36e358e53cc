/*
 * Keeps a check state, a disabled mark and a header mark for each row in the item flags of the
 * list's strings, so that they travel with the row when it moves. Mouse and space bar both end in
 * ToggleClick, which steps the state and then reports through ClickCheck. Changes made through
 * SetState from code are drawn but not reported. DrawItem paints the box column itself and leaves
 * the rest of the row to the base list.
 */
#include "VclCheckLst.h"

#include "VclGraphUtil.h"

namespace vcl {

namespace {

// Layout of a row's flags: bits 0 and 1 hold the TCheckBoxState, the bits below mark the row.
// TStrings adds rows with flags 0, so a new row is enabled and no header.
constexpr std::uint32_t stateMask = 0x3;
constexpr std::uint32_t disabledBit = 0x4;
constexpr std::uint32_t headerBit = 0x8;
constexpr int checkSize = 13;

} // namespace

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner)
{
    SetItemHeight(std::max(GetItemHeight(), checkSize + 2));
}

TCheckBoxState TCheckListBox::GetState(int Index) const
{
    return TCheckBoxState(Items()->ItemFlags(Index) & stateMask);
}

void TCheckListBox::SetState(int Index, TCheckBoxState Value)
{
    if (Index < 0 || Index >= Count() || GetState(Index) == Value)
        return;
    // Replaces the state bits alone: flags 0x6 lose the 0x2 and keep the 0x4 of a disabled row.
    // Setting flags raises no change in TStrings, hence the explicit Invalidate.
    Items()->SetItemFlags(Index, (Items()->ItemFlags(Index) & ~stateMask) | std::uint32_t(Value));
    Invalidate();
}

void TCheckListBox::SetFlag(int Index, std::uint32_t Bit, bool On)
{
    if (Index < 0 || Index >= Count())
        return;
    const std::uint32_t f = Items()->ItemFlags(Index);
    Items()->SetItemFlags(Index, On ? (f | Bit) : (f & ~Bit));
    Invalidate();
}

bool TCheckListBox::GetItemEnabled(int Index) const
{
    return !(Items()->ItemFlags(Index) & disabledBit);
}

void TCheckListBox::SetItemEnabled(int Index, bool Value)
{
    SetFlag(Index, disabledBit, !Value);
}

bool TCheckListBox::GetHeader(int Index) const
{
    return (Items()->ItemFlags(Index) & headerBit) != 0;
}

void TCheckListBox::SetHeader(int Index, bool Value)
{
    SetFlag(Index, headerBit, Value);
}

TRect TCheckListBox::CheckRect(int Index) const
{
    const TRect r = ItemRect(Index);
    if (r.IsEmpty())
        return TRect{};
    // Centres the box in the row: a row at top 10 with height 16 gives 10 + 3 / 2 = 11.
    const int top = r.Top + (r.Height() - checkSize) / 2;
    return Bounds(r.Left + 2, top, checkSize, checkSize);
}

void TCheckListBox::DrawCheck(const TRect& Box, TCheckBoxState State, bool Enabled)
{
    TCanvas* c = Canvas();
    TRect b = Box;
    if (Flat) {
        c->GetBrush()->SetColor(clBtnShadow);
        c->FrameRect(b);
        InflateRect(b, -1, -1);
    } else {
        DrawEdge(c, b, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    c->GetBrush()->SetColor(State == cbGrayed || !Enabled ? clBtnFace : clWindow);
    c->FillRect(b);
    if (State == cbUnchecked)
        return;
    c->GetPen()->SetColor(State == cbGrayed || !Enabled ? clGrayText : clWindowText);
    // Three strokes, each a pixel lower, make one thick tick. In the flat box the inside is 11
    // high, so the first runs from (1,4) over (3,6) to (8,1), counted from its corner.
    const int x = b.Left + 1, y = b.Top + b.Height() / 2 - 1;
    for (int i = 0; i < 3; ++i) {
        c->MoveTo(x, y + i);
        c->LineTo(x + 2, y + 2 + i);
        c->LineTo(x + 7, y - 3 + i);
    }
}

void TCheckListBox::DrawItem(int Index, TRect R, TOwnerDrawState State)
{
    TCanvas* c = Canvas();
    if (GetHeader(Index)) {
        c->GetBrush()->SetColor(HeaderBackgroundColor);
        c->FillRect(R);
        c->SetFont(Font());
        c->GetFont()->SetColor(HeaderColor);
        c->GetBrush()->SetStyle(bsClear);
        TRect text = R;
        text.Left += 2;
        DrawText(c, Items()->Strings(Index), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        return;
    }
    c->GetBrush()->SetColor(GetColor());
    // The column is 17 wide, the box of 13 with 2 on either side; the base gets only what lies to
    // its right.
    c->FillRect(Rect(R.Left, R.Top, R.Left + checkSize + 4, R.Bottom));
    DrawCheck(CheckRect(Index), GetState(Index), GetEnabled() && GetItemEnabled(Index));
    TRect rest = R;
    rest.Left += checkSize + 4;
    if (!GetItemEnabled(Index))
        State |= odDisabled;
    TCustomListBox::DrawItem(Index, rest, State);
}

void TCheckListBox::ToggleClick(int Index)
{
    if (Index < 0 || Index >= Count() || GetHeader(Index) || !GetItemEnabled(Index))
        return;
    // With AllowGrayed the round is unchecked, grayed, checked; without it a row set to grayed by
    // code still goes on to checked.
    switch (GetState(Index)) {
    case cbUnchecked: SetState(Index, AllowGrayed ? cbGrayed : cbChecked); break;
    case cbGrayed: SetState(Index, cbChecked); break;
    case cbChecked: SetState(Index, cbUnchecked); break;
    }
    ClickCheck();
}

void TCheckListBox::ClickCheck()
{
    if (OnClickCheck)
        OnClickCheck(this);
}

void TCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomListBox::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    const int index = ItemAtPos(Point(X, Y), true);
    if (index >= 0) {
        TRect box = CheckRect(index);
        // Accepts a click one pixel beside the box as well.
        InflateRect(box, 1, 1);
        if (box.Contains(Point(X, Y)))
            ToggleClick(index);
    }
}

void TCheckListBox::KeyPress(QChar& Key)
{
    TCustomListBox::KeyPress(Key);
    if (Key == u' ') {
        ToggleClick(GetItemIndex());
        // Clears the key to mark it as used up, even when the row could not be toggled.
        Key = QChar();
    }
}

} // namespace vcl
