// The content view over pages of the sample library as the real page server sends them:
// pop-up notes numbered and collected by the server, the end anchors and the marker, the
// server's style sheet.

#include "ServedPageFixture.h"

#include "LxContentDragElement.h"
#include "LxTopicsTreeView.h"
#include "OstWebBrowserPageDraw.h"

#include "VclClipbrd.h"
#include "VclMessages.h"

#include "WebDocument.h"
#include "WebTextRange.h"

#include <QCursor>

namespace {

class ContentViewServedTest : public ServedPageFixture {
protected:
    // The middle of an element's first box, in the view's client pixels.
    vcl::TPoint ClientOf(web::Element* e)
    {
        const QRect r = e->getClientRects().value(0, e->boundingRect());
        const vcl::TPoint s = view->GetScrollPos();
        const int z = view->EffectiveZoom();
        return vcl::TPoint{(r.center().x() - s.X) * z / 100, (r.center().y() - s.Y) * z / 100};
    }
    // The pointer moved there: the screen cursor (which the view reads) and the page
    // window's mouse message (from which the engine raises its hover events).
    void MoveMouse(vcl::TPoint client)
    {
        const vcl::TPoint screen = view->ClientToScreen(client);
        QCursor::setPos(screen.X, screen.Y);
        win::SendMessage(view->Handle(), vcl::WM_MOUSEMOVE, 0,
                         vcl::LPARAM((quint32(quint16(client.Y)) << 16) | quint16(client.X)));
    }
    web::Element* Note(const char* name) { return Html()->FindElementByName(QLatin1String(name), u"span"_qs); }
};

} // namespace

TEST_F(ContentViewServedTest, HoverPlacesTheNoteOfALinkBesideThePointerAtEachZoom)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    web::Element* kept = nullptr;
    QList<web::Element*> links;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (!e->getAttribute(u"puid"_qs).isEmpty())
            links << e;
    ASSERT_GE(links.size(), 3);
    // A link whose page binds its own handler keeps it.
    kept = links[0];
    int own = 0;
    kept->setEventHandler(u"mouseover"_qs, [&](web::Element*, web::Event&) { ++own; });
    view->HookElementEvents();
    for (web::Element* a : links) {
        EXPECT_TRUE(a->eventHandler(u"mouseover"_qs));
        EXPECT_EQ(bool(a->eventHandler(u"mouseout"_qs)), a != kept);
    }
    int notices = 0;
    view->OnChangeSelectText = [&](win::TObject*) { ++notices; };

    // A link well down the page, so that it can stand high or low in the view.
    web::Element* link = nullptr;
    for (web::Element* a : links)
        if (!link && a != kept && a->boundingRect().top() > 600)
            link = a;
    ASSERT_NE(link, nullptr);
    web::Element* note = Note(link->getAttribute(u"puid"_qs).toLatin1().constData());
    ASSERT_NE(note, nullptr);
    for (int zoom : {100, 150, 200}) {
        SCOPED_TRACE(zoom);
        view->SetZoomScale(zoom);
        ASSERT_EQ(view->EffectiveZoom(), zoom);
        const int g = 2000 / zoom, m = 800 / zoom;
        const int visible = view->ClientHeight() * 100 / zoom;
        // The link high in the view: the note hangs 20 screen pixels below the pointer,
        // centred on it. Low in the view: it stands as far above the pointer.
        for (bool low : {false, true}) {
            SCOPED_TRACE(low);
            view->ScrollTo(0, link->boundingRect().top() - (low ? visible - 40 : 40));
            MoveMouse(vcl::TPoint{2, 2});
            const int before = notices;
            const vcl::TPoint at = ClientOf(link);
            MoveMouse(at);
            EXPECT_GT(notices, before);
            EXPECT_EQ(note->runtimeStyle().visibility(), u"visible"_qs);
            const vcl::TPoint doc = view->ClientToDocPos(at, true);
            const QRect box = note->boundingRect();
            ASSERT_GT(box.width(), 0);
            EXPECT_EQ(box.left(), std::max(doc.X - box.width() / 2, view->GetScrollPos().X + m));
            EXPECT_EQ(box.top(), low ? doc.Y - box.height() - g : doc.Y + g);
            // While shown it is what lies under the pointer there; hidden, it is not.
            const vcl::TPoint s = view->GetScrollPos();
            EXPECT_EQ(Html()->ElementFromPoint(box.center().x() - s.X, box.center().y() - s.Y), note);
            MoveMouse(vcl::TPoint{2, 2});
            EXPECT_EQ(note->runtimeStyle().visibility(), u"hidden"_qs);
            EXPECT_NE(Html()->ElementFromPoint(box.center().x() - s.X, box.center().y() - s.Y), note);
        }
    }
    // The page's own handler is still the one that runs.
    web::Event over;
    over.type = u"mouseover"_qs;
    Html()->GetDocument()->dispatchEvent(kept, over);
    EXPECT_EQ(own, 1);
}

TEST_F(ContentViewServedTest, ANoteWiderThanTheViewIsNarrowedAndANoteThatIsMissingIsLeftAlone)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    view->HookElementEvents();
    QList<web::Element*> links;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (!e->getAttribute(u"puid"_qs).isEmpty())
            links << e;
    ASSERT_GE(links.size(), 2);
    view->SetZoomScale(200);
    const int z = view->EffectiveZoom();
    const int m = 800 / z;
    const int R = (view->ClientWidth() - vcl::GetSystemMetrics(vcl::SM_CXVSCROLL) - 8) * 100 / z;
    web::Element* note = Note(links[0]->getAttribute(u"puid"_qs).toLatin1().constData());
    ASSERT_NE(note, nullptr);
    note->setInnerText(QString(u"A long note that the page view cannot show at its natural width. "_qs).repeated(6));
    view->ScrollTo(0, links[0]->boundingRect().top() - 40);
    MoveMouse(ClientOf(links[0]));
    EXPECT_EQ(note->runtimeStyle().pixelWidth(), R - 3 * m);
    // Pushed back from the right edge, then kept off the left one.
    EXPECT_EQ(note->boundingRect().left(), view->GetScrollPos().X + m);

    // The note of the second link is gone from the page: nothing is placed, the notice
    // still comes.
    web::Element* gone = Note(links[1]->getAttribute(u"puid"_qs).toLatin1().constData());
    ASSERT_NE(gone, nullptr);
    gone->parentElement()->removeChild(gone);
    int notices = 0;
    view->OnChangeSelectText = [&](win::TObject*) { ++notices; };
    MoveMouse(vcl::TPoint{2, 2});
    view->ScrollTo(0, links[1]->boundingRect().top() - 40);
    notices = 0;
    MoveMouse(ClientOf(links[1]));
    EXPECT_GE(notices, 1);
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (e != note) {
            EXPECT_TRUE(e->runtimeStyle().cssText().isEmpty()) << e->outerHTML().left(80).toStdString();
        }
}


namespace {

class ScrollFollowTest : public ContentViewServedTest {
protected:
    int TopOf(const QString& id)
    {
        for (int i = 0; i < view->GetNaviIds()->GetCount(); ++i)
            if (view->GetNaviIds()->GetItem(i)->Id == id)
                return view->GetNaviIds()->GetItem(i)->Top;
        ADD_FAILURE() << "no anchor " << id.toStdString();
        return 0;
    }
    QStringList TopicAnchors()
    {
        QStringList list;
        QString id;
        for (int i = 0; i < view->GetTopicAnchorCount(); ++i) {
            view->GetTopicAnchor(i, id);
            list << id;
        }
        return list;
    }
    void ScrollTop(int top)
    {
        ASSERT_TRUE(view->ScrollTo(0, top));
        ASSERT_EQ(view->GetScrollPos().Y, top);
    }
};

} // namespace

TEST_F(ScrollFollowTest, TheTopAndVisibleIdsFollowTheScrollPosition)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    // The tab's topics tree holds the page's topics, one of them left out.
    auto* topics = new TLxTopicsTreeView(form.get());
    topics->SetParent(form.get());
    TLxTopicsTreeCollection* tree = topics->GetCollection();
    tree->BeginUpdate(false);
    int n = 0;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (e->tagName().startsWith(u'H') && e->tagName().size() == 2 && e->id() != u"FVA100ENG-010102")
            tree->AddTopicItem(nullptr, 0x409, nullptr, lxtkENTRY, ++n, QString(), e->id(), e->innerText(), 0);
    tree->EndUpdate();
    view->TopicsView = topics;
    view->CollectNaviAnchors();

    // Every id up to the end anchor, in page order, downwards.
    QStringList ids;
    int last = -1;
    for (int i = 0; i < view->GetNaviIds()->GetCount(); ++i) {
        const TLxContentNaviIDItem* item = view->GetNaviIds()->GetItem(i);
        ids << item->Id;
        EXPECT_GT(item->Top, last) << item->Id.toStdString();
        last = item->Top;
        EXPECT_EQ(item->IsTopicId, !item->Id.contains(u'.'));
        EXPECT_EQ(item->InTopicsTree, item->IsTopicId && item->Id != u"FVA100ENG-010102");
    }
    ASSERT_GT(ids.size(), 20);
    EXPECT_EQ(ids.first(), u"FVA100ENG-01"_qs);
    EXPECT_EQ(ids.last(), u"FVA100ENG-010302.R3"_qs);
    EXPECT_FALSE(ids.contains(u"foleop"_qs));

    const int h2 = TopOf(u"FVA100ENG-0102"_qs);
    ASSERT_GT(TopOf(u"FVA100ENG-0102.R1"_qs), h2 + 20);
    QString id;
    // The heading at the top edge: it is the top id and the topic entered.
    ScrollTop(h2);
    view->GetTopNaviId(false, id);
    EXPECT_EQ(id, u"FVA100ENG-0102"_qs);
    const QStringList above{u"FVA100ENG-01"_qs, u"FVA100ENG-0101"_qs, u"FVA100ENG-010101"_qs};
    EXPECT_EQ(TopicAnchors(), above + QStringList(u"FVA100ENG-0102"_qs));
    EXPECT_EQ(view->GetCurrentTopicId(), u"FVA100ENG-0102"_qs);
    view->GetVisibleNaviId(id);
    EXPECT_EQ(id, u"FVA100ENG-0102"_qs);

    // Ten pixels on, the heading still counts as at the top and stays the current topic,
    // although the next topic is in view; the visible id is the paragraph at the top.
    ScrollTop(h2 + 10);
    view->GetTopNaviId(false, id);
    EXPECT_EQ(id, u"FVA100ENG-0102"_qs);
    EXPECT_EQ(TopicAnchors(), above + QStringList(u"FVA100ENG-0102"_qs));
    EXPECT_EQ(view->GetCurrentTopicId(), u"FVA100ENG-0102"_qs);
    view->GetVisibleNaviId(id);
    EXPECT_EQ(id, u"FVA100ENG-0102.R1"_qs);

    // Past the heading by more than 20 pixels: the paragraph is at the top and the next
    // topic in view is entered.
    const int r1 = TopOf(u"FVA100ENG-0102.R1"_qs);
    ScrollTop(r1 - 19);
    view->GetTopNaviId(false, id);
    EXPECT_EQ(id, u"FVA100ENG-0102.R1"_qs);
    EXPECT_EQ(TopicAnchors(), above + QStringList({u"FVA100ENG-0102"_qs, u"FVA100ENG-010201"_qs}));
    EXPECT_EQ(view->GetCurrentTopicId(), u"FVA100ENG-010201"_qs);

    // The scroll position unchanged: the id is taken from the last run, not the list.
    view->GetNaviIds()->GetItem(int(ids.indexOf(u"FVA100ENG-0102.R1"_qs)))->Top = 100000;
    view->GetTopNaviId(false, id);
    EXPECT_EQ(id, u"FVA100ENG-0102.R1"_qs);
    view->GetTopNaviId(true, id);
    EXPECT_EQ(id, u"FVA100ENG-0102"_qs);

    // A topic heading in the upper part of the view stands for it.
    view->CollectNaviAnchors();
    ScrollTop(TopOf(u"FVA100ENG-010201"_qs) - 50);
    view->GetVisibleNaviId(id);
    EXPECT_EQ(id, u"FVA100ENG-010201"_qs);
    EXPECT_TRUE(view->HasNaviId(u"fva100eng-010201.r2"_qs));
}

TEST_F(ContentViewServedTest, CopiedTextEndsBeforeTheEndOfTextMark)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    web::Document* doc = Html()->GetDocument();
    auto range = doc->createTextRange();
    range->moveToElementText(ById(u"FVA100ENG-010302.R2"_qs));
    const QString r2 = range->text();
    range->moveToElementText(ById(u"FVA100ENG-010302.R3"_qs));
    const QString r3 = range->text();
    // From the last paragraph but one to the very end of the page's text.
    range->moveToElementText(ById(u"FVA100ENG-010302.R2"_qs));
    doc->selection().set(range->start(), int(doc->streamText().size()));
    ASSERT_TRUE(view->GetSelectionText(false, true).contains(u"--[(--EOT--)]--"_qs));
    QStringList copies;
    view->OnCopy = [&](win::TObject*, const QString& text) { copies << text; };
    vcl::Clipboard()->SetAsText(u"before"_qs);
    view->CopyToClipboard();
    ASSERT_EQ(copies.size(), 1);
    const QString text = vcl::Clipboard()->GetAsText();
    EXPECT_EQ(text, copies.first());
    EXPECT_TRUE(text.startsWith(r2)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\r\n"_qs + r3)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"EOT"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"--[("_qs)) << text.toStdString();

    // Nothing selected: the event hears an empty text and the clipboard keeps its own.
    doc->selection().empty();
    view->CopyToClipboard();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_TRUE(copies.last().isEmpty());
    EXPECT_EQ(vcl::Clipboard()->GetAsText(), text);
}

TEST_F(ContentViewServedTest, TheSelectionNoticeComesOnce800MsAfterAButtonIsReleased)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    qint64 now = 1000000;
    view->Clock = [&] { return now; };
    int notices = 0;
    view->OnChangeSelectText = [&](win::TObject*) { ++notices; };
    const vcl::LPARAM at = vcl::LPARAM((40u << 16) | 100u);
    for (vcl::UINT release : {vcl::WM_LBUTTONUP, vcl::WM_LBUTTONDBLCLK, vcl::WM_RBUTTONUP, vcl::WM_RBUTTONDBLCLK}) {
        SCOPED_TRACE(release);
        notices = 0;
        win::SendMessage(view->Handle(), release, 0, at);
        EXPECT_TRUE(view->GetSelectCheckPending());
        EXPECT_EQ(view->GetSelectCheckTime(), now + 800);
        now += 799;
        view->DoKeyScanTick();
        EXPECT_EQ(notices, 0);
        now += 1;
        view->DoKeyScanTick();
        EXPECT_EQ(notices, 1);
        now += 500;
        view->DoKeyScanTick();
        EXPECT_EQ(notices, 1);
        EXPECT_FALSE(view->GetSelectCheckPending());
    }
    // A press after the release takes the notice back.
    for (vcl::UINT press : {vcl::WM_LBUTTONDOWN, vcl::WM_RBUTTONDOWN}) {
        SCOPED_TRACE(press);
        notices = 0;
        win::SendMessage(view->Handle(), vcl::WM_LBUTTONUP, 0, at);
        now += 400;
        win::SendMessage(view->Handle(), press, 0, at);
        EXPECT_FALSE(view->GetSelectCheckPending());
        EXPECT_EQ(view->GetSelectCheckTime(), now + 800);
        now += 2000;
        view->DoKeyScanTick();
        EXPECT_EQ(notices, 0);
        win::SendMessage(view->Handle(), vcl::WM_LBUTTONUP, 0, at);
    }
}

namespace {

class HighlightTest : public ContentViewServedTest {
protected:
    QList<web::Element*> Marks()
    {
        QList<web::Element*> list;
        for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
            if (e->tagName() == u"FONT")
                list << e;
        return list;
    }
    // Where the page's text holds the word, ignoring case, outside its pop-up notes; only
    // within the elements of Ids when they are given.
    int Occurrences(const QString& word, const QStringList& ids = {})
    {
        int n = 0;
        if (!ids.isEmpty()) {
            for (const QString& id : ids)
                n += int(ById(id)->innerText().count(word, Qt::CaseInsensitive));
            return n;
        }
        auto range = Html()->GetDocument()->createTextRange();
        range->moveToElementText(Html()->GetBody());
        n = int(range->text().count(word, Qt::CaseInsensitive));
        for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
            if (e->className() == u"popup")
                n -= int(e->innerText().count(word, Qt::CaseInsensitive));
        return n;
    }
    // The id of the nearest element with an id around a mark.
    static QString OwnerId(web::Element* e)
    {
        for (; e; e = e->parentElement())
            if (!e->id().isEmpty())
                return e->id();
        return QString();
    }
    QString BodyText()
    {
        auto range = Html()->GetDocument()->createTextRange();
        range->moveToElementText(Html()->GetBody());
        return range->text();
    }
};

} // namespace

TEST_F(HighlightTest, WordsAreMarkedIgnoringCaseOutsideNotesAndTheResetGivesTheTextBack)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    const QString before = BodyText();
    const QString innerBefore = Html()->GetBody()->innerText();
    // "tan" stands inside longer words ("Tanmor", "sontansut"); "Vindasvin" is also the
    // text of the page's first pop-up note.
    const QStringList words{u"TAN"_qs, u"vindasvin"_qs};
    const int tan = Occurrences(u"tan"_qs), vin = Occurrences(u"vindasvin"_qs);
    ASSERT_GT(tan, 10);
    ASSERT_GE(vin, 1);
    ASSERT_TRUE(Note("pp1")->innerText().contains(u"Vindasvin"_qs));
    web::Element* first = nullptr;
    view->Highlight(words, QString(), QString(), QString(), false, false, first);
    EXPECT_TRUE(view->GetMarkupPending());
    EXPECT_TRUE(view->GetMarkedRowId().isEmpty());
    const QList<web::Element*> marks = Marks();
    EXPECT_EQ(marks.size(), tan + vin);
    for (web::Element* m : marks) {
        EXPECT_EQ(m->className(), u"markup"_qs);
        EXPECT_FALSE(m->hasAttribute(u"style"_qs));
        EXPECT_FALSE(KesIsInPopup(m));
        EXPECT_TRUE(words.contains(m->innerText(), Qt::CaseInsensitive)) << m->innerText().toStdString();
    }
    EXPECT_EQ(Note("pp1")->innerHTML(), u"Vindasvin"_qs);
    // The element of the first hit: the first element whose text holds "tan".
    ASSERT_NE(first, nullptr);
    web::Element* expected = nullptr;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (!expected && (e->tagName() == u"P" || e->tagName().startsWith(u'H'))
            && e->innerText().contains(u"tan"_qs, Qt::CaseInsensitive))
            expected = e;
    EXPECT_EQ(OwnerId(first), OwnerId(expected));
    // The text is as it was, and the marks are found again when they are asked for twice.
    EXPECT_EQ(BodyText(), before);
    view->HighlightWords(words, QString(), QString(), QString(), false, first);
    EXPECT_EQ(Marks().size(), tan + vin);

    view->ResetMarkup();
    EXPECT_FALSE(view->GetMarkupPending());
    EXPECT_TRUE(Marks().isEmpty());
    EXPECT_EQ(Html()->GetBody()->innerText(), innerBefore);
    EXPECT_EQ(BodyText(), before);
}

TEST_F(HighlightTest, FirstOnlyMarksTheFirstMatchOfTheFirstWordThatHasOne)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    web::Element* first = nullptr;
    view->Highlight({u"qqqq"_qs, u"Motor"_qs, u"pump"_qs}, QString(), QString(), QString(), false, true, first);
    const QList<web::Element*> marks = Marks();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0]->innerText().toLower(), u"motor"_qs);
    // The first paragraph that holds the word.
    QString owner;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (owner.isEmpty() && e->tagName() == u"P" && e->innerText().contains(u"motor"_qs, Qt::CaseInsensitive))
            owner = e->id();
    EXPECT_EQ(OwnerId(marks[0]), owner);
    EXPECT_EQ(first, ById(owner));
}

TEST_F(HighlightTest, ARangeIsSearchedFirstAndWidenedOnlyWhenItHoldsNoMatch)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    // From the heading "FVA100ENG-0102" through everything whose id carries it, to the next
    // section's heading.
    QStringList section;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (e->id().startsWith(u"FVA100ENG-0102"_qs))
            section << e->id();
    const int pumpsIn = Occurrences(u"pump"_qs, section);
    ASSERT_GT(pumpsIn, 0);
    ASSERT_GT(Occurrences(u"pump"_qs), pumpsIn);
    web::Element* first = nullptr;
    view->Highlight({u"pump"_qs}, QString(), u"fva100eng-0102"_qs, QString(), false, false, first);
    QList<web::Element*> marks = Marks();
    EXPECT_EQ(marks.size(), pumpsIn);
    for (web::Element* m : marks)
        EXPECT_TRUE(OwnerId(m).startsWith(u"FVA100ENG-0102"_qs)) << OwnerId(m).toStdString();
    EXPECT_TRUE(OwnerId(first).startsWith(u"FVA100ENG-0102"_qs));

    // A word that the range does not hold: the next level, the page's body, is searched.
    const QString word = u"Vindasvin"_qs;
    ASSERT_EQ(Occurrences(word, section), 0);
    view->Highlight({word}, QString(), u"FVA100ENG-0102"_qs, QString(), false, false, first);
    marks = Marks();
    EXPECT_EQ(marks.size(), Occurrences(word));
    EXPECT_GT(marks.size(), 0);

    // Two ends: from one paragraph to another, then the elements of the last one only.
    view->Highlight({u"pump"_qs}, QString(), u"FVA100ENG-0101.R2"_qs, u"FVA100ENG-010102.R1"_qs, false, false, first);
    QStringList between;
    bool in = false;
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll())) {
        if (e->id() == u"FVA100ENG-0101.R2")
            in = true;
        if (in && !e->id().isEmpty())
            between << e->id();
        if (e->id() == u"FVA100ENG-010102.R1")
            break;
    }
    marks = Marks();
    EXPECT_EQ(marks.size(), Occurrences(u"pump"_qs, between));
    for (web::Element* m : marks)
        EXPECT_TRUE(between.contains(OwnerId(m))) << OwnerId(m).toStdString();

    // Ids of the list count as elements of the range too.
    view->Highlight({u"pump"_qs}, u"FVA100ENG-0103.R3\tFVA100ENG-010302.R2"_qs, u"FVA100ENG-010301"_qs, QString(), false,
                    false, first);
    QStringList listed{u"FVA100ENG-010301"_qs};
    for (web::Element* e : QList<web::Element*>(Html()->GetBodyAll()))
        if (e->id().startsWith(u"FVA100ENG-010301."_qs))
            listed << e->id();
    listed << u"FVA100ENG-0103.R3"_qs;
    marks = Marks();
    EXPECT_EQ(marks.size(), Occurrences(u"pump"_qs, listed));
    for (web::Element* m : marks)
        EXPECT_TRUE(listed.contains(OwnerId(m))) << OwnerId(m).toStdString();

    // An anchor the page does not have: no search, nothing pending, but a FONT of the page
    // without a class still becomes a mark.
    view->ResetMarkup();
    ById(u"FVA100ENG-0101.R1"_qs)->insertAdjacentHTML(u"beforeEnd"_qs, u"<font style='color:red'>x</font>"_qs);
    view->Highlight({u"pump"_qs}, QString(), u"nowhere"_qs, QString(), false, false, first);
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(view->GetMarkupPending());
    marks = Marks();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0]->className(), u"markup"_qs);
    EXPECT_FALSE(marks[0]->hasAttribute(u"style"_qs));
}

TEST_F(HighlightTest, ATableRowIsColouredAndTakenBackByTheNextHighlight)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    ById(u"FVA100ENG-0101.R1"_qs)
        ->insertAdjacentHTML(u"afterEnd"_qs,
                             u"<table><tr id='row1'><td>one pump</td></tr><tr id='row2'><td>two</td></tr></table>"_qs);
    web::Element* row = nullptr;
    view->Highlight({u"pump"_qs}, QString(), u"ROW2"_qs, QString(), true, false, row);
    ASSERT_EQ(row, ById(u"row2"_qs));
    EXPECT_EQ(row->style().getAttribute(u"backgroundColor"_qs).toUpper(), u"#FFFFCC"_qs);
    EXPECT_TRUE(ById(u"row1"_qs)->style().getAttribute(u"backgroundColor"_qs).isEmpty());
    EXPECT_TRUE(view->GetMarkupPending());
    EXPECT_EQ(view->GetMarkedRowId(), u"ROW2"_qs);
    EXPECT_TRUE(Marks().isEmpty());

    // Words next: the row loses its colour first.
    web::Element* first = nullptr;
    view->Highlight({u"one"_qs}, QString(), QString(), QString(), false, false, first);
    EXPECT_TRUE(ById(u"row2"_qs)->style().getAttribute(u"backgroundColor"_qs).isEmpty());
    EXPECT_TRUE(view->GetMarkedRowId().isEmpty());
    EXPECT_EQ(Marks().size(), 1);

    // A row id no row carries: nothing is coloured and nothing is pending.
    view->HighlightTableRow(u"row9"_qs, u"#FFFFCC"_qs, row);
    EXPECT_EQ(row, nullptr);
    EXPECT_FALSE(view->GetMarkupPending());
    EXPECT_TRUE(Marks().isEmpty());
}

TEST_F(HighlightTest, TheFinderAndTheMemoCheckLeaveNotesAndMarksOut)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    EXPECT_EQ(view->GetFinder()->FindAll(u"vindasvin"_qs), Occurrences(u"vindasvin"_qs));
    EXPECT_GT(Occurrences(u"vindasvin"_qs), 0);
    // Asking whether a memo can be made of selected marked words takes the marks away.
    web::Element* first = nullptr;
    view->Highlight({u"pump"_qs}, QString(), QString(), QString(), false, false, first);
    ASSERT_FALSE(Marks().isEmpty());
    web::Document* doc = Html()->GetDocument();
    auto range = doc->createTextRange();
    range->moveToElementText(ById(u"FVA100ENG-0101.R1"_qs));
    doc->selection().set(range->start(), range->start() + 9);
    EXPECT_TRUE(view->QueryCanAddMemo());
    EXPECT_TRUE(Marks().isEmpty());
    EXPECT_FALSE(view->GetMarkupPending());
}

namespace {

class ContentViewMemoTest : public ContentViewServedTest {
protected:
    // A memo made as the user makes one: the words selected, the memo captured and its
    // frame placed under its anchor.
    QString AddMemo(const QString& paraId, const QString& words, const QString& text)
    {
        web::Document* doc = Html()->GetDocument();
        auto range = doc->createTextRange();
        range->moveToElementText(ById(paraId));
        const int at = int(range->text().indexOf(words));
        doc->selection().set(range->start() + at, range->start() + at + int(words.size()));
        TLxMemoViewer* memos = view->GetMemoViewer();
        TLxCommentManualParam param;
        QString id, file;
        TLxCommentElementRec rec;
        memos->CreateMemo(QStringLiteral("FVA100ENG_B"), param, id, file, rec);
        web::Element* anchor = memos->FindMemoAnchor(id);
        if (!anchor)
            return QString();
        TLxFramePlacement place;
        memos->ComputeFramePlacement(anchor, rec.Placement, place);
        if (!memos->InsertMemoFrame(id, param.Mark, place, memos->FindMemoContainer(), QString(), text))
            return QString();
        doc->selection().empty();
        return id;
    }
    vcl::LPARAM At(vcl::TPoint p) { return vcl::LPARAM((quint32(quint16(p.Y)) << 16) | quint16(p.X)); }
};

} // namespace

TEST_F(ContentViewMemoTest, HoverSwitchesTheMemoFrameAndTheViewRoutesItsDrag)
{
    ASSERT_TRUE(Load(PageUrl(0, 0)));
    const QString id = AddMemo(u"FVA100ENG-0101.R2"_qs, u"station"_qs, u"Check the station first."_qs);
    ASSERT_FALSE(id.isEmpty());
    TLxMemoViewer* memos = view->GetMemoViewer();
    web::Element* anchor = memos->FindMemoAnchor(id);
    web::Element* frame = memos->FindMemoFrame(id);
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(frame, nullptr);
    // The tab binds the page's memo markup once the memos are in.
    view->HookElementEvents();
    EXPECT_TRUE(anchor->eventHandler(u"mouseover"_qs));
    EXPECT_TRUE(anchor->eventHandler(u"mouseout"_qs));
    EXPECT_TRUE(frame->eventHandler(u"mouseover"_qs));
    EXPECT_FALSE(frame->eventHandler(u"mouseout"_qs));

    ASSERT_EQ(frame->className(), u"mmfrmnml"_qs);
    MoveMouse(vcl::TPoint{2, 2});
    MoveMouse(ClientOf(anchor));
    EXPECT_EQ(frame->className(), u"mmfrmsel"_qs);
    MoveMouse(vcl::TPoint{2, 2});
    EXPECT_EQ(frame->className(), u"mmfrmnml"_qs);

    // The pointer on the frame: the drag element takes it, and the view hands it the
    // window's mouse messages until the frame has been moved.
    TLxContentDragElement* drag = view->GetDragElement();
    int changes = 0;
    view->OnChangeComment = [&](win::TObject*, TLxContentDragElement* d) {
        ++changes;
        EXPECT_EQ(d, drag);
    };
    view->ScrollTo(0, frame->boundingRect().top() - 100);
    web::Event over;
    over.type = u"mouseover"_qs;
    Html()->GetDocument()->dispatchEvent(frame, over);
    ASSERT_TRUE(drag->Tracking);
    const QRect box = frame->boundingRect();
    const int leftBefore = frame->style().pixelLeft();
    const vcl::TPoint grip{box.center().x(), box.center().y()};
    const vcl::TPoint s = view->GetScrollPos();
    const vcl::TPoint client{grip.X - s.X, grip.Y - s.Y};
    win::SendMessage(view->Handle(), vcl::WM_MOUSEMOVE, 0, At(client));
    win::SendMessage(view->Handle(), vcl::WM_LBUTTONDOWN, vcl::MK_LBUTTON, At(client));
    win::SendMessage(view->Handle(), vcl::WM_MOUSEMOVE, vcl::MK_LBUTTON, At(vcl::TPoint{client.X + 30, client.Y + 5}));
    win::SendMessage(view->Handle(), vcl::WM_MOUSEMOVE, vcl::MK_LBUTTON, At(vcl::TPoint{client.X + 60, client.Y + 10}));
    win::SendMessage(view->Handle(), vcl::WM_LBUTTONUP, 0, At(vcl::TPoint{client.X + 60, client.Y + 10}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(drag->MemoId, id);
    EXPECT_EQ(frame->style().pixelLeft(), leftBefore + 60);
    const TLxMemoPlacement placed = drag->Placement;

    // After a zoom and a resize the frame is put where its stored placement says, beside
    // its anchor as the page now wraps, and the drag element knows the new page extent.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        frame->style().setPixelLeft(5);
        frame->style().setPixelTop(5);
        drag->PageWidth = drag->PageHeight = 0;
        if (step == 0)
            view->SetZoomScale(150);
        else
            view->SetBounds(0, 0, 560, 380);
        TLxMemoPlacement stored;
        ASSERT_TRUE(TLxMemoFunctionViewer::DecodePlacement(frame->getAttribute(u"param"_qs), stored));
        EXPECT_EQ(stored.Width, placed.Width);
        TLxFramePlacement expected;
        memos->ComputeFramePlacement(anchor, stored, expected);
        // (The placement keeps the frame inside the page, whose extent moves a little with
        // the frame itself.)
        EXPECT_NEAR(frame->style().pixelLeft(), expected.Left, 4);
        EXPECT_NEAR(frame->style().pixelTop(), expected.Top, 4);
        EXPECT_GT(frame->style().pixelLeft(), 20);
        EXPECT_GT(drag->PageWidth, 0);
        EXPECT_GT(drag->PageHeight, 0);
    }
    view->CancelMemoDrag();
    EXPECT_FALSE(drag->Tracking);
}
