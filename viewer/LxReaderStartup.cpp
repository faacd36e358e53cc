#include "LxReaderStartup.h"

#include "MainUnit.h"

#include "OstIOUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "VclForms.h"

#include "WinFiles.h"
#include "WinProcess.h"
#include "WinTime.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <atomic>

namespace {

win::HWND installerWindow = 0;
win::DWORD installerProcess = 0;
// When the log that named them was last written (ms since the epoch), 0 when unknown.
qint64 installerLogWritten = 0;
std::atomic<int> freshMs{6000};

// A hexadecimal value as "$" plus the text reads it; anything else is 0.
quint64 ReadHexValue(const QString& Text)
{
    bool ok = false;
    const quint64 value = Text.trimmed().toULongLong(&ok, 16);
    return ok ? value : 0;
}

QString RotatedLogName(const QString& LogName)
{
    const QFileInfo info(LogName);
    QString base = LogName;
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".log");
}

} // namespace

void KesSetDataShareInstallLogFreshMs(int Milliseconds)
{
    freshMs.store(Milliseconds);
}

win::HWND GetDataShareInstallerWindow()
{
    return installerWindow;
}

win::DWORD GetDataShareInstallerProcessId()
{
    return installerProcess;
}

win::BYTE CheckDataShareInstallLog()
{
    installerWindow = 0;
    installerProcess = 0;
    installerLogWritten = 0;
    const QString logName = GetDataShareInstallLogName();
    win::TDateTime written = 0;
    if (!OstGetFileDateTime(logName, written, 0))
        return 0;
    const double freshDays = double(freshMs.load()) / 86400000.0;
    if (written + freshDays >= win::Now())
        return 1;
    installerLogWritten = QFileInfo(logName).lastModified().toMSecsSinceEpoch();
    QStringList lines;
    // A log that cannot be trusted or read counts as one without values.
    KesReadExchangeFile(logName, lines, 0);
    for (const QString& line : lines) {
        const int equals = int(line.indexOf(QLatin1Char('=')));
        if (equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if (name.compare(QLatin1String("WIN"), Qt::CaseInsensitive) == 0) {
            installerWindow = win::HWND(ReadHexValue(value));
        } else if (name.compare(QLatin1String("PID"), Qt::CaseInsensitive) == 0) {
            installerProcess = win::DWORD(ReadHexValue(value));
            break;
        }
    }
    const win::BYTE result = installerWindow != 0 && win::IsWindow(installerWindow) ? 2 : 0;
    if (result == 0)
        RotateDataShareInstallLog();
    return result;
}

bool RotateDataShareInstallLog()
{
    const QString logName = GetDataShareInstallLogName();
    if (!OstFileExists(logName, 0))
        return false;
    const QString newName = RotatedLogName(logName);
    OstDeleteFile(newName, 0);
    const bool copied = OstCopyFile(logName, newName, false, false, 1);
    OstDeleteFile(logName, 0);

    const QString folder = QFileInfo(logName).absolutePath() + QLatin1Char('/');
    const QString newFile = QFileInfo(newName).fileName();
    TOstSearchRec rec;
    int count = 0;
    QString oldest;
    std::uint64_t oldestTime = 0;
    const win::DWORD skipped = win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL |
                               win::FILE_ATTRIBUTE_DIRECTORY;
    if (OstFindFirst(folder + QStringLiteral("lxdsinst_*.log"), 0xFF, rec, 0) == 0) {
        do {
            if (rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..") || (rec.Attr & skipped) != 0)
                continue;
            ++count;
            if (rec.Name.compare(newFile, Qt::CaseInsensitive) == 0)
                continue;
            const std::uint64_t time = win::FileTimeToUInt64(rec.FindData.ftLastWriteTime);
            if (oldest.isEmpty() || time < oldestTime) {
                oldest = rec.Name;
                oldestTime = time;
            }
        } while (OstFindNext(rec, 0) == 0);
        OstFindClose(rec);
    }
    if (count > KesDataShareInstallLogKeep && !oldest.isEmpty())
        OstDeleteFile(folder + oldest, 0);
    return copied;
}

bool CloseStaleDataShareInstaller()
{
    RotateDataShareInstallLog();
    if (installerWindow == 0 || installerProcess == 0)
        return false;
    // Only the suite's own service of this user, the one that wrote the log, is ended.
    QString service;
    KesGetDataServerExePath(service);
    const QString program = win::QueryFullProcessImageName(installerProcess);
    if (service.isEmpty() || program.isEmpty() ||
        QFileInfo(program).canonicalFilePath() != QFileInfo(service).canonicalFilePath())
        return false;
    if (!win::IsProcessOfCurrentUser(installerProcess))
        return false;
    const qint64 started = win::GetProcessStartMsecsSinceEpoch(installerProcess);
    // The boot time that start times count from is known to the second only.
    if (started == 0 || installerLogWritten == 0 || started > installerLogWritten + 1000)
        return false;
    win::DWORD owner = 0;
    if (!win::IsWindow(installerWindow) || win::GetWindowThreadProcessId(installerWindow, &owner) == 0 ||
        owner != installerProcess)
        return false;
    return OstCloseWindowProcess(installerWindow);
}

int KesRunViewerProgram()
{
    // Floating-point exceptions are masked by default on this platform.
    switch (CheckDataShareInstallLog()) {
    case 1:
        KesShowStartupError(1, false, false, false, QString());
        return 0;
    case 2:
        KesShowStartupError(2, false, false, false, QString());
        CloseStaleDataShareInstaller();
        return 0;
    default:
        break;
    }
    if (KesCheckStartupDataAccess(true, false)) {
        KesCloseViewerWindows(true, true);
        return 0;
    }
    if (KesIsUpdaterRunning())
        return 0;
    TLxFovIOManager* io = KesGetIOManager();
    if (!io->IsDataVersionSupported(0)) {
        KesShowStartupError(0, false, false, true, QString());
        return 0;
    }
    QString detail;
    if (!KesIsExecutedDatShareSrv()) {
        detail.clear();
        if (KesReadUpdateProcessFile(detail) && !KesIsDataServerBusy()) {
            KesShowStartupError(0, false, false, false, detail);
            return 0;
        }
        detail.clear();
    }
    if (KesFindDataServerProgressWindow(true) != 0) {
        KesShowStartupError(0, false, true, false, QString());
        return 0;
    }
    const bool needsConversion = !io->IsReferFileCurrent();
    bool pending = KesCheckInstallContentPending();
    if (needsConversion)
        KesShowStartupError(0, false, false, false, detail);
    else
        KesExecuteDatShareSrv(QString(), false);
    bool folderExists = false;
    if (pending) {
        const QString folder = io->GetDatabaseFolder(false, 0, true, 0);
        folderExists = OstDirectoryExistsOnReadyDrive(folder, 1);
        for (int i = 0; i < 3 && !folderExists && pending; ++i) {
            OstDelaySeconds(1);
            pending = KesCheckInstallContentPending();
            folderExists = OstDirectoryExistsOnReadyDrive(folder, 0);
        }
    }
    if (needsConversion || (pending && folderExists))
        return 0;

    KesSetAppUserModelID(QStringLiteral("HARVENKO.FolvaneViewer"));
    vcl::Application->MainFormOnTaskbar = true;
    TKesLXReader000* mainForm = nullptr;
    vcl::Application->CreateForm(mainForm);
    // The separate manual window comes with the tab strip's drag-out.
    vcl::Application->Run();
    return 0;
}
