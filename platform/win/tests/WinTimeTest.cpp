/*
 * Checks the conversions between calendar fields, 100-nanosecond tick counts, Unix seconds and
 * day-number values, then the step to local time. St builds the calendar fields and Ticks turns
 * them into one number, so expected values can be written as plain arithmetic. The first two tests
 * work on fixed moments; the last depends on which ScopedZone is alive at each step.
 */
#include "WinTime.h"

#include "FolvaneTest.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <ctime>

using namespace win;

namespace {

// The numbers go in unchecked, so a test can build dates such as 2023-02-29. The day of the week
// is left unset; it is read here only after FileTimeToSystemTime has filled it.
SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    SYSTEMTIME st;
    st.wYear = WORD(y);
    st.wMonth = WORD(mo);
    st.wDay = WORD(d);
    st.wHour = WORD(h);
    st.wMinute = WORD(mi);
    st.wSecond = WORD(s);
    st.wMilliseconds = WORD(ms);
    return st;
}

std::uint64_t Ticks(const SYSTEMTIME& st)
{
    FILETIME ft;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(SystemTimeToFileTime(st, ft));
    return FileTimeToUInt64(ft);
}

using ScopedZone = ScopedTimeZone;

} // namespace

TEST(WinTimeTest, SystemTimesAndFileTimes)
{
    EXPECT_EQ(Ticks(St(1601, 1, 1)), 0u);
    EXPECT_EQ(Ticks(St(1970, 1, 1)), 116444736000000000ull);
    EXPECT_EQ(Ticks(St(2024, 2, 29, 12, 34, 56, 789)), 116444736000000000ull + 1709210096ull * 10000000 + 7890000);

    // 9999 ticks past 789 ms: the milliseconds are cut off, not rounded up to 790.
    FILETIME ft = UInt64ToFileTime(116444736000000000ull + 1709210096ull * 10000000 + 7899999);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(ft, st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(st.wHour, 12);
    EXPECT_EQ(st.wSecond, 56);
    EXPECT_EQ(st.wMilliseconds, 789);
    EXPECT_EQ(FileTimeToUnixSeconds(ft), 1709210096);
    // 789999999 ns hold 7899999 whole ticks; the last 99 ns are dropped.
    EXPECT_EQ(FileTimeToUInt64(FileTimeFromUnix(1709210096, 789999999)), 116444736000000000ull + 17092100967899999ull);

    for (const SYSTEMTIME& bad : {St(1600, 12, 31), St(2023, 2, 29), St(2024, 13, 1), St(2024, 4, 31), St(2024, 1, 1, 24),
                                  St(2024, 1, 1, 0, 0, 0, 1000)})
        EXPECT_FALSE(SystemTimeToFileTime(bad, ft)) << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
    EXPECT_FALSE(FileTimeToSystemTime(UInt64ToFileTime(1ull << 63), st));
}

TEST(WinTimeTest, DateTimeValuesOfTheClassLibrary)
{
    SYSTEMTIME st;
    ASSERT_TRUE(DateTimeToSystemTime(0.0, st));
    EXPECT_EQ(st.wYear, 1899);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 30);
    // Before day 0 the fraction still counts forward from midnight.
    ASSERT_TRUE(DateTimeToSystemTime(-1.25, st));
    // Day -1 is 29 December and 0.25 of a day is 06:00. Plain addition would give 18:00 on the
    // 28th.
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wHour, 6);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(St(1899, 12, 29, 6)), -1.25);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(St(1970, 1, 1)), 25569.0);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(St(2000, 1, 1, 18)), 36526.75);
    EXPECT_EQ(SystemTimeToDateTime(St(2023, 2, 29)), 0.0);

    // Milliseconds round to the nearest; the last half millisecond of a day rolls over.
    ASSERT_TRUE(DateTimeToSystemTime(36526.0 + 1.0 - 0.0004 / 86400.0, st));
    // 0.4 ms before midnight rounds up to midnight, and the carry has to reach the day.
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMilliseconds, 0);
    ASSERT_TRUE(DateTimeToSystemTime(36526.0 + 1234.4 / 86400000.0, st));
    EXPECT_EQ(st.wSecond, 1);
    EXPECT_EQ(st.wMilliseconds, 234);
    EXPECT_FALSE(DateTimeToSystemTime(std::nan(""), st));
    EXPECT_FALSE(DateTimeToSystemTime(3e6, st)); // beyond the year 9999
}

TEST(WinTimeTest, LocalTimeFollowsTheZone)
{
    {
        ScopedZone zone("Asia/Tokyo");
        SYSTEMTIME local;
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, St(2024, 12, 31, 20, 0, 0, 5), local));
        EXPECT_EQ(local.wYear, 2025);
        EXPECT_EQ(local.wDay, 1);
        EXPECT_EQ(local.wHour, 5);
        EXPECT_EQ(local.wMilliseconds, 5);
        SYSTEMTIME utc;
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, local, utc));
        EXPECT_EQ(Ticks(utc), Ticks(St(2024, 12, 31, 20, 0, 0, 5)));

        const QDateTime now = QDateTime::currentDateTime();
        // The local wall clock is relabelled as UTC, so its milliseconds divided by those of a
        // day, plus 25569 for 1970-01-01, give local time as a day number.
        const double expected = QDateTime(now.date(), now.time(), Qt::UTC).toMSecsSinceEpoch() / 86400000.0 + 25569.0;
        EXPECT_NEAR(Now(), expected, 2.0 / 86400.0);
    }
    {
        ScopedZone zone("America/New_York");
        SYSTEMTIME local;
        // New York is four hours behind UTC in July and five in December, so the offset must come
        // from the date being converted.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, St(2023, 7, 4, 12), local));
        EXPECT_EQ(local.wHour, 8);
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, St(2023, 12, 4, 12), local));
        EXPECT_EQ(local.wHour, 7);
    }
    {
        ScopedZone zone("UTC");
        FILETIME utc = UInt64ToFileTime(Ticks(St(2023, 6, 1, 1))), local;
        ASSERT_TRUE(FileTimeToLocalFileTime(utc, local));
        EXPECT_EQ(FileTimeToUInt64(local), FileTimeToUInt64(utc));
        // Local file times before 1601 do not exist.
        FILETIME early = UInt64ToFileTime(0), out;
        ScopedZone west("America/New_York");
        // Tick 0 moved west would fall below zero, which the unsigned count cannot hold.
        EXPECT_FALSE(FileTimeToLocalFileTime(early, out));
    }
}
