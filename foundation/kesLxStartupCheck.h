#pragma once

// What a starting program checks before it opens any data: that the data folders can be
// written and read by this user (a probe file "folaccess.dat" in each, serialised among
// the programs by the lock file "folaccess.dat.$$$"), that no update or data conversion
// broke off ("<data root>temp/updproc.txt"), and whether an installer left content
// folders to register ("<data root>temp/incdocs.txt"); the start-up messages, the test
// whether the updater runs, and the quick close of every viewer.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

// ---- Data access ----

// Index 1..18 of the table of checked folders and files; True when Folder is not empty
// (folders of the share tree are empty while nothing is shared).
bool KesGetAccessCheckTarget(int Index, QString& Folder, QString& FileName, bool& KeepProbe);
// Writes, reads, copies and renames the probe file Path under its lock. True for an
// empty Path and a folder that does not exist.
bool KesTestFileReadWriteAccess(const QString& Path, bool KeepFile);
// The probe's lock is taken over after TakeOverMs of waiting and given up after LimitMs
// (10 s and 20 s unless set).
void KesSetAccessProbeTimes(int TakeOverMs, int LimitMs);
// True when Folder is empty or missing, or the attributes of Folder/FileName can be
// queried (a missing file is fine).
bool KesCheckFileQueryable(const QString& Folder, const QString& FileName);
// Free bytes below which the data folder's disk counts as full: no server or job of the
// suite can work there, and the start-up checks would refuse in silence or only after
// their waits.
constexpr qint64 KesDataDiskFullBytes = 64 * 1024;
// What the programs say when the disk of the data folder is full; empty while it is not.
// Asked before the start-up checks.
QString KesFullDataDiskText();
// Whether the disk of the data folder is full; then Program says so on the standard
// error and, when it still can, in LogFile.
bool KesReportFullDataDisk(const QString& Program, const QString& LogFile);
// True when the program must not start: the installation is not complete (with Force an
// unfinished one passes), or a data folder cannot be accessed. With ShowMessage the
// reason is shown (once per process); without it the first viewer is told.
bool KesCheckStartupDataAccess(bool ShowMessage, bool Force);
// Starts the probes of the next KesCheckStartupDataAccess of this process on a thread of
// their own, so that they run while the program makes its application object; that check
// then waits for their result instead of probing. Nothing is probed ahead unless the
// installation is complete. Until that check has taken the result, a second call does
// nothing.
void KesBeginStartupDataAccessCheck();
// Waits for probes begun ahead that no check took, and forgets them. A program that began
// them calls it before it ends: the probes use what the end of the process takes down.
void KesEndStartupDataAccessCheck();
// The viewer's handling of "WM_FOV_NOACCESS_DATABASE" (wParam 1 installation incomplete,
// 2 no access to the target lParam); True when handled.
bool KesHandleNoAccessMessage(win::HWND OwnerWindow, win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam);

// ---- Viewers, the updater, unfinished work ----

// Quick: the download service is asked to stop its work and every viewer to close
// quickly; then (without Quick, or with ThenClose) every viewer gets WM_CLOSE.
void KesCloseViewerWindows(bool Quick, bool ThenClose);
bool KesIsUpdaterRunning();

bool KesWriteUpdateProcessFile(const QString& Text);
// True when the file was read; Text is what follows its first "=".
bool KesReadUpdateProcessFile(QString& Text);
void KesDeleteUpdateProcessFile();

// Lines "1;<folder>" (still to register) and "0;<folder>" (registered); an empty line
// ends the list.
bool KesCheckInstallContentPending();
bool KesGetNextInstallContent(QString& Folder, int& Count, int& Total);
bool KesSetInstallContentDone(const QString& Folder);
// As KesGetNextInstallContent, passing over the pending folders named in Skip.
bool KesGetNextInstallContentExcept(const QStringList& Skip, QString& Folder, int& Count, int& Total);
// True, and the list deleted, when no folder is pending.
bool KesFinishInstallContent();

// ---- Before a program of the suite starts ----

// The checks the launcher and the viewer make first, in this order: the data-share
// installer's log (a fresh one: the database is being updated; a stale installer: restart,
// and that installer is ended), access to the data folders (refused: every viewer is
// closed), the updater (silently), the data version, a broken-off update while the service
// is not running, and a setup or synchronisation in progress. Each refusal shows its
// message (with the -L language when UseLanguageOption is set); False when the program
// must end.
bool KesPassSuiteStartChecks(bool UseLanguageOption);

// ---- The installation's files ----

// The files that the launcher and the viewer need beside them, and those of the data
// root, by their names on this system. Programs of the suite that this build does not
// make yet are not asked for; the servers run from the program folder, so the data root
// needs only its reference file.
QStringList KesGetRequiredProgramFiles();
QStringList KesGetRequiredDataRootFiles();

// ---- The data-share service's installer log ----

// 0 go on, 1 the installer wrote its log within the last 6 s, 2 the installer's window
// still exists. Keeps the WIN and PID values it read for CloseStaleDataShareInstaller;
// on 0 the log is rotated.
win::BYTE CheckDataShareInstallLog();
// Renames the log to "lxdsinst_<local time yyyymmddhhnnss>.log" and keeps ten rotated
// logs; the result is that of the copy.
bool RotateDataShareInstallLog();
// Rotates the log, then ends the installer it names, but only when that is this user's
// data-share service: its program file is the service program, it started before the log
// was written and the window of the log is one of its windows.
bool CloseStaleDataShareInstaller();
// The values read by the last CheckDataShareInstallLog.
win::HWND GetDataShareInstallerWindow();
win::DWORD GetDataShareInstallerProcessId();

// How long after its last write the installer log counts as being written (6000 ms
// unless set).
void KesSetDataShareInstallLogFreshMs(int Milliseconds);

// How many rotated installer logs stay.
constexpr int KesDataShareInstallLogKeep = 10;

// ---- Start-up messages ----

// The texts of a language identifier (4, 7, 16, 17, 18 and 1028 are translated, any
// other is English), with CR LF line breaks.
QString KesGetRestartText(win::DWORD LangId);
QString KesGetModulesMissingText(win::DWORD LangId);
QString KesGetDatabaseUpdatingText(win::DWORD LangId);
QString KesGetDatabaseCorruptText(win::DWORD LangId);
QString KesGetNewerDataText(win::DWORD LangId);

// Kind 1 database updating, 2 restart; otherwise the newer-data, updating or
// database-corrupt text (with Detail) as the flags say.
void KesShowStartupError(int Kind, bool UseLanguageOption, bool DatabaseUpdating, bool NewerData,
                         const QString& Detail);
