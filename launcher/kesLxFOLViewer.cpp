/*
 * Makes one launcher pass: the start checks, the single-instance mutex, then a hidden window whose
 * posted message drives the work inside the event loop. That message leads to a blocked start, to
 * closing the viewers, or to the path and module checks followed by the viewer, the database
 * server and the content server. FViewerWindow links the viewer's steps: the window procedure or a
 * handover fills it, and the waiting loops poll it. Outcomes reach the caller's window as result
 * codes, while the exit code stays 0.
 */
#include "kesLxFOLViewer.h"

#include "KesCommandOption.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinError.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

namespace {

const QString caption = QStringLiteral("Folvane Viewer");
const QString launcherName = QStringLiteral("FolvaneViewer");
const QString appMainName = QStringLiteral("AppMain");
constexpr std::int64_t engToolLogLimit = 20480000;
// The show command of a normal start (SW_SHOWDEFAULT).
constexpr int showDefault = 10;

// What the box says where the language's text file has no text for a key.
QString FallbackText(const QString& Key)
{
    static const std::pair<const char*, const char*> texts[] = {
        {"VIEWER.ERROR.REGST", "The location of Folvane Viewer could not be registered."},
        {"VIEWER.ERROR.MODULES", "Files that Folvane Viewer needs are missing. Please install it again."},
        {"VIEWER.ERROR.READER", "The viewer could not be started."},
        {"VIEWER.ERROR.SERVER", "The content server could not be started."},
        {"VIEWER.ERROR.DBBROKEN", "The manual database has to be converted before Folvane Viewer can start."},
    };
    for (const auto& [key, text] : texts)
        if (Key == QLatin1String(key))
            return QString::fromLatin1(text);
    // A key without an entry is shown as it is, so the box still names the problem.
    return Key;
}

bool SamePath(const QString& A, const QString& B)
{
    // An empty A matches nothing. Blanks at the ends and "." parts do not count, but letter case
    // does: "/app/./X " equals "/app/X" and differs from "/app/x".
    return !A.isEmpty() && QDir::cleanPath(OstTrim(A)) == QDir::cleanPath(OstTrim(B));
}

bool RegisterAppMainIn(win::HKEY Root, const QString& Path)
{
    QString current;
    // A value that is already right succeeds without a write, so an account that may only read the
    // key still passes.
    if (OstRegReadString(Root, KesViewerRegKey, appMainName, current) && SamePath(current, Path))
        return true;
    return OstRegWriteString(Root, KesViewerRegKey, appMainName, Path, true);
}

} // namespace

bool KesRegisterUserAppMain(const QString& Path)
{
    return RegisterAppMainIn(win::HKEY_CURRENT_USER, Path);
}

bool KesRegisterAppMain(const QString& Path)
{
    // Called on its own line because, placed behind the || below, it would be skipped whenever the
    // machine's value succeeds.
    const bool user = KesRegisterUserAppMain(Path);
    return RegisterAppMainIn(win::HKEY_LOCAL_MACHINE, Path) || user;
}

// Options is held by reference and must outlive this object.
TKesFOLViewer000::TKesFOLViewer000(TKesCommandOption& Options, const TKesFOLViewerTimes& Times)
    : FOptions(Options), FTimes(Times)
{
}

TKesFOLViewer000::~TKesFOLViewer000()
{
    FormDestroy();
}

bool TKesFOLViewer000::FormCreate()
{
    // The window procedure compares against these numbers, so they are set before the window
    // exists.
    FShowAfterMessage = KesMsgShowAfter();
    FBootWaitMessage = KesMsgFolViewerQueryBootWait();
    OstDisableWindowsGhosting();
    FStarted = false;
    FViewerWindow = 0;

    win::WindowParams params;
    params.className = KesFOLViewerClassName;
    params.title = caption;
    params.visible = false;
    // The lambda holds this, so the window must not outlive the object; the destructor destroys
    // it.
    params.proc = [this](const win::WindowMessage& Message) {
        return WndProc(Message.msg, Message.wParam, Message.lParam);
    };
    FHandle = win::CreateWindow(params);
    if (!FHandle)
        return false;

    // Having no IO manager counts as old data and blocks the start. The pending-content check is
    // asked only when the data is current.
    TLxFovIOManager* io = KesGetIOManager();
    FOldData = !io || !io->IsReferFileCurrent();
    FBlocked = FOldData || KesCheckInstallContentPending();

    if (!FOptions.CloseRequested) {
        // A running server learns that a companion program started; a hung one is not
        // waited for.
        if (const win::HWND server = KesFindClassWindow(KesLXServerClassName)) {
            win::LRESULT ignored = 0;
            win::SendMessageTimeout(server, KesMsgLxServerMessage(), 1, 0, win::SMTO_ABORTIFHUNG, FTimes.AnswerWaitMs,
                                    &ignored);
        }
        KesExecuteDatShareSrv(QString(), false);
    }
    // Posted rather than called, so that the work runs inside the event loop and the quit at its
    // end has a loop to stop.
    win::PostMessage(FHandle, FShowAfterMessage, 0, 0);
    return true;
}

void TKesFOLViewer000::FormDestroy()
{
    if (FHandle && win::IsWindow(FHandle))
        win::DestroyWindow(FHandle);
    FHandle = 0;
}

win::LRESULT TKesFOLViewer000::WndProc(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam)
{
    try {
        // The test for 0 keeps a message number that was never obtained from matching WM_NULL,
        // which is 0 too.
        if (Msg == FShowAfterMessage && FShowAfterMessage != 0) {
            ShowAfter();
            return 0;
        }
        // The launcher's own broadcast carries FHandle in WParam and is passed over. An answer has
        // the viewer's window in WParam and this one in LParam. A question with zeros gets 0,
        // which means "not starting".
        if (Msg == FBootWaitMessage && FBootWaitMessage != 0) {
            // A started viewer answers the boot broadcast with its own window.
            if (win::HWND(WParam) != FHandle && win::HWND(LParam) == FHandle)
                FViewerWindow = win::HWND(WParam);
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return win::DefWindowProc(FHandle, Msg, WParam, LParam);
}

void TKesFOLViewer000::ShowAfter()
{
    if (FBlocked) {
        // Pending install content ends the launcher without a box; only old data gets one.
        if (FOldData)
            ShowMessageText(QStringLiteral("VIEWER.ERROR.DBBROKEN"), win::MB_ICONERROR);
    } else if (FOptions.CloseRequested) {
        KesCloseViewerWindows(true, true);
        OstProcessMessages(0);
    } else if (CheckInstallPath() && CheckModules()) {
        StartSuite();
    }
    // Each branch ends here; otherwise the hidden launcher would stay in its loop and keep holding
    // the mutex.
    QCoreApplication::quit();
}

bool TKesFOLViewer000::IsEngineeringStart() const
{
    return FOptions.HasOptions;
}

bool TKesFOLViewer000::CheckInstallPath()
{
    const QString self = OstGetModuleFileName(0);
    // Only a program file of this name, in any letter case, registers itself. A copy under another
    // name passes without touching the registry.
    if (OstExtractFileName(self).compare(launcherName, Qt::CaseInsensitive) != 0)
        return true;
    if (KesRegisterAppMain(self))
        return true;
    // The reply goes out before the box, so the caller need not wait for the user to close it.
    KesReplyToCaller(FHandle, kesFovResultRegisterFailed);
    ShowMessageText(QStringLiteral("VIEWER.ERROR.REGST"), win::MB_ICONWARNING);
    return false;
}

bool TKesFOLViewer000::CheckModules()
{
    const QString folder = OstIncludeTrailingBackslash(win::ProgramFolder());
    bool complete = true;
    for (const QString& module : KesGetRequiredProgramFiles())
        if (!OstFileExists(folder + module, 1)) {
            complete = false;
            break;
        }
    // The data root is examined only when all program files are there. Without an IO manager the
    // root is empty, and the first required data file fails the check.
    if (complete) {
        TLxFovIOManager* io = KesGetIOManager();
        const QString root = io ? OstIncludeTrailingBackslash(io->GetDataRootFolder()) : QString();
        for (const QString& file : KesGetRequiredDataRootFiles())
            if (root.isEmpty() || !OstFileExists(root + file, 1)) {
                complete = false;
                break;
            }
    }
    if (complete)
        return true;
    KesReplyToCaller(FHandle, kesFovResultModulesMissing);
    ShowMessageText(QStringLiteral("VIEWER.ERROR.MODULES"), win::MB_ICONERROR);
    return false;
}

void TKesFOLViewer000::StartSuite()
{
    // A second call does nothing, even one that arrives while the first is still waiting.
    if (FStarted)
        return;
    FStarted = true;
    bool attempted = false;
    if (!StartViewer(attempted)) {
        // False without an attempt means that a viewer window was found but the options were not
        // handed over. The launcher then shows no box and leaves the servers alone.
        if (!attempted)
            return;
        // A viewer that fails to start is reported, yet the servers are still started below.
        KesReplyToCaller(FHandle, kesFovResultReaderFailed);
        ShowMessageText(QStringLiteral("VIEWER.ERROR.READER"), win::MB_ICONERROR);
    }
    KesStartDatabaseServer(QString());
    // The content server is started only when neither the running check nor its window shows one.
    if (!KesIsServerRunning() && !KesFindClassWindow(KesLXServerClassName) && !KesStartServer(false)) {
        KesReplyToCaller(FHandle, kesFovResultServerFailed);
        ShowMessageText(QStringLiteral("VIEWER.ERROR.SERVER"), win::MB_ICONERROR);
    }
}

bool TKesFOLViewer000::StartViewer(bool& Attempted)
{
    Attempted = false;
    if (IsEngineeringStart()) {
        QString line;
        FOptions.BuildCommandLine(false, 0, line);
        if (TLxFovIOManager* io = KesGetIOManager())
            OstWriteLog(line, io->GetLogsFolder() + QStringLiteral("engtool.log"), false, false, engToolLogLimit);
        // Only a caller's window lets a running viewer be asked, in its language.
        const TLxLanguageItem* language = FOptions.CallerWindow != 0 && TKesCommandOption::AnyViewerWindow()
                                              ? Languages().GetCurrentItem()
                                              : nullptr;
        win::HWND viewer = 0;
        // Without a caller's window or a viewer's window the language id is 0, and the language
        // files stay unloaded.
        const bool handedOver = FOptions.ForwardToRunningViewer(language ? language->LangId : 0, viewer);
        // Once a viewer window is known, no second viewer is launched, whether or not the options
        // were handed over.
        if (viewer) {
            FViewerWindow = viewer;
            WaitWhileViewerStarts();
            return handedOver;
        }
    }
    Attempted = true;
    if (!LaunchViewer(OstIncludeTrailingBackslash(win::ProgramFolder()) + QStringLiteral("lxreader")))
        return false;
    WaitWhileViewerStarts();
    return true;
}

bool TKesFOLViewer000::LaunchViewer(const QString& Program)
{
    QString options;
    FOptions.BuildOptionText(QString(), QString(), options);
    win::PROCESS_INFORMATION info;
    bool started = false;
    // A start with options launches the viewer directly. Any other start first tries the shell's
    // user with an empty command line, and falls back to a direct launch with the option text.
    if (IsEngineeringStart()) {
        started = OstStartProcessEx(Program, options, showDefault, false, info);
    } else {
        started = OstStartProcessAsShellUser(Program, QString(), showDefault, info, KesCompanionLogonFlags,
                                             KesCompanionCreationFlags);
        if (started) {
            // Each pass waits 2 ms for the viewer to become idle, then handles the launcher's own
            // messages. A failed wait ends the loop too.
            while (win::WaitForInputIdle(info.hProcess, 2) == win::WAIT_TIMEOUT)
                OstProcessMessages(1);
        } else {
            // The failed try may have filled the record, so it is closed and cleared before the
            // second try uses it.
            if (info.hProcess)
                win::CloseHandle(info.hProcess);
            info = win::PROCESS_INFORMATION();
            started = OstStartProcessEx(Program, options, showDefault, false, info);
        }
    }
    // The broadcast needs only the id. Closing the handle does not end the viewer.
    const win::DWORD processId = info.dwProcessId;
    if (info.hProcess)
        win::CloseHandle(info.hProcess);
    if (!started)
        return false;
    // The result stays True even when this wait runs out, because the process did start.
    WaitForViewerBoot(processId);
    return true;
}

void TKesFOLViewer000::WaitForViewerBoot(win::DWORD ProcessId)
{
    QElapsedTimer waited;
    waited.start();
    // With the default times this makes at most about 200 broadcasts, 50 ms apart within 10 s. The
    // loop ends early once WndProc has stored the viewer's window. A notify message does not wait
    // for other programs' windows, so a hung one cannot stall it.
    while (FViewerWindow == 0 && waited.elapsed() < FTimes.BootWaitMs) {
        win::SendNotifyMessage(win::HWND_BROADCAST, FBootWaitMessage, FHandle, win::LPARAM(ProcessId));
        OstDelayMilliseconds(FTimes.BootPollMs);
    }
}

// Does nothing when the boot wait ended without a window. A failed send, an answer of 0 or a
// closed window ends the wait; any other answer means "still starting" and is asked again.
void TKesFOLViewer000::WaitWhileViewerStarts()
{
    // Each question waits a bounded time: a viewer that hangs does not hold the launcher.
    while (FViewerWindow != 0 && win::IsWindow(FViewerWindow)) {
        win::LRESULT starting = 0;
        if (!win::SendMessageTimeout(FViewerWindow, FBootWaitMessage, 0, 0, win::SMTO_ABORTIFHUNG, FTimes.AnswerWaitMs,
                                     &starting) ||
            starting == 0)
            break;
        OstDelayMilliseconds(FTimes.StartingPollMs);
    }
}

TLxLanguageManager& TKesFOLViewer000::Languages()
{
    // Loaded when first asked for: a start that goes well needs no text, and the
    // languages' fonts are looked up among the installed ones, which takes a while.
    if (!FLanguages) {
        FLanguages = std::make_unique<TLxLanguageManager>();
        FLanguages->LoadForStart(FOptions.HasLanguageOption() ? FOptions.LanguageText : QString(), 0);
    }
    return *FLanguages;
}

void TKesFOLViewer000::ShowMessageText(const QString& Key, win::UINT Icon)
{
    // A text of blanks counts as missing too.
    QString text = OstTrim(Languages().GetText(Key));
    if (text.isEmpty())
        text = FallbackText(Key);
    win::MessageBox(0, text, caption, win::MB_TOPMOST | win::MB_SETFOREGROUND | Icon);
}

int KesRunFOLViewer(const TKesFOLViewerTimes& Times)
{
    if (!KesPassSuiteStartChecks(true))
        return 0;

    KesSetAppUserModelID(QStringLiteral("HARVENKO.FolvaneViewer"));
    TKesCommandOption options;
    if (win::MutexExists(KesFOLViewerClassName)) {
        KesReplyToCaller(0, kesFovResultAlreadyRunning);
        return 0;
    }
    // Two launchers started together both pass the test above; the second to create ends.
    // The mutex is held until the launcher ends.
    struct HeldMutex {
        win::HMUTEX Handle = win::CreateMutex(false, KesFOLViewerClassName);
        ~HeldMutex()
        {
            if (Handle)
                win::CloseHandle(Handle);
        }
    } held;
    // The error code has to be read right after the mutex is created, before another call can
    // replace it. A mutex that could not be made counts as "already running".
    const bool first = held.Handle && win::GetLastError() != win::ERROR_ALREADY_EXISTS;
    if (!first || (options.HasOptions && options.IsRepeatedStart())) {
        KesReplyToCaller(0, kesFovResultAlreadyRunning);
        return 0;
    }
    // Declared after the mutex holder, so the window is destroyed before the mutex is released.
    TKesFOLViewer000 form(options, Times);
    if (form.FormCreate())
        QCoreApplication::exec();
    return 0;
}
