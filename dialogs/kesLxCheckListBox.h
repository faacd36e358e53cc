#pragma once

// The check list of the import/export dialog: the class library's check list with rows
// indented by level, so that rows form a tree (the children of a row are the rows right
// after it with a greater level), and a fourth check state: a row with children is
// checked, unchecked or partly checked (2) as its children are, and checking it checks
// them all.

#include "VclCheckLst.h"

#include <cstdint>

class TLxCheckListBox : public vcl::TCheckListBox {
public:
    static constexpr int csUnchecked = 0;
    static constexpr int csChecked = 1;
    static constexpr int csPartly = 2;
    static constexpr int csGrayed = 3;

    explicit TLxCheckListBox(vcl::TComponent* AOwner);

    void SetLevel(int Index, int Level);
    int GetLevel(int Index) const;
    // The indent of the row in pixels.
    int GetIndent(int Index) const;
    vcl::TRect ItemRectIndented(int Index, int& Indent) const;
    int ParentOf(int Index) const;
    bool ChildRange(int Index, int& First, int& Last) const;
    bool HasChildren(int Index) const;
    // 1 all counted children checked, 2 some checked or partly, 0 none (grayed children
    // are not counted); False for a row without children.
    bool ChildrenState(int Index, int& State) const;
    void UpdateParent(int Index);
    bool SetChildrenState(int Index, int State);
    void LockPropagation();
    void UnlockPropagation();

    int GetItemState(int Index) const;
    void SetItemState(int Index, int State);
    void SetItemChecked(int Index, bool Checked);
    bool GetItemChecked(int Index) const { return GetItemState(Index) == csChecked; }
    // The space key and a click in the check box.
    void ToggleItem(int Index);

protected:
    void DrawItem(int Index, vcl::TRect Rect, vcl::TOwnerDrawState State) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void KeyPress(QChar& Key) override;

private:
    vcl::TRect IndentedCheckRect(int Index) const;
    void DrawState(const vcl::TRect& Box, int State, bool Enabled);

    int FDownLocks = 0;
    int FUpLocks = 0;
};
