/*
 * These tests write small manual libraries to an index database, run the category and join table
 * queries on it, and compare the resulting trees, id lists and counts with hand-worked values.
 * Each test describes its manuals in a fixture::IndexLibrary, passes it through Write() and opens
 * a TLxDBIndexDatabse on the result. Category queries fill a TLxDocumentTreeCollection whose type
 * items carry a TLxCategoryTypeInfo, and the join queries take such a record to find the manuals
 * that share a group. The larger libraries use 1,001 entries to push the queries past one batch of
 * SQL terms.
 */
#include "IndexFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Shared library for the smaller tests. Library() builds a new value on every call, so a test may
// change its copy freely, but changing an entry here shifts the expected trees and counts of all
// the tests that call it.
class LxDBIndexCategoryTableTest : public IndexTest {
protected:
    // Pumps in English and Japanese: classes 0, 1 (dated, a class group) and 4 (dated).
    fixture::IndexLibrary Library()
    {
        fixture::IndexLibrary library;
        fixture::IndexManual m100 = Manual(100, QStringLiteral("M100"));
        // The first two rows differ only in their type and are stored with Wiring first. The
        // category tree is expected to list Safety first, so the order has to come from the query
        // and not from the input. The Valve row has no type: it shows up in the category tree as a
        // bare branch and adds nothing to the type tree.
        m100.Categories = {Category(QStringLiteral("Pump"), QStringLiteral("P1"), QStringLiteral("U1"),
                                    QStringLiteral("X1"), QStringLiteral("Wiring")),
                           Category(QStringLiteral("Pump"), QStringLiteral("P1"), QStringLiteral("U1"),
                                    QStringLiteral("X1"), QStringLiteral("Safety")),
                           Category(QStringLiteral("Valve"), QString(), QString(), QString(), QString())};
        m100.Illusts = {QStringLiteral("Wiring")};
        fixture::IndexManual m200 = Manual(200, QStringLiteral("M200"), fixture::LangEnglish, 1);
        // Year and month become the caption prefix: 2020 and 05 with the type Service give
        // "2020-05_Service".
        m200.IssueYear = QStringLiteral("2020");
        m200.IssueMonth = QStringLiteral("05");
        m200.Categories = {Category(QStringLiteral("Pump"), QStringLiteral("P1"), QStringLiteral("U1"),
                                    QStringLiteral("X1"), QStringLiteral("Service"))};
        // M300 has the same date and type as M200 but class 4 instead of 1, so the two share one
        // caption and test how both classes meet under "Class 4". Its second row leaves out the
        // second and fourth levels, which makes "U3" sit directly below "Pump".
        fixture::IndexManual m300 = Manual(300, QStringLiteral("M300"), fixture::LangEnglish, 4);
        m300.IssueYear = QStringLiteral("2020");
        m300.IssueMonth = QStringLiteral("05");
        m300.Categories = {Category(QStringLiteral("Pump"), QStringLiteral("P1"), QStringLiteral("U2"),
                                    QStringLiteral("X1"), QStringLiteral("Service")),
                           Category(QStringLiteral("Pump"), QString(), QStringLiteral("U3"), QString(),
                                    QStringLiteral("Setup"))};
        // The number is "m400" but the display text is "s400". The two differ so that the number
        // tree can show which one is used for the caption and which for sorting and linking.
        fixture::IndexManual m400 = Manual(400, QStringLiteral("m400"), fixture::LangJapanese);
        m400.Display = QStringLiteral("s400");
        m400.Categories = {Category(QStringLiteral("Pump"), QStringLiteral("P1"), QString(), QString(),
                                    QStringLiteral("Wiring"))};
        fixture::IndexManual hidden = Manual(500, QStringLiteral("M500"));
        // With status 2 this manual must not appear: no expected tree contains "Old" or id 500.
        hidden.Status = 2;
        hidden.Categories = {Category(QStringLiteral("Pump"), QString(), QString(), QString(), QStringLiteral("Old"))};
        library.Manuals = {m100, m200, m300, m400, hidden};
        return library;
    }
};

} // namespace

TEST_F(LxDBIndexCategoryTableTest, ProductTreeWithClassGroups)
{
    TLxDBIndexDatabse db(Write(Library()));
    const TLxLanguageSelection english = KesSingleLanguageSelection(0x409);
    // Read before the query because QueryCategory receives the illustration collection as an
    // argument. The IllustID of 1 expected on the Wiring item further down depends on it.
    db.ReadIllusts(english);
    // The view is rebuilt once, when the last bracket ends, with the state to restore
    // and with every item already linked.
    struct Tree : TLxDocumentTreeCollection {
        int views = 0;
        // Starting at -1 keeps "the view was never updated" apart from "it was updated with no
        // links filed", which would give 0.
        int linkedAtView = -1;
        void UpdateView() override
        {
            ++views;
            EXPECT_TRUE(GetSaveViewState());
            linkedAtView = 0;
            for (const char* type : {"Safety", "Wiring", "2020-05_Service", "2020-05_Setup"}) {
                // A caption without links yields a null pointer and adds nothing, so a missing one
                // shows up as a total below 5. The full sum is Safety 1, Wiring 1, Service 2 and
                // Setup 1.
                if (const TOstKeyObjectItems* linked = GetTypeLinks()->Find(QString::fromLatin1(type)))
                    linkedAtView += linked->GetCount();
            }
        }
    } tree;
    // References, not copies: UpdateView changes the members during the query, and the checks
    // afterwards must see the new values.
    int& views = tree.views;
    int& linkedAtView = tree.linkedAtView;
    // This leftover item is absent from the expected lines, so the query has to empty the tree
    // before filling it.
    tree.AddDocumentItem(nullptr, 0, QString(), 0, 0, 0, QStringLiteral("stale"), 0);
    TestLanguages languages;
    ASSERT_TRUE(db.GetCategoryTable()->QueryCategory(&languages, 0, db.GetIllustsCollection(), &tree, english));
    const QStringList expected = {
        QStringLiteral("Class 0"),
        QStringLiteral("  Pump"),
        QStringLiteral("    P1"),
        QStringLiteral("      U1"),
        QStringLiteral("        X1"),
        QStringLiteral("          Safety [100]"),
        QStringLiteral("          Wiring [100]"),
        QStringLiteral("  Valve"),
        QStringLiteral("Class 4"),
        QStringLiteral("  Pump"),
        QStringLiteral("    P1"),
        QStringLiteral("      Class 1"), // the class group takes the unit's place
        QStringLiteral("        X1"),
        QStringLiteral("          2020-05_Service [200]"),
        QStringLiteral("      U2"),
        QStringLiteral("        X1"),
        QStringLiteral("          2020-05_Service [300]"),
        QStringLiteral("    U3"),
        QStringLiteral("      2020-05_Setup [300]"),
    };
    EXPECT_EQ(TreeLines(tree.GetRoot()), expected);

    // The bracket closed once, after the link worker had filed every type item.
    EXPECT_EQ(views, 1);
    EXPECT_EQ(tree.GetUpdateCount(), 0);
    EXPECT_EQ(linkedAtView, 5); // every type item, the two Service items under one caption
    const TOstKeyObjectItems* service = tree.GetTypeLinks()->Find(QStringLiteral("2020-05_Service"));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetCount(), 2);

    // Walks Class 0, Pump, P1, U1, X1 and then the second child, since Safety sorts ahead of
    // Wiring. A wrong index would dereference the wrong node, so keep this chain in step with the
    // expected tree above.
    auto* wiring = static_cast<TLxDocumentTreeItem*>(tree.GetItem(0)->GetChild(0)->GetChild(0)->GetChild(0)->GetChild(0)->GetChild(1));
    TLxCategoryTypeInfo* info = wiring->GetTypeInfo();
    EXPECT_EQ(info->Flags, 1);
    EXPECT_EQ(info->LangID, 0x409);
    EXPECT_EQ(info->IllustID, 1);
    // The path joins the captions of the ancestors, class heading included, and leaves out the
    // type itself.
    EXPECT_EQ(info->PathText, QStringLiteral("Class 0 > Pump > P1 > U1 > X1"));
}

TEST_F(LxDBIndexCategoryTableTest, TwoLanguagesSplitTheTreeByLanguage)
{
    TLxDBIndexDatabse db(Write(Library()));
    TLxDocumentTreeCollection tree;
    TestLanguages languages;
    ASSERT_TRUE(db.GetCategoryTable()->QueryCategory(&languages, 0, nullptr, &tree,
                                                     KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411)));
    QStringList top;
    for (int i = 0; i < tree.GetCount(); ++i)
        top << static_cast<TOstTreeItem*>(tree.GetItem(i))->Text;
    // The Japanese row has no unit and no model, so it sorts first.
    EXPECT_EQ(top, (QStringList{QStringLiteral("分類 0"), QStringLiteral("Class 0"), QStringLiteral("Class 4")}));
    // Only the Japanese manual may hang below the first heading. Its empty third and fourth levels
    // are skipped, so the type follows "P1" directly. The extra parentheses keep the commas of the
    // braced list from being read as separate macro arguments.
    EXPECT_EQ(TreeLines(tree.GetItem(0)), (QStringList{QStringLiteral("Pump"), QStringLiteral("  P1"),
                                                        QStringLiteral("    Wiring [400]")}));
}

TEST_F(LxDBIndexCategoryTableTest, TypeAndNumberTrees)
{
    TLxDBIndexDatabse db(Write(Library()));
    TLxDocumentTreeCollection types;
    TestLanguages languages;
    ASSERT_TRUE(db.GetCategoryTable()->QueryTypes(&languages, 0, nullptr, &types,
                                                  KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411)));
    // Undated types are grouped by first letter, dated ones by year. Classes 1 and 4 share a
    // heading here too, so 200 and 300 end up in a single Service item.
    const QStringList expected = {
        QStringLiteral("Class 0"),
        QStringLiteral("  S"),
        QStringLiteral("    Safety [100]"),
        QStringLiteral("  W"),
        QStringLiteral("    Wiring [100,400]"), // one type item for both languages
        QStringLiteral("Class 4"),
        QStringLiteral("  2020"),
        QStringLiteral("    2020-05_Service [200,300]"),
        QStringLiteral("    2020-05_Setup [300]"),
    };
    EXPECT_EQ(TreeLines(types.GetRoot()), expected);
    // The merged Service item covers a class 1 and a class 4 manual, yet it reports class 1
    // although its heading reads "Class 4".
    EXPECT_EQ(static_cast<TLxDocumentTreeItem*>(types.GetItem(1)->GetChild(0)->GetChild(0))->DocClass, 1);

    TLxDocumentTreeCollection numbers;
    ASSERT_TRUE(db.GetCategoryTable()->QueryDocumentNos(KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411),
                                                        &numbers));
    // "s400" is filed under M and after M300, so letter and order follow the number "m400" without
    // regard to case, while the caption shows the display text. Dated manuals get the year and
    // month in front of their title.
    const QStringList numbered = {
        QStringLiteral("M"),
        QStringLiteral("  M100  Title M100 [100]"),
        QStringLiteral("  M200  2020-05_Title M200 [200]"),
        QStringLiteral("  M300  2020-05_Title M300 [300]"),
        QStringLiteral("  s400  Title m400 [400]"),
    };
    EXPECT_EQ(TreeLines(numbers.GetRoot()), numbered);
    auto* doc = static_cast<TLxDocumentTreeItem*>(numbers.GetItem(0)->GetChild(3));
    EXPECT_EQ(doc->Number, 400);
    // The link keeps the real number, not the display text shown in the caption.
    EXPECT_EQ(doc->LinkText, QStringLiteral("m400"));

    // Without a tree to fill, the query reports failure instead of using the null pointer.
    EXPECT_FALSE(db.GetCategoryTable()->QueryCategory(&languages, 0, nullptr, nullptr, KesSingleLanguageSelection(0x409)));
}

TEST_F(LxDBIndexCategoryTableTest, ModelTypesAndTickedTypes)
{
    TLxDBIndexDatabse db(Write(Library()));
    const TLxLanguageSelection pair = KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411);
    TLxReadAllManualCollection manuals;
    ASSERT_TRUE(db.GetManualTable()->EnumManualIDNoTitle(pair, &manuals));
    // Six is the number of visible rows that have a type: two of M100, one of M200, two of M300
    // and one of M400. The blank Valve type and the hidden manual are not in that sum.
    EXPECT_EQ(db.GetCategoryTable()->EnumManualModelList(pair, &manuals), 6);
    // The types are joined with slashes. Only their number and presence are checked, so the order
    // within the string is left open.
    const QStringList types = manuals.FindById(100)->ModelTypes.split(QLatin1Char('/'));
    EXPECT_EQ(types.size(), 2);
    EXPECT_TRUE(types.contains(QStringLiteral("Wiring")) && types.contains(QStringLiteral("Safety")));

    TLxCheckedModelTypes ticked;
    ticked.Mode = 1;
    // List 0 holds the ticks of the first language and list 1 those of the second, which is why
    // Wiring is ticked in both.
    ticked.GetList(0)->AddType(0, QStringLiteral("Wiring"));
    ticked.GetList(0)->AddType(4, QStringLiteral("2020-05_Service"));
    ticked.GetList(1)->AddType(0, QStringLiteral("Wiring"));
    TLxManualLangIDCollection ids;
    // English ticks find 100 and the class 1/4 pair; the second language's tick finds 400.
    EXPECT_EQ(db.GetCategoryTable()->EnumTypeNameManuals(pair, pair, &ids, &ticked), 4);
    // The ids from the first call are dropped so that the next count starts from an empty
    // collection. With English alone as the second argument, 400 falls away and 100, 200 and 300
    // remain.
    ids.Clear();
    EXPECT_EQ(db.GetCategoryTable()->EnumTypeNameManuals(pair, KesSingleLanguageSelection(0x409), &ids, &ticked), 3);

    QString sql;
    // Item 1 is the class 4 tick. Its caption is split back into year 2020, month 05 and the bare
    // type Service, and class 4 widens to classes 1 and 4, matching how the trees merge them.
    db.GetCategoryTable()->MakeTypeCondition(ticked.GetList(0)->GetItem(1), sql);
    EXPECT_EQ(sql, QStringLiteral("((CAT_DOCCL=1)OR(CAT_DOCCL=4))AND(CAT_ISSUEY='2020')AND(CAT_ISSUEM='05')AND"
                                  "(CAT_TYPE='Service')"));
}

TEST_F(LxDBIndexCategoryTableTest, ManyTickedTypesGoInBatches)
{
    // A single OR list of 1,001 terms is deeper than the engine parses.
    fixture::IndexLibrary library;
    TLxCheckedModelTypes ticked;
    ticked.Mode = 3;
    // Each manual has a type of its own and each type is ticked once, so a lost batch would lower
    // the total and the result must be exactly 1,001.
    for (int i = 0; i < 1001; ++i) {
        fixture::IndexManual m = Manual(i + 1, QStringLiteral("T%1").arg(i));
        m.Categories = {Category(QStringLiteral("P"), QString(), QString(), QString(), QStringLiteral("T%1").arg(i))};
        m.SeriesRow = false;
        library.Manuals.append(m);
        ticked.GetList(0)->AddType(0, QStringLiteral("T%1").arg(i));
    }
    TLxDBIndexDatabse db(Write(library));
    TLxManualLangIDCollection ids;
    EXPECT_EQ(db.GetCategoryTable()->EnumTypeNameManuals(KesSingleLanguageSelection(0x409),
                                                         KesSingleLanguageSelection(0x409), &ids, &ticked),
              1001);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(LxDBIndexCategoryTableTest, JoinedManualsOfATypeInOneAndTwoLanguages)
{
    fixture::IndexLibrary library;
    for (int id : {100, 500, 600, 700, 800}) {
        const bool japanese = id == 600 || id == 700;
        fixture::IndexManual m = Manual(id, QStringLiteral("M%1").arg(id), japanese ? fixture::LangJapanese : fixture::LangEnglish);
        // 100, 500 and 600 share group GA with their id as the order value; 700 and 800 stay
        // ungrouped.
        if (id <= 600)
            m.Joins = {fixture::IndexJoin{QStringLiteral("GA"), id, {QStringLiteral("Wiring"), QStringLiteral("Front")}}};
        library.Manuals.append(m);
    }
    library.Manuals[1].Joins.first().Order = 1; // 500 before 100 in the group
    TLxDBIndexDatabse db(Write(library));

    // Every call builds a new record, so results of one language selection cannot leak into the
    // next. The flag and language match what a category tree item carries in the first test.
    const auto joined = [&](const TLxLanguageSelection& selection) {
        TLxCategoryTypeInfo info;
        info.Flags = 1;
        info.LangID = 0x409;
        info.TypeText = QStringLiteral("Wiring");
        // 500 is not handed in, so it can only be reached through the group it shares with 100.
        // 700 is Japanese and still returned in both cases, while the Japanese partner 600 is
        // returned in neither.
        for (int id : {100, 700, 800})
            info.GetManualIDs()->Add(id);
        const int count = db.GetJoinsTable()->QueryJoinManuals(selection, &info);
        QList<int> ids;
        for (int i = 0; i < info.GetJoinManualIDs()->GetCount(); ++i)
            ids << info.GetJoinManualIDs()->GetItem(i);
        EXPECT_EQ(count, ids.size());
        return ids;
    };
    // One language: the group's manuals in their order, then the ungrouped ones by key.
    EXPECT_EQ(joined(KesSingleLanguageSelection(0x409)), (QList<int>{500, 100, 700, 800}));
    // Two languages: the first language's manuals, then the other language's.
    EXPECT_EQ(joined(KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411)), (QList<int>{800, 500, 100, 700}));
    EXPECT_EQ(db.GetJoinsTable()->QueryJoinManuals(KesSingleLanguageSelection(0x409), nullptr), 0);
}

TEST_F(LxDBIndexCategoryTableTest, TickedTypesReachJoinedManualsInBatchesOf500)
{
    // 1,001 ticked manuals, each with a partner in its own group: 1,001 ids and 1,001
    // groups, each in batches the engine can parse.
    fixture::IndexLibrary library;
    TLxManualLangIDCollection ids;
    for (int i = 0; i < 1001; ++i) {
        for (int partner : {0, 1}) {
            // Pair i gets the ids 2i+1 and 2i+2, so the ids run from 1 to 2002 without gaps or
            // duplicates.
            fixture::IndexManual m = Manual(2 * i + partner + 1, QStringLiteral("J%1_%2").arg(i).arg(partner));
            // The partner's own type is "Other", so it cannot match the ticked type itself and has
            // to be found through the group.
            m.Joins = {fixture::IndexJoin{QStringLiteral("G%1").arg(i), partner,
                                          {partner ? QStringLiteral("Other") : QStringLiteral("Wiring")}}};
            m.SeriesRow = false;
            library.Manuals.append(m);
        }
        // Only the first manual of each pair is passed in; the partners have to be added by the
        // call.
        ids.Add(2 * i + 1);
    }
    TLxDBIndexDatabse db(Write(library));
    TLxCheckedModelTypes ticked;
    ticked.Mode = 3;
    // Lower case on purpose: the stored type is "Wiring", so the comparison has to ignore case.
    ticked.GetList(0)->AddType(0, QStringLiteral("wiring"));
    const TLxLanguageSelection english = KesSingleLanguageSelection(0x409);
    // The return value counts the partners added, not the size of the collection: 1,001 ids go in,
    // 1,001 are added and 2,002 are held afterwards.
    EXPECT_EQ(db.GetJoinsTable()->EnumTypeNameManuals(english, english, &ids, &ticked), 1001);
    EXPECT_EQ(ids.GetCount(), 2002);
    EXPECT_TRUE(LogLines().isEmpty());

    // With no types ticked, the call finds nothing to add.
    TLxCheckedModelTypes none;
    EXPECT_EQ(db.GetJoinsTable()->EnumTypeNameManuals(english, english, &ids, &none), 0);
}

TEST_F(LxDBIndexCategoryTableTest, AManualInManyGroupsReachesEveryPartner)
{
    // One manual in 1,001 groups, each with a partner: the group terms go in batches.
    fixture::IndexLibrary library;
    fixture::IndexManual hub = Manual(1, QStringLiteral("HUB"));
    for (int i = 0; i < 1001; ++i) {
        const QString group = QStringLiteral("G%1").arg(i);
        hub.Joins.append(fixture::IndexJoin{group, 0, {QStringLiteral("Wiring")}});
        // Id 1 belongs to the hub, so the partners take 2 to 1002.
        fixture::IndexManual partner = Manual(i + 2, QStringLiteral("P%1").arg(i));
        partner.Joins = {fixture::IndexJoin{group, 1, {QStringLiteral("Other")}}};
        partner.SeriesRow = false;
        library.Manuals.append(partner);
    }
    library.Manuals.prepend(hub);
    TLxDBIndexDatabse db(Write(library));
    TLxCategoryTypeInfo info;
    info.Flags = 1;
    info.LangID = 0x409;
    info.TypeText = QStringLiteral("Wiring");
    info.GetManualIDs()->Add(1);
    // The hub itself plus its 1,001 partners. The hub is in every group but must be counted once.
    EXPECT_EQ(db.GetJoinsTable()->QueryJoinManuals(KesSingleLanguageSelection(0x409), &info), 1002);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(LxDBIndexCategoryTableTest, ATypeOfTheTypeTreeReachesThePartnersOfBothLanguages)
{
    // The type tree's records name no language: in two-language mode the join lookup
    // must not split the group by the language of the first row.
    fixture::IndexLibrary library;
    for (int id : {100, 500, 600, 601}) {
        fixture::IndexManual m = Manual(id, QStringLiteral("M%1").arg(id), id >= 600 ? fixture::LangJapanese : fixture::LangEnglish);
        // Only 100 and 600 get a category row, so the type tree lists just these two. 500 and 601
        // can be reached only through group GA.
        if (id == 100 || id == 600)
            m.Categories = {Category(QStringLiteral("Pump"), QString(), QString(), QString(), QStringLiteral("Wiring"))};
        m.Joins = {fixture::IndexJoin{QStringLiteral("GA"), id, {QStringLiteral("Wiring")}}};
        library.Manuals.append(m);
    }
    TLxDBIndexDatabse db(Write(library));
    const TLxLanguageSelection pair = KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411);
    TLxDocumentTreeCollection types;
    TestLanguages languages;
    ASSERT_TRUE(db.GetCategoryTable()->QueryTypes(&languages, 0, nullptr, &types, pair));
    ASSERT_EQ(TreeLines(types.GetRoot()),
              (QStringList{QStringLiteral("Class 0"), QStringLiteral("  W"), QStringLiteral("    Wiring [100,600]")}));
    // This record comes from a real tree item instead of being filled by hand, so the join lookup
    // gets exactly what the type tree produces: flag 0, language 0 and the ids 100 and 600.
    TLxCategoryTypeInfo* info = static_cast<TLxDocumentTreeItem*>(types.GetItem(0)->GetChild(0)->GetChild(0))->GetTypeInfo();
    EXPECT_EQ(info->TypeText, QStringLiteral("Wiring"));
    EXPECT_EQ(info->PathText, QStringLiteral("W"));
    EXPECT_EQ(info->Flags, 0);
    EXPECT_EQ(info->LangID, 0);

    db.GetJoinsTable()->QueryJoinManuals(pair, info);
    QList<int> ids;
    for (int i = 0; i < info->GetJoinManualIDs()->GetCount(); ++i)
        ids << info->GetJoinManualIDs()->GetItem(i);
    // Sorted because this test is about which manuals are found, not the order in which the lookup
    // returns them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{100, 500, 600, 601}));
}
