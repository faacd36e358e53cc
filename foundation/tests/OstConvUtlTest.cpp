/*
 * Checks the conversions between Unicode and Windows code pages, and the decoder that finds out
 * the encoding of a text by itself. The decoder looks for a byte-order mark first, then for an
 * encoding declared in markup or a charset in HTML, and falls back on what the caller passed; code
 * page and charset go in as the caller's guess and come out as the result. Expected bytes are
 * written as hexadecimal so that they do not depend on the encoding of the source. The text search
 * and the 64-bit helper used beside them are tested at the end.
 */
#include "OstConvUtl.h"

#include "OstLCIDUtl.h"

#include "FolvaneTest.h"

#include "WinCodePage.h"

#include <gtest/gtest.h>

namespace {

QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Utf16Le(const QString& text)
{
    // QString stores its units in the byte order of the machine, so this is little-endian only on
    // a little-endian one. The size is given in bytes, two for each unit, because the zero bytes
    // inside would end the data otherwise.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), int(text.size()) * 2);
}

// Holds the three values the decoder changes in place, so a test can compare them after the call.
struct Decoded {
    int codePage;
    QString text;
    QString charset;
};

Decoded Decode(const QByteArray& data, int codePage, const QString& charset = QString())
{
    // The text starts as a marker, not empty: a test that expects an empty text thereby proves
    // that the decoder cleared it.
    Decoded d{codePage, QStringLiteral("(unset)"), charset};
    OstDecodeText(data, d.codePage, d.text, d.charset);
    return d;
}

} // namespace

TEST(OstConvUtlTest, RoundTripsThroughTheWindowsCodePages)
{
    struct Case {
        int codePage;
        QString text;
        const char* hex;
    };
    const Case cases[] = {
        // Windows-31J: the wave dash is U+FF5E, NEC and IBM extensions, 0x5C is a backslash.
        {932, QStringLiteral("日本語テキスト～①ⅰ\\"), "93fa967b8cea8365834c8358836781608740fa405c"},
        {936, QStringLiteral("中文简体€"), "d6d0cec4bcf2cce580"},
        // The unified Hangul code beyond KS X 1001.
        {949, QStringLiteral("한국어 똠"), "c7d1b1b9beee208c63"},
        {950, QStringLiteral("中文繁體"), "a4a4a4e5c163c5e9"},
        {1252, QStringLiteral("Œuvre – café €"), "8c75767265209620636166e92080"},
        {1251, QStringLiteral("Привет"), "cff0e8e2e5f2"},
        {65001, QStringLiteral("ü日"), "c3bce697a5"},
    };
    for (const Case& c : cases) {
        const QByteArray expected = Bytes(c.hex);
        // Each sample runs through both encoders and both decoders, which must agree on the same
        // bytes. Comparing as hexadecimal keeps a failure readable.
        EXPECT_EQ(OstUnicodeToAnsi(c.text, c.codePage).toHex(), expected.toHex()) << c.codePage;
        EXPECT_EQ(OstEncodeText(c.text, c.codePage).toHex(), expected.toHex()) << c.codePage;
        EXPECT_EQ(OstAnsiToUnicode(expected, c.codePage), c.text) << c.codePage;
        EXPECT_EQ(OstAnsiStringToUnicode(expected, c.codePage), c.text) << c.codePage;
    }
}

TEST(OstConvUtlTest, ConversionsOfRefusedOrEmptyInput)
{
    // A character the code page lacks becomes a question mark; it does not make the conversion
    // fail or come back empty.
    EXPECT_EQ(OstUnicodeToAnsi(QStringLiteral("中"), 1252), QByteArray("?"));
    EXPECT_TRUE(OstUnicodeToAnsi(QString(), 932).isEmpty());
    EXPECT_TRUE(OstAnsiToUnicode(QByteArray(), 932).isEmpty());
    // Code pages the platform refuses give empty results.
    EXPECT_TRUE(OstUnicodeToAnsi(QStringLiteral("abc"), 1200).isEmpty());
    EXPECT_TRUE(OstAnsiToUnicode(QByteArray("abc"), 1201).isEmpty());
    EXPECT_TRUE(OstUnicodeToAnsi(QStringLiteral("abc"), 12345).isEmpty());
    // A zero character ends the bytes.
    EXPECT_EQ(OstUnicodeToAnsi(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("c"), 1252), QByteArray("ab"));
}

TEST(OstConvUtlTest, CodePageZeroIsTheSystemAnsiCodePage)
{
    // LC_ALL overrides LANG, so it has to be out of the way before LANG can decide the code page
    // below.
    ScopedEnv all("LC_ALL", QByteArray());
    {
        ScopedEnv forced("FOLVANE_ANSI_CODEPAGE", "932");
        EXPECT_EQ(OstUnicodeToAnsi(QStringLiteral("日本"), 0).toHex(), QByteArray("93fa967b"));
        // -1 stands for the system code page just as 0 does.
        EXPECT_EQ(OstAnsiToUnicode(Bytes("93fa967b"), -1), QStringLiteral("日本"));
    }
    // With the override gone, the language in LANG decides, although both values name UTF-8: ko_KR
    // gives the bytes of 949, c7d1b1b9beee, as in the table of the first test, and de_DE gives
    // single bytes, fc for ü and df for ß.
    ScopedEnv forced("FOLVANE_ANSI_CODEPAGE", QByteArray());
    {
        ScopedEnv lang("LANG", "ko_KR.UTF-8");
        EXPECT_EQ(OstUnicodeToAnsi(QStringLiteral("한국어"), 0).toHex(), QByteArray("c7d1b1b9beee"));
    }
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(OstUnicodeToAnsi(QStringLiteral("Grüße"), 0).toHex(), QByteArray("4772fcdf65"));
}

TEST(OstConvUtlTest, EncodeText)
{
    EXPECT_TRUE(OstEncodeText(QString(), 65001).isEmpty());
    const QString text = QStringLiteral("<a>日</a>");
    EXPECT_EQ(OstEncodeText(text, 1200), Utf16Le(text)); // no byte-order mark
    EXPECT_EQ(OstEncodeText(text, 65001), text.toUtf8());
    // The zero ends the output in UTF-16, in UTF-8 and in a double-byte code page alike, so cd is
    // lost each time.
    const QString cut = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
    EXPECT_EQ(OstEncodeText(cut, 1200), Utf16Le(QStringLiteral("ab")));
    EXPECT_EQ(OstEncodeText(cut, 65001), QByteArray("ab"));
    EXPECT_EQ(OstEncodeText(cut, 932), QByteArray("ab"));
}

TEST(OstConvUtlTest, DecodeByByteOrderMarks)
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>日本</a>");
    // The caller's 932 and the declared Shift_JIS are both wrong for these bytes, so a right text
    // shows that the mark alone decided. The charset comes back untouched.
    Decoded d = Decode(QByteArray("\xFF\xFE") + Utf16Le(text), 932, QStringLiteral("x"));
    EXPECT_EQ(d.codePage, 1200);
    EXPECT_EQ(d.text, text); // the mark wins over the declaration
    EXPECT_EQ(d.charset, QStringLiteral("x"));

    d = Decode(QByteArray("\xEF\xBB\xBF") + text.toUtf8(), 932);
    EXPECT_EQ(d.codePage, 65001);
    EXPECT_EQ(d.text, text);

    // Big-endian UTF-16 and UTF-32 marks are not recognised: the caller's code page reads it.
    const QByteArray be = Bytes("feff003c0061003e");
    d = Decode(be, 1252);
    EXPECT_EQ(d.codePage, 1252);
    // FE and FF are read as two characters of 1252, and the 00 behind them ends the text.
    EXPECT_EQ(d.text, QString::fromLatin1("\xFE\xFF"));
    d = Decode(Bytes("fffe00003c000000"), 1252);
    // The UTF-32 mark FF FE 00 00 begins like the UTF-16 one, so FF FE is taken as that; the next
    // unit is zero and ends the text at once.
    EXPECT_EQ(d.codePage, 1200);
    EXPECT_TRUE(d.text.isEmpty());
}

TEST(OstConvUtlTest, WhatFollowsTheMarkIsDecodedAsTheMarkSaysWithoutLookingForAnother)
{
    // Only one mark is removed. In fffefffe4100 the second FF FE stays as the character U+FEFF; in
    // fffeefbbbf00 the UTF-8 mark behind the first is read as the units BBEF and 00BF. When the
    // caller names 1200, a leading FF FE is still dropped, but FE FF becomes U+FFFE.
    struct {
        const char* hex;
        int codePage;
        int decodedAs;
        QString text;
    } cases[] = {
        {"fffefeff41004200", 0, 1200, QStringLiteral("\ufffeAB")},
        {"fffefffe4100", 0, 1200, QStringLiteral("\ufeffA")},
        {"fffeefbbbf00", 0, 1200, QStringLiteral("\ubbef\u00bf")},
        {"efbbbfefbbbf41", 0, 65001, QStringLiteral("\ufeffA")},
        // UTF-16 named by the caller, not by a mark: FE FF is a character like any other.
        {"feff4100", 1200, 1200, QStringLiteral("\ufffeA")},
        {"fffe4100", 1200, 1200, QStringLiteral("A")},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(Bytes(c.hex), c.codePage);
        EXPECT_EQ(d.codePage, c.decodedAs) << c.hex;
        EXPECT_EQ(d.text, c.text) << c.hex;
    }
}

// Whatever way a text is found to be UTF-8, a sequence cut off at its end stands as a
// replacement character, as one cut off inside it does.
TEST(OstConvUtlTest, AnIncompleteSequenceAtTheEndOfUtf8TextIsReplacedNotDropped)
{
    // C3 opens a sequence of two bytes, so alone it gives one replacement character. E3 81 are two
    // bytes of a sequence of three and give two. The caller passes 1252 in each case, so the
    // result 65001 comes from the data.
    const struct {
        const char* name;
        QByteArray data;
        QString text;
    } cases[] = {
        {"after the mark", Bytes("efbbbf41c3"), QStringLiteral("A\ufffd")},
        {"inside, after the mark", Bytes("efbbbf41c342"), QStringLiteral("A\ufffdB")},
        {"markup without a declared encoding", QByteArray("<?xml version=\"1.0\"?><a>\xE3\x81"),
         QStringLiteral("<?xml version=\"1.0\"?><a>\ufffd\ufffd")},
        {"markup declared UTF-8", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>A\xC3"),
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>A\ufffd")},
        {"page of charset UTF-8", QByteArray("<meta charset=\"utf-8\">A\xC3"), QStringLiteral("<meta charset=\"utf-8\">A\ufffd")},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.data, 1252);
        EXPECT_EQ(d.codePage, 65001) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
    EXPECT_EQ(OstAnsiToUnicode(Bytes("41c3"), 65001), QStringLiteral("A\ufffd"));
}

TEST(OstConvUtlTest, DecodeByDeclaration)
{
    // A markup declaration without an encoding in its first 50 bytes means UTF-8.
    Decoded d = Decode(QByteArray("<?xml version=\"1.0\"?><a>gr\xC3\xBC\xC3\x9F</a>"), 932, QStringLiteral("gb2312"));
    // Neither the caller's 932 nor its gb2312 is used here, and the charset is handed back
    // unchanged.
    EXPECT_EQ(d.codePage, 65001);
    EXPECT_EQ(d.text, QStringLiteral("<?xml version=\"1.0\"?><a>grüß</a>"));
    EXPECT_EQ(d.charset, QStringLiteral("gb2312"));

    // A declared name in the table gives its code page; Charset keeps it as written.
    const QByteArray sjis = QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>") + Bytes("93fa967b") + "</a>";
    // The caller passes a code page that cannot read these bytes, so the declaration must have
    // replaced it.
    d = Decode(sjis, 65001);
    EXPECT_EQ(d.codePage, 932);
    EXPECT_EQ(d.charset, QStringLiteral("Shift_JIS"));
    EXPECT_EQ(d.text, QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>日本</a>"));

    // Single quotes and spaces around the equals sign are accepted. The bytes cf f0 are the two
    // last characters, П and р in 1251.
    d = Decode(QByteArray("<?xml version='1.0' encoding = 'windows-1251'?>") + Bytes("cff0"), 0);
    EXPECT_EQ(d.codePage, 1251);
    EXPECT_EQ(d.text.right(2), QStringLiteral("Пр"));

    // A name not in the table: the caller's Charset when it is known, else its code page.
    const QByteArray unknown = QByteArray("<?xml version=\"1.0\" encoding=\"x-unheard-of\"?><a>") + Bytes("e9") + "</a>";
    // The caller's charset beats its code page: Windows-1252 turns 932 into 1252, and the byte e9
    // reads as é.
    d = Decode(unknown, 932, QStringLiteral("Windows-1252"));
    EXPECT_EQ(d.codePage, 1252);
    EXPECT_EQ(d.charset, QStringLiteral("Windows-1252"));
    EXPECT_TRUE(d.text.contains(QStringLiteral("<a>é</a>")));
    // Neither name is known now, so 1250 stays and the unknown charset is kept as it was.
    d = Decode(unknown, 1250, QStringLiteral("no-such-charset"));
    EXPECT_EQ(d.codePage, 1250);
    EXPECT_EQ(d.charset, QStringLiteral("no-such-charset"));

    // An encoding keyword that starts only after byte 50 is not seen.
    d = Decode(QByteArray("<?xml version=\"1.0\"") + QByteArray(40, ' ') + "encoding=\"Shift_JIS\"?>", 1252);
    // The beginning takes 19 bytes and the spaces 40, so the keyword starts at offset 59. The text
    // then counts as markup without an encoding, which means UTF-8, not the caller's 1252.
    EXPECT_EQ(d.codePage, 65001);
}

TEST(OstConvUtlTest, DecodeHtmlCharsets)
{
    const QByteArray big5 = QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">")
                            + Bytes("a4a4a4e5") + "</head></html>";
    Decoded d = Decode(big5, 1252);
    // The name big5 maps to 950, where a4a4 and a4e5 are the two characters looked for below.
    EXPECT_EQ(d.codePage, 950);
    EXPECT_EQ(d.charset, QStringLiteral("big5"));
    EXPECT_TRUE(d.text.contains(QStringLiteral("中文")));

    // Only the first 1024 bytes are searched for the keyword.
    QByteArray deep = "<html>" + QByteArray(1020, ' ') + "<meta charset=\"big5\">" + Bytes("a4a4");
    d = Decode(deep, 1252);
    // The keyword stands at 6 + 1020 + 6 = 1032, past the limit, so the caller's code page
    // remains.
    EXPECT_EQ(d.codePage, 1252);
    QByteArray shallow = "<html>" + QByteArray(1010, ' ') + "<meta charset=\"big5\">" + Bytes("a4a4");
    // With 1010 spaces the keyword starts at 1022. It runs past byte 1024, but only its start has
    // to lie within the limit.
    EXPECT_EQ(Decode(shallow, 1252).codePage, 950);

    // An unquoted value runs up to the next quote of the file.
    d = Decode(QByteArray("<html><meta charset=utf-8><p class=\"x\">\xE9</p>"), 1252);
    // The name read here is everything from utf-8 to the quote after class=, which is no known
    // charset, so the caller's 1252 stands and e9 is é.
    EXPECT_EQ(d.codePage, 1252);
    EXPECT_TRUE(d.text.contains(QStringLiteral("é")));
    // No closing quote at all: no name.
    d = Decode(QByteArray("<html><meta charset=\"utf-8"), 1252);
    EXPECT_EQ(d.codePage, 1252);
}

TEST(OstConvUtlTest, DecodeUtf16WithoutMark)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><a>日本</a>");
    // UTF-16 is recognised from the markup itself, without a mark and against the caller's 932.
    Decoded d = Decode(Utf16Le(xml), 932);
    EXPECT_EQ(d.codePage, 1200);
    EXPECT_EQ(d.text, xml);
    EXPECT_EQ(d.charset, QStringLiteral("utf-16"));

    // Without an encoding there is no UTF-8 fallback for UTF-16 text.
    d = Decode(Utf16Le(QStringLiteral("<?xml version=\"1.0\"?><a/>")), 1252, QStringLiteral("utf-16"));
    // The same declaration in single bytes gave 65001 in the test of declarations; as UTF-16 it
    // must stay 1200.
    EXPECT_EQ(d.codePage, 1200);
    EXPECT_EQ(d.text, QStringLiteral("<?xml version=\"1.0\"?><a/>"));

    const QString html = QStringLiteral("<html><meta charset=\"UTF-16\"><p>x</p></html>");
    d = Decode(Utf16Le(html), 932);
    EXPECT_EQ(d.codePage, 1200);
    EXPECT_EQ(d.text, html);
}

TEST(OstConvUtlTest, DecodeOfTinyOrEmptyData)
{
    Decoded d = Decode(QByteArray(), 932, QStringLiteral("c"));
    // With nothing to decode the caller's code page is kept, while the text is still cleared.
    EXPECT_EQ(d.codePage, 932);
    EXPECT_TRUE(d.text.isEmpty());
    // The length is passed because a literal starting with a zero would otherwise make an empty
    // array, and the leading zero itself would go untested.
    d = Decode(QByteArray("\0abc", 4), 932);
    EXPECT_TRUE(d.text.isEmpty());
    // One byte alone yields no text, whatever it is in these two cases; two bytes are enough, as
    // ab shows below.
    d = Decode(QByteArray("a"), 932);
    EXPECT_TRUE(d.text.isEmpty());
    EXPECT_EQ(d.codePage, 932);
    d = Decode(QByteArray("<"), 932);
    EXPECT_TRUE(d.text.isEmpty());
    d = Decode(QByteArray("ab"), 1252);
    EXPECT_EQ(d.text, QStringLiteral("ab"));
    EXPECT_EQ(d.codePage, 1252);
}

// The text is the given bytes, read where they stand: what follows them in memory is not
// part of it, and a zero among them ends it.
TEST(OstConvUtlTest, DecodeReadsTheGivenBytesOnly)
{
    const struct {
        const char* name;
        QByteArray data;
        int codePage;
        QString text;
    } cases[] = {
        {"UTF-8 after the mark", Bytes("efbbbf41c3a4"), 0, QStringLiteral("A\u00e4")},
        {"UTF-16 after the mark", Bytes("fffe41004200"), 0, QStringLiteral("AB")},
        {"UTF-16 after the mark, odd length", Bytes("fffe410042"), 0, QStringLiteral("A")},
        {"UTF-16 by the caller", Bytes("41004200"), 1200, QStringLiteral("AB")},
        {"markup without a declared encoding", QByteArray("<?xml version=\"1.0\"?><a/>"), 1252,
         QStringLiteral("<?xml version=\"1.0\"?><a/>")},
        {"the caller's code page", QByteArray("caf\xE9"), 1252, QStringLiteral("caf\u00e9")},
        {"a zero among the bytes", QByteArray("ab\0cd", 5), 1252, QStringLiteral("ab")},
        {"a zero among UTF-16 units", Bytes("fffe410000004200"), 0, QStringLiteral("A")},
    };
    for (const auto& c : cases) {
        // More text right behind the bytes, and no terminator.
        QByteArray memory = c.data + QByteArray("MORE TEXT\xC3\xA4", 11);
        int codePage = c.codePage;
        QString text;
        QString charset;
        // The length covers only the sample, not the text behind it. In the odd-length case the
        // last byte 42 has no partner and is dropped; reading on would pair it with the M (4D) and
        // add U+4D42.
        OstDecodeText(memory.constData(), int(c.data.size()), codePage, text, charset);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(OstConvUtlTest, FindTextAndMakeInt64)
{
    const char buffer[] = "xx EnCoDiNg=\"a\"";
    EXPECT_EQ(OstFindTextA(buffer, "encoding", 50), buffer + 3);
    EXPECT_EQ(OstFindTextA(buffer, "encoding", 3), nullptr);  // must start before Count
    // Count limits where a match may start, not where it ends: offset 3 lies below 4, though the
    // word runs on to offset 10.
    EXPECT_EQ(OstFindTextA(buffer, "encoding", 4), buffer + 3);
    EXPECT_EQ(OstFindTextA(buffer, "encoding", 0), nullptr);
    EXPECT_EQ(OstFindTextA(nullptr, "encoding", 5), nullptr);
    EXPECT_EQ(OstFindTextA(buffer, nullptr, 5), nullptr);
    const char stops[] = "ab\0encoding";
    // The zero after ab ends the search long before the count of 20 does.
    EXPECT_EQ(OstFindTextA(stops, "encoding", 20), nullptr);
    const char16_t wide[] = u"<meta CHARSET=x>";
    // Here the count is in characters, not bytes: the keyword starts at 6, so a count of 6 just
    // misses it.
    EXPECT_EQ(OstFindTextW(wide, u"charset", 1024), wide + 6);
    EXPECT_EQ(OstFindTextW(wide, u"charset", 6), nullptr);

    // The first argument is the high half: 1 * 4294967296 + 2 = 4294967298.
    EXPECT_EQ(OstMakeInt64(1, 2), 4294967298ull);
    EXPECT_EQ(OstMakeInt64(0, 0xFFFFFFFFu), 0xFFFFFFFFull);
    EXPECT_EQ(OstMakeInt64(0xFFFFFFFFu, 0xFFFFFFFFu), ~0ull);
}

TEST(OstConvUtlTest, EveryCodePageOfTheCharsetTableThatConvertsRoundTrips)
{
    // Plain capitals, digits and a space, which code pages of very different scripts, the EBCDIC
    // ones included, can hold.
    const QString text = QStringLiteral("FOLVANE 2024");
    QStringList working;
    for (int i = 0; i < OstCharsetCount(); ++i) {
        const int cp = OstGetCharset(i).CodePage;
        // The UTF-16 and UTF-32 pages are left out since they do not convert to bytes this way,
        // and so are those the platform does not know.
        if (cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001 || !win::IsValidCodePage(win::UINT(cp)))
            continue;
        const QByteArray bytes = OstUnicodeToAnsi(text, cp);
        EXPECT_FALSE(bytes.isEmpty()) << cp;
        EXPECT_EQ(OstAnsiToUnicode(bytes, cp), text) << cp;
        working << QString::number(cp);
    }
    // The loop above would pass even if it skipped the whole table, so these pages must have been
    // converted.
    for (const char* cp : {"932", "936", "949", "950", "874", "1250", "1251", "1252", "1253", "1254", "1255",
                           "1256", "1257", "1258", "437", "850", "37", "1047", "20290", "20127", "20932",
                           "50220", "50225", "51932", "51949", "52936", "54936", "65000", "65001", "28591",
                           "28605", "10000", "20866", "21866"})
        EXPECT_TRUE(working.contains(QLatin1String(cp))) << cp;
}
