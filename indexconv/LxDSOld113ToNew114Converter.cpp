/*
 * Carries the data of the older layout over to the current one in a single run. DoConvertAction
 * creates the new index under a work name, opens the old one, plans and runs the file moves,
 * copies the six tables row by row, converts each user's documents, and only then publishes the
 * work file under the index's final name. The methods depend on that order: the plan needs the
 * keys read from the old index, and the documents are converted at the place the moves took them
 * to. The work id is kept in the object, so that every step refers to the same work file.
 */
#include "LxDSOld113ToNew114Converter.h"

#include "LxDBIndexDatabse113Conv.h"
#include "LxDBIndexDatabseConv.h"
#include "LxQueryCreateIndexDatabase.h"
#include "OstFileLock.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxFovIOManager.h"
#include "kesLxStartupCheck.h"
#include "kesLxUserDataDocument.h"

#include <functional>

namespace {

TLxFovIOManager* IO()
{
    // May be null. KesNeedsOldDataConversion and GetLogFileName test for it; the planning and
    // opening methods use it untested and count on DoConvertAction having passed the first of
    // these.
    return KesGetIOManager();
}

void LogLine(const QString& Text)
{
    OstWriteLog(Text, QString(), false, false, KesLogSizeLimit);
}

QString Int(TOstSQLite* Sql, int Column)
{
    // The number comes back as bare SQL text, ready to stand in a VALUES list; 0 is the default
    // passed for the column.
    return QString::number(Sql->GetColIntDef(Column, 0));
}

QString Int64(TOstSQLite* Sql, int Column)
{
    return QString::number(Sql->GetColInt64Def(Column, 0));
}

QString Text(TOstSQLite* Sql, int Column)
{
    QString text;
    Sql->GetColTextDef(Column, QString(), text);
    // CopyTable builds the whole INSERT as text, so a string has to arrive there already quoted.
    return OstQuoteText(text);
}

// The old layout separates list items with commas, the current one with TABs.
QString TabList(TOstSQLite* Sql, int Column)
{
    QString text;
    Sql->GetColTextDef(Column, QString(), text);
    // The commas are replaced before the quoting, so the list stays one literal: 3,5,8 becomes a
    // single quoted text with TABs between 3, 5 and 8.
    return OstQuoteText(text.replace(u',', u'\t'));
}

// Fillers for columns of the new tables that get no value from the old ones. kEmpty is an empty
// SQL string, not NULL.
const QString kZero = QStringLiteral("0");
const QString kEmpty = QStringLiteral("''");

// One table read row by row from Old and inserted into New in one transaction; a row
// that fails is logged and the copy goes on.
bool CopyTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New, const QString& Table, const QString& Select,
               const std::function<QStringList(TOstSQLite*)>& Values)
{
    // DoConvertAction can go on without an old index, so a missing side ends the copy here, before
    // either database is used.
    if (!Old || !New)
        return false;
    TOstSQLite* from = Old->GetSQLite();
    TOstSQLite* to = New->GetSQLite();
    // The query is started before the transaction, so a SELECT that fails leaves no transaction
    // open in the new database.
    if (!from->BeginQuery(Select))
        return false;
    to->BeginTP(Table);
    bool result = true;
    try {
        while (from->NextQuery() == OST_SQLITE_ROW) {
            // The INSERT names no columns, so Values must return one literal for each column of
            // the new table, in table order. A TBL_NAMES row with 7 and Pump gives INSERT INTO
            // TBL_NAMES VALUES(7, 'Pump');
            const QString sql =
                QStringLiteral("INSERT INTO ") + Table + QStringLiteral(" VALUES(") + Values(from).join(QStringLiteral(", ")) + QStringLiteral(");");
            const bool done = to->ExecSQL(sql);
            LogLine((done ? QStringLiteral("T:") : QStringLiteral("F:")) + sql);
            result = result && done;
        }
    } catch (...) {
        // An exception ends the loop but not the method: the commit and EndQuery below still run,
        // and the rows inserted so far are not given up.
        result = false;
    }
    if (to->CommitTP(Table))
        LogLine(QStringLiteral("CommitTP: ") + Table);
    from->EndQuery();
    return result;
}

} // namespace

// The tests run from left to right, so the manager is used only when there is one, and old data is
// looked for only when the refer file is not current.
bool KesNeedsOldDataConversion()
{
    TLxFovIOManager* io = IO();
    return io && !io->IsReferFileCurrent() && io->ExistsOldVersionData(0);
}

TLxDSOld113ToNew114Converter::TLxDSOld113ToNew114Converter()
{
    // A virtual call made in a base constructor would not reach GetLogFileName below, so the call
    // stands here. It also means that the log is chosen as soon as the object is made, before
    // DoConvertAction runs.
    PrepareLog();
}

TLxDSOld113ToNew114Converter::~TLxDSOld113ToNew114Converter() = default;

bool TLxDSOld113ToNew114Converter::GetLogFileName(QString& FileName)
{
    // Without a manager the name is empty, which selects the program's log. The answer is true
    // either way, so each converter starts its log afresh.
    FileName = IO() ? IO()->GetVersionConvertLogFileName() : QString();
    return true;
}

QString TLxDSOld113ToNew114Converter::GetNewIndexWorkName(const QString& FileName)
{
    // The id is made once per object. DoConvertAction and CreateNewIndex each ask for the name and
    // must get the same one, or the file published would not be the file written. With the id
    // AB12, index.osql becomes index.osql.AB12.n$$ in the same folder.
    if (FWorkId.isEmpty())
        FWorkId = TLxFovIOManager::NewUniqueId(QString());
    return FileName + u'.' + FWorkId + QStringLiteral(".n$$");
}

void TLxDSOld113ToNew114Converter::DeleteDeadWorkFiles(const QString& FileName)
{
    const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(FileName));
    // Names are collected first and deleted after the search is closed, so the folder does not
    // change while it is being listed.
    QStringList leftovers;
    TOstSearchRec rec;
    // The star takes the place of the work id, so files left by other runs match as well as this
    // one's.
    win::DWORD error = OstFindFirst(folder + OstExtractFileName(FileName) + QStringLiteral(".*.n$$"), 0, rec, 0);
    while (error == 0) {
        leftovers.append(folder + rec.Name);
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    for (const QString& work : leftovers) {
        // The write lock of a live run is held; that of a dead one can be broken.
        TOstFileLock probe;
        // No waiting: a work file that is in use is passed over at once instead of holding up this
        // run.
        probe.WaitSeconds = 0;
        probe.StaleMinutes = 0;
        if (probe.Lock(work, false) != OST_FILELOCK_DONE)
            continue;
        // The journal goes first. Should the run stop between the two deletions, the work file is
        // still there for the next search to find.
        OstDeleteFile(work + QStringLiteral("-journal"), 0);
        OstDeleteFile(work, 0);
        probe.Unlock();
    }
}

std::unique_ptr<TLxDBIndexDatabseConv> TLxDSOld113ToNew114Converter::CreateNewIndex(const QString& FileName)
{
    // An index that exists already is never replaced: the null result makes DoConvertAction stop
    // before any file is moved.
    if (FileName.isEmpty() || IO()->FileExists(FileName, 0, 3))
        return nullptr;
    // Must come before this run creates its own work file, which would match the same search
    // pattern.
    DeleteDeadWorkFiles(FileName);
    const QString work = GetNewIndexWorkName(FileName);
    KesForceFileFolder(work, false, 0);
    auto db = std::make_unique<TLxDBIndexDatabseConv>(work);
    if (!db->OpenWrite(false))
        return nullptr;
    if (!db->CreateTables()) {
        // The database is closed and released before the deletion, because Windows normally
        // refuses to delete a file that is still open.
        db->Close();
        db.reset();
        OstDeleteFile(work, 0);
        return nullptr;
    }
    return db;
}

std::unique_ptr<TLxDBIndexDatabse113Conv> TLxDSOld113ToNew114Converter::OpenOldIndex(const QString& FileName)
{
    // A null result does not stop the run at once: ListManualKeys then returns no keys, and
    // ConvertIndexDatabase answers false, so nothing is published.
    if (FileName.isEmpty() || !IO()->FileExists(FileName, 0, 3))
        return nullptr;
    auto db = std::make_unique<TLxDBIndexDatabse113Conv>(FileName);
    if (!db->OpenRead(false))
        return nullptr;
    return db;
}

QStringList TLxDSOld113ToNew114Converter::ListManualKeys(TLxDBIndexDatabse113Conv* Old)
{
    QStringList keys;
    if (!Old)
        return keys;
    TOstSQLite* sql = Old->GetSQLite();
    // The condition is the same as in CopyManualTable, so files are planned for exactly those
    // manuals whose rows are selected for copying. Change both together.
    const QString select =
        QStringLiteral("SELECT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE ((MAN_ID>0)AND(MAN_STAT>0)) ORDER BY MAN_ID ASC;");
    if (!sql->BeginQuery(select)) {
        Old->LogQueryError(QStringLiteral("ListManualKeys"), select);
        return keys;
    }
    while (sql->NextQuery() == OST_SQLITE_ROW) {
        QString model;
        QString version;
        sql->GetColTextDef(0, QString(), model);
        sql->GetColTextDef(1, QString(), version);
        keys.append(KesBuildManualKey(model, version));
    }
    // The same connection is used again by CopyTable, so the query must be ended here.
    sql->EndQuery();
    return keys;
}

QStringList TLxDSOld113ToNew114Converter::ListUserFolders(const QString& Folder)
{
    QStringList users;
    TOstSearchRec rec;
    // The mask lets hidden and system folders be found too; the attribute test in the loop then
    // drops whatever is not a folder. A missing folder gives an empty list.
    win::DWORD error = OstFindFirst(OstIncludeTrailingBackslash(Folder) + QStringLiteral("*.*"),
                                    win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_HIDDEN,
                                    rec, 0);
    while (error == 0) {
        if (rec.Name != QStringLiteral(".") && rec.Name != QStringLiteral("..")
            && (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY)
            && rec.Name.compare(QStringLiteral("regepub"), Qt::CaseInsensitive) != 0
            && rec.Name.compare(QStringLiteral("readcmd"), Qt::CaseInsensitive) != 0)
            users.append(rec.Name);
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return users;
}

void TLxDSOld113ToNew114Converter::PlanMove(const QString& Source, const QString& Dest, bool Tidy)
{
    // Both paths are complete, since this class sets no root folders and root 0 adds nothing. The
    // source is declared present (1) and the destination absent (2), so callers check that the
    // source exists before planning it. Tidy asks for the source's parent folder to be removed
    // once it is empty.
    GetFileCollection()->AddCopyByPathEx(0, Source, 1, 0, Dest, 2, false, Tidy);
}

void TLxDSOld113ToNew114Converter::PlanManualFileMoves(const QString& OldFolder, const QString& NewFolder,
                                                       const QString& Key)
{
    // One row per kind of file: the suffix after the model in the old name, the suffix after the
    // key in the new one, and the subfolder of NewFolder that receives it.
    struct Move {
        const char* oldSuffix;
        const char* newSuffix;
        const char* target;
    };
    static const Move moves[] = {
        {".oxml", ".oxml", "Folvane"},          {"-T.osql", "-T.osql", "Folvane"},
        {"-C.osql", "-C.osql", "Folvane"},      {"-F.osql", "-F.osql", "Folvane"},
        {".fdev", ".fdev", "devices"},          {"-FX2.fdev", "-FX2.fdev", "devices"},
        {"-FX2.osql", "-FX2.osql", "finds"},
    };
    // Model and version come from the old index: only names that stay in their folder.
    if (!KesCheckSafeFileName(Key, QStringLiteral("PlanManualFileMoves")))
        return;
    // Old files are named by the model alone, new ones by the whole key. The model is checked
    // separately because it is joined to a path of its own.
    const QString model = KesManualKeyToModel(Key);
    if (!KesCheckSafeFileName(model, QStringLiteral("PlanManualFileMoves")))
        return;
    for (const Move& m : moves) {
        const QString source = OldFolder + model + QLatin1String(m.oldSuffix);
        // A manual need not have all seven files; those that are absent are left out of the plan.
        if (!IO()->FileExists(source, 0, 3))
            continue;
        const QString sub = TLxFovIOManager::GetManualSubPath(Key + QLatin1String(m.newSuffix));
        // Without a sub path the destination would be the target folder itself, not a file in it.
        if (sub.isEmpty())
            continue;
        PlanMove(source, NewFolder + QLatin1String(m.target) + u'/' + sub, false);
    }
}

void TLxDSOld113ToNew114Converter::PlanUserFolderMoves(const QString& OldUserFolder, const QString& NewUserFolder,
                                                       const QString& SubFolder)
{
    const QString from = OldUserFolder + SubFolder + u'/';
    const QString to = NewUserFolder + SubFolder + u'/';
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(from + QStringLiteral("*.*"),
                                    win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_HIDDEN,
                                    rec, 0);
    while (error == 0) {
        // The mask 0x54 leaves out system files, folders and devices. A hidden archive file has
        // 0x22, shares no bit with it and is planned; a folder has 0x10 and is skipped, so the
        // search does not go into subfolders.
        if (rec.Name != QStringLiteral(".") && rec.Name != QStringLiteral("..") && !(rec.Attr & (0x04 | 0x10 | 0x40)))
            PlanMove(from + rec.Name, to + rec.Name, true);
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
}

void TLxDSOld113ToNew114Converter::PlanFileMoves(const QStringList& ManualKeys, const QStringList& Users)
{
    TLxFovIOManager* io = IO();
    const QString d = io->GetDataRootDatabaseFolder();
    const QString n = io->GetDataShareDbFolder(QString(), 0);
    for (const QString& key : ManualKeys)
        PlanManualFileMoves(d, n, key);
    // Each pair holds the old name first and the new name second. A log that does not exist is
    // skipped.
    const QString logs[][2] = {
        {io->GetConverterLogFileName(true), io->GetConverterLogFileName(false)},
        {io->GetDatabaseServerLogFileName(true), io->GetDatabaseServerLogFileName(false)},
        {io->GetUpdateLogFileName(true), io->GetUpdateLogFileName(false)},
    };
    for (const auto& log : logs)
        if (io->FileExists(log[0], 0, 3))
            PlanMove(log[0], log[1], false);
    const QString users = io->GetUsersFolder();
    const QString newUsers = io->GetDataShareUsersFolder(QString(), 0);
    TLxDSFileCollection* files = GetFileCollection();
    // Two destinations are in play for a user: dbupdate.dat only moves up from common into the
    // user's folder under the old root, while the contents of the four document folders go to the
    // data share.
    for (const QString& u : Users) {
        const QString c = users + u + QStringLiteral("/common/");
        const QString p = users + u + u'/';
        if (io->FileExists(c + QStringLiteral("dbupdate.dat"), 0, 3))
            PlanMove(c + QStringLiteral("dbupdate.dat"), p + QStringLiteral("dbupdate.dat"), true);
        if (io->FileExists(d + QStringLiteral("lxacomp.osql"), 0, 3))
            PlanMove(d + QStringLiteral("lxacomp.osql"), p + QStringLiteral("fovacomp.osql"), true);
        for (const char* s : {"chklist", "bookmark", "memo", "fuzzy"})
            PlanUserFolderMoves(c, newUsers + u + u'/', QLatin1String(s));
        const QStringList removals{c + QStringLiteral("chklist"), c + QStringLiteral("bookmark"),
                                   c + QStringLiteral("memo"),    c + QStringLiteral("fuzzy"),
                                   OstExcludeTrailingBackslash(c), p + QStringLiteral("regepub"),
                                   p + QStringLiteral("readcmd"), OstExcludeTrailingBackslash(p)};
        // These are planned for phase 1, and DoConvertAction runs the phase-1 deletes last, after
        // both rounds of copies. Run earlier, they would concern folders whose files have not been
        // moved yet.
        for (const QString& folder : removals)
            files->AddDeleteByPath(0, folder, 1, true, false);
    }
}

bool TLxDSOld113ToNew114Converter::CopyManualTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    // SELECT * is read by position, so the column order of the old table matters. Its 15 columns
    // (0 to 14) come first, followed by 13 fillers up to the 28 of the new table; the only filler
    // that is neither zero nor empty is the number made from 1.00A.
    return CopyTable(Old, New, QStringLiteral("TBL_MANUAL"),
                     QStringLiteral("SELECT * FROM TBL_MANUAL WHERE ((MAN_ID>0)AND(MAN_STAT>0)) ORDER BY MAN_ID ASC;"),
                     [](TOstSQLite* q) {
                         return QStringList{Int(q, 0),   Int(q, 1),    Text(q, 2),  Int64(q, 3),  Int64(q, 4),
                                            Int(q, 5),   Text(q, 6),   Text(q, 7),  Text(q, 8),   Text(q, 9),
                                            Int(q, 10),  Text(q, 11),  Text(q, 12), Text(q, 13),  Int64(q, 14),
                                            kEmpty,      kZero,        kZero,       kZero,        kEmpty,
                                            kEmpty,      QString::number(KesShortVersionToNumber(QStringLiteral("1.00A"))),
                                            kZero,       kZero,        kZero,       kEmpty,       kEmpty,
                                            kEmpty};
                     });
}

bool TLxDSOld113ToNew114Converter::CopyMfimpTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    // The five columns have the same order on both sides, so no fillers are needed.
    return CopyTable(Old, New, QStringLiteral("TBL_MFIMP"),
                     QStringLiteral("SELECT * FROM TBL_MFIMP WHERE (MFI_ID>0) ORDER BY MFI_ID ASC;"), [](TOstSQLite* q) {
                         return QStringList{Int(q, 0), Int(q, 1), Int(q, 2), Int64(q, 3), Text(q, 4)};
                     });
}

bool TLxDSOld113ToNew114Converter::CopyNamesTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    // Every row is taken: unlike the other five tables, this one has no condition on an id.
    return CopyTable(Old, New, QStringLiteral("TBL_NAMES"), QStringLiteral("SELECT * FROM TBL_NAMES"),
                     [](TOstSQLite* q) { return QStringList{Int(q, 0), Text(q, 1)}; });
}

bool TLxDSOld113ToNew114Converter::CopyCategoryTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    // Nine old columns become sixteen. Three zeros go in after the first three, so old column 3
    // lands at position 6 and old column 7, a text, at position 12, counting from 0.
    return CopyTable(Old, New, QStringLiteral("TBL_CATEGORY"),
                     QStringLiteral("SELECT * FROM TBL_CATEGORY WHERE (CAT_ID>0) ORDER BY CAT_ID ASC;"), [](TOstSQLite* q) {
                         return QStringList{Int(q, 0), Int(q, 1), Int(q, 2),  kZero,      kZero,      kZero,
                                            Int(q, 3), Int(q, 4), Int(q, 5),  Int(q, 6),  kEmpty,     kEmpty,
                                            Text(q, 7), Text(q, 8), kZero,    kEmpty};
                     });
}

bool TLxDSOld113ToNew114Converter::CopyJoinsTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    // Ten old columns become fifteen, again with three zeros after the first three. Old column 9
    // is a list and changes its separators on the way.
    return CopyTable(Old, New, QStringLiteral("TBL_JOINS"),
                     QStringLiteral("SELECT * FROM TBL_JOINS WHERE (JIN_ID>0) ORDER BY JIN_ID ASC;"), [](TOstSQLite* q) {
                         return QStringList{Int(q, 0),  Int(q, 1),   Int(q, 2),      kZero,     kZero,
                                            kZero,      Int(q, 3),   Int(q, 4),      Int(q, 5), Int(q, 6),
                                            Text(q, 7), Int64(q, 8), TabList(q, 9),  kZero,     kEmpty};
                     });
}

bool TLxDSOld113ToNew114Converter::CopyIllustsTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    // Four old columns become nine; the list in old column 3 moves to position 6, counting from 0,
    // and changes its separators.
    return CopyTable(Old, New, QStringLiteral("TBL_ILLUSTS"),
                     QStringLiteral("SELECT * FROM TBL_ILLUSTS WHERE (ILS_ID>0) ORDER BY ILS_ID ASC;"), [](TOstSQLite* q) {
                         return QStringList{Int(q, 0), Int(q, 1),     Int(q, 2), kZero, kZero,
                                            kZero,     TabList(q, 3), kZero,     kEmpty};
                     });
}

bool TLxDSOld113ToNew114Converter::ConvertIndexDatabase(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New)
{
    if (!New)
        return false;
    bool result = false;
    if (Old) {
        // The version is written before any rows, and it is that of the old data, 1.13.0000, not a
        // newer one.
        New->GetVersionTable()->WriteVersion(false, KesVersionTextToInt64(QStringLiteral("1.13.0000")));
        CopyManualTable(Old, New);
        CopyMfimpTable(Old, New);
        CopyNamesTable(Old, New);
        CopyCategoryTable(Old, New);
        CopyJoinsTable(Old, New);
        CopyIllustsTable(Old, New);
        // The results of the six copies do not enter the answer: true means that both databases
        // were there, and a row that failed shows only in the log.
        result = true;
    }
    // Closed on success and failure alike, so the caller must not write to New afterwards.
    New->Close();
    return result;
}

bool TLxDSOld113ToNew114Converter::DoConvertAction()
{
    if (!KesNeedsOldDataConversion())
        return false;
    TLxFovIOManager* io = IO();
    SetFileCount(0, 0, true);
    SetTotalCount(0, 0, true);
    SetProgressActive(false);
    KesDeleteUpdateProcessFile();
    // False here means cancelled; at this point no index has been created and nothing planned.
    if (!StepProgress(2))
        return false;

    io->CreateLocalFolders(false, 0);
    const QString indexFile = io->GetIndexDatabaseFileName(false, 0);
    // Kept for the whole run: it names the file to publish on success and the file to delete
    // otherwise.
    const QString workFile = GetNewIndexWorkName(indexFile);
    std::unique_ptr<TLxDBIndexDatabseConv> newIndex = CreateNewIndex(indexFile);
    if (!newIndex) {
        KesDeleteUpdateProcessFile();
        return false;
    }
    std::unique_ptr<TLxDBIndexDatabse113Conv> oldIndex;
    // Four flags with separate tasks: result is the answer, ok carries the chain of steps,
    // indexConverted records that the tables were handled, and published decides which way the
    // clean-up goes.
    bool result = false;
    bool ok = true;
    bool indexConverted = false;
    bool published = false;
    try {
        oldIndex = OpenOldIndex(io->GetDataRootDatabaseFolder() + QStringLiteral("lxindex.osql"));
        const QStringList manualKeys = ListManualKeys(oldIndex.get());
        const QStringList users = ListUserFolders(io->GetUsersFolder());
        if (StepProgress(5)) {
            PlanFileMoves(manualKeys, users);
            if (StepProgress(3)) {
                TLxDSFileCollection* files = GetFileCollection();
                // Has to run before the first phase, since it can move entries from one phase to
                // the other.
                files->Prepare();
                // The bar gets one step per plan entry and 30 per user: 40 entries and 2 users
                // make room for 100 more steps.
                RebaseProgress(files->GetCount() + 30 * int(users.size()));
                SetFileCount(0, files->GetCount(), true);
                // Written before the first file is touched and deleted in the clean-up. If the
                // process dies in between, the file stays behind with this text.
                KesWriteUpdateProcessFile(QStringLiteral("Database conversion failed"));
                // Each stage runs only if the one before succeeded and nobody cancelled. The
                // phase-1 stages come last because they cannot be undone.
                ok = !GetCancelled() && files->RunDeletes(0);
                ok = ok && !GetCancelled() && files->RunCopies(0, true);
                ok = ok && !GetCancelled() && files->RunCopies(1, true);
                ok = ok && !GetCancelled() && files->RunDeletes(1);
                StepProgress(1);
                if (ok && !GetCancelled()) {
                    // The old index is not part of the file plan, so it is still in its old place
                    // and open for reading here.
                    ok = ConvertIndexDatabase(oldIndex.get(), newIndex.get());
                    indexConverted = ok;
                }
                if (ok && !GetCancelled()) {
                    const QString usersFolder = io->GetDataShareUsersFolder(QString(), 0);
                    // Source and destination are the same path: the documents are converted in
                    // place, after the moves have brought them to the data share.
                    for (const QString& user : users) {
                        const QString u = usersFolder + user + u'/';
                        StepProgress(1);
                        KesConvertUserDataDocument(u + QStringLiteral("bookmark/bookmark.xml"),
                                                   u + QStringLiteral("bookmark/bookmark.xml"), ludkBOOKMARK, nullptr);
                        StepProgress(1);
                        KesConvertUserDataDocument(u + QStringLiteral("chklist/chklist.xml"),
                                                   u + QStringLiteral("chklist/chklist.xml"), ludkCHECKLIST, nullptr);
                        StepProgress(1);
                        KesConvertUserDataDocument(u + QStringLiteral("memo/memo.xml"), u + QStringLiteral("memo/memo.xml"),
                                                   ludkMEMO, nullptr);
                    }
                }
                // The users' steps fill only part of the room made for them, so the bar is set to
                // its end here.
                SetProgressPosition(GetProgressTotal());
                SetFileCount(GetFileCount(), GetFileCount(), true);
                if (ok && !GetCancelled()) {
                    // The index takes its place only now: until then a later run finds
                    // none and converts again.
                    newIndex->Close();
                    // The object is released before publishing so that the work file is no longer
                    // open when it takes its new name.
                    newIndex.reset();
                    published = KesPublishFile(workFile, indexFile, false, 0);
                    // Both must succeed for a true answer. If only saving the refer file fails,
                    // published stays true and the clean-up leaves the new index in place.
                    result = published && io->SaveReferFile(0);
                    if (published)
                        io->SaveLocalOwnerFile(0);
                }
            }
        }
    } catch (...) {
        result = false;
    }

    // Runs after success, failure, cancelling and exceptions alike. Both databases are closed
    // first, because their files may be deleted below.
    try {
        if (oldIndex) {
            oldIndex->Close();
            oldIndex.reset();
        }
        if (newIndex) {
            newIndex->Close();
            newIndex.reset();
        }
        if (published) {
            QueryCreateIndexDatabase(true, indexFile, QString(), false);
            // The old index is given up only once the new one has been published and is found on
            // disk; until then it remains the source for another run.
            if (indexConverted && OstFileExists(indexFile, 0))
                OstDeleteFile(io->GetDataRootDatabaseFolder() + QStringLiteral("lxindex.osql"), 0);
        } else {
            // Nothing was published, so the half-made index and its journal are removed and a
            // later run starts from the old data again.
            OstDeleteFile(workFile, 0);
            OstDeleteFile(workFile + QStringLiteral("-journal"), 0);
        }
        KesDeleteUpdateProcessFile();
    } catch (...) {
        result = false;
    }
    return result;
}
