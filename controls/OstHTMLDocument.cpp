/*
 * Reaches the document a page view shows through cached pointers and passes its DOM events on.
 * Document, body, root, scroll element and body range are fetched on first use, each building on
 * those before it. ReleaseDocument drops them together, so pointers obtained earlier must not be
 * used past it. An event runs from the bound callable through HandleInvoke to DoInvoke. Once
 * destroying_ is set, the getters answer null or empty and events are dropped.
 */
#include "OstHTMLDocument.h"

#include "OstWebBrowCtl.h"

#include <exception>

namespace {

bool SameTag(const web::Element* e, const QString& tagName)
{
    return tagName.isEmpty() || e->tagName().compare(tagName, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The DOM event sink

TOstHTMLEventHandler::TOstHTMLEventHandler(TOstHTMLDocument* ADocument) : document_(ADocument) {}

TOstHTMLEventHandler::~TOstHTMLEventHandler()
{
    // The callables given out keep the shared cell alive on their own, so it is emptied here and
    // they find null instead of a destroyed handler.
    if (dispatch_)
        *dispatch_ = nullptr;
}

web::EventHandler TOstHTMLEventHandler::GetDispatchVariant()
{
    if (!dispatch_)
        dispatch_ = std::make_shared<TOstHTMLEventHandler*>(this);
    return [link = dispatch_](web::Element*, web::Event& event) {
        if (TOstHTMLEventHandler* h = *link)
            h->HandleInvoke(0, 1, event);
    };
}

// VarResult starts as the event's current answer and can only turn returnValue off: an invalid or
// true value leaves returnValue as it was.
win::HRESULT TOstHTMLEventHandler::HandleInvoke(int DispID, quint16 Flags, web::Event& Event)
{
    if (busy_)
        return win::S_OK;
    busy_ = true;
    win::HRESULT result = win::S_OK;
    try {
        if (document_ && document_->GetWindow()) {
            TOstInvokeEventRec rec;
            rec.DispID = DispID;
            rec.Flags = Flags;
            rec.VarResult = Event.returnValue ? QVariant(1) : QVariant(false);
            rec.Result = win::S_OK;
            DoInvoke(&Event, Event.srcElement, Event.type, rec);
            if (rec.VarResult.isValid() && !rec.VarResult.toBool())
                Event.returnValue = false;
            result = rec.Result;
        }
    } catch (const std::exception&) {
        // Page code's exception ends here, so that busy_ is cleared below; left set, it would make
        // every later event look like a nested one.
        result = win::S_OK;
    }
    busy_ = false;
    return result;
}

void TOstHTMLEventHandler::DoInvoke(web::Event* EventObj, web::Element* Element, const QString& EventType,
                                    TOstInvokeEventRec& Params)
{
    // Both receivers share Params, so OnInvoke sees, and may overwrite, the answer the control has
    // left in VarResult.
    if (document_)
        if (auto* browser = dynamic_cast<TOstWebBrowserEventHandler*>(document_->Browser()))
            browser->DoInvokeHtmlEvent(EventObj, Element, EventType, Params);
    if (OnInvoke)
        OnInvoke(this, EventObj, Element, EventType, Params);
}

// ---------------------------------------------------------------------------------------
// The document accessor

TOstHTMLDocument::TOstHTMLDocument(web::PageView* ABrowser)
    : browser_(ABrowser), handler_(std::make_unique<TOstHTMLEventHandler>(this))
{
    FetchDocument();
}

TOstHTMLDocument::~TOstHTMLDocument() { Detach(); }

void TOstHTMLDocument::Detach()
{
    // Set before Reset, so that nothing called from there can fetch the document again.
    destroying_ = true;
    Reset();
    handler_.reset();
    browser_ = nullptr;
}

void TOstHTMLDocument::Reset()
{
    ReleaseDocument();
    ready_ = false;
}

web::Document* TOstHTMLDocument::FetchDocument()
{
    if (destroying_)
        return nullptr;
    // A ready page stays marked ready and loses only its cached pointers; otherwise the virtual
    // Reset runs, which clears ready_ too.
    if (ready_)
        ReleaseDocument();
    else
        Reset();
    return GetDocument();
}

// The element pointers and the range come from the document, so they go before document_, whose
// reference may be the last. bodyAllVersion_ can stay, as a null bodyAllOf_ already makes
// GetBodyAll rebuild.
void TOstHTMLDocument::ReleaseDocument()
{
    window_ = nullptr;
    bodyRange_.reset();
    bodyRangeBookmark_.clear();
    htmlElement_ = nullptr;
    bodyAll_.clear();
    bodyAllOf_ = nullptr;
    bodyElement_ = nullptr;
    scrollElement_ = nullptr;
    body_ = nullptr;
    bodyHtml_.clear();
    document_.reset();
}

web::Document* TOstHTMLDocument::GetDocument()
{
    if (destroying_ || !browser_)
        return nullptr;
    if (!document_)
        document_ = browser_->Browser().documentPtr();
    return document_.get();
}

web::WebBrowser* TOstHTMLDocument::GetWindow()
{
    if (destroying_)
        return nullptr;
    if (!window_ && GetDocument())
        window_ = &browser_->Browser();
    return window_;
}

QList<web::StyleSheet*> TOstHTMLDocument::GetStyleSheets()
{
    web::Document* d = GetDocument();
    return d ? d->styleSheets() : QList<web::StyleSheet*>();
}

web::Element* TOstHTMLDocument::GetBody()
{
    if (destroying_)
        return nullptr;
    if (!body_)
        if (web::Document* d = GetDocument()) {
            body_ = d->body();
            // Taken once, when the body is first fetched: BodyHtml does not follow later writes.
            bodyHtml_ = body_ ? body_->innerHTML() : QString();
        }
    return body_;
}

web::Element* TOstHTMLDocument::GetHtmlElement()
{
    if (destroying_)
        return nullptr;
    if (!htmlElement_)
        if (web::Element* b = GetBody())
            htmlElement_ = b->parentElement();
    return htmlElement_;
}

// A live collection, as the control's: elements written in since are in it. Made anew
// only after a write: the page's handlers ask for it many times between two.
const QList<web::Element*>& TOstHTMLDocument::GetBodyAll()
{
    // A non-null body implies that document_ is set, as both are dropped together. The result is a
    // reference to the member, so a call after a write refills it under a caller still holding it.
    web::Element* b = destroying_ ? nullptr : GetBody();
    if (b && bodyAllOf_ == document_.get() && bodyAllVersion_ == document_->version())
        return bodyAll_;
    bodyAll_.clear();
    bodyAllOf_ = nullptr;
    if (b) {
        for (web::Element* e : document_->all())
            if (e != b && b->contains(e))
                bodyAll_.append(e);
        bodyAllOf_ = document_.get();
        bodyAllVersion_ = document_->version();
    }
    return bodyAll_;
}

web::Element* TOstHTMLDocument::GetBodyElement()
{
    if (destroying_)
        return nullptr;
    // In the DOM the body of a frames page can be a frameset; such an element is not accepted
    // here.
    if (!bodyElement_)
        if (web::Element* b = GetBody(); b && b->localName() == u"body")
            bodyElement_ = b;
    return bodyElement_;
}

web::Element* TOstHTMLDocument::GetScrollElement()
{
    if (destroying_)
        return nullptr;
    if (!scrollElement_) {
        web::Element* root = GetHtmlElement();
        web::Element* body = GetBodyElement();
        // A root without client height is taken to leave the scrolling to the body: height 0
        // chooses the body, 600 the root. The choice holds until the document is released.
        if (root && body)
            scrollElement_ = root->clientHeight() > 0 ? root : body;
        else
            scrollElement_ = root ? root : body;
    }
    return scrollElement_;
}

web::TextRange* TOstHTMLDocument::GetBodyRange()
{
    if (destroying_)
        return nullptr;
    // The range is shared by all callers, so one that moves it must call ResetBodyRange afterwards
    // or work on a duplicate. The bookmark records the full extent for that.
    if (!bodyRange_)
        if (web::Element* b = GetBodyElement()) {
            bodyRange_ = document_->createTextRange();
            bodyRange_->moveToElementText(b);
            bodyRangeBookmark_ = bodyRange_->getBookmark();
        }
    return bodyRange_.get();
}

void TOstHTMLDocument::ResetBodyRange()
{
    if (bodyRange_)
        bodyRange_->moveToBookmark(bodyRangeBookmark_);
}

web::Element* TOstHTMLDocument::FindElementById(const QString& Id, const QString& TagName)
{
    if (Id.isEmpty() || !GetBody())
        return nullptr;
    const QList<web::Element*>& all = GetBodyAll();
    // The collection's own lookup answers with the element when one alone goes by the name.
    web::Element* only = nullptr;
    int named = 0;
    for (web::Element* e : all)
        if (e->id().compare(Id, Qt::CaseInsensitive) == 0
            || e->getAttribute(QStringLiteral("name")).compare(Id, Qt::CaseInsensitive) == 0) {
            only = e;
            ++named;
        }
    // A lone match is returned whatever its tag, even if TagName differs. With an anchor named top
    // and a div whose id is top, named is 2 and the loop below goes by id and tag: it finds the
    // div for an empty TagName and nothing for "a".
    if (named == 1)
        return only;
    for (web::Element* e : all) {
        if (!SameTag(e, TagName))
            continue;
        if (e->id().compare(Id, Qt::CaseInsensitive) == 0)
            return e;
    }
    return nullptr;
}

web::Element* TOstHTMLDocument::FindElementByAttribute(const QString& Attribute, const QString& Value,
                                                      const QString& TagName)
{
    // An empty Value finds nothing, so an attribute that is present but empty cannot be looked up
    // this way.
    if (Attribute.isEmpty() || Value.isEmpty() || !GetBody())
        return nullptr;
    for (web::Element* e : GetBodyAll()) {
        if (!SameTag(e, TagName) || !e->hasAttribute(Attribute))
            continue;
        if (e->getAttribute(Attribute).compare(Value, Qt::CaseInsensitive) == 0)
            return e;
    }
    return nullptr;
}

web::Element* TOstHTMLDocument::FindElementByName(const QString& Name, const QString& TagName)
{
    return FindElementByAttribute(QStringLiteral("name"), Name, TagName);
}

web::Element* TOstHTMLDocument::ElementFromPoint(int X, int Y, const QString& TagName)
{
    web::Document* d = GetDocument();
    if (!d)
        return nullptr;
    web::Element* e = d->elementFromPoint(X, Y);
    if (TagName.isEmpty())
        return e;
    // For an image inside a link, TagName "a" climbs from the image under the point to the link.
    for (; e; e = e->parentElement())
        if (SameTag(e, TagName))
            return e;
    return nullptr;
}

// ---------------------------------------------------------------------------------------

QString OstGetElementAttribute(web::Element* Element, const QString& Name)
{
    return Element ? Element->getAttribute(Name) : QString();
}

bool OstPasteHtml(web::TextRange* Range, const QString& Html) { return Range && Range->pasteHTML(Html); }

bool OstSetOuterHtml(web::Element* Element, const QString& Html) { return Element && Element->setOuterHTML(Html); }

bool OstSetInnerHtml(web::Element* Element, const QString& Html) { return Element && Element->setInnerHTML(Html); }

bool OstUnwrapElement(web::Element* Element, bool KeepContent)
{
    if (!Element)
        return false;
    web::Element* parent = Element->parentElement();
    if (!parent)
        return false;
    // The element is replaced as text in its parent's markup: with "x" and then a b element around
    // "y", KeepContent leaves "xy", otherwise "x". setInnerHTML rewrites all of the parent's
    // content, so pointers to Element and its siblings must not be used afterwards.
    const QString outer = Element->outerHTML();
    QString inner = parent->innerHTML();
    const int at = inner.indexOf(outer);
    if (outer.isEmpty() || at < 0)
        return false;
    inner.replace(at, outer.size(), KeepContent ? Element->innerHTML() : QString());
    return parent->setInnerHTML(inner);
}
