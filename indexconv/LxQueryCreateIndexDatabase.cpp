/*
 * Opens or creates the index database, brings its view version up to date, adds converted manuals
 * to it and publishes staged manual files to the shared folders. CreateIndexDatabase is the common
 * way in: it checks access, loads the SQLite engine and the version, and reports failures to a
 * window through KesSendConvertResult. QueryCreateIndexDatabase runs the update on the database it
 * gets from there, while AppendDBManual works on one its caller has already opened. The log file
 * names are shared state behind one mutex.
 */
#include "LxQueryCreateIndexDatabase.h"

#include "LxDBIndexLangUpdateDatabse.h"
#include "LxTarnixXml.h"

#include "LxDBIndexDatabseBase.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinTime.h"
#include "WinWindows.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Guards the three strings below. QMutex is not recursive by default, so code that holds it must
// not call a function here that locks it again.
QMutex g_lock;
QString g_hostLog;
// The default log in force when QueryCreateIndexDatabase started; KesLogToIndexLog sets it again
// after each line.
QString g_savedDefaultLog;
QString g_indexLog;

void Log(const QString& Text)
{
    OstWriteLog(Text, QString(), false, false, KesLogSizeLimit);
}

QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

bool DocumentsShared()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io && io->GetParam(0) && io->GetParam(0)->IsSharedFor(1);
}

QString FolderOf(const QString& File)
{
    return OstIncludeTrailingBackslash(QFileInfo(File).path());
}

} // namespace

void KesSetHostLogFile(const QString& FileName)
{
    QMutexLocker lock(&g_lock);
    g_hostLog = FileName;
}

QString KesGetHostLogFile()
{
    QMutexLocker lock(&g_lock);
    return g_hostLog;
}

void KesWriteHostLog(const QString& Text)
{
    // Works on a copy of the name, so the mutex is not held while the file is written. An empty
    // name switches the host log off.
    const QString file = KesGetHostLogFile();
    // Lines name packages, folders and models from outside: each stays one line.
    if (!file.isEmpty())
        OstWriteLog(KesEscapeControlChars(Text), file, true, false, KesLogSizeLimit);
}

// Only a wait on one existing window returns that window's answer; the other paths return 0
// without waiting for the receiver. With Wnd 0 the message is posted to the viewer windows, and
// Wait has no effect.
win::LRESULT KesSendConvertResult(win::HWND Wnd, std::uint32_t WParam, std::int32_t Index, std::int32_t LParam, bool Wait)
{
    const win::UINT msg = KesMsgLxDbConvResMessage();
    if (msg == 0)
        return 0;
    // Index goes into the high 16 bits and LParam into the low ones: Index 2 and LParam 5 give
    // 131077. LParam should stay within 0 to 65535, since a larger or negative value changes the
    // index part. The unsigned arithmetic keeps a large Index from overflowing a signed integer.
    const auto l = win::LPARAM(std::int32_t(std::uint32_t(LParam) + std::uint32_t(Index) * 65536u));
    if (Wnd == 0) {
        KesPostToViewerWindows(0, msg, WParam, l);
        return 0;
    }
    if (Wnd == win::HWND_BROADCAST) {
        win::SendNotifyMessage(Wnd, msg, WParam, l);
        return 0;
    }
    if (!win::IsWindow(Wnd))
        return 0;
    if (Wait)
        return win::SendMessage(Wnd, msg, WParam, l);
    win::SendNotifyMessage(Wnd, msg, WParam, l);
    return 0;
}

// Returns null on every failure, exceptions included; the message code tells the window why: 104
// for no path, 105 for tables that could not be made, 106 for a file without the manual table and
// 107 for another version. An access check that fails or an exception sends nothing.
std::unique_ptr<TLxDBIndexDatabseConv> CreateIndexDatabase(win::HWND NotifyWnd, bool ReportCorrupt, const QString& FileName,
                                                           bool ForLangUpdate, const QString& EngineFolder)
{
    try {
        if (!KesCheckSharedFolderAccess(1, 0, false))
            return nullptr;
        TLxFovIOManager* io = KesGetIOManager();
        // A given FileName wins over the configured index; without an IO manager the path stays
        // empty and is reported as not found.
        const QString path = !FileName.isEmpty() ? FileName : (io ? io->GetIndexDatabaseFileName(false, 0) : QString());
        if (path.isEmpty()) {
            Log(QStringLiteral("Not Find Database - ") + Quoted(QStringLiteral("folindex.osql")));
            KesSendConvertResult(NotifyWnd, 104, 0, 0, false);
            return nullptr;
        }
        OstLoadSQLiteLibrary(EngineFolder);
        Log(QStringLiteral("CreateIndexDatabase - TLxDBIndexDatabseConv.Create(") + Quoted(path) + QStringLiteral(");"));
        std::unique_ptr<TLxDBIndexDatabseConv> db;
        // QueryCreateIndexDatabase casts the result to this derived class, so it must be the one
        // created here when ForLangUpdate is set.
        if (ForLangUpdate)
            db = std::make_unique<TLxDBIndexLangUpdateDatabse>(path);
        else
            db = std::make_unique<TLxDBIndexDatabseConv>(path);
        // Relies on the constructor above not creating the file; otherwise a new database would
        // skip CreateTables and be taken for a corrupt one.
        if (!OstFileExists(path, 1)) {
            Log(QStringLiteral("CreateIndexDatabase - CreateTables"));
            QString prepared;
            KesPrepareFilePath(path, true, 0, prepared);
            if (!db->CreateTables()) {
                Log(QStringLiteral("Failure Make Database - ") + Quoted(path));
                KesSendConvertResult(NotifyWnd, 105, 0, 0, false);
                return nullptr;
            }
            return db;
        }
        if (db->HasManualTable()) {
            TLxDBIndexVersionTable* version = db->GetVersionTable();
            version->ReadOneRecordRetry();
            // The version must match exactly: an older and a newer database are both refused.
            if (version->GetVersion() != LX_INDEX_DB_VERSION) {
                Log(QStringLiteral("Failure Mismatch Version Database - DB=") + QString::number(version->GetVersion())
                    + QStringLiteral("/CONV=") + QString::number(LX_INDEX_DB_VERSION) + QLatin1Char(' ') + Quoted(path));
                KesSendConvertResult(NotifyWnd, 107, 0, 0, false);
                return nullptr;
            }
            return db;
        }
        Log(QStringLiteral("Is Corrupted Database -") + Quoted(path));
        if (ReportCorrupt)
            KesSendConvertResult(NotifyWnd, 106, 0, 0, true);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Copies the eight files of a manual from the staging folders to the shared ones, or with
// DiscardOnly just deletes the staged ones. Without shared documents there is nothing to publish,
// which counts as success.
bool KesPublishStagedManual(const QString& ManualKey, bool RemoveStaged, bool DiscardOnly)
{
    if (!DocumentsShared())
        return true;
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    if (!KesCheckSharedFolderAccess(1, 0, false))
        return false;
    TLxFovIOManager* io = KesGetIOManager();
    struct File {
        int kind;
        QString name;
        bool prepare;
    };
    const QString fx2 = ManualKey + QStringLiteral("-FX2.osql");
    // The loop below depends on this order: entries 0 to 4 are the ones RemoveStaged may delete,
    // and 4 and 7 trigger the folder clean-up. The prepare flag is set on the first file of each
    // kind, so its target folder is made before the others of that kind are copied.
    const File files[] = {{1, ManualKey + QStringLiteral(".oxml"), true},  {1, ManualKey + QStringLiteral("-T.osql"), false},
                          {1, ManualKey + QStringLiteral("-C.osql"), false}, {4, ManualKey + QStringLiteral(".pdf"), true},
                          {1, ManualKey + QStringLiteral("-F.osql"), false}, {2, ManualKey + QStringLiteral(".fdev"), true},
                          {2, ManualKey + QStringLiteral("-FX2.fdev"), false}, {3, fx2, true}};
    int count = 0;
    try {
        for (int i = 0; i < 8; ++i) {
            const File& f = files[i];
            const QString sub = TLxFovIOManager::GetManualSubPath(f.name);
            if (sub.isEmpty())
                break;
            const QString staged = io->GetDatabaseFolder(true, f.kind, false, 0) + sub;
            const QString shared = io->GetDatabaseFolder(false, f.kind, true, 0) + sub;
            if (!OstFileExists(staged, 1)) {
                // A file that was never staged counts as done, so a manual without optional files
                // can still reach the full count.
                ++count;
            } else if (DiscardOnly) {
                OstDeleteFile(staged, 0);
            } else {
                if (f.prepare) {
                    QString prepared;
                    KesPrepareFilePath(shared, true, 2, prepared);
                }
                const bool manualFile = i < 5;
                const bool copied = io->SafeCopyFile(staged, shared, 2);
                // For kind 4 a failed copy is accepted when the shared folder already holds the
                // file.
                if (copied || (f.kind == 4 && OstFileExists(shared, 0))) {
                    ++count;
                    if (RemoveStaged && manualFile)
                        OstDeleteFile(staged, 0);
                }
            }
            // Entry 4 is the last file of kind 1, so its staging folder can go only now.
            if (i == 4 && (RemoveStaged || DiscardOnly))
                OstRemoveDirectory(FolderOf(io->GetDatabaseFolder(true, 1, false, 0) + TLxFovIOManager::GetManualSubPath(files[0].name)), 0);
            if (i == 7 && DiscardOnly) {
                OstRemoveDirectory(FolderOf(io->GetDatabaseFolder(true, 2, false, 0) + TLxFovIOManager::GetManualSubPath(files[5].name)), 0);
                OstRemoveDirectory(FolderOf(io->GetDatabaseFolder(true, 3, false, 0) + sub), 0);
            }
        }
    } catch (...) {
    }
    if (!RemoveStaged && !DiscardOnly)
        io->WriteConvertUpdateFile();
    // All eight must be copied or absent: five copied and three not staged give 8, while one
    // failed copy gives 7 and false. A discard reports success regardless of the count.
    return count > 7 || DiscardOnly;
}

QString KesGetIndexLogFileName()
{
    QMutexLocker lock(&g_lock);
    // The name is worked out and its path prepared once, then reused. Without an IO manager
    // nothing is stored, so a later call tries again.
    if (g_indexLog.isEmpty()) {
        TLxFovIOManager* io = KesGetIOManager();
        if (!io)
            return QString();
        g_indexLog = io->GetLogsFolder() + QStringLiteral("folindex.log");
        QString prepared;
        KesPrepareFilePath(g_indexLog, true, 2, prepared);
    }
    return g_indexLog;
}

// Handed to the update's Execute as its log callback. The default log is set again even for an
// empty text.
void KesLogToIndexLog(const QString& Text)
{
    if (!Text.isEmpty())
        OstWriteLog(Text, KesGetIndexLogFileName(), false, false, KesLogSizeLimit);
    QString saved;
    {
        QMutexLocker lock(&g_lock);
        saved = g_savedDefaultLog;
    }
    OstSetDefaultLogFile(saved);
}

// True only when a new view version was written. False therefore also covers a database that was
// already current, not just a failure.
bool QueryCreateIndexDatabase(bool ResetLog, const QString& FileName, const QString& EngineFolder, bool Option)
{
    Log(QStringLiteral("QueryCreateIndexDatabase - Start"));
    // Unloads the engine so that CreateIndexDatabase can load it from EngineFolder.
    OstFreeSQLiteLibrary();
    bool result = false;
    const QString defaultLog = OstGetDefaultLogFile();
    try {
        std::unique_ptr<TLxDBIndexDatabseConv> db = CreateIndexDatabase(0, true, FileName, true, EngineFolder);
        auto* update = dynamic_cast<TLxDBIndexLangUpdateDatabse*>(db.get());
        if (!update) {
            Log(QStringLiteral("Not Create Index Database"));
        } else {
            Log(QStringLiteral("QueryCreateIndexDatabase - ") + update->GetFileName());
            TLxDBIndexVersionTable* version = update->GetVersionTable();
            version->ReadOneRecordRetry();
            Log(QStringLiteral("QueryCreateIndexDatabase - DatabaseVer(%1) ProductVer(%2)")
                    .arg(version->GetViewVersion())
                    .arg(LX_INDEX_DB_VIEW_VERSION));
            {
                // Must be stored before Execute, because the callback sets the default log to this
                // value after each line.
                QMutexLocker lock(&g_lock);
                g_savedDefaultLog = defaultLog;
            }
            if (ResetLog)
                OstDeleteFile(KesGetIndexLogFileName(), 0);
            const bool same = version->GetViewVersion() == LX_INDEX_DB_VIEW_VERSION;
            bool seriesUpdated = false;
            update->Execute(!same, Option, ResetLog, KesLogToIndexLog, seriesUpdated);
            // A repair that did not commit keeps the old stamp, so the next start tries it again.
            if (!same && !update->RepairLeftUndone())
                result = version->WriteVersion(true, 0);
        }
    } catch (...) {
        result = false;
    }
    // Reached after an exception too, so the caller gets its default log back on every path.
    OstSetDefaultLogFile(defaultLog);
    Log(QStringLiteral("QueryCreateIndexDatabase - End"));
    return result;
}

// A missing Source is a failure when Strict and a success otherwise, which lets callers count
// optional files as done. Strict also goes into the file check and the copy as their mode.
bool KesCopyIfExists(const QString& Source, const QString& Dest, bool Strict)
{
    const win::BYTE rm = Strict ? 1 : 0;
    if (!OstFileExists(Source, rm))
        return !Strict;
    QString prepared;
    KesPrepareFilePath(Dest, false, 2, prepared);
    TLxFovIOManager* io = KesGetIOManager();
    return io && io->SafeCopyFile(Source, Dest, rm);
}

// Replaces one manual in the index and in the data folders below DestRoot. The source files are
// checked and read before anything is changed, then the old rows and files go, the new files are
// copied with the database closed, and the new rows are inserted last.
bool AppendDBManual(const TLxDBIndexManualRecord* Record, TLxDBIndexDatabseConv* Conv, const QString& SourceRoot,
                    const QString& DestRoot, const QString& SyncRoot)
{
    if (!Record || !Conv || !KesIsSafeManualKey(Record->Model, Record->Version))
        return false;
    const QString name = KesBuildManualKey(Record->Model, Record->Version);
    if (name.isEmpty())
        return false;
    const auto sub = [](const QString& file) { return TLxFovIOManager::GetManualSubPath(file); };
    const QString d = QStringLiteral("Folvane/") + sub(name + QStringLiteral(".oxml"));
    const QString t = QStringLiteral("Folvane/") + sub(name + QStringLiteral("-T.osql"));
    const QString c = QStringLiteral("Folvane/") + sub(name + QStringLiteral("-C.osql"));
    const QString f = QStringLiteral("Folvane/") + sub(name + QStringLiteral("-F.osql"));
    const QString p = QStringLiteral("pdf/") + sub(name + QStringLiteral(".pdf"));
    const QString v = QStringLiteral("devices/") + sub(name + QStringLiteral(".fdev"));
    const QString x = QStringLiteral("devices/") + sub(name + QStringLiteral("-FX2.fdev"));
    const QString y = QStringLiteral("finds/") + sub(name + QStringLiteral("-FX2.osql"));
    const QString model = Quoted(Record->Model);
    try {
        // These four files are required; the others may be missing.
        for (const QString& rel : {d, t, c, f}) {
            if (!OstFileExists(SourceRoot + rel, 1))
                return false;
        }
        TLxTarnixXml tarnix;
        // Read before the old manual is dropped, so an unreadable document leaves the index and
        // the files as they were.
        if (!tarnix.LoadFromManualRecord(Record, SourceRoot + d))
            return false;
        std::int32_t number = 0;
        QString foundKey;
        const std::int32_t id = Conv->GetManualTable()->GetManualIDNumber(Record->Model, 0, number, foundKey, false);
        if (id > 0) {
            if (!Conv->DropManualRows(id, true)) {
                KesWriteHostLog(QStringLiteral("AppendDBManual: Failure Delete Manual - ") + model);
                return false;
            }
            // Files are deleted only when the model's old entry has the same key, so those of
            // another version stay. Without this step an optional file that the new manual lacks
            // would remain from the old one.
            if (foundKey.compare(name, Qt::CaseInsensitive) == 0) {
                for (const QString& rel : {d, t, c, f, y, v, x})
                    OstDeleteFile(DestRoot + rel, 0);
                KesDeleteFileVariants(DestRoot + p, false, 0);
            }
        }
        Conv->Close();
        int copied = 0;
        for (const QString& rel : {d, t, c, f})
            copied += KesCopyIfExists(SourceRoot + rel, DestRoot + rel, true) ? 1 : 0;
        copied += KesCopyIfExists(SourceRoot + p, DestRoot + p, false) ? 1 : 0;
        // Four required files and the pdf make 5. A missing pdf counts as copied, so a lower sum
        // means that a copy really failed.
        if (copied < 5)
            return false;
        for (const QString& rel : {y, v, x, p})
            copied += KesCopyIfExists(SourceRoot + rel, DestRoot + rel, false) ? 1 : 0;
        for (const QString& rel : {y, v, x})
            copied += KesCopyIfExists(SourceRoot + rel, SyncRoot + rel, false) ? 1 : 0;
        if (copied < 11)
            return false;
        if (!Conv->OpenWrite(false)) {
            KesWriteHostLog(QStringLiteral("AppendDBManual: Failure Write Open Database - ") + Quoted(Conv->GetFileName()));
            return false;
        }
        struct Step {
            const char* what;
            bool (TLxTarnixXml::*insert)(TLxDBIndexDatabseConv*);
        };
        // The id looked up before the rows were dropped is passed on to the insert.
        bool done = tarnix.InsertManual(Conv, id, win::Now());
        const char* failed = done ? nullptr : "Manual";
        const Step steps[] = {{"Category", &TLxTarnixXml::InsertCategories}, {"Joins", &TLxTarnixXml::InsertJoins},
                              {"Illusts", &TLxTarnixXml::InsertIllusts},     {"Series", &TLxTarnixXml::InsertSeries},
                              {"Master", &TLxTarnixXml::InsertMaster}};
        // The steps run in table order and stop at the first failure, whose name goes into the
        // host log.
        for (const Step& s : steps) {
            if (!done)
                break;
            done = (tarnix.*s.insert)(Conv);
            if (!done)
                failed = s.what;
        }
        // Closed before the result is judged, so success and failure both leave the database
        // closed.
        Conv->Close();
        if (!done) {
            KesWriteHostLog(QStringLiteral("AppendDBManual: Failure Insert ") + QLatin1String(failed) + QLatin1Char(' ')
                            + Conv->GetFileName() + QStringLiteral(" - ") + model);
            return false;
        }
        KesWriteHostLog(QStringLiteral("AppendDBManual: Success Convert - ") + model);
        return true;
    } catch (...) {
        Conv->Close();
        return false;
    }
}
