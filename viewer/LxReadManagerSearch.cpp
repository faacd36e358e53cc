// The read manager's searches across manuals, the in-manual search for the next hit, the
// registry of open dialogs and the state flags of the main window's commands.

#include "LxReadManager.h"

#include "LxDBFindDatabse.h"
#include "LxDBTopicsDatabse.h"
#include "LxUserDataTreeCollection.h"
#include "OstTextFind.h"
#include "OstTreeItems.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinLocale.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kMsPerDay = 86400000.0;
// How often a running search lets the messages of the page through.
constexpr qint64 kSearchPumpIntervalMs = 15;

win::TDateTime AfterMs(win::TDateTime Time, double Ms)
{
    return Time + Ms / kMsPerDay;
}

QString BeforeFirst(const QString& Text, QChar Separator)
{
    const qsizetype at = Text.indexOf(Separator);
    return at < 0 ? Text : Text.left(at);
}

TLxFindManualValues ValuesOf(const TLxFindManualItem* Manual)
{
    TLxFindManualValues values;
    values.Caption = Manual->Caption;
    values.Names = Manual->Names;
    values.LangId = Manual->LangId;
    values.DocClass = Manual->DocClass;
    values.Media = Manual->Media;
    return values;
}

bool IsDeviceKind(TLxSearchKindStatus Kind)
{
    return Kind >= msksERR && Kind <= msksSASD;
}

bool ClassWindowExists(const char* ClassName)
{
    return win::FindWindow(QString::fromLatin1(ClassName)) != 0;
}

// The comment's text matched by one keyword's alternatives (TAB-separated).
bool MatchAlternatives(const QString& Alternatives, const QString& Text, const TOstTextFindOptionRec& Option,
                       win::LCID Locale)
{
    const win::WORD flags = OstMakeTextFindFlags(true, true);
    for (const QString& alternative : Alternatives.split(u'\t', Qt::SkipEmptyParts)) {
        if (alternative == QStringLiteral("*"))
            return true;
        if (OstTextContains(alternative, Text, flags, Option, Locale))
            return true;
    }
    return false;
}

// The sub paths of manual files kept for the next searches, at most.
constexpr qsizetype kSubPathsKept = 65536;

// Below this many manuals a search reads them itself: starting threads would cost more.
constexpr int kReadAheadMinManuals = 16;
constexpr int kReadAheadMaxThreads = 4;
// How far the readers may run ahead of the search, in manuals: a search that stops early
// (its limit reached, cancelled, replaced) leaves no more than this read for nothing.
constexpr size_t kReadAheadWindow = 24;
// Left to its own choice, a search starts its readers only once most manuals of a run it
// reads itself take this long each: handing a manual to another thread and back costs
// processor time of its own, which the reading of a small manual from a local disk does
// not repay (nor, mostly, the time it takes). Most, not on average: on a busy machine the
// search's thread loses the processor now and then for a while, which makes single
// manuals slow, not the reading.
constexpr int kReadAheadProbeManuals = 8;
constexpr int kReadAheadSlowManuals = 6; // of the run
constexpr double kReadAheadSlowMs = 0.1;

int ReadAheadThreads(std::int32_t Wanted)
{
    if (Wanted >= 0)
        return std::min<int>(Wanted, kReadAheadMaxThreads);
    // The processors the process may run on, not all the machine has: more readers than
    // those only take turns with the search's own thread, which reads too.
    const int processors = QThread::idealThreadCount();
    return std::clamp(processors - 1, 0, kReadAheadMaxThreads);
}

// Reads the find databases of a keyword search's manuals ahead of it on threads of its
// own, each thread with one database object (and so one pooled connection at a time).
// The search takes each manual's rows in its own order and adds them itself; nothing here
// touches the results or the keyword group beyond reading it. The search's thread reads
// too: a manual that no reader has taken yet when the search comes to it, and, while a
// reader is still inside the manual the search waits for, the next ones no reader has
// taken; on a machine of two processors the two threads share the reading.
class TFindReadAhead {
public:
    struct TJob {
        QString File; // the database read here; empty (and not Locate): none
        // The reader finds out first whether the manual has its extended database
        // (ExtendedFile) and which database is read, if any (TLocate). The search works the
        // paths out itself: the readers look only at files.
        bool Locate = false;
        QString ExtendedFile;
        QString PlainFile;
        TLxFindManualValues Values;
    };
    // For the manual of Job: Extended, and the database to read (empty: none).
    using TLocate = std::function<void(const TJob& Job, bool& Extended, QString& File)>;
    // Job Index, worked out on the search's thread: the jobs are made as the search moves
    // on, a window ahead of it, so that the readers start at once.
    using TPrepare = std::function<void(size_t Index, TJob& Job)>;

    // What the readers did with one job.
    struct TRead {
        bool Located = false; // Extended was found out by a reader
        bool Extended = false;
        QString File;         // the database read
        const TLxFindALLRows* Rows = nullptr; // null: not read here, or the reading failed
        double Ms = 0;        // how long the reading took
    };

    // Pump lets the page's messages through while the search waits for a reader.
    // The jobs before First are never read here: the search has read them itself.
    TFindReadAhead(size_t Jobs, size_t First, TPrepare Prepare, const TLxExFindKeywordGroupItem* Group,
                   const QString& Sql, win::LCID Locale, int MaxRows, TLocate Locate, std::function<void()> Pump)
        : FJobs(Jobs)
        , FPrepare(std::move(Prepare))
        , FGroup(Group)
        , FSql(Sql)
        , FLocale(Locale)
        , FMaxRows(MaxRows)
        , FLocate(std::move(Locate))
        , FPump(std::move(Pump))
        , FSlots(Jobs)
        , FPrepared(std::min(First, Jobs))
        , FNext(FPrepared)
        , FConsumed(FPrepared)
    {
        FHere.GetSQLite()->PrivateCache = true;
    }

    // A reader still inside a manual finishes it first (it may wait for a writer's lock on
    // the file); meanwhile the page's messages go on.
    ~TFindReadAhead()
    {
        std::unique_lock<std::mutex> lock(FLock);
        FStop = true;
        FRoom.notify_all();
        while (!FExited.wait_for(lock, std::chrono::milliseconds(kSearchPumpIntervalMs),
                                 [&] { return FRunning == 0; })) {
            lock.unlock();
            FPump();
            lock.lock();
        }
        lock.unlock();
        for (std::thread& thread : FThreads)
            thread.join();
    }

    TFindReadAhead(const TFindReadAhead&) = delete;
    TFindReadAhead& operator=(const TFindReadAhead&) = delete;

    // The number of threads started, up to Threads. The first jobs are made before.
    int Start(int Threads)
    {
        PrepareUpTo(std::min(FJobs.size(), FPrepared + kReadAheadWindow));
        for (int i = 0; i < Threads; ++i) {
            try {
                std::lock_guard<std::mutex> guard(FLock);
                FThreads.emplace_back([this] {
                    bool broken = false;
                    try {
                        Run();
                    } catch (...) {
                        // What it had taken is never done: the search reads the rest itself.
                        broken = true;
                    }
                    std::lock_guard<std::mutex> exiting(FLock);
                    FBroken = FBroken || broken;
                    --FRunning;
                    FExited.notify_all();
                    FReady.notify_all();
                });
                ++FRunning;
            } catch (...) {
                break;
            }
        }
        return int(FThreads.size());
    }

    // Job Index, read by a reader or else here; nothing read for a job with nothing to read
    // and for one whose reading failed, which the search then reads itself. While a reader
    // is inside the job (it may wait for a writer's lock on its file), the next jobs no
    // reader has taken are read here, and every pump interval Pump lets the page's
    // messages through. Once Wanted answers false the job is given up, with Abandoned.
    TRead Take(size_t Index, const std::function<void()>& Pump, const std::function<bool()>& Wanted,
               bool& Abandoned)
    {
        TRead read;
        Abandoned = false;
        if (Index >= FSlots.size())
            return read;
        if (FPrepared < std::min(FJobs.size(), Index + kReadAheadWindow / 2))
            PrepareUpTo(std::min(FJobs.size(), Index + kReadAheadWindow));
        if (FJobs[Index].File.isEmpty() && !FJobs[Index].Locate)
            return read;
        QElapsedTimer pumped;
        pumped.start();
        std::unique_lock<std::mutex> lock(FLock);
        FConsumed = std::max(FConsumed, Index);
        // Those before it that no reader has taken yet are passed already.
        FNext = std::max(FNext, Index);
        WakeReaders();
        while (!FSlots[Index].Done || FSlots[Index].Again) {
            // Not taken yet, or given back: this one; taken: the next no reader has, within
            // the window.
            size_t here = kNone;
            if (FSlots[Index].Again) {
                FSlots[Index] = TSlot();
                here = Index;
            } else if (FNext == Index || (!FBroken && HasRoom())) {
                here = FNext++;
            }
            if (here != kNone) {
                lock.unlock();
                ReadJob(here, FHere, here == Index);
                lock.lock();
            } else if (FBroken) {
                // Its reader may have ended on an error: the search reads it itself.
                break;
            } else {
                FAwaited = Index;
                FReady.wait_for(lock, std::chrono::milliseconds(kSearchPumpIntervalMs),
                                [&] { return FSlots[Index].Done || FBroken; });
                FAwaited = kNone;
            }
            if (pumped.elapsed() >= kSearchPumpIntervalMs || here == Index) {
                lock.unlock();
                if (pumped.elapsed() >= kSearchPumpIntervalMs) {
                    Pump();
                    pumped.start();
                }
                const bool go = Wanted();
                lock.lock();
                if (!go) {
                    Abandoned = true;
                    return read;
                }
            }
        }
        const TSlot& slot = FSlots[Index];
        if (!slot.Done)
            return read;
        read.Located = slot.Located;
        read.Extended = slot.Extended;
        read.File = slot.File;
        read.Ms = slot.Ms;
        if (!slot.Failed && !slot.File.isEmpty())
            read.Rows = &slot.Rows;
        return read;
    }

private:
    static constexpr size_t kNone = size_t(-1);

    struct TSlot {
        TLxFindALLRows Rows;
        QString File;
        double Ms = 0;
        bool Located = false;
        bool Extended = false;
        bool Done = false;
        bool Failed = false;
        bool Again = false; // the search's thread did not open the database ahead: read it again
    };

    bool HasRoom() const { return FNext < FPrepared && FNext < FConsumed + kReadAheadWindow; }

    // Readers that wait for room are woken only once half the window is free, so that
    // each then reads a run of manuals instead of one per wake.
    void WakeReaders()
    {
        if (FIdleReaders > 0 && (FNext >= FJobs.size() || (FNext + kReadAheadWindow / 2 <= FConsumed + kReadAheadWindow
                                                           && FNext + kReadAheadWindow / 2 <= FPrepared)))
            FRoom.notify_all();
    }

    // On the search's thread: the jobs up to End are made, then handed to the readers.
    void PrepareUpTo(size_t End)
    {
        for (size_t i = FPrepared; i < End; ++i)
            FPrepare(i, FJobs[i]);
        std::lock_guard<std::mutex> guard(FLock);
        FPrepared = std::max(FPrepared, End);
        WakeReaders();
    }

    // One job, taken by the calling thread, read with its database object. Without Wait
    // (the search's thread ahead of the manual it is at) the database is not waited for
    // while a writer holds its lock: a database not opened is given back, to be read again
    // when the search comes to it.
    void ReadJob(size_t Index, TLxDBFindDatabse& Find, bool Wait)
    {
        const TJob& job = FJobs[Index];
        TSlot& slot = FSlots[Index];
        slot.File = job.File;
        if (job.Locate) {
            try {
                FLocate(job, slot.Extended, slot.File);
                slot.Located = true;
            } catch (...) {
                slot.File.clear();
            }
        }
        if (!slot.File.isEmpty()) {
            const auto start = std::chrono::steady_clock::now();
            try {
                Find.SetFileName(slot.File);
                if (Wait) {
                    Find.GetFindTable()->ReadALLKeyword(FGroup, FSql, job.Values, FLocale, FMaxRows, slot.Rows);
                } else {
                    Find.GetWriteLock()->WaitSeconds = 0;
                    const bool open = Find.OpenRead(false);
                    Find.GetWriteLock()->WaitSeconds = FWaitSeconds;
                    slot.Again = !open;
                    if (open) {
                        Find.GetFindTable()->ReadALLKeyword(FGroup, FSql, job.Values, FLocale, FMaxRows, slot.Rows);
                        Find.Close();
                    }
                }
            } catch (...) {
                slot.Failed = true;
            }
            slot.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        bool awaited = false;
        {
            std::lock_guard<std::mutex> guard(FLock);
            slot.Done = true;
            awaited = FAwaited == Index;
        }
        if (awaited)
            FReady.notify_one();
    }

    void Run()
    {
        TLxDBFindDatabse find{QString()};
        find.GetSQLite()->PrivateCache = true;
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(FLock);
                if (!FStop && FNext < FJobs.size() && !HasRoom()) {
                    ++FIdleReaders;
                    FRoom.wait(lock, [&] { return FStop || FNext >= FJobs.size() || HasRoom(); });
                    --FIdleReaders;
                }
                if (FStop || FNext >= FJobs.size())
                    return;
                index = FNext++;
            }
            ReadJob(index, find, true);
        }
    }

    // Made on the search's thread; a job is the readers' to read once it is below FPrepared.
    std::vector<TJob> FJobs;
    const TPrepare FPrepare;
    const TLxExFindKeywordGroupItem* const FGroup;
    const QString FSql;
    const win::LCID FLocale;
    const int FMaxRows;
    const TLocate FLocate;
    const std::function<void()> FPump;
    std::vector<TSlot> FSlots; // one per job; a slot is its reader's until Done
    TLxDBFindDatabse FHere{QString()}; // the search thread's, for the jobs it reads itself
    const int FWaitSeconds = FHere.GetWriteLock()->WaitSeconds;
    std::mutex FLock;
    std::condition_variable FReady; // the slot the search waits for is done
    std::condition_variable FRoom;  // the search moved on, or stops
    std::condition_variable FExited; // a reader has ended
    int FRunning = 0;                // readers not ended
    bool FBroken = false;            // a reader ended on an error
    size_t FPrepared;               // the jobs made so far
    size_t FNext;                   // the next job to be taken
    size_t FConsumed;               // the job the search is at
    size_t FAwaited = kNone;        // the job the search waits for
    int FIdleReaders = 0;           // readers waiting for room
    bool FStop = false;
    std::vector<std::thread> FThreads;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Filters

void TLxReadManager::ReadSeriesFilter(const QString& Text)
{
    // The series table gives the manuals of the named series and, besides them, those
    // that belong to no series; both lists feed the merged filter of the next search.
    FIndexDatabase->GetSeriesTable()->FindSeriesRecord(GetSelection(), Text, FSecondLangIds.get(),
                                                       FFirstLangIds.get());
}

void TLxReadManager::PrepareManualFilter()
{
    if (FCheckedModelTypes->Valid)
        return;
    FCheckedModelTypes->Valid = 1;
    bool anyTicked = false;
    for (int list = 0; list < 4; ++list)
        if (FCheckedModelTypes->GetList(list) && FCheckedModelTypes->GetList(list)->GetCount() > 0)
            anyTicked = true;
    NoManualFilter = !anyTicked && FFirstLangIds->GetCount() == 0 && FSecondLangIds->GetCount() == 0;

    FMergedIds->Clear();
    for (const TLxManualLangIDCollection* ids : {FFirstLangIds.get(), FSecondLangIds.get()})
        for (int i = 0; i < ids->GetCount(); ++i)
            if (FMergedIds->IndexOf(ids->GetItem(i)) < 0)
                FMergedIds->Add(ids->GetItem(i));

    if (FCheckedModelTypes->Mode == 3) {
        // Nothing ticked in the document tree is no filter, as no type ticked in the
        // others: a search would otherwise find nothing at all.
        const TLxReadRefManualCollection* selection = FAllManuals->GetSelection();
        for (int i = 0; i < selection->GetCount(); ++i) {
            const TLxReadManualItem* item = selection->GetItem(i);
            if (item->Ticked && FMergedIds->IndexOf(item->ManualId) < 0)
                FMergedIds->Add(item->ManualId);
        }
        if (!selection->NothingSelected)
            NoManualFilter = false;
    } else if (anyTicked && FIndexDatabase->OpenRead(false)) {
        TLxManualLangIDCollection typed;
        FIndexDatabase->GetCategoryTable()->EnumTypeNameManuals(GetSelection(), GetSelection(), &typed,
                                                                FCheckedModelTypes.get());
        FIndexDatabase->GetJoinsTable()->EnumTypeNameManuals(GetSelection(), GetSelection(), &typed,
                                                             FCheckedModelTypes.get());
        for (int i = 0; i < typed.GetCount(); ++i)
            if (FMergedIds->IndexOf(typed.GetItem(i)) < 0)
                FMergedIds->Add(typed.GetItem(i));
        FIndexDatabase->Close();
    }
}

bool TLxReadManager::PassesManualFilter(const TLxReadManualItem* Item, bool SeriesRestrict, bool External) const
{
    if (!NoManualFilter)
        return FMergedIds->IndexOf(Item->ManualId) >= 0;
    return !SeriesRestrict || !External || Item->SeriesNames.isEmpty();
}

bool TLxReadManager::PassesLangMode(std::int32_t LangId, win::BYTE LangMode)
{
    if (LangMode != 1 && LangMode != 2)
        return true;
    const win::DWORD wanted = LangMode == 1 ? KesSelectionMainLangId(GetSelection(), false)
                                            : KesSelectionSecondLangId(GetSelection(), false);
    return wanted != 0 && KesSameLangId(win::DWORD(LangId), wanted);
}

QString TLxReadManager::ManualFile(const QString& Folder, const QString& Key, const QString& Suffix) const
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return QString();
    QString name = Key;
    name += QChar(0);
    name += Suffix;
    QString sub;
    {
        std::lock_guard<std::mutex> guard(FSubPathLock);
        const auto kept = FSubPaths.constFind(name);
        if (kept != FSubPaths.cend()) {
            sub = *kept;
        } else {
            // Keys come from the index database; they name files, so they must be manual names.
            if (KesIsSafeManualName(Key))
                sub = TLxFovIOManager::GetManualSubPath(Key + Suffix);
            if (FSubPaths.size() >= kSubPathsKept)
                FSubPaths.clear();
            FSubPaths.insert(name, sub);
        }
    }
    if (sub.isEmpty())
        return QString();
    return io->ResolveSharedFile(Folder + sub, true, 0);
}

int TLxReadManager::TimedQuery(TLxReadManagerFindRec& Rec,
                               const std::function<int(int BudgetMs, bool& TimedOut)>& Query)
{
    // The table reports its own overrun too; the manager's clock decides, so that the
    // budgets follow the clock the manager was given.
    const win::TDateTime deadline = AfterMs(IntervalNow(), Rec.TimeBudget);
    bool timedOut = false;
    const int hits = Query(Rec.TimeBudget, timedOut);
    Rec.QueryTooSlow = IntervalNow() > deadline;
    return hits;
}

// ---------------------------------------------------------------------------------------
// Searches

std::unique_ptr<TLxFindedCollection> TLxReadManager::RunSearch(bool AimaiMode, win::BYTE LangMode,
                                                               win::BYTE FilterKind, win::BYTE TermsKind,
                                                               const QString& Keywords, int Limit, bool External,
                                                               bool SeriesRestrict)
{
    const int requester = int(FMainWindow);
    KesRequestDBServerStop(requester, true);
    std::unique_ptr<TLxFindedCollection> collection;
    try {
        FFindManager->LocaleId = FCurrentLanguageId;
        collection = FFindManager->NewSearch(AimaiMode, TLxSearchKindStatus(FilterKind), External, Limit,
                                             FLadderText, Keywords, TLxSearchKindStatus(TermsKind));
        LastSearchKindFlag = collection->GetGroups()->DeviceSearch;
        if (FilterKind == msksNOTE)
            SearchComments(LangMode, collection.get());
        else
            SearchManuals(LangMode, collection.get(), SeriesRestrict, External);
        ClearManualFilters(!External);
    } catch (...) {
        if (collection && FFindManager->Current == collection.get())
            FFindManager->Current = nullptr;
        collection.reset();
    }
    KesRequestDBServerStop(requester, false);
    if (!collection || FFindManager->Current != collection.get())
        return nullptr;
    return collection;
}

int TLxReadManager::SearchManuals(win::BYTE LangMode, TLxFindedCollection* Collection, bool SeriesRestrict,
                                  bool External)
{
    Collection->Clear();
    Collection->Interrupted = 0;
    Collection->ApproximateMatch = 0;

    TLxFovIOManager* io = KesGetIOManager();
    const bool shared = io && io->GetParam(0) && io->GetParam(0)->HasDatabaseKind(0);
    const int limit = Collection->Limit;
    TLxReadManagerFindRec rec;
    int allowance = 0;
    if (limit < 11) {
        rec.TimeBudget = shared ? 200 : 50;
        allowance = shared ? 100 : 1;
    } else {
        rec.TimeBudget = shared ? 1100 : 500;
        allowance = shared ? 100 : 10;
    }

    PrepareManualFilter();
    if (FAllManuals->GetCount() == 0)
        return 0;
    TLxExFindKeywordGroupCollection* groups = Collection->GetGroups();
    if (!groups->HasWildcards) {
        rec.TimeBudget *= 10;
        allowance *= 2;
    }
    if (io) {
        rec.ManualsFolder = io->GetDatabaseFolder(false, 1, false, 0);
        rec.DevicesFolder = io->GetDatabaseFolder(false, 2, false, 0);
        rec.FindsFolder = io->GetDatabaseFolder(false, 3, false, 0);
    }

    TLxFindManualCollection* candidates = Collection->GetManuals();
    // Whether a manual has its extended database is looked up when the search comes to
    // it, by the readers of a long keyword search; every candidate's is known by the end.
    const bool listed = FFindManager->Current == Collection;
    if (listed) {
        candidates->Clear();
        // The manuals selected for the current languages are the selection's, in the order
        // of all manuals; the trees' ticks reach the search through the manual filter.
        const TLxReadRefManualCollection* selection = FAllManuals->GetSelection();
        for (int i = 0; i < selection->GetCount(); ++i) {
            const TLxReadManualItem* item = selection->GetItem(i);
            if (!PassesManualFilter(item, SeriesRestrict, External) || !PassesLangMode(item->LangId, LangMode))
                continue;
            candidates->AddManual(item->Key, item->Caption, false, item->Media, item->DocClass, item->LangId,
                                  item->SeriesNames);
        }
    }
    if (candidates->GetCount() == 0)
        return 0;
    std::vector<char> located(size_t(candidates->GetCount()), listed ? 0 : 1);
    // Each candidate's extended database, made once for the search.
    std::vector<QString> extendedFiles(size_t(candidates->GetCount()));
    std::vector<char> extendedMade(size_t(candidates->GetCount()), 0);
    const auto extendedFile = [&](int Index) -> const QString& {
        if (!extendedMade[size_t(Index)]) {
            extendedFiles[size_t(Index)] =
                ManualFile(rec.FindsFolder, candidates->GetItem(Index)->Key, QStringLiteral("-FX2.osql"));
            extendedMade[size_t(Index)] = 1;
        }
        return extendedFiles[size_t(Index)];
    };
    // Which candidates' extended databases the library step knows to be there as they
    // were (read under their watched folders, unchanged since), by the last keyword group.
    std::vector<char> unchanged;
    const auto locate = [&](int Index) {
        if (located[size_t(Index)])
            return;
        TLxFindManualItem* manual = candidates->GetItem(Index);
        const QString& extended = extendedFile(Index);
        const QStringList& asked = FTitleFiles.GetFiles();
        const bool known = size_t(Index) < unchanged.size() && unchanged[size_t(Index)] && Index < asked.size()
                           && !extended.isEmpty() && asked[Index] == extended;
        manual->HasViewCodes = known || (!extended.isEmpty() && OstFileExists(extended, 0)) ? 1 : 0;
        located[size_t(Index)] = 1;
    };

    const win::TDateTime start = IntervalNow();
    rec.Deadline = AfterMs(start, double(allowance) * candidates->GetCount() + 600000.0);
    const bool shortRun = limit < 11;
    const win::TDateTime shortDeadline = AfterMs(start, rec.TimeBudget);
    DoSearchBegin(External, limit);

    TLxDBFindDatabse find{QString()};
    // Its connections are those of the readers (the pool keeps them by their opening):
    // whichever thread reads a manual, the next search finds its connection kept.
    find.GetSQLite()->PrivateCache = true;
    find.DeviceToken = FDeviceTokenText;
    find.DeviceRange = FDeviceRangeText;
    rec.FindDatabase = &find;
    int hits = 0;
    const auto cancelled = [&]() {
        return Collection->LimitReached != 0
               || (limit > 0 && (Collection->GetCounter()->Total >= limit || Collection->GetCount() >= limit));
    };

    QElapsedTimer pumped; // since the messages were last processed; invalid before the first time
    for (int g = 0; g < groups->GetCount() && !rec.RunStopped && FFindManager->Current == Collection; ++g) {
        TLxExFindKeywordGroupItem* group = groups->GetItem(g);
        rec.Group = group;
        if (group->Kind == msksNOTE || group->Consumed)
            continue;
        if (group->Kind == msksID) {
            bool stopped = false;
            for (int run = 0; run < 3; ++run) {
                QString key;
                std::int32_t language = 0;
                const bool notStored = SearchPageIds(rec, Collection, SeriesRestrict, External, hits, key, language);
                stopped = Collection->Interrupted != 0;
                // After the third run there is no run left to retry with: nothing is offered.
                if (stopped || !notStored || groups->GetCount() != 1 || group->GetKeywords()->GetCount() != 1
                    || !External || !OnPageNotStored || run == 2)
                    break;
                bool retry = false;
                OnPageNotStored(this, key, language, retry);
                if (!retry)
                    break;
                Collection->Clear();
                Collection->ApproximateMatch = 0;
                rec.Deadline = AfterMs(IntervalNow(), double(allowance) * candidates->GetCount() + 600000.0);
            }
            if (stopped)
                break;
            continue;
        }

        QString findSql;
        QString titleSql;
        QString commandSql;
        // Device statements by form (with or without the extended database) and model-type lists.
        QHash<int, QStringList> deviceStatements;
        int madeForm = -1; // 0 TBL_FIND, 1 TBL_TITLE: the form of the statement kept
        // A long keyword search has the plain find databases read ahead on a few threads:
        // from the start when the number of readers is set, else once the search finds
        // its own reading slow, for the manuals after that.
        std::unique_ptr<TFindReadAhead> readAhead;
        int readers = 0;
        QString readAheadSql;
        if (group->Kind == msksALL && !shortRun && candidates->GetCount() >= kReadAheadMinManuals) {
            readers = ReadAheadThreads(SearchReaders);
            if (readers > 0)
                group->MakeFindRowsStatement(Collection->TermsKind, readAheadSql);
        }
        const auto startReadAhead = [&, group](size_t First) {
            const TFindReadAhead::TPrepare prepare = [&, group](size_t Index, TFindReadAhead::TJob& Job) {
                const TLxFindManualItem* manual = candidates->GetItem(int(Index));
                Job.Values = ValuesOf(manual);
                if (!located[Index]) {
                    Job.Locate = true;
                    Job.ExtendedFile = extendedFile(int(Index));
                    Job.PlainFile = ManualFile(rec.ManualsFolder, manual->Key, QStringLiteral("-F.osql"));
                    return;
                }
                const bool extended = manual->HasViewCodes != 0;
                if (extended && !group->WildcardsOnly)
                    return;
                Job.File = extended ? extendedFile(int(Index))
                                    : ManualFile(rec.ManualsFolder, manual->Key, QStringLiteral("-F.osql"));
            };
            // A manual with its extended database is searched on its titles, by the
            // search itself, unless the keywords are wildcards alone.
            const TFindReadAhead::TLocate where = [wildcards = group->WildcardsOnly](const TFindReadAhead::TJob& Job,
                                                                                    bool& Extended, QString& File) {
                Extended = !Job.ExtendedFile.isEmpty() && OstFileExists(Job.ExtendedFile, 0);
                File = !Extended ? Job.PlainFile : wildcards ? Job.ExtendedFile : QString();
            };
            readAhead = std::make_unique<TFindReadAhead>(size_t(candidates->GetCount()), First, prepare, group,
                                                         readAheadSql, Collection->LocaleId, limit, where,
                                                         [] { OstProcessMessages(1000); });
            if (readAhead->Start(readers) == 0)
                readAhead.reset();
            else
                ++SearchReadAheadsStarted;
        };
        // The search's own reading of plain find databases while its readers wait: how
        // many manuals of the current run, and how many of them were slow by the
        // manager's clock.
        bool readersWait = false;
        int probed = 0;
        int probedSlow = 0;
        if (!readAheadSql.isEmpty()) {
            if (SearchReaders >= 0)
                startReadAhead(0);
            else
                readersWait = true;
        }
        // Which manuals' titles may match at all, asked once before the loop: one whose kept
        // trigram list rules it out is passed by, as long as it is the file asked about.
        std::vector<char> mayMatch;
        if (group->Kind == msksALL && !group->WildcardsOnly) {
            if (madeForm != 1) {
                group->MakeTitleStatement(limit, Collection->TermsKind, titleSql);
                madeForm = 1;
            }
            FTitleFiles.MayMatch(*KesTitleTrigramFilter(titleSql), Collection->SearchSerial, mayMatch, &unchanged);
        } else {
            unchanged.clear();
        }
        for (int c = 0; c < candidates->GetCount(); ++c) {
            TLxFindManualItem* manual = candidates->GetItem(c);
            const win::TDateTime manualStart = IntervalNow();
            if (!rec.QueryTooSlow && manualStart > rec.Deadline)
                rec.RunStopped = true;
            // The page stays responsive and its cancel is seen within one pump interval,
            // without paying for the message queue after every manual.
            if (!pumped.isValid() || pumped.elapsed() >= kSearchPumpIntervalMs) {
                OstProcessMessages(1000);
                pumped.start();
            }
            if (rec.RunStopped || rec.QueryTooSlow) {
                Collection->Interrupted = 1;
                break;
            }
            if (FFindManager->Current != Collection)
                break;
            TFindReadAhead::TRead read;
            if (readAhead) {
                bool abandoned = false;
                read = readAhead->Take(
                    size_t(c),
                    [&] {
                        OstProcessMessages(1000);
                        pumped.start();
                    },
                    [&] { return FFindManager->Current == Collection && !cancelled(); }, abandoned);
                if (abandoned)
                    break;
                if (read.Located) {
                    manual->HasViewCodes = read.Extended ? 1 : 0;
                    located[size_t(c)] = 1;
                }
            }
            locate(c);
            const TLxFindManualValues values = ValuesOf(manual);
            const bool extended = manual->HasViewCodes != 0;
            int found = 0;
            bool queried = false;
            bool readPlain = false; // a plain find database read here, as a reader would
            if (group->Kind == msksCMD) {
                if (commandSql.isEmpty())
                    group->MakeCommandStatement(limit, Collection->TermsKind, commandSql);
                const QString file = ManualFile(rec.ManualsFolder, manual->Key, QStringLiteral("-T.osql"));
                if (!file.isEmpty() && OstFileExists(file, 0)) {
                    TLxDBTopicsDatabse topics(file);
                    found = TimedQuery(rec, [&](int Budget, bool& TimedOut) {
                        return topics.GetIndicesTable()->FindCMDKeyword(Collection, group, commandSql, values, Budget,
                                                                        TimedOut);
                    });
                    queried = true;
                    if (!External)
                        Collection->TrimToCounter();
                }
            } else if (group->Kind == msksALL) {
                const bool onTitle = extended && !group->WildcardsOnly;
                const int form = onTitle ? 1 : 0;
                if (form != madeForm) {
                    if (onTitle)
                        group->MakeTitleStatement(limit, Collection->TermsKind, titleSql);
                    else
                        group->MakeFindRowsStatement(Collection->TermsKind, findSql);
                    madeForm = form;
                }
                // Opening tests the file's presence: a missing one gives no hits.
                const TLxFindALLRows* rows = read.Rows;
                const QString file =
                    rows       ? read.File
                    : extended ? extendedFile(c)
                               : ManualFile(rec.ManualsFolder, manual->Key, QStringLiteral("-F.osql"));
                const double readMs = read.Ms;
                if (rows) {
                    find.SetFileName(file);
                    found = TimedQuery(rec, [&](int, bool& TimedOut) {
                        TimedOut = false;
                        return TLxDBFindTable::AddALLKeyword(Collection, group, *rows);
                    });
                    // The reading, done ahead, counts as this manual's query.
                    if (readMs > rec.TimeBudget)
                        rec.QueryTooSlow = true;
                    queried = true;
                } else if (!file.isEmpty()) {
                    find.SetFileName(file);
                    bool passed = false;
                    if (onTitle) {
                        const QStringList& asked = FTitleFiles.GetFiles();
                        if (c < asked.size() && asked[c] == file)
                            passed = size_t(c) < mayMatch.size() && !mayMatch[size_t(c)];
                        else
                            FTitleFiles.SetFile(c, file);
                    }
                    readPlain = !onTitle;
                    // Passed by: no row can match, as the search of its titles would find.
                    found = passed ? 0 : TimedQuery(rec, [&](int Budget, bool& TimedOut) {
                        return onTitle ? find.GetFindTable()->FindTitleALLKeyword(Collection, group, titleSql, values,
                                                                                  Budget, TimedOut)
                                       : find.GetFindTable()->FindALLKeywordRows(Collection, group, findSql, values,
                                                                                 limit, Budget, TimedOut);
                    });
                    queried = true;
                }
            } else if (IsDeviceKind(group->Kind)) {
                const QString extendedDatabase = extendedFile(c);
                QString deviceList = ManualFile(rec.DevicesFolder, manual->Key, QStringLiteral("-FX2.osql"));
                if (!deviceList.isEmpty())
                    deviceList = deviceList.left(deviceList.size() - 5) + QStringLiteral(".fdev");
                bool wanted = true;
                if (!deviceList.isEmpty() && OstFileExists(deviceList, 0)) {
                    QString codes;
                    OstReadTextFile(deviceList, codes, ostfeAnsi, 0);
                    wanted = codes.contains(QLatin1Char(',')
                                            + QString::number(KesGetSearchKind(group->Kind).FilterValue)
                                            + QLatin1Char(','));
                }
                if (wanted) {
                    const bool second = FCheckedModelTypes->Mode == 1 && GetSelection().Main == KesTwoLanguageId
                                        && PassesLangMode(manual->LangId, 2);
                    const int lists = second ? 10 : 5;
                    const int slot = (extended ? 100 : 0) + lists;
                    if (!deviceStatements.contains(slot)) {
                        QStringList statements;
                        if (extended)
                            group->MakeDeviceViewStatements(statements, limit, lists, FCheckedModelTypes.get(),
                                                            Collection->TermsKind, group->Kind);
                        else
                            group->MakeDeviceStatements(statements, limit, lists, FCheckedModelTypes.get(),
                                                        Collection->TermsKind, group->Kind);
                        deviceStatements.insert(slot, statements);
                    }
                    const QStringList& statements = deviceStatements[slot];
                    const QString file = extended ? extendedDatabase
                                                  : ManualFile(rec.ManualsFolder, manual->Key, QStringLiteral("-F.osql"));
                    if (!file.isEmpty() && OstFileExists(file, 0)) {
                        find.SetFileName(file);
                        found = TimedQuery(rec, [&](int Budget, bool& TimedOut) {
                            return find.GetFindTable()->FindERRDEVKeywordList(Collection, group, statements, values,
                                                                              extended, Budget, TimedOut);
                        });
                        queried = true;
                    }
                }
            }
            if (found > 0)
                hits += found;
            DoSearchManual(&find, queried ? found : 0, manual);
            if (found > 0)
                rec.QueryTooSlow = false;
            if (readersWait && readPlain) {
                if ((IntervalNow() - manualStart) * kMsPerDay >= kReadAheadSlowMs)
                    ++probedSlow;
                if (++probed == kReadAheadProbeManuals) {
                    const int left = candidates->GetCount() - (c + 1);
                    if (probedSlow >= kReadAheadSlowManuals && left >= kReadAheadProbeManuals) {
                        readersWait = false;
                        startReadAhead(size_t(c + 1));
                    }
                    probed = 0;
                    probedSlow = 0;
                }
            }
            if ((shortRun && IntervalNow() > shortDeadline) || cancelled())
                break;
        }
        if (shortRun && IntervalNow() > shortDeadline)
            break;
    }
    rec.FindDatabase = nullptr;
    for (int c = 0; c < candidates->GetCount(); ++c)
        locate(c);
    DoSearchEnd();
    return hits;
}

bool TLxReadManager::SearchPageIds(TLxReadManagerFindRec& Rec, TLxFindedCollection* Collection, bool SeriesRestrict,
                                   bool External, int& Hits, QString& NotStoredKey, std::int32_t& NotStoredLanguage)
{
    NotStoredKey.clear();
    NotStoredLanguage = 0;
    TLxExFindKeywordGroupItem* group = Rec.Group;
    TLxPageIDKeywordCollection ids(group->Text);
    if (ids.GetCount() == 0)
        return false;
    const std::unique_ptr<TLxReadAllManualCollection> named = FIndexDatabase->GetManualTable()->FindManualNo(&ids);
    if (!named)
        return false;

    struct Candidate {
        std::unique_ptr<TLxFindManualItem> Manual = std::make_unique<TLxFindManualItem>();
        QString Model;
        QList<int> Ids; // indexes into ids, in order
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < named->GetCount(); ++i) {
        const TLxReadManualItem* item = named->GetItem(i);
        if (!PassesManualFilter(item, SeriesRestrict, External))
            continue;
        Candidate candidate;
        candidate.Manual->Key = item->Key;
        candidate.Manual->Caption = item->Caption;
        candidate.Manual->LangId = item->LangId;
        candidate.Manual->DocClass = item->DocClass;
        candidate.Manual->Media = item->Media;
        candidate.Manual->Names = item->SeriesNames;
        const QString extended = ManualFile(Rec.FindsFolder, item->Key, QStringLiteral("-FX2.osql"));
        candidate.Manual->HasViewCodes = !extended.isEmpty() && OstFileExists(extended, 0) ? 1 : 0;
        candidate.Model = KesManualKeyToModel(item->Key);
        if (const QList<std::intptr_t>* references = item->GetReferences())
            for (const std::intptr_t reference : *references)
                if (!candidate.Ids.contains(int(reference)))
                    candidate.Ids.append(int(reference));
        std::sort(candidate.Ids.begin(), candidate.Ids.end());
        candidates.push_back(std::move(candidate));
    }
    if (candidates.empty())
        return false;

    const auto mustStop = [&]() {
        if (!Rec.QueryTooSlow && IntervalNow() > Rec.Deadline)
            Rec.RunStopped = true;
        if (Rec.RunStopped || Rec.QueryTooSlow) {
            Collection->Interrupted = 1;
            return true;
        }
        return false;
    };
    const auto runPage = [&](Candidate& C, const QString& PageId, bool Loose) {
        QString sql;
        group->MakePageStatement(Collection->Limit, PageId, sql, Loose);
        const QString file = ManualFile(Rec.ManualsFolder, C.Manual->Key, QStringLiteral("-F.osql"));
        if (sql.isEmpty() || file.isEmpty() || !OstFileExists(file, 0))
            return 0;
        Rec.FindDatabase->SetFileName(file);
        const TLxFindManualValues values = ValuesOf(C.Manual.get());
        const int found = TimedQuery(Rec, [&](int Budget, bool& TimedOut) {
            return Rec.FindDatabase->GetFindTable()->FindPAGEKeyword(Collection, group, sql, values, Budget, TimedOut);
        });
        return found > 0 ? found : 0;
    };

    // Pass 1: the pages the ids name, strictly first, then in the looser form.
    bool stopped = false;
    for (std::size_t c = 0; c < candidates.size() && !stopped; ++c) {
        Candidate& candidate = candidates[c];
        for (int k = 0; k < ids.GetCount(); ++k) {
            if (mustStop()) {
                stopped = true;
                break;
            }
            TLxPageIDKeywordItem* id = ids.GetItem(k);
            if (id->WholeModel || !candidate.Ids.contains(k))
                continue;
            int found = runPage(candidate, id->Text, false);
            id->SetCount(int(c), found);
            if (found > 0) {
                candidate.Ids.removeAll(k);
                id->Done = 1;
                Hits += found;
                continue;
            }
            found = runPage(candidate, id->Text, true);
            id->SetCount(int(c), found);
            if (found > 0) {
                Hits += found;
                candidate.Ids.removeAll(k);
            }
        }
    }

    // Pass 2: a manual that is named, or in which an id found nothing, is a hit itself.
    bool examined = false;
    QString lastKey;
    std::int32_t lastLanguage = 0;
    if (!stopped) {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (mustStop())
                break;
            Candidate& candidate = candidates[c];
            examined = true;
            lastKey = candidate.Manual->Key;
            lastLanguage = candidate.Manual->LangId;
            bool open = false;
            for (int k = 0; k < ids.GetCount() && !open; ++k) {
                const TLxPageIDKeywordItem* id = ids.GetItem(k);
                open = !id->Done && candidate.Ids.contains(k) && (id->WholeModel || id->GetCount(int(c)) == 0);
            }
            if (!open)
                continue;
            int alternative = -1;
            const int keyword = group->FindKeywordIndex(candidate.Model, true, alternative);
            if (keyword >= 0 && alternative > 0)
                Collection->ApproximateMatch = 1;
            TLxFindedHitRec hit;
            hit.Manual = candidate.Manual->Key;
            hit.Kind = group->Kind;
            hit.DocClass = candidate.Manual->DocClass;
            hit.Media = candidate.Manual->Media;
            hit.LangId = candidate.Manual->LangId;
            hit.Text = candidate.Model;
            hit.Head = candidate.Model;
            hit.NavIds = candidate.Model;
            hit.Score = keyword >= 0 && alternative == 0 ? 1 : 0;
            Collection->AddHit(hit);
            ++Hits;
        }
    }
    if (Collection->ApproximateMatch && examined && candidates.size() == 1 && ids.GetCount() == 1) {
        NotStoredKey = lastKey;
        NotStoredLanguage = lastLanguage;
        return true;
    }
    return false;
}

void TLxReadManager::SearchComments(win::BYTE LangMode, TLxFindedCollection* Collection)
{
    if (!Collection || !FCommentItems)
        return;
    PrepareManualFilter();
    TLxFindManualCollection* candidates = Collection->GetManuals();
    candidates->Clear();
    if (FMergedIds->GetCount() > 0) {
        const TLxReadRefManualCollection* selection = FAllManuals->GetSelection();
        for (int i = 0; i < selection->GetCount(); ++i) {
            const TLxReadManualItem* item = selection->GetItem(i);
            if (FMergedIds->IndexOf(item->ManualId) < 0 || !PassesLangMode(item->LangId, LangMode))
                continue;
            candidates->AddManual(item->Key, item->Caption, false, item->Media, item->DocClass, item->LangId,
                                  item->SeriesNames);
        }
    }
    const bool withCandidates = candidates->GetCount() > 0;

    TOstTextFindOptionRec option;
    OstMakeTextFindOption(u'*', u'?', 0, KesGetWordDelimiters(), option);
    TLxExFindKeywordGroupCollection* groups = Collection->GetGroups();

    // Every comment of the tree, depth first; folders only hold others.
    std::vector<TOstCustomTreeItem*> pending;
    for (int i = FCommentItems->GetCount() - 1; i >= 0; --i)
        pending.push_back(FCommentItems->GetItem(i));
    while (!pending.empty() && FFindManager->Current == Collection && !Collection->LimitReached) {
        TOstCustomTreeItem* node = pending.back();
        pending.pop_back();
        for (int i = node->GetCount() - 1; i >= 0; --i)
            pending.push_back(node->GetChild(i));
        auto* comment = dynamic_cast<TLxCommentTreeItem*>(node);
        if (!comment || comment->IsFolder())
            continue;
        const QString model = win::CharUpperW(BeforeFirst(comment->NaviId, u'-'));
        if (withCandidates) {
            bool among = false;
            for (int i = 0; i < candidates->GetCount() && !among; ++i)
                among = KesManualKeyToModel(candidates->GetItem(i)->Key).compare(model, Qt::CaseInsensitive) == 0;
            if (!among)
                continue;
        }
        QString text = comment->Comment;
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(u'\r', u' ');
        text.replace(u'\n', u' ');
        QString squeezed = text;
        squeezed.remove(u' ');
        squeezed.remove(u'\t');

        // Wildcards in the keywords are matched as wildcards, not taken for "any comment".
        bool hit = false;
        for (int g = 0; g < groups->GetCount() && !hit; ++g) {
            const TLxExFindKeywordGroupItem* group = groups->GetItem(g);
            if (group->Kind != msksNOTE)
                continue;
            const TLxExFindKeywordCollection* keywords = group->GetKeywords();
            if (keywords->GetCount() == 0)
                continue;
            const bool any = Collection->TermsKind == msksOR;
            bool satisfied = !any;
            for (int k = 0; k < keywords->GetCount(); ++k) {
                QString alternatives;
                keywords->GetItem(k)->GetSpellings(false, alternatives);
                QString more;
                keywords->GetItem(k)->GetSpellings(true, more);
                if (!more.isEmpty())
                    alternatives += u'\t' + more;
                const bool matched = MatchAlternatives(alternatives, squeezed, option, win::LCID(FCurrentLanguageId));
                if (matched == any) {
                    satisfied = any;
                    break;
                }
            }
            hit = satisfied;
        }
        if (!hit)
            continue;

        // The note's text, its id and, for a manual not in the library, the not-stored label.
        TLxFindedHitRec rec;
        rec.Kind = msksNOTE;
        rec.NoteText1 = comment->Comment;
        rec.NoteText2 = comment->Id;
        rec.Text = comment->Comment;
        rec.NavIds = comment->NaviId;
        if (const TLxReadManualItem* manual = FAllManuals->FindByModel(model)) {
            rec.Manual = manual->Caption;
            rec.DocClass = manual->DocClass;
            rec.Media = manual->Media;
            rec.LangId = manual->LangId;
        } else {
            rec.Manual = QLatin1Char('[') + model + QLatin1Char(']');
            rec.NoteText3 = FNotStoredText;
            rec.LangId = std::int32_t(comment->GetLangId());
        }
        Collection->AddHit(rec);
    }
}

void TLxReadManager::FindNextHitPage(const QString& PageId, const QStringList& Keywords, QString& NextId,
                                     bool& Joined, bool Forward, bool FromStart, TLxCategoryTypeInfo* TypeInfo)
{
    NextId.clear();
    Joined = false;
    if (PageId.isEmpty() || Keywords.isEmpty())
        return;
    const QString keyPart = BeforeFirst(PageId, u'-');
    const QString pagePart = BeforeFirst(PageId, u'.');
    win::BYTE media = 0;
    QString key;
    if (FIndexDatabase->GetManualTable()->GetManualMediaFile(KesManualKeyToModel(keyPart), media, key) && media != 1)
        FindHitInManual(keyPart, pagePart, NextId, Forward, FromStart, Keywords);
    if (NextId.isEmpty())
        FindHitInJoinedManuals(keyPart, Keywords, NextId, Joined, Forward, TypeInfo);
}

void TLxReadManager::FindHitInManual(const QString& Model, const QString& StartId, QString& NextId, bool Forward,
                                     bool FromStart, const QStringList& Keywords)
{
    NextId.clear();
    QString key;
    GetManualKey(Model, true, key);
    if (key.isEmpty())
        return;
    bool busy = false;
    const QString file = LocateManualDatabase(key, QStringLiteral("-F.osql"), busy);
    if (file.isEmpty())
        return;
    TLxDBFindDatabse find(file);
    if (!find.OpenRead(false))
        return;
    TLxDBFindTable* table = find.GetFindTable();
    std::int32_t start = -1;
    if (!StartId.isEmpty() && StartId.compare(Model, Qt::CaseInsensitive) != 0) {
        QString html;
        table->GetNaviIDPageURL(key, StartId, html, false);
        if (html.isEmpty()) {
            find.Close();
            return;
        }
        start = table->FindStartNextID(html, Forward);
        if (start < 0) {
            find.Close();
            return;
        }
    }
    table->FindNextPageNaviID(start, Keywords, NextId, Forward, FromStart || start < 0);
    find.Close();
}

void TLxReadManager::FindHitInJoinedManuals(const QString& Model, const QStringList& Keywords, QString& NextId,
                                            bool& Joined, bool Forward, TLxCategoryTypeInfo* TypeInfo)
{
    NextId.clear();
    Joined = false;
    if (!TypeInfo || !TypeInfo->HasJoinManualIDs())
        return;
    TLxDBRecordIDList* joined = TypeInfo->GetJoinManualIDs();
    QStringList models;
    int current = -1;
    for (int i = 0; i < joined->GetCount(); ++i) {
        std::int32_t language = 0;
        QString key;
        win::BYTE media = 0;
        FIndexDatabase->GetManualTable()->GetManualDBFileMedia(joined->GetItem(i), language, key, media);
        if (key.isEmpty() || media == 1)
            continue;
        Joined = true;
        const QString model = KesManualKeyToModel(key);
        if (current < 0 && model.compare(KesManualKeyToModel(Model), Qt::CaseInsensitive) == 0)
            current = int(models.size());
        models.append(model);
    }
    QStringList order;
    if (Forward) {
        if (current >= 0)
            order = models.mid(current + 1);
    } else {
        order = current >= 0 ? models.mid(0, current) : models;
        std::reverse(order.begin(), order.end());
    }
    for (const QString& model : order) {
        FindHitInManual(model, QString(), NextId, Forward, false, Keywords);
        if (!NextId.isEmpty())
            return;
    }
}

// ---------------------------------------------------------------------------------------
// Dialogs

bool TLxReadManager::RegisterDialogWindow(win::HWND Wnd)
{
    std::lock_guard<std::mutex> guard(FDialogLock);
    if (!Wnd || FDialogWindows.contains(Wnd))
        return false;
    FDialogWindows.append(Wnd);
    return true;
}

bool TLxReadManager::UnregisterDialogWindow(win::HWND Wnd)
{
    std::lock_guard<std::mutex> guard(FDialogLock);
    return FDialogWindows.removeAll(Wnd) > 0;
}

void TLxReadManager::BeginDialog()
{
    std::lock_guard<std::mutex> guard(FDialogLock);
    ++FOpenDialogCount;
}

void TLxReadManager::EndDialog()
{
    bool closed = false;
    {
        std::lock_guard<std::mutex> guard(FDialogLock);
        if (FOpenDialogCount > 0) {
            --FOpenDialogCount;
            closed = FOpenDialogCount == 0;
        }
    }
    if (closed && FMainWindow)
        win::PostMessage(FMainWindow, KesMsgLxReaderShowWindow(), 1, 0);
}

bool TLxReadManager::CloseDialogWindows()
{
    QList<win::HWND> windows;
    {
        std::lock_guard<std::mutex> guard(FDialogLock);
        windows = FDialogWindows;
    }
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        if (!win::IsWindow(windows.at(i)))
            continue;
        win::PostMessage(windows.at(i), KesMsgLxReaderShowWindow(), 100, win::LPARAM(FMainWindow));
        OstProcessMessages(1000);
    }
    return !windows.isEmpty();
}

bool TLxReadManager::HasOpenDialog()
{
    if (ImportRunning)
        return false;
    std::lock_guard<std::mutex> guard(FDialogLock);
    FDialogWindows.removeIf([](win::HWND Wnd) { return !win::IsWindow(Wnd); });
    return FOpenDialogCount > 0 || !FDialogWindows.isEmpty();
}

int TLxReadManager::GetDialogCount()
{
    std::lock_guard<std::mutex> guard(FDialogLock);
    return int(FDialogWindows.size()) + FOpenDialogCount;
}

// ---------------------------------------------------------------------------------------
// State flags

bool TLxReadManager::IsDownloadIdle()
{
    const win::HWND service = KesFindDownloadServerWindow();
    if (service) {
        // The service may hang; no answer counts as no service.
        win::LRESULT busy = 0;
        if (win::SendMessageTimeout(service, KesMsgLxDlfSrvService(), 10, 0, win::SMTO_ABORTIFHUNG, 5000, &busy)
            && busy != 0)
            return false;
    }
    return !ClassWindowExists("TKesLxReaderDownload") && !ClassWindowExists("TKesLxReaderDlProgress");
}

void TLxReadManager::UpdateStateFlags(bool Force)
{
    if (FStateUpdateRunning || !FDocumentsQuery)
        return;
    if (!Force && IntervalNow() < FNextStateUpdate)
        return;
    FStateUpdateRunning = true;
    FNextStateUpdate = AfterMs(IntervalNow(), 10000);

    const bool documents = FDocumentsQuery(false);
    const bool standardDocuments = FDocumentsQuery(true);
    TLxFovIOManager* io = KesGetIOManager();
    const bool shared = io && io->GetParam(0) && io->GetParam(0)->IsShared();
    bool canShare = true;
    win::BYTE shareState = 5;
    if (shared) {
        canShare = io->IsCanShareMarkerPresent(0);
        shareState = KesQueryDataShareBusyState(0, FMainWindow);
    }
    if (canShare)
        FDataShareValidUntil = AfterMs(IntervalNow(), 20000);

    bool noWait = false;
    if (FWaitDialogWindow && win::IsWindow(FWaitDialogWindow))
        noWait = true;
    else
        noWait = !ClassWindowExists("TKesLXReaderQueryWait");
    const bool dataShareDialog = ClassWindowExists("TKesLXReaderDataShare");
    bool dbUpdating = KesQueryDBServerUpdating();
    if (!dbUpdating && shared && canShare)
        dbUpdating = KesQueryDataShareBusyState(7, FMainWindow) != 5;
    const bool blocking = BlockingDialogCount > 0 || !IsDownloadIdle() || ClassWindowExists("TKesLxReaderSelManual")
               || ClassWindowExists("TKesLxReaderMsgLstBox");
    const bool fuzzyDialog = ClassWindowExists("TKesLxReaderAimai");
    const bool impExpDialog = ClassWindowExists("TKesLxReaderImpExp");
    bool dataShareBusy = ClassWindowExists("TKesLXDSProgress000") || ClassWindowExists("TDSDesktopView")
                         || ClassWindowExists("TKesLxChangeManualListBox");
    if (!dataShareBusy && shared && canShare)
        dataShareBusy = shareState != 5;
    const bool ready = !GetTreeReloading() && !GetDatabaseReading()
                       && (!shared || win::IsWindow(KesGetDatShareSrvWindowHandle(false)));

    const bool f8 = ready && noWait && !dataShareDialog && !blocking && !fuzzyDialog && !impExpDialog && !dataShareBusy;
    bool f9 = f8 && !dbUpdating;
    if (!f9 && !canShare)
        f9 = IntervalNow() > FDataShareValidUntil;
    const bool f4 = ready && noWait && !dataShareDialog && !blocking && !impExpDialog && !dataShareBusy;
    const bool f5 = ready && !dataShareDialog && blocking;
    const bool f6 = ready && noWait && !dataShareDialog && !fuzzyDialog && !impExpDialog && !dataShareBusy;
    const bool f7 = ready && noWait && !dataShareDialog && !dbUpdating && !blocking && !fuzzyDialog && !impExpDialog
                    && !dataShareBusy;
    const bool f3 = f7 && f9 && shared && f4 && !f5 && f6;

    FStateFlags[0] = documents;
    FStateFlags[1] = shared;
    FStateFlags[2] = noWait;
    FStateFlags[3] = f3;
    FStateFlags[4] = f4;
    FStateFlags[5] = f5;
    FStateFlags[6] = f6;
    FStateFlags[7] = f7;
    FStateFlags[8] = f8;
    FStateFlags[9] = f9;
    FStateFlags[10] = standardDocuments;
    FStateFlags[11] = shareState;

    FNextStateUpdate = AfterMs(IntervalNow(), 1000);
    FStateUpdateRunning = false;
}

bool TLxReadManager::GetStateFlag(int Kind)
{
    if (Kind < 0 || Kind > 10)
        return false;
    return FStateFlags[Kind] != 0;
}

win::BYTE TLxReadManager::GetDataShareState()
{
    return FStateFlags[11];
}
