#pragma once

// Replays the user-data edits that the programs of this PC queued in the task files onto
// the shared data. TLxDSAsyncTaskTreeUpdate merges the queued tree edits of check lists,
// bookmarks and memos into the kind's shared file, carries the items' data files along
// and publishes the merged file to the share and to the local staged copy;
// TLxDSAsyncTaskEntended publishes the staged files of the manuals named by the queued
// document commands. The taken-over commands are dropped only once they are published.
//
// A data file named by a command is taken only as a plain name in the kind's staging
// folder (the folder of the local staged copy): the task files lie where every user of
// the suite can write, and nothing elsewhere is copied or deleted for them.

#include "LxDSCustomFileActions.h"

#include <QString>

class TLxDataShareCustomTaskRequestManager;
class TLxFovAsyncTaskCommandItem;
class TOstMLNode;

// The start conditions: the data-location file is current, the kind of Method is shared
// in the current environment and its task file or taken-over file exists.
bool KesCanRunUserDataTasks(int Method);
bool KesCanRunExtendedTasks();

// Naming of items of one name among siblings: Suffix "_" + Tag; a Name that ends with it
// already gives True (Base without it, Full = Name). Otherwise Full = Base + Suffix,
// shortened to 32 characters for memos (Base cut, "..." before the suffix) or 64 for the
// others (Base cut).
bool KesSplitHostSuffix(int Kind, const QString& Name, const QString& Tag, QString& Full, QString& Suffix,
    QString& Base);
// The first start or empty-element tag from First on among its siblings, other than
// Self, whose "name" equals Name ignoring case.
TOstMLNode* KesFindSiblingByName(TOstMLNode* First, TOstMLNode* Self, const QString& Name);
// Name becomes Full when Force is False and no other sibling has it; else Base + " (n)"
// + Suffix for n = 2, 3, ... (shortened as above) until no other sibling has it.
void KesMakeUniqueItemName(int Kind, TOstMLNode* First, TOstMLNode* Self, QString& Name, const QString& Full,
    const QString& Suffix, const QString& Base, bool Force);

class TLxDSAsyncTaskTreeUpdate : public TLxDataShareCustomCommandActionObject {
public:
    TLxDSAsyncTaskTreeUpdate(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    // The service log, not started afresh.
    bool GetLogFileName(QString& FileName) override;
    bool Execute() override;

    void ResolveNameConflicts(int Kind, TOstMLNode* Root, TOstMLNode* Item);
    static void GetHostTag(const QString& Host, QString& Tag);

private:
    void Replay(int Kind, TOstMLNode* Root, TLxFovAsyncTaskCommandItem* Command, const QString& Shared,
        const QString& Local);

    TLxDataShareCustomTaskRequestManager* FTaskManager;
    bool FResult = false;
};

class TLxDSAsyncTaskEntended : public TLxDataShareCustomCommandActionObject {
public:
    TLxDSAsyncTaskEntended(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    bool GetLogFileName(QString& FileName) override;
    bool Execute() override;

private:
    TLxDataShareCustomTaskRequestManager* FTaskManager;
};
