/*
 * Checks the index database as the viewer uses it: table objects made on first request, openings
 * that nest, and whole reads of a generated library. The tests get a file from the index fixture,
 * or name one that does not exist, and reach the tables through TLxDBIndexDatabse. The last test
 * runs the manual, illustration, series and category tables over one database object, and the
 * category query takes the illustration types that ReadIllusts has loaded before it.
 */
#include "IndexFixture.h"

#include <gtest/gtest.h>

namespace {

class LxDBIndexDatabseTest : public IndexTest {};

} // namespace

TEST_F(LxDBIndexDatabseTest, TablesAreMadeOnFirstUseAndKept)
{
    TLxDBIndexDatabse db(DbFile(QStringLiteral("missing.osql")));
    EXPECT_FALSE(db.HasManualTable());
    TLxDBIndexManualTable* manual = db.GetManualTable();
    EXPECT_EQ(db.GetManualTable(), manual);
    EXPECT_EQ(manual->GetDatabase(), &db);
    EXPECT_FALSE(db.HasSeriesTable());
    EXPECT_FALSE(db.HasCategoryTable());
    EXPECT_FALSE(db.CreateTables()); // the viewer never creates the index tables
    EXPECT_FALSE(QFile::exists(db.GetFileName()));

    // A missing file leaves the types empty and opens nothing.
    db.GetIllustsCollection()->AddIllusts(9, QStringLiteral("Stale"), 0x409, 1);
    // The stale entry added above must go although there is no file to read, so the count of 0
    // shows that the collection is cleared first.
    db.ReadIllusts(KesSingleLanguageSelection(0x409));
    EXPECT_EQ(db.GetIllustsCollection()->GetCount(), 0);
    EXPECT_FALSE(db.IsOpen());
    db.GetCategoryTable();
    db.GetJoinsTable();
    db.GetSeriesTable();
    // Nothing here calls GetIllustsTable; the illustration calls above have made that table on the
    // way.
    EXPECT_TRUE(db.HasCategoryTable() && db.HasJoinsTable() && db.HasSeriesTable() && db.HasIllustsTable());
}

TEST_F(LxDBIndexDatabseTest, ATableCalledInsideAnotherNestsInItsOpening)
{
    fixture::IndexLibrary library;
    library.Manuals = {Manual(1, QStringLiteral("AB"))};
    TLxDBIndexDatabse db(Write(library));
    // This outer opening stays the caller's. GetManualDBFile opens and closes for itself inside
    // it, so the read level is back at 1 afterwards and only Close ends it.
    ASSERT_TRUE(db.OpenRead(false));
    std::int32_t lang = 0;
    QString key;
    db.GetManualTable()->GetManualDBFile(1, lang, key);
    EXPECT_EQ(key, QStringLiteral("AB_A"));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetReadLevel(), 1);
    db.Close();
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(LxDBIndexDatabseTest, AGeneratedLibraryInTwoLanguagesIsReadWhole)
{
    TLxDBIndexDatabse db(Write(fixture::GenerateIndexLibrary(40)));
    const TLxLanguageSelection english = KesSingleLanguageSelection(fixture::LangEnglish);
    TLxReadAllManualCollection manuals;
    ASSERT_TRUE(db.GetManualTable()->EnumManualIDNoTitle(
        KesMakeLanguageSelection(KesTwoLanguageId, fixture::LangEnglish, fixture::LangJapanese), &manuals));
    EXPECT_EQ(manuals.GetCount(), 40);
    // The 40 manuals split evenly, 20 in the main language and 20 in the second, so none is left
    // outside the two counts.
    EXPECT_EQ(manuals.MainCount, 20);
    EXPECT_EQ(manuals.SecondCount, 20);

    db.ReadIllusts(english);
    EXPECT_EQ(db.GetIllustsCollection()->GetCount(), 3);
    TLxManualLangIDCollection ids;
    EXPECT_EQ(db.GetSeriesTable()->FindSeriesRecord(english, QStringLiteral("Series 1"), nullptr, &ids), 10);

    TLxDocumentTreeCollection tree;
    TestLanguages languages;
    ASSERT_TRUE(db.GetCategoryTable()->QueryCategory(&languages, 0, db.GetIllustsCollection(), &tree, english));
    // The expected order is not that of the names, so the texts are compared as the tree gives
    // them and must not be sorted first.
    QStringList top;
    for (int i = 0; i < tree.GetCount(); ++i)
        top << static_cast<TOstTreeItem*>(tree.GetItem(i))->Text;
    EXPECT_EQ(top, (QStringList{QStringLiteral("Class 2"), QStringLiteral("Class 0"), QStringLiteral("Class 4"),
                                QStringLiteral("Class 5")}));
}
