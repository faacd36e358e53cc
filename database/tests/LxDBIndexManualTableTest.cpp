/*
 * Checks the queries on the manual table: keys and captions of single manuals, lists for a
 * language selection, the rows the download list asks for, and the search by page id. One library
 * of seven manuals, written before each test, holds a case for each way a manual can be listed or
 * left out. Lookups differ in how strict they are: some accept only listed manuals, others take
 * any stored status but still refuse kinds the viewer cannot show. Many expected counts follow
 * from those seven rows, so a change to them touches several tests.
 */
#include "IndexFixture.h"

#include "LxDBIndexManualTable.h"

#include <gtest/gtest.h>

namespace {

class LxDBIndexManualTableTest : public IndexTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before anything is written. The ids used below are: 1 and 2 two
        // versions of AB, 3 Japanese, 4 hidden by status 2, 5 beyond the status limit, 6 of an
        // unsupported author kind, 7 in a custom language.
        IndexTest::SetUp();
        fixture::IndexLibrary library;
        fixture::IndexManual a = Manual(1, QStringLiteral("AB"), fixture::LangEnglish, 2);
        a.Version = QStringLiteral("A");
        a.Book = QStringLiteral("Book 1");
        a.IssueYear = QStringLiteral("2019");
        a.IssueMonth = QStringLiteral("04");
        a.Author = 0;
        a.SeriesType = 2;
        a.SeriesNames = {QStringLiteral("S1")};
        // Copied once the fields of a are filled in, so both versions share book, issue date,
        // class and series. A field set on a after this line would be missing from b.
        fixture::IndexManual b = a;
        b.Id = 2;
        b.Version = QStringLiteral("B");
        b.Title = QStringLiteral("Newer");
        b.Media = 1;
        fixture::IndexManual jp = Manual(3, QStringLiteral("CD"), fixture::LangJapanese);
        fixture::IndexManual hidden = Manual(4, QStringLiteral("EF"));
        hidden.Status = 2;
        fixture::IndexManual beyond = Manual(5, QStringLiteral("GH"));
        beyond.Status = 100000;
        fixture::IndexManual unsupported = Manual(6, QStringLiteral("IJ"));
        unsupported.Author = 2;
        fixture::IndexManual custom = Manual(7, QStringLiteral("AB1"), 0xF002);
        custom.SeriesRow = false;
        library.Manuals = {a, b, jp, hidden, beyond, unsupported, custom};
        file_ = Write(library);
        db_ = std::make_unique<TLxDBIndexDatabse>(file_);
    }

    TLxDBIndexManualTable* Table() { return db_->GetManualTable(); }

    QString file_;
    std::unique_ptr<TLxDBIndexDatabse> db_;
};

} // namespace

TEST_F(LxDBIndexManualTableTest, KeysCaptionsAndKindsOfListedManuals)
{
    // The start values are none that the lookup should give, so an output left untouched would
    // show.
    std::int32_t lang = -1;
    QString key;
    win::BYTE media = 9;
    Table()->GetManualDBFileMedia(2, lang, key, media);
    // The key is the model, an underscore and the version letters.
    EXPECT_EQ(key, QStringLiteral("AB_B"));
    EXPECT_EQ(lang, 0x409);
    EXPECT_EQ(media, 1);
    Table()->GetManualDBFile(7, lang, key);
    EXPECT_EQ(lang, 0xF002); // folded from the stored custom form

    // Not listed: status 2, status above 99999, an author the viewer cannot show.
    for (std::int32_t id : {4, 5, 6, 0}) {
        // In the first round key still holds the text of manual 7, so an empty key means that it
        // was cleared and not merely left alone.
        Table()->GetManualDBFile(id, lang, key);
        EXPECT_TRUE(key.isEmpty()) << id;
    }

    QString title, prefix, book;
    win::BYTE author = 9, docClass = 9;
    ASSERT_TRUE(Table()->GetManualDBFileTitle(1, title, key, media, author, docClass, lang, prefix, book));
    // Year 2019 and month 04 are joined into the prefix that the captions below carry before the
    // title.
    EXPECT_EQ(prefix, QStringLiteral("2019-04_"));
    EXPECT_EQ(book, QStringLiteral("Book 1"));
    EXPECT_EQ(docClass, 2);
    EXPECT_FALSE(Table()->GetManualDBFileTitle(6, title, key, media, author, docClass, lang, prefix, book));
    EXPECT_TRUE(key.isEmpty());
    EXPECT_FALSE(Table()->GetManualNoToTitleInfo(QString(), title, key, media, author, docClass, lang, prefix, book));

    // The newest version (highest number) gives the caption of a model.
    QString caption;
    // The version in the key does not matter: AB_A is asked for, but B is the higher version, so
    // the title is "Newer". The call by id below gives manual 1's own title instead.
    Table()->GetManualTitle(QStringLiteral("AB_A"), true, caption);
    EXPECT_EQ(caption, QStringLiteral("[AB] 2019-04_Newer (Book 1)"));
    Table()->GetManualTitle(1, caption);
    EXPECT_EQ(caption, QStringLiteral("[AB] 2019-04_Title AB (Book 1)"));
    Table()->GetManualTitle(QStringLiteral("EF"), true, caption);
    EXPECT_TRUE(caption.isEmpty());
    // With false, the status 2 manual is accepted as well. It has neither issue date nor book, so
    // its caption has no prefix and no parentheses.
    Table()->GetManualTitle(QStringLiteral("EF"), false, caption);
    EXPECT_EQ(caption, QStringLiteral("[EF] Title EF"));

    EXPECT_TRUE(Table()->QueryStoredUnsupport(QStringLiteral("IJ")));
    EXPECT_FALSE(Table()->QueryStoredUnsupport(QStringLiteral("AB")));
    EXPECT_TRUE(Table()->GetDocumentAuther(QStringLiteral("AB"), true, author));
    EXPECT_EQ(author, 0);

    // A model with a quote stays one literal.
    EXPECT_FALSE(Table()->GetManualMediaFile(QStringLiteral("AB')OR('1'='1"), media, key));
    EXPECT_TRUE(key.isEmpty());
}

TEST_F(LxDBIndexManualTableTest, ListsForALanguageSelection)
{
    TLxDBRecordIDList ids;
    // Manuals 1 and 2. Numbers 3 and 7 are in other languages and 4 to 6 are not listed.
    EXPECT_EQ(Table()->EnumAllManualID(KesSingleLanguageSelection(0x409), &ids), 2);
    // For this list a cleared selection selects nothing, unlike the series search, where it means
    // every language.
    EXPECT_EQ(Table()->EnumAllManualID(KesClearLanguageSelection(), &ids), 0);
    EXPECT_EQ(ids.GetCount(), 0);
    EXPECT_EQ(Table()->EnumDocumentAuthers(KesSingleLanguageSelection(0x409)), 1);

    ids.Add(3);
    ids.Add(4);
    ids.Add(1);
    // The titles keep the order of the ids given, 3 and then 1; the hidden 4 is left out, so
    // positions in the two lists do not match.
    const auto titles = Table()->GetManualTitleList(&ids);
    ASSERT_TRUE(titles);
    ASSERT_EQ(titles->size(), 2);
    EXPECT_EQ(titles->at(0).ManualID, 3);
    EXPECT_EQ(titles->at(1).Caption, QStringLiteral("[AB] 2019-04_Title AB (Book 1)"));

    TLxReadAllManualCollection manuals;
    ASSERT_TRUE(Table()->EnumManualIDNoTitle(KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411), &manuals));
    EXPECT_EQ(manuals.GetCount(), 4); // 1, 2, 3 and the custom-language 7
    // The two counts cover 2 + 1 of the 4 manuals. Number 7 is in neither selected language, is
    // still listed and has Selected 0.
    EXPECT_EQ(manuals.MainCount, 2);
    EXPECT_EQ(manuals.SecondCount, 1);
    EXPECT_EQ(manuals.FindById(1)->SeriesType, 2);
    // The names are kept as stored, with a tab before and after.
    EXPECT_EQ(manuals.FindById(1)->SeriesNames, QStringLiteral("\tS1\t"));
    EXPECT_EQ(manuals.FindById(7)->Selected, 0);

    TLxDLLangIDDocClassesMgr classes;
    QString caption, version, model;
    std::int32_t lang = 0;
    EXPECT_TRUE(Table()->EnumManualLangDocClass(QStringLiteral("CD"), &classes, caption, lang, version, model));
    EXPECT_EQ(caption, QStringLiteral("[CD] Title CD"));
    EXPECT_EQ(lang, 0x411);
    // An empty model takes in all listed manuals, whose languages are English, Japanese and the
    // custom one.
    EXPECT_TRUE(Table()->EnumManualLangDocClass(QString(), &classes, caption, lang, version, model));
    int languages = 0;
    for (const TLxDLLangIDDocClassesNode* n = classes.GetFirst(); n; n = n->Next)
        ++languages;
    EXPECT_EQ(languages, 3);
}

TEST_F(LxDBIndexManualTableTest, TheDownloadListAsksForStoredVersionsModelsAndSelectedManuals)
{
    // Every listed row in model order; the answers are summed.
    QStringList rows;
    // The callback answers 1 for both versions of AB and 0 for the other rows, hence the sum 2.
    EXPECT_EQ(Table()->UpdateStoreVersion([&](const QString& Model, const QString& Version) {
        rows << Model + u'-' + Version;
        return Model == QLatin1String("AB") ? 1 : 0;
    }),
              2);
    // Sorted here so that the comparison does not depend on the order in which the versions of a
    // model arrive.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("AB-A"), QStringLiteral("AB-B"), QStringLiteral("AB1-A"),
                                 QStringLiteral("CD-A")}));

    ASSERT_TRUE(Table()->EnumAllLangManualList(false));
    // Models are given once each, so AB stands for its two versions; with true the list holds one
    // key per version instead.
    EXPECT_EQ(*Table()->EnumAllLangManualList(false),
              (QStringList{QStringLiteral("AB"), QStringLiteral("AB1"), QStringLiteral("CD")}));
    QStringList keys = *Table()->EnumAllLangManualList(true);
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("AB1_A"), QStringLiteral("AB_A"), QStringLiteral("AB_B"),
                                 QStringLiteral("CD_A")}));

    // A selected manual: any stored status, but only kinds the viewer lists.
    struct {
        std::int32_t id;
        const char* key;
        std::int32_t lang;
        win::BYTE docClass;
    } const selected[] = {{2, "AB_B", 0x409, 2}, {3, "CD_A", 0x411, 0}, {4, "EF_A", 0x409, 0},
                          {6, "", 0, 0},         {0, "", 0, 0},         {99, "", 0, 0}};
    for (const auto& m : selected) {
        // The outputs start with wrong values, so ids 6, 0 and 99 show that a failed lookup resets
        // all three.
        std::int32_t lang = -1;
        win::BYTE docClass = 9;
        QString key = QStringLiteral("old");
        Table()->GetManualNo(m.id, lang, docClass, key);
        EXPECT_EQ(key, QLatin1String(m.key)) << m.id;
        EXPECT_EQ(lang, m.lang) << m.id;
        EXPECT_EQ(docClass, m.docClass) << m.id;
    }

    // A library without listed manuals gives no list at all.
    fixture::IndexLibrary unlisted;
    fixture::IndexManual hidden = Manual(1, QStringLiteral("EF"));
    hidden.Status = 2;
    unlisted.Manuals = {hidden};
    const QString file = DbFile(QStringLiteral("unlisted.osql"));
    ASSERT_TRUE(fixture::WriteIndexDatabase(file, unlisted));
    TLxDBIndexDatabse empty(file);
    EXPECT_FALSE(empty.GetManualTable()->EnumAllLangManualList(false));
}

TEST_F(LxDBIndexManualTableTest, PageIdSearchFindsStoredManualsByModel)
{
    // The words are split at blanks. The first stands for model AB, as the part from the first
    // hyphen on is not compared; "E?" matches any two-character model starting with E; the last
    // has no model and adds nothing.
    TLxPageIDKeywordCollection keywords{QStringLiteral("ab-1234-56 E? -1234")};
    auto found = Table()->FindManualNo(&keywords);
    ASSERT_TRUE(found);
    QStringList keys;
    for (int i = 0; i < found->GetCount(); ++i)
        keys << found->GetItem(i)->Key;
    // AB1 is not the model AB; EF has status 2 but is stored.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("AB_A"), QStringLiteral("AB_B"), QStringLiteral("EF_A")}));
    ASSERT_NE(found->GetItem(2)->GetReferences(), nullptr);
    // The references are zero-based positions in the keyword list, so EF was found by the second
    // word.
    EXPECT_EQ(*found->GetItem(2)->GetReferences(), (QList<std::intptr_t>{1}));

    // Every stored manual of a kind the viewer lists.
    TLxPageIDKeywordCollection all{QStringLiteral("*")};
    found = Table()->FindManualNo(&all);
    ASSERT_TRUE(found);
    // Six of the seven: the status does not matter, so 4 and 5 count, but number 6 is of a kind
    // the viewer does not list.
    EXPECT_EQ(found->GetCount(), 6);

    TLxPageIDKeywordCollection none{QStringLiteral("ZZ-1")};
    // Without a hit there is no collection at all, so callers have to test the result before using
    // it.
    EXPECT_FALSE(Table()->FindManualNo(&none));
}

TEST_F(LxDBIndexManualTableTest, TheManualFileOfAModelRunsItsOwnStatement)
{
    QString key;
    Table()->GetManualFile(QStringLiteral("AB"), key);
    // Either version is accepted, so the test holds whichever row comes first.
    EXPECT_TRUE(key == QStringLiteral("AB_A") || key == QStringLiteral("AB_B")) << key.toStdString();

    // A failure is logged under the routine's own name and statement.
    const QString file = DbFile(QStringLiteral("old.osql"));
    // This table has a matching model but no MAN_VER column, so the statement fails instead of
    // finding nothing, and the key left from the call above must be emptied.
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE TBL_MANUAL AS SELECT * FROM (SELECT 'AB' AS MAN_MODEL);")}));
    TLxDBIndexDatabse old(file);
    old.GetManualTable()->GetManualFile(QStringLiteral("AB"), key);
    EXPECT_TRUE(key.isEmpty());
    const QString logged = LogLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QStringLiteral("TLxDBIndexManualTable.GetManualFile --- QueryError(") + file))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE ("))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("GetManualMediaFile")));
}
