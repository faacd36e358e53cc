/*
 * Runs a Windows-style control tree on Qt widgets. Qt events become window messages that pass
 * through a control's WndProc and Dispatch to virtual handlers and then to the assigned event
 * handlers. A windowed control has a frame widget for borders and scroll bars and, inside it, a
 * client widget that holds its children; windowless controls get painting and mouse input from
 * their parent. Size changes go from SetBounds to the widgets, the non-client calculation, and
 * then anchors and alignment, with flags against re-entry. Handles lead back to controls through a
 * registry that the free functions share, and windows are made parent first and destroyed children
 * first.
 */
#include "VclControls.h"

#include "VclForms.h"
#include "VclGraphUtil.h"
#include "VclImm.h"
#include "VclMenus.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QSet>
#include <QStringView>
#include <QStyleHints>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace vcl {

namespace {

// Maps a window handle to its control. CreateWindowHandle adds the entry after the window layer
// has returned, and DestroyWnd removes it, so FindControl gives null for a handle whose window is
// still being created.
QHash<HWND, TWinControl*>& Registry()
{
    static QHash<HWND, TWinControl*> registry;
    return registry;
}

// Key states: bit 0x80 down, bit 0x01 toggled.
std::array<unsigned char, 256>& KeyStates()
{
    // Zero-filled on first use, so every key starts up and untoggled. The array has one entry per
    // virtual key code from 0 to 255; code taking a key number from outside must check that range
    // first.
    static std::array<unsigned char, 256> states{};
    return states;
}

// Overwrites the generic Shift, Ctrl and Alt entries with what the Qt event reports. A modifier
// released while another program had the keyboard is thereby corrected at the next event. Key
// handlers call this before they record the event's own key, so that key's transition has the last
// word.
void NoteModifiers(Qt::KeyboardModifiers m)
{
    SetKeyDown(VK_SHIFT, (m & Qt::ShiftModifier) != 0);
    SetKeyDown(VK_CONTROL, (m & Qt::ControlModifier) != 0);
    SetKeyDown(VK_MENU, (m & Qt::AltModifier) != 0);
}

// Brings the table in line with the buttons still held after the event. On a release Qt no longer
// lists the released button, so its entry goes up here without a separate call.
void NoteButtons(Qt::MouseButtons b)
{
    SetKeyDown(VK_LBUTTON, (b & Qt::LeftButton) != 0);
    SetKeyDown(VK_RBUTTON, (b & Qt::RightButton) != 0);
    SetKeyDown(VK_MBUTTON, (b & Qt::MiddleButton) != 0);
}

// Builds the wParam mask of a mouse message. The mask has no bit for Alt, which is why
// KeysToShiftState looks Alt up in the key table instead.
WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m)
{
    WPARAM k = 0;
    if (b & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (b & Qt::RightButton)
        k |= MK_RBUTTON;
    if (b & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (m & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (m & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Translates a Qt key into a virtual key code. Zero means there is no code for it: the callers
// then skip the key message, though any text the event carries can still be delivered as
// characters.
WORD VirtualKey(const QKeyEvent* e)
{
    const int k = e->key();
    const bool pad = (e->modifiers() & Qt::KeypadModifier) != 0;
    // Qt gives a letter key the same code with and without Shift, and the result is the upper-case
    // letter. Key_C, for example, gives 'A' + 2 = 'C'.
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return WORD('A' + (k - Qt::Key_A));
    // The keypad flag separates two physical keys with one Qt code: 5 on the keypad gives
    // VK_NUMPAD0 + 5, while 5 in the top row gives the character code '5'.
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return pad ? WORD(VK_NUMPAD0 + (k - Qt::Key_0)) : WORD('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return WORD(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. Both become VK_TAB, and the direction is then told
    // by the Shift state.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Help: return VK_HELP;
    // Away from the keypad the asterisk is reported as the 8 key, where it sits on a US keyboard.
    case Qt::Key_Asterisk: return pad ? VK_MULTIPLY : WORD('8');
    case Qt::Key_Plus: return pad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return pad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Period: return pad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return pad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Semicolon: return VK_OEM_1;
    case Qt::Key_QuoteLeft: return VK_OEM_3;
    case Qt::Key_BracketLeft: return VK_OEM_4;
    case Qt::Key_Backslash: return VK_OEM_5;
    case Qt::Key_BracketRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: return VK_OEM_7;
    default: return 0;
    }
}

// Packs the lParam of a key message: repeat count 1 in the low word, the low byte of the scan code
// from bit 16, Alt in bit 29, previously down in bit 30 and release in bit 31. Scan code 0x1E
// gives 0x001E0001 when first pressed and 0xC01E0001 when released without Alt.
LPARAM KeyData(const QKeyEvent* e, bool up)
{
    LPARAM data = 1 | LPARAM((e->nativeScanCode() & 0xFF) << 16);
    if (e->modifiers() & Qt::AltModifier)
        data |= LPARAM(1) << 29;
    // Bit 30 says the key was already down before this message, which holds for a repeat and for a
    // release alike.
    if (e->isAutoRepeat() || up)
        data |= LPARAM(1) << 30;
    if (up)
        data |= LPARAM(1) << 31;
    return data;
}

// The standard frame that the window style reserves: border, client edge.
int StyleInset(DWORD style, DWORD exStyle)
{
    // One of the three outer borders applies, the thick frame first, and the edges of the extended
    // style add to it. WS_BORDER with WS_EX_CLIENTEDGE gives 1 + 2 = 3 pixels on each side. The
    // non-client calculation and ScrollBarRect both use this number, so they agree on where the
    // bars lie.
    int inset = 0;
    if (style & WS_THICKFRAME)
        inset += 4;
    else if ((style & WS_DLGFRAME) && !(style & WS_BORDER))
        inset += 3;
    else if (style & WS_BORDER)
        inset += 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        inset += 2;
    if (exStyle & WS_EX_STATICEDGE)
        inset += 1;
    return inset;
}

QColor Q(TColor c)
{
    return ColorToQColor(c);
}

// A sunken or raised edge: one ring (the bevels) or two (client edges and buttons).
void PaintEdge(QPainter& p, TRect r, bool raised, int rings)
{
    // A temporary canvas lends DrawEdge the painter. The handle is taken away again before the
    // canvas is destroyed, so the canvas does not go out of scope while attached to a painter that
    // belongs to the caller.
    TCanvas canvas;
    canvas.SetHandle(&p);
    const std::uint32_t edge = rings > 1 ? (raised ? EDGE_RAISED : EDGE_SUNKEN) : (raised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER);
    DrawEdge(&canvas, r, edge, BF_RECT);
    canvas.SetHandle(nullptr);
}

// Draws a triangle from four strips of 1, 3, 5 and 7 pixels around the middle of the box. With the
// centre at (8, 8) an up arrow starts with one pixel at row 6 and ends at row 9 with columns 5 to
// 11.
void PaintArrow(QPainter& p, const TRect& box, int direction, bool enabled)
{
    // direction: 0 up, 1 down, 2 left, 3 right
    const int cx = box.Left + box.Width() / 2;
    const int cy = box.Top + box.Height() / 2;
    const QColor c = Q(enabled ? clBtnText : clGrayText);
    for (int i = 0; i < 4; ++i) {
        const int len = 2 * i + 1;
        switch (direction) {
        case 0: p.fillRect(QRect(cx - i, cy - 2 + i, len, 1), c); break;
        case 1: p.fillRect(QRect(cx - i, cy + 1 - i, len, 1), c); break;
        case 2: p.fillRect(QRect(cx - 2 + i, cy - i, 1, len), c); break;
        default: p.fillRect(QRect(cx + 1 - i, cy - i, 1, len), c); break;
        }
    }
}

// The range stops at the middle double click, so wheel messages fall outside it. They are
// therefore not handed to a windowless child by position but reach the control itself and climb
// through its parents.
bool IsMouseMessage(UINT msg)
{
    return msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Input state and system metrics

void SetKeyDown(int vk, bool down)
{
    // Codes outside the table are dropped here, so callers need not check what a key translation
    // gave them.
    if (vk < 0 || vk > 255)
        return;
    unsigned char& s = KeyStates()[std::size_t(vk)];
    // The toggle bit flips on the change from up to down and not on auto-repeat. Starting from
    // 0x00, a press gives 0x81, a repeat leaves 0x81, the release gives 0x01 and the next press
    // 0x80.
    if (down && !(s & 0x80))
        s ^= 0x01;
    s = (s & 0x01) | (down ? 0x80 : 0);
}

// Lifts every key but keeps the toggle bits, so a lock key stays on or off as it was.
void ReleaseAllKeys()
{
    for (unsigned char& s : KeyStates())
        s &= 0x01;
}

// The down state goes into the top bit, which makes the SHORT negative; that is why callers test
// for a result below zero. A code outside 0 to 255 reads as up and untoggled.
SHORT GetKeyState(int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    auto down = [](int k) { return (KeyStates()[std::size_t(k)] & 0x80) != 0; };
    bool isDown = down(vk);
    // A generic modifier also counts as down when its left or right variant was recorded on its
    // own. The toggle bit below still comes from the generic entry.
    if (vk == VK_SHIFT)
        isDown = isDown || down(VK_LSHIFT) || down(VK_RSHIFT);
    else if (vk == VK_CONTROL)
        isDown = isDown || down(VK_LCONTROL) || down(VK_RCONTROL);
    else if (vk == VK_MENU)
        isDown = isDown || down(VK_LMENU) || down(VK_RMENU);
    return SHORT((isDown ? 0x8000 : 0) | (KeyStates()[std::size_t(vk)] & 0x01));
}

// Keeps the down bit and drops the toggle bit. It reads the same table as GetKeyState, so it tells
// the state as of the last event handled, not that of the keyboard at this instant.
SHORT GetAsyncKeyState(int vk)
{
    return SHORT(GetKeyState(vk) & SHORT(0x8000));
}

// Finds the key for a character on a US layout: the virtual key in the low byte, with 0x100 added
// when Shift is needed. 'a' gives 0x41, 'A' gives 0x141, and '%', at index 5 of the shifted
// digits, gives 0x135. Characters without a key give -1.
SHORT VkKeyScan(QChar Ch)
{
    const char16_t c = Ch.unicode();
    if (c >= u'A' && c <= u'Z')
        return SHORT(0x100 | c);
    if (c >= u'a' && c <= u'z')
        return SHORT(c - u'a' + u'A');
    if (c >= u'0' && c <= u'9')
        return SHORT(c);
    // The shifted digits, from 0 to 9.
    const int digit = QStringView(u")!@#$%^&*(").indexOf(Ch);
    if (digit >= 0)
        return SHORT(0x100 | ('0' + digit));
    static constexpr struct {
        char16_t plain;
        char16_t shifted;
        WORD vk;
    } keys[] = {
        {u' ', 0, VK_SPACE},          {u';', u':', VK_OEM_1},      {u'=', u'+', VK_OEM_PLUS},
        {u',', u'<', VK_OEM_COMMA},   {u'-', u'_', VK_OEM_MINUS},  {u'.', u'>', VK_OEM_PERIOD},
        {u'/', u'?', VK_OEM_2},       {u'`', u'~', VK_OEM_3},      {u'[', u'{', VK_OEM_4},
        {u'\\', u'|', VK_OEM_5},     {u']', u'}', VK_OEM_6},      {u'\'', u'"', VK_OEM_7},
    };
    for (const auto& key : keys) {
        if (c == key.plain)
            return SHORT(key.vk);
        // Space has no shifted character and holds 0 there. Without the first test a null
        // character would match that entry and be reported as Shift+Space.
        if (key.shifted && c == key.shifted)
            return SHORT(0x100 | key.vk);
    }
    return -1;
}

// Apart from the screen size and the monitor count, which come from Screen, these are fixed pixel
// sizes that do not follow the Qt style. The layout code relies on them: the scroll-bar width of
// 17 is also the arrow length used in Geometry, so the two must change together. An index not
// listed gives 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        TRect r = Screen->BoundsRect();
        return index == SM_CXSCREEN ? r.Width() : r.Height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CMONITORS: return Screen->MonitorCount();
    default: return 0;
    }
}

// Key data carries Alt in bit 29 but nothing about Shift or Ctrl, so those two are read from the
// key table. The table must be up to date when the message is sent.
TShiftState KeyDataToShiftState(LPARAM KeyData)
{
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0)
        s |= ssCtrl;
    if (KeyData & (LPARAM(1) << 29))
        s |= ssAlt;
    return s;
}

TShiftState KeysToShiftState(WPARAM Keys)
{
    TShiftState s = 0;
    if (Keys & MK_SHIFT)
        s |= ssShift;
    if (Keys & MK_CONTROL)
        s |= ssCtrl;
    if (Keys & MK_LBUTTON)
        s |= ssLeft;
    if (Keys & MK_RBUTTON)
        s |= ssRight;
    if (Keys & MK_MBUTTON)
        s |= ssMiddle;
    // The mouse key mask has no Alt bit, so Alt is taken from the key table.
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

// ---------------------------------------------------------------------------------------
// The widgets of a windowed control: the frame covers the whole window and paints the
// non-client area; the client widget covers the client area and holds the children.

namespace {

// The thread's caret (the class library's windows live on the main thread).
struct CaretState {
    // Zero means that there is no caret; the caret functions test this first.
    HWND window = 0;
    // In coordinates of the window's client widget, the same that PaintCaret draws in.
    QRect rect;
    // Counts hides not yet undone, and the caret is drawn only at 0. It starts at 1, so a new
    // caret stays unseen until ShowCaret is called.
    int hidden = 1;
    // The phase of the blinking: the timer flips it, and showing or moving the caret sets it back
    // to true.
    bool lit = true;
    // Made by the first CreateCaret and used again by later ones; DestroyCaret stops it but keeps
    // it.
    QTimer* blink = nullptr;
};
CaretState caret;

// Asks for a repaint of the caret's rectangle and draws nothing itself. Code that moves the caret
// has to call it before and after the change, because the place the caret left needs repainting
// too.
void UpdateCaretArea()
{
    if (TWinControl* c = FindControl(caret.window); c && c->PaintWidget())
        c->PaintWidget()->update(caret.rect);
}

void PaintCaret(HWND window, QPainter& p)
{
    if (window == 0 || window != caret.window || caret.hidden > 0 || !caret.lit)
        return;
    p.save();
    // Combining white with the picture by exclusive-or inverts every pixel, so the caret stands
    // out on light and dark ground alike. Nothing has to be undone: each paint draws the ground
    // afresh before the caret.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(caret.rect, Qt::white);
    p.restore();
}

} // namespace

struct WinWidgetAccess;

// The outer widget of a window. It paints the ring around the client area and takes the mouse
// there, and for a top-level window it also hears of moves, resizes, closing and activation. It
// refuses the keyboard focus, which belongs to the client widget inside it.
class FrameWidget final : public QWidget {
public:
    FrameWidget(TWinControl* owner, QWidget* parent) : QWidget(parent), owner(owner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }
    // Set to null by DestroyWnd before the widget is deleted. The event handlers test it, so
    // events that arrive during the deletion do not reach the control.
    TWinControl* owner;
    // True while the control itself sets the geometry. The move and resize events that follow from
    // this must not call SetBounds again with numbers the control has just given out.
    bool placing = false;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

static void ApplyForeignOwner(TWinControl* c);

// The inner widget that stands for the client area. It turns Qt's mouse, key, focus, drop and
// input method events into messages for the owner and is the Qt parent of the frames of the child
// windows.
class ClientWidget final : public QWidget {
public:
    ClientWidget(TWinControl* owner, QWidget* parent) : QWidget(parent), owner(owner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }
    TWinControl* owner;

protected:
    bool event(QEvent* e) override;
    // Refuses Qt's own focus walk. The next control is chosen by FindNextControl, which follows
    // the tab stops of the control tree.
    bool focusNextPrevChild(bool) override { return false; }
    void paintEvent(QPaintEvent*) override;
    // The second argument is 0 for a press, 1 for a release, 2 for a double click and 3 for a
    // move. The first three are also column numbers in the message tables, so the values cannot be
    // changed alone.
    void mousePressEvent(QMouseEvent* e) override { Mouse(e, 0); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, 1); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, 2); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, 3); }
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override { Key(e, false); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(e, true); }
    void focusInEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void Mouse(QMouseEvent* e, int kind);
    void Key(QKeyEvent* e, bool up);
};

class HostFilter;

// The picture of a window that drawing outside a paint lands on.
class OverlayWidget final : public QWidget {
public:
    explicit OverlayWidget(QWidget* parent) : QWidget(parent)
    {
        // Lets clicks pass through to the client widget below; otherwise the window would stop
        // answering the mouse wherever the picture covers it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QImage image;
    // The window as it looked when the overlay was made. ReleaseDC compares the image with it to
    // learn whether anything was drawn.
    QImage snapshot;
    // Exists between GetDC and ReleaseDC. It is declared after the image, so it is destroyed first
    // and does not outlive the image it paints on.
    std::unique_ptr<QPainter> painter;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, image);
    }
};

// The Qt side of a windowed control, kept apart from the class itself. The widget pointers are
// QPointers because Qt deletes child widgets together with their parent: deleting the frame also
// clears the pointers to the client and to whatever the client held.
struct TWinControl::Impl {
    QPointer<FrameWidget> frame;
    QPointer<ClientWidget> client;
    QPointer<QWidget> hosted;
    // Made by the first HostWidget call that finds a client widget, and deleted in DestroyWnd.
    HostFilter* filter = nullptr;
    // Set by WMKeyDown and WMChar when a handler took the key. HostAccess clears it before it
    // sends a message and reads it afterwards, since it does not go by the result of the send.
    bool keyEaten = false;
    // True while a changed character is sent on to the hosted widget. The event filter sees that
    // event as well and must let it through instead of treating it as a new key.
    bool replaying = false;
    // The character as the handlers left it, stored by WMChar so that HostAccess can tell a
    // changed character from an untouched one.
    char16_t lastChar = 0;
    // Where the mouse last was over the client area, for WM_SETCURSOR.
    TPoint lastMouse;
    // The painter of the frame, set only while PaintFrame runs. When it is null, WM_NCPAINT is a
    // request to repaint rather than a call to draw.
    HDC ncDC = nullptr;
    // The painter of the client area, set only while PaintClient runs. GetDC and the control
    // canvases borrow it during that time.
    HDC clientDC = nullptr;
    QPointer<OverlayWidget> overlay;
    // The input method of the window.
    struct Ime {
        bool enabled = true;
        bool open = true;
        // The conversion and sentence modes are stored and handed back to callers; they do not
        // change how Qt's input method behaves.
        DWORD conversion = 0;
        DWORD sentence = 0;
        bool composing = false;
        bool hasPos = false;
        TPoint pos;
        bool hasFont = false;
        QFont font;
    } ime;
    // Indexed directly by SB_HORZ and SB_VERT, so functions that take a bar number must turn away
    // other values before they use it.
    SCROLLINFO bars[2];
    // The arrows of each bar turned off by EnableScrollBar (ESB_DISABLE_* bits).
    UINT disabledArrows[2] = {0, 0};
    bool acceptFiles = false;
    // The left button went down in the client area and a button is still held: the
    // control holds the mouse (its capture), so moves and the release are its client's
    // wherever they are.
    bool clientPress = false;
    // A scroll-bar drag in progress: the bar (-1 none), the part pressed and the thumb.
    int dragBar = -1;
    // The scroll code of the arrow or track part that was pressed; RepeatScroll sends it again
    // while the mouse stays on that part.
    WORD dragCode = SB_ENDSCROLL;
    // The distance from the start of the thumb to the point where it was caught. Taking it off
    // while dragging keeps the thumb from jumping under the mouse.
    int dragOffset = 0;
    bool trackingThumb = false;
    // A held arrow or track part repeats, as the system's scroll bars do.
    TPoint dragPoint;
    std::unique_ptr<QTimer> repeat;
    // The window of another program this top-level window belongs to, and the stand-in
    // of its X window that the transient hint names.
    HWND foreignOwner = 0;
    QPointer<QWindow> foreignWindow;
};

// Sends through the window's procedure when there is a window (so that a procedure set
// by SetWindowProc sees it), else straight to WndProc.
static LRESULT Send(TWinControl* c, UINT msg, WPARAM w, LPARAM l)
{
    if (c->HandleAllocated())
        return win::SendMessage(c->WindowHandle(), msg, w, l);
    // A control without a window still has to work out its client area, and RecalcNonClient
    // reaches WM_NCCALCSIZE this way.
    return c->Perform(msg, w, l);
}

// Gives the widget classes access to the private state of a windowed control and holds the
// painting and mouse steps that need it.
struct WinWidgetAccess {
    static TWinControl::Impl& D(TWinControl* c) { return *c->d_; }
    // A window made never to take the activation.
    static bool NoActivate(const QWidget* w)
    {
        // The cast of a null pointer gives null, so the answer for no widget at all is false.
        // changeEvent relies on that when the program has no active window.
        auto* frame = dynamic_cast<const FrameWidget*>(w);
        return frame && frame->owner && (frame->owner->exStyle_ & WS_EX_NOACTIVATE);
    }
    static void PaintFrame(TWinControl* c, QWidget* w)
    {
        const TRect client = c->ncClient_;
        // The part of the window outside the client area. It is empty for a control without border
        // and scroll bars, and then no message is sent.
        QRegion ring = QRegion(w->rect()) - QRegion(ToQRect(client));
        if (ring.isEmpty())
            return;
        QPainter p(w);
        // The clip holds the frame's drawing inside the ring, even where a handler fills the whole
        // window rectangle.
        p.setClipRegion(ring);
        // Lays the control's colour under the frame first, so a border width that no bevel or
        // scroll bar draws over is not left with old pixels.
        p.fillRect(w->rect(), Q(c->GetColor()));
        c->d_->ncDC = &p;
        Send(c, WM_NCPAINT, 1, 0);
        c->d_->ncDC = nullptr;
    }
    static void PaintClient(TWinControl* c, QWidget* w)
    {
        QPainter p(w);
        // Published before the first message, so that code which asks for a device context while
        // painting gets this painter instead of an overlay.
        c->d_->clientDC = &p;
        Send(c, WM_ERASEBKGND, WPARAM(&p), 0);
        // The background has to be erased before this: the control paints over it, and the caret
        // comes last because it inverts what is already there.
        Send(c, WM_PAINT, WPARAM(&p), 0);
        c->d_->clientDC = nullptr;
        // Control canvases may still hold the painter. They have to let go of it here, because it
        // is destroyed when this function returns.
        TControlCanvas::PaintEnded(&p);
        PaintCaret(c->WindowHandle(), p);
    }
    // Turns a mouse event on the frame into a non-client message in screen coordinates. The
    // hit-test result travels as wParam, and the button-down handler uses it to tell which scroll
    // bar was pressed.
    static void NcMouse(TWinControl* c, QMouseEvent* e, int kind)
    {
        const QPoint g = e->globalPosition().toPoint();
        const LPARAM pos = PointToLParam(g.x(), g.y());
        NoteButtons(e->buttons());
        NoteModifiers(e->modifiers());
        // While a scroll bar is being dragged, frame events go straight to it without a hit test.
        // The drag thus continues when the mouse slides off the bar.
        if (c->d_->dragBar >= 0) {
            const TPoint wp{e->position().toPoint().x(), e->position().toPoint().y()};
            c->ScrollBarMouse(c->d_->dragBar, wp, false, kind == 1);
            return;
        }
        const LRESULT hit = Send(c, WM_NCHITTEST, 0, pos);
        UINT msg = WM_NCMOUSEMOVE;
        if (kind != 3) {
            const int b = e->button() == Qt::RightButton ? 1 : e->button() == Qt::MiddleButton ? 2 : 0;
            // Rows are the left, right and middle button, columns the press, release and double
            // click. A right double click reads table[1][2].
            static const UINT table[3][3] = {{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK},
                                             {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK},
                                             {WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK}};
            msg = table[b][kind];
        }
        Send(c, msg, WPARAM(hit), pos);
    }
    static void ClientMouse(TWinControl* c, QMouseEvent* e, int kind)
    {
        NoteButtons(e->buttons());
        NoteModifiers(e->modifiers());
        const QPoint lp = e->position().toPoint();
        const QPoint g = e->globalPosition().toPoint();
        // The window is asked where the point lies, as for every mouse message.
        const LRESULT hit = Send(c, WM_NCHITTEST, 0, PointToLParam(g.x(), g.y()));
        // Worked out before the next step clears clientPress, so the release that ends the press
        // still counts as captured and goes to the client area.
        const bool captured = c->d_->clientPress && (kind == 1 || kind == 3) && (c->ControlStyle & csCaptureMouse);
        if (kind == 1 && e->buttons() == Qt::NoButton)
            c->d_->clientPress = false;
        // A control may answer the hit test with a non-client part even inside its client widget;
        // the event is then sent as a non-client message. With the mouse held by the control this
        // is skipped, and a drag that strays over such a part stays with the client.
        if (!captured && hit != HTCLIENT && hit != HTNOWHERE && hit != HTTRANSPARENT) {
            NcMouse(c, e, kind);
            return;
        }
        if ((kind == 0 || kind == 2) && e->button() == Qt::LeftButton)
            c->d_->clientPress = true;
        // A window whose class takes no double clicks hears a second press as a press.
        if (kind == 2 && !(c->classStyle_ & CS_DBLCLKS))
            kind = 0;
        UINT msg = WM_MOUSEMOVE;
        // Must be stored before WM_SETCURSOR is sent, because the default handler looks up the
        // windowless child under this point to choose its cursor.
        c->d_->lastMouse = Point(lp.x(), lp.y());
        if (kind == 3)
            Send(c, WM_SETCURSOR, WPARAM(c->WindowHandle()), LPARAM(win::MAKELONG(WORD(hit), WORD(msg))));
        if (kind != 3) {
            const int b = e->button() == Qt::RightButton ? 1 : e->button() == Qt::MiddleButton ? 2 : 0;
            static const UINT table[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                             {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                             {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
            msg = table[b][kind];
        }
        // Client messages carry client coordinates, unlike the screen coordinates of the hit test
        // and the non-client messages.
        win::MSG m{c->WindowHandle(), msg, MouseKeys(e->buttons(), e->modifiers()), PointToLParam(lp.x(), lp.y()), 0};
        // The application looks at the message first; when it takes it, the control neither gets
        // the focus nor hears the click.
        if (Application->DoMessage(m))
            return;
        // A press focuses the control when it takes the focus by clicking.
        if (msg == WM_LBUTTONDOWN && c->GetTabStop() && c->CanFocus() && !c->Focused())
            c->SetFocus();
        // The focus has been moved by this point, so a mouse-down handler already finds its
        // control focused. The fields of m are used because the application was given that message
        // and not the separate values.
        Send(c, m.message, m.wParam, m.lParam);
    }
};

struct ImeAccess {
    // Translates one Qt input method event. The start message goes out with the first preedit
    // text, committed text follows as characters, and the end message comes once the preedit is
    // empty. When one event both commits and clears, the characters arrive before the end of the
    // composition.
    static void Event(TWinControl* c, QInputMethodEvent* e)
    {
        auto& ime = c->d_->ime;
        const HWND h = c->WindowHandle();
        if (!ime.composing && !e->preeditString().isEmpty()) {
            ime.composing = true;
            win::SendMessage(h, WM_IME_STARTCOMPOSITION, 0, 0);
        }
        // The finished text arrives as characters, as the keyboard's do.
        for (QChar ch : e->commitString()) {
            // A character handler may have closed the window. The handle is asked each time round,
            // and the rest of the text is dropped if it is gone.
            if (!win::IsWindow(h))
                return;
            win::MSG m{h, WM_CHAR, WPARAM(ch.unicode()), 1, 0};
            // The same three stages as for the keyboard: the application, then the form's chance
            // through CN_CHAR, then the window. A character taken by either of the first two is
            // not sent, and the loop goes on to the next.
            if (Application->DoMessage(m) || c->Perform(CN_CHAR, m.wParam, m.lParam) != 0)
                continue;
            win::SendMessage(h, WM_CHAR, m.wParam, m.lParam);
        }
        if (ime.composing && e->preeditString().isEmpty() && win::IsWindow(h)) {
            ime.composing = false;
            win::SendMessage(h, WM_IME_ENDCOMPOSITION, 0, 0);
        }
    }
    // Answers what the control has its own settings for. An invalid value means no answer here,
    // and the caller then asks QWidget.
    static QVariant Query(const TWinControl* c, Qt::InputMethodQuery query)
    {
        const auto& ime = c->d_->ime;
        if (query == Qt::ImEnabled)
            return ime.enabled && ime.open;
        if (query == Qt::ImCursorRectangle && ime.hasPos) {
            // The rectangle starts at the position set by ImmSetCompositionWindow and is one pixel
            // wide. Its height is that of the composition font if one was set, else of the
            // control's font.
            const int h = ime.hasFont ? QFontMetrics(ime.font).height() : QFontMetrics(c->Font()->ToQFont()).height();
            return QRect(ime.pos.X, ime.pos.Y, 1, h);
        }
        if (query == Qt::ImFont)
            return ime.hasFont ? ime.font : c->Font()->ToQFont();
        return QVariant();
    }
    // Points into the control's own state, so the result is good only while the control lives. An
    // unknown handle gives null, which the input method functions report as failure.
    static TWinControl::Impl::Ime* Of(HWND hwnd)
    {
        TWinControl* c = TWinControl::FindControl(hwnd);
        return c ? &c->d_->ime : nullptr;
    }
    // Passes the stored settings on to Qt. The input method runs when it is both enabled and open.
    // Without a client widget nothing happens here, and CreateWindowHandle applies the same
    // condition once it makes one.
    static void Apply(HWND hwnd)
    {
        TWinControl* c = TWinControl::FindControl(hwnd);
        if (!c || !c->d_->client)
            return;
        const auto& ime = c->d_->ime;
        c->d_->client->setAttribute(Qt::WA_InputMethodEnabled, ime.enabled && ime.open);
        if (QGuiApplication::inputMethod())
            QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    }
};

// The context of a window is its handle: one context a window, as the system gives by
// default.
HIMC ImmGetContext(HWND hwnd)
{
    // A window whose input method was turned off by WINNLSEnableIME gives 0, so callers must be
    // ready for having no context.
    auto* ime = ImeAccess::Of(hwnd);
    return ime && ime->enabled ? HIMC(hwnd) : 0;
}

bool ImmReleaseContext(HWND hwnd, HIMC Context)
{
    // There is nothing to free, since the context is the window handle itself. The answer only
    // says whether the two belong together.
    return Context && HIMC(hwnd) == Context;
}

bool ImmGetOpenStatus(HIMC Context)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    return ime && ime->open;
}

bool ImmSetOpenStatus(HIMC Context, bool Open)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    if (!ime)
        return false;
    ime->open = Open;
    ImeAccess::Apply(HWND(Context));
    return true;
}

bool ImmGetConversionStatus(HIMC Context, DWORD* Conversion, DWORD* Sentence)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    if (!ime)
        return false;
    // Either pointer may be null when the caller wants just one of the two modes.
    if (Conversion)
        *Conversion = ime->conversion;
    if (Sentence)
        *Sentence = ime->sentence;
    return true;
}

bool ImmSetConversionStatus(HIMC Context, DWORD Conversion, DWORD Sentence)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    if (!ime)
        return false;
    ime->conversion = Conversion;
    ime->sentence = Sentence;
    return true;
}

bool ImmSetCompositionFont(HIMC Context, const TLogFont* Font)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    if (!ime || !Font)
        return false;
    ime->font = LogFontToQFont(*Font);
    ime->hasFont = true;
    ImeAccess::Apply(HWND(Context));
    return true;
}

bool ImmSetCompositionWindow(HIMC Context, const COMPOSITIONFORM* Form)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    if (!ime || !Form)
        return false;
    // Any style other than the default sets a position of its own. With the default style the
    // stored point is ignored, and Qt falls back on its own cursor rectangle.
    ime->hasPos = Form->dwStyle != CFS_DEFAULT;
    ime->pos = Form->ptCurrentPos;
    ImeAccess::Apply(HWND(Context));
    return true;
}

bool ImmGetCompositionWindow(HIMC Context, COMPOSITIONFORM* Form)
{
    auto* ime = ImeAccess::Of(HWND(Context));
    if (!ime || !Form)
        return false;
    // The style itself is not stored, so a window set with any other positioned style reads back
    // as CFS_POINT.
    Form->dwStyle = ime->hasPos ? CFS_POINT : CFS_DEFAULT;
    Form->ptCurrentPos = ime->pos;
    return true;
}

bool WINNLSEnableIME(HWND hwnd, bool Enable)
{
    auto* ime = ImeAccess::Of(hwnd);
    if (!ime)
        return false;
    // Gives back the former setting and not a success flag: false can mean that the input method
    // was off or that there is no such window.
    const bool was = ime->enabled;
    ime->enabled = Enable;
    ImeAccess::Apply(hwnd);
    return was;
}

void FrameWidget::paintEvent(QPaintEvent*)
{
    if (owner)
        WinWidgetAccess::PaintFrame(owner, this);
}

void FrameWidget::mousePressEvent(QMouseEvent* e)
{
    if (owner)
        WinWidgetAccess::NcMouse(owner, e, 0);
}

void FrameWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (owner)
        WinWidgetAccess::NcMouse(owner, e, 1);
}

void FrameWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (owner)
        WinWidgetAccess::NcMouse(owner, e, 2);
}

void FrameWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (owner)
        WinWidgetAccess::NcMouse(owner, e, 3);
}

void FrameWidget::closeEvent(QCloseEvent* e)
{
    // The window manager's close button asks the window, as WM_CLOSE does.
    e->ignore();
    if (owner)
        Send(owner, WM_CLOSE, 0, 0);
}

// Only an X display has windows another program can name.
static bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The window layer keeps where a top-level window stands, for other programs to read.
static void PublishFrame(FrameWidget* w)
{
    TWinControl* c = w->owner;
    // A child window has no place of its own on the desktop, and without a handle there is nothing
    // to publish under.
    if (!c || !w->isWindow() || !c->HandleAllocated())
        return;
    TRect r;
    if (!GetWindowRect(c->WindowHandle(), &r))
        return;
    // internalWinId does not force a native window into being; it gives 0 while there is none.
    // Away from X11 the number is left at 0 as well.
    const std::uint32_t native = OnX11() ? std::uint32_t(w->internalWinId()) : 0;
    win::SetWindowFrame(c->WindowHandle(), {r.Left, r.Top, r.Width(), r.Height(), native});
}

void FrameWidget::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Carries a move made by the user or the window manager into the control. The control keeps
    // its own size here, since a new size is told by the resize event.
    if (TWinControl* c = owner; c && isWindow() && !placing) {
        const QRect g = geometry();
        RunGuarded(c, [&] { c->SetBounds(g.x(), g.y(), c->GetWidth(), c->GetHeight()); });
    }
    // Runs for moves the control made itself too, so the published position follows either kind of
    // change.
    PublishFrame(this);
}

void FrameWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The counterpart of the move: the size comes from the widget, the position stays as the
    // control has it.
    if (TWinControl* c = owner; c && isWindow() && !placing) {
        const QRect g = geometry();
        RunGuarded(c, [&] { c->SetBounds(c->GetLeft(), c->GetTop(), g.width(), g.height()); });
    }
    PublishFrame(this);
}

void FrameWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (owner && e->type() == QEvent::ActivationChange && isWindow()) {
        // A window that never takes the activation neither gains it nor takes it from the
        // active form, whatever the platform does when it shows one (the off-screen
        // platform activates every window it shows).
        const bool noActivate =
            WinWidgetAccess::NoActivate(this) || (!isActiveWindow() && WinWidgetAccess::NoActivate(QApplication::activeWindow()));
        // The exception covers both directions: a window that refuses activation does not become
        // the active form, and a form that loses it to such a window is not told so. When the
        // activation goes to another program there is no active window here, and the form hears of
        // it as usual.
        if (auto* form = dynamic_cast<TCustomForm*>(owner); form && !noActivate)
            RunGuarded(form, [&] { form->Activated(isActiveWindow()); });
    }
    // The desktop's colours changed (the class library sets no palette of its own): a
    // top-level window hears it as Windows tells it.
    if (owner && (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) && isWindow())
        Send(owner, WM_SYSCOLORCHANGE, 0, 0);
}

bool ClientWidget::event(QEvent* e)
{
    // Tab and Backtab belong to the control's key handling, not to Qt's focus chain.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    } else if (e->type() == QEvent::ShortcutOverride) {
        e->accept(); // keys go to the control first, menus see them through CN_KEYDOWN
        return true;
    }
    return QWidget::event(e);
}

void ClientWidget::paintEvent(QPaintEvent*)
{
    if (owner)
        WinWidgetAccess::PaintClient(owner, this);
}

void ClientWidget::Mouse(QMouseEvent* e, int kind)
{
    if (owner)
        WinWidgetAccess::ClientMouse(owner, e, kind);
}

void ClientWidget::wheelEvent(QWheelEvent* e)
{
    if (!owner)
        return;
    NoteModifiers(e->modifiers());
    const QPoint g = e->globalPosition().toPoint();
    // The vertical movement wins when a device reports both; the horizontal one is used when the
    // vertical is zero.
    const int delta = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
    const UINT msg = e->angleDelta().y() ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
    // The low word holds the keys and the high word the signed distance. One notch towards the
    // user with Ctrl held is -120 and MK_CONTROL, which gives 0xFF880008. The position is in
    // screen coordinates.
    win::MSG m{owner->WindowHandle(), msg,
               MAKEWPARAM(WORD(MouseKeys(e->buttons(), e->modifiers())), WORD(std::int16_t(delta))),
               PointToLParam(g.x(), g.y()), 0};
    if (!Application->DoMessage(m))
        Send(owner, m.message, m.wParam, m.lParam);
}

void ClientWidget::Key(QKeyEvent* e, bool up)
{
    if (!owner)
        return;
    NoteModifiers(e->modifiers());
    // Zero for a key without a virtual code. Such an event is dropped only if it has no text
    // either, so characters from unusual keys still arrive.
    const WORD vk = VirtualKey(e);
    if (vk)
        SetKeyDown(vk, !up);
    if (!vk && e->text().isEmpty())
        return;
    const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
    // With Alt held the message is of the system kind, which also makes the characters that follow
    // system characters.
    const UINT msg = up ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
    TWinControl* c = owner;
    RunGuarded(c, [&] { c->DeliverKey(msg, vk, KeyData(e, up), up ? QString() : e->text()); });
}

void ClientWidget::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Brings the window layer's focus in line with Qt's. The comparison breaks the circle, because
    // WMSetFocus in turn gives the Qt focus to the widget.
    if (owner && owner->HandleAllocated() && win::GetFocus() != owner->WindowHandle())
        win::SetFocus(owner->WindowHandle());
}

void ClientWidget::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    // lParam 0 says that the mouse entered this very control; CMMouseEnter then passes it up the
    // parents with the control's address instead.
    if (TWinControl* c = owner)
        RunGuarded(c, [c] { c->Perform(CM_MOUSEENTER, 0, 0); });
}

void ClientWidget::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (TWinControl* c = owner)
        RunGuarded(c, [c] { c->Perform(CM_MOUSELEAVE, 0, 0); });
}

void ClientWidget::contextMenuEvent(QContextMenuEvent* e)
{
    if (owner)
        Send(owner, WM_CONTEXTMENU, WPARAM(owner->WindowHandle()),
             e->reason() == QContextMenuEvent::Keyboard ? LPARAM(-1)
                                                        : PointToLParam(e->globalPos().x(), e->globalPos().y()));
}

void ClientWidget::inputMethodEvent(QInputMethodEvent* e)
{
    if (TWinControl* c = owner)
        RunGuarded(c, [&] { ImeAccess::Event(c, e); });
    e->accept();
}

QVariant ClientWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (owner)
        if (QVariant v = ImeAccess::Query(owner, query); v.isValid())
            return v;
    return QWidget::inputMethodQuery(query);
}

namespace {

// The registered drop targets by window handle. The table does not own them: whoever registers a
// target has to keep it alive until RevokeDragDrop.
QHash<HWND, IDropTarget*>& DropTargets()
{
    static QHash<HWND, IDropTarget*> targets;
    return targets;
}

IDropTarget* DropTargetOf(TWinControl* c)
{
    // The first tests matter because Handle would create a window for a control that has none yet.
    return c && c->HandleAllocated() ? DropTargets().value(c->Handle(), nullptr) : nullptr;
}

// Leaves out URLs that do not name a local file, so the result can be empty although the data
// holds URLs.
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList files;
    if (mime)
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
    return files;
}

DWORD DragKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    DWORD k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Offers the dragged files to a drop target. It lives on the stack of the event handler, so a
// target must fetch what it needs during the call and not keep the pointer.
class DraggedFiles final : public IDataObject {
public:
    DraggedFiles(QStringList files, TPoint point) : files_(std::move(files)), point_(point) {}
    // Gives out a new drop handle on each successful call, and the receiver has to free it with
    // ReleaseStgMedium or DragFinish. Other formats, an empty list and a null pointer fail without
    // creating one.
    bool GetData(UINT Format, HDROP* Medium) override
    {
        if (Format != CF_HDROP || files_.isEmpty() || !Medium)
            return false;
        *Medium = NewDrop(files_, point_);
        return true;
    }

private:
    QStringList files_;
    TPoint point_;
};

} // namespace

void ClientWidget::dragEnterEvent(QDragEnterEvent* e)
{
    if (IDropTarget* target = DropTargetOf(owner)) {
        const QPoint p = e->position().toPoint();
        DraggedFiles data(LocalFiles(e->mimeData()), TPoint{p.x(), p.y()});
        DWORD effect = DROPEFFECT_COPY;
        // The registered target alone decides. The test for URLs further down is for windows that
        // take files through WM_DROPFILES.
        if (target->DragEnter(&data, DragKeyState(e->buttons(), e->modifiers()), TPoint{p.x(), p.y()}, effect) == S_OK)
            e->acceptProposedAction();
        else
            e->ignore();
        return;
    }
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void ClientWidget::dragMoveEvent(QDragMoveEvent* e)
{
    // Asked again for every move, so a target can accept over one part of the window and refuse
    // over another.
    if (IDropTarget* target = DropTargetOf(owner)) {
        const QPoint p = e->position().toPoint();
        DWORD effect = DROPEFFECT_COPY;
        if (target->DragOver(DragKeyState(e->buttons(), e->modifiers()), TPoint{p.x(), p.y()}, effect) == S_OK)
            e->acceptProposedAction();
        else
            e->ignore();
        return;
    }
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void ClientWidget::dragLeaveEvent(QDragLeaveEvent* e)
{
    if (IDropTarget* target = DropTargetOf(owner))
        target->DragLeave();
    QWidget::dragLeaveEvent(e);
}

void ClientWidget::dropEvent(QDropEvent* e)
{
    if (!owner)
        return;
    const QPoint p = e->position().toPoint();
    if (IDropTarget* target = DropTargetOf(owner)) {
        DraggedFiles data(LocalFiles(e->mimeData()), TPoint{p.x(), p.y()});
        DWORD effect = DROPEFFECT_COPY;
        // A drop counts as accepted only if the target both succeeds and leaves an effect; setting
        // the effect to none refuses the files.
        if (target->Drop(&data, DragKeyState(e->buttons(), e->modifiers()), TPoint{p.x(), p.y()}, effect) == S_OK
            && effect != DROPEFFECT_NONE)
            e->acceptProposedAction();
        else
            e->ignore();
        return;
    }
    // While dragging, any URL is accepted, but only local files are delivered. A drop without
    // local files therefore ends here without a message.
    const QStringList files = LocalFiles(e->mimeData());
    if (files.isEmpty())
        return;
    HDROP drop = NewDrop(files, TPoint{p.x(), p.y()});
    // The receiver owns the drop and frees it with DragFinish.
    if (!win::PostMessage(owner->Handle(), WM_DROPFILES, WPARAM(drop), 0))
        DragFinish(drop);
    e->acceptProposedAction();
}

// The keys, focus and mouse of a hosted Qt widget, taken through the control first.
class HostFilter final : public QObject {
public:
    explicit HostFilter(TWinControl* owner) : owner(owner) {}
    TWinControl* owner;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Runs a key event of a hosted widget through the control. The result true tells Qt that the event
// is used up, false lets the widget handle it in its usual way.
struct HostAccess {
    static bool Key(TWinControl* c, QWidget* w, QKeyEvent* e)
    {
        TWinControl::Impl& d = *c->d_;
        if (d.replaying)
            return false;
        NoteModifiers(e->modifiers());
        const bool up = e->type() == QEvent::KeyRelease;
        const WORD vk = VirtualKey(e);
        if (vk)
            SetKeyDown(vk, !up);
        const HWND h = c->WindowHandle();
        const LPARAM data = KeyData(e, up);
        const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
        const UINT msg = up ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
        // A handler may delete the widget or close the window. After each message this pointer is
        // tested before anything else touches the widget.
        QPointer<QWidget> alive = w;
        if (vk) {
            win::MSG m{h, msg, vk, data, 0};
            // The same first stages as in DeliverKey: the application, then shortcuts and dialog
            // keys through the CN_ message. A key taken there does not reach the widget.
            if (Application->DoMessage(m) || c->Perform(CN_BASE + msg, vk, data) != 0)
                return true;
            d.keyEaten = false;
            win::SendMessage(h, msg, vk, data);
            // With the widget or the window gone, the event is reported as used up so that Qt does
            // not go on delivering it.
            if (!alive || !win::IsWindow(h))
                return true;
            if (d.keyEaten)
                return true;
        }
        // Releases and keys without text, such as the arrows, need no character step and go on to
        // the widget.
        if (up || e->text().isEmpty())
            return false;
        QString text;
        bool changed = false;
        for (QChar ch : e->text()) {
            const UINT charMsg = alt ? WM_SYSCHAR : WM_CHAR;
            win::MSG m{h, charMsg, WPARAM(ch.unicode()), data, 0};
            if (Application->DoMessage(m) || c->Perform(CN_BASE + charMsg, m.wParam, data) != 0) {
                // A character that was taken is left out of the text, which is a change too: the
                // original event must not reach the widget any more.
                changed = true;
                continue;
            }
            d.keyEaten = false;
            // Set to the character itself beforehand. If WMChar does not store another one, the
            // comparison below finds it unchanged.
            d.lastChar = ch.unicode();
            win::SendMessage(h, charMsg, m.wParam, data);
            if (!alive)
                return true;
            if (d.keyEaten) {
                changed = true;
                continue;
            }
            const QChar out(char16_t(d.lastChar));
            changed = changed || out != ch;
            text += out;
        }
        // With no change the widget gets the original event, with its key code and all. Only a
        // changed text needs the replay.
        if (!changed)
            return false;
        if (!text.isEmpty() && alive) {
            // The handlers changed the characters: the widget gets the changed ones.
            QKeyEvent replay(QEvent::KeyPress, 0, e->modifiers(), text);
            // If a handler turns 'a' into 'A', the original event is held back and an event with
            // the text "A" is sent in its place. The flag lets it pass through this same filter.
            d.replaying = true;
            QCoreApplication::sendEvent(w, &replay);
            d.replaying = false;
        }
        return true;
    }
};

bool HostFilter::eventFilter(QObject* watched, QEvent* e)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!owner || !w)
        return false;
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Starts as true, so a call that ends early without an answer counts the key as taken and
        // the widget does not act on it.
        bool eaten = true;
        TWinControl* c = owner;
        RunGuarded(c, [&] { eaten = HostAccess::Key(c, w, static_cast<QKeyEvent*>(e)); });
        return eaten;
    }
    case QEvent::ShortcutOverride:
        // Accepting it makes Qt deliver the key as an ordinary press instead of a shortcut, so the
        // control can see it first. The event still goes on to the widget.
        e->accept();
        return false;
    case QEvent::FocusIn:
        // The widget has the Qt focus already; only the window layer is told, and only if it does
        // not know yet.
        if (owner->HandleAllocated() && win::GetFocus() != owner->WindowHandle())
            win::SetFocus(owner->WindowHandle());
        return false;
    case QEvent::Enter:
        RunGuarded(owner, [this] { owner->Perform(CM_MOUSEENTER, 0, 0); });
        return false;
    case QEvent::Leave:
        RunGuarded(owner, [this] { owner->Perform(CM_MOUSELEAVE, 0, 0); });
        return false;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------
// TMargins

TMargins::TMargins(TControl* Control, int Default)
    : control_(Control), left_(Default), top_(Default), right_(Default), bottom_(Default)
{
}

void TMargins::SetBounds(int ALeft, int ATop, int ARight, int ABottom)
{
    // All four sides are set in one go, and unchanged values stop here, so the control is laid out
    // once at most.
    if (ALeft == left_ && ATop == top_ && ARight == right_ && ABottom == bottom_)
        return;
    left_ = ALeft;
    top_ = ATop;
    right_ = ARight;
    bottom_ = ABottom;
    // The handler runs before the control lays itself out. A TMargins without a control, such as a
    // window's padding, has only this handler to make its change felt.
    if (OnChange)
        OnChange(this);
    if (control_)
        control_->MarginsChanged();
}

void TMargins::Assign(TPersistent* Source)
{
    if (auto* m = dynamic_cast<TMargins*>(Source)) {
        // Copies through SetBounds, so equal margins cause no layout. A source of another type is
        // left to the base class.
        SetBounds(m->left_, m->top_, m->right_, m->bottom_);
        return;
    }
    TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), margins_(std::make_unique<TMargins>(this, 3)), font_(std::make_unique<TFont>())
{
    // A change made directly on the font object has to reach the control too, so the font reports
    // back here.
    font_->OnChange = [this](TPersistent*) { FontChanged(); };
}

TControl::~TControl()
{
    BeginDestroy();
    if (Application)
        Application->ControlDestroying(this);
    // This far into the destruction the calls stay within TControl, and RemoveControl no longer
    // sees a windowed control. A window must therefore already be gone, which ~TWinControl sees
    // to.
    SetParent(nullptr);
    if (popupMenu_)
        popupMenu_->RemoveFreeNotification(this);
    if (customHint_)
        customHint_->RemoveFreeNotification(this);
}

// Works from the compiler's name of the actual class and cuts off the namespace: vcl::TButton
// becomes TButton. If the name cannot be decoded it is used as it stands. The decoded text was
// allocated with malloc and has to be given back with free.
QString TControl::ClassName() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    const int colon = int(name.lastIndexOf(u':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

void TControl::SetParent(TWinControl* AParent)
{
    if (parent_ == AParent)
        return;
    if (AParent == this)
        return;
    // The old parent lets go before the new one takes over, so the control is in one child list at
    // a time.
    if (parent_)
        parent_->RemoveControl(this);
    if (AParent)
        AParent->InsertControl(this);
}

// Climbs to the topmost control and asks whether that is a form. A form is thus its own parent
// form, and a tree without a form at the top gives null.
TCustomForm* TControl::GetParentForm() const
{
    const TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes become 0 before the constraints are applied. A constraint of 0 means none,
    // and the maximum comes last, so with a minimum of 100 and a maximum of 80 the result is 80.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (Constraints.MinWidth > 0)
        AWidth = std::max(AWidth, Constraints.MinWidth);
    if (Constraints.MaxWidth > 0)
        AWidth = std::min(AWidth, Constraints.MaxWidth);
    if (Constraints.MinHeight > 0)
        AHeight = std::max(AHeight, Constraints.MinHeight);
    if (Constraints.MaxHeight > 0)
        AHeight = std::min(AHeight, Constraints.MaxHeight);
    // Nothing is sent when the bounds stay the same. This also ends the round of calls between
    // layout and children once the positions have settled.
    if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_)
        return;
    // CanResize gets the sizes by reference and may change them, so what counts as resized is
    // worked out after it. A refusal also drops a move asked for in the same call.
    if ((AWidth != width_ || AHeight != height_) && !CanResize(AWidth, AHeight))
        return;
    const bool resized = AWidth != width_ || AHeight != height_;
    const bool moved = ALeft != left_ || ATop != top_;
    // Marks the old place for repainting; the second call after the change marks the new one.
    Invalidate();
    UpdateBoundsRect(ALeft, ATop, AWidth, AHeight);
    Invalidate();
    if (moved && dynamic_cast<TWinControl*>(this))
        Perform(WM_MOVE, 0, PointToLParam(left_, top_));
    // The message carries the client size, which for a windowed control is smaller than its width
    // and height by borders and scroll bars.
    if (resized)
        Perform(WM_SIZE, SIZE_RESTORED, LPARAM(win::MAKELONG(WORD(ClientWidth()), WORD(ClientHeight()))));
    // A position given by the parent's own layout does not change the recorded anchor distances; a
    // move from anywhere else records new ones.
    if (!(parent_ && parent_->aligning_))
        UpdateAnchorRules();
    RequestAlign();
}

void TControl::UpdateBoundsRect(int ALeft, int ATop, int AWidth, int AHeight)
{
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
}

// The handler can refuse the new size through the last argument or adjust it through the
// references.
bool TControl::CanResize(int& NewWidth, int& NewHeight)
{
    bool resize = true;
    if (OnCanResize)
        OnCanResize(this, NewWidth, NewHeight, resize);
    return resize;
}

TRect TControl::GetClientRect() const
{
    return Rect(0, 0, width_, height_);
}

void TControl::SetClientWidth(int Value)
{
    // Adds the space outside the client area to the value: with a width of 104 and a client width
    // of 100, a value of 120 gives a width of 124.
    SetWidth(width_ - ClientWidth() + Value);
}

void TControl::SetClientHeight(int Value)
{
    SetHeight(height_ - ClientHeight() + Value);
}

TPoint TControl::ClientOrigin() const
{
    if (!parent_)
        return Point(left_, top_);
    // The position is relative to the parent's client area, so the sum up the tree gives screen
    // coordinates.
    TPoint o = parent_->ClientOrigin();
    return Point(o.X + left_, o.Y + top_);
}

TPoint TControl::ClientToScreen(const TPoint& p) const
{
    TPoint o = ClientOrigin();
    return Point(p.X + o.X, p.Y + o.Y);
}

TPoint TControl::ScreenToClient(const TPoint& p) const
{
    TPoint o = ClientOrigin();
    return Point(p.X - o.X, p.Y - o.Y);
}

TPoint TControl::ClientToParent(const TPoint& p, TWinControl* AParent) const
{
    TPoint r = p;
    const TControl* c = this;
    if (!AParent)
        AParent = parent_;
    // Adds up positions until the given parent is reached; null stands for the direct parent. If
    // the given window is not above this control, the climb ends at the top of the tree.
    while (c && c != AParent) {
        r.X += c->left_;
        r.Y += c->top_;
        c = c->parent_;
    }
    return r;
}

TPoint TControl::ParentToClient(const TPoint& p, TWinControl* AParent) const
{
    // The conversion is a plain shift, so the image of (0, 0) is all that is needed to undo it.
    TPoint zero = ClientToParent(Point(0, 0), AParent);
    return Point(p.X - zero.X, p.Y - zero.Y);
}

void TControl::SetAlign(TAlign Value)
{
    if (align_ == Value)
        return;
    const TAlign old = align_;
    align_ = Value;
    anchors_ = akLeft | akTop; // aligned controls keep the default anchors
    if (old == alNone || Value != alNone)
        RequestAlign();
}

void TControl::SetAnchors(TAnchors Value)
{
    if (anchors_ == Value)
        return;
    anchors_ = Value;
    // The distances are taken from where the control stands now, so it should have its proper
    // place before the anchors are set.
    UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool Value)
{
    if (alignWithMargins_ == Value)
        return;
    alignWithMargins_ = Value;
    RequestAlign();
}

void TControl::MarginsChanged()
{
    if (alignWithMargins_)
        RequestAlign();
}

// Records how far the right and bottom edges are from those of the parent. In a parent 200 wide, a
// control at 20 with a width of 50 has a right distance of 130. Without a parent the record is
// marked invalid and ApplyAnchors passes over the control.
void TControl::UpdateAnchorRules()
{
    if (!parent_) {
        anchorsValid_ = false;
        return;
    }
    TRect pr = parent_->GetClientRect();
    anchorParentW_ = pr.Width();
    anchorParentH_ = pr.Height();
    anchorRight_ = anchorParentW_ - (left_ + width_);
    anchorBottom_ = anchorParentH_ - (top_ + height_);
    anchorsValid_ = true;
}

void TControl::RequestAlign()
{
    // A control at a fixed place with default anchors does not affect its neighbours, so the
    // parent is spared the work. The control passes itself along, which gives it precedence in the
    // stacking order of DoAlign.
    if (parent_ && (align_ != alNone || anchors_ != (akLeft | akTop) || alignWithMargins_))
        parent_->AlignChildren(this);
}

void TControl::SetVisible(bool Value)
{
    if (visible_ == Value)
        return;
    // The area is marked while the control is still in its old state and again at the end, so both
    // the layout before and the one after are repainted.
    Invalidate();
    visible_ = Value;
    Perform(CM_VISIBLECHANGED, Value ? 1 : 0, 0);
    RequestAlign();
    Invalidate();
}

void TControl::SetEnabled(bool Value)
{
    if (enabled_ == Value)
        return;
    enabled_ = Value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

// Every parent up the tree has to be showing as well. A windowless control without a parent has
// nothing to appear on and is never showing.
bool TControl::Showing() const
{
    return visible_ && parent_ && parent_->Showing();
}

void TControl::SetText(const QString& Value)
{
    if (text_ == Value)
        return;
    text_ = Value;
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetFont(TFont* Value)
{
    // The settings are copied into the control's own font object; the pointer itself is not kept,
    // and the caller still has its font.
    font_->Assign(Value);
}

void TControl::FontChanged()
{
    // Set while the parent's font is being copied in. Without this test the copy would look like a
    // change by the user and cut the tie to the parent.
    if (fontChanging_)
        return;
    parentFont_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::ApplyParentFont()
{
    if (!parentFont_ || !parent_)
        return;
    // Silences the change handler during the copy, so the message goes out exactly once, at the
    // end.
    fontChanging_ = true;
    font_->Assign(parent_->Font());
    fontChanging_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value)
{
    if (parentFont_ == Value)
        return;
    parentFont_ = Value;
    ApplyParentFont();
}

void TControl::SetColor(TColor Value)
{
    if (color_ == Value)
        return;
    color_ = Value;
    // A colour set here ends the following of the parent's colour, but only if it differs from the
    // present one, since an equal value has returned above.
    parentColor_ = false;
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::ApplyParentColor()
{
    // The comparison keeps a change from running down the tree below a control that already has
    // the colour.
    if (!parentColor_ || !parent_ || color_ == parent_->GetColor())
        return;
    color_ = parent_->GetColor();
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value)
{
    if (parentColor_ == Value)
        return;
    parentColor_ = Value;
    ApplyParentColor();
}

void TControl::SetCursor(TCursor Value)
{
    if (cursor_ == Value)
        return;
    cursor_ = Value;
    if (QWidget* w = PaintWidget()) {
        // Only a window may set the cursor on the widget: for a windowless control PaintWidget is
        // the parent's, and its cursor is chosen by WM_SETCURSOR while the mouse is over it.
        if (dynamic_cast<TWinControl*>(this))
            w->setCursor(Screen->QtCursor(Value));
    }
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool Value)
{
    // Cleared before the comparison, so setting the value that is already there still stops the
    // control from following its parent.
    parentShowHint_ = false;
    if (showHint_ == Value)
        return;
    showHint_ = Value;
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool Value)
{
    if (parentShowHint_ == Value)
        return;
    parentShowHint_ = Value;
    if (Value && parent_) {
        showHint_ = parent_->GetShowHint();
        Perform(CM_SHOWHINTCHANGED, 0, 0);
    }
}

void TControl::SetPopupMenu(TPopupMenu* Value)
{
    if (popupMenu_ == Value)
        return;
    // The control is told when its menu is freed and clears the pointer in Notification. When the
    // menu changes, the old one has to drop this tie.
    if (popupMenu_)
        popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = Value;
    if (popupMenu_)
        popupMenu_->FreeNotification(this);
}

void TControl::SetCustomHint(TCustomHint* Value)
{
    if (customHint_ == Value)
        return;
    if (customHint_)
        customHint_->RemoveFreeNotification(this);
    customHint_ = Value;
    if (customHint_)
        customHint_->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // The menu or hint is going away, so the pointer is cleared before it can be used again.
    if (Operation == opRemove && AComponent == popupMenu_)
        popupMenu_ = nullptr;
    if (Operation == opRemove && AComponent == customHint_)
        customHint_ = nullptr;
}

// Runs the control's WndProc directly, with or without a window, and so passes by a procedure set
// on the window. Send is the way that includes it.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage m{Msg, WParam, LParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message)
{
    Dispatch(Message);
}

// Sends each message to a virtual handler of its own, so a derived class overrides that one
// method. What has no handler goes to DefaultHandler.
void TControl::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case CM_ENABLEDCHANGED: CMEnabledChanged(M); return;
    case CM_VISIBLECHANGED: CMVisibleChanged(M); return;
    case CM_TEXTCHANGED: CMTextChanged(M); return;
    case CM_FONTCHANGED: CMFontChanged(M); return;
    case CM_COLORCHANGED: CMColorChanged(M); return;
    case CM_SYSCOLORCHANGE: CMSysColorChange(M); return;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(M); return;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(M); return;
    case CM_PARENTSHOWHINTCHANGED: CMParentShowHintChanged(M); return;
    case CM_MOUSEENTER: CMMouseEnter(M); return;
    case CM_MOUSELEAVE: CMMouseLeave(M); return;
    case CM_HITTEST: CMHitTest(M); return;
    case CM_MOUSEWHEEL: CMMouseWheel(M); return;
    // Both wheel directions end up in the same handler, which does not learn which of the two it
    // was.
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // Wheel messages carry the screen position; the control hears them as CM_MOUSEWHEEL.
        M.Result = Perform(CM_MOUSEWHEEL, M.WParam, M.LParam);
        return;
    }
    case WM_MOUSEMOVE: WMMouseMove(M); return;
    case WM_LBUTTONDOWN: WMButtonDown(M, mbLeft, false); return;
    case WM_LBUTTONDBLCLK: WMButtonDown(M, mbLeft, true); return;
    case WM_RBUTTONDOWN: WMButtonDown(M, mbRight, false); return;
    case WM_RBUTTONDBLCLK: WMButtonDown(M, mbRight, true); return;
    case WM_MBUTTONDOWN: WMButtonDown(M, mbMiddle, false); return;
    case WM_MBUTTONDBLCLK: WMButtonDown(M, mbMiddle, true); return;
    case WM_LBUTTONUP: WMButtonUp(M, mbLeft); return;
    case WM_RBUTTONUP: WMButtonUp(M, mbRight); return;
    case WM_MBUTTONUP: WMButtonUp(M, mbMiddle); return;
    case WM_CONTEXTMENU: WMContextMenu(M); return;
    case WM_SIZE: WMSize(M); return;
    default: DefaultHandler(M); return;
    }
}

void TControl::DefaultHandler(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_GETTEXTLENGTH: Message.Result = text_.size(); return;
    case WM_SETTEXT:
        // lParam is the address of a QString and not of a character buffer; a sender has to keep
        // to that. Null leaves the text alone.
        if (Message.LParam)
            SetText(*reinterpret_cast<const QString*>(Message.LParam));
        Message.Result = 1;
        return;
    default: Message.Result = 0; return;
    }
}

void TControl::CMEnabledChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMVisibleChanged(TMessage&) {}

void TControl::CMTextChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMFontChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMColorChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMSysColorChange(TMessage&)
{
    Invalidate();
}

void TControl::CMParentFontChanged(TMessage&)
{
    ApplyParentFont();
}

void TControl::CMParentColorChanged(TMessage&)
{
    ApplyParentColor();
}

void TControl::CMParentShowHintChanged(TMessage&)
{
    if (parentShowHint_ && parent_ && showHint_ != parent_->GetShowHint()) {
        showHint_ = parent_->GetShowHint();
        Perform(CM_SHOWHINTCHANGED, 0, 0);
    }
}

void TControl::CMMouseEnter(TMessage& M)
{
    // lParam 0: the mouse entered this control; otherwise a child tells its parents.
    if (M.LParam == 0) {
        Application->HintMouseEnter(this);
        if (OnMouseEnter)
            OnMouseEnter(this);
    }
    // Passes the event up with the address of the control where it began. The parents therefore
    // see a value other than 0, skip their own hint and event, and hand the same address further
    // up.
    if (parent_)
        parent_->Perform(CM_MOUSEENTER, 0, M.LParam ? M.LParam : LPARAM(this));
}

void TControl::CMMouseLeave(TMessage& M)
{
    if (M.LParam == 0) {
        Application->HintMouseLeave(this);
        if (OnMouseLeave)
            OnMouseLeave(this);
    }
    if (parent_)
        parent_->Perform(CM_MOUSELEAVE, 0, M.LParam ? M.LParam : LPARAM(this));
}

void TControl::CMHitTest(TMessage& M)
{
    // Any result but 0 counts as a hit in ControlAtPos. A control that answers 0 lets the mouse
    // through to what lies beneath it.
    M.Result = HTCLIENT;
}

void TControl::CMMouseWheel(TMessage& M)
{
    const TShiftState shift = KeysToShiftState(win::LOWORD(M.WParam));
    const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
    const TPoint pos{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
    // The first control in the chain that handles the wheel ends it; otherwise the message climbs
    // unchanged from parent to parent, and at the top the result is 0.
    if (DoMouseWheel(shift, delta, pos)) {
        M.Result = 1;
        return;
    }
    M.Result = parent_ ? parent_->Perform(CM_MOUSEWHEEL, M.WParam, M.LParam) : 0;
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    // The general handler comes first. The one for the direction is asked if the general one left
    // the event unhandled.
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    if (!handled) {
        if (WheelDelta < 0 && OnMouseWheelDown)
            OnMouseWheelDown(this, Shift, MousePos, handled);
        else if (WheelDelta > 0 && OnMouseWheelUp)
            OnMouseWheelUp(this, Shift, MousePos, handled);
    }
    return handled;
}

void TControl::WMMouseMove(TMessage& M)
{
    if (!(ControlStyle & csNoStdEvents))
        MouseMove(KeysToShiftState(M.WParam), GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam));
    // Told even when csNoStdEvents holds back the mouse events, so hints work for such controls
    // too.
    Application->HintMouseMove(this);
}

void TControl::WMButtonDown(TMessage& M, TMouseButton Button, bool Double)
{
    Application->CancelHint();
    if (ControlStyle & csCaptureMouse)
        SetMouseCapture(true);
    // Remembers that the press began on this control. The click itself is raised on release, in
    // WMButtonUp.
    if (Button == mbLeft && (ControlStyle & csClickEvents))
        ControlState |= csClicked;
    // The double-click event comes before the mouse-down event of the same message, which then
    // carries ssDouble in its shift state.
    if (Double && Button == mbLeft && (ControlStyle & csDoubleClicks))
        DblClick();
    if (!(ControlStyle & csNoStdEvents)) {
        TShiftState shift = KeysToShiftState(M.WParam) | (Double ? unsigned(ssDouble) : 0u);
        MouseDown(Button, shift, GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam));
    }
    // An automatic drag begins after the mouse-down handler has run, and not on the second press
    // of a double click.
    if (Button == mbLeft && DragMode == dmAutomatic && !Double)
        BeginDrag(false);
}

void TControl::WMButtonUp(TMessage& M, TMouseButton Button)
{
    const int x = GET_X_LPARAM(M.LParam);
    const int y = GET_Y_LPARAM(M.LParam);
    // The capture is given up before any handler runs.
    if (ControlStyle & csCaptureMouse)
        SetMouseCapture(false);
    if (Button == mbLeft && (ControlState & csClicked)) {
        // The mark is cleared before the click handler is called, so a handler that processes
        // further messages does not leave an old click pending.
        ControlState &= ~unsigned(csClicked);
        // Letting go outside the control cancels the click. The mouse-up event further down is
        // raised in either case and comes after the click.
        if (GetClientRect().Contains(Point(x, y)))
            Click();
    }
    if (!(ControlStyle & csNoStdEvents))
        MouseUp(Button, KeysToShiftState(M.WParam), x, y);
}

void TControl::WMContextMenu(TMessage& M)
{
    TPoint pos{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
    // A menu key sends -1. The handler then sees the point (-1, -1), and the menu opens at the
    // control's top left corner.
    const bool keyboard = M.LParam == -1;
    TPoint client = keyboard ? Point(-1, -1) : ScreenToClient(pos);
    bool handled = false;
    DoContextPopup(client, handled);
    // The event is asked first, then the control's own menu; if neither answers, the parent gets
    // the message with the screen position unchanged.
    if (handled) {
        M.Result = 1;
        return;
    }
    if (popupMenu_ && popupMenu_->AutoPopup) {
        if (keyboard)
            pos = ClientToScreen(Point(0, 0));
        popupMenu_->PopupComponent = this;
        popupMenu_->Popup(pos.X, pos.Y);
        M.Result = 1;
        return;
    }
    M.Result = parent_ ? parent_->Perform(WM_CONTEXTMENU, M.WParam, M.LParam) : 0;
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled)
{
    if (OnContextPopup)
        OnContextPopup(this, MousePos, Handled);
}

void TControl::WMSize(TMessage&)
{
    Resize();
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
    // Follows the control's own event, so a drag is ended after the handler has seen the button go
    // up.
    Application->DragMouseUp(this, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
    Application->DragMouseMove(this, X, Y);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

QWidget* TControl::PaintWidget() const
{
    // A windowless control has no widget and is drawn on the client widget of its parent.
    return parent_ ? parent_->PaintWidget() : nullptr;
}

void TControl::Invalidate()
{
    if (!parent_)
        return;
    // Asks for a later repaint of the control's rectangle in the parent's coordinates. Repaint is
    // the variant that draws before it returns.
    if (QWidget* w = parent_->PaintWidget())
        w->update(ToQRect(BoundsRect()));
}

void TControl::Repaint()
{
    if (!parent_)
        return;
    if (QWidget* w = parent_->PaintWidget())
        w->repaint(ToQRect(BoundsRect()));
}

void TControl::Update()
{
    if (parent_)
        parent_->Update();
}

// The last child in the list lies on top: painting runs forward through the list and the search
// for the control under the mouse runs backward. A window's frame is raised too, to keep Qt's
// stacking in step. The same list also gives the tab order.
void TControl::BringToFront()
{
    if (!parent_)
        return;
    parent_->controls_.removeOne(this);
    parent_->controls_.append(this);
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->d_->frame)
        w->d_->frame->raise();
    Invalidate();
}

void TControl::SendToBack()
{
    if (!parent_)
        return;
    parent_->controls_.removeOne(this);
    parent_->controls_.prepend(this);
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->d_->frame)
        w->d_->frame->lower();
    Invalidate();
}

void TControl::SetMouseCapture(bool Value)
{
    if (!parent_)
        return;
    if (dynamic_cast<TWinControl*>(this))
        return; // Qt's implicit grab holds the mouse for a window
    // The parent keeps the capture and sends all mouse messages to the holder. A release by
    // another control is ignored, so it cannot take the mouse from the one that has it.
    if (Value)
        parent_->captureControl_ = this;
    else if (parent_->captureControl_ == this)
        parent_->captureControl_ = nullptr;
}

bool TControl::MouseCapture() const
{
    return parent_ && parent_->captureControl_ == this;
}

void TControl::BeginDrag(bool Immediate, int Threshold)
{
    // A negative threshold stands for the system's drag distance, 4 pixels here.
    Application->BeginDrag(this, Immediate, Threshold < 0 ? GetSystemMetrics(SM_CXDRAG) : Threshold);
}

void TControl::EndDrag(bool Drop)
{
    Application->EndDrag(this, Drop);
}

bool TControl::Dragging() const
{
    return Application->DragControl() == this;
}

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept)
{
    // Without a handler the control refuses the drag. With one, the answer starts as yes and the
    // handler has to say no.
    Accept = false;
    if (OnDragOver) {
        Accept = true;
        OnDragOver(this, Source, X, Y, State, Accept);
    }
}

void TControl::DragDrop(TObject* Source, int X, int Y)
{
    if (OnDragDrop)
        OnDragDrop(this, Source, X, Y);
}

void TControl::DoStartDrag(TDragObject*& DragObject)
{
    if (OnStartDrag)
        OnStartDrag(this, DragObject);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y)
{
    if (OnEndDrag)
        OnEndDrag(this, Target, X, Y);
}

// ---------------------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Dispatch(TMessage& M)
{
    // Painting exists for windowless controls of this kind only through the parent, which sends
    // WM_PAINT with its own painter.
    if (M.Msg == WM_PAINT) {
        WMPaint(M);
        return;
    }
    TControl::Dispatch(M);
}

void TGraphicControl::WMPaint(TMessage& M)
{
    // Without a painter the message can only ask for a repaint.
    if (!M.WParam) {
        Invalidate();
        return;
    }
    // The painter is borrowed for the length of Paint. The parent has moved the origin and set the
    // clip already, so (0, 0) is the control's own corner.
    canvas_->SetHandle(reinterpret_cast<HDC>(M.WParam));
    canvas_->Refresh();
    Paint();
    canvas_->SetHandle(nullptr);
}

// ---------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner), d_(std::make_unique<Impl>()), padding_(std::make_unique<TMargins>(nullptr, 0))
{
    // The padding is made without a control, so its change reaches the layout through this
    // handler.
    padding_->OnChange = [this](TObject*) { Realign(); };
}

TWinControl::~TWinControl()
{
    BeginDestroy();
    // Child controls go with their parent, whoever owns them.
    while (!controls_.isEmpty()) {
        // Each child is taken out of the list before it is deleted. Its destructor then finds no
        // parent and does not reach back into this half-destroyed one, and the list gets shorter
        // each time round.
        TControl* c = controls_.last();
        RemoveControl(c);
        delete c;
    }
    // By now the children and their windows are gone, so only the window of this control is left.
    DestroyHandle();
}

TWinControl* TWinControl::FindControl(HWND Handle)
{
    return Registry().value(Handle, nullptr);
}

TWinControl* FindControl(HWND Handle)
{
    return TWinControl::FindControl(Handle);
}

// An index out of range gives null instead of failing.
TControl* TWinControl::Controls(int Index) const
{
    return Index >= 0 && Index < controls_.size() ? controls_[Index] : nullptr;
}

void TWinControl::InsertControl(TControl* AControl)
{
    if (!AControl || AControl->parent_ == this)
        return;
    controls_.append(AControl);
    // The parent has to be set before the next steps, as the inherited font and colour are read
    // through it.
    AControl->parent_ = this;
    AControl->ApplyParentFont();
    AControl->ApplyParentColor();
    // Taken over directly, without the message that a later change of the parent would cause.
    if (AControl->parentShowHint_)
        AControl->showHint_ = showHint_;
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
        // Under a parent that has a window a windowed child gets its own at once; otherwise it
        // waits until the parent's is made.
        if (HandleAllocated())
            w->HandleNeeded();
    }
    // The distances are recorded after the window exists and before the layout runs, so the layout
    // finds valid ones.
    AControl->UpdateAnchorRules();
    Perform(CM_CONTROLCHANGE, WPARAM(AControl), 1);
    AControl->RequestAlign();
    AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl)
{
    if (!AControl || AControl->parent_ != this)
        return;
    // Sent while the control is still in the list and knows its parent, so handlers can look at
    // both.
    Perform(CM_CONTROLCHANGE, WPARAM(AControl), 0);
    if (TCustomForm* form = GetParentForm())
        form->ControlRemoving(AControl);
    AControl->Invalidate();
    // Both pointers have to be cleared: a later mouse message would otherwise be sent to a control
    // that is no longer here.
    if (mouseControl_ == AControl)
        mouseControl_ = nullptr;
    if (captureControl_ == AControl)
        captureControl_ = nullptr;
    // The window goes while the control still has its parent. A control marked csKeepingWindow
    // takes its window along.
    if (auto* w = dynamic_cast<TWinControl*>(AControl); w && !(w->ControlState & csKeepingWindow))
        w->DestroyHandle();
    controls_.removeOne(AControl);
    AControl->parent_ = nullptr;
    // A parent on its way out removes its children one by one and does not lay out the rest each
    // time.
    if (!Destroying())
        Realign();
}

bool TWinControl::ContainsControl(TControl* Control) const
{
    // The search starts at the control itself, so a window contains itself.
    for (TControl* c = Control; c; c = c->parent_)
        if (c == this)
            return true;
    return false;
}

TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls) const
{
    // Visibility and bounds are tested first; then the control has a say through CM_HITTEST, in
    // its own coordinates.
    auto hits = [&](TControl* c) {
        if (!c->visible_ || (!AllowDisabled && !c->enabled_))
            return false;
        if (!c->BoundsRect().Contains(Pos))
            return false;
        TPoint local{Pos.X - c->left_, Pos.Y - c->top_};
        return c->Perform(CM_HITTEST, 0, PointToLParam(local.X, local.Y)) != 0;
    };
    // Windows lie above windowless controls, so they are tried first when they are wanted at all.
    // Both searches start at the end of the list, where the topmost child is.
    if (AllowWinControls)
        for (int i = int(controls_.size()) - 1; i >= 0; --i)
            if (dynamic_cast<TWinControl*>(controls_[i]) && hits(controls_[i]))
                return controls_[i];
    for (int i = int(controls_.size()) - 1; i >= 0; --i)
        if (!dynamic_cast<TWinControl*>(controls_[i]) && hits(controls_[i]))
            return controls_[i];
    return nullptr;
}

void TWinControl::Broadcast(TMessage& Message)
{
    // Goes through a copy of the list, so a handler that changes the order or adds a child does
    // not upset the loop. The first child with a result other than 0 ends the round.
    for (TControl* c : QList<TControl*>(controls_)) {
        c->WndProc(Message);
        if (Message.Result != 0)
            return;
    }
}

// Makes the window if there is none. Code that only wants to know whether one exists has to ask
// HandleAllocated instead.
HWND TWinControl::Handle()
{
    HandleNeeded();
    return handle_;
}

QWidget* TWinControl::Widget() const
{
    return d_->frame;
}

QWidget* TWinControl::PaintWidget() const
{
    return d_->client;
}

void TWinControl::HandleNeeded()
{
    if (handle_ || Destroying())
        return;
    // The parent's client widget must exist before this window can be placed in it.
    if (parent_)
        parent_->HandleNeeded();
    // Making the parent's window also makes those of its children, so this control may have its
    // window by now.
    if (!handle_)
        CreateHandle();
}

void TWinControl::CreateHandle()
{
    if (handle_)
        return;
    CreateWnd();
    if (!handle_)
        return;
    // Children come after this window's own client widget, since their frames are placed inside
    // it.
    for (TControl* c : QList<TControl*>(controls_))
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->HandleNeeded();
    PlaceWidgets();
    Realign();
}

void TWinControl::CreateParams(TCreateParams& Params)
{
    // Starts from a clean record each time. A derived class calls this first and then changes what
    // it needs before the window is made.
    Params = TCreateParams{};
    Params.Caption = GetText();
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (GetVisible())
        Params.Style |= WS_VISIBLE;
    if (!GetEnabled())
        Params.Style |= WS_DISABLED;
    if (tabStop_)
        Params.Style |= WS_TABSTOP;
    // A single border is drawn as a sunken client edge with Ctl3D and as a thin line without it,
    // and it takes 2 pixels or 1 on each side.
    if (borderStyle_ == bsSingle) {
        if (Ctl3D)
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
    if (d_->acceptFiles)
        Params.ExStyle |= WS_EX_ACCEPTFILES;
    Params.X = left_;
    Params.Y = top_;
    Params.Width = width_;
    Params.Height = height_;
    // Reads the parent's handle without creating one; HandleNeeded has seen to the parent before
    // this point.
    Params.WndParent = parent_ ? parent_->handle_ : ParentWindow;
    Params.WinClassName = ClassName();
    if (ControlStyle & csDoubleClicks)
        Params.WindowClassStyle |= CS_DBLCLKS;
}

void TWinControl::CreateWnd()
{
    TCreateParams params;
    CreateParams(params);
    // An override may have left the class name empty, so it is filled in again.
    if (params.WinClassName.isEmpty())
        params.WinClassName = ClassName();
    CreateWindowHandle(params);
}

void TWinControl::CreateWindowHandle(const TCreateParams& Params)
{
    // Kept before the window is made, because the non-client calculation, the hit test and the
    // painting read the styles from here.
    style_ = Params.Style;
    exStyle_ = Params.ExStyle;
    classStyle_ = Params.WindowClassStyle;
    win::WindowParams wp;
    wp.className = Params.WinClassName;
    wp.title = Params.Caption;
    // The same field names the parent of a child window and the owner of any other, so it is put
    // in one place or the other.
    wp.parent = (Params.Style & WS_CHILD) ? Params.WndParent : 0;
    wp.owner = (Params.Style & WS_CHILD) ? 0 : Params.WndParent;
    wp.visible = (Params.Style & WS_VISIBLE) != 0;
    wp.enabled = !(Params.Style & WS_DISABLED);
    wp.handler = this;
    ControlState |= csCreating;
    const HWND h = win::CreateWindow(wp);
    ControlState &= ~unsigned(csCreating);
    if (!h)
        return;
    handle_ = h;
    Registry().insert(h, this);

    QWidget* parentWidget = nullptr;
    // The frame goes into the client widget of the parent control, or of the window named by
    // ParentWindow if that belongs to a control here. Without either it becomes a top-level
    // widget.
    if (parent_)
        parentWidget = parent_->d_->client;
    else if (TWinControl* host = FindControl(ParentWindow))
        parentWidget = host->d_->client;
    d_->frame = new FrameWidget(this, parentWidget);
    d_->client = new ClientWidget(this, d_->frame);
    // Click focus or none, but not Tab: moving by Tab is the control tree's own business.
    d_->client->setFocusPolicy(tabStop_ ? Qt::ClickFocus : Qt::NoFocus);
    d_->client->setAttribute(Qt::WA_InputMethodEnabled, d_->ime.enabled && d_->ime.open);
    // The window takes drops if it was told to accept files or if a target is already registered
    // for its handle.
    d_->client->setAcceptDrops(d_->acceptFiles || DropTargets().contains(Handle()));
    d_->client->setCursor(Screen->QtCursor(GetCursor()));
    if (!parentWidget) {
        d_->frame->setWindowTitle(Params.Caption);
        ApplyTopLevelStyle();
    }
    d_->frame->setEnabled(GetEnabled());
    if (exStyle_ & WS_EX_TRANSPARENT)
        SetWindowExStyleFlag(WS_EX_TRANSPARENT, true);
    // Needs the widgets, because it also places the client widget inside the frame.
    RecalcNonClient();
    // Comes last, when the client widget exists and has its size, which a hosted widget takes
    // over.
    CreateHostedWidget();
}

void TWinControl::SetWindowExStyleFlag(DWORD Flag, bool On)
{
    if (On)
        exStyle_ |= Flag;
    else
        exStyle_ &= ~Flag;
    if (Flag & WS_EX_TRANSPARENT) {
        // Only a child window can be seen through. Qt paints what lies behind a widget when the
        // widget does not claim to cover its area, so that claim is withdrawn from frame and
        // client alike.
        const bool see = On && d_->frame && !d_->frame->isWindow();
        for (QWidget* w : {static_cast<QWidget*>(d_->frame.data()), static_cast<QWidget*>(d_->client.data())})
            if (w) {
                w->setAttribute(Qt::WA_OpaquePaintEvent, !see);
                w->update();
            }
    }
}

// The create parameters of a parentless window, whatever control it belongs to: a popup,
// a tool window, one that stays on top or never takes the activation. A layered one takes
// its alpha from SetLayeredWindowAttributes.
void TWinControl::ApplyTopLevelStyle()
{
    QWidget* w = d_->frame;
    if (!w || !w->isWindow())
        return;
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION consists of two bits, so the whole mask is compared. A popup with just one of
    // them, a plain border, still counts as having no title and gets no window frame.
    if ((style_ & WS_POPUP) && (style_ & WS_CAPTION) != WS_CAPTION)
        flags |= Qt::FramelessWindowHint;
    // Replaces the window type but keeps the hints set so far.
    if (exStyle_ & WS_EX_TOOLWINDOW)
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Tool;
    if (exStyle_ & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    if (exStyle_ & WS_EX_NOACTIVATE)
        flags |= Qt::WindowDoesNotAcceptFocus;
    // Only where the desktop draws shadows at all.
    if ((style_ & WS_POPUP) && !(classStyle_ & CS_DROPSHADOW))
        flags |= Qt::NoDropShadowWindowHint;
    // Setting the flags hides a widget that is visible. This runs while the window is being made
    // and has not been shown yet.
    w->setWindowFlags(flags);
    w->setAttribute(Qt::WA_ShowWithoutActivating, (exStyle_ & WS_EX_NOACTIVATE) != 0);
}

// A top-level window stays above the window of this program that owns it (a module's
// dialog over its host's form included).
void FrameWidget::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!isWindow() || !owner || !owner->HandleAllocated())
        return;
    PublishFrame(this);
    // An owner set by SetForeignOwner takes the place of the one the window layer knows.
    if (WinWidgetAccess::D(owner).foreignOwner) {
        ApplyForeignOwner(owner);
        return;
    }
    const HWND ownerWindow = win::GetWindow(owner->Handle(), win::GW_OWNER);
    TWinControl* o = ownerWindow ? FindControl(ownerWindow) : nullptr;
    QWidget* over = o ? o->Widget() : nullptr;
    // The native windows exist once the widgets have been shown, which is why this is done here
    // and not at creation. A window must not become its own owner either.
    if (!over || over->window() == this || !windowHandle() || !over->window()->windowHandle())
        return;
    windowHandle()->setTransientParent(over->window()->windowHandle());
}

static void ApplyForeignOwner(TWinControl* c)
{
    auto& d = WinWidgetAccess::D(c);
    QWidget* w = d.frame;
    if (!w || !w->isWindow() || !w->windowHandle())
        return;
    const HWND foreign = d.foreignOwner;
    if (TWinControl* local = foreign ? FindControl(foreign) : nullptr) {
        QWidget* over = local->Widget();
        if (over && over->window() != w && over->window()->windowHandle())
            w->windowHandle()->setTransientParent(over->window()->windowHandle());
        return;
    }
    win::WindowFrame frame;
    const bool known = foreign && OnX11() && win::GetWindowFrame(foreign, &frame) && frame.nativeWindow;
    QWindow* stand = d.foreignWindow;
    if (stand && (!known || stand->winId() != WId(frame.nativeWindow))) {
        w->windowHandle()->setTransientParent(nullptr);
        delete stand;
        stand = nullptr;
    }
    if (known && !stand) {
        // Owned by the widget as an object only: a window parent would make it a child.
        stand = QWindow::fromWinId(WId(frame.nativeWindow));
        if (stand)
            static_cast<QObject*>(stand)->setParent(w);
        d.foreignWindow = stand;
    }
    if (stand)
        w->windowHandle()->setTransientParent(stand);
}

bool SetForeignOwner(HWND hwnd, HWND owner)
{
    TWinControl* c = FindControl(hwnd);
    if (!c)
        return false;
    auto& d = WinWidgetAccess::D(c);
    d.foreignOwner = owner;
    // A hidden window only remembers the owner; showEvent makes the tie when it appears.
    if (d.frame && d.frame->isVisible())
        ApplyForeignOwner(c);
    return true;
}

bool SetLayeredWindowAttributes(HWND hwnd, TColor Key, BYTE Alpha, DWORD Flags)
{
    TWinControl* c = FindControl(hwnd);
    // Works for top-level windows that were made with WS_EX_LAYERED and refuses others.
    if (!c || !(c->WindowExStyle() & WS_EX_LAYERED) || !c->d_->frame || !c->d_->frame->isWindow())
        return false;
    // Without LWA_ALPHA the window is fully opaque, whatever Alpha says. An Alpha of 128 gives an
    // opacity of about 0.5.
    c->d_->frame->setWindowOpacity((Flags & LWA_ALPHA) ? Alpha / 255.0 : 1.0);
    // Without a compositor the key colour cannot be blended away: the pixels the window
    // shows in it are cut out of its shape instead.
    if (Flags & LWA_COLORKEY) {
        // Takes the shape from what the window shows at this moment. When the content changes
        // later, the call has to be made again for the shape to follow.
        const QImage shown = c->d_->frame->grab().toImage();
        const QImage keep = shown.createMaskFromColor(ColorToQColor(Key).rgb(), Qt::MaskInColor);
        QRegion shape(QBitmap::fromImage(keep));
        // An empty region would mean no mask to Qt and show the whole window. One pixel is kept
        // for a window that is the key colour throughout.
        if (shape.isEmpty())
            shape = QRegion(0, 0, 1, 1);
        c->d_->frame->setMask(shape);
    } else {
        c->d_->frame->clearMask();
    }
    return true;
}

// The result is four widths, one for each side, and not a rectangle. All are 0 for a child or
// hidden window, which has no decoration to measure.
TRect TWinControl::DecorationMargins() const
{
    const QWidget* w = d_->frame;
    if (!w || !w->isWindow() || !w->isVisible())
        return TRect(0, 0, 0, 0);
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return TRect(std::max(inner.left() - outer.left(), 0), std::max(inner.top() - outer.top(), 0),
                 std::max(outer.right() - inner.right(), 0), std::max(outer.bottom() - inner.bottom(), 0));
}

void TWinControl::PlaceWidgets()
{
    if (!d_->frame)
        return;
    // Marks the change as the control's own, so the frame's move and resize events do not set the
    // bounds again.
    d_->frame->placing = true;
    d_->frame->setGeometry(left_, top_, width_, height_);
    d_->frame->placing = false;
    d_->client->setGeometry(ToQRect(ncClient_));
    const bool show = GetVisible() && (parent_ || Showing());
    // The visibility of a top-level window is not touched here; making its handle does not put it
    // on the screen.
    if (parent_ || ParentWindow)
        d_->frame->setVisible(show);
    d_->client->show();
}

void TWinControl::DestroyWnd()
{
    if (!handle_)
        return;
    const HWND h = handle_;
    if (d_->frame) {
        // Cut off first, since the deletion can still cause events, and these must not reach a
        // control whose window is going.
        d_->frame->owner = nullptr;
        d_->client->owner = nullptr;
        // Takes the client widget and everything inside it along, as they are children of the
        // frame.
        delete d_->frame.data();
    }
    delete d_->filter;
    d_->filter = nullptr;
    // The handle and the registry entry are still in place during this call, so messages sent
    // while the window is destroyed find their control. Both are cleared afterwards.
    win::DestroyWindow(h);
    Registry().remove(h);
    handle_ = 0;
}

void TWinControl::DestroyHandle()
{
    if (!handle_)
        return;
    ControlState |= csDestroyingHandle;
    // The windows of the children go first, while this one's client widget still holds them.
    for (TControl* c : QList<TControl*>(controls_))
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->DestroyHandle();
    DestroyWnd();
    ControlState &= ~unsigned(csDestroyingHandle);
}

void TWinControl::RecreateWnd()
{
    // Without a window there is nothing to renew; the next creation takes the new settings anyway.
    if (!handle_)
        return;
    // Asked before the window goes, because the new one has another handle and does not inherit
    // the focus.
    const bool focused = Focused();
    DestroyHandle();
    HandleNeeded();
    if (focused)
        SetFocus();
}

LRESULT TWinControl::WindowProc(const win::WindowMessage& message)
{
    // The handle is known here before win::CreateWindow has returned it. Storing it now lets the
    // handlers of WM_CREATE use the window.
    if (!handle_ && message.msg == WM_CREATE)
        handle_ = message.hwnd;
    // While the control is being destroyed its handlers are no longer called, apart from the size
    // calculation; the window layer's default answers instead.
    if (Destroying() && message.msg != WM_NCCALCSIZE)
        return win::DefWindowProc(message);
    TMessage m{message.msg, message.wParam, message.lParam, 0};
    // An exception must not run on into the window layer that made the call. It is reported to the
    // application, and the message gets the result 0.
    try {
        WndProc(m);
    } catch (const std::exception& e) {
        Application->HandleException(this, QString::fromLocal8Bit(e.what()));
        m.Result = 0;
    } catch (...) {
        Application->HandleException(this, QString());
        m.Result = 0;
    }
    return m.Result;
}

namespace {

// The window layer's state requests, carried out by the control of the window.
bool PlaceControl(TWinControl* c, HWND InsertAfter, int X, int Y, int CX, int CY, UINT Flags)
{
    const HWND hwnd = c->Handle();
    QWidget* w = c->Widget();
    // With both flags set the bounds are left alone. With one of them, the control's present
    // values fill the missing half, so SWP_NOMOVE alone resizes in place.
    if ((Flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        const int left = (Flags & SWP_NOMOVE) ? c->GetLeft() : X;
        const int top = (Flags & SWP_NOMOVE) ? c->GetTop() : Y;
        const int width = (Flags & SWP_NOSIZE) ? c->GetWidth() : CX;
        const int height = (Flags & SWP_NOSIZE) ? c->GetHeight() : CY;
        c->SetBounds(left, top, width, height);
    }
    if (Flags & SWP_FRAMECHANGED)
        c->RecalcNonClient();
    if (!(Flags & SWP_NOZORDER) && w) {
        if (InsertAfter == HWND_TOPMOST || InsertAfter == HWND_NOTOPMOST) {
            if (w->isWindow()) {
                // Qt hides a window when its flags change, so one that was visible is shown again.
                const bool visible = w->isVisible();
                w->setWindowFlag(Qt::WindowStaysOnTopHint, InsertAfter == HWND_TOPMOST);
                if (visible)
                    w->show();
            }
        } else if (InsertAfter == HWND_TOP) {
            if (w->isWindow())
                win::BringWindowToTop(hwnd);
            else
                c->BringToFront();
        } else if (InsertAfter == HWND_BOTTOM) {
            if (w->isWindow())
                w->lower();
            else
                c->SendToBack();
        } else if (TWinControl* above = FindControl(InsertAfter); above && above->Widget()) {
            w->stackUnder(above->Widget());
        }
    }
    // Shown after it has been placed, so the window appears at its new position and not first at
    // the old one.
    if (Flags & SWP_SHOWWINDOW)
        c->SetVisible(true);
    if (Flags & SWP_HIDEWINDOW)
        c->SetVisible(false);
    if (!(Flags & SWP_NOREDRAW))
        c->Invalidate();
    return true;
}

bool ShowControl(TWinControl* c, int ShowCmd)
{
    // The former visibility is the result, not whether the call worked.
    const bool was = c->GetVisible();
    auto* form = dynamic_cast<TCustomForm*>(c);
    switch (ShowCmd) {
    case win::SW_HIDE: c->SetVisible(false); break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE: {
        // A window that never takes the activation (WS_EX_NOACTIVATE) keeps saying so.
        QWidget* w = c->Widget();
        const bool before = w && w->testAttribute(Qt::WA_ShowWithoutActivating);
        if (w)
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        c->SetVisible(true);
        // The widget is fetched anew because showing the control can create its window. The
        // attribute then goes back to what it was before.
        if ((w = c->Widget()))
            w->setAttribute(Qt::WA_ShowWithoutActivating, before);
        break;
    }
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        if (form)
            form->SetWindowState(wsMinimized);
        // SW_MINIMIZE leaves a hidden control hidden, while SW_SHOWMINIMIZED shows it.
        c->SetVisible(ShowCmd == SW_SHOWMINIMIZED || c->GetVisible());
        break;
    case SW_SHOWMAXIMIZED:
        if (form)
            form->SetWindowState(wsMaximized);
        c->SetVisible(true);
        break;
    case SW_RESTORE:
        if (form)
            form->SetWindowState(wsNormal);
        c->SetVisible(true);
        break;
    default:
        if (form)
            form->Show();
        else
            c->SetVisible(true);
        break;
    }
    return was;
}

} // namespace

void TWinControl::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    // The three messages below are state requests from the window layer, which carries no state
    // into the control itself. They run the control's own setters, so the usual change messages
    // follow.
    case win::WM_LAYER_SHOWWINDOW: M.Result = ShowControl(this, int(M.WParam)) ? 1 : 0; return;
    case win::WM_LAYER_ENABLEWINDOW: {
        const bool wasDisabled = !GetEnabled();
        SetEnabled(M.WParam != 0);
        // Says whether the window was disabled before, whatever the new state is.
        M.Result = wasDisabled ? 1 : 0;
        return;
    }
    case win::WM_LAYER_SETWINDOWPOS: {
        const win::WindowPos p = win::UnpackWindowPos(M.WParam, M.LParam);
        M.Result = PlaceControl(this, p.insertAfter, p.x, p.y, p.cx, p.cy, p.flags) ? 1 : 0;
        return;
    }
    case WM_NCCALCSIZE: WMNCCalcSize(M); return;
    case WM_NCPAINT: WMNCPaint(M); return;
    case WM_NCHITTEST: WMNCHitTest(M); return;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: WMNCButtonDown(M); return;
    case WM_PAINT: WMPaint(M); return;
    case WM_ERASEBKGND: WMEraseBkgnd(M); return;
    case WM_SETFOCUS: WMSetFocus(M); return;
    case WM_KILLFOCUS: WMKillFocus(M); return;
    case WM_SYSCOLORCHANGE: M.Result = Perform(CM_SYSCOLORCHANGE, 0, 0); return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: WMKeyDown(M); return;
    case WM_KEYUP:
    case WM_SYSKEYUP: WMKeyUp(M); return;
    case WM_CHAR: WMChar(M); return;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: CNKeyDown(M); return;
    case CN_CHAR:
    case CN_SYSCHAR: CNChar(M); return;
    case CM_DIALOGKEY: CMDialogKey(M); return;
    case CM_DIALOGCHAR: CMDialogChar(M); return;
    case CM_CHILDKEY: CMChildKey(M); return;
    case CM_ENTER: CMEnter(M); return;
    case CM_EXIT: CMExit(M); return;
    case CM_FOCUSCHANGED: CMFocusChanged(M); return;
    default: break;
    }
    // A mouse message over a windowless child goes to the child, and the window itself does not
    // hear it. What is left over goes on to the handlers that all controls share.
    if (IsMouseMessage(M.Msg) && IsControlMouseMsg(M))
        return;
    TControl::Dispatch(M);
}

void TWinControl::DefaultHandler(TMessage& M)
{
    switch (M.Msg) {
    case WM_NCCALCSIZE: {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(M.LParam);
        if (!p)
            return;
        TRect& r = p->rgrc[0];
        // A top-level window's frame is the window manager's.
        const int inset = (parent_ || ParentWindow) ? StyleInset(style_, exStyle_) : 0;
        // Works inward from the outer rectangle: borders first, then the bars. A child window of
        // 200 by 100 with a client edge and a vertical bar gets a client area from 2 to 181
        // across, 179 pixels wide.
        InflateRect(r, -inset, -inset);
        // The limit stops the right edge from passing the left one in a window narrower than the
        // bar.
        if (style_ & WS_VSCROLL)
            r.Right = std::max(r.Left, r.Right - GetSystemMetrics(SM_CXVSCROLL));
        if (style_ & WS_HSCROLL)
            r.Bottom = std::max(r.Top, r.Bottom - GetSystemMetrics(SM_CYHSCROLL));
        M.Result = 0;
        return;
    }
    case WM_NCPAINT:
        // Sent outside a paint (to redraw a frame), it asks for one.
        if (HDC dc = d_->ncDC)
            PaintDefaultFrame(dc);
        else
            InvalidateFrame();
        M.Result = 0;
        return;
    case WM_NCHITTEST: {
        const TPoint p = ScreenToClient(Point(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)));
        // p is relative to the client area; the window starts at -ncClient_ top left.
        const TPoint wp{p.X + ncClient_.Left, p.Y + ncClient_.Top};
        // The order matters: the client area is tested before the bars, and what is inside the
        // window but none of these, including the corner between two bars, counts as border.
        if (!Rect(0, 0, width_, height_).Contains(wp))
            M.Result = HTNOWHERE;
        else if (ncClient_.Contains(wp))
            M.Result = HTCLIENT;
        else if ((style_ & WS_VSCROLL) && ScrollBarRect(SB_VERT).Contains(wp))
            M.Result = HTVSCROLL;
        else if ((style_ & WS_HSCROLL) && ScrollBarRect(SB_HORZ).Contains(wp))
            M.Result = HTHSCROLL;
        else
            M.Result = HTBORDER;
        return;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        const TPoint p = ScreenToClient(Point(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)));
        // The same shift to window coordinates as in the hit test, since ScrollBarMouse compares
        // with rectangles in that system.
        const TPoint wp{p.X + ncClient_.Left, p.Y + ncClient_.Top};
        if (M.WParam == WPARAM(HTVSCROLL))
            ScrollBarMouse(SB_VERT, wp, true, false);
        else if (M.WParam == WPARAM(HTHSCROLL))
            ScrollBarMouse(SB_HORZ, wp, true, false);
        else if (M.WParam == WPARAM(HTCAPTION) && d_->frame && d_->frame->window()->windowHandle())
            d_->frame->window()->windowHandle()->startSystemMove();
        M.Result = 0;
        return;
    }
    case WM_SETCURSOR: {
        // The screen cursor, else the cursor of the windowless child under the mouse, else
        // the control's own.
        TCursor cursor = Screen->GetCursor();
        if (cursor == crDefault && d_->client) {
            // A control that holds the mouse keeps its cursor even when the pointer is over
            // another one. Disabled children are passed over and do not set a cursor.
            TControl* under = captureControl_ ? captureControl_ : ControlAtPos(d_->lastMouse, false);
            cursor = under && under->GetCursor() != crDefault ? under->GetCursor() : GetCursor();
        }
        if (d_->client)
            d_->client->setCursor(Screen->QtCursor(cursor));
        M.Result = 1;
        return;
    }
    // A plain control does nothing when asked to close; a class that wants to has to handle the
    // message itself.
    case WM_CLOSE:
        M.Result = 0;
        return;
    // No keys are claimed, so Tab, the arrows, Enter and Escape serve the dialog unless a derived
    // control answers otherwise.
    case WM_GETDLGCODE:
        M.Result = 0;
        return;
    case WM_SETTEXT:
        TControl::DefaultHandler(M);
        return;
    default:
        TControl::DefaultHandler(M);
        return;
    }
}

void TWinControl::WMNCCalcSize(TMessage& M)
{
    // Takes off borders and scroll bars first; bevels and border width are then cut from what
    // remains, so the bevel lies inside the scroll bars.
    DefaultHandler(M);
    auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(M.LParam);
    if (!p || (BevelKind == bkNone && borderWidth_ <= 0))
        return;
    TRect& r = p->rgrc[0];
    if (BevelKind != bkNone) {
        // Each bevel that is turned on takes BevelWidth. With both at width 1 and a border width
        // of 2, every side that has a bevel loses 1 + 1 + 2 = 4 pixels.
        const int size = (BevelInner != bvNone ? BevelWidth : 0) + (BevelOuter != bvNone ? BevelWidth : 0);
        if (BevelEdges & beLeft)
            r.Left += size;
        if (BevelEdges & beTop)
            r.Top += size;
        if (BevelEdges & beRight)
            r.Right -= size;
        if (BevelEdges & beBottom)
            r.Bottom -= size;
    }
    InflateRect(r, -borderWidth_, -borderWidth_);
    // In a small window the deductions can cross over. The rectangle is then made empty instead of
    // inside out.
    r.Right = std::max(r.Left, r.Right);
    r.Bottom = std::max(r.Top, r.Bottom);
}

void TWinControl::WMNCPaint(TMessage& M)
{
    // Only while the frame is being painted; a request from outside has no painter and goes on to
    // the default handler.
    if (BevelKind != bkNone && d_->ncDC) {
        QPainter& p = *d_->ncDC;
        TRect r = ncClient_;
        // Works outward from the client area: the border width first, then the bevels on the sides
        // that have them. This undoes the steps of WMNCCalcSize in reverse, so a change to one has
        // to be made in the other.
        InflateRect(r, borderWidth_, borderWidth_);
        const int outer = BevelOuter != bvNone ? BevelWidth : 0;
        const int inner = BevelInner != bvNone ? BevelWidth : 0;
        TRect outerRect = r;
        if (BevelEdges & beLeft)
            outerRect.Left -= outer + inner;
        if (BevelEdges & beTop)
            outerRect.Top -= outer + inner;
        if (BevelEdges & beRight)
            outerRect.Right += outer + inner;
        if (BevelEdges & beBottom)
            outerRect.Bottom += outer + inner;
        if (outer)
            PaintEdge(p, outerRect, BevelOuter == bvRaised, 1);
        if (inner) {
            InflateRect(outerRect, -outer, -outer);
            PaintEdge(p, outerRect, BevelInner == bvRaised, 1);
        }
    }
    DefaultHandler(M);
}

// The bar's rectangle relative to the window's corner. When both bars are shown each stops short
// of the other, which leaves a square in the corner that belongs to neither.
TRect TWinControl::ScrollBarRect(int Bar) const
{
    const int inset = (parent_ || ParentWindow) ? StyleInset(style_, exStyle_) : 0;
    TRect r = Rect(inset, inset, width_ - inset, height_ - inset);
    const int sv = GetSystemMetrics(SM_CXVSCROLL);
    const int sh = GetSystemMetrics(SM_CYHSCROLL);
    if (Bar == SB_VERT)
        return Rect(r.Right - sv, r.Top, r.Right, r.Bottom - ((style_ & WS_HSCROLL) ? sh : 0));
    return Rect(r.Left, r.Bottom - sh, r.Right - ((style_ & WS_VSCROLL) ? sv : 0), r.Bottom);
}

namespace {

// The system's scroll-bar repeat: a first pause, then a step every interval.
constexpr int scrollRepeatDelayMs = 400;
constexpr int scrollRepeatIntervalMs = 50;

// The parts of a scroll bar. An empty thumb means that there is nothing to scroll, and painting
// and mouse handling treat the bar as turned off.
struct BarGeometry {
    TRect bar, less, more, track, thumb;
};

BarGeometry Geometry(const TRect& bar, bool vertical, const SCROLLINFO& si)
{
    BarGeometry g;
    g.bar = bar;
    // The arrows shrink to half the bar when it is short: a bar of 30 pixels has two arrows of 15
    // and no track.
    const int arrow = vertical ? std::min(17, bar.Height() / 2) : std::min(17, bar.Width() / 2);
    if (vertical) {
        g.less = Rect(bar.Left, bar.Top, bar.Right, bar.Top + arrow);
        g.more = Rect(bar.Left, bar.Bottom - arrow, bar.Right, bar.Bottom);
        g.track = Rect(bar.Left, bar.Top + arrow, bar.Right, bar.Bottom - arrow);
    } else {
        g.less = Rect(bar.Left, bar.Top, bar.Left + arrow, bar.Bottom);
        g.more = Rect(bar.Right - arrow, bar.Top, bar.Right, bar.Bottom);
        g.track = Rect(bar.Left + arrow, bar.Top, bar.Right - arrow, bar.Bottom);
    }
    const int length = vertical ? g.track.Height() : g.track.Width();
    const int range = si.nMax - si.nMin + 1;
    // The last position at which a whole page still fits. For a range of 0 to 99 and a page of 10
    // it is 90.
    const int maxPos = si.nMax - std::max(int(si.nPage) - 1, 0);
    // No thumb if the range is empty, the track is shorter than the smallest thumb, or the page
    // shows everything. This also keeps the division further down from dividing by zero.
    if (range <= 0 || length < 8 || maxPos <= si.nMin || (si.nPage && int(si.nPage) >= range)) {
        g.thumb = TRect{};
        return g;
    }
    // The thumb's share of the track is the page's share of the range, but at least 8 pixels. A
    // bar of 200 has a track of 166; with a range of 100 and a page of 10 the thumb is 16 long.
    // Without a page size it is 17.
    int thumb = si.nPage ? std::max(8, int(qint64(length) * si.nPage / range)) : 17;
    thumb = std::min(thumb, length);
    // Spreads the positions over the room the thumb can move in. With 166 - 16 = 150 pixels and a
    // last position of 90, position 45 puts the thumb at 75. The wide type keeps large ranges from
    // overflowing.
    const int offset = int(qint64(length - thumb) * (std::clamp(si.nPos, si.nMin, maxPos) - si.nMin) / (maxPos - si.nMin));
    if (vertical)
        g.thumb = Rect(bar.Left, g.track.Top + offset, bar.Right, g.track.Top + offset + thumb);
    else
        g.thumb = Rect(g.track.Left + offset, bar.Top, g.track.Left + offset + thumb, bar.Bottom);
    return g;
}

} // namespace

void TWinControl::PaintDefaultFrame(HDC DC)
{
    QPainter& p = *DC;
    // A top-level window has its border from the window manager, so nothing but the scroll bars is
    // drawn for it.
    if (parent_ || ParentWindow) {
        TRect r = Rect(0, 0, width_, height_);
        if (style_ & WS_BORDER) {
            p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), Q(clWindowFrame));
            p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), Q(clWindowFrame));
            p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), Q(clWindowFrame));
            p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), Q(clWindowFrame));
            // The client edge goes inside the line, so the rectangle shrinks first.
            InflateRect(r, -1, -1);
        }
        if (exStyle_ & WS_EX_CLIENTEDGE)
            PaintEdge(p, r, false, 2);
    }
    for (int bar : {SB_VERT, SB_HORZ}) {
        if (!(style_ & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
            continue;
        const bool vertical = bar == SB_VERT;
        BarGeometry g = Geometry(ScrollBarRect(bar), vertical, d_->bars[bar]);
        p.fillRect(ToQRect(g.bar), Q(clScrollBar));
        const UINT off = d_->disabledArrows[bar];
        // A bar without a thumb or with both arrows turned off is drawn grey; one arrow alone can
        // be grey while the rest works.
        const bool enabled = !g.thumb.IsEmpty() && (off & ESB_DISABLE_BOTH) != ESB_DISABLE_BOTH;
        for (const TRect& box : {g.less, g.more}) {
            p.fillRect(ToQRect(box), Q(clBtnFace));
            PaintEdge(p, box, true, 2);
        }
        PaintArrow(p, g.less, vertical ? 0 : 2, enabled && !(off & ESB_DISABLE_LTUP));
        PaintArrow(p, g.more, vertical ? 1 : 3, enabled && !(off & ESB_DISABLE_RTDN));
        if (enabled) {
            p.fillRect(ToQRect(g.thumb), Q(clBtnFace));
            PaintEdge(p, g.thumb, true, 2);
        }
    }
    // The square between two bars belongs to neither and would otherwise keep the window's colour.
    if ((style_ & WS_VSCROLL) && (style_ & WS_HSCROLL)) {
        const TRect v = ScrollBarRect(SB_VERT);
        const TRect h = ScrollBarRect(SB_HORZ);
        p.fillRect(QRect(v.Left, h.Top, v.Width(), h.Height()), Q(clBtnFace));
    }
}

// Handles a whole scroll-bar drag: a press with Down, moves with neither flag, the end with Up. It
// sends scroll messages but does not move the position itself; the control's handler has to do
// that through SetScrollInfo.
void TWinControl::ScrollBarMouse(int Bar, const TPoint& WindowPos, bool Down, bool Up)
{
    const bool vertical = Bar == SB_VERT;
    const UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
    SCROLLINFO& si = d_->bars[Bar];
    BarGeometry g = Geometry(ScrollBarRect(Bar), vertical, si);
    auto send = [&](WORD code, int pos) {
        // The position travels in 16 bits. A handler with a longer range can read the full value
        // through GetScrollInfo with SIF_TRACKPOS while the thumb is dragged.
        Send(this, msg, MAKEWPARAM(code, WORD(std::int16_t(pos))), 0);
    };
    // The reverse of the thumb placement in Geometry: with 150 pixels of room and a last position
    // of 90, a thumb 75 pixels along gives 45. Points beyond the track are held at its ends.
    auto posAt = [&](int coordinate) {
        const int length = vertical ? g.track.Height() - g.thumb.Height() : g.track.Width() - g.thumb.Width();
        const int maxPos = si.nMax - std::max(int(si.nPage) - 1, 0);
        if (length <= 0)
            return si.nMin;
        const int start = vertical ? g.track.Top : g.track.Left;
        const int offset = std::clamp(coordinate - d_->dragOffset - start, 0, length);
        return si.nMin + int(qint64(offset) * (maxPos - si.nMin) / length);
    };
    const int coordinate = vertical ? WindowPos.Y : WindowPos.X;
    if (Down) {
        // A press on a bar with nothing to scroll, or on an arrow that is turned off, starts no
        // drag.
        if (g.thumb.IsEmpty() || (d_->disabledArrows[Bar] & ESB_DISABLE_BOTH) == ESB_DISABLE_BOTH)
            return;
        if ((g.less.Contains(WindowPos) && (d_->disabledArrows[Bar] & ESB_DISABLE_LTUP)) ||
            (g.more.Contains(WindowPos) && (d_->disabledArrows[Bar] & ESB_DISABLE_RTDN)))
            return;
        d_->dragBar = Bar;
        d_->trackingThumb = false;
        if (g.less.Contains(WindowPos))
            d_->dragCode = SB_LINEUP;
        else if (g.more.Contains(WindowPos))
            d_->dragCode = SB_LINEDOWN;
        else if (g.thumb.Contains(WindowPos)) {
            d_->dragCode = SB_THUMBTRACK;
            d_->trackingThumb = true;
            d_->dragOffset = coordinate - (vertical ? g.thumb.Top : g.thumb.Left);
            // Starts the tracking at the present position, so a press without a move sends no
            // track message.
            si.nTrackPos = si.nPos;
            return;
        } else if (coordinate < (vertical ? g.thumb.Top : g.thumb.Left))
            d_->dragCode = SB_PAGEUP;
        else
            d_->dragCode = SB_PAGEDOWN;
        // Kept for the repeat timer, which has no mouse event of its own to ask.
        d_->dragPoint = WindowPos;
        // The first step goes out at once; the timer only adds the repeats.
        send(d_->dragCode, 0);
        if (!d_->repeat) {
            d_->repeat = std::make_unique<QTimer>();
            QObject::connect(d_->repeat.get(), &QTimer::timeout, [this] {
                RunGuarded(this, [this] { RepeatScroll(); });
            });
        }
        d_->repeat->start(scrollRepeatDelayMs);
        return;
    }
    if (d_->dragBar != Bar)
        return;
    d_->dragPoint = WindowPos;
    if (d_->trackingThumb) {
        const int pos = posAt(coordinate);
        // The end of a thumb drag sends the final position even if it equals the last tracked one.
        // Earlier moves are reported only when the position changes.
        if (Up) {
            send(SB_THUMBPOSITION, pos);
        } else if (pos != si.nTrackPos) {
            si.nTrackPos = pos;
            send(SB_THUMBTRACK, pos);
        }
    }
    if (Up) {
        if (d_->repeat)
            d_->repeat->stop();
        // The drag is over before SB_ENDSCROLL is sent, so a handler of that message finds the bar
        // at rest.
        d_->dragBar = -1;
        d_->trackingThumb = false;
        send(SB_ENDSCROLL, 0);
    }
}

void TWinControl::RepeatScroll()
{
    const int bar = d_->dragBar;
    // The timer can fire after the drag has ended; it then stops itself.
    if (bar < 0 || d_->trackingThumb) {
        d_->repeat->stop();
        return;
    }
    // Replaces the long first pause with the short interval.
    d_->repeat->start(scrollRepeatIntervalMs);
    const bool vertical = bar == SB_VERT;
    // Worked out anew each time, because the last step has probably moved the thumb.
    const BarGeometry g = Geometry(ScrollBarRect(bar), vertical, d_->bars[bar]);
    const TPoint p = d_->dragPoint;
    const WORD code = d_->dragCode;
    // Only while the mouse stays on the part pressed; a page step stops at the thumb.
    bool on = false;
    // With the mouse off the pressed part no step is sent, but the timer runs on, so the scrolling
    // resumes when the mouse comes back.
    if (code == SB_LINEUP)
        on = g.less.Contains(p);
    else if (code == SB_LINEDOWN)
        on = g.more.Contains(p);
    else if (g.track.Contains(p) && !g.thumb.IsEmpty())
        on = code == SB_PAGEUP ? (vertical ? p.Y < g.thumb.Top : p.X < g.thumb.Left)
                               : (vertical ? p.Y >= g.thumb.Bottom : p.X >= g.thumb.Right);
    if (on)
        Send(this, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), 0);
}

void TWinControl::WMNCHitTest(TMessage& M)
{
    DefaultHandler(M);
}

void TWinControl::WMNCButtonDown(TMessage& M)
{
    DefaultHandler(M);
}

// Asks the control for its client area and applies the answer to the widgets. The question is put
// in the parent's coordinates, and the result is moved so that it is relative to the window's
// corner.
void TWinControl::RecalcNonClient()
{
    NCCALCSIZE_PARAMS p;
    p.rgrc[0] = Bounds(left_, top_, width_, height_);
    p.rgrc[1] = p.rgrc[0];
    p.rgrc[2] = p.rgrc[0];
    Send(this, WM_NCCALCSIZE, 1, LPARAM(&p));
    TRect c = p.rgrc[0];
    OffsetRect(c, -left_, -top_);
    c.Right = std::max(c.Left, c.Right);
    c.Bottom = std::max(c.Top, c.Bottom);
    // The children are laid out again only if the client area really changed; the frame is
    // repainted in any case.
    const bool changed = !(c == ncClient_);
    ncClient_ = c;
    if (d_->client)
        d_->client->setGeometry(ToQRect(ncClient_));
    if (d_->hosted)
        d_->hosted->setGeometry(0, 0, ncClient_.Width(), ncClient_.Height());
    if (d_->frame)
        d_->frame->update();
    if (changed && !Destroying())
        Realign();
}

void TWinControl::InvalidateFrame()
{
    if (d_->frame)
        d_->frame->update();
}

void TWinControl::UpdateBoundsRect(int ALeft, int ATop, int AWidth, int AHeight)
{
    TControl::UpdateBoundsRect(ALeft, ATop, AWidth, AHeight);
    // The frame is placed under the placing flag, so its own events do not lead back here. The
    // client area is recalculated whether or not there is a window.
    if (d_->frame) {
        d_->frame->placing = true;
        d_->frame->setGeometry(left_, top_, width_, height_);
        d_->frame->placing = false;
    }
    RecalcNonClient();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Compared before the base class stores the new size; afterwards the difference could no
    // longer be seen.
    const bool resized = AWidth != width_ || AHeight != height_;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (resized) {
        // Anchored children are adjusted to the new client area first; the aligned ones then share
        // out the space.
        ApplyAnchors();
        Realign();
    }
}

TRect TWinControl::GetClientRect() const
{
    return Rect(0, 0, ncClient_.Width(), ncClient_.Height());
}

TPoint TWinControl::ClientOrigin() const
{
    // Qt knows where a top-level window really stands on the screen. A child, or a control without
    // widgets, is worked out from the stored positions, with the borders added.
    if (d_->client && !parent_) {
        const QPoint g = d_->client->mapToGlobal(QPoint(0, 0));
        return Point(g.x(), g.y());
    }
    TPoint o = parent_ ? parent_->ClientOrigin() : Point(0, 0);
    return Point(o.X + left_ + ncClient_.Left, o.Y + top_ + ncClient_.Top);
}

// A child depends on its parents, a control inside a foreign window counts as showing by itself,
// and a top-level one is asked through its widget.
bool TWinControl::Showing() const
{
    if (!GetVisible())
        return false;
    if (parent_)
        return parent_->Showing();
    if (ParentWindow)
        return true;
    return d_->frame && d_->frame->isVisible();
}

void TWinControl::SetParent(TWinControl* AParent)
{
    // Tested before the window is destroyed, or setting the same parent again would cost the
    // control its window.
    if (AParent == GetParent())
        return;
    // The window moves to the new parent by being made again there, unless the control
    // keeps it (csKeepingWindow).
    if (!(ControlState & csKeepingWindow))
        DestroyHandle();
    TControl::SetParent(AParent);
}

// Marks both widgets for a later repaint. Repaint draws both at once, and Update draws just the
// client area.
void TWinControl::Invalidate()
{
    if (d_->frame)
        d_->frame->update();
    if (d_->client)
        d_->client->update();
}

void TWinControl::Repaint()
{
    if (d_->frame)
        d_->frame->repaint();
    if (d_->client)
        d_->client->repaint();
}

void TWinControl::Update()
{
    if (d_->client)
        d_->client->repaint();
}

// ---- Alignment ------------------------------------------------------------------------

void TWinControl::DisableAlign()
{
    // The calls nest, and each one needs an EnableAlign of its own.
    ++alignLevel_;
}

void TWinControl::EnableAlign()
{
    // The last EnableAlign runs the layout, and only if a request came in meanwhile. A surplus
    // call has no effect.
    if (alignLevel_ > 0 && --alignLevel_ == 0 && (ControlState & csAlignmentNeeded))
        Realign();
}

void TWinControl::Realign()
{
    AlignChildren(nullptr);
}

void TWinControl::AdjustClientRect(TRect& Rect)
{
    Rect.Left += padding_->Left();
    Rect.Top += padding_->Top();
    Rect.Right -= padding_->Right();
    Rect.Bottom -= padding_->Bottom();
}

void TWinControl::AlignChildren(TControl* AControl)
{
    // Moving a child makes it ask its parent for a layout again. While one is running or held
    // back, the request is merely noted in the control state.
    if (alignLevel_ > 0 || aligning_) {
        ControlState |= csAlignmentNeeded;
        return;
    }
    ControlState &= ~unsigned(csAlignmentNeeded);
    aligning_ = true;
    TRect r = GetClientRect();
    // Takes the padding off, so aligned children keep clear of the edges. Anchors, in contrast,
    // refer to the whole client area.
    AdjustClientRect(r);
    AlignControls(AControl, r);
    aligning_ = false;
}

void TWinControl::ApplyAnchors()
{
    const TRect pr = GetClientRect();
    for (TControl* c : QList<TControl*>(controls_)) {
        // Children placed by alignment, without a recorded distance or with the default anchors
        // are left where they are.
        if (c->align_ != alNone || !c->anchorsValid_ || c->anchors_ == (akLeft | akTop))
            continue;
        int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
        const TAnchors a = c->anchors_;
        // Tied to both sides the width follows, to the right alone the position does. With a left
        // of 20 and a right distance of 30, a parent 200 wide gives a width of 150. The recorded
        // distance stays, so a control squeezed to nothing gets its width back when the parent
        // grows again.
        if (a & akRight) {
            if (a & akLeft)
                w = pr.Width() - c->anchorRight_ - l;
            else
                l = pr.Width() - c->anchorRight_ - w;
        } else if (!(a & akLeft) && c->anchorParentW_ > 0) {
            // Neither edge: the control keeps its centre's share of the width.
            l = int(qint64(2 * l + w) * pr.Width() / c->anchorParentW_ - w) / 2;
        }
        if (a & akBottom) {
            if (a & akTop)
                h = pr.Height() - c->anchorBottom_ - t;
            else
                t = pr.Height() - c->anchorBottom_ - h;
        } else if (!(a & akTop) && c->anchorParentH_ > 0) {
            t = int(qint64(2 * t + h) * pr.Height() / c->anchorParentH_ - h) / 2;
        }
        // Set so that the child's SetBounds neither records new anchor distances nor starts a
        // layout for every child moved.
        aligning_ = true;
        c->SetBounds(l, t, w, h);
        aligning_ = false;
    }
}

void TWinControl::AlignControls(TControl* AControl, TRect& Rect)
{
    // The order gives top and bottom the full width and left and right the height that remains
    // between them; what is left in the end is for alClient.
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient})
        DoAlign(a, AControl, Rect);
}

void TWinControl::DoAlign(TAlign AAlign, TControl* AControl, TRect& R)
{
    // The order in which controls of one alignment stack: by their present position, the
    // control being changed ahead of those at the same place.
    auto before = [AAlign](TControl* a, TControl* b) {
        switch (AAlign) {
        case alTop: return a->top_ < b->top_;
        case alBottom: return a->top_ + a->height_ >= b->top_ + b->height_;
        case alLeft: return a->left_ < b->left_;
        case alRight: return a->left_ + a->width_ >= b->left_ + b->width_;
        default: return false;
        }
    };
    QList<TControl*> list;
    // The control that caused the layout goes into the list first, provided it belongs to this
    // alignment and is visible.
    if (AControl && AControl->parent_ == this && AControl->align_ == AAlign && AControl->visible_)
        list.append(AControl);
    for (TControl* c : controls_) {
        if (c == AControl || c->align_ != AAlign || !c->visible_)
            continue;
        // Inserts each child before the first one it has to precede, so the list is in stacking
        // order when it is complete.
        int j = 0;
        while (j < list.size() && !before(c, list[j]))
            ++j;
        list.insert(j, c);
    }
    for (TControl* c : list) {
        const TMargins* m = c->margins_.get();
        const bool withMargins = c->alignWithMargins_;
        const int ml = withMargins ? m->Left() : 0, mt = withMargins ? m->Top() : 0;
        const int mr = withMargins ? m->Right() : 0, mb = withMargins ? m->Bottom() : 0;
        int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
        switch (AAlign) {
        case alTop:
            l = R.Left + ml;
            t = R.Top + mt;
            w = R.Width() - ml - mr;
            break;
        case alBottom:
            l = R.Left + ml;
            t = R.Bottom - h - mb;
            w = R.Width() - ml - mr;
            break;
        case alLeft:
            l = R.Left + ml;
            t = R.Top + mt;
            h = R.Height() - mt - mb;
            break;
        case alRight:
            l = R.Right - w - mr;
            t = R.Top + mt;
            h = R.Height() - mt - mb;
            break;
        case alClient:
            l = R.Left + ml;
            t = R.Top + mt;
            w = R.Width() - ml - mr;
            h = R.Height() - mt - mb;
            break;
        default: break;
        }
        // Margins can be larger than the space left, and the size is then held at 0.
        c->SetBounds(l, t, std::max(w, 0), std::max(h, 0));
        // The size the control accepted (constraints, fixed heights) decides what is left.
        switch (AAlign) {
        // Each control takes its share off the free rectangle. Two alTop controls 20 and 30 high
        // in an area of 100 stand at 0 and 20, and leave 50 to 100 for the rest. The limits keep
        // the rectangle from turning inside out when the space runs out.
        case alTop: R.Top = std::min(R.Bottom, c->top_ + c->height_ + mb); break;
        case alBottom: R.Bottom = std::max(R.Top, c->top_ - mt); break;
        case alLeft: R.Left = std::min(R.Right, c->left_ + c->width_ + mr); break;
        case alRight: R.Right = std::max(R.Left, c->left_ - ml); break;
        default: break;
        }
    }
}

// ---- Focus and keys -------------------------------------------------------------------

bool TWinControl::CanFocus() const
{
    // Needs a form at the top. Every control from this one up to the form has to be visible and
    // enabled; the form itself is not tested.
    TCustomForm* form = GetParentForm();
    if (!form)
        return false;
    for (const TWinControl* c = this; c && c != form; c = c->GetParent())
        if (!c->GetVisible() || !c->GetEnabled())
            return false;
    return true;
}

bool TWinControl::Focused() const
{
    return handle_ && win::GetFocus() == handle_;
}

bool TWinControl::SetFocus()
{
    if (TCustomForm* form = GetParentForm()) {
        // The form moves the focus, so that it knows its active control. A control in a foreign
        // window has no form and asks the window layer directly.
        if (form != this)
            return form->FocusControl(this);
        return form->SetFocus();
    }
    if (ParentWindow) {
        win::SetFocus(Handle());
        return true;
    }
    return false;
}

void TWinControl::SetTabStop(bool Value)
{
    if (tabStop_ == Value)
        return;
    tabStop_ = Value;
    if (d_->client)
        d_->client->setFocusPolicy(Value ? Qt::ClickFocus : Qt::NoFocus);
    Perform(CM_TABSTOPCHANGED, 0, 0);
}

int TWinControl::GetTabOrder() const
{
    if (!GetParent())
        return -1;
    // Counts the windowed siblings ahead of this one; windowless controls have no place in the tab
    // order. Without a parent the result is -1.
    int order = 0;
    for (TControl* c : GetParent()->controls_) {
        auto* w = dynamic_cast<TWinControl*>(c);
        if (!w)
            continue;
        if (w == this)
            return order;
        ++order;
    }
    return -1;
}

void TWinControl::SetTabOrder(int Value)
{
    TWinControl* p = GetParent();
    if (!p)
        return;
    // Tab order is the order of the windowed children; the windowless ones keep their places.
    QList<TWinControl*> wins;
    for (TControl* c : p->controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w != this)
            wins.append(w);
    // A place beyond the end means the last one.
    Value = std::clamp(Value, 0, int(wins.size()));
    wins.insert(Value, this);
    QList<TControl*> reordered;
    int next = 0;
    // Windowed places in the list are filled in the new order and windowless ones stay put. From
    // edit, label, list, button, moving the button to 0 gives button, label, edit, list.
    for (TControl* c : p->controls_)
        reordered.append(dynamic_cast<TWinControl*>(c) ? wins[next++] : c);
    p->controls_ = reordered;
}

// Collects the windows depth first: each child is followed at once by its own children, the order
// in which Tab visits them.
void TWinControl::GetTabOrderList(QList<TWinControl*>& List) const
{
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) {
            List.append(w);
            w->GetTabOrderList(List);
        }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const
{
    QList<TWinControl*> list;
    GetTabOrderList(list);
    if (list.isEmpty())
        return nullptr;
    // A control not in the list starts the walk just outside it: forward the first one tried is
    // the first in the list, backward it is the last.
    int start = int(list.indexOf(CurControl));
    if (start < 0)
        start = GoForward ? int(list.size()) - 1 : 0;
    int i = start;
    // Goes round the list once and tries the starting control last. It can therefore return the
    // current control if no other fits.
    do {
        if (GoForward) {
            if (++i == list.size())
                i = 0;
        } else {
            if (i == 0)
                i = int(list.size());
            --i;
        }
        TWinControl* c = list[i];
        if (c->CanFocus() && (!CheckTabStop || c->tabStop_) && (!CheckParent || c->GetParent() == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop)
{
    // Moving by Tab follows the tab stops through all levels. Moving without regard to tab stops
    // stays among the direct children.
    if (TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop))
        next->SetFocus();
}

// Takes a key press through its stages: the application, then shortcuts and dialog keys through
// the CN_ message, then the window itself, and after that one character message for each character
// of the text.
void TWinControl::DeliverKey(UINT Msg, WORD Key, LPARAM KeyData, const QString& Text)
{
    const HWND h = Handle();
    if (!h)
        return;
    // Any of these stages can close the window. The pointer to the client widget becomes null with
    // it, which is tested before each further step.
    QPointer<QWidget> alive = d_->client.data();
    win::MSG m{h, Msg, Key, KeyData, 0};
    if (Key && !Application->DoMessage(m) && Perform(CN_BASE + Msg, Key, KeyData) == 0) {
        if (!alive)
            return;
        win::SendMessage(h, Msg, m.wParam, m.lParam);
    }
    const bool down = Msg == WM_KEYDOWN || Msg == WM_SYSKEYDOWN;
    const UINT charMsg = Msg == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    if (!down)
        return;
    for (QChar ch : Text) {
        if (!alive || !win::IsWindow(h))
            return;
        // Control characters are dropped except Enter, backspace, Escape and Tab. Ctrl+C, for
        // instance, has the text 0x03 and produces no character message.
        if (ch.unicode() < 0x20 && ch != u'\r' && ch != u'\b' && ch != u'\x1b' && ch != u'\t')
            continue;
        win::MSG c{h, charMsg, WPARAM(ch.unicode()), KeyData, 0};
        if (Application->DoMessage(c))
            continue;
        if (Perform(CN_BASE + charMsg, c.wParam, c.lParam) != 0)
            continue;
        win::SendMessage(h, charMsg, c.wParam, c.lParam);
    }
}

void TWinControl::CNKeyDown(TMessage& M)
{
    // Assumes that the key will be taken: each early return below reports it as used, and only the
    // last line lets it through to the control.
    M.Result = 1;
    const WORD key = WORD(M.WParam);
    // The order of precedence: the form's shortcuts, the application's, the parents through
    // CM_CHILDKEY, and at the end the dialog keys.
    if (TCustomForm* form = GetParentForm(); form && form->IsShortCut(M))
        return;
    if (Application && Application->IsShortCut(M))
        return;
    if (Perform(CM_CHILDKEY, key, LPARAM(this)) != 0)
        return;
    // Stays 0 for ordinary keys, which then skip the dialog stage altogether.
    LRESULT mask = 0;
    switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    default: break;
    }
    // The control can keep the key for itself in two ways, by answering CM_WANTSPECIALKEY or by
    // claiming the group in its dialog code. Otherwise the form may use it to move the focus or
    // press a button.
    if (mask && Perform(CM_WANTSPECIALKEY, key, 0) == 0 && (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0) {
        if (TCustomForm* form = GetParentForm(); form && form->Perform(CM_DIALOGKEY, key, M.LParam) != 0)
            return;
    }
    M.Result = 0;
}

void TWinControl::CNChar(TMessage& M)
{
    M.Result = 1;
    // A control that wants characters is not interrupted by accelerators while typing. With Alt
    // held the form is asked in any case.
    if ((Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0 || M.Msg == CN_SYSCHAR) {
        if (TCustomForm* form = GetParentForm(); form && form->Perform(CM_DIALOGCHAR, M.WParam, M.LParam) != 0)
            return;
    }
    M.Result = 0;
}

void TWinControl::CMChildKey(TMessage& M)
{
    // Climbs from parent to parent, and a class that wants to see the keys of its children
    // overrides this on the way. At the top the answer is 0.
    M.Result = GetParent() ? GetParent()->Perform(CM_CHILDKEY, M.WParam, M.LParam) : 0;
}

void TWinControl::CMDialogKey(TMessage& M)
{
    // Runs down through all levels, as each windowed child passes the message on in the same way,
    // until one of them takes it.
    Broadcast(M);
}

void TWinControl::CMDialogChar(TMessage& M)
{
    Broadcast(M);
}

void TWinControl::WMKeyDown(TMessage& M)
{
    if (DoKeyDown(M)) {
        // Tells the event filter of a hosted widget that the key is used up.
        d_->keyEaten = true;
        return;
    }
    // A plain F1 that no handler took asks the form for help.
    if (WORD(M.WParam) == VK_F1 && KeyDataToShiftState(M.LParam) == 0) {
        if (TCustomForm* form = GetParentForm()) {
            form->Perform(WM_HELP, 0, LPARAM(this));
            return;
        }
    }
    DefaultHandler(M);
}

void TWinControl::WMKeyUp(TMessage& M)
{
    if (!DoKeyUp(M))
        DefaultHandler(M);
}

void TWinControl::WMChar(TMessage& M)
{
    if (DoKeyPress(M)) {
        d_->keyEaten = true;
        return;
    }
    // Stored after the handlers have run, so it is the character as they changed it.
    d_->lastChar = char16_t(M.WParam);
    DefaultHandler(M);
}

bool TWinControl::DoKeyDown(TMessage& M)
{
    return DoKeyEvent(M, &TWinControl::DoKeyDown, &TWinControl::KeyDown);
}

bool TWinControl::DoKeyUp(TMessage& M)
{
    return DoKeyEvent(M, &TWinControl::DoKeyUp, &TWinControl::KeyUp);
}

// The form is called through the preview method and so runs its own handlers first; after that
// this control's handler gets the key. Pressing and releasing share these steps and differ in the
// methods passed in.
bool TWinControl::DoKeyEvent(TMessage& M, bool (TWinControl::*Preview)(TMessage&),
                             void (TWinControl::*Handler)(WORD&, TShiftState))
{
    // With KeyPreview the form hears the key first and may take it.
    TCustomForm* form = GetParentForm();
    if (form && form != this && form->KeyPreview && (static_cast<TWinControl*>(form)->*Preview)(M))
        return true;
    WORD key = WORD(M.WParam);
    if (!(ControlStyle & csNoStdEvents)) {
        (this->*Handler)(key, KeyDataToShiftState(M.LParam));
        // The handler may change the key, and the changed one goes on to the default handling.
        // Setting it to 0 means that the key was taken.
        M.WParam = key;
        if (key == 0)
            return true;
    }
    return false;
}

bool TWinControl::DoKeyPress(TMessage& M)
{
    TCustomForm* form = GetParentForm();
    if (form && form != this && form->KeyPreview && static_cast<TWinControl*>(form)->DoKeyPress(M))
        return true;
    QChar ch(char16_t(M.WParam));
    if (!(ControlStyle & csNoStdEvents)) {
        // The same rule as for keys: the handler may put another character here, and a null
        // character takes it away.
        KeyPress(ch);
        M.WParam = ch.unicode();
        if (ch.isNull())
            return true;
    }
    return false;
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(QChar& Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

void TWinControl::WMSetFocus(TMessage& M)
{
    // The form has to know its active control before the Qt focus moves.
    if (TCustomForm* form = GetParentForm(); form && form != this)
        form->SetFocusedControl(this);
    // A hosted widget gets the focus in place of the client widget. The test for the focus stops
    // the circle with focusInEvent.
    if (QWidget* target = d_->hosted ? d_->hosted.data() : d_->client.data(); target && !target->hasFocus())
        target->setFocus(Qt::OtherFocusReason);
    DefaultHandler(M);
}

void TWinControl::WMKillFocus(TMessage& M)
{
    DefaultHandler(M);
}

void TWinControl::CMEnter(TMessage&)
{
    DoEnter();
}

void TWinControl::CMExit(TMessage&)
{
    DoExit();
}

void TWinControl::CMFocusChanged(TMessage& M)
{
    Broadcast(M);
    // Cleared because the parent's broadcast stops at the first result other than 0, and all
    // children are meant to hear of the change.
    M.Result = 0;
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

// ---- Painting -------------------------------------------------------------------------

void TWinControl::WMEraseBkgnd(TMessage& M)
{
    // An opaque control paints its whole area itself, so filling it first would be wasted. The
    // message counts as answered either way.
    if (HDC dc = reinterpret_cast<HDC>(M.WParam); dc && !(ControlStyle & csOpaque))
        dc->fillRect(ToQRect(GetClientRect()), Q(GetColor()));
    M.Result = 1;
}

void TWinControl::WMPaint(TMessage& M)
{
    HDC dc = reinterpret_cast<HDC>(M.WParam);
    if (!dc) {
        // Painting happens when the window system asks for it.
        Invalidate();
        return;
    }
    // The window paints itself first; its windowless children are drawn on top, in the order of
    // the list.
    PaintWindow(dc);
    PaintControls(dc);
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC DC)
{
    for (TControl* c : QList<TControl*>(controls_)) {
        // Windowed children paint in widgets of their own. Hidden and empty ones are left out.
        if (dynamic_cast<TWinControl*>(c) || !c->GetVisible() || c->width_ <= 0 || c->height_ <= 0)
            continue;
        DC->save();
        // The clip is intersected with the one in force, so a child cannot draw outside itself or
        // outside the part that needs painting. The saved state brings back clip, origin and pen
        // for the next child.
        DC->setClipRect(ToQRect(c->BoundsRect()), Qt::IntersectClip);
        DC->translate(c->left_, c->top_);
        c->Perform(WM_PAINT, WPARAM(DC), 0);
        DC->restore();
    }
}

// ---- Mouse on windowless children -----------------------------------------------------

bool TWinControl::IsControlMouseMsg(TMessage& M)
{
    const TPoint p{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
    // The control that holds the mouse gets every message, wherever the pointer is. Otherwise the
    // place decides, and disabled children are passed over.
    TControl* target = captureControl_ ? captureControl_ : ControlAtPos(p, false);
    if (M.Msg == WM_MOUSEMOVE)
        TrackMouseControl(target && !captureControl_ ? target : captureControl_ ? captureControl_ : nullptr);
    if (!target)
        return false;
    // The position becomes relative to the child. While the mouse is held it can lie outside, with
    // negative values as well.
    const LPARAM local = PointToLParam(p.X - target->left_, p.Y - target->top_);
    M.Result = target->Perform(M.Msg, M.WParam, local);
    return true;
}

void TWinControl::TrackMouseControl(TControl* Control)
{
    if (mouseControl_ == Control)
        return;
    TControl* old = mouseControl_;
    // Changed before the messages go out, so a handler that causes another mouse message finds the
    // new state. The leave message comes before the enter message.
    mouseControl_ = Control;
    if (old)
        old->Perform(CM_MOUSELEAVE, 0, 0);
    if (Control)
        Control->Perform(CM_MOUSEENTER, 0, 0);
}

void TWinControl::WMMouseMove(TMessage& M)
{
    TControl::WMMouseMove(M);
}

void TWinControl::WMButtonDown(TMessage& M, TMouseButton Button, bool Double)
{
    TControl::WMButtonDown(M, Button, Double);
}

void TWinControl::WMButtonUp(TMessage& M, TMouseButton Button)
{
    TControl::WMButtonUp(M, Button);
}

void TWinControl::WMSize(TMessage& M)
{
    TControl::WMSize(M);
}

// ---- Control messages -----------------------------------------------------------------

void TWinControl::CMEnabledChanged(TMessage& M)
{
    // A disabled control must not keep the focus, so the form gives it up on its behalf.
    if (!GetEnabled() && Focused())
        if (TCustomForm* form = GetParentForm())
            form->DefocusControl(this, false);
    // Tells the window layer through its default procedure. A sent message would come back to this
    // control as a request to change its state again.
    if (handle_)
        win::DefWindowProc(handle_, win::WM_LAYER_ENABLEWINDOW, GetEnabled() ? 1 : 0, 0);
    if (d_->frame)
        d_->frame->setEnabled(GetEnabled());
    if (d_->hosted)
        d_->hosted->setEnabled(GetEnabled());
    TControl::CMEnabledChanged(M);
}

void TWinControl::CMVisibleChanged(TMessage& M)
{
    if (!GetVisible() && GetParent())
        if (TCustomForm* form = GetParentForm())
            form->DefocusControl(this, true);
    if (handle_ && (GetParent() || ParentWindow)) {
        win::DefWindowProc(handle_, win::WM_LAYER_SHOWWINDOW, GetVisible() ? win::SW_SHOW : win::SW_HIDE, 0);
        if (d_->frame)
            d_->frame->setVisible(GetVisible());
    } else if (GetVisible() && GetParent() && GetParent()->HandleAllocated()) {
        HandleNeeded();
    }
    TControl::CMVisibleChanged(M);
}

void TWinControl::CMSysColorChange(TMessage& M)
{
    TControl::CMSysColorChange(M);
    Broadcast(M);
}

void TWinControl::CMColorChanged(TMessage& M)
{
    TControl::CMColorChanged(M);
    // Children that follow the parent's colour take it over and pass it on to theirs; the others
    // ignore the message.
    for (TControl* c : QList<TControl*>(controls_))
        c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TWinControl::CMFontChanged(TMessage& M)
{
    TControl::CMFontChanged(M);
    for (TControl* c : QList<TControl*>(controls_))
        c->Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TWinControl::CMTextChanged(TMessage& M)
{
    if (handle_) {
        win::SetWindowText(handle_, GetText());
        if (d_->frame && d_->frame->isWindow())
            d_->frame->setWindowTitle(GetText());
    }
    TControl::CMTextChanged(M);
}

void TWinControl::SetBorderStyle(TBorderStyle Value)
{
    if (borderStyle_ == Value)
        return;
    borderStyle_ = Value;
    Perform(CM_BORDERCHANGED, 0, 0);
    // The border is part of the window style, which is settled at creation, so the window is made
    // again. A control without a window just recalculates its client area.
    RecreateWnd();
    if (!handle_)
        RecalcNonClient();
}

void TWinControl::SetBorderWidth(int Value)
{
    if (borderWidth_ == Value)
        return;
    borderWidth_ = Value;
    RecalcNonClient();
}

bool TWinControl::AcceptFiles() const { return d_->acceptFiles; }

void TWinControl::SetAcceptFiles(bool Value)
{
    d_->acceptFiles = Value;
    if (Value)
        exStyle_ |= WS_EX_ACCEPTFILES;
    else
        exStyle_ &= ~WS_EX_ACCEPTFILES;
    // A registered drop target keeps the widget open for drops even when files are no longer
    // accepted.
    if (d_->client)
        d_->client->setAcceptDrops(Value || DropTargetOf(this));
}

// Puts a Qt widget over the whole client area and takes it over: a former one is deleted. Without
// a client widget the pointer is just remembered, and CreateHostedWidget runs when the window is
// made.
void TWinControl::HostWidget(QWidget* Inner)
{
    if (d_->hosted)
        delete d_->hosted.data();
    d_->hosted = Inner;
    if (!Inner || !d_->client)
        return;
    if (!d_->filter)
        d_->filter = new HostFilter(this);
    Inner->setParent(d_->client);
    Inner->setGeometry(0, 0, ncClient_.Width(), ncClient_.Height());
    Inner->installEventFilter(d_->filter);
    // The focus may be in an inner part of the widget, an edit field for instance, so the parts
    // are watched as well. Parts that are made later have to be announced through HostPart.
    for (QWidget* child : Inner->findChildren<QWidget*>())
        child->installEventFilter(d_->filter);
    Inner->setEnabled(GetEnabled());
    Inner->show();
}

void TWinControl::HostPart(QWidget* Part)
{
    if (Part && d_->filter) {
        Part->removeEventFilter(d_->filter);
        Part->installEventFilter(d_->filter);
    }
}

QWidget* TWinControl::HostedWidget() const
{
    return d_->hosted;
}

// ---------------------------------------------------------------------------------------
// Scroll bars and window queries

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw)
{
    TWinControl* c = FindControl(hwnd);
    // The bar number is used as an index next, so anything but the two bars of a window is turned
    // away.
    if (!c || !info || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    SCROLLINFO& si = c->d_->bars[bar];
    // Only the fields named in the mask are taken over; the others keep their values.
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        si.nPage = info->nPage;
    if (info->fMask & SIF_POS)
        si.nPos = info->nPos;
    // Page and position are then fitted to the range. With 0 to 99 and a page of 10, a position of
    // 95 becomes 90, the last one at which the page is full. The page has to be corrected first,
    // because the last position depends on it.
    const int range = si.nMax - si.nMin + 1;
    si.nPage = UINT(std::clamp<qint64>(si.nPage, 0, std::max(range, 0)));
    const int maxPos = si.nMax - std::max(int(si.nPage) - 1, 0);
    si.nPos = std::clamp(si.nPos, si.nMin, std::max(si.nMin, maxPos));
    // The bar shows while there is something to scroll, or always with SIF_DISABLENOSCROLL.
    const bool needed = si.nMax > si.nMin && (si.nPage == 0 || int(si.nPage) < range);
    const DWORD flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const bool visible = (c->style_ & flag) != 0;
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        // SIF_DISABLENOSCROLL keeps a bar that is already there but does not bring up a hidden
        // one. A change of the position alone does not touch the visibility.
        const bool show = needed || ((info->fMask & SIF_DISABLENOSCROLL) && visible);
        if (show != visible)
            ShowScrollBar(hwnd, bar, show);
    }
    if (redraw)
        c->InvalidateFrame();
    // The position after the correction, which can differ from the one asked for.
    return si.nPos;
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !info || (bar != SB_HORZ && bar != SB_VERT))
        return false;
    const SCROLLINFO& si = c->d_->bars[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = si.nMin;
        info->nMax = si.nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = si.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = si.nPos;
    // While the thumb of this bar is being dragged it is the dragged position, at other times the
    // present one.
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = c->d_->trackingThumb && c->d_->dragBar == bar ? si.nTrackPos : si.nPos;
    return true;
}

bool ShowScrollBar(HWND hwnd, int bar, bool show)
{
    TWinControl* c = FindControl(hwnd);
    if (!c)
        return false;
    DWORD flags = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : 0;
    if (!flags)
        return false;
    const DWORD old = c->style_;
    if (show)
        c->style_ |= flags;
    else
        c->style_ &= ~flags;
    // A bar that comes or goes changes the client area, so it is calculated again and the children
    // are laid out anew.
    if (old != c->style_)
        c->RecalcNonClient();
    return true;
}

bool EnableScrollBar(HWND hwnd, int bar, UINT Arrows)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || bar < SB_HORZ || bar > SB_BOTH || bar == SB_CTL)
        return false;
    const UINT value = Arrows & ESB_DISABLE_BOTH;
    bool changed = false;
    for (int b : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && bar != b)
            continue;
        changed = changed || c->d_->disabledArrows[b] != value;
        c->d_->disabledArrows[b] = value;
    }
    if (changed)
        c->InvalidateFrame();
    // Tells whether anything changed, so false does not have to mean a failure.
    return changed;
}

UINT ScrollBarDisabledArrows(HWND hwnd, int bar)
{
    TWinControl* c = FindControl(hwnd);
    return c && (bar == SB_HORZ || bar == SB_VERT) ? c->d_->disabledArrows[bar] : 0;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO si;
    si.fMask = SIF_POS;
    // An unknown window gives 0, the same as a bar at its start.
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

// Works out where a scroll message leads from the present position. The result is not limited: a
// line up from 0 gives -1 and SB_BOTTOM gives Count, so the caller has to pass it through
// SetScrollInfo, which brings it into range.
int ScrolledPosition(WPARAM WParam, int Current, int Page, int Count)
{
    const int pos = std::int16_t(win::HIWORD(WParam));
    Page = std::max(Page, 1);
    switch (win::LOWORD(WParam)) {
    case SB_LINEUP: return Current - 1;
    case SB_LINEDOWN: return Current + 1;
    case SB_PAGEUP: return Current - Page;
    case SB_PAGEDOWN: return Current + Page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return pos;
    case SB_TOP: return 0;
    case SB_BOTTOM: return Count;
    default: return Current;
    }
}

void SetVerticalScroll(HWND hwnd, int Count, int Page, int Pos)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, Count - 1);
    si.nPage = UINT(std::max(Page, 1));
    si.nPos = Pos;
    SetScrollInfo(hwnd, SB_VERT, &si, true);
}

int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw)
{
    // Read first, because the former position is the result.
    const int old = GetScrollPos(hwnd, bar);
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

// Gives a painter for a window. During a paint it is the painter in use; at other times it draws
// on a picture laid over the client widget, as Qt does not let a widget be painted from outside
// its paint event.
HDC GetDC(HWND hwnd)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !c->d_->client)
        return nullptr;
    TWinControl::Impl& d = *c->d_;
    if (d.clientDC)
        return d.clientDC;
    // A second call before the release gets the same painter, and the first ReleaseDC ends it for
    // both.
    if (d.overlay && d.overlay->painter)
        return d.overlay->painter.get();
    if (!d.overlay) {
        d.overlay = new OverlayWidget(d.client);
        d.overlay->setGeometry(d.client->rect());
        // Starts from the window's present look, so drawing adds to it. The overlay is still
        // hidden and does not appear in its own picture.
        d.overlay->snapshot = d.client->grab().toImage().convertToFormat(QImage::Format_RGB32);
        d.overlay->image = d.overlay->snapshot;
    }
    d.overlay->painter = std::make_unique<QPainter>(&d.overlay->image);
    return d.overlay->painter.get();
}

int ReleaseDC(HWND hwnd, HDC DC)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !DC)
        return 0;
    TWinControl::Impl& d = *c->d_;
    // The painter of a running paint belongs to that paint; it is accepted here but not ended.
    if (!d.overlay || d.overlay->painter.get() != DC)
        return DC == d.clientDC ? 1 : 0;
    // The painter has to be finished before the image is compared and shown.
    d.overlay->painter.reset();
    // Nothing visible was drawn, so the overlay is not needed. Otherwise it stays on top of the
    // window with the result.
    if (d.overlay->image == d.overlay->snapshot) {
        delete d.overlay.data();
        return 1;
    }
    d.overlay->show();
    d.overlay->raise();
    d.overlay->update();
    return 1;
}

HDC GetWindowDC(HWND hwnd)
{
    TWinControl* c = FindControl(hwnd);
    // There is a frame painter only during the painting of the frame, so callers get null at any
    // other time.
    return c ? c->d_->ncDC : nullptr;
}

bool GetWindowRect(HWND hwnd, TRect* rect)
{
    TWinControl* c = FindControl(hwnd);
    // A window that is not in the registry may belong to another program; its place is then taken
    // from what that program published.
    if (!c && rect) {
        win::WindowFrame frame;
        if (!win::GetWindowFrame(hwnd, &frame))
            return false;
        *rect = Bounds(frame.x, frame.y, frame.width, frame.height);
        return true;
    }
    if (!c || !rect)
        return false;
    // The client area's corner on the screen, less its offset in the window, is the corner of the
    // window.
    const TRect nc = c->WindowClientRect();
    const TPoint o = c->ClientOrigin();
    *rect = Bounds(o.X - nc.Left, o.Y - nc.Top, c->GetWidth(), c->GetHeight());
    return true;
}

bool GetClientRect(HWND hwnd, TRect* rect)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !rect)
        return false;
    *rect = c->GetClientRect();
    return true;
}

bool InvalidateRect(HWND hwnd, const TRect* rect, bool)
{
    TWinControl* c = FindControl(hwnd);
    if (!c)
        return false;
    if (QWidget* w = c->PaintWidget()) {
        if (rect)
            w->update(ToQRect(*rect));
        else
            w->update();
    }
    return true;
}

HWND SetParent(HWND Child, HWND NewParent)
{
    TWinControl* child = TWinControl::FindControl(Child);
    TWinControl* parent = TWinControl::FindControl(NewParent);
    if (!child || !parent || !child->d_->frame || !parent->d_->client)
        return 0;
    const HWND old = win::SetParent(Child, NewParent);
    if (!old)
        return 0;
    child->d_->frame->setParent(parent->d_->client);
    child->PlaceWidgets();
    return old;
}

bool UpdateWindow(HWND hwnd)
{
    TWinControl* c = FindControl(hwnd);
    if (!c)
        return false;
    c->Update();
    return true;
}

namespace {

struct Drop {
    QStringList files;
    TPoint point;
};

// The files of each drop by its number, from NewDrop until DragFinish.
QHash<HDROP, Drop>& Drops()
{
    static QHash<HDROP, Drop> drops;
    return drops;
}

} // namespace

HDROP NewDrop(const QStringList& Files, const TPoint& Point)
{
    static HDROP next = 0;
    // Skips 0, which stands for no drop, and numbers still in use after the counter has run round.
    do {
        ++next;
    } while (next == 0 || Drops().contains(next));
    Drops().insert(next, Drop{Files, Point});
    return next;
}

UINT DragQueryFile(HDROP Drop, UINT iFile, QString* File)
{
    auto it = Drops().constFind(Drop);
    if (it == Drops().constEnd())
        return 0;
    // This index asks for the number of files. Any other valid one gives the length of the name in
    // characters, and File may be null when only the length is wanted.
    if (iFile == 0xFFFFFFFFu)
        return UINT(it->files.size());
    if (iFile >= UINT(it->files.size()))
        return 0;
    if (File)
        *File = it->files[int(iFile)];
    return UINT(it->files[int(iFile)].size());
}

bool DragQueryPoint(HDROP Drop, TPoint* Point)
{
    auto it = Drops().constFind(Drop);
    if (it == Drops().constEnd() || !Point)
        return false;
    *Point = it->point;
    return true;
}

void DragFinish(HDROP Drop)
{
    // An unknown or already finished drop is ignored, so a second call does no harm.
    Drops().remove(Drop);
}

void DragAcceptFiles(HWND hwnd, bool Accept)
{
    if (TWinControl* c = FindControl(hwnd))
        c->SetAcceptFiles(Accept);
}

void ReleaseStgMedium(HDROP Medium) { DragFinish(Medium); }

win::HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* Target)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !Target)
        return DRAGDROP_E_INVALIDHWND;
    // One target per window; the present one has to be revoked before another can be set.
    if (DropTargets().contains(hwnd))
        return DRAGDROP_E_ALREADYREGISTERED;
    DropTargets().insert(hwnd, Target);
    if (QWidget* w = c->PaintWidget())
        w->setAcceptDrops(true);
    return S_OK;
}

win::HRESULT RevokeDragDrop(HWND hwnd)
{
    if (!DropTargets().remove(hwnd))
        return DRAGDROP_E_NOTREGISTERED;
    // Setting the same value again works out anew whether the widget takes drops, now without the
    // target.
    if (TWinControl* c = FindControl(hwnd))
        c->SetAcceptFiles(c->AcceptFiles());
    return S_OK;
}

bool ClientToScreen(HWND hwnd, TPoint* Point)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !Point)
        return false;
    *Point = c->ClientToScreen(*Point);
    return true;
}

bool ScreenToClient(HWND hwnd, TPoint* Point)
{
    TWinControl* c = FindControl(hwnd);
    if (!c || !Point)
        return false;
    *Point = c->ScreenToClient(*Point);
    return true;
}

int MapWindowPoints(HWND From, HWND To, TPoint* Points, int Count)
{
    // A handle of 0 stands for the screen, whose origin is (0, 0).
    TPoint origin{0, 0};
    if (From && !ClientToScreen(From, &origin))
        return 0;
    TPoint target{0, 0};
    if (To && !ClientToScreen(To, &target))
        return 0;
    // With client origins at (100, 50) and (30, 20) every point moves by (70, 30). The same two
    // numbers are packed into the result, which is 0 both for no shift and for an unknown window.
    const int dx = origin.X - target.X, dy = origin.Y - target.Y;
    for (int i = 0; i < Count; ++i) {
        Points[i].X += dx;
        Points[i].Y += dy;
    }
    return int(win::MAKELONG(WORD(std::int16_t(dx)), WORD(std::int16_t(dy))));
}

bool GetCursorPos(TPoint* Point)
{
    if (!Point)
        return false;
    const QPoint p = QCursor::pos();
    *Point = vcl::Point(p.x(), p.y());
    return true;
}

namespace {

HWND& CaptureWindow()
{
    static HWND capture = 0;
    return capture;
}

} // namespace

HWND SetCapture(HWND hwnd)
{
    const HWND old = GetCapture();
    // The former window gives the mouse back before another takes it.
    if (old && old != hwnd)
        ReleaseCapture();
    if (TWinControl* c = FindControl(hwnd); c && c->PaintWidget()) {
        c->PaintWidget()->grabMouse();
        CaptureWindow() = hwnd;
    }
    return old;
}

bool ReleaseCapture()
{
    if (TWinControl* c = FindControl(CaptureWindow()); c && c->PaintWidget())
        c->PaintWidget()->releaseMouse();
    CaptureWindow() = 0;
    return true;
}

HWND GetCapture()
{
    // A window may have been destroyed while it held the mouse; its handle is then forgotten here.
    if (CaptureWindow() && !FindControl(CaptureWindow()))
        CaptureWindow() = 0;
    return CaptureWindow();
}

TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled)
{
    QWidget* w = QApplication::widgetAt(QPoint(Pos.X, Pos.Y));
    // The widget found can be a hosted one or a part of it, so the search climbs to the client
    // widget that contains it.
    while (w && !dynamic_cast<ClientWidget*>(w))
        w = w->parentWidget();
    auto* cw = dynamic_cast<ClientWidget*>(w);
    if (!cw || !cw->owner)
        return nullptr;
    TWinControl* c = cw->owner;
    // A windowless child under the point goes before the window itself.
    if (TControl* g = c->ControlAtPos(c->ScreenToClient(Pos), AllowDisabled))
        return g;
    return c;
}

// ---------------------------------------------------------------------------------------
// TControlCanvas

namespace {

// The canvases alive at present, entered by the constructors and removed by the destructor, so
// that PaintEnded can reach each of them.
QSet<TControlCanvas*>& ControlCanvases()
{
    static QSet<TControlCanvas*> canvases;
    return canvases;
}

} // namespace

TControlCanvas::TControlCanvas()
{
    ControlCanvases().insert(this);
}

TControlCanvas::TControlCanvas(TControl* Control) : control_(Control)
{
    ControlCanvases().insert(this);
}

TControlCanvas::~TControlCanvas()
{
    ControlCanvases().remove(this);
}

// A canvas that was used during a paint still refers to its painter. It is detached here, before
// the painter is destroyed, and finds a new one at its next use.
void TControlCanvas::PaintEnded(HDC DC)
{
    for (TControlCanvas* c : ControlCanvases())
        if (c->HandleAllocated() && c->GetHandle() == DC)
            c->SetHandle(nullptr);
}

void TControlCanvas::SetControl(TControl* Value)
{
    if (control_ == Value)
        return;
    // The present handle belongs to the former control's window.
    SetHandle(nullptr);
    control_ = Value;
}

// During a paint the canvas shares the window's painter; a windowless control uses its parent's.
// Outside a paint the base class decides.
void TControlCanvas::CreateHandle()
{
    TWinControl* w = dynamic_cast<TWinControl*>(control_);
    if (!w && control_)
        w = control_->GetParent();
    if (w && w->d_->clientDC)
        SetHandle(w->d_->clientDC);
    else
        TCanvas::CreateHandle();
}

// ---------------------------------------------------------------------------------------
// TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), canvas_(std::make_unique<TCanvas>()) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(HDC DC)
{
    // The painter is lent to the canvas for the length of Paint and taken back before the window's
    // paint goes on.
    canvas_->SetHandle(DC);
    canvas_->Refresh();
    Paint();
    canvas_->SetHandle(nullptr);
}

void TCustomControl::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

// ---------------------------------------------------------------------------------------
// The caret

bool CreateCaret(HWND Window, std::uintptr_t, int Width, int Height)
{
    // A window without a control here cannot have a caret, and the present one then stays.
    // Otherwise it is replaced, since there is one caret for the whole program.
    if (!FindControl(Window))
        return false;
    DestroyCaret();
    caret.window = Window;
    // A width or height of 0 becomes one pixel, so that there is something to see.
    caret.rect = QRect(0, 0, Width > 0 ? Width : 1, Height > 0 ? Height : 1);
    caret.hidden = 1;
    caret.lit = true;
    if (!caret.blink) {
        caret.blink = new QTimer;
        QObject::connect(caret.blink, &QTimer::timeout, caret.blink, [] {
            caret.lit = !caret.lit;
            UpdateCaretArea();
        });
    }
    return true;
}

bool DestroyCaret()
{
    if (caret.window == 0)
        return false;
    // Done while the window is still known. The repaint comes later and finds no caret, which
    // removes it from the screen.
    UpdateCaretArea();
    if (caret.blink)
        caret.blink->stop();
    caret.window = 0;
    return true;
}

bool ShowCaret(HWND Window)
{
    if (caret.window == 0 || (Window != 0 && Window != caret.window))
        return false;
    // Each HideCaret needs a ShowCaret of its own: after two hides the caret returns with the
    // second show. The blinking starts with the last of them.
    if (caret.hidden > 0 && --caret.hidden == 0) {
        caret.lit = true;
        caret.blink->start(int(GetCaretBlinkTime()));
        UpdateCaretArea();
    }
    return true;
}

bool HideCaret(HWND Window)
{
    if (caret.window == 0 || (Window != 0 && Window != caret.window))
        return false;
    // Only the first hide stops the timer and repaints; the others merely count.
    if (caret.hidden++ == 0) {
        caret.blink->stop();
        UpdateCaretArea();
    }
    return true;
}

bool SetCaretPos(int X, int Y)
{
    if (caret.window == 0)
        return false;
    // The old place is marked before the move and the new one after it, or the caret would leave a
    // copy behind.
    UpdateCaretArea();
    caret.rect.moveTo(X, Y);
    // A moved caret shows at once, as typing expects.
    caret.lit = true;
    // Starting the timer again gives the moved caret a full interval before it goes dark, so it
    // stays visible during steady typing. A hidden caret does not blink.
    if (caret.hidden == 0)
        caret.blink->start(int(GetCaretBlinkTime()));
    UpdateCaretArea();
    return true;
}

bool GetCaretPos(TPoint* Point)
{
    if (caret.window == 0 || !Point)
        return false;
    *Point = TPoint{caret.rect.x(), caret.rect.y()};
    return true;
}

UINT GetCaretBlinkTime()
{
    return 530;
}

UINT GetDoubleClickTime()
{
    // The platform's own interval (tests set it short through the style hints).
    const int ms = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 500;
    // Falls back to 500 if the platform gives no usable interval.
    return UINT(ms > 0 ? ms : 500);
}

bool CaretLit()
{
    // The same conditions under which PaintCaret draws it.
    return caret.window != 0 && caret.hidden == 0 && caret.lit;
}

} // namespace vcl
