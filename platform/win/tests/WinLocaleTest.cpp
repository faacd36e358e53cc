/*
 * Checks the locale functions: the default locale taken from the environment, conversion between
 * locale numbers and names, case mapping and comparison, width and kana mapping, and font
 * enumeration. Most tests are lists of inputs with their exact results, chosen where a simple rule
 * for each character would go wrong. The environment is changed only through ScopedEnv, so that
 * one row's setting does not last into the next test.
 */
#include "WinLocale.h"

#include "FolvaneTest.h"

#include "WinCodePage.h"
#include "WinError.h"

#include <gtest/gtest.h>

using namespace win;

TEST(WinLocaleTest, DefaultLocaleFromTheEnvironment)
{
    // LC_ALL goes before LANG, so it has to be empty for the table to test LANG.
    ScopedEnv all("LC_ALL", QByteArray());
    struct Case {
        const char* lang;
        LCID lcid;
    };
    // The part after the dot does not count: zh_TW.Big5 gives 0x0404. A modifier may count: latin
    // turns sr_RS into 0x241A, while euro changes nothing for de_DE. Names without a known
    // language, such as C or xx_YY, give 0x0409.
    const Case cases[] = {
        {"ja_JP.UTF-8", 0x0411}, {"ja", 0x0411}, {"zh_TW.Big5", 0x0404}, {"zh_CN.GB2312", 0x0804},
        {"zh", 0x0804}, {"de_DE@euro", 0x0407}, {"ko-KR", 0x0412}, {"pt_PT", 0x0816},
        {"sr_RS@latin", 0x241A}, {"C", 0x0409}, {"POSIX", 0x0409}, {"", 0x0409}, {"xx_YY", 0x0409},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(GetUserDefaultLCID(), c.lcid) << c.lang;
        EXPECT_EQ(GetUserDefaultLangID(), LANGIDFROMLCID(c.lcid)) << c.lang;
        EXPECT_EQ(ResolveLocale(LOCALE_USER_DEFAULT), c.lcid) << c.lang;
    }
    ScopedEnv lang("LANG", "ja_JP.UTF-8");
    // Both variables are set now, and the Italian one wins.
    ScopedEnv override("LC_ALL", "it_IT.UTF-8");
    EXPECT_EQ(GetUserDefaultLCID(), 0x0410u);
}

TEST(WinLocaleTest, LocaleNames)
{
    EXPECT_EQ(LCIDToLocaleName(0x0411), QStringLiteral("ja-JP"));
    EXPECT_EQ(LCIDToLocaleName(0x0404), QStringLiteral("zh-TW"));
    EXPECT_EQ(LCIDToLocaleName(0x0804), QStringLiteral("zh-CN"));
    EXPECT_EQ(LCIDToLocaleName(0x241A), QStringLiteral("sr-Latn-RS"));
    EXPECT_EQ(LCIDToLocaleName(0x7C04), QStringLiteral("zh-Hant"));
    EXPECT_EQ(LocaleNameToLCID(QStringLiteral("zh-TW")), 0x0404u);
    EXPECT_EQ(LocaleNameToLCID(QStringLiteral("en-GB")), 0x0809u);
    EXPECT_TRUE(IsValidLocale(0x0411, LCID_SUPPORTED));
    EXPECT_TRUE(IsValidLocale(0x0404, LCID_INSTALLED));
    EXPECT_FALSE(IsValidLocale(0x7777, LCID_SUPPORTED));
}

TEST(WinLocaleTest, CaseRulesKeepLengths)
{
    // The ß stays, since its capital form SS would make the text longer.
    EXPECT_EQ(CharUpperW(QStringLiteral("straße ÿ ǆ i")), QStringLiteral("STRAßE Ÿ Ǆ I"));
    // Full lower-casing turns İ into two characters; here the five characters stay five.
    EXPECT_EQ(CharLowerW(QStringLiteral("ÄÖÜ İ")).size(), 5);
    EXPECT_EQ(CharLowerW(QStringLiteral("ÄÖÜ")), QStringLiteral("äöü"));
    // Lies outside the 16-bit range and takes two code units, which have to be mapped together as
    // one character.
    const QString deseret = QString::fromUcs4(U"\U00010428");
    EXPECT_EQ(CharUpperW(deseret), QString::fromUcs4(U"\U00010400"));

    EXPECT_TRUE(EqualIgnoreCase(QStringLiteral("Größe"), QStringLiteral("GRÖßE")));
    EXPECT_FALSE(EqualIgnoreCase(QStringLiteral("Größe"), QStringLiteral("GRÖSSE")));
    EXPECT_FALSE(EqualIgnoreCase(QStringLiteral("A"), QStringLiteral("Ａ")));   // width counts
    EXPECT_FALSE(EqualIgnoreCase(QStringLiteral("か"), QStringLiteral("カ")));  // so does kana type
    EXPECT_FALSE(EqualIgnoreCase(QStringLiteral("e"), QStringLiteral("é")));
    EXPECT_TRUE(EqualIgnoreCase(QString(), QString()));

    EXPECT_EQ(lstrcmpiW(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    EXPECT_LT(lstrcmpiW(QStringLiteral("a"), QStringLiteral("B")), 0);
    EXPECT_GT(lstrcmpW(QStringLiteral("b"), QStringLiteral("a")), 0);
    // Linguistic order of the locale: a-umlaut sorts with a, before b.
    EXPECT_EQ(CompareStringW(0x0407, NORM_IGNORECASE, QStringLiteral("Ärger"), QStringLiteral("Bach")), CSTR_LESS_THAN);
    // Zero means failure here, as the three valid results are 1, 2 and 3.
    EXPECT_EQ(CompareStringW(0x0407, 0x10000000, QStringLiteral("a"), QStringLiteral("b")), 0);
}

TEST(WinLocaleTest, MapStringWidthsKanaAndCase)
{
    auto map = [](DWORD flags, const QString& text) {
        const char16_t* source = reinterpret_cast<const char16_t*>(text.utf16());
        // The first call has no buffer and only asks for the size; the second must then write
        // exactly that many characters.
        const int size = LCMapStringW(LOCALE_USER_DEFAULT, flags, source, int(text.size()), nullptr, 0);
        if (size <= 0)
            return QStringLiteral("(failed)");
        QString out(size, QChar(u'#'));
        const int written = LCMapStringW(LOCALE_USER_DEFAULT, flags, source, int(text.size()),
                                         reinterpret_cast<char16_t*>(out.data()), size);
        return written == size ? out : QStringLiteral("(short)");
    };
    // The result is longer than the input: ガ, パ and ヴ each become a letter and a separate mark, so
    // 14 characters give 17.
    EXPECT_EQ(map(LCMAP_HALFWIDTH, QStringLiteral("ＡＢＣ　１！ガパヴ、ー「」￥")), QStringLiteral("ABC 1!ｶﾞﾊﾟｳﾞ､ｰ｢｣¥"));
    // Hiragana and kanji have no half-width forms and stay as they are.
    EXPECT_EQ(map(LCMAP_HALFWIDTH, QStringLiteral("ひらがな漢字")), QStringLiteral("ひらがな漢字"));
    // ｶ and its mark join into ガ, but ア has no voiced form, so its mark stays a character of its
    // own.
    EXPECT_EQ(map(LCMAP_FULLWIDTH, QStringLiteral("ABC 1!ｶﾞﾊﾟｱﾞ")), QStringLiteral("ＡＢＣ　１！ガパア゛"));
    EXPECT_EQ(map(LCMAP_HIRAGANA, QStringLiteral("カタカナABC")), QStringLiteral("かたかなABC"));
    EXPECT_EQ(map(LCMAP_KATAKANA, QStringLiteral("ひらがなゝ")), QStringLiteral("ヒラガナヽ"));
    // Kana type comes before width: が becomes ガ and only then ｶﾞ.
    EXPECT_EQ(map(LCMAP_HALFWIDTH | LCMAP_KATAKANA | LCMAP_UPPERCASE, QStringLiteral("がａ")), QStringLiteral("ｶﾞA"));
    EXPECT_EQ(map(LCMAP_LOWERCASE, QStringLiteral("ÄBC")), QStringLiteral("äbc"));
    for (DWORD bad : {LCMAP_UPPERCASE | LCMAP_LOWERCASE, LCMAP_HALFWIDTH | LCMAP_FULLWIDTH,
                      LCMAP_HIRAGANA | LCMAP_KATAKANA, DWORD(0), DWORD(0x00000400)}) {
        // Cleared in each round, so the error read below cannot be left over from the round
        // before.
        SetLastError(0);
        EXPECT_EQ(map(bad, QStringLiteral("a")), QStringLiteral("(failed)")) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    }
    // -1 maps the terminator too; a short buffer fails.
    EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, u"ab", -1, nullptr, 0), 3);
    char16_t small[1];
    EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, u"ab", 2, small, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(WinLocaleTest, FontEnumerationStopsOnRequest)
{
    int seen = 0;
    bool dejaVu = false;
    EXPECT_EQ(EnumFontFamiliesExW(ANSI_CHARSET, [&](const QString& face, BYTE charset) {
                  EXPECT_EQ(charset, ANSI_CHARSET);
                  dejaVu = dejaVu || face.startsWith(QLatin1String("DejaVu"));
                  ++seen;
                  // A nonzero answer asks for the next font, and the last answer is what the
                  // enumeration returns.
                  return 1;
              }),
              1);
    // Needs a DejaVu font on the machine that runs the test.
    EXPECT_TRUE(dejaVu);
    int calls = 0;
    // The callback counts the call and answers 0, which ends the enumeration after the first font.
    EXPECT_EQ(EnumFontFamiliesExW(DEFAULT_CHARSET, [&](const QString&, BYTE) { return ++calls, 0; }), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(seen, 0);
}
