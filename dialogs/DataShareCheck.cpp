/*
 * Holds the disk checks behind data sharing. TLxDatabaseSizeChecker adds up a folder tree on its
 * own thread and posts progress to a window, which fetches the figure through GetTotal; the lock
 * guards the total, folder and window shared by the two threads. TLxDatabaseSharePathComparer
 * lists the start of two trees and compares them pairwise. The remaining functions test whether a
 * folder can be written, read drive data, format sizes, and check or move folders and files.
 */
#include "DataShareCheck.h"

#include "OstWinUtl.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QLocale>
#include <QStringList>

namespace {

constexpr win::DWORD kAllEntries = 511;

bool IsDots(const QString& Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

// Directory links are listed but not entered: they can point outside the tree, or back into it and
// make the walk endless.
bool IsFolderLink(win::DWORD Attributes)
{
    return (Attributes & win::FILE_ATTRIBUTE_DIRECTORY) && (Attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// Windows gives the same number to every program that registers this text in the session. The
// static registers it once.
win::UINT KesMsgThreadUpdateDiskSize()
{
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("WM_THREAD_UPDATEDISKSIZE"));
    return message;
}

// ---------------------------------------------------------------------------------------
// Size summing

TLxDatabaseSizeChecker::TLxDatabaseSizeChecker() : FMessage(KesMsgThreadUpdateDiskSize()) {}

TLxDatabaseSizeChecker::~TLxDatabaseSizeChecker()
{
    BeforeDestruction();
}

// Does nothing for an invalid window or a missing folder. Neither this method nor Stop clears
// FStarted, so a second Start is ignored as well.
void TLxDatabaseSizeChecker::Start(win::HWND Window, const QString& Folder)
{
    if (FStarted || !Window || !win::IsWindow(Window) || !OstDirectoryExists(Folder, 1))
        return;
    Lock();
    FWindow = Window;
    // SumFolder appends the search pattern directly to the path, so the backslash must be there.
    FFolder = OstIncludeTrailingBackslash(Folder);
    FTotal = 0;
    Unlock();
    FStarted = true;
    TOstLockThread::Start();
}

// Blocks until the worker has ended. The worker looks for termination after each entry, so the
// wait is normally short.
void TLxDatabaseSizeChecker::Stop()
{
    if (!FStarted || GetFinished())
        return;
    Terminate();
    WaitFor();
}

// May be called while the worker runs and then gives the sum so far.
std::int64_t TLxDatabaseSizeChecker::GetTotal()
{
    Lock();
    const std::int64_t total = FTotal;
    Unlock();
    return total;
}

void TLxDatabaseSizeChecker::Execute()
{
    Lock();
    const QString folder = FFolder;
    Unlock();
    // Makes the first entry report at once instead of after a full interval.
    FNextReport = std::chrono::steady_clock::now();
    // A terminated run posts no final message, so a receiver must not count on one after Stop.
    if (SumFolder(folder) && !GetTerminated())
        Report(true);
}

// Adds up one folder, then its subfolders. Their names are collected first, so the search is
// closed before the recursion and one search is open at a time. A folder that cannot be listed
// adds nothing and does not stop the run.
bool TLxDatabaseSizeChecker::SumFolder(const QString& Folder)
{
    QStringList folders;
    TOstSearchRec rec;
    if (OstFindFirst(Folder + QStringLiteral("*.*"), kAllEntries, rec, 1) == 0) {
        do {
            if (IsDots(rec.Name))
                continue;
            Lock();
            if (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) {
                // Each folder entry counts 16 bytes on top of its own size: files of 100 and 50
                // bytes and an empty subfolder of size 0 give 166.
                FTotal += rec.Size + 16;
                if (!IsFolderLink(rec.Attr))
                    folders << rec.Name;
            } else {
                FTotal += rec.Size;
            }
            Unlock();
            if (GetTerminated()) {
                OstFindClose(rec);
                return false;
            }
            Report(false);
        } while (OstFindNext(rec, 1) == 0);
        OstFindClose(rec);
    }
    for (const QString& name : folders) {
        if (!SumFolder(Folder + name + OstPathDelim) || GetTerminated())
            return false;
        Report(false);
    }
    return true;
}

// Limits progress messages to one per interval; the final one is sent regardless. WParam is 1 for
// the final message and 0 otherwise, and the total is left for the receiver to fetch.
void TLxDatabaseSizeChecker::Report(bool Final)
{
    const auto now = std::chrono::steady_clock::now();
    if (!Final && now < FNextReport)
        return;
    FNextReport = now + std::chrono::milliseconds(ReportIntervalMs);
    Lock();
    const win::HWND window = FWindow;
    Unlock();
    // Posted, not sent: a window thread waiting in Stop could not answer a sent message, and both
    // threads would hang.
    win::PostMessage(window, FMessage, Final ? 1 : 0, 0);
}

// ---------------------------------------------------------------------------------------
// Folder comparison

namespace {

// Lists depth first, each folder directly followed by its contents. Below is the path relative to
// Start, empty at the top and otherwise ending in a backslash.
void Gather(const QString& Start, const QString& Below, TLxDatabaseSharePathFileCollection& Items, size_t Limit)
{
    TOstSearchRec rec;
    if (Items.size() >= Limit || OstFindFirst(Start + Below + QStringLiteral("*.*"), kAllEntries, rec, 1) != 0)
        return;
    do {
        if (IsDots(rec.Name))
            continue;
        auto item = std::make_unique<TLxDatabaseSharePathFileItem>();
        item->IsFolder = (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) != 0;
        item->Name = rec.Name;
        item->Folder = Below;
        item->Size = rec.Size;
        item->Time = rec.Time;
        item->Attributes = rec.Attr;
        const bool descend = item->IsFolder && !IsFolderLink(rec.Attr);
        Items.push_back(std::move(item));
        // Leaves the loop rather than the function, so the search is still closed on each level.
        if (Items.size() >= Limit)
            break;
        if (descend) {
            Gather(Start, Below + rec.Name + OstPathDelim, Items, Limit);
            if (Items.size() >= Limit)
                break;
        }
    } while (OstFindNext(rec, 1) == 0);
    OstFindClose(rec);
}

// B's folder must lie at the end of a folder path of A's, so that a share named one level
// above or below the local copy still lines up.
bool SameEntry(const TLxDatabaseSharePathFileItem& A, const TLxDatabaseSharePathFileItem& B)
{
    if (A.IsFolder != B.IsFolder || A.Attributes != B.Attributes)
        return false;
    // Size and time are compared for files only; folders need just the same attributes and name.
    if (!A.IsFolder && (A.Size != B.Size || A.Time != B.Time))
        return false;
    if (A.Name.compare(B.Name, Qt::CaseInsensitive) != 0)
        return false;
    if (B.Folder.isEmpty())
        return true;
    // The leading delimiter makes whole folder names match: B's "Data\" is found in A's
    // "Share\Data\" but not in "MyData\".
    const QString a = QString(OstPathDelim) + A.Folder;
    return a.contains(QString(OstPathDelim) + B.Folder, Qt::CaseInsensitive);
}

} // namespace

TLxDatabaseSharePathComparer::TLxDatabaseSharePathComparer(int Limit) : FLimit(Limit < 1 ? 1 : Limit) {}

bool TLxDatabaseSharePathComparer::IsSameContents(const QString& FolderA, const QString& FolderB)
{
    FA.clear();
    FB.clear();
    // A is read twice as far as B, so that B's entries still find partners when they begin later
    // in A's list.
    Gather(OstIncludeTrailingBackslash(FolderA), QString(), FA, size_t(FLimit) * 2);
    Gather(OstIncludeTrailingBackslash(FolderB), QString(), FB, size_t(FLimit));
    // An empty or unreadable folder never counts as the same.
    if (FA.empty() || FB.empty())
        return false;
    for (size_t b = 0; b < FB.size(); ++b) {
        for (size_t a = 0; a < FA.size(); ++a) {
            if (!SameEntry(*FA[a], *FB[b]))
                continue;
            // Folders alone prove nothing: a new share's empty "Folvane Database" matches
            // the local one by name. A common file must be among the pairs.
            int equalFiles = 0;
            // From the first matching pair both lists advance together to the end of the shorter
            // one, and one difference decides against. If A lists Share, Data, x.db and B lists
            // Data, x.db, the pairs are Data with Data and x.db with x.db: one common file, so
            // True.
            for (size_t i = a, j = b; i < FA.size() && j < FB.size(); ++i, ++j) {
                if (!SameEntry(*FA[i], *FB[j]))
                    return false;
                if (!FB[j]->IsFolder)
                    ++equalFiles;
            }
            return equalFiles > 0;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Folder write test

namespace {

// Step tried Retries + 1 times PauseMs (and a random bit) apart, then once with RetryMode.
template <typename Step>
bool Tried(Step step, int Retries, int PauseMs, win::BYTE RetryMode)
{
    for (int i = 0; i <= Retries; ++i) {
        if (step(win::BYTE(0)))
            return true;
        // No pause follows the last ordinary try. With Retries 2 there are three tries and two
        // pauses.
        if (i < Retries)
            OstRandomDelay(PauseMs, 100);
    }
    return RetryMode != 0 && step(RetryMode);
}

// True when the file is absent at the end, whether or not it was there before. If the check itself
// fails, deletion is still tried.
bool Gone(const QString& File, win::BYTE RetryMode)
{
    bool exists = true;
    if (OstCheckFileExists(File, exists, 0) == 0 && !exists)
        return true;
    return OstDeleteFile(File, RetryMode);
}

} // namespace

// Proves write access by doing it: a two-byte file is made in the temp folder, copied into Folder
// and deleted there. Any exception counts as not writable.
bool OstTestFolderWrite(const QString& Folder, const QString& Name, int Retries, int PauseMs, win::BYTE RetryMode)
{
    try {
        const QString folder = OstAddLongPathPrefix(OstExcludeTrailingBackslash(Folder), false);
        if (folder.isEmpty())
            return false;
        win::DWORD attributes = win::INVALID_FILE_ATTRIBUTES;
        const bool read = Tried(
            [&](win::BYTE Mode) {
                bool exists = false;
                std::int64_t size = 0;
                TOstDosDateTime age = 0;
                return OstGetDirectoryInfo(folder, exists, attributes, size, age, Mode) == 0 && exists;
            },
            Retries, PauseMs, RetryMode);
        // A read-only or offline folder is refused by its attributes, before anything is written.
        if (!read || !(attributes & win::FILE_ATTRIBUTE_DIRECTORY)
            || (attributes & (win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_OFFLINE)))
            return false;

        const QString temp = win::GetTempPath();
        if (temp.isEmpty())
            return false;
        // The thread id in hex keeps threads that test at the same time apart: thread 4660 with
        // the name "a" uses "a.1234.$$$".
        const QString thread = QString::number(win::GetCurrentThreadId(), 16).toUpper();
        QString name;
        if (!Name.isEmpty()) {
            name = Name + u'.' + thread + QStringLiteral(".$$$");
        } else {
            for (int index = 0;; ++index) {
                name = QStringLiteral(".oscwf.") + thread + QStringLiteral(".$$") + QString::number(index, 16).toUpper();
                if (!OstFileExists(temp + name, 0))
                    break;
            }
        }
        const QString local = temp + name;
        const QString target = folder + OstPathDelim + name;

        // CREATE_NEW fails if the file exists, so one left by an earlier run is removed first.
        Gone(local, 0);
        const win::HFILE file = win::CreateFile(local, win::GENERIC_WRITE, 0, win::CREATE_NEW,
                                                win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_ARCHIVE);
        if (file == win::INVALID_HFILE)
            return false;
        win::DWORD written = 0;
        const bool filled = win::WriteFile(file, "\r\n", 2, &written) && written == 2;
        win::CloseHandle(file);
        bool result = false;
        if (filled) {
            Tried([&](win::BYTE) { return Gone(target, 0); }, Retries, PauseMs, 0);
            result = Tried([&](win::BYTE Mode) { return OstCopyFileSimple(local, target, true, Mode); }, Retries,
                           PauseMs, RetryMode);
            // Copying alone is not enough; a folder where the test file cannot be deleted again
            // fails too.
            if (!Tried([&](win::BYTE Mode) { return Gone(target, Mode); }, Retries, PauseMs, RetryMode))
                result = false;
        }
        // The local file is removed whatever the outcome, and a failure here does not change the
        // result.
        Tried([&](win::BYTE) { return Gone(local, 0); }, Retries, PauseMs, 0);
        return result;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Drives

bool OstGetVolumeLabel(const QString& Path, QString& Label)
{
    Label.clear();
    try {
        QString label;
        if (!win::GetVolumeInformation(Path, &label, nullptr, nullptr))
            return false;
        Label = label.left(64);
        return true;
    } catch (...) {
        Label.clear();
        return false;
    }
}

// Resets every field first, so nothing of an earlier call remains. Valid means that the volume
// could be read; if only the free-space query fails, the result is still True, with Kind and both
// sizes 0.
bool OstGetDriveInfo(const QString& Path, TOstDriveInfo& Info)
{
    Info.VolumeName.clear();
    Info.Kind = 0;
    Info.Valid = false;
    Info.FreeBytes = 0;
    Info.TotalBytes = 0;
    Info.Root = OstExtractPathRoot(Path);
    Info.Valid = !Info.Root.isEmpty() && OstGetVolumeLabel(Info.Root, Info.VolumeName);
    win::DWORD sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
    if (!Info.Valid || !win::GetDiskFreeSpace(Info.Root, &sectors, &bytes, &freeClusters, &totalClusters))
        return Info.Valid;
    Info.Kind = OstGetDriveKind(Info.Root);
    // Widened before multiplying: 8 sectors of 512 bytes times 2,000,000 clusters is
    // 8,192,000,000, too large for 32 bits.
    Info.FreeBytes = std::uint64_t(sectors) * bytes * freeClusters;
    Info.TotalBytes = std::uint64_t(sectors) * bytes * totalClusters;
    if (Info.Kind == 2 && Info.TotalBytes <= 10000000)
        Info.Kind = 1;
    return Info.Valid;
}

// Units are decimal and change at ten of the next unit, so 9,999 stays in Byte and 10,000 becomes
// 10KB. The division drops the rest: 10,999 is also 10KB.
QString KesFormatByteSize(std::int64_t Size)
{
    struct Unit {
        std::int64_t from, divisor;
        const char* name;
    };
    // Largest unit first, because the first limit reached ends the search.
    static const Unit units[] = {
        {10000000000000LL, 1000000000000LL, "TB"},
        {10000000000LL, 1000000000LL, "GB"},
        {10000000LL, 1000000LL, "MB"},
        {10000LL, 1000LL, "KB"},
    };
    std::int64_t value = Size;
    const char* unit = "Byte";
    for (const Unit& u : units) {
        if (Size >= u.from) {
            value = Size / u.divisor;
            unit = u.name;
            break;
        }
    }
    // The user's separator; a locale that writes none gets the one Windows writes.
    QLocale locale = QLocale::system();
    QLocale::NumberOptions options = locale.numberOptions();
    options.setFlag(QLocale::OmitGroupSeparator, false);
    locale.setNumberOptions(options);
    return locale.toString(qlonglong(value)) + QLatin1String(unit);
}

// ---------------------------------------------------------------------------------------
// Folders in use

bool KesTryRenameFolder(const QString& Folder)
{
    const QString folder = OstExcludeTrailingBackslash(Folder);
    if (folder.isEmpty() || !OstDirectoryExists(folder, 0))
        return false;
    return !win::IsFolderInUse(folder);
}

// Both names get the long-path prefix, and an exception is turned into False, so callers have a
// single failure result to handle.
bool KesMoveFileSafe(const QString& OldName, const QString& NewName)
{
    try {
        return win::MoveFile(OstAddLongPathPrefix(OldName, false), OstAddLongPathPrefix(NewName, false));
    } catch (...) {
        return false;
    }
}
