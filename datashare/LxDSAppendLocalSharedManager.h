#pragma once

// Local to shared: attaches this PC to a share that exists already. In append mode this
// PC's manuals and user data are merged into the share first (and, when asked, deleted
// here afterwards); the kinds are then recorded as synchronised and the task manager
// follows with a synchronisation.

#include "LxDSCopyVariousValueManager.h"

#include <cstdint>

class TLxDSAppendLocalSharedManager : public TLxDSCopyVariousValueManager {
public:
    TLxDSAppendLocalSharedManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    bool GetLogFileName(QString& FileName) override;
    void AssignCommand(int Method, TLxDataShareTaskCommandItem* Command) override;
    bool Execute() override;
    // One published unit: the bar and the file counter advance by one.
    void StepOne();

    std::int32_t Value = 0;
    bool AppendMode = false;
    bool DeleteLocalMode = false;

private:
    bool Run();
    void TaskLog(const QString& Text);
};
