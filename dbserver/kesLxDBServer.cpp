#include "kesLxDBServer.h"

#include "DBStockUnit.h"
#include "kesLxDBConvert.h"

#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "LxDBAutoCompleteDatabse.h"
#include "LxQueryCreateIndexDatabase.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <algorithm>

// ---- Stop list ----

TLxDBSrvRequestStopCollection::TLxDBSrvRequestStopCollection(std::function<qint64()> Clock) : FClock(std::move(Clock)) {}

qint64 TLxDBSrvRequestStopCollection::Now() const
{
    return FClock ? FClock() : QDateTime::currentMSecsSinceEpoch();
}

void TLxDBSrvRequestStopCollection::AddRequester(std::int32_t Requester)
{
    RemoveRequester(Requester);
    Add(new TLxDBSrvRequestStopItem(Requester, Now() + LapseMs));
}

void TLxDBSrvRequestStopCollection::RemoveRequester(std::int32_t Requester)
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (ItemAs<TLxDBSrvRequestStopItem>(i)->Requester == Requester)
            Delete(i);
}

bool TLxDBSrvRequestStopCollection::HasActiveRequests()
{
    const qint64 now = Now();
    for (int i = GetCount() - 1; i >= 0; --i)
        if (ItemAs<TLxDBSrvRequestStopItem>(i)->ExpiryMs <= now)
            Delete(i);
    return GetCount() > 0;
}

// ---- Work list ----

TLxDBUpdateItem* TLxDBUpdateCollection::Find(const QString& Name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Name.compare(Name, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    return nullptr;
}

bool TLxDBUpdateCollection::AddItem(const QString& Name, win::BYTE Kind, bool Priority)
{
    if (TLxDBUpdateItem* item = Find(Name)) {
        if ((Kind != lxukRebuild && Kind != lxukPreRead) || Kind == item->Kind
            || (Kind == lxukPreRead && item->Kind == lxukPreReadDone))
            return false;
        item->Taken = false;
        item->Tries = 0;
        item->Passes = 0;
        item->Retried = false;
        item->Kind = Kind;
        return true;
    }
    auto* item = new TLxDBUpdateItem(Name, Kind);
    if (Kind == lxukRebuild) {
        Insert(FFrontCount, item);
        ++FFrontCount;
    } else if (Priority) {
        Insert(FFrontCount, item);
    } else {
        Add(item);
    }
    return true;
}

TLxDBUpdateItem* TLxDBUpdateCollection::NextItem()
{
    for (int pass = 0; pass < 2; ++pass) {
        TLxDBUpdateItem* found = nullptr;
        for (int i = 0; i < GetCount() && !found; ++i)
            if (!GetItem(i)->Taken && GetItem(i)->Kind == lxukRebuild)
                found = GetItem(i);
        for (int i = 0; i < GetCount() && !found; ++i)
            if (!GetItem(i)->Taken && GetItem(i)->Kind == lxukPreRead)
                found = GetItem(i);
        if (found) {
            found->Taken = true;
            return found;
        }
        bool takenLeft = false;
        for (int i = 0; i < GetCount(); ++i) {
            TLxDBUpdateItem* item = GetItem(i);
            if (item->Taken && (item->Kind == lxukRebuild || item->Kind == lxukPreRead))
                takenLeft = true;
        }
        if (!takenLeft)
            return nullptr;
        for (int i = 0; i < GetCount(); ++i)
            GetItem(i)->Taken = false;
    }
    return nullptr;
}

void TLxDBUpdateCollection::DeleteAt(int Index)
{
    if (Index < FFrontCount)
        --FFrontCount;
    Delete(Index);
}

void TLxDBUpdateCollection::RemoveDone()
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (GetItem(i)->Kind == lxukDone)
            DeleteAt(i);
}

int TLxDBUpdateCollection::ResetItems(bool Recache, const std::function<bool(const QString&)>& HasRequest,
                                      const std::function<void(const QString&)>& DeleteRequest)
{
    int count = 0;
    for (int i = GetCount() - 1; i >= 0; --i) {
        TLxDBUpdateItem* item = GetItem(i);
        if (item->Kind == lxukPreReadDone && Recache) {
            item->Kind = lxukPreRead;
            item->Tries = 0;
            item->Passes = 0;
            ++count;
        } else if (item->Kind == lxukFailed) {
            if (item->Tries == 0 && HasRequest && HasRequest(item->Name)) {
                item->Kind = lxukRebuild;
                item->Tries = 1;
                item->Passes = 0;
                ++count;
            } else {
                if (DeleteRequest)
                    DeleteRequest(item->Name);
                DeleteAt(i);
            }
        } else if (item->Kind == lxukPreReadSkipped && !item->Retried) {
            item->Kind = lxukPreRead;
            item->Retried = true;
            item->Passes = 0;
            ++count;
        }
    }
    return count;
}

void TLxDBUpdateCollection::ClearItems()
{
    Clear();
    FFrontCount = 0;
}

bool KesDBUpdateIsBusy(const TLxDBUpdateCollection& List, int BusyCount)
{
    if (BusyCount > 0)
        return true;
    TOstSearchRec rec;
    const QString folder = KesGetIOManager()->GetRequestUpdateDBFolder();
    bool waiting = false;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.txt"), 0x27, rec, 0);
    while (error == 0 && !waiting) {
        waiting = rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..");
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    if (waiting)
        return true;
    int passed = 0;
    for (int i = 0; i < List.GetCount() && passed <= 3; ++i) {
        const win::BYTE kind = List.GetItem(i)->Kind;
        if (kind == lxukRebuild)
            return true;
        if (kind == lxukPreRead || kind == lxukPreReadDone)
            ++passed;
    }
    return false;
}

// ---- Requests ----

TLxLanguageSelection KesDecodeRequestUpdateLanguage(win::LPARAM LParam)
{
    const auto value = std::uint32_t(LParam);
    const win::DWORD main = value & 0xFFFF;
    const win::DWORD second = value >> 16;
    TLxLanguageSelection selection;
    if (main == 0) {
        KesReadRegLangID(selection);
    } else if (second != 0) {
        selection = {KesTwoLanguageId, main, second};
    } else {
        selection = {main, 0, 0};
    }
    return selection;
}

bool KesInitUserInstallInfo()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !io->IsDataVersionSupported(0))
        return false;
    io->CreateLocalFolders(false, 0);
    const QString code = TLxFovIOManager::GetUserPathCode();
    const QString folder = io->GetUserFolder();
    QString appMain;
    KesGetAppMainPath(appMain);
    const QString file = folder + QStringLiteral("install.txt");
    if (OstFileExists(file, 0)) {
        QString text;
        // A marker that cannot be read now is kept, and with it the user's settings.
        if (!OstReadTextFile(file, text, 3, 1) || text.contains(QStringLiteral("Folvane Viewer")))
            return false;
    } else {
        KesDeleteViewerUserKey(false);
    }
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("AppMain"), appMain);
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UserPathCode"), code);
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UserPath"), folder, true);
    const QStringList lines{QStringLiteral("Folvane Viewer"),
                            OstGetComputerName(),
                            OstGetComputerName() + QLatin1Char('\\') + OstGetUserName(false),
                            code,
                            folder,
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))};
    return OstWriteTextFile(file, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), 3, true, false, 1);
}

// ---- The server window ----

class TKesLXDBServer000 {
public:
    TKesLXDBServer000();
    ~TKesLXDBServer000();
    bool Create();

private:
    win::LRESULT WndProc(const win::WindowMessage& M);
    void Tick();
    void Log(const QString& Text) { FStockMgr.Log(Text); }
    bool IsDataServerReady(int Seconds);
    void MakeManualIndexDatabase();
    void QueryACompDatabase();
    // Whether the reference file's size or time differ from when it was read; remembers
    // the new ones.
    bool IsReferFileChanged();
    void RememberReferFile();
    void UpdateUserData();
    void OnRequestStop(win::WPARAM Requester, win::LPARAM Release);
    void OnRequestUpdate(win::WPARAM Kind, win::LPARAM LParam);
    QString ProgramFile() const { return QCoreApplication::applicationFilePath(); }

    win::HWND FWindow = 0;
    bool FClosing = false;
    bool FBusy = false;
    bool FStarted = false;
    bool FStopped = false;
    bool FSetupStart = false;
    qint64 FStartTime = 0;
    int FPending = 0;
    bool FForcePending = false;
    qint64 FForceTime = 0;
    TLxLanguageSelection FSelection;
    bool FUserInstallDone = false;
    bool FServiceAnswer = true;
    qint64 FAnswerTime = 0;
    TLxDBSrvRequestStopCollection FStopList;
    TLxDBUpdateStockMgr FStockMgr;
    TLxFolReferParam FReferParam;
    std::int64_t FReferSize = -1;
    win::TDateTime FReferTime = 0;
};

TKesLXDBServer000::TKesLXDBServer000()
{
    OstSetDefaultLogFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log"));
}

TKesLXDBServer000::~TKesLXDBServer000()
{
    if (FWindow != 0)
        win::DestroyWindow(FWindow);
}

bool TKesLXDBServer000::Create()
{
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    FUserInstallDone = KesInitUserInstallInfo();
    if (KesGetIOManager()->GetParam(0))
        FReferParam.Assign(KesGetIOManager()->GetParam(0));
    RememberReferFile();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FForceTime = now + 30000;
    KesReadRegLangID(FSelection);
    FAnswerTime = now;
    KesMsgLxDbSrvRequestUpdate();
    KesMsgLxDbSrvRequestStop();
    KesMsgLxDbSrvQueryUpdManual();
    KesMsgLxDatSrvExecute();
    QString command;
    KesReadDBServerCommand(command);
    FSetupStart = command == QLatin1String("SETUP");
    if (KesFindClassWindow(KesLXReaderClassName) == 0)
        KesDeleteRunningKey(0);

    win::WindowParams params;
    params.className = KesLXDBServerClassName;
    params.title = QStringLiteral("Folvane Viewer Database Service");
    params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
        try {
            return WndProc(m);
        } catch (...) {
            return 0;
        }
    };
    FWindow = win::CreateWindow(params);
    if (FWindow == 0)
        return false;
    FStockMgr.SetOwnerWindow(FWindow);

    // What the form does when it is shown.
    OstDeleteFile(KesGetIOManager()->GetUpdateFolder() + QStringLiteral("lxupdate.log"), 0);
    Log(QStringLiteral("Folvane DataShare - ") + KesGetIOManager()->GetDataShareFolder());
    Log(QStringLiteral("Folvane Database - ") + KesGetIOManager()->GetDataRootDatabaseFolder());
    Log(QStringLiteral("Start Database Service. - ") + ProgramFile());
    try {
        if (KesGetIOManager()->IsReferFileCurrent()) {
            MakeManualIndexDatabase();
            if (FUserInstallDone) {
                QueryACompDatabase();
                UpdateUserData();
            }
        }
    } catch (...) {
        Log(QStringLiteral("FormShow - Exception"));
    }
    FStartTime = QDateTime::currentMSecsSinceEpoch() + (FSetupStart ? 1000 : 10000);
    FSetupStart = true;
    win::SetTimer(FWindow, 1, 1000);
    return true;
}

void TKesLXDBServer000::MakeManualIndexDatabase()
{
    const QString file = KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("folindex.osql");
    if (!OstFileExists(file, 0)) {
        Log(QStringLiteral("MakeManualIndexDatabase - CreateIndexDatabase ") + file);
        QueryCreateIndexDatabase(false, file, QString(), false);
        Log(OstFileExists(file, 0) ? QStringLiteral("MakeManualIndexDatabase - Created IndexDatabase")
                                   : QStringLiteral("MakeManualIndexDatabase - UnCreated IndexDatabase"));
    }
    // Only called with the reference file current, so the local index is brought up to date too.
    Log(QStringLiteral("MakeManualIndexDatabase - QueryCreateIndexDatabase"));
    QueryCreateIndexDatabase(false, QString(), QString(), false);
}

void TKesLXDBServer000::QueryACompDatabase()
{
    Log(QStringLiteral("QueryACompDatabase - Start"));
    const QString file = KesGetIOManager()->GetUserFolder() + QStringLiteral("fovacomp.osql");
    if (OstFileExists(file, 0)) {
        Log(QStringLiteral("QueryACompDatabase - End Nofile : ") + file);
        return;
    }
    TLxDBAutoCompleteDatabse db(file);
    db.CreateTables();
    db.Close();
    Log(QStringLiteral("QueryACompDatabase - End Updated"));
}

void TKesLXDBServer000::UpdateUserData()
{
    QString appMain;
    KesGetAppMainPath(appMain);
    const QString source = OstIncludeTrailingBackslash(OstExtractFileDir(appMain)) + QStringLiteral("fuzzy/");
    const QString target = KesGetIOManager()->GetDataShareFuzzyFolder();
    OstForceDirectories(target, false, 1);
    Log(QStringLiteral("UpdateUserData - InstPath=") + source);
    Log(QStringLiteral("UpdateUserData - CopyPath=") + target);
    QStringList files;
    TOstSearchRec rec;
    win::DWORD error = appMain.isEmpty() ? 1 : OstFindFirst(source + QStringLiteral("*"), 0x3F, rec, 0);
    while (error == 0) {
        if (!(rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL)))
            files << rec.Name;
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    Log(QStringLiteral("UpdateUserData - Count=") + QString::number(files.size()));
    for (const QString& name : files) {
        if (OstFileExists(target + name, 0))
            continue;
        const bool ok = OstCopyFile(source + name, target + name, false, true, 1);
        Log(QStringLiteral("UpdateUserData - CopyFile[") + (ok ? QStringLiteral("OK") : QStringLiteral("NG"))
            + QStringLiteral("]=") + source + name + QStringLiteral("->") + target + name);
    }
    Log(QStringLiteral("UpdateUserData - End"));
}

void TKesLXDBServer000::RememberReferFile()
{
    if (!OstGetFileSizeAndTime(KesGetIOManager()->GetReferFileName(), FReferSize, FReferTime, 0)) {
        FReferSize = -1;
        FReferTime = 0;
    }
}

bool TKesLXDBServer000::IsReferFileChanged()
{
    std::int64_t size = -1;
    win::TDateTime time = 0;
    if (!OstGetFileSizeAndTime(KesGetIOManager()->GetReferFileName(), size, time, 0)) {
        size = -1;
        time = 0;
    }
    return size != FReferSize || time != FReferTime;
}

bool TKesLXDBServer000::IsDataServerReady(int Seconds)
{
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (service == 0) {
        FServiceAnswer = true;
        return true;
    }
    if (now - FAnswerTime < qint64(Seconds) * 1000)
        return FServiceAnswer;
    FServiceAnswer = win::SendMessage(service, KesMsgLxDatSrvExecute(), 20, win::LPARAM(FWindow)) != 0;
    FAnswerTime = now;
    return FServiceAnswer;
}

void TKesLXDBServer000::OnRequestStop(win::WPARAM Requester, win::LPARAM Release)
{
    const QString head = QStringLiteral("WM_LXDBSRV_REQUESTSTOP (")
                         + QStringLiteral("%1").arg(std::uint32_t(Requester), 8, 16, QLatin1Char('0')).toUpper();
    if (Release == 0) {
        Log(head + QStringLiteral(") Stop."));
        FStopList.AddRequester(std::int32_t(Requester));
        FStopped = true;
    } else {
        FStopList.RemoveRequester(std::int32_t(Requester));
        FStopped = FStopList.HasActiveRequests();
        Log(head + (FStopped ? QStringLiteral(") Restart. - Stopping") : QStringLiteral(") Restart. - Restart")));
    }
}

void TKesLXDBServer000::OnRequestUpdate(win::WPARAM Kind, win::LPARAM LParam)
{
    switch (Kind) {
    case 0:
    case 1:
    case 2:
        if (Kind == 0) {
            // A start routine that found this server running left its command instead.
            QString command;
            KesReadDBServerCommand(command);
            if (command == QLatin1String("SETUP") && !FStarted)
                FStartTime = std::min(FStartTime, QDateTime::currentMSecsSinceEpoch() + 1000);
        }
        if (Kind == 1)
            Log(QStringLiteral("WM_LXDBSRV_REQUESTUPDATE [LXDBSRV_REQUESTUPDATE_UPDATE]."));
        else if (Kind == 2)
            Log(QStringLiteral("WM_LXDBSRV_REQUESTUPDATE [LXDBSRV_REQUESTUPDATE_CHGLANG]."));
        FSelection = KesDecodeRequestUpdateLanguage(LParam);
        ++FPending;
        break;
    case 3:
        Log(QStringLiteral("WM_LXDBSRV_REQUESTUPDATE [LXDBSRV_REQUESTUPDATE_DBUPDED]."));
        break;
    default:
        break;
    }
}

win::LRESULT TKesLXDBServer000::WndProc(const win::WindowMessage& M)
{
    if (M.msg == KesMsgLxDbSrvRequestUpdate()) {
        if (!FClosing)
            OnRequestUpdate(M.wParam, M.lParam);
        return 0;
    }
    if (M.msg == KesMsgLxDbSrvRequestStop()) {
        OnRequestStop(M.wParam, M.lParam);
        return 0;
    }
    if (M.msg == KesMsgLxDbSrvQueryUpdManual())
        return FStockMgr.IsBusy() ? 1 : 0;
    if (M.msg == win::WM_TIMER) {
        Tick();
        return 0;
    }
    if (M.msg == win::WM_CLOSE) {
        FClosing = true;
        win::KillTimer(FWindow, 1);
        Log(QStringLiteral("Request Closing. - ") + ProgramFile());
        Log(QStringLiteral("Service Closed. - ") + ProgramFile());
        win::PostQuitMessage(0);
        return 0;
    }
    return win::DefWindowProc(M);
}

void TKesLXDBServer000::Tick()
{
    if (FClosing || FBusy)
        return;
    FBusy = true;
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        if (!win::IsWindow(retry->GetPromptWindow()))
            retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (IsReferFileChanged()) {
        if (!IsDataServerReady(2)) {
            FBusy = false;
            return;
        }
        RememberReferFile();
        TLxFovIOManager* io = KesGetIOManager();
        io->LoadReferFile(0);
        const int change = io->GetParam(0) ? FReferParam.CompareChange(io->GetParam(0)) : 0;
        if (io->GetParam(0))
            FReferParam.Assign(io->GetParam(0));
        if (change != 0 && change != 5) {
            FStarted = false;
            FStartTime = now;
            Log(QStringLiteral("Reset LoadReferFile. - ") + io->GetDataRootDatabaseFolder());
            FStockMgr.GetWorkList().ClearItems();
        }
    }
    if (FStarted) {
        if (FStopped) {
            if (FStopList.HasActiveRequests()) {
                FBusy = false;
                return;
            }
            FStopped = false;
            Log(QStringLiteral("WM_LXDBSRV_REQUESTSTOP Timeout. - Restart"));
        }
        bool force = false;
        if (FPending > 0) {
            --FPending;
            force = FPending == 0;
            FForcePending = force;
        } else if (FForcePending) {
            force = now >= FForceTime;
            if (force)
                FForcePending = false;
        }
        const TLxLanguageSelection selection = FSelection;
        KesReadRegLangID(FSelection);
        if (IsDataServerReady(10)) {
            if (FStockMgr.Run(force, selection)) {
                FForcePending = false;
                FForceTime = now + 1000;
            }
            FStockMgr.QueueSharedDocumentTasks(selection);
        }
        if (FForcePending && force)
            FForceTime = now + 30000;
    } else if (now > FStartTime) {
        if (IsDataServerReady(2)) {
            FStarted = true;
            Log(QStringLiteral("Start Process. - ") + ProgramFile());
            win::PostMessage(FWindow, KesMsgLxDbSrvRequestUpdate(), 0, 0);
        } else {
            FStartTime = now + 10000;
        }
    }
    FBusy = false;
}

int KesRunDBServer()
{
    // A full disk would only make the start-up checks refuse, in silence.
    if (KesReportFullDataDisk(QStringLiteral("lxdbsrv"), KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log")))
        return KesDBSrvExitDiskFull;
    if (KesCheckStartupDataAccess(false, false) || !KesGetIOManager()->IsDataVersionSupported(0))
        return 0;
    QString update;
    if (KesReadUpdateProcessFile(update))
        return 0;
    if (win::HMUTEX other = win::OpenMutex(KesLXDBServerClassName)) {
        win::CloseHandle(other);
        return 0;
    }
    // One copy of the server is installed, in the program folder beside the launcher:
    // the mutex alone keeps it to one instance. Two copies started together both pass
    // the test above; the second to create the mutex ends.
    win::HMUTEX mutex = win::CreateMutex(false, KesLXDBServerClassName);
    if (!mutex || win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
        if (mutex)
            win::CloseHandle(mutex);
        return 0;
    }
    TKesLXDBServer000 server;
    int code = 0;
    if (server.Create()) {
        win::MSG msg;
        while (win::GetMessage(&msg))
            win::DispatchMessage(&msg);
        code = 0;
    }
    win::CloseHandle(mutex);
    return code;
}
