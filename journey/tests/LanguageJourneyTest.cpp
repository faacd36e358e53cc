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

#include <cstdlib>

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

    // The language submenu opens beside the main menu at the height of its highlighted
    // entry, whose bar ends where the submenu begins; the main menu's width follows the
    // language.
    constexpr QRgb kHighlight = qRgb(48, 140, 198);
    const auto near = [](QRgb A, QRgb B) {
        return std::abs(qRed(A) - qRed(B)) <= 10 && std::abs(qGreen(A) - qGreen(B)) <= 10
            && std::abs(qBlue(A) - qBlue(B)) <= 10;
    };
    auto submenuArea = [&]() -> QRect {
        const QRect wide(kSideBarWidth, 8, 500, 420);
        const QImage image = Shot(wide);
        const QRect bar = Bounds(image.copy(20, 0, 40, image.height()), kHighlight, 10);
        if (bar.isEmpty())
            return QRect();
        // Along the bar's top row, above its text and arrow.
        const int y = bar.top() + 1;
        int x = 20;
        while (x + 1 < image.width() && near(image.pixel(x + 1, y), kHighlight))
            ++x;
        return QRect(wide.left() + x + 4, wide.top() + bar.top() - 4, 110, 200);
    };
    // Its entries' lines, top to bottom (the separator's rule is no line).
    QList<QRect> lines;
    // Opens the main menu by its button and the language submenu by its access key; true
    // once the submenu shows the seven languages and the two-language entries (the area
    // may reach below it).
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
        return WaitUntil(
            [&] {
                Settle();
                const QRect submenu = submenuArea();
                lines = submenu.isEmpty() ? QList<QRect>() : TextLines(submenu, false, 100);
                lines.removeIf([](const QRect& Line) { return Line.height() < 5; });
                return lines.size() >= 9;
            },
            15000, WaitPump::Messages);
    };
    auto choose = [&](int Entry) { desktop.Click(At(lines[Entry].left() + 10, lines[Entry].center().y())); };

    // The strip as English shows it, before any menu covers it.
    const QImage english = Steady(strip);
    const bool shown = openLanguageMenu(QStringLiteral("l"));
    SaveEnd(QStringLiteral("language-menu"));
    ASSERT_TRUE(shown) << "no language submenu of nine entries: " << lines.size();

    // Chooses the entry, waits for the question over the window and answers it with OK
    // (its default button); the question is in the language shown until then.
    const QRect client = ClientRect();
    const QRect centre(client.width() / 2 - 120, client.height() / 2 - 40, 240, 80);
    auto switchTo = [&](int Entry, const char* AskedIn) {
        const QImage calm = Steady(centre);
        const int asked = int(Boxes().size());
        choose(Entry);
        ASSERT_TRUE(WaitForChange(centre, calm)) << "no question";
        // The window manager gives the new box the keyboard when it gets to it: a Return
        // that came first went to the main window, and is pressed again.
        bool answered = false;
        for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
            Settle();
            desktop.Key(QStringLiteral("Return"));
            answered = WaitUntil([&] { return Boxes().size() > asked; }, 5000, WaitPump::Messages);
        }
        ASSERT_TRUE(answered);
        const QString question = ShippedText(AskedIn, "READER.LANG.CHANGED").left(30);
        ASSERT_FALSE(question.isEmpty());
        EXPECT_TRUE(Boxes().last().startsWith(question)) << Boxes().last().toStdString();
    };

    // German: asked in English, then the window relabels.
    ASSERT_NO_FATAL_FAILURE(switchTo(kGermanEntry, "0009.dat"));
    ASSERT_TRUE(WaitForChange(strip, english, 30000)) << "the tab strip keeps its English caption";
    // Once the whole window has come to rest in its new language.
    Steady(QRect(QPoint(0, 0), client.size()));
    const QImage german = Steady(strip);
    Settle();
    SaveEnd(QStringLiteral("language-german"));
    int stored = 0;
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), stored));
    EXPECT_EQ(stored, 7);

    // Japanese, from the German menu ("&Sprache"), asked in German.
    ASSERT_TRUE(openLanguageMenu(QStringLiteral("s"))) << "no German language submenu: " << lines.size();
    ASSERT_NO_FATAL_FAILURE(switchTo(kJapaneseEntry, "0007.dat"));
    ASSERT_TRUE(WaitForChange(strip, german, 30000)) << "the tab strip keeps its German caption";
    Steady(QRect(QPoint(0, 0), client.size()));
    Settle();
    SaveEnd(QStringLiteral("language-japanese"));
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), stored));
    EXPECT_EQ(stored, 0x11);

    // The Japanese main menu with its language submenu ("言語(&L)").
    EXPECT_TRUE(openLanguageMenu(QStringLiteral("l"))) << "no Japanese language submenu: " << lines.size();
    SaveEnd(QStringLiteral("language-menu-japanese"));
    desktop.Key(QStringLiteral("Escape"));
    desktop.Key(QStringLiteral("Escape"));
}
