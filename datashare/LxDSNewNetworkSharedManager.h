#pragma once

// Making a new share: the share's owner file is claimed for this PC by creating it
// exclusively (marked as being made), this PC's data are copied into the share when
// asked, and the PC switches to the share. Only FinalUpdate, after the first
// synchronisation, marks the share as ready for other PCs. A share whose owner file
// another PC made ends the action with OtherHostMade set.

#include "LxDSCopyVariousValueManager.h"

#include <QString>

class TLxDSNewNetworkSharedManager : public TLxDSCopyVariousValueManager {
public:
    TLxDSNewNetworkSharedManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    // Command value 10: append this PC's data; 11: and delete them here afterwards.
    void AssignCommand(int Method, TLxDataShareTaskCommandItem* Command) override;
    bool Execute() override;
    bool FinalUpdate();

    bool AppendMode = false;
    bool DeleteLocalMode = false;
    bool OtherHostMade = false;
    QString OwnerFile;

    // The pause between writing the owner file and reading it back.
    int OwnerSettleMs = 300;

private:
    bool Run();
    // The owner file's state, logged with the step's number; whether it is this PC's.
    bool QuerySelf(int Step, bool& Exists);
    // The early exits (1: before anything was planned, 2: after planning).
    bool ExitNotSelf(int Step, bool Exists, const QString& SharePath);
    void ErrorExit(bool OwnerWritten, const QString& SharePath);
    void TaskLog(const QString& Text);
};
