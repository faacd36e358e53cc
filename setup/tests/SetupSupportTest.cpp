#include "SetupTestSupport.h"

#include "kesLxSetupSupport.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// A stand-in program of the suite, started with its window class and mutex.
struct Peer {
    TestProcess process;
    win::DWORD pid = 0;

    // Returns true only after the ready line has given a pid, so a test does not go on before the
    // peer has reported itself. A line with "pid=412" sets pid to 412; one without a number leaves
    // 0, which counts as a failed start.
    bool Start(const QStringList& Args)
    {
        if (!process.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer")), Args))
            return false;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("pid=(\\d+)")).match(process.WaitForLine(QStringLiteral("ready")));
        pid = m.hasMatch() ? win::DWORD(m.captured(1).toUInt()) : 0;
        return pid != 0;
    }
    // Sends one command and returns the line that answers it, or an empty string when the command
    // could not be sent.
    QString Ask(const QString& Command, const QString& Answer)
    {
        return process.SendLine(Command) ? process.WaitForLine(Answer) : QString();
    }
};

// Class and mutex share one name, so a test can look for the mutex under the class name once the
// service has ended.
QStringList ServiceArgs(const QStringList& More = {})
{
    return QStringList{QStringLiteral("--class"), KesLXDataServerClassName, QStringLiteral("--mutex"),
                       KesLXDataServerClassName} +
           More;
}

class SetupSupportTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        // KesSetupWaits hands out shared settings, so the old values must be saved before Percent
        // is changed; TearDown writes them back for the tests that follow.
        saved = KesSetupWaits();
        KesSetupWaits().Percent = 5;
    }
    void TearDown() override
    {
        KesSetupWaits() = saved;
        SetupTest::TearDown();
    }
    TKesSetupWaits saved;
};

QString MachineValue(const QString& Name)
{
    QString value;
    if (!OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, Name, value))
        return QStringLiteral("<none>");
    return value;
}

TEST_F(SetupSupportTest, TheInstalledStateFollowsTheInstalledVersion)
{
    // State 1 stores the version behind a star, state 2 stores it plain and state 0 removes the
    // value. With no Install value the version counts as empty, which leaves "*" for state 1 and
    // "" for state 2.
    const struct {
        const char* install;
        int state;
        const char* installed;
    } cases[] = {{"2.0.1.0", 1, "*2.0.1.0"}, {"2.0.1.0", 2, "2.0.1.0"}, {"2.0.1.0", 0, "<none>"},
                 {nullptr, 1, "*"},          {nullptr, 2, ""}};
    for (const auto& c : cases) {
        // Removes the Install value of the previous case, so that the null entries really run
        // without one.
        OstRegDeleteValue(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"));
        if (c.install)
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"),
                              QString::fromUtf8(c.install));
        KesSetInstalledState(c.state);
        EXPECT_EQ(MachineValue(QStringLiteral("Installed")), QString::fromUtf8(c.installed)) << c.state;
    }
}

TEST_F(SetupSupportTest, HandOverFilesAreMadeAnewAndTheirFoldersGoWhenEmpty)
{
    QString file;
    // Asking for the name must not create the folder, which the check for temp below confirms.
    KesGetInstallLangFileName(true, file);
    const QString temp = KesGetDataRootFolder() + QStringLiteral("temp/");
    EXPECT_EQ(file, temp + QStringLiteral("install.lng"));
    EXPECT_FALSE(QFileInfo::exists(temp));
    QString language;
    KesReadInstallLangFile(language);
    EXPECT_TRUE(language.isEmpty());

    // Something put under the name is replaced, never written through.
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString elsewhere = ScratchFolder() + QStringLiteral("/elsewhere");
    WriteFile(elsewhere, "keep");
    // The link points at a file outside the folder; if the write followed it, "keep" would be
    // overwritten.
    ASSERT_TRUE(QFile::link(elsewhere, file));
    QString written;
    // The blanks around 0011 are there on purpose: reading the file back must give the bare
    // "0011".
    ASSERT_TRUE(KesWriteInstallLangFile(QStringLiteral(" 0011 "), written));
    EXPECT_EQ(written, file);
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    KesReadInstallLangFile(language);
    EXPECT_EQ(language, QStringLiteral("0011"));

    // A second file keeps the folder from being empty, so deleting the language file must leave
    // the folder in place. Once that file is gone, the next delete takes the folder too.
    WriteFile(temp + QStringLiteral("other.txt"), "x");
    KesDeleteInstallLangFile();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(temp));
    QFile::remove(temp + QStringLiteral("other.txt"));
    ASSERT_TRUE(KesWriteInstallLangFile(QStringLiteral("0009"), written));
    KesDeleteInstallLangFile();
    EXPECT_FALSE(QFileInfo::exists(temp));

    // The installer's work folder lies in the common data folder.
    QString work;
    KesGetInstallWorkFolder(work);
    EXPECT_EQ(work, Root() + QStringLiteral("/ProgramData/FOLVINST/"));
    ASSERT_TRUE(KesWriteInstallWorkFile(QStringLiteral("silent.txt"), QStringLiteral("/opt/Folvane Viewer")));
    QString text;
    KesReadInstallWorkFile(QStringLiteral("silent.txt"), text);
    EXPECT_EQ(text, QStringLiteral("/opt/Folvane Viewer"));
    // This was the only file in the work folder, so the folder must go with it.
    KesDeleteInstallWorkFile(QStringLiteral("silent.txt"));
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(SetupSupportTest, TheSetupMutexStaysWithTheProcessThatMadeIt)
{
    Peer first, second;
    ASSERT_TRUE(first.Start({}));
    ASSERT_TRUE(second.Start({}));
    EXPECT_EQ(first.Ask(QStringLiteral("setup-create"), QStringLiteral("held")), QStringLiteral("held 1"));
    // Creating it a second time also answers "held 1": the answer tells that the mutex exists, not
    // that this peer made it.
    EXPECT_EQ(second.Ask(QStringLiteral("setup-create"), QStringLiteral("held")), QStringLiteral("held 1"));
    // The second did not make it, so its release leaves it.
    EXPECT_EQ(second.Ask(QStringLiteral("setup-release"), QStringLiteral("held")), QStringLiteral("held 1"));
    EXPECT_TRUE(win::MutexExists(KesSetupMutexName));
    EXPECT_EQ(first.Ask(QStringLiteral("setup-release"), QStringLiteral("held")), QStringLiteral("held 0"));
    // Seen machine-wide, and not in the session's own namespace.
    EXPECT_TRUE(KesSetupMutexName.startsWith(QLatin1String("Global\\")));
    // The first peer has just let the mutex go, so this process can now make it itself and be the
    // one whose release counts.
    KesCreateInstallMutex();
    EXPECT_TRUE(KesIsInstallMutexHeld());
    // The name is spelled out here, so a changed constant would make this check fail.
    EXPECT_EQ(second.Ask(QStringLiteral("exists Global\\TARVIEWER_INSTALL_MUTEX"), QStringLiteral("exists")),
              QStringLiteral("exists 1"));
    KesReleaseInstallMutex();
    EXPECT_FALSE(KesIsInstallMutexHeld());
}

TEST_F(SetupSupportTest, AProgramThatIsWaitedForEndsRunsOnOrCannotStart)
{
    const QString shell = QStringLiteral("/bin/sh");
    win::DWORD code = 0;
    // The result is 0 when the program cannot start, 2 when it ends in time and 1 when the time
    // runs out first.
    EXPECT_EQ(OstExecuteAndWait(ScratchFolder() + QStringLiteral("/missing"), QString(), 1, &code, false, 5, 0, false), 0);
    EXPECT_EQ(OstExecuteAndWait(shell, QStringLiteral("-c \"exit 3\""), 1, &code, false, 5, 0, false), 2);
    EXPECT_EQ(code, 3u);

    // Past its time it keeps running unless it is to be ended.
    const QString marker = ScratchFolder() + QStringLiteral("/alive");
    // The shell writes its own pid and then uses exec, which keeps that pid for sleep. The number
    // in the marker therefore names the process that is still running after the wait.
    const QString script = QStringLiteral("-c \"echo $$ > '") + marker + QStringLiteral("'; exec sleep 30\"");
    EXPECT_EQ(OstExecuteAndWait(shell, script, 1, &code, false, 1, 0, false), 1);
    bool ok = false;
    const win::DWORD left = win::DWORD(ReadFile(marker).trimmed().toUInt(&ok));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(win::IsProcessAlive(left));
    // The call left the process running, so the test has to end it; otherwise it would sleep on
    // for the rest of its 30 seconds.
    win::TerminateProcessById(left, 0);
    // Without this, a second run that wrote nothing would be judged by the pid of the first.
    QFile::remove(marker);
    // The result is 1 again because the time ran out, but the true passed here makes the call end
    // the program as well.
    EXPECT_EQ(OstExecuteAndWait(shell, script, 1, &code, true, 1, 0, false), 1);
    const win::DWORD ended = win::DWORD(ReadFile(marker).trimmed().toUInt());
    EXPECT_TRUE(WaitUntil([&] { return !win::IsProcessAlive(ended); }, 5000));
}

TEST_F(SetupSupportTest, AnElevatedStartGoesThroughTheElevationCommandWithTheProgramsFullPath)
{
    UseFakeTools();
    const QString output = ScratchFolder() + QStringLiteral("/output.txt");
    win::DWORD code = 0;
    int shell = 0;
    // With sh -c, the argument after the script becomes $0, so x turns the output into "from x".
    // The quotes around the program path must be gone in the recorded call.
    ASSERT_TRUE(OstExecuteProgram(QStringLiteral("\"/bin/sh\""), QStringLiteral("-c \"echo from $0; exit 4\" x"), 5,
                                  &code, &shell, nullptr, 0, 2, false, output));
    EXPECT_EQ(code, 4u);
    // By the ShellExecute convention, values above 32 mean that the start succeeded.
    EXPECT_GT(shell, 32);
    EXPECT_EQ(Calls(QStringLiteral("fakeelevate")),
              (QList<QStringList>{{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo from $0; exit 4"),
                                   QStringLiteral("x")}}));
    // Its standard output reaches the file that the caller made for it.
    EXPECT_EQ(ReadFile(output), QByteArray("from x\n"));
    // An empty program with blank arguments leaves nothing to start, so the call must fail.
    EXPECT_FALSE(OstExecuteProgram(QString(), QStringLiteral("  "), 5, nullptr, nullptr, nullptr, 0, 2, false));
}

TEST_F(SetupSupportTest, TheDataShareServiceIsClosedOrEndedUnlessAViewerOrItsWorkKeepsIt)
{
    // Nothing runs: nothing to do.
    KesCloseDataServer(0);

    // A service that closes.
    {
        Peer service;
        ASSERT_TRUE(service.Start(ServiceArgs()));
        KesCloseDataServer(0);
        EXPECT_FALSE(service.process.WaitForLine(QStringLiteral("close")).isEmpty());
        EXPECT_TRUE(service.process.WaitForExit());
        EXPECT_EQ(service.process.ExitCode(), 0);
    }
    // One that ignores WM_CLOSE is asked to end after the two waits, then ended even
    // when it does not take the request.
    for (const bool ignoreTerm : {false, true}) {
        Peer service;
        // The first pass ignores only the close message and can still end on request; the second
        // ignores that request too and has to be ended by force.
        ASSERT_TRUE(service.Start(ServiceArgs(ignoreTerm ? QStringList{QStringLiteral("--ignore-close"),
                                                                        QStringLiteral("--ignore-term")}
                                                          : QStringList{QStringLiteral("--ignore-close")})));
        QElapsedTimer timer;
        timer.start();
        KesCloseDataServer(0);
        // The bound is scaled by the same settings as the waits, so it stays right when Percent is
        // changed in SetUp.
        EXPECT_GE(timer.elapsed(), KesSetupWaits().Scaled(4000));
        // Reaped: every thread of it has ended, and its mutex with it.
        EXPECT_TRUE(service.process.WaitForExit()) << ignoreTerm;
        EXPECT_FALSE(win::MutexExists(KesLXDataServerClassName)) << ignoreTerm;
    }
    // Kept: by a viewer other than the caller, or while it cannot close.
    {
        Peer service, viewer;
        ASSERT_TRUE(service.Start(ServiceArgs({QStringLiteral("--ignore-close")})));
        ASSERT_TRUE(viewer.Start({QStringLiteral("--class"), KesLXReaderClassName}));
        win::WindowParams params;
        params.className = KesLXReaderClassName;
        // This process now has a reader window as well. Passing it as the caller's own leaves the
        // peer's window as the one that must keep the service alive.
        const win::HWND own = win::CreateWindow(params);
        KesCloseDataServer(own);
        // The window must be gone before the busy service is tried; that call passes 0, so a
        // leftover reader window could keep the service for the wrong reason.
        win::DestroyWindow(own);
        EXPECT_TRUE(win::IsProcessAlive(service.pid));
        // The service was not even asked to close, which its survival alone would not show, as it
        // ignores that message.
        EXPECT_FALSE(service.process.Lines().contains(QStringLiteral("close")));
    }
    Peer busy;
    // This peer does not ignore closing, so being busy is what has to protect it.
    ASSERT_TRUE(busy.Start(ServiceArgs({QStringLiteral("--busy")})));
    KesCloseDataServer(0);
    EXPECT_TRUE(win::IsProcessAlive(busy.pid));
    EXPECT_FALSE(busy.process.Lines().contains(QStringLiteral("close")));
}

TEST_F(SetupSupportTest, ShellFoldersComeFromTheSettingsElseFromTheUsersXdgFolders)
{
    const QString home = win::UserHomeFolder();
    QString folder;
    OstGetCommonProgramsFolder(folder);
    EXPECT_EQ(folder, home + QStringLiteral("/.local/share/applications/"));
    OstGetCommonDesktopFolder(folder);
    EXPECT_EQ(folder, home + QStringLiteral("/Desktop/"));
    // $HOME in the entry must be replaced and a slash added: "$HOME/Schreibtisch" becomes the home
    // folder followed by "/Schreibtisch/".
    WriteFile(home + QStringLiteral("/.config/user-dirs.dirs"), "# written by xdg-user-dirs-update\n"
                                                               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    OstGetCommonDesktopFolder(folder);
    EXPECT_EQ(folder, home + QStringLiteral("/Schreibtisch/"));

    // The same key path is used under both roots. The user's entry replaces the XDG folder first,
    // then the machine's entry wins although the user's is still set.
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    OstRegWriteString(win::HKEY_CURRENT_USER, key, QStringLiteral("Programs"), QStringLiteral("/user/menu"));
    OstGetCommonProgramsFolder(folder);
    EXPECT_EQ(folder, QStringLiteral("/user/menu/"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, key, QStringLiteral("Common Programs"), QStringLiteral("/machine/menu"));
    OstGetCommonProgramsFolder(folder);
    EXPECT_EQ(folder, QStringLiteral("/machine/menu/"));
}

TEST_F(SetupSupportTest, TheDataRootIsTheSuitesGroupsAndTheUsersWorkFolderStaysPrivate)
{
    // The trailing separator is dropped so that the plain folder path goes to mkpath and stat.
    const QString root = OstExcludeTrailingBackslash(KesGetDataRootFolder());
    ASSERT_TRUE(QDir().mkpath(root));
    const QString work = OstExcludeTrailingBackslash(KesGetTempWorkFolder());
    KesSetSetupFolderAccess();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    // Comparing with the whole mask demands read, write and search for the group; a test for
    // nonzero would pass with just one of them.
    EXPECT_EQ(st.st_mode & 0070, 0070u) << std::oct << st.st_mode;
    // Others must not have write access; their read and search bits are left open here.
    EXPECT_EQ(st.st_mode & 0002, 0u);
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    // All nine permission bits are compared, so any right for group or others fails the test.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << st.st_mode;
}

} // namespace
