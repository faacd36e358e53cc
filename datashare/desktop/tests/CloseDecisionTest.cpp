// The start modes of the data-share service and its close decision.

#include "FolvaneTest.h"

#include "LxDSCloseDecision.h"

#include <QStringList>

#include <vector>

namespace {

// SHOW is recognised in any case but needs the dot after it, so a bare "SHOW" is a normal start.
// SETUP has to match exactly once outer white space is gone: " SETUP\r\n" passes, "setup" and
// "SETUPX" do not.
TEST(StartCommand, ShowIgnoresCaseAndSetupDoesNot)
{
    struct Case {
        const char* command;
        TLxDSStartMode mode;
        const char* showText;
    };
    // The show text keeps its own case and loses its outer blanks: "show.1a2b.1" gives "1a2b.1"
    // and "  Show. 10.2 " gives "10.2".
    const std::vector<Case> cases = {
        {"SHOW.1A2B.2.3.1", dssmShow, "1A2B.2.3.1"},
        {"show.1a2b.1", dssmShow, "1a2b.1"},
        {"  Show. 10.2 ", dssmShow, "10.2"},
        {"SETUP", dssmSetup, ""},
        {" SETUP\r\n", dssmSetup, ""},
        {"setup", dssmNormal, ""},
        {"SETUPX", dssmNormal, ""},
        {"SHOW", dssmNormal, ""},
        {"", dssmNormal, ""},
    };
    for (const Case& c : cases) {
        // Starting from a non-empty text makes the second check fail for a parser that returns
        // early without clearing its output.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(LxDSParseStartCommand(QString::fromLatin1(c.command), text), c.mode) << c.command;
        EXPECT_EQ(text, QString::fromLatin1(c.showText)) << c.command;
    }
}

// Each callback of the decision reads a field of the fixture, so a test changes an input by plain
// assignment and the next query sees it. The default values describe a service that nothing holds
// open.
class CloseDecisionTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        decision.Clock = [this] { return now; };
        decision.ExistsDBConvert = [this] { return conversion; };
        decision.IsShareUsable = [this] { return shareUsable; };
        decision.IsActionRunning = [this] { return actionRunning; };
        decision.ProgressWindow = [this] { return progress; };
        decision.DBServerUpdating = [this] { return dbUpdating; };
        decision.BlockDialogShowing = [] { return false; };
        decision.Log = [this](const QString& line) { lines << line; };
        decision.OnBusy = [this](bool busy) { busyCalls.push_back(busy); };
    }
    // Past every cached answer.
    bool Ask(bool noViewer = false)
    {
        // Times count in days, so this is 21 seconds. Without the step a query could return the
        // answer held from the one before, and a changed input would go unseen.
        now += 21.0 / 86400.0;
        return decision.QueryCanCloseMode(noViewer);
    }
    TLxDSCloseDecision decision;
    win::TDateTime now = 46000.0;
    bool conversion = false, shareUsable = true, actionRunning = false, dbUpdating = false;
    win::HWND progress = 0;
    QStringList lines;
    std::vector<bool> busyCalls;
};

TEST_F(CloseDecisionTest, EachInputKeepsTheServiceOpen)
{
    EXPECT_TRUE(Ask());
    // Six setters write the decision's own fields; the last three write fixture fields that reach
    // it through the callbacks.
    const std::vector<std::function<void(bool)>> inputs = {
        [this](bool on) { decision.ShowMode = on; },
        [this](bool on) { decision.SetupMode = on; },
        [this](bool on) { decision.InitialUpdateMode = on; },
        [this](bool on) { decision.UpdateDatabaseMode = on; },
        [this](bool on) { decision.IncludeManualsMode = on; },
        [this](bool on) { decision.ActionCount = on ? 1 : 0; },
        [this](bool on) { progress = on ? 0x1234 : 0; },
        [this](bool on) { conversion = on; },
        [this](bool on) { actionRunning = on; },
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        // One input at a time is switched on and off again, so a refusal belongs to that input
        // alone and the check after it shows that nothing stays behind.
        inputs[i](true);
        EXPECT_FALSE(Ask()) << "input " << i;
        EXPECT_TRUE(decision.GetBusy());
        inputs[i](false);
        EXPECT_TRUE(Ask()) << "input " << i;
    }
    dbUpdating = true;
    EXPECT_TRUE(Ask()) << "the database server's update blocks the shut-down only";
    // Closing and busy are separate answers: here the query allows the close while the busy state
    // is still reported.
    EXPECT_TRUE(decision.GetBusy());
}

TEST_F(CloseDecisionTest, TheVerboseLineNamesTheEightInputs)
{
    decision.Verbose = true;
    decision.SetupMode = true;
    decision.ActionCount = 2;
    progress = 0xAB12;
    conversion = true;
    EXPECT_FALSE(Ask());
    ASSERT_FALSE(lines.isEmpty());
    // The whole line is compared, so the order and form of the fields are fixed: the window handle
    // is padded to eight hex digits (0xAB12 becomes 0x0000AB12) and the action count is decimal.
    EXPECT_EQ(lines.last(), QStringLiteral("QueryCanCloseMode - QueryCanCloseResult=False(SSM=False,SAM=True,IEM=False,"
                                           "UDDM=False,ICM=False,AC=2,PDH=0x0000AB12,EDC=True)"));
}

TEST_F(CloseDecisionTest, AnswersAreKeptForTwoSecondsAndSyncAndShareRules)
{
    EXPECT_TRUE(Ask());
    decision.ActionCount = 1;
    now += 1.0 / 86400.0;
    EXPECT_TRUE(decision.QueryCanCloseMode(false)) << "the cached answer within 2 s";
    // Now 2.5 s after the first answer (1 + 1.5), so the action count set at the start is seen at
    // last. Ask() is no use here, as it would skip the whole period.
    now += 1.5 / 86400.0;
    EXPECT_FALSE(decision.QueryCanCloseMode(false));
    decision.ActionCount = 0;

    // A queued sync keeps it open until its time is over, then it is cleared.
    decision.SyncStatus = 1;
    // Ask() itself adds 21 s, so the first query falls 39 s before the limit. The second comes at
    // 21 + 60 + 21 = 102 s, well past it.
    decision.SyncStatusUntil = now + 60.0 / 86400.0;
    EXPECT_FALSE(Ask());
    now += 60.0 / 86400.0;
    EXPECT_TRUE(Ask());
    EXPECT_EQ(decision.SyncStatus, 0);

    // With no viewer and an unusable share a running action does not count.
    actionRunning = true;
    // Both conditions are needed for the exception: the two queries that follow the first each
    // take one of them away and are refused.
    decision.SharingOn = true;
    shareUsable = false;
    EXPECT_TRUE(Ask(true));
    EXPECT_FALSE(Ask(false));
    shareUsable = true;
    EXPECT_FALSE(Ask(true));

    // Without a task manager it may always close.
    TLxDSCloseDecision bare;
    // A count above zero refuses the close in the fixture; this object has had no callbacks set,
    // and the count is ignored.
    bare.ActionCount = 3;
    EXPECT_TRUE(bare.QueryCanCloseMode(false));
}

} // namespace
