/*
 * Runs the setup programs lxisass and lxlasted as separate processes against prepared files,
 * settings and peer processes, and checks what they leave behind. A test lays out the state,
 * starts the program, then compares its exit code, the files and settings that remain and the
 * message boxes it logged. State passes between test and program only through disk, settings,
 * arguments and environment, so all of it must be written before the program starts. Shared
 * routines such as DeleteServers are called directly in the test process instead, where a stub
 * session can be put into LxCustomActionContext. The fixtures build on each other, and each SetUp
 * calls its base first because it needs the scratch folder and data root.
 */
#include "SetupTestSupport.h"

#include "LxFinalSetupSetter.h"
#include "LxInstallCustomAction.h"
#include "LxPostUninstall.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxSetupSupport.h"
#include "kesLxShortcut.h"

#include "WinRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A null pointer gives a null QString, which the version table relies on when it passes absent
// versions to the trace text.
QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Installed() fills this entry and the CheckInstall table deletes it before each row, so both must
// use the same key.
const QString uninstallKey = S("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{FOLVANE}");
const QString runKey = S("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString shellFolders = S("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// Gives the tests a support folder with a message file, a log for message boxes and the data root.
// Texts are made so that an expected box shows which message id was used: id 2001 reads "M2001".
class CustomActionTest : public SetupTest {
protected:
    void SetUp() override
    {
        // Must come first: the paths below are built on ScratchFolder(), and the registry write
        // and the folder manager are used after it.
        SetupTest::SetUp();
        support_ = ScratchFolder() + S("/support/");
        boxes_ = ScratchFolder() + S("/boxes.log");
        // Section [0007] stands first and holds a single text, so a fallback to the first section
        // can be told from a hit in [0009]. The blanks around "=" in "2000 = Install caption"
        // check that they do not end up in the text.
        QByteArray messages = "\xEF\xBB\xBF[0007]\r\n2001=Deutsch\r\n\r\n[0009]\r\n2000 = Install caption\r\n";
        for (const int id : {1000, 1001, 1002, 1003, 2001, 2002, 2003, 3001, 3002, 3003, 3004, 3005})
            messages += QStringLiteral("%1=M%1\r\n").arg(id).toUtf8();
        // These lines are appended after the [0009] header and so belong to that section; 3000 is
        // missing from the loop above because it has a caption of its own.
        messages += "3000=Uninstall caption\r\n";
        WriteFile(support_ + S("multilng.txt"), messages);
        // Selects section [0009] for the programs started later; without it the expected captions
        // "Install caption" and "Uninstall caption" would have no setting behind them.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("InstallLang"), S("0009"), true));
        root_ = KesGetIOManager()->GetDataRootFolder();
    }

    void TearDown() override
    {
        // The context outlives a single test, so a stub session left in it would serve the next
        // one. Resetting it also destroys the stub, after which pointers to it are invalid.
        LxCustomActionContext().Session.reset();
        SetupTest::TearDown();
    }

    // The version goes into the support folder, the third value that Isass() passes after the
    // action. An empty string leaves an empty file, which the CheckInstall table uses for the case
    // answered with M1000.
    void NewVersion(const char* Version) { WriteFile(support_ + S("lxversion.dat"), Version); }

    // Install is left unwritten when null, so that DisplayVersion alone decides; an Install value
    // from an earlier call is not removed here.
    void Installed(const char* DisplayVersion, const char* Install = nullptr)
    {
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, uninstallKey, S("DisplayName"), S("Folvane Viewer"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, uninstallKey, S("Publisher"), S("HARVENKO RUZIVOVU CORPORATION"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, uninstallKey, S("DisplayVersion"), S(DisplayVersion), true);
        if (Install)
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Install"), S(Install), true);
    }

    // The real lxisass; its exit code.
    int Isass(const char* Action, const QStringList& Options = {})
    {
        // The action and five fixed values make up the six arguments that lxisass requires;
        // Options start at index 6, where it looks for them. "0" means no owner window, and the
        // empty strings keep the places of the source and database folders. The second environment
        // entry names the log that Boxes() reads.
        return RunProgram(TestProcess::ProgramPath(S("lxisass")),
                          QStringList{S(Action), S("0"), QString(), support_, S("/opt/folvane-viewer/bin"), QString()} +
                              Options,
                          {S("FOLVANE_SETUP_TIME_PERCENT=10"), S("FOLVANE_MSGBOX_LOG=") + boxes_});
    }

    // The texts of the boxes shown so far, as "<caption>:<text>".
    QStringList Boxes() const
    {
        // A log line is split at tabs, counted from 0: field 2 is the caption and field 3 the
        // text. The log grows over several runs of a test, so loops remove it before each round.
        QStringList boxes;
        for (const QString& line : QString::fromUtf8(ReadFile(boxes_)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            boxes << line.section(QLatin1Char('\t'), 2, 2) + QLatin1Char(':') + line.section(QLatin1Char('\t'), 3, 3);
        return boxes;
    }

    // QFileInfo::exists follows links and is false for a link whose target is gone. The second
    // check counts such a link as present, so a test cannot mistake a broken link for a deleted
    // one.
    static bool Exists(const QString& Path) { return QFileInfo::exists(Path) || QFileInfo(Path).isSymLink(); }

    // A peer that stands for a server or the service (window class and mutex).
    bool StartPeer(TestProcess& Peer, const QString& Class, const QStringList& More = {})
    {
        // Waiting for "ready" keeps the action from starting before the peer is up; otherwise the
        // action might not find it and the test would depend on timing.
        return Peer.Start(TestProcess::ProgramPath(S("setuppeer")), QStringList{S("--class"), Class, S("--mutex"), Class} + More) &&
               !Peer.WaitForLine(S("ready")).isEmpty();
    }

    // Ends with "/", as file names are appended directly; the same string is passed to lxisass as
    // its support folder.
    QString support_;
    QString boxes_;
    // The data root as the folder manager names it, used with file names appended directly. It is
    // taken in SetUp, after the base fixture has prepared its surroundings.
    QString root_;
};

// ---- CheckInstall ----

TEST_F(CustomActionTest, CheckInstallComparesTheNewVersionWithTheInstalledOne)
{
    // The results are 0 for refused, 1 for a first installation and 2 for an update or reinstall
    // that may go on. A null box means that no box may appear.
    struct Case {
        const char* newVersion;
        const char* displayVersion; // nullptr: no uninstall entry
        const char* install;
        QStringList options;
        int result;
        const char* box;
    };
    // From 1.2.3, a step to 1.3.0 passes with 2, while 2.0.0 is refused with M2002 and the older
    // 1.2.0 with M2003. In the sixth row the uninstall entry says 1.2.4, the same as the new
    // version, but "Install" says 1.2.3 and wins, so the result is 2. In the ninth row the empty
    // --installed= wins over "Install" 1.2.3, so it counts as a first installation.
    const Case cases[] = {
        {"1.2.3", "1.2.3", nullptr, {}, 0, "Install caption:M2001"},
        {"2.0.0", "1.2.3", nullptr, {}, 0, "Install caption:M2002"},
        {"1.2.0", "1.2.3", nullptr, {}, 0, "Install caption:M2003"},
        {"1.3.0", "1.2.3", nullptr, {}, 2, nullptr},
        // "Install" of the machine's settings stands for the installed version.
        {"1.2.3", "1.0.0", "1.2.3", {}, 0, "Install caption:M2001"},
        {"1.2.4", "1.2.4", "1.2.3", {}, 2, nullptr},
        // The package tool's own word on what is installed; a reinstall passes.
        {"1.2.3", nullptr, nullptr, {S("--installed=1.2.3")}, 0, "Install caption:M2001"},
        {"1.2.3", nullptr, nullptr, {S("--installed=1.2.3"), S("--reinstall")}, 2, nullptr},
        {"1.2.3", nullptr, "1.2.3", {S("--installed=")}, 1, nullptr},
        {"", nullptr, nullptr, {S("--installed=")}, 0, "Install caption:M1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 against %2/%3").arg(S(c.newVersion), S(c.displayVersion), S(c.install)).toStdString());
        // Both places that can name an installed version are emptied first. Otherwise the
        // "Install" 1.2.3 of the fifth row would still be there for later rows that set none.
        OstRegDeleteKey(win::HKEY_LOCAL_MACHINE, uninstallKey, true);
        OstRegDeleteValue(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Install"), true);
        // Leaves only this row's boxes in the log, since the comparison below is for the whole
        // list.
        QFile::remove(boxes_);
        NewVersion(c.newVersion);
        if (c.displayVersion)
            Installed(c.displayVersion, c.install);
        else if (c.install)
            OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Install"), S(c.install), true);
        EXPECT_EQ(Isass("CheckInstall", c.options), c.result);
        EXPECT_EQ(Boxes(), c.box ? QStringList{S(c.box)} : QStringList{});
    }
}

// Sets one file that must go beside four that must stay, each differing in one respect: the
// extension, the folder level, or being a link and its target.
TEST_F(CustomActionTest, CheckInstallWithNothingInstalledStopsTheServersAndDeletesOnlyTheDownloadLists)
{
    NewVersion("1.2.3");
    const QString download = KesGetIOManager()->GetDownloadFolder();
    WriteFile(download + S("list.xml"), "<list/>");
    WriteFile(download + S("keep.dlf"), "x");
    WriteFile(download + S("temp/nested.xml"), "<list/>");
    WriteFile(ScratchFolder() + S("/outside.xml"), "<mine/>");
    // The link matches the name pattern of the download lists but leads out of the folder; both it
    // and the file behind it must survive.
    ASSERT_TRUE(QFile::link(ScratchFolder() + S("/outside.xml"), download + S("link.xml")));
    TestProcess server;
    ASSERT_TRUE(StartPeer(server, KesLXServerClassName));

    EXPECT_EQ(Isass("CheckInstall", {S("--installed=")}), 1);
    // The peer runs until it is told to stop, so its exit within 20 seconds shows that the action
    // reached it by its window class or mutex.
    EXPECT_TRUE(server.WaitForExit(20000)) << "the page server was not stopped";
    EXPECT_FALSE(Exists(download + S("list.xml")));
    EXPECT_TRUE(Exists(download + S("keep.dlf")));
    EXPECT_TRUE(Exists(download + S("temp/nested.xml")));
    EXPECT_TRUE(Exists(download + S("link.xml")));
    EXPECT_EQ(ReadFile(ScratchFolder() + S("/outside.xml")), QByteArray("<mine/>"));
    EXPECT_TRUE(Boxes().isEmpty());
}

// Loads the message file directly and then asks for the setup language three times, adding one
// source before each further call to show which one wins.
TEST_F(CustomActionTest, SetupLanguageAndMessagesComeFromTheHandOverThenTheSettings)
{
    TKesMultiLangList list;
    ASSERT_TRUE(KesLoadMultiLangMessages(support_, S("0009"), list));
    EXPECT_EQ(KesGetMultiLangMessage(2000, S("x"), list), S("Install caption"));
    // An id that the section lacks returns the caller's default text, not an empty one.
    EXPECT_EQ(KesGetMultiLangMessage(4711, S("default"), list), S("default"));
    // An unknown language takes the first section of the file.
    ASSERT_TRUE(KesLoadMultiLangMessages(support_, S("0011"), list));
    // There is no [0011], so [0007] is used: 2001 is found there, but 2000 stands only in [0009]
    // and therefore falls back to the default below. Texts are not mixed between sections.
    EXPECT_EQ(KesGetMultiLangMessage(2001, QString(), list), S("Deutsch"));
    EXPECT_EQ(KesGetMultiLangMessage(2000, S("Folvane Viewer - Install"), list), S("Folvane Viewer - Install"));

    // Nothing has been handed over yet, so the answer is the InstallLang value from SetUp.
    EXPECT_EQ(KesGetSetupLanguage(support_, true), S("0009"));
    QString file;
    ASSERT_TRUE(KesWriteInstallLangFile(S("0011"), file));
    // The written language file now goes before InstallLang, which still says 0009.
    EXPECT_EQ(KesGetSetupLanguage(support_, true), S("0011"));
    // Blanks around the code and the second line check that only the trimmed first line counts.
    WriteFile(support_ + S("langcode.txt"), " 0007 \r\nignored\r\n");
    EXPECT_EQ(KesGetSetupLanguage(support_, false), S("0007"));
}

// Both rounds have the same files, including the update note in updproc.txt. Only the second also
// has a running updater, and only then are the data and the "Installed" value cleared; the note
// alone must not cost the user any data.
TEST_F(CustomActionTest, SilentInstallHandsThePathOverAndClearsTheDataOnlyAfterABrokenUpdate)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString installFolder = ScratchFolder() + S("/PELTRON/Folvane Viewer");
    // Reads the value anew at each call, because lxisass writes it from another process.
    const auto readInstallPath = [] {
        QString value;
        OstRegReadString(win::HKEY_CURRENT_USER, KesSetupHandOverKey, S("InstallPath"), value);
        return value;
    };
    // The normal round comes first and deletes none of the data; the files are written again in
    // each round all the same, so neither depends on what the other left.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken update" : "normal");
        WriteFile(root_ + S("folrefer.xml"), "<refer/>");
        WriteFile(io->GetUsersFolder() + S("u1/memo/m.memo"), "memo");
        WriteFile(io->GetTempFolder() + S("updproc.txt"), "2026-01-01 00:00:00=UPDATE");
        ASSERT_TRUE(KesWriteInstallWorkFile(S("silent.txt"), installFolder));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Installed"), S("*1.2.3"), true);
        // Declared inside the loop so that the first round has no updater and the second has its
        // own.
        TestProcess updater;
        if (broken) {
            ASSERT_TRUE(updater.Start(TestProcess::ProgramPath(S("setuppeer")), {S("--mutex"), KesLXUpdaterClassName}));
            ASSERT_FALSE(updater.WaitForLine(S("ready")).isEmpty());
        }
        EXPECT_EQ(Isass("SilentInstall"), 1);
        EXPECT_EQ(readInstallPath(), installFolder);
        QString work;
        KesGetInstallWorkFolder(work);
        EXPECT_FALSE(Exists(work + S("silent.txt")));
        QString installed;
        // OstRegReadString returns whether the value could be read, so the result itself tells if
        // "Installed" is still there.
        EXPECT_EQ(OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Installed"), installed), !broken);
        EXPECT_EQ(Exists(root_ + S("folrefer.xml")), !broken);
        EXPECT_EQ(Exists(io->GetUsersFolder() + S("u1/memo/m.memo")), !broken);
    }
}

// ---- QueryUninstall ----

class QueryUninstallTest : public CustomActionTest {
protected:
    // Fills in one example of each kind of thing a removal deals with: shortcuts, the login start,
    // server copies, work files, user data and settings. The tests then differ only in the options
    // and in the peers that are running.
    void SetUp() override
    {
        CustomActionTest::SetUp();
        menu_ = ScratchFolder() + S("/menu/");
        WriteFile(menu_ + S("folvane-viewer.desktop"), "[Desktop Entry]\n");
        WriteFile(ScratchFolder() + S("/outside.desktop"), "[Desktop Entry]\n");
        // The setting names a ".lnk" while the file on disk is a ".desktop"; the removal has to
        // translate the name to find it.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesShortcutsRegKey, menu_ + S("|folvane-viewer.lnk"),
                          S("/opt/folvane-viewer/bin/FolvaneViewer|HARVENKO.FolvaneViewer"));
        // Followed literally, this path leads from the menu folder to outside.desktop in the
        // scratch folder, which was just created. That file must outlive each of the removals.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesShortcutsRegKey, menu_ + S("|../outside.lnk"), S("x|y"), true);
        ASSERT_TRUE(KesSaveWinCurVerRun(KesLxServerRunAppName, S("/opt/folvane-viewer/bin/lxserver")));
        autostart_ = KesGetAutostartFileName(KesLxServerRunAppName);
        ASSERT_TRUE(Exists(autostart_));
        TLxFovIOManager* io = KesGetIOManager();
        WriteFile(root_ + S("lxversion.dat"), "1.2.3");
        WriteFile(root_ + S("server.ico"), "icon");
        WriteFile(root_ + S("lxserver"), "old copy");
        WriteFile(io->GetTempFolder() + S("lxunlock.tmp"), "watch");
        WriteFile(io->GetTempFolder() + S("work.txt"), "w");
        WriteFile(io->GetDownloadFolder() + S("list.xml"), "<l/>");
        WriteFile(io->GetPrintTempFolder() + S("page.emf"), "e");
        WriteFile(io->GetUsersFolder() + S("u1/install.txt"), "Folvane Viewer");
        WriteFile(io->GetUsersFolder() + S("u1/memo/m.memo"), "memo");
        // No clean-up table names this file, so it shows that a purge deletes by list and does not
        // wipe the user's folder.
        WriteFile(io->GetUsersFolder() + S("u1/mine.keep"), "unlisted");
        WriteFile(io->GetDataRootDatabaseFolder() + S("folindex.osql"), "db");
        WriteFile(io->GetDataRootDatabaseFolder() + S("SAMPLE-F.otmp.part"), "work");
        WriteFile(io->GetDataSharePdfFolder() + S("manual.pdf"), "pdf");
        QString work;
        KesGetInstallWorkFolder(work);
        // An old closing message, so that a test can see it removed by a refusal or replaced by a
        // finished removal.
        WriteFile(work + S("uninsted.txt"), "old");
        OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, S("UserPath"), S("x"));
        // A value two levels below the viewer's key, to check that a purge takes the subkeys as
        // well.
        OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey + S("\\Authentication\\Proxy"), S("User"), S("u"), true);
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Installed"), S("*1.2.3"), true);
    }

    // Empty when the file is missing, which is how the refusal test sees that the old message is
    // gone.
    QString Uninsted() const
    {
        QString work;
        KesGetInstallWorkFolder(work);
        return QString::fromUtf8(ReadFile(work + S("uninsted.txt")));
    }

    // The single value UserPath stands for the user's settings as a whole; the subkey is checked
    // separately after the purge.
    bool HasUserKey() const
    {
        QString value;
        return OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, S("UserPath"), value);
    }

    QString menu_;
    QString autostart_;
};

TEST_F(QueryUninstallTest, ARunningDataShareServiceRefusesAndOnlyTheRemovalMarkersGo)
{
    // The peer reports itself busy and does not give way to a close request, so the removal cannot
    // get past it and must refuse with M3003.
    TestProcess service;
    ASSERT_TRUE(StartPeer(service, KesLXDataServerClassName, {S("--busy"), S("--ignore-close")}));
    EXPECT_EQ(Isass("QueryUninstall", {S("--user-data=delete")}), 0);
    EXPECT_EQ(Boxes(), QStringList{S("Uninstall caption:M3003")});
    TLxFovIOManager* io = KesGetIOManager();
    // These three go before the service is checked, so a refused removal has already taken them.
    // The rest must be untouched, although --user-data=delete was given.
    EXPECT_FALSE(Exists(root_ + S("lxversion.dat")));
    EXPECT_FALSE(Exists(io->GetTempFolder() + S("lxunlock.tmp")));
    EXPECT_TRUE(Uninsted().isEmpty());
    for (const QString& kept : QStringList{root_ + S("lxserver"), io->GetTempFolder() + S("work.txt"),
                                io->GetDownloadFolder() + S("list.xml"), io->GetUsersFolder() + S("u1/memo/m.memo"),
                                menu_ + S("folvane-viewer.desktop"), autostart_})
        EXPECT_TRUE(Exists(kept)) << kept.toStdString();
    EXPECT_TRUE(HasUserKey());
}

TEST_F(QueryUninstallTest, DuringAnUpdateServersAndShortcutsGoWithoutQuestions)
{
    // Holding the install mutex marks the removal as part of an update, just as the option
    // --update would. No --user-data answer is passed, so a question would show up as a box.
    TestProcess update;
    ASSERT_TRUE(update.Start(TestProcess::ProgramPath(S("setuppeer")), {S("--mutex"), KesInstallMutexName}));
    ASSERT_FALSE(update.WaitForLine(S("ready")).isEmpty());
    EXPECT_EQ(Isass("QueryUninstall"), 1);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_FALSE(Exists(root_ + S("lxserver")));
    EXPECT_FALSE(Exists(autostart_));
    EXPECT_FALSE(Exists(menu_ + S("folvane-viewer.desktop")));
    EXPECT_TRUE(Exists(ScratchFolder() + S("/outside.desktop"))) << "a shortcut path with \"..\" was followed";
    TLxFovIOManager* io = KesGetIOManager();
    // The new version goes on using these, so an update leaves even the download lists that a
    // plain removal deletes.
    EXPECT_TRUE(Exists(io->GetDownloadFolder() + S("list.xml")));
    EXPECT_TRUE(Exists(io->GetUsersFolder() + S("u1/memo/m.memo")));
    EXPECT_TRUE(HasUserKey());
}

TEST_F(QueryUninstallTest, ARemovalKeepsTheUserDataAndAPurgeAppliesTheCleanUpTables)
{
    TLxFovIOManager* io = KesGetIOManager();
    // The fixture is not filled again between the rounds, so "keep" has to run first: the purge
    // works on the user data that the first round left in place.
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "purge" : "remove");
        QFile::remove(boxes_);
        // Both answers end with 3, so the exit code does not tell a removal from a purge. The
        // option also takes the place of the question, hence no boxes.
        EXPECT_EQ(Isass("QueryUninstall", {purge ? S("--user-data=delete") : S("--user-data=keep")}), 3);
        EXPECT_TRUE(Boxes().isEmpty());
        // In both cases: the servers' copies, the login start, the shortcuts and the work
        // folders' files.
        for (const QString& gone : QStringList{root_ + S("lxserver"), autostart_, menu_ + S("folvane-viewer.desktop"),
                                    io->GetTempFolder() + S("work.txt"), io->GetDownloadFolder() + S("list.xml"),
                                    io->GetPrintTempFolder() + S("page.emf")})
            EXPECT_FALSE(Exists(gone)) << gone.toStdString();
        EXPECT_TRUE(Exists(ScratchFolder() + S("/outside.desktop")));
        QString installed;
        EXPECT_FALSE(OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, S("Installed"), installed));
        // The closing message for lxlasted: caption and text, each ended by the character 3. The
        // hexadecimal escapes stop at "U" and "M" because those are no hex digits; a caption
        // beginning with a digit or A to F would be swallowed by the escape before it.
        EXPECT_EQ(Uninsted(), S("\xEF\xBB\xBFUninstall caption\x03M3002\x03"));
        EXPECT_TRUE(Exists(KesGetInstallHandOverFileName()));
        // The user's data: kept by a removal, cleared by a purge down to what no table
        // names.
        const QStringList userData = {io->GetUsersFolder() + S("u1/memo/m.memo"), io->GetUsersFolder() + S("u1/install.txt"),
                                      io->GetDataRootDatabaseFolder() + S("folindex.osql"),
                                      io->GetDataRootDatabaseFolder() + S("SAMPLE-F.otmp.part"), root_ + S("server.ico"),
                                      io->GetDataSharePdfFolder() + S("manual.pdf")};
        // One comparison serves both rounds: the file must exist when purge is false and be gone
        // when it is true.
        for (const QString& file : userData)
            EXPECT_EQ(Exists(file), !purge) << file.toStdString();
        // Because this file stays, its folder u1 stays too, while the memo folder beside it is
        // emptied and removed.
        EXPECT_TRUE(Exists(io->GetUsersFolder() + S("u1/mine.keep")));
        EXPECT_EQ(Exists(io->GetUsersFolder() + S("u1/memo")), !purge) << "an emptied folder stayed";
        EXPECT_EQ(HasUserKey(), !purge);
    }
    QString value;
    EXPECT_FALSE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey + S("\\Authentication\\Proxy"), S("User"), value));
}

// ---- Shared routines ----

class CountingSession : public TLxSetupSession {
public:
    // The stub reports no open viewer and no running service, so the routines under test have
    // nothing to wait for and touch no real process.
    void CloseViewers() override {}
    bool IsViewerOpen() override { return false; }
    win::HWND DataServerWindow(bool& Running) override
    {
        Running = false;
        return 0;
    }
    // Counts the calls, which gives the number of passes that DeleteServers made.
    void StopServers() override { ++stops; }
    void IncludeManuals(const QString&, const std::function<void(const QString&)>&) override {}
    int stops = 0;
};

TEST_F(CustomActionTest, DeleteServersStopsAfterThePassThatDeletedEverythingAndMakesAtMostEleven)
{
    auto owned = std::make_unique<CountingSession>();
    // The raw pointer is taken before ownership moves to the context. It stays valid until
    // TearDown resets the session.
    CountingSession* session = owned.get();
    LxCustomActionContext().Session = std::move(owned);
    const QString folder = ScratchFolder() + S("/root/");
    for (const char* name : {"lxserver", "lxdbsrv", "lxdatsrv", "ostsqldb.so", "ostgwf64"})
        WriteFile(folder + S(name), "copy");
    WriteFile(folder + S("keep.dat"), "data");
    DeleteServers(folder);
    // The first pass deletes all five copies, so there is no second one, and keep.dat, which is no
    // server file, remains.
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{S("keep.dat")});

    // A copy that cannot be deleted (a folder in its place).
    WriteFile(folder + S("lxdbsrv/inside"), "x");
    // Clears the 1 from the first call, so the next check sees the passes of the second call
    // alone.
    session->stops = 0;
    DeleteServers(folder);
    // The folder in place of lxdbsrv cannot be deleted as a file, so each pass fails. The loop
    // gives up after eleven, with one stop per pass, and leaves the folder's content alone.
    EXPECT_EQ(session->stops, 11);
    EXPECT_TRUE(Exists(folder + S("lxdbsrv/inside")));
}

TEST_F(CustomActionTest, ProgramMenuFoldersAreRemovedOnlyBelowTheProductsOwnFolder)
{
    const QString programs = ScratchFolder() + S("/programs/");
    // Points the machine's common programs folder into the scratch folder, so that the relative
    // paths below are resolved there.
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, shellFolders, S("Common Programs"), programs, true));
    struct Case {
        const char* path;
        const char* file; // below the programs folder
        bool removed;
    };
    WriteFile(ScratchFolder() + S("/elsewhere/Folvane Viewer/x.desktop"), "x");
    ASSERT_TRUE(QDir().mkpath(programs + S("Linked")));
    // A folder with the product's name that is really a link to a place outside the programs
    // folder; deleting through it would take x.desktop there.
    ASSERT_TRUE(QFile::link(ScratchFolder() + S("/elsewhere/Folvane Viewer"), programs + S("Linked/Folvane Viewer")));
    // The first two rows show that subfolders go too and that a trailing delimiter does no harm.
    // The fourth leads back to the product's own folder but is still refused for its "..", so the
    // path is judged by its parts and not by where it ends. The third is refused because its last
    // folder is not the product's.
    const Case cases[] = {
        {"HARVENKO\\Folvane Viewer", "HARVENKO/Folvane Viewer/sub/viewer.desktop", true},
        {"HARVENKO\\Folvane Viewer\\", "HARVENKO/Folvane Viewer/help.desktop", true},
        {"Accessories\\Tools", "Accessories/Tools/tool.desktop", false},
        {"..\\programs\\HARVENKO\\Folvane Viewer", "HARVENKO/Folvane Viewer/a.desktop", false},
        {"HARVENKO\\..\\Folvane Viewer", "Folvane Viewer/b.desktop", false},
        {"Linked\\Folvane Viewer", "Linked/Folvane Viewer/x.desktop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Puts the file back for each row, as the row before may have removed the whole folder.
        WriteFile(programs + S(c.file), "[Desktop Entry]\n");
        KesRemoveStartupFolders(S(c.path));
        EXPECT_EQ(Exists(programs + S(c.file)), !c.removed);
        if (c.removed) {
            EXPECT_FALSE(Exists(programs + S("HARVENKO"))) << "the emptied maker's folder stayed";
        }
    }
    // Has the right last folder but is absolute, so the name alone must not be enough for removal.
    const QString absolute = ScratchFolder() + S("/abs/Folvane Viewer");
    WriteFile(absolute + S("/z.desktop"), "z");
    KesRemoveStartupFolders(absolute);
    EXPECT_TRUE(Exists(absolute + S("/z.desktop")));
}

// ---- lxlasted ----

class PostUninstallTest : public CustomActionTest {
protected:
    // lxlasted takes no arguments, so a test steers it only through files, settings and the
    // install mutex.
    int Lasted()
    {
        return RunProgram(TestProcess::ProgramPath(S("lxlasted")), {},
                          {S("FOLVANE_SETUP_TIME_PERCENT=10"), S("FOLVANE_MSGBOX_LOG=") + boxes_});
    }
    QString Work() const
    {
        QString work;
        KesGetInstallWorkFolder(work);
        return work;
    }
};

TEST_F(PostUninstallTest, TheListedShortcutsTheLoginStartAndTheEmptiedDataFoldersGo)
{
    ASSERT_TRUE(KesSaveWinCurVerRun(KesLxServerRunAppName, S("/opt/folvane-viewer/bin/lxserver")));
    const QString desk = ScratchFolder() + S("/desk/");
    const QString menu = ScratchFolder() + S("/menu/");
    WriteFile(desk + S("Folvane Viewer.desktop"), "d");
    WriteFile(menu + S("HARVENKO/Folvane Viewer/viewer.desktop"), "m");
    WriteFile(menu + S("HARVENKO/other.desktop"), "o");
    WriteFile(desk + S("after.desktop"), "a");
    WriteFile(ScratchFolder() + S("/outside.desktop"), "x");
    // Each line is "<base folder>|<link path>", and the line with just a blank ends the list. So
    // the first two links are taken, the third is refused for its "..", and after.lnk is never
    // reached.
    WriteFile(root_ + S("Shortcut.dat"), (desk + S("|Folvane Viewer.lnk\r\n") + menu +
                                          S("|HARVENKO\\Folvane Viewer\\viewer.lnk\r\n") + desk +
                                          S("|../outside.lnk\r\n \r\n") + desk + S("|after.lnk\r\n"))
                                             .toUtf8());
    EXPECT_EQ(Lasted(), 0);
    EXPECT_FALSE(Exists(KesGetAutostartFileName(KesLxServerRunAppName)));
    QString run;
    EXPECT_FALSE(OstRegReadString(win::HKEY_LOCAL_MACHINE, runKey, KesLxServerRunAppName, run));
    EXPECT_FALSE(Exists(desk + S("Folvane Viewer.desktop")));
    // The emptied product folder goes with its shortcut, but the folder above it stays because
    // other.desktop is still inside.
    EXPECT_FALSE(Exists(menu + S("HARVENKO/Folvane Viewer")));
    EXPECT_TRUE(Exists(menu + S("HARVENKO/other.desktop")));
    EXPECT_TRUE(Exists(ScratchFolder() + S("/outside.desktop")));
    EXPECT_TRUE(Exists(desk + S("after.desktop"))) << "a line after the empty one was taken";
    // The data root held only the list: it and the maker's folder above it go.
    const QString root = OstExcludeTrailingBackslash(root_);
    // The trailing delimiter was dropped first, so that each OstExtractFileDir climbs one level:
    // the root and its parent must be gone and the folder above them must remain.
    EXPECT_FALSE(Exists(root));
    EXPECT_FALSE(Exists(OstExtractFileDir(root)));
    EXPECT_TRUE(Exists(OstExtractFileDir(OstExtractFileDir(root))));
}

TEST_F(PostUninstallTest, TheHandOverFilesGoAndTheClosingMessageIsShownUnlessAnUpdateFollows)
{
    TLxFovIOManager* io = KesGetIOManager();
    // The update round comes first because it leaves the hand-over files alone. The removal round
    // relies on the mutex holder having ended with its scope; were it still running, no box would
    // be shown.
    for (const bool update : {true, false}) {
        SCOPED_TRACE(update ? "update" : "removal");
        QFile::remove(boxes_);
        // Keeps the data root from being empty, so it is not removed as in the test before.
        WriteFile(root_ + S("keep.osql"), "user data");
        WriteFile(io->GetTempFolder() + S("lxunlock.tmp"), "w");
        WriteFile(io->GetTempFolder() + S("langcode.txt"), "0009");
        WriteFile(KesGetInstallHandOverFileName(), "WINDOW=0");
        WriteFile(OstGetTempFolder() + S("folview/setup.exe"), "s");
        // Blanks around both parts check that they are trimmed: " Bye " and " Removed. " are shown
        // as "Bye" and "Removed.".
        WriteFile(Work() + S("uninsted.txt"), "\xEF\xBB\xBF Bye \x03 Removed. \x03");
        TestProcess holder;
        if (update) {
            ASSERT_TRUE(holder.Start(TestProcess::ProgramPath(S("setuppeer")), {S("--mutex"), KesInstallMutexName}));
            ASSERT_FALSE(holder.WaitForLine(S("ready")).isEmpty());
        }
        EXPECT_EQ(Lasted(), 0);
        // The unlock marker goes in both rounds, unlike the hand-over files below, which an update
        // still needs.
        EXPECT_FALSE(Exists(io->GetTempFolder() + S("lxunlock.tmp")));
        EXPECT_TRUE(Exists(root_ + S("keep.osql")));
        for (const QString& file : QStringList{io->GetTempFolder() + S("langcode.txt"), KesGetInstallHandOverFileName(),
                                    OstGetTempFolder() + S("folview/setup.exe"), Work() + S("uninsted.txt")})
            EXPECT_EQ(Exists(file), update) << file.toStdString();
        EXPECT_EQ(Boxes(), update ? QStringList{} : QStringList{S("Bye:Removed.")});
    }
    // Without any hand-over there is nothing to say, and still nothing fails.
    QFile::remove(boxes_);
    // The round before removed the message file, so this run starts without one and must end
    // quietly with 0.
    EXPECT_EQ(Lasted(), 0);
    EXPECT_TRUE(Boxes().isEmpty());
}

} // namespace
