#pragma once

// Texts a program needs before it can read its language file: the install-incomplete
// and database-folder messages in the seven built-in languages; the characters that
// separate search words; and the one reply a starting viewer sends to the program that
// started it with the -H option.

#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>

// The text of the selection's main language (English for any other), with CR LF line
// breaks. The database-folder text holds "%s1" (database folder) and "%s2" (data root).
QString KesGetInstallFailedText(const TLxLanguageSelection& Selection);
QString KesGetDatabaseAccessText(const TLxLanguageSelection& Selection);

// The 118 characters at which the search keyword parser splits its input.
QString KesGetWordDelimiters();

// The window that KesReplyToCaller answers (the -H option's window); 0 forgets it.
void KesSetCallerWindow(win::HWND Window);
win::HWND KesGetCallerWindow();
// Sends "WM_FOLVIEWER_RESULT" (WParam, LParam) to the caller window when it still
// exists, forgets the window and returns the answer; 0 without such a window. So a run
// reports at most once.
int KesReplyToCaller(win::WPARAM WParam, win::LPARAM LParam);
