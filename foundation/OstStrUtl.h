#pragma once

// Text routines of the whole suite: search with case folding and whole words, tokens,
// replacement, "%s1" templates, quoting, locale mapping, Japanese width folding, memory
// texts and the growable byte buffer.
//
// Positions are 1-based characters (0 = not found) unless a routine says bytes;
// ignoring case means the user locale's upper-casing of both texts.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Word breaks: positions outside the text, U+0000..U+002F, U+003A..U+0040,
// U+005B..U+0060 and U+007B..U+007F; U+0080..U+00FF never; U+0100 and up only with
// WideCharsBreakWords.
struct TOstStr {
    static bool IsWordBreak(const QString& Text, int Index, bool WideCharsBreakWords);
    static bool IsWordBreakChar(char16_t C, bool WideCharsBreakWords);
};

// Search and split.
// The class library's Trim: every character up to the blank goes at both ends.
QString OstTrim(const QString& Text);

int OstPos(const QString& SubText, const QString& Text, bool IgnoreCase = false,
           bool WholeWord = false, bool WideCharsBreakWords = false);
// The part of Text before the first Separator; Text keeps what follows the separator
// (or becomes empty when there is none).
QString OstFetchToken(QString& Text, const QString& Separator, bool IgnoreCase = false,
                      bool WholeWord = false);

// Replace and format.
constexpr int rfReplaceAll = 1;
constexpr int rfIgnoreCase = 2;
QString OstReplaceText(const QString& Text, const QString& OldPattern, const QString& NewPattern,
                       int Flags, bool WholeWord = false);
QString OstReplaceAll(const QString& Text, const QString& OldPattern, const QString& NewPattern,
                      bool WholeWord = false);
QString OstReplaceAllIgnoreCase(const QString& Text, const QString& OldPattern,
                                const QString& NewPattern, bool WholeWord = false);
// One value: every "%s" becomes it. Several: "%s<n>" (not followed by a further digit)
// becomes value n, for n = 1, 2, ... in turn. No values: Template unchanged.
QString OstFormatText(const QString& Template, const QStringList& Values);
QString OstDequote(const QString& Text, const QString& QuoteChars);
// The SQL string literal: single quotes around, inner single quotes doubled.
QString OstQuoteText(const QString& Text);
QString OstKeepAlphaNumeric(const QString& Text);

// Locale mapping (LCMapStringW flags, win::LCMAP_*); Text unchanged when it fails.
QString OstMapString(const QString& Text, win::DWORD MapFlags, win::DWORD Locale);
QString OstMapStringUser(const QString& Text, win::DWORD MapFlags);
QString OstToHalfWidth(const QString& Text);

// Width folding classes (combinable).
constexpr int fwcSymbols = 1;
constexpr int fwcDigits = 2;
constexpr int fwcLatin = 4;
constexpr int fwcKatakana = 8;
constexpr int fwcHiragana = 16;
// Characters listed in KeepChars are copied unchanged.
QString OstFoldToHalfWidth(const QString& Text, int Classes, const QString& KeepChars = QString());
QString OstFoldToFullWidth(const QString& Text, int Classes, const QString& KeepChars = QString());

// Zero-terminated UTF-16 memory blocks (malloc'ed; null for an empty Text).
char16_t* OstAllocWideText(const QString& Text);
char16_t* OstFreeWideText(char16_t* Block); // returns null
QString OstWideTextToStr(const char16_t* Text);

// Byte lengths and positions in zero-terminated texts, without building strings.
int OstStrLenA(const char* Text);
int OstStrLenWBytes(const char16_t* Text);
// 1-based byte position, 0 when absent, for null or for an empty Pattern.
int OstStrPosA(const char* Text, const char* Pattern);
// 1 plus the byte offset of the first occurrence; 0 when absent, null or empty.
int OstStrPosWBytes(const char16_t* Text, const char16_t* Pattern);
// Two times the characters before the first U+0000.
int OstTextByteLength(const QString& Text);
// Bytes before the first zero byte.
int OstAnsiByteLength(const QByteArray& Data);

// A growable byte buffer that always ends in zero bytes, so its content reads as a
// zero-terminated 8-bit or UTF-16 text.
class TOstByteString {
public:
    TOstByteString() = default;
    TOstByteString(const void* Data, int Length); // CreateData
    ~TOstByteString();
    TOstByteString(const TOstByteString&) = delete;
    TOstByteString& operator=(const TOstByteString&) = delete;

    // Null Data or Length of 0 or below is ignored.
    void Append(const void* Data, int Length);
    // The UTF-16 bytes of Text, without a terminator.
    void AppendString(const QString& Text);
    // Null outside 0..Length-1.
    std::uint8_t* GetByteAddress(int Index) const;
    void SetByte(int Index, std::uint8_t Value);
    int GetLength() const;
    void Clear();

    QString AsUnicode() const;
    QString AsWideString() const;
    QString AsAnsi(int CodePage) const;
    QString AsUTF8() const;

private:
    std::uint8_t* Bytes() const;
    // [int32 count][bytes][zero padding]; null when empty.
    std::uint8_t* FBlock = nullptr;
};
