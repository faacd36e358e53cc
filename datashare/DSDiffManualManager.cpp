/*
 * TDSDiffManualManager compares two TBL_MANUAL lists, and TDSAllManualFileManager fetches from the
 * share the find databases and device files that the local copy lacks; both read their databases
 * through ReadRows. For a comparison, ReadFirst starts afresh, ReadSecond adds to the same items,
 * and Compare then sorts the items into the three lists that Count, Item, GetRow and Bind serve.
 * Those lists hold raw pointers into FItems, so they are valid only while the items live. For the
 * fetch, ReadManualIndex queues the manual keys and remembers the share's extended marker, then
 * Run empties the queue and compares the marker again at its end.
 */
#include "DSDiffManualManager.h"

#include "kesLxDSShareLinks.h"

#include "LxDataShareCustomTaskRequestManager.h"

#include "LxDBCustomDatabase.h"
#include "OstSQLite.h"

#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOUtl.h"

#include "WinMessages.h"
#include "WinTime.h"

#include <algorithm>

namespace {

// TDateTime counts in days, so seconds are divided by this: the default of 5 seconds becomes about
// 0.000058 days.
constexpr double kDay = 86400.0;
// Both ends are included, so statuses 3 and 99999 match while 2 does not. The text is pasted
// directly after WHERE, ahead of ORDER BY.
constexpr const char* kRegisteredRange = "(MAN_STAT>=3)AND(99999>=MAN_STAT)";

TLxFovIOManager* IO() { return KesGetIOManager(); }

// Runs SQL on FileName opened for reading; Each gets the database positioned on a row.
// -1 when the database does not open, else the rows read (a failing query is logged with
// Where and reads none).
template <typename Each> int ReadRows(const QString& FileName, const QString& Where, const QString& SQL, Each each)
{
    TLxDBCustomDatabase database(FileName, lxjkDELETE);
    if (!database.OpenRead(false))
        return -1;
    TOstSQLite* engine = database.GetSQLite();
    // A missing engine and a rejected query end the same way, with 0 rows, so a caller cannot tell
    // them from an empty table by the result.
    if (!engine || !engine->BeginQuery(SQL)) {
        database.LogQueryError(Where, SQL);
        database.Close();
        return 0;
    }
    int rows = 0;
    // Any result other than a row ends the loop, and the rows counted so far are returned.
    while (engine->NextQuery() == OST_SQLITE_ROW) {
        ++rows;
        each(database);
    }
    engine->EndQuery();
    database.Close();
    return rows;
}

// Columns are read by position from a SELECT *, so the numbers 0 to 27 must follow the column
// order of TBL_MANUAL. A column inserted in the middle of the table would shift each field after
// it.
void ReadFullRecord(TLxDBCustomDatabase& db, TLxDBIndexManualRecord& r)
{
    r.ID = db.ReadColInt(0);
    r.Status = db.ReadColInt(1);
    r.FilePath = db.ReadColText(2);
    // Times are stored as 64-bit Unix times and converted to the day-based date-time here.
    r.FileTime = TOstSQLite::OstUnixToDateTime(db.ReadColInt64(3));
    r.UpdateTime = TOstSQLite::OstUnixToDateTime(db.ReadColInt64(4));
    r.Number = db.ReadColInt(5);
    r.Model = db.ReadColText(6);
    r.Version = db.ReadColText(7);
    r.Display = db.ReadColText(8);
    r.Language = db.ReadColText(9);
    r.LanguageId = db.ReadColInt(10);
    r.Title = db.ReadColText(11);
    r.Book = db.ReadColText(12);
    r.HeadNumber = db.ReadColText(13);
    r.MadeTime = TOstSQLite::OstUnixToDateTime(db.ReadColInt64(14));
    r.Generator = db.ReadColText(15);
    // These three columns are narrowed to one byte, so a stored value above 255 would keep only
    // its low eight bits.
    r.Author = win::BYTE(db.ReadColInt(16));
    r.DocClass = win::BYTE(db.ReadColInt(17));
    r.Media = win::BYTE(db.ReadColInt(18));
    r.IssueYear = db.ReadColText(19);
    r.IssueMonth = db.ReadColText(20);
    r.AttributeVersion = db.ReadColInt(21);
    r.ReservedNumber1 = db.ReadColInt(22);
    r.ReservedNumber2 = db.ReadColInt(23);
    r.ReservedNumber3 = db.ReadColInt(24);
    r.ReservedText1 = db.ReadColText(25);
    r.ReservedText2 = db.ReadColText(26);
    r.ReservedText3 = db.ReadColText(27);
}

} // namespace

// ---------------------------------------------------------------------------------------

void TDSDiffManualManager::Clear()
{
    // The lists point into FItems, so they are emptied together with it; a list left filled would
    // hold dangling pointers.
    ChangedKinds = 0;
    for (auto& list : FLists)
        list.clear();
    FItems.clear();
}

// The old state is dropped before the file is checked, so a result of -1 leaves the manager empty
// rather than with the previous comparison.
int TDSDiffManualManager::ReadFirst(const QString& FileName, bool Full)
{
    Clear();
    return CheckManualList(0, FileName, Full);
}

// Nothing is cleared here: the rows are merged into the items of the first list. A new comparison
// must therefore begin with ReadFirst, or the Sides bits of the earlier one remain.
int TDSDiffManualManager::ReadSecond(const QString& FileName, bool Full) { return CheckManualList(1, FileName, Full); }

// Models are matched without regard to case, so "ab-1" finds an item stored as "AB-1", and the
// spelling met first is kept. The search is linear over all items. The returned pointer survives
// later additions, because the vector moves only the unique_ptrs and not the items.
TDSDiffManualItem* TDSDiffManualManager::FindOrAdd(const QString& Model)
{
    for (const auto& item : FItems)
        if (item->Model.compare(Model, Qt::CaseInsensitive) == 0)
            return item.get();
    FItems.push_back(std::make_unique<TDSDiffManualItem>());
    FItems.back()->Model = Model;
    return FItems.back().get();
}

int TDSDiffManualManager::CheckManualList(int Side, const QString& FileName, bool Full)
{
    const QString file = FileName.isEmpty() && IO() ? IO()->GetIndexDatabaseFileName(false, 0) : FileName;
    if (file.isEmpty() || !OstFileExists(file, 0))
        return -1;
    const QString filter = KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"));
    // Any positive status counts here, so manuals with status 1 or 2 take part in the comparison
    // although kRegisteredRange leaves them out.
    const QString sql = (Full ? QStringLiteral("SELECT * FROM TBL_MANUAL WHERE (MAN_STAT>0)")
                              : QStringLiteral("SELECT MAN_MODEL, MAN_VER, MAN_TITLE, MAN_BOOK, MAN_DOCCL, MAN_ISSUEY, "
                                               "MAN_ISSUEM FROM TBL_MANUAL WHERE (MAN_STAT>0)"))
        + filter + QStringLiteral(" ORDER BY MAN_MODEL ASC;");
    // The first side sets 1 and the second sets 2, so a manual found in both ends with Sides 3.
    const std::uint8_t bit = Side == 0 ? 1 : 2;
    return ReadRows(file, QStringLiteral("TDSDiffManualManager.CheckManualList"), sql, [&](TLxDBCustomDatabase& db) {
        QString model, version, title, book, year, month;
        int docClass = 0;
        std::unique_ptr<TLxDBIndexManualRecord> record;
        if (Full) {
            record = std::make_unique<TLxDBIndexManualRecord>(nullptr);
            ReadFullRecord(db, *record);
            model = record->Model;
            version = record->Version;
            title = record->Title;
            book = record->Book;
            docClass = record->DocClass;
            year = record->IssueYear;
            month = record->IssueMonth;
        } else {
            // These indexes follow the order of the short SELECT above and must be changed
            // together with it.
            model = db.ReadColText(0);
            version = db.ReadColText(1);
            title = db.ReadColText(2);
            book = db.ReadColText(3);
            docClass = db.ReadColInt(4);
            year = db.ReadColText(5);
            month = db.ReadColText(6);
        }
        TDSDiffManualItem* item = FindOrAdd(model);
        // When a model occurs in several rows of one list, the bit is simply set again and the
        // version of the last row read wins.
        item->Sides |= bit;
        (Side == 0 ? item->FirstVersion : item->SecondVersion) = version;
        // The caption is overwritten by each row, so a manual in both lists shows the title and
        // book of the second once that has been read.
        item->Caption = KesBuildManualCaption(QString(), KesMakeIssuePrefix(docClass, year, month) + title, book);
        // A short read leaves a record that is already there untouched, which lets the full
        // records of the first list survive a short read of the second. A full read of the second
        // would put its own records in their place.
        if (record)
            item->Record = std::move(record);
    });
}

// Works directly on the items once both lists are read and does not need Compare. The records are
// moved out, so a second call finds none and returns null until the lists are read again.
std::unique_ptr<std::vector<std::unique_ptr<TLxDBIndexManualRecord>>> TDSDiffManualManager::TakeRecordsToCopy()
{
    auto records = std::make_unique<std::vector<std::unique_ptr<TLxDBIndexManualRecord>>>();
    for (const auto& item : FItems) {
        // Bit 0 must be set: a manual that only the second list has is nothing to copy.
        if (!(item->Sides & 1) || !item->Record)
            continue;
        // Equal versions need no copy. With Sides 3, "1.0" against "1.1" goes on to be taken,
        // while "1.0a" against "1.0A" is skipped because case is ignored.
        if (item->Sides == 3 && item->FirstVersion.compare(item->SecondVersion, Qt::CaseInsensitive) == 0)
            continue;
        records->push_back(std::move(item->Record));
    }
    if (records->empty())
        records.reset();
    return records;
}

// Sides alone decides for manuals in one list: 2 is added (list 0) and 1 is deleted (list 2).
// Sides 3 goes to list 1 only when the versions differ, and a manual with the same version appears
// in no list. The lists are rebuilt from empty, so calling it again does not double the rows.
void TDSDiffManualManager::Compare()
{
    for (auto& list : FLists)
        list.clear();
    for (const auto& item : FItems) {
        if (item->Sides == 2)
            FLists[0].push_back(item.get());
        else if (item->Sides == 1)
            FLists[2].push_back(item.get());
        else if (item->Sides == 3 && item->FirstVersion.compare(item->SecondVersion, Qt::CaseInsensitive) != 0)
            FLists[1].push_back(item.get());
    }
    // FItems holds the first list's models followed by those only the second has, so the lists are
    // sorted here, with the same case-insensitive comparison that FindOrAdd uses.
    for (auto& list : FLists)
        std::stable_sort(list.begin(), list.end(), [](const TDSDiffManualItem* a, const TDSDiffManualItem* b) {
            return a->Model.compare(b->Model, Qt::CaseInsensitive) < 0;
        });
}

// Meaningful only after Compare, since reading the two databases does not fill the lists.
bool TDSDiffManualManager::HasDifferences() const
{
    return !FLists[0].empty() || !FLists[1].empty() || !FLists[2].empty();
}

// A list index outside 0 to 2 counts as an empty list. Item relies on this: with a count of 0
// every row index is refused before FLists is accessed.
int TDSDiffManualManager::Count(int ListIndex) const
{
    return ListIndex >= 0 && ListIndex < 3 ? int(FLists[ListIndex].size()) : 0;
}

const TDSDiffManualItem* TDSDiffManualManager::Item(int ListIndex, int Index) const
{
    if (Index < 0 || Index >= Count(ListIndex))
        return nullptr;
    return FLists[ListIndex][std::size_t(Index)];
}

bool TDSDiffManualManager::GetRow(int ListIndex, int Index, QString& Caption, QStringList& SubItems) const
{
    // Both outputs are emptied first, so a row outside the list leaves them blank instead of
    // showing the values of another row.
    Caption.clear();
    SubItems.clear();
    const TDSDiffManualItem* item = Item(ListIndex, Index);
    if (!item)
        return false;
    Caption = item->Caption;
    SubItems << item->Model;
    switch (ListIndex) {
    case 0:
        SubItems << item->SecondVersion;
        break;
    case 1:
        // A change from 1.0 to 1.1 is shown as "1.0 → 1.1".
        SubItems << item->FirstVersion + QStringLiteral(" \u2192 ") + item->SecondVersion;
        break;
    default:
        SubItems << item->FirstVersion;
        break;
    }
    return true;
}

// The row source keeps a pointer to this manager, which must outlive its use by the view. The row
// count is fixed at this moment, so the list has to be bound again after another Compare; a row
// that has since gone is left blank by GetRow.
void TDSDiffManualManager::Bind(int ListIndex, TDSVirtualListView* ListView) const
{
    if (!ListView)
        return;
    ListView->SetVirtualRows(Count(ListIndex), [this, ListIndex](int Index, QString& Caption, QStringList& SubItems) {
        GetRow(ListIndex, Index, Caption, SubItems);
    });
}

bool TDSDiffManualManager::HasManualDatabase(const QString& FileName)
{
    if (FileName.isEmpty() || !OstFileExists(FileName, 0))
        return false;
    bool found = false;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_ID FROM TBL_MANUAL WHERE ")
        + QLatin1String(kRegisteredRange) + QStringLiteral(" ORDER BY MAN_MODEL ASC;");
    int rows = 0;
    ReadRows(FileName, QStringLiteral("TDSDiffManualManager.HasManualDatabase"), sql, [&](TLxDBCustomDatabase& db) {
        // Only the first row decides, and it must carry a positive MAN_ID. ReadRows has no early
        // exit, so the remaining rows are still stepped through.
        if (rows++ == 0)
            found = db.ReadColInt(0) > 0;
    });
    return found;
}

// The list is created with the first row, so the result is either null or holds at least one key,
// never an empty list. DISTINCT folds rows with the same model and version into one.
std::unique_ptr<QStringList> GetDocumentList(const QString& FileName)
{
    std::unique_ptr<QStringList> list;
    if (FileName.isEmpty() || !OstFileExists(FileName, 0))
        return list;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE ")
        + QLatin1String(kRegisteredRange) + QStringLiteral(" ORDER BY MAN_MODEL ASC;");
    ReadRows(FileName, QStringLiteral("GetDocumentList"), sql, [&](TLxDBCustomDatabase& db) {
        if (!list)
            list = std::make_unique<QStringList>();
        list->append(KesBuildManualKey(db.ReadColText(0), db.ReadColText(1)));
    });
    return list;
}

// ---------------------------------------------------------------------------------------

TDSAllManualFileManager::TDSAllManualFileManager(TLxDataShareCustomTaskRequestManager* Manager) : FManager(Manager) { }

// Without a manager the text is dropped; the class also works without one, taking the time from
// win::Now instead.
void TDSAllManualFileManager::Log(const QString& Text)
{
    if (FManager)
        FManager->WriteLog(Text);
}

void TDSAllManualFileManager::Clear()
{
    FTargets.clear();
    FMarkerRead = false;
    FMarkerWriter.clear();
    FMarkerHost.clear();
    FMarkerUser.clear();
    FMarkerTime = 0;
    // The next poke is due from now on, so the first attempted target that finishes later than
    // this moment pokes the server without waiting out the interval.
    FNextServerPoke = FManager ? FManager->Now() : win::Now();
    Log(QStringLiteral("[EXTENDED] Clear."));
}

// Starts from a cleared state and gives up unless documents are shared. Once the index file
// exists, a database that cannot be read simply gives no targets, and the result is false.
bool TDSAllManualFileManager::ReadManualIndex()
{
    Clear();
    TLxFovIOManager* io = IO();
    TLxFolReferParam* param = io ? io->GetParam(0) : nullptr;
    if (!param || !param->IsSharedDatabaseKind(frdkDOCUMENT))
        return false;
    Log(QStringLiteral("[EXTENDED] Start ASync Extended Database."));
    // The marker is read before the index and before any copy, so that a change made on the share
    // in the meantime shows when Run reads it again.
    if (TLxFovExclusionControl* control = io->GetExclusionControl())
        FMarkerRead
            = control->ReadShareUpdateMarker(recmAST_EXTENDED, FMarkerHost, FMarkerUser, FMarkerWriter, FMarkerTime, 0);
    const QString file = io->GetIndexDatabaseFileName(false, 0);
    if (!OstFileExists(file, 0)) {
        Log(QStringLiteral("[EXTENDED] Target Manual Index Not File Exists."));
        return false;
    }
    ReadRows(file, QStringLiteral("TDSAllManualFileManager.ReadManualIndex"),
        QStringLiteral("SELECT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE (MAN_STAT>0) ORDER BY MAN_MODEL ASC;"),
        [&](TLxDBCustomDatabase& db) {
            const QString key = KesBuildManualKey(db.ReadColText(0), db.ReadColText(1));
            if (!key.isEmpty())
                FTargets.append(key);
        });
    Log(QStringLiteral("[EXTENDED] Target Manual Count=") + QString::number(FTargets.size()));
    return !FTargets.isEmpty();
}

// False means that nothing was copied, either because the source is a link or because the folder
// or the copy failed. Run treats these cases alike.
bool TDSAllManualFileManager::CopyShared(const QString& Source, const QString& Dest)
{
    if (KesIsLinkedSharePath(Source)) {
        Log(QStringLiteral("[EXTENDED] Skip Link=\"") + Source + u'"');
        return false;
    }
    TLxFovIOManager* io = IO();
    // The destination folder is made first, and the copy is not tried when that fails.
    const bool copied = KesForceFileFolder(Dest, false, 0) && io->SafeCopyFile(Source, Dest, 0);
    Log(QStringLiteral("[EXTENDED] CopyFile(\"") + Source + QStringLiteral("\", \"") + Dest
        + (copied ? QStringLiteral("\") ... Success") : QStringLiteral("\") ... Error")));
    return copied;
}

void TDSAllManualFileManager::PokeServer()
{
    const win::HWND server = KesFindDBServerWindow();
    // SendNotifyMessage does not wait for a window of another thread to handle the message, so a
    // busy server does not hold up the copying.
    if (server != 0)
        win::SendNotifyMessage(server, KesMsgLxDbSrvRequestUpdate(), 0, 0);
}

// Works through the queue from the front and removes each key whatever came of it, so a failed
// copy is not retried in this run. The result says that a copy was tried, not that one succeeded.
bool TDSAllManualFileManager::Run()
{
    if (FTargets.isEmpty())
        return false;
    TLxFovIOManager* io = IO();
    TLxFolReferParam* param = io ? io->GetParam(0) : nullptr;
    // The sharing setting is checked again because it can have changed since ReadManualIndex; the
    // targets are then dropped as well.
    if (!param || !param->IsSharedDatabaseKind(frdkDOCUMENT)) {
        Clear();
        Log(QStringLiteral("[EXTENDED] Break NOT IsSharedDocument."));
        return false;
    }
    const QString localFinds = io->GetSyncFindsFolder(QString(), 0);
    const QString sharedFinds = io->GetSharedFindsFolder(QString(), 0);
    const QString localDevices = io->GetSyncDevicesFolder(QString(), 0);
    const QString sharedDevices = io->GetSharedDevicesFolder(QString(), 0);
    bool attempted = false;
    while (!FTargets.isEmpty()) {
        const QString key = FTargets.first();
        const QString name = key + QStringLiteral("-FX2.osql");
        const QString sub = TLxFovIOManager::GetManualSubPath(name);
        // Only a find database that is missing locally and present on the share is fetched. One
        // that already exists locally is not compared or refreshed.
        if (!sub.isEmpty() && !OstFileExists(localFinds + sub, 0) && OstFileExists(sharedFinds + sub, 0)) {
            Log(QStringLiteral("[EXTENDED] ASync Extended Database Target [") + key + u']');
            attempted = true;
            if (CopyShared(sharedFinds + sub, localFinds + sub)) {
                // The device files follow only after their find database has been copied. For a
                // key K they are K.fdev and K-FX2.fdev.
                const QStringList devices = {key + QStringLiteral(".fdev"), key + QStringLiteral("-FX2.fdev")};
                for (const QString& device : devices) {
                    const QString deviceSub = TLxFovIOManager::GetManualSubPath(device);
                    if (deviceSub.isEmpty())
                        continue;
                    const QString local = localDevices + deviceSub;
                    if (OstFileExists(sharedDevices + deviceSub, 0)) {
                        CopyShared(sharedDevices + deviceSub, local);
                    } else if (OstFileExists(local, 0)) {
                        if (OstDeleteFile(local, 0))
                            OstRemoveDirectory(local.left(local.lastIndexOf(u'/') + 1), 0);
                        else
                            Log(QStringLiteral("[EXTENDED] DeleteFile(\"") + local + QStringLiteral("\") ... Error"));
                    }
                }
            }
            const win::TDateTime now = FManager ? FManager->Now() : win::Now();
            // Pokes during the loop are at least ServerPokeSeconds apart. Targets that were not
            // attempted never get here.
            if (now > FNextServerPoke) {
                PokeServer();
                FNextServerPoke = now + ServerPokeSeconds / kDay;
            }
        }
        FTargets.removeFirst();
        // Reached once, after the last target, and only if some copy was attempted.
        if (attempted && FTargets.isEmpty()) {
            TLxFovExclusionControl* control = io->GetExclusionControl();
            QString host, user, writer;
            win::TDateTime time = 0;
            const bool read = control && control->ReadShareUpdateMarker(recmAST_EXTENDED, host, user, writer, time, 0);
            // An unchanged marker means nobody updated the share during the run, so the local
            // marker may be brought level with it. After a change it is left alone, since the
            // files fetched may belong to an older state. Two failed reads also compare as equal.
            if (read == FMarkerRead && writer == FMarkerWriter && host == FMarkerHost && user == FMarkerUser
                && time == FMarkerTime) {
                if (control && control->SyncUpdateMarker(recmAST_EXTENDED, 0))
                    Log(QStringLiteral("[EXTENDED] Finished UpdateFile. All done."));
                else
                    Log(QStringLiteral("[EXTENDED] Finished UpdateFile. Error CopySyncedUpdatedFile."));
            } else {
                Log(QStringLiteral("[EXTENDED] Finished Change UpdateFile."));
            }
            // The closing poke ignores the interval, so the server also hears of files copied
            // since the last one.
            PokeServer();
        }
    }
    return attempted;
}
