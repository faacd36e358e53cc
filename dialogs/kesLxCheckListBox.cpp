/*
 * Keeps a tree of check boxes in a flat list: a row's check state and level share the item's flag
 * word, and parents and children are found by comparing the levels of nearby rows. A click or the
 * space key goes through ToggleItem to SetItemState, which pushes the state down to the children
 * and then lets the parent work out its own, and so on upwards. Two lock counters keep these
 * directions from setting each other off.
 */
#include "kesLxCheckListBox.h"

#include "VclGraphUtil.h"

using namespace vcl;

namespace {

constexpr std::uint32_t kStateMask = 0x3;
constexpr int kLevelShift = 16;
constexpr int kCheckSize = 13;
// The width of one check box image: the step of one level.
constexpr int kLevelStep = kCheckSize + 4;

} // namespace

TLxCheckListBox::TLxCheckListBox(TComponent* AOwner) : TCheckListBox(AOwner)
{
    FDownLocks = 0;
    FUpLocks = 0;
}

void TLxCheckListBox::SetLevel(int Index, int Level)
{
    if (Index < 0 || Index >= Count())
        return;
    // The low 16 bits, with the check state in the lowest two, are kept and the level replaces the
    // upper half: level 2 with state 1 gives 0x00020001.
    const std::uint32_t flags = Items()->ItemFlags(Index) & 0xFFFF;
    Items()->SetItemFlags(Index, flags | (std::uint32_t(std::max(0, Level)) << kLevelShift));
    Invalidate();
}

int TLxCheckListBox::GetLevel(int Index) const
{
    return int(Items()->ItemFlags(Index) >> kLevelShift);
}

int TLxCheckListBox::GetIndent(int Index) const
{
    return GetLevel(Index) * kLevelStep;
}

TRect TLxCheckListBox::ItemRectIndented(int Index, int& Indent) const
{
    Indent = GetIndent(Index);
    TRect r = ItemRect(Index);
    r.Left += Indent;
    return r;
}

int TLxCheckListBox::ParentOf(int Index) const
{
    if (Index <= 0 || Index >= Count())
        return -1;
    const int level = GetLevel(Index);
    // The nearest row above with a smaller level is the parent: with levels 0, 1, 2, 1 the last
    // row passes over rows 2 and 1 and finds row 0.
    for (int i = Index - 1; i >= 0; --i)
        if (GetLevel(i) < level)
            return i;
    return -1;
}

bool TLxCheckListBox::ChildRange(int Index, int& First, int& Last) const
{
    First = Index + 1;
    Last = Index;
    if (Index < 0 || Index >= Count())
        return false;
    const int level = GetLevel(Index);
    // The range takes in grandchildren: levels 0, 1, 2, 1, 0 give rows 1 to 3 for row 0. Without
    // children Last stays one below First.
    while (Last + 1 < Count() && GetLevel(Last + 1) > level)
        ++Last;
    return Last >= First;
}

bool TLxCheckListBox::HasChildren(int Index) const
{
    int first = 0, last = 0;
    return ChildRange(Index, first, last);
}

bool TLxCheckListBox::ChildrenState(int Index, int& State) const
{
    State = csUnchecked;
    int first = 0, last = 0;
    if (!ChildRange(Index, first, last))
        return false;
    const int childLevel = GetLevel(first);
    int checked = 0, unchecked = 0, partly = 0;
    for (int i = first; i <= last; ++i) {
        // Deeper rows are skipped, as they count through their own parent, whose state the
        // recursion below works out afresh instead of trusting its flags.
        if (GetLevel(i) != childLevel)
            continue;
        int state = GetItemState(i);
        int own = 0;
        if (ChildrenState(i, own))
            state = own;
        if (state == csChecked)
            ++checked;
        else if (state == csPartly)
            ++partly;
        else if (state == csUnchecked)
            ++unchecked;
    }
    if (checked > 0 && unchecked == 0 && partly == 0)
        State = csChecked;
    else if (checked > 0 || partly > 0)
        State = csPartly;
    return true;
}

void TLxCheckListBox::UpdateParent(int Index)
{
    const int parent = ParentOf(Index);
    int state = 0;
    if (parent < 0 || !ChildrenState(parent, state))
        return;
    // Without this lock a parent turning checked or unchecked would write its state over grayed
    // children. The upward path stays open, so SetItemState goes on to the grandparent.
    ++FDownLocks;
    SetItemState(parent, state);
    --FDownLocks;
}

bool TLxCheckListBox::SetChildrenState(int Index, int State)
{
    int first = 0, last = 0;
    if ((State != csUnchecked && State != csChecked) || !ChildRange(Index, first, last))
        return false;
    // Held so that no child updates its parent while the loop is half done, when the row at Index
    // could turn partly checked.
    ++FUpLocks;
    for (int i = first; i <= last; ++i)
        SetItemState(i, State);
    --FUpLocks;
    return true;
}

// The locks are counters, so calls may nest, and each needs its UnlockPropagation. Meanwhile
// SetItemState changes just the one row; unlocking catches nothing up, so parents then need
// UpdateParent.
void TLxCheckListBox::LockPropagation()
{
    ++FDownLocks;
    ++FUpLocks;
}

void TLxCheckListBox::UnlockPropagation()
{
    --FDownLocks;
    --FUpLocks;
}

int TLxCheckListBox::GetItemState(int Index) const
{
    return int(Items()->ItemFlags(Index) & kStateMask);
}

void TLxCheckListBox::SetItemState(int Index, int State)
{
    // An unchanged state ends the chain here, which also stops the climb at the first ancestor
    // that keeps its state.
    if (Index < 0 || Index >= Count() || GetItemState(Index) == State)
        return;
    Items()->SetItemFlags(Index, (Items()->ItemFlags(Index) & ~kStateMask) | (std::uint32_t(State) & kStateMask));
    Invalidate();
    if (FDownLocks == 0 && HasChildren(Index))
        SetChildrenState(Index, State);
    if (FUpLocks == 0)
        UpdateParent(Index);
}

void TLxCheckListBox::SetItemChecked(int Index, bool Checked)
{
    SetItemState(Index, Checked ? csChecked : csUnchecked);
}

void TLxCheckListBox::ToggleItem(int Index)
{
    if (Index < 0 || Index >= Count() || !GetItemEnabled(Index))
        return;
    int next = csChecked;
    // With AllowGrayed the cycle is unchecked, grayed, checked, unchecked. Graying a parent leaves
    // its children alone, since SetChildrenState refuses that state.
    switch (GetItemState(Index)) {
    case csUnchecked: next = AllowGrayed ? csGrayed : csChecked; break;
    case csChecked: next = csUnchecked; break;
    case csPartly: next = AllowGrayed ? csGrayed : csChecked; break;
    default: next = csChecked; break;
    }
    SetItemState(Index, next);
    ClickCheck();
}

TRect TLxCheckListBox::IndentedCheckRect(int Index) const
{
    TRect r = CheckRect(Index);
    OffsetRect(r, GetIndent(Index), 0);
    return r;
}

void TLxCheckListBox::DrawState(const TRect& Box, int State, bool Enabled)
{
    if (State != csPartly) {
        DrawCheck(Box, State == csGrayed ? cbGrayed : TCheckBoxState(State), Enabled);
        return;
    }
    // Partly checked: the empty box with a filled square, or checked when disabled.
    DrawCheck(Box, Enabled ? cbUnchecked : cbChecked, Enabled);
    if (!Enabled)
        return;
    TRect mark = Box;
    InflateRect(mark, -3, -3);
    Canvas()->GetBrush()->SetColor(clWindowText);
    Canvas()->FillRect(mark);
}

void TLxCheckListBox::DrawItem(int Index, TRect R, TOwnerDrawState State)
{
    if (GetHeader(Index)) {
        TCheckListBox::DrawItem(Index, R, State);
        return;
    }
    TCanvas* c = Canvas();
    const int indent = GetIndent(Index);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(Rect(R.Left, R.Top, R.Left + indent + kLevelStep, R.Bottom));
    const bool enabled = GetEnabled() && GetItemEnabled(Index);
    DrawState(IndentedCheckRect(Index), GetItemState(Index), enabled);
    TRect rest = R;
    rest.Left += indent + kLevelStep;
    if (!GetItemEnabled(Index))
        State |= odDisabled;
    // The check list's own drawing is passed over here, as the box is already painted at its
    // indented place.
    TCustomListBox::DrawItem(Index, rest, State);
}

void TLxCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomListBox::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    const int index = ItemAtPos(Point(X, Y), true);
    if (index < 0 || GetHeader(index))
        return;
    TRect box = IndentedCheckRect(index);
    InflateRect(box, 1, 1);
    if (box.Contains(Point(X, Y)))
        ToggleItem(index);
}

void TLxCheckListBox::KeyPress(QChar& Key)
{
    if (Key == u' ') {
        if (!GetHeader(GetItemIndex()))
            ToggleItem(GetItemIndex());
        Key = QChar();
        return;
    }
    TCustomListBox::KeyPress(Key);
}
