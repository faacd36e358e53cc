/*
 * Switches this PC over to the environment held in parameter slot 1. QueryExecutable decides
 * whether that environment can be used, Run has the task manager apply it and asks for the old one
 * back if that fails, and Execute turns a thrown exception into False. The network monitor is
 * marked busy around the switch and ends up enabled only for a shared environment.
 */
#include "LxDSChangeNetworkSharedManager.h"

#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareNetworkMonitor.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

TLxDSChangeNetworkSharedManager::TLxDSChangeNetworkSharedManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDSCustomFileActions(Manager, Command, Method), FTaskManager(Manager)
{
    PrepareLog();
}

bool TLxDSChangeNetworkSharedManager::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetChangeShareLogFileName() : QString();
    return true;
}

void TLxDSChangeNetworkSharedManager::TaskLog(const QString& Text)
{
    if (FTaskManager)
        FTaskManager->WriteLog(Text);
}

bool TLxDSChangeNetworkSharedManager::QueryExecutable()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !io->IsReferFileCurrent())
        return false;
    TLxFolReferParam* next = io->GetParam(1);
    if (next->IsShared()) {
        if (!io->DirectoryExists(io->GetSharedDatabaseFolder(QString(), 1), 2, 3))
            return false;
        // The share must be loaded and supported, and besides that either owned by this PC or open
        // to sharing; loaded and supported alone is refused.
        const TLxFolOwnerFlags state = io->QueryShareOwnerState(io->GetSharedOwnerFileName(QString(), 1));
        return (state & lofsLOADED) && (state & lofsSUPPORTED) && (state & (lofsOWNEDBYTHISPC | lofsCANSHARE));
    }
    return io->DirectoryExists(io->GetDataShareDatabaseFolder(next->GetLocal(), 1), 0, 3);
}

bool TLxDSChangeNetworkSharedManager::Execute()
{
    try {
        return Run();
    } catch (...) {
        return false;
    }
}

bool TLxDSChangeNetworkSharedManager::Run()
{
    TaskLog(QStringLiteral("TLxDSChangeNetworkSharedManager.Execute"));
    SetProgressActive(false);
    // The environment is still untouched here, so a refusal or an early cancel needs no restore.
    if (!QueryExecutable() || GetCancelled())
        return false;
    TaskLog(QStringLiteral("TLxDSChangeNetworkSharedManager - QueryExecutable"));
    TLxFovIOManager* io = KesGetIOManager();
    TLxDataShareNetworkMonitor* monitor = FTaskManager ? FTaskManager->GetNetworkMonitor() : nullptr;
    if (monitor)
        monitor->SetBusy(true);
    bool result = false;
    if (!GetCancelled() && FTaskManager) {
        RebaseProgress(100);
        result = FTaskManager->ApplyNewEnvironment(true, false, false);
        if (!result)
            FTaskManager->RestoreOldEnvironment();
        // Slot 0 is read after the apply or the restore, so the shared folders and the monitor
        // follow the environment found there then, also when the switch failed.
        if (io->GetParam(0)->IsShared())
            io->CreateSharedFolders(QString(), 0);
        FTaskManager->SetMonitorEnabled(io->GetParam(0)->IsShared());
    }
    if (monitor)
        monitor->SetBusy(false);
    return result;
}
