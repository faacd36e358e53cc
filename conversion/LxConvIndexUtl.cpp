#include "LxConvIndexUtl.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

namespace {

constexpr std::int64_t kLogLimit = 20480000;
QString g_hostLog;

void Log(const QString& Text)
{
    OstWriteLog(Text, QString(), false, false, kLogLimit);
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

} // namespace

void KesSetHostLogFile(const QString& FileName)
{
    g_hostLog = FileName;
}

QString KesGetHostLogFile()
{
    return g_hostLog;
}

void KesWriteHostLog(const QString& Text)
{
    if (!g_hostLog.isEmpty())
        OstWriteLog(Text, g_hostLog, true, false, kLogLimit);
}

win::LRESULT KesSendConvertResult(win::HWND Wnd, std::uint32_t WParam, std::int32_t Index, bool Wait, std::int32_t LParam)
{
    const win::UINT msg = KesMsgLxDbConvResMessage();
    if (msg == 0)
        return 0;
    const auto l = win::LPARAM(std::int32_t(std::uint32_t(LParam) + std::uint32_t(Index) * 65536u));
    if (Wnd == 0) {
        for (win::HWND w : win::TopLevelWindows()) {
            if (win::GetClassName(w) == QStringLiteral("TKesLXReader000"))
                win::PostMessage(w, msg, WParam, l);
        }
        return 0;
    }
    if (!win::IsWindow(Wnd))
        return 0;
    if (Wait)
        return win::SendMessage(Wnd, msg, WParam, l);
    win::SendNotifyMessage(Wnd, msg, WParam, l);
    return 0;
}

std::unique_ptr<TLxDBIndexDatabseConv> CreateIndexDatabase(win::HWND NotifyWnd, bool ReportCorrupt, const QString& FileName)
{
    try {
        if (!KesCheckSharedFolderAccess(1, 0, false))
            return nullptr;
        TLxFovIOManager* io = KesGetIOManager();
        const QString path = !FileName.isEmpty() ? FileName : (io ? io->GetIndexDatabaseFileName(false, 0) : QString());
        if (path.isEmpty()) {
            Log(QStringLiteral("Not Find Database - ") + Quoted(path));
            KesSendConvertResult(NotifyWnd, 104, 0, false, 0);
            return nullptr;
        }
        OstLoadSQLiteLibrary(QString());
        Log(QStringLiteral("CreateIndexDatabase - TLxDBIndexDatabseConv.Create(") + Quoted(path) + QStringLiteral(");"));
        auto db = std::make_unique<TLxDBIndexDatabseConv>(path);
        if (!OstFileExists(path, 1)) {
            Log(QStringLiteral("CreateIndexDatabase - CreateTables"));
            QString prepared;
            KesPrepareFilePath(path, true, 0, prepared);
            if (!db->CreateTables()) {
                Log(QStringLiteral("Failure Make Database - ") + Quoted(path));
                KesSendConvertResult(NotifyWnd, 105, 0, false, 0);
                return nullptr;
            }
            return db;
        }
        if (db->HasManualTable()) {
            TLxDBIndexVersionTable* version = db->GetVersionTable();
            version->ReadOneRecordRetry();
            if (version->GetVersion() != LX_INDEX_DB_VERSION) {
                Log(QStringLiteral("Failure Mismatch Version Database - DB=") + QString::number(version->GetVersion())
                    + QStringLiteral("/CONV=") + QString::number(LX_INDEX_DB_VERSION) + QLatin1Char(' ') + Quoted(path));
                KesSendConvertResult(NotifyWnd, 107, 0, false, 0);
                return nullptr;
            }
            return db;
        }
        Log(QStringLiteral("Is Corrupted Database -") + Quoted(path));
        if (ReportCorrupt)
            KesSendConvertResult(NotifyWnd, 106, 0, true, 0);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool KesPublishStagedManual(const QString& ManualKey, bool RemoveStaged, bool DiscardOnly)
{
    if (!DocumentsShared())
        return true;
    if (!KesCheckSharedFolderAccess(1, 0, false))
        return false;
    TLxFovIOManager* io = KesGetIOManager();
    struct File {
        int kind;
        QString name;
    };
    const QString fx2 = ManualKey + QStringLiteral("-FX2.osql");
    const File files[] = {{1, ManualKey + QStringLiteral(".oxml")}, {1, ManualKey + QStringLiteral("-T.osql")},
                          {1, ManualKey + QStringLiteral("-C.osql")}, {4, ManualKey + QStringLiteral(".pdf")},
                          {1, ManualKey + QStringLiteral("-F.osql")}, {2, ManualKey + QStringLiteral(".fdev")},
                          {2, ManualKey + QStringLiteral("-FX2.fdev")}, {3, fx2}};
    int count = 0;
    for (const File& f : files) {
        const QString sub = TLxFovIOManager::GetManualSubPath(f.name);
        if (sub.isEmpty())
            return false;
        const QString staged = io->GetDatabaseFolder(true, f.kind, false, 0) + sub;
        const QString shared = io->GetDatabaseFolder(false, f.kind, true, 0) + sub;
        if (!OstFileExists(staged, 1)) {
            ++count;
            continue;
        }
        if (DiscardOnly) {
            OstDeleteFile(staged, 0);
            continue;
        }
        QString prepared;
        KesPrepareFilePath(shared, true, 2, prepared);
        if (OstCopyFile(staged, shared, true, true, 2)) {
            ++count;
            if (RemoveStaged && f.kind != 2 && f.kind != 3)
                OstDeleteFile(staged, 0);
        }
    }
    return count > 7 || DiscardOnly;
}

QString KesRequestUpdateDBFileName(const QString& Name)
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetRequestUpdateDBFile(Name) : QString();
}

bool KesWriteRequestUpdateDBFile(const QString& Name, const QString& Line1, const QString& Line2)
{
    TLxFovIOManager* io = KesGetIOManager();
    return io && io->WriteRequestUpdateDBFile(Name, Line1, Line2);
}

bool KesDeleteRequestUpdateDBFile(const QString& Key)
{
    const QString file = KesRequestUpdateDBFileName(Key);
    if (file.isEmpty())
        return false;
    const QString folder = KesGetIOManager()->GetRequestUpdateDBFolder();
    OstDeleteFile(folder + Key.toUpper() + QStringLiteral("-T.osql"), 0);
    OstDeleteFile(folder + Key.toUpper() + QStringLiteral("-F.osql"), 0);
    return OstDeleteFile(file, 0);
}
