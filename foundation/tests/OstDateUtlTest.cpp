/*
 * Checks the conversions between local time, UTC and Unix seconds under a fixed time zone. Dates
 * are day counts with the time as a fraction, so results are compared within half a millisecond,
 * except where whole seconds or unchanged values are expected. Each test sets its zone before
 * converting, because the results follow the zone of the process and its rules for the date in
 * question.
 */
#include "OstDateUtl.h"

#include "FolvaneTest.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using ScopedZone = ScopedTimeZone;

TDateTime Encode(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    win::SYSTEMTIME st;
    st.wYear = win::WORD(y);
    st.wMonth = win::WORD(mo);
    st.wDay = win::WORD(d);
    st.wHour = win::WORD(h);
    st.wMinute = win::WORD(mi);
    st.wSecond = win::WORD(s);
    st.wMilliseconds = win::WORD(ms);
    return win::SystemTimeToDateTime(st);
}

// One millisecond as a fraction of a day of 86,400,000 milliseconds; half of it is the tolerance
// for rounding in the day counts.
constexpr double kMs = 1.0 / 86400000.0;

} // namespace

TEST(OstDateUtlTest, TokyoIsNineHoursAhead)
{
    ScopedZone zone("Asia/Tokyo");
    // 25569 is the day 1970-01-01. Midnight in Tokyo comes nine hours before midnight UTC, so the
    // result is -9 * 3600 = -32400.
    EXPECT_EQ(OstLocalToUnixTime(25569.0), -32400);
    EXPECT_EQ(OstLocalToUnixTime(Encode(1970, 1, 1, 9)), 0);
    EXPECT_NEAR(OstUnixTimeToLocal(0), 25569.0 + 9.0 / 24.0, kMs / 2);
    const TDateTime local = Encode(2024, 7, 1, 8, 30, 15, 250);
    // Going back nine hours from 08:30 crosses into the last day of the previous month, and the
    // milliseconds survive.
    EXPECT_NEAR(OstLocalToUtc(local), Encode(2024, 6, 30, 23, 30, 15, 250), kMs / 2);
    EXPECT_NEAR(OstUtcToLocal(OstLocalToUtc(local)), local, kMs / 2);
    // 21:34:56 in Tokyo is 12:34:56 UTC, so the same number of seconds is expected in the UTC test
    // below.
    EXPECT_EQ(OstLocalToUnixTime(Encode(2024, 2, 29, 21, 34, 56)), 1709210096);
    EXPECT_NEAR(OstUnixTimeToLocal(1709210096), Encode(2024, 2, 29, 21, 34, 56), kMs / 2);
}

TEST(OstDateUtlTest, UtcIsTheIdentity)
{
    ScopedZone zone("UTC");
    const TDateTime t = Encode(2024, 2, 29, 12, 34, 56, 789);
    EXPECT_NEAR(OstLocalToUtc(t), t, kMs / 2);
    EXPECT_NEAR(OstUtcToLocal(t), t, kMs / 2);
    EXPECT_EQ(OstLocalToUnixTime(Encode(2024, 2, 29, 12, 34, 56)), 1709210096);
    EXPECT_EQ(OstLocalToUnixTime(Encode(1969, 12, 31, 23, 59, 59)), -1);
    EXPECT_NEAR(OstUnixTimeToLocal(-86400), 25568.0, kMs / 2);
    // To the nearest second, a half going to the even one.
    EXPECT_EQ(OstLocalToUnixTime(25569.0 + 500 * kMs), 0);
    EXPECT_EQ(OstLocalToUnixTime(25569.0 + 1500 * kMs), 2);
    EXPECT_EQ(OstLocalToUnixTime(25569.0 + 2500 * kMs), 2);
    EXPECT_EQ(OstLocalToUnixTime(25569.0 + 2501 * kMs), 3);
}

TEST(OstDateUtlTest, ConversionsFollowTheRulesOfTheDate)
{
    ScopedZone zone("Europe/Berlin");
    // Berlin is two hours ahead in July and one in January; the offset must come from the date
    // converted, not from today.
    EXPECT_NEAR(OstLocalToUtc(Encode(2023, 7, 1, 12)), Encode(2023, 7, 1, 10), kMs / 2);
    EXPECT_NEAR(OstLocalToUtc(Encode(2023, 1, 15, 12)), Encode(2023, 1, 15, 11), kMs / 2);
    EXPECT_NEAR(OstUtcToLocal(Encode(2023, 7, 1, 10)), Encode(2023, 7, 1, 12), kMs / 2);
    EXPECT_NEAR(OstUtcToLocal(Encode(2023, 1, 15, 11)), Encode(2023, 1, 15, 12), kMs / 2);
    // A time skipped by the spring change reads as the clock did before it; a time that
    // occurs twice in autumn takes its first, summer meaning.
    EXPECT_NEAR(OstLocalToUtc(Encode(2023, 3, 26, 2, 30)), Encode(2023, 3, 26, 1, 30), kMs / 2);
    EXPECT_NEAR(OstLocalToUtc(Encode(2023, 10, 29, 2, 30)), Encode(2023, 10, 29, 0, 30), kMs / 2);
    // 01:30 UTC is the second 02:30 of that night, so converting it back would give 00:30 instead:
    // inside the repeated hour the way back is not exact.
    EXPECT_NEAR(OstUtcToLocal(Encode(2023, 10, 29, 1, 30)), Encode(2023, 10, 29, 2, 30), kMs / 2);
    // The second value is the very moment of the spring change, the third the first 02:30 in
    // autumn, which does survive the way back.
    for (std::int64_t seconds : {0LL, 1679792400LL, 1698539400LL, 4102444800LL})
        EXPECT_EQ(OstLocalToUnixTime(OstUnixTimeToLocal(seconds)), seconds) << seconds;
}

TEST(OstDateUtlTest, DatesTheFileTimeCannotHoldStayAsTheyAre)
{
    ScopedZone zone("Asia/Tokyo");
    const TDateTime medieval = Encode(1352, 5, 1, 12);
    // File times begin in 1601, so a date of 1352 comes back without the nine hours, exactly equal
    // and not merely near.
    EXPECT_EQ(OstLocalToUtc(medieval), medieval);
    EXPECT_EQ(OstUtcToLocal(medieval), medieval);
}
