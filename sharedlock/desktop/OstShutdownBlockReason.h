#pragma once

// Holds off the end of the desktop session while the program must not be stopped (the
// data-share service copying shared data): while Blocked is on, TOstShutdownBlockReason
// refuses the session's end, registers a reason for the application's main window and
// its own form with the session (a logind shutdown inhibitor), and shows a box that
// explains why. Its form hands it every message first (HandleMessage) and goes on with
// its own processing only when told so.

#include "VclForms.h"

#include <QString>

#include <functional>

using TOstShutdownBlockReasonQueryBlockEvent = std::function<void(vcl::TObject* Sender, bool& AIsBlocked)>;
using TOstShutdownBlockReasonBlockEvent = std::function<void(vcl::TObject* Sender, bool& ACance)>;

// Registers a block reason for a window with the session, and removes it again. Create
// answers whether the session took it.
struct TOstShutdownBlocker {
    std::function<bool(win::HWND Wnd, const QString& Reason)> Create;
    std::function<bool(win::HWND Wnd)> Destroy;
};
// The blocker of the desktop session: a logind "shutdown" inhibitor in block mode, held
// while the reason is registered. It fails where there is no logind.
TOstShutdownBlocker OstDesktopShutdownBlocker();
// Replaces the blocker of every component (an empty one means the desktop's) and returns
// the one it replaces.
TOstShutdownBlocker OstSetShutdownBlocker(const TOstShutdownBlocker& Blocker);

class TOstShutdownBlockReason : public vcl::TComponent {
public:
    explicit TOstShutdownBlockReason(vcl::TComponent* AOwner);
    ~TOstShutdownBlockReason() override;

    // Called by the form for every message before its own processing; true: let the form
    // process it.
    bool HandleMessage(vcl::TMessage& Message);

    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool GetBlocked() const { return FBlocked; }
    void SetBlocked(bool Value);
    QString ReasonMessage;
    QString DialogTitle;
    QString DialogMessage;
    win::UINT DialogStyle = 0x50040; // topmost, set foreground, information icon

    TOstShutdownBlockReasonQueryBlockEvent OnQueryBlock;
    TOstShutdownBlockReasonBlockEvent OnBeginBlock;
    vcl::TNotifyEvent OnEndBlock;
    TOstShutdownBlockReasonBlockEvent OnMessageBox;

    // The window whose block reason is primary: the application's main form's unless set.
    win::HWND GetBlockWindow();
    void SetBlockWindow(win::HWND Value) { FBlockWindow = Value; }
    // The window of the form that owns the component, looked up again when gone.
    win::HWND GetOwnerWindow();
    void SetOwnerWindow(win::HWND Value) { FOwnerWindow = Value; }
    bool IsActive() const { return FActive; }
    bool IsDialogShowing() const { return FDialogShowing; }

    // "WM_QUERYENDSESSIONMESSAGE", registered by the first component.
    static win::UINT QueryEndSessionMessage();

protected:
    virtual void RaiseShutdownPriority();
    virtual bool BeginBlock();
    virtual void EndBlock();
    virtual void ShowBlockDialog();
    virtual void DoQueryBlock(bool& IsBlocked);
    virtual bool DoBeginBlock();
    virtual void DoEndBlock();
    virtual bool DoMessageBox();

private:
    bool InTable() const;

    bool FEnabled = false;
    bool FBlocked = false;
    win::HWND FBlockWindow = 0;
    win::HWND FOwnerWindow = 0;
    bool FActive = false;
    bool FDialogShowing = false;
    bool FInBlockChange = false;
    bool FInDialog = false;
    win::HWND FPrimary = 0;
    win::HWND FSecondary = 0;
};
