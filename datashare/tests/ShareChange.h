#pragma once

// A PC that is about to change its data location, as the share-change tests and their
// helper set it up: the current environment keeps the local data, the old one equals
// it, and the new one shares every data kind over Share.

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include <QString>

inline bool PlanShareChange(const QString& Share)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return false;
    io->CreateLocalFolders(true, 0);
    TLxFolReferParam* next = io->GetParam(1);
    next->Assign(io->GetParam(0));
    next->Share = true;
    next->SetPath(Share);
    next->Database
        = (1 << frdkDOCUMENT) | (1 << frdkFUZZY) | (1 << frdkCHKLIST) | (1 << frdkBOOKMARK) | (1 << frdkMEMO);
    io->GetParam(2)->Assign(io->GetParam(0));
    return io->SaveReferFile(0) && io->IsReferFileCurrent();
}
