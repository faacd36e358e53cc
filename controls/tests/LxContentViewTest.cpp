// The content view over small pages of its own: the edge cases that a sample page does
// not hold (anchors without offsets, anchors behind the end anchors, no anchors at all).

#include "BrowserFixture.h"

#include "LxContentView.h"
#include "LxMarkupCollection.h"

#include "WebDocument.h"

namespace {

// Keeps a typed pointer to the view that the base fixture receives as a plain browser, so the
// tests can call the content view's own methods.
class ContentViewTest : public BrowserFixture {
protected:
    TOstWebBrowser* MakeBrowser() override
    {
        view = new TLxContentView(form.get());
        Place(view);
        return view;
    }
    // Writes a collected anchor as id:top, so that one list comparison covers ids, offsets and
    // order together.
    QStringList Ids()
    {
        QStringList ids;
        for (int i = 0; i < view->GetNaviIds()->GetCount(); ++i)
            ids << view->GetNaviIds()->GetItem(i)->Id + u':' + QString::number(view->GetNaviIds()->GetItem(i)->Top);
        return ids;
    }
    TLxContentView* view = nullptr;
};

} // namespace

TEST_F(ContentViewTest, AnchorsStopAtTheEndAnchorsAndTakeAPositionedAncestorsOffset)
{
    // The absolute div takes no room in the flow, so c2 lies right under the 100 pixels of c1, at
    // 100. The span in.1 has no offset of its own and takes 300 from its div. It is still listed
    // before c2: the list follows the document, not the offsets.
    ASSERT_TRUE(LoadPage(QStringLiteral("a.html"),
                         "<html><body style='margin:0'>"
                         "<div id='c1' style='height:100px'>One</div>"
                         "<div style='position:absolute;top:300px;left:0'><span id='in.1'>x</span></div>"
                         "<div id='c2' style='height:50px'>Two</div>"
                         "<a id='foleop'></a><div id='foleot'>--[(--EOT--)]--</div><p id='after'>z</p>"
                         "</body></html>"));
    view->CollectNaviAnchors();
    EXPECT_EQ(Ids(), (QStringList{u"c1:0"_qs, u"in.1:300"_qs, u"c2:100"_qs}));
    EXPECT_TRUE(view->GetNaviIds()->GetItem(0)->IsTopicId);
    EXPECT_FALSE(view->GetNaviIds()->GetItem(1)->IsTopicId);
    EXPECT_FALSE(view->GetNaviIds()->GetItem(1)->InTopicsTree);
    // Ids are compared without regard to case.
    EXPECT_TRUE(view->HasNaviId(u"C2"_qs));
    EXPECT_FALSE(view->HasNaviId(u"after"_qs));
    EXPECT_FALSE(view->HasNaviId(QString()));
    QString id;
    view->GetFirstNaviId(id);
    EXPECT_EQ(id, u"c1"_qs);
    // The last id is not bound by the end anchors: it gives "after", which the collected list
    // leaves out.
    view->GetLastNaviId(id);
    EXPECT_EQ(id, u"after"_qs);
}

TEST_F(ContentViewTest, APageWithoutAnchorsGivesEmptyIds)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("n.html"), "<html><body><p>Text only</p><a id='foleop'></a></body></html>"));
    // Filled beforehand, so that a call that leaves its argument alone fails the test.
    QString id = u"x"_qs;
    view->GetFirstNaviId(id);
    EXPECT_TRUE(id.isEmpty());
    id = u"x"_qs;
    view->GetTopNaviId(true, id);
    EXPECT_TRUE(id.isEmpty());
    id = u"x"_qs;
    view->GetVisibleNaviId(id);
    EXPECT_TRUE(id.isEmpty());
    EXPECT_EQ(view->GetTopicAnchorCount(), 0);
}

TEST_F(ContentViewTest, RangeTextIsCutAtTheMarkAndFlattened)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("t.html"), "<html><body><p>x</p></body></html>"));
    web::Document* doc = view->HTMLDocument()->GetDocument();
    // Unflattened text keeps paragraph breaks as \r\n\r\n and loses the mark and what follows it.
    // Flattened, a break becomes one space and the trailing one goes. Non-breaking spaces stay as
    // they are, and four plain spaces come out as two, not one.
    struct Case {
        const char* html;
        bool flatten;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two</p><div>--[(--EOT--)]--</div><p>Three</p>", false, "One\r\n\r\nTwo\r\n\r\n"},
        {"<p>One</p><p>Two</p><div>--[(--EOT--)]--</div>", true, "One Two"},
        {"<p>a&nbsp;&nbsp;&nbsp;&nbsp;b</p>", true, "a\u00a0\u00a0\u00a0\u00a0b"},
        {"<pre>a    b</pre>", true, "a  b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        doc->body()->setInnerHTML(QString::fromUtf8(c.html));
        auto range = doc->createTextRange();
        range->moveToElementText(doc->body());
        EXPECT_EQ(view->GetRangeText(range.get(), c.flatten), QString::fromUtf8(c.text));
    }
}

TEST_F(ContentViewTest, MarkupCollectionRecordsAncestorsOnceAndShifts)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("m.html"),
                         "<html><body><div id='d'><p id='a'><b id='b'>x</b></p><p id='c'>y</p></div></body></html>"));
    TOstHTMLDocument* d = view->HTMLDocument();
    web::Element* b = d->FindElementById(u"b"_qs);
    web::Element* c = d->FindElementById(u"c"_qs);
    TLxMarkupCollection coll;
    coll.AddElement(b);
    // b, p#a (1), div (2), body (3), html (4)
    EXPECT_EQ(coll.MaxLevel, 4);
    const int before = coll.GetCount();
    coll.AddElement(c); // c at 0; its parent div is held already
    EXPECT_EQ(coll.GetCount(), before + 1);
    EXPECT_EQ(coll.MaxLevel, 4);
    EXPECT_EQ(coll.FindElement(c, 0)->Level, 0);
    EXPECT_EQ(coll.FindElement(d->FindElementById(u"a"_qs), 0)->Level, 1);
    // Level 1 holds p#a only: b lies inside it, c does not.
    EXPECT_NE(coll.FindElement(b, 1), nullptr);
    EXPECT_EQ(coll.FindElement(c, 1), nullptr);
    // The div keeps the level 2 it got from b's chain although it is c's direct parent, so c is
    // found through it.
    EXPECT_NE(coll.FindElement(c, 2), nullptr);
    const int cIndex = c->sourceIndex();
    // Entries beyond cIndex - 1 move up by one. The entry of c then stands at cIndex + 1 and no
    // longer matches the live element.
    coll.ShiftAfter(cIndex - 1);
    EXPECT_EQ(coll.FindElement(c, 0), nullptr);
    EXPECT_EQ(coll.GetItem(coll.GetCount() - 1)->SourceIndex, cIndex + 1);
    web::Element* found = nullptr;
    // Starting from b, the div that contains it is found and the paragraph c beside it is not. A
    // miss sets the result back to null.
    KesFindBySourceIndex(b, d->FindElementById(u"d"_qs)->sourceIndex(), found);
    EXPECT_EQ(found, d->FindElementById(u"d"_qs));
    KesFindBySourceIndex(b, c->sourceIndex(), found);
    EXPECT_EQ(found, nullptr);
}
