#pragma once

// What the setup's programs share: the install log, the installer's work folder and the
// hand-over files, the installation state in the machine's settings, the two installer
// mutexes, the closing of the data-share service, program starts with their waits, and
// the access rights and shell folders of an installation.
//
// The setup mutex and the install mutex are machine-wide: the superuser's setup steps
// take them, and every user's programs see them. Programs start from an argument vector;
// a start that needs the superuser goes through the elevation command.

#include "WinProcess.h"
#include "WinTypes.h"

#include <QString>

inline const QString KesSetupMutexName = QStringLiteral("Global\\KesFOLSetup000");
inline const QString KesInstallMutexName = QStringLiteral("Global\\TARVIEWER_INSTALL_MUTEX");

// Replaces FileName by a file made anew with Bytes (never written through a link or a
// file put in its place).
bool KesWriteNewFile(const QString& FileName, const QByteArray& Bytes);

// One line of a windowless step on standard output, the exchange file of the program
// that started it: line breaks in Line become blanks, and the line is flushed at once.
void KesPrintStepLine(const QString& Line);

// ---- Install log ----

// Appends Text to the install log (kept below 20,480,000 bytes), which becomes the
// process's default log.
void KesWriteInstallLog(const QString& Text);
// "FolvaneViewer-Install.log" in the user's temporary folder, unless another was set.
void KesGetInstallLogFile(QString& FileName);
// FileName (its folder made) becomes the install log; an empty name goes back to the
// default.
void KesSetInstallLogFile(const QString& FileName);

// ---- The installer's work folder "FOLVINST" ----

void KesGetInstallWorkFolder(QString& Folder);
void KesDeleteInstallWorkFile(const QString& Name);
void KesReadInstallWorkFile(const QString& Name, QString& Text);
// Makes the folder when missing and writes Text (UTF-8) to Name there, in a file made
// anew.
bool KesWriteInstallWorkFile(const QString& Name, const QString& Text);

// ---- Installation state ----

// 0 deletes "Installed"; 1 writes "*" and the value of "Install"; others "Install" alone.
void KesSetInstalledState(int State);
void KesWriteInstallLanguage(const QString& Language, bool Flush);

// ---- Hand-over files of the data root's temp folder ----

void KesGetLangCodeFileName(QString& FileName);
bool KesDeleteLangCodeFile();
// Without NoPrepare the folder is made first.
void KesGetInstallLangFileName(bool NoPrepare, QString& FileName);
void KesReadInstallLangFile(QString& Language);
// Writes Language (UTF-8) as "install.lng", in a file made anew; FileName is its path.
bool KesWriteInstallLangFile(const QString& Language, QString& FileName);
// Deletes "install.lng", and the temp folder when that is empty then.
void KesDeleteInstallLangFile();
void KesGetUnlockFileName(bool NoPrepare, QString& FileName);
void KesDeleteUnlockFile();

// ---- Installer mutexes ----

// Makes the mutex when no process holds it yet and keeps it; otherwise nothing.
void KesCreateSetupMutex();
void KesCreateInstallMutex();
bool KesIsInstallMutexHeld();
// Whether this process made the setup mutex and keeps it.
bool KesHoldsSetupMutex();
// Only the process that made the mutex releases it.
void KesReleaseSetupMutex();
void KesReleaseInstallMutex();

// ---- The data-share service ----

// Closes the data-share service, unless ExceptWindow is given and another viewer window
// is open, or the service cannot close now. One that does not close within the waits is
// asked to end and then ended.
void KesCloseDataServer(win::HWND ExceptWindow);

// The waits of the setup's programs, in milliseconds, as the system fixes them; a test
// makes them shorter. FOLVANE_SETUP_TIME_PERCENT scales them for the programs a test
// starts.
struct TKesSetupWaits {
    int DataServerCloseMs = 2000;
    int DataServerEndMs = 2000;
    int StepMs = 100;
    int Scaled(int Milliseconds) const;
    int Percent = 100;
};
TKesSetupWaits& KesSetupWaits();

// ---- Starting programs ----

// StartKind: 1 opens the program as the shell would (a plain start here), 2 starts it
// as the superuser through the elevation command, others start it plainly. With
// ExitCode the call waits for the end and gives its code; with WaitIdle it waits until
// the program is ready (see win::WaitForInputIdle); both dispatch the caller's messages.
// ShellResult is above 32 for a shell start that started. Process, when given, keeps the
// handle for the caller (who closes it). OutputFile: the program's standard output, made
// anew.
bool OstExecuteProgram(const QString& Program, const QString& Parameters, int ShowCommand, win::DWORD* ExitCode,
                       int* ShellResult, win::PROCESS_INFORMATION* Process, win::HWND ParentWindow, int StartKind,
                       bool WaitIdle, const QString& OutputFile = QString());
// 0 not started, 1 still running when Seconds had passed (ended only with Terminate),
// 2 ended (ExitCode, when given, is its code). Seconds 0 or less waits without a limit.
int OstExecuteAndWait(const QString& Program, const QString& Parameters, int ShowCommand, win::DWORD* ExitCode,
                      bool Terminate, int Seconds, int StartKind, bool WaitIdle);

// ---- Accounts, access rights and shell folders ----

void OstAccountNameToSidString(const QString& AccountName, QString& Text);
void OstSidToString(const QByteArray& Sid, QString& Text);
bool OstGrantDefaultFolderAccess(const QString& Folder);
// The machine's "Common Desktop" shell folder, else the user's desktop folder.
void OstGetCommonDesktopFolder(QString& Folder);
// The machine's "Common Programs" shell folder, else the user's menu folder.
void OstGetCommonProgramsFolder(QString& Folder);
// The user's shell folders as the desktop names them: "Desktop" and "Programs" of the
// user's "Shell Folders", else XDG's desktop folder and applications menu of Home.
QString KesUserShellFolder(const QString& Home, const QString& Name);
// The superuser, or the owner of a bundle's own machine settings (an installation into a
// prefix of the user's own).
bool KesIsInstallAdministrator();
// The rights of the data root and of the maker's folder above it.
void KesSetSetupFolderAccess();
