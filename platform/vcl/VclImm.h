#pragma once

// The input method of a window: its context, open state and conversion modes, the font and
// the place of its composition window. Composed text reaches the window as WM_CHAR, framed
// by WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION.

#include "VclMessages.h"
#include "VclMetafile.h"

#include <cstdint>

namespace vcl {

using HIMC = std::uintptr_t;

constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;

constexpr DWORD IME_CMODE_ALPHANUMERIC = 0x0000;
constexpr DWORD IME_CMODE_NATIVE = 0x0001;
constexpr DWORD IME_CMODE_KATAKANA = 0x0002;
constexpr DWORD IME_CMODE_FULLSHAPE = 0x0008;
constexpr DWORD IME_SMODE_NONE = 0x0000;
constexpr DWORD IME_SMODE_PHRASEPREDICT = 0x0008;

constexpr DWORD CFS_DEFAULT = 0x0000;
constexpr DWORD CFS_RECT = 0x0001;
constexpr DWORD CFS_POINT = 0x0002;

struct COMPOSITIONFORM {
    DWORD dwStyle = CFS_DEFAULT;
    TPoint ptCurrentPos;
    TRect rcArea;
};

// The context of a window of this program (0 for other windows and while the input
// method is disabled for it).
HIMC ImmGetContext(HWND hwnd);
bool ImmReleaseContext(HWND hwnd, HIMC Context);
bool ImmGetOpenStatus(HIMC Context);
bool ImmSetOpenStatus(HIMC Context, bool Open);
bool ImmGetConversionStatus(HIMC Context, DWORD* Conversion, DWORD* Sentence);
bool ImmSetConversionStatus(HIMC Context, DWORD Conversion, DWORD Sentence);
bool ImmSetCompositionFont(HIMC Context, const TLogFont* Font);
bool ImmSetCompositionWindow(HIMC Context, const COMPOSITIONFORM* Form);
bool ImmGetCompositionWindow(HIMC Context, COMPOSITIONFORM* Form);
// Enables or disables the input method for a window; returns whether it was enabled.
bool WINNLSEnableIME(HWND hwnd, bool Enable);

} // namespace vcl
