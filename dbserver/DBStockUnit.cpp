#include "DBStockUnit.h"

#include "LxConvIndexUtl.h"
#include "kesLxDBFindXMaker.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

constexpr qint64 kLogLimit = 20480000;
constexpr win::DWORD kEntries = 0x3F;

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString FileNameOf(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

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

} // namespace

QString KesFormatElapsed(qint64 StartMs, qint64 EndMs)
{
    const qint64 seconds = std::max<qint64>(0, (EndMs - StartMs) / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TLxDBUpdateStockMgr::TLxDBUpdateStockMgr() : FMaker(std::make_unique<TLxDBFindXDatabseMaker>())
{
    FLogFile = KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log");
    FMaker->SetAbortCallback([this] { return QueryAbort(); });
}

TLxDBUpdateStockMgr::~TLxDBUpdateStockMgr() = default;

void TLxDBUpdateStockMgr::Log(const QString& Text)
{
    if (!FLogStarted) {
        FLogStarted = true;
        OstDeleteFile(FLogFile, 0);
    }
    OstWriteLog(Text, FLogFile, true, false, kLogLimit);
}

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
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    names.sort();
    return names;
}

bool TLxDBUpdateStockMgr::ReadRequestUpdateDBFile(const QString& Name, QString& TopicDB, QString& FindDB)
{
    TopicDB.clear();
    FindDB.clear();
    QString text;
    if (!OstReadTextFile(KesGetIOManager()->GetRequestUpdateDBFile(Name), text, ostfeUtf8Bom, 1))
        return false;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    TopicDB = lines.value(0).trimmed();
    FindDB = lines.value(1).trimmed();
    return !TopicDB.isEmpty() && !FindDB.isEmpty();
}

bool TLxDBUpdateStockMgr::IsBusy() const
{
    return KesDBUpdateIsBusy(FWorkList, FBusyCount);
}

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
            const QString name = item->Name;
            const bool ok = RebuildFindDatabase(item);
            FWorkList.RemoveDone();
            if (ok)
                QueueCurrentLanguage(selection, true);
            else
                KesPublishStagedManual(name, false, true);
            --FBusyCount;
        } else if (item->Kind == lxukPreRead) {
            CacheFindDatabase(item);
        }
        return false;
    }
    case 2:
        Log(QStringLiteral("Complete execution."));
        FRerunTime = NowMs() + 3600 * 1000;
        FState = 3;
        return false;
    default:
        if (NowMs() >= FRerunTime) {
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
    for (const QString& name : ListRequestUpdateDBFiles())
        added = FWorkList.AddItem(name, lxukRebuild, true) || added;
    return added;
}

void TLxDBUpdateStockMgr::ScanLocalFindDatabases()
{
    const QString manuals = Folder(true, 1);
    const QString finds = Folder(true, 3);
    Log(QStringLiteral("SearchLocalHaveToDoUpdateFindDatabase: Man=") + manuals + QStringLiteral(", Fnd=") + finds);
    TOstSearchRec rec;
    QStringList folders;
    win::DWORD error = OstFindFirst(manuals + QStringLiteral("*"), kEntries, rec, 0);
    while (error == 0) {
        if ((rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) && rec.Name != QLatin1String(".") && rec.Name != QLatin1String(".."))
            folders << rec.Name;
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    for (const QString& folder : folders)
        RequestMissingFindDatabases(manuals + folder + QLatin1Char('/'), finds);
}

void TLxDBUpdateStockMgr::RequestMissingFindDatabases(const QString& Folder, const QString& FindsFolder)
{
    const QString suffix = QStringLiteral("-F.osql");
    TOstSearchRec rec;
    QStringList names;
    win::DWORD error = OstFindFirst(Folder + QLatin1Char('*') + suffix, kEntries, rec, 0);
    while (error == 0) {
        if (!(rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM
                          | win::FILE_ATTRIBUTE_VOLUME_LABEL | win::FILE_ATTRIBUTE_REPARSE_POINT))
            && rec.Name.endsWith(suffix, Qt::CaseInsensitive))
            names << rec.Name.chopped(suffix.size()).trimmed().toUpper();
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    for (const QString& name : names) {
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
    for (const QString& key : keys)
        if (OstFileExists(finds + SubPath(key + QStringLiteral("-FX2.osql")), 0))
            added = FWorkList.AddItem(key, lxukPreRead, Priority) || added;
    return added;
}

bool TLxDBUpdateStockMgr::RebuildFindDatabase(TLxDBUpdateItem* Item)
{
    const QString name = Item->Name;
    QString t, f;
    if (!ReadRequestUpdateDBFile(name, t, f)) {
        Item->Kind = lxukFailed;
        KesDeleteRequestUpdateDBFile(name);
        return false;
    }
    for (const QString& source : {f, t}) {
        if (!OstFileExists(source, 0)) {
            Item->Kind = lxukFailed;
            Log(QStringLiteral("File not exists. Database=") + name + QStringLiteral(" (") + source + QLatin1Char(')'));
            KesDeleteRequestUpdateDBFile(name);
            return false;
        }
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

bool TLxDBUpdateStockMgr::BuildOne(TLxDBUpdateItem* Item, const QString& T, const QString& D, const QString& X,
                                   const QString& W, const QString& F)
{
    Log(QStringLiteral("DBUpdate Start:") + FileNameOf(F) + QStringLiteral(" -> ") + FileNameOf(X));
    const qint64 start = NowMs();
    QString filters;
    bool ok = FMaker->Build(T, F, filters, W);
    const QString level = QStringLiteral("(Max Level=") + QString::number(FMaker->GetMaxLevel()) + QStringLiteral(") ");
    if (!ok && !FMaker->GetErrorText().isEmpty())
        Log(QStringLiteral("[Database] ") + FMaker->GetErrorText());
    bool moved = false;
    if (ok) {
        const QString staged = D + QStringLiteral(".w$$");
        OstWriteTextFile(staged, filters, ostfeAnsi, false, false, 1);
        if (QFileInfo(X).path().compare(QFileInfo(W).path(), Qt::CaseInsensitive) != 0)
            moved = OstCopyFile(W, X + QStringLiteral(".$$$"), false, true, 1)
                    && OstRenameFile(X + QStringLiteral(".$$$"), X, true, 1);
        else
            moved = OstRenameFile(W, X, true, 1);
        OstRenameFile(staged, D, true, 1);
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
