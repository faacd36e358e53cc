/*
 * Draws loaded pages through DrawPage and checks the recorded text, clip region and measures
 * against the boxes the document itself reports. A test loads a page, sets zoom or host handlers,
 * draws, and then reads OstLastPageInfo, which describes the latest drawing and so has to be read
 * or copied before the next one. The drawing tests cover the visible area, the whole page, and the
 * two handlers by which a host changes the size or does the drawing. The last test draws nothing:
 * it checks the element rectangles and the unit conversion on a page built for their special
 * cases.
 */
#include "BrowserFixture.h"

#include "OstWebBrowserPageDraw.h"

#include <QRegion>

namespace {

class PageDrawTest : public BrowserFixture {
protected:
    // The box is built from left, top, width and height, so its width() equals the record's width;
    // QRect's right() is one less than left plus width.
    struct Text {
        QString text;
        QRect bounds;
    };
    // Keeps only the text output records, in drawing order. Trimming drops the blanks recorded
    // with a word, so that Find can compare whole strings.
    static QList<Text> Texts(const TOstMetaFile& mf)
    {
        QList<Text> out;
        for (const vcl::TMetaRecord& r : mf.Records())
            if (r.Type == vcl::EMR_EXTTEXTOUTW)
                out << Text{r.Text.trimmed(), QRect(r.Bounds.Left, r.Bounds.Top, r.Bounds.Width(), r.Bounds.Height())};
        return out;
    }
    // Matches the full text of a record, so a word is found only if it was recorded on its own.
    // The result points into the list passed in: keep that list alive, and expect null for a word
    // that was not drawn.
    static const Text* Find(const QList<Text>& texts, const QString& word)
    {
        for (const Text& t : texts)
            if (t.text == word)
                return &t;
        return nullptr;
    }
    web::Element* ById(const char* id) { return browser->HTMLDocument()->FindElementById(QString::fromLatin1(id)); }
};

// The 900 px block pushes the last paragraph out of the view, so "below" tells a whole-page
// drawing from a visible one. The bold element gives "memo" a box of its own to compare with, and
// the 8 px margin is what BodyLeft is checked against.
const QByteArray kPage = "<html><body style=\"margin:8px; font: 16px 'DejaVu Sans'\">"
                         "<p id='top' style='margin:0'>first <b id='w'>memo</b> words</p>"
                         "<div style='height:900px'></div><p id='low' style='margin:0'>far below</p></body></html>";

} // namespace

TEST_F(PageDrawTest, TheVisibleAreaIsDrawnAtTheClientSizeWithItsWordsAtTheirBoxes)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("p.html"), kPage));
    for (int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        browser->SetZoomScale(zoom);
        // The zoom keeps the view's middle; the drawing is looked at from the page's top.
        ASSERT_TRUE(browser->ScrollTo(0, 0));
        // A new metafile for each zoom, so the records searched below come from this pass alone.
        TOstMetaFile mf;
        ASSERT_TRUE(DrawPage(browser, &mf, false));
        const TOstWebBrowserPageInfo& info = OstLastPageInfo();
        // Right and Bottom of this rectangle hold the client width and height, not edges, so they
        // are compared with sizes directly.
        const vcl::TRect client = browser->GetScrollRect();
        EXPECT_EQ(info.WholePage, 0);
        EXPECT_EQ(info.ClientWidth, client.Right);
        EXPECT_EQ(info.ClientHeight, client.Bottom);
        EXPECT_EQ(info.FinalSize, (vcl::TPoint{client.Right, client.Bottom}));
        EXPECT_EQ(mf.GetWidth(), client.Right);
        EXPECT_EQ(mf.GetHeight(), client.Bottom);
        // PageSize belongs to the whole-page calculation and stays zero here.
        EXPECT_EQ(info.PageSize, vcl::TPoint{});
        EXPECT_EQ(info.SetExtent, info.ContentExtent);
        // In this mode ContentPixels is expected in HIMETRIC, 2540 to the inch; the whole-page
        // test expects pixels in the same field.
        EXPECT_EQ(info.ContentPixels, OstPixelsToHiMetric(vcl::TPoint{client.Right, client.Bottom}));
        EXPECT_EQ(info.LogPixelsX, 96);
        // The body box follows the zoom.
        EXPECT_EQ(info.BodyLeft, 8 * zoom / 100);
        // Drawn at document pixels: the word sits on its box whatever the zoom.
        const QList<Text> texts = Texts(mf);
        const Text* memo = Find(texts, QStringLiteral("memo"));
        ASSERT_NE(memo, nullptr);
        // Client rectangles count from the top of the view, which matches the drawing's origin
        // only because the page was scrolled to 0. The few pixels of tolerance allow for the
        // difference between a glyph's bounds and its layout box.
        const QRect box = ById("w")->getClientRects().first();
        EXPECT_LE(std::abs(memo->bounds.left() - box.left()), 2);
        EXPECT_LE(std::abs(memo->bounds.top() - box.top()), 4);
        EXPECT_LE(std::abs(memo->bounds.width() - box.width()), 3);
        EXPECT_EQ(Find(texts, QStringLiteral("below")), nullptr);
        // Clipped three pixels inside each edge.
        bool clipped = false;
        // All records are searched, since the position of the clip record is not part of the rule.
        // A client width of 400 gives a region 394 wide, from 3 to 396, which leaves three pixels
        // on both sides.
        for (const vcl::TMetaRecord& r : mf.Records())
            if (r.Type == vcl::EMR_EXTSELECTCLIPRGN && r.Region.boundingRect() == QRect(3, 3, client.Right - 6, client.Bottom - 6))
                clipped = true;
        EXPECT_TRUE(clipped);
    }
}

TEST_F(PageDrawTest, TheWholePageHasEveryWordAndItsMeasures)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("p.html"), kPage));
    for (int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        browser->SetZoomScale(zoom);
        TOstMetaFile mf;
        ASSERT_TRUE(DrawPage(browser, &mf, true));
        // A copy, unlike a reference, keeps these measures whatever is drawn later.
        const TOstWebBrowserPageInfo info = OstLastPageInfo();
        web::Element* body = browser->HTMLDocument()->GetBody();
        EXPECT_EQ(info.WholePage, 1);
        EXPECT_EQ(info.BodyHeight, body->offsetHeight() * zoom / 100);
        const QSize view = browser->Browser().ViewSize();
        EXPECT_EQ(info.ContentExtent, OstPixelsToHiMetric(vcl::TPoint{view.width(), view.height()}));
        // ContentPixels has gone through HIMETRIC and back, so it may differ from the view size by
        // rounding; the expected value takes the same way.
        EXPECT_EQ(info.ContentPixels, OstHiMetricToPixels(info.ContentExtent));
        // The extra height follows the zoom too: 5 at 100 %, 10 at 200 %. It is added once, while
        // the body's left and top offsets count twice, for both sides.
        const int m = 5 * zoom / 100;
        const int bodyW = 2 * info.BodyLeft + info.BodyWidth;
        // The view's height is the lower bound, so that a short page still fills the view.
        const int bodyH = std::max(m + 2 * info.BodyTop + info.BodyHeight, info.ContentPixels.Y);
        const int w = info.ContentPixels.X;
        // The page is fitted to the view's width and its height scaled by the same factor. With w
        // 400 and bodyW 800, a bodyH of 2000 becomes 1000.
        EXPECT_EQ(info.PageSize, (vcl::TPoint{w, int(std::lround(double(bodyH) * w / bodyW))}));
        EXPECT_EQ(info.DrawSize, info.PageSize);
        EXPECT_EQ(info.FinalSize, OstHiMetricToPixels(info.NewExtent));
        EXPECT_EQ(mf.GetHeight(), info.FinalSize.Y);
        EXPECT_GE(info.FinalSize.Y, info.BodyHeight);
        // Every word, at its box times the zoom.
        const QList<Text> texts = Texts(mf);
        const Text* below = Find(texts, QStringLiteral("below"));
        ASSERT_NE(below, nullptr);
        // offsetTop does not include the zoom but the drawing does, hence the factor. The
        // tolerance grows with it: 3 pixels at 100 %, 6 at 200 %.
        EXPECT_NEAR(below->bounds.top(), ById("low")->offsetTop() * zoom / 100, 3 * zoom / 100);
        const Text* memo = Find(texts, QStringLiteral("memo"));
        ASSERT_NE(memo, nullptr);
        // Only the left edge is compared: the view was not scrolled to the top here, and a client
        // rectangle's top would depend on that.
        EXPECT_NEAR(memo->bounds.left(), ById("w")->getClientRects().first().left() * zoom / 100, 3);
    }
    // Unscaled measures when the drawing does not follow the zoom.
    browser->SetZoomScale(150);
    browser->DrawZoomPerDPI = false;
    TOstMetaFile mf;
    ASSERT_TRUE(DrawPage(browser, &mf, true));
    EXPECT_EQ(OstLastPageInfo().BodyWidth, browser->HTMLDocument()->GetBody()->offsetWidth());
}

TEST_F(PageDrawTest, TheHostMayResizeOrTakeOverTheDrawing)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("short.html"), "<body style='margin:0'><p style='margin:0'>short</p></body>"));
    TOstMetaFile mf;
    // A page shorter than the view still draws the view's height.
    ASSERT_TRUE(DrawPage(browser, &mf, true));
    // Copied, because the later drawings are compared with these measures.
    const TOstWebBrowserPageInfo plain = OstLastPageInfo();
    // The view's height goes through the same width scaling as the page; the 1 allows for
    // rounding.
    EXPECT_GE(plain.PageSize.Y, plain.ContentPixels.Y * plain.ContentPixels.X / (2 * plain.BodyLeft + plain.BodyWidth) - 1);

    vcl::TPoint asked;
    bool accept = false;
    browser->OnCalcPrintDrawSize = [&](win::TObject*, TOstHTMLDocument* doc, vcl::TPoint body, vcl::TPoint& content,
                                       bool& ok) {
        EXPECT_EQ(doc, browser->HTMLDocument());
        // Has to be taken before content is overwritten, so that it holds the size proposed to the
        // host.
        asked = content;
        content = vcl::TPoint{content.X, content.Y * 3};
        ok = accept;
    };
    ASSERT_TRUE(DrawPage(browser, &mf, true));
    EXPECT_EQ(asked, plain.PageSize);
    EXPECT_EQ(OstLastPageInfo().DrawSize, plain.PageSize); // not accepted: unchanged
    accept = true;
    ASSERT_TRUE(DrawPage(browser, &mf, true));
    EXPECT_EQ(OstLastPageInfo().DrawSize, (vcl::TPoint{plain.PageSize.X, plain.PageSize.Y * 3}));
    // The size passes through HIMETRIC on its way to the metafile, which may cost a pixel.
    EXPECT_GE(mf.GetHeight(), plain.PageSize.Y * 3 - 1);

    // Without a metafile the measures go to the host, whose answer is the result.
    EXPECT_FALSE(DrawPage(browser, nullptr, false));
    // Captured by reference, so changing it later changes the handler's answer without setting the
    // handler again.
    bool success = true;
    // Only tested for null after the call; the values needed later are copied inside the handler.
    TOstWebBrowserPageDraw* seen = nullptr;
    vcl::TRect drawRect, margins;
    browser->OnPageDraw = [&](win::TObject*, TOstWebBrowserPageDraw* draw, bool& ok) {
        seen = draw;
        drawRect = draw->DrawRect;
        margins = draw->ClipMargins;
        EXPECT_EQ(draw->Document, browser->HTMLDocument());
        EXPECT_FALSE(draw->WholePage);
        EXPECT_EQ(draw->Info.FinalSize, (vcl::TPoint{drawRect.Right, drawRect.Bottom}));
        ok = success;
    };
    EXPECT_TRUE(DrawPage(browser, nullptr, false));
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(drawRect, (vcl::TRect{0, 0, browser->GetScrollRect().Right, browser->GetScrollRect().Bottom}));
    EXPECT_EQ(margins, (vcl::TRect{3, 3, 3, 3}));
    success = false;
    EXPECT_FALSE(DrawPage(browser, nullptr, false));

    // Nothing ready: nothing drawn.
    browser->HTMLDocument()->Reset();
    EXPECT_FALSE(DrawPage(browser, &mf, false));
    EXPECT_FALSE(DrawPage(nullptr, &mf, false));
}

TEST_F(PageDrawTest, ElementRectanglesFollowTheStyleRules)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("geo.html"),
                         "<html><body style='margin:0'>"
                         "<div id='box' style='position:relative;margin:0;padding:0;height:50px'>"
                         "<span id='plain'>plain</span>"
                         "<span id='hidden' style='visibility:hidden'>hidden</span></div>"
                         "<div id='rel' style='position:relative;left:7px;top:9px;width:30px;height:20px'>r</div>"
                         "<div id='abs' style='position:absolute;left:100px;top:200px;width:40px;height:10px'>a</div>"
                         "<div id='holder' style='position:relative;left:0px;top:300px;width:100px;height:10px;padding-top:400px'>"
                         "<div id='deep' style='height:5px'>d</div></div>"
                         "</body></html>"));
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns one. After a failure the id is printed and the default rectangle is compared.
    auto rectOf = [&](const char* id) {
        TOstHtmlElementRect r;
        EXPECT_TRUE(OstGetElementRect(browser->HTMLDocument()->FindElementById(QString::fromLatin1(id)), r)) << id;
        return r;
    };
    web::Element* box = browser->HTMLDocument()->FindElementById(QStringLiteral("box"));
    // Hidden: the nearest visible ancestor is measured.
    const TOstHtmlElementRect hidden = rectOf("hidden");
    EXPECT_EQ(hidden.Top, box->offsetTop());
    EXPECT_EQ(hidden.Height, 50);
    EXPECT_EQ(hidden.Width, box->offsetWidth());
    const TOstHtmlElementRect plain = rectOf("plain");
    web::Element* span = browser->HTMLDocument()->FindElementById(QStringLiteral("plain"));
    EXPECT_EQ(plain.Left, span->offsetLeft());
    EXPECT_EQ(plain.Width, span->offsetWidth());
    // Relative: its own offsets from the container; absolute: its own place.
    const TOstHtmlElementRect rel = rectOf("rel");
    // The styled offsets are reported, not the place on the page: box takes 50 px above this
    // element, so it is shown at 59 while Top is 9.
    EXPECT_EQ(rel.Left, 7);
    EXPECT_EQ(rel.Top, 9);
    EXPECT_EQ(rel.Width, 30);
    EXPECT_EQ(rel.Height, 20);
    web::Element* body = browser->HTMLDocument()->GetBody();
    EXPECT_EQ(rectOf("abs"), OstMakeHtmlRangeRecord(100, 200, 40, 10, 0, body->offsetWidth()));
    // A child more than twice its container's height down keeps its own top.
    web::Element* deep = browser->HTMLDocument()->FindElementById(QStringLiteral("deep"));
    web::Element* holder = browser->HTMLDocument()->FindElementById(QStringLiteral("holder"));
    const TOstHtmlElementRect d = rectOf("deep");
    // Checks the layout this case rests on: deep is measured from holder and starts below its 400
    // px of padding.
    ASSERT_EQ(deep->offsetParent(), holder);
    ASSERT_EQ(deep->offsetTop(), 400);
    EXPECT_EQ(rectOf("holder").Top, 300);
    EXPECT_EQ(d.Top, 400); // not 700
    // The width still comes from holder, although its top was not added.
    EXPECT_EQ(d.ContainerWidth, 100);
    TOstHtmlElementRect none;
    EXPECT_FALSE(OstGetElementRect(nullptr, none));
    EXPECT_EQ(none, TOstHtmlElementRect{});

    // The plain rectangle: pixel styles where both are set, offsets otherwise.
    vcl::TRect r;
    // As in the scroll rectangle, Right and Bottom carry the width and height.
    ASSERT_TRUE(OstGetHtmlElementRect(browser->HTMLDocument()->FindElementById(QStringLiteral("abs")), r));
    EXPECT_EQ(r, (vcl::TRect{100, 200, 40, 10}));
    ASSERT_TRUE(OstGetHtmlElementRect(span, r));
    // Without pixel styles the offsets are summed through the container: span counts from box, and
    // box from the body.
    EXPECT_EQ(r.Left, span->offsetLeft() + box->offsetLeft());
    EXPECT_EQ(r.Right, span->offsetWidth());
    EXPECT_FALSE(OstGetHtmlElementRect(nullptr, r));
    EXPECT_EQ(OstHiMetricToPixels(OstPixelsToHiMetric(vcl::TPoint{96, 192})), (vcl::TPoint{96, 192}));
    // Fractions are cut, not rounded: at 96 dpi 10 pixels are 10 * 2540 / 96 = 264.58, which gives
    // 264.
    EXPECT_EQ(OstPixelsToHiMetric(vcl::TPoint{1, 10}), (vcl::TPoint{26, 264}));
}
