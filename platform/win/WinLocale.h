#pragma once

// Locale identifiers, case rules, string mapping and the screen's fonts.
//
// The user's (and the system's) default locale comes from the environment: LC_ALL when
// set, else LANG ("ja_JP.UTF-8" is 0x0411); "C", "POSIX" and unknown names are en-US.

#include "WinTypes.h"

#include <QString>

#include <functional>

namespace win {

using LCID = DWORD;
using LANGID = WORD;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr WORD PRIMARYLANGID(WORD lgid) { return WORD(lgid & 0x3FF); }
constexpr WORD SUBLANGID(WORD lgid) { return WORD(lgid >> 10); }
constexpr WORD MAKELANGID(WORD primary, WORD sub) { return WORD((sub << 10) | primary); }
constexpr WORD LANGIDFROMLCID(LCID lcid) { return WORD(lcid & 0xFFFF); }
constexpr WORD SORTIDFROMLCID(LCID lcid) { return WORD((lcid >> 16) & 0xF); }
constexpr LCID MAKELCID(WORD lgid, WORD sortId) { return (DWORD(sortId) << 16) | DWORD(lgid); }

LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetUserDefaultUILanguage();
LCID GetSystemDefaultLCID();
LANGID GetSystemDefaultLangID();
LCID GetThreadLocale();
// LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT (and a bare neutral 0) made concrete.
LCID ResolveLocale(LCID lcid);
// The locale of a POSIX or BCP 47 name ("ja_JP.UTF-8", "zh-TW"); 0 when unknown.
LCID LocaleNameToLCID(const QString& name);
// "ja-JP" for 0x0411; empty when unknown.
QString LCIDToLocaleName(LCID lcid);
constexpr DWORD LCID_INSTALLED = 0x01;
constexpr DWORD LCID_SUPPORTED = 0x02;
bool IsValidLocale(LCID lcid, DWORD flags);

// Case as CharUpperW / CharLowerW: one character for one, so lengths and positions stay.
QString CharUpperW(const QString& text);
QString CharLowerW(const QString& text);
// Equality of CompareStringW(..., NORM_IGNORECASE, ...): equal upper-cased texts.
bool EqualIgnoreCase(const QString& a, const QString& b);

constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;
// Linguistic order of the locale; with NORM_IGNORECASE, texts that are equal upper-cased
// compare equal. 0 for unsupported flags.
int CompareStringW(LCID locale, DWORD flags, const QString& a, const QString& b);
// CompareStringW of the user's locale, as -1, 0, 1.
int lstrcmpiW(const QString& a, const QString& b);
int lstrcmpW(const QString& a, const QString& b);

constexpr DWORD LCMAP_LOWERCASE = 0x00000100;
constexpr DWORD LCMAP_UPPERCASE = 0x00000200;
constexpr DWORD LCMAP_HIRAGANA = 0x00100000;
constexpr DWORD LCMAP_KATAKANA = 0x00200000;
constexpr DWORD LCMAP_HALFWIDTH = 0x00400000;
constexpr DWORD LCMAP_FULLWIDTH = 0x00800000;
constexpr DWORD LCMAP_LINGUISTIC_CASING = 0x01000000;
// Maps kana, then width, then case. A source length of -1 maps up to and including the
// terminating zero; a destination size of 0 measures. 0 on failure (last error set).
int LCMapStringW(LCID locale, DWORD flags, const char16_t* source, int sourceLength,
                 char16_t* destination, int destinationLength);

// The screen's font families that cover a charset (every family for DEFAULT_CHARSET),
// each passed to the callback with the charset; a callback answer of 0 stops. Returns
// the last answer (1 when nothing was enumerated). The screen's fonts are known only to
// a GUI application that links the desktop library windesktop; elsewhere there are none.
using FONTENUMPROC = std::function<int(const QString& faceName, BYTE charset)>;
int EnumFontFamiliesExW(BYTE charset, const FONTENUMPROC& callback);

// Installed by the desktop library.
using ScreenFontsProc = int (*)(BYTE charset, const FONTENUMPROC& callback);
void SetScreenFonts(ScreenFontsProc proc);

} // namespace win
