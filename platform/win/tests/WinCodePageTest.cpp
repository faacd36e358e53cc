/*
 * Pins the exact bytes, lengths and error codes of the code page conversions. Calls with raw
 * buffers cover measuring, terminators and refusals; the QString wrappers cover mappings and round
 * trips. The last test drives the choice of the default code page through environment variables,
 * set by scoped objects so that a case ends with its block.
 */
#include "WinCodePage.h"

#include "FolvaneTest.h"

#include "WinError.h"
#include "WinLocale.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

} // namespace

TEST(WinCodePageTest, MeasureConvertAndBufferRules)
{
    const char* sjis = "\x93\xfa\x96\x7b"; // 日本
    // An output size of 0 asks for the length needed: four bytes are two characters, and a source
    // length of -1 counts the terminator as a third.
    EXPECT_EQ(MultiByteToWideChar(932, 0, sjis, 4, nullptr, 0), 2);
    EXPECT_EQ(MultiByteToWideChar(932, 0, sjis, -1, nullptr, 0), 3); // with the terminator
    // Filled with ones so that the 0 in out[2] shows the terminator was written.
    char16_t out[4] = {1, 1, 1, 1};
    EXPECT_EQ(MultiByteToWideChar(932, 0, sjis, -1, out, 4), 3);
    EXPECT_EQ(out[0], u'日');
    EXPECT_EQ(out[1], u'本');
    EXPECT_EQ(out[2], 0);

    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, sjis, 4, out, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A source length of 0 is an error, not an empty result. The error checked before was a
    // different one, so this code cannot be left over from it.
    EXPECT_EQ(MultiByteToWideChar(932, 0, sjis, 0, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const char16_t* wide = u"日本";
    EXPECT_EQ(WideCharToMultiByte(932, 0, wide, 2, nullptr, 0), 4);
    EXPECT_EQ(WideCharToMultiByte(932, 0, wide, -1, nullptr, 0), 5);
    char bytes[8] = {};
    EXPECT_EQ(WideCharToMultiByte(932, 0, wide, -1, bytes, 8), 5);
    EXPECT_EQ(QByteArray(bytes), QByteArray(sjis));
    EXPECT_EQ(WideCharToMultiByte(932, 0, wide, 2, bytes, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(WinCodePageTest, InvalidInputAndDefaultCharacters)
{
    // The literal is split because \x20b would be read as one escape.
    const char broken[] = "a\x81\x20" "b"; // a lead byte without a valid trail byte
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, broken, 4, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    const QString lenient = MultiByteToQString(932, QByteArray(broken, 4));
    EXPECT_TRUE(lenient.startsWith(QLatin1Char('a')));
    EXPECT_TRUE(lenient.endsWith(QLatin1Char('b')));

    // 0xC3 opens a two-byte sequence, and '(' is no continuation byte (0x80 to 0xBF). The lenient
    // call replaces the lead byte alone and keeps the '('.
    EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "\xC3(", 2, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToQString(65001, QByteArray("\xC3(")), QString(QChar(0xFFFD)) + QLatin1Char('('));

    bool used = false;
    char out[8] = {};
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u4E2Db", 3, out, 8, nullptr, &used), 3);
    EXPECT_EQ(QByteArray(out, 3), QByteArray("a?b"));
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u4E2Db", 3, out, 8, "*", &used), 3);
    EXPECT_EQ(QByteArray(out, 3), QByteArray("a*b"));
    // The flag is still true from the call before, so the function has to write false itself.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 3, out, 8, nullptr, &used), 3);
    EXPECT_FALSE(used);

    // UTF-8: no default character; a lone surrogate is replaced, or refused when asked.
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"a", 1, out, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(WideCharToMultiByte(65001, WC_ERR_INVALID_CHARS, lone, 3, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // The lone surrogate becomes U+FFFD, three bytes in UTF-8: 1 + 3 + 1 = 5.
    EXPECT_EQ(WideCharToMultiByte(65001, 0, lone, 3, out, 8), 5);
    EXPECT_EQ(QByteArray(out, 5).toHex(), QByteArray("61efbfbd62"));
    EXPECT_EQ(WideCharToMultiByte(65001, WC_COMPOSITECHECK, u"a", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);

    // Decomposed text composes first when asked.
    EXPECT_EQ(QStringToMultiByte(1252, QStringLiteral("e\u0301"), WC_COMPOSITECHECK).toHex(), QByteArray("e9"));
}

TEST(WinCodePageTest, RefusedAndMissingCodePages)
{
    // Each number must be refused by the validity check and by both directions of conversion.
    for (UINT cp : {1200u, 1201u, 12000u, 12001u, 1361u, 20000u, 29001u, 4711u}) {
        EXPECT_FALSE(IsValidCodePage(cp)) << cp;
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", 2, nullptr, 0), 0) << cp;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"ab", 2, nullptr, 0), 0) << cp;
    }
    for (UINT cp : {37u, 437u, 850u, 874u, 932u, 936u, 949u, 950u, 1250u, 1252u, 1258u, 10000u, 20127u, 20290u,
                    20932u, 28591u, 38598u, 50220u, 50221u, 50222u, 50225u, 50227u, 51932u, 51936u, 51949u,
                    52936u, 54936u, 57002u, 65000u, 65001u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_NE(CodePageConverterName(932), nullptr);
    // ICU has several Shift-JIS tables that differ in some characters, so the exact one is fixed
    // here.
    EXPECT_STREQ(CodePageConverterName(932), "ibm-943_P15A-2003");
    EXPECT_EQ(CodePageConverterName(1361), nullptr);
}

TEST(WinCodePageTest, StatefulAndWindowsSpecificTables)
{
    // Kanji, kana and ASCII together make the stateful encodings switch character sets and back
    // again.
    const QString japanese = QStringLiteral("日本語のテキスト ABC");
    for (UINT cp : {50220u, 50221u, 50222u, 20932u, 51932u, 65000u}) {
        const QByteArray bytes = QStringToMultiByte(cp, japanese);
        EXPECT_FALSE(bytes.isEmpty()) << cp;
        EXPECT_EQ(MultiByteToQString(cp, bytes), japanese) << cp;
    }
    EXPECT_TRUE(QStringToMultiByte(50220, japanese).startsWith("\x1b$B")); // JIS X 0208 escape
    EXPECT_EQ(MultiByteToQString(50225, QStringToMultiByte(50225, QStringLiteral("한국어"))), QStringLiteral("한국어"));
    EXPECT_EQ(MultiByteToQString(52936, QStringToMultiByte(52936, QStringLiteral("中文"))), QStringLiteral("中文"));
    // The euro sign separates the two Chinese pages: two bytes in 54936, the single byte 0x80 in
    // 936.
    EXPECT_EQ(QStringToMultiByte(54936, QStringLiteral("€")).toHex(), QByteArray("a2e3"));
    EXPECT_EQ(QStringToMultiByte(936, QStringLiteral("€")).toHex(), QByteArray("80"));

    // Windows-31J: the NEC row 13 and the IBM extensions, the wave dash and the overline
    // as Windows reads them.
    EXPECT_EQ(MultiByteToQString(932, Hex("8740fa40ed408160817c")), QStringLiteral("①ⅰ纊～－"));
    // Code page 1252 keeps its undefined bytes as C1 controls.
    EXPECT_EQ(MultiByteToQString(1252, Hex("80818d")), QStringLiteral("€") + QChar(0x81) + QChar(0x8D));
    EXPECT_EQ(QStringToMultiByte(1252, QString(QChar(0x81))).toHex(), QByteArray("81"));
    // EBCDIC.
    EXPECT_EQ(QStringToMultiByte(37, QStringLiteral("A1")).toHex(), QByteArray("c1f1"));
}

TEST(WinCodePageTest, AnsiCodePageIsASetting)
{
    // LC_ALL outranks LANG, and FOLVANE_ANSI_CODEPAGE overrides the locale, so values from the
    // surrounding shell could otherwise decide the cases below.
    ScopedEnv all("LC_ALL", QByteArray());
    ScopedEnv none("FOLVANE_ANSI_CODEPAGE", QByteArray());
    struct Case {
        const char* lang;
        UINT acp, oem;
    };
    // The ANSI page does not settle the OEM page: German and US English share 1252 but have 850
    // and 437. The country splits Chinese into 936 and 950, @latin puts Serbian on 1250, and the C
    // locale falls back to 1252 and 437.
    const Case cases[] = {
        {"ja_JP.UTF-8", 932, 932}, {"zh_CN.UTF-8", 936, 936}, {"zh_TW.UTF-8", 950, 950},
        {"zh_HK.UTF-8", 950, 950}, {"ko_KR.UTF-8", 949, 949}, {"de_DE.UTF-8", 1252, 850},
        {"en_US.UTF-8", 1252, 437}, {"it_IT", 1252, 850}, {"ru_RU.UTF-8", 1251, 866},
        {"pl_PL.UTF-8", 1250, 852}, {"el_GR.UTF-8", 1253, 737}, {"tr_TR.UTF-8", 1254, 857},
        {"he_IL.UTF-8", 1255, 862}, {"ar_SA.UTF-8", 1256, 720}, {"lt_LT.UTF-8", 1257, 775},
        {"vi_VN.UTF-8", 1258, 1258}, {"th_TH.UTF-8", 874, 874}, {"sr_RS@latin", 1250, 852},
        {"C.UTF-8", 1252, 437}, {"", 1252, 437},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(GetACP(), c.acp) << c.lang;
        EXPECT_EQ(GetOEMCP(), c.oem) << c.lang;
    }

    ScopedEnv lang("LANG", "en_US.UTF-8");
    {
        // The override beats the locale's 1252 and also reaches CP_ACP conversions and
        // DEFAULT_CHARSET.
        ScopedEnv forced("FOLVANE_ANSI_CODEPAGE", "949");
        EXPECT_EQ(GetACP(), 949u);
        EXPECT_EQ(MultiByteToQString(CP_ACP, Hex("c7d1")), QStringLiteral("한"));
        EXPECT_EQ(CharsetToCodePage(DEFAULT_CHARSET), 949u);
    }
    // Text that is no number, pages IsValidCodePage refuses, such as 1200, and 0, which is CP_ACP
    // itself, leave the locale's 1252 in force.
    for (const char* unusable : {"abc", "1200", "1361", "0", "2"}) {
        ScopedEnv forced("FOLVANE_ANSI_CODEPAGE", unusable);
        EXPECT_EQ(GetACP(), 1252u) << unusable;
    }
    // Charsets tied to a script keep their own page under an English locale; an unknown one gives
    // 0.
    EXPECT_EQ(CharsetToCodePage(SHIFTJIS_CHARSET), 932u);
    EXPECT_EQ(CharsetToCodePage(CHINESEBIG5_CHARSET), 950u);
    EXPECT_EQ(CharsetToCodePage(EASTEUROPE_CHARSET), 1250u);
    EXPECT_EQ(CharsetToCodePage(99), 0u);
}
