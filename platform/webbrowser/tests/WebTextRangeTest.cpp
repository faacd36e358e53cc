/*
 * Checks text ranges over a parsed page: finding words, reading a range back as text and markup,
 * writing markup or a background colour into it, and keeping it as a bookmark or a selection.
 * Positions are offsets into the inner text of the body, where two neighbouring paragraphs are
 * parted by four characters (two CR LF pairs), so expected offsets are counted in that text and
 * not in the markup. A range from createTextRange starts out covering the whole text; findText,
 * setRange or moveToElementText then narrow it before it is read or written.
 */
#include "WebTextRange.h"

#include <gtest/gtest.h>

using namespace web;

namespace {

std::unique_ptr<Document> Page(const char* html)
{
    auto d = std::make_unique<Document>();
    d->load(QByteArray(html), QStringLiteral("http://127.0.0.1:1/p.html"));
    d->setViewport(400, 100);
    return d;
}

// Every hit of a word, the way the in-page finder walks them: find, collapse to the end,
// find again with the number of hits met so far.
QStringList AllHits(Document& d, const QString& word, int flags)
{
    QStringList hits;
    auto range = d.createTextRange();
    for (int n = 0; range->findText(word, n, flags); ++n) {
        hits << range->text() + u'@' + QString::number(range->start());
        // Collapsing moves the search on, since a range that still covers its hit would be
        // searched only inside itself. After Print at 0 the range collapses to 5, and the next
        // search meets PRINT at 16.
        range->collapse(false);
    }
    return hits;
}

} // namespace

TEST(WebTextRange, FindWithCountAndFlags)
{
    auto d = Page("<p>Print the page. PRINTER settings; reprint</p><p>print</p>");
    // The first paragraph has 41 characters and the break adds 4, which puts the second
    // paragraph's print at 45. The hit at 36 is the tail of reprint and the one at 16 the head of
    // PRINTER, so the whole-word search drops both.
    const struct {
        int flags;
        const char* expected;
    } cases[] = {
        {0, "Print@0,PRINT@16,print@36,print@45"},
        {FindMatchCase, "print@36,print@45"},
        {FindWholeWord, "Print@0,print@45"},
        {FindWholeWord | FindMatchCase, "print@45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(AllHits(*d, QStringLiteral("print"), c.flags).join(u','), QString::fromLatin1(c.expected));
    }
    // A range that is not collapsed searches only inside itself; a negative count backward.
    auto r = d->createTextRange();
    // Starting at 5 puts the Print at 0 out of reach, so the first hit inside is the one at 16.
    r->setRange(5, 30);
    EXPECT_TRUE(r->findText(QStringLiteral("print")));
    EXPECT_EQ(r->start(), 16);
    auto back = d->createTextRange();
    back->collapse(false);
    EXPECT_TRUE(back->findText(QStringLiteral("print"), -1));
    EXPECT_EQ(back->start(), 45);
    auto none = d->createTextRange();
    EXPECT_FALSE(none->findText(QStringLiteral("absent")));
    EXPECT_EQ(none->text(), d->body()->innerText()); // unchanged when nothing is found
}

TEST(WebTextRange, TextHtmlTextParentAndElementText)
{
    auto d = Page("<div id=d><p id=p>one <b id=b>bold words</b> tail</p><p id=q>next</p></div>");
    auto r = d->createTextRange();
    ASSERT_TRUE(r->findText(QStringLiteral("bold")));
    // The parent is the innermost element around the range, yet its tags stay out of htmlText
    // because only part of its text is covered.
    EXPECT_EQ(r->parentElement()->id(), u"b"_qs);
    EXPECT_EQ(r->htmlText(), u"bold"_qs);

    ASSERT_TRUE(r->moveToElementText(d->getElementById(QStringLiteral("p"))));
    EXPECT_EQ(r->text(), u"one bold words tail"_qs);
    EXPECT_EQ(r->parentElement()->id(), u"p"_qs);

    // From inside the bold words to inside the next paragraph: partial elements keep tags.
    auto span = d->createTextRange();
    ASSERT_TRUE(span->findText(QStringLiteral("words tail")));
    auto end = d->createTextRange();
    ASSERT_TRUE(end->findText(QStringLiteral("nex")));
    // Takes the start of one hit and the end of another. Only the div holds both ends, so it is
    // the parent and its tags are left out, while the cut p and b elements come out closed and
    // with their ids.
    span->setRange(span->start(), end->end());
    EXPECT_EQ(span->text(), u"words tail\r\n\r\nnex"_qs);
    EXPECT_EQ(span->parentElement()->id(), u"d"_qs);
    EXPECT_EQ(span->htmlText(), u"<p id=\"p\"><b id=\"b\">words</b> tail</p><p id=\"q\">nex</p>"_qs);

    auto copy = span->duplicate();
    EXPECT_TRUE(copy->isEqual(*span));
    copy->collapse(true);
    EXPECT_TRUE(copy->isEmpty());
    EXPECT_EQ(copy->start(), span->start());
    // An empty range standing right at the start still counts as inside.
    EXPECT_TRUE(span->inRange(*copy));
}

TEST(WebTextRange, PasteHtmlReplacesTheRangeInTheTree)
{
    // The empty paste simply deletes the text. In the last case the range crosses a paragraph
    // break: the new markup goes into the first paragraph, the second keeps its remaining o, and
    // the two are not merged.
    const struct {
        const char* find;
        const char* paste;
        const char* body;
    } cases[] = {
        {"middle", "<i>M</i>", "<p>start <i>M</i> end</p><p>two</p>"},
        {"start middle", "", "<p> end</p><p>two</p>"},
        {"end\r\n\r\ntw", "<b>x</b>", "<p>start middle <b>x</b></p><p>o</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.find);
        auto d = Page("<p>start middle end</p><p>two</p>");
        auto r = d->createTextRange();
        ASSERT_TRUE(r->findText(QString::fromLatin1(c.find)));
        ASSERT_TRUE(r->pasteHTML(QString::fromLatin1(c.paste)));
        EXPECT_EQ(d->body()->innerHTML(), QString::fromLatin1(c.body));
        EXPECT_TRUE(r->isEmpty());
    }
    // An element without text gives a collapsed range where it stands.
    auto e = Page("<p>before</p><span id=empty></span><p>after</p>");
    auto at = e->createTextRange();
    ASSERT_TRUE(at->moveToElementText(e->getElementById(QStringLiteral("empty"))));
    EXPECT_TRUE(at->isEmpty());
    EXPECT_EQ(at->start(), e->body()->innerText().indexOf(u"after"_qs));
    auto blank = Page("");
    ASSERT_TRUE(blank->createTextRange()->pasteHTML(QStringLiteral("<b>new</b>")));
    EXPECT_EQ(blank->body()->innerHTML(), u"<b>new</b>"_qs);

    // A marker pasted in front of the selected text, as the memo capture pins a place.
    auto d = Page("<p>word word</p>");
    auto r = d->createTextRange();
    r->findText(QStringLiteral("word"));
    // The first hit covers 0 to 4; from its end the next search finds the second word, at 5.
    r->collapse(false);
    ASSERT_TRUE(r->findText(QStringLiteral("word")));
    ASSERT_TRUE(r->pasteHTML(QStringLiteral("<I>&nbsp;</I>word")));
    EXPECT_EQ(d->body()->innerHTML(), u"<p>word <i>&nbsp;</i>word</p>"_qs);
}

TEST(WebTextRange, BackColorWrapsTheRangeInFont)
{
    auto d = Page("<p id=p>find the needle here</p><p id=q>x</p>");
    // Taken before the write: the new font element stands ahead of q in document order, so the
    // index of q must grow by exactly one.
    const int before = d->getElementById(QStringLiteral("q"))->sourceIndex();
    auto r = d->createTextRange();
    ASSERT_TRUE(r->findText(QStringLiteral("needle")));
    ASSERT_TRUE(r->execCommand(QStringLiteral("backColor"), QStringLiteral("#FFFFFF")));
    EXPECT_EQ(d->getElementById(QStringLiteral("p"))->innerHTML(),
              u"find the <font style=\"background-color: #FFFFFF\">needle</font> here"_qs);
    EXPECT_EQ(r->parentElement()->tagName(), u"FONT"_qs);
    EXPECT_EQ(r->text(), u"needle"_qs);
    EXPECT_EQ(d->getElementById(QStringLiteral("q"))->sourceIndex(), before + 1);
    EXPECT_EQ(d->body()->innerText(), u"find the needle here\r\n\r\nx"_qs);
}

TEST(WebTextRange, BookmarksSelectionAndScrolling)
{
    QByteArray html = "<body style=\"margin:0\"><div style=\"height:500px\">top</div><p>far target</p>";
    // The block below lets the page scroll far enough. With a view 100 high and the target near
    // 500, the page would otherwise end too soon for a position of 480.
    html += "<div style=\"height:500px\"></div></body>";
    auto d = std::make_unique<Document>();
    d->load(html, QStringLiteral("http://127.0.0.1:1/p.html"));
    d->setViewport(300, 100);
    auto r = d->createTextRange();
    ASSERT_TRUE(r->findText(QStringLiteral("target")));
    const QString mark = r->getBookmark();
    auto other = d->createTextRange();
    ASSERT_TRUE(other->moveToBookmark(mark));
    EXPECT_EQ(other->text(), u"target"_qs);
    // Strings that did not come from getBookmark on this page are refused with false.
    EXPECT_FALSE(other->moveToBookmark(QStringLiteral("FVRANGE:9:99999")));
    EXPECT_FALSE(other->moveToBookmark(QStringLiteral("junk")));

    EXPECT_EQ(d->selection().type(), u"None"_qs);
    r->select();
    EXPECT_EQ(d->selection().type(), u"Text"_qs);
    EXPECT_EQ(d->selection().createRange()->text(), u"target"_qs);
    r->scrollIntoView();
    EXPECT_GE(d->scrollPosition().y(), 480);
    EXPECT_LE(d->scrollPosition().y(), 520);
    const QRect box = r->boundingRect();
    EXPECT_GT(box.width(), 20);
    EXPECT_GT(box.left(), 20); // after "far "
    d->selection().empty();
    EXPECT_EQ(d->selection().type(), u"None"_qs);
    d->execCommand(QStringLiteral("SelectAll"));
    EXPECT_EQ(d->selection().createRange()->text(), d->body()->innerText());
}
