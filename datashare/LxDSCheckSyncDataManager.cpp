/*
 * Finds out whether this PC has to sync with its share. Run first makes sure that the owner file
 * of the share loads and permits sharing, then asks the exclusion control which kinds are outdated
 * and reduces that bit set to one result code. Result and ExtendedOnly are reset at the start of
 * each run, so they are read after Execute.
 */
#include "LxDSCheckSyncDataManager.h"

#include "LxDataShareCustomTaskRequestManager.h"
#include "kesLxDSMarkupCompare.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

bool KesCanStartSync()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io && io->IsReferFileCurrent() && io->GetParam(0)->IsShared();
}

TLxDSCheckSyncDataManager::TLxDSCheckSyncDataManager(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDataShareCustomCommandActionObject(Manager, Command, Method), FTaskManager(Manager)
{
    PrepareLog();
}

bool TLxDSCheckSyncDataManager::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetSyncDataLogFileName() : QString();
    return false;
}

bool TLxDSCheckSyncDataManager::Execute()
{
    try {
        return Run();
    } catch (...) {
        return false;
    }
}

bool TLxDSCheckSyncDataManager::Run()
{
    if (FTaskManager)
        FTaskManager->WriteLog(QStringLiteral("TLxDSCheckSyncDataManager.Execute"));
    Result = dscsrNONE;
    ExtendedOnly = false;
    SetProgress(0, 100);
    SendProgress(true);
    if (!KesCanStartSync())
        return false;
    WriteLog(QStringLiteral("TLxDSCheckSyncDataManager - QueryExecutable"));
    SetProgress(20, 100);

    TLxFovIOManager* io = KesGetIOManager();
    io->CreateSharedFolders(QString(), 0);
    const TLxFolOwnerFlags state = io->QueryShareOwnerState(io->GetSharedOwnerFileName(QString(), 0));
    // An owner file that is missing or not loaded counts as an access error, apart from a share
    // that loads but does not permit sharing.
    if (!(state & lofsEXISTS) || !(state & lofsLOADED)) {
        Result = dscsrERRORACCESS;
    } else if ((state & lofsCANSHARE) && (state & lofsSUPPORTED)) {
        TLxFovExclusionControl* control = io->GetExclusionControl();
        TLxReferExCtrlMethods outdated = control->GetOutdatedMethods(0);
        const TLxReferExCtrlMethods fuzzy = TLxReferExCtrlMethods(1u << recmEXC_FUZZY);
        // This tests for equality, not for a bit: extended alone counts as a match with
        // ExtendedOnly set, while extended plus a second kind goes to the other branch.
        if (outdated == TLxReferExCtrlMethods(1u << recmAST_EXTENDED)) {
            Result = dscsrALLMATCH;
            ExtendedOnly = true;
        } else {
            bool same = false;
            // The compare runs only when the fuzzy bit is set; if it fails, the bit stays and a
            // sync is required.
            if ((outdated & fuzzy) && KesCompareFuzzyLists(same, 1) && same) {
                control->SyncUpdateMarker(recmEXC_FUZZY, 0);
                WriteLog(QStringLiteral("TLxDSCheckSyncDataManager - recmEXC_FUZZY - Match internal data."));
                // With fuzzy alone outdated this leaves 0, a match; another bit still set requires
                // a sync.
                outdated &= TLxReferExCtrlMethods(~fuzzy);
            }
            Result = outdated != 0 ? dscsrSYNCREQUIRED : dscsrALLMATCH;
        }
    } else {
        Result = dscsrCANNOTSHARED;
    }
    SetProgress(100, 100);
    return true;
}
