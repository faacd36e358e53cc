// A share being made while another PC joins it: PC A makes a new share over the shared
// folder (its owner file says "newmaking" until the share is ready), PC B asks to join
// meanwhile, waits in the wait dialog of the wait-dialog library that B's service shows,
// and joins once A's share is ready. Each PC has its own data root, computer and user
// name, its own lxdatsrv and a program (dsjoiner) that changes its data environment as
// the settings dialog does. FOLVANE_MULTIPC_SHARES (paths separated by colons) lets the
// PCs reach the share through mounts of their own, A taking the first and B the second.

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxFolOwnerFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace {

struct JoinPC {
    QString name;
    QStringList env;
    TestProcess joiner;
    TestProcess service;
};

class MultiPCJoinTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        const QString own = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) + u'-'
            + QString::number(QCoreApplication::applicationPid());
        for (const QString& mount : qEnvironmentVariable("FOLVANE_MULTIPC_SHARES").split(u':', Qt::SkipEmptyParts))
            shares << mount + u'/' + own + u'/';
        if (shares.isEmpty())
            shares << ScratchFolder() + QStringLiteral("/share/");
        for (const QString& share : shares)
            QDir().mkpath(share);
    }
    void TearDown() override
    {
        for (auto& pc : pcs) {
            Resume(*pc);
            if (pc->service.IsRunning()) {
                const QString stopped = Ask(*pc, QStringLiteral("STOP"), 60000);
                EXPECT_TRUE(stopped.startsWith(QLatin1String("STOP 1 "))) << qPrintable(pc->name + u' ' + stopped);
            }
            if (!pc->service.WaitForExit(10000))
                pc->service.Kill();
        }
        pcs.clear();
        FolvaneIOManagerTest::TearDown();
    }

    JoinPC& StartPC(const QString& Name, const QString& Share)
    {
        auto pc = std::make_unique<JoinPC>();
        pc->name = Name;
        const QString root = ScratchFolder() + u'/' + Name;
        QDir().mkpath(root);
        pc->env = {QStringLiteral("FOLVANE_ROOT=") + root, QStringLiteral("FOLVANE_COMPUTERNAME=") + Name,
                   QStringLiteral("FOLVANE_USERNAME=user") + Name,
                   QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=300"),
                   QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100"),
                   QStringLiteral("FOLVANE_LXDATSRV_NETCHECK_MS=300"),
                   QStringLiteral("FOLVANE_LXDATSRV_GRACE_MS=300"),
                   QStringLiteral("FOLVANE_LXDATSRV_GRACE_SHORT_MS=100"),
                   QStringLiteral("FOLVANE_LXDATDLG_NEWMAKE_CHECK_MS=300"),
                   QStringLiteral("FOLVANE_MSGBOX_LOG=") + ScratchFolder() + u'/' + Name + QStringLiteral("-boxes.log")};
        EXPECT_TRUE(pc->joiner.Start(TestProcess::ProgramPath(QStringLiteral("dsjoiner")), {}, pc->env));
        EXPECT_FALSE(pc->joiner.WaitForLine(QStringLiteral("READY")).isEmpty());
        EXPECT_EQ(Ask(*pc, QStringLiteral("ENV\t") + Share), QStringLiteral("ENV 1"));
        EXPECT_TRUE(pc->service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, pc->env));
        EXPECT_TRUE(WaitUntil([&] { return Answer(*pc, QStringLiteral("BUSY")) > 0; }, kWaitMs))
            << qPrintable(Name) << "'s service answers";
        pcs.push_back(std::move(pc));
        return *pcs.back();
    }

    static QString Ask(JoinPC& Pc, const QString& Line, int TimeoutMs = 30000)
    {
        Pc.joiner.SendLine(Line);
        return Pc.joiner.WaitForLine(Line.section(QRegularExpression(QStringLiteral("[ \t]")), 0, 0), TimeoutMs);
    }
    static int Answer(JoinPC& Pc, const QString& Line) { return Ask(Pc, Line).section(u' ', -1).toInt(); }

    // A PC that is slow to make its share: its service is held still, and goes on again.
    static bool Hold(JoinPC& Pc) { return Signal(Pc, QStringLiteral("-STOP")); }
    static void Resume(JoinPC& Pc)
    {
        if (Pc.service.IsRunning())
            Signal(Pc, QStringLiteral("-CONT"));
    }
    static bool Signal(JoinPC& Pc, const QString& Which)
    {
        return QProcess::execute(QStringLiteral("kill"), {Which, QString::number(Pc.service.ProcessId())}) == 0;
    }

    // The owner file of the share, as a PC of the share reads it.
    QString OwnerState() const
    {
        QFile file(KesMakeOwnerFileName(shares.first(), false));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("none");
        const QString text = QString::fromUtf8(file.readAll());
        if (text.contains(QLatin1String("newmaking=\"true\"")))
            return QStringLiteral("newmaking");
        if (text.contains(QLatin1String("canshared=\"true\"")))
            return QStringLiteral("canshared");
        return QStringLiteral("other");
    }

    QStringList shares;
    std::vector<std::unique_ptr<JoinPC>> pcs;
};

TEST_F(MultiPCJoinTest, AJoinerWaitsWhileTheShareIsMadeAndJoinsOnceItIsReady)
{
    JoinPC& a = StartPC(QStringLiteral("PCA"), shares.value(0));
    JoinPC& b = StartPC(QStringLiteral("PCB"), shares.value(1 % shares.size()));

    // A makes the share; while it is being made, A is held still.
    ASSERT_EQ(Answer(a, QStringLiteral("CHANGE")), 1);
    ASSERT_TRUE(WaitUntil([&] { return OwnerState() == QLatin1String("newmaking"); }, kWaitMs))
        << "the share's owner file says it is being made: " << qPrintable(OwnerState());
    ASSERT_TRUE(Hold(a));

    // B asks to join and waits in the dialog of its service.
    ASSERT_EQ(Answer(b, QStringLiteral("CHANGE")), 1);
    ASSERT_TRUE(WaitUntil([&] { return Ask(b, QStringLiteral("DIALOG")) == QLatin1String("DIALOG 1"); }, kWaitMs))
        << "B's service shows the wait dialog";
    QElapsedTimer held;
    held.start();
    EXPECT_FALSE(WaitUntil([&] { return Ask(b, QStringLiteral("DIALOG")) != QLatin1String("DIALOG 1"); }, 4000))
        << "B keeps waiting while A still makes the share";
    EXPECT_EQ(Ask(b, QStringLiteral("SHARED")), QStringLiteral("SHARED 0"));
    EXPECT_EQ(OwnerState(), QStringLiteral("newmaking"));

    // A goes on and finishes: the share is ready, and B's wait ends with joining it.
    Resume(a);
    ASSERT_TRUE(WaitUntil([&] { return OwnerState() == QLatin1String("canshared"); }, 60000))
        << "A's share is ready: " << qPrintable(OwnerState());
    QElapsedTimer joined;
    joined.start();
    const QString expected = QStringLiteral("SHARED 1\t") + shares.value(1 % shares.size());
    QString seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = Ask(b, QStringLiteral("SHARED"))) == expected; }, 60000))
        << "B joined the share: " << qPrintable(seen);
    EXPECT_TRUE(WaitUntil([&] { return Ask(b, QStringLiteral("DIALOG")) == QLatin1String("DIALOG 0"); }, kWaitMs));
    const QString aShared = Ask(a, QStringLiteral("SHARED"));
    EXPECT_EQ(aShared, QStringLiteral("SHARED 1\t") + shares.value(0));
    std::printf("B waited %lld ms in the dialog while A was held; joined %lld ms after the share was ready\n",
                static_cast<long long>(held.elapsed() - joined.elapsed()), static_cast<long long>(joined.elapsed()));
}

} // namespace
