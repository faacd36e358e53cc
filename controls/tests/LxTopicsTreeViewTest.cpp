#include "FolvaneTest.h"

#include "LxTopicsTreeView.h"

#include "VclForms.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vcl;

namespace {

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
    tree->BeginUpdate(false);
    TLxTopicsTreeItem* top = tree->AddTopicItem(nullptr, 0x409, nullptr, lxtkTOP, 1, QString(), QStringLiteral("C1"),
                                                QStringLiteral("Manual"), 0);
    TLxTopicsTreeItem* topic = tree->AddTopicItem(top, 0x409, nullptr, lxtkENTRY, 2, QString(), QStringLiteral("C1-1"),
                                                  QStringLiteral("Start"), 0);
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
    EXPECT_EQ(view->GetSelected(), NodeOf(topic));
    EXPECT_EQ(view->GetCurrentItem(), alias);
    view->SetSelected(NodeOf(other));
    EXPECT_EQ(view->GetCurrentItem(), other);
    EXPECT_EQ(view->FindTopic(0, QStringLiteral("C1-2"), NodeOf(other)), other);
    EXPECT_EQ(view->FindTopic(3, QStringLiteral("C1-1"), nullptr), alias);
    EXPECT_EQ(view->IndexOfNaviId(QStringLiteral("C1-2.x"), 0), 3);
    // A current item that goes is forgotten.
    view->SetCurrentItem(alias);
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
    EXPECT_EQ(views.GetView(0x81), views.GetView(1));
    EXPECT_EQ(views.GetView(4), nullptr);
    EXPECT_EQ(views.FindView(views.GetView(2)), views.GetView(2));
    EXPECT_EQ(views.FindView(form.get()), nullptr);
    auto fill = [&](TLxIndicesTreeCollection* Tree) {
        TLxIndicesTreeItem* group = KesFindOrAddIndexItem(Tree, nullptr, 0x409, lxikGROUP, QStringLiteral("P"));
        KesFindOrAddIndexItem(Tree, group, 0x409, lxikKEYWORD, QStringLiteral("pump"));
        KesFindOrAddIndexItem(Tree, nullptr, 0x409, lxikGROUP, QStringLiteral("V"));
        return group;
    };
    TLxIndicesTreeItem* group = fill(views.GetView(0)->GetCollection());
    fill(views.GetView(3)->GetCollection());
    group->Expanded = true;
    views.GetView(0)->RebuildNodes();
    ASSERT_TRUE(group->Node && group->Node->GetNodeExpanded());

    views.LockAll();
    EXPECT_TRUE(views.GetView(0)->IsLocked());
    views.SaveFolderStates();
    views.ClearAll();
    TLxIndicesTreeItem* again = fill(views.GetView(0)->GetCollection());
    fill(views.GetView(3)->GetCollection());
    EXPECT_FALSE(again->Expanded);
    EXPECT_TRUE(views.RestoreFolderStates());
    views.FreeFolderStates();
    views.UnlockAll();
    views.InvalidateAll();
    EXPECT_TRUE(again->Expanded); // matched by its text among the top level
    ASSERT_NE(again->Node, nullptr);
    EXPECT_TRUE(again->Node->GetNodeExpanded());
    EXPECT_TRUE(views.HasItems(0));
    EXPECT_FALSE(views.HasItems(1));
    EXPECT_TRUE(views.HasItems(0x83));
    EXPECT_FALSE(views.GetView(0)->IsLocked());
}
