/*
 * Builds small contents and index tables in a database file, reads them back through the topics
 * database classes and checks the trees and search results that come out. Write turns lists of
 * rows into the file; EnumTopics makes entries and references from the contents rows, EnumIndices
 * merges index rows into items with targets, and FindCMDKeyword runs a statement prepared by a
 * search group. Those calls are made on a database the test has not opened, whereas
 * GetFirstPageURL is called between OpenRead and Close. The last two tests need no file: they
 * check nested update brackets and the order of index items.
 */
#include "DbTestSupport.h"

#include "FixtureManual.h"
#include "LxDBTopicsDatabse.h"
#include "LxFindedCollection.h"

#include <memory>

namespace {

// Stands for the space inside a keyword when it is part of a search word list. The list is split
// at real spaces, so "MOV K1" has to be held as one word with this character in the middle.
const QChar kBlank = QChar(0x7F);

class LxDBTopicsDatabseTest : public DbTest {
protected:
    // Asks for the same file name on each call, so a test should write its rows once. A failed
    // write is recorded by EXPECT_TRUE but does not stop the caller, which still gets the path.
    QString Write(const QList<fixture::TocRow>& Tocs, const QList<fixture::IndexRow>& Indices)
    {
        fixture::Manual m;
        m.Key = QStringLiteral("TP_A-T");
        m.Title = QStringLiteral("Topics");
        m.Tocs = Tocs;
        m.Indices = Indices;
        const QString file = DbFile(QStringLiteral("TP_A-T-T.osql"));
        QString error;
        EXPECT_TRUE(fixture::WriteTopicsDatabase(file, m, &error)) << qPrintable(error);
        return file;
    }

    // Takes the direct children alone, in tree order; deeper levels need a call of their own with
    // the child as Parent.
    static QStringList Captions(const TOstCustomTreeItem* Parent)
    {
        QStringList captions;
        for (int i = 0; i < Parent->GetCount(); ++i)
            captions << static_cast<const TOstTreeItem*>(Parent->GetChild(i))->Text;
        return captions;
    }
};

// Each row gives level, caption, navigation id, page and, last, the row id a reference points to,
// with 0 for an ordinary entry. Ids count from 1 in list order, so the 3 in "See power" means the
// "Power" row. "Too deep" jumps from level 3 to level 5, and "Stop" then returns to level 2 to
// show that reading goes on after it.
const QList<fixture::TocRow> kTocs = {
    {1, QStringLiteral("Pump guide (Book 2)"), QStringLiteral("P-00"), QStringLiteral("text/p0.html"), 0},
    {2, QStringLiteral("Start"), QStringLiteral("P-01"), QStringLiteral("text/p1.html"), 0},
    {3, QStringLiteral("Power"), QStringLiteral("P-0101"), QStringLiteral("text/p11.html"), 0},
    {3, QStringLiteral("See power"), QStringLiteral("P-0101"), QStringLiteral("text/p11.html"), 3},
    {5, QStringLiteral("Too deep"), QStringLiteral("P-9"), QStringLiteral("text/p9.html"), 0},
    {2, QStringLiteral("Stop"), QStringLiteral("P-02"), QStringLiteral("text/p2.html"), 0},
};

} // namespace

TEST_F(LxDBTopicsDatabseTest, ContentsRowsBecomeATreeOfEntriesAndReferences)
{
    TLxDBTopicsDatabse db(Write(kTocs, {}));
    // Two calls must give the same table object, so callers may ask for it again instead of
    // keeping the pointer.
    EXPECT_EQ(db.GetTocsTable(), db.GetTocsTable());
    TLxTopicsTreeCollection tree;
    // The 7 and the 3 come back below as Attribute and PdfToc of an entry. The issue "2020-5_"
    // stays out of the caption here because the document class, the 0 after the language, does not
    // show it.
    EXPECT_TRUE(db.GetTocsTable()->EnumTopics(QStringLiteral("TP_A-T"), QString(), QString(), QStringLiteral("2020-5_"),
                                              0x409, 0, 7, 3, &tree, false));
    EXPECT_FALSE(db.IsOpen());
    ASSERT_EQ(tree.GetCount(), 1);
    const TLxTopicsTreeItem* root = tree.GetTopic(0);
    EXPECT_EQ(root->Text, QStringLiteral("Pump guide (Book 2)"));
    EXPECT_EQ(root->Kind, lxtkTOP);
    // The field holds the opposite of the argument: passing false for book first gives 1, passing
    // true gives 0.
    EXPECT_EQ(root->BookFirst, 1);
    EXPECT_EQ(root->Url, QStringLiteral("TP_A-T/text/p0.html"));
    // Counts the entries directly below, "Start" and "Stop". References are not counted, which is
    // why "Start" further down has two children but a count of 1.
    EXPECT_EQ(root->ChildTopicCount, 2);
    EXPECT_EQ(Captions(root), (QStringList{QStringLiteral("Start"), QStringLiteral("Stop")}));
    const auto* start = static_cast<const TLxTopicsTreeItem*>(root->GetChild(0));
    EXPECT_EQ(start->Attribute, 7);
    EXPECT_EQ(start->PdfToc, 3);
    EXPECT_EQ(start->GetLangId(), 0x409u);
    EXPECT_EQ(start->TocId, 2);
    EXPECT_EQ(start->NaviId, QStringLiteral("P-01"));
    // The reference repeats the last entry; the row two levels too deep makes nothing.
    ASSERT_EQ(Captions(start), (QStringList{QStringLiteral("Power"), QStringLiteral("See power")}));
    const auto* power = static_cast<const TLxTopicsTreeItem*>(start->GetChild(0));
    const auto* reference = static_cast<const TLxTopicsTreeItem*>(start->GetChild(1));
    EXPECT_EQ(reference->Kind, lxtkREFERENCE);
    // The link is the very item made for row 3, not a copy, so the reference depends on that entry
    // staying alive in the tree.
    EXPECT_EQ(reference->LinkedItem, power);
    EXPECT_EQ(start->ChildTopicCount, 1);
    EXPECT_EQ(power->GetCount(), 0);
    EXPECT_EQ(reference->GetCount(), 0);

    QString url;
    ASSERT_TRUE(db.OpenRead(false));
    db.GetTocsTable()->GetFirstPageURL(QStringLiteral("TP_A-T"), url);
    db.Close();
    EXPECT_EQ(url, QStringLiteral("TP_A-T/text/p0.html"));
}

// The root caption is put together from the title, the book and the issue passed in, with the text
// of the root row as the fallback when no title is given.
TEST_F(LxDBTopicsDatabseTest, RootCaptionsTakeTitleBookAndIssue)
{
    struct Case {
        QString title;
        QString book;
        bool bookFirst;
        int docClass;
        QString caption;
    };
    // Without a title the row's own "Pump guide (Book 2)" is used, and book first moves its
    // trailing bracket to the front. With a title but no book, nothing is borrowed from the row,
    // so "Title" stays bare. The issue goes in front for class 1, giving "2020-5_Title", but not
    // for classes 0 and 3.
    const Case cases[] = {
        {QString(), QString(), false, 0, QStringLiteral("Pump guide (Book 2)")},
        {QString(), QString(), true, 0, QStringLiteral("(Book 2) Pump guide")},
        {QStringLiteral("Title"), QString(), true, 0, QStringLiteral("Title")},
        {QStringLiteral("Title"), QStringLiteral("B"), false, 0, QStringLiteral("Title (B)")},
        {QStringLiteral("Title"), QStringLiteral("B"), true, 0, QStringLiteral("(B) Title")},
        {QStringLiteral("Title"), QString(), false, 1, QStringLiteral("2020-5_Title")},
        {QStringLiteral("Title"), QString(), false, 3, QStringLiteral("Title")},
    };
    TLxDBTopicsDatabse db(Write(kTocs, {}));
    for (const Case& c : cases) {
        // A new tree for each case keeps the count at one; the database object and its file are
        // shared, so repeated reads are covered as well.
        TLxTopicsTreeCollection tree;
        db.GetTocsTable()->EnumTopics(QStringLiteral("K"), c.title, c.book, QStringLiteral("2020-5_"), 0, c.docClass, 0,
                                      0, &tree, c.bookFirst);
        ASSERT_EQ(tree.GetCount(), 1);
        EXPECT_EQ(tree.GetTopic(0)->Text, c.caption);
        EXPECT_EQ(tree.GetTopic(0)->BookFirst, c.bookFirst ? 0 : 1);
    }
}

TEST_F(LxDBTopicsDatabseTest, ContentsWithoutARootRowOrWithAnEarlyReferenceStillRead)
{
    // The first row has level 2 with no root above it and makes no item. The last row refers to id
    // 9, which no row has.
    TLxDBTopicsDatabse db(Write({{2, QStringLiteral("Orphan"), QString(), QStringLiteral("a.html"), 0},
                                 {1, QStringLiteral("Root"), QString(), QStringLiteral("r.html"), 0},
                                 {2, QStringLiteral("Ref"), QString(), QStringLiteral("r.html"), 9}},
                                {}));
    TLxTopicsTreeCollection tree;
    EXPECT_TRUE(db.GetTocsTable()->EnumTopics(QStringLiteral("K"), QString(), QString(), QString(), 0, 0, 0, 0, &tree,
                                              false));
    ASSERT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(tree.GetTopic(0)->Text, QStringLiteral("Root"));
    ASSERT_EQ(tree.GetTopic(0)->GetCount(), 1);
    // A reference whose target is not found still becomes an item, but with a null link. Code that
    // follows LinkedItem must therefore test it first.
    EXPECT_EQ(static_cast<const TLxTopicsTreeItem*>(tree.GetTopic(0)->GetChild(0))->LinkedItem, nullptr);

    // No first page: an empty URL; an empty table: False.
    QString url = QStringLiteral("old");
    ASSERT_TRUE(db.OpenRead(false));
    db.GetTocsTable()->GetFirstPageURL(QStringLiteral("K"), url);
    db.Close();
    // The address comes from the orphan row, the first in the table, even though that row made no
    // item in the tree.
    EXPECT_EQ(url, QStringLiteral("K/a.html"));
    const QString emptyFile = DbFile(QStringLiteral("E-T.osql"));
    // The table is made by hand with its columns but no rows, so the False below comes from the
    // lack of rows and not from a failing query.
    ASSERT_TRUE(RunSql(emptyFile, {QStringLiteral("CREATE TABLE TBL_TOCS (TOC_ID INTEGER, TOC_LEVEL INTEGER, TOC_TEXT TEXT, "
                                                  "TOC_NAVID TEXT, TOC_MURL TEXT, TOC_TOCID INTEGER);")}));
    TLxDBTopicsDatabse empty(emptyFile);
    EXPECT_FALSE(empty.GetTocsTable()->EnumTopics(QStringLiteral("K"), QString(), QString(), QString(), 0, 0, 0, 0,
                                                  &tree, false));
}

namespace {

// Fields are level, keyword, title, navigation id, alias, search words, index number and document.
// Level 1 rows with index number 0 are group headings; the other rows carry 1, 2 or 3, which
// decides which index they belong to. The doubled spaces, the repeated keyword and the change of
// case in "Pump" are there on purpose, to exercise the merging and cleaning of words.
const QList<fixture::IndexRow> kIndices = {
    {1, QStringLiteral("A"), QString(), QString(), QString(), QString(), 0, QString()},
    {1, QStringLiteral("P"), QStringLiteral("Guide"), QStringLiteral("G-0"), QString(), QString(), 0, QString()},
    {2, QStringLiteral("pump"), QStringLiteral("Guide"), QStringLiteral("G-1"), QStringLiteral("pump"),
     QStringLiteral(" extra  pump more "), 1, QString()},
    {2, QStringLiteral("Pump"), QStringLiteral("Guide"), QStringLiteral("G-2"), QString(), QString(), 1, QString()},
    {3, QStringLiteral("seal kit"), QStringLiteral("Guide"), QStringLiteral("G-3"), QStringLiteral("Seal set"),
     QStringLiteral(" seal\u007Fkit x "), 1, QString()},
    {2, QStringLiteral("alpha"), QStringLiteral("Guide"), QStringLiteral("G-4"), QString(), QString(), 3, QString()},
    {2, QStringLiteral("MOV K1"), QStringLiteral("Commands"), QStringLiteral("C-1"), QString(),
     QStringLiteral(" MOV\u007FK1 MOVE "), 2, QStringLiteral("Reference")},
    {2, QStringLiteral("MOVP"), QStringLiteral("Commands"), QStringLiteral("C-2"), QString(), QStringLiteral(" MOVP "),
     2, QString()},
    {1, QStringLiteral("Z"), QString(), QString(), QString(), QString(), 0, QString()},
};

} // namespace

TEST_F(LxDBTopicsDatabseTest, IndexRowsMergeByCaptionUnderTheirGroupHeadings)
{
    TLxDBTopicsDatabse db(Write({}, kIndices));
    TOstTreeItems tree;
    // The last argument picks the index: 1 takes the rows numbered 1 together with the headings
    // they need, while 0 further down takes every index.
    EXPECT_TRUE(db.GetIndicesTable()->EnumIndices(0x411, &tree, 1));
    // "A" never got a keyword and "Z" neither: only "P" shows.
    ASSERT_EQ(Captions(tree.GetRoot()), QStringList{QStringLiteral("P")});
    auto* group = static_cast<TLxIndicesTreeItem*>(tree.GetItem(0));
    EXPECT_EQ(group->KeywordKind, lxikGROUP);
    // "pump" and "Pump" differ in case alone and become one item, which keeps the spelling of the
    // first row.
    ASSERT_EQ(Captions(group), QStringList{QStringLiteral("pump")});
    auto* pump = static_cast<TLxIndicesTreeItem*>(group->GetChild(0));
    EXPECT_EQ(pump->KeywordKind, lxikKEYWORD);
    EXPECT_EQ(pump->GetLangId(), 0x411u);
    // Two rows of one keyword: one item with two targets. The alias equal to the keyword
    // adds nothing and the keyword listed again among the search words is cut out.
    ASSERT_EQ(pump->GetNaviLinks()->GetCount(), 2);
    const TLxIndicesNaviItem* link = pump->GetNaviLinks()->GetItem(0);
    EXPECT_EQ(link->Kind, 3); // the row id
    // The target carries the language passed to EnumIndices, since the rows themselves hold none.
    EXPECT_EQ(link->Value, 0x411);
    EXPECT_EQ(link->Title, QStringLiteral("Guide"));
    EXPECT_EQ(link->NaviId, QStringLiteral("G-1"));
    // The keyword comes first, then what is left of " extra  pump more " with the doubled space
    // closed up.
    EXPECT_EQ(link->Words, QStringLiteral("pump extra more"));
    EXPECT_EQ(pump->GetNaviLinks()->GetItem(1)->NaviId, QStringLiteral("G-2"));
    // The level 3 row follows "Pump", which was merged away, so it must hang under the item that
    // took that row in.
    ASSERT_EQ(Captions(pump), QStringList{QStringLiteral("seal kit")});
    auto* seal = static_cast<TLxIndicesTreeItem*>(pump->GetChild(0));
    // The keyword goes in with its inner space replaced, the alias "Seal set" follows with its
    // plain space because it differs from the keyword, and of the search words just "x" remains.
    EXPECT_EQ(seal->GetNaviLinks()->GetItem(0)->Words, QStringLiteral("seal") + kBlank + QStringLiteral("kit Seal set x"));

    // Every row: the keywords of the other indexes join in caption order.
    TOstTreeItems all;
    EXPECT_TRUE(db.GetIndicesTable()->EnumIndices(0x411, &all, 0));
    ASSERT_EQ(all.GetCount(), 1);
    // The rows arrive as pump, alpha, MOV K1, MOVP, so the order seen here comes from sorting on
    // insertion and not from the table.
    EXPECT_EQ(Captions(all.GetItem(0)),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("MOV K1"), QStringLiteral("MOVP"),
                           QStringLiteral("pump")}));
}

TEST_F(LxDBTopicsDatabseTest, CommandSearchFindsIndexEntries)
{
    const QString file = Write({}, kIndices);
    TLxDBTopicsDatabse db(file);
    TLxFindManualValues manual;
    manual.Caption = QStringLiteral("Commands manual");
    manual.LangId = 0x409;
    TLxFindedManager manager;
    // Starts as true so that the check after the first search proves the call resets it.
    bool timedOut = true;

    auto results = manager.NewSearch(false, msksCMD, false, 0, QString(), QStringLiteral("mov"), msksAND);
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    QString sql;
    group->MakeCommandStatement(0, msksAND, sql);
    // The lower-case "mov" finds both "MOV K1" and "MOVP": case does not count and the start of a
    // command is enough.
    EXPECT_EQ(db.GetIndicesTable()->FindCMDKeyword(results.get(), group, sql, manual, 60000, timedOut), 2);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(results->GetCount(), 2);
    const TLxFindedItem* mov = results->GetItem(0);
    EXPECT_EQ(mov->Head, QStringLiteral("MOV K1"));
    EXPECT_EQ(mov->Text, QStringLiteral("Reference"));
    EXPECT_EQ(mov->NavIds, QStringLiteral("C-1"));
    EXPECT_EQ(mov->SearchWords, QStringLiteral("MOV") + kBlank + QStringLiteral("K1 MOVE"));
    EXPECT_EQ(mov->Kind, msksCMD);
    // Hits of a typed search may be highlighted; hits of the kind=value list below get 0.
    EXPECT_EQ(mov->Highlightable, 1);
    EXPECT_EQ(results->GetItem(1)->Text, QStringLiteral("Commands")); // no document: the title

    // A kind=value list looks for exactly that command.
    auto list = manager.NewSearch(false, msksALL, true, 0, QString(), QStringLiteral("CMD=MOV K1"), msksAND);
    group = list->GetGroups()->GetItem(0);
    group->MakeCommandStatement(0, msksAND, sql);
    EXPECT_EQ(db.GetIndicesTable()->FindCMDKeyword(list.get(), group, sql, manual, 60000, timedOut), 1);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->NavIds, QStringLiteral("C-1"));
    EXPECT_EQ(list->GetItem(0)->Highlightable, 0);

    // The result limit stops the rows.
    auto limited = manager.NewSearch(false, msksCMD, false, 1, QString(), QStringLiteral("mov"), msksAND);
    group = limited->GetGroups()->GetItem(0);
    EXPECT_EQ(db.GetIndicesTable()->FindCMDKeyword(limited.get(), group, sql, manual, 60000, timedOut), 1);

    // An empty statement gives -1 and not 0, so a caller can tell a search that could not run from
    // one that found nothing.
    EXPECT_EQ(db.GetIndicesTable()->FindCMDKeyword(results.get(), group, QString(), manual, 0, timedOut), -1);
    const QString bad = QStringLiteral("SELECT NOTHING FROM TBL_INDICES;");
    EXPECT_EQ(db.GetIndicesTable()->FindCMDKeyword(results.get(), group, bad, manual, 0, timedOut), -1);
    // The failed query is logged with the method, the file and the statement, and the database
    // must be closed again even on this path.
    EXPECT_TRUE(LogHasQueryError(QStringLiteral("TLxDBTopicsIndicesTable.FindCMDKeyword"), file, bad));
    EXPECT_FALSE(db.IsOpen());
}

TEST(LxTopicsTreeCollectionTest, UpdateBracketsNestAndRebuildTheViewOnce)
{
    // Counts the rebuilds and notes the save-state flag as it stands during the rebuild, the
    // moment at which a real view would read it.
    struct Tree : TLxTopicsTreeCollection {
        int rebuilt = 0;
        bool restore = false;
        void UpdateView() override
        {
            ++rebuilt;
            restore = GetSaveViewState();
        }
    } tree;
    int& rebuilt = tree.rebuilt;
    bool& restore = tree.restore;
    tree.BeginUpdate(true);
    // The inner bracket asks for no saved state, yet the flag is still true at the rebuild: the
    // outer request wins.
    tree.BeginUpdate(false);
    tree.AddTopicItem(nullptr, 0, nullptr, lxtkTOP, 1, QString(), QString(), QStringLiteral("a"), 0);
    tree.EndUpdate();
    EXPECT_EQ(rebuilt, 0);
    // This call closes the outer bracket and brings the one rebuild.
    tree.EndUpdate();
    // One call too many must neither rebuild again nor push the count below zero, or the next
    // BeginUpdate would not open a bracket properly.
    tree.EndUpdate();
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(restore);
    EXPECT_EQ(tree.GetUpdateCount(), 0);
    tree.Clear();
    EXPECT_EQ(tree.GetCount(), 0);
}

TEST_F(LxDBTopicsDatabseTest, IndexItemsStandInTheUserLocalesOrder)
{
    TOstTreeItems tree;
    // Sorting by character code would give Apple, zone, écran, いぬ, アンテナ. The locale order instead
    // puts "écran" beside the plain e and sorts the two kana words by sound, a before i, whichever
    // script they use.
    for (const char* caption : {"zone", "いぬ", "Apple", "アンテナ", "écran", "APPLE"})
        KesFindOrAddIndexItem(&tree, nullptr, 0x409, lxikKEYWORD, QString::fromUtf8(caption));
    // "APPLE" merges into "Apple" without regard to case.
    EXPECT_EQ(Captions(tree.GetRoot()), (QStringList{QStringLiteral("Apple"), QStringLiteral("écran"),
                                                     QStringLiteral("zone"), QStringLiteral("アンテナ"),
                                                     QStringLiteral("いぬ")}));
}
