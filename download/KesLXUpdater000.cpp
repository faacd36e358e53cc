/*
 * Installs a viewer setup package that is already on disk and shows how it goes, in two halves
 * that share one line format. KesRunUpdaterRootStep checks the package and the viewer, runs the
 * installation and passes LOG, STEP and RESULT lines to its callback. The window TKesLXUpdater000
 * gets a process and an exchange file through Attach, polls both in RunStep and gives the first
 * RESULT line to Outcome, which ends the run with a message or an offer to start the viewer again.
 * Attach has to come before the first RunStep, since a window without a process handle takes the
 * step as ended and reports ERRINST.
 */
#include "KesLXUpdater000.h"

#include "kesLxSetupPackage.h"
#include "kesLxSetupSupport.h"

#include "LxSetupLanguageCollection.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace vcl;

namespace {

const QString handOverKey = QStringLiteral("Software\\HARVENKO\\Folvane ViewerTMP");

QString ResultText(bool Result)
{
    return Result ? QStringLiteral("True") : QStringLiteral("False");
}

// Whether a process runs Program: its program file, also after the file was replaced.
bool IsProgramRunning(const QString& Program)
{
    // The canonical path has its symbolic links resolved, so it can be compared with a process
    // image. It is empty when the file does not exist, and then nothing counts as running.
    const QString target = QFileInfo(Program).canonicalFilePath();
    if (target.isEmpty())
        return false;
    // Linux adds this suffix to the image path of a process whose file was removed or replaced, so
    // a viewer started before the replacement is still found.
    const QString replaced = target + QStringLiteral(" (deleted)");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // Only the numeric names below /proc are processes; a folder such as "sys" fails the
        // conversion and is skipped.
        const win::DWORD pid = entry.toUInt(&ok);
        if (!ok)
            continue;
        const QString image = win::QueryFullProcessImageName(pid);
        if (image == target || image == replaced)
            return true;
    }
    return false;
}

// True means that the installation ran, not that it succeeded: a run that ends with ExitCode 5
// also returns true. The caller reports false as ERRINST and true as SETUP with the code.
bool ExecuteSetup(const QString& Package, const std::function<void(const QString&)>& Log, win::DWORD& ExitCode)
{
    Log(QStringLiteral("Progress.ExecuteSetup - SetupFileName=") + Package);
    if (!OstFileExists(Package, 0))
        return false;
    // The hand-over values are set before the installation starts, so Error and Reboot begin at 0
    // whatever an earlier run left there.
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, handOverKey, QStringLiteral("Error"), QStringLiteral("0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, handOverKey, QStringLiteral("Reboot"), QStringLiteral("0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, handOverKey, QStringLiteral("Install"), QStringLiteral("1"), true);
    OstDeleteFile(OstGetTempFolder() + QStringLiteral("FolvaneViewer-Install.log"), 0);
    const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(Package));
    TLxSetupLanguageCollection setup;
    // The header counts even when no language entry of it is valid.
    setup.LoadFromFile(folder + QStringLiteral("setup.dat"), QStringLiteral("language"));
    if (!KesIsSetupProgramAccepted(setup)) {
        // The package is installed by the system's tool only, never by a program that a
        // downloaded description names.
        Log(QStringLiteral("Progress.ExecuteSetup - Refused=") + setup.ExeFile);
        return false;
    }
    const TKesPackageInstall result = KesInstallSetupPackage(Package, folder + QStringLiteral("language.mst"),
                                                             KesSetupKeyringFile(), Log, ExitCode, nullptr);
    Log(QStringLiteral("Progress.ExecuteSetup - Executeed Result=") + ResultText(result == kpiRan));
    return result == kpiRan;
}

} // namespace

bool KesCheckCanUninstall(const std::function<void(const QString&)>& Log)
{
    QString appMain;
    KesGetAppMainPath(appMain);
    Log(QStringLiteral("Progress.CheckCanUninstall - RegAppMain=") + appMain);
    // The file checked is lxreader in the folder of the registered main program, not the main
    // program itself. If it is missing, the result is false just as for a running viewer, and the
    // caller reports ERRUNIT for both.
    const QString source = OstIncludeTrailingBackslash(OstExtractFileDir(appMain)) + QStringLiteral("lxreader");
    Log(QStringLiteral("Progress.CheckCanUninstall - SrcFile=") + source);
    // A running program's file can be replaced here; what must not happen is a viewer
    // running on through the update.
    const bool result = !appMain.isEmpty() && OstFileExists(source, 0) && !IsProgramRunning(source);
    Log(QStringLiteral("Progress.CheckCanUninstall - Result=") + ResultText(result));
    return result;
}

// The return value is 0 on every path, so the outcome is found only in the RESULT line. Each path
// says exactly one, as its last line.
int KesRunUpdaterRootStep(win::DWORD LangId, const std::function<void(const QString&)>& Say)
{
    const auto log = [&](const QString& Text) { Say(QStringLiteral("LOG ") + Text); };
    const auto result = [&](const char* What, win::DWORD Code) {
        // The window splits this line at its spaces: "RESULT SETUP 5" arrives in Outcome as the
        // word SETUP and the code 5. The word must therefore contain no space.
        Say(QStringLiteral("RESULT ") + QLatin1String(What) + QLatin1Char(' ') + QString::number(Code));
    };
    log(QStringLiteral("Progress.Create - LangID=") + KesLangIdToHex(LangId, true));
    QString package;
    KesGetUpdateSetupFile(false, package);
    if (!OstFileExists(package, 0)) {
        log(QStringLiteral("Progress.NoExists - ") + package);
        result("NOPACKAGE", 0);
        return 0;
    }
    log(QStringLiteral("Progress.CheckCanUninstall - ") + package);
    if (!KesCheckCanUninstall(log)) {
        log(QStringLiteral("Progress.CheckCanUninstall - Error"));
        result("ERRUNIT", 0);
        return 0;
    }
    // The window does not read the number; a STEP line just counts as one more Tick.
    Say(QStringLiteral("STEP 1"));
    log(QStringLiteral("Progress.ExecuteSetup - Start"));
    win::DWORD exitCode = 0;
    if (!ExecuteSetup(package, log, exitCode)) {
        log(QStringLiteral("Progress.ExecuteSetup - Error"));
        result("ERRINST", 0);
        return 0;
    }
    log(QStringLiteral("Progress.CheckRunningSetup - ExitCode=%1").arg(exitCode));
    result("SETUP", exitCode);
    return 0;
}

TKesLXUpdater000::TKesLXUpdater000(TComponent* AOwner) : TKesLXUpdaterDialog(AOwner)
{
    KesUpdaterLog(QStringLiteral("Progress.Create"));
    barPROGRESS->SetPosition(6);
    btnCLOSE->SetEnabled(false);
    btnCLOSE->OnClick = [this](TObject*) {
        KesUpdaterLog(QStringLiteral("Progress.CLOSEClick - Close"));
        CloseNow();
    };
}

TKesLXUpdater000::~TKesLXUpdater000()
{
    if (FProcess.hProcess)
        win::CloseHandle(FProcess.hProcess);
}

QString TKesLXUpdater000::ClassName() const
{
    return KesLXUpdaterName;
}

// The window takes over the process handle and closes it in its destructor, so the caller must not
// close it as well.
void TKesLXUpdater000::Attach(const win::PROCESS_INFORMATION& Process, const QString& ExchangeFile)
{
    FProcess = Process;
    FExchangeFile = ExchangeFile;
}

void TKesLXUpdater000::DoShow()
{
    TKesLXUpdaterDialog::DoShow();
    KesUpdaterLog(QStringLiteral("Progress.Show"));
    PostStep(0);
}

void TKesLXUpdater000::Tick()
{
    // Ten calls move the bar by one, for example from 6 to 7, and it stops at its maximum.
    if (++FTicks % 10 == 0 && barPROGRESS->GetPosition() < barPROGRESS->GetMax())
        barPROGRESS->SetPosition(barPROGRESS->GetPosition() + 1);
}

// Returns the complete lines added since the last call. FRead is the byte offset reached so far,
// and FPending keeps an unfinished line: after "LOG a" with its line end and then "RES", the call
// returns "LOG a" and holds "RES" until the rest arrives. A file that cannot be opened gives an
// empty list, like a file without news.
QStringList TKesLXUpdater000::ReadLines()
{
    QFile file(FExchangeFile);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(FRead))
        return {};
    const QByteArray more = file.readAll();
    FRead += more.size();
    FPending += more;
    QStringList lines;
    for (qsizetype end = FPending.indexOf('\n'); end >= 0; end = FPending.indexOf('\n')) {
        // Decoding waits for the line end, so a UTF-8 character cut in two by a read is whole
        // again here.
        lines.append(QString::fromUtf8(FPending.left(end)));
        FPending.remove(0, end + 1);
    }
    return lines;
}

void TKesLXUpdater000::RunStep(int Step)
{
    if (Step == 0)
        Screen->SetCursor(crDefault);
    // Whether the step has ended is asked before its last lines are read.
    const bool ended = !FProcess.hProcess || win::WaitForSingleObject(FProcess.hProcess, 0) == win::WAIT_OBJECT_0;
    // If the process ends after the check above, ended is still false and the next round reads
    // what is left. In the opposite order a RESULT written in between would be missed and the run
    // reported as ERRINST.
    for (const QString& line : ReadLines()) {
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("LOG")) {
            KesUpdaterLog(rest);
        } else if (kind == QLatin1String("STEP")) {
            Tick();
        } else if (kind == QLatin1String("RESULT")) {
            Outcome(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1).toUInt());
            // Outcome is final: later lines are not handled and no further round is requested.
            return;
        }
    }
    if (ended) {
        // It ended without an outcome: nothing was installed.
        Outcome(QStringLiteral("ERRINST"), 0);
        return;
    }
    Tick();
    Next(1, 50);
}

void TKesLXUpdater000::Outcome(const QString& What, win::DWORD Code)
{
    // Stopped first, so that the timer does not fire while a message box below is open.
    timCHECK->SetEnabled(false);
    if (What == QLatin1String("NOPACKAGE")) {
        CloseNow();
        return;
    }
    if (What == QLatin1String("ERRUNIT")) {
        Fail(QStringLiteral("UPDATE.PROG.ERRUNIT"));
        return;
    }
    // Covers ERRINST and also any word not known here, so an unexpected outcome is shown as a
    // failed installation.
    if (What != QLatin1String("SETUP")) {
        KesUpdaterLog(QStringLiteral("Progress.ExecuteSetup - Error"));
        lblMSG->SetCaption(Text(QStringLiteral("UPDATE.PROG.MSG4")));
        barPROGRESS->SetPosition(0);
        Fail(QStringLiteral("UPDATE.PROG.ERRINST"));
        return;
    }
    lblMSG->SetCaption(Text(QStringLiteral("UPDATE.PROG.MSG3")));
    // Set before the code is looked at: Finished says that the setup ran, and ExitCode whether it
    // succeeded.
    Finished = true;
    ExitCode = Code;
    if (Code != 0) {
        KesUpdaterLog(QStringLiteral("Progress.RebootViewer - Error (%1)").arg(Code));
        lblMSG->SetCaption(Text(QStringLiteral("UPDATE.PROG.MSG4")));
        barPROGRESS->SetPosition(0);
        Fail(QStringLiteral("UPDATE.PROG.ERRSETUP"));
        return;
    }
    // Reached only with exit code 0; the failing branches return before this call.
    KesDeleteUpdateSetupFiles(SetupFileName);
    KesUpdaterLog(QStringLiteral("Progress.RebootViewer - Start"));
    lblMSG->SetCaption(Text(QStringLiteral("UPDATE.PROG.MSG5")));
    barPROGRESS->SetPosition(barPROGRESS->GetMax());
    const int answer = OstMessageBox(Handle(), Text(QStringLiteral("UPDATE.PROG.QUERY")), GetCaption(),
                                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_SYSTEMMODAL | win::MB_SETFOREGROUND);
    // RebootViewer runs only after a Yes. A No closes the window without an error message.
    if (answer == win::IDYES && !RebootViewer()) {
        KesUpdaterLog(QStringLiteral("Progress.RebootViewer - NG"));
        OstMessageBox(Handle(), Text(QStringLiteral("UPDATE.PROG.ERRREEXEC")), GetCaption(),
                      win::MB_ICONERROR | win::MB_SYSTEMMODAL | win::MB_SETFOREGROUND);
    }
    KesUpdaterLog(QStringLiteral("Progress.Close"));
    CloseNow();
}

// Starts lxupdate from the folder of the registered main program, not the viewer directly. The
// path is read again here because the installation has run since the earlier check. An empty path
// or a missing file gives false, which the caller shows as an error.
bool TKesLXUpdater000::RebootViewer()
{
    OstProcessMessages(10);
    QString appMain;
    KesGetAppMainPath(appMain);
    KesUpdaterLog(QStringLiteral("Progress.RebootViewer - RegAppMain=") + appMain);
    if (appMain.isEmpty() || !OstFileExists(appMain, 0))
        return false;
    const QString program = OstIncludeTrailingBackslash(OstExtractFileDir(appMain)) + QStringLiteral("lxupdate");
    KesUpdaterLog(QStringLiteral("Progress.RebootViewer - UpdateFile=") + program);
    if (!OstFileExists(program, 0))
        return false;
    KesUpdaterLog(QStringLiteral("Progress.RebootViewer - TokenProcess=") + program);
    bool result = OstRunAsShellUser(program, OstQuoteCommandArgument(program), 0, true, KesCompanionLogonFlags,
                                    KesCompanionCreationFlags);
    KesUpdaterLog(QStringLiteral("Progress.RebootViewer - TokenProcess Result=") + ResultText(result));
    // The plain start is tried only when the start as shell user failed, and its result then
    // replaces the first one.
    if (!result) {
        KesUpdaterLog(QStringLiteral("Progress.RebootViewer - Execute=") + program);
        result = OstStartProcess(program, QString(), 0, true);
        KesUpdaterLog(QStringLiteral("Progress.RebootViewer - Execute Result=") + ResultText(result));
    }
    return result;
}
