#pragma once

// The viewer settings and companion-program starts that the language manager, the
// service requests, the option hand-over and the start-up checks read: the installation
// facts, the user's language selection and fonts, the running viewers' state, the web
// server's address, and the start of a resident program.

#include "OstLangUtl.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

inline const QString KesViewerRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");

// 2 installed, 1 installation not finished, 0 not installed.
win::BYTE KesGetInstallState();
// "AppMain" of HKLM, else of HKCU; empty when neither.
void KesGetAppMainPath(QString& Path);
// The folder of the installed viewer program with a trailing delimiter, else the running
// program's folder: where the resident programs are started from, never a folder that
// the suite's users can write.
QString KesGetProgramFolder();
win::WORD KesGetInstallLangID();
void KesReadRegLangID(TLxLanguageSelection& Selection);
bool KesReadMultiLanguage(TLxLanguageSelection& Selection);
void KesGetLanguageSettingsKey(const TLxLanguageSelection& Selection, QString& Key);

// "Running\<pid>" of the process that owns Window; empty when it is no window.
void KesGetRunningKey(win::HWND Window, QString& Key);
bool KesReadRunningLanguage(win::HWND Window, TLxLanguageSelection& Selection, bool& EngToolMode);

bool KesSelectFontFromList(const QString& FontName, const QString& NameList, const QString& SizeList,
                           TOstFontRec& Font);
bool KesReadUserFont(const TLxLanguageSelection& Selection, TOstFontRec& Font, const QString& NameList,
                     const QString& SizeList);
bool KesReadRunningFont(win::HWND Window, TOstFontRec& Font, const QString& NameList, const QString& SizeList);

void KesReadServerURI(QString& URI);

// The local content web server "lxserver" of the program folder.
void KesGetServerExePath(QString& Path);
bool KesIsServerRunning();
bool KesStartServer(bool NoWait);
void KesStopServer(win::HWND ExceptWindow, bool Force);
// The waits of the start and stop (3 s each unless set).
void KesSetServerWaits(int StartWaitMs, int StopWaitMs);

// Starts a resident program hidden, without arguments, in its own folder and process
// group, as the user of this session. Whether it started.
bool KesStartResidentProgram(const QString& Program, const QStringList& Arguments = QStringList());

// The program file of the process that owns Window; empty when it is no window.
QString KesGetWindowProgramFile(win::HWND Window);

// Waits while Busy answers True, at most TimeoutMs, looking every StepMs and dispatching
// the thread's messages in between. True when Busy became False.
bool KesWaitWhile(const std::function<bool()>& Busy, int TimeoutMs, int StepMs);

// Closes a resident server (window and mutex of ClassName): WM_CLOSE, up to WaitMs for
// the window to go and up to WaitMs more for its process to end, else the process is
// ended. Nothing when it does not run, or when CheckViewers is set and a viewer window
// other than ExceptWindow exists.
void KesStopResidentServer(const QString& ClassName, win::HWND ExceptWindow, bool CheckViewers, int WaitMs);

// Exchange files of the data root: UTF-8 with byte-order mark, CR LF lines. Writing
// replaces the file by one created exclusively (a name that reappears in between makes
// the write fail); reading takes only a regular file of this user. False when the file
// is missing, foreign or a line fails.
bool KesWriteExchangeFile(const QString& FileName, const QStringList& Lines, win::BYTE RetryMode);
bool KesReadExchangeFile(const QString& FileName, QStringList& Lines, win::BYTE RetryMode);
