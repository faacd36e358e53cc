/*
 * Converts between FILETIME ticks, SYSTEMTIME fields, POSIX seconds and TDateTime, in UTC and in
 * local time. Calendar dates pass through a count of days since 1970, which the two civil-calendar
 * helpers turn into year, month and day and back. Local time comes from the system's zone data,
 * asked for the offset at the moment concerned. The conversions between UTC and local fields go
 * through ticks and stop at the first step that fails. Functions that return bool write their
 * result only on success.
 */
#include "WinTime.h"

#include "WinError.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace win {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerMillisecond = 10000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;
constexpr std::int64_t kMsPerDay = 86400000;
// Day 0 of TDateTime (1899-12-30) counted from 0001-01-01 as day 1.
constexpr std::int64_t kDateDelta = 693594;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is taken to start in March, which puts the leap day at its end, so January and
    // February count with the year before. For 1970-01-01 that gives year 1969, era 4, year of era
    // 369 and day of year 306: 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// Undoes DaysFromCivil: takes off whole 400-year eras of 146097 days, then finds the March-based
// year and month. The last step moves January and February into the following calendar year.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// The month is checked before the day because DaysInMonth indexes its table with it. wDayOfWeek is
// not looked at.
bool ValidFields(const SYSTEMTIME& st, int minYear, int maxYear)
{
    return st.wYear >= minYear && st.wYear <= maxYear && st.wMonth >= 1 && st.wMonth <= 12
           && st.wDay >= 1 && st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24
           && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Rounds down where plain division rounds towards zero: second -1 divided by 86400 gives day -1,
// which leaves second 86399 of that day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The offset east of UTC, in seconds, in force at a moment.
long OffsetAt(std::int64_t unixSeconds)
{
    const std::time_t t = std::time_t(unixSeconds);
    std::tm local {};
    if (!::localtime_r(&t, &local))
        return 0;
    return local.tm_gmtoff;
}

// The UTC moment of a local wall-clock reading (both as seconds since 1970).
std::int64_t LocalToUtcSeconds(std::int64_t wall)
{
    // At most one change lies within a day and a half of any moment, so the offsets
    // before and after it are the only candidates.
    const long before = OffsetAt(wall - 129600);
    const long after = OffsetAt(wall + 129600);
    // The larger offset gives the earlier moment. With +2 h before and +1 h after an autumn change
    // at 01:00 UTC, a reading of 02:30 yields 00:30 and 01:30 UTC; both hold, so 00:30 wins.
    const std::int64_t early = wall - std::max(before, after);
    const std::int64_t late = wall - std::min(before, after);
    // A candidate counts only if the zone really had the assumed offset then. For 02:30 on a
    // spring change at 01:00 UTC neither does, and the last return gives 01:30 UTC, which the new
    // clock shows as 03:30.
    const bool earlyValid = OffsetAt(early) == wall - early;
    const bool lateValid = OffsetAt(late) == wall - late;
    if (earlyValid)
        return early;
    if (lateValid)
        return late;
    return wall - before; // inside a gap: the clock as it read before the change
}

} // namespace

std::uint64_t FileTimeToUInt64(const FILETIME& ft)
{
    return (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME UInt64ToFileTime(std::uint64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = DWORD(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = DWORD(value >> 32);
    return ft;
}

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds)
{
    // Second 0 gives 116444736000000000 ticks. A moment before 1601 becomes 0, as FILETIME has no
    // sign.
    const std::int64_t ticks = (seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100;
    return UInt64ToFileTime(ticks < 0 ? 0 : std::uint64_t(ticks));
}

std::int64_t FileTimeToUnixSeconds(const FILETIME& ft)
{
    // The fraction is cut off on the count since 1601, so half a second before 1970 gives -1, not
    // 0.
    return std::int64_t(FileTimeToUInt64(ft) / kTicksPerSecond) - kEpochDifference;
}

void GetSystemTimeAsFileTime(FILETIME& ft)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ft = FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

void GetSystemTime(SYSTEMTIME& st)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(ft);
    FileTimeToSystemTime(ft, st);
}

void GetLocalTime(SYSTEMTIME& st)
{
    FILETIME utc, local;
    GetSystemTimeAsFileTime(utc);
    FileTimeToLocalFileTime(utc, local);
    FileTimeToSystemTime(local, st);
}

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft)
{
    // Up to year 30827 the tick count stays below 2^63, so the signed arithmetic below does not
    // overflow.
    if (!ValidFields(st, 1601, 30827)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    const std::int64_t seconds = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    const std::int64_t ticks = (seconds + kEpochDifference) * kTicksPerSecond
                               + std::int64_t(st.wMilliseconds) * kTicksPerMillisecond;
    ft = UInt64ToFileTime(std::uint64_t(ticks));
    return true;
}

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st)
{
    const std::uint64_t value = FileTimeToUInt64(ft);
    if (value >= (std::uint64_t(1) << 63)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::int64_t ticks = std::int64_t(value);
    const std::int64_t seconds = ticks / kTicksPerSecond - kEpochDifference;
    // Moments before 1970 are negative here; rounding down keeps secondOfDay within 0 to 86399.
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st.wYear = WORD(y);
    st.wMonth = WORD(m);
    st.wDay = WORD(d);
    // The remainder runs from -6 to 6, so adding 11 keeps it positive: day 0 gives 4 and day -1
    // gives 3.
    st.wDayOfWeek = WORD(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = WORD(secondOfDay / 3600);
    st.wMinute = WORD(secondOfDay / 60 % 60);
    st.wSecond = WORD(secondOfDay % 60);
    st.wMilliseconds = WORD((ticks % kTicksPerSecond) / kTicksPerMillisecond);
    return true;
}

// tzset comes first because localtime_r need not pick up a changed TZ by itself. The shift is made
// in ticks, so fractions of a second survive.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local)
{
    ::tzset();
    const std::int64_t ticks = std::int64_t(FileTimeToUInt64(utc));
    const std::int64_t seconds = FloorDiv(ticks, kTicksPerSecond) - kEpochDifference;
    const std::int64_t shifted = ticks + std::int64_t(OffsetAt(seconds)) * kTicksPerSecond;
    if (shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    local = UInt64ToFileTime(std::uint64_t(shifted));
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc)
{
    ::tzset();
    const std::int64_t ticks = std::int64_t(FileTimeToUInt64(local));
    const std::int64_t wall = FloorDiv(ticks, kTicksPerSecond) - kEpochDifference;
    const std::int64_t offset = wall - LocalToUtcSeconds(wall);
    const std::int64_t shifted = ticks - offset * kTicksPerSecond;
    if (shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    utc = UInt64ToFileTime(std::uint64_t(shifted));
    return true;
}

bool SystemTimeToTzSpecificLocalTime(const void*, const SYSTEMTIME& utc, SYSTEMTIME& local)
{
    FILETIME u, l;
    return SystemTimeToFileTime(utc, u) && FileTimeToLocalFileTime(u, l) && FileTimeToSystemTime(l, local);
}

bool TzSpecificLocalTimeToSystemTime(const void*, const SYSTEMTIME& local, SYSTEMTIME& utc)
{
    FILETIME l, u;
    return SystemTimeToFileTime(local, l) && LocalFileTimeToFileTime(l, u) && FileTimeToSystemTime(u, utc);
}

bool DateTimeToSystemTime(TDateTime value, SYSTEMTIME& st)
{
    if (!std::isfinite(value))
        return false;
    // Rounds before splitting, so a time less than half a millisecond short of midnight carries
    // into the next day.
    const double scaled = std::nearbyint(value * double(kMsPerDay));
    if (std::fabs(scaled) > 9.2e18)
        return false;
    const std::int64_t total = std::int64_t(scaled);
    // Truncates towards zero while the time uses the absolute value, as the fraction of a negative
    // TDateTime still counts forward: -1.25 is day -1 at 06:00, that is 1899-12-29 06:00.
    const std::int64_t date = kDateDelta + total / kMsPerDay; // days since 0001-01-01, from 1
    const std::int64_t time = (total < 0 ? -total : total) % kMsPerDay;
    const std::int64_t days = date - 1 + DaysFromCivil(1, 1, 1);
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    if (y < 1 || y > 9999)
        return false;
    st.wYear = WORD(y);
    st.wMonth = WORD(m);
    st.wDay = WORD(d);
    st.wDayOfWeek = WORD(((days % 7) + 11) % 7);
    st.wHour = WORD(time / 3600000);
    st.wMinute = WORD(time / 60000 % 60);
    st.wSecond = WORD(time / 1000 % 60);
    st.wMilliseconds = WORD(time % 1000);
    return true;
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st)
{
    if (!ValidFields(st, 1, 9999))
        return 0;
    const double date = double(DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1899, 12, 30));
    const double time = (double(st.wHour) * 3600000 + double(st.wMinute) * 60000
                         + double(st.wSecond) * 1000 + st.wMilliseconds)
                        / double(kMsPerDay);
    // Before day 0 the time moves the number away from zero: day -1 at 06:00 gives -1.25, which
    // DateTimeToSystemTime reads back the same way.
    return date < 0 ? date - time : date + time;
}

TDateTime Now()
{
    SYSTEMTIME st;
    GetLocalTime(st);
    return SystemTimeToDateTime(st);
}

} // namespace win
