/*
 * Corrects the language ids stored for manuals and then brings the series rows in step with the
 * manual rows. Execute drives both halves. For the language half, LoadAllManuals fills the shared
 * manual list, CheckUpdateManuals marks the entries whose id changes, and UpdateDatabaseManuals
 * writes the marked ones, so the three must run in that order. The series half works from its own
 * difference list and does not need the manual list. Progress goes through Log, whose result can
 * stop the language half but is ignored in the series half.
 */
#include "LxDBIndexLangUpdateDatabse.h"

#include "LxDBIndexSeriesCollection.h"
#include "LxTarnixXml.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include <QFileInfo>

namespace {

QString FolderOf(const QString& File)
{
    return OstIncludeTrailingBackslash(QFileInfo(File).path());
}

} // namespace

// The item constructor takes the language id before the name, the reverse of the order here.
TLxDBIndexLangManualItem* TLxDBIndexLangManualCollection::Add(std::int32_t ManualId, const QString& Name,
                                                             std::int32_t LangId)
{
    auto* item = new TLxDBIndexLangManualItem(ManualId, LangId, Name);
    TOstObjectCollection::Add(item);
    return item;
}

// Looks for the "manual" element under "tarnix" in the manual's .oxml file and reads the id from
// its attributes. Each missing piece on the way ends in false with LangId untouched.
bool TLxDBIndexLangManualCollection::ReadManualLangId(const QString& Name, std::int32_t& LangId)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString sub = TLxFovIOManager::GetManualSubPath(Name + QStringLiteral(".oxml"));
    if (!io || sub.isEmpty())
        return false;
    const QString file = io->ResolveSharedFile(io->GetDatabaseFolder(false, 1, false, 0) + sub, true, 0);
    if (file.isEmpty() || !OstFileExists(file, 1))
        return false;
    TOstMLDocumentParser parser(true);
    if (!parser.LoadFromFile(file, 1))
        return false;
    TOstMLNode* tarnix = parser.GetRoot()->FindElement(QStringLiteral("tarnix"));
    TOstMLNode* manual = tarnix ? tarnix->FindElement(QStringLiteral("manual")) : nullptr;
    if (!manual)
        return false;
    // An id of 0 counts as no answer, so a "langid" that fails to convert or gives 0 still leaves
    // "lcid" its chance.
    win::DWORD id = 0;
    if (KesHexToLangId(manual->GetAttributes()->GetValue(QStringLiteral("langid")), id) && id != 0) {
        LangId = std::int32_t(id);
        return true;
    }
    bool ok = false;
    // "lcid" is read as a decimal number, so " 1033 " gives 1033; empty or non-numeric text clears
    // ok and the manual yields no id.
    const int lcid = OstTrim(manual->GetAttributes()->GetValue(QStringLiteral("lcid"))).toInt(&ok);
    if (ok && lcid != 0) {
        LangId = lcid;
        return true;
    }
    return false;
}

TLxDBIndexLangUpdateDatabse::TLxDBIndexLangUpdateDatabse(const QString& FileName)
    : TLxDBIndexDatabseConv(FileName),
      FOthers(std::make_unique<TLxOtherLanguageCollection>()),
      FManuals(std::make_unique<TLxDBIndexLangManualCollection>(FolderOf(FileName)))
{
}

// The database has to be closed while the engine library is still loaded, so the library is
// released last.
TLxDBIndexLangUpdateDatabse::~TLxDBIndexLangUpdateDatabse()
{
    FManuals.reset();
    FOthers.reset();
    Close();
    OstFreeSQLiteLibrary();
}

// Sends the line to the log procedure of the current run and to OnLog. Only OnLog can ask for a
// stop, which comes back as false; with no handler set the result is true.
bool TLxDBIndexLangUpdateDatabse::Log(const QString& Text)
{
    QString line = QStringLiteral("Update Index Database LangID.");
    if (!Text.isEmpty())
        line += QStringLiteral(" - ") + Text;
    if (FLogProc)
        FLogProc(line);
    bool abort = false;
    if (OnLog)
        OnLog(this, line, abort);
    return !abort;
}

// Refills the list from the rows with a status above 0 and returns its length, or -1 when the
// database cannot be opened. Clearing first keeps a second call from listing manuals twice.
std::int32_t TLxDBIndexLangUpdateDatabse::LoadAllManuals()
{
    FManuals->Clear();
    if (!OpenRead(false))
        return -1;
    const QString sql = QStringLiteral("SELECT MAN_ID, MAN_MODEL, MAN_VER, MAN_LANGID FROM TBL_MANUAL WHERE(MAN_STAT>0) ORDER BY MAN_ID ASC;");
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        KesWriteLog(QStringLiteral("TLxDBIndexLangUpdateDatabse.LoadAllManuals --- QueryError(") + GetFileName()
                    + QStringLiteral(")\r\n") + sql + QStringLiteral("\r\n-----"));
    } else {
        while (sqlite->NextQuery() == OST_SQLITE_ROW) {
            QString model, version;
            sqlite->GetColTextDef(1, QString(), model);
            sqlite->GetColTextDef(2, QString(), version);
            // The key built from model and version is what ReadManualLangId later turns into the
            // description's file name.
            FManuals->Add(sqlite->GetColIntDef(0, 0), KesBuildManualKey(model, version), sqlite->GetColIntDef(3, 0));
        }
        sqlite->EndQuery();
    }
    Close();
    return FManuals->GetCount();
}

std::int32_t TLxDBIndexLangUpdateDatabse::CheckUpdateManuals()
{
    std::int32_t count = 0;
    for (int i = 0; i < FManuals->GetCount(); ++i) {
        TLxDBIndexLangManualItem* item = FManuals->GetItem(i);
        // Starts from the stored id, so a manual whose description cannot be read is still checked
        // against the other-language list.
        std::int32_t id = item->LangId;
        if (!TLxDBIndexLangManualCollection::ReadManualLangId(item->Name, id))
            id = item->LangId;
        // A listed id is replaced by its mapped value; otherwise only the low 16 bits are kept.
        // For example, an unlisted 0x10409 (66569) becomes 0x0409 (1033).
        const TLxOtherLanguageItem* other = FOthers->Find(id);
        item->NewLangId = other ? other->Value : (id & 0xFFFF);
        // 0 is the mark for "no change" that UpdateTable skips, so a manual stored as 1033 that
        // works out to 1033 again is not written.
        if (item->NewLangId == item->LangId)
            item->NewLangId = 0;
        else
            ++count;
    }
    return count;
}

// Issues one UPDATE per marked manual and returns how many statements succeeded, which is not a
// row count: an UPDATE that matches no row succeeds too. Table and column names go in unquoted, so
// pass only names of the schema.
std::int32_t TLxDBIndexLangUpdateDatabse::UpdateTable(const QString& Table, const QString& KeyColumn,
                                                      const QString& LangColumn)
{
    // Runs inside the caller's transaction; a failed statement marks the whole update.
    std::int32_t count = 0;
    for (int i = 0; i < FManuals->GetCount(); ++i) {
        const TLxDBIndexLangManualItem* item = FManuals->GetItem(i);
        if (item->NewLangId == 0)
            continue;
        // The two-argument arg fills %1 and %2 together, and each later call takes the lowest
        // marker left. Manual 7 in TBL_JOINS gives "UPDATE TBL_JOINS SET JIN_LANGID=1033 WHERE
        // (JIN_MANID=7);".
        const QString sql = QStringLiteral("UPDATE %1 SET %2=%3 WHERE (%4=%5);")
                                .arg(Table, LangColumn)
                                .arg(item->NewLangId)
                                .arg(KeyColumn)
                                .arg(item->ManualId);
        if (GetSQLite()->ExecSQL(sql))
            ++count;
        else
            FFailed = true;
    }
    return count;
}

std::int32_t TLxDBIndexLangUpdateDatabse::UpdateDatabaseManuals()
{
    if (!OpenWrite(false))
        return 0;
    const QString name = QStringLiteral("TBL_MANUAL");
    TOstSQLite* sqlite = GetSQLite();
    std::int32_t n = 0;
    try {
        if (!sqlite->BeginTP(name)) {
            Close();
            return 0;
        }
        // UpdateTable only ever sets this flag, so it must be reset here or an earlier failure
        // would roll back this run.
        FFailed = false;
        n = UpdateTable(name, QStringLiteral("MAN_ID"), QStringLiteral("MAN_LANGID"));
        // The dependent tables follow only when the manual rows went through. Their counts are
        // dropped, but a failure in one still reaches the commit test through FFailed.
        if (n > 0 && !FFailed) {
            UpdateTable(QStringLiteral("TBL_CATEGORY"), QStringLiteral("CAT_MANID"), QStringLiteral("CAT_LANGID"));
            UpdateTable(QStringLiteral("TBL_JOINS"), QStringLiteral("JIN_MANID"), QStringLiteral("JIN_LANGID"));
            UpdateTable(QStringLiteral("TBL_ILLUSTS"), QStringLiteral("ILS_MANID"), QStringLiteral("ILS_LANGID"));
            UpdateTable(QStringLiteral("TBL_SERIES"), QStringLiteral("SER_MANID"), QStringLiteral("SER_LANGID"));
        }
        if (n > 0 && !FFailed && sqlite->CommitTP(name)) {
            // SQLite refuses VACUUM inside a transaction, so it has to follow the commit. Its
            // result is not checked and does not change the count.
            sqlite->Exec(QStringLiteral("VACUUM;"));
        } else {
            sqlite->RollbackTP(name);
            n = 0;
        }
    } catch (...) {
        sqlite->RollbackTP(name);
        n = 0;
    }
    Close();
    return n;
}

// Without Apply, true means that the series table needs changes and nothing is written. With
// Apply, true means that at least one entry was applied, even if others failed. The previous log
// procedure is put back on each return, because Execute goes on logging afterwards.
bool TLxDBIndexLangUpdateDatabse::UpdateSeriresTable(bool UseDataShare, bool Apply, const TLxDBIndexLangLogProc& LogProc)
{
    const TLxDBIndexLangLogProc saved = FLogProc;
    FLogProc = LogProc;
    std::unique_ptr<TLxDBIndexSeriesDifferenceCollection> diff(GetSeriesTable()->EnumManualSeriesDifference());
    if (!diff) {
        Log(QStringLiteral("UpdateSeriresTable - NoUpdate TBL_SERIES Table."));
        FLogProc = saved;
        return false;
    }
    if (!Apply) {
        Log(QStringLiteral("UpdateSeriresTable - Necessary TBL_SERIES Table."));
        FLogProc = saved;
        return true;
    }
    TLxDBIndexSeriesCollection memory;
    if (!OpenWrite(false)) {
        Log(QStringLiteral("UpdateSeriresTable - Write open Error Index Database."));
        FLogProc = saved;
        return false;
    }
    int ok = 0, err = 0, ins = 0, upd = 0, noupd = 0, del = 0;
    TLxFovIOManager* io = KesGetIOManager();
    const QString folder = UseDataShare ? io->GetDataShareManualsFolder(QString(), 0) : io->GetDatabaseFolder(false, 1, false, 0);
    Log(QStringLiteral("UpdateSeriresTable - Updating TBL_SERIES Table. Folvane Path=") + folder);
    try {
        for (int i = 0; i < diff->GetCount(); ++i) {
            const TLxDBIndexSeriesDifferenceItem* entry = diff->GetItem(i);
            std::int32_t seriesKind = 0;
            QString seriesText;
            // Entries that already have a series row feed the memory, so that a later insert can
            // take its series from there without opening a file.
            if (entry->Action == lxsdUpdate || entry->Action == lxsdKeep)
                memory.AddSeries(entry->Model, entry->Version, entry->SeriesKind, entry->SeriesNames, true);
            if (entry->Action == lxsdInsert && !memory.GetSeries(entry->Model, entry->Version, seriesText, seriesKind)) {
                const QString sub = TLxFovIOManager::GetManualSubPath(KesBuildManualKey(entry->Model, entry->Version)
                                                                      + QStringLiteral(".oxml"));
                QString file = sub.isEmpty() ? QString() : folder + sub;
                // A path in the data share is used as it stands; only the database folder's path
                // goes through ResolveSharedFile.
                if (!file.isEmpty() && !UseDataShare)
                    file = io->ResolveSharedFile(file, true, 0);
                Log(QStringLiteral("UpdateSeriresTable - Insert Load Folvane=") + file);
                TLxTarnixXml tarnix;
                std::int32_t kind = 0;
                QString text;
                // The model in the file must equal the entry's, ignoring case, or the file's
                // series information is not used.
                if (!file.isEmpty() && tarnix.ReadManualSeriesInfo(file, kind, text)
                    && tarnix.Model.compare(entry->Model, Qt::CaseInsensitive) == 0) {
                    seriesKind = kind;
                    seriesText = text;
                    memory.AddSeries(entry->Model, entry->Version, kind, text, true);
                } else if (memory.GetSeries(entry->Model, QStringLiteral("*"), seriesText, seriesKind)) {
                    Log(QStringLiteral("UpdateSeriresTable - Read Buffer Folvane=") + file);
                } else {
                    Log(QStringLiteral("UpdateSeriresTable - Load Error Folvane=") + file);
                    ++err;
                    // Without series information no row is written for this manual; it counts as
                    // an error and the loop goes on with the next entry.
                    continue;
                }
            }
            // Kept entries leave only here, after feeding the memory, because
            // ApplySeriesDifference handles just actions 0 to 2.
            if (entry->Action == lxsdKeep) {
                ++noupd;
                continue;
            }
            Log(QStringLiteral("UpdateSeriresTable - DiffAction Start[%1].").arg(entry->Action));
            QString logText;
            if (GetSeriesTable()->ApplySeriesDifference(*entry, seriesKind, logText, seriesText)) {
                ++ok;
                if (entry->Action == lxsdInsert)
                    ++ins;
                else if (entry->Action == lxsdUpdate)
                    ++upd;
                else
                    ++del;
            } else {
                ++err;
            }
            Log(QStringLiteral("UpdateSeriresTable - DiffAction ") + logText);
        }
    } catch (...) {
        // An exception ends the loop and adds one error; the totals reached so far are still
        // logged and decide the result.
        ++err;
    }
    Close();
    Log(QStringLiteral("UpdateSeriresTable - TBL_SERIES Updated. - OK=%1, ERR=%2, INS=%3, UPD=%4, NOUPD=%5, DEL=%6")
            .arg(ok)
            .arg(err)
            .arg(ins)
            .arg(upd)
            .arg(noupd)
            .arg(del));
    FLogProc = saved;
    return ok > 0;
}

std::int32_t TLxDBIndexLangUpdateDatabse::Execute(bool CheckDatabase, bool UseDataShare, bool UpdateSeries,
                                                  const TLxDBIndexLangLogProc& LogProc, bool& SeriesUpdated)
{
    SeriesUpdated = false;
    std::int32_t count = 0;
    FLogProc = LogProc;
    FLeftUndone = false;
    try {
        // The lambda lets each early return leave only the language half, so the series update
        // below still runs after a stop or a failure.
        [&] {
            if (!CheckDatabase)
                return;
            if (!Log(QStringLiteral("Check Database=") + GetFileName()) || !OstFileExists(GetFileName(), 1))
                return;
            if (!Log(QStringLiteral("Start Load All Manuals")))
                return;
            count = LoadAllManuals();
            // -1 marks the repair as still to be done, while an empty list does not.
            FLeftUndone = count < 0;
            if (!Log(QStringLiteral("Manual Count=%1").arg(count)) || count <= 0)
                return;
            FOthers->LoadFromFile();
            if (!Log(QStringLiteral("Check Others Language Count=%1").arg(FOthers->GetCount())))
                return;
            count = CheckUpdateManuals();
            // With 4 manuals to change the flag is set before the log call, so a stop there leaves
            // it true; only a write that returns more than 0 clears it.
            FLeftUndone = count != 0;
            if (!Log(QStringLiteral("Check Update Manuals=%1").arg(count)) || count == 0)
                return;
            count = UpdateDatabaseManuals();
            FLeftUndone = count <= 0;
            Log(QStringLiteral("Updated Database Manuals=%1").arg(count));
        }();
    } catch (...) {
    }
    try {
        if (UpdateSeries) {
            SeriesUpdated = UpdateSeriresTable(UseDataShare, true, LogProc);
            if (SeriesUpdated)
                Log(QStringLiteral("Completion Database=") + GetFileName());
        }
    } catch (...) {
    }
    // Drops the caller's procedure so that later Log calls do not reach it after this run.
    FLogProc = nullptr;
    return count;
}
