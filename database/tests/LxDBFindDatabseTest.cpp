#include "DbTestSupport.h"

#include "FixtureManual.h"
#include "LxDBFindDatabse.h"
#include "LxFindedCollection.h"

#include <memory>

namespace {

fixture::Paragraph Para(const QString& Text, const QString& NavId)
{
    fixture::Paragraph p;
    p.Sentences = {Text};
    p.NavId = NavId;
    return p;
}

fixture::Section Heading(int Level, const QString& Text, const QString& NavId, const QString& Page)
{
    fixture::Section s;
    s.Level = Level;
    s.Heading = Text;
    s.NavId = NavId;
    s.Page = Page;
    return s;
}

// A small manual whose title rows are, in TTL_ID order:
//   1 heading "Pump basics" (level 1), 2 record, 3 P1 (first under 1), 4 P2,
//   5 heading "Valve care" (level 2), 6 record, 7 P3 (first under 5), 8 P4,
//   9 heading "Motor" (level 1), 10 record, 11 P5.
fixture::Manual SmallManual()
{
    fixture::Manual m;
    m.Key = QStringLiteral("SM_A-T");
    m.Title = QStringLiteral("Test manual");
    fixture::Section pump = Heading(1, QStringLiteral("Pump basics"), QStringLiteral("T-01"), QStringLiteral("p1"));
    pump.Paragraphs = {Para(QStringLiteral("The pump starts."), QStringLiteral("T-01.R1")),
                       Para(QStringLiteral("Other pump text <A&B>."), QStringLiteral("T-01.R2"))};
    fixture::Section valve = Heading(2, QStringLiteral("Valve care"), QStringLiteral("T-0101"), QStringLiteral("p2"));
    valve.Paragraphs = {Para(QStringLiteral("Valve only."), QStringLiteral("T-0101.R1")),
                        Para(QStringLiteral("The pump stops."), QStringLiteral("T-0101.R2"))};
    pump.Children = {valve};
    fixture::Section motor = Heading(1, QStringLiteral("Motor"), QStringLiteral("T-02"), QStringLiteral("p3"));
    motor.Paragraphs = {Para(QStringLiteral("motor pump"), QStringLiteral("T-02.R1"))};
    m.Chapters = {pump, motor};

    fixture::DeviceRow range;
    range.Filter = 3;
    range.Codes = QStringLiteral("#,SM12,SM100-SM199,");
    range.ViewCodes = QStringLiteral("SM12,SM100-SM199");
    range.Types = QStringLiteral(",TYPEA,TYPEB,");
    range.Head = QStringLiteral("Relays");
    range.Text = QStringLiteral("relay table");
    range.NavId = QStringLiteral("T-90");
    range.Page = QStringLiteral("dev");
    fixture::DeviceRow outside = range;
    outside.Codes = QStringLiteral("#,SM12,SM300-SM399,");
    outside.ViewCodes = QStringLiteral("SM12,SM300-SM399");
    outside.Types = QStringLiteral("*");
    outside.NavId = QStringLiteral("T-91");
    m.Devices = {range, outside};
    return m;
}

class LxDBFindDatabseTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        const fixture::Manual m = SmallManual();
        find_ = DbFile(QStringLiteral("SM_A-T-F.osql"));
        extended_ = DbFile(QStringLiteral("SM_A-T-FX2.osql"));
        QString error;
        ASSERT_TRUE(fixture::WriteFindDatabase(find_, m, false, &error)) << qPrintable(error);
        ASSERT_TRUE(fixture::WriteFindDatabase(extended_, m, true, &error)) << qPrintable(error);
        manual_.Caption = QStringLiteral("Test manual");
        manual_.Names = QStringLiteral("Series");
        manual_.LangId = 0x409;
        manual_.DocClass = 1;
    }

    static std::unique_ptr<TLxFindedCollection> Search(const QString& Input, TLxSearchKindStatus Kind,
                                                       TLxSearchKindStatus Terms = msksAND, int Limit = 0)
    {
        TLxFindedManager manager;
        return manager.NewSearch(false, Kind, false, Limit, QStringLiteral("LADDER"), Input, Terms);
    }

    int Title(TLxFindedCollection& Results, bool& TimedOut, int Budget = 60000)
    {
        TLxExFindKeywordGroupItem* group = Results.GetGroups()->GetItem(0);
        QString sql;
        group->MakeTitleStatement(Results.Limit, Results.TermsKind, sql);
        TLxDBFindDatabse db(extended_);
        return db.GetFindTable()->FindTitleALLKeyword(&Results, group, sql, manual_, Budget, TimedOut);
    }

    // The plain search of "pump" read ahead and then added, and the search that drops
    // repeated rows itself, give what the search with DISTINCT gives, Expected hits, at
    // the limit Limit.
    void ExpectReadingAheadAsTheDistinctSearch(int Limit, int Expected)
    {
        const auto rowsOf = [](const TLxFindedCollection& Results) {
            QStringList rows;
            for (int i = 0; i < Results.GetCount(); ++i) {
                const TLxFindedItem* hit = Results.GetItem(i);
                rows.append(hit->NavIds + u'|' + hit->Head + u'|' + hit->Text + u'|' + QString::number(hit->Score));
            }
            return rows;
        };
        TLxDBFindDatabse db(find_);
        auto distinct = Search(QStringLiteral("pump"), msksALL, msksAND, Limit);
        QString sql;
        distinct->GetGroups()->GetItem(0)->MakeFindStatement(Limit, msksAND, sql);
        bool timedOut = false;
        const int found = db.GetFindTable()->FindALLKeyword(distinct.get(), distinct->GetGroups()->GetItem(0), sql,
                                                            manual_, false, 60000, timedOut);

        auto ahead = Search(QStringLiteral("pump"), msksALL, msksAND, Limit);
        TLxExFindKeywordGroupItem* group = ahead->GetGroups()->GetItem(0);
        group->MakeFindRowsStatement(msksAND, sql);
        EXPECT_FALSE(sql.contains(QStringLiteral("DISTINCT")));
        TLxFindALLRows rows;
        db.GetFindTable()->ReadALLKeyword(group, sql, manual_, ahead->LocaleId, Limit, rows);
        EXPECT_EQ(TLxDBFindTable::AddALLKeyword(ahead.get(), group, rows), found) << Limit;
        EXPECT_EQ(rowsOf(*ahead), rowsOf(*distinct)) << Limit;
        EXPECT_EQ(found, Expected) << Limit;

        auto streamed = Search(QStringLiteral("pump"), msksALL, msksAND, Limit);
        EXPECT_EQ(db.GetFindTable()->FindALLKeywordRows(streamed.get(), streamed->GetGroups()->GetItem(0), sql, manual_,
                                                        Limit, 60000, timedOut),
                  found)
            << Limit;
        EXPECT_EQ(rowsOf(*streamed), rowsOf(*distinct)) << Limit;
    }

    static QList<std::pair<QString, int>> Hits(const TLxFindedCollection& Results)
    {
        QList<std::pair<QString, int>> hits;
        for (int i = 0; i < Results.GetCount(); ++i)
            hits.append({Results.GetItem(i)->NavIds, Results.GetItem(i)->Score});
        return hits;
    }

    QString find_;
    QString extended_;
    TLxFindManualValues manual_;
};

using HitList = QList<std::pair<QString, int>>;

} // namespace

TEST_F(LxDBFindDatabseTest, TitleSearchRanksByHeadingLevelPositionAndCount)
{
    // One keyword, A = 2: the first row under a matched level-1 heading scores
    // 10*2*8 + 0 + 2 + 1 (first of its record); level 2 gives 10*2*7 + 2 + 1. Later rows
    // under a listed heading are dropped; a row outside every matched heading ranks by its
    // own heading (none here).
    auto results = Search(QStringLiteral("pump"), msksALL);
    bool timedOut = true;
    EXPECT_EQ(Title(*results, timedOut), 3);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(Hits(*results), (HitList{{QStringLiteral("T-01.R1"), 163}, {QStringLiteral("T-0101.R1"), 143},
                                       {QStringLiteral("T-02.R1"), 0}}));
    const TLxFindedItem* top = results->GetItem(0);
    EXPECT_EQ(top->Head, QStringLiteral("Pump basics"));
    EXPECT_EQ(results->GetItem(1)->Head, QStringLiteral("Pump basics Valve care"));
    EXPECT_EQ(top->TitleState, 1);
    EXPECT_EQ(top->Manual, QStringLiteral("Test manual"));
    EXPECT_EQ(top->HeadNavIds, QStringLiteral("T-01"));
    EXPECT_EQ(top->LangId, 0x409);

    // OR: the heading match still runs. Two keywords, A = 3: 240 + 9 + 3 + 1 for pump
    // alone; 210 + 9 + 6 + 1 for the row under "Valve care" that holds both.
    auto either = Search(QStringLiteral("pump care"), msksALL, msksOR);
    Title(*either, timedOut);
    ASSERT_GE(either->GetCount(), 2);
    EXPECT_EQ(Hits(*either).mid(0, 2), (HitList{{QStringLiteral("T-01.R1"), 253}, {QStringLiteral("T-0101.R1"), 226}}));
    // The words found in headings are highlighted.
    EXPECT_NE(either->GetGroups()->GetItem(0)->GetMarkupWords()->FindWord(QStringLiteral("Pump")), nullptr);

    // Twenty-five keywords: A stays 20, so 1600 + 3*20*18 + 20 + 1.
    QString many = QStringLiteral("pump");
    for (int i = 2; i <= 25; ++i)
        many += QStringLiteral(" kw%1").arg(i);
    auto lots = Search(many, msksALL, msksOR);
    Title(*lots, timedOut);
    ASSERT_GE(lots->GetCount(), 1);
    EXPECT_EQ(lots->GetItem(0)->Score, 2701);
}

TEST_F(LxDBFindDatabseTest, GeneratedManualsOfBothLanguagesRankTheirFirstChapterFirst)
{
    for (int index : {0, 1}) {
        const fixture::Manual m = fixture::GenerateManual(index);
        ASSERT_TRUE(fixture::WriteManual(Root() + QStringLiteral("/lib"), m, false, true, false));
        auto results = Search(fixture::CommonWord(m.LangId), msksALL, msksAND, 50);
        TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
        QString sql;
        group->MakeTitleStatement(50, msksAND, sql);
        TLxDBFindDatabse db(Root() + QStringLiteral("/lib/") + m.Key + QStringLiteral("-FX2.osql"));
        bool timedOut = true;
        EXPECT_GT(db.GetFindTable()->FindTitleALLKeyword(results.get(), group, sql, manual_, 60000, timedOut), 0);
        ASSERT_GT(results->GetCount(), 0);
        // The first text row of the book lies under the level-1 heading that holds the word
        // and opens its record: 10*2*8 + 2 + 1.
        EXPECT_EQ(results->GetItem(0)->Score, 163) << index;
        EXPECT_EQ(results->GetItem(0)->NavIds, m.Chapters.first().Children.first().Paragraphs.first().NavId.toUpper());
        auto none = Search(fixture::AbsentWord(m.LangId), msksALL);
        group = none->GetGroups()->GetItem(0);
        group->MakeTitleStatement(0, msksAND, sql);
        EXPECT_EQ(db.GetFindTable()->FindTitleALLKeyword(none.get(), group, sql, manual_, 60000, timedOut), 0);
    }
}

TEST_F(LxDBFindDatabseTest, TextSearchRanksByHeadingMatchesAndStopsAtTheLimit)
{
    auto results = Search(QStringLiteral("pump"), msksALL);
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    QString sql;
    group->MakeFindStatement(0, msksAND, sql);
    TLxDBFindDatabse db(find_);
    bool timedOut = true;
    EXPECT_EQ(db.GetFindTable()->FindALLKeyword(results.get(), group, sql, manual_, false, 60000, timedOut), 5);
    EXPECT_FALSE(timedOut);
    // Only the own heading counts: rows under "Valve care" are found through the heading
    // chain but unranked, behind the ranked ones in table order.
    EXPECT_EQ(Hits(*results), (HitList{{QStringLiteral("T-01.R1"), 2}, {QStringLiteral("T-01.R2"), 2},
                                       {QStringLiteral("T-0101.R1"), 0}, {QStringLiteral("T-0101.R2"), 0},
                                       {QStringLiteral("T-02.R1"), 0}}));
    EXPECT_EQ(results->GetItem(1)->Text, QStringLiteral("Other pump text <A&B>."));
    EXPECT_EQ(results->GetItem(2)->HeadText, QStringLiteral("Valve care"));
    EXPECT_EQ(results->GetItem(1)->TitleState, 0);

    auto limited = Search(QStringLiteral("pump"), msksALL, msksAND, 1);
    group = limited->GetGroups()->GetItem(0);
    group->MakeFindStatement(1, msksAND, sql);
    EXPECT_EQ(db.GetFindTable()->FindALLKeyword(limited.get(), group, sql, manual_, false, 0, timedOut), 1);
    EXPECT_TRUE(timedOut); // a budget of 0 ms is always passed
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(LxDBFindDatabseTest, ReadingAheadDropsRepeatedRowsAsTheDistinctSearchDoes)
{
    // A repeat of the first row, two rows that differ only in a NULL and an empty heading,
    // and a repeat of the NULL one: the repeats go, the NULL and the empty heading stay.
    const QString insert = QStringLiteral("INSERT INTO TBL_FIND (FND_ID, FND_NAVID, FND_HTML, FND_HEAD, FND_TEXT, "
                                          "FND_FILTER) ");
    ASSERT_TRUE(RunSql(find_, {insert + QStringLiteral("SELECT 1000, FND_NAVID, FND_HTML, FND_HEAD, FND_TEXT, "
                                                       "FND_FILTER FROM TBL_FIND WHERE FND_NAVID='T-01.R1';"),
                               insert + QStringLiteral("VALUES (1001, 'T-77', 'p9', NULL, 'pump null', 1);"),
                               insert + QStringLiteral("VALUES (1002, 'T-77', 'p9', '', 'pump null', 1);"),
                               insert + QStringLiteral("VALUES (1003, 'T-77', 'p9', NULL, 'pump null', 1);")}));
    ASSERT_EQ(QueryValue(find_, QStringLiteral("SELECT COUNT(*) FROM TBL_FIND WHERE FND_NAVID='T-01.R1';")),
              QStringLiteral("2"));
    for (int limit : {0, 2, 6})
        ExpectReadingAheadAsTheDistinctSearch(limit, limit == 0 ? 7 : limit);
}

TEST_F(LxDBFindDatabseTest, ReadingAheadDropsRepeatedRowsAmongManyAsTheDistinctSearchDoes)
{
    // 60 rows of 25 different ones, repeats coming both among the first rows and far after.
    const QString insert = QStringLiteral("INSERT INTO TBL_FIND (FND_ID, FND_NAVID, FND_HTML, FND_HEAD, FND_TEXT, "
                                          "FND_FILTER) VALUES (%1, 'T-5%2', 'p9', %3, 'pump %4', 1);");
    QStringList statements;
    for (int i = 0; i < 60; ++i) {
        const int row = (i * 7) % 25;
        statements.append(insert.arg(2000 + i)
                              .arg(row)
                              .arg(row % 5 == 0 ? QStringLiteral("NULL") : QStringLiteral("'Pump %1'").arg(row % 3))
                              .arg(row));
    }
    ASSERT_TRUE(RunSql(find_, statements));
    for (int limit : {0, 10, 20, 27})
        ExpectReadingAheadAsTheDistinctSearch(limit, limit == 0 ? 30 : limit);
}

TEST_F(LxDBFindDatabseTest, SearchesReportEmptyStatementsMissingFilesAndBadStatements)
{
    auto results = Search(QStringLiteral("pump"), msksALL);
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    TLxDBFindDatabse db(extended_);
    bool timedOut = true;
    EXPECT_EQ(db.GetFindTable()->FindTitleALLKeyword(results.get(), group, QString(), manual_, 0, timedOut), -1);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(db.GetFindTable()->FindERRDEVKeywordList(results.get(), group, {}, manual_, true, 0, timedOut), -1);

    const QString bad = QStringLiteral("SELECT NO_SUCH FROM TBL_FIND;");
    EXPECT_EQ(db.GetFindTable()->FindALLKeyword(results.get(), group, bad, manual_, false, 0, timedOut), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(LogHasQueryError(QStringLiteral("TLxDBFindTable.FindALLKeyword"), extended_, bad));
    EXPECT_EQ(db.GetFindTable()->FindPAGEKeyword(results.get(), group, bad, manual_, 0, timedOut), 0);
    EXPECT_TRUE(LogHasQueryError(QStringLiteral("TLxDBFindTable.FindPAGEKeyword"), extended_, bad));

    TLxDBFindDatabse missing(DbFile(QStringLiteral("none-F.osql")));
    EXPECT_EQ(missing.GetFindTable()->FindALLKeyword(results.get(), group, bad, manual_, false, 0, timedOut), 0);
    EXPECT_EQ(results->GetCount(), 0);
}

TEST_F(LxDBFindDatabseTest, CodeRangesAdmitNumbersFromLowToHigh)
{
    struct Case {
        QString input;
        TLxSearchKindStatus terms;
        QString list;
        bool passes;
    };
    const Case cases[] = {
        {QStringLiteral("SM100"), msksAND, QStringLiteral("SM100-SM199"), true},
        {QStringLiteral("SM199"), msksAND, QStringLiteral("SM100-SM199"), true},
        {QStringLiteral("SM200"), msksAND, QStringLiteral("SM100-SM199"), false},
        {QStringLiteral("SM99"), msksAND, QStringLiteral("SM100-SM199"), false},
        {QStringLiteral("SM12"), msksAND, QStringLiteral(",SM12,,SM300-SM399"), true},
        // Every keyword must be covered, marks gathered over several entries.
        {QStringLiteral("SM12 SM350"), msksAND, QStringLiteral("SM12,SM300-SM399"), true},
        {QStringLiteral("SM12 SM150"), msksAND, QStringLiteral("SM12,SM300-SM399"), false},
        {QStringLiteral("SM12 SM150"), msksOR, QStringLiteral("SM12,SM300-SM399"), true},
        // An entry that does not read as a number of the kind is skipped.
        {QStringLiteral("SM5"), msksAND, QStringLiteral("X1-X9,SM5"), true},
        {QStringLiteral("*"), msksAND, QStringLiteral("nothing"), true},
        // Hexadecimal devices compare by value.
        {QStringLiteral("SB1F"), msksAND, QStringLiteral("SB10-SB1F"), true},
        {QStringLiteral("SB20"), msksAND, QStringLiteral("SB10-SB1F"), false},
    };
    for (const Case& c : cases) {
        const TLxSearchKindStatus kind = c.input.startsWith(QStringLiteral("SB")) ? msksSB : msksSM;
        auto results = Search(c.input, kind, c.terms);
        EXPECT_EQ(TLxDBFindTable::CheckCodeRanges(results->GetGroups()->GetItem(0), c.list, kind, c.terms), c.passes)
            << qPrintable(c.input) << " in " << qPrintable(c.list);
    }
}

TEST_F(LxDBFindDatabseTest, DeviceSearchShowsCodeListsChecksRangesAndAddsEachRowOnce)
{
    TLxDBFindDatabse db(extended_);
    db.DeviceToken = QStringLiteral(", ");
    db.DeviceRange = QStringLiteral("%s1 to %s2");
    bool timedOut = true;

    // "SM12 SM150": both rows hold SM12; only the first range holds 150.
    auto results = Search(QStringLiteral("SM12 SM150"), msksSM, msksOR);
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    QStringList statements;
    group->MakeDeviceViewStatements(statements, 0, 5, nullptr, msksOR, msksSM);
    ASSERT_EQ(statements.size(), 1);
    // The same statement twice stands for two model-type chunks returning the same rows.
    statements.append(statements.first());
    EXPECT_EQ(db.GetFindTable()->FindERRDEVKeywordList(results.get(), group, statements, manual_, true, 60000, timedOut),
              2);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(results->GetCount(), 2);
    const TLxFindedItem* first = results->GetItem(0);
    EXPECT_EQ(first->Head, QStringLiteral("SM12, SM100 to SM199"));
    EXPECT_EQ(first->Code, QStringLiteral("TYPEA/TYPEB"));
    EXPECT_EQ(first->Text, QStringLiteral("Relays  relay table"));
    EXPECT_EQ(first->IsDeviceHit, 1);
    EXPECT_EQ(first->Kind, msksSM);
    // Model types "*" show the manual's series names instead.
    EXPECT_EQ(results->GetItem(1)->Code, QStringLiteral("Series"));

    // In AND mode a range list must cover every number: over all rows of the kind the
    // list whose ranges miss 150 is dropped.
    auto both = Search(QStringLiteral("SM12 SM150"), msksSM, msksAND);
    group = both->GetGroups()->GetItem(0);
    group->MakeDeviceViewStatements(statements, 0, 5, nullptr, msksAND, msksSM);
    const QString anyRow = QStringLiteral("SELECT DISTINCT FND_ID, FND_NAVID, FND_FILTER, FND_FLCODE, FND_FLTYPE, "
                                          "FND_HEAD, FND_TEXT, FND_VWCODE FROM TBL_FIND WHERE(FND_FILTER=3) ORDER BY "
                                          "FND_ID ASC;");
    EXPECT_EQ(db.GetFindTable()->FindERRDEVKeywordList(both.get(), group, {anyRow}, manual_, true, 60000, timedOut), 1);
    ASSERT_EQ(both->GetCount(), 1);
    EXPECT_EQ(both->GetItem(0)->NavIds, QStringLiteral("T-90"));

    // Without view codes the list is compacted from FND_FLCODE and not range-checked.
    TLxDBFindDatabse plain(find_);
    auto wild = Search(QStringLiteral("*"), msksSM);
    group = wild->GetGroups()->GetItem(0);
    group->MakeDeviceStatements(statements, 0, 5, nullptr, msksAND, msksSM);
    EXPECT_EQ(plain.GetFindTable()->FindERRDEVKeywordList(wild.get(), group, statements, manual_, false, 60000, timedOut),
              2);
}

TEST_F(LxDBFindDatabseTest, PageSearchKeepsExactIdsBeforeShorterSpellings)
{
    // Rows in table order: a shorter spelling, the exact id, then another shorter one.
    fixture::Manual m;
    m.Key = QStringLiteral("AB");
    fixture::Section s = Heading(1, QStringLiteral("Page"), QStringLiteral("AB-12"), QStringLiteral("p"));
    s.Paragraphs = {Para(QStringLiteral("dot"), QStringLiteral("AB-12.")),
                    Para(QStringLiteral("exact"), QStringLiteral("AB-12.R3")),
                    Para(QStringLiteral("bare"), QStringLiteral("AB-12")),
                    Para(QStringLiteral("other"), QStringLiteral("CD-1"))};
    m.Chapters = {s};
    const QString file = DbFile(QStringLiteral("AB-F.osql"));
    ASSERT_TRUE(fixture::WriteFindDatabase(file, m, false));
    TLxDBFindDatabse db(file);
    const QString all = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND ORDER BY FND_ID ASC;");
    bool timedOut = true;

    auto results = Search(QStringLiteral("AB-12.R3"), msksID);
    EXPECT_EQ(db.GetFindTable()->FindPAGEKeyword(results.get(), results->GetGroups()->GetItem(0), all, manual_, 60000,
                                                 timedOut),
              3);
    // "AB-12." precedes the exact hit and goes; "AB-12" follows it and stays, approximate.
    EXPECT_EQ(Hits(*results), (HitList{{QStringLiteral("AB-12.R3"), 1}, {QStringLiteral("CD-1"), 0},
                                       {QStringLiteral("AB-12"), 0}}));
    EXPECT_EQ(results->ApproximateMatch, 1);
    EXPECT_EQ(results->GetItem(0)->Code, QStringLiteral("AB-12.R3"));
    EXPECT_EQ(results->GetItem(0)->Head, QStringLiteral("Page"));

    // Only the exact id and shorter forms before it: nothing approximate remains.
    const QString upToExact = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE "
                                             "FND_ID<=2 ORDER BY FND_ID ASC;");
    auto exact = Search(QStringLiteral("AB-12.R3"), msksID);
    EXPECT_EQ(db.GetFindTable()->FindPAGEKeyword(exact.get(), exact->GetGroups()->GetItem(0), upToExact, manual_, 60000,
                                                 timedOut),
              1);
    EXPECT_EQ(exact->ApproximateMatch, 0);
}

TEST_F(LxDBFindDatabseTest, NextAndPreviousHitAndPageLookups)
{
    TLxDBFindDatabse db(find_);
    TLxDBFindTable* table = db.GetFindTable();
    const QStringList pump{QStringLiteral("pump")};
    QString navId;
    table->FindNextPageNaviID(-1, pump, navId, true, false);
    EXPECT_EQ(navId, QStringLiteral("T-01.R1"));
    table->FindNextPageNaviID(-1, pump, navId, false, false);
    EXPECT_EQ(navId, QStringLiteral("T-02.R1"));
    table->FindNextPageNaviID(1, pump, navId, true, false);
    EXPECT_EQ(navId, QStringLiteral("T-01.R2"));
    table->FindNextPageNaviID(4, pump, navId, false, false);
    EXPECT_EQ(navId, QStringLiteral("T-01.R2"));
    table->FindNextPageNaviID(4, pump, navId, true, true);
    EXPECT_EQ(navId, QStringLiteral("T-01.R1"));
    // Stored text is escaped: "<A&B>" is found as typed; several keywords are ORed.
    table->FindNextPageNaviID(-1, {QStringLiteral("<A&B>")}, navId, true, false);
    EXPECT_EQ(navId, QStringLiteral("T-01.R2"));
    table->FindNextPageNaviID(2, {QStringLiteral("valve"), QStringLiteral("motor")}, navId, true, false);
    EXPECT_EQ(navId, QStringLiteral("T-0101.R1"));
    table->FindNextPageNaviID(-1, {}, navId, true, false);
    EXPECT_TRUE(navId.isEmpty());

    EXPECT_EQ(table->FindStartNextID(QStringLiteral("p1"), false), 1);
    EXPECT_EQ(table->FindStartNextID(QStringLiteral("p1"), true), 2);
    EXPECT_EQ(table->FindStartNextID(QStringLiteral("none"), true), -1);

    QString title;
    table->GetHtmlFileToNaviID(QStringLiteral("p2.html"), title, navId);
    EXPECT_EQ(title, QStringLiteral("Valve care"));
    EXPECT_EQ(navId, QStringLiteral("T-0101.R1"));

    // A text that is itself a heading names the row; other texts give the heading.
    table->GetNaviIDToTitle(QStringLiteral("t-01.r1"), title);
    EXPECT_EQ(title, QStringLiteral("Pump basics"));

    ASSERT_TRUE(db.OpenRead(false));
    QString url;
    table->GetNaviIDPageURL(QStringLiteral("SM_A-T"), QStringLiteral("t-0101.r2"), url, true);
    EXPECT_EQ(url, QStringLiteral("SM_A-T/text/p2.html#t-0101.r2"));
    table->GetNaviIDPageURL(QStringLiteral("SM_A-T"), QStringLiteral("T-0101.R2"), url, false);
    EXPECT_EQ(url, QStringLiteral("p2"));
    EXPECT_EQ(table->FindTextToHead(QStringLiteral("Valve care")), 3);
    EXPECT_EQ(table->FindTextToHead(QStringLiteral("Valve")), 0);
    EXPECT_EQ(table->FindTextToHead(QStringLiteral("it's")), 0);
    db.Close();
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(LxDBFindDatabseTest, HeadingTrackerFindsTheSectionOfARow)
{
    TLxDBFindXIDManager tracker;
    int level = -1;
    bool inSection = true;
    tracker.Lookup(QStringLiteral("1:"), level, inSection);
    EXPECT_EQ(level, 0); // no heading seen yet
    tracker.RecordHeading(2, 0x1A);
    tracker.RecordHeading(3, 0x1B);
    tracker.Lookup(QStringLiteral("1B:1A"), level, inSection);
    EXPECT_EQ(level, 3);
    EXPECT_TRUE(inSection);
    tracker.Lookup(QStringLiteral(":1A 1B"), level, inSection);
    EXPECT_EQ(level, 2);
    EXPECT_FALSE(inSection);
    tracker.Lookup(QStringLiteral("1C:"), level, inSection);
    EXPECT_EQ(level, 0);
    tracker.Lookup(QString(), level, inSection);
    EXPECT_EQ(level, 0);
}
