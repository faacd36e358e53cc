#pragma once

// Registers the manual folders that the installer left in the include list
// ("incdocs.txt" in the data root's temporary folder) for the task command
// dstrcINCMANUAL: for each pending folder the installed database converter is started
// with "-m:regsubp", followed through the converter jobs announced to the task manager
// and to the end of its process, and the folder is recorded as included when the
// converter ended with exit code 0 (it reached the service and ran its job). Any other
// folder (its converter not started twice, killed, or ended with another code) is left
// pending and passed over for the rest of the run.

#include "LxDSCustomFileActions.h"

#include "WinProcess.h"

#include <QString>

#include <functional>

// The include list holds a pending folder.
bool KesExistsIncludeContent();

class TLxDSIncludeContentManager : public TLxDataShareCustomCommandActionObject {
public:
    TLxDSIncludeContentManager(
        TLxDataShareActionHost* Manager = nullptr, TLxDataShareTaskCommandItem* Command = nullptr, int Method = 0);

    // "incdocs.log" in the logs folder, started afresh for every run.
    bool GetLogFileName(QString& FileName) override;
    // Always False: the task manager only logs it.
    bool Execute() override;
    // The wait callback: True to go on waiting.
    bool QueryConverterBusy(bool& Busy);

    // The starter of the converter (the installed one by default): its process, which
    // the action closes; null when it was not started.
    std::function<win::HPROCESS(win::HWND Window, const QString& Folder)> StartConverter;

    // Times (settings).
    int WaitMs = 10000;       // one wait of the follow-up loop
    int WaitStepMs = 1000;    // its steps
    int PauseMs = 100;        // between two waits, and after a folder
    int RetryWaitMs = 1000;   // before the second start, and after a folder
    // The exit code of the last converter, when it ended.
    win::DWORD ConverterExitCode = 0;

private:
    void Delay(int Ms);
    // True when the converter ended (with ConverterExitCode).
    bool WaitForConverter(win::HPROCESS Process);

    win::HPROCESS FProcess = nullptr;
};

// The installed viewer's converter with "-m:regsubp", "-h:<Window>" and "-e:<Folder>",
// started once no other converter runs (or after the short wait for one): its process,
// null when it could not be started.
win::HPROCESS KesStartIncludeConverter(win::HWND Window, const QString& Folder);
