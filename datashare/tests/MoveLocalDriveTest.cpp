/*
 * Moves the local data tree to another drive with real files and checks both drives after a run
 * that succeeds, one with nothing to move, one cancelled and one that fails. The fixture builds a
 * small tree and records its file list; a test then plans a target, executes the action and
 * compares what is left with that list. The IO manager's parameter slots carry the state: slot 0
 * is the environment in use, slot 1 the planned one and slot 2 a copy of the one in use, taken
 * before the move.
 */
#include "LxDSMoveLocalDriveManager.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "DataShareTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// The local shared-data tree moves from the data root's drive to another "drive": a
// folder that the window layer takes for a drive of its own.
class MoveLocalDriveTest : public DataShareTest {
protected:
    void SetUp() override
    {
        DataShareTest::SetUp();
        drive = ScratchFolder() + QStringLiteral("/driveB");
        QDir().mkpath(drive);
        drives = std::make_unique<ScopedEnv>("FOLVANE_DRIVES", QFile::encodeName(drive));
        io = KesGetIOManager();
        ASSERT_TRUE(io->CreateLocalFolders(true, 0));
        oldTree = io->GetDataShareFolder(QString(), 0);
        // The content of a file is its own relative path, so the bytes of a copy tell which file
        // it came from.
        for (const char* file : {"database/folindex.osql", "database/Folvane/M1/a.osql", "database/Folvane/M1/b.osql",
                 "database/Folvane/M2/c.osql", "users/u1/bookmark.xml"}) {
            QDir().mkpath(QFileInfo(oldTree + QLatin1String(file)).path());
            WriteFile(oldTree + QLatin1String(file), file);
        }
        // Taken from the disk and not from the names above, so files that CreateLocalFolders may
        // have made itself are in the list too.
        before = Files(oldTree);
        oldDrive = io->GetParam(0)->GetLocal();
    }
    void TearDown() override
    {
        drives.reset();
        DataShareTest::TearDown();
    }
    // The new environment on Drive, the old one as the current.
    void PlanMoveTo(const QString& target)
    {
        // Slot 1 starts as a full copy of slot 0, so the plan differs from the environment in use
        // by its local drive alone.
        io->GetParam(1)->Assign(io->GetParam(0));
        io->GetParam(1)->SetLocal(target);
        io->GetParam(2)->Assign(io->GetParam(0));
        ASSERT_TRUE(io->SaveReferFile(0));
        ASSERT_TRUE(io->IsReferFileCurrent());
        // Asks with the value slot 1 gives back and not with target, because the stored form can
        // differ: a move to drive is later found as drive with a slash at its end.
        newTree = io->GetDataShareFolder(io->GetParam(1)->GetLocal(), 0);
    }
    static QStringList Files(const QString& folder)
    {
        // Lists files alone, so empty folders left behind do not show in a comparison. The sort is
        // needed because QDirIterator promises no order.
        QStringList names;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    }

    QString drive;
    std::unique_ptr<ScopedEnv> drives;
    TLxFovIOManager* io = nullptr;
    QString oldTree;
    QString newTree;
    QString oldDrive;
    QStringList before;
};

TEST_F(MoveLocalDriveTest, TheTreeMovesAndThePCSwitchesToTheNewDrive)
{
    PlanMoveTo(drive);
    ASSERT_NE(newTree, oldTree);
    ASSERT_TRUE(newTree.startsWith(drive + u'/')) << newTree.toStdString();
    TLxDataShareCustomTaskRequestManager manager;
    TLxDSMoveLocalDriveManager action(&manager, nullptr, 0);
    ASSERT_TRUE(action.Execute());
    EXPECT_EQ(Files(newTree), before);
    EXPECT_EQ(
        ReadFile(newTree + QStringLiteral("database/Folvane/M1/b.osql")), QByteArray("database/Folvane/M1/b.osql"));
    EXPECT_EQ(Files(oldTree), QStringList{});
    EXPECT_EQ(io->GetParam(0)->GetLocal(), drive + u'/');
    // Reads the settings from disk again, which shows that the switch was saved and not just made
    // in memory.
    ASSERT_TRUE(io->LoadReferFile(0));
    EXPECT_EQ(io->GetParam(0)->GetLocal(), drive + u'/');
    EXPECT_FALSE(QFileInfo::exists(io->GetUpdProcFileName()));
}

TEST_F(MoveLocalDriveTest, ToTheSameDriveNothingHappens)
{
    PlanMoveTo(QString());
    TLxDataShareCustomTaskRequestManager manager;
    TLxDSMoveLocalDriveManager action(&manager, nullptr, 0);
    // False does not have to mean a failure: it is also the answer when there is nothing to move.
    EXPECT_FALSE(action.Execute());
    EXPECT_EQ(Files(oldTree), before);
}

TEST_F(MoveLocalDriveTest, ACancelDuringTheCopiesLeavesTheOldTreeAndNoNewCopy)
{
    PlanMoveTo(drive);
    TLxDataShareCustomTaskRequestManager manager;
    TLxDSMoveLocalDriveManager action(&manager, nullptr, 0);
    action.OnProgress = [&](TLxDataShareCustomCommandActionObject* a) {
        // With two files done there are copies to undo and others not yet begun.
        if (action.GetFileCollection()->FilesDone == 2)
            a->Cancel();
    };
    EXPECT_FALSE(action.Execute());
    EXPECT_TRUE(action.GetCancelled());
    // Restored counts folders as well as files, so a complete undo equals the sum of both.
    EXPECT_EQ(action.GetFileCollection()->Restored,
        action.GetFileCollection()->FilesDone + action.GetFileCollection()->FoldersDone);
    EXPECT_EQ(Files(oldTree), before);
    EXPECT_EQ(Files(drive), QStringList{});
    EXPECT_EQ(io->GetParam(0)->GetLocal(), oldDrive);
    EXPECT_EQ(action.GetProgressPosition(), 0);
}

// The k-th copy fails (its folder cannot be made where a file stands): nothing was
// deleted on the old drive, nothing new stays on the new one, and the PC stays where it was.
TEST_F(MoveLocalDriveTest, AFailedCopyLeavesTheOldEnvironmentWholeAndNoNewCopy)
{
    PlanMoveTo(drive);
    // A file named M2 stands where the folder for M2/c.osql has to be. The M1 files are not
    // blocked, which leaves the undo something to remove.
    const QString blocker = newTree + QStringLiteral("database/Folvane/M2");
    QDir().mkpath(QFileInfo(blocker).path());
    WriteFile(blocker, "in the way");
    TLxDataShareCustomTaskRequestManager manager;
    TLxDSMoveLocalDriveManager action(&manager, nullptr, 0);
    EXPECT_FALSE(action.Execute());
    EXPECT_FALSE(action.GetCancelled());
    EXPECT_GE(action.GetFileCollection()->FolderCopiesFailed + action.GetFileCollection()->FileCopiesFailed, 1);
    EXPECT_GT(action.GetFileCollection()->Restored, 0);
    EXPECT_EQ(Files(oldTree), before);
    // The blocker was there before the move, so the undo must leave it alone.
    EXPECT_EQ(Files(drive), QStringList{QDir(drive).relativeFilePath(blocker)});
    EXPECT_EQ(io->GetParam(0)->GetLocal(), oldDrive);
    ASSERT_TRUE(io->LoadReferFile(0));
    EXPECT_EQ(io->GetParam(0)->GetLocal(), oldDrive);
    EXPECT_FALSE(QFileInfo::exists(io->GetUpdProcFileName()));
}

} // namespace
