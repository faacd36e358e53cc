// The animation timer component: nothing before it is activated, a restart on every
// change after that, ticks periodic or once, and a stop as it goes.

#include "FolvaneTest.h"

#include "OstMediaTimer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records the events of a timer in order.
struct Recorder {
    // The handlers capture this recorder, so it must stay where it is and be declared after its
    // timer, to be destroyed first.
    explicit Recorder(TOstCustomMediaTimer& T) : Timer(T)
    {
        T.OnStart = [this](vcl::TObject*) { Events << QStringLiteral("start"); };
        T.OnStop = [this](vcl::TObject*) { Events << QStringLiteral("stop"); };
        T.OnTimer = [this](vcl::TObject*) { ++Ticks; };
    }
    // Clearing the handlers keeps the stop that a running timer reports from its destructor from
    // reaching a recorder that is already gone.
    ~Recorder() { Timer.OnStart = Timer.OnStop = Timer.OnTimer = nullptr; }
    // Hands over the events and empties the list, so each check sees just what happened since the
    // one before. Ticks is left to add up.
    QStringList Take()
    {
        const QStringList events = Events;
        Events.clear();
        return events;
    }
    TOstCustomMediaTimer& Timer;
    QStringList Events;
    int Ticks = 0;
};

const QStringList kStartOnly{QStringLiteral("start")};
const QStringList kRestart{QStringLiteral("stop"), QStringLiteral("start")};

TEST(MediaTimerTest, NothingRunsBeforeActivationAndEveryChangeAfterItRestartsTheTimer)
{
    TOstMediaTimer timer(nullptr);
    Recorder rec(timer);
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_EQ(timer.GetInterval(), 1000u);
    EXPECT_EQ(timer.GetKind(), TIME_PERIODIC);
    EXPECT_EQ(timer.GetPeriod(), 1u);
    EXPECT_EQ(timer.GetResolution(), 0u);
    // A new interval is accepted before activation, yet gives no event and no timer ID, although
    // Enabled is already true.
    timer.SetInterval(500);
    EXPECT_TRUE(rec.Take().isEmpty());
    EXPECT_EQ(timer.GetTimerID(), 0u);

    timer.Activate();
    EXPECT_EQ(rec.Take(), kStartOnly);
    EXPECT_NE(timer.GetTimerID(), 0u);
    // Each property: a change restarts, the same value does nothing.
    struct Change {
        const char* what;
        std::function<void()> change;
        std::function<void()> same;
    };
    // The entries run in order on one active timer and keep their effect: the period is changed on
    // a timer that is already one-shot.
    const Change changes[] = {
        {"interval", [&] { timer.SetInterval(400); }, [&] { timer.SetInterval(400); }},
        {"kind", [&] { timer.SetKind(TIME_ONESHOT); }, [&] { timer.SetKind(TIME_ONESHOT); }},
        {"period", [&] { timer.SetPeriod(5); }, [&] { timer.SetPeriod(5); }},
        {"resolution", [&] { timer.SetResolution(2); }, [&] { timer.SetResolution(2); }},
    };
    for (const Change& c : changes) {
        // The first call must differ from the current value, as 400 does from the 500 set above;
        // the second repeats it and must be ignored.
        c.change();
        EXPECT_EQ(rec.Take(), kRestart) << c.what;
        c.same();
        EXPECT_TRUE(rec.Take().isEmpty()) << c.what;
    }
    timer.SetEnabled(false);
    EXPECT_EQ(rec.Take(), QStringList{QStringLiteral("stop")});
    EXPECT_EQ(timer.GetTimerID(), 0u);
    // Changes while disabled start nothing.
    timer.SetInterval(300);
    EXPECT_TRUE(rec.Take().isEmpty());
    // A start without a stop before it, because nothing was running while the timer was disabled.
    timer.SetEnabled(true);
    EXPECT_EQ(rec.Take(), kStartOnly);
}

TEST(MediaTimerTest, ThePeriodStaysWithinTheDevicesPeriods)
{
    // The custom class starts disabled, unlike the derived one in the test above, so only the
    // stored period is at work here.
    TOstCustomMediaTimer timer(nullptr);
    EXPECT_FALSE(timer.GetEnabled());
    // Pairs of value set and value kept: 0 is raised to the minimum, 16 lies inside the range and
    // stays, 5000000 is cut to the maximum.
    for (const auto& [set, kept] : {std::pair{0u, KesMediaTimerPeriodMin}, std::pair{16u, 16u},
                                     std::pair{5000000u, KesMediaTimerPeriodMax}}) {
        timer.SetPeriod(set);
        EXPECT_EQ(timer.GetPeriod(), kept) << set;
    }
}

TEST(MediaTimerTest, APeriodicTimerTicksOnAndAOneShotTimerOnce)
{
    TOstMediaTimer periodic(nullptr);
    periodic.SetInterval(2);
    Recorder every(periodic);
    TOstMediaTimer once(nullptr);
    once.SetInterval(1);
    once.SetKind(TIME_ONESHOT);
    Recorder single(once);
    // The one-shot goes first and has the shorter interval, 1 ms against 2 ms, so its tick is due
    // well before the periodic timer's fifth.
    once.Activate();
    periodic.Activate();
    // The periodic timer's later ticks come after the one shot's time.
    EXPECT_TRUE(WaitUntil([&] { return every.Ticks >= 5; }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(single.Ticks, 1);
    // A one-shot gives up its ID by itself after its tick, while the periodic timer keeps its own
    // until it is stopped.
    EXPECT_EQ(once.GetTimerID(), 0u);
    EXPECT_NE(periodic.GetTimerID(), 0u);
}

TEST(MediaTimerTest, DestroyingARunningTimerStopsIt)
{
    // Both live outside the inner block, since the stop handler still writes to them while the
    // timer is being destroyed.
    QStringList events;
    int ticks = 0;
    {
        auto timer = std::make_unique<TOstMediaTimer>(nullptr);
        timer->OnStop = [&](vcl::TObject*) { events << QStringLiteral("stop"); };
        timer->OnTimer = [&](vcl::TObject*) { ++ticks; };
        timer->SetInterval(1);
        timer->Activate();
    }
    EXPECT_EQ(events, QStringList{QStringLiteral("stop")});
    // Nothing ticks for it any more: a second timer's ticks pass without one.
    TOstMediaTimer other(nullptr);
    int otherTicks = 0;
    other.OnTimer = [&](vcl::TObject*) { ++otherTicks; };
    other.SetInterval(1);
    other.Activate();
    EXPECT_TRUE(WaitUntil([&] { return otherTicks >= 3; }, kWaitMs, WaitPump::Messages));
    // No messages are pumped between Activate and the end of the block, so a tick left behind
    // would have shown up during the wait above.
    EXPECT_EQ(ticks, 0);
}

} // namespace
