// The engine's rectangles in the class library's form: right and bottom outside.
#include "WebCanvas.h"
#include "WebRect.h"

#include "VclGraphics.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace web;

namespace {

struct Edge {
    QRect qt;            // right() and bottom() are the last pixel inside
    vcl::TRect outside;  // Right and Bottom the first pixel past
};

} // namespace

TEST(WebRect, RightAndBottomMoveOutsideAndBack)
{
    const Edge edges[] = {
        {QRect(10, 20, 30, 40), {10, 20, 40, 60}},
        {QRect(5, 5, 1, 1), {5, 5, 6, 6}},        // one pixel: Right = right() + 1
        {QRect(7, 8, 0, 12), {7, 8, 7, 20}},      // no width: Right = Left
        {QRect(), {0, 0, 0, 0}},                  // no box at all
        {QRect(-3, -4, 2, 2), {-3, -4, -1, -2}},  // above and left of the page
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.qt.x());
        EXPECT_EQ(ToTRect(e.qt), e.outside);
        EXPECT_EQ(FromTRect(e.outside), e.qt);
        const win::RECT r = ToRECT(e.qt);
        EXPECT_EQ((vcl::TRect{int(r.left), int(r.top), int(r.right), int(r.bottom)}), e.outside);
        EXPECT_EQ(FromRECT(r), e.qt);
        EXPECT_EQ(e.outside.Width(), e.qt.width());
        EXPECT_EQ(e.outside.IsEmpty(), e.qt.isEmpty());
        if (!e.qt.isEmpty()) {
            EXPECT_TRUE(e.outside.Contains(ToTPoint(e.qt.bottomRight())));
            EXPECT_FALSE(e.outside.Contains(vcl::TPoint{e.outside.Right, e.outside.Top}));
            EXPECT_FALSE(e.outside.Contains(vcl::TPoint{e.outside.Left, e.outside.Bottom}));
        }
    }
}

TEST(WebRect, TheEngineAnswersAndTakesTheClassLibrarysRectangles)
{
    WebBrowser b;
    auto loader = std::make_shared<MemoryLoader>();
    b.SetLoader(loader);
    b.SetViewSize(QSize(200, 100));
    loader->Add(QStringLiteral("http://127.0.0.1:1/r.html"),
                "<body style=\"margin:0; background:#ff0000\"><div id=box style=\"position:absolute; left:10px; top:20px; "
                "width:30px; height:40px\"></div><span id=w style=\"font-size:16px\">two words</span>"
                "<div style=\"height:600px\"></div></body>");
    bool done = false;
    b.OnDocumentComplete = [&](const QString&) { done = true; };
    b.Navigate(QStringLiteral("http://127.0.0.1:1/r.html"));
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done);
    Document* d = b.document();

    EXPECT_EQ(d->getElementById(QStringLiteral("box"))->boundingTRect(), (vcl::TRect{10, 20, 40, 60}));
    Element* w = d->getElementById(QStringLiteral("w"));
    ASSERT_EQ(w->getClientTRects().size(), 1);
    EXPECT_EQ(w->getClientTRects().first(), ToTRect(w->getClientRects().first()));
    EXPECT_EQ(w->getClientTRects().first().Right, w->getClientRects().first().right() + 1);
    auto range = d->createTextRange();
    ASSERT_TRUE(range->findText(QStringLiteral("words")));
    EXPECT_EQ(range->boundingTRect().Right, range->boundingRect().right() + 1);
    EXPECT_EQ(range->boundingTRect().Bottom, range->boundingRect().bottom() + 1);

    // Points keep their place at a zoom and a scroll position.
    b.SetOpticalZoom(200);
    b.ScrollTo(0, 50);
    EXPECT_EQ(b.WindowToDocument(vcl::TPoint{40, 20}), (vcl::TPoint{20, 60}));
    EXPECT_EQ(b.DocumentToWindow(vcl::TPoint{20, 60}), (vcl::TPoint{40, 20}));

    // Painting into a canvas rectangle covers its last column and row, and no more.
    b.SetOpticalZoom(100);
    vcl::TBitmap bmp(60, 60);
    bmp.GetCanvas()->GetBrush()->SetColor(vcl::clBlue);
    bmp.GetCanvas()->FillRect(vcl::TRect{0, 0, 60, 60});
    ASSERT_TRUE(PaintView(b, bmp.GetCanvas(), vcl::TRect{0, 0, 50, 50}));
    const QImage img = bmp.DrawnImage();
    EXPECT_EQ(img.pixelColor(49, 49), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(50, 49), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(49, 50), QColor(0, 0, 255));
}
