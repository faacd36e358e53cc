#pragma once

// What the data-share service's tray icon shows: one of ten pictures and a tip for the
// state of the shared folder (plain or busy), and a balloon that is never shown twice
// in a row with the same text.

#include "OstTaskTray.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxLanguageManager;

class TLxDSTrayState {
public:
    TLxDSTrayState(TOstTaskTray* Tray, TLxLanguageManager* Language);
    ~TLxDSTrayState();

    bool SharingOn = false;
    bool Busy = false;
    bool DatabaseServerBusy = false;
    // Lines added below the state in the tip: who holds a lock this PC waits for, and
    // whether the share's disk is full. Empty: none.
    QString WaitText;

    // State: the network monitor's state (0 keeps the last one).
    void UpdateTrayState(win::BYTE State);
    void ShowBalloon(const QString& Text, TOstTaskTrayBalloonIcon Icon);

    int GetIconIndex() const { return FIconIndex; }
    int GetNetState() const { return FNetState; }
    const QString& GetTipText() const { return FTipText; }
    const QString& GetBalloonText() const { return FBalloonText; }
    // The picture of an icon index 0..9.
    static std::unique_ptr<vcl::TPicture> IconPicture(int Index);

private:
    TOstTaskTray* FTray;
    TLxLanguageManager* FLanguage;
    int FIconIndex = -1;
    int FNetState = 0;
    QString FTipText;
    QString FBalloonText;
};
