/*
 * Runs the last step of an installation, after the package's files are in place: opens up the data
 * folders, converts or creates the user's database, builds its index and starts the servers.
 * FinalSetupExport is the outer frame: it calls FinalSetupMain for the work, turns an exception
 * into result 0 and then goes through EndInstall. The mode chosen inside decides what follows,
 * since it governs the progress dialog, the conversion and the server start. Progress is shown by
 * a window of the data-share service, which ExecuteProgressDialog finds or has opened and
 * EndProgressDialog ends. The installed state climbs from 0 to 1 to 2 along the way, and the
 * servers come after 2.
 */
#include "LxInstallFinal.h"

#include "LxDSOld113ToNew114Converter.h"
#include "LxFinalSetupSetter.h"
#include "LxQueryCreateIndexDatabase.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxSetupSupport.h"
#include "kesLxStartupCheck.h"

#include "WinRoots.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace win;

namespace {

// Pads to at least 8 upper-case digits: 0x1A2B gives "00001A2B". A wider handle keeps all its
// digits, so the length is not fixed.
QString Hex8(quintptr Value)
{
    return QStringLiteral("%1").arg(qulonglong(Value), 8, 16, QLatin1Char('0')).toUpper();
}

QString HexShort(int Value)
{
    return QString::number(Value, 16).toUpper();
}

// The package's steps run as the superuser for the whole machine; the data-share service
// serves the desktop's user, whose message fabric refuses them.
bool ReachesUserService()
{
    // An administrator still reaches the service when RootBundle() is not empty; an ordinary user
    // does in either case.
    return !(OstIsUserAnAdmin() && RootBundle().isEmpty());
}

void Log(const QString& Text)
{
    KesWriteInstallLog(Text);
    KesPrintStepLine(Text);
}

// The hand-over file wins, and a language found there is stored at once, because FinalSetupMain
// deletes that file when it finishes. Otherwise the registry value is used. Language can still be
// empty afterwards, and callers have to cope with that.
void ReadInstallLanguage(QString& Language)
{
    KesReadInstallLangFile(Language);
    if (!Language.isEmpty())
        KesWriteInstallLanguage(Language, true);
    else
        OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), Language);
}

// Making and deleting share one walk and one filter, so a delete visits the same targets as a
// make. Indexes without a target, or whose target is not marked keep, are passed over. Deleting
// takes away the probe file and leaves the folder.
void WalkProbes(bool Make)
{
    for (int index = 1; index <= 18; ++index) {
        QString folder;
        QString file;
        bool keep = false;
        if (!KesGetAccessCheckTarget(index, folder, file, keep) || !keep)
            continue;
        const QString probe = OstIncludeTrailingBackslash(folder) + QStringLiteral("folaccess.dat");
        if (Make) {
            KesWriteInstallLog(QStringLiteral("KesMakeAccessDatabaseFolderFiles=") + probe);
            // The folder has to exist before the probe can be written into it.
            KesForceDataFolder(folder, false, 0);
            KesTestFileReadWriteAccess(probe, true);
        } else {
            KesWriteInstallLog(QStringLiteral("KesDeleteAccessDatabaseFolderFiles=") + probe);
            QFile::remove(probe);
        }
    }
}

} // namespace

// One shared instance, handed out by reference: a change made by a caller holds for the waits that
// read it afterwards.
TLxInstallWaits& LxInstallWaits()
{
    static TLxInstallWaits waits;
    return waits;
}

void KesDeleteAccessDatabaseFolderFiles()
{
    WalkProbes(false);
}

void KesMakeAccessDatabaseFolderFiles()
{
    WalkProbes(true);
}

// Returns 1 when FinalSetupMain came through, else 0. The installed state reaches 2 on success
// alone; after a failure it stays where FinalSetupMain left it.
int FinalSetupExport(HWND Owner, const QString& ExportName, const QString* InstallFolder, bool Normal)
{
    int mode = imNone;
    int result = 0;
    try {
        result = FinalSetupMain(Owner, ExportName, InstallFolder, mode, Normal);
        // Nothing runs after this program that would mark the installation finished, and
        // the servers started next refuse an unfinished one.
        if (result == 1)
            KesSetInstalledState(2);
    } catch (...) {
        Log(ExportName + QStringLiteral(" - Exception"));
        result = 0;
    }
    // Reached after an exception too. The mode is passed by reference, so a value set before the
    // throw still counts here, while a throw before the mode was chosen leaves imNone and starts
    // nothing.
    EndInstall(mode);
    return result;
}

// Result 1 means that the run got to its end with an install folder given. A setter or converter
// that reports failure is logged and does not change the result; an exception is passed on to the
// caller after the clean-up.
int FinalSetupMain(HWND Owner, const QString& ExportName, const QString* InstallFolder, int& Mode, bool Normal)
{
    const QString& e = ExportName;
    Mode = imNone;
    int result = 0;
    HWND progress = 0;
    HWND owner = Owner;
    KesSetInstalledState(0);
    Log(e + (OstIsUserAnAdmin() ? QStringLiteral(" - Start(Admin)") : QStringLiteral(" - Start(Normal)")) +
        QStringLiteral(", Window=0x") + Hex8(quintptr(owner)));
    TLxFovIOManager* io = KesGetIOManager();
    QFile::remove(io->GetDataRootDatabaseFolder() + QStringLiteral("lxseries.dat"));
    KesSetSetupFolderAccess();
    // Old probes are removed first, so each one is made anew. A database that is not current yet
    // gets no probes here.
    if (io->IsReferFileCurrent()) {
        KesDeleteAccessDatabaseFolderFiles();
        Log(QStringLiteral("KesMakeAccessDatabaseFolderFiles - Start"));
        KesMakeAccessDatabaseFolderFiles();
        Log(QStringLiteral("KesMakeAccessDatabaseFolderFiles - End"));
    } else {
        Log(QStringLiteral("KesMakeAccessDatabaseFolderFiles - OldDatabase"));
    }
    Log(QStringLiteral("KesUpdateACLDatabaseFolder - Start"));
    // Comes after the probes, so that files made just before are covered by the walk as well.
    KesUpdateACLDatabaseFolder();
    KesSetInstalledState(1);
    Log(QStringLiteral("KesUpdateACLDatabaseFolder - End"));

    // Shared by the three ways out below. It deletes the language file, so it must not run before
    // ReadInstallLanguage has taken the value.
    const auto finish = [&] {
        KesDeleteInstallLangFile();
        Log(e + QStringLiteral(" - End"));
    };
    // Checked after the folder work, so a call without an install folder still leaves the rights
    // updated and the state at 1.
    if (!InstallFolder) {
        Log(e + QStringLiteral(" - Error. Null is InstallDir"));
        finish();
        return 0;
    }
    const QString folder = OstIncludeTrailingBackslash(*InstallFolder);
    try {
        result = 1;
        // Normal takes precedence over a running updater. With neither, the run is a
        // collaboration: no progress dialog, no conversion and no server start.
        if (Normal) {
            Mode = imNormal;
            Log(e + QStringLiteral(" - NormalMode"));
        } else if (KesIsUpdaterRunning()) {
            Mode = imUpdate;
            const HWND updater = FindWindow(QStringLiteral("TKesLXUpdater000"), QString());
            // The updater's window replaces the caller's as owner of the dialogs. If it is not
            // found the owner is 0, and ExecuteProgressDialog then opens no new dialog.
            owner = updater;
            Log(e + QStringLiteral(" - UpdateMode"));
        } else {
            Mode = imCollaboration;
            Log(e + QStringLiteral(" - CollaborationMode"));
        }
        QString language;
        ReadInstallLanguage(language);
        const QString languageFile = folder + QStringLiteral("language/") + language + QStringLiteral(".dat");
        // Waited for only when a language is named: without one no such file can come.
        for (int i = 0; !language.isEmpty() && i < LxInstallWaits().LanguageFileTries && !QFileInfo::exists(languageFile);
             ++i)
            OstDelayMilliseconds(KesSetupWaits().Scaled(100));
        Log(e + QStringLiteral(" - LanguageFile=") + languageFile);

        // Both answers are taken before the setter runs, so the choice between converting and
        // creating rests on the data as the installation found them.
        const bool needsConversion = !io->IsReferFileCurrent();
        const bool oldData = io->ExistsOldVersionData(0);
        const bool withProgress = Mode == imUpdate || Mode == imNormal;
        if (withProgress) {
            Log(e + QStringLiteral(" - CreateProgressDialog(") + Hex8(quintptr(owner)) + QLatin1Char(')'));
            progress = ExecuteProgressDialog(owner, language, 1, 1, 1);
            OstDelayMilliseconds(KesSetupWaits().Scaled(100));
        }
        const QString args = Hex8(quintptr(owner)) + QStringLiteral(", ") + Hex8(quintptr(progress)) +
                             QStringLiteral(",\"") + folder + QStringLiteral("\")");
        Log(e + QStringLiteral(" - TLxFinalSetupSetter.Create"));
        {
            TLxFinalSetupSetter setter(owner, folder, progress);
            Log(e + QStringLiteral(" - TLxFinalSetupSetter.DoConvertAction(") + args);
            const bool ok = setter.DoConvertAction();
            KesSetInstallLogFile(QString());
            Log(e + QStringLiteral(" - TLxFinalSetupSetter.DoConvertAction ... ") +
                (ok ? QStringLiteral("Success") : QStringLiteral("Error")));
            Log(e + QStringLiteral(" - TLxFinalSetupSetter.Free"));
        }
        Log(e + QStringLiteral(" - Check IsNewVersionDatabase"));
        // Data that are already current skip all of this. Otherwise old data are converted, a
        // supported state without old data gets fresh local folders, and anything else is only
        // logged.
        if (withProgress && needsConversion) {
            if (oldData) {
                Log(e + QStringLiteral(" - CreateProgressDialog(") + Hex8(quintptr(owner)) + QLatin1Char(')'));
                progress = ExecuteProgressDialog(owner, language, 2, 1, 1);
                TLxDSOld113ToNew114Converter converter;
                converter.SetProgressWindow(progress);
                const QString convertArgs = Hex8(quintptr(owner)) + QStringLiteral(", ") + Hex8(quintptr(progress)) +
                                            QStringLiteral(",\"") + folder + QStringLiteral("\")");
                Log(e + QStringLiteral(" - TLxDSOld113ToNew114Converter.DoConvertAction(") + convertArgs);
                const bool ok = converter.DoConvertAction();
                KesSetInstallLogFile(QString());
                Log(e + QStringLiteral(" - TLxDSOld113ToNew114Converter.DoConvertAction ... ") +
                    (ok ? QStringLiteral("Success") : QStringLiteral("Error")));
                // The refer file is loaded again so that the check below judges the state after
                // the conversion, not the one read earlier.
                io->LoadReferFile(0);
                Log(e + QStringLiteral(" - TLxDSOld113ToNew114Converter.Free"));
            } else if (io->IsDataVersionSupported(0)) {
                Log(e + QStringLiteral(" - New Install (InitReferMaker)"));
                io->CreateLocalFolders(true, 0);
            } else {
                Log(e + QStringLiteral(" - Unsupported Install"));
            }
        }
        // Asked anew instead of using needsConversion, so a database that became current during
        // this run is indexed too. This step does not depend on the mode.
        if (io->IsReferFileCurrent()) {
            Log(e + QStringLiteral(" - IsNewVersionDatabase"));
            QString logFile;
            KesGetInstallLogFile(logFile);
            OstSetDefaultLogFile(logFile);
            const QString index = OstIncludeTrailingBackslash(io->GetDataShareDatabaseFolder()) +
                                  QStringLiteral("database/folindex.osql");
            QueryCreateIndexDatabase(true, index, QString(), true);
            // What was made after the first walk has only the creator's rights.
            KesUpdateACLDatabaseFolder();
        }
        EndProgressDialog(progress);
    } catch (...) {
        EndProgressDialog(progress);
        finish();
        throw;
    }
    finish();
    return result;
}

// Returns the progress window, or 0 when there is none; callers carry on either way. A window that
// is already open is reused and told its new Kind, otherwise the service is started with a
// command.
HWND ExecuteProgressDialog(HWND Owner, const QString& Language, int Kind, int High, int Low)
{
    HWND progress = ReachesUserService() ? KesFindDataServerProgressWindow(true) : HWND(0);
    Log(QStringLiteral("ExecuteProgressDialog - Start: KesGetDatShareSrvProgressWindowHandle:") + Hex8(quintptr(progress)));
    if (progress) {
        Log(QStringLiteral("ExecuteProgressDialog - Execute: SendMessage(") + Hex8(quintptr(progress)) +
            QStringLiteral(", KesInitWmDatSrvExecDialog, ") + QString::number(Kind) + QLatin1Char(')'));
        // High goes into the upper 16 bits and Low into the lower: 1 and 1 give 0x10001.
        SendMessage(progress, KesMsgLxDatSrvExecDialog(), WPARAM(Kind), LPARAM((High << 16) | Low));
    } else if (!ReachesUserService() || !IsWindow(Owner)) {
        // The service serves the desktop's user and its dialog needs a window to belong to:
        // the superuser's steps, and a caller without a window, go on without it.
        Log(QStringLiteral("ExecuteProgressDialog - No progress dialog (Window=") + Hex8(quintptr(Owner)) +
            QStringLiteral(")"));
    } else {
        // The fields are separated by dots, numbers in hexadecimal: owner 0x1A2B, kind 2, high 1,
        // low 1 and language "0409" give "SHOW.00001A2B.2.1.1.0409".
        const QString command = QStringLiteral("SHOW.") + Hex8(quintptr(Owner)) + QLatin1Char('.') + HexShort(Kind) +
                                QLatin1Char('.') + HexShort(High) + QLatin1Char('.') + HexShort(Low) + QLatin1Char('.') +
                                Language;
        Log(QStringLiteral("ExecuteProgressDialog - KesExecuteDatShareSrv:") + command);
        if (!KesExecuteDatShareSrv(command, true)) {
            Log(QStringLiteral("ExecuteProgressDialog - KesExecuteDatShareSrv Execute Error"));
        } else {
            Log(QStringLiteral("ExecuteProgressDialog - KesExecuteDatShareSrv Executed"));
            QElapsedTimer waited;
            waited.start();
            HWND main = 0;
            const TLxInstallWaits& waits = LxInstallWaits();
            for (;;) {
                OstDelayMilliseconds(100);
                progress = KesFindDataServerProgressWindow(true);
                main = KesGetDatShareSrvWindowHandle(false);
                Log(QStringLiteral("ExecuteProgressDialog - Loop Check: hMainWnd =") + Hex8(quintptr(main)) +
                    QStringLiteral(", Result=") + Hex8(quintptr(progress)));
                // Both windows must be there. After ProgressDeadlineMs the wait is given up only
                // if the service's mutex is gone, so a slow service that still runs gets until
                // ProgressLimitMs.
                if (main && progress)
                    break;
                if (waited.elapsed() > waits.ProgressDeadlineMs &&
                    !KesIsMutexRunning(KesLXDataServerClassName))
                    break;
                if (waited.elapsed() > waits.ProgressLimitMs)
                    break;
            }
            Log(QStringLiteral("ExecuteProgressDialog - SearchWindow: hMainWnd =") + Hex8(quintptr(main)) +
                QStringLiteral(", Result=") + Hex8(quintptr(progress)));
            if (main && progress) {
                Log(QStringLiteral("ExecuteProgressDialog - SendMessage(") + Hex8(quintptr(main)) +
                    QStringLiteral(", KesInitWmDatSrvExecDialog, $010000, 0)"));
                HWND embed = HWND(SendMessage(main, KesMsgLxDatSrvExecDialog(), 0x10000, 0));
                Log(QStringLiteral("ExecuteProgressDialog - SendMessage Result hMainWnd=") + Hex8(quintptr(embed)));
                if (!embed) {
                    embed = KesGetDatShareSrvWindowHandle(false);
                    Log(QStringLiteral("ExecuteProgressDialog - KesGetDatShareSrvWindowHandle hMainWnd=") +
                        Hex8(quintptr(embed)));
                }
                // Position and size are kept, so the zeros have no effect; the call raises the
                // window and has its frame recalculated.
                SetWindowPos(progress, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
                OstBringWindowToFront(progress);
            }
        }
    }
    Log(QStringLiteral("ExecuteProgressDialog - Result=") + Hex8(quintptr(progress)));
    return progress;
}

// A handle that is 0 or no longer valid is replaced by a fresh search. If that finds nothing, the
// data server is closed, but only when the caller had held a window; with 0 and no window found
// nothing happens.
void EndProgressDialog(HWND ProgressWindow)
{
    HWND progress = ProgressWindow;
    if (!IsWindow(progress))
        progress = ReachesUserService() ? KesFindDataServerProgressWindow(true) : HWND(0);
    if (progress)
        SendMessage(progress, KesMsgLxDatSrvExecDialog(), 0x0FFF0000, 0);
    else if (ProgressWindow)
        KesCloseDataServer(0);
}

// Removes the temporary registry key and the work files in every mode, including imNone after an
// early failure. Only update and normal mode go on to the servers.
void EndInstall(int Mode)
{
    Log(QStringLiteral("EndInstall - Start"));
    OstRegDeleteKey(HKEY_CURRENT_USER, QStringLiteral("Software\\HARVENKO\\Folvane ViewerTMP"), true);
    KesDeleteInstallWorkFile(QStringLiteral("silent.txt"));
    KesDeleteInstallWorkFile(QStringLiteral("uninsted.txt"));
    Log(QStringLiteral("EndInstall - End"));
    if (Mode != imUpdate && Mode != imNormal)
        return;
    // The install command's switch for an installation that starts nothing (CI).
    if (qEnvironmentVariable("FOLVANE_NO_START") == QLatin1String("1"))
        Log(QStringLiteral("StartServiceProcess - Skipped (FOLVANE_NO_START=1)"));
    else
        StartServiceProcess();
}

void StartServiceProcess()
{
    Log(QStringLiteral("StartServiceProcess - Start"));
    QString logFile;
    KesGetInstallLogFile(logFile);
    OstSetDefaultLogFile(logFile);
    // The start itself happens inside the Log argument, so dropping this log line would drop the
    // database service with it; the same holds for the server below. The database service is asked
    // first, and its failure does not keep the server from being tried.
    Log(KesStartDatabaseServer(QStringLiteral("SETUP")) ? QStringLiteral("StartServiceProcess - Running DBService")
                                                         : QStringLiteral("StartServiceProcess - Error DBService"));
    Log(KesStartServer(false) ? QStringLiteral("StartServiceProcess - Running Server")
                              : QStringLiteral("StartServiceProcess - Error Server"));
    Log(QStringLiteral("StartServiceProcess - End"));
}
