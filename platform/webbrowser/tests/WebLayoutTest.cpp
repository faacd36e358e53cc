/*
 * Loads small pages into a Document, gives it a view size and compares the boxes, hit tests,
 * scroll positions and painted pixels it reports with numbers worked out from the page's own
 * styles. Nothing here asks for a layout outright: the first geometry read, or a question put to
 * layout(), brings it up to date, so a test may write to the tree before that read. The build and
 * render counters show how often the work was really done. Limits and the fetch callback are set
 * before load(), as they govern how the page is read in. Font-dependent sizes are held to ranges,
 * not exact values.
 */
#include "WebDocument.h"
#include "WebLayout.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

using namespace web;

namespace {

// Leaves the page loaded but not yet laid out, so that a test can count from the first layout or
// write before it. The caller owns the document, and the Element pointers taken from it must not
// be used after it is gone.
std::unique_ptr<Document> Laid(const QByteArray& html, int width = 400, int height = 300)
{
    auto d = std::make_unique<Document>();
    // The address is the base that relative links and pictures on the page are named against;
    // without a fetch callback from the test it serves only as a name.
    d->load(html, QStringLiteral("http://127.0.0.1:1/p.html"));
    d->setViewport(width, height);
    return d;
}

// Gives null for an id the page lacks. Most tests use the result unchecked, so an id changed in
// the markup has to be changed in the lookups too, or the test crashes instead of failing.
Element* ById(Document& d, const char* id) { return d.getElementById(QString::fromLatin1(id)); }

// Resident memory of this process in megabytes.
[[maybe_unused]] long ResidentMb()
{
    // The second field of statm is the resident size in pages. It is taken as pages of 4 KB: 51200
    // pages * 4 / 1024 gives 200 MB. Where the file cannot be opened the result is 0, and the
    // memory bounds below then hold without having measured anything.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 / 1024 : 0;
}

} // namespace

// Fixes the box arithmetic with heights and widths that depend on no font, so each expected number
// can be worked out from the styles in the markup.
TEST(WebLayout, BlocksHaveTheirBoxesAndOffsetChains)
{
    auto d = Laid("<body style=\"margin:10px\">"
                  "<div id=a style=\"height:50px\"></div>"
                  "<div id=b style=\"margin-left:20px; padding:5px; border:2px solid black; width:100px; height:30px\">"
                  "<p id=c style=\"margin:0; height:10px\"></p></div>"
                  "<table id=t style=\"margin:0\" cellspacing=0><tr><td id=td style=\"padding:0\"><div id=in style=\"height:5px;width:5px\"></div></td></tr></table>"
                  "</body>");
    Element* a = ById(*d, "a");
    Element* b = ById(*d, "b");
    Element* c = ById(*d, "c");
    EXPECT_EQ(a->offsetLeft(), 10);
    EXPECT_EQ(a->offsetTop(), 10);
    // The view's 400 less the body's margin of 10 on both sides.
    EXPECT_EQ(a->offsetWidth(), 380);
    EXPECT_EQ(a->offsetHeight(), 50);
    EXPECT_EQ(a->offsetParent(), d->body());
    EXPECT_EQ(b->offsetLeft(), 30);
    // The body's margin of 10 plus the 50 of the block above; the left edge is 10 plus its own
    // margin of 20.
    EXPECT_EQ(b->offsetTop(), 60);
    // The styled width is that of the content: 100 + 2 * 5 padding + 2 * 2 border = 114, and for
    // the height 30 + 10 + 4 = 44. The client width leaves out the border only, 114 - 4 = 110.
    EXPECT_EQ(b->offsetWidth(), 114);
    EXPECT_EQ(b->offsetHeight(), 44);
    EXPECT_EQ(b->clientWidth(), 110);
    EXPECT_EQ(b->clientLeft(), 2);
    // Not positioned: its offsets count from the page, through the body.
    EXPECT_EQ(c->offsetParent(), d->body());
    // The outer box's edge plus its border and padding: 30 + 2 + 5 = 37, and 60 + 2 + 5 = 67 down.
    EXPECT_EQ(c->offsetLeft(), 37);
    EXPECT_EQ(c->offsetTop(), 67);
    // A cell is an offset parent.
    Element* in = ById(*d, "in");
    EXPECT_EQ(in->offsetParent(), ById(*d, "td"));
    // Counted from the cell, not the page; it is 0 because the markup takes away both the cell's
    // padding and the table's spacing.
    EXPECT_EQ(in->offsetLeft(), 0);
    EXPECT_EQ(in->offsetWidth(), 5);
    EXPECT_EQ(ById(*d, "td")->offsetParent(), ById(*d, "t"));
    // The chain of offset parents ends at the body, so a loop adding up offsets stops here.
    EXPECT_EQ(d->body()->offsetParent(), nullptr);
}

// Each element gets its own box, whether the layout engine's parser gives back the tree
// as it was handed over (a page as loaded, with what the engine adds or leaves out of it)
// or moves, splits or adds elements (trees made by scripts): every element below has a
// height of its own, so a box read from another element shows.
TEST(WebLayout, EachElementHasItsOwnBoxWhereverTheParserPutsIt)
{
    // A page, an optional change to its tree, and what must hold afterwards. An empty write stands
    // for the page just as it was parsed.
    struct Case {
        const char* name;
        const char* page;
        std::function<void(Document&)> write; // before the first layout
        std::vector<std::pair<const char*, int>> heights;
        std::vector<std::pair<const char*, const char*>> above; // the first laid out above the second
    };
    // Builds one element and hangs it under the parent with the given id. The ASSERT macros return
    // from this lambda only, which is why it yields nothing, and a failure in it does not stop the
    // test that called it.
    const auto add = [](Document& d, const char* parent, const char* tag, const char* id, const char* style) {
        Element* e = d.createElement(QString::fromLatin1(tag));
        ASSERT_NE(e, nullptr);
        e->setId(QString::fromLatin1(id));
        e->setAttribute(QStringLiteral("style"), QString::fromLatin1(style));
        ASSERT_TRUE(ById(d, parent)->appendChild(e));
    };
    // The heights within a case differ, so a box taken from a neighbour gives a wrong number
    // instead of passing by chance. The pairs in the last member check the order down the page,
    // which heights alone would not show.
    const std::vector<Case> cases = {
        {"a page as loaded",
         "<!DOCTYPE html><head><style>.t{display:table} .c{display:table-cell} #b::before{content:'x';display:block;height:4px}"
         "</style><script>var x = 1;</script><link rel=next href=n.html></head><body style=\"margin:0\">"
         "<div id=a style=\"height:3px\"></div>"
         "<div class=t><div id=cell class=c style=\"height:5px\"></div></div>"
         "<div id=b style=\"height:20px\"><span id=s style=\"display:block;height:6px\"></span></div>"
         "<table id=t cellspacing=0><colgroup><col id=col width=10></colgroup><caption id=cap style=\"height:7px\"></caption>"
         "<tr><td style=\"padding:0\"><div id=in style=\"height:8px\"></div></td></tr></table>"
         "<svg width=10 height=9></svg><div id=after style=\"height:11px\"></div></body>",
         nullptr,
         {{"a", 3}, {"cell", 5}, {"b", 20}, {"s", 6}, {"cap", 7}, {"in", 8}, {"after", 11}, {"col", 0}},
         {{"a", "cell"}, {"b", "t"}, {"cap", "in"}, {"in", "after"}}},
        {"a block written into a table goes before it",
         "<body style=\"margin:0\"><div id=top style=\"height:2px\"></div><table id=t cellspacing=0><tbody id=tb><tr><td>"
         "<div id=in style=\"height:8px\"></div></td></tr></tbody></table><div id=after style=\"height:11px\"></div></body>",
         [&](Document& d) { add(d, "t", "div", "moved", "height:13px"); },
         {{"top", 2}, {"moved", 13}, {"in", 8}, {"after", 11}},
         {{"top", "moved"}, {"moved", "t"}, {"t", "after"}}},
        {"a row written straight into a table gets a row group",
         "<body style=\"margin:0\"><table id=t cellspacing=0></table><div id=after style=\"height:11px\"></div></body>",
         [&](Document& d) {
             // From the outside in: each call finds its parent by id in the document, so the row
             // must be attached before the cell, and the cell before the block.
             add(d, "t", "tr", "tr", "");
             add(d, "tr", "td", "td", "padding:0");
             add(d, "td", "div", "in", "height:9px");
         },
         {{"in", 9}, {"td", 9}, {"after", 11}},
         {{"in", "after"}}},
        {"a block written into a paragraph ends it",
         "<body style=\"margin:0\"><p id=p style=\"margin:0\"><span id=s>x</span></p><div id=after style=\"height:11px\"></div></body>",
         [&](Document& d) { add(d, "p", "div", "inner", "height:14px"); },
         {{"inner", 14}, {"after", 11}},
         {{"s", "inner"}, {"inner", "after"}}},
        {"a link written into a link ends it",
         "<body style=\"margin:0\"><a id=outer href=a.html style=\"display:block\">x</a><div id=after style=\"height:11px\"></div></body>",
         [&](Document& d) { add(d, "outer", "a", "inner", "display:block;height:15px"); },
         {{"inner", 15}, {"after", 11}},
         {{"outer", "inner"}, {"inner", "after"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not made with Laid(), since the change to the tree has to come between loading and
        // setting the view, before anything has been laid out.
        auto d = std::make_unique<Document>();
        d->load(c.page, QStringLiteral("http://127.0.0.1:1/p.html"));
        if (c.write)
            c.write(*d);
        d->setViewport(400, 300);
        // The first offsetHeight() read sets off the layout, with the scripted changes already in
        // the tree.
        for (const auto& [id, h] : c.heights) {
            Element* e = ById(*d, id);
            ASSERT_NE(e, nullptr) << id;
            EXPECT_EQ(e->offsetHeight(), h) << id;
        }
        // Strictly above: two boxes that start at the same height fail, so elements side by side
        // must not be listed as a pair.
        for (const auto& [first, second] : c.above)
            EXPECT_LT(ById(*d, first)->boundingRect().top(), ById(*d, second)->boundingRect().top()) << first << " " << second;
        // A page cut at a limit could leave elements without boxes, and the heights would then
        // fail for another reason than the one under test.
        EXPECT_FALSE(d->layout().truncated());
    }
}

// The body stands at the origin, as a browser reports it, though its margin and a first
// heading's margin that collapses through it move its box down: a caller that adds the
// body's offset to a child's (the manual page's scroll to an anchor) lands on the child.
TEST(WebLayout, TheBodysOwnOffsetIsTheOriginWhateverItsMargins)
{
    // The margins of 8 and 21 collapse into the larger, so both the body's box and the heading
    // start at 21. With the body's offset reported as 0, the sum over the chain is 0 + 21 = 21;
    // reported as 21 it would come to 42. Sideways nothing collapses, and the heading stands at 8.
    auto d = Laid("<!DOCTYPE html><body style=\"margin:8px\"><h1 id=h style=\"margin:21px 0\">Title</h1><p id=p>x</p></body>");
    EXPECT_EQ(d->body()->offsetTop(), 0);
    EXPECT_EQ(d->body()->offsetLeft(), 0);
    EXPECT_EQ(d->documentElement()->offsetTop(), 0);
    EXPECT_EQ(ById(*d, "h")->offsetTop(), 21);
    EXPECT_EQ(ById(*d, "h")->offsetLeft(), 8);
    EXPECT_EQ(d->body()->boundingRect().top(), 21) << "the margins collapse as a browser collapses them";
}

// A relative box is shifted from its place in the flow, an absolute one is placed from its nearest
// positioned ancestor, and an element inside display:none has no box at all.
TEST(WebLayout, PositionedBoxesAndHiddenElements)
{
    auto d = Laid("<body style=\"margin:0\"><div id=rel style=\"position:relative; left:15px; top:5px; margin-top:20px; height:100px\">"
                  "<span id=abs style=\"position:absolute; left:30px; top:40px; width:50px; height:20px; display:block\"></span></div>"
                  "<div id=none style=\"display:none\"><p id=inside>x</p></div></body>");
    Element* rel = ById(*d, "rel");
    Element* abs = ById(*d, "abs");
    EXPECT_EQ(rel->offsetLeft(), 15);
    // The top margin of 20 plus the relative shift of 5.
    EXPECT_EQ(rel->offsetTop(), 25);
    EXPECT_EQ(abs->offsetParent(), rel);
    // Just the left and top of its own style, since they are counted from the relative box, which
    // has no border or padding. From the page they would be 45 and 65.
    EXPECT_EQ(abs->offsetLeft(), 30);
    EXPECT_EQ(abs->offsetTop(), 40);
    EXPECT_EQ(abs->offsetWidth(), 50);
    EXPECT_EQ(abs->offsetHeight(), 20);
    // Hidden through its parent: the width reads as 0 and the offset parent as null, with no error
    // for the caller to handle.
    EXPECT_EQ(ById(*d, "inside")->offsetWidth(), 0);
    EXPECT_EQ(ById(*d, "inside")->offsetParent(), nullptr);
}

// A view that only grows or loses height (a horizontal bar coming or going) lays out
// again only where the height reaches the boxes: a page taller than the view before and
// after keeps its layout, and what is read of it is what a new layout gives.
TEST(WebLayout, ANewViewHeightLaysOutAgainOnlyWhereItMatters)
{
    // At 900 pixels the block is taller than all the view heights tried below, so the view's
    // height touches none of the boxes.
    const QByteArray tall = "<body style=\"margin:8px\"><div id=a style=\"height:900px\">x</div>"
                            "<p id=b style=\"width:50%\">words</p></body>";
    const QByteArray shortPage = "<body style=\"margin:8px\"><div id=a style=\"height:90px\">x</div>"
                                 "<p id=b style=\"width:50%\">words</p></body>";
    // Just as tall, but the paragraph hangs from the bottom edge of the view, so a new height
    // moves it even though the content overflows.
    const QByteArray fixedPage = "<body style=\"margin:8px\"><div id=a style=\"height:900px\">x</div>"
                                 "<p id=b style=\"position:fixed; bottom:0; height:20px\">words</p></body>";
    const struct {
        const char* name;
        QByteArray page;
        bool kept;
    } cases[] = {{"taller than the view", tall, true}, {"shorter than the view", shortPage, false},
                 {"with a box fixed to the view", fixedPage, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Laid(c.page, 400, 300);
        const int before = d->layout().renderCount();
        // Smaller, smaller again, then back to the first height: growing and shrinking are both
        // covered, and a layout kept across several changes must still be right at the end.
        for (const QSize size : {QSize(400, 283), QSize(400, 250), QSize(400, 300)}) {
            SCOPED_TRACE(size.height());
            d->setViewport(size.width(), size.height());
            // The yardstick: the same page loaded at this size from the start, with nothing kept
            // from an earlier view. It has counters of its own and does not disturb those of the
            // document under test.
            auto fresh = Laid(c.page, size.width(), size.height());
            for (Document* doc : {d.get(), fresh.get()})
                doc->layout();
            EXPECT_EQ(d->contentSize(), fresh->contentSize());
            for (Element* e : {d->documentElement(), d->body(), ById(*d, "a"), ById(*d, "b")}) {
                // Finds the same element in the other document. The root and the body carry no id
                // in the markup and are matched by their role, the others by id.
                Element* other = e == d->documentElement() ? fresh->documentElement()
                                 : e == d->body()          ? fresh->body()
                                                           : ById(*fresh, e->id().toLatin1().constData());
                ASSERT_NE(other, nullptr);
                EXPECT_EQ(e->offsetTop(), other->offsetTop()) << e->localName().toStdString();
                EXPECT_EQ(e->offsetHeight(), other->offsetHeight()) << e->localName().toStdString();
                EXPECT_EQ(e->offsetWidth(), other->offsetWidth()) << e->localName().toStdString();
            }
        }
        // Read after all three sizes, so equality means that not one of them rendered again. For
        // the other pages only some increase is asked for, not one render per size.
        if (c.kept)
            EXPECT_EQ(d->layout().renderCount(), before);
        else
            EXPECT_GT(d->layout().renderCount(), before);
    }
    // A new width is always laid out.
    auto d = Laid(tall, 400, 300);
    const int before = d->layout().renderCount();
    d->setViewport(383, 300);
    // Half of the body's content width: 383 less margins of 8 on both sides is 367, and the
    // integer division gives 183. The count below then allows exactly one more render for the new
    // width.
    EXPECT_EQ(ById(*d, "b")->offsetWidth(), (383 - 16) / 2);
    EXPECT_EQ(d->layout().renderCount(), before + 1);
}

// An inline element that wraps has one rectangle per line, and its offsets describe the box around
// them. Word widths depend on the font, so the checks compare lines with each other and with the
// container instead of naming pixels.
TEST(WebLayout, InlineElementsOverTwoLinesAreBuiltFromTheirWords)
{
    auto d = Laid("<body style=\"margin:0; font: 16px 'DejaVu Sans'\"><div style=\"width:200px\">"
                  "start words <span id=s>these words wrap onto the next line of the box</span> end</div>"
                  "<p><b id=one>single</b></p></body>", 400);
    Element* s = ById(*d, "s");
    const QList<QRect> lines = s->getClientRects();
    // Stops the test when the text did not wrap, as the lines below index the second rectangle.
    ASSERT_GE(lines.size(), 2);
    EXPECT_LT(lines[0].top(), lines[1].top());
    EXPECT_GT(lines[0].left(), 0);             // starts after "start words"
    EXPECT_EQ(lines[1].left(), 0);             // the next line starts at the edge
    // The smaller of the two left edges. The first line starts after other words and the second at
    // 0, so the offset is 0 although the element's first word stands further right.
    EXPECT_EQ(s->offsetLeft(), lines[0].left() < lines[1].left() ? lines[0].left() : lines[1].left());
    EXPECT_EQ(s->offsetTop(), lines[0].top());
    EXPECT_LE(s->offsetWidth(), 200);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so this
    // bound is a pixel short of the full span.
    EXPECT_GE(s->offsetHeight(), lines.last().bottom() - lines[0].top());
    Element* one = ById(*d, "one");
    ASSERT_EQ(one->getClientRects().size(), 1);
    EXPECT_GT(one->offsetWidth(), 20);
    EXPECT_GT(one->offsetHeight(), 10);
    EXPECT_GT(one->offsetTop(), s->offsetTop());
}

// Points are given in the view and answered for what is scrolled under them. The page is 200 +
// 1000 = 1200 pixels high in a view of 150.
TEST(WebLayout, ElementFromPointAndScrolling)
{
    auto d = Laid("<body style=\"margin:0\"><div id=top style=\"height:200px\"><a id=link href=\"mm.edt:5\"><img id=img width=40 height=30></a></div>"
                  "<div id=low style=\"height:1000px\">low</div></body>", 300, 150);
    EXPECT_EQ(d->elementFromPoint(10, 10), ById(*d, "img"));
    // Right of the image, which is 40 wide, but still inside the block around it.
    EXPECT_EQ(d->elementFromPoint(200, 100), ById(*d, "top"));
    EXPECT_EQ(d->elementFromPoint(10, 160), nullptr);  // below the visible area
    // A frame placed over the text is what lies under the point, not the words below it.
    ById(*d, "top")->insertAdjacentHTML(QStringLiteral("beforeEnd"),
        QStringLiteral("<p id=words style=\"margin:0\">many words of text under a frame</p>"
                       "<span id=frame style=\"position:absolute; left:0; top:30px; width:200px; height:40px; background:#eee\">memo</span>"));
    // The frame covers 0 to 200 across and 30 to 70 down. This point is inside it; the next, at
    // 250, is to its right, where the paragraph's full-width box is hit.
    EXPECT_EQ(d->elementFromPoint(150, 40), ById(*d, "frame"));
    EXPECT_EQ(d->elementFromPoint(250, 35), ById(*d, "words"));
    d->scroll(0, 250);
    EXPECT_EQ(d->scrollPosition().y(), 250);
    // The point at 10 in the view is now 260 on the page, past the first block's 200.
    EXPECT_EQ(d->elementFromPoint(10, 10), ById(*d, "low"));
    EXPECT_EQ(d->body()->scrollTop(), 250);
    EXPECT_EQ(d->documentElement()->clientHeight(), 150);
    // Still 1200 after the insertion: the first block has a fixed height, which the added words
    // and the absolute frame do not stretch.
    EXPECT_EQ(d->documentElement()->scrollHeight(), 1200);
    d->scroll(0, 5000); // clamped to the end
    // The furthest position still fills the view with page: 1200 - 150 = 1050.
    EXPECT_EQ(d->scrollPosition().y(), 1200 - 150);
}

// Visibility hidden keeps the box but takes it out of hit testing, and a change of it through the
// runtime style counts at the very next query, with no layout asked for in between.
TEST(WebLayout, AHiddenElementIsNotUnderThePoint)
{
    // Below the paragraph only the page itself is there, once the note is hidden.
    auto d = Laid("<body style=\"margin:0; font: 16px 'DejaVu Sans'\"><p id=words style=\"margin:0\">many words</p>"
                  "<span id=note style=\"position:absolute; left:0; top:60px; visibility:hidden\">the note laid out "
                  "unseen</span></body>", 300, 150);
    Element* note = ById(*d, "note");
    EXPECT_EQ(d->elementFromPoint(20, 68), d->documentElement());
    EXPECT_EQ(d->elementFromPoint(20, 8), ById(*d, "words"));
    // The runtime style overrides the hidden written in the element's own style attribute, which
    // itself stays as it is.
    note->runtimeStyle().setVisibility(QStringLiteral("visible"));
    EXPECT_EQ(d->elementFromPoint(20, 68), note);
    note->runtimeStyle().setVisibility(QStringLiteral("hidden"));
    EXPECT_EQ(d->elementFromPoint(20, 68), d->documentElement());
}

// Writes only mark the layout as out of date; the next question to it does the work once for all
// of them.
TEST(WebLayout, WritesAreLaidOutLazilyOnTheNextRead)
{
    auto d = Laid("<body style=\"margin:0\"><div id=a style=\"height:10px\"></div><div id=b></div></body>");
    Element* b = ById(*d, "b");
    EXPECT_EQ(b->offsetTop(), 10);
    const int builds = d->layout().buildCount();
    ById(*d, "a")->style().setPixelHeight(70);
    ById(*d, "a")->setAttribute(QStringLiteral("title"), QStringLiteral("t"));
    // Two writes, one build. Asking for the count through layout() already brings the pending
    // writes in, so the offset read after it finds the layout current and adds no build.
    EXPECT_EQ(d->layout().buildCount(), builds + 1);
    EXPECT_EQ(b->offsetTop(), 70);
    EXPECT_EQ(d->layout().buildCount(), builds + 1);
    ById(*d, "a")->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<div style=\"height:5px\"></div>"));
    // The new block goes between the two: 70 + 5 = 75.
    EXPECT_EQ(b->offsetTop(), 75);
}

TEST(WebLayout, HostilePagesAreBoundedForTheLayout)
{
    // The bounds are on the work handed to the layout, not on the clock: each page is laid
    // out once for all the reads, and no deeper than the depth bound.
    // Nesting far deeper than any page: parsed whole, laid out to the depth bound.
    QByteArray deep;
    // None of the tags is closed, so each div opens inside the one before.
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    deep += "bottom";
    auto d = Laid(deep);
    EXPECT_GT(d->all().size(), 900);
    EXPECT_TRUE(d->body()->innerText().endsWith(u"bottom"_qs));
    EXPECT_GT(d->contentSize().height(), 0);
    EXPECT_TRUE(d->layout().truncated());
    const QList<Element*> divs = d->getElementsByTagName(QStringLiteral("div"));
    // In this page document order is nesting order, so an index into the list is nearly the depth.
    // Half the bound lies well inside and 100 past it well outside, which leaves room for the
    // ancestors above the first div. Elements beyond the bound stay in the tree but have an empty
    // box.
    const int bound = LayoutLimits().maxDepth;
    ASSERT_GT(divs.size(), bound + 100);
    EXPECT_FALSE(d->layout().borderBox(divs.at(bound / 2)).isEmpty());
    EXPECT_TRUE(d->layout().borderBox(divs.at(bound + 100)).isEmpty());
    // One build and one render for all the reads above; a read that set off its own layout would
    // show here.
    EXPECT_EQ(d->layout().fullBuildCount(), 1);
    EXPECT_EQ(d->layout().renderCount(), 1);

    // A huge attribute and broken markup.
    QByteArray huge = "<p title=\"" + QByteArray(4 * 1024 * 1024, 'x') + "\">a</p><p><<b<i></div></table>&#xFFFFFFF;&;</";
    // The attribute is 4 MB and must come back whole, while the stray tags, the oversized
    // character reference and the unfinished end tag must not keep the paragraph from having a
    // box.
    auto h = Laid(huge);
    EXPECT_EQ(h->getElementsByTagName(QStringLiteral("p")).first()->getAttribute(QStringLiteral("title")).size(), 4 * 1024 * 1024);
    EXPECT_GT(h->getElementsByTagName(QStringLiteral("p")).first()->offsetHeight(), 0);

    // A long page of 5 MB: laid out whole.
    QByteArray big = "<body>";
    // Each line is 89 bytes, so the loop writes about 58,900 paragraphs, comfortably over the
    // 50,000 expected below.
    while (big.size() < 5 * 1024 * 1024)
        big += "<p class=x>Some words of a long manual page <b>bold</b> and <a href=\"#a\">a link</a>.</p>\n";
    auto b = Laid(big);
    EXPECT_GT(b->getElementsByTagName(QStringLiteral("p")).size(), 50000);
    EXPECT_GT(b->contentSize().height(), 1000);
    EXPECT_FALSE(b->layout().truncated());
    const QList<Element*> paragraphs = b->getElementsByTagName(QStringLiteral("p"));
    // More than 950,000 pixels between the first and the last paragraph, a little over 16 for each
    // step. Coordinates held in 16 bits could not reach that.
    EXPECT_GT(paragraphs.last()->offsetTop(), paragraphs.first()->offsetTop() + 50000 * 19);
    EXPECT_EQ(b->layout().fullBuildCount(), 1);
    EXPECT_EQ(b->layout().renderCount(), 1);
    // The address sanitizer's shadow memory and quarantine make resident size meaningless.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentMb(), 1200);
#endif

    // Beyond the page bound nothing is parsed at all.
    auto cut = std::make_unique<Document>();
    // Has to be set before load(), where the size bound takes effect. The last paragraph starts at
    // byte 12 + 2000 = 2012, past the bound of 1000, and so never becomes an element, while the
    // text at the start is kept.
    LayoutLimits small;
    small.maxPageBytes = 1000;
    cut->setLimits(small);
    QByteArray long_ = "<p>start</p>" + QByteArray(2000, 'x') + "<p id=end>end</p>";
    cut->load(long_, QStringLiteral("http://127.0.0.1:1/p.html"));
    EXPECT_EQ(cut->getElementById(QStringLiteral("end")), nullptr);
    EXPECT_TRUE(cut->body()->innerText().startsWith(u"start"_qs));
}

// Each case is a small text that could cost a parser or a layout far more than its size suggests.
// All share one budget of processor time and memory, and each adds a check that the page is still
// usable.
TEST(WebLayout, HostileMarkupIsLaidOutAtOnceInLittleMemory)
{
    auto repeat = [](const char* piece, int times) {
        QByteArray out;
        // Room for the whole result at once, widened to qsizetype before the multiplication so
        // that it is not done in int.
        out.reserve(qsizetype(strlen(piece)) * times);
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    QByteArray attributes = "<div id=many";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i) + "=1";
    attributes += ">end</div>";
    // Markup the parser nests although a careless look would not count it.
    const QByteArray hidden = repeat("<div>", 100000) + "end";
    struct Case {
        const char* name;
        QByteArray html;
        std::function<void(Document&)> check;
    };
    // For pages of 100,000 nested openings: the tree stays under 1,100 elements, yet the text at
    // the innermost point is not lost.
    auto shallow = [](Document& d) {
        EXPECT_LT(d.all().size(), 1100);
        EXPECT_TRUE(d.body()->innerText().endsWith(u"end"_qs));
    };
    const std::vector<Case> cases = {
        {"huge colspan", "<table><tr><td id=c colspan=2147483647>x</td><td rowspan=2147483647>y</td></tr></table>",
         [](Document& d) { EXPECT_GT(ById(d, "c")->offsetWidth(), 0); }},
        {"a table of many cells spanning the most columns and rows",
         "<table>" + repeat(QByteArray("<tr>" + repeat("<td colspan=1000 rowspan=65534>x</td>", 100) + "</tr>").constData(), 10)
             + "</table><p id=after>after</p>",
         [](Document& d) { EXPECT_GT(ById(d, "after")->offsetTop(), 0); }},
        {"tables nested 20 deep", repeat("<table><tr><td>", 20) + "<span id=in>in</span>" + repeat("</td></tr></table>", 20),
         [](Document& d) { EXPECT_GT(ById(d, "in")->offsetHeight(), 0); }},
        {"quote inside a tag", repeat("<div x\"y>", 100000) + "end", shallow},
        {"end tags of nothing open", repeat("<div></span>", 100000) + "end", shallow},
        {"a tag name that starts like p", repeat("<p.x>", 100000) + "end", shallow},
        {"an empty comment", "<!-->" + hidden + "<!-- -->", shallow},
        {"markup in noscript", "<noscript>" + hidden, [](Document& d) { EXPECT_LT(d.all().size(), 1100); }},
        {"style in svg", "<svg><style>" + hidden, shallow},
        {"script in svg", "<svg><script>" + hidden, shallow},
        {"title in math", "<math><title>" + hidden, shallow},
        {"100,000 attributes", attributes,
         [](Document& d) {
             Element* e = ById(d, "many");
             ASSERT_NE(e, nullptr);
             // Of the 100,001 attributes written, fewer than 1,000 are kept; the earliest survive,
             // as the next line shows for the first numbered one.
             EXPECT_LT(e->attributeNames().size(), 1000);
             EXPECT_EQ(e->getAttribute(QStringLiteral("a0")), u"1"_qs);
             EXPECT_GT(e->offsetHeight(), 0);
         }},
        {"nested :not in a sheet", "<style>" + repeat(":not(", 50000) + "p" + repeat(")", 50000) + "{color:red}p{margin:0}</style><p id=p>x</p>",
         [](Document& d) {
             EXPECT_GT(ById(d, "p")->offsetHeight(), 0);
             // 8 is the body's default margin; the paragraph stands right at it only when
             // p{margin:0} has been applied.
             EXPECT_EQ(ById(d, "p")->offsetTop(), 8); // the rule after the dropped one still holds
         }},
        {"nested @media in a sheet", "<style>" + repeat("@media screen{", 50000) + "p{color:red}" + repeat("}", 50000) + "p{margin:0}</style><p id=p>x</p>",
         [](Document& d) { EXPECT_EQ(ById(d, "p")->offsetTop(), 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Processor time, so that a busy machine does not count; the address sanitizer
        // makes both figures meaningless.
#if !defined(__SANITIZE_ADDRESS__)
        const long before = ResidentMb();
        // Started before loading, so parsing, the layout set off by contentSize() and the case's
        // own check all fall within the one second.
        const std::clock_t start = std::clock();
#endif
        auto d = Laid(c.html, 800, 600);
        EXPECT_GT(d->contentSize().height(), 0);
        c.check(*d);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 1.0);
        // Read while the document is still alive, so the figure includes its tree and layout.
        EXPECT_LT(ResidentMb() - before, 200);
#endif
    }
}

// What the engine lays out otherwise than a browser on the documentation pages of a Sphinx
// site and of SQLite: sheets imported by a linked sheet, and its pictures, named against
// that sheet; flexible rows; lengths in "ex".
TEST(WebLayout, SheetsOfDocumentationSitesLayOutAsInABrowser)
{
    // A picture made in memory, so the test needs no file: four by four pixels of plain red, easy
    // to recognise once painted.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Keyed by full address, query included. The sheets form a chain: the linked one imports the
    // second, which imports the third and names the picture. Taken against the page in /library/
    // instead of the sheet, basic.css would get an address that is not in this table.
    const QHash<QString, QByteArray> files = {
        {u"http://127.0.0.1:1/_static/theme.css?2022.1"_qs, "@import url(\"basic.css\");\n"
                                                              "a.headerlink { visibility: hidden; }\n"
                                                              "h1:hover > a.headerlink { visibility: visible; }\n"},
        {u"http://127.0.0.1:1/_static/basic.css"_qs, "@import 'lists.css';\n"
                                                       "div.doc { display: flex; }\n"
                                                       "div.doc > div { width: 100px; }\n"
                                                       "a.menu { display: block; padding: 0.7ex 1.4ex; }\n"
                                                       "p.bg { background: url(bg.png); height: 10px; }\n"},
        {u"http://127.0.0.1:1/_static/lists.css"_qs, "ol ol { list-style-type: lower-alpha; }\n"},
        {u"http://127.0.0.1:1/_static/bg.png"_qs, png},
    };
    QStringList asked;
    auto d = std::make_unique<Document>();
    // Notes each address asked for, found or not, so that a failed check can print them. It refers
    // to the list and the table by reference; both are declared before the document and outlive
    // it.
    d->setFetch([&](const QString& url, QByteArray* data) {
        asked << url;
        const auto it = files.constFind(url);
        if (it == files.constEnd())
            return false;
        *data = *it;
        return true;
    });
    d->load("<html><head><link rel=stylesheet href=\"../_static/theme.css?2022.1\"></head><body style=\"margin:0\">"
            "<h1 id=h>Title<a id=anchor class=headerlink href=\"#h\">\xC2\xB6</a></h1>"
            "<div class=doc><div id=one>one</div><div id=two>two</div></div>"
            "<a id=menu class=menu href=\"#\">Home</a><a id=plain style=\"display:block\" href=\"#\">Home</a>"
            "<p id=bg class=bg></p>"
            "<ol><li>one<ol><li id=nested>a</li></ol></li></ol></body></html>",
            QStringLiteral("http://127.0.0.1:1/library/os.html"));
    d->setViewport(600, 400);
    ASSERT_GT(d->contentSize().height(), 0);
    EXPECT_TRUE(asked.contains(u"http://127.0.0.1:1/_static/lists.css"_qs)) << asked.join(u' ').toStdString();
    // Set by the linked sheet. The rule that shows the anchor is for a hovered heading and must
    // not apply without a pointer.
    EXPECT_EQ(ById(*d, "anchor")->currentStyle(QStringLiteral("visibility")), u"hidden"_qs);
    // Comes from the sheet at the end of the import chain, so it proves that both imports were
    // followed and applied.
    EXPECT_EQ(ById(*d, "nested")->currentStyle(QStringLiteral("list-style-type")), u"lower-alpha"_qs);
    // The items of a flexible row stand side by side.
    EXPECT_EQ(ById(*d, "one")->offsetTop(), ById(*d, "two")->offsetTop());
    EXPECT_GE(ById(*d, "two")->offsetLeft(), ById(*d, "one")->offsetLeft() + 100);
    // 0.7ex above and below, 1.4ex beside the text: more than the text's own box.
    QImage page(600, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&page);
        d->layout().paint(&painter, QRect(0, 0, 600, 400));
    }
    EXPECT_TRUE(asked.contains(u"http://127.0.0.1:1/_static/bg.png"_qs)) << asked.join(u' ').toStdString();
    Element* bg = ById(*d, "bg");
    // Two pixels inside the box lies within the first tile of the picture; the page was filled
    // with white, so red can only come from the background.
    EXPECT_EQ(page.pixelColor(bg->offsetLeft() + 2, bg->offsetTop() + 2), QColor(Qt::red));
    // Both links hold the same word, so the difference is the padding of 0.7ex above and below.
    // With an ex of 8 pixels that is 11.2, and 8 is the least accepted.
    EXPECT_GE(ById(*d, "menu")->offsetHeight(), ById(*d, "plain")->offsetHeight() + 8);
}

// A Qt message handler is a plain function pointer, so the lambda below cannot capture anything
// and needs a global to write to.
QStringList g_logged;

TEST(WebLayout, APageCutForTheLayoutSaysSoInTheLog)
{
    QByteArray html;
    for (int i = 0; i < 100; ++i)
        html += "<p>line " + QByteArray::number(i) + "</p>";
    auto d = std::make_unique<Document>();
    LayoutLimits limits;
    // Half the number of paragraphs on the page, so the cut is certain.
    limits.maxElements = 50;
    d->setLimits(limits);
    d->load(html, QStringLiteral("http://127.0.0.1:1/long.html"));
    g_logged.clear();
    // Installed only around the call that lays the page out, so messages from loading are not
    // collected. The handler is process-wide and is put back before the first expectation, as a
    // failing ASSERT would otherwise return with it still in place.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        g_logged << text;
    });
    const bool cut = d->layout().truncated();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(cut);
    // One message for the whole cut, not one per element left out; the index below also relies on
    // there being one.
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_TRUE(g_logged[0].contains(u"http://127.0.0.1:1/long.html"_qs));
    EXPECT_TRUE(g_logged[0].contains(u"cut"_qs));
}

TEST(WebLayout, SelfClosedSvgElementsDoNotNest)
{
    // A long syntax picture: thousands of shapes, the page going on after it.
    QByteArray html = "<body><svg width=\"100\" height=\"50\"><g>";
    // 6,000 shapes in all. If the closing slash were ignored, each would open inside the last, the
    // paragraph after the picture would end up within them, and the depth would pass the layout's
    // bound.
    for (int i = 0; i < 3000; ++i)
        html += "<circle r=\"1\"/><path d=\"M0 0\" />";
    html += "</g></svg><p id=after>after</p><div id=last>last</div></body>";
    auto d = Laid(html);
    EXPECT_EQ(d->getElementsByTagName(QStringLiteral("circle")).size(), 3000);
    ASSERT_NE(ById(*d, "after"), nullptr);
    EXPECT_EQ(ById(*d, "after")->parentElement(), d->body());
    ASSERT_NE(ById(*d, "last"), nullptr);
    EXPECT_GT(ById(*d, "last")->offsetHeight(), 0);
    EXPECT_FALSE(d->layout().truncated());
}

// Old attributes instead of style rules: align, hspace, vspace, clear, border, nowrap, height and
// width must have the effect browsers give them. LEFT in capitals checks that the value is read
// without regard to case.
TEST(WebLayout, PresentationalAttributesLayOutAsInBrowsers)
{
    auto d = Laid("<body style=\"margin:0\">"
                  "<div style=\"width:300px\"><img id=f align=LEFT width=50 height=40 hspace=10 vspace=5>"
                  "<span id=beside>beside</span></div><br id=br clear=all><div id=below>below</div>"
                  "<table id=t0 border=0><tr><td id=c0>a</td></tr></table>"
                  "<table id=t1 border=1><tr><td id=c1>a</td></tr></table>"
                  "<div style=\"width:60px\"><table><tr><td id=nw nowrap>some words that wrap</td></tr></table></div>"
                  "<table height=100 id=tall><tr><td height=70 id=h>x</td></tr></table>"
                  "<table><tr><td height=70 id=h2>x</td></tr></table>"
                  "<hr id=hr width=120></body>");
    Element* f = ById(*d, "f");
    // hspace and vspace act as margins on both sides: the float takes 10 + 50 + 10 = 70 across and
    // 5 + 40 + 5 = 50 down. Hence the text beside it starts at 70 or later, and the cleared block
    // at 50 or lower.
    EXPECT_EQ(f->offsetLeft(), 10);
    EXPECT_EQ(f->offsetTop(), 5);
    // Floated: the text runs beside it, not below.
    EXPECT_GE(ById(*d, "beside")->offsetLeft(), 70);
    EXPECT_LT(ById(*d, "beside")->offsetTop(), 40);
    EXPECT_GE(ById(*d, "below")->offsetTop(), 50);
    EXPECT_EQ(ById(*d, "c0")->clientLeft(), 0);
    EXPECT_EQ(ById(*d, "c1")->clientLeft(), 1);
    EXPECT_EQ(ById(*d, "tall")->offsetHeight(), 100);
    // Kept on one line, so the cell is low and grows wider than the 60 pixels of the block around
    // it.
    EXPECT_LT(ById(*d, "nw")->offsetHeight(), 30);
    EXPECT_GT(ById(*d, "nw")->offsetWidth(), 60);
    // The only row of a table 100 high takes up the spare room beyond its own 70; the same cell in
    // a table without a height, checked next, stays near 70.
    EXPECT_GE(ById(*d, "h")->offsetHeight(), 90);
    EXPECT_NEAR(ById(*d, "h2")->offsetHeight(), 71, 1);
    EXPECT_EQ(ById(*d, "hr")->clientWidth(), 120);
}

TEST(WebLayout, CssZoomScalesImagesAndRuntimeStyleWins)
{
    QImage img(50, 40, QImage::Format_RGB32);
    img.fill(Qt::gray);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    auto d = std::make_unique<Document>();
    // Answers any address ending in the picture's name, so the test does not depend on how the
    // relative name is resolved.
    d->setFetch([&](const QString& url, QByteArray* data) {
        if (!url.endsWith(u"a.png"))
            return false;
        *data = png;
        return true;
    });
    d->load("<body style=\"margin:0\"><img id=plain src=\"a.png\"><img id=sized src=\"a.png\" width=100 height=80>"
            "<p id=p>text</p></body>", QStringLiteral("http://127.0.0.1:1/p.html"));
    d->setViewport(600, 300);
    Element* plain = ById(*d, "plain");
    Element* sized = ById(*d, "sized");
    EXPECT_EQ(plain->offsetWidth(), 50);
    EXPECT_EQ(sized->offsetWidth(), 100);
    // As the image zoom of the view puts it into the page.
    d->createStyleSheet(QString(), 0)->setCssText(QStringLiteral("img{zoom:120%}"));
    // The sheet was added after the sizes had been read, so these reads must lay out again. The
    // zoom scales the picture's own size, 50 by 40 to 60 by 48, and the size given by attributes
    // alike, 100 by 80 to 120 by 96.
    EXPECT_EQ(plain->offsetWidth(), 60);
    EXPECT_EQ(plain->offsetHeight(), 48);
    EXPECT_EQ(sized->offsetWidth(), 120);
    EXPECT_EQ(sized->offsetHeight(), 96);

    Element* p = ById(*d, "p");
    p->style().setVisibility(QStringLiteral("visible"));
    // The runtime style wins over the inline one without replacing it. An empty string withdraws
    // the override, and the inline value shows again.
    p->runtimeStyle().setVisibility(QStringLiteral("hidden"));
    EXPECT_EQ(p->currentStyle(QStringLiteral("visibility")), u"hidden"_qs);
    p->runtimeStyle().setVisibility(QString());
    EXPECT_EQ(p->currentStyle(QStringLiteral("visibility")), u"visible"_qs);
}
