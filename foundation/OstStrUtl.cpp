/*
 * Text helpers for searching, replacing, formatting, quoting, converting between half and full
 * width, and handling raw zero-terminated memory. Searches with word and case rules run through
 * PosFrom, which works with 0-based indexes, while OstPos and the memory searches return 1-based
 * positions with 0 for no match. The two folding functions go through a text one UTF-16 unit at a
 * time and share one kana table, read forwards in one direction and searched backwards in the
 * other. TOstByteString keeps its length, data and closing zeros in one heap block, which its
 * reading methods rely on.
 */
#include "OstStrUtl.h"

#include "OstConvUtl.h"

#include "WinLocale.h"

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Search and split

bool TOstStr::IsWordBreakChar(char16_t C, bool WideCharsBreakWords)
{
    // Of the ASCII range only digits and letters belong to words, so the underscore and the hyphen
    // break them. Units 0x80 to 0xFF count as word characters, and above that the caller's flag
    // decides.
    if (C <= 0x2F || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) || (C >= 0x7B && C <= 0x7F))
        return true;
    if (C <= 0xFF)
        return false;
    return WideCharsBreakWords;
}

// Index is 1-based. Positions outside the text count as breaks, so a word at either end of the
// text is bounded.
bool TOstStr::IsWordBreak(const QString& Text, int Index, bool WideCharsBreakWords)
{
    if (Index < 1 || Index > Text.size())
        return true;
    return IsWordBreakChar(Text.at(Index - 1).unicode(), WideCharsBreakWords);
}

namespace {

// OstPos over Text[Begin..]: positions before Begin count as outside the text. Returns
// a 0-based index into Text, or -1.
int PosFrom(const QString& SubText, const QString& Text, int Begin, bool IgnoreCase, bool WholeWord,
            bool WideCharsBreakWords)
{
    if (SubText.isEmpty() || Begin >= Text.size())
        return -1;
    // Upper-cased only when the exact search fails.
    QString upperSub, upperText;
    // The upper-cased copies are made at most once per call, even when the whole-word loop
    // searches many times.
    bool upperDone = false;
    auto find = [&](int from) -> int {
        int p = int(Text.indexOf(SubText, from));
        // An exact match further on is preferred to an earlier one that differs in case: looking
        // for "ABC" in "abc ABC" gives index 4. Indexes found in the upper-cased text hold for
        // Text because CharUpperW maps unit by unit.
        if (p < 0 && IgnoreCase) {
            if (!upperDone) {
                upperSub = win::CharUpperW(SubText);
                upperText = win::CharUpperW(Text);
                upperDone = true;
            }
            p = int(upperText.indexOf(upperSub, from));
        }
        return p;
    };
    int p = find(Begin);
    if (p < 0 || !WholeWord)
        return p;
    // An end of the pattern that is itself a break character needs no break beside it. For "-x"
    // only the character after the x is checked.
    const bool startOpen = TOstStr::IsWordBreakChar(SubText.front().unicode(), WideCharsBreakWords);
    const bool endOpen = TOstStr::IsWordBreakChar(SubText.back().unicode(), WideCharsBreakWords);
    if (startOpen && endOpen)
        return p;
    const int length = int(SubText.size());
    auto isBreak = [&](int index) {
        return index < Begin || index >= Text.size()
               || TOstStr::IsWordBreakChar(Text.at(index).unicode(), WideCharsBreakWords);
    };
    while (p >= 0) {
        if ((startOpen || isBreak(p - 1)) && (endOpen || isBreak(p + length)))
            return p;
        // Continuing one unit further, not behind the rejected match, also finds a candidate that
        // overlaps it.
        p = find(p + 1);
    }
    return -1;
}

} // namespace

int OstPos(const QString& SubText, const QString& Text, bool IgnoreCase, bool WholeWord,
           bool WideCharsBreakWords)
{
    // Adding 1 turns the index into a 1-based position and the -1 of a failed search into 0.
    return PosFrom(SubText, Text, 0, IgnoreCase, WholeWord, WideCharsBreakWords) + 1;
}

// Cuts the first token off Text, so callers can loop until Text is empty. "a;b;c" gives "a" and
// leaves "b;c". An empty token does not mean the end, since ";a" gives one and leaves "a"; after
// "a;" nothing is left, so no empty token follows.
QString OstFetchToken(QString& Text, const QString& Separator, bool IgnoreCase, bool WholeWord)
{
    if (Text.isEmpty())
        return QString();
    const int p = Separator.isEmpty() ? 0 : OstPos(Separator, Text, IgnoreCase, WholeWord, true);
    // Without a separator the whole rest is the token, and Text must be emptied for such a loop to
    // end.
    if (p == 0) {
        QString token = Text;
        Text.clear();
        return token;
    }
    QString token = Text.left(p - 1);
    Text = Text.mid(p - 1 + Separator.size());
    return token;
}

// ---------------------------------------------------------------------------------------
// Replace and format

QString OstReplaceText(const QString& Text, const QString& OldPattern, const QString& NewPattern,
                       int Flags, bool WholeWord)
{
    if (Text.isEmpty())
        return QString();
    if (OldPattern.isEmpty())
        return Text;
    const bool ignoreCase = (Flags & rfIgnoreCase) != 0;
    // Both sides are upper-cased here and then searched exactly, so matches come in reading order.
    // PosFrom's own case-blind search could jump to a later exact match and leave earlier ones
    // unreplaced.
    const QString searchText = ignoreCase ? win::CharUpperW(Text) : Text;
    const QString pattern = ignoreCase ? win::CharUpperW(OldPattern) : OldPattern;
    QString result;
    int pos = 0;
    for (;;) {
        const int p = PosFrom(pattern, searchText, pos, false, WholeWord, true);
        if (p < 0)
            break;
        // Copied from Text and not from searchText, so the parts between matches keep their case.
        result += QStringView(Text).mid(pos, p - pos);
        result += NewPattern;
        // The search goes on behind the match in the source, never in the inserted text. Replacing
        // "a" by "aa" in "aXa" therefore ends with "aaXaa".
        pos = p + int(OldPattern.size());
        if (!(Flags & rfReplaceAll))
            break;
    }
    result += QStringView(Text).mid(pos);
    return result;
}

QString OstReplaceAll(const QString& Text, const QString& OldPattern, const QString& NewPattern, bool WholeWord)
{
    return OstReplaceText(Text, OldPattern, NewPattern, rfReplaceAll, WholeWord);
}

QString OstReplaceAllIgnoreCase(const QString& Text, const QString& OldPattern, const QString& NewPattern,
                                bool WholeWord)
{
    return OstReplaceText(Text, OldPattern, NewPattern, rfReplaceAll | rfIgnoreCase, WholeWord);
}

QString OstFormatText(const QString& Template, const QStringList& Values)
{
    if (Values.isEmpty())
        return Template;
    // A single value fills each plain %s. With several values the markers are numbered from %s1,
    // and a plain %s stays as it is.
    if (Values.size() == 1)
        return OstReplaceAll(Template, QStringLiteral("%s"), Values.front());
    QString result = Template;
    // Each round works on the result of the one before, so a %s2 brought in by the first value is
    // filled in round 2.
    for (int n = 1; n <= Values.size(); ++n) {
        const QString marker = QStringLiteral("%s") + QString::number(n);
        const QString& value = Values.at(n - 1);
        QString next;
        int pos = 0;
        for (;;) {
            const int p = int(result.indexOf(marker, pos));
            if (p < 0)
                break;
            const int end = p + int(marker.size());
            // A digit right behind means a longer number: in round 1 the %s1 of "%s12" is copied
            // unchanged and left for round 12.
            if (end < result.size() && result.at(end) >= u'0' && result.at(end) <= u'9') {
                next += QStringView(result).mid(pos, end - pos);
                pos = end;
                continue;
            }
            next += QStringView(result).mid(pos, p - pos);
            next += value;
            pos = end;
        }
        next += QStringView(result).mid(pos);
        result = next;
    }
    return result;
}

QString OstTrim(const QString& Text)
{
    int start = 0;
    int end = int(Text.size());
    // Removes control characters, tabs and line ends along with spaces; the full-width space
    // U+3000 stays.
    while (start < end && Text.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && Text.at(end - 1).unicode() <= 0x20)
        --end;
    return Text.mid(start, end - start);
}

// The quotes go only as a pair of the same character. The length test keeps a lone quote from
// serving as both its start and its end. With one quote character, doubled ones inside become
// single, so "a""b" gives a"b.
QString OstDequote(const QString& Text, const QString& QuoteChars)
{
    if (Text.size() < 2 || !QuoteChars.contains(Text.front()) || Text.back() != Text.front())
        return Text;
    QString inner = Text.mid(1, Text.size() - 2);
    inner.replace(QuoteChars + QuoteChars, QuoteChars);
    return inner;
}

QString OstQuoteText(const QString& Text)
{
    QString quoted = Text;
    // Doubled quotes inside let OstDequote restore the text: it's becomes 'it''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString OstKeepAlphaNumeric(const QString& Text)
{
    QString result;
    result.reserve(Text.size());
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        // Only ASCII digits and letters are kept, so accented letters and kana are dropped.
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            result.append(c);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Locale mapping

QString OstMapString(const QString& Text, win::DWORD MapFlags, win::DWORD Locale)
{
    const char16_t* source = reinterpret_cast<const char16_t*>(Text.utf16());
    const int length = int(Text.size());
    // The first call only asks for the size, which can differ from the length: a voiced katakana
    // becomes two units in half width. On failure in either call the text comes back unchanged.
    const int size = win::LCMapStringW(Locale, MapFlags, source, length, nullptr, 0);
    if (size <= 0)
        return Text;
    QString mapped(size, Qt::Uninitialized);
    const int written = win::LCMapStringW(Locale, MapFlags, source, length,
                                          reinterpret_cast<char16_t*>(mapped.data()), size);
    if (written <= 0)
        return Text;
    mapped.truncate(written);
    return mapped;
}

QString OstMapStringUser(const QString& Text, win::DWORD MapFlags)
{
    return OstMapString(Text, MapFlags, win::LOCALE_USER_DEFAULT);
}

QString OstToHalfWidth(const QString& Text)
{
    return OstMapStringUser(Text, win::LCMAP_HALFWIDTH);
}

// ---------------------------------------------------------------------------------------
// Width folding

namespace {

// Half-width katakana U+FF66..U+FF9D and their full-width katakana (U+FF70 is the
// prolonged sound mark, a punctuation of its own).
const char16_t kHalfKana[] = {
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, // FF66..FF6F
    0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, // FF70..FF79
    0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, // FF7A..FF83
    0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, // FF84..FF8D
    0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, // FF8E..FF97
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3,                                 // FF98..FF9D
};

constexpr char16_t kVoicedMark = 0xFF9E;
constexpr char16_t kSemiVoicedMark = 0xFF9F;

// U+FF70 is left out although the table has a slot for it; both folding directions map it in their
// punctuation switch.
bool IsHalfKana(char16_t c)
{
    return (c >= 0xFF66 && c <= 0xFF6F) || (c >= 0xFF71 && c <= 0xFF9D);
}

// Katakana that take the voiced mark in the ka, sa, ta and ha rows; the ha row also
// takes the semi-voiced one. Each voiced form follows its base directly.
bool TakesVoicedMark(char16_t kata)
{
    switch (kata) {
    case 0x30AB: case 0x30AD: case 0x30AF: case 0x30B1: case 0x30B3:
    case 0x30B5: case 0x30B7: case 0x30B9: case 0x30BB: case 0x30BD:
    case 0x30BF: case 0x30C1: case 0x30C4: case 0x30C6: case 0x30C8:
    case 0x30CF: case 0x30D2: case 0x30D5: case 0x30D8: case 0x30DB:
        return true;
    default:
        return false;
    }
}

bool TakesSemiVoicedMark(char16_t kata)
{
    // The semi-voiced form lies two places behind its base: 0x30CF gives 0x30D1.
    return kata == 0x30CF || kata == 0x30D2 || kata == 0x30D5 || kata == 0x30D8 || kata == 0x30DB;
}

// The half-width form of a full-width katakana without sound mark, 0 when none.
char16_t HalfOfKatakana(char16_t kata)
{
    // Searches the table backwards, from full to half width: 0x30AB stands at index 16, so the
    // result is 0xFF66 + 16 = 0xFF76. The slot of the prolonged sound mark is skipped because it
    // is not a kana here.
    for (int i = 0; i < int(sizeof kHalfKana / sizeof kHalfKana[0]); ++i)
        if (kHalfKana[i] == kata && i != 0xFF70 - 0xFF66)
            return char16_t(0xFF66 + i);
    return 0;
}

// Takes the ASCII code. These symbols lie exactly 0xFEE0 below their full-width forms. The two
// straight quotes are left out because they are mapped separately to and from curly ones; the
// backslash and the tilde are not converted at all.
bool IsAsciiSymbolOfFullWidth(char16_t c)
{
    return c == 0x21 || (c >= 0x23 && c <= 0x26) || (c >= 0x28 && c <= 0x2F) || (c >= 0x3A && c <= 0x40)
           || c == 0x5B || (c >= 0x5D && c <= 0x60) || (c >= 0x7B && c <= 0x7D);
}

// Appends the half-width form of C under Classes; false when no enabled mapping lists C.
bool AppendHalf(QString& out, char16_t c, int classes)
{
    if (classes & fwcSymbols) {
        char16_t h = 0;
        if (c == 0x3000)
            h = 0x20;
        else if (c == 0x2019 || c == 0xFF07)
            h = 0x27;
        else if (c == 0x201D || c == 0xFF02)
            h = 0x22;
        else if (c == 0xFFE5)
            h = 0xA5;
        else if (c >= 0xFF01 && c <= 0xFF5D && IsAsciiSymbolOfFullWidth(char16_t(c - 0xFEE0)))
            h = char16_t(c - 0xFEE0);
        // 0 means no symbol matched, and the other classes still get their turn.
        if (h) {
            out.append(QChar(h));
            return true;
        }
    }
    if ((classes & fwcDigits) && c >= 0xFF10 && c <= 0xFF19) {
        out.append(QChar(char16_t(c - 0xFEE0)));
        return true;
    }
    if ((classes & fwcLatin) && ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))) {
        out.append(QChar(char16_t(c - 0xFEE0)));
        return true;
    }
    // Either kana class converts this punctuation, since both scripts share it.
    if (classes & (fwcKatakana | fwcHiragana)) {
        char16_t h = 0;
        switch (c) {
        case 0x3001: h = 0xFF64; break;
        case 0x3002: h = 0xFF61; break;
        case 0x300C: h = 0xFF62; break;
        case 0x300D: h = 0xFF63; break;
        case 0x309B: h = 0xFF9E; break;
        case 0x309C: h = 0xFF9F; break;
        case 0x30FB: h = 0xFF65; break;
        case 0x30FC: h = 0xFF70; break;
        default: break;
        }
        if (h) {
            out.append(QChar(h));
            return true;
        }
    }
    // Hiragana lies 0x60 below katakana, so it is shifted up and shares the table: 0x3042 becomes
    // 0x30A2.
    char16_t kata = 0;
    if ((classes & fwcKatakana) && c >= 0x30A1 && c <= 0x30FA)
        kata = c;
    else if ((classes & fwcHiragana) && c >= 0x3041 && c <= 0x3096)
        kata = char16_t(c + 0x60);
    if (kata) {
        if (const char16_t h = HalfOfKatakana(kata)) {
            out.append(QChar(h));
            return true;
        }
        // A voiced kana has no single half-width unit and is split into base and mark, making the
        // text longer: 0x30AC gives 0xFF76 and 0xFF9E. A kana that neither has a table entry nor
        // can be split, such as 0x30F4, stays as it is.
        if (TakesVoicedMark(char16_t(kata - 1))) {
            out.append(QChar(HalfOfKatakana(char16_t(kata - 1))));
            out.append(QChar(kVoicedMark));
            return true;
        }
        if (TakesSemiVoicedMark(char16_t(kata - 2))) {
            out.append(QChar(HalfOfKatakana(char16_t(kata - 2))));
            out.append(QChar(kSemiVoicedMark));
            return true;
        }
    }
    return false;
}

// The voiced (or semi-voiced) full-width form of a kana, 0 when it has none.
char16_t VoicedOf(char16_t kata, bool semi, bool hiragana)
{
    // kata is a katakana code even when hiragana is wanted; only the result is shifted down.
    // 0x30CF gives 0x30D1, or 0x3071 as hiragana.
    if (semi)
        return TakesSemiVoicedMark(kata) ? char16_t(kata + 2 - (hiragana ? 0x60 : 0)) : 0;
    if (TakesVoicedMark(kata))
        return char16_t(kata + 1 - (hiragana ? 0x60 : 0));
    // These three have a voiced form that does not directly follow the base. The last two have
    // none in hiragana, so 0 is returned and the mark stays separate.
    switch (kata) {
    case 0x30A6: return hiragana ? 0x3094 : 0x30F4;
    case 0x30EF: return hiragana ? 0 : 0x30F7;
    case 0x30F2: return hiragana ? 0 : 0x30FA;
    default: return 0;
    }
}

} // namespace

QString OstFoldToHalfWidth(const QString& Text, int Classes, const QString& KeepChars)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar qc : Text) {
        const char16_t c = qc.unicode();
        // Tested before the classes, so a kept character is copied even when its class is enabled.
        if (!KeepChars.isEmpty() && c != 0 && KeepChars.contains(qc)) {
            out.append(qc);
            continue;
        }
        if (!AppendHalf(out, c, Classes))
            out.append(qc);
    }
    return out;
}

QString OstFoldToFullWidth(const QString& Text, int Classes, const QString& KeepChars)
{
    QString out;
    out.reserve(Text.size());
    const bool kana = (Classes & (fwcKatakana | fwcHiragana)) != 0;
    // With both kana classes set, hiragana wins: half-width katakana carry no sign of which script
    // was meant.
    const bool hiragana = (Classes & fwcHiragana) != 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar qc = Text.at(i);
        const char16_t c = qc.unicode();
        if (!KeepChars.isEmpty() && c != 0 && KeepChars.contains(qc)) {
            out.append(qc);
            continue;
        }
        // Stays 0 until a class matches; at the end 0 means the character is copied unchanged.
        char16_t f = 0;
        if (Classes & fwcSymbols) {
            if (c == 0x20)
                f = 0x3000;
            else if (c == 0x22)
                f = 0x201D;
            else if (c == 0x27)
                f = 0x2019;
            else if (c == 0xA5)
                f = 0xFFE5;
            else if (IsAsciiSymbolOfFullWidth(c))
                f = char16_t(c + 0xFEE0);
        }
        if (!f && (Classes & fwcDigits) && c >= u'0' && c <= u'9')
            f = char16_t(c + 0xFEE0);
        if (!f && (Classes & fwcLatin) && ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            f = char16_t(c + 0xFEE0);
        if (!f && kana) {
            switch (c) {
            case 0xFF61: f = 0x3002; break;
            case 0xFF62: f = 0x300C; break;
            case 0xFF63: f = 0x300D; break;
            case 0xFF64: f = 0x3001; break;
            case 0xFF65: f = 0x30FB; break;
            case 0xFF70: f = 0x30FC; break;
            case 0xFF9E: f = 0x309B; break;
            case 0xFF9F: f = 0x309C; break;
            default: break;
            }
            if (!f && IsHalfKana(c)) {
                // Safe as an index because IsHalfKana limits c to the table's range.
                const char16_t kata = kHalfKana[c - 0xFF66];
                f = hiragana ? char16_t(kata - 0x60) : kata;
                if (i + 1 < Text.size()) {
                    const char16_t next = Text.at(i + 1).unicode();
                    // A mark behind the kana is merged into it: 0xFF76 0xFF9E gives 0x30AC, or
                    // 0x304C as hiragana. Only then is the mark skipped; if the pair has no voiced
                    // form, the next round converts the mark on its own.
                    if (next == kVoicedMark || next == kSemiVoicedMark) {
                        if (const char16_t voiced = VoicedOf(kata, next == kSemiVoicedMark, hiragana)) {
                            f = voiced;
                            ++i;
                        }
                    }
                }
            }
        }
        out.append(f ? QChar(f) : qc);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Memory texts

char16_t* OstAllocWideText(const QString& Text)
{
    // An empty text gives null, just as a failed allocation does, so null alone does not show an
    // error. The block belongs to the caller and goes back through OstFreeWideText.
    if (Text.isEmpty())
        return nullptr;
    const std::size_t bytes = std::size_t(Text.size()) * 2 + 2;
    auto* block = static_cast<char16_t*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    std::memcpy(block, Text.utf16(), bytes - 2);
    block[Text.size()] = 0;
    return block;
}

// Returns null so that the caller can free and clear its pointer in one assignment.
char16_t* OstFreeWideText(char16_t* Block)
{
    std::free(Block);
    return nullptr;
}

QString OstWideTextToStr(const char16_t* Text)
{
    if (!Text || !*Text)
        return QString();
    return QString::fromUtf16(Text);
}

int OstStrLenA(const char* Text)
{
    if (!Text)
        return 0;
    const char* p = Text;
    while (*p)
        ++p;
    return int(p - Text);
}

// Counts bytes, not characters, and leaves out the terminator: "ab" gives 4.
int OstStrLenWBytes(const char16_t* Text)
{
    if (!Text)
        return 0;
    const char16_t* p = Text;
    while (*p)
        ++p;
    return int(p - Text) * 2;
}

int OstStrPosA(const char* Text, const char* Pattern)
{
    if (!Text || !Pattern || !*Pattern)
        return 0;
    for (const char* start = Text; *start; ++start) {
        const char* t = start;
        const char* p = Pattern;
        // Needs no separate test for the end of Text, because its zero differs from any pattern
        // character still to be matched.
        while (*p && *t == *p) {
            ++t;
            ++p;
        }
        if (!*p)
            return int(start - Text) + 1;
    }
    return 0;
}

int OstStrPosWBytes(const char16_t* Text, const char16_t* Pattern)
{
    if (!Text || !Pattern || !*Pattern)
        return 0;
    for (const char16_t* start = Text; *start; ++start) {
        const char16_t* t = start;
        const char16_t* p = Pattern;
        while (*p && *t == *p) {
            ++t;
            ++p;
        }
        // A 1-based byte position: a match at character index 2 gives 2 * 2 + 1 = 5.
        if (!*p)
            return int(start - Text) * 2 + 1;
    }
    return 0;
}

// Counts only up to the first embedded zero, as a reader of zero-terminated text would.
int OstTextByteLength(const QString& Text)
{
    const qsizetype zero = Text.indexOf(QChar(u'\0'));
    return int(zero < 0 ? Text.size() : zero) * 2;
}

int OstAnsiByteLength(const QByteArray& Data)
{
    const qsizetype zero = Data.indexOf('\0');
    return int(zero < 0 ? Data.size() : zero);
}

// ---------------------------------------------------------------------------------------
// TOstByteString

namespace {
// The data starts behind a 32-bit length.
constexpr int kHeader = 4;
constexpr int kSlack = 8; // block = count + 8: the count field and four zero bytes
}

TOstByteString::TOstByteString(const void* Data, int Length)
{
    Append(Data, Length);
}

TOstByteString::~TOstByteString()
{
    Clear();
}

std::uint8_t* TOstByteString::Bytes() const
{
    return FBlock ? FBlock + kHeader : nullptr;
}

int TOstByteString::GetLength() const
{
    if (!FBlock)
        return 0;
    // Copied bytewise, so the block needs no cast to an integer pointer.
    std::int32_t count;
    std::memcpy(&count, FBlock, sizeof count);
    return count;
}

// Data must not point into this object's own block, since realloc may move it before the copy. If
// memory runs out, the content stays as it was and the caller can notice only by the length.
void TOstByteString::Append(const void* Data, int Length)
{
    if (!Data || Length <= 0)
        return;
    const int old = GetLength();
    const std::size_t size = std::size_t(old) + std::size_t(Length) + kSlack;
    // The result goes into its own variable, because on failure the old block is still valid and
    // must not be lost. For an empty object, realloc of null allocates a new block.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(FBlock, size));
    if (!grown)
        return;
    FBlock = grown;
    std::memcpy(FBlock + kHeader + old, Data, std::size_t(Length));
    // The zeros end the data for the text readers. Four suffice for UTF-16 even with an odd
    // length: one completes the last unit and two more form the terminator. Adding 3 bytes to 5
    // takes 16 bytes, with data in 4 to 11 and zeros in 12 to 15.
    std::memset(FBlock + kHeader + old + Length, 0, kSlack - kHeader);
    const std::int32_t count = old + Length;
    std::memcpy(FBlock, &count, sizeof count);
}

void TOstByteString::AppendString(const QString& Text)
{
    if (!Text.isEmpty())
        Append(Text.utf16(), int(Text.size()) * 2);
}

// The address holds until the next Append or Clear, which may move or free the block.
std::uint8_t* TOstByteString::GetByteAddress(int Index) const
{
    if (Index < 0 || Index >= GetLength())
        return nullptr;
    return Bytes() + Index;
}

// An index outside the data is ignored; the length never grows here.
void TOstByteString::SetByte(int Index, std::uint8_t Value)
{
    if (std::uint8_t* p = GetByteAddress(Index))
        *p = Value;
}

void TOstByteString::Clear()
{
    std::free(FBlock);
    FBlock = nullptr;
}

QString TOstByteString::AsUnicode() const
{
    if (!FBlock)
        return QString();
    // Reads up to the first zero unit and not to the stored length, so text behind an embedded
    // zero is not returned.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(Bytes()));
}

QString TOstByteString::AsWideString() const
{
    return AsUnicode();
}

QString TOstByteString::AsAnsi(int CodePage) const
{
    if (!FBlock)
        return QString();
    // The byte array is built from a plain pointer and so ends at the first zero byte, before the
    // code page is applied.
    return OstAnsiToUnicode(QByteArray(reinterpret_cast<const char*>(Bytes())), CodePage);
}

QString TOstByteString::AsUTF8() const
{
    if (!FBlock)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(Bytes()));
}
