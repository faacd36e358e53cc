// What documentation sites (a Sphinx theme, SQLite's pages) need of the layout where the
// layout engine alone draws them otherwise than a browser: each fixture is the rule of
// such a page cut down to the boxes it moves.
#include "WebDocument.h"
#include "WebLayout.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

using namespace web;

namespace {

std::unique_ptr<Document> Laid(const QByteArray& html, int width = 800, int height = 600)
{
    auto d = std::make_unique<Document>();
    d->load(html, QStringLiteral("http://127.0.0.1:1/library/p.html"));
    d->setViewport(width, height);
    return d;
}

Element* ById(Document& d, const char* id) { return d.getElementById(QString::fromLatin1(id)); }

// The first box of an element, where the view shows it (the page is not scrolled).
QRect Box(Element* e)
{
    const QList<QRect> boxes = e->getClientRects();
    return boxes.isEmpty() ? QRect() : boxes.first();
}

QImage Painted(Document& d, int width = 800, int height = 600)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    d.layout().paint(&painter, QRect(0, 0, width, height));
    return page;
}

// Resident memory of this process in megabytes.
[[maybe_unused]] long ResidentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 / 1024 : 0;
}

// A paint device that keeps the texts painted on it, in order.
class TextRecorder : public QPaintDevice {
public:
    QStringList texts;
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 800;
        case PdmHeight: return 600;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    struct Engine : QPaintEngine {
        QStringList* texts;
        explicit Engine(QStringList* t) : QPaintEngine(QPaintEngine::AllFeatures), texts(t) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { *texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };
    mutable Engine engine{&texts};
};

} // namespace

// The side bar of a Sphinx theme is a flexible row's item that a margin of -100% pulls over
// the start of the row, where the body leaves it room; it is sticky, there is white space
// between the items, and its long lines are cut at its edge. It stands beside the body's
// first heading, and what follows the row comes below both.
TEST(WebDocumentationPage, ASideBarPulledOverItsFlexibleRowStandsBesideTheBody)
{
    auto d = Laid("<html><head><style>"
                  "body { margin: 0; font: 16px 'DejaVu Sans'; }"
                  "div.document { display: flex; }"
                  "div.documentwrapper { float: left; width: 100%; }"
                  "div.bodywrapper { margin: 0 0 0 230px; }"
                  "div.sphinxsidebar { width: 230px; margin-left: -100%; position: sticky; top: 0; background: #eeeeee; }"
                  "div.sphinxsidebarwrapper { overflow-x: hidden; overflow-y: auto; }"
                  "</style></head><body>"
                  "<div class=related id=top>Python &raquo; Library</div>\n"
                  "<div class=document id=row>\n  <div class=documentwrapper>\n    <div class=bodywrapper>"
                  "<h1 id=heading style=\"margin:0\">Built-in Types</h1><p style=\"height:300px;margin:0\">text</p>"
                  "</div>\n  </div>\n  <div class=sphinxsidebar id=side>\n    <div class=sphinxsidebarwrapper>"
                  "<p style=\"margin:0;height:150px\">Contents</p>"
                  "<p style=\"margin:0;white-space:nowrap;color:#000000\" id=long>"
                  "int.as_integer_ratio() int.as_integer_ratio() int.as_integer_ratio()</p>"
                  "</div>\n  </div>\n</div>\n"
                  "<div id=footer>footer</div></body></html>");
    Element* row = ById(*d, "row");
    Element* side = ById(*d, "side");
    Element* heading = ById(*d, "heading");
    const int rowTop = ById(*d, "top")->offsetTop() + ById(*d, "top")->offsetHeight();
    EXPECT_EQ(side->offsetLeft(), 0);
    EXPECT_EQ(side->offsetTop(), rowTop);
    EXPECT_EQ(side->offsetWidth(), 230);
    EXPECT_EQ(heading->offsetTop(), rowTop);
    EXPECT_GE(Box(heading).left(), 230);
    // The row holds both: the footer comes after the longer of them.
    EXPECT_GE(row->offsetHeight(), 300);
    EXPECT_GE(ById(*d, "footer")->offsetTop(), rowTop + 300);

    // The side bar is painted (its background) and its long line stops at its edge.
    const QImage page = Painted(*d);
    EXPECT_EQ(page.pixelColor(5, rowTop + 2), QColor(0xee, 0xee, 0xee));
    const int lineY = Box(ById(*d, "long")).center().y();
    bool inked = false;
    for (int x = 232; x < 400; ++x)
        inked = inked || page.pixelColor(x, lineY).lightness() < 128;
    EXPECT_FALSE(inked) << "the side bar's line runs over the body";
}

// A table's header and footer rows are laid out as rows of the table: the engine's grid
// drops header groups, so that a Sphinx table's head row had no height and its words
// piled up at its corner.
TEST(WebDocumentationPage, HeaderAndFooterRowsAreRowsOfTheirTable)
{
    auto d = Laid("<body style=\"margin:0\"><table id=t style=\"border-collapse:collapse\">"
                  "<thead><tr><th id=h1><p>Operation</p></th><th id=h2><p>Result</p></th></tr></thead>"
                  "<tbody><tr><td id=c1>x or y</td><td id=c2>if x is false</td></tr></tbody>"
                  "<tfoot><tr><td id=f1>end</td><td>end</td></tr></tfoot></table></body>");
    Element* h1 = ById(*d, "h1");
    Element* h2 = ById(*d, "h2");
    Element* c1 = ById(*d, "c1");
    EXPECT_GT(h1->offsetHeight(), 15);
    EXPECT_EQ(h1->offsetTop(), h2->offsetTop());
    EXPECT_GE(Box(h2).left(), Box(h1).left() + Box(h1).width());
    EXPECT_EQ(Box(h1).left(), Box(c1).left());
    EXPECT_GE(Box(c1).top(), Box(h1).top() + Box(h1).height());
    EXPECT_GE(Box(ById(*d, "f1")).top(), Box(c1).top() + Box(c1).height());
}

// An ordered list counts in the style its list asks for, nested lists of a page's sheet too,
// as the words painted show.
TEST(WebDocumentationPage, OrderedListsCountInTheirListStyle)
{
    auto d = Laid("<html><head><style>ol ol { list-style-type: lower-alpha; }</style></head><body>"
                  "<ol><li>one<ol><li>a</li><li>b</li></ol></li></ol>"
                  "<ol start=3 style=\"list-style-type:upper-roman\"><li>r</li><li>r</li></ol>"
                  "<ol start=27 style=\"list-style-type:lower-latin\"><li>l</li></ol>"
                  "<ol style=\"list-style-type:lower-greek\"><li>g</li></ol>"
                  "<ol start=7 style=\"list-style-type:decimal-leading-zero\"><li>z</li></ol>"
                  "<ol style=\"list-style-type:armenian\"><li>f</li></ol></body></html>");
    ASSERT_GT(d->contentSize().height(), 0);
    TextRecorder device;
    {
        QPainter painter(&device);
        d->layout().paint(&painter, QRect(0, 0, 800, 600));
    }
    QStringList markers;
    for (const QString& t : device.texts)
        if (t.endsWith(u'.'))
            markers << t;
    EXPECT_EQ(markers, (QStringList{u"1."_qs, u"a."_qs, u"b."_qs, u"III."_qs, u"IV."_qs, u"aa."_qs,
                                    QStringLiteral(u"\u03b1."), u"07."_qs, u"1."_qs}));
}

// Presentational attributes and default styles of SQLite's pages: a heading's align, the
// rule's grey inset line, and font sizes relative to the text around them.
TEST(WebDocumentationPage, HeadingsRulesAndRelativeSizesLookAsInABrowser)
{
    auto d = Laid("<body style=\"margin:0; font: 16px 'DejaVu Sans'\">"
                  "<div style=\"width:400px\"><h3 align=center style=\"margin:0\"><span id=centered>Common Links</span></h3>"
                  "<h3 align=right style=\"margin:0\"><span id=right>Links</span></h3></div>"
                  "<hr id=rule style=\"margin:20px 0\">"
                  "<div style=\"font-size:30px\"><span id=smaller style=\"font-size:smaller\">x</span>"
                  "<span id=reference style=\"font-size:25px\">x</span><small id=small>x</small></div>"
                  "<div style=\"font-size:10px\"><span id=larger style=\"font-size:larger\">x</span>"
                  "<span id=reference12 style=\"font-size:12px\">x</span></div></body>");
    const QRect centered = Box(ById(*d, "centered"));
    EXPECT_LE(std::abs(centered.left() - (400 - centered.left() - centered.width())), 2) << centered.left();
    const QRect right = Box(ById(*d, "right"));
    EXPECT_LE(std::abs(right.left() + right.width() - 400), 1);

    Element* rule = ById(*d, "rule");
    const QImage page = Painted(*d);
    const QColor upper = page.pixelColor(100, rule->offsetTop());
    const QColor lower = page.pixelColor(100, rule->offsetTop() + rule->offsetHeight() - 1);
    EXPECT_LT(upper.lightness(), lower.lightness());
    EXPECT_GT(upper.lightness(), 100) << "the rule is drawn black";
    EXPECT_EQ(lower, QColor(0xee, 0xee, 0xee));

    EXPECT_NEAR(ById(*d, "smaller")->offsetHeight(), ById(*d, "reference")->offsetHeight(), 1);
    EXPECT_NEAR(ById(*d, "small")->offsetHeight(), ById(*d, "reference")->offsetHeight(), 1);
    EXPECT_NEAR(ById(*d, "larger")->offsetHeight(), ById(*d, "reference12")->offsetHeight(), 1);
}

// SQLite's syntax diagrams are inline SVG: the picture is drawn in the element's place, as
// wide as its box and as high as its view box's proportion gives, instead of its labels
// laid out as words of the page.
TEST(WebDocumentationPage, InlineSvgIsDrawnAsAPictureInItsPlace)
{
    auto d = Laid("<body style=\"margin:0\"><div style=\"max-width:400px\"><svg id=diagram viewBox=\"0 0 200 100\">"
                  "<path d=\"M10,90L190,90\" style=\"fill:none;stroke-width:4;stroke:rgb(0,0,255);\"/>"
                  "<path d=\"M30,40L60,40A15 15 0 0 0 60 10L30,10A15 15 0 0 0 30 40Z\" style=\"fill:rgb(255,0,0);stroke:none\"/>"
                  "<polygon points=\"150,10 190,30 150,50\" style=\"fill:rgb(0,128,0)\"/>"
                  "<g fill=\"rgb(255,128,0)\"><circle cx=\"100\" cy=\"60\" r=\"8\"/></g>"
                  "<text x=\"100\" y=\"25\" text-anchor=\"middle\" dominant-baseline=\"central\">WITH</text>"
                  "<text x=\"195\" y=\"75\" text-anchor=\"middle\" transform=\"rotate(-90 195,75)\" fill=\"rgb(0,0,0)\">core</text>"
                  "</svg></div><p id=after style=\"margin:0\">after</p></body>");
    Element* diagram = ById(*d, "diagram");
    EXPECT_EQ(diagram->offsetWidth(), 400);
    EXPECT_NEAR(diagram->offsetHeight(), 200, 2);
    EXPECT_GE(ById(*d, "after")->offsetTop(), 198);
    const QImage page = Painted(*d);
    const auto at = [&](double x, double y) { return page.pixelColor(int(x * 2), int(y * 2)); };
    EXPECT_EQ(at(100, 90), QColor(0, 0, 255));   // the stroke of a line
    EXPECT_EQ(at(20, 25), QColor(255, 0, 0));    // inside the rounded end of a closed arc path
    EXPECT_EQ(at(8, 25), QColor(Qt::white));     // outside it
    EXPECT_EQ(at(160, 30), QColor(0, 128, 0));   // a polygon
    EXPECT_EQ(at(100, 60), QColor(255, 128, 0)); // a fill inherited from a group
    // The label is drawn about its point; the rotated one runs upwards inside the picture.
    const auto inked = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (page.pixelColor(x, y).lightness() < 100)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(180, 40, 40, 20)));
    EXPECT_TRUE(inked(QRect(380, 120, 20, 60)));
    EXPECT_FALSE(inked(QRect(300, 140, 60, 20))) << "the rotated label is drawn flat";
}

// A Sphinx theme's logo is an SVG file: it is drawn as an inline picture is, its gradient
// fill from its own definitions, also when the browser's picture decoder could not read it.
TEST(WebDocumentationPage, AnSvgPictureFileIsDrawnWithItsGradients)
{
    const QByteArray logo = "<svg width=\"20\" height=\"10\" viewBox=\"0 0 20 10\" fill=\"none\" xmlns=\"http://www.w3.org/2000/svg\">"
                            "<rect width=\"20\" height=\"10\" fill=\"url(#paint0_linear)\"/><defs>"
                            "<linearGradient id=\"paint0_linear\" x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\" gradientUnits=\"userSpaceOnUse\">"
                            "<stop stop-color=\"#0000FF\"/><stop offset=\"1\" stop-color=\"#FF0000\"/></linearGradient></defs></svg>";
    auto d = std::make_unique<Document>();
    d->setFetch([&](const QString& url, QByteArray* data) {
        if (url != u"http://127.0.0.1:1/_static/py.svg")
            return false;
        *data = logo;
        return true;
    });
    d->setPictureSource([](const QString&, QImage* picture) {
        *picture = QImage();
        return true;
    });
    d->load("<body style=\"margin:0\"><img id=logo src=\"../_static/py.svg\" style=\"width:200px;height:100px\"></body>",
            QStringLiteral("http://127.0.0.1:1/library/p.html"));
    d->setViewport(400, 200);
    EXPECT_EQ(ById(*d, "logo")->offsetWidth(), 200);
    const QImage page = Painted(*d, 400, 200);
    const QColor left = page.pixelColor(5, 50), right = page.pixelColor(195, 50);
    EXPECT_GT(left.blue(), 200);
    EXPECT_LT(left.red(), 50);
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.blue(), 50);
}

// A page's SVG pictures are drawn within bounds, however large they say they are.
TEST(WebDocumentationPage, HugeSvgPicturesAreBounded)
{
    QByteArray html = "<body style=\"margin:0\">";
    for (int i = 0; i < 40; ++i)
        html += "<svg width=\"100000\" height=\"100000\"><circle cx=\"5\" cy=\"5\" r=\"" + QByteArray::number(i + 1) +
                "\" style=\"stroke-width:1e9;stroke:red\"/></svg>";
    html += "<p id=after>after</p></body>";
#if !defined(__SANITIZE_ADDRESS__)
    const long before = ResidentMb();
#endif
    auto d = Laid(html);
    Painted(*d);
    EXPECT_GT(ById(*d, "after")->offsetTop(), 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentMb() - before, 250);
#endif
}
