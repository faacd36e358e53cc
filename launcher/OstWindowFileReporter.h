#pragma once

// The window-file reporter "ostgwf64": given a window handle (hexadecimal digits) and the
// name of a result file, it writes the program file of the process that owns the window
// into that file, one line in UTF-8 with a byte-order mark (an empty line when the
// program file cannot be read). Callers that cannot read another process's program file
// themselves run it and read the file after exit code 0.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

// Exit codes.
constexpr int ostgwfDone = 0;
constexpr int ostgwfTooFewArguments = 1;
constexpr int ostgwfBadWindow = 2;
constexpr int ostgwfNoResultFile = 3;
// The old result file could not be deleted: no result.
constexpr int ostgwfResultFileKept = 4;

// Trimmed, one pair of surrounding double quotes removed (a doubled quote inside stands
// for one) and trimmed again.
QString OstUnquoteReporterArgument(const QString& Argument);
// Hexadecimal digits read as a signed 32-bit number; 0 for anything else.
win::HWND OstReadReporterWindow(const QString& Argument);
// Arguments without the program path; returns the exit code.
int OstRunWindowFileReporterProgram(const QStringList& Arguments);
