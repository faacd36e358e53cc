#pragma once

// The one way the page code reaches the document of the page a browser control shows:
// the document and what hangs on it (body, root element, element collection, scroll
// element, body text range) are fetched on first use and dropped together when the page
// changes, with lookups by id, attribute and point. Beside it the DOM event sink, which
// page code binds to element events so that they reach the control and the page code,
// and the helpers that read an attribute and rewrite element markup.

#include "PageView.h"
#include "WebDocument.h"
#include "WebTextRange.h"

#include "WinObject.h"

#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class TOstHTMLDocument;

// What a DOM event hands its handlers, passed by reference so that they can answer.
struct TOstInvokeEventRec {
    int DispID = 0;
    QUuid IID;
    int LocaleID = 0;
    quint16 Flags = 0;
    QVariantList Params;
    // False (or 0) keeps the engine from the event's default action (a link followed).
    QVariant VarResult;
    void* ExcepInfo = nullptr;
    void* ArgErr = nullptr;
    win::HRESULT Result = win::S_OK;
};

using TOstHTMLInvokeEvent = std::function<void(win::TObject* Sender, web::Event* AEventObj, web::Element* AElement,
                                               const QString& AEventType, TOstInvokeEventRec& AParams)>;

class TOstHTMLEventHandler : public win::TObject {
public:
    explicit TOstHTMLEventHandler(TOstHTMLDocument* ADocument);
    ~TOstHTMLEventHandler() override;
    TOstHTMLEventHandler(const TOstHTMLEventHandler&) = delete;
    TOstHTMLEventHandler& operator=(const TOstHTMLEventHandler&) = delete;

    TOstHTMLDocument* Document() const { return document_; }
    // What page code binds to an element event (setEventHandler("mouseover", ...)).
    web::EventHandler GetDispatchVariant();
    // One event from the engine; an event raised while one is handled is not dispatched.
    win::HRESULT HandleInvoke(int DispID, quint16 Flags, web::Event& Event);
    bool Busy() const { return busy_; }

    TOstHTMLInvokeEvent OnInvoke;

protected:
    virtual void DoInvoke(web::Event* EventObj, web::Element* Element, const QString& EventType,
                          TOstInvokeEventRec& Params);

private:
    TOstHTMLDocument* document_;
    // Bound handlers hold this, not the handler: one that fires after the handler went
    // does nothing.
    std::shared_ptr<TOstHTMLEventHandler*> dispatch_;
    bool busy_ = false;
};

class TOstHTMLDocument : public win::TObject {
public:
    explicit TOstHTMLDocument(web::PageView* ABrowser);
    ~TOstHTMLDocument() override;
    TOstHTMLDocument(const TOstHTMLDocument&) = delete;
    TOstHTMLDocument& operator=(const TOstHTMLDocument&) = delete;

    web::PageView* Browser() const { return browser_; }
    TOstHTMLEventHandler* EventHandler() const { return handler_.get(); }
    bool Destroying() const { return destroying_; }
    bool Ready() const { return ready_; }
    void SetReady(bool Value) { ready_ = Value; }

    void Detach();
    virtual void Reset();
    bool HasDocument() const { return !destroying_ && document_ != nullptr; }
    web::Document* FetchDocument();
    void ReleaseDocument();

    web::Document* GetDocument();
    // The engine's browser stands for the document's window (scroll, events).
    web::WebBrowser* GetWindow();
    QList<web::StyleSheet*> GetStyleSheets();
    web::Element* GetBody();
    const QString& BodyHtml() const { return bodyHtml_; }
    web::Element* GetHtmlElement();
    // The body's elements in document order.
    const QList<web::Element*>& GetBodyAll();
    web::Element* GetBodyElement();
    web::Element* GetScrollElement();
    web::TextRange* GetBodyRange();
    const QString& BodyRangeBookmark() const { return bodyRangeBookmark_; }
    void ResetBodyRange();

    web::Element* FindElementById(const QString& Id, const QString& TagName = QString());
    web::Element* FindElementByName(const QString& Name, const QString& TagName = QString());
    web::Element* FindElementByAttribute(const QString& Attribute, const QString& Value,
                                         const QString& TagName = QString());
    // Client coordinates of the page, in document pixels.
    web::Element* ElementFromPoint(int X, int Y, const QString& TagName = QString());

private:
    web::PageView* browser_;
    bool destroying_ = false;
    bool ready_ = false;
    std::unique_ptr<TOstHTMLEventHandler> handler_;
    // The cached document is kept alive by this reference until it is released.
    std::shared_ptr<web::Document> document_;
    web::WebBrowser* window_ = nullptr;
    web::Element* body_ = nullptr;
    QString bodyHtml_;
    web::Element* htmlElement_ = nullptr;
    QList<web::Element*> bodyAll_;
    const web::Document* bodyAllOf_ = nullptr; // the document and its version bodyAll_ was made of
    quint64 bodyAllVersion_ = 0;
    web::Element* bodyElement_ = nullptr;
    web::Element* scrollElement_ = nullptr;
    std::unique_ptr<web::TextRange> bodyRange_;
    QString bodyRangeBookmark_;
};

QString OstGetElementAttribute(web::Element* Element, const QString& Name);
bool OstPasteHtml(web::TextRange* Range, const QString& Html);
bool OstSetOuterHtml(web::Element* Element, const QString& Html);
bool OstSetInnerHtml(web::Element* Element, const QString& Html);
bool OstUnwrapElement(web::Element* Element, bool KeepContent);
