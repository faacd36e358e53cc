// How a loaded page is fitted to the printing width before it is recorded.

#include "LxPrintLayout.h"

#include "FolvaneTest.h"

#include "WebDocument.h"

#include <QList>

namespace {

// A document laid out in a wide view, so that the elements keep the widths they ask for.
std::unique_ptr<web::Document> Laid(const QString& Body, const QString& Sheet = QString())
{
    // The body rule comes first in the style sheet and a test's own rules follow it, so the first
    // rule passed in Sheet has index 1. The border test relies on that. Without the zero margin,
    // the body's default one would also eat into the widths.
    auto doc = std::make_unique<web::Document>();
    doc->loadString(QStringLiteral("<html><head><style>body{margin:0}") + Sheet + QStringLiteral("</style></head><body>")
                        + Body + QStringLiteral("</body></html>"),
                    QStringLiteral("http://127.0.0.1/m/p.html"));
    doc->setViewport(1600, 800);
    // The size itself is dropped; the call is there to have the page laid out at the width just
    // set, before a test reads offsets from it.
    doc->contentSize();
    return doc;
}

} // namespace

TEST_F(FolvaneTest, WideCellsShareTheExcessLargestFirst)
{
    // Collapsed borders and zero padding make each cell exactly as wide as its style says, which
    // the numbers below depend on.
    auto doc = Laid(QStringLiteral(
        "<table cellspacing=\"0\" cellpadding=\"0\" style=\"border-collapse:collapse\"><tr>"
        "<td style=\"width:500px;padding:0\">a</td><td style=\"width:500px;padding:0\">b</td>"
        "<td style=\"width:300px;padding:0\">c</td></tr></table>"));
    const QList<web::Element*> cells = doc->getElementsByTagName(QStringLiteral("td"));
    ASSERT_EQ(cells.size(), 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(cells[i]->offsetWidth(), i == 2 ? 300 : 500) << i;
    auto measured = KesMeasureChildWidths(cells, 900, false, {});
    ASSERT_TRUE(measured);
    QList<int> widths;
    for (int i = 0; i < measured->GetCount(); ++i)
        widths << measured->Item(i)->NewWidth;
    // The cells need 1300 and have 900, so 400 must go. It is split evenly, not in proportion: 133
    // from each wide cell and the remaining 134 from the last, giving 367, 367 and 166, together
    // exactly 900. In proportion it would have been about 346, 346 and 208. The results stand in
    // the order of the cells.
    EXPECT_EQ(widths, (QList<int>{367, 367, 166}));

    // Cells that fit keep their widths.
    auto fitting = KesMeasureChildWidths(cells, 1400, false, {});
    ASSERT_TRUE(fitting);
    // Here 1300 fits into 1400, and the spare 100 is not handed out.
    for (int i = 0; i < fitting->GetCount(); ++i)
        EXPECT_EQ(fitting->Item(i)->NewWidth, fitting->Item(i)->Width);
}

TEST_F(FolvaneTest, ElementsWiderThanTheirRoomAreNarrowedAndOthersKeepTheirWidth)
{
    auto doc = Laid(QStringLiteral(
        "<div id=\"column\" style=\"width:600px;padding-left:40px\">"
        "<img id=\"wide\" style=\"width:800px;height:100px\" src=\"x.png\">"
        "<img id=\"small\" style=\"width:40px;height:10px\" src=\"y.png\">"
        "<img id=\"inline\" class=\"fntimg\" style=\"width:800px;height:10px\" src=\"z.png\"></div>"
        "<div id=\"one\"><div id=\"onewide\" style=\"width:900px\">x</div></div>"
        "<div id=\"two\"><div id=\"onenarrow\" style=\"width:300px\">x</div></div>"
        "<div id=\"ladder\" class=\"ladder\" style=\"width:900px\"><div id=\"rowwide\" class=\"ldrrow\" "
        "style=\"width:1000px\">x</div><div id=\"rownarrow\" class=\"ldrrow\" style=\"width:300px\">x</div></div>"));
    TLxPrintLayoutFitter fitter(100, 100, {});
    struct Case {
        const char* id;
        int left;
        int newWidth;
        const char* width;
        const char* height;
    };
    // The style is compared, not the laid-out size. The wide picture loses its fixed height as
    // well, since keeping 100px at the smaller width would distort it. The inline one is just as
    // wide but keeps both values because of its class.
    const Case cases[] = {
        {"wide", 40, 600, "560px", "auto"},  // (600 - 40) x 100 / 100
        {"small", 40, 600, "40px", "10px"},  // 40 pixels: not touched
        {"inline", 40, 600, "800px", "10px"}, // an inline picture: not touched
    };
    for (const Case& c : cases) {
        web::Element* e = doc->getElementById(QLatin1String(c.id));
        ASSERT_NE(e, nullptr) << c.id;
        fitter.FitElementWidths(e, c.left, e->offsetWidth(), c.newWidth, c.newWidth, false);
        EXPECT_EQ(e->style().width(), QLatin1String(c.width)) << c.id;
        EXPECT_EQ(e->style().height(), QLatin1String(c.height)) << c.id;
    }
    // A single child is measured against the whole room: a wider one is narrowed to it,
    // a narrower one keeps its width.
    for (const char* id : {"one", "two"}) {
        web::Element* e = doc->getElementById(QLatin1String(id));
        // The call is made on the parent, and the result is read from its child: 900 is cut to the
        // room of 600, while 300 is not stretched to it.
        fitter.FitElementWidths(e, 0, 600, 600, 600, false);
    }
    EXPECT_EQ(doc->getElementById(QStringLiteral("onewide"))->style().width(), QStringLiteral("600px"));
    EXPECT_EQ(doc->getElementById(QStringLiteral("onenarrow"))->style().width(), QStringLiteral("300px"));
    // A ladder diagram takes the room it is given, and every row of it that width,
    // wider or narrower.
    web::Element* ladder = doc->getElementById(QStringLiteral("ladder"));
    // One call on the ladder must reach its rows too: 900, 1000 and 300 all end at 600. The narrow
    // row is what sets this apart from the single child above, which kept its 300.
    fitter.FitElementWidths(ladder, 0, ladder->offsetWidth(), 600, 600, false);
    for (const char* id : {"ladder", "rowwide", "rownarrow"})
        EXPECT_EQ(doc->getElementById(QLatin1String(id))->style().width(), QStringLiteral("600px")) << id;
}

TEST_F(FolvaneTest, ThinBordersAreWidenedOnlyAboveOneHundredFortyEightPercent)
{
    struct Case {
        const char* value;
        double zoom;
        const char* widened;
    };
    // The width goes up in steps and is not multiplied: 1px gives 2px at both 1.49 and 2.50, and
    // 3px only at 2.51, while 3px at 1.50 stays 3px. A value without a leading number and a border
    // of 0px come back as they were, so no border appears where there was none.
    const Case cases[] = {
        {"1px solid #000", 1.49, "2px solid #000"}, {"1px solid #000", 2.50, "2px solid #000"},
        {"1px solid #000", 2.51, "3px solid #000"}, {"3px solid #000", 1.50, "3px solid #000"},
        {"solid #000", 2.00, "solid #000"},         {"0px none", 2.00, "0px none"},
    };
    for (const Case& c : cases) {
        QString out;
        // The result starts out empty, so the unchanged cases also check that the value is copied
        // into it.
        KesWidenPxValue(QLatin1String(c.value), out, c.zoom);
        EXPECT_EQ(out, QLatin1String(c.widened)) << c.value << " at " << c.zoom;
    }
    // The page's own step: 144 dots per inch (150 percent) widen, 96 do not.
    for (const int zoom : {100, 148, 150}) {
        // AdjustPage changes the rule inside the document, so each zoom gets a fresh page; a
        // shared one would carry its widened border into the next round.
        auto doc = Laid(QStringLiteral("<p class=\"box\">x</p>"), QStringLiteral(".box{border:1px solid #000}"));
        TLxPrintLayoutFitter fitter(zoom, zoom, {});
        fitter.AdjustPage(doc.get(), doc->body(), QStringLiteral("p.html"), false);
        // Index 1 is the box rule, after the body rule that Laid puts in front. A page without a
        // style sheet gives null here and fails the check below instead of crashing.
        web::StyleRule* rule = doc->styleSheets().value(0) ? doc->styleSheets().value(0)->rule(1) : nullptr;
        ASSERT_NE(rule, nullptr);
        // The fitter takes whole percents, where KesWidenPxValue takes a factor. The limit itself
        // does not widen: 148 keeps 1px and 150 gives 2px. Only the start is compared, so the way
        // the rest of the border is written out does not matter.
        EXPECT_EQ(rule->style().getPropertyValue(QStringLiteral("border")).startsWith(QLatin1String("2px")), zoom > 148)
            << zoom << ": " << rule->style().getPropertyValue(QStringLiteral("border")).toStdString();
    }
}
