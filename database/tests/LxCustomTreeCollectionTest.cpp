/*
 * Exercises the custom tree through files in a scratch folder and through trees built in memory.
 * The first test follows items from XML into fields and back, with the stamps and ids that saving
 * fills in. The others cover the search by id, the turning of kinds into image and state indexes,
 * and the carrying of open folders across a reload. That last path depends on its order: save,
 * clone the folders, load again, merge the clone back.
 */
#include "FolvaneTest.h"

#include "LxCustomTreeCollection.h"

#include "kesLxFovIOManager.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class LxCustomTreeCollectionTest : public FolvaneTest {
protected:
    TLxCustomTreeItem* Add(TLxCustomTreeCollection& Tree, TOstCustomTreeItem* Parent, const char* Text)
    {
        return static_cast<TLxCustomTreeItem*>(Tree.AddItem(Parent, QString::fromLatin1(Text)));
    }
    QString Write(const QByteArray& Bytes)
    {
        const QString name = ScratchFolder() + QStringLiteral("/tree.xml");
        QFile f(name);
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The file
        // is closed, and so flushed, when f goes out of scope, which lets the caller load it at
        // once.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return name;
    }
    QByteArray Read(const QString& Name)
    {
        QFile f(Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(LxCustomTreeCollectionTest, ItemsReadTheirStampsAndTheCollectionsLanguage)
{
    // The three items cover no stamps at all, a full set with blanks around the host that must be
    // trimmed, and a custom language other than F009.
    const QString name = Write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<tree fid=\"F-1\">\r\n"
                               "<item name=\"plain\" />\r\n"
                               "<item name=\"own\" host=\" pc2 \" user=\"bob\" time=\"5F\" data=\"60\" iid=\"X-1\" lang=\"0411\" />\r\n"
                               "<item name=\"custom\" lang=\"F123\" />\r\n"
                               "</tree>\r\n");
    TLxCustomTreeCollection tree;
    EXPECT_TRUE(tree.SetLanguageId(0xF055)); // custom ids are kept as F009
    EXPECT_EQ(tree.GetLanguageId(), KES_CUSTOM_TREE_LANGID);
    // False is no refusal here: the plain item, which has no lang of its own, reads 0x409 after
    // the load. The true above went with a custom id.
    EXPECT_FALSE(tree.SetLanguageId(0x409));
    ASSERT_TRUE(tree.LoadFromFile(name, QStringLiteral("tree"), true));
    EXPECT_EQ(tree.GetFileId(), QStringLiteral("F-1"));
    ASSERT_EQ(tree.GetCount(), 3);
    auto* plain = static_cast<TLxCustomTreeItem*>(tree.GetItem(0));
    auto* own = static_cast<TLxCustomTreeItem*>(tree.GetItem(1));
    auto* custom = static_cast<TLxCustomTreeItem*>(tree.GetItem(2));
    EXPECT_EQ(plain->Kind, 0x409); // the language lives in Kind
    EXPECT_EQ(own->GetLangId(), 0x411u);
    EXPECT_EQ(custom->GetLangId(), KES_CUSTOM_TREE_LANGID);
    EXPECT_EQ(own->Host, QStringLiteral("pc2"));
    EXPECT_EQ(own->User, QStringLiteral("bob"));
    EXPECT_EQ(own->Time, QStringLiteral("5F"));
    EXPECT_EQ(own->Data, QStringLiteral("60"));
    EXPECT_EQ(own->ItemId, QStringLiteral("X-1"));
    EXPECT_TRUE(plain->Host.isEmpty());

    // Written back, the plain item gets this PC's stamps (time and data alike) and an
    // id; the custom language goes out as F009; the file gets a new id.
    ASSERT_TRUE(tree.SaveToFile(name, QStringLiteral("tree")));
    EXPECT_NE(tree.GetFileId(), QStringLiteral("F-1"));
    EXPECT_FALSE(plain->Host.isEmpty());
    EXPECT_EQ(plain->Data, plain->Time);
    EXPECT_FALSE(plain->ItemId.isEmpty());
    const QString text = QString::fromUtf8(Read(name));
    EXPECT_TRUE(text.contains(QStringLiteral("<tree fid=\"") + tree.GetFileId() + QStringLiteral("\">"))) << text.toStdString();
    // The writer has its own attribute order, so iid now stands before time although it was read
    // after data. An item that came with stamps keeps them.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<item name=\"own\" host=\"pc2\" user=\"bob\" iid=\"X-1\" time=\"5F\" data=\"60\" lang=\"0411\" />")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("lang=\"F009\" />"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("data=\"") + plain->Data + QStringLiteral("\" lang=\"0409\" />"))) << text.toStdString();
}

TEST_F(LxCustomTreeCollectionTest, FindItemByIdGivesEveryItemAnId)
{
    TLxCustomTreeCollection tree;
    TLxCustomTreeItem* folder = Add(tree, nullptr, "folder");
    TLxCustomTreeItem* inner = Add(tree, folder, "inner");
    TLxCustomTreeItem* last = Add(tree, nullptr, "last");
    inner->ItemId = QStringLiteral("ME-abc");
    // Ids match without regard to letter case. The search for "none" has to pass each item, and
    // those without an id have been given one by the end, so a search can change the tree.
    EXPECT_EQ(tree.FindItemById(QStringLiteral("me-ABC")), inner);
    EXPECT_EQ(tree.FindItemById(QString()), nullptr);
    EXPECT_EQ(tree.FindItemById(QStringLiteral("none")), nullptr);
    EXPECT_FALSE(folder->ItemId.isEmpty());
    EXPECT_FALSE(last->ItemId.isEmpty());
    EXPECT_NE(folder->ItemId, last->ItemId);
    // With true only the direct children of the root are searched, and inner sits one level down
    // under folder.
    EXPECT_EQ(KesFindChildById(tree.GetRoot(), QStringLiteral("ME-ABC"), true), nullptr);
    EXPECT_EQ(KesFindChildById(tree.GetRoot(), QStringLiteral("ME-ABC"), false), inner);
}

TEST_F(LxCustomTreeCollectionTest, ImageFamiliesAndStateKindsBecomeIndexes)
{
    struct Alternate : TLxCustomTreeItem {
        using TLxCustomTreeItem::TLxCustomTreeItem;
        bool alternate = false;
        bool UseAlternateImages() const override { return alternate; }
    };
    struct Case {
        int kind, type;
        bool alternate;
        int image, expanded;
    };
    // Each row gives kind, type and the alternate flag, then the index when closed and when open.
    // The two are equal in the rows up to kind 16 and for 33; in the rows from 21 to 30 the open
    // image is one higher. The alternate flag moves a kind to other images, as with 10, which goes
    // from 10 to 16.
    const std::vector<Case> cases = {
        {0, 0, false, 0, 0},    {3, 0, false, 3, 3},    {6, 0, false, 2, 2},   {3, 0, true, 7, 7},
        {6, 1, true, 8, 8},     {2, 2, false, 6, 6},    {10, 0, false, 10, 10}, {16, 0, false, 10, 10},
        {10, 0, true, 16, 16},  {21, 0, false, 21, 22}, {24, 0, false, 22, 23}, {22, 0, true, 24, 25},
        {26, 0, false, 26, 27}, {30, 1, false, 28, 29}, {27, 0, true, 31, 32},  {33, 0, true, 33, 33},
    };
    TLxCustomTreeCollection tree;
    for (const Case& c : cases) {
        // A new item for each row keeps an index from the row before from passing as a result.
        // UpdateNodeImages must come after the kinds are set, as it works out the indexes.
        Alternate item(&tree);
        item.alternate = c.alternate;
        item.ItemType = win::BYTE(c.type);
        item.SetImageKinds(win::BYTE(c.kind), 0);
        item.UpdateNodeImages(false);
        EXPECT_EQ(item.ImageIndex, c.image) << c.kind << " " << c.type << " " << c.alternate;
        EXPECT_EQ(item.ExpandedImageIndex, c.expanded) << c.kind << " " << c.type << " " << c.alternate;
    }
    // State kinds: 0..2 as they are, a folder kind 3 or 4 by whether it has children.
    TLxCustomTreeItem* folder = Add(tree, nullptr, "f");
    // Without children, kind 3 shows state 1 both closed and open; with a child it shows 3 and 4.
    // The update is called again after the child is added.
    folder->SetStateKind(3);
    folder->UpdateNodeImages(false);
    EXPECT_EQ(folder->StateIndex, 1);
    EXPECT_EQ(folder->ExpandedStateIndex, 1);
    Add(tree, folder, "c");
    folder->UpdateNodeImages(false);
    EXPECT_EQ(folder->StateIndex, 3);
    EXPECT_EQ(folder->ExpandedStateIndex, 4);
    folder->SetStateKind(2);
    folder->UpdateNodeImages(false);
    EXPECT_EQ(folder->StateIndex, 2);
    folder->SetStateKind(9);
    folder->UpdateNodeImages(false);
    EXPECT_EQ(folder->StateIndex, 2); // unchanged
}

TEST_F(LxCustomTreeCollectionTest, OpenFoldersSurviveAReloadThatGaveThemNewIds)
{
    const QString name = ScratchFolder() + QStringLiteral("/tree.xml");
    TLxCustomTreeCollection tree;
    TLxCustomTreeItem* pumps = Add(tree, nullptr, "Pumps");
    TLxCustomTreeItem* seals = Add(tree, pumps, "Seals");
    Add(tree, seals, "kit");
    TLxCustomTreeItem* valves = Add(tree, nullptr, "Valves");
    Add(tree, valves, "v1");
    TLxCustomTreeItem* empty = Add(tree, nullptr, "Empty folder");
    // This item has no children, so the flag is what makes it a folder for the clone, unlike
    // "leaf".
    empty->Folder = true;
    empty->SetStateKind(3);
    Add(tree, nullptr, "leaf");
    pumps->Expanded = true;
    seals->Expanded = true;
    seals->Selected = true;
    // Saving comes before cloning because it gives the items their ids, which the clone then
    // shares.
    ASSERT_TRUE(tree.SaveToFile(name, QStringLiteral("tree")));

    std::unique_ptr<TLxCustomTreeCollection> clone(tree.CloneFolders());
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetCount(), 3); // the leaf is no folder
    auto* clonedPumps = static_cast<TLxCustomTreeItem*>(clone->GetItem(0));
    EXPECT_EQ(clonedPumps->ItemId, pumps->ItemId);
    EXPECT_TRUE(clonedPumps->Expanded);
    EXPECT_EQ(clonedPumps->GetCount(), 1); // "kit" is no folder
    EXPECT_EQ(static_cast<TLxCustomTreeItem*>(clone->GetItem(2))->Text, QStringLiteral("Empty folder"));

    // The reload loses the flags, and the ids: the file is written again without them.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // The pattern takes the blank before iid as well, and the fid of the tree does not match it.
    text.replace(QRegularExpression(QStringLiteral(" iid=\"[^\"]*\"")), QString());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    // The load replaces the items, so pumps, seals and valves must not be used from here on.
    ASSERT_TRUE(tree.LoadFromFile(name, QStringLiteral("tree"), true));
    auto* reloaded = static_cast<TLxCustomTreeItem*>(tree.GetItem(0));
    EXPECT_FALSE(reloaded->Expanded);
    // With the ids gone from the file, the merge has to recognise the folders by something else.
    // It restores the flags at both levels, while Valves, closed in the clone, stays closed.
    tree.MergeFolders(clone.get(), false);
    reloaded = static_cast<TLxCustomTreeItem*>(tree.GetItem(0));
    EXPECT_TRUE(reloaded->Expanded);
    auto* reloadedSeals = static_cast<TLxCustomTreeItem*>(reloaded->GetChild(0));
    EXPECT_TRUE(reloadedSeals->Expanded);
    EXPECT_TRUE(reloadedSeals->Selected);
    EXPECT_FALSE(static_cast<TLxCustomTreeItem*>(tree.GetItem(1))->Expanded);

    TLxCustomTreeCollection none;
    EXPECT_EQ(none.CloneFolders(), nullptr);
}
