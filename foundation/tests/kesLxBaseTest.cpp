/*
 * Checks the viewer's basic text, number, language and log functions, mostly by running tables of
 * inputs and expected results through them. The LIKE tests do not just compare strings: two small
 * readers, one for patterns and one for SQL literals, undo the escaping and must arrive at the
 * original text. Output variables are filled with odd values beforehand, so a function that
 * forgets to write or clear one is noticed. The log tests need their own fixture because the log
 * folder and the default log file are state of the whole process.
 */
#include "kesLxBase.h"

#include "FolvaneTest.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>

namespace {

// Turns a table's UTF-8 bytes into a QString, which the rows with Japanese text depend on.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// What a LIKE pattern with "$" as escape character matches, when it matches one text
// only: the literal text; nothing when it holds a wildcard or a dangling escape.
std::optional<QString> LikeLiteral(const QString& pattern)
{
    // "100$%" gives the text "100%", while "100%" and "a$" give nothing: the first holds a live
    // wildcard, the second an escape with nothing after it.
    QString text;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('$')) {
            if (++i >= pattern.size())
                return std::nullopt;
            text += pattern.at(i);
        } else if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            return std::nullopt;
        } else {
            text += c;
        }
    }
    return text;
}

// The value of one SQL string literal; nothing when the text is not exactly one.
std::optional<QString> SqlLiteralValue(const QString& literal)
{
    // The length test is needed because a single quote character both starts and ends with a
    // quote. 'O''Brien' is read as O'Brien.
    if (literal.size() < 2 || !literal.startsWith(QLatin1Char('\'')) || !literal.endsWith(QLatin1Char('\'')))
        return std::nullopt;
    QString value;
    const QString inner = literal.mid(1, literal.size() - 2);
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('\'')) {
            if (i + 1 >= inner.size() || inner.at(i + 1) != QLatin1Char('\''))
                return std::nullopt; // the literal would end here
            // Skips the second quote of a pair, so the pair adds one quote to the value.
            ++i;
        }
        value += inner.at(i);
    }
    return value;
}

} // namespace

TEST(KesLxBaseTest, PackageFilesAndManualKeys)
{
    // The ending counts in any case, but only at the very end and with its dot: a folder
    // "/dir.fol/" or a further ".zip" does not make a package.
    for (const char* yes : {"a.fol", "A.FOLPK", "/lib/Folvane Database/m.Fol", "x.y.folpk"})
        EXPECT_TRUE(KesIsPackageFile(U(yes))) << yes;
    for (const char* no : {"", "fol", "a.folp", "a.fo", "/dir.fol/file", "a.fol.zip"})
        EXPECT_FALSE(KesIsPackageFile(U(no))) << no;

    struct KeyCase {
        const char* model;
        const char* version;
        const char* key;
        const char* modelBack;
    };
    // The key is the trimmed, upper-cased model with "_" and the version put before its first
    // hyphen, or at the end if it has none. A blank version adds nothing and a blank model gives
    // an empty key. The way back cuts from "_" to that hyphen: "SH_AB-1-2" becomes "SH-1-2".
    const KeyCase keys[] = {
        {"  sh-080001eng ", " a", "SH_A-080001ENG", "SH-080001ENG"},
        {"sh080001", "b", "SH080001_B", "SH080001"},
        {"sh-1-2", "ab", "SH_AB-1-2", "SH-1-2"},
        {"sh-1", "  ", "SH-1", "SH-1"},
        {"   ", "a", "", ""},
    };
    for (const KeyCase& k : keys) {
        const QString key = KesBuildManualKey(U(k.model), U(k.version));
        EXPECT_EQ(key, U(k.key)) << k.model;
        EXPECT_EQ(KesManualKeyToModel(key), U(k.modelBack)) << k.model;
    }
    EXPECT_EQ(KesManualKeyToModel(U(" AB_C ")), U("AB"));
    EXPECT_TRUE(KesIsVersionedManualKey(U("SH_A-1")));
    EXPECT_FALSE(KesIsVersionedManualKey(U("SH-1")));
    EXPECT_EQ(KesTextBeforeHyphen(U("SH-08-1")), U("SH"));
    EXPECT_EQ(KesTextBeforeHyphen(U("SH08")), U("SH08"));

    // The rows step through the kinds: blank 0, no hyphen 1, a hyphen without "pdf" after it 2,
    // exactly "pdf" after it 3, and "pdf" with more text 4. Case and outer spaces do not matter.
    const std::pair<const char*, int> pdf[] = {
        {"  ", 0}, {"sh080001", 1}, {"sh-0800", 2}, {"sh-0800-pd", 2}, {"sh-pdf", 3}, {" sh-Pdf01.pdf ", 4},
    };
    for (const auto& [text, kind] : pdf)
        EXPECT_EQ(KesClassifyPdfLink(U(text)), kind) << text;

    // Two \x03 in a row end the first part; a single one does not. When changing these literals,
    // keep the letter after \x03 outside 0-9 and A-F, or the compiler takes it into the escape.
    EXPECT_EQ(KesFindHeadFirstPart(QStringLiteral("Head\x03\x03Rest\x03\x03More")), U("Head"));
    EXPECT_EQ(KesFindHeadFirstPart(QStringLiteral("One\x03Two")), QStringLiteral("One\x03Two"));
    EXPECT_EQ(KesBuildManualCaption(U("SH-1"), U("Title"), U("Book")), U("[SH-1] Title (Book)"));
    EXPECT_EQ(KesBuildManualCaption(U(""), U("Title"), U("")), U("Title"));
}

TEST(KesLxBaseTest, IssuePrefixes)
{
    // A prefix needs a dated class, here 1, and both parts: classes 0 and 3 give none, nor does an
    // empty month.
    EXPECT_EQ(KesMakeIssuePrefix(1, U("2020"), U("05")), U("2020-05_"));
    EXPECT_EQ(KesMakeIssuePrefix(0, U("2020"), U("05")), U(""));
    EXPECT_EQ(KesMakeIssuePrefix(3, U("2020"), U("05")), U(""));
    EXPECT_EQ(KesMakeIssuePrefix(2, U("2020"), U("")), U(""));

    struct SplitCase {
        int docClass;
        const char* caption;
        bool split;
        const char* year;
        const char* month;
        const char* title;
    };
    // The split is at the first underscore, so "99-1_X_Y" keeps "X_Y" as its title. A caption that
    // does not split comes back whole as the title, with year and month empty.
    const SplitCase cases[] = {
        {1, "2020-05_Manual title", true, "2020", "05", "Manual title"},
        {5, "99-1_X_Y", true, "99", "1", "X_Y"},
        {0, "2020-05_Manual title", false, "", "", "2020-05_Manual title"},
        {3, "2020-05_Manual title", false, "", "", "2020-05_Manual title"},
        {2, "1-2_short", true, "1", "2", "short"},
        {2, "1-_short", false, "", "", "1-_short"}, // "_" must come after three characters
        {2, "-2020_no year", false, "", "", "-2020_no year"}, // "-" at position 1
        {4, "2020-_no month", false, "", "", "2020-_no month"},
        {4, "202005_no hyphen", false, "", "", "202005_no hyphen"},
        {4, "no underscore", false, "", "", "no underscore"},
    };
    for (const SplitCase& c : cases) {
        // Year and month start as "x" to prove that a failed split clears them.
        QString year = U("x"), month = U("x"), title;
        EXPECT_EQ(KesSplitIssuePrefix(c.docClass, U(c.caption), year, month, title), c.split) << c.caption;
        EXPECT_EQ(year, U(c.year)) << c.caption;
        EXPECT_EQ(month, U(c.month)) << c.caption;
        EXPECT_EQ(title, U(c.title)) << c.caption;
        EXPECT_EQ(KesStripIssuePrefix(c.docClass, U(c.caption)), U(c.title)) << c.caption;
    }
}

TEST(KesLxBaseTest, VersionNumbers)
{
    const std::pair<const char*, int> letters[] = {
        {"A", 0},   {"Z", 23}, {"AA", 24}, {"AZ", 47}, {" ba ", 48}, {"ZZ", 599}, {"AAA", 600}, {"H", 7},
        {"J", 8},   {"I", -1}, {"IA", -1}, {"AI", -1}, {"O", -1},    {"", -1},    {"  ", -1},   {"A1", -1},
        {"ZZZZZZZZ", -1}, // beyond the integer range
    };
    for (const auto& [text, order] : letters)
        EXPECT_EQ(KesVersionLettersToOrder(U(text)), order) << text;

    // The number is major*10000 plus the digits after the dot read as a whole number, not as a
    // fraction: "2.5" is 20005 but "2.50" is 20050. Reading stops at the first non-digit, and 0
    // stands for a missing part or an overflow.
    const std::pair<const char*, int> shortVersions[] = {
        {"1.00A", 10000}, {"2.5", 20005}, {"2.50", 20050}, {"12.3x4", 120003},
        {"1", 0},         {"x.1", 0},     {"1.x", 0},      {"1.", 0}, {"", 0},
        {"214748.3647", 2147483647}, {"214748.3648", 0}, {"922337203685477580.1", 0}, // beyond the integer range
    };
    for (const auto& [text, number] : shortVersions)
        EXPECT_EQ(KesShortVersionToNumber(U(text)), number) << text;

    // Three parts weigh 10000000, 10000 and 1, so "1.13.0000" is 10000000+130000. An unreadable
    // part counts as 0 without spoiling the others, and a fourth is ignored.
    const std::pair<const char*, std::int64_t> longVersions[] = {
        {"1.13.0000", 10130000}, {" 2 . 3 . 4 ", 20030004}, {"1.x.5", 10000005},
        {"3", 30000000},         {"1.2.3.4", 10020003},      {"", 0},
    };
    for (const auto& [text, number] : longVersions)
        EXPECT_EQ(KesVersionTextToInt64(U(text)), number) << text;
}

TEST(KesLxBaseTest, DocumentClassesAndFilters)
{
    // Runs one step past both ends of 0 to 5. Out-of-range classes fall back to 0 in
    // KesToDocClass, yet count as dated, since that test excludes just 0 and 3.
    for (int c = -1; c <= 6; ++c) {
        EXPECT_EQ(KesIsDatedDocClass(c), c != 0 && c != 3) << c;
        EXPECT_EQ(KesIsPairedDocClass(c), c == 1 || c == 4) << c;
        EXPECT_EQ(KesToDocClass(c), c >= 0 && c <= 5 ? c : 0) << c;
        EXPECT_EQ(KesToAuthorKind(c), c == 1 ? 1 : 0) << c;
        EXPECT_EQ(KesToMediaKind(c), c == 1 ? 1 : 0) << c;
    }
    // Classes 1 and 4 count as the same in either order; other classes match only themselves.
    EXPECT_TRUE(KesSameDocClass(1, 4));
    EXPECT_TRUE(KesSameDocClass(4, 1));
    EXPECT_TRUE(KesSameDocClass(2, 2));
    EXPECT_FALSE(KesSameDocClass(2, 5));
    EXPECT_FALSE(KesSameDocClass(1, 2));

    // The first argument is the column prefix, the second the operator put in front. An empty
    // operator lets the filter open a condition.
    EXPECT_EQ(KesManualFilterSql(U("MAN"), U("AND")),
              U("AND(((MAN_AUTHER=0)AND(MAN_DOCCL<>3)AND(MAN_DOCCL<=5))OR((MAN_AUTHER=1)AND(MAN_DOCCL=3)))"
                "AND(MAN_MEDIA<=1)"));
    EXPECT_EQ(KesManualFilterSql(U("SER"), U("")),
              U("(((SER_AUTHER=0)AND(SER_DOCCL<>3)AND(SER_DOCCL<=5))OR((SER_AUTHER=1)AND(SER_DOCCL=3)))"
                "AND(SER_MEDIA<=1)"));
    // Each CASE lifts one class above the rest, which sorts them 2, 0, 1, 4, 5, 3. The text ends
    // in a comma, so a further sort key has to follow it.
    const QString order = KesDocClassOrderSql();
    EXPECT_EQ(order, U("CASE CAT_DOCCL WHEN 2 THEN 1 ELSE 2 END, CASE CAT_DOCCL WHEN 0 THEN 1 ELSE 2 END, "
                       "CASE CAT_DOCCL WHEN 1 THEN 1 ELSE 2 END, CASE CAT_DOCCL WHEN 4 THEN 1 ELSE 2 END, "
                       "CASE CAT_DOCCL WHEN 5 THEN 1 ELSE 2 END, CASE CAT_DOCCL WHEN 3 THEN 1 ELSE 2 END, "));
    // Both results must share one buffer: the text is built once and handed out again, not put
    // together on each call.
    EXPECT_TRUE(KesDocClassOrderSql().isSharedWith(order));
}

TEST(KesLxBaseTest, LikeEscapingSurvivesHostileText)
{
    EXPECT_EQ(KesEscapeLikeText(U("100%_$")), U("100$%$_$$"));
    // Each text holds a character special to LIKE, to SQL literals or to the escape itself, alone
    // or combined; the empty one checks that nothing is added.
    const char* hostile[] = {
        "O'Brien", "100%", "a_b", "$", "$$", "$%", "$_", "%_$'", "''", "'", "%", "_", "';DROP TABLE TBL_MANUAL;--",
        "a\\b", "\xE5\x85\xA8%\xE8\xA7\x92", "x' ESCAPE '$' OR '1'='1", "",
    };
    for (const char* h : hostile) {
        const QString text = U(h);
        const QString pattern = KesEscapeLikeText(text);
        EXPECT_EQ(LikeLiteral(pattern), std::optional<QString>(text)) << h;
        // Framed for a search and quoted as a statement literal: one literal, and the
        // pattern inside it still matches the text alone between the wildcards.
        const QString framed = KesWrapLikePattern(U("%"), pattern, U("%"));
        // Checks the two layers from the outside in: first the quotes are undone, then the outer
        // wildcards are cut off and the escapes undone. A mistake in either layer changes the text
        // or leaves no value.
        const std::optional<QString> value = SqlLiteralValue(OstQuoteText(framed));
        // Must be an ASSERT, since the lines below dereference the value.
        ASSERT_TRUE(value.has_value()) << h;
        EXPECT_EQ(*value, framed) << h;
        ASSERT_TRUE(value->startsWith(QLatin1Char('%')) && value->endsWith(QLatin1Char('%'))) << h;
        EXPECT_EQ(LikeLiteral(value->mid(1, value->size() - 2)), std::optional<QString>(text)) << h;
    }

    // User wildcards become LIKE wildcards only after the escaping.
    EXPECT_EQ(KesWildcardsToLike(KesEscapeLikeText(U("a?b*_%"))), U("a_b%$_$%"));
    EXPECT_EQ(KesRemoveWildcards(U("*a?b**")), U("ab"));
    EXPECT_TRUE(KesIsOnlyWildcards(U("*?*")));
    EXPECT_TRUE(KesIsOnlyWildcards(U("")));
    EXPECT_FALSE(KesIsOnlyWildcards(U("*a")));

    struct WrapCase {
        const char* head;
        const char* pattern;
        const char* tail;
        const char* result;
    };
    // A "%" already at the pattern's edge is not doubled. In "abc$%" the last "%" is escaped and
    // thus plain text, so the tail is still added.
    const WrapCase wraps[] = {
        {"%", "abc$%", "%", "%abc$%%"}, {"%", "%abc%", "%", "%abc%"}, {"% ", "abc", " %", "% abc %"},
        {"%", "abc%", "", "%abc%"},     {"x", "", "y", "xy"},
    };
    for (const WrapCase& w : wraps)
        EXPECT_EQ(KesWrapLikePattern(U(w.head), U(w.pattern), U(w.tail)), U(w.result)) << w.pattern;

    // A wildcard goes between neighbouring characters but not at the ends, so texts of one
    // character or none stay as they are.
    EXPECT_EQ(KesSpreadWildcards(U("abc")), U("a*b*c"));
    EXPECT_EQ(KesSpreadWildcards(U("a")), U("a"));
    EXPECT_EQ(KesSpreadWildcards(U("")), U(""));
    // One pass is not enough here: five stars become three, then two, then one.
    EXPECT_EQ(KesReplaceUntilStable(U("a*****b**c"), U("**"), U("*")), U("a*b*c"));
    // A replacement that holds the old text would never settle: one pass.
    EXPECT_EQ(KesReplaceUntilStable(U("aXa"), U("a"), U("aa")), U("aaXaa"));
    EXPECT_EQ(KesReplaceUntilStable(U("abc"), U(""), U("x")), U("abc"));
}

TEST(KesLxBaseTest, KeywordNormalisation)
{
    // Full-width Latin letters, digits and symbols become half-width, except four.
    EXPECT_EQ(KesToHalfWidthText(U("ＡＢｃ１２！＆＜＞”＂")), U("ABc12!＆＜＞”\""));

    struct PartCase {
        const char* text;
        const char* sub;
        const char* result;
    };
    // Latin letters and digits become narrow while half-width katakana become wide, with the
    // separate voicing mark joined to its letter. The second argument is a joining word found in
    // any case and written back as given, so "or" and "Or" both become "OR". Unlike in
    // KesToHalfWidthText above, the wide ampersand is narrowed too.
    const PartCase parts[] = {
        {"　ｶﾞｲﾄﾞ ＡＢＣ１２３　", "", "ガイド ABC123"},
        {"＆ｱ", "", "&ア"},
        {" ＡＢ or ｶﾞ Or １ ", " OR ", "AB OR ガ OR 1"},
        {"a//b", "//", "a//b"},
    };
    for (const PartCase& p : parts)
        EXPECT_EQ(KesNormalizeKeywordPart(U(p.text), U(p.sub)), U(p.result)) << p.text;

    struct ListCase {
        const char* text;
        const char* separator;
        const char* sub;
        const char* result;
    };
    // The text is cut at the separator, each piece normalised, and empty pieces dropped: the third
    // row has six pieces, of which two remain. Without a separator the whole text is one piece.
    const ListCase lists[] = {
        {"   ", ",", "", ""},
        {" ＡＢ ", "", "", "AB"},
        {"  ＡＢ, ,ｶﾞ ,,　,", ",", "", "AB,ガ"},
        {"ａ／ｂ,ｃ", ",", "/", "a/b,c"},
    };
    for (const ListCase& l : lists)
        EXPECT_EQ(KesNormalizeKeywordList(U(l.text), U(l.separator), U(l.sub)), U(l.result)) << l.text;
}

TEST(KesLxBaseTest, LanguageIdentifiers)
{
    // Custom identifiers run from F000 to FFFE. FFFF lies outside, as selections use it to mark
    // two languages, and any two custom ones count as the same language.
    EXPECT_FALSE(KesIsCustomLangId(0xEFFF));
    EXPECT_TRUE(KesIsCustomLangId(0xF000));
    EXPECT_TRUE(KesIsCustomLangId(0xFFFE));
    EXPECT_FALSE(KesIsCustomLangId(0xFFFF));
    EXPECT_TRUE(KesSameLangId(0xF001, 0xF123));
    EXPECT_FALSE(KesSameLangId(0xF001, 0xFFFF));
    EXPECT_TRUE(KesSameLangId(0x0411, 0x0411));
    EXPECT_FALSE(KesSameLangId(0x0411, 0x0409));

    // With false, a custom identifier is written as the common F009; with true it keeps its own
    // digits. Both pad to four upper-case digits.
    EXPECT_EQ(KesLangIdToHex(0xF123, false), U("F009"));
    EXPECT_EQ(KesLangIdToHex(0xF123, true), U("F123"));
    EXPECT_EQ(KesLangIdToHex(0xFFFF, false), U("FFFF"));
    EXPECT_EQ(KesLangIdToHex(0x11, false), U("0011"));
    EXPECT_EQ(KesLangIdToHex(0x0c0a, true), U("0C0A"));

    const std::pair<const char*, win::DWORD> good[] = {{"0411", 0x411}, {" ffff ", 0xFFFF}, {"F009", 0xF009}, {"7", 7}};
    for (const auto& [text, id] : good) {
        win::DWORD value = 1;
        EXPECT_TRUE(KesHexToLangId(U(text), value)) << text;
        EXPECT_EQ(value, id) << text;
    }
    for (const char* bad : {"0", "0000", "", "  ", "04 11", "0x411", "-1", "G1", "123456789"}) {
        // The two forms differ on failure: KesHexToLangId leaves the value alone,
        // KesHexToLangIdDef stores the default. Zero is refused like unreadable text.
        win::DWORD value = 0x1234;
        EXPECT_FALSE(KesHexToLangId(U(bad), value)) << bad;
        EXPECT_EQ(value, 0x1234u) << bad;
        EXPECT_FALSE(KesHexToLangIdDef(U(bad), value, 9)) << bad;
        EXPECT_EQ(value, 9u) << bad;
    }

    // A value above 16 bits carries a custom number in its high word: 0x120000 holds 0x12 and
    // becomes F012. Values that fit in 16 bits pass unchanged.
    EXPECT_EQ(KesDbLangIdToLangId(0x120000), 0xF012u);
    EXPECT_EQ(KesDbLangIdToLangId(0x10000), 0xF001u);
    EXPECT_EQ(KesDbLangIdToLangId(0x0411), 0x0411u);
    EXPECT_EQ(KesDbLangIdToLangId(0xFFFF), 0xFFFFu);
}

TEST(KesLxBaseTest, LanguageSelections)
{
    EXPECT_EQ(KesClearLanguageSelection(), (TLxLanguageSelection{0, 0, 0}));
    // Only the low 16 bits of an identifier are kept, so 0x20409 is stored as 0x409.
    EXPECT_EQ(KesSingleLanguageSelection(0x20409), (TLxLanguageSelection{0x409, 0, 0}));
    EXPECT_EQ(KesMakeLanguageSelection(0x1FFFF, 0x10411, 9), (TLxLanguageSelection{0xFFFF, 0x411, 9}));

    // FFFF in the first field says that the main and second languages follow in the other two.
    // Otherwise the first field is the main language itself, the rest is ignored and the second
    // language is 0, as with "one" below. The flag strips the leading digit: 0x1411 becomes 0x411.
    const TLxLanguageSelection two{0xFFFF, 0x1411, 0x2409};
    EXPECT_EQ(KesSelectionMainLangId(two, false), 0x1411u);
    EXPECT_EQ(KesSelectionMainLangId(two, true), 0x411u);
    EXPECT_EQ(KesSelectionSecondLangId(two, false), 0x2409u);
    EXPECT_EQ(KesSelectionSecondLangId(two, true), 0x409u);
    const TLxLanguageSelection one{0x1411, 7, 8};
    EXPECT_EQ(KesSelectionMainLangId(one, true), 0x411u);
    EXPECT_EQ(KesSelectionSecondLangId(one, false), 0u);

    // The text form writes custom identifiers as F009, so F123 does not survive a round trip
    // through text.
    EXPECT_EQ(KesLanguageSelectionToText({0xFFFF, 0x411, 0xF123}), U("FFFF-0411.F009"));
    EXPECT_EQ(KesLanguageSelectionToText({0x409, 0, 0}), U("0409"));
    EXPECT_EQ(KesLanguageSelectionToText({0xF005, 0, 0}), U("F009"));

    struct ParseCase {
        const char* text;
        TLxLanguageSelection defaults;
        bool ok;
        TLxLanguageSelection result;
    };
    // Each part that cannot be read takes its own default and makes the result false, while the
    // other parts are still read: "FFFF-.0409" gives the default 1 and 0x409. Parts that are not
    // looked for take their defaults without failing.
    const ParseCase cases[] = {
        {"FFFF-0411.0409", {}, true, {0xFFFF, 0x411, 0x409}},
        {"FFFF", {}, true, {0xFFFF, 0, 0}},
        {"0", {}, false, {0, 0, 0}},
        {"0411", {9, 1, 2}, true, {0x411, 1, 2}},
        {"0411-0409.0407", {9, 1, 2}, true, {0x411, 1, 2}}, // one language: the rest is not read
        {"FFFF-0411", {9, 1, 2}, true, {0xFFFF, 1, 2}},     // two languages without "."
        {"FFFF-0411.zz", {9, 1, 2}, false, {0xFFFF, 0x411, 2}},
        {"FFFF-.0409", {9, 1, 2}, false, {0xFFFF, 1, 0x409}},
        {"xyz-0411.0409", {9, 1, 2}, false, {9, 1, 2}},
        {"", {9, 1, 2}, false, {9, 1, 2}},
    };
    for (const ParseCase& c : cases) {
        // None of the expected results holds 0x77, so a field left unwritten shows up.
        TLxLanguageSelection s{0x77, 0x77, 0x77};
        EXPECT_EQ(KesTextToLanguageSelectionDef(U(c.text), s, c.defaults), c.ok) << c.text;
        EXPECT_EQ(s, c.result) << c.text;
    }
    TLxLanguageSelection s;
    EXPECT_TRUE(KesTextToLanguageSelection(KesLanguageSelectionToText({0xFFFF, 0x804, 0x409}), s));
    EXPECT_EQ(s, (TLxLanguageSelection{0xFFFF, 0x804, 0x409}));
}

TEST(KesLxBaseTest, DeviceNumbersAndShareStates)
{
    TLxDeviceNumberRec n{42, 3};
    EXPECT_TRUE(KesIsHexDeviceNumber(n));
    KesClearDeviceNumber(n);
    EXPECT_EQ(n.Value, 0);
    EXPECT_EQ(n.Form, 0);
    // Forms from 2 upwards are hexadecimal; busy states are 1 to 3, checked one step beyond each
    // end.
    for (int form = 0; form <= 4; ++form)
        EXPECT_EQ(KesIsHexDeviceNumber({1, win::BYTE(form)}), form >= 2) << form;
    for (int state = -1; state <= 4; ++state)
        EXPECT_EQ(KesIsShareBusyState(state), state >= 1 && state <= 3) << state;
}

// Keeps the log settings of one test from reaching the next. KesWriteLog changes the default log
// file of the whole process, so the old one is saved and put back.
class KesWriteLogTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        savedDefault_ = OstGetDefaultLogFile();
    }
    void TearDown() override
    {
        // The provider goes first, so no later log call asks for this test's folder; the base
        // class is taken down last, in reverse order of SetUp.
        KesSetLogsFolderProvider(nullptr);
        OstSetDefaultLogFile(savedDefault_);
        FolvaneTest::TearDown();
    }
    QString savedDefault_;
};

TEST_F(KesWriteLogTest, ProgramLogInTheDataRoot)
{
    KesSetLogsFolderProvider(nullptr);
    const QString file = Root() + QStringLiteral("/ProgramData/PELTRON/Folvane Viewer/logs/foundation_tests.log");
    EXPECT_EQ(KesGetLogFileName(), file);
    ASSERT_TRUE(KesWriteLog(QStringLiteral("first line")));
    const QByteArray bytes = ReadFile(file);
    // A new log starts with the UTF-8 byte-order mark, and the message follows a tab and ends in
    // CR LF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\tfirst line\r\n"));
    // It is also the process's default log now.
    EXPECT_EQ(OstGetDefaultLogFile(), file);
}

TEST_F(KesWriteLogTest, LogLargerThanTheLimitStartsAfresh)
{
    const QString folder = ScratchFolder() + QStringLiteral("/my logs/");
    KesSetLogsFolderProvider([folder] { return folder; });
    const QString file = folder + QStringLiteral("foundation_tests.log");
    ASSERT_EQ(KesGetLogFileName(), file);
    ASSERT_TRUE(KesWriteLog(QStringLiteral("old line")));

    {
        // The inner block closes the file before the next log call opens it.
        QFile f(file);
        // Exactly at the limit is not yet too large, so "kept" is still appended. That takes the
        // file over the limit, and the write after it starts a new one.
        ASSERT_TRUE(f.resize(KesLogSizeLimit));
    }
    ASSERT_TRUE(KesWriteLog(QStringLiteral("kept")));
    EXPECT_GT(QFile(file).size(), KesLogSizeLimit);

    ASSERT_TRUE(KesWriteLog(QStringLiteral("fresh line")));
    const QByteArray bytes = ReadFile(file);
    // Leaves room for the mark and one line with what precedes its message, but not for any of the
    // old content.
    EXPECT_LT(bytes.size(), 200);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.contains("old line"));
    EXPECT_TRUE(bytes.endsWith("\tfresh line\r\n"));
}
