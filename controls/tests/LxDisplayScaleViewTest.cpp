/*
 * Checks how pictures are enlarged for the screen resolution and how the frame round a cover
 * picture is then fitted to it. Resolution and options are set before a page is loaded, because
 * the zoom is decided for the page being loaded. The outcome is read back from the loaded page, as
 * element widths and as the frame's style.
 */
#include "BrowserFixture.h"

#include "LxDisplayScaleView.h"

namespace {

class DisplayScaleViewTest : public BrowserFixture {
protected:
    TOstWebBrowser* MakeBrowser() override
    {
        view = new TLxDisplayScaleView(form.get());
        Place(view);
        return view;
    }
    TLxDisplayScaleView* view = nullptr;
};

// The frame style goes in as written, so a case can vary its spelling. Whatever is passed as
// between stands inside the frame, in front of the cover picture.
QByteArray Cover(const char* frameStyle, const char* between = "")
{
    return QByteArray("<html><body style='margin:0'><img id='before' width='50' height='10'>"
                      "<div id='frame' style='") + frameStyle + "'>" + between +
           "<img id='cover' width='400' height='100'></div></body></html>";
}

} // namespace

TEST_F(DisplayScaleViewTest, TheImageZoomIsDecidedPerPage)
{
    EXPECT_FALSE(view->ImageZoomPerDPI);
    // The %d takes the zoom in percent. The later rules put two picture classes back to 100, which
    // is why picture f below stays 100 pixels wide in every case.
    EXPECT_EQ(view->ImageZoomStyle, u"img{zoom:%d%};img.fntimg{zoom:100%};img.inline{zoom:100%}"_qs);
    struct Case {
        int dpi;
        bool autoImage, cover;
        // 1 makes the handler allow the zoom, 0 makes it refuse.
        int vetoTo; // -1: no handler
        bool expected;
        int imageWidth;
    };
    // The zoom is not the plain ratio of the resolutions: 120 dpi widens 100 pixels to 120, not to
    // 125.
    const Case cases[] = {
        {96, true, true, -1, false, 100},   // no DPI zoom: nothing, whatever is set
        {120, true, true, -1, true, 120},
        {120, true, false, -1, false, 100}, // both must allow it
        {120, true, false, 1, true, 120},   // unless the owner says so
        {120, true, true, 0, false, 100},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        vcl::SetScreenPixelsPerInch(c.dpi);
        view->ResizeAutoImageDPI = c.autoImage;
        view->ResizeCoverImage = c.cover;
        // The view is shared by the cases, so a handler left from the one before would still
        // decide.
        view->OnChangeImageZoomPerDPI = nullptr;
        if (c.vetoTo >= 0)
            view->OnChangeImageZoomPerDPI = [&](win::TObject*, bool& value) { value = c.vetoTo == 1; };
        ASSERT_TRUE(LoadPage(QStringLiteral("p%1.html").arg(n++),
                             "<body><img id='i' width='100' height='20'><img class='fntimg' id='f' width='100' height='20'></body>"));
        EXPECT_EQ(view->ImageZoomPerDPI, c.expected);
        EXPECT_EQ(view->HTMLDocument()->FindElementById(QStringLiteral("i"))->offsetWidth(), c.imageWidth);
        EXPECT_EQ(view->HTMLDocument()->FindElementById(QStringLiteral("f"))->offsetWidth(), 100);
    }
}

TEST_F(DisplayScaleViewTest, TheCoverFrameFollowsTheZoomedCoverImage)
{
    view->ResizeCoverImage = true;
    struct Case {
        const char* name;
        int dpi;
        // The name need only contain cover.html: mycover.html2 counts, page.html does not.
        QString page;
        // Only a frame of exactly 620px follows the cover; one of 600px keeps its width.
        QByteArray html;
        QString width; // of the frame afterwards
    };
    // 144 dpi: image zoom 145, so a 400-pixel cover gives a frame of 580 pixels.
    const Case cases[] = {
        {"cover", 144, QStringLiteral("cover.html"), Cover("width:620px"), QStringLiteral("580px")},
        {"longer name", 144, QStringLiteral("mycover.html2"), Cover("width:620px"), QStringLiteral("580px")},
        {"no cover", 144, QStringLiteral("page.html"), Cover("width:620px"), QStringLiteral("620px")},
        {"96 dpi", 96, QStringLiteral("cover.html"), Cover("width:620px"), QStringLiteral("620px")},
        {"other width", 144, QStringLiteral("cover.html"), Cover("width:600px"), QStringLiteral("600px")},
        {"capitals", 144, QStringLiteral("cover.html"), Cover("width:620PX"), QString()},
        {"blank", 144, QStringLiteral("cover.html"), Cover("width:620 px"), QString()},
        {"a div between", 144, QStringLiteral("cover.html"), Cover("width:620px", "<div>x</div>"), QStringLiteral("620px")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vcl::SetScreenPixelsPerInch(c.dpi);
        ASSERT_TRUE(LoadPage(c.page, c.html));
        web::Element* frame = view->HTMLDocument()->FindElementById(QStringLiteral("frame"));
        ASSERT_NE(frame, nullptr);
        // No width is given where the odd spelling may read back differently; it only matters that
        // the frame was not fitted.
        if (c.width.isEmpty())
            EXPECT_NE(frame->style().width(), u"580px"_qs);
        else
            EXPECT_EQ(frame->style().width(), c.width);
    }
}
