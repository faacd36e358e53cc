/*
 * Runs the real lxinstal program against a scratch data root and checks what it leaves behind:
 * files, rights, registry values, log lines and running servers. SetUp lays out a program folder
 * and the registry values lxinstal starts from, RunFinal builds the argument list, and Run starts
 * the process and keeps its output in lines_ for the assertions. Because lxinstal works in another
 * process, a test calls KesResetIOManager before it judges the new state through its own manager.
 * Servers started on the way outlive lxinstal, so TearDown ends them before the base fixture goes
 * down.
 */
#include "SetupTestSupport.h"
#include "SuiteServers.h"

#include "LxDBIndexDatabse113Conv.h"
#include "LxFinalSetupSetter.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "WaitUntil.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxSetupSupport.h"

#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Pads to eight upper-case hex digits, so 0 becomes 00000000 and 0x1a2b becomes 00001A2B. The same
// form goes into lxinstal's arguments and into the log lines expected from it, so both must be
// built here.
QString Hex8(quintptr Value)
{
    return QStringLiteral("%1").arg(qulonglong(Value), 8, 16, QLatin1Char('0')).toUpper();
}

class InstallFinalTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        program_ = ScratchFolder() + S("/program/");
        WriteFile(program_ + S("lxreader"), "viewer");
        // The servers are links to the built programs, so the program folder holds them under the
        // names that the autostart and Run entries are compared with.
        for (const char* name : {"lxdatsrv", "lxdbsrv", "lxserver"})
            ASSERT_TRUE(QFile::link(TestProcess::ProgramPath(S(name)), program_ + S(name)));
        WriteFile(program_ + S("language/language.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language verinfo=\"1.0\">\n"
                  "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" mtong=\"English\" />\n"
                  "</language>\n");
        QFile::copy(S(FOLVANE_SOURCE_DIR "/data/language/0009.dat"), program_ + S("language/0009.dat"));
        QFile::copy(S(FOLVANE_SOURCE_DIR "/setup/lxsetup.dat"), program_ + S("lxsetup.dat"));
        // The tests find this version again in the Installed value: 1.2.3 after a complete run,
        // *1.2.3 after a run without a folder.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Install"), S("1.2.3")));
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("InstallLang"), S("0009")));
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("AppMain"),
                                      program_ + S("lxreader"), true));
    }

    void TearDown() override
    {
        // The servers must end while the base fixture is still set up, so this comes before its
        // TearDown.
        EndServers();
        SetupTest::TearDown();
    }

    // Runs lxinstal to its end, answering the messages its service sends here meanwhile.
    int Run(const QStringList& Arguments, const QStringList& Environment = {S("FOLVANE_NO_START=1")})
    {
        TestProcess install;
        // The time percentage is appended to whatever the caller passes, so a test that replaces
        // the default environment still runs with the shortened waits.
        if (!install.Start(TestProcess::ProgramPath(S("lxinstal")), Arguments,
                           Environment + QStringList{S("FOLVANE_SETUP_TIME_PERCENT=10")}))
            return -1;
        // Its lines are read as they come, so that a full pipe never stops it.
        const bool ended = WaitUntil(
            [&] {
                install.WaitForLine(S("\x01"), 10);
                return !install.IsRunning();
            },
            120000, WaitPump::Messages);
        install.WaitForExit(1000);
        // One more read after the end collects lines that were still in the pipe when the process
        // stopped; without it the last log lines could be missing from lines_.
        install.WaitForLine(S("\x01"), 10);
        lines_ = install.Lines().join(QLatin1Char('\n'));
        // A failed start and a timeout both give -1, which differs from the 0 and 1 that the tests
        // expect of lxinstal.
        return ended ? install.ExitCode() : -1;
    }

    // The argument order is fixed: export name, owner window in hex, two empty values, program
    // folder, one more empty value. The default environment keeps the servers from being started.
    int RunFinal(const char* Export, win::HWND Owner = 0, const QStringList& Environment = {S("FOLVANE_NO_START=1")})
    {
        return Run({S(Export), Hex8(quintptr(Owner)), QString(), QString(), program_, QString()}, Environment);
    }

    QString Installed() const
    {
        QString value;
        OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Installed"), value);
        return value;
    }

    void EndProgram(win::HWND Window)
    {
        win::DWORD pid = 0;
        win::GetWindowThreadProcessId(Window, &pid);
        if (pid == 0)
            return;
        win::HPROCESS process = win::OpenProcess(pid);
        if (!process)
            return;
        win::TerminateProcess(process, 1);
        // The wait lets the process and its window disappear before EndServers searches for the
        // class again; otherwise the loop there could find the same window once more.
        win::WaitForSingleObject(process, 10000);
        win::CloseHandle(process);
    }

    // The servers lxinstal started end with the test, also one that was still starting
    // (its mutex taken, its window not yet made) when the others were ended.
    void EndServers()
    {
        // Each class is searched until no window of it is left, so several instances of one server
        // are ended too. StopSuiteServers afterwards covers a server without a window.
        for (const QString& name : {KesLXServerClassName, KesLXDBServerClassName, KesLXDataServerClassName})
            while (const win::HWND window = KesFindClassWindow(name))
                EndProgram(window);
        EXPECT_TRUE(StopSuiteServers()) << "a server lxinstal started still runs";
    }

    QString program_;
    QString lines_;
};

TEST_F(InstallFinalTest, ANewInstallMakesTheDataRootTheGroupsAndWritesItsEntries)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString root = io->GetDataRootFolder();
    // What an older version left: a server copy in the data root and a stale index.
    WriteFile(root + S("lxserver"), "old server");
    // Read and execute for the owner only: the old copy has to be removed although the file itself
    // is not writable.
    ASSERT_TRUE(QFile::setPermissions(root + S("lxserver"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    WriteFile(root + S("database/folindex.osql"), "stale");
    WriteFile(root + S("users/ann/0009/dbupdate.dat"), "flag");

    // An exit code of 1 is the completed run here; the case without a folder further down ends
    // with 0.
    EXPECT_EQ(RunFinal("FinalNormalSetup"), 1) << lines_.toStdString();
    EXPECT_TRUE(lines_.contains(S("FinalNormalSetup - NormalMode")));
    EXPECT_TRUE(lines_.contains(S("FinalNormalSetup - New Install (InitReferMaker)")));
    EXPECT_TRUE(lines_.contains(S("StartServiceProcess - Skipped")));
    EXPECT_EQ(Installed(), S("1.2.3"));

    // The manager is dropped and fetched again, so that the checks rest on what lxinstal wrote and
    // not on what this process had read before the run.
    KesResetIOManager();
    io = KesGetIOManager();
    EXPECT_TRUE(io->IsReferFileCurrent());
    EXPECT_TRUE(QFile::exists(io->GetDataShareDatabaseFolder() + S("database/folindex.osql")));
    EXPECT_FALSE(QFile::exists(root + S("lxserver")));
    EXPECT_FALSE(QFile::exists(root + S("database/folindex.osql")));
    EXPECT_FALSE(QFile::exists(root + S("users/ann/0009/dbupdate.dat")));

    // The group shares every folder and file, nobody else gets anything, nothing runs from there.
    int folders = 0;
    // Hidden and system entries are included so that none escapes the check of the rights. The
    // root folder itself is not among the entries visited.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat looks at the entry itself, not at the target of a link. On Linux a symbolic link
        // reports mode 0777 and would fail the file check below.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            ++folders;
            // 02770 is full access for owner and group, nothing for others, and the set-group-ID
            // bit, which makes new entries inherit the folder's group.
            EXPECT_EQ(st.st_mode & 07777, 02770u) << path.toStdString();
        } else {
            // Mask 0117 covers execute for owner and group and every right of others; mask 0060
            // demands read and write for the group. So 0660 passes both, 0664 fails the first and
            // 0640 fails the second.
            EXPECT_EQ(st.st_mode & 0117, 0u) << path.toStdString();
            EXPECT_EQ(st.st_mode & 0060, 0060u) << path.toStdString();
        }
    }
    // Guards the loop: with an almost empty tree its checks would pass without proving anything.
    EXPECT_GT(folders, 3);

    const QByteArray autostart = ReadFile(KesGetAutostartFileName(KesLxServerRunAppName));
    // The line break belongs to the expected text, so the Exec line must end right after the
    // server's path, with no arguments behind it.
    EXPECT_TRUE(autostart.contains((S("Exec=env FOLVANE_ROOT=") + Root() + S(" ") + program_ + S("lxserver\n")).toUtf8()))
        << autostart.toStdString();
    QString run;
    OstRegReadString(win::HKEY_LOCAL_MACHINE, S("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                     KesLxServerRunAppName, run);
    EXPECT_EQ(run, program_ + S("lxserver"));
    QString menu;
    OstGetCommonProgramsFolder(menu);
    const QByteArray entry = ReadFile(menu + S("folvane-viewer.desktop"));
    EXPECT_TRUE(entry.contains((S("Exec=") + program_ + S("FolvaneViewer")).toUtf8())) << menu.toStdString();

    // Installing again keeps the data root's identity.
    const QByteArray refer = ReadFile(io->GetReferFileName());
    EXPECT_EQ(RunFinal("FinalNormalSetup"), 1) << lines_.toStdString();
    EXPECT_EQ(ReadFile(io->GetReferFileName()), refer);
    // Now in the current layout, the access probes are made afresh.
    EXPECT_TRUE(lines_.contains(S("KesMakeAccessDatabaseFolderFiles - End"))) << lines_.toStdString();
    // Either place is accepted for the probe file: the data-share database folder or the data
    // root.
    EXPECT_TRUE(QFile::exists(io->GetDataShareDatabaseFolder() + S("folaccess.dat")) ||
                QFile::exists(root + S("folaccess.dat")));
}

TEST_F(InstallFinalTest, TheModeDecidesWhatRunsAndANullFolderOnlySetsTheRights)
{
    struct Case {
        const char* What;
        QStringList Arguments;
        bool HoldUpdater;
        int Exit;
        const char* Installed;
        const char* Line;
        bool ReferWritten;
    };
    // The first two cases pass identical arguments and differ only in the updater mutex: without
    // it the silent setup takes the collaboration mode and writes no refer file, with it the
    // update mode, which writes one. The third passes no folder at all, ends with 0 and leaves the
    // version marked with a star.
    const QList<Case> cases = {
        {"collaboration", {S("FinalSilentSetup"), S("0"), {}, {}, program_, {}}, false, 1, "1.2.3",
         "FinalSilentSetup - CollaborationMode", false},
        {"update", {S("FinalSilentSetup"), S("0"), {}, {}, program_, {}}, true, 1, "1.2.3",
         "FinalSilentSetup - UpdateMode", true},
        {"null folder", {S("FinalNormalSetup"), S("0")}, false, 0, "*1.2.3",
         "FinalNormalSetup - Error. Null is InstallDir", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        KesResetIOManager();
        // Removed before each run, so that ReferWritten tells what this case did and not what an
        // earlier one left.
        QFile::remove(KesGetIOManager()->GetReferFileName());
        // This process holds the mutex during the run of lxinstal, and it is closed before the
        // next case starts.
        win::HMUTEX updater = c.HoldUpdater ? win::CreateMutex(true, KesLXUpdaterClassName) : nullptr;
        EXPECT_EQ(Run(c.Arguments), c.Exit) << lines_.toStdString();
        if (updater)
            win::CloseHandle(updater);
        EXPECT_TRUE(lines_.contains(S(c.Line))) << lines_.toStdString();
        EXPECT_EQ(Installed(), S(c.Installed));
        KesResetIOManager();
        EXPECT_EQ(KesGetIOManager()->IsReferFileCurrent(), c.ReferWritten);
        EXPECT_TRUE(lines_.contains(S("FinalSilentSetup - End")) || lines_.contains(S("FinalNormalSetup - End")));
    }
}

TEST_F(InstallFinalTest, TheServersStartAfterANormalInstall)
{
    // The empty environment leaves out FOLVANE_NO_START, which is what lets lxinstal start the
    // servers here.
    EXPECT_EQ(RunFinal("FinalNormalSetup", 0, {}), 1) << lines_.toStdString();
    EXPECT_TRUE(lines_.contains(S("StartServiceProcess - Running DBService"))) << lines_.toStdString();
    EXPECT_TRUE(lines_.contains(S("StartServiceProcess - Running Server"))) << lines_.toStdString();
    // The server's window has to exist when lxinstal has ended, whereas the database server gets
    // up to 30 seconds to make its own.
    EXPECT_NE(KesFindClassWindow(KesLXServerClassName), 0u);
    EXPECT_TRUE(WaitUntil([] { return KesFindClassWindow(KesLXDBServerClassName) != 0; }, 30000, WaitPump::Messages));
}

TEST_F(InstallFinalTest, OlderDataAreConvertedWithTheServicesProgressDialog)
{
    const QString root = KesGetIOManager()->GetDataRootFolder();
    const QString oldIndex = root + S("database/lxindex.osql");
    {
        KesForceFileFolder(oldIndex, false, 0);
        TLxDBIndexDatabse113Conv db(oldIndex);
        ASSERT_TRUE(db.CreateTables());
    }
    WriteFile(root + S("users/ann/common/chklist/chklist.xml"), "<checklist><item name=\"L\"/></checklist>");
    KesResetIOManager();
    // Precondition of the test: if the old data were not recognised, the run below would be a
    // plain install and prove nothing about converting.
    ASSERT_TRUE(KesGetIOManager()->ExistsOldVersionData(0));

    // The installer's window, which the service's dialog belongs to.
    win::WindowParams params;
    params.className = S("InstallerWindow");
    params.title = S("Installer");
    const win::HWND owner = win::CreateWindow(params);
    ASSERT_NE(owner, 0u);

    // The window goes along as the second argument, and its hex form must come back in the SHOW
    // command that the log reports. The command's last part, 0009, equals the InstallLang value
    // written in SetUp.
    EXPECT_EQ(RunFinal("FinalNormalSetup", owner), 1) << lines_.toStdString();
    const QString show = S("ExecuteProgressDialog - KesExecuteDatShareSrv:SHOW.") + Hex8(quintptr(owner));
    EXPECT_TRUE(lines_.contains(show + S(".1.1.1.0009"))) << lines_.toStdString();
    EXPECT_TRUE(lines_.contains(S("TLxDSOld113ToNew114Converter.DoConvertAction ... Success"))) << lines_.toStdString();
    // The dialog of each step was found and its window handed to the steps.
    EXPECT_FALSE(lines_.contains(S("FinalNormalSetup - TLxFinalSetupSetter.DoConvertAction(") + Hex8(quintptr(owner)) +
                                 S(", 00000000")))
        << lines_.toStdString();

    KesResetIOManager();
    TLxFovIOManager* io = KesGetIOManager();
    EXPECT_TRUE(io->IsReferFileCurrent());
    EXPECT_FALSE(QFile::exists(oldIndex));
    // The converted checklist has lost one folder level: users/ann/common/chklist becomes
    // ann/chklist below the data-share users folder.
    EXPECT_TRUE(QFile::exists(io->GetDataShareUsersFolder() + S("ann/chklist/chklist.xml")));
    win::DestroyWindow(owner);
}

} // namespace
