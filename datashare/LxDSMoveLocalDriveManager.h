#pragma once

// Moves this PC's local shared-data tree to another local drive (the new environment's),
// for the task command dstrcCHANGEDRIVE. Everything is copied first; only when every copy
// worked does the PC switch to the new drive, and only then are the old files removed.
// A failed or cancelled copy deletes the new copies again and leaves the old tree and
// environment as they were.

#include "LxDSCustomMoveCopyActions.h"

class TLxDSMoveLocalDriveManager : public TLxDSCustomMoveCopyActions {
public:
    TLxDSMoveLocalDriveManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    bool GetLogFileName(QString& FileName) override;
    bool Execute() override;

private:
    bool Move();
    bool GiveUp();
};
