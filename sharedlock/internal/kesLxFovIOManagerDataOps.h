#pragma once

// The least of the IO manager's data operations that the user-data conversion needs,
// until the manager offers them itself.

#include "WinTypes.h"

#include <QString>

// Copies Source over Dest through a private name beside Dest that then takes Dest's
// place in one rename, so readers find the old or the new file, never a part of one.
bool KesSafeCopyFile(const QString& Source, const QString& Dest, win::BYTE RetryMode);

// Data of the older layout wait to be converted in Env: no current data-location file,
// and an old index or auto-complete database, or old user documents below the users
// folder.
bool KesExistsOldVersionData(int Env);
// Whether Folder or a folder below it holds an old user document ("bookmark.xml",
// "chklist.xml", "memo.xml", "fuzzy.xml" or "0009.xml").
bool KesContainsOldUserData(const QString& Folder);

// The update-process file "<root>temp/updproc.txt": one line of the local time, "=" and
// Text, left behind by a conversion that dies on the way.
bool KesWriteUpdateProcessFile(const QString& Text);
void KesDeleteUpdateProcessFile();
