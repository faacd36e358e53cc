// Draws the pictures of the search page for the English texts into the folder given:
// W0009.png, the welcome view of a library without manuals, with room for the
// download link that the page draws 185 pixels right and down of its corner; T0009.png
// above and B0009.png below the search box of the start view.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace {

const QColor kTitle(0x2A, 0x3F, 0x6E);
const QColor kText(0x55, 0x55, 0x55);
const QColor kRule(0xD2, 0xDB, 0xEE);

QFont Font(int PixelSize, bool Bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

void Line(QPainter& P, const QRect& Box, const QString& Text, int PixelSize, bool Bold, const QColor& Color)
{
    P.setFont(Font(PixelSize, Bold));
    P.setPen(Color);
    P.drawText(Box, Qt::AlignCenter, Text);
}

bool Save(const QImage& Image, const QString& Folder, const QString& Name)
{
    const QString path = QDir(Folder).filePath(Name);
    if (Image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "welcomepics: cannot write %s\n", qPrintable(path));
    return false;
}

QImage Blank(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: welcomepics FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "welcomepics: cannot make %s\n", argv[1]);
        return 1;
    }

    // The link stands at (185, 185), at least 410 x 20 and right-aligned in that room.
    QImage welcome = Blank(620, 230);
    {
        QPainter p(&welcome);
        p.setRenderHint(QPainter::TextAntialiasing);
        Line(p, QRect(0, 24, 620, 40), QStringLiteral("Welcome to Folvane Viewer"), 26, true, kTitle);
        p.fillRect(QRect(110, 76, 400, 2), kRule);
        Line(p, QRect(0, 96, 620, 24), QStringLiteral("The library on this PC holds no manuals yet."), 15, false, kText);
        Line(p, QRect(0, 124, 620, 24), QStringLiteral("Add manual packages to it, or download them:"), 15, false, kText);
    }
    QImage top = Blank(460, 64);
    {
        QPainter p(&top);
        p.setRenderHint(QPainter::TextAntialiasing);
        Line(p, QRect(0, 4, 460, 30), QStringLiteral("Search all your manuals"), 22, true, kTitle);
        Line(p, QRect(0, 36, 460, 22), QStringLiteral("Words, device codes, commands or page IDs"), 13, false, kText);
    }
    QImage bottom = Blank(460, 44);
    {
        QPainter p(&bottom);
        p.setRenderHint(QPainter::TextAntialiasing);
        Line(p, QRect(0, 6, 460, 20), QStringLiteral("Hits appear as you type; Enter searches every page."), 13, false,
             kText);
    }
    const bool ok = Save(welcome, folder, QStringLiteral("W0009.png")) && Save(top, folder, QStringLiteral("T0009.png")) &&
                    Save(bottom, folder, QStringLiteral("B0009.png"));
    return ok ? 0 : 1;
}
