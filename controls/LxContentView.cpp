/*
 * Shows a content page and ties its anchors, memos, popup notes and search highlight to scrolling
 * and the mouse. The anchors are collected once into a list, from which the scroll methods work
 * out the topic being read; that list has to be collected again when the page changes. Window
 * messages and element events go to the base class first, then to the memo drag, the popup
 * placement and a delayed selection check. The highlight alters the page's own markup, so it is
 * taken out before a new one is set or a memo is added.
 */
#include "LxContentView.h"

#include "LxMarkupCollection.h"
#include "LxTopicsTreeView.h"
#include "OstHTMLDocument.h"
#include "OstMLUtl.h"
#include "OstWebBrowserPageDraw.h"

#include "VclClipbrd.h"
#include "VclMessages.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

// Elements with these two ids close the page's content: the anchor list stops at the first of
// them, and they are not reported as the first or last anchor.
const QString kEndOfPageId = QStringLiteral("foleop");
const QString kEndOfTextId = QStringLiteral("foleot");
const QString kEndOfTextMark = QStringLiteral("--[(--EOT--)]--");

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

bool IsTag(const web::Element* E, const char* Tag) { return E && Same(E->tagName(), QLatin1String(Tag)); }

bool HasClass(const web::Element* E, const char* ClassName)
{
    // Compares the whole class attribute, so an element with several classes matches none of the
    // names used here.
    return E && Same(E->className(), QLatin1String(ClassName));
}

bool IsEndAnchor(const QString& Id) { return Same(Id, kEndOfPageId) || Same(Id, kEndOfTextId); }

bool IsFrameClass(const web::Element* E)
{
    return HasClass(E, "mmfrmnml") || HasClass(E, "mmfrmsel") || HasClass(E, "mmfrmerr");
}

// Binds the document's dispatcher to an element event that has no handler yet.
void Bind(web::Element* E, const QString& Type, const web::EventHandler& Dispatch)
{
    // An existing handler is left in place, so the hooking can be repeated after memos were added
    // without replacing anything.
    if (E && !E->eventHandler(Type))
        E->setEventHandler(Type, Dispatch);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The anchors of the page

TLxContentNaviIDItem::TLxContentNaviIDItem(const QString& AId, int ATop)
    : Id(AId), Top(ATop), IsTopicId(!AId.contains(u'.')), InTopicsTree(IsTopicId)
{
}

// The returned pointer is also what TopicAnchors stores, so it may be used only until the
// collection is cleared.
TLxContentNaviIDItem* TLxContentNaviIDCollection::Add(const QString& Id, int Top)
{
    auto* item = new TLxContentNaviIDItem(Id, Top);
    TOstObjectCollection::Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------
// Construction

TLxContentView::TLxContentView(vcl::TComponent* AOwner)
    : TLxDisplayScaleView(AOwner),
      MemoViewer(std::make_unique<TLxMemoViewer>(this)),
      NaviIds(std::make_unique<TLxContentNaviIDCollection>()),
      TopicAnchors(std::make_unique<QList<TLxContentNaviIDItem*>>())
{
    // Created in the body because it needs the finished memo viewer, and its constructor already
    // calls back into this view.
    DragElement = std::make_unique<TLxContentDragElement>(this, MemoViewer.get());
    DragElement->OnChange = [this](TObject*, TLxContentDragElement*) { DoChangeComment(); };
    MemoViewer->OnHookElementEvents = [this] { HookElementEvents(); };
    SelectCheckTime = ClockNow();
}

TLxContentView::~TLxContentView()
{
    // The drag element stores a pending change through the memo viewer: it goes first.
    DragElement.reset();
    // This list holds plain pointers to the items of NaviIds, so it goes before them.
    TopicAnchors.reset();
    NaviIds.reset();
    MemoViewer.reset();
}

// Times are in milliseconds; a Clock that has been set replaces the system time for the selection
// check.
qint64 TLxContentView::ClockNow() const { return Clock ? Clock() : QDateTime::currentMSecsSinceEpoch(); }

// The common guard of the page methods: null while the view or the document is being destroyed or
// the page is not loaded yet. Callers then leave their result empty.
TOstHTMLDocument* TLxContentView::ReadyDocument() const
{
    TOstHTMLDocument* d = HTMLDocument();
    if (Destroying() || !d || d->Destroying() || !d->Ready() || !d->GetDocument())
        return nullptr;
    return d;
}

// ---------------------------------------------------------------------------------------
// Page set-up

void TLxContentView::GetFirstNaviId(QString& Id)
{
    Id.clear();
    TOstHTMLDocument* d = ReadyDocument();
    if (!d)
        return;
    const QList<web::Element*> all = d->GetBodyAll();
    for (web::Element* e : all) {
        const QString id = e->id();
        if (!id.isEmpty() && !IsEndAnchor(id)) {
            Id = id;
            return;
        }
    }
}

void TLxContentView::GetLastNaviId(QString& Id)
{
    Id.clear();
    TOstHTMLDocument* d = ReadyDocument();
    if (!d)
        return;
    // There is no early exit: each match overwrites the one before, so the last id in document
    // order remains.
    const QList<web::Element*> all = d->GetBodyAll();
    for (web::Element* e : all) {
        const QString id = e->id();
        if (!id.isEmpty() && !IsEndAnchor(id))
            Id = id;
    }
}

void TLxContentView::HookElementEvents()
{
    TOstHTMLDocument* d = ReadyDocument();
    if (!d || !d->EventHandler())
        return;
    const web::EventHandler dispatch = d->EventHandler()->GetDispatchVariant();
    const QString over = QStringLiteral("mouseover");
    const QString out = QStringLiteral("mouseout");
    const QList<web::Element*> all = d->GetBodyAll();
    for (web::Element* e : all) {
        if (!IsTag(e, "span")) {
            // Links with a puid need mouseout as well, since leaving the link is what hides their
            // note again.
            if (IsTag(e, "a") && !e->getAttribute(QStringLiteral("puid")).isEmpty() && !e->eventHandler(over)) {
                Bind(e, over, dispatch);
                Bind(e, out, dispatch);
            }
            continue;
        }
        // For a note nested in a link it is the link that gets the handler, because the hover
        // starts there and not on the note.
        if (HasClass(e, "popup")) {
            if (IsTag(e->parentElement(), "a"))
                Bind(e->parentElement(), over, dispatch);
        } else if (HasClass(e, "memo")) {
            if (!e->eventHandler(over)) {
                Bind(e, over, dispatch);
                Bind(e, out, dispatch);
            }
        } else if (IsFrameClass(e)) {
            // Frames need only mouseover: the drag element ignores other element events and
            // follows the pointer through window messages.
            Bind(e, over, dispatch);
        }
    }
}

void TLxContentView::CollectNaviAnchors()
{
    // No real scroll position equals -100, so the next GetTopNaviId works its result out afresh
    // instead of returning the cached one.
    LastScrollTop = -100;
    LastTopId.clear();
    CurrentTopicId.clear();
    // Emptied before NaviIds, whose items it points to.
    TopicAnchors->clear();
    NaviIds->Clear();
    TOstHTMLDocument* d = ReadyDocument();
    if (!d)
        return;
    int start = 0;
    const QList<web::Element*> all = d->GetBodyAll();
    for (web::Element* e : all) {
        const QString id = e->id();
        if (id.isEmpty())
            continue;
        if (IsEndAnchor(id))
            break;
        // An anchor without an offset of its own (an empty or inline element at the top
        // of a positioned block) takes the first positive offset up its offset parents.
        int top = e->offsetTop();
        for (web::Element* p = e->offsetParent(); top <= 0 && p; p = p->offsetParent())
            top = p->offsetTop();
        TLxContentNaviIDItem* item = NaviIds->Add(id, top);
        // An id without a dot starts out as a topic of the tree, so "intro" is looked up and
        // "intro.2" is not. The lookup is given the place after the last match: after a hit at 4
        // it gets 5. A topic that is not found loses its mark and leaves the start unchanged.
        if (TopicsView && item->InTopicsTree) {
            const int at = TopicsView->IndexOfNaviId(id, start);
            if (at < 0)
                item->InTopicsTree = false;
            else
                start = at + 1;
        }
    }
}

bool TLxContentView::HasNaviId(const QString& Id)
{
    if (Id.isEmpty())
        return false;
    // Searches the list as last collected and does not collect it itself, so before the first
    // collection the answer is false.
    for (int i = 0; i < NaviIds->GetCount(); ++i)
        if (Same(NaviIds->GetItem(i)->Id, Id))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// Scroll following

void TLxContentView::GetTopNaviId(bool Force, QString& Id)
{
    // Finds the anchor for the top of the visible area and, in the same pass, rebuilds
    // TopicAnchors and CurrentTopicId. The outcome is cached by scroll position; Force skips the
    // cache, for example when the window height has changed but the position has not.
    Id.clear();
    if (!ReadyDocument())
        return;
    if (NaviIds->GetCount() == 0)
        CollectNaviAnchors();
    if (NaviIds->GetCount() == 0)
        return;
    const vcl::TRect r = GetScrollRect();
    // The Bottom of this rectangle is the height of the visible area, not an edge.
    const int T = r.Top, H = r.Bottom;
    if (!Force && T == LastScrollTop) {
        Id = LastTopId;
        return;
    }
    LastScrollTop = T;
    TopicAnchors->clear();
    CurrentTopicId.clear();
    QString first, candidate;
    bool entered = false, nearAbove = false;
    for (int i = 0; i < NaviIds->GetCount(); ++i) {
        TLxContentNaviIDItem* item = NaviIds->GetItem(i);
        if (first.isEmpty())
            first = item->Id;
        // Id is the last anchor down to 20 below the top, fixed at the first anchor at or below
        // the top. With T 1000 and anchors at 700, 1015 and 1400 it is the one at 1015; with 700
        // and 1100 only, it is the one at 700.
        if (item->Top <= T + 20 && Id.isEmpty())
            candidate = item->Id;
        // Tree topics above the top are all listed, and the last of them becomes current. One less
        // than 20 above the top counts as still at the top: with T 1000, a topic at 985 keeps one
        // at 1300 from taking over.
        if (item->Top < T && item->InTopicsTree) {
            TopicAnchors->append(item);
            CurrentTopicId = item->Id;
            if (item->Top > T - 20)
                nearAbove = true;
        }
        if (item->Top >= T) {
            if (candidate.isEmpty())
                candidate = item->Id;
            // At most one topic inside the view is added, the first, and only if it starts more
            // than 20 above the lower edge; with T 1000 and H 600 that means before 1580.
            if (!entered && item->InTopicsTree && !nearAbove && item->Top < T + H - 20) {
                TopicAnchors->append(item);
                CurrentTopicId = item->Id;
                entered = true;
            }
            if (Id.isEmpty())
                Id = candidate;
        }
    }
    // With no anchor at or below the top, the id found last time is kept; the page's first anchor
    // serves only when there is none.
    if (Id.isEmpty() && LastTopId.isEmpty())
        Id = first;
    if (!Id.isEmpty())
        LastTopId = Id;
    else
        Id = LastTopId;
}

void TLxContentView::GetVisibleNaviId(QString& Id)
{
    Id.clear();
    if (!ReadyDocument())
        return;
    if (NaviIds->GetCount() == 0)
        CollectNaviAnchors();
    const vcl::TRect r = GetScrollRect();
    // As in GetTopNaviId, Bottom is a height, so the lower edge is the sum.
    const int T = r.Top, bottom = r.Top + r.Bottom;
    QString lastTopic, lastAny, firstPlain;
    int lastTopicTop = -1;
    for (int i = 0; i < NaviIds->GetCount(); ++i) {
        TLxContentNaviIDItem* item = NaviIds->GetItem(i);
        // Stopping here relies on the anchors' tops ascending in document order.
        if (item->Top > bottom)
            break;
        if (item->Top >= T && item->IsTopicId) {
            if (lastTopic.isEmpty()) {
                Id = item->Id;
                return;
            }
            // The first topic in view wins unless it is nearer to the lower edge than to the top
            // and also farther from the top than the topic before it. With the view from 1000 to
            // 1600 and a topic at 900, one at 1200 wins, but one at 1500 loses: 500 is more than
            // both 100 and 100.
            const int dItem = std::abs(item->Top - T);
            const int dBottom = std::abs(bottom - item->Top);
            const int dAbove = std::abs(T - lastTopicTop);
            if (dItem > dBottom && dItem > dAbove)
                break;
            Id = item->Id;
            return;
        }
        if (item->Top >= T && !item->IsTopicId && firstPlain.isEmpty())
            firstPlain = item->Id;
        lastAny = item->Id;
        if (item->IsTopicId) {
            lastTopic = item->Id;
            lastTopicTop = item->Top;
        }
    }
    // Without a winning topic, the first dotted anchor in view is preferred to the last anchor
    // passed.
    Id = !firstPlain.isEmpty() ? firstPlain : !lastAny.isEmpty() ? lastAny : lastTopic;
}

int TLxContentView::GetTopicAnchorCount() const { return int(TopicAnchors->size()); }

void TLxContentView::GetTopicAnchor(int Index, QString& Id) const
{
    // An index out of range gives an empty id, so a caller may ask without checking the count
    // first.
    Id = Index >= 0 && Index < TopicAnchors->size() ? TopicAnchors->at(Index)->Id : QString();
}

// ---------------------------------------------------------------------------------------
// Memos

void TLxContentView::CancelMemoDrag()
{
    // Nothing is put back: Reset first stores a change already made to the frame and then ends the
    // tracking.
    if (DragElement)
        DragElement->Reset();
}

bool TLxContentView::QueryCanAddMemo()
{
    if (!MemoViewer)
        return false;
    // Asked before the highlight is removed, so that a refusal leaves it on the page, and again
    // afterwards, because the removal rewrites elements of the page.
    if (!MemoViewer->CanCreateMemo())
        return false;
    // The highlight's elements would end up inside the memo's markup.
    ResetMarkup();
    return MemoViewer->CanCreateMemo();
}

void TLxContentView::UpdateMemoPositions()
{
    // DragTo limits the frame by these two values, so they are measured again whenever zoom or
    // window size changes.
    if (DragElement)
        KesGetPageExtent(this, DragElement->PageWidth, DragElement->PageHeight);
    if (MemoViewer)
        MemoViewer->UpdateMemoPositions();
}

void TLxContentView::DoChangeComment()
{
    if (OnChangeComment)
        OnChangeComment(this, DragElement.get());
}

void TLxContentView::DoChangeSelectText()
{
    if (OnChangeSelectText)
        OnChangeSelectText(this);
}

void TLxContentView::DoZoomed()
{
    TLxDisplayScaleView::DoZoomed();
    UpdateMemoPositions();
}

void TLxContentView::DoResize()
{
    TLxDisplayScaleView::DoResize();
    UpdateMemoPositions();
}

// ---------------------------------------------------------------------------------------
// Text, find and the clipboard

QString TLxContentView::GetRangeText(web::TextRange* Range, bool FlattenLines)
{
    if (!Range)
        return QString();
    QString text = Range->text();
    // The mark stands where the text ends; it and whatever follows it must not reach the caller.
    const qsizetype mark = text.indexOf(kEndOfTextMark);
    if (mark >= 0)
        text.truncate(mark);
    if (FlattenLines) {
        // Line breaks go first, because they can create double spaces: a break followed by a space
        // becomes two spaces, which the next step joins into one.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
        text = text.trimmed();
    }
    return text;
}

void TLxContentView::CopyToClipboard()
{
    const QString text = GetSelectionText(false, false);
    // The handler is called even for an empty selection, whereas the clipboard then keeps its
    // content.
    if (OnCopy)
        OnCopy(this, text);
    if (!text.isEmpty())
        vcl::Clipboard()->SetAsText(text);
}

void TLxContentView::DoQueryFindRange(web::TextRange* ATxtRange, web::Element* AElement, bool& AFinded)
{
    TLxDisplayScaleView::DoQueryFindRange(ATxtRange, AElement, AFinded);
    // Can only turn a hit of the base class down: text inside a popup note does not count as
    // found.
    if (AFinded && KesIsInPopup(AElement))
        AFinded = false;
}

void TLxContentView::DoKeyScanTick()
{
    // Fires once for each armed check. The flag is cleared before the handler runs, so a tick
    // during the handler does not report again.
    if (SelectCheckPending && ClockNow() >= SelectCheckTime) {
        SelectCheckPending = false;
        DoChangeSelectText();
    }
}

void TLxContentView::WndProc(vcl::TMessage& Message)
{
    TLxDisplayScaleView::WndProc(Message);
    switch (Message.Msg) {
    case vcl::WM_LBUTTONUP:
    case vcl::WM_LBUTTONDBLCLK:
    case vcl::WM_RBUTTONUP:
    case vcl::WM_RBUTTONDBLCLK:
        // The selection is looked at only after a delay from the button message, and a new press
        // disarms the check, so a double click leads to one report instead of two.
        SelectCheckTime = ClockNow() + SelectCheckDelay;
        SelectCheckPending = true;
        break;
    case vcl::WM_LBUTTONDOWN:
    case vcl::WM_RBUTTONDOWN:
        SelectCheckTime = ClockNow() + SelectCheckDelay;
        SelectCheckPending = false;
        break;
    default:
        break;
    }
    // The range takes in the move, all button messages and the wheel. Without a tracked frame the
    // drag element is not involved.
    if (DragElement && DragElement->Tracking && Message.Msg >= vcl::WM_MOUSEMOVE && Message.Msg <= vcl::WM_MOUSEWHEEL)
        DragElement->HandleMouseMessage(Message);
}

// ---------------------------------------------------------------------------------------
// Hover

void TLxContentView::SwitchMemoFrames(web::Element* Element, const QString& FromClass, const QString& ToClass)
{
    // Climbs through all ancestors up to the body, so with nested memos the frames of the outer
    // ones switch too.
    for (web::Element* e = Element; e && !IsTag(e, "body"); e = e->parentElement())
        if (IsTag(e, "span") && HasClass(e, "memo"))
            MemoViewer->SetFrameClass(e, FromClass, ToClass);
}

web::Element* TLxContentView::FindPopupByPuid(web::Element* Link)
{
    TOstHTMLDocument* d = HTMLDocument();
    const QString puid = Link ? Link->getAttribute(QStringLiteral("puid")) : QString();
    if (!d || puid.isEmpty())
        return nullptr;
    // An element with that name is preferred; the id is tried only when there is none. A null link
    // or an empty puid gives null.
    web::Element* note = d->FindElementByName(puid, QStringLiteral("span"));
    return note ? note : d->FindElementById(puid, QStringLiteral("span"));
}

void TLxContentView::DoInvokeHtmlEvent(web::Event* EventObj, web::Element* Element, const QString& EventType,
                                       TOstInvokeEventRec& Params)
{
    TLxDisplayScaleView::DoInvokeHtmlEvent(EventObj, Element, EventType, Params);
    if (!Element || Destroying() || !MemoViewer || !DragElement)
        return;
    // A frame's events end here, so hovering over a frame neither switches frame classes nor opens
    // a note.
    if (IsFrameClass(Element)) {
        DragElement->HandleElementEvent(Element, EventType);
        DoChangeSelectText();
        return;
    }
    web::Element* link = nullptr;
    // The event may come from an element deep inside a link, so the nearest enclosing one is
    // looked for.
    for (web::Element* e = Element; e; e = e->parentElement())
        if (IsTag(e, "a")) {
            link = e;
            break;
        }
    if (Same(EventType, u"mouseout"_qs)) {
        SwitchMemoFrames(Element, QStringLiteral("mmfrmsel"), QStringLiteral("mmfrmnml"));
        if (web::Element* note = FindPopupByPuid(link))
            note->runtimeStyle().setVisibility(QStringLiteral("hidden"));
        DoChangeSelectText();
    } else if (Same(EventType, u"mouseover"_qs)) {
        SwitchMemoFrames(Element, QStringLiteral("mmfrmnml"), QStringLiteral("mmfrmsel"));
        vcl::TRect linkRect;
        // Right and Bottom hold width and height here; a link without a visible area opens no
        // note.
        if (link && OstGetHtmlElementRect(link, linkRect) && linkRect.Right > 0 && linkRect.Bottom > 0) {
            web::Element* note = FindPopupByPuid(link);
            // Remembered because only a note found through puid is shown and hidden by this code;
            // one nested in the link is only positioned.
            const bool fromPuid = note != nullptr;
            if (!note)
                for (web::Element* c : link->children())
                    if (IsTag(c, "span") && HasClass(c, "popup")) {
                        note = c;
                        break;
                    }
            if (note)
                PlacePopup(note, fromPuid);
        }
        DoChangeSelectText();
    }
}

void TLxContentView::PlacePopup(web::Element* Note, bool FromPuid)
{
    vcl::TRect rect; // Left, Top, Width, Height
    if (!OstGetHtmlElementRect(Note, rect) || rect.Right <= 0 || rect.Bottom <= 0)
        return;
    // The zoom is a percentage. Dividing by it keeps distances constant on screen: the margin m is
    // 8 at 100 and 4 at 200, the pointer gap g is 20 and 10.
    const int z = std::max(1, EffectiveZoom());
    const int m = 800 / z;
    const int g = 2000 / z;
    const vcl::TPoint c = GetCursorDocPos(false);
    const vcl::TPoint s = GetScrollPos();
    // R and B are the right and lower limits of the visible area in document units. A client width
    // of 1025 with a 17 wide scroll bar gives 1000 at zoom 100, plus the scroll offset.
    const int R = (ClientWidth() - vcl::GetSystemMetrics(vcl::SM_CXVSCROLL) - 8) * 100 / z + s.X;
    const int B = (ClientHeight() - vcl::GetSystemMetrics(vcl::SM_CYHSCROLL) - 8) * 100 / z + s.Y;
    web::Style rs = Note->runtimeStyle();
    auto narrow = [&] {
        rs.setPixelWidth(R - 3 * m);
        // Measured again because a new width wraps the text differently and so changes the height.
        OstGetHtmlElementRect(Note, rect);
    };
    int w = rect.Right, h = rect.Bottom;
    if (R - 3 * m < w) {
        narrow();
        w = rect.Right;
        h = rect.Bottom;
    }
    // The note starts centred on the pointer and a gap below it, then is pushed left if it would
    // pass R.
    int left = c.X + s.X - w / 2;
    int top = c.Y + s.Y + g;
    if (left + w > R)
        left = R - w;
    // With B 700, the pointer at 400, g 20 and a height of 350, the note would end at 770, so it
    // goes above and starts at 30. If there is no room above either, it gets the full width to
    // become lower, and below is tried again before above.
    if (top + h > B) {
        top = c.Y + s.Y - h - g;
        if (top < s.Y + m) {
            narrow();
            w = rect.Right;
            h = rect.Bottom;
            top = c.Y + s.Y + g;
            if (top + h > B)
                top = c.Y + s.Y - h - g;
        }
    }
    // Applied last, so the note's upper left corner stays in view even when the note is larger
    // than the window.
    left = std::max(left, s.X + m);
    top = std::max(top, s.Y + m);
    rs.setPixelLeft(left);
    rs.setPixelTop(top);
    if (FromPuid)
        rs.setVisibility(QStringLiteral("visible"));
}

// ---------------------------------------------------------------------------------------
// Search-word highlight

void TLxContentView::Highlight(const QStringList& Words, const QString& IdList, const QString& IdA, const QString& IdB,
                               bool RowMode, bool FirstOnly, web::Element*& FirstElement)
{
    // The previous highlight goes first: with the row's id already forgotten, a coloured
    // row would keep its colour.
    ResetMarkup();
    MarkedRowId.clear();
    if (RowMode)
        HighlightTableRow(IdA, QStringLiteral("#FFFFCC"), FirstElement);
    else
        HighlightWords(Words, IdList, IdA, IdB, FirstOnly, FirstElement);
}

void TLxContentView::ResetMarkup()
{
    if (!MarkupPending)
        return;
    // Has to be cleared before the row is reset below: HighlightTableRow calls this method again,
    // and with the flag still set the two would call each other without end.
    MarkupPending = false;
    TOstHTMLDocument* d = ReadyDocument();
    if (!d)
        return;
    if (!MarkedRowId.isEmpty()) {
        web::Element* row = nullptr;
        // An empty colour takes the background away. MarkedRowId is passed by reference and may be
        // cleared only after the call.
        HighlightTableRow(MarkedRowId, QString(), row);
        MarkedRowId.clear();
        return;
    }
    try {
        const QList<web::Element*> all = d->GetBodyAll();
        // Goes backwards so that nested elements are handled before the one around them, whose
        // replacement would discard them.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            web::Element* e = *it;
            if (!HasClass(e, "markup"))
                continue;
            // The text is encoded because it is parsed as markup again; a bare less-than sign
            // would otherwise start a tag.
            OstSetOuterHtml(e, OstMLEncode(e->innerText()));
            // Only where the outer markup could not be replaced is the element still there.
            if (e->parentElement())
                OstUnwrapElement(e, true);
        }
    } catch (const std::exception&) {
    }
}

void TLxContentView::HighlightTableRow(const QString& RowId, const QString& Colour, web::Element*& Element)
{
    Element = nullptr;
    if (!ReadyDocument())
        return;
    ResetMarkup();
    // Fetched again, since removing the old highlight has worked on the page in between.
    TOstHTMLDocument* d = ReadyDocument();
    if (!d || RowId.isEmpty())
        return;
    try {
        const QList<web::Element*> all = d->GetBodyAll();
        for (web::Element* e : all) {
            if (!IsTag(e, "tr") || !Same(e->id(), RowId))
                continue;
            web::Style st = e->style();
            if (!Colour.isEmpty()) {
                st.setAttribute(QStringLiteral("backgroundcolor"), Colour);
                Element = e;
                // The flag and the id belong together: the id tells ResetMarkup to clear a row's
                // colour instead of looking for marked words.
                MarkupPending = true;
                MarkedRowId = RowId;
            } else {
                st.removeAttribute(QStringLiteral("backgroundcolor"));
            }
            return;
        }
    } catch (const std::exception&) {
    }
}

void TLxContentView::HighlightWords(const QStringList& Words, const QString& IdList, const QString& IdA,
                                    const QString& IdB, bool FirstOnly, web::Element*& FirstElement)
{
    FirstElement = nullptr;
    if (!ReadyDocument())
        return;
    ResetMarkup();
    TOstHTMLDocument* d = ReadyDocument();
    if (!d || Words.isEmpty() || !d->GetBody())
        return;
    try {
        web::Element* body = d->GetBody();
        // With neither end given the whole body is searched; otherwise only the elements collected
        // here count.
        const bool rangeMode = !IdA.isEmpty() || !IdB.isEmpty();
        TLxMarkupCollection range;
        bool started = false;
        if (rangeMode) {
            // The tabs at both ends let the search match whole entries only: with "A12" in the
            // list, "A1" is not found.
            const QString list = u'\t' + IdList.toUpper() + u'\t';
            bool twoEnds = !IdA.isEmpty() && !IdB.isEmpty() && !Same(IdA, IdB);
            const QString prefix = !IdB.isEmpty() ? IdB.toUpper() : IdA.toUpper();
            QString a = IdA, b = IdB;
            const QList<web::Element*> all = d->GetBodyAll();
            for (web::Element* e : all) {
                const QString id = e->id();
                if (!started) {
                    // Either end may come first in the page. The id that matched is cleared, so
                    // the other one remains as the closing end.
                    if (!a.isEmpty() && Same(id, a)) {
                        a.clear();
                        range.AddElement(e);
                        started = true;
                    } else if (!b.isEmpty() && Same(id, b)) {
                        b.clear();
                        range.AddElement(e);
                        started = true;
                    } else if (!IdList.isEmpty() && !id.isEmpty() && list.contains(u'\t' + id.toUpper() + u'\t')) {
                        range.AddElement(e);
                    }
                } else if (twoEnds) {
                    // Between two different ends everything is taken, the closing element
                    // included; after it the rule for a single end applies.
                    if (!b.isEmpty() && Same(id, b)) {
                        b.clear();
                        twoEnds = false;
                    } else if (!a.isEmpty() && Same(id, a)) {
                        a.clear();
                        twoEnds = false;
                    }
                    range.AddElement(e);
                } else if (id.isEmpty()) {
                    // After the ends, the section goes on through elements without an id and ids
                    // that contain the prefix. Starting from "s2", "s2.1" still belongs to it and
                    // "s3" stops the collection.
                    range.AddElement(e);
                } else if (prefix.isEmpty() || !id.toUpper().contains(prefix)) {
                    break;
                } else {
                    range.AddElement(e);
                }
            }
        }
        web::TextRange* text = d->GetBodyRange();
        // If neither end was found nothing is searched, even if ids from the list were collected.
        if ((!rangeMode || started) && text) {
            const int levels = rangeMode ? range.MaxLevel : 0;
            bool done = false;
            // A higher level is tried only while the lower ones gave no hit for any word; without
            // a range there is a single pass.
            for (int level = 0; level <= levels && !done; ++level) {
                bool found = false;
                for (const QString& word : Words) {
                    if (word.isEmpty() || done)
                        continue;
                    int seen = 0;
                    while (text->findText(word, seen, 0)) {
                        ++seen;
                        web::Element* parent = text->parentElement();
                        if (parent && body->contains(parent) && !HasClass(parent, "markup")
                            && (!rangeMode || range.FindElement(parent, level)) && !KesIsInPopup(parent)) {
                            // Read before the command, which inserts an element and so moves later
                            // source indexes on; ShiftAfter then adjusts the collected range.
                            const int index = parent->sourceIndex();
                            text->execCommand(QStringLiteral("backColor"), QStringLiteral("#FFFFFF"));
                            // This is the first hit in search order, which follows the word list,
                            // so a later word may have a hit higher up the page.
                            if (!FirstElement)
                                FirstElement = parent;
                            found = true;
                            if (rangeMode)
                                range.ShiftAfter(index);
                            if (FirstOnly) {
                                done = true;
                                break;
                            }
                        }
                        // Moves to the end of the hit, accepted or not, so that the search goes on
                        // behind it.
                        text->collapse(false);
                    }
                    // The next word has to be searched from the start of the body again.
                    d->ResetBodyRange();
                }
                if (found)
                    done = true;
            }
            MarkupPending = true;
        }
        const QList<web::Element*> all = d->GetBodyAll();
        for (web::Element* e : all)
            if (IsTag(e, "font") && e->className().isEmpty()) {
                e->setClassName(QStringLiteral("markup"));
                e->removeAttribute(QStringLiteral("style"));
            }
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------------------

bool KesIsInPopup(web::Element* Element)
{
    web::Element* found = nullptr;
    // The search starts with the element itself, so a popup note counts as being inside a popup.
    KesFindClassAncestor(Element, QStringLiteral("popup"), found);
    return found != nullptr;
}

void KesFindClassAncestor(web::Element* Element, const QString& ClassName, web::Element*& Found)
{
    Found = nullptr;
    // Walks upwards and returns the nearest match; a null element or no match leaves Found null.
    for (web::Element* e = Element; e; e = e->parentElement())
        if (Same(e->className(), ClassName)) {
            Found = e;
            return;
        }
}
