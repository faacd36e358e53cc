/*
 * Clears the way for the installation and then starts the superuser's step. RunStep is a small
 * state machine: it closes the viewer windows, stops the servers, copies the language texts and
 * launches the installed updater, with retries for the first two. RetryCount is shared by both
 * retry loops and is reset between them. The results left for the caller are Updater and
 * ExchangeFile, and an empty Updater says that no step is running.
 */
#include "KesLXUpdaterUser000.h"

#include "kesLxSetupSupport.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "VclComCtrls.h"
#include "VclStdCtrls.h"

#include "WinRoots.h"
#include "WinThreads.h"

#include <QFile>

using namespace vcl;

namespace {

QString ResultText(bool Result)
{
    return Result ? QStringLiteral("True") : QStringLiteral("False");
}

// The result is that of the copy alone; a failed deletion of the old target is not reported by
// itself.
bool CopyInto(const QString& Source, const QString& Target)
{
    KesUpdaterLog(QStringLiteral("User.CopyUpdateFiles ") + Source + QStringLiteral(" -> ") + Target);
    OstDeleteFile(Target, 0);
    return OstCopyFile(Source, Target, true, true, 0);
}

} // namespace

TKesLXUpdaterUser000::TKesLXUpdaterUser000(TComponent* AOwner) : TKesLXUpdaterDialog(AOwner)
{
    barPROGRESS->SetPosition(0);
    btnCLOSE->SetEnabled(false);
    Screen->SetCursor(crHourGlass);
}

TKesLXUpdaterUser000::~TKesLXUpdaterUser000()
{
    // Done in the destructor so that the update request is withdrawn on each way out: success,
    // error or a missing package.
    KesSetUpdateMode(false);
}

QString TKesLXUpdaterUser000::ClassName() const
{
    return KesLXUpdaterUserName;
}

void TKesLXUpdaterUser000::DoShow()
{
    TKesLXUpdaterDialog::DoShow();
    // Step 0 is posted so that it runs from the message loop, after the dialog has been shown.
    PostStep(0);
}

bool TKesLXUpdaterUser000::IsRunningReader()
{
    // A viewer counts as running as long as one of its windows is found; processes are not looked
    // at here.
    const bool running = !KesEnumViewerWindows(0).isEmpty();
    KesUpdaterLog(QStringLiteral("User.IsRunningReader Result= ") + ResultText(running));
    return running;
}

bool TKesLXUpdaterUser000::IsRunningService()
{
    // For both servers either sign is enough, the mutex or the window, so a server that has just
    // one of them still counts as running.
    const bool running = KesIsMutexRunning(KesLXServerClassName) || KesFindClassWindow(KesLXServerClassName) != 0 ||
                         KesIsMutexRunning(KesLXDBServerClassName) || KesFindClassWindow(KesLXDBServerClassName) != 0;
    KesUpdaterLog(QStringLiteral("User.IsRunningService Result= ") + ResultText(running));
    return running;
}

// No outcome is examined here. Step 2 checks with IsRunningService and calls this again while a
// server still runs.
void TKesLXUpdaterUser000::CloseServices()
{
    KesStopServer(0, false);
    KesStopDatabaseServer(0);
    KesCloseDataServer(0);
}

bool TKesLXUpdaterUser000::CopyUpdateFiles()
{
    // The superuser's step runs the installed updater, never a copy in the update
    // folder, which other users can write: only the language texts go there.
    const QString folder = KesGetIOManager()->GetUpdateFolder();
    KesForceDataFolder(folder, true, 0);
    const QString texts = Language().GetLanguageFolder(3);
    bool result = CopyInto(texts + QStringLiteral("language.xml"), folder + QStringLiteral("language.xml"));
    if (result) {
        result = false;
        TLxLanguageCollection& languages = Language().GetLanguages();
        for (int i = 0; i < languages.GetCount(); ++i) {
            const QString name = KesLangIdToHex(languages.GetItem(i)->LangId, true) + QStringLiteral(".dat");
            result = CopyInto(texts + name, folder + name);
        }
    }
    KesUpdaterLog(QStringLiteral("User.CopyUpdateFiles Result= ") + ResultText(result));
    return result;
}

bool TKesLXUpdaterUser000::ExecuteUpdater()
{
    const QString program = KesGetProgramFolder() + QStringLiteral("lxupdate");
    const QString argument = OstQuoteCommandArgument(QStringLiteral("-l:") + KesLangIdToHex(LanguageId(), false));
    KesUpdaterLog(QStringLiteral("User.ExecuteUpdater Start ") + program + QLatin1Char(' ') + argument);
    // The process id, as eight hexadecimal digits, tells the files of different updater processes
    // apart: id 4660 gives "lxupdate00001234.txt".
    ExchangeFile = OstGetTempFolder() + QStringLiteral("lxupdate%1.txt").arg(win::GetCurrentProcessId(), 8, 16,
                                                                             QLatin1Char('0'));
    // Cleared first, so that a program file that is not there leaves a null process handle for
    // RunStages to see.
    Updater = win::PROCESS_INFORMATION();
    int shellResult = 0;
    bool result = OstFileExists(program, 0) &&
                  OstExecuteProgram(program, argument, 5, nullptr, &shellResult, &Updater, Handle(), 2, false,
                                    ExchangeFile);
    if (result) {
        // Started once it speaks: the elevation command ends without a word when the
        // user refuses it.
        const auto spoke = [&] {
            QFile file(ExchangeFile);
            return file.open(QIODevice::ReadOnly) && file.size() > 0;
        };
        // Ends when the file has content or the process is over. The zero timeout makes the wait a
        // mere poll, so the dialog goes on handling messages; a close asked for in that time is
        // refused, as MayClose is still false.
        while (!spoke() && win::WaitForSingleObject(Updater.hProcess, 0) == win::WAIT_TIMEOUT) {
            OstProcessMessages(10);
            AnswerCloseRequest();
            win::Sleep(10);
        }
        // Asked again because the process may write its first line and end between the two tests
        // of the loop; that still counts as started.
        result = spoke();
        if (!result) {
            // On failure the handle is closed and the record emptied, which keeps RunStages from
            // opening the progress dialog. On success the handle stays open for that dialog.
            win::CloseHandle(Updater.hProcess);
            Updater = win::PROCESS_INFORMATION();
        }
    }
    KesUpdaterLog(QStringLiteral("User.ExecuteUpdater Result= ") + ResultText(result));
    return result;
}

void TKesLXUpdaterUser000::RunStep(int Step)
{
    const QString prefix = QStringLiteral("User.WParam=%1 ").arg(Step);
    const auto log = [&](const char* Text) { KesUpdaterLog(prefix + QLatin1String(Text)); };
    switch (Step) {
    case 0:
        Screen->SetCursor(crDefault);
        KesUpdaterLog(prefix + QStringLiteral("SetupFileName - ") + SetupFileName);
        // No package means nothing to install: the dialog closes without an error, and Updater
        // stays empty.
        if (!OstFileExists(SetupFileName, 0)) {
            log("Close");
            CloseNow();
            return;
        }
        log("CloseViewer Start");
        barPROGRESS->SetPosition(1);
        KesCloseViewerWindows(true, true);
        log("CloseViewer End");
        Next(1, ViewerStepMs);
        return;
    case 1:
        log("IsRunningReader Start");
        if (IsRunningReader()) {
            log("IsRunningReader Running");
            // RetryCount counts the checks that found a viewer. The one that brings it to Attempts
            // gives up with an error; those before it ask the windows to close again and repeat
            // this step after ViewerStepMs.
            if (++RetryCount < Attempts) {
                log("CloseViewer Start");
                KesCloseViewerWindows(true, true);
                log("CloseViewer End");
                Next(1, ViewerStepMs);
            } else {
                Fail(QStringLiteral("UPDATE.USER.ERRVIEW"));
            }
            return;
        }
        log("IsRunningReader NotRunning");
        barPROGRESS->SetPosition(2);
        log("CloseService Start");
        // Reset so that the servers get their full number of attempts, however many the viewer
        // used up.
        RetryCount = 0;
        CloseServices();
        log("CloseService End");
        Next(2, ServiceStepMs);
        return;
    case 2:
        log("IsRunningService Start");
        if (IsRunningService()) {
            log("IsRunningService Running");
            // Same counting as in step 1, but with ServiceStepMs between the checks.
            if (++RetryCount < Attempts) {
                log("CloseService Start");
                CloseServices();
                log("CloseService End");
                Next(2, ServiceStepMs);
            } else {
                log("IsRunningService No Stoped");
                Fail(QStringLiteral("UPDATE.USER.ERRSERV"));
            }
            return;
        }
        log("IsRunningService NotRunning");
        barPROGRESS->SetPosition(3);
        RetryCount = 0;
        log("CopyUpdateFiles Start");
        // Reached once neither the viewer nor a server was found running. The copy comes before
        // ExecuteUpdater so that the texts are in the update folder when the superuser's step
        // begins.
        if (!CopyUpdateFiles()) {
            log("CopyUpdateFiles Error");
            Fail(QStringLiteral("UPDATE.USER.ERRCOPY"));
            return;
        }
        log("CopyUpdateFiles End");
        Next(3, 10);
        return;
    case 3:
        barPROGRESS->SetPosition(4);
        log("ExecuteUpdater Start");
        if (!ExecuteUpdater()) {
            log("ExecuteUpdater Error");
            Fail(QStringLiteral("UPDATE.USER.ERREXEC"));
            return;
        }
        log("ExecuteUpdater End");
        barPROGRESS->SetPosition(5);
        // Step 4 has no case of its own and lands in default, which closes the dialog; the 200 ms
        // leave the last progress position visible for a moment.
        Next(4, 200);
        return;
    default:
        log("Close");
        CloseNow();
        return;
    }
}
