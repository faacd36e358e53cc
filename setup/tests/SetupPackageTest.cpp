/*
 * Checks that a package reaches the package tool only when its signature matches the given
 * keyring, and that few installer names are accepted. The fixture prepares a keyring and an update
 * folder, the tests place a package and its signature there, and Install runs the function under
 * test while gathering its log. What the tool was asked to do is then read from the calls the fake
 * tools recorded.
 */
#include "SetupTestSupport.h"

#include "kesLxSetupPackage.h"

#include "LxSetupLanguageCollection.h"

#include <QDir>
#include <QFile>

namespace {

class SetupPackageTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        UseFakeTools();
        keys = ScratchFolder() + QStringLiteral("/keys");
        update = Root() + QStringLiteral("/update");
        package = update + QStringLiteral("/Folvane Viewer.msi");
        signature = update + QStringLiteral("/language.mst");
        // A fatal failure here keeps GoogleTest from running the test body, so no test works with
        // a missing keyring or folder.
        ASSERT_TRUE(MakeKeyring(keys));
        ASSERT_TRUE(QDir().mkpath(update));
    }

    TKesPackageInstall Install(QStringList& Log, win::DWORD& ExitCode)
    {
        // The callback appends to the caller's list, so the log can be searched once the call
        // returns.
        return KesInstallSetupPackage(package, signature, keys + QStringLiteral("/folvane-keyring.gpg"),
                                      [&](const QString& Text) { Log.append(Text); }, ExitCode, nullptr);
    }

    QString keys, update, package, signature;
};

TEST_F(SetupPackageTest, APackageThatIsNotSignedByTheKeyringNeverReachesThePackageTool)
{
    const QString stranger = ScratchFolder() + QStringLiteral("/stranger");
    ASSERT_TRUE(MakeKeyring(stranger));
    struct Case {
        const char* name;
        // Returns void because ASSERT_TRUE may only be used in such functions.
        std::function<void()> prepare;
        TKesPackageInstall expected;
    };
    const Case cases[] = {
        {"no signature", [] {}, kpiUnsigned},
        {"signed by a stranger", [&] { ASSERT_TRUE(Sign(stranger, package, signature)); }, kpiUnsigned},
        {"changed after signing",
         [&] {
             // The signature fits the package as it was, so the one byte appended next is enough
             // to make it invalid.
             ASSERT_TRUE(Sign(keys, package, signature));
             QFile file(package);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x");
         },
         kpiUnsigned},
        {"a signature that is no signature", [&] { WriteFile(signature, "not a signature"); }, kpiUnsigned},
        {"no package",
         [&] {
             ASSERT_TRUE(Sign(keys, package, signature));
             QFile::remove(package);
         },
         kpiMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are cleared so that a signature from the previous case cannot decide this
        // one.
        QFile::remove(package);
        QFile::remove(signature);
        ASSERT_TRUE(MakePackage(package, QStringLiteral("2.0.0.0")));
        c.prepare();
        const QByteArray before = ReadFile(package);
        QStringList log;
        // Starts at 99 so that the check for 0 shows the call itself has set it.
        win::DWORD exitCode = 99;
        EXPECT_EQ(Install(log, exitCode), c.expected);
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(Calls(QStringLiteral("fakepkgtool")).isEmpty());
        // The files stay for another attempt.
        EXPECT_EQ(ReadFile(package), before);
        // Three of the five cases get here; without a signature file no verify line is demanded.
        if (c.expected == kpiUnsigned && QFile::exists(signature)) {
            EXPECT_TRUE(log.contains(QStringLiteral("Package - Verify(") + keys +
                                     QStringLiteral("/folvane-keyring.gpg)=False")))
                << log.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(SetupPackageTest, ASignedPackageIsInstalledFromACopyOfItsOwnWithTheToolsExitCode)
{
    ASSERT_TRUE(MakePackage(package, QStringLiteral("2.1.0.7")));
    ASSERT_TRUE(Sign(keys, package, signature));
    EXPECT_EQ(KesGetPackageVersion(package), QStringLiteral("2.1.0.7"));
    // Makes the fake tool fail with 3. The result is still kpiRan, since it tells that the tool
    // ran, not how it ended.
    ScopedEnv code("FAKEPKGTOOL_EXIT", "3");
    QStringList log;
    win::DWORD exitCode = 0;
    ASSERT_EQ(Install(log, exitCode), kpiRan);
    EXPECT_EQ(exitCode, 3u);
    const QList<QStringList> calls = Calls(QStringLiteral("fakepkgtool"));
    ASSERT_EQ(calls.size(), 1);
    // The first entry is the folder the tool ran in, the other two are its arguments.
    ASSERT_EQ(calls.at(0).size(), 3);
    EXPECT_EQ(calls.at(0).mid(1), (QStringList{QStringLiteral("install"), QStringLiteral("./Folvane Viewer.deb")}));
    // The tool ran in a folder that only this process can write, now gone again.
    const QString folder = calls.at(0).at(0);
    EXPECT_FALSE(folder.startsWith(update));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The private folder is gone by now, so the content is compared through the copy kept under
    // Root().
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("/fakepkgtool.package")), ReadFile(package));
    EXPECT_TRUE(log.contains(QStringLiteral("Package - Setting up folvane-viewer")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Package - ExitCode=3")));
}

TEST_F(SetupPackageTest, OnlyTheSystemsInstallerMayBeNamedBySetupDat)
{
    // Case is ignored, and an empty name passes. A path is refused even when it ends in an
    // accepted name: "apt-get" passes, "/tmp/apt-get" does not.
    const struct {
        const char* exefile;
        bool accepted;
    } cases[] = {{"", true},          {"msiexec.exe", true},    {"MSIEXEC.EXE", true}, {"apt-get", true},
                 {"dpkg", true},      {"setup.sh", false},      {"/tmp/apt-get", false}, {"..\\msiexec.exe", false},
                 {"sh", false}};
    for (const auto& c : cases) {
        TLxSetupLanguageCollection setup;
        setup.ExeFile = QString::fromUtf8(c.exefile);
        EXPECT_EQ(KesIsSetupProgramAccepted(setup), c.accepted) << c.exefile;
    }
}

} // namespace
