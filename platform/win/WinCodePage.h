#pragma once

// Code pages by their Windows numbers, converted through ICU with the tables Windows
// uses (932 is Windows-31J, 936 GBK, 949 the unified Hangul code, 950 Big5 as Windows
// extends it, 125x the Windows tables, ...).
//
// The system ANSI code page is a setting: FOLVANE_ANSI_CODEPAGE when it names a usable
// code page, else the one Windows gives the user's language (from LC_ALL, else LANG).

#include "WinError.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

namespace win {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x01;
constexpr DWORD MB_COMPOSITE = 0x02;
constexpr DWORD MB_USEGLYPHCHARS = 0x04;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;

constexpr DWORD WC_DISCARDNS = 0x10;
constexpr DWORD WC_SEPCHARS = 0x20;
constexpr DWORD WC_DEFAULTCHAR = 0x40;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_COMPOSITECHECK = 0x200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// Font charsets (LOGFONT.lfCharSet).
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE MAC_CHARSET = 77;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE JOHAB_CHARSET = 130;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OEM_CHARSET = 255;

UINT GetACP();
UINT GetOEMCP();
// The ANSI and OEM code pages Windows gives a locale (by its primary language).
UINT AnsiCodePageOfLocale(DWORD lcid);
UINT OemCodePageOfLocale(DWORD lcid);

// True when the two conversion calls accept this code page here. As on Windows they
// refuse 1200, 1201, 12000 and 12001 (UTF-16 and UTF-32 are the callers' own business).
// Not available here, for want of an ICU table: 1361, 10001..10005, 10008, 10010,
// 10017, 10021, 10079, 10082, 20000..20005, 20105..20108, 20261, 20269, 20423, 20833,
// 20880, 20905, 20924 and 29001.
bool IsValidCodePage(UINT codePage);
// The ICU converter that stands for a code page, null when there is none.
const char* CodePageConverterName(UINT codePage);
// The code page of a font charset (TranslateCharsetInfo), 0 when unknown.
UINT CharsetToCodePage(BYTE charset);

// As the Windows calls: a length of -1 converts up to and including the terminating
// zero; an output size of 0 measures. Returns the units written (or needed), 0 on
// failure with the last error set (ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION, ERROR_INVALID_FLAGS).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLength,
                        char16_t* wide, int wideLength);
// lpDefaultChar replaces unmappable characters (else "?"); usedDefaultChar tells whether
// it was needed. Both must be null for UTF-7 and UTF-8.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideLength,
                        char* multiByte, int multiByteLength, const char* defaultChar = nullptr,
                        bool* usedDefaultChar = nullptr);

// Whole-buffer forms of the two calls; empty on failure.
QString MultiByteToQString(UINT codePage, const QByteArray& bytes, DWORD flags = 0);
QByteArray QStringToMultiByte(UINT codePage, const QString& text, DWORD flags = 0);

} // namespace win
