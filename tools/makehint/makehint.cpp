// Makes the first-start hint pictures of the dialog library: "makehint FOLDER [LANGID]"
// writes H<LANGID as four hexadecimal digits>.png (0009 unless given) into FOLDER, a
// picture of the viewer's window with its parts named, at the size the hint balloon
// shows (714 x 600). The build draws the English one and installs it.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cstdio>

namespace {

void Callout(QPainter& P, const QRect& Part, const QString& Text, const QPoint& Label)
{
    P.setPen(QPen(QColor(0xd0, 0x50, 0x20), 3));
    P.setBrush(Qt::NoBrush);
    P.drawRoundedRect(Part, 6, 6);
    P.drawLine(Part.center(), Label);
    const QRect box(Label.x() - 4, Label.y() - 18, P.fontMetrics().horizontalAdvance(Text) + 16, 28);
    P.setBrush(QColor(0xff, 0xf4, 0xd6));
    P.drawRoundedRect(box, 6, 6);
    P.setPen(QColor(0x33, 0x33, 0x33));
    P.drawText(box, Qt::AlignCenter, Text);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: makehint FOLDER [LANGID]\n");
        return 2;
    }
    bool ok = true;
    const uint language = args.size() > 1 ? args[1].toUInt(&ok, 16) : 0x0009;
    if (!ok || language > 0xFFFF) {
        std::fprintf(stderr, "makehint: the language id is four hexadecimal digits\n");
        return 2;
    }
    QImage image(714, 600, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf8, 0xfb));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x1f, 0x4e, 0x8c));
    p.drawText(QRect(0, 4, 714, 30), Qt::AlignCenter, QStringLiteral("Your manuals in Folvane Viewer"));
    // The window: the navigation pane, the tabs with a page, the toolbar.
    const QRect window(60, 70, 594, 420);
    p.setPen(QPen(QColor(0x88, 0x99, 0xaa), 2));
    p.setBrush(Qt::white);
    p.drawRect(window);
    p.setBrush(QColor(0xe4, 0xeb, 0xf3));
    const QRect pane(62, 110, 170, 378), toolbar(234, 72, 418, 36), page(234, 140, 418, 348);
    p.drawRect(pane);
    p.drawRect(toolbar);
    p.setBrush(QColor(0xd6, 0xe2, 0xf0));
    p.drawRect(QRect(234, 110, 120, 28));
    p.drawRect(QRect(356, 110, 120, 28));
    p.setPen(QColor(0xbb, 0xc4, 0xcf));
    for (int y = 160; y < 470; y += 22)
        p.drawLine(250, y, 630, y);
    font.setPixelSize(15);
    font.setBold(false);
    p.setFont(font);
    Callout(p, pane.adjusted(6, 6, -6, -200), QStringLiteral("Choose a product or a document"), QPoint(40, 530));
    Callout(p, toolbar.adjusted(4, 4, -200, -4), QStringLiteral("Page, history and zoom"), QPoint(470, 58));
    Callout(p, page.adjusted(30, 60, -30, -100), QStringLiteral("The page, one tab a manual"), QPoint(400, 560));
    p.end();
    const QString name = QStringLiteral("H") + QStringLiteral("%1").arg(language, 4, 16, QLatin1Char('0')).toUpper() +
                         QStringLiteral(".png");
    const QString file = QDir(args[0]).filePath(name);
    if (!QDir().mkpath(args[0]) || !image.save(file)) {
        std::fprintf(stderr, "makehint: cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}
