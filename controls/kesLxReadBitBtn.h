#pragma once

// The glyph button of the search panel's filter and term buttons: the arrow keys up and
// down (without Shift, Ctrl or Alt) and Return reach its own OnKeyDown instead of moving
// the focus or pressing the default button; its glyph is repainted after every move.

#include "VclButtons.h"

class TLxBitBtn : public vcl::TBitBtn {
public:
    using vcl::TBitBtn::TBitBtn;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    void CNKeyDown(vcl::TMessage& Message) override;
};
