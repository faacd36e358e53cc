#pragma once

// Facts about the system and the own process: the Windows version as one small code,
// names, unique identifiers, administrator rights, and ending or naming other processes.

#include "WinTypes.h"
#include "WinSystem.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <QList>

// The version code of a set of version facts (see OstGetWindowsVersion); 0 when the
// facts could not be read.
win::BYTE OstVersionCodeOf(const win::OSVERSIONINFO& info);

// The version code of this system, computed once and kept (a code 0 is computed anew):
//  0 unreadable, 1 unknown platform, 2..6 the 9x family, 7..9 early NT, 10 NT 5.0,
//  11 NT 5.x, 12 NT 6.0, 13 NT 6.1, 14 NT 6.2, 15 NT 6.3, 18 NT 6.x above 6.3,
//  16 NT 10.0 before build 22000, 17 NT 10.0 from build 22000, 19 any other NT version.
win::BYTE OstGetWindowsVersion();
win::DWORD OstGetPlatformId();

class TOstSystem {
public:
    static win::DWORD MajorVersion();
    static win::DWORD MinorVersion();
};

// Empty on failure or when the name is longer than the 30 characters the system allows.
QString OstGetComputerName();
// With SamCompatible the form "<computer>\<user>", else (or when that is empty) the
// plain user name.
QString OstGetUserName(bool SamCompatible);
// A new identifier; Text is its form with hyphens and without braces.
void OstCreateGuid(QString& Text, QUuid& Guid);
bool OstIsUserAnAdmin();
// Nothing here replaces hung windows, so there is nothing to switch off: False.
bool OstDisableWindowsGhosting();

// Ends a process with exit code 0 and waits 100 ms dispatching messages. False for id 0
// or a process that may not be ended.
bool OstTerminateProcessById(win::DWORD ProcessId);
// The program file of a process (Flags are kept for the callers' sake and ignored).
// Size is the room in characters on input and the length on output; False when the
// name cannot be read or does not fit.
bool OstQueryProcessImageName(win::DWORD ProcessId, win::DWORD Flags, QString& Buffer, win::DWORD& Size);

// One entry of OstListWindowPrograms: the program file and its window.
struct TOstWindowProgram {
    QString FileName;
    win::HWND Window = 0;
};
// The programs behind the visible, unowned, titled top-level windows; -1 without a list.
int OstListWindowPrograms(QList<TOstWindowProgram>* List, bool EnableDebugPrivilege);
