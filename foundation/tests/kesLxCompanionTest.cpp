#include "kesLxCompanion.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace win;

namespace {

constexpr UINT kQueryNotices = 0x0400 + 1;
constexpr UINT kIgnoreClose = 0x0400 + 2;

// Each test starts with an empty program folder, so calling a start function before Install
// exercises the case of a missing program.
class CompanionTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The server starts as the desktop session's user, which is this one.
        sessionUser_ = std::make_unique<ScopedEnv>("FOLVANE_SESSION_USER", GetUserName().toLocal8Bit());
        // Copied before any field changes, so that TearDown can put back the whole structure at
        // once.
        saved_ = KesCompanionSettings();
        program_ = Root() + QStringLiteral("/prog/");
        QDir().mkpath(program_);
        KesCompanionSettings().OnDemandFolder = program_;
        // Short, so that a test can let the waits run out. Two tests use 300 ms as the lower bound
        // of their measured time, so these values and those checks have to change together.
        KesCompanionSettings().ServerCloseWaitMs = 300;
        KesCompanionSettings().ServerEndWaitMs = 300;
        KesCompanionSettings().ConverterMutexWaitMs = 300;
        KesCompanionSettings().ServerStartWaitMs = kWaitMs;
        SetInputIdleBound(200);
        // KesInstallCopyVersion fails once this value is deleted, although the version file is
        // still in the program folder.
        ASSERT_TRUE(OstRegWriteString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      program_ + QStringLiteral("lxreader")));
    }
    void TearDown() override
    {
        // No server stand-in outlives its test.
        if (const HWND server = KesFindClassWindow(KesLXServerClassName)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(server, &pid);
            // Ended through its process rather than closed, because a test may have told the
            // server to ignore closing.
            TerminateProcessById(pid, 0);
        }
        // Some tests destroy their windows themselves, so a handle in this list may already be
        // gone.
        for (const HWND wnd : windows_)
            DestroyWindow(wnd);
        // A fixed value, not one saved in SetUp.
        SetInputIdleBound(5000);
        // Also removes the Clock lambda set by one test, which refers to a local variable of that
        // test.
        KesCompanionSettings() = saved_;
        sessionUser_.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // QFile::copy does not overwrite, so a name can be installed only once until its file is
    // removed. The ASSERT leaves just this function; the calling test goes on.
    void Install(const QString& name)
    {
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("companionhelper")), program_ + name));
    }

    // Creates a window in the test process and records it for TearDown. Tests use it to pose as a
    // viewer or as the download server.
    HWND Window(const QString& className, const WNDPROC& proc = {})
    {
        WindowParams params;
        params.className = className;
        params.proc = proc;
        const HWND wnd = CreateWindow(params);
        windows_.append(wnd);
        return wnd;
    }

    // Waits for content and not just for the file, which may exist before it is filled. The file
    // holds one argument per line. A program started without arguments leaves it empty, so this
    // would run into the timeout and return an empty list.
    static QStringList RecordedArguments(const QString& name)
    {
        const QString file = RootBundle() + QLatin1Char('/') + name + QStringLiteral(".args");
        if (!WaitUntil([&] { return QFileInfo(file).size() > 0; }))
            return {};
        return QString::fromUtf8(ReadFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static DWORD ServerProcess()
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(KesFindClassWindow(KesLXServerClassName), &pid);
        return pid;
    }

    // Held by pointer so that the variable can be set in SetUp and put back at a chosen point in
    // TearDown.
    std::unique_ptr<ScopedEnv> sessionUser_;
    TKesCompanionSettings saved_;
    QString program_;
    QList<HWND> windows_;
};

TEST_F(CompanionTest, ServerStartsFromTheProgramFolderIsFoundAndStops)
{
    QString path;
    KesGetServerExePath(path);
    EXPECT_EQ(path, program_ + QStringLiteral("lxserver"));
    EXPECT_FALSE(KesIsServerRunning());
    EXPECT_FALSE(KesStartServer(false)); // no program yet

    Install(QStringLiteral("lxserver"));
    ASSERT_TRUE(KesStartServer(false));
    EXPECT_TRUE(KesIsServerRunning());
    const HWND server = KesFindClassWindow(KesLXServerClassName);
    ASSERT_NE(server, 0u);
    // The notice may arrive after KesStartServer has returned, so the count is polled while this
    // thread keeps handling messages.
    EXPECT_TRUE(WaitUntil([&] { return SendMessage(server, kQueryNotices, 0, 0) == 1; }, kWaitMs, WaitPump::Messages));
    const DWORD pid = ServerProcess();

    // Running already: nothing starts, nobody is told.
    EXPECT_TRUE(KesStartServer(true));
    EXPECT_TRUE(KesStartServer(false));
    EXPECT_EQ(SendMessage(server, kQueryNotices, 0, 0), 1);
    EXPECT_EQ(ServerProcess(), pid);

    // Another viewer keeps it running unless forced; the caller's own viewer does not.
    const HWND viewer = Window(KesLXReaderClassName);
    // With 0 as the caller, the window just created counts as someone else's viewer; passing its
    // handle leaves it out of the count.
    KesStopServer(0, false);
    EXPECT_TRUE(IsWindow(server));
    KesStopServer(viewer, false);
    EXPECT_FALSE(IsWindow(server));
    // The window disappears before its process has ended, so the process and the running state are
    // polled separately.
    EXPECT_TRUE(WaitUntil([&] { return !IsProcessAlive(pid); }));
    EXPECT_TRUE(WaitUntil([] { return !KesIsServerRunning(); }));

    // Without waiting: started, but not told.
    ASSERT_TRUE(KesStartServer(true));
    HWND again = 0;
    // The start returned without waiting for the window, so the search is repeated and the handle
    // kept as soon as one turns up.
    ASSERT_TRUE(WaitUntil([&] { return (again = KesFindClassWindow(KesLXServerClassName)) != 0; }));
    EXPECT_EQ(SendMessage(again, kQueryNotices, 0, 0), 0);
    KesStopServer(0, true);
    EXPECT_FALSE(IsWindow(again));
}

TEST_F(CompanionTest, AServerStartedWithoutWaitingIsWaitedForOnceAndThenTold)
{
    Install(QStringLiteral("lxserver"));
    EXPECT_FALSE(KesAwaitStartedServer()); // nothing was started
    ASSERT_TRUE(KesStartServer(true));
    ASSERT_TRUE(KesAwaitStartedServer());
    const HWND server = KesFindClassWindow(KesLXServerClassName);
    ASSERT_NE(server, 0u);
    EXPECT_TRUE(WaitUntil([&] { return SendMessage(server, kQueryNotices, 0, 0) == 1; }, kWaitMs, WaitPump::Messages));
    // Only once: a later call neither waits nor tells it again.
    EXPECT_FALSE(KesAwaitStartedServer());
    EXPECT_EQ(SendMessage(server, kQueryNotices, 0, 0), 1);
    KesStopServer(0, true);
    ASSERT_TRUE(WaitUntil([] { return !KesIsServerRunning(); }));

    // A copy that cannot run and ends is not waited for.
    const QString program = program_ + QStringLiteral("lxserver");
    QFile::remove(program);
    // The script can be launched, so the start succeeds, but it exits without ever creating a
    // window. The wait must therefore watch the process as well as the window.
    WriteFile(program, "#!/bin/sh\nexit 2\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
    ASSERT_TRUE(KesStartServer(true));
    // Longer than any test runs: only an end that is noticed returns before it.
    KesCompanionSettings().ServerStartWaitMs = 30 * kWaitMs;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(KesAwaitStartedServer());
    EXPECT_LT(waited.elapsed(), KesCompanionSettings().ServerStartWaitMs);
}

TEST_F(CompanionTest, ServerThatIgnoresCloseIsEnded)
{
    Install(QStringLiteral("lxserver"));
    // Started directly, so that the test owns the process and can wait for its exit, and learns
    // the window handle from the READY line.
    TestProcess server;
    ASSERT_TRUE(server.Start(program_ + QStringLiteral("lxserver"), {QStringLiteral("announce")}));
    const QString ready = server.WaitForLine(QStringLiteral("READY "));
    ASSERT_FALSE(ready.isEmpty());
    const HWND wnd = QRegularExpression(QStringLiteral("hwnd=([0-9a-f]+)")).match(ready).captured(1).toUInt(nullptr, 16);
    ASSERT_TRUE(KesIsServerRunning());
    ASSERT_EQ(SendMessage(wnd, kIgnoreClose, 1, 0), 1);
    // An open viewer would keep the server running in an unforced stop; the forced one has to
    // override it.
    Window(KesLXReaderClassName);

    QElapsedTimer timer;
    timer.start();
    KesStopServer(0, true);
    // The 300 ms close wait has to run out before the process is ended, so a shorter time would
    // mean that closing was never given its chance.
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_TRUE(server.WaitForExit());
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_TRUE(WaitUntil([] { return !KesIsServerRunning(); }));
}

TEST_F(CompanionTest, ViewerWindowsAreEnumeratedPostedToAndAsked)
{
    int posted = 0;
    int dialogAnswer = 0;
    // Counts only menu updates that carry both parameters unchanged, 7 and 8, and reads
    // dialogAnswer at the time of the query, so the test can change the reply later.
    const WNDPROC proc = [&](const WindowMessage& m) -> LRESULT {
        if (m.msg == KesMsgLxReaderUpdateMenu() && m.wParam == 7 && m.lParam == 8)
            ++posted;
        if (m.msg == KesMsgLxReaderQueryDialog())
            return dialogAnswer;
        return DefWindowProc(m);
    };
    EXPECT_FALSE(KesIsOtherViewerOpen(0));
    const HWND first = Window(KesLXReaderClassName, proc);
    // Class names match regardless of case, so this window counts. The next one has an extra digit
    // and must not, which leaves three of the four windows: two here and one in the helper
    // process.
    const HWND second = Window(QStringLiteral("tkeslxreader000"), proc);
    Window(QStringLiteral("TKesLXReader0001"), proc);
    TestProcess other;
    ASSERT_TRUE(other.Start(TestProcess::ProgramPath(QStringLiteral("ostsys_helper")),
                            {QStringLiteral("window"), KesLXReaderClassName, QStringLiteral("viewer")}));
    const QString ready = other.WaitForLine(QStringLiteral("READY "));
    ASSERT_FALSE(ready.isEmpty());
    const HWND remote = ready.mid(6).toUInt(nullptr, 16);

    const QList<HWND> all = KesEnumViewerWindows(0);
    EXPECT_EQ(all.size(), 3);
    EXPECT_TRUE(all.contains(first) && all.contains(second) && all.contains(remote));
    EXPECT_EQ(KesEnumViewerWindows(first).size(), 2);
    EXPECT_FALSE(KesEnumViewerWindows(first).contains(first));

    // The handle passed is left out, so only the two local windows are posted to. Posting does not
    // wait, hence the message pump before the counter is compared.
    EXPECT_EQ(KesPostToViewerWindows(remote, KesMsgLxReaderUpdateMenu(), 7, 8), 2);
    EXPECT_TRUE(WaitUntil([&] { return posted == 2; }, kWaitMs, WaitPump::Messages));

    EXPECT_TRUE(KesIsOtherViewerOpen(first));
    EXPECT_FALSE(KesIsViewerDialogOpen());
    // Same windows as before; only their answer to the query changes.
    dialogAnswer = 1;
    EXPECT_TRUE(KesIsViewerDialogOpen());

    // The remote window belongs to another process, so its disappearance is polled after the kill.
    other.Kill();
    DestroyWindow(first);
    DestroyWindow(second);
    EXPECT_TRUE(WaitUntil([] { return !KesIsOtherViewerOpen(0); }));
}

TEST_F(CompanionTest, PrintJobFileIsWrittenRunWithTheOwnerDisabledAndRemoved)
{
    const HWND owner = Window(KesLXReaderClassName);
    // The program is not installed yet: the call fails and must leave no job file behind.
    EXPECT_FALSE(KesStartPrintJob(owner, {0x409, 0, 0}, QString(), QString(), QString(), QString(), QString(),
                                  QString(), QString(), 0x409, {}));
    const QString printTemp = KesGetIOManager()->GetPrintTempFolder();
    EXPECT_TRUE(QDir(printTemp).entryList(QDir::Files).isEmpty());

    Install(QStringLiteral("lxprtsrv"));
    QString job;
    QByteArray content;
    bool ownerDisabled = false;
    // KesStartPrintJob returns only after the job file has been removed, so the file and the
    // disabled owner can be observed only from the callback it runs while waiting.
    const bool started = KesStartPrintJob(
        owner, {0xFFFF, 0x411, 0x409}, QStringLiteral("M-100"), QStringLiteral("M-100_A"), QStringLiteral("Title"),
        QStringLiteral("http://127.0.0.1:8123/M-100_A/p1"), QStringLiteral("Top > Page"), QStringLiteral("/t/pages.xml"),
        QStringLiteral("/t/view.emf"), 0xF123, [&](int, bool&) {
            // The callback runs repeatedly; after the first find it must not read again.
            if (!job.isEmpty())
                return;
            const QStringList jobs = QDir(printTemp).entryList({QStringLiteral("PS*.tmp")}, QDir::Files);
            if (jobs.isEmpty())
                return;
            job = printTemp + jobs.first();
            content = ReadFile(job);
            ownerDisabled = !IsWindowEnabled(owner);
            WriteFile(job + QStringLiteral(".go"), "go");
        });
    EXPECT_TRUE(started);
    ASSERT_FALSE(job.isEmpty());
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(QFile::exists(job));
    EXPECT_EQ(ReadFile(job + QStringLiteral(".done")), QByteArray("ACCEPTED"));

    // The owner is padded to eight upper-case digits, so 0x1A2B would give PS00001A2B followed by
    // nine decimal digits.
    const QString hex8 = QStringLiteral("%1").arg(owner, 8, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^PS") + hex8 + QStringLiteral("[0-9]{9}\\.tmp$"))
                    .match(QFileInfo(job).fileName())
                    .hasMatch())
        << job.toStdString();
    // The file is UTF-8 with a byte order mark and \r\n line ends. The language selection is
    // written as the main value, a hyphen, then the two languages with a dot between them, each in
    // four hexadecimal digits.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "CurLangID=F123\r\n"
                                "CurModel=M-100\r\n"
                                "CurManual=M-100_A\r\n"
                                "CurTitle=Title\r\n"
                                "CurUrl=http://127.0.0.1:8123/M-100_A/p1\r\n"
                                "Breadcrumb=Top > Page\r\n"
                                "PageFile=/t/pages.xml\r\n"
                                "MetaFile=/t/view.emf\r\n"
                                "LangID=FFFF-0411.0409\r\n"
                                "OwnerWnd=" +
                                hex8.toLatin1() + "\r\n";
    EXPECT_EQ(content, expected);
}

TEST_F(CompanionTest, ConverterGetsTheOwnerWithoutLeadingZerosAndWaitsForARunningOne)
{
    EXPECT_FALSE(KesStartDBConverter(0x1A2B, QString(), false));
    Install(QStringLiteral("lxdbconv"));
    // Owned by the test, so the converter code sees another converter at work.
    HMUTEX running = CreateMutex(true, KesLXDBConvertMutexName);
    ASSERT_NE(running, nullptr);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(KesStartDBConverter(0x1A2B, OstQuoteCommandArgument(QStringLiteral("-p:/my \"docs\"")), false));
    EXPECT_GE(timer.elapsed(), 300); // waited for the running converter, then started anyway
    // Unlike in the print job, the owner has no leading zeros. The quoted argument arrives as one
    // piece, with its space and inner quotes intact.
    EXPECT_EQ(RecordedArguments(QStringLiteral("lxdbconv")),
              (QStringList{QStringLiteral("-h:1A2B"), QStringLiteral("-p:/my \"docs\"")}));
    ReleaseMutex(running);
    CloseHandle(running);

    // Waited for: the caller's callback runs until the converter has ended.
    QFile::remove(RootBundle() + QStringLiteral("/lxdbconv.args"));
    // Starts at 99 so that the 0 expected below must have been set by the call.
    DWORD exitCode = 99;
    int calls = 0;
    ASSERT_TRUE(KesRunDBConverter(0xBEEF, OstQuoteCommandArgument(QStringLiteral("-e:/d/p.fol")), exitCode,
                                  [&](int, bool&) { ++calls; }));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_GT(calls, 0);
    // Read without waiting, since the converter has already ended when KesRunDBConverter returns.
    EXPECT_EQ(ReadFile(RootBundle() + QStringLiteral("/lxdbconv.args")), QByteArray("-h:BEEF\n-e:/d/p.fol\n"));

    EXPECT_NE(KesFindDownloadServerWindow(), Window(KesLXReaderClassName));
    EXPECT_EQ(KesFindDownloadServerWindow(), Window(KesLXDlfServerClassName));
}

TEST_F(CompanionTest, UpdaterStartsWithOwnerAndLanguageAndMarksTheUpdate)
{
    const QString log = KesGetIOManager()->GetUpdateLogFileName(false);
    WriteFile(log, "old log");
    // A failed start must change nothing: UpdateMode stays unset and the old log stays in place.
    EXPECT_FALSE(KesStartUpdater(0xAB, {0xF123, 0, 0}, true));
    int mode = 0;
    EXPECT_FALSE(OstRegReadInteger(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UpdateMode"), mode));
    EXPECT_TRUE(QFile::exists(log));

    Install(QStringLiteral("lxupdate"));
    ASSERT_TRUE(KesStartUpdater(0xAB, {0xF123, 0, 0}, true));
    // The language is not passed on as it stands: 0xF123 arrives as F009.
    EXPECT_EQ(RecordedArguments(QStringLiteral("lxupdate")), (QStringList{QStringLiteral("-h:AB"), QStringLiteral("-l:F009")}));
    EXPECT_TRUE(OstRegReadInteger(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UpdateMode"), mode));
    EXPECT_EQ(mode, 1);
    // The old log is removed once the updater could be started.
    EXPECT_FALSE(QFile::exists(log));

    // An updater at work: nothing more to start.
    HMUTEX updater = CreateMutex(true, KesLXUpdaterClassName);
    // With the program gone, a true result can come only from finding the mutex.
    QFile::remove(program_ + QStringLiteral("lxupdate"));
    EXPECT_TRUE(KesStartUpdater(0xAB, {0x409, 0, 0}, false));
    CloseHandle(updater);
}

TEST_F(CompanionTest, VersionTextsCompareWithTheCarryRule)
{
    // As the rows show, result is 0 for equal versions, 1 when a is higher before the fourth part,
    // 3 when it is higher only there, 2 when it is lower and 4 when b is blank. An empty a gives
    // 1.
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"1.2.3.4", "", 4},        {"1.2.3.4", "  ", 4},      {"1.2.3.4", "1.2.3.4", 0}, {"1.2.3.5", "1.2.3.4", 3},
        {"1.2.3.4", "1.2.3.5", 2}, {"2.0.0.0", "1.9.9.9", 1}, {"1.100.0.0", "2.0.0.0", 2},
        {"1.100.0.0", "1.99.0.0", 1}, {"1.2", "1.2.0.0", 0},   {"1.x.3", "1.0.3.0", 0},   {"1.2.100", "1.3.0", 2},
        {"", "1.0", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KesCompareVersionText(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result)
            << c.a << " vs " << c.b;
}

TEST_F(CompanionTest, PendingSetupNeedsANewerInstallerAndDropsTheRest)
{
    QString installer;
    KesGetUpdateSetupFile(false, installer);
    QString setupDat;
    KesGetUpdateSetupFile(true, setupDat);
    const QString folder = KesGetIOManager()->GetUpdateFolder();
    EXPECT_EQ(installer, folder + QStringLiteral("Folvane Viewer.msi"));
    EXPECT_EQ(setupDat, folder + QStringLiteral("setup.dat"));
    const QString cache = folder + QStringLiteral("Folvane Viewer.ver");
    EXPECT_FALSE(KesIsUpdateSetupPending()); // no installer

    // Puts a complete download in place, with the helper binary posing as the installer since it
    // carries version 2.10.0.5. The old installer is removed first because QFile::copy does not
    // overwrite.
    auto download = [&] {
        QDir().mkpath(folder);
        QFile::remove(installer);
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("companionhelper")), installer));
        WriteFile(folder + QStringLiteral("language.mst"), "mst");
        WriteFile(setupDat, "dat");
    };
    auto setInstalled = [](const char* version) {
        ASSERT_TRUE(OstRegWriteString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"),
                                      QString::fromLatin1(version)));
    };
    // Dropping a setup has to take the cache and the language transform along with the installer
    // and setup.dat.
    auto allGone = [&] {
        return !QFile::exists(installer) && !QFile::exists(setupDat) && !QFile::exists(cache) &&
               !QFile::exists(folder + QStringLiteral("language.mst"));
    };

    download();
    EXPECT_FALSE(KesIsUpdateSetupPending()); // "Install" unreadable
    EXPECT_TRUE(allGone());

    download();
    setInstalled("2.9.0.0");
    EXPECT_TRUE(KesIsUpdateSetupPending());
    EXPECT_EQ(ReadFile(cache), QByteArray("\xEF\xBB\xBF" "2.10.0.5"));
    TDateTime installerTime = 0;
    TDateTime cacheTime = 0;
    ASSERT_TRUE(OstGetFileDateTime(installer, installerTime, 0));
    ASSERT_TRUE(OstGetFileDateTime(cache, cacheTime, 0));
    // A TDateTime counts days, so the tolerance is one millisecond. The cache takes over the
    // installer's file time, which later tells whether it still belongs to that installer.
    EXPECT_NEAR(cacheTime, installerTime, 1.0 / 86400000);

    // The cache answers while its time matches the installer's.
    OstWriteTextFile(cache, QStringLiteral("1.0.0.0"), ostfeUtf8Bom, false, false, 0);
    OstSetFileDateTime(cache, 0, installerTime);
    QString version;
    KesGetSetupFileVersion(installer, version);
    EXPECT_EQ(version, QStringLiteral("1.0.0.0"));
    // One day off is a mismatch, so the version is read from the installer again.
    OstSetFileDateTime(cache, 0, installerTime - 1);
    KesGetSetupFileVersion(installer, version);
    EXPECT_EQ(version, QStringLiteral("2.10.0.5"));

    // An empty value means that nothing is installed and any version is newer, whereas the missing
    // value above made the setup be dropped.
    setInstalled("");
    EXPECT_TRUE(KesIsUpdateSetupPending()); // nothing installed yet
    // An equal version is not newer, so the download is dropped.
    setInstalled("2.10.0.5");
    EXPECT_FALSE(KesIsUpdateSetupPending());
    EXPECT_TRUE(allGone());

    // An installer without a version is dropped.
    setInstalled("2.9.0.0");
    download();
    WriteFile(installer, "broken download");
    EXPECT_FALSE(KesIsUpdateSetupPending());
    EXPECT_TRUE(allGone());

    // While the updater runs nothing is touched.
    download();
    TestProcess updater;
    // The updater is recognised by a window of its class, here owned by a helper process.
    ASSERT_TRUE(updater.Start(TestProcess::ProgramPath(QStringLiteral("ostsys_helper")),
                              {QStringLiteral("window"), KesLXUpdaterUserClassName, QStringLiteral("updater")}));
    ASSERT_FALSE(updater.WaitForLine(QStringLiteral("READY ")).isEmpty());
    EXPECT_FALSE(KesIsUpdateSetupPending());
    // False as in the cases above, but here the files must stay, because the running updater may
    // be using them.
    EXPECT_TRUE(QFile::exists(installer));
}

TEST_F(CompanionTest, VersionFileIsCopiedFromTheProgramFolder)
{
    const QString target = KesGetDataRootFolder() + QStringLiteral("lxversion.dat");
    EXPECT_FALSE(KesInstallCopyVersion()); // no version file in the program folder
    WriteFile(program_ + QStringLiteral("lxversion.dat"), "2.10");
    // Day 40000 at noon, a time the copy could not get by chance; the check below allows one
    // second of difference.
    ASSERT_TRUE(OstSetFileDateTime(program_ + QStringLiteral("lxversion.dat"), 0, 40000.5));
    EXPECT_TRUE(KesInstallCopyVersion());
    EXPECT_EQ(ReadFile(target), QByteArray("2.10"));
    TDateTime time = 0;
    ASSERT_TRUE(OstGetFileDateTime(target, time, 0));
    EXPECT_NEAR(time, 40000.5, 1.0 / 86400);
    EXPECT_TRUE(KesDeleteVersionFile());
    EXPECT_FALSE(QFile::exists(target));

    // The version file is still in the program folder, so the failure comes from the missing
    // registry value alone. The stale copy has to go even then.
    OstRegDeleteValue(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"));
    WriteFile(target, "stale");
    EXPECT_FALSE(KesInstallCopyVersion());
    EXPECT_FALSE(QFile::exists(target));

    EXPECT_FALSE(KesSetAppUserModelID(QStringLiteral("  ")));
}

} // namespace

namespace {

// Puts the UTF-8 byte order mark in front of the expected text, as request files begin with it.
QByteArray RequestBytes(const QByteArray& body)
{
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += body;
    return bytes;
}

} // namespace

TEST_F(CompanionTest, DownloadRequestTakesTheNextFreeNumberAndKeepsUrl1BeforeUrl2)
{
    // Owner and number are both written in hexadecimal: 0xA1B2 and 11 give dlfA1B2-B.drq.
    const QString first = KesDownloadRequestFileName(0xA1B2, 11);
    EXPECT_EQ(first, KesGetIOManager()->GetDownloadTempFolder() + QStringLiteral("dlfA1B2-B.drq"));
    // Url2 comes before Url1 in the call, Url1 before Url2 in the file.
    ASSERT_EQ(KesWriteDownloadRequest(0xA1B2, 4711, true, QStringLiteral("/d/m a.fol"), QStringLiteral("http://two/x"),
                                      QStringLiteral("https://one/x")),
              11);
    EXPECT_EQ(ReadFile(first), RequestBytes("[DLFILE]\r\nIdentNo=4711\r\nAutoAuth=1\r\nUrl1=https://one/x\r\n"
                                            "Url2=http://two/x\r\nFileName=/d/m a.fol\r\n[EOF]\r\n"));
    // 11 and 12 stand: the next is 13; another owner starts at 11 again.
    WriteFile(KesDownloadRequestFileName(0xA1B2, 12), "taken");
    ASSERT_EQ(KesWriteDownloadRequest(0xA1B2, 1, false, QStringLiteral("f"), QString(), QStringLiteral("u")), 13);
    EXPECT_EQ(ReadFile(KesDownloadRequestFileName(0xA1B2, 13)),
              RequestBytes("[DLFILE]\r\nIdentNo=1\r\nAutoAuth=0\r\nUrl1=u\r\nUrl2=\r\nFileName=f\r\n[EOF]\r\n"));
    EXPECT_EQ(KesWriteDownloadRequest(0xC, 1, false, QStringLiteral("f"), QString(), QStringLiteral("u")), 11);
    // Nothing but the requests is left in the folder, each readable by its user only.
    const QFileInfoList left = QDir(KesGetIOManager()->GetDownloadTempFolder()).entryInfoList(QDir::Files);
    // Numbers 11, 12 and 13 of owner A1B2 and number 11 of owner C.
    EXPECT_EQ(left.size(), 4);
    for (const QFileInfo& request : left) {
        // The test wrote this one itself as a placeholder, so its permissions say nothing about
        // the tested code.
        if (request.fileName() != QLatin1String("dlfA1B2-C.drq")) {
            // The mask drops Qt's separate owner bits (0x7000) and keeps those for user, group and
            // others.
            EXPECT_EQ(request.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser)
                << request.fileName().toStdString();
        }
    }
}

TEST_F(CompanionTest, DownloadRequestWithALineBreakInAValueIsNotWritten)
{
    // Each request value takes up one line, so a break inside it would add a line: the second text
    // would bring in a FileName entry of its own. A zero character is refused as well.
    for (const QString& bad : {QStringLiteral("a\rb"), QStringLiteral("a\nFileName=/etc/x"), QString(QString(QChar(0)) + QStringLiteral("x"))}) {
        SCOPED_TRACE(bad.toUtf8().toHex().constData());
        // The bad text is tried in each of the three positions in turn: file name, second address,
        // first address.
        EXPECT_EQ(KesWriteDownloadRequest(0x7, 1, true, bad, QString(), QStringLiteral("u")), 0);
        EXPECT_EQ(KesWriteDownloadRequest(0x7, 1, true, QStringLiteral("f"), bad, QStringLiteral("u")), 0);
        EXPECT_EQ(KesWriteDownloadRequest(0x7, 1, true, QStringLiteral("f"), QString(), bad), 0);
    }
    EXPECT_TRUE(QDir(KesGetIOManager()->GetDownloadTempFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(CompanionTest, DownloadModuleStartsWithOwnerAndRequestNumberOnlyWhenItIsThere)
{
    EXPECT_EQ(KesStartDownloadModule(0xBEEF, 5, true, QStringLiteral("f"), QString(), QStringLiteral("u")), 0);
    EXPECT_FALSE(QFile::exists(KesDownloadRequestFileName(0xBEEF, 11))); // no request without the program
    Install(QStringLiteral("lxdlfile"));
    // Occupies the first number, so the module has to be started with 12, passed as C, and the
    // request written under that same number.
    WriteFile(KesDownloadRequestFileName(0xBEEF, 11), "taken");
    ASSERT_NE(KesStartDownloadModule(0xBEEF, 5, true, QStringLiteral("f"), QString(), QStringLiteral("u")), 0);
    EXPECT_EQ(RecordedArguments(QStringLiteral("lxdlfile")), (QStringList{QStringLiteral("-h:BEEF"), QStringLiteral("-i:C")}));
    EXPECT_TRUE(QFile::exists(KesDownloadRequestFileName(0xBEEF, 12)));
}

TEST_F(CompanionTest, DownloadIdentsAreNeverZero)
{
    // Twice round the counter.
    for (int i = 0; i < 10000; ++i)
        ASSERT_NE(KesNewDownloadIdent(), 0);
}

TEST_F(CompanionTest, DownloadIdentsAddTheTimeToACounterThatRunsUpTo4999AndBackTo10)
{
    QTime now(0, 0, 0, 0);
    // Captured by reference, so that assigning to now moves the clock for later calls.
    KesCompanionSettings().Clock = [&] { return now; };
    // The counter is the identifier at a time of 0.
    int counter = KesNewDownloadIdent();
    // The counter continues from wherever earlier calls left it. Its range from 10 to 4999 has
    // 4990 values, so 5000 steps are enough to reach the top.
    for (int i = 0; counter != 4999 && i < 5000; ++i) {
        const int next = KesNewDownloadIdent();
        ASSERT_TRUE(next == counter + 1 || (counter == 4999 && next == 10)) << counter << " then " << next;
        counter = next;
    }
    ASSERT_EQ(counter, 4999);
    EXPECT_EQ(KesNewDownloadIdent(), 10);
    EXPECT_EQ(KesNewDownloadIdent(), 11);
    // The largest: 59 s 999 ms with the counter at 4999.
    while (KesNewDownloadIdent() != 4998) {
    }
    // Changed only after 4998 was handed out at time 0, so the next call uses 4999.
    now = QTime(13, 5, 59, 999);
    // Only seconds and milliseconds count, while 13:05 adds nothing: 5900 + 999 + 4999 = 11898.
    EXPECT_EQ(KesNewDownloadIdent(), 59 * 100 + 999 + 4999);
}

TEST_F(CompanionTest, DownloadServiceStartsWithoutParametersOnlyWhenItIsThere)
{
    EXPECT_FALSE(KesStartDownloadService(false));
    Install(QStringLiteral("lxdlfsrv"));
    ASSERT_TRUE(KesStartDownloadService(true));
    const QString file = RootBundle() + QStringLiteral("/lxdlfsrv.args");
    // Waits for the file to exist, not for content: without parameters it stays empty, and
    // RecordedArguments would time out.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(file); }));
    EXPECT_EQ(ReadFile(file), QByteArray());
}
