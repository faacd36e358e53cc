/*
 * Checks that message identifiers agree between programs, that a viewer is told about a dialog by
 * a posted message, and that running programs are found by mutex or window class. One table of
 * getters and names drives both the registration count and the comparison with a helper process.
 * Where another program is needed, TestProcess starts a helper, and the test waits for the line it
 * prints before looking for its mutex or window. Killing the helper then shows that the answers
 * follow the live state. The registrar hook outlives a test body, so the fixture resets it.
 */
#include "kesLxMessages.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <vector>

namespace {

// Pairs a getter with the exact name it must register; the name also labels a failed check.
struct GetterCase {
    win::UINT (*getter)();
    const char* name;
};

// In the order the helper program prints them.
const GetterCase kGetters[] = {
    {KesMsgShowAfter, "WM_SHOWAFTER"},
    {KesMsgFolViewerQueryBootWait, "WM_FOLVIEWER_QUERYBOOTWAIT"},
    {KesMsgLxReaderCommand, "WM_LXREADER_COMMAND"},
    {KesMsgLxReaderUpdateFontLang, "WM_LXREADER_UPDATEFONTLANG"},
    {KesMsgLxReaderQueryDialog, "WM_LXREADER_QUERYDIALOG"},
    {KesMsgLxReaderShowWindow, "WM_LXREADER_SHOWWINDOW"},
    {KesMsgLxReaderUpdateMenu, "WM_LXREADER_UPDATEMENU"},
    {KesMsgLxReaderDisabled, "WM_LXREADER_DISABLED"},
    {KesMsgLxServerMessage, "WM_LXSERVER_MESSAGE"},
    {KesMsgLxReaderAimaiUpdate, "WM_LXREADER_AIMAIUPDATE"},
    {KesMsgLxDbSrvRequestUpdate, "WM_LXDBSRV_REQUESTUPDATE"},
    {KesMsgLxDbSrvRequestStop, "WM_LXDBSRV_REQUESTSTOP"},
    {KesMsgLxDbSrvQueryUpdManual, "WM_LXDBSRV_QUERYUPDMANUAL"},
    {KesMsgLxUpdateQueryUpdate, "WM_LXUPDATE_QUERYUPDATE"},
    {KesMsgLxDbConvResMessage, "WM_LXDBCONV_RESMESSAGE"},
    {KesMsgLxTxtVewResMessage, "WM_LXTXTVEW_RESMESSAGE"},
    {KesMsgLxDlfSrvService, "WM_LXDLFSRV_SERVICE"},
    {KesMsgLxDlFileMessage, "WM_LXDLFILE_MESSAGE"},
    {KesMsgLxDatSrvRequest, "WM_LXDATSRV_REQUEST"},
    {KesMsgLxDatSrvExecute, "WM_LXDATSRV_EXECUTE"},
    {KesMsgLxDatSrvExecDialog, "WM_LXDATSRV_EXECDIALOG"},
    {KesMsgLxDatSrvResult, "WM_LXDATSRV_RESULT"},
    {KesMsgLxDatSrvStartEnd, "WM_LXDATSRV_STARTEND"},
    {KesMsgLxDatSrvEnableProgress, "WM_LXDATSRV_EABLEPROG"},
    {KesMsgLxDatSrvUpdateSection, "WM_LXDATSRV_UPDATESECTION"},
    {KesMsgLxDatSrvFileCount, "WM_LXDATSRV_FILECOUNT"},
    {KesMsgLxDatSrvTotalCount, "WM_LXDATSRV_TOTALCOUNT"},
    {KesMsgLxDatSrvQueryCutHosts, "WM_LXDATSRV_QUERYCUTHOSTS"},
    {KesMsgQueryWaitCheckStatus, "WM_QUERYWAIT_CHECKSTATUS"},
    {KesMsgShowPdfAcrobat, "WM_SHOWPDF_ACROBAT"},
    {KesMsgRequestCloseAcrobat, "WM_REQUESTCLOSE_ACROBAT"},
    {KesMsgFovQuickClose, "WM_FOV_QUICKCLOSE"},
    {KesMsgFovNoAccessDatabase, "WM_FOV_NOACCESS_DATABASE"},
};

// Takes the second blank-separated word, drops a leading "hwnd=" if there is one and reads the
// rest as hexadecimal.
win::HWND ParseHwnd(const QString& line)
{
    // "ready hwnd=0000ABCD pid=..." (wintesthelper) or "window 0000ABCD"
    QString word = line.section(QLatin1Char(' '), 1, 1);
    // Without a '=' indexOf gives -1, so mid(0) keeps the whole word; in "hwnd=0000ABCD" it gives
    // 4, and mid(5) leaves the digits.
    word = word.mid(word.indexOf(QLatin1Char('=')) + 1);
    // Text that is no hexadecimal number, an empty line included, becomes window 0, which the
    // callers assert against.
    return win::HWND(word.toUInt(nullptr, 16));
}

class KesLxMessagesTest : public FolvaneTest {
protected:
    // The registrar set by a test may capture its locals by reference, so it has to go once the
    // body has ended; a later getter call would otherwise reach a destroyed map.
    void TearDown() override
    {
        KesSetMessageRegistrar(nullptr);
        FolvaneTest::TearDown();
    }
};

} // namespace

TEST_F(KesLxMessagesTest, EveryGetterRegistersItsNameOnce)
{
    QMap<QString, int> calls;
    // The hook counts and still forwards to the real registration, so the getters return genuine
    // identifiers.
    KesSetMessageRegistrar([&](const QString& name) {
        ++calls[name];
        return win::RegisterWindowMessage(name);
    });
    QSet<win::UINT> seen;
    for (const GetterCase& c : kGetters) {
        const QString name = QString::fromLatin1(c.name);
        const win::UINT first = c.getter();
        // The repeated call must give the same number without going through the registrar again,
        // which the count of 1 below proves.
        const win::UINT second = c.getter();
        EXPECT_NE(first, 0u) << c.name;
        EXPECT_EQ(second, first) << c.name;
        // This registers directly and bypasses the counting hook, so it does not disturb the
        // count.
        EXPECT_EQ(first, win::RegisterWindowMessage(name)) << c.name;
        EXPECT_EQ(calls.value(name), 1) << c.name;
        seen.insert(first);
    }
    // As many distinct identifiers as table rows means that no two getters share one; the same
    // size for the map of calls means that no getter registered a name outside the table.
    EXPECT_EQ(seen.size(), qsizetype(std::size(kGetters)));
    EXPECT_EQ(calls.size(), qsizetype(std::size(kGetters)));
}

TEST_F(KesLxMessagesTest, IdentifiersFollowAChangeOfRoots)
{
    // Taken in the first root, so the getter has already been used once when the root changes.
    const win::UINT before = KesMsgLxDbSrvQueryUpdManual();
    ASSERT_NE(before, 0u);
    // Another session, where another name was registered first: the same name has
    // another identifier there, and the getter gives that one.
    UseRoot(MakeRoot(QStringLiteral("second")));
    const win::UINT other = win::RegisterWindowMessage(QStringLiteral("FVT_REGISTERED_FIRST"));
    // Makes the check below meaningful: the old number now belongs to a different name, so a
    // getter that kept it across roots would send the wrong message.
    ASSERT_EQ(other, before);
    const win::UINT after = KesMsgLxDbSrvQueryUpdManual();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, win::RegisterWindowMessage(QStringLiteral("WM_LXDBSRV_QUERYUPDMANUAL")));
}

// The helper prints its identifiers as one line of hexadecimal numbers, matched to kGetters by
// position, so a new table row needs the same place in the helper.
TEST_F(KesLxMessagesTest, TwoProgramsGetTheSameIdentifiers)
{
    TestProcess helper;
    ASSERT_TRUE(helper.Start(QStringLiteral("kesmsghelper"),
                             {QStringLiteral("ids"), QStringLiteral("WM_LXDATSRV_ENABLEPROG"),
                              QStringLiteral("wm_lxdatsrv_eableprog")}));
    // mid(4) cuts off the prefix "ids "; "name " below is five characters long, hence mid(5)
    // there.
    const QStringList ids = helper.WaitForLine(QStringLiteral("ids ")).mid(4).split(QLatin1Char(' '));
    ASSERT_EQ(ids.size(), qsizetype(std::size(kGetters)));
    for (size_t i = 0; i < std::size(kGetters); ++i)
        EXPECT_EQ(ids.at(qsizetype(i)).toUInt(nullptr, 16), kGetters[i].getter()) << kGetters[i].name;

    // The correctly spelled variant is another message; the case of the name is not.
    const win::UINT variant = helper.WaitForLine(QStringLiteral("name ")).mid(5).toUInt(nullptr, 16);
    // The second "name " line answers the second extra argument, the lower-case spelling, so the
    // two reads must stay in this order.
    const win::UINT lower = helper.WaitForLine(QStringLiteral("name ")).mid(5).toUInt(nullptr, 16);
    EXPECT_NE(variant, 0u);
    EXPECT_NE(variant, KesMsgLxDatSrvEnableProgress());
    EXPECT_EQ(lower, KesMsgLxDatSrvEnableProgress());
    EXPECT_TRUE(helper.WaitForExit());
}

TEST_F(KesLxMessagesTest, NotifyViewerDialogPostsTheRegistration)
{
    struct Got {
        win::WPARAM w;
        win::LPARAM l;
    };
    std::vector<Got> got;
    // Fetched before the window exists because the window procedure compares incoming messages
    // with it.
    const win::UINT msg = KesMsgLxReaderShowWindow();
    win::WindowParams params;
    params.className = QStringLiteral("KesViewerProbe");
    // Records the one message under test and passes all messages on to the default handling.
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == msg)
            got.push_back({m.wParam, m.lParam});
        return win::DefWindowProc(m);
    };
    const win::HWND viewer = win::CreateWindow(params);
    ASSERT_NE(viewer, 0u);
    // No window has this handle; it is a recognisable number that has to come back in lParam.
    const win::HWND dialog = 0x4321;

    // The two flags choose wParam: false/false gives 0, false/true gives 10, and true/true gives
    // 1, so the first flag outranks the second. The identifier is returned in each case, even when
    // the viewer or the dialog is 0 and nothing arrives.
    EXPECT_EQ(KesNotifyViewerDialog(viewer, dialog, false, false), msg);
    EXPECT_EQ(KesNotifyViewerDialog(viewer, dialog, false, true), msg);
    EXPECT_EQ(KesNotifyViewerDialog(viewer, dialog, true, true), msg);
    EXPECT_EQ(KesNotifyViewerDialog(viewer, 0, false, false), msg);
    EXPECT_EQ(KesNotifyViewerDialog(0, dialog, true, false), msg);
    EXPECT_TRUE(got.empty()) << "posted, not sent";
    // Posted messages reach the window procedure when the queue is pumped, so the results can be
    // read from here on.
    win::ProcessPendingMessages(100);

    // Five calls leave three messages: the ones with dialog 0 and with viewer 0 were dropped.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].w, 0u);
    EXPECT_EQ(got[1].w, 10u);
    EXPECT_EQ(got[2].w, 1u);
    for (const Got& g : got)
        EXPECT_EQ(g.l, win::LPARAM(dialog));
    win::DestroyWindow(viewer);
}

TEST_F(KesLxMessagesTest, MutexTestDoesNotHoldTheMutex)
{
    // Nobody holds the mutex yet, so the later true can come from the helper alone.
    EXPECT_FALSE(KesIsMutexRunning(KesLXServerClassName));
    TestProcess server;
    ASSERT_TRUE(server.Start(QStringLiteral("wintesthelper"), {QStringLiteral("--hold-mutex"), KesLXServerClassName}));
    ASSERT_FALSE(server.WaitForLine(QStringLiteral("ready")).isEmpty());

    EXPECT_TRUE(KesIsMutexRunning(KesLXServerClassName));
    EXPECT_FALSE(KesIsMutexRunning(KesLXDBServerClassName));
    EXPECT_FALSE(KesIsMutexRunning(QString()));

    // Once the program is gone the mutex is gone: the test kept no handle on it, so a
    // new instance is the first owner.
    server.Kill();
    EXPECT_FALSE(KesIsMutexRunning(KesLXServerClassName));
    win::HMUTEX mine = win::CreateMutex(true, KesLXServerClassName);
    ASSERT_NE(mine, nullptr);
    // CreateMutex also succeeds on an existing mutex and then reports ERROR_ALREADY_EXISTS, so the
    // last error, not the handle, shows that this one is new.
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    // The mutex was created as owned, so it is released before its handle is closed.
    win::ReleaseMutex(mine);
    win::CloseHandle(mine);
}

TEST_F(KesLxMessagesTest, ClassWindowsOfOtherPrograms)
{
    TestProcess dataServer;
    ASSERT_TRUE(dataServer.Start(QStringLiteral("wintesthelper"),
                                 {QStringLiteral("--class"), KesLXDataServerClassName}));
    const win::HWND hwnd = ParseHwnd(dataServer.WaitForLine(QStringLiteral("ready")));
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(KesFindClassWindow(KesLXDataServerClassName), hwnd);
    // A different class name and an empty one must both give 0 while the data server's window is
    // open; an empty name must not act as a wildcard.
    EXPECT_EQ(KesFindClassWindow(KesLXDSProgressClassName), 0u);
    EXPECT_EQ(KesFindClassWindow(QString()), 0u);
    dataServer.Kill();
    EXPECT_EQ(KesFindClassWindow(KesLXDataServerClassName), 0u);
}

TEST_F(KesLxMessagesTest, ViewerWindowsAreFoundByEnumerationIgnoringCase)
{
    TestProcess viewers;
    ASSERT_TRUE(viewers.Start(QStringLiteral("wintesthelper"), {QStringLiteral("--class"), KesLXReaderClassName}));
    const win::HWND a = ParseHwnd(viewers.WaitForLine(QStringLiteral("ready")));
    viewers.SendLine(QStringLiteral("window tkeslxreader000 second"));
    const win::HWND b = ParseHwnd(viewers.WaitForLine(QStringLiteral("window ")));
    // One digit longer than the viewer class, so it catches a comparison by prefix.
    viewers.SendLine(QStringLiteral("window TKesLXReader0001 near-miss"));
    const win::HWND nearMiss = ParseHwnd(viewers.WaitForLine(QStringLiteral("window ")));
    TestProcess server;
    ASSERT_TRUE(server.Start(QStringLiteral("wintesthelper"), {QStringLiteral("--class"), KesLXServerClassName}));
    ASSERT_FALSE(server.WaitForLine(QStringLiteral("ready")).isEmpty());

    // A class name with blanks around it still counts.
    win::WindowParams params;
    params.className = QStringLiteral(" TKesLXReader000 ");
    const win::HWND own = win::CreateWindow(params);
    ASSERT_TRUE(a && b && nearMiss && own);

    // The argument is a window to leave out; 0 leaves out none.
    const QList<win::HWND> all = KesCollectViewerWindows(0);
    EXPECT_EQ(QSet<win::HWND>(all.begin(), all.end()), (QSet<win::HWND>{a, b, own}));
    // The set comparison above would hide a window listed twice; the size does not.
    EXPECT_EQ(all.size(), 3);
    // In enumeration order.
    QList<win::HWND> expected;
    // The expected order is taken from the enumeration itself, so the test does not assume that it
    // matches the order of creation.
    for (win::HWND h : win::TopLevelWindows())
        if (h == a || h == b || h == own)
            expected << h;
    EXPECT_EQ(all, expected);

    QList<win::HWND> without = all;
    without.removeAll(a);
    EXPECT_EQ(KesCollectViewerWindows(a), without);
    EXPECT_EQ(KesFindFirstViewerWindow(0), all.first());
    // Leaving out the first viewer must lead to the next one in the same order.
    EXPECT_EQ(KesFindFirstViewerWindow(all.first()), all.at(1));

    win::DestroyWindow(own);
    viewers.Kill();
    // The server window is still open here, so an empty list also shows that its class is not
    // taken for a viewer.
    EXPECT_TRUE(KesCollectViewerWindows(0).isEmpty());
    EXPECT_EQ(KesFindFirstViewerWindow(0), 0u);
}
