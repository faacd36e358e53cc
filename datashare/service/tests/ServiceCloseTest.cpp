// What keeps the running service from closing: a job announced by the database
// converter holds it, past its exit delay and busy to the busy query, until the job's end.

#include "ServiceFixture.h"

namespace {

using ServiceCloseTest = ServiceTest;

TEST_F(ServiceCloseTest, AnAnnouncedConverterJobHoldsTheServiceUntilItsEnd)
{
    TestProcess& service = StartService(ShortTimes(1));
    ASSERT_TRUE(WaitForService());
    const win::HWND window = ServiceWindow();
    const auto busy = [window] {
        return win::SendMessage(window, KesMsgLxDatSrvExecute(), KesPackDatShareExecute(KesDatSrvExecIsBusy, 0), 0);
    };
    const auto startEnd = [window](int Phase) {
        return win::SendMessage(window, KesMsgLxDatSrvStartEnd(), KesPackStartEndParam(2, Phase), 4242);
    };
    // A job of the fuzzy words (not the documents) gets its answer at once.
    ASSERT_EQ(startEnd(0), 1);
    EXPECT_TRUE(WaitUntil([&] { return busy() == 1; }, kWaitMs, WaitPump::Messages));
    EXPECT_FALSE(service.WaitForExit(3000)) << "a registered conversion keeps the service";

    EXPECT_EQ(startEnd(1), 0);
    EXPECT_TRUE(WaitUntil([&] { return !service.IsRunning() || busy() == 0; }, kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(service.WaitForExit(10000)) << "after the job's end the idle service goes";
}

} // namespace
