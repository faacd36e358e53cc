#pragma once

// The records of the data-share service's task engine: a task command (what to
// do, the exclusive-control method whose lock it needs and who asked), and one
// method item per exclusive-control method with the queue of the commands that
// wait for its lock and the method's lock state on this PC. The manager routes
// each incoming command to its method item; the per-pass examination that moves
// an item between unlocked, requested and locked belongs to the manager.

#include "kesLxFolReferFile.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TLxDataShareCustomTaskRequestManager;

enum TLxDataShareTaskRequestCommand : win::BYTE {
    dstrcNONE = 0,
    dstrcCLOSESHARE = 1,
    dstrcUNLOCK = 2,
    dstrcLOCK = 3,
    dstrcASYNC = 4,
    dstrcDBUPDATE = 5,
    dstrcINCMANUAL = 6,
    dstrcCHANGEDRIVE = 7,
    dstrcNEWNETSHARE = 8,
    dstrcCHANGESHARE = 9,
    dstrcLOCALSHARE = 10,
    dstrcSHARELOCAL = 11,
    dstrcCHECKSYNC = 12,
    dstrcEXECUTESYNC = 13,
};
constexpr int KesTaskRequestCommandCount = 14;

enum TLxDataShareTaskState : win::BYTE {
    dstsmUNLOCKED = 0,
    dstsmREQUESTED = 1,
    dstsmLOCKED = 2,
};

enum TLxDSCheckSyncResult : win::BYTE {
    dscsrNONE = 0,
    dscsrCHECKSYNC = 1,
    dscsrEXECUTESYNC = 2,
    dscsrERRORACCESS = 3,
    dscsrCANNOTSHARED = 4,
    dscsrSYNCREQUIRED = 5,
    dscsrALLMATCH = 6,
};
constexpr int KesCheckSyncResultCount = 7;

enum TLxDataShareNetworkState : win::BYTE {
    dsnmNone = 0,
    dsnmErrorAccessShared = 1,
    dsnmUnSupportShared = 2,
    dsnmCannotUsedShared = 3,
    dsnmDelayAccessShared = 4,
    dsnmCanNetworkShared = 5,
};
constexpr int KesNetworkStateCount = 6;

constexpr int KesTaskMethodCount = 12;

// The names the log quotes, by value; empty for a value outside the table.
QString KesReferExCtrlMethodName(int Method);
QString KesTaskRequestCommandName(int Command);
QString KesNetworkStateName(int State);
QString KesCheckSyncResultName(int Result);

// The method item a command without a method goes to; -1 when the command is
// dropped.
int KesTaskCommandMethod(TLxDataShareTaskRequestCommand Command, std::int32_t ParamData);

class TLxDataShareTaskCommandItem {
public:
    TLxDataShareTaskCommandItem() = default;
    TLxDataShareTaskCommandItem(TLxDataShareTaskRequestCommand Command, int Method, std::int32_t ParamData,
        win::HWND Window, win::HWND ReplyWindow, win::DWORD ProcessId, bool Updated, bool Exclusive);

    static std::unique_ptr<TLxDataShareTaskCommandItem> CreateCopy(const TLxDataShareTaskCommandItem& Source);
    // Every field of Source; without Source every field 0 / False.
    void Assign(const TLxDataShareTaskCommandItem* Source);
    // The identity of a command: Command, Method, Window and ProcessId.
    bool Matches(TLxDataShareTaskRequestCommand ACommand, int AMethod, win::HWND AWindow, win::DWORD AProcessId) const;
    bool SameAs(const TLxDataShareTaskCommandItem& Other) const;

    TLxDataShareTaskRequestCommand Command = dstrcNONE;
    win::BYTE Method = recmNONE;
    bool Exclusive = false;
    std::int32_t ParamData = 0;
    win::HWND Window = 0;
    win::HWND ReplyWindow = 0;
    win::DWORD ProcessId = 0;
    bool Updated = false;
    bool Done = false;
    bool Cancelled = false;
    bool Notified = false;
    TLxDSCheckSyncResult SyncResult = dscsrNONE;
    bool SyncRequired = false;
    bool ExtendedOnly = false;
    bool OtherHostMade = false;
};

using TLxDataShareTaskCommandList = std::vector<std::unique_ptr<TLxDataShareTaskCommandItem>>;

// Worker thread only.
class TLxDataShareTaskMethodItem {
public:
    TLxDataShareTaskMethodItem(TLxDataShareCustomTaskRequestManager* Manager, TLxReferExCtrlMethod Index,
        win::TDateTime Now, double ForceUnlockDays);

    void Append(const TLxDataShareTaskCommandItem& Command);
    void TakeAt(int Index);
    void RequeueLast(const TLxDataShareTaskCommandItem& Command);
    // With ByIdentity every entry that is SameAs Command (with AnyCommand: equal
    // in all but Command) is cancelled as Command is, reported to the manager's
    // deleted list and taken out; True when one matched and Command carries
    // Updated. Without ByIdentity the entry that is Command itself is taken out
    // and the result is False.
    bool RemoveMatching(const TLxDataShareTaskCommandItem* Command, bool ByIdentity, bool AnyCommand);
    void ClearQueue();
    void Reset();
    TLxDataShareTaskCommandItem* FirstCommand() const;
    bool IsBusy() const;
    void FinishCurrent(bool UpdateRequested);

    int QueueCount() const { return int(Queue.size()); }
    TLxDataShareTaskCommandItem* QueueItem(int Index) const { return Queue[std::size_t(Index)].get(); }

    TLxDataShareCustomTaskRequestManager* Manager;
    TLxReferExCtrlMethod Index;
    TLxDataShareTaskCommandList Queue;
    TLxDataShareTaskState State = dstsmUNLOCKED;
    TLxDataShareTaskCommandItem* Current = nullptr;
    std::unique_ptr<TLxDataShareTaskCommandItem> LastTaken;
    bool LockForSync = false;
    bool Running = false;
    bool UpdatePending = false;
    bool Waiting = false;
    bool Idle = false;
    win::TDateTime NextCheck = 0;
    win::TDateTime IdleUntil = 0;
    bool NetworkSeen = true;
    win::TDateTime ForceUnlockAt = 0;
};
