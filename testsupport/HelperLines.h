#pragma once

// The helper program's side of the line protocol between a test and its helper programs
// (the test's side is TestProcess):
//
// - a command is one line on the helper's standard input, its words separated by blanks
//   (or by tabs, where a helper takes paths with blanks);
// - every answer is one line on standard output, written whole and flushed at once, and
//   starts with a word that names it, so that the test can wait for it by prefix;
// - a helper that needs a moment to get ready says so with a first line of its own
//   ("ready ...", "READY ...", "HWND ...") before it takes commands;
// - "PING" is answered "PONG" once every earlier command has run and every window
//   message already waiting for the helper's main thread has been dispatched;
// - the end of standard input ends the helper.

#include <QString>

#include <functional>

// Writes one answer line.
void HelperSay(const QString& line);

// Reads the next command line, without its line break and surrounding blanks; false at
// the end of input. For helpers that run their commands on the thread that reads them.
bool HelperReadLine(QString& line);

// For helpers whose commands must run on the main thread among its window messages:
// reads standard input on a thread of its own and hands every line to run on the main
// thread, in order (answering "PING" itself); at the end of input the main thread's
// loop is told to quit. Returns at once.
void HelperServeLines(std::function<void(const QString& line)> run);
