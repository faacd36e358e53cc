/*
 * Checks how an import or export run deals with its surroundings: the owner window in another
 * process, the marker files that tell it to go on, wait or stop, the guard against starting one
 * operation twice, and the data-share service. Messages go to the ieowner program, whose printed
 * lines show what arrived and whose answer decides the sender's result. In the pause tests timers
 * play the owner while the check waits. The service is found by its window, so those tests depend
 * on none being left over from an earlier one.
 */
#include "kesLxIEFileUtl.h"

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "WinMessageBox.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinWindows.h"

#include "OstRegUtl.h"
#include "OstTreeItems.h"
#include "kesLxDBConvert.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class IEFileTest : public FolvaneIOManagerTest {
protected:
    // Starts an ieowner of the role; its window.
    win::HWND StartPeer(TestProcess& peer, const QString& role, const QString& answer = QString())
    {
        // The result is a window, so failures are noted with EXPECT; ASSERT works only in
        // functions that return void. A peer that does not start yields 0, which callers check.
        // Without an answer argument the peer answers 1.
        QStringList args{role};
        if (!answer.isEmpty())
            args << answer;
        EXPECT_TRUE(peer.Start(TestProcess::ProgramPath(QStringLiteral("ieowner")), args));
        const QString ready = peer.WaitForLine(QStringLiteral("ready"));
        EXPECT_FALSE(ready.isEmpty());
        return win::HWND(ready.section(QLatin1Char(' '), 1).toUInt(nullptr, 16));
    }

    // The lines of the peer that start with prefix, once it has handled all sent to it.
    QStringList Lines(TestProcess& peer, const QString& prefix)
    {
        // The peer prints its lines in order, so once PONG is here, the lines of the messages
        // handled before it are here too. Without this round trip the list could be read too
        // early.
        peer.SendLine(QStringLiteral("PING"));
        EXPECT_FALSE(peer.WaitForLine(QStringLiteral("PONG")).isEmpty());
        QStringList found;
        for (const QString& line : peer.Lines())
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        return found;
    }

    static void Touch(const QString& file)
    {
        QDir().mkpath(file.left(file.lastIndexOf(QLatin1Char('/'))));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(IEFileTest, MessagesReachTheOwnerInAnotherProcessEncodedByKind)
{
    TestProcess owner;
    const win::HWND window = StartPeer(owner, QStringLiteral("owner"));
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(KesIEFileSendStep(window, 7));
    EXPECT_TRUE(KesIEFileSendResult(window, 0xFFFF));
    EXPECT_TRUE(KesIEFileSendEndState(window, 0x7FFFFFFF));
    EXPECT_TRUE(KesIEFileSendFlag(window, true));
    EXPECT_TRUE(KesIEFileSendFlag(window, false));
    EXPECT_TRUE(KesIEFileSendTotal(window, 1234));
    // Bit 30 and above of the position are dropped; the kind stays.
    EXPECT_TRUE(KesIEFileSendProgress(window, 0x40000005, 99));
    EXPECT_TRUE(KesIEFileSendProgress(window, 0xFFFFFFFF, 3));
    // The top two bits of wParam tell the kind: 01 for step, result, end state and flag, 10 for
    // the total, 11 for progress. Progress keeps 30 bits of the position, so 0x40000005 arrives as
    // c0000005. Result and end state share 40000000 and differ in lParam: the result 0xFFFF stays
    // 65535, while the end state 0x7FFFFFFF is cut to 251658240, which is 0x0F000000.
    EXPECT_EQ(Lines(owner, QStringLiteral("IEMSG ")),
              (QStringList{QStringLiteral("40000007 0"), QStringLiteral("40000000 65535"),
                           QStringLiteral("40000000 251658240"), QStringLiteral("41000000 0"),
                           QStringLiteral("42000000 0"), QStringLiteral("80000000 1234"),
                           QStringLiteral("c0000005 99"), QStringLiteral("ffffffff 3")}));
}

TEST_F(IEFileTest, AnOwnerThatAnswersZeroOrIsGoneStopsTheWork)
{
    TestProcess owner;
    const win::HWND window = StartPeer(owner, QStringLiteral("owner"), QStringLiteral("0"));
    EXPECT_FALSE(KesIEFileSendStep(window, 1));
    EXPECT_EQ(Lines(owner, QStringLiteral("IEMSG ")).size(), 1);
    owner.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(window); }, 5000, WaitPump::Messages));
    EXPECT_FALSE(KesIEFileSendTotal(window, 1));
    EXPECT_FALSE(KesIEFileSendTotal(0, 1));
}

TEST_F(IEFileTest, MarkerNamesFollowTheOwner)
{
    const QString temp = KesGetIOManager()->GetTempFolder();
    EXPECT_EQ(KesGetIEFileMarkerName(0x1A2B, false), temp + QStringLiteral("IEP00001A2BPR.txt"));
    EXPECT_EQ(KesGetIEFileMarkerName(0x1A2B, true), temp + QStringLiteral("IEP00001A2BQW.txt"));
    EXPECT_EQ(KesGetIEFileMarkerName(0xFEDCBA98, true), temp + QStringLiteral("IEPFEDCBA98QW.txt"));
}

TEST_F(IEFileTest, ContinueAnswersByTheProceedMarkerAfterTheWaitMarkerGoes)
{
    const win::HWND owner = 0x42;
    const QString proceed = KesGetIEFileMarkerName(owner, false);
    const QString wait = KesGetIEFileMarkerName(owner, true);
    EXPECT_FALSE(KesIEFileCheckContinue(owner));
    Touch(proceed);
    EXPECT_TRUE(KesIEFileCheckContinue(owner));

    // Paused: the check waits until the owner lifts the pause, and the owner cancelled
    // meanwhile.
    Touch(wait);
    bool lifted = false;
    // The check handles events while it waits; otherwise this timer on the same thread could not
    // fire and the wait would not end. Both markers go in one handler, so the check finds the
    // pause lifted and the go-ahead gone together.
    QTimer::singleShot(150, [&] {
        QFile::remove(proceed);
        QFile::remove(wait);
        lifted = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(KesIEFileCheckContinue(owner));
    EXPECT_TRUE(lifted);
    EXPECT_GE(clock.elapsed(), 100);

    // Paused and resumed.
    Touch(proceed);
    Touch(wait);
    QTimer::singleShot(50, [&] { QFile::remove(wait); });
    EXPECT_TRUE(KesIEFileCheckContinue(owner));
}

TEST_F(IEFileTest, AHandlerRunDuringTheWaitCannotStartTheSameOperationAgain)
{
    const win::HWND owner = 0x43;
    Touch(KesGetIEFileMarkerName(owner, false));
    Touch(KesGetIEFileMarkerName(owner, true));
    constexpr int importRun = 1, exportRun = 2;
    int nestedImport = -1, nestedExport = -1;
    {
        TKesIEFileOperationGuard guard(importRun);
        ASSERT_TRUE(guard.Started());
        QTimer::singleShot(30, [&] {
            TKesIEFileOperationGuard again(importRun);
            nestedImport = again.Started();
            TKesIEFileOperationGuard other(exportRun);
            nestedExport = other.Started();
            // Lifting the pause ends the wait below. The refused guard is destroyed here too and
            // must leave the outer import marked as running, while the export guard, which did
            // start, clears its own run.
            QFile::remove(KesGetIEFileMarkerName(owner, true));
        });
        EXPECT_TRUE(KesIEFileCheckContinue(owner));
        EXPECT_TRUE(KesIEFileOperationRunning(importRun));
        EXPECT_FALSE(KesIEFileOperationRunning(exportRun));
    }
    EXPECT_EQ(nestedImport, 0);
    EXPECT_EQ(nestedExport, 1);
    EXPECT_FALSE(KesIEFileOperationRunning(importRun));
    TKesIEFileOperationGuard later(importRun);
    EXPECT_TRUE(later.Started());
}

TEST_F(IEFileTest, TheXmlListerTakesPlainXmlFilesOnly)
{
    const QString folder = Root() + QStringLiteral("/xml/");
    // Nothing found gives a null pointer and not an empty list, and so does a folder that does not
    // exist. Callers must test the pointer before reading it.
    EXPECT_EQ(KesListXmlFiles(folder), nullptr);
    Touch(folder + QStringLiteral("a.XML"));
    Touch(folder + QStringLiteral("b.txt"));
    Touch(folder + QStringLiteral("xml"));
    Touch(folder + QStringLiteral("c.xmlx"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("c.xml")));
    const std::unique_ptr<QStringList> found = KesListXmlFiles(folder);
    ASSERT_NE(found, nullptr);
    // The extension is matched without regard to case, and the name comes back as written, without
    // its folder. A name with no dot, a longer extension and a folder called c.xml do not count.
    EXPECT_EQ(*found, QStringList{QStringLiteral("a.XML")});
    QFile::remove(folder + QStringLiteral("a.XML"));
    EXPECT_EQ(KesListXmlFiles(folder), nullptr);
}

TEST_F(IEFileTest, AnnouncementsToTheDataShareService)
{
    // No service: a phase below 2 gives up at once without starting one.
    EXPECT_FALSE(SendExecuteDBConverter(2, 1, false));
    EXPECT_FALSE(SendExecuteDBConverter(2, 0, false));
    EXPECT_EQ(KesGetDatShareSrvWindowHandle(false), 0u);

    TestProcess service;
    ASSERT_NE(StartPeer(service, QStringLiteral("datashare")), 0u);
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) != 0; }, 5000, WaitPump::Messages));
    // Phase 0 and, in the next call, method 0 succeed without a message: the service prints only
    // the three later announcements, each with this program's process number.
    EXPECT_TRUE(SendExecuteDBConverter(2, 0, false));
    EXPECT_TRUE(SendExecuteDBConverter(0, 3, false));
    EXPECT_TRUE(SendExecuteDBConverter(2, 3, false));
    EXPECT_TRUE(SendExecuteDBConverter(3, 1, false));
    // With Debug the announcement is shown first.
    QStringList boxes;
    // The handler takes the place of a box that would wait for a click. It refers to a local list,
    // so the saved handler must be back before the test ends.
    const win::MessageBoxHandler saved =
        win::SetMessageBoxHandler([&](win::HWND, const QString& text, const QString& caption, win::UINT) {
            boxes << caption + u':' + text;
            return win::IDOK;
        });
    EXPECT_TRUE(SendExecuteDBConverter(3, 2, true));
    win::SetMessageBoxHandler(saved);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Debug:SendExecuteDBConverter")});
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(Lines(service, QStringLiteral("STARTEND ")),
              (QStringList{QStringLiteral("2 3 ") + pid, QStringLiteral("3 1 ") + pid, QStringLiteral("3 2 ") + pid}));
}

TEST_F(IEFileTest, AServiceThatDoesNotRunIsStartedForAStartPhaseOnly)
{
    // The service runs from the viewer's program folder.
    const QString folder = ScratchFolder() + QStringLiteral("/prog/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The service is looked up as lxdatsrv in the folder of the path stored here; the lxreader
    // file itself need not exist.
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                  folder + QStringLiteral("lxreader")));
    const QString program = folder + QStringLiteral("lxdatsrv");
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), program));

    // The service's mutex without its window: it runs but shows none, nothing is started.
    const win::HMUTEX held = win::CreateMutex(false, KesLXDataServerClassName);
    ASSERT_NE(held, win::HMUTEX(0));
    EXPECT_FALSE(SendExecuteDBConverter(2, 3, false));
    win::CloseHandle(held);
    EXPECT_EQ(KesGetDatShareSrvWindowHandle(false), 0u);
    // An end phase never starts it.
    EXPECT_FALSE(SendExecuteDBConverter(2, 1, false));
    EXPECT_EQ(KesGetDatShareSrvWindowHandle(false), 0u);

    EXPECT_TRUE(SendExecuteDBConverter(3, 4, false));
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    ASSERT_NE(service, 0u);
    win::DWORD process = 0;
    win::GetWindowThreadProcessId(service, &process);
    ASSERT_EQ(win::QueryFullProcessImageName(process), program);
    // The tested code started this process, so no TestProcess ends it. The wait keeps a later test
    // from finding its window.
    win::TerminateProcessById(process);
    EXPECT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) == 0; }, 5000, WaitPump::Messages));
}

TEST_F(IEFileTest, AServiceThatRefusesFailsOnlyTheStartPhases)
{
    TestProcess service;
    ASSERT_NE(StartPeer(service, QStringLiteral("datashare"), QStringLiteral("0")), 0u);
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) != 0; }, 5000, WaitPump::Messages));
    // All three messages arrive and are answered 0, but only phases 3 and 4 turn that into a
    // failure; for phase 1 the answer does not matter.
    EXPECT_FALSE(SendExecuteDBConverter(2, 3, false));
    EXPECT_FALSE(SendExecuteDBConverter(3, 4, false));
    EXPECT_TRUE(SendExecuteDBConverter(2, 1, false));
    EXPECT_EQ(Lines(service, QStringLiteral("STARTEND ")).size(), 3);
}

TEST_F(IEFileTest, TheCommonFolderOfAnUnsharedEnvironmentIsTheUsersOwn)
{
    TLxFovIOManager* io = KesGetIOManager();
    EXPECT_EQ(KesGetCommonDataFolder(0), io->GetDataShareUserFolder(QString(), 0));
    EXPECT_TRUE(KesGetCommonDataFolder(0).endsWith(QLatin1Char('/')));
}

TEST_F(IEFileTest, TreeItemsFreedByObjectAndByIndex)
{
    TOstTreeItems items;
    TOstCustomTreeItem* a = items.AddItem(nullptr, QStringLiteral("a"));
    items.AddItem(nullptr, QStringLiteral("b"));
    TOstCustomTreeItem* c = items.AddItem(nullptr, QStringLiteral("c"));
    items.AddItem(c, QStringLiteral("c1"));
    KesTreeItemsFreeItem(&items, a);
    ASSERT_EQ(items.GetCount(), 2);
    // With a gone, b is at 0 and c at 1. The child c1 goes with c, as the total, which counts
    // children too, is also 1. An index past the end and a null item, tried next, change nothing.
    KesTreeItemsDeleteAt(&items, 1);
    ASSERT_EQ(items.GetCount(), 1);
    EXPECT_EQ(items.GetTotalCount(), 1);
    KesTreeItemsDeleteAt(&items, 5);
    KesTreeItemsFreeItem(&items, nullptr);
    EXPECT_EQ(items.GetCount(), 1);
}

} // namespace
