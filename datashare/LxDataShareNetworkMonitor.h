#pragma once

// A thread of the task request manager that watches whether the share of the
// current environment can be used: whether its database folder answers, whether
// its owner file can be read and lets this version share, whether a
// connection-check file can be written into the share and read back, and how
// fast that is. The state goes to the main thread (OnChangeStatus) and into
// this PC's "canshare.dat"; the worker asks for a fresh check once per pass
// (WaitCheck).
//
// An unreachable share is reported only at the third failed check in a row
// after a usable state; the first check after switching on (or after a busy
// period) is not reported.

#include "LxDataShareTaskCommandItem.h"

#include "OstThrdUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <functional>
#include <mutex>

class TLxDataShareCustomTaskRequestManager;

class TLxDataShareNetworkMonitor : public TOstLockThread {
public:
    explicit TLxDataShareNetworkMonitor(TLxDataShareCustomTaskRequestManager* Manager);
    ~TLxDataShareNetworkMonitor() override;

    void SetEnabled(bool Enabled);
    bool IsEnabled();
    void SetBusy(bool Busy);
    bool IsUsable();
    TLxDataShareNetworkState GetCurrentState();
    // A fresh check for the worker. False at once while the checks are off; the
    // wait also ends when the checks are switched off, when this thread ends or
    // when Stop says so, since no answer can come then.
    bool WaitCheck(const std::function<bool()>& Stop = {});

    // One check of the current share; Answered tells whether the share gave an
    // answer (its folder was there, or looking at it failed).
    TLxDataShareNetworkState Check(bool Deep, bool& Answered);
    // A full check with the three-failure rule: State and FailCount carry over
    // from the last one; Retry when the share could not be read. The result is
    // the check's own, which the worker gets when it asked for a check (it wants
    // the share as it is now, not the debounced state of the tray).
    TLxDataShareNetworkState FullCheck(TLxDataShareNetworkState& State, int& FailCount, bool& Retry);

    // Runs on the main thread when the reported state changes.
    std::function<void(TLxDataShareNetworkMonitor* Sender, TLxDataShareNetworkState State)> OnChangeStatus;

    // How the share's database folder is looked at: the error of the look (0 when
    // it worked) and whether it exists. A test puts a slow or failing look in its
    // place.
    std::function<win::DWORD(const QString& Folder, bool& Exists)> LookFolder;

    // Times (settings; the defaults are the protocol's).
    int StartPauseMs = 100;
    int LoopMs = 10;
    double CheckSeconds = 10;
    double RetrySeconds = 3;
    double EnabledSeconds = 1;
    double BusySeconds = 3;
    double SlowSeconds = 10;
    std::function<win::TDateTime()> Clock;

protected:
    void Execute() override;

private:
    win::TDateTime Now() const;
    bool ReportState(TLxDataShareNetworkState New);
    void Notify();
    void StoreResult(TLxDataShareNetworkState Result);
    void Log(const QString& Text);

    TLxDataShareCustomTaskRequestManager* FManager;
    std::recursive_mutex FStateLock;
    bool FEnabled = false;
    int FBusyCount = 0;
    bool FCheckRequested = false;
    TLxDataShareNetworkState FCurrentState = dsnmNone;
    TLxDataShareNetworkState FReportedState = dsnmNone;
    TLxDataShareNetworkState FLastResult = dsnmNone;
    TLxDataShareNetworkState FLastNotified = dsnmNone;
};
