#pragma once

// The sync check: whether this PC's mirror of the share ("syncdata" of the local tree)
// is behind what the share's update markers say, and whether the share can be used.

#include "LxDSCustomFileActions.h"
#include "LxDataShareTaskCommandItem.h"

#include <QString>

class TLxDataShareCustomTaskRequestManager;

// The data-location file is current and the current environment shares its data.
bool KesCanStartSync();

class TLxDSCheckSyncDataManager : public TLxDataShareCustomCommandActionObject {
public:
    TLxDSCheckSyncDataManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    bool GetLogFileName(QString& FileName) override;
    // False only when the check cannot run; the answer is in Result and ExtendedOnly.
    bool Execute() override;

    TLxDSCheckSyncResult Result = dscsrNONE;
    bool ExtendedOnly = false;

private:
    bool Run();

    TLxDataShareCustomTaskRequestManager* FTaskManager;
};
