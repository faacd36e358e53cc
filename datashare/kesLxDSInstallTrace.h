#pragma once

// The service's trace of numbered events of its main window, "lxdsinst.log" in
// the logs folder. Event 256 switches it on and starts a fresh file, event 1537
// is written and switches it off. Every write sets the file time to now; the
// file starts with the service's window and process id, which tells other
// programs that the service is busy.
//
// Events of a fixed table of repeating ones are marked "*"; once no other event
// has come for six seconds, the first unchanged repetition of such an event is
// marked "[LOOP]" and further unchanged ones are left out until the text
// changes or another event comes.
//
// Main thread only: the state is the process's and unlocked.

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <functional>

bool KesWriteInstallTrace(int Event, const QString& Text = QString());
// 0 not a table event, 1 write with "*", 2 write with "[LOOP]", 3 leave out.
int KesCheckTraceRepeat(int Event, const QString& Text);
void KesResetTraceRepeat();

// The window named in the header ("WIN="); the service's main window sets it.
void KesSetInstallTraceWindow(win::HWND Window);
// The clock of the six-second quiet time (win::Now unless set; empty restores
// it), and the trace switched off with the table forgotten, as at the start of
// the process.
void KesSetInstallTraceClock(std::function<win::TDateTime()> Clock);
void KesResetInstallTrace();
