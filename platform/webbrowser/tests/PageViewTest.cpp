/*
 * Puts a PageView into a shown form, feeds it pages from memory and checks what its window shows,
 * in pixels and in scroll, cursor and selection state. A test adds markup to the loader, navigates
 * and runs the event loop until the document is complete, then acts on the view with window
 * messages or with mouse, wheel and key events sent to its paint widget. The expected picture is
 * either a few known colours or a second painting made by the browser straight into an image. That
 * second painting bypasses the window, so the two differ when the window shows something out of
 * date or in the wrong place. The form has to be shown and the loader set before the first page is
 * asked for.
 */
#include "PageView.h"
#include "WebLayout.h"

#include "FolvaneTest.h"
#include "VclForms.h"
#include "VclMessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

using namespace web;

namespace {

// The form and its 400 x 300 view are made anew for each test. The view is a plain pointer because
// it is created with the form as its owner, and nothing here deletes it.
class PageViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(50, 50, 420, 320);
        view = new PageView(form.get());
        view->SetBounds(0, 0, 400, 300);
        view->SetParent(form.get());
        // Set before any navigation, so that pages and what they link come from memory and not
        // over the network.
        view->Browser().SetLoader(loader);
        form->Show();
    }
    void TearDown() override
    {
        // The form, and the view with it, goes before the base fixture is torn down, the reverse
        // of the order in SetUp.
        form.reset();
        FolvaneTest::TearDown();
    }
    bool Load(const QByteArray& html)
    {
        // The address is the same in each call, so a later page takes the place of the earlier one
        // in the loader, and pages that link relative names find them beside it.
        const QString url = QStringLiteral("http://127.0.0.1:7/v.html");
        loader->Add(url, html);
        bool done = false;
        // Installed before Navigate, so that a completion cannot slip by unseen. The result is
        // false when ten seconds pass without one.
        view->Browser().OnDocumentComplete = [&](const QString&) { done = true; };
        view->Browser().Navigate(url);
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done;
    }
    // Delivers one mouse event to the paint widget at a point in that widget's own coordinates. It
    // is sent and not posted, so the handlers have run when the call returns and a test can check
    // at once.
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::NoButton)
    {
        QWidget* w = view->PaintWidget();
        // Qt counts the button being pressed among those held during a press, but no longer during
        // its release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(b) : Qt::NoButton;
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    std::shared_ptr<MemoryLoader> loader = std::make_shared<MemoryLoader>();
    std::unique_ptr<vcl::TForm> form;
    PageView* view = nullptr;
};

} // namespace

TEST_F(PageViewTest, ShowsScrollsAndPassesTheMouseWithTheHostFirst)
{
    // The red block takes rows 0 to 99 and the link 100 to 149, so the point (10, 120) used below
    // lies on the link. The tall block after them gives the page something to scroll.
    ASSERT_TRUE(Load("<body style=\"margin:0\"><div id=red style=\"height:100px;background:#ff0000\"></div>"
                     "<a id=a href=\"mm.edt:3\" style=\"display:block;height:50px;background:#0000ff\">x</a>"
                     "<div style=\"height:2000px\"></div></body>"));
    const QSize client(view->ClientWidth(), view->ClientHeight());
    // The browser lays out for the client area, which is what the scroll bar leaves, and not for
    // the outer bounds of the view.
    EXPECT_EQ(view->Browser().ViewSize(), client);
    QImage img = view->Widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(10, 120)), QColor(Qt::blue));

    // The window scroll bar moves the page.
    view->Perform(vcl::WM_VSCROLL, vcl::SB_THUMBPOSITION | (100 << 16), 0);
    // The high word of the message's parameter carries the thumb position: 100 << 16 asks for 100,
    // which brings the link's first row to the top, and so pixel (10, 10) turns from red to blue.
    EXPECT_EQ(view->Browser().document()->scrollPosition().y(), 100);
    img = view->Widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::blue));
    view->Perform(vcl::WM_VSCROLL, vcl::SB_TOP, 0);
    EXPECT_EQ(view->Browser().document()->scrollPosition().y(), 0);

    // Mouse messages reach the page's elements, after the host had its look.
    QStringList seen;
    Element* a = view->Browser().document()->getElementById(QStringLiteral("a"));
    a->setEventHandler(QStringLiteral("onmouseover"), [&](Element*, Event& ev) { seen << ev.type; });
    QList<vcl::UINT> hostSaw;
    view->OnMessage = [&](vcl::TMessage& m, bool&) {
        if (m.Msg == vcl::WM_MOUSEMOVE)
            hostSaw << m.Msg;
    };
    // Nothing has been scrolled since SB_TOP, so the window point is also the document point and
    // hits the link.
    Mouse(QEvent::MouseMove, QPoint(10, 120));
    EXPECT_EQ(seen, QStringList({u"mouseover"_qs}));
    EXPECT_FALSE(hostSaw.isEmpty());
    EXPECT_EQ(view->PaintWidget()->cursor().shape(), Qt::PointingHandCursor);

    // The page code changes the body's cursor and asks the window to set it anew.
    view->Browser().document()->body()->style().setCursor(QStringLiteral("w-resize"));
    // A link has a pointing hand of its own; inherit makes it take the body's cursor. WM_SETCURSOR
    // then applies it without any movement of the mouse.
    a->style().setCursor(QStringLiteral("inherit"));
    view->Perform(vcl::WM_SETCURSOR, 0, 0);
    EXPECT_EQ(view->PaintWidget()->cursor().shape(), Qt::SizeHorCursor);
    // An empty value takes the inline setting away again.
    a->style().setCursor(QString());

    QString asked;
    // Cancelled, so that the page stays loaded for the checks that follow; only the address that
    // was offered is kept.
    view->Browser().OnBeforeNavigate2 = [&](const QString& url, int, const QString&, const QByteArray&, const QString&, bool& cancel) {
        asked = url;
        cancel = true;
    };
    Mouse(QEvent::MouseButtonPress, QPoint(10, 120), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(10, 120), Qt::LeftButton);
    EXPECT_EQ(asked, u"mm.edt:3"_qs);

    // A host that cancels keeps the page from seeing the message at all.
    view->OnMessage = [](vcl::TMessage& m, bool& cancel) { cancel = m.Msg == vcl::WM_LBUTTONUP; };
    // Only the release is held back here, while the press still goes through. A click needs both,
    // so no navigation is offered.
    asked.clear();
    Mouse(QEvent::MouseButtonPress, QPoint(10, 120), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(10, 120), Qt::LeftButton);
    EXPECT_TRUE(asked.isEmpty());

    // Select all and copy, as the commands of the control.
    view->Perform(vcl::WM_COMMAND, PageView::IDM_SELECTALL, 0);
    // The link's single letter is the only text on the page.
    EXPECT_EQ(view->Browser().SelectionText(), u"x"_qs);
}

TEST_F(PageViewTest, ShowsTheSheetAndPicturesOfAPageThatCameWhileItPainted)
{
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    loader->Add(QStringLiteral("http://127.0.0.1:7/s.css"), "body { margin: 0; background: #0000ff; }");
    loader->Add(QStringLiteral("http://127.0.0.1:7/a.png"), png);
    // The window paints the page once both of its resources are here: it is laid out once.
    int builds = -1;
    // Counts the full layout builds at the moment the downloads end. A build made earlier, without
    // the sheet or the picture, would bring the number to two.
    view->Browser().OnDownloadComplete = [&] { builds = view->Browser().document()->layout().fullBuildCount(); };
    ASSERT_TRUE(Load("<html><head><link rel=stylesheet href=\"s.css\"></head>"
                     "<body><img src=\"a.png\"><div style=\"height:400px\"></div></body></html>"));
    EXPECT_EQ(builds, 1);
    const QImage shot = view->Widget()->grab().toImage();
    // With the sheet's zero margin the 60 x 40 picture sits in the corner and covers (10, 10),
    // while (200, 150) lies outside it and shows the sheet's background.
    EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::green));
    EXPECT_EQ(QColor(shot.pixel(200, 150)), QColor(Qt::blue));
}

TEST_F(PageViewTest, LaysAPageOutAtTheWidthItsScrollBarLeaves)
{
    // A page taller than the view brings the vertical bar and is laid out once, at the
    // width the bar leaves, whether a bar showed before or not; a page that fits keeps
    // the whole width.
    const QByteArray tall = "<body style=\"margin:0\"><div id=w style=\"height:2000px\"></div></body>";
    const QByteArray fits = "<body style=\"margin:0\"><div id=w style=\"height:50px\"></div></body>";
    // Wider too: the horizontal bar takes height only, which the tall page does not need.
    const QByteArray wide = "<body style=\"margin:0\"><div id=w style=\"height:2000px\">"
                            "<div style=\"width:3000px; height:10px\"></div></div></body>";
    // The order of the cases matters: each page is loaded with the bar, or the lack of one, that
    // the page before it left.
    const struct {
        const char* name;
        QByteArray page;
        bool bar;
    } cases[] = {{"tall, no bar before", tall, true},
                 {"tall, a bar before", tall, true},
                 {"fits, a bar before", fits, false},
                 {"fits, no bar before", fits, false},
                 {"tall again", tall, true},
                 {"tall and wide", wide, true}};
    // No page yet: no bar.
    const int whole = view->ClientWidth();
    ASSERT_EQ(whole, 400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.page));
        Document* d = view->Browser().document();
        EXPECT_EQ(view->ClientWidth(), c.bar ? whole - vcl::GetSystemMetrics(vcl::SM_CXVSCROLL) : whole);
        EXPECT_EQ(view->Browser().ViewSize().width(), view->ClientWidth());
        EXPECT_EQ(d->getElementById(QStringLiteral("w"))->offsetWidth(), view->ClientWidth());
        // Laying out at the full width first and again at the narrower one would count two
        // renders.
        if (c.bar) {
            EXPECT_EQ(d->layout().renderCount(), 1);
        }
    }
}

namespace {

// The page as a fresh paint of the whole view shows it now.
QImage Fresh(PageView* view)
{
    QImage image(view->ClientWidth(), view->ClientHeight(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels; black makes a part the browser left unpainted the same
    // in each run.
    image.fill(Qt::black);
    QPainter p(&image);
    view->Browser().Paint(&p, QRect(0, 0, image.width(), image.height()));
    // The painter has to let go of the image before it is handed back.
    p.end();
    return image;
}

QImage Shown(PageView* view)
{
    // Converted to the format Fresh uses, because QImage treats images of different formats as
    // unequal even when they look the same.
    return view->PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(PageViewTest, AScrolledViewShowsWhatAFreshPaintShows)
{
    // Stripes of their own colour and a numbered line every few pixels, wider than the
    // view: a band painted at the wrong place, or kept when the page changed, shows.
    QByteArray page = "<body style=\"margin:0;font:13px 'DejaVu Sans'\">";
    // Each stripe has its own colour between 404040 and fffffe: stripe 1 gets 0x404040 + 0x1f3a7 =
    // 4233e7. At stripe 99 the product passes 0xbfbfbf and wraps to 96726, which is no multiple of
    // the step 127911, so no colour comes twice.
    for (int i = 0; i < 120; ++i)
        page += "<div id=s" + QByteArray::number(i) + " style=\"width:700px;height:37px;background:#"
            + QByteArray::number(0x404040 + (i * 0x1f3a7) % 0xbfbfbf, 16).rightJustified(6, '0') + "\">line "
            + QByteArray::number(i) + " <a href=#x>link</a></div>";
    page += "</body>";
    ASSERT_TRUE(Load(page));
    QWidget* w = view->PaintWidget();
    // An angle of 120 is one notch of a wheel; negative values scroll down. No pixel distance is
    // given, so the view has to work from the angle.
    auto wheel = [&](int delta) {
        const QPointF at(50, 50);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    };
    auto key = [&](Qt::Key k) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &up);
    };
    auto color = [&](int stripe, const char* c) {
        view->Browser().document()->getElementById(u"s"_qs + QString::number(stripe))->style().setProperty(QStringLiteral("background-color"),
            QString::fromLatin1(c));
    };
    // The steps build on each other: each starts from the scroll position, selection, zoom and
    // size that the steps before it left, so moving one changes what the later ones test.
    const struct {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"first paint", [] {}},
        {"wheel down", [&] { wheel(-120); }},
        {"wheel down again", [&] { wheel(-120); }},
        {"wheel up", [&] { wheel(120); }},
        {"page down", [&] { key(Qt::Key_PageDown); }},
        {"select all", [&] { view->Perform(vcl::WM_COMMAND, PageView::IDM_SELECTALL, 0); }},
        {"wheel with the selection", [&] { wheel(-120); }},
        {"selection cleared", [&] { view->Browser().ClearSelection(); }},
        {"a stripe in view changed", [&] { color(12, "#ff00ff"); }},
        {"a stripe below changed, then scrolled to", [&] {
             // The change and the scroll happen in the same step, with no turn of the event loop
             // run between them, so a band moved from the old picture must not hide the new
             // colour.
             color(16, "#00ffff");
             wheel(-240);
         }},
        {"line down", [&] { key(Qt::Key_Down); }},
        {"scrolled right", [&] { key(Qt::Key_Right); }},
        {"scrolled left and up", [&] {
             key(Qt::Key_Left);
             wheel(360);
         }},
        {"scroll bar dragged", [&] { view->Perform(vcl::WM_VSCROLL, vcl::SB_THUMBTRACK | (1300 << 16), 0); }},
        {"zoomed in", [&] { view->Browser().SetOpticalZoom(200); }},
        {"wheel at 200 %", [&] { wheel(-120); }},
        {"wheel at 150 %", [&] {
             // At this zoom a stripe of 37 pixels is 55.5 window pixels high, so edges fall
             // between pixels; going down and back up catches rounding that differs by direction.
             view->Browser().SetOpticalZoom(150);
             wheel(-120);
             wheel(120);
         }},
        {"resized", [&] { view->SetBounds(0, 0, 360, 280); }},
        {"wheel after the resize", [&] { wheel(-120); }},
        {"the page scrolled itself", [&] { view->Browser().document()->scroll(0, 2900); }},
        {"another page", [&] { ASSERT_TRUE(Load(page.replace("line", "row"))); }},
        {"wheel on it", [&] { wheel(-120); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const QPoint before = view->Browser().document()->scrollPosition();
        s.act();
        // Two turns, so that work queued during the first is done as well before the window is
        // grabbed.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage shown = Shown(view);
        ASSERT_FALSE(shown.isNull());
        // The window's picture is taken first, and the fresh one is then painted at the same
        // scroll position and zoom.
        EXPECT_EQ(shown, Fresh(view)) << "at " << view->Browser().document()->scrollPosition().y() << " from "
                                      << before.y();
    }
}

TEST_F(PageViewTest, AScrolledViewOnAScreenOfTwoPixelsToOneIsAsSharpAsAFreshPaint)
{
    QByteArray page = "<body style=\"margin:0;font:13px 'DejaVu Sans'\">";
    for (int i = 0; i < 60; ++i)
        page += "<p style=\"margin:0;height:31px;background:#" + QByteArray(i % 2 ? "ffe0c0" : "c0e0ff") + "\">line "
            + QByteArray::number(i) + "</p>";
    page += "</body>";
    ASSERT_TRUE(Load(page));
    QWidget* w = view->PaintWidget();
    // Renders the widget into an image with twice as many pixels each way, as a screen of that
    // density would ask for. A cached picture made at one to one would come out blurred here.
    auto shown = [&] {
        QImage image(w->size() * 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        w->render(&image);
        return image;
    };
    auto fresh = [&] {
        QImage image(w->size() * 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        QPainter p(&image);
        view->Browser().Paint(&p, QRect(QPoint(0, 0), w->size()));
        return image;
    };
    EXPECT_EQ(shown(), fresh());
    // Two notches down and one up, so that both directions of scrolling are checked against a
    // fresh paint.
    for (int delta : {-120, -120, 120}) {
        const QPointF at(50, 50);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
        // Painted before the window paints itself for the screen (at one to one here).
        EXPECT_EQ(shown(), fresh()) << "at " << view->Browser().document()->scrollPosition().y();
    }
}

namespace {

// Shows whether a page window's paints showed a page's beginning, and what they showed.
class PreviewWatch : public QObject {
public:
    // An event filter sees the paint before the widget handles it, so the browser is still in the
    // state that this paint is about to show.
    explicit PreviewWatch(PageView* view) : view_(view) { view->PaintWidget()->installEventFilter(this); }
    ~PreviewWatch() override { view_->PaintWidget()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Only the first paint that shows a beginning is kept. It is repeated into an image of its
        // own, and the completions counted so far are noted with it: 0 means the document was not
        // complete yet.
        if (e->type() == QEvent::Paint && view_->Browser().ShowsPreview() && shot.isNull()) {
            const QSize size = view_->Browser().ViewSize();
            shot = QImage(size, QImage::Format_RGB32);
            QPainter p(&shot);
            view_->Browser().Paint(&p, QRect(QPoint(0, 0), size));
            completeBefore = completes;
        }
        // Lets the event go on to the widget, which paints as usual.
        return false;
    }
    PageView* view_;
    QImage shot;
    int completes = 0;
    int completeBefore = -1;
};

QByteArray VariedPage(int bytes)
{
    QByteArray page = "<html><head><style>h2 { color: #204080; border-bottom: 2px solid #c0c0c0 } "
                      ".note { background: #ffeecc; padding: 4px; float: right; width: 120px }</style></head><body>"
                      "<h1>A long manual page</h1><div class=note>A note floated beside the text</div>"
                      "<ul><li>first item</li><li>second <a href=\"x.html\">linked</a> item</li></ul>"
                      "<table border=1><tr><td>cell</td><td>another cell</td></tr><tr><td colspan=2>wide</td></tr></table>";
    // Sections are added until the text reaches the wanted size, so the result is longer than
    // asked by less than one section and the closing tags. The same size gives the same page.
    for (int n = 0; page.size() < bytes; ++n)
        page += "<h2>Section " + QByteArray::number(n) + "</h2><p>Words of the section in <b>bold</b>, <i>slanted</i> and "
                "<code>fixed</code> type, long enough to wrap over a few lines of the narrow page window.</p>";
    return page + "</body></html>";
}

} // namespace

// A long page shows its beginning while the whole of it is laid out, pixel for pixel as the
// whole page shows it there, before it is complete; a page not much longer than that
// beginning is laid out whole at once.
TEST_F(PageViewTest, ALongPageShowsItsBeginningFirstAsTheWholePageShowsIt)
{
    struct Case {
        const char* what;
        int bytes;
        bool beginningFirst;
    };
    const Case cases[] = {
        {"long", 1200 * 1024, true},
        {"a few times its beginning", 200 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before Navigate, so that the first paint of the new page is
        // not missed.
        PreviewWatch watch(view);
        view->Browser().OnDocumentComplete = [&](const QString&) { ++watch.completes; };
        const QString url = u"http://127.0.0.1:7/long"_qs + QString::number(c.bytes) + u".html";
        loader->Add(url, VariedPage(c.bytes));
        view->Browser().Navigate(url);
        ASSERT_TRUE(WaitUntil([&] { return watch.completes > 0; }, kWaitMs, WaitPump::Messages));
        EXPECT_FALSE(view->Browser().ShowsPreview());
        // A null image means that no paint ever showed a beginning, which is what the shorter page
        // must give.
        ASSERT_EQ(!watch.shot.isNull(), c.beginningFirst);
        if (!c.beginningFirst)
            continue;
        EXPECT_EQ(watch.completeBefore, 0) << "the beginning shows before the page is complete";
        const QSize size = view->Browser().ViewSize();
        QImage whole(size, QImage::Format_RGB32);
        QPainter p(&whole);
        view->Browser().Paint(&p, QRect(QPoint(0, 0), size));
        p.end();
        // More than twenty views of content, so the beginning that was captured is a small part of
        // the page and not nearly all of it.
        EXPECT_GT(view->Browser().document()->contentSize().height(), 20 * size.height());
        EXPECT_EQ(watch.shot, whole);
        // Leaves both pictures on disk when they differ, to be compared by eye.
        if (watch.shot != whole) {
            watch.shot.save(u"/tmp/preview-shot.png"_qs);
            whole.save(u"/tmp/preview-whole.png"_qs);
        }
    }
}
