// lxserver: the resident local content web server of the user's session. One copy runs;
// it listens on 127.0.0.1, publishes its port in the registry, tells every top-level
// window about it, and answers "WM_LXSERVER_MESSAGE" on its hidden window of class
// "TKesLXServer000" (1 a starter's notice, 2 the port, 3 a restart on another port).

#include "kesLxWebServer.h"

#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr std::int64_t logLimit = 20480000;
const QString title = QStringLiteral("Folvane Viewer Service Server");

// "first-last" in FOLVANE_LXSERVER_PORTS moves the port scan (tests running side by side).
void ApplyScanRange(TKesLxWebServer& Server)
{
    const QString range = qEnvironmentVariable("FOLVANE_LXSERVER_PORTS");
    const qsizetype dash = range.indexOf(u'-');
    if (dash <= 0)
        return;
    bool okFirst = false;
    bool okLast = false;
    const int first = range.left(dash).toInt(&okFirst);
    const int last = range.mid(dash + 1).toInt(&okLast);
    if (okFirst && okLast && first > 0 && first <= last && last <= 65535) {
        Server.FirstScanPort = first;
        Server.LastScanPort = last;
    }
}

class TKesLXServer000 {
public:
    TKesLXServer000() = default;
    ~TKesLXServer000() { FormDestroy(); }
    TKesLXServer000(const TKesLXServer000&) = delete;
    TKesLXServer000& operator=(const TKesLXServer000&) = delete;

    // Each gives the reason when the server cannot serve (empty when it can).
    QString FormCreate();
    QString FormShow();

private:
    win::LRESULT WndProc(const win::WindowMessage& Message);
    win::LRESULT Restart();
    std::unique_ptr<TKesLxWebServer> MakeServer() const;
    void Broadcast(int Port) const;
    void FormDestroy();

    win::HWND FHandle = 0;
    win::UINT FServerMessage = 0;
    std::unique_ptr<TKesLxWebServer> FServer;
    int FPort = 0;
    QString FProgramPath;
    QString FViewerCssFile;
    QString FPrintCssFile;
    bool FDestroyed = false;
};

void SetRetryPromptWindow()
{
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
}

QString TKesLXServer000::FormCreate()
{
    FProgramPath = OstGetModuleFileName(0);
    win::WindowParams params;
    params.className = KesLXServerClassName;
    params.title = title;
    params.visible = false;
    params.proc = [this](const win::WindowMessage& Message) { return WndProc(Message); };
    // The address of an earlier server goes before the window comes: whoever finds the
    // window reads no address but this server's. Flushed with the address (FormShow): the
    // start does not wait for the disk before it.
    KesWriteServerURI(QString(), false);
    FHandle = win::CreateWindow(params);
    // Without its window no other program finds the server.
    if (!FHandle)
        return QStringLiteral("its window cannot be made (error %1: full disk or no access)").arg(win::GetLastError());

    SetRetryPromptWindow();
    OstDisableWindowsGhosting();
    KesSaveWinCurVerRun(title, FProgramPath);
    FServerMessage = KesMsgLxServerMessage();

    const QString folder = KesGetProgramFolder();
    FViewerCssFile = folder + QStringLiteral("lxserver.dat");
    if (!OstFileExists(FViewerCssFile, 1))
        FViewerCssFile.clear();
    FPrintCssFile = folder + QStringLiteral("lxprint.dat");
    if (!OstFileExists(FPrintCssFile, 1))
        FPrintCssFile.clear();

    QString logFile;
    KesPrepareFilePath(KesGetIOManager()->GetLogsFolder() + OstExtractFileName(FProgramPath) + QStringLiteral(".log"),
                       false, 2, logFile);
    OstWriteLog(QStringLiteral("Start"), logFile, false, true, logLimit);

    FServer = MakeServer();
    OstLoadSQLiteLibrary();
    KesWriteServerProgram(FProgramPath, false);
    return QString();
}

QString TKesLXServer000::FormShow()
{
    SetRetryPromptWindow();
    try {
        const QString key = QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main");
        const QString name = QStringLiteral("DisableFirstRunCustomize");
        int value = 0;
        if (!OstRegReadInteger(win::HKEY_CURRENT_USER, key, name, value) || value == 0)
            OstRegWriteInteger(win::HKEY_CURRENT_USER, key, name, 1, false); // flushed with the address
        FPort = FServer->StartServer(KesReadServerPort(), 0);
    } catch (...) {
        // The start's first changes reach the disk also when no address was written.
        OstRegFlushKey(win::HKEY_CURRENT_USER);
    }
    KesStartDatabaseServer(QString());
    if (FPort >= 1)
        Broadcast(FPort);
    // A listener whose address cannot be published serves nobody.
    if (FPort >= 1 && !FServer->IsPublished())
        return QStringLiteral("its address cannot be written to the registry (full disk or no access)");
    return QString();
}

std::unique_ptr<TKesLxWebServer> TKesLXServer000::MakeServer() const
{
    auto server = std::make_unique<TKesLxWebServer>(FViewerCssFile, FPrintCssFile);
    ApplyScanRange(*server);
    return server;
}

void TKesLXServer000::Broadcast(int Port) const
{
    win::SendNotifyMessage(win::HWND_BROADCAST, FServerMessage, 0, Port);
}

win::LRESULT TKesLXServer000::Restart()
{
    try {
        std::unique_ptr<TKesLxWebServer> next = MakeServer();
        const int port = next->StartServer(0, FPort);
        std::unique_ptr<TKesLxWebServer> old = std::move(FServer);
        FServer = std::move(next);
        FPort = port;
        if (port > 0)
            Broadcast(port);
        old.reset();
        return port;
    } catch (...) {
        return 0;
    }
}

win::LRESULT TKesLXServer000::WndProc(const win::WindowMessage& Message)
{
    if (Message.msg == FServerMessage && FServerMessage != 0) {
        switch (Message.wParam) {
        case 2: return FPort;
        case 3: return Restart();
        default: return 0;
        }
    }
    if (Message.msg == win::WM_CLOSE) {
        FServer.reset();
        FormDestroy();
        QCoreApplication::quit();
        return 0;
    }
    return win::DefWindowProc(Message);
}

void TKesLXServer000::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    FServer.reset();
    OstWriteLog(QStringLiteral("Exit"), QString(), false, false, logLimit);
    if (FHandle && win::IsWindow(FHandle))
        win::DestroyWindow(FHandle);
    FHandle = 0;
}

// Exit code of a start that failed (a data folder that cannot be used: a full disk, no
// access, data of another version); the other refusals end with 0.
constexpr int kStartFailed = 2;

// A failed start says why on standard error and, where it still can, in the log.
int StartFailed(const QString& Why)
{
    const QString text = QStringLiteral("lxserver: ") + Why + QStringLiteral(": the server does not start");
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (TLxFovIOManager* manager = KesGetIOManager()) {
        OstWriteLog(text, manager->GetLogsFolder() + OstExtractFileName(OstGetModuleFileName(0)) + QStringLiteral(".log"),
                    false, false, logLimit);
    }
    return kStartFailed;
}

int Run(QCoreApplication& App)
{
    // Said at once: the start-up checks would find it only after their waits.
    if (const QString full = KesFullDataDiskText(); !full.isEmpty())
        return StartFailed(full);
    if (KesCheckStartupDataAccess(false, false)) {
        // An installation not yet finished is no failure: the server is started again after it.
        if (KesGetInstallState() != 2)
            return 0;
        return StartFailed(QStringLiteral("a data folder cannot be read or written (full disk or no access)"));
    }
    TLxFovIOManager* manager = KesGetIOManager();
    if (!manager)
        return StartFailed(QStringLiteral("the data folders are not known"));
    if (!manager->IsDataVersionSupported(0))
        return StartFailed(QStringLiteral("the data folders hold data of an unsupported version"));
    QString update;
    if (KesReadUpdateProcessFile(update))
        return 0;
    // One copy of the server is installed, beside the launcher: the mutex alone keeps the
    // one instance.
    if (win::MutexExists(KesLXServerClassName))
        return 0;
    win::HMUTEX mutex = win::CreateMutex(false, KesLXServerClassName);
    // Two copies started together both pass the test above; the second to create ends.
    if (!mutex || win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
        if (mutex)
            win::CloseHandle(mutex);
        return 0;
    }
    int rc = 0;
    {
        TKesLXServer000 form;
        QString failure = form.FormCreate();
        if (failure.isEmpty())
            failure = form.FormShow();
        rc = failure.isEmpty() ? App.exec() : StartFailed(failure);
    }
    win::CloseHandle(mutex);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return Run(app);
    } catch (...) {
        return 1;
    }
}
