/*
 * Tests the setup program from its language list to its exit code, mostly by driving
 * TLxSetupManager inside the test process with fake package and elevation tools. A test first
 * writes setup.dat, a package and the hand-over values, then builds a manager, optionally picks a
 * language, and calls Execute. That order matters, since the manager judges the listed languages
 * when it is made. Message boxes are caught by a handler and compared with the texts of the list,
 * while helper processes play the viewer, the service and the converter. The second half watches
 * the progress window through a wrapped session and, on a virtual display, by its pixels.
 */
#include "SetupTestSupport.h"

#include "InstalledSuite.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include "KesFOLProgress000.h"
#include "KesFOLSetup000.h"
#include "LxSetupManager.h"
#include "kesLxSetupSupport.h"

#include "LxConvertManual.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessageBox.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include <QDir>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>

#include <unistd.h>

namespace {

// One "lang" entry of a setup.dat.
struct Lang {
    const char* attributes;
    // WriteList leaves the item out when file or trans is an empty string, so a test can describe
    // an entry that names no package.
    const char* file = "Folvane Viewer.msi";
    const char* trans = "language.mst";
};

// A complete entry that passes the list's checks. Its langid 0009 comes back in the elevated
// step's option -INSTALL:0009 and in the install language file.
const char* const kEnglish = "clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0009\" mtong=\"English\" en=\"English\" "
                             "font=\"DejaVu Sans\" charset=\"0\" size=\"9\"";

// Base of the manager tests: gives each test its own distribution folder, fake tools, shortened
// waits and a message box handler that records texts instead of showing them.
class SetupManagerTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        UseFakeTools();
        // The waits are shared by the whole process, so the old values are kept here and put back
        // in TearDown; otherwise the shortened times would leak into later tests.
        saved_ = KesSetupWaits();
        KesSetupWaits().Percent = 2;
        dist_ = ScratchFolder() + QStringLiteral("/dist/");
        package_ = dist_ + QStringLiteral("Folvane Viewer.msi");
        ASSERT_TRUE(QDir().mkpath(dist_));
        // Each box only adds its text to boxes_ and is answered with answer_, which a test sets
        // beforehand. The handler captures this fixture and therefore has to be replaced in
        // TearDown before the fixture is gone.
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT) {
            boxes_.append(Text);
            return answer_;
        });
    }
    void TearDown() override
    {
        win::SetMessageBoxHandler(previous_);
        KesSetupWaits() = saved_;
        SetupTest::TearDown();
    }

    // Writes setup.dat into the distribution folder, replacing the previous one. It has to run
    // before Manager, because an existing manager keeps the languages it has read.
    void WriteList(const QList<Lang>& Langs, const char* Root = "trans=\"TRANSFORMS=\"")
    {
        QByteArray text = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<language ") + Root + ">\r\n";
        for (const Lang& lang : Langs) {
            text += QByteArray("<lang ") + lang.attributes + ">";
            if (*lang.file)
                text += QByteArray("<item name=\"file\" value=\"") + lang.file + "\"/>";
            if (*lang.trans)
                text += QByteArray("<item name=\"trans\" value=\"") + lang.trans + "\"/>";
            // The assertions compare boxes and captions with these texts, for example 103 with
            // "not started", 105 with "still running" and engdat with the waiting line. A change
            // here needs the same change there.
            text += "<item name=\"title\" value=\"Folvane Viewer Setup\"/><item name=\"start\" value=\"Start\"/>"
                    "<item name=\"cancel\" value=\"Cancel\"/><item name=\"100\" value=\"no package\"/>"
                    "<item name=\"101\" value=\"Choose the language.\"/><item name=\"102\" value=\"Quit?\"/>"
                    "<item name=\"103\" value=\"not started\"/><item name=\"105\" value=\"still running\"/>"
                    "<item name=\"106\" value=\"viewer open\"/><item name=\"107\" value=\"service runs\"/>"
                    "<item name=\"engsta\" value=\"Folvane Viewer is being set up.\"/>"
                    "<item name=\"engvew\" value=\"Please wait until the setup has finished.\"/>"
                    "<item name=\"engdat\" value=\"Waiting for the data-share service to end.\"/>"
                    "<item name=\"engist\" value=\"The manuals are being registered.\"/>"
                    "<item name=\"engman\" value=\"Registering the manuals of the engineering tool.\"/></lang>\r\n";
        }
        WriteFile(dist_ + QStringLiteral("setup.dat"), text + "</language>\r\n");
    }
    // A package of Version, signed with the keyring beside the setup when Signed.
    void MakeSignedPackage(const QString& Version, bool Signed = true)
    {
        // The keyring is made once per distribution folder, so a package made again later in a
        // test is signed with the same one.
        if (!QFile::exists(dist_ + KesSetupKeyringName)) {
            ASSERT_TRUE(MakeKeyring(dist_));
        }
        ASSERT_TRUE(MakePackage(package_, Version));
        // The signature lies in language.mst, the file that kEnglish also names as its transform.
        // The old one is removed first, so it cannot stand beside a package it was not made for.
        QFile::remove(dist_ + QStringLiteral("language.mst"));
        if (Signed) {
            ASSERT_TRUE(Sign(dist_, package_, dist_ + QStringLiteral("language.mst")));
        } else {
            // The file still exists, just without a signature in it. The language therefore stays
            // in the list, and the setup fails only when it verifies the package.
            WriteFile(dist_ + QStringLiteral("language.mst"), "no signature");
        }
    }
    // The first argument is the path the setup would have been started by, and the distribution
    // folder with setup.dat is the folder it lies in. Options follow it as on a command line.
    std::unique_ptr<TLxSetupManager> Manager(const QStringList& Options = {})
    {
        auto manager = std::make_unique<TLxSetupManager>(QStringList{dist_ + QStringLiteral("setup")} + Options);
        // The desktop user's work and the superuser's step are done here: this test is
        // both.
        manager->Session = KesNewUserSetupSession();
        manager->Superuser = true;
        return manager;
    }
    void HandOver(const char* Name, const QString& Value)
    {
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesSetupHandOverKey, QLatin1String(Name), Value);
    }
    QString HandOverValue(const char* Name)
    {
        QString value;
        if (!OstRegReadString(win::HKEY_LOCAL_MACHINE, KesSetupHandOverKey, QLatin1String(Name), value))
            return QStringLiteral("<none>");
        return value;
    }
    // The installed suite as the machine's settings tell it.
    void Installed(const QString& Version)
    {
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), Version);
        const QString entry = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{FOLVANE}");
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, entry, QStringLiteral("DisplayName"), QStringLiteral("Folvane Viewer"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, entry, QStringLiteral("Publisher"),
                          QStringLiteral("harvenko ruzivovu corporation"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, entry, QStringLiteral("DisplayVersion"), Version);
    }
    QByteArray IncludeList() const { return ReadFile(KesGetIOManager()->GetIncDocsFileName()); }

    QString dist_, package_;
    QStringList boxes_;
    int answer_ = win::IDOK;
    TKesSetupWaits saved_;
    win::MessageBoxHandler previous_;
};

TEST_F(SetupManagerTest, OnlyInstallableLanguagesStayAndTheInstalledOneIsPreselected)
{
    // Plain text is enough here: the list check asks whether the named files exist, and the
    // package is not verified before Execute.
    WriteFile(package_, "package");
    WriteFile(dist_ + QStringLiteral("language.mst"), "signature");
    WriteList({
        {kEnglish},
        {"clcd=\"de-DE\" lgcd=\"de\" lcid=\"0407\" langid=\"0007\" mtong=\"Deutsch\" font=\"DejaVu Sans\""},
        // Kept, as a custom language, but not selectable: no locale of it.
        {"clcd=\"x-own\" lgcd=\"xo\" lcid=\"7FFF\" langid=\"F001\" mtong=\"Own\" font=\"DejaVu Sans\""},
        // Removed: no locale, no file, a missing file, a missing transform.
        {"clcd=\"x-no\" lgcd=\"xn\" lcid=\"7FFF\" langid=\"0123\" mtong=\"None\" font=\"DejaVu Sans\""},
        {"clcd=\"fr-FR\" lgcd=\"fr\" lcid=\"040C\" langid=\"000C\" mtong=\"Francais\" font=\"DejaVu Sans\"", ""},
        {"clcd=\"it-IT\" lgcd=\"it\" lcid=\"0410\" langid=\"0010\" mtong=\"Italiano\" font=\"DejaVu Sans\"", "it.msi"},
        {"clcd=\"es-ES\" lgcd=\"es\" lcid=\"0C0A\" langid=\"000A\" mtong=\"Espanol\" font=\"DejaVu Sans\"",
         "Folvane Viewer.msi", "es.mst"},
    });
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), QStringLiteral("0007"));
    auto manager = Manager();
    QList<win::DWORD> kept;
    for (int i = 0; i < manager->LanguageCount(); ++i)
        kept.append(manager->Language(i)->LangId);
    // Seven entries go in and three stay, in the order of the file. The custom language F001 is
    // kept at index 2 but is not usable.
    EXPECT_EQ(kept, (QList<win::DWORD>{0x0009, 0x0007, 0xF001}));
    EXPECT_TRUE(manager->IsUsable(0));
    EXPECT_FALSE(manager->IsUsable(2));
    // InstallLang is 0007, which is the German entry at index 1 of the kept ones.
    EXPECT_EQ(manager->SelectedIndex, 1);

    // "LANG:" by culture code, then by language code; no match keeps the default choice.
    const struct {
        const char* option;
        int selected;
    } options[] = {{"-LANG:EN-us", 0}, {"-LANG:xo", 2}, {"-LANG:pt", 1}};
    // EN-us finds en-US at index 0, so case does not matter. xo finds the custom language at index
    // 2 by its language code, although it is not usable. pt matches nothing and leaves the
    // preselected index 1.
    for (const auto& c : options) {
        auto chosen = Manager({QString::fromUtf8(c.option)});
        chosen->SelectLanguageOption();
        EXPECT_EQ(chosen->SelectedIndex, c.selected) << c.option;
    }
}

TEST_F(SetupManagerTest, TheSilentSetupReportsEachFailureByItsExitCode)
{
    MakeSignedPackage(QStringLiteral("3.0.0.0"), false);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int exitCode;
    };
    // Each case takes away one thing and expects the code of that step: 1 for a missing list, 3
    // for an empty install path. The last changes nothing, so it gets as far as the package made
    // without a signature, which gives 4.
    const Case cases[] = {
        {"no language list", [&] { QFile::remove(dist_ + QStringLiteral("setup.dat")); }, 1},
        {"no install path", [&] { HandOver("InstallPath", QString()); }, 3},
        {"a package that does not verify", [] {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // List and path are written again in each round, because the first case deletes the list
        // and the second empties the path.
        WriteList({{kEnglish}});
        HandOver("InstallPath", QStringLiteral("/opt/tool"));
        c.prepare();
        auto manager = Manager({QStringLiteral("-SET")});
        manager->SelectLanguageOption();
        EXPECT_EQ(manager->Execute(), c.exitCode);
        manager->WriteHandOverResult();
        // The hand-over carries the exit code as decimal text in Error, while Install stays 0. The
        // program that started the silent setup can read the result there, as no box is shown.
        EXPECT_EQ(HandOverValue("Error"), QString::number(c.exitCode));
        EXPECT_EQ(HandOverValue("Install"), QStringLiteral("0"));
        EXPECT_TRUE(Calls(QStringLiteral("fakepkgtool")).isEmpty());
        EXPECT_TRUE(boxes_.isEmpty()) << "the silent setup shows no box";
    }

    // The package goes between the list's check and the setup.
    WriteList({{kEnglish}});
    auto manager = Manager({QStringLiteral("-SET")});
    // The manager was made while the package still existed, so the language is in its list; only
    // Execute notices the loss and ends with 2.
    QFile::remove(package_);
    EXPECT_EQ(manager->Execute(), 2);
}

TEST_F(SetupManagerTest, TheSilentSetupInstallsAnUpdateAndPassesTheToolsCodeOn)
{
    WriteList({{kEnglish}});
    MakeSignedPackage(QStringLiteral("3.1.0.0"));
    Installed(QStringLiteral("3.0.0.0"));
    HandOver("InstallPath", QStringLiteral("/opt/tool"));
    HandOver("Language", QStringLiteral("en"));
    // Makes the fake package tool end with 100, a code that must reach the caller unchanged, both
    // as the result of Execute and as the hand-over's Error.
    ScopedEnv code("FAKEPKGTOOL_EXIT", "100");
    auto manager = Manager({QStringLiteral("-SET")});
    manager->SelectLanguageOption();
    EXPECT_EQ(manager->Execute(), 100);
    manager->WriteHandOverResult();
    const QList<QStringList> calls = Calls(QStringLiteral("fakepkgtool"));
    ASSERT_EQ(calls.size(), 1);
    // The package is installed under the name ./Folvane Viewer.deb although it lies beside the
    // setup as an .msi file. The first element of the recorded call is left out of the comparison.
    EXPECT_EQ(calls.at(0).mid(1), (QStringList{QStringLiteral("install"), QStringLiteral("./Folvane Viewer.deb")}));
    EXPECT_EQ(HandOverValue("Error"), QStringLiteral("100"));
    EXPECT_EQ(HandOverValue("Reboot"), QStringLiteral("0"));
    EXPECT_EQ(HandOverValue("Install"), QStringLiteral("0"));
    // The finalisation's language stays for it; the tool's manuals wait for the service.
    QString language;
    KesReadInstallLangFile(language);
    EXPECT_EQ(language, QStringLiteral("0009"));
    EXPECT_FALSE(IncludeList().contains("/opt/tool/")) << "only an exit code 0 includes them";
}

TEST_F(SetupManagerTest, TheSilentSetupIncludesTheManualsWhenNoUpdateIsNeededOrTheServiceStays)
{
    WriteList({{kEnglish}});
    MakeSignedPackage(QStringLiteral("3.0.0.0"));
    HandOver("InstallPath", QStringLiteral("/opt/tool"));
    HandOver("ContentsPath", QStringLiteral("/opt/tool/manuals"));
    // Keeps the wait for the data-share service short, since the last case waits in vain for a
    // service that never goes away.
    OstRegWriteInteger(win::HKEY_LOCAL_MACHINE, KesSetupHandOverKey, QStringLiteral("DatSrvTimeout"), 1);
    const struct {
        const char* name;
        const char* installed;
        bool service;
        int exitCode;
    } cases[] = {
        {"equal version", "3.0.0.0", false, 0},
        {"equal version while the service runs", "3.0.0.0", true, 0},
        {"an update while the service stays", "2.9.0.0", true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is deleted so that each case has to write its entry itself and cannot pass on
        // the one before.
        QFile::remove(KesGetIOManager()->GetIncDocsFileName());
        Installed(QString::fromUtf8(c.installed));
        TestProcess service;
        if (c.service) {
            // The helper takes the window class and the mutex of the data-share service, so the
            // setup finds it just like the running service.
            ASSERT_TRUE(service.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer")),
                                      {QStringLiteral("--class"), KesLXDataServerClassName, QStringLiteral("--mutex"),
                                       KesLXDataServerClassName}));
            // Waiting for "ready" comes first, so that the helper is up before the manager looks
            // for the service.
            ASSERT_FALSE(service.WaitForLine(QStringLiteral("ready")).isEmpty());
        }
        auto manager = Manager({QStringLiteral("-SET")});
        manager->SelectLanguageOption();
        EXPECT_EQ(manager->Execute(), c.exitCode);
        EXPECT_TRUE(Calls(QStringLiteral("fakepkgtool")).isEmpty());
        // ContentsPath is taken rather than InstallPath and gets a closing slash. The literal is
        // split after the byte order mark because a hex escape takes in all hex digits that
        // follow, and the 1 would otherwise become part of \xBF.
        EXPECT_EQ(IncludeList(), QByteArray("\xEF\xBB\xBF" "1;/opt/tool/manuals/\r\n"));
        service.Kill();
    }
}

TEST_F(SetupManagerTest, TheUsersSetupInstallsThroughItsOwnElevatedStep)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the elevated step runs only as the superuser";
    WriteList({{kEnglish}});
    MakeSignedPackage(QStringLiteral("3.0.0.0"));
    // The real setup program has to lie in the distribution folder, since the elevated step starts
    // exactly that path again with -INSTALL:0009.
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("setup")), dist_ + QStringLiteral("setup")));
    auto manager = Manager();
    // These two values choose the path under test: not being the superuser sends the install
    // through the elevation tool, and StartedByUser stands for the Start button, which sets it in
    // the language window.
    manager->Superuser = false;
    manager->StartedByUser = true;
    EXPECT_EQ(manager->Execute(), 0);
    EXPECT_EQ(Calls(QStringLiteral("fakeelevate")),
              (QList<QStringList>{{dist_ + QStringLiteral("setup"), QStringLiteral("-INSTALL:0009")}}));
    ASSERT_EQ(Calls(QStringLiteral("fakepkgtool")).size(), 1);
    // The step's lines are in the user's install log; its language file is gone again.
    QString log;
    KesGetInstallLogFile(log);
    EXPECT_TRUE(ReadFile(log).contains("Package - Setting up folvane-viewer"));
    QString language;
    KesReadInstallLangFile(language);
    // An empty language shows that the file which the step needed was removed afterwards; in the
    // silent update above it stays.
    EXPECT_TRUE(language.isEmpty());

    // A package that does not verify is not started: message 103.
    MakeSignedPackage(QStringLiteral("3.0.0.0"), false);
    auto again = Manager();
    again->Superuser = false;
    again->StartedByUser = true;
    EXPECT_EQ(again->Execute(), 4);
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("not started")});
    // The count is still the one call of the first setup, so the package that failed to verify
    // never reached the tool.
    EXPECT_EQ(Calls(QStringLiteral("fakepkgtool")).size(), 1);
}

TEST_F(SetupManagerTest, ASecondSetupEndsAtOnceWhileTheSetupMutexIsHeld)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser makes the machine-wide setup mutex";
    WriteList({{kEnglish}});
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("setup")), dist_ + QStringLiteral("setup")));
    TestProcess holder;
    ASSERT_TRUE(holder.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer"))));
    ASSERT_FALSE(holder.WaitForLine(QStringLiteral("ready")).isEmpty());
    // The helper creates the mutex on this command and answers "held 1" once it owns it. Only then
    // may the second setup start, or it could get the mutex itself.
    ASSERT_TRUE(holder.SendLine(QStringLiteral("setup-create")));
    ASSERT_EQ(holder.WaitForLine(QStringLiteral("held")), QStringLiteral("held 1"));
    // The system keeps the low 8 bits of an exit code.
    EXPECT_EQ(RunProgram(dist_ + QStringLiteral("setup"), {QStringLiteral("-SET")}), KesSetupExitRunning & 0xFF);
    EXPECT_EQ(HandOverValue("Install"), QStringLiteral("<none>")) << "it touched nothing";
}

TEST_F(SetupManagerTest, AnEmptyListEndsWithTheBuiltInMessageInTheUsersLanguage)
{
    WriteList({});
    auto manager = Manager();
    EXPECT_EQ(manager->Execute(), 1);
    ASSERT_EQ(boxes_.size(), 1);
    // With no language in the list there is no text to take from setup.dat, so the message comes
    // from the program and follows the user's language.
    EXPECT_EQ(boxes_.at(0), KesGetNoLanguageText(OstGetUserLanguageKey()));
    // 17 is 0x11, the Windows number of Japanese as a primary language.
    EXPECT_TRUE(KesGetNoLanguageText(17).startsWith(QString::fromUtf8("Folvane Viewerのセットアップ")));
}

TEST_F(SetupManagerTest, AnIncludedFolderIsAddedThroughAWorkCopyAndTheServiceTakesItWithSetup)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString list = io->GetIncDocsFileName();
    ASSERT_TRUE(KesAddIncludeDocsFolder(QStringLiteral("/opt/a")));
    ASSERT_TRUE(KesAddIncludeDocsFolder(QStringLiteral("/opt/b/")));
    // Entries stay in the order of adding and each line starts with "1;". /opt/a gets the closing
    // slash it lacks, while /opt/b/ keeps its single one.
    EXPECT_EQ(ReadFile(list), QByteArray("\xEF\xBB\xBF" "1;/opt/a/\r\n1;/opt/b/\r\n"));
    // Neither the work copy nor the backup copy may remain beside the list once a folder has been
    // added.
    EXPECT_FALSE(QFile::exists(list + QStringLiteral(".w$$")));
    EXPECT_FALSE(QFile::exists(list + QStringLiteral(".b$$")));

    // The installed service, started with "SETUP", takes the list.
    MarkSuiteInstalled();
    ASSERT_TRUE(io->CreateLocalFolders(true, 0));
    const QString program = ScratchFolder() + QStringLiteral("/program/");
    ASSERT_TRUE(QDir().mkpath(program));
    WriteFile(program + QStringLiteral("lxreader"), "viewer");
    // The service is linked into the folder of the viewer that AppMain names, which is where the
    // start below is to find it.
    ASSERT_TRUE(QFile::link(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), program + QStringLiteral("lxdatsrv")));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                  program + QStringLiteral("lxreader"), true));
    ASSERT_TRUE(KesStartDataServerForSetup());
    const QString setupLog = io->GetLogsFolder() + QStringLiteral("lxdatsrv_setup.log");
    // First the service's own setup log must show the command SETUP, then incdocs.log must name
    // the folder. Both come from another process at its own pace, hence the waits of up to 30
    // seconds. On failure the logs are printed to show how far the service got.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(setupLog).contains("Command=SETUP"); }, 30000, WaitPump::Messages))
        << ReadFile(setupLog).toStdString() << QDir(io->GetLogsFolder()).entryList().join(QLatin1Char(' ')).toStdString()
        << ReadFile(io->GetLogsFolder() + QStringLiteral("lxdatsrv.log")).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(io->GetLogsFolder() + QStringLiteral("incdocs.log")).contains("/opt/a/"); },
                          30000, WaitPump::Messages));
    // A setup start stays until its work ends: ended here.
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(KesGetDatShareSrvWindowHandle(false), &pid);
    ASSERT_NE(pid, 0u);
    win::HPROCESS service = win::OpenProcess(pid);
    ASSERT_NE(service, nullptr);
    win::TerminateProcess(service, 1);
    // Waits for the real end of the service, so that it no longer uses the data root when the
    // fixture is taken down.
    EXPECT_EQ(win::WaitForSingleObject(service, 10000), win::WAIT_OBJECT_0);
    win::CloseHandle(service);
}

// Walks one window through refusal, a cancelled close, a viewer that will not end and finally a
// successful start; a second window then covers the confirmed cancel.
TEST_F(SetupManagerTest, TheLanguageWindowTakesAUsableLanguageOnlyOnceNoViewerRuns)
{
    WriteFile(package_, "package");
    WriteFile(dist_ + QStringLiteral("language.mst"), "signature");
    WriteList({{kEnglish}, {"clcd=\"x-own\" lgcd=\"xo\" lcid=\"7FFF\" langid=\"F001\" mtong=\"Own\" font=\"DejaVu Sans\""}});
    auto manager = Manager();
    TKesFOLSetup000 window(nullptr, *manager);
    window.Show();
    EXPECT_EQ(window.lstLANG->Count(), 2);
    EXPECT_EQ(window.lstLANG->GetItemHeight(), window.lstLANGCTRL->ItemHeight());
    EXPECT_EQ(window.GetCaption(), QStringLiteral("Folvane Viewer Setup"));
    EXPECT_EQ(window.btnSTART->GetCaption(), QStringLiteral("Start"));
    // Row 1 is the custom language without a locale. It is listed but must disable Start; going
    // back to row 0 enables it again.
    window.SelectRow(1);
    EXPECT_FALSE(window.btnSTART->GetEnabled()) << "a language without its locale cannot be chosen";
    window.SelectRow(0);
    EXPECT_TRUE(window.btnSTART->GetEnabled());

    // Closed without Start: asked first; No keeps the window and the choice.
    answer_ = win::IDNO;
    window.btnCANCEL->Click();
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("Quit?")});
    EXPECT_TRUE(window.GetVisible());
    EXPECT_EQ(manager->SelectedIndex, 0);

    // A viewer that runs: asked, and warned while it still runs.
    TestProcess viewer;
    // With --ignore-close the helper stays open when it is asked to close, which is what leads to
    // the second message below.
    ASSERT_TRUE(viewer.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer")),
                             {QStringLiteral("--class"), KesLXReaderClassName, QStringLiteral("--ignore-close")}));
    ASSERT_FALSE(viewer.WaitForLine(QStringLiteral("ready")).isEmpty());
    // Cancel on "still running" stops at once, with one box. OK makes the setup try to close the
    // viewer, and because that fails "viewer open" follows as the second box. Either way the
    // window stays and nothing is started.
    for (const int answer : {win::IDCANCEL, win::IDOK}) {
        boxes_.clear();
        answer_ = answer;
        window.btnSTARTClick();
        EXPECT_EQ(boxes_, answer == win::IDOK ? (QStringList{QStringLiteral("still running"), QStringLiteral("viewer open")})
                                             : QStringList{QStringLiteral("still running")});
        EXPECT_TRUE(window.GetVisible());
        EXPECT_FALSE(manager->StartedByUser);
    }
    viewer.Kill();
    ASSERT_TRUE(viewer.WaitForExit());

    // With the viewer gone the same click shows no box, records the user's start in the manager
    // and closes the window.
    boxes_.clear();
    window.btnSTARTClick();
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_TRUE(manager->StartedByUser);
    EXPECT_FALSE(window.GetVisible());
    EXPECT_EQ(manager->SelectedIndex, 0);

    // Cancelled and answered Yes: no setup, exit code 0.
    auto cancelled = Manager();
    TKesFOLSetup000 second(nullptr, *cancelled);
    second.Show();
    answer_ = win::IDYES;
    second.btnCANCEL->Click();
    EXPECT_FALSE(second.GetVisible());
    // Index -1 means that no language is chosen. Execute takes that as a cancelled setup and
    // returns 0 without calling the package tool.
    EXPECT_EQ(cancelled->SelectedIndex, -1);
    EXPECT_EQ(cancelled->Execute(), 0);
    EXPECT_TRUE(Calls(QStringLiteral("fakepkgtool")).isEmpty());
}

} // namespace

namespace {

// The user's own session, watched: the test looks at the progress window at the points
// the setup passes (the data-share service looked at again, the servers stopped).
class WatchedSession : public TLxSetupSession {
public:
    // Calls are passed on to this session, so the setup behaves as it does for a user; the hooks
    // only look on or step in just before.
    std::unique_ptr<TLxSetupSession> Real = KesNewUserSetupSession();
    std::function<void(int Call)> OnServiceLook;
    std::function<void()> OnStopServers;
    int ServiceLooks = 0;

    void CloseViewers() override { Real->CloseViewers(); }
    bool IsViewerOpen() override { return Real->IsViewerOpen(); }
    win::HWND DataServerWindow(bool& Running) override
    {
        // The hook runs before the real look. A test that ends the service inside it therefore
        // makes the very same look find no service. Looks are counted only while a hook is set.
        if (OnServiceLook)
            OnServiceLook(++ServiceLooks);
        return Real->DataServerWindow(Running);
    }
    void StopServers() override
    {
        // Runs before the servers are stopped. Execute is waiting in this call, so a test can
        // examine the window and send it converter reports in the middle of the setup.
        if (OnStopServers)
            OnStopServers();
        Real->StopServers();
    }
    void IncludeManuals(const QString& ContentsPath, const std::function<void(const QString&)>& Log) override
    {
        Real->IncludeManuals(ContentsPath, Log);
    }
};

// Adds to the setup fixture what the window tests need: the install log with a check of its order,
// and converter reports sent from a helper process.
class ProgressWindowTest : public SetupManagerTest {
protected:
    QByteArray InstallLog() const
    {
        QString log;
        KesGetInstallLogFile(log);
        return ReadFile(log);
    }
    // Whether the log holds Lines in this order.
    ::testing::AssertionResult LoggedInOrder(const QList<QByteArray>& Lines) const
    {
        const QByteArray log = InstallLog();
        qsizetype at = 0;
        // Each search goes on behind the start of the entry found last, so the order counts and
        // equal lines need separate entries. Only the beginning of an entry is compared:
        // "TKesFOLProgress000.FormShow 0x" matches whatever handle follows. Other entries may lie
        // in between.
        for (const QByteArray& line : Lines) {
            const QByteArray entry = QByteArray("[setup]") + line;
            const qsizetype found = log.indexOf(entry, at);
            if (found < 0)
                return ::testing::AssertionFailure() << "not logged in order: " << line.toStdString() << "\n"
                                                     << log.toStdString();
            at = found + line.size();
        }
        return ::testing::AssertionSuccess();
    }
    static QString Hex(win::HWND Window)
    {
        // Cut to 32 bits and padded to eight digits, the form in which the helper is given the
        // window.
        return QString::number(quint32(Window), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    }
    // The converter's report sent from another process; its answer.
    static QString Convert(TestProcess& Sender, win::HWND Window, int Code, int High, int Low)
    {
        // Both numbers travel in one value, High in the upper 16 bits and Low in the lower. A
        // report of 3 of 10 is sent as 3 * 65536 + 10 = 196618.
        Sender.SendLine(QStringLiteral("convmsg %1 %2 %3").arg(Hex(Window)).arg(Code).arg(High * 65536 + Low));
        return Sender.WaitForLine(QStringLiteral("answer"), 30000);
    }
};

TEST_F(ProgressWindowTest, TheSilentSetupShowsItsProgressWhileItWaitsAndInstallsAndFollowsTheConverter)
{
    WriteList({{kEnglish}});
    MakeSignedPackage(QStringLiteral("3.1.0.0"));
    Installed(QStringLiteral("3.0.0.0"));
    HandOver("InstallPath", QStringLiteral("/opt/tool"));
    TestProcess viewer, service, converter;
    ASSERT_TRUE(viewer.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer")),
                             {QStringLiteral("--class"), KesLXReaderClassName}));
    ASSERT_TRUE(service.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer")),
                              {QStringLiteral("--class"), KesLXDataServerClassName, QStringLiteral("--mutex"),
                               KesLXDataServerClassName}));
    ASSERT_TRUE(converter.Start(TestProcess::ProgramPath(QStringLiteral("setuppeer"))));
    // All three helpers must be ready before the setup starts, otherwise it could miss the viewer
    // or the service and skip the steps under test.
    for (TestProcess* peer : {&viewer, &service, &converter})
        ASSERT_FALSE(peer->WaitForLine(QStringLiteral("ready")).isEmpty());

    auto manager = Manager({QStringLiteral("-SET"), QStringLiteral("-LANG:en-US")});
    auto session = std::make_unique<WatchedSession>();
    // The manager takes over the session below; the reference stays usable for setting the hooks
    // as long as the manager keeps it.
    WatchedSession& watched = *session;
    manager->Session = std::move(session);
    // The window is made after the manager it refers to and so is destroyed before it. Making it
    // is enough for Execute to show it later.
    TKesFOLProgress000 window(nullptr, *manager);
    EXPECT_FALSE(window.GetVisible()) << "made, not shown";
    EXPECT_EQ(window.GetBorderStyle(), vcl::bsNone);
    EXPECT_EQ(window.GetFormStyle(), vcl::fsStayOnTop);
    EXPECT_EQ(window.ClientWidth(), 689);
    EXPECT_EQ(window.ClientHeight(), 162);
    EXPECT_EQ(window.barPROGRESS->GetMax(), 200);

    // The service still runs at the second look: the window waits with its picture.
    watched.OnServiceLook = [&](int Call) {
        // The first look finds the service and brings up the window; at the second the window can
        // be examined. Ending the service there lets the setup go on instead of waiting until its
        // time is over.
        if (Call != 2)
            return;
        EXPECT_TRUE(window.GetVisible());
        EXPECT_EQ(window.Kind(), 2);
        EXPECT_EQ(window.lblSTATUS->GetCaption(), QStringLiteral("Waiting for the data-share service to end."));
        EXPECT_TRUE(window.lblPROGRESS->GetCaption().isEmpty());
        EXPECT_TRUE(window.imgCAPA->GetVisible());
        // While waiting there is no progress to show, so the bar's timer is off and only the
        // picture is visible.
        EXPECT_FALSE(window.timPROG->GetEnabled());
        service.Kill();
        EXPECT_TRUE(service.WaitForExit());
    };
    // The servers are stopped while the window shows the setup; the converter reports.
    const QString file = QStringLiteral("/opt/engineering tool/manuals/series 4000/service manuals/english/"
                                        "Folvane Viewer service manual, revision 12.zip");
    watched.OnStopServers = [&] {
        EXPECT_EQ(window.Kind(), 0);
        EXPECT_EQ(window.lblSTATUS->GetCaption(), QStringLiteral("Folvane Viewer is being set up."));
        EXPECT_EQ(window.lblPROGRESS->GetCaption(), QStringLiteral("Please wait until the setup has finished."));
        EXPECT_FALSE(window.imgCAPA->GetVisible());
        EXPECT_TRUE(window.timPROG->GetEnabled()) << "the bar creeps on until the converter reports";

        // The handle is what the converter gets as its target; it is also part of the result
        // file's name below.
        const win::HWND handle = window.WindowHandle();
        // Code 2 carries position and total. With 3 of 10 the bar's maximum becomes the offset
        // plus 10 and its position the offset plus 3, and the timer stops because the converter
        // now drives the bar.
        EXPECT_EQ(Convert(converter, handle, 2, 3, 10), QStringLiteral("answer 0"));
        const int offset = window.ConverterOffset();
        EXPECT_EQ(window.barPROGRESS->GetMax(), offset + 10);
        EXPECT_EQ(window.barPROGRESS->GetPosition(), offset + 3);
        EXPECT_FALSE(window.timPROG->GetEnabled());
        EXPECT_EQ(window.lblSTATUS->GetCaption(), QStringLiteral("The manuals are being registered."));

        // The converter's file, shortened to the bar's width from the front.
        WriteFile(KesConvertResultFileName(QStringLiteral("RP"), handle), "\xEF\xBB\xBF" + file.toUtf8());
        EXPECT_EQ(Convert(converter, handle, 6, 0, 12), QStringLiteral("answer 0"));
        // Code 6 brings a new total of 12 but leaves the position where the last report put it, at
        // the offset plus 3.
        EXPECT_EQ(window.barPROGRESS->GetMax(), offset + 12);
        EXPECT_EQ(window.barPROGRESS->GetPosition(), offset + 3);
        const QString shown = window.lblPROGRESS->GetCaption();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/.../"))) << shown.toStdString();
        // Dropping the first four characters takes "/..." off and leaves a slash and the rest,
        // which has to be the unchanged end of the real path.
        EXPECT_TRUE(file.endsWith(shown.mid(4))) << shown.toStdString();
        EXPECT_LT(QFontMetrics(window.lblPROGRESS->Font()->ToQFont()).horizontalAdvance(shown),
                  window.barPROGRESS->GetWidth());
        // Checks the fixture itself: if the path fitted the bar, nothing would be shortened and
        // the checks above would be pointless.
        EXPECT_GE(QFontMetrics(window.lblPROGRESS->Font()->ToQFont()).horizontalAdvance(file),
                  window.barPROGRESS->GetWidth())
            << "the fixture's path must be too long for the bar";

        // Finished: the bar is full and the window closes by itself.
        EXPECT_EQ(Convert(converter, handle, 10, 0, 0), QStringLiteral("answer 0"));
        EXPECT_EQ(window.barPROGRESS->GetPosition(), window.barPROGRESS->GetMax());
        EXPECT_TRUE(WaitUntil([&] { return !window.GetVisible(); }, 30000, WaitPump::Messages));
    };
    // The hooks above run inside this call, so their checks have been made by the time it returns.
    EXPECT_EQ(manager->Execute(), 0);
    EXPECT_FALSE(viewer.WaitForLine(QStringLiteral("close")).isEmpty()) << "the viewer was closed";
    EXPECT_EQ(Calls(QStringLiteral("fakepkgtool")).size(), 1);
    // The log shows the whole course: waiting window, setup window, servers stopped, converter
    // finished, window closed by its timer, success.
    EXPECT_TRUE(LoggedInOrder({"ShowProgressDialog - 2",
                               "TKesFOLProgress000.FormShow 0x" + Hex(window.WindowHandle()).toLatin1(),
                               "ShowProgressDialog - 0", "ShowProgressDialog - Success", "Stop Servers",
                               "From DBCONV - LXDBCONV_MI_FINISHED", "TKesFOLProgress000.timPROGTimer - Finished",
                               "TKesFOLProgress000.FormClose", "InstallShield Setup Success ExitCode=0"}));
    EXPECT_FALSE(InstallLog().contains("[setup]HideProgressDialog")) << "the window had closed already";
}

TEST_F(ProgressWindowTest, TheWindowCreepsOnWithoutTheConverterAndIsHiddenAtTheEnd)
{
    // Nothing to install, no service: the window shows the setup and goes at the end.
    WriteList({{kEnglish}});
    MakeSignedPackage(QStringLiteral("3.0.0.0"));
    Installed(QStringLiteral("3.0.0.0"));
    HandOver("InstallPath", QStringLiteral("/opt/tool"));
    auto manager = Manager({QStringLiteral("-SET")});
    TKesFOLProgress000 window(nullptr, *manager);
    EXPECT_EQ(manager->Execute(), 0);
    EXPECT_FALSE(window.GetVisible());
    // The bar is filled at the end even though the setup was over long before the timer could have
    // moved it that far.
    EXPECT_EQ(window.barPROGRESS->GetPosition(), 200);
    EXPECT_TRUE(LoggedInOrder({"ShowProgressDialog - 0", "TKesFOLProgress000.FormShow 0x",
                               "ShowProgressDialog - Success", "Installation complete.",
                               "TKesFOLProgress000.FormClose", "HideProgressDialog"}));
    // Kind 2 is the wait for the service; without a running service it must not appear.
    EXPECT_FALSE(InstallLog().contains("ShowProgressDialog - 2"));

    // Shown again by itself: the bar creeps on, one step a tick, and stops at its end.
    auto again = Manager({QStringLiteral("-SET")});
    TKesFOLProgress000 creeping(nullptr, *again);
    EXPECT_TRUE(creeping.ShowProgressDialog(1));
    EXPECT_EQ(creeping.lblSTATUS->GetCaption(), QStringLiteral("The manuals are being registered."));
    EXPECT_TRUE(WaitUntil([&] { return creeping.barPROGRESS->GetPosition() == 200; }, 60000, WaitPump::Messages));
    // Gives the timer further chances to tick after the bar is full; the position must stay at 200
    // rather than run past the maximum.
    OstProcessMessages(10);
    EXPECT_EQ(creeping.barPROGRESS->GetPosition(), 200);
    EXPECT_TRUE(creeping.GetVisible()) << "only the converter's end closes it";
    creeping.HideProgressDialog();
    EXPECT_FALSE(creeping.GetVisible());

    // Without a window (the superuser's setup) the step is logged as not shown.
    QFile::remove(KesGetIOManager()->GetIncDocsFileName());
    // No window is made for this manager. The setup must still succeed and only log that the
    // progress could not be shown.
    auto windowless = Manager({QStringLiteral("-SET")});
    EXPECT_EQ(windowless->Execute(), 0);
    EXPECT_TRUE(InstallLog().contains("[setup]ShowProgressDialog - Error"));
}

// True as soon as one pixel's blue exceeds its red by more than 60. A grey pixel has equal parts
// and never counts, so the grey window gives false, as does an empty image.
bool HasBlue(const QImage& Image)
{
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QColor c = Image.pixelColor(x, y);
            if (c.blue() > c.red() + 60)
                return true;
        }
    return false;
}

// Has a host program show the window on a virtual display and checks the grabbed pixels, once for
// the setup (kind 0) and once for the wait (kind 2).
TEST_F(ProgressWindowTest, OnTheScreenItIsCentredFramedAndMovesItsPictureOnlyWhileWaiting)
{
    if (!XvfbDisplay::Available())
        GTEST_SKIP() << "no Xvfb";
    XvfbDisplay display;
    ASSERT_TRUE(display.Start(1280, 1024));
    WriteFile(package_, "package");
    WriteFile(dist_ + QStringLiteral("language.mst"), "signature");
    WriteList({{kEnglish}});
    TestProcess host;
    // The host draws through the xcb platform onto the virtual display, while this process only
    // sends it commands and grabs the screen.
    ASSERT_TRUE(host.Start(TestProcess::ProgramPath(QStringLiteral("progresshost")), {dist_ + QStringLiteral("setup")},
                           {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("FOLVANE_SETUP_TIME_PERCENT=10")}));
    ASSERT_FALSE(host.WaitForLine(QStringLiteral("ready"), 30000).isEmpty());
    const auto state = [&] {
        host.SendLine(QStringLiteral("state"));
        return host.WaitForLine(QStringLiteral("state"), 30000);
    };
    const QByteArray shots = qgetenv("FOLVANE_SETUP_SHOTS");
    for (const int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        host.SendLine(QStringLiteral("show %1").arg(kind));
        const QStringList shown = host.WaitForLine(QStringLiteral("shown"), 30000).split(QLatin1Char(' '));
        // The answer is the word "shown" followed by left, top, width and height; anything else
        // would make the numbers below meaningless.
        ASSERT_EQ(shown.size(), 5);
        const QRect bounds(shown.at(1).toInt(), shown.at(2).toInt(), shown.at(3).toInt(), shown.at(4).toInt());
        // Centred on 1280 by 1024, a window of 689 by 162 starts at 295, 431, as the division
        // drops the remainder. A window frame would change the size or the place.
        EXPECT_EQ(bounds, QRect((1280 - 689) / 2, (1024 - 162) / 2, 689, 162)) << "borderless and centred";
        if (kind == 0) {
            // The bar creeps on by itself.
            EXPECT_TRUE(WaitUntil([&] { return state().section(QLatin1Char('='), 1, 1).section(QLatin1Char(' '), 0, 0).toInt() >= 40; },
                                  60000));
        } else {
            EXPECT_TRUE(state().endsWith(QStringLiteral("timer=0 picture=1")));
        }
        // Drawn: the bar and the frame.
        QImage window;
        // Grabbing is repeated because drawing lags behind the answer "shown". The image kept in
        // window is the last one grabbed and is used again below.
        EXPECT_TRUE(WaitUntil(
            [&] {
                window = display.Grab().copy(bounds);
                // The raised frame: light at the top left, dark at the bottom right.
                const QRgb inside = window.pixel(10, 150);
                const QRgb corner = window.pixel(window.width() - 1, window.height() - 1);
                return window.pixel(300, 114) != inside && window.pixel(0, 0) != inside && qGray(corner) < 128;
            },
            30000));
        const QRect picture(24, 22, 32, 32);
        // The picture's place holds blue only in kind 2; in kind 0 the picture is hidden and the
        // background shows there.
        EXPECT_EQ(HasBlue(window.copy(picture)), kind == 2);
        if (kind == 2) {
            // The picture moves.
            const QImage first = window.copy(picture);
            EXPECT_TRUE(WaitUntil([&] { return display.Grab().copy(bounds).copy(picture) != first; }, 30000));
        }
        // Screenshots are saved only when FOLVANE_SETUP_SHOTS names a folder; the checks do not
        // depend on them.
        if (!shots.isEmpty())
            display.Grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/setup-progress-kind%1.png").arg(kind));
    }
    host.SendLine(QStringLiteral("hide"));
    EXPECT_FALSE(host.WaitForLine(QStringLiteral("hidden"), 30000).isEmpty());
}

TEST(ProgressPathTest, APathGivesUpItsLeadingFoldersUntilItFits)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetrics metrics(font);
    const QString path = QStringLiteral("/opt/tool/manuals/series/file.zip");
    // width is a text, not a number: its measured length in this font becomes the limit, so the
    // cases do not depend on pixel sizes.
    const struct {
        QString width;
        const char* shown;
    } cases[] = {
        {path, "/opt/tool/manuals/series/file.zip"},
        {QStringLiteral("/.../tool/manuals/series/file.zip"), "/.../manuals/series/file.zip"},
        {QStringLiteral("/.../series/file.zip"), "/.../file.zip"},
        {QStringLiteral("x"), "/.../file.zip"},
    };
    for (const auto& c : cases) {
        // A width of exactly that text is too narrow for it: the line must be narrower.
        const int width = c.width == path ? metrics.horizontalAdvance(path) + 1 : metrics.horizontalAdvance(c.width);
        EXPECT_EQ(KesShortenProgressPath(path, width, font), QLatin1String(c.shown)) << c.width.toStdString();
    }
    // A name without folders has nothing to give up and comes back unchanged, even at a width of
    // 1.
    EXPECT_EQ(KesShortenProgressPath(QStringLiteral("file.zip"), 1, font), QStringLiteral("file.zip"));
}

} // namespace
