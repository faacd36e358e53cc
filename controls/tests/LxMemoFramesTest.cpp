/*
 * Hangs memo frames from marks in a page and follows them through insertion, change, zoom,
 * scrolling and removal. An anchor's rectangle gives a point, a stored placement (width, centre
 * offset, top offset) is added to it, and the result is kept inside the page to give the frame's
 * pixels. The static helpers for the point and the placement text are tested with plain numbers.
 * The fixture tests need a loaded page, then an anchor, then a frame computed from that anchor.
 * Expected positions are often computed by the same viewer functions, so an error in those shows
 * up in the tests with fixed numbers.
 */
#include "MemoFixture.h"

#include "WebDocument.h"

namespace {

// A page 1000 x 800 pixels with one block of words and absolutely placed marks to hang
// frames from; frames sit absolutely in the memo container, as the server's sheet says.
QByteArray FramePage(const QByteArray& words = "Some words to mark and more words after them.")
{
    // The marks are named after the centre that matters: w300 is 280 + 40/2 across, w950 is 930 +
    // 20, w50 is 30 + 20, and w790 is 780 + 20/2 down. They are placed absolutely, so the words
    // passed in cannot shift them.
    return "<html><head><style>span.mmfrmnml, span.mmfrmerr, span.mmfrmsel {position:absolute; display:block}"
           "</style></head><body style='margin:0;width:1000px'>"
           "<div id='page' style='position:relative;width:1000px;height:800px'>"
           "<h2 id='s1' style='margin:0'>Section</h2><p class='t' style='margin:0'>" + words + "</p>"
           "<span id='w300' style='position:absolute;left:280px;top:90px;width:40px;height:20px'>w</span>"
           "<span id='w950' style='position:absolute;left:930px;top:90px;width:40px;height:20px'>w</span>"
           "<span id='w790' style='position:absolute;left:280px;top:780px;width:40px;height:20px'>w</span>"
           "<span id='w50' style='position:absolute;left:30px;top:90px;width:40px;height:20px'>w</span>"
           "</div><div class='hidebox' name='memos'></div></body></html>";
}

QString Param(const TLxMemoPlacement& p)
{
    QString s;
    TLxMemoFunctionViewer::EncodePlacement(p, s);
    return s;
}

} // namespace

TEST(MemoFramePlacement, AnchorPointTakesTheLastLineOfAWrappedAnchor)
{
    struct Case {
        const char* name;
        TOstHtmlElementRect rect;
        bool wrapped;
        int x, y;
    };
    // The first four numbers are left, top, width and height, and the last is the right edge. In
    // the second-line case 500 + 200 passes 600 by 100, so x is the middle of those 100 pixels,
    // 50, and y lies three quarters down the 40-pixel height, 90 + 30 = 120. For the anchor wholly
    // past the edge, y lies one quarter down, at 10.
    const Case cases[] = {
        {"one line: the centre", OstMakeHtmlRangeRecord(280, 90, 40, 20, 0, 600), true, 300, 100},
        {"not asked to unwrap", OstMakeHtmlRangeRecord(500, 90, 200, 40, 0, 600), false, 600, 110},
        // 100 past the right edge: the second line's first 100 pixels, on the second line
        {"onto a second line", OstMakeHtmlRangeRecord(500, 90, 200, 40, 0, 600), true, 50, 120},
        // far past the edge: still taken as its first line's width on a second line
        {"far past the edge", OstMakeHtmlRangeRecord(500, 0, 1300, 80, 0, 600), true, 50, 60},
        // the part past the edge is the whole width: hang from it, on the first line
        {"all past the edge", OstMakeHtmlRangeRecord(600, 0, 40, 40, 0, 600), true, 620, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so an output left unset makes the check fail.
        int x = -1, y = -1;
        TLxMemoFunctionViewer::GetAnchorPoint(c.rect, c.wrapped, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// The text is the width, then the centre and top offsets, then a closing E, with semicolons
// between the three parts. Offsets may be negative.
TEST(MemoFramePlacement, PlacementTextsEncodeAndDecode)
{
    EXPECT_EQ(Param({240, 0, 24}), u"240;0,24;E"_qs);
    EXPECT_EQ(Param({200, -15, 30}), u"200;-15,30;E"_qs);
    struct Case {
        QString text;
        bool ok;
        TLxMemoPlacement p;
    };
    // A false result does not mean nothing was read: without the exact ending "E" the three
    // numbers are still filled in. A number that cannot be read becomes 0 and the call still
    // succeeds, as with the width "x".
    const Case cases[] = {
        {u"240;0,24;E"_qs, true, {240, 0, 24}},
        {u"200;-15,30;E"_qs, true, {200, -15, 30}},
        {u"240;0,24"_qs, false, {240, 0, 24}},
        {u"240;0,24;EE"_qs, false, {240, 0, 24}},
        {u"x;0,24;E"_qs, true, {0, 0, 24}},
        {QString(), false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The nines show that decoding overwrites all three fields even when it returns false,
        // since an empty text must leave zeros.
        TLxMemoPlacement p{9, 9, 9};
        EXPECT_EQ(TLxMemoFunctionViewer::DecodePlacement(c.text, p), c.ok) << c.text.toStdString();
        EXPECT_EQ(p.Width, c.p.Width) << c.text.toStdString();
        EXPECT_EQ(p.CenterX, c.p.CenterX) << c.text.toStdString();
        EXPECT_EQ(p.TopY, c.p.TopY) << c.text.toStdString();
    }
}

// Helpers for the usual chain of marking words in the paragraph, computing a place from the anchor
// and inserting a frame there.
class MemoFrameTest : public MemoFixture {
protected:
    web::Element* Para() { return ByText(u"P"_qs, u"Some"_qs); }
    web::Element* Container() { return viewer->FindMemoContainer(); }
    // An anchor around the words of the paragraph.
    web::Element* Anchor(const QString& memoId, const QString& words)
    {
        TLxCommentElementRec rec;
        // EXPECT is used because a googletest ASSERT cannot stand in a function that returns a
        // value. After a failed capture the insertion is still tried.
        EXPECT_TRUE(Capture(Para(), words, rec));
        return viewer->InsertMemoAnchor(memoId, rec.NaviIdAttr, rec);
    }
    web::Element* Frame(const QString& memoId, web::Element* anchor, const QString& text,
                        TLxMemoPlacement p = LxDefaultMemoPlacement)
    {
        // The place is computed from the anchor first, since InsertMemoFrame takes finished pixel
        // values. The empty navigation id makes it an ordinary frame, not an error frame.
        TLxFramePlacement place;
        viewer->ComputeFramePlacement(anchor, p, place);
        return viewer->InsertMemoFrame(memoId, u"title"_qs, place, Container(), QString(), text);
    }
    // Returning -1 keeps a missing container apart from an empty one, which gives 0.
    int FrameCount() { return Container() ? int(Container()->children().size()) : -1; }
};

TEST_F(MemoFrameTest, FramesHangBelowTheirPointAndStayInsideThePage)
{
    ASSERT_TRUE(LoadPage(u"place.html"_qs, FramePage()));
    struct Case {
        const char* mark;
        TLxMemoPlacement p;
        int left, top;
    };
    // The mark w300 has its point at (300, 100), so a 240 wide frame starts at 300 - 120 = 180 and
    // its top is 100 + 24 = 124. For w950 the frame would end at 1070, so it is moved back to end
    // 8 pixels before 1000. For w790 the top would be 814 on a page 800 high and becomes 784. For
    // w50 the left would be 50 - 100 - 120 = -170 and becomes 0.
    const Case cases[] = {
        {"w300", {240, 0, 24}, 180, 124},
        {"w950", {240, 0, 24}, 1000 - 8 - 240, 124}, // would stick out on the right
        {"w790", {240, 0, 24}, 180, 784},            // below the bottom
        {"w50", {240, -100, 24}, 0, 124},            // past the left edge
        {"w300", {100, 40, -200}, 290, 0},           // above the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        TLxFramePlacement place;
        viewer->ComputeFramePlacement(ById(QString::fromLatin1(c.mark)), c.p, place);
        EXPECT_EQ(place.Left, c.left);
        EXPECT_EQ(place.Top, c.top);
        EXPECT_EQ(place.Width, c.p.Width);
        // The placement keeps the centre offset that was asked for, even where Left was moved to
        // fit the page.
        EXPECT_EQ(place.Placement.CenterX, c.p.CenterX);
    }
}

TEST_F(MemoFrameTest, AFrameIsInsertedOnceChangedAndRemovedWithItsAnchor)
{
    ASSERT_TRUE(LoadPage(u"frame.html"_qs, FramePage()));
    web::Element* anchor = Anchor(u"M1"_qs, u"mark"_qs);
    ASSERT_NE(anchor, nullptr);
    TLxFramePlacement place;
    viewer->ComputeFramePlacement(anchor, {200, 10, 30}, place);
    viewer->EditCaption = u"Edit it"_qs;
    // Title and text hold quotes, angle brackets and an ampersand, which must come back as plain
    // characters and not turn into markup.
    web::Element* frame = viewer->InsertMemoFrame(u"M1"_qs, u"a \"b\" <c> & d"_qs, place, Container(), QString(),
                                                  u"first <line> & \"q\"\r\nsecond"_qs);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->className(), u"mmfrmnml"_qs);
    // The frame carries its placement in text form as an attribute, next to the pixel values in
    // its style.
    EXPECT_EQ(frame->getAttribute(u"param"_qs), u"200;10,30;E"_qs);
    EXPECT_EQ(frame->style().pixelLeft(), place.Left);
    EXPECT_EQ(frame->style().pixelTop(), place.Top);
    EXPECT_EQ(frame->style().pixelWidth(), 200);
    // The order of the children matters to the checks below and to reading the text later: the
    // edit link, the delete link, then the paragraph with the memo's words.
    const QList<web::Element*> kids = frame->children();
    ASSERT_EQ(kids.size(), 3);
    EXPECT_EQ(kids[0]->getAttribute(u"href"_qs), u"mm.edt:M1"_qs);
    EXPECT_EQ(kids[0]->innerText(), u"Edit it"_qs);
    EXPECT_EQ(kids[0]->className(), u"mmabtn"_qs);
    EXPECT_EQ(kids[1]->getAttribute(u"href"_qs), u"mm.del:M1"_qs);
    EXPECT_EQ(kids[1]->innerText(), u"Delete"_qs);
    EXPECT_EQ(kids[2]->tagName(), u"P"_qs);
    EXPECT_EQ(kids[2]->getAttribute(u"title"_qs), u"a \"b\" <c> & d"_qs);
    // The "\r\n" in the text makes a single line break element, not two.
    EXPECT_EQ(kids[2]->getElementsByTagName(u"br"_qs).size(), 1);
    EXPECT_TRUE(kids[2]->innerText().startsWith(u"first <line> & \"q\""_qs));
    EXPECT_TRUE(kids[2]->innerText().endsWith(u"second"_qs));
    // the frame hangs from the anchor: its centre 10 right of the anchor point, its top 30 below
    TOstHtmlElementRect a;
    ASSERT_TRUE(viewer->GetElementRect(anchor, a));
    int x = 0, y = 0;
    TLxMemoFunctionViewer::GetAnchorPoint(a, true, x, y);
    // The 100 is half the frame's width of 200, as the stored offset refers to the centre and not
    // the left side.
    EXPECT_EQ(place.Left, x + 10 - 100);
    EXPECT_EQ(place.Top, y + 30);

    // a second insertion gives the same frame
    EXPECT_EQ(viewer->InsertMemoFrame(u"m1"_qs, u"t"_qs, place, Container(), QString(), u"x"_qs), frame);
    EXPECT_EQ(FrameCount(), 1);
    EXPECT_EQ(viewer->FindMemoFrame(u"m1"_qs), frame);
    // an error frame names its navigation element
    web::Element* err = viewer->InsertMemoFrame(u"M2"_qs, u"t"_qs, place, Container(), u"S1"_qs, u"x"_qs);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->className(), u"mmfrmerr"_qs);
    QString nid, mid;
    // An error frame has to give back both ids, since its memo has no anchor in the page to lead
    // to it.
    TLxMemoFunctionViewer::GetFrameIds(err, nid, mid);
    EXPECT_EQ(nid, u"S1"_qs);
    EXPECT_EQ(mid, u"M2"_qs);
    // Without a memo id or without a container no frame can be made, and the result is null.
    EXPECT_EQ(viewer->InsertMemoFrame(QString(), u"t"_qs, place, Container(), QString(), u"x"_qs), nullptr);
    EXPECT_EQ(viewer->InsertMemoFrame(u"M3"_qs, u"t"_qs, place, nullptr, QString(), u"x"_qs), nullptr);

    // text
    EXPECT_TRUE(viewer->UpdateMemo(u"M1"_qs, u"new\r\ntext"_qs, false, true, false, {}, QString()));
    EXPECT_EQ(frame->children().at(2)->innerHTML(), u"new<br>text"_qs);
    EXPECT_FALSE(viewer->UpdateMemo(u"M1"_qs, u"x"_qs, false, false, false, {}, QString()));
    EXPECT_FALSE(viewer->UpdateMemo(u"none"_qs, u"x"_qs, false, true, false, {}, QString()));
    // placement
    EXPECT_TRUE(viewer->UpdateMemo(u"M1"_qs, QString(), false, false, true, {120, 0, 24}, QString()));
    EXPECT_EQ(frame->getAttribute(u"param"_qs), u"120;0,24;E"_qs);
    // The anchor has not moved, so the earlier point still holds, and 60 is half the new width of
    // 120.
    EXPECT_EQ(frame->style().pixelLeft(), x - 60);
    EXPECT_EQ(frame->style().pixelTop(), y + 24);
    EXPECT_EQ(frame->style().pixelWidth(), 120);
    // the class follows the anchor's pointer state
    EXPECT_TRUE(viewer->SetFrameClass(anchor, u"MMFRMNML"_qs, u"mmfrmsel"_qs));
    EXPECT_FALSE(viewer->SetFrameClass(anchor, u"mmfrmnml"_qs, u"mmfrmsel"_qs));
    EXPECT_EQ(frame->className(), u"mmfrmsel"_qs);

    // removal takes the frame and the anchor and keeps the words
    const QString text = Para()->innerText();
    EXPECT_TRUE(viewer->UpdateMemo(u"M1"_qs, QString(), true, false, false, {}, QString()));
    EXPECT_EQ(viewer->FindMemoFrame(u"M1"_qs), nullptr);
    EXPECT_EQ(viewer->FindMemoAnchor(u"M1"_qs), nullptr);
    EXPECT_EQ(Para()->innerText(), text);
    // the error frame has neither anchor nor navigation element left: placing it removes it
    EXPECT_TRUE(viewer->UpdateMemo(u"M2"_qs, QString(), false, false, true, {240, 0, 24}, u"gone"_qs));
    EXPECT_EQ(viewer->FindMemoFrame(u"M2"_qs), nullptr);
    EXPECT_EQ(FrameCount(), 0);
}

TEST_F(MemoFrameTest, FramesFollowTheirAnchorsAfterAZoomChange)
{
    // The paragraph is made long, with the marked word at its end, so that wrapping into more
    // lines moves the anchor down.
    QByteArray words = "Some";
    for (int i = 0; i < 20; ++i)
        words += " filler words";
    words += " target words";
    ASSERT_TRUE(LoadPage(u"zoom.html"_qs, "<html><head><style>span.mmfrmnml {position:absolute}</style></head>"
                                          "<body style='margin:0'><h2 id='s1'>Zoom</h2><p class='t' style='margin:0'>" + words +
                                              "</p><div class='hidebox' name='memos'></div></body></html>"));
    web::Element* anchor = Anchor(u"Z"_qs, u"target"_qs);
    ASSERT_NE(anchor, nullptr);
    web::Element* frame = Frame(u"Z"_qs, anchor, u"note"_qs);
    ASSERT_NE(frame, nullptr);
    // an error frame keeps its place
    web::Element* err = viewer->InsertMemoFrame(u"E"_qs, QString(), {5, 7, 50, {50, 0, 0}}, Container(), u"X"_qs,
                                                u"e"_qs);
    ASSERT_NE(err, nullptr);
    const int before = frame->style().pixelTop();

    view->SetZoomScale(200);
    // The view gets time to take up the new scale before positions are read; measuring too early
    // could still give the old layout.
    Pump(20);
    viewer->UpdateMemoPositions();
    TLxFramePlacement expected;
    // Computed after the zoom from the moved anchor, with the same default placement the frame was
    // inserted with.
    viewer->ComputeFramePlacement(anchor, LxDefaultMemoPlacement, expected);
    EXPECT_GT(expected.Top, before); // the narrower view took the words down
    EXPECT_EQ(frame->style().pixelTop(), expected.Top);
    EXPECT_EQ(frame->style().pixelLeft(), expected.Left);
    // These are the left and top it was inserted with; there is no anchor for "E" from which a new
    // place could be worked out.
    EXPECT_EQ(err->style().pixelLeft(), 5);
    EXPECT_EQ(err->style().pixelTop(), 7);
}

TEST_F(MemoFrameTest, ScrollingToAMemoGoesToItsHigherPartOrItsNavigationElement)
{
    QByteArray html = "<html><head><style>span.mmfrmnml {position:absolute}</style></head><body style='margin:0'>";
    // Forty paragraphs of 40 pixels put the marked words about 1600 pixels down. The forty after
    // them leave room below, so the view can scroll a target to its top edge.
    for (int i = 0; i < 40; ++i)
        html += "<p id='p" + QByteArray::number(i) + "' style='margin:0;height:40px'>Line " + QByteArray::number(i) +
                "</p>";
    html += "<p class='t' style='margin:0'>Some words to mark</p>";
    for (int i = 40; i < 80; ++i)
        html += "<p id='p" + QByteArray::number(i) + "' style='margin:0;height:40px'>Line " + QByteArray::number(i) +
                "</p>";
    html += "<div class='hidebox' name='memos'></div></body></html>";
    ASSERT_TRUE(LoadPage(u"scroll.html"_qs, html));
    web::Element* anchor = Anchor(u"S"_qs, u"mark"_qs);
    ASSERT_NE(anchor, nullptr);
    TOstHtmlElementRect a;
    ASSERT_TRUE(viewer->GetElementRect(anchor, a));
    // The anchor must lie well over 300 pixels down, or the frame hung 300 above it would be
    // stopped at the top of the page.
    ASSERT_GT(a.Top, 1000);
    // a frame above its anchor: the frame's top
    web::Element* frame = Frame(u"S"_qs, anchor, u"note"_qs, {240, 0, -300});
    ASSERT_NE(frame, nullptr);
    viewer->ScrollToMemo(QString(), u"S"_qs);
    EXPECT_EQ(view->GetScrollRect().Top, frame->style().pixelTop() - 6);
    // Going to a memo also selects its anchor's words.
    EXPECT_EQ(view->HTMLDocument()->GetDocument()->selection().createRange()->text(), u"mark"_qs);
    // without its frame: 6 pixels above the anchor
    ASSERT_TRUE(viewer->RemoveElement(frame));
    // Back to the top first, so that the position checked next must come from the new call.
    view->ScrollTo(0, 0);
    // The memo's anchor wins over the navigation id given with it: p10 would be at 400, far above
    // the anchor.
    viewer->ScrollToMemo(u"p10"_qs, u"S"_qs);
    EXPECT_EQ(view->GetScrollRect().Top, a.Top - 6);
    // no memo: the navigation element
    viewer->ScrollToMemo(u"p30"_qs, u"gone"_qs);
    // A navigation element is scrolled to exactly, without the 6 pixels kept above a memo: p30
    // starts at 30 * 40 = 1200.
    EXPECT_EQ(view->GetScrollRect().Top, 30 * 40);
    // With neither a memo nor an element to go to, the view stays at 1200.
    viewer->ScrollToMemo(u"nowhere"_qs, QString());
    EXPECT_EQ(view->GetScrollRect().Top, 30 * 40);
}
