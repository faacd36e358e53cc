#include "WebDocument.h"
#include "WebLayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace web;

namespace {

constexpr int kWidth = 400, kHeight = 300;

std::unique_ptr<Document> Laid(const QByteArray& html)
{
    auto d = std::make_unique<Document>();
    d->load(html, QStringLiteral("http://127.0.0.1:1/p.html"));
    d->setViewport(kWidth, kHeight);
    d->layout().ensure();
    return d;
}

QImage Painted(Document& d)
{
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    d.layout().paint(&painter, QRect(0, 0, kWidth, kHeight));
    return page;
}

int Pixels(const QImage& page, const QRect& in, QColor colour)
{
    int n = 0;
    for (int y = std::max(0, in.top()); y <= std::min(page.height() - 1, in.bottom()); ++y)
        for (int x = std::max(0, in.left()); x <= std::min(page.width() - 1, in.right()); ++x)
            n += page.pixelColor(x, y) == colour;
    return n;
}

QRect Box(Document& d, const char* id) { return d.layout().borderBox(d.getElementById(QString::fromLatin1(id))); }

} // namespace

// The pointer over a link and away from it: rules of the hover that only colour keep the
// boxes and the layout and paint what a new layout would paint; rules that size boxes lay
// the page out again and move what follows.
TEST(WebHover, PaintOnlyRulesRepaintWithoutALayoutAndTheOthersLayOutAgain)
{
    const QByteArray body = "<body style=\"margin:0; font-size:16px\">"
                            "<div id=box><a id=a href=\"next.html\">a link to hover</a> and words after it</div>"
                            "<p id=after>after</p><span class=tip id=tip>tip</span></body>";
    const struct {
        const char* css;
        bool laidOut;
        bool moves;   // what follows the link moves on hover
        QColor shows; // a colour painted in the box only under the pointer
        const char* in;
    } cases[] = {
        {"a:hover{color:#ff0000}", false, false, QColor(255, 0, 0), "a"},
        // The box's padding and margins come from the width the layout gave it: a hover
        // that restyles it must not lose them.
        {"#box{width:50%; margin:0 auto; padding:5% 3%; border:2px solid #000}"
         "#box:hover{background-color:#00ffff; border-color:#00ff00} a:hover{text-decoration:none}",
         false, false, QColor(0, 255, 255), "box"},
        {"a:hover{background:url(\"data:image/png;base64,iVBORw0KGgo=\") #ff0000; outline:1px solid #000; cursor:pointer}",
         false, false, QColor(255, 0, 0), "a"},
        // Shown on hover: painted where it was hidden.
        {".tip{visibility:hidden; color:#ff0000} body:hover .tip{visibility:visible}", false, false, QColor(255, 0, 0),
         "tip"},
        // Restyled, the engine makes the generated boxes anew: they have to be laid out.
        {"#box::before{content:\"x\"} a::after{content:\"y\"} a:hover{color:#ff0000} body:hover{color:#00ff00}", true,
         false, QColor(255, 0, 0), "a"},
        {"a:hover{font-size:30px}", true, true, QColor(), nullptr},
        {"#box:hover{padding:20px}", true, true, QColor(), nullptr},
        {"a:hover{color:#ff0000; display:block}", true, true, QColor(), nullptr},
        // A collapsed table row gives up its room; the page has none, but may be given one.
        {"tr.r:hover{visibility:collapse} a:hover{color:#ff0000}", true, false, QColor(255, 0, 0), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        auto d = Laid("<style>" + QByteArray(c.css) + "</style>" + body);
        Layout& layout = d->layout();
        const QImage before = Painted(*d);
        const QRect a = Box(*d, "a"), after = Box(*d, "after");
        ASSERT_FALSE(a.isEmpty());
        const int renders = layout.renderCount();

        ASSERT_TRUE(layout.hover(a.topLeft() + QPoint(3, 3)));
        EXPECT_EQ(layout.renderCount(), renders + (c.laidOut ? 1 : 0));
        // Without a layout what follows would be painted where it was.
        EXPECT_EQ(Box(*d, "after") != after, c.moves);
        const QImage hovered = Painted(*d);
        if (c.in) {
            EXPECT_EQ(Pixels(before, Box(*d, c.in), c.shows), 0);
            EXPECT_GT(Pixels(hovered, Box(*d, c.in), c.shows), 0);
        }
        // The same boxes and picture as a layout of the page in that state.
        const QRect box = Box(*d, "box"), tip = Box(*d, "tip");
        layout.invalidate();
        layout.ensure();
        EXPECT_EQ(Box(*d, "box"), box);
        EXPECT_EQ(Box(*d, "tip"), tip);
        EXPECT_EQ(Painted(*d), hovered);

        const int beforeLeave = layout.renderCount();
        ASSERT_TRUE(layout.leave());
        EXPECT_EQ(layout.renderCount(), beforeLeave + (c.laidOut ? 1 : 0));
        EXPECT_EQ(Box(*d, "after"), after);
        EXPECT_EQ(Painted(*d), before);
    }
}
