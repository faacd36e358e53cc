#include "LxReaderStartup.h"

#include "MainUnit.h"

#include "KesCommandOption.h"
#include "OstIOUtl.h"
#include "OstSQLite.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "VclForms.h"

#include "WinDesktop.h"
#include "WinFiles.h"
#include "WinProcess.h"
#include "WinTime.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QStringList>

#include <atomic>
#include <system_error>
#include <thread>

bool KesHandOverToRunningViewer()
{
    // Only the options: the -H window becomes the one to answer when this start goes on.
    TKesCommandOption options(false);
    // A plain or a package start opens a window of its own, as every later start of the
    // launcher does; a start that is no normal one closes at its first show.
    if (!options.HasOptions || options.CallerWindow == 0 || !options.IsNormalStart())
        return false;
    // Only a running viewer can take the start over. The language that picks one is read
    // only when there is a viewer to ask: reading it looks up the installed fonts.
    if (!TKesCommandOption::AnyViewerWindow())
        return false;
    TLxLanguageManager languages;
    languages.LoadForStart(options.HasLanguageOption() ? options.LanguageText : QString(), 0);
    const TLxLanguageItem* language = languages.GetCurrentItem();
    win::HWND viewer = 0;
    return options.ForwardToRunningViewer(language ? language->LangId : 0, viewer);
}

int KesRunViewerProgram()
{
    // The desktop's font list is read, and the database engine loaded, while the start
    // checks look at the data folders: the first text that the main window measures and
    // its check of the index database would wait for them otherwise. Both are ready
    // before any window is made.
    // Without a thread to be had, each is done here and now.
    const auto beside = [](void (*Work)()) {
        try {
            return std::thread(Work);
        } catch (const std::system_error&) {
            Work();
            return std::thread();
        }
    };
    std::thread fonts = beside([] {
        win::AwaitFontConfiguration();
        QFontDatabase::families();
    });
    std::thread engine = beside([] { OstLoadSQLiteLibrary(); });
    const auto ready = qScopeGuard([&fonts, &engine] {
        for (std::thread* t : {&fonts, &engine})
            if (t->joinable())
                t->join();
    });
    // Floating-point exceptions are masked by default on this platform.
    if (!KesPassSuiteStartChecks(false))
        return 0;
    if (KesHandOverToRunningViewer())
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

    // The first show of a normal start waits for the content server's address: a server
    // that does not run starts now, beside the viewer's own start.
    if (TKesCommandOption(false).IsNormalStart())
        KesStartServer(true);
    fonts.join();
    engine.join();
    KesSetAppUserModelID(QStringLiteral("HARVENKO.FolvaneViewer"));
    vcl::Application->MainFormOnTaskbar = true;
    TKesLXReader000* mainForm = nullptr;
    vcl::Application->CreateForm(mainForm);
    // The separate manual window comes with the tab strip's drag-out.
    vcl::Application->Run();
    // The window's end (its running state removed among others) runs now, while Qt and
    // the window layer are there: the application and its other forms live on to the end
    // of the process.
    delete mainForm;
    return 0;
}
