#pragma once

// Switching to a share that exists already (or back to local data), without copying.

#include "LxDSCustomFileActions.h"

#include <QString>

class TLxDataShareCustomTaskRequestManager;

class TLxDSChangeNetworkSharedManager : public TLxDSCustomFileActions {
public:
    TLxDSChangeNetworkSharedManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    bool GetLogFileName(QString& FileName) override;
    // The new environment can be used: its share is this PC's or may be shared, or its
    // local tree exists already.
    bool QueryExecutable();
    bool Execute() override;

private:
    bool Run();
    void TaskLog(const QString& Text);

    TLxDataShareCustomTaskRequestManager* FTaskManager;
};
