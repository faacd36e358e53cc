#pragma once

// The notification-area icon of the resident programs: TOstTaskTray puts its form's icon
// there, shows balloons, routes clicks to handlers or a popup menu (a one-item "&CLOSE"
// menu by default) and can keep its form off the screen and the taskbar. It watches the
// icon's callback messages by hooking its form's window.
//
// The icon itself goes through the tray shell: on a desktop QSystemTrayIcon, whose
// clicks come back to the form's window as the callback message; where the desktop has
// no notification area the icon is simply not shown. Tests put a shell of their own.

#include "OstWinUtl.h"

#include "VclForms.h"
#include "VclMenus.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

// A component that finds the form it sits on and that form's window.
class TOstWindowComponent : public vcl::TComponent {
public:
    explicit TOstWindowComponent(vcl::TComponent* AOwner);

    void Loaded() override;
    // Forgets the form and searches again: the owner, up the chain of parent controls.
    void FindOwnerForm();
    vcl::TCustomForm* GetOwnerForm();
    // The form's window once it exists, 0 before.
    win::HWND GetOwnerHandle();

private:
    vcl::TCustomForm* FOwnerForm = nullptr;
    win::HWND FOwnerHandle = 0;
};

// Shell notification requests and the record they carry.
constexpr win::DWORD NIM_ADD = 0;
constexpr win::DWORD NIM_MODIFY = 1;
constexpr win::DWORD NIM_DELETE = 2;
constexpr win::UINT NIF_MESSAGE = 0x01;
constexpr win::UINT NIF_ICON = 0x02;
constexpr win::UINT NIF_TIP = 0x04;
constexpr win::UINT NIF_INFO = 0x10;
constexpr win::DWORD NIIF_NONE = 0;
constexpr win::DWORD NIIF_INFO = 1;
constexpr win::DWORD NIIF_WARNING = 2;
constexpr win::DWORD NIIF_ERROR = 3;

struct TOstNotifyIconData {
    win::HWND Wnd = 0;
    win::UINT ID = 0;
    win::UINT Flags = 0;
    win::UINT CallbackMessage = 0;
    QIcon Icon;
    QString Tip;
    QString Info;
    QString InfoTitle;
    win::UINT Timeout = 0;
    win::DWORD InfoFlags = NIIF_NONE;
};

// The notification area as the component uses it. A member left empty is the desktop's.
struct TOstTrayShell {
    // The desktop has a notification area.
    std::function<bool()> TaskbarExists;
    // Where the notification area lies on the screen; false when unknown.
    std::function<bool(vcl::TRect& Rect)> TaskbarRect;
    // Adds, modifies or deletes the icon (Wnd, ID); its clicks arrive at Wnd as
    // CallbackMessage with wParam ID and lParam the mouse message.
    std::function<bool(win::DWORD Message, const TOstNotifyIconData& Data)> NotifyIcon;
};
// Returns the shell it replaces.
TOstTrayShell OstSetTrayShell(const TOstTrayShell& Shell);

enum TOstTaskTrayBalloonIcon { mtbiInfomation, mtbiWarning, mtbiError };

using TOstTaskTrayClickEvent = std::function<void(vcl::TObject* Sender, int X, int Y, bool& AHandled)>;

class TOstTaskTray : public TOstWindowComponent {
public:
    explicit TOstTaskTray(vcl::TComponent* AOwner);
    ~TOstTaskTray() override;

    void Loaded() override;

    bool AutoMainTaskber = true;
    bool AutoShowPopupClose = true;
    vcl::TPopupMenu* GetPopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(vcl::TPopupMenu* Value);

    QString GetTipDisplay() const { return FTipDisplay; }
    void SetTipDisplay(const QString& Value);
    bool GetShowBalloon() const { return FShowBalloon; }
    void SetShowBalloon(bool Value);
    TOstTaskTrayBalloonIcon GetBalloonIcon() const { return FBalloonIcon; }
    void SetBalloonIcon(TOstTaskTrayBalloonIcon Value);
    QString GetBalloonTitle() const { return FBalloonTitle; }
    void SetBalloonTitle(const QString& Value);
    QString GetBalloonMessage() const { return FBalloonMessage; }
    void SetBalloonMessage(const QString& Value);
    int GetBalloonHideTime() const { return FBalloonHideTime; }
    void SetBalloonHideTime(int Value);
    // The component's own icon; empty means the application's.
    vcl::TPicture* GetIcon() const { return FIcon.get(); }
    void SetIcon(vcl::TPicture* Value);
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool Value);
    bool GetHideForm() const { return FHideForm; }
    void SetHideForm(bool Value);

    TOstTaskTrayClickEvent OnClick;
    TOstTaskTrayClickEvent OnDblClick;
    TOstTaskTrayClickEvent OnRightClick;
    vcl::TNotifyEvent OnShowTray;
    vcl::TNotifyEvent OnHideTray;

    // The icon is in the notification area; a balloon is being shown.
    bool IsAdded() const { return FAdded; }
    bool IsBalloonActive() const { return FBalloonActive; }
    // The identifier of the icon and of the balloon timer.
    win::UINT Identifier() const { return FData.ID; }
    // The built-in menu, once made.
    vcl::TPopupMenu* BuiltInMenu() const { return FBuiltInMenu; }

    // True when the icon is now in the notification area.
    bool ShowIcon();
    void HideIcon();
    void ApplyBalloon();
    void HideFormWindow();
    void ShowFormWindow();

    // The callback message "WM_NOTIFYMESSAGE", registered once per process.
    static win::UINT NotifyMessage();

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    virtual void DoTrayClick(int Kind);
    virtual void TrayWndProc(TOstMessage& Message);
    virtual void DoShowTray();
    virtual void DoHideTray();

private:
    void HookOwner();
    void FillRecord(bool WithBalloon);
    void EndBalloon();

    QString FTipDisplay;
    bool FShowBalloon = false;
    TOstTaskTrayBalloonIcon FBalloonIcon = mtbiInfomation;
    QString FBalloonTitle;
    QString FBalloonMessage;
    int FBalloonHideTime = 100;
    std::unique_ptr<vcl::TPicture> FIcon;
    bool FVisible = false;
    bool FHideForm = false;
    vcl::TPopupMenu* FPopupMenu = nullptr;

    bool FAdded = false;
    bool FBalloonActive = false;
    bool FTimerRunning = false;
    win::HWND FTimerWindow = 0;
    bool FLoaded = false;
    bool FToldNoTray = false;
    TOstHookWindow FHook;
    vcl::TPopupMenu* FBuiltInMenu = nullptr;
    TOstNotifyIconData FData;

    // The form as it was before HideFormWindow.
    win::HWND FHiddenWindow = 0;
    bool FHiddenWasVisible = false;
    int FSavedWindowFlags = 0;
    bool FSavedAlphaBlend = false;
    win::BYTE FSavedAlphaValue = 255;
    vcl::TRect FSavedRect;
};

// Hides a form as HideFormWindow does, whatever its state: the application shows its main
// form on the taskbar, the form turns fully transparent, becomes a tool window, moves to
// the screen's far corner with no size and is hidden.
void OstHideFormWindow(vcl::TCustomForm* Form);
