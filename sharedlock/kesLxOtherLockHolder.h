#pragma once

// The lock-holder display of the waiting dialogs: who holds or has requested the lock a
// PC waits for, read from the lock-holder file "<data root>temp/otherlck.txt" that the
// data-share service keeps; and the cut-off of silent hosts (PCs whose markers block
// this PC while their heartbeat stands still), which the service does when the user
// agrees.

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

class TLxLanguageManager;

// Refreshes the caller's display values for the method from the lock-holder file: Host
// and User of the first line of the method, Found whether there is one. True when any of
// the three changed (a missing file clears them and answers the old Found).
bool KesReadOtherLockHolder(int MethodIndex, QString& Host, QString& User, bool& Found);

// The lock of another PC that blocks Method now, as the share's control folder holds
// it: that PC's host and user and when it took the lock (local time). False when no
// other PC's lock blocks Method, or the folder cannot be read.
bool KesReadOtherLockSince(int MethodIndex, QString& Host, QString& User, win::TDateTime& Since);
// Since as "yyyy/mm/dd hh:nn:ss".
QString KesLockSinceText(win::TDateTime Since);

// Whether the data-share service runs and reports silent hosts.
bool KesExistsNoChangeHosts();
// Has the service cut off the silent hosts' markers: True when it cut any; NoneLeft
// when it found no silent host. Both False without the service.
bool KesCutNoChangeHosts(bool& NoneLeft);
// Asks the user in Language's texts whether to cut off the silent hosts and, on Yes,
// has them cut off and tells the outcome; from a worker thread through the thread
// message box. True when hosts were cut off or none was left.
bool KesConfirmCutNoChangeHosts(win::HWND Owner, TLxLanguageManager* Language, bool FromThread);
