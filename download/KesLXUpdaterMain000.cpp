/*
 * Decides which stage this process plays and carries it out behind an unseen main form.
 * KesRunUpdater picks the role from the registry and the program's folder, guards the user role
 * with a mutex and shows the form. Showing it posts a message, upon which ShowAfter runs either
 * the two dialogs or the restart work and then closes the form. KesRunUpdaterAsSuperuser needs no
 * form: it takes a mutex of its own and runs the step directly.
 */
#include "KesLXUpdaterMain000.h"

#include "KesLXUpdater000.h"
#include "KesLXUpdaterUser000.h"

#include "kesLxSetupSupport.h"

#include "OstCmdUtl.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinError.h"
#include "WinLibrary.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

using namespace vcl;

namespace {

constexpr int kClientWidth = 349;
constexpr int kClientHeight = 64;
constexpr int kShowDefault = 10;

QString LangHex(win::DWORD LangId)
{
    return KesLangIdToHex(LangId, true);
}

void PromptOnDataServer()
{
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
}

// The mutex of a stage, made by this process; null when another process has it.
win::HMUTEX TakeMutex(const QString& Name)
{
    if (KesIsMutexRunning(Name))
        return nullptr;
    // The mutex is created unowned: that it exists is the sign of a running stage, and nobody
    // waits on it.
    win::HMUTEX mutex = win::CreateMutex(false, Name);
    // Another process may have made the mutex since the check above. CreateMutex then still
    // returns a handle, and only the last error tells the difference, so it has to be read before
    // another call changes it. The handle is closed because keeping it would hold the other
    // stage's mutex alive.
    if (mutex && win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
        win::CloseHandle(mutex);
        mutex = nullptr;
    }
    return mutex;
}

QString OptionValue(const TOstCmdOptionCollection& Options, const char* Name)
{
    const TOstCmdOptionItem* item = Options.FindOption(QLatin1String(Name));
    return item ? item->Value : QString();
}

} // namespace

// StageRunning matters for the user role alone. With the launcher beside and UpdateMode set, a
// running stage gives kurEnd; with UpdateMode clear the result is kurRestart even while a stage
// runs, because that role does its own waiting.
TKesUpdaterRole KesGetUpdaterRole(bool Superuser, bool LauncherBeside, bool UpdateMode, bool StageRunning)
{
    if (Superuser)
        return kurSuperuser;
    if (LauncherBeside && UpdateMode)
        return StageRunning ? kurEnd : kurUser;
    return kurRestart;
}

// A valid option wins over the setting. Without one, a setting of 7 stays 7 and a setting of 0
// becomes 9.
win::DWORD KesGetUpdaterLanguage(win::DWORD SettingId, const QString& Option)
{
    win::DWORD option = 0;
    if (KesHexToLangId(Option, option))
        return option;
    return SettingId != 0 ? SettingId : 9;
}

TKesLXUpdaterMain000::TKesLXUpdaterMain000(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsToolWindow);
    SetAlphaBlend(true);
    SetAlphaBlendValue(0);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    Application->Title = QStringLiteral("Folvane Viewer Updater");
    SetCaption(Application->Title);
    // The hourglass stays until ShowAfter has finished its stage or a dialog resets the cursor.
    Screen->SetCursor(crHourGlass);
    PromptOnDataServer();
    FMsgShowAfter = KesMsgShowAfter();
    KesUpdaterLog(QStringLiteral("Main.Create"));
    TLxLanguageSelection selection;
    KesReadRegLangID(selection);
    KesUpdaterLog(QStringLiteral("Main.KesReadRegLangID=") + KesLanguageSelectionToText(selection));
    const win::DWORD setting = KesSelectionMainLangId(selection, false);
    KesUpdaterLog(QStringLiteral("Main.KesToMainLangID=") + LangHex(setting));
    TOstCmdOptionCollection options(true);
    LangId = KesGetUpdaterLanguage(setting, OptionValue(options, "l"));
    KesUpdaterLog(QStringLiteral("Main.LangID=") + LangHex(LangId));
    bool ok = false;
    // The handle is read as hexadecimal; a missing or unreadable value clears ok and leaves
    // OwnerWindow at 0.
    const qulonglong owner = OptionValue(options, "h").toULongLong(&ok, 16);
    if (ok)
        OwnerWindow = win::HWND(owner);
    KesUpdaterLog(QStringLiteral("Main.CmdOption - ") + options.CommandLine);
}

TKesLXUpdaterMain000::~TKesLXUpdaterMain000() = default;

QString TKesLXUpdaterMain000::ClassName() const
{
    return QStringLiteral("TKesLXUpdaterMain000");
}

void TKesLXUpdaterMain000::DoShow()
{
    TForm::DoShow();
    TPoint cursor;
    GetCursorPos(&cursor);
    // The form is invisible, yet its place counts: the user dialog is centred on it, so the
    // updater appears on the monitor with the mouse pointer. On a work area from 0 to 1920, a form
    // 349 wide gets left = (1920 - 349) / 2 = 785.
    const TRect area = Screen->MonitorFromPoint(cursor).WorkareaRect;
    const int left = std::max(area.Left, area.Left + (area.Width() - GetWidth()) / 2);
    const int top = std::max(area.Top, area.Top + (area.Height() - GetHeight()) / 2);
    SetBounds(left, top, GetWidth(), GetHeight());
    KesUpdaterLog(QStringLiteral("Main.Show"));
    // Posted, not called, so that showing the form is complete before ShowAfter opens modal
    // dialogs or starts to wait.
    win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
}

void TKesLXUpdaterMain000::WndProc(TMessage& Message)
{
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        // The stages run once, even if the form is shown again or the message arrives a second
        // time.
        if (!FShown) {
            FShown = true;
            ShowAfter();
        }
        return;
    }
    TForm::WndProc(Message);
}

void TKesLXUpdaterMain000::ShowAfter()
{
    PromptOnDataServer();
    KesUpdaterLog(QStringLiteral("Main.ShowAfter Start"));
    if (Role == kurRestart) {
        KesUpdaterLog(QStringLiteral("Main.KesLxUpdateRebootMode Yes"));
        UpdateRebootMode();
    } else {
        KesUpdaterLog(QStringLiteral("Main.KesLxUpdateRebootMode No - LangID=") + LangHex(LangId));
        RunStages();
    }
    Screen->SetCursor(crDefault);
    Close();
}

void TKesLXUpdaterMain000::RunStages()
{
    KesUpdaterLog(QStringLiteral("Main.ShowUserDialog"));
    auto* user = new TKesLXUpdaterUser000(this);
    // The texts of the installation, where the user stage runs.
    user->Initialize(OwnerWindow, LangId, 3, QStringLiteral("UPDATE.USER.MSG1"));
    user->PlaceOn(this);
    user->ShowModal();
    // The process handle, the file name and the position are copied out because the dialog that
    // holds them is deleted before the progress dialog is made.
    const win::PROCESS_INFORMATION step = user->Updater;
    const QString exchangeFile = user->ExchangeFile;
    const TRect place = user->BoundsRect();
    // The request ends with the user stage: the restart stage that the progress dialog
    // starts must not take itself for another user stage.
    delete user;
    // A null handle means that the superuser's step did not start, for want of a package or after
    // an error already shown, so there is nothing to follow.
    if (!step.hProcess)
        return;
    KesUpdaterLog(QStringLiteral("Main.ShowProgressDialog"));
    // The dialog runs here, as the desktop user, with the installation's texts: the
    // superuser's step needs none.
    auto* progress = new TKesLXUpdater000(this);
    progress->Initialize(OwnerWindow, LangId, 3, QStringLiteral("UPDATE.PROG.MSG2"));
    progress->Attach(step, exchangeFile);
    // Takes over the top left corner of the user dialog, so the two look like one window that goes
    // on.
    progress->SetBounds(place.Left, place.Top, progress->GetWidth(), progress->GetHeight());
    progress->ShowModal();
    delete progress;
    // The exchange file is deleted after the progress dialog is gone, since that dialog reads it.
    OstDeleteFile(exchangeFile, 0);
}

void TKesLXUpdaterMain000::UpdateRebootMode()
{
    // Waits without a time limit. Messages are handled in each round so that the form keeps
    // responding, and the sleep keeps the loop from using up the processor.
    while (KesIsUpdaterRunning()) {
        OstProcessMessages(10);
        win::Sleep(50);
    }
    TLxFovIOManager* io = KesGetIOManager();
    const QString folder = io->GetUpdateFolder();
    KesUpdaterLog(QStringLiteral("Main.UpdateRebootMode - ") + folder);
    KesDeleteInstallLangFile();
    for (const char* name : {"setup.dat", "Folvane Viewer.msi", "language.mst", "Folvane Viewer.ver", "language.xml",
                             "lxupdate"})
        OstDeleteFile(folder + QLatin1String(name), 0);
    OstDeleteFiles(folder + QStringLiteral("*.dat"), false, 0);
    OstDeleteFile(folder + QStringLiteral("lxupdate"), 0);
    // The log goes last among the files; the lines written from here on begin a new one.
    OstDeleteFile(io->GetUpdateLogFileName(false), 0);
    KesUpdaterLog(QStringLiteral("Main.UpdateRebootMode - ExecuteViewer Start"));
    ExecuteViewer();
}

bool TKesLXUpdaterMain000::ExecuteViewer()
{
    QString viewer;
    KesGetAppMainPath(viewer);
    KesUpdaterLog(QStringLiteral("Main.ExecuteViewer - ") + viewer);
    if (viewer.isEmpty() || !OstFileExists(viewer, 0))
        return false;
    KesUpdaterLog(QStringLiteral("Main.ExecuteViewer - Start Execute"));
    win::PROCESS_INFORMATION info;
    // The viewer is not waited for. Closing the process handle gives up this program's hold on it
    // and does not end the viewer.
    const bool started = OstStartProcessEx(viewer, QStringLiteral("-U:UPDATE"), kShowDefault, true, info);
    if (info.hProcess)
        win::CloseHandle(info.hProcess);
    KesUpdaterLog(QStringLiteral("Main.ExecuteViewer - Executed"));
    return started;
}

int KesRunUpdater()
{
    const QString program = win::GetModuleFileName(nullptr);
    const bool beside = QFileInfo(win::ProgramFolder() + QStringLiteral("/FolvaneViewer")).isFile();
    int updateMode = 0;
    OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UpdateMode"), updateMode);
    // Superuser is passed as false because that role has its own entry, KesRunUpdaterAsSuperuser.
    const TKesUpdaterRole role = KesGetUpdaterRole(false, beside, updateMode != 0, KesIsUpdaterRunning());
    if (role == kurEnd)
        return 0;
    win::HMUTEX mutex = nullptr;
    // The role check and this mutex work together: two user stages started at the same moment may
    // both pass the check, but one of them fails here and leaves quietly. The restart stage takes
    // no mutex and waits in UpdateRebootMode instead.
    if (role == kurUser) {
        mutex = TakeMutex(KesLXUpdaterUserName);
        if (!mutex)
            return 0;
    }
    KesUpdaterLog(QStringLiteral("Execute - ") + program);
    Application->MainFormOnTaskbar = true;
    TKesLXUpdaterMain000* form = nullptr;
    Application->CreateForm(form);
    // Role has to be set before Show, because the message that Show leads to makes ShowAfter
    // choose its work by it.
    form->Role = role;
    form->LauncherBeside = beside;
    form->Show();
    Application->Run();
    delete form;
    // Held until the form is deleted, so the mutex covers the progress dialog as well as the user
    // dialog.
    if (mutex)
        win::CloseHandle(mutex);
    return 0;
}

int KesRunUpdaterAsSuperuser()
{
    TOstCmdOptionCollection options(true);
    // No setting is read for the superuser: 0 is passed, so without a valid "-l:" option the
    // language is 9.
    const win::DWORD langId = KesGetUpdaterLanguage(0, OptionValue(options, "l"));
    // One superuser's step at a time, seen by every user.
    const win::HMUTEX mutex = TakeMutex(KesLXUpdaterMutexName);
    if (!mutex)
        return 0;
    const int result = KesRunUpdaterRootStep(langId, KesPrintStepLine);
    win::CloseHandle(mutex);
    return result;
}
