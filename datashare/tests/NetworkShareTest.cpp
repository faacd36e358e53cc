/*
 * Makes new network shares, changes between a share and local data, and lets two processes race
 * for one share. The fixture plans the change and fills a small local tree, and NewShare builds
 * the action from a command value. Execute claims the share, fills it if asked and switches the PC
 * to it; FinalUpdate has to follow before other PCs may use it. The owner file in the share
 * records how far this has come, and the tests read it back from disk. In the IO manager, slot 0
 * is the environment in use, slot 1 the planned one and slot 2 the previous one.
 */
#include "LxDSChangeNetworkSharedManager.h"
#include "LxDSNewNetworkSharedManager.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareTaskCommandItem.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"

#include "DataShareTest.h"
#include "ShareChange.h"
#include "TestProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <memory>

namespace {

// Holds the share folder, the local tree and the manager that the actions run under. SetUp can run
// a second time within a test, which writes the local files again after an action has deleted
// them.
class NetworkShareTest : public DataShareTest {
protected:
    void TearDown() override
    {
        // From here on the reference manager no longer leads to a live object, so nothing after
        // this line may use it.
        ownedManager.reset();
        DataShareTest::TearDown();
    }
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        io = KesGetIOManager();
        ASSERT_TRUE(PlanShareChange(share));
        local = io->GetDataShareDatabaseFolder(QString(), 0);
        // These files lie under the user's own folder here but under users/common in the share, so
        // the local and the shared path of one file differ.
        mine = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
        for (const QString& file : QStringList{QStringLiteral("database/folindex.osql"), QStringLiteral("database/Folvane/M1/a.osql"),
                 mine + QStringLiteral("bookmark/bookmark.xml"), mine + QStringLiteral("fuzzy/0409.xml")}) {
            QDir().mkpath(QFileInfo(local + file).path());
            WriteFile(local + file, file.toUtf8());
        }
    }
    std::unique_ptr<TLxDSNewNetworkSharedManager> NewShare(int value)
    {
        // The command is a member because the action is given its address; a local variable would
        // be gone by the time the action runs.
        command = TLxDataShareTaskCommandItem(dstrcNEWNETSHARE, 0, value, 0, 0, 0, false, true);
        auto action = std::make_unique<TLxDSNewNetworkSharedManager>(&manager, &command, 0);
        action->OwnerSettleMs = 10;
        return action;
    }
    QString OwnerFile() const { return KesMakeOwnerFileName(KesMakeSharedDatabaseFolder(share), true); }
    TLxFolOwnerFile Owner()
    {
        // Reads the file anew at each call, so a copy fetched before FinalUpdate does not show its
        // changes. The load's result is not passed on; GetLoaded tells whether there was a file to
        // read.
        TLxFolOwnerFile owner(io);
        owner.LoadFromFile(OwnerFile(), 0);
        return owner;
    }

    QString share;
    QString local;
    QString mine;
    TLxFovIOManager* io = nullptr;
    // The manager's network monitor runs a thread on the IO manager, which the base class's
    // tear-down ends: the manager goes first.
    std::unique_ptr<TLxDataShareCustomTaskRequestManager> ownedManager = std::make_unique<TLxDataShareCustomTaskRequestManager>();
    // Has to be declared after ownedManager, because members are initialised in the order of their
    // declaration.
    TLxDataShareCustomTaskRequestManager& manager = *ownedManager;
    TLxDataShareTaskCommandItem command;
};

// The command's value: 0 only the switch, 10 with this PC's data, 11 and those data
// deleted here afterwards.
TEST_F(NetworkShareTest, ANewShareIsClaimedFilledAsAskedAndSwitchedTo)
{
    const QString shared = KesMakeSharedDatabaseFolder(share);
    struct Case {
        int value;
        // Whether this PC's files are expected in the share after Execute.
        bool copied;
        // Whether the local files are expected to be still there after Execute.
        bool localKept;
    };
    for (const Case c : {Case{0, false, true}, Case{10, true, true}, Case{11, true, false}}) {
        SCOPED_TRACE(c.value);
        auto action = NewShare(c.value);
        // The two modes build on each other: 0 sets neither, 10 sets AppendMode, 11 sets
        // AppendMode and DeleteLocalMode.
        EXPECT_EQ(action->AppendMode, c.value >= 10);
        EXPECT_EQ(action->DeleteLocalMode, c.value >= 11);
        ASSERT_TRUE(action->Execute());
        EXPECT_FALSE(action->OtherHostMade);
        EXPECT_TRUE(io->GetParam(0)->IsShared());
        EXPECT_TRUE(io->GetExclusionControl()->IsSyncHostCurrent(0));
        // Made, and not yet for other PCs.
        TLxFolOwnerFile owner = Owner();
        // Checked first, since the flags of an owner file that was not loaded would say nothing
        // about the share.
        EXPECT_TRUE(owner.GetLoaded());
        EXPECT_TRUE(owner.NewMaking);
        EXPECT_FALSE(owner.CanShared);

        EXPECT_EQ(QFileInfo::exists(shared + QStringLiteral("database/Folvane/M1/a.osql")), c.copied);
        EXPECT_EQ(QFileInfo::exists(shared + QStringLiteral("users/common/bookmark/bookmark.xml")), c.copied);
        EXPECT_EQ(QFileInfo::exists(shared + QStringLiteral("users/common/fuzzy/0409.xml")), c.copied);
        // What the synchronisation compares is mirrored into the staging folder.
        EXPECT_EQ(QFileInfo::exists(local + QStringLiteral("syncdata/folindex.osql")), c.copied);
        EXPECT_EQ(QFileInfo::exists(local + QStringLiteral("syncdata/bookmark/bookmark.xml")), c.copied);
        EXPECT_EQ(QFileInfo::exists(local + QStringLiteral("database/Folvane/M1/a.osql")), c.localKept);
        EXPECT_EQ(QFileInfo::exists(local + mine + QStringLiteral("bookmark/bookmark.xml")), c.localKept);
        if (c.copied) {
            const int entries = action->GetFileCollection()->GetCount();
            // Deleting the local data counts each entry a second time: with 6 entries, value 10
            // gives a file count of 6 and value 11 gives 12.
            EXPECT_EQ(action->GetFileCount(), c.localKept ? entries : 2 * entries);
        }

        ASSERT_TRUE(action->FinalUpdate());
        owner = Owner();
        EXPECT_FALSE(owner.NewMaking);
        EXPECT_TRUE(owner.CanShared);
        QString log;
        OstReadTextFile(manager.GetLogFileName(), log, ostfeUtf8Bom, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("TLxDSNewNetworkSharedManager - FinalUpdate=True")));

        // Back to local data and a fresh share for the next case.
        QDir(shared).removeRecursively();
        // Slot 2 still holds the environment from before the switch, so copying it to slot 0 takes
        // the PC back without running another action.
        io->GetParam(0)->Assign(io->GetParam(2));
        ASSERT_TRUE(io->SaveReferFile(0));
        ASSERT_TRUE(PlanShareChange(share));
        if (!c.localKept)
            SetUp();
    }
}

TEST_F(NetworkShareTest, AShareFolderThatIsMissingEndsTheActionBeforeAnythingIsWritten)
{
    // The folder goes after the change was planned, so it is the action itself that has to notice.
    QDir(share).removeRecursively();
    auto action = NewShare(10);
    EXPECT_FALSE(action->Execute());
    EXPECT_FALSE(QFileInfo::exists(share));
    EXPECT_FALSE(io->GetParam(0)->IsShared());
}

TEST_F(NetworkShareTest, AFailedCopyTakesTheClaimBackAndRestoresTheOldEnvironment)
{
    // A file where the share's manual folder must be: every manual copy fails.
    const QString blocker = KesMakeSharedDatabaseFolder(share) + QStringLiteral("database/Folvane");
    QDir().mkpath(QFileInfo(blocker).path());
    WriteFile(blocker, "x");
    auto action = NewShare(10);
    EXPECT_FALSE(action->Execute());
    // Tells a failure of this PC's own from a lost race, which also makes Execute answer false.
    EXPECT_FALSE(action->OtherHostMade);
    EXPECT_FALSE(QFileInfo::exists(OwnerFile()));
    EXPECT_FALSE(io->GetParam(0)->IsShared());
    EXPECT_TRUE(QFileInfo::exists(local + QStringLiteral("database/Folvane/M1/a.osql")));
}

TEST_F(NetworkShareTest, ACancelledShareRemovesWhatItCopied)
{
    auto action = NewShare(10);
    action->OnProgress = [](TLxDataShareCustomCommandActionObject* a) {
        // Cancels as soon as a file has been counted, while the claim on the share already stands
        // and has to be taken back.
        if (a->GetFileIndex() > 0)
            a->Cancel();
    };
    EXPECT_FALSE(action->Execute());
    EXPECT_FALSE(QFileInfo::exists(OwnerFile()));
    EXPECT_FALSE(QFileInfo::exists(KesMakeSharedDatabaseFolder(share) + QStringLiteral("database/Folvane/M1/a.osql")));
    EXPECT_FALSE(QFileInfo::exists(KesMakeSharedDatabaseFolder(share) + QStringLiteral("database/folindex.osql")));
    EXPECT_FALSE(io->GetParam(0)->IsShared());
}

// Changing to a share needs a share that is this PC's or open to others; changing to
// local data needs the local tree.
TEST_F(NetworkShareTest, ChangingTheShareChecksTheShareOrTheLocalTreeFirst)
{
    {
        TLxDSChangeNetworkSharedManager change(&manager, nullptr, 0);
        EXPECT_FALSE(change.QueryExecutable()) << "no share there yet";
        // Execute refuses by itself as well, so a caller that skips QueryExecutable is stopped
        // too.
        EXPECT_FALSE(change.Execute());
    }
    // Value 0 copies and deletes nothing, so the local tree stays complete for the change back.
    auto making = NewShare(0);
    ASSERT_TRUE(making->Execute());
    ASSERT_TRUE(making->FinalUpdate());
    // Back to local data: its tree is there.
    io->GetParam(1)->Assign(io->GetParam(2));
    // This must come after slot 1 has taken over slot 2. The other way round, the local
    // environment kept in slot 2 would be overwritten before it was planned, and the PC would be
    // told to change to the share it already uses.
    io->GetParam(2)->Assign(io->GetParam(0));
    ASSERT_TRUE(io->SaveReferFile(0));
    {
        TLxDSChangeNetworkSharedManager change(&manager, nullptr, 0);
        ASSERT_TRUE(change.Execute());
        EXPECT_FALSE(io->GetParam(0)->IsShared());
    }
    // And to the share again, which is ready now.
    ASSERT_TRUE(PlanShareChange(share));
    // Removed so that the check for users/common below proves that the change makes the folder
    // again.
    QDir(KesMakeSharedDatabaseFolder(share) + QStringLiteral("users")).removeRecursively();
    {
        TLxDSChangeNetworkSharedManager change(&manager, nullptr, 0);
        ASSERT_TRUE(change.Execute());
        EXPECT_TRUE(io->GetParam(0)->IsShared());
        EXPECT_TRUE(QFileInfo::exists(KesMakeSharedDatabaseFolder(share) + QStringLiteral("users/common")));
    }
    // Local data on a drive without the tree cannot be changed to.
    const QString drive = ScratchFolder() + QStringLiteral("/driveB");
    QDir().mkpath(drive);
    ScopedEnv drives("FOLVANE_DRIVES", QFile::encodeName(drive));
    io->GetParam(1)->Assign(io->GetParam(2));
    // Switched off whatever the copy from slot 2 held, so that the plan asks for local data on the
    // new drive.
    io->GetParam(1)->Share = false;
    io->GetParam(1)->SetLocal(drive);
    ASSERT_TRUE(io->SaveReferFile(0));
    TLxDSChangeNetworkSharedManager change(&manager, nullptr, 0);
    EXPECT_FALSE(change.QueryExecutable());
}

// Two PCs claim one new share at the same moment: one makes it, the other learns that
// another PC did, and the share becomes open to others only with the final update.
TEST_F(NetworkShareTest, OfTwoPCsRacingForANewShareExactlyOneMakesIt)
{
    const QString race = ScratchFolder() + QStringLiteral("/race/");
    QDir().mkpath(race);
    std::unique_ptr<TestProcess> pcs[2];
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("PCR%1").arg(i);
        pcs[i] = std::make_unique<TestProcess>();
        // Own root, computer name and user name make each process a PC of its own; the race folder
        // is what they have in common.
        ASSERT_TRUE(pcs[i]->Start(TestProcess::ProgramPath(QStringLiteral("dssharechelper")), {race},
            {QStringLiteral("FOLVANE_ROOT=") + MakeRoot(name), QStringLiteral("FOLVANE_COMPUTERNAME=") + name,
                QStringLiteral("FOLVANE_USERNAME=user") + name}));
        // Both have to be ready before either gets its command, or the time a process needs to
        // start would decide the race.
        ASSERT_FALSE(pcs[i]->WaitForLine(QStringLiteral("READY "), 30000).isEmpty());
    }
    // Both commands go out before an answer is read. Waiting for the first answer would let that
    // PC finish before the other began.
    for (auto& pc : pcs)
        pc->SendLine(QStringLiteral("NEW 10"));
    QString answers[2];
    for (int i = 0; i < 2; ++i)
        answers[i] = pcs[i]->WaitForLine(QStringLiteral("NEW "));
    // If the first PC did not win, the second is taken for the winner, and the next two checks
    // then prove it. Were both to answer NEW 1 0, winner would be 0 and the check of the other
    // answer would fail.
    const int winner = answers[0] == QLatin1String("NEW 1 0") ? 0 : 1;
    EXPECT_EQ(answers[winner], QStringLiteral("NEW 1 0"));
    EXPECT_EQ(answers[1 - winner], QStringLiteral("NEW 0 1"));
    // The loser leaves the winner's share alone.
    EXPECT_TRUE(QFileInfo::exists(KesMakeSharedDatabaseFolder(race) + QStringLiteral("users/common")));

    auto ownerState = [&](int i) {
        pcs[i]->SendLine(QStringLiteral("OWNER"));
        // Drops the six characters of the prefix and reads the rest as hexadecimal. Text that is
        // no number gives 0, which matches none of the states expected below.
        return pcs[i]->WaitForLine(QStringLiteral("OWNER ")).mid(6).toUInt(nullptr, 16);
    };
    // The mask picks the flags in question, so other flags in the state cannot disturb the
    // comparison.
    EXPECT_EQ(ownerState(winner) & (lofsCREATEDBYTHISPC | lofsNEWMAKING), lofsCREATEDBYTHISPC | lofsNEWMAKING);
    // While it is being made, only its maker may use it.
    EXPECT_EQ(ownerState(1 - winner) & (lofsCREATEDBYTHISPC | lofsCANSHARE | lofsNEWMAKING), lofsNEWMAKING);
    pcs[winner]->SendLine(QStringLiteral("FINAL"));
    EXPECT_EQ(pcs[winner]->WaitForLine(QStringLiteral("FINAL")), QStringLiteral("FINAL 1"));
    EXPECT_EQ(ownerState(1 - winner) & (lofsNEWMAKING | lofsCANSHARE | lofsSUPPORTED), lofsCANSHARE | lofsSUPPORTED);
}

} // namespace
