/*
 * Checks a topic tree and a set of index trees, in which collection items hold the data and their
 * Node field points to the row shown for them. Items are added first and get nodes when an update
 * ends or the nodes are rebuilt, so tests do that before they use Node. The index tests reach
 * their views by number through an array, and callbacks set on the array arrive with the single
 * view as sender. Menus are answered by a PopupHandler, so nothing waits for a user.
 */
#include "FolvaneTest.h"

#include "LxTopicsTreeView.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMenus.h"

#include <QMenu>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// Gives each test a fresh, visible form to hold the views. An array of views is local to a test
// body, so it is destroyed before TearDown resets the form.
class TopicsViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 300, 300);
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        FolvaneTest::TearDown();
    }
    std::unique_ptr<TForm> form;
};

// Gives null for an item without a node as well as for a node of another type; the item itself
// must not be null.
TOstTreeNode* NodeOf(TOstTreeItem* Item)
{
    return dynamic_cast<TOstTreeNode*>(Item->Node);
}

} // namespace

TEST_F(TopicsViewTest, TheCurrentItemFollowsTheSelectionAndGoesWithItsItem)
{
    auto* view = new TLxTopicsTreeView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 280, 280);
    TLxTopicsTreeCollection* tree = view->GetCollection();
    // The rows are added and the top opened inside one update, and the nodes are looked at only
    // after EndUpdate.
    tree->BeginUpdate(false);
    TLxTopicsTreeItem* top = tree->AddTopicItem(nullptr, 0x409, nullptr, lxtkTOP, 1, QString(), QStringLiteral("C1"),
                                                QStringLiteral("Manual"), 0);
    TLxTopicsTreeItem* topic = tree->AddTopicItem(top, 0x409, nullptr, lxtkENTRY, 2, QString(), QStringLiteral("C1-1"),
                                                  QStringLiteral("Start"), 0);
    // The third argument names the topic this row refers to; both carry the id "C1-1", so the id
    // alone does not tell them apart.
    TLxTopicsTreeItem* alias = tree->AddTopicItem(top, 0x409, topic, lxtkREFERENCE, 3, QString(),
                                                  QStringLiteral("C1-1"), QStringLiteral("See start"), 0);
    TLxTopicsTreeItem* other = tree->AddTopicItem(top, 0x409, nullptr, lxtkENTRY, 4, QString(), QStringLiteral("C1-2"),
                                                  QStringLiteral("Stop"), 0);
    top->Expanded = true;
    tree->EndUpdate();
    EXPECT_EQ(alias->Node, nullptr); // alias rows get no node
    EXPECT_EQ(view->GetCurrentItem(), nullptr);

    // The page shown is the alias: its topic's node is selected and the alias stays current.
    view->SetCurrentItem(alias);
    // The alias has no node to select, so the selection falls on its target while the current item
    // still remembers which of the two rows was meant.
    EXPECT_EQ(view->GetSelected(), NodeOf(topic));
    EXPECT_EQ(view->GetCurrentItem(), alias);
    // Selecting a different node overrides the remembered alias.
    view->SetSelected(NodeOf(other));
    EXPECT_EQ(view->GetCurrentItem(), other);
    EXPECT_EQ(view->FindTopic(0, QStringLiteral("C1-2"), NodeOf(other)), other);
    // Topic and alias share the id, and the number 3 picks the alias.
    EXPECT_EQ(view->FindTopic(3, QStringLiteral("C1-1"), nullptr), alias);
    // The ending ".x" does not keep the id from matching "C1-2". Counted from 0 the rows are
    // Manual, Start, See start and Stop, so the result is 3 and the alias counts although it has
    // no node.
    EXPECT_EQ(view->IndexOfNaviId(QStringLiteral("C1-2.x"), 0), 3);
    // A current item that goes is forgotten.
    view->SetCurrentItem(alias);
    // The collection must drop its pointer when the item is destroyed, or CurrentItem would
    // dangle.
    delete alias;
    EXPECT_EQ(tree->CurrentItem, nullptr);
    // The tree keeps a selected node, so a current item taken away leaves the selection.
    view->SetCurrentItem(other);
    view->SetCurrentItem(nullptr);
    EXPECT_EQ(tree->CurrentItem, nullptr);
    EXPECT_EQ(view->GetSelected(), NodeOf(other));
}

TEST_F(TopicsViewTest, TheIndexArrayKeepsOpenFoldersAcrossAReload)
{
    TLxIndicesTreeViewArray views(form.get());
    views.SetParentPanel(form.get(), 5);
    // The high bit of an index is ignored, so 0x81 reaches view 1, and 0x83 further down reaches
    // view 3. Masked indices from 0 to 3 have a view; 4 gives null.
    EXPECT_EQ(views.GetView(0x81), views.GetView(1));
    EXPECT_EQ(views.GetView(4), nullptr);
    EXPECT_EQ(views.FindView(views.GetView(2)), views.GetView(2));
    // An object that is not one of the array's views yields null, so FindView also serves as a
    // test of membership.
    EXPECT_EQ(views.FindView(form.get()), nullptr);
    // Builds the same small tree on every call, group P with "pump" below it and group V, and
    // returns P. Calling it again after a clear imitates a reload: equal texts, new item objects.
    auto fill = [&](TLxIndicesTreeCollection* Tree) {
        TLxIndicesTreeItem* group = KesFindOrAddIndexItem(Tree, nullptr, 0x409, lxikGROUP, QStringLiteral("P"));
        KesFindOrAddIndexItem(Tree, group, 0x409, lxikKEYWORD, QStringLiteral("pump"));
        KesFindOrAddIndexItem(Tree, nullptr, 0x409, lxikGROUP, QStringLiteral("V"));
        return group;
    };
    TLxIndicesTreeItem* group = fill(views.GetView(0)->GetCollection());
    fill(views.GetView(3)->GetCollection());
    group->Expanded = true;
    // Expanded was set on the item, and rebuilding carries it over to the node.
    views.GetView(0)->RebuildNodes();
    ASSERT_TRUE(group->Node && group->Node->GetNodeExpanded());

    views.LockAll();
    EXPECT_TRUE(views.GetView(0)->IsLocked());
    // Saving has to come before ClearAll, which destroys the items that hold the open state. From
    // there on group must not be used any more.
    views.SaveFolderStates();
    views.ClearAll();
    TLxIndicesTreeItem* again = fill(views.GetView(0)->GetCollection());
    fill(views.GetView(3)->GetCollection());
    // The reloaded group starts closed, so its open state below can only come from
    // RestoreFolderStates.
    EXPECT_FALSE(again->Expanded);
    EXPECT_TRUE(views.RestoreFolderStates());
    // The saved states are released before the checks, so the restored state must live in the
    // items themselves.
    views.FreeFolderStates();
    views.UnlockAll();
    views.InvalidateAll();
    EXPECT_TRUE(again->Expanded); // matched by its text among the top level
    // The test does not rebuild the nodes itself after the reload; they must exist once the views
    // are unlocked.
    ASSERT_NE(again->Node, nullptr);
    EXPECT_TRUE(again->Node->GetNodeExpanded());
    EXPECT_TRUE(views.HasItems(0));
    EXPECT_FALSE(views.HasItems(1));
    // Views 0 and 3 were filled and view 1 never was.
    EXPECT_TRUE(views.HasItems(0x83));
    EXPECT_FALSE(views.GetView(0)->IsLocked());
}

TEST_F(TopicsViewTest, AKeywordWithSeveralTargetsOffersThemInAMenu)
{
    TLxIndicesTreeViewArray views(form.get());
    views.SetParentPanel(form.get(), 0);
    TLxIndicesTreeView* view = views.GetView(1);
    view->SetVisible(true);
    TLxIndicesTreeCollection* tree = view->GetCollection();
    // Three keywords cover the cases with no target, one target and two targets.
    TLxIndicesTreeItem* none = KesFindOrAddIndexItem(tree, nullptr, 0x409, lxikGROUP, QStringLiteral("none"));
    TLxIndicesTreeItem* one = KesFindOrAddIndexItem(tree, nullptr, 0x409, lxikGROUP, QStringLiteral("one"));
    TLxIndicesTreeItem* two = KesFindOrAddIndexItem(tree, nullptr, 0x409, lxikGROUP, QStringLiteral("two"));
    one->GetNaviLinks()->AddItem(0, 0, QStringLiteral("Only"), QString(), QStringLiteral("N-1"), QString(), QString());
    TLxIndicesNaviItem* first = two->GetNaviLinks()->AddItem(0, 0, QStringLiteral("First"), QStringLiteral("pump"),
                                                             QStringLiteral("N-2"), QString(), QStringLiteral("t1"));
    TLxIndicesNaviItem* second = two->GetNaviLinks()->AddItem(0, 0, QStringLiteral("Second"), QStringLiteral("seal"),
                                                              QStringLiteral("N-3"), QString(), QStringLiteral("t2"));
    view->RebuildNodes();

    // No targets, or one: no menu, the only target at once.
    int shown = 0;
    TPoint shownAt;
    QStringList captions;
    // Records where the menu opened and what it listed, then returns null, which means closed
    // without a choice.
    view->GetPopupMenu()->PopupHandler = [&](QMenu*) -> TMenuItem* {
        ++shown;
        shownAt = view->GetPopupMenu()->PopupPoint;
        captions.clear();
        for (int i = 0; i < view->GetPopupMenu()->Items()->Count(); ++i)
            captions << view->GetPopupMenu()->Items()->Items(i)->Caption;
        return nullptr;
    };
    EXPECT_EQ(view->ShowNaviLinks(nullptr, false), nullptr);
    EXPECT_EQ(view->ShowNaviLinks(none, false), nullptr);
    // A single target is returned to the caller directly, even when a new tab is asked for.
    EXPECT_EQ(view->ShowNaviLinks(one, true), one->GetNaviLinks()->GetItem(0));
    EXPECT_EQ(shown, 0);

    // Two targets and nobody to name them: an empty menu.
    EXPECT_EQ(view->ShowNaviLinks(two, false), nullptr);
    // The popup still takes place when no host fills the list, only without entries.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(captions.isEmpty());

    // The host names them (the array passes the question on); the menu shows below the
    // node's text, and the entry chosen comes back with the popup's NewTab.
    views.OnPopupNaviLinks = [&](TObject* Sender, TLxIndicesNaviCollection* Links, TStringList* List) {
        EXPECT_EQ(Sender, view);
        EXPECT_EQ(Links, two->GetNaviLinks());
        for (int i = 0; i < Links->GetCount(); ++i)
            List->AddObject(Links->GetItem(i)->Title + QStringLiteral(" page"), Links->GetItem(i));
    };
    struct Click {
        QString title, text, navi, finds;
        bool newTab;
    };
    std::vector<Click> clicks;
    views.OnPopupClick = [&](TObject* Sender, const QString& Title, const QString& Text, const QString& NaviId,
                             const QString& Finds, bool NewTab) {
        EXPECT_EQ(Sender, view);
        // The menu is closed before the host hears of the choice.
        EXPECT_EQ(view->GetPopupMenu()->Items()->Count(), 0);
        // The flag is true while the menu is open and already reset here, so the callback must
        // rely on its NewTab argument.
        EXPECT_FALSE(view->GetPopupNewTab());
        clicks.push_back({Title, Text, NaviId, Finds, NewTab});
    };
    view->GetPopupMenu()->PopupHandler = [&](QMenu*) -> TMenuItem* {
        ++shown;
        shownAt = view->GetPopupMenu()->PopupPoint;
        captions.clear();
        for (int i = 0; i < view->GetPopupMenu()->Items()->Count(); ++i)
            captions << view->GetPopupMenu()->Items()->Items(i)->Caption;
        EXPECT_TRUE(view->GetPopupNewTab());
        // Index 1 picks the second target.
        return view->GetPopupMenu()->Items()->Items(1);
    };
    // Null does not mean that nothing was chosen: with several targets the choice is reported
    // through OnPopupClick instead of the return value.
    EXPECT_EQ(view->ShowNaviLinks(two, true), nullptr);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("First page"), QStringLiteral("Second page")}));
    const TRect text = dynamic_cast<TOstTreeNode*>(two->Node)->DisplayRect(true);
    // The menu opens 2 pixels left of the text and 1 below it, converted from view to screen
    // coordinates.
    EXPECT_EQ(shownAt, view->ClientToScreen(Point(text.Left - 2, text.Bottom + 1)));
    ASSERT_EQ(clicks.size(), 1u);
    // The host receives the title stored in the target, "Second", not the caption "Second page"
    // shown in the menu.
    EXPECT_EQ(clicks[0].title, second->Title);
    EXPECT_EQ(clicks[0].text, QStringLiteral("t2"));
    EXPECT_EQ(clicks[0].navi, QStringLiteral("N-3"));
    EXPECT_EQ(clicks[0].finds, QStringLiteral("seal"));
    EXPECT_TRUE(clicks[0].newTab);
    EXPECT_EQ(view->GetPopupList()->Count(), 0);

    // Closing the menu unchosen keeps its entries until the next popup; a menu item whose
    // Tag names no entry reports nothing.
    view->GetPopupMenu()->PopupHandler = [&](QMenu*) -> TMenuItem* { return nullptr; };
    view->ShowNaviLinks(two, false);
    ASSERT_EQ(view->GetPopupMenu()->Items()->Count(), 2);
    TMenuItem stray(nullptr);
    // Only two entries are listed, so 5 matches none; the click still empties the menu, but the
    // number of reports stays at 1.
    stray.Tag = 5;
    view->MenuItemClick(&stray);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(view->GetPopupMenu()->Items()->Count(), 0);
    (void)first;
}

TEST_F(TopicsViewTest, TheIndexViewsTakeTheFontAndBufferOnlyWithNodes)
{
    TLxIndicesTreeViewArray views(form.get());
    views.SetParentPanel(form.get(), 0);
    KesFindOrAddIndexItem(views.GetView(2)->GetCollection(), nullptr, 0x409, lxikGROUP, QStringLiteral("k"));
    views.GetView(2)->RebuildNodes();
    // Only view 2 has a node at this point, so it alone becomes double buffered.
    views.UpdateDoubleBuffered();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(views.GetView(i)->DoubleBuffered, i == 2) << i;
    views.GetView(2)->GetCollection()->Clear();
    views.GetView(2)->RebuildNodes();
    // The setting follows the nodes only when asked, so it is updated again after the tree has
    // been emptied.
    views.UpdateDoubleBuffered();
    EXPECT_FALSE(views.GetView(2)->DoubleBuffered);

    TFont font;
    font.SetName(QStringLiteral("DejaVu Serif"));
    font.SetSize(20);
    views.SetFont(&font);
    // SetFont on the array must reach all four views, and each must work out its row height anew
    // from the 20 point font.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(views.GetView(i)->Font()->GetSize(), 20) << i;
        EXPECT_NE(views.GetView(i)->Font(), &font); // a copy
        // A taller font makes taller rows.
        EXPECT_GT(views.GetView(i)->GetItemHeight(), KesTreeViewItemHeight()) << i;
    }
}
