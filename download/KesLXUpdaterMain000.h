#pragma once

// The updater program lxupdate. One program plays its roles by who runs it and where:
//
//   the superuser                                    the superuser's step (no window),
//                                                    started by the user stage through
//                                                    the elevation command
//   beside the launcher, with "UpdateMode" set       the user stage, then the progress
//                                                    dialog that follows that step
//   otherwise                                        the restart stage: it waits until no
//                                                    other stage runs, clears the update
//                                                    folder and starts the viewer with
//                                                    "-U:UPDATE"
//
// The main form is never seen: a fully transparent tool window that runs the stages once
// it is shown. Every step is logged to "<data root>logs/lxupdate.log".

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

enum TKesUpdaterRole {
    kurSuperuser, // the superuser's step
    kurUser,      // the user stage and the progress dialog
    kurRestart,   // the restart stage
    kurEnd,       // another stage runs: nothing to do
};

// StageRunning: whether another stage runs already (KesIsUpdaterRunning).
TKesUpdaterRole KesGetUpdaterRole(bool Superuser, bool LauncherBeside, bool UpdateMode, bool StageRunning);
// The language of the updater: that of the setting (9 when it gives 0), replaced by the
// hexadecimal id of the option "-l:" when that is valid.
win::DWORD KesGetUpdaterLanguage(win::DWORD SettingId, const QString& Option);

class TKesLXUpdaterMain000 : public vcl::TForm {
public:
    explicit TKesLXUpdaterMain000(vcl::TComponent* AOwner);
    ~TKesLXUpdaterMain000() override;

    QString ClassName() const override;

    // The restart stage's work: it waits while another stage runs, clears the update
    // folder and the updater's log and starts the viewer.
    void UpdateRebootMode();
    // Starts the installed viewer ("AppMain") with "-U:UPDATE".
    bool ExecuteViewer();

    TKesUpdaterRole Role = kurRestart;
    win::HWND OwnerWindow = 0;
    win::DWORD LangId = 9;
    bool LauncherBeside = false;

protected:
    void DoShow() override;
    void WndProc(vcl::TMessage& Message) override;

public:
    // The user stage's dialog and, once it has started the superuser's step, the
    // progress dialog that follows that step.
    void RunStages();

private:
    void ShowAfter();

    win::UINT FMsgShowAfter = 0;
    bool FShown = false;
};

// The program of the desktop user; its exit code.
int KesRunUpdater();
// The program of the superuser: the superuser's step, whose lines go to standard output.
int KesRunUpdaterAsSuperuser();
