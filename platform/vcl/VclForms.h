#pragma once

// Forms and frames, the application with its message loop, hints and drags, and the
// screen with its monitors, cursors and default fonts.

#include "VclControls.h"

#include <QCursor>
#include <QHash>
#include <QStringList>

#include <memory>

class QEventLoop;
class QTimer;

namespace vcl {

class TMainMenu;
class TCustomHint;

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// The error text of a control that cannot take the focus.
QString SCannotFocus();

class TCustomForm : public TCustomControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    TBorderStyle GetBorderStyle() const { return formBorder_; }
    void SetBorderStyle(TBorderStyle Value);
    TFormStyle GetFormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle Value);
    TPosition Position = poDesigned;
    TWindowState GetWindowState() const { return windowState_; }
    void SetWindowState(TWindowState Value);
    bool KeyPreview = false;
    bool GetAlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool Value);
    BYTE GetAlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(BYTE Value);
    TMainMenu* Menu = nullptr;
    int PixelsPerInch = 96;
    // The form's own help file; empty for the application's.
    QString HelpFile;
    // The help file the form's help goes to: its own, else the application's.
    QString EffectiveHelpFile() const;

    TWinControl* GetActiveControl() const { return activeControl_; }
    // False (the error of SCannotFocus kept inside) for a control of another form or one
    // that cannot take the focus.
    bool SetActiveControl(TWinControl* Control);
    TWinControl* FocusedControl() const { return focusedControl_; }
    bool Active() const { return active_; }

    TModalResult GetModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult Value);
    bool Modal() const { return modalLevel_ > 0; }

    void Show();
    void Hide();
    // Asks OnCloseQuery and OnClose; a modal form ends its loop with mrCancel.
    void Close();
    bool CloseQuery();
    // Shows the form and runs a message loop that answers every message of this and other
    // programs until ModalResult is set; the other forms are disabled meanwhile. mrNone
    // when the form is already visible or modal.
    TModalResult ShowModal();
    // Frees the form once the messages now queued are handled.
    void Release();

    bool SetFocus() override;
    bool FocusControl(TWinControl* Control);
    void DefocusControl(TWinControl* Control, bool Removing);
    bool Showing() const override;
    QString ClassName() const override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Handles a key of the form's menu shortcuts; true when one ran.
    bool IsShortCut(TMessage& Message);

    void Loaded() override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowHandle(const TCreateParams& Params) override;
    void Dispatch(TMessage& Message) override;
    void CMDialogKey(TMessage& Message) override;
    void CMVisibleChanged(TMessage& Message) override;
    void WMSetFocus(TMessage& Message) override;
    virtual void WMClose(TMessage& Message);
    virtual void WMActivate(TMessage& Message);
    virtual void WMSysCommand(TMessage& Message);
    virtual void WMHelp(TMessage& Message);
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    virtual void Activate();
    virtual void Deactivate();
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TWinControl;
    friend class TApplication;
    friend class FrameWidget;
    void SetFocusedControl(TWinControl* Control);
    void ControlRemoving(TControl* Control);
    void Activated(bool Active);
    void SetActive(bool Active);
    void ApplyWindowLook();
    void PlaceOnScreen();
    void SetWindowFocus();

    TBorderStyle formBorder_ = bsSizeable;
    TFormStyle formStyle_ = fsNormal;
    TWindowState windowState_ = wsNormal;
    bool alphaBlend_ = false;
    BYTE alphaBlendValue_ = 255;
    TWinControl* activeControl_ = nullptr;
    TWinControl* focusedControl_ = nullptr;
    bool active_ = false;
    TModalResult modalResult_ = mrNone;
    int modalLevel_ = 0;
    bool placed_ = false;
    bool closing_ = false;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
};

// A container of controls designed once and placed on forms.
class TFrame : public TCustomControl {
public:
    explicit TFrame(TComponent* AOwner);
};

// The small top-level window that shows a hint.
class THintWindow : public TCustomControl {
public:
    explicit THintWindow(TComponent* AOwner);
    // The rectangle (at 0,0) that the hint text needs, wrapped at MaxWidth.
    virtual TRect CalcHintRect(int MaxWidth, const QString& AHint);
    // Shows the window with the text at Rect, in screen coordinates.
    virtual void ActivateHint(const TRect& Rect, const QString& AHint);
    void ReleaseHandle();
    bool IsHintShowing() const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
};

// A hint with a title and a description, drawn in its own balloon.
class TCustomHint : public TComponent {
public:
    explicit TCustomHint(TComponent* AOwner);
    ~TCustomHint() override;
    QString Title;
    QString Description;
    int Delay = 500;
    int HideAfter = -1;
    // Shows the hint under the point (screen) or below the control.
    virtual void ShowHint(const TPoint& Point);
    void ShowHint(TControl* Control);
    virtual void HideHint();
    bool Showing() const;
    // The hint window, while one is shown.
    THintWindow* HintWindow() const { return window_; }
    // Paints the balloon: a black one-pixel frame around the body, the title in the upper
    // half and the description in the lower half, each centred and wrapped.
    virtual void PaintHint(TCanvas* Canvas, const TRect& Rect);
    // The colour the body is filled with before the texts.
    virtual TColor BodyColor() const;

private:
    class Window;
    THintWindow* window_ = nullptr;
};

using TMessageEvent = std::function<void(win::MSG& Msg, bool& Handled)>;
// A key down (CN_KEYDOWN: key in WParam, key data in LParam) offered as a short cut of the
// application; Handled takes it.
using TShortCutEvent = std::function<void(TMessage& Msg, bool& Handled)>;
using TExceptionEvent = std::function<void(TObject* Sender, const QString& Message)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
struct THintInfo {
    TControl* HintControl = nullptr;
    TPoint CursorPos;
    TRect CursorRect;
    int HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    int HideTimeout = 0;
    QString HintStr;
};
using TShowHintEvent = std::function<void(QString& HintStr, bool& CanShow, THintInfo& HintInfo)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    QString Title;
    bool ShowMainForm = true;
    bool MainFormOnTaskbar = false;
    // The application window: a hidden top-level window of class "TApplication" made on
    // first use, or the window given to SetHandle (a library that works for a host
    // program takes the host's). WM_CLOSE to it closes the main form.
    HWND Handle();
    void SetHandle(HWND Value);
    // A message box owned by the active form (or the application window).
    int MessageBox(const QString& Text, const QString& Caption, UINT Flags);
    TCustomForm* MainForm() const { return mainForm_; }
    void SetMainForm(TCustomForm* Form) { mainForm_ = Form; }
    // Makes a form owned by the application; the first one made is the main form.
    template <class T>
    T* CreateForm(T*& Reference)
    {
        Reference = new T(this);
        if (!mainForm_)
            mainForm_ = Reference;
        Reference->Loaded();
        return Reference;
    }

    // Handles every pending message (Qt events first) and returns.
    void ProcessMessages();
    // Takes one message and handles it; false when none was waiting.
    bool ProcessMessage(win::MSG& Msg);
    // Handles one message, waiting for one when none is there.
    void HandleMessage();
    // Shows the main form and runs the message loop until Terminate or WM_QUIT.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // The desktop session is ending: WM_QUERYENDSESSION goes to every top-level window of
    // this program; when one refuses, the others get WM_ENDSESSION with False and the
    // answer is False. Run asks it when the session manager asks the program.
    bool QueryEndSession();
    // The application's hook for a message before it is handled; true when it is done.
    bool DoMessage(win::MSG& Msg);

    // The help file of the program; a form may name its own (TCustomForm::HelpFile).
    QString HelpFile;
    // Help requests, handed to the registered help viewers with the help file of the
    // active form (the application's when the form names none). False when no viewer
    // takes the request.
    bool HelpContext(int Context);
    bool HelpJump(const QString& JumpID);
    bool HelpShowTableOfContents();
    // The help file a request uses now.
    QString CurrentHelpFile() const;

    // An exception escaped a handler: OnException, or the message shown.
    void HandleException(TObject* Sender, const QString& Message);
    void ShowException(const QString& Message);

    TMessageEvent OnMessage;
    TExceptionEvent OnException;
    TIdleEvent OnIdle;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnHint;
    TShowHintEvent OnShowHint;
    // Every key down is offered here after the focused form's own short cuts and before
    // the focused control or the dialog keys see it.
    TShortCutEvent OnShortCut;
    bool IsShortCut(TMessage& Message);
    bool Active() const;

    // Hints.
    bool GetShowHint() const { return showHint_; }
    void SetShowHint(bool Value);
    TColor HintColor = clInfoBk;
    int HintPause = 500;
    int HintHidePause = 2500;
    int HintShortPause = 50;
    QString Hint;
    // Shows the hint now, placed below CursorPos (screen) as if the pointer were there.
    void ActivateHint(const TPoint& CursorPos);
    void CancelHint();
    void HideHint();
    THintWindow* HintWindow() const { return hintWindow_; }
    // Makes the hint windows of the application; a THintWindow unless set.
    std::function<THintWindow*(TComponent* Owner)> HintWindowClass;

    // Dragging inside the program.
    TControl* DragControl() const;
    TDragObject* DragObject() const { return dragObject_.get(); }

    // Hooks of the controls.
    void HintMouseEnter(TControl* Control);
    void HintMouseLeave(TControl* Control);
    void HintMouseMove(TControl* Control);
    void ControlDestroying(TControl* Control);
    void BeginDrag(TControl* Control, bool Immediate, int Threshold);
    void EndDrag(TControl* Control, bool Drop);
    void DragMouseMove(TControl* Control, int X, int Y);
    void DragMouseUp(TControl* Control, int X, int Y);

private:
    void Idle();
    void ShowHintNow();
    LRESULT AppWindowProc(const win::WindowMessage& Message);
    void DragTo(const TPoint& ScreenPos);

    TCustomForm* mainForm_ = nullptr;
    HWND ownHandle_ = 0;
    HWND handle_ = 0;
    bool terminated_ = false;
    bool showHint_ = true;
    TControl* hintControl_ = nullptr;
    THintWindow* hintWindow_ = nullptr;
    TPoint hintPlace_;
    bool hintPlaced_ = false;
    std::unique_ptr<QTimer> hintTimer_;
    std::unique_ptr<QTimer> hideTimer_;
    std::unique_ptr<TDragObject> dragObject_;
    TPoint dragStart_;
    int dragThreshold_ = 0;
    bool dragActive_ = false;
    TControl* dragTarget_ = nullptr;
};

struct TMonitor {
    int MonitorNum = 0;
    bool Primary = false;
    TRect BoundsRect;
    TRect WorkareaRect;
    int PixelsPerInch = 96;
    int Left() const { return BoundsRect.Left; }
    int Top() const { return BoundsRect.Top; }
    int Width() const { return BoundsRect.Width(); }
    int Height() const { return BoundsRect.Height(); }
};

enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

class TScreen : public TComponent {
public:
    TScreen();
    ~TScreen() override;

    int PixelsPerInch() const;
    int Width() const { return BoundsRect().Width(); }
    int Height() const { return BoundsRect().Height(); }
    // The primary monitor's bounds and work area.
    TRect BoundsRect() const;
    TRect WorkAreaRect() const;
    int WorkAreaWidth() const { return WorkAreaRect().Width(); }
    int WorkAreaHeight() const { return WorkAreaRect().Height(); }
    // The union of every monitor.
    TRect DesktopRect() const;
    int MonitorCount() const;
    TMonitor Monitors(int Index) const;
    TMonitor MonitorFromPoint(const TPoint& Point, TMonitorDefaultTo Default = mdNearest) const;
    TMonitor MonitorFromRect(const TRect& Rect, TMonitorDefaultTo Default = mdNearest) const;
    TMonitor MonitorFromWindow(HWND Handle, TMonitorDefaultTo Default = mdNearest) const;

    // The screen cursor, shown over every window while it is not crDefault.
    TCursor GetCursor() const { return cursor_; }
    void SetCursor(TCursor Value);
    // The cursor of an index: the standard ones and those registered by the program.
    QCursor QtCursor(TCursor Index) const;
    void SetCursors(TCursor Index, const QCursor& Cursor);
    bool HasCursor(TCursor Index) const;

    QStringList Fonts() const;
    // The system's fonts, 9 points at the screen's pixels per inch.
    TFont* IconFont() const { return Fitted(iconFont_.get()); }
    TFont* MenuFont() const { return Fitted(menuFont_.get()); }
    TFont* HintFont() const { return Fitted(hintFont_.get()); }
    TFont* MessageFont() const { return Fitted(messageFont_.get()); }
    TFont* CaptionFont() const { return Fitted(captionFont_.get()); }

    int FormCount() const { return int(forms_.size()); }
    TCustomForm* Forms(int Index) const { return forms_.value(Index); }
    TCustomForm* ActiveForm() const { return activeForm_; }
    TWinControl* ActiveControl() const;
    TNotifyEvent OnActiveControlChange;
    TNotifyEvent OnActiveFormChange;

private:
    friend class TCustomForm;
    void AddForm(TCustomForm* Form);
    void RemoveForm(TCustomForm* Form);
    void SetActiveForm(TCustomForm* Form);
    // The screen is made before the program knows its resolution: its fonts keep their
    // size in points when they are first used at another.
    static TFont* Fitted(TFont* Font);

    TCursor cursor_ = crDefault;
    QHash<TCursor, QCursor> cursors_;
    std::unique_ptr<TFont> iconFont_, menuFont_, hintFont_, messageFont_, captionFont_;
    QList<TCustomForm*> forms_;
    TCustomForm* activeForm_ = nullptr;
};

// The application and the screen of the program.
extern TApplication* const Application;
extern TScreen* const Screen;

} // namespace vcl
