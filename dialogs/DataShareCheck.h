#pragma once

// What the data-share settings dialog finds out before it accepts a choice: how much the
// local copy of the shared data takes (summed on a thread of its own), whether a share
// folder is in truth the local copy seen through a network path, whether a folder can be
// written, what a drive holds and has free, the size as the dialog shows it, and whether
// a folder is still in use.

#include "OstIOUtl.h"
#include "OstThrdUtl.h"

#include "WinTypes.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// "WM_THREAD_UPDATEDISKSIZE": wParam 0 progress, 1 the sum is complete; lParam 0.
win::UINT KesMsgThreadUpdateDiskSize();

// Sums the sizes below a folder and reports to a window by posted messages: progress at
// most every ReportIntervalMs, and the end unless it was stopped. Folder links count as
// entries and are not followed. Started at most once.
class TLxDatabaseSizeChecker : public TOstLockThread {
public:
    TLxDatabaseSizeChecker();
    ~TLxDatabaseSizeChecker() override;

    // Only when never started, Window exists and Folder exists: the total starts at 0.
    void Start(win::HWND Window, const QString& Folder);
    // Tells a running sum to end and waits for it.
    void Stop();
    std::int64_t GetTotal();
    bool WasStarted() const { return FStarted; }

    int ReportIntervalMs = 500;

protected:
    void Execute() override;

private:
    // False once terminated.
    bool SumFolder(const QString& Folder);
    void Report(bool Final);

    win::HWND FWindow = 0;
    QString FFolder;
    std::int64_t FTotal = 0;
    bool FStarted = false;
    std::chrono::steady_clock::time_point FNextReport;
    win::UINT FMessage = 0;
};

// One directory entry of a compared tree.
struct TLxDatabaseSharePathFileItem {
    bool IsFolder = false;
    QString Name;
    // The path below the start folder with a trailing '/', empty at the top.
    QString Folder;
    std::int64_t Size = 0;
    TOstDosDateTime Time = 0;
    win::DWORD Attributes = 0;
};
using TLxDatabaseSharePathFileCollection = std::vector<std::unique_ptr<TLxDatabaseSharePathFileItem>>;

// Whether two folders show the same entries: tree B (the folder a user named) is taken
// for tree A (this PC's local copy) when, from the first entry of B that A holds too, the
// entries of both follow each other alike, files among them. At most 2 x Limit entries of A and Limit of B
// are read, depth first.
class TLxDatabaseSharePathComparer {
public:
    explicit TLxDatabaseSharePathComparer(int Limit);
    bool IsSameContents(const QString& FolderA, const QString& FolderB);

    const TLxDatabaseSharePathFileCollection& GetA() const { return FA; }
    const TLxDatabaseSharePathFileCollection& GetB() const { return FB; }

private:
    int FLimit;
    TLxDatabaseSharePathFileCollection FA;
    TLxDatabaseSharePathFileCollection FB;
};

// True when a small file could be put into Folder and removed again. Name gives the
// test file's name (a free hidden name of the temporary folder without it); Retries and
// PauseMs how often and how far apart each step is tried before a last try with
// RetryMode (when not 0). A folder marked read-only or offline is not tried.
bool OstTestFolderWrite(const QString& Folder, const QString& Name, int Retries, int PauseMs, win::BYTE RetryMode);

struct TOstDriveInfo {
    QString Root;
    QString VolumeName;
    int Kind = 0;
    bool Valid = false;
    std::uint64_t FreeBytes = 0;
    std::uint64_t TotalBytes = 0;
};
// The drive of Path: its root and label; when the drive answers also its kind (as
// OstGetDriveKind) and sizes. Whether the drive answered.
bool OstGetDriveInfo(const QString& Path, TOstDriveInfo& Info);
// False, with an empty label, when the drive does not answer.
bool OstGetVolumeLabel(const QString& Path, QString& Label);

// The size as the dialogs show it: whole units with the user's thousands separator,
// "Byte" below 10,000, then "KB", "MB", "GB", "TB" from 10 thousand of the next smaller
// unit on (decimal units).
QString KesFormatByteSize(std::int64_t Size);

// True when Folder exists and nothing holds it: no process of this user has an entry
// below it open or works in it. (Renaming it away and back, as the test was once made,
// would succeed here with files open and could leave it renamed.)
bool KesTryRenameFolder(const QString& Folder);
// One move of a file or folder that never replaces; False when it fails.
bool KesMoveFileSafe(const QString& OldName, const QString& NewName);
