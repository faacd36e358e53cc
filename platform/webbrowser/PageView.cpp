#include "PageView.h"

#include "WebCanvas.h"

#include "VclMessages.h"

#include <QCursor>
#include <QWidget>

#include <QPainter>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace web {

using namespace vcl;

namespace {

Qt::CursorShape CursorShape(const QString& css)
{
    const QString c = css.toLower();
    if (c == u"pointer" || c == u"hand")
        return Qt::PointingHandCursor;
    if (c == u"w-resize" || c == u"e-resize" || c == u"ew-resize" || c == u"col-resize")
        return Qt::SizeHorCursor;
    if (c == u"n-resize" || c == u"s-resize" || c == u"ns-resize" || c == u"row-resize")
        return Qt::SizeVerCursor;
    if (c == u"move")
        return Qt::SizeAllCursor;
    if (c == u"text")
        return Qt::IBeamCursor;
    if (c == u"wait")
        return Qt::WaitCursor;
    if (c == u"crosshair")
        return Qt::CrossCursor;
    if (c == u"help")
        return Qt::WhatsThisCursor;
    return Qt::ArrowCursor;
}

int QtKey(WPARAM vk)
{
    switch (vk) {
    case VK_DOWN: return Qt::Key_Down;
    case VK_UP: return Qt::Key_Up;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_SPACE: return Qt::Key_Space;
    case VK_INSERT: return Qt::Key_Insert;
    default: return vk >= 'A' && vk <= 'Z' ? int(Qt::Key_A + (vk - 'A')) : 0;
    }
}

} // namespace

PageView::PageView(TComponent* AOwner) : TCustomControl(AOwner), browser_(std::make_unique<WebBrowser>())
{
    // The page covers the whole client area: nothing is erased before it is painted.
    ControlStyle |= csOpaque;
    browser_->OnInvalidate = [this] {
        UpdateScrollBars();
        // What changed is known from the browser when it is painted.
        TCustomControl::Invalidate();
    };
    browser_->WidthWithBar = [this] {
        if (!HandleAllocated() || (WindowStyle() & WS_VSCROLL))
            return 0;
        return std::max(0, GetClientRect().Width() - GetSystemMetrics(SM_CXVSCROLL));
    };
}

PageView::~PageView()
{
    browser_->OnInvalidate = nullptr;
    browser_->WidthWithBar = nullptr;
}

void PageView::Invalidate()
{
    keptValid_ = false;
    TCustomControl::Invalidate();
}

void PageView::Paint()
{
    const TRect r = GetClientRect();
    const QRect client(r.Left, r.Top, r.Width(), r.Height());
    QPainter* p = Canvas() ? Canvas()->GetHandle() : nullptr;
    if (!p || client.isEmpty())
        return;
    // The picture is kept in the pixels the window's are drawn in (two to one on some
    // screens); a canvas that turns or stretches them gets a paint of its own.
    const QTransform toDevice = p->deviceTransform();
    const qreal ratio = toDevice.m11();
    if (!browser_->ShowsPage() || toDevice.type() > QTransform::TxScale || ratio <= 0 || toDevice.m22() != ratio) {
        keptValid_ = false;
        PaintView(*browser_, Canvas(), client);
        return;
    }
    UpdateKept(client.size(), ratio);
    p->drawImage(client.topLeft(), kept_);
}

void PageView::UpdateKept(QSize size, qreal ratio)
{
    WebBrowser& b = *browser_;
    const quint64 shown = b.ShownVersion();
    const QPoint scroll = b.document()->scrollPosition();
    const int zoom = b.OpticalZoom();
    // Kept in the pixels of the screen, so that it shows as sharp as a paint of its own.
    const QSize pixels(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
    if (kept_.size() != pixels || kept_.devicePixelRatio() != ratio) {
        kept_ = QImage(pixels, QImage::Format_RGB32);
        kept_.setDevicePixelRatio(ratio);
        keptValid_ = false;
    }
    // The window pixels the page moved by; a move that is not a whole number of them or
    // of the screen's (at some zooms and screen scales) is painted anew whole, as is one
    // of a whole view or more.
    const QPoint moved = (keptScroll_ - scroll) * zoom;
    const QPoint by(moved.x() / 100, moved.y() / 100);
    const int scale = qRound(ratio);
    const bool whole = !keptValid_ || keptShown_ != shown || keptZoom_ != zoom || moved.x() % 100 != 0
        || moved.y() % 100 != 0 || (!by.isNull() && (scale < 1 || qreal(scale) != ratio))
        || std::abs(by.x()) >= size.width() || std::abs(by.y()) >= size.height();
    QPainter painter(&kept_);
    if (whole) {
        b.Paint(&painter, QRect(QPoint(0, 0), size));
    } else if (!by.isNull()) {
        const qsizetype line = kept_.bytesPerLine();
        uchar* bits = kept_.bits();
        const int w = pixels.width(), h = pixels.height(), dx = by.x() * scale, dy = by.y() * scale;
        if (dy > 0)
            std::memmove(bits + dy * line, bits, size_t((h - dy) * line));
        else if (dy < 0)
            std::memmove(bits, bits - dy * line, size_t((h + dy) * line));
        if (dx != 0) {
            const int px = 4; // RGB32
            for (int y = 0; y < h; ++y) {
                uchar* row = bits + y * line;
                if (dx > 0)
                    std::memmove(row + dx * px, row, size_t((w - dx) * px));
                else
                    std::memmove(row, row - dx * px, size_t((w + dx) * px));
            }
        }
        // What came into view: a band at the top or bottom, and one at a side (in window
        // pixels, as the painter of the picture takes them).
        const int wl = size.width(), hl = size.height();
        if (by.y() > 0)
            b.Paint(&painter, QRect(0, 0, wl, by.y()));
        else if (by.y() < 0)
            b.Paint(&painter, QRect(0, hl + by.y(), wl, -by.y()));
        if (by.x() > 0)
            b.Paint(&painter, QRect(0, 0, by.x(), hl));
        else if (by.x() < 0)
            b.Paint(&painter, QRect(wl + by.x(), 0, -by.x(), hl));
    }
    painter.end();
    // A paint that lays the page out answers messages meanwhile; what their handlers
    // changed is not in the picture, which is painted anew whole next time.
    keptValid_ = b.ShownVersion() == shown && b.document()->scrollPosition() == scroll && b.OpticalZoom() == zoom
        && b.ShowsPage();
    keptShown_ = shown;
    keptScroll_ = scroll;
    keptZoom_ = zoom;
}

void PageView::UpdateScrollBars()
{
    if (updatingBars_ || !HandleAllocated())
        return;
    updatingBars_ = true;
    Document* d = browser_->document();
    // While the page's beginning shows, the bars are its.
    const QSize content = browser_->ShownContentSize();
    const QSize view = d->viewport();
    const QPoint pos = d->scrollPosition();
    SCROLLINFO v;
    v.fMask = SIF_ALL;
    v.nMax = std::max(0, content.height() - 1);
    v.nPage = UINT(view.height());
    v.nPos = pos.y();
    SetScrollInfo(Handle(), SB_VERT, &v, true);
    SCROLLINFO h;
    h.fMask = SIF_ALL;
    h.nMax = std::max(0, content.width() - 1);
    h.nPage = UINT(view.width());
    h.nPos = pos.x();
    SetScrollInfo(Handle(), SB_HORZ, &h, true);
    // The bars take room from the client area: the page is laid out for what is left.
    const TRect r = GetClientRect();
    const QSize client(r.Width(), r.Height());
    // A page laid out for the bar it was to bring, which did not come, is laid out anew.
    const bool resized = client != browser_->ViewSize() || !browser_->LaidOutForView();
    if (resized)
        browser_->SetViewSize(client);
    updatingBars_ = false;
    if (resized && !resizing_) {
        resizing_ = true;
        UpdateScrollBars();
        resizing_ = false;
    }
}

void PageView::UpdateCursor()
{
    if (QWidget* w = PaintWidget())
        w->setCursor(CursorShape(browser_->Cursor()));
}

void PageView::Scroll(int bar, WORD code, int pos)
{
    Document* d = browser_->document();
    const QPoint s = d->scrollPosition();
    const int page = bar == SB_VERT ? d->viewport().height() : d->viewport().width();
    int v = bar == SB_VERT ? s.y() : s.x();
    switch (code) {
    case SB_LINEUP: v -= 40; break;
    case SB_LINEDOWN: v += 40; break;
    case SB_PAGEUP: v -= page; break;
    case SB_PAGEDOWN: v += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: v = pos; break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = INT_MAX / 2; break;
    default: return;
    }
    if (bar == SB_VERT)
        browser_->ScrollTo(s.x(), v);
    else
        browser_->ScrollTo(v, s.y());
}

bool PageView::MouseInput(TMessage& m)
{
    InputEvent ev;
    ev.pos = QPoint(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    ev.buttons = (m.WParam & MK_LBUTTON ? 1 : 0) | (m.WParam & MK_RBUTTON ? 2 : 0);
    ev.modifiers = m.WParam & MK_CONTROL ? int(Qt::ControlModifier) : 0;
    switch (m.Msg) {
    case WM_MOUSEMOVE: ev.kind = InputEvent::MouseMove; break;
    case WM_LBUTTONDOWN: ev.kind = InputEvent::MouseDown; ev.button = 1; break;
    case WM_LBUTTONUP: ev.kind = InputEvent::MouseUp; ev.button = 1; break;
    case WM_LBUTTONDBLCLK: ev.kind = InputEvent::DoubleClick; ev.button = 1; break;
    case WM_RBUTTONDOWN: ev.kind = InputEvent::MouseDown; ev.button = 2; break;
    case WM_RBUTTONUP: ev.kind = InputEvent::MouseUp; ev.button = 2; break;
    default: return false;
    }
    browser_->Input(ev);
    UpdateCursor();
    return true;
}

bool PageView::EngineKeyDown(TMessage& m)
{
    InputEvent ev;
    ev.kind = InputEvent::KeyDown;
    ev.key = QtKey(m.WParam);
    ev.modifiers = GetKeyState(VK_CONTROL) < 0 ? int(Qt::ControlModifier) : 0;
    if (ev.key && browser_->Input(ev)) {
        m.Result = 0;
        return true;
    }
    return false;
}

void PageView::WndProc(TMessage& m)
{
    bool cancel = false;
    if (OnMessage)
        OnMessage(m, cancel);
    if (cancel)
        return;
    switch (m.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        MouseInput(m);
        break;
    case WM_CONTEXTMENU: {
        const TPoint at = ScreenToClient(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
        InputEvent ev;
        ev.kind = InputEvent::ContextMenu;
        ev.pos = QPoint(at.X, at.Y);
        ev.button = 2;
        browser_->Input(ev);
        m.Result = 1;
        return;
    }
    case WM_MOUSEWHEEL: {
        InputEvent ev;
        ev.kind = InputEvent::Wheel;
        ev.delta = GET_WHEEL_DELTA_WPARAM(m.WParam);
        browser_->Input(ev);
        m.Result = 0;
        return;
    }
    case WM_KEYDOWN:
        if (EngineKeyDown(m))
            return;
        break;
    case WM_VSCROLL:
    case WM_HSCROLL:
        Scroll(m.Msg == WM_VSCROLL ? SB_VERT : SB_HORZ, win::LOWORD(m.WParam), std::int16_t(win::HIWORD(m.WParam)));
        m.Result = 0;
        return;
    case WM_COMMAND:
        if (m.WParam == IDM_COPY) {
            browser_->CopySelection();
            return;
        }
        if (m.WParam == IDM_SELECTALL) {
            browser_->SelectAll();
            return;
        }
        if (m.WParam == IDM_REFRESH) {
            browser_->Refresh();
            return;
        }
        break;
    case WM_SETCURSOR:
        browser_->RefreshCursor();
        UpdateCursor();
        m.Result = 1;
        return;
    case CM_MOUSELEAVE: {
        InputEvent ev;
        ev.kind = InputEvent::MouseLeave;
        browser_->Input(ev);
        break;
    }
    default:
        break;
    }
    TCustomControl::WndProc(m);
    if (m.Msg == WM_SIZE) {
        const TRect r = GetClientRect();
        browser_->SetViewSize(QSize(r.Width(), r.Height()));
    }
}

} // namespace web
