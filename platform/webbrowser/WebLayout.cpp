#include "WebLayout.h"

#include "WebOffThread.h"
#include "WebPaintCull.h"
#include "WebWalk.h"
#include "WinMessages.h"
#include "WinThreads.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <QUrl>

#include <gumbo.h>
#include <litehtml/litehtml.h>
#include <litehtml/el_break.h>
#include <litehtml/el_cdata.h>
#include <litehtml/el_comment.h>
#include <litehtml/el_space.h>
#include <litehtml/el_image.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_text.h>
#include <litehtml/html_tag.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace web {

namespace {

// The defaults of HTML elements, as the page engine shows them.
const char* const kMasterCss = R"CSS(
html { display: block; position: relative; }
head, script, style, title, meta, link, base, noscript, template, param { display: none; }
body { display: block; margin: 8px; }
address, blockquote, center, div, figure, figcaption, footer, form, header, hr, legend,
listing, main, nav, p, plaintext, pre, xmp, section, article, aside, dir, dd, dl, dt, menu, ol, ul, fieldset { display: block; }
li { display: list-item; }
p, dl, multicol { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin: 1em 40px; }
dd { margin-left: 40px; }
h1 { display: block; font-size: 2em; font-weight: bold; margin: 0.67em 0; }
h2 { display: block; font-size: 1.5em; font-weight: bold; margin: 0.83em 0; }
h3 { display: block; font-size: 1.17em; font-weight: bold; margin: 1em 0; }
h4 { display: block; font-weight: bold; margin: 1.33em 0; }
h5 { display: block; font-size: 0.83em; font-weight: bold; margin: 1.67em 0; }
h6 { display: block; font-size: 0.67em; font-weight: bold; margin: 2.33em 0; }
ul, menu, dir { list-style-type: disc; margin: 1em 0; padding-left: 40px; }
ol { list-style-type: decimal; margin: 1em 0; padding-left: 40px; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
ol ol, ul ol { margin-top: 0; margin-bottom: 0; }
pre, xmp, plaintext, listing { white-space: pre; font-family: monospace; margin: 1em 0; }
code, kbd, samp, tt { font-family: monospace; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 83.333%; }
big { font-size: 120%; }
sub { vertical-align: sub; font-size: 83.333%; }
sup { vertical-align: super; font-size: 83.333%; }
center { text-align: center; }
hr { border: 1px inset #eeeeee; margin: 0.5em auto; height: 0; }
a:link { color: #0000ff; text-decoration: underline; cursor: pointer; }
a[href] { color: #0000ff; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
table { display: table; border-spacing: 2px; border-collapse: separate; text-indent: 0; }
thead { display: table-row-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-row-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
table[border] td, table[border] th { border: 1px inset gray; }
table[border] { border: 1px outset gray; }
table[border="0"] td, table[border="0"] th, table[border="0"] { border-width: 0; border-style: none; }
br { display: block; }
input, select, button, textarea { display: inline-block; }
)CSS";

QString FromLh(const litehtml::tchar_t* s) { return s ? QString::fromUtf8(s) : QString(); }

// Tables inside more tables than this are laid out as blocks: each level of nesting
// doubles the layout engine's time.
constexpr int kMaxTableNesting = 8;
// Selectors and blocks nested deeper than this are left out: the engine's style sheet
// parser takes memory far beyond their length.
constexpr int kMaxSelectorNesting = 16;

bool IsTablePart(const QString& t)
{
    return t == u"table" || t == u"tbody" || t == u"thead" || t == u"tfoot" || t == u"tr" || t == u"td"
        || t == u"th" || t == u"caption";
}

// The non-negative integer at the start of an attribute value, as browsers read it;
// -1 when there is none.
qint64 LeadingNumber(const QString& v)
{
    int i = 0;
    while (i < v.size() && v[i].isSpace())
        ++i;
    qint64 n = -1;
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i)
        n = std::min<qint64>((n < 0 ? 0 : n) * 10 + (v[i].unicode() - u'0'), qint64(1) << 40);
    return n;
}

// An attribute value as handed to the layout engine: spans and table borders bounded as
// browsers bound them (the engine allocates every cell a span names).
QString BoundedValue(const QString& tag, const QString& name, const QString& v)
{
    if ((tag == u"td" || tag == u"th") && (name == u"colspan" || name == u"rowspan")) {
        const qint64 span = LeadingNumber(v);
        return QString::number(std::clamp<qint64>(span < 1 ? 1 : span, 1, name == u"colspan" ? 1000 : 65534));
    }
    if (tag == u"table" && name == u"border") {
        const qint64 width = LeadingNumber(v);
        return QString::number(width < 0 ? 1 : std::min<qint64>(width, 1000));
    }
    return v;
}

// The engine keeps a cell for every column and row a table's rows reach, so that spans
// alone could make it take hundreds of megabytes: a table is given at most this many.
constexpr qint64 kMaxTableSlots = 100000;

// The rows of a table (its own, not those of tables inside it), each with its cells.
std::vector<std::vector<const Element*>> TableRows(const Element* Table)
{
    std::vector<std::vector<const Element*>> rows;
    const auto addRow = [&](const Element* Row) {
        std::vector<const Element*> cells;
        for (Node* n : Row->childNodes())
            if (const Element* c = n->asElement(); c && (c->localName() == u"td" || c->localName() == u"th"))
                cells.push_back(c);
        rows.push_back(std::move(cells));
    };
    for (Node* n : Table->childNodes()) {
        const Element* e = n->asElement();
        if (!e)
            continue;
        if (e->localName() == u"tr")
            addRow(e);
        else if (e->localName() == u"thead" || e->localName() == u"tbody" || e->localName() == u"tfoot")
            for (Node* k : e->childNodes())
                if (const Element* r = k->asElement(); r && r->localName() == u"tr")
                    addRow(r);
    }
    return rows;
}

// A span attribute as browsers read it: from 1, at most 1000 columns or 65534 rows.
int SpanOf(const Element* Cell, const char* Name)
{
    const QString name = QString::fromLatin1(Name);
    if (!Cell->hasAttribute(name))
        return 1;
    const qint64 span = LeadingNumber(Cell->getAttribute(name));
    return int(std::clamp<qint64>(span < 1 ? 1 : span, 1, std::strcmp(Name, "colspan") == 0 ? 1000 : 65534));
}

// A length attribute ("40", "50%") as CSS; empty when it is none.
QString LengthHint(const char* v)
{
    const QString t = FromLh(v).trimmed();
    qsizetype i = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
        ++i;
    if (i == 0)
        return QString();
    const QString px = QString::number(std::min<qint64>(LeadingNumber(t), 100000));
    return i < t.size() && t[i] == u'%' ? QString(px + u'%') : QString(px + u"px");
}

// Where the comment or string at i ends (its last character), or i when none starts there.
qsizetype SkipCssToken(const QString& css, qsizetype i)
{
    const QChar* c = css.constData();
    const qsizetype n = css.size();
    const QChar ch = c[i];
    if (ch == u'/' && i + 1 < n && c[i + 1] == u'*') {
        const qsizetype e = css.indexOf(u"*/"_qs, i + 2);
        return e < 0 ? n - 1 : e + 1;
    }
    if (ch == u'"' || ch == u'\'') {
        for (++i; i < n && c[i] != ch; ++i)
            if (c[i] == u'\\')
                ++i;
        return std::min(i, n - 1);
    }
    return i;
}

// Style sheet text without the top-level rules whose blocks nest deeper than the bound
// (at-rules in at-rules).
QString BoundBlocks(const QString& css)
{
    const qsizetype n = css.size();
    const QChar* c = css.constData();
    QString out;
    qsizetype copied = 0, outerStart = 0;
    int braces = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype e = SkipCssToken(css, i);
        if (e != i) {
            i = e;
            continue;
        }
        if (c[i] == u'}') {
            braces = std::max(0, braces - 1);
            if (braces == 0)
                outerStart = i + 1;
        } else if (c[i] == u';' && braces == 0) {
            outerStart = i + 1;
        } else if (c[i] == u'{' && ++braces > kMaxSelectorNesting) {
            qsizetype k = i + 1;
            for (; k < n && braces > 0; ++k) {
                const qsizetype t = SkipCssToken(css, k);
                if (t != k)
                    k = t;
                else if (c[k] == u'{')
                    ++braces;
                else if (c[k] == u'}')
                    --braces;
            }
            out += QStringView(css).mid(copied, outerStart - copied);
            copied = std::min(k, n);
            i = copied - 1;
            braces = 0;
            outerStart = copied;
        }
    }
    if (copied == 0)
        return css;
    if (copied < n)
        out += QStringView(css).mid(copied);
    return out;
}

// The text with what each match's group (the whole match unless the answer names another)
// stands for replaced by the answer for that match; a null answer leaves the match as it is.
QString ReplaceMatches(const QString& text, const QRegularExpression& re,
                       const std::function<QString(const QRegularExpressionMatch&, int& Group)>& With)
{
    QString out;
    qsizetype copied = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int group = 0;
        const QString with = With(m, group);
        if (with.isNull())
            continue;
        out += QStringView(text).mid(copied, m.capturedStart(group) - copied);
        out += with;
        copied = m.capturedEnd(group);
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The relative addresses of a sheet, its url() values and @import strings, made absolute
// against the sheet's own address: the layout engine reads every one against the page's.
QString AbsoluteCssUrls(const QString& css, const QString& base)
{
    if (base.isEmpty()
        || (!css.contains(u"url(", Qt::CaseInsensitive) && !css.contains(u"@import", Qt::CaseInsensitive)))
        return css;
    static const QRegularExpression address(
        QStringLiteral("url\\(\\s*(['\"]?)([^'\")]*)\\1\\s*\\)|@import\\s+(['\"])([^'\"]*)\\3"),
        QRegularExpression::CaseInsensitiveOption);
    const QUrl baseUrl(base);
    return ReplaceMatches(css, address, [&](const QRegularExpressionMatch& m, int& group) -> QString {
        group = m.capturedStart(2) >= 0 ? 2 : 4;
        const QString href = m.captured(group).trimmed();
        if (href.isEmpty() || href.startsWith(u'#') || href.startsWith(u"data:", Qt::CaseInsensitive))
            return QString();
        const QString absolute = Document::resolveUrl(baseUrl, href);
        return absolute.isNull() ? QStringLiteral("") : absolute;
    });
}

// Style sheet text without the rules whose selectors nest deeper than the bound.
QString BoundSelectors(const QString& text)
{
    const QString css = BoundBlocks(text);
    const qsizetype n = css.size();
    const QChar* c = css.constData();
    QString out;
    qsizetype copied = 0;
    qsizetype start = 0; // of the statement being read
    int depth = 0, deepest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = c[i];
        if (const qsizetype e = SkipCssToken(css, i); e != i) {
            i = e;
        } else if (ch == u'(') {
            deepest = std::max(deepest, ++depth);
        } else if (ch == u')') {
            depth = std::max(0, depth - 1);
        } else if (ch == u';' || ch == u'}') {
            start = i + 1;
            depth = deepest = 0;
        } else if (ch == u'{') {
            if (deepest > kMaxSelectorNesting) {
                // The rule goes, its block with it.
                int braces = 1;
                qsizetype e = i + 1;
                for (; e < n && braces > 0; ++e)
                    braces += c[e] == u'{' ? 1 : (c[e] == u'}' ? -1 : 0);
                out += QStringView(css).mid(copied, start - copied);
                copied = e;
                i = e - 1;
            }
            start = i + 1;
            depth = deepest = 0;
        }
    }
    if (copied == 0)
        return css;
    if (copied < n)
        out += QStringView(css).mid(copied);
    return out;
}

// Lengths in "ex", which the layout engine takes for 0, in "em" at the half that
// browsers take for the x-height when the font does not give it.
QString ExAsEm(const QString& css)
{
    if (!css.contains(u"ex", Qt::CaseInsensitive))
        return css;
    static const QRegularExpression ex(QStringLiteral("(?<![\\w.-])(\\d*\\.?\\d+)ex(?![\\w-])"),
                                       QRegularExpression::CaseInsensitiveOption);
    return ReplaceMatches(css, ex, [](const QRegularExpressionMatch& m, int&) -> QString {
        return QString::number(m.captured(1).toDouble() / 2, 'g', 6) + u"em";
    });
}

// Sticky boxes as relative ones: the layout engine knows no sticky position and takes
// such a box for a fixed one, which it then lays out off the page. A sticky box stands
// where the flow puts it until the page is scrolled past it, as a relative one does.
QString StickyAsRelative(const QString& css)
{
    if (!css.contains(u"sticky", Qt::CaseInsensitive))
        return css;
    static const QRegularExpression sticky(QStringLiteral("(position\\s*:\\s*)(?:-webkit-)?sticky(?![\\w-])"),
                                           QRegularExpression::CaseInsensitiveOption);
    return QString(css).replace(sticky, QStringLiteral("\\1relative"));
}

// The relative font sizes as the factors browsers take for them: the engine gives
// "smaller" and "larger" the page's default size, whatever the size around them.
QString RelativeFontSizes(const QString& css)
{
    if (!css.contains(u"smaller", Qt::CaseInsensitive) && !css.contains(u"larger", Qt::CaseInsensitive))
        return css;
    static const QRegularExpression relative(QStringLiteral("(font-size\\s*:\\s*)(smaller|larger)(?![\\w-])"),
                                             QRegularExpression::CaseInsensitiveOption);
    return ReplaceMatches(css, relative, [](const QRegularExpressionMatch& m, int& group) -> QString {
        group = 2;
        return m.captured(2).compare(u"smaller", Qt::CaseInsensitive) == 0 ? u"83.333%"_qs : u"120%"_qs;
    });
}

// Declarations as the layout engine is to read them: in units and values it knows.
QString ValuesForLayout(const QString& css) { return RelativeFontSizes(StickyAsRelative(ExAsEm(css))); }

// A sheet as the layout engine is to read it: with its own addresses, its lengths in units
// the engine knows and its selectors bounded.
QString SheetForLayout(const QString& css, const QString& base)
{
    return BoundSelectors(ValuesForLayout(AbsoluteCssUrls(css, base)));
}

bool IsHeading(const QString& tag)
{
    return tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6';
}

// Presentational attributes that the layout engine does not read itself, as the
// declarations browsers give them (below every style sheet).
void AddHints(litehtml::style& style, const litehtml::element* el, const litehtml::string_map& attrs)
{
    auto attr = [&](const char* name) -> const char* {
        auto it = attrs.find(name);
        return it == attrs.end() ? nullptr : it->second.c_str();
    };
    auto add = [&](const char* property, const QString& value) {
        if (!value.isEmpty())
            style.add_property(property, value.toUtf8().constData(), nullptr, false, el);
    };
    const QString tag = FromLh(el->get_tagName()).toLower();
    if (tag == u"img") {
        const QString align = FromLh(attr("align")).trimmed().toLower();
        if (align == u"left" || align == u"right")
            add("float", align);
        else if (align == u"middle" || align == u"absmiddle" || align == u"center")
            add("vertical-align", QStringLiteral("middle"));
        else if (align == u"top" || align == u"texttop")
            add("vertical-align", QStringLiteral("top"));
        else if (align == u"bottom" || align == u"baseline" || align == u"absbottom")
            add("vertical-align", QStringLiteral("baseline"));
        const QString h = LengthHint(attr("hspace")), v = LengthHint(attr("vspace"));
        add("margin-left", h);
        add("margin-right", h);
        add("margin-top", v);
        add("margin-bottom", v);
    } else if (tag == u"td" || tag == u"th") {
        if (attr("nowrap"))
            add("white-space", QStringLiteral("nowrap"));
        add("height", LengthHint(attr("height")));
    } else if (tag == u"table") {
        add("height", LengthHint(attr("height")));
    } else if (tag == u"br") {
        const QString clear = FromLh(attr("clear")).trimmed().toLower();
        if (clear == u"left" || clear == u"right" || clear == u"both")
            add("clear", clear);
        else if (clear == u"all")
            add("clear", QStringLiteral("both"));
    } else if (tag == u"hr") {
        add("width", LengthHint(attr("width")));
    } else if (IsHeading(tag)) {
        const QString align = FromLh(attr("align")).trimmed().toLower();
        if (align == u"left" || align == u"right" || align == u"center" || align == u"justify")
            add("text-align", align);
    }
}

// The layout engine throws on what it cannot take (std::bad_alloc, std::length_error on
// figures from a hostile page): the page is then left without a layout, never the
// program.
template <class F>
bool Guarded(const QString& page, const char* what, F&& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        qWarning("page engine: %s of %s failed: %s", what, qUtf8Printable(page), e.what());
    } catch (...) {
        qWarning("page engine: %s of %s failed", what, qUtf8Printable(page));
    }
    return false;
}

// An element of the layout engine with the hints of its attributes (as they are when
// its styles are parsed, after a write too).
template <class Base>
class Hinted : public Base {
public:
    explicit Hinted(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}
    void parse_attributes() override
    {
        AddHints(this->m_style, this, this->m_attrs);
        Base::parse_attributes();
    }
};


QColor ToColor(const litehtml::web_color& c) { return QColor(c.red, c.green, c.blue, c.alpha); }

QRect ToRect(const litehtml::position& p) { return QRect(p.x, p.y, p.width, p.height); }

// The layout engine matches an element's selectors once, when it is made; to match them
// again after a write, what it keeps of the last match is reached here.
struct TagState : litehtml::html_tag {
    static auto UsedStyles() { return &TagState::m_used_styles; }
    static auto OwnStyle() { return &TagState::m_style; }
    static auto Attributes() { return &TagState::m_attrs; }
    static auto Children() { return &TagState::m_children; }
    static auto PseudoClasses() { return &TagState::m_pseudo_classes; }
    static auto FloatsLeft() { return &TagState::m_floats_left; }
    static auto FloatsRight() { return &TagState::m_floats_right; }
    static auto Display() { return &TagState::m_display; }
    static auto Float() { return &TagState::m_float; }
    static auto VerticalAlign() { return &TagState::m_vertical_align; }
    static auto Overflow() { return &TagState::m_overflow; }
    static auto Margins() { return &TagState::m_margins; }
    static auto Paddings() { return &TagState::m_padding; }
    static auto Borders() { return &TagState::m_borders; }
};

// What a layout gave each box of a page, in the order of the tree. Matching its selectors
// again gives a box the lengths of its style alone (percentages of nothing, auto margins of
// none): a restyle that moves nothing puts back what the layout gave it.
struct LaidBox {
    litehtml::element* el;
    litehtml::position pos;
    litehtml::margins margins, padding, borders;
};

void TakeBoxes(litehtml::element* root, std::vector<LaidBox>& out)
{
    out.clear();
    std::vector<litehtml::element*> todo{root};
    while (!todo.empty()) {
        litehtml::element* el = todo.back();
        todo.pop_back();
        out.push_back({el, el->get_position(), el->*TagState::Margins(), el->*TagState::Paddings(),
                       el->*TagState::Borders()});
        if (!el->get_children_count())
            continue;
        if (auto* tag = dynamic_cast<litehtml::html_tag*>(el)) {
            // Words and spaces have no box lengths of their own and are never made anew
            // but with the element that holds them.
            const auto& kids = tag->*TagState::Children();
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if ((*it)->get_display() != litehtml::display_inline_text)
                    todo.push_back(it->get());
        } else {
            for (size_t i = el->get_children_count(); i-- > 0;)
                todo.push_back(el->get_child(int(i)).get());
        }
    }
}

// Puts back the boxes taken before a restyle; false (and nothing put back) when the tree
// is no longer the one laid out: an element made anew (the ::before and ::after boxes are)
// has never been laid out.
bool PutBackBoxes(litehtml::element* root, const std::vector<LaidBox>& boxes, std::vector<LaidBox>& now)
{
    TakeBoxes(root, now);
    if (now.size() != boxes.size())
        return false;
    for (size_t i = 0; i < now.size(); ++i) {
        const litehtml::position &a = now[i].pos, &b = boxes[i].pos;
        if (now[i].el != boxes[i].el || a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height)
            return false;
    }
    for (const LaidBox& b : boxes) {
        b.el->*TagState::Margins() = b.margins;
        b.el->*TagState::Paddings() = b.padding;
        b.el->*TagState::Borders() = b.borders;
    }
    return true;
}

// The layout engine knows no flexible or grid boxes and takes such a display for inline,
// which breaks every block of a page built of them. They are laid out as blocks (inline
// blocks), and the items of a flexible row side by side as floats in the row's direction,
// inside the row's box: a float takes percentages of its row's width and keeps its negative
// margins (a side bar that a margin of -100% pulls over the start of its row). The white
// space between a row's items, which a flexible box drops, goes into Dropped (kept alive
// there, as words may still point at it): as text it would open a line below a float that
// fills the row, and every float after it would go down there. Run after every matching
// of styles below From.
void LayOutUnknownDisplays(litehtml::element* From, std::vector<litehtml::element::ptr>* Dropped)
{
    std::vector<litehtml::element*> stack{From};
    while (!stack.empty()) {
        litehtml::element* x = stack.back();
        stack.pop_back();
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
            stack.push_back(x->get_child(int(i)).get());
        auto* tag = dynamic_cast<litehtml::html_tag*>(x);
        if (!tag || !tag->get_tagName()[0])
            continue;
        // A box that clips or scrolls along one axis only clips: the engine reads only the
        // shorthand, and lets a side bar's long lines run over the page beside it.
        if (tag->*TagState::Overflow() == litehtml::overflow_visible)
            for (const char* axis : {"overflow-x", "overflow-y"})
                if (const litehtml::tchar_t* v = tag->get_style_property(axis, false, nullptr);
                    v && std::strcmp(v, "visible") != 0 && std::strcmp(v, "inherit") != 0)
                    tag->*TagState::Overflow() = litehtml::overflow_hidden;
        const litehtml::tchar_t* raw = tag->get_style_property(_t("display"), false, _t(""));
        const std::string display = raw ? raw : "";
        const bool flex = display == "flex" || display == "inline-flex";
        if (flex || display == "grid" || display == "flow-root")
            tag->*TagState::Display() = litehtml::display_block;
        else if (display == "inline-grid")
            tag->*TagState::Display() = litehtml::display_inline_block;
        if (display == "inline-flex")
            tag->*TagState::Display() = litehtml::display_inline_block;
        const litehtml::tchar_t* direction = tag->get_style_property(_t("flex-direction"), false, _t("row"));
        if (!flex || (direction && std::strncmp(direction, "column", 6) == 0))
            continue;
        const bool reversed = direction && std::strcmp(direction, "row-reverse") == 0;
        for (size_t i = x->get_children_count(); i-- > 0;) {
            litehtml::element::ptr child = x->get_child(int(i));
            if (child->is_white_space() && dynamic_cast<litehtml::el_text*>(child.get()) && x->removeChild(child))
                Dropped->push_back(std::move(child));
        }
        bool floats = false;
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i) {
            auto* item = dynamic_cast<litehtml::html_tag*>(x->get_child(int(i)).get());
            if (!item || !item->get_tagName()[0] || item->get_element_position() == litehtml::element_position_absolute
                || item->get_element_position() == litehtml::element_position_fixed)
                continue;
            auto& shown = item->*TagState::Display();
            if (shown == litehtml::display_none)
                continue;
            if (shown == litehtml::display_inline || shown == litehtml::display_list_item)
                shown = litehtml::display_block;
            else if (shown == litehtml::display_inline_table)
                shown = litehtml::display_table;
            item->*TagState::Float() = reversed ? litehtml::float_right : litehtml::float_left;
            floats = true;
        }
        // The row holds its floats: the content after it starts below them.
        if (floats && tag->*TagState::Overflow() == litehtml::overflow_visible)
            tag->*TagState::Overflow() = litehtml::overflow_hidden;
    }
}

// Every node below an element (the element itself left out), in document order.
template <class F>
void ForEachBelow(const Element* e, F&& f)
{
    WalkTree(e, [&](const Node* n) {
        if (n != e)
            f(n);
        return n->isElement();
    }, [](const Node*) {});
}

// The computed properties that decide where a subtree's boxes go, element by element;
// false when the subtree is too large to compare or holds generated content, which the
// layout engine makes anew when it matches selectors.
bool FlowSnapshot(litehtml::element* top, std::vector<std::string>* out)
{
    static const char* const props[] = {"display", "position", "float", "clear", "width", "height", "min-width",
        "min-height", "max-width", "max-height", "margin-left", "margin-right", "margin-top", "margin-bottom",
        "padding-left", "padding-right", "padding-top", "padding-bottom", "border-left-width", "border-right-width",
        "border-top-width", "border-bottom-width", "border-left-style", "border-right-style", "border-top-style",
        "border-bottom-style", "font-family", "font-size", "font-weight", "font-style", "font-variant", "text-decoration",
        "line-height", "white-space", "text-align", "vertical-align", "text-indent", "text-transform", "letter-spacing",
        "word-spacing", "list-style-type", "list-style-position", "list-style-image", "left", "top", "right", "bottom",
        "overflow", "box-sizing", "border-collapse", "border-spacing", "table-layout", "content", "z-index"};
    out->clear();
    std::vector<litehtml::element*> stack{top};
    while (!stack.empty()) {
        litehtml::element* x = stack.back();
        stack.pop_back();
        const char* tag = x->get_tagName();
        if (tag && tag[0] == ':')
            return false;
        if (out->size() > 300 * std::size(props))
            return false;
        if (dynamic_cast<litehtml::html_tag*>(x))
            for (const char* p : props) {
                const char* v = x->get_style_property(p, false, nullptr);
                out->emplace_back(v ? v : "\x01");
            }
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
            stack.push_back(x->get_child(int(i)).get());
    }
    return true;
}

// Elements whose markup only a table holds.
bool InsideTableOnly(const QString& t)
{
    return t == u"tbody" || t == u"thead" || t == u"tfoot" || t == u"tr" || t == u"td" || t == u"th"
        || t == u"caption" || t == u"colgroup" || t == u"col";
}

// The tables an element lies in.
int TablesAround(const Element* e)
{
    int n = 0;
    for (const Element* a = e->parentElement(); a; a = a->parentElement())
        n += a->localName() == u"table";
    return n;
}

struct FontEntry {
    QFont font;
    QFontMetrics metrics{QFont()};
    QHash<QByteArray, int> widths;
};

struct Word {
    litehtml::element* el = nullptr;
    int textIndex = -1;  // emitted text node, or -1 when unmatched
    int dataStart = 0;   // in the text node's data (UTF-16)
    int dataLen = 0;
    bool space = false;
    mutable QRect rect;      // read on demand after each render
    mutable quint64 stamp = 0;
};

struct ElementInfo {
    litehtml::element* el = nullptr;
    QRect border;      // computed after layout
    bool hasBox = false;
    QList<QRect> lines;
    quint64 stamp = 0; // the render the box was read after
};

} // namespace

namespace {

// Inline SVG pictures, which the layout engine does not draw (it laid out their text as the
// page's words): each is painted here into a picture that stands in its place as an image.
// What documentation pages draw with it is covered: paths, polygons and lines, rectangles,
// circles and ellipses, and text, with fill and stroke from attributes or the style
// attribute, inherited through groups.
namespace svg {

struct Paint {
    QColor fill = Qt::black;
    QString fillGradient; // the id of a gradient the fill refers to (url(#id)), drawn as such
    QColor stroke; // invalid: none
    double strokeWidth = 1;
    double fontSize = 16;
    bool bold = false;
    bool italic = false;
    QString family = QStringLiteral("DejaVu Sans");
    QString anchor = QStringLiteral("start");
    QString baseline;
};

// A colour as SVG writes it; invalid for "none" and what does not parse.
QColor ColorOf(const QString& text, const QColor& current)
{
    const QString v = text.trimmed().toLower();
    if (v.isEmpty() || v == u"none" || v == u"transparent")
        return QColor();
    if (v == u"currentcolor")
        return current;
    if (v.startsWith(u"rgb")) {
        const qsizetype open = v.indexOf(u'('), close = v.indexOf(u')');
        if (open < 0 || close < open)
            return QColor();
        const QStringList parts = v.mid(open + 1, close - open - 1).split(u',');
        if (parts.size() < 3)
            return QColor();
        int c[3];
        for (int i = 0; i < 3; ++i) {
            QString p = parts[i].trimmed();
            const bool percent = p.endsWith(u'%');
            const double n = (percent ? p.chopped(1) : p).toDouble();
            c[i] = std::clamp(int(std::lround(percent ? n * 2.55 : n)), 0, 255);
        }
        QColor color(c[0], c[1], c[2]);
        if (parts.size() > 3)
            color.setAlphaF(float(std::clamp(parts[3].trimmed().toDouble(), 0.0, 1.0)));
        return color;
    }
    QColor color = QColor::fromString(v);
    return color.isValid() ? color : QColor();
}

// The numbers of a list ("10,20 30 -4.5e1"), in order.
std::vector<double> Numbers(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    std::vector<double> out;
    for (auto it = number.globalMatch(text); it.hasNext();)
        out.push_back(it.next().captured(0).toDouble());
    return out;
}

double Length(const Element* e, const char* name, double fallback = 0)
{
    const std::vector<double> n = Numbers(e->getAttribute(QString::fromLatin1(name)));
    return n.empty() ? fallback : n.front();
}

// The points of an elliptical arc from P to Q (P left out), as SVG gives it: radii, the
// x axis's rotation in degrees and the two flags.
void AddArc(QPainterPath& path, QPointF p, double rx, double ry, double degrees, bool large, bool sweep, QPointF q)
{
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx < 1e-9 || ry < 1e-9 || p == q) {
        path.lineTo(q);
        return;
    }
    const double phi = degrees * M_PI / 180, cphi = std::cos(phi), sphi = std::sin(phi);
    const double dx = (p.x() - q.x()) / 2, dy = (p.y() - q.y()) / 2;
    const double x1 = cphi * dx + sphi * dy, y1 = -sphi * dx + cphi * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    const double coef = (large != sweep ? 1 : -1) * std::sqrt(std::max(0.0, den > 0 ? num / den : 0));
    const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    const double cx = cphi * cx1 - sphi * cy1 + (p.x() + q.x()) / 2;
    const double cy = sphi * cx1 + cphi * cy1 + (p.y() + q.y()) / 2;
    const double start = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    double delta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - start;
    if (sweep && delta < 0)
        delta += 2 * M_PI;
    else if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    const int steps = std::clamp(int(std::ceil(std::abs(delta) / (M_PI / 32))), 1, 256);
    for (int i = 1; i <= steps; ++i) {
        const double t = start + delta * i / steps;
        const double ex = rx * std::cos(t), ey = ry * std::sin(t);
        path.lineTo(i == steps ? q : QPointF(cphi * ex - sphi * ey + cx, sphi * ex + cphi * ey + cy));
    }
}

// A path's data ("M10,20L30,40A5 5 0 0 1 40 50Z") as a painter path.
QPainterPath PathOf(const QString& d)
{
    static const QRegularExpression token(
        QStringLiteral("([MmLlHhVvCcSsQqTtAaZz])|([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
    QPainterPath path;
    QChar command;
    std::vector<double> args;
    QPointF at, start, control; // current point, subpath start, last control point
    QChar last;
    auto arity = [](QChar c) {
        switch (c.toLower().unicode()) {
        case 'm': case 'l': case 't': return 2;
        case 'h': case 'v': return 1;
        case 'c': return 6;
        case 's': case 'q': return 4;
        case 'a': return 7;
        default: return 0;
        }
    };
    auto run = [&](QChar c, const double* a) {
        const bool rel = c.isLower();
        const QPointF o = rel ? at : QPointF(0, 0);
        const QChar lower = c.toLower();
        if (lower == u'm') {
            at = o + QPointF(a[0], a[1]);
            path.moveTo(at);
            start = at;
        } else if (lower == u'l') {
            at = o + QPointF(a[0], a[1]);
            path.lineTo(at);
        } else if (lower == u'h') {
            at.setX((rel ? at.x() : 0) + a[0]);
            path.lineTo(at);
        } else if (lower == u'v') {
            at.setY((rel ? at.y() : 0) + a[0]);
            path.lineTo(at);
        } else if (lower == u'c' || lower == u's') {
            QPointF c1 = lower == u's' ? (QStringView(u"CcSs").contains(last) ? 2 * at - control : at) : o + QPointF(a[0], a[1]);
            const int k = lower == u's' ? 0 : 2;
            const QPointF c2 = o + QPointF(a[k], a[k + 1]), end = o + QPointF(a[k + 2], a[k + 3]);
            path.cubicTo(c1, c2, end);
            control = c2;
            at = end;
        } else if (lower == u'q' || lower == u't') {
            const QPointF c1 = lower == u't' ? (QStringView(u"QqTt").contains(last) ? 2 * at - control : at)
                                             : o + QPointF(a[0], a[1]);
            const int k = lower == u't' ? 0 : 2;
            const QPointF end = o + QPointF(a[k], a[k + 1]);
            path.quadTo(c1, end);
            control = c1;
            at = end;
        } else if (lower == u'a') {
            const QPointF end = o + QPointF(a[5], a[6]);
            AddArc(path, at, a[0], a[1], a[2], a[3] != 0, a[4] != 0, end);
            at = end;
        }
        last = c;
    };
    for (auto it = token.globalMatch(d); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(1) >= 0) {
            command = m.captured(1)[0];
            args.clear();
            if (command.toLower() == u'z') {
                path.closeSubpath();
                at = start;
                last = command;
            }
            continue;
        }
        if (arity(command) == 0)
            continue;
        args.push_back(m.captured(2).toDouble());
        if (int(args.size()) == arity(command)) {
            run(command, args.data());
            args.clear();
            // Pairs after a move are lines.
            if (command == u'M')
                command = u'L';
            else if (command == u'm')
                command = u'l';
        }
    }
    return path;
}

// The presentation of an element: its attributes, then its style attribute, over what it
// inherits.
Paint PaintOf(const Element* e, Paint p)
{
    QList<std::pair<QString, QString>> props;
    for (const char* name : {"fill", "stroke", "stroke-width", "font-size", "font-weight", "font-style", "font-family",
                             "text-anchor", "dominant-baseline"})
        if (e->hasAttribute(QString::fromLatin1(name)))
            props.append({QString::fromLatin1(name), e->getAttribute(QString::fromLatin1(name))});
    for (const QString& decl : e->getAttribute(QStringLiteral("style")).split(u';')) {
        const qsizetype colon = decl.indexOf(u':');
        if (colon > 0)
            props.append({decl.left(colon).trimmed().toLower(), decl.mid(colon + 1).trimmed()});
    }
    for (const auto& [name, value] : props) {
        if (name == u"fill") {
            static const QRegularExpression reference(QStringLiteral("^url\\(\\s*['\"]?#([^'\")\\s]+)"));
            const QRegularExpressionMatch m = reference.match(value.trimmed());
            p.fillGradient = m.hasMatch() ? m.captured(1) : QString();
            p.fill = m.hasMatch() ? QColor(Qt::black) : ColorOf(value, p.fill);
        }
        else if (name == u"stroke")
            p.stroke = ColorOf(value, p.stroke);
        else if (name == u"stroke-width") {
            const std::vector<double> n = Numbers(value);
            if (!n.empty())
                p.strokeWidth = std::clamp(n.front(), 0.0, 1000.0);
        } else if (name == u"font-size") {
            const std::vector<double> n = Numbers(value);
            if (!n.empty() && n.front() > 0)
                p.fontSize = std::min(n.front(), 1000.0);
        } else if (name == u"font-weight")
            p.bold = value == u"bold" || value == u"bolder" || value.toInt() >= 600;
        else if (name == u"font-style")
            p.italic = value == u"italic" || value == u"oblique";
        else if (name == u"font-family")
            p.family = value;
        else if (name == u"text-anchor")
            p.anchor = value;
        else if (name == u"dominant-baseline")
            p.baseline = value;
    }
    return p;
}

QString TextOf(const Node* n)
{
    QString t;
    WalkTree(n, [&](const Node* k) {
        if (k->nodeType() == NodeType::Text)
            t += k->data();
        return k->isElement();
    }, [](const Node*) {});
    return t.simplified();
}

// An element's transform attribute ("rotate(-90 667,285) translate(4)") as a matrix.
QTransform TransformOf(const Element* e)
{
    static const QRegularExpression step(QStringLiteral("(matrix|translate|scale|rotate|skewX|skewY)\\s*\\(([^)]*)\\)"));
    QTransform t;
    for (auto it = step.globalMatch(e->getAttribute(QStringLiteral("transform"))); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const std::vector<double> a = Numbers(m.captured(2));
        QTransform s;
        if (name == u"matrix" && a.size() == 6)
            s = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        else if (name == u"translate" && !a.empty())
            s.translate(a[0], a.size() > 1 ? a[1] : 0);
        else if (name == u"scale" && !a.empty())
            s.scale(a[0], a.size() > 1 ? a[1] : a[0]);
        else if (name == u"rotate" && !a.empty()) {
            const double cx = a.size() > 2 ? a[1] : 0, cy = a.size() > 2 ? a[2] : 0;
            s.translate(cx, cy);
            s.rotate(a[0]);
            s.translate(-cx, -cy);
        } else if (name == u"skewX" && !a.empty())
            s.shear(std::tan(a[0] * M_PI / 180), 0);
        else if (name == u"skewY" && !a.empty())
            s.shear(0, std::tan(a[0] * M_PI / 180));
        t = s * t;
    }
    return t;
}

// The brush of a linear or radial gradient of the picture by its id, for a shape of the
// given bounds; a plain brush of the first stop's colour for what is not covered.
using Gradients = QHash<QString, const Element*>;

QBrush GradientBrush(const Gradients& gradients, const QString& id, const QRectF& bounds)
{
    const Element* g = gradients.value(id);
    if (!g)
        return QBrush();
    QGradientStops stops;
    for (const Node* k : g->childNodes()) {
        const Element* stop = k->asElement();
        if (!stop || stop->localName() != u"stop")
            continue;
        QString color = stop->getAttribute(QStringLiteral("stop-color"));
        double opacity = stop->hasAttribute(QStringLiteral("stop-opacity")) ? Length(stop, "stop-opacity", 1) : 1;
        for (const QString& decl : stop->getAttribute(QStringLiteral("style")).split(u';')) {
            const QString name = decl.section(u':', 0, 0).trimmed(), value = decl.section(u':', 1).trimmed();
            if (name == u"stop-color")
                color = value;
            else if (name == u"stop-opacity")
                opacity = value.toDouble();
        }
        QString offset = stop->getAttribute(QStringLiteral("offset")).trimmed();
        double at = offset.endsWith(u'%') ? offset.chopped(1).toDouble() / 100 : offset.toDouble();
        QColor c = ColorOf(color.isEmpty() ? u"black"_qs : color, Qt::black);
        if (!c.isValid())
            c = Qt::transparent;
        c.setAlphaF(float(c.alphaF() * std::clamp(opacity, 0.0, 1.0)));
        stops.append({std::clamp(at, stops.isEmpty() ? 0.0 : stops.back().first, 1.0), c});
    }
    if (stops.isEmpty())
        return QBrush();
    const bool userSpace = g->getAttribute(QStringLiteral("gradientUnits")) == u"userSpaceOnUse";
    const auto point = [&](const char* x, const char* y, double dx, double dy) {
        const auto value = [&](const char* name, double fallback, double extent, double origin) {
            const QString v = g->getAttribute(QString::fromLatin1(name)).trimmed();
            if (v.isEmpty())
                return userSpace ? origin + fallback * extent : origin + fallback * extent;
            const double n = v.endsWith(u'%') ? v.chopped(1).toDouble() / 100 : v.toDouble();
            return userSpace && !v.endsWith(u'%') ? n : origin + n * extent;
        };
        return QPointF(value(x, dx, bounds.width(), bounds.left()), value(y, dy, bounds.height(), bounds.top()));
    };
    if (g->localName() == u"lineargradient") {
        QLinearGradient gradient(point("x1", "y1", 0, 0), point("x2", "y2", 1, 0));
        gradient.setStops(stops);
        return QBrush(gradient);
    }
    if (g->localName() == u"radialgradient") {
        const QPointF c = point("cx", "cy", 0.5, 0.5);
        const double r = Length(g, "r", 0.5) * (userSpace && g->hasAttribute(QStringLiteral("r")) ? 1 : bounds.width());
        QRadialGradient gradient(c, r);
        gradient.setStops(stops);
        return QBrush(gradient);
    }
    return QBrush(stops.front().second);
}

void Draw(QPainter& painter, const Gradients& gradients, const Element* e, const Paint& inherited, int depth)
{
    if (depth > 64)
        return;
    const QString tag = e->localName();
    if (tag == u"defs" || tag == u"style" || tag == u"title" || tag == u"desc" || tag == u"metadata"
        || tag == u"clippath" || tag == u"mask" || tag == u"symbol" || tag == u"marker")
        return;
    const QString display = e->getAttribute(QStringLiteral("display"));
    if (display == u"none" || e->getAttribute(QStringLiteral("style")).contains(u"display:none"))
        return;
    const Paint p = PaintOf(e, inherited);
    painter.save();
    if (e->hasAttribute(QStringLiteral("transform")))
        painter.setTransform(TransformOf(e), true);
    struct Restore {
        QPainter& painter;
        ~Restore() { painter.restore(); }
    } restore{painter};
    const auto shape = [&](const QPainterPath& path) {
        if (!p.fillGradient.isEmpty())
            painter.fillPath(path, GradientBrush(gradients, p.fillGradient, path.boundingRect()));
        else if (p.fill.isValid())
            painter.fillPath(path, p.fill);
        if (p.stroke.isValid() && p.strokeWidth > 0) {
            QPen pen(p.stroke, p.strokeWidth);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.strokePath(path, pen);
        }
    };
    if (tag == u"path") {
        shape(PathOf(e->getAttribute(QStringLiteral("d"))));
    } else if (tag == u"polygon" || tag == u"polyline" || tag == u"line") {
        std::vector<double> n = tag == u"line"
                                    ? std::vector<double>{Length(e, "x1"), Length(e, "y1"), Length(e, "x2"), Length(e, "y2")}
                                    : Numbers(e->getAttribute(QStringLiteral("points")));
        QPainterPath path;
        for (size_t i = 0; i + 1 < n.size(); i += 2)
            i == 0 ? path.moveTo(n[i], n[i + 1]) : path.lineTo(n[i], n[i + 1]);
        if (tag == u"polygon")
            path.closeSubpath();
        Paint line = p;
        if (tag != u"polygon")
            line.fill = tag == u"line" ? QColor() : line.fill;
        if (line.fill.isValid() && tag != u"line")
            painter.fillPath(path, line.fill);
        if (p.stroke.isValid() && p.strokeWidth > 0)
            painter.strokePath(path, QPen(p.stroke, p.strokeWidth));
    } else if (tag == u"rect") {
        QPainterPath path;
        const double rx = Length(e, "rx", Length(e, "ry")), ry = Length(e, "ry", rx);
        path.addRoundedRect(QRectF(Length(e, "x"), Length(e, "y"), Length(e, "width"), Length(e, "height")), rx, ry);
        shape(path);
    } else if (tag == u"circle" || tag == u"ellipse") {
        const double rx = tag == u"circle" ? Length(e, "r") : Length(e, "rx");
        const double ry = tag == u"circle" ? rx : Length(e, "ry");
        QPainterPath path;
        path.addEllipse(QPointF(Length(e, "cx"), Length(e, "cy")), rx, ry);
        shape(path);
    } else if (tag == u"text") {
        const QString text = TextOf(e);
        if (text.isEmpty() || !p.fill.isValid())
            return;
        QFont font;
        font.setFamilies({p.family.split(u',').first().trimmed().remove(u'"').remove(u'\''), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(std::max(1, int(std::lround(p.fontSize))));
        font.setBold(p.bold);
        font.setItalic(p.italic);
        const QFontMetricsF m(font);
        double x = Length(e, "x"), y = Length(e, "y");
        const double width = m.horizontalAdvance(text);
        if (p.anchor == u"middle")
            x -= width / 2;
        else if (p.anchor == u"end")
            x -= width;
        if (p.baseline == u"central" || p.baseline == u"middle")
            y += (m.ascent() - m.descent()) / 2;
        else if (p.baseline == u"hanging" || p.baseline == u"text-before-edge")
            y += m.ascent();
        painter.setFont(font);
        painter.setPen(p.fill);
        painter.drawText(QPointF(x, y), text);
    } else if (tag == u"g" || tag == u"a" || tag == u"svg" || tag == u"switch") {
        for (const Node* k : e->childNodes())
            if (const Element* c = k->asElement())
                Draw(painter, gradients, c, p, depth + 1);
    }
}

// The size an inline picture is shown at before the page's styles: its width and height,
// else its view box's, else the browsers' 300 x 150.
QSizeF NaturalSize(const Element* e)
{
    const std::vector<double> box = Numbers(e->getAttribute(QStringLiteral("viewBox")));
    const bool hasBox = box.size() == 4 && box[2] > 0 && box[3] > 0;
    const auto absolute = [&](const char* name) {
        const QString v = e->getAttribute(QString::fromLatin1(name)).trimmed();
        return v.isEmpty() || v.endsWith(u'%') ? 0.0 : Length(e, name);
    };
    double w = absolute("width"), h = absolute("height");
    if (w <= 0 && h <= 0) {
        w = hasBox ? box[2] : 300;
        h = hasBox ? box[3] : 150;
    } else if (w <= 0) {
        w = hasBox ? h * box[2] / box[3] : 300;
    } else if (h <= 0) {
        h = hasBox ? w * box[3] / box[2] : 150;
    }
    return QSizeF(std::min(w, 4000.0), std::min(h, 4000.0));
}

// Pictures are drawn with at most this many pixels (scaled down to it; the page scales
// them up again), and a page's pictures take at most this many bytes together.
constexpr qint64 kMaxPicturePixels = 4 * 1024 * 1024;
constexpr qint64 kMaxPageSvgBytes = 128 * 1024 * 1024;

// The picture of an inline SVG element at its natural size (transparent where it draws
// nothing); *budget is what the page's pictures may still take, and a null picture comes
// once it is spent.
QImage Render(const Element* e, qint64* budget)
{
    QSizeF size = NaturalSize(e);
    const double pixels = std::ceil(size.width()) * std::ceil(size.height());
    if (pixels > kMaxPicturePixels)
        size *= std::sqrt(kMaxPicturePixels / pixels);
    const QSize whole(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    const qint64 bytes = qint64(whole.width()) * whole.height() * 4;
    if (bytes > *budget)
        return QImage();
    *budget -= bytes;
    Gradients gradients;
    WalkTree(e, [&](const Node* n) {
        if (const Element* g = n->asElement(); g && (g->localName() == u"lineargradient" || g->localName() == u"radialgradient"))
            gradients.insert(g->getAttribute(QStringLiteral("id")), g);
        return n->isElement();
    }, [](const Node*) {});
    QImage image(whole, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const std::vector<double> box = Numbers(e->getAttribute(QStringLiteral("viewBox")));
    if (box.size() == 4 && box[2] > 0 && box[3] > 0) {
        // Scaled evenly and centred, as preserveAspectRatio's default does.
        const double scale = std::min(size.width() / box[2], size.height() / box[3]);
        painter.translate((size.width() - box[2] * scale) / 2, (size.height() - box[3] * scale) / 2);
        painter.scale(scale, scale);
        painter.translate(-box[0], -box[1]);
    }
    for (const Node* k : e->childNodes())
        if (const Element* c = k->asElement())
            Draw(painter, gradients, c, Paint(), 1);
    return image;
}

} // namespace svg

} // namespace

namespace {

// The master sheet, parsed once for all the layouts of the process, which only read it.
litehtml::context& MasterContext()
{
    static litehtml::context* const shared = [] {
        auto* c = new litehtml::context;
        c->load_master_stylesheet(kMasterCss);
        return c;
    }();
    return *shared;
}

} // namespace

struct Layout::Impl : litehtml::document_container {
    // An attribute value as handed to the layout engine (BoundedValue), with the spans of a
    // table's cells bounded so that its grid stays within kMaxTableSlots.
    QString boundedValue(const Element* e, const QString& name, const QString& v);
    void boundTableSpans(const Element* table);
    std::unordered_map<const Element*, std::pair<int, int>> cellSpans; // colspan, rowspan
    std::unordered_set<const Element*> spannedTables;
    Document* doc;
    litehtml::context& context = MasterContext();
    std::shared_ptr<litehtml::document> lh;
    // Engine elements taken out of the engine's tree after the parse (LayOutUnknownDisplays).
    std::vector<litehtml::element::ptr> dropped;
    quint64 builtVersion = 0;
    int renderedWidth = -1;
    bool placeDue = false; // positioned boxes to be placed again at the rendered width
    // Written elements whose blocks are to be laid out again at the rendered width, and
    // the boxes that the engine elements handed over in place of laid-out ones had.
    std::vector<const Element*> reflow;
    struct BoxSides {
        litehtml::position pos;
        litehtml::margins margins, paddings, borders;
    };
    std::unordered_map<const litehtml::element*, BoxSides> replacedBoxes;
    QSize size;            // of the laid-out document
    bool geometryValid = false;
    quint64 stamp = 1;
    bool cut = false;
    const char* cutWhy = nullptr; // the first bound the page went past
    int builds = 0;
    // Inside a layout run: the programs that send to this one are answered meanwhile, and
    // what their handlers read of the layout waits for the run to end.
    int busy = 0;
    QElapsedTimer sinceAnswered;
    int fullBuilds = 0;
    int renders = 0;
    // How often the engine asked for the view's area in the last render (-1: none yet).
    mutable int clientReads = 0;
    int clientReadsAtRender = -1;

    std::vector<const Element*> emitted;          // by their mark
    std::vector<const Node*> texts;               // emitted text nodes
    std::unordered_map<const Element*, ElementInfo> info;
    std::unordered_map<const litehtml::element*, const Element*> owner;
    std::unordered_map<const Node*, int> textIndex;
    std::vector<Word> words;
    std::vector<std::pair<int, int>> textWords; // words of each emitted text node
    std::unordered_map<const Element*, QSize> zoomed; // image sizes under CSS zoom
    std::vector<std::unique_ptr<FontEntry>> fonts;
    QHash<QString, QImage> images;
    qint64 svgBudget = svg::kMaxPageSvgBytes; // what the page's SVG pictures may still take
    // While the whole page is marked up, its SVG pictures are drawn after, off the window
    // thread, from their markup: by their keys, in page order.
    bool deferSvgs = false;
    std::vector<std::pair<QString, QString>> pendingSvgs;
    QSet<QString> pendingSvgKeys;
    void drawPendingSvgs();
    QString cursor;
    QPainter* painter = nullptr;
    int clipDepth = 0;
    PaintCull cull; // what a paint leaves out
    // The page's own sheets, as the layout engine applied them, for matching again.
    std::unique_ptr<litehtml::css> pageCss;
    bool siblingSelectors = false;
    bool structuralSelectors = false; // pseudo-classes of the place among siblings (:first-child, ...)
    // What the page's :hover rules set: only what is painted (so a hover keeps every box
    // where it is), and of that whether one shows or hides a box.
    bool hoverPaintsOnly = false;
    bool hoverShows = false;
    // The boxes as the last layout gave them, taken at the first hover after it (a hover that
    // moves nothing puts them back as they were), and the layout they were taken after.
    std::vector<LaidBox> laidBoxes, boxesNow;
    std::tuple<quint64, int, int> laidFor{0, -1, -1}; // stamp, builds, renders
    std::vector<std::pair<QString, QString>> sheetTexts; // text, media, in page order
    qsizetype markupBytes = 0; // handed to the layout engine since the last build
    // For a first layout of the page's beginning: the markup stops past this much.
    qsizetype markupCap = -1;
    // That first layout, while the whole page is not laid out.
    std::unique_ptr<Impl> preview;
    int liveElements = 0;
    // A page's markup is written without its marks (an attribute on every element costs the
    // layout engine's parser and styles): they are put on the parsed tree afterwards,
    // matched to what was written by the parent and the tag of each element.
    bool marksWritten = true;
    std::vector<int> markParent;        // the mark of the element's parent, -1 for none
    std::vector<const char*> markTag;   // the tag written when it is not the element's own

    explicit Impl(Document* d) : doc(d) {}
    ~Impl() { lh.reset(); }

    void answerSends();
    // The view's size as the layout engine sees it: on a worker, the one it was started
    // with (the window thread may change the document's meanwhile).
    QSize workerViewport;
    QSize viewportNow() const { return internal::OnWorker() ? workerViewport : doc->viewport(); }
    // Runs a stretch of the layout engine off the window thread; meanwhile the layout
    // counts as busy: what a handler of a sent message reads of it waits for the run to
    // end, and nothing paints.
    // The size of the page's markup, for the worker to take only a page worth it.
    long long markupSize = -1;
    template <class F>
    void offThread(F&& work)
    {
        workerViewport = doc->viewport();
        ++busy;
        try {
            internal::RunOffWindowThread(work, markupSize);
        } catch (...) {
            --busy;
            throw;
        }
        --busy;
    }
    // --- building
    QString styleAttribute(const Element* e, int tables = -1) const;
    QString markup(bool marks = true);
    litehtml::document::ptr parsePage();
    bool markParsed(litehtml::element* root);
    bool emit(const Element* from, int depth0, QString& out);
    bool rebuild(const Element* parent);
    litehtml::element::ptr unstyledSubtree(const QByteArray& html, const std::string& mark);
    litehtml::element::ptr unstyledFromTree(const Element* top, size_t firstMark);
    bool ancestorMarkup(const Element* e, QString& open, QString& close, std::vector<QString>& tags);
    bool update(const std::vector<Document::PendingChange>& changes);
    bool restyle(const Element* e, bool* flowKept = nullptr);
    bool movesOnly(const Element* e, const std::vector<Document::PendingChange>& changes) const;
    void buildPageCss();
    bool moveHover(const std::function<bool(litehtml::position::vector&)>& move);
    void build();
    void mapTree(litehtml::element* from = nullptr, size_t firstText = 0);
    void applyZoom();
    void computeGeometry();
    // Leaves the page without a layout (after the engine failed on it).
    void drop();
    void render(int width);
    bool relayout();
    const QRect& rectOf(const Word& w);
    const ElementInfo* geometry(const Element* e);
    const QImage* image(const QString& src, const QString& baseurl);

    // --- container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override
    {
        auto f = std::make_unique<FontEntry>();
        QStringList families;
        for (QString fam : FromLh(faceName).split(u',')) {
            fam = fam.trimmed().remove(u'"').remove(u'\'');
            const QString l = fam.toLower();
            if (l == u"serif")
                fam = QStringLiteral("DejaVu Serif");
            else if (l == u"sans-serif")
                fam = QStringLiteral("DejaVu Sans");
            else if (l == u"monospace")
                fam = QStringLiteral("DejaVu Sans Mono");
            if (!fam.isEmpty())
                families << fam;
        }
        families << QStringLiteral("DejaVu Sans");
        f->font.setFamilies(families);
        f->font.setPixelSize(std::max(1, size));
        f->font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
        f->font.setItalic(italic == litehtml::fontStyleItalic);
        f->font.setUnderline(decoration & litehtml::font_decoration_underline);
        f->font.setStrikeOut(decoration & litehtml::font_decoration_linethrough);
        f->font.setOverline(decoration & litehtml::font_decoration_overline);
        f->font.setKerning(false);
        f->metrics = QFontMetrics(f->font);
        if (fm) {
            fm->ascent = f->metrics.ascent();
            fm->descent = f->metrics.descent();
            fm->height = f->metrics.height();
            fm->x_height = f->metrics.xHeight();
            fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration;
        }
        fonts.push_back(std::move(f));
        return litehtml::uint_ptr(fonts.back().get());
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override
    {
        answerSends();
        auto* f = reinterpret_cast<FontEntry*>(hFont);
        if (!f)
            return 0;
        const QByteArray key(text);
        auto it = f->widths.constFind(key);
        if (it != f->widths.constEnd())
            return *it;
        const int w = f->metrics.horizontalAdvance(QString::fromUtf8(key));
        if (f->widths.size() < 20000)
            f->widths.insert(key, w);
        return w;
    }
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont, litehtml::web_color color,
                   const litehtml::position& pos) override
    {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        auto* f = reinterpret_cast<FontEntry*>(hFont);
        if (!p || !f)
            return;
        p->setFont(f->font);
        p->setPen(ToColor(color));
        p->drawText(QPoint(pos.x, pos.y + f->metrics.ascent()), QString::fromUtf8(text));
    }
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override
    {
        const_cast<Impl*>(this)->answerSends();
        return 16;
    }
    const litehtml::tchar_t* get_default_font_name() const override { return "DejaVu Sans"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override
    {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        if (!p)
            return;
        const QRect r = ToRect(marker.pos);
        p->setPen(ToColor(marker.color));
        switch (marker.marker_type) {
        case litehtml::list_style_type_none:
            break;
        case litehtml::list_style_type_circle:
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(r);
            break;
        case litehtml::list_style_type_square:
            p->fillRect(r, ToColor(marker.color));
            break;
        case litehtml::list_style_type_disc:
            p->setBrush(ToColor(marker.color));
            p->drawEllipse(r);
            p->setBrush(Qt::NoBrush);
            break;
        default: {
            auto* f = reinterpret_cast<FontEntry*>(marker.font);
            const QString t = QString::number(std::max(1, marker.index)) + u'.';
            if (f)
                p->setFont(f->font);
            const QFontMetrics m(p->font());
            p->drawText(QPoint(r.right() - m.horizontalAdvance(t), r.bottom()), t);
            break;
        }
        }
    }
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override
    {
        internal::OnWindowThread([&] { image(FromLh(src), FromLh(baseurl)); });
    }
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override
    {
        internal::OnWindowThread([&] {
            if (const QImage* img = image(FromLh(src), FromLh(baseurl))) {
                sz.width = img->width();
                sz.height = img->height();
            } else {
                sz.width = sz.height = 0;
            }
        });
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override
    {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        if (!p)
            return;
        const QRect clip = ToRect(bg.clip_box);
        if (bg.color.alpha > 0)
            p->fillRect(clip, ToColor(bg.color));
        if (bg.image.empty())
            return;
        const QImage* img = image(FromLh(bg.image.c_str()), FromLh(bg.baseurl.c_str()));
        if (!img || img->isNull() || bg.image_size.width <= 0 || bg.image_size.height <= 0)
            return;
        const QRect first(bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height);
        p->save();
        p->setClipRect(clip, Qt::IntersectClip);
        if (bg.repeat == litehtml::background_repeat_no_repeat) {
            p->drawImage(first, *img);
        } else {
            const bool rx = bg.repeat != litehtml::background_repeat_repeat_y;
            const bool ry = bg.repeat != litehtml::background_repeat_repeat_x;
            const QImage scaled = img->size() == first.size() ? *img : img->scaled(first.size());
            int x0 = first.x(), y0 = first.y();
            if (rx) while (x0 > clip.left()) x0 -= first.width();
            if (ry) while (y0 > clip.top()) y0 -= first.height();
            for (int y = y0; y <= (ry ? clip.bottom() : y0); y += first.height())
                for (int x = x0; x <= (rx ? clip.right() : x0); x += first.width())
                    p->drawImage(QPoint(x, y), scaled);
        }
        p->restore();
    }
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& pos, bool) override
    {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        if (!p)
            return;
        // An inset border is darker above and on the left, an outset one below and on the
        // right, as browsers draw them.
        auto side = [&](const litehtml::border& bd, QRect r, bool upperLeft) {
            if (bd.width <= 0 || bd.style == litehtml::border_style_none || bd.style == litehtml::border_style_hidden)
                return;
            QColor c = ToColor(bd.color);
            if ((bd.style == litehtml::border_style_inset && upperLeft)
                || (bd.style == litehtml::border_style_outset && !upperLeft))
                c = c.darker(150);
            if (bd.style == litehtml::border_style_dotted || bd.style == litehtml::border_style_dashed) {
                QPen pen(c, bd.width, bd.style == litehtml::border_style_dotted ? Qt::DotLine : Qt::DashLine);
                p->setPen(pen);
                if (r.width() >= r.height())
                    p->drawLine(r.left(), r.center().y(), r.right(), r.center().y());
                else
                    p->drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
                return;
            }
            p->fillRect(r, c);
        };
        side(b.top, QRect(pos.x, pos.y, pos.width, b.top.width), true);
        side(b.bottom, QRect(pos.x, pos.bottom() - b.bottom.width, pos.width, b.bottom.width), false);
        side(b.left, QRect(pos.x, pos.y, b.left.width, pos.height), true);
        side(b.right, QRect(pos.right() - b.right.width, pos.y, b.right.width, pos.height), false);
    }
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t* c) override { cursor = FromLh(c); }
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override
    {
        QString t = QString::fromUtf8(text.c_str());
        if (tt == litehtml::text_transform_uppercase)
            t = t.toUpper();
        else if (tt == litehtml::text_transform_lowercase)
            t = t.toLower();
        else if (tt == litehtml::text_transform_capitalize && !t.isEmpty())
            t[0] = t[0].toUpper();
        text = t.toUtf8().toStdString();
    }
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override
    {
        // The fetch is the browser's: it runs where the browser does.
        internal::OnWindowThread([&] { importCss(text, url, baseurl); });
    }
    void importCss(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl)
    {
        QByteArray data;
        const QString base = QString::fromUtf8(baseurl.c_str());
        // The engine hands the string form of an import over with its quotes.
        QString href = QString::fromUtf8(url.c_str()).trimmed();
        if (href.size() >= 2 && (href.front() == u'"' || href.front() == u'\'') && href.back() == href.front())
            href = href.mid(1, href.size() - 2);
        const QString resolved = base.isEmpty() ? doc->resolveUrl(href) : Document::resolveUrl(QUrl(base), href);
        if (doc->fetch() && doc->fetch()(resolved, &data) && data.size() < 4 * 1024 * 1024)
            text = SheetForLayout(QString::fromUtf8(data), resolved).toUtf8().toStdString();
        baseurl = resolved.toUtf8().toStdString();
    }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override
    {
        if (!painter)
            return;
        painter->save();
        painter->setClipRect(ToRect(pos), Qt::IntersectClip);
        ++clipDepth;
    }
    void del_clip() override
    {
        if (painter && clipDepth > 0) {
            painter->restore();
            --clipDepth;
        }
    }
    void get_client_rect(litehtml::position& client) const override
    {
        ++clientReads;
        const QSize view = viewportNow();
        client = litehtml::position(0, 0, view.width(), view.height());
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tagName, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>& lhDoc) override
    {
        answerSends();
        // Every element that can have hints reads them, so that a write can add some.
        const QString tag = FromLh(tagName).toLower();
        if (tag == u"img")
            return std::make_shared<Hinted<litehtml::el_image>>(lhDoc);
        if (tag == u"td" || tag == u"th")
            return std::make_shared<Hinted<litehtml::el_td>>(lhDoc);
        if (tag == u"table")
            return std::make_shared<Hinted<litehtml::el_table>>(lhDoc);
        if (tag == u"br")
            return std::make_shared<Hinted<litehtml::el_break>>(lhDoc);
        if (tag == u"hr" || IsHeading(tag))
            return std::make_shared<Hinted<litehtml::html_tag>>(lhDoc);
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        const QSize view = viewportNow();
        media.width = view.width();
        media.height = view.height();
        media.device_width = 1920;
        media.device_height = 1080;
        media.color = 8;
        media.color_index = 256;
        media.monochrome = 0;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }
};

// A long page keeps the layout engine busy for seconds: on the main thread, the messages
// that other programs send to it are handled every few milliseconds meanwhile, as a
// thread waiting in a send handles them (posted messages and events wait).
void Layout::Impl::answerSends()
{
    if (!win::IsMainThread() || !busy || (sinceAnswered.isValid() && sinceAnswered.elapsed() < 15))
        return;
    win::PeekMessage(nullptr, 0, 0, 0, win::PM_NOREMOVE | win::PM_QS_SENDMESSAGE);
    sinceAnswered.start();
}

const QImage* Layout::Impl::image(const QString& src, const QString& baseurl)
{
    if (src.isEmpty())
        return nullptr;
    // A sheet's picture is named against the sheet.
    const QString url = baseurl.isEmpty() ? doc->resolveUrl(src) : Document::resolveUrl(QUrl(baseurl), src);
    auto it = images.find(url);
    if (it == images.end()) {
        QImage img;
        QByteArray data;
        // A picture that the browser's decoder could not read (an SVG file) is read here.
        const bool decoded = doc->pictureSource() && doc->pictureSource()(url, &img) && !img.isNull();
        if (!decoded && doc->fetch() && doc->fetch()(url, &data) && data.size() < kMaxPictureBytes
            && !img.loadFromData(data) && data.contains("<svg")) {
            // An SVG picture of its own: drawn as an inline one is.
            Document picture;
            picture.load(data, url);
            const QList<Element*> found = picture.getElementsByTagName(QStringLiteral("svg"));
            if (!found.isEmpty())
                img = svg::Render(found.first(), &svgBudget);
        }
        it = images.insert(url, img);
    }
    return it->isNull() ? nullptr : &*it;
}

// Inline and runtime style merged, with the size of a zoomed image and the blocks that
// stand for tables nested too deep; empty past the limits. tables: the tables around the
// element, -1 when not known.
QString Layout::Impl::styleAttribute(const Element* e, int tables) const
{
    auto* el = const_cast<Element*>(e);
    QList<Declaration> decls = ParseDeclarations(el->getAttribute(QStringLiteral("style")));
    if (IsTablePart(e->localName()) && (tables < 0 ? TablesAround(e) : tables) >= kMaxTableNesting) {
        decls.removeIf([](const Declaration& o) { return o.name == u"display"; });
        decls.append({QStringLiteral("display"), QStringLiteral("block"), true});
    }
    for (const Declaration& r : ParseDeclarations(el->runtimeStyle().cssText())) {
        decls.removeIf([&](const Declaration& o) { return o.name == r.name; });
        decls.append(r);
    }
    auto z = zoomed.find(e);
    if (z != zoomed.end()) {
        decls.removeIf([](const Declaration& o) { return o.name == u"width" || o.name == u"height"; });
        decls.append({QStringLiteral("width"), QString::number(z->second.width()) + u"px", true});
        decls.append({QStringLiteral("height"), QString::number(z->second.height()) + u"px", true});
    }
    const QString css = ValuesForLayout(FormatDeclarations(decls));
    return css.size() <= doc->limits().maxAttributeBytes ? css : QString();
}

void Layout::Impl::boundTableSpans(const Element* Table)
{
    if (!spannedTables.insert(Table).second)
        return;
    const std::vector<std::vector<const Element*>> rows = TableRows(Table);
    const qint64 count = qint64(rows.size());
    if (count == 0)
        return;
    struct Cell {
        const Element* e;
        int cols;
        int rows;
    };
    std::vector<std::vector<Cell>> cells(rows.size());
    bool spanned = false;
    for (size_t r = 0; r < rows.size(); ++r)
        for (const Element* c : rows[r]) {
            cells[r].push_back({c, SpanOf(c, "colspan"), SpanOf(c, "rowspan")});
            spanned = spanned || cells[r].back().cols > 1 || cells[r].back().rows > 1;
        }
    if (!spanned)
        return;
    // The columns the grid would have with the spans cut at the caps, placing the cells of
    // each row in the first columns that the row spans above leave free; stops once past
    // the bound. A row span ends with the table's rows.
    const qint64 widest = kMaxTableSlots / count;
    const auto fits = [&](int ColCap, int RowCap) {
        std::vector<std::array<int, 3>> taken; // first column, end column, end row
        qint64 width = 0;
        for (int r = 0; r < int(count); ++r) {
            taken.erase(std::remove_if(taken.begin(), taken.end(), [&](const auto& t) { return t[2] <= r; }), taken.end());
            std::sort(taken.begin(), taken.end());
            std::vector<std::array<int, 3>> added;
            int col = 0;
            size_t at = 0;
            for (const Cell& c : cells[size_t(r)]) {
                for (; at < taken.size() && taken[at][0] <= col; ++at)
                    col = std::max(col, taken[at][1]);
                const int cols = std::min(c.cols, ColCap);
                const int span = std::min({c.rows, RowCap, int(count) - r});
                if (span > 1)
                    added.push_back({col, col + cols, r + span});
                col += cols;
                if (col > widest)
                    return false;
            }
            for (const auto& t : taken)
                width = std::max<qint64>(width, t[1]);
            width = std::max<qint64>(width, col);
            if (width > widest)
                return false;
            taken.insert(taken.end(), added.begin(), added.end());
        }
        return true;
    };
    int colCap = 1000;
    int rowCap = 65534;
    while (colCap > 1 && !fits(colCap, rowCap))
        colCap /= 2;
    while (rowCap > 1 && !fits(colCap, rowCap))
        rowCap = std::min(rowCap / 2, int(count));
    for (size_t r = 0; r < cells.size(); ++r)
        for (const Cell& c : cells[r])
            if (c.cols > 1 || c.rows > 1)
                cellSpans[c.e] = {std::min(c.cols, colCap), std::min({c.rows, rowCap, int(count - qint64(r))})};
}

QString Layout::Impl::boundedValue(const Element* e, const QString& name, const QString& v)
{
    const QString& tag = e->localName();
    if ((tag == u"td" || tag == u"th") && (name == u"colspan" || name == u"rowspan")) {
        const Element* table = e->parentElement();
        while (table && table->localName() != u"table")
            table = table->parentElement();
        if (table)
            boundTableSpans(table);
        const auto it = cellSpans.find(e);
        if (it != cellSpans.end())
            return QString::number(name == u"colspan" ? it->second.first : it->second.second);
    }
    return BoundedValue(tag, name, v);
}

// Our tree as markup for the layout engine: each element marked with its place in our
// list (or, without marks, its place kept for markParsed), styles merged, sheets from our
// sheet objects, and everything past the limits left out.
QString Layout::Impl::markup(bool marks)
{
    cellSpans.clear();
    spannedTables.clear();
    emitted.clear();
    texts.clear();
    info.clear();
    textIndex.clear();
    sheetTexts.clear();
    markupBytes = 0;
    liveElements = 0;
    cut = false;
    cutWhy = nullptr;
    markParent.clear();
    markTag.clear();
    marksWritten = marks;
    QString out;
    out.reserve(64 * 1024);
    emit(doc->documentElement(), 0, out);
    marksWritten = true;
    if (cutWhy)
        qWarning("page engine: %s is cut for the layout: %s (%d elements laid out)", qUtf8Printable(doc->location()), cutWhy,
                 int(emitted.size()));
    return out;
}

// Appends the markup of a subtree that starts depth0 levels down; false when the limits
// cut it.
bool Layout::Impl::emit(const Element* from, int depth0, QString& out)
{
    const LayoutLimits& lim = doc->limits();
    const qsizetype base = out.size();
    const char* why = nullptr; // the first bound the subtree went past
    std::vector<char> open; // per entered element: whether its tag was written (1), and a table (2)
    std::vector<int> openMarks; // the marks of the entered elements (-1: not written)
    int depth = depth0;
    int tables = TablesAround(from); // tables around the element
    bool stop = false;
    bool wasCut = cut;
    cut = false;
    WalkTree(from, [&](const Node* n) -> bool {
        if (stop)
            return false;
        if (markupBytes + out.size() - base > lim.maxMarkupBytes || liveElements >= lim.maxElements) {
            stop = cut = true;
            why = why ? why : "more elements or markup than the layout takes";
            return false;
        }
        if (markupCap >= 0 && markupBytes + out.size() - base > markupCap) {
            stop = cut = true;
            return false;
        }
        if (n->nodeType() == NodeType::Comment)
            return false;
        if (n->nodeType() == NodeType::Text) {
            textIndex[n] = int(texts.size());
            texts.push_back(n);
            out += HtmlEscape(n->data());
            return false;
        }
        auto* e = const_cast<Element*>(n->asElement());
        const QString& tag = e->localName();
        ++depth;
        if (depth > lim.maxDepth) {
            cut = true;
            why = why ? why : "elements nested deeper than the layout takes";
            open.push_back(0);
            openMarks.push_back(-1);
            return true;
        }
        info[e] = ElementInfo();
        const int mark = int(emitted.size());
        emitted.push_back(e);
        ++liveElements;
        // A link's sheet is asked for once: one that has not come yet is fetched on each ask.
        StyleSheet* const linkSheet = tag == u"link" ? e->styleSheet() : nullptr;
        const bool sheetLink = linkSheet != nullptr;
        const QString outTag = sheetLink ? QStringLiteral("style") : tag;
        const qsizetype tagStart = out.size();
        if (marksWritten) {
            out += u'<' % outTag % u" data-fvx=\"" % QString::number(mark) % u'"';
        } else {
            out += u'<' % outTag;
            markParent.push_back(openMarks.empty() ? -1 : openMarks.back());
            markTag.push_back(sheetLink ? "style" : tag == u"svg" ? "img" : nullptr);
        }
        for (const QString& name : e->attributeNames()) {
            if (name == u"style" || name == u"data-fvx")
                continue;
            const QString v = e->getAttribute(name);
            if (v.size() > lim.maxAttributeBytes) {
                cut = true;
                why = why ? why : "an attribute longer than the layout takes";
                continue;
            }
            out += u' ' % name % u"=\"" % HtmlEscape(boundedValue(e, name, v), true) % u'"';
        }
        const QString css = styleAttribute(e, tables);
        if (!css.isEmpty())
            out += u" style=\"" % HtmlEscape(css, true) % u'"';
        out += u'>';
        if (tag == u"style" || sheetLink) {
            if (StyleSheet* s = sheetLink ? linkSheet : e->styleSheet()) {
                // Recorded as handed over, for matching selectors again after a write. A
                // linked sheet's addresses are its own, not the page's.
                const QString text =
                    SheetForLayout(s->cssText(), sheetLink ? doc->resolveUrl(linkSheet->href()) : QString());
                out += text;
                sheetTexts.emplace_back(text, e->getAttribute(QStringLiteral("media")));
            }
            out += u"</style>";
            --depth;
            return false;
        }
        if (tag == u"svg") {
            // Its picture stands in its place, as wide as its box leaves it when it has no
            // width of its own.
            const QString source = e->outerHTML();
            const QString key = u"fvx-svg:"_qs + QString::number(qHash(source), 16);
            if (!images.contains(key)) {
                if (!deferSvgs)
                    images.insert(key, svg::Render(e, &svgBudget));
                else if (!pendingSvgKeys.contains(key)) {
                    pendingSvgKeys.insert(key);
                    pendingSvgs.emplace_back(key, source);
                }
            }
            const QString own = e->getAttribute(QStringLiteral("width")).trimmed();
            const QSizeF size = svg::NaturalSize(e);
            QString sizing = own.isEmpty() || own.endsWith(u'%')
                                 ? QStringLiteral("width:%1;").arg(own.isEmpty() ? u"100%"_qs : own)
                                 : QStringLiteral("width:%1px;height:%2px;").arg(size.width()).arg(size.height());
            out.truncate(tagStart);
            if (marksWritten)
                out += u"<img data-fvx=\"" % QString::number(mark) % u"\" src=\"" % key % u"\" style=\""
                     % HtmlEscape(sizing + css, true) % u"\">";
            else
                out += u"<img src=\"" % key % u"\" style=\"" % HtmlEscape(sizing + css, true) % u"\">";
            --depth;
            return false;
        }
        if (tag == u"script" || tag == u"textarea" || tag == u"title" || tag == u"xmp" || tag == u"plaintext") {
            if (tag != u"script")
                for (Node* k : e->childNodes())
                    if (k->nodeType() == NodeType::Text)
                        out += HtmlEscape(k->data());
            out += u"</" % tag % u'>';
            --depth;
            return false;
        }
        const bool table = tag == u"table";
        tables += table;
        open.push_back(table ? 3 : 1);
        openMarks.push_back(mark);
        return true;
    }, [&](const Node* n) {
        if (open.empty())
            return;
        const char state = open.back();
        open.pop_back();
        openMarks.pop_back();
        --depth;
        if (state & 2)
            --tables;
        const Element* e = n->asElement();
        if (state & 1) {
            static const QStringList voids = {QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
                QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"),
                QStringLiteral("input"), QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"),
                QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr")};
            if (!voids.contains(e->localName()) && !stop)
                out += u"</" % e->localName() % u'>';
        }
    });
    markupBytes += out.size() - base;
    if (why && !cutWhy)
        cutWhy = why;
    const bool ok = !cut;
    cut = cut || wasCut;
    return ok;
}

// The page parsed by the layout engine from its markup, with each element marked. Its
// markup is written without marks when the parser gives back our tree as it was
// written (nearly always): otherwise it is parsed again with the marks written.
litehtml::document::ptr Layout::Impl::parsePage()
{
    const QByteArray bare = markup(false).toUtf8();
    litehtml::document::ptr parsed = litehtml::document::createFromUTF8(bare.constData(), this, &context);
    if (parsed && parsed->root() && markParsed(parsed->root().get()))
        return parsed;
    parsed.reset();
    const QByteArray marked = markup().toUtf8();
    return litehtml::document::createFromUTF8(marked.constData(), this, &context);
}

// Marks the elements of a tree parsed from markup written without marks, in the order
// they were written: false, with nothing marked, unless the tree holds each element
// written, under the parent it was written in, with the tag written for it. The parser
// can move an element (out of a table, out of a paragraph), copy one (a formatting
// element it opens again) or add one (an implied row group): the tree then differs
// and the marks must travel with the elements. What the layout engine adds after the
// parse (the boxes before and after an element, the anonymous boxes of a table) is
// passed over, and so is what a table of the engine leaves out (all but its row groups
// and its caption: column groups), with what it holds.
bool Layout::Impl::markParsed(litehtml::element* root)
{
    const size_t n = emitted.size();
    std::vector<litehtml::element*> byMark(n, nullptr);
    size_t k = 0; // the next element written
    const auto tableLeavesOut = [&] {
        const int p = markParent[k];
        if (p < 0 || !dynamic_cast<litehtml::el_table*>(byMark[size_t(p)]))
            return false;
        const QString& t = emitted[k]->localName();
        return t != u"tbody" && t != u"thead" && t != u"tfoot" && t != u"caption";
    };
    // Past the subtree of the element k: what follows it in the order written, down to
    // the first element with a parent before it.
    const auto skipSubtree = [&] {
        const int top = int(k);
        for (++k; k < n && markParent[k] >= top;)
            ++k;
    };
    std::vector<std::pair<litehtml::element*, int>> stack{{root, -1}}; // element, its parent's mark
    while (!stack.empty()) {
        const auto [el, parent] = stack.back();
        stack.pop_back();
        if (dynamic_cast<litehtml::el_text*>(el) || dynamic_cast<litehtml::el_comment*>(el)
            || dynamic_cast<litehtml::el_cdata*>(el))
            continue;
        const char* name = el->get_tagName();
        if (name[0] == ':')
            continue; // ::before, ::after
        int mark = parent;
        if (name[0]) {
            for (;;) {
                if (k >= n)
                    return false;
                const char* written = markTag[k];
                if (markParent[k] == parent
                    && (written ? qstrcmp(name, written) == 0
                                : emitted[k]->localName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0))
                    break;
                if (!tableLeavesOut())
                    return false;
                skipSubtree();
            }
            byMark[k] = el;
            mark = int(k++);
        }
        for (size_t i = el->get_children_count(); i-- > 0;)
            stack.emplace_back(el->get_child(int(i)).get(), mark);
    }
    while (k < n && tableLeavesOut())
        skipSubtree();
    if (k != n)
        return false;
    // As a mark written in the markup would be: kept by the elements that keep attributes
    // (not by a style or a script).
    for (size_t m = 0; m < n; ++m)
        if (dynamic_cast<litehtml::html_tag*>(byMark[m]))
            byMark[m]->set_attr("data-fvx", std::to_string(m).c_str());
    return true;
}

void Layout::Impl::build()
{
    ++builds;
    ++fullBuilds;
    replacedBoxes.clear();
    lh.reset();
    dropped.clear();
    // Images that were not here are asked for again: they may have come since.
    images.removeIf([](const QHash<QString, QImage>::iterator it) { return it->isNull(); });
    pageCss.reset();
    fonts.clear();
    words.clear();
    owner.clear();
    zoomed.clear();
    for (int attempt = 0;; ++attempt) {
        const quint64 start = doc->version();
        // The page is written without marks (which cost the engine's style matching) and
        // marked once parsed; a page whose tree the parser changed is written again with
        // its marks and parsed once more.
        deferSvgs = true;
        const QByteArray bare = markup(false).toUtf8();
        deferSvgs = false;
        markupSize = bare.size();
        drawPendingSvgs();
        const QString page = doc->location();
        bool built = false;
        bool marked = false;
        const auto parse = [&](const QByteArray& html, bool mark) {
            offThread([&] {
                built = Guarded(page, "the layout", [&] {
                    lh = litehtml::document::createFromUTF8(html.constData(), this, &context);
                    marked = !mark || (lh && lh->root() && markParsed(lh->root().get()));
                    if (marked && lh && lh->root())
                        LayOutUnknownDisplays(lh->root().get(), &dropped);
                });
            });
        };
        parse(bare, true);
        if (built && !marked) {
            lh.reset();
            parse(markup().toUtf8(), false);
        }
        if (!built)
            break;
        // A page loaded (or a sheet written) by a handler meanwhile: the layout starts
        // again from the page as it is now. The nodes marked up stay until the run ends,
        // so after a few attempts the old page is kept and the next read lays out the new.
        if (attempt < 2 && !doc->pendingChanges(start, nullptr)) {
            lh.reset();
            dropped.clear();
            continue;
        }
        break;
    }
    if (!lh || !Guarded(doc->location(), "the layout", [&] {
            mapTree();
            applyZoom();
        }))
        drop();
    renderedWidth = -1;
}

void Layout::Impl::drawPendingSvgs()
{
    if (pendingSvgs.empty())
        return;
    const std::vector<std::pair<QString, QString>> todo = std::move(pendingSvgs);
    pendingSvgs.clear();
    pendingSvgKeys.clear();
    std::vector<QImage> drawn(todo.size());
    qint64 budget = svgBudget;
    offThread([&] {
        for (size_t i = 0; i < todo.size(); ++i) {
            // A copy of the picture's own markup, parsed as a page of its own.
            Document picture;
            picture.load(todo[i].second.toUtf8(), QString());
            const QList<Element*> found = picture.getElementsByTagName(QStringLiteral("svg"));
            if (!found.isEmpty())
                drawn[i] = svg::Render(found.first(), &budget);
        }
    });
    svgBudget = budget;
    for (size_t i = 0; i < todo.size(); ++i)
        images.insert(todo[i].first, drawn[i]);
}

void Layout::Impl::drop()
{
    replacedBoxes.clear();
    lh.reset();
    dropped.clear();
    pageCss.reset();
    size = QSize();
    words.clear();
    owner.clear();
    textWords.assign(texts.size(), {0, 0});
    for (auto& [e, inf] : info) {
        inf.el = nullptr;
        inf.hasBox = false;
    }
}

namespace {

// True when a rule's selector depends on the hover state anywhere along it (a:hover,
// li:hover > a, :not(:hover)).
bool ChangesOnHover(const litehtml::css_selector& sel)
{
    for (const litehtml::css_selector* s = &sel; s; s = s->m_left.get())
        for (const auto& a : s->m_right.m_attrs)
            if (a.condition == litehtml::select_pseudo_class
                && (QByteArray::fromStdString(a.val).toLower().contains("hover")
                    || QByteArray::fromStdString(a.attribute).toLower().contains("hover")))
                return true;
    return false;
}

// True when every declaration of a rule sets only how boxes are painted, never their size
// or place; *shows is set when one of them shows or hides a box. A declaration that cannot
// be read counts as one that moves boxes.
bool PaintOnly(const std::string& declarations, bool* shows)
{
    static const char* const kPainted[] = {
        "color", "background", "background-color", "background-image", "background-position",
        "background-position-x", "background-position-y", "background-repeat", "background-attachment",
        "background-size", "background-clip", "background-origin", "text-decoration", "text-decoration-line",
        "text-decoration-color", "text-decoration-style", "text-decoration-thickness", "outline",
        "outline-color", "outline-style", "outline-width", "outline-offset", "border-color",
        "border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "cursor",
        "opacity", "box-shadow", "text-shadow", "visibility"};
    // A declaration without a colon has no effect, as in the sheet itself.
    for (const Declaration& d : ParseDeclarations(QString::fromUtf8(declarations.c_str()))) {
        const QString& name = d.name;
        const QString value = d.value.toLower();
        if (!std::any_of(std::begin(kPainted), std::end(kPainted), [&](const char* n) { return name == QLatin1String(n); }))
            return false;
        if (name == u"visibility") {
            // A table row or column collapsed gives up its room.
            if (value.contains(u"collapse"))
                return false;
            *shows = true;
        }
    }
    return true;
}

} // namespace

// The page's sheets parsed again as the layout engine parsed them when it built the
// page, for matching elements again after a write.
void Layout::Impl::buildPageCss()
{
    pageCss = std::make_unique<litehtml::css>();
    siblingSelectors = false;
    litehtml::media_features features;
    get_media_features(features);
    for (const auto& [text, media] : sheetTexts) {
        litehtml::media_query_list::ptr list;
        if (!media.isEmpty())
            list = litehtml::media_query_list::create_from_string(media.toUtf8().toStdString(), lh);
        pageCss->parse_stylesheet(text.toUtf8().constData(), "", lh, list);
    }
    pageCss->sort_selectors();
    structuralSelectors = false;
    hoverPaintsOnly = true;
    hoverShows = false;
    for (const auto& sel : pageCss->selectors()) {
        if (hoverPaintsOnly && ChangesOnHover(*sel) && !PaintOnly(sel->m_style, &hoverShows))
            hoverPaintsOnly = false;
        if (sel->m_media_query)
            sel->m_media_query->apply_media_features(features);
        for (const litehtml::css_selector* s = sel.get(); s && s->m_left; s = s->m_left.get())
            if (s->m_combinator == litehtml::combinator_adjacent_sibling || s->m_combinator == litehtml::combinator_general_sibling)
                siblingSelectors = true;
        for (const litehtml::css_selector* s = sel.get(); s; s = s->m_left.get())
            for (const auto& a : s->m_right.m_attrs)
                if (a.condition == litehtml::select_pseudo_class && a.val != "link" && a.val != "visited" && a.val != "hover"
                    && a.val != "active" && a.val != "focus")
                    structuralSelectors = true;
    }
}

// Matches the selectors of an element and its subtree again and recomputes their styles,
// in the order the layout engine takes when it builds a page. False when the element
// cannot be brought up to date in place.
bool Layout::Impl::restyle(const Element* e, bool* flowKept)
{
    if (flowKept)
        *flowKept = false;
    auto it = info.find(e);
    if (it == info.end())
        return true; // not laid out, as a fresh build would not lay it out either
    auto* tag = dynamic_cast<litehtml::html_tag*>(it->second.el);
    if (!tag)
        return false;
    if (!pageCss)
        buildPageCss();

    auto& attrs = tag->*TagState::Attributes();
    const auto mark = attrs[litehtml::tstring("data-fvx")];
    tag->set_attr("class", "");
    attrs.clear();
    attrs[litehtml::tstring("data-fvx")] = mark;
    const int maxValue = doc->limits().maxAttributeBytes;
    for (const QString& name : e->attributeNames()) {
        if (name == u"style" || name == u"data-fvx")
            continue;
        const QString v = e->getAttribute(name);
        if (v.size() <= maxValue)
            tag->set_attr(name.toUtf8().constData(), boundedValue(e, name, v).toUtf8().constData());
    }
    const QString css = styleAttribute(e);
    if (!css.isEmpty())
        tag->set_attr("style", css.toUtf8().constData());

    // Selectors that name a sibling reach the siblings of the written element.
    litehtml::element* top = tag;
    if (siblingSelectors && tag->parent())
        top = tag->parent().get();
    // A table keeps a grid of its cells and their widths from its last layout.
    litehtml::element* table = nullptr;
    for (litehtml::element* a = top; a && !table; a = a->parent().get()) {
        const auto disp = a->get_display();
        if (disp == litehtml::display_table || disp == litehtml::display_inline_table)
            table = a;
    }
    std::vector<std::string> before, after;
    const bool comparable = flowKept && FlowSnapshot(top, &before);
    std::vector<litehtml::element*> stack{top};
    while (!stack.empty()) {
        litehtml::element* x = stack.back();
        stack.pop_back();
        if (auto* t = dynamic_cast<litehtml::html_tag*>(x); t && t->get_tagName()[0]) {
            (t->*TagState::OwnStyle()).clear();
            (t->*TagState::UsedStyles()).clear();
        }
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
            stack.push_back(x->get_child(int(i)).get());
    }
    top->apply_stylesheet(context.master_css());
    top->parse_attributes();
    top->apply_stylesheet(*pageCss);
    top->parse_styles();
    LayOutUnknownDisplays(top->parent() ? top->parent().get() : top, &dropped);
    if (comparable && FlowSnapshot(top, &after) && before == after) {
        *flowKept = true;
        return true;
    }
    (table ? table : top)->init();
    return true;
}

// The markup of an element's ancestors without their content: a subtree parsed inside it
// is styled as it would be in its place. False when it could be styled otherwise there:
// selectors that look at siblings or at the place among them, a table around it, an
// ancestor under the pointer.
bool Layout::Impl::ancestorMarkup(const Element* e, QString& open, QString& close, std::vector<QString>& tags)
{
    if (!pageCss)
        buildPageCss();
    if (siblingSelectors || structuralSelectors)
        return false;
    std::vector<const Element*> chain;
    for (const Element* a = e->parentElement(); a; a = a->parentElement())
        chain.push_back(a);
    const int maxValue = doc->limits().maxAttributeBytes;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Element* a = *it;
        const QString& tag = a->localName();
        auto inf = info.find(a);
        auto* t = inf != info.end() ? dynamic_cast<litehtml::html_tag*>(inf->second.el) : nullptr;
        // Only ancestors whose markup the parser never closes or rebuilds around what
        // it holds (a link or a paragraph around a block, nested formatting, tables).
        static const QStringList plain{QStringLiteral("html"), QStringLiteral("body"), QStringLiteral("div"),
            QStringLiteral("span"), QStringLiteral("center"), QStringLiteral("blockquote"), QStringLiteral("section"),
            QStringLiteral("article"), QStringLiteral("aside"), QStringLiteral("nav"), QStringLiteral("header"),
            QStringLiteral("footer"), QStringLiteral("main"), QStringLiteral("figure"), QStringLiteral("ul"),
            QStringLiteral("ol"), QStringLiteral("dl")};
        if (!t || !plain.contains(tag))
            return false;
        // (The root's own pseudo-class counts only for selectors that name it, which are
        // structural ones.)
        for (const std::string& pc : t->*TagState::PseudoClasses())
            if (pc != "link" && pc != "visited" && pc != "root")
                return false;
        open += u'<' % tag;
        for (const QString& name : a->attributeNames()) {
            const QString v = a->getAttribute(name);
            if (name != u"style" && name != u"data-fvx" && v.size() <= maxValue)
                open += u' ' % name % u"=\"" % HtmlEscape(boundedValue(a, name, v), true) % u'"';
        }
        const QString css = styleAttribute(a);
        if (!css.isEmpty())
            open += u" style=\"" % HtmlEscape(css, true) % u'"';
        open += u'>';
        close.prepend(u"</" % tag % u'>');
        tags.push_back(tag);
    }
    return true;
}

// Hands the subtree of the written element (or of the nearest ancestor whose markup a page
// body can hold) to the layout engine again, in place of what it had of it. False when
// only a build can bring the layout up to date.
bool Layout::Impl::rebuild(const Element* parent)
{
    const Element* r = parent;
    while (r && InsideTableOnly(r->localName()))
        r = r->parentElement();
    if (!r || cut)
        return false;
    int depth = 0;
    const Element* top = r;
    for (; top->parentElement(); top = top->parentElement())
        ++depth;
    if (top != doc->documentElement())
        return true; // outside the page: nothing of it is laid out
    const QString& rt = r->localName();
    if (rt == u"html" || rt == u"head" || r->parentElement()->localName() == u"head")
        return false;
    auto it = info.find(r);
    if (it == info.end() || !it->second.el || !it->second.el->parent())
        return false;
    litehtml::element::ptr old = it->second.el->shared_from_this();
    litehtml::element::ptr holder = old->parent();

    // What the old subtree held goes: its elements' boxes, their words and their marks.
    std::unordered_set<const litehtml::element*> gone;
    std::vector<litehtml::element*> stack{old.get()};
    while (!stack.empty()) {
        litehtml::element* x = stack.back();
        stack.pop_back();
        gone.insert(x);
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
            stack.push_back(x->get_child(int(i)).get());
    }
    bool sheets = false;
    ForEachBelow(r, [&](const Node* n) {
        if (n->isElement() && (n->asElement()->localName() == u"style" || n->asElement()->localName() == u"link"
                               || zoomed.count(n->asElement())))
            sheets = true;
    });
    // The old engine elements lead to their elements through owner; an entry counts only
    // while its element is still mapped to that engine element.
    for (const litehtml::element* x : gone)
        if (auto o = owner.find(x); o != owner.end()) {
            const Element* e = o->second;
            if (auto i = info.find(e); i != info.end() && i->second.el == x
                && (e->localName() == u"style" || e->localName() == u"link" || zoomed.count(e)))
                sheets = true;
        }
    if (sheets || zoomed.count(r))
        return false;

    QString out;
    const size_t firstText = texts.size();
    const size_t firstMark = emitted.size();
    const std::string wanted = std::to_string(firstMark);
    if (!emit(r, depth, out))
        return false; // past the limits now: a build cuts the page where it must
    for (const litehtml::element* x : gone)
        if (auto o = owner.find(x); o != owner.end()) {
            if (auto i = info.find(o->second); i != info.end() && i->second.el == x)
                info.erase(i);
            owner.erase(o);
        }
    words.erase(std::remove_if(words.begin(), words.end(), [&](const Word& w) { return gone.count(w.el) > 0; }), words.end());

    // Made from the parser's tree of its markup alone and styled once in its place. A
    // subtree with table parts wants the boxes the layout engine adds around them when it
    // parses: it is parsed on its own under the page's root inside the markup of its
    // ancestors, then moved to its place, and styled there again unless its ancestors
    // styled it as there.
    bool tables = IsTablePart(r->localName());
    ForEachBelow(r, [&](const Node* n) {
        if (n->isElement() && (IsTablePart(n->asElement()->localName()) || InsideTableOnly(n->asElement()->localName())))
            tables = true;
    });
    QString open, close;
    std::vector<QString> tags;
    const bool wrapped = tables && ancestorMarkup(r, open, close, tags);
    litehtml::element::ptr root = lh->root();
    const size_t before = root->get_children_count();
    const int marks = int(emitted.size() - firstMark);
    // The engine element of the subtree, taken out of what was parsed; with ancestors,
    // null unless the parser kept it and all of it inside them.
    auto parse = [&](const QByteArray& html, bool inside) {
        lh->append_children_from_utf8(*root, html.constData());
        litehtml::element::ptr found;
        std::vector<litehtml::element::ptr> added;
        for (size_t i = before; i < root->get_children_count(); ++i)
            added.push_back(root->get_child(int(i)));
        for (const auto& a : added) {
            std::vector<litehtml::element*> st{a.get()};
            while (!st.empty() && !found) {
                litehtml::element* x = st.back();
                st.pop_back();
                if (const char* m = x->get_attr("data-fvx"); m && wanted == m)
                    found = x->shared_from_this();
                for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
                    st.push_back(x->get_child(int(i)).get());
            }
        }
        bool kept = found != nullptr;
        if (found && inside) {
            litehtml::element* a = found->parent().get();
            for (auto t = tags.rbegin(); t != tags.rend() && kept; ++t, a = a ? a->parent().get() : nullptr)
                kept = a && t->toUtf8() == a->get_tagName();
            kept = kept && a == root.get();
            int inFound = 0;
            std::vector<litehtml::element*> st{found.get()};
            while (!st.empty()) {
                litehtml::element* x = st.back();
                st.pop_back();
                inFound += x->get_attr("data-fvx") != nullptr;
                for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
                    st.push_back(x->get_child(int(i)).get());
            }
            kept = kept && inFound == marks;
        }
        if (found)
            if (litehtml::element::ptr p = found->parent())
                p->removeChild(found);
        auto& rootKids = root.get()->*TagState::Children();
        rootKids.resize(before);
        return kept ? found : litehtml::element::ptr();
    };
    bool styled = wrapped;
    litehtml::element::ptr fresh = wrapped ? parse(QString(open % out % close).toUtf8(), true) : nullptr;
    const bool unstyled = !tables;
    // Made from our tree where the markup would give it back as it is.
    if (!fresh && unstyled && !wrapped)
        fresh = unstyledFromTree(r, firstMark);
    if (!fresh) {
        styled = false;
        fresh = unstyled ? unstyledSubtree(out.toUtf8(), wanted) : parse(out.toUtf8(), false);
    }
    if (!fresh)
        return false;
    auto& kids = holder.get()->*TagState::Children();
    auto at = std::find(kids.begin(), kids.end(), old);
    if (at == kids.end())
        return false;
    *at = fresh;
    fresh->parent(holder);
    old->parent(nullptr);
    // The box the old element had, for laying out the new one in its place.
    auto o = replacedBoxes.find(old.get());
    const BoxSides sides = o != replacedBoxes.end()
        ? o->second : BoxSides{old->get_position(), old->get_margins(), old->get_paddings(), old->get_borders()};
    for (const litehtml::element* x : gone)
        replacedBoxes.erase(x);
    replacedBoxes[fresh.get()] = sides;
    mapTree(fresh.get(), firstText);
    if (styled)
        return true;
    if (!restyle(r))
        return false;
    if (!unstyled)
        return true;
    // A sheet that makes table parts of its elements wants the boxes a build adds.
    std::vector<litehtml::element*> check{fresh.get()};
    while (!check.empty()) {
        litehtml::element* x = check.back();
        check.pop_back();
        switch (x->get_display()) {
        case litehtml::display_table:
        case litehtml::display_inline_table:
        case litehtml::display_table_row_group:
        case litehtml::display_table_header_group:
        case litehtml::display_table_footer_group:
        case litehtml::display_table_row:
        case litehtml::display_table_cell:
        case litehtml::display_table_caption:
            return false;
        default:
            break;
        }
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
            check.push_back(x->get_child(int(i)).get());
    }
    return true;
}

// The engine elements of the subtree marked `mark` in markup parsed on its own, made from
// the parser's tree as the layout engine makes them when it parses, but not styled: the
// caller styles them in their place.
litehtml::element::ptr Layout::Impl::unstyledSubtree(const QByteArray& html, const std::string& mark)
{
    GumboOutput* output = gumbo_parse(html.constData());
    if (!output)
        return nullptr;
    auto childOf = [](const GumboNode* n, unsigned i) { return static_cast<const GumboNode*>(n->v.element.children.data[i]); };
    // Looked for in the order the parse looks for it.
    const GumboNode* top = nullptr;
    std::vector<const GumboNode*> seek{output->root};
    while (!seek.empty() && !top) {
        const GumboNode* n = seek.back();
        seek.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "data-fvx");
        if (a && mark == a->value)
            top = n;
        for (unsigned i = 0; i < n->v.element.children.length; ++i)
            seek.push_back(childOf(n, i));
    }
    auto element = [&](const GumboNode* n) -> litehtml::element::ptr {
        litehtml::string_map attrs;
        for (unsigned i = 0; i < n->v.element.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(n->v.element.attributes.data[i]);
            attrs[a->name] = a->value;
        }
        const char* tag = gumbo_normalized_tagname(n->v.element.tag);
        if (tag[0])
            return lh->create_element(tag, attrs);
        GumboStringPiece original = n->v.element.original_tag;
        if (!original.data || !original.length)
            return nullptr;
        gumbo_tag_from_original_text(&original);
        return lh->create_element(std::string(original.data, original.length).c_str(), attrs);
    };
    // The nodes that are not elements, as the engine makes them.
    auto leaves = [&](const GumboNode* n, bool words, const litehtml::element::ptr& into) {
        switch (n->type) {
        case GUMBO_NODE_TEXT:
            if (!words) {
                into->appendChild(std::make_shared<litehtml::el_text>(n->v.text.text, lh));
                break;
            }
            split_text(n->v.text.text,
                       [&](const litehtml::tchar_t* t) { into->appendChild(std::make_shared<litehtml::el_text>(t, lh)); },
                       [&](const litehtml::tchar_t* t) { into->appendChild(std::make_shared<litehtml::el_space>(t, lh)); });
            break;
        case GUMBO_NODE_CDATA: {
            auto c = std::make_shared<litehtml::el_cdata>(lh);
            c->set_data(n->v.text.text);
            into->appendChild(c);
            break;
        }
        case GUMBO_NODE_COMMENT: {
            auto c = std::make_shared<litehtml::el_comment>(lh);
            c->set_data(n->v.text.text);
            into->appendChild(c);
            break;
        }
        case GUMBO_NODE_WHITESPACE:
            for (const char* c = n->v.text.text; *c; ++c)
                into->appendChild(std::make_shared<litehtml::el_space>(std::string(1, *c).c_str(), lh));
            break;
        default:
            break;
        }
    };
    litehtml::element::ptr made = top ? element(top) : nullptr;
    struct Open {
        const GumboNode* node;
        litehtml::element::ptr el;
        bool words;
        unsigned next;
    };
    std::vector<Open> open;
    if (made)
        open.push_back({top, made, std::strcmp(gumbo_normalized_tagname(top->v.element.tag), "script") != 0, 0});
    while (!open.empty()) {
        Open& o = open.back();
        if (o.next >= o.node->v.element.children.length) {
            open.pop_back();
            continue;
        }
        const GumboNode* c = childOf(o.node, o.next++);
        if (c->type != GUMBO_NODE_ELEMENT) {
            leaves(c, o.words, o.el);
            continue;
        }
        litehtml::element::ptr e = element(c);
        if (!e)
            continue;
        o.el->appendChild(e);
        const bool words = o.words && std::strcmp(gumbo_normalized_tagname(c->v.element.tag), "script") != 0;
        open.push_back({c, e, words, 0});
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return made;
}

namespace {

// Elements whose markup the parser takes back as the very tree it was written from, as
// long as a paragraph holds no block and a link no link: a subtree of them alone can be
// handed to the layout engine from our tree instead of from its markup.
bool PlainForTheParser(const QString& tag)
{
    static const QStringList plain{QStringLiteral("span"), QStringLiteral("a"), QStringLiteral("b"),
        QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("s"), QStringLiteral("em"), QStringLiteral("strong"),
        QStringLiteral("font"), QStringLiteral("small"), QStringLiteral("big"), QStringLiteral("sub"),
        QStringLiteral("sup"), QStringLiteral("code"), QStringLiteral("tt"), QStringLiteral("abbr"),
        QStringLiteral("cite"), QStringLiteral("kbd"), QStringLiteral("samp"), QStringLiteral("var"),
        QStringLiteral("mark"), QStringLiteral("label"), QStringLiteral("br"), QStringLiteral("img"),
        QStringLiteral("p"), QStringLiteral("div")};
    return plain.contains(tag);
}

// What the parser reads as it was written: names in lower case (and no two alike), no
// carriage return or NUL, which its input stream rewrites.
bool PlainText(const QString& text)
{
    return !text.contains(u'\r') && !text.contains(QChar(0));
}

bool PlainName(const QString& name)
{
    for (QChar c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u':'))
            return false;
    return !name.isEmpty();
}

} // namespace

// The engine elements of a subtree that emit has just marked up, made from our tree as
// unstyledSubtree makes them from that markup, without writing and parsing it: null when
// the parser could take the markup otherwise than the tree (then the markup is parsed).
litehtml::element::ptr Layout::Impl::unstyledFromTree(const Element* top, size_t firstMark)
{
    // Checked whole first: nothing is made for a subtree that the markup must give.
    bool plain = true;
    WalkTree(top, [&](const Node* n) {
        if (!plain)
            return false;
        if (n->nodeType() == NodeType::Comment)
            return false;
        if (n->nodeType() == NodeType::Text) {
            plain = PlainText(n->data());
            return false;
        }
        const Element* e = n->asElement();
        const QString& tag = e->localName();
        plain = PlainForTheParser(tag);
        if (!plain)
            return false;
        const bool isVoid = tag == u"br" || tag == u"img";
        if (isVoid && !e->childNodes().empty())
            plain = false;
        // A paragraph is closed by a block or paragraph inside it, a link by a link.
        for (const Element* a = e->parentElement(); plain && a && a != top->parentElement(); a = a->parentElement())
            if ((a->localName() == u"p" && (tag == u"p" || tag == u"div")) || (a->localName() == u"a" && tag == u"a"))
                plain = false;
        QStringList names;
        for (const QString& name : e->attributeNames()) {
            plain = plain && PlainName(name) && !names.contains(name) && PlainText(e->getAttribute(name));
            names << name;
        }
        return plain;
    }, [](const Node*) {});
    if (!plain)
        return nullptr;

    const int maxValue = doc->limits().maxAttributeBytes;
    size_t mark = firstMark;
    auto make = [&](const Element* e) -> litehtml::element::ptr {
        if (mark >= emitted.size() || emitted[mark] != e)
            return nullptr; // not as emit marked it up
        litehtml::string_map attrs;
        attrs["data-fvx"] = std::to_string(mark++);
        for (const QString& name : e->attributeNames()) {
            if (name == u"style" || name == u"data-fvx")
                continue;
            const QString v = e->getAttribute(name);
            if (v.size() <= maxValue)
                attrs[name.toStdString()] = boundedValue(e, name, v).toUtf8().toStdString();
        }
        const QString css = styleAttribute(e);
        if (!css.isEmpty())
            attrs["style"] = css.toUtf8().toStdString();
        return lh->create_element(e->localName().toUtf8().constData(), attrs);
    };
    // A run of text, as the parser makes one text node of what was written one after the
    // other (the comments between are not written).
    auto text = [&](const QString& run, const litehtml::element::ptr& into) {
        if (run.isEmpty())
            return;
        const QByteArray utf8 = run.toUtf8();
        split_text(utf8.constData(),
                   [&](const litehtml::tchar_t* t) { into->appendChild(std::make_shared<litehtml::el_text>(t, lh)); },
                   [&](const litehtml::tchar_t* t) { into->appendChild(std::make_shared<litehtml::el_space>(t, lh)); });
    };
    litehtml::element::ptr made = make(top);
    if (!made)
        return nullptr;
    struct Open {
        const Element* node;
        litehtml::element::ptr el;
        size_t next;
        QString run;
    };
    std::vector<Open> open{{top, made, 0, QString()}};
    while (!open.empty()) {
        Open& o = open.back();
        const auto& kids = o.node->childNodes();
        if (o.next >= kids.size()) {
            text(o.run, o.el);
            open.pop_back();
            continue;
        }
        const Node* c = kids[o.next++];
        if (c->nodeType() == NodeType::Comment)
            continue;
        if (c->nodeType() == NodeType::Text) {
            o.run += c->data();
            continue;
        }
        text(std::exchange(o.run, QString()), o.el);
        litehtml::element::ptr e = make(c->asElement());
        if (!e)
            return nullptr;
        o.el->appendChild(e);
        open.push_back({c->asElement(), e, 0, QString()});
    }
    return mark == emitted.size() ? made : nullptr;
}

bool Layout::Impl::update(const std::vector<Document::PendingChange>& changes)
{
    std::vector<const Element*> todo;
    std::vector<const Element*> parents;
    for (const auto& c : changes) {
        if (c.change == Document::Change::Children) {
            // A write inside an element takes in the writes to its subtree before it.
            const Element* e = c.element;
            parents.erase(std::remove_if(parents.begin(), parents.end(), [&](const Element* p) { return e->contains(p); }),
                          parents.end());
            if (std::none_of(parents.begin(), parents.end(), [&](const Element* p) { return p->contains(e); }))
                parents.push_back(e);
            continue;
        }
        const QString& t = c.element->localName();
        // Sheets, the base address and images under zoom are settled when the page is built.
        if (t == u"style" || t == u"link" || t == u"base" || t == u"meta" || (t == u"img" && c.change == Document::Change::Attributes)
            || zoomed.count(c.element))
            return false;
        if (std::find(todo.begin(), todo.end(), c.element) == todo.end())
            todo.push_back(c.element);
    }
    // A positioned box that only moves (or shows, hides, stacks) leaves the flow of the
    // page as it is: the positioned boxes are placed again without laying the page out.
    bool placeOnly = parents.empty() && !todo.empty() && renderedWidth >= 0;
    for (size_t i = 0; i < todo.size() && placeOnly; ++i)
        placeOnly = movesOnly(todo[i], changes);
    for (const Element* p : parents) {
        if (!rebuild(p))
            return false;
    }
    // Writes that change no property of the flow (colours, backgrounds, cursors) need no
    // layout at all: the page is painted anew.
    bool flowKept = parents.empty() && renderedWidth >= 0;
    for (const Element* e : todo) {
        if (std::any_of(parents.begin(), parents.end(), [&](const Element* p) { return p->contains(e); }))
            continue;
        bool kept = false;
        if (!restyle(e, &kept))
            return false;
        flowKept = flowKept && kept;
    }
    // An image that comes under a zoom now is laid out at its zoomed size by a build.
    std::vector<const Element*> written = todo;
    written.insert(written.end(), parents.begin(), parents.end());
    for (const Element* e : written) {
        bool zoom = false;
        WalkTree(e, [&](const Node* n) {
            if (!n->isElement() || zoom)
                return false;
            if (n->asElement()->localName() == u"img") {
                auto it = info.find(n->asElement());
                if (it != info.end() && it->second.el) {
                    const QString z = FromLh(it->second.el->get_style_property("zoom", false, nullptr)).trimmed();
                    zoom = !(z.isEmpty() || z == u"normal" || z == u"1" || z == u"100%");
                }
            }
            return true;
        }, [](const Node*) {});
        if (zoom)
            return false;
    }
    for (const Element* e : todo) {
        auto it = info.find(e);
        litehtml::element* el = it != info.end() ? it->second.el : nullptr;
        placeOnly = placeOnly && el && el->get_element_position() == litehtml::element_position_absolute
            && !el->get_css_left().is_predefined() && !el->get_css_top().is_predefined();
    }
    if (!flowKept) {
        if (placeOnly) {
            placeDue = true;
        } else if (renderedWidth >= 0) {
            // Selectors that name a sibling restyle the siblings of an element whose own
            // style or attributes were written; what is written inside an element leaves
            // its siblings as they were.
            reflow.insert(reflow.end(), parents.begin(), parents.end());
            for (const Element* e : todo)
                reflow.push_back(siblingSelectors && e->parentElement() ? e->parentElement() : e);
        }
    }
    ++builds;
    return true;
}

// True when the only change to an absolutely placed element's style is where it sits,
// whether it shows, its stacking order or its cursor.
bool Layout::Impl::movesOnly(const Element* e, const std::vector<Document::PendingChange>& changes) const
{
    for (const auto& c : changes)
        if (c.element == e && c.change != Document::Change::Style)
            return false;
    auto it = info.find(e);
    if (it == info.end() || !it->second.el || it->second.el->get_element_position() != litehtml::element_position_absolute)
        return false;
    const QList<Declaration> before = ParseDeclarations(FromLh(it->second.el->get_attr("style")));
    const QList<Declaration> after = ParseDeclarations(styleAttribute(e));
    auto differs = [](const QList<Declaration>& a, const QList<Declaration>& b) {
        for (const Declaration& x : a) {
            if (x.name == u"left" || x.name == u"top" || x.name == u"visibility" || x.name == u"z-index" || x.name == u"cursor")
                continue;
            auto same = std::find_if(b.begin(), b.end(), [&](const Declaration& y) {
                return y.name == x.name && y.value == x.value && y.important == x.important;
            });
            if (same == b.end())
                return true;
        }
        return false;
    };
    return !differs(before, after) && !differs(after, before);
}

// Images under CSS zoom are laid out again at their zoomed size (the layout engine knows
// no zoom of its own).
void Layout::Impl::applyZoom()
{
    if (!lh)
        return;
    for (const Element* e : emitted) {
        if (e->localName() != u"img")
            continue;
        auto it = info.find(e);
        if (it == info.end() || !it->second.el)
            continue;
        QString z = FromLh(it->second.el->get_style_property("zoom", false, nullptr)).trimmed();
        if (z.isEmpty() || z == u"normal" || z == u"1" || z == u"100%")
            continue;
        double f = 1;
        bool ok = false;
        if (z.endsWith(u'%'))
            f = z.chopped(1).toDouble(&ok) / 100.0;
        else
            f = z.toDouble(&ok);
        if (!ok || f <= 0 || f > 20)
            continue;
        int w = e->getAttribute(QStringLiteral("width")).toInt();
        int h = e->getAttribute(QStringLiteral("height")).toInt();
        const QImage* img = image(e->getAttribute(QStringLiteral("src")), QString());
        if (img && w <= 0 && h <= 0) {
            w = img->width();
            h = img->height();
        } else if (img && w <= 0 && img->height() > 0) {
            w = h * img->width() / img->height();
        } else if (img && h <= 0 && img->width() > 0) {
            h = w * img->height() / img->width();
        }
        if (w > 0 && h > 0)
            zoomed[e] = QSize(int(w * f), int(h * f));
    }
    if (zoomed.empty())
        return;
    lh.reset();
    dropped.clear();
    pageCss.reset();
    fonts.clear();
    words.clear();
    owner.clear();
    lh = parsePage();
    if (lh && lh->root())
        LayOutUnknownDisplays(lh->root().get(), &dropped);
    mapTree();
}

// Finds our elements in the engine's tree by their marks and matches its words, in order,
// to our text nodes.
namespace {

// UTF-16 length of UTF-8 text: one unit per sequence, two for those of four bytes.
int Utf16Length(const char* s, size_t n)
{
    int len = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80)
            len += c >= 0xF0 ? 2 : 1;
    }
    return len;
}

bool IsUnmatchedTextParent(const char* t)
{
    static const char* const tags[] = {"title", "style", "script", "textarea", "xmp", "plaintext", "noscript"};
    for (const char* tag : tags)
        if (strcmp(t, tag) == 0)
            return true;
    return false;
}

} // namespace

// Finds our elements in the engine's tree by their marks and matches its words, in order,
// to our text nodes.
void Layout::Impl::mapTree(litehtml::element* from, size_t firstText)
{
    if (!from && lh)
        from = lh->root().get();
    if (!from)
        return;
    std::vector<std::pair<litehtml::element*, int>> stack; // element, inside pseudo content
    stack.emplace_back(from, 0);
    size_t ti = firstText; // text node being matched
    size_t tb = 0;   // byte offset in its UTF-8 text
    int to = 0;      // the same offset in its data (UTF-16)
    QByteArray cur;  // UTF-8 of texts[ti]
    size_t curIndex = size_t(-1);
    auto utf8Of = [&](size_t k) -> const QByteArray& {
        if (curIndex != k) {
            cur = texts[k]->data().toUtf8();
            curIndex = k;
        }
        return cur;
    };
    litehtml::tstring piece;
    unsigned steps = 0;
    while (!stack.empty()) {
        if ((++steps & 1023) == 0)
            answerSends();
        auto [el, pseudo] = stack.back();
        stack.pop_back();
        const char* tag = el->get_tagName();
        if (tag && tag[0] == ':' && tag[1] == ':')
            pseudo = 1;
        if (auto* text = dynamic_cast<litehtml::el_text*>(el)) {
            if (pseudo)
                continue;
            // Text of elements that are not laid out as text of ours is passed over.
            if (litehtml::element* p = el->parent().get())
                if (const char* pt = p->get_tagName(); pt && IsUnmatchedTextParent(pt))
                    continue;
            piece.clear();
            text->get_text(piece);
            Word w;
            w.el = el;
            w.space = true;
            for (char c : piece)
                if (!(c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f')) {
                    w.space = false;
                    break;
                }
            w.dataLen = Utf16Length(piece.data(), piece.size());
            // Match at the cursor; the parser may have dropped a leading line break or a
            // run of white space that it does not keep, so a few nodes ahead are tried.
            for (size_t k = ti; k < texts.size() && k < ti + 8; ++k) {
                const QByteArray& d = utf8Of(k);
                size_t at = k == ti ? tb : 0;
                int at16 = k == ti ? to : 0;
                if (at == 0 && d.startsWith('\n') && (piece.empty() || piece[0] != '\n')) {
                    at = 1;
                    at16 = 1;
                }
                if (size_t(d.size()) < at + piece.size() || memcmp(d.constData() + at, piece.data(), piece.size()) != 0)
                    continue;
                w.textIndex = int(k);
                w.dataStart = at16;
                ti = k;
                tb = at + piece.size();
                to = at16 + w.dataLen;
                if (tb >= size_t(d.size())) {
                    ++ti;
                    tb = 0;
                    to = 0;
                }
                break;
            }
            words.push_back(w);
            continue;
        }
        if (const litehtml::tchar_t* markAttr = el->get_attr("data-fvx")) {
            const size_t mark = size_t(strtoul(markAttr, nullptr, 10));
            if (mark < emitted.size()) {
                info[emitted[mark]].el = el;
                owner[el] = emitted[mark];
            }
        }
        const int count = int(el->get_children_count());
        for (int i = count; i-- > 0;)
            stack.emplace_back(el->get_child(i).get(), pseudo);
    }
    textWords.assign(texts.size(), {0, 0});
    for (size_t i = 0; i < words.size(); ++i) {
        const int t = words[i].textIndex;
        if (t < 0)
            continue;
        auto& r = textWords[size_t(t)];
        if (r.second == 0)
            r.first = int(i);
        r.second = int(i) + 1;
    }
}

// Boxes are read from the layout engine when first asked for after a render: a write
// followed by one read pays for the boxes it reads, not for those of the whole page.
void Layout::Impl::computeGeometry()
{
    ++stamp;
    geometryValid = true;
}

const QRect& Layout::Impl::rectOf(const Word& w)
{
    if (w.stamp != stamp) {
        w.rect = ToRect(w.el->get_placement());
        w.stamp = stamp;
    }
    return w.rect;
}

const ElementInfo* Layout::Impl::geometry(const Element* e)
{
    if (busy)
        return nullptr;
    auto it = info.find(e);
    if (it == info.end())
        return nullptr;
    ElementInfo& inf = it->second;
    if (inf.stamp == stamp)
        return &inf;
    inf.stamp = stamp;
    inf.hasBox = false;
    inf.lines.clear();
    inf.border = QRect();
    litehtml::element* el = inf.el;
    if (!el || el->get_display() == litehtml::display_none || el->skip())
        return &inf;
    for (litehtml::element* a = el; a; a = a->parent().get())
        if (a->get_display() == litehtml::display_none)
            return &inf;
    inf.hasBox = true;
    const auto disp = el->get_display();
    if (disp == litehtml::display_inline || disp == litehtml::display_inline_text) {
        // Built from the words (and boxed children) it holds, one box per line.
        QList<QRect> rects;
        ForEachBelow(e, [&](const Node* n) {
            if (!n->isElement()) {
                auto ti = textIndex.find(n);
                if (ti == textIndex.end())
                    return;
                const int t = ti->second;
                const auto [wb, we] = textWords[size_t(t)];
                for (int i = wb; i < we; ++i) {
                    const Word& w = words[size_t(i)];
                    if (w.textIndex == t && !w.space)
                        rects << rectOf(w);
                }
                return;
            }
            auto ci = info.find(n->asElement());
            if (ci == info.end() || !ci->second.el)
                return;
            litehtml::element* cel = ci->second.el;
            if (cel->get_display() == litehtml::display_inline_block || cel->is_replaced()) {
                litehtml::position p = cel->get_placement();
                p += cel->get_paddings();
                p += cel->get_borders();
                rects << ToRect(p);
            }
        });
        std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
            return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
        });
        QRect line;
        for (const QRect& r : rects) {
            if (!line.isNull() && r.top() < line.bottom() && r.bottom() > line.top()) {
                line = line.united(r);
            } else {
                if (!line.isNull())
                    inf.lines << line;
                line = r;
            }
        }
        if (!line.isNull())
            inf.lines << line;
        if (inf.lines.isEmpty()) {
            litehtml::position p = el->get_placement();
            inf.lines << QRect(p.x, p.y, 0, 0);
        }
        QRect all = inf.lines.first();
        for (const QRect& r : inf.lines)
            all = all.united(r);
        inf.border = QRect(inf.lines.first().left(), inf.lines.first().top(), all.width(), all.height());
        if (inf.lines.size() > 1)
            inf.border = QRect(all.left(), inf.lines.first().top(), all.width(), all.bottom() - inf.lines.first().top() + 1);
        return &inf;
    }
    litehtml::position p = el->get_placement();
    p += el->get_paddings();
    p += el->get_borders();
    inf.border = ToRect(p);
    inf.lines << inf.border;
    // Rows and row groups have no box of their own here: they span their cells.
    if (inf.border.isEmpty()
        && (disp == litehtml::display_table_row || disp == litehtml::display_table_row_group
            || disp == litehtml::display_table_header_group || disp == litehtml::display_table_footer_group)) {
        QRect u;
        ForEachBelow(e, [&](const Node* n) {
            if (!n->isElement())
                return;
            auto ci = info.find(n->asElement());
            if (ci != info.end() && ci->second.el && ci->second.el->get_display() == litehtml::display_table_cell)
                if (const ElementInfo* c = geometry(n->asElement()))
                    u = u.united(c->border);
        });
        inf.border = u;
        inf.lines = {u};
    }
    return &inf;
}

Layout::Layout(Document* doc) : d(std::make_unique<Impl>(doc)) {}
Layout::~Layout() = default;

void Layout::invalidate() { d->renderedWidth = -1; }

void Layout::viewportChanged(QSize Old)
{
    // The engine asks for the view's area once per render, to make the root element cover
    // it; when the content is as tall as the view before and after, the root's box is the
    // content's either way, and a new height alone changes nothing that was laid out.
    const QSize now = d->doc->viewport();
    if (d->renderedWidth >= 0 && Old.width() == now.width() && d->renderedWidth == now.width() &&
        d->clientReadsAtRender == 1 && d->size.height() >= std::max(Old.height(), now.height()))
        return;
    invalidate();
}

void Layout::ensure()
{
    if (d->busy)
        return;
    ++d->busy;
    d->sinceAnswered.start();
    // Writes made by the handlers of messages answered during a run are taken in by
    // the next round; a peer that never stops writing leaves the rest to the next read.
    for (int round = 0; round < 3 && d->builtVersion != d->doc->version(); ++round) {
        const quint64 target = d->doc->version();
        std::vector<Document::PendingChange> changes;
        bool inPlace = false;
        if (d->lh && d->doc->pendingChanges(d->builtVersion, &changes)
            && !Guarded(d->doc->location(), "the layout of a write", [&] { inPlace = d->update(changes); })) {
            d->drop();
            d->renderedWidth = -1;
        } else if (!inPlace) {
            d->build();
        }
        d->doc->clearPendingChanges(target);
        d->builtVersion = target;
    }
    const int width = d->doc->viewport().width();
    if (d->renderedWidth != width) {
        d->render(width);
        d->renderedWidth = width;
        d->placeDue = false;
        d->reflow.clear();
    } else if (!d->reflow.empty()) {
        // The blocks written into are laid out in place when nothing around them moves.
        bool done = false;
        if (d->lh && !Guarded(d->doc->location(), "the layout", [&] { done = d->relayout(); })) {
            d->drop();
            done = true;
        }
        d->reflow.clear();
        d->placeDue = false;
        if (done)
            d->computeGeometry();
        else
            d->render(width);
    } else if (d->placeDue) {
        d->placeDue = false;
        if (d->lh && !Guarded(d->doc->location(), "the layout", [&] {
                litehtml::size s;
                d->lh->root()->render_positioned();
                d->lh->root()->calc_document_size(s);
                d->size = QSize(s.width, s.height);
            }))
            d->drop();
        d->computeGeometry();
    }
    // What the replaced engine elements' boxes were counts only until the next render.
    d->replacedBoxes.clear();
    if (d->builtVersion == d->doc->version())
        d->preview.reset();
    --d->busy;
}

namespace {

// The markup of a long page's beginning laid out first, and how much longer the page must
// be at least (counted in elements) to be worth it.
constexpr qsizetype kPreviewMarkup = 64 * 1024;
constexpr qsizetype kPreviewPageFactor = 8;
// A page of fewer elements is laid out whole in a moment.
constexpr qsizetype kPreviewMinElements = 2000;

} // namespace

bool Layout::preparePreview()
{
    if (d->busy || !d->doc->documentElement())
        return false;
    if (hasPreview())
        return true;
    d->preview.reset();
    if (d->builtVersion == d->doc->version() || qsizetype(d->doc->all().size()) < kPreviewMinElements)
        return false;
    auto p = std::make_unique<Impl>(d->doc);
    p->markupCap = kPreviewMarkup;
    const quint64 version = d->doc->version();
    p->deferSvgs = true;
    const QByteArray html = p->markup().toUtf8();
    p->deferSvgs = false;
    p->drawPendingSvgs();
    if (!p->cut || qsizetype(d->doc->all().size()) < kPreviewPageFactor * qsizetype(p->emitted.size()))
        return false;
    const QSize view = d->doc->viewport();
    const QString page = d->doc->location();
    bool made = false;
    // The page's own layout waits meanwhile, as in a run of its own.
    ++d->busy;
    p->offThread([&] {
        made = Guarded(page, "the layout of the page's beginning", [&] {
            p->lh = litehtml::document::createFromUTF8(html.constData(), p.get(), &p->context);
            if (p->lh && p->lh->root()) {
                LayOutUnknownDisplays(p->lh->root().get(), &p->dropped);
                p->lh->render(view.width());
            }
        });
    });
    --d->busy;
    if (!made || !p->lh || d->doc->version() != version || d->doc->viewport() != view)
        return false;
    p->size = QSize(p->lh->width(), p->lh->height());
    if (p->size.height() < view.height())
        return false; // it would show less than the page's first screen
    p->builtVersion = version;
    p->renderedWidth = view.width();
    d->preview = std::move(p);
    return true;
}

bool Layout::hasPreview() const
{
    return d->preview && !d->busy && d->preview->builtVersion == d->doc->version() && d->builtVersion != d->doc->version()
        && d->preview->renderedWidth == d->doc->viewport().width();
}

QSize Layout::previewSize() const { return hasPreview() ? d->preview->size : QSize(); }

void Layout::paintPreview(QPainter* painter, const QRect& clip)
{
    if (!painter || !hasPreview())
        return;
    Impl& p = *d->preview;
    p.painter = painter;
    p.clipDepth = 0;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    litehtml::position c(clip.x(), clip.y(), clip.width(), clip.height());
    Guarded(d->doc->location(), "the painting of the page's beginning", [&] { p.lh->draw(litehtml::uint_ptr(painter), 0, 0, &c); });
    while (p.clipDepth > 0)
        p.del_clip();
    painter->restore();
    p.painter = nullptr;
}

namespace {

// The block whose box is laid out again for a write to an element: the nearest block of
// the normal flow at or above it whose containers all take their width from their own
// container, never from their content (no table, float, inline or positioned box around
// it). Null when there is none; *hidden when the element lies in a box not shown at all.
litehtml::element* ReflowBlock(litehtml::element* el, bool* hidden)
{
    *hidden = false;
    litehtml::element* block = nullptr;
    for (litehtml::element* a = el; a; a = a->parent().get()) {
        auto* t = dynamic_cast<litehtml::html_tag*>(a);
        if (!t)
            return nullptr;
        const auto display = t->get_display();
        if (a != el && display == litehtml::display_none) {
            *hidden = true;
            return nullptr;
        }
        if (!a->parent())
            return block; // the root
        const auto position = t->get_element_position();
        if (!block) {
            if (display == litehtml::display_block && t->get_float() == litehtml::float_none
                && position == litehtml::element_position_static && !t->is_floats_holder() && !t->is_replaced())
                block = a;
            else if (display == litehtml::display_none || display == litehtml::display_inline
                     || display == litehtml::display_inline_text)
                continue;
            else if (a == el)
                continue; // a box of its own written: its container lays it out
            else
                return nullptr;
            continue;
        }
        const bool sized = (display == litehtml::display_block || display == litehtml::display_list_item
                            || display == litehtml::display_inline)
            && t->get_float() == litehtml::float_none
            && (position == litehtml::element_position_static || position == litehtml::element_position_relative);
        if (!sized)
            return nullptr;
    }
    return block;
}

// The element whose floats the lines of a box inside it avoid.
litehtml::html_tag* FloatsHolder(litehtml::element* e)
{
    for (; e; e = e->parent().get())
        if (e->is_floats_holder())
            return dynamic_cast<litehtml::html_tag*>(e);
    return nullptr;
}

bool HasFloats(litehtml::html_tag* holder)
{
    return !(holder->*TagState::FloatsLeft()).empty() || !(holder->*TagState::FloatsRight()).empty();
}

bool SameSides(const litehtml::margins& a, const litehtml::margins& b)
{
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

} // namespace

// Lays out again, in place, the blocks that hold the elements written since the last
// render, and places the positioned boxes anew: true when every such block kept its size
// and its margins, so that nothing around it moves; false when the page must be laid
// out whole (the page is then left half laid out, for the whole layout to redo).
bool Layout::Impl::relayout()
{
    litehtml::element* root = lh ? lh->root().get() : nullptr;
    if (!root)
        return false;
    std::vector<litehtml::element*> blocks;
    for (const Element* e : reflow) {
        auto it = info.find(e);
        if (it == info.end())
            continue; // not laid out, as a build would not lay it out either
        if (!it->second.el)
            return false;
        bool hidden = false;
        litehtml::element* block = ReflowBlock(it->second.el, &hidden);
        if (hidden)
            continue;
        if (!block)
            return false;
        if (std::find(blocks.begin(), blocks.end(), block) == blocks.end())
            blocks.push_back(block);
    }
    // A block inside another is laid out with it.
    auto inside = [&](litehtml::element* b) {
        for (litehtml::element* a = b->parent().get(); a; a = a->parent().get())
            if (std::find(blocks.begin(), blocks.end(), a) != blocks.end())
                return true;
        return false;
    };
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), inside), blocks.end());
    // The document records the fixed boxes as they are placed: only a whole layout places
    // them afresh.
    std::vector<litehtml::element*> stack{root};
    while (!stack.empty()) {
        litehtml::element* x = stack.back();
        stack.pop_back();
        if (x->get_element_position() == litehtml::element_position_fixed)
            return false;
        for (size_t i = 0, n = x->get_children_count(); i < n; ++i)
            stack.push_back(x->get_child(int(i)).get());
    }
    for (litehtml::element* block : blocks) {
        litehtml::element* parent = block->parent().get();
        litehtml::html_tag* holder = FloatsHolder(parent);
        if (!holder || HasFloats(holder))
            return false;
        litehtml::position& pos = block->get_position();
        auto r = replacedBoxes.find(block);
        const BoxSides sides = r != replacedBoxes.end()
            ? r->second : BoxSides{pos, block->get_margins(), block->get_paddings(), block->get_borders()};
        const litehtml::position& was = sides.pos;
        const litehtml::margins &margins = sides.margins, &paddings = sides.paddings, &borders = sides.borders;
        // As its container lays it out: at its container's width (the nearest box around
        // it that is not inline), where no float narrows its lines.
        litehtml::element* container = parent;
        while (container->parent() && container->get_display() == litehtml::display_inline)
            container = container->parent().get();
        block->render(0, 0, container->get_position().width);
        if (pos.width != was.width || pos.height != was.height || !SameSides(block->get_margins(), margins)
            || !SameSides(block->get_paddings(), paddings) || !SameSides(block->get_borders(), borders)
            || HasFloats(holder))
            return false;
        pos.x = was.x;
        pos.y = was.y;
    }
    if (root->fetch_positioned())
        root->render_positioned();
    litehtml::size s;
    root->calc_document_size(s);
    size = QSize(s.width, s.height);
    return true;
}

void Layout::Impl::render(int width)
{
    ++renders;
    clientReads = 0;
    bool rendered = true;
    if (lh) {
        const QString page = doc->location();
        QSize laid;
        offThread([&] {
            rendered = Guarded(page, "the layout", [&] {
                lh->render(width);
                laid = QSize(lh->width(), lh->height());
            });
        });
        size = laid;
    }
    if (!rendered)
        drop();
    clientReadsAtRender = lh ? clientReads : -1;
    computeGeometry();

}

bool Layout::busy() const { return d->busy > 0; }

QSize Layout::contentSize() const
{
    if (d->busy || !d->lh)
        return QSize();
    int w = d->size.width(), h = d->size.height();
    for (const Element* e : {d->doc->documentElement(), d->doc->body()}) {
        const ElementInfo* g = e ? d->geometry(e) : nullptr;
        if (g && g->hasBox) {
            w = std::max(w, g->border.right() + 1);
            h = std::max(h, g->border.bottom() + 1);
        }
    }
    if (const Element* b = d->doc->body()) {
        const ElementInfo* g = d->geometry(b);
        if (g && g->el)
            h = std::max(h, g->border.bottom() + 1 + g->el->margin_bottom());
    }
    return QSize(w, h);
}

QRect Layout::borderBox(const Element* e) const
{
    const ElementInfo* g = d->geometry(e);
    return g && g->hasBox ? g->border : QRect();
}

QRect Layout::clientBox(const Element* e) const
{
    const ElementInfo* g = d->geometry(e);
    if (!g || !g->hasBox || !g->el)
        return QRect();
    const auto* el = g->el;
    const QRect b = g->border;
    return b.adjusted(el->border_left(), el->border_top(), -el->border_right(), -el->border_bottom());
}

QSize Layout::contentExtent(const Element* e) const
{
    QRect u = clientBox(e);
    auto it = d->info.find(e);
    if (it == d->info.end())
        return u.size();
    ForEachBelow(e, [&](const Node* n) {
        if (!n->isElement())
            return;
        const ElementInfo* c = d->geometry(n->asElement());
        if (c && c->hasBox && !c->border.isEmpty())
            u = u.united(c->border);
    });
    return u.size();
}

QList<QRect> Layout::lineBoxes(const Element* e) const
{
    const ElementInfo* g = d->geometry(e);
    return g && g->hasBox ? g->lines : QList<QRect>();
}

Element* Layout::offsetParent(const Element* e) const
{
    const ElementInfo* g = d->geometry(e);
    if (!g || !g->hasBox)
        return nullptr;
    const QString& tag = e->localName();
    if (tag == u"body" || tag == u"html")
        return nullptr;
    const bool fixed = g->el->get_element_position() == litehtml::element_position_fixed;
    for (Element* a = e->parentElement(); a; a = a->parentElement()) {
        const QString& t = a->localName();
        if (t == u"body")
            return a;
        auto ai = d->info.find(a);
        if (ai == d->info.end() || !ai->second.el)
            continue;
        if (ai->second.el->get_element_position() != litehtml::element_position_static)
            return a;
        if (!fixed && (t == u"td" || t == u"th" || t == u"table"))
            return a;
    }
    return nullptr;
}

QPoint Layout::offset(const Element* e) const
{
    // The body stands at the origin whatever its margin or a child's margin that collapses
    // through it: its own offset is 0, and its children's offsets are already taken from
    // the origin (a caller that adds the body's offset would count the margin twice).
    if (e->localName() == u"body" || e->localName() == u"html")
        return QPoint(0, 0);
    const QRect b = borderBox(e);
    Element* p = offsetParent(e);
    if (!p || p->localName() == u"body")
        return b.topLeft();
    return b.topLeft() - clientBox(p).topLeft();
}

namespace {

// The visibility of text is its element's, as the style gives it.
bool Shown(const litehtml::element* e)
{
    for (; e; e = e->parent().get())
        if (const auto* tag = dynamic_cast<const litehtml::html_tag*>(e))
            return tag->get_visibility() == litehtml::visibility_visible;
    return true;
}

} // namespace

Element* Layout::hitTest(QPoint pt) const
{
    if (d->busy || !d->lh || !d->lh->root())
        return nullptr;
    litehtml::element::ptr el;
    Guarded(d->doc->location(), "the hit test", [&] { el = d->lh->root()->get_element_by_point(pt.x(), pt.y(), pt.x(), pt.y()); });
    // A hidden box is not there for the pointer: what holds it is.
    while (el && !Shown(el.get()))
        el = el->parent();
    // A word under the point names the innermost element that holds it, as long as it
    // lies inside what the engine found on top there (a frame over the text wins). Words
    // of a hidden element are not there for the pointer (a pop-up note laid out unseen).
    for (const Word& w : d->words) {
        if (w.space || !d->rectOf(w).contains(pt) || !Shown(w.el))
            continue;
        bool inside = !el;
        for (litehtml::element* a = w.el; a && !inside; a = a->parent().get())
            inside = a == el.get();
        if (inside) {
            el = w.el->shared_from_this();
            break;
        }
    }
    for (litehtml::element* a = el.get(); a; a = a->parent().get()) {
        auto it = d->owner.find(a);
        if (it != d->owner.end())
            return const_cast<Element*>(it->second);
    }
    return d->doc->body();
}

int Layout::textOffsetAt(QPoint pt) const
{
    if (d->busy)
        return -1;
    const Word* best = nullptr;
    int bestDist = INT_MAX;
    for (const Word& w : d->words) {
        if (w.textIndex < 0 || d->rectOf(w).isEmpty())
            continue;
        const int dy = pt.y() < w.rect.top() ? w.rect.top() - pt.y() : (pt.y() > w.rect.bottom() ? pt.y() - w.rect.bottom() : 0);
        const int dx = pt.x() < w.rect.left() ? w.rect.left() - pt.x() : (pt.x() > w.rect.right() ? pt.x() - w.rect.right() : 0);
        const int dist = dy * 4096 + dx;
        if (dist < bestDist) {
            bestDist = dist;
            best = &w;
        }
    }
    if (!best)
        return -1;
    auto* f = reinterpret_cast<FontEntry*>(best->el->get_font());
    const QString word = d->texts[size_t(best->textIndex)]->data().mid(best->dataStart, best->dataLen);
    int k = 0;
    if (f) {
        for (k = 0; k < word.size(); ++k) {
            const int a = f->metrics.horizontalAdvance(word.left(k));
            const int b = f->metrics.horizontalAdvance(word.left(k + 1));
            if (best->rect.left() + (a + b) / 2 > pt.x())
                break;
        }
    }
    const Node* t = d->texts[size_t(best->textIndex)];
    return d->doc->streamPos(t, best->dataStart + k);
}

QList<QRect> Layout::textRects(const Node* textNode, int from, int to) const
{
    QList<QRect> out;
    auto ti = d->textIndex.find(textNode);
    if (ti == d->textIndex.end() || d->busy)
        return out;
    const auto [wb, we] = d->textWords[size_t(ti->second)];
    for (int i = wb; i < we; ++i) {
        const Word& w = d->words[size_t(i)];
        if (w.textIndex != ti->second)
            continue;
        const int a = std::max(from, w.dataStart), b = std::min(to, w.dataStart + w.dataLen);
        if (a >= b)
            continue;
        auto* f = reinterpret_cast<FontEntry*>(w.el->get_font());
        const QString word = textNode->data().mid(w.dataStart, w.dataLen);
        const QRect& rect = d->rectOf(w);
        int x0 = 0, x1 = rect.width();
        if (f && !w.space) {
            x0 = f->metrics.horizontalAdvance(word.left(a - w.dataStart));
            x1 = f->metrics.horizontalAdvance(word.left(b - w.dataStart));
        }
        out << QRect(rect.left() + x0, rect.top(), std::max(0, x1 - x0), rect.height());
    }
    return out;
}

QString Layout::computedStyle(const Element* e, const QString& property) const
{
    auto it = d->info.find(e);
    if (it == d->info.end() || !it->second.el || d->busy)
        return QString();
    const QByteArray name = property.toLower().toUtf8();
    return FromLh(it->second.el->get_style_property(name.constData(), true, nullptr));
}

QString Layout::cursorAt(QPoint pt) const
{
    Element* e = hitTest(pt);
    for (; e; e = e->parentElement()) {
        const QString c = computedStyle(e, QStringLiteral("cursor"));
        if (!c.isEmpty() && c != u"auto")
            return c;
    }
    return QStringLiteral("auto");
}

// The hover state moved by the layout engine. When the page's :hover rules set nothing that
// can move a box, the restyled boxes keep what the layout gave them and the page is only
// painted anew; otherwise (or when the engine made elements anew) it is laid out again.
bool Layout::Impl::moveHover(const std::function<bool(litehtml::position::vector&)>& move)
{
    if (!pageCss && !Guarded(doc->location(), "the hover", [&] { buildPageCss(); }))
        pageCss.reset();
    const bool paintOnly = pageCss && hoverPaintsOnly && lh->root();
    litehtml::position::vector redraw;
    bool changed = false;
    bool kept = false;
    if (!Guarded(doc->location(), "the hover", [&] {
            if (paintOnly && laidFor != std::tuple(stamp, builds, renders)) {
                TakeBoxes(lh->root().get(), laidBoxes);
                laidFor = std::tuple(stamp, builds, renders);
            }
            changed = move(redraw);
            kept = changed && paintOnly && PutBackBoxes(lh->root().get(), laidBoxes, boxesNow);
        })) {
        drop();
        return true;
    }
    if (!changed)
        return false;
    if (!kept)
        render(renderedWidth);
    else if (hoverShows)
        computeGeometry(); // a box shown or hidden: what a paint leaves out is measured again
    return true;
}

bool Layout::hover(QPoint pt)
{
    if (d->busy || !d->lh)
        return false;
    return d->moveHover([&](litehtml::position::vector& redraw) {
        return d->lh->on_mouse_over(pt.x(), pt.y(), pt.x(), pt.y(), redraw);
    });
}

bool Layout::leave()
{
    if (d->busy || !d->lh)
        return false;
    return d->moveHover([&](litehtml::position::vector& redraw) { return d->lh->on_mouse_leave(redraw); });
}

void Layout::paint(QPainter* painter, const QRect& clip)
{
    ensure();
    if (d->busy || !d->lh || !painter)
        return;
    d->painter = painter;
    d->clipDepth = 0;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    litehtml::position c(clip.x(), clip.y(), clip.width(), clip.height());
    Guarded(d->doc->location(), "the painting", [&] {
        const PaintCull::Scope outside(d->cull, d->lh.get(), d->stamp, d->builtVersion, clip.top(), clip.top() + clip.height());
        d->lh->draw(litehtml::uint_ptr(painter), 0, 0, &c);
    });
    while (d->clipDepth > 0)
        d->del_clip();
    painter->restore();
    d->painter = nullptr;
}

bool Layout::truncated() const { return d->cut; }

QImage Layout::RenderMarkupAlone(const QByteArray& html, int width, const ResourceFetch& fetch, const QString& url)
{
    return RenderMarkupAlone(html, width, fetch, url, nullptr);
}

QImage Layout::RenderMarkupAlone(const QByteArray& html, int width, const ResourceFetch& fetch, const QString& url,
                                 AloneRun* run)
{
    QElapsedTimer t;
    t.start();
    Document doc;
    if (!url.isEmpty())
        doc.load(QByteArray(), url);
    doc.setFetch(fetch);
    doc.setViewport(width, 600);
    Impl impl(&doc);
    if (!Guarded(QString(), "the layout", [&] {
            impl.lh = litehtml::document::createFromUTF8(html.constData(), &impl, &impl.context);
            impl.lh->render(width);
        }))
        return QImage();
    const int pageHeight = std::max(1, impl.lh->height());
    if (run) {
        run->layoutNs = t.nsecsElapsed();
        run->height = impl.lh->height();
        t.start();
    }
    // Without a run, the top of the page in one picture, as before.
    const int band = run ? std::clamp(run->band, 1, 32000) : 32000;
    const int height = std::min(pageHeight, band);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    impl.painter = &painter;
    for (int top = 0; top < (run && run->whole ? pageHeight : height); top += band) {
        painter.resetTransform();
        painter.fillRect(image.rect(), Qt::white);
        painter.translate(0, -top);
        litehtml::position clip(0, top, width, height);
        impl.lh->draw(litehtml::uint_ptr(&painter), 0, 0, &clip);
        while (impl.clipDepth > 0)
            impl.del_clip();
    }
    impl.painter = nullptr;
    painter.end();
    if (run)
        run->paintNs = t.nsecsElapsed();
    return image;
}

int Layout::buildCount() const { return d->builds; }
int Layout::fullBuildCount() const { return d->fullBuilds; }
int Layout::renderCount() const { return d->renders; }

} // namespace web
