#pragma once

// The language setup program "setup": the steps it takes by who runs it and how.
//
//   -INSTALL:<language id>   the superuser's step that installs the package (no window)
//   -SESSION:<what>          the desktop user's step of a superuser's setup (no window)
//   -SET                     the silent setup of an engineering tool's installer
//   otherwise                the language window, as the desktop user; a superuser's
//                            setup hands itself to the session's user for it

#include <QStringList>

// Whether Arguments ask for a step without any window.
bool KesIsWindowlessSetup(const QStringList& Arguments, bool Superuser);
// The setup; its exit code. Arguments: the program path first.
int KesRunSetup(const QStringList& Arguments);
