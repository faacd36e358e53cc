#pragma once

// Starting, finding, poking and stopping the suite's companion programs: the local web
// server, the viewer windows, the database converter, the print service with its job
// file, and the updater with the test whether a downloaded setup is newer; the version
// file of the data root.
//
// The resident web server runs from the installed program folder (KesGetProgramFolder),
// never from a folder that users can write. The programs started on demand run from
// the running program's own folder.
//
// Every wait dispatches the caller's window messages, so its window procedures may run
// inside these calls.

#include "kesLxBase.h"

#include "OstIOUtl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QTime>

#include <functional>

// The waits, in milliseconds, and where the programs started on demand are looked for.
struct TKesCompanionSettings {
    // Empty: the running program's folder.
    QString OnDemandFolder;
    int ServerStartWaitMs = 3000;
    int ServerCloseWaitMs = 3000;
    int ServerEndWaitMs = 3000;
    int ConverterMutexWaitMs = 2000;
    int StepMs = 100;
    // The clock of the download identifiers; unset, the local time of day.
    std::function<QTime()> Clock;
};
TKesCompanionSettings& KesCompanionSettings();

// How companions are started as the desktop's user: with the user's profile loaded, the
// default error mode, a process group of their own and normal priority.
constexpr win::DWORD KesCompanionLogonFlags = 1;
constexpr win::DWORD KesCompanionCreationFlags = 0x4000220;

// ---- Local content web server ----

void KesGetServerExePath(QString& Path);
bool KesIsServerRunning();
// Starts the server unless it runs: as the desktop session's user, else plainly; then
// (unless NoWait) waits for its window and tells it that a companion started it.
bool KesStartServer(bool NoWait);
// Finishes the last start without waiting of this program: waits, as the waiting start
// does, for the server's window and tells it that a companion started it. False when
// there is no such start or no window came; a started copy that has ended is not waited
// for.
bool KesAwaitStartedServer();
// Closes the server, ending it when it does not go; unless Force, only when no viewer
// window other than ExceptWindow is open.
void KesStopServer(win::HWND ExceptWindow, bool Force);

// ---- Viewer windows ----

QList<win::HWND> KesEnumViewerWindows(win::HWND ExceptWindow);
int KesPostToViewerWindows(win::HWND ExceptWindow, win::UINT Message, win::WPARAM WParam, win::LPARAM LParam);
bool KesIsOtherViewerOpen(win::HWND ExceptWindow);
bool KesIsViewerDialogOpen();

// ---- Database converter and download service ----

// Waits a while for a running converter, then starts "lxdbconv" with the owner window
// and Args (a command line whose arguments are quoted by OstQuoteCommandArgument).
bool KesStartDBConverter(win::HWND OwnerWindow, const QString& Args, bool WaitIdle);
// The same start, waiting for the converter's end with Callback called while it runs;
// ExitCode is its exit code (0 when the wait was stopped). True when it started.
bool KesRunDBConverter(win::HWND OwnerWindow, const QString& Args, win::DWORD& ExitCode,
                       const TOstRunProcessCallback& Callback);
// The download service's window (class TKesLXDlfServer000), 0 when it does not run.
win::HWND KesFindDownloadServerWindow();
// Starts "lxdlfsrv" from the running program's folder, shown and without parameters,
// waiting until it is ready for input with WaitForIdle. False when it is missing or did
// not start.
bool KesStartDownloadService(bool WaitForIdle);

// ---- Download requests and the download module ----

// A 16-bit identifier of a download: seconds x 100 + milliseconds of the current time
// + a counter of the process that starts at 10 and is raised first, back to 10 when it
// would reach 5000; so 11..11898, never 0.
win::WORD KesNewDownloadIdent();
// A "WM_LXDLFILE_MESSAGE" of the download module: Result becomes 1 (go on), Event the low
// and Ident the high word of WParam; the value (LParam) is returned.
win::LPARAM KesDecodeDlFileMessage(win::WPARAM WParam, win::LPARAM LParam, win::LRESULT& Result, win::WORD& Event,
                                   win::WORD& Ident);
// The request file of number N of Owner: "<data root>download/temp/dlf<owner hex>-<N hex>.drq".
QString KesDownloadRequestFileName(win::HWND Owner, int Number);
// Writes the request for Owner with the smallest free number from 11 up (UTF-8 with
// byte-order mark, CR LF lines: [DLFILE], IdentNo, AutoAuth, Url1, Url2, FileName, [EOF]),
// made under a temporary name that only this user can open and renamed into place, never
// over an existing file.
// The number, or 0 when nothing was written (a value holding CR, LF or NUL included).
int KesWriteDownloadRequest(win::HWND Owner, win::WORD Ident, bool AutoAuth, const QString& FileName,
                            const QString& Url2, const QString& Url1);
// Writes the request and starts "lxdlfile" from the running program's folder, hidden
// and without waiting, with "-h:<owner hex>" and "-i:<number hex>". Nonzero when it
// started; nothing is written when the program is missing.
int KesStartDownloadModule(win::HWND Owner, win::WORD Ident, bool AutoAuth, const QString& FileName,
                           const QString& Url2, const QString& Url1);

// ---- Print service ----

// Writes the job file "PS<owner hex><time>.tmp" into the print temporary folder and
// returns its path; empty when it could not be written. A line break in a value is
// written as a blank: the job is read line by line and stops at an empty one.
QString KesWritePrintJob(win::HWND OwnerWindow, const TLxLanguageSelection& Selection, const QString& Model,
                         const QString& Manual, const QString& Title, const QString& Url, const QString& Breadcrumb,
                         const QString& PageFile, const QString& MetaFile, win::DWORD ManualLangId);
// Writes the job, runs "lxprtsrv" on it with the owner window disabled (WaitCallback is
// called while it runs) and deletes the job. True when the print service started.
bool KesStartPrintJob(win::HWND OwnerWindow, const TLxLanguageSelection& Selection, const QString& Model,
                      const QString& Manual, const QString& Title, const QString& Url, const QString& Breadcrumb,
                      const QString& PageFile, const QString& MetaFile, win::DWORD ManualLangId,
                      const TOstRunProcessCallback& WaitCallback);

// ---- Updater ----

void KesGetUpdateSetupFile(bool SetupDat, QString& Path);
void KesDeleteUpdateSetupFiles(const QString& Path);
// The setup's version, kept in the cache "Folvane Viewer.ver" beside it while the two
// file times agree.
void KesGetSetupFileVersion(const QString& SetupFile, QString& Version);
// 0 equal, 1 the major parts differ, 2 B newer, 3 A newer, 4 B empty.
win::BYTE KesCompareVersionText(const QString& A, const QString& B);
// A downloaded installer newer than the installed suite waits; update files that are
// not newer, or whose version is unknown, are deleted.
bool KesIsUpdateSetupPending();
bool KesStartUpdater(win::HWND OwnerWindow, const TLxLanguageSelection& Selection, bool DeleteUpdateLog);

// ---- Version file and application identifier ----

bool KesDeleteVersionFile();
bool KesInstallCopyVersion();
// False for a blank Id. This platform gives a process no application identifier of its
// own (programs with windows name their desktop entry instead), so False otherwise too.
bool KesSetAppUserModelID(const QString& Id);
