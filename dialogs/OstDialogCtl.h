#pragma once

// The folder picker: one at a time in the process, and never two within a second of
// each other (a picker opened right after another one closed would come up behind it).

#include "WinTypes.h"

#include <QString>

namespace vcl {
class TCustomForm;
}

// Lets the user choose a folder, starting at Folder; True with Folder holding the choice.
// Owner (a form or null) owns the picker. A second picker asked for while one is open
// answers False at once. BrowseFlags and DialogOptions are the system's flag sets; of
// them only ShowFiles is taken here.
bool KesSelectFolder(vcl::TCustomForm* Owner, const QString& Caption, QString& Folder, bool ShowFiles,
                     win::DWORD BrowseFlags, win::DWORD DialogOptions);

// How long a picker waits after the last one closed (1000 ms unless set).
void KesSetFolderPickerSpacing(int Milliseconds);
