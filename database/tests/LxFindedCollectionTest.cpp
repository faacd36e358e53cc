/*
 * Checks how a search is set up from typed input and how it collects, orders, limits and hands out
 * its hits. Most tests build a search through the first helper, feed it hit records with AddHit
 * and read back the stored items. A score of 0 stands for an unranked hit, which is kept behind
 * the scored ones and out of the counter. Later tests follow a stored item further: its cut text,
 * its navigation target and its keyword list. Manual ordering and keyword references are checked
 * on their own collections.
 */
#include "LxFindedCollection.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The manager is a local and is gone when this returns, so the search outlives it. That is why
// Current is compared here: a caller has no manager left to ask. A Limit of 0 lets the tests add
// hits without reaching a limit.
std::unique_ptr<TLxFindedCollection> NewSearch(const QString& Input, int Limit = 0,
                                               TLxSearchKindStatus Kind = msksALL, bool ListMode = false)
{
    TLxFindedManager manager;
    auto search = manager.NewSearch(false, Kind, ListMode, Limit, QStringLiteral("LADDER"), Input, msksAND);
    EXPECT_EQ(manager.Current, search.get());
    return search;
}

// Head and Text get the same string, so a test can recognise a hit by either one. Fields not set
// here keep their defaults; tests that need navigation ids, a kind or a link flag set them on the
// returned copy.
TLxFindedHitRec Hit(const QString& Text, int Score)
{
    TLxFindedHitRec hit;
    hit.Manual = QStringLiteral("Manual");
    hit.Head = Text;
    hit.Text = Text;
    hit.Score = Score;
    return hit;
}

QStringList Texts(const TLxFindedCollection& Results)
{
    QStringList texts;
    for (int i = 0; i < Results.GetCount(); ++i)
        texts << Results.GetItem(i)->Text;
    return texts;
}

} // namespace

TEST(LxFindedCollectionTest, InputIsNormalisedAndParsed)
{
    // The input mixes a full-width P (U+FF30), two ideographic spaces (U+3000) and outer blanks.
    // The result has an ordinary P, one blank between the words and none at the ends, which yields
    // one group of two keywords.
    auto search = NewSearch(QStringLiteral(" \uFF30ump\u3000\u3000valve  "));
    EXPECT_EQ(search->Input, QStringLiteral("Pump valve"));
    ASSERT_EQ(search->GetGroups()->GetCount(), 1);
    EXPECT_EQ(search->GetGroups()->GetItem(0)->GetKeywords()->GetCount(), 2);

    // In an ID search each word is reduced to the upper-cased part before its "-": "ab-1.r2" gives
    // AB and "cd-3" gives CD.
    auto pages = NewSearch(QStringLiteral("ab-1.r2 cd-3"), 0, msksID);
    EXPECT_EQ(pages->PageIds, (QStringList{QStringLiteral("AB"), QStringLiteral("CD")}));
    EXPECT_EQ(pages->GetKindMask(), 16);
    // In list mode one input names several kinds, and the mask joins their bits: 1 + 2 + 4 + 16 =
    // 23, where 16 is the ID bit seen just above.
    auto list = NewSearch(QStringLiteral("ALL=a,ERR=12,CMD=MOV,ID=AB-1"), 0, msksALL, true);
    EXPECT_EQ(list->GetKindMask(), 1 | 2 | 4 | 16);
}

TEST(LxFindedCollectionTest, RankedHitsKeepScoreOrderAndUnrankedOnesFollow)
{
    auto search = NewSearch(QStringLiteral("x"));
    search->AddHit(Hit(QStringLiteral("u"), 0));
    search->AddHit(Hit(QStringLiteral("5a"), 5));
    search->AddHit(Hit(QStringLiteral("9"), 9));
    search->AddHit(Hit(QStringLiteral("5b"), 5));
    search->AddHit(Hit(QStringLiteral("7"), 7));
    // The hits arrive as 0, 5, 9, 5, 7. Equal scores keep their order of arrival, so "5a" stays
    // ahead of "5b", and the unranked "u" ends last although it came first.
    EXPECT_EQ(Texts(*search), (QStringList{QStringLiteral("9"), QStringLiteral("7"), QStringLiteral("5a"),
                                           QStringLiteral("5b"), QStringLiteral("u")}));
    // The unranked hit is not counted, so the total is 4 of 5 items. From 6 upwards there are two,
    // 9 and 7; a negative start simply covers every ranked hit.
    EXPECT_EQ(search->GetCounter()->Total, 4);
    EXPECT_EQ(search->GetCounter()->CountFrom(6), 2);
    EXPECT_EQ(search->GetCounter()->CountFrom(-3), 4);
    // A score past the histogram's room grows it.
    search->AddHit(Hit(QStringLiteral("big"), 1200));
    EXPECT_EQ(search->GetItem(0)->Text, QStringLiteral("big"));
    EXPECT_EQ(search->GetCounter()->GetCount(1200), 1);

    // Trimming cuts the list to the number of ranked hits. Six items are held and five are
    // counted, so only "u" goes and "5b" becomes the last one.
    search->TrimToCounter();
    EXPECT_EQ(search->GetCount(), 5);
    EXPECT_EQ(search->GetItem(4)->Text, QStringLiteral("5b"));
}

TEST(LxFindedCollectionTest, TheLimitRefusesHitsAndStopsRankedOnes)
{
    auto search = NewSearch(QStringLiteral("x"), 2);
    EXPECT_NE(search->AddHit(Hit(QStringLiteral("a"), 3)), nullptr);
    EXPECT_NE(search->AddHit(Hit(QStringLiteral("b"), 4)), nullptr);
    // Once two ranked hits fill the limit, a better score does not help: 9 is refused although 3
    // and 4 are held. The null result is how the caller learns that nothing was stored.
    EXPECT_EQ(search->AddHit(Hit(QStringLiteral("c"), 9)), nullptr);
    EXPECT_EQ(search->LimitReached, 1);
    EXPECT_EQ(Texts(*search), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(search->AddHit(Hit(QStringLiteral("u"), 0)), nullptr);

    // An unranked hit makes room for no one, but a ranked hit pushes unranked ones out.
    auto mixed = NewSearch(QStringLiteral("x"), 2);
    mixed->AddHit(Hit(QStringLiteral("u1"), 0));
    mixed->AddHit(Hit(QStringLiteral("u2"), 0));
    EXPECT_EQ(mixed->AddHit(Hit(QStringLiteral("u3"), 0)), nullptr);
    // The list is full, but only with unranked hits, so "r" is accepted and the last unranked one,
    // "u2", is dropped. LimitReached stays 0 because one ranked hit is still below the limit of 2.
    EXPECT_NE(mixed->AddHit(Hit(QStringLiteral("r"), 2)), nullptr);
    EXPECT_EQ(Texts(*mixed), (QStringList{QStringLiteral("r"), QStringLiteral("u1")}));
    EXPECT_EQ(mixed->LimitReached, 0);
}

TEST(LxFindedCollectionTest, HeadsAreCutAndPageHitsShowTheirIds)
{
    auto search = NewSearch(QStringLiteral("x"));
    TLxFindedHitRec page = Hit(QString(), 0);
    page.Head.clear();
    page.Text = QString(60, u'p');
    page.NavIds = QStringLiteral("AB-1");
    page.Kind = msksID;
    const TLxFindedItem* item = search->AddHit(page);
    // With no head given, the head is taken from the text: the first 50 of 60 characters plus
    // "...". The text is then emptied, so the same words are not held twice, and the navigation id
    // becomes the code.
    EXPECT_EQ(item->Head, QString(50, u'p') + QStringLiteral("..."));
    EXPECT_TRUE(item->Text.isEmpty());
    EXPECT_EQ(item->Code, QStringLiteral("AB-1"));
    EXPECT_EQ(item->IsPageHit, 1);

    TLxFindedHitRec longHead = Hit(QString(2001, u'h'), 0);
    // A head is cut at 2000 characters and gets three dots, hence 2003. The same head without a
    // manual name is left at its full 2001.
    EXPECT_EQ(search->AddHit(longHead)->Head.size(), 2003);
    longHead.Manual.clear();
    EXPECT_EQ(search->AddHit(longHead)->Head.size(), 2001);
}

TEST(LxFindedCollectionTest, ReleasingHandsHitsPageByPageAndDropsRedundantLinks)
{
    auto search = NewSearch(QStringLiteral("x"));
    for (int i = 0; i < 7; ++i) {
        TLxFindedHitRec hit = Hit(QStringLiteral("h%1").arg(i), 0);
        hit.NavIds = QStringLiteral("P-%1.A").arg(i);
        search->AddHit(hit);
    }
    // Two hits that continue h6: the first repeats its target, the second holds no ".".
    TLxFindedHitRec repeat = Hit(QStringLiteral("again"), 0);
    repeat.NavIds = QStringLiteral("p-6.a");
    repeat.Link = true;
    search->AddHit(repeat);
    TLxFindedHitRec plain = Hit(QStringLiteral("plain"), 0);
    plain.NavIds = QStringLiteral("P-7");
    plain.Link = true;
    search->AddHit(plain);
    EXPECT_EQ(search->HasLinked, 1);

    QList<int> indexes;
    QList<bool> firsts;
    int context = 0;
    auto callback = [&](void* Context, TLxFindedCollection* Collection, int Index, TLxFindedItem* Item, bool First) {
        EXPECT_EQ(Context, &context);
        EXPECT_EQ(Collection->GetItem(Index), Item);
        indexes << Index;
        firsts << First;
    };
    // The callback's First flag is true for the first item of the whole search, not for each page.
    // ReleasedCount remembers where the next call has to go on.
    EXPECT_EQ(search->ReleaseNextItems(4, callback, &context), 4);
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(firsts, (QList<bool>{true, false, false, false}));
    EXPECT_EQ(search->ReleasedCount, 4);
    // Five items are left: h4, h5, h6 and the two linked ones. "p-6.a" equals h6's target when
    // case is ignored, and "P-7" has no ".", so both are removed instead of being handed out.
    // Three are released and the collection shrinks from 9 to 7.
    EXPECT_EQ(search->ReleaseNextItems(50, callback, &context), 3);
    EXPECT_EQ(search->GetCount(), 7);
    EXPECT_EQ(search->ReleasedCount, 7);
    EXPECT_EQ(search->ReleaseNextItems(50, nullptr, nullptr), 0);
}

TEST(LxFindedCollectionTest, UserDocumentsAreSearchedAfterOtherManuals)
{
    TLxFindManualCollection manuals;
    // The user document is added first on purpose: it must still end up behind the two others,
    // which keep their own order. FirstUserDocIndex is then 2, and clearing the collection puts it
    // back to -1.
    manuals.AddManual(QStringLiteral("USR-A"), QStringLiteral("user"), false, 0, 3, 0x409, QString());
    manuals.AddManual(QStringLiteral("M1-B"), QStringLiteral("one"), true, 0, 1, 0x409, QStringLiteral("S"));
    manuals.AddManual(QStringLiteral("M2_A-C"), QStringLiteral("two"), false, 1, 0, 0x411, QString());
    ASSERT_EQ(manuals.GetCount(), 3);
    EXPECT_EQ(manuals.GetItem(0)->Caption, QStringLiteral("one"));
    EXPECT_EQ(manuals.GetItem(1)->Caption, QStringLiteral("two"));
    EXPECT_EQ(manuals.GetItem(2)->Caption, QStringLiteral("user"));
    EXPECT_EQ(manuals.FirstUserDocIndex, 2);
    // The version part does not count.
    EXPECT_EQ(manuals.IndexOfModel(QStringLiteral("m2_B-c")), 1);
    EXPECT_EQ(manuals.IndexOfModel(QStringLiteral("none")), -1);
    manuals.Clear();
    EXPECT_EQ(manuals.FirstUserDocIndex, -1);

    // References are looked up by position, so removing 5 from the copied list {5, 7} moves 7 from
    // index 1 to 0. Assigning from an item without references leaves a null list, not an empty
    // one.
    TLxKeywordIndexItem a;
    TLxKeywordIndexItem b;
    EXPECT_EQ(a.IndexOfReference(5), -1);
    a.AddReference(5);
    a.AddReference(7);
    b.AssignReferences(&a);
    EXPECT_EQ(b.IndexOfReference(7), 1);
    b.RemoveReference(5);
    EXPECT_EQ(b.IndexOfReference(7), 0);
    const TLxKeywordIndexItem none;
    b.AssignReferences(&none);
    EXPECT_EQ(b.GetReferences(), nullptr);
}

TEST(LxFindedCollectionTest, LongTextsAreCutAroundTheFirstKeyword)
{
    auto search = NewSearch(QStringLiteral("needle"));
    QString text(700, u'x');
    text.replace(350, 6, QStringLiteral("needle"));
    TLxFindedItem* item = search->AddHit(Hit(text, 0));
    const TLxFindedListItemLayout* layout = item->GetLayout();
    EXPECT_EQ(layout->LeadingEllipsis, 1);
    EXPECT_EQ(layout->TrailingEllipsis, 1);
    // The shown part starts at the keyword itself and is 200 characters long: 6 for "needle" and
    // 194 of the filler. Text is lost on both sides, so both ellipses are set.
    EXPECT_EQ(item->GetHitText(), QStringLiteral("needle") + QString(194, u'x'));
    EXPECT_TRUE(layout->CharFlags.empty());

    // A keyword within the first 200 characters keeps the start.
    QString early(300, u'y');
    early.replace(10, 6, QStringLiteral("needle"));
    TLxFindedItem* second = search->AddHit(Hit(early, 0));
    EXPECT_EQ(second->GetHitText(), early.left(200));
    EXPECT_EQ(second->GetLayout()->LeadingEllipsis, 0);
    EXPECT_EQ(second->GetLayout()->TrailingEllipsis, 1);
}

TEST(LxFindedCollectionTest, TitleHitsNavigateToTheirFirstKeywordOrHeading)
{
    auto search = NewSearch(QStringLiteral("valve"));
    // The markup word is added by hand, as it is what the layout looks for in the text when it
    // determines the first hit.
    search->GetGroups()->GetItem(0)->GetMarkupWords()->AddWord(QStringLiteral("valve"), true);

    // The first hit stands at offset 20: the last anchor at or before it is the target.
    TLxFindedHitRec anchored = Hit(QString(20, u'a') + QStringLiteral("valve"), 9);
    anchored.IsTitleHit = true;
    anchored.NavIds = QStringLiteral("T-1");
    // Each entry is a number and an id, parted by tabs. Taken as steps from one anchor to the
    // next, 5, 14 and 15 put the anchors at 5, 19 and 34, so T-1.B is the last one not past offset
    // 20. Taken as absolute offsets, T-1.C would be the answer.
    anchored.LineNavIds = QStringLiteral("5 T-1.A\t14 T-1.B\t15 T-1.C");
    TLxFindedItem* item = search->AddHit(anchored);
    EXPECT_EQ(item->TitleState, 1);
    // Building the layout finds the first hit and settles the target, which moves TitleState from
    // 1 to 2. The offset and the navigation id are read after it.
    item->GetLayout();
    EXPECT_EQ(item->FirstHitOffset, 20);
    EXPECT_EQ(item->TitleState, 2);
    EXPECT_EQ(item->GetNavigationID(), QStringLiteral("T-1.B"));

    // No keyword in the text: the deepest heading holding one, else the deepest heading.
    struct Case {
        QString heads;
        QString expected;
    };
    // Heading texts and heading ids are parallel lists, outermost first. "Valve types" holds the
    // keyword, so its id H-A wins over deeper headings; with "Pumps" no heading matches and the
    // deepest, H-C, is used.
    const Case cases[] = {
        {QStringLiteral("Valve types\tBody\tSeals"), QStringLiteral("H-A")},
        {QStringLiteral("Pumps\tBody\tSeals"), QStringLiteral("H-C")},
    };
    for (const Case& c : cases) {
        TLxFindedHitRec heading = Hit(QStringLiteral("nothing here"), 9);
        heading.IsTitleHit = true;
        heading.HeadText = c.heads;
        heading.HeadNavIds = QStringLiteral("H-A\tH-B\tH-C");
        TLxFindedItem* h = search->AddHit(heading);
        h->GetAllKeywordsText();
        h->GetLayout();
        EXPECT_EQ(h->GetNavigationID(), c.expected) << qPrintable(c.heads);
        EXPECT_EQ(h->TitleState, 2);
    }

    // A target that is one of the headings gives way to the text's own first id.
    TLxFindedHitRec onHeading = Hit(QStringLiteral("t"), 3);
    // The first id, H-B, is also a heading, so the target moves on to T-9, and the end id follows
    // it. With T-5 as the only id no heading is involved, and the end id comes from the line
    // anchor T-9.A.
    onHeading.HeadNavIds = QStringLiteral("h-a\tH-B");
    onHeading.NavIds = QStringLiteral("H-B\tT-9");
    onHeading.LineNavIds = QStringLiteral("4 T-9.A");
    TLxFindedItem* target = search->AddHit(onHeading);
    EXPECT_EQ(target->GetNavigationID(), QStringLiteral("H-B"));
    EXPECT_EQ(target->GetTargetNavigationID(), QStringLiteral("T-9"));
    EXPECT_EQ(target->GetEndNavigationID(), QStringLiteral("T-9"));
    onHeading.NavIds = QStringLiteral("T-5");
    EXPECT_EQ(search->AddHit(onHeading)->GetEndNavigationID(), QStringLiteral("T-9.A"));
}

TEST(LxFindedCollectionTest, AllKeywordsTextListsSearchWordsAndMarkupWordsOnce)
{
    auto search = NewSearch(QStringLiteral("pump valve"));
    TLxFindedHitRec hit = Hit(QStringLiteral("t"), 0);
    hit.SearchWords = QStringLiteral("MOV PUMP");
    TLxFindedItem* item = search->AddHit(hit);
    // The hit's own search words come first. "PUMP" and the typed "pump" count as the same word,
    // so one of them is left out, while "valve" is added.
    const QStringList words = item->GetAllKeywordsText().split(u' ');
    EXPECT_EQ(words.first(), QStringLiteral("MOV"));
    EXPECT_TRUE(words.contains(QStringLiteral("valve")));
    EXPECT_EQ(words.filter(QStringLiteral("pump"), Qt::CaseInsensitive).size(), 1);
}
