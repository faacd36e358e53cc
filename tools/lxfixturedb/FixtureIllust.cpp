/*
 * Draws sample illustrations in memory and adds them to a manual as encoded images and pages. Each
 * sheet pairs a picture with callouts given in that picture's pixels; the callouts are drawn on a
 * transparent overlay of the same size, and their circles also give the rectangles of the page's
 * leaders. Drawing coordinates and callout coordinates therefore have to be changed together.
 * Images and pages are gathered in local lists and reach the manual only after every picture has
 * been encoded.
 */
#include "FixtureIllust.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPoint>
#include <QRadialGradient>
#include <QRect>

#include <algorithm>
#include <functional>

namespace fixture {

namespace {

const QColor kPaper(238, 240, 243);
const QColor kInk(52, 58, 66);
const QColor kShade(206, 211, 218);
const QColor kCallout(222, 96, 32);

// A callout: the part it points at and the place of its numbered circle, both in the
// picture's pixels.
struct Callout {
    QPoint Part;
    QPoint Mark;
};

// Used both for the drawn circle and for the rectangle in RectText, so the two stay in step.
constexpr int kMarkRadius = 14;

// An empty array is the failure signal that AddSampleIllustrations tests for. The 90 governs the
// loss in a JPEG; a PNG keeps its pixels exactly whatever the value.
QByteArray Encoded(const QImage& Image, const char* Format)
{
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !Image.save(&buffer, Format, 90))
        return QByteArray();
    return data;
}

// The digit as the segments of a seven-segment figure (the program draws without fonts).
void DrawDigit(QPainter& P, QPoint Centre, int Digit)
{
    static const unsigned kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const int w = 4, h = 6;
    // Six corner points, a to f, span a figure 8 pixels wide and 12 high around Centre, which fits
    // inside a callout's circle of radius 14.
    const QPoint a(Centre.x() - w, Centre.y() - h), b(Centre.x() + w, Centre.y() - h);
    const QPoint c(Centre.x() + w, Centre.y()), d(Centre.x() - w, Centre.y());
    const QPoint e(Centre.x() + w, Centre.y() + h), f(Centre.x() - w, Centre.y() + h);
    // The order matters, as bit i of the mask draws lines[i]: top, upper right, lower right,
    // bottom, lower left, upper left, middle.
    const QLineF lines[7] = {{a, b}, {b, c}, {c, e}, {f, e}, {d, f}, {a, d}, {d, c}};
    // Only one digit is drawn: the modulo keeps the index inside the table, so a tenth callout
    // would show 0.
    const unsigned bits = kSegments[Digit % 10];
    for (int i = 0; i < 7; ++i)
        if (bits & (1u << i))
            P.drawLine(lines[i]);
}

// The overlay of the callouts: transparent but for their lines and circles.
QImage Overlay(QSize Size, const QList<Callout>& Callouts)
{
    // The format needs an alpha channel, or the overlay would hide the picture beneath it.
    QImage image(Size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    int number = 0;
    for (const Callout& c : Callouts) {
        p.setPen(QPen(kCallout, 2));
        p.setBrush(kCallout);
        // The line runs to the centre of the mark, so it is drawn first and the filled circle then
        // covers its end.
        p.drawLine(QLineF(c.Part, c.Mark));
        p.drawEllipse(c.Part, 3, 3);
        p.drawEllipse(c.Mark, kMarkRadius, kMarkRadius);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // Counts from 1, like the leader labels made in AddSampleIllustrations; both follow the
        // order of the callouts.
        DrawDigit(p, c.Mark, ++number);
    }
    return image;
}

// Gives Draw a painter with the common ground, pen and brush already set. Draw may change them
// freely, since each picture has its own painter.
QImage Picture(QSize Size, const std::function<void(QPainter&)>& Draw)
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(kPaper);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(kShade);
    Draw(p);
    return image;
}

QImage FrontPicture()
{
    return Picture(QSize(560, 360), [](QPainter& p) {
        p.drawRoundedRect(QRect(120, 60, 320, 240), 10, 10);
        p.setBrush(QColor(70, 96, 120));
        p.drawRect(QRect(160, 90, 120, 60));
        p.setBrush(kPaper);
        // The boxes start at x = 310, 338, 366 and 394; the second callout of the front sheet
        // points at the left edge of the third.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRect(310 + i * 28, 100, 20, 30));
        p.setBrush(QColor(96, 176, 96));
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPoint(172 + i * 28, 190), 7, 7);
        p.setBrush(kInk);
        p.drawRect(QRect(200, 250, 160, 30));
    });
}

QImage TerminalPicture()
{
    return Picture(QSize(600, 340), [](QPainter& p) {
        p.drawRect(QRect(40, 240, 520, 24));
        p.drawRect(QRect(60, 110, 480, 120));
        for (int i = 0; i < 8; ++i) {
            // Screws sit at x = 90, 150 and so on to 510. The callouts at x = 90 and 270 point at
            // the first and the fourth.
            const QPoint screw(90 + i * 60, 170);
            p.setBrush(kPaper);
            p.drawEllipse(screw, 18, 18);
            p.drawLine(screw - QPoint(12, 12), screw + QPoint(12, 12));
            p.setBrush(kShade);
        }
    });
}

QImage RearPicture()
{
    return Picture(QSize(520, 380), [](QPainter& p) {
        p.drawRoundedRect(QRect(100, 60, 320, 260), 10, 10);
        p.setBrush(kInk);
        p.drawRect(QRect(140, 100, 80, 60));
        p.setBrush(kPaper);
        p.drawEllipse(QPoint(320, 200), 60, 60);
        // Even i goes to the left and odd i to the right, with the end heights rising from -48 to
        // 32 in steps of 16.
        for (int i = 0; i < 6; ++i)
            p.drawLine(QPoint(320, 200), QPoint(320, 200) + QPoint(i % 2 ? 50 : -50, (i - 3) * 16));
        p.drawRect(QRect(140, 240, 100, 50));
    });
}

QImage BackPicture()
{
    QImage image(800, 500, QImage::Format_RGB32);
    QPainter p(&image);
    // The corners lie about 472 pixels from the centre, beyond the radius of 420, where the
    // gradient continues in its last colour, black. The fill covers the whole image, which starts
    // out uninitialised.
    QRadialGradient glow(QPointF(400, 250), 420);
    glow.setColorAt(0, QColor(46, 52, 60));
    glow.setColorAt(1, Qt::black);
    p.fillRect(image.rect(), glow);
    return image;
}

// Left, top, right and bottom of a square 2 pixels larger than the circle on each side: a mark at
// 60,80 gives "44,64,76,96".
QString RectText(QPoint Mark)
{
    const int r = kMarkRadius + 2;
    return QStringLiteral("%1,%2,%3,%4").arg(Mark.x() - r).arg(Mark.y() - r).arg(Mark.x() + r).arg(Mark.y() + r);
}

} // namespace

bool AddSampleIllustrations(Manual& M, const QString& Type, const QStringList& Own, const QStringList& Other,
                            const QString& Missing)
{
    // The lambdas below take the index modulo the list size, which must not be zero.
    if (Own.isEmpty() || Other.isEmpty())
        return false;
    // Short lists wrap around: with two own pages, own(2) is the first one again.
    const auto own = [&](int I) { return Own.at(I % Own.size()); };
    const auto other = [&](int I) { return Other.at(I % Other.size()); };
    struct Sheet {
        QImage Picture;
        const char* Format;
        int ImageType;
        QList<Callout> Callouts;
        // Runs parallel to Callouts and needs an entry for each of them, as the leaders read both
        // with the same index.
        QList<QStringList> Names;
    };
    QStringList last{other(0)};
    if (!Missing.isEmpty())
        last << Missing;
    const QList<Sheet> sheets = {
        {FrontPicture(), "PNG", 2,
         {{{220, 120}, {60, 80}}, {{366, 115}, {500, 70}}, {{200, 190}, {60, 250}}, {{340, 265}, {500, 300}}},
         {{own(0), other(0)}, {own(1)}, {other(1), own(2)}, {other(2)}}},
        {TerminalPicture(), "JPEG", 1,
         {{{90, 170}, {90, 50}}, {{270, 170}, {270, 50}}, {{480, 252}, {540, 310}}},
         {{own(0)}, {other(0), other(1)}, {own(1), own(2)}}},
        {RearPicture(), "PNG", 2,
         {{{180, 130}, {40, 90}}, {{360, 170}, {480, 110}}, {{190, 265}, {40, 320}}},
         {{own(2), other(2)}, {own(0)}, last}},
    };
    // Ids are raised before use, so numbering starts after the highest one present. With no images
    // yet, the back image gets 1, the first sheet 2 and 3, and the last overlay 7.
    int id = 0;
    for (const IllustImage& i : M.Images)
        id = std::max(id, i.Id);
    QList<IllustImage> images;
    QList<IllustPage> pages;
    const QByteArray back = Encoded(BackPicture(), "PNG");
    if (back.isEmpty())
        return false;
    images << IllustImage{++id, 1, 2, back};
    for (const Sheet& s : sheets) {
        IllustPage page;
        page.Type = Type;
        page.Page = int(pages.size()) + 1;
        const QByteArray picture = Encoded(s.Picture, s.Format);
        const QByteArray overlay = Encoded(Overlay(s.Picture.size(), s.Callouts), "PNG");
        if (picture.isEmpty() || overlay.isEmpty())
            return false;
        page.TypeImage = ++id;
        images << IllustImage{id, 2, s.ImageType, picture};
        page.LeadImage = ++id;
        images << IllustImage{id, 2, 2, overlay};
        for (qsizetype i = 0; i < s.Callouts.size(); ++i)
            page.Leaders << IllustLeader{RectText(s.Callouts.at(i).Mark), QString::number(i + 1), s.Names.at(i)};
        pages << page;
    }
    M.Images << images;
    M.Illusts << pages;
    return true;
}

} // namespace fixture
