// The wait dialog's logic, run modally off-screen against the stand-ins of the fixture:
// the lock wait (kind 0), the viewer checks (kinds 1 to 5) and the wait for a share that
// another PC makes (kind 6), the owner file's readings behind it, and the library's
// entry points.

#include "WaitDialogFixture.h"

#include "KesLXReaderQueryWait.h"
#include "LxQueryWaitManager.h"
#include "LxQueryWaitNewMakeThread.h"

#include "OstIOUtl.h"
#include "OstThrdSrc.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxLanguageMgr.h"

#include "VclForms.h"
#include "VclStdCtrls.h"
#include "WinLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <functional>

namespace {

// SetUp registers just these keys, so a key that a test compares through T has to be listed here
// as well.
const char* const kKeys[] = {
    "READDLG.QUERYWAIT.UNLOCK",   "READDLG.QUERYWAIT.RETRY",    "READDLG.QUERYWAIT.CANCEL",
    "READDLG.DATSHA.MSGBOX19ICN", "READDLG.DATSHA.WAITNEW.MSG", "READDLG.DATSHA.WAITNEW.PRG",
    "READDLG.DATSHA.MSGBOX14",    "READDLG.WAITSYNC.PROC",      "READDLG.DATSHA.MSGBOX18",
    "READDLG.WAITSYNC.DOCPROC",   "READDLG.DATSHA.MSGBOX19",    "READDLG.WAITSYNC.DBPROC",
    "READDLG.QUERYWAIT.ERRMSG",   "READDLG.QUERYWAIT.WAITMSG",  "READDLG.QUERYWAIT.WAIT",
    "READDLG.QUERYWAIT.TIMEMSG",  "READDLG.QUERYWAIT.TIMEOUT",  "READDLG.QUERYWAIT.PCNAME",
    "READDLG.QUERYWAIT.USRNAME",  "READDLG.QUERYWAIT.UNKNOWN",
};

// Each text is its key in brackets.
QString T(const char* Key)
{
    // For example, READDLG.QUERYWAIT.WAIT gives [READDLG.QUERYWAIT.WAIT], so a failed comparison
    // names the key that was shown instead.
    return u'[' + QLatin1String(Key) + u']';
}

// An owner file as the making PC writes it.
QByteArray OwnerXml(const QString& Attributes, int Ver = 1)
{
    // Attributes goes in as it is, so it must be well-formed XML attributes. Ver is the version of
    // the outer element; the owner's own version attribute stays 1.0.
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<folowner ver=\"" + QByteArray::number(Ver)
        + "\">\r\n<owner guid=\"share-guid\" creator=\"PC-MAKER\" version=\"1.0\" time=\"ONR-1\" "
        + Attributes.toUtf8() + " />\r\n</folowner>\r\n";
}

// Joins the base fixture's IO manager with a fake viewer and a fake lock service. A test sets
// their answers, runs the dialog through Run or RunExport, and acts on it from a step function
// while the modal loop is running.
class QueryWaitDialogTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base comes up first and goes down last, because the scratch folder and the IO
        // manager used here belong to it.
        FolvaneIOManagerTest::SetUp();
        viewer = std::make_unique<FakeViewer>();
        service = std::make_unique<FakeService>();
        for (const char* key : kKeys)
            language.GetTexts().AddEntry(QLatin1String(key), T(key), 0);
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        // Reading the owner file every 50 ms lets the new-make thread gather its readings in a row
        // quickly. The setting is static, so TearDown has to put it back to 0 for later tests.
        TKesLXReaderQueryWait::SetNewMakeCheckInterval(50);
        // As the library's entry point makes it: the new-make thread's calls reach the
        // main thread inside the modal loop through it.
        if (!TOstSyncHelper::Instance())
            sync = std::make_unique<TOstSyncHelper>();
    }
    void TearDown() override
    {
        TKesLXReaderQueryWait::SetNewMakeCheckInterval(0);
        // This frees a helper only if SetUp made one; an instance that existed before the test is
        // left alone.
        sync.reset();
        service.reset();
        viewer.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // Shows the dialog modally; Step runs every 50 ms inside its loop. A dialog still
    // open after the bound is closed, which fails the test.
    int Run(TKesLXReaderQueryWait& Dialog, const std::function<void()>& Step = {}, int BoundMs = kWaitMs)
    {
        QElapsedTimer took;
        took.start();
        // ShowModal returns only when the dialog has closed, so the timer must be started before
        // it. Its timeouts are delivered by the modal loop, which lets Step act on the open
        // dialog.
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (took.elapsed() > BoundMs) {
                ADD_FAILURE() << "the dialog was still open";
                Dialog.Close();
                // Step is skipped here, so it never acts on a dialog that has just been told to
                // close.
                return;
            }
            if (Step)
                Step();
        });
        timer.start();
        Dialog.ShowModal();
        return Dialog.GetResult();
    }
    // The same with KesRunQueryWaitDialog; Step gets the dialog once it shows.
    int RunExport(int Method, int WaitKind, int Option, const std::function<void(TKesLXReaderQueryWait&)>& Step = {})
    {
        QElapsedTimer took;
        took.start();
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            TKesLXReaderQueryWait* dialog = nullptr;
            // The entry point creates the dialog itself and hands out no pointer, so it is looked
            // up among the screen's forms at each timeout. Asking for Modal as well holds Step
            // back until the dialog is in its loop.
            for (int i = 0; i < vcl::Screen->FormCount() && !dialog; ++i) {
                auto* form = dynamic_cast<TKesLXReaderQueryWait*>(vcl::Screen->Forms(i));
                if (form && form->Modal())
                    dialog = form;
            }
            if (!dialog)
                return;
            if (took.elapsed() > kWaitMs) {
                ADD_FAILURE() << "the dialog was still open";
                dialog->Close();
            } else if (Step) {
                // The search is repeated for each call, so Step must not keep the reference beyond
                // it: the dialog belongs to the entry point.
                Step(*dialog);
            }
        });
        timer.start();
        return KesRunQueryWaitDialog(viewer->Window, &language, Method, WaitKind, Option);
    }
    // Changes the current parameters in memory only. A test whose code reads them from disk has to
    // call SaveReferFile afterwards, as the marker test does.
    void Shared(bool On)
    {
        TLxFolReferParam* current = KesGetIOManager()->GetParam(0);
        current->Share = On;
        current->SetPath(share);
        current->Database = On ? TLxFolReferKinds((1 << frdkDOCUMENT) | (1 << frdkCHKLIST)) : 0;
    }
    // The new environment joins the share; written, as the dialog reads it again.
    void JoinShare()
    {
        TLxFovIOManager* io = KesGetIOManager();
        io->CreateLocalFolders(true, 0);
        TLxFolReferParam* next = io->GetParam(1);
        // Assign copies the whole current entry, so it has to come before the three settings that
        // make the new one differ.
        next->Assign(io->GetParam(0));
        next->Share = true;
        next->SetPath(share);
        next->Database = 1 << frdkDOCUMENT;
        // A failed assertion leaves just this helper, not the test that called it.
        ASSERT_TRUE(io->SaveReferFile(0));
    }
    // The name comes from the same function the program uses, so the tests hold no copy of the
    // folder layout.
    QString OwnerFile() const { return KesMakeOwnerFileName(share, false); }
    void WriteOwner(const QByteArray& Content)
    {
        QDir().mkpath(QFileInfo(OwnerFile()).absolutePath());
        WriteFile(OwnerFile(), Content);
    }

    std::unique_ptr<TOstSyncHelper> sync;
    std::unique_ptr<FakeViewer> viewer;
    std::unique_ptr<FakeService> service;
    TLxLanguageManager language;
    QString share;
};

// ---- Kind 0: the lock ----

TEST_F(QueryWaitDialogTest, TheLockWaitShowsTimeOutErrorAndWaitingAndRetryAsksAgain)
{
    // With these answers the dialog ends up in the error layout; the step switches them to 1 and
    // 30 before Retry, which leads to the waiting layout. The layout numbers are 3 for the
    // time-out text, 1 for the error and 2 for waiting.
    service->WaitLockAnswer = 0;
    service->Status = 10;
    TKesLXReaderQueryWait dialog(nullptr);
    dialog.Initialize(viewer->Window, &language, 0, 0, recmEXC_DOCUMENT);
    ASSERT_NE(dialog.GetManager(), nullptr);
    // The manager exists once Initialize has run for wait kind 0. Polls 100 ms apart are slow
    // enough for the 50 ms step to see each layout.
    dialog.GetManager()->FirstPollDelay = 100;
    dialog.GetManager()->PollInterval = 100;
    QList<int> layouts;
    bool clicked = false;
    bool waitingSeen = false;
    const int result = Run(dialog, [&] {
        // Only changes are noted, so a layout that stays up over many steps counts once.
        if (layouts.isEmpty() || layouts.last() != dialog.GetLayoutShown())
            layouts << dialog.GetLayoutShown();
        if (dialog.GetLayoutShown() == 3) {
            EXPECT_EQ(dialog.MessageText(), T("READDLG.QUERYWAIT.TIMEMSG"));
            EXPECT_EQ(dialog.StatusText(), T("READDLG.QUERYWAIT.TIMEOUT"));
        }
        if (dialog.GetLayoutShown() == 1 && !clicked) {
            EXPECT_EQ(dialog.MessageText(), T("READDLG.QUERYWAIT.ERRMSG"));
            EXPECT_FALSE(dialog.StatusShown());
            EXPECT_TRUE(dialog.RetryShown());
            // With both buttons shown they stand at 170 and 350; when Retry is hidden, Cancel
            // moves to 260, halfway between the two.
            EXPECT_EQ(dialog.btnRETRY->GetLeft(), 170);
            EXPECT_EQ(dialog.btnCANCEL->GetLeft(), 350);
            EXPECT_FALSE(dialog.UnlockTimerRunning()) << "no unlock check while the share is out of reach";
            // Set before the click, so that a later step that still finds the error layout does
            // not press Retry a second time.
            clicked = true;
            service->WaitLockAnswer = 1;
            service->Status = 30;
            dialog.btnRETRYClick(nullptr);
        }
        if (dialog.GetLayoutShown() == 2 && !waitingSeen) {
            waitingSeen = true;
            EXPECT_EQ(dialog.MessageText(), T("READDLG.QUERYWAIT.WAITMSG"));
            EXPECT_EQ(dialog.StatusText(), T("READDLG.QUERYWAIT.WAIT"));
            EXPECT_FALSE(dialog.RetryShown());
            EXPECT_EQ(dialog.btnCANCEL->GetLeft(), 260);
            EXPECT_TRUE(dialog.OtherTimerRunning());
            EXPECT_EQ(dialog.UnlockInterval(), 60000) << "the unlock link is not offered while waiting";
            dialog.btnCANCELClick(nullptr);
        }
    });
    EXPECT_EQ(result, 0);
    // Whatever was shown before the first time-out layout is left out of the comparison.
    EXPECT_EQ(layouts.mid(layouts.indexOf(3)), (QList<int>{3, 1, 3, 2})) << "time-out, error, retried, waiting";
    // One request from the opening of the dialog and one from Retry.
    EXPECT_EQ(service->Count(0x0020), 2) << "Retry asks for the lock again";
    // The second release may arrive after the dialog has returned, so messages are pumped until it
    // is there, and then the exact count is checked.
    WaitUntil([&] { return service->Count(0x0030) >= 2; }, kWaitMs, WaitPump::Messages);
    EXPECT_EQ(service->Count(0x0030), 2) << "Retry and Cancel give the request back";
}

TEST_F(QueryWaitDialogTest, AGrantedLockGoesOnOnlyWithTheLocalUpdateMarker)
{
    // The service grants the lock a little after the request.
    service->OnWaitLock = [](const Request& r) {
        // The request is only a reference for the length of this call, so the window and the
        // method are copied for the timer that fires later.
        const win::HWND requester = win::HWND(r.LParam);
        const int method = r.Method;
        // The delay lets the request return 1 first; the result then arrives while the dialog is
        // waiting in its modal loop.
        QTimer::singleShot(300, [requester, method] {
            // The method code is added to 0x10000000 in the first parameter; the second carries
            // the outcome, 40 for granted here and 50 for released further down.
            win::SendMessage(requester, KesMsgLxDatSrvResult(), 0x10000000 + KesMethodCode(method), 40);
        });
        return win::LRESULT(1);
    };
    // The grant alone is not enough: without the marker file the answer is 0, just as for a
    // cancelled wait.
    EXPECT_EQ(RunExport(recmEXC_DOCUMENT, 0, 0), 0) << "no local update marker";
    EXPECT_EQ(service->Count(0x0030), 0) << "a granted lock is not given back";

    // The marker of a shared environment, in this PC's synchronisation state.
    Shared(true);
    TLxFovIOManager* io = KesGetIOManager();
    io->CreateLocalFolders(true, 0);
    // The shared setting must be on disk and the synchronisation folders made before the marker's
    // name is asked for.
    ASSERT_TRUE(io->SaveReferFile(0));
    io->CreateSyncFolders(0);
    TLxFovExclusionControl* control = io->GetExclusionControl();
    QString marker;
    // The exclusion control supplies the path, so the file lies exactly where the dialog's own
    // check will look.
    control->GetMarkerFileName(fecmkUPDATE, recmEXC_DOCUMENT, marker, 0, true);
    ASSERT_FALSE(marker.isEmpty());
    QDir().mkpath(QFileInfo(marker).absolutePath());
    WriteFile(marker, "marker");
    // The same granting answer is still installed, so the marker file is what turns the result
    // from 0 into 1.
    EXPECT_EQ(RunExport(recmEXC_DOCUMENT, 0, 0), 1);

    // A lock that the service releases without granting it.
    service->OnWaitLock = [](const Request& r) {
        const win::HWND requester = win::HWND(r.LParam);
        const int method = r.Method;
        QTimer::singleShot(300, [requester, method] {
            win::SendMessage(requester, KesMsgLxDatSrvResult(), 0x10000000 + KesMethodCode(method), 50);
        });
        return win::LRESULT(1);
    };
    // The marker still exists, so this 0 comes from the outcome 50 and not from a missing file.
    EXPECT_EQ(RunExport(recmEXC_DOCUMENT, 0, 0), 0);
}

TEST_F(QueryWaitDialogTest, TheWaitShowsWhoHoldsTheLockAndFollowsTheHolderFile)
{
    // The service's lock-holder file: method (hexadecimal), kind, PC and user.
    const QString holders = KesGetIOManager()->GetTempFolder() + QStringLiteral("otherlck.txt");
    QDir().mkpath(QFileInfo(holders).absolutePath());
    // The literal is split after the byte order mark because a hexadecimal escape would otherwise
    // take the following 3 as one more digit. The first record is for another method and must be
    // passed over, which leaves PCA and ua as the holder.
    WriteFile(holders, "\xEF\xBB\xBF" "3\t1\tPCX\tux\r\n1\t1\tPCA\tua\r\n");
    const QString waiting = T("READDLG.QUERYWAIT.WAITMSG") + QStringLiteral("\r\n\r\n") + T("READDLG.QUERYWAIT.PCNAME");
    const QString user = QStringLiteral("\r\n") + T("READDLG.QUERYWAIT.USRNAME");
    QStringList seen;
    const int result = RunExport(recmEXC_DOCUMENT, 0, 0, [&](TKesLXReaderQueryWait& Dialog) {
        if (Dialog.GetLayoutShown() != 2)
            return;
        // Collects each different text once: first the one naming PCA, then, after the file is
        // replaced, the one naming PCB.
        if (seen.isEmpty() || seen.last() != Dialog.MessageText())
            seen << Dialog.MessageText();
        if (seen.size() == 1 && QFile::exists(holders) && !Dialog.MessageText().contains(QLatin1String("PCB")))
            WriteFile(holders, "\xEF\xBB\xBF" "1\t1\tPCB\t\r\n");
        // Two texts are all the test needs, and the service never grants this lock, so the dialog
        // has to be cancelled.
        if (seen.size() == 2)
            Dialog.btnCANCELClick(nullptr);
    });
    EXPECT_EQ(result, 0);
    // The second record has an empty user column, which the dialog shows as the text for an
    // unknown user, while the PC name still appears.
    EXPECT_EQ(seen, (QStringList{waiting + QStringLiteral("PCA") + user + QStringLiteral("ua"),
                                 waiting + QStringLiteral("PCB") + user + T("READDLG.QUERYWAIT.UNKNOWN")}))
        << "the holder of the method waited for, read again every 2 s";
}

// ---- Kinds 1 to 5: the viewer's checks ----

TEST_F(QueryWaitDialogTest, AViewerCheckFollowsTheViewersAnswersAndEndsAfterThreeReadyAnswers)
{
    // The viewer's answer drives the test: 101 keeps the first text, 3 brings up the database
    // text, and 100 counts as ready.
    viewer->Answer = 101;
    QStringList seen;
    int step = 0;
    const int result = RunExport(0, 2, 1, [&](TKesLXReaderQueryWait& Dialog) {
        const QString text = Dialog.MessageText();
        if (seen.isEmpty() || seen.last() != text)
            seen << text;
        EXPECT_TRUE(Dialog.LegendShown());
        EXPECT_TRUE(Dialog.WaitPictureAnimated());
        const int asked = int(viewer->Asked.size());
        // Two questions must have gone out before the answer changes, which shows that 101 keeps
        // the dialog asking.
        if (step == 0 && asked >= 2) {
            viewer->Answer = 3; // busy with the database
            // The step number makes each change of answer happen once and in this order.
            step = 1;
        } else if (step == 1 && Dialog.GetCheckText() == 1) {
            EXPECT_EQ(Dialog.StatusText(), T("READDLG.WAITSYNC.DBPROC"));
            viewer->Answer = 100;
            step = 2;
        }
    });
    // Nobody presses a button here; the dialog closes by itself with 1 once the viewer has been
    // ready often enough.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen, (QStringList{T("READDLG.DATSHA.MSGBOX18"), T("READDLG.DATSHA.MSGBOX19")}));
    // Three ready answers and the closing notice make four entries at least. The assertion stops
    // the test before the list is indexed below.
    ASSERT_GE(viewer->Asked.size(), 4);
    EXPECT_EQ(viewer->Asked.first().second, 2) << "the kind is asked";
    EXPECT_NE(viewer->Asked.first().first, 0u) << "with the dialog's window";
    EXPECT_EQ(viewer->StoppedNotices(), 1) << "the viewer hears that the dialog stopped asking";
    // Entries are pairs of window and kind. A window of 0 marks the notice that the asking is
    // over, and it still carries kind 2.
    EXPECT_EQ(viewer->Asked.last(), (std::pair<win::WPARAM, win::LPARAM>(0, 2)));
    int readyAsks = 0;
    // Counting starts at the entry before the last, because the last one is the closing notice.
    for (int i = viewer->Asked.size() - 2; i >= 0 && viewer->Asked[i].first != 0; --i)
        ++readyAsks;
    EXPECT_GE(readyAsks, 3) << "three ready answers in a row";
}

TEST_F(QueryWaitDialogTest, ASyncCheckOnASharedEnvironmentTurnsIntoALockWait)
{
    // Sharing has to be on before the dialog starts; the ready viewer then ends the first stage
    // and the lock wait takes over.
    Shared(true);
    viewer->Answer = 100;
    bool cancelled = false;
    const int result = RunExport(recmCHK_SYNC, 1, 0, [&](TKesLXReaderQueryWait& Dialog) {
        // The kind is read anew at each step, since the same dialog object changes from 1 to 0
        // while it is open.
        if (Dialog.GetWaitKind() == 1) {
            EXPECT_EQ(Dialog.MessageText(), T("READDLG.DATSHA.MSGBOX14"));
            EXPECT_EQ(Dialog.StatusText(), T("READDLG.WAITSYNC.PROC"));
        }
        if (Dialog.GetWaitKind() == 0 && !cancelled) {
            // On failure this leaves only the current step; the dialog stays open until the time
            // bound closes it.
            ASSERT_NE(Dialog.GetManager(), nullptr);
            cancelled = true;
            Dialog.btnCANCELClick(nullptr);
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(cancelled) << "the dialog went on as a lock wait";
    // Stops the test if there was no request, because the next line takes the first one from the
    // list.
    ASSERT_EQ(service->Count(0x0020), 1);
    // The lock is asked for with the method the dialog was opened with, so it was kept through the
    // viewer check.
    EXPECT_EQ(service->Requests.first().Method, int(recmCHK_SYNC));
}

TEST_F(QueryWaitDialogTest, AViewerThatIsGoneCountsAsNotReady)
{
    // The window goes before the dialog opens, so not one question can be answered.
    win::DestroyWindow(viewer->Window);
    QElapsedTimer open;
    open.start();
    const int result = RunExport(0, 3, 0, [&](TKesLXReaderQueryWait& Dialog) {
        // The dialog is given 2.5 seconds to close by itself; the elapsed time checked below shows
        // that it did not.
        if (open.elapsed() > 2500)
            Dialog.btnCANCELClick(nullptr);
    });
    EXPECT_EQ(result, 0) << "waits until cancelled";
    EXPECT_GT(open.elapsed(), 2500);
}

// ---- Kind 6: a share being made ----

TEST_F(QueryWaitDialogTest, EachReadingOfTheOwnerFileHasItsCode)
{
    // One state of the owner file and the code it must give. These codes are also the thread's
    // results in the next test.
    struct Case {
        const char* what;
        QByteArray content; // empty: no file
        int code;
    };
    // Version 2 gives 4 although its attributes are those of the ready case, so the version
    // outweighs them. With both flags false the file is readable but neither ready nor being made,
    // which gives 5.
    const Case cases[] = {
        {"being made", OwnerXml(QStringLiteral("canshared=\"false\" newmaking=\"true\"")), 0},
        {"ready", OwnerXml(QStringLiteral("canshared=\"true\" newmaking=\"false\"")), 1},
        {"no owner file inside", "not an owner file", 2},
        {"no file", QByteArray(), 3},
        {"a newer version", OwnerXml(QStringLiteral("canshared=\"true\" newmaking=\"false\""), 2), 4},
        {"neither", OwnerXml(QStringLiteral("canshared=\"false\" newmaking=\"false\"")), 5},
    };
    for (const Case& c : cases) {
        // Without this the case with no file would read what the case before it wrote.
        QFile::remove(OwnerFile());
        if (!c.content.isEmpty())
            WriteOwner(c.content);
        EXPECT_EQ(TLxQueryWaitNewMakeThread::ClassifyOwnerFile(OwnerFile()), c.code) << c.what;
    }
}

TEST_F(QueryWaitDialogTest, TheNewMakeThreadEndsAfterThreeReadyOrSixRefusingReadings)
{
    struct Case {
        QByteArray content;
        int result;
        // The fewest equal readings the thread needs before it ends: three for a ready share, six
        // for a refusal.
        int readings; // at least
    };
    const Case cases[] = {
        {OwnerXml(QStringLiteral("canshared=\"true\" newmaking=\"false\" host=\"PCA\" user=\"ua\"")), 1, 3},
        {QByteArray(), 3, 6},
        {OwnerXml(QStringLiteral("canshared=\"false\" newmaking=\"false\"")), 5, 6},
    };
    const int interval = 60;
    for (const Case& c : cases) {
        QFile::remove(OwnerFile());
        if (!c.content.isEmpty())
            WriteOwner(c.content);
        QElapsedTimer took;
        took.start();
        // The thread works from its construction on; there is no separate call to start it.
        TLxQueryWaitNewMakeThread thread(share, interval);
        // Messages must be pumped during the wait, because the thread's calls reach the main
        // thread through them.
        ASSERT_TRUE(WaitUntil([&] { return thread.Finished != 0; }, kWaitMs, WaitPump::Messages)) << c.result;
        EXPECT_EQ(thread.Finished, c.result);
        // There is one gap fewer than there are readings: three readings take at least 2 * 60 =
        // 120 ms, six take 5 * 60 = 300 ms.
        EXPECT_GE(took.elapsed(), (c.readings - 1) * interval) << "not before the readings in a row";
        // Known means that an owner file could be read, not that it names anyone: the refusing
        // case has neither host nor user and still counts as known.
        EXPECT_EQ(thread.HolderKnown, c.result != 3);
        if (c.result == 1) {
            EXPECT_EQ(thread.HolderHost, QStringLiteral("PCA"));
            EXPECT_EQ(thread.HolderUser, QStringLiteral("ua"));
        }
    }

    // A share that stays in the making never ends by itself.
    WriteOwner(OwnerXml(QStringLiteral("canshared=\"false\" newmaking=\"true\"")));
    TLxQueryWaitNewMakeThread making(share, interval);
    // 20 intervals are 1200 ms, four times what six refusing readings need, so a thread that
    // counted this state as an answer would have ended by then.
    EXPECT_FALSE(WaitUntil([&] { return making.Finished != 0; }, 20 * interval, WaitPump::Messages));
    EXPECT_EQ(making.GetResult(), 0);
}

TEST_F(QueryWaitDialogTest, TheJoinerWaitsShowingTheMakerAndGoesOnWhenTheShareIsReady)
{
    JoinShare();
    // The empty user is deliberate: the message must then show the text for an unknown user beside
    // the PC name.
    WriteOwner(OwnerXml(QStringLiteral("canshared=\"false\" newmaking=\"true\" host=\"PCA\" user=\"\"")));
    // One host that does not answer is what makes the dialog offer the unlock link.
    service->SilentHosts = 1;
    QElapsedTimer open;
    open.start();
    bool makerSeen = false;
    bool readied = false;
    const int result = RunExport(0, 6, 0, [&](TKesLXReaderQueryWait& Dialog) {
        EXPECT_EQ(Dialog.StatusText(), T("READDLG.DATSHA.WAITNEW.PRG"));
        // The plain text stands until the thread has read the owner file, so the first different
        // text is taken as the one naming the maker.
        if (!makerSeen && Dialog.MessageText() != T("READDLG.DATSHA.WAITNEW.MSG")) {
            makerSeen = true;
            EXPECT_EQ(Dialog.MessageText(), T("READDLG.DATSHA.WAITNEW.MSG") + QStringLiteral("\r\n\r\n")
                          + T("READDLG.QUERYWAIT.PCNAME") + QStringLiteral("PCA\r\n")
                          + T("READDLG.QUERYWAIT.USRNAME") + T("READDLG.QUERYWAIT.UNKNOWN"));
        }
        // The share is made ready only after the link has been seen. From then on the thread's
        // ready readings close the dialog with 1.
        if (!readied && Dialog.UnlockShown() && open.elapsed() > 1000) {
            EXPECT_EQ(Dialog.UnlockInterval(), 5000) << "the silent hosts are asked every 5 s";
            readied = true;
            WriteOwner(OwnerXml(QStringLiteral("canshared=\"true\" newmaking=\"false\" host=\"PCA\"")));
        }
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(makerSeen);
    EXPECT_TRUE(readied) << "the unlock link is offered while the share is made";
}

TEST_F(QueryWaitDialogTest, CancellingTheJoinTellsTheServicesProgressWindow)
{
    JoinShare();
    WriteOwner(OwnerXml(QStringLiteral("canshared=\"false\" newmaking=\"true\"")));
    QList<win::WPARAM> told;
    win::WindowParams params;
    // A window of this class plays the service's progress window; the class name is what lets the
    // dialog reach it.
    params.className = KesLXDSProgressClassName;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgShowAfter())
            told << m.wParam;
        return win::DefWindowProc(m);
    };
    const win::HWND progress = win::CreateWindow(params);
    QElapsedTimer open;
    open.start();
    const int result = RunExport(0, 6, 0, [&](TKesLXReaderQueryWait& Dialog) {
        // Half a second leaves time for several readings at 50 ms. The share stays in the making,
        // so only the cancel ends the wait.
        if (open.elapsed() > 500)
            Dialog.btnCANCELClick(nullptr);
    });
    EXPECT_EQ(result, 0);
    // The message may still be on its way when the dialog returns, so it is pumped for here.
    EXPECT_TRUE(WaitUntil([&] { return !told.isEmpty(); }, kWaitMs, WaitPump::Messages));
    // Exactly one message is expected, with 200 as its first parameter.
    EXPECT_EQ(told, QList<win::WPARAM>{200});
    win::DestroyWindow(progress);
}

// ---- The library ----

TEST_F(QueryWaitDialogTest, TheLibraryAnswersItsVersionAndShowsNothingInAForeignProgram)
{
    // The library is loaded from the folder of the test program, so it has to be built there.
    const std::intptr_t handle = OstLoadLibrary(
        OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName())), QStringLiteral("lxdatdlg.so"));
    ASSERT_NE(handle, 0);
    const auto module = reinterpret_cast<win::HMODULE>(handle);
    using TUpdateVersion = int (*)();
    using TQueryWaitDialog = int (*)(win::HWND, win::HWND, win::DWORD, win::DWORD, win::DWORD, int, int, int);
    // The lookup gives an address without a type. The cast must match the exported function's
    // parameters exactly, since nothing checks them at the call.
    const auto version = reinterpret_cast<TUpdateVersion>(win::GetProcAddress(module, "LxUpdateVersion"));
    const auto dialog = reinterpret_cast<TQueryWaitDialog>(win::GetProcAddress(module, "LxQueryWaitDialog"));
    ASSERT_TRUE(version && dialog);
    EXPECT_EQ(version(), 1);
    // A ready viewer would let a dialog finish with 1, so the 0 below shows that the call was
    // refused and not that a wait failed.
    viewer->Answer = 100;
    EXPECT_EQ(dialog(viewer->Window, viewer->Window, 9, 9, 0, 0, 5, 0), 0) << "only the viewer and the service";
    EXPECT_TRUE(viewer->Asked.isEmpty()) << "no dialog asked anything";
    EXPECT_EQ(win::GetProcAddress(module, "KesRunQueryWaitDialog"), nullptr) << "only the entry points are exported";
    // Last, because both function pointers lead into the library and must not be called once it is
    // released.
    win::FreeLibrary(module);
}

} // namespace
