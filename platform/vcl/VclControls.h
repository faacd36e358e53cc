#pragma once

// Controls: the windowless TControl and TGraphicControl, the windowed TWinControl with its
// window of the window layer, its non-client area and window scroll bars, and
// TCustomControl. Every message reaches a control through its window procedure, WndProc,
// which hands it to Dispatch and the message handlers.

#include "VclClasses.h"
#include "VclClipbrd.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace vcl {

class TControl;
class TWinControl;
class TCustomForm;
class TPopupMenu;
class TDragObject;
class TCustomHint;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

enum TControlStyleFlag : unsigned {
    csAcceptsControls = 1u << 0,
    csCaptureMouse = 1u << 1,
    csClickEvents = 1u << 2,
    csFramed = 1u << 3,
    csSetCaption = 1u << 4,
    csOpaque = 1u << 5,
    csDoubleClicks = 1u << 6,
    csFixedWidth = 1u << 7,
    csFixedHeight = 1u << 8,
    csReplicatable = 1u << 9,
    csNoStdEvents = 1u << 10,
    csDisplayDragImage = 1u << 11,
    csReflector = 1u << 12,
    csMenuEvents = 1u << 13,
    csNeedsBorderPaint = 1u << 14,
    csParentBackground = 1u << 15,
};
using TControlStyle = unsigned;

enum TControlStateFlag : unsigned {
    csLButtonDown = 1u << 0,
    csClicked = 1u << 1,
    csFocusing = 1u << 2,
    csCreating = 1u << 3,
    csAlignmentNeeded = 1u << 4,
    csCustomPaint = 1u << 5,
    csDestroyingHandle = 1u << 6,
    // Set by a control that changes parent keeping its window (and its children's): the
    // re-parenting leaves the window for SetParent(HWND, HWND) to attach to the new parent.
    csKeepingWindow = 1u << 7,
};
using TControlState = unsigned;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};
using TShiftState = unsigned;

// The shift state of a key message's lParam (Alt from bit 29) and the keys now down.
TShiftState KeyDataToShiftState(LPARAM KeyData);
TShiftState KeysToShiftState(WPARAM Keys);

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TBevelKind { bkNone, bkTile, bkSoft, bkFlat };
enum TBevelEdge : unsigned { beLeft = 1, beTop = 2, beRight = 4, beBottom = 8 };
using TBevelEdges = unsigned;
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;

// The four distances of Margins (around a control aligned with margins) and Padding
// (inside a parent, around the aligned area).
class TMargins : public TPersistent {
public:
    explicit TMargins(TControl* Control, int Default);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Right() const { return right_; }
    int Bottom() const { return bottom_; }
    void SetLeft(int v) { SetBounds(v, top_, right_, bottom_); }
    void SetTop(int v) { SetBounds(left_, v, right_, bottom_); }
    void SetRight(int v) { SetBounds(left_, top_, v, bottom_); }
    void SetBottom(int v) { SetBounds(left_, top_, right_, v); }
    void SetBounds(int ALeft, int ATop, int ARight, int ABottom);
    void Assign(TPersistent* Source) override;
    TNotifyEvent OnChange;

private:
    TControl* control_;
    int left_, top_, right_, bottom_;
};

// Size limits of a control; 0 is no limit.
struct TSizeConstraints {
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0;
    int MaxHeight = 0;
};

// The parameters from which a windowed control's window is made.
struct TCreateParams {
    QString Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    HWND WndParent = 0;
    QString WinClassName;
    // The class styles (CS_*): without CS_DBLCLKS a second click is a plain button-down
    // message; a drop shadow is the window manager's.
    UINT WindowClassStyle = CS_HREDRAW | CS_VREDRAW;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    // The class name, as the class library's class names read (also the window class).
    virtual QString ClassName() const;

    TWinControl* GetParent() const { return parent_; }
    virtual void SetParent(TWinControl* AParent);
    TCustomForm* GetParentForm() const;

    int GetLeft() const { return left_; }
    int GetTop() const { return top_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    void SetLeft(int Value) { SetBounds(Value, top_, width_, height_); }
    void SetTop(int Value) { SetBounds(left_, Value, width_, height_); }
    void SetWidth(int Value) { SetBounds(left_, top_, Value, height_); }
    void SetHeight(int Value) { SetBounds(left_, top_, width_, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    // The client area in the control's own client coordinates (0,0 at its top left).
    virtual TRect GetClientRect() const;
    int ClientWidth() const { return GetClientRect().Width(); }
    int ClientHeight() const { return GetClientRect().Height(); }
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);
    // The screen position of the client area's top left.
    virtual TPoint ClientOrigin() const;
    TPoint ClientToScreen(const TPoint& p) const;
    TPoint ScreenToClient(const TPoint& p) const;
    TPoint ClientToParent(const TPoint& p, TWinControl* AParent = nullptr) const;
    TPoint ParentToClient(const TPoint& p, TWinControl* AParent = nullptr) const;

    TAlign GetAlign() const { return align_; }
    void SetAlign(TAlign Value);
    TAnchors GetAnchors() const { return anchors_; }
    void SetAnchors(TAnchors Value);
    TMargins* Margins() const { return margins_.get(); }
    bool GetAlignWithMargins() const { return alignWithMargins_; }
    void SetAlignWithMargins(bool Value);
    TSizeConstraints Constraints;

    bool GetVisible() const { return visible_; }
    void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool GetEnabled() const { return enabled_; }
    virtual void SetEnabled(bool Value);
    // Visible and every parent up to a shown form visible too.
    virtual bool Showing() const;

    // The caption or text of the control (one value, as the class library keeps it).
    QString GetText() const { return text_; }
    void SetText(const QString& Value);
    QString GetCaption() const { return text_; }
    void SetCaption(const QString& Value) { SetText(Value); }

    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* Value);
    bool GetParentFont() const { return parentFont_; }
    void SetParentFont(bool Value);
    TColor GetColor() const { return color_; }
    void SetColor(TColor Value);
    bool GetParentColor() const { return parentColor_; }
    void SetParentColor(bool Value);

    TCursor GetCursor() const { return cursor_; }
    void SetCursor(TCursor Value);
    QString Hint;
    // The help context number that F1 asks for while the control or a child of it has
    // the focus; 0 passes the request to the parent.
    int HelpContext = 0;
    bool GetShowHint() const { return showHint_; }
    void SetShowHint(bool Value);
    bool GetParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool Value);
    TPopupMenu* GetPopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* Value);
    TCustomHint* GetCustomHint() const { return customHint_; }
    void SetCustomHint(TCustomHint* Value);

    TControlStyle ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    TControlState ControlState = 0;

    // Sends the message to the control's window procedure at once and returns its result.
    LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
    // The window procedure: every message of the control passes here.
    virtual void WndProc(TMessage& Message);
    // Hands the message to its handler; unhandled ones go to DefaultHandler.
    virtual void Dispatch(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);

    virtual void Invalidate();
    virtual void Repaint();
    // The widget the control paints on: its client area, or its parent's for a
    // windowless control.
    virtual QWidget* PaintWidget() const;
    virtual void Update();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();
    bool HasParent() const { return parent_ != nullptr; }

    virtual void Click();
    virtual void DblClick();

    // Drag and drop inside the program.
    TDragMode DragMode = dmManual;
    TCursor DragCursor = crDrag;
    void BeginDrag(bool Immediate, int Threshold = -1);
    void EndDrag(bool Drop);
    bool Dragging() const;
    virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
    virtual void DragDrop(TObject* Source, int X, int Y);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;
    TNotifyEvent OnResize;
    TCanResizeEvent OnCanResize;
    TContextPopupEvent OnContextPopup;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;
    TStartDragEvent OnStartDrag;

protected:
    // Message handlers; each may be overridden and call the inherited one.
    virtual void CMEnabledChanged(TMessage& Message);
    virtual void CMVisibleChanged(TMessage& Message);
    virtual void CMTextChanged(TMessage& Message);
    virtual void CMFontChanged(TMessage& Message);
    virtual void CMColorChanged(TMessage& Message);
    // Repaints (system colours may be in use).
    virtual void CMSysColorChange(TMessage& Message);
    virtual void CMParentFontChanged(TMessage& Message);
    virtual void CMParentColorChanged(TMessage& Message);
    virtual void CMParentShowHintChanged(TMessage& Message);
    virtual void CMMouseEnter(TMessage& Message);
    virtual void CMMouseLeave(TMessage& Message);
    virtual void CMHitTest(TMessage& Message);
    virtual void CMMouseWheel(TMessage& Message);
    virtual void WMMouseMove(TMessage& Message);
    virtual void WMButtonDown(TMessage& Message, TMouseButton Button, bool Double);
    virtual void WMButtonUp(TMessage& Message, TMouseButton Button);
    virtual void WMContextMenu(TMessage& Message);
    virtual void WMSize(TMessage& Message);

    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    virtual void Resize();
    virtual bool CanResize(int& NewWidth, int& NewHeight);
    virtual void DoContextPopup(TPoint MousePos, bool& Handled);
    virtual void DoEndDrag(TObject* Target, int X, int Y);
    // A drag of this control begins: OnStartDrag may give the drag object.
    virtual void DoStartDrag(TDragObject*& DragObject);
    virtual void Paint() {}

    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Asks the parent to lay out its aligned controls again because this one changed.
    void RequestAlign();
    // Remembers the distances to the parent's edges that the anchors keep.
    void UpdateAnchorRules();
    virtual void UpdateBoundsRect(int ALeft, int ATop, int AWidth, int AHeight);
    void SetMouseCapture(bool Value);
    bool MouseCapture() const;

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;

private:
    friend class TWinControl;
    friend class TMargins;
    friend class TApplication;
    void MarginsChanged();
    void FontChanged();
    void ApplyParentFont();
    void ApplyParentColor();

    TWinControl* parent_ = nullptr;
    TAlign align_ = alNone;
    TAnchors anchors_ = akLeft | akTop;
    std::unique_ptr<TMargins> margins_;
    bool alignWithMargins_ = false;
    // The anchor rules: the distances kept to the right and bottom edges of the parent,
    // and the parent's client size they were taken at.
    int anchorRight_ = 0;
    int anchorBottom_ = 0;
    int anchorParentW_ = 0;
    int anchorParentH_ = 0;
    bool anchorsValid_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    QString text_;
    std::unique_ptr<TFont> font_;
    bool parentFont_ = true;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    TCursor cursor_ = crDefault;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TPopupMenu* popupMenu_ = nullptr;
    TCustomHint* customHint_ = nullptr;
    bool fontChanging_ = false;
};

// A control without a window of its own, painted on its parent's canvas.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    TCanvas* Canvas() const { return canvas_.get(); }

protected:
    void Dispatch(TMessage& Message) override;
    // WM_PAINT: wParam is the device context, already moved to the control's top left.
    virtual void WMPaint(TMessage& Message);

private:
    std::unique_ptr<TCanvas> canvas_;
};

class TWinControl : public TControl, public win::WindowHandler {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int Index) const;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    bool ContainsControl(TControl* Control) const;
    // The child control at a point of the client area, windowless ones above windowed
    // ones as they are painted; AllowDisabled also finds disabled ones.
    TControl* ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls = false) const;
    void Broadcast(TMessage& Message);

    // The window: made on first use from the create parameters.
    HWND Handle();
    HWND WindowHandle() const { return handle_; }
    bool HandleAllocated() const { return handle_ != 0; }
    void HandleNeeded();
    void RecreateWnd();
    void DestroyHandle();
    QWidget* Widget() const;
    // The desktop's own frame around a shown top-level window (title bar and borders that
    // the window manager draws), as a rectangle of margins: Left, Top, Right and Bottom
    // are the widths on each side; all 0 for a child or a window without such a frame.
    TRect DecorationMargins() const;

    // Alignment of the child controls.
    void DisableAlign();
    void EnableAlign();
    bool AlignDisabled() const { return alignLevel_ > 0; }
    void Realign();
    TMargins* Padding() const { return padding_.get(); }

    // Keyboard focus.
    virtual bool CanFocus() const;
    virtual bool Focused() const;
    // Gives the control the focus; false (with the control left as it was) when it
    // cannot take it because it or a parent is disabled or invisible.
    virtual bool SetFocus();
    bool GetTabStop() const { return tabStop_; }
    void SetTabStop(bool Value);
    int GetTabOrder() const;
    void SetTabOrder(int Value);
    void GetTabOrderList(QList<TWinControl*>& List) const;
    TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent) const;
    void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

    // The frame of the window.
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle Value);
    TBevelEdges BevelEdges = beLeft | beTop | beRight | beBottom;
    TBevelCut BevelInner = bvRaised;
    TBevelCut BevelOuter = bvLowered;
    TBevelKind BevelKind = bkNone;
    int BevelWidth = 1;
    int GetBorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int Value);
    bool Ctl3D = true;
    bool DoubleBuffered = false;
    // The window rectangle in the control's own coordinates and the client rectangle in
    // the same coordinates, as the last WM_NCCALCSIZE left them.
    TRect WindowClientRect() const { return ncClient_; }
    // Makes the window ask for its non-client insets again (a frame change).
    void RecalcNonClient();
    void InvalidateFrame();

    // Files dropped from the desktop arrive as WM_DROPFILES once accepted.
    void SetAcceptFiles(bool Value);
    bool AcceptFiles() const;
    // Sets or clears an extended style flag of the live window. A child window with
    // WS_EX_TRANSPARENT is painted over its parent's picture: what it leaves unpainted
    // shows the parent below it.
    void SetWindowExStyleFlag(DWORD Flag, bool On);

    // The parent given by a window handle for a control without a parent control.
    HWND ParentWindow = 0;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

    // The window layer's entry: builds the message record and runs WndProc. No exception
    // leaves it; one that a handler throws goes to the application's exception handler.
    LRESULT WindowProc(const win::WindowMessage& message) override;

    static TWinControl* FindControl(HWND Handle);

    // Runs the steps of one key press as the message loop would: the application hook,
    // CN_KEYDOWN, WM_KEYDOWN and the characters through CN_CHAR and WM_CHAR.
    void DeliverKey(UINT Msg, WORD Key, LPARAM KeyData, const QString& Text);

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    TRect GetClientRect() const override;
    TPoint ClientOrigin() const override;
    bool Showing() const override;
    void SetParent(TWinControl* AParent) override;
    void Invalidate() override;
    void Repaint() override;
    void Update() override;
    QWidget* PaintWidget() const override;

protected:
    virtual void CreateParams(TCreateParams& Params);
    virtual void CreateWnd();
    virtual void DestroyWnd();
    virtual void CreateHandle();
    // Made after the window: the place for work that needs the handle.
    virtual void CreateWindowHandle(const TCreateParams& Params);
    virtual void AlignControls(TControl* AControl, TRect& Rect);
    virtual void AdjustClientRect(TRect& Rect);
    virtual void DoEnter();
    virtual void DoExit();
    virtual bool DoKeyDown(TMessage& Message);
    virtual bool DoKeyPress(TMessage& Message);
    virtual bool DoKeyUp(TMessage& Message);
    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(QChar& Key);
    // Paints the client area on the device context: the control's own painting, then the
    // windowless children.
    virtual void PaintWindow(HDC DC);
    void PaintControls(HDC DC);
    // The painting of the frame that the default WM_NCPAINT does: border, bevels and
    // scroll bars.
    void PaintDefaultFrame(HDC DC);

    void Dispatch(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;
    virtual void WMNCCalcSize(TMessage& Message);
    virtual void WMNCPaint(TMessage& Message);
    virtual void WMNCHitTest(TMessage& Message);
    virtual void WMNCButtonDown(TMessage& Message);
    virtual void WMPaint(TMessage& Message);
    virtual void WMEraseBkgnd(TMessage& Message);
    virtual void WMSetFocus(TMessage& Message);
    virtual void WMKillFocus(TMessage& Message);
    virtual void WMKeyDown(TMessage& Message);
    virtual void WMKeyUp(TMessage& Message);
    virtual void WMChar(TMessage& Message);
    virtual void CNKeyDown(TMessage& Message);
    virtual void CNChar(TMessage& Message);
    virtual void CMDialogKey(TMessage& Message);
    virtual void CMDialogChar(TMessage& Message);
    virtual void CMChildKey(TMessage& Message);
    virtual void CMEnter(TMessage& Message);
    virtual void CMExit(TMessage& Message);
    virtual void CMFocusChanged(TMessage& Message);
    void CMEnabledChanged(TMessage& Message) override;
    void CMVisibleChanged(TMessage& Message) override;
    void CMColorChanged(TMessage& Message) override;
    // Repaints and passes the message to every child.
    void CMSysColorChange(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;
    void WMMouseMove(TMessage& Message) override;
    void WMButtonDown(TMessage& Message, TMouseButton Button, bool Double) override;
    void WMButtonUp(TMessage& Message, TMouseButton Button) override;
    void WMSize(TMessage& Message) override;
    void UpdateBoundsRect(int ALeft, int ATop, int AWidth, int AHeight) override;

    // Puts a Qt widget of its own (an edit line, a text editor) over the whole client
    // area. Its keys pass the control's key handling first (CN_KEYDOWN, KeyPreview,
    // OnKeyDown, OnKeyPress) and reach it only when nobody ate them; its focus is the
    // control's focus. The control owns it; made again with the window.
    void HostWidget(QWidget* Inner);
    QWidget* HostedWidget() const;
    // A part that the hosted widget made later (a combo box's edit line) takes the same way.
    void HostPart(QWidget* Part);
    // Made after each window: the place to make the hosted widget.
    virtual void CreateHostedWidget() {}

    // The style of the window as made; ShowScrollBar changes the scroll-bar bits.
    DWORD WindowStyle() const { return style_; }
    DWORD WindowExStyle() const { return exStyle_; }

private:
    friend class TControl;
    friend class TCustomForm;
    friend struct WinWidgetAccess;
    friend struct HostAccess;
    friend int SetScrollInfo(HWND, int, const SCROLLINFO*, bool);
    friend bool GetScrollInfo(HWND, int, SCROLLINFO*);
    friend bool ShowScrollBar(HWND, int, bool);
    friend bool EnableScrollBar(HWND, int, UINT);
    friend UINT ScrollBarDisabledArrows(HWND, int);
    friend HDC GetWindowDC(HWND);
    friend HWND SetParent(HWND, HWND);
    friend HDC GetDC(HWND);
    friend struct ImeAccess;
    friend int ReleaseDC(HWND, HDC);
    friend bool SetLayeredWindowAttributes(HWND, TColor, BYTE, DWORD);
    friend class TControlCanvas;
    bool DoKeyEvent(TMessage& Message, bool (TWinControl::*Preview)(TMessage&),
                    void (TWinControl::*Handler)(WORD&, TShiftState));
    void AlignChildren(TControl* AControl);
    void DoAlign(TAlign AAlign, TControl* AControl, TRect& Rect);
    void ApplyAnchors();
    void PlaceWidgets();
    void ApplyTopLevelStyle();
    bool IsControlMouseMsg(TMessage& Message);
    void TrackMouseControl(TControl* Control);
    void ScrollBarMouse(int Bar, const TPoint& WindowPos, bool Down, bool Up);
    void RepeatScroll();
    TRect ScrollBarRect(int Bar) const;

    struct Impl;
    std::unique_ptr<Impl> d_;
    QList<TControl*> controls_;
    HWND handle_ = 0;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    UINT classStyle_ = 0;
    int alignLevel_ = 0;
    bool aligning_ = false;
    std::unique_ptr<TMargins> padding_;
    bool tabStop_ = false;
    TBorderStyle borderStyle_ = bsNone;
    int borderWidth_ = 0;
    TRect ncClient_;
    TControl* mouseControl_ = nullptr;
    TControl* captureControl_ = nullptr;
};

// A canvas bound to a control: it draws on the control's paint in progress (its own
// window's, or its parent's for a windowless control) and has no painter outside one.
class TControlCanvas : public TCanvas {
public:
    TControlCanvas();
    explicit TControlCanvas(TControl* Control);
    ~TControlCanvas() override;
    TControl* GetControl() const { return control_; }
    // Called when a paint ends: every control canvas lent its painter gives it back.
    static void PaintEnded(HDC DC);
    void SetControl(TControl* Value);

protected:
    void CreateHandle() override;

private:
    TControl* control_ = nullptr;
};

// A windowed control that paints itself on its Canvas in Paint.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas* Canvas() const { return canvas_.get(); }
    TNotifyEvent OnPaint;

protected:
    void PaintWindow(HDC DC) override;
    void Paint() override;

private:
    std::unique_ptr<TCanvas> canvas_;
};

// Runs work that Qt started (an input event, a timer, a signal) so that no exception
// leaves it: one that escapes goes to the application's exception handler.
void RunGuarded(TObject* Sender, const std::function<void()>& Work);

// Window scroll bars of a control's window, in its non-client area.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
bool ShowScrollBar(HWND hwnd, int bar, bool show);
// Turns the arrows of a window scroll bar (SB_HORZ, SB_VERT or SB_BOTH) off and on: a bar
// with both off is drawn without its thumb and ignores the mouse. False when nothing
// changed.
constexpr UINT ESB_ENABLE_BOTH = 0x0000;
constexpr UINT ESB_DISABLE_LTUP = 0x0001;
constexpr UINT ESB_DISABLE_RTDN = 0x0002;
constexpr UINT ESB_DISABLE_BOTH = 0x0003;
bool EnableScrollBar(HWND hwnd, int bar, UINT Arrows);
// The ESB_DISABLE_* bits of one bar now.
UINT ScrollBarDisabledArrows(HWND hwnd, int bar);
int GetScrollPos(HWND hwnd, int bar);
// The first row of a list of Count rows, Page of them shown, after the WM_VSCROLL (or
// WM_HSCROLL) with this wParam: lines, pages, the thumb's position, the ends. Not clamped.
int ScrolledPosition(WPARAM WParam, int Current, int Page, int Count);
// The vertical window scroll bar of a list of Count rows that shows Page of them from Pos.
void SetVerticalScroll(HWND hwnd, int Count, int Page, int Pos);
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw);

// Window state by handle is the window layer's (win::ShowWindow, win::EnableWindow,
// win::SetWindowPos, win::MoveWindow): the request reaches the control of the window,
// which shows (SW_SHOWNA and SW_SHOWNOACTIVATE without activating it), minimises,
// enables or moves itself.
using win::HWND_BOTTOM;
using win::HWND_NOTOPMOST;
using win::HWND_TOP;
using win::HWND_TOPMOST;
using win::SWP_FRAMECHANGED;
using win::SWP_HIDEWINDOW;
using win::SWP_NOACTIVATE;
using win::SWP_NOMOVE;
using win::SWP_NOREDRAW;
using win::SWP_NOSIZE;
using win::SWP_NOZORDER;
using win::SWP_SHOWWINDOW;

// The opacity of a top-level window made with WS_EX_LAYERED (LWA_ALPHA: Alpha of 255);
// with LWA_COLORKEY the pixels of Key in what the window shows now are cut out of its
// shape (it is drawn again for that), without it the whole window shows. False for any
// other window.
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
bool SetLayeredWindowAttributes(HWND hwnd, TColor Key, BYTE Alpha, DWORD Flags);

// Points between a window's client area and the screen, or another window's client
// area (MapWindowPoints answers the offset, x in the low and y in the high word).
bool ClientToScreen(HWND hwnd, TPoint* Point);
bool ScreenToClient(HWND hwnd, TPoint* Point);
int MapWindowPoints(HWND From, HWND To, TPoint* Points, int Count);
bool GetCursorPos(TPoint* Point);
// The mouse held for one window of the program until released.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// A device context for drawing on a window's client area outside a paint, as a drag
// line over the window is drawn: the drawing lands on a picture of the window shown above
// it, which goes away at the ReleaseDC that leaves it as the window is (an inverted line
// drawn twice). During the window's own paint it is that paint's context.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC DC);

// The device context of a window's frame while its WM_NCPAINT runs (0 otherwise).
HDC GetWindowDC(HWND hwnd);
// A window of this process, or a top-level window of another program of the session as
// its class library last placed it.
bool GetWindowRect(HWND hwnd, TRect* rect);
// Tells the window manager that a top-level window belongs to a window of another program
// of the session, as a dialog to its owner (it stays above that window); 0 lifts it.
// False when hwnd is no control's window.
bool SetForeignOwner(HWND hwnd, HWND owner);
bool GetClientRect(HWND hwnd, TRect* rect);
bool InvalidateRect(HWND hwnd, const TRect* rect, bool erase);
// Attaches a control's live child window to another control's window, the window and
// the page it shows kept: the control's parent control is not changed (the caller has
// done that without letting the window go). Returns the old parent window; 0 when either
// handle is no control's window.
HWND SetParent(HWND Child, HWND NewParent);
bool UpdateWindow(HWND hwnd);

// Files dropped on a window that accepts them: WM_DROPFILES carries the drop as wParam;
// its receiver reads it and frees it with DragFinish.
using HDROP = std::uintptr_t;
HDROP NewDrop(const QStringList& Files, const TPoint& Point);
// The number of files for iFile 0xFFFFFFFF; otherwise the length of file iFile (0 when
// there is none), which goes to *File when given.
UINT DragQueryFile(HDROP Drop, UINT iFile, QString* File);
bool DragQueryPoint(HDROP Drop, TPoint* Point);
void DragFinish(HDROP Drop);
void DragAcceptFiles(HWND hwnd, bool Accept);

// A window's drop target, the other way to take files dropped from the desktop: while one
// is registered, drags over the window are offered to it, and a drop hands it the files
// as a data object in place of WM_DROPFILES.
inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
using win::S_OK;
inline constexpr win::HRESULT S_FALSE = 1;
inline constexpr win::HRESULT DRAGDROP_E_NOTREGISTERED = win::HRESULT(0x80040100u);
inline constexpr win::HRESULT DRAGDROP_E_ALREADYREGISTERED = win::HRESULT(0x80040101u);
inline constexpr win::HRESULT DRAGDROP_E_INVALIDHWND = win::HRESULT(0x80040102u);

class IDataObject {
public:
    // The dragged files as a drop (freed with ReleaseStgMedium) for CF_HDROP; false for
    // another format or when the drag holds no local files.
    virtual bool GetData(UINT Format, HDROP* Medium) = 0;

protected:
    ~IDataObject() = default;
};
void ReleaseStgMedium(HDROP Medium);

class IDropTarget {
public:
    virtual win::HRESULT DragEnter(IDataObject* DataObject, DWORD KeyState, TPoint Point, DWORD& Effect) = 0;
    virtual win::HRESULT DragOver(DWORD KeyState, TPoint Point, DWORD& Effect) = 0;
    virtual win::HRESULT DragLeave() = 0;
    virtual win::HRESULT Drop(IDataObject* DataObject, DWORD KeyState, TPoint Point, DWORD& Effect) = 0;

protected:
    ~IDropTarget() = default;
};
// For windows of the class library; one target per window.
win::HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* Target);
win::HRESULT RevokeDragDrop(HWND hwnd);

// The caret of the thread: one at a time, owned by a window of the class library, drawn
// inverted over the window's client area and blinking while shown. A new caret is
// hidden; ShowCaret and HideCaret count. Width or height 0 take the system's (1 pixel).
bool CreateCaret(HWND Window, std::uintptr_t Bitmap, int Width, int Height);
bool DestroyCaret();
bool ShowCaret(HWND Window);
bool HideCaret(HWND Window);
bool SetCaretPos(int X, int Y);
bool GetCaretPos(TPoint* Point);
UINT GetCaretBlinkTime();
// Whether the caret is on screen in this moment (shown and in the lit half of a blink).
bool CaretLit();

// The longest time between the two clicks of a double click, in milliseconds.
UINT GetDoubleClickTime();

// The control under a point of the screen, and the windowed control of a handle.
TWinControl* FindControl(HWND Handle);
TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled);

// The object that travels in a drag: the dragged control and where it is.
class TDragObject : public TPersistent {
public:
    explicit TDragObject(TControl* Control) : Control(Control) {}
    TControl* Control;
    TPoint DragPos;
    TControl* DragTarget = nullptr;
    bool Dropped = false;
};

} // namespace vcl
