/*
 * Checks how illustration types and series names are looked up in the index. The collection maps a
 * type name and language to the entry of the newest manual; it is first filled by hand and then
 * from a written database through ReadIllusts. The illustration table then goes from an entry to
 * its type and on to the newest listed entry of that type. The series table searches manuals by
 * name and sorts its hits into two lists.
 */
#include "IndexFixture.h"

#include <gtest/gtest.h>

namespace {

class LxDBIndexIllustsTableTest : public IndexTest {};

} // namespace

TEST_F(LxDBIndexIllustsTableTest, EachTypeKeepsTheNewestManualsEntry)
{
    // Rows in either order: the larger made time wins, the other types of a row still count.
    for (bool newerFirst : {true, false}) {
        SCOPED_TRACE(newerFirst);
        TLxDBIndexIllustsCollection c;
        // The text is cut at tabs, the parts are trimmed and the empty last one is dropped, so
        // this row holds two types, "Wiring" and "Front".
        const auto older = [&] { c.AddIllusts(1, QStringLiteral("Wiring\t Front \t"), 0x409, 100); };
        const auto newer = [&] { c.AddIllusts(2, QStringLiteral("wiring"), 0x409, 200); };
        newerFirst ? (newer(), older()) : (older(), newer());
        EXPECT_EQ(c.GetCount(), 2);
        // Names match whatever their case. Entry 2 has the made time 200 against 100, so it takes
        // over "Wiring", while "Front" stays with entry 1.
        EXPECT_EQ(c.FindData(QStringLiteral("WIRING"), 0x409), 2);
        EXPECT_EQ(c.FindData(QStringLiteral("Front"), 0x409), 1);
        // The language is part of the key, so the same name in another language finds nothing and
        // gives 0.
        EXPECT_EQ(c.FindData(QStringLiteral("Wiring"), 0x411), 0);
    }
    TLxDBIndexIllustsCollection custom;
    custom.AddIllusts(5, QStringLiteral("Panel"), 0xF001, 1);
    // 0xF001 and 0xF00A are treated as one custom language, so an entry stored under one is found
    // under the other.
    EXPECT_EQ(custom.FindData(QStringLiteral("Panel"), 0xF00A), 5);
}

TEST_F(LxDBIndexIllustsTableTest, IllustrationTypesOfTheDatabase)
{
    fixture::IndexLibrary library;
    fixture::IndexManual oldEn = Manual(1, QStringLiteral("OLD"));
    oldEn.Made = 1000;
    oldEn.Illusts = {QStringLiteral("Wiring\tFront")};
    fixture::IndexManual newEn = Manual(2, QStringLiteral("NEW"));
    newEn.Made = 2000;
    newEn.Illusts = {QStringLiteral("Wiring")};
    fixture::IndexManual jp = Manual(3, QStringLiteral("JP"), fixture::LangJapanese);
    jp.Made = 3000;
    jp.Illusts = {QStringLiteral("Wiring")};
    // The hidden manual has the latest time of all, 9000, so it would win every search for
    // "Wiring" if its status were not respected.
    fixture::IndexManual hidden = Manual(4, QStringLiteral("HID"));
    hidden.Status = 2;
    hidden.Made = 9000;
    hidden.Illusts = {QStringLiteral("Wiring")};
    library.Manuals = {oldEn, newEn, jp, hidden};
    TLxDBIndexDatabse db(Write(library));
    // Row ids follow the manuals' order: 1 old Wiring+Front, 2 new, 3 Japanese, 4 hidden.
    db.ReadIllusts(KesSingleLanguageSelection(0x409));
    TLxDBIndexIllustsCollection* types = db.GetIllustsCollection();
    EXPECT_EQ(types->FindData(QStringLiteral("Front"), 0x409), 1);
    // "Wiring" and "Front" only: the Japanese entry lies outside the selection.
    EXPECT_EQ(types->GetCount(), 2);

    TLxDBIndexIllustsTable* table = db.GetIllustsTable();
    QString type, key;
    table->GetManualNoTypeName(1, type, key);
    EXPECT_EQ(type, QStringLiteral("Wiring\tFront"));
    EXPECT_EQ(key, QStringLiteral("OLD_A"));
    table->GetManualNoTypeName(4, type, key);
    EXPECT_EQ(type, QStringLiteral("Wiring"));
    EXPECT_TRUE(key.isEmpty()); // its manual is not listed

    // The newest listed entry of the type, in the preferred language when it has one.
    std::int32_t lang = 0;
    // The search starts from entry 4, whose own manual is hidden, and still finds the Japanese
    // entry 3. The language handed back is 0x409, that of the starting entry and not of the one
    // found.
    EXPECT_EQ(table->GetNewIllustID(4, fixture::LangJapanese, lang, type), 3);
    EXPECT_EQ(lang, 0x409);
    EXPECT_EQ(table->GetNewIllustID(3, 0x407, lang, type), 3); // falls back to its own language
    // Without a preferred language the starting entry's own one counts. Of the English entries 1
    // (1000), 2 (2000) and 4 (9000, hidden), 2 is the newest listed.
    EXPECT_EQ(table->GetNewIllustID(4, 0, lang, type), 2);
    EXPECT_EQ(table->GetNewIllustID(0, 0, lang, type), 0);
    // The quote and dashes stay part of the name, which matches no type.
    EXPECT_EQ(table->GetNewIllustTypeNameID(QStringLiteral("Wiring'--"), 0x409), 0);
}

TEST_F(LxDBIndexIllustsTableTest, SeriesLookupByName)
{
    fixture::IndexLibrary library;
    fixture::IndexManual a = Manual(1, QStringLiteral("A"));
    a.SeriesType = 2;
    a.SeriesNames = {QStringLiteral("Alpha"), QStringLiteral("50%_Off")};
    fixture::IndexManual b = Manual(2, QStringLiteral("B"));
    b.SeriesType = 2;
    b.RawSeriesNames = QStringLiteral("\tGamma,Delta,Beta\t"); // a class-0 row with commas
    fixture::IndexManual c = Manual(3, QStringLiteral("C"), fixture::LangEnglish, 2);
    c.SeriesType = 2;
    c.RawSeriesNames = QStringLiteral("\tGamma,Beta\t"); // commas count only in class 0
    fixture::IndexManual plain = Manual(4, QStringLiteral("D"));
    // A manual of series type 1 has no names to compare; it is reported in the separate list that
    // the search fills as "old".
    plain.SeriesType = 1;
    fixture::IndexManual jp = Manual(5, QStringLiteral("E"), fixture::LangJapanese);
    jp.SeriesType = 2;
    jp.SeriesNames = {QStringLiteral("Alpha")};
    library.Manuals = {a, b, c, plain, jp};
    TLxDBIndexDatabse db(Write(library));
    TLxDBIndexSeriesTable* series = db.GetSeriesTable();

    const auto ids = [](const TLxManualLangIDCollection& list) {
        QList<std::intptr_t> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out << list.GetItem(i);
        return out;
    };
    TLxManualLangIDCollection found, old;
    const TLxLanguageSelection english = KesSingleLanguageSelection(0x409);
    // Two names are searched at once, trimmed and without regard to case. Manual 1 has "Alpha" and
    // manual 2 has "Beta" between commas; manual 3 holds "Gamma,Beta" as one name and manual 5 is
    // Japanese. The result 3 is two found plus one in the old list.
    EXPECT_EQ(series->FindSeriesRecord(english, QStringLiteral("Beta\t alpha "), &old, &found), 3);
    EXPECT_EQ(ids(found), (QList<std::intptr_t>{1, 2}));
    EXPECT_EQ(ids(old), (QList<std::intptr_t>{4}));
    // A cleared selection sets no language limit here, so the Japanese manual 5 joins manual 1.
    // Without an old list, manual 4 is not counted.
    EXPECT_EQ(series->FindSeriesRecord(KesClearLanguageSelection(), QStringLiteral("Alpha"), nullptr, &found), 2);
    EXPECT_EQ(series->FindSeriesRecord(english, QStringLiteral("50%_Off"), nullptr, &found), 1);
    EXPECT_EQ(series->FindSeriesRecord(english, QStringLiteral("5_%_Off"), nullptr, &found), 0); // literal % and _
    // An empty name finds nothing but still empties both lists; the old one held manual 4 until
    // now.
    EXPECT_EQ(series->FindSeriesRecord(english, QString(), &old, &found), 0);
    EXPECT_EQ(old.GetCount(), 0);

    TLxDBIndexDatabse missing(DbFile(QStringLiteral("none.osql")));
    // -1 tells a database that could not be read from a search without hits, which gives 0.
    EXPECT_EQ(missing.GetSeriesTable()->FindSeriesRecord(english, QStringLiteral("Alpha"), &old, &found), -1);
}
