/*
 * Exercises a document tree in three ways: finding items by parent, caption and language, filing
 * items under their captions through the shared link manager, and writing the tree to the user's
 * list file and reading it back. The manager works on a thread of its own, so its results may be
 * read only once it is idle. The file case needs the IO manager fixture, and its steps build on
 * each other: save, compare, load, then save an emptied tree.
 */
#include "LxDocumentTreeCollection.h"

#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "kesLxFovIOManager.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(LxDocumentTreeCollectionTest, ItemsAreFoundByCaptionAndLanguage)
{
    TLxDocumentTreeCollection tree;
    TLxDocumentTreeItem* product = tree.AddDocumentItem(nullptr, 0x409, QString(), 0, 0, 1, QStringLiteral("Pumps"), 4);
    TLxDocumentTreeItem* english = tree.AddDocumentItem(product, 0x409, QStringLiteral("No. 1"), 11, 2, 6,
                                                        QStringLiteral("Manual"), 1);
    TLxDocumentTreeItem* custom = tree.AddDocumentItem(product, 0xF001, QString(), 12, 0, 6, QStringLiteral("manual"), 1);
    // A null parent searches the top level, captions match in any case, and language 0 sets no
    // condition: of the two manuals the one added first is returned.
    EXPECT_EQ(tree.FindDocumentItem(nullptr, QStringLiteral("PUMPS"), 0), product);
    EXPECT_EQ(tree.FindDocumentItem(product, QStringLiteral("MANUAL"), 0), english);
    EXPECT_EQ(tree.FindDocumentItem(product, QStringLiteral("manual"), 0xF002), custom); // custom ids match each other
    // 0x411 equals neither 0x409 nor a custom id, and there is no fallback to an item in another
    // language.
    EXPECT_EQ(tree.FindDocumentItem(product, QStringLiteral("manual"), 0x411), nullptr);
    EXPECT_EQ(tree.FindDocumentItem(product, QString(), 0), nullptr);
    EXPECT_EQ(english->Number, 11);
    EXPECT_EQ(english->LinkText, QStringLiteral("No. 1"));
    EXPECT_EQ(english->CheckState, 2);
    EXPECT_EQ(english->GetLevel(), 2); // the root counts

    TLxCategoryTypeInfo* info = product->GetTypeInfo();
    EXPECT_EQ(info->Level, 1);
    EXPECT_EQ(info->DocClass, 4);
    // The item keeps one info object and refreshes it on request, so a pointer held by the caller
    // shows the new DocClass after the next GetTypeInfo.
    product->DocClass = 1;
    EXPECT_EQ(product->GetTypeInfo(), info);
    EXPECT_EQ(info->DocClass, 1);
}

TEST(LxDocumentTreeCollectionTest, TheLinkManagerFilesItemsUnderTheirCaptionOnItsThread)
{
    TLxDocumentTreeCollection tree;
    TLxDocumentTreeItem* a = tree.AddDocumentItem(nullptr, 0, QString(), 0, 0, 7, QStringLiteral("Type A"), 1);
    TLxDocumentTreeItem* b = tree.AddDocumentItem(a, 0, QString(), 0, 0, 7, QStringLiteral("type a"), 1);
    TLxDocumentTreeItem* c = tree.AddDocumentItem(a, 0, QString(), 0, 0, 7, QStringLiteral("Type C"), 1);
    TLxDocumentTypeLinkManager* manager = KesDocumentTypeLinkManager();
    ASSERT_EQ(manager, KesDocumentTypeLinkManager());
    for (TLxDocumentTreeItem* item : {a, b, c})
        manager->Request(tree.GetTypeLinks(), item);
    // A request with a null list or a null item is dropped and does not disturb the others.
    manager->Request(nullptr, a);
    manager->Request(tree.GetTypeLinks(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !manager->IsBusy(); }));
    // The captions of a and b differ only in case, so they share one list, in the order of their
    // requests.
    const TOstKeyObjectItems* same = tree.GetTypeLinks()->Find(QStringLiteral("TYPE A"));
    ASSERT_NE(same, nullptr);
    ASSERT_EQ(same->GetCount(), 2);
    EXPECT_EQ(same->GetItem(0), a);
    EXPECT_EQ(same->GetItem(1), b);
    ASSERT_NE(tree.GetTypeLinks()->Find(QStringLiteral("Type C")), nullptr);

    // The lists do not own the items: clearing them leaves the tree whole.
    tree.GetTypeLinks()->Clear();
    tree.Clear();
    EXPECT_EQ(tree.GetCount(), 0);
}

namespace {
class DocumentListTest : public FolvaneIOManagerTest {};
} // namespace

TEST_F(DocumentListTest, TheUsersOrderIsKeptInItsListFiles)
{
    TLxDocumentTreeCollection tree;
    tree.SetLanguageId(0x409);
    TLxDocumentTreeItem* pumps = tree.AddDocumentItem(nullptr, 0x409, QString(), 0, 0, 1, QStringLiteral("Pumps & \"Co\""), 4);
    tree.AddDocumentItem(pumps, 0x409, QStringLiteral("No. 1"), 11, 0, 6, QStringLiteral("Manual"), 1);
    tree.AddDocumentItem(nullptr, 0x409, QString(), 0, 0, 1, QStringLiteral("Valves"), 4);
    ASSERT_TRUE(tree.SaveToUserFile(0));
    const QString name = KesGetIOManager()->GetUserLanguageFolder(KesSingleLanguageSelection(0x409))
        + QStringLiteral("product.xml");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // The fid value is not known here, so it is masked before the exact comparison.
    text.replace(QRegularExpression(QStringLiteral("fid=\"[^\"]*\"")), QStringLiteral("fid=\"FID\""));
    // Only captions and nesting are written: the number 11 and the link text leave no trace, an
    // item without children closes itself, and lines end in CR LF.
    EXPECT_EQ(text, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<products fid=\"FID\">\r\n"
                                   "<item text=\"Pumps &amp; &quot;Co&quot;\">\r\n<item text=\"Manual\" />\r\n</item>\r\n"
                                   "<item text=\"Valves\" />\r\n</products>\r\n"));

    TLxDocumentTreeCollection loaded;
    loaded.SetLanguageId(0x409);
    ASSERT_TRUE(loaded.LoadFromUserFile(0));
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(static_cast<TLxDocumentTreeItem*>(loaded.GetItem(0))->Text, QStringLiteral("Pumps & \"Co\""));
    EXPECT_EQ(loaded.GetItem(0)->GetCount(), 1);
    // The user documents have no file yet: an empty tree.
    EXPECT_FALSE(loaded.LoadFromUserFile(1));
    // The failed load still empties the tree, so the two products read before do not linger.
    EXPECT_EQ(loaded.GetCount(), 0);

    // An empty tree deletes the file, and again finds nothing to delete.
    EXPECT_TRUE(loaded.SaveToUserFile(0));
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(loaded.SaveToUserFile(0));
}
