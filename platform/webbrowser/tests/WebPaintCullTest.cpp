// A paint of an area that leaves out the boxes outside it shows the same pixels as a paint
// that hands the whole page to the layout engine.
#include "FolvaneTest.h"
#include "WebDocument.h"
#include "WebLayout.h"
#include "WebPaintCull.h"

#include <QImage>
#include <QPainter>

using namespace web;

namespace {

// What paints outside its parent's box or away from its place in the flow: floats, boxes
// placed absolutely and relatively, a table taller than the area, list markers, content
// spilling out of a box of fixed height, inline blocks, a negative margin, hidden boxes.
const char* const kPage =
    "<html><head><style>"
    "body { margin: 8px; font: 14px 'DejaVu Sans'; }"
    "p { margin: 4px 0; }"
    ".float { float: right; width: 80px; height: 260px; background: #c0e0ff; }"
    ".spill { height: 20px; background: #ffe0c0; }"
    ".abs { position: absolute; left: 200px; top: 1250px; width: 90px; height: 60px; background: #f08080; }"
    ".rel { position: relative; top: 120px; background: #d0ffd0; }"
    "table { border-collapse: collapse; } td { border: 1px solid #444; padding: 3px; }"
    "li { color: #600; }"
    ".inl { display: inline-block; width: 60px; height: 40px; background: #e0e0e0; }"
    ".up { margin-top: -50px; background: rgba(0,0,255,0.3); }"
    ".hidden { visibility: hidden; } .hidden b { visibility: visible; }"
    "</style></head><body>"
    "<div><div class=abs>placed</div>first block</div>"
    "<div class=float>float</div>"
    "%1"
    "<div class=spill><p>spills</p><p>out</p><p>of</p><p>its</p><p>box</p><p>below</p></div>"
    "<div class=rel>moved down</div>"
    "<table>%2</table>"
    "<ul>%3</ul><ol>%3</ol><ol style='list-style-type: lower-roman'>%3</ol>"
    "<p><span class=inl></span> inline <span class=inl></span></p>"
    "<div class=up>pulled up</div>"
    "<div class=hidden>hidden <b>shown</b></div>"
    "%1"
    "</body></html>";

QString Page()
{
    QString paras, rows, items;
    for (int i = 0; i < 40; ++i)
        paras += QStringLiteral("<p>Paragraph %1 with <i>some</i> <a href=#x>words</a> in it.</p>").arg(i);
    for (int i = 0; i < 60; ++i)
        rows += QStringLiteral("<tr><td>row %1</td><td>cell <b>%1</b></td></tr>").arg(i);
    for (int i = 0; i < 20; ++i)
        items += QStringLiteral("<li>item %1</li>").arg(i);
    return QString::fromLatin1(kPage).arg(paras, rows, items);
}

QImage PaintBand(Document& doc, int top, int height, bool cull)
{
    PaintCull::SetEnabled(cull);
    QImage image(doc.viewport().width(), height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(0, -top);
    const QRect clip(0, top, image.width(), height);
    p.setClipRect(clip);
    doc.layout().paint(&p, clip);
    p.end();
    PaintCull::SetEnabled(true);
    return image;
}

class WebPaintCull : public FolvaneTest {
protected:
    void TearDown() override
    {
        PaintCull::SetEnabled(true);
        FolvaneTest::TearDown();
    }
};

} // namespace

TEST_F(WebPaintCull, ABandShowsWhatTheWholePagePaintsThere)
{
    Document doc;
    doc.setViewport(420, 300);
    doc.loadString(Page(), QStringLiteral("http://127.0.0.1:7/cull.html"));
    const int height = doc.contentSize().height();
    ASSERT_GT(height, 3000);
    // Bands at the top, across the float, the placed box, the table and the end, and
    // thin ones that a box only reaches into.
    for (const auto& [top, h] : {std::pair{0, 300}, {150, 40}, {1200, 120}, {1290, 8}, {height / 2, 300},
                                 {height / 2 + 17, 3}, {height - 300, 300}}) {
        const QImage whole = PaintBand(doc, top, h, false);
        const QImage culled = PaintBand(doc, top, h, true);
        EXPECT_EQ(culled, whole) << "band at " << top << " of " << h << " px";
    }
    // The band left out was painted after all once its area comes.
    EXPECT_EQ(PaintBand(doc, 0, 300, true), PaintBand(doc, 0, 300, false));
}

TEST_F(WebPaintCull, ListItemsAreNumberedAsInTheWholePageWhenTheFirstPaintLeavesTheirListOut)
{
    // The numbers of an ordered list's last items, painted first with the items before
    // them left out.
    Document first, whole;
    for (Document* d : {&first, &whole}) {
        d->setViewport(420, 300);
        d->loadString(Page(), QStringLiteral("http://127.0.0.1:7/cull.html"));
    }
    const QList<Element*> lists = first.getElementsByTagName(QStringLiteral("ol"));
    ASSERT_EQ(lists.size(), 2);
    for (Element* ol : lists) {
        const QRect box = first.layout().borderBox(ol);
        const int top = box.bottom() - 40;
        EXPECT_EQ(PaintBand(first, top, 40, true), PaintBand(whole, top, 40, false)) << "list at " << box.top();
    }
}

TEST_F(WebPaintCull, FollowsAPageThatChangedSinceItsLastPaint)
{
    Document doc;
    doc.setViewport(420, 300);
    doc.loadString(Page(), QStringLiteral("http://127.0.0.1:7/cull.html"));
    const int top = doc.contentSize().height() / 2;
    (void)PaintBand(doc, top, 200, true);
    // A block inserted at the top moves everything below it; a sheet rule changes it
    // all again.
    Element* first = doc.body()->children().first();
    first->insertAdjacentHTML(QStringLiteral("beforeBegin"),
                              QStringLiteral("<div style='height:170px;background:#80ff80'>new</div>"));
    EXPECT_EQ(PaintBand(doc, top, 200, true), PaintBand(doc, top, 200, false));
    doc.createStyleSheet()->addRule(QStringLiteral("p"), QStringLiteral("margin: 20px 0"));
    EXPECT_EQ(PaintBand(doc, top, 200, true), PaintBand(doc, top, 200, false));
    // A paint of the whole page in between leaves nothing out and measures nothing: the
    // band after the next change still follows that change.
    (void)PaintBand(doc, 0, doc.contentSize().height(), true);
    first->insertAdjacentHTML(QStringLiteral("beforeBegin"),
                              QStringLiteral("<div style='height:90px;background:#8080ff'>newer</div>"));
    EXPECT_EQ(PaintBand(doc, top, 200, true), PaintBand(doc, top, 200, false));
}

// The measurements paint the page band by band with the layout engine alone as well: each
// band shows what the page engine paints there.
TEST_F(WebPaintCull, TheLayoutEngineAlonePaintsEachBandAsThePageEngineDoes)
{
    const QString url = QStringLiteral("http://127.0.0.1:7/cull.html");
    Document doc;
    doc.setViewport(420, 300);
    doc.loadString(Page(), url);
    const int height = doc.contentSize().height();
    const int band = 700;
    ASSERT_GT(height, 3 * band);
    const int lastTop = (height - 1) / band * band;
    for (const bool whole : {false, true}) {
        Layout::AloneRun run;
        run.band = band;
        run.whole = whole;
        const QImage alone = Layout::RenderMarkupAlone(Page().toUtf8(), 420, ResourceFetch(), url, &run);
        EXPECT_EQ(run.height, height);
        ASSERT_EQ(alone.size(), QSize(420, band));
        // The top band alone, or the whole page with the last band left in the picture.
        EXPECT_EQ(alone, PaintBand(doc, whole ? lastTop : 0, band, true)) << (whole ? "whole" : "top");
    }
}
