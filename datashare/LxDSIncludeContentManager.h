#pragma once

// Registers the manual folders that the installer left in the include list
// ("incdocs.txt" in the data root's temporary folder) for the task command
// dstrcINCMANUAL: for each pending folder the installed database converter is started
// with "-m:regsubp", followed through the converter jobs announced to the task manager
// until it has ended, and the folder is recorded as included. A folder whose converter
// cannot be started twice is left pending and passed over for the rest of the run.

#include "LxDSCustomFileActions.h"

#include "WinTime.h"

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

    // The starter of the converter (the installed one by default); True when started.
    std::function<bool(win::HWND Window, const QString& Folder)> StartConverter;

    // Times (settings).
    int GraceMs = 2000;       // for the converter to announce itself
    int WaitMs = 10000;       // one wait of the follow-up loop
    int WaitStepMs = 1000;    // its steps
    int PauseMs = 100;        // between two waits, and after a folder
    int RetryWaitMs = 1000;   // before the second start, and after a folder
    std::function<win::TDateTime()> Clock;

    win::TDateTime Deadline = 0;
    bool ConverterSeen = false;

private:
    win::TDateTime Now() const;
    void Delay(int Ms);
    void WaitForConverter();
};
