#pragma once

// The lock wait of the wait dialog: asks the data-share service for the lock of one
// exclusive-control method on behalf of the host's main window, hears the service's
// answer on a hidden window of its own ("WM_LXDATSRV_RESULT") and, as a safety net,
// polls the method's state: after a first delay the state is reported once, then the
// service is asked every second. A polled change counts only when two polls in a row
// agree (a granted lock counts at once).

#include "WinTypes.h"
#include "WinWindows.h"

#include <QElapsedTimer>

#include <functional>

class TLxQueryWaitManager {
public:
    // States reported to OnState.
    static constexpr int StateNone = 0;
    static constexpr int StateAccepted = 1;
    static constexpr int StateFailed = 2;
    static constexpr int StateUnreachable = 3;
    static constexpr int StateFree = 4;
    static constexpr int StateWaiting = 5;
    static constexpr int StateLocked = 6;
    static constexpr int StateReleased = 7;

    using TStateEvent = std::function<void(TLxQueryWaitManager* Manager, int Method, int State)>;

    explicit TLxQueryWaitManager(win::HWND Owner);
    ~TLxQueryWaitManager();
    TLxQueryWaitManager(const TLxQueryWaitManager&) = delete;
    TLxQueryWaitManager& operator=(const TLxQueryWaitManager&) = delete;

    // Asks the service for the lock (without starting it); true when it took the request.
    bool Request(int Method);
    // The method's state as the service sees it now (2 without an answer).
    int QueryStatus(int Method);
    // Gives the lock (or the request) back; true when the notice was posted.
    bool Release(int Method);
    void StartTimer();
    void StopTimer();
    win::LRESULT WindowProc(const win::WindowMessage& Message);

    win::HWND GetOwner() const { return FOwner; }
    win::HWND GetWindow() const { return FWindow; }
    int GetMethod() const { return FMethod; }
    int GetState() const { return FState; }
    bool GetAnswered() const { return FAnswered; }

    TStateEvent OnState;

    // Times in milliseconds (the protocol's unless set): the first report after a
    // request, the first poll after that report, and the polls after it.
    int FirstDelay = 200;
    int FirstPollDelay = 3000;
    int PollInterval = 1000;

private:
    qint64 Now() const { return FClock.elapsed(); }
    void Report(int State);

    win::HWND FOwner = 0;
    win::HWND FWindow = 0;
    bool FDestroying = false;
    int FMethod = 0;
    int FState = StateNone;
    int FLastPoll = 0;
    bool FAnswered = false;
    qint64 FFirstReportAt = 0;
    bool FTimerStopped = true;
    bool FPolling = false;
    qint64 FNextPollAt = 0;
    QElapsedTimer FClock;
};
