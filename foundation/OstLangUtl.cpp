/*
 * Chooses a language's font by walking parallel preference lists until OstFontExists confirms a
 * name, and supplies a fixed message font.
 */
#include "OstLangUtl.h"

#include "OstLCIDUtl.h"

#include <QStringList>

void TOstLanguageFontInfo::Reset()
{
    FontName.clear();
    Charset = 1;
    Size = 10;
}

bool TOstLanguageFontInfo::SelectInstalledFont(const QString& Names, const QString& Charsets, const QString& Sizes)
{
    // Resetting first means that a False result leaves the defaults and not an earlier choice.
    Reset();
    if (Names.trimmed().isEmpty())
        return false;
    const QStringList names = Names.split(QLatin1Char(';'));
    const QStringList charsets = Charsets.split(QLatin1Char(';'));
    const QStringList sizes = Sizes.split(QLatin1Char(';'));
    // Both values carry over from position to position, even past names that are not installed:
    // Names "A;B" with Charsets "EE" gives B charset 238.
    int charset = 1;
    int size = 10;
    for (int i = 0; i < names.size(); ++i) {
        const QString charsetText = charsets.value(i).trimmed();
        if (!charsetText.isEmpty()) {
            bool ok = false;
            const int value = charsetText.toInt(&ok, 16);
            // Text that is not hexadecimal sets charset 0, while an empty or missing entry keeps
            // the previous one.
            if (!ok)
                charset = 0;
            else if (value >= 0)
                charset = value;
        }
        const int sizeValue = sizes.value(i).trimmed().toInt();
        if (sizeValue > 0)
            size = sizeValue;
        const QString name = names.at(i).trimmed();
        // Installed at all: any charset of the family counts.
        if (OstFontExists(name, 1)) {
            FontName = name;
            Charset = win::BYTE(charset);
            Size = size;
            return true;
        }
    }
    return false;
}

TOstFontRec OstGetMessageFont()
{
    // The desktop's message font is fixed here, as the class library substitutes Windows
    // font names: the Windows default, 9 points.
    TOstFontRec font;
    font.Name = QStringLiteral("Segoe UI");
    font.Size = 9;
    font.Charset = 1;
    return font;
}
