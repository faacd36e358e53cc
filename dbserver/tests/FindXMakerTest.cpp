// The derived search database built from fixture rows of a manual's topic and search
// databases.

#include "FindFixture.h"
#include "FolvaneTest.h"

#include "FolPackage.h"
#include "LxDBFindDatabse.h"
#include "LxFindedCollection.h"
#include "kesLxDBFindXMaker.h"

#include "OstSQLite.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Builds derived search databases from small fixture manuals and from the generated sample
// manuals, then reads them back with SQL to check their rows. For a fixture, Manual() writes the
// topic and search databases and copies the search one to a work file; Build() turns that copy
// into the derived database, and Titles() loads its title rows in id order as TitleRow values. The
// member paths topic and find always mean the manual written last, so a Build call has to come
// before the next Manual call. The last two tests build nothing: they check that the ids in the
// samples' source databases lead to real places in the pages.
struct TitleRow {
    int kind;
    QString prids, hdnav, txnav, lnnav, vwhead, head, text;
    int filter;
};

class FindXMakerTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the tests build their paths on Root(). A failed
        // assertion here keeps the test body from running, so no test goes on without the SQLite
        // library.
        FolvaneTest::SetUp();
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    }

    // The fixture manual and its work copy; the work copy's name.
    QString Manual(const QString& name, const QList<QPair<int, const char*>>& tocs, const QList<FindRow>& rows)
    {
        // The name "ONE" gives ONE-T.osql for the topics, ONE-F.osql for the search rows and
        // ONE.otmp for the work copy, all directly under Root().
        const QString base = Root() + QLatin1Char('/') + name;
        MakeFixtureManual(base, tocs, rows);
        topic = base + QStringLiteral("-T.osql");
        find = base + QStringLiteral("-F.osql");
        const QString work = base + QStringLiteral(".otmp");
        // QFile::copy refuses to overwrite, so a work file left under the same name has to go
        // first.
        QFile::remove(work);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(QFile::copy(find, work));
        return work;
    }

    // Gives an empty list when the file cannot be opened or the query fails, just as for a table
    // without rows. Tests that index into the result therefore assert its size first.
    static QList<TitleRow> Titles(const QString& file)
    {
        QList<TitleRow> rows;
        TOstSQLite db;
        if (db.Open(file, false) != 0)
            return rows;
        // The order by id lets a test tie a list index to a row id: with ids counted from 1, index
        // 3 is row 4, which the expected TTL_PRIDS values rely on.
        if (db.BeginQuery(QStringLiteral("SELECT TTL_KIND, TTL_PRIDS, TTL_HDNAVID, TTL_TXNAVID, TTL_LNNAVIID, TTL_VWHEAD, "
                                         "TTL_HEAD, TTL_TEXT, TTL_FILTER FROM TBL_TITLE ORDER BY TTL_ID;"))) {
            while (db.NextQuery() == OST_SQLITE_ROW) {
                TitleRow r;
                // The fallback of -1 is a kind that no test expects, so it cannot pass for the
                // valid kind 0.
                r.kind = db.GetColIntDef(0, -1);
                // The pointers stand in the order of columns 1 to 7 of the query, so the loop can
                // fill them by index; column 0 is the kind and column 8 the filter. A column added
                // to the SELECT has to be added here at the same place.
                QString* texts[] = {&r.prids, &r.hdnav, &r.txnav, &r.lnnav, &r.vwhead, &r.head, &r.text};
                for (int i = 0; i < 7; ++i)
                    db.GetColTextDef(i + 1, QString(), *texts[i]);
                r.filter = db.GetColIntDef(8, -1);
                rows << r;
            }
            db.EndQuery();
        }
        db.Close();
        return rows;
    }

    // Written by Manual() or directly by a test that uses a sample package, and passed on to
    // Build(). The last two tests declare locals of the same names that hide these.
    QString topic, find;
};

// Two units with the same heading on one page become one text row, followed by a record that
// covers both. P9 stands in the contents without search rows and must leave no row behind, so
// three rows are expected in all.
TEST_F(FindXMakerTest, UnitsOfOnePageMergeUnderTheOnlyTopic)
{
    // The apostrophe in "it's two" would end an SQL string literal early if the text reached a
    // statement unquoted, so this row also checks that such text survives the build.
    const QString work = Manual(QStringLiteral("ONE"), {{1, "P1"}, {1, "P9"}},
                                {{"P1", "p1.htm", "Guide", "Guide", 0, ""},
                                 {"P1.A1", "p1.htm", "Setup", "Step one", 0, ""},
                                 {"P1.A2", "p1.htm", "Setup", "it's two", 0, ""}});
    TLxDBFindXDatabseMaker maker;
    // Starts with a value that must not survive: no row here has a filter, so Build has to empty
    // the string rather than append to it or leave it alone.
    QString filters = QStringLiteral("stale");
    ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();
    EXPECT_TRUE(filters.isEmpty());
    const QList<TitleRow> rows = Titles(work);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].kind, 0);
    EXPECT_EQ(rows[0].head, QStringLiteral("Guide"));
    EXPECT_EQ(rows[1].kind, 0);
    EXPECT_EQ(rows[1].text, QStringLiteral("Step one it's two"));
    EXPECT_EQ(rows[2].kind, 10);
    EXPECT_EQ(rows[2].hdnav, QStringLiteral("P1"));
    // The ids of the merged units are joined by a tab, in the order of their rows.
    EXPECT_EQ(rows[2].txnav, QStringLiteral("P1.A1\tP1.A2"));
    // "Step one" is 8 characters long, so the entry says that the text after the first 8
    // characters of "Step one it's two" comes from P1.A2. P1.A1 needs no entry, as its text starts
    // the row.
    EXPECT_EQ(rows[2].lnnav, QStringLiteral("8 P1.A2"));
    EXPECT_EQ(rows[2].head, QStringLiteral("Guide"));
    // The heading "Guide" is row 1 and has no heading above it, so nothing follows the colon.
    EXPECT_EQ(rows[2].prids, QStringLiteral("1:"));

    // The search columns were added and filled.
    TOstSQLite db;
    ASSERT_EQ(db.Open(work, false), 0);
    ASSERT_TRUE(db.BeginQuery(QStringLiteral("SELECT FND_OMDOCS FROM TBL_FIND WHERE FND_ID=2;")));
    ASSERT_EQ(db.NextQuery(), OST_SQLITE_ROW);
    QString words;
    db.GetColTextDef(0, QString(), words);
    EXPECT_TRUE(words.contains(QStringLiteral("Setup"))) << words.toStdString();
    db.EndQuery();
    db.Close();
}

// The rows carry the filters 3, 2, 3 and 0. The list keeps the order of first appearance, drops
// the second 3 and leaves out the 0, which gives ",3,2,". With a comma at both ends, a number can
// be looked up as ",2," without matching part of a longer one.
TEST_F(FindXMakerTest, FilterListHoldsEachFilterAboveOneOnce)
{
    const QString work = Manual(QStringLiteral("FLT"), {{1, "P1"}},
                                {{"P1", "p1.htm", "Guide", "Guide", 3, "E1"},
                                 {"P1.A1", "p1.htm", "Codes", "Error", 2, "SM10"},
                                 {"P1.A2", "p1.htm", "Codes", "More", 3, "E2"},
                                 {"P1.A3", "p1.htm", "Codes", "Last", 0, ""}});
    TLxDBFindXDatabseMaker maker;
    QString filters;
    ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();
    EXPECT_EQ(filters, QStringLiteral(",3,2,"));
    QString read;
    // The list read from the finished file has to equal the one Build handed out.
    ASSERT_TRUE(maker.ReadFilterList(work, read));
    EXPECT_EQ(read, QStringLiteral(",3,2,"));
}

// Each page of a PDF manual gives three rows: its heading (kind 1), its text (kind 0) and a record
// combining them (kind 11), so two pages give six.
TEST_F(FindXMakerTest, PdfManualGetsHeadTextAndCombinedRows)
{
    const QString work = Manual(QStringLiteral("PDF"), {{1, "DOC-PDF1"}},
                                {{"DOC-PDF1", "doc.pdf", "Chapter", "page one", 0, ""},
                                 {"DOC-PDF2", "doc.pdf", "Chapter", "page two", 0, ""}});
    TLxDBFindXDatabseMaker maker;
    QString filters;
    ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();
    const QList<TitleRow> rows = Titles(work);
    ASSERT_EQ(rows.size(), 6);
    // For i = 1 the rows are at indexes 3, 4 and 5. The heading at index 3 has id 4, so the record
    // at index 5 must carry "4:".
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[3 * i].kind, 1);
        EXPECT_EQ(rows[3 * i + 1].kind, 0);
        EXPECT_EQ(rows[3 * i + 2].kind, 11);
        EXPECT_EQ(rows[3 * i + 2].prids, QString::number(3 * i + 1) + QLatin1Char(':'));
        EXPECT_EQ(rows[3 * i + 2].hdnav, QStringLiteral("DOC-PDF1"));
    }
    // The second page has no contents entry of its own. Its record stays under the topic DOC-PDF1,
    // as the loop checked, but still names DOC-PDF2 as the place of its text.
    EXPECT_EQ(rows[5].txnav, QStringLiteral("DOC-PDF2"));
    EXPECT_EQ(rows[5].text, QStringLiteral("page two"));
}

// Covers nested headings first, then the reuse of one maker: headings or row ids kept from the
// tree build would show up in the second, smaller manual.
TEST_F(FindXMakerTest, HeadingsFollowTheTopicsAndASecondBuildUsesOnlyItsOwn)
{
    // ROOT is a level 1 entry without search rows. It is left out of the heading paths, so C1 and
    // C2 open their own paths and C1S1 is only the second level, although the contents give it
    // level 3.
    const QList<QPair<int, const char*>> tocs{{1, "ROOT"}, {2, "C1"}, {3, "C1S1"}, {2, "C2"}};
    const QList<FindRow> rows{{"C1", "c1.htm", "One", "One", 0, ""},
                              {"C1.A1", "c1.htm", "Intro", "first text", 0, ""},
                              {"C1S1", "c1s1.htm", "Deep", "Deep", 0, ""},
                              {"C1S1.A1", "c1s1.htm", "Deep part", "deep text", 0, ""},
                              {"C2", "c2.htm", "Two", "Two", 0, ""},
                              {"C2.A1", "c2.htm", "Other", "second text", 0, ""}};
    // This one object serves both builds below; a new maker for the second would leave nothing to
    // compare.
    TLxDBFindXDatabseMaker maker;
    QString filters;
    const QString first = Manual(QStringLiteral("TREE"), tocs, rows);
    ASSERT_TRUE(maker.Build(topic, find, filters, first)) << maker.GetErrorText().toStdString();
    const QList<TitleRow> tree = Titles(first);
    QStringList paths;
    // Kinds from 10 up are the combined records. The heading and text rows have lower kinds and
    // are passed over.
    for (const TitleRow& r : tree)
        if (r.kind >= 10)
            paths << r.hdnav;
    EXPECT_EQ(paths, (QStringList{QStringLiteral("C1"), QStringLiteral("C1\tC1S1"), QStringLiteral("C2")}));
    EXPECT_EQ(maker.GetMaxLevel(), 2);
    // Heading rows 1 (C1), 4 (C1S1) and 7 (C2): a record names the headings it opens
    // before the ":" and the other enclosing ones after it.
    QStringList prids;
    for (const TitleRow& r : tree)
        if (r.kind >= 10)
            prids << r.prids;
    EXPECT_EQ(prids, (QStringList{QStringLiteral("1:"), QStringLiteral("4:1"), QStringLiteral("7:")}));

    // Calling Manual again moves topic and find to the new files, which is why the tree build had
    // to be finished before this line.
    const QString single = Manual(QStringLiteral("ONE"), {{1, "P1"}},
                                  {{"P1", "p1.htm", "Guide", "Guide", 0, ""}, {"P1.A1", "p1.htm", "Setup", "Step", 0, ""}});
    ASSERT_TRUE(maker.Build(topic, find, filters, single)) << maker.GetErrorText().toStdString();
    const QList<TitleRow> again = Titles(single);
    // The same content under another name, built by a maker that has done nothing before. Its rows
    // are the standard that the reused maker has to meet.
    const QString fresh = Manual(QStringLiteral("TWO"), {{1, "P1"}},
                                 {{"P1", "p1.htm", "Guide", "Guide", 0, ""}, {"P1.A1", "p1.htm", "Setup", "Step", 0, ""}});
    TLxDBFindXDatabseMaker other;
    ASSERT_TRUE(other.Build(topic, find, filters, fresh));
    const QList<TitleRow> expected = Titles(fresh);
    // Asserted, as the loop indexes both lists with one counter.
    ASSERT_EQ(again.size(), expected.size());
    for (qsizetype i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].kind, expected[i].kind) << i;
        EXPECT_EQ(again[i].hdnav, expected[i].hdnav) << i;
        EXPECT_EQ(again[i].prids, expected[i].prids) << i;
    }
}

// Only C1 is called "Pump"; Valve and Seal lie below it and have it in their heading path. A
// search that matched the whole path would return three hits instead of one.
TEST_F(FindXMakerTest, TheTitleSearchListsAMatchedHeadingOnceAndNotItsSubSections)
{
    const QString work = Manual(QStringLiteral("DEEP"), {{1, "ROOT"}, {2, "C1"}, {3, "C1S1"}, {3, "C1S2"}},
                                {{"C1", "c1.htm", "Pump", "Pump", 0, ""},
                                 {"C1.A1", "c1.htm", "Pump", "intro text", 0, ""},
                                 {"C1S1", "c1s1.htm", "Valve", "Valve", 0, ""},
                                 {"C1S1.A1", "c1s1.htm", "Valve", "valve text", 0, ""},
                                 {"C1S2", "c1s2.htm", "Seal", "Seal", 0, ""},
                                 {"C1S2.A1", "c1s2.htm", "Seal", "seal text", 0, ""}});
    TLxDBFindXDatabseMaker maker;
    QString filters;
    ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();

    TLxFindedManager manager;
    // The search word is in lower case while the heading is "Pump", so the hit also depends on
    // matching without regard to case.
    std::unique_ptr<TLxFindedCollection> results =
        manager.NewSearch(false, msksALL, false, 0, QStringLiteral("LADDER"), QStringLiteral("pump"), msksAND);
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    QString sql;
    // The statement is made from the limit and term kind of this same result collection, and is
    // then run together with the collection and the group it belongs to.
    group->MakeTitleStatement(results->Limit, results->TermsKind, sql);
    TLxFindManualValues values;
    values.Caption = QStringLiteral("Deep manual");
    values.LangId = 0x409;
    bool timedOut = true;
    TLxDBFindDatabse db(work);
    // The records of both sub-sections carry "Pump" in their heading path, but only the
    // heading's own record is a hit.
    EXPECT_EQ(db.GetFindTable()->FindTitleALLKeyword(results.get(), group, sql, values, 60000, timedOut), 1);
    // Asserted before item 0 is read.
    ASSERT_EQ(results->GetCount(), 1);
    // The hit leads to the paragraph id C1.A1, not to the bare topic id C1.
    EXPECT_EQ(results->GetItem(0)->NavIds, QStringLiteral("C1.A1\tC1.A1"));
}

// Checks the row ids in TTL_PRIDS against the rows they point to, on a manual large enough to have
// many headings. The ids before and after the colon together must name one heading row for each
// level of the record's path.
TEST_F(FindXMakerTest, RecordsOfADeepSampleNameTheHeadingRowsOfTheirPath)
{
    // The sample with a table of contents three levels deep and anchored paragraph ids.
    const QList<folpack::Package> samples = folpack::SampleManuals();
    auto deep = std::find_if(samples.begin(), samples.end(), [](const folpack::Package& p) { return p.AnchoredIds; });
    // Has to stand before the first use of deep, since reading through the end iterator is
    // undefined.
    ASSERT_NE(deep, samples.end());
    topic = Root() + QStringLiteral("/DEEP-T.osql");
    find = Root() + QStringLiteral("/DEEP-F.osql");
    QString error;
    ASSERT_TRUE(folpack::WriteSearchDatabases(*deep, topic, find, &error)) << error.toStdString();
    const QString work = Root() + QStringLiteral("/DEEP.otmp");
    ASSERT_TRUE(QFile::copy(find, work));
    TLxDBFindXDatabseMaker maker;
    QString filters;
    ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();
    EXPECT_EQ(maker.GetMaxLevel(), 3);

    // Filled with the kind of every title row, not just of headings. For a heading the kind is its
    // level, so an id that points to a text row or a record is caught by the comparison of levels
    // below.
    QHash<int, int> kinds; // heading rows by id
    TOstSQLite db;
    ASSERT_EQ(db.Open(work, false), 0);
    ASSERT_TRUE(db.BeginQuery(QStringLiteral("SELECT TTL_ID, TTL_KIND FROM TBL_TITLE ORDER BY TTL_ID;")));
    while (db.NextQuery() == OST_SQLITE_ROW)
        kinds.insert(db.GetColIntDef(0, 0), db.GetColIntDef(1, 0));
    db.EndQuery();
    db.Close();
    int records = 0;
    int opening = 0;
    for (const TitleRow& r : Titles(work)) {
        if (r.kind < 11)
            continue;
        ++records;
        // For "4:1" this takes "4" and the next line makes "4 1", two ids. A path such as
        // "C1\tC1S1" has one tab and so two levels, which agrees.
        const QString own = r.prids.section(QLatin1Char(':'), 0, 0);
        const QString all = own + QLatin1Char(' ') + r.prids.section(QLatin1Char(':'), 1);
        // Either side of the colon may be empty, as in "1:", and the joining blank would then
        // leave an empty part that is no id.
        const QStringList ids = all.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // One heading row per level of the record's heading path, each of that level.
        ASSERT_EQ(ids.size(), r.hdnav.count(QLatin1Char('\t')) + 1) << r.prids.toStdString() << " " << r.hdnav.toStdString();
        QList<int> levels;
        QList<int> expected;
        for (const QString& text : ids) {
            bool ok = false;
            // The ids are written in hexadecimal, so row 26 would stand as 1a. The small fixtures
            // do not show this, because 1, 4 and 7 read the same in both bases.
            const int id = text.toInt(&ok, 16);
            ASSERT_TRUE(ok && kinds.contains(id)) << r.prids.toStdString();
            levels << kinds.value(id);
            // Grows to 1, 2, ... up to the number of ids, the levels a complete path must have.
            expected << int(expected.size()) + 1;
        }
        // The ids come with the record's own headings first and the enclosing ones after, so "4:1"
        // gives the levels 2, 1. Sorting lets them be compared with 1, 2.
        std::sort(levels.begin(), levels.end());
        EXPECT_EQ(levels, expected) << r.prids.toStdString();
        // Nothing before the colon would mean that the record opens no heading but continues one
        // opened earlier.
        if (!own.isEmpty())
            ++opening;
    }
    // Every heading of the sample has text of its own: each record opens its heading.
    EXPECT_GT(records, 6);
    EXPECT_EQ(opening, records);
}

// A broad check over all samples: the first word of each page's first paragraph must turn up in
// the text of some title row.
TEST_F(FindXMakerTest, EverySampleManualBuildsADerivedDatabaseWithTheTextOfEachPage)
{
    for (const folpack::Package& sample : folpack::SampleManuals()) {
        SCOPED_TRACE(sample.Model.toStdString());
        topic = Root() + QLatin1Char('/') + sample.Model + QStringLiteral("-T.osql");
        find = Root() + QLatin1Char('/') + sample.Model + QStringLiteral("-F.osql");
        QString error;
        ASSERT_TRUE(folpack::WriteSearchDatabases(sample, topic, find, &error)) << error.toStdString();
        const QString work = Root() + QLatin1Char('/') + sample.Model + QStringLiteral(".otmp");
        ASSERT_TRUE(QFile::copy(find, work));
        // A new maker for each sample, so that a failure belongs to that sample alone.
        TLxDBFindXDatabseMaker maker;
        QString filters;
        ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();
        // Each page's text is found in some record of the derived database.
        QStringList texts;
        for (const TitleRow& r : Titles(work))
            texts << r.text;
        // The line break keeps the rows apart: a word without white space cannot match across the
        // end of one row and the start of the next.
        const QString all = texts.join(QLatin1Char('\n'));
        for (const folpack::Page& page : sample.Pages) {
            static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
            // The name must be followed by white space or ">", so <pre> is not taken for a
            // paragraph. The short match stops at the first closing tag, and the option lets a
            // paragraph run over several lines.
            static const QRegularExpression para(QStringLiteral("<p(?:\\s[^>]*)?>(.*?)</p>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
            const QRegularExpressionMatch first = para.match(page.Html);
            if (!first.hasMatch())
                continue;
            // "Second <b>words</b>." loses its tags, becomes "Second words." and yields "Second".
            const QString word = QString(first.captured(1)).remove(tags).simplified().section(QLatin1Char(' '), 0, 0);
            // A paragraph without text, such as one holding only a picture, has no word to look
            // for, and every string contains the empty one.
            if (!word.isEmpty()) {
                EXPECT_TRUE(all.contains(word, Qt::CaseInsensitive)) << page.Url.toStdString() << " " << word.toStdString();
            }
        }
    }
}

// The keys are pieces of three characters in lower case. "Valve text" has to give "val" and also
// "e t", so a blank counts as a character and pieces run across word borders.
TEST_F(FindXMakerTest, TheDerivedDatabaseListsTheTrigramsOfItsTitleRowsAsTheSearchFoldsThem)
{
    const QString work = Manual(QStringLiteral("TRI"), {{1, "ROOT"}, {2, "C1"}},
                                {{"C1", "c1.htm", "Pump", "Pump", 0, ""},
                                 {"C1.A1", "c1.htm", "Pump", "Valve text", 0, ""}});
    TLxDBFindXDatabseMaker maker;
    QString filters;
    ASSERT_TRUE(maker.Build(topic, find, filters, work)) << maker.GetErrorText().toStdString();
    QSet<QString> keys;
    TOstSQLite db;
    ASSERT_EQ(db.Open(work, false), 0);
    ASSERT_TRUE(db.BeginQuery(QStringLiteral("SELECT TRG_KEY FROM TBL_TRIGRAM;")));
    QString key;
    while (db.NextQuery() == OST_SQLITE_ROW) {
        db.GetColTextDef(0, QString(), key);
        keys.insert(key);
    }
    db.EndQuery();
    db.Close();
    for (const char* present : {"pum", "ump", "val", "lve", "e t", "ext"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(present))) << present;
    // The same pieces in their original case must be missing, which shows that the folding
    // replaces them rather than adding a second set.
    for (const char* absent : {"Pum", "Val"})
        EXPECT_FALSE(keys.contains(QString::fromLatin1(absent))) << absent;
}

// One maker fails three times in different ways, and each failure must replace the error text of
// the one before.
TEST_F(FindXMakerTest, FailuresLeaveTheirErrorText)
{
    TLxDBFindXDatabseMaker maker;
    QString filters;
    const QString work = Manual(QStringLiteral("ABT"), {{1, "P1"}}, {{"P1", "p1.htm", "Guide", "Guide", 0, ""}});
    EXPECT_FALSE(maker.Build(topic, find, filters, Root() + QStringLiteral("/none.otmp")));
    EXPECT_TRUE(maker.GetErrorText().startsWith(QStringLiteral("File not found ... ")));
    EXPECT_FALSE(maker.Build(Root() + QStringLiteral("/none-T.osql"), find, filters, work));
    EXPECT_TRUE(maker.GetErrorText().startsWith(QStringLiteral("Database can not be readed ... ")));
    // Set last, because the callback stays with the maker and would interrupt the two builds above
    // before they reached their own errors.
    maker.SetAbortCallback([] { return true; });
    EXPECT_FALSE(maker.Build(topic, find, filters, work));
    EXPECT_EQ(maker.GetErrorText(), QStringLiteral("Was interrupted."));
    // An interrupted build must leave no title rows in the work file that could be taken for a
    // result.
    EXPECT_TRUE(Titles(work).isEmpty());
}

} // namespace

TEST_F(FindXMakerTest, TopicsOfTheSamplesNameTheirManualAndAnAnchorOfTheirPage)
{
    for (const folpack::Package& p : folpack::SampleManuals()) {
        // Samples of another medium are left out, as the checks below look for ids in the stored
        // HTML of a page.
        if (p.Media != 0)
            continue;
        SCOPED_TRACE(p.Model.toStdString());
        const QString topic = Root() + QLatin1Char('/') + p.Model + QStringLiteral("-T.osql");
        const QString find = Root() + QLatin1Char('/') + p.Model + QStringLiteral("-F.osql");
        QString error;
        ASSERT_TRUE(folpack::WriteSearchDatabases(p, topic, find, &error)) << error.toStdString();
        TOstSQLite db;
        ASSERT_EQ(db.Open(topic, false), 0);
        ASSERT_TRUE(db.BeginQuery(
            QStringLiteral("SELECT TOC_NAVID, TOC_MURL, TOC_LEVEL FROM TBL_TOCS WHERE TOC_NAVID<>'' ORDER BY TOC_ID;")));
        int topics = 0;
        while (db.NextQuery() == OST_SQLITE_ROW) {
            QString navId, url;
            db.GetColText(0, navId);
            db.GetColText(1, url);
            // The counter goes up for the first row too, although that row is the manual's own
            // entry and skips the page checks. That is why the total at the end is one more than
            // the number of pages.
            if (topics++ == 0) {
                // The manual's own entry: the part before "-" of every id below it, by which
                // the viewer finds a page's chapter; it opens the first page.
                EXPECT_EQ(db.GetColIntDef(2, 0), 1);
                EXPECT_EQ(navId, p.Model);
                EXPECT_EQ(url, p.Pages.first().Url);
                continue;
            }
            // The viewer takes the manual from the part before the first "-".
            EXPECT_EQ(navId.section(QLatin1Char('-'), 0, 0), p.Model) << navId.toStdString();
            // Counts pages from 1, as StoredPageHtml takes them, so 0 is free to mean that no page
            // has this address. The loop stops at the first match.
            int page = 0;
            for (int i = 0; i < p.Pages.size() && page == 0; ++i)
                if (p.Pages.at(i).Url == url)
                    page = i + 1;
            ASSERT_GT(page, 0) << url.toStdString();
            // The closing quote is part of the text looked for, so an id does not match a longer
            // one that begins with it.
            EXPECT_TRUE(folpack::StoredPageHtml(p, page).contains(QStringLiteral("id=\"") + navId + QLatin1Char('"')))
                << navId.toStdString();
        }
        db.EndQuery();
        db.Close();
        EXPECT_EQ(topics, p.Pages.size() + 1);
    }
}

TEST_F(FindXMakerTest, SearchRowsOfTheSamplesLeadToTheirParagraphOnTheirPage)
{
    // A search hit opens the page that the viewer addresses for the row's navigation id
    // at that id: the address must name the row's page and the page must hold an element
    // of the id, or the jump ends elsewhere.
    QList<folpack::Package> packages = folpack::SampleManuals();
    // A package of plain pages: headings and paragraphs without ids of their own.
    folpack::Package plain;
    plain.Model = QStringLiteral("FVPLAIN");
    // None of these elements has an id, so an id found in the stored page below must have been
    // added when the page was stored. The class, the inner tag, the empty paragraph and the <pre>
    // block vary what the ids have to be given to.
    for (int n = 1; n <= 2; ++n)
        plain.Pages << folpack::Page{QStringLiteral("text/p%1.html").arg(n), QStringLiteral("Page %1").arg(n),
                                     QStringLiteral("<html><body><h1>Page %1</h1><p>First words.</p><p class=\"x\">"
                                                    "Second <b>words</b>.</p><p></p><pre>Kept</pre><p>Third.</p>"
                                                    "</body></html>")
                                         .arg(n),
                                     1};
    packages << plain;
    for (const folpack::Package& p : packages) {
        if (p.Media != 0)
            continue;
        SCOPED_TRACE(p.Model.toStdString());
        const QString topic = Root() + QLatin1Char('/') + p.Model + QStringLiteral("-T.osql");
        const QString find = Root() + QLatin1Char('/') + p.Model + QStringLiteral("-F.osql");
        QString error;
        ASSERT_TRUE(folpack::WriteSearchDatabases(p, topic, find, &error)) << error.toStdString();
        QStringList navIds;
        {
            // The block closes this connection before the same file is opened again through
            // TLxDBFindDatabse.
            TOstSQLite db;
            ASSERT_EQ(db.Open(find, false), 0);
            // Rows without HTML are left out; the check is about rows that have content on a page.
            ASSERT_TRUE(db.BeginQuery(QStringLiteral("SELECT FND_NAVID FROM TBL_FIND WHERE FND_HTML<>'';")));
            while (db.NextQuery() == OST_SQLITE_ROW) {
                QString navId;
                db.GetColText(0, navId);
                navIds << navId;
            }
            db.EndQuery();
            db.Close();
        }
        // More rows than pages shows that paragraphs have rows of their own, not just whole pages.
        EXPECT_GT(navIds.size(), p.Pages.size());
        TLxDBFindDatabse database(find);
        ASSERT_TRUE(database.OpenRead(false));
        const QString key = QStringLiteral("KEY");
        for (const QString& navId : navIds) {
            SCOPED_TRACE(navId.toStdString());
            QString address;
            database.GetFindTable()->GetNaviIDPageURL(key, navId, address, true);
            int page = 0;
            // The address must read KEY/, the page's Url, then "#". Including the "#" keeps a Url
            // from matching another that merely begins with it.
            for (int i = 0; i < p.Pages.size() && page == 0; ++i)
                if (address.startsWith(key + QLatin1Char('/') + p.Pages.at(i).Url + QLatin1Char('#')))
                    page = i + 1;
            ASSERT_GT(page, 0) << address.toStdString();
            // Anchored ids name the page's anchor after their ".".
            const QString anchor = p.AnchoredIds && navId.contains(QLatin1Char('.')) ? navId.section(QLatin1Char('.'), 1)
                                                                                     : navId;
            // The case of the id is ignored here, unlike in the check of the topic ids above.
            EXPECT_TRUE(folpack::StoredPageHtml(p, page).contains(QStringLiteral("id=\"") + anchor + QLatin1Char('"'),
                                                                  Qt::CaseInsensitive));
        }
        database.Close();
    }
}
