#include "kesLxDSInstallTrace.h"

#include "kesLxDatShareRequest.h"
#include "kesLxStartupCheck.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "WinThreads.h"

#include <QDateTime>

#include <array>

namespace {

constexpr int kTraceOn = 256;
constexpr int kTraceOff = 1537;
constexpr double kQuietDays = 6000.0 / 86400000.0;

// 862 stands twice; only its first place is used.
constexpr std::array<int, 20> kRepeatEvents
    = {1600, 864, 866, 848, 852, 861, 849, 876, 865, 1601, 851, 853, 855, 857, 862, 896, 897, 858, 860, 862};

struct RepeatPlace {
    QString last;
    bool looping = false;
};

struct TraceState {
    bool traceOn = false;
    bool repeatReady = false;
    win::TDateTime quietUntil = 0;
    std::array<RepeatPlace, kRepeatEvents.size()> places;
    win::HWND window = 0;
    std::function<win::TDateTime()> clock;
};

TraceState& State()
{
    static TraceState state;
    return state;
}

win::TDateTime Now()
{
    const TraceState& s = State();
    return s.clock ? s.clock() : win::Now();
}

QString Hex(quint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString TimeText(win::TDateTime time)
{
    win::SYSTEMTIME st{};
    win::DateTimeToSystemTime(time, st);
    return QStringLiteral("%1/%2/%3 %4:%5:%6.%7")
        .arg(st.wYear, 4, 10, QLatin1Char('0'))
        .arg(st.wMonth, 2, 10, QLatin1Char('0'))
        .arg(st.wDay, 2, 10, QLatin1Char('0'))
        .arg(st.wHour, 2, 10, QLatin1Char('0'))
        .arg(st.wMinute, 2, 10, QLatin1Char('0'))
        .arg(st.wSecond, 2, 10, QLatin1Char('0'))
        .arg(st.wMilliseconds, 3, 10, QLatin1Char('0'));
}

// One line whatever the text holds: the viewer's start check reads the file by lines.
QString CleanText(const QString& text)
{
    QString clean = text;
    clean.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    clean.replace(u'\r', u' ');
    clean.replace(u'\n', u' ');
    clean.replace(u'\t', u' ');
    return clean.trimmed();
}

} // namespace

void KesSetInstallTraceWindow(win::HWND Window) { State().window = Window; }

void KesSetInstallTraceClock(std::function<win::TDateTime()> Clock) { State().clock = std::move(Clock); }

void KesResetInstallTrace()
{
    TraceState& s = State();
    s.traceOn = false;
    s.repeatReady = false;
    s.quietUntil = 0;
    for (RepeatPlace& place : s.places)
        place = RepeatPlace();
}

void KesResetTraceRepeat()
{
    TraceState& s = State();
    for (RepeatPlace& place : s.places)
        place = RepeatPlace();
    s.repeatReady = true;
    s.quietUntil = Now() + kQuietDays;
}

int KesCheckTraceRepeat(int Event, const QString& Text)
{
    TraceState& s = State();
    if (!s.repeatReady)
        KesResetTraceRepeat();
    const win::TDateTime now = Now();
    for (std::size_t i = 0; i < kRepeatEvents.size(); ++i) {
        if (kRepeatEvents[i] != Event)
            continue;
        RepeatPlace& place = s.places[i];
        if (now >= s.quietUntil && Text == place.last) {
            if (place.looping)
                return 3;
            place.looping = true;
            return 2;
        }
        place.looping = false;
        place.last = Text;
        return 1;
    }
    for (RepeatPlace& place : s.places)
        place.looping = false;
    s.quietUntil = now + kQuietDays;
    return 0;
}

bool KesWriteInstallTrace(int Event, const QString& Text)
{
    TraceState& s = State();
    if (Event == kTraceOn)
        s.traceOn = true;
    else if (!s.traceOn)
        return false;
    else if (Event == kTraceOff)
        s.traceOn = false;

    const QString fileName = GetDataShareInstallLogName();
    if (fileName.isEmpty())
        return false;
    const QString folder = fileName.left(fileName.lastIndexOf(u'/') + 1);
    if (!OstDirectoryExists(folder, 0))
        OstForceDirectories(folder, true, 0);
    if (Event == kTraceOn)
        RotateDataShareInstallLog();

    const bool existed = OstFileExists(fileName, 0);
    QString line = TimeText(Now()) + u'\t' + Hex(quint32(Event), 4);
    const QString clean = CleanText(Text);
    if (existed && Event != kTraceOn) {
        switch (KesCheckTraceRepeat(Event, Text)) {
        case 3:
            return false;
        case 2:
            line += QStringLiteral("\t[LOOP]") + clean;
            break;
        case 1:
            line += QStringLiteral("\t*") + clean;
            break;
        default:
            if (!Text.isEmpty())
                line += u'\t' + clean;
            break;
        }
    } else {
        KesResetTraceRepeat();
        const QString header = QStringLiteral("WIN=") + Hex(quint32(s.window), 8) + QStringLiteral("\r\nPID=")
            + Hex(quint32(win::GetCurrentProcessId()), 8) + QStringLiteral("\r\n");
        line = header + line;
        if (!Text.isEmpty())
            line += u'\t' + clean;
    }
    const bool written = OstWriteTextFile(fileName, line + QStringLiteral("\r\n"), ostfeUtf8Bom, false, true, 0);
    OstSetFileDateTime(fileName, 0, win::Now());
    return written;
}
