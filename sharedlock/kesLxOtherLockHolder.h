#pragma once

// The lock-holder display of the waiting dialogs: who holds or has requested the lock a
// PC waits for, read from the lock-holder file "<data root>temp/otherlck.txt" that the
// data-share service keeps.

#include <QString>

// Refreshes the caller's display values for the method from the lock-holder file: Host
// and User of the first line of the method, Found whether there is one. True when any of
// the three changed (a missing file clears them and answers the old Found).
bool KesReadOtherLockHolder(int MethodIndex, QString& Host, QString& User, bool& Found);
