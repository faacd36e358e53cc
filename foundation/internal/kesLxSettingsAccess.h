#pragma once

// What the language manager, the service requests, the option hand-over and the start-up
// checks share beyond the viewer settings and the companion-program control: the start
// and stop of a resident program, waits that dispatch, and the exchange files.

#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxSettings.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

// Starts a resident program hidden in its own folder and process group, as the desktop
// session's user, else (no session, or no right to start as its user) as a plain
// process of the caller. Whether it started.
bool KesStartResidentProgram(const QString& Program, const QStringList& Arguments = QStringList());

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
// the write fail). Reading is KesReadExchangeFile of kesLxSettings.h.
bool KesWriteExchangeFile(const QString& FileName, const QStringList& Lines, win::BYTE RetryMode);
