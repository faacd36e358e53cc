#pragma once

// Starting, waking and asking the two resident programs that every program of the suite
// talks to: the data-share service lxdatsrv, which serialises access to the shared
// folder, and the database server lxdbsrv. Their start-command files, the service's
// window-handle file, the packing of the request messages and the method codes.
//
// Both programs are started from the installed program folder (never from the data
// root, which every user of the suite can write).
//
// Exchange files: "<data root>temp/lxdatsrv.txt" and "lxdbsrv.txt" (start commands, one
// line, UTF-8 with byte-order mark) and "<temp work folder>lxdshwnd.txt" (the service's
// window as 8 upper-case hexadecimal digits). They are created exclusively and read only
// when they are regular files of this user.

#include "kesLxFolReferFile.h"

#include "WinTypes.h"

#include <QString>

// ---- Method codes and packings ----

// The wire code of a method index (0 for an index outside 0..11).
win::WORD KesMethodCode(int MethodIndex);
// The method index 1..11 whose code is Code; 0 when none (recmNONE never matches).
int KesMethodIndexFromCode(win::WORD Code);

// Commands of "WM_LXDATSRV_REQUEST", already shifted into the high word.
constexpr win::WPARAM KesDatSrvReqBusyState = 0x10000;
constexpr win::WPARAM KesDatSrvReqMainLanguage = 0x20000;
constexpr win::WPARAM KesDatSrvReqUpdateRefer = 0x30000;
constexpr win::WPARAM KesDatSrvReqQueryStatus = 0x100000;
constexpr win::WPARAM KesDatSrvReqWaitLock = 0x200000;
constexpr win::WPARAM KesDatSrvReqWaitExit = 0x300000;
constexpr win::WPARAM KesDatSrvReqPresence = 0x500000;
constexpr win::WPARAM KesDatSrvReqRequest = 0x600000;
constexpr win::WPARAM KesDatSrvReqUnlockUpdate = 0x1000000;
constexpr win::WPARAM KesDatSrvReqUnlockCancel = 0x2000000;
constexpr win::WPARAM KesDatSrvReqUpdated = 0x3000000;

// "WM_LXDATSRV_REQUEST": command (shifted) + code of the method.
win::WPARAM KesPackDatShareRequest(win::WPARAM Command, int MethodIndex);
// The service's side: the command in the high word (not shifted) and the method found
// from the low word.
void KesDecodeDatShareRequest(win::WPARAM WParam, int& Command, int& MethodIndex);

// "WM_LXDATSRV_EXECUTE" control codes.
constexpr int KesDatSrvExecReadCommand = 0;
constexpr int KesDatSrvExecIsBusy = 100;
constexpr int KesDatSrvExecProgressWindow = 200;
constexpr int KesDatSrvExecNetState = 300;
constexpr int KesDatSrvExecKinds = 400;
// Low word the control code, high word the method index (at most 11).
win::WPARAM KesPackDatShareExecute(int ControlCode, int MethodIndex);
// False, both 0, for a method index above 11.
bool KesDecodeDatShareExecute(win::WPARAM WParam, int& ControlCode, int& MethodIndex);

// "WM_LXDATSRV_STARTEND": high word the method index, low word the phase (1 end, 2..5
// kinds of job start); lParam the sender's process id.
win::WPARAM KesPackStartEndParam(int MethodIndex, int Phase);
bool KesDecodeStartEndParam(win::WPARAM WParam, int& MethodIndex, int& Phase);

// Shared-data kinds (frdk* bits of a TLxFolReferKinds set) and the flags of control
// code 400: document 1, fuzzy 2, check list 4, bookmark 8, memo 16.
int KesDatabaseKindsToFlags(TLxFolReferKinds Kinds);
TLxFolReferKinds KesFlagsToDatabaseKinds(int Flags);

// ---- Data-share service ----

// "lxdatsrv" of the installed program folder (else of the running program's folder).
void KesGetDataServerExePath(QString& Path);
bool KesIsExecutedDatShareSrv();
// A live top-level window of the service. Without one: with DeleteHandleFile the handle
// file is deleted and 0 returned; otherwise the handle the file names, when that is a
// live window of the service's class, else 0.
win::HWND KesGetDatShareSrvWindowHandle(bool DeleteHandleFile);
QString KesGetDataServerHandleFileName();
// The service's side: writes the handle file, or deletes it for Window 0.
bool KesSaveDataServerWindowHandle(win::HWND Window);
// Writes (or, for an empty CommandText, deletes) the start command and wakes a running
// service, else starts it. Whether the service runs or was started.
bool KesExecuteDatShareSrv(const QString& CommandText, bool FromAppMain);
// The service's side: the trimmed start command (empty when none); the file is deleted.
void KesReadDataServerCommand(QString& Command);
win::HWND KesFindDataServerProgressWindow(bool AskService);
bool KesIsDataServerBusy();
int KesQueryDataShareNetState();
// The kinds among Kinds whose existing data the service would carry over when sharing
// is switched on (local data into the share) or off (SwitchingOff: shared data into the
// local copy); the documents are never asked about for ThisPCShare, the share this PC
// uses already. None without a service or without its answer within 5 s.
TLxFolReferKinds KesQueryCarryOverKinds(bool SwitchingOff, TLxFolReferKinds Kinds, bool ThisPCShare);
// Sends or posts "WM_LXDATSRV_REQUEST" (Command + code of Method, LParam). -2: the service
// does not run and was not started; -1: its window did not come or is not live; else the
// answer (Wait) or 1/0 for a notification posted or not.
int KesDatShareSendMessage(int Method, win::WPARAM Command, win::LPARAM LParam, bool StartIfNeeded, bool Wait);
// 5 when the method's data is not shared; else the service's busy-state answer 10..50 as
// 1..5; 0 without an answer.
win::BYTE KesQueryDataShareBusyState(int Method, win::HWND RequesterWindow);
bool KesUnlockDataShareKind(int Method, bool Updated, win::HWND RequesterWindow);
// Tells a running service that the data of Method changed ("updated", posted, the
// service never started for it): True when it was told, and at once when the current
// environment does not share that data.
bool KesDatShareUpdated(int Method);
// "WM_LXDATSRV_EABLEPROG" with the progress in per mille, sent again every 200 ms while
// the window answers 99. True without Window or when the final answer is 0.
bool KesSendProgressRatio(win::HWND Window, bool Active, int Done, int Total);

// How long a request waits for the window of a service it started, and for the
// service to settle after that (2000 and 1000 ms unless set).
void KesSetDatShareStartWaits(int WindowWaitMs, int SettleMs);

// ---- Database server ----

// "lxdbsrv" of the installed program folder (else of the running program's folder).
void KesGetDBServerExePath(QString& Path);
win::HWND KesFindDBServerWindow();
bool KesIsDBServerRunning();
QString KesGetDBServerCommandFileName();
bool KesStartDatabaseServer(const QString& Command);
// The server's side: the trimmed start command (empty when none); the file is deleted.
void KesReadDBServerCommand(QString& Command);
// Posts "WM_LXDBSRV_REQUESTSTOP" (RequesterId, 0 stop / 1 release). Whether the server's
// window was found.
bool KesRequestDBServerStop(int RequesterId, bool Stop);
// Whether the server is updating manuals; True too when it has no window.
bool KesQueryDBServerUpdating();
// Closes the server (2 s waits); with ExceptWindow only while no other viewer runs.
void KesStopDatabaseServer(win::HWND ExceptWindow);
void KesSetDBServerStopWait(int WaitMs);

// The installer log of the data-share service, "lxdsinst.log" in the logs folder: lines
// "WIN=" (its window) and "PID=" (its process id) in hexadecimal, written while the
// service installs or converts the shared data.
QString GetDataShareInstallLogName();
