/*
 * Puts a program's icon into the notification area, keeps its tip and balloon current and turns
 * clicks on it into handler calls or a popup menu. FillRecord gathers the properties into FData,
 * and NotifyIcon passes that to a replaceable shell or, if the slot is empty, to a map of
 * QSystemTrayIcon objects. Clicks return as a registered message to the form's window, where the
 * hook leads them through TrayWndProc to DoTrayClick. FLoaded holds back SetVisible and
 * SetHideForm until Loaded has run, and FAdded decides whether ShowIcon adds or modifies. A form's
 * window can also be hidden, and restored from the state saved beforehand.
 */
#include "OstTaskTray.h"

#include "kesLxBase.h"
#include "kesLxMessages.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <map>
#include <utility>

using namespace vcl;

namespace {

constexpr int kShellTries = 6;
// Longer texts are cut by left(), not refused: a tip of 200 characters keeps its first 127.
constexpr int kTipLength = 127;
constexpr int kTitleLength = 62;
constexpr int kMessageLength = 254;
constexpr int kIntoScreen = 8;

// ---- the desktop's notification area ----

std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>>& DesktopIcons()
{
    // The key joins window and identifier, so two components on one form keep separate icons. The
    // map owns the icons.
    static std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> icons;
    return icons;
}

bool DesktopTaskbarExists()
{
    // The cast yields null when there is no application or only a console one, and the tray is
    // then not queried at all.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

bool DesktopTaskbarRect(TRect& Rect)
{
    // The first icon with a usable geometry stands in for the whole area. Without one the result
    // is false and Rect stays untouched.
    for (const auto& [key, icon] : DesktopIcons()) {
        const QRect g = icon->geometry();
        if (g.isValid() && !g.isEmpty()) {
            Rect = FromQRect(g);
            return true;
        }
    }
    return false;
}

void ApplyToIcon(QSystemTrayIcon& Icon, const TOstNotifyIconData& Data)
{
    // Only fields whose flag is set are applied, so the request with Flags 0 that HideIcon sends
    // before deleting changes nothing here.
    if (Data.Flags & NIF_ICON)
        Icon.setIcon(Data.Icon);
    if (Data.Flags & NIF_TIP)
        Icon.setToolTip(Data.Tip);
    if ((Data.Flags & NIF_INFO) && !Data.Info.isEmpty()) {
        QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::Information;
        if (Data.InfoFlags == NIIF_WARNING)
            kind = QSystemTrayIcon::Warning;
        else if (Data.InfoFlags == NIIF_ERROR)
            kind = QSystemTrayIcon::Critical;
        else if (Data.InfoFlags == NIIF_NONE)
            kind = QSystemTrayIcon::NoIcon;
        Icon.showMessage(Data.InfoTitle, Data.Info, kind, int(Data.Timeout));
    }
}

bool DesktopNotifyIcon(DWORD Message, const TOstNotifyIconData& Data)
{
    if (!DesktopTaskbarExists())
        return false;
    auto& icons = DesktopIcons();
    const auto key = std::make_pair(Data.Wnd, Data.ID);
    auto found = icons.find(key);
    switch (Message) {
    case NIM_ADD: {
        // A second add for the same key is refused instead of replacing the icon; changes have to
        // come as NIM_MODIFY.
        if (found != icons.end() || !win::IsWindow(Data.Wnd))
            return false;
        auto icon = std::make_unique<QSystemTrayIcon>();
        const HWND wnd = Data.Wnd;
        // Copied by value because the handler outlives this call and the caller's Data.
        const UINT id = Data.ID, callback = Data.CallbackMessage;
        // The clicks come back as the shell would send them: the mouse message in lParam.
        QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                         [wnd, id, callback](QSystemTrayIcon::ActivationReason reason) {
                             LPARAM mouse = 0;
                             switch (reason) {
                             case QSystemTrayIcon::Trigger: mouse = WM_LBUTTONUP; break;
                             case QSystemTrayIcon::DoubleClick: mouse = WM_LBUTTONDBLCLK; break;
                             case QSystemTrayIcon::Context: mouse = WM_RBUTTONUP; break;
                             default: return;
                             }
                             // Posted, not sent, so the click is handled from the message loop and
                             // not inside the Qt signal. A callback number of 0 drops the click.
                             if (callback)
                                 win::PostMessage(wnd, callback, id, mouse);
                         });
        ApplyToIcon(*icon, Data);
        icon->show();
        icons.emplace(key, std::move(icon));
        return true;
    }
    case NIM_MODIFY:
        if (found == icons.end())
            return false;
        ApplyToIcon(*found->second, Data);
        return true;
    case NIM_DELETE:
        if (found == icons.end())
            return false;
        found->second->hide();
        // Erasing destroys the QSystemTrayIcon and with it the click connection, whose context
        // object it is.
        icons.erase(found);
        return true;
    default:
        return false;
    }
}

TOstTrayShell& Shell()
{
    static TOstTrayShell shell;
    return shell;
}

// Each slot falls back on its own: a shell that sets only NotifyIcon still gets its rectangle from
// the desktop.
bool TaskbarExists() { return Shell().TaskbarExists ? Shell().TaskbarExists() : DesktopTaskbarExists(); }
bool TaskbarRect(TRect& Rect) { return Shell().TaskbarRect ? Shell().TaskbarRect(Rect) : DesktopTaskbarRect(Rect); }
bool NotifyIcon(DWORD Message, const TOstNotifyIconData& Data)
{
    return Shell().NotifyIcon ? Shell().NotifyIcon(Message, Data) : DesktopNotifyIcon(Message, Data);
}

// Repeats a refused request at once, without a pause, up to kShellTries times. A lasting refusal
// therefore costs six calls before it returns false.
bool NotifyIconTries(DWORD Message, const TOstNotifyIconData& Data)
{
    for (int i = 0; i < kShellTries; ++i)
        if (NotifyIcon(Message, Data))
            return true;
    return false;
}

UINT NextIdentifier()
{
    // Far from the small timer ids that forms use for their own timers.
    static UINT next = 0x4F540000u;
    // One counter serves all components of the process, which keeps their icons and balloon timers
    // apart even on the same window.
    return ++next;
}

QIcon IconOf(TPicture* Picture)
{
    TGraphic* graphic = Picture ? Picture->GetGraphic() : nullptr;
    if (!graphic || graphic->Empty()) {
        // The application's window icon needs a GUI application; without one the result is a null
        // icon.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QGuiApplication::windowIcon();
        return QIcon();
    }
    TBitmap bitmap;
    bitmap.Assign(graphic);
    return QIcon(QPixmap::fromImage(bitmap.DrawnImage()));
}

void HideWindowOf(TCustomForm* Form, HWND Wnd, bool Visible)
{
    // The alpha value goes to 0 before blending is switched on, so the form does not blend at its
    // earlier value in between.
    Form->SetAlphaBlendValue(0);
    Form->SetAlphaBlend(true);
    // Only the window type bits are exchanged and the hint flags stay. Qt hides a shown widget
    // when its window flags change, so the visibility is settled after this step.
    if (QWidget* w = Form->Widget(); w && w->isWindow())
        w->setWindowFlags((w->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    if (Visible) {
        win::ShowWindow(Wnd, win::SW_HIDE);
    } else {
        // A form that was not visible is shown without activation, but with no size and at the far
        // corner: on a 1920 x 1080 screen at (1920, 1080).
        win::SetWindowPos(Wnd, HWND_TOP, Screen->Width(), Screen->Height(), 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        win::ShowWindow(Wnd, SW_SHOWNA);
    }
}

} // namespace

TOstTrayShell OstSetTrayShell(const TOstTrayShell& Shell)
{
    // The parameter hides the function of the same name, hence the "::". The old shell is copied
    // before the assignment so that the caller can put it back later.
    TOstTrayShell old = ::Shell();
    ::Shell() = Shell;
    return old;
}

// ---- TOstWindowComponent ----

TOstWindowComponent::TOstWindowComponent(TComponent* AOwner) : TComponent(AOwner) {}

void TOstWindowComponent::Loaded()
{
    TComponent::Loaded();
    FindOwnerForm();
}

void TOstWindowComponent::FindOwnerForm()
{
    FOwnerForm = nullptr;
    FOwnerHandle = 0;
    // Climbs from the owner to the nearest form: for a tray owned by a panel, the panel's parent
    // comes next. An owner that is not a control has no parent to follow, and the search ends
    // without a form.
    for (TComponent* c = GetOwner(); c;) {
        if (auto* form = dynamic_cast<TCustomForm*>(c)) {
            FOwnerForm = form;
            break;
        }
        auto* control = dynamic_cast<TControl*>(c);
        c = control ? control->GetParent() : nullptr;
    }
    // Only an existing window is taken; the search does not create one. Loaded calls HandleNeeded
    // for that.
    if (FOwnerForm && FOwnerForm->HandleAllocated())
        FOwnerHandle = FOwnerForm->WindowHandle();
}

TCustomForm* TOstWindowComponent::GetOwnerForm()
{
    if (FOwnerHandle == 0 || !win::IsWindow(FOwnerHandle))
        FindOwnerForm();
    return FOwnerForm;
}

HWND TOstWindowComponent::GetOwnerHandle()
{
    // A handle that no longer names a window triggers a new search, so a form whose window was
    // recreated is found again.
    if (FOwnerHandle == 0 || !win::IsWindow(FOwnerHandle))
        FindOwnerForm();
    return FOwnerHandle;
}

// ---- TOstTaskTray ----

UINT TOstTaskTray::NotifyMessage()
{
    static TKesMessageCache cache{0};
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_NOTIFYMESSAGE"));
}

TOstTaskTray::TOstTaskTray(TComponent* AOwner) : TOstWindowComponent(AOwner), FIcon(std::make_unique<TPicture>())
{
    FData.ID = NextIdentifier();
    FData.CallbackMessage = NotifyMessage();
    // A picture change updates an icon already shown. An earlier change simply waits in FIcon
    // until ShowIcon reads it.
    FIcon->OnChange = [this](TPersistent*) {
        if (FAdded)
            ShowIcon();
    };
    FHook.OnWindowProc = [this](TOstMessage& Message) { TrayWndProc(Message); };
}

TOstTaskTray::~TOstTaskTray()
{
    // The icon goes first, while its record still names the window, then the hook, then the menu.
    // OnHideTray can still fire from here through HideIcon.
    FLoaded = false;
    if (FTimerRunning)
        win::KillTimer(FTimerWindow, FData.ID);
    FTimerRunning = false;
    HideIcon();
    FHook.Unhook();
    delete FBuiltInMenu;
    FBuiltInMenu = nullptr;
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
}

void TOstTaskTray::Loaded()
{
    TOstWindowComponent::Loaded();
    // The hook and the icon both need a window, so it is created before either is set up.
    if (TCustomForm* form = GetOwnerForm())
        form->HandleNeeded();
    HookOwner();
    FLoaded = true;
    if (FHideForm)
        HideFormWindow();
    if (FVisible)
        ShowIcon();
}

void TOstTaskTray::HookOwner()
{
    const HWND wnd = GetOwnerHandle();
    // Called before every ShowIcon, so it hooks again only if the window has changed or the hook
    // is gone.
    if (wnd != 0 && (FHook.GetWindow() != wnd || !FHook.IsHooked()))
        FHook.SetWindow(wnd);
}

void TOstTaskTray::Notification(TComponent* AComponent, TOperation Operation)
{
    TOstWindowComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
        // A menu may be freed before this component. Clearing the pointer keeps DoTrayClick and
        // the destructor from using it.
        if (AComponent == FPopupMenu)
            FPopupMenu = nullptr;
        if (AComponent == FBuiltInMenu)
            FBuiltInMenu = nullptr;
    }
}

void TOstTaskTray::SetPopupMenu(TPopupMenu* Value)
{
    if (Value == FPopupMenu)
        return;
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = Value;
    if (FPopupMenu)
        FPopupMenu->FreeNotification(this);
}

void TOstTaskTray::SetTipDisplay(const QString& Value)
{
    // Cut before the comparison, so setting the same overlong text twice counts as no change.
    const QString tip = Value.left(kTipLength);
    if (tip == FTipDisplay)
        return;
    FTipDisplay = tip;
    if (FAdded)
        ShowIcon();
}

void TOstTaskTray::SetShowBalloon(bool Value)
{
    if (Value == FShowBalloon)
        return;
    FShowBalloon = Value;
    // FShowBalloon keeps what was asked for; FBalloonActive follows the balloon itself and also
    // ends with the timer.
    FBalloonActive = Value;
    ApplyBalloon();
}

void TOstTaskTray::SetBalloonIcon(TOstTaskTrayBalloonIcon Value)
{
    if (Value == FBalloonIcon)
        return;
    FBalloonIcon = Value;
    if (FBalloonActive)
        ApplyBalloon();
}

void TOstTaskTray::SetBalloonTitle(const QString& Value)
{
    if (Value == FBalloonTitle)
        return;
    FBalloonTitle = Value;
    if (FBalloonActive)
        ApplyBalloon();
}

void TOstTaskTray::SetBalloonMessage(const QString& Value)
{
    if (Value == FBalloonMessage)
        return;
    FBalloonMessage = Value;
    if (FBalloonActive)
        ApplyBalloon();
}

void TOstTaskTray::SetBalloonHideTime(int Value)
{
    // A negative time becomes 0, and with 0 ApplyBalloon starts no timer, so the balloon stays
    // active until it is switched off.
    Value = std::max(0, Value);
    if (Value == FBalloonHideTime)
        return;
    FBalloonHideTime = Value;
    if (FBalloonActive)
        ApplyBalloon();
}

void TOstTaskTray::SetIcon(TPicture* Value)
{
    FIcon->Assign(Value);
}

void TOstTaskTray::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    if (!FLoaded)
        return;
    if (Value)
        ShowIcon();
    else
        HideIcon();
}

void TOstTaskTray::SetHideForm(bool Value)
{
    if (Value == FHideForm)
        return;
    FHideForm = Value;
    if (!FLoaded)
        return;
    if (Value)
        HideFormWindow();
    else
        ShowFormWindow();
}

void TOstTaskTray::FillRecord(bool WithBalloon)
{
    // The whole record is rebuilt from the properties each time, so one and the same record serves
    // for adding and for modifying.
    FData.Wnd = GetOwnerHandle();
    FData.Flags = NIF_MESSAGE | NIF_ICON | NIF_TIP | (WithBalloon ? NIF_INFO : 0);
    FData.Timeout = WithBalloon ? UINT(FBalloonHideTime) : 0;
    FData.Icon = IconOf(FIcon.get());
    FData.Tip = FTipDisplay.left(kTipLength);
    if (WithBalloon) {
        FData.InfoTitle = FBalloonTitle.left(kTitleLength);
        FData.Info = FBalloonMessage.left(kMessageLength);
        FData.InfoFlags = FBalloonIcon == mtbiWarning ? NIIF_WARNING : FBalloonIcon == mtbiError ? NIIF_ERROR : NIIF_INFO;
    } else {
        FData.InfoTitle.clear();
        FData.Info.clear();
        FData.InfoFlags = NIIF_NONE;
    }
}

bool TOstTaskTray::ShowIcon()
{
    HookOwner();
    if (GetOwnerHandle() == 0)
        return false;
    if (!TaskbarExists()) {
        // The log gets this line once per component, though ShowIcon may be tried many times.
        if (!FToldNoTray) {
            FToldNoTray = true;
            KesWriteLog(QStringLiteral("TOstTaskTray.ShowIcon --- no notification area on this desktop"));
        }
        return false;
    }
    FillRecord(FBalloonActive);
    if (FAdded)
        return NotifyIconTries(NIM_MODIFY, FData);
    // FAdded is set only after a successful add, so a failed one can be tried again by the next
    // ShowIcon. OnShowTray fires on the add, not on later changes.
    if (!NotifyIconTries(NIM_ADD, FData))
        return false;
    FAdded = true;
    DoShowTray();
    return true;
}

void TOstTaskTray::HideIcon()
{
    if (!FAdded)
        return;
    FData.Flags = 0;
    FData.Icon = QIcon();
    FData.Tip.clear();
    FData.Info.clear();
    FData.InfoTitle.clear();
    FData.InfoFlags = NIIF_NONE;
    FData.Timeout = 0;
    NotifyIcon(NIM_MODIFY, FData);
    // While the shell refuses the delete, FAdded stays true and OnHideTray does not fire, so a
    // later HideIcon tries again.
    if (NotifyIconTries(NIM_DELETE, FData)) {
        FAdded = false;
        DoHideTray();
    }
}

void TOstTaskTray::ApplyBalloon()
{
    // The running timer is stopped first, so each change to an active balloon starts its full time
    // afresh. FTimerWindow names the window that the timer was set on, even if the owner's handle
    // has changed since.
    if (FTimerRunning) {
        win::KillTimer(FTimerWindow, FData.ID);
        FTimerRunning = false;
    }
    if (!FAdded)
        return;
    if (ShowIcon() && FAdded && FBalloonActive && FBalloonHideTime > 0) {
        FTimerWindow = GetOwnerHandle();
        FTimerRunning = win::SetTimer(FTimerWindow, FData.ID, UINT(FBalloonHideTime)) != 0;
    }
}

void TOstTaskTray::EndBalloon()
{
    FBalloonActive = false;
    // With FBalloonActive false this sends a record without NIF_INFO and starts no new timer.
    ApplyBalloon();
}

void TOstTaskTray::TrayWndProc(TOstMessage& Message)
{
    // Components share the message number, so the identifier tells whose click it is. Messages for
    // another icon go on to DefaultWindowProc.
    if (Message.Msg == NotifyMessage() && Message.WParam == FData.ID) {
        switch (Message.LParam) {
        case WM_LBUTTONUP: DoTrayClick(0); break;
        case WM_LBUTTONDBLCLK: DoTrayClick(1); break;
        case WM_RBUTTONUP: DoTrayClick(2); break;
        default: break;
        }
        return;
    }
    if (Message.Msg == WM_TIMER && FTimerRunning && Message.WParam == FData.ID) {
        // A window timer repeats until it is killed, and the balloon should end once.
        win::KillTimer(FTimerWindow, FData.ID);
        FTimerRunning = false;
        EndBalloon();
        return;
    }
    FHook.DefaultWindowProc(Message);
}

void TOstTaskTray::DoTrayClick(int Kind)
{
    TPoint point;
    vcl::GetCursorPos(&point);
    const TRect work = Screen->WorkAreaRect();
    TRect bar;
    // Unknown: where the desktop's panel usually is, below the work area.
    if (!TaskbarRect(bar))
        bar = TRect{work.Left, work.Bottom, work.Right, work.Bottom + 1};
    const int halfMenu = vcl::GetSystemMetrics(SM_CYMENU) / 2;
    // A bar that overlaps the work area vertically stands at its side. With a work area from 0 to
    // 1040 and a bar from 1040 to 1080, 1040 < 1040 is false: the bar lies below, and Y moves up
    // by 8.
    const bool beside = bar.Top < work.Bottom && bar.Bottom > work.Top;
    const bool barOnLeft = beside && (bar.Left + bar.Right) / 2 < (work.Left + work.Right) / 2;
    if (beside) {
        point.X += barOnLeft ? kIntoScreen : -kIntoScreen;
        point.Y += halfMenu;
    } else {
        const bool barOnTop = (bar.Top + bar.Bottom) / 2 < (work.Top + work.Bottom) / 2;
        point.Y += barOnTop ? kIntoScreen : -kIntoScreen;
        point.X += halfMenu;
    }
    // std::clamp needs a lower bound not above the upper one, which an empty work area would
    // break. Right and Bottom lie just outside the area, hence the - 1.
    if (!work.IsEmpty()) {
        point.X = std::clamp(point.X, work.Left, work.Right - 1);
        point.Y = std::clamp(point.Y, work.Top, work.Bottom - 1);
    }

    bool handled = false;
    // Handlers receive the shifted and clamped point, not the raw cursor position. Setting handled
    // suppresses the menu, which otherwise follows any of the three kinds of click.
    const TOstTaskTrayClickEvent& event = Kind == 0 ? OnClick : Kind == 1 ? OnDblClick : OnRightClick;
    if (event)
        event(this, point.X, point.Y, handled);
    if (handled)
        return;
    // In the right half of the work area, from X = 960 at a width of 1920, the menu is aligned by
    // its right edge so that it opens inwards.
    const TPopupAlignment alignment =
        !barOnLeft && point.X >= (work.Left + work.Right) / 2 ? paRight : paLeft;
    if (FPopupMenu) {
        FPopupMenu->Alignment = alignment;
        FPopupMenu->Popup(point.X, point.Y);
    } else if (AutoShowPopupClose) {
        if (!FBuiltInMenu) {
            FBuiltInMenu = new TPopupMenu(this);
            auto* close = new TMenuItem(FBuiltInMenu);
            close->Caption = QStringLiteral("&CLOSE");
            close->OnClick = [this](vcl::TObject*) {
                // The window is looked up when the item is clicked, as it may have changed since
                // the menu was made. Posting lets the menu finish before the form closes.
                if (const HWND wnd = GetOwnerHandle())
                    win::PostMessage(wnd, WM_CLOSE, 0, 0);
            };
            FBuiltInMenu->Items()->Add(close);
        }
        FBuiltInMenu->Alignment = alignment;
        FBuiltInMenu->Popup(point.X, point.Y);
    } else {
        // Drops a menu made earlier, before AutoShowPopupClose was switched off.
        delete FBuiltInMenu;
        FBuiltInMenu = nullptr;
    }
}

void TOstTaskTray::DoShowTray()
{
    if (OnShowTray)
        OnShowTray(this);
}

void TOstTaskTray::DoHideTray()
{
    if (OnHideTray)
        OnHideTray(this);
}

void TOstTaskTray::HideFormWindow()
{
    TCustomForm* form = GetOwnerForm();
    const HWND wnd = GetOwnerHandle();
    // A nonzero FHiddenWindow marks the form as hidden already. Going on would overwrite the saved
    // state with that of the hidden form.
    if (FHiddenWindow != 0 || !form || wnd == 0)
        return;
    FHiddenWindow = wnd;
    if (AutoMainTaskber && form == Application->MainForm())
        Application->MainFormOnTaskbar = true;
    FHiddenWasVisible = form->GetVisible();
    QWidget* w = form->Widget();
    FSavedWindowFlags = w ? int(w->windowFlags()) : 0;
    FSavedAlphaBlend = form->GetAlphaBlend();
    FSavedAlphaValue = form->GetAlphaBlendValue();
    FSavedRect = form->BoundsRect();
    HideWindowOf(form, wnd, FHiddenWasVisible);
}

void TOstTaskTray::ShowFormWindow()
{
    if (FHiddenWindow == 0)
        return;
    TCustomForm* form = GetOwnerForm();
    // The saved state is applied only to the window it was taken from; if that one has been
    // replaced, the state is just discarded below.
    if (form && form->HandleAllocated() && form->WindowHandle() == FHiddenWindow) {
        if (QWidget* w = form->Widget(); w && w->isWindow())
            w->setWindowFlags(Qt::WindowFlags(FSavedWindowFlags));
        win::MoveWindow(FHiddenWindow, FSavedRect.Left, FSavedRect.Top, FSavedRect.Width(), FSavedRect.Height(), true);
        form->SetAlphaBlendValue(FSavedAlphaValue);
        form->SetAlphaBlend(FSavedAlphaBlend);
        // Comes last because changing the flags hides the widget, and the form should reappear
        // with its place and opacity already restored.
        win::ShowWindow(FHiddenWindow, win::SW_SHOWNORMAL);
    }
    FHiddenWindow = 0;
    FHiddenWasVisible = false;
    FSavedWindowFlags = 0;
    FSavedAlphaBlend = false;
    FSavedAlphaValue = 255;
    FSavedRect = TRect{};
}

void OstHideFormWindow(TCustomForm* Form)
{
    if (!Form)
        return;
    Application->MainFormOnTaskbar = true;
    const HWND wnd = Form->Handle();
    if (wnd == 0)
        return;
    HideWindowOf(Form, wnd, true);
    // With true, HideWindowOf hides the window but does not move it, so the move follows here.
    // Nothing is saved, so ShowFormWindow cannot undo this.
    win::SetWindowPos(wnd, HWND_TOP, Screen->Width(), Screen->Height(), 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
}
