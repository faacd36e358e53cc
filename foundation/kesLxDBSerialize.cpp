/*
 * Takes turns between processes through marker files in one folder, with file time as the queue
 * order. BeginAccess writes a marker, WaitForTurn looks at the folder again and again through
 * FindFirst until the chosen marker is this process's own or none is left, and EndAccess removes
 * the marker. A process that ended without cleaning up is recognised by IsAbandoned, and its
 * marker is deleted by whoever waits behind it. FLock guards the counts and flags only; the folder
 * itself is read without it.
 */
#include "kesLxDBSerialize.h"

#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "WinFiles.h"
#include "WinProcess.h"
#include "WinThreads.h"
#include "WinTime.h"

#include <QElapsedTimer>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// How long the end of an access tries to delete a marker that a waiter holds open.
constexpr qint64 kMarkerDeleteMs = 1000;

// Every kind of entry is listed; folders are passed over by the caller.
constexpr win::DWORD kAnyEntry = win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN
    | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_ARCHIVE;

// FILETIME ticks per second.
constexpr std::uint64_t kTicksPerSecond = 10000000;

// How often a new marker is rewritten while another marker has its very time.
constexpr int kUniqueTimeTries = 50;

// Text that is no hexadecimal number gives 0, which stands for "no id" throughout: "00001A2C"
// gives 6700, "backup" gives 0.
win::DWORD HexToId(const QString& Text)
{
    bool ok = false;
    const uint value = Text.trimmed().toUInt(&ok, 16);
    return ok ? win::DWORD(value) : 0;
}

// Padded on the left to eight digits, so 6700 becomes "00001A2C"; HexToId reads it back.
QString IdText(win::DWORD Id)
{
    return QString::number(Id, 16).toUpper().rightJustified(8, u'0');
}

// Only for showing a time to callers; the order of markers is decided on the raw 64-bit stamp. A
// failed conversion gives 0.
win::TDateTime LocalTimeOf(std::uint64_t Stamp)
{
    win::FILETIME local;
    win::SYSTEMTIME st;
    if (!win::FileTimeToLocalFileTime(win::UInt64ToFileTime(Stamp), local) || !win::FileTimeToSystemTime(local, st))
        return 0;
    return win::SystemTimeToDateTime(st);
}

std::uint64_t NowStamp()
{
    win::FILETIME now;
    win::GetSystemTimeAsFileTime(now);
    return win::FileTimeToUInt64(now);
}

// The full last-write time of a file, 0 when it cannot be read.
std::uint64_t StampOf(const QString& Path)
{
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    return win::GetFileAttributesEx(Path, &data) ? win::FileTimeToUInt64(data.ftLastWriteTime) : 0;
}

} // namespace

// One marker as FindFirst sees it. Name, mode and Stamp come from the listing and Pid from the
// file name; ContentPid, Host and Start come from the file's text and keep their empty values when
// it cannot be read.
struct TLxDBSerialize::TMarker {
    QString Name;
    win::DWORD Pid = 0;
    bool Write = false;
    std::uint64_t Stamp = 0;
    bool ContentRead = false;
    win::DWORD ContentPid = 0;
    QString Host;
    std::uint64_t Start = 0;
};

namespace {

// The marker's text: its process id, then the computer and start time of the process.
// Only a regular file of this user is read.
void ReadContent(const QString& Path, win::DWORD& Pid, QString& Host, std::uint64_t& Start)
{
    // The outputs are touched only when the file opens, so a marker that vanished since the
    // listing leaves Host empty and Start 0; IsAbandoned then judges it as one of this computer.
    TOstFileStream stream(Path, ostfmRead, ostfeAnsi, kCrLf, 1, 1024);
    stream.SetTrustedFileOnly(true);
    if (stream.Open(0)) {
        QString line;
        stream.ReadLine(line);
        Pid = HexToId(line);
        if (!stream.GetEndOfFile()) {
            stream.ReadLine(line);
            // The second line counts only with a name before the tab; otherwise both Host and
            // Start stay unset.
            const qsizetype tab = line.indexOf(u'\t');
            if (tab > 0) {
                Host = line.left(tab).trimmed();
                Start = line.mid(tab + 1).trimmed().toULongLong();
            }
        }
    }
    stream.Close(false);
}

} // namespace

// Both members must be set before Clear, which builds the marker names from them. Clearing matters
// because process ids are reused: an old marker under this id would be taken for this process's
// own and, being the oldest, would let it pass ahead of others.
TLxDBSerialize::TLxDBSerialize()
    : FProcessId(win::GetCurrentProcessId()), FFolder(KesGetTempWorkFolder() + QStringLiteral("dbserial/"))
{
    Clear();
}

// Both files go whatever the counts say, so a Begin that never got its End does not hold up other
// processes beyond this object's life.
TLxDBSerialize::~TLxDBSerialize()
{
    OstDeleteFile(GetMarkerFileName(false), 0);
    OstDeleteFile(GetMarkerFileName(true), 0);
}

QString TLxDBSerialize::GetMarkerFileName(bool Write) const
{
    return FFolder + IdText(FProcessId) + (Write ? QStringLiteral(".sew") : QStringLiteral(".ser"));
}

// With the counts at 0, an End that belongs to a Begin made before this call is ignored.
void TLxDBSerialize::Clear()
{
    std::lock_guard<std::mutex> guard(FLock);
    OstDeleteFile(GetMarkerFileName(false), 0);
    OstDeleteFile(GetMarkerFileName(true), 0);
    FWriteMade = false;
    FReadMade = false;
    FWriteCount = 0;
    FReadCount = 0;
}

// Writes the marker but does not wait; WaitForTurn does that. Begin, Begin, End, End takes the
// count through 1, 2, 1, 0, with the file written at the first step and deleted at the last.
void TLxDBSerialize::BeginAccess(bool Write)
{
    std::lock_guard<std::mutex> guard(FLock);
    int& count = Write ? FWriteCount : FReadCount;
    if (count <= 0 && FProcessId != 0)
        (Write ? FWriteMade : FReadMade) = WriteMarker(Write);
    // Counted even when no marker could be written, so that the End calls still pair up; the made
    // flag then keeps EndAccess from deleting.
    ++count;
}

void TLxDBSerialize::EndAccess(bool Write)
{
    std::lock_guard<std::mutex> guard(FLock);
    int& count = Write ? FWriteCount : FReadCount;
    if (count <= 0)
        return;
    --count;
    bool& made = Write ? FWriteMade : FReadMade;
    if (count == 0 && made) {
        // A waiter reads the marker now and then, and an open file cannot be deleted: the
        // delete is tried again for a while, as a marker left behind would keep every
        // other process's turn until this one ends.
        const QString marker = GetMarkerFileName(Write);
        QElapsedTimer clock;
        clock.start();
        while (!OstDeleteFile(marker, 0) && clock.elapsed() < kMarkerDeleteMs)
            win::Sleep(2);
        made = false;
    }
}

bool TLxDBSerialize::WriteMarker(bool Write)
{
    QString path;
    KesPrepareFilePath(GetMarkerFileName(Write), false, 2, path);
    const QString text = IdText(FProcessId) + kCrLf + TLxFovIOManager::GetHostName() + u'\t'
        + QString::number(qulonglong(win::GetProcessStartTime(FProcessId)));
    // Created anew, never written through whatever may stand under the name.
    auto create = [&](bool fresh) {
        TOstFileStream stream(path, ostfmCreate, ostfeAnsi, kCrLf, 1, 1024);
        stream.SetCreateNew(fresh);
        const bool written = stream.Open(0) && stream.WriteText(text) > 0;
        stream.Close(false);
        return written;
    };
    // A failure may come from a file already standing under the name, so that file is deleted and
    // the creation tried once more.
    bool made = create(true);
    if (!made) {
        OstDeleteFile(path, 0);
        made = create(true);
    }
    if (!made)
        return false;
    // Markers are ordered by time: one that shares its time with another could sort
    // before a marker whose process already took its turn.
    for (int i = 0; i < kUniqueTimeTries; ++i) {
        // Read again in each round, because the rewrite below gives the marker a new time.
        const std::uint64_t own = StampOf(path);
        bool tie = false;
        TOstSearchRec rec;
        win::DWORD error = OstFindFirst(FFolder + QStringLiteral("*.se*"), kAnyEntry, rec, 0);
        while (error == 0 && !tie) {
            tie = rec.Name != OstExtractFileName(path)
                && win::FileTimeToUInt64(rec.FindData.ftLastWriteTime) == own;
            error = OstFindNext(rec, 0);
        }
        OstFindClose(rec);
        if (!tie)
            break;
        // The random pause keeps two processes with equal times from rewriting in step and tying
        // again. After 50 rounds the marker is kept as it is.
        OstRandomDelay(1, 10);
        create(false);
    }
    return true;
}

// Passes once through the folder and keeps the best marker so far in First; false when there is
// none.
bool TLxDBSerialize::FindFirst(TMarker& First)
{
    First = TMarker();
    bool taken = false;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(FFolder + QStringLiteral("*.se*"), kAnyEntry, rec, 0);
    while (error == 0) {
        const QString name = rec.Name;
        const std::uint64_t stamp = win::FileTimeToUInt64(rec.FindData.ftLastWriteTime);
        const bool entry = name != QLatin1String(".") && name != QLatin1String("..")
            && !(rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY);
        if (entry && (!taken || stamp < First.Stamp)) {
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
            if (ext == QLatin1String(".sew") || ext == QLatin1String(".ser")) {
                TMarker marker;
                marker.Name = name;
                marker.Write = ext == QLatin1String(".sew");
                marker.Stamp = stamp;
                marker.Pid = HexToId(name.left(dot));
                // A name without a usable id is still accepted when the first line of the text
                // holds one; without either the file is passed over.
                if (marker.Pid == 0) {
                    ReadContent(FFolder + name, marker.ContentPid, marker.Host, marker.Start);
                    marker.ContentRead = true;
                    marker.Pid = marker.ContentPid;
                }
                // If a write marker of time 100 is already held, another process's read marker of
                // time 90 is passed over, while this process's own read marker of time 90 replaces
                // it.
                if (marker.Pid != 0 && (marker.Pid == FProcessId || !First.Write || marker.Write)) {
                    First = marker;
                    taken = true;
                }
            }
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    // Only the chosen marker is opened here, which keeps few files open that their owners may be
    // about to delete.
    if (taken && !First.ContentRead) {
        ReadContent(FFolder + First.Name, First.ContentPid, First.Host, First.Start);
        First.ContentRead = true;
    }
    return taken;
}

bool TLxDBSerialize::IsAbandoned(const TMarker& Marker, std::int64_t Seconds) const
{
    // A process id of another computer says nothing here, so age alone decides: 60 seconds are
    // 600,000,000 ticks after the stamp. A negative Seconds counts as 0.
    if (!Marker.Host.isEmpty() && Marker.Host.compare(TLxFovIOManager::GetHostName(), Qt::CaseInsensitive) != 0)
        return NowStamp() > Marker.Stamp + std::uint64_t(std::max<std::int64_t>(0, Seconds)) * kTicksPerSecond;
    return win::IsProcessGone(Marker.Pid, Marker.Start);
}

win::DWORD TLxDBSerialize::FindFirstMarker(win::TDateTime& Time, bool& IsWrite)
{
    Time = 0;
    IsWrite = false;
    TMarker first;
    if (!FindFirst(first))
        return 0;
    Time = LocalTimeOf(first.Stamp);
    IsWrite = first.Write;
    return first.Pid;
}

// A single look without waiting; Write has no influence on the result.
bool TLxDBSerialize::IsOtherAhead(bool Write)
{
    TMarker first;
    return FindFirst(first) && first.Pid != FProcessId;
}

void TLxDBSerialize::WaitForTurn(bool Write)
{
    for (;;) {
        TMarker first;
        // Having no marker at all also ends the wait, so a process whose own marker could not be
        // written waits only while others are listed.
        if (!FindFirst(first) || first.Pid == FProcessId)
            return;
        // After a delete the folder is looked at again, as the next marker may belong to yet
        // another process.
        if (IsAbandoned(first, StaleTime))
            OstDeleteFile(FFolder + first.Name, 0);
        OstDelayMilliseconds(PollMs);
    }
}

void TLxDBSerialize::PurgeStaleMarkers(std::int64_t Seconds)
{
    for (;;) {
        TMarker first;
        // A failed delete must end the loop, or the same marker would be found forever. This
        // process's own marker ends it too, since its process is running.
        if (!FindFirst(first) || !IsAbandoned(first, Seconds) || !OstDeleteFile(FFolder + first.Name, 0))
            return;
    }
}
