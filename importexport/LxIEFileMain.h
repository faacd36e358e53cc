#pragma once

// lxiefile: one import or export of user data and manuals for the owner window that
// "-h:" names, reported to it by "WM_LXIEFILE_MESSAGE" and cancelled through its
// markers. While it runs the database server is paused (requester 2) and the job is
// announced to the data-share service.
//
//   -h:<owner window, hexadecimal; "H" dropped>  -m:import|export  -t:<export kind>
//   -o:<flags; "A" = append>  -p:<work folder>

#include <QStringList>

// The run of Arguments (the program path first); the exit code: 1 when the owner window
// is missing or not a window, else 0 (the result travels by message).
int KesRunIEFile(const QStringList& Arguments);
