// Memo frames: the visible notes of a page, placed relative to a point of their memo
// anchor so that they follow it when the page is zoomed or reflowed.

#include "LxMemoViewer.h"

#include "LxDisplayScaleView.h"
#include "OstHTMLDocument.h"
#include "OstMLUtl.h"

#include "WebDocument.h"
#include "WebTextRange.h"

#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

// Builds, moves, measures and removes memo frames as markup in the page. ComputeFramePlacement
// turns a memo's stored offsets into page pixels, starting from GetAnchorPoint, and
// StoreFramePlacement does the reverse. The offsets themselves travel in the frame's own param
// attribute, so UpdateMemoPositions can place a frame again from the page alone. InsertMemoFrame
// expects a placement that is already computed, which means the anchor has to be in the page
// before its frame.
bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// These names are also spelled out inside the markup string of InsertMemoFrame (nid and param), so
// a change here has to be made there too, or written frames can no longer be read back.
const QString kMemoRef = QStringLiteral("mmref");
const QString kNaviRef = QStringLiteral("nid");
const QString kParam = QStringLiteral("param");

// Memo text as frame markup: the four special characters literal, line breaks kept.
QString FrameText(const QString& text)
{
    // Encoding comes first; done after the replacement, it would turn the inserted BR tags into
    // visible text. Only a CR LF pair becomes a break.
    return OstMLEncode(text).replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
}

// The top of an element as the page scrolls to it: its style's top when set, unless the
// laid-out top is smaller.
int ElementTop(TLxMemoFunctionViewer* viewer, web::Element* e)
{
    TOstHtmlElementRect rect;
    const bool measured = viewer->GetElementRect(e, rect);
    const int styleTop = e->style().pixelTop();
    if (styleTop >= 1) {
        // With a style top of 300 and a laid-out top of 120 the result is 120. When the element
        // can't be measured, or its laid-out top is zero or negative, the style's 300 stands.
        if (measured && rect.Top > 0 && rect.Top < styleTop)
            return rect.Top;
        return styleTop;
    }
    return rect.Top;
}

// The text of Param up to the separator (all of it when there is none); Param keeps the rest.
QString TakeUntil(QString& param, QChar separator, bool& found)
{
    const int at = param.indexOf(separator);
    found = at >= 0;
    const QString head = found ? param.left(at) : param;
    // With no separator the rest becomes empty, so every later call reports not found as well.
    // DecodePlacement relies on this to check only its last call.
    param = found ? param.mid(at + 1) : QString();
    return head;
}

int NumberOrZero(const QString& text)
{
    bool ok = false;
    // toInt fails on empty, non-numeric and out-of-range text alike, and all of these end as 0.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

bool TLxMemoFunctionViewer::GetElementRect(web::Element* Element, TOstHtmlElementRect& Rect)
{
    // Cleared before any check, so that a call refused for a null element or an unusable document
    // still leaves zeros for callers that ignore the result.
    Rect = TOstHtmlElementRect{};
    if (!Element || !UsableDocument(true))
        return false;
    if (OstGetElementRect(Element, Rect))
        return true;
    // An element that can't be measured borrows its parent's rectangle. This goes up one level
    // only.
    return Element->parentElement() && OstGetElementRect(Element->parentElement(), Rect);
}

// The point that memo offsets are counted from. Storing and placing both call this with the same
// arguments, so a change to the formula shifts every memo whose offsets were saved under the old
// one.
void TLxMemoFunctionViewer::GetAnchorPoint(const TOstHtmlElementRect& Rect, bool Wrapped, int& X, int& Y)
{
    const int L = Rect.Left, T = Rect.Top, W = Rect.Width, H = Rect.Height;
    const int CL = Rect.ContainerLeft, CW = Rect.ContainerWidth;
    const int over = L - CL + W - CW;
    // An element that ends inside its container uses its middle: left 100, top 40, width 60,
    // height 20 give 130, 50. A container width of zero or less must leave here too, because the
    // loop below subtracts that width and might never finish.
    if (!Wrapped || over <= 0 || CW <= 0) {
        X = L + W / 2;
        Y = T + H / 2;
        return;
    }
    int first = W - over;
    int lines = 2;
    while (first > CW) {
        first -= CW;
        ++lines;
    }
    const int lineH = H / lines;
    if (first > 0 || lines > 2) {
        X = CL + first / 2;
        Y = T + lineH / 2 + (lines - 1) * lineH;
    } else {
        X = L + over / 2;
        Y = T + lineH / 2;
    }
}

void TLxMemoFunctionViewer::ComputeFramePlacement(web::Element* Anchor, const TLxMemoPlacement& Placement,
                                                  TLxFramePlacement& FramePlacement)
{
    FramePlacement = TLxFramePlacement{};
    FramePlacement.Width = Placement.Width;
    // The offsets are kept as given, not as clamped below. InsertMemoFrame writes these into
    // param, so a frame pushed in from the page edge returns to its own place once the page has
    // room.
    FramePlacement.Placement = Placement;
    TOstHtmlElementRect rect;
    GetElementRect(Anchor, rect);
    int x = 0, y = 0;
    GetAnchorPoint(rect, true, x, y);
    int left = x + Placement.CenterX - Placement.Width / 2;
    int top = y + Placement.TopY;
    int pw = 0, ph = 0;
    // The clamps leave 8 pixels free at the right: on a page 800 wide, a frame 200 wide at left
    // 650 would end at 850, past 792, and moves to 592. The frame's height isn't known here, so
    // only its top is kept on the page, at most 16 above the bottom. Limiting to zero comes last
    // and wins when the frame is wider than the page.
    KesGetPageExtent(ContentView, pw, ph);
    if (pw - 8 > 0 && left + Placement.Width > pw - 8)
        left = pw - 8 - Placement.Width;
    if (ph - 8 > 0 && top + 8 > ph - 8)
        top = ph - 16;
    FramePlacement.Left = std::max(left, 0);
    FramePlacement.Top = std::max(top, 0);
}

void TLxMemoFunctionViewer::EncodePlacement(const TLxMemoPlacement& Placement, QString& Param)
{
    // Width 200, centre -30 and top 12 give "200;-30,12;E". DecodePlacement takes the parts in
    // this order and needs the closing E.
    Param = QString::number(Placement.Width) + QLatin1Char(';') + QString::number(Placement.CenterX) +
            QLatin1Char(',') + QString::number(Placement.TopY) + QStringLiteral(";E");
}

bool TLxMemoFunctionViewer::DecodePlacement(const QString& Param, TLxMemoPlacement& Placement)
{
    Placement = TLxMemoPlacement{};
    if (Param.isEmpty())
        return false;
    QString rest = Param;
    bool found = false;
    Placement.Width = NumberOrZero(TakeUntil(rest, QLatin1Char(';'), found));
    Placement.CenterX = NumberOrZero(TakeUntil(rest, QLatin1Char(','), found));
    Placement.TopY = NumberOrZero(TakeUntil(rest, QLatin1Char(';'), found));
    // A missing separator anywhere, or text cut off before the E, fails here. A part that isn't a
    // number does not: it counts as 0 and the result can still be true.
    return found && rest == u"E";
}

web::Element* TLxMemoFunctionViewer::InsertMemoFrame(const QString& MemoId, const QString& Title,
                                                     const TLxFramePlacement& Placement, web::Element* Container,
                                                     const QString& ErrorNaviId, const QString& Text)
{
    TOstHTMLDocument* d = UsableDocument(false);
    if (MemoId.isEmpty() || !Container || !d)
        return nullptr;
    // A frame already in the container is returned as it stands; the title, text and placement
    // passed in are not applied to it. UpdateMemo is the way to change them.
    if (web::Element* existing = FindMemoFrame(MemoId, Container))
        return existing;
    QString param;
    EncodePlacement(Placement.Placement, param);
    // The ids go into attribute values: quoted characters would end them early.
    QString html = QStringLiteral("<span ") + kMemoRef + QStringLiteral("=\"") + OstMLEncode(MemoId) +
                   QLatin1Char('"');
    if (!ErrorNaviId.isEmpty())
        html += QStringLiteral(" nid=\"") + OstMLEncode(ErrorNaviId) + QLatin1Char('"');
    // An error id selects the second class. ShowMemoList passes one when the memo has no anchor
    // and its frame is placed by a substitute element. The title is filled in together with param
    // in the last arg call, so a percent sign and digit in it are not taken for a place marker.
    html += QStringLiteral(" class=\"%1\" style=\"left:%2px;top:%3px;width:%4px;\" param=\"%5\"><p title=\"%6\">")
                .arg(ErrorNaviId.isEmpty() ? QStringLiteral("mmfrmnml") : QStringLiteral("mmfrmerr"))
                .arg(Placement.Left)
                .arg(Placement.Top)
                .arg(Placement.Width)
                .arg(param, OstMLEncode(Title));
    html += FrameText(Text) + QStringLiteral("</p></span>");
    if (!Container->insertAdjacentHTML(QStringLiteral("beforeEnd"), html))
        return nullptr;
    web::Element* frame = FindMemoFrame(MemoId, Container);
    if (!frame)
        return nullptr;
    web::Document* doc = d->GetDocument();
    if (!doc)
        return nullptr;
    const struct {
        QString href, caption;
    } links[] = {{QStringLiteral("mm.del:") + MemoId, DeleteCaption}, {QStringLiteral("mm.edt:") + MemoId, EditCaption}};
    // Each link goes in at the very start of the frame, so the later one ends up in front: edit,
    // then delete, then the text.
    for (const auto& l : links) {
        web::Element* a = doc->createElement(QStringLiteral("a"));
        if (!a)
            return nullptr;
        a->setClassName(QStringLiteral("mmabtn"));
        a->setAttribute(QStringLiteral("href"), l.href);
        a->setInnerText(l.caption);
        if (!frame->insertAdjacentElement(QStringLiteral("afterBegin"), a))
            return nullptr;
    }
    return frame;
}

bool TLxMemoFunctionViewer::RemoveElement(web::Element* Element)
{
    // The element is replaced by nothing, so the caller must not use its pointer after a success.
    return Element && UsableDocument(false) && OstSetOuterHtml(Element, QString());
}

bool TLxMemoFunctionViewer::UpdateMemo(const QString& MemoId, const QString& Text, bool Remove, bool SetText,
                                       bool SetPlacement, const TLxMemoPlacement& Placement, const QString& NaviId)
{
    if (MemoId.isEmpty() || !UsableDocument(false))
        return false;
    web::Element* frame = FindMemoFrame(MemoId);
    // Removal works without a frame too, because the anchor is looked for separately. When there
    // is an anchor, its outcome replaces that of the frame in the result.
    if (Remove) {
        bool result = frame ? RemoveElement(frame) : false;
        if (web::Element* anchor = FindMemoAnchor(MemoId)) {
            result = RemoveMemoAnchor(anchor);
            if (!result)
                result = OstUnwrapElement(anchor, true);
        }
        return result;
    }
    if (!frame)
        return false;
    bool result = false;
    if (SetText) {
        // The links stand before the paragraph, so the children are searched for the first P
        // rather than taking the first child.
        for (web::Element* c : frame->children())
            if (Same(c->tagName(), QStringLiteral("p"))) {
                result = c->setInnerHTML(FrameText(Text));
                break;
            }
    }
    if (!SetPlacement)
        return result;
    web::Element* anchor = FindMemoAnchor(MemoId);
    if (!anchor && !NaviId.isEmpty())
        anchor = FindElement(NaviId);
    // With neither the anchor nor the navigation element left, the frame has nothing to be placed
    // by and is taken out of the page. The result then tells whether that removal worked.
    if (!anchor)
        return RemoveElement(frame);
    TLxFramePlacement place;
    ComputeFramePlacement(anchor, Placement, place);
    QString param;
    EncodePlacement(Placement, param);
    frame->setAttribute(kParam, param);
    web::Style st = frame->style();
    st.setPixelLeft(place.Left);
    st.setPixelTop(place.Top);
    st.setPixelWidth(place.Width);
    return true;
}

void TLxMemoFunctionViewer::UpdateMemoPositions()
{
    if (!UsableDocument(true))
        return;
    QStringList ids;
    GetPageMemoIds(&ids, false, true);
    for (const QString& id : ids) {
        web::Element* frame = FindMemoFrame(id);
        web::Element* anchor = frame ? FindMemoAnchor(id) : nullptr;
        TLxMemoPlacement placement;
        // Frames shown without an anchor, and those whose param can't be decoded, stay where they
        // are. The param itself needs no rewrite, since only the pixels change and not the
        // offsets.
        if (!anchor || !DecodePlacement(frame->getAttribute(kParam), placement))
            continue;
        TLxFramePlacement place;
        ComputeFramePlacement(anchor, placement, place);
        web::Style st = frame->style();
        st.setPixelLeft(place.Left);
        st.setPixelTop(place.Top);
        st.setPixelWidth(place.Width);
    }
}

void TLxMemoFunctionViewer::GetFrameIds(const web::Element* Frame, QString& NaviId, QString& MemoId)
{
    // A null frame gives two empty ids. A frame inserted with an anchor has no nid attribute, only
    // the memo id.
    NaviId = Frame ? Frame->getAttribute(kNaviRef) : QString();
    MemoId = Frame ? Frame->getAttribute(kMemoRef) : QString();
}

void TLxMemoFunctionViewer::StoreFramePlacement(const QString& MemoId, const QString& NaviId,
                                                TLxMemoPlacement& Placement, const TOstHtmlElementRect& FrameRect,
                                                web::Element* Frame)
{
    if (MemoId.isEmpty() || !Frame || !UsableDocument(true))
        return;
    web::Element* reference = FindMemoAnchor(MemoId);
    if (!reference) {
        QString id = NaviId;
        reference = FindMemoTargetById(MemoId, id);
    }
    if (!reference)
        return;
    TOstHtmlElementRect rect;
    if (GetElementRect(reference, rect)) {
        int x = 0, y = 0;
        GetAnchorPoint(rect, true, x, y);
        // Undoes the sum in ComputeFramePlacement: a frame at left 300, 200 wide, with the point
        // at 250 gives 150, and placing it again gives 250 + 150 - 100 = 300. This holds only
        // while Placement.Width, which the caller sets, equals the measured width.
        Placement.CenterX = FrameRect.Width / 2 + FrameRect.Left - x;
        Placement.TopY = FrameRect.Top - y;
    }
    QString param;
    EncodePlacement(Placement, param);
    Frame->setAttribute(kParam, param);
}

bool TLxMemoFunctionViewer::SetFrameClass(web::Element* Anchor, const QString& FromClass, const QString& ToClass)
{
    if (!Anchor)
        return false;
    web::Element* frame = FindMemoFrame(Anchor->getAttribute(QStringLiteral("mmid")));
    // The class changes only from the expected one, so a frame in some other state, such as the
    // error class, keeps its look.
    if (!frame || !Same(frame->className(), FromClass))
        return false;
    frame->setClassName(ToClass);
    return true;
}

void TLxMemoFunctionViewer::ScrollToMemo(const QString& NaviId, const QString& MemoId)
{
    TOstHTMLDocument* d = UsableDocument(false);
    if (!d || !ContentView)
        return;
    web::Element* anchor = nullptr;
    web::Element* frame = nullptr;
    int anchorTop = 0, frameTop = 0;
    if (!MemoId.isEmpty()) {
        anchor = FindMemoAnchor(MemoId);
        if (anchor) {
            anchorTop = ElementTop(this, anchor);
            if (web::Document* doc = d->GetDocument()) {
                std::unique_ptr<web::TextRange> range = doc->createTextRange();
                if (range && range->moveToElementText(anchor))
                    range->select();
            }
        }
        frame = FindMemoFrame(MemoId);
        if (frame)
            frameTop = ElementTop(this, frame);
    }
    int position = 0;
    if (anchor && frame)
        position = (frameTop <= anchorTop ? frameTop : anchorTop) - 6;
    else if (frame)
        position = frameTop - 6;
    else if (anchor)
        position = anchorTop - 6;
    else {
        // Reached when the memo id is empty or the page holds neither anchor nor frame for it; the
        // navigation element is then scrolled to without the margin.
        web::Element* target = FindElement(NaviId);
        TOstHtmlElementRect rect;
        if (!target || !GetElementRect(target, rect))
            return;
        position = rect.Top;
    }
    ContentView->ScrollTo(0, std::max(position, 0));
}
