// Two PCs over one shared folder, each with its own data root, its own lxdatsrv and a
// driver that speaks to that service as the suite's programs do.

#include "IOManagerTest.h"
#include "MultiPCFixture.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxFolReferFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>

namespace {

// Checks that two service processes sharing one folder hand a lock from one to the other, and that
// a job start waits for such a lock. Each simulated PC pairs a service with a driver process under
// the same environment; the tests send text lines to the driver and compare its replies. StartPC
// must come after SetUp has chosen the share path, because it passes that path to the driver
// before launching the service. Progress is read from STATUS numbers: 40 while a PC holds the
// lock, 30 while it waits and 20 once it has let go.
struct TestPC {
    QStringList env;
    TestProcess driver;
    TestProcess service;
};

class ServiceTwoPCTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
    }

    // A PC: its data root shared over the share, its service started and answering.
    std::unique_ptr<TestPC> StartPC(const QString& Name)
    {
        auto pc = std::make_unique<TestPC>();
        const QString root = ScratchFolder() + u'/' + Name;
        QDir().mkpath(root);
        // Driver and service get the same list, so both work on one data root under one computer
        // name. For PCA the root is the scratch folder plus /PCA, which keeps it apart from PCB's.
        pc->env = {QStringLiteral("FOLVANE_ROOT=") + root, QStringLiteral("FOLVANE_COMPUTERNAME=") + Name,
                   QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=300")};
        // The checks here are EXPECT because ASSERT needs a function returning void; a failed
        // start is therefore reported but the steps after it still run.
        EXPECT_TRUE(pc->driver.Start(TestProcess::ProgramPath(QStringLiteral("dsdriver")), {}, pc->env));
        EXPECT_FALSE(pc->driver.WaitForLine(QStringLiteral("READY")).isEmpty());
        EXPECT_EQ(Ask(*pc, QStringLiteral("SETUP\t") + share), QStringLiteral("SETUP 1"));
        EXPECT_TRUE(pc->service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, pc->env));
        // The service needs time to come up, so the question is repeated until the answer is above
        // 0.
        EXPECT_TRUE(WaitAnswer(*pc, QStringLiteral("BUSY 0"), [](int Answer) { return Answer > 0; }))
            << qPrintable(Name) << "'s service answers";
        return pc;
    }

    static QString Ask(TestPC& Pc, const QString& Line) { return DriverAsk(Pc.driver, Line); }
    static int Answer(TestPC& Pc, const QString& Line) { return DriverAnswer(Pc.driver, Line); }
    static bool WaitAnswer(TestPC& Pc, const QString& Line, const std::function<bool(int)>& Accept,
                           int TimeoutMs = kWaitMs)
    {
        return DriverWaitAnswer(Pc.driver, Line, Accept, TimeoutMs);
    }

    QString share;
};

TEST_F(ServiceTwoPCTest, ALockHeldOnOnePCKeepsTheOtherWaitingUntilItIsReleased)
{
    auto a = StartPC(QStringLiteral("PCA"));
    auto b = StartPC(QStringLiteral("PCB"));
    const int bookmark = recmAST_BOOKMARK;
    const QString status = QStringLiteral("STATUS %1").arg(bookmark);

    // A reply of 1 does not mean that the lock is held: B gets 1 for its request below too, yet
    // its status is 30. The status has to be polled to learn the outcome.
    ASSERT_EQ(Answer(*a, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    ASSERT_TRUE(WaitAnswer(*a, status, [](int s) { return s == 40; })) << "A holds the lock";

    ASSERT_EQ(Answer(*b, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    ASSERT_TRUE(WaitAnswer(*b, status, [](int s) { return s == 30; })) << "B waits";
    EXPECT_EQ(Answer(*b, QStringLiteral("BUSY %1").arg(bookmark)), 40);
    // While A holds it, B never gets it.
    EXPECT_FALSE(WaitAnswer(*b, status, [](int s) { return s != 30; }, 4000));
    EXPECT_EQ(Answer(*a, QStringLiteral("BUSY %1").arg(recmAST_MEMO)), 50) << "other methods stay free";

    ASSERT_EQ(Answer(*a, QStringLiteral("UNLOCK %1 1").arg(bookmark)), 1);
    EXPECT_TRUE(WaitAnswer(*b, status, [](int s) { return s == 40; })) << "B gets the lock once A lets go";
    // No polling is needed here: B's status reached 40 just before, so A must already have given
    // the lock up.
    EXPECT_EQ(Answer(*a, status), 20);

    EXPECT_EQ(Answer(*b, QStringLiteral("UNLOCK %1 0").arg(bookmark)), 1);
    EXPECT_TRUE(WaitAnswer(*b, status, [](int s) { return s == 20; }));
}

TEST_F(ServiceTwoPCTest, AConverterStartWaitsForTheDocumentsThatAnotherPCHolds)
{
    auto a = StartPC(QStringLiteral("PCA"));
    auto b = StartPC(QStringLiteral("PCB"));
    const int document = recmEXC_DOCUMENT;
    ASSERT_EQ(Answer(*a, QStringLiteral("LOCK %1").arg(document)), 1);
    ASSERT_TRUE(WaitAnswer(*a, QStringLiteral("STATUS %1").arg(document), [](int s) { return s == 40; }));

    // B's converter announces its job; its service answers only with the lock.
    b->driver.SendLine(QStringLiteral("STARTEND %1 2").arg(document));
    // The line goes out with SendLine, not Ask, so that the test can go on to release A's lock
    // while B's reply is outstanding. An empty result after three seconds shows that B was kept
    // waiting.
    EXPECT_TRUE(b->driver.WaitForLine(QStringLiteral("STARTEND"), 3000).isEmpty()) << "no answer while A holds it";
    ASSERT_EQ(Answer(*a, QStringLiteral("UNLOCK %1 1").arg(document)), 1);
    EXPECT_EQ(b->driver.WaitForLine(QStringLiteral("STARTEND"), kWaitMs), QStringLiteral("STARTEND 1 2 1"));
    EXPECT_EQ(Answer(*b, QStringLiteral("BUSY %1").arg(document)), 40) << "B's documents are in use for the job";

    EXPECT_EQ(Ask(*b, QStringLiteral("STARTEND %1 1").arg(document)), QStringLiteral("STARTEND 1 1 0"));
    EXPECT_TRUE(WaitAnswer(*b, QStringLiteral("STATUS %1").arg(document), [](int s) { return s == 20; }))
        << "the job's end gives the documents back";
}

} // namespace
