// The service's request protocol, with its main window in the test's own process: the
// test's windows are the requesters, and the task manager's worker takes the locks of a
// share in the test's scratch folder.

#include "KesLXDataServer000.h"

#include "LxDataShareLockedWindowCheck.h"
#include "LxDataShareNetworkMonitor.h"
#include "LxDataShareTaskRequestManager.h"

#include "KesLXDSProgress000.h"
#include "LxDSFovModules.h"

#include "../../tests/ShareSetup.h"

#include "kesLxDatShareRequest.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOAccessRetryManager.h"
#include "OstThrdSrc.h"
#include "OstWinUtl.h"

#include "VclExtCtrls.h"

#include "WinError.h"
#include "WinMessageBox.h"
#include "WinWindows.h"

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The form lives in the test's thread while the worker takes the locks, so waits for the worker
// pump messages; what it hands to the main thread could not arrive otherwise. Some tests set the
// form's fields directly to bring about a state without waiting for it.
class ServiceRequestTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // A main-thread helper left by an earlier test has its window in that test's roots,
        // where nothing this test's workers hand over would arrive.
        delete TOstSyncHelper::Instance();
        MarkSuiteInstalled();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
    }
    void TearDown() override
    {
        // Comes first because a test's handler refers to locals of that test, which are gone by
        // now; a box shown during the shutdown must not reach it.
        win::SetMessageBoxHandler(nullptr);
        if (form) {
            // The name is fetched while the form exists, but the file is read after the form is
            // deleted, so the printed log includes the shutdown.
            const QString log = form->TaskManager ? form->TaskManager->GetLogFileName() : QString();
            // Set before the delete so that requests arriving during the shutdown are turned away.
            form->Closing = true;
            delete form;
            form = nullptr;
            if (HasFailure()) {
                QFile file(log);
                if (file.open(QIODevice::ReadOnly))
                    std::printf("%s\n", file.readAll().constData());
            }
        }
        for (win::HWND window : windows)
            if (win::IsWindow(window))
                win::DestroyWindow(window);
        // Lets messages still queued be handled before the main-thread helper goes.
        OstProcessMessages(100);
        delete TOstSyncHelper::Instance();
        FolvaneIOManagerTest::TearDown();
    }

    // The service's window over this PC's data, sharing every kind over the scratch share
    // when Shared; the monitor checks often and the share's folder can be made to fail.
    void StartService(bool Shared)
    {
        if (Shared) {
            // The sharing is set up before the form is made, so the service finds it from its
            // start.
            ASSERT_TRUE(SetUpSharePC(share));
        }
        form = new TKesLXDataServer000(nullptr);
        form->Loaded();
        TLxDataShareNetworkMonitor* monitor = form->TaskManager->GetNetworkMonitor();
        // These times are seconds: 0.2 is 200 ms. They are set before FormShow, and they let a
        // share that goes or returns be noticed within the tests' waits.
        monitor->CheckSeconds = 0.2;
        monitor->RetrySeconds = 0.1;
        monitor->EnabledSeconds = 0.05;
        // While shareGone is set the folder is reported as an unreachable network path, though its
        // files stay untouched; clearing the flag brings back the same share.
        monitor->LookFolder = [this](const QString& Folder, bool& Exists) -> win::DWORD {
            if (shareGone) {
                Exists = false;
                return win::ERROR_BAD_NETPATH;
            }
            return OstCheckDirectoryExists(Folder, Exists, 0);
        };
        // The request markers of one PC settle quickly.
        KesGetIOManager()->GetExclusionControl()->ListLifeSeconds = 0.3;
        form->FormShow();
        // The automatic synchronisation of the timer is not what these tests look at.
        form->timeSYNC->SetEnabled(false);
        if (Shared) {
            // The tests begin with a usable share; before that, the status and busy queries could
            // answer for the share instead of for the locks.
            ASSERT_TRUE(WaitUntil([this] { return form->TaskManager->IsShareUsable(); }, kWaitMs, WaitPump::Messages));
        }
    }

    // LParam is a window whose part depends on the command: the tests pass the requester to take a
    // lock and the main window to release it.
    win::LRESULT Request(win::WPARAM Command, int Method, win::LPARAM LParam)
    {
        return win::SendMessage(
            form->WindowHandle(), KesMsgLxDatSrvRequest(), KesPackDatShareRequest(Command, Method), LParam);
    }
    // Expected answers are 50 for free, 40 for in use, and 10, 20 or 30 for a share that is
    // unreachable, forbidden by its owner file or of a newer version. The status query below has a
    // scale of its own: there 20 is an unlocked method and 40 a locked one.
    win::LRESULT Busy(int Method) { return Request(KesDatSrvReqBusyState, Method, 0); }
    win::LRESULT Status(int Method) { return Request(KesDatSrvReqQueryStatus, Method, 0); }
    // The process id goes into LParam. In these tests phase 2 starts a document job and phase 1
    // ends it.
    win::LRESULT StartEnd(int Method, int Phase, win::DWORD ProcessId)
    {
        return win::SendMessage(
            form->WindowHandle(), KesMsgLxDatSrvStartEnd(), KesPackStartEndParam(Method, Phase), ProcessId);
    }
    // The function number sits in the low word; the tests also put values into the high word to
    // show that they do not disturb the choice.
    win::LRESULT Execute(int Function, win::LPARAM LParam = 0)
    {
        return win::SendMessage(form->WindowHandle(), KesMsgLxDatSrvExecute(), win::WPARAM(Function), LParam);
    }
    // A request answered with 1 is merely queued; the state changes later, when the worker has
    // dealt with it.
    bool WaitState(int Method, TLxDataShareTaskState State)
    {
        return WaitUntil([&] { return form->TaskManager->GetMethodState(Method) == State; }, kWaitMs,
                         WaitPump::Messages);
    }

    // A requester: a window that names MainWindow as its main window when the service
    // asks, and counts the result messages it gets.
    win::HWND Requester(win::HWND MainWindow)
    {
        win::WindowParams params;
        params.className = QStringLiteral("TestRequester");
        params.proc = [this, MainWindow](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgLxDatSrvResult()) {
                // Each result message is recorded, the question for the main window included, so
                // an empty list proves that nobody asked.
                results.push_back({m.wParam, m.lParam});
                // Only this pair of values is the question for the main window. A MainWindow of 0
                // makes a requester that has none to name.
                return m.wParam == 0x10000000 && m.lParam == 1 ? win::LRESULT(MainWindow) : 0;
            }
            return win::DefWindowProc(m);
        };
        const win::HWND window = win::CreateWindow(params);
        windows.push_back(window);
        return window;
    }
    // Serves as a main window; it has no procedure of its own, so nothing sent to it is recorded.
    win::HWND PlainWindow()
    {
        win::WindowParams params;
        params.className = QStringLiteral("TestMain");
        const win::HWND window = win::CreateWindow(params);
        windows.push_back(window);
        return window;
    }

    QString share;
    // Made by StartService and deleted in TearDown; null before the start, which TearDown allows
    // for.
    TKesLXDataServer000* form = nullptr;
    // Set by the test and read in LookFolder; atomic so that the look may come from another
    // thread.
    std::atomic<bool> shareGone{false};
    // Windows of the test's own making, destroyed in TearDown after the form that may still refer
    // to them.
    std::vector<win::HWND> windows;
    std::vector<std::pair<win::WPARAM, win::LPARAM>> results;
};

TEST_F(ServiceRequestTest, ThePresenceCheckAnswersOnlyWhileTheServiceServes)
{
    StartService(false);
    EXPECT_EQ(Request(KesDatSrvReqPresence, 0, 0), 1);
    // The window stays alive here, so the 0 below comes from the service's own check and not from
    // a missing window.
    form->Closing = true;
    EXPECT_EQ(Request(KesDatSrvReqPresence, 0, 0), 0) << "a closing service passes requests on";
}

TEST_F(ServiceRequestTest, TheBusyQueryAnswersFreeOrInUseByTheMethodsLocks)
{
    StartService(true);
    const win::HWND main = PlainWindow();
    const win::HWND requester = Requester(main);
    // No lock is held yet: the 40 comes from the missing Ready alone.
    EXPECT_EQ(Busy(recmNONE), 40) << "not ready yet";
    form->Ready = true;
    EXPECT_EQ(Busy(recmNONE), 50);
    EXPECT_EQ(Busy(recmAST_BOOKMARK), 50);
    EXPECT_EQ(Busy(recmEXC_DOCUMENT), 50);

    ASSERT_EQ(Request(KesDatSrvReqWaitLock, recmAST_BOOKMARK, requester), 1);
    ASSERT_TRUE(WaitState(recmAST_BOOKMARK, dstsmLOCKED));
    EXPECT_EQ(Busy(recmAST_BOOKMARK), 40);
    EXPECT_EQ(Busy(recmEXC_DOCUMENT), 50) << "the documents do not wait for the bookmarks";

    // The bookmarks stay locked meanwhile. An import blocks the four methods below but not the
    // memos, so the answer follows each method's conflicts and not the mere presence of a lock.
    ASSERT_EQ(Request(KesDatSrvReqWaitLock, recmEXC_IMPORT, requester), 1);
    ASSERT_TRUE(WaitState(recmEXC_IMPORT, dstsmLOCKED));
    for (int method : {recmEXC_DOCUMENT, recmEXC_EXPORT, recmEXC_FUZZY, recmCHK_SYNC})
        EXPECT_EQ(Busy(method), 40) << "method " << method << " waits for an import";
    EXPECT_EQ(Busy(recmAST_MEMO), 50);

    // The main window is passed because the lock was registered for it and not for the requester.
    ASSERT_EQ(Request(KesDatSrvReqUnlockCancel, recmEXC_IMPORT, main), 1);
    ASSERT_TRUE(WaitState(recmEXC_IMPORT, dstsmUNLOCKED));
    EXPECT_EQ(Busy(recmEXC_DOCUMENT), 50);
    form->SyncStatus = 1;
    // Times count in days, so this lies a whole day ahead and cannot run out during the test.
    form->SyncStatusUntil = win::Now() + 1;
    EXPECT_EQ(Busy(recmEXC_DOCUMENT), 40) << "a queued sync check keeps the documents in use";
    // Clearing the status is enough; the time limit still lies in the future.
    form->SyncStatus = 0;
    EXPECT_EQ(Busy(recmEXC_DOCUMENT), 50);
}

TEST_F(ServiceRequestTest, TheBusyQueryNamesAShareThatCannotBeUsed)
{
    StartService(true);
    form->Ready = true;
    TLxFovIOManager* io = KesGetIOManager();
    const QString ownerName = io->GetSharedOwnerFileName(QString(), 0);
    TLxFolOwnerFile owner(io);
    // Kept as the good state, which is written back between the cases.
    ASSERT_TRUE(owner.Load(ownerName, 0));
    const auto busyBecomes = [this](int Answer) {
        // The answer changes only after the monitor has looked again, so it is polled.
        return WaitUntil([&] { return Busy(recmAST_BOOKMARK) == Answer; }, kWaitMs, WaitPump::Messages);
    };

    shareGone = true;
    EXPECT_TRUE(busyBecomes(10)) << "share not reachable";
    shareGone = false;
    // Each case starts from a share that is usable again, so a left-over answer cannot pass for
    // the next one.
    ASSERT_TRUE(busyBecomes(50));

    TLxFolOwnerFile forbidding(owner);
    forbidding.CanShared = false;
    forbidding.NewMaking = false;
    ASSERT_TRUE(forbidding.SaveToFile(ownerName, false, 0));
    EXPECT_TRUE(busyBecomes(20)) << "an owner file that lets no PC share";

    ASSERT_TRUE(owner.SaveToFile(ownerName, false, 0));
    ASSERT_TRUE(busyBecomes(50));
    // Written by a newer version (the class writes only its own).
    QFile file(ownerName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Without this check a changed spelling in the file would turn the replacement into nothing,
    // and the test would fail later as a timeout.
    ASSERT_TRUE(text.contains("ver=\"1\""));
    text.replace("ver=\"1\"", "ver=\"2\"");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    EXPECT_TRUE(busyBecomes(30)) << "a share of a newer version";
}

TEST_F(ServiceRequestTest, WithoutSharingOnlyTheBusyQueryAnswers)
{
    StartService(false);
    const win::HWND requester = Requester(PlainWindow());
    // The sharing is off and the test does not set Ready, yet the service counts as free.
    EXPECT_EQ(Busy(recmNONE), 50);
    for (win::WPARAM command : {KesDatSrvReqQueryStatus, KesDatSrvReqWaitLock, KesDatSrvReqRequest,
                                KesDatSrvReqUnlockUpdate, KesDatSrvReqUpdated})
        EXPECT_EQ(Request(command, recmAST_BOOKMARK, requester), 0) << std::hex << command;
    EXPECT_TRUE(results.empty()) << "nobody was asked for a main window";
}

TEST_F(ServiceRequestTest, TheStatusOfAnUnknownMethodCodeIsTheServicesCloseState)
{
    StartService(true);
    // Added up by hand to carry a method code that the table does not have.
    const win::WPARAM unknown = KesDatSrvReqQueryStatus + 0x7777;
    const auto status = [&] {
        return win::SendMessage(form->WindowHandle(), KesMsgLxDatSrvRequest(), unknown, 0);
    };
    EXPECT_EQ(status(), 30) << "idle";
    // A registered converter job keeps the service from closing; the close state is
    // looked at again after its two-second cache.
    EXPECT_EQ(StartEnd(recmEXC_IMPORT, 3, 4242), 1);
    EXPECT_TRUE(WaitUntil([&] { return status() == 40; }, 5000, WaitPump::Messages)) << "busy";

    // A method of the table answers by its lock state.
    const win::HWND requester = Requester(PlainWindow());
    // The memos answer for themselves although the converter job from above is still registered.
    EXPECT_EQ(Status(recmAST_MEMO), 20);
    ASSERT_EQ(Request(KesDatSrvReqWaitLock, recmAST_MEMO, requester), 1);
    ASSERT_TRUE(WaitState(recmAST_MEMO, dstsmLOCKED));
    EXPECT_EQ(Status(recmAST_MEMO), 40);
    // The memos are still locked at this point: an unusable share takes precedence over the lock
    // state.
    shareGone = true;
    EXPECT_TRUE(WaitUntil([&] { return Status(recmAST_MEMO) == 10; }, kWaitMs, WaitPump::Messages))
        << "a share that cannot be used";
}

TEST_F(ServiceRequestTest, AWaitLockAsksTheRequesterForItsMainWindowAndLocksForIt)
{
    StartService(true);
    const win::HWND main = PlainWindow();
    const win::HWND requester = Requester(main);
    const win::HWND orphan = Requester(0);
    TLxDataShareLockedWindowCheckCollection* locked = form->TaskManager->GetLockedWindows();

    EXPECT_EQ(Request(KesDatSrvReqWaitLock, recmEXC_FUZZY, orphan), 0) << "no main window, no lock";
    // Exactly one message: the question itself, with no separate result for the refusal.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (std::pair<win::WPARAM, win::LPARAM>(0x10000000, 1)));

    ASSERT_EQ(Request(KesDatSrvReqWaitLock, recmEXC_EXPORT, requester), 1);
    ASSERT_TRUE(WaitState(recmEXC_EXPORT, dstsmLOCKED));
    EXPECT_GE(locked->IndexOf(recmEXC_EXPORT, main), 0) << "locked for the main window, not the requester";
    EXPECT_EQ(form->TaskManager->GetMethodState(recmEXC_FUZZY), dstsmUNLOCKED)
        << "the refused request was never queued (the later one has run)";
    EXPECT_LT(locked->IndexOf(recmEXC_FUZZY), 0);
    // WaitExit releases the lock as well, again in the name of the main window.
    ASSERT_EQ(Request(KesDatSrvReqWaitExit, recmEXC_EXPORT, main), 1);
    ASSERT_TRUE(WaitState(recmEXC_EXPORT, dstsmUNLOCKED));
    EXPECT_LT(locked->IndexOf(recmEXC_EXPORT), 0) << "the unlock took the window off the list";

    // The unlocks: only UNLOCKUPDATE leaves the method's update marker in the share.
    TLxFovExclusionControl* control = KesGetIOManager()->GetExclusionControl();
    const auto marker = [&](int Method) {
        QString host, user, guid;
        win::TDateTime time = 0;
        // No readable marker counts as time 0.0, so the first marker written compares as later.
        return control->ReadShareUpdateMarker(Method, host, user, guid, time, 0) ? time : 0.0;
    };
    const win::TDateTime before = marker(recmAST_CHECKLIST);
    ASSERT_EQ(Request(KesDatSrvReqWaitLock, recmAST_CHECKLIST, requester), 1);
    ASSERT_TRUE(WaitState(recmAST_CHECKLIST, dstsmLOCKED));
    ASSERT_EQ(Request(KesDatSrvReqWaitExit, recmAST_CHECKLIST, main), 1);
    ASSERT_TRUE(WaitState(recmAST_CHECKLIST, dstsmUNLOCKED));
    // This is the stored time read twice, so exact equality is right: the plain release must leave
    // the marker as it was.
    EXPECT_EQ(marker(recmAST_CHECKLIST), before);

    ASSERT_EQ(Request(KesDatSrvReqWaitLock, recmAST_CHECKLIST, requester), 1);
    ASSERT_TRUE(WaitState(recmAST_CHECKLIST, dstsmLOCKED));
    ASSERT_EQ(Request(KesDatSrvReqUnlockUpdate, recmAST_CHECKLIST, main), 1);
    ASSERT_TRUE(WaitState(recmAST_CHECKLIST, dstsmUNLOCKED));
    EXPECT_GT(marker(recmAST_CHECKLIST), before) << "the unlock with update wrote the marker";
}

// Starts are counted per process: after two starts the first end leaves one job and the lock, and
// the second end releases both.
TEST_F(ServiceRequestTest, TwoConverterStartsOfOneProcessNeedTwoEnds)
{
    StartService(true);
    const win::DWORD pid = 777;
    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 7, pid), 0) << "a phase above 6 is ignored";
    EXPECT_FALSE(form->TaskManager->ExistsDBConvert());
    // An end is answered with 0 whether or not it had a start, so the job list is what tells the
    // cases apart.
    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 1, pid), 0) << "an end that was never started";
    EXPECT_FALSE(form->TaskManager->ExistsDBConvert());

    // The start answers once the worker holds the document lock.
    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 2, pid), 1);
    EXPECT_EQ(form->TaskManager->GetMethodState(recmEXC_DOCUMENT), dstsmLOCKED);
    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 2, pid), 1);
    EXPECT_TRUE(form->TaskManager->ExistsDBConvert());

    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 1, pid), 0);
    EXPECT_TRUE(form->TaskManager->ExistsDBConvert());
    // Waits 1500 ms for a change that must not come; a single look could run ahead of a release
    // still queued for the worker.
    EXPECT_FALSE(WaitUntil([&] { return form->TaskManager->GetMethodState(recmEXC_DOCUMENT) != dstsmLOCKED; }, 1500,
                           WaitPump::Messages))
        << "one job of the process still runs";
    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 1, pid), 0);
    EXPECT_FALSE(form->TaskManager->ExistsDBConvert());
    // The job is gone at once, but the worker releases the lock later, so this is waited for.
    EXPECT_TRUE(WaitState(recmEXC_DOCUMENT, dstsmUNLOCKED));
}

TEST_F(ServiceRequestTest, ConverterStartsAnswerAtOnceWhenDocumentsAreNotShared)
{
    StartService(false);
    EXPECT_EQ(StartEnd(recmEXC_DOCUMENT, 2, 99), 1);
    EXPECT_EQ(StartEnd(12, 5, 99), 1) << "a method above the table counts as none";
    // The jobs are registered, yet no document lock was taken, since there is nobody to keep out.
    EXPECT_EQ(form->TaskManager->GetMethodState(recmEXC_DOCUMENT), dstsmUNLOCKED);
    EXPECT_TRUE(form->TaskManager->ExistsDBConvert());
}

TEST_F(ServiceRequestTest, TheProgressQueryAnswersNoWindowWhileModulesRestart)
{
    StartService(false);
    EXPECT_EQ(Execute(200), 0) << "no progress window";
    const win::HWND progress = form->ShowActionProgress(QStringLiteral("Working"), 1, 1, 0, dstrcDBUPDATE, 0, 0, 0, 0,
                                                        false, false, false, false);
    ASSERT_NE(progress, 0u);
    EXPECT_EQ(Execute(200), win::LRESULT(progress));
    // The high word is 0x000B = 11 and the low word 200, the same function as before.
    EXPECT_EQ(Execute(0x000B0000 + 200), win::LRESULT(progress)) << "the method word changes nothing";
    // The progress window is still open, so the 0 below is due to this flag alone.
    form->ModulesRestarting = true;
    EXPECT_EQ(Execute(200), 0);
    form->ModulesRestarting = false;
    CloseProgressWindow();
    // The window goes while messages are handled, so the last query has to wait for it.
    EXPECT_TRUE(WaitUntil([] { return GetProgressWindow() == 0; }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(Execute(200), 0);
}

TEST_F(ServiceRequestTest, ExecuteAnswersTheEnvironmentChangeAndBusyQuestions)
{
    StartService(false);
    EXPECT_EQ(Execute(20), 1);
    // The high word is 0x00C0 = 192; the low word is still 20.
    EXPECT_EQ(Execute(0x00C00000 + 20), 1) << "a method word above the table still selects the function";
    form->ChangeEnvRunning = true;
    EXPECT_EQ(Execute(20), 0);
    EXPECT_EQ(Request(KesDatSrvReqRequest, recmAST_BOOKMARK, 0), 0);
    form->ChangeEnvRunning = false;
    EXPECT_EQ(Execute(100), 0) << "idle";
    EXPECT_EQ(Execute(300), 0) << "not shared";
}

TEST_F(ServiceRequestTest, AConfirmedCancelAnswersRetryPromptsWithoutAskingForTheQuietTime)
{
    StartService(true);
    form->RetryQuietSeconds = 3600;
    TOstIOAccessRetryManager asking;
    // Acts as the process whose file access failed: it leaves a request file and sends its process
    // id and request number. SendMessage returns only when the prompt has been decided, so the
    // file can be removed straight after.
    const auto ask = [&] {
        win::DWORD pid = 0;
        win::DWORD no = 0;
        QString file;
        asking.WriteRequestFile(miarcFILECOPY, win::ERROR_ACCESS_DENIED, share + QStringLiteral("database/a.osql"),
                                QString(), pid, no, file);
        EXPECT_FALSE(file.isEmpty());
        const win::LRESULT answer
            = win::SendMessage(form->WindowHandle(), OstGetIOAccessRetryMessage(), win::WPARAM(pid), win::LPARAM(no));
        QFile::remove(file);
        return answer;
    };
    QStringList boxes;
    std::vector<int> answers;
    win::SetMessageBoxHandler([&](win::HWND, const QString& Text, const QString&, win::UINT Flags) {
        boxes << Text;
        // Scripted answers are used up from the front; when none is left, the box's default answer
        // is given.
        const int answer = answers.empty() ? win::MessageBoxDefaultAnswer(Flags) : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    });

    // Three boxes: the prompt is cancelled, the question about cancelling is denied, and the
    // prompt comes again and is answered with retry.
    answers = {win::IDCANCEL, win::IDNO, win::IDRETRY};
    EXPECT_EQ(ask(), miarrRERTY) << "No to the question shows the prompt again";
    EXPECT_EQ(boxes.size(), 3);

    boxes.clear();
    // Two boxes: cancel, then yes to the question, which begins the quiet time.
    answers = {win::IDCANCEL, win::IDYES};
    EXPECT_EQ(ask(), miarrCANCEL);
    EXPECT_EQ(boxes.size(), 2);
    boxes.clear();
    EXPECT_EQ(ask(), miarrCANCEL);
    EXPECT_TRUE(boxes.isEmpty()) << "inside the quiet time nobody is asked";

    // The quiet hour has passed.
    ASSERT_TRUE(form->RetryQuiet);
    // 1.0 / 86400 of a day is one second, so the end of the quiet time is moved just into the past
    // instead of waiting for an hour.
    form->RetryQuietUntil = win::Now() - 1.0 / 86400;
    answers = {win::IDRETRY};
    EXPECT_EQ(ask(), miarrRERTY);
    EXPECT_EQ(boxes.size(), 1) << "after the quiet time the prompt shows again";
    EXPECT_EQ(form->ActionCount, 0);
}

TEST_F(ServiceRequestTest, TheRetryPromptNamesTheShareThatHoldsTheFiles)
{
    StartService(true);
    const QString local = ScratchFolder() + QStringLiteral("/local/");
    // The first path is in capitals, but the answer is the share in its own spelling.
    EXPECT_EQ(form->RetryPlace(share.toUpper() + QStringLiteral("database/a.osql"), QString()), share)
        << "compared ignoring case";
    // One of the two files on the share is enough, even the second one; if neither is there, the
    // folder of the first file is named.
    EXPECT_EQ(form->RetryPlace(local + QStringLiteral("a.xml"), share + QStringLiteral("users/b.xml")), share);
    EXPECT_EQ(form->RetryPlace(local + QStringLiteral("a.xml"), local + QStringLiteral("b.xml")), local);
    EXPECT_EQ(form->RetryPlace(local + QStringLiteral("a.xml"), QString()), local);
}

TEST_F(ServiceRequestTest, WithNoSilentHostTheCutOffCutsNothing)
{
    StartService(true);
    const win::UINT cut = KesMsgLxDatSrvQueryCutHosts();
    // With 0 the message asks for silent hosts and finds none; with 1 it tries to cut them off,
    // and 2 says there was nothing to cut.
    EXPECT_EQ(win::SendMessage(form->WindowHandle(), cut, 0, 0), 0);
    EXPECT_EQ(win::SendMessage(form->WindowHandle(), cut, 1, 0), 2);
}

// ---- Changes of the data environment ----

class ServiceEnvironmentTest : public ServiceRequestTest {
protected:
    // The settings dialog's part: the new environment written beside the current one.
    static void SaveNewEnvironment(const std::function<void(TLxFolReferParam&)>& Change)
    {
        TLxFovIOManager* io = KesGetIOManager();
        TLxFolReferParam* next = io->GetParam(1);
        // Parameter set 0 is the current environment and set 1 the new one. Starting from a copy
        // makes the new one differ only in what Change touches.
        next->Assign(io->GetParam(0));
        Change(*next);
        ASSERT_TRUE(io->SaveReferFile(0));
    }
    bool WaitChangeHandled()
    {
        // The request is answered before the change has been worked through, so its end is looked
        // for in the log.
        return WaitUntil([this] { return ServiceLog().contains(QStringLiteral("InitChangeReferEnv - End")); }, kWaitMs,
                         WaitPump::Messages);
    }
    QString ServiceLog() const
    {
        QFile file(form->TaskManager->GetLogFileName());
        // A log that cannot be opened reads as empty, which just lets a wait go on.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(ServiceEnvironmentTest, SavingUnchangedSettingsStartsNothing)
{
    StartService(true);
    SaveNewEnvironment([](TLxFolReferParam&) {});
    // The answer 1 says the request was accepted, even when the comparison then finds nothing to
    // do.
    EXPECT_EQ(Request(KesDatSrvReqUpdateRefer, 0, Requester(PlainWindow())), 1);
    ASSERT_TRUE(WaitChangeHandled());
    EXPECT_FALSE(form->ChangeEnvRunning);
    EXPECT_FALSE(form->TaskManager->IsViewerDisabled());
    EXPECT_EQ(GetProgressWindow(), 0u);
    EXPECT_EQ(Execute(20), 1) << "a new change may start";
    EXPECT_EQ(form->ActionCount, 0);
}

TEST_F(ServiceEnvironmentTest, OnlyANewSyncIntervalIsAppliedAtOnce)
{
    StartService(true);
    // Read as a value before the change, because the service writes the new interval into this
    // same parameter set.
    const int interval = KesGetIOManager()->GetParam(0)->Sync;
    SaveNewEnvironment([&](TLxFolReferParam& Next) { Next.Sync = win::BYTE(interval + 1); });
    // No requester is given: this change is accepted without one.
    EXPECT_EQ(Request(KesDatSrvReqUpdateRefer, 0, 0), 1);
    ASSERT_TRUE(WaitChangeHandled());
    EXPECT_EQ(KesGetIOManager()->GetParam(0)->Sync, interval + 1);
    // Loads the file over the values in memory, so the second comparison tests what was saved.
    ASSERT_TRUE(KesGetIOManager()->LoadReferFile(0));
    EXPECT_EQ(KesGetIOManager()->GetParam(0)->Sync, interval + 1) << "saved";
    EXPECT_FALSE(form->ChangeEnvRunning);
    EXPECT_FALSE(QFile::exists(LxDSRebootFileName())) << "no module was stopped";
    EXPECT_EQ(GetProgressWindow(), 0u);
}

TEST_F(ServiceEnvironmentTest, AChangeWhileTheShareIsGoneWaitsForTheWorkerToStop)
{
    StartService(true);
    shareGone = true;
    // Setting the flag is not enough: the change must arrive after the service itself has noticed
    // the loss.
    ASSERT_TRUE(WaitUntil([this] { return !form->TaskManager->IsShareUsable(); }, kWaitMs, WaitPump::Messages));
    SaveNewEnvironment([](TLxFolReferParam&) {});
    const win::HWND requester = Requester(PlainWindow());
    EXPECT_EQ(Request(KesDatSrvReqUpdateRefer, 0, requester), 1);
    // Looked at before any messages are pumped: the request has been answered, but its requester
    // is kept until the worker has stopped.
    EXPECT_EQ(form->PendingReferRequester, win::LPARAM(requester));
    ASSERT_TRUE(WaitChangeHandled());
    const QString log = ServiceLog();
    // The positions in the log give the order: the worker's end has to stand before the start of
    // the change.
    EXPECT_LT(log.indexOf(QStringLiteral("TaskMgrOnForcedTerminated")), log.indexOf(QStringLiteral("InitChangeReferEnv - Start")));
    EXPECT_EQ(form->PendingReferRequester, 0) << "taken once";
}

} // namespace
