/*
 * Wraps a QTimer in a component whose setters restart it. They all go through Restart, which does
 * nothing until Activate has set FActive, so properties set earlier are only stored. FTimerID is
 * nonzero from Start until Stop or until a one-shot fires.
 */
#include "OstMediaTimer.h"

#include "VclControls.h"

#include <QTimer>

#include <algorithm>

namespace {

std::uint32_t NextTimerID()
{
    static std::uint32_t last = 0;
    // 0 means that no timer runs, so the wrap from 0xFFFFFFFF goes on to 1.
    if (++last == 0)
        ++last;
    return last;
}

} // namespace

TOstCustomMediaTimer::TOstCustomMediaTimer(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {}

TOstCustomMediaTimer::~TOstCustomMediaTimer()
{
    // In a destructor the call reaches this class's DoStop, not a derived override; OnStop is
    // still raised for a running timer.
    Stop();
}

void TOstCustomMediaTimer::Activate()
{
    if (FActive)
        return;
    FActive = true;
    Restart();
}

void TOstCustomMediaTimer::Loaded()
{
    vcl::TComponent::Loaded();
    Activate();
}

void TOstCustomMediaTimer::SetEnabled(bool Value)
{
    if (FEnabled == Value)
        return;
    FEnabled = Value;
    Restart();
}

void TOstCustomMediaTimer::SetInterval(unsigned Value)
{
    if (FInterval == Value)
        return;
    FInterval = Value;
    Restart();
}

void TOstCustomMediaTimer::SetKind(int Value)
{
    if (FKind == Value)
        return;
    FKind = Value;
    Restart();
}

void TOstCustomMediaTimer::SetPeriod(unsigned Value)
{
    // Clamped before the comparison: 0 becomes 1, and if the period is already 1 nothing restarts.
    Value = std::clamp(Value, KesMediaTimerPeriodMin, KesMediaTimerPeriodMax);
    if (FPeriod == Value)
        return;
    FPeriod = Value;
    Restart();
}

void TOstCustomMediaTimer::SetResolution(unsigned Value)
{
    if (FResolution == Value)
        return;
    FResolution = Value;
    Restart();
}

void TOstCustomMediaTimer::Restart()
{
    if (!FActive)
        return;
    Stop();
    if (FEnabled)
        Start();
}

void TOstCustomMediaTimer::Start()
{
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        FTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
            // Cleared before the tick, so a handler that changes a setting starts a new run
            // without OnStop being raised for the finished one.
            if (FKind == TIME_ONESHOT)
                FTimerID = 0;
            vcl::RunGuarded(this, [this] { DoTimer(); });
        });
    }
    FTimer->setSingleShot(FKind == TIME_ONESHOT);
    // QTimer takes a signed int; a larger interval would turn negative.
    FTimer->start(int(std::min<unsigned>(FInterval, 0x7FFFFFFF)));
    FTimerID = NextTimerID();
    DoStart();
}

void TOstCustomMediaTimer::Stop()
{
    if (FTimerID == 0 && !(FTimer && FTimer->isActive()))
        return;
    if (FTimer)
        FTimer->stop();
    // Cleared before OnStop, so a nested Stop returns at once.
    FTimerID = 0;
    DoStop();
}

void TOstCustomMediaTimer::DoStart()
{
    if (OnStart)
        OnStart(this);
}

void TOstCustomMediaTimer::DoStop()
{
    if (OnStop)
        OnStop(this);
}

void TOstCustomMediaTimer::DoTimer()
{
    if (OnTimer)
        OnTimer(this);
}

TOstMediaTimer::TOstMediaTimer(vcl::TComponent* AOwner) : TOstCustomMediaTimer(AOwner)
{
    // Only stores the flag, as the component is not active yet; ticking begins with Loaded or
    // Activate.
    SetEnabled(true);
}
