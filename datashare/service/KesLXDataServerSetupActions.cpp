// The setup and database-update actions of the service window: hosting the installer's
// progress dialog, the update of data of the old layout after an installation, and the
// inclusion of the manuals the installer left in the data folder.

#include "KesLXDataServer000.h"

#include "KesLXDSProgress000.h"
#include "LxDSIncludeContentManager.h"
#include "LxDataShareTaskRequestManager.h"
#include "LxQueryCreateIndexDatabase.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "VclForms.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

// The pauses around the reachability test of the database folder (1 s unless the
// environment sets FOLVANE_LXDATSRV_SETUP_WAIT_MS, for tests).
int SetupWaitMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("FOLVANE_LXDATSRV_SETUP_WAIT_MS", &ok);
    // An unset or non-numeric variable leaves ok false and a negative number is refused, so both
    // give 1000. Zero is accepted and reduces each pause to a single round of message handling.
    return ok && value >= 0 ? value : 1000;
}

// Waits while the window's messages go on being answered.
void Pause(int Ms)
{
    QElapsedTimer waited;
    waited.start();
    // The time is tested after the messages, so they are handled at least once even with Ms 0, and
    // a slow handler can stretch the pause. Handlers run inside this loop, so callers must set the
    // state those handlers depend on before they pause.
    do {
        vcl::Application->ProcessMessages();
        if (waited.elapsed() >= Ms)
            break;
        win::Sleep(10);
    } while (true);
}

QString Hex(unsigned Value, int Digits)
{
    // Digits is a minimum width, not a limit: 0x409 with 4 digits gives "0409", while a longer
    // number keeps all its digits.
    return QStringLiteral("%1").arg(Value, Digits, 16, QLatin1Char('0')).toUpper();
}

// The installer's language: the machine's "InstallLang", hexadecimal; 0 when missing.
win::WORD InstallLanguage()
{
    QString text;
    KesReadInstallLanguage(text);
    bool ok = false;
    // The text is read as base 16, so "0409" yields 0x409. Text that doesn't parse yields 0, which
    // the callers take as "leave the current language alone".
    const unsigned id = text.trimmed().toUInt(&ok, 16);
    return ok ? win::WORD(id) : 0;
}

// With the refer file current: the host log into "lxdatsrv.log" and the language update
// of the index database.
void UpdateCurrentIndex()
{
    // The check makes the call harmless when the refer file is not current, so
    // SetupAfterUpdateDatabase can call it straight after creating the folders without testing the
    // outcome itself.
    TLxFovIOManager* io = KesGetIOManager();
    if (!io->IsReferFileCurrent())
        return;
    KesSetHostLogFile(io->GetLogsFolder() + QStringLiteral("lxdatsrv.log"));
    QueryCreateIndexDatabase(false, QString(), QString(), false);
}

} // namespace

// Takes its arguments from ShowText, hexadecimal fields separated by dots: owner window, kind,
// step count, step value and an optional language. "1A04F2.2.5.1.409" means owner 0x1A04F2, kind
// 2, five steps, step value 1 and language 0x409. The method stays in its own message loop while
// the progress window exists, and once past the first check it closes the service on every path.
void TKesLXDataServer000::SetupShowDialog()
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope scope(this);
    const QStringList parts = ShowText.split(QLatin1Char('.'));
    // A missing or unreadable field counts as 0. Present tells a field that was really given as 0
    // from one that was absent.
    auto value = [&parts](int Index, bool* Present = nullptr) -> unsigned {
        bool ok = false;
        const unsigned v = Index < parts.size() ? parts[Index].trimmed().toUInt(&ok, 16) : 0;
        if (Present)
            *Present = ok;
        return ok ? v : 0;
    };
    const win::HWND owner = win::HWND(value(0));
    const unsigned kind = value(1);
    const int steps = int(value(2));
    const unsigned stepValue = value(3);
    bool languageGiven = false;
    const unsigned givenLanguage = value(4, &languageGiven);

    // Only the low 16 bits of kind select a dialog, so 0x10000 is refused just like 0. Without a
    // living owner window there is nothing to wait for, and the service closes at once.
    if (owner == 0 || !win::IsWindow(owner) || (kind & 0xFFFF) == 0) {
        CloseService(QStringLiteral("SetupShowDialog - Closed hOwner=") + Hex(unsigned(owner), 8));
        return;
    }
    // A language field given as 0 still counts as given: the machine's setting is then not
    // consulted and the language stays unchanged.
    const win::WORD language = languageGiven ? win::WORD(givenLanguage) : InstallLanguage();
    if (language != 0)
        ChangeLanguage(language);
    WriteLog(QStringLiteral("SetupShowDialog - Start[LangID=") + Hex(language, 4) + QStringLiteral("]"));

    auto text = [this](const char* Key) {
        return LanguageManager ? LanguageManager->GetText(QLatin1String(Key)) : QString();
    };
    TLxDSProgressArgs args;
    args.Language = LanguageManager.get();
    args.ShutdownBlock = blkREASON;
    // Kind 1 shows the final message and kind 2 the two-line update message. Any other non-zero
    // kind opens without a message of its own. Kind 2 is the one that doesn't ask for the window
    // to be kept open.
    switch (kind & 0xFFFF) {
    case 1:
        args.Message = text("READDLG.DATSHA.PRG.FINAL");
        args.KeepOpen = true;
        break;
    case 2:
        args.Message = text("READDLG.DATSHA.PRG.UPDATE") + QStringLiteral("\r\n") + text("READDLG.DATSHA.PRG.VERUP");
        args.Flags = 2;
        break;
    default:
        args.KeepOpen = true;
        break;
    }
    args.TextCallback = [this](const QString& T, int I) { ProgressTextChanged(T, I); };
    args.CancelCallback = [this](int C, int M, win::HWND W, win::HWND R, int P) { OnCancelMethodCommand(C, M, W, R, P); };
    args.Step = int(stepValue & 0xFFFF);
    args.StepCount = steps;
    args.CancelEnabled = false;
    args.WaitForShow = true;
    args.Owner = owner;

    // The installer's window waits, disabled, until the progress window has gone; the
    // installer feeds and ends it through the progress messages.
    win::EnableWindow(owner, false);
    // If no window came up, the wait is skipped, but the code below still runs and enables the
    // owner again.
    if (ShowProgress(args) != 0) {
        while (GetProgressWindow() != 0) {
            vcl::Application->ProcessMessages();
            // Handling the messages may just have ended the window; the second test saves a
            // needless sleep in that case.
            if (GetProgressWindow() != 0)
                win::Sleep(10);
        }
    }
    // The owner may have been destroyed while the loop was handling messages, so its handle is
    // tested again before use.
    if (win::IsWindow(owner)) {
        win::EnableWindow(owner, true);
        OstBringWindowToFront(owner);
    }
    CloseService(QStringLiteral("SetupShowDialog - End"));
}

// Picks the follow-up after an installation. Data of the old layout is handed to action 300 and
// nothing else is started here. Otherwise the local folders and index are prepared if needed, the
// modules start, and action 400 follows when there is content to include. With no such content,
// setup mode ends here.
void TKesLXDataServer000::SetupAfterUpdateDatabase(int EngTool)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope scope(this);
    // Kept for later: EndEngToolIncludeManuals reads it to decide whether the service may exit
    // early.
    EngToolIncludeMode = EngTool != 0;
    const win::WORD language = InstallLanguage();
    if (language != 0)
        ChangeLanguage(language);
    WriteLog(QStringLiteral("SetupAfterUpdateDatabase - Start[LangID=") + Hex(language, 4) + QStringLiteral("]"));
    InitialUpdateMode = false;

    TLxFovIOManager* io = KesGetIOManager();
    if (!io->IsReferFileCurrent()) {
        // This branch returns before StartFovModules and leaves SetupMode as it is, so the modules
        // are not started on data that has yet to be updated.
        if (io->ExistsOldVersionData(0)) {
            PostMainAction(300, win::LPARAM(EngTool));
            WriteLog(QStringLiteral("SetupAfterUpdateDatabase - End"));
            return;
        }
        io->CreateLocalFolders(true, 0);
        UpdateCurrentIndex();
    }
    StartFovModules(false);
    if (KesExistsIncludeContent())
        PostMainAction(400, win::LPARAM(EngTool));
    else
        SetupMode = false;
    WriteLog(QStringLiteral("SetupAfterUpdateDatabase - End"));
}

// Starts the update of the old data: the modules are stopped first, then the progress window is
// shown, and only then is the request queued. The end is handled in EndUpdateNewDatabase.
void TKesLXDataServer000::InitUpdateNewDatabase(int EngTool)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope scope(this);
    // Stays set beyond this method. It is cleared on cancel, at the end of an update with nothing
    // to include, or when the inclusion of manuals ends.
    UpdateDatabaseMode = true;
    SetupMode = false;
    WriteLog(QStringLiteral("InitUpdateNewDatabase - Start"));
    StopFovModules(true);
    const QString message = LanguageManager
        ? LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.PRG.UPDATE")) + QStringLiteral("\r\n")
            + LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.PRG.VERUP"))
        : QString();
    const win::HWND progress = ShowActionProgress(
        message, 1, 1, 2, dstrcDBUPDATE, 0, EngTool, 0, 0, false, false, EngTool == 0, true);
    // The task manager gets the window before the request is queued, so the window is already
    // known when the work begins.
    TaskManager->SetProgressWindow(progress);
    TaskManager->NewRequest(dstrcDBUPDATE, 0, false, EngTool, 0, 0, 0, false);
    WriteLog(QStringLiteral("InitUpdateNewDatabase - End"));
}

void TKesLXDataServer000::QueryCancelUpdateDatabase(TLxDataShareTaskCommandItem* Command)
{
    // Without a cancel by the user, the command is left untouched. On cancel, the mode flag and
    // the command's own mark change together, and the progress window is not closed here.
    if (!Command || !IsProgressCancelled())
        return;
    WriteLog(QStringLiteral("QueryCancelUpdateDatabase - Cancel"));
    UpdateDatabaseMode = false;
    Command->Cancelled = true;
}

// Finishes the update and either passes on to the inclusion of manuals or ends the update mode.
// When content is waiting, the progress window and UpdateDatabaseMode are deliberately left as
// they are, because EndEngToolIncludeManuals closes and clears them.
void TKesLXDataServer000::EndUpdateNewDatabase(TLxDataShareTaskCommandItem* Command)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope scope(this);
    WriteLog(QStringLiteral("EndUpdateNewDatabase - Start"));
    if (KesGetIOManager()->IsReferFileCurrent()) {
        UpdateCurrentIndex();
        StartFovModules(false);
    }
    if (KesExistsIncludeContent()) {
        // The update command carries no window, so the inclusion starts without the
        // engineering-tool flag.
        PostMainAction(400, win::LPARAM(Command ? Command->Window : 0));
    } else {
        CloseProgressWindow();
        UpdateDatabaseMode = false;
    }
    WriteLog(QStringLiteral("EndUpdateNewDatabase - End"));
}

bool TKesLXDataServer000::IsDatabaseFolderReachable(int RetryMode)
{
    TLxFovIOManager* io = KesGetIOManager();
    TLxFolReferParam* param = io->GetParam(0);
    // Without a refer parameter the database is treated as not shared, and the folder is looked up
    // on that basis.
    const bool shared = param && param->IsSharedDatabaseKind(frdkDOCUMENT);
    const QString folder = io->GetDatabaseFolder(false, 0, shared, 0);
    // An empty path counts as unreachable without touching the disk. RetryMode goes straight to
    // the directory test; the caller passes 0 on the first attempt and 1 on the second.
    const bool exists = !folder.isEmpty() && OstDirectoryExists(folder, RetryMode);
    WriteLog(QStringLiteral("Path=") + folder + QStringLiteral(",Exists=") + KesLXDataServerTrueFalse(exists));
    return exists;
}

// Starts the inclusion of the manuals, or, if one is already under way, only refreshes the count
// in its progress window. Each call first pushes the exit time of the service back, so it doesn't
// time out during the work.
void TKesLXDataServer000::InitEngToolIncludeManuals(int EngTool)
{
    if (Closing || !TaskManager)
        return;
    TKesLXDataServerActionScope scope(this);
    ExitDelay = 30;
    ExitServiceTimeup = After(30);

    // A repeated call must not queue a second inclusion. It sends the index and total of the next
    // content to the progress window, if both a window and such content exist.
    if (IncludeManualsMode) {
        QString folder;
        int index = 0;
        int total = 0;
        const win::HWND progress = GetProgressWindow();
        if (progress != 0 && KesGetNextInstallContent(folder, index, total))
            win::SendMessage(progress, KesMsgLxDatSrvTotalCount(), win::WPARAM(index), win::LPARAM(total));
        return;
    }

    KesDeleteVersionFile();
    UpdateDatabaseMode = true;
    // Set before the first Pause, which handles messages: a call arriving during the wait then
    // takes the short branch above instead of starting over.
    IncludeManualsMode = true;
    SetupMode = false;
    WriteLog(QStringLiteral("InitEngToolIncludeManuals"));
    const int wait = SetupWaitMs();
    // A folder found at the first test costs one pause, 1000 ms by default. Otherwise there are
    // three pauses around two tests, 3000 ms in all plus the tests themselves.
    Pause(wait);
    bool reachable = IsDatabaseFolderReachable(0);
    if (!reachable) {
        WriteLog(QStringLiteral("InitEngToolIncludeManuals - NoShareDatabase"));
        Pause(wait);
        reachable = IsDatabaseFolderReachable(1);
        Pause(wait);
    }
    if (!reachable) {
        WriteLog(QStringLiteral("InitEngToolIncludeManuals - Error Include Manuals"));
        // The null command marks the case where no inclusion was started. It makes the end method
        // cancel waiting requests as well as reset the flags.
        EndEngToolIncludeManuals(nullptr);
        return;
    }
    WriteLog(QStringLiteral("InitEngToolIncludeManuals - Start Include Manuals"));
    const QString message =
        LanguageManager ? LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.PRG.INSTALL")) : QString();
    const win::HWND progress = ShowActionProgress(
        message, 1, 1, 3, dstrcINCMANUAL, 1, EngTool, 0, 0, false, false, EngTool == 0, true);
    TaskManager->SetProgressWindow(progress);
    TaskManager->NewRequest(dstrcINCMANUAL, recmEXC_DOCUMENT, false, EngTool, 0, 0, 0, false);
}

// Changes something only if the user has cancelled. Both mode flags are then cleared, so a later
// InitEngToolIncludeManuals starts afresh rather than taking its repeat branch.
void TKesLXDataServer000::StartEngToolIncludeManuals(TLxDataShareTaskCommandItem* Command)
{
    WriteLog(QStringLiteral("StartEngToolIncludeManuals"));
    if (!Command || !IsProgressCancelled())
        return;
    UpdateDatabaseMode = false;
    IncludeManualsMode = false;
    Command->Cancelled = true;
}

// Serves two cases. With a command, it closes the progress window, clears the flags and returns.
// With null, it also cancels the document requests and may shorten the service's remaining life.
void TKesLXDataServer000::EndEngToolIncludeManuals(TLxDataShareTaskCommandItem* Command)
{
    WriteLog(QStringLiteral("EndEngToolIncludeManuals"));
    CloseProgressWindow();
    UpdateDatabaseMode = false;
    IncludeManualsMode = false;
    if (Command) {
        WriteLog(QStringLiteral("EndEngToolIncludeManuals - Exists ACommand=")
            + KesTaskRequestCommandName(Command->Command));
        return;
    }
    WriteLog(QStringLiteral("EndEngToolIncludeManuals - No Include Manual Mode."));
    // Unlike the Init methods, this one has no opening check for the task manager, so the pointer
    // is tested here.
    if (TaskManager)
        TaskManager->CancelMethodRequests(recmEXC_DOCUMENT);
    // KesInstallCopyVersion is called inside the log text; removing this line would drop the call
    // as well.
    WriteLog(QStringLiteral("KesInstallCopyVersion=") + KesLXDataServerTrueFalse(KesInstallCopyVersion()));
    // In engineering-tool mode the delay of 30 set at the start is cut to 1, as nothing is left to
    // wait for.
    if (EngToolIncludeMode) {
        ExitDelay = 1;
        ExitServiceTimeup = After(1);
    }
}
