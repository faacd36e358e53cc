/*
 * Draws the page of a browser control and measures page elements. DrawPage checks the control and
 * its document, fills a TOstWebBrowserPageInfo with measures, derives the drawing size from them
 * and then paints into the metafile or hands a TOstWebBrowserPageDraw to the control. Extents are
 * hundredths of a millimetre, and the two conversion functions tie them to pixels at 96 per inch.
 * A copy of the measures stays in one process-wide record. The two element functions stand apart
 * from the drawing: both follow offsetParent links, one in a loop and one by recursion.
 */
#include "OstWebBrowserPageDraw.h"

#include "OstWebBrowCtl.h"

#include "VclPrinters.h"
#include "WebCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Holds default zeros until a DrawPage call gets as far as computing its sizes; calls that return
// earlier leave the previous measures in place.
TOstWebBrowserPageInfo gLastInfo;

bool Hidden(web::Element* e) { return e->style().visibility().compare(u"hidden"_qs, Qt::CaseInsensitive) == 0; }

} // namespace

// Document is a borrowed pointer: the destructor only clears it and deletes nothing.
TOstWebBrowserPageDraw::TOstWebBrowserPageDraw(TOstHTMLDocument* Document, bool WholePage, const vcl::TRect& DrawRect,
                                               const vcl::TRect& ClipMargins, const TOstWebBrowserPageInfo& Info)
    : Document(Document), WholePage(WholePage), DrawRect(DrawRect), ClipMargins(ClipMargins), Info(Info)
{
}

// Integer division drops the fraction, so a round trip can lose a pixel: 100 pixels become 2645,
// and 2645 converts back to 99.
vcl::TPoint OstPixelsToHiMetric(vcl::TPoint Point) { return vcl::TPoint{Point.X * 2540 / 96, Point.Y * 2540 / 96}; }

vcl::TPoint OstHiMetricToPixels(vcl::TPoint Point) { return vcl::TPoint{Point.X * 96 / 2540, Point.Y * 96 / 2540}; }

const TOstWebBrowserPageInfo& OstLastPageInfo() { return gLastInfo; }

bool DrawPage(TOstWebBrowser* Browser, TOstMetaFile* MetaFile, bool WholePage)
{
    if (!Browser || Browser->Destroying())
        return false;
    TOstHTMLDocument* html = Browser->HTMLDocument();
    // Without a metafile the only possible receiver is the OnPageDraw handler, so a call that has
    // neither ends here.
    if (!html || html->Destroying() || (!MetaFile && !Browser->OnPageDraw) || !html->HasDocument() || !html->Ready())
        return false;
    web::Element* body = html->GetBody();
    web::Element* scroll = html->GetScrollElement();
    if (!body || !scroll)
        return false;
    try {
        const int zoom = Browser->EffectiveZoom();
        // The zoom counts only when DrawZoomPerDPI is set. At 125 percent s is 1.25, and a body
        // left of 8 is recorded as 10.
        const bool scaled = zoom != 100 && Browser->DrawZoomPerDPI;
        const double s = scaled ? zoom / 100.0 : 1.0;
        TOstWebBrowserPageInfo info;
        info.WholePage = WholePage ? 1 : 0;
        info.ClientWidth = scroll->clientWidth();
        info.ClientHeight = scroll->clientHeight();
        // The body's offset is 0, as a browser gives it; its margins are where its box stands
        // on the page.
        const QList<QRect> bodyBoxes = body->getClientRects();
        // Client rectangles are relative to the viewport, so the scroll position is added back:
        // with the page scrolled down by 500, a box top of -492 gives 8.
        const QPoint bodyAt = bodyBoxes.isEmpty() ? QPoint()
                                                  : bodyBoxes.first().topLeft() + QPoint(scroll->scrollLeft(), scroll->scrollTop());
        info.BodyLeft = int(bodyAt.x() * s);
        info.BodyWidth = int(body->offsetWidth() * s);
        info.BodyTop = int(bodyAt.y() * s);
        info.BodyHeight = int(body->offsetHeight() * s);
        // These six device values are only recorded; the size calculation below does not read
        // them.
        info.LogPixelsX = vcl::GetDeviceCaps(nullptr, vcl::LOGPIXELSX);
        info.LogPixelsY = vcl::GetDeviceCaps(nullptr, vcl::LOGPIXELSY);
        info.HorzSize = vcl::GetDeviceCaps(nullptr, vcl::HORZSIZE);
        info.HorzRes = vcl::GetDeviceCaps(nullptr, vcl::HORZRES);
        info.VertSize = vcl::GetDeviceCaps(nullptr, vcl::VERTSIZE);
        info.VertRes = vcl::GetDeviceCaps(nullptr, vcl::VERTRES);
        // The control's extent is its page window's size.
        const QSize view = Browser->Browser().ViewSize();
        info.PrintExtent = OstPixelsToHiMetric(vcl::TPoint{view.width(), view.height()});
        info.ContentExtent = info.PrintExtent;
        info.ContentPixels = OstHiMetricToPixels(info.ContentExtent);
        int w = 0, h = 0;
        if (WholePage) {
            const int m = int(Browser->DrawBodyPlusMargin * s);
            const int bodyW = 2 * info.BodyLeft + info.BodyWidth;
            // A page shorter than the control is raised to the control's height before the
            // proportion is taken.
            const int bodyH = std::max(m + 2 * info.BodyTop + info.BodyHeight, info.ContentPixels.Y);
            w = info.ContentPixels.X;
            // Keeps the body's proportions at the control's width: a body of 800 by 1600 drawn 400
            // wide would be 800 high. A body without width keeps its own height, which avoids
            // dividing by zero.
            h = bodyW > 0 ? int(std::lround(double(bodyH) * w / bodyW)) : bodyH;
            info.PageSize = vcl::TPoint{w, h};
            if (Browser->OnCalcPrintDrawSize) {
                bool accept = false;
                vcl::TPoint content{w, h};
                // The handler works on a copy of the size, and its changes count only if it sets
                // accept. PageSize keeps the computed size, DrawSize the one in effect afterwards.
                Browser->OnCalcPrintDrawSize(Browser, html, vcl::TPoint{bodyW, bodyH}, content, accept);
                if (accept) {
                    w = content.X;
                    h = content.Y;
                }
            }
            info.DrawSize = vcl::TPoint{w, h};
            const vcl::TPoint margins = OstPixelsToHiMetric(vcl::TPoint{2 * info.BodyLeft, 2 * info.BodyTop + m});
            vcl::TPoint e = OstPixelsToHiMetric(vcl::TPoint{w, h});
            // The extent never falls below the control's extent plus the body margins, even if the
            // handler asked for less. With a control 384 wide and a body left of 8, 10160 + 423
            // gives 10583, which converts back to a final width of 399.
            e.X = std::max(e.X, info.ContentExtent.X + margins.X);
            e.Y = std::max(e.Y, info.ContentExtent.Y + margins.Y);
            info.NewExtent = e;
            // The engine lays the whole page out at any extent it is given.
            info.SetExtent = e;
            const vcl::TPoint px = OstHiMetricToPixels(info.SetExtent);
            w = px.X;
            h = px.Y;
        } else {
            info.ContentPixels = OstPixelsToHiMetric(vcl::TPoint{info.ClientWidth, info.ClientHeight});
            info.NewExtent = info.ContentExtent;
            info.SetExtent = info.ContentExtent;
            w = info.ClientWidth;
            h = info.ClientHeight;
        }
        info.FinalSize = vcl::TPoint{w, h};
        // Stored before any painting, so the measures can be read from inside the page-draw
        // handler and remain after a failed drawing.
        gLastInfo = info;
        const vcl::TRect drawRect{0, 0, w, h};
        const vcl::TRect clipMargins{3, 3, 3, 3};
        if (!MetaFile) {
            // The object lives on the stack and is gone when DoPageDraw returns, so a handler must
            // not keep the pointer.
            TOstWebBrowserPageDraw draw(html, WholePage, drawRect, clipMargins, info);
            return Browser->DoPageDraw(&draw);
        }
        MetaFile->SetWidth(w);
        MetaFile->SetHeight(h);
        vcl::TMetafileCanvas* canvas = MetaFile->BeginDraw(nullptr);
        if (!canvas)
            return false;
        bool done = false;
        if (QPainter* p = canvas->GetHandle()) {
            p->save();
            // Leaves out the same 3 pixels on each side as clipMargins. The clip is set before the
            // scaling below, so the border is measured in pixels of the drawing; std::max keeps
            // tiny drawings from giving a negative size.
            p->setClipRect(QRect(3, 3, std::max(0, w - 6), std::max(0, h - 6)));
            if (WholePage) {
                done = web::PaintWholePage(Browser->Browser(), canvas, w, scaled ? zoom : 100);
            } else if (view.width() > 0 && view.height() > 0) {
                // The visible area fitted into the drawing's bounds.
                p->scale(double(w) / view.width(), double(h) / view.height());
                done = web::PaintView(Browser->Browser(), canvas, QRect(QPoint(0, 0), view));
            }
            p->restore();
        }
        MetaFile->EndDraw();
        return done;
    } catch (const std::exception&) {
        // Errors from the measuring steps arrive here too, so EndDraw can be called without a
        // preceding BeginDraw.
        if (MetaFile)
            MetaFile->EndDraw();
        return false;
    }
}

// ---------------------------------------------------------------------------------------

TOstHtmlElementRect OstMakeHtmlRangeRecord(int Left, int Top, int Width, int Height, int ContainerLeft,
                                           int ContainerWidth)
{
    return TOstHtmlElementRect{Left, Top, Width, Height, ContainerLeft, ContainerWidth};
}

// Adds up positions along the offsetParent chain. Hidden elements and those without a tag name
// contribute nothing, but the walk goes on through them.
bool OstGetHtmlElementRect(web::Element* Element, vcl::TRect& Rect)
{
    int left = 0, top = 0, width = 0, height = 0;
    if (!Element) {
        Rect = vcl::TRect{};
        return false;
    }
    for (web::Element* e = Element; e; e = e->offsetParent()) {
        if (e->tagName().isEmpty() || Hidden(e))
            continue;
        web::Style st = e->style();
        // Style values are used only when both styled sizes are nonzero; otherwise the element's
        // offsets count. An element at offset 10 inside a parent styled 300 by 200 at left 50
        // gives 60.
        if (st.pixelWidth() != 0 && st.pixelHeight() != 0) {
            left += st.pixelLeft();
            top += st.pixelTop();
            // The first nonzero value on the way up wins, separately for width and height, so a
            // hidden element gets its size from an ancestor.
            if (width == 0)
                width = st.pixelWidth();
            if (height == 0)
                height = st.pixelHeight();
        } else {
            left += e->offsetLeft();
            top += e->offsetTop();
            if (width == 0 && e->offsetWidth() != 0)
                width = e->offsetWidth();
            if (height == 0 && e->offsetHeight() != 0)
                height = e->offsetHeight();
        }
    }
    // Left, Top, Width, Height, as the callers read the four values.
    Rect = vcl::TRect{left, top, width, height};
    // An element at 0,0 needs both a width and a height to count as found; Rect is filled in
    // either case.
    return left != 0 || top != 0 || (width != 0 && height != 0);
}

// Works from the outside in: the recursion first resolves the offset parent, whose position is
// then already accumulated, and this element is placed relative to it.
bool OstGetElementRect(web::Element* Element, TOstHtmlElementRect& Rect)
{
    Rect = OstMakeHtmlRangeRecord(0, 0, 0, 0, 0, 0);
    web::Element* e = Element;
    // A hidden or unnamed element is replaced by its nearest usable ancestor, so the result
    // describes that ancestor.
    while (e && (e->tagName().isEmpty() || Hidden(e)))
        e = e->offsetParent() ? e->offsetParent() : e->parentElement();
    if (!e)
        return false;
    Rect.Left = e->offsetLeft();
    Rect.Top = e->offsetTop();
    Rect.Width = e->offsetWidth();
    Rect.Height = e->offsetHeight();
    TOstHtmlElementRect q;
    if (web::Element* parent = e->offsetParent(); parent && OstGetElementRect(parent, q)) {
        Rect.ContainerLeft = std::max(q.Left, q.ContainerLeft);
        // Takes the narrower of the parent's width and its container's, with 0 meaning none: 500
        // inside 800 gives 500, while 0 or 900 gives 800.
        Rect.ContainerWidth = q.ContainerWidth == 0 || q.ContainerWidth > q.Width ? q.Width : q.ContainerWidth;
        Rect.Left += q.Left;
        // A top far beyond the parent's height is not shifted. With a parent at 100 and 50 high, a
        // top of 80 becomes 180, but 300 exceeds 2 * 50 and stays 300.
        if (Rect.Top <= 2 * q.Height)
            Rect.Top += q.Top;
        else
            Rect.Top = std::max(Rect.Top, q.Top);
    } else {
        q = TOstHtmlElementRect{};
    }
    web::Style st = e->style();
    if (st.pixelWidth() != 0)
        Rect.Width = st.pixelWidth();
    if (st.pixelHeight() != 0)
        Rect.Height = st.pixelHeight();
    // The position style overrides the sums above. With a parent at left 100 and a styled left of
    // 20, relative gives 120 and absolute or fixed gives 20; the container values stay as
    // computed.
    const QString position = st.position().toLower();
    if (position == u"relative") {
        Rect.Left = st.pixelLeft() + q.Left;
        Rect.Top = st.pixelTop() + q.Top;
    } else if (position == u"absolute" || position == u"fixed") {
        Rect.Left = st.pixelLeft();
        Rect.Top = st.pixelTop();
    }
    return Rect.Left != 0 || Rect.Top != 0 || (Rect.Width != 0 && Rect.Height != 0);
}
