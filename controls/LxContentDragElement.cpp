/*
 * Moves or resizes one tracked memo frame by turning mouse messages into changes of its inline
 * style. A mouseover makes a frame the tracked one; after that, moves set the hover zone, a press
 * starts a drag, further moves shift or resize the frame, and the release stores the result
 * through the memo viewer and calls the listener. The frame is remembered by its source index and
 * looked up again for each step, so no element pointer is kept between calls. Going over to
 * another frame commits a pending change before the state is cleared.
 */
#include "LxContentDragElement.h"

#include "LxDisplayScaleView.h"
#include "OstHTMLDocument.h"

#include "VclControls.h"
#include "VclForms.h"
#include "WebDocument.h"

#include <algorithm>

namespace {

// Edge zones reach this far on each side of a frame's left and right edge; frames keep
// this distance from the page's right and bottom edge.
constexpr int kMargin = 8;
constexpr int kMinWidth = 50;

bool InFrame(const TOstHtmlElementRect& r, vcl::TPoint p)
{
    // The right and bottom edges are exclusive: with Left 100 and Width 200, X 299 is inside and
    // 300 is not.
    return p.X >= r.Left && p.X < r.Left + r.Width && p.Y >= r.Top && p.Y < r.Top + r.Height;
}

bool IsFrameClass(const QString& c)
{
    // The whole class attribute is compared, so an element with a second class beside one of these
    // does not count as a frame.
    for (const char* name : {"mmfrmnml", "mmfrmsel", "mmfrmerr"})
        if (c.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

TLxContentDragElement::TLxContentDragElement(TLxDisplayScaleView* View, TLxMemoFunctionViewer* AMemoViewer)
    : ContentView(View), MemoViewer(AMemoViewer)
{
    Reset();
}

TLxContentDragElement::~TLxContentDragElement()
{
    vcl::Screen->SetCursor(vcl::crDefault);
    SetCursorZone(ZoneMove);
}

void TLxContentDragElement::ClearViewSelection()
{
    if (ContentView)
        ContentView->ClearSelection();
}

void TLxContentDragElement::Reset()
{
    // Has to come first: the commit finds the frame through FrameIndex, which is cleared below.
    CommitChange();
    Tracking = Left = Changed = Dragging = false;
    FrameIndex = 0;
    FrameRect = TOstHtmlElementRect{};
    HitRect = vcl::TRect{};
    MemoId.clear();
    Placement = TLxMemoPlacement{};
    LastPos = vcl::TPoint{};
    Mode = HoverMode = 0;
    Zone = ZoneMove;
    ClearViewSelection();
    vcl::Screen->SetCursor(vcl::crDefault);
    SetCursorZone(ZoneMove);
}

web::Element* TLxContentDragElement::GetTrackedFrame()
{
    if (FrameIndex == 0 || !ContentView)
        return nullptr;
    TOstHTMLDocument* d = ContentView->HTMLDocument();
    if (!d || d->Destroying() || !d->Ready() || !d->GetDocument())
        return nullptr;
    for (web::Element* e : d->GetBodyAll())
        if (e->sourceIndex() == FrameIndex)
            return e;
    return nullptr;
}

void TLxContentDragElement::HandleElementEvent(web::Element* Element, const QString& EventType)
{
    if (!Element || EventType.compare(u"mouseover", Qt::CaseInsensitive) != 0)
        return;
    // A repeated mouseover of the tracked frame is ignored, because a Reset here would break off a
    // drag in progress.
    if (Element->sourceIndex() == FrameIndex)
        return;
    Reset();
    TOstHtmlElementRect rect;
    if (!OstGetElementRect(Element, rect))
        return;
    Tracking = true;
    Left = false;
    FrameIndex = Element->sourceIndex();
    FrameRect = rect;
    // HitRect holds four edges while FrameRect holds sizes: a frame at 100 with width 200 gets a
    // hit area from 92 to 308.
    HitRect = vcl::TRect{rect.Left - kMargin, rect.Top - kMargin, rect.Left + rect.Width + kMargin,
                         rect.Top + rect.Height + kMargin};
    MemoId.clear();
    Placement = TLxMemoPlacement{};
}

void TLxContentDragElement::HandleMouseMessage(const vcl::TMessage& Message)
{
    if (!Tracking || !ContentView)
        return;
    // Both halves are read unsigned, so a position left of or above the client area, such as -1,
    // arrives as 65535, exceeds the client size and ends the tracking.
    const vcl::TPoint client{int(quint16(Message.LParam & 0xFFFF)), int(quint16((Message.LParam >> 16) & 0xFFFF))};
    if (client.X > ContentView->ClientWidth() || client.Y > ContentView->ClientHeight()) {
        Reset();
        return;
    }
    const vcl::TPoint docPos = ContentView->ClientToDocPos(client, true);
    const vcl::TPoint viewPos = ContentView->ClientToDocPos(client, false);
    switch (Message.Msg) {
    case vcl::WM_MOUSEMOVE:
        if (!HitRect.Contains(docPos)) {
            // Outside the hit area only a drag in progress keeps the frame tracked, so a fast
            // pointer does not lose it.
            Left = true;
            if (!Dragging)
                Reset();
        } else if (!InFrame(FrameRect, docPos)) {
            Left = true;
        }
        if (Tracking)
            DragTo(Dragging, docPos);
        break;
    case vcl::WM_LBUTTONUP:
        if (Dragging)
            EndDrag(docPos);
        Dragging = false;
        LastPos = vcl::TPoint{};
        ClearViewSelection();
        Mode = HoverMode = 0;
        Zone = ZoneMove;
        vcl::Screen->SetCursor(vcl::crDefault);
        SetCursorZone(ZoneMove);
        break;
    case vcl::WM_LBUTTONDOWN: {
        TOstHTMLDocument* d = ContentView->HTMLDocument();
        if (!d || d->Destroying() || !d->HasDocument())
            break;
        if (!Dragging)
            KesGetPageExtent(ContentView, PageWidth, PageHeight);
        web::Element* e = d->ElementFromPoint(viewPos.X, viewPos.Y, QStringLiteral("span"));
        // In the margin beside the frame the point may hit no span; the tracked frame then stands
        // in, so its edge can also be grabbed from outside.
        if (!e && Left)
            e = GetTrackedFrame();
        if (e && IsFrameClass(e->className()))
            BeginDrag(e, docPos);
        break;
    }
    default:
        break;
    }
}

int TLxContentDragElement::HitTest(vcl::TPoint Point)
{
    web::Element* frame = GetTrackedFrame();
    TOstHtmlElementRect rect;
    if (!frame || !OstGetElementRect(frame, rect))
        return 0;
    FrameRect = rect;
    // For a frame from 100 to 300, X up to 108 is the left zone, 109 to 291 the move zone, and 292
    // onwards the right zone. Y plays no part.
    if (Point.X <= rect.Left + kMargin)
        Zone = ZoneLeft;
    else if (Point.X < rect.Left + rect.Width - kMargin)
        Zone = ZoneMove;
    else
        Zone = ZoneRight;
    SetCursorZone(Zone);
    return Zone > 0 ? 1 : 2;
}

void TLxContentDragElement::BeginDrag(web::Element* Element, vcl::TPoint Point)
{
    if (Dragging || !Element || Element->sourceIndex() != FrameIndex)
        return;
    // A resize found while hovering is kept together with its Zone, so the press acts on the edge
    // the cursor showed; otherwise the point is tested now.
    Mode = HoverMode == 1 ? 1 : static_cast<unsigned char>(HitTest(Point));
    if (Mode != 0) {
        Dragging = true;
        LastPos = Point;
    }
}

void TLxContentDragElement::DragTo(bool ADragging, vcl::TPoint Point)
{
    web::Element* frame = GetTrackedFrame();
    if (!frame)
        return;
    // Without a drag the call only refreshes the zone, the cursor and FrameRect.
    if (!ADragging) {
        HoverMode = static_cast<unsigned char>(HitTest(Point));
        return;
    }
    ClearViewSelection();
    if (PageWidth < 1 || PageHeight < 1)
        KesGetPageExtent(ContentView, PageWidth, PageHeight);
    const int dx = Point.X - LastPos.X;
    const int dy = Point.Y - LastPos.Y;
    LastPos = Point;
    const int maxX = PageWidth - kMargin;
    const int maxY = PageHeight - kMargin;
    web::Style st = frame->style();
    // On a page 800 wide maxX is 792, so a frame 200 wide gets a left of at most 592. The lower
    // bound is applied last: a frame wider than the page starts at 0.
    auto clampLeft = [&](int newLeft) {
        if (newLeft + st.pixelWidth() > maxX)
            newLeft = maxX - st.pixelWidth();
        return std::max(newLeft, 0);
    };
    if (Mode == 1 && Zone == ZoneLeft) {
        // A step is refused whole if it would pass the page's left edge or go below the minimum
        // width: at width 60, a dx of 15 would leave 45.
        if (st.pixelLeft() + dx < 0 || st.pixelWidth() - dx < kMinWidth)
            return;
        const int newWidth = std::min(st.pixelWidth() - dx, maxX - 10);
        st.setPixelLeft(clampLeft(st.pixelLeft() + dx));
        st.setPixelWidth(newWidth);
        Changed = true;
    } else if (Mode == 1 && Zone == ZoneRight) {
        if (st.pixelWidth() + dx < kMinWidth)
            return;
        // Growing past the page's right limit pushes the frame left instead: its right
        // edge stays at the limit, and it is never wider than the page allows.
        const int newWidth = std::min(st.pixelWidth() + dx, maxX - 10);
        // With maxX 792, left 500 and width 280, a dx of 20 gives width 300; 800 is over the
        // limit, so left becomes 492.
        int newLeft = st.pixelLeft();
        if (newLeft + newWidth > maxX)
            newLeft = std::max(maxX - newWidth, 0);
        st.setPixelLeft(newLeft);
        st.setPixelWidth(newWidth);
        Changed = true;
    } else if (Mode == 2) {
        // The two axes are judged separately, so a frame stopped at the left edge still follows
        // the pointer up and down.
        if (st.pixelLeft() + dx >= 0) {
            st.setPixelLeft(clampLeft(st.pixelLeft() + dx));
            Changed = true;
        }
        if (st.pixelTop() + dy >= 0) {
            int newTop = st.pixelTop() + dy;
            if (newTop + st.pixelHeight() > maxY)
                newTop = maxY - st.pixelHeight();
            if (newTop + kMargin > maxY)
                newTop = maxY - kMargin;
            st.setPixelTop(std::max(newTop, 0));
            Changed = true;
        }
    }
}

void TLxContentDragElement::EndDrag(vcl::TPoint Point)
{
    // Passing false leaves the style as the last move set it; the release only measures the frame
    // again.
    DragTo(false, Point);
    web::Element* frame = GetTrackedFrame();
    if (frame && frame->sourceIndex() == FrameIndex)
        CommitChange();
}

void TLxContentDragElement::CommitChange()
{
    if (!Changed)
        return;
    // Cleared before the store and the callback, so that a Reset made from either does not commit
    // the same change twice.
    Changed = false;
    web::Element* frame = FrameIndex > 0 ? GetTrackedFrame() : nullptr;
    if (!frame)
        return;
    TOstHtmlElementRect rect;
    if (OstGetElementRect(frame, rect))
        FrameRect = rect;
    QString naviId;
    // Fills MemoId, which the store below and a listener reading this object both need.
    TLxMemoFunctionViewer::GetFrameIds(frame, naviId, MemoId);
    Placement.Width = FrameRect.Width;
    if (MemoViewer)
        MemoViewer->StoreFramePlacement(MemoId, naviId, Placement, FrameRect, frame);
    if (OnChange)
        OnChange(this, this);
}

void TLxContentDragElement::SetCursorZone(int AZone)
{
    const bool sizing = AZone == ZoneLeft || AZone == ZoneRight;
    vcl::Screen->SetCursor(sizing ? vcl::crSizeWE : vcl::crDefault);
    const QString css = AZone == ZoneLeft ? QStringLiteral("w-resize")
                        : AZone == ZoneRight ? QStringLiteral("e-resize")
                                             : QStringLiteral("auto");
    if (!ContentView)
        return;
    TOstHTMLDocument* d = ContentView->HTMLDocument();
    if (d && !d->Destroying() && d->Ready() && d->GetBody())
        d->GetBody()->style().setCursor(css);
    // WM_SETCURSOR carries the hit-test value in the low word and the mouse message in the high
    // word, which is why the zones can be passed on as they are.
    if (const vcl::HWND server = ContentView->GetServerWindow())
        win::SendMessage(server, vcl::WM_SETCURSOR, vcl::WPARAM(server),
                         vcl::LPARAM((vcl::WM_MOUSEMOVE << 16) | unsigned(AZone)));
}
