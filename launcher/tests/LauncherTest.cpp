#include "kesLxFOLViewer.h"

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "TestProcess.h"

#include "KesCommandOption.h"
#include "OstFileStream.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"
#include "kesLxDatShareRequest.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinUniqueFd.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// An installed suite in a folder of its own: a copy of the launcher, stand-ins for the
// viewer and the two servers, the other modules as empty files, and an engineering tool's
// window that collects the launcher's result codes.
class LauncherTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        app_ = ScratchFolder() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(app_));
        peerLog_ = ScratchFolder() + QStringLiteral("/peers.log");
        boxLog_ = ScratchFolder() + QStringLiteral("/boxes.log");
        InstallAs(QStringLiteral("FolvaneViewer"));
        const QString peer = TestProcess::ProgramPath(QStringLiteral("launcherpeer"));
        for (const QString& module : KesGetRequiredProgramFiles()) {
            if (QFile::exists(app_ + module))
                continue;
            if (module == QLatin1String("lxreader") || module == QLatin1String("lxdbsrv") ||
                module == QLatin1String("lxserver"))
                ASSERT_TRUE(QFile::copy(peer, app_ + module));
            else if (QDir().mkpath(QFileInfo(app_ + module).absolutePath()))
                WriteFile(app_ + module, "");
        }

        resultMessage_ = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_RESULT"));
        win::WindowParams params;
        params.className = QStringLiteral("TEngineeringTool");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == resultMessage_)
                results_ << int(m.lParam);
            return win::DefWindowProc(m);
        };
        tool_ = win::CreateWindow(params);
        ASSERT_NE(tool_, 0u);
    }

    void TearDown() override
    {
        // The stand-ins end on WM_CLOSE; one that does not is killed.
        for (const QString& name : {KesLXReaderClassName, KesLXDBServerClassName, KesLXServerClassName})
            for (int attempt = 0; attempt < 5; ++attempt) {
                const win::HWND window = KesFindClassWindow(name);
                if (!window)
                    break;
                win::PostMessage(window, win::WM_CLOSE, 0, 0);
                WaitUntil([&] { return !win::IsWindow(window); }, 5000);
            }
        for (const Peer& peer : PeerStarts())
            if (win::QueryFullProcessImageName(win::DWORD(peer.processId)).startsWith(app_))
                win::TerminateProcessById(win::DWORD(peer.processId));
        win::DestroyWindow(tool_);
        FolvaneIOManagerTest::TearDown();
    }

    void InstallAs(const QString& name)
    {
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("FolvaneViewer")), app_ + name));
    }

    QString ToolOption() const { return QStringLiteral("-H:$%1").arg(tool_, 0, 16); }

    // Runs the launcher to its end, handling the messages sent to the tool's window.
    int Run(const QStringList& args, const QString& name = QStringLiteral("FolvaneViewer"),
            const QStringList& env = {})
    {
        TestProcess launcher;
        if (!launcher.Start(app_ + name, args,
                            QStringList{QStringLiteral("FOLVANE_LAUNCHER_PEER_LOG=") + peerLog_,
                                        QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxLog_} +
                                env))
            return -1;
        if (!WaitUntil([&] { return !launcher.IsRunning(); }, kWaitMs, WaitPump::Messages))
            return -2;
        // A result sent just before the end is handled by now.
        WaitUntil([] { return false; }, 50, WaitPump::Messages);
        return launcher.ExitCode();
    }

    struct Peer {
        QString name;
        qint64 processId = 0;
        QString arguments;
    };
    QList<Peer> PeerStarts() const
    {
        QList<Peer> peers;
        for (const QString& line : QString::fromUtf8(ReadFile(peerLog_)).split(u'\n', Qt::SkipEmptyParts))
            peers.append({line.section(u'\t', 0, 0), line.section(u'\t', 1, 1).toLongLong(), line.section(u'\t', 2)});
        return peers;
    }
    // The stand-ins log their start once they run, which may be after the launcher ended.
    bool WaitForPeers(qsizetype Count) const
    {
        return WaitUntil([&] { return PeerStarts().size() >= Count; });
    }
    QStringList Peers() const
    {
        QStringList names;
        for (const Peer& peer : PeerStarts())
            names << peer.name;
        return names;
    }
    // When a stand-in that still runs was started, in clock ticks since boot; 0 when none.
    std::uint64_t StartOf(const QString& Name) const
    {
        for (const Peer& peer : PeerStarts())
            if (peer.name == Name)
                return win::GetProcessStartTime(win::DWORD(peer.processId));
        return 0;
    }
    QString Boxes() const { return QString::fromUtf8(ReadFile(boxLog_)); }

    QString app_;
    QString peerLog_;
    QString boxLog_;
    win::UINT resultMessage_ = 0;
    win::HWND tool_ = 0;
    QList<int> results_;
};

} // namespace

TEST_F(LauncherTest, StartsTheViewerWaitsForItsBootAndThenTheServersInOrder)
{
    // The viewer says it is still starting twice before it is ready.
    ASSERT_EQ(Run({}, QStringLiteral("FolvaneViewer"), {QStringLiteral("FOLVANE_LAUNCHER_PEER_STARTING=2")}), 0);
    ASSERT_TRUE(WaitForPeers(3));
    // Each once, in the launcher's order (two started within one clock tick count as in order).
    QStringList started = Peers();
    started.sort();
    EXPECT_EQ(started, (QStringList{QStringLiteral("lxdbsrv"), QStringLiteral("lxreader"), QStringLiteral("lxserver")}));
    const std::uint64_t viewer = StartOf(QStringLiteral("lxreader"));
    const std::uint64_t database = StartOf(QStringLiteral("lxdbsrv"));
    const std::uint64_t content = StartOf(QStringLiteral("lxserver"));
    ASSERT_TRUE(viewer != 0 && database != 0 && content != 0);
    EXPECT_LE(viewer, database);
    EXPECT_LE(database, content);
    // Without a desktop session the viewer is started plainly, with the option text.
    for (const Peer& peer : PeerStarts()) {
        if (peer.name == QLatin1String("lxreader")) {
            EXPECT_TRUE(peer.arguments.isEmpty() || peer.arguments == QLatin1String("-RD:FOLVIEWER"))
                << peer.arguments.toStdString();
        }
    }
    EXPECT_NE(KesFindClassWindow(KesLXReaderClassName), 0u);
    EXPECT_NE(KesFindClassWindow(KesLXServerClassName), 0u);
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().toStdString();
    // The launcher's own place is registered for the other programs.
    QString appMain;
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("AppMain"), appMain));
    EXPECT_EQ(appMain, app_ + QStringLiteral("FolvaneViewer"));
}

TEST_F(LauncherTest, UnderAnotherNameTheLauncherDoesNotRegisterItsPlace)
{
    InstallAs(QStringLiteral("otherlauncher"));
    ASSERT_EQ(Run({}, QStringLiteral("otherlauncher")), 0);
    ASSERT_TRUE(WaitForPeers(3));
    EXPECT_EQ(Peers().size(), 3);
    QString appMain;
    EXPECT_FALSE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("AppMain"), appMain));
}

TEST_F(LauncherTest, AMissingModuleGivesSixAndStartsNothing)
{
    ASSERT_TRUE(QFile::remove(app_ + QStringLiteral("ostgwf64")));
    ASSERT_EQ(Run({ToolOption()}), 0);
    EXPECT_EQ(results_, QList<int>{kesFovResultModulesMissing});
    EXPECT_TRUE(Peers().isEmpty());
    EXPECT_TRUE(Boxes().contains(QStringLiteral("Files that Folvane Viewer needs are missing"))) << Boxes().toStdString();
    EXPECT_TRUE(Boxes().contains(QStringLiteral("0x00050010"))) << "an error box, top-most and in front";

    // With the language's text file the box says what that file says.
    QFile::remove(boxLog_);
    WriteFile(app_ + QStringLiteral("language/language.xml"),
              "<language><lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" "
              "font=\"DejaVu Sans\" size=\"9\" /></language>");
    WriteFile(app_ + QStringLiteral("language/0009.dat"),
              "\xEF\xBB\xBF[begin]\r\nVIEWER.ERROR.MODULES=Reinstall the viewer.\r\n[end]\r\n");
    ASSERT_EQ(Run({}), 0);
    EXPECT_TRUE(Peers().isEmpty());
    EXPECT_TRUE(Boxes().contains(QStringLiteral("Reinstall the viewer."))) << Boxes().toStdString();
}

// On a desktop the launcher's boxes are the box program's, here answered by the script;
// meanwhile the launcher keeps answering, as under a box of its own.
TEST_F(LauncherTest, OnADesktopTheBoxProgramShowsItsBoxesWhileItKeepsAnswering)
{
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("winmsgbox")), app_ + QStringLiteral("winmsgbox")));
    ASSERT_TRUE(QFile::remove(app_ + QStringLiteral("ostgwf64")));
    const QString script = ScratchFolder() + QStringLiteral("/answers.txt");
    WriteFile(script, "IDOK\n");
    // Held, the script keeps the box up.
    win::UniqueFd held(::open(QFile::encodeName(script).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    TestProcess launcher;
    ASSERT_TRUE(launcher.Start(app_ + QStringLiteral("FolvaneViewer"), {ToolOption()},
                               {QStringLiteral("FOLVANE_LAUNCHER_PEER_LOG=") + peerLog_,
                                QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxLog_, QStringLiteral("DISPLAY=:95"),
                                QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script}));
    const qint64 pid = launcher.ProcessId();
    ASSERT_TRUE(WaitUntil([] { return win::FindWindow(QStringLiteral("#32770"), QStringLiteral("Folvane Viewer")) != 0; },
                          kWaitMs, WaitPump::Messages));
    const win::HWND form = KesFindClassWindow(KesFOLViewerClassName);
    ASSERT_NE(form, 0u);
    win::LRESULT starting = 1;
    EXPECT_NE(win::SendMessageTimeout(form, KesMsgFolViewerQueryBootWait(), 0, 0, win::SMTO_NORMAL, kWaitMs, &starting),
              0);
    EXPECT_EQ(starting, 0);
    ASSERT_EQ(::flock(held.get(), LOCK_UN), 0);
    ASSERT_TRUE(WaitUntil([&] { return !launcher.IsRunning(); }, kWaitMs, WaitPump::Messages));

    EXPECT_EQ(results_, QList<int>{kesFovResultModulesMissing});
    EXPECT_EQ(ReadFile(script), QByteArray());
    const QString line = QString::number(pid) +
                         QStringLiteral("\t0x00050010\tFolvane Viewer\tFiles that Folvane Viewer needs are missing. "
                                        "Please install it again.\tIDOK\tscript\n");
    EXPECT_EQ(Boxes(), line);
}

TEST_F(LauncherTest, ASecondLauncherAnswersHundredAndAnUpdaterEndsItSilently)
{
    {
        // A first launcher holds the launcher's mutex.
        const win::HMUTEX first = win::CreateMutex(false, KesFOLViewerClassName);
        ASSERT_TRUE(first);
        ASSERT_EQ(Run({ToolOption()}), 0);
        win::CloseHandle(first);
        EXPECT_EQ(results_, QList<int>{kesFovResultAlreadyRunning});
    }
    results_.clear();
    win::WindowParams params;
    params.className = KesLXUpdaterClassName;
    const win::HWND updater = win::CreateWindow(params);
    ASSERT_EQ(Run({ToolOption()}), 0);
    win::DestroyWindow(updater);
    EXPECT_TRUE(results_.isEmpty());
    EXPECT_TRUE(Peers().isEmpty());
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(LauncherTest, AnEngineeringStartRepeatedAtOnceIsRefusedAndOneWithOtherOptionsRuns)
{
    // Without ostgwf64 every start that runs ends with 6, quickly.
    ASSERT_TRUE(QFile::remove(app_ + QStringLiteral("ostgwf64")));
    const QStringList first{ToolOption(), QStringLiteral("-T:AB-100")};
    ASSERT_EQ(Run(first), 0);
    ASSERT_EQ(Run(first), 0);
    EXPECT_EQ(results_, (QList<int>{kesFovResultModulesMissing, kesFovResultAlreadyRunning}));

    // Past the record's time, other options run.
    QString record;
    ASSERT_TRUE(OstReadTextFile(TKesCommandOption::GetStartRecordFileName(), record, ostfeUtf8Bom, 0));
    const qint64 until = qint64(record.section(u'\t', 0, 0).toDouble() * 1000.0);
    ASSERT_TRUE(WaitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > until + 20; }));
    results_.clear();
    ASSERT_EQ(Run({ToolOption(), QStringLiteral("-T:CD-200")}), 0);
    EXPECT_EQ(results_, QList<int>{kesFovResultModulesMissing});
}

TEST_F(LauncherTest, AnInstallerLogJustWrittenSaysTheDatabaseIsBeingUpdatedAndStartsNothing)
{
    WriteFile(GetDataShareInstallLogName(), "\xEF\xBB\xBFWIN=0\r\nPID=0\r\n");
    ASSERT_EQ(Run({ToolOption()}), 0);
    EXPECT_TRUE(Peers().isEmpty());
    EXPECT_TRUE(results_.isEmpty());
    EXPECT_TRUE(Boxes().contains(KesGetDatabaseUpdatingText(9).section(QStringLiteral("\r\n"), 0, 0)))
        << Boxes().toStdString();
}

TEST_F(LauncherTest, CloseEndsTheViewersAndStartsNothing)
{
    TestProcess viewer;
    ASSERT_TRUE(viewer.Start(app_ + QStringLiteral("lxreader"), {},
                             {QStringLiteral("FOLVANE_LAUNCHER_PEER_LOG=") + peerLog_}));
    ASSERT_TRUE(WaitUntil([] { return KesFindClassWindow(KesLXReaderClassName) != 0; }));
    ASSERT_EQ(Run({QStringLiteral("-U:CLOSE")}), 0);
    EXPECT_TRUE(viewer.WaitForExit());
    EXPECT_EQ(Peers(), QStringList{QStringLiteral("lxreader")});
}

// A tool's option values go into the engineering-tool log as one line of it: a line
// feed and tabs forge no line, an escape sequence reaches no terminal, and a huge value
// is cut.
TEST_F(LauncherTest, TheEngineeringToolLogTakesEachStartAsOneBoundedLine)
{
    const QString forged = QStringLiteral("AB\nFolvaneViewer\t00000001\t2000-01-01 00:00:00.000\tforged\r\n\x1b[2J");
    ASSERT_EQ(Run({ToolOption(), QStringLiteral("-T:") + forged, QStringLiteral("-C:") + QString(100000, u'C')}), 0);
    const QByteArray log = ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("engtool.log"));
    ASSERT_TRUE(log.endsWith("\r\n")) << log.left(200).constData();
    const QByteArray line = log.chopped(2);
    for (const char control : {'\n', '\r', '\x1b'})
        EXPECT_FALSE(line.contains(control)) << int(control);
    EXPECT_EQ(line.count('\t'), 4) << "only the log's own fields";
    EXPECT_TRUE(line.contains("\"-T:AB\\x0aFolvaneViewer\\x0900000001\\x092000-01-01 00:00:00.000\\x09forged"
                              "\\x0d\\x0a\\x1b[2J\""));
    const QByteArray cut = "\"-C:" + QByteArray(1024, 'C') + "...(98976 more)\"";
    EXPECT_TRUE(line.contains(cut));
    EXPECT_LT(line.size(), 2000);
}

TEST(LauncherStartRecordTest, RepeatedStartsFollowTheHalfSecondRules)
{
    // The record holds the time 500 ms after the previous start, here 10.500 s.
    const QString record = QStringLiteral("10.500\t\"-RD:FOLVIEWER\" \"-T:A\"");
    const QString same = QStringLiteral("\"-RD:FOLVIEWER\" \"-T:A\"");
    const QString other = QStringLiteral("\"-RD:FOLVIEWER\" \"-T:B\"");
    const struct {
        QString previous;
        QString options;
        qint64 now;
        bool repeated;
    } cases[] = {
        {QString(), same, 10300, false},             // no previous start
        {QStringLiteral("0\t") + same, same, 10300, false},
        {QStringLiteral("garbage"), same, 10300, false},
        {record, other, 10300, true},                // less than 500 ms after any start
        {record, other, 10500, true},
        {record, other, 10800, false},               // 0.8 s later with other options
        {record, same, 10800, true},                 // 0.8 s later with the same options
        {record, same, 11000, true},
        {record, same, 11001, false},
        {QStringLiteral("10\t") + same, same, 10400, true}, // a whole-second record still reads
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKesCommandOption::IsRepeatedStartRecord(c.previous, c.options, c.now), c.repeated)
            << c.previous.toStdString() << " at " << c.now;
}
