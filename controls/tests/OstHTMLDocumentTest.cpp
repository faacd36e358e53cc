/*
 * Exercises the document wrapper of the browser control against small pages supplied by the tests:
 * its caches across navigations, element lookup, event dispatch and the helpers that rewrite
 * markup. A test loads its page first, because the wrapper answers for the document then current
 * and lets go of everything it holds when a navigation starts. Elements and ranges have to be
 * fetched again after that. Loading goes on while messages are pumped, so a new page is read after
 * a wait.
 */
#include "BrowserFixture.h"

#include "OstHTMLDocument.h"

namespace {

class HTMLDocumentTest : public BrowserFixture {
protected:
    TOstHTMLDocument* Doc() { return browser->HTMLDocument(); }
};

// The lookups lean on these details: the id twice sits on a div and a span, single is unique, and
// the name and alt values are asked for in another letter case.
const QByteArray kLookups =
    "<html><body style='margin:0'>"
    "<div id='twice' class='first' style='height:30px'>one</div>"
    "<span id='twice' class='second'>two</span>"
    "<p id='single' style='margin:0;height:30px'><b id='inner'>bold</b> text</p>"
    "<a name='anchor' href='#x'>link</a>"
    "<img id='pic' alt='Picture' style='width:20px;height:20px'>"
    "</body></html>";

} // namespace

TEST_F(HTMLDocumentTest, CachesAreDroppedWithEveryNavigation)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("a.html"), "<html><body><p>page a</p></body></html>"));
    // Keeps the old document alive past the navigation. Were it freed, the new one could get the
    // same address and the pointer comparison below would prove nothing.
    std::shared_ptr<web::Document> before = browser->Browser().documentPtr();
    web::Element* bodyA = Doc()->GetBody();
    ASSERT_NE(bodyA, nullptr);
    EXPECT_EQ(Doc()->GetDocument(), before.get());
    EXPECT_EQ(Doc()->BodyHtml(), u"<p>page a</p>"_qs);
    EXPECT_EQ(Doc()->GetHtmlElement(), bodyA->parentElement());
    EXPECT_EQ(Doc()->GetBodyElement(), bodyA);
    EXPECT_EQ(Doc()->GetScrollElement(), Doc()->GetHtmlElement()); // the root has a height
    ASSERT_NE(Doc()->GetBodyRange(), nullptr);
    EXPECT_EQ(Doc()->GetBodyRange()->text(), u"page a"_qs);
    EXPECT_FALSE(Doc()->BodyRangeBookmark().isEmpty());
    Doc()->GetBodyRange()->collapse(true);
    Doc()->ResetBodyRange();
    EXPECT_EQ(Doc()->GetBodyRange()->text(), u"page a"_qs);
    EXPECT_TRUE(Doc()->HasDocument());

    // A navigation starts: everything held is let go at once, ready only at completion.
    loader->Add(kBase + u"b.html", "<html><body><p>page b</p></body></html>");
    // Taken before navigating, so that the wait below ends on this load's completion and not on an
    // earlier one. No messages are pumped before the next checks, which therefore see the state
    // between two pages.
    const int seen = completes;
    ASSERT_TRUE(browser->Navigate(kBase + u"b.html"));
    EXPECT_FALSE(Doc()->Ready());
    EXPECT_FALSE(Doc()->HasDocument());
    EXPECT_TRUE(Doc()->BodyHtml().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return completes > seen && Doc()->Ready(); }, 10000, WaitPump::Messages));
    EXPECT_NE(Doc()->GetDocument(), before.get());
    EXPECT_EQ(Doc()->GetDocument(), browser->Browser().document());
    EXPECT_NE(Doc()->GetBody(), bodyA);
    EXPECT_EQ(Doc()->BodyHtml(), u"<p>page b</p>"_qs);
    EXPECT_EQ(Doc()->GetBodyRange()->text(), u"page b"_qs);

    // A navigation error leaves it not ready and empty.
    const int errorsBefore = completes;
    browser->OnProtection = [](win::TObject*, const QString&, const QString&, bool, bool& retry) { retry = false; };
    ASSERT_TRUE(browser->Navigate(kBase + u"gone.html"));
    // A failed load does not raise completes, so waiting on the counter as before would run into
    // the timeout; the end of Busy is awaited instead.
    ASSERT_TRUE(WaitUntil([&] { return !browser->Busy(); }, 10000, WaitPump::Messages));
    EXPECT_EQ(completes, errorsBefore);
    EXPECT_FALSE(Doc()->Ready());
    EXPECT_FALSE(Doc()->HasDocument());
}

TEST_F(HTMLDocumentTest, ElementsAreFoundByIdAttributeAndPoint)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("find.html"), kLookups));
    // An id used twice: the first in document order, whatever tag is asked for first.
    web::Element* twice = Doc()->FindElementById(QStringLiteral("TWICE"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->className(), u"first"_qs);
    web::Element* span = Doc()->FindElementById(QStringLiteral("twice"), QStringLiteral("span"));
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->className(), u"second"_qs);
    // A single element by that id is the answer even for another tag.
    web::Element* single = Doc()->FindElementById(QStringLiteral("single"), QStringLiteral("div"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->tagName(), u"P"_qs);
    EXPECT_EQ(Doc()->FindElementById(QString()), nullptr);
    EXPECT_EQ(Doc()->FindElementById(QStringLiteral("none")), nullptr);

    web::Element* anchor = Doc()->FindElementByName(QStringLiteral("ANCHOR"));
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->tagName(), u"A"_qs);
    // Unlike the lookup by id, this one has no fallback: the only match is a link, so asking for a
    // div gives null.
    EXPECT_EQ(Doc()->FindElementByName(QStringLiteral("anchor"), QStringLiteral("div")), nullptr);
    web::Element* pic = Doc()->FindElementByAttribute(QStringLiteral("alt"), QStringLiteral("picture"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->id(), u"pic"_qs);
    EXPECT_EQ(Doc()->FindElementByAttribute(QStringLiteral("alt"), QString()), nullptr);
    EXPECT_EQ(Doc()->FindElementByAttribute(QString(), QStringLiteral("x")), nullptr);

    // By point: the innermost element, or its nearest ancestor of the tag asked for.
    const QPoint b = Doc()->FindElementById(QStringLiteral("inner"))->boundingRect().center();
    EXPECT_EQ(Doc()->ElementFromPoint(b.x(), b.y())->id(), u"inner"_qs);
    // The search climbs from inner to the paragraph around it, while no table is met on the way
    // up.
    EXPECT_EQ(Doc()->ElementFromPoint(b.x(), b.y(), QStringLiteral("p")), single);
    EXPECT_EQ(Doc()->ElementFromPoint(b.x(), b.y(), QStringLiteral("table")), nullptr);

    // The collection is live: an element written in since is found.
    ASSERT_TRUE(single->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<i id='late'>late</i>")));
    EXPECT_NE(Doc()->FindElementById(QStringLiteral("late")), nullptr);
    // The attribute's name is matched in any letter case but its value comes back as written; a
    // missing attribute or a null element gives an empty string.
    EXPECT_EQ(OstGetElementAttribute(pic, QStringLiteral("ALT")), u"Picture"_qs);
    EXPECT_TRUE(OstGetElementAttribute(pic, QStringLiteral("title")).isEmpty());
    EXPECT_TRUE(OstGetElementAttribute(nullptr, QStringLiteral("alt")).isEmpty());
}

TEST_F(HTMLDocumentTest, DomEventsReachTheControlAndThePageCodeOnceEach)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("events.html"),
                         "<body style='margin:0'><p id='target' style='margin:0;height:40px'>"
                         "<a id='go' href='next.html'>go</a></p><p id='other'>other</p></body>"));
    TOstHTMLEventHandler* sink = Doc()->EventHandler();
    web::Element* target = Doc()->FindElementById(QStringLiteral("target"));
    web::Element* other = Doc()->FindElementById(QStringLiteral("other"));
    // The click is bound to the paragraph while the link inside it is pressed, so the event
    // bubbles up and the handlers get the link as its source.
    target->setEventHandler(QStringLiteral("click"), sink->GetDispatchVariant());
    other->setEventHandler(QStringLiteral("mouseover"), sink->GetDispatchVariant());

    QStringList order;
    browser->OnInvokeEvent = [&](win::TObject* sender, web::Event*, web::Element* e, const QString& type,
                                 TOstInvokeEventRec& rec) {
        EXPECT_EQ(sender, browser);
        order << u"control " % type % u' ' % e->id();
        // The control's handler runs first and finds the result at its starting value of true; the
        // page handler then turns it to false.
        EXPECT_EQ(rec.VarResult.toInt(), 1);
    };
    int nestedSeen = 0;
    sink->OnInvoke = [&](win::TObject* sender, web::Event* ev, web::Element* e, const QString& type,
                         TOstInvokeEventRec& rec) {
        EXPECT_EQ(sender, sink);
        order << u"page " % type % u' ' % e->id();
        if (type == u"mouseover")
            ++nestedSeen;
        // An event raised while this one is handled is not dispatched again.
        web::Event nested;
        // other is bound to the same sink and this handler raises the event on each call, so
        // without the guard against nesting it would call itself without end.
        nested.type = QStringLiteral("mouseover");
        Doc()->GetDocument()->dispatchEvent(other, nested);
        rec.VarResult = false; // keeps the link from being followed
        EXPECT_EQ(ev->srcElement, e);
    };

    web::Element* go = Doc()->FindElementById(QStringLiteral("go"));
    // Input takes window positions, whereas boundingRect is in document coordinates. A press and a
    // release at the same spot make the click; buttons drops to 0 on release while button still
    // names the one let go.
    const QPoint at = browser->Browser().DocumentToWindow(go->boundingRect().center());
    web::InputEvent down;
    down.kind = web::InputEvent::MouseDown;
    down.pos = at;
    down.button = 1;
    down.buttons = 1;
    browser->Browser().Input(down);
    web::InputEvent up = down;
    up.kind = web::InputEvent::MouseUp;
    up.buttons = 0;
    browser->Browser().Input(up);
    // Gives a followed link time to reach the loader, so that the absence of its request means
    // something.
    Pump(20);
    EXPECT_EQ(order, (QStringList{u"control click go"_qs, u"page click go"_qs}));
    EXPECT_EQ(nestedSeen, 0);
    EXPECT_FALSE(loader->Requests().contains(kBase + u"next.html"));
    EXPECT_FALSE(sink->Busy());

    // Outside a handler the same event is dispatched.
    web::Event over;
    over.type = QStringLiteral("mouseover");
    Doc()->GetDocument()->dispatchEvent(other, over);
    // Exactly 1, since the event nested in this call is dropped again. The false VarResult comes
    // out as the event's returnValue.
    EXPECT_EQ(nestedSeen, 1);
    EXPECT_FALSE(over.returnValue);

    // A binding that outlives its handler does nothing.
    web::EventHandler stale = sink->GetDispatchVariant();
    browser->HTMLDocument()->Detach();
    web::Event late;
    late.type = QStringLiteral("click");
    stale(target, late);
    EXPECT_TRUE(late.returnValue);
}

TEST_F(HTMLDocumentTest, MarkupHelpersRewriteElements)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("markup.html"),
                         "<body><p id='p'>a <span id='s' class='m'>kept <b>bold</b></span> b</p>"
                         "<p id='q'>x <span id='t'>gone</span> y</p><div id='d'>old</div></body>"));
    web::Element* p = Doc()->FindElementById(QStringLiteral("p"));
    // The flag decides about the contents: true puts the span's children in its place, false
    // removes them with it, which leaves the spaces on either side next to each other.
    EXPECT_TRUE(OstUnwrapElement(Doc()->FindElementById(QStringLiteral("s")), true));
    EXPECT_EQ(p->innerHTML(), u"a kept <b>bold</b> b"_qs);
    web::Element* q = Doc()->FindElementById(QStringLiteral("q"));
    EXPECT_TRUE(OstUnwrapElement(Doc()->FindElementById(QStringLiteral("t")), false));
    EXPECT_EQ(q->innerHTML(), u"x  y"_qs);
    EXPECT_FALSE(OstUnwrapElement(nullptr, true));
    EXPECT_FALSE(OstUnwrapElement(Doc()->GetHtmlElement(), true)); // no parent

    web::Element* d = Doc()->FindElementById(QStringLiteral("d"));
    EXPECT_TRUE(OstSetInnerHtml(d, QStringLiteral("<i>new</i>")));
    EXPECT_EQ(d->innerHTML(), u"<i>new</i>"_qs);
    // This replaces the element itself, so d is not used after the call and the new node is looked
    // up by its own id.
    EXPECT_TRUE(OstSetOuterHtml(d, QStringLiteral("<div id='e'>swapped</div>")));
    ASSERT_NE(Doc()->FindElementById(QStringLiteral("e")), nullptr);
    EXPECT_EQ(Doc()->FindElementById(QStringLiteral("d")), nullptr);
    EXPECT_FALSE(OstSetInnerHtml(nullptr, QStringLiteral("x")));
    EXPECT_FALSE(OstSetOuterHtml(nullptr, QStringLiteral("x")));

    std::unique_ptr<web::TextRange> r = Doc()->GetDocument()->createTextRange();
    ASSERT_TRUE(r->moveToElementText(Doc()->FindElementById(QStringLiteral("e"))));
    EXPECT_TRUE(OstPasteHtml(r.get(), QStringLiteral("<u id='u'>pasted</u>")));
    EXPECT_NE(Doc()->FindElementById(QStringLiteral("u")), nullptr);
    EXPECT_FALSE(OstPasteHtml(nullptr, QStringLiteral("x")));
}
