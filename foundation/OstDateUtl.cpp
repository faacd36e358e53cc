/*
 * Shifts date-times between local time and UTC by way of SYSTEMTIME and FILETIME, and builds the
 * conversions to and from Unix seconds on that pair.
 */
#include "OstDateUtl.h"

#include <cmath>

namespace {

using Convert = bool (*)(const win::FILETIME&, win::FILETIME&);

TDateTime ConvertDateTime(TDateTime DateTime, Convert convert)
{
    win::SYSTEMTIME st;
    win::FILETIME from, to;
    if (!win::DateTimeToSystemTime(DateTime, st) || !win::SystemTimeToFileTime(st, from)
        || !convert(from, to) || !win::FileTimeToSystemTime(to, st))
        return DateTime;
    return win::SystemTimeToDateTime(st);
}

} // namespace

TDateTime OstLocalToUtc(TDateTime DateTime)
{
    return ConvertDateTime(DateTime, win::LocalFileTimeToFileTime);
}

TDateTime OstUtcToLocal(TDateTime DateTime)
{
    return ConvertDateTime(DateTime, win::FileTimeToLocalFileTime);
}

std::int64_t OstLocalToUnixTime(TDateTime DateTime)
{
    // Whole milliseconds first (the precision of the conversion), so that a half second
    // is a half and goes to the even second.
    const std::int64_t ms = std::llround((OstLocalToUtc(DateTime) - OstUnixDateDelta) * 86400000.0);
    std::int64_t seconds = ms / 1000;
    std::int64_t rest = ms % 1000;
    // Division truncates toward zero, so a moment before 1970 is first brought to the second below
    // it: -1500 ms gives -1 and -500, then -2 and 500, and the half stays at the even -2.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    if (rest > 500 || (rest == 500 && (seconds & 1) != 0))
        ++seconds;
    return seconds;
}

TDateTime OstUnixTimeToLocal(std::int64_t Seconds)
{
    return OstUtcToLocal(double(Seconds) / 86400.0 + OstUnixDateDelta);
}
