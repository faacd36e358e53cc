#include "WebLayout.h"

#include "WebWalk.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <litehtml/litehtml.h>
#include <litehtml/el_break.h>
#include <litehtml/el_image.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_text.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_map>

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
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
center { text-align: center; }
hr { border: 1px inset; margin: 0.5em auto; height: 0; }
a:link { color: #0000ff; text-decoration: underline; cursor: pointer; }
a[href] { color: #0000ff; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
table { display: table; border-spacing: 2px; border-collapse: separate; text-indent: 0; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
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
    }
}

bool HasHints(const QString& tag, const litehtml::string_map& attrs)
{
    auto has = [&](const char* name) { return attrs.find(name) != attrs.end(); };
    if (tag == u"img")
        return has("align") || has("hspace") || has("vspace");
    if (tag == u"td" || tag == u"th")
        return has("nowrap") || has("height");
    if (tag == u"table")
        return has("height");
    if (tag == u"br")
        return has("clear");
    if (tag == u"hr")
        return has("width");
    return false;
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

// An element of the layout engine with the hints of its attributes.
template <class Base>
class Hinted : public Base {
public:
    Hinted(const std::shared_ptr<litehtml::document>& doc, const litehtml::string_map& attrs) : Base(doc), attrs_(attrs) {}
    void parse_attributes() override
    {
        AddHints(this->m_style, this, attrs_);
        Base::parse_attributes();
    }

private:
    litehtml::string_map attrs_;
};


QColor ToColor(const litehtml::web_color& c) { return QColor(c.red, c.green, c.blue, c.alpha); }

QRect ToRect(const litehtml::position& p) { return QRect(p.x, p.y, p.width, p.height); }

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
    QRect rect;
};

struct ElementInfo {
    litehtml::element* el = nullptr;
    int textFirst = 0; // emitted text nodes of the subtree
    int textEnd = 0;
    int markFirst = 0; // emitted elements of the subtree, itself first
    int markEnd = 0;
    QRect border;      // computed after layout
    bool hasBox = false;
    QList<QRect> lines;
};

} // namespace

struct Layout::Impl : litehtml::document_container {
    Document* doc;
    litehtml::context context;
    std::shared_ptr<litehtml::document> lh;
    quint64 builtVersion = 0;
    int renderedWidth = -1;
    bool geometryValid = false;
    bool cut = false;
    int builds = 0;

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
    QString cursor;
    QPainter* painter = nullptr;
    int clipDepth = 0;

    explicit Impl(Document* d) : doc(d) { context.load_master_stylesheet(kMasterCss); }
    ~Impl() { lh.reset(); }

    // --- building
    QString markup();
    void build();
    void mapTree();
    void applyZoom();
    void computeGeometry();
    // Leaves the page without a layout (after the engine failed on it).
    void drop();
    void render(int width);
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
    int get_default_font_size() const override { return 16; }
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
        image(FromLh(src), FromLh(baseurl));
    }
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override
    {
        if (const QImage* img = image(FromLh(src), FromLh(baseurl))) {
            sz.width = img->width();
            sz.height = img->height();
        } else {
            sz.width = sz.height = 0;
        }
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
        auto side = [&](const litehtml::border& bd, QRect r) {
            if (bd.width <= 0 || bd.style == litehtml::border_style_none || bd.style == litehtml::border_style_hidden)
                return;
            QColor c = ToColor(bd.color);
            if (bd.style == litehtml::border_style_inset || bd.style == litehtml::border_style_outset)
                c = c.darker(120);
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
        side(b.top, QRect(pos.x, pos.y, pos.width, b.top.width));
        side(b.bottom, QRect(pos.x, pos.bottom() - b.bottom.width, pos.width, b.bottom.width));
        side(b.left, QRect(pos.x, pos.y, b.left.width, pos.height));
        side(b.right, QRect(pos.right() - b.right.width, pos.y, b.right.width, pos.height));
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
        QByteArray data;
        const QString resolved = doc->resolveUrl(QString::fromUtf8(url.c_str()));
        if (doc->fetch() && doc->fetch()(resolved, &data) && data.size() < 4 * 1024 * 1024)
            text = BoundSelectors(QString::fromUtf8(data)).toUtf8().toStdString();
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
        client = litehtml::position(0, 0, doc->viewport().width(), doc->viewport().height());
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tagName, const litehtml::string_map& attrs,
                                                      const std::shared_ptr<litehtml::document>& lhDoc) override
    {
        const QString tag = FromLh(tagName).toLower();
        if (!HasHints(tag, attrs))
            return nullptr;
        if (tag == u"img")
            return std::make_shared<Hinted<litehtml::el_image>>(lhDoc, attrs);
        if (tag == u"td" || tag == u"th")
            return std::make_shared<Hinted<litehtml::el_td>>(lhDoc, attrs);
        if (tag == u"table")
            return std::make_shared<Hinted<litehtml::el_table>>(lhDoc, attrs);
        if (tag == u"br")
            return std::make_shared<Hinted<litehtml::el_break>>(lhDoc, attrs);
        return std::make_shared<Hinted<litehtml::html_tag>>(lhDoc, attrs);
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = doc->viewport().width();
        media.height = doc->viewport().height();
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

const QImage* Layout::Impl::image(const QString& src, const QString& baseurl)
{
    Q_UNUSED(baseurl);
    if (src.isEmpty())
        return nullptr;
    const QString url = doc->resolveUrl(src);
    auto it = images.find(url);
    if (it == images.end()) {
        QImage img;
        QByteArray data;
        if (doc->fetch() && doc->fetch()(url, &data) && data.size() < 32 * 1024 * 1024)
            img.loadFromData(data);
        it = images.insert(url, img);
    }
    return it->isNull() ? nullptr : &*it;
}

// Our tree as markup for the layout engine: each element marked with its place in our
// list, styles merged, sheets from our sheet objects, and everything past the limits
// left out.
QString Layout::Impl::markup()
{
    const LayoutLimits& lim = doc->limits();
    emitted.clear();
    texts.clear();
    info.clear();
    textIndex.clear();
    cut = false;
    const char* why = nullptr; // the first bound the page went past
    QString out;
    out.reserve(64 * 1024);
    std::vector<char> open; // per entered element: whether its tag was written (1), and a table (2)
    int depth = 0;
    int tables = 0; // tables around the element
    bool stop = false;
    WalkTree(doc->documentElement(), [&](const Node* n) -> bool {
        if (stop)
            return false;
        if (out.size() > lim.maxMarkupBytes || int(emitted.size()) >= lim.maxElements) {
            stop = cut = true;
            why = why ? why : "more elements or markup than the layout takes";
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
            return true;
        }
        ElementInfo& inf = info[e];
        inf.textFirst = int(texts.size());
        const int mark = int(emitted.size());
        emitted.push_back(e);
        inf.markFirst = mark;
        inf.markEnd = mark + 1;
        const bool sheetLink = tag == u"link" && e->styleSheet();
        const QString outTag = sheetLink ? QStringLiteral("style") : tag;
        out += u'<' % outTag % u" data-fvx=\"" % QString::number(mark) % u'"';
        const bool cell = tag == u"td" || tag == u"th";
        for (const QString& name : e->attributeNames()) {
            if (name == u"style" || name == u"data-fvx")
                continue;
            QString v = e->getAttribute(name);
            if (v.size() > lim.maxAttributeBytes) {
                cut = true;
                why = why ? why : "an attribute longer than the layout takes";
                continue;
            }
            // Spans as browsers bound them: the engine allocates every cell they name.
            if (cell && (name == u"colspan" || name == u"rowspan")) {
                const qint64 span = LeadingNumber(v);
                v = QString::number(std::clamp<qint64>(span < 1 ? 1 : span, 1, name == u"colspan" ? 1000 : 65534));
            } else if (tag == u"table" && name == u"border") {
                const qint64 width = LeadingNumber(v);
                v = QString::number(width < 0 ? 1 : std::min<qint64>(width, 1000));
            }
            out += u' ' % name % u"=\"" % HtmlEscape(v, true) % u'"';
        }
        QList<Declaration> decls = ParseDeclarations(e->getAttribute(QStringLiteral("style")));
        if (tables >= kMaxTableNesting && IsTablePart(tag)) {
            decls.removeIf([](const Declaration& o) { return o.name == u"display"; });
            decls.append({QStringLiteral("display"), QStringLiteral("block"), true});
        }
        for (const Declaration& r : ParseDeclarations(e->runtimeStyle().cssText())) {
            decls.removeIf([&](const Declaration& o) { return o.name == r.name; });
            decls.append(r);
        }
        auto z = zoomed.find(e);
        if (z != zoomed.end()) {
            decls.removeIf([](const Declaration& o) { return o.name == u"width" || o.name == u"height"; });
            decls.append({QStringLiteral("width"), QString::number(z->second.width()) + u"px", true});
            decls.append({QStringLiteral("height"), QString::number(z->second.height()) + u"px", true});
        }
        if (!decls.isEmpty()) {
            const QString css = FormatDeclarations(decls);
            if (css.size() <= lim.maxAttributeBytes)
                out += u" style=\"" % HtmlEscape(css, true) % u'"';
        }
        out += u'>';
        if (tag == u"style" || sheetLink) {
            if (StyleSheet* s = e->styleSheet())
                out += BoundSelectors(s->cssText());
            out += u"</style>";
            inf.textEnd = int(texts.size());
            --depth;
            return false;
        }
        if (tag == u"script" || tag == u"textarea" || tag == u"title" || tag == u"xmp" || tag == u"plaintext") {
            if (tag != u"script")
                for (Node* k : e->childNodes())
                    if (k->nodeType() == NodeType::Text)
                        out += HtmlEscape(k->data());
            out += u"</" % tag % u'>';
            inf.textEnd = int(texts.size());
            --depth;
            return false;
        }
        const bool table = tag == u"table";
        tables += table;
        open.push_back(table ? 3 : 1);
        return true;
    }, [&](const Node* n) {
        if (open.empty())
            return;
        const char state = open.back();
        open.pop_back();
        --depth;
        if (state & 2)
            --tables;
        const Element* e = n->asElement();
        if (state & 1) {
            info[e].textEnd = int(texts.size());
            info[e].markEnd = int(emitted.size());
            static const QStringList voids = {QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
                QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"),
                QStringLiteral("input"), QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"),
                QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr")};
            if (!voids.contains(e->localName()) && !stop)
                out += u"</" % e->localName() % u'>';
        }
    });
    if (why)
        qWarning("page engine: %s is cut for the layout: %s (%d elements laid out)", qUtf8Printable(doc->location()), why,
                 int(emitted.size()));
    return out;
}

void Layout::Impl::build()
{
    ++builds;
    lh.reset();
    // Images that were not here are asked for again: they may have come since.
    images.removeIf([](const QHash<QString, QImage>::iterator it) { return it->isNull(); });
    fonts.clear();
    words.clear();
    owner.clear();
    zoomed.clear();
    const QByteArray html = markup().toUtf8();
    const bool ok = Guarded(doc->location(), "the layout", [&] {
        lh = litehtml::document::createFromUTF8(html.constData(), this, &context);
        mapTree();
        applyZoom();
    });
    if (!ok)
        drop();
    builtVersion = doc->version();
    renderedWidth = -1;
}

void Layout::Impl::drop()
{
    lh.reset();
    words.clear();
    owner.clear();
    textWords.assign(texts.size(), {0, 0});
    for (auto& [e, inf] : info) {
        inf.el = nullptr;
        inf.hasBox = false;
    }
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
    fonts.clear();
    words.clear();
    owner.clear();
    const QByteArray html = markup().toUtf8();
    lh = litehtml::document::createFromUTF8(html.constData(), this, &context);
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
void Layout::Impl::mapTree()
{
    if (!lh || !lh->root())
        return;
    std::vector<std::pair<litehtml::element*, int>> stack; // element, inside pseudo content
    stack.emplace_back(lh->root().get(), 0);
    size_t ti = 0;   // text node being matched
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
    while (!stack.empty()) {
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

void Layout::Impl::computeGeometry()
{
    for (Word& w : words) {
        litehtml::position p = w.el->get_placement();
        w.rect = ToRect(p);
    }
    for (auto& [e, inf] : info) {
        inf.hasBox = false;
        inf.lines.clear();
        inf.border = QRect();
        litehtml::element* el = inf.el;
        if (!el || el->get_display() == litehtml::display_none || el->skip())
            continue;
        bool hidden = false;
        for (litehtml::element* a = el; a; a = a->parent().get())
            if (a->get_display() == litehtml::display_none) {
                hidden = true;
                break;
            }
        if (hidden)
            continue;
        inf.hasBox = true;
        const auto disp = el->get_display();
        if (disp == litehtml::display_inline || disp == litehtml::display_inline_text) {
            // Built from the words (and boxed children) it holds, one box per line.
            QList<QRect> rects;
            for (int t = inf.textFirst; t < inf.textEnd; ++t) {
                const auto [wb, we] = textWords[size_t(t)];
                for (int i = wb; i < we; ++i) {
                    const Word& w = words[size_t(i)];
                    if (w.textIndex == t && !w.space)
                        rects << w.rect;
                }
            }
            for (int m = inf.markFirst + 1; m < inf.markEnd; ++m) {
                auto ci = info.find(emitted[size_t(m)]);
                if (ci == info.end() || !ci->second.el)
                    continue;
                litehtml::element* cel = ci->second.el;
                if (cel->get_display() == litehtml::display_inline_block || cel->is_replaced()) {
                    litehtml::position p = cel->get_placement();
                    p += cel->get_paddings();
                    p += cel->get_borders();
                    rects << ToRect(p);
                }
            }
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
            continue;
        }
        litehtml::position p = el->get_placement();
        p += el->get_paddings();
        p += el->get_borders();
        inf.border = ToRect(p);
        inf.lines << inf.border;
    }
    // Rows and row groups have no box of their own here: they span their cells.
    for (auto& [e, inf] : info) {
        if (!inf.hasBox || !inf.border.isEmpty())
            continue;
        const auto disp = inf.el->get_display();
        if (disp != litehtml::display_table_row && disp != litehtml::display_table_row_group
            && disp != litehtml::display_table_header_group && disp != litehtml::display_table_footer_group)
            continue;
        QRect u;
        for (int m = inf.markFirst + 1; m < inf.markEnd; ++m) {
            auto ci = info.find(emitted[size_t(m)]);
            if (ci != info.end() && ci->second.el && ci->second.el->get_display() == litehtml::display_table_cell)
                u = u.united(ci->second.border);
        }
        inf.border = u;
        inf.lines = {u};
    }
    geometryValid = true;
}

Layout::Layout(Document* doc) : d(std::make_unique<Impl>(doc)) {}
Layout::~Layout() = default;

void Layout::invalidate() { d->renderedWidth = -1; }

void Layout::ensure()
{
    if (d->builtVersion != d->doc->version())
        d->build();
    const int width = d->doc->viewport().width();
    if (d->renderedWidth != width) {
        d->render(width);
        d->renderedWidth = width;
    }
}

void Layout::Impl::render(int width)
{
    if (lh && !Guarded(doc->location(), "the layout", [&] { lh->render(width); }))
        drop();
    computeGeometry();
}

QSize Layout::contentSize() const
{
    if (!d->lh)
        return QSize();
    int w = d->lh->width(), h = d->lh->height();
    for (const Element* e : {d->doc->documentElement(), d->doc->body()}) {
        auto it = e ? d->info.find(e) : d->info.end();
        if (it != d->info.end() && it->second.hasBox) {
            w = std::max(w, it->second.border.right() + 1);
            h = std::max(h, it->second.border.bottom() + 1);
        }
    }
    if (const Element* b = d->doc->body()) {
        auto it = d->info.find(b);
        if (it != d->info.end() && it->second.el)
            h = std::max(h, it->second.border.bottom() + 1 + it->second.el->margin_bottom());
    }
    return QSize(w, h);
}

QRect Layout::borderBox(const Element* e) const
{
    auto it = d->info.find(e);
    return it != d->info.end() && it->second.hasBox ? it->second.border : QRect();
}

QRect Layout::clientBox(const Element* e) const
{
    auto it = d->info.find(e);
    if (it == d->info.end() || !it->second.hasBox || !it->second.el)
        return QRect();
    const auto* el = it->second.el;
    const QRect b = it->second.border;
    return b.adjusted(el->border_left(), el->border_top(), -el->border_right(), -el->border_bottom());
}

QSize Layout::contentExtent(const Element* e) const
{
    QRect u = clientBox(e);
    auto it = d->info.find(e);
    if (it == d->info.end())
        return u.size();
    for (int m = it->second.markFirst + 1; m < it->second.markEnd; ++m) {
        auto ci = d->info.find(d->emitted[size_t(m)]);
        if (ci != d->info.end() && ci->second.hasBox && !ci->second.border.isEmpty())
            u = u.united(ci->second.border);
    }
    return u.size();
}

QList<QRect> Layout::lineBoxes(const Element* e) const
{
    auto it = d->info.find(e);
    return it != d->info.end() && it->second.hasBox ? it->second.lines : QList<QRect>();
}

Element* Layout::offsetParent(const Element* e) const
{
    auto it = d->info.find(e);
    if (it == d->info.end() || !it->second.hasBox)
        return nullptr;
    const QString& tag = e->localName();
    if (tag == u"body" || tag == u"html")
        return nullptr;
    const bool fixed = it->second.el->get_element_position() == litehtml::element_position_fixed;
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
    const QRect b = borderBox(e);
    Element* p = offsetParent(e);
    if (!p || p->localName() == u"body")
        return b.topLeft();
    return b.topLeft() - clientBox(p).topLeft();
}

Element* Layout::hitTest(QPoint pt) const
{
    if (!d->lh || !d->lh->root())
        return nullptr;
    litehtml::element::ptr el;
    Guarded(d->doc->location(), "the hit test", [&] { el = d->lh->root()->get_element_by_point(pt.x(), pt.y(), pt.x(), pt.y()); });
    // A word under the point names the innermost element that holds it, as long as it
    // lies inside what the engine found on top there (a frame over the text wins).
    for (const Word& w : d->words) {
        if (w.space || !w.rect.contains(pt))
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
    const Word* best = nullptr;
    int bestDist = INT_MAX;
    for (const Word& w : d->words) {
        if (w.textIndex < 0 || w.rect.isEmpty())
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
    if (ti == d->textIndex.end())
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
        int x0 = 0, x1 = w.rect.width();
        if (f && !w.space) {
            x0 = f->metrics.horizontalAdvance(word.left(a - w.dataStart));
            x1 = f->metrics.horizontalAdvance(word.left(b - w.dataStart));
        }
        out << QRect(w.rect.left() + x0, w.rect.top(), std::max(0, x1 - x0), w.rect.height());
    }
    return out;
}

QString Layout::computedStyle(const Element* e, const QString& property) const
{
    auto it = d->info.find(e);
    if (it == d->info.end() || !it->second.el)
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

bool Layout::hover(QPoint pt)
{
    if (!d->lh)
        return false;
    litehtml::position::vector redraw;
    bool changed = false;
    if (!Guarded(d->doc->location(), "the hover", [&] { changed = d->lh->on_mouse_over(pt.x(), pt.y(), pt.x(), pt.y(), redraw); })) {
        d->drop();
        return true;
    }
    if (changed)
        d->render(d->renderedWidth);
    return changed;
}

bool Layout::leave()
{
    if (!d->lh)
        return false;
    litehtml::position::vector redraw;
    bool changed = false;
    if (!Guarded(d->doc->location(), "the hover", [&] { changed = d->lh->on_mouse_leave(redraw); })) {
        d->drop();
        return true;
    }
    if (changed)
        d->render(d->renderedWidth);
    return changed;
}

void Layout::paint(QPainter* painter, const QRect& clip)
{
    ensure();
    if (!d->lh || !painter)
        return;
    d->painter = painter;
    d->clipDepth = 0;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    litehtml::position c(clip.x(), clip.y(), clip.width(), clip.height());
    Guarded(d->doc->location(), "the painting", [&] { d->lh->draw(litehtml::uint_ptr(painter), 0, 0, &c); });
    while (d->clipDepth > 0)
        d->del_clip();
    painter->restore();
    d->painter = nullptr;
}

bool Layout::truncated() const { return d->cut; }

QImage Layout::RenderMarkupAlone(const QByteArray& html, int width, const ResourceFetch& fetch, const QString& url)
{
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
    const int height = std::clamp(impl.lh->height(), 1, 32000);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    impl.painter = &painter;
    litehtml::position clip(0, 0, width, height);
    impl.lh->draw(litehtml::uint_ptr(&painter), 0, 0, &clip);
    while (impl.clipDepth > 0)
        impl.del_clip();
    impl.painter = nullptr;
    return image;
}

int Layout::buildCount() const { return d->builds; }

} // namespace web
