#pragma once

// What the viewer does from process start until its main window's message loop: the
// checks that decide whether it may start at all (the data-share service's installer
// log, access to the data folders, the updater, the data version, a broken-off update, a
// setup or synchronisation in progress, the reference file, content left by the
// installer), the start or wake of the data-share service, and the main window.

#include "WinTypes.h"

#include <QString>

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

// The program body of lxreader, run under its QApplication; the exit code (always 0).
int KesRunViewerProgram();
