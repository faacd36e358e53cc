/*
 * Paints a loaded page into metafiles and reads the text records back, so that painted words can
 * be compared with the boxes the layout reports. One browser and one page serve the whole test:
 * first the visible area, then the same area at double optical zoom, then the whole page at a
 * given width, plain and zoomed. Each stage has a metafile of its own, while the zoom set on the
 * browser carries over until it is set again.
 */
#include "WebCanvas.h"

#include "VclGraphics.h"
#include "VclMetafile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace web;

namespace {

// The completion callback is set before Navigate, so a load that finishes inside that call is
// noticed as well. False means ten seconds passed without completion.
bool Load(WebBrowser& b, MemoryLoader& loader, const QString& url, const QByteArray& html)
{
    loader.Add(url, html);
    bool done = false;
    b.OnDocumentComplete = [&](const QString&) { done = true; };
    b.Navigate(url);
    QDeadlineTimer deadline(10000);
    // Events are processed here in slices of up to 20 ms, so the deadline is looked at between
    // them.
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done;
}

struct TextRecord {
    QString text;
    QRect bounds;
};

// Keeps the records in the order they were painted and drops those of other types.
QList<TextRecord> Texts(const vcl::TMetafile& mf)
{
    QList<TextRecord> out;
    for (const vcl::TMetaRecord& r : mf.Records())
        if (r.Type == vcl::EMR_EXTTEXTOUTW)
            out << TextRecord{r.Text, QRect(r.Bounds.Left, r.Bounds.Top, r.Bounds.Width(), r.Bounds.Height())};
    return out;
}

} // namespace

TEST(WebCanvas, APagePaintedIntoAMetafileKeepsItsWordsAtTheirBoxes)
{
    WebBrowser b;
    auto loader = std::make_shared<MemoryLoader>();
    b.SetLoader(loader);
    b.SetViewSize(QSize(400, 300));
    ASSERT_TRUE(Load(b, *loader, QStringLiteral("http://127.0.0.1:9/p.html"),
                     "<body style=\"margin:0; font: 16px 'DejaVu Sans'\"><p style=\"margin:0\">first <b id=w>memo</b> words</p>"
                     "<div style=\"height:600px\"></div><p id=low>far below</p></body>"));
    Element* w = b.document()->getElementById(QStringLiteral("w"));

    vcl::TMetafile visible;
    visible.SetWidth(400);
    visible.SetHeight(300);
    {
        // The inner block ends the canvas before the records are read, since a VCL metafile canvas
        // hands over its drawing when it is destroyed.
        vcl::TMetafileCanvas canvas(&visible, nullptr);
        ASSERT_TRUE(PaintView(b, &canvas, QRect(0, 0, 400, 300)));
    }
    QList<TextRecord> texts = Texts(visible);
    QStringList words;
    for (const auto& t : texts)
        words << t.text.trimmed();
    EXPECT_TRUE(words.contains(u"first"_qs));
    EXPECT_TRUE(words.contains(u"memo"_qs));
    EXPECT_FALSE(words.contains(u"below"_qs)); // not in the visible area
    for (const auto& t : texts) {
        if (t.text == u"memo") {
            const QRect box = w->getClientRects().first();
            EXPECT_LE(std::abs(t.bounds.left() - box.left()), 2);
            EXPECT_LE(std::abs(t.bounds.top() - box.top()), 4);
            EXPECT_LE(std::abs(t.bounds.width() - box.width()), 3);
        }
    }

    // Zoomed: the view's words shift and grow with it.
    b.SetOpticalZoom(200);
    vcl::TMetafile zoomed;
    {
        vcl::TMetafileCanvas canvas(&zoomed, nullptr);
        ASSERT_TRUE(PaintView(b, &canvas, QRect(0, 0, 400, 300)));
    }
    bool zoomedWord = false;
    for (const auto& t : Texts(zoomed)) {
        if (t.text == u"memo") {
            zoomedWord = true;
            // Client rectangles stay in unzoomed pixels, so a word at left 40 is expected near 80
            // in the metafile.
            EXPECT_NEAR(t.bounds.left(), 2 * w->getClientRects().first().left(), 4);
        }
    }
    // Without this flag the loop would pass when the word was not painted at all.
    EXPECT_TRUE(zoomedWord);
    // Back to 100 so that the zoom of the view plays no part in the whole-page checks.
    b.SetOpticalZoom(100);

    // The whole page at a width has every word, in document pixels.
    vcl::TMetafile whole;
    {
        vcl::TMetafileCanvas canvas(&whole, nullptr);
        ASSERT_TRUE(PaintWholePage(b, &canvas, 300));
    }
    Element* low = b.document()->getElementById(QStringLiteral("low"));
    bool found = false;
    for (const auto& t : Texts(whole)) {
        if (t.text == u"below") {
            found = true;
            // The word stands under the 600 pixel spacer, so its top lies past 600, beyond the 300
            // pixels the view showed.
            EXPECT_NEAR(t.bounds.top(), low->offsetTop(), 4);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(PaintView(b, nullptr, QRect(0, 0, 10, 10)));

    // The whole page zoomed: laid out at half the width and drawn twice as large.
    vcl::TMetafile wholeZoomed;
    {
        vcl::TMetafileCanvas canvas(&wholeZoomed, nullptr);
        ASSERT_TRUE(PaintWholePage(b, &canvas, 600, 200));
    }
    found = false;
    for (const auto& t : Texts(wholeZoomed)) {
        if (t.text == u"below") {
            found = true;
            // An offset of 650 in the layout would be painted at 1300; the tolerance doubles with
            // the scale.
            EXPECT_NEAR(t.bounds.top(), 2 * low->offsetTop(), 8);
        }
        if (t.text == u"memo") {
            EXPECT_NEAR(t.bounds.left(), 2 * w->getClientRects().first().left(), 4);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(PaintWholePage(b, nullptr, 600, 200));
    EXPECT_FALSE(PaintWholePage(b, nullptr, 600, 0));
}
