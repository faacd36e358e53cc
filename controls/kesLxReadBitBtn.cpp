#include "kesLxReadBitBtn.h"

#include "VclMessages.h"

using namespace vcl;

void TLxBitBtn::CNKeyDown(TMessage& M)
{
    const WORD key = WORD(M.WParam);
    const TShiftState shift = KeyDataToShiftState(M.LParam) & (ssShift | ssCtrl | ssAlt);
    if (key == VK_RETURN || ((key == VK_UP || key == VK_DOWN) && shift == 0)) {
        // Not handled here: the key goes on to the button's own key handling.
        M.Result = 0;
        return;
    }
    TBitBtn::CNKeyDown(M);
}

void TLxBitBtn::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TBitBtn::SetBounds(ALeft, ATop, AWidth, AHeight);
    Invalidate();
}
