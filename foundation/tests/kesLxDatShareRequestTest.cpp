#include "kesLxDatShareRequest.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxSettingsAccess.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

TEST(KesDatShareRequestTest, MethodCodesAndPackings)
{
    const win::WORD codes[] = {0, 1, 2, 3, 4, 5, 6, 16, 32, 48, 64, 256};
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(KesMethodCode(index), codes[index]);
        EXPECT_EQ(KesMethodIndexFromCode(codes[index]), index); // 0 maps to recmNONE only by failing
    }
    EXPECT_EQ(KesMethodIndexFromCode(16), 7);
    EXPECT_EQ(KesMethodIndexFromCode(256), 11);
    EXPECT_EQ(KesMethodIndexFromCode(7), 0);
    EXPECT_EQ(KesMethodCode(12), 0);

    // Request: the command in the high word, the method's code in the low word.
    EXPECT_EQ(KesPackDatShareRequest(KesDatSrvReqRequest, recmAST_BOOKMARK), win::WPARAM(0x600030));
    int command = -1, method = -1;
    KesDecodeDatShareRequest(KesPackDatShareRequest(KesDatSrvReqUnlockCancel, recmCHK_SYNC), command, method);
    EXPECT_EQ(command, 0x200);
    EXPECT_EQ(method, int(recmCHK_SYNC));
    KesDecodeDatShareRequest(0x10007, command, method);
    EXPECT_EQ(command, 1);
    EXPECT_EQ(method, 0);

    // Execute: the control code low, the method index high (at most 11).
    int code = -1;
    EXPECT_EQ(KesPackDatShareExecute(400, recmEXC_FUZZY), win::WPARAM(0x60190));
    ASSERT_TRUE(KesDecodeDatShareExecute(KesPackDatShareExecute(300, 11), code, method));
    EXPECT_EQ(code, 300);
    EXPECT_EQ(method, 11);
    EXPECT_FALSE(KesDecodeDatShareExecute(KesPackDatShareExecute(100, 12), code, method));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(method, 0);

    // Start and end of a job.
    struct StartEndCase {
        win::WPARAM wParam;
        int method;
        int phase;
        bool result;
    };
    const StartEndCase cases[] = {
        {KesPackStartEndParam(1, 2), 1, 2, true},
        {KesPackStartEndParam(11, 1), 11, 1, true},
        {(win::WPARAM(12) << 16) | 1, 0, 1, false},
        {KesPackStartEndParam(1, 7), 1, 0, false},
        {KesPackStartEndParam(3, 6), 3, 6, true},
    };
    for (const StartEndCase& c : cases) {
        int m = -1, p = -1;
        EXPECT_EQ(KesDecodeStartEndParam(c.wParam, m, p), c.result) << c.wParam;
        EXPECT_EQ(m, c.method) << c.wParam;
        EXPECT_EQ(p, c.phase) << c.wParam;
    }

    // Kinds and flags; bits beyond the five kinds are ignored.
    const TLxFolReferKinds all = (1 << frdkDOCUMENT) | (1 << frdkFUZZY) | (1 << frdkCHKLIST) | (1 << frdkBOOKMARK) |
                                 (1 << frdkMEMO);
    EXPECT_EQ(KesDatabaseKindsToFlags(all), 31);
    EXPECT_EQ(KesDatabaseKindsToFlags(TLxFolReferKinds(1 << frdkBOOKMARK)), 8);
    EXPECT_EQ(KesFlagsToDatabaseKinds(4 | 16 | 0x10000), TLxFolReferKinds((1 << frdkCHKLIST) | (1 << frdkMEMO)));
    EXPECT_EQ(KesFlagsToDatabaseKinds(KesDatabaseKindsToFlags(all)), all);
}

namespace {

// Message identifiers belong to the session of a test's bundle: none is kept past it.
class KesProgressRatioTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        KesSetMessageRegistrar(nullptr);
    }
    void TearDown() override
    {
        KesSetMessageRegistrar(nullptr);
        FolvaneTest::TearDown();
    }
};

} // namespace

TEST_F(KesProgressRatioTest, ProgressRatioIsSentUntilTheWindowIsReady)
{
    EXPECT_TRUE(KesSendProgressRatio(0, true, 1, 2));

    std::vector<std::pair<win::WPARAM, win::LPARAM>> got;
    int notReady = 0;
    win::WindowParams params;
    params.className = QStringLiteral("KesProgressTest");
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg != KesMsgLxDatSrvEnableProgress())
            return win::DefWindowProc(m);
        got.emplace_back(m.wParam, m.lParam);
        if (notReady > 0) {
            --notReady;
            return 99;
        }
        return 0;
    };
    const win::HWND window = win::CreateWindow(params);
    ASSERT_NE(window, 0u);

    const struct {
        int done, total;
        win::LPARAM sent;
    } cases[] = {{3, 8, 375}, {8, 8, 1000}, {0, 0, 1000}, {9, 8, 1000}, {2, 3, 667}, {0, -1, 1000}, {1, 1000, 1}};
    for (const auto& c : cases) {
        got.clear();
        EXPECT_TRUE(KesSendProgressRatio(window, true, c.done, c.total));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, 1u);
        EXPECT_EQ(got[0].second, c.sent) << c.done << "/" << c.total;
    }
    // A window that is not ready yet is asked again.
    got.clear();
    notReady = 2;
    EXPECT_TRUE(KesSendProgressRatio(window, false, 1, 4));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], std::make_pair(win::WPARAM(0), win::LPARAM(250)));
    win::DestroyWindow(window);
}

namespace {

class KesDatShareServiceTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The services start as the desktop session's user, which is this one.
        sessionUser_ = std::make_unique<ScopedEnv>("FOLVANE_SESSION_USER", win::GetUserName().toLocal8Bit());
        // Message identifiers belong to the session of this test's bundle.
        KesSetMessageRegistrar(nullptr);
        KesSetDatShareStartWaits(kWaitMs, 50);
        dataRoot_ = KesGetDataRootFolder();
        ASSERT_TRUE(QDir().mkpath(dataRoot_));
        programFolder_ = ScratchFolder() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(programFolder_));
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      programFolder_ + QStringLiteral("lxreader")));
    }
    void TearDown() override
    {
        Stop(KesLXDataServerClassName);
        Stop(KesLXDBServerClassName);
        KesSetDatShareStartWaits(2000, 1000);
        KesSetMessageRegistrar(nullptr);
        sessionUser_.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // Puts the stand-in in the installed program folder (or elsewhere) under the resident
    // program's name.
    void Install(const QString& name, const QString& folder = QString())
    {
        ASSERT_TRUE(QFile::link(TestProcess::ProgramPath(QStringLiteral("kesserverhelper")),
                                (folder.isEmpty() ? programFolder_ : folder) + name));
    }
    QStringList Log(const QString& name) const
    {
        QFile file(dataRoot_ + name + QStringLiteral("-standin.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool WaitForLog(const QString& name, const QString& line)
    {
        const bool found = WaitUntil([&] { return Log(name).contains(line); }, kWaitMs, WaitPump::Messages);
        if (!found)
            ADD_FAILURE() << Log(name).join(QLatin1Char('|')).toStdString();
        return found;
    }
    static void Stop(const QString& className)
    {
        const win::HWND window = KesFindClassWindow(className);
        if (window == 0)
            return;
        win::DWORD pid = 0;
        win::GetWindowThreadProcessId(window, &pid);
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
        if (!WaitUntil([&] { return !win::IsProcessAlive(pid); }, kWaitMs, WaitPump::Messages))
            win::TerminateProcessById(pid, 0);
    }

    std::unique_ptr<ScopedEnv> sessionUser_;
    QString dataRoot_;
    QString programFolder_;
};

} // namespace

// An installer running as the superuser starts the services for the desktop's user; when
// that user cannot be had, they still start, as the caller.
TEST_F(KesDatShareServiceTest, ServicesStartAsTheDesktopUserElseAsTheCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting as another user needs the superuser";
    // A program folder that the desktop's user ("nobody") can run from and write to.
    QTemporaryDir place(QStringLiteral("/tmp/folvane-appmain-XXXXXX"));
    ASSERT_TRUE(place.isValid());
    const QString folder = place.path() + QLatin1Char('/');
    ASSERT_EQ(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(place.path()).constData(), 65534, 65534), 0);
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                  folder + QStringLiteral("lxreader")));
    // Each stand-in writes who it runs as, beside itself, and ends.
    for (const char* name : {"lxdatsrv", "lxdbsrv"}) {
        const QString program = folder + QString::fromLatin1(name);
        WriteFile(program, "#!/bin/sh\nid -u > \"$0.uid.tmp\" && mv \"$0.uid.tmp\" \"$0.uid\"\n");
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    }
    auto startedAs = [&](const char* name, const std::function<bool()>& start) {
        const QString uidFile = folder + QString::fromLatin1(name) + QStringLiteral(".uid");
        QFile::remove(uidFile);
        if (!start())
            return QString(QStringLiteral("not started"));
        if (!WaitUntil([&] { return QFile::exists(uidFile); }, kWaitMs, WaitPump::Messages))
            return QString(QStringLiteral("no answer"));
        return QString::fromLatin1(ReadFile(uidFile)).trimmed();
    };
    const struct {
        const char* sessionUser;
        const char* uid;
    } cases[] = {{"nobody", "65534"}, {"no-such-user-here", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionUser);
        const ScopedEnv session("FOLVANE_SESSION_USER", c.sessionUser);
        EXPECT_EQ(startedAs("lxdatsrv", [] { return KesExecuteDatShareSrv(QString(), true); }),
                  QString::fromLatin1(c.uid));
        EXPECT_EQ(startedAs("lxdbsrv", [] { return KesStartDatabaseServer(QString()); }), QString::fromLatin1(c.uid));
    }
}

TEST_F(KesDatShareServiceTest, StartWakeAndAskTheService)
{
    ScopedEnv busyState("KES_STANDIN_BUSYSTATE", "40");
    ScopedEnv busy("KES_STANDIN_BUSY", "1");
    ScopedEnv netState("KES_STANDIN_NETSTATE", "3");
    const QString commandFile = KesGetIOManager()->GetTempFolder() + QStringLiteral("lxdatsrv.txt");

    // Nothing to start yet.
    EXPECT_EQ(KesDatShareSendMessage(recmEXC_FUZZY, KesDatSrvReqRequest, 0, true, true), -2);
    EXPECT_FALSE(KesExecuteDatShareSrv(QStringLiteral("SETUP"), false));
    EXPECT_FALSE(QFile::exists(commandFile));
    EXPECT_EQ(KesQueryDataShareNetState(), 0);
    EXPECT_EQ(KesQueryCarryOverKinds(false, 0x1F, false), 0) << "no service carries anything over";

    // A program of that name in the data root, which every user can write, is never started.
    Install(QStringLiteral("lxdatsrv"), dataRoot_);
    EXPECT_FALSE(KesExecuteDatShareSrv(QStringLiteral("SETUP"), false));
    Install(QStringLiteral("lxdatsrv"));
    EXPECT_EQ(KesDatShareSendMessage(recmEXC_FUZZY, KesDatSrvReqRequest, 0, false, true), -2);

    // The start command goes through the file, which the service takes and removes.
    ASSERT_TRUE(KesExecuteDatShareSrv(QStringLiteral("SETUP"), false));
    ASSERT_TRUE(WaitForLog(QStringLiteral("lxdatsrv"), QStringLiteral("command SETUP")));
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) != 0; }, kWaitMs, WaitPump::Messages));
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    EXPECT_EQ(win::GetClassName(service), KesLXDataServerClassName);
    EXPECT_TRUE(KesIsExecutedDatShareSrv());
    EXPECT_FALSE(QFile::exists(commandFile));
    // The service writes its handle file once its window stands.
    const QByteArray handleFile = QByteArray("\xEF\xBB\xBF") +
                                  QString::number(service, 16).rightJustified(8, QLatin1Char('0')).toUpper().toLatin1() +
                                  "\r\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(KesGetDataServerHandleFileName()) == handleFile; }, kWaitMs));

    // A running service is woken, not started again.
    ASSERT_TRUE(KesExecuteDatShareSrv(QStringLiteral("SHOW.1"), false));
    ASSERT_TRUE(WaitForLog(QStringLiteral("lxdatsrv"), QStringLiteral("command SHOW.1")));
    EXPECT_EQ(Log(QStringLiteral("lxdatsrv")).filter(QStringLiteral("ready ")).size(), 1);

    // Requests, waited for and posted.
    EXPECT_EQ(KesDatShareSendMessage(recmAST_MEMO, KesDatSrvReqRequest, 77, false, true), 1);
    EXPECT_TRUE(Log(QStringLiteral("lxdatsrv")).contains(QStringLiteral("request 60 10 77")));
    EXPECT_EQ(KesDatShareSendMessage(recmEXC_DOCUMENT, KesDatSrvReqUpdated, 5, false, false), 1);
    EXPECT_TRUE(WaitForLog(QStringLiteral("lxdatsrv"), QStringLiteral("request 300 1 5")));
    EXPECT_TRUE(KesIsDataServerBusy());
    EXPECT_EQ(KesQueryDataShareNetState(), 3);
    EXPECT_EQ(KesFindDataServerProgressWindow(true), 0u);

    // Busy state and unlock only concern data that is shared.
    const int before = int(Log(QStringLiteral("lxdatsrv")).size());
    EXPECT_EQ(KesQueryDataShareBusyState(recmEXC_FUZZY, 0x21), 5);
    EXPECT_TRUE(KesUnlockDataShareKind(recmEXC_FUZZY, true, 0x21));
    EXPECT_TRUE(KesDatShareUpdated(recmEXC_FUZZY));
    EXPECT_EQ(int(Log(QStringLiteral("lxdatsrv")).size()), before);
    EXPECT_EQ(KesQueryDataShareBusyState(recmNONE, 0x21), 4);
    EXPECT_TRUE(Log(QStringLiteral("lxdatsrv")).contains(QStringLiteral("request 1 0 33")));

    TLxFolReferParam* current = KesGetIOManager()->GetParam(0);
    current->Share = true;
    current->SetPath(ScratchFolder());
    current->Database = TLxFolReferKinds(1 << frdkFUZZY);
    EXPECT_EQ(KesQueryDataShareBusyState(recmEXC_FUZZY, 0x21), 4);
    EXPECT_TRUE(Log(QStringLiteral("lxdatsrv")).contains(QStringLiteral("request 1 6 33")));
    EXPECT_TRUE(KesUnlockDataShareKind(recmEXC_FUZZY, false, 0x22));
    EXPECT_TRUE(WaitForLog(QStringLiteral("lxdatsrv"), QStringLiteral("request 200 6 34")));
    EXPECT_TRUE(KesDatShareUpdated(recmEXC_FUZZY));
    EXPECT_TRUE(WaitForLog(QStringLiteral("lxdatsrv"), QStringLiteral("request 300 6 0")));
    // Check lists are not shared here: nothing is sent for them (the waited request after
    // it arrives behind anything posted before).
    EXPECT_TRUE(KesDatShareUpdated(recmAST_CHECKLIST));
    EXPECT_EQ(KesQueryDataShareBusyState(recmNONE, 0x23), 4);
    EXPECT_TRUE(Log(QStringLiteral("lxdatsrv")).contains(QStringLiteral("request 1 0 35")));
    EXPECT_FALSE(Log(QStringLiteral("lxdatsrv")).contains(QStringLiteral("request 300 8 0")));

    // The job start of another program, as the service decodes it.
    EXPECT_EQ(win::SendMessage(service, KesMsgLxDatSrvStartEnd(), KesPackStartEndParam(recmEXC_IMPORT, 3), 4321), 1);
    EXPECT_TRUE(Log(QStringLiteral("lxdatsrv")).contains(QStringLiteral("startend 2 3 4321 1")));

    // The service removes its handle file when its window goes.
    Stop(KesLXDataServerClassName);
    EXPECT_TRUE(WaitUntil([] { return !QFile::exists(KesGetDataServerHandleFileName()); }, kWaitMs));
    EXPECT_EQ(KesGetDatShareSrvWindowHandle(false), 0u);
}

TEST_F(KesDatShareServiceTest, ARequestStartsTheServiceWhenAsked)
{
    Install(QStringLiteral("lxdatsrv"));
    EXPECT_EQ(KesDatShareSendMessage(recmEXC_EXPORT, KesDatSrvReqWaitLock, 9, true, true), 1);
    const QStringList log = Log(QStringLiteral("lxdatsrv"));
    EXPECT_TRUE(log.contains(QStringLiteral("command "))); // a plain start has no command
    EXPECT_TRUE(log.contains(QStringLiteral("request 20 3 9")));
}

TEST_F(KesDatShareServiceTest, HandleFileNamesOnlyALiveServiceWindow)
{
    const QString fileName = KesGetDataServerHandleFileName();
    win::WindowParams params;
    params.className = QStringLiteral("TKesSomethingElse000");
    const win::HWND other = win::CreateWindow(params);
    ASSERT_NE(other, 0u);

    // A live window of another class, and a handle that is no window, name no service.
    for (const win::HWND named : {other, win::HWND(0x7FFFFFF0)}) {
        ASSERT_TRUE(KesSaveDataServerWindowHandle(named));
        EXPECT_EQ(KesGetDatShareSrvWindowHandle(false), 0u);
        EXPECT_TRUE(QFile::exists(fileName));
    }
    EXPECT_EQ(KesGetDatShareSrvWindowHandle(true), 0u);
    EXPECT_FALSE(QFile::exists(fileName));
    win::DestroyWindow(other);

    // A start command that cannot be started is not left behind.
    WriteFile(programFolder_ + QStringLiteral("lxdatsrv"), "not a program");
    EXPECT_FALSE(KesExecuteDatShareSrv(QStringLiteral("SETUP"), false));
    EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetTempFolder() + QStringLiteral("lxdatsrv.txt")));
}

TEST_F(KesDatShareServiceTest, StartWakeAndStopTheDatabaseServer)
{
    const QString commandFile = KesGetDBServerCommandFileName();
    EXPECT_FALSE(KesStartDatabaseServer(QStringLiteral("SETUP")));
    EXPECT_FALSE(QFile::exists(commandFile));
    EXPECT_TRUE(KesQueryDBServerUpdating()); // no server counts as a busy one
    EXPECT_FALSE(KesRequestDBServerStop(3, true));

    Install(QStringLiteral("lxdbsrv"));
    ASSERT_TRUE(KesStartDatabaseServer(QStringLiteral("SETUP")));
    ASSERT_TRUE(WaitForLog(QStringLiteral("lxdbsrv"), QStringLiteral("command SETUP")));
    ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }, kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(KesIsDBServerRunning());
    EXPECT_FALSE(QFile::exists(commandFile));
    EXPECT_FALSE(KesQueryDBServerUpdating());

    // Woken with an empty command: the file is gone and the server looks again.
    ASSERT_TRUE(KesStartDatabaseServer(QString()));
    ASSERT_TRUE(WaitUntil([&] { return Log(QStringLiteral("lxdbsrv")).filter(QStringLiteral("command")).size() == 2; },
                          kWaitMs, WaitPump::Messages));
    EXPECT_EQ(Log(QStringLiteral("lxdbsrv")).filter(QStringLiteral("ready ")).size(), 1);

    EXPECT_TRUE(KesRequestDBServerStop(3, true));
    EXPECT_TRUE(KesRequestDBServerStop(3, false));
    EXPECT_TRUE(WaitForLog(QStringLiteral("lxdbsrv"), QStringLiteral("stop 3 1")));
    EXPECT_TRUE(Log(QStringLiteral("lxdbsrv")).contains(QStringLiteral("stop 3 0")));

    // With a viewer other than the excepted one the server stays.
    win::WindowParams params;
    params.className = KesLXReaderClassName;
    const win::HWND viewer = win::CreateWindow(params);
    ASSERT_NE(viewer, 0u);
    KesStopDatabaseServer(0x12345);
    EXPECT_TRUE(KesIsDBServerRunning());
    KesStopDatabaseServer(viewer);
    EXPECT_FALSE(KesIsDBServerRunning());
    EXPECT_EQ(KesFindDBServerWindow(), 0u);
    EXPECT_TRUE(Log(QStringLiteral("lxdbsrv")).contains(QStringLiteral("close")));
    win::DestroyWindow(viewer);
}
