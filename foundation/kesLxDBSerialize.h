#pragma once

// The turns that the programs of one PC take on the index and manual databases. A
// program about to work on them puts a marker with its process id into the user's
// folder "<temporary work folder>dbserial/" and waits until its marker is the first
// of all:
//
//   <pid>.ser  read access      <pid>.sew  write access
//
// <pid> is the process id as 8 upper-case hexadecimal digits; the file holds the same
// 8 digits, then CR LF, the computer name, a tab and the process's start time (in
// clock ticks since boot), without line end. Markers go in the order of their
// last-write times, oldest first; a new marker is rewritten until no other marker has
// its very time, so a later one never sorts before one that came earlier.
//
// A marker counts as abandoned only when its process is gone: for a marker of this
// computer (or one that names none) when its process no longer runs or is another
// process under a reused id; a marker of another computer when it is older than the
// stale time.
//
// Calling protocol: BeginAccess, WaitForTurn, the database work, EndAccess (in a
// finally path). Nested Begin/End pairs of one mode share one marker.

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <mutex>

class TLxDBSerialize {
public:
    // This process, the marker folder, stale time 60 s; then Clear.
    TLxDBSerialize();
    // Deletes this process's read marker, then its write marker.
    ~TLxDBSerialize();
    TLxDBSerialize(const TLxDBSerialize&) = delete;
    TLxDBSerialize& operator=(const TLxDBSerialize&) = delete;

    // Deletes this process's markers (left from an earlier instance) and sets both
    // flags and counts to 0.
    void Clear();
    // The first Begin of a mode writes its marker; the last End deletes it. An End
    // without a Begin does nothing.
    void BeginAccess(bool Write);
    void EndAccess(bool Write);
    // Waits, dispatching the thread's messages, until no other process's marker is
    // first, deleting the first marker whenever it is abandoned. Write has no
    // influence on the wait; there is no other time limit.
    void WaitForTurn(bool Write);
    // The first marker exists and belongs to another process.
    bool IsOtherAhead(bool Write);
    // The process id of the first marker (0 when there is none), its last-write time
    // (local) and whether it is a write marker. A read marker of another process never
    // displaces a write marker taken before it in the listing, even when it is older.
    win::DWORD FindFirstMarker(win::TDateTime& Time, bool& IsWrite);
    // Deletes the first marker again and again while it is abandoned, Seconds being the
    // age after which a marker of another computer counts so; stops at the first one
    // that is not.
    void PurgeStaleMarkers(std::int64_t Seconds);

    win::DWORD GetProcessId() const { return FProcessId; }
    const QString& GetFolder() const { return FFolder; }
    bool GetWriteMade() const { return FWriteMade; }
    bool GetReadMade() const { return FReadMade; }
    int GetWriteCount() const { return FWriteCount; }
    int GetReadCount() const { return FReadCount; }
    // This process's marker file of a mode.
    QString GetMarkerFileName(bool Write) const;

    // Seconds after which a marker of another computer counts as abandoned.
    std::int64_t StaleTime = 60;
    // The pause between two looks at the folder while waiting.
    int PollMs = 20;

private:
    struct TMarker;
    bool FindFirst(TMarker& First);
    bool IsAbandoned(const TMarker& Marker, std::int64_t Seconds) const;
    bool WriteMarker(bool Write);
    void DeleteMarker(bool Write);

    std::mutex FLock; // the counts and flags, shared by the process's threads
    win::DWORD FProcessId = 0;
    QString FFolder;
    bool FWriteMade = false;
    bool FReadMade = false;
    int FWriteCount = 0;
    int FReadCount = 0;
};
