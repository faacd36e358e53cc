#pragma once

// One PC's side of the shared folder's marker protocol. The PCs of a share serialise
// their writers through small marker files in the share's control folder
// "<shared database folder>exctrl/": each PC writes its own request marker for a
// method, the oldest request among conflicting methods goes first, and a lock is taken
// by publishing the method's lock marker exclusively. Nothing but those files passes
// between the PCs; they must hold on a network file system, so the protocol rests on
// exclusive creation, rename, deletion and file times only.
//
// The class also keeps this PC's heartbeat file, the list of other PCs that block it
// (with the lock-holder file "<data root>temp/otherlck.txt" for the waiting dialogs),
// and the update markers with the local synchronisation state under
// "<data root>syncconf/". The IO manager owns one instance (GetExclusionControl).
//
// Every operation takes the environment index Env (0 current, 1 new, 2 old) last and
// answers False (or an empty name) when the environment shares nothing.

#include "kesLxFolReferFile.h"

#include "OstIOUtl.h"
#include "WinTime.h"
#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TLxFovIOManager;
class TLxFovExclusionControl;

// Marker kinds.
enum TLxFovExCtrlMarkerKind : win::BYTE {
    fecmkNONE = 0,
    fecmkREQUEST = 1, // ".req"
    fecmkLOCK = 2,    // ".lck"
    fecmkUPDATE = 3,  // ".upd"
};

// A set of method indexes: bit i = method i.
using TLxReferExCtrlMethods = std::uint16_t;
constexpr int KesExCtrlMethodCount = 12;

// The update marker of an exclusive-control method ("document.upd", ...); empty for the
// methods that have none.
QString KesUpdateMarkerName(TLxReferExCtrlMethod Method);
// The file-name pattern of a marker ("DOC*.req", "document.lck"); "*" stands for the PC
// id. Empty where the method has no marker of that kind.
QString KesExCtrlMarkerPattern(int Kind, int Method);
// The code of a method in the requests between programs (1, 2, .. 16, 32, .. 256), and
// the method of a code (recmNONE for an unknown code).
int KesExCtrlMethodCode(int Method);
TLxReferExCtrlMethod KesExCtrlMethodOfCode(int Code);
// The methods whose locks block Method and whose older requests go first.
TLxReferExCtrlMethods KesExCtrlConflicts(int Method);
// Export, overwrite and sync check: each PC has a lock file of its own.
bool KesExCtrlIsSharedLock(int Method);
// Document, import and append on the one side and extended on the other do not block
// each other on the same PC.
bool KesExCtrlSamePCPair(int A, int B);
// Whether Name matches a marker pattern: equal without "*", else begins with the text
// before the "*" and contains the text after it (all without regard to case).
bool KesExCtrlMatchPattern(const QString& Name, const QString& Pattern);

// ---------------------------------------------------------------------------------------
// The listing of the control folder

struct TLxFovExCtrlFileRec {
    win::BYTE Method = 0;
    QString Name; // lower case, without folder and without a trailing ".e$$"
    // The name as the folder lists it (without ".e$$"): file names are case-sensitive
    // here, so paths are made of this one.
    QString ListedName;
    std::int64_t Size = 0;
    TOstDosDateTime Time = 0;
    bool IsEmpty() const { return Name.isEmpty(); }
};

// One sorted list: ascending by Time, a new entry after those of equal or smaller
// Time, no name twice.
class TLxFovExCtrlFileCollection {
public:
    int AddSorted(win::BYTE Method, const TOstSearchRec& SearchRec, const QString& Name);
    int Count() const { return int(FItems.size()); }
    const TLxFovExCtrlFileRec& Item(int Index) const { return FItems[Index]; }
    // The first entry named Name (or, for a pattern with "*", matching it); -1 if none.
    int Find(const QString& Name) const;

private:
    QList<TLxFovExCtrlFileRec> FItems;
};

// One listing: a table of collections by marker kind and method.
class TLxFovExCtrlFileManager {
public:
    bool AddFile(const TOstSearchRec& SearchRec);
    void Clear();
    void TakeListsFrom(TLxFovExCtrlFileManager& Other);
    TLxFovExCtrlFileCollection* GetList(int Kind, int Method) const;

private:
    std::unique_ptr<TLxFovExCtrlFileCollection> FLists[4][KesExCtrlMethodCount];
};

// The cached listing: read again at most every ListLifeSeconds unless forced.
class TLxFovExCtrlFileBuffer {
public:
    explicit TLxFovExCtrlFileBuffer(TLxFovExclusionControl* Control);

    bool Refresh(bool Force, int Env);
    bool Contains(int Kind, int Method, int Env, const QString& Name);
    int Count(int Kind, int Method);
    void GetOldest(int Kind, int Method, TLxFovExCtrlFileRec& Rec, int Env);
    bool FindOldestRequest(int Method, TLxReferExCtrlMethods ConflictSet, int Env, TLxFovExCtrlFileRec& Rec);
    // A lock of a conflicting method that blocks Method: True with its name (empty when
    // the folder cannot be listed). Every listed marker is looked at, and a marker of
    // another PC is named before one of this PC.
    bool FindConflictingLock(int Method, TLxReferExCtrlMethods ConflictSet, int Env, QString& LockName);
    // The names (as listed) of every marker of (Kind, Method), in list order; no refresh.
    QStringList Names(int Kind, int Method);
    // How many times the folder was listed.
    int GetListings() const { return FListings; }

private:
    TLxFovExclusionControl* FControl;
    std::recursive_mutex FLock;
    TLxFovExCtrlFileManager FManager;
    bool FLoaded = false;
    win::TDateTime FExpiry = 0;
    int FListings = 0;
};

// ---------------------------------------------------------------------------------------
// Other hosts

struct TLxFovExCtrlOtherHostRec {
    QString FileName;
    QString Guid;
    QString Host;
    QString User;
    bool operator==(const TLxFovExCtrlOtherHostRec&) const = default;
};
// Per method the lock holder (index 0) and the request holder (index 1).
using TLxFovExCtrlOtherHostListRec = std::array<std::array<TLxFovExCtrlOtherHostRec, 2>, KesExCtrlMethodCount>;

struct TLxFovExCtrlOtherHostItem {
    bool Present = false;
    QString Guid;
    QString Host;
    QString User;
    QStringList Files;
    bool ConnectOk = false;
    std::uint32_t Counter = 0;
    win::TDateTime CheckTime = 0;
    bool PrevConnectOk = false;
    std::uint32_t PrevCounter = 0;
    win::TDateTime ChangeTime = 0;
};

class TLxFovExCtrlOtherHostCollection {
public:
    explicit TLxFovExCtrlOtherHostCollection(TLxFovExclusionControl* Control);

    bool UpdateFromHolders(const TLxFovExCtrlOtherHostListRec& Holders);
    bool WriteOtherLockFile();
    void CheckConnections(int Env);
    bool AnyStale();
    // Deletes every marker of each stale host, not only those that blocked this PC.
    bool CutStaleHosts();
    void Assign(const TLxFovExCtrlOtherHostCollection& Source);
    void MergeFrom(const TLxFovExCtrlOtherHostCollection& Copy);

    int Count();
    TLxFovExCtrlOtherHostItem Item(int Index);
    QString GetText();

private:
    bool IsStale(const TLxFovExCtrlOtherHostItem& Item) const;

    TLxFovExclusionControl* FControl;
    std::recursive_mutex FLock;
    QList<TLxFovExCtrlOtherHostItem> FItems;
    QString FText;
};

// ---------------------------------------------------------------------------------------

class TLxFovExclusionControl {
public:
    explicit TLxFovExclusionControl(TLxFovIOManager* Manager);
    ~TLxFovExclusionControl();
    TLxFovExclusionControl(const TLxFovExclusionControl&) = delete;
    TLxFovExclusionControl& operator=(const TLxFovExclusionControl&) = delete;

    TLxFovIOManager* GetManager() const { return FManager; }
    TLxFovExCtrlFileBuffer* GetFileBuffer();
    TLxFovExCtrlOtherHostCollection* GetOtherHosts();
    // The PC id of the markers: empty while another computer uses this PC's id on the
    // share (a data root copied to it), so that this PC writes no marker and takes no
    // marker of that computer for its own.
    QString GetPCId() const;
    QString GetHostId() const;

    // Whether the share's heartbeat file of this PC's id was written by another computer
    // that still uses it; Host and User name that computer. The data-share service looks
    // at its start and at every heartbeat (CheckPCIdOwner), and each change is logged.
    bool IsPCIdTaken(QString& Host, QString& User) const;
    // Reads the share's heartbeat file of this PC's id and takes the answer as the
    // taken state; True when this PC may use its id. A change is logged when Report (the
    // service's start looks before its log begins: the next look logs what it found).
    bool CheckPCIdOwner(int Env, bool Report = true);

    // Entries of the control folder under a marker's name that are no marker: not a
    // regular file (a pipe, a device, a link), or a file that reads as no marker. Nothing
    // reads them as data; they block until the cut-off of silent hosts removes them.
    bool HasGarbageMarkers();
    // Deletes each noted entry that still is no marker; True when any was deleted.
    bool RemoveGarbageMarkers();
    void NoteGarbageMarker(const QString& FileName, const QString& Why);

    // Only the data-share service owns locks; it sets this at its start, which removes
    // what an earlier start of this PC left in the current environment's control folder
    // (RemoveEarlierOwnMarkers).
    bool GetServiceMode() const { return FServiceMode; }
    void SetServiceMode(bool Value);
    // Deletes this PC's request and lock markers written before the service started (a
    // PC that was killed and comes back with the same PC id would wait for its own
    // requests). True when any was deleted.
    bool RemoveEarlierOwnMarkers(int Env);
    // Deletes the markers in the control folder Folder that belong to the PC Guid: its
    // request markers, and with Locks its lock markers too; with Before set only those
    // written before it. Each deleted marker is logged with Why. True when any was deleted.
    bool DeleteMarkersOfPC(const QString& Folder, const QString& Guid, bool Locks, win::TDateTime Before,
                           const QString& Why);

    // ---- Markers ----

    void GetMarkerFileName(int Kind, int Method, QString& FileName, int Env, bool InLocalState = false,
                           bool NameOnly = false);
    bool WriteMarker(const QString& FileName, const QString& Root, const QString& Req, bool Exclusive);
    bool ReadMarker(const QString& FileName, const QString& Root, QString& Host, QString& User, QString& Guid,
                    QString& Req, win::TDateTime& UpdateTime, int Retries);

    // ---- Requests and locks ----

    bool PlaceRequest(int Method, int Env);
    bool ExistsOwnRequest(int Method, int Env);
    bool DeleteOwnRequest(int Method, int Env);
    bool CanLock(int Method, int Env);
    // Publishes the lock marker exclusively, then makes sure with a fresh listing that
    // no other PC holds a conflicting lock; when one does, the own lock is withdrawn
    // again and the answer is False (two PCs whose decisions crossed never both go on).
    bool TakeLock(int Method, int Env);
    bool IsLockedBySelf(int Method, bool& LockExists, int Env);
    bool DeleteOwnLock(int Method, int Env);
    void ReleaseAll(int Env, int OtherEnv, bool Force);
    void SetHolder(int Method, int HolderKind, const QString& FileName, const QString& Guid, const QString& Host,
                   const QString& User);
    void ClearHolders();
    const TLxFovExCtrlOtherHostListRec& GetHolders() const { return FHolders; }

    // ---- Heartbeat ----

    bool WriteConnectCounter(int Env);
    bool ReadConnectCounter(const QString& Guid, std::uint32_t& Counter, int Env);
    void DeleteConnectFiles(int Env);
    std::uint32_t GetConnectCounter() const { return FConnectCounter; }
    void SetConnectCounter(std::uint32_t Value) { FConnectCounter = Value; }

    // ---- Update markers and synchronisation state ----

    bool WriteUpdateMarker(int Method, bool RefreshList, int Env);
    bool IsUpdateMarkerChanged(int Method, int Env);
    bool SyncUpdateMarker(int Method, int Env);
    bool ReadShareUpdateMarker(int Method, QString& Host, QString& User, QString& Guid, win::TDateTime& Time,
                               int Env);
    bool WriteLocalUpdateMarker(int Method, int Env);
    void DeleteLocalUpdateMarker(int Method, int Env);
    // Whether this PC's copy of the method's update marker stands in the local
    // synchronisation state (true for a method without an update marker).
    bool IsLocalUpdateMarkerPresent(int Method, int Env = 0);
    void DeleteLocalUpdateMarkers(int Env);
    TLxReferExCtrlMethods GetOutdatedMethods(int Env);
    bool EnsureUpdateMarkers(bool WriteAll, int Env);
    bool SyncAllUpdateMarkers(int Env);
    bool RestoreSyncStateFromBackup(int Env);
    QString GetSyncHostFileName() const;
    bool WriteSyncHost(int Env);
    bool IsSyncHostCurrent(int Env);
    void DeleteSyncHost();
    bool SetCanShare(bool CanShare, int Env);
    void DeleteCanShareMarker();

    // Copies each local update marker and synchost.dat into "<data root>syncconf/backup/",
    // an existing backup file being deleted first; the copies keep their file times. False
    // when the folder cannot be made or a copy fails.
    bool BackupSyncState();

    static QString GetSyncHostName() { return QStringLiteral("synchost.dat"); }

    // ---- Times (settings; the defaults are the protocol's) ----

    // The clock of every deadline and heartbeat check; win::Now unless set.
    std::function<win::TDateTime()> Clock;
    win::TDateTime Now() const;
    double ListLifeSeconds = 3;
    int StaleRequestMinutes = 10;
    int StaleHostSeconds = 60;

private:
    struct TWatch {
        QString Name;
        TOstDosDateTime Time = 0;
        win::TDateTime Deadline = 0;
    };

    TLxFolReferParam* Param(int Env) const;
    bool Shares(int Env) const;
    void ResetWatch(int Method);
    void WatchBlocker(int Method, const TLxFovExCtrlFileRec& Rec, int Env);
    bool HasForeignConflict(int Method, int Env);
    // Step for every method whose update marker Env shares, then synchost.dat written
    // when all went well (deleted otherwise) and the listing refreshed.
    bool ForSharedUpdateMethods(int Env, const std::function<bool(int Method)>& Step);
    bool SyncFile(const QString& Source, const QString& Dest);
    QString LocalHeartbeatName() const;
    QString ShareHeartbeatName(const QString& Guid, int Env) const;

    QString OwnPCId() const;
    // The heartbeat file's counter and writer; False when it cannot be read.
    bool ReadConnectFile(const QString& FileName, std::uint32_t& Counter, QString& Host, QString& User);
    void SetPCIdTaken(bool Taken, const QString& Host, const QString& User, bool Report);

    // What an entry was when it was judged: it is judged again once it changed.
    struct TEntryState {
        bool Exists = false;
        win::DWORD Attributes = 0;
        std::int64_t Size = 0;
        win::FILETIME Written{};
        bool operator==(const TEntryState& Other) const;
    };
    static TEntryState StateOf(const QString& FileName);
    struct TGarbage {
        QString FileName;
        QString Why;
        TEntryState State;
    };
    // The noted entries that have not changed since; the others are forgotten.
    QList<TGarbage> UnchangedGarbage();

    TLxFovIOManager* FManager;
    bool FServiceMode = false;
    std::atomic<bool> FPCIdTaken{false};
    mutable std::mutex FStateLock; // the taker and the garbage list
    QString FTakenHost;
    QString FTakenUser;
    // What the log last said: that the id is taken by that computer and user, or not.
    bool FReportedTaken = false;
    QString FReportedHost;
    QString FReportedUser;
    QList<TGarbage> FGarbage;
    win::TDateTime FServiceStart = 0;
    std::mutex FCreateLock;
    std::unique_ptr<TLxFovExCtrlFileBuffer> FFileBuffer;
    std::unique_ptr<TLxFovExCtrlOtherHostCollection> FOtherHosts;
    std::uint32_t FConnectCounter = 1;
    TLxFovExCtrlOtherHostListRec FHolders;
    TWatch FWatch[KesExCtrlMethodCount];
};
