#pragma once

// The end of an installation (the program lxinstal, run once after the program files
// are installed): the data folders and their rights, the access probes, the final setup
// steps, the conversion of older data or a new data-location file, the index database,
// and the start of the servers. Everything goes to the install log.
//
// Progress goes through the data-share service only when the caller is the desktop's
// user and gives a window of its own: the superuser's steps cannot reach the user's
// service, and then run without progress, their lines on standard output.

#include "WinTypes.h"

#include <QString>

enum TLxInstallMode { imNone = 0, imCollaboration = 1, imUpdate = 2, imNormal = 3 };

// The export: 1 when InstallFolder was given (not null), else 0. EndInstall always runs.
int FinalSetupExport(win::HWND Owner, const QString& ExportName, const QString* InstallFolder, bool Normal);

int FinalSetupMain(win::HWND Owner, const QString& ExportName, const QString* InstallFolder, int& Mode, bool Normal);
win::HWND ExecuteProgressDialog(win::HWND Owner, const QString& Language, int Kind, int High, int Low);
void EndProgressDialog(win::HWND ProgressWindow);
void EndInstall(int Mode);
void StartServiceProcess();

// The probe "folaccess.dat" of every checked folder that keeps one.
void KesDeleteAccessDatabaseFolderFiles();
void KesMakeAccessDatabaseFolderFiles();

// How long ExecuteProgressDialog waits for the service's windows: the deadline after which
// a service that ended stops the wait, and the bound of a wait for one that still runs.
struct TLxInstallWaits {
    int ProgressDeadlineMs = 3000;
    int ProgressLimitMs = 30000;
    int LanguageFileTries = 101;
};
TLxInstallWaits& LxInstallWaits();
