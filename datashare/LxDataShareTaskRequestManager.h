#pragma once

// The task request manager of the data-share service: what is done when a method's
// lock has just been obtained (the local copy of the shared documents brought up to
// date), and which share action runs for which command.

#include "LxDataShareCustomTaskRequestManager.h"

#include <QString>

class TLxDataShareTaskRequestManager : public TLxDataShareCustomTaskRequestManager {
public:
    explicit TLxDataShareTaskRequestManager(TLxLanguageManager* LanguageManager = nullptr);

    // "<data root>logs/" + the program's name + "_setup.log" becomes the log, deleted.
    void SwitchToSetupLog(QString& FileName);
    // Whether the local index database differs from the shared one; with Apply a
    // different local copy is replaced by the shared one. ErrorStep names a failed step.
    bool CheckUnEqualDocumentIndex(bool Apply, QString& ErrorStep);

    bool ThreadLockedAction(TLxDataShareTaskMethodItem* MethodItem) override;
    void ThreadCommandAction(
        TLxDataShareTaskMethodItem* MethodItem, bool& SyncAgain, win::BYTE& ChangedSyncMethod) override;

    // Tries of the synchronisation check and the pause between them (settings).
    int CheckSyncTries = 4;
    int CheckSyncPauseMs = 100;

private:
    bool RunCommand(int Method, TLxDataShareTaskCommandItem& Command);
    bool RunSync(int Method, TLxDataShareTaskCommandItem& Command, bool Full);
};
