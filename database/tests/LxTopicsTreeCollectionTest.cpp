/*
 * Checks the topic tree and the keyword index tree through their own calls. The topic tests build
 * a small tree with Add, keep the returned items and then look them up by navigation id,
 * table-of-contents id, neighbouring chapter or PDF page. The expected answers depend on the order
 * in which items are added, since lookups and index numbers follow tree order. The keyword test
 * needs no fixture and adds captions out of order to see them merged and sorted.
 */
#include "FolvaneTest.h"

#include "LxTopicsTreeCollection.h"

#include <gtest/gtest.h>

namespace {

class TopicsTest : public FolvaneTest {
protected:
    // Language and page path are the same for every topic, and NaviId is passed twice, so topics
    // differ only in what the caller gives. The fixed path is why GetPagePath later ends in
    // "M1/p".
    TLxTopicsTreeItem* Add(TLxTopicsTreeItem* Parent, const char* NaviId, win::BYTE Kind = lxtkENTRY,
                           win::BYTE PdfToc = 0, TLxTopicsTreeItem* Linked = nullptr, std::int32_t TocId = 0)
    {
        return tree.AddTopicItem(Parent, 0x409, Linked, Kind, TocId, QStringLiteral("M1/p.htm"),
                                 QString::fromLatin1(NaviId), QString::fromLatin1(NaviId), PdfToc);
    }
    TLxTopicsTreeCollection tree;
};

} // namespace

TEST_F(TopicsTest, ATopicIsFoundWithinTheChapterOfItsNavigationId)
{
    TLxTopicsTreeItem* c1 = Add(nullptr, "C1", lxtkTOP);
    TLxTopicsTreeItem* t1 = Add(c1, "C1-1", lxtkENTRY, 0, nullptr, 11);
    TLxTopicsTreeItem* t2 = Add(t1, "C1-2", lxtkENTRY, 0, nullptr, 12);
    TLxTopicsTreeItem* alias = Add(c1, "C1-2", lxtkREFERENCE, 0, t2, 13);
    TLxTopicsTreeItem* c2 = Add(nullptr, "C2", lxtkTOP);
    TLxTopicsTreeItem* t3 = Add(c2, "C2-1");
    Add(c2, "C1-9"); // an id of another chapter, deeper down
    EXPECT_FALSE(alias->Visible);
    EXPECT_TRUE(t2->Visible);
    // Case does not matter and the ".3" after the id is tolerated. Both t2 and alias carry C1-2;
    // with a toc id of 0 the answer is t2, which comes first in tree order.
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("c1-2.3"), nullptr), t2);
    // A toc id other than 0 must match as well: 13 picks alias out of the two C1-2 items, and 99,
    // which no item has, gives null instead of falling back to t2.
    EXPECT_EQ(tree.FindTopic(13, QStringLiteral("C1-2"), nullptr), alias);
    EXPECT_EQ(tree.FindTopic(99, QStringLiteral("C1-2"), nullptr), nullptr);
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("C1-9"), nullptr), nullptr); // not in chapter C1
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("C3-1"), nullptr), nullptr);
    EXPECT_EQ(tree.FindTopic(0, QString(), nullptr), nullptr);
    // The current item that matches is the answer at once.
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("C1-2"), alias), alias);
    // A current item that does not match is no obstacle: t2 lies in C1, yet the search reaches t3
    // in C2.
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("C2-1"), t2), t3);

    EXPECT_EQ(tree.GetNextChapterNaviId(QStringLiteral("C1-2")), QStringLiteral("C2"));
    EXPECT_EQ(tree.GetNextChapterNaviId(QStringLiteral("C2")), QString());
    EXPECT_EQ(tree.GetPrevChapterNaviId(QStringLiteral("C2-1")), QStringLiteral("C1-2")); // deepest last of C1
    EXPECT_EQ(tree.GetPrevChapterNaviId(QStringLiteral("C1")), QString());
    EXPECT_EQ(tree.GetFirstNaviId(), QStringLiteral("C1"));
    EXPECT_EQ(tree.GetLastNaviId(), QStringLiteral("C1-9"));
    // In tree order C1 is 0, C1-1 is 1, t2 is 2 and alias is 3. Starting at 3 therefore skips t2
    // and returns alias.
    EXPECT_EQ(tree.IndexOfNaviId(QStringLiteral("C1-2.x"), 0), 2);
    EXPECT_EQ(tree.IndexOfNaviId(QStringLiteral("C1-2"), 3), 3);
    EXPECT_EQ(tree.IndexOfNaviId(QString(), 0), -1);
    QString path;
    t3->GetPagePath(path);
    EXPECT_EQ(path, QStringLiteral("C2/M1/p"));
    // Images: the manual, a topic without and with child topics.
    EXPECT_EQ(c1->ImageKind, 25);
    EXPECT_EQ(t2->ImageKind, 36);
    EXPECT_EQ(t2->StateKind, 1);
    // The count is set by hand, and UpdateNodeImages is called before StateKind is read; the state
    // becomes 3, against 1 for the childless t2.
    t1->ChildTopicCount = 1;
    t1->UpdateNodeImages(false);
    EXPECT_EQ(t1->StateKind, 3);
}

TEST_F(TopicsTest, APdfPageFindsTheNearestTopicBeforeIt)
{
    TLxTopicsTreeItem* book = Add(nullptr, "B7", lxtkTOP, 1);
    Add(book, "B7-PDF1", lxtkENTRY, 1);
    TLxTopicsTreeItem* p40 = Add(book, "B7-PDF40", lxtkENTRY, 1);
    TLxTopicsTreeItem* p60 = Add(book, "B7-PDF60", lxtkENTRY, 1);
    EXPECT_EQ(KesPdfPageOfNaviId(QStringLiteral("B7-PDF 57")), 57);
    EXPECT_EQ(KesPdfPageOfNaviId(QStringLiteral("B7-pdf57")), 0);
    // No topic stands for page 57. Of the pages 1, 40 and 60 the nearest one not beyond it is 40,
    // whereas 60 in the next check is an exact hit.
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("B7-PDF57"), nullptr), p40);
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("B7-PDF60"), nullptr), p60);
    EXPECT_EQ(tree.FindTopic(0, QStringLiteral("B7-X"), nullptr), book); // no page: the chapter
}

TEST(KeywordTest, KeywordsStayUniqueAndSorted)
{
    TLxIndicesTreeCollection tree;
    TLxIndicesTreeItem* b = KesFindOrAddIndexItem(&tree, nullptr, 0x409, lxikGROUP, QStringLiteral("b"));
    KesFindOrAddIndexItem(&tree, nullptr, 0x409, lxikGROUP, QStringLiteral("a"));
    KesFindOrAddIndexItem(&tree, nullptr, 0x409, lxikGROUP, QStringLiteral("c"));
    // "B" finds "b" despite the other case, language and kind, so no fourth item appears and the
    // first item keeps its own values.
    EXPECT_EQ(KesFindOrAddIndexItem(&tree, nullptr, 0x411, lxikKEYWORD, QStringLiteral("B")), b);
    EXPECT_EQ(b->GetLangId(), 0x409u); // unchanged
    ASSERT_EQ(tree.GetCount(), 3);
    QStringList order;
    for (int i = 0; i < tree.GetCount(); ++i)
        order << static_cast<TLxIndicesTreeItem*>(tree.GetItem(i))->Text;
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    TLxIndicesTreeItem* under = KesFindOrAddIndexItem(&tree, b, 0x409, lxikKEYWORD, QStringLiteral("x"));
    EXPECT_EQ(under->StateKind, 0); // a keyword without children shows no state
    b->UpdateNodeImages(false);
    EXPECT_EQ(b->StateKind, 3);
}
