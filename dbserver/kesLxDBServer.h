#pragma once

// The database server lxdbsrv: a resident hidden window of class "TKesLXDBServer000"
// that other programs stop and release around their database work
// ("WM_LXDBSRV_REQUESTSTOP"), ask to rebuild ("WM_LXDBSRV_REQUESTUPDATE") and ask whether
// it is busy ("WM_LXDBSRV_QUERYUPDMANUAL"), and its work list of derived search databases.

#include "OstListUtl.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// ---- Stop list ----

class TLxDBSrvRequestStopItem : public TObject {
public:
    TLxDBSrvRequestStopItem(std::int32_t Requester, qint64 ExpiryMs) : Requester(Requester), ExpiryMs(ExpiryMs) {}
    std::int32_t Requester;
    qint64 ExpiryMs;
};

// One entry per requester, each lapsing 2 minutes after it was made. The clock gives
// milliseconds; null is the system's.
class TLxDBSrvRequestStopCollection : public TOstObjectCollection {
public:
    explicit TLxDBSrvRequestStopCollection(std::function<qint64()> Clock = nullptr);
    void AddRequester(std::int32_t Requester);
    void RemoveRequester(std::int32_t Requester);
    // Drops the lapsed entries; whether any remain.
    bool HasActiveRequests();

    static constexpr qint64 LapseMs = 2 * 60 * 1000;

private:
    qint64 Now() const;
    std::function<qint64()> FClock;
};

// ---- Work list of the update stock manager ----

constexpr win::BYTE lxukRebuild = 0;
constexpr win::BYTE lxukDone = 1;
constexpr win::BYTE lxukFailed = 2;
constexpr win::BYTE lxukPreRead = 3;
constexpr win::BYTE lxukPreReadDone = 4;
constexpr win::BYTE lxukPreReadSkipped = 5;

class TLxDBUpdateItem : public TObject {
public:
    TLxDBUpdateItem(const QString& Name, win::BYTE Kind) : Name(Name), Kind(Kind) {}
    QString Name;
    win::BYTE Kind;
    bool Taken = false;
    std::int32_t Tries = 0;
    std::int32_t Passes = 0;
    bool Retried = false;
};

// Rebuild items stay at the head in their arrival order, ahead of every pre-read item.
class TLxDBUpdateCollection : public TOstObjectCollection {
public:
    TLxDBUpdateItem* GetItem(int Index) const { return ItemAs<TLxDBUpdateItem>(Index); }
    TLxDBUpdateItem* Find(const QString& Name) const;
    bool AddItem(const QString& Name, win::BYTE Kind, bool Priority);
    TLxDBUpdateItem* NextItem();
    void RemoveDone();
    // Re-queues for another pass; failed rebuilds whose request file is gone are dropped
    // (HasRequest answers whether it still is there, DeleteRequest removes it).
    int ResetItems(bool Recache, const std::function<bool(const QString&)>& HasRequest,
                   const std::function<void(const QString&)>& DeleteRequest);
    void ClearItems();
    int GetFrontCount() const { return FFrontCount; }

private:
    void DeleteAt(int Index);
    int FFrontCount = 0;
};

// Whether the database server has work waiting: a request file in the request folder, or
// a rebuild item met before more than three pre-read items.
bool KesDBUpdateIsBusy(const TLxDBUpdateCollection& List, int BusyCount);

// ---- Requests ----

// "WM_LXDBSRV_REQUESTUPDATE" language: low word the main, high word the second language
// (a two-language selection); 0 gives the user's current selection.
TLxLanguageSelection KesDecodeRequestUpdateLanguage(win::LPARAM LParam);

// Marks the user's viewer settings as initialised in "<user folder>install.txt". The
// user's viewer key is deleted only when that file does not exist.
bool KesInitUserInstallInfo();

// The server program's exit code when the disk of the data folder is full.
constexpr int KesDBSrvExitDiskFull = 113;

// The server program: its window, tick and messages. Ends with 0 when another server runs
// or the start-up checks refuse.
class TKesLXDBServer000;
int KesRunDBServer();
