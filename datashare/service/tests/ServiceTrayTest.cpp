// What the service's tray shows while the shared folder changes state: the tip of each
// state, the balloon (never the same text twice in a row) and the message box.

#include "ServiceFixture.h"

#include "kesLxFolOwnerFile.h"

namespace {

using ServiceTrayTest = ServiceTest;

TEST_F(ServiceTrayTest, AnUnreachableThenUnusableShareShowsItsTipsAndOneBalloonForOneText)
{
    // The unreachable and the unusable share have the same balloon text here.
    InstallTexts(QStringLiteral("READDLG.DATSHA.DISP.ERROR=tip-unreachable\r\n"
                                "READDLG.DATSHA.DISP.CANNOT=tip-unusable\r\n"
                                "READDLG.DATSHA.BAL.ERROR=balloon-share-trouble\r\n"
                                "READDLG.DATSHA.BAL.NOTUSE=balloon-share-trouble\r\n"
                                "READDLG.DATSHA.MSGBOX10=Cannot reach %s.\r\n"
                                "READDLG.DATSHA.MSGBOX09=Cannot use the share."));
    TLxFovIOManager* io = KesGetIOManager();
    const QString share = ScratchFolder() + QStringLiteral("/share/");
    TLxFolReferParam* param = io->GetParam(0);
    param->Share = true;
    param->SetPath(share);
    param->Database = 1 << frdkDOCUMENT;
    ASSERT_TRUE(io->SaveReferFile(0));
    const QString script = ScratchFolder() + QStringLiteral("/boxes.txt");
    WriteFile(script, QByteArray());

    QStringList env = ShortTimes(60);
    env << QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script;
    StartService(env);
    ASSERT_TRUE(WaitForService());

    const auto tipFollowedBy = [](const QString& Text) {
        const QStringList texts = ServiceLogTexts();
        for (int i = 0; i + 1 < texts.size(); ++i)
            if (texts[i] == QLatin1String("TipDisp=Folvane Viewer") && texts[i + 1] == Text)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return tipFollowedBy(QStringLiteral("tip-unreachable")); }, kWaitMs,
                          WaitPump::Messages))
        << ServiceLog().toStdString();
    // The tray is set before the service logs the state it changed to.
    EXPECT_TRUE(WaitUntil(
        [] { return ServiceLogTexts().contains(QStringLiteral("MonitorChangeStatus - AStatus[dsnmErrorAccessShared]")); },
        kWaitMs, WaitPump::Messages));
    // The balloon follows the tip in the same pass of the monitor's notice.
    EXPECT_TRUE(WaitUntil([] { return ServiceLogTexts().contains(QStringLiteral("BallonMsg=balloon-share-trouble")); },
                          kWaitMs, WaitPump::Messages));

    // The share appears, made by this PC but not to be shared.
    ASSERT_TRUE(io->CreateSharedFolders(QString(), 0));
    TLxFolOwnerFile owner(io);
    owner.Guid = share + io->GetPCId();
    owner.CanShared = false;
    ASSERT_TRUE(owner.SaveToFile(io->GetSharedOwnerFileName(QString(), 0), true, 0));
    ASSERT_TRUE(WaitUntil([&] { return tipFollowedBy(QStringLiteral("tip-unusable")); }, kWaitMs, WaitPump::Messages))
        << ServiceLog().toStdString();
    EXPECT_TRUE(WaitUntil([] { return ServiceLogTexts().contains(QStringLiteral("TaskRetryNetwork")); }, kWaitMs,
                          WaitPump::Messages))
        << "an unusable share drops what this PC believed synchronised";
    EXPECT_EQ(ServiceLogTexts().count(QStringLiteral("BallonMsg=balloon-share-trouble")), 1)
        << "the second state's balloon has the text already shown";

    // Each state also told the user in a box, without waiting for the answer.
    QFile boxes(script + QStringLiteral(".log"));
    ASSERT_TRUE(WaitUntil([&] { return boxes.exists() && boxes.size() > 0; }, kWaitMs, WaitPump::Messages));
    ASSERT_TRUE(WaitUntil(
        [&] {
            boxes.open(QIODevice::ReadOnly);
            const QString log = QString::fromUtf8(boxes.readAll());
            boxes.close();
            return log.contains(QStringLiteral("Cannot reach ") + share) &&
                   log.contains(QStringLiteral("Cannot use the share."));
        },
        kWaitMs, WaitPump::Messages));
}

} // namespace
