// Draws the picture strips of the language menu and the two-language dialog into the
// folder given: native.png for 96 dpi (rows of 20 pixels) and native2.png for 192 dpi
// (rows of 40). Row 0 stays empty; row i + 1 holds the native name ("mtong") of the i-th
// language of the language list, in black on a transparent ground, so that the programs
// can tint it. The names are drawn in a font that has their script.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>

namespace {

QStringList NativeNames(const QString& ListFile)
{
    QFile file(ListFile);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("lang"))
            names << xml.attributes().value(QLatin1String("mtong")).toString();
    }
    return xml.hasError() ? QStringList() : names;
}

QFont NameFont(int PixelSize)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans CJK KR"), QStringLiteral("IPAPGothic"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(PixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

bool DrawStrip(const QStringList& Names, int RowHeight, const QString& Path)
{
    const QFont font = NameFont(RowHeight * 13 / 20);
    const QFontMetrics metrics(font);
    int width = RowHeight * 4;
    for (const QString& name : Names)
        width = std::max(width, metrics.horizontalAdvance(name) + RowHeight / 2);
    QImage strip(width, RowHeight * int(Names.size() + 1), QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < Names.size(); ++i)
        painter.drawText(QRect(0, (i + 1) * RowHeight, width, RowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         Names.at(i));
    painter.end();
    if (strip.save(Path, "PNG"))
        return true;
    std::fprintf(stderr, "langstrip: cannot write %s\n", qPrintable(Path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: langstrip LANGUAGE.XML FOLDER\n");
        return 2;
    }
    const QStringList names = NativeNames(QString::fromLocal8Bit(argv[1]));
    if (names.isEmpty()) {
        std::fprintf(stderr, "langstrip: no languages in %s\n", argv[1]);
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const bool done = DrawStrip(names, 20, folder.filePath(QStringLiteral("native.png"))) &&
                      DrawStrip(names, 40, folder.filePath(QStringLiteral("native2.png")));
    return done ? 0 : 1;
}
