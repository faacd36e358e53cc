/*
 * Checks how device numbers and error codes are read from text, how filter values and names map to
 * search kinds, and how comma-separated code lists are compacted into ranges and display text. The
 * functions hand their results back through arguments, which some tests preset to recognisable
 * values to see them overwritten. The kind decides the number base: the same digits can be
 * decimal, hexadecimal or both. The range tests build on that, since neighbours are judged by
 * number and not by text.
 */
#include "kesLxDeviceNumber.h"

#include <gtest/gtest.h>

namespace {

// Result is the expected return value; the four expectations after it are compared only when it is
// true. Form 0 says that the text has no reading in that base. For hexadecimal the table has 2 for
// bare digits, 3 for a trailing H and 4 for a leading 0x.
struct ParseCase {
    const char16_t* Text;
    TLxSearchKindStatus Kind;
    bool AcceptBare;
    bool Result;
    std::int64_t Number;
    int NumberForm;
    std::int64_t Hex;
    int HexForm;
};

TEST(kesLxDeviceNumberTest, ParsesDeviceKeywordsAndErrorCodes)
{
    // Error codes may carry a minus sign or blanks around them. Device kinds take no sign and use
    // one base: SM1A is refused, while SB1A is 1 * 16 + 10 = 26. A number too big for a signed
    // 64-bit value is refused, not wrapped.
    const ParseCase cases[] = {
        // Error codes: "0x" and "H" are hexadecimal only, a bare number reads both ways.
        {u"0x10", msksERR, false, true, 0, 0, 16, 4},
        {u"10H", msksERR, false, true, 0, 0, 16, 3},
        {u" 10 ", msksERR, false, true, 10, 1, 16, 2},
        {u"1a", msksERR, false, true, 0, 0, 26, 2},
        {u"-5", msksERR, false, true, -5, 1, 0, 0},
        {u"0x", msksERR, false, false, 0, 0, 0, 0},
        {u"xyz", msksERR, false, false, 0, 0, 0, 0},
        {u"", msksERR, false, false, 0, 0, 0, 0},
        // Decimal and hexadecimal device kinds; the prefix in any case.
        {u"SM12", msksSM, false, true, 12, 1, 0, 0},
        {u"sm12", msksSM, false, true, 12, 1, 0, 0},
        {u"SM1A", msksSM, false, false, 0, 0, 0, 0},
        {u"SB1A", msksSB, false, true, 26, 2, 0, 0},
        {u"SM-5", msksSM, false, false, 0, 0, 0, 0},
        {u"SBFFFFFFFFFFFFFFFF", msksSB, false, false, 0, 0, 0, 0},
        {u"SM", msksSM, true, false, 0, 0, 0, 0},
        {u"12", msksSM, false, false, 0, 0, 0, 0},
        {u"SM99999999999999999999", msksSM, false, false, 0, 0, 0, 0},
        // The alternate prefix of SA\SM, and a bare one only with AcceptBare (then no number).
        {u"SA\\SM12", msksSASM, false, true, 12, 1, 0, 0},
        {u"SASM12", msksSASM, false, true, 12, 1, 0, 0},
        {u"SASM", msksSASM, false, false, 0, 0, 0, 0},
        {u"SASM", msksSASM, true, false, 0, 0, 0, 0},
        // Kinds without numbers.
        {u"SM12", msksALL, false, false, 0, 0, 0, 0},
        {u"12", msksCMD, false, false, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        // No case expects form 7, so an output that the parser left untouched fails the
        // comparison.
        TLxDeviceNumberRec number{7, 7}, hex{7, 7};
        const QString text = QString::fromUtf16(c.Text);
        EXPECT_EQ(KesParseDeviceKeyword(text, c.Kind, c.AcceptBare, number, hex), c.Result) << text.toStdString();
        if (!c.Result)
            continue;
        EXPECT_EQ(number.Form, c.NumberForm) << text.toStdString();
        EXPECT_EQ(hex.Form, c.HexForm) << text.toStdString();
        EXPECT_EQ(number.Value, c.Number) << text.toStdString();
        EXPECT_EQ(hex.Value, c.Hex) << text.toStdString();
    }
}

TEST(kesLxDeviceNumberTest, KindsFromFilterValuesListNamesAndPrefixes)
{
    const TLxSearchKindStatus byFilter[] = {msksALL, msksALL, msksERR, msksSM, msksSB, msksSD,
                                            msksSW,  msksSASM, msksSASD, msksALL};
    for (int value = 0; value <= 9; ++value)
        EXPECT_EQ(KesSearchKindFromFilterValue(value), byFilter[value]) << value;
    // A round trip through each kind's filter value; the loop needs consecutive enumerators from
    // msksALL to msksSASD.
    for (int kind = msksALL; kind <= msksSASD; ++kind)
        EXPECT_EQ(KesSearchKindFromFilterValue(KesGetSearchKind(kind).FilterValue), kind);

    EXPECT_EQ(KesSearchKindFromListName(QStringLiteral("sa\\sd")), msksSASD);
    EXPECT_EQ(KesSearchKindFromListName(QStringLiteral("Id")), msksID);
    EXPECT_EQ(KesSearchKindFromListName(QStringLiteral("NOTE")), 0);
    EXPECT_EQ(KesSearchKindFromListName(QStringLiteral("AND")), 0);
    EXPECT_EQ(KesSearchKindFromListName(QString()), 0);

    QString rest = QStringLiteral("x");
    EXPECT_TRUE(KesStripAltPrefix(msksSASM, QStringLiteral("sasm7"), rest));
    EXPECT_EQ(rest, QStringLiteral("7"));
    // A failed call empties rest, which still held "7" from the one before.
    EXPECT_FALSE(KesStripAltPrefix(msksSM, QStringLiteral("SM7"), rest));
    EXPECT_TRUE(rest.isEmpty());
}

struct ViewCodeCase {
    int FilterValue;
    const char16_t* List;
    const char16_t* Expected;
};

TEST(kesLxDeviceNumberTest, CompactsCodeListsIntoRanges)
{
    // Runs are found by value: SB9 and SBA are 9 and 10. Unreadable entries such as XX are passed
    // over, * joins its two neighbours, and a repeated number makes no range. Two entries on their
    // own stay listed, but the pair SB9,SBA after SB1 becomes a range.
    const ViewCodeCase cases[] = {
        {3, u"SM10,SM11,SM12,SM14", u"SM10-SM12,SM14"},
        {3, u",SM10,SM11,", u"SM10,SM11"},
        {3, u"SM10,*,SM20", u"SM10-SM20"},
        {3, u"SM10,*,SM20,SM22", u"SM10-SM20,SM22"},
        {3, u"SM5,SM5", u"SM5,SM5"},
        {3, u"SM1,XX,SM2,SM3", u"SM1-SM3"},
        {4, u"SB9,SBA", u"SB9,SBA"},
        {4, u"SB1,SB9,SBA", u"SB1,SB9-SBA"},
        {4, u"SB1,SB9,SBA,SBB", u"SB1,SB9-SBB"},
        // Error codes: a bare number is also read as hexadecimal.
        {2, u"10,11,12", u"10-12"},
        {2, u"9,10H", u"9,10H"},
        {2, u"0x1F,0x20,0x21,5", u"0x1F-0x21,5"},
        // The text kind and unknown filter values have no codes.
        {1, u"SM1,SM2", u""},
        {9, u"SM1,SM2", u""},
        {0, u"SM1,SM2", u""},
        {3, u"", u""},
    };
    for (const ViewCodeCase& c : cases) {
        // Preset, so that the empty results prove the output was cleared.
        QString text = QStringLiteral("old");
        KesMakeViewCode(c.FilterValue, QString::fromUtf16(c.List), false, text);
        EXPECT_EQ(text, QString::fromUtf16(c.Expected)) << QString::fromUtf16(c.List).toStdString();
    }
}

TEST(kesLxDeviceNumberTest, LongListsTakeTheShortcutAndProgressCanCancel)
{
    QStringList items;
    // With even numbers no two items are neighbours, so SM0-SM1998 can come only from the
    // shortcut, which joins the two ends.
    for (int i = 0; i < 1000; ++i)
        items << QStringLiteral("SM%1").arg(i * 2);
    const QString list = items.join(u',');
    ASSERT_GT(list.size(), 4096);

    QString text;
    KesMakeViewCode(3, list, true, text);
    EXPECT_EQ(text, QStringLiteral("SM0-SM1998"));

    // Without the shortcut every item is read; the event comes before every 11th one.
    int calls = 0;
    KesMakeViewCodeEx(3, QStringLiteral("SM1,SM2,SM3,SM4,SM5,SM6,SM7,SM8,SM9,SM10,SM11,SM13"), false, text,
                      [&](TObject* Sender, bool& Cancel) {
                          EXPECT_EQ(Sender, nullptr);
                          ++calls;
                      });
    // The list has twelve items, so the event comes once, before the eleventh.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text, QStringLiteral("SM1-SM11,SM13"));

    KesMakeViewCodeEx(3, list, false, text, [&](TObject*, bool& Cancel) { Cancel = true; });
    // Cancelling keeps the text built so far: nine entries, without SM18, the tenth item.
    EXPECT_EQ(text, QStringLiteral("SM0,SM2,SM4,SM6,SM8,SM10,SM12,SM14,SM16"));

    // A long list whose first and last entries are equal is walked without its first entry.
    KesMakeViewCode(3, QStringLiteral("SM7,") + list + QStringLiteral(",SM7"), true, text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("SM0,SM2,")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(",SM1998,SM7")));
}

TEST(kesLxDeviceNumberTest, FormatsCodeListsAndModelTypes)
{
    QString text;
    KesFormatCodeList(QStringLiteral("SM10-SM12,SM14"), QStringLiteral(", "), QStringLiteral("%s1\uFF5E%s2"), text);
    EXPECT_EQ(text, QStringLiteral("SM10\uFF5ESM12, SM14"));
    // In -5--1 the first dash is a sign, the second marks the range and the third is a sign again.
    // The empty entry is dropped.
    KesFormatCodeList(QStringLiteral("-5--1,,3"), QStringLiteral(";"), QStringLiteral("[%s1..%s2]"), text);
    EXPECT_EQ(text, QStringLiteral("[-5..-1];3"));

    // A comma at either end is ignored, and the list stops at the first empty entry inside it:
    // A,B,,C,D gives A/B. A lone * gives an empty text.
    const std::pair<const char16_t*, const char16_t*> types[] = {
        {u"*", u""}, {u"", u""}, {u",A,B,", u"A/B"}, {u"A,,B", u"A"}, {u"A,B,,C,D", u"A/B"}, {u"A", u"A"},
    };
    for (const auto& [input, expected] : types) {
        KesFormatModelTypes(QString::fromUtf16(input), text);
        EXPECT_EQ(text, QString::fromUtf16(expected)) << QString::fromUtf16(input).toStdString();
    }

    // One comma goes from each end, not the whole run.
    KesTrimCommas(QStringLiteral(",,a,,"), text);
    EXPECT_EQ(text, QStringLiteral(",a,"));

    KesRemoveWordDelimiters(QStringLiteral("S-M 1*2?"), false, text);
    EXPECT_EQ(text, QStringLiteral("SM12"));
    // With true the wildcards * and ? stay; the dash and the blank go either way.
    KesRemoveWordDelimiters(QStringLiteral("S-M 1*2?"), true, text);
    EXPECT_EQ(text, QStringLiteral("SM1*2?"));
}

} // namespace
