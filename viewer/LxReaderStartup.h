#pragma once

// What the viewer does from process start until its main window's message loop: the
// checks that decide whether it may start at all (the data-share service's installer
// log, access to the data folders, the updater, the data version, a broken-off update, a
// setup or synchronisation in progress, the reference file, content left by the
// installer), the start or wake of the data-share service, and the main window. The
// installer-log checks, which the launcher makes as well, are in kesLxStartupCheck.

#include "kesLxStartupCheck.h"

// A start that an engineering tool made with its window (-H) and a normal start's
// options: when a viewer that the same tool started runs and shows the start's language
// alone, it takes the options and this start ends. True when it took them, or told the
// caller that it is busy; False for every other start, which goes on by itself.
bool KesHandOverToRunningViewer();

// The program body of lxreader, run under its QApplication; the exit code (always 0).
int KesRunViewerProgram();
