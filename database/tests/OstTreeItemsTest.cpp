/*
 * Pins down how a tree model of text items navigates, searches, moves, drops, saves and loads. The
 * fixture builds the same seven items before each test, and Layout flattens a tree into one
 * string, so that a single comparison covers order and nesting together. Moves and drops run as
 * tables of cases, every case starting from that same layout. The file tests compare the exact
 * bytes written and check that a refused file leaves the tree as it was. Items belong to their
 * tree: a pointer held by a test is dead once its item is freed or the tree cleared.
 */
#include "FolvaneTest.h"

#include "OstTreeItems.h"
#include "kesLxBase.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A model whose root is a tree item, as every model of the viewer makes it.
class ItemRootTree : public TOstTreeItems {
public:
    TOstCustomTreeItem* CreateRootItem() override { return new TOstTreeItem(this); }
};

TOstTreeItem* Add(TOstTreeItems& Tree, TOstCustomTreeItem* Parent, const char* Text)
{
    return static_cast<TOstTreeItem*>(Tree.AddItem(Parent, QString::fromLatin1(Text)));
}

// "A(a1 a2) B C": the texts of the children of Item, each followed by its own in brackets.
QString Layout(const TOstCustomTreeItem* Item)
{
    // Calls itself once per level, so it suits shallow trees; the deep-tree test walks its items
    // in a loop instead. An item with an empty text still takes its place and shows up as nothing
    // but its separator.
    QStringList parts;
    for (int i = 0; i < Item->GetCount(); ++i) {
        const auto* child = static_cast<const TOstTreeItem*>(Item->GetChild(i));
        parts << (child->GetCount() ? child->Text + u'(' + Layout(child) + u')' : child->Text);
    }
    return parts.join(u' ');
}

// A node that only carries its item: what the drag mapping reads of a drop node.
class ItemNode : public IOstTreeNode {
public:
    explicit ItemNode(TOstTreeItem* AItem) : item(AItem) {}
    TOstTreeItem* GetNodeItem() const override { return item; }
    void SetNodeItem(TOstTreeItem*) override {}
    QString GetFullText() const override { return QString(); }
    void SetFullText(const QString&) override {}
    QString GetNodeText() const override { return QString(); }
    void SetNodeText(const QString&) override {}
    bool GetNodeSelected() const override { return false; }
    void SetNodeSelected(bool) override {}
    bool GetNodeExpanded() const override { return false; }
    void SetNodeExpanded(bool) override {}
    void SetNodeImages(int, int) override {}
    // The node knows no parent, so the drag mapping has to take the drop parent from its own
    // argument.
    IOstTreeNode* GetParentNode() const override { return nullptr; }
    int GetNodeIndex() const override { return 0; }
    int GetChildNodeCount() const override { return 0; }
    IOstTreeNode* GetChildNode(int) const override { return nullptr; }
    TOstTreeItem* item;
};

class OstTreeItemsTest : public FolvaneTest {
protected:
    // A(a1 a2 a3) B C D
    void SetUp() override
    {
        FolvaneTest::SetUp();
        A = Add(tree, nullptr, "A");
        a1 = Add(tree, A, "a1");
        a2 = Add(tree, A, "a2");
        a3 = Add(tree, A, "a3");
        B = Add(tree, nullptr, "B");
        C = Add(tree, nullptr, "C");
        D = Add(tree, nullptr, "D");
    }
    QByteArray ReadBytes(const QString& Name)
    {
        // Opened without the Text flag, so that the \r\n pairs arrive as they stand in the file. A
        // file that cannot be opened reads as empty, which differs from each text expected here
        // and so fails the comparison.
        QFile f(Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteBytes(const QString& Name, const QByteArray& Bytes)
    {
        // WriteOnly truncates, so a short case leaves no tail of a longer one written under the
        // same name.
        QFile f(Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }
    TOstTreeItems tree;
    TOstTreeItem *A, *a1, *a2, *a3, *B, *C, *D;
};

} // namespace

TEST_F(OstTreeItemsTest, NavigationCountsTheRootAndWalksInPreOrder)
{
    EXPECT_EQ(Layout(tree.GetRoot()), QStringLiteral("A(a1 a2 a3) B C D"));
    EXPECT_EQ(A->GetLevel(), 1);
    EXPECT_EQ(a2->GetLevel(), 2);
    EXPECT_EQ(a2->GetIndex(), 1);
    EXPECT_TRUE(A->Folder); // it got children through AddChild
    EXPECT_FALSE(B->Folder);
    // Past its last child the walk climbs out of A to B, and backwards from B it goes down to A's
    // last descendant.
    EXPECT_EQ(a3->GetNext(), B);
    EXPECT_EQ(B->GetPrev(), a3);
    EXPECT_EQ(a1->GetPrev(), A);
    EXPECT_EQ(A->GetParentItem(), nullptr); // a plain root is no parent item
    EXPECT_EQ(tree.GetTotalCount(), 7);
    // The index counts from 0 in pre-order and leaves the root out: A 0, a1 1, a2 2, a3 3, B 4.
    // With seven items the valid range is 0 to 6.
    EXPECT_EQ(tree.GetAbsoluteItem(4), B);
    EXPECT_EQ(tree.GetAbsoluteItem(7), nullptr);
    EXPECT_EQ(tree.GetAbsoluteItem(-1), nullptr);
    EXPECT_EQ(A->ChildAfter(a3), nullptr);
    EXPECT_EQ(A->ChildBefore(a2), a1);
    EXPECT_EQ(A->ChildBefore(B), nullptr);
    EXPECT_TRUE(tree.Contains(a2));
    EXPECT_FALSE(A->ContainsItem(B, false));
    // With false the whole subtree counts, with true the direct children alone; a2 lies two levels
    // under the root.
    EXPECT_TRUE(tree.GetRoot()->ContainsItem(a2, false));
    EXPECT_FALSE(tree.GetRoot()->ContainsItem(a2, true));
    // The search ignores case, and a null start means the whole tree. Starting at B it does not
    // reach a1, which lies under A.
    EXPECT_EQ(tree.FindItemByText(QStringLiteral("A2"), nullptr), a2);
    EXPECT_EQ(tree.FindItemByText(QStringLiteral("a1"), B), nullptr);
    QString path;
    a2->GetPathText(QStringLiteral("/"), path);
    EXPECT_EQ(path, QStringLiteral("A/a2"));
}

TEST_F(OstTreeItemsTest, FindItemByPathWalksOneLevelPerSegment)
{
    TOstTreeItem* deep = Add(tree, a2, "x y");
    struct Case {
        const char* path;
        TOstTreeItem* found;
    };
    // Each segment is looked up, ignoring case, among the children of the item found before. So
    // a\A2\X Y goes through A and a2 to deep, while a2 by itself fails because it is no top-level
    // item. One separator at the end is dropped, and an empty path finds nothing.
    const std::vector<Case> cases = {
        {"A", A},          {"a", A},         {"A\\a2", a2},      {"a\\A2\\X Y", deep}, {"A\\a2\\", a2},
        {"a2", nullptr},   {"A\\zz", nullptr}, {"", nullptr},     {"B\\a2", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.FindItemByPath(QString::fromLatin1(c.path), QStringLiteral("\\")), c.found) << c.path;
    // Kind filters the siblings' search; two empty texts match.
    a3->Kind = 7;
    EXPECT_EQ(A->FindByText(QStringLiteral("A3"), 7, true, nullptr), a3);
    EXPECT_EQ(A->FindByText(QStringLiteral("A3"), 6, true, nullptr), nullptr);
    // With false the search goes below A's own children, where deep sits under a2; with true it
    // stops at them.
    EXPECT_EQ(A->FindByText(QStringLiteral("x Y"), 0, false, nullptr), deep);
    EXPECT_EQ(A->FindByText(QStringLiteral("x Y"), 0, true, nullptr), nullptr);
    a1->Text.clear();
    EXPECT_EQ(A->FindByText(QString(), 0, true, nullptr), a1);
}

TEST_F(OstTreeItemsTest, MoveToPlacesTheItemByMode)
{
    // The items and targets belong to the fixture's tree and lend their texts only. Each case
    // plays on a tree of its own, so one move cannot disturb the next.
    struct Case {
        const char* what;
        TOstTreeItem* item;
        TOstTreeItem* target;
        int mode;
        const char* layout;
    };
    // Mode 4 has to allow for the gap the item leaves in its own parent. For a1 before a3, taking
    // a1 out shifts a3 from index 2 to 1, so a1 goes in at 1 and gives a2 a1 a3; the old index 2
    // would give a2 a3 a1. Moving a3 up before a1 needs no such correction, nor does a move from
    // another parent.
    const std::vector<Case> cases = {
        {"last of the target's parent", a1, B, 0, "A(a2 a3) B C D a1"},
        {"first of the target's parent", D, B, 1, "D A(a1 a2 a3) B C"},
        {"last child of the target", B, a2, 2, "A(a1 a2(B) a3) C D"},
        {"first child of the target", C, A, 3, "A(C a1 a2 a3) B D"},
        {"before a later sibling", a1, a3, 4, "A(a2 a1 a3) B C D"},
        {"before the next sibling: in place", a1, a2, 4, "A(a1 a2 a3) B C D"},
        {"before an earlier sibling", a3, a1, 4, "A(a3 a1 a2) B C D"},
        {"before an item of another parent", D, a2, 4, "A(a1 D a2 a3) B C"},
        {"no target", a1, nullptr, 2, "A(a1 a2 a3) B C D"},
        {"a mode that is none", a1, B, 9, "A(a1 a2 a3) B C D"},
    };
    for (const Case& c : cases) {
        TOstTreeItems t;
        std::vector<TOstTreeItem*> items;
        TOstTreeItem* tA = Add(t, nullptr, "A");
        for (const char* name : {"a1", "a2", "a3"})
            Add(t, tA, name);
        for (const char* name : {"B", "C", "D"})
            Add(t, nullptr, name);
        // Finds the twin of a fixture item in t. The texts must stay unique even without regard to
        // case, because FindItemByText ignores it. Null stays null for the case without a target.
        auto find = [&](TOstTreeItem* Original) -> TOstTreeItem* {
            return Original ? t.FindItemByText(Original->Text, nullptr) : nullptr;
        };
        find(c.item)->MoveTo(find(c.target), c.mode);
        EXPECT_EQ(Layout(t.GetRoot()), QString::fromLatin1(c.layout)) << c.what;
    }
    // Modes 0, 1 and 4 need a parent of the target.
    a1->MoveTo(tree.GetRoot(), 0);
    // The root has no parent to place a1 in, so the call changes nothing.
    EXPECT_EQ(Layout(tree.GetRoot()), QStringLiteral("A(a1 a2 a3) B C D"));
}

TEST_F(OstTreeItemsTest, DropActionsMapOntoMoves)
{
    ItemNode nodeA(A), nodeA2(a2), nodeA3(a3), nodeB(B), nodeD(D);
    struct Case {
        const char* what;
        TOstTreeItem* item;
        ItemNode* drop;
        ItemNode* parent;
        TOstTreeViewDragDropAction action;
        const char* layout;
    };
    // No move mode means "after", so mtddaADDDROP has two forms: after a2 is the same as before
    // a3, and after a3, which has no next sibling, the same as last child of A. mtddaADDLASTPARENT
    // goes by the parent node, where null stands for the top level.
    const std::vector<Case> cases = {
        {"after a middle child", B, &nodeA2, &nodeA, mtddaADDDROP, "A(a1 a2 B a3) C D"},
        {"after the last child", B, &nodeA3, &nodeA, mtddaADDDROP, "A(a1 a2 a3 B) C D"},
        {"before the drop item", D, &nodeA2, &nodeA, mtddaINSERTDROP, "A(a1 D a2 a3) B C"},
        {"into the drop item", D, &nodeB, nullptr, mtddaADDLASTDROP, "A(a1 a2 a3) B(D) C"},
        {"last of the drop parent", B, &nodeA2, &nodeA, mtddaADDLASTPARENT, "A(a1 a2 a3 B) C D"},
        {"last of the top level", a1, nullptr, nullptr, mtddaADDLASTPARENT, "A(a2 a3) B C D a1"},
        {"no drop node", B, nullptr, nullptr, mtddaADDDROP, "A(a1 a2 a3) B C D"},
        {"no action", B, &nodeD, nullptr, mtddaNONE, "A(a1 a2 a3) B C D"},
    };
    for (const Case& c : cases) {
        // Each case from the same layout.
        for (TOstTreeItem* item : {B, C, D})
            item->MoveTo(tree.GetRoot(), 2);
        // Mode 2 appends, also within the same parent, so moving the items in sequence restores
        // their order. No case moves A, which therefore stays first.
        for (TOstTreeItem* item : {a1, a2, a3})
            item->MoveTo(A, 2);
        // Stops the test if the reset failed, as the next result would then say nothing about the
        // drop.
        ASSERT_EQ(Layout(tree.GetRoot()), QStringLiteral("A(a1 a2 a3) B C D"));
        c.item->MoveByDragDrop(c.drop, c.parent, c.action);
        EXPECT_EQ(Layout(tree.GetRoot()), QString::fromLatin1(c.layout)) << c.what;
    }
}

TEST_F(OstTreeItemsTest, InsertAndSiblingsComeFromTheModelsItemClass)
{
    TOstCustomTreeItem* before = tree.InsertItem(B, QStringLiteral("b0"));
    EXPECT_EQ(Layout(tree.GetRoot()), QStringLiteral("A(a1 a2 a3) b0 B C D"));
    // The static casts in these tests rest on the model making this class.
    EXPECT_NE(dynamic_cast<TOstTreeItem*>(before), nullptr);
    tree.AddSibling(a1);
    EXPECT_EQ(A->GetCount(), 4);
    tree.AddSibling(B); // B has no parent item: the top level
    EXPECT_EQ(tree.GetCount(), 6);
    // A freed item leaves its parent's list.
    delete a2;
    // The blank at the end is the separator before the nameless sibling that AddSibling appended.
    EXPECT_EQ(Layout(A), QStringLiteral("a1 a3 "));
    tree.Clear();
    EXPECT_EQ(tree.GetTotalCount(), 0);
}

TEST(OstShortenTextTest, KeepsUpToMaxLengthAndAddsTheEllipsis)
{
    const QString dots = QStringLiteral("...");
    EXPECT_EQ(OstShortenText(QStringLiteral("abcde"), dots, 5), QStringLiteral("abcde"));
    // The limit counts the kept text without the ellipsis, so the result can be longer than the
    // input: six characters become 5 + 3 = 8.
    EXPECT_EQ(OstShortenText(QStringLiteral("abcdef"), dots, 5), QStringLiteral("abcde..."));
    EXPECT_EQ(OstShortenText(QStringLiteral("abcdef"), dots, 0), QStringLiteral("abcdef"));
    EXPECT_EQ(OstShortenText(QStringLiteral("abcdef"), dots, -1), QStringLiteral("abcdef"));
}

TEST(OstIsPlainTreeNameTest, OnlyASingleNameIsTaken)
{
    for (const char* good : {"memo_1.xml", "ME-00af", "a.b"})
        EXPECT_TRUE(OstIsPlainTreeName(QString::fromLatin1(good), QStringLiteral("test"))) << good;
    // Two dots in a row are refused anywhere, even inside a..b, as are both slashes, the colon and
    // the tab.
    for (const char* bad : {"", "..", "a..b", "../x", "a/b", "a\\b", "c:x", "a\tb"})
        EXPECT_FALSE(OstIsPlainTreeName(QString::fromLatin1(bad), QStringLiteral("test"))) << bad;
}

TEST_F(OstTreeItemsTest, TheFileHoldsOneLinePerElementAndRoundTrips)
{
    A->Text = QStringLiteral("Tom & \"Jerry\" <1>");
    a2->Text = QStringLiteral("ß ü");
    const QString name = ScratchFolder() + QStringLiteral("/tree.xml");
    ASSERT_TRUE(tree.SaveToFile(name, QStringLiteral("tree")));
    // The byte order mark, the \r\n line ends and the space before the slash of a childless item
    // are all part of the format. ß and ü are written as plain UTF-8, C3 9F and C3 BC. A \x escape
    // takes in every hex digit that follows, so no digit or letter from a to f may stand right
    // behind one.
    const QByteArray expected = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<tree>\r\n"
                                "<item name=\"Tom &amp; &quot;Jerry&quot; &lt;1&gt;\">\r\n"
                                "<item name=\"a1\" />\r\n<item name=\"\xC3\x9F \xC3\xBC\" />\r\n<item name=\"a3\" />\r\n"
                                "</item>\r\n<item name=\"B\" />\r\n<item name=\"C\" />\r\n<item name=\"D\" />\r\n"
                                "</tree>\r\n";
    EXPECT_EQ(ReadBytes(name), expected);

    TOstTreeItems loaded;
    // The root name is compared without regard to case: TREE accepts the root element tree.
    ASSERT_TRUE(loaded.LoadFromFile(name, QStringLiteral("TREE"), true));
    EXPECT_EQ(Layout(loaded.GetRoot()), Layout(tree.GetRoot()));
    EXPECT_EQ(static_cast<TOstTreeItem*>(loaded.GetItem(0))->Text, A->Text);
    // Saved again, byte for byte the same.
    const QString again = ScratchFolder() + QStringLiteral("/again.xml");
    ASSERT_TRUE(loaded.SaveToFile(again, QStringLiteral("tree")));
    EXPECT_EQ(ReadBytes(again), expected);
    // Without ClearFirst the items are added.
    ASSERT_TRUE(loaded.LoadFromFile(name, QStringLiteral("tree"), false));
    EXPECT_EQ(loaded.GetCount(), 8);
}

TEST_F(OstTreeItemsTest, AnEmptyTreeWritesThreeLinesAndABadFileKeepsTheTree)
{
    TOstTreeItems empty;
    const QString name = ScratchFolder() + QStringLiteral("/empty.xml");
    EXPECT_FALSE(empty.SaveToFile(QString(), QString()));
    // An empty root name falls back to the class name as the root element.
    ASSERT_TRUE(empty.SaveToFile(name, QString()));
    EXPECT_EQ(ReadBytes(name), QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                          "<TOstTreeItems>\r\n</TOstTreeItems>\r\n"));
    // An empty file loads no items: false.
    EXPECT_FALSE(empty.LoadFromFile(name, QString(), true));
    EXPECT_EQ(empty.GetTotalCount(), 0);

    const QString before = Layout(tree.GetRoot());
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* root;
    };
    // The first case breaks off after two items could already be read; the second is complete but
    // has another root. Since ClearFirst is true in each call, the old tree survives only if it is
    // cleared after the new file has proved good.
    const std::vector<Case> cases = {
        {"cut short", "<?xml version=\"1.0\"?>\r\n<tree>\r\n<item name=\"x\">\r\n<item name=\"y\" />", "tree"},
        {"another root", "<?xml version=\"1.0\"?>\r\n<other>\r\n<item name=\"x\" />\r\n</other>\r\n", "tree"},
        {"not markup", "\x01\x02 garbage", "tree"},
    };
    for (const Case& c : cases) {
        const QString bad = ScratchFolder() + QStringLiteral("/bad.xml");
        WriteBytes(bad, c.bytes);
        EXPECT_FALSE(tree.LoadFromFile(bad, QString::fromLatin1(c.root), true)) << c.what;
        EXPECT_EQ(Layout(tree.GetRoot()), before) << c.what;
    }
    // No file at all is an empty tree.
    EXPECT_FALSE(tree.LoadFromFile(ScratchFolder() + QStringLiteral("/missing.xml"), QStringLiteral("tree"), false));
    EXPECT_EQ(Layout(tree.GetRoot()), before);
    // Unlike a damaged file, a missing one lets ClearFirst empty the tree, though the answer is
    // false in both cases.
    EXPECT_FALSE(tree.LoadFromFile(ScratchFolder() + QStringLiteral("/missing.xml"), QStringLiteral("tree"), true));
    EXPECT_EQ(tree.GetTotalCount(), 0);
}

// A user-data file nested far deeper than any user nests folders is refused as a damaged
// file is, with its reason logged; up to the bound it loads whole. A tree however deep
// is freed without taking the stack.
TEST_F(OstTreeItemsTest, ATreeFileNestedPastTheBoundIsRefusedAndDeepTreesAreFreed)
{
    // Builds Levels items inside one another with a leaf in the innermost, so the leaf sits at
    // level Levels + 1. The top-level item behind them shows whether reading goes on correctly
    // after the nest closes.
    const auto nested = [](int Levels) -> QByteArray {
        QByteArray text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<tree>\r\n";
        for (int i = 0; i < Levels; ++i)
            text += "<item name=\"f\">";
        text += "<item name=\"leaf\" />";
        for (int i = 0; i < Levels; ++i)
            text += "</item>";
        return text + "\r\n<item name=\"last\" />\r\n</tree>\r\n";
    };
    const QString name = ScratchFolder() + QStringLiteral("/nested.xml");
    const QString before = Layout(tree.GetRoot());
    for (const int levels : {OstTreeMaxLevels, OstTreeMaxLevels + 1, 300000}) {
        WriteBytes(name, nested(levels - 1));
        const bool fits = levels <= OstTreeMaxLevels;
        EXPECT_EQ(tree.LoadFromFile(name, QStringLiteral("tree"), true), fits) << levels;
        if (fits) {
            // There are levels - 1 folders, the leaf and the last item: for levels = 3 that is 2 +
            // 1 + 1 = 4.
            EXPECT_EQ(tree.GetTotalCount(), levels + 1);
            const TOstCustomTreeItem* item = tree.GetItem(0);
            while (item->GetCount() > 0)
                item = item->GetChild(0);
            EXPECT_EQ(static_cast<const TOstTreeItem*>(item)->Text, QStringLiteral("leaf"));
            EXPECT_EQ(item->GetLevel(), levels);
            EXPECT_EQ(static_cast<TOstTreeItem*>(tree.GetItem(1))->Text, QStringLiteral("last"));
            // The load replaced the fixture's items, so the layout is built anew: the refused
            // files of the next rounds are compared with it. Only A gets a valid pointer again.
            tree.Clear();
            A = Add(tree, nullptr, "A");
            Add(tree, A, "a1");
            Add(tree, A, "a2");
            Add(tree, A, "a3");
            for (const char* text : {"B", "C", "D"})
                Add(tree, nullptr, text);
        } else {
            EXPECT_EQ(Layout(tree.GetRoot()), before) << levels;
        }
    }
    QFile log(KesGetLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(QStringLiteral("Tree file refused, its items nest deeper than %1 levels - \"%2\"")
                                           .arg(OstTreeMaxLevels)
                                           .arg(name)
                                           .toUtf8()));

    // Made by hand 300,000 levels deep: cleared, and freed with its model.
    for (const bool clear : {true, false}) {
        auto deep = std::make_unique<TOstTreeItems>();
        TOstCustomTreeItem* item = nullptr;
        // Each item becomes the child of the one before, and the first, with a null parent, goes
        // to the top level. The last one's level thus equals the number of items.
        for (int i = 0; i < 300000; ++i)
            item = deep->AddNew(item);
        EXPECT_EQ(item->GetLevel(), 300000);
        if (clear) {
            deep->Clear();
            EXPECT_EQ(deep->GetTotalCount(), 0);
        }
        // After Clear this frees an empty model; otherwise the destructor has all the levels to
        // take down, so both ways are covered.
        deep.reset();
    }
}
