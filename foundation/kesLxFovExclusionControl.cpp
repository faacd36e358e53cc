/*
 * Coordinates PCs that share a folder through small marker files: requests queue for a method,
 * locks grant it, and update markers tell that data has changed. PlaceRequest queues, CanLock
 * decides from requests and locks, and TakeLock creates the lock and checks again. The file buffer
 * caches the folder listing behind these decisions, so code that changes a marker has to force a
 * new listing. CanLock passes blockers to the other-host collection, which follows their heartbeat
 * counters and can cut off silent ones. While another computer uses this PC's id, GetPCId is empty
 * and no marker name can be formed.
 */
#include "kesLxFovExclusionControl.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "OstDateUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinThreads.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Suffix of the copy that WriteMarker puts beside a marker while publishing it. ReadMarker falls
// back on this twin, and WatchBlocker gives a request more time while one stands.
const QString kTwin = QStringLiteral(".e$$");
// Times count in days, so ten minutes are 600 * kSecond, about 0.00694.
constexpr double kSecond = 1.0 / 86400.0;

// Indexed by method number, like kLockPatterns, kCodes and kConflicts, so the four tables must
// change together. The PC id replaces the star: for the id 12AB, EXP*.req becomes EXP12AB.req.
const char* const kRequestPatterns[KesExCtrlMethodCount] = {
    nullptr, "DOC*.req", "IMP*.req", "EXP*.req", "ADD*.req", "OVW*.req",
    "FZY*.req", "EXT*.req", "CHK*.req", "BMK*.req", "MEM*.req", "SYN*.req"};
// A star gives each PC a lock file of its own, so several PCs can hold method 3, 5 or 11 at once.
// A name without a star exists once in the folder and admits one holder.
const char* const kLockPatterns[KesExCtrlMethodCount] = {
    nullptr, "document.lck", "import.lck", "EXP*.lck", "append.lck", "OVW*.lck",
    "fuzzy.lck", "extended.lck", "chklist.lck", "bookmark.lck", "memo.lck", "SYN*.lck"};
// No code occurs twice, so KesExCtrlMethodOfCode can search the table in reverse: 48 leads to
// method 9.
const int kCodes[KesExCtrlMethodCount] = {0, 1, 2, 3, 4, 5, 6, 16, 32, 48, 64, 256};

// Bit m stands for method m: Bits({1, 3}) is 2 + 8 = 10.
constexpr TLxReferExCtrlMethods Bits(std::initializer_list<int> Methods)
{
    TLxReferExCtrlMethods set = 0;
    for (int m : Methods)
        set |= TLxReferExCtrlMethods(1u << m);
    return set;
}
constexpr TLxReferExCtrlMethods kAll = Bits({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
// The table is symmetric: row 3 names 6 and row 6 names 3. A change to one row needs its mirror
// entry, or one PC would see a conflict where the other sees none. Methods 3, 5 and 11 name
// neither themselves nor each other, which lets their locks per PC stand side by side.
const TLxReferExCtrlMethods kConflicts[KesExCtrlMethodCount] = {
    0,
    Bits({1, 2, 3, 4, 5, 7, 11}),
    kAll,
    Bits({1, 2, 4, 6, 7, 8, 9, 10}),
    kAll,
    Bits({1, 2, 4, 6, 7, 8, 9, 10}),
    Bits({2, 3, 4, 5, 6, 11}),
    Bits({1, 2, 3, 4, 5, 7, 11}),
    Bits({2, 3, 4, 5, 8, 11}),
    Bits({2, 3, 4, 5, 9, 11}),
    Bits({2, 3, 4, 5, 10, 11}),
    Bits({1, 2, 4, 6, 7, 8, 9, 10}),
};

bool ValidMethod(int Method) { return Method >= 0 && Method < KesExCtrlMethodCount; }

// The range test has to come before the shift, which is undefined for a negative count.
bool InSet(TLxReferExCtrlMethods Set, int Method) { return ValidMethod(Method) && (Set >> Method) & 1u; }

// Keeps the temporary files of two threads or processes apart when they handle the same marker at
// the same time.
QString ProcessThreadSuffix()
{
    return QString::number(win::GetCurrentProcessId(), 16).toUpper() + u'_'
        + QString::number(win::GetCurrentThreadId(), 16).toUpper();
}

// The pause between the tries of a marker operation on the share.
void Pause() { OstRandomDelay(100, 100); }

// An empty A matches nothing, not even an empty B, so a missing id is not taken for this PC's id
// while that is empty too.
bool SameId(const QString& A, const QString& B) { return !A.isEmpty() && A.compare(B, Qt::CaseInsensitive) == 0; }

bool ExistsError(win::DWORD Error) { return Error == win::ERROR_FILE_EXISTS || Error == win::ERROR_ALREADY_EXISTS; }
bool MissingError(win::DWORD Error)
{
    return Error == win::ERROR_FILE_NOT_FOUND || Error == win::ERROR_PATH_NOT_FOUND;
}

// Up to Tries runs of Step while it fails with an error that a retry may mend; a target
// that exists already, or a source that is gone, ends the tries at once.
bool Tries(int Count, const std::function<bool()>& Step)
{
    for (int i = 0; i < Count; ++i) {
        if (Step())
            return true;
        // Read directly after the failed step, before Pause or another call can replace the
        // thread's last error.
        const win::DWORD error = win::GetLastError();
        if (ExistsError(error) || MissingError(error))
            return false;
        if (i + 1 < Count)
            Pause();
    }
    return false;
}

void Sleep10() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Deletes one file; another PC that is copying it at this moment holds it for a moment
// only, so the delete is tried 4 times. True when the file is gone.
bool DeleteShareFile(const QString& FileName)
{
    for (int i = 0; i < 4; ++i) {
        if (OstDeleteFile(FileName, 0) || MissingError(win::GetLastError()))
            return true;
        if (i < 3)
            Pause();
    }
    // The file may have gone by another PC's hand after the last try, so its absence decides and
    // not the failed delete.
    return !OstFileExists(FileName, 0);
}

// Deletes a marker and its twin (the twin first); True when the marker is gone.
bool DeleteMarkerFile(const QString& FileName)
{
    if (FileName.isEmpty())
        return false;
    // In the other order there would be a moment with only the twin left, and ReadMarker would
    // take it for the marker that is being deleted.
    DeleteShareFile(FileName + kTwin);
    return DeleteShareFile(FileName);
}

// Declared before the work on a temporary file starts, so each early return removes the file as
// well.
struct DeleteOnExit {
    QString name;
    ~DeleteOnExit() { OstDeleteFile(name, 0); }
};

// What a marker can be: a folder, a pipe, a device or a link never is one.
bool NotRegular(win::DWORD Attributes)
{
    return Attributes
        & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_DEVICE | win::FILE_ATTRIBUTE_SYSTEM
           | win::FILE_ATTRIBUTE_REPARSE_POINT);
}

// Markers are a few short lines; anything much larger is none.
constexpr std::int64_t kMarkerSizeLimit = 65536;

// The kind and method whose marker Name is (a twin counts as its marker); kind 0 when
// it names no marker.
int MarkerOf(const QString& FileName, int& Method)
{
    QString name = FileName;
    Method = recmNONE;
    if (name.endsWith(kTwin, Qt::CaseInsensitive))
        name.chop(kTwin.size());
    int kind = fecmkNONE;
    if (name.endsWith(QLatin1String(".req"), Qt::CaseInsensitive))
        kind = fecmkREQUEST;
    else if (name.endsWith(QLatin1String(".lck"), Qt::CaseInsensitive))
        kind = fecmkLOCK;
    else if (name.endsWith(QLatin1String(".upd"), Qt::CaseInsensitive))
        kind = fecmkUPDATE;
    else
        return fecmkNONE;
    // Starts at 1 because method 0 has no patterns. The prefixes and the fixed names differ within
    // a kind, so at most one method fits: EXT12AB.req is method 7, EXP12AB.req is method 3.
    for (int m = 1; m < KesExCtrlMethodCount; ++m) {
        const QString pattern = KesExCtrlMarkerPattern(kind, m);
        if (!pattern.isEmpty() && KesExCtrlMatchPattern(name, pattern)) {
            Method = m;
            return kind;
        }
    }
    return fecmkNONE;
}

// Whether an entry stands under the name, whatever it is (a dangling link too).
bool EntryStands(const QString& FileName)
{
    // Only a clear not-found counts as absence. Another error, such as denied access, leaves the
    // entry standing, so CheckPCIdOwner does not conclude that the id is free.
    return win::GetFileAttributes(OstAddLongPathPrefix(FileName, false)) != win::INVALID_FILE_ATTRIBUTES
        || !MissingError(win::GetLastError());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Method tables

QString KesUpdateMarkerName(TLxReferExCtrlMethod Method)
{
    // The methods left to the default have no update marker; HasUpdateMarker relies on the empty
    // result to pass over them.
    switch (Method) {
    case recmEXC_DOCUMENT: return QStringLiteral("document.upd");
    case recmEXC_FUZZY: return QStringLiteral("fuzzy.upd");
    case recmAST_EXTENDED: return QStringLiteral("extended.upd");
    case recmAST_CHECKLIST: return QStringLiteral("chklist.upd");
    case recmAST_BOOKMARK: return QStringLiteral("bookmark.upd");
    case recmAST_MEMO: return QStringLiteral("memo.upd");
    default: return QString();
    }
}

// An unknown kind, a method out of range and a method without such a marker all give an empty
// pattern, which callers test before they build a name. An empty pattern must not reach a file
// path.
QString KesExCtrlMarkerPattern(int Kind, int Method)
{
    if (!ValidMethod(Method))
        return QString();
    switch (Kind) {
    case fecmkREQUEST: return kRequestPatterns[Method] ? QLatin1String(kRequestPatterns[Method]) : QString();
    case fecmkLOCK: return kLockPatterns[Method] ? QLatin1String(kLockPatterns[Method]) : QString();
    case fecmkUPDATE: return KesUpdateMarkerName(TLxReferExCtrlMethod(Method));
    default: return QString();
    }
}

int KesExCtrlMethodCode(int Method) { return ValidMethod(Method) ? kCodes[Method] : 0; }

// Code 0 is found at method 0, so it gives the same answer as a code that is not in the table.
TLxReferExCtrlMethod KesExCtrlMethodOfCode(int Code)
{
    for (int m = 0; m < KesExCtrlMethodCount; ++m)
        if (kCodes[m] == Code)
            return TLxReferExCtrlMethod(m);
    return recmNONE;
}

TLxReferExCtrlMethods KesExCtrlConflicts(int Method) { return ValidMethod(Method) ? kConflicts[Method] : 0; }

// The star in the pattern is the single source of this answer: changing it in kLockPatterns also
// changes how CanLock, FindConflictingLock and HasForeignConflict treat the method.
bool KesExCtrlIsSharedLock(int Method) { return KesExCtrlMarkerPattern(fecmkLOCK, Method).contains(u'*'); }

// These pairs conflict according to kConflicts, yet one PC may use both at once: document, import
// or append together with extended, in either order. Document with import is no such pair.
bool KesExCtrlSamePCPair(int A, int B)
{
    auto main = [](int m) { return m == recmEXC_DOCUMENT || m == recmEXC_IMPORT || m == recmEXC_APPEND; };
    return (main(A) && B == recmAST_EXTENDED) || (A == recmAST_EXTENDED && main(B));
}

// With a star, the name must start with the part before it and hold the part after it somewhere
// behind. For OVW*.lck the star is at 3: ovw12.lck starts with ovw, and its rest 12.lck holds
// .lck. MarkerOf has checked the ending before it asks.
bool KesExCtrlMatchPattern(const QString& Name, const QString& Pattern)
{
    const int star = Pattern.indexOf(u'*');
    if (star < 0)
        return Name.compare(Pattern, Qt::CaseInsensitive) == 0;
    const QString lower = Name.toLower();
    return lower.startsWith(Pattern.left(star).toLower())
        && lower.mid(star).contains(Pattern.mid(star + 1).toLower());
}

// ---------------------------------------------------------------------------------------
// Listing

int TLxFovExCtrlFileCollection::AddSorted(win::BYTE Method, const TOstSearchRec& SearchRec, const QString& Name)
{
    // A marker and its twin arrive under the same name and count as one entry, which keeps the
    // size and time of whichever was listed first.
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    TLxFovExCtrlFileRec rec;
    rec.Method = Method;
    rec.Name = Name.toLower();
    rec.ListedName = Name;
    rec.Size = SearchRec.Size;
    rec.Time = SearchRec.Time;
    int at = int(FItems.size());
    // Keeps the oldest entry at index 0, which GetOldest relies on. With times 5 and 9 in the
    // list, 7 moves from position 2 to 1; equal times stay in the order of listing.
    while (at > 0 && FItems[at - 1].Time > rec.Time)
        --at;
    FItems.insert(at, rec);
    return at;
}

// The argument is used as the pattern, so a full name finds that one entry, while a name with a
// star would find the oldest that fits.
int TLxFovExCtrlFileCollection::Find(const QString& Name) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (KesExCtrlMatchPattern(FItems[i].Name, Name))
            return i;
    return -1;
}

bool TLxFovExCtrlFileManager::AddFile(const TOstSearchRec& SearchRec)
{
    int m = recmNONE;
    const int kind = MarkerOf(SearchRec.Name, m);
    if (kind == fecmkNONE)
        return false;
    QString name = SearchRec.Name;
    if (name.endsWith(kTwin, Qt::CaseInsensitive))
        name.chop(kTwin.size());
    // A list is made with its first entry, so a null list means that no such marker was seen.
    auto& list = FLists[kind][m];
    if (!list)
        list = std::make_unique<TLxFovExCtrlFileCollection>();
    list->AddSorted(win::BYTE(m), SearchRec, name);
    return true;
}

void TLxFovExCtrlFileManager::Clear()
{
    for (auto& row : FLists)
        for (auto& list : row)
            list.reset();
}

// Empty slots are moved too; this drops the old list of a marker kind that has vanished from the
// folder.
void TLxFovExCtrlFileManager::TakeListsFrom(TLxFovExCtrlFileManager& Other)
{
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < KesExCtrlMethodCount; ++m)
            FLists[k][m] = std::move(Other.FLists[k][m]);
}

TLxFovExCtrlFileCollection* TLxFovExCtrlFileManager::GetList(int Kind, int Method) const
{
    if (Kind < 0 || Kind > 3 || !ValidMethod(Method))
        return nullptr;
    return FLists[Kind][Method].get();
}

TLxFovExCtrlFileBuffer::TLxFovExCtrlFileBuffer(TLxFovExclusionControl* Control)
    : FControl(Control), FExpiry(Control->Now())
{
}

// Answers from the cached lists until they expire, unless Force is set. False means that the
// folder could not be reached; the callers that decide about locks must then assume the worst.
bool TLxFovExCtrlFileBuffer::Refresh(bool Force, int Env)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const win::TDateTime now = FControl->Now();
    if (!Force && FLoaded && now < FExpiry)
        return true;
    TLxFovIOManager* manager = FControl->GetManager();
    const QString folder = manager ? manager->GetSharedExCtrlFolder(QString(), Env) : QString();
    if (folder.isEmpty() || !manager->DirectoryExists(folder, 0, 3))
        return false;
    // Filled aside, so the present lists stay whole until the folder has been read to the end.
    TLxFovExCtrlFileManager fresh;
    TOstSearchRec sr;
    QStringList garbage;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), 0x3F, sr, 0);
    // An empty folder lists nothing rather than failing.
    const bool started = error == 0 || error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_NO_MORE_FILES;
    int method = recmNONE;
    while (error == 0) {
        if (sr.Name != QLatin1String(".") && sr.Name != QLatin1String("..")) {
            // A marker that is no regular file is never read: it is noted for the cut-off.
            if (!NotRegular(sr.Attr))
                fresh.AddFile(sr);
            else if (MarkerOf(sr.Name, method) != fecmkNONE)
                garbage << folder + sr.Name;
        }
        error = OstFindNext(sr, 0);
    }
    OstFindClose(sr);
    for (const QString& file : garbage)
        FControl->NoteGarbageMarker(file, QStringLiteral("not a regular file"));
    // If the listing could not even start, the earlier lists stay: empty ones would look like a
    // folder without any lock.
    if (started)
        FManager.TakeListsFrom(fresh);
    ++FListings;
    FLoaded = true;
    // The clock is read again here, so the life of the lists starts when the listing ends and a
    // slow share does not use it up.
    FExpiry = FControl->Now() + FControl->ListLifeSeconds * kSecond;
    return true;
}

// The answer can be as old as ListLifeSeconds, and false also stands for a folder that cannot be
// listed. Code that has just changed a marker refreshes first.
bool TLxFovExCtrlFileBuffer::Contains(int Kind, int Method, int Env, const QString& Name)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!Refresh(false, Env))
        return false;
    TLxFovExCtrlFileCollection* list = FManager.GetList(Kind, Method);
    return list && list->Find(Name) >= 0;
}

// Counts in the lists as last taken, without a refresh; GetList gives null for a kind or method
// out of range, which counts as 0.
int TLxFovExCtrlFileBuffer::Count(int Kind, int Method)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TLxFovExCtrlFileCollection* list = FManager.GetList(Kind, Method);
    return list ? list->Count() : 0;
}

// Gives the names as spelled in the folder and not the lower-case ones, because callers join them
// to the folder path and open the files. Like Count, it does not refresh.
QStringList TLxFovExCtrlFileBuffer::Names(int Kind, int Method)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    QStringList names;
    if (TLxFovExCtrlFileCollection* list = FManager.GetList(Kind, Method))
        for (int i = 0; i < list->Count(); ++i)
            names << list->Item(i).ListedName;
    return names;
}

// The lists are sorted by time, so the first entry is the answer. Rec comes back empty both when
// there is no such marker and when the folder cannot be listed.
void TLxFovExCtrlFileBuffer::GetOldest(int Kind, int Method, TLxFovExCtrlFileRec& Rec, int Env)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    Rec = TLxFovExCtrlFileRec();
    if (KesExCtrlMarkerPattern(Kind, Method).isEmpty() || !Refresh(false, Env))
        return;
    TLxFovExCtrlFileCollection* list = FManager.GetList(Kind, Method);
    if (list && list->Count() > 0)
        Rec = list->Item(0);
}

// Looks at the oldest request of Method itself and of each method it conflicts with, and keeps the
// earliest. Method is included even where it does not conflict with itself, as with 3, 5 and 11.
// At equal times the lower method number wins.
bool TLxFovExCtrlFileBuffer::FindOldestRequest(int Method, TLxReferExCtrlMethods ConflictSet, int Env,
                                               TLxFovExCtrlFileRec& Rec)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    Rec = TLxFovExCtrlFileRec();
    if (!Refresh(false, Env))
        return false;
    for (int i = 1; i < KesExCtrlMethodCount; ++i) {
        if (i != Method && !InSet(ConflictSet, i))
            continue;
        TLxFovExCtrlFileRec oldest;
        GetOldest(fecmkREQUEST, i, oldest, Env);
        if (!oldest.IsEmpty() && (Rec.IsEmpty() || oldest.Time < Rec.Time))
            Rec = oldest;
    }
    return !Rec.IsEmpty();
}

// True means that a lock stands in the way, and LockName tells which one. A lock of another PC is
// preferred: this PC's own shared lock is named only when nothing else was found. The caller has
// to read the marker to learn whose it is.
bool TLxFovExCtrlFileBuffer::FindConflictingLock(int Method, TLxReferExCtrlMethods ConflictSet, int Env,
                                                 QString& LockName)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    LockName.clear();
    // A folder that cannot be listed counts as blocked; the empty LockName lets CanLock tell this
    // from a lock that it can read.
    if (!Refresh(false, Env))
        return true;
    bool exists = false;
    // Asked only for the methods that take part in a same-PC pair. IsLockedBySelf reads the marker
    // on the share, so the other methods are spared that cost.
    const bool ownLock = (Method == recmEXC_DOCUMENT || Method == recmEXC_IMPORT || Method == recmEXC_APPEND
                          || Method == recmAST_EXTENDED)
        && FControl->IsLockedBySelf(Method, exists, Env);
    QString ownName;
    for (int i = 1; i < KesExCtrlMethodCount; ++i) {
        if (!InSet(ConflictSet, i) || KesExCtrlMarkerPattern(fecmkLOCK, i).isEmpty())
            continue;
        const QStringList names = Names(fecmkLOCK, i);
        if (names.isEmpty())
            continue;
        // This PC holds the lock of Method already, and that lock was granted against the others,
        // so what else stands in the conflict set does not hold it up.
        if (ownLock)
            return false;
        // The partner method's lock held by this very PC is no obstacle; held by another PC it
        // goes on to the loop below.
        if (KesExCtrlSamePCPair(Method, i) && FControl->IsLockedBySelf(i, exists, Env))
            continue;
        // A shared lock has one file per PC: this PC's own file must not hide another's.
        QString mine;
        if (KesExCtrlIsSharedLock(i))
            FControl->GetMarkerFileName(fecmkLOCK, i, mine, Env, false, true);
        for (const QString& name : names) {
            if (!mine.isEmpty() && name.compare(mine, Qt::CaseInsensitive) == 0) {
                if (ownName.isEmpty())
                    ownName = name;
                continue;
            }
            LockName = name;
            return true;
        }
    }
    // Reached when the loop found no lock beyond this PC's own shared files.
    if (ownName.isEmpty())
        return false;
    LockName = ownName;
    return true;
}

// ---------------------------------------------------------------------------------------
// Other hosts

TLxFovExCtrlOtherHostCollection::TLxFovExCtrlOtherHostCollection(TLxFovExclusionControl* Control)
    : FControl(Control)
{
}

// Rebuilds the list of blocking hosts by marking all as absent, marking those that still hold
// something, and removing the rest. Hosts that stay keep their counters and times, so the silence
// measured by CheckConnections goes on. True when at least one host is left.
bool TLxFovExCtrlOtherHostCollection::UpdateFromHolders(const TLxFovExCtrlOtherHostListRec& Holders)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FText.clear();
    for (auto& item : FItems) {
        item.Present = false;
        item.Files.clear();
    }
    // The inner index is 0 for a lock and 1 for a request, as CanLock passes them to SetHolder.
    // Method 10 blocked by a lock of host PC1 and user U gives the fields A, 0, PC1 and U.
    for (int m = 0; m < KesExCtrlMethodCount; ++m) {
        for (int kind = 0; kind < 2; ++kind) {
            const TLxFovExCtrlOtherHostRec& rec = Holders[m][kind];
            if (rec.Guid.isEmpty())
                continue;
            // Host and user come from another PC: no tab or line break may split the line.
            FText += QString::number(m, 16).toUpper() + u'\t' + QString::number(kind) + u'\t'
                + KesRemoveControlChars(rec.Host) + u'\t' + KesRemoveControlChars(rec.User) + QStringLiteral("\r\n");
            auto found = std::find_if(FItems.begin(), FItems.end(),
                                      [&](const TLxFovExCtrlOtherHostItem& item) { return SameId(item.Guid, rec.Guid); });
            // One host can block several methods; it stays one item and collects the marker files,
            // which CutStaleHosts later removes together.
            if (found == FItems.end()) {
                TLxFovExCtrlOtherHostItem item;
                item.Present = true;
                item.Guid = rec.Guid;
                item.Host = rec.Host;
                item.User = rec.User;
                item.Files << rec.FileName;
                FItems << item;
            } else {
                found->Present = true;
                found->Files << rec.FileName;
            }
        }
    }
    // Runs from the end, so a removal does not shift the items still to be looked at.
    for (int i = int(FItems.size()) - 1; i >= 0; --i)
        if (!FItems[i].Present)
            FItems.removeAt(i);
    return !FItems.isEmpty();
}

// Gives the text of the blocking hosts to other readers through a file in the temporary folder.
// With nothing to report the file is deleted and the result is false, the same as when it cannot
// be written.
bool TLxFovExCtrlOtherHostCollection::WriteOtherLockFile()
{
    const QString text = GetText();
    TLxFovIOManager* manager = FControl->GetManager();
    if (!manager)
        return false;
    const QString file = manager->GetTempFolder() + QStringLiteral("otherlck.txt");
    if (text.isEmpty()) {
        OstDeleteFile(file, 0);
        return false;
    }
    if (!KesForceFileFolder(file, false, 0))
        return false;
    // The waiting dialogs read the file at any moment: it is put in place whole.
    const QString temp = file + QStringLiteral(".$$w") + ProcessThreadSuffix();
    if (!OstWriteTextFile(temp, text, ostfeUtf8Bom, false, false, 0)) {
        OstDeleteFile(temp, 0);
        return false;
    }
    if (!KesPublishFile(temp, file, true, 0)) {
        OstDeleteFile(temp, 0);
        return false;
    }
    return true;
}

// Reads each host's heartbeat from the share on a copy of the list, so slow file access does not
// keep other threads waiting for FLock. MergeFrom then brings the results back.
void TLxFovExCtrlOtherHostCollection::CheckConnections(int Env)
{
    TLxFovExCtrlOtherHostCollection copy(FControl);
    copy.Assign(*this);
    for (auto& item : copy.FItems) {
        std::uint32_t counter = 0;
        const bool ok = FControl->ReadConnectCounter(item.Guid, counter, Env);
        // A change is dated to the check before it, the last time the old value was seen. With
        // checks at 100, 110 and 120 seconds and a new counter at 110, ChangeTime is 100, and at
        // 120 the host counts as silent for 20 seconds. A read that fails each time gives counter
        // 0 and so also counts as unchanged.
        if (ok != item.ConnectOk || counter != item.Counter || item.ChangeTime == 0)
            item.ChangeTime = item.CheckTime;
        item.PrevConnectOk = item.ConnectOk;
        item.PrevCounter = item.Counter;
        item.ConnectOk = ok;
        item.Counter = counter;
        item.CheckTime = FControl->Now();
    }
    MergeFrom(copy);
}

// Needs two valid times, a silence of at least StaleHostSeconds and two last readings that agree.
// The thousandth of a second allowed makes up for rounding in day fractions, which could put an
// exact limit just below itself.
bool TLxFovExCtrlOtherHostCollection::IsStale(const TLxFovExCtrlOtherHostItem& Item) const
{
    return !Item.Guid.isEmpty() && Item.CheckTime != 0 && Item.ChangeTime != 0
        && Item.CheckTime - Item.ChangeTime >= FControl->StaleHostSeconds * kSecond - kSecond / 1000.0
        && Item.ConnectOk == Item.PrevConnectOk && Item.Counter == Item.PrevCounter;
}

// The lock ends with the inner block, before HasGarbageMarkers goes to the file system.
bool TLxFovExCtrlOtherHostCollection::AnyStale()
{
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        for (const auto& item : FItems)
            if (IsStale(item))
                return true;
    }
    // What blocks without being any PC's marker is cut off like a silent host's markers.
    return FControl->HasGarbageMarkers();
}

// Works on a copy, so deleting on the share happens without FLock. The list itself is not
// shortened here; hosts leave it through UpdateFromHolders once they no longer block.
bool TLxFovExCtrlOtherHostCollection::CutStaleHosts()
{
    TLxFovExCtrlOtherHostCollection copy(FControl);
    copy.Assign(*this);
    bool any = false;
    for (const auto& item : copy.FItems) {
        if (!IsStale(item))
            continue;
        // The holder may still be at work: cutting it off is the user's decision, and
        // each marker taken from it is logged. A host that died with several requests
        // (or locks) outstanding goes whole, not one marker per cut.
        const QString why = QStringLiteral("Cut off marker %1 of host ") + KesRemoveControlChars(item.Host)
            + QStringLiteral(", user ") + KesRemoveControlChars(item.User);
        // The known files of a host can lie in more than one folder, and each folder is searched
        // once for further markers of the same id.
        QStringList folders;
        for (const QString& file : item.Files) {
            const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(file));
            if (!folders.contains(folder))
                folders << folder;
            if (DeleteMarkerFile(file)) {
                any = true;
                KesWriteLog(QString(why).arg(file));
            }
        }
        // The call stands before the "|| any", so it runs for each folder even when something was
        // deleted already; the return below uses the same order.
        for (const QString& folder : folders)
            any = FControl->DeleteMarkersOfPC(folder, item.Guid, true, 0, why) || any;
    }
    return FControl->RemoveGarbageMarkers() || any;
}

void TLxFovExCtrlOtherHostCollection::Assign(const TLxFovExCtrlOtherHostCollection& Source)
{
    if (&Source == this)
        return;
    // Takes both locks in one step, so two threads assigning in opposite directions cannot block
    // each other. The cast is needed because locking changes the mutex of the const source.
    std::scoped_lock guard(FLock, const_cast<TLxFovExCtrlOtherHostCollection&>(Source).FLock);
    FItems = Source.FItems;
    FText = Source.FText;
}

// Updates only hosts that are still listed; one that was removed while the copy was at work does
// not come back.
void TLxFovExCtrlOtherHostCollection::MergeFrom(const TLxFovExCtrlOtherHostCollection& Copy)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    for (const auto& source : Copy.FItems)
        for (auto& item : FItems)
            if (SameId(item.Guid, source.Guid)) {
                item = source;
                break;
            }
}

int TLxFovExCtrlOtherHostCollection::Count()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return int(FItems.size());
}

// Returns a copy, so the caller can use it after the lock is gone. An index out of range gives an
// empty item, because the list may have shrunk since Count was asked.
TLxFovExCtrlOtherHostItem TLxFovExCtrlOtherHostCollection::Item(int Index)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return Index >= 0 && Index < FItems.size() ? FItems[Index] : TLxFovExCtrlOtherHostItem();
}

QString TLxFovExCtrlOtherHostCollection::GetText()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FText;
}

// ---------------------------------------------------------------------------------------
// The exclusion control

TLxFovExclusionControl::TLxFovExclusionControl(TLxFovIOManager* Manager) : FManager(Manager)
{
    // Without this start value the deadlines would lie in the past.
    for (int m = 0; m < KesExCtrlMethodCount; ++m)
        FWatch[m].Deadline = Now() + StaleRequestMinutes * 60 * kSecond;
}

// Only service mode owns markers to give up here. Force is needed because both Env values are 0,
// and equal parameters would otherwise make ReleaseAll return at once.
TLxFovExclusionControl::~TLxFovExclusionControl()
{
    if (FServiceMode)
        ReleaseAll(0, 0, true);
}

// The time checks of this class and its helpers go through here, so a Clock that is set moves all
// of them together.
win::TDateTime TLxFovExclusionControl::Now() const { return Clock ? Clock() : win::Now(); }

// Created on first use under FCreateLock, so two threads asking at once get the same buffer. The
// pointer stays owned by this object and must not be deleted by the caller.
TLxFovExCtrlFileBuffer* TLxFovExclusionControl::GetFileBuffer()
{
    std::lock_guard<std::mutex> guard(FCreateLock);
    if (!FFileBuffer)
        FFileBuffer = std::make_unique<TLxFovExCtrlFileBuffer>(this);
    return FFileBuffer.get();
}

TLxFovExCtrlOtherHostCollection* TLxFovExclusionControl::GetOtherHosts()
{
    std::lock_guard<std::mutex> guard(FCreateLock);
    if (!FOtherHosts)
        FOtherHosts = std::make_unique<TLxFovExCtrlOtherHostCollection>(this);
    return FOtherHosts.get();
}

QString TLxFovExclusionControl::OwnPCId() const { return FManager ? FManager->GetPCId() : QString(); }
// Turns empty while another computer uses the id. GetMarkerFileName then yields no name, which
// stops requests, locks and update markers in one place; code that needs the real id, such as the
// heartbeat, calls OwnPCId.
QString TLxFovExclusionControl::GetPCId() const { return FPCIdTaken ? QString() : OwnPCId(); }

bool TLxFovExclusionControl::IsPCIdTaken(QString& Host, QString& User) const
{
    std::lock_guard<std::mutex> guard(FStateLock);
    Host = FTakenHost;
    User = FTakenUser;
    return FPCIdTaken;
}

// Stores the answer in any case but logs it only with Report, and only when it differs from the
// last one reported. A silent call leaves the reported values alone, so the next reporting call
// still writes the message.
void TLxFovExclusionControl::SetPCIdTaken(bool Taken, const QString& Host, const QString& User, bool Report)
{
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        FTakenHost = Taken ? Host : QString();
        FTakenUser = Taken ? User : QString();
        FPCIdTaken = Taken;
        if (!Report
            || (Taken == FReportedTaken && (!Taken || (Host == FReportedHost && User == FReportedUser))))
            return;
        FReportedTaken = Taken;
        FReportedHost = FTakenHost;
        FReportedUser = FTakenUser;
    }
    if (Taken)
        KesWriteLog(QStringLiteral("The PC id %1 is in use by the computer %2 (user %3) on the shared folder: "
                                   "this PC does not share its data while that computer uses it")
                        .arg(OwnPCId(), KesRemoveControlChars(Host), KesRemoveControlChars(User)));
    else
        KesWriteLog(QStringLiteral("The PC id %1 is this PC's own on the shared folder again").arg(OwnPCId()));
}

// Decides from the heartbeat file on the share whether another computer works under this PC's id;
// true means that the id is this PC's own. If the file cannot be read though it stands, or no name
// can be formed, the earlier answer holds.
bool TLxFovExclusionControl::CheckPCIdOwner(int Env, bool Report)
{
    const QString id = OwnPCId();
    const QString share = ShareHeartbeatName(id, Env);
    const QString local = LocalHeartbeatName();
    if (share.isEmpty() || local.isEmpty())
        return !FPCIdTaken;
    std::uint32_t counter = 0;
    QString host, user;
    if (!ReadConnectFile(share, counter, host, user)) {
        // Gone: nobody uses the id. Not readable at this moment: the answer stays.
        if (!EntryStands(share))
            SetPCIdTaken(false, QString(), QString(), Report);
        return !FPCIdTaken;
    }
    // A file that names no host proves nothing against this PC, so it does not count as taken.
    bool taken = !host.isEmpty() && host.compare(GetHostId(), Qt::CaseInsensitive) != 0;
    if (taken) {
        // This PC wrote it last under another name (a renamed computer, a restart): the
        // share holds what its own heartbeat file holds.
        std::uint32_t ownCounter = 0;
        QString ownHost, ownUser;
        // Example: this computer is now PC-B, the share says 1F and PC-A. If the local heartbeat
        // file also says 1F and PC-A, this PC wrote both before it was renamed; any difference
        // means another computer.
        taken = !(ReadConnectFile(local, ownCounter, ownHost, ownUser) && ownCounter == counter
                  && ownHost.compare(host, Qt::CaseInsensitive) == 0);
    }
    SetPCIdTaken(taken, host, user, Report);
    return !taken;
}
QString TLxFovExclusionControl::GetHostId() const { return TLxFovIOManager::GetHostName(); }

TLxFolReferParam* TLxFovExclusionControl::Param(int Env) const { return FManager ? FManager->GetParam(Env) : nullptr; }

bool TLxFovExclusionControl::Shares(int Env) const
{
    const TLxFolReferParam* param = Param(Env);
    return param && param->IsShared();
}

// An empty FileName is the sign that the marker cannot be used: no pattern, no id, no sharing or
// no folder. NameOnly stops before the folder is looked up, which spares an access to the share
// when a name is only to be compared with the listing.
void TLxFovExclusionControl::GetMarkerFileName(int Kind, int Method, QString& FileName, int Env, bool InLocalState,
                                               bool NameOnly)
{
    FileName.clear();
    const QString pattern = KesExCtrlMarkerPattern(Kind, Method);
    const QString id = GetPCId();
    if (pattern.isEmpty() || id.isEmpty() || !Shares(Env))
        return;
    QString name = pattern;
    name.replace(u'*', id);
    if (NameOnly) {
        FileName = name;
        return;
    }
    const QString folder = InLocalState ? FManager->GetSyncConfFolder() : FManager->GetSharedExCtrlFolder(QString(), Env);
    if (folder.isEmpty() || !FManager->DirectoryExists(folder, 0, 3))
        return;
    FileName = folder + name;
}

// Builds the marker in a local temporary file, copies it to the twin, then to the real name, and
// removes the twin. Other PCs thus find either the twin or the marker while it is being published.
// TakeLock sets Exclusive so that an existing lock is not overwritten; the other callers replace
// what stands.
bool TLxFovExclusionControl::WriteMarker(const QString& FileName, const QString& Root, const QString& Req,
                                         bool Exclusive)
{
    if (FileName.isEmpty())
        return false;
    const QString root = Root.toLower();
    // Declared outside the block of the stream, so the stream is closed before the file is copied
    // and finally deleted.
    DeleteOnExit temp{KesGetTempWorkFolder() + OstExtractFileName(FileName) + QStringLiteral(".$$w")
                      + ProcessThreadSuffix()};
    OstDeleteFile(temp.name, 0);
    {
        TOstFileStream stream(temp.name, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        if (!stream.Open(0))
            return false;
        // The update time is written as Unix seconds in hexadecimal: 1700000000 becomes 6553F100.
        // ReadMarker refuses a marker without a guid or with a time of 0, and the request name is
        // added for locks only.
        const QString writer = QStringLiteral("<writer") + TOstML::FormatAttribute(QStringLiteral("host"), GetHostId())
            + TOstML::FormatAttribute(QStringLiteral("user"), TLxFovIOManager::GetUserName())
            + TOstML::FormatAttribute(QStringLiteral("guid"), GetPCId())
            + TOstML::FormatAttribute(QStringLiteral("update"),
                                      QString::number(OstLocalToUnixTime(Now()), 16).toUpper())
            + (root == QLatin1String("fovlck") ? TOstML::FormatAttribute(QStringLiteral("req"), Req) : QString())
            + QStringLiteral(" />");
        const QStringList lines = {QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                                   u'<' + root + u'>', writer, QStringLiteral("</") + root + u'>'};
        for (const QString& line : lines)
            if (stream.WriteLine(line) <= 0) {
                stream.Close(false);
                return false;
            }
        stream.Close(true);
        // Asked after Close, because buffered text may fail to reach the disk only then; a cut-off
        // file must not be published.
        if (stream.GetLastError() != 0)
            return false;
    }
    if (!KesCheckSharedPathAccess(recmCHK_SYNC, FileName, true))
        return false;
    const QString twin = FileName + kTwin;
    // If the twin cannot be made, the marker itself is not touched, and an earlier marker stays as
    // it was.
    if (!Tries(4, [&] { return OstCopyFileSimple(temp.name, twin, Exclusive, 0); }))
        return false;
    const bool done = Tries(4, [&] { return OstCopyFileSimple(temp.name, FileName, Exclusive, 0); });
    // Removed whether or not the second copy worked: a twin left behind would be read as the
    // marker.
    DeleteShareFile(twin);
    return done;
}

// Finds the entry, copies it to a local file and parses the copy, so the file on the share is held
// only for the copy. False covers an absent, unreadable or malformed marker; malformed ones are
// noted as garbage as well. The text results stay empty and the time 0 on failure.
bool TLxFovExclusionControl::ReadMarker(const QString& FileName, const QString& Root, QString& Host, QString& User,
                                        QString& Guid, QString& Req, win::TDateTime& UpdateTime, int Retries)
{
    Host.clear();
    User.clear();
    Guid.clear();
    Req.clear();
    UpdateTime = 0;
    if (FileName.isEmpty())
        return false;
    const QString twin = FileName + kTwin;
    // The entry that stands for the marker: the marker itself, else its twin.
    QString entry;
    for (int i = 0; i <= Retries && entry.isEmpty(); ++i) {
        bool exists = false;
        win::DWORD attributes = 0;
        std::int64_t size = 0;
        TOstDosDateTime age = 0;
        win::DWORD error = OstGetFileInfo(FileName, exists, attributes, size, age, 0);
        QString found = FileName;
        // The twin is asked for only when the marker is surely absent and not when the query
        // failed. Finding neither ends the search at once, since waiting is of use against errors
        // only.
        if (error == 0 && !exists) {
            error = OstGetFileInfo(twin, exists, attributes, size, age, 0);
            found = twin;
        }
        if (error == 0 && !exists)
            return false;
        if (error == 0) {
            // Whatever another PC put there, nothing but a marker is read as one.
            if (NotRegular(attributes) || size > kMarkerSizeLimit) {
                NoteGarbageMarker(found, NotRegular(attributes) ? QStringLiteral("not a regular file")
                                                                : QStringLiteral("too large for a marker"));
                return false;
            }
            entry = found;
        } else if (i < Retries) {
            Pause();
        }
    }
    if (entry.isEmpty())
        return false;
    DeleteOnExit copy{KesGetTempWorkFolder() + OstExtractFileName(FileName) + QStringLiteral(".$$r")
                      + ProcessThreadSuffix()};
    bool copied = false;
    for (int i = 0; i <= Retries && !copied; ++i) {
        copied = OstCopyFileSimple(entry, copy.name, false, 0);
        if (!copied && entry == FileName && MissingError(win::GetLastError())) {
            // Published meanwhile: its twin is gone, or taken away: both are.
            entry = twin;
            copied = OstCopyFileSimple(entry, copy.name, false, 0);
        }
        // A marker deleted while it was being read is simply gone and is not noted as garbage.
        if (!copied && MissingError(win::GetLastError()))
            return false;
        if (!copied && i < Retries)
            Pause();
    }
    if (!copied)
        return false;
    TOstMLDocumentParser parser(true);
    bool parsed = false;
    for (int i = 0; i <= Retries && !parsed; ++i) {
        parsed = parser.LoadFromTextFile(copy.name, ostfeUtf8Bom, 0);
        if (!parsed && i < Retries)
            Pause();
    }
    // A marker is published whole: one that was copied and reads as none is none.
    const auto garbage = [&] {
        NoteGarbageMarker(entry, QStringLiteral("no marker"));
        return false;
    };
    if (!parsed)
        return garbage();
    TOstMLNode* root = static_cast<TOstMLNode*>(parser.GetRoot())->FindElement(Root.toLower(), true);
    TOstMLNode* writer = root ? root->FindElement(QStringLiteral("writer"), true) : nullptr;
    if (!writer)
        return garbage();
    TOstMLAttributes* a = writer->GetAttributes();
    const QString guid = OstTrim(a->GetValue(QStringLiteral("guid")));
    bool ok = false;
    const qint64 seconds = OstTrim(a->GetValue(QStringLiteral("update"))).toLongLong(&ok, 16);
    // The guid decides ownership and the time decides age, so a marker lacking either is of no use
    // to any caller.
    if (guid.isEmpty() || !ok || seconds == 0)
        return garbage();
    // Filled in only after the last check, so a caller never sees half of a refused marker.
    Host = a->GetValue(QStringLiteral("host"));
    User = a->GetValue(QStringLiteral("user"));
    Req = a->GetValue(QStringLiteral("req"));
    UpdateTime = OstUnixTimeToLocal(seconds);
    Guid = guid;
    return true;
}

// ---- Entries that are no marker ----

bool TLxFovExclusionControl::TEntryState::operator==(const TEntryState& Other) const
{
    // Stands in for comparing contents: the same attributes, size and write time mean that the
    // entry is still the one that was judged.
    return Exists == Other.Exists && Attributes == Other.Attributes && Size == Other.Size
        && Written.dwLowDateTime == Other.Written.dwLowDateTime && Written.dwHighDateTime == Other.Written.dwHighDateTime;
}

TLxFovExclusionControl::TEntryState TLxFovExclusionControl::StateOf(const QString& FileName)
{
    TEntryState state;
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    if (win::GetFileAttributesExOrMissing(OstAddLongPathPrefix(FileName, false), &data)) {
        state.Exists = true;
        state.Attributes = data.dwFileAttributes;
        state.Size = data.nFileSize;
        state.Written = data.ftLastWriteTime;
    } else if (!MissingError(win::GetLastError())) {
        // Not to be looked at now: taken as changed.
        state.Exists = true;
        // This value differs from any attributes read before, so a state noted earlier no longer
        // matches.
        state.Attributes = win::INVALID_FILE_ATTRIBUTES;
    }
    return state;
}

// Keeps one note per file name together with the state it was judged in. A repeated sighting
// refreshes reason and state without a second log line; an entry that has gone meanwhile is not
// noted.
void TLxFovExclusionControl::NoteGarbageMarker(const QString& FileName, const QString& Why)
{
    if (FileName.isEmpty())
        return;
    const TEntryState state = StateOf(FileName);
    if (!state.Exists)
        return;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        for (TGarbage& g : FGarbage)
            if (g.FileName == FileName) {
                g.Why = Why;
                g.State = state;
                return;
            }
        FGarbage.append({FileName, Why, state});
    }
    KesWriteLog(QStringLiteral("Marker %1 is ignored: %2").arg(KesRemoveControlChars(FileName), Why));
}

// Copies the notes under the lock, looks at the files without it, and locks again to drop what no
// longer matches. The file access can be slow and must not hold up threads that need FStateLock.
QList<TLxFovExclusionControl::TGarbage> TLxFovExclusionControl::UnchangedGarbage()
{
    QList<TGarbage> noted;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        noted = FGarbage;
    }
    QList<TGarbage> left;
    for (const TGarbage& g : noted)
        if (g.State == StateOf(g.FileName))
            left << g;
    // What is gone or changed by now no longer counts: a PC may have put its own marker
    // in its place, and what still is none is noted again when it is next listed or read.
    std::lock_guard<std::mutex> guard(FStateLock);
    FGarbage.erase(std::remove_if(FGarbage.begin(), FGarbage.end(),
                                  [&](const TGarbage& g) {
                                      return std::none_of(left.begin(), left.end(), [&](const TGarbage& l) {
                                          return l.FileName == g.FileName && l.State == g.State;
                                      });
                                  }),
                   FGarbage.end());
    return left;
}

bool TLxFovExclusionControl::HasGarbageMarkers() { return !UnchangedGarbage().isEmpty(); }

// Deletes only entries whose state still equals the noted one, so a proper marker put in the same
// place is spared. Entries that cannot be deleted stay noted for the next attempt.
bool TLxFovExclusionControl::RemoveGarbageMarkers()
{
    bool any = false;
    for (const TGarbage& g : UnchangedGarbage()) {
        const QString path = OstAddLongPathPrefix(g.FileName, false);
        // Removing a link or a pipe takes nothing away but the entry itself.
        const bool folder = (g.State.Attributes & win::FILE_ATTRIBUTE_DIRECTORY)
            && !(g.State.Attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
        if (folder ? win::RemoveDirectory(path) : win::DeleteFile(path)) {
            any = true;
            KesWriteLog(QStringLiteral("Cut off %1, which is no marker (%2)").arg(KesRemoveControlChars(g.FileName), g.Why));
            std::lock_guard<std::mutex> guard(FStateLock);
            // The loop runs over the list returned by UnchangedGarbage, a separate copy, so
            // erasing from FGarbage does not disturb it.
            FGarbage.erase(std::remove_if(FGarbage.begin(), FGarbage.end(),
                                          [&](const TGarbage& n) { return n.FileName == g.FileName; }),
                           FGarbage.end());
        }
    }
    if (any)
        GetFileBuffer()->Refresh(true, 0);
    return any;
}

// ---- Requests and locks ----

void TLxFovExclusionControl::ResetWatch(int Method)
{
    if (!ValidMethod(Method))
        return;
    // Forgets the blocker seen so far, so the next one gets the whole time whatever was waited
    // before.
    FWatch[Method] = TWatch();
    FWatch[Method].Deadline = Now() + StaleRequestMinutes * 60 * kSecond;
}

// Puts this PC in the queue for Method. True when its request stands, whether it was there already
// or has just been written.
bool TLxFovExclusionControl::PlaceRequest(int Method, int Env)
{
    QString file;
    GetMarkerFileName(fecmkREQUEST, Method, file, Env);
    if (file.isEmpty())
        return false;
    // An existing request is left alone: writing it again would give it a later time and cost this
    // PC its place in the queue.
    if (GetFileBuffer()->Contains(fecmkREQUEST, Method, Env, OstExtractFileName(file)))
        return true;
    QString prepared;
    KesPrepareFilePath(file, false, 1, prepared);
    const bool written = WriteMarker(file, QStringLiteral("fovreq"), QString(), false);
    if (written)
        ResetWatch(Method);
    // Forced, because CanLock works from the cached listing and would not see the new request
    // until that expired.
    GetFileBuffer()->Refresh(true, Env);
    return written;
}

bool TLxFovExclusionControl::ExistsOwnRequest(int Method, int Env)
{
    QString name;
    GetMarkerFileName(fecmkREQUEST, Method, name, Env, false, true);
    return !name.isEmpty() && GetFileBuffer()->Contains(fecmkREQUEST, Method, Env, name);
}

// True also when there was no request, since DeleteMarkerFile only asks that the file be gone.
bool TLxFovExclusionControl::DeleteOwnRequest(int Method, int Env)
{
    QString file;
    GetMarkerFileName(fecmkREQUEST, Method, file, Env);
    if (file.isEmpty())
        return false;
    const bool gone = DeleteMarkerFile(file);
    GetFileBuffer()->Refresh(true, Env);
    return gone;
}

// Grants a method in two stages: no conflicting lock of another PC may stand, and then this PC's
// turn must have come among the requests. It only answers; TakeLock creates the lock. Along the
// way it records who blocks, through SetHolder, and how long the same request has blocked, through
// WatchBlocker.
bool TLxFovExclusionControl::CanLock(int Method, int Env)
{
    if (!ValidMethod(Method) || Method == recmNONE || !Shares(Env))
        return false;
    TLxFovExCtrlFileBuffer* buffer = GetFileBuffer();
    const QString folder = FManager->GetSharedExCtrlFolder(QString(), Env);
    const QString id = GetPCId();
    const TLxReferExCtrlMethods conflicts = KesExCtrlConflicts(Method);
    QString host, user, guid, req;
    win::TDateTime time = 0;

    QString lockName;
    if (buffer->FindConflictingLock(Method, conflicts, Env, lockName)) {
        ResetWatch(Method);
        if (lockName.isEmpty() || !ReadMarker(folder + lockName, QStringLiteral("fovlck"), host, user, guid, req, time, 3))
            return false;
        // The lock found belongs to this PC, so it does not block, and the queue is not consulted
        // any more.
        if (SameId(guid, id)) {
            SetHolder(Method, 0, QString(), QString(), QString(), QString());
            return true;
        }
        SetHolder(Method, 0, folder + lockName, guid, host, user);
        return false;
    }

    TLxFovExCtrlFileRec own;
    // Fetches the oldest request of this method from whichever PC. Without any the answer is no: a
    // lock is granted only after a request has been placed.
    buffer->GetOldest(fecmkREQUEST, Method, own, Env);
    if (own.IsEmpty()) {
        ResetWatch(Method);
        return false;
    }

    TLxFovExCtrlFileRec oldest;
    bool result = false;
    if (!buffer->FindOldestRequest(Method, conflicts, Env, oldest)) {
        SetHolder(Method, 1, QString(), QString(), QString(), QString());
    } else {
        QString ownName;
        GetMarkerFileName(fecmkREQUEST, Method, ownName, Env, false, true);
        // First in the queue with its own request, or with a shared-lock method, where another
        // PC's request of the same method is no hindrance.
        if (oldest.Method == Method
            && (oldest.Name.compare(ownName, Qt::CaseInsensitive) == 0 || KesExCtrlIsSharedLock(Method))) {
            result = true;
        } else if (ReadMarker(folder + oldest.ListedName, QStringLiteral("fovreq"), host, user, guid, req, time, 3)) {
            // The oldest request is of another method or another PC. It is passed over only when
            // this PC wrote it and the two methods form a same-PC pair. Example: this PC's
            // extended request from 10:00:01 does not hold up its document request from 10:00:05,
            // but the same request from another PC does.
            result = KesExCtrlSamePCPair(oldest.Method, Method) && SameId(guid, id);
            if (!result)
                SetHolder(Method, 1, folder + oldest.ListedName, guid, host, user);
        }
        if (result)
            SetHolder(Method, 1, QString(), QString(), QString(), QString());
    }
    // Progress clears the watch; otherwise the time of the request in front goes on running.
    if (result)
        ResetWatch(Method);
    else if (!oldest.IsEmpty())
        WatchBlocker(Method, oldest, Env);
    return result;
}

// Deletes a request that has stood in front unchanged for StaleRequestMinutes. With 10 minutes, a
// request first seen at 9:00 is removed by the first call from 9:10 on, provided that name and
// time stayed the same.
void TLxFovExclusionControl::WatchBlocker(int Method, const TLxFovExCtrlFileRec& Rec, int Env)
{
    TWatch& watch = FWatch[Method];
    const win::TDateTime now = Now();
    // Another request, or the same one written anew, shows that somebody is alive, so the time
    // starts again.
    if (watch.Name != Rec.Name || watch.Time != Rec.Time) {
        watch.Name = Rec.Name;
        watch.Time = Rec.Time;
        watch.Deadline = now + StaleRequestMinutes * 60 * kSecond;
        return;
    }
    if (now < watch.Deadline)
        return;
    const QString file = FManager->GetSharedExCtrlFolder(QString(), Env) + Rec.ListedName;
    bool twin = false;
    if (OstCheckFileExists(file + kTwin, twin, 0) != 0)
        return;
    // A twin means that the marker is being written right now, so its owner gets the full time
    // once more.
    if (twin) {
        watch.Deadline = now + StaleRequestMinutes * 60 * kSecond;
        return;
    }
    // The same request has blocked this PC unchanged for the whole time: its owner is gone,
    // and so are its other requests, which would otherwise block one after the other.
    QString host, user, guid, req;
    win::TDateTime time = 0;
    // Read before the delete, because the guid in it is needed to find the owner's other requests.
    const bool read = ReadMarker(file, QStringLiteral("fovreq"), host, user, guid, req, time, 0);
    if (OstDeleteFile(file, 0))
        KesWriteLog(QStringLiteral("Deleted stale request %1").arg(file));
    // Called without Locks: a stale request is no proof against a lock that the same PC may hold.
    if (read)
        DeleteMarkersOfPC(OstIncludeTrailingBackslash(OstExtractFileDir(file)), guid, false, 0, QStringLiteral("Deleted stale request %1"));
    GetFileBuffer()->Refresh(true, Env);
}

// Walks through the methods and deletes the request of the PC Guid and, with Locks, its lock. A
// Before other than 0 limits this to markers written earlier. Why is the log text, with %1 for the
// file name. True when at least one marker was deleted.
bool TLxFovExclusionControl::DeleteMarkersOfPC(const QString& Folder, const QString& Guid, bool Locks,
                                               win::TDateTime Before, const QString& Why)
{
    // The id comes from another PC's marker and becomes part of a file name.
    if (Folder.isEmpty() || Guid.isEmpty() || !KesIsSafeFileName(Guid) || Guid.contains(u'*'))
        return false;
    bool any = false;
    auto drop = [&](const QString& file) {
        if (DeleteMarkerFile(file)) {
            any = true;
            KesWriteLog(QString(Why).arg(file));
        }
    };
    // Written before Before, and by the PC Guid (its own name is no proof for a file that
    // anyone may have written).
    auto ours = [&](const QString& file, const QString& root) {
        QString host, user, guid, req;
        win::TDateTime time = 0;
        if (!ReadMarker(file, root, host, user, guid, req, time, 0))
            return false;
        // Compared in whole seconds, because a marker stores no fractions. One written at
        // 12:00:05.9 reads as 12:00:05; against a start at 12:00:05.7 it would look older, but as
        // 5 against 5 it is kept.
        return SameId(guid, Guid) && (Before == 0 || OstLocalToUnixTime(time) < OstLocalToUnixTime(Before));
    };
    for (int m = 1; m < KesExCtrlMethodCount; ++m) {
        for (const int kind : {int(fecmkREQUEST), int(fecmkLOCK)}) {
            if (kind == fecmkLOCK && !Locks)
                continue;
            QString name = KesExCtrlMarkerPattern(kind, m);
            if (name.isEmpty())
                continue;
            const bool perPC = name.contains(u'*');
            name.replace(u'*', Guid);
            const QString file = Folder + name;
            bool exists = false;
            bool twin = false;
            // Where the folder cannot be asked, the marker is skipped and not taken as absent or
            // present. A twin alone is enough to go on, since it would be read as the marker.
            if (OstCheckFileExists(file, exists, 0) != 0 || OstCheckFileExists(file + kTwin, twin, 0) != 0
                || (!exists && !twin))
                continue;
            const QString root = kind == fecmkREQUEST ? QStringLiteral("fovreq") : QStringLiteral("fovlck");
            // A marker named for the PC is its own unless a time must be compared; a lock
            // for all PCs is its own only when it says so.
            if ((perPC && Before == 0) || ours(file, root))
                drop(file);
        }
    }
    return any;
}

void TLxFovExclusionControl::SetServiceMode(bool Value)
{
    const bool starting = Value && !FServiceMode;
    FServiceMode = Value;
    if (starting) {
        // Has to be set before the clean-up, which uses it as the limit between markers of an
        // earlier start and those of this one.
        FServiceStart = Now();
        // A computer that uses this id keeps its markers.
        if (CheckPCIdOwner(0, false))
            RemoveEarlierOwnMarkers(0);
    }
}

bool TLxFovExclusionControl::RemoveEarlierOwnMarkers(int Env)
{
    if (!FServiceMode || !FManager || !Shares(Env))
        return false;
    const QString folder = FManager->GetSharedExCtrlFolder(QString(), Env);
    if (folder.isEmpty() || !FManager->DirectoryExists(folder, 0, 3))
        return false;
    // While the id is taken GetPCId is empty, and DeleteMarkersOfPC then refuses to delete
    // anything.
    const bool any = DeleteMarkersOfPC(folder, GetPCId(), true, FServiceStart,
                                       QStringLiteral("Deleted marker %1 of an earlier start"));
    if (any)
        GetFileBuffer()->Refresh(true, Env);
    return any;
}

// Second check, made after this PC's lock is in place. Unlike CanLock it reads past this PC's own
// locks until it finds a foreign one. Doubt counts as a conflict, so a false answer means that
// each conflicting lock listed was its own or had gone.
bool TLxFovExclusionControl::HasForeignConflict(int Method, int Env)
{
    TLxFovExCtrlFileBuffer* buffer = GetFileBuffer();
    // Forced, since the cached listing may be older than the lock that another PC has just
    // written.
    if (!buffer->Refresh(true, Env))
        return true;
    const QString folder = FManager->GetSharedExCtrlFolder(QString(), Env);
    const QString id = GetPCId();
    const TLxReferExCtrlMethods conflicts = KesExCtrlConflicts(Method);
    for (int i = 1; i < KesExCtrlMethodCount; ++i) {
        if (!InSet(conflicts, i) || KesExCtrlMarkerPattern(fecmkLOCK, i).isEmpty())
            continue;
        QString mine;
        GetMarkerFileName(fecmkLOCK, i, mine, Env, false, true);
        for (const QString& name : buffer->Names(fecmkLOCK, i)) {
            if (KesExCtrlIsSharedLock(i) && name.compare(mine, Qt::CaseInsensitive) == 0)
                continue;
            QString host, user, guid, req;
            win::TDateTime time = 0;
            const bool read = ReadMarker(folder + name, QStringLiteral("fovlck"), host, user, guid, req, time, 3);
            if (read && SameId(guid, id))
                continue;
            // Gone by now or not readable: only a marker proved absent lets this PC go on.
            if (!read && !OstFileExists(folder + name, 0) && !OstFileExists(folder + name + kTwin, 0))
                continue;
            return true;
        }
    }
    return false;
}

// Creates the lock, reads it back and then looks for conflicts. It does not look at the request
// queue, so CanLock must have agreed before. On a conflict its own lock is withdrawn and the
// caller has to try again.
bool TLxFovExclusionControl::TakeLock(int Method, int Env)
{
    QString file;
    GetMarkerFileName(fecmkLOCK, Method, file, Env);
    if (file.isEmpty())
        return false;
    const QString id = GetPCId();
    QString host, user, guid, req;
    win::TDateTime time = 0;
    // A lock that stands already settles the question: true when it is this PC's own, so taking it
    // twice does no harm.
    if (ReadMarker(file, QStringLiteral("fovlck"), host, user, guid, req, time, 3))
        return SameId(guid, id);
    QString prepared;
    KesPrepareFilePath(file, false, 1, prepared);
    QString reqName;
    GetMarkerFileName(fecmkREQUEST, Method, reqName, Env, false, true);
    if (!WriteMarker(file, QStringLiteral("fovlck"), reqName, true))
        return false;
    const bool mine = ReadMarker(file, QStringLiteral("fovlck"), host, user, guid, req, time, 3) && SameId(guid, id);
    // Two conflicting methods have different files, so the exclusive copy alone cannot part them.
    // Say one PC takes document.lck while another writes its EXP lock: as both write first and
    // look afterwards, the one that looks last finds the other's file and gives way.
    if (mine && HasForeignConflict(Method, Env)) {
        DeleteMarkerFile(file);
        GetFileBuffer()->Refresh(true, Env);
        return false;
    }
    GetFileBuffer()->Refresh(true, Env);
    return mine;
}

// LockExists tells of a lock that could be read, whoever owns it; an unreadable one counts as
// absent here. While the id is taken there is no file name and both answers are false.
bool TLxFovExclusionControl::IsLockedBySelf(int Method, bool& LockExists, int Env)
{
    LockExists = false;
    QString file;
    GetMarkerFileName(fecmkLOCK, Method, file, Env);
    QString host, user, guid, req;
    win::TDateTime time = 0;
    LockExists = ReadMarker(file, QStringLiteral("fovlck"), host, user, guid, req, time, 3);
    return LockExists && SameId(guid, GetPCId());
}

// The owner is checked in the marker first, because a name such as document.lck is the same for
// all PCs and may stand for another one's lock.
bool TLxFovExclusionControl::DeleteOwnLock(int Method, int Env)
{
    bool exists = false;
    if (!IsLockedBySelf(Method, exists, Env))
        return false;
    QString file;
    GetMarkerFileName(fecmkLOCK, Method, file, Env);
    const bool gone = DeleteMarkerFile(file);
    GetFileBuffer()->Refresh(true, Env);
    return gone;
}

// Gives up what this PC holds on the share: the heartbeat, its requests and its locks. It acts in
// service mode only.
void TLxFovExclusionControl::ReleaseAll(int Env, int OtherEnv, bool Force)
{
    if (!FServiceMode || !FManager)
        return;
    // With the same parameters on both sides the markers are still the right ones, so they stay
    // unless Force is set.
    if (!Force && Param(Env)->IsSame(Param(OtherEnv), true))
        return;
    OstDeleteFile(FManager->GetTempFolder() + QStringLiteral("otherlck.txt"), 0);
    ClearHolders();
    DeleteConnectFiles(Env);
    if (!Shares(Env))
        return;
    for (int m = 0; m < KesExCtrlMethodCount; ++m) {
        // The request goes regardless of the lock; both calls do nothing for a method that has no
        // such marker.
        DeleteOwnRequest(m, Env);
        DeleteOwnLock(m, Env);
    }
}

// Kind 0 records a blocking lock, kind 1 a blocking request, and empty texts clear the entry. An
// unchanged entry ends here, so repeated polling does not rewrite the file of other hosts each
// time.
void TLxFovExclusionControl::SetHolder(int Method, int HolderKind, const QString& FileName, const QString& Guid,
                                       const QString& Host, const QString& User)
{
    if (!ValidMethod(Method) || HolderKind < 0 || HolderKind > 1)
        return;
    const TLxFovExCtrlOtherHostRec rec{FileName, Guid, Host, User};
    if (FHolders[Method][HolderKind] == rec)
        return;
    FHolders[Method][HolderKind] = rec;
    GetOtherHosts()->UpdateFromHolders(FHolders);
    GetOtherHosts()->WriteOtherLockFile();
}

// Empties the records and restarts the watches, but leaves the list of other hosts and its text
// file alone; ReleaseAll deletes that file itself.
void TLxFovExclusionControl::ClearHolders()
{
    FHolders = TLxFovExCtrlOtherHostListRec();
    for (int m = 0; m < KesExCtrlMethodCount; ++m)
        ResetWatch(m);
}

// ---- Heartbeat ----

QString TLxFovExclusionControl::LocalHeartbeatName() const
{
    // Uses the real id even while it is taken: CheckPCIdOwner needs this file to find out whether
    // the id is free again.
    const QString id = OwnPCId();
    return id.isEmpty() ? QString() : FManager->GetConnectFolder() + id + QStringLiteral(".icf");
}

QString TLxFovExclusionControl::ShareHeartbeatName(const QString& Guid, int Env) const
{
    // The guid may come from another PC's marker: it must stay one bare name.
    if (!Shares(Env) || !KesCheckSafeFileName(Guid + QStringLiteral(".icf"), QStringLiteral("heartbeat")))
        return QString();
    const QString folder = FManager->GetSharedConnectFolder(QString(), Env);
    return folder.isEmpty() ? QString() : folder + Guid + QStringLiteral(".icf");
}

// Writes the local heartbeat file and copies it to the share, where other PCs watch the counter
// for changes. The owner check has to come first, as it compares the local file with the share's,
// and that evidence would be lost once the local file is rewritten.
bool TLxFovExclusionControl::WriteConnectCounter(int Env)
{
    const QString local = LocalHeartbeatName();
    const QString share = ShareHeartbeatName(OwnPCId(), Env);
    if (local.isEmpty() || share.isEmpty())
        return false;
    // The heartbeat of another computer under this id is not overwritten.
    if (!CheckPCIdOwner(Env))
        return false;
    // Runs from 1 to 7FFFFFFF and then starts at 1 again, leaving out 0, which ReadConnectFile
    // reports when it could not read a counter.
    FConnectCounter = FConnectCounter >= 0x7FFFFFFFu ? 1u : FConnectCounter + 1u;
    // The counter, then who writes it: a computer that finds its id's file written by
    // another one knows that the id is used twice.
    const QString text = QString::number(FConnectCounter, 16).toUpper() + QStringLiteral("\r\n")
        + KesRemoveControlChars(GetHostId()) + QStringLiteral("\r\n")
        + KesRemoveControlChars(TLxFovIOManager::GetUserName());
    // Control characters were taken out above, so host and user each stay on the one line where
    // ReadConnectFile looks for them.
    if (!KesForceFileFolder(local, false, 0) || !OstWriteTextFile(local, text, ostfeUtf8Bom, false, false, 0))
        return false;
    KesForceFileFolder(share, false, 0);
    if (OstCopyFileSimple(local, share, false, 0))
        return true;
    Sleep10();
    return OstCopyFileSimple(local, share, false, 0);
}

// Succeeds when the text could be read, even if the counter in it is no number and becomes 0.
// Missing lines give an empty host and user, so a file with a counter alone is still valid.
bool TLxFovExclusionControl::ReadConnectFile(const QString& FileName, std::uint32_t& Counter, QString& Host,
                                             QString& User)
{
    Counter = 0;
    Host.clear();
    User.clear();
    if (FileName.isEmpty())
        return false;
    DeleteOnExit copy{KesGetTempWorkFolder() + OstExtractFileName(FileName) + u'.' + ProcessThreadSuffix()};
    bool copied = false;
    for (int i = 0; i < 4 && !copied; ++i) {
        copied = OstCopyFileSimple(FileName, copy.name, false, 0);
        if (!copied && i < 3)
            Sleep10();
    }
    if (!copied)
        return false;
    QString text;
    if (!OstReadTextFile(copy.name, text, ostfeUtf8Bom, 0))
        return false;
    // CR LF stands first in the pattern; otherwise it would split twice and the host would be
    // looked for on an empty line.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    bool ok = false;
    const std::uint32_t value = OstTrim(lines.value(0)).toUInt(&ok, 16);
    Counter = ok ? value : 0;
    Host = OstTrim(lines.value(1));
    User = OstTrim(lines.value(2));
    return true;
}

// An empty Guid means this PC's own local file; any other one is looked up on the share.
bool TLxFovExclusionControl::ReadConnectCounter(const QString& Guid, std::uint32_t& Counter, int Env)
{
    QString host, user;
    return ReadConnectFile(Guid.isEmpty() ? LocalHeartbeatName() : ShareHeartbeatName(Guid, Env), Counter, host, user);
}

void TLxFovExclusionControl::DeleteConnectFiles(int Env)
{
    const QString local = LocalHeartbeatName();
    if (!local.isEmpty())
        OstDeleteFile(local, 0);
    // The share's file of a computer that uses this id is that computer's.
    const QString share = FPCIdTaken ? QString() : ShareHeartbeatName(OwnPCId(), Env);
    if (!share.isEmpty())
        OstDeleteFile(share, 0);
}

// ---- Update markers and synchronisation state ----

namespace {

bool HasUpdateMarker(int Method) { return !KesUpdateMarkerName(TLxReferExCtrlMethod(Method)).isEmpty(); }

// The files of the local synchronisation state: the update markers and synchost.dat.
QStringList SyncStateNames()
{
    QStringList names;
    for (int m = 0; m < KesExCtrlMethodCount; ++m)
        if (HasUpdateMarker(m))
            names << KesUpdateMarkerName(TLxReferExCtrlMethod(m));
    // Comes last, so the markers are handled before the file that says which share they belong to.
    names << TLxFovExclusionControl::GetSyncHostName();
    return names;
}

} // namespace

// Writes a new marker to the share and copies that same file into the local state. Equal guid and
// time on both sides mean that this PC is up to date; the other PCs see a difference.
bool TLxFovExclusionControl::WriteUpdateMarker(int Method, bool RefreshList, int Env)
{
    QString share, local;
    GetMarkerFileName(fecmkUPDATE, Method, share, Env);
    GetMarkerFileName(fecmkUPDATE, Method, local, Env, true);
    if (share.isEmpty() || local.isEmpty())
        return false;
    QString prepared;
    KesPrepareFilePath(share, false, 1, prepared);
    bool ok = WriteMarker(share, QStringLiteral("fovupd"), QString(), false);
    if (!ok) {
        Sleep10();
        ok = WriteMarker(share, QStringLiteral("fovupd"), QString(), false);
    }
    if (ok) {
        ok = OstCopyFile(share, local, true, true, 0);
        if (!ok) {
            Sleep10();
            ok = OstCopyFile(share, local, true, true, 0);
        }
    }
    // Without a local marker IsUpdateMarkerChanged reports a change, so a half-done step leads to
    // another synchronisation and not to a missed one.
    if (!ok)
        DeleteMarkerFile(local);
    if (RefreshList)
        GetFileBuffer()->Refresh(true, Env);
    return ok;
}

// Compares guid and time of the share's marker with the local copy. It also writes: where the
// share's marker cannot be read, it puts one there and reports a change. Without usable file names
// it reports none.
bool TLxFovExclusionControl::IsUpdateMarkerChanged(int Method, int Env)
{
    QString share, local;
    GetMarkerFileName(fecmkUPDATE, Method, share, Env);
    GetMarkerFileName(fecmkUPDATE, Method, local, Env, true);
    if (share.isEmpty() || local.isEmpty())
        return false;
    QString host, user, guid, req, localGuid;
    win::TDateTime time = 0, localTime = 0;
    if (ReadMarker(share, QStringLiteral("fovupd"), host, user, guid, req, time, 3)) {
        const bool same = ReadMarker(local, QStringLiteral("fovupd"), host, user, localGuid, req, localTime, 3)
            && SameId(localGuid, guid) && localTime == time;
        return !same;
    }
    // A share without the marker gets one that no PC has taken yet: every PC then sees
    // its data of the method as outdated once.
    DeleteMarkerFile(local);
    // The local file serves only as the source of the copy and is deleted right after, so this PC
    // counts as outdated as well.
    if (WriteMarker(local, QStringLiteral("fovupd"), QString(), false))
        OstCopyFile(local, share, true, true, 0);
    DeleteMarkerFile(local);
    return true;
}

// Marks this PC's data of the method as up to date by taking over the share's marker, after
// creating one where none stands.
bool TLxFovExclusionControl::SyncUpdateMarker(int Method, int Env)
{
    QString share, local;
    GetMarkerFileName(fecmkUPDATE, Method, share, Env);
    GetMarkerFileName(fecmkUPDATE, Method, local, Env, true);
    if (share.isEmpty() || local.isEmpty())
        return false;
    if (!FManager->FileExists(share, 0, 3)) {
        WriteMarker(share, QStringLiteral("fovupd"), QString(), false);
        GetFileBuffer()->Refresh(true, Env);
    }
    // Deleted before the copy, so a failed copy leaves no marker and the method stays outdated.
    DeleteMarkerFile(local);
    return OstCopyFile(share, local, true, true, 1);
}

bool TLxFovExclusionControl::ReadShareUpdateMarker(int Method, QString& Host, QString& User, QString& Guid,
                                                   win::TDateTime& Time, int Env)
{
    QString share, req;
    GetMarkerFileName(fecmkUPDATE, Method, share, Env);
    return ReadMarker(share, QStringLiteral("fovupd"), Host, User, Guid, req, Time, 3);
}

bool TLxFovExclusionControl::WriteLocalUpdateMarker(int Method, int Env)
{
    QString local;
    GetMarkerFileName(fecmkUPDATE, Method, local, Env, true);
    return WriteMarker(local, QStringLiteral("fovupd"), QString(), false);
}

void TLxFovExclusionControl::DeleteLocalUpdateMarker(int Method, int Env)
{
    QString local;
    GetMarkerFileName(fecmkUPDATE, Method, local, Env, true);
    if (!local.isEmpty())
        DeleteMarkerFile(local);
}

bool TLxFovExclusionControl::IsLocalUpdateMarkerPresent(int Method, int Env)
{
    // A method without an update marker has nothing to miss, so callers may ask for any method.
    if (!HasUpdateMarker(Method))
        return true;
    QString local;
    GetMarkerFileName(fecmkUPDATE, Method, local, Env, true);
    return !local.isEmpty() && OstFileExists(local, 1);
}

void TLxFovExclusionControl::DeleteLocalUpdateMarkers(int Env)
{
    for (int m = 0; m < KesExCtrlMethodCount; ++m)
        DeleteLocalUpdateMarker(m, Env);
}

// Returns one bit per method: 7 and 9 outdated give 128 + 512 = 640. If synchost.dat names another
// share or cannot be read, the shared methods count as outdated without their markers being
// compared.
TLxReferExCtrlMethods TLxFovExclusionControl::GetOutdatedMethods(int Env)
{
    TLxReferExCtrlMethods outdated = 0;
    const TLxFolReferParam* param = Param(Env);
    if (!param)
        return 0;
    const bool sameHost = IsSyncHostCurrent(Env);
    for (int m = 1; m < KesExCtrlMethodCount; ++m)
        if (HasUpdateMarker(m) && param->IsSharedFor(m) && (!sameHost || IsUpdateMarkerChanged(m, Env)))
            outdated |= TLxReferExCtrlMethods(1u << m);
    return outdated;
}

// Runs Step for each shared method that has an update marker and goes on after a failure, so one
// bad marker does not keep the others from being handled. The host file is written only when all
// steps worked; without it GetOutdatedMethods reports all these methods.
bool TLxFovExclusionControl::ForSharedUpdateMethods(int Env, const std::function<bool(int Method)>& Step)
{
    const TLxFolReferParam* param = Param(Env);
    if (!param)
        return false;
    bool ok = true;
    for (int m = 1; m < KesExCtrlMethodCount; ++m)
        if (HasUpdateMarker(m) && param->IsSharedFor(m) && !Step(m))
            ok = false;
    // A complete state names its share; an incomplete one names none.
    if (ok)
        ok = WriteSyncHost(Env);
    else
        DeleteSyncHost();
    GetFileBuffer()->Refresh(true, Env);
    return ok;
}

bool TLxFovExclusionControl::EnsureUpdateMarkers(bool WriteAll, int Env)
{
    return ForSharedUpdateMethods(Env, [&](int m) {
        QString share;
        GetMarkerFileName(fecmkUPDATE, m, share, Env);
        // With WriteAll off, a marker already on the share is left alone, since a new one would
        // make the other PCs fetch the data again.
        if (!WriteAll && FManager->FileExists(share, 0, 3))
            return true;
        return WriteUpdateMarker(m, false, Env);
    });
}

bool TLxFovExclusionControl::SyncAllUpdateMarkers(int Env)
{
    return ForSharedUpdateMethods(Env, [&](int m) { return SyncUpdateMarker(m, Env); });
}

// Brings back what BackupSyncState saved. Each state file is deleted first, so one that has no
// backup ends up absent, just as it was when the backup was made.
bool TLxFovExclusionControl::RestoreSyncStateFromBackup(int Env)
{
    if (!FManager)
        return false;
    const QString state = FManager->GetSyncConfFolder();
    const QString backup = FManager->GetBackupFolder();
    OstForceDirectories(backup, true, 0);
    bool ok = true;
    for (const QString& name : SyncStateNames()) {
        if (name == GetSyncHostName())
            OstDeleteFile(state + name, 0);
        else
            DeleteMarkerFile(state + name);
        if (OstFileExists(backup + name, 0) && !OstCopyFile(backup + name, state + name, true, true, 1))
            ok = false;
    }
    (void)Env;
    return ok;
}

QString TLxFovExclusionControl::GetSyncHostFileName() const
{
    return FManager ? FManager->GetSyncConfFolder() + GetSyncHostName() : QString();
}

// Notes the shared database folder that the local markers belong to; IsSyncHostCurrent later
// compares it, ignoring case. Without sharing the file is removed, since old markers must not
// count for a share joined later.
bool TLxFovExclusionControl::WriteSyncHost(int Env)
{
    if (!Shares(Env)) {
        DeleteSyncHost();
        return false;
    }
    const QString file = GetSyncHostFileName();
    return KesForceFileFolder(file, false, 1)
        && OstWriteTextFile(file, FManager->GetSharedDatabaseFolder(QString(), Env), ostfeUtf8Bom, true, false, 1);
}

bool TLxFovExclusionControl::IsSyncHostCurrent(int Env)
{
    if (!Shares(Env))
        return false;
    QString text;
    if (!OstReadTextFile(GetSyncHostFileName(), text, ostfeUtf8Bom, 0))
        return false;
    return OstTrim(text).compare(FManager->GetSharedDatabaseFolder(QString(), Env), Qt::CaseInsensitive) == 0;
}

void TLxFovExclusionControl::DeleteSyncHost()
{
    if (FManager)
        OstDeleteFile(GetSyncHostFileName(), 0);
}

// Creates or removes the marker file and returns whether it stands. A marker already present for
// this Env is not written again.
bool TLxFovExclusionControl::SetCanShare(bool CanShare, int Env)
{
    if (!FManager)
        return false;
    const QString file = FManager->GetCanShareFileName();
    if (!Shares(Env) || !CanShare) {
        DeleteCanShareMarker();
        return false;
    }
    if (FManager->IsCanShareMarkerPresent(Env))
        return true;
    return KesForceFileFolder(file, false, 1)
        && OstWriteTextFile(file, FManager->GetSharedDatabaseFolder(QString(), Env), ostfeUtf8Bom, true, false, 1);
}

void TLxFovExclusionControl::DeleteCanShareMarker()
{
    if (FManager)
        OstDeleteFile(FManager->GetCanShareFileName(), 0);
}

// Copies the local state files to the backup folder for RestoreSyncStateFromBackup. A missing
// source is no error; a failed delete or copy makes the result false, but the remaining files are
// still handled.
bool TLxFovExclusionControl::BackupSyncState()
{
    if (!FManager)
        return false;
    const QString state = FManager->GetSyncConfFolder();
    const QString backup = FManager->GetBackupFolder();
    if (!OstForceDirectories(backup, false, 1))
        return false;
    bool ok = true;
    for (const QString& name : SyncStateNames()) {
        const QString target = backup + name;
        // A backup of an earlier change must not stand for a state that has none.
        if (OstFileExists(target) && !OstDeleteFile(target, 1))
            ok = false;
        const QString source = state + name;
        if (OstFileExists(source) && !OstCopyFile(source, target, false, true, 1))
            ok = false;
    }
    return ok;
}
