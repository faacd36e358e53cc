#pragma once

// One PC's side of the shared folder's marker protocol. For now the class holds what the
// data-share settings dialog calls before the data environment changes: the backup of
// this PC's synchronisation state.

#include "kesLxFolReferFile.h"

#include <QString>

class TLxFovIOManager;

// The update marker of an exclusive-control method ("document.upd", ...); empty for the
// methods that have none.
QString KesUpdateMarkerName(TLxReferExCtrlMethod Method);

class TLxFovExclusionControl {
public:
    explicit TLxFovExclusionControl(TLxFovIOManager* Manager);

    // Copies each local update marker and synchost.dat into "<data root>syncconf/backup/",
    // an existing backup file being deleted first; the copies keep their file times. False
    // when the folder cannot be made or a copy fails.
    bool BackupSyncState();

    static QString GetSyncHostName() { return QStringLiteral("synchost.dat"); }

private:
    TLxFovIOManager* Manager;
};
