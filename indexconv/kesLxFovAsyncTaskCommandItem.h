#pragma once

// The data-share service's side of the task command files: it moves a kind's task file
// aside under its name with ".upd" appended (under the task file's guard), reads the
// lines into TLxFovAsyncTaskCommandItem objects held by the kind's collection, and
// deletes the ".upd" file once it has applied them. While a taken-over file waits,
// new lines stay in the task file and are taken over after it is gone.
//
// A line's data file (field 8) is taken only as a bare file name or as a name in one
// of the folders that the kind's files are queued from (the staging folder and the
// kind's local data folders of the current environment): the task files lie where
// every user of the suite can write.

#include "kesLxFovAsyncTaskCommand.h"

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

// One queued command.
class TLxFovAsyncTaskCommandItem : public TObject {
public:
    // Field7 is read as a decimal number (0 when it is none); Field8 is split into its
    // name and its folder (with a trailing '/').
    TLxFovAsyncTaskCommandItem(TLxReferAsyncTaskCommand Command, win::DWORD Id, const QString& Field3,
                               const QString& Field4, const QString& Field5, const QString& Field6,
                               const QString& Field7, const QString& Field8, const QString& Field9,
                               const QString& Field10);

    TLxReferAsyncTaskCommand Command;
    win::DWORD Id;
    QString Field3; // the item's own id
    QString Field4; // the id of its previous sibling
    QString Field5; // the id of its parent folder
    QString Field6; // its caption (may hold line breaks)
    int Field7;     // the folder flag
    QString FileName;
    QString FilePath;
    QString Field9;  // start tag (may hold line breaks)
    QString Field10; // end tag (may hold line breaks)
};

// The task file + ".upd"; empty with the task file path.
QString KesGetTakenTaskFilePath(const TLxFovAsyncTaskCommandCollection& Tasks);
// The task file or the taken-over file exists.
bool KesExistsTaskFile(const TLxFovAsyncTaskCommandCollection& Tasks);
// Fills Tasks from the taken-over file, taking the task file over first when there is
// none; True when at least one item was read. A file that cannot be opened leaves the
// items as they were.
bool KesTakeTaskFile(TLxFovAsyncTaskCommandCollection& Tasks);
// Deletes the taken-over file: its commands have been applied.
bool KesDeleteTakenTaskFile(const TLxFovAsyncTaskCommandCollection& Tasks);
// Parses one line and appends its item to Tasks; null for an empty line, an unknown
// command and a refused data file.
TLxFovAsyncTaskCommandItem* KesParseTaskLine(TLxFovAsyncTaskCommandCollection& Tasks, const QString& Line);
