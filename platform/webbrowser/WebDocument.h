#pragma once

// The page engine's document: our own tree, parsed from HTML, read and written at
// once and synchronously, the way the manual pages expect of their browser control.
// Every node lives as long as its document: a node taken out of the tree stays
// readable, so a reference held across a write never dangles.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "WebRect.h"

#include <functional>
#include <memory>
#include <vector>

class QImage;

namespace web {

class Document;
class Element;
class Layout;
class TextRange;
class Selection;
class StyleSheet;

enum class NodeType { Element, Text, Comment };

class Node {
public:
    virtual ~Node() = default;
    NodeType nodeType() const { return type_; }
    bool isElement() const { return type_ == NodeType::Element; }
    Element* parentElement() const { return parent_; }
    Document* document() const { return doc_; }
    // Text and comment content.
    const QString& data() const { return data_; }
    Node* nextSibling() const;
    Node* previousSibling() const;
    // Element or null for a text node.
    Element* asElement();
    const Element* asElement() const;

protected:
    Node(Document* doc, NodeType type) : doc_(doc), type_(type) {}

private:
    friend class Document;
    friend class Element;
    friend class TextRange;
    Document* doc_;
    NodeType type_;
    Element* parent_ = nullptr;
    QString data_;
};

// A list of declarations: an element's inline or runtime style, or a rule's style.
struct Declaration {
    QString name;  // lower case
    QString value;
    bool important = false;
};
QList<Declaration> ParseDeclarations(const QString& text);
QString FormatDeclarations(const QList<Declaration>& decls);

// A style object as the page code knows it: named properties, pixel accessors and the
// whole text. A write is seen by the document at once.
class Style {
public:
    bool isValid() const { return decls_ != nullptr; }
    QString getPropertyValue(const QString& name) const;
    // An empty value removes the property.
    void setProperty(const QString& name, const QString& value, bool important = false);
    QString cssText() const;
    void setCssText(const QString& text);
    // The style object's own attribute names (backgroundColor, borderTopWidth, ...), any
    // case: the page code names properties that way.
    QString getAttribute(const QString& name) const { return getPropertyValue(CssName(name)); }
    void setAttribute(const QString& name, const QString& value) { setProperty(CssName(name), value); }
    bool removeAttribute(const QString& name);
    static QString CssName(const QString& styleAttribute);

    QString visibility() const { return getPropertyValue(QStringLiteral("visibility")); }
    void setVisibility(const QString& v) { setProperty(QStringLiteral("visibility"), v); }
    QString display() const { return getPropertyValue(QStringLiteral("display")); }
    QString position() const { return getPropertyValue(QStringLiteral("position")); }
    QString cursor() const { return getPropertyValue(QStringLiteral("cursor")); }
    void setCursor(const QString& v) { setProperty(QStringLiteral("cursor"), v); }
    QString width() const { return getPropertyValue(QStringLiteral("width")); }
    QString height() const { return getPropertyValue(QStringLiteral("height")); }
    // Whole pixels of left, top, width, height; 0 when unset or not in pixels.
    int pixelLeft() const { return pixels(QStringLiteral("left")); }
    int pixelTop() const { return pixels(QStringLiteral("top")); }
    int pixelWidth() const { return pixels(QStringLiteral("width")); }
    int pixelHeight() const { return pixels(QStringLiteral("height")); }
    void setPixelLeft(int v) { setPixels(QStringLiteral("left"), v); }
    void setPixelTop(int v) { setPixels(QStringLiteral("top"), v); }
    void setPixelWidth(int v) { setPixels(QStringLiteral("width"), v); }
    void setPixelHeight(int v) { setPixels(QStringLiteral("height"), v); }

private:
    friend class Element;
    friend class StyleSheet;
    friend struct StyleRule;
    int pixels(const QString& name) const;
    void setPixels(const QString& name, int v);
    void sync() const;
    void written();
    QList<Declaration>* decls_ = nullptr;
    Element* inlineOwner_ = nullptr; // the style attribute is the source
    Element* runtimeOwner_ = nullptr;
    Document* doc_ = nullptr;
};

// Events the host binds per element (onmouseover, onmouseout, onclick, ...). They
// bubble from the source element up to the root.
struct Event {
    QString type;  // "mouseover", "mouseout", "mousemove", "mousedown", "mouseup", "click", ...
    Element* srcElement = nullptr;
    Element* fromElement = nullptr;
    Element* toElement = nullptr;
    int clientX = 0, clientY = 0; // document pixels relative to the visible area
    int button = 0;               // 1 left, 2 right, 4 middle
    bool cancelBubble = false;
    bool returnValue = true;
};
using EventHandler = std::function<void(Element* current, Event& event)>;

class Element : public Node {
public:
    // Upper case, as the control reports it.
    QString tagName() const { return tag_.toUpper(); }
    const QString& localName() const { return tag_; }
    QString id() const { return getAttribute(QStringLiteral("id")); }
    void setId(const QString& v) { setAttribute(QStringLiteral("id"), v); }
    QString className() const { return getAttribute(QStringLiteral("class")); }
    void setClassName(const QString& v) { setAttribute(QStringLiteral("class"), v); }
    bool hasAttribute(const QString& name) const;
    QString getAttribute(const QString& name) const;
    void setAttribute(const QString& name, const QString& value);
    bool removeAttribute(const QString& name);
    QStringList attributeNames() const;

    // Child elements in order (text nodes left out); all child nodes.
    QList<Element*> children() const;
    const std::vector<Node*>& childNodes() const { return kids_; }
    // Index in the document's element collection; -1 when not in the tree.
    int sourceIndex() const;
    bool contains(const Element* other) const;
    QList<Element*> getElementsByTagName(const QString& tag) const;

    QString innerHTML() const;
    QString outerHTML() const;
    bool setInnerHTML(const QString& html);
    bool setOuterHTML(const QString& html);
    // "beforeBegin", "afterBegin", "beforeEnd", "afterEnd" (any case).
    bool insertAdjacentHTML(const QString& where, const QString& html);
    Element* insertAdjacentElement(const QString& where, Element* element);
    bool appendChild(Node* node);
    bool removeChild(Node* node);
    QString innerText() const;
    bool setInnerText(const QString& text);

    Style style();
    Style runtimeStyle();
    // The value a property takes from sheets, inline and runtime style, as laid out.
    QString currentStyle(const QString& property) const;

    // Geometry in document pixels at zoom 100, from the last layout (rebuilt on demand).
    Element* offsetParent() const;
    int offsetLeft() const;
    int offsetTop() const;
    int offsetWidth() const;
    int offsetHeight() const;
    int clientWidth() const;
    int clientHeight() const;
    int clientLeft() const;
    int clientTop() const;
    int scrollWidth() const;
    int scrollHeight() const;
    int scrollLeft() const;
    int scrollTop() const;
    void setScrollTop(int v);
    void setScrollLeft(int v);
    // Border boxes in document coordinates: one for a block, one per line for inline text.
    QList<QRect> getClientRects() const;
    QRect boundingRect() const;
    // The same with right and bottom outside, as the class library counts them.
    QList<vcl::TRect> getClientTRects() const { return ToTRects(getClientRects()); }
    vcl::TRect boundingTRect() const { return ToTRect(boundingRect()); }
    void scrollIntoView(bool alignToTop = true);

    void setEventHandler(const QString& type, EventHandler handler);
    EventHandler eventHandler(const QString& type) const;

    // The style sheet held by a STYLE element or a linked sheet's LINK element.
    StyleSheet* styleSheet();

private:
    friend class Document;
    friend class Node;
    friend class Style;
    friend class StyleSheet;
    friend class TextRange;
    friend class Layout;
    Element(Document* doc, const QString& tag) : Node(doc, NodeType::Element), tag_(tag) {}
    int attrIndex(const QString& name) const;

    QString tag_;
    QList<QPair<QString, QString>> attrs_;
    std::vector<Node*> kids_;
    mutable QString inlineSource_;
    mutable QList<Declaration> inline_;
    QList<Declaration> runtime_;
    QHash<QString, EventHandler> handlers_;
    std::unique_ptr<StyleSheet> sheet_;
    int index_ = -1;
};

struct StyleRule {
    QString selectorText;
    QList<Declaration> decls;
    Style style();
    StyleSheet* sheet = nullptr;
};

class StyleSheet {
public:
    const QString& href() const { return href_; }
    int ruleCount() const { return int(rules_.size()); }
    StyleRule* rule(int i) { return i >= 0 && i < ruleCount() ? rules_[size_t(i)].get() : nullptr; }
    QString cssText() const;
    void setCssText(const QString& text);
    int addRule(const QString& selector, const QString& style, int index = -1);
    Element* owningElement() const { return owner_; }
    Document* document() const { return doc_; }

private:
    friend class Document;
    friend class Element;
    friend struct StyleRule;
    friend class Style;
    // Rules in order; at-rules are kept whole as text between them.
    struct Item {
        std::unique_ptr<StyleRule> rule;
        QString atRule;
    };
    void parse(const QString& text);
    Document* doc_ = nullptr;
    Element* owner_ = nullptr;
    QString href_;
    QString source_;
    bool parsed_ = false;
    bool arrived_ = false; // a linked sheet: its text came (or its fetch failed for good)
    std::vector<std::unique_ptr<StyleRule>> rules_;
    std::vector<Item> items_;
};

// What the layout is handed at most, so that hostile pages cannot exhaust the stack,
// the time or the memory of the process.
struct LayoutLimits {
    int maxDepth = 200;
    int maxElements = 200000;
    int maxMarkupBytes = 12 * 1024 * 1024;
    int maxAttributeBytes = 4096;
    // Of a page, only this much is parsed at all.
    int maxPageBytes = 8 * 1024 * 1024;
};

// Fetches images and linked style sheets for the document (set by the browser).
using ResourceFetch = std::function<bool(const QString& url, QByteArray* data)>;
// Pictures of more bytes than this are not decoded.
constexpr qsizetype kMaxPictureBytes = 32 * 1024 * 1024;
// Gives a picture already decoded (set by the browser, which decodes what came ahead);
// false sends the layout to the fetch for its bytes.
using PictureSource = std::function<bool(const QString& url, QImage* picture)>;

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses a whole page. Never fails: broken markup is repaired as browsers do.
    void load(const QByteArray& utf8Html, const QString& url);
    void loadString(const QString& html, const QString& url);

    Element* documentElement() const { return root_; }
    Element* head() const;
    Element* body() const;
    QString title() const;
    void setTitle(const QString& title);
    const QString& location() const { return url_; }
    const QString& URL() const { return url_; }
    // Resolves an address against the document's base.
    QString resolveUrl(const QString& href) const;
    // Resolves an address against a base address, as resolveUrl does against the page's.
    static QString resolveUrl(const QUrl& base, const QString& href);

    // Every element in document order ("all").
    const QList<Element*>& all() const;
    Element* allItem(int index) const;
    // The first element whose id or name equals the text (case-insensitive).
    Element* allItem(const QString& idOrName) const;
    QList<Element*> allNamed(const QString& idOrName) const;
    Element* getElementById(const QString& id) const;
    QList<Element*> getElementsByTagName(const QString& tag) const;
    Element* createElement(const QString& tagOrMarkup);
    Node* createTextNode(const QString& text);

    QList<StyleSheet*> styleSheets() const;
    StyleSheet* createStyleSheet(const QString& href = QString(), int index = -1);

    std::unique_ptr<TextRange> createTextRange();
    Selection& selection();
    // "backColor" and "SelectAll" on the selection; "Copy" through the browser.
    bool execCommand(const QString& command, const QString& value = QString());

    // The visible area in document pixels (the browser sets it from its size and zoom).
    void setViewport(int width, int height);
    QSize viewport() const;
    // The document's laid-out size and the scroll position (clamped).
    QSize contentSize() const;
    QPoint scrollPosition() const { return scroll_; }
    void scroll(int x, int y);
    Element* elementFromPoint(int clientX, int clientY) const;
    // Text position under a point in document coordinates (for mouse selection).
    int textOffsetAt(QPoint docPoint) const;

    void setFetch(ResourceFetch fetch) { fetch_ = std::move(fetch); }
    const ResourceFetch& fetch() const { return fetch_; }
    void setPictureSource(PictureSource source) { pictures_ = std::move(source); }
    const PictureSource& pictureSource() const { return pictures_; }
    void setLimits(const LayoutLimits& limits);
    const LayoutLimits& limits() const { return limits_; }
    // Counts changes; geometry and pixels are rebuilt when it has moved on.
    quint64 version() const { return version_; }
    // Told after every change of what the page shows (a fragment being made does not
    // count), so that the window showing it paints anew.
    std::function<void()> OnChanged;
    Layout& layout() const;
    // The layout as it stands, not brought up to date.
    Layout& layoutAsIs() const { return *layout_; }
    // True while the page is being laid out (what a handler answered meanwhile reads of
    // its geometry waits for the run): asks for no layout itself.
    bool layingOut() const;

    // What a write changed, so that the layout can be brought up to date without
    // building it again: an element's style, its other attributes, or its children.
    enum class Change { Style, Attributes, Children };
    struct PendingChange {
        Element* element;
        Change change;
        quint64 version;
    };
    // The writes since the layout last caught up (out may be null); false when one of
    // them (or anything else, a sheet, a resource, the limits) asks for a build from the
    // start.
    bool pendingChanges(quint64 since, std::vector<PendingChange>* out) const;
    // Forgets the writes up to a version, taken in by the layout.
    void clearPendingChanges(quint64 upTo);

    // Text of the document as the text ranges see it (CR LF rules of the control).
    const QString& streamText() const;

    // Internal plumbing shared with ranges and layout.
    struct TextPiece {
        Node* node;       // text node, or null for a break made by an element
        int start;        // first stream character
        QList<int> offs;  // data offset of each stream character, plus one past the end
    };
    const std::vector<TextPiece>& stream() const;
    int streamPos(const Node* textNode, int dataOffset) const;
    void changed(bool structure);
    void changed(Element* element, Change change);
    // What shows changed without a change of the page (a scroll, the selection): the
    // window paints anew, nothing is laid out again.
    void shownChanged();
    void dispatchEvent(Element* target, Event& event);

private:
    friend class Element;
    friend class TextRange;
    friend class StyleSheet;
    Element* newElement(const QString& tag);
    Node* newText(const QString& text, NodeType type = NodeType::Text);
    std::vector<Node*> parseFragment(const QString& html, const Element* context);
    std::vector<Node*> build(const QByteArray& utf8, int context);
    void insertAt(Element* parent, size_t pos, const std::vector<Node*>& nodes);
    void detach(Node* node);
    void reindex() const;
    void buildStream() const;
    void clear();

    std::vector<std::unique_ptr<Node>> pool_;
    // Nodes of a page replaced while the layout was running: freed after it.
    std::vector<std::vector<std::unique_ptr<Node>>> retired_;
    Element* root_ = nullptr;
    QString url_;
    quint64 version_ = 1;
    quint64 fullChange_ = 1;
    std::vector<PendingChange> pending_;
    mutable quint64 indexedVersion_ = 0;
    mutable QList<Element*> all_;
    mutable quint64 streamVersion_ = 0;
    mutable QString streamText_;
    mutable std::vector<TextPiece> stream_;
    mutable QHash<const Node*, int> streamIndex_;
    std::unique_ptr<Selection> selection_;
    mutable std::unique_ptr<Layout> layout_;
    QSize viewport_{800, 600};
    QPoint scroll_;
    ResourceFetch fetch_;
    PictureSource pictures_;
    LayoutLimits limits_;
    int createdSheets_ = 0;
};

// Helpers the engine's users call by name.
QString HtmlEscape(const QString& text, bool attribute = false);
// innerText rules applied to a node list (shared by ranges and elements).
bool IsBlockTag(const QString& tag);

} // namespace web
