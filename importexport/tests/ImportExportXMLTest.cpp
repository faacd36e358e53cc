// The job description "xpkdata.xml" as the dialog library writes it and lxiefile reads
// and rewrites it.

#include "IETestSupport.h"
#include "LxImportExportXML.h"

#include "IOManagerTest.h"

#include "kesLxFovIOManager.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ietest;

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class ImportExportXMLTest : public FolvaneIOManagerTest {};

TEST_F(ImportExportXMLTest, TheDescriptionIsWrittenLineByLineWithPlainPackageNames)
{
    TLxImportExportXML xml;
    // The ampersand is there to be escaped: the file must hold "&amp;" in its place.
    xml.FileName = QStringLiteral("/media/stick/export & more.xpk");
    xml.SetItemCount(ieikCHECK, 3);
    xml.SetItemCount(ieikMANUAL, 2);
    // This count is set but must not show up in the items line, which lists check and manual only.
    xml.SetItemCount(ieikCATALOG, 1);
    xml.Manuals->Add(11, 0x0409, QStringLiteral("AB-100"), QStringLiteral("C"), QStringLiteral("AB 100"),
                     QStringLiteral("Manual <1>"), QStringLiteral("/data/AB-100_C.fol"), 0, 0, 0);
    // Same model and version as the manual before, so both would get the same package name if
    // nothing kept them apart.
    xml.Manuals->Add(12, 0x0409, QStringLiteral("AB-100"), QStringLiteral("C"), QStringLiteral("AB 100 again"),
                     QStringLiteral("Manual 2"), QStringLiteral("/data/x/AB-100_C.fol"), 0, 0, 0);
    xml.Manuals->Add(13, 0x0411, QStringLiteral("Cat/9"), QStringLiteral("B"), QStringLiteral("C9"),
                     QStringLiteral("Catalog"), QStringLiteral("/data/cat9.folpk"), 1, 2, 0);
    const QString file = ScratchFolder() + QStringLiteral("/xpkdata.xml");
    ASSERT_TRUE(xml.SaveToFile(file, {0x0409, 0, 0}, true));
    const QByteArray bytes = Read(file);
    // The file starts with the three bytes of the UTF-8 byte order mark, which mid(3) then cuts
    // off.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // Six lines that each end in a line break split into seven pieces, the last one empty.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<fovdbf fid=\"[^\"]+\">$")).match(lines[1]).hasMatch()) << qPrintable(lines[1]);
    // langid is decimal and multi hexadecimal: 1033 is 0x0409. The time changes with each run, so
    // its form alone is checked. Host and user name are escaped, as a dot in them would otherwise
    // match any character.
    const QString info = QStringLiteral("^<fovinfo langid=\"1033\" multi=\"0409\" time=\"[0-9A-F]+\" cpu=\"%1\" usr=\"%2\" "
                                        "file=\"/media/stick/export &amp; more.xpk\" />$")
                             .arg(QRegularExpression::escape(TLxFovIOManager::GetHostName()),
                                  QRegularExpression::escape(TLxFovIOManager::GetUserName()));
    EXPECT_TRUE(QRegularExpression(info).match(lines[2]).hasMatch()) << qPrintable(lines[2]);
    // The package name is the model and version in lower case: AB-100 and C give ab-100c.fol. The
    // second manual would get the same and takes ab-100_c.fol instead. The slash of Cat/9 is
    // dropped, which keeps the name free of folders. src is the source's file name without its
    // path.
    EXPECT_EQ(lines[3],
              QStringLiteral("<manuals>"
                             "<fol id=\"11\" langid=\"0409\" model=\"AB-100\" ver=\"C\" disp=\"AB 100\" title=\"Manual &lt;1&gt;\" "
                             "file=\"ab-100c.fol\" src=\"AB-100_C.fol\" auther=\"0\" docclass=\"0\" media=\"0\" />"
                             "<fol id=\"12\" langid=\"0409\" model=\"AB-100\" ver=\"C\" disp=\"AB 100 again\" title=\"Manual 2\" "
                             "file=\"ab-100_c.fol\" src=\"AB-100_C.fol\" auther=\"0\" docclass=\"0\" media=\"0\" />"
                             "<fol2 id=\"13\" langid=\"0411\" model=\"Cat/9\" ver=\"B\" disp=\"C9\" title=\"Catalog\" "
                             "file=\"cat9_b.folpk\" src=\"cat9.folpk\" auther=\"1\" docclass=\"2\" media=\"0\" />"
                             "</manuals>"));
    // Only the "fol" entries count as MANUAL.
    EXPECT_EQ(lines[4], QStringLiteral("<items check=\"3\" manual=\"2\" />"));
    EXPECT_EQ(lines[5], QStringLiteral("</fovdbf>"));
    EXPECT_EQ(lines[6], QString());
}

TEST_F(ImportExportXMLTest, ReadingTakesCompleteManualsWithBareNamesAndCountsThemBySlot)
{
    // Of the five manuals two are taken. M3 is of class 7, the file of M4 leads out of the folder,
    // and M5 has an empty disp and lacks its last attributes.
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<fovdbf fid=\"x\">\r\n"
        "<fovinfo langid=\"17\" multi=\"FFFF-9.11\" time=\"65000000\" cpu=\"PC1\" usr=\"ann\" file=\"/x/e.xpk\" />\r\n"
        "<manuals>"
        "<fol id=\"1\" langid=\"0009\" model=\"M1\" ver=\"A\" disp=\"D1\" title=\"T1\" file=\"m1a.fol\" auther=\"0\" docclass=\"0\" media=\"0\" />"
        "<fol2 id=\"2\" langid=\"0009\" model=\"M2\" ver=\"A\" disp=\"D2\" title=\"T2\" file=\"m2_a.fol\" auther=\"0\" docclass=\"1\" media=\"0\" />"
        "<fol2 id=\"3\" langid=\"0009\" model=\"M3\" ver=\"A\" disp=\"D3\" title=\"T3\" file=\"m3_a.fol\" auther=\"0\" docclass=\"7\" media=\"0\" />"
        "<fol id=\"4\" langid=\"0009\" model=\"M4\" ver=\"A\" disp=\"D4\" title=\"T4\" file=\"../../m4.fol\" auther=\"0\" docclass=\"0\" media=\"0\" />"
        "<fol id=\"5\" langid=\"0009\" model=\"M5\" ver=\"A\" disp=\"\" title=\"T5\" file=\"m5.fol\" />"
        "</manuals>\r\n<items fuzzy=\"12\" memo=\"2\" manual=\"99\" />\r\n</fovdbf>\r\n");
    TLxImportExportXML xml;
    ASSERT_TRUE(xml.LoadFromString(text));
    EXPECT_TRUE(xml.HasInvalidEntries);
    // The codes in multi may be written without leading zeros, and multi decides the selection
    // here, not langid.
    EXPECT_EQ(xml.Selection.Main, 0xFFFFu);
    EXPECT_EQ(xml.Cpu, QStringLiteral("PC1"));
    EXPECT_EQ(xml.FileName, QStringLiteral("/x/e.xpk"));
    ASSERT_EQ(xml.Manuals->GetCount(), 2);
    EXPECT_EQ(xml.Manuals->GetItem(0)->FilePath, QStringLiteral("m1a.fol"));
    // Counts: kinds 0..3 as written, the manual kinds from the list (class 1 with 4).
    const std::int32_t expected[ieikCount] = {12, 0, 0, 2, 1, 0, 0, 0, 1, 0};
    // The 99 written for manual is ignored: M1 alone gives 1 at index 4, and M2, of class 1, gives
    // the 1 at index 8.
    for (int kind = 0; kind < ieikCount; ++kind)
        EXPECT_EQ(xml.GetItemCount(kind), expected[kind]) << kind;

    // Without items nothing counts, and a description of no language is none.
    EXPECT_FALSE(xml.LoadFromString(QString(text).remove(QRegularExpression(QStringLiteral("<items[^>]*>")))));
    // Both places that name the language are emptied. remove and replace change the string they
    // are called on, so they work on copies and text stays whole for the load below.
    EXPECT_FALSE(xml.LoadFromString(QString(text).replace(QStringLiteral("multi=\"FFFF-9.11\""), QString())
                                        .replace(QStringLiteral("langid=\"17\""), QStringLiteral("langid=\"0\""))));
    EXPECT_FALSE(xml.LoadFromString(QStringLiteral("<fovdbf><items fuzzy=\"1\" /></fovdbf>")));

    // What SaveToFile writes, ReadFile reads back.
    ASSERT_TRUE(xml.LoadFromString(text));
    // The refused loads used the same object, so the load just above fills it again from the good
    // text before it is saved.
    const QString file = ScratchFolder() + QStringLiteral("/again.xml");
    ASSERT_TRUE(xml.SaveToFile(file, xml.Selection, false));
    TLxImportExportXML again;
    ASSERT_TRUE(again.ReadFile(file));
    EXPECT_EQ(again.Selection, xml.Selection);
    ASSERT_EQ(again.Manuals->GetCount(), 2);
    EXPECT_EQ(again.Manuals->GetItem(1)->FilePath, QStringLiteral("m2_a.fol"));
    // The counts must survive the round trip as well, manual kinds included.
    for (int kind = 0; kind < ieikCount; ++kind)
        EXPECT_EQ(again.GetItemCount(kind), expected[kind]) << kind;
}

TEST_F(ImportExportXMLTest, TheProgressTableGrowsByEachCountedKind)
{
    TLxImportExportXML xml;
    // One entry for each kind and a last one for the end of the whole job.
    std::int32_t steps[ieikCount + 1];
    // With nothing counted the kinds add no steps, and the last entry is just the second argument,
    // 100.
    xml.GetProgressSteps(10, 100, steps);
    for (int i = 0; i < ieikCount; ++i)
        EXPECT_EQ(steps[i], 0);
    EXPECT_EQ(steps[ieikCount], 100);
    xml.SetItemCount(ieikFUZZY, 2);
    xml.SetItemCount(ieikMEMO, 1);
    xml.SetItemCount(ieikCATALOG, 3);
    xml.GetProgressSteps(20, 30, steps);
    // fuzzy 20*3+30+1 = 91; memo 20*2+31 = 71; catalog 1+20*4+31 = 112.
    const std::int32_t expected[ieikCount + 1] = {91, 91, 91, 162, 162, 162, 274, 274, 274, 274, 304};
    // The table holds running sums: 91, then 91 + 71 = 162, then 162 + 112 = 274, and the closing
    // 30 gives 304. A kind without items repeats the value before it.
    for (int i = 0; i <= ieikCount; ++i)
        EXPECT_EQ(steps[i], expected[i]) << i;
}

} // namespace
