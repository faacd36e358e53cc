/*
 * Keeps the find databases of the manuals current in small steps and passes document tasks to the
 * data-share service. Run is called repeatedly: it gathers work from request files and the current
 * language, then handles one item per call, and starts over after an hour's rest. A rebuild checks
 * the paths in a request file, builds in a work file and moves the result into place, after which
 * the database is queued for pre-reading. Window messages are processed during a build, so
 * FBusyCount and FSharedTaskRunning show calls arriving in between that work is under way.
 */
#include "DBStockUnit.h"

#include "LxConvIndexUtl.h"
#include "kesLxDBFindXMaker.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

constexpr qint64 kLogLimit = 20480000;
// The searches here share this mask, and each loop then filters rec.Attr itself.
constexpr win::DWORD kEntries = 0x3F;

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString FileNameOf(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

// SQLite may keep -shm and -wal files beside a database. They go together with the work file,
// because a -wal left from an earlier run could be taken for part of the next copy of the same
// name.
void DeleteWithJournals(const QString& File)
{
    OstDeleteFile(File, 0);
    OstDeleteFile(File + QStringLiteral("-shm"), 0);
    OstDeleteFile(File + QStringLiteral("-wal"), 0);
}

void DeleteJournals(const QString& File)
{
    OstDeleteFile(File + QStringLiteral("-shm"), 0);
    OstDeleteFile(File + QStringLiteral("-wal"), 0);
}

// As used here, kind 1 holds the manual databases in sub-folders, kind 2 the .fdev filter files
// and kind 3 the -FX2.osql find databases. Callers append names directly, so they rely on a
// separator at the end of the result.
QString Folder(bool Related, int Kind)
{
    return KesGetIOManager()->GetDatabaseFolder(Related, Kind, true, 0);
}

QString SubPath(const QString& Name)
{
    return TLxFovIOManager::GetManualSubPath(Name);
}

bool MakeFolderOf(const QString& File)
{
    return OstForceDirectories(QFileInfo(File).path(), false, 1);
}

// The sub-folders of Folder.
QStringList SubFolders(const QString& Folder)
{
    // Folder must end with a separator, since the pattern is appended to it as it stands. A search
    // that fails at once gives an empty list.
    TOstSearchRec rec;
    QStringList folders;
    win::DWORD error = OstFindFirst(Folder + QStringLiteral("*"), kEntries, rec, 0);
    while (error == 0) {
        // Without the test for the two dot names a walk would also enter the folder itself and its
        // parent.
        if ((rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) && rec.Name != QLatin1String(".") && rec.Name != QLatin1String(".."))
            folders << rec.Name;
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return folders;
}

// The names of the plain files of Folder that end with Suffix, without it.
QStringList PlainFilesEndingWith(const QString& Folder, const QString& Suffix)
{
    TOstSearchRec rec;
    QStringList names;
    win::DWORD error = OstFindFirst(Folder + QLatin1Char('*') + Suffix, kEntries, rec, 0);
    while (error == 0) {
        // The suffix is tested again although the pattern already holds it, because a Windows
        // wildcard can also match a file's short name, and chopped would then cut the wrong
        // characters. With the suffix "-F.osql", "AB-F.osql" gives "AB".
        if (!(rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM
                          | win::FILE_ATTRIBUTE_VOLUME_LABEL | win::FILE_ATTRIBUTE_REPARSE_POINT))
            && rec.Name.endsWith(Suffix, Qt::CaseInsensitive))
            names << rec.Name.chopped(Suffix.size());
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return names;
}

// An error text that may hold a whole statement with its page text, cut for the log.
QString Shortened(const QString& Text)
{
    constexpr qsizetype kShownChars = 1024;
    // arg applies only to the literal at the end, so a "%1" inside the error text is left alone. A
    // text of 3000 characters becomes its first 1024 followed by " ... (3000 characters)".
    return Text.size() <= kShownChars ? Text : Text.left(kShownChars) + QStringLiteral(" ... (%1 characters)").arg(Text.size());
}

} // namespace

// Gives minutes and two-digit seconds, with part seconds dropped: 125999 ms is 125 s and gives
// "2:05". Minutes do not roll over into hours, so 3700 s gives "61:40". An end before the start,
// as after a clock change, gives "0:00".
QString KesFormatElapsed(qint64 StartMs, qint64 EndMs)
{
    const qint64 seconds = std::max<qint64>(0, (EndMs - StartMs) / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TLxDBUpdateStockMgr::TLxDBUpdateStockMgr(std::function<qint64()> Clock)
    : FClock(std::move(Clock)), FMaker(std::make_unique<TLxDBFindXDatabseMaker>())
{
    FLogFile = KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log");
    // The maker calls back into this object during a build. Capturing this works because FMaker is
    // owned here and ends with the object.
    FMaker->SetAbortCallback([this] { return QueryAbort(); });
}

// Defined here, where the maker's header is included, because unique_ptr needs the complete type
// to delete it.
TLxDBUpdateStockMgr::~TLxDBUpdateStockMgr() = default;

// The waiting times of Run and of the shared tasks use this clock, so a caller can pass its own to
// move time forward. Build durations in the log use NowMs instead.
qint64 TLxDBUpdateStockMgr::Now() const
{
    return FClock ? FClock() : NowMs();
}

void TLxDBUpdateStockMgr::Log(const QString& Text)
{
    // The first line written by this object removes the log of an earlier one; later lines are
    // appended.
    if (!FLogStarted) {
        FLogStarted = true;
        OstDeleteFile(FLogFile, 0);
    }
    OstWriteLog(Text, FLogFile, true, false, kLogLimit);
}

// Does not abort: it answers false each time and serves to keep window messages moving during a
// long build. Handlers can therefore run in the middle of a rebuild, and code they call must
// consult IsBusy or the shared task time.
bool TLxDBUpdateStockMgr::QueryAbort()
{
    OstProcessMessages(0);
    return false;
}

QStringList TLxDBUpdateStockMgr::ListRequestUpdateDBFiles()
{
    QStringList names;
    TOstSearchRec rec;
    const QString folder = KesGetIOManager()->GetRequestUpdateDBFolder();
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.txt"), kEntries, rec, 0);
    while (error == 0) {
        if (!(rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM))
            && rec.Name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            names << rec.Name.chopped(4).trimmed().toUpper();
        // Names are stored without ".txt", trimmed and in upper case, so "ab12.txt" gives "AB12".
        // The sort below makes the queueing order independent of the order in which the folder
        // lists its files.
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    names.sort();
    return names;
}

// The first line names the topic database and the second the find database; further lines are not
// read. Both results are cleared first, so they are empty when the file cannot be opened. After a
// false return they may still hold what was read, so callers must go by the return value.
bool TLxDBUpdateStockMgr::ReadRequestUpdateDBFile(const QString& Name, QString& TopicDB, QString& FindDB)
{
    TopicDB.clear();
    FindDB.clear();
    const QString file = KesGetIOManager()->GetRequestUpdateDBFile(Name);
    if (file.isEmpty())
        return false;
    // The folder is shared by the suite's processes: only a request file of a trusted
    // owner is read.
    TOstFileStream stream(file, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"));
    stream.SetTrustedFileOnly(true);
    if (!stream.Open(1))
        return false;
    QStringList lines;
    QString line;
    while (lines.size() < 2 && !stream.GetEndOfFile() && stream.GetLastError() == 0) {
        // At the end of the file a read that returns 0 brought no line, so nothing is added.
        // Missing lines later come out of lines.value as empty strings, which makes the result
        // false.
        if (stream.ReadLine(line) == 0 && stream.GetEndOfFile())
            break;
        lines << line;
    }
    const bool read = stream.GetLastError() == 0;
    stream.Close(false);
    TopicDB = lines.value(0).trimmed();
    FindDB = lines.value(1).trimmed();
    return read && !TopicDB.isEmpty() && !FindDB.isEmpty();
}

namespace {

// Whether Path is the regular file Name + Suffix directly in a sub-folder of one of the
// manual database folders, or the copy of it that a synchronisation placed beside the
// request file, reached through no link.
bool IsManualDatabaseFile(const QString& Path, const QString& Name, const QString& Suffix)
{
    const QFileInfo file(Path);
    if (!file.isAbsolute() || file.fileName().compare(Name + Suffix, Qt::CaseInsensitive) != 0 || file.isSymLink()
        || !file.isFile())
        return false;
    const QFileInfo sub(file.absolutePath());
    if (sub.isSymLink() || !sub.isDir())
        return false;
    // canonicalFilePath is empty for a folder that does not exist. The empty tests here and below
    // keep two missing folders from counting as equal.
    const QString requests = QFileInfo(QFileInfo(KesGetIOManager()->GetRequestUpdateDBFile(Name)).absolutePath())
                                 .canonicalFilePath();
    if (!requests.isEmpty() && requests == sub.canonicalFilePath())
        return true;
    // The file must lie exactly one level below a manual folder. For name AB,
    // "<manuals>/X/AB-T.osql" passes, while "<manuals>/X/Y/AB-T.osql" fails because the parent of
    // its folder is X.
    const QString parent = QFileInfo(sub.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    for (const bool related : {true, false}) {
        const QString folder = QFileInfo(Folder(related, 1)).canonicalFilePath();
        if (!folder.isEmpty() && folder == parent)
            return true;
    }
    return false;
}

} // namespace

bool TLxDBUpdateStockMgr::NamesManualDatabases(const QString& Name, const QString& TopicDB, const QString& FindDB)
{
    return IsManualDatabaseFile(TopicDB, Name, QStringLiteral("-T.osql"))
           && IsManualDatabaseFile(FindDB, Name, QStringLiteral("-F.osql"));
}

bool TLxDBUpdateStockMgr::CheckRequestUpdateDBFile(const QString& Name, QString& TopicDB, QString& FindDB)
{
    return ReadRequestUpdateDBFile(Name, TopicDB, FindDB) && NamesManualDatabases(Name, TopicDB, FindDB);
}

bool TLxDBUpdateStockMgr::IsBusy() const
{
    return FSharedTaskRunning || KesDBUpdateIsBusy(FWorkList, FBusyCount);
}

// Does one step and returns at once, so the caller must keep calling. The result is true only when
// the gathering step queued something; handling an item returns false even if it succeeds. Force
// goes back to gathering from whatever state was reached and gives the current language's items
// priority.
bool TLxDBUpdateStockMgr::Run(bool Force, const TLxLanguageSelection& Selection)
{
    if (Force)
        FState = 0;
    TLxLanguageSelection selection = Selection;
    if (selection.Main == 0)
        KesReadRegLangID(selection);
    switch (FState) {
    case 0: {
        Log(QStringLiteral("Initialization run."));
        FWorkList.ResetItems(
            false, [](const QString& name) { return OstFileExists(KesGetIOManager()->GetRequestUpdateDBFile(name), 0); },
            [](const QString& name) { KesDeleteRequestUpdateDBFile(name); });
        // The scan runs once in the life of the object, not on each hourly round. It must come
        // before QueueRequestFiles, which picks up the request files it writes.
        if (!FLocalScanDone) {
            FLocalScanDone = true;
            ScanLocalFindDatabases();
        }
        const bool requests = QueueRequestFiles();
        const bool language = QueueCurrentLanguage(selection, Force);
        FState = 1;
        return requests || language;
    }
    case 1: {
        TLxDBUpdateItem* item = FWorkList.NextItem();
        if (!item) {
            FState = 2;
        } else if (item->Kind == lxukRebuild && !item->Name.isEmpty()) {
            ++FBusyCount;
            // Messages processed during the rebuild may lead to QueueSharedDocumentTasks, so its
            // next time is moved ahead first. It is set again afterwards, to count the gap from
            // the end of the rebuild.
            FNextSharedTaskTime = Now() + DuringRebuildGapMs;
            // Copied because the name is still needed after RemoveDone, when the item may no
            // longer be in the list.
            const QString name = item->Name;
            const bool ok = RebuildFindDatabase(item);
            FWorkList.RemoveDone();
            if (ok)
                QueueCurrentLanguage(selection, true);
            else
                KesPublishStagedManual(name, false, true);
            FNextSharedTaskTime = Now() + AfterRebuildGapMs;
            --FBusyCount;
        } else if (item->Kind == lxukPreRead) {
            CacheFindDatabase(item);
        }
        return false;
    }
    case 2:
        Log(QStringLiteral("Complete execution."));
        FRerunTime = Now() + 3600 * 1000;
        FState = 3;
        return false;
    default:
        if (Now() >= FRerunTime) {
            Log(QStringLiteral("Start re-run."));
            FWorkList.ClearItems();
            OstDeleteFile(FLogFile, 0);
            FState = 0;
        }
        return false;
    }
}

bool TLxDBUpdateStockMgr::QueueRequestFiles()
{
    bool added = false;
    // AddItem stands before the ||, so it is called for each name even after one was added. With
    // the operands swapped only the first new name would be queued.
    for (const QString& name : ListRequestUpdateDBFiles())
        added = FWorkList.AddItem(name, lxukRebuild, true) || added;
    return added;
}

void TLxDBUpdateStockMgr::ScanLocalFindDatabases()
{
    const QString manuals = Folder(true, 1);
    const QString finds = Folder(true, 3);
    Log(QStringLiteral("SearchLocalHaveToDoUpdateFindDatabase: Man=") + manuals + QStringLiteral(", Fnd=") + finds);
    for (const QString& folder : SubFolders(manuals))
        RequestMissingFindDatabases(manuals + folder + QLatin1Char('/'), finds);
}

// Writes a request for each manual find source that has neither a finished find database nor a
// waiting request. "AB-F.osql" is left alone if "AB-FX2.osql" or a request for AB exists;
// otherwise its request names AB-T.osql and AB-F.osql of the same folder.
void TLxDBUpdateStockMgr::RequestMissingFindDatabases(const QString& Folder, const QString& FindsFolder)
{
    const QString suffix = QStringLiteral("-F.osql");
    for (QString name : PlainFilesEndingWith(Folder, suffix)) {
        name = name.trimmed().toUpper();
        if (OstFileExists(FindsFolder + SubPath(name + QStringLiteral("-FX2.osql")), 0)
            || OstFileExists(KesGetIOManager()->GetRequestUpdateDBFile(name), 0))
            continue;
        Log(QStringLiteral("FirstFind Name=") + name + QStringLiteral(" (") + Folder + name + suffix + QLatin1Char(')'));
        KesGetIOManager()->WriteRequestUpdateDBFile(name, Folder + name + QStringLiteral("-T.osql"), Folder + name + suffix);
    }
}

bool TLxDBUpdateStockMgr::QueueCurrentLanguage(const TLxLanguageSelection& Selection, bool Priority)
{
    Log(QStringLiteral("SearchWakeUpDatabase - Check Language=") + KesLanguageSelectionToText(Selection));
    QStringList keys;
    FMaker->WarmUpCurLangDB(Selection, keys);
    const QString finds = Folder(false, 3);
    bool added = false;
    // The maker supplies the keys for the language, but only those whose find database is already
    // built are queued, since there is nothing to pre-read for the others.
    for (const QString& key : keys)
        if (OstFileExists(finds + SubPath(key + QStringLiteral("-FX2.osql")), 0))
            added = FWorkList.AddItem(key, lxukPreRead, Priority) || added;
    return added;
}

// Each way out deletes the request file, so a request that fails is not tried again on the next
// round. The item ends as lxukDone or lxukFailed, and only success queues the pre-read. The
// sources are tested for existence before their location, so a missing file gets its own log line.
bool TLxDBUpdateStockMgr::RebuildFindDatabase(TLxDBUpdateItem* Item)
{
    const QString name = Item->Name;
    QString t, f;
    if (!ReadRequestUpdateDBFile(name, t, f)) {
        Log(QStringLiteral("Request refused. Database=") + name + QStringLiteral(" (unreadable or untrusted request file)"));
        Item->Kind = lxukFailed;
        KesDeleteRequestUpdateDBFile(name);
        return false;
    }
    for (const QString& source : {f, t}) {
        if (!OstFileExists(source, 0)) {
            Item->Kind = lxukFailed;
            Log(QStringLiteral("File not exists. Database=") + name + QStringLiteral(" (") + KesEscapeControlChars(source)
                + QLatin1Char(')'));
            KesDeleteRequestUpdateDBFile(name);
            return false;
        }
    }
    // The lines choose files that are deleted and copied: only the manual's own databases.
    if (!NamesManualDatabases(name, t, f)) {
        Log(QStringLiteral("Request refused. Database=") + name + QStringLiteral(" (") + KesEscapeControlChars(t)
            + QStringLiteral(", ") + KesEscapeControlChars(f) + QLatin1Char(')'));
        Item->Kind = lxukFailed;
        KesDeleteRequestUpdateDBFile(name);
        return false;
    }
    Log(QStringLiteral("Update Find Database=") + name + QStringLiteral(" (") + f + QLatin1Char(')'));
    const QString w = KesGetIOManager()->GetDataRootDatabaseFolder() + name + QStringLiteral(".otmp");
    const QString x = Folder(true, 3) + SubPath(name + QStringLiteral("-FX2.osql"));
    const QString d = Folder(true, 2) + SubPath(name + QStringLiteral(".fdev"));
    MakeFolderOf(w);
    MakeFolderOf(x);
    MakeFolderOf(d);
    Log(QStringLiteral("- WorkFile=") + w);
    Log(QStringLiteral("- FindFile=") + x);
    Log(QStringLiteral("- DeviceFile==") + d);
    // A failed copy or build gets one more try, and each try starts by clearing what the last one
    // left. BuildOne marks the item lxukFailed, but a second try that succeeds overwrites this
    // with lxukDone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DeleteWithJournals(w);
        DeleteJournals(t);
        DeleteJournals(f);
        OstDeleteFile(d, 0);
        OstDeleteFile(x, 0);
        if (!OstCopyFile(f, w, false, true, 1))
            continue;
        OstProcessMessages(0);
        if (BuildOne(Item, t, d, x, w, f)) {
            Item->Kind = lxukDone;
            break;
        }
    }
    const bool ok = Item->Kind == lxukDone;
    if (Item->Kind != lxukDone && Item->Kind != lxukPreRead) {
        Log(QStringLiteral("Error Update Database=") + name);
        Item->Kind = lxukFailed;
        KesDeleteRequestUpdateDBFile(name);
    }
    DeleteWithJournals(w);
    DeleteJournals(t);
    DeleteJournals(f);
    if (ok) {
        // The rebuilt manual becomes a pre-read item.
        FWorkList.AddItem(name, lxukPreRead, false);
        KesDeleteRequestUpdateDBFile(name);
    }
    return ok;
}

// Builds in W and puts the outcome at X, with the filter list at D. True means that the build and
// the move both succeeded; otherwise the item is marked as failed. W is gone afterwards in either
// case, so a new try needs a new copy of F.
bool TLxDBUpdateStockMgr::BuildOne(TLxDBUpdateItem* Item, const QString& T, const QString& D, const QString& X,
                                   const QString& W, const QString& F)
{
    Log(QStringLiteral("DBUpdate Start:") + FileNameOf(F) + QStringLiteral(" -> ") + FileNameOf(X));
    const qint64 start = NowMs();
    QString filters;
    bool ok = FMaker->Build(T, F, filters, W);
    const QString level = QStringLiteral("(Max Level=") + QString::number(FMaker->GetMaxLevel()) + QStringLiteral(") ");
    if (!ok && !FMaker->GetErrorText().isEmpty())
        Log(QStringLiteral("[Database] ") + Shortened(FMaker->GetErrorText()));
    bool moved = false;
    if (ok) {
        const QString staged = D + QStringLiteral(".w$$");
        OstWriteTextFile(staged, filters, ostfeAnsi, false, false, 1);
        // From another folder the work file is first copied beside X under a temporary name, then
        // renamed. X thus does not appear under its final name while the copy is still being
        // written. Within one folder a single rename is enough.
        if (QFileInfo(X).path().compare(QFileInfo(W).path(), Qt::CaseInsensitive) != 0)
            moved = OstCopyFile(W, X + QStringLiteral(".$$$"), false, true, 1)
                    && OstRenameFile(X + QStringLiteral(".$$$"), X, true, 1);
        else
            moved = OstRenameFile(W, X, true, 1);
        OstRenameFile(staged, D, true, 1);
        // After a successful rename these names no longer exist; the deletes matter when a copy or
        // rename failed.
        OstDeleteFile(staged, 0);
        OstDeleteFile(X + QStringLiteral(".$$$"), 0);
    }
    OstDeleteFile(W, 0);
    QString line;
    if (ok && moved) {
        line = QStringLiteral("DBUpdate Success: ") + level + FileNameOf(X);
    } else if (ok) {
        line = QStringLiteral("Rename Error: ") + level + FileNameOf(X);
        Item->Kind = lxukFailed;
    } else {
        line = QStringLiteral("Update Error: ") + level + FileNameOf(F);
        Item->Kind = lxukFailed;
    }
    Log(line + QStringLiteral(" (time=") + KesFormatElapsed(start, NowMs()) + QLatin1Char(')'));
    return ok && moved;
}

// Each path moves the item out of lxukPreRead, so the same item does not come up as fresh work
// again. A missing filter file is restored from the finished database before the pre-read.
void TLxDBUpdateStockMgr::CacheFindDatabase(TLxDBUpdateItem* Item)
{
    const QString x = Folder(false, 3) + SubPath(Item->Name + QStringLiteral("-FX2.osql"));
    if (!OstFileExists(x, 0)) {
        Item->Kind = lxukPreReadSkipped;
        return;
    }
    Log(QStringLiteral("Cache Find Database=") + Item->Name);
    const QString d = Folder(true, 2) + SubPath(Item->Name + QStringLiteral(".fdev"));
    if (!OstFileExists(d, 0)) {
        Log(QStringLiteral("Update Filter File - ") + FileNameOf(d));
        QString filters;
        FMaker->ReadFilterList(x, filters);
        MakeFolderOf(d);
        OstWriteTextFile(d, filters, ostfeAnsi, false, false, 1);
    }
    const QString taskData = KesGetIOManager()->GetTaskDataFolder();
    // A database below the task data folder is not pre-read and ends as lxukPreReadSkipped.
    if (!x.startsWith(taskData, Qt::CaseInsensitive)) {
        Log(QStringLiteral("Pre-read Database - ") + x);
        FMaker->PreRead(x, true, false);
        Item->Kind = lxukPreReadDone;
    }
    if (Item->Passes == 0)
        Item->Passes = 1;
    if (Item->Kind != lxukPreReadDone)
        Item->Kind = lxukPreReadSkipped;
}

// The flag turns away a nested call and makes IsBusy true meanwhile. Exceptions are swallowed so
// that the flag is cleared in any event; the step sets its next time before the work, so a failed
// one waits for the gap too.
void TLxDBUpdateStockMgr::QueueSharedDocumentTasks(const TLxLanguageSelection& Selection)
{
    if (FSharedTaskRunning)
        return;
    FSharedTaskRunning = true;
    try {
        QueueSharedDocumentTasksStep(Selection);
    } catch (...) {
    }
    FSharedTaskRunning = false;
}

void TLxDBUpdateStockMgr::QueueSharedDocumentTasksStep(const TLxLanguageSelection& Selection)
{
    TLxFovIOManager* io = KesGetIOManager();
    const TLxFolReferParam* param = io->GetParam(0);
    if (!param || !param->IsUserDataShared(ludkEXTENDED) || Now() < FNextSharedTaskTime)
        return;
    FNextSharedTaskTime = Now() + SharedTaskGapMs;
    // The marker time is read before the folders are walked and handed back at the end, so the
    // deletion is limited to what was marked by then. The marker stays if nothing was queued or
    // the service did not answer 1, and a later call tries again.
    std::uint64_t markerTime = 0;
    if (!io->GetConvertMarkerTime(markerTime) || !KesIsExecutedDatShareSrv()
        || KesQueryDataShareBusyState(recmAST_EXTENDED, FOwnerWindow) != 5)
        return;
    TLxFovAsyncTaskCommandCollection* tasks = io->GetAsyncTaskCommands(ludkEXTENDED);
    if (!tasks)
        return;
    OstDeleteFile(tasks->GetTaskFilePath(), 0);
    const QString related = io->GetRelatedFolder();
    const QString finds = Folder(true, 3);
    int count = 0;
    for (const QString& folder : SubFolders(related))
        count += QueueRelatedFolderTasks(Selection, related + folder + QLatin1Char('/'), finds + folder + QLatin1Char('/'));
    if (count > 0) {
        Log(QStringLiteral("KesDatShareSendMessage[recmAST_EXTENDED] Count=") + QString::number(count));
        if (KesDatShareSendMessage(recmAST_EXTENDED, KesDatSrvReqRequest, win::LPARAM(FOwnerWindow), false, false) == 1)
            io->DeleteConvertMarkerUpTo(markerTime);
    }
    // Set a second time so that the gap counts from the end of the walk, however long it took.
    FNextSharedTaskTime = Now() + SharedTaskGapMs;
}

int TLxDBUpdateStockMgr::QueueRelatedFolderTasks(const TLxLanguageSelection& Selection, const QString& RelatedFolder,
                                                 const QString& FindsFolder)
{
    TLxFovAsyncTaskCommandCollection* tasks = KesGetIOManager()->GetAsyncTaskCommands(ludkEXTENDED);
    if (!tasks)
        return 0;
    const win::DWORD language = KesSelectionMainLangId(Selection, false);
    int count = 0;
    // A document is queued only if its find database exists in the sub-folder of the same name:
    // "R1/DOC5.oxml" needs "R1/DOC5-FX2.osql" under the find folder. The count covers only
    // commands that AppendCommand accepted, and the caller sends no message when the sum is 0.
    for (const QString& name : PlainFilesEndingWith(RelatedFolder, QStringLiteral(".oxml"))) {
        if (OstFileExists(FindsFolder + name + QStringLiteral("-FX2.osql"), 0)
            && tasks->AppendCommand(ratcDOC, language, name, QString(), QString(), QString(), QString(), QString(),
                                    QString(), QString(), 0))
            ++count;
    }
    return count;
}
