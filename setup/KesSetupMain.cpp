/*
 * Chooses which part of the setup this process plays and returns its exit code. The install and
 * session steps are taken first, then a superuser's plain start is handed to the session's user,
 * and what remains runs the manager, with a progress window, a language window or neither. The
 * setup mutex is held from before the manager is made until its work is done.
 */
#include "KesSetupMain.h"

#include "KesFOLProgress000.h"
#include "KesFOLSetup000.h"
#include "LxSetupManager.h"
#include "kesLxSetupSupport.h"

#include "OstCmdUtl.h"
#include "kesLxMessages.h"

#include "VclForms.h"

#include "WinProcess.h"
#include "WinShell.h"
#include "WinSystem.h"

#include <QApplication>

#include <memory>

namespace {

const TOstCmdOptionItem* Option(const TOstCmdOptionCollection& Options, const char* Name)
{
    return Options.FindOption(QLatin1String(Name));
}

// The superuser's setup with a window: run as the session's user instead, whose setup
// then elevates for the package once.
int AsSessionUser(const QStringList& Arguments)
{
    // A session of the superuser itself has no desktop user to hand over to.
    win::DWORD user = 0;
    // User 0 is the superuser: starting the setup again as that user would only lead back here.
    if (!win::GetSessionUser(&user) || user == 0) {
        KesWriteInstallLog(QStringLiteral("[setup]No Session User - ExitCode=%1").arg(KesSetupExitNotExecuted));
        return KesSetupExitNotExecuted;
    }
    win::ProcessStart start;
    // The first argument is the program itself; the rest go on unchanged, so the new process sees
    // the same options.
    start.program = Arguments.value(0);
    start.arguments = Arguments.mid(1);
    win::PROCESS_INFORMATION info;
    if (!win::CreateProcessAsSessionUser(start, &info)) {
        KesWriteInstallLog(QStringLiteral("[setup]No Session User - ExitCode=%1").arg(KesSetupExitNotExecuted));
        return KesSetupExitNotExecuted;
    }
    win::WaitForProcessExit(info.hProcess, win::INFINITE, [] { return true; }, 50);
    // Preset, so that a failed query of the exit code is reported as not executed.
    win::DWORD code = win::DWORD(KesSetupExitNotExecuted);
    win::GetExitCodeProcess(info.hProcess, &code);
    win::CloseHandle(info.hProcess);
    return int(code);
}

} // namespace

// Has to agree with the branches of KesRunSetup: the two steps run without a window, and a
// superuser's plain start is handed over.
bool KesIsWindowlessSetup(const QStringList& Arguments, bool Superuser)
{
    TOstCmdOptionCollection options;
    options.Parse(Arguments);
    return Superuser || Option(options, "INSTALL") || Option(options, "SESSION");
}

int KesRunSetup(const QStringList& Arguments)
{
    const bool superuser = win::IsUserAnAdmin();
    TOstCmdOptionCollection options;
    options.Parse(Arguments);
    // Comes before the handover below, which would otherwise send the superuser's install step
    // back to the session's user.
    if (const TOstCmdOptionItem* install = Option(options, "INSTALL")) {
        if (!superuser)
            return KesSetupExitNotExecuted;
        return KesRunSetupInstallStep(Arguments.value(0), install->Value, Option(options, "SILENT") != nullptr,
                                      KesPrintStepLine);
    }
    if (const TOstCmdOptionItem* session = Option(options, "SESSION"))
        return KesRunSetupSessionStep(session->Value, KesPrintStepLine);
    const bool setMode = Option(options, "SET") != nullptr;
    if (superuser && !setMode)
        return AsSessionUser(Arguments);

    // Checked before this setup makes its own mutex, which the check could otherwise find.
    if (KesIsMutexRunning(KesSetupMutexName)) {
        KesWriteInstallLog(QStringLiteral("[setup]ExitCode=%1").arg(KesSetupExitRunning));
        return KesSetupExitRunning;
    }
    // Only the superuser makes the machine-wide mutex; the user's setup has its step
    // take it.
    KesCreateSetupMutex();
    int exitCode = 0;
    {
        TLxSetupManager manager(Arguments);
        if (setMode) {
            // The progress window, in the desktop user's setup only: the superuser's
            // shows none.
            std::unique_ptr<TKesFOLProgress000> progress;
            // Without a QApplication there can be no window, so the language, otherwise selected
            // by the window's constructor, is selected here.
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                progress = std::make_unique<TKesFOLProgress000>(vcl::Application, manager);
            else
                manager.SelectLanguageOption();
            manager.Execute();
        } else if (manager.LanguageCount() < 2) {
            // A single language leaves nothing to choose and counts as the user's start; with
            // none, the manager still executes, but not as started by the user.
            manager.StartedByUser = manager.LanguageCount() == 1;
            manager.Execute();
        } else {
            vcl::Application->MainFormOnTaskbar = true;
            TKesFOLSetup000* window = nullptr;
            window = new TKesFOLSetup000(vcl::Application, manager);
            vcl::Application->SetMainForm(window);
            // Returns when the window closes; by then the manager holds the chosen language and
            // StartedByUser, or a selection of -1, so the window can go before Execute.
            window->ShowModal();
            delete window;
            vcl::Application->SetMainForm(nullptr);
            manager.Execute();
        }
        KesReleaseSetupMutex();
        manager.WriteHandOverResult();
        // Copied out because the manager ends with this block.
        exitCode = manager.ExitCode;
    }
    return exitCode;
}
