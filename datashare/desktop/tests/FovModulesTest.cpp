// The stop and the restart of the suite's modules, against the real web and database
// servers.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "SuiteServers.h"
#include "WaitUntil.h"

#include "LxDSFovModules.h"

#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Each test starts with the suite marked as installed and an empty index file in place. The
// servers are real processes, so whatever a test leaves running is ended in TearDown.
class FovModulesTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        // The local index database, so that the start does not wait for it.
        const QString index = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        // Opening a file for writing creates the file but not its folder, so the path has to exist
        // first.
        QDir().mkpath(QFileInfo(index).absolutePath());
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT as well, so a server left by a broken test does not hold its
        // mutex into the next one.
        StopSuiteServers();
        FolvaneIOManagerTest::TearDown();
    }
    // The mutex is one sign of a running server and its window another; the stop test checks both.
    static bool WebRuns() { return KesIsMutexRunning(KesLXServerClassName); }
    static bool DBRuns() { return KesIsMutexRunning(KesLXDBServerClassName); }
};

TEST_F(FovModulesTest, AStopWithNothingRunningWritesTheMarker)
{
    TLxDSModuleState state;
    // Set beforehand to show that the stop clears it.
    state.ViewerSeen = true;
    StopFovModules(state, true);
    EXPECT_FALSE(state.ViewerSeen);
    QFile reboot(LxDSRebootFileName());
    ASSERT_TRUE(reboot.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(reboot.readAll());
    // The pattern is tied to the end only: other text may stand before the date and time, but
    // nothing except a final newline may follow them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(text).hasMatch())
        << text.toStdString();
    const QFileDevice::Permissions mode = reboot.permissions();
    EXPECT_FALSE(mode & (QFileDevice::ReadOther | QFileDevice::WriteOther)) << "the marker is not for everyone";
    EXPECT_TRUE(mode & QFileDevice::ReadGroup) << "the suite's group reads it";
    EXPECT_GT(state.ExitServiceTimeup, 0.0);
}

TEST_F(FovModulesTest, TheServersStopAndComeBackAndTheMarkerGoes)
{
    // The web server starts the database server itself, as in the suite.
    ASSERT_TRUE(KesStartServer(false));
    // Both windows must exist before the stop, or it could run while the database server is still
    // starting.
    ASSERT_TRUE(WaitUntil(
        [] { return KesFindClassWindow(KesLXServerClassName) && KesFindClassWindow(KesLXDBServerClassName); }, 20000,
        WaitPump::Messages));

    TLxDSModuleState state;
    int conversionPolls = 0;
    // Answers true on calls 1 and 2 and false on call 3. Exactly three polls therefore mean that
    // the stop waited for the end of the conversion and did not ask again.
    state.ExistsDBConvert = [&] { return ++conversionPolls < 3; };
    StopFovModules(state, true);
    EXPECT_FALSE(WebRuns());
    EXPECT_FALSE(DBRuns());
    EXPECT_EQ(KesFindClassWindow(KesLXServerClassName), 0u);
    EXPECT_EQ(KesFindClassWindow(KesLXDBServerClassName), 0u);
    EXPECT_EQ(conversionPolls, 3) << "the stop waits for the registered conversion";
    EXPECT_TRUE(QFile::exists(LxDSRebootFileName()));

    // The same state object goes from the stop to the start, which has to clear the restarting
    // flag and remove the marker written above.
    StartFovModules(state, false);
    EXPECT_TRUE(WebRuns());
    EXPECT_TRUE(DBRuns());
    EXPECT_FALSE(state.ModulesRestarting);
    EXPECT_FALSE(QFile::exists(LxDSRebootFileName()));
}

} // namespace
