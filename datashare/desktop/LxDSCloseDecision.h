#pragma once

// When the data-share service may close: its start modes from the start command, and the
// close decision over the modes, the running actions, the progress window, registered
// database conversions and the synchronisation state. The task manager's answers come
// in as functions; without them (no task manager) the service may always close.

#include "WinTime.h"

#include <QString>

#include <functional>

enum TLxDSStartMode { dssmNormal, dssmShow, dssmSetup };

// "SHOW." (any case) followed by the show text, "SETUP" (exactly), else normal.
TLxDSStartMode LxDSParseStartCommand(const QString& Command, QString& ShowText);

class TLxDSCloseDecision {
public:
    TLxDSCloseDecision();

    // Modes and counters of the main window.
    bool Closing = false;
    bool ShowMode = false;
    bool SetupMode = false;
    bool InitialUpdateMode = false;
    bool UpdateDatabaseMode = false;
    bool IncludeManualsMode = false;
    int ActionCount = 0;
    bool Verbose = false;
    bool SharingOn = false;
    int SyncStatus = 0;
    win::TDateTime SyncStatusUntil = 0;

    // The task manager's answers; all empty without a task manager.
    std::function<bool()> ExistsDBConvert;
    std::function<bool()> IsShareUsable;
    std::function<bool()> IsActionRunning;
    // The rest of the service: its progress window, the database server's update, the
    // shut-down block's own box.
    std::function<win::HWND()> ProgressWindow;
    std::function<bool()> DBServerUpdating;
    std::function<bool()> BlockDialogShowing;
    // Called when Busy changed (or the refresh is due): the tray and the viewers' menus.
    std::function<void(bool Busy)> OnBusy;
    std::function<void(const QString& Line)> Log;
    std::function<win::TDateTime()> Clock;

    // True: the service may close now.
    bool QueryCanCloseMode(bool NoViewer);

    bool GetCanClose() const { return FCanClose; }
    bool GetBusy() const { return FBusy; }
    bool GetDatabaseServerBusy() const { return FDatabaseServerBusy; }
    // When the cached answer may be recomputed; an earlier time makes the next call do it.
    win::TDateTime GetCanCloseCheckAt() const { return FCanCloseCheckAt; }
    void SetCanCloseCheckAt(win::TDateTime Value) { FCanCloseCheckAt = Value; }

private:
    bool HasTaskManager() const { return bool(ExistsDBConvert) || bool(IsActionRunning) || bool(IsShareUsable); }
    win::TDateTime Now() const;
    void Write(const QString& Line);

    bool FCanClose = true;
    win::TDateTime FCanCloseCheckAt = 0;
    bool FDatabaseServerBusy = false;
    bool FBusy = false;
    bool FBusyKnown = false;
    win::TDateTime FTrayRefreshAt = 0;
};
