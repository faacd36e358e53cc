#pragma once

// Fixed knowledge of charsets and languages: the charset names with their code pages,
// the language keys with their font charsets, the user's language key and the test
// whether a screen font is installed.

#include "WinTypes.h"

#include <QString>

#include <cstdint>

// One row of the charset table: a code page and up to three names.
struct TOstCharsetRec {
    int CodePage = 0;
    QString Name;
    QString Name2;
    QString Name3;
};

int OstCharsetCount();
TOstCharsetRec OstGetCharset(int Index);
// The first row with this name, compared by ASCII letters and digits only and ignoring
// case ("UTF8", "utf-8" and "Utf_8" are one name); -1 when none.
int OstFindCharset(const QString& Name);
// The code page of that row, 0 when not found.
int OstCharsetToCodePage(const QString& Name);

// One row of the language table.
struct TOstLangIDRec {
    QString CultureCode;
    QString ShortCode;
    win::DWORD LocaleID = 0;
    win::BYTE PrimaryLanguage = 0;
    win::WORD LanguageKey = 0;
    QString EnglishName;
    win::BYTE Charset = 0;
    win::DWORD CodePage = 0;
};

int OstLanguageCount();
TOstLangIDRec OstGetLanguageRecAt(int Index);
// The user's default locale with its low 16 bits reduced to the primary language, or to
// the primary language and one sublanguage bit for Chinese, Portuguese, Serbian and
// Croatian, and Irish (0x0804 is 0x0004, 0x0404 stays 0x0404).
win::DWORD OstGetUserLanguageKey();
bool OstKeepsSubLanguage(win::BYTE Primary);
// The language key of a locale, as OstGetUserLanguageKey reduces it.
win::DWORD OstLanguageKeyOfLCID(win::DWORD Lcid);
// Row index, -1 when absent (also for Key 0).
int OstFindLanguageKey(win::DWORD Key);
// The row; for a key not in the table empty texts, zero numbers, the key itself,
// charset 1 and code page 0.
TOstLangIDRec OstGetLanguageRec(win::DWORD Key);
// The row's font charset, 1 (the default charset) for a key not in the table.
win::BYTE OstLanguageCharset(win::DWORD Key);

// True when a screen font family of that face name (ignoring case) covers Charset
// (any charset for 1); False for an empty name.
bool OstFontExists(const QString& FontName, win::BYTE Charset);
