/*
 * Checks the tables behind the illustration pages: pages of a type, the callouts on a page, the
 * items a callout leads to, pictures, page titles and the head number of a model. The fixture
 * writes three kinds of database for this: topics for pages, callouts and pictures, find for
 * titles, and index for head numbers. A page leads to its callouts by page id and a callout to its
 * items by leader id. The tests rely on the fixture numbering rows in the order in which they are
 * given.
 */
#include "IndexFixture.h"

#include "FixtureManual.h"
#include "LxDBFindDatabseIllust.h"
#include "LxDBIndexManualTable.h"
#include "LxDBTopicsDatabseIllust.h"

namespace {

class IllustTablesTest : public IndexTest {
protected:
    // The key also serves as title and file name, so each call within a test needs its own key. A
    // failed write is reported with EXPECT, since a function with a return value cannot use
    // ASSERT.
    QString WriteTopics(const QString& Key, const QList<fixture::IllustPage>& Pages,
                        const QList<fixture::IllustImage>& Images)
    {
        fixture::Manual m;
        m.Key = Key;
        m.Title = Key;
        m.Illusts = Pages;
        m.Images = Images;
        const QString file = DbFile(Key + QStringLiteral("-T.osql"));
        QString error;
        EXPECT_TRUE(fixture::WriteTopicsDatabase(file, m, &error)) << error.toStdString();
        return file;
    }
    static fixture::IllustPage Page(const QString& Type, int Number, int TypeImage = 0, int LeadImage = 0,
                                    const QList<fixture::IllustLeader>& Leaders = {})
    {
        return fixture::IllustPage{Type, Number, TypeImage, LeadImage, Leaders};
    }
    static QList<int> PageIds(const QList<TLxDBIllustPageRow>& Rows)
    {
        QList<int> ids;
        for (const TLxDBIllustPageRow& row : Rows)
            ids << row.PageID;
        return ids;
    }
};

} // namespace

TEST_F(IllustTablesTest, PagesOfATypeComeInPageOrderAndATabbedTypeFindsItsCommaForm)
{
    // Row ids 1 to 5; the page numbers order them otherwise.
    TLxDBTopicsDatabseIllust db(WriteTopics(QStringLiteral("IL_A"),
                                            {Page(QStringLiteral("Front,Rear"), 3, 11, 12), Page(QStringLiteral("Front\tRear"), 1, 13, 14),
                                             Page(QStringLiteral("Other"), 2), Page(QStringLiteral("O'Neil"), 1),
                                             Page(QStringLiteral("Front\tRear"), 2)},
                                            {}));
    // "Front\tRear" finds row 2 (page 1), row 5 (page 2) and row 1 (page 3, stored with a comma),
    // in that order. The comma form finds only itself, and "Front" alone finds nothing because the
    // whole type is compared.
    const struct {
        QString type;
        QList<int> pages;
    } cases[] = {
        {QStringLiteral("Front\tRear"), {2, 5, 1}},
        {QStringLiteral("Front,Rear"), {1}},
        {QStringLiteral("Other"), {3}},
        {QStringLiteral("O'Neil"), {4}},
        {QStringLiteral("Front"), {}},
        {QStringLiteral("x') OR ('1'='1"), {}},
    };
    for (const auto& c : cases) {
        // The list starts with a foreign row 99, so each search has to empty it, also when it
        // finds nothing.
        QList<TLxDBIllustPageRow> rows{TLxDBIllustPageRow{99, 0, 0}};
        EXPECT_EQ(db.GetIllustTable()->FindTypePages(c.type, rows), c.pages.size()) << c.type.toStdString();
        EXPECT_EQ(PageIds(rows), c.pages) << c.type.toStdString();
    }
    QList<TLxDBIllustPageRow> rows;
    db.GetIllustTable()->FindTypePages(QStringLiteral("Front\tRear"), rows);
    ASSERT_EQ(rows.size(), 3);
    // The first row is row id 2, the page with number 1, so its picture ids are 13 and 14.
    EXPECT_EQ(rows.at(0).TypeImageID, 13);
    EXPECT_EQ(rows.at(0).LeadImageID, 14);
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(IllustTablesTest, ATopicsDatabaseWithoutIllustrationsGivesNoPagesAndLogsTheQuery)
{
    TLxDBTopicsDatabseIllust db(WriteTopics(QStringLiteral("IL_B"), {}, {}));
    QList<TLxDBIllustPageRow> rows{TLxDBIllustPageRow{1, 2, 3}};
    // The query on the illustration table fails here, which gives -1 and a log line, whereas a
    // type without pages gives 0. The callout lookup below reports 0 in the same database.
    EXPECT_EQ(db.GetIllustTable()->FindTypePages(QStringLiteral("Figure"), rows), -1);
    EXPECT_TRUE(rows.isEmpty());
    QList<TLxDBIllustLeaderRow> leaders;
    EXPECT_EQ(db.GetLeadTable()->FindIllustIdLeader(1, leaders), 0);
    // Both outputs are filled beforehand, so the checks show that a failed load resets them.
    std::int32_t type = 7;
    QByteArray data("x");
    EXPECT_FALSE(db.GetImagesTable()->LoadBackImage(type, data));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(LogLines().join(u'\n').contains(QStringLiteral("TLxDBTopicsIllustTable.FindTypePages --- QueryError(")));
    EXPECT_FALSE(db.IsOpen());

    TLxDBTopicsDatabseIllust missing(DbFile(QStringLiteral("none-T.osql")));
    // A missing file gives the same -1 as a failed query.
    EXPECT_EQ(missing.GetIllustTable()->FindTypePages(QStringLiteral("Figure"), rows), -1);
}

TEST_F(IllustTablesTest, CalloutsAndTheirPagesComeInIdOrder)
{
    const QList<fixture::IllustLeader> first = {
        {QStringLiteral("1,2,3,4"), QStringLiteral("A"), {QStringLiteral("M-1"), QStringLiteral("N-2")}},
        {QStringLiteral("5,6,7,8"), QStringLiteral("B"), {}},
    };
    // Leader ids run on over the pages: the first page has 1 and 2, so this callout gets 3,
    // although it is the first on its page.
    const QList<fixture::IllustLeader> second = {{QStringLiteral("9"), QString(), {QStringLiteral("M-3")}}};
    TLxDBTopicsDatabseIllust db(
        WriteTopics(QStringLiteral("IL_C"), {Page(QStringLiteral("T"), 1, 0, 0, first), Page(QStringLiteral("T"), 2, 0, 0, second)}, {}));
    QList<TLxDBIllustLeaderRow> leaders;
    ASSERT_EQ(db.GetLeadTable()->FindIllustIdLeader(1, leaders), 2);
    EXPECT_EQ(leaders.at(0).LeaderID, 1);
    EXPECT_EQ(leaders.at(0).Rect, QStringLiteral("1,2,3,4"));
    EXPECT_EQ(leaders.at(1).Text, QStringLiteral("B"));
    // The same list is used again, so the result of one row shows that the rows of page 1 were
    // replaced and not added to.
    ASSERT_EQ(db.GetLeadTable()->FindIllustIdLeader(2, leaders), 1);
    EXPECT_EQ(leaders.at(0).LeaderID, 3);
    QStringList ids;
    EXPECT_EQ(db.GetItemTable()->FindLeaderIdNaviItem(1, ids), 2);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("M-1"), QStringLiteral("N-2")}));
    // A callout without items gives 0 and is no failure.
    EXPECT_EQ(db.GetItemTable()->FindLeaderIdNaviItem(2, ids), 0);
    EXPECT_EQ(db.GetItemTable()->FindLeaderIdNaviItem(3, ids), 1);
    EXPECT_EQ(ids, QStringList{QStringLiteral("M-3")});
}

TEST_F(IllustTablesTest, PicturesAreReadByIdAndTheBackImageByItsKind)
{
    TLxDBTopicsDatabseIllust db(WriteTopics(QStringLiteral("IL_D"), {},
                                            {{4, 1, 2, QByteArray("back")}, {5, 2, 1, QByteArray("jpeg")},
                                             {6, 2, 4, QByteArray("gif")}}));
    std::int32_t type = 0;
    QByteArray data;
    // No id is passed: the back image is the row whose second value is 1, here picture 4. The
    // third value is the type handed back, 2 in this row.
    EXPECT_TRUE(db.GetImagesTable()->LoadBackImage(type, data));
    EXPECT_EQ(type, 2);
    EXPECT_EQ(data, QByteArray("back"));
    EXPECT_TRUE(db.GetImagesTable()->LoadImage(5, type, data));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(data, QByteArray("jpeg"));
    EXPECT_TRUE(db.GetImagesTable()->LoadImage(6, type, data));
    EXPECT_EQ(data, QByteArray("gif"));
    // The back image is no page picture.
    EXPECT_FALSE(db.GetImagesTable()->LoadImage(4, type, data));
    EXPECT_TRUE(data.isEmpty());
    // An id that is not stored fails just like that of the back image.
    EXPECT_FALSE(db.GetImagesTable()->LoadImage(7, type, data));
}

TEST_F(IllustTablesTest, APageTitleIsItsTextWhenThatIsAHeadingElseItsOwnHeading)
{
    fixture::Manual m;
    m.Key = QStringLiteral("TT_A");
    fixture::Section chapter;
    chapter.Heading = QStringLiteral("Wiring");
    chapter.NavId = QStringLiteral("TT-01");
    chapter.Page = QStringLiteral("c1");
    // The first paragraph repeats the heading, so its text is the title. The second has an id of
    // its own but ordinary text, so its title falls back to the heading "Wiring".
    chapter.Paragraphs = {fixture::Paragraph{{QStringLiteral("Wiring")}, QStringLiteral("TT-01"), false, QString()},
                          fixture::Paragraph{{QStringLiteral("Cut the power.")}, QStringLiteral("TT-01.R1"), false, QString()}};
    fixture::Section section;
    section.Heading = QStringLiteral("Power & signal");
    section.NavId = QStringLiteral("TT-0101");
    section.Page = QStringLiteral("c1_1");
    section.Paragraphs = {fixture::Paragraph{{QStringLiteral("Power & signal")}, QStringLiteral("TT-0101"), false, QString()},
                          fixture::Paragraph{{QStringLiteral("Two"), QStringLiteral("parts")}, QStringLiteral("TT-0101.R1"), false, QString()}};
    // Lists hold copies, so the section must be complete before it goes into the chapter, and the
    // chapter before it goes into the manual.
    chapter.Children = {section};
    m.Chapters = {chapter};
    const QString file = DbFile(QStringLiteral("TT_A-F.osql"));
    QString error;
    ASSERT_TRUE(fixture::WriteFindDatabase(file, m, false, &error)) << error.toStdString();
    TLxDBFindDatabseIllust db(file);
    // Ids are compared without regard to case. TT-0101 gives its own heading and not that of the
    // chapter above it, and an unknown or empty id gives an empty title.
    const struct {
        const char* id;
        QString title;
    } cases[] = {
        {"TT-01", QStringLiteral("Wiring")},
        {"tt-01", QStringLiteral("Wiring")},
        {"TT-01.R1", QStringLiteral("Wiring")},
        // Stored with "&amp;"; below a heading that it carries after its own.
        {"TT-0101", QStringLiteral("Power & signal")},
        {"TT-0101.R1", QStringLiteral("Power & signal")},
        {"TT-99", QString()},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.GetFindTableIllust()->GetNaviIDToTitle(QLatin1String(c.id)), c.title) << c.id;
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(IllustTablesTest, TheHeadNumberIsTheNewestVersionsOfAnyStateThatTheFilterLists)
{
    fixture::IndexLibrary library;
    const auto manual = [](int Id, const QString& Model, const QString& Version, int Status, const QString& Head) {
        fixture::IndexManual m = Manual(Id, Model);
        m.Version = Version;
        m.Status = Status;
        m.HeadNumber = Head;
        return m;
    };
    // HNA has two versions, and the higher one, B, decides although its status differs. The status
    // 3 of other rows does not exclude them, but 100000 does.
    library.Manuals << manual(1, QStringLiteral("HNA"), QStringLiteral("A"), 3, QStringLiteral("old"))
                    << manual(2, QStringLiteral("HNA"), QStringLiteral("B"), 0, QStringLiteral("new"))
                    << manual(3, QStringLiteral("HNB"), QStringLiteral("A"), 100000, QStringLiteral("gone"))
                    << manual(4, QStringLiteral("HNC"), QStringLiteral("A"), 3, QStringLiteral("pdf"))
                    << manual(5, QStringLiteral("O'HN"), QStringLiteral("A"), 3, QStringLiteral("quoted"));
    // Position 3 is the fourth manual, HNC, which the helper above gives no media value. Media 2
    // takes it out of the filter, so its head number is not found.
    library.Manuals[3].Media = 2;
    TLxDBIndexDatabse index(Write(library));
    // HNA_A names version A but still gets the head number of B, because only the model part of
    // the key is used. O'HN shows that a quote in a model is matched as text.
    const struct {
        QString model;
        QString head;
    } cases[] = {
        {QStringLiteral("HNA"), QStringLiteral("new")},
        {QStringLiteral("HNA_A"), QStringLiteral("new")},
        {QStringLiteral("HNB"), QString()},
        {QStringLiteral("HNC"), QString()},
        {QStringLiteral("O'HN"), QStringLiteral("quoted")},
        {QStringLiteral("NONE"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index.GetManualTable()->GetManualHeadNumbers(c.model), c.head) << c.model.toStdString();
}
