/*
 * Checks how fuzzy word lists are merged and imported, working on XML files in a scratch folder.
 * Each test writes its lists through the fixture, runs KesMergeFuzzyListFile or
 * KesImportFuzzyListFile and reads the destination back, one row of words per group. The merge
 * test also compares the report entry by entry. The import test carries one destination through
 * all its steps, so their order matters.
 */
#include "IOManagerTest.h"

#include "LxAimaiCompletCollection.h"
#include "LxImportAppendCollection.h"
#include "OstIOUtl.h"

#include <vector>

namespace {

QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

class FuzzyImportTest : public FolvaneIOManagerTest {
protected:
    // Rows of words, one list per group.
    static void WriteList(const QString& file, const std::vector<std::vector<const char*>>& rows)
    {
        TLxAimaiCompletCollection list;
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[r].size()); ++c)
                list.AddWord(c, r, S(rows[r][c]), false, 0);
        // ASSERT_ only leaves this helper, so a failed save is recorded but the calling test goes
        // on.
        ASSERT_TRUE(list.SaveToFile(file));
    }
    static std::vector<QStringList> ReadList(const QString& file)
    {
        TLxAimaiCompletCollection list;
        // EXPECT_ is used because ASSERT_ returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(list.LoadFromFile(file, false));
        std::vector<QStringList> rows(list.RowCount);
        for (int r = 0; r < list.RowCount; ++r)
            for (int c = 0; c < list.ColumnCount; ++c)
                if (TLxAimaiItem* w = list.GetCellWord(c, r))
                    rows[r] << w->GetText();
        return rows;
    }
    QString File(const char* name) const { return ScratchFolder() + u'/' + S(name); }
};

TEST_F(FuzzyImportTest, MergeAddsOnlyWhereOneGroupKnowsTheWordsAndReportsEachWord)
{
    const QString dest = File("dest.xml");
    WriteList(dest, {{"alpha", "beta"}, {"gamma"}, {"d1", "d2", "d3", "d4", "d5", "d6"}});
    const QString source = File("source.xml");
    // The four source groups take different paths: one destination group knows beta, two know
    // alpha and gamma between them, none knows n1 to n7, and d1 belongs to a group that already
    // holds six words.
    WriteList(source, {{"beta", "newA", "newB"},
                       {"alpha", "gamma", "lost"},
                       {"n1", "n2", "n3", "n4", "n5", "n6", "n7"},
                       {"d1", "full"}});
    TLxAimaiCompletCollection import;
    ASSERT_TRUE(import.LoadFromFile(source, false));
    TLxImportAppendCollection report;
    ASSERT_TRUE(KesMergeFuzzyListFile(dest, &import, &report));

    QStringList lines;
    // Kind 1 goes with words that were added, 2 with words the destination had, and 3 with words
    // left out. alpha and gamma come twice, first as known and then as left out with their group.
    for (int i = 0; i < report.GetCount(); ++i)
        lines << report.GetItem(i)->Text + u'=' + QString::number(report.GetItem(i)->Kind);
    EXPECT_EQ(lines, (QStringList{S("beta=2"), S("alpha=2"), S("gamma=2"), S("d1=2"), S("newA=1"), S("newB=1"),
                                  S("alpha=3"), S("gamma=3"), S("lost=3"), S("n1=1"), S("n2=1"), S("n3=1"), S("n4=1"),
                                  S("n5=1"), S("n6=1"), S("n7=3")}));
    const auto rows = ReadList(dest);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (QStringList{S("alpha"), S("beta"), S("newA"), S("newB")}));
    EXPECT_EQ(rows[1], QStringList{S("gamma")});
    EXPECT_EQ(rows[2].size(), 6);
    // The unknown group becomes a new row that ends at six words, which is why n7 is reported with
    // 3.
    EXPECT_EQ(rows[3], (QStringList{S("n1"), S("n2"), S("n3"), S("n4"), S("n5"), S("n6")}));
    EXPECT_FALSE(OstFileExists(dest + S(".bak")));
}

TEST_F(FuzzyImportTest, ImportReplacesOrMergesAndReportsWhatWasLeftOut)
{
    const QString dest = File("users/u/fuzzy/0009.xml");
    const QString source = File("in/0009.xml");
    WriteList(source, {{"alpha", "one"}, {"two"}});
    TLxAimaiCompletCollection dictionary;
    bool failed = true;
    int added = -1;

    // No destination yet: the list is taken whole, also when merging.
    ASSERT_TRUE(KesImportFuzzyListFile(source, dest, &dictionary, true, failed, added));
    EXPECT_FALSE(failed);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ReadList(dest), (std::vector<QStringList>{{S("alpha"), S("one")}, {S("two")}}));

    // Everything present already: written unchanged, but reported as left out.
    const QByteArray before = ReadFile(dest);
    ASSERT_TRUE(KesImportFuzzyListFile(source, dest, &dictionary, true, failed, added));
    EXPECT_TRUE(failed);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ReadFile(dest), before);

    // uno joins the group that knows one, and three starts a group of its own, so two words are
    // added.
    WriteList(source, {{"one", "uno"}, {"three"}});
    ASSERT_TRUE(KesImportFuzzyListFile(source, dest, &dictionary, true, failed, added));
    EXPECT_EQ(added, 2);
    EXPECT_TRUE(failed); // "one" was there already
    EXPECT_EQ(ReadList(dest), (std::vector<QStringList>{{S("alpha"), S("one"), S("uno")}, {S("two")}, {S("three")}}));

    // Without merging the destination is replaced.
    ASSERT_TRUE(KesImportFuzzyListFile(source, dest, &dictionary, false, failed, added));
    EXPECT_FALSE(failed);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ReadList(dest), (std::vector<QStringList>{{S("one"), S("uno")}, {S("three")}}));
    // The passed collection ends with three entries, as many as the new list has words; the merged
    // list had five.
    EXPECT_EQ(dictionary.GetCount(), 3);
    EXPECT_FALSE(OstFileExists(source + S(".w$$")));

    // An unreadable source changes nothing.
    const QByteArray kept = ReadFile(dest);
    WriteFile(source, "not a list");
    EXPECT_FALSE(KesImportFuzzyListFile(source, dest, &dictionary, true, failed, added));
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFile(dest), kept);
}

} // namespace
