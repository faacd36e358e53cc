/*
 * Parses HTML into a tree of nodes and lets callers query, edit, style, serialize and measure it.
 * Loading bounds the nesting of the source, runs gumbo over it and copies the result into nodes
 * held by the document's pool, so the plain pointers handed out stay valid until the page is
 * replaced, even for nodes taken out of the tree. Edits pass through insertAt, detach or an
 * attribute write, and these end in changed(), which raises a version number. The element list and
 * the text stream compare their own version with it and rebuild on the next read. Geometry is read
 * through layout(), which brings the layout up to date first.
 */
#include "WebDocument.h"

#include "WebLayout.h"
#include "WebTextRange.h"
#include "WebWalk.h"

#include <QThread>
#include <QUrl>

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <malloc.h>

namespace web {

namespace {

// Elements that Serialize writes without an end tag and that refuse new content in setInnerHTML
// and setInnerText. The comparison is case-sensitive, which works because newElement stores tags
// in lower case.
bool IsVoidTag(const QString& t)
{
    static const QStringList tags = {
        QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"), QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"), QStringLiteral("input"),
        QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"), QStringLiteral("basefont"), QStringLiteral("frame")};
    return tags.contains(t);
}

// Text directly inside these is serialized as it stands, since the parser does not decode entities
// there: "a<b" in a script must not come back as "a&lt;b".
bool IsRawTextTag(const QString& t)
{
    return t == u"script" || t == u"style" || t == u"xmp" || t == u"iframe" || t == u"noembed"
        || t == u"noframes" || t == u"plaintext";
}

// The text builder skips these with everything below them, so a script or the page title adds
// nothing to innerText or to the text stream.
bool IsHiddenTag(const QString& t)
{
    return t == u"head" || t == u"script" || t == u"style" || t == u"title" || t == u"noscript"
        || t == u"template" || t == u"meta" || t == u"link";
}

// White space inside these is kept in the text stream. The builder counts how many of them it is
// in, so a textarea within a pre does not end the pre when it closes.
bool IsPreTag(const QString& t)
{
    return t == u"pre" || t == u"textarea" || t == u"listing" || t == u"xmp" || t == u"plaintext";
}

// Gumbo recurses over the depth of the tree when it frees its output; a thread with a
// large stack takes what a hostile page may nest.
template <class F>
void RunWithLargeStack(qsizetype inputSize, F&& work)
{
    // Input under 64 KB (65536 bytes) is handled on the caller's own stack, which spares small
    // fragments the cost of a thread.
    if (inputSize < 64 * 1024) {
        work();
        return;
    }
    // Stays false when the thread did not start, and then the work is done by the caller instead.
    // Both captured references outlive the thread because wait() blocks until it has ended, and
    // that wait also makes the write to this flag visible here.
    bool ran = false;
    std::unique_ptr<QThread> thread(QThread::create([&work, &ran] {
        ran = true;
        work();
    }));
    // The stack size counts only for a thread that has not started yet, so this has to come before
    // start().
    thread->setStackSize(512u * 1024u * 1024u);
    thread->start();
    thread->wait();
    if (!ran)
        work(); // no thread could be made: the input is still bounded in its nesting
}

// The parser takes time far beyond the square of the nesting depth, and beyond the
// square of the attributes of one tag; start tags nested deeper than this are left out
// (their content stays), and their end tags with them, and attributes past the bound.
// The pass follows the parser's own tokenizing closely enough that no markup it nests
// is hidden from the count: quotes count only in attribute values, raw text is skipped
// only where the parser takes it as raw text (HTML elements, not SVG or MathML ones).
constexpr int kMaxParseDepth = 1000;
constexpr int kMaxAttributes = 256;

// An exact, case-sensitive comparison: names must already be in lower case, as BoundNesting makes
// them.
bool IsOneOf(const QByteArray& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Tags that add no level in HTML content: void elements, and those whose end tag may be left out,
// such as li or td. Counting the latter would make a long list without end tags look like deep
// nesting. Inside SVG or MathML this list is not consulted and such names nest like others.
bool IsNonNestingTag(const QByteArray& t)
{
    return IsOneOf(t, {"p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
        "thead", "tbody", "tfoot", "colgroup", "caption", "rp", "rt", "html", "head", "body",
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
        "track", "wbr", "basefont", "frame", "keygen", "isindex", "image"});
}

// Scripts do not run, so noscript holds markup like any other element.
bool IsRawTextName(const QByteArray& t)
{
    return IsOneOf(t, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// HTML start tags that end SVG or MathML content around them.
bool IsBreakoutTag(const QByteArray& t)
{
    return IsOneOf(t, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em",
        "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
        "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt",
        "u", "ul", "var"});
}

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where a comment that opens at `at` ("<!--") ends, one past its '>'; -1 when it runs on.
qsizetype CommentEnd(const char* b, qsizetype n, qsizetype at)
{
    // Skips the four characters of "<!--". The two checks after it take the short forms "<!-->"
    // and "<!--->" as complete, empty comments: for "<!-->" at 0, the character at 4 is '>' and
    // the result is 5.
    qsizetype k = at + 4;
    if (k < n && b[k] == '>')
        return k + 1;
    if (k + 1 < n && b[k] == '-' && b[k + 1] == '>')
        return k + 2;
    for (; k + 2 < n; ++k) {
        if (b[k] != '-' || b[k + 1] != '-')
            continue;
        if (b[k + 2] == '>')
            return k + 3;
        // "--!>" closes a comment as well: in "<!--a--!>" the dashes stand at 5 and 6, and the
        // result is 9, one past the '>'.
        if (k + 3 < n && b[k + 2] == '!' && b[k + 3] == '>')
            return k + 4;
    }
    return -1;
}

// What BoundNesting needs to know of one tag. Positions are indexes into the whole input, not into
// the tag.
struct ScannedTag {
    qsizetype end = -1;        // one past '>'; -1 when the input ends inside the tag
    bool selfClosing = false;
    qsizetype slash = -1;      // the '/' of "/>"
    qsizetype cutFrom = -1;    // where the attributes past the bound start
    bool fontHint = false;     // color, face or size (a font tag that ends SVG content)
    QByteArray encoding;       // of annotation-xml
};

// The attributes of a tag from just after its name, as the parser's tokenizer reads them.
ScannedTag ScanAttributes(const char* b, qsizetype n, qsizetype k)
{
    ScannedTag t;
    int count = 0;
    while (k < n) {
        while (k < n && IsTagSpace(b[k]))
            ++k;
        if (k >= n)
            break;
        if (b[k] == '>') {
            t.end = k + 1;
            return t;
        }
        // Only "/" directly followed by ">" closes the tag by itself; any other slash between
        // attributes is passed over like white space.
        if (b[k] == '/') {
            if (k + 1 < n && b[k + 1] == '>') {
                t.selfClosing = true;
                t.slash = k;
                t.end = k + 2;
                return t;
            }
            ++k;
            continue;
        }
        // Set once, at the first attribute past the bound. With 300 attributes it points at the
        // start of the 257th, and scanning goes on because the end of the tag is still needed.
        if (++count > kMaxAttributes && t.cutFrom < 0)
            t.cutFrom = k;
        // Taking the first character without a test also ensures that each round moves forward,
        // whatever that character is.
        const qsizetype nameStart = k++; // a leading '=' belongs to the name
        while (k < n && !IsTagSpace(b[k]) && b[k] != '/' && b[k] != '>' && b[k] != '=')
            ++k;
        const qsizetype nameLen = k - nameStart;
        // The name is a slice of the input without a terminator, so the lengths are compared
        // first; a prefix comparison alone would take "colors" for "color".
        auto nameIs = [&](const char* w) {
            return size_t(nameLen) == qstrlen(w) && qstrnicmp(b + nameStart, w, size_t(nameLen)) == 0;
        };
        while (k < n && IsTagSpace(b[k]))
            ++k;
        // -1 means the attribute has no value at all, while an empty value has equal start and
        // end.
        qsizetype valueStart = -1, valueEnd = -1;
        if (k < n && b[k] == '=') {
            ++k;
            while (k < n && IsTagSpace(b[k]))
                ++k;
            if (k < n && (b[k] == '"' || b[k] == '\'')) {
                const char q = b[k++];
                valueStart = k;
                // A '>' inside quotes does not end the tag. If the quote is never closed, k runs
                // to the end of the input and the tag is reported as unfinished, with end still
                // -1.
                while (k < n && b[k] != q)
                    ++k;
                valueEnd = k;
                if (k < n)
                    ++k;
            } else {
                valueStart = k;
                // A slash belongs to an unquoted value: in "<a href=x/>" the value is "x/" and the
                // tag is not self-closing.
                while (k < n && !IsTagSpace(b[k]) && b[k] != '>')
                    ++k;
                valueEnd = k;
            }
        }
        if (nameIs("color") || nameIs("face") || nameIs("size"))
            t.fontHint = true;
        else if (valueStart >= 0 && nameIs("encoding"))
            t.encoding = QByteArray(b + valueStart, valueEnd - valueStart).trimmed().toLower();
    }
    return t;
}

// Walks the source once and keeps a model of the elements the parser would have open. Start tags
// that would go past the depth bound are cut out together with end tags that follow, and excess
// attributes are cut from the tags that stay. Text and other markup pass through byte for byte.
QByteArray BoundNesting(const QByteArray& in)
{
    const char* b = in.constData();
    const qsizetype n = in.size();
    struct Open {
        QByteArray name;
        bool foreign; // its children are SVG or MathML
    };
    // The modelled open elements, outermost first. Its size is the depth compared with the bound,
    // so only tags that really nest may be pushed.
    std::vector<Open> open;
    // Start tags left out whose end tags have not come yet.
    int dropped = 0;
    QByteArray out;
    // Input before this index has been either written to out or left out. The rest is copied at
    // the next cut or at the end, so an input without cuts is not copied piece by piece.
    qsizetype copied = 0;
    // Leaves out [from, to). Calls must come in ascending order without overlap: on "abcXYdef",
    // drop(3, 5) appends "abc" and sets copied to 5, and the final append adds "def".
    auto drop = [&](qsizetype from, qsizetype to) {
        if (out.isEmpty())
            out.reserve(n);
        out.append(b + copied, from - copied);
        copied = to;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (b[i] != '<')
            continue;
        if (i + 3 < n && b[i + 1] == '!' && b[i + 2] == '-' && b[i + 3] == '-') {
            const qsizetype e = CommentEnd(b, n, i);
            // A comment that does not end swallows the rest of the input, so there are no more
            // tags to count.
            if (e < 0)
                break;
            // One short of the end, because the loop's own increment adds the missing step. The
            // other jumps in this loop do the same.
            i = e - 1;
            continue;
        }
        const bool end = i + 1 < n && b[i + 1] == '/';
        qsizetype k = i + (end ? 2 : 1);
        // A '<' that no letter follows, as in "a < b", opens no tag and is left as it is.
        if (k >= n || !IsAsciiLetter(b[k]))
            continue;
        const qsizetype nameStart = k;
        while (k < n && !IsTagSpace(b[k]) && b[k] != '/' && b[k] != '>')
            ++k;
        const QByteArray name = QByteArray(b + nameStart, k - nameStart).toLower();
        ScannedTag tag = ScanAttributes(b, n, k);
        // The input ends inside this tag, so nothing after it can nest; the remainder is copied
        // unchanged below.
        if (tag.end < 0)
            break;
        const qsizetype tagEnd = tag.end;
        bool foreign = !open.empty() && open.back().foreign;
        if (end) {
            if (!foreign && IsNonNestingTag(name)) {
                i = tagEnd - 1;
                continue;
            }
            // End tags are paired with dropped start tags by count. At the bound,
            // "<b><i>x</i></b>" drops both start tags, counts 2, then drops both end tags and
            // returns to 0, which leaves just "x".
            if (dropped > 0) {
                drop(i, tagEnd);
                --dropped;
            } else {
                // The nearest open element of that name is closed with everything inside it: with
                // div, b, i open, "</b>" matches at index 1 and leaves only div. An end tag that
                // matches nothing changes no level and stays in the text.
                for (size_t at = open.size(); at-- > 0;)
                    if (open[at].name == name) {
                        open.resize(at);
                        break;
                    }
            }
            i = tagEnd - 1;
            continue;
        }
        // Such a tag closes the surrounding SVG or MathML. The svg element is itself marked
        // foreign, so with div, svg, g open a "<p>" removes g and svg and is then treated as HTML
        // inside div.
        if (foreign && (IsBreakoutTag(name) || (name == "font" && tag.fontHint))) {
            while (!open.empty() && open.back().foreign)
                open.pop_back();
            foreign = !open.empty() && open.back().foreign;
        }
        bool nests = true, childForeign = false;
        // Raw text exists in HTML content only: a title inside an SVG element holds markup that
        // must be counted.
        const bool raw = !foreign && IsRawTextName(name);
        if (foreign) {
            // Self-closed SVG and MathML elements hold nothing; integration points hold HTML.
            nests = !tag.selfClosing;
            childForeign = !(IsOneOf(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext"})
                || (name == "annotation-xml" && (tag.encoding == "text/html" || tag.encoding == "application/xhtml+xml")));
        } else if (raw || IsNonNestingTag(name)) {
            nests = false;
        } else if (name == "svg" || name == "math") {
            // The slash of a self-closing tag counts for svg and math and for elements inside
            // them. In HTML it has no effect, so "<div/>" still opens a level.
            nests = !tag.selfClosing;
            childForeign = true;
        }
        // With 1000 elements open, the next nesting tag is left out. Tags that do not nest still
        // pass at that depth.
        if (nests && int(open.size()) >= kMaxParseDepth) {
            drop(i, tagEnd);
            ++dropped;
        } else {
            // The cut stops before the closing "/>" or ">", so the shortened tag remains well
            // formed and keeps its self-closing mark.
            if (tag.cutFrom >= 0)
                drop(tag.cutFrom, tag.selfClosing ? tag.slash : tagEnd - 1);
            if (nests)
                open.push_back({name, childForeign});
        }
        // After plaintext the parser reads the whole remainder as text, so no later tag counts.
        if (!foreign && name == "plaintext")
            break;
        if (raw) {
            // Looks for the matching end tag without regard to case, passing over "</" of other
            // names: "</b>" inside a script is part of its text. Without an end tag the rest is
            // raw text and the scan stops.
            qsizetype c = in.indexOf("</", tagEnd);
            while (c >= 0 && (c + 2 + name.size() > n || qstrnicmp(b + c + 2, name.constData(), uint(name.size())) != 0))
                c = in.indexOf("</", c + 2);
            if (c < 0)
                break;
            i = c - 1;
            continue;
        }
        i = tagEnd - 1;
    }
    // Nothing was cut, so the input is handed back through Qt's implicit sharing without copying
    // its bytes.
    if (out.isEmpty() && copied == 0)
        return in;
    out.append(b + copied, n - copied);
    return out;
}

// Known elements take gumbo's canonical name. For others gumbo has only the source text of the
// tag, which is cut down to its name and put in lower case: "<My-Tag a=1>" gives "my-tag".
QString GumboTagName(const GumboElement& el)
{
    if (el.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(el.tag));
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// A name gumbo does not know comes back as GUMBO_TAG_UNKNOWN, which parseFragment replaces with
// div.
GumboTag GumboTagOf(const QString& tag)
{
    const QByteArray name = tag.toLatin1();
    return gumbo_tagn_enum(name.constData(), unsigned(name.size()));
}

} // namespace

// Attribute values are written in double quotes, so there the quote is escaped and angle brackets
// are not; text is the other way round. The text a<b & "c" becomes a&lt;b &amp; "c", and as an
// attribute a<b &amp; &quot;c&quot;.
QString HtmlEscape(const QString& text, bool attribute)
{
    // Text with nothing to escape (most of it) is handed back as it is; otherwise the
    // runs between the characters escaped are copied whole.
    auto escaped = [attribute](char16_t c) -> const char16_t* {
        switch (c) {
        case '&': return u"&amp;";
        case 0xA0: return u"&nbsp;";
        case '<': return attribute ? nullptr : u"&lt;";
        case '>': return attribute ? nullptr : u"&gt;";
        case '"': return attribute ? u"&quot;" : nullptr;
        default: return nullptr;
        }
    };
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && !escaped(begin[i]))
        ++i;
    if (i == n)
        return text;
    QString out;
    out.reserve(n + 16);
    // Start of the stretch not copied yet. It begins at 0, not at i, so the clean prefix found
    // above is copied along with the first escape.
    qsizetype run = 0;
    for (; i < n; ++i) {
        if (const char16_t* e = escaped(begin[i])) {
            out.append(QStringView(begin + run, i - run));
            out.append(QStringView(e));
            run = i + 1;
        }
    }
    out.append(QStringView(begin + run, n - run));
    return out;
}

// Elements that start and end on a line of their own in the text stream. td and th are absent
// because cells of a row are separated by a tab instead.
bool IsBlockTag(const QString& t)
{
    static const QStringList tags = {
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"), QStringLiteral("blockquote"),
        QStringLiteral("body"), QStringLiteral("center"), QStringLiteral("dd"), QStringLiteral("dir"),
        QStringLiteral("div"), QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("fieldset"),
        QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("form"), QStringLiteral("h1"),
        QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("header"), QStringLiteral("hr"), QStringLiteral("html"),
        QStringLiteral("li"), QStringLiteral("listing"), QStringLiteral("menu"), QStringLiteral("nav"),
        QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("pre"), QStringLiteral("section"),
        QStringLiteral("table"), QStringLiteral("tr"), QStringLiteral("ul"), QStringLiteral("caption"),
        QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"), QStringLiteral("xmp"),
        QStringLiteral("plaintext"), QStringLiteral("main")};
    return tags.contains(t);
}

// ---------------------------------------------------------------------------------------
// Nodes

Element* Node::asElement() { return isElement() ? static_cast<Element*>(this) : nullptr; }
const Element* Node::asElement() const { return isElement() ? static_cast<const Element*>(this) : nullptr; }

// Searches the parent's child list, so each call costs time in proportion to the number of
// siblings. Walk childNodes() rather than calling this in a loop over many children. Null for the
// last child and for a node without a parent.
Node* Node::nextSibling() const
{
    if (!parent_)
        return nullptr;
    const auto& k = parent_->kids_;
    auto it = std::find(k.begin(), k.end(), this);
    return it != k.end() && it + 1 != k.end() ? *(it + 1) : nullptr;
}

Node* Node::previousSibling() const
{
    if (!parent_)
        return nullptr;
    const auto& k = parent_->kids_;
    auto it = std::find(k.begin(), k.end(), this);
    return it != k.end() && it != k.begin() ? *(it - 1) : nullptr;
}

// The first match wins, and case is ignored. Returns -1 when the attribute is absent.
int Element::attrIndex(const QString& name) const
{
    for (int i = 0; i < attrs_.size(); ++i)
        if (attrs_[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool Element::hasAttribute(const QString& name) const { return attrIndex(name) >= 0; }

// A missing attribute and one with an empty value both read as empty; hasAttribute tells them
// apart.
QString Element::getAttribute(const QString& name) const
{
    const int i = attrIndex(name);
    return i < 0 ? QString() : attrs_[i].second;
}

// Writing the value that is already there returns early, so it raises no version and causes no new
// layout. A style write is reported as its own kind of change.
void Element::setAttribute(const QString& name, const QString& value)
{
    const int i = attrIndex(name);
    if (i < 0)
        attrs_.append({name.toLower(), value});
    else if (attrs_[i].second == value)
        return;
    else
        attrs_[i].second = value;
    document()->changed(this, name.compare(u"style"_qs, Qt::CaseInsensitive) == 0 ? Document::Change::Style : Document::Change::Attributes);
}

bool Element::removeAttribute(const QString& name)
{
    const int i = attrIndex(name);
    if (i < 0)
        return false;
    // Read before the entry goes, since removeAt would leave the index on another attribute or
    // past the end.
    const bool style = attrs_[i].first == u"style";
    attrs_.removeAt(i);
    document()->changed(this, style ? Document::Change::Style : Document::Change::Attributes);
    return true;
}

QStringList Element::attributeNames() const
{
    QStringList names;
    for (const auto& a : attrs_)
        names << a.first;
    return names;
}

// The list is a copy, so callers may add or remove children while going through it.
QList<Element*> Element::children() const
{
    QList<Element*> out;
    for (Node* n : kids_)
        if (n->isElement())
            out << static_cast<Element*>(n);
    return out;
}

int Element::sourceIndex() const
{
    document()->reindex();
    return index_;
}

// An element contains itself, and null is contained in nothing. The insertion methods rely on the
// first part to refuse putting an element inside itself or its own descendants.
bool Element::contains(const Element* other) const
{
    for (const Element* e = other; e; e = e->parentElement())
        if (e == this)
            return true;
    return false;
}

// The element itself is not part of the result, even when its tag matches, unlike the document's
// method of the same name, which covers the root too.
QList<Element*> Element::getElementsByTagName(const QString& tag) const
{
    QList<Element*> out;
    const bool any = tag == u"*";
    WalkTree(this, [&](const Node* n) {
        if (!n->isElement())
            return false;
        if (n != this && (any || n->asElement()->localName().compare(tag, Qt::CaseInsensitive) == 0))
            out << const_cast<Element*>(n->asElement());
        return true;
    }, [](const Node*) {});
    return out;
}

namespace {

// Each attribute is written with a quoted value, so "<input disabled>" comes out as "<input
// disabled="">".
void StartTag(const Element* e, QString& out)
{
    out += u'<';
    out += e->localName();
    for (const QString& name : e->attributeNames()) {
        out += u' ';
        out += name;
        out += u"=\"";
        out += HtmlEscape(e->getAttribute(name), true);
        out += u'"';
    }
    out += u'>';
}

// With self false the root's own tags are left out but its children are still walked; this is the
// whole difference between innerHTML and outerHTML.
void Serialize(const Node* root, bool self, QString& out)
{
    WalkTree(root, [&](const Node* n) {
        if (n == root && !self)
            return true;
        switch (n->nodeType()) {
        case NodeType::Text: {
            const Element* p = n->parentElement();
            out += p && IsRawTextTag(p->localName()) ? n->data() : HtmlEscape(n->data());
            return false;
        }
        case NodeType::Comment:
            out += u"<!--" % n->data() % u"-->";
            return false;
        case NodeType::Element:
            StartTag(n->asElement(), out);
            // For a void element false keeps the walk from its children and from the closing
            // callback, so no "</br>" is written.
            return !IsVoidTag(n->asElement()->localName());
        }
        return false;
    }, [&](const Node* n) {
        if (n == root && !self)
            return;
        out += u"</" % n->asElement()->localName() % u'>';
    });
}

} // namespace

QString Element::innerHTML() const
{
    QString out;
    Serialize(this, false, out);
    return out;
}

QString Element::outerHTML() const
{
    QString out;
    Serialize(this, true, out);
    return out;
}

bool Element::setInnerHTML(const QString& html)
{
    if (IsVoidTag(tag_))
        return false;
    Document* d = document();
    // Parsed with this element as context, because the context decides what survives: "<td>x</td>"
    // keeps its cell inside a tr but loses it inside a div. The nodes removed below stay in the
    // document's pool, so pointers to them do not dangle.
    std::vector<Node*> nodes = d->parseFragment(html, this);
    while (!kids_.empty())
        d->detach(kids_.back());
    d->insertAt(this, 0, nodes);
    return true;
}

// Needs a parent, so it fails for the root and for an element outside any tree. The markup is
// parsed in the parent's context, since that is where the new nodes go.
bool Element::setOuterHTML(const QString& html)
{
    Element* p = parentElement();
    if (!p)
        return false;
    Document* d = document();
    std::vector<Node*> nodes = d->parseFragment(html, p);
    // Found before the detach, after which the same index marks the gap: children a, this, c give
    // 1, the detach leaves a, c, and inserting at 1 puts the new nodes between them.
    const size_t pos = size_t(std::find(p->kids_.begin(), p->kids_.end(), this) - p->kids_.begin());
    d->detach(this);
    d->insertAt(p, pos, nodes);
    return true;
}

namespace {

// Where an adjacent insertion goes: the parent and the child index.
bool AdjacentPlace(Element* e, const QString& where, Element** parent, size_t* pos)
{
    const QString w = where.toLower();
    if (w == u"afterbegin" || w == u"beforeend") {
        *parent = e;
        *pos = w == u"afterbegin" ? 0 : e->childNodes().size();
        return true;
    }
    // The two outer places need a parent to hold the new node. Words other than the four known
    // ones fail here too.
    Element* p = e->parentElement();
    if (!p || (w != u"beforebegin" && w != u"afterend"))
        return false;
    const auto& k = p->childNodes();
    size_t i = size_t(std::find(k.begin(), k.end(), e) - k.begin());
    *parent = p;
    *pos = w == u"beforebegin" ? i : i + 1;
    return true;
}

} // namespace

bool Element::insertAdjacentHTML(const QString& where, const QString& html)
{
    Element* parent = nullptr;
    size_t pos = 0;
    if (!AdjacentPlace(this, where, &parent, &pos))
        return false;
    Document* d = document();
    // The context is the element that will receive the nodes, which for "beforebegin" and
    // "afterend" is this element's parent.
    d->insertAt(parent, pos, d->parseFragment(html, parent));
    return true;
}

Element* Element::insertAdjacentElement(const QString& where, Element* element)
{
    // Refuses elements of another document, whose pool would own them, and an element that is or
    // holds this one, which would close the tree into a loop.
    if (!element || element->document() != document() || element->contains(this))
        return nullptr;
    Document* d = document();
    // Has to precede the search for the place, because removing an earlier sibling shifts the
    // indexes. With children x, this, moving x to "afterend" leaves just this, yields position 1
    // and gives this, x.
    if (element->parentElement())
        d->detach(element);
    Element* parent = nullptr;
    size_t pos = 0;
    if (!AdjacentPlace(this, where, &parent, &pos))
        return nullptr;
    d->insertAt(parent, pos, {element});
    return element;
}

bool Element::appendChild(Node* node)
{
    if (!node || node->document() != document() || (node->isElement() && node->asElement()->contains(this)))
        return false;
    // Detached first, so a node that is already a child moves to the end instead of being listed
    // twice.
    if (node->parentElement())
        document()->detach(node);
    document()->insertAt(this, kids_.size(), {node});
    return true;
}

bool Element::removeChild(Node* node)
{
    if (!node || node->parentElement() != this)
        return false;
    // The node only leaves the tree. The document still owns it, and it can be inserted again.
    document()->detach(node);
    return true;
}

namespace {

// The text the control shows for a subtree: white space collapsed outside PRE, a break
// (CR LF) at block edges and for BR, a blank line around paragraphs, a tab between the
// cells of a row; no breaks at the very start or end.
class TextBuilder {
public:
    // With null the builder collects the text alone; with a list it also records which node and
    // offset each character came from.
    explicit TextBuilder(std::vector<Document::TextPiece>* pieces) : pieces_(pieces) {}

    void run(const Node* root)
    {
        WalkTree(root, [this](const Node* n) { return enter(n); }, [this](const Node* n) { leave(n); });
    }
    QString out;

private:
    bool enter(const Node* n)
    {
        if (n->nodeType() == NodeType::Comment)
            return false;
        if (n->nodeType() == NodeType::Text) {
            text(n);
            return false;
        }
        const Element* e = n->asElement();
        const QString& t = e->localName();
        if (IsHiddenTag(t) && t != u"html")
            return false;
        if (t == u"br") {
            // White space before a line break is dropped, and setting lastSpace_ below drops what
            // follows it: "a <br> b" gives "a", CR LF, "b".
            pendingSpace_ = false;
            pendingTab_ = false;
            if (pendingBreak_ > 0)
                flushBreak();
            emitText(u"\r\n", nullptr, 0);
            lastSpace_ = true;
            return false;
        }
        if (t == u"td" || t == u"th") {
            // Only a cell with an element before it asks for a tab, so a row does not start with
            // one. Text nodes between the cells, usually white space, are passed over.
            const Node* prev = e->previousSibling();
            while (prev && !prev->isElement())
                prev = prev->previousSibling();
            if (prev)
                pendingTab_ = true;
        }
        if (IsPreTag(t))
            ++pre_;
        if (IsBlockTag(t))
            requestBreak(t == u"p" ? 2 : 1);
        return true;
    }

    void leave(const Node* n)
    {
        const QString& t = n->asElement()->localName();
        if (IsPreTag(t))
            --pre_;
        if (IsBlockTag(t))
            requestBreak(t == u"p" ? 2 : 1);
    }

    void requestBreak(int level)
    {
        // Requests combine to the larger one and do not add up: the end of one paragraph and the
        // start of the next ask for 2 each and still give a single blank line.
        pendingBreak_ = std::max(pendingBreak_, level);
        pendingSpace_ = false;
        pendingTab_ = false;
    }

    void flushBreak()
    {
        // Adds only the line ends still missing. After "a<br>", a paragraph asks for 2 and finds
        // 1, so one more is written. Nothing is written while the text is empty, and a break that
        // no text follows is not flushed, so the text neither starts nor ends with one.
        if (!out.isEmpty()) {
            int have = 0;
            for (qsizetype i = out.size(); i >= 2 && out.mid(i - 2, 2) == u"\r\n" && have < 2; i -= 2)
                ++have;
            for (int i = have; i < pendingBreak_; ++i)
                emitText(u"\r\n", nullptr, 0);
        }
        pendingBreak_ = 0;
        lastSpace_ = true;
    }

    void text(const Node* n)
    {
        const QString& d = n->data();
        for (qsizetype i = 0; i < d.size(); ++i) {
            const QChar c = d[i];
            if (pre_ > 0) {
                flushPending(n, int(i));
                // Dropping CR and widening LF makes both "\n" and "\r\n" in the source come out as
                // one CR LF.
                if (c == u'\r')
                    continue;
                if (c == u'\n')
                    emitText(u"\r\n", n, int(i));
                else
                    emitChar(c, n, int(i));
                lastSpace_ = false;
                continue;
            }
            // The no-break space U+00A0 is not in this list, so it is kept like a letter.
            if (c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\f') {
                // A run of white space is remembered as one space at the offset of its first
                // character. It is written only once more text follows, which is why trailing
                // white space disappears.
                if (!lastSpace_ && !pendingSpace_) {
                    pendingSpace_ = true;
                    spaceNode_ = n;
                    spaceOff_ = int(i);
                }
                continue;
            }
            flushPending(n, int(i));
            emitChar(c, n, int(i));
            lastSpace_ = false;
        }
    }

    void flushPending(const Node* n, int)
    {
        if (pendingBreak_ > 0)
            flushBreak();
        // A tab takes the place of white space around it, so the space between two cells does not
        // show up beside the tab.
        if (pendingTab_) {
            if (!out.isEmpty())
                emitChar(u'\t', nullptr, 0);
            pendingTab_ = false;
            pendingSpace_ = false;
        }
        if (pendingSpace_) {
            // A space carried over from an earlier node is recorded without a node: for "<b>a
            // </b>c" it is written while c is handled, and a piece may hold characters of one node
            // only.
            emitChar(u' ', spaceNode_ == n ? n : nullptr, spaceOff_);
            pendingSpace_ = false;
        }
    }

    void emitText(const char16_t* s, const Node* n, int off)
    {
        for (; *s; ++s)
            emitChar(QChar(*s), n, off);
    }

    // Keeps the rule that each character of the text has exactly one offset: offs[k] of a piece is
    // the source offset of the character at start + k. Characters the builder made up go into
    // pieces whose node is null. The piece has to be opened before the character is appended,
    // since its start is the current length.
    void emitChar(QChar c, const Node* n, int off)
    {
        if (pieces_) {
            if (pieces_->empty() || pieces_->back().node != n)
                pieces_->push_back({const_cast<Node*>(n), int(out.size()), {}});
            pieces_->back().offs.append(off);
        }
        out += c;
    }

    std::vector<Document::TextPiece>* pieces_;
    // Line ends owed before the next text: 0, 1 for a block edge, 2 for a paragraph.
    int pendingBreak_ = 0;
    bool pendingSpace_ = false;
    bool pendingTab_ = false;
    // Starts true so that white space at the very beginning is dropped.
    bool lastSpace_ = true;
    const Node* spaceNode_ = nullptr;
    int spaceOff_ = 0;
    int pre_ = 0;
};

} // namespace

QString Element::innerText() const
{
    TextBuilder b(nullptr);
    b.run(this);
    return b.out;
}

// Line ends become br elements and empty lines add no text node: "a\r\n\r\nb" gives a, br, br, b.
// An empty string leaves the element without children.
bool Element::setInnerText(const QString& text)
{
    if (IsVoidTag(tag_))
        return false;
    Document* d = document();
    while (!kids_.empty())
        d->detach(kids_.back());
    std::vector<Node*> nodes;
    QString t = text;
    t.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
    const QStringList lines = t.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            nodes.push_back(d->newElement(QStringLiteral("br")));
        if (!lines[i].isEmpty())
            nodes.push_back(d->newText(lines[i]));
    }
    d->insertAt(this, 0, nodes);
    return true;
}

// The result is a handle onto the element's own declarations, not a copy: writing through it
// updates the style attribute. It must not be used after the document has freed the element.
Style Element::style()
{
    Style s;
    s.decls_ = &inline_;
    s.inlineOwner_ = this;
    s.doc_ = document();
    return s;
}

// Runtime declarations live apart from the style attribute, so they do not appear in the
// serialized markup.
Style Element::runtimeStyle()
{
    Style s;
    s.decls_ = &runtime_;
    s.runtimeOwner_ = this;
    s.doc_ = document();
    return s;
}

// "onclick" and "click" name the same handler, stored as "click". An empty handler removes the
// entry.
void Element::setEventHandler(const QString& type, EventHandler handler)
{
    QString t = type.toLower();
    if (t.startsWith(u"on"))
        t = t.mid(2);
    if (handler)
        handlers_.insert(t, std::move(handler));
    else
        handlers_.remove(t);
}

// Expects the bare name, such as "click". An empty handler comes back when none is set.
EventHandler Element::eventHandler(const QString& type) const
{
    return handlers_.value(type.toLower());
}

// Null for elements that are neither a style element nor a stylesheet link. The sheet is made on
// first use and then kept, so repeated calls return the same object.
StyleSheet* Element::styleSheet()
{
    const bool isStyle = tag_ == u"style";
    const bool isLink = tag_ == u"link" && getAttribute(QStringLiteral("rel")).contains(u"stylesheet"_qs, Qt::CaseInsensitive);
    if (!isStyle && !isLink)
        return nullptr;
    if (!sheet_) {
        sheet_ = std::make_unique<StyleSheet>();
        sheet_->doc_ = document();
        sheet_->owner_ = this;
    }
    if (isStyle) {
        QString text;
        for (Node* n : kids_)
            if (n->nodeType() == NodeType::Text)
                text += n->data();
        // Parsed again only when the element's text differs from the text last parsed. This
        // preserves rules added by addRule, which changes the rules but not the source, since a
        // new parse discards the rule list.
        if (!sheet_->parsed_ || text != sheet_->source_) {
            sheet_->source_ = text;
            sheet_->parse(text);
        }
    } else {
        const QString href = document()->resolveUrl(getAttribute(QStringLiteral("href")));
        // A sheet still on its way is asked for again until it is here.
        if (!sheet_->parsed_ || sheet_->href_ != href || !sheet_->arrived_) {
            // A first request or a new address is parsed even when no data came, which clears the
            // rules of the former address. A repeated failure at the same address leaves the rules
            // alone.
            const bool moved = !sheet_->parsed_ || sheet_->href_ != href;
            sheet_->href_ = href;
            QByteArray data;
            sheet_->arrived_ = document()->fetch() && document()->fetch()(href, &data);
            if (sheet_->arrived_ || moved) {
                sheet_->source_ = QString::fromUtf8(data);
                sheet_->parse(sheet_->source_);
            }
        }
    }
    return sheet_.get();
}

// ---------------------------------------------------------------------------------------
// Styles

QList<Declaration> ParseDeclarations(const QString& text)
{
    // Splits at semicolons outside quotes and parentheses, so "background:url(a;b)" is one
    // declaration. A piece without a name or a colon is dropped.
    QList<Declaration> out;
    QString cur;
    int paren = 0;
    QChar quote;
    auto flush = [&] {
        // The first colon ends the name, so later ones remain in the value, as in
        // "background:url(data:x)".
        const qsizetype colon = cur.indexOf(u':');
        if (colon > 0) {
            Declaration d;
            d.name = cur.left(colon).trimmed().toLower();
            d.value = cur.mid(colon + 1).trimmed();
            const qsizetype bang = d.value.lastIndexOf(u'!');
            // Only "important" after the last '!' is taken off the value, with spaces and capitals
            // allowed, as in "red ! IMPORTANT"; any other '!' stays part of the value.
            if (bang >= 0 && d.value.mid(bang + 1).trimmed().compare(u"important"_qs, Qt::CaseInsensitive) == 0) {
                d.important = true;
                d.value = d.value.left(bang).trimmed();
            }
            if (!d.name.isEmpty()) {
                // A repeated name replaces the earlier entry and moves to the end:
                // "color:red;top:1px;color:blue" gives top, then color with blue. Names are
                // therefore unique in the list, which lets the lookups stop at the first match.
                out.removeIf([&](const Declaration& o) { return o.name == d.name; });
                out.append(d);
            }
        }
        cur.clear();
    };
    for (QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++paren;
        } else if (c == u')') {
            // Held at 0 so that a stray ')' does not keep later semicolons from splitting.
            paren = std::max(0, paren - 1);
        } else if (c == u';' && paren == 0) {
            flush();
            continue;
        }
        cur += c;
    }
    // The last declaration need not end in a semicolon.
    flush();
    return out;
}

QString FormatDeclarations(const QList<Declaration>& decls)
{
    QStringList parts;
    for (const auto& d : decls)
        parts << d.name % u": " % d.value % (d.important ? u" !important" : u"");
    return parts.join(u"; "_qs);
}

// Brings the parsed inline list up to date when the style attribute was written directly. For rule
// and runtime styles it does nothing. Each read or partial write must call it first, or it would
// work on old declarations.
void Style::sync() const
{
    if (inlineOwner_) {
        const QString src = inlineOwner_->getAttribute(QStringLiteral("style"));
        if (src != inlineOwner_->inlineSource_) {
            inlineOwner_->inlineSource_ = src;
            inlineOwner_->inline_ = ParseDeclarations(src);
        }
    }
}

void Style::written()
{
    if (inlineOwner_) {
        const QString text = FormatDeclarations(*decls_);
        // Noted before the attribute is written, so the next sync() finds attribute and source
        // equal and does not parse its own output again.
        inlineOwner_->inlineSource_ = text;
        if (text.isEmpty())
            inlineOwner_->removeAttribute(QStringLiteral("style"));
        else
            inlineOwner_->setAttribute(QStringLiteral("style"), text);
    } else if (runtimeOwner_ && doc_) {
        // A runtime style concerns one element, so only that one is reported. A rule has no owner
        // and may match anywhere, so the branch below reports the whole document.
        doc_->changed(runtimeOwner_, Document::Change::Style);
    } else if (doc_) {
        doc_->changed(false);
    }
}

// Looks up the hyphenated CSS name only; a script spelling such as "backgroundColor" has to go
// through CssName first.
QString Style::getPropertyValue(const QString& name) const
{
    if (!decls_)
        return QString();
    sync();
    const QString n = name.toLower();
    for (const auto& d : *decls_)
        if (d.name == n)
            return d.value;
    return QString();
}

// An empty value removes the property. A call that would change nothing returns before written(),
// so it triggers no new layout.
void Style::setProperty(const QString& name, const QString& value, bool important)
{
    if (!decls_)
        return;
    sync();
    const QString n = name.toLower();
    auto it = std::find_if(decls_->begin(), decls_->end(), [&](const Declaration& d) { return d.name == n; });
    if (value.isEmpty()) {
        if (it == decls_->end())
            return;
        decls_->erase(it);
    } else if (it != decls_->end()) {
        if (it->value == value && it->important == important)
            return;
        it->value = value;
        it->important = important;
    } else {
        decls_->append({n, value, important});
    }
    written();
}

QString Style::cssText() const
{
    if (!decls_)
        return QString();
    sync();
    return FormatDeclarations(*decls_);
}

void Style::setCssText(const QString& text)
{
    if (!decls_)
        return;
    *decls_ = ParseDeclarations(text);
    written();
}

// Turns script spellings into CSS names by comparing without hyphens or case: "backgroundColor"
// becomes "backgroundcolor", which maps to "background-color". A name not in the table comes back
// in lower case with its hyphens kept.
QString Style::CssName(const QString& styleAttribute)
{
    static const QHash<QString, QString> names = [] {
        static const char* const props[] = {
            "background", "background-attachment", "background-color", "background-image", "background-position",
            "background-repeat", "border", "border-bottom", "border-bottom-color", "border-bottom-style",
            "border-bottom-width", "border-collapse", "border-color", "border-left", "border-left-color",
            "border-left-style", "border-left-width", "border-right", "border-right-color", "border-right-style",
            "border-right-width", "border-spacing", "border-style", "border-top", "border-top-color",
            "border-top-style", "border-top-width", "border-width", "bottom", "clear", "clip", "color", "cursor",
            "direction", "display", "float", "font", "font-family", "font-size", "font-style", "font-variant",
            "font-weight", "height", "left", "letter-spacing", "line-height", "list-style", "list-style-image",
            "list-style-position", "list-style-type", "margin", "margin-bottom", "margin-left", "margin-right",
            "margin-top", "max-height", "max-width", "min-height", "min-width", "overflow", "overflow-x",
            "overflow-y", "padding", "padding-bottom", "padding-left", "padding-right", "padding-top",
            "page-break-after", "page-break-before", "position", "right", "table-layout", "text-align",
            "text-decoration", "text-indent", "text-transform", "top", "vertical-align", "visibility",
            "white-space", "width", "word-spacing", "word-wrap", "z-index", "zoom"};
        QHash<QString, QString> h;
        for (const char* p : props) {
            const QString css = QString::fromLatin1(p);
            h.insert(QString(css).remove(u'-'), css);
        }
        h.insert(QStringLiteral("cssfloat"), QStringLiteral("float"));
        h.insert(QStringLiteral("stylefloat"), QStringLiteral("float"));
        return h;
    }();
    const QString key = styleAttribute.toLower();
    return names.value(QString(key).remove(u'-'), key);
}

bool Style::removeAttribute(const QString& name)
{
    const QString css = CssName(name);
    if (getPropertyValue(css).isEmpty())
        return false;
    setProperty(css, QString());
    return true;
}

// Reads plain numbers and px values, cutting off the fraction: "12.7px" gives 12. Values such as
// "auto" or "50%" give 0, the same as a real zero.
int Style::pixels(const QString& name) const
{
    QString v = getPropertyValue(name).trimmed().toLower();
    if (v.endsWith(u"px"))
        v.chop(2);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? int(d) : 0;
}

void Style::setPixels(const QString& name, int v)
{
    setProperty(name, QString::number(v) + u"px");
}

// The handle points into this rule, so it becomes invalid when the sheet is parsed again.
Style StyleRule::style()
{
    Style s;
    s.decls_ = &decls;
    s.doc_ = sheet ? sheet->doc_ : nullptr;
    return s;
}

// Replaces the rules outright, so pointers to earlier StyleRule objects end here. rules_ holds the
// style rules and items_ the order of everything in the sheet; an item with an empty atRule stands
// for the next rule in rules_, so there must be as many such items as rules.
void StyleSheet::parse(const QString& text)
{
    parsed_ = true;
    rules_.clear();
    items_.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Moves the index past a comment and reports whether it did; an unclosed comment runs to the
    // end of the text.
    auto skipComment = [&](qsizetype& k) {
        if (k + 1 < n && text[k] == u'/' && text[k + 1] == u'*') {
            const qsizetype e = text.indexOf(u"*/"_qs, k + 2);
            k = e < 0 ? n : e + 2;
            return true;
        }
        return false;
    };
    // Counts nested braces and ignores those in comments: for "a{b{c}d}e" with the brace at 1 the
    // depth returns to 0 at index 7 and the result is 8. An unclosed block ends with the text.
    auto blockEnd = [&](qsizetype open) { // index after the matching brace
        int depth = 0;
        for (qsizetype k = open; k < n; ++k) {
            // The comment skip already stands on the next character, so the step back offsets the
            // loop's increment.
            if (skipComment(k)) { --k; continue; }
            if (text[k] == u'{') ++depth;
            else if (text[k] == u'}' && --depth == 0) return k + 1;
        }
        return n;
    };
    while (i < n) {
        if (text[i].isSpace()) { ++i; continue; }
        if (skipComment(i)) continue;
        if (text.mid(i, 4) == u"<!--" || text.mid(i, 3) == u"-->") { i += text[i] == u'<' ? 4 : 3; continue; }
        // A semicolon after a rule ("a{...};b{...}") stood between rules for the control: skipped.
        if (text[i] == u';') { ++i; continue; }
        if (text[i] == u'@') {
            // Whichever comes first decides the form: "@import x;" ends at its semicolon, "@media
            // print{...}" at its closing brace. The text is kept whole, so rules inside it do not
            // become entries of rules_.
            qsizetype semi = text.indexOf(u';', i), brace = text.indexOf(u'{', i);
            qsizetype end;
            if (brace >= 0 && (semi < 0 || brace < semi))
                end = blockEnd(brace);
            else
                end = semi < 0 ? n : semi + 1;
            Item it;
            it.atRule = text.mid(i, end - i);
            items_.push_back(std::move(it));
            i = end;
            continue;
        }
        const qsizetype brace = text.indexOf(u'{', i);
        if (brace < 0)
            break;
        const qsizetype end = blockEnd(brace);
        auto rule = std::make_unique<StyleRule>();
        rule->sheet = this;
        rule->selectorText = text.mid(i, brace - i).simplified();
        // The length leaves out both braces: in "p{top:1}" the brace is at 1 and end is 8, so 5
        // characters from index 2 give "top:1".
        rule->decls = ParseDeclarations(text.mid(brace + 1, std::max<qsizetype>(0, end - brace - 2)));
        rules_.push_back(std::move(rule));
        Item it;
        items_.push_back(std::move(it));
        i = end;
    }
}

// Walks the items in order and takes the next rule for each item without at-rule text, which
// restores the sequence of the source. Comments are not kept.
QString StyleSheet::cssText() const
{
    QString out;
    size_t r = 0;
    for (const Item& it : items_) {
        if (!it.atRule.isEmpty()) {
            out += it.atRule % u'\n';
        } else if (r < rules_.size()) {
            const StyleRule& rule = *rules_[r++];
            out += rule.selectorText % u" { " % FormatDeclarations(rule.decls) % u" }\n";
        }
    }
    return out;
}

void StyleSheet::setCssText(const QString& text)
{
    // Recorded so that a style element whose text is replaced below compares equal in styleSheet()
    // and keeps these rules.
    source_ = text;
    parse(text);
    if (owner_ && owner_->localName() == u"style" && doc_) {
        // Keep the element's text in step, so the sheet is not parsed again from old text.
        while (!owner_->kids_.empty())
            doc_->detach(owner_->kids_.back());
        if (!text.isEmpty())
            doc_->insertAt(owner_, 0, {doc_->newText(text)});
    }
    if (doc_)
        doc_->changed(false);
}

// An index out of range appends. The value returned is the position the rule really got.
int StyleSheet::addRule(const QString& selector, const QString& style, int index)
{
    auto rule = std::make_unique<StyleRule>();
    rule->sheet = this;
    rule->selectorText = selector.simplified();
    rule->decls = ParseDeclarations(style);
    if (index < 0 || index >= ruleCount())
        index = ruleCount();
    // The item list keeps at-rules in place; the new rule goes before the rule it displaces.
    size_t r = 0, at = items_.size();
    // r counts only style rules. With the items @import, rule 0, rule 1 and index 1, the match
    // comes at item 2 and the new rule's item goes there, ahead of the old rule 1. When appending
    // nothing matches, and the item goes last.
    for (size_t k = 0; k < items_.size(); ++k)
        if (items_[k].atRule.isEmpty() && int(r++) == index) { at = k; break; }
    items_.insert(items_.begin() + qsizetype(at), Item{});
    rules_.insert(rules_.begin() + index, std::move(rule));
    if (doc_)
        doc_->changed(false);
    return index;
}

// ---------------------------------------------------------------------------------------
// The document

Document::Document() : selection_(std::make_unique<Selection>(this)), layout_(std::make_unique<Layout>(this))
{
    // Starts with an empty page, so there is a root, head and body before anything is loaded. The
    // selection must exist by now because clear() uses it.
    loadString(QString(), QStringLiteral("about:blank"));
}

Document::~Document() = default;

// The pool owns the element from here on, so callers must not delete it. It has no parent yet and
// becomes part of the page only through insertAt.
Element* Document::newElement(const QString& tag)
{
    auto* e = new Element(this, tag.toLower());
    pool_.emplace_back(e);
    return e;
}

// Also makes comment nodes, which differ only in their type.
Node* Document::newText(const QString& text, NodeType type)
{
    struct TextNode : Node {
        TextNode(Document* d, NodeType t) : Node(d, t) {}
    };
    auto* n = new TextNode(this, type);
    n->data_ = text;
    pool_.emplace_back(n);
    return n;
}

Node* Document::createTextNode(const QString& text) { return newText(text); }

void Document::clear()
{
    selection_->empty();
    scroll_ = QPoint();
    root_ = nullptr;
    // The element list names the nodes about to go: it must not be walked again.
    all_.clear();
    indexedVersion_ = 0;
    // While the layout is at work the nodes are set aside instead of destroyed, since it may still
    // be going through them. They are freed at a later clear() that finds the layout idle.
    if (layout_ && layout_->busy()) {
        retired_.push_back(std::move(pool_));
        pool_.clear();
    } else {
        pool_.clear();
        retired_.clear();
    }
    // Runs OnChanged while root_ is null, so a handler must cope with a document that has no root.
    // load() reports again once the new tree stands.
    changed(true);
}

namespace {

} // namespace

// Parses with gumbo straight into nodes of ours, walking its tree without recursion.
std::vector<Node*> Document::build(const QByteArray& source, int context)
{
    std::vector<Node*> top;
    const QByteArray utf8 = BoundNesting(source);
    RunWithLargeStack(utf8.size(), [&] {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        // A negative context means a whole document, for which gumbo expects GUMBO_TAG_LAST;
        // otherwise the value is the tag the fragment is parsed inside.
        options.fragment_context = context < 0 ? GUMBO_TAG_LAST : GumboTag(context);
        GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
        if (!output)
            return;
        std::vector<std::pair<const GumboNode*, Element*>> stack;
        if (context < 0) {
            stack.emplace_back(output->root, nullptr);
        } else {
            // A fragment: the children of the html element the parser makes around it.
            const GumboVector& kids = output->root->v.element.children;
            // Pushed from last to first, because the stack hands back the latest entry: a, b, c go
            // in as c, b, a and come out in document order. The children of each element are
            // pushed the same way below.
            for (unsigned i = kids.length; i-- > 0;)
                stack.emplace_back(static_cast<const GumboNode*>(kids.data[i]), nullptr);
        }
        while (!stack.empty()) {
            auto [node, parent] = stack.back();
            stack.pop_back();
            Node* made = nullptr;
            const GumboVector* kids = nullptr;
            switch (node->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                Element* e = newElement(GumboTagName(node->v.element));
                const GumboVector& attrs = node->v.element.attributes;
                e->attrs_.reserve(attrs.length);
                for (unsigned i = 0; i < attrs.length; ++i) {
                    auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
                    e->attrs_.append({QString::fromUtf8(a->name), QString::fromUtf8(a->value)});
                }
                kids = &node->v.element.children;
                made = e;
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                made = newText(QString::fromUtf8(node->v.text.text));
                break;
            case GUMBO_NODE_COMMENT:
                made = newText(QString::fromUtf8(node->v.text.text), NodeType::Comment);
                break;
            default:
                continue;
            }
            if (parent) {
                // Linked directly instead of through insertAt, so building a page does not raise a
                // change for each node. The callers report the change once the nodes are in place.
                made->parent_ = parent;
                parent->kids_.push_back(made);
            } else {
                top.push_back(made);
            }
            if (kids) {
                Element* e = made->asElement();
                e->kids_.reserve(kids->length);
                for (unsigned i = kids->length; i-- > 0;)
                    stack.emplace_back(static_cast<const GumboNode*>(kids->data[i]), e);
            }
        }
        // Done inside the lambda so that gumbo's recursive freeing gets the large stack too. Names
        // and text were copied into QStrings, so nothing of ours refers to the output any more.
        gumbo_destroy_output(&options, output);
    });
    return top;
}

void Document::load(const QByteArray& utf8Html, const QString& url)
{
    clear();
    url_ = url;
    // Input beyond maxPageBytes is cut off before parsing.
    const std::vector<Node*> top =
        build(utf8Html.size() > limits_.maxPageBytes ? utf8Html.left(limits_.maxPageBytes) : utf8Html, -1);
    for (Node* n : top)
        if (n->isElement()) {
            root_ = n->asElement();
            break;
        }
    if (utf8Html.size() > 1024 * 1024)
        malloc_trim(0); // the parser's memory goes back before the layout takes its own
    if (!root_) {
        // Reached when the parser gave no element; the minimal tree gives head() and body()
        // something to return.
        root_ = newElement(QStringLiteral("html"));
        insertAt(root_, 0, {newElement(QStringLiteral("head")), newElement(QStringLiteral("body"))});
    }
    changed(true);
}

void Document::loadString(const QString& html, const QString& url) { load(html.toUtf8(), url); }

// Returns nodes without a parent, to be placed by the caller. Tags gumbo does not know, html, and
// a null context are parsed as if inside a div.
std::vector<Node*> Document::parseFragment(const QString& html, const Element* context)
{
    GumboTag tag = context ? GumboTagOf(context->localName()) : GUMBO_TAG_DIV;
    if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_LAST || tag == GUMBO_TAG_HTML)
        tag = GUMBO_TAG_DIV;
    return build(html.toUtf8(), int(tag));
}

// The nodes must not have a parent already: it is overwritten here without being told, and the old
// child list would still name them. A position past the end appends.
void Document::insertAt(Element* parent, size_t pos, const std::vector<Node*>& nodes)
{
    pos = std::min(pos, parent->kids_.size());
    for (Node* n : nodes)
        n->parent_ = parent;
    parent->kids_.insert(parent->kids_.begin() + qsizetype(pos), nodes.begin(), nodes.end());
    changed(parent, Change::Children);
}

// Takes the node out of the tree but leaves it in the pool. Detaching the root leaves the document
// without one until the next load.
void Document::detach(Node* node)
{
    Element* p = node->parent_;
    if (p) {
        auto& k = p->kids_;
        k.erase(std::remove(k.begin(), k.end(), node), k.end());
        node->parent_ = nullptr;
    }
    if (node == root_)
        root_ = nullptr;
    if (p)
        changed(p, Change::Children);
    else
        changed(true);
}

// Records a change that cannot be narrowed to one element. The single changes waiting are dropped,
// since a full rebuild covers them.
void Document::changed(bool structure)
{
    ++version_;
    fullChange_ = version_;
    pending_.clear();
    (void)structure;
    if (OnChanged)
        OnChanged();
}

void Document::changed(Element* element, Change change)
{
    ++version_;
    // Climbs to the top of the element's tree to learn whether it is part of the page. The version
    // has been raised by then in either case.
    const Element* top = element;
    while (top && top->parent_)
        top = top->parent_;
    if (element && top != root_)
        return; // outside the page, as a fragment being made: nothing of it is laid out
    if (OnChanged)
        OnChanged();
    // Past a few hundred writes between two reads, one build costs less than the updates.
    if (!element || pending_.size() >= 512) {
        // With 512 changes waiting, the next one turns the lot into a single full change.
        fullChange_ = version_;
        pending_.clear();
        return;
    }
    pending_.push_back({element, change, version_});
}

// False means a full change came after `since` and single updates will not do: with fullChange_ at
// 7, a reader at 5 must rebuild and one at 7 gets the list. The list is copied whole, so it may
// hold entries older than `since` that have not been cleared.
bool Document::pendingChanges(quint64 since, std::vector<PendingChange>* out) const
{
    if (fullChange_ > since)
        return false;
    if (out)
        *out = pending_;
    return true;
}

void Document::clearPendingChanges(quint64 upTo)
{
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const PendingChange& c) { return c.version <= upTo; }),
                   pending_.end());
}

void Document::reindex() const
{
    if (indexedVersion_ == version_)
        return;
    // Elements that have left the page since the last pass get -1, and those still in it are
    // numbered again below. The old list may be walked because nodes are freed only after clear()
    // has emptied it.
    for (Element* e : all_)
        e->index_ = -1;
    all_.clear();
    WalkTree(root_, [this](const Node* n) {
        if (!n->isElement())
            return false;
        Element* e = const_cast<Element*>(n->asElement());
        e->index_ = int(all_.size());
        all_.append(e);
        return true;
    }, [](const Node*) {});
    indexedVersion_ = version_;
}

Element* Document::head() const
{
    if (root_)
        for (Element* e : root_->children())
            if (e->localName() == u"head")
                return e;
    return nullptr;
}

// In a page of frames the frameset takes the place of the body.
Element* Document::body() const
{
    if (root_)
        for (Element* e : root_->children())
            if (e->localName() == u"body" || e->localName() == u"frameset")
                return e;
    return nullptr;
}

QString Document::title() const
{
    for (Element* e : all())
        if (e->localName() == u"title") {
            QString t;
            for (Node* n : e->childNodes())
                t += n->data();
            return t.simplified();
        }
    return QString();
}

void Document::setTitle(const QString& title)
{
    for (Element* e : all())
        if (e->localName() == u"title") {
            while (!e->kids_.empty())
                detach(e->kids_.back());
            insertAt(e, 0, {newText(title)});
            // Leaves the loop at once, because the edits above may have caused all() to rebuild
            // the list it runs over.
            return;
        }
    if (Element* h = head()) {
        Element* t = newElement(QStringLiteral("title"));
        insertAt(h, h->kids_.size(), {t});
        insertAt(t, 0, {newText(title)});
    }
}

// The first base element with an href applies, and its address may itself be relative to the
// page's.
QString Document::resolveUrl(const QString& href) const
{
    QUrl base(url_);
    for (Element* e : all())
        if (e->localName() == u"base" && e->hasAttribute(QStringLiteral("href"))) {
            base = base.resolved(QUrl(e->getAttribute(QStringLiteral("href"))));
            break;
        }
    return resolveUrl(base, href);
}

QString Document::resolveUrl(const QUrl& base, const QString& href)
{
    // An href that cannot be parsed is returned unchanged, one with a scheme stands on its own,
    // and anything else is resolved against the base.
    const QUrl rel(href.trimmed());
    if (!rel.isValid())
        return href;
    if (!rel.scheme().isEmpty())
        return rel.toString();
    return base.resolved(rel).toString();
}

// The reference is to the cached list, which is rebuilt on the first read after a change. Copy it
// before editing the tree in a loop.
const QList<Element*>& Document::all() const
{
    reindex();
    return all_;
}

Element* Document::allItem(int index) const
{
    const auto& a = all();
    return index >= 0 && index < a.size() ? a[index] : nullptr;
}

Element* Document::allItem(const QString& idOrName) const
{
    const auto named = allNamed(idOrName);
    return named.isEmpty() ? nullptr : named.first();
}

QList<Element*> Document::allNamed(const QString& idOrName) const
{
    QList<Element*> out;
    // An empty name would otherwise match each element that lacks an id or a name, because a
    // missing attribute reads as empty.
    if (idOrName.isEmpty())
        return out;
    for (Element* e : all())
        if (e->id().compare(idOrName, Qt::CaseInsensitive) == 0
            || e->getAttribute(QStringLiteral("name")).compare(idOrName, Qt::CaseInsensitive) == 0)
            out << e;
    return out;
}

Element* Document::getElementById(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    for (Element* e : all())
        if (e->id().compare(id, Qt::CaseInsensitive) == 0)
            return e;
    return nullptr;
}

QList<Element*> Document::getElementsByTagName(const QString& tag) const
{
    QList<Element*> out;
    for (Element* e : all())
        if (tag == u"*" || e->localName().compare(tag, Qt::CaseInsensitive) == 0)
            out << e;
    return out;
}

// Takes either a tag name or markup. Of markup, the first top-level element is returned, with its
// attributes and content; a name with characters other than letters, digits, '-', '_' and ':'
// gives null. The new element is not in the page yet.
Element* Document::createElement(const QString& tagOrMarkup)
{
    const QString t = tagOrMarkup.trimmed();
    if (t.startsWith(u'<')) {
        for (Node* n : parseFragment(t, body()))
            if (n->isElement())
                return n->asElement();
        return nullptr;
    }
    if (t.isEmpty())
        return nullptr;
    for (QChar c : t)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':'))
            return nullptr;
    return newElement(t);
}

QList<StyleSheet*> Document::styleSheets() const
{
    QList<StyleSheet*> out;
    for (Element* e : all())
        if (StyleSheet* s = e->styleSheet())
            out << s;
    return out;
}

StyleSheet* Document::createStyleSheet(const QString& href, int index)
{
    Element* h = head();
    if (!h || !root_)
        return nullptr;
    Element* e;
    if (href.isEmpty()) {
        e = newElement(QStringLiteral("style"));
    } else {
        e = newElement(QStringLiteral("link"));
        // Written directly, as the element is not in the page yet and no change needs reporting.
        e->attrs_ = {{QStringLiteral("rel"), QStringLiteral("stylesheet")}, {QStringLiteral("href"), href}};
    }
    // Listed before the new element goes in, so the index refers to the sheets already there. An
    // index out of range puts the sheet at the end of the head.
    const QList<StyleSheet*> sheets = styleSheets();
    Element* before = index >= 0 && index < sheets.size() ? sheets[index]->owningElement() : nullptr;
    if (before && before->parentElement()) {
        Element* p = before->parentElement();
        insertAt(p, size_t(std::find(p->kids_.begin(), p->kids_.end(), before) - p->kids_.begin()), {e});
    } else {
        insertAt(h, h->kids_.size(), {e});
    }
    ++createdSheets_;
    return e->styleSheet();
}

std::unique_ptr<TextRange> Document::createTextRange()
{
    return std::make_unique<TextRange>(this, 0, int(streamText().size()));
}

Selection& Document::selection() { return *selection_; }

bool Document::execCommand(const QString& command, const QString& value)
{
    if (command.compare(u"SelectAll"_qs, Qt::CaseInsensitive) == 0) {
        selection_->selectAll();
        return true;
    }
    if (command.compare(u"Unselect"_qs, Qt::CaseInsensitive) == 0) {
        selection_->empty();
        return true;
    }
    // Other commands act on the selected text and fail when nothing is selected.
    auto range = selection_->createRange();
    return range && !range->isEmpty() && range->execCommand(command, value);
}

void Document::buildStream() const
{
    if (streamVersion_ == version_)
        return;
    stream_.clear();
    streamIndex_.clear();
    TextBuilder b(&stream_);
    // Covers the body only, or the whole tree when there is none. Positions in text ranges count
    // characters of this text.
    b.run(body() ? body() : root_);
    streamText_ = b.out;
    for (size_t i = 0; i < stream_.size(); ++i) {
        auto& p = stream_[i];
        // A text node has at most one piece, since made-up characters are written only before its
        // first character. One index per node is therefore enough.
        if (p.node)
            streamIndex_.insert(p.node, int(i));
    }
    streamVersion_ = version_;
}

const QString& Document::streamText() const
{
    buildStream();
    return streamText_;
}

const std::vector<Document::TextPiece>& Document::stream() const
{
    buildStream();
    return stream_;
}

// -1 when the node put no character of its own into the text, as with white space that was
// collapsed away or text in a hidden element.
int Document::streamPos(const Node* textNode, int dataOffset) const
{
    buildStream();
    const auto it = streamIndex_.constFind(textNode);
    if (it == streamIndex_.constEnd())
        return -1;
    const TextPiece& p = stream_[size_t(*it)];
    // Offsets within a piece do not decrease, so a binary search works. For data "a", three
    // spaces, "b" they are 0, 1, 4; with the piece starting at 10, offset 2 lies in the collapsed
    // space and maps to 12, the b. An offset past the last character gives the end of the piece.
    const auto k = std::lower_bound(p.offs.begin(), p.offs.end(), dataOffset);
    return p.start + int(k - p.offs.begin());
}

// Climbs from the target to the root until a handler sets cancelBubble. The handler is copied
// before the call, so it may replace or remove itself. The parent is read after the call, so a
// handler that detaches its element ends the climb.
void Document::dispatchEvent(Element* target, Event& event)
{
    event.srcElement = target;
    for (Element* e = target; e && !event.cancelBubble; e = e->parentElement())
        if (EventHandler h = e->eventHandler(event.type))
            h(e, event);
}

void Document::setViewport(int width, int height)
{
    if (viewport_ == QSize(width, height))
        return;
    const QSize old = viewport_;
    // Kept at 1 by 1 or more, so later calculations do not meet an empty view.
    viewport_ = QSize(std::max(1, width), std::max(1, height));
    layout_->viewportChanged(old);
    // Applies the present position again so that it is clamped to the range the new size allows.
    scroll(scroll_.x(), scroll_.y());
}

QSize Document::viewport() const { return viewport_; }

void Document::setLimits(const LayoutLimits& limits)
{
    limits_ = limits;
    changed(false);
}

// Element geometry, hit testing and computed styles go through here, so they see a layout that
// matches the latest edits. The first read after a change may therefore be costly.
Layout& Document::layout() const
{
    layout_->ensure();
    return *layout_;
}

bool Document::layingOut() const { return layout_ && layout_->busy(); }

QSize Document::contentSize() const { return layout().contentSize(); }

void Document::scroll(int x, int y)
{
    const QPoint before = scroll_;
    // The top left corner needs no layout to be reached: a page is not laid out for it.
    if (x <= 0 && y <= 0) {
        scroll_ = QPoint(0, 0);
    } else {
        const QSize c = contentSize();
        // Keeps the view within the content: 1000 pixels of content in a view 300 high allow y up
        // to 700, and content smaller than the view stays at 0.
        x = std::clamp(x, 0, std::max(0, c.width() - viewport_.width()));
        y = std::clamp(y, 0, std::max(0, c.height() - viewport_.height()));
        scroll_ = QPoint(x, y);
    }
    if (scroll_ != before)
        shownChanged();
}

// Notifies the listener without raising the version, because scrolling alters what is visible but
// not the page, and the layout and the cached lists stay valid.
void Document::shownChanged()
{
    if (OnChanged)
        OnChanged();
}

// Takes a point relative to the view and adds the scroll position to get document coordinates.
// Points outside the view give null, even where the page has content.
Element* Document::elementFromPoint(int clientX, int clientY) const
{
    if (clientX < 0 || clientY < 0 || clientX >= viewport_.width() || clientY >= viewport_.height())
        return nullptr;
    return layout().hitTest(QPoint(clientX, clientY) + scroll_);
}

int Document::textOffsetAt(QPoint docPoint) const { return layout().textOffsetAt(docPoint); }

// ---------------------------------------------------------------------------------------
// Element geometry, from the layout

Element* Element::offsetParent() const { return document()->layout().offsetParent(this); }
int Element::offsetLeft() const { return document()->layout().offset(this).x(); }
int Element::offsetTop() const { return document()->layout().offset(this).y(); }
int Element::offsetWidth() const { return document()->layout().borderBox(this).width(); }
int Element::offsetHeight() const { return document()->layout().borderBox(this).height(); }
// The distance between the outer edge of the border and the inner box: a client box starting at 12
// in a border box starting at 10 gives 2.
int Element::clientLeft() const { return document()->layout().clientBox(this).left() - document()->layout().borderBox(this).left(); }
int Element::clientTop() const { return document()->layout().clientBox(this).top() - document()->layout().borderBox(this).top(); }

namespace {
// For html and body the size and scroll position are those of the view, not of their own boxes.
bool IsViewportElement(const Element* e)
{
    return e->localName() == u"html" || e->localName() == u"body";
}
} // namespace

int Element::clientWidth() const
{
    if (IsViewportElement(this))
        return document()->viewport().width();
    return document()->layout().clientBox(this).width();
}

int Element::clientHeight() const
{
    if (IsViewportElement(this))
        return document()->viewport().height();
    return document()->layout().clientBox(this).height();
}

int Element::scrollWidth() const
{
    if (IsViewportElement(this))
        return std::max(document()->viewport().width(), document()->contentSize().width());
    // Not less than the visible width, so content narrower than its box does not report a smaller
    // value.
    return std::max(clientWidth(), document()->layout().contentExtent(this).width());
}

int Element::scrollHeight() const
{
    if (IsViewportElement(this))
        return std::max(document()->viewport().height(), document()->contentSize().height());
    return std::max(clientHeight(), document()->layout().contentExtent(this).height());
}

// Only the page itself scrolls. Other elements report 0, and the setters below ignore them.
int Element::scrollLeft() const { return IsViewportElement(this) ? document()->scrollPosition().x() : 0; }
int Element::scrollTop() const { return IsViewportElement(this) ? document()->scrollPosition().y() : 0; }

void Element::setScrollTop(int v)
{
    if (IsViewportElement(this))
        document()->scroll(document()->scrollPosition().x(), v);
}

void Element::setScrollLeft(int v)
{
    if (IsViewportElement(this))
        document()->scroll(v, document()->scrollPosition().y());
}

QList<QRect> Element::getClientRects() const { return document()->layout().lineBoxes(this); }
QRect Element::boundingRect() const { return document()->layout().borderBox(this); }

void Element::scrollIntoView(bool alignToTop)
{
    const QRect r = boundingRect();
    Document* d = document();
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a box at 500 of height 20
    // has its bottom at 519, and in a view 300 high the page scrolls to 520 - 300 = 220. scroll()
    // then clamps the result.
    const int y = alignToTop ? r.top() : r.bottom() + 1 - d->viewport().height();
    d->scroll(d->scrollPosition().x(), y);
}

QString Element::currentStyle(const QString& property) const
{
    return document()->layout().computedStyle(this, property);
}

} // namespace web
