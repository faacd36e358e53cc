#pragma once

// The updater's user stage, run by the desktop user from the installation folder: it
// closes every viewer and the resident servers of the suite, copies the language texts
// into the update folder and starts the installed updater through the elevation command,
// whose standard output becomes the exchange file of the superuser's step.

#include "KesLXUpdaterDialog.h"

#include "WinProcess.h"

inline const QString KesLXUpdaterUserName = QStringLiteral("TKesLXUpdaterUser000");

class TKesLXUpdaterUser000 : public TKesLXUpdaterDialog {
public:
    explicit TKesLXUpdaterUser000(vcl::TComponent* AOwner);
    // The update request ends with this stage.
    ~TKesLXUpdaterUser000() override;

    QString ClassName() const override;

    bool IsRunningReader();
    bool IsRunningService();
    bool CopyUpdateFiles();
    // True once the superuser's step has said its first line.
    bool ExecuteUpdater();

    // The started step for the progress dialog, which takes it over.
    win::PROCESS_INFORMATION Updater;
    QString ExchangeFile;

    // How often a viewer or server is asked again, and the times between (10, 100 ms
    // and 200 ms).
    int Attempts = 10;
    int ViewerStepMs = 100;
    int ServiceStepMs = 200;

protected:
    void RunStep(int Step) override;
    void DoShow() override;

private:
    void CloseServices();
};
