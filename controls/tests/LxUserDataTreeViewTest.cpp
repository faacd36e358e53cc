#include "IOManagerTest.h"

#include "LxUserDataTreeView.h"

#include "kesLxFovIOManager.h"

#include "VclForms.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

class UserDataViewTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 300, 300);
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        FolvaneIOManagerTest::TearDown();
    }
    template <class View>
    View* Make()
    {
        auto* view = new View(form.get());
        view->SetBounds(0, 0, 280, 280);
        view->SetParent(form.get());
        return view;
    }
    std::unique_ptr<TForm> form;
};

} // namespace

TEST_F(UserDataViewTest, EachViewLoadsWhatAnotherSaved)
{
    const TLxLanguageSelection language = KesSingleLanguageSelection(0x409);
    auto* bookmarks = Make<TLxBookmarkTreeView>();
    // Nothing there yet: the stub is written and the tree stays empty.
    EXPECT_FALSE(bookmarks->LoadFromFile(language));
    EXPECT_TRUE(QFile::exists(KesGetIOManager()->GetBookmarkFileName(false, 0)));
    TLxBookmarkTreeItem* folder = static_cast<TLxBookmarkTreeItem*>(bookmarks->CreateFolderItem(nullptr, 0, QStringLiteral("Pumps")));
    bookmarks->GetCollection()->AddBookmarkItem(folder, 0, false, QStringLiteral("BM-1.bmp"), QStringLiteral("P1"),
                                                QStringLiteral("Seal"));
    EXPECT_EQ(folder->ImageKind, 21);
    ASSERT_TRUE(bookmarks->SaveToFile(language));

    auto* again = Make<TLxBookmarkTreeView>();
    again->GetCollection()->SetLanguageId(0x409); // for items saved without a language
    ASSERT_TRUE(again->LoadFromFile(language));
    ASSERT_EQ(again->GetCollection()->GetCount(), 1);
    auto* loaded = static_cast<TLxBookmarkTreeItem*>(again->GetCollection()->GetItem(0));
    EXPECT_EQ(loaded->Text, QStringLiteral("Pumps"));
    EXPECT_TRUE(loaded->Folder);
    EXPECT_EQ(loaded->ItemId, folder->ItemId);
    EXPECT_EQ(loaded->GetLangId(), 0x409u);
    EXPECT_EQ(static_cast<TLxBookmarkTreeItem*>(loaded->GetChild(0))->File, QStringLiteral("BM-1.bmp"));

    auto* comments = Make<TLxCommentTreeView>();
    EXPECT_EQ(comments->TypeKind, mttkCOMMENT);
    auto* notes = static_cast<TLxCommentTreeItem*>(comments->CreateFolderItem(nullptr, 0x411, QStringLiteral("Notes")));
    EXPECT_TRUE(notes->Editable);
    ASSERT_TRUE(comments->SaveToFile(language));
    auto* lists = Make<TLxCheckListTreeView>();
    lists->CreateFolderItem(nullptr, 0, QStringLiteral("Mine"));
    ASSERT_TRUE(lists->SaveToFile(language));
    auto* otherLists = Make<TLxCheckListTreeView>();
    ASSERT_TRUE(otherLists->LoadFromFile(language));
    EXPECT_EQ(static_cast<TLxCheckListTreeItem*>(otherLists->GetCollection()->GetItem(0))->Text, QStringLiteral("Mine"));
}

TEST_F(UserDataViewTest, TheBookmarkPreviewIsAskedForOncePerNode)
{
    auto* view = Make<TLxBookmarkTreeView>();
    TLxBookmarkTreeCollection* tree = view->GetCollection();
    tree->BeginUpdate(false);
    TLxBookmarkTreeItem* folder = tree->AddBookmarkItem(nullptr, 0, true, QString(), QString(), QStringLiteral("f"));
    TLxBookmarkTreeItem* page = tree->AddBookmarkItem(nullptr, 0, false, QStringLiteral("a.bmp"), QStringLiteral("P"),
                                                      QStringLiteral("page"));
    tree->EndUpdate();
    std::vector<TLxBookmarkTreeItem*> shown;
    view->OnShowPreview = [&](TObject*, TLxTreeNode*, TLxBookmarkTreeItem* Item, int, int) { shown.push_back(Item); };
    if (!view->CanFocus())
        GTEST_SKIP() << "the view cannot take the focus here";
    auto* pageNode = dynamic_cast<TTreeNode*>(dynamic_cast<TOstTreeNode*>(page->Node));
    view->DoNodeHover(pageNode);
    view->DoNodeHover(pageNode);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], page);
    view->DoNodeHover(dynamic_cast<TOstTreeNode*>(folder->Node)); // hides it
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], nullptr);
    view->DoNodeHover(pageNode);
    EXPECT_EQ(shown.size(), 3u);
}
