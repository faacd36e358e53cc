// Writes to a laid-out page are brought into its layout in place; whatever the kind of
// write, the page must then look exactly as a page built from the written tree.
#include "WebDocument.h"
#include "WebLayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

using namespace web;

namespace {

// The writes below reach elements by these ids, and several rules match nothing until a write
// makes them match, such as .wide, .first + p, td[nowrap] and #tall. The two sibling rules are cut
// out for kPlainPage by their exact text with its line break; if one is edited here alone, the
// replace finds nothing and both pages keep the rule.
const QByteArray kPage = R"(<html><head><style>
body { font-family: sans-serif; font-size: 13px; margin: 8px; }
.box { border: 2px solid #333; padding: 4px; }
.wide { width: 300px; }
.wide span { font-size: 20px; }
#tall { height: 80px; }
h2 + p { color: #c00000; }
.first + p { margin-left: 30px; }
td[nowrap] { white-space: nowrap; }
[title] { text-decoration: underline; }
span.frame { position: absolute; visibility: visible; border: 1px solid #00f; }
.hi { background: #ffff00; color: #0000ff; border-color: #ff0000; }
</style></head><body>
<h2 id=h>Heading</h2>
<p id=p1>First paragraph with <b>bold</b> and <span id=s1>a span</span> of text that runs on
for a while so that it breaks into several lines at the width of the page.</p>
<div id=d1 class=box>Box <span id=s2>inside</span></div>
<div id=memos name=memos></div>
<table id=t><tr><td id=c1>one</td><td id=c2>two cells of text</td></tr><tr><td>three</td><td>four</td></tr></table>
<ul id=l><li>Alpha</li><li>Beta</li></ul>
<p id=p2>Last paragraph.</p>
</body></html>)";

// The same page without the rules that look at siblings: a subtree written into it is
// styled where it is parsed, inside the markup of its ancestors.
const QByteArray kPlainPage = QByteArray(kPage).replace("h2 + p { color: #c00000; }\n", "").replace(".first + p { margin-left: 30px; }\n", "");

// A write, and between its steps the reads a page makes (none before a first layout).
using Read = std::function<void()>;
// One case runs several times, each time on a new document, and with a read that either measures
// the page or does nothing. A write must therefore keep no state between calls and may not depend
// on what read does.
struct WriteCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores only.
    const char* name;
    std::function<void(Document&, const Read&)> write;
    // The last step keeps the size of the block written into: only that block is laid
    // out again, not the whole page.
    bool inPlace = false;
};

// Gives null for an id the page does not have, and the writes use the result unchecked, so an
// element must still be in the tree when it is asked for.
Element* Id(Document& d, const char* id) { return d.getElementById(QString::fromLatin1(id)); }

// The view is as large as the image in Painted, and the same for both documents of a comparison,
// since line breaks depend on its width.
std::unique_ptr<Document> Page(const QByteArray& html = kPage)
{
    auto d = std::make_unique<Document>();
    d->setViewport(500, 400);
    d->load(html, QStringLiteral("http://127.0.0.1:1/p.html"));
    return d;
}

// Everything a page reads back: each element's boxes and styles, and the text.
QStringList Picture(Document& d)
{
    // One line for each element in document order, between the page size and the text, so a failed
    // comparison names the element and the value that differ.
    QStringList out;
    out << u"size "_qs + QString::number(d.contentSize().width()) + u'x' + QString::number(d.contentSize().height());
    for (Element* e : d.all()) {
        QString line = e->tagName() + u' ' + e->id();
        line += u" offset " + QString::number(e->offsetLeft()) + u',' + QString::number(e->offsetTop()) + u' '
            + QString::number(e->offsetWidth()) + u'x' + QString::number(e->offsetHeight());
        line += u" client " + QString::number(e->clientWidth()) + u'x' + QString::number(e->clientHeight());
        for (const QRect& r : e->getClientRects())
            line += u" [" + QString::number(r.x()) + u',' + QString::number(r.y()) + u',' + QString::number(r.width())
                + u',' + QString::number(r.height()) + u']';
        // Styles are compared as well as boxes, because a wrong colour, decoration or visibility
        // leaves each box where it was.
        for (const char* p : {"display", "color", "font-size", "width", "margin-left", "border-top-width", "white-space",
                              "text-decoration", "position", "left", "top", "visibility"})
            line += u' ' + QString::fromLatin1(p) + u'=' + e->currentStyle(QString::fromLatin1(p));
        out << line;
    }
    out << d.body()->innerText();
    return out;
}

QImage Painted(Document& d)
{
    QImage image(500, 400, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; without the fill, places the page does not paint could
    // differ between two equal pages.
    image.fill(Qt::white);
    QPainter p(&image);
    d.layout().paint(&p, QRect(0, 0, 500, 400));
    return image;
}

} // namespace

class WriteKinds : public ::testing::TestWithParam<WriteCase> {};

// Runs each write on two documents from the same markup. One is laid out first and has the write
// brought in, the other is laid out only once the write is done and serves as the reference.
// Boxes, styles, text and pixels must agree, and the first document must get by without another
// full build.
TEST_P(WriteKinds, LayoutAfterTheWriteEqualsABuildOfTheWrittenPage)
{
    const WriteCase& c = GetParam();
    for (const QByteArray* page : {&kPage, &kPlainPage}) {
        SCOPED_TRACE(page == &kPage ? "with sibling rules" : "without sibling rules");
        auto written = Page(*page);
        // Reading the picture also lays the page out, so the build count taken next already
        // includes the first build.
        const QStringList before = Picture(*written);
        const int builds = written->layout().fullBuildCount();
        // This first value serves the cases that never call read: for them all the steps together
        // count as the last step.
        int rendersAtRead = written->layout().renderCount();
        c.write(*written, [&] {
            written->contentSize();
            // Overwritten at each read, so in the end only the renders after the last read are
            // held against the case.
            rendersAtRead = written->layout().renderCount();
        });
        const QStringList after = Picture(*written);
        // Cases without the mark are not checked either way: laying out the whole page is allowed
        // there, not demanded.
        if (c.inPlace) {
            EXPECT_EQ(written->layout().renderCount(), rendersAtRead) << "the whole page was laid out again";
        }

        // The same tree laid out for the first time only after the write.
        auto fresh = Page(*page);
        // The empty read keeps this document from being laid out halfway through the write.
        c.write(*fresh, [] {});
        const QStringList expected = Picture(*fresh);
        // Guards the reference itself: if it had been brought up to date in place, both sides
        // could share the same mistake.
        ASSERT_EQ(fresh->layout().buildCount(), fresh->layout().fullBuildCount());

        // Asked only of the page with sibling rules, because a case may rest on them. Giving the
        // list the class first changes no box or style once .first + p is gone.
        if (page == &kPage) {
            EXPECT_NE(before, expected) << "the write changes nothing that is read back";
        }
        // Has to stop the test here, since the loop reads both lists by the same index.
        ASSERT_EQ(after.size(), expected.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i], expected[i]);
        EXPECT_TRUE(Painted(*written) == Painted(*fresh)) << "painted differently";
        // Brought in without handing the whole page to the layout engine again.
        EXPECT_EQ(written->layout().fullBuildCount(), builds);
    }
}

// Each entry writes one kind of change. Where read is called, the steps before it are laid out
// first, so the steps after it meet a page that already holds the earlier ones.
INSTANTIATE_TEST_SUITE_P(WebWrite, WriteKinds, ::testing::Values(
    WriteCase{"InlineStyleMovesAFrame", [](Document& d, const Read& read) {
        Id(d, "memos")->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("<span class=frame id=f>memo</span>"));
        read();
        Id(d, "f")->style().setPixelLeft(120);
        Id(d, "f")->style().setPixelTop(33);
    }},
    WriteCase{"FrameMovedPastThePage", [](Document& d, const Read& read) {
        Id(d, "memos")->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("<span class=frame id=f>memo</span>"));
        Id(d, "f")->style().setPixelLeft(40);
        Id(d, "f")->style().setPixelTop(40);
        read();
        // Both offsets lie outside the 500 by 400 picture, so this case rests on the boxes and the
        // page size rather than on the pixels.
        Id(d, "f")->style().setPixelLeft(900);
        Id(d, "f")->style().setPixelTop(2000);
        Id(d, "f")->style().setProperty(QStringLiteral("z-index"), QStringLiteral("3"));
    }},
    WriteCase{"FrameHiddenAndBackInItsPlace", [](Document& d, const Read& read) {
        Id(d, "memos")->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("<span class=frame id=f>memo</span>"));
        Id(d, "f")->style().setPixelLeft(40);
        Id(d, "f")->style().setPixelTop(40);
        read();
        Id(d, "f")->style().setVisibility(QStringLiteral("hidden"));
        // An empty value takes the inline top away again, and the frame returns to the height it
        // would have in the flow.
        Id(d, "f")->style().setProperty(QStringLiteral("top"), QString());
    }},
    WriteCase{"InlineStyleChangesTheFlow", [](Document& d, const Read& read) {
        Id(d, "d1")->style().setProperty(QStringLiteral("width"), QStringLiteral("150px"));
        Id(d, "p1")->style().setProperty(QStringLiteral("font-size"), QStringLiteral("18px"));
    }},
    WriteCase{"RemovedStyleFallsBackToTheSheet", [](Document& d, const Read& read) {
        Id(d, "d1")->style().setProperty(QStringLiteral("border-top-width"), QStringLiteral("9px"));
        read();
        // With the inline 9px gone, the border must go back to the 2px of .box and not to nothing.
        Id(d, "d1")->style().setProperty(QStringLiteral("border-top-width"), QString());
        Id(d, "d1")->style().setProperty(QStringLiteral("height"), QStringLiteral("60px"));
    }},
    WriteCase{"CellAndTableWidths", [](Document& d, const Read& read) {
        Id(d, "c1")->style().setProperty(QStringLiteral("width"), QStringLiteral("200px"));
        read();
        Id(d, "t")->style().setProperty(QStringLiteral("width"), QStringLiteral("420px"));
    }},
    WriteCase{"ColoursOnly", [](Document& d, const Read&) {
        Id(d, "s2")->style().setProperty(QStringLiteral("color"), QStringLiteral("#00ff00"));
        // The rule .hi comes after .box with equal weight, so its border colour wins while the 2px
        // width stays. The span keeps the green set on itself instead of inheriting the blue.
        Id(d, "d1")->setClassName(QStringLiteral("box hi"));
    }},
    WriteCase{"RuntimeStyleHidesABlock", [](Document& d, const Read& read) {
        Id(d, "d1")->runtimeStyle().setProperty(QStringLiteral("display"), QStringLiteral("none"));
    }},
    WriteCase{"ClassMatchesOtherRules", [](Document& d, const Read& read) { Id(d, "d1")->setClassName(QStringLiteral("box wide")); }},
    WriteCase{"IdMatchesAnotherRule", [](Document& d, const Read& read) { Id(d, "p2")->setId(QStringLiteral("tall")); }},
    WriteCase{"AttributeSelectorsAndHints", [](Document& d, const Read& read) {
        // An empty value is enough, because td[nowrap] asks only whether the attribute is there.
        Id(d, "c2")->setAttribute(QStringLiteral("nowrap"), QStringLiteral(""));
        Id(d, "t")->setAttribute(QStringLiteral("border"), QStringLiteral("1"));
        Id(d, "s1")->setAttribute(QStringLiteral("title"), QStringLiteral("tip"));
    }},
    WriteCase{"RemovedClassStopsMatching", [](Document& d, const Read& read) { Id(d, "d1")->removeAttribute(QStringLiteral("class")); }},
    WriteCase{"SiblingSelectorFollowsAClass", [](Document& d, const Read& read) {
        // The element that changes is not the one written to: the paragraph right after the list
        // gains the 30px margin of .first + p.
        Id(d, "l")->setClassName(QStringLiteral("first"));
    }},
    WriteCase{"InnerHtmlOfABlock", [](Document& d, const Read& read) {
        Id(d, "d1")->setInnerHTML(QStringLiteral("New <i>content</i><table><tr><td>x</td><td>y</td></tr></table>"));
    }},
    WriteCase{"InnerHtmlOfACell", [](Document& d, const Read& read) {
        Id(d, "c1")->setInnerHTML(QStringLiteral("a much longer text in the first cell"));
    }},
    WriteCase{"AdjacentHtmlAtEachPlace", [](Document& d, const Read& read) {
        // The first three places lie around and inside the span, giving one before it and then two
        // a span three within it. The last adds a paragraph after the box.
        Id(d, "s1")->insertAdjacentHTML(QStringLiteral("beforeBegin"), QStringLiteral("<u>one</u>"));
        Id(d, "s1")->insertAdjacentHTML(QStringLiteral("afterBegin"), QStringLiteral("two "));
        Id(d, "s1")->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral(" three"));
        Id(d, "d1")->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<p>four</p>"));
    }},
    WriteCase{"ParagraphBeforeASiblingRule", [](Document& d, const Read& read) {
        // The div parts the heading from the first paragraph, so h2 + p stops matching and p1
        // loses its red although nothing was written to it.
        Id(d, "h")->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<div>between</div>"));
    }},
    WriteCase{"OuterHtmlAndInnerText", [](Document& d, const Read& read) {
        Id(d, "s2")->setOuterHTML(QStringLiteral("<em>replaced</em>"));
        Id(d, "p2")->setInnerText(QStringLiteral("Plain\ntext"));
    }},
    WriteCase{"NodesMovedAndRemoved", [](Document& d, const Read& read) {
        Element* li = d.createElement(QStringLiteral("li"));
        li->setInnerText(QStringLiteral("Gamma"));
        Id(d, "l")->appendChild(li);
        // The span has to leave p1 before p1 is removed; afterwards it could no longer be found by
        // its id.
        Id(d, "memos")->appendChild(Id(d, "s1"));
        Id(d, "p1")->parentElement()->removeChild(Id(d, "p1"));
    }},
    WriteCase{"HintsWrittenAsAttributes", [](Document& d, const Read& read) {
        Id(d, "c1")->setAttribute(QStringLiteral("height"), QStringLiteral("60"));
    }},
    // Written markup is bounded as a page's own: spans, tables nested too deep (counted
    // from the tables the written element lies in) and hints.
    WriteCase{"HostileMarkupWrittenIntoACell", [](Document& d, const Read& read) {
        Id(d, "c1")->setInnerHTML(QStringLiteral("<div id=w>cell</div>"));
        read();
        // The cell already lies in table t. The string opens one table here and seven in the loop,
        // so the innermost is the ninth level, and the eight closing rounds match the eight
        // opened.
        QString nested = QStringLiteral("<table><tr><td colspan=2000000000 nowrap height=30>wide</td>"
                                        "<td><img align=right hspace=12 width=20 height=20>x<br clear=all>");
        for (int i = 1; i < 8; ++i)
            nested += QStringLiteral("<table id=n%1><tr><td>level</td><td>").arg(i);
        nested += QStringLiteral("deep");
        for (int i = 0; i < 8; ++i)
            nested += QStringLiteral("</td></tr></table>");
        Id(d, "w")->setInnerHTML(nested);
    }},
    WriteCase{"StyleThenContentOfTheSameBlock", [](Document& d, const Read& read) {
        // No read stands between the three writes, so a style change, new content in the block
        // around it and a second style change are all pending at the next layout.
        Id(d, "s2")->style().setProperty(QStringLiteral("color"), QStringLiteral("#00ff00"));
        Id(d, "d1")->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("<b>more</b>"));
        Id(d, "s2")->style().setProperty(QStringLiteral("font-size"), QStringLiteral("22px"));
    }},
    // Writes that keep the size of their block: that block alone is laid out again.
    WriteCase{"WordsWrappedInAnAnchor", [](Document& d, const Read& read) {
        // The replacement has the same words, and .hi sets only colours, so the lines break as
        // before. The heading below is likewise split without changing its text.
        Id(d, "s1")->setOuterHTML(QStringLiteral("<span class=hi id=m>a span</span>"));
        read();
        Id(d, "h")->setInnerHTML(QStringLiteral("Head<span class=hi>ing</span>"));
    }, true},
    WriteCase{"FramesWrittenIntoTheirContainer", [](Document& d, const Read& read) {
        // The frames are positioned absolutely and take no room in their container, which
        // therefore keeps its size however much is written into them. At left 30 and 180, each 120
        // wide, they stand side by side.
        Element* memos = Id(d, "memos");
        for (int i = 0; i < 2; ++i) {
            memos->insertAdjacentHTML(QStringLiteral("beforeEnd"),
                QStringLiteral("<span class=frame id=f%1 style=\"left:%2px;top:60px;width:120px\"><p>note %1</p></span>")
                    .arg(i).arg(30 + 150 * i));
            Element* a = d.createElement(QStringLiteral("a"));
            a->setAttribute(QStringLiteral("href"), QStringLiteral("mm.del:1"));
            a->setInnerText(QStringLiteral("Delete"));
            // Goes in as the first child, ahead of the note's paragraph, into a frame that has not
            // been laid out yet.
            d.getElementById(QStringLiteral("f%1").arg(i))->insertAdjacentElement(QStringLiteral("afterBegin"), a);
            read();
        }
        // The only step after the last read, and so the one that must stay in place: the frame
        // grows, but the container around it does not.
        Id(d, "f0")->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("<p>a longer second line of the note</p>"));
    }, true},
    WriteCase{"TextNodesAndCommentsSideBySide", [](Document& d, const Read& read) {
        // Written one after the other, they are one run of text to the layout engine.
        Element* p = Id(d, "p2");
        p->appendChild(d.createTextNode(QStringLiteral(" and")));
        p->appendChild(d.createTextNode(QString()));
        p->appendChild(d.createTextNode(QStringLiteral(" more")));
        read();
        // The comment splits the word into two text nodes that must still read and break as
        // inside; the spaces at the end test how trailing white space is folded.
        Id(d, "s2")->setInnerHTML(QStringLiteral("in<!-- a note -->side <b>bold</b>  "));
    }},
    WriteCase{"TextOfABlockKeepsItsHeight", [](Document& d, const Read& read) {
        // Both texts fit on one line, so the height stays. No read comes first, which means the
        // bold text in the box below must be laid out in place as well.
        Id(d, "p2")->setInnerText(QStringLiteral("Final paragraph."));
        Id(d, "s2")->style().setProperty(QStringLiteral("font-weight"), QStringLiteral("bold"));
    }, true},
    WriteCase{"BlockInsideAnInline", [](Document& d, const Read& read) {
        // A block within an anchor splits the inline around it. The write then goes to that inner
        // block alone, and its one line stays one line.
        Id(d, "p2")->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<a id=ia name=x><div id=ib>inner</div>tail</a>"));
        read();
        Id(d, "ib")->setInnerHTML(QStringLiteral("<b>other</b> words"));
    }, true},
    // ... and writes that change it, or lie beside a float, lay out the whole page.
    WriteCase{"ParagraphGrows", [](Document& d, const Read& read) {
        Id(d, "p2")->setInnerText(QStringLiteral("A last paragraph long enough to run over more than one line at the "
                                                 "width of this page, and then some more words."));
    }},
    WriteCase{"BlockBesideAFloat", [](Document& d, const Read& read) {
        // The float goes in front of the heading and is 300px high, so text further down the page
        // has to flow beside it. Both later writes keep their text short, leaving the float as the
        // difficulty.
        Id(d, "h")->insertAdjacentHTML(QStringLiteral("beforeBegin"),
                                       QStringLiteral("<div style=\"float:right;width:200px;height:300px\">f</div>"));
        read();
        Id(d, "p2")->setInnerText(QStringLiteral("Final paragraph."));
        Id(d, "s1")->setOuterHTML(QStringLiteral("<span class=hi>a span</span>"));
    }},
    WriteCase{"MarginOfABlock", [](Document& d, const Read& read) {
        Id(d, "p2")->style().setProperty(QStringLiteral("margin-top"), QStringLiteral("40px"));
        Id(d, "d1")->style().setProperty(QStringLiteral("padding-left"), QStringLiteral("20px"));
    }}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A write that matches selectors again reads the page's sheets as the layout engine got
// them: without the rules nested too deep, which take it far beyond their length.
TEST(WebWrite, SelectorsMatchedAgainLeaveOutRulesNestedTooDeep)
{
    QByteArray html = "<style>";
    for (int i = 0; i < 50000; ++i)
        html += ":not(";
    html += "p";
    for (int i = 0; i < 50000; ++i)
        html += ")";
    html += "{color:red} p{margin:0} .moved{margin-left:30px}</style><p id=p>x</p>";
    Document d;
    d.setViewport(500, 400);
    d.load(html, QStringLiteral("http://127.0.0.1:1/p.html"));
    // The 8 is the default body margin, as the paragraph's own margin is zero. Reading it also
    // makes the first layout, which must happen before the builds are counted.
    ASSERT_EQ(Id(d, "p")->offsetLeft(), 8);
    const int builds = d.layout().fullBuildCount();
    Id(d, "p")->setClassName(QStringLiteral("moved"));
    // The class outweighs the p rule, so its 30px is added to the body's 8. This shows that the
    // rules after the deeply nested one are still read.
    EXPECT_EQ(Id(d, "p")->offsetLeft(), 38);
    EXPECT_EQ(d.layout().fullBuildCount(), builds);
}

// The element list of a page loaded over another names the new page's elements only
// (the old nodes are gone: walking them again would write to freed memory).
TEST(WebWrite, APageLoadedOverAnotherListsOnlyItsOwnElements)
{
    Document d;
    d.load("<body><p id=a>one</p><p>two</p></body>", QStringLiteral("http://127.0.0.1:1/a.html"));
    // The parser supplies html and head, which with body and the two paragraphs makes five. Asking
    // here also fills the list before the second load, so a list left over from the first page
    // would show up below.
    ASSERT_EQ(d.all().size(), 5);
    d.load("<body><div id=b>new</div></body>", QStringLiteral("http://127.0.0.1:1/b.html"));
    // Now html, head, body and the div: four elements, with the div at index 3. The check must end
    // the test on failure, because that index is read next.
    ASSERT_EQ(d.all().size(), 4);
    EXPECT_EQ(d.all().at(3)->id(), u"b"_qs);
    EXPECT_EQ(d.getElementById(QStringLiteral("b"))->sourceIndex(), 3);
    EXPECT_EQ(d.getElementById(QStringLiteral("a")), nullptr);
}

// An image under CSS zoom written into a laid-out page takes its zoomed size, as it does
// in a page built with it.
TEST(WebWrite, AZoomedImageWrittenIntoThePageTakesItsZoomedSize)
{
    auto d = Page();
    (void)d->contentSize();
    // The page has been laid out by now, so the image arrives as a later write. At 200% its 10 by
    // 12 becomes 20 by 24.
    Id(*d, "d1")->setInnerHTML(QStringLiteral("<img id=i width=10 height=12 style=\"zoom:200%\">"));
    EXPECT_EQ(Id(*d, "i")->offsetWidth(), 20);
    EXPECT_EQ(Id(*d, "i")->offsetHeight(), 24);
}
