/*
 * Runs the concrete manager's actions against a real share folder in the scratch area: fetching a
 * changed index at lock time, asking before a synchronisation, retrying the check and fetching the
 * word lists. No worker thread is started; the tests call the actions directly, some with a
 * command that Queue has made current. The outcome is read from the database files, the update
 * markers that tell whether a method's data changed elsewhere, and the manager's log.
 */
#include "LxDataShareTaskRequestManager.h"
#include "DSDiffManualManager.h"
#include "LxDataShareTaskCommandItem.h"

#include "kesLxBase.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "DataShareTest.h"
#include "IndexFixture.h"
#include "ShareSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

namespace {

class ConcreteManagerTest : public DataShareTest {
protected:
    // The order matters: the PC is set up on the share before its IO manager is fetched, and the
    // logs folder exists before the manager is given a log file in it. The manager itself, being a
    // member, was already constructed before SetUp runs.
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        ASSERT_TRUE(SetUpSharePC(share));
        io = KesGetIOManager();
        QDir().mkpath(io->GetLogsFolder());
        manager.SetLogFileName(io->GetLogsFolder() + QStringLiteral("manager.log"));
    }
    // Makes the first command of the queue current, which is the appended one only while the queue
    // was empty. The tests therefore queue once for each method they use.
    TLxDataShareTaskMethodItem* Queue(int Method, TLxDataShareTaskRequestCommand Command)
    {
        TLxDataShareTaskMethodItem* item = manager.GetMethodItem(Method);
        item->Append(TLxDataShareTaskCommandItem(Command, Method, 0, 0, 0, 1, false, true));
        item->Current = item->FirstCommand();
        return item;
    }
    QByteArray Log() { return ReadFile(io->GetLogsFolder() + QStringLiteral("manager.log")); }

    QString share;
    TLxFovIOManager* io = nullptr;
    TLxDataShareTaskRequestManager manager;
};

TEST_F(ConcreteManagerTest, ByteEqualIndexDatabasesOnlyTakeTheUpdateMarker)
{
    const QString shared = io->GetIndexDatabaseFileName(true);
    const QString local = io->GetIndexDatabaseFileName(false);
    QDir().mkpath(QFileInfo(shared).path());
    QDir().mkpath(QFileInfo(local).path());
    WriteFile(shared, "same index bytes");
    WriteFile(local, "same index bytes");
    TLxFovExclusionControl* control = io->GetExclusionControl();
    // These two calls play the part of another PC: the marker is written, then this PC's own
    // record of it is deleted, so the method counts as changed here. The other tests use the same
    // pair.
    ASSERT_TRUE(control->WriteUpdateMarker(recmEXC_DOCUMENT, false, 0));
    control->DeleteLocalUpdateMarker(recmEXC_DOCUMENT, 0);
    ASSERT_TRUE(control->IsUpdateMarkerChanged(recmEXC_DOCUMENT, 0));

    // Starts non-empty, so that the empty string afterwards proves the call cleared it.
    QString step = QStringLiteral("x");
    // False means that no index was taken home. The marker is still brought up to date, since
    // equal bytes leave nothing to fetch.
    EXPECT_FALSE(manager.CheckUnEqualDocumentIndex(true, step));
    EXPECT_TRUE(step.isEmpty());
    EXPECT_FALSE(control->IsUpdateMarkerChanged(recmEXC_DOCUMENT, 0));
    EXPECT_EQ(ReadFile(local), QByteArray("same index bytes"));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".tmp")));
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains("CheckUnEqualDocumentIndex - Start") && log.contains("CheckUnEqualDocumentIndex - End"));
}

TEST_F(ConcreteManagerTest, AnIndexTakenHomeAtLockTimeLeavesTheDocumentsToTheNextSynchronisation)
{
    // Another PC registered a manual: the share's index lists it, this PC's does not.
    const QString shared = io->GetIndexDatabaseFileName(true);
    const QString local = io->GetIndexDatabaseFileName(false);
    MakeIndex(shared, {{"OLD", "A", 3, "Old manual"}, {"NEW", "A", 3, "New manual"}});
    MakeIndex(local, {{"OLD", "A", 3, "Old manual"}});
    TLxFovExclusionControl* control = io->GetExclusionControl();
    ASSERT_TRUE(control->WriteUpdateMarker(recmEXC_DOCUMENT, false, 0));
    control->DeleteLocalUpdateMarker(recmEXC_DOCUMENT, 0);

    QString step;
    // True reports that the local index was replaced: the key NEW, so far listed in the share's
    // index alone, must now be found in the local one.
    EXPECT_TRUE(manager.CheckUnEqualDocumentIndex(true, step)) << qPrintable(step);
    EXPECT_TRUE(step.isEmpty());
    const std::unique_ptr<QStringList> keys = GetDocumentList(local);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->contains(KesBuildManualKey(QStringLiteral("NEW"), QStringLiteral("A"))))
        << "the holder of the lock works on the current index";
    EXPECT_TRUE(control->IsUpdateMarkerChanged(recmEXC_DOCUMENT, 0))
        << "the new manual's derived files are still to be synchronised";
    // A later lock finds the indexes equal and still leaves it to the synchronisation.
    EXPECT_FALSE(manager.CheckUnEqualDocumentIndex(true, step));
    EXPECT_TRUE(step.isEmpty());
    EXPECT_TRUE(control->IsUpdateMarkerChanged(recmEXC_DOCUMENT, 0));
}

TEST_F(ConcreteManagerTest, ALockThatNeedsASynchronisationAsksFirstAndANoCancelsIt)
{
    // The share's check lists were changed by another PC: this PC's copy is out of date.
    TLxFovExclusionControl* control = io->GetExclusionControl();
    ASSERT_TRUE(control->WriteUpdateMarker(recmAST_CHECKLIST, false, 0));
    control->DeleteLocalUpdateMarker(recmAST_CHECKLIST, 0);
    // The outdated methods must come out as something other than 0 and other than 0x80 alone;
    // otherwise the question below would not be put to the test.
    ASSERT_NE(control->GetOutdatedMethods(0), 0);
    ASSERT_NE(control->GetOutdatedMethods(0), 0x80);
    int asked = 0;
    int ended = 0;
    bool endedCancelled = false;
    manager.OnQueryBeforeSync = [&](bool& Allow) {
        ++asked;
        Allow = false;
    };
    manager.OnCommandEnded = [&](TLxDataShareCustomTaskRequestManager*, TLxDataShareTaskMethodItem*, win::HWND&,
                                 TLxDataShareTaskCommandItem* Command) {
        ++ended;
        // Copied inside the callback, to show that the command is already marked as cancelled when
        // its end is reported.
        endedCancelled = Command->Cancelled;
    };
    // The lock is for the import while the check lists are what is out of date: outdated data of
    // another method is enough to raise the question.
    TLxDataShareTaskMethodItem* item = Queue(recmEXC_IMPORT, dstrcLOCK);
    item->LockForSync = true;
    bool again = false;
    win::BYTE changed = 0;
    manager.ThreadCommandAction(item, again, changed);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(endedCancelled);
    // A refusal ends the command as cancelled, not as done, and the log shows that no
    // synchronisation was begun.
    EXPECT_TRUE(item->Current->Cancelled);
    EXPECT_FALSE(item->Current->Done);
    EXPECT_FALSE(Log().contains("ThreadExecuteSyncDatabase"));

    // Without a synchronisation needed the LOCK runs nothing and is not done.
    control->SyncAllUpdateMarkers(0);
    TLxDataShareTaskMethodItem* export_ = Queue(recmEXC_EXPORT, dstrcLOCK);
    export_->LockForSync = true;
    manager.ThreadCommandAction(export_, again, changed);
    // Still 1 from the first half: with the markers in step, the same kind of lock raises no
    // question.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(export_->Current->Done);
    EXPECT_FALSE(export_->Current->Cancelled);
}

TEST_F(ConcreteManagerTest, TheSynchronisationCheckIsTriedAtMostFourTimes)
{
    // The PC has stopped sharing: no check can run.
    io->GetParam(0)->Share = false;
    TLxDataShareTaskMethodItem* item = Queue(recmCHK_SYNC, dstrcCHECKSYNC);
    bool again = false;
    win::BYTE changed = 0;
    QElapsedTimer clock;
    clock.start();
    manager.ThreadCommandAction(item, again, changed);
    const QByteArray log = Log();
    EXPECT_EQ(log.count("TLxDSCheckSyncDataManager.Execute"), 4) << log.constData();
    // Four tries have three gaps between them, so 300 ms comes to 100 ms a gap: the tries are
    // spaced out, not made back to back.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_TRUE(log.contains("ThreadCheckSyncDatabse - Start"));
    EXPECT_TRUE(log.contains("ThreadCheckSyncDatabse - End.(Result=False, Cancel=False)")) << log.constData();
    // A check that failed without being cancelled asks for another pass.
    EXPECT_TRUE(again);
}

TEST_F(ConcreteManagerTest, AFuzzyLockBringsTheSharedWordListsHome)
{
    const QString sharedList = io->GetFuzzyFolder(true) + QStringLiteral("words.xml");
    QDir().mkpath(io->GetFuzzyFolder(true));
    WriteFile(sharedList, "<fuzzy><word name=\"a\"/></fuzzy>");
    TLxFovExclusionControl* control = io->GetExclusionControl();
    ASSERT_TRUE(control->WriteUpdateMarker(recmEXC_FUZZY, false, 0));
    control->DeleteLocalUpdateMarker(recmEXC_FUZZY, 0);
    // Called directly, without a queued command. Unlike the document index, the word lists need no
    // later synchronisation, so the marker is taken over in the same step.
    EXPECT_TRUE(manager.ThreadLockedAction(manager.GetMethodItem(recmEXC_FUZZY)));
    EXPECT_EQ(ReadFile(io->GetFuzzyFolder(false) + QStringLiteral("words.xml")), ReadFile(sharedList));
    EXPECT_FALSE(control->IsUpdateMarkerChanged(recmEXC_FUZZY, 0));
    EXPECT_TRUE(Log().contains("ThreadLockedAction - recmEXC_FUZZY: Update"));
}

} // namespace
