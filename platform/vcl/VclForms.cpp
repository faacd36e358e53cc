/*
 * Runs the windows of a program and its main loop on top of Qt and the win window layer: forms,
 * frames, hint windows, the application object and the screen object. Forms register with Screen
 * on construction, and activation travels as WM_ACTIVATE back into the form, which then updates
 * Screen and the focus. TApplication takes messages off the queue, offers them to OnMessage and
 * dispatches the rest; ShowModal runs the same step in a loop of its own. The Application and
 * Screen globals are shared by everything here, and several of their methods first check for a Qt
 * application instance because they can be called without one.
 */
#include "VclForms.h"

#include "VclHelpIntfs.h"
#include "VclMenus.h"
#include "WinMessageBox.h"
#include "WinThreads.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

namespace vcl {

namespace {

TRect ScreenRect(const QRect& r)
{
    return FromQRect(r);
}

} // namespace

// They live as long as the process: freeing them at exit would free windows after Qt and
// the window layer have gone.
TApplication* const Application = new TApplication();
TScreen* const Screen = new TScreen();

// Runs a callback so that what it throws ends in Application->HandleException and not in the Qt or
// window-layer code that called it. Exceptions not derived from std::exception arrive with an
// empty text, which ShowException replaces by "Unknown error".
void RunGuarded(TObject* Sender, const std::function<void()>& Work)
{
    try {
        Work();
    } catch (const std::exception& e) {
        Application->HandleException(Sender, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Application->HandleException(Sender, QString());
    }
}

QString SCannotFocus()
{
    return QStringLiteral("Cannot focus a disabled or invisible window");
}

// ---------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner)
{
    // A form starts hidden at 320 by 240 and is entered in Screen's list at once, so loops over
    // Screen->Forms also meet forms that have no window handle yet and have to test
    // HandleAllocated.
    ControlStyle |= csAcceptsControls;
    SetVisible(false);
    SetColor(clBtnFace);
    SetBounds(0, 0, 320, 240);
    Screen->AddForm(this);
}

// OnDestroy runs while the form is still listed in Screen and may still be the main form, so its
// handler sees the usual state. Only afterwards are the global pointers to the form dropped;
// skipping that would leave Application or Screen with a dangling pointer.
TCustomForm::~TCustomForm()
{
    BeginDestroy();
    if (OnDestroy)
        OnDestroy(this);
    if (Application->MainForm() == this)
        Application->SetMainForm(nullptr);
    Screen->RemoveForm(this);
}

QString TCustomForm::ClassName() const
{
    return TCustomControl::ClassName();
}

// OnCreate fires here and not in the constructor, so it comes after the inherited loading step.
void TCustomForm::Loaded()
{
    TCustomControl::Loaded();
    if (OnCreate)
        OnCreate(this);
}

// Menu is a plain pointer to a component that can be destroyed before the form; clearing it on
// opRemove keeps IsShortCut from calling into a freed menu.
void TCustomForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Menu)
        Menu = nullptr;
}

// Starts from the inherited parameters, strips the child and visible bits because a form is a
// hidden top-level window at creation, and adds frame bits by border style. The default branch
// also serves bsSizeToolWin, which gets the sizable frame here and the tool window bit below.
void TCustomForm::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    Params.Style &= ~(WS_CHILD | WS_VISIBLE);
    Params.ExStyle &= ~WS_EX_CLIENTEDGE;
    switch (formBorder_) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle:
    case bsToolWindow: Params.Style |= WS_CAPTION | WS_SYSMENU; break;
    case bsDialog: Params.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU; break;
    default: Params.Style |= WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    }
    if (formBorder_ == bsToolWindow || formBorder_ == bsSizeToolWin)
        Params.ExStyle |= WS_EX_TOOLWINDOW;
    if (formStyle_ == fsStayOnTop)
        Params.ExStyle |= WS_EX_TOPMOST;
    if (alphaBlend_)
        Params.ExStyle |= WS_EX_LAYERED;
    // The owner window: the owning form's, as the class library makes its popups.
    if (auto* ownerForm = dynamic_cast<TCustomForm*>(GetOwner()); ownerForm && ownerForm->HandleAllocated())
        Params.WndParent = ownerForm->WindowHandle();
    else
        Params.WndParent = ParentWindow;
}

void TCustomForm::CreateWindowHandle(const TCreateParams& Params)
{
    TCustomControl::CreateWindowHandle(Params);
    ApplyWindowLook();
    // The program's activation reaches every form as WM_ACTIVATEAPP.
    static bool watching = false;
    // One connection serves the whole process, hence the static flag. It is only set once a
    // QGuiApplication exists, so a form created earlier leaves the connection to a later one. The
    // lambda goes through all forms at the time of the change and skips those without a handle.
    if (!watching && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        watching = true;
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
            const WPARAM active = state == Qt::ApplicationActive ? 1 : 0;
            for (int i = 0; i < Screen->FormCount(); ++i)
                if (TCustomForm* f = Screen->Forms(i); f->HandleAllocated())
                    win::SendMessage(f->WindowHandle(), WM_ACTIVATEAPP, active, 0);
        });
    }
}

// Translates border style, form style and the window's actual style bits into Qt window flags,
// opacity and title. Does nothing for a missing widget or one that is not a top-level window, so
// setters may call it before the handle exists; CreateWindowHandle applies the stored values
// later.
void TCustomForm::ApplyWindowLook()
{
    QWidget* w = Widget();
    if (!w || !w->isWindow())
        return;
    Qt::WindowFlags flags = Qt::Window;
    switch (formBorder_) {
    case bsNone: flags |= Qt::FramelessWindowHint; break;
    case bsDialog: flags = Qt::Dialog; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool; break;
    default: break;
    }
    const DWORD ex = WindowExStyle();
    // Replaces only the window type and keeps hints already collected, so a bsNone form with this
    // extended style becomes a frameless tool window.
    if (ex & WS_EX_TOOLWINDOW)
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Tool;
    if (formStyle_ == fsStayOnTop || (ex & WS_EX_TOPMOST))
        flags |= Qt::WindowStaysOnTopHint;
    if (ex & WS_EX_NOACTIVATE)
        flags |= Qt::WindowDoesNotAcceptFocus;
    // A popup form casts a shadow only when its class asks for one.
    if ((WindowStyle() & WS_POPUP) && !(classStyle_ & CS_DROPSHADOW))
        flags |= Qt::NoDropShadowWindowHint;
    // Qt hides a widget when its window flags change, so the visibility is read before
    // setWindowFlags and a window that was showing is shown again at the end.
    const bool visible = w->isVisible();
    w->setWindowFlags(flags);
    w->setAttribute(Qt::WA_ShowWithoutActivating, (ex & WS_EX_NOACTIVATE) != 0);
    // Maps the byte to Qt's 0 to 1 range: 255 gives 1.0 and 51 gives 0.2. With blending off the
    // window is fully opaque whatever value is stored.
    w->setWindowOpacity(alphaBlend_ ? alphaBlendValue_ / 255.0 : 1.0);
    w->setWindowTitle(GetText());
    if (visible)
        w->show();
}

void TCustomForm::SetBorderStyle(TBorderStyle Value)
{
    if (formBorder_ == Value)
        return;
    formBorder_ = Value;
    ApplyWindowLook();
}

void TCustomForm::SetFormStyle(TFormStyle Value)
{
    if (formStyle_ == Value)
        return;
    formStyle_ = Value;
    ApplyWindowLook();
}

void TCustomForm::SetAlphaBlend(bool Value)
{
    if (alphaBlend_ == Value)
        return;
    alphaBlend_ = Value;
    if (QWidget* w = Widget())
        w->setWindowOpacity(alphaBlend_ ? alphaBlendValue_ / 255.0 : 1.0);
}

void TCustomForm::SetAlphaBlendValue(BYTE Value)
{
    if (alphaBlendValue_ == Value)
        return;
    alphaBlendValue_ = Value;
    if (QWidget* w = Widget(); w && alphaBlend_)
        w->setWindowOpacity(alphaBlendValue_ / 255.0);
}

// The state is stored even when there is no visible widget; CMVisibleChanged then applies it at
// the next showing.
void TCustomForm::SetWindowState(TWindowState Value)
{
    windowState_ = Value;
    QWidget* w = Widget();
    if (!w || !w->isVisible())
        return;
    if (Value == wsMinimized)
        w->showMinimized();
    else if (Value == wsMaximized)
        w->showMaximized();
    else
        w->showNormal();
}

bool TCustomForm::Showing() const
{
    return GetVisible() && Widget() && Widget()->isVisible();
}

// Centers the form once in its life. placed_ is set before the position is even looked at, so
// later showings keep whatever place the form has by then. A reference form that is absent, hidden
// or this form itself is dropped, and the centering styles then use the screen's work area, or the
// whole desktop for poDesktopCenter.
void TCustomForm::PlaceOnScreen()
{
    if (placed_)
        return;
    placed_ = true;
    TRect area = Screen->WorkAreaRect();
    TCustomForm* over = nullptr;
    if (Position == poMainFormCenter)
        over = Application->MainForm();
    else if (Position == poOwnerFormCenter)
        over = dynamic_cast<TCustomForm*>(GetOwner()) ? dynamic_cast<TCustomForm*>(GetOwner()) : Application->MainForm();
    if (over == this || (over && !over->GetVisible()))
        over = nullptr;
    if (over)
        area = over->BoundsRect();
    else if (Position != poScreenCenter && Position != poDesktopCenter && Position != poMainFormCenter &&
             Position != poOwnerFormCenter)
        return;
    if (Position == poDesktopCenter && !over)
        area = Screen->DesktopRect();
    // In a work area of 1920 by 1040 at the origin, a form of 320 by 240 goes to Left (1920 - 320)
    // / 2 = 800 and Top (1040 - 240) / 2 = 400. A form wider than the area gets a Left before the
    // area's own edge.
    SetBounds(area.Left + (area.Width() - GetWidth()) / 2, area.Top + (area.Height() - GetHeight()) / 2, GetWidth(),
              GetHeight());
}

// Also useful on a form that is already visible: it is raised and activated again. The raise is
// skipped on Qt's offscreen platform, while Activated still runs there, so the form becomes active
// without a window system.
void TCustomForm::Show()
{
    SetVisible(true);
    if (QWidget* w = Widget(); w && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        w->raise();
        w->activateWindow();
    }
    Activated(true);
}

void TCustomForm::Hide()
{
    SetVisible(false);
}

// Order matters when showing: the handle must exist before the form is placed, and OnShow runs
// before the window appears so that its changes are not seen happening. The window layer is told
// through WM_LAYER_SHOWWINDOW before the Qt widget follows, in both directions. Hiding runs OnHide
// while the window is still up and deactivates the form last.
void TCustomForm::CMVisibleChanged(TMessage& M)
{
    if (GetVisible()) {
        HandleNeeded();
        PlaceOnScreen();
        DoShow();
        if (!GetVisible())
            return; // OnShow hid it again
        win::DefWindowProc(WindowHandle(), win::WM_LAYER_SHOWWINDOW, win::SW_SHOW, 0);
        if (QWidget* w = Widget()) {
            if (windowState_ == wsMaximized)
                w->showMaximized();
            else if (windowState_ == wsMinimized)
                w->showMinimized();
            else
                w->show();
        }
        Realign();
    } else {
        DoHide();
        if (HandleAllocated())
            win::DefWindowProc(WindowHandle(), win::WM_LAYER_SHOWWINDOW, win::SW_HIDE, 0);
        if (QWidget* w = Widget())
            w->hide();
        Activated(false);
    }
    TControl::CMVisibleChanged(M);
}

void TCustomForm::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide)
        OnHide(this);
}

// Goes through WM_ACTIVATE rather than calling SetActive directly, so that message handling sees
// the change too; the message returns through Dispatch and WMActivate to SetActive. Without a
// handle there is nobody to send to, and SetActive is called at once.
void TCustomForm::Activated(bool IsActive)
{
    if (active_ == IsActive)
        return;
    // The window hears it as WM_ACTIVATE, whose handling makes the form active.
    if (HandleAllocated())
        win::SendMessage(WindowHandle(), WM_ACTIVATE, IsActive ? WA_ACTIVE : WA_INACTIVE, 0);
    else
        SetActive(IsActive);
}

void TCustomForm::WMActivate(TMessage& M)
{
    // Only the low word of WParam holds the activation state; the high word carries the minimized
    // flag and would spoil a comparison of the whole value.
    SetActive(win::LOWORD(M.WParam) != WA_INACTIVE);
}

void TCustomForm::WMSysCommand(TMessage& M)
{
    // The system uses the low four bits of the command for itself, so they are masked off: 0xF063
    // becomes 0xF060, which is SC_CLOSE. Closing is sent on as WM_CLOSE and so takes the same path
    // as any other close request.
    switch (M.WParam & 0xFFF0) {
    case SC_CLOSE: win::SendMessage(WindowHandle(), WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: SetWindowState(wsMinimized); break;
    case SC_MAXIMIZE: SetWindowState(wsMaximized); break;
    case SC_RESTORE: SetWindowState(wsNormal); break;
    default: break;
    }
    M.Result = 0;
}

// active_ changes before any handler runs, so a nested call with the same value returns at once.
// On activation Screen learns of the form first, then OnActivate runs, and the focus is set last,
// which lets OnActivate still choose the active control. Deactivation leaves Screen's active form
// as it is.
void TCustomForm::SetActive(bool IsActive)
{
    if (active_ == IsActive)
        return;
    active_ = IsActive;
    if (IsActive) {
        Screen->SetActiveForm(this);
        Activate();
        SetWindowFocus();
    } else {
        Deactivate();
    }
}

void TCustomForm::Activate()
{
    if (OnActivate)
        OnActivate(this);
}

void TCustomForm::Deactivate()
{
    if (OnDeactivate)
        OnDeactivate(this);
}

// Prefers the remembered active control. If that is missing or cannot take the focus now, the
// search starts afresh and its find becomes the active control; if nothing qualifies, the form's
// own window gets the focus.
void TCustomForm::SetWindowFocus()
{
    TWinControl* target = activeControl_;
    if (!target || !target->CanFocus())
        target = FindNextControl(nullptr, true, true, false);
    if (target && target->CanFocus()) {
        activeControl_ = target;
        win::SetFocus(target->Handle());
    } else if (HandleAllocated()) {
        win::SetFocus(WindowHandle());
    }
}

// An inactive form is focused by way of Show, whose activation ends in SetWindowFocus. Returns
// false without any effect for a hidden or disabled form.
bool TCustomForm::SetFocus()
{
    if (!GetVisible() || !GetEnabled())
        return false;
    if (!active_)
        Show();
    else
        SetWindowFocus();
    return true;
}

// Records which control should have the focus, and moves the focus only while the form is active
// and showing; otherwise SetWindowFocus uses the record on activation. Null clears it. The form
// itself, a control of another form and one that cannot take focus are refused with false, leaving
// the old value in place.
bool TCustomForm::SetActiveControl(TWinControl* Control)
{
    if (Control == activeControl_)
        return true;
    if (Control && (Control == this || Control->GetParentForm() != this || !Control->CanFocus())) {
        // The class library raises SCannotFocus here; the error stays inside the library.
        return false;
    }
    activeControl_ = Control;
    if (Control && active_ && Showing())
        win::SetFocus(Control->Handle());
    return true;
}

// The control is recorded before Show, so the activation that follows already picks it and the
// focus does not pass through another control first. The direct SetFocus afterwards covers the
// case where the focus has not arrived. The result is the real focus state, not just the
// acceptance of the request.
bool TCustomForm::FocusControl(TWinControl* Control)
{
    if (!Control || !Control->CanFocus() || !GetVisible() || !GetEnabled())
        return false;
    if (!SetActiveControl(Control))
        return false;
    if (!active_)
        Show();
    if (Control->Handle() && win::GetFocus() != Control->WindowHandle())
        win::SetFocus(Control->WindowHandle());
    return Control->Focused();
}

// Keeps the form's record of the focused control and tells the controls and containers between old
// and new about it. Moving from an edit in panel A to one in panel B sends CM_EXIT to the edit and
// then A, and CM_ENTER to B and then the other edit. Within one panel only the two edits hear it.
void TCustomForm::SetFocusedControl(TWinControl* Control)
{
    if (focusedControl_ == Control)
        return;
    TWinControl* old = focusedControl_;
    focusedControl_ = Control;
    // A null control, meaning that the form itself has the focus, leaves activeControl_ alone, so
    // SetWindowFocus can return to the control last used.
    if (Control && Control != this)
        activeControl_ = Control;
    // Exit from the old control up to the first parent that also holds the new one, then
    // enter from below that parent down to the new control.
    for (TWinControl* c = old; c && c != this && !(Control && c->ContainsControl(Control)); c = c->GetParent())
        c->Perform(CM_EXIT, 0, 0);
    QList<TWinControl*> enter;
    for (TWinControl* c = Control; c && c != this && !(old && c->ContainsControl(old)); c = c->GetParent())
        enter.prepend(c);
    // An enter or exit handler may move the focus itself, which runs this method again inside the
    // loop. The test stops the rest of the outdated enter messages from going out.
    for (TWinControl* c : enter)
        if (focusedControl_ == Control)
            c->Perform(CM_ENTER, 0, 0);
    Perform(CM_FOCUSCHANGED, 0, LPARAM(Control));
    if (Screen->ActiveForm() == this && Screen->OnActiveControlChange)
        Screen->OnActiveControlChange(Screen);
}

// Takes the focus away from a control and everything inside it. With Removing, the active control
// moves up to the parent, or to none when the parent is the form.
void TCustomForm::DefocusControl(TWinControl* Control, bool Removing)
{
    if (Removing && activeControl_ && Control->ContainsControl(activeControl_))
        activeControl_ = Control->GetParent() && Control->GetParent() != this ? Control->GetParent() : nullptr;
    if (focusedControl_ && Control->ContainsControl(focusedControl_)) {
        if (HandleAllocated())
            win::SetFocus(WindowHandle());
        // Focusing the form's window normally clears the record by way of WMSetFocus. The second
        // test catches the cases where that did not happen, such as a form without a handle.
        if (focusedControl_ && Control->ContainsControl(focusedControl_))
            focusedControl_ = nullptr;
    }
}

// Drops both pointers before the control leaves. focusedControl_ is cleared ahead of the SetFocus
// call, so the WMSetFocus it leads to finds nothing to exit and sends no CM_EXIT into the
// departing control. A form being destroyed no longer moves the focus.
void TCustomForm::ControlRemoving(TControl* Control)
{
    auto* w = dynamic_cast<TWinControl*>(Control);
    if (!w)
        return;
    if (activeControl_ && w->ContainsControl(activeControl_))
        activeControl_ = nullptr;
    if (focusedControl_ && w->ContainsControl(focusedControl_)) {
        focusedControl_ = nullptr;
        if (HandleAllocated() && !Destroying())
            win::SetFocus(WindowHandle());
    }
}

void TCustomForm::WMSetFocus(TMessage& M)
{
    // The form itself has the focus when no control of it can take it.
    SetFocusedControl(nullptr);
    TCustomControl::WMSetFocus(M);
}

bool TApplication::IsShortCut(TMessage& Message)
{
    bool handled = false;
    if (OnShortCut)
        OnShortCut(Message, handled);
    return handled;
}

bool TCustomForm::IsShortCut(TMessage& Message)
{
    if (!Menu)
        return false;
    return Menu->IsShortCut(Message);
}

// Handles navigation keys with Alt up. Tab walks the whole form from the active control and Shift
// reverses it, while the arrow keys stay among the controls of the active control's parent.
// Ctrl+Tab, keys with Alt down and all others go to the inherited handling.
void TCustomForm::CMDialogKey(TMessage& M)
{
    const WORD key = WORD(M.WParam);
    // GetKeyState is negative while a key is held down, so a result of zero or more means that it
    // is up.
    if (GetKeyState(VK_MENU) >= 0) {
        if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
            SelectNext(activeControl_, GetKeyState(VK_SHIFT) >= 0, true);
            M.Result = 1;
            return;
        }
        if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
            if (activeControl_ && activeControl_->GetParent()) {
                activeControl_->GetParent()->SelectNext(activeControl_, key == VK_RIGHT || key == VK_DOWN, false);
                M.Result = 1;
            }
            return;
        }
    }
    TCustomControl::CMDialogKey(M);
}

void TCustomForm::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_CLOSE: WMClose(M); return;
    // The form no longer exists after this statement, so the method has to return without touching
    // a member or calling the inherited dispatch.
    case CM_RELEASE: delete this; return;
    case WM_QUERYENDSESSION: M.Result = CloseQuery() ? 1 : 0; return;
    case WM_ACTIVATE: WMActivate(M); return;
    case WM_SYSCOMMAND: WMSysCommand(M); return;
    case WM_HELP: WMHelp(M); return;
    default: TCustomControl::Dispatch(M); return;
    }
}

QString TCustomForm::EffectiveHelpFile() const
{
    return HelpFile.isEmpty() ? Application->HelpFile : HelpFile;
}

void TCustomForm::WMHelp(TMessage& M)
{
    // The nearest context number from the control that asked (the focused one when none
    // is named) up to the form; none asks for no help.
    M.Result = 0;
    // LParam carries a TControl pointer here, so the sender must pass a live control of this
    // process or zero. A start outside this form's parent chain is followed until its parents run
    // out.
    TControl* from = M.LParam ? reinterpret_cast<TControl*>(M.LParam) : focusedControl_;
    for (TControl* c = from ? from : this; c; c = c->GetParent()) {
        if (c->HelpContext != 0) {
            M.Result = HelpManager()->HelpContext(c->HelpContext, EffectiveHelpFile()) ? 1 : 0;
            return;
        }
        if (c == this)
            return;
    }
}

void TCustomForm::WMClose(TMessage&)
{
    Close();
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action)
{
    if (OnClose)
        OnClose(this, Action);
}

// The path of every close request. A modal form only gets mrCancel, because the loop in ShowModal
// then asks CloseQuery and OnClose itself; asking here as well would put the questions twice.
// Otherwise CloseQuery can refuse, and OnClose can change the action or stop the close with
// caNone.
void TCustomForm::Close()
{
    if (closing_)
        return;
    if (modalLevel_ > 0) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = Application->MainForm() == this ? caFree : caHide;
    // While OnClose runs, closing_ turns a Close called from the handler into a no-op instead of
    // an endless recursion.
    closing_ = true;
    DoClose(action);
    closing_ = false;
    if (action == caNone)
        return;
    // For the main form any action but caNone ends the program: it is hidden and the loop is told
    // to stop, and it is not released here.
    if (Application->MainForm() == this) {
        Hide();
        Application->Terminate();
        return;
    }
    if (action == caHide)
        Hide();
    else if (action == caMinimize)
        SetWindowState(wsMinimized);
    else
        Release();
}

// Deletes the form by a posted message, so that the handlers of this form still on the call stack
// can return first. Without a handle no message can be posted and the object is deleted
// immediately, so callers must not use the form after this call.
void TCustomForm::Release()
{
    if (HandleAllocated())
        win::PostMessage(WindowHandle(), CM_RELEASE, 0, 0);
    else
        delete this;
}

void TCustomForm::SetModalResult(TModalResult Value)
{
    modalResult_ = Value;
    // Wakes the modal loop so that it looks at the result.
    if (modalLevel_ > 0 && Value != mrNone && HandleAllocated())
        win::PostMessage(WindowHandle(), WM_NULL, 0, 0);
}

// Shows the form and runs a message loop of its own until a modal result stands and the close
// handlers agree. Returns mrNone at once if the form is already visible, disabled or modal. The
// form is hidden on return but not destroyed, so its fields can still be read by the caller.
TModalResult TCustomForm::ShowModal()
{
    if (GetVisible() || !GetEnabled() || modalLevel_ > 0)
        return mrNone;
    // Every other visible, enabled top-level window of the thread waits meanwhile, through
    // the window layer: those of loaded modules and those that are not forms as well.
    HandleNeeded();
    const HWND own = WindowHandle();
    // Holds only the windows that this call disabled. With one modal form opened from another,
    // windows the outer call had already disabled are not listed and stay disabled when the inner
    // form closes.
    QList<HWND> disabled;
    for (HWND h : win::ThreadTopLevelWindows()) {
        if (h == own)
            continue;
        if (win::IsWindowVisible(h) && win::IsWindowEnabled(h)) {
            win::EnableWindow(h, false);
            disabled.append(h);
        }
    }
    QPointer<QWidget> self;
    ++modalLevel_;
    modalResult_ = mrNone;
    Show();
    self = Widget();
    for (;;) {
        // Three things end the waiting: a modal result, the end of the program and the form no
        // longer showing. The last two count as mrCancel when no result was set.
        while (modalResult_ == mrNone && !Application->Terminated() && Showing())
            Application->HandleMessage();
        if (Application->Terminated() && modalResult_ == mrNone)
            modalResult_ = mrCancel;
        if (!Showing() && modalResult_ == mrNone)
            modalResult_ = mrCancel;
        // The close handlers may keep the form open.
        if (!CloseQuery()) {
            modalResult_ = mrNone;
            continue;
        }
        TCloseAction action = caHide;
        // As in Close, closing_ keeps a Close from inside OnClose from starting over. A handler
        // that answers caNone resets the result, and the loop waits for a new one.
        closing_ = true;
        DoClose(action);
        closing_ = false;
        if (action == caNone) {
            modalResult_ = mrNone;
            continue;
        }
        break;
    }
    // The result is saved before other windows are touched, since the handlers these calls may
    // reach could change modalResult_. The other windows are enabled before this form hides, so
    // that there is an enabled window left to turn to.
    const TModalResult result = modalResult_;
    --modalLevel_;
    // In the order they were disabled; a window that went meanwhile is no window.
    for (HWND h : disabled)
        if (win::IsWindow(h))
            win::EnableWindow(h, true);
    Hide();
    return result;
}

// ---------------------------------------------------------------------------------------
// TFrame

TFrame::TFrame(TComponent* AOwner) : TCustomControl(AOwner)
{
    ControlStyle |= csAcceptsControls;
    SetBounds(0, 0, 320, 240);
}

// ---------------------------------------------------------------------------------------
// Hint windows

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetColor(Application->HintColor);
    Font()->Assign(Screen->HintFont());
    SetVisible(false);
}

// The inherited style bits are replaced rather than extended: a hint is a bordered popup of its
// own with no parent window, whatever the base class asked for.
void THintWindow::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    Params.Style = WS_POPUP | WS_BORDER;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    Params.WndParent = 0;
}

// Measures the wrapped text in a rectangle of practically unlimited height and adds the margins,
// with the result at the origin for the caller to move. Text of 100 by 16 pixels gives 108 by 20.
// A MaxWidth of zero or less is treated as 1.
TRect THintWindow::CalcHintRect(int MaxWidth, const QString& AHint)
{
    QFontMetrics fm(Font()->ToQFont());
    QRect r = fm.boundingRect(QRect(0, 0, std::max(MaxWidth, 1), 0xFFFF), Qt::TextWordWrap | Qt::AlignLeft, AHint);
    // Room for the border and the text margins.
    return Rect(0, 0, r.width() + 6 + 2, r.height() + 2 + 2);
}

// The handle is made first because the widget that takes the tooltip flags comes with it. Changing
// the flags hides the widget in Qt, so showing comes after them, and WA_ShowWithoutActivating
// leaves the focus with the window the user is working in.
void THintWindow::ActivateHint(const TRect& R, const QString& AHint)
{
    SetCaption(AHint);
    HandleNeeded();
    if (QWidget* w = Widget()) {
        w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    SetBounds(R.Left, R.Top, R.Width(), R.Height());
    SetVisible(true);
    if (QWidget* w = Widget()) {
        w->setGeometry(ToQRect(R));
        w->show();
    }
    Invalidate();
}

// Hides the window and, despite the name, keeps the handle, so the next ActivateHint reuses it.
void THintWindow::ReleaseHandle()
{
    SetVisible(false);
    if (QWidget* w = Widget())
        w->hide();
}

bool THintWindow::IsHintShowing() const
{
    return Widget() && Widget()->isVisible();
}

void THintWindow::Paint()
{
    TCanvas* c = Canvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    c->GetPen()->SetColor(clBlack);
    c->GetBrush()->SetStyle(bsClear);
    c->Rectangle(r);
    c->SetFont(Font());
    if (QPainter* p = c->GetHandle()) {
        p->setFont(Font()->ToQFont());
        p->setPen(ColorToQColor(Font()->GetColor()));
        // Matches the room added by CalcHintRect: in a window of 108 by 20 the text area starts at
        // 4, 1 and is 102 by 18, enough for the measured 100 by 16. Less room here could wrap the
        // text differently from how it was measured.
        TRect text = r;
        InflateRect(text, -2, -1);
        text.Left += 2;
        p->drawText(ToQRect(text), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, GetCaption());
        // The font and pen were set on the painter directly, past the canvas, so the canvas is
        // refreshed before anyone draws through it again.
        c->Refresh();
    }
}

// Passes its painting to the TCustomHint that made it, so subclasses can change the look through
// PaintHint alone. It has no owner component; the destructor of TCustomHint deletes it, which also
// keeps the back pointer valid.
class TCustomHint::Window final : public THintWindow {
public:
    Window(TCustomHint* hint) : THintWindow(nullptr), hint(hint) {}
    TCustomHint* hint;

protected:
    void Paint() override { hint->PaintHint(Canvas(), GetClientRect()); }
};

TCustomHint::TCustomHint(TComponent* AOwner) : TComponent(AOwner) {}

TCustomHint::~TCustomHint()
{
    delete window_;
}

// Creates the window on first use, measures the title in bold and the description in the normal
// font, each wrapped at 300 pixels, and shows the window at the given screen point. The width is
// that of the wider text plus 16.
void TCustomHint::ShowHint(const TPoint& P)
{
    if (!window_)
        window_ = new Window(this);
    QFont font = window_->Font()->ToQFont();
    QFontMetrics fm(font);
    QFont bold = font;
    bold.setBold(true);
    QFontMetrics bm(bold);
    const int maxWidth = 300;
    QRect title = Title.isEmpty() ? QRect() : bm.boundingRect(QRect(0, 0, maxWidth, 0xFFFF), Qt::TextWordWrap, Title);
    QRect desc =
        Description.isEmpty() ? QRect() : fm.boundingRect(QRect(0, 0, maxWidth, 0xFFFF), Qt::TextWordWrap, Description);
    const int w = std::max(title.width(), desc.width()) + 16;
    // PaintHint gives each text half of the body, so both halves need the height of the taller
    // one. A title 16 high and a description 32 high give 32 * 2 + 12 = 76; a title alone gives 16
    // + 12 = 28.
    const int h = std::max(title.height(), desc.height()) * ((title.isNull() || desc.isNull()) ? 1 : 2) + 12;
    window_->ActivateHint(Bounds(P.X, P.Y, w, h), Title);
}

void TCustomHint::ShowHint(TControl* Control)
{
    if (!Control)
        return;
    ShowHint(Control->ClientToScreen(Point(0, Control->ClientHeight())));
}

void TCustomHint::HideHint()
{
    if (window_)
        window_->ReleaseHandle();
}

bool TCustomHint::Showing() const
{
    return window_ && window_->IsHintShowing();
}

TColor TCustomHint::BodyColor() const
{
    return TColor(0xB0FFFF);
}

// Fills and frames the area through the canvas, then writes with the painter directly, which is
// why Refresh comes last. Title and description share the body half and half, and a single text
// gets all of it. Without a painter only the background and frame calls are made.
void TCustomHint::PaintHint(TCanvas* Canvas, const TRect& R)
{
    Canvas->GetBrush()->SetColor(BodyColor());
    Canvas->FillRect(R);
    Canvas->GetBrush()->SetColor(clBlack);
    Canvas->FrameRect(R);
    QPainter* p = Canvas->GetHandle();
    if (!p)
        return;
    TRect body = R;
    InflateRect(body, -4, -2);
    const bool both = !Title.isEmpty() && !Description.isEmpty();
    TRect upper = body, lower = body;
    if (both) {
        upper.Bottom = body.Top + body.Height() / 2;
        lower.Top = upper.Bottom;
    }
    QFont font = HintWindow() ? HintWindow()->Font()->ToQFont() : QFont();
    p->setPen(Qt::black);
    if (!Title.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        p->setFont(bold);
        p->drawText(ToQRect(both ? upper : body), Qt::AlignCenter | Qt::TextWordWrap, Title);
    }
    if (!Description.isEmpty()) {
        p->setFont(font);
        p->drawText(ToQRect(both ? lower : body), Qt::AlignCenter | Qt::TextWordWrap, Description);
    }
    Canvas->Refresh();
}

// ---------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication() : TComponent(nullptr) {}

// The hint window is created without an owner, so DestroyComponents would not reach it and it is
// deleted by hand.
TApplication::~TApplication()
{
    BeginDestroy();
    delete hintWindow_;
    hintWindow_ = nullptr;
    DestroyComponents();
}

// OnMessage sees a message before its window does and can keep it by setting handled. A key
// message it lets pass also takes down the hint.
bool TApplication::DoMessage(win::MSG& Msg)
{
    bool handled = false;
    if (OnMessage)
        OnMessage(Msg, handled);
    if (!handled && Msg.message >= WM_KEYFIRST && Msg.message <= WM_KEYLAST)
        CancelHint();
    return handled;
}

// Returns true whenever a message was taken off the queue, including one that OnMessage kept.
// WM_QUIT is not dispatched; it only sets terminated_, which the loops in Run and ShowModal test
// after the call.
bool TApplication::ProcessMessage(win::MSG& Msg)
{
    if (!win::PeekMessage(&Msg, 0, 0, 0, win::PM_REMOVE))
        return false;
    if (Msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    if (!DoMessage(Msg))
        win::DispatchMessage(&Msg);
    return true;
}

void TApplication::ProcessMessages()
{
    // The queued messages first, so that they pass OnMessage before Qt's side of the
    // loop could dispatch them; then the input and paint events, then what they posted.
    win::MSG m;
    while (ProcessMessage(m)) {
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (ProcessMessage(m)) {
    }
}

// One step of a message loop: a single message, or idle work followed by a wait. The wait has a
// timeout so that the calling loop gets to test its end condition even when no message comes.
void TApplication::HandleMessage()
{
    win::MSG m;
    if (!ProcessMessage(m)) {
        Idle();
        win::WaitMessageTimeout(100);
    }
}

void TApplication::Idle()
{
    bool done = true;
    if (OnIdle)
        OnIdle(this, done);
}

// Returns a host window set through SetHandle while it still exists, and otherwise the
// application's own window, which is created on demand and again if it was destroyed. The cached
// value is checked on each call because the window may have gone meanwhile.
HWND TApplication::Handle()
{
    if (handle_ && win::IsWindow(handle_))
        return handle_;
    if (!ownHandle_ || !win::IsWindow(ownHandle_)) {
        win::WindowParams params;
        params.className = QStringLiteral("TApplication");
        params.title = Title;
        params.proc = [this](const win::WindowMessage& m) { return AppWindowProc(m); };
        ownHandle_ = win::CreateWindow(params);
    }
    handle_ = ownHandle_;
    return handle_;
}

void TApplication::SetHandle(HWND Value)
{
    handle_ = Value ? Value : ownHandle_;
}

// Speaks for the main form: closing and the question about the session's end are passed to it.
// Handlers run guarded, and an exception leaves result at 0, which for WM_QUERYENDSESSION means a
// refusal. Without a main form the session may end.
LRESULT TApplication::AppWindowProc(const win::WindowMessage& m)
{
    LRESULT result = 0;
    RunGuarded(this, [&] {
        switch (m.msg) {
        case WM_CLOSE:
            if (mainForm_)
                mainForm_->Close();
            break;
        case WM_QUERYENDSESSION: result = mainForm_ ? (mainForm_->CloseQuery() ? 1 : 0) : 1; break;
        case win::WM_ENDSESSION:
            if (m.wParam)
                Terminate();
            break;
        default: result = win::DefWindowProc(m); break;
        }
    });
    return result;
}

QString TApplication::CurrentHelpFile() const
{
    const TCustomForm* form = Screen->ActiveForm();
    return form ? form->EffectiveHelpFile() : HelpFile;
}

bool TApplication::HelpContext(int Context)
{
    return HelpManager()->HelpContext(Context, CurrentHelpFile());
}

bool TApplication::HelpJump(const QString& JumpID)
{
    return HelpManager()->HelpTopic(JumpID, CurrentHelpFile());
}

bool TApplication::HelpShowTableOfContents()
{
    return HelpManager()->ShowTableOfContents(CurrentHelpFile());
}

// Takes the active form's window as owner, or the application's window when there is no active
// form with a handle. An empty caption is replaced by Title.
int TApplication::MessageBox(const QString& Text, const QString& Caption, UINT Flags)
{
    TCustomForm* active = Screen->ActiveForm();
    const HWND owner = active && active->HandleAllocated() ? active->WindowHandle() : Handle();
    return win::MessageBox(owner, Text, Caption.isEmpty() ? Title : Caption, Flags);
}

// Asks each window of this process whether the session may end. The first zero answer stops the
// asking, and every listed window still alive is sent WM_ENDSESSION with 0, so those that had
// already agreed learn that it is off.
bool TApplication::QueryEndSession()
{
    // The handles are collected before any message is sent, because handlers may create or destroy
    // windows during an enumeration. Each is tested again with IsWindow before use for the same
    // reason.
    std::vector<HWND> windows;
    const DWORD self = win::GetCurrentProcessId();
    win::EnumWindows([&](HWND Wnd) {
        DWORD pid = 0;
        win::GetWindowThreadProcessId(Wnd, &pid);
        if (pid == self)
            windows.push_back(Wnd);
        return true;
    });
    for (const HWND wnd : windows) {
        if (win::IsWindow(wnd) && win::SendMessage(wnd, WM_QUERYENDSESSION, 0, 0) == 0) {
            for (const HWND other : windows)
                if (win::IsWindow(other))
                    win::SendMessage(other, win::WM_ENDSESSION, 0, 0);
            return false;
        }
    }
    return true;
}

// Resets terminated_, so a Terminate called before Run does not end the loop through that flag.
// The session handler is connected once per process even if Run is called again, and cancels the
// session's end when QueryEndSession refuses.
void TApplication::Run()
{
    terminated_ = false;
    Handle();
    static bool watching = false;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); gui && !watching) {
        watching = true;
        QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [this](QSessionManager& Manager) {
            if (!QueryEndSession())
                Manager.cancel();
        });
    }
    if (mainForm_)
        mainForm_->HandleNeeded(); // found by other programs even while hidden
    if (mainForm_ && ShowMainForm)
        mainForm_->Show();
    while (!terminated_)
        HandleMessage();
}

// Sets the flag for loops that test it directly and posts WM_QUIT, which gives a waiting loop a
// message to wake up for. It returns normally, so code after the call still runs.
void TApplication::Terminate()
{
    terminated_ = true;
    win::PostQuitMessage(0);
}

// Screen keeps the last active form after it is deactivated, so the pointer alone is not enough
// and the form is asked too.
bool TApplication::Active() const
{
    return Screen->ActiveForm() != nullptr && Screen->ActiveForm()->Active();
}

// An OnException handler replaces the message box completely, and whatever it throws is swallowed,
// since there is no further handler to give it to.
void TApplication::HandleException(TObject* Sender, const QString& Message)
{
    if (OnException) {
        try {
            OnException(Sender, Message);
        } catch (...) {
        }
        return;
    }
    ShowException(Message);
}

void TApplication::ShowException(const QString& Message)
{
    const QString text = Message.isEmpty() ? QStringLiteral("Unknown error") : Message;
    MessageBox(text, Title, win::MB_OK | win::MB_ICONSTOP);
}

void TApplication::SetShowHint(bool Value)
{
    showHint_ = Value;
    if (!Value)
        CancelHint();
}

static void SetLongHint(TApplication* App, TControl* Control);

// Starts the wait for a hint when the pointer reaches a new control. The long hint is published
// even with popups switched off or for a control without one, so a status line works on its own.
// The timer is made on first use, and only with a QApplication.
void TApplication::HintMouseEnter(TControl* Control)
{
    if (hintControl_ == Control)
        return;
    // Has to come before hintControl_ changes, because HideHint finds the custom hint to hide
    // through the old control.
    HideHint();
    hintControl_ = Control;
    SetLongHint(this, Control);
    if (!showHint_ || !Control || !Control->GetShowHint() || Control->Hint.isEmpty())
        return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!hintTimer_) {
        hintTimer_ = std::make_unique<QTimer>();
        hintTimer_->setSingleShot(true);
        QObject::connect(hintTimer_.get(), &QTimer::timeout, [this] { RunGuarded(this, [this] { ShowHintNow(); }); });
    }
    hintTimer_->start(HintPause);
}

void TApplication::HintMouseLeave(TControl* Control)
{
    if (hintControl_ != Control)
        return;
    CancelHint();
}

void TApplication::HintMouseMove(TControl*) {}

// Shows the popup for hintControl_. OnShowHint may change the text, colors, width and timeout in
// info or forbid the popup, and OnHint runs even then. A control with a custom hint uses that one,
// and neither the shared window nor the hide timer takes part.
void TApplication::ShowHintNow()
{
    TControl* c = hintControl_;
    if (!c || !c->GetShowHint())
        return;
    THintInfo info;
    info.HintControl = c;
    info.CursorPos = c->ScreenToClient(Point(QCursor::pos().x(), QCursor::pos().y()));
    info.CursorRect = c->GetClientRect();
    info.HintMaxWidth = Screen->Width();
    info.HintColor = HintColor;
    info.HideTimeout = HintHidePause;
    // The hint text is the part before a "|"; the rest is the long hint for OnHint.
    QString text = c->Hint.section(u'|', 0, 0);
    Hint = c->Hint.section(u'|', 1);
    if (Hint.isEmpty())
        Hint = text;
    info.HintStr = text;
    bool canShow = true;
    if (OnShowHint)
        OnShowHint(info.HintStr, canShow, info);
    if (OnHint)
        OnHint(this);
    if (!canShow || info.HintStr.isEmpty())
        return;
    if (TCustomHint* custom = c->GetCustomHint()) {
        custom->Title = info.HintStr;
        custom->ShowHint(c);
        return;
    }
    // Made without an owner and kept for later hints, so a change of HintWindowClass has no effect
    // once the window exists.
    if (!hintWindow_)
        hintWindow_ = HintWindowClass ? HintWindowClass(nullptr) : new THintWindow(nullptr);
    hintWindow_->SetColor(info.HintColor);
    TRect r = hintWindow_->CalcHintRect(info.HintMaxWidth, info.HintStr);
    const QPoint cursor = hintPlaced_ ? QPoint(hintPlace_.X, hintPlace_.Y) : QCursor::pos();
    // Moves the measured rectangle 20 pixels below the pointer: with the pointer at 500, 300 a
    // hint of 108 by 20 covers 500, 320 to 608, 340.
    OffsetRect(r, cursor.x(), cursor.y() + 20);
    hintWindow_->ActivateHint(r, info.HintStr);
    if (!hideTimer_) {
        hideTimer_ = std::make_unique<QTimer>();
        hideTimer_->setSingleShot(true);
        QObject::connect(hideTimer_.get(), &QTimer::timeout, [this] { RunGuarded(this, [this] { HideHint(); }); });
    }
    // A timeout of zero or less starts no timer, and the hint then stays until something else
    // hides it.
    if (info.HideTimeout > 0)
        hideTimer_->start(info.HideTimeout);
}

// Keeps hintControl_. When the hide timer has run out, HintMouseEnter for the same control
// therefore returns early and the hint does not come back until the pointer has left.
void TApplication::HideHint()
{
    if (hintTimer_)
        hintTimer_->stop();
    if (hideTimer_)
        hideTimer_->stop();
    if (hintWindow_)
        hintWindow_->ReleaseHandle();
    if (hintControl_)
        if (TCustomHint* custom = hintControl_->GetCustomHint())
            custom->HideHint();
}

// Goes further than HideHint: it also forgets the control and empties the long hint, which OnHint
// hears about. A later entry into the same control can then start a new hint.
void TApplication::CancelHint()
{
    HideHint();
    hintControl_ = nullptr;
    SetLongHint(this, nullptr);
}

static void SetLongHint(TApplication* App, TControl* Control)
{
    // The long hint of the control under the pointer, empty over none; a program hears
    // each change, so that a status line can give its text back.
    QString text;
    if (Control) {
        // "Save|Saves the file" gives "Saves the file", and a plain "Save" without a bar is used
        // whole. Bars after the first stay in the long hint.
        text = Control->Hint.section(u'|', 1);
        if (text.isEmpty())
            text = Control->Hint.section(u'|', 0, 0);
    }
    if (text == App->Hint)
        return;
    App->Hint = text;
    if (App->OnHint)
        App->OnHint(App);
}

// hintPlaced_ is true only for the length of the call, so ShowHintNow uses CursorPos here and the
// real pointer when it is called from the timer.
void TApplication::ActivateHint(const TPoint& CursorPos)
{
    // The hint of the control under the pointer, placed as if the pointer were at
    // CursorPos; the control found there when the pointer is over none.
    if (!hintControl_)
        hintControl_ = FindDragTarget(CursorPos, false);
    hintPlace_ = CursorPos;
    hintPlaced_ = true;
    ShowHintNow();
    hintPlaced_ = false;
}

// Drops the pointers that hints and drags hold to a control about to go. If the dragged control
// itself goes, the drag ends without a DoEndDrag call; if only the control under the pointer goes,
// the drag carries on.
void TApplication::ControlDestroying(TControl* Control)
{
    if (hintControl_ == Control)
        CancelHint();
    if (dragObject_ && (dragObject_->Control == Control || dragTarget_ == Control)) {
        if (dragObject_->Control == Control)
            dragObject_.reset();
        dragTarget_ = nullptr;
    }
}

// ---- Drag and drop inside the program -------------------------------------------------

TControl* TApplication::DragControl() const
{
    return dragObject_ && dragActive_ ? dragObject_->Control : nullptr;
}

// Only one drag can run, so a second call is ignored. Unless Immediate is set the drag is merely
// prepared: dragActive_ stays false, DragControl returns null and the cursor is unchanged until
// DragMouseMove passes the threshold.
void TApplication::BeginDrag(TControl* Control, bool Immediate, int Threshold)
{
    if (!Control || dragObject_)
        return;
    // A drag object that OnStartDrag makes belongs to the drag from then on.
    TDragObject* custom = nullptr;
    Control->DoStartDrag(custom);
    dragObject_.reset(custom ? custom : new TDragObject(Control));
    if (!dragObject_->Control)
        dragObject_->Control = Control;
    const QPoint p = QCursor::pos();
    dragStart_ = Point(p.x(), p.y());
    dragObject_->DragPos = dragStart_;
    dragThreshold_ = Threshold;
    dragActive_ = Immediate;
    dragTarget_ = nullptr;
    if (Immediate)
        Screen->SetCursor(Control->DragCursor);
}

// Follows the pointer: the control it left gets dsDragLeave, the new one dsDragEnter, and the
// current one dsDragMove, each in its own client coordinates. Positions over no control are
// allowed and show the no-drop cursor.
void TApplication::DragTo(const TPoint& ScreenPos)
{
    if (!dragObject_)
        return;
    dragObject_->DragPos = ScreenPos;
    TControl* target = FindDragTarget(ScreenPos, false);
    if (target != dragTarget_) {
        if (dragTarget_) {
            bool accept = false;
            const TPoint lp = dragTarget_->ScreenToClient(ScreenPos);
            dragTarget_->DragOver(dragObject_->Control, lp.X, lp.Y, dsDragLeave, accept);
        }
        dragTarget_ = target;
        if (target) {
            bool accept = false;
            const TPoint lp = target->ScreenToClient(ScreenPos);
            target->DragOver(dragObject_->Control, lp.X, lp.Y, dsDragEnter, accept);
        }
    }
    // Starts from false, so a target has to accept each move anew; answers to leave and enter are
    // not used. Only an accepting control is stored as DragTarget, and that is the one EndDrag
    // drops on.
    bool accept = false;
    if (dragTarget_) {
        const TPoint lp = dragTarget_->ScreenToClient(ScreenPos);
        dragTarget_->DragOver(dragObject_->Control, lp.X, lp.Y, dsDragMove, accept);
    }
    dragObject_->DragTarget = accept ? dragTarget_ : nullptr;
    Screen->SetCursor(accept ? dragObject_->Control->DragCursor : crNoDrop);
}

void TApplication::DragMouseMove(TControl* Control, int X, int Y)
{
    if (!dragObject_ || dragObject_->Control != Control)
        return;
    const TPoint sp = Control->ClientToScreen(Point(X, Y));
    if (!dragActive_) {
        // With a threshold of 5 and a start at 100, 100, a move to 103, 104 is still a click,
        // while 105, 100 starts the drag. One axis reaching the threshold is enough.
        if (std::abs(sp.X - dragStart_.X) < dragThreshold_ && std::abs(sp.Y - dragStart_.Y) < dragThreshold_)
            return;
        dragActive_ = true;
    }
    DragTo(sp);
}

void TApplication::DragMouseUp(TControl* Control, int X, int Y)
{
    if (!dragObject_ || dragObject_->Control != Control)
        return;
    if (!dragActive_) {
        // A press that never moved past the threshold ends its drag unstarted; the control
        // hears the end as of a cancelled drag, so that what it set up at the start is undone.
        const std::unique_ptr<TDragObject> drag = std::move(dragObject_);
        Control->DoEndDrag(nullptr, 0, 0);
        return;
    }
    // Brings the target and its answer up to date at the point of release, since EndDrag relies on
    // the DragTarget stored there.
    DragTo(Control->ClientToScreen(Point(X, Y)));
    EndDrag(Control, true);
}

// The drag object moves into a local first, so the handlers below already see no drag in progress
// and may begin a new one; it is freed on return. The target gets DragDrop before the source gets
// DoEndDrag, and a null target tells the source that nothing was dropped.
void TApplication::EndDrag(TControl* Control, bool Drop)
{
    if (!dragObject_ || dragObject_->Control != Control)
        return;
    std::unique_ptr<TDragObject> drag = std::move(dragObject_);
    dragActive_ = false;
    Screen->SetCursor(crDefault);
    TControl* target = Drop ? drag->DragTarget : nullptr;
    dragTarget_ = nullptr;
    TPoint lp;
    if (target) {
        lp = target->ScreenToClient(drag->DragPos);
        drag->Dropped = true;
        target->DragDrop(Control, lp.X, lp.Y);
    }
    Control->DoEndDrag(target, lp.X, lp.Y);
}

// ---------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen() : TComponent(nullptr)
{
    auto font = [] {
        auto f = std::make_unique<TFont>();
        f->SetSize(9);
        return f;
    };
    iconFont_ = font();
    menuFont_ = font();
    hintFont_ = font();
    messageFont_ = font();
    captionFont_ = font();
    captionFont_->SetStyle(TFontStyles{fsBold});
}

TScreen::~TScreen()
{
    BeginDestroy();
}

// Adjusts a stored font to the current screen resolution when it is asked for. The size is read
// before PixelsPerInch changes and set again after it, so a 9 point font remains 9 points at the
// new resolution.
TFont* TScreen::Fitted(TFont* Font)
{
    const int ppi = ScreenPixelsPerInch();
    if (Font->PixelsPerInch != ppi) {
        const int size = Font->GetSize();
        Font->PixelsPerInch = ppi;
        Font->SetSize(size);
    }
    return Font;
}

int TScreen::PixelsPerInch() const
{
    return ScreenPixelsPerInch();
}

namespace {

TMonitor MonitorOf(QScreen* s, int index)
{
    TMonitor m;
    m.MonitorNum = index;
    m.Primary = s == QGuiApplication::primaryScreen();
    m.BoundsRect = ScreenRect(s->geometry());
    m.WorkareaRect = ScreenRect(s->availableGeometry());
    m.PixelsPerInch = ScreenPixelsPerInch();
    return m;
}

// Stands in when there is no GUI application or the index is out of range, so callers always get a
// usable, nonempty rectangle.
TMonitor FallbackMonitor()
{
    TMonitor m;
    m.Primary = true;
    m.BoundsRect = Rect(0, 0, 1024, 768);
    m.WorkareaRect = m.BoundsRect;
    m.PixelsPerInch = ScreenPixelsPerInch();
    return m;
}

} // namespace

// Never less than 1, which lets callers use Monitors(0) without a check; without a real screen
// that call gives the fallback monitor.
int TScreen::MonitorCount() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    return std::max<int>(1, int(QGuiApplication::screens().size()));
}

TMonitor TScreen::Monitors(int Index) const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return FallbackMonitor();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (Index < 0 || Index >= screens.size())
        return FallbackMonitor();
    return MonitorOf(screens[Index], Index);
}

TRect TScreen::BoundsRect() const
{
    for (int i = 0; i < MonitorCount(); ++i)
        if (Monitors(i).Primary)
            return Monitors(i).BoundsRect;
    return Monitors(0).BoundsRect;
}

TRect TScreen::WorkAreaRect() const
{
    for (int i = 0; i < MonitorCount(); ++i)
        if (Monitors(i).Primary)
            return Monitors(i).WorkareaRect;
    return Monitors(0).WorkareaRect;
}

// The smallest rectangle around all monitors. One of 1920 by 1080 at the origin and one of 1280 by
// 1024 to its left give -1280, 0 to 1920, 1080; Left and Top can be negative, and parts of the
// area may lie on no monitor.
TRect TScreen::DesktopRect() const
{
    TRect r = Monitors(0).BoundsRect;
    for (int i = 1; i < MonitorCount(); ++i) {
        const TRect m = Monitors(i).BoundsRect;
        r = Rect(std::min(r.Left, m.Left), std::min(r.Top, m.Top), std::max(r.Right, m.Right),
                 std::max(r.Bottom, m.Bottom));
    }
    return r;
}

// Returns the monitor holding the point; Default only matters when none does. mdNull then gives a
// monitor numbered -1, mdPrimary the primary one, and otherwise the nearest is taken, which also
// serves when no monitor is marked primary.
TMonitor TScreen::MonitorFromPoint(const TPoint& P, TMonitorDefaultTo Default) const
{
    int best = -1;
    long long bestDistance = -1;
    for (int i = 0; i < MonitorCount(); ++i) {
        const TRect b = Monitors(i).BoundsRect;
        if (b.Contains(P))
            return Monitors(i);
        // Right and Bottom are the first pixels outside, hence the + 1: a point at X 1930 beside a
        // monitor ending at 1920 is 11 away, and with dy 0 its squared distance is 121. The
        // squares are compared without a root and kept in 64 bits so that they do not overflow.
        const long long dx = P.X < b.Left ? b.Left - P.X : P.X >= b.Right ? P.X - b.Right + 1 : 0;
        const long long dy = P.Y < b.Top ? b.Top - P.Y : P.Y >= b.Bottom ? P.Y - b.Bottom + 1 : 0;
        const long long d = dx * dx + dy * dy;
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (Default == mdNull)
        return TMonitor{-1, false, {}, {}, 0};
    if (Default == mdPrimary)
        for (int i = 0; i < MonitorCount(); ++i)
            if (Monitors(i).Primary)
                return Monitors(i);
    return Monitors(std::max(best, 0));
}

// Picks the monitor with the largest overlap, and the first of equals. A window from X 1800 to
// 2200 across an edge at 1920 has 120 columns on the left and 280 on the right, so the right
// monitor wins. Default comes into play only when nothing overlaps, measured from the rectangle's
// center.
TMonitor TScreen::MonitorFromRect(const TRect& R, TMonitorDefaultTo Default) const
{
    int best = -1;
    long long bestArea = 0;
    for (int i = 0; i < MonitorCount(); ++i) {
        TRect overlap;
        if (IntersectRect(overlap, R, Monitors(i).BoundsRect)) {
            const long long area = (long long)overlap.Width() * overlap.Height();
            if (area > bestArea) {
                best = i;
                bestArea = area;
            }
        }
    }
    if (best >= 0)
        return Monitors(best);
    return MonitorFromPoint(Point(R.Left + R.Width() / 2, R.Top + R.Height() / 2), Default);
}

TMonitor TScreen::MonitorFromWindow(HWND Handle, TMonitorDefaultTo Default) const
{
    TRect r;
    if (GetWindowRect(Handle, &r))
        return MonitorFromRect(r, Default);
    return MonitorFromPoint(Point(0, 0), Default);
}

QCursor TScreen::QtCursor(TCursor Index) const
{
    // Cursors registered through SetCursors come first, so a program can replace a built-in one by
    // registering its index. An unknown index gives the arrow.
    auto it = cursors_.constFind(Index);
    if (it != cursors_.constEnd())
        return *it;
    switch (Index) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
    case crVSplit: return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE:
    case crHSplit: return QCursor(Qt::SizeHorCursor);
    case crUpArrow: return QCursor(Qt::UpArrowCursor);
    case crHourGlass:
    case crSQLWait: return QCursor(Qt::WaitCursor);
    case crDrag:
    case crMultiDrag: return QCursor(Qt::DragMoveCursor);
    case crNoDrop:
    case crNo: return QCursor(Qt::ForbiddenCursor);
    case crAppStart: return QCursor(Qt::BusyCursor);
    case crHelp: return QCursor(Qt::WhatsThisCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll: return QCursor(Qt::SizeAllCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

void TScreen::SetCursors(TCursor Index, const QCursor& Cursor)
{
    cursors_.insert(Index, Cursor);
}

bool TScreen::HasCursor(TCursor Index) const
{
    // The built-in cursors have indices from 0 downward to crSizeAll, so the comparison runs
    // toward the smaller number.
    return cursors_.contains(Index) || (Index <= 0 && Index >= crSizeAll);
}

// Keeps at most one entry on Qt's stack of override cursors: the previous one is taken off before
// a new one is put on, and crDefault leaves none. Pushing without restoring would let old cursors
// reappear later.
void TScreen::SetCursor(TCursor Value)
{
    if (cursor_ == Value)
        return;
    const bool had = cursor_ != crDefault;
    cursor_ = Value;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (had)
        QGuiApplication::restoreOverrideCursor();
    if (Value != crDefault)
        QGuiApplication::setOverrideCursor(QtCursor(Value));
}

QStringList TScreen::Fonts() const
{
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    return families;
}

TWinControl* TScreen::ActiveControl() const
{
    return activeForm_ ? activeForm_->GetActiveControl() : nullptr;
}

void TScreen::AddForm(TCustomForm* Form)
{
    if (!forms_.contains(Form))
        forms_.append(Form);
}

// Clears the active form silently, without OnActiveFormChange, as the form is then in the middle
// of its destructor.
void TScreen::RemoveForm(TCustomForm* Form)
{
    forms_.removeAll(Form);
    if (activeForm_ == Form)
        activeForm_ = nullptr;
}

// The new form is stored before the event fires, so the handler already reads it from ActiveForm.
void TScreen::SetActiveForm(TCustomForm* Form)
{
    if (activeForm_ == Form)
        return;
    activeForm_ = Form;
    if (OnActiveFormChange)
        OnActiveFormChange(this);
}

} // namespace vcl
