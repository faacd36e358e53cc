#pragma once

// The end of a removal (the program lxlasted): what the installation left outside the
// program folder goes, the login start of the page server, the shortcuts of the data
// root's shortcut list, the emptied data folders, the setup copies and the hand-over
// files, and the closing message the removal prepared is shown. Every step goes to the
// install log as "lxlasted.exe - <step>".

#include <QString>

// The steps in their order; always 0.
int LxLastedExecute();
// The lines of a shortcut list, up to the first empty one: each "<base>|<link path>".
void RemoveShortcutFile(const QString& Text);
