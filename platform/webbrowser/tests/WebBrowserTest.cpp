/*
 * Exercises the browser without a window: it loads pages, notes the events fired, feeds input and
 * checks layout sizes, painted pixels, selection, zoom and the network loader. Page tests mostly
 * go through Recorded, which answers from memory and writes events down in order, or through
 * HeldLoader, which lets a test decide when each reply arrives. The network tests run a small
 * server in the same process on the loopback address, so client and server share one event loop.
 * Replies, repaints and completions arrive in later turns of that loop, so tests start something,
 * pump events with WaitFor until a condition holds, and then check.
 */
#include "WebBrowser.h"
#include "WebLayout.h"
#include "WebTextRange.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QHostAddress>
#include <QTimer>

#include <functional>

using namespace web;

namespace {

// A prefix for the addresses of pages served from memory; no server has to listen there.
const QString kBase = QStringLiteral("http://127.0.0.1:8123/");

// Encodes a picture of one colour. PNG loses nothing, so tests can compare painted pixels with the
// exact colour given here.
QByteArray Png(int w, int h, QColor colour = Qt::green)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Runs the event loop until the condition holds, or gives false after ms milliseconds. The
// condition is tested before the first turn, so one that holds already returns without any event
// being handled.
bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A browser whose events are written down in order.
struct Recorded {
    WebBrowser browser;
    std::shared_ptr<MemoryLoader> loader = std::make_shared<MemoryLoader>();
    QStringList events;
    // The two deciders let everything through unless a test replaces them; they are asked anew on
    // each event, so a test can swap them between navigations.
    std::function<bool(const QString&)> cancelNavigation = [](const QString&) { return false; };
    std::function<bool(const QString&)> cancelError = [](const QString&) { return false; };
    int completes = 0;

    // The handlers capture this object, so it must stay where it was made. A test that sets a
    // handler of its own replaces the one here and has to do its recording itself.
    Recorded()
    {
        browser.SetLoader(loader);
        browser.SetViewSize(QSize(400, 300));
        browser.OnBeforeNavigate2 = [this](const QString& url, int, const QString&, const QByteArray&, const QString&, bool& cancel) {
            // The decision is taken before the event is written down, so that the entry can say
            // whether it was cancelled.
            cancel = cancelNavigation(url);
            events << u"BeforeNavigate2 " % url % (cancel ? u" cancelled" : u"");
        };
        browser.OnNavigateComplete2 = [this](const QString& url) { events << u"NavigateComplete2 " + url; };
        browser.OnDocumentComplete = [this](const QString& url) {
            events << u"DocumentComplete " + url;
            ++completes;
        };
        browser.OnNavigateError = [this](const QString& url, const QString&, int status, bool& cancel) {
            cancel = cancelError(url);
            events << u"NavigateError " % url % u' ' % QString::number(status);
        };
        browser.OnTitleChange = [this](const QString& t) { events << u"TitleChange " + t; };
        browser.OnDownloadBegin = [this] { events << QStringLiteral("DownloadBegin"); };
        browser.OnDownloadComplete = [this] { events << QStringLiteral("DownloadComplete"); };
    }
    bool Load(const QString& url)
    {
        // Waits for the count to grow and not for a fixed number, so it can be called again and
        // again on the same object. Not being busy is waited for as well, since a completion alone
        // need not mean that loading has ended.
        const int before = completes;
        browser.Navigate(url);
        return WaitFor([&] { return completes > before && !browser.Busy(); });
    }
    void Click(QPoint p)
    {
        // Moves the pointer there first, as a real mouse would, then presses with button 1 held
        // and releases with none held. The three inputs are handed over in one go, with no turn of
        // the event loop between.
        browser.Input({InputEvent::MouseMove, p, 0, 0});
        browser.Input({InputEvent::MouseDown, p, 1, 1});
        browser.Input({InputEvent::MouseUp, p, 1, 0});
    }
};

// Answers a request only when the test lets it go.
class HeldLoader : public Loader {
public:
    QHash<QString, QByteArray> pages;
    // Keeps the callback under a new number and returns without calling it; nothing is answered
    // until Release.
    int Start(const QString& url, std::function<void(const LoadReply&)> done) override
    {
        held_.insert(next_, {url, std::move(done)});
        return next_++;
    }
    void Cancel(int id) override { held_.remove(id); }
    // True only while a request is still held: one that was cancelled or released no longer
    // counts, so a test can wait for the same address again after a refresh.
    bool Asked(const QString& url) const
    {
        for (const auto& h : held_)
            if (h.first == url)
                return true;
        return false;
    }
    void Release(const QString& url)
    {
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (it->first == url) {
                // The callback is copied and its entry erased before it is called, because it may
                // start or cancel other requests and so change the table. For the same reason the
                // loop is left right after it. If the address is not held, nothing happens.
                const auto done = it->second;
                held_.erase(it);
                const auto page = pages.constFind(url);
                // An address without content is answered with 404 and an empty body, so removing
                // an entry from pages makes that resource fail.
                done(page == pages.constEnd() ? LoadReply{404, QByteArray(), url} : LoadReply{200, *page, url});
                return;
            }
    }

private:
    QHash<int, QPair<QString, std::function<void(const LoadReply&)>>> held_;
    int next_ = 1;
};

} // namespace

TEST(WebBrowser, SheetsAndImagesThatComeAfterTheFirstLayoutAreApplied)
{
    WebBrowser browser;
    auto loader = std::make_shared<HeldLoader>();
    browser.SetLoader(loader);
    browser.SetViewSize(QSize(400, 300));
    const QString page = kBase + u"m/p.html";
    loader->pages.insert(page, "<html><head><link rel=stylesheet href=\"s.css\"></head><body style=\"margin:0\">"
                               "<div id=d style=\"height:20px\">text</div><img id=i src=\"a.png\"></body></html>");
    loader->pages.insert(kBase + u"m/s.css", "#d { margin-left: 33px; background: url(bg.png) repeat; }");
    loader->pages.insert(kBase + u"m/a.png", Png(60, 40));
    loader->pages.insert(kBase + u"m/bg.png", Png(4, 4));
    int completes = 0;
    bool laidOutEarly = false;
    // The host measures the page before anything it links has come.
    browser.OnNavigateComplete2 = [&](const QString&) {
        // Asking for a position forces a layout here, while the sheet and the picture are still
        // held, so the margin of 33 cannot be in it yet.
        laidOutEarly = browser.document()->getElementById(QStringLiteral("d"))->offsetLeft() == 0;
    };
    browser.OnDocumentComplete = [&](const QString&) { ++completes; };
    browser.Navigate(page);
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(page); }));
    loader->Release(page);
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(kBase + u"m/a.png") && loader->Asked(kBase + u"m/s.css"); }));
    EXPECT_TRUE(laidOutEarly);
    Document* doc = browser.document();
    Element* d = doc->getElementById(QStringLiteral("d"));
    Element* img = doc->getElementById(QStringLiteral("i"));
    // A picture whose data has not come takes no width.
    EXPECT_EQ(img->offsetWidth(), 0);

    // The picture comes before the sheet. It has to be laid out by itself, with the sheet's margin
    // still absent and the page not complete.
    loader->Release(kBase + u"m/a.png");
    ASSERT_TRUE(WaitFor([&] { return img->offsetWidth() == 60; }));
    EXPECT_EQ(d->offsetLeft(), 0);
    EXPECT_EQ(completes, 0);

    // The sheet names a picture of its own: the page is complete only once that came too.
    loader->Release(kBase + u"m/s.css");
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(kBase + u"m/bg.png"); }));
    // The margin applies as soon as the sheet is read, before its own background picture has come.
    EXPECT_EQ(d->offsetLeft(), 33);
    EXPECT_EQ(completes, 0);
    EXPECT_TRUE(browser.Busy());
    loader->Release(kBase + u"m/bg.png");
    ASSERT_TRUE(WaitFor([&] { return completes == 1; }));
    const QImage shot = browser.RenderDocument(400);
    // The element starts at 33, so this looks at x = 233, well to the right of its short text,
    // where only the repeated 4 x 4 background can give green.
    EXPECT_EQ(shot.pixelColor(d->offsetLeft() + 200, 10), QColor(Qt::green));

    // A sheet that failed leaves the page complete without it.
    loader->pages.remove(kBase + u"m/s.css");
    // The sheet's entry is gone from the loader, so releasing it after this refresh answers 404.
    browser.Refresh();
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(page); }));
    loader->Release(page);
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(kBase + u"m/s.css"); }));
    loader->Release(kBase + u"m/s.css");
    loader->Release(kBase + u"m/a.png");
    ASSERT_TRUE(WaitFor([&] { return !browser.Busy(); }));
    // Fetched through the browser again; the pointers taken before the refresh are not used any
    // more.
    EXPECT_EQ(browser.document()->getElementById(QStringLiteral("d"))->offsetLeft(), 0);
    EXPECT_EQ(browser.document()->getElementById(QStringLiteral("i"))->offsetWidth(), 60);
}

TEST(WebBrowser, APageIsPaintedWhenWhatItNamesIsHereOrAfterAWhile)
{
    WebBrowser browser;
    auto loader = std::make_shared<HeldLoader>();
    browser.SetLoader(loader);
    browser.SetViewSize(QSize(200, 100));
    const QString page = kBase + u"m/p.html";
    // The sheet's rule goes by id and outranks the class rule in the page, so the colour tells the
    // state: red without the sheet, blue with it.
    loader->pages.insert(page, "<html><head><style>.r { background: #ff0000; }</style><link rel=stylesheet href=\"s.css\">"
                               "</head><body style=\"margin:0\"><div id=d class=r style=\"height:50px\"></div>"
                               "<img src=\"a.png\"></body></html>");
    loader->pages.insert(kBase + u"m/s.css", "#d { background: #0000ff; }");
    loader->pages.insert(kBase + u"m/a.png", Png(30, 20));
    int paints = 0;
    int buildsAtComplete = -1;
    browser.OnInvalidate = [&] { ++paints; };
    // Stays at -1 until the document is complete, so it serves both as a signal to wait for and as
    // the number of layouts made up to then.
    browser.OnDocumentComplete = [&](const QString&) { buildsAtComplete = browser.document()->layout().fullBuildCount(); };
    // Starts from black, so white in the result was painted by the browser and is not merely what
    // was there.
    auto shot = [&] {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        browser.Paint(&p, QRect(0, 0, 200, 100));
        return image;
    };
    browser.Navigate(page);
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(page); }));
    loader->Release(page);
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(kBase + u"m/s.css") && loader->Asked(kBase + u"m/a.png"); }));
    // Only the paints asked for from here on count, after the page itself has come and both of its
    // resources are on their way.
    paints = 0;
    loader->Release(kBase + u"m/a.png");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, 0) << "the sheet is still on its way";
    // A paint asked for from outside at this moment gives a blank page, not the red that the page
    // would have without its sheet.
    EXPECT_EQ(QColor(shot().pixel(10, 10)), QColor(Qt::white));
    loader->Release(kBase + u"m/s.css");
    ASSERT_TRUE(WaitFor([&] { return buildsAtComplete >= 0; }));
    EXPECT_EQ(buildsAtComplete, 1) << "laid out once, with its sheet and picture";
    EXPECT_GT(paints, 0);
    EXPECT_EQ(QColor(shot().pixel(10, 10)), QColor(Qt::blue));

    // A sheet that does not come: the page is painted without it after a while, and is
    // complete only when it came.
    buildsAtComplete = -1;
    browser.Refresh();
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(page); }));
    loader->Release(page);
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(kBase + u"m/s.css"); }));
    loader->Release(kBase + u"m/a.png");
    // The sheet stays held from here to the end, so a paint can only come from the browser giving
    // up waiting for it.
    paints = 0;
    ASSERT_TRUE(WaitFor([&] { return paints > 0; }));
    EXPECT_EQ(QColor(shot().pixel(10, 10)), QColor(Qt::red));
    // Showing the page does not end the load: the sheet's request is still open.
    EXPECT_TRUE(browser.Busy());
}

TEST(WebBrowser, AHostThatGoesElsewhereOnNavigateCompleteGetsOneDocumentComplete)
{
    WebBrowser browser;
    auto loader = std::make_shared<HeldLoader>();
    browser.SetLoader(loader);
    loader->pages.insert(kBase + u"a.html", "<p>a</p>");
    loader->pages.insert(kBase + u"b.html", "<p>b</p>");
    QStringList completed;
    // Leaves the first page from inside its own event, while the browser is still handling that
    // page's reply.
    browser.OnNavigateComplete2 = [&](const QString& url) {
        if (url.endsWith(u"a.html"))
            browser.Navigate(kBase + u"b.html");
    };
    browser.OnDocumentComplete = [&](const QString& url) { completed << url; };
    browser.Navigate(kBase + u"a.html");
    ASSERT_TRUE(WaitFor([&] { return loader->Asked(kBase + u"a.html"); }));
    loader->Release(kBase + u"a.html");
    // Checked without pumping events: the second navigation was started inside Release, so its
    // request must already be held.
    ASSERT_TRUE(loader->Asked(kBase + u"b.html"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Two turns have passed in which a completion queued for the first page would have come out.
    EXPECT_TRUE(completed.isEmpty()) << "the page left is never complete";
    EXPECT_TRUE(browser.Busy());
    loader->Release(kBase + u"b.html");
    ASSERT_TRUE(WaitFor([&] { return !completed.isEmpty(); }));
    // One completion only, and for the page that the host went to.
    EXPECT_EQ(completed, QStringList({kBase + u"b.html"}));
    EXPECT_EQ(browser.document()->body()->innerText(), u"b"_qs);
}

TEST(WebBrowser, NavigationEventsComeInTheControlsOrderAndCompleteAfterImages)
{
    Recorded r;
    r.loader->Add(kBase + u"m/p.html", "<html><head><title>Page one</title></head><body style=\"margin:0\">"
                                       "<img id=i src=\"../img/a.png\"><a id=l href=\"mm.edt:42\">memo</a></body></html>");
    r.loader->Add(kBase + u"img/a.png", Png(60, 40));
    bool sizeAtComplete = false;
    // Replaces the handler of Recorded, so it has to note the event and raise the count itself; it
    // also measures the picture at the very moment of completion.
    r.browser.OnDocumentComplete = [&](const QString& url) {
        r.events << u"DocumentComplete " + url;
        ++r.completes;
        sizeAtComplete = r.browser.document()->getElementById(QStringLiteral("i"))->offsetWidth() == 60;
    };
    r.browser.Navigate(kBase + u"m/p.html");
    // Navigate has returned but the reply comes in a later turn, so the browser is busy and still
    // loading here.
    EXPECT_TRUE(r.browser.Busy());
    EXPECT_EQ(r.browser.ReadyState(), READYSTATE_LOADING);
    ASSERT_TRUE(WaitFor([&] { return r.completes == 1; }));
    EXPECT_EQ(r.events, QStringList({u"BeforeNavigate2 " + kBase + u"m/p.html", u"DownloadBegin"_qs,
                                     u"NavigateComplete2 " + kBase + u"m/p.html", u"TitleChange Page one"_qs,
                                     u"DownloadComplete"_qs, u"DocumentComplete " + kBase + u"m/p.html"}));
    EXPECT_TRUE(sizeAtComplete);
    EXPECT_EQ(r.browser.ReadyState(), READYSTATE_COMPLETE);
    EXPECT_FALSE(r.browser.Busy());
    // The relative ../img/a.png is resolved against the page's folder m/, and each address is
    // asked for once.
    EXPECT_EQ(r.loader->Requests(), QStringList({kBase + u"m/p.html", kBase + u"img/a.png"}));

    // A click on a link of our own kind: offered, cancelled, nothing else happens.
    r.events.clear();
    r.cancelNavigation = [](const QString& url) { return url.startsWith(u"mm.edt:"); };
    Element* link = r.browser.document()->getElementById(QStringLiteral("l"));
    // Two pixels inside the link's box, wherever the layout put it.
    r.Click(QPoint(link->offsetLeft() + 2, link->offsetTop() + 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.events, QStringList({u"BeforeNavigate2 mm.edt:42 cancelled"_qs}));
    EXPECT_EQ(r.browser.LocationURL(), kBase + u"m/p.html");

    // An anchor of the page shown: nothing is loaded, and the navigation still ends with
    // its document complete, as a host that waits for it expects.
    r.events.clear();
    r.browser.Navigate(kBase + u"m/p.html#l");
    // No waiting here: the three events have come out before Navigate returns, and no download
    // events are among them.
    EXPECT_EQ(r.events, QStringList({u"BeforeNavigate2 " + kBase + u"m/p.html#l",
                                     u"NavigateComplete2 " + kBase + u"m/p.html#l",
                                     u"DocumentComplete " + kBase + u"m/p.html#l"}));
    EXPECT_FALSE(r.browser.Busy());
    // The list is the same as after the first load, so the anchor cost no request.
    EXPECT_EQ(r.loader->Requests(), QStringList({kBase + u"m/p.html", kBase + u"img/a.png"}));
}

// The pictures that come are decoded beside the layout: each lands on its own element,
// one that is no picture shows nothing, one named after the page came is still decoded
// when laid out, and a page left while its pictures decode hands none of them on.
TEST(WebBrowser, PicturesDecodedAsTheyComeLandOnTheirOwnElements)
{
    Recorded r;
    QByteArray body = "<html><body style=\"margin:0\">";
    for (int i = 1; i <= 24; ++i) {
        body += "<img id=p" + QByteArray::number(i) + " src=\"p" + QByteArray::number(i) + ".png\"><br>";
        // Picture i is 3i wide and 40 - i high, in colour (10i, 0, 255 - 10i): picture 24 is 72 x
        // 16 in (240, 0, 15). No two share a size or a colour, so one that landed on the wrong
        // element shows at once.
        r.loader->Add(kBase + u"m/p" % QString::number(i) % u".png", Png(i * 3, 40 - i, QColor(i * 10, 0, 255 - i * 10)));
    }
    body += "<img id=bad src=\"bad.png\"><div id=later></div></body></html>";
    r.loader->Add(kBase + u"m/bad.png", "not a picture at all");
    r.loader->Add(kBase + u"m/late.png", Png(17, 13, Qt::red));
    r.loader->Add(kBase + u"m/p.html", body);
    r.loader->Add(kBase + u"n/q.html", "<html><body style=\"margin:0\"><img id=p1 src=\"../m/p5.png\"></body></html>");

    // Left before its pictures are laid out: the next page is whole all the same.
    r.browser.Navigate(kBase + u"m/p.html");
    // The request for the last picture shows that the page was read and its pictures are under way
    // when it is left.
    ASSERT_TRUE(WaitFor([&] { return r.loader->Requests().contains(kBase + u"m/p24.png"); }));
    ASSERT_TRUE(r.Load(kBase + u"n/q.html"));
    Element* only = r.browser.document()->getElementById(u"p1"_qs);
    // The next page uses picture 5 under the id p1, so it must be 15 x 35; a leftover from the
    // page before under that id would be 3 x 39.
    EXPECT_EQ(QSize(only->offsetWidth(), only->offsetHeight()), QSize(15, 35));

    ASSERT_TRUE(r.Load(kBase + u"m/p.html"));
    Document* doc = r.browser.document();
    const QImage shot = r.browser.RenderDocument(400);
    for (int i = 1; i <= 24; ++i) {
        Element* e = doc->getElementById(u"p" + QString::number(i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(QSize(e->offsetWidth(), e->offsetHeight()), QSize(i * 3, 40 - i)) << i;
        // One pixel inside the element's corner, so that both the place and the colour are
        // checked.
        EXPECT_EQ(shot.pixelColor(e->offsetLeft() + 1, e->offsetTop() + 1), QColor(i * 10, 0, 255 - i * 10)) << i;
    }
    EXPECT_EQ(doc->getElementById(u"bad"_qs)->offsetWidth(), 0);

    doc->getElementById(u"later"_qs)->setInnerHTML(u"<img id=late src=\"late.png\">"_qs);
    Element* late = nullptr;
    // The element is looked up again in each turn, and the wait ends only when the picture's own
    // width shows in the layout.
    ASSERT_TRUE(WaitFor([&] {
        late = r.browser.document()->getElementById(u"late"_qs);
        return late && late->offsetWidth() == 17;
    }));
    EXPECT_EQ(late->offsetHeight(), 13);
}

// A document kept after its browser has gone is laid out without it: what is written in
// then has nothing to fetch its pictures from, and the pictures it had stay.
TEST(WebBrowser, ADocumentKeptAfterItsBrowserHasGoneAsksItForNothing)
{
    // Declared outside the block, so that the document outlives the browser and the loader made
    // inside it.
    std::shared_ptr<Document> kept;
    {
        Recorded r;
        r.loader->Add(kBase + u"m/p.html", "<html><body style=\"margin:0\"><img id=a src=\"a.png\"><div id=d></div></body></html>");
        r.loader->Add(kBase + u"m/a.png", Png(21, 11));
        // Offered by the loader as well, so that its absence later comes from the browser being
        // gone and not from a missing picture.
        r.loader->Add(kBase + u"m/b.png", Png(9, 7));
        ASSERT_TRUE(r.Load(kBase + u"m/p.html"));
        kept = r.browser.documentPtr();
    }
    kept->getElementById(u"d"_qs)->setInnerHTML(u"<img id=b src=\"b.png\">"_qs);
    // Asking for the width lays the document out anew. The new picture stays without a size, while
    // the old one keeps its 21 pixels through that same layout.
    EXPECT_EQ(kept->getElementById(u"b"_qs)->offsetWidth(), 0);
    EXPECT_EQ(kept->getElementById(u"a"_qs)->offsetWidth(), 21);
}

TEST(WebBrowser, AnErrorIsReportedAndTheRequestRetried)
{
    Recorded r;
    const QString url = kBase + u"m/missing.html";
    // As the host does: the control's error page is never shown, the request is retried.
    r.cancelNavigation = [](const QString& u) { return u.startsWith(u"res://ieframe.dll/"); };
    r.browser.Navigate(url);
    // Waits for the browser to fall idle and not for a completion, because none comes when the
    // error page is cancelled.
    ASSERT_TRUE(WaitFor([&] { return !r.browser.Busy(); }));
    // The error is reported first, and only then is the control's own error page offered as a
    // navigation, with the failed address after the #. The download ends after that.
    EXPECT_EQ(r.events, QStringList({u"BeforeNavigate2 " + url, u"DownloadBegin"_qs,
                                     u"NavigateError " % url % u' ' % QString::number(INET_E_RESOURCE_NOT_FOUND),
                                     u"BeforeNavigate2 res://ieframe.dll/dnserror.htm#" % url % u" cancelled", u"DownloadComplete"_qs}));
    r.events.clear();
    // The same address now has content, so a plain second navigation must succeed and nothing of
    // the failure may stick to it.
    r.loader->Add(url, "<p>here now</p>");
    ASSERT_TRUE(r.Load(url));
    EXPECT_EQ(r.events.first(), u"BeforeNavigate2 " + url);
    EXPECT_EQ(r.events.last(), u"DocumentComplete " + url);
    EXPECT_EQ(r.browser.document()->body()->innerText(), u"here now"_qs);

    // An HTTP error with Cancel set: no error page is offered at all.
    r.events.clear();
    // The last argument is the HTTP status. The reply has a body, and still it counts as an error.
    r.loader->Add(kBase + u"gone.html", "gone", 404);
    r.cancelError = [](const QString&) { return true; };
    r.browser.Navigate(kBase + u"gone.html");
    ASSERT_TRUE(WaitFor([&] { return !r.browser.Busy(); }));
    EXPECT_TRUE(r.events.contains(u"NavigateError " % kBase % u"gone.html 404"));
    // Cancelling the error itself goes one step further than cancelling the error page: the
    // navigation to that page is not even begun.
    EXPECT_FALSE(r.events.join(u'|').contains(u"ieframe"_qs));
    EXPECT_EQ(r.browser.document()->body()->innerText(), u"here now"_qs); // the page stays
}

TEST(WebBrowser, StopAndRefresh)
{
    Recorded r;
    r.loader->Add(kBase + u"a.html", "<p>a</p>");
    r.browser.Navigate(kBase + u"a.html");
    // Stopped before the event loop has turned, so the reply has had no chance to arrive.
    r.browser.Stop();
    EXPECT_FALSE(r.browser.Busy());
    QCoreApplication::processEvents();
    // The turn before this would have delivered a reply that was still queued, but the stopped
    // page does not complete. The download that began is still closed by its end event.
    EXPECT_EQ(r.completes, 0);
    EXPECT_EQ(r.events.last(), u"DownloadComplete"_qs);
    ASSERT_TRUE(r.Load(kBase + u"a.html"));
    // Replaces the content at the same address, so that the text tells whether the refresh fetched
    // the page again.
    r.loader->Add(kBase + u"a.html", "<p>b</p>");
    r.events.clear();
    r.browser.Refresh();
    // Load would not do here, because it waits for a completion and a refresh fires none.
    ASSERT_TRUE(WaitFor([&] { return !r.browser.Busy(); }));
    EXPECT_EQ(r.browser.document()->body()->innerText(), u"b"_qs);
    // As the control did: a refresh fires no BeforeNavigate2 and no DocumentComplete.
    EXPECT_EQ(r.events, QStringList({u"DownloadBegin"_qs, u"DownloadComplete"_qs}));
}

TEST(WebBrowser, WritesIntoThePageRepaintItOncePerTurn)
{
    std::shared_ptr<Document> old;
    {
        Recorded r;
        r.loader->Add(kBase + u"a.html", "<p id='a'>a</p><p id='b'>b</p>");
        r.loader->Add(kBase + u"c.html", "<p>c</p>");
        ASSERT_TRUE(r.Load(kBase + u"a.html"));
        int paints = 0;
        r.browser.OnInvalidate = [&] { ++paints; };
        // Sets the count to zero first and runs two turns after that, so a repaint still queued
        // from earlier is counted, and the checks for no paint that follow would fail on it.
        auto settle = [&] {
            paints = 0;
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        settle();
        Document* doc = r.browser.document();
        doc->getElementById(u"a"_qs)->setInnerHTML(u"<b>new</b>"_qs);
        doc->getElementById(u"b"_qs)->style().setPixelWidth(40);
        EXPECT_EQ(paints, 0) << "the writes return before any painting";
        QCoreApplication::processEvents();
        // Two writes to two elements, one repaint: the first write queues it and the second joins
        // it.
        EXPECT_EQ(paints, 1);
        QCoreApplication::processEvents();
        // A further turn brings no second repaint for the same writes.
        EXPECT_EQ(paints, 1);
        // a fragment not in the page yet changes nothing that shows
        settle();
        // The element is created by the document but never inserted, so its text is not part of
        // what is shown.
        Element* made = doc->createElement(u"span"_qs);
        ASSERT_NE(made, nullptr);
        made->setInnerText(u"loose"_qs);
        QCoreApplication::processEvents();
        EXPECT_EQ(paints, 0);
        // a page that was replaced no longer reaches the browser
        old = r.browser.documentPtr();
        ASSERT_TRUE(r.Load(kBase + u"c.html"));
        settle();
        // The old document is still alive through this pointer and can be written to, but the
        // browser now shows another page and must not repaint for it.
        old->body()->setInnerText(u"gone"_qs);
        QCoreApplication::processEvents();
        EXPECT_EQ(paints, 0);
    }
    // nor when the browser itself has gone
    old->body()->setInnerText(u"after"_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(old->body()->innerText(), u"after"_qs);
}

// What the find bar, the memos and the anchors of a page do to it after it has loaded: each
// scroll or selection reaches the page window, which paints it anew.
TEST(WebBrowser, ScrollsAndSelectionsMadeInTheDocumentRepaintTheView)
{
    Recorded r;
    // Eighty lines between the first and the last paragraph make the page much taller than the 300
    // pixel view, so scrolling to either end moves it.
    QString page = u"<p id='top'>top</p>"_qs;
    for (int i = 0; i < 80; ++i)
        page += u"<p>line %1</p>"_qs.arg(i);
    page += u"<p id='end'>the needle</p>"_qs;
    r.loader->Add(kBase + u"long.html", page.toUtf8());
    ASSERT_TRUE(r.Load(kBase + u"long.html"));
    Document* doc = r.browser.document();
    int paints = 0;
    r.browser.OnInvalidate = [&] { ++paints; };
    // The range is found once and used by several cases; finding the text does not select it.
    std::unique_ptr<TextRange> found = doc->createTextRange();
    ASSERT_TRUE(found->findText(u"needle"_qs));
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a range selected", [&] { found->select(); }},
        {"a range scrolled into view", [&] { found->scrollIntoView(); }},
        {"an element scrolled into view", [&] { doc->getElementById(u"top"_qs)->scrollIntoView(); }},
        {"the page scrolled by its element", [&] { doc->body()->setScrollTop(120); }},
        {"the selection emptied", [&] {
             // Selects first and lets that repaint pass, so that the paint counted afterwards
             // belongs to the emptying alone.
             found->select();
             QCoreApplication::processEvents();
             paints = 0;
             doc->selection().empty();
         }},
    };
    for (const auto& c : cases) {
        // Runs what the case before left queued, so that its repaint is not counted for this one.
        QCoreApplication::processEvents();
        paints = 0;
        const QPoint scroll = doc->scrollPosition();
        const QString selected = doc->selection().createRange()->text();
        c.act();
        // Makes sure that the action did move the page or change the selection; otherwise a
        // missing repaint would prove nothing.
        EXPECT_TRUE(doc->scrollPosition() != scroll || doc->selection().createRange()->text() != selected) << c.what;
        QCoreApplication::processEvents();
        EXPECT_GE(paints, 1) << c.what;
    }
    // Nothing that shows changed: nothing to paint.
    QCoreApplication::processEvents();
    paints = 0;
    // Sets the position that the page already has.
    doc->body()->setScrollTop(doc->scrollPosition().y());
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, 0);
}

TEST(WebBrowser, HoverAndMouseEventsBubbleWithTheirSource)
{
    Recorded r;
    // The block has a fixed height of 100, so the growing text inside it does not push the next
    // paragraph away, and (3, 120) stays on that paragraph whether the hover rule applies or not.
    r.loader->Add(kBase + u"h.html", "<style>#s:hover { font-size: 40px }</style>"
                                     "<body style=\"margin:0; cursor: w-resize\"><div id=d style=\"height:100px\">"
                                     "<span id=s>hover me</span></div><p id=p style=\"margin:0;height:50px\">other</p></body>");
    ASSERT_TRUE(r.Load(kBase + u"h.html"));
    Document* doc = r.browser.document();
    QStringList seen;
    auto bind = [&](const char* id) {
        Element* e = doc->getElementById(QString::fromLatin1(id));
        for (const char* type : {"onmouseover", "onmouseout"})
            e->setEventHandler(QString::fromLatin1(type), [&seen](Element* current, Event& ev) {
                // Writes type:source@current. The source is the element the event began at, and
                // current is the one whose handler is running as the event moves up.
                seen << ev.type % u':' % ev.srcElement->id() % u'@' % current->id();
            });
    };
    bind("d");
    bind("s");
    Element* s = doc->getElementById(QStringLiteral("s"));
    const int heightBefore = s->offsetHeight();
    r.browser.Input({InputEvent::MouseMove, QPoint(s->offsetLeft() + 3, s->offsetTop() + 3), 0, 0});
    // The inner element's handler runs before the outer one's, and both name the inner one as the
    // source.
    EXPECT_EQ(seen, QStringList({u"mouseover:s@s"_qs, u"mouseover:s@d"_qs}));
    EXPECT_EQ(r.browser.HoverElement(), s);
    EXPECT_GT(s->offsetHeight(), heightBefore); // :hover applies
    // The text sets no cursor of its own and takes the body's.
    EXPECT_EQ(r.browser.Cursor(), u"w-resize"_qs);
    seen.clear();
    r.browser.Input({InputEvent::MouseMove, QPoint(3, 120), 0, 0});
    EXPECT_EQ(seen, QStringList({u"mouseout:s@s"_qs, u"mouseout:s@d"_qs}));
    EXPECT_EQ(r.browser.HoverElement()->id(), u"p"_qs);
    // Leaving undoes the hover rule, and the layout goes back with it.
    EXPECT_EQ(s->offsetHeight(), heightBefore);

    // A handler may stop the bubbling.
    seen.clear();
    // Takes the place of the handler bound to the inner element above. The outer one keeps its
    // own, which would add an entry if the event went on upwards.
    doc->getElementById(QStringLiteral("s"))->setEventHandler(QStringLiteral("onmouseover"), [&](Element*, Event& ev) {
        seen << QStringLiteral("stopped");
        ev.cancelBubble = true;
    });
    r.browser.Input({InputEvent::MouseMove, QPoint(s->offsetLeft() + 3, s->offsetTop() + 3), 0, 0});
    EXPECT_EQ(seen, QStringList({u"stopped"_qs}));
}

TEST(WebBrowser, ContextMenuAndHostFirst)
{
    Recorded r;
    r.loader->Add(kBase + u"c.html", "<body style=\"margin:0\"><a id=a href=\"next.html\">link text</a><p>plain</p></body>");
    ASSERT_TRUE(r.Load(kBase + u"c.html"));
    // A value that is neither null nor a real element, so a handler that never ran cannot pass for
    // one that was given no link. It is only compared and never followed.
    Element* got = reinterpret_cast<Element*>(1);
    r.browser.OnContextMenu = [&](QPoint, Element* link, bool&) { got = link; };
    r.browser.Input({InputEvent::ContextMenu, QPoint(3, 3), 2, 0});
    EXPECT_EQ(got, r.browser.document()->getElementById(QStringLiteral("a")));
    r.browser.Input({InputEvent::ContextMenu, QPoint(3, 40), 2, 0});
    // The point lies on the plain paragraph, where there is no link to hand over.
    EXPECT_EQ(got, nullptr);

    // The status line follows the link under the mouse.
    QStringList status;
    r.browser.OnStatusTextChange = [&](const QString& t) { status << t; };
    r.browser.Input({InputEvent::MouseMove, QPoint(3, 3), 0, 0});
    r.browser.Input({InputEvent::MouseMove, QPoint(3, 40), 0, 0});
    // Two messages: the full address on entering the link and an empty text on leaving it.
    EXPECT_EQ(status, QStringList({kBase + u"next.html", QString()}));

    // The host sees input first and can keep it from the page.
    r.browser.OnMessage = [](const InputEvent& ev, bool& cancel) { cancel = ev.kind == InputEvent::MouseUp; };
    r.events.clear();
    // The host keeps only the release from the page, so the press arrives but no click comes of
    // it.
    r.Click(QPoint(3, 3));
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.events.isEmpty());
    r.browser.OnMessage = nullptr;
    r.Click(QPoint(3, 3));
    ASSERT_FALSE(r.events.isEmpty());
    // With the host's handler taken away, the same click goes through and is offered as a
    // navigation.
    EXPECT_EQ(r.events.first(), u"BeforeNavigate2 " % kBase % u"next.html");
}

TEST(WebBrowser, MouseSelectionIsMadeCopiedAndPainted)
{
    Recorded r;
    r.loader->Add(kBase + u"s.html", "<body style=\"margin:0; font: 20px 'DejaVu Sans'\"><p id=p style=\"margin:0\">select these words</p></body>");
    ASSERT_TRUE(r.Load(kBase + u"s.html"));
    Element* p = r.browser.document()->getElementById(QStringLiteral("p"));
    // The middle of the line, so that the drag stays inside the text whatever height the font
    // gives it.
    const int y = p->offsetTop() + p->offsetHeight() / 2;
    QImage before(400, 300, QImage::Format_RGB32);
    {
        QPainter painter(&before);
        r.browser.Paint(&painter, QRect(0, 0, 400, 300));
    }
    r.browser.Input({InputEvent::MouseDown, QPoint(1, y), 1, 1});
    // A move with the button still held is what extends the selection.
    r.browser.Input({InputEvent::MouseMove, QPoint(300, y), 0, 1});
    r.browser.Input({InputEvent::MouseUp, QPoint(300, y), 1, 0});
    EXPECT_EQ(r.browser.document()->selection().type(), u"Text"_qs);
    // Only the beginning is compared, because which letter lies at x = 300 depends on the widths
    // of the font's letters.
    EXPECT_TRUE(r.browser.SelectionText().startsWith(u"select these"_qs));
    QImage after(400, 300, QImage::Format_RGB32);
    {
        QPainter painter(&after);
        r.browser.Paint(&painter, QRect(0, 0, 400, 300));
    }
    EXPECT_NE(before.pixel(5, y), after.pixel(5, y)); // the selection is painted
    // A point far below the text must not change, so the difference above comes from the selection
    // and not from a page painted differently as a whole.
    EXPECT_EQ(before.pixel(5, 250), after.pixel(5, 250));
    EXPECT_TRUE(r.browser.CopySelection());
    r.browser.ClearSelection();
    // Cleared first, so that the text selected next can only come from the key.
    EXPECT_EQ(r.browser.SelectionText(), QString());
    r.browser.Input({InputEvent::KeyDown, QPoint(), 0, 0, Qt::Key_A, Qt::ControlModifier});
    EXPECT_EQ(r.browser.SelectionText(), u"select these words"_qs);

    // A double click chooses the word under the pointer, as in a browser.
    web::TextRange word(r.browser.document());
    // The word's place is taken from the layout, which keeps the click right whatever width the
    // font has.
    ASSERT_TRUE(word.findText(u"these"_qs));
    const QPoint at = word.boundingRect().center();
    // A double click arrives as a press, a release, the double click in place of the second press,
    // and another release.
    r.browser.Input({InputEvent::MouseDown, at, 1, 1});
    r.browser.Input({InputEvent::MouseUp, at, 1, 0});
    r.browser.Input({InputEvent::DoubleClick, at, 1, 1});
    r.browser.Input({InputEvent::MouseUp, at, 1, 0});
    EXPECT_EQ(r.browser.SelectionText(), u"these"_qs);
}

TEST(WebBrowser, OpticalZoomLaysOutWiderPaintsScaledAndKeepsGeometry)
{
    Recorded r;
    r.loader->Add(kBase + u"z.html", "<body style=\"margin:0\"><div id=box style=\"width:50px;height:20px;background:#ff0000\"></div>"
                                     "<div id=auto style=\"height:10px\"></div><div style=\"height:2000px\"></div></body>");
    ASSERT_TRUE(r.Load(kBase + u"z.html"));
    Document* d = r.browser.document();
    Element* box = d->getElementById(QStringLiteral("box"));
    Element* wide = d->getElementById(QStringLiteral("auto"));
    // The layout width is 400 * 100 / zoom in whole numbers, so 150 % gives 266 from 266.67. The
    // window points are chosen to divide evenly: (99, 60) at 150 % is (66, 40).
    const struct {
        int zoom;
        int layoutWidth;
        QPoint window, doc;
    } cases[] = {
        {100, 400, QPoint(100, 60), QPoint(100, 60)},
        {200, 200, QPoint(100, 60), QPoint(50, 30)},
        {50, 800, QPoint(100, 60), QPoint(200, 120)},
        {150, 266, QPoint(99, 60), QPoint(66, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        r.browser.SetOpticalZoom(c.zoom);
        EXPECT_EQ(d->viewport().width(), c.layoutWidth);
        // A block without a width fills the layout width, so it shows that the page was laid out
        // again for the zoom. The fixed box next to it keeps its 50.
        EXPECT_EQ(wide->offsetWidth(), c.layoutWidth);
        EXPECT_EQ(box->offsetWidth(), 50); // geometry stays in document pixels
        EXPECT_EQ(r.browser.WindowToDocument(c.window), c.doc);
        // The visible height shrinks as the zoom grows: 300 * 100 / 200 = 150 document pixels at
        // 200 %.
        EXPECT_EQ(d->documentElement()->clientHeight(), 300 * 100 / c.zoom);
    }
    r.browser.SetOpticalZoom(200);
    // Scrolling is in document pixels, so the window's top edge is now at document row 10.
    r.browser.ScrollTo(0, 10);
    EXPECT_EQ(r.browser.WindowToDocument(QPoint(0, 0)), QPoint(0, 10));
    // The scroll is taken off before scaling: x = 50 * 2 = 100 and y = (20 - 10) * 2 = 20.
    EXPECT_EQ(r.browser.DocumentToWindow(QPoint(50, 20)), QPoint(100, 20));
    r.browser.ScrollTo(0, 0);
    QImage img(400, 300, QImage::Format_RGB32);
    {
        QPainter painter(&img);
        r.browser.Paint(&painter, QRect(0, 0, 400, 300));
    }
    // Three points around the corner of the scaled box: one inside it, one five pixels past its
    // right edge and one five pixels below it.
    EXPECT_EQ(QColor(img.pixel(95, 35)), QColor(Qt::red));   // 50 x 20 shown as 100 x 40
    EXPECT_EQ(QColor(img.pixel(105, 35)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(95, 45)), QColor(Qt::white));
}

TEST(WebBrowser, NetworkLoaderRefusesOtherHosts)
{
    EXPECT_TRUE(NetworkLoader::IsAllowed(QStringLiteral("http://127.0.0.1:8080/x.html")));
    // Each entry departs in one way from plain http to the numeric loopback address: another host,
    // another scheme, the host given by name, a user part, or a longer host name that merely
    // begins with the address.
    for (const char* url : {"http://example.com/", "https://127.0.0.1/", "http://localhost/", "file:///etc/passwd",
                            "http://user@127.0.0.1/", "http://127.0.0.1.evil.com/", "ftp://127.0.0.1/"})
        EXPECT_FALSE(NetworkLoader::IsAllowed(QString::fromLatin1(url))) << url;
    NetworkLoader loader;
    bool done = false;
    LoadReply got;
    // An address that is refused is still answered, through the event loop and with status 0, so a
    // caller has one way to handle a failure.
    loader.Start(QStringLiteral("http://example.com/"), [&](const LoadReply& r) { got = r; done = true; });
    EXPECT_FALSE(done); // never inside Start
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(got.status, 0);
}

TEST(WebBrowser, ALinkForAnotherWindowAsksForIt)
{
    Recorded r;
    r.loader->Add(kBase + u"w.html", "<body style=\"margin:0\"><a href=\"other.html\" target=\"_blank\">new</a></body>");
    r.loader->Add(kBase + u"other.html", "<p>other</p>");
    ASSERT_TRUE(r.Load(kBase + u"w.html"));
    Recorded second;
    // Shares the first browser's loader, so that the linked page can be found from the second one
    // too.
    second.browser.SetLoader(r.loader);
    int asked = 0;
    // The first request is cancelled; the second one gets another browser to show the page in.
    r.browser.OnNewWindow2 = [&](WebBrowser*& disp, bool& cancel) {
        ++asked;
        if (asked == 1)
            cancel = true;
        else
            disp = &second.browser;
    };
    r.events.clear();
    r.Click(QPoint(3, 3));
    // The host is asked during the click itself, with no turn of the event loop needed.
    EXPECT_EQ(asked, 1);
    r.Click(QPoint(3, 3));
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(WaitFor([&] { return second.completes == 1; }));
    EXPECT_EQ(second.browser.LocationURL(), kBase + u"other.html");
    EXPECT_EQ(r.browser.LocationURL(), kBase + u"w.html");
    // Neither the cancelled link nor the one that was handed on leaves an event in the first
    // browser, which also stays at its own page.
    EXPECT_TRUE(r.events.isEmpty());
}

TEST(WebBrowser, NetworkLoaderFetchesFromTheLocalServerAndRefusesRedirectsAway)
{
    // A tiny server on 127.0.0.1: /page answers, /away redirects to another host, /local
    // redirects to itself.
    QTcpServer server;
    // No port is named, so the system picks a free one, which is read back for the address below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString base = u"http://127.0.0.1:" % QString::number(server.serverPort());
    QStringList asked;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, base] {
            const QByteArray req = s->readAll();
            // Takes the path out of the request line: it starts after the four characters of "GET
            // " and runs to the next space. In "GET /page HTTP/1.1" that space is at 9, which
            // gives five characters, /page.
            const QByteArray path = req.mid(4, req.indexOf(' ', 4) - 4);
            asked << QString::fromLatin1(path);
            QByteArray reply;
            if (path == "/page")
                reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            else if (path == "/away")
                reply = "HTTP/1.1 302 Found\r\nLocation: http://203.0.113.9/x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            else
                reply = "HTTP/1.1 302 Found\r\nLocation: " + base.toLatin1() + "/page\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            s->write(reply);
            s->disconnectFromHost();
        });
    });
    NetworkLoader loader(5000);
    // Starts a request and pumps events until its reply has come; the server answers from the same
    // loop.
    auto fetch = [&](const QString& path) {
        LoadReply got;
        bool done = false;
        loader.Start(base + path, [&](const LoadReply& r) { got = r; done = true; });
        EXPECT_TRUE(WaitFor([&] { return done; }));
        return got;
    };
    LoadReply page = fetch(QStringLiteral("/page"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.data, QByteArray("hello"));
    LoadReply local = fetch(QStringLiteral("/local"));
    // The redirect within the same host is followed, and the caller sees only the final answer.
    EXPECT_EQ(local.status, 200);
    EXPECT_EQ(local.data, QByteArray("hello"));
    LoadReply away = fetch(QStringLiteral("/away"));
    // The redirect to another host gives neither a success nor any data.
    EXPECT_NE(away.status, 200);
    EXPECT_TRUE(away.data.isEmpty());
}

namespace {

// A server on 127.0.0.1 that answers each path with what the test gives, in pieces
// when asked, and holds the paths under /held/ until that many requests are open.
class CannedServer {
public:
    // An answer as raw bytes, so that a test can cut it at any place or break its form. No pieces
    // and no closing means that the server stays silent.
    struct Answer {
        QList<QByteArray> pieces; // written one turn of the event loop apart
        bool close = true;        // closes after the last piece
    };
    QHash<QByteArray, Answer> answers;
    // How many requests must be open under /held/ before any of them is answered.
    int holdUntil = 0;
    QHash<QByteArray, int> asked; // requests by path

    CannedServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several connections, so the loop takes those that are
            // waiting.
            while (QTcpSocket* s = server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Take(s); });
        });
    }
    QString Base() const { return u"http://127.0.0.1:" + QString::number(server.serverPort()); }

private:
    void Take(QTcpSocket* s)
    {
        // A request may arrive in parts, so what was read is kept per socket until the blank line
        // that ends the head.
        QByteArray& got = heads[s];
        got += s->readAll();
        if (!got.contains("\r\n\r\n"))
            return;
        const QByteArray target = got.mid(4, got.indexOf(' ', 4) - 4);
        // got refers into the table, so the target is copied out before the entry is removed.
        heads.remove(s);
        ++asked[target];
        if (target.startsWith("/held/")) {
            held << s;
            // Once enough are open, all of them are answered together. A loader that opened fewer
            // at a time would wait here for good.
            if (held.size() >= holdUntil)
                for (QTcpSocket* h : std::as_const(held))
                    Write(h, {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, true});
            return;
        }
        // Sends the target back as the body, without a length, so the end of the answer is the
        // closing of the connection. A path that is not known here gets no answer at all.
        if (target.startsWith("/echo"))
            Write(s, {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + target}, true});
        else if (answers.contains(target))
            Write(s, answers.value(target));
    }
    // Writes the first piece and comes back after 5 ms with the rest, on its own copy of the
    // answer. With no pieces left it closes the connection or leaves it open, as the answer says.
    void Write(QTcpSocket* s, Answer a)
    {
        if (a.pieces.isEmpty()) {
            if (a.close)
                s->disconnectFromHost();
            return;
        }
        s->write(a.pieces.takeFirst());
        // Sends the piece off now, so that it is not joined with the next one in the socket's
        // buffer.
        s->flush();
        // The socket is the timer's context, so a socket that is deleted in the meantime is not
        // written to.
        QTimer::singleShot(5, s, [this, s, a] { Write(s, a); });
    }
    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> heads;
    QList<QTcpSocket*> held;
};

// Fetches one address and returns its reply, pumping events meanwhile; on a timeout of the wait it
// fails the test and returns an empty reply.
LoadReply FetchNow(NetworkLoader& loader, const QString& url)
{
    LoadReply got;
    bool done = false;
    loader.Start(url, [&](const LoadReply& r) {
        got = r;
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; })) << qPrintable(url);
    return got;
}

} // namespace

TEST(WebBrowser, NetworkLoaderTakesWholeAnswersOnlyInEachFormOfTheirEnd)
{
    CannedServer server;
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // The server does not close, so the loader has to find the end from the length alone.
    server.answers.insert("/length", {{ok + "Content-Length: 5\r\n\r\nhello"}, false}); // left open
    // The pieces break inside a header's name and inside the body; the length of 11 is that of
    // "hello world".
    server.answers.insert("/pieces", {{ok + "Content-Len", "gth: 11\r\n\r\nhel", "lo world"}, false});
    // The first chunk of 5 is cut after three letters. The second has an extension after its size
    // of 6, which must be skipped, and the chunk of size 0 ends the answer while the connection
    // stays open.
    server.answers.insert("/chunked", {{ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;x=y\r\n world\r\n0\r\n\r\n"}, false});
    // Neither a length nor chunks, so the closing of the connection is the regular end and not a
    // fault.
    server.answers.insert("/closed", {{"HTTP/1.0 200 OK\r\n\r\nuntil the ", "end"}, true});
    // The interim answer comes first and must be passed over, so that the status is 200 and not
    // 100.
    server.answers.insert("/continue", {{"HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi"}, true});
    // Five bytes of the ten that were promised: a body that ends too early is not handed on in
    // part.
    server.answers.insert("/short", {{ok + "Content-Length: 10\r\n\r\nhello"}, true});
    server.answers.insert("/chunkcut", {{ok + "Transfer-Encoding: chunked\r\n\r\n9\r\nhello"}, true});
    server.answers.insert("/garbage", {{"SMTP ready\r\n\r\n"}, true});
    server.answers.insert("/missing", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, true});
    server.answers.insert("/silent", {{}, false});
    struct Case {
        const char* path;
        int status;
        QByteArray data;
    } cases[] = {
        {"/length", 200, "hello"},
        {"/pieces", 200, "hello world"},
        {"/chunked", 200, "hello world"},
        {"/closed", 200, "until the end"},
        {"/continue", 200, "hi"},
        {"/echo?a=1&b=%202", 200, "/echo?a=1&b=%202"},
        {"/missing", 404, "gone"},
        // cut short, broken or silent: no answer
        {"/short", 0, ""},
        {"/chunkcut", 0, ""},
        {"/garbage", 0, ""},
        {"/silent", 0, ""},
    };
    // A short time limit, since the silent case ends only when it runs out.
    NetworkLoader loader(400);
    for (const Case& c : cases) {
        const LoadReply r = FetchNow(loader, server.Base() + QString::fromLatin1(c.path));
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.data, c.data) << c.path;
    }
    // Nobody listening.
    QTcpServer gone;
    // Listens only to learn a port that is free, then closes it, so that a connection to it is
    // refused.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const QString closedPort = u"http://127.0.0.1:" % QString::number(gone.serverPort()) % u"/x";
    gone.close();
    EXPECT_EQ(FetchNow(loader, closedPort).status, 0);
}

TEST(WebBrowser, NetworkLoaderAsksForEverythingAtOnceAndDropsWhatIsCancelled)
{
    CannedServer server;
    // Ten requests are started and one is cancelled, so nine is the most that can stay open.
    server.holdUntil = 9;
    NetworkLoader loader;
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
        const int id = loader.Start(server.Base() + u"/held/" + QString::number(i), [&](const LoadReply& r) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.data, QByteArray("ok"));
            ++answered;
        });
        // Cancelled from inside the loop, while the requests after it are still to be started.
        if (i == 3)
            loader.Cancel(id);
    }
    // The server answers only once nine requests are open at the same time.
    ASSERT_TRUE(WaitFor([&] { return answered == 9; }));
    // One more turn, in which an answer to the cancelled request would still raise the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 9);
}


TEST(WebBrowser, NetworkLoaderTakesAnswersInManySmallPiecesLargeOnesAndEndsThatComeEarly)
{
    CannedServer server;
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    QByteArray chunked = head;
    QByteArray expected;
    for (int i = 0; i < 12; ++i) {
        const QByteArray part = "part" + QByteArray::number(i) + ' ';
        // A chunk's size is written in hexadecimal: "part0 " has 6 bytes, and from part10 on it is
        // 7.
        chunked += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        expected += part;
    }
    chunked += "0\r\n\r\n";
    // Every few bytes a piece of its own, each read as it comes.
    QList<QByteArray> pieces;
    // Three bytes at a time cut through header names, chunk sizes and line ends alike. The 186
    // bytes make 62 pieces, which at 5 ms apart take about a third of a second, well inside the
    // loader's limit.
    for (qsizetype i = 0; i < chunked.size(); i += 3)
        pieces << chunked.mid(i, 3);
    server.answers.insert("/pieces", {pieces, false});
    QByteArray big(5 * 1024 * 1024 + 17, '\0');
    // The letters run with a period of 26, so a block that is lost or out of place shifts the
    // pattern unless its size is a multiple of that.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('A' + i % 26);
    server.answers.insert("/large", {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(big.size()) + "\r\n\r\n" + big}, true});
    server.answers.insert("/closed", {{}, true});                          // closed before any answer
    server.answers.insert("/halfhead", {{"HTTP/1.1 200 OK\r\nContent-"}, true}); // closed inside the head
    NetworkLoader loader(2000);
    const LoadReply p = FetchNow(loader, server.Base() + u"/pieces");
    EXPECT_EQ(p.status, 200);
    EXPECT_EQ(p.data, expected);
    const LoadReply l = FetchNow(loader, server.Base() + u"/large");
    EXPECT_EQ(l.status, 200);
    EXPECT_EQ(l.data.size(), big.size());
    // Compared as a truth value, so that a failure does not print five megabytes.
    EXPECT_TRUE(l.data == big);
    for (const char* path : {"/closed", "/halfhead"}) {
        const LoadReply r = FetchNow(loader, server.Base() + QString::fromLatin1(path));
        EXPECT_EQ(r.status, 0) << path;
        EXPECT_TRUE(r.data.isEmpty()) << path;
    }
}

TEST(WebBrowser, NetworkLoaderSendsTheRequestInsideStart)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    NetworkLoader loader(5000);
    bool done = false;
    loader.Start(u"http://127.0.0.1:" % QString::number(server.serverPort()) % u"/now?x=1",
                 [&](const LoadReply&) { done = true; });
    // No turn of the event loop since: the request is on its way all the same.
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* s = server.nextPendingConnection();
    ASSERT_NE(s, nullptr);
    QByteArray request;
    QDeadlineTimer deadline(5000);
    // Reads until the blank line after the head, in steps of at most 100 ms, and gives up when no
    // data comes within one.
    while (!request.contains("\r\n\r\n") && !deadline.hasExpired() && s->waitForReadyRead(100))
        request += s->readAll();
    EXPECT_TRUE(request.startsWith("GET /now?x=1 HTTP/1.1\r\n")) << request.constData();
    EXPECT_TRUE(request.contains(QByteArray("\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort()) + "\r\n")));
    EXPECT_TRUE(request.contains("\r\nConnection: close\r\n"));
    // The server has not answered yet, so nothing can have been reported.
    EXPECT_FALSE(done);
    s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    s->waitForBytesWritten(1000);
    // The event loop runs only from here on, and the reply is handed over in it.
    EXPECT_TRUE(WaitFor([&] { return done; }));
}

TEST(WebBrowser, NetworkLoaderDropsWhatIsCancelledWhileConnectingOrWaiting)
{
    CannedServer server;
    server.answers.insert("/silent", {{}, false});
    NetworkLoader loader(5000);
    int answered = 0;
    auto count = [&](const LoadReply&) { ++answered; };
    // Cancelled at once, on its way, and on a port that refuses: none is answered.
    loader.Cancel(loader.Start(server.Base() + u"/silent", count));
    // This one is left open until the server has read a request, so that it is cancelled while the
    // loader waits for an answer.
    const int waiting = loader.Start(server.Base() + u"/silent", count);
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const QString refused = u"http://127.0.0.1:" % QString::number(gone.serverPort()) % u"/x";
    gone.close();
    loader.Cancel(loader.Start(refused, count));
    // At least one and not exactly one: the request cancelled at once may or may not have reached
    // the server.
    ASSERT_TRUE(WaitFor([&] { return server.asked.value("/silent") >= 1; }));
    loader.Cancel(waiting);
    // What still answers is not held up by them.
    EXPECT_EQ(FetchNow(loader, server.Base() + u"/echo-after").status, 200);
    EXPECT_EQ(answered, 0);
    // The same port, not cancelled this time: the failure is reported, so the silence above came
    // from the cancelling.
    EXPECT_EQ(FetchNow(loader, refused).status, 0);
}

TEST(WebBrowser, NetworkLoaderFetchesAheadOnceAndForgetsWhatNobodyAskedFor)
{
    CannedServer server;
    NetworkLoader loader(5000);
    loader.Prefetch(QStringLiteral("http://example.com/x")); // another host: nothing
    // Taken over while on its way, and after it came: one request each.
    loader.Prefetch(server.Base() + u"/echo-a");
    // Asked for right after the prefetch, before any turn of the event loop, so the request is
    // taken over while it is still open.
    EXPECT_EQ(FetchNow(loader, server.Base() + u"/echo-a").data, QByteArray("/echo-a"));
    loader.Prefetch(server.Base() + u"/echo-b");
    // The server has seen the request; the turns after this give its answer time to reach the
    // loader before anybody asks for it.
    ASSERT_TRUE(WaitFor([&] { return server.asked.value("/echo-b") == 1; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const LoadReply b = FetchNow(loader, server.Base() + u"/echo-b");
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(b.data, QByteArray("/echo-b"));
    EXPECT_EQ(b.url, server.Base() + u"/echo-b");
    // A count of one each shows that the fetch used the prefetched request and did not send its
    // own.
    EXPECT_EQ(server.asked.value("/echo-a"), 1);
    EXPECT_EQ(server.asked.value("/echo-b"), 1);
    // Asked again: a new request, and nothing is handed on by itself.
    EXPECT_EQ(FetchNow(loader, server.Base() + u"/echo-b").status, 200);
    // What was fetched ahead is handed out once. The second fetch goes to the server, so a page
    // asked for again is not stale.
    EXPECT_EQ(server.asked.value("/echo-b"), 2);
    loader.Prefetch(server.Base() + u"/echo-c");
    loader.ForgetPrefetches();
    EXPECT_EQ(FetchNow(loader, server.Base() + u"/echo-c").data, QByteArray("/echo-c"));
    // The forgotten prefetch may have reached the server before it was dropped, so one request or
    // two are both right.
    EXPECT_LE(server.asked.value("/echo-c"), 2);
}

namespace {

// A memory loader that notes what it is told to fetch ahead.
struct AheadLoader : MemoryLoader {
    QStringList ahead;
    int forgotten = 0;
    // Only notes the address and fetches nothing, so the list of requests holds just what the
    // browser asked for in earnest.
    void Prefetch(const QString& url) override { ahead << url; }
    void ForgetPrefetches() override { ++forgotten; }
};

} // namespace

TEST(WebBrowser, WhatAPageNamesIsFetchedAheadAndAskedForInItsOrder)
{
    Recorded r;
    auto loader = std::make_shared<AheadLoader>();
    // Takes the place of the loader that Recorded set up, so pages have to be added to this one.
    r.browser.SetLoader(loader);
    loader->Add(kBase + u"m/s.css", "p{color:red}");
    loader->Add(kBase + u"img/a.png", Png(4, 4));
    loader->Add(kBase + u"img/b.png", Png(4, 4));
    loader->Add(kBase + u"m/p.html",
                "<!DOCTYPE html><html><head><title>an <img src='/img/t.png'> in the title</title>"
                "<LINK REL='alternate Stylesheet' href=s.css><link rel=icon href=i.ico></head>"
                "<body><p title=\"<img src='/img/q.png'>\">x<img alt=a src=\"../img/a.png\"></p>"
                "<input type=IMAGE src=/img/b.png><img src=''></body></html>");
    ASSERT_TRUE(r.Load(kBase + u"m/p.html"));
    // The sheet counts in spite of its capitals and the word alternate, and so does the image
    // button. The icon, the empty source and the tags that stand in the title or inside an
    // attribute are not named.
    const QStringList named{kBase + u"m/s.css", kBase + u"img/a.png", kBase + u"img/b.png"};
    EXPECT_EQ(loader->ahead, named);
    // The page itself comes first and then its resources in the order of the markup, each once,
    // although they were announced ahead.
    EXPECT_EQ(loader->Requests(), QStringList{kBase + u"m/p.html"} + named);
    EXPECT_GE(loader->forgotten, 1);

    // Markup that a plain reading could take otherwise: the parsed page names them alone.
    for (const char* page : {"<html><body><!-- <img src='c.png'> --><img src='a.png'></body></html>",
                             "<html><head><base href='/img/'></head><body><img src='a.png'></body></html>",
                             "<html><body><script>var s = '<img src=\"x.png\">';</script></body></html>",
                             "<html><body><img src='a.png?x=1&amp;y=2'></body></html>"}) {
        // Cleared for each page, so that an address left from the one before cannot count for this
        // one.
        loader->ahead.clear();
        loader->Add(kBase + u"img/p.html", page);
        ASSERT_TRUE(r.Load(kBase + u"img/p.html"));
        // A comment, a base address, a script and an escaped character each leave the list empty:
        // nothing is fetched ahead that a plain reading of the text might get wrong.
        EXPECT_TRUE(loader->ahead.isEmpty()) << page;
    }
}
