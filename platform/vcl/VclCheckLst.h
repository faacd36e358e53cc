#pragma once

// The list box with a check box in every row.

#include "VclStdCtrls.h"

namespace vcl {

class TCheckListBox : public TCustomListBox {
public:
    explicit TCheckListBox(TComponent* AOwner);
    bool GetChecked(int Index) const { return GetState(Index) == cbChecked; }
    void SetChecked(int Index, bool Value) { SetState(Index, Value ? cbChecked : cbUnchecked); }
    TCheckBoxState GetState(int Index) const;
    void SetState(int Index, TCheckBoxState Value);
    bool GetItemEnabled(int Index) const;
    void SetItemEnabled(int Index, bool Value);
    // A header row: drawn in the header colours, without a check box, never toggled.
    bool GetHeader(int Index) const;
    void SetHeader(int Index, bool Value);
    bool AllowGrayed = false;
    bool Flat = true;
    TColor HeaderColor = clInfoText;
    TColor HeaderBackgroundColor = clInfoBk;
    TNotifyEvent OnClickCheck;
    // The check box of a row, in client coordinates.
    TRect CheckRect(int Index) const;

protected:
    void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyPress(QChar& Key) override;
    virtual void ClickCheck();
    // Draws the check box of a row; derived lists draw their own states.
    virtual void DrawCheck(const TRect& Box, TCheckBoxState State, bool Enabled);
    void ToggleClick(int Index);

private:
    void SetFlag(int Index, std::uint32_t Bit, bool On);
};

} // namespace vcl
