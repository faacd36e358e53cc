/*
 * Exercises the document tree together with the background worker that files its leaves by text.
 * The first tests queue items with Request and check when the worker counts as idle, how
 * WaitWhileBusy treats the thread's messages and what happens when a tree or the worker goes away
 * early. The next ones set CheckState on an item, call ApplyCheckState and compare the whole tree,
 * then check sorting and the keeping of a saved order through CopyFrom. The last group writes
 * checks to check-list files and reads them back, with two type trees that lead from a type name
 * to its manuals. The worker is shared by the whole process, so tests wait for it to be idle
 * before they look at its results.
 */
#include "LxDocumentTreeCollection.h"

#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "kesLxFovIOManager.h"

#include "WinThreads.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Item = TLxDocumentTreeItem;

// A null Parent puts the item on the top level. In these tests level 7 is a type leaf, level 6 a
// numbered document, and the lower numbers are groupings.
Item* Add(TLxDocumentTreeCollection& Tree, Item* Parent, int Level, const QString& Caption, int DocClass)
{
    return Tree.AddDocumentItem(Parent, 0x409, QString(), 0, 0, Level, Caption, win::BYTE(DocClass));
}

// The number and the caption differ on purpose, so a match by number cannot pass by way of the
// caption. The manual id is also entered in the type info, as a real document would list it.
Item* AddNumbered(TLxDocumentTreeCollection& Tree, Item* Parent, const QString& Number, int ManualId, int DocClass)
{
    Item* item = Tree.AddDocumentItem(Parent, 0x409, Number, ManualId, 0, 6, Number + QStringLiteral(" caption"),
                                      win::BYTE(DocClass));
    item->GetTypeInfo()->GetManualIDs()->Add(ManualId);
    return item;
}

// Files every leaf with the link worker, as the fillers do, and waits for it.
void Link(TLxDocumentTreeCollection& Tree)
{
    TLxDocumentTypeLinkManager* manager = KesDocumentTypeLinkManager();
    for (TOstCustomTreeItem* it = Tree.GetRoot()->GetFirstChild(); it; it = it->GetNext())
        if (auto* item = static_cast<Item*>(it); item->Level == 7)
            manager->Request(Tree.GetTypeLinks(), item);
    // A failed ASSERT leaves this helper but not the calling test, which would then run on with
    // the links unfinished.
    ASSERT_TRUE(WaitUntil([&] { return !manager->IsBusy(); }, 5000));
}

QStringList Captions(const TOstCustomTreeItem* Parent)
{
    QStringList list;
    for (int i = 0; i < Parent->GetCount(); ++i)
        list << static_cast<Item*>(Parent->GetChild(i))->Text;
    return list;
}

// "caption=state" in pre-order.
QString States(const TLxDocumentTreeCollection& Tree)
{
    QStringList list;
    for (TOstCustomTreeItem* it = Tree.GetRoot()->GetFirstChild(); it; it = it->GetNext())
        list << static_cast<Item*>(it)->Text + u'=' + QString::number(static_cast<Item*>(it)->CheckState);
    return list.join(u' ');
}

} // namespace

TEST(DocumentTypeLinkTest, TheWorkerIsBusyUntilTheLastItemIsFiledAndSameTextsShareOneList)
{
    TLxDocumentTypeLinkManager* manager = KesDocumentTypeLinkManager();
    // Requests left by an earlier test would keep the shared worker busy, so the queue is emptied
    // and the item in hand awaited first.
    manager->ClearQueue();
    ASSERT_TRUE(WaitUntil([&] { return !manager->IsBusy(); }, 5000));
    // An empty fill queues nothing: idle at once.
    EXPECT_FALSE(manager->IsBusy());

    TLxDocumentTreeCollection tree;
    Item* group = Add(tree, nullptr, 5, QStringLiteral("Group"), 2);
    // 2000 leaves over 50 texts give 40 leaves for each text, the count checked for "type 7"
    // below.
    for (int i = 0; i < 2000; ++i)
        Add(tree, group, 7, QStringLiteral("Type %1").arg(i % 50), 2);
    Item* abc = Add(tree, group, 7, QStringLiteral("Abc"), 2);
    Item* upper = Add(tree, group, 7, QStringLiteral("ABC"), 2);
    for (TOstCustomTreeItem* it = group->GetFirstChild(); it; it = it->GetNextSibling())
        manager->Request(tree.GetTypeLinks(), static_cast<Item*>(it));
    // Requests without a collection or without an item must be dropped. If they stayed in the
    // queue, the count would not return to 0.
    manager->Request(nullptr, abc);
    manager->Request(tree.GetTypeLinks(), nullptr);
    // The first time the worker answers idle, every item has been filed already.
    int filed = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The index is read after the worker has become idle, because until then the worker
            // may still be writing to it.
            if (manager->IsBusy())
                return false;
            const TOstKeyObjectItems* last = tree.GetTypeLinks()->Find(QStringLiteral("abc"));
            filed = last ? last->GetCount() : 0;
            return true;
        },
        5000));
    EXPECT_EQ(filed, 2);
    EXPECT_EQ(manager->GetQueueCount(), 0);
    TOstKeyObjectItems* same = tree.GetTypeLinks()->FindItemsOf(abc);
    ASSERT_NE(same, nullptr);
    ASSERT_EQ(same->GetCount(), 2);
    // Items of one text stand in the order they were requested, and each points back to the shared
    // list through LinkList.
    EXPECT_EQ(same->GetItem(0), abc);
    EXPECT_EQ(same->GetItem(1), upper);
    EXPECT_EQ(abc->LinkList, same);
    EXPECT_EQ(upper->LinkList, same);
    EXPECT_EQ(tree.GetTypeLinks()->Find(QStringLiteral("type 7"))->GetCount(), 40);
    // The group was never requested, so it has no list; callers must expect null here.
    EXPECT_EQ(tree.GetTypeLinks()->FindItemsOf(group), nullptr);

    // A second fill empties the queue and the index before it queues anew.
    tree.GetTypeLinks()->Clear();
    manager->ClearQueue();
    EXPECT_EQ(manager->GetQueueCount(), 0);
    EXPECT_EQ(tree.GetTypeLinks()->FindItemsOf(abc), nullptr);
}

// Holds the worker inside its first filing until the gate opens, for two seconds at most.
class TGatedLinks : public TLxDocumentTypeLinkCollection {
public:
    // Atomic because the worker polls it while another thread sets it.
    std::atomic<bool> Open{false};
    TOstKeyObjectItems* CreateItems(const QString& Key) override
    {
        for (int i = 0; i < 2000 && !Open; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Leaves the gate open, so that just the first new text is held up and later ones pass
        // straight through.
        Open = true;
        return TLxDocumentTypeLinkCollection::CreateItems(Key);
    }
};

TEST(DocumentTypeLinkTest, WaitingWhileBusyHandlesTheThreadsMessagesOnlyWhenLongAndEndsWithEveryItemFiled)
{
    TLxDocumentTypeLinkManager* manager = KesDocumentTypeLinkManager();
    ASSERT_TRUE(WaitUntil([&] { return !manager->IsBusy(); }, 5000));
    // Idle: no wait at all.
    manager->WaitWhileBusy(10);

    TLxDocumentTreeCollection tree;
    Item* group = Add(tree, nullptr, 5, QStringLiteral("Group"), 2);
    // A short wait leaves the thread's messages (and what they would paint) to its loop.
    {
        // The collection lives in this block, so the worker must have finished with it before the
        // block ends; WaitWhileBusy and the join below see to that.
        TGatedLinks quick;
        bool handled = false;
        // Posted before the wait begins, so the message is already pending and would be handled if
        // the wait ran the message loop.
        ASSERT_TRUE(win::PostToMainThread([&] { handled = true; }));
        manager->Request(&quick, Add(tree, group, 7, QStringLiteral("Quick"), 2));
        // The main thread is about to block in the wait, so the gate has to be opened from another
        // thread.
        std::thread opener([&quick] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            quick.Open = true;
        });
        const auto begun = std::chrono::steady_clock::now();
        manager->WaitWhileBusy(10);
        const auto waited = std::chrono::steady_clock::now() - begun;
        opener.join();
        EXPECT_FALSE(manager->IsBusy());
        EXPECT_NE(quick.Find(QStringLiteral("quick")), nullptr);
        // On a slow machine the wait may grow long enough to handle messages, which is allowed.
        // The check is therefore made just when it stayed under 90 ms.
        if (waited < std::chrono::milliseconds(90)) {
            EXPECT_FALSE(handled);
        }
        // The posted message holds a reference to the local flag, so it must run before the block
        // ends; left pending, it would later write to a variable that is gone.
        ASSERT_TRUE(WaitUntil([&] { return handled; }, kWaitMs, WaitPump::Messages));
    }

    TGatedLinks links;
    // 200 leaves over 20 texts give the 10 for "type 19" checked at the end.
    for (int i = 0; i < 200; ++i)
        manager->Request(&links, Add(tree, group, 7, QStringLiteral("Type %1").arg(i % 20), 2));
    // Only a message handled during the wait lets the worker on in time.
    bool opened = false;
    // Here the gate depends on the message itself. If the wait never handled messages, the gate
    // would open by its own time limit and "opened" would still be false.
    ASSERT_TRUE(win::PostToMainThread([&] {
        opened = true;
        links.Open = true;
    }));
    manager->WaitWhileBusy(10);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_EQ(manager->GetQueueCount(), 0);
    ASSERT_NE(links.Find(QStringLiteral("type 19")), nullptr);
    EXPECT_EQ(links.Find(QStringLiteral("type 19"))->GetCount(), 10);
}

TEST(DocumentTypeLinkTest, ATreeFreedOrTheWorkerEndedWhileItRunsLeavesNothingBehind)
{
    TLxDocumentTypeLinkManager* manager = KesDocumentTypeLinkManager();
    auto tree = std::make_unique<TLxDocumentTreeCollection>();
    // Many requests make it likely that the worker is still in the middle of them when the tree is
    // freed.
    for (int i = 0; i < 3000; ++i)
        manager->Request(tree->GetTypeLinks(), Add(*tree, nullptr, 7, QStringLiteral("T%1").arg(i % 7), 0));
    // The tree waits for the worker before its items go (the sanitizer build sees any
    // later touch).
    tree.reset();
    EXPECT_FALSE(manager->IsBusy());

    // Ending the worker with requests queued drops them; the next use starts a new one.
    TLxDocumentTreeCollection other;
    for (int i = 0; i < 3000; ++i)
        manager->Request(other.GetTypeLinks(), Add(other, nullptr, 7, QStringLiteral("T%1").arg(i % 7), 0));
    // The old pointer is dead after this call, so the test goes on with the one fetched anew.
    KesFreeDocumentTypeLinkManager();
    // KesFindDocumentTypeLinkManager reports the worker without making one, whereas
    // KesDocumentTypeLinkManager starts one when there is none.
    EXPECT_EQ(KesFindDocumentTypeLinkManager(), nullptr);
    TLxDocumentTypeLinkManager* next = KesDocumentTypeLinkManager();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->IsBusy());
    Item* late = Add(other, nullptr, 7, QStringLiteral("Late"), 0);
    next->Request(other.GetTypeLinks(), late);
    ASSERT_TRUE(WaitUntil([&] { return !next->IsBusy(); }, 5000));
    EXPECT_NE(other.GetTypeLinks()->FindItemsOf(late), nullptr);
}

TEST(DocumentTreeCheckTest, ChecksSpreadDownAndParentsFollowInThreeStates)
{
    TLxDocumentTreeCollection tree;
    Item* cls = Add(tree, nullptr, 0, QStringLiteral("Class"), 2);
    Item* g1 = Add(tree, cls, 5, QStringLiteral("G1"), 2);
    Item* a = Add(tree, g1, 7, QStringLiteral("A"), 2);
    Item* b = Add(tree, g1, 7, QStringLiteral("B"), 2);
    Item* g2 = Add(tree, cls, 5, QStringLiteral("G2"), 2);
    Add(tree, g2, 7, QStringLiteral("C"), 2);
    // In class 2 a leaf and a group show the same image: 9 unchecked, 11 partly and 13 fully
    // checked, as the steps below show.
    EXPECT_EQ(a->ImageKind, 9);
    EXPECT_EQ(g1->ImageKind, 9);

    // Setting the field changes this item alone. ApplyCheckState then carries it down to the
    // children, corrects the parents and refreshes the image and state kinds.
    a->CheckState = 2;
    tree.ApplyCheckState(a);
    EXPECT_EQ(States(tree), QStringLiteral("Class=1 G1=1 A=2 B=0 G2=0 C=0"));
    EXPECT_EQ(a->ImageKind, 13);
    EXPECT_EQ(a->StateKind, 1);
    EXPECT_EQ(g1->ImageKind, 11);
    EXPECT_EQ(g1->StateKind, 3);
    b->CheckState = 2;
    tree.ApplyCheckState(b);
    // With B checked too, G1 is full and goes from 1 to 2, but the class stays at 1 because G2 is
    // still empty.
    EXPECT_EQ(States(tree), QStringLiteral("Class=1 G1=2 A=2 B=2 G2=0 C=0"));
    // A group passes the check to all its leaves; the class follows.
    g2->CheckState = 2;
    tree.ApplyCheckState(g2);
    EXPECT_EQ(States(tree), QStringLiteral("Class=2 G1=2 A=2 B=2 G2=2 C=2"));
    // Unchecking travels down through both groups to every leaf, just as checking does.
    cls->CheckState = 0;
    tree.ApplyCheckState(cls);
    EXPECT_EQ(States(tree), QStringLiteral("Class=0 G1=0 A=0 B=0 G2=0 C=0"));

    // By text in every class that matches, the names set remembered.
    QStringList names;
    // The arguments are class, text, names already handled, new state and manual id, and the
    // result is the number of items set. The lower-case "c" finds "C", and its parents are updated
    // in the same call.
    EXPECT_EQ(tree.SetCheckState(2, QStringLiteral("c"), &names, 2, 0), 1);
    EXPECT_EQ(names, QStringList{QStringLiteral("C")});
    // No item has class 5, so nothing matches even though the text "A" exists.
    EXPECT_EQ(tree.SetCheckState(5, QStringLiteral("A"), nullptr, 2, 0), 0);
    EXPECT_EQ(tree.SetCheckState(2, QStringLiteral("C"), &names, 0, 0), 0); // seen, not 2: skipped
    // With neither a text nor a manual id there is nothing to look for, and an empty text must not
    // match everything.
    EXPECT_EQ(tree.SetCheckState(2, QString(), nullptr, 2, 0), 0);
    EXPECT_EQ(States(tree), QStringLiteral("Class=1 G1=0 A=0 B=0 G2=2 C=2"));

    // Icon mode shows plain icons.
    tree.SetState(true);
    // The leaf and the group that shared image 9 in check mode now have images of their own.
    EXPECT_EQ(a->ImageKind, 1);
    EXPECT_EQ(g1->ImageKind, 21);
    tree.UncheckAllItems();
    EXPECT_EQ(States(tree), QStringLiteral("Class=0 G1=0 A=0 B=0 G2=0 C=0"));
}

TEST(DocumentTreeCheckTest, AProductTreeChecksEveryItemOfTheSameTypeAndPairedClass)
{
    TLxDocumentTreeCollection tree;
    tree.TypeKind = mttkPRODUCT;
    Item* p1 = Add(tree, nullptr, 1, QStringLiteral("Pumps"), 1);
    Item* t1 = Add(tree, p1, 7, QStringLiteral("PX-1"), 1);
    Add(tree, p1, 7, QStringLiteral("PX-2"), 1);
    Item* p2 = Add(tree, nullptr, 1, QStringLiteral("Spares"), 4);
    Item* t2 = Add(tree, p2, 7, QStringLiteral("px-1"), 4); // the pair 1/4 counts as one class
    Item* p3 = Add(tree, nullptr, 1, QStringLiteral("Service"), 2);
    Item* t3 = Add(tree, p3, 7, QStringLiteral("PX-1"), 2);
    // Filing gives the leaves of one text their shared list before the check is applied; PX-1 and
    // px-1 land together because case does not count.
    Link(tree);

    t1->CheckState = 2;
    tree.ApplyCheckState(t1);
    EXPECT_EQ(t2->CheckState, 2);
    // Its only leaf was checked by the spreading, so the second product is full, while "Pumps"
    // stays at 1 because PX-2 is still open.
    EXPECT_EQ(p2->CheckState, 2);
    EXPECT_EQ(p1->CheckState, 1);
    // The same text in class 2 is left alone: class 2 belongs to no pair with class 1.
    EXPECT_EQ(t3->CheckState, 0);

    // A type tree does not spread.
    tree.UncheckAllItems();
    tree.TypeKind = mttkTYPES;
    t1->CheckState = 2;
    tree.ApplyCheckState(t1);
    EXPECT_EQ(t2->CheckState, 0);

    TLxDBRecordIDList ids;
    t1->GetTypeInfo()->GetManualIDs()->Add(11);
    t2->GetTypeInfo()->GetManualIDs()->Add(12);
    // Manual 11 is entered on both leaves so that the list below shows it is collected once.
    t2->GetTypeInfo()->GetManualIDs()->Add(11);
    t3->GetTypeInfo()->GetManualIDs()->Add(13);
    // Asking for class 1 also takes in class 4, so 11 comes from the first leaf and 12 from the
    // second. The 13 of the class 2 leaf stays out, and a text nobody has gives False.
    EXPECT_TRUE(tree.CollectSameTypeManualIds(1, QStringLiteral("Px-1"), &ids));
    ASSERT_EQ(ids.GetCount(), 2);
    EXPECT_EQ(ids.GetItem(0), 11);
    EXPECT_EQ(ids.GetItem(1), 12);
    EXPECT_FALSE(tree.CollectSameTypeManualIds(1, QStringLiteral("none"), &ids));
}

TEST(DocumentTreeSortTest, LevelsAreArrangedByClassTextAndIssueNewestFirst)
{
    TLxDocumentTreeCollection tree;
    Item* manuals = Add(tree, nullptr, 0, QStringLiteral("Manuals"), 0);
    Item* news = Add(tree, nullptr, 0, QStringLiteral("News"), 3);
    Item* bulletins = Add(tree, nullptr, 0, QStringLiteral("Bulletins"), 2);
    Item* dated = Add(tree, bulletins, 5, QStringLiteral("Dated"), 2);
    // Mixes two issues, two captions within one issue and an undated text, in an order that is
    // wrong for each rule.
    for (const char* text : {"2021-3_A", "X", "2019-12_B", "2021-3_C"})
        Add(tree, dated, 7, QString::fromLatin1(text), 2);
    Add(tree, bulletins, 5, QStringLiteral("Alpha"), 2)->Folder = true;
    Add(tree, manuals, 7, QStringLiteral("b"), 0);
    Add(tree, manuals, 7, QStringLiteral("A"), 0);
    Add(tree, manuals, 5, QStringLiteral("Z group"), 0);
    // The last child is the group added just before, so the leaf goes into "Z group" and not
    // beside it.
    Add(tree, manuals->GetLastChild() ? static_cast<Item*>(manuals->GetLastChild()) : nullptr, 7, QStringLiteral("z"), 0);
    Add(tree, manuals, 5, QStringLiteral("K group"), 0);
    Add(tree, static_cast<Item*>(manuals->GetLastChild()), 7, QStringLiteral("k"), 0);
    Add(tree, news, 7, QStringLiteral("n"), 3);

    // With no saved order to follow, the call just sorts. It works on the tree in place, so the
    // item pointers taken above stay valid.
    EXPECT_TRUE(tree.CopyFrom(nullptr, true));
    EXPECT_EQ(Captions(tree.GetRoot()), (QStringList{QStringLiteral("Bulletins"), QStringLiteral("Manuals"),
                                                      QStringLiteral("News")}));
    // The newest issue comes first, captions within 2021-3 go upward from A to C, and the text
    // without a date ends up last.
    EXPECT_EQ(Captions(dated), (QStringList{QStringLiteral("2021-3_A"), QStringLiteral("2021-3_C"),
                                            QStringLiteral("2019-12_B"), QStringLiteral("X")}));
    // Undated leaves ascending, then groups ascending (descending only for dated classes).
    EXPECT_EQ(Captions(manuals), (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("K group"),
                                              QStringLiteral("Z group")}));
    (void)news;
}

TEST(DocumentTreeSortTest, TheUsersOrderSurvivesUntilSomethingNewComes)
{
    TLxDocumentTreeCollection saved;
    Item* top = Add(saved, nullptr, 1, QStringLiteral("Top"), 0);
    for (const char* text : {"c", "a", "b"})
        Add(saved, top, 7, QString::fromLatin1(text), 0);

    TLxDocumentTreeCollection tree;
    Item* fresh = Add(tree, nullptr, 1, QStringLiteral("Top"), 0);
    for (const char* text : {"a", "b", "c"})
        Add(tree, fresh, 7, QString::fromLatin1(text), 0);
    // False means the level was arranged from the saved list and nothing had to be sorted anew.
    // The saved items are matched by text, since the two trees share no items.
    EXPECT_FALSE(tree.CopyFrom(&saved, false));
    EXPECT_EQ(Captions(fresh), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));

    // A leaf the saved list does not know sorts the level anew.
    Add(tree, fresh, 7, QStringLiteral("0 new"), 0);
    EXPECT_TRUE(tree.CopyFrom(&saved, false));
    EXPECT_EQ(Captions(fresh), (QStringList{QStringLiteral("0 new"), QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral("c")}));
}

namespace {

// Three trees stand in for the ones a check list needs: numbered documents, types and the user's
// own types. The manual ids tie them together, as PX leads to 100 and UX to 300.
class CheckListTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the check-list folder is later asked from the IO
        // manager it prepares.
        FolvaneIOManagerTest::SetUp();
        numbers.TypeKind = mttkDOCUMENTS;
        Item* letter = Add(numbers, nullptr, 5, QStringLiteral("M"), 0);
        m1 = AddNumbered(numbers, letter, QStringLiteral("M-100"), 100, 0);
        m2 = AddNumbered(numbers, letter, QStringLiteral("M-200"), 200, 1);
        // The quotes in the number force the writer to escape it and the reader to turn it back.
        m3 = AddNumbered(numbers, letter, QStringLiteral("M-300 \"x\""), 300, 2);
        Item* group = Add(types, nullptr, 5, QStringLiteral("Pumps"), 0);
        Item* type = Add(types, group, 7, QStringLiteral("PX"), 0);
        type->GetTypeInfo()->GetManualIDs()->Add(100);
        Item* userGroup = Add(userTypes, nullptr, 5, QStringLiteral("Mine"), 2);
        Item* userType = Add(userTypes, userGroup, 7, QStringLiteral("UX"), 2);
        userType->GetTypeInfo()->GetManualIDs()->Add(300);
        // Just the type trees are linked: their leaves are on level 7, while the numbered
        // documents are on level 6 and would be passed over.
        Link(types);
        Link(userTypes);
    }

    // Returns the bare name, because ImportCheckList takes a name inside the check-list folder and
    // not a path. The file is closed when the local QFile goes, before the caller imports it.
    QString Write(const QString& Name, const QByteArray& Text)
    {
        const QString folder = KesGetIOManager()->GetChecklistFolder(true, false, false, 0);
        QDir().mkpath(folder);
        QFile file(folder + Name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text);
        return Name;
    }

    TLxDocumentTreeCollection numbers;
    TLxDocumentTreeCollection types;
    TLxDocumentTreeCollection userTypes;
    // The items belong to the numbers tree; these pointers are just for reach and must not outlive
    // or free them.
    Item* m1 = nullptr;
    Item* m2 = nullptr;
    Item* m3 = nullptr;
};

} // namespace

TEST_F(CheckListTest, TheNumberTreesChecksMakeTheRoundTrip)
{
    m1->CheckState = 2;
    numbers.ApplyCheckState(m1);
    m3->CheckState = 2;
    numbers.ApplyCheckState(m3);
    TKesSubDataResult result;
    ASSERT_TRUE(numbers.ExportCheckList(result));
    EXPECT_TRUE(result.FileName.startsWith(QStringLiteral("CLP"))) << result.FileName.toStdString();
    EXPECT_TRUE(result.FileName.endsWith(QStringLiteral("-1.xml")));
    QFile file(result.FullPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<chklist fid=\""));
    // Unchecked documents are written as well, with status 0, and state 2 becomes status 1. The
    // group "M" has no element of its own, as its state follows from its documents.
    EXPECT_TRUE(bytes.contains("\">\r\n<doc docclass=\"0\" name=\"M-100\" status=\"1\" />\r\n"
                               "<doc docclass=\"1\" name=\"M-200\" status=\"0\" />\r\n"
                               "<doc docclass=\"2\" name=\"M-300 &quot;x&quot;\" status=\"1\" />\r\n</chklist>\r\n"))
        << bytes.toStdString();

    // A second export writes a file of its own.
    TKesSubDataResult second;
    ASSERT_TRUE(numbers.ExportCheckList(second));
    EXPECT_NE(second.FileName, result.FileName);
    EXPECT_TRUE(QFile::exists(result.FullPath));

    // Clears the checks first, so that what is seen afterwards can come from the file alone. "M"
    // returns as 1 since M-200 was saved unchecked.
    numbers.UncheckAllItems();
    ASSERT_TRUE(numbers.ImportCheckList(result.FileName, &types, &userTypes));
    EXPECT_EQ(States(numbers), QStringLiteral("M=1 M-100 caption=2 M-200 caption=0 M-300 \"x\" caption=2"));
}

TEST_F(CheckListTest, TypeElementsCheckTheirManualsOnceAndBadFilesChangeNothing)
{
    // "px" leads through the types tree to manual 100 and so to M-100, and "UX" through the user
    // tree to 300 and M-300. The second PX has status 0 but does not undo the first. The remaining
    // elements have an unknown class, status or name and are passed over without failing the
    // import, so M-200 stays at 0.
    const QString typed =
        Write(QStringLiteral("typed.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<chklist fid=\"F\">\r\n"
              "<type docclass=\"0\" name=\"px\" status=\"1\" />\r\n"
              "<type docclass=\"0\" name=\"PX\" status=\"0\" />\r\n" // seen: skipped
              "<user docclass=\"2\" name=\"UX\" status=\"1\" />\r\n"
              "<doc docclass=\"9\" name=\"M-200\" status=\"1\" />\r\n" // no such class
              "<doc docclass=\"1\" name=\"M-200\" status=\"yes\" />\r\n"
              "<other name=\"M-200\" status=\"1\" />\r\n</chklist>\r\n");
    ASSERT_TRUE(numbers.ImportCheckList(typed, &types, &userTypes));
    EXPECT_EQ(States(numbers), QStringLiteral("M=1 M-100 caption=2 M-200 caption=0 M-300 \"x\" caption=2"));

    numbers.UncheckAllItems();
    const QString before = States(numbers);
    struct Case {
        const char* name;
        QByteArray text;
    };
    // The cut file holds one complete element for M-100 before it breaks off. The tree must still
    // be unchanged, so no check may be applied until the whole file has been read without error.
    const Case cases[] = {
        {"cut.xml", "<?xml version=\"1.0\"?>\r\n<chklist fid=\"F\">\r\n<doc docclass=\"0\" name=\"M-100\" status=\"1\" />\r\n<doc na"},
        {"none.xml", "<?xml version=\"1.0\"?>\r\n<other><doc docclass=\"0\" name=\"M-100\" status=\"1\" /></other>\r\n"},
        {"empty.xml", ""},
    };
    for (const Case& c : cases) {
        const QString name = Write(QString::fromLatin1(c.name), c.text);
        EXPECT_FALSE(numbers.ImportCheckList(name, &types, &userTypes)) << c.name;
        EXPECT_EQ(States(numbers), before) << c.name;
    }
    // Only a plain name inside the check-list folder is read.
    Write(QStringLiteral("ok.xml"), "<chklist><doc docclass=\"0\" name=\"M-100\" status=\"1\" /></chklist>");
    // Names with a folder part are refused, as is a name that does not exist, and none of them may
    // touch the tree.
    for (const char* name : {"../chklist/ok.xml", "/etc/passwd", "sub/ok.xml", "missing.xml"})
        EXPECT_FALSE(numbers.ImportCheckList(QString::fromLatin1(name), &types, &userTypes)) << name;
    EXPECT_EQ(States(numbers), before);
    // The file is good, as the next call shows; the import fails because a type tree is missing,
    // so both must be given.
    EXPECT_FALSE(numbers.ImportCheckList(QStringLiteral("ok.xml"), &types, nullptr));
    EXPECT_TRUE(numbers.ImportCheckList(QStringLiteral("ok.xml"), &types, &userTypes));
    EXPECT_EQ(m1->CheckState, 2);
}

TEST_F(CheckListTest, OnlyANumberTreeWithNumberedDocumentsWritesAList)
{
    TKesSubDataResult result;
    TLxDocumentTreeCollection letters;
    letters.TypeKind = mttkDOCUMENTS;
    // A letter group without a numbered document leaves nothing to write. The call must then fail
    // before a file is made and before the result is filled in.
    Add(letters, nullptr, 5, QStringLiteral("M"), 0);
    EXPECT_FALSE(letters.ExportCheckList(result));
    EXPECT_TRUE(result.FileName.isEmpty());
    EXPECT_TRUE(result.FullPath.isEmpty());
    const QString folder = KesGetIOManager()->GetChecklistFolder(true, false, false, 0);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    // Neither reading nor writing works on a tree of another kind, whatever it contains.
    EXPECT_FALSE(types.ExportCheckList(result));
    EXPECT_FALSE(types.ImportCheckList(QStringLiteral("x.xml"), &types, &userTypes));

    // By number text or by manual id, only numbered documents of a matching class.
    EXPECT_EQ(numbers.SetCheckState(4, QStringLiteral("m-200"), nullptr, 2, 0), 1);
    // Manual 300 exists but belongs to class 2, so the id alone is not enough. With class 2 the
    // next call finds it, although the text is empty.
    EXPECT_EQ(numbers.SetCheckState(0, QString(), nullptr, 2, 300), 0);
    EXPECT_EQ(numbers.SetCheckState(2, QString(), nullptr, 2, 300), 1);
    EXPECT_EQ(numbers.GetLinkNumberByText(QStringLiteral("M-200")), 200);
    // An unknown number gives -1, so callers should test for that before using the result as a
    // manual id.
    EXPECT_EQ(numbers.GetLinkNumberByText(QStringLiteral("M-999")), -1);
    EXPECT_EQ(States(numbers), QStringLiteral("M=1 M-100 caption=0 M-200 caption=2 M-300 \"x\" caption=2"));
}
