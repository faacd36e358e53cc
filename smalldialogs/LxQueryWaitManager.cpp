/*
 * Waits for a lock by listening and polling side by side. Request passes the hidden window's
 * handle to the service and starts the timer; after that WindowProc takes either the service's own
 * message or, on timer ticks, the answer of QueryStatus. Both routes store the new state in FState
 * and hand it to OnState through Report. FLastPoll keeps the previous poll, so that a single
 * differing answer is not taken for a change.
 */
#include "LxQueryWaitManager.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "VclControls.h"
#include "VclForms.h"

#include "WinMessages.h"

namespace {

constexpr win::UINT_PTR kTimerId = 1;
constexpr win::UINT kTimerMs = 200;

} // namespace

TLxQueryWaitManager::TLxQueryWaitManager(win::HWND Owner) : FOwner(Owner)
{
    vcl::Screen->SetCursor(vcl::crHourGlass);
    KesMsgLxDatSrvResult();
    FClock.start();
    win::WindowParams params;
    params.className = QStringLiteral("TLxQueryWaitManager");
    params.proc = [this](const win::WindowMessage& Message) { return WindowProc(Message); };
    FWindow = win::CreateWindow(params);
    FNextPollAt = Now() + 1000;
}

TLxQueryWaitManager::~TLxQueryWaitManager()
{
    StopTimer();
    vcl::Screen->SetCursor(vcl::crDefault);
    // Set before the window goes, so that messages arriving during its teardown fall through to
    // DefWindowProc instead of reporting or polling.
    FDestroying = true;
    OnState = nullptr;
    if (FWindow)
        win::DestroyWindow(FWindow);
    FWindow = 0;
    vcl::Application->ProcessMessages();
}

void TLxQueryWaitManager::Report(int State)
{
    FAnswered = true;
    if (OnState)
        OnState(this, FMethod, State);
}

bool TLxQueryWaitManager::Request(int Method)
{
    FMethod = Method;
    StopTimer();
    FState = StateNone;
    FLastPoll = 0;
    FAnswered = false;
    FPolling = false;
    bool result = true;
    if (Method != 0) {
        const int answer = KesDatShareSendMessage(Method, KesDatSrvReqWaitLock, win::LPARAM(FWindow), false, true);
        // A refused request still starts the timer below: the failure is reported after
        // FirstDelay, and later polls can lead to a new request.
        FState = answer == 1 ? StateAccepted : StateFailed;
        result = answer == 1;
    } else {
        FState = StateWaiting;
        Report(FState);
    }
    FFirstReportAt = Now() + FirstDelay;
    StartTimer();
    return result;
}

int TLxQueryWaitManager::QueryStatus(int Method)
{
    const int answer = KesDatShareSendMessage(Method, KesDatSrvReqQueryStatus, win::LPARAM(FWindow), false, true);
    if (Method == 0) {
        // Without a method the service answers whether it is idle (30) or busy (40); the
        // wait is over when it is idle.
        switch (answer) {
        case 10: return StateUnreachable;
        case 30: return StateLocked;
        case 40: return StateWaiting;
        default: return StateFailed;
        }
    }
    // With a method the codes read the other way round: 30 is still waiting, 40 is locked.
    // StateFree comes only from this switch, so method 0 is never requested again.
    switch (answer) {
    case 10: return StateUnreachable;
    case 20: return StateFree;
    case 30: return StateWaiting;
    case 40: return StateLocked;
    default: return StateFailed;
    }
}

bool TLxQueryWaitManager::Release(int Method)
{
    return KesDatShareSendMessage(Method, KesDatSrvReqWaitExit, win::LPARAM(FOwner), false, false) == 1;
}

void TLxQueryWaitManager::StartTimer()
{
    if (FWindow && !FDestroying)
        win::SetTimer(FWindow, kTimerId, kTimerMs);
    FTimerStopped = false;
}

void TLxQueryWaitManager::StopTimer()
{
    if (FWindow)
        win::KillTimer(FWindow, kTimerId);
    // A WM_TIMER already in the queue survives KillTimer; WindowProc drops it by this flag.
    FTimerStopped = true;
}

win::LRESULT TLxQueryWaitManager::WindowProc(const win::WindowMessage& Message)
{
    if (FDestroying)
        return win::DefWindowProc(Message);
    if (Message.msg == KesMsgLxDatSrvResult()) {
        // The high word must be 0x1000, the low word carries the method code: 0x10000005 passes
        // with code 5.
        if (Message.wParam < 0x10000000 || Message.wParam > 0x1000FFFF)
            return 0;
        if (Message.lParam == 1)
            return win::LRESULT(FOwner);
        if (win::LOWORD(Message.wParam) != KesMethodCode(FMethod))
            return 0;
        int state = 0;
        if (Message.lParam == 40)
            state = StateLocked;
        else if (Message.lParam == 50)
            state = StateReleased;
        else
            return 0;
        // Stopped before the report, so that a handler calling Request keeps the timer that call
        // starts.
        StopTimer();
        FState = state;
        Report(state);
        return 1;
    }
    if (Message.msg == win::WM_TIMER) {
        if (FTimerStopped)
            return 0;
        const qint64 now = Now();
        if (!FPolling) {
            // The first due tick only reports FState; with the default delays the first poll
            // follows about 3200 ms after the request.
            if (now >= FFirstReportAt) {
                FPolling = true;
                FLastPoll = 0;
                FNextPollAt = now + FirstPollDelay;
                Report(FState);
            }
            return 0;
        }
        if (now < FNextPollAt)
            return 0;
        const int poll = QueryStatus(FMethod);
        // With FState 5 (waiting), a first poll of 4 (free) differs from FLastPoll 0 and is only
        // remembered; a second 4 matches it and is taken. A steady 5 equals FState and is not
        // reported again.
        const bool taken = poll == StateLocked || (poll == FLastPoll && poll != FState);
        FLastPoll = poll;
        FNextPollAt = Now() + PollInterval;
        if (taken) {
            FState = poll;
            if (poll == StateLocked)
                StopTimer();
            Report(poll);
            // The method became free without the lock being granted: ask again.
            if (poll == StateFree && !FDestroying && FWindow)
                Request(FMethod);
        }
        return 0;
    }
    return win::DefWindowProc(Message);
}
