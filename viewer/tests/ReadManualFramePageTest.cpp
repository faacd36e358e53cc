/*
 * Checks the plain functions behind a manual page: cleaning a text for use in a file name, fitting
 * a snapshot into limits, saving a bookmark bitmap or a print metafile, and building the list of
 * words to mark. The pages are drawn into metafiles in memory, so no browser takes part. The
 * saving functions are judged by the paths they hand back and the files found there, compared with
 * the folders that the IO manager names.
 */
#include "LxReadManualFramePage.h"

#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"

#include "VclGraphics.h"
#include "VclMetafile.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

class FramePageTest : public FolvaneIOManagerTest {
protected:
    // A page picture of Width x Height: white with a red left half.
    static void Draw(vcl::TMetafile& page, int width, int height)
    {
        page.SetWidth(width);
        page.SetHeight(height);
        {
            // The size is set before the canvas is made, and the inner block ends the canvas
            // before the page is used: a metafile takes over its recording when the canvas is
            // destroyed.
            vcl::TMetafileCanvas canvas(&page, nullptr);
            canvas.GetBrush()->SetColor(vcl::clWhite);
            canvas.FillRect(vcl::Rect(0, 0, width, height));
            canvas.GetBrush()->SetColor(vcl::clRed);
            canvas.FillRect(vcl::Rect(0, 0, width / 2, height));
        }
    }
    static QString Folder(const QString& path)
    {
        QString f = QFileInfo(path).absolutePath();
        return QDir::cleanPath(f);
    }
};

} // namespace

TEST_F(FramePageTest, NamesFromOutsideKeepOnlyPlainCharacters)
{
    // Separators, wildcards, blanks and control characters are dropped, not replaced, while dots,
    // dashes and underscores stay. So "../../etc/passwd" becomes "....etcpasswd", where the dots
    // no longer name a parent folder.
    const struct {
        const char* Given;
        const char* Kept;
    } cases[] = {
        {"PA100-3.2_A", "PA100-3.2_A"},
        {"../../etc/passwd", "....etcpasswd"},
        {"a b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"line\r\nbreak\ttab", "linebreaktab"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KesFileNamePart(QString::fromUtf8(c.Given)), QString::fromUtf8(c.Kept)) << c.Given;
    // Letters outside ASCII count as plain: just the slash goes.
    EXPECT_EQ(KesFileNamePart(QStringLiteral("取扱/説明書")), QStringLiteral("取扱説明書"));
}

TEST_F(FramePageTest, SnapshotsFitWidthFirstThenHeight)
{
    // The last case needs both limits: 1000x900 is first cut to the width, giving 800x720, then to
    // the height, giving 800 * 600 / 720 = 666 with the fraction dropped. A picture within the
    // limits, such as 300x200, is not enlarged.
    const struct {
        int W, H, MaxW, MaxH, FitW, FitH;
    } cases[] = {
        {1600, 1200, 800, 600, 800, 600}, {1600, 400, 800, 600, 800, 200}, {600, 1200, 800, 600, 300, 600},
        {300, 200, 800, 600, 300, 200},   {800, 600, 400, 300, 400, 300},  {1000, 900, 800, 600, 666, 600},
    };
    for (const auto& c : cases) {
        // Copies, because the function changes the size in place and the case is still needed for
        // the message.
        int w = c.W, h = c.H;
        KesFitSnapshotSize(w, h, c.MaxW, c.MaxH);
        EXPECT_EQ(w, c.FitW) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.FitH) << c.W << "x" << c.H;
    }
}

TEST_F(FramePageTest, TheBookmarkThumbnailIsABitmapOfTheVisiblePage)
{
    vcl::TMetafile page;
    Draw(page, 1000, 750);
    TLxFovIOManager* io = KesGetIOManager();
    const QString staging = QDir::cleanPath(io->GetBookmarkFolder(true, true, false));

    QString name, path;
    ASSERT_TRUE(KesSaveBookmarkImage(&page, QStringLiteral("PA100-3.2"), name, path));
    EXPECT_TRUE(name.startsWith(QStringLiteral("PA100-3.2-")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("-1.bmp"))) << name.toStdString();
    EXPECT_EQ(Folder(path), staging);
    EXPECT_EQ(QFileInfo(path).fileName(), name);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage thumb = reader.read();
    ASSERT_EQ(thumb.size(), QSize(400, 300));
    // 1000x750 has the proportion of the 400x300 thumbnail and fills it, so the colours meet at x
    // = 200 and the two samples lie in the middle of their halves.
    EXPECT_EQ(QColor(thumb.pixel(100, 150)), QColor(Qt::red));
    EXPECT_EQ(QColor(thumb.pixel(300, 150)), QColor(Qt::white));

    // The same page again gets a name of its own.
    QString again, againPath;
    ASSERT_TRUE(KesSaveBookmarkImage(&page, QStringLiteral("PA100-3.2"), again, againPath));
    EXPECT_NE(again, name);

    // A page id that would lead elsewhere stays a plain part of the name.
    QString odd, oddPath;
    ASSERT_TRUE(KesSaveBookmarkImage(&page, QStringLiteral("../../x/y"), odd, oddPath));
    EXPECT_FALSE(odd.contains(u'/'));
    EXPECT_TRUE(odd.startsWith(QStringLiteral("....xy-"))) << odd.toStdString();
    EXPECT_EQ(Folder(oddPath), staging);

    // A wide page keeps its proportion at the top of the thumbnail; an empty one gives
    // nothing.
    vcl::TMetafile wide;
    Draw(wide, 1600, 400);
    ASSERT_TRUE(KesSaveBookmarkImage(&wide, QStringLiteral("PA100"), name, path));
    const QImage wideThumb(path);
    // At width 400 the page is 400 * 400 / 1600 = 100 high, so y = 50 lies in the picture and y =
    // 200 in the white below it.
    ASSERT_EQ(wideThumb.size(), QSize(400, 300));
    EXPECT_EQ(QColor(wideThumb.pixel(100, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(wideThumb.pixel(100, 200)), QColor(Qt::white));
    vcl::TMetafile empty;
    // Both strings still hold the result of the wide page here, so finding them empty afterwards
    // shows that a failed save clears them.
    EXPECT_FALSE(KesSaveBookmarkImage(&empty, QStringLiteral("PA100"), name, path));
    EXPECT_TRUE(name.isEmpty() && path.isEmpty());
}

TEST_F(FramePageTest, ThePrintMetafileIsNamedAfterThePlainManualKey)
{
    vcl::TMetafile page;
    Draw(page, 640, 480);
    const QString folder = QDir::cleanPath(KesGetIOManager()->GetPrintTempFolder());
    QString first, second, odd;
    ASSERT_TRUE(KesSavePageMetafile(&page, QStringLiteral("PA100_A"), first));
    ASSERT_TRUE(KesSavePageMetafile(&page, QStringLiteral("PA100_A"), second));
    ASSERT_TRUE(KesSavePageMetafile(&page, QStringLiteral("../../PA100/x"), odd));
    for (const QString& file : {first, second, odd}) {
        EXPECT_EQ(Folder(file), folder) << file.toStdString();
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(file.endsWith(QStringLiteral(".wmf")));
    }
    // The key holds an underscore itself, so the name splits into two parts of the key and three
    // that the function adds.
    const QStringList parts = QFileInfo(first).fileName().split(u'_');
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0] + u'_' + parts[1], QStringLiteral("PA100_A"));
    EXPECT_EQ(parts[3].size(), 8); // ddhhnnss
    // Both saves can fall into the same second, so the time in the name is not enough to tell them
    // apart.
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(odd).fileName().startsWith(QStringLiteral("....PA100x_")));

    vcl::TMetafile empty;
    QString none = QStringLiteral("x");
    EXPECT_FALSE(KesSavePageMetafile(&empty, QStringLiteral("PA100_A"), none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(FramePageTest, MarkupWordsComeInTheirOrderEachOnce)
{
    const QChar del(127);
    // The order is title, find words, text, then the given list. A word that differs from an
    // earlier one just in case is dropped, as "seal" after "Seal". The character 127 holds a
    // phrase together and comes out as a blank, and a text with straight quotes is followed by a
    // second form with curly ones.
    const struct {
        QStringList Words;
        QString Finds, Title, Text;
        QStringList Expected;
    } cases[] = {
        {{}, QStringLiteral("pump  seal"), QString(), QString(), {QStringLiteral("pump"), QStringLiteral("seal")}},
        {{},
         QString(),
         QStringLiteral("the \"A\" key"),
         QString(),
         {QStringLiteral("the \"A\" key"), QStringLiteral("the \u201DA\u201D key")}},
        {{}, QStringLiteral("oil") + del + QStringLiteral("filter PUMP"), QStringLiteral("Pump"), QString(),
         {QStringLiteral("Pump"), QStringLiteral("oil filter")}},
        {{QStringLiteral("seal"), QStringLiteral("gasket")},
         QStringLiteral("Seal"),
         QStringLiteral("Title"),
         QStringLiteral("Body \"x\""),
         {QStringLiteral("Title"), QStringLiteral("Seal"), QStringLiteral("Body \"x\""), QStringLiteral("Body \u201Dx\u201D"),
          QStringLiteral("gasket")}},
        {{}, QString(), QStringLiteral("Same"), QStringLiteral("Same"), {QStringLiteral("Same")}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry of its own to show that the function replaces the content
        // and does not append to it.
        QStringList list = {QStringLiteral("left over")};
        KesBuildMarkupWords(list, c.Words, c.Finds, c.Title, c.Text);
        EXPECT_EQ(list, c.Expected) << c.Finds.toStdString() << " / " << c.Title.toStdString();
    }
}
