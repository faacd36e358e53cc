// The illustration browser's pages: callout rectangles as stored, titles without their
// numbering, the lines of a callout's list and the pictures as stored.

#include "FolvaneTest.h"

#include "LxIllustCollection.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the illustration browser's data layer without opening a window: parsing callout
// rectangles, stripping numbering from titles, listing a callout's entries, decoding pictures and
// sizing a page. The rectangle, title and picture tests each run a table of cases through one free
// function and name the failing case. The other two build their objects by hand. In the callout
// test, entries are added and given titles first, then sorted, and only then turned into popup
// lines, because the sort and the lines both depend on the titles.
TEST(IllustCollectionTest, ACalloutRectangleKeepsEveryPartThatIsANumber)
{
    struct Case {
        const char* stored;
        vcl::TRect rect;
    };
    // Parts are taken by position, with blanks around them ignored. A part that is empty, missing
    // or no number becomes -1 without shifting the others, and a fifth is dropped: "5,,7,8,99"
    // gives 5, -1, 7, 8.
    const Case cases[] = {
        {"10,20,110,40", {10, 20, 110, 40}},
        {" 10, 20 ,110 ,40 ", {10, 20, 110, 40}},
        {"10,20,x,40", {10, 20, -1, 40}},
        {"10,20,30", {10, 20, 30, -1}},
        {"", {-1, -1, -1, -1}},
        {"5,,7,8,99", {5, -1, 7, 8}},
    };
    for (const Case& c : cases) {
        const vcl::TRect r = KesIllustLeaderRect(QString::fromLatin1(c.stored));
        // Compared as vectors so that a failure prints all four sides at once.
        EXPECT_EQ(std::vector<int>({r.Left, r.Top, r.Right, r.Bottom}),
                  std::vector<int>({c.rect.Left, c.rect.Top, c.rect.Right, c.rect.Bottom}))
            << c.stored;
    }
    // Its edges belong to it.
    const TLxIllustLeaderItem leader(1, QStringLiteral("10,20,110,40"), QString());
    EXPECT_TRUE(leader.Contains({10, 20}));
    EXPECT_TRUE(leader.Contains({110, 40}));
    // Right and bottom are inclusive, unlike in a usual half-open rectangle: x = 110 still hits,
    // 111 misses.
    EXPECT_FALSE(leader.Contains({111, 40}));
    EXPECT_FALSE(leader.Contains({10, 19}));
}

TEST(IllustCollectionTest, ATitleLosesOnlyANumberingMadeOfNumberingCharacters)
{
    struct Case {
        const char* title;
        const char16_t* head;
        const char16_t* shown;
    };
    // The text before the first blank goes only if each of its characters counts as numbering by
    // itself or occurs in the head number. In "A.1 Annex" the A alone decides: with head "A" the
    // title becomes "Annex", otherwise it stays whole. Blanks around the remaining title go too.
    const Case cases[] = {
        {"3.2 Wiring the unit", u"", u"Wiring the unit"},
        {"(a)   Front panel ", u"", u"Front panel"},
        {"12.3* Notes", u"", u"Notes"},
        {"A.1 Annex", u"", u"A.1 Annex"},          // an upper-case letter is no numbering
        {"A.1 Annex", u"A", u"Annex"},             // unless the head number holds it
        {"Wiring the unit", u"", u"Wiring the unit"}, // a word before the blank
        {"3.2", u"", u"3.2"},                      // no blank
        {"\u00a73-2 Parameters", u"\u00a7", u"\u00a73-2 Parameters"}, // a hyphen is none
        {"\u00a73 Parameters", u"\u00a7", u"Parameters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KesStripIllustNumbering(QString::fromUtf8(c.title), QString::fromUtf16(c.head)),
                  QString::fromUtf16(c.shown))
            << c.title;
    // Japanese head numbers: the characters of the head number count, case and all.
    EXPECT_EQ(KesStripIllustNumbering(QStringLiteral("第3章 配線"), QStringLiteral("第章節")), QStringLiteral("配線"));
    // Without a head number the digit still counts but the two characters around it do not, so
    // nothing is removed.
    EXPECT_EQ(KesStripIllustNumbering(QStringLiteral("第3章 配線"), QString()), QStringLiteral("第3章 配線"));
}

TEST(IllustCollectionTest, ACalloutListsItsTitledPagesThenOneLinePerManualWithoutTitles)
{
    TLxIllustLeaderItem leader(1, QStringLiteral("0,0,10,10"), QString());
    auto titled = [&](const char* id, const char* title, std::int32_t lang) {
        TLxIllustNaviItem* navi = leader.AddNavi(QString::fromLatin1(id));
        navi->Title = QString::fromLatin1(title);
        navi->LangID = lang;
        return navi;
    };
    // The pointers kept here are compared after SortNavis, so sorting must reorder the entries
    // without replacing them.
    TLxIllustNaviItem* wiring = titled("FV100ENG-3", "wiring", 0x409);
    leader.AddNavi(QStringLiteral("fvz900eng-01"));
    TLxIllustNaviItem* cover = titled("FV100ENG-1", "Cover", 0x409);
    leader.AddNavi(QStringLiteral("FVZ900ENG-02"));
    leader.AddNavi(QStringLiteral("FVY"));
    TLxIllustNaviItem* front = titled("FV100JPN-2", "Front", 0x411);
    leader.SortNavis();

    // Sorted by what they show, ignoring case; an untitled entry shows its id.
    QStringList order;
    for (int i = 0; i < leader.GetCount(); ++i)
        order << leader.GetNavi(i)->DisplayText();
    EXPECT_EQ(order, (QStringList{QStringLiteral("Cover"), QStringLiteral("Front"), QStringLiteral("FVY"),
                                  QStringLiteral("fvz900eng-01"), QStringLiteral("FVZ900ENG-02"),
                                  QStringLiteral("wiring")}));

    // Titled entries keep their sorted order and come first. Untitled ones are grouped by the id's
    // part before the hyphen, ignoring case, so fvz900eng-01 and FVZ900ENG-02 share one line; FVY
    // has no hyphen and counts whole.
    const QList<TLxIllustPopupLine> lines = KesIllustPopupLines(&leader, QStringLiteral("%s (manual not installed)"));
    QStringList texts;
    for (const TLxIllustPopupLine& line : lines)
        texts << line.Text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Cover"), QStringLiteral("Front"), QStringLiteral("wiring"),
                                  QStringLiteral("FVY (manual not installed)"),
                                  QStringLiteral("FVZ900ENG (manual not installed)")}));
    // Stops the test here on a wrong count, as the indexing below would run past a shorter list.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].Navi, cover);
    EXPECT_EQ(lines[1].Navi, front);
    EXPECT_EQ(lines[2].Navi, wiring);
    EXPECT_TRUE(lines[0].Valid && lines[1].Valid && lines[2].Valid);
    // A manual's line carries no entry, so there is no page to open from it.
    EXPECT_TRUE(lines[3].Navi == nullptr && !lines[3].Valid && lines[4].Navi == nullptr && !lines[4].Valid);

    // An entry is valid with a title and a language only.
    wiring->LangID = 0;
    // The title is still set, so the zero language alone makes the entry invalid.
    EXPECT_FALSE(wiring->Valid());
}

QByteArray Encoded(const QImage& Image, const char* Format)
{
    // Declared before the buffer, which writes into it and must not outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format);
    return bytes;
}

TEST(IllustCollectionTest, APictureDecodesByItsStoredTypeOnly)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const QByteArray png = Encoded(image, "PNG");
    // The smallest GIF: one white pixel.
    static const unsigned char gifBytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff,
                                             0xff, 0, 0, 0, '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0,
                                             0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    // The length is passed explicitly because the data holds zero bytes, which would end a C
    // string early.
    const QByteArray gif(reinterpret_cast<const char*>(gifBytes), sizeof gifBytes);
    struct Case {
        const char* what;
        std::int32_t type;
        QByteArray data;
        int width; // 0: no picture
    };
    // The same PNG bytes that decode as type 2 give no picture as type 5 or 0, so the stored type
    // decides and the content is not probed.
    const Case cases[] = {
        {"JPEG", 1, Encoded(image, "JPEG"), 30},
        {"PNG", 2, png, 30},
        {"bitmap", 3, Encoded(image, "BMP"), 30},
        {"GIF", 4, gif, 1},
        {"another type", 5, png, 0},
        {"type 0", 0, png, 0},
        {"no bytes", 2, QByteArray(), 0},
        {"bytes that do not decode", 2, QByteArray("not a picture"), 0},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<vcl::TBitmap> bitmap = KesDecodeIllustImage(c.type, c.data);
        // A null result counts as width 0, which lets one column cover both outcomes.
        EXPECT_EQ(bitmap ? bitmap->GetWidth() : 0, c.width) << c.what;
    }
}

TEST(IllustCollectionTest, APageIsShownWithBothPicturesAndIsAsLargeAsTheirLargerSides)
{
    TLxIllustCollection pages;
    TLxIllustItem* page = pages.AddPage(7, 1, 2);
    EXPECT_FALSE(page->Usable());
    page->TypeImage = std::make_unique<vcl::TBitmap>();
    // Each picture is larger in one direction, 300 x 100 against 200 x 180, so the expected 300 x
    // 180 matches neither and proves that width and height are chosen separately.
    page->TypeImage->SetSize(300, 100);
    EXPECT_FALSE(page->Usable());
    page->LeadImage = std::make_unique<vcl::TBitmap>();
    page->LeadImage->SetSize(200, 180);
    EXPECT_TRUE(page->Usable());
    EXPECT_EQ(page->GetWidth(), 300);
    EXPECT_EQ(page->GetHeight(), 180);
}

} // namespace
