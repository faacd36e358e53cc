/*
 * Checks how a memo's words are found in a page, wrapped in an anchor span and unwrapped again.
 * The plain text tests come first: a search near a stored offset, and the split of parsed markup
 * into the parts before, inside and after the words. The page tests then capture words into a
 * record, insert an anchor from it and compare text and markup with what was there before. The
 * record may come from an earlier state of the page, so its offset is only a hint. The last test
 * covers how single tokens are told apart as memo markup.
 */
#include "MemoFixture.h"

#include "OstIEHtmlUtl.h"

namespace {

// Starts as a failure, so an empty pair of braces in a table stands for a split that must not
// succeed.
struct Split {
    bool ok = false;
    QString before, marked, after;
};

// A failed parse and a failed split both give ok as false. The tokens live only for this call; the
// parts are returned as strings of their own.
Split SplitHtml(const QString& html, const QString& text, int position)
{
    TOstIEHtmlElementCollection tokens;
    Split out;
    if (tokens.Parse(html, false, QString(), false))
        out.ok = TLxMemoFunctionViewer::SplitAtText(&tokens, text, position, out.before, out.marked, out.after);
    return out;
}

} // namespace

TEST(MemoAnchorText, FindTextNearLooksAheadAndABitBack)
{
    const QString twenty(20, u'x');
    struct Case {
        QString text, in;
        int offset, window, expected;
    };
    // A start is accepted from offset - window up to offset + window - 1, so the reach back is one
    // longer than the reach ahead. With offset 11 and window 10 that is 1 to 20: a word at 20 is
    // found, one at 0 is not. A negative window finds nothing, even right at the offset.
    const Case cases[] = {
        {u"word"_qs, u"a word here"_qs, 2, 10, 2},
        {u"word"_qs, u"a word here"_qs, 5, 10, 2},        // the offset 3 too large: found going back
        {u"one"_qs, u"one two one"_qs, 8, 10, 8},         // the second of two
        {u"one"_qs, u"one two one"_qs, 0, 10, 0},
        {u"one"_qs, twenty + u"one"_qs, 10, 10, -1},      // at offset + 10: too far ahead
        {u"one"_qs, twenty + u"one"_qs, 11, 10, 20},      // at offset + 9
        {u"one"_qs, u"one"_qs + twenty, 10, 10, 0},       // 10 back
        {u"one"_qs, u"one"_qs + twenty, 11, 10, -1},      // 11 back
        {u"one"_qs, u"one two"_qs, 0, -1, -1},
        {u"longer text"_qs, u"short"_qs, 0, 10, -1},
        {u"one"_qs, u"one"_qs, 30, 10, -1},                // the offset lies far beyond the text
    };
    for (const Case& c : cases)
        EXPECT_EQ(KesFindTextNear(c.text, c.in, c.offset, c.window), c.expected)
            << c.text.toStdString() << " in " << c.in.toStdString() << " at " << c.offset;
}

TEST(MemoAnchorText, SplitKeepsTheMarkedPartAtOneDepth)
{
    struct Case {
        const char* name;
        QString html, text;
        // Counts characters of the text, not of the markup: an entity is one, a tag or <BR> none,
        // and a CR LF pair one. In a&amp;b c the b is therefore at 2.
        int position;
        // The marked part may be wider than the words. A run that they only partly cover is taken
        // in whole, since a span that began outside <B> and ended inside it would not nest.
        Split expected;
    };
    // Its text is "Some bold text", with bold at 5 to 8. The words "ld tex" start at 7 inside the
    // run, so the marked part goes back to the <B> at 5.
    const QString bold = u"Some <B>bold</B> text"_qs;
    const Case cases[] = {
        {"inside a run", bold, u"bold"_qs, 5, {true, u"Some <B>"_qs, u"bold"_qs, u"</B> text"_qs}},
        {"into a run", bold, u"me bo"_qs, 2, {true, u"So"_qs, u"me <B>bold</B>"_qs, u" text"_qs}},
        {"out of a run", bold, u"ld tex"_qs, 7, {true, u"Some "_qs, u"<B>bold</B> tex"_qs, u"t"_qs}},
        {"over a run", bold, u"Some bold text"_qs, 0, {true, QString(), bold, QString()}},
        {"at the start", u"<I>Start</I> rest"_qs, u"Start"_qs, 0, {true, u"<I>"_qs, u"Start"_qs, u"</I> rest"_qs}},
        {"the second", u"one two one"_qs, u"one"_qs, 8, {true, u"one two "_qs, u"one"_qs, QString()}},
        {"the last before", u"one two one x"_qs, u"one"_qs, 10, {true, u"one two "_qs, u"one"_qs, u" x"_qs}},
        {"entities", u"a&amp;b c"_qs, u"b c"_qs, 2, {true, u"a&amp;"_qs, u"b c"_qs, QString()}},
        {"a line break holds nothing", u"<I>x<BR>y</I> z"_qs, u"y z"_qs, 1,
         {true, QString(), u"<I>x<BR>y</I> z"_qs, QString()}},
        {"breaks count once", u"one\r\ntwo <b>3</b>"_qs, u"two"_qs, 4, {true, u"one\r"_qs, u"two"_qs, u" <b>3</b>"_qs}},
        {"not there", bold, u"bolder"_qs, 0, {}},
        {"empty", bold, QString(), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Split s = SplitHtml(c.html, c.text, c.position);
        EXPECT_EQ(s.ok, c.expected.ok);
        // After a failure the three parts are not compared; callers should not rely on them.
        if (!c.expected.ok)
            continue;
        EXPECT_EQ(s.before, c.expected.before);
        EXPECT_EQ(s.marked, c.expected.marked);
        EXPECT_EQ(s.after, c.expected.after);
    }
    QString b, m, a;
    // Null tokens are refused, not dereferenced.
    EXPECT_FALSE(TLxMemoFunctionViewer::SplitAtText(nullptr, u"x"_qs, 0, b, m, a));
}

namespace {

// The paragraph under test is the second child of the body, which Para() relies on. The next one
// holds the word "one" as well, so a search that ran on past the paragraph would find a wrong
// match. The hidden box holds the frames for memos A and B.
QByteArray Page(const QByteArray& paragraph)
{
    return "<html><body><h2 id='s1'>Section</h2><p class='t'>" + paragraph +
           "</p><p>Other one text</p>"
           "<div class='hidebox' name='memos'><span class='mmfrmnml' mmref='A'>frame A</span>"
           "<span class='mmfrmnml' mmref='B'>frame B</span></div></body></html>";
}

} // namespace

// Works on pages made by Page() and records made by Mark(). A record stays usable after another
// page is loaded, which the test of moved words depends on.
class MemoAnchorTest : public MemoFixture {
protected:
    web::Element* Para() { return Body()->children().at(1); }
    // Marks the words in the shown page's paragraph (their n-th occurrence).
    TLxCommentElementRec Mark(const QString& words, int nth = 0)
    {
        TLxCommentElementRec rec;
        EXPECT_TRUE(Capture(Para(), words, rec));
        // Starting at -1 lets the first search begin at 0, and each later one begins a character
        // behind the last hit. In "one two one three" the second "one" is reached as 0, then 8.
        int at = -1;
        for (int i = 0; i <= nth; ++i)
            at = int(Para()->innerText().indexOf(words, at + 1));
        // Replaces the captured offset, so that the record names the wanted occurrence and not
        // just the first.
        rec.MarkupOffset = at;
        return rec;
    }
    // Lists the anchors in document order, whichever memo they belong to.
    QList<web::Element*> Anchors()
    {
        QList<web::Element*> out;
        for (web::Element* e : view->HTMLDocument()->GetDocument()->getElementsByTagName(u"span"_qs))
            if (TLxMemoFunctionViewer::IsMemoAnchor(e))
                out.append(e);
        return out;
    }
};

TEST_F(MemoAnchorTest, AnAnchorWrapsTheWordsAndGoesAgainLeavingTheText)
{
    struct Case {
        const char* name;
        QByteArray paragraph;
        QString words;
        int nth;
        // Both differ from the words where a run had to be taken in whole: "al wo" starts inside
        // the italic run, so the anchor also holds "it ".
        QString anchorText, anchorHtml;
    };
    const Case cases[] = {
        {"plain", "One two three", u"two"_qs, 0, u"two"_qs, u"two"_qs},
        {"the second of two", "one two one three", u"one"_qs, 1, u"one"_qs, u"one"_qs},
        {"into a bold run", "Deep <b>bold</b> words", u"ep bo"_qs, 0, u"ep bold"_qs, u"ep <b>bold</b>"_qs},
        {"out of an italic run", "Deep <i>it <u>al</u></i> words", u"al wo"_qs, 0, u"it al wo"_qs,
         u"<i>it <u>al</u></i> wo"_qs},
        {"markup around kept", "Deep <span class='x y' title='a b'>bold</span> <a href='../up.html'>up</a>",
         u"bold"_qs, 0, u"bold"_qs, u"bold"_qs},
        {"entities", "a &amp; b &lt; c", u"& b <"_qs, 0, u"& b <"_qs, u"&amp; b &lt;"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadPage(QString::fromLatin1(c.name) + u".html"_qs, Page(c.paragraph)));
        const QString text = Body()->innerText();
        const QString paragraph = Para()->innerHTML();
        const TLxCommentElementRec rec = Mark(c.words, c.nth);
        web::Element* anchor = viewer->InsertMemoAnchor(u"M1"_qs, rec.NaviIdAttr, rec);
        ASSERT_NE(anchor, nullptr);
        EXPECT_EQ(anchor->innerText(), c.anchorText);
        EXPECT_EQ(anchor->innerHTML(), c.anchorHtml);
        EXPECT_EQ(anchor->getAttribute(u"mmid"_qs), u"M1"_qs);
        EXPECT_EQ(Body()->innerText(), text);
        // Taking the span's own tags out of the markup has to give the old paragraph exactly, so
        // nothing else in it was rewritten.
        QString withoutAnchor = Para()->innerHTML();
        withoutAnchor.replace(u"<span class=\"memo\" mmid=\"M1\">"_qs + c.anchorHtml + u"</span>"_qs, c.anchorHtml);
        EXPECT_EQ(withoutAnchor, paragraph);
        if (c.nth > 0) { // the occurrence the offset names
            // The words stand at 0 too, so searching from 1 skips the first occurrence.
            EXPECT_EQ(Para()->innerText().indexOf(c.words, 1), rec.MarkupOffset);
        }

        // Asked again: the same anchor, the page untouched.
        const QString html = Body()->innerHTML();
        // The id is given in small letters here: an existing anchor is matched without regard to
        // case, and no second one is put round the words.
        EXPECT_EQ(viewer->InsertMemoAnchor(u"m1"_qs, rec.NaviIdAttr, rec), anchor);
        EXPECT_EQ(Body()->innerHTML(), html);

        EXPECT_TRUE(viewer->RemoveMemoAnchor(anchor));
        EXPECT_TRUE(Anchors().isEmpty());
        EXPECT_EQ(Body()->innerText(), text);
        EXPECT_EQ(viewer->FindMemoAnchor(u"M1"_qs), nullptr);
    }
}

TEST_F(MemoAnchorTest, TheWordsAreFoundWhereThePageMovedThem)
{
    ASSERT_TRUE(LoadPage(u"v1.html"_qs, Page("xy one two one")));
    // In "xy one two one" the words stand at 3 and 11; the second is meant.
    const TLxCommentElementRec second = Mark(u"one"_qs, 1);
    EXPECT_EQ(second.MarkupOffset, 11);

    // Three characters less before the words: the stored offset is 3 too large.
    ASSERT_TRUE(LoadPage(u"v2.html"_qs, Page("one two one")));
    // The words are now at 0 and 8. Going back from 11, the one at 8 is nearer and is taken.
    web::Element* anchor = viewer->InsertMemoAnchor(u"M1"_qs, second.NaviIdAttr, second);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Para()->innerHTML(), u"one two <span class=\"memo\" mmid=\"M1\">one</span>"_qs);

    // A widened text that occurs once leads to the words.
    TLxCommentElementRec ranged = second;
    // The widened text begins at 7 and the words at 11, so they lie 4 characters into it. In the
    // page below it begins at 5, which puts the words at 9, the second "one".
    ranged.RangeText = u"two one"_qs;
    ranged.RangeOffset = 7;
    ranged.MarkupOffset = 11;
    ASSERT_TRUE(LoadPage(u"v3.html"_qs, Page("one, two one")));
    anchor = viewer->InsertMemoAnchor(u"M2"_qs, ranged.NaviIdAttr, ranged);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Para()->innerHTML(), u"one, two <span class=\"memo\" mmid=\"M2\">one</span>"_qs);

    // A word changed inside the marked words: no anchor, the page as it was.
    ASSERT_TRUE(LoadPage(u"v4.html"_qs, Page("xy uno two once")));
    const QString html = Body()->innerHTML();
    // The next paragraph still contains "one", but it must not serve as a replacement.
    EXPECT_EQ(viewer->InsertMemoAnchor(u"M3"_qs, second.NaviIdAttr, second), nullptr);
    EXPECT_EQ(Body()->innerHTML(), html);
    // Too far from the stored offset.
    ASSERT_TRUE(LoadPage(u"v5.html"_qs, Page("xy uno two ........... one")));
    EXPECT_EQ(viewer->InsertMemoAnchor(u"M3"_qs, second.NaviIdAttr, second), nullptr);
    // The element named by the attribute has to exist, and in the next call the memo id must not
    // be empty. Either way the page gets no anchor.
    EXPECT_EQ(viewer->InsertMemoAnchor(u"M3"_qs, u"gone"_qs, second), nullptr);
    EXPECT_EQ(viewer->InsertMemoAnchor(QString(), second.NaviIdAttr, second), nullptr);
    EXPECT_TRUE(Anchors().isEmpty());
}

TEST_F(MemoAnchorTest, AMemoIdStaysInsideItsAttribute)
{
    ASSERT_TRUE(LoadPage(u"q.html"_qs, Page("One two three")));
    const TLxCommentElementRec rec = Mark(u"two"_qs);
    // The quote would end the attribute early if the id went into the markup as it is, and the
    // rest would become an attribute of its own. The whole id has to read back from mmid, with
    // class as the only other attribute.
    const QString id = u"x\" onclick=\"y"_qs;
    web::Element* anchor = viewer->InsertMemoAnchor(id, rec.NaviIdAttr, rec);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->getAttribute(u"mmid"_qs), id);
    EXPECT_EQ(anchor->attributeNames(), (QStringList{u"class"_qs, u"mmid"_qs}));
    EXPECT_TRUE(viewer->RemoveMemoAnchor(anchor));
    EXPECT_TRUE(Anchors().isEmpty());
}

TEST_F(MemoAnchorTest, RemovingOneAnchorKeepsTheOthers)
{
    ASSERT_TRUE(LoadPage(u"two.html"_qs, Page("alpha beta gamma delta")));
    const QString text = Body()->innerText();
    const TLxCommentElementRec a = Mark(u"beta"_qs);
    ASSERT_NE(viewer->InsertMemoAnchor(u"A"_qs, a.NaviIdAttr, a), nullptr);
    // Captured with the first anchor already in place. The offset counts text only, so that
    // anchor's tags do not shift it.
    const TLxCommentElementRec b = Mark(u"delta"_qs);
    ASSERT_NE(viewer->InsertMemoAnchor(u"B"_qs, b.NaviIdAttr, b), nullptr);
    ASSERT_EQ(Anchors().size(), 2);

    EXPECT_TRUE(viewer->RemoveMemoAnchor(viewer->FindMemoAnchor(u"b"_qs)));
    ASSERT_EQ(Anchors().size(), 1);
    EXPECT_EQ(Anchors().at(0)->getAttribute(u"mmid"_qs), u"A"_qs);
    EXPECT_EQ(Body()->innerText(), text);

    web::Element* orphan = view->HTMLDocument()->GetDocument()->createElement(u"span"_qs);
    // Carries the id of an anchor that is still in the page, so removal must go by the element and
    // not by its id.
    orphan->setAttribute(u"mmid"_qs, u"A"_qs);
    EXPECT_FALSE(viewer->RemoveMemoAnchor(orphan)); // not in the page
    EXPECT_FALSE(viewer->RemoveMemoAnchor(nullptr));
}

TEST_F(MemoAnchorTest, ClearPageMemosTakesFramesAndAnchorsOut)
{
    ASSERT_TRUE(LoadPage(u"clear.html"_qs, Page("alpha <b>beta</b> gamma delta")));
    const QString text = Para()->innerText();
    const QString html = Para()->innerHTML();
    int hooks = 0;
    // Counts over both inserts and the clearing.
    viewer->OnHookElementEvents = [&] { ++hooks; };
    // Reaches into the bold run, so the anchor encloses all of it. Clearing must still restore the
    // paragraph's markup exactly.
    const TLxCommentElementRec a = Mark(u"ha be"_qs);
    ASSERT_NE(viewer->InsertMemoAnchor(u"A"_qs, a.NaviIdAttr, a), nullptr);
    const TLxCommentElementRec b = Mark(u"delta"_qs);
    ASSERT_NE(viewer->InsertMemoAnchor(u"B"_qs, b.NaviIdAttr, b), nullptr);
    EXPECT_TRUE(viewer->HasMemos());

    viewer->ClearPageMemos();
    // Called once in total, not once per anchor or frame removed.
    EXPECT_EQ(hooks, 1);
    EXPECT_FALSE(viewer->HasMemos());
    EXPECT_TRUE(Anchors().isEmpty());
    // The box itself stays in the page, only emptied.
    EXPECT_TRUE(viewer->FindMemoContainer()->children().isEmpty());
    EXPECT_EQ(Para()->innerText(), text);
    EXPECT_EQ(Para()->innerHTML(), html);
}

TEST(MemoAnchorText, MemoMarkupIsRecognisedInTokens)
{
    TOstIEHtmlElementCollection tokens;
    ASSERT_TRUE(tokens.Parse(u"<span class=\"Memo\" mmid=\"1\">a</span><SPAN class='mmfrmerr'></SPAN>"
                             "<div class=hidebox></div><p class=\"memo\">b</p><br/>"_qs,
                             false, QString(), false));
    using V = TLxMemoFunctionViewer;
    struct Case {
        int index;
        bool anchor, frame, hidebox, block;
    };
    // Start tags, texts and end tags count as tokens of their own: 0 to 2 are the first span, 3
    // and 4 the second, 5 and 6 the div, 7 to 9 the paragraph and 10 the break. Class names match
    // without regard to case. The paragraph at 7 has the class memo but is no anchor, because it
    // is not a span. For blocks an end tag counts as well, as 6 shows.
    const Case cases[] = {
        {0, true, false, false, false},  {2, false, false, false, false}, // an end tag is none of them
        {3, false, true, false, false},  {5, false, false, true, true},
        {6, false, false, false, true},  {7, false, false, false, true},
        {8, false, false, false, false}, // a text
        {10, false, false, false, false},
    };
    for (const Case& c : cases) {
        const TOstIEHtmlElement* t = tokens.GetItem(c.index);
        EXPECT_EQ(V::IsMemoAnchorToken(t), c.anchor) << c.index;
        EXPECT_EQ(V::IsMemoFrameToken(t), c.frame) << c.index;
        EXPECT_EQ(V::IsHideBoxToken(t), c.hidebox) << c.index;
        EXPECT_EQ(V::IsBlockToken(t), c.block) << c.index;
    }
    // A null token is simply none of these kinds, so callers may pass one on without a check.
    EXPECT_FALSE(V::IsMemoAnchorToken(nullptr));
    EXPECT_FALSE(V::IsBlockToken(nullptr));
}
