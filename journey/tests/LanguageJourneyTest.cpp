// The language as a user switches it: the main menu's language submenu lists the
// installed languages; choosing German asks first and then shows the window in German,
// choosing Japanese from the German menu shows it in Japanese, its own script drawn.

#include "JourneyFixture.h"

#include "WaitUntil.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>

namespace {

// The language list's order: English, Simplified Chinese, German, Italian, Japanese.
constexpr int kGermanEntry = 2;
constexpr int kJapaneseEntry = 4;

QString ShippedText(const char* File, const char* Key)
{
    QFile file(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/") + QLatin1String(File));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString prefix = QLatin1String(Key) + QLatin1Char('=');
    for (QString line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}

} // namespace

TEST_F(JourneyTest, TheLanguageMenuSwitchesTheWindowToGermanAndThenToJapanese)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
    // The tab strip with the search tab's caption, and the toolbar's message beside it.
    const QRect strip(kSideBarWidth, 0, 160, kTabStripHeight);

    // Opens the main menu by its button and the language submenu by its access key, then
    // walks down to the entry.
    auto openLanguageMenu = [&](const QString& AccessKey) {
        desktop.Click(At(kSideBarWidth / 2, 4 + 16));
        if (!WaitUntil(
                [&] {
                    Settle();
                    return TextLines(menuArea, false, 100).size() >= 8;
                },
                15000, WaitPump::Messages))
            return false;
        desktop.Key(AccessKey);
        Settle();
        return true;
    };
    auto choose = [&](int Entry) {
        for (int i = 0; i < Entry; ++i)
            desktop.Key(QStringLiteral("Down"));
        desktop.Key(QStringLiteral("Return"));
    };

    // The submenu opens beside the main menu with the seven languages and the two-language
    // entries.
    ASSERT_TRUE(openLanguageMenu(QStringLiteral("l"))) << "the main menu does not open";
    const QRect submenu(kSideBarWidth + 140, 8, 160, 260);
    QList<QRect> lines;
    const bool shown = WaitUntil(
        [&] {
            Settle();
            lines = TextLines(submenu, false, 100);
            lines.removeIf([](const QRect& Line) { return Line.height() < 5; });
            return lines.size() >= 9;
        },
        15000, WaitPump::Messages);
    SaveEnd(QStringLiteral("language-menu"));
    ASSERT_TRUE(shown) << "no language submenu of nine entries: " << lines.size();

    // German: the question in English first, then the window in German.
    const QImage english = Steady(strip);
    choose(kGermanEntry);
    ASSERT_TRUE(WaitUntil([&] { return Boxes().size() >= 1; }, 15000, WaitPump::Messages)) << "no question";
    const QString question = ShippedText("0009.dat", "READER.LANG.CHANGED").left(30);
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(Boxes().last().startsWith(question)) << Boxes().last().toStdString();
    Settle();
    desktop.Key(QStringLiteral("Return"));
    ASSERT_TRUE(WaitForChange(strip, english, 30000)) << "the tab strip keeps its English caption";
    const QImage german = Steady(strip);
    Settle();
    SaveEnd(QStringLiteral("language-german"));
    int stored = 0;
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), stored));
    EXPECT_EQ(stored, 7);

    // Japanese, from the German menu ("&Sprache").
    ASSERT_TRUE(openLanguageMenu(QStringLiteral("s"))) << "the German main menu does not open";
    choose(kJapaneseEntry);
    ASSERT_TRUE(WaitUntil([&] { return Boxes().size() >= 2; }, 15000, WaitPump::Messages)) << "no question";
    EXPECT_TRUE(Boxes().last().startsWith(ShippedText("0007.dat", "READER.LANG.CHANGED").left(30)))
        << "the question is not asked in German: " << Boxes().last().toStdString();
    Settle();
    desktop.Key(QStringLiteral("Return"));
    ASSERT_TRUE(WaitForChange(strip, german, 30000)) << "the tab strip keeps its German caption";
    Steady(strip);
    Settle();
    SaveEnd(QStringLiteral("language-japanese"));
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), stored));
    EXPECT_EQ(stored, 0x11);

    // The Japanese main menu with its language submenu ("言語(&L)").
    ASSERT_TRUE(openLanguageMenu(QStringLiteral("l"))) << "the Japanese main menu does not open";
    EXPECT_TRUE(WaitUntil(
        [&] {
            Settle();
            lines = TextLines(submenu, false, 100);
            lines.removeIf([](const QRect& Line) { return Line.height() < 5; });
            return lines.size() >= 9;
        },
        15000, WaitPump::Messages));
    SaveEnd(QStringLiteral("language-menu-japanese"));
    desktop.Key(QStringLiteral("Escape"));
    desktop.Key(QStringLiteral("Escape"));
}
