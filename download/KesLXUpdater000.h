#pragma once

// The updater's progress stage, in two parts. The superuser's step (no window) checks
// that no process runs the installed viewer, verifies and installs the package of the
// update folder and reports each step, its log lines and its result as lines of its
// standard output, the exchange file that the user stage made for it:
//
//   LOG <text>             a line for the updater's log
//   STEP <n>               1 the package is being installed
//   RESULT <what> <code>   NOPACKAGE, ERRUNIT, ERRINST, or SETUP with the tool's exit code
//
// The progress dialog, run by the desktop user, follows those lines, reports the outcome
// and offers to start the viewer again.

#include "KesLXUpdaterDialog.h"

#include "WinProcess.h"

#include <functional>

inline const QString KesLXUpdaterName = QStringLiteral("TKesLXUpdater000");
// The superuser's step takes it machine-wide, where every user's programs see it.
inline const QString KesLXUpdaterMutexName = QStringLiteral("Global\\TKesLXUpdater000");

// The superuser's step; Say receives each line of the exchange file. 0.
int KesRunUpdaterRootStep(win::DWORD LangId, const std::function<void(const QString&)>& Say);
// No process runs the installed viewer program (the folder of "AppMain", "lxreader").
bool KesCheckCanUninstall(const std::function<void(const QString&)>& Log);

class TKesLXUpdater000 : public TKesLXUpdaterDialog {
public:
    explicit TKesLXUpdater000(vcl::TComponent* AOwner);
    ~TKesLXUpdater000() override;

    QString ClassName() const override;

    // The superuser's step and its exchange file; the dialog closes the handle.
    void Attach(const win::PROCESS_INFORMATION& Process, const QString& ExchangeFile);
    // Starts the installed updater as the desktop user, which then runs as the restart
    // stage.
    bool RebootViewer();

    bool Finished = false;
    win::DWORD ExitCode = 0;

protected:
    void RunStep(int Step) override;
    void DoShow() override;

private:
    void Tick();
    // The complete lines that came since the last call.
    QStringList ReadLines();
    void Outcome(const QString& What, win::DWORD Code);

    win::PROCESS_INFORMATION FProcess;
    QString FExchangeFile;
    qint64 FRead = 0;
    QByteArray FPending;
    int FTicks = 0;
};
