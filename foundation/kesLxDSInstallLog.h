#pragma once

// The data-share service's trace "lxdsinst.log" in the logs folder, as the
// viewer's start-up and the service see it: the file is moved aside before a
// fresh trace starts, and ten moved traces are kept.

#include <QString>

// "<logs folder>lxdsinst.log".
QString KesGetDataShareInstallLogName();
// Moves the trace to "lxdsinst_yyyymmddhhnnss.log" in the same folder (a file
// of that name is replaced) and, when more than ten such files then exist,
// deletes the oldest other one by file time. Nothing when there is no trace;
// the result is the copy's.
bool RotateDataShareInstallLog();
