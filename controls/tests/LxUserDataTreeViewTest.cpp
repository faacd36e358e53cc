/*
 * Exercises the bookmark, comment and checklist tree views against the files they keep. One view
 * fills its tree and saves it, and a second view of the same kind loads the file, so the items
 * pass through the disk and not through shared objects. The file paths come from the IO manager
 * that the base fixture sets up. Further tests count the preview requests made while hovering, and
 * check that files holding items of another host and user are written back unchanged.
 */
#include "IOManagerTest.h"

#include "LxUserDataTreeView.h"

#include "kesLxFovIOManager.h"

#include "VclForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace vcl;

namespace {

// Gives each test a shown form to hold its views. The form is made after the base SetUp and
// destroyed before the base TearDown, so views live only while the base environment stands.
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
        // The form is passed as the owner and, as usual in the VCL, frees the view with itself, so
        // a test must not delete the returned pointer.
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
    // Has to precede the load. The folder above was created with 0 for its language, and GetLangId
    // is expected to give 0x409 after loading.
    again->GetCollection()->SetLanguageId(0x409); // for items saved without a language
    ASSERT_TRUE(again->LoadFromFile(language));
    ASSERT_EQ(again->GetCollection()->GetCount(), 1);
    auto* loaded = static_cast<TLxBookmarkTreeItem*>(again->GetCollection()->GetItem(0));
    EXPECT_EQ(loaded->Text, QStringLiteral("Pumps"));
    EXPECT_TRUE(loaded->Folder);
    // The item id is stored in the file and read back; a load that gave items new ids would fail
    // here.
    EXPECT_EQ(loaded->ItemId, folder->ItemId);
    EXPECT_EQ(loaded->GetLangId(), 0x409u);
    EXPECT_EQ(static_cast<TLxBookmarkTreeItem*>(loaded->GetChild(0))->File, QStringLiteral("BM-1.bmp"));

    // Comments are only saved in this test. Loading them is covered by the memo case of the byte
    // comparison below.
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
    // Both items are added inside one update block, and their Node is read only after EndUpdate.
    tree->BeginUpdate(false);
    TLxBookmarkTreeItem* folder = tree->AddBookmarkItem(nullptr, 0, true, QString(), QString(), QStringLiteral("f"));
    TLxBookmarkTreeItem* page = tree->AddBookmarkItem(nullptr, 0, false, QStringLiteral("a.bmp"), QStringLiteral("P"),
                                                      QStringLiteral("page"));
    tree->EndUpdate();
    std::vector<TLxBookmarkTreeItem*> shown;
    // Records just the item of each request. A null item is how the view asks for the preview to
    // be hidden.
    view->OnShowPreview = [&](TObject*, TLxTreeNode*, TLxBookmarkTreeItem* Item, int, int) { shown.push_back(Item); };
    if (!view->CanFocus())
        GTEST_SKIP() << "the view cannot take the focus here";
    auto* pageNode = dynamic_cast<TTreeNode*>(dynamic_cast<TOstTreeNode*>(page->Node));
    view->DoNodeHover(pageNode);
    view->DoNodeHover(pageNode);
    // Two hovers over the same node give one request. ASSERT rather than EXPECT, because the next
    // line indexes the vector.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], page);
    view->DoNodeHover(dynamic_cast<TOstTreeNode*>(folder->Node)); // hides it
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], nullptr);
    // Same node as at first, yet a third request is expected: passing over the folder made the
    // view forget the page it had shown.
    view->DoNodeHover(pageNode);
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(UserDataViewTest, AnotherPcsFileComesBackByteForByte)
{
    // Starts with the three bytes of the UTF-8 byte order mark. The last hex escape ends properly
    // because the "<" after it is no hex digit.
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    struct Case {
        const char* kind;
        std::function<QString()> file;
        // Loads and saves with one fresh view. After a failed load the && skips the save, and the
        // case fails on the false result.
        std::function<bool(const TLxLanguageSelection&)> loadAndSave;
        QByteArray content;
    };
    // The items carry languages such as 0411 and F009 while the selection is 0x409, so a view that
    // stamped the selected language on loaded items would fail the comparison.
    const TLxLanguageSelection language = KesSingleLanguageSelection(0x409);
    const Case cases[] = {
        {"bookmark", [] { return KesGetIOManager()->GetBookmarkFileName(false, 0); },
         [&](const TLxLanguageSelection& L) {
             auto* v = Make<TLxBookmarkTreeView>();
             return v->LoadFromFile(L) && v->SaveToFile(L);
         },
         "<bookmark fid=\"FID\">\r\n"
         "<item name=\"Pumps\" host=\"pc2\" user=\"bob\" iid=\"BM-1\" time=\"5F\" data=\"60\" lang=\"0411\" fdr=\"1\" id=\"\" "
         "file=\"\">\r\n"
         "<item name=\"Seal &amp; &quot;kit&quot;\" host=\"pc2\" user=\"bob\" iid=\"BM-2\" time=\"5F\" data=\"60\" lang=\"0411\" "
         "fdr=\"0\" id=\"P1#a\" file=\"BM-2.bmp\" />\r\n"
         "</item>\r\n"
         "</bookmark>\r\n"},
        {"memo", [] { return KesGetIOManager()->GetMemoFileName(false, 0); },
         [&](const TLxLanguageSelection& L) {
             auto* v = Make<TLxCommentTreeView>();
             return v->LoadFromFile(L) && v->SaveToFile(L);
         },
         "<memo fid=\"FID\">\r\n"
         "<item name=\"Notes\" host=\"pc2\" user=\"bob\" iid=\"ME-1\" time=\"A\" data=\"A\" lang=\"0411\" fdr=\"1\" id=\"\" cmt=\"\" "
         "nid=\"\" man=\"\" html=\"\" did=\"\" off=\"-1\" mark=\"\">\r\n"
         "<item name=\"Check\" host=\"pc2\" user=\"bob\" iid=\"ME-2\" time=\"B\" data=\"B\" lang=\"0411\" fdr=\"0\" "
         "id=\"M100-0001\" cmt=\"a &lt; b\" nid=\"n7\" man=\"M100\" html=\"/p1.htm\" did=\"d3\" off=\"12\" mark=\"oil\" />\r\n"
         "</item>\r\n"
         "</memo>\r\n"},
        {"checklist", [] { return KesGetIOManager()->GetChecklistFileName(false, 0); },
         [&](const TLxLanguageSelection& L) {
             auto* v = Make<TLxCheckListTreeView>();
             return v->LoadFromFile(L) && v->SaveToFile(L);
         },
         "<checklist fid=\"FID\">\r\n"
         "<item name=\"Empty\" host=\"pc2\" user=\"bob\" iid=\"CL-1\" time=\"C\" data=\"C\" lang=\"F009\" fdr=\"1\" file=\"\" />\r\n"
         "<item name=\"Daily\" host=\"pc2\" user=\"bob\" iid=\"CL-2\" time=\"D\" data=\"D\" lang=\"0409\" fdr=\"0\" "
         "file=\"CLP-1.xml\" />\r\n"
         "</checklist>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString file = c.file();
        // Opening a file for writing creates the file but not its folders.
        QDir().mkpath(QFileInfo(file).path());
        // Opened without the Text flag, here and for reading below, so the \r\n line ends are not
        // translated on either side.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(head + c.content);
        // Closing flushes the bytes to disk before the view opens the same path.
        out.close();
        ASSERT_TRUE(c.loadAndSave(language));
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        // Drops the byte order mark checked just above; the expected text is likewise built from
        // head without its first three bytes.
        QString text = QString::fromUtf8(bytes.mid(3));
        // The file id is new at every save, and only that.
        EXPECT_EQ(text.count(QStringLiteral("fid=\"FID\"")), 0);
        // Must follow the count above, since it puts the FID placeholder back so that the rest can
        // be compared exactly.
        text.replace(QRegularExpression(QStringLiteral("fid=\"[^\"]*\"")), QStringLiteral("fid=\"FID\""));
        EXPECT_EQ(text.toStdString(), QString::fromUtf8(c.content).prepend(QString::fromUtf8(head.mid(3))).toStdString());
    }
}
