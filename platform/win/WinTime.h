#pragma once

// System time, file times and the local time zone. Local time follows the rules of the
// process's time zone (TZ, else /etc/localtime) for the date being converted, so a
// summer date converts with the summer offset whatever the date of today.

#include "WinTypes.h"

#include <cstdint>

namespace win {

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0; // 0 = Sunday
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

// 100-nanosecond intervals since 1601-01-01 00:00 UTC (or local, for a local file time).
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// The class library's date-time: days since 1899-12-30, the fraction the time of day.
using TDateTime = double;

// FILETIME as one 64-bit number and back.
std::uint64_t FileTimeToUInt64(const FILETIME& ft);
FILETIME UInt64ToFileTime(std::uint64_t value);
// Between FILETIME and POSIX seconds and nanoseconds (as found in struct stat).
FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0);
std::int64_t FileTimeToUnixSeconds(const FILETIME& ft);

void GetSystemTime(SYSTEMTIME& st);
void GetLocalTime(SYSTEMTIME& st);
void GetSystemTimeAsFileTime(FILETIME& ft);

// False for fields out of range (year 1601..30827, month 1..12, valid day, ...).
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
// False for values at or above 2^63; fills wDayOfWeek.
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);

// UTC <-> local with the rules in force at that moment. A local time that falls into
// the gap of a spring-forward change converts as if the clock had not been moved yet; one
// that occurs twice takes the earlier (still summer) meaning.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);
// The same on SYSTEMTIME; the time-zone argument of Windows is always the current zone.
bool SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME& utc, SYSTEMTIME& local);
bool TzSpecificLocalTimeToSystemTime(const void* timeZone, const SYSTEMTIME& local, SYSTEMTIME& utc);

// The class library's conversions between TDateTime and SYSTEMTIME (milliseconds
// rounded to the nearest). SystemTimeToDateTime answers 0 for invalid fields.
bool DateTimeToSystemTime(TDateTime value, SYSTEMTIME& st);
TDateTime SystemTimeToDateTime(const SYSTEMTIME& st);
// The current local date-time.
TDateTime Now();

} // namespace win
