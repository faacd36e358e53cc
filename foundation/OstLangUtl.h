#pragma once

// Fonts as the language list and the user's settings name them, and the choice of the
// first installed font of a language's preference list.

#include "WinTypes.h"

#include <QString>

// A screen font by face name, charset and point size: what a language, a user setting
// or a running viewer hands on to the windows that draw with it.
struct TOstFontRec {
    QString Name;
    win::BYTE Charset = 1;
    int Size = 10;
};

inline bool operator==(const TOstFontRec& A, const TOstFontRec& B)
{
    return A.Name == B.Name && A.Charset == B.Charset && A.Size == B.Size;
}

// The font of a language: empty name, default charset 1 and size 10 until chosen.
class TOstLanguageFontInfo {
public:
    void Reset();
    // Walks the ';'-separated Names, Charsets (hexadecimal) and Sizes in step and takes
    // the first installed name with the charset and size in force at its position (an
    // empty or missing entry keeps the one before it). False for empty Names or when no
    // name is installed.
    bool SelectInstalledFont(const QString& Names, const QString& Charsets, const QString& Sizes);

    QString FontName;
    win::BYTE Charset = 1;
    int Size = 10;
};

// The screen's message font (the font of message boxes), as the desktop reports it.
TOstFontRec OstGetMessageFont();
