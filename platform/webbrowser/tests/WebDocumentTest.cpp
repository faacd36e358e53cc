/*
 * Loads small pages into a Document without a browser and checks what its elements, styles and
 * style sheets give back. Most checks write through one interface and read through another, such
 * as a style object against the style attribute, or a rule against an element's current style, to
 * show that both see the same state. The DOM and innerText checks are tables with a fresh document
 * per row; the style checks run as sequences in which later steps build on earlier edits.
 */
#include "WebDocument.h"

#include <gtest/gtest.h>

#include <functional>

using namespace web;

namespace {

// Every page gets the same address, which the title and location case reads back. The caller owns
// the document and must keep it while using its elements.
std::unique_ptr<Document> Page(const char* html)
{
    auto d = std::make_unique<Document>();
    d->load(QByteArray(html), QStringLiteral("http://127.0.0.1:8080/m/p.html"));
    return d;
}

// One row of the DOM table: act works on a freshly loaded page and packs all it observed into one
// string, so a single comparison covers several results.
struct DomCase {
    const char* name;
    const char* html;
    std::function<QString(Document&)> act;
    const char* expected;
};

} // namespace

// The expected strings pin exact serialization too: quoted attributes, their order, escaping and
// CR LF.
TEST(WebDocument, ReadsAndWritesAsTheControlDoes)
{
    const DomCase cases[] = {
        {"tag names read upper case", "<p id=a>x</p>",
         [](Document& d) -> QString { return d.getElementById(QStringLiteral("a"))->tagName(); }, "P"},
        {"body and root", "<p>x</p>",
         [](Document& d) -> QString { return d.body()->tagName() + d.documentElement()->tagName() + d.body()->parentElement()->tagName(); },
         "BODYHTMLHTML"},
        {"all in document order", "<div><p>a</p><span>b</span></div><b>c</b>",
         [](Document& d) -> QString {
             QStringList t;
             // The markup has no html, head or body tag, yet all three are listed, as the parser
             // supplies them.
             for (Element* e : d.all()) t << e->tagName();
             return t.join(u',');
         }, "HTML,HEAD,BODY,DIV,P,SPAN,B"},
        {"all by id or name, first wins", "<a name=n1>1</a><p id=N1>2</p>",
         [](Document& d) -> QString { return d.allItem(QStringLiteral("n1"))->innerText() + QString::number(d.allNamed(QStringLiteral("N1")).size()); },
         "12"},
        {"non-standard attributes kept", "<span mmid=\"7\" class=mmfrm>x</span>",
         [](Document& d) -> QString {
             Element* s = d.getElementsByTagName(QStringLiteral("span")).first();
             // Written in upper case and read back in lower case: attribute names are matched
             // without regard to case.
             s->setAttribute(QStringLiteral("MMPOS"), QStringLiteral("3;4"));
             return s->getAttribute(QStringLiteral("mmid")) + u'|' + s->className() + u'|' + s->getAttribute(QStringLiteral("mmpos"));
         }, "7|mmfrm|3;4"},
        {"innerHTML write is read at once and re-found", "<div id=d>old</div>",
         [](Document& d) -> QString {
             d.getElementById(QStringLiteral("d"))->setInnerHTML(QStringLiteral("<a id=x href=\"mm.edt:1\">new</a>"));
             // The new anchor is found by its id straight after the write, so the id lookup has to
             // follow changes of the tree.
             Element* a = d.getElementById(QStringLiteral("x"));
             return a->getAttribute(QStringLiteral("href")) + u'|' + a->parentElement()->id() + u'|' + d.getElementById(QStringLiteral("d"))->innerHTML();
         }, "mm.edt:1|d|<a id=\"x\" href=\"mm.edt:1\">new</a>"},
        {"outerHTML write replaces the element", "<div><b id=b>x</b>y</div>",
         [](Document& d) -> QString {
             Element* b = d.getElementById(QStringLiteral("b"));
             Element* div = b->parentElement();
             b->setOuterHTML(QStringLiteral("<i>z</i>"));
             // The replaced element stays usable through the old pointer: it has no parent any
             // more but still gives its own text.
             return div->innerHTML() + u'|' + (b->parentElement() ? u"attached"_qs : u"detached"_qs) + u'|' + b->innerText();
         }, "<i>z</i>y|detached|x"},
        {"sourceIndex after an insertion", "<p id=a>a</p><p id=b>b</p>",
         [](Document& d) -> QString {
             Element* b = d.getElementById(QStringLiteral("b"));
             const int before = b->sourceIndex();
             d.getElementById(QStringLiteral("a"))->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<font>f</font>"));
             // HTML, HEAD, BODY and the first paragraph take 0 to 3, so b starts at 4. The
             // inserted FONT takes 4 and pushes b to 5.
             return QString::number(before) + u'>' + QString::number(b->sourceIndex()) + u'|' + d.allItem(before)->tagName();
         }, "4>5|FONT"},
        {"insertAdjacentHTML in all four places", "<div id=d><b>x</b></div>",
         [](Document& d) -> QString {
             Element* e = d.getElementById(QStringLiteral("d"));
             // The two outer places add siblings of the div, the two inner ones add to its
             // content, which gives 1, then 2 and 3 around the old child, then 4.
             e->insertAdjacentHTML(QStringLiteral("beforeBegin"), QStringLiteral("1"));
             e->insertAdjacentHTML(QStringLiteral("afterBegin"), QStringLiteral("2"));
             e->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("3"));
             e->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("4"));
             return d.body()->innerHTML();
         }, "1<div id=\"d\">2<b>x</b>3</div>4"},
        {"insertAdjacentElement moves a created element", "<p id=p>x</p>",
         [](Document& d) -> QString {
             // A created element can be filled before it has a place in the page; after the
             // insertion it counts in document order, here at 4 behind HTML, HEAD, BODY and P.
             Element* s = d.createElement(QStringLiteral("span"));
             s->setInnerHTML(QStringLiteral("s"));
             d.getElementById(QStringLiteral("p"))->insertAdjacentElement(QStringLiteral("afterBegin"), s);
             return d.body()->innerHTML() + u'|' + QString::number(s->sourceIndex());
         }, "<p id=\"p\"><span>s</span>x</p>|4"},
        {"contains and children", "<div id=a><p id=b><i id=c>x</i></p></div><p id=z></p>",
         [](Document& d) -> QString {
             Element* a = d.getElementById(QStringLiteral("a"));
             // The digits are: c is inside a (1), z is not (0), a has one direct child, as the
             // nested i does not count, and the body has two.
             return QString::number(a->contains(d.getElementById(QStringLiteral("c"))))
                 + QString::number(a->contains(d.getElementById(QStringLiteral("z"))))
                 + QString::number(a->children().size()) + QString::number(d.body()->children().size());
         }, "1012"},
        {"a self-closed anchor holds what follows, as parsers do", "<p><a name=top />text</p>",
         [](Document& d) -> QString { return d.getElementsByTagName(QStringLiteral("a")).first()->innerText(); }, "text"},
        {"broken markup is repaired", "<table><tr><td>a<td>b</table><p>c<div>d",
         [](Document& d) -> QString { return QString::number(d.getElementsByTagName(QStringLiteral("td")).size()) + d.body()->innerText(); },
         "2a\tb\r\n\r\nc\r\n\r\nd"},
        {"entities and escaping round trip", "<p title='a&quot;b'>&lt;x&gt; &amp; &nbsp;</p>",
         [](Document& d) -> QString { return d.body()->innerHTML(); }, "<p title=\"a&quot;b\">&lt;x&gt; &amp; &nbsp;</p>"},
        {"title and location", "<html><head><title> The  page </title></head><body></body></html>",
         [](Document& d) -> QString {
             // White space at the ends of the title is dropped and the double space inside becomes
             // one.
             const QString before = d.title();
             d.setTitle(QStringLiteral("New"));
             return before + u'|' + d.title() + u'|' + d.location();
         }, "The page|New|http://127.0.0.1:8080/m/p.html"},
        {"createElement with markup as the old control allowed", "",
         [](Document& d) -> QString { Element* e = d.createElement(QStringLiteral("<div id=q class=c>")); return e->tagName() + e->id() + e->className(); },
         "DIVqc"},
        {"innerText write makes breaks of CR LF", "<p id=p>x</p>",
         [](Document& d) -> QString {
             Element* p = d.getElementById(QStringLiteral("p"));
             // The text is taken literally: the line end becomes a br element and the angle
             // brackets are escaped, so reading the text gives back exactly what was written.
             p->setInnerText(QStringLiteral("one\r\ntwo <b>"));
             return p->innerHTML() + u'|' + p->innerText();
         }, "one<br>two &lt;b&gt;|one\r\ntwo <b>"},
    };
    for (const DomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each row keeps the edits of one case out of the next.
        auto d = Page(c.html);
        EXPECT_EQ(c.act(*d), QString::fromUtf8(c.expected));
    }
}

// Block ends give one line break and paragraphs a blank line, but nothing trails at the end of the
// text. Where a paragraph ends together with its div, the larger gap counts once: "deep", two line
// breaks, "after". Cells are parted by a tab and rows by one break, pre keeps its spaces, and
// script and style contents are left out.
TEST(WebDocument, InnerTextFollowsTheLineBreakRulesOfTheControl)
{
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>one</p><p>two</p>", "one\r\n\r\ntwo"},
        {"<div>a</div><div>b</div>", "a\r\nb"},
        {"a<br>b<br><br>c", "a\r\nb\r\n\r\nc"},
        {"  lots   of \n white\tspace  ", "lots of white space"},
        {"<span>in</span><b>line</b> words", "inline words"},
        {"<pre>x\n  y</pre>", "x\r\n  y"},
        {"<ul><li>1</li><li>2</li></ul>", "1\r\n2"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\r\nc"},
        {"<div><p>deep</p></div>after", "deep\r\n\r\nafter"},
        {"<p>x<script>var s=1;</script><style>p{}</style>y</p>", "xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        auto d = Page(c.html);
        EXPECT_EQ(d->body()->innerText(), QString::fromUtf8(c.text));
    }
}

// A Style is a live view of its element rather than a snapshot: st is taken once and has to follow
// later writes of the attribute, while its own setters change the attribute text.
TEST(WebDocument, InlineAndRuntimeStyles)
{
    auto d = Page("<span id=s style=\"left: 12px; TOP:30px; width: 7.6px; visibility: hidden; position:absolute\">x</span>");
    Element* s = d->getElementById(QStringLiteral("s"));
    Style st = s->style();
    EXPECT_EQ(st.pixelLeft(), 12);
    EXPECT_EQ(st.pixelTop(), 30);
    // The fraction is cut off, not rounded: 7.6 gives 7.
    EXPECT_EQ(st.pixelWidth(), 7);
    // A property that is not set reads as 0 pixels.
    EXPECT_EQ(st.pixelHeight(), 0);
    EXPECT_EQ(st.visibility(), u"hidden"_qs);
    EXPECT_EQ(st.position(), u"absolute"_qs);

    st.setPixelLeft(40);
    st.setVisibility(QStringLiteral("visible"));
    EXPECT_TRUE(s->getAttribute(QStringLiteral("style")).contains(u"left: 40px"_qs));
    EXPECT_EQ(s->style().visibility(), u"visible"_qs);

    // A write of the attribute is seen by the style object at once.
    s->setAttribute(QStringLiteral("style"), QStringLiteral("cursor: w-resize"));
    EXPECT_EQ(st.cursor(), u"w-resize"_qs);
    // The new attribute text replaces all earlier declarations, so the 40 pixels set above are
    // gone.
    EXPECT_EQ(st.pixelLeft(), 0);

    // The style object's attribute names, as the page code uses them.
    Style row = s->style();
    // The name is accepted without hyphen and in any case; it is stored as background-color, which
    // the next two reads find under both spellings.
    row.setAttribute(QStringLiteral("backgroundcolor"), QStringLiteral("#ffff00"));
    EXPECT_EQ(row.getPropertyValue(QStringLiteral("background-color")), u"#ffff00"_qs);
    EXPECT_EQ(row.getAttribute(QStringLiteral("backgroundColor")), u"#ffff00"_qs);
    row.setAttribute(QStringLiteral("borderTopWidth"), QStringLiteral("2px"));
    EXPECT_TRUE(s->getAttribute(QStringLiteral("style")).contains(u"border-top-width: 2px"_qs));
    EXPECT_TRUE(row.removeAttribute(QStringLiteral("BACKGROUNDCOLOR")));
    // The result tells whether there was something to remove, so the second removal of the same
    // property gives false.
    EXPECT_FALSE(row.removeAttribute(QStringLiteral("backgroundcolor")));
    EXPECT_EQ(row.getAttribute(QStringLiteral("backgroundcolor")), QString());

    // The runtime style is kept apart from the inline style: the colour reads back from it but
    // must not turn up in the style attribute.
    s->runtimeStyle().setProperty(QStringLiteral("color"), QStringLiteral("red"));
    EXPECT_EQ(s->runtimeStyle().getPropertyValue(QStringLiteral("COLOR")), u"red"_qs);
    EXPECT_FALSE(s->getAttribute(QStringLiteral("style")).contains(u"red"_qs));
    EXPECT_EQ(s->currentStyle(QStringLiteral("color")).isEmpty(), false);
}

// Edits of a sheet must reach the elements it styles without a reload, and the parts of the sheet
// that are not listed as rules must survive them.
TEST(WebDocument, StyleSheetsAreEditable)
{
    auto d = Page("<html><head><style>span.mmfrmnml { visibility: visible; color: red }\n"
                  "@media print { p { color: black } }\nspan.mmfrmerr{visibility:visible}</style></head>"
                  "<body><span class=mmfrmnml id=s>x</span></body></html>");
    ASSERT_EQ(d->styleSheets().size(), 1);
    StyleSheet* sheet = d->styleSheets().first();
    // The media block between the two span rules is not counted, so the second span rule has index
    // 1.
    ASSERT_EQ(sheet->ruleCount(), 2);
    EXPECT_EQ(sheet->rule(0)->selectorText, u"span.mmfrmnml"_qs);
    EXPECT_EQ(sheet->rule(1)->selectorText, u"span.mmfrmerr"_qs);
    EXPECT_EQ(sheet->href(), QString());

    Element* s = d->getElementById(QStringLiteral("s"));
    EXPECT_EQ(s->currentStyle(QStringLiteral("visibility")), u"visible"_qs);
    // The write goes through the rule into the sheet, and the element's current style changes with
    // it.
    sheet->rule(0)->style().setVisibility(QStringLiteral("hidden"));
    EXPECT_EQ(s->currentStyle(QStringLiteral("visibility")), u"hidden"_qs);
    // Though not among the rules, the media block is still in the text after a rule was edited.
    EXPECT_TRUE(sheet->cssText().contains(u"@media print"_qs));

    // A created sheet goes where it is asked to, here before the page's own.
    StyleSheet* created = d->createStyleSheet(QString(), 0);
    ASSERT_NE(created, nullptr);
    created->setCssText(QStringLiteral("span { color: blue }"));
    ASSERT_EQ(d->styleSheets().size(), 2);
    EXPECT_EQ(d->styleSheets().first(), created);
    EXPECT_EQ(created->ruleCount(), 1);
    EXPECT_EQ(s->currentStyle(QStringLiteral("color")).isEmpty(), false);

    // Index 0 puts the new rule in front and shifts the others up, making three from two.
    sheet->addRule(QStringLiteral("p"), QStringLiteral("margin: 0"), 0);
    EXPECT_EQ(sheet->rule(0)->selectorText, u"p"_qs);
    EXPECT_EQ(sheet->ruleCount(), 3);
}

TEST(WebDocument, SemicolonsBetweenRulesAreSkipped)
{
    auto d = Page("<html><body><img id=a width=10 height=10><img id=b class=fntimg width=10 height=10></body></html>");
    StyleSheet* sheet = d->createStyleSheet(QString(), 0);
    // By CSS grammar a stray semicolon would become part of the next selector and void that rule.
    // Here single, repeated and spaced semicolons are passed over, leaving three rules.
    sheet->setCssText(QStringLiteral("img{zoom:200%};img.fntimg{zoom:100%}; ;span{color:red}"));
    ASSERT_EQ(sheet->ruleCount(), 3);
    EXPECT_EQ(sheet->rule(1)->selectorText, u"img.fntimg"_qs);
    EXPECT_EQ(sheet->rule(2)->selectorText, u"span"_qs);
    // The width of 10 at 200% zoom gives 20.
    EXPECT_EQ(d->getElementById(QStringLiteral("a"))->offsetWidth(), 20);
    // Both img rules match this picture; the one with the class is more specific, so 100% applies
    // and the width stays 10.
    EXPECT_EQ(d->getElementById(QStringLiteral("b"))->offsetWidth(), 10);
}

TEST(WebDocument, LinkedSheetsComeThroughTheFetch)
{
    auto d = std::make_unique<Document>();
    // Set before the load, so that it is in place when the linked sheet is wanted. It answers for
    // one address only and refuses any other, so a wrongly resolved link would leave the text
    // visible.
    d->setFetch([](const QString& url, QByteArray* data) {
        if (url != u"http://127.0.0.1:8080/css/view.css")
            return false;
        *data = "b { visibility: hidden }";
        return true;
    });
    d->load("<html><head><link rel=stylesheet href=\"../css/view.css\"></head><body><b id=b>x</b></body></html>",
            QStringLiteral("http://127.0.0.1:8080/m/p.html"));
    ASSERT_EQ(d->styleSheets().size(), 1);
    // The sheet reports the resolved address, not the relative one written in the link: from
    // /m/p.html, ../css/view.css leads to /css/view.css.
    EXPECT_EQ(d->styleSheets().first()->href(), u"http://127.0.0.1:8080/css/view.css"_qs);
    EXPECT_EQ(d->getElementById(QStringLiteral("b"))->currentStyle(QStringLiteral("visibility")), u"hidden"_qs);
}
