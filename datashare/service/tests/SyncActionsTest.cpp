// The service's synchronisation actions, called on the window in this process: the
// check and its evaluation, the end of a synchronisation, and a lock with
// synchronisation.

#include "ActionsFixture.h"

#include "../../tests/ShareSetup.h"

#include "LxDataShareTaskCommandItem.h"

#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "WinTime.h"
#include "WinWindows.h"

namespace {

using Actions = std::vector<std::pair<win::WPARAM, win::LPARAM>>;
// One second as a fraction of a day, the unit of win::Now(). Dividing a difference of two times by
// it gives seconds: 10.0 / 86400.0 becomes 10.
constexpr double Second = 1.0 / 86400.0;

// Adds a share that looks already set up, which the tests switch on with Share() at the point
// where they need it.
class SyncActionsTest : public ActionsTest {
protected:
    // Makes the scratch share the current environment. It may be called repeatedly, as the test of
    // the synchronisation's end does in each round. A failed assertion in here leaves only this
    // method, not the test.
    void Share()
    {
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        ShareDocuments(share);
        // A share as a first PC leaves it, so that the servers a restart starts find
        // their databases there.
        ASSERT_TRUE(SetUpSharePC(share));
        for (const QString& index : {KesGetIOManager()->GetIndexDatabaseFileName(true, 0),
                 KesGetIOManager()->GetIndexDatabaseFileName(false, 0)}) {
            QDir().mkpath(QFileInfo(index).absolutePath());
            // Append creates a missing index file empty and leaves the content of an existing one
            // alone, which matters when Share() runs again.
            QFile file(index);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        }
    }
    // Ends in a slash; the text of the box for an unreachable share is compared with exactly this
    // spelling.
    QString share;
};

// SyncStatus carries the refusals: 0 is idle, 1 a queued check, 2 a queued synchronisation. A
// check is accepted only from 0, a synchronisation from 0 or 1, and a refused call returns false.
TEST_F(SyncActionsTest, ACheckOrASynchronisationIsRefusedWhileAnotherIsQueuedOrWithoutSharing)
{
    MakeService();
    EXPECT_FALSE(service->InitCheckSyncData(0, 0, true)) << "nothing is shared";
    EXPECT_EQ(service->SyncStatus, 0);
    EXPECT_FALSE(service->InitExecuteSyncData(0, 1));

    Share();
    const win::HWND viewer = OpenViewer();
    ASSERT_TRUE(service->InitCheckSyncData(viewer, viewer, true));
    EXPECT_EQ(service->SyncStatus, 1);
    // -1 means that the queued check has no result yet; EndCheckSyncData relies on it.
    EXPECT_EQ(service->CheckSyncDataModeStatus, -1);
    ASSERT_NE(GetProgressForm(), nullptr) << "a manual check shows its progress";
    EXPECT_EQ(GetProgressForm()->GetMessage(), QStringLiteral("Checking"));
    EXPECT_FALSE(service->InitCheckSyncData(viewer, viewer, false));
    EXPECT_TRUE(LogHas(QStringLiteral("InitCheckSyncData - NewRequest(dstrcCHECKSYNC, recmCHK_SYNC)")));

    // A synchronisation may follow a queued check, but not another synchronisation.
    ASSERT_TRUE(service->InitExecuteSyncData(viewer, 1));
    EXPECT_EQ(service->SyncStatus, 2);
    EXPECT_EQ(GetProgressForm()->GetMessage(), QStringLiteral("Synchronising"));
    EXPECT_TRUE(GetProgressForm()->CancelButtonEnabled());
    EXPECT_FALSE(service->InitExecuteSyncData(viewer, 1));
    EXPECT_FALSE(service->InitCheckSyncData(viewer, viewer, true));
    EXPECT_EQ(service->ActionCount, 0);
}

TEST_F(SyncActionsTest, TheCheckResultDecidesWhatTheUserIsToldAndWhetherToSynchronise)
{
    MakeService();
    Share();
    const win::HWND viewer = OpenViewer();
    // param becomes CheckSyncDataModeStatus. When a synchronisation is required, 1 asks the user,
    // 0 asks only if a requester window is set, and 2 posts 900 without asking. soon marks the row
    // whose next check must come within seconds.
    struct Case {
        const char* what;
        TLxDSCheckSyncResult result;
        int param;
        bool requester;
        int answer;
        const char* box; // nullptr: no box
        win::UINT icon;
        win::WPARAM action; // 0: none
        bool soon;
    };
    const Case cases[] = {
        {"share unusable", dscsrCANNOTSHARED, 0, false, win::IDNO, "Share not usable", win::MB_ICONEXCLAMATION, 0, false},
        {"manual, yes", dscsrSYNCREQUIRED, 1, false, win::IDYES, "Synchronise now?", win::MB_ICONQUESTION, 800, false},
        {"manual, no", dscsrSYNCREQUIRED, 1, false, win::IDNO, "Synchronise now?", win::MB_ICONQUESTION, 0, false},
        {"requester makes it manual", dscsrSYNCREQUIRED, 0, true, win::IDYES, "Synchronise now?", win::MB_ICONQUESTION,
            800, false},
        // No worker: the share is not usable, so synchronising is not allowed now.
        {"automatic, not now", dscsrSYNCREQUIRED, 0, false, win::IDYES, nullptr, 0, 0, true},
        {"other parameter", dscsrSYNCREQUIRED, 2, false, win::IDNO, nullptr, 0, 900, false},
        {"all match, manual", dscsrALLMATCH, 1, false, win::IDNO, "All match", win::MB_ICONINFORMATION, 0, false},
        {"all match, automatic", dscsrALLMATCH, 0, false, win::IDNO, nullptr, 0, 0, false},
        {"no access", dscsrERRORACCESS, 0, false, win::IDNO, "Cannot reach ", win::MB_ICONEXCLAMATION, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets what a box would return. The row "automatic, not now" has IDYES ready but expects
        // neither box nor action, so the answer must have no effect there.
        Answer(c.answer);
        // EndCheckSyncData resets this state, so each round builds a finished check anew: status
        // 1, a mode other than -1, and a result.
        service->SyncStatus = 1;
        service->CheckSyncDataModeStatus = c.param;
        service->CheckSyncDataSyncResult = c.result;
        service->CheckSyncWindow = viewer;
        service->CheckSyncRequester = c.requester ? viewer : 0;
        service->AutoCheckPending = true;
        service->EndCheckSyncData();
        // A round expects exactly one box or none, so Boxes() has to hand out only what came since
        // the last call; the same goes for PostedActions() below.
        const std::vector<Box> boxes = Boxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            QString expected = QString::fromLatin1(c.box);
            // The path of the share is known only at run time, so the table holds just the start
            // of this text.
            if (c.result == dscsrERRORACCESS)
                expected += share;
            EXPECT_EQ(boxes[0].text, expected);
            // The mask keeps the icon and drops the buttons: in Win32, MB_YESNO is 0x4 and
            // MB_ICONQUESTION 0x20, so 0x24 & 0xF0 gives 0x20.
            EXPECT_EQ(boxes[0].flags & 0xF0, c.icon);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        const Actions actions = PostedActions();
        if (c.action)
            EXPECT_EQ(actions, (Actions{{c.action, win::LPARAM(viewer)}}));
        else
            EXPECT_TRUE(actions.empty());
        EXPECT_EQ(service->SyncStatus, 0);
        EXPECT_EQ(service->CheckSyncDataModeStatus, -1);
        EXPECT_EQ(service->CheckSyncRequester, 0u);
        EXPECT_FALSE(service->AutoCheckPending);
        // The row after the soon one expects more than 60 seconds again, so NextSyncAt must be set
        // anew and not keep the short wait.
        const double wait = (service->NextSyncAt - win::Now()) / Second;
        if (c.soon)
            EXPECT_LE(wait, 11);
        else
            EXPECT_GT(wait, 60);
    }
    // Without a result nothing is evaluated.
    service->SyncStatus = 1;
    service->EndCheckSyncData();
    EXPECT_EQ(service->SyncStatus, 1);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SyncActionsTest, TheEndOfASynchronisationSaysHowItWentAndAFailedShareChangeFallsBack)
{
    const win::HWND viewer = OpenViewer(); // the restart of the viewer finds it at once
    // restored tells whether the current environment must be local again afterwards. It is true in
    // the two rows that have changeRunning set and whose command was not done; a plain
    // synchronisation that fails or is cancelled leaves the share in use.
    struct Case {
        const char* what;
        int param;
        bool changeRunning;
        bool done;
        bool cancelled;
        const char* box; // nullptr: no box
        win::UINT icon;
        bool restored;
    };
    const Case cases[] = {
        {"done", 1, false, true, false, nullptr, 0, false},
        {"done share change", 2, false, true, false, "Share changed", win::MB_ICONINFORMATION, false},
        {"cancelled", 1, false, false, true, "Sync cancelled", win::MB_ICONINFORMATION, false},
        {"cancelled share change", 3, true, false, true, "Share change cancelled", win::MB_ICONINFORMATION, true},
        {"failed", 0, false, false, false, "Sync failed", win::MB_ICONEXCLAMATION, false},
        {"failed share change", 1, true, false, false, "Sync failed", win::MB_ICONEXCLAMATION, true},
    };
    MakeService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The share change made the share current; the environment before it was local.
        TLxFovIOManager* io = KesGetIOManager();
        // Entry 2 is the environment to fall back to and entry 0 the current one. Clearing entry 2
        // in each round makes a fallback visible as an entry 0 that is no longer shared.
        io->GetParam(2)->Clear();
        // Needed in each round, because a round with a fallback leaves entry 0 local.
        Share();
        service->SyncStatus = 2;
        service->ChangeEnvRunning = c.changeRunning;
        TLxDataShareTaskCommandItem command(dstrcEXECUTESYNC, recmCHK_SYNC, c.param, viewer, 0, 0, false, false);
        // Done and Cancelled together give the outcome; with neither set the command counts as
        // failed.
        command.Done = c.done;
        command.Cancelled = c.cancelled;
        service->EndExecuteSyncData(&command);
        const std::vector<Box> boxes = Boxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.box));
            EXPECT_EQ(boxes[0].flags & 0xF0, c.icon);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(!io->GetParam(0)->IsShared(), c.restored);
        EXPECT_EQ(service->SyncStatus, 0);
        EXPECT_FALSE(service->ChangeEnvRunning);
    }
}

TEST_F(SyncActionsTest, ACancelBeforeTheSynchronisationRunsDropsItAndRestartsAfterAShareChange)
{
    MakeService();
    Share();
    const win::HWND viewer = OpenViewer();
    // The parameter 2 makes this a share change, which picks the message and disables Cancel; with
    // 1, as in the first test, the message is "Synchronising" and Cancel is enabled.
    ASSERT_TRUE(service->InitExecuteSyncData(viewer, 2));
    EXPECT_EQ(GetProgressForm()->GetMessage(), QStringLiteral("Changing the share"));
    EXPECT_FALSE(GetProgressForm()->CancelButtonEnabled()) << "a share change cannot be cancelled here";
    TLxDataShareTaskCommandItem command(dstrcEXECUTESYNC, recmCHK_SYNC, 2, viewer, 0, 0, false, false);
    // Without a confirmed cancel the command goes ahead and SyncStatus stays 2, so the reset
    // checked further down comes from the cancel alone.
    service->StartExecuteSyncData(&command);
    EXPECT_FALSE(command.Cancelled);
    EXPECT_EQ(service->SyncStatus, 2);
    EXPECT_TRUE(LogHas(QStringLiteral("StartExecuteSyncData - Start")));

    // Set by hand, so that the check below shows the cancel clearing it.
    service->ChangeEnvRunning = true;
    // Confirms on the model directly, since the button is disabled for a share change.
    GetProgressForm()->Model().ConfirmCancel();
    service->StartExecuteSyncData(&command);
    EXPECT_TRUE(command.Cancelled);
    EXPECT_EQ(service->SyncStatus, 0);
    EXPECT_FALSE(service->ChangeEnvRunning);
    EXPECT_TRUE(LogHas(QStringLiteral("StartExecuteSyncData - Cancel")));
    EXPECT_EQ(GetProgressWindow(), 0u) << "a confirmed cancel closes the window at once";
}

TEST_F(SyncActionsTest, AFailedLockWithSynchronisationFreesItsRequester)
{
    MakeService();
    Share();
    std::vector<std::pair<win::WPARAM, win::LPARAM>> results;
    win::WindowParams params;
    params.className = QStringLiteral("LockRequester");
    // Records only the service's result messages. It writes into a local vector by reference, so
    // the window is destroyed at the end of the test, before that vector goes.
    params.proc = [&results](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDatSrvResult())
            results.emplace_back(m.wParam, m.lParam);
        return 1;
    };
    const win::HWND requester = win::CreateWindow(params);
    ASSERT_NE(requester, 0u);

    TLxDataShareTaskCommandItem lock(dstrcLOCK, recmEXC_EXPORT, 0, requester, requester, 0, false, false);
    // With SyncStatus at 0 the lock opens a progress window of its own and sets the status to 2,
    // as a synchronisation would.
    service->LockSyncQueryCancel(&lock);
    EXPECT_FALSE(lock.Cancelled);
    ASSERT_NE(GetProgressForm(), nullptr);
    EXPECT_EQ(GetProgressForm()->GetMessage(), QStringLiteral("Synchronising"));
    EXPECT_EQ(service->SyncStatus, 2);
    service->LockSyncEnded(&lock);
    // The command is neither done nor cancelled, so the requester gets 50, with 0x10000000 plus
    // the method's code telling which request failed. The test pumps no messages in between, so
    // the answer must have arrived when LockSyncEnded returns.
    EXPECT_EQ(results, (Actions{{win::WPARAM(0x10000000 + KesMethodCode(recmEXC_EXPORT)), 50}}));
    EXPECT_EQ(GetProgressWindow(), 0u);
    EXPECT_EQ(service->SyncStatus, 0);

    // A granted one is answered by the lock itself; a queued synchronisation keeps its
    // own progress.
    results.clear();
    lock.Done = true;
    service->LockSyncEnded(&lock);
    EXPECT_TRUE(results.empty());
    // Status 1 stands for a queued check; in that state the lock must not open a window of its
    // own.
    service->SyncStatus = 1;
    service->LockSyncQueryCancel(&lock);
    EXPECT_EQ(GetProgressWindow(), 0u);
    // Removing the lock command brings the status back to 0 without another LockSyncEnded.
    service->LockSyncDeleted(&lock);
    EXPECT_EQ(service->SyncStatus, 0);
    win::DestroyWindow(requester);
}

} // namespace
