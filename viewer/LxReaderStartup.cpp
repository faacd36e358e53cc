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
    if (!KesPassSuiteStartChecks(false))
        return 0;
    TLxFovIOManager* io = KesGetIOManager();
    QString detail;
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
