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
