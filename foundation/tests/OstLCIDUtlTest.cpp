/*
 * Pins the lookup tables for charsets, languages and locales and the queries over them. A charset
 * name leads to a code page, a locale is reduced to a language key, and that key finds a charset
 * or a whole language record. The expected values are literals, so a changed, added or reordered
 * row shows up here. The last two tests also depend on their surroundings: one sets locale
 * variables, the other needs the DejaVu Sans family to be installed.
 */
#include "OstLCIDUtl.h"

#include "FolvaneTest.h"

#include "WinLocale.h"

#include <gtest/gtest.h>

#include <set>

TEST(OstLCIDUtlTest, CharsetNamesToCodePages)
{
    struct Case {
        const char* name;
        int codePage;
    };
    // Names match without regard to case, hyphens, underscores and surrounding blanks, so "Utf_8"
    // and " UTF-8 " both reach 65001. A name made only of separators, such as "---", gives 0 just
    // as an unknown one does.
    const Case cases[] = {
        {"UTF8", 65001}, {"utf-8", 65001}, {"Utf_8", 65001}, {" UTF-8 ", 65001},
        // A name that an earlier row holds is found there.
        {"iso-8859-1", 1252}, {"ISO_8859-1", 1252}, {"iso-8859-2", 1250}, {"koi8-r", 1251},
        {"iso-8859-7", 1253}, {"iso-8859-9", 1254}, {"iso-2022-jp", 932}, {"euc-kr", 50225},
        {"EUC-JP", 20932}, {"Shift_JIS", 932}, {"shift-jis", 932}, {"GB2312", 936}, {"Big5", 950},
        {"ks_c_5601-1987", 949}, {"csISO2022JP", 50221}, {"iso-8859-15", 28605}, {"us-ascii", 20127},
        {"windows-874", 874}, {"x-mac-japanese", 10001}, {"GB18030", 54936}, {"utf-16", 1200},
        {"utf-16BE", 1201}, {"x-iscii-pa", 57011}, {"IBM037", 37},
        {"", 0}, {"---", 0}, {"unknown-charset", 0}, {"latin1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstCharsetToCodePage(QString::fromUtf8(c.name)), c.codePage) << c.name;
    // This lookup answers a row index, where 0 is a hit on the first row and a miss is -1. In the
    // code page lookup above, 0 is the miss.
    EXPECT_EQ(OstFindCharset(QStringLiteral("utf-8")), 0);
    EXPECT_EQ(OstFindCharset(QStringLiteral("-_-")), -1);
}

TEST(OstLCIDUtlTest, TablesHoldEveryRowOnce)
{
    EXPECT_EQ(OstCharsetCount(), 140);
    std::set<int> pages;
    for (int i = 0; i < OstCharsetCount(); ++i) {
        const TOstCharsetRec rec = OstGetCharset(i);
        EXPECT_FALSE(rec.Name.isEmpty()) << i;
        pages.insert(rec.CodePage);
    }
    // As many distinct pages as rows: no code page may occur twice in the table.
    EXPECT_EQ(pages.size(), 140u);
    EXPECT_EQ(OstGetCharset(140).CodePage, 0);

    // Each row's key is its locale reduced as the user's locale is.
    EXPECT_EQ(OstLanguageCount(), 49);
    std::set<win::WORD> keys;
    for (int i = 0; i < OstLanguageCount(); ++i) {
        const TOstLangIDRec rec = OstGetLanguageRecAt(i);
        EXPECT_EQ(OstLanguageKeyOfLCID(rec.LocaleID), rec.LanguageKey) << rec.CultureCode.toStdString();
        // Two rows with the same key would fail here, since one key can lead back to only one
        // index.
        EXPECT_EQ(OstFindLanguageKey(rec.LanguageKey), i);
        keys.insert(rec.LanguageKey);
    }
    EXPECT_EQ(keys.size(), 49u);
}

TEST(OstLCIDUtlTest, LanguageKeysAndCharsets)
{
    EXPECT_EQ(OstLanguageCharset(0x0404), 136);
    // The lookup does not reduce its argument. A full locale such as 0x0409 misses and gets the
    // default 1, so callers must reduce it first.
    EXPECT_EQ(OstLanguageCharset(0x0409), 1); // the table holds the reduced key 0x0009
    EXPECT_EQ(OstLanguageCharset(0x0009), 0);
    EXPECT_EQ(OstLanguageCharset(0x0007), 238);
    EXPECT_EQ(OstLanguageCharset(0x0011), 128);
    EXPECT_EQ(OstLanguageCharset(0x0012), 129);
    EXPECT_EQ(OstLanguageCharset(0x0004), 134);
    EXPECT_EQ(OstLanguageCharset(0), 1);
    EXPECT_EQ(OstFindLanguageKey(0), -1);

    const TOstLangIDRec ja = OstGetLanguageRec(0x0011);
    EXPECT_EQ(ja.CultureCode, QStringLiteral("ja-JP"));
    EXPECT_EQ(ja.ShortCode, QStringLiteral("ja"));
    EXPECT_EQ(ja.LocaleID, 0x0411u);
    EXPECT_EQ(ja.EnglishName, QStringLiteral("Japanese"));
    EXPECT_EQ(ja.CodePage, 932u);
    const TOstLangIDRec de = OstGetLanguageRec(0x0007);
    EXPECT_EQ(de.Charset, 238);
    EXPECT_EQ(de.CodePage, 1250u);

    // An unknown key still yields a record that echoes the key, with charset 1 and the rest empty
    // or zero. The key alone therefore does not tell a hit from a miss.
    const TOstLangIDRec none = OstGetLanguageRec(0x1234);
    EXPECT_TRUE(none.CultureCode.isEmpty());
    EXPECT_TRUE(none.EnglishName.isEmpty());
    EXPECT_EQ(none.LocaleID, 0u);
    EXPECT_EQ(none.LanguageKey, 0x1234);
    EXPECT_EQ(none.Charset, 1);
    EXPECT_EQ(none.CodePage, 0u);
}

TEST(OstLCIDUtlTest, LocaleReduction)
{
    struct Case {
        win::DWORD lcid, key;
    };
    // The low ten bits are the primary language, the bits above them the sublanguage. Usually the
    // sublanguage is dropped: 0x0809 becomes 0x0009. For a few languages sublanguage 1 stays, so
    // 0x0416 is unchanged while 0x0816 becomes 0x0016. Chinese also folds 0x0C04 and 0x7C04 into
    // 0x0404. Bits above the low word survive, as 0x10407 shows.
    const Case cases[] = {
        {0x0411, 0x0011}, {0x0409, 0x0009}, {0x0809, 0x0009}, {0x0407, 0x0007}, {0x0804, 0x0004},
        {0x0404, 0x0404}, {0x0C04, 0x0404}, {0x7C04, 0x0404}, {0x0816, 0x0016}, {0x0416, 0x0416},
        {0x041A, 0x041A}, {0x081A, 0x001A}, {0x083C, 0x003C}, {0x043C, 0x043C}, {0x10407, 0x10007},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstLanguageKeyOfLCID(c.lcid), c.key) << std::hex << c.lcid;
    // In hex these are 0x04, 0x16, 0x1A and 0x3C, the primaries that keep a sublanguage in the
    // rows above.
    for (int primary : {4, 22, 26, 60})
        EXPECT_TRUE(OstKeepsSubLanguage(win::BYTE(primary)));
    EXPECT_FALSE(OstKeepsSubLanguage(0x11));
}

TEST(OstLCIDUtlTest, UserLanguageKeyFollowsTheEnvironment)
{
    // LC_ALL outranks LANG, so it has to be out of the way before LANG can decide.
    ScopedEnv all("LC_ALL", QByteArray());
    struct Case {
        const char* lang;
        win::DWORD key;
    };
    // Codeset and modifier play no part, and a language without a territory is enough. "C" and an
    // empty value fall back to 0x0009.
    const Case cases[] = {
        {"ja_JP.UTF-8", 0x0011}, {"zh_TW.UTF-8", 0x0404}, {"zh_CN.UTF-8", 0x0004}, {"ko_KR", 0x0012},
        {"de_DE@euro", 0x0007}, {"it_IT.UTF-8", 0x0010}, {"en_US.UTF-8", 0x0009}, {"C", 0x0009},
        {"", 0x0009}, {"pt_BR.UTF-8", 0x0416}, {"ja", 0x0011},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(OstGetUserLanguageKey(), c.key) << c.lang;
    }
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    ScopedEnv override("LC_ALL", "ko_KR.UTF-8");
    EXPECT_EQ(OstGetUserLanguageKey(), 0x0012u);
}

TEST(OstLCIDUtlTest, FontExists)
{
    // The family name ignores case, and the second argument is a charset that the font must cover.
    EXPECT_TRUE(OstFontExists(QStringLiteral("DejaVu Sans"), 0));
    EXPECT_TRUE(OstFontExists(QStringLiteral("dejavu SANS"), 1));
    EXPECT_TRUE(OstFontExists(QStringLiteral("DejaVu Sans"), 204)); // it covers Cyrillic
    EXPECT_FALSE(OstFontExists(QStringLiteral("DejaVu Sans"), 128)); // but no Japanese
    EXPECT_FALSE(OstFontExists(QStringLiteral("No Such Font Family"), 1));
    EXPECT_FALSE(OstFontExists(QString(), 1));
}
