#include "kesLxFovExclusionControl.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include <QStringList>

QString KesUpdateMarkerName(TLxReferExCtrlMethod Method)
{
    switch (Method) {
    case recmEXC_DOCUMENT: return QStringLiteral("document.upd");
    case recmEXC_FUZZY: return QStringLiteral("fuzzy.upd");
    case recmAST_EXTENDED: return QStringLiteral("extended.upd");
    case recmAST_CHECKLIST: return QStringLiteral("chklist.upd");
    case recmAST_BOOKMARK: return QStringLiteral("bookmark.upd");
    case recmAST_MEMO: return QStringLiteral("memo.upd");
    default: return QString();
    }
}

TLxFovExclusionControl::TLxFovExclusionControl(TLxFovIOManager* Manager) : Manager(Manager) {}

bool TLxFovExclusionControl::BackupSyncState()
{
    if (!Manager)
        return false;
    const QString state = Manager->GetSyncConfFolder();
    const QString backup = Manager->GetBackupFolder();
    if (!OstForceDirectories(backup, false, 1))
        return false;
    QStringList names;
    for (int m = recmNONE; m <= recmCHK_SYNC; ++m) {
        const QString name = KesUpdateMarkerName(TLxReferExCtrlMethod(m));
        if (!name.isEmpty())
            names << name;
    }
    names << GetSyncHostName();
    bool ok = true;
    for (const QString& name : names) {
        const QString target = backup + name;
        // A backup of an earlier change must not stand for a state that has none.
        if (OstFileExists(target) && !OstDeleteFile(target, 1))
            ok = false;
        const QString source = state + name;
        if (OstFileExists(source) && !OstCopyFile(source, target, false, true, 1))
            ok = false;
    }
    return ok;
}
