/*
 * Records a small two-text drawing into a TOstMetaFile and checks what comes back when its records
 * are walked. One test walks without playing and compares the item list, the DoRecordItem calls
 * and the dump file with the recorded types. Another plays the same picture into a second
 * metafile, with and without font substitution, and compares the fonts in force at the text
 * records. The remaining test needs no recording: it feeds hand-made records to the name lookup,
 * the record list and the dump writer.
 */
#include "BrowserFixture.h"

#include "OstWMFUtl.h"
#include "OstWebBrowserPageDraw.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

class MetaFileTest : public BrowserFixture {
protected:
    QString DumpPath() const { return Root() + u"/dump.txt"; }
};

// A picture of two texts in two fonts, the first one deleted after use.
void Record(TOstMetaFile& mf)
{
    mf.SetWidth(200);
    mf.SetHeight(100);
    vcl::TMetafileCanvas* canvas = mf.BeginDraw(nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on with whatever was recorded.
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(mf.BeginDraw(nullptr), canvas); // already recording
    QPainter* p = canvas->GetHandle();
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(24);
    big.setBold(true);
    p->setFont(big);
    p->drawText(10, 40, QStringLiteral("abc"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    p->setFont(small);
    p->drawText(10, 80, QStringLiteral("xyz"));
    mf.EndDraw();
}

// Notes the font each text record was played with.
class WatchingMetaFile : public TOstMetaFile {
public:
    QList<QFont> textFonts;
    QList<int> items;

protected:
    // The base class handles the record first, so the painter is read in the state that record was
    // played with. A walk without a painter adds nothing. Entries follow record order: index 0
    // belongs to "abc", index 1 to "xyz".
    bool PlayRecord(vcl::TMetafilePlayer& Player, const vcl::TMetaRecord& Record) override
    {
        const bool go = TOstMetaFile::PlayRecord(Player, Record);
        if (Record.Type == vcl::EMR_EXTTEXTOUTW && Player.Painter())
            textFonts << Player.Painter()->font();
        return go;
    }
    // A null item is noted as 0 rather than skipped, so the list keeps one entry per call and can
    // be compared with the record types by position.
    void DoRecordItem(TOstMetaItem* Item) override { items << (Item ? Item->Type() : 0); }
};

// Skipping empty parts drops the piece after the final line break, so the size equals the number
// of non-empty lines written. A file that can't be opened gives an empty list, just like an empty
// file.
QStringList Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

TEST_F(MetaFileTest, AWalkCollectsAnItemPerRecordAndDumpsALineEach)
{
    WatchingMetaFile mf;
    Record(mf);
    ASSERT_GT(mf.RecordCount(), 0);
    mf.DumpFileName = DumpPath();
    // Seeds the dump with a stale line: if the walk appended to it, the line count below would be
    // one more than RecordCount().
    WriteFile(DumpPath(), "left from an earlier walk\r\n");
    ASSERT_TRUE(mf.WalkRecords(nullptr));
    EXPECT_FALSE(mf.PlayRecords);
    ASSERT_EQ(mf.RecordList()->Count(), mf.RecordCount());
    QList<int> kinds;
    for (TOstMetaItem* i = mf.RecordList()->First(); i; i = i->Next())
        kinds << i->Type();
    QList<int> expected;
    for (const vcl::TMetaRecord& r : mf.Records())
        expected << r.Type;
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(mf.items, expected);
    EXPECT_EQ(mf.RecordList()->Last()->Type(), expected.last());
    EXPECT_TRUE(mf.textFonts.isEmpty()); // walked, not played

    // The texts with their bounds; the font records with their handle and font.
    QStringList texts;
    int fonts = 0;
    for (TOstMetaItem* i = mf.RecordList()->First(); i; i = i->Next()) {
        if (auto* t = dynamic_cast<TOstEMRExtTextOutW*>(i)) {
            texts << t->Text;
            EXPECT_EQ(t->Left, t->Record().Bounds.Left);
            EXPECT_GT(t->Right, t->Left);
        } else if (auto* f = dynamic_cast<TOstEMRExtCreateFontIndirect*>(i)) {
            ++fonts;
            EXPECT_EQ(f->ihFont, f->Record().Handle);
            // As in a Windows LOGFONT, a negative height asks for a character height instead of a
            // cell height.
            EXPECT_LT(f->LogFont.Height, 0);
        } else {
            EXPECT_EQ(i->Left + i->Top + i->Right + i->Bottom, 0);
        }
    }
    EXPECT_EQ(texts, (QStringList{u"abc"_qs, u"xyz"_qs}));
    EXPECT_EQ(fonts, 2);

    const QStringList lines = Lines(DumpPath());
    // Must stop the test on a mismatch, because the loop uses the line number as an index into
    // expected.
    ASSERT_EQ(lines.size(), mf.RecordCount()); // the earlier walk's file is gone
    for (int k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(lines[k].startsWith(OstMetaRecordName(expected[k]) + u": ("));
    }
    for (TOstMetaItem* i = mf.RecordList()->First(); i; i = i->Next())
        if (auto* t = dynamic_cast<TOstEMRExtTextOutW*>(i)) {
            EXPECT_TRUE(lines.contains(QStringLiteral("EMR_EXTTEXTOUTW: (%1,%2)-(%3,%4) %5")
                                           .arg(t->Left).arg(t->Top).arg(t->Right).arg(t->Bottom).arg(t->Text)));
        }

    // Without items: nothing collected, the dump lines have no bounds.
    mf.CollectItems = false;
    // The same object is walked again, so a count of 0 also shows that the items of the first walk
    // were dropped.
    ASSERT_TRUE(mf.WalkRecords(nullptr));
    EXPECT_EQ(mf.RecordList()->Count(), 0);
    ASSERT_FALSE(Lines(DumpPath()).isEmpty());
    EXPECT_EQ(Lines(DumpPath()).first(), OstMetaRecordName(expected[0]) + u": ");
}

TEST(MetaFileNames, RecordNamesAndTheDumpLine)
{
    struct Case {
        int type;
        const char* name;
    };
    // Types without a name, such as 69 within the range and 0 below it, give an empty string.
    const Case cases[] = {{1, "EMR_HEADER"}, {2, "EMR_POLYBEZIER"}, {14, "EMR_EOF"}, {68, "EMR_ABORTPATH"}, {69, ""},
                          {70, "EMR_GDICOMMENT"}, {84, "EMR_EXTTEXTOUTW"}, {105, "EMR_DRAWESCAPE"},
                          {108, "EMR_SMALLTEXTOUT"}, {115, "EMR_ALPHADIBBLEND"}, {117, "EMR_TRANSPARENTDIB"},
                          {118, "EMR_GRADIENTFILL"}, {119, "EMR_SETLINKEDUFIS"}, {120, ""}, {0, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(OstMetaRecordName(c.type), QString::fromLatin1(c.name)) << c.type;

    // The record list takes kinds 1 to 120 only.
    TOstMetaRecord list;
    vcl::TMetaRecord r;
    r.Type = 121;
    EXPECT_EQ(list.AddRecord(&r), nullptr);
    r.Type = 0;
    EXPECT_EQ(list.AddRecord(&r), nullptr);
    EXPECT_EQ(list.AddRecord(nullptr), nullptr);
    r.Type = vcl::EMR_EXTTEXTOUTW;
    r.Text = QStringLiteral("abc");
    r.Bounds = vcl::TRect{10, 20, 110, 40};
    TOstMetaItem* item = list.AddRecord(&r);
    ASSERT_NE(item, nullptr);
    // The three refused calls above left no entry behind, so this is the first.
    EXPECT_EQ(list.Count(), 1);
    QTemporaryDir dir;
    const QString dump = dir.path() + u"/d.txt";
    ASSERT_TRUE(OstWriteMetaRecordDump(dump, &r,
                                       QStringLiteral("(%1,%2)-(%3,%4) abc").arg(item->Left).arg(item->Top)
                                           .arg(item->Right).arg(item->Bottom)));
    // The writer appends, unlike a walk, which starts the file afresh. A null record has an empty
    // name, so only the separator ": " is left on the second line.
    ASSERT_TRUE(OstWriteMetaRecordDump(dump, nullptr, QString()));
    EXPECT_EQ(Lines(dump), (QStringList{u"EMR_EXTTEXTOUTW: (10,20)-(110,40) abc"_qs, u": "_qs}));
    // Missing directories are not created; the failure is reported through the result.
    EXPECT_FALSE(OstWriteMetaRecordDump(dir.path() + u"/no/such/d.txt", &r, QString()));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
}

TEST_F(MetaFileTest, FontSubstitutionPlaysTheTextsInNarrowerFonts)
{
    WatchingMetaFile plain;
    Record(plain);
    // Played into a second recording, so that what was drawn can be read back.
    TOstMetaFile target;
    target.SetWidth(200);
    target.SetHeight(100);
    plain.PlayRecords = true;
    // The rectangle has the size given to both metafiles, 200 by 100, so the fonts can be compared
    // with the recorded 24 and 10 pixels.
    ASSERT_TRUE(plain.WalkRecordsRect(target.BeginDraw(nullptr), vcl::TRect{0, 0, 200, 100}));
    target.EndDraw();
    int played = 0;
    for (const vcl::TMetaRecord& r : target.Records())
        played += r.Type == vcl::EMR_EXTTEXTOUTW;
    EXPECT_EQ(played, 2);
    ASSERT_EQ(plain.textFonts.size(), 2);
    EXPECT_EQ(plain.textFonts[0].weight(), QFont::Bold);
    EXPECT_EQ(plain.textFonts[0].stretch(), QFont::AnyStretch);

    WatchingMetaFile narrow;
    Record(narrow);
    narrow.PlayRecords = true;
    narrow.FontSubstitution = true;
    // The target is recorded into again just to supply a canvas; this time only the fonts noted by
    // narrow are checked.
    ASSERT_TRUE(narrow.WalkRecordsRect(target.BeginDraw(nullptr), vcl::TRect{0, 0, 200, 100}));
    target.EndDraw();
    ASSERT_EQ(narrow.textFonts.size(), 2);
    // Height 24: width 12, weight "don't care" (drawn normal).
    EXPECT_EQ(narrow.textFonts[0].pixelSize(), 24);
    EXPECT_EQ(narrow.textFonts[0].weight(), QFont::Normal);
    // The average width of the unsubstituted bold font, printed only when the check below fails,
    // to show how far the stretch had to go.
    const int natural = QFontMetrics(plain.textFonts[0]).averageCharWidth();
    EXPECT_NE(narrow.textFonts[0].stretch(), QFont::AnyStretch);
    // The expected width is half the pixel height: 24 gives 12, and 10 gives 5 further down. The
    // stretch only approximates it, so a difference of up to 2 pixels passes, here 10 to 14.
    EXPECT_NEAR(QFontMetrics(narrow.textFonts[0]).averageCharWidth(), 12, 2) << natural;
    EXPECT_EQ(narrow.textFonts[1].pixelSize(), 10);
    EXPECT_NEAR(QFontMetrics(narrow.textFonts[1]).averageCharWidth(), 5, 2);
}
