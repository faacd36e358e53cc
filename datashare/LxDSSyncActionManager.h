#pragma once

// The synchronisation: brings this PC's mirror of the share ("syncdata" of the local
// tree) up to date with what the share holds, for the kinds whose update markers
// changed (everything, in Full mode or for a share other than the recorded one), asks
// the database server for the derived search databases that neither side has, and tells
// the viewers what to reload. Every planned path is a full path (root 0).

#include "LxDSCustomFileActions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TLxFovExclusionControl;

// The note in this PC's synchronisation state that a lock took the share's changed index
// home while the derived files of its manuals still wait on the share: while it is there,
// the documents are not recorded as synchronised by anything but a synchronisation.
QString KesPendingDocumentsFile(TLxFovExclusionControl* Control);

class TLxDataShareCustomTaskRequestManager;

class TLxDSSyncActionManager : public TLxDSCustomFileActions {
public:
    TLxDSSyncActionManager(
        TLxDataShareCustomTaskRequestManager* Manager, bool Full, TLxDataShareTaskCommandItem* Command, int Method);
    ~TLxDSSyncActionManager() override;

    bool GetLogFileName(QString& FileName) override;
    bool Execute() override;

    bool Full = false;
    // Bit n: exclusive-control method n was synchronised.
    std::uint16_t SyncedMethods = 0;
    TDSRequestUpdateDBFileCollection* GetRequestList() const { return FRequestList.get(); }

    // The pause between the notifications and the database-update requests.
    int NotifyPauseMs = 100;

private:
    bool Run();
    // Every file and folder below Folder but the names in Keep (top level only).
    void PlanClear(const QString& Folder, const QStringList& Keep = {});
    void PlanKinds(std::uint16_t Outdated);
    // Source in the share, Target in the staging folder (both ending in '/').
    void MirrorFolder(const QString& Source, const QString& Target, const QString& Filter, bool Recurse,
        bool FinalPhase, bool DeleteMode);
    bool PlanManualFiles(bool& IndexWanted);
    // A copy from the share when it holds the file, else a keep entry when only the
    // staging copy exists. Whether the share holds it.
    bool PlanCopyOrKeep(const QString& From, const QString& To, const QString& SubPath);
    void Notify(std::uint16_t Outdated);

    TLxDataShareCustomTaskRequestManager* FTaskManager;
    std::unique_ptr<TDSRequestUpdateDBFileCollection> FRequestList;
};
