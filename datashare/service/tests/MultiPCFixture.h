#pragma once
// Several PCs over one shared folder: each a data root of its own with its own computer
// and user name, its own lxdatsrv and a driver that speaks to that service as the
// suite's programs do. FOLVANE_MULTIPC_SHARES (paths separated by colons) lets the PCs
// reach the share through mounts of their own, PC i taking path i modulo their number.

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// A line to a PC's driver and the driver's answer to it (the line that starts with the
// same word).
inline QString DriverAsk(TestProcess& Driver, const QString& Line, int TimeoutMs = 30000)
{
    Driver.SendLine(Line);
    return Driver.WaitForLine(Line.section(QRegularExpression(QStringLiteral("[ \t]")), 0, 0), TimeoutMs);
}

// The last word of the driver's answer to Line.
inline int DriverAnswer(TestProcess& Driver, const QString& Line)
{
    return DriverAsk(Driver, Line).section(u' ', -1).toInt();
}

// Asks Line until Accept takes its answer, at most TimeoutMs.
inline bool DriverWaitAnswer(TestProcess& Driver, const QString& Line, const std::function<bool(int)>& Accept,
                             int TimeoutMs = kWaitMs)
{
    QElapsedTimer took;
    took.start();
    while (took.elapsed() < TimeoutMs) {
        if (Accept(DriverAnswer(Driver, Line)))
            return true;
        WaitUntil([] { return false; }, 100);
    }
    return false;
}

struct PC {
    QString name;
    QStringList env;
    TestProcess driver;
    TestProcess service;
};

class MultiPCFixture : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // On mounts the share is a folder of this test's own below each of them.
        const QString mounts = qEnvironmentVariable("FOLVANE_MULTIPC_SHARES");
        const QString own = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
            + u'-' + QString::number(QCoreApplication::applicationPid());
        for (const QString& mount : mounts.split(u':', Qt::SkipEmptyParts))
            shares_ << mount + u'/' + own + u'/';
        if (shares_.isEmpty())
            shares_ << ScratchFolder() + QStringLiteral("/share/");
        for (const QString& share : shares_)
            QDir().mkpath(share);
    }

    // Count PCs, their drivers and services started side by side (their environments
    // extended by Extra); each service answers.
    std::vector<std::unique_ptr<PC>> StartPCs(int Count, const QStringList& Extra = {})
    {
        std::vector<std::unique_ptr<PC>> pcs;
        for (int i = 0; i < Count; ++i) {
            auto pc = std::make_unique<PC>();
            pc->name = QStringLiteral("PC%1").arg(QChar(u'A' + i));
            const QString root = ScratchFolder() + u'/' + pc->name;
            QDir().mkpath(root);
            pc->env = PCEnvironment(root, pc->name) + Extra;
            EXPECT_TRUE(pc->driver.Start(TestProcess::ProgramPath(QStringLiteral("dsdriver")), {}, pc->env));
            pcs.push_back(std::move(pc));
        }
        for (size_t i = 0; i < pcs.size(); ++i) {
            PC& pc = *pcs[i];
            EXPECT_FALSE(pc.driver.WaitForLine(QStringLiteral("READY")).isEmpty());
            const QString share = shares_[int(i) % shares_.size()];
            EXPECT_EQ(Ask(pc, QStringLiteral("SETUP\t") + share), QStringLiteral("SETUP 1")) << qPrintable(pc.name);
        }
        for (auto& pc : pcs)
            EXPECT_TRUE(pc->service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, pc->env));
        for (auto& pc : pcs)
            EXPECT_TRUE(WaitAnswer(*pc, QStringLiteral("BUSY 0"), [](int a) { return a > 0; }))
                << qPrintable(pc->name) << "'s service answers";
        return pcs;
    }

    // A PC's data root and names, and the service's short periods.
    static QStringList PCEnvironment(const QString& Root, const QString& Name)
    {
        return {QStringLiteral("FOLVANE_ROOT=") + Root, QStringLiteral("FOLVANE_COMPUTERNAME=") + Name,
                QStringLiteral("FOLVANE_USERNAME=user") + Name,
                QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=300"),
                QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100"),
                QStringLiteral("FOLVANE_LXDATSRV_NETCHECK_MS=300"),
                QStringLiteral("FOLVANE_LXDATSRV_BUSY_PASS_MS=200"),
                QStringLiteral("FOLVANE_LXDATSRV_MARKER_LIST_MS=500")};
    }
    static QString Ask(PC& Pc, const QString& Line, int TimeoutMs = 30000)
    {
        return DriverAsk(Pc.driver, Line, TimeoutMs);
    }
    static int Answer(PC& Pc, const QString& Line) { return DriverAnswer(Pc.driver, Line); }
    static bool WaitAnswer(PC& Pc, const QString& Line, const std::function<bool(int)>& Accept, int TimeoutMs = kWaitMs)
    {
        return DriverWaitAnswer(Pc.driver, Line, Accept, TimeoutMs);
    }

    QStringList shares_;
};
