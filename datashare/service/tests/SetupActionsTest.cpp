// The service's setup and database-update actions, called on the window in this process.

#include "ActionsFixture.h"

#include "LxDSFovModules.h"
#include "LxDataShareTaskCommandItem.h"

#include "kesLxFovIOManager.h"

#include "WinTime.h"
#include "WinWindows.h"

#include <QTimer>

namespace {

using Actions = std::vector<std::pair<win::WPARAM, win::LPARAM>>;

// A failed ASSERT_TRUE in here leaves only this helper, and the calling test goes on without its
// list. The local QFile closes when it goes out of scope, so the lines are on disk when the helper
// returns.
void WriteIncludeList(const QByteArray& Lines)
{
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    // QFile creates a missing file but not a missing folder, so the path comes first.
    QDir().mkpath(QFileInfo(list).absolutePath());
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Lines);
}

// Adds nothing to the fixture. Each test calls MakeService itself, so it can lay out files and
// environment values before the service exists.
class SetupActionsTest : public ActionsTest { };

TEST_F(SetupActionsTest, AfterSetupCurrentDataOnlyRestartTheModulesAndAnInclusionFollowsWhenListed)
{
    MakeService();
    // Both modes are switched on by hand, so that the two false values below show that the call
    // cleared them.
    service->SetupMode = true;
    service->InitialUpdateMode = true;
    service->SetupAfterUpdateDatabase(0);
    EXPECT_FALSE(service->SetupMode);
    EXPECT_FALSE(service->InitialUpdateMode);
    EXPECT_FALSE(service->UpdateDatabaseMode);
    EXPECT_EQ(service->ActionCount, 0);
    EXPECT_TRUE(PostedActions().empty());
    EXPECT_TRUE(KesIsMutexRunning(KesLXServerClassName)) << "the modules were started";
    EXPECT_TRUE(LogHas(QStringLiteral("SetupAfterUpdateDatabase - Start[LangID=0000]")));

    // The installer left a folder to include: the inclusion follows, with the tool flag.
    WriteIncludeList("0;/done\r\n1;/pending\r\n");
    // SetupMode was cleared by the first call and is set again, to show that this path leaves it
    // on. The argument travels with the posted action: 1 goes in and 400 is posted with 1.
    service->SetupMode = true;
    service->SetupAfterUpdateDatabase(1);
    EXPECT_TRUE(service->SetupMode) << "setup mode ends when the inclusion starts";
    EXPECT_TRUE(service->EngToolIncludeMode);
    EXPECT_EQ(PostedActions(), (Actions{{400, 1}}));
}

TEST_F(SetupActionsTest, DataOfTheOldLayoutAskForTheDatabaseUpdateFirst)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString root = io->GetDataRootFolder();
    // Without the refer file and with an index file under database/, the data root looks like the
    // old layout. The manager is reset afterwards, so that the service does not work with what was
    // read before these changes; the last check fetches the manager anew instead of using io.
    QFile::remove(io->GetReferFileName());
    QDir().mkpath(root + QStringLiteral("database"));
    WriteFile(root + QStringLiteral("database/lxindex.osql"), "old");
    KesResetIOManager();
    MakeService();
    service->SetupAfterUpdateDatabase(1);
    // The update, 300, is posted in place of the inclusion, 400, and again carries the argument 1.
    EXPECT_EQ(PostedActions(), (Actions{{300, 1}}));
    EXPECT_FALSE(KesIsMutexRunning(KesLXServerClassName)) << "the modules wait for the update";
    EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetReferFileName()));
}

TEST_F(SetupActionsTest, AnInclusionWithoutItsDatabaseFolderIsGivenUpAndAToolSetupEndsSoon)
{
    ScopedEnv wait("FOLVANE_LXDATSRV_SETUP_WAIT_MS", "0");
    MakeService();
    // This folder is never created, so each look at it logs ",Exists=False".
    ShareDocuments(ScratchFolder() + QStringLiteral("/no-such-share/"));
    service->EngToolIncludeMode = true;
    service->InitEngToolIncludeManuals(1);
    EXPECT_FALSE(service->UpdateDatabaseMode);
    EXPECT_FALSE(service->IncludeManualsMode);
    EXPECT_EQ(GetProgressWindow(), 0u);
    EXPECT_EQ(service->ExitDelay, 1);
    // win::Now() counts in days, so 2.0 / 86400.0 is two seconds: the exit time must already have
    // been moved close, not only the delay shortened.
    EXPECT_LT(service->ExitServiceTimeup, win::Now() + 2.0 / 86400.0);
    EXPECT_EQ(service->ActionCount, 0);
    const QStringList log = ServiceLogTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("InitEngToolIncludeManuals - NoShareDatabase")));
    EXPECT_TRUE(log.contains(QStringLiteral("InitEngToolIncludeManuals - Error Include Manuals")));
    EXPECT_TRUE(log.contains(QStringLiteral("EndEngToolIncludeManuals - No Include Manual Mode.")));
    EXPECT_EQ(log.filter(QStringLiteral(",Exists=False")).size(), 2) << "tried twice";
    // The copy step is logged once although the folder was looked for twice, so the second try
    // does not repeat it.
    EXPECT_EQ(log.filter(QStringLiteral("KesInstallCopyVersion=")).size(), 1);

    // Without the tool the service keeps its usual exit delay.
    service->EngToolIncludeMode = false;
    // The tool run above left the delay at 1, so it is put back to 30 before checking that this
    // run does not touch it.
    service->ExitDelay = 30;
    service->InitEngToolIncludeManuals(0);
    EXPECT_EQ(service->ExitDelay, 30);
}

TEST_F(SetupActionsTest, ASecondInclusionOnlyUpdatesTheStepsAndACancelDropsTheCommand)
{
    ScopedEnv wait("FOLVANE_LXDATSRV_SETUP_WAIT_MS", "0");
    WriteIncludeList("0;/one\r\n1;/two\r\n1;/three\r\n");
    MakeService();
    service->InitEngToolIncludeManuals(1);
    ASSERT_NE(GetProgressWindow(), 0u);
    EXPECT_TRUE(service->UpdateDatabaseMode);
    EXPECT_TRUE(service->IncludeManualsMode);
    EXPECT_TRUE(LogHas(QStringLiteral("InitEngToolIncludeManuals - Start Include Manuals")));
    EXPECT_EQ(GetProgressForm()->GetMessage(), QStringLiteral("Including manuals"));

    service->InitEngToolIncludeManuals(1);
    // The total counts every line of the list, also the one marked 0: with one line at 0 and two
    // at 1, the step is 2 of 3.
    EXPECT_EQ(GetProgressForm()->Model().StepText, QStringLiteral("Folder 2/3"));
    EXPECT_EQ(ServiceLogTexts().filter(QStringLiteral("Start Include Manuals")).size(), 1) << "nothing queued again";

    // The user confirmed Cancel before the command ran.
    TLxDataShareTaskCommandItem command(dstrcINCMANUAL, recmEXC_DOCUMENT, 1, 0, 0, 0, false, false);
    service->StartEngToolIncludeManuals(&command);
    EXPECT_FALSE(command.Cancelled);
    GetProgressForm()->Model().ConfirmCancel();
    service->StartEngToolIncludeManuals(&command);
    EXPECT_TRUE(command.Cancelled);
    EXPECT_FALSE(service->UpdateDatabaseMode);
    EXPECT_FALSE(service->IncludeManualsMode);

    // A normal end closes the progress window and names its command.
    service->IncludeManualsMode = true;
    service->EndEngToolIncludeManuals(&command);
    EXPECT_EQ(GetProgressWindow(), 0u);
    EXPECT_FALSE(service->IncludeManualsMode);
    EXPECT_TRUE(LogHas(QStringLiteral("EndEngToolIncludeManuals - Exists ACommand=dstrcINCMANUAL")));
}

TEST_F(SetupActionsTest, ShowModeHostsTheInstallersProgressWhileTheOwnerWaits)
{
    MakeService();
    // An owner that is no window: the service ends at once.
    service->ShowText = QStringLiteral("0.1.3.1");
    service->SetupShowDialog();
    EXPECT_TRUE(service->Closing);
    EXPECT_TRUE(LogHas(QStringLiteral("SetupShowDialog - Closed hOwner=00000000")));
    EXPECT_EQ(GetProgressWindow(), 0u);
    // The first call set Closing; left on, the check after the second call would prove nothing.
    service->Closing = false;

    const win::HWND owner = OpenViewer();
    // The handle is written in hexadecimal, and the last field, 409, comes back in the log as
    // LangID=0409.
    service->ShowText = QStringLiteral("%1.1.3.2.409").arg(quint64(owner), 0, 16);
    // These three start with the opposite of what is expected, so the test fails if the timer
    // never meets the progress window.
    bool ownerDisabled = false;
    QString message;
    bool cancelShown = true;
    QTimer finish;
    finish.setInterval(20);
    // SetupShowDialog returns only when its progress window is gone, so the window has to be
    // examined and closed from a timer that fires during the call. Ticks that come before the
    // window exists, or after it has closed, do nothing.
    QObject::connect(&finish, &QTimer::timeout, [&] {
        TKesLXDSProgress000* progress = GetProgressForm();
        if (!progress)
            return;
        ownerDisabled = !win::IsWindowEnabled(owner);
        message = progress->GetMessage();
        cancelShown = progress->CancelVisible() && progress->CancelButtonEnabled();
        CloseProgressWindow();
    });
    finish.start();
    service->SetupShowDialog();
    finish.stop();
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(message, QStringLiteral("Finishing the installation"));
    EXPECT_FALSE(cancelShown);
    EXPECT_TRUE(win::IsWindowEnabled(owner));
    EXPECT_TRUE(service->Closing);
    EXPECT_TRUE(LogHas(QStringLiteral("SetupShowDialog - Start[LangID=0409]")));
    EXPECT_TRUE(LogHas(QStringLiteral("SetupShowDialog - End")));
}

TEST_F(SetupActionsTest, TheDatabaseUpdateStopsTheModulesAndACancelClearsItsMode)
{
    MakeService();
    service->SetupMode = true;
    service->InitUpdateNewDatabase(1);
    EXPECT_TRUE(service->UpdateDatabaseMode);
    EXPECT_FALSE(service->SetupMode);
    // The reboot file exists while the modules are stopped for the update; its absence at the end
    // of the test shows that the stop was taken back.
    EXPECT_TRUE(QFile::exists(LxDSRebootFileName())) << "the modules were stopped for the update";
    ASSERT_NE(GetProgressWindow(), 0u);
    EXPECT_EQ(GetProgressForm()->GetMessage(), QStringLiteral("Updating\r\nNew version"));

    TLxDataShareTaskCommandItem command(dstrcDBUPDATE, 0, 1, 0, 0, 0, false, false);
    service->QueryCancelUpdateDatabase(&command);
    EXPECT_FALSE(command.Cancelled);
    GetProgressForm()->Model().ConfirmCancel();
    service->QueryCancelUpdateDatabase(&command);
    EXPECT_TRUE(command.Cancelled);
    EXPECT_FALSE(service->UpdateDatabaseMode);

    // The end with nothing to include: the modules come back and the window goes.
    service->UpdateDatabaseMode = true;
    service->EndUpdateNewDatabase(&command);
    EXPECT_FALSE(service->UpdateDatabaseMode);
    EXPECT_EQ(GetProgressWindow(), 0u);
    EXPECT_TRUE(KesIsMutexRunning(KesLXServerClassName));
    EXPECT_FALSE(QFile::exists(LxDSRebootFileName()));
    EXPECT_TRUE(PostedActions().empty());
}

} // namespace
