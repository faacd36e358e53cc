/*
 * Checks the text helpers: searching, splitting and replacing, quoting, folding between half-width
 * and full-width characters, raw zero-terminated memory and a growing byte string. Most tests run
 * small tables or single calls with exact results and share no state. Positions count from 1, with
 * 0 for not found. The folding tests compare texts through Hex, because characters that look alike
 * on screen may be different code units.
 */
#include "OstStrUtl.h"

#include "WinLocale.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// Builds a text from code units, so a table can name characters that are hard to tell apart in an
// editor. A zero unit is kept as an ordinary character.
QString U(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

// Writes each unit as four hex digits and a space, so U+304C gives "304C ". That is at most five
// characters and the end zero, which fits the buffer.
std::string Hex(const QString& s)
{
    std::string out;
    for (QChar c : s) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X ", c.unicode());
        out += buf;
    }
    return out;
}

} // namespace

TEST(OstStrTest, WordBreaks)
{
    // Five units, so the valid positions are 1 to 5. Positions 0 and 6 lie just outside and count
    // as breaks, which lets a word at either end of a text be a whole word.
    const QString text = QStringLiteral("a-_é日");
    EXPECT_TRUE(TOstStr::IsWordBreak(text, 0, false));
    EXPECT_TRUE(TOstStr::IsWordBreak(text, 6, false));
    EXPECT_FALSE(TOstStr::IsWordBreak(text, 1, false));
    EXPECT_TRUE(TOstStr::IsWordBreak(text, 2, false));  // '-'
    EXPECT_TRUE(TOstStr::IsWordBreak(text, 3, false));  // '_'
    EXPECT_FALSE(TOstStr::IsWordBreak(text, 4, true));  // U+00E9 never
    EXPECT_FALSE(TOstStr::IsWordBreak(text, 5, false)); // U+65E5 only when asked
    EXPECT_TRUE(TOstStr::IsWordBreak(text, 5, true));
    // These are mostly the neighbours of the digit and letter ranges, such as '/' before '0' and
    // ':' after '9', where a wrong comparison would show. 0x7F is the last break before 0x80,
    // which already belongs to words.
    for (char16_t c : {u'\0', u' ', u'/', u':', u'@', u'[', u'`', u'{', u'\x7F'})
        EXPECT_TRUE(TOstStr::IsWordBreakChar(c, false)) << int(c);
    for (char16_t c : {u'0', u'9', u'A', u'Z', u'a', u'z', u'\x80', u'\xFF'})
        EXPECT_FALSE(TOstStr::IsWordBreakChar(c, false)) << int(c);
}

TEST(OstStrTest, PosCases)
{
    struct Case {
        const char16_t* sub;
        const char16_t* text;
        bool ignoreCase, wholeWord, wide;
        int expected;
    };
    // In "aB Ab" the folded match at 1 gives way to the exact one at 4, even though it comes
    // first. In "xxab yab ab" the matches at 3 and 7 follow a letter, so the whole word is at 10.
    // A search text that begins or ends with a break character needs no break on that side. Wide
    // neighbours count as breaks only with the last flag set, and an empty text on either side
    // gives 0.
    const Case cases[] = {
        {u"Ab", u"aB Ab", true, false, false, 4},     // the exact match wins
        {u"AB", u"xaB", true, false, false, 2},       // else the case-folded one
        {u"AB", u"xaB", false, false, false, 0},
        {u"ab", u"xxab yab ab", false, true, false, 10},
        {u"-x", u"a-x b", false, true, false, 2},     // a break is needed only after it
        {u"-x", u"a-xb", false, true, false, 0},
        {u"-+", u"a-+b", false, true, false, 2},      // breaks at both ends: any match
        {u"ab", u"日ab本", false, true, true, 2},
        {u"ab", u"日ab本", false, true, false, 0},
        {u"äb", u"ÄB äb", true, false, false, 4},
        {u"ÄB", u"xäb", true, false, false, 2},
        {u"AB", u"abab ab", true, true, false, 6},
        {u"", u"abc", false, false, false, 0},
        {u"x", u"", false, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstPos(QString::fromUtf16(c.sub), QString::fromUtf16(c.text), c.ignoreCase, c.wholeWord, c.wide),
                  c.expected)
            << QString::fromUtf16(c.sub).toStdString() << " in " << QString::fromUtf16(c.text).toStdString();
}

TEST(OstStrTest, FetchToken)
{
    // The token is returned and cut from the text together with its separator. Two separators in a
    // row give an empty token, and so does an empty text, so a loop has to test what is left of
    // the text and not the token.
    QString text = QStringLiteral("a;;b");
    EXPECT_EQ(OstFetchToken(text, QStringLiteral(";")), QStringLiteral("a"));
    EXPECT_EQ(text, QStringLiteral(";b"));
    EXPECT_EQ(OstFetchToken(text, QStringLiteral(";")), QString());
    EXPECT_EQ(text, QStringLiteral("b"));
    // With no separator left, the rest is the last token and the text becomes empty.
    EXPECT_EQ(OstFetchToken(text, QStringLiteral(";")), QStringLiteral("b"));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(OstFetchToken(text, QStringLiteral(";")), QString());

    text = QStringLiteral("oneANDtwo");
    EXPECT_EQ(OstFetchToken(text, QStringLiteral("and"), true), QStringLiteral("one"));
    EXPECT_EQ(text, QStringLiteral("two"));

    text = QStringLiteral("whole");
    // An empty separator never matches, so the whole text is taken at once.
    EXPECT_EQ(OstFetchToken(text, QString()), QStringLiteral("whole"));
    EXPECT_TRUE(text.isEmpty());

    // Whole-word separators: wide characters break words.
    text = QStringLiteral("xORy 日OR本");
    // The OR in "xORy" has letters on both sides and is passed over, so the token runs on to the
    // second one.
    EXPECT_EQ(OstFetchToken(text, QStringLiteral("OR"), false, true), QStringLiteral("xORy 日"));
    EXPECT_EQ(text, QStringLiteral("本"));
}

TEST(OstStrTest, ReplaceText)
{
    // There is no exact "aBc" in the text, so the first match that ignores case is taken. Without
    // the flag for replacing all, the work ends there.
    EXPECT_EQ(OstReplaceText(QStringLiteral("Abc abc ABC"), QStringLiteral("aBc"), QStringLiteral("x"), rfIgnoreCase),
              QStringLiteral("x abc ABC"));
    EXPECT_EQ(OstReplaceAllIgnoreCase(QStringLiteral("Abc abc ABC"), QStringLiteral("aBc"), QStringLiteral("x")),
              QStringLiteral("x x x"));
    EXPECT_EQ(OstReplaceAll(QStringLiteral("Abc abc ABC"), QStringLiteral("abc"), QStringLiteral("x")),
              QStringLiteral("Abc x ABC"));
    EXPECT_EQ(OstReplaceText(QStringLiteral("a.a.a"), QStringLiteral("a"), QStringLiteral("b"), 0),
              QStringLiteral("b.a.a"));
    // The replacement is never searched again.
    EXPECT_EQ(OstReplaceAll(QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aa")), QStringLiteral("aaaa"));
    EXPECT_EQ(OstReplaceAll(QStringLiteral("cat catalog cat"), QStringLiteral("cat"), QStringLiteral("dog"), true),
              QStringLiteral("dog catalog dog"));
    EXPECT_EQ(OstReplaceAll(QStringLiteral("%s,%s"), QStringLiteral("%s"), QStringLiteral("/x.css")),
              QStringLiteral("/x.css,/x.css"));
    EXPECT_EQ(OstReplaceAll(QString(), QStringLiteral("a"), QStringLiteral("b")), QString());
    // An empty search text changes nothing; it is not taken as matching between characters.
    EXPECT_EQ(OstReplaceAll(QStringLiteral("abc"), QString(), QStringLiteral("b")), QStringLiteral("abc"));
}

TEST(OstStrTest, FormatText)
{
    // The numbers pick the values counting from 1, so a value can be used twice and in any order.
    // A plain %s takes the first one, as the next check shows.
    EXPECT_EQ(OstFormatText(QStringLiteral("%s2-%s1-%s2"), {QStringLiteral("A"), QStringLiteral("B")}),
              QStringLiteral("B-A-B"));
    EXPECT_EQ(OstFormatText(QStringLiteral("[%s]"), {QStringLiteral("X")}), QStringLiteral("[X]"));
    // A number beyond the values given stays in the text as written, and does not become an empty
    // string.
    EXPECT_EQ(OstFormatText(QStringLiteral("%s1 and %s3"), {QStringLiteral("A"), QStringLiteral("B")}),
              QStringLiteral("A and %s3"));

    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("v%1").arg(i);
    // The whole number is read before the value is looked up. With ten values %s12 stays as it is,
    // where reading only its first digit would give "v12".
    EXPECT_EQ(OstFormatText(QStringLiteral("%s1,%s10,%s12"), ten), QStringLiteral("v1,v10,%s12"));
    EXPECT_EQ(OstFormatText(QStringLiteral("keep %s1"), {}), QStringLiteral("keep %s1"));
}

TEST(OstStrTest, DequoteQuoteAndAlphaNumeric)
{
    const QString dq = QStringLiteral("\"");
    // A single mark cannot be both opening and closing mark, so it is left alone. Two marks are
    // the shortest quoted text and give an empty one.
    EXPECT_EQ(OstDequote(dq, dq), dq);
    EXPECT_EQ(OstDequote(QStringLiteral("\"\""), dq), QString());
    // A doubled mark inside the quotes stands for one mark, the reverse of what OstQuoteText
    // writes.
    EXPECT_EQ(OstDequote(QStringLiteral("\"a\"\"b\""), dq), QStringLiteral("a\"b"));
    EXPECT_EQ(OstDequote(QStringLiteral("'a'"), dq), QStringLiteral("'a'"));
    // The second argument is a set of possible marks. The text has to begin and end with the same
    // one, so a mixed pair stays untouched.
    EXPECT_EQ(OstDequote(QStringLiteral("'a'"), QStringLiteral("\"'")), QStringLiteral("a"));
    EXPECT_EQ(OstDequote(QStringLiteral("\"a'"), QStringLiteral("\"'")), QStringLiteral("\"a'"));

    EXPECT_EQ(OstQuoteText(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    EXPECT_EQ(OstQuoteText(QString()), QStringLiteral("''"));

    // Only ASCII letters and digits are kept: the umlaut and the full-width digit are dropped
    // along with the punctuation.
    EXPECT_EQ(OstKeepAlphaNumeric(QStringLiteral("Utf_8-ä ９")), QStringLiteral("Utf8"));
}

TEST(OstStrTest, MapStringFoldsToHalfWidth)
{
    // A voiced kana becomes two units, its base and a sound mark, so the result can be longer than
    // the input: here 13 units become 15. Backslash and tilde are narrowed too, which
    // OstFoldToHalfWidth does not do.
    EXPECT_EQ(OstToHalfWidth(QStringLiteral("ＡＢＣ１２３　ガパ、ー＼～")), QStringLiteral("ABC123 ｶﾞﾊﾟ､ｰ\\~"));
    EXPECT_EQ(OstToHalfWidth(QStringLiteral("ひらがな")), QStringLiteral("ひらがな"));
    // The sharp s has no single capital letter and stays, so upper-casing does not change the
    // length.
    EXPECT_EQ(OstMapStringUser(QStringLiteral("Straße"), win::LCMAP_UPPERCASE), QStringLiteral("STRAßE"));
    // A refused mapping leaves the text as it was.
    EXPECT_EQ(OstMapStringUser(QStringLiteral("abc"), win::LCMAP_UPPERCASE | win::LCMAP_LOWERCASE),
              QStringLiteral("abc"));
}

TEST(OstStrTest, FoldToHalfWidth)
{
    struct Case {
        QString text;
        int classes;
        QString expected;
    };
    // The class numbers are bits that can be added: 1 for symbols, 2 for digits, 4 for letters, 8
    // for katakana and 16 for hiragana. Japanese punctuation goes with either kana class and not
    // with the symbols. Hiragana 0x304C and katakana 0x30AC both become 0xFF76 0xFF9E, so the
    // narrow text no longer tells which it was. Curly and full-width quotes likewise end up as the
    // same ASCII quote.
    const Case cases[] = {
        {U({0x304C}), 16, U({0xFF76, 0xFF9E})},
        {U({0x304C}), 8, U({0x304C})},          // hiragana needs its own class
        {U({0x30AC}), 8, U({0xFF76, 0xFF9E})},
        {U({0x30D1, 0x307D}), 24, U({0xFF8A, 0xFF9F, 0xFF8E, 0xFF9F})},
        {U({0x30C3, 0x30FC, 0x3002}), 8, U({0xFF6F, 0xFF70, 0xFF61})},
        {U({0x3001, 0x300C, 0x300D, 0x309B, 0x309C, 0x30FB}), 16, U({0xFF64, 0xFF62, 0xFF63, 0xFF9E, 0xFF9F, 0xFF65})},
        // Kana without a half-width form stay.
        {U({0x308E, 0x3090, 0x3091, 0x3094, 0x3095, 0x3096}), 24, U({0x308E, 0x3090, 0x3091, 0x3094, 0x3095, 0x3096})},
        {U({0x30EE, 0x30F0, 0x30F1, 0x30F4, 0x30F5, 0x30F6, 0x30F7, 0x30FA}), 24,
         U({0x30EE, 0x30F0, 0x30F1, 0x30F4, 0x30F5, 0x30F6, 0x30F7, 0x30FA})},
        {U({0x3000, 0x2019, 0xFF07, 0x201D, 0xFF02, 0xFF01, 0xFF08, 0xFF20, 0xFF3B, 0xFF3D, 0xFF40, 0xFF5B, 0xFF5D, 0xFFE5}),
         1, QStringLiteral(" ''\"\"!(@[]`{}") + QChar(u'\xA5')},
        {U({0xFF3C, 0xFF5E}), 1, U({0xFF3C, 0xFF5E})},
        {QStringLiteral("Ａ９！"), 1, QStringLiteral("Ａ９!")},
        {QStringLiteral("Ａ９！"), 2, QStringLiteral("Ａ9！")},
        {QStringLiteral("Ａｚ９！"), 7, QStringLiteral("Az9!")},
        {QStringLiteral("Ａｚ９！カ"), 7, QStringLiteral("Az9!カ")},
        {QStringLiteral("「ア」"), 1, QStringLiteral("「ア」")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(OstFoldToHalfWidth(c.text, c.classes)), Hex(c.expected)) << Hex(c.text) << " classes " << c.classes;

    // The third argument lists characters to leave alone even when their class is selected.
    EXPECT_EQ(OstFoldToHalfWidth(QStringLiteral("ＡＢ（Ｃ）"), 7, QStringLiteral("（）")), QStringLiteral("AB（C）"));
    // A zero unit inside the text neither ends the folding nor is lost.
    EXPECT_EQ(OstFoldToHalfWidth(U({0xFF21, 0x0000}), 7, QStringLiteral("x")), U({0x0041, 0x0000}));
}

TEST(OstStrTest, FoldToFullWidth)
{
    struct Case {
        QString text;
        int classes;
        QString expected;
    };
    // A sound mark is joined with the kana before it when that pair has a single character: 0xFF76
    // 0xFF9E gives 0x30AC. Otherwise base and mark are widened one by one, as with 0xFF71 0xFF9E.
    // Which pairs exist depends on the kana chosen: 0xFF9C 0xFF9E has a katakana form but no
    // hiragana one. Quotes widen to the curly forms 0x201D and 0x2019.
    const Case cases[] = {
        {U({0xFF76, 0xFF9E}), 8, U({0x30AC})},
        {U({0xFF76, 0xFF9E}), 16, U({0x304C})},
        {U({0xFF76, 0xFF9E}), 24, U({0x304C})}, // hiragana takes precedence
        {U({0x0041, 0xFF9E}), 8, U({0x0041, 0x309B})},
        {U({0xFF8A, 0xFF9F, 0xFF8A, 0xFF9E}), 8, U({0x30D1, 0x30D0})},
        {U({0xFF71, 0xFF9E}), 8, U({0x30A2, 0x309B})}, // a has no voiced form
        {U({0xFF76, 0xFF9F}), 8, U({0x30AB, 0x309C})},
        {U({0xFF73, 0xFF9E}), 8, U({0x30F4})},
        {U({0xFF73, 0xFF9E}), 16, U({0x3094})},
        {U({0xFF9C, 0xFF9E}), 8, U({0x30F7})},
        {U({0xFF9C, 0xFF9E}), 16, U({0x308F, 0x309B})},
        {U({0xFF61, 0xFF62, 0xFF63, 0xFF64, 0xFF65, 0xFF70, 0xFF6F}), 8,
         U({0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30FC, 0x30C3})},
        {U({0xFF76}), 7, U({0xFF76})},
        {QStringLiteral(" \"'!(@[]`{}") + QChar(u'\xA5'), 1,
         U({0x3000, 0x201D, 0x2019, 0xFF01, 0xFF08, 0xFF20, 0xFF3B, 0xFF3D, 0xFF40, 0xFF5B, 0xFF5D, 0xFFE5})},
        {QStringLiteral("\\~"), 1, QStringLiteral("\\~")},
        {QStringLiteral("Az9!"), 2, QStringLiteral("Az９!")},
        {QStringLiteral("Az9!"), 4, QStringLiteral("Ａｚ9!")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(OstFoldToFullWidth(c.text, c.classes)), Hex(c.expected)) << Hex(c.text) << " classes " << c.classes;

    // The exceptions work in this direction as well: the letters widen and the brackets stay.
    EXPECT_EQ(OstFoldToFullWidth(QStringLiteral("a(b)"), 7, QStringLiteral("()")), QStringLiteral("ａ(ｂ)"));
}

TEST(OstStrTest, KanaFoldingAgreesWithTheUnicodeNarrowForms)
{
    // Every half-width katakana is the compatibility form of the full-width one it folds
    // to, and folds back from it; every voiced and semi-voiced katakana of a base with a
    // half-width form becomes that form and the sound mark.
    for (char16_t half = 0xFF66; half <= 0xFF9D; ++half) {
        // The long sound mark has no hiragana counterpart, so the fixed distance used below would
        // lead to an unrelated character.
        if (half == 0xFF70)
            continue;
        // The braces matter: with round brackets, the line would declare a function named h
        // instead of a text.
        const QString h(QChar{half});
        const QString full = h.normalized(QString::NormalizationForm_KC);
        EXPECT_EQ(Hex(OstFoldToFullWidth(h, 8)), Hex(full));
        EXPECT_EQ(Hex(OstFoldToHalfWidth(full, 8)), Hex(h));
        // Hiragana lie 0x60 below their katakana. For 0xFF76 the full-width form is 0x30AB, which
        // gives 0x304B.
        const QString hira(QChar(char16_t(full.at(0).unicode() - 0x60)));
        EXPECT_EQ(Hex(OstFoldToFullWidth(h, 16)), Hex(hira));
        EXPECT_EQ(Hex(OstFoldToHalfWidth(hira, 16)), Hex(h));
    }
    int voiced = 0;
    for (char16_t kata = 0x30A1; kata <= 0x30F6; ++kata) {
        // Decomposition splits a voiced kana into its base and a combining mark, 0x30AC into
        // 0x30AB and 0x3099. Kana that stay one unit have no sound mark and are skipped.
        const QString decomposed = QString(QChar(kata)).normalized(QString::NormalizationForm_D);
        // 0x30F4 is left out because it does not fold both ways: it is made from 0xFF73 0xFF9E
        // when widening, but stays as it is when narrowing.
        if (decomposed.size() != 2 || kata == 0x30F4)
            continue;
        const QString base = OstFoldToHalfWidth(decomposed.left(1), 8);
        if (base.size() != 1 || base.at(0).unicode() < 0xFF66)
            continue;
        // Unicode's combining marks are different characters from the half-width ones, so they are
        // translated: 0x3099 to the voiced mark, 0x309A to the semi-voiced one.
        const char16_t mark = decomposed.at(1).unicode() == 0x3099 ? 0xFF9E : 0xFF9F;
        EXPECT_EQ(Hex(OstFoldToHalfWidth(QString(QChar(kata)), 8)), Hex(base + QChar(mark)));
        EXPECT_EQ(Hex(OstFoldToFullWidth(base + QChar(mark), 8)), Hex(QString(QChar(kata))));
        ++voiced;
    }
    // The count makes sure that the skips above did not quietly leave the loop with little or
    // nothing to check.
    EXPECT_EQ(voiced, 25); // ka, sa, ta rows: 15 voiced; ha row: 5 voiced and 5 semi-voiced
}

TEST(OstStrTest, MemoryTexts)
{
    // The caller owns the block and gives it back through OstFreeWideText, which returns null so
    // that the pointer can be cleared in the same statement.
    char16_t* block = OstAllocWideText(QStringLiteral("abc"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[3], 0);
    // The length is in bytes without the end zero: three units of two bytes.
    EXPECT_EQ(OstStrLenWBytes(block), 6);
    EXPECT_EQ(OstWideTextToStr(block), QStringLiteral("abc"));
    EXPECT_EQ(OstFreeWideText(block), nullptr);
    // An empty text gets no block at all, and a null pointer reads back as an empty text, so the
    // round trip still holds.
    EXPECT_EQ(OstAllocWideText(QString()), nullptr);
    EXPECT_EQ(OstWideTextToStr(nullptr), QString());

    EXPECT_EQ(OstStrLenA("hello"), 5);
    EXPECT_EQ(OstStrLenA(nullptr), 0);
    EXPECT_EQ(OstStrLenWBytes(nullptr), 0);
    EXPECT_EQ(OstStrPosA("abcabc", "ca"), 3);
    EXPECT_EQ(OstStrPosA("abcabc", "cx"), 0);
    EXPECT_EQ(OstStrPosA("abc", ""), 0);
    EXPECT_EQ(OstStrPosA(nullptr, "a"), 0);
    // After the match starting at the first "a" fails, the search has to resume at the very next
    // byte to find the one at 2.
    EXPECT_EQ(OstStrPosA("aab", "ab"), 2);

    const char16_t lines[] = {u'a', u'\r', u'b', u'\r', u'\n', 0};
    // The position is counted in bytes from 1. The pair starts at unit index 3, which is byte
    // offset 6, so the result is 7. The lone carriage return earlier must not match.
    EXPECT_EQ(OstStrPosWBytes(lines, u"\r\n"), 7);
    EXPECT_EQ(OstStrPosWBytes(lines, u"\n\r"), 0);
    EXPECT_EQ(OstStrPosWBytes(lines, u""), 0);
    EXPECT_EQ(OstStrPosWBytes(nullptr, u"a"), 0);

    EXPECT_EQ(OstTextByteLength(QStringLiteral("abc")), 6);
    // The byte lengths stop at the first zero even when the text goes on behind it: two units
    // before it make 4 bytes.
    EXPECT_EQ(OstTextByteLength(U({u'a', u'b', 0, u'c'})), 4);
    EXPECT_EQ(OstAnsiByteLength(QByteArray("ab\0cd", 5)), 2);
    EXPECT_EQ(OstAnsiByteLength(QByteArray("abcd")), 4);
}

TEST(OstByteStringTest, GrowsAndReadsAsText)
{
    TOstByteString empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(empty.GetByteAddress(0), nullptr);
    EXPECT_EQ(empty.AsAnsi(932), QString());
    EXPECT_EQ(empty.AsUnicode(), QString());
    EXPECT_EQ(empty.AsUTF8(), QString());
    // A null source is ignored even with a length given, and so is a length of zero. Neither may
    // make the empty string look filled.
    empty.Append(nullptr, 4);
    empty.Append("x", 0);
    EXPECT_EQ(empty.GetLength(), 0);

    TOstByteString bytes("\x93\xfa", 2); // "日" in code page 932
    EXPECT_EQ(bytes.GetLength(), 2);
    // Only 0 to length - 1 have an address. The position of the end zero gives null although that
    // byte exists.
    EXPECT_EQ(bytes.GetByteAddress(bytes.GetLength()), nullptr);
    EXPECT_EQ(bytes.GetByteAddress(-1), nullptr);
    EXPECT_EQ(bytes.AsAnsi(932), QStringLiteral("日"));
    bytes.Append("\x96\x7b", 2);
    EXPECT_EQ(bytes.AsAnsi(932), QStringLiteral("日本"));
    EXPECT_EQ(bytes.GetByteAddress(3)[1], 0); // always zero-terminated

    // A zero byte cuts short what is read as text but not the stored length, which stays at 4.
    bytes.SetByte(2, 0);
    EXPECT_EQ(bytes.AsAnsi(932), QStringLiteral("日")); // read up to the zero byte
    // Writing past the end is ignored and does not grow the string.
    bytes.SetByte(10, 'x');
    EXPECT_EQ(bytes.GetLength(), 4);

    TOstByteString text;
    // Text is stored as its UTF-16 units, so two letters take four bytes. An empty text adds
    // nothing, not even an end zero.
    text.AppendString(QStringLiteral("Ab"));
    text.AppendString(QString());
    EXPECT_EQ(text.GetLength(), 4);
    EXPECT_EQ(text.AsUnicode(), QStringLiteral("Ab"));
    EXPECT_EQ(text.AsWideString(), QStringLiteral("Ab"));
    // This works because the zero kept behind the last byte completes the unit, and because the
    // low byte comes first.
    text.Append("c", 1); // odd length: the last unit is 'c' and a zero byte
    EXPECT_EQ(text.AsUnicode(), QStringLiteral("Abc"));

    TOstByteString utf8("gr\xc3\xbc\xc3\x9f", 6);
    EXPECT_EQ(utf8.AsUTF8(), QStringLiteral("grüß"));
    // In a single-byte code page each UTF-8 byte becomes a character of its own, so the two-byte
    // letters turn into four. Byte 0x9F maps to U+0178; the others keep their value.
    EXPECT_EQ(utf8.AsAnsi(1252), QStringLiteral("gr") + U({0x00C3, 0x00BC, 0x00C3, 0x0178}));
    utf8.Clear();
    EXPECT_EQ(utf8.GetLength(), 0);
}
