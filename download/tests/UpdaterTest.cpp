/*
 * Runs the update stages against an installation in a scratch folder whose viewer, elevation
 * command and package tool are fakes, and judges each run from outside. The fixture enters the
 * fakes in the registry, then a test starts the stages and looks at the message boxes, the log
 * lines, the argument vectors the fakes wrote down and the files left in the update folder. The
 * chain tests build on the same fixture with the real lxupdate, a keyring and a package, so the
 * base installation has to stand before they add to it.
 */
#include "IOManagerTest.h"
#include "TestProcess.h"

#include "KesLXUpdater000.h"
#include "KesLXUpdaterMain000.h"
#include "KesLXUpdaterUser000.h"

#include "kesLxSetupPackage.h"
#include "kesLxSetupSupport.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

TEST(UpdaterRoleTest, TheRoleFollowsTheUserTheFolderAndTheRequest)
{
    // The order of precedence shows in the rows: a superuser gets kurSuperuser whatever the next
    // two flags say, and a user away from the installation gets kurRestart even in update mode.
    // The running flag makes a difference in one pair, where beside and updateMode are both set:
    // false gives kurUser, true gives kurEnd.
    const struct {
        bool superuser, beside, updateMode, running;
        TKesUpdaterRole role;
    } cases[] = {
        {true, false, false, false, kurSuperuser}, {true, true, true, false, kurSuperuser},
        {false, true, true, false, kurUser},       {false, true, true, true, kurEnd},
        {false, true, false, false, kurRestart},   {false, true, false, true, kurRestart},
        {false, false, true, false, kurRestart},
    };
    // The four flags are streamed so that a failure tells which row it came from.
    for (const auto& c : cases)
        EXPECT_EQ(KesGetUpdaterRole(c.superuser, c.beside, c.updateMode, c.running), c.role)
            << c.superuser << c.beside << c.updateMode << c.running;
    // "-l:" replaces the setting's language only when it is a language id.
    const struct {
        // The option is read as hexadecimal, so "0409" gives 0x409. Text that is no number ("zz")
        // and the id 0 leave the setting 0x11 in force, and with neither a setting nor an option
        // the result is 9.
        win::DWORD setting;
        const char* option;
        win::DWORD id;
    } languages[] = {{0x11, "", 0x11}, {0, "", 9}, {0x11, "0409", 0x409}, {0x11, "zz", 0x11}, {0x11, "0", 0x11}};
    for (const auto& c : languages)
        EXPECT_EQ(KesGetUpdaterLanguage(c.setting, QString::fromUtf8(c.option)), c.id) << c.option;
}

// An installation in a folder of the test's own: the suite's language files, the fake
// viewer "lxreader" (which records how it was started) and the tools' fakes; and the
// update folder of the test's bundle. Every message box is recorded and answered No/OK.
class UpdaterTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base class comes first, since the scratch folder and the update folder asked for
        // below belong to the environment it prepares.
        FolvaneIOManagerTest::SetUp();
        // The path keeps its final slash, because file names are appended to it directly
        // throughout the tests.
        app_ = ScratchFolder() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(app_ + QStringLiteral("language")));
        // The installed texts: the language list and a file for each language it names.
        const QDir texts(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language"));
        for (const QString& name : texts.entryList({QStringLiteral("language.xml"), QStringLiteral("*.dat")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(texts.filePath(name), app_ + QStringLiteral("language/") + name));
        // The package tool's fake serves as the viewer too. Its starts under this name are looked
        // up in lxreader.argv and those as the package tool in fakepkgtool.argv, so the two can be
        // told apart.
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("fakepkgtool")), app_ + QStringLiteral("lxreader")));
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      app_ + QStringLiteral("lxreader")));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesSetupToolsRegKey, QStringLiteral("ElevationCommand"),
                          TestProcess::ProgramPath(QStringLiteral("fakeelevate")));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesSetupToolsRegKey, QStringLiteral("PackageTool"),
                          TestProcess::ProgramPath(QStringLiteral("fakepkgtool")));
        update_ = KesGetIOManager()->GetUpdateFolder();
        ASSERT_TRUE(QDir().mkpath(update_));
        package_ = update_ + QStringLiteral("Folvane Viewer.msi");
        // The low four bits of the flags hold the kind of buttons, so the mask keeps icon and
        // default-button flags out of the comparison. The handler captures the fixture, which is
        // why it must be taken back before the fixture goes.
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT Flags) {
            boxes_.append(Text);
            return (Flags & 0xF) == win::MB_YESNO ? win::IDNO : win::IDOK;
        });
        // The expected box texts are read in language 9, the same one the stages are to use; with
        // another language the comparisons with Failure would not match.
        ASSERT_TRUE(texts_.Load(0, KesSingleLanguageSelection(9), 3));
    }
    void TearDown() override
    {
        // Put back before the base class cleans up, so that no later box reaches a handler that
        // points to this fixture.
        win::SetMessageBoxHandler(previous_);
        FolvaneIOManagerTest::TearDown();
    }

    // The box of a failed step.
    QString Failure(const char* Key) const
    {
        // A missing text would make both sides of a comparison nearly empty, so the key itself is
        // checked here and named on failure.
        const QString text = texts_.GetText(QLatin1String(Key));
        EXPECT_FALSE(text.isEmpty()) << Key;
        return text + QLatin1Char('\n') + texts_.GetText(QStringLiteral("UPDATE.ALL.ERRWIN"));
    }
    // How many lines of the updater's log end with Text.
    int Logged(const QString& Text) const
    {
        int count = 0;
        const QString log = QString::fromUtf8(ReadFile(KesGetIOManager()->GetUpdateLogFileName(false)));
        // Trimming removes a carriage return that splitting at the line feed leaves behind;
        // comparing the end alone lets each line start with whatever the log puts before the
        // message.
        for (const QString& line : log.split(QLatin1Char('\n')))
            count += line.trimmed().endsWith(Text) ? 1 : 0;
        return count;
    }
    // The argument vectors a fake was started with, as its tab-separated words.
    QList<QStringList> Calls(const QString& Fake) const
    {
        QList<QStringList> calls;
        const QString text = QString::fromUtf8(ReadFile(Root() + QLatin1Char('/') + Fake + QStringLiteral(".argv")));
        // One line stands for one start. Skipping empty parts drops the piece after the last line
        // feed, so an empty record yields an empty list, which the tests read as "was not
        // started".
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            calls.append(line.split(QLatin1Char('\t')));
        return calls;
    }
    static bool Fixture(const QStringList& Arguments)
    {
        TestProcess fixture;
        // The chain stops at the first step that fails: a program that did not start is not waited
        // for, and the exit code is read only after the process ended within two minutes.
        return fixture.Start(TestProcess::ProgramPath(QStringLiteral("setupfixture")), Arguments) &&
               fixture.WaitForExit(120000) && fixture.ExitCode() == 0;
    }
    // The stages as the desktop user's lxupdate runs them.
    void RunStages()
    {
        // Update mode is one of the inputs of the role, so it is set before the stages choose one.
        KesSetUpdateMode(true);
        TKesLXUpdaterMain000 main(nullptr);
        main.RunStages();
    }

    QString app_, update_, package_;
    QStringList boxes_;
    mutable TLxLanguageManager texts_;
    win::MessageBoxHandler previous_;
};

// Holds the user stage up with a peer process that does not go away, once as a viewer window that
// ignores the request to close and once as a server, and expects ten logged attempts, one box and
// no trace of an update.
TEST_F(UpdaterTest, TheUserStageGivesUpAfterTenAttemptsOnAViewerOrServerThatStays)
{
    WriteFile(package_, "package");
    const struct {
        QStringList peer;
        const char* running;
        const char* error;
    } cases[] = {
        {{QStringLiteral("--class"), KesLXReaderClassName, QStringLiteral("--ignore-close")},
         "User.WParam=1 IsRunningReader Running", "UPDATE.USER.ERRVIEW"},
        // A server seen by its mutex alone.
        {{QStringLiteral("--mutex"), KesLXServerClassName}, "User.WParam=2 IsRunningService Running",
         "UPDATE.USER.ERRSERV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Logged counts over the whole file, so each case begins without the lines of the one
        // before.
        OstDeleteFile(KesGetIOManager()->GetUpdateLogFileName(false), 0);
        boxes_.clear();
        TestProcess peer;
        ASSERT_TRUE(peer.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer")), c.peer));
        // The stage must not look before the peer has its window or mutex; without this wait it
        // could find nothing and go on with the update.
        ASSERT_FALSE(peer.WaitForLine(QStringLiteral("ready")).isEmpty());
        KesSetUpdateMode(true);
        {
            TKesLXUpdaterUser000 user(nullptr);
            // With 10 ms between attempts the ten tries wait about a tenth of a second in all.
            user.ViewerStepMs = user.ServiceStepMs = 10;
            user.Initialize(0, 9, 3, QStringLiteral("UPDATE.USER.MSG1"));
            user.ShowModal();
            EXPECT_EQ(user.Updater.hProcess, nullptr);
        }
        EXPECT_EQ(boxes_, QStringList{Failure(c.error)});
        EXPECT_EQ(Logged(QLatin1String(c.running)), 10);
        // Nothing was changed: no file copied, nothing started.
        EXPECT_EQ(QDir(update_).entryList(QDir::Files), QStringList{QStringLiteral("Folvane Viewer.msi")});
        EXPECT_TRUE(Calls(QStringLiteral("fakeelevate")).isEmpty());
        int updateMode = 0;
        // The read has to fail: a stage that gave up must leave no UpdateMode value in the user's
        // key.
        EXPECT_FALSE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UpdateMode"), updateMode));
        peer.Kill();
    }
}

TEST_F(UpdaterTest, NoPackageEndsTheUserStageSilently)
{
    // SetUp creates the update folder but puts no package in it, which is the whole precondition
    // of this test.
    RunStages();
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(Logged(QStringLiteral("User.WParam=0 Close")), 1);
    EXPECT_TRUE(Calls(QStringLiteral("fakeelevate")).isEmpty());
}

// The superuser's step is the real lxupdate of the installation, started by the
// elevation command's fake; the test must be the superuser for it to take that role.
class UpdaterChainTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        // app_ and package_ get their values here; the copies and fixtures below use both.
        UpdaterTest::SetUp();
        // Skipping in SetUp also keeps the test's body from running.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the superuser's step runs only as the superuser";
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("lxupdate")), app_ + QStringLiteral("lxupdate")));
        // The keyring goes into the installation folder, so a package signed with app_ matches the
        // installation, while one signed from another folder does not.
        ASSERT_TRUE(Fixture({QStringLiteral("keyring"), app_}));
        ASSERT_TRUE(Fixture({QStringLiteral("package"), package_, QStringLiteral("3.0.0.1")}));
    }
    bool SignWith(const QString& KeyFolder)
    {
        // The signature is written as language.mst beside the package. It belongs to the package
        // as it is now, so a package made anew has to be signed again.
        return Fixture({QStringLiteral("sign"), KeyFolder, package_, update_ + QStringLiteral("language.mst")});
    }
};

TEST_F(UpdaterChainTest, APackageThatIsNotProperlySignedOrNamesAnotherInstallerIsNotInstalled)
{
    const QString stranger = ScratchFolder() + QStringLiteral("/stranger");
    ASSERT_TRUE(Fixture({QStringLiteral("keyring"), stranger}));
    const struct {
        const char* name;
        // ASSERT_TRUE can stand only in a function that returns void, so each preparation is a
        // lambda without a result.
        std::function<void()> prepare;
    } cases[] = {
        {"unsigned", [] {}},
        {"signed by a stranger", [&] { ASSERT_TRUE(SignWith(stranger)); }},
        {"another installer",
         [&] {
             // The signature is in order in this case, which leaves the installer named in
             // setup.dat as the one reason for the refusal.
             ASSERT_TRUE(SignWith(app_));
             WriteFile(update_ + QStringLiteral("setup.dat"),
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<language exefile=\"setup.sh\" install=\"-i\">\r\n"
                       "<lang clcd=\"en-US\" lgcd=\"en\" langid=\"0009\"><item name=\"file\" "
                       "value=\"Folvane Viewer.msi\"/></lang>\r\n</language>\r\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier case left would decide the next one: a signature, a setup.dat, or a
        // recorded start, of which exactly one is expected per case.
        QFile::remove(update_ + QStringLiteral("language.mst"));
        QFile::remove(update_ + QStringLiteral("setup.dat"));
        QFile::remove(Root() + QStringLiteral("/fakeelevate.argv"));
        boxes_.clear();
        c.prepare();
        // The bytes are kept to show afterwards that a refused package was neither removed nor
        // altered.
        const QByteArray package = ReadFile(package_);
        RunStages();
        // The installed updater was started, never a copy in the update folder.
        EXPECT_EQ(Calls(QStringLiteral("fakeelevate")),
                  (QList<QStringList>{{app_ + QStringLiteral("lxupdate"), QStringLiteral("-l:0009")}}));
        EXPECT_EQ(boxes_, QStringList{Failure("UPDATE.PROG.ERRINST")});
        EXPECT_TRUE(Calls(QStringLiteral("fakepkgtool")).isEmpty());
        EXPECT_EQ(ReadFile(package_), package);
        EXPECT_FALSE(QFile::exists(update_ + QStringLiteral("lxupdate")));
        // Only the language texts went to the update folder.
        EXPECT_TRUE(QFile::exists(update_ + QStringLiteral("language.xml")));
        EXPECT_TRUE(QFile::exists(update_ + QStringLiteral("0009.dat")));
    }
}

// Exit code 0 leads to the question whether to start the viewer and removes the package; exit code
// 1 leads to the error box and leaves the package in place.
TEST_F(UpdaterChainTest, ASignedPackageGoesToThePackageToolAndItsExitCodeDecides)
{
    const struct {
        const char* exitCode;
        QString box;
        bool filesKept;
    } cases[] = {
        {"0", texts_.GetText(QStringLiteral("UPDATE.PROG.QUERY")), false},
        {"1", Failure("UPDATE.PROG.ERRSETUP"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        QFile::remove(Root() + QStringLiteral("/fakepkgtool.argv"));
        // A successful run removes the package, so each case makes its own, and signs it
        // afterwards because the signature is taken from the finished file.
        ASSERT_TRUE(Fixture({QStringLiteral("package"), package_, QStringLiteral("3.0.0.1")}));
        ASSERT_TRUE(SignWith(app_));
        boxes_.clear();
        // The fake reads its exit code from the environment it inherits; the variable lasts until
        // the end of this round.
        ScopedEnv code("FAKEPKGTOOL_EXIT", c.exitCode);
        RunStages();
        const QList<QStringList> calls = Calls(QStringLiteral("fakepkgtool"));
        ASSERT_EQ(calls.size(), 1);
        // The first word of the record is no argument and is left out. The tool gets the package
        // under a .deb name and a relative path, although it lies in the update folder as an .msi.
        EXPECT_EQ(calls.at(0).mid(1), (QStringList{QStringLiteral("install"), QStringLiteral("./Folvane Viewer.deb")}));
        EXPECT_EQ(boxes_, QStringList{c.box});
        EXPECT_EQ(QFile::exists(package_), c.filesKept);
        EXPECT_EQ(Logged(QStringLiteral("Progress.CheckRunningSetup - ExitCode=") + QLatin1String(c.exitCode)), 1);
        // Answered No: the viewer stays closed.
        EXPECT_TRUE(Calls(QStringLiteral("lxreader")).isEmpty());
        OstDeleteFile(KesGetIOManager()->GetUpdateLogFileName(false), 0);
    }
}

TEST_F(UpdaterChainTest, ARunningViewerProgramKeepsThePackageFromBeingInstalled)
{
    ASSERT_TRUE(SignWith(app_));
    // QFile::copy does not overwrite, so the fake viewer has to go before the peer can take its
    // name.
    QFile::remove(app_ + QStringLiteral("lxreader"));
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("setuppeer")), app_ + QStringLiteral("lxreader")));
    TestProcess viewer;
    // Started without the --class and --mutex options of the earlier test, so it is the running
    // program file that has to be noticed.
    ASSERT_TRUE(viewer.Start(app_ + QStringLiteral("lxreader"), {}));
    ASSERT_FALSE(viewer.WaitForLine(QStringLiteral("ready")).isEmpty());
    RunStages();
    EXPECT_EQ(boxes_, QStringList{Failure("UPDATE.PROG.ERRUNIT")});
    EXPECT_TRUE(Calls(QStringLiteral("fakepkgtool")).isEmpty());
    EXPECT_TRUE(QFile::exists(package_));
    viewer.Kill();
}

TEST_F(UpdaterTest, TheRestartStageClearsTheUpdateFolderAndStartsTheViewer)
{
    for (const char* name : {"setup.dat", "Folvane Viewer.msi", "language.mst", "Folvane Viewer.ver", "language.xml",
                             "lxupdate", "0009.dat", "0011.dat"})
        WriteFile(update_ + QLatin1String(name), "x");
    // A file that is not part of an update has to survive the clearing.
    WriteFile(update_ + QStringLiteral("notes.txt"), "kept");
    QString language;
    // The language file's path comes back in the variable; the restart stage has to delete this
    // file as well.
    ASSERT_TRUE(KesWriteInstallLangFile(QStringLiteral("0009"), language));
    TKesLXUpdaterMain000 main(nullptr);
    // Called directly rather than through RunStages, so the choice of a role plays no part here.
    main.UpdateRebootMode();
    EXPECT_EQ(QDir(update_).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    EXPECT_FALSE(QFile::exists(language));
    // The record's first word is the installation folder without its final slash, the second the
    // option that tells the viewer it comes from an update.
    EXPECT_EQ(Calls(QStringLiteral("lxreader")), (QList<QStringList>{{OstExcludeTrailingBackslash(app_),
                                                                      QStringLiteral("-U:UPDATE")}}));
    // The log starts anew with the restart.
    EXPECT_EQ(Logged(QStringLiteral("Main.UpdateRebootMode - ") + update_), 0);
    EXPECT_EQ(Logged(QStringLiteral("Main.ExecuteViewer - Executed")), 1);
}

} // namespace
