#pragma once

// One PC of a shared folder, as the tests and their helper programs set it up:
// every data kind shared over Share, the local and shared trees made, and the
// share's owner file written (letting every PC share) when there is none yet.

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include <QString>

inline bool SetUpSharePC(const QString& Share, bool WriteOwner = true)
{
    TLxFovIOManager* manager = KesGetIOManager();
    if (!manager)
        return false;
    manager->CreateLocalFolders(true, 0);
    TLxFolReferParam* param = manager->GetParam(0);
    param->Share = true;
    param->SetPath(Share);
    param->Database
        = (1 << frdkDOCUMENT) | (1 << frdkFUZZY) | (1 << frdkCHKLIST) | (1 << frdkBOOKMARK) | (1 << frdkMEMO);
    if (!manager->SaveReferFile(0) || !manager->CreateSharedFolders(QString(), 0))
        return false;
    manager->CreateSyncFolders(0);
    const QString ownerName = manager->GetSharedOwnerFileName(QString(), 0);
    if (WriteOwner && !OstFileExists(ownerName, 0)) {
        TLxFolOwnerFile owner(manager);
        owner.Guid = manager->GetParam(0)->GetPath() + manager->GetPCId();
        owner.CanShared = true;
        if (!owner.SaveToFile(ownerName, true, 0) && !OstFileExists(ownerName, 0))
            return false;
    }
    manager->GetExclusionControl()->SetServiceMode(true);
    return true;
}
