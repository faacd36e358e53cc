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
            MoveMouse(vcl::TPoint{2, 2});
            EXPECT_EQ(note->runtimeStyle().visibility(), u"hidden"_qs);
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

