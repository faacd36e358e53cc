#pragma once

// The copy commands behind the label links ("lbl" folder) and message links ("ldr"
// folder) of a manual page: the entry of the manual's content database is put on the
// clipboard and a message box confirms it, offering the help topic on copying; an entry
// that cannot be copied is reported as a data error.

#include "WinTypes.h"

#include <QString>

class TLxReadManager;

// Manual: the link's manual part; Folder: its folder with "/" ("lbl/"); FileName: its
// file part. True when something was put on the clipboard. HelpKey: the language key of
// the help topic the user asked for in the confirmation ("READER.HELP.FBCPY" or
// "READER.HELP.PGCPY"), else empty.
bool KesCopyManualLabel(TLxReadManager* Manager, win::HWND Owner, const QString& Manual, const QString& Folder,
                        const QString& FileName, QString& HelpKey);
bool KesCopyManualMessage(TLxReadManager* Manager, win::HWND Owner, const QString& Manual, const QString& Folder,
                          const QString& FileName, QString& HelpKey);
// Opens the help topic of HelpKey in the application's help file.
void KesShowCopyHelp(TLxReadManager* Manager, win::HWND Owner, const QString& HelpKey);
