#include "LxDSAppendLocalSharedManager.h"
#include "LxDSOverrideSharedLocalManager.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareTaskCommandItem.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "DataShareTest.h"
#include "IndexFixture.h"
#include "ShareChange.h"
#include "ShareSetup.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <memory>

namespace {

class SharedLocalTest : public DataShareTest {
protected:
    void TearDown() override
    {
        ownedManager.reset();
        DataShareTest::TearDown();
    }
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        io = KesGetIOManager();
    }
    static void Put(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        WriteFile(file, bytes);
    }
    static QStringList Files(const QString& folder)
    {
        QStringList names;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    }
    // Attached to the share, about to leave it with a local copy of its data.
    void PrepareLeave()
    {
        ASSERT_TRUE(SetUpSharePC(share));
        local = io->GetDataShareDatabaseFolder(QString(), 0);
        shared = io->GetSharedDatabaseFolder(QString(), 0);
        mine = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
        Put(local + QStringLiteral("database/Folvane/M1/old.osql"), "old manual");
        Put(local + QStringLiteral("database/folindex.osql"), "old index");
        Put(local + mine + QStringLiteral("bookmark/bookmark.xml"), "old bookmarks");
        Put(shared + QStringLiteral("database/Folvane/M2/new.osql"), "new manual");
        Put(shared + QStringLiteral("database/finds/M2/new-FX2.osql"), "new find");
        MakeIndex(shared + QStringLiteral("database/folindex.osql"), {{"M2", "A", 4, "New"}});
        Put(shared + QStringLiteral("users/common/bookmark/bookmark.xml"), "shared bookmarks");
        Put(shared + QStringLiteral("users/common/chklist/chklist.xml"), "shared checks");
        io->GetParam(2)->Assign(io->GetParam(0));
        io->GetParam(1)->Assign(io->GetParam(0));
        io->GetParam(1)->Share = false;
        ASSERT_TRUE(io->SaveReferFile(0));
        before = Files(local);
    }

    QString share;
    QString local;
    QString shared;
    QString mine;
    QStringList before;
    TLxFovIOManager* io = nullptr;
    // The manager's network monitor runs a thread on the IO manager, which the base class's
    // tear-down ends: the manager goes first.
    std::unique_ptr<TLxDataShareCustomTaskRequestManager> ownedManager = std::make_unique<TLxDataShareCustomTaskRequestManager>();
    TLxDataShareCustomTaskRequestManager& manager = *ownedManager;
};

TEST_F(SharedLocalTest, SharedToLocalReplacesTheLocalDataByTheSharesCopies)
{
    PrepareLeave();
    TLxDSOverrideSharedLocalManager action(&manager, nullptr, 0);
    ASSERT_TRUE(action.Execute());
    EXPECT_EQ(ReadFile(local + QStringLiteral("database/Folvane/M2/new.osql")), "new manual");
    EXPECT_EQ(ReadFile(local + QStringLiteral("database/finds/M2/new-FX2.osql")), "new find");
    EXPECT_EQ(ReadFile(local + QStringLiteral("database/folindex.osql")),
        ReadFile(shared + QStringLiteral("database/folindex.osql")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("database/Folvane/M1/old.osql")));
    EXPECT_EQ(ReadFile(local + mine + QStringLiteral("bookmark/bookmark.xml")), "shared bookmarks");
    EXPECT_EQ(ReadFile(local + mine + QStringLiteral("chklist/chklist.xml")), "shared checks");
    // Neither the staging tree nor the old data stay beside the local tree.
    const QString base = local.chopped(1);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".n$$")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".o$$")));
    // The data-location file is the task manager's to change.
    EXPECT_TRUE(io->GetParam(0)->IsShared());
}

// The copy of the share's data fails part way: the local data stay as they were.
TEST_F(SharedLocalTest, SharedToLocalKeepsTheLocalDataWholeWhenACopyFails)
{
    PrepareLeave();
    TLxDSOverrideSharedLocalManager action(&manager, nullptr, 0);
    const QString staging = local.chopped(1) + QStringLiteral(".n$$/");
    int copiesBeforeFailure = -1;
    // Once the first manual file is staged, a file takes the place of the staged bookmark
    // folder: the bookmark copy, one of the last, fails.
    action.OnProgress = [&](TLxDataShareCustomCommandActionObject* a) {
        if (copiesBeforeFailure < 0 && QFileInfo::exists(staging + QStringLiteral("database"))) {
            QDir().mkpath(staging + mine);
            WriteFile(staging + mine + QStringLiteral("bookmark"), "in the way");
            copiesBeforeFailure = a->GetFileIndex();
        }
    };
    EXPECT_FALSE(action.Execute());
    EXPECT_GE(copiesBeforeFailure, 0);
    // Copies before and after the failed one worked; the local data stay all the same.
    EXPECT_GT(action.GetFileCollection()->FilesDone, 2);
    EXPECT_EQ(action.GetFileCollection()->FileCopiesFailed, 1);
    EXPECT_EQ(Files(local), before);
    EXPECT_EQ(ReadFile(local + QStringLiteral("database/Folvane/M1/old.osql")), "old manual");
    EXPECT_EQ(ReadFile(local + mine + QStringLiteral("bookmark/bookmark.xml")), "old bookmarks");
    EXPECT_FALSE(QFileInfo::exists(local.chopped(1) + QStringLiteral(".n$$")));
}

// This PC joins a share another PC filled, with value 10 (merge) or 0 (only attach).
class LocalToSharedTest : public SharedLocalTest {
protected:
    void PrepareJoin()
    {
        ASSERT_TRUE(PlanShareChange(share));
        local = io->GetDataShareDatabaseFolder(QString(), 1);
        shared = KesMakeSharedDatabaseFolder(share);
        mine = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
        Put(shared + QStringLiteral("users/common/bookmark/bookmark.xml"),
            "<bookmark><item name=\"A\" host=\"PCY\" user=\"y\" iid=\"BM-1\" time=\"64\" id=\"P1\"/></bookmark>");
        Put(local + mine + QStringLiteral("bookmark/bookmark.xml"), "<bookmark><item name=\"A\" id=\"P2\"/></bookmark>");
        Put(local + mine + QStringLiteral("memo/memo.xml"), "<memo><item name=\"M\" id=\"m\"/></memo>");
    }
    std::unique_ptr<TLxDSAppendLocalSharedManager> Join(int value)
    {
        command = TLxDataShareTaskCommandItem(dstrcLOCALSHARE, 0, value, 0, 0, 0, false, true);
        return std::make_unique<TLxDSAppendLocalSharedManager>(&manager, &command, 0);
    }
    QString ShareMarker(int method)
    {
        QString marker;
        io->GetExclusionControl()->GetMarkerFileName(fecmkUPDATE, method, marker, 1);
        return marker;
    }
    TLxDataShareTaskCommandItem command;
};

TEST_F(LocalToSharedTest, AppendMergesThisPCsDataIntoTheShareKindByKind)
{
    PrepareJoin();
    auto action = Join(10);
    ASSERT_TRUE(action->AppendMode);
    ASSERT_TRUE(action->Execute());
    const QString merged = QString::fromUtf8(ReadFile(shared + QStringLiteral("users/common/bookmark/bookmark.xml")));
    EXPECT_TRUE(merged.contains(QStringLiteral("name=\"A_PCY\""))) << merged.toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("name=\"A_") + TLxFovIOManager::GetHostName() + u'"', Qt::CaseInsensitive));
    EXPECT_TRUE(QFileInfo::exists(shared + QStringLiteral("users/common/memo/memo.xml")));
    EXPECT_TRUE(QFileInfo::exists(ShareMarker(recmAST_BOOKMARK)));
    EXPECT_TRUE(QFileInfo::exists(ShareMarker(recmAST_MEMO)));
    // This PC has no manuals the share lacks: no document marker.
    EXPECT_FALSE(QFileInfo::exists(ShareMarker(recmEXC_DOCUMENT)));
    // Not deleted here (value 10), and the new environment is left to the task manager.
    EXPECT_TRUE(QFileInfo::exists(local + mine + QStringLiteral("bookmark/bookmark.xml")));
    EXPECT_FALSE(io->GetParam(0)->IsShared());
}

TEST_F(LocalToSharedTest, ACancelAfterPublishingBeganKeepsWhatWasPublishedAndSwitchesBack)
{
    PrepareJoin();
    auto action = Join(10);
    // The bookmarks are published before the memos: the cancel comes with the memo step,
    // which is then not recorded in the share.
    action->OnProgress = [&](TLxDataShareCustomCommandActionObject* a) {
        if (QString::fromUtf8(ReadFile(shared + QStringLiteral("users/common/bookmark/bookmark.xml")))
                .contains(QStringLiteral("A_PCY")))
            a->Cancel();
    };
    EXPECT_FALSE(action->Execute());
    EXPECT_TRUE(QFileInfo::exists(ShareMarker(recmAST_BOOKMARK)));
    EXPECT_FALSE(QFileInfo::exists(ShareMarker(recmAST_MEMO)));
    EXPECT_FALSE(io->GetParam(0)->IsShared());
}

TEST_F(LocalToSharedTest, WithoutAppendThePCIsAttachedAtOnce)
{
    PrepareJoin();
    auto action = Join(0);
    ASSERT_TRUE(action->Execute());
    EXPECT_TRUE(io->GetParam(0)->IsShared());
    EXPECT_EQ(io->GetSharedDatabaseFolder(QString(), 0), shared);
    EXPECT_FALSE(QString::fromUtf8(ReadFile(shared + QStringLiteral("users/common/bookmark/bookmark.xml")))
                     .contains(QStringLiteral("A_PCY")));
    // A share path that is not there ends the action.
    QDir(share).removeRecursively();
    ASSERT_TRUE(PlanShareChange(share + QStringLiteral("none/")));
    EXPECT_FALSE(Join(0)->Execute());
}

} // namespace
