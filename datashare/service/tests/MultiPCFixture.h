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
#include <QFile>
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
    // extended by Extra); each service answers. The first Sharing PCs (all by default)
    // share the folder, the others keep their data to themselves until they join.
    std::vector<PC*> StartPCs(int Count, const QStringList& Extra = {}, int Sharing = -1)
    {
        if (Sharing < 0)
            Sharing = Count;
        std::vector<std::unique_ptr<PC>>& pcs = pcs_;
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
            if (int(i) < Sharing)
                EXPECT_EQ(Ask(pc, QStringLiteral("SETUP\t") + Share(int(i))), QStringLiteral("SETUP 1"))
                    << qPrintable(pc.name);
            else
                EXPECT_EQ(Ask(pc, QStringLiteral("LOCAL")), QStringLiteral("LOCAL 1")) << qPrintable(pc.name);
        }
        // The viewer's texts, for the services to show.
        if (!texts_.isEmpty()) {
            const QString file = ScratchFolder() + QStringLiteral("/texts.txt");
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(texts_) == texts_.size());
            out.close();
            for (auto& pc : pcs)
                EXPECT_EQ(Ask(*pc, QStringLiteral("TEXTS\t") + file), QStringLiteral("TEXTS 1")) << qPrintable(pc->name);
        }
        // Each PC is a PC of its own to the others: its own id, not one copied with a data root.
        QStringList ids;
        for (auto& pc : pcs) {
            const QString id = Ask(*pc, QStringLiteral("PCID")).section(u' ', 1);
            EXPECT_FALSE(id.isEmpty() || ids.contains(id)) << qPrintable(pc->name) << " has an id of its own: " << qPrintable(id);
            ids << id;
        }
        for (auto& pc : pcs)
            EXPECT_TRUE(pc->service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, pc->env));
        for (auto& pc : pcs)
            EXPECT_TRUE(WaitAnswer(*pc, QStringLiteral("BUSY 0"), [](int a) { return a > 0; }))
                << qPrintable(pc->name) << "'s service answers";
        std::vector<PC*> started;
        for (auto& pc : pcs)
            started.push_back(pc.get());
        return started;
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

    // Every PC's service closes and the servers it started end, also those of a PC whose
    // driver was ended; what still runs is killed.
    void TearDown() override
    {
        for (auto& pc : pcs_) {
            if (!pc->driver.IsRunning()) {
                pc->driver.Kill();
                if (pc->driver.Start(TestProcess::ProgramPath(QStringLiteral("dsdriver")), {}, pc->env))
                    pc->driver.WaitForLine(QStringLiteral("READY"));
            }
            const QString stopped = Ask(*pc, QStringLiteral("STOP"), 60000);
            EXPECT_TRUE(stopped.startsWith(QLatin1String("STOP 1 "))) << qPrintable(pc->name + u' ' + stopped);
            if (!pc->service.WaitForExit(10000))
                pc->service.Kill();
        }
        pcs_.clear();
        PCsStopped();
        FolvaneIOManagerTest::TearDown();
    }
    // After every PC stopped, before the scratch folder goes.
    virtual void PCsStopped() {}

    // The path by which PC Index reaches the share.
    QString Share(int Index) const { return shares_[Index % shares_.size()]; }

    static QString Ask(PC& Pc, const QString& Line, int TimeoutMs = 30000)
    {
        return DriverAsk(Pc.driver, Line, TimeoutMs);
    }
    static int Answer(PC& Pc, const QString& Line) { return DriverAnswer(Pc.driver, Line); }
    static bool WaitAnswer(PC& Pc, const QString& Line, const std::function<bool(int)>& Accept, int TimeoutMs = kWaitMs)
    {
        return DriverWaitAnswer(Pc.driver, Line, Accept, TimeoutMs);
    }

    // Pc joins the share (with Make, taking its data into it) and its data-location file
    // says so.
    bool Join(PC& Pc, int Index, bool Make = false)
    {
        const QString verb = Make ? QStringLiteral("MAKE") : QStringLiteral("JOIN");
        const QString asked = Ask(Pc, verb + u'\t' + Share(Index));
        EXPECT_EQ(asked, verb + QStringLiteral(" 1")) << qPrintable(Pc.name) << "'s service takes the change";
        if (asked != verb + QStringLiteral(" 1"))
            return false;
        return WaitUntil([&] { return Ask(Pc, QStringLiteral("SHARED")).startsWith(QLatin1String("SHARED 1")); },
                         kWaitMs);
    }
    // Until Pc's service has nothing left to do: no action, no sync, no lock.
    static bool Idle(PC& Pc)
    {
        return WaitUntil(
            [&] { return Answer(Pc, QStringLiteral("BUSY 0")) == 50 && Answer(Pc, QStringLiteral("BUSY 11")) == 50; },
            60000);
    }
    // Until PC holds the lock of Method.
    static bool Holds(PC& Pc, int Method, int TimeoutMs = kWaitMs)
    {
        return WaitAnswer(Pc, QStringLiteral("STATUS %1").arg(Method), [](int s) { return s == 40; }, TimeoutMs);
    }
    // The manual keys of PC's local (or the share's) index.
    static QStringList Manuals(PC& Pc, bool Shared)
    {
        const QString keys = Ask(Pc, QStringLiteral("MANUALS %1").arg(Shared ? 1 : 0)).section(u' ', 1);
        return keys == QLatin1String("-") ? QStringList() : keys.split(u',');
    }
    // The log Name of PC's logs folder.
    static QString PcLog(PC& Pc, const QString& Name)
    {
        QFile file(Ask(Pc, QStringLiteral("FOLDER logs")).section(u' ', 1) + Name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The sample packages, written by makefol into a folder of their own.
    QStringList SamplePackages()
    {
        const QString folder = ScratchFolder() + QStringLiteral("/packages");
        QDir().mkpath(folder);
        TestProcess makefol;
        EXPECT_TRUE(makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), folder}));
        EXPECT_TRUE(makefol.WaitForExit(60000));
        QStringList files;
        for (const QString& line : makefol.Lines())
            if (line.endsWith(QLatin1String(".fol")))
                files << line;
        return files;
    }
    // lxdbconv on PC Pc registering Package; its exit code, -1 when it did not end.
    static int Register(PC& Pc, const QString& Package, int TimeoutMs = 90000)
    {
        TestProcess conv;
        if (!conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                        {QStringLiteral("-m:regfile"), QStringLiteral("-e:") + Package}, Pc.env))
            return -1;
        if (conv.WaitForExit(TimeoutMs))
            return conv.ExitCode();
        conv.Kill();
        return -1;
    }

    QStringList shares_;
    std::vector<std::unique_ptr<PC>> pcs_;
    // Set before StartPCs: the installed viewer's texts on every PC (KEY=text lines).
    QByteArray texts_;
};
