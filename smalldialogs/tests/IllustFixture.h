#pragma once

// A library for the illustration browser in the test's own bundle: the index of three
// installed manuals (FVI100ENG with head number "§", its Japanese edition FVI100JPN with
// "第章節", FVX300ENG without head numbers; FVZ900ENG is not installed), their find
// databases, and FVI100ENG's topics database with its illustrations:
//
// - "Front view": three pages; the first (400 x 300) with a callout naming a page of
//   each of the four manuals and one naming FVI100ENG-3; the second lacks its overlay;
// - "Rear view": one page;
// - with SamplePictures, "Unit": the sample figures of three pages (callouts naming
//   FVI100ENG-2, a page with an id too long for the viewer's buffer and FVI100ENG-3 of
//   its own, FVI100JPN-1, and FVZ900ENG-01 of the missing manual) and their back image
//   instead of a plain one.

#include "IOManagerTest.h"

#include "FixtureIllust.h"
#include "FixtureIndex.h"
#include "FixtureManual.h"

#include "OstSQLite.h"
#include "kesLxFovIOManager.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>

constexpr std::uint32_t kIllustEnglish = 0x0009;
constexpr std::uint32_t kIllustJapanese = 0x0011;

inline QByteArray IllustPng(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(QColor(90, 120, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A chapter whose first paragraph carries its heading, as the find databases hold them.
inline fixture::Section IllustChapter(const QString& NavId, const QString& Heading)
{
    fixture::Section s;
    s.Heading = Heading;
    s.NavId = NavId;
    s.Page = NavId.toLower();
    s.Paragraphs = {fixture::Paragraph{{Heading}, NavId, false, QString()}};
    return s;
}

// The page of FVI100ENG whose id does not fit the viewer's buffer of 513 units.
inline QString IllustLongNavId()
{
    return QStringLiteral("FVI100ENG-") + QString(600, u'L');
}

class IllustLibraryTest : public FolvaneIOManagerTest {
protected:
    explicit IllustLibraryTest(bool SamplePictures = false) : FSamplePictures(SamplePictures) {}

    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        io = KesGetIOManager();
        ASSERT_NE(io, nullptr);
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);

        fixture::IndexLibrary library;
        auto manual = [&](const char* model, std::uint32_t lang, const QString& head) {
            fixture::IndexManual m;
            m.Model = QString::fromLatin1(model);
            m.Title = m.Model;
            m.LangId = lang;
            m.HeadNumber = head;
            library.Manuals << m;
        };
        manual("FVI100ENG", kIllustEnglish, QStringLiteral("\u00a7"));
        manual("FVI100JPN", kIllustJapanese, QStringLiteral("第章節"));
        manual("FVX300ENG", kIllustEnglish, QString());
        const QString index = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
        QString error;
        ASSERT_TRUE(fixture::WriteIndexDatabase(index, library, &error)) << error.toStdString();

        Shown.Key = QStringLiteral("FVI100ENG_A");
        Shown.Chapters = {IllustChapter(QStringLiteral("FVI100ENG-2"), QStringLiteral("\u00a73 Wiring")),
                          IllustChapter(QStringLiteral("FVI100ENG-3"), QStringLiteral("3.2 Fuses")),
                          IllustChapter(IllustLongNavId(), QStringLiteral("4 Long"))};
        const QList<fixture::IllustLeader> leaders = {
            {QStringLiteral("10,10,60,40"),
             QStringLiteral("1"),
             {QStringLiteral("FVI100ENG-2"), QStringLiteral("FVI100JPN-1"), QStringLiteral("FVX300ENG-1"),
              QStringLiteral("FVZ900ENG-01")}},
            {QStringLiteral("100,10,150,40"), QStringLiteral("2"), {QStringLiteral("FVI100ENG-3")}},
        };
        Shown.Illusts = {fixture::IllustPage{QStringLiteral("Front view"), 1, 1, 2, leaders},
                         fixture::IllustPage{QStringLiteral("Front view"), 2, 3, 99, {}},
                         fixture::IllustPage{QStringLiteral("Front view"), 3, 4, 5, {}},
                         fixture::IllustPage{QStringLiteral("Rear view"), 1, 4, 5, {}}};
        Shown.Images = {fixture::IllustImage{1, 2, 2, IllustPng(400, 300)},
                        fixture::IllustImage{2, 2, 2, IllustPng(400, 300)},
                        fixture::IllustImage{3, 2, 2, IllustPng(300, 200)},
                        fixture::IllustImage{4, 2, 2, IllustPng(200, 100)},
                        fixture::IllustImage{5, 2, 2, IllustPng(200, 100)}};
        if (FSamplePictures) {
            ASSERT_TRUE(fixture::AddSampleIllustrations(
                Shown, QStringLiteral("Unit"),
                {QStringLiteral("FVI100ENG-2"), IllustLongNavId(), QStringLiteral("FVI100ENG-3")},
                {QStringLiteral("FVI100JPN-1")}, QStringLiteral("FVZ900ENG-01")));
        } else {
            Shown.Images << fixture::IllustImage{6, 1, 2, IllustPng(640, 480)};
        }
        WriteManual(Shown, true);
        fixture::Manual jp;
        jp.Key = QStringLiteral("FVI100JPN_A");
        jp.LangId = fixture::LangJapanese;
        jp.Chapters = {IllustChapter(QStringLiteral("FVI100JPN-1"), QStringLiteral("第1章 配線"))};
        WriteManual(jp, false);
        fixture::Manual other;
        other.Key = QStringLiteral("FVX300ENG_A");
        other.Chapters = {IllustChapter(QStringLiteral("FVX300ENG-1"), QStringLiteral("1 Parts"))};
        WriteManual(other, false);
    }

    void WriteManual(const fixture::Manual& M, bool Topics)
    {
        const QString folder = QFileInfo(io->GetDatabaseFolder(false, 1, false, 0)
                                         + TLxFovIOManager::GetManualSubPath(M.Key + QStringLiteral("-F.osql")))
                                   .path();
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        ASSERT_TRUE(fixture::WriteManual(folder, M, true, false, Topics, &error)) << error.toStdString();
    }

    TLxFovIOManager* io = nullptr;
    // FVI100ENG as written.
    fixture::Manual Shown;

private:
    bool FSamplePictures;
};
