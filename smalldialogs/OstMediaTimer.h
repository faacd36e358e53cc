#pragma once

// The animation timer component: ticks every Interval milliseconds (periodic) or once,
// on the main thread's precise timer. Nothing runs before the component is activated
// (Loaded, or Activate); after that every change of Enabled, Interval, Kind, Period or
// Resolution stops the timer and starts it again while Enabled. Starting raises OnStart,
// stopping OnStop, each tick OnTimer, through the overridable DoStart, DoStop and DoTimer.
// Destroying the component stops it.

#include "VclClasses.h"

#include <cstdint>
#include <memory>

class QTimer;

// Kinds of a timer event.
constexpr int TIME_ONESHOT = 0;
constexpr int TIME_PERIODIC = 1;
// The periods the timer device takes, in milliseconds.
constexpr unsigned KesMediaTimerPeriodMin = 1;
constexpr unsigned KesMediaTimerPeriodMax = 1000000;

class TOstCustomMediaTimer : public vcl::TComponent {
public:
    explicit TOstCustomMediaTimer(vcl::TComponent* AOwner);
    ~TOstCustomMediaTimer() override;

    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    unsigned GetInterval() const { return FInterval; }
    void SetInterval(unsigned Value);
    int GetKind() const { return FKind; }
    void SetKind(int Value);
    // Clamped to the device's periods.
    unsigned GetPeriod() const { return FPeriod; }
    void SetPeriod(unsigned Value);
    unsigned GetResolution() const { return FResolution; }
    void SetResolution(unsigned Value);
    // The running timer's id; 0 while none runs.
    std::uint32_t GetTimerID() const { return FTimerID; }
    bool GetActive() const { return FActive; }

    // Activates the component (once): from now on it runs while Enabled.
    void Activate();
    void Loaded() override;

    vcl::TNotifyEvent OnStart;
    vcl::TNotifyEvent OnStop;
    vcl::TNotifyEvent OnTimer;

protected:
    virtual void DoStart();
    virtual void DoStop();
    virtual void DoTimer();

private:
    void Restart();
    void Start();
    void Stop();

    bool FEnabled = false;
    bool FActive = false;
    unsigned FInterval = 1000;
    int FKind = TIME_PERIODIC;
    unsigned FPeriod = KesMediaTimerPeriodMin;
    unsigned FResolution = 0;
    std::uint32_t FTimerID = 0;
    std::unique_ptr<QTimer> FTimer;
};

class TOstMediaTimer : public TOstCustomMediaTimer {
public:
    explicit TOstMediaTimer(vcl::TComponent* AOwner);
};
