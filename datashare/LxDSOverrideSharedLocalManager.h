#pragma once

// Shared to local: this PC's local data of the shared kinds are replaced by the share's,
// while the PC is still attached to the share. The share's data are copied into a
// staging tree beside the local tree first and swapped in only when every copy worked,
// so that a failure leaves the local data as they were.

#include "LxDSCopyVariousValueManager.h"

#include <QString>
#include <QStringList>

class TLxDSOverrideSharedLocalManager : public TLxDSCopyVariousValueManager {
public:
    TLxDSOverrideSharedLocalManager(
        TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method);

    // The data-location file is current and the current environment shares over a path.
    static bool QueryExecutable();
    bool Execute() override;

private:
    bool Run();
    // The parts of the local tree that the share's copies replace, relative to the tree.
    QStringList SwapUnits(const QString& Staging) const;
    // Moves each unit of Tree aside into Backup and the staged one into its place; puts
    // everything back when a move fails.
    bool SwapIn(const QString& Staging, const QString& Tree, const QString& Backup, const QStringList& Units);
    void TaskLog(const QString& Text);
};
