// What the users of the PCs of one share are told when the share cannot take their work:
// which PC holds the lock that keeps them waiting and since when, and that the share's
// disk is full.

#include "MultiPCFixture.h"

#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

// lxdbconv's exit code for a full disk, of the data folder or of the share.
constexpr int kConverterDiskFull = 113;

class MultiPCNoticeTest : public MultiPCFixture {
protected:
    void PCsStopped() override
    {
        if (!mounted_.isEmpty()) {
            QProcess umount;
            umount.start(QStringLiteral("umount"), {QStringLiteral("-l"), mounted_});
            umount.waitForFinished(20000);
        }
    }


    // The share on a small file system of its own; false where it cannot be mounted.
    bool MountSmallShare()
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=2m,mode=0777"), QStringLiteral("tmpfs"), Share(0)});
        if (!mount.waitForFinished(20000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            return false;
        mounted_ = Share(0);
        return true;
    }

    // Fills the share's file system up to Leave bytes.
    void FillShare(qint64 Leave)
    {
        QFile filler(Share(0) + QStringLiteral("filler"));
        ASSERT_TRUE(filler.open(QIODevice::Append));
        const QByteArray block(4096, 'x');
        while (QStorageInfo(Share(0)).bytesAvailable() > Leave)
            if (filler.write(block) != block.size() || !filler.flush())
                break;
        filler.close();
    }

    // The tips of Pc's tray as its service logged them, their lines joined by "|" (a
    // text of several lines is logged as numbered lines).
    static QStringList Tips(PC& Pc)
    {
        QStringList tips;
        bool open = false;
        for (const QString& line : PcLog(Pc, QStringLiteral("lxdatsrv.log")).split(QStringLiteral("\r\n"))) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() < 5)
                continue;
            const QString text = fields.mid(4).join(u'\t');
            if (text.startsWith(QLatin1String("TipDisp="))) {
                tips << text.mid(8);
                open = fields[3].isEmpty() || fields[3] == QLatin1String("(1)");
            } else if (open && fields[3].startsWith(u'(') && fields[3] != QLatin1String("(1)")) {
                tips.last() += u'|' + text;
            } else {
                open = false;
            }
        }
        return tips;
    }

    QString mounted_;
};

TEST_F(MultiPCNoticeTest, APCWaitingForAKilledHoldersLockNamesThatPCAndSinceWhenItHoldsIt)
{
    texts_ = "READDLG.DATSHA.DISP.WAITLOCK=waiting for %h (%u) since %t";
    auto pcs = StartPCs(2);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    const int bookmark = recmAST_BOOKMARK;

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_EQ(Answer(a, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    ASSERT_TRUE(Holds(a, bookmark));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // A dies with the lock: its service and its programs are gone at once.
    a.service.Kill();
    a.driver.Kill();

    ASSERT_EQ(Answer(b, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    QString note;
    static const QRegularExpression waiting(QStringLiteral("waiting for PCA \\(userPCA\\) since (\\S+ \\S+)"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const QString& tip : Tips(b)) {
                const QRegularExpressionMatch m = waiting.match(tip);
                if (m.hasMatch()) {
                    note = m.captured(1);
                    return true;
                }
            }
            return false;
        },
        kWaitMs))
        << "B's tray names the holder: " << qPrintable(Tips(b).join(u' '));
    const QDateTime since = QDateTime::fromString(note, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    EXPECT_TRUE(since.isValid() && since >= before && since <= after)
        << "the time A took the lock: " << qPrintable(note);
    EXPECT_NE(Answer(b, QStringLiteral("STATUS %1").arg(bookmark)), 40) << "B still waits: the times stand";

    // B's wait dialog says the same. FOLVANE_NOTICE_SHOT names a picture of it to take
    // (on the display that DISPLAY names).
    const QString shot = qEnvironmentVariable("FOLVANE_NOTICE_SHOT");
    const QString texts = ScratchFolder() + QStringLiteral("/dialog.dat");
    {
        QFile out(texts);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\xEF\xBB\xBF[begin]\r\nREADDLG.QUERYWAIT.WAITMSG=Another PC is using the shared library.\r\n"
                  "READDLG.QUERYWAIT.PCNAME=PC: \r\nREADDLG.QUERYWAIT.USRNAME=User: \r\n"
                  "READDLG.QUERYWAIT.SINCE=Holds it since: \r\nREADDLG.QUERYWAIT.CANCEL=Cancel\r\n[end]\r\n");
    }
    TestProcess dialog;
    QStringList env = b.env;
    if (!shot.isEmpty())
        env << QStringLiteral("QT_QPA_PLATFORM=xcb");
    ASSERT_TRUE(dialog.Start(TestProcess::ProgramPath(QStringLiteral("waitdlghelper")), {}, env));
    ASSERT_FALSE(dialog.WaitForLine(QStringLiteral("READY")).isEmpty());
    ASSERT_EQ(DriverAsk(dialog, QStringLiteral("TEXTS\t") + texts), QStringLiteral("TEXTS 1"));
    dialog.SendLine(QStringLiteral("OPEN 0 %1 0").arg(bookmark));
    ASSERT_FALSE(dialog.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty());
    const QString holder = QStringLiteral("PC: PCA|User: userPCA|Holds it since: ") + note;
    QString message;
    EXPECT_TRUE(WaitUntil([&] { return (message = DriverAsk(dialog, QStringLiteral("MESSAGE"))).contains(holder); }, kWaitMs))
        << qPrintable(message);
    if (!shot.isEmpty()) {
        EXPECT_EQ(DriverAsk(dialog, QStringLiteral("SHOT\t") + shot), QStringLiteral("SHOT 1"));
    }
    EXPECT_EQ(DriverAsk(dialog, QStringLiteral("CANCEL")), QStringLiteral("CANCEL 1"));
    EXPECT_FALSE(dialog.WaitForLine(QStringLiteral("RESULT"), kWaitMs).isEmpty());
    dialog.Kill();
}

TEST_F(MultiPCNoticeTest, WithTheSharesDiskFullTheConverterEndsAndEveryPCsUserIsTold)
{
    if (!MountSmallShare())
        GTEST_SKIP() << "a small file system for the share cannot be mounted here (mount needs root)";
    const QString boxes = ScratchFolder() + QStringLiteral("/boxes.log");
    texts_ = "READDLG.DATSHA.DISP.FULL=tip-share-full\r\nREADDLG.DATSHA.BAL.FULL=balloon-share-full\r\n"
             "READDLG.DATSHA.SHAREFULL=The disk of %s is full.";
    auto pcs = StartPCs(2, {QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxes});
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    const QStringList packages = SamplePackages();
    ASSERT_FALSE(packages.isEmpty());
    FillShare(8 * 1024);

    // The converter is told that the share cannot take the manual, and ends saying so.
    EXPECT_EQ(Register(a, packages.first()), kConverterDiskFull)
        << "A's converter ends: " << qPrintable(PcLog(a, QStringLiteral("lxdbconv.log")));
    for (PC* pc : pcs) {
        EXPECT_TRUE(WaitUntil([&] { return Tips(*pc).join(u' ').contains(QLatin1String("tip-share-full")); }, kWaitMs))
            << qPrintable(pc->name) << "'s tray says so: " << qPrintable(Tips(*pc).join(u' '));
        EXPECT_TRUE(PcLog(*pc, QStringLiteral("lxdatsrv.log")).contains(QLatin1String("BallonMsg=balloon-share-full")));
    }
    {
        QFile log(boxes);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString shown = QString::fromUtf8(log.readAll());
        EXPECT_EQ(shown.count(QStringLiteral("The disk of ") + Share(0) + QStringLiteral(" is full.")), 2)
            << "one box on each PC: " << qPrintable(shown);
    }

    // Once room is made the documents are free and the same package comes into the share.
    ASSERT_TRUE(QFile::remove(Share(0) + QStringLiteral("filler")));
    for (PC* pc : pcs)
        EXPECT_TRUE(WaitUntil([&] { return PcLog(*pc, QStringLiteral("lxdatsrv.log")).contains(QLatin1String("ShareFull - End")); },
                              kWaitMs))
            << qPrintable(pc->name);
    EXPECT_NE(Answer(b, QStringLiteral("STATUS %1").arg(recmEXC_DOCUMENT)), 40);
    ASSERT_EQ(Register(a, packages.first()), 0) << qPrintable(PcLog(a, QStringLiteral("lxdbconv.log")));
    EXPECT_EQ(Manuals(a, true).size(), 1) << "the share's index lists the manual";
}

} // namespace
