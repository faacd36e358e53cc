// The language setup's window and the updater's user stage as a desktop user meets them:
// the real programs on a display of their own, run as a user who is not the superuser
// (the superuser's programs show no window). A test of the superuser runs them as
// "nobody", in a bundle handed to that user.

#include "JourneyDesktop.h"

#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "WinProcess.h"
#include "WinShell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

class SetupJourneyTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        QString error;
        ASSERT_TRUE(desktop_.Start(error)) << error.toStdString();
        top_ = QDir(Root()).absoluteFilePath(QStringLiteral(".."));
        programs_ = ScratchFolder() + QStringLiteral("/programs/");
        ASSERT_TRUE(QDir().mkpath(programs_ + QStringLiteral("language")));
        // The installed texts: the language list and a file for each language it names.
        const QDir texts(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language"));
        for (const QString& name : texts.entryList({QStringLiteral("language.xml"), QStringLiteral("*.dat")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(texts.filePath(name), programs_ + QStringLiteral("language/") + name));
        boxLog_ = ScratchFolder() + QStringLiteral("/boxes.log");
    }
    void TearDown() override
    {
        if (process_.hProcess) {
            win::TerminateProcess(process_.hProcess, 1);
            win::WaitForSingleObject(process_.hProcess, 10000);
            win::CloseHandle(process_.hProcess);
        }
        desktop_.Stop();
        FolvaneTest::TearDown();
    }

    // The machine's and the user's settings as the bundle's hive files.
    void WriteHive(const QString& File, const QByteArray& Keys)
    {
        QDir().mkpath(QFileInfo(File).path());
        WriteFile(File, "FOLVANE HIVE 1\n" + Keys);
    }
    QString UserHome() const
    {
        const QString user = ::geteuid() == 0 ? QStringLiteral("nobody") : QString::fromLocal8Bit(qgetenv("USER"));
        return Root() + QStringLiteral("/home/") + user;
    }
    // Starts Program on the desktop as a user who is not the superuser.
    bool Start(const QString& Program, const QStringList& Environment = {})
    {
        QStringList env = QProcess::systemEnvironment();
        env << QStringLiteral("DISPLAY=") + desktop_.Display() << QStringLiteral("QT_QPA_PLATFORM=xcb")
            << QStringLiteral("LANG=C.UTF-8") << QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxLog_ << Environment;
        win::ProcessStart start;
        start.program = Program;
        start.environment = env;
        start.detachStreams = true;
        if (::geteuid() != 0)
            return win::CreateProcess(start, &process_);
        // Everything of the test becomes the user's.
        if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:"), top_}) != 0)
            return false;
        ScopedEnv user("FOLVANE_SESSION_USER", "nobody");
        return win::CreateProcessAsSessionUser(start, &process_);
    }
    // The main form of the updater, never seen, is titled "Folvane Viewer Updater".
    quint32 WaitForWindow(const QString& Title)
    {
        quint32 window = 0;
        WaitUntil([&] { return (window = desktop_.FindWindow(process_.dwProcessId, Title, true)) != 0; }, 30000);
        return window;
    }
    int WaitForEnd()
    {
        if (win::WaitForSingleObject(process_.hProcess, 30000) != win::WAIT_OBJECT_0)
            return -1;
        win::DWORD code = 0;
        win::GetExitCodeProcess(process_.hProcess, &code);
        win::CloseHandle(process_.hProcess);
        process_ = win::PROCESS_INFORMATION();
        return int(code);
    }
    // The texts of the boxes that were answered, in order.
    QStringList Boxes() const
    {
        QStringList texts;
        for (const QString& line : QString::fromUtf8(ReadFile(boxLog_)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            texts << line.section(QLatin1Char('\t'), 3, 3).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        return texts;
    }

    JourneyDesktop desktop_;
    win::PROCESS_INFORMATION process_;
    QString top_, programs_, boxLog_;
};

TEST_F(SetupJourneyTest, TheUserPicksALanguageAndQuitsTheSetupOnlyOnceAsked)
{
    const QString dist = ScratchFolder() + QStringLiteral("/dist/");
    ASSERT_TRUE(QDir().mkpath(dist));
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("setup")), dist + QStringLiteral("setup")));
    WriteFile(dist + QStringLiteral("Folvane Viewer.msi"), "package");
    WriteFile(dist + QStringLiteral("Folvane Viewer.msi.sig"), "signature");
    const QByteArray items = "<item name=\"file\" value=\"Folvane Viewer.msi\"/><item name=\"102\" value=\"Quit?\"/>";
    WriteFile(dist + QStringLiteral("setup.dat"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<language>\r\n"
              "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0009\" mtong=\"English\" font=\"DejaVu Sans\">" +
                  items +
                  "<item name=\"101\" value=\"Choose the language of Folvane Viewer and click Start.\"/>"
                  "<item name=\"title\" value=\"Folvane Viewer Setup\"/><item name=\"start\" value=\"Start\"/>"
                  "<item name=\"cancel\" value=\"Cancel\"/></lang>\r\n"
                  "<lang clcd=\"de-DE\" lgcd=\"de\" lcid=\"0407\" langid=\"0007\" mtong=\"Deutsch\" font=\"DejaVu Sans\">" +
                  items +
                  "<item name=\"101\" value=\"W\xc3\xa4hlen Sie die Sprache und klicken Sie auf Start.\"/>"
                  "<item name=\"title\" value=\"Folvane Viewer Installation\"/><item name=\"start\" value=\"Start\"/>"
                  "<item name=\"cancel\" value=\"Abbrechen\"/></lang>\r\n</language>\r\n");
    // The question's answers: No first, then Yes.
    const QString answers = ScratchFolder() + QStringLiteral("/answers.txt");
    WriteFile(answers, "IDNO\nIDYES\n");
    ASSERT_TRUE(Start(dist + QStringLiteral("setup"), {QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + answers}));
    ASSERT_NE(WaitForWindow(QStringLiteral("Folvane Viewer Setup")), 0u);

    // The second row: the window speaks that language.
    const QRect client = desktop_.WindowRect(WaitForWindow(QStringLiteral("Folvane Viewer Setup")));
    desktop_.Click(client.topLeft() + QPoint(80, 62 + 2 + 20 + 10));
    const quint32 german = WaitForWindow(QStringLiteral("Folvane Viewer Installation"));
    ASSERT_NE(german, 0u);
    desktop_.SaveShot(QStringLiteral("setup-language-window"));

    // Cancel asks; No keeps the window, Yes ends the setup without installing.
    const QPoint cancel = client.topLeft() + QPoint(352 + 46, 222 + 13);
    desktop_.Click(cancel);
    EXPECT_TRUE(WaitUntil([&] { return Boxes().size() == 1; }, 30000));
    EXPECT_NE(desktop_.FindWindow(process_.dwProcessId, QStringLiteral("Folvane Viewer Installation"), true), 0u);
    desktop_.Click(cancel);
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_EQ(Boxes(), (QStringList{QStringLiteral("Quit?"), QStringLiteral("Quit?")}));
}

TEST_F(SetupJourneyTest, TheUpdatersUserStageCannotBeClosedWhileItWorksAndReportsAStepThatDidNotStart)
{
    // The user stage runs from the installation folder, beside the launcher; the
    // installed updater it starts is a stand-in that waits until the test lets it end.
    const QString stage = ScratchFolder() + QStringLiteral("/stage/");
    ASSERT_TRUE(QDir().mkpath(stage));
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("lxupdate")), stage + QStringLiteral("lxupdate")));
    WriteFile(stage + QStringLiteral("FolvaneViewer"), "launcher");
    WriteFile(programs_ + QStringLiteral("lxreader"), "viewer");
    const QString go = ScratchFolder() + QStringLiteral("/go");
    WriteFile(programs_ + QStringLiteral("lxupdate"),
              "#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(go) + "' ]; do sleep 0.1; done\n");
    const QString standIn = programs_ + QStringLiteral("lxupdate");
    QFile::setPermissions(standIn, QFile::permissions(standIn) | QFileDevice::ExeOwner | QFileDevice::ExeOther);
    WriteHive(Root() + QStringLiteral("/etc/HKLM.reg"),
              "[Software\\HARVENKO\\Folvane Viewer]\n\"AppMain\"=sz:\"" + QFile::encodeName(programs_) +
                  "lxreader\"\n[Software\\HARVENKO\\Folvane Viewer\\Setup]\n\"ElevationCommand\"=sz:\"/usr/bin/env\"\n");
    WriteHive(UserHome() + QStringLiteral("/HKCU.reg"),
              "[Software\\HARVENKO\\Folvane Viewer]\n\"UpdateMode\"=dword:00000001\n");
    const QString dataRoot = Root() + QStringLiteral("/ProgramData/PELTRON/Folvane Viewer/");
    WriteFile(dataRoot + QStringLiteral("update/Folvane Viewer.msi"), "package");
    const QString answers = ScratchFolder() + QStringLiteral("/answers.txt");
    WriteFile(answers, "IDOK\n");
    ASSERT_TRUE(Start(stage + QStringLiteral("lxupdate"), {QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + answers}));
    const quint32 dialog = WaitForWindow(QStringLiteral("Folvane Viewer Update"));
    ASSERT_NE(dialog, 0u);
    const QString log = dataRoot + QStringLiteral("logs/lxupdate.log");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).contains("User.ExecuteUpdater Start"); }, 30000));
    desktop_.SaveShot(QStringLiteral("updater-user-stage"));

    // The close box of its frame: refused while the stage works.
    const QRect client = desktop_.WindowRect(dialog);
    desktop_.Click(QPoint(client.right() - 10, client.top() - 11));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).contains("TKesLXUpdaterUser000.CloseQuery - Refused"); }, 30000));
    EXPECT_EQ(desktop_.FindWindow(process_.dwProcessId, QStringLiteral("Folvane Viewer Update"), true), dialog);

    // The step ends without a word, as a refused elevation does.
    WriteFile(go, "");
    EXPECT_EQ(WaitForEnd(), 0);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes().at(0).startsWith(QStringLiteral("The update program could not be started")))
        << Boxes().at(0).toStdString();
    // The language texts went to the update folder; the request has ended.
    EXPECT_TRUE(QFile::exists(dataRoot + QStringLiteral("update/0009.dat")));
    EXPECT_FALSE(ReadFile(UserHome() + QStringLiteral("/HKCU.reg")).contains("UpdateMode"));
}

} // namespace
