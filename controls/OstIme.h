#pragma once

// The input method of a window: its open state and conversion modes saved and restored
// around a focus change, the font of its composition window and where that window goes.
// Every routine answers false for a null handle or one that is not a window.

#include "VclGraphics.h"
#include "VclMessages.h"
#include "VclMetafile.h"

#include <cstdint>

struct TOstImeStatus {
    // 0 nothing recorded, 1 disabled, 2 closed, 3 open.
    std::int32_t Mode = 0;
    std::uint32_t Conversion = 0;
    std::uint32_t Sentence = 0;
    std::int32_t Valid = 0;
};

void OstClearImeStatus(TOstImeStatus& Status);
bool OstGetImeStatus(vcl::HWND Wnd, TOstImeStatus& Status);
bool OstSetImeStatus(vcl::HWND Wnd, const TOstImeStatus& Status);
// Enables the input method for the window and closes it; always false.
bool OstCloseIme(vcl::HWND Wnd);
bool OstSetImeCompositionFont(vcl::HWND Wnd, vcl::TFont* Font);
// The composition window at Point of the client area, inside the whole client rectangle.
bool OstSetImeCompositionPos(vcl::HWND Wnd, const vcl::TPoint& Point);

// The logical font record of a font: weight 700 when bold, the orientation as escapement
// and orientation, the pitch as its family bits, the face name cut to 31 characters and
// "Default" named as the class library's default font.
vcl::TLogFont OstFontToLogFont(vcl::TFont* Font);
