#pragma once

// Local time, UTC and Unix seconds. Date-times are TDateTime: days since 1899-12-30,
// the fraction the time of day. Local time follows the time-zone rules in force at the
// date converted.

#include "WinTime.h"

#include <cstdint>

using TDateTime = win::TDateTime;

// Day number of 1970-01-01.
constexpr TDateTime OstUnixDateDelta = 25569.0;

// With millisecond precision; a date-time outside 1601..30827 comes back unchanged.
TDateTime OstLocalToUtc(TDateTime DateTime);
TDateTime OstUtcToLocal(TDateTime DateTime);
// Seconds since 1970-01-01 00:00 UTC, to the nearest second (a half to the even one).
std::int64_t OstLocalToUnixTime(TDateTime DateTime);
TDateTime OstUnixTimeToLocal(std::int64_t Seconds);
