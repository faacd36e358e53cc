#pragma once

// The help starter "folhelp": opens the help book of the language chosen for the viewer
// with the desktop's opener. The opened pages take the browser's default code page, so
// it is set to the language's code page while the book opens and put back afterwards.

#include "WinTypes.h"

#include <QString>

// Opens HelpFile (a help book, see OstShowHtmlHelpTopic) at its start page with the
// browser's default code page set to CodePage (0 deletes the value) for the open, and the
// previous value written back afterwards (deleted when there was none). Nothing happens,
// and the registry is not touched, when HelpFile is empty or its book has no start page.
// True when the book was opened.
bool KesOpenHelpBook(const QString& HelpFile, win::DWORD CodePage);
// The whole program: the language of the viewer's setting from the program folder's
// language files, then KesOpenHelpBook.
void KesRunHelpStarter();
