/*
 * Checks the XML description that the maker writes from the index against the one a manual was
 * installed with. The tests go through Install, which packs a description, converts the package
 * into the index, has the maker write the model's XML and hands back the bytes. From there a test
 * looks for exact fragments, feeds the bytes to the package reader again, or reads the index
 * tables after changing them with SQL.
 */
#include "ConvTestSupport.h"

#include "LxConvertManual.h"
#include "LxDBIndexTarnixReads.h"
#include "LxTarnixPackage.h"
#include "LxTarnixXmlMaker.h"

#include "kesLxFovIOManager.h"

#include <gtest/gtest.h>

namespace {

class MakerTest : public ConvTest {
protected:
    QString Index() const { return KesGetIOManager()->GetIndexDatabaseFileName(false, 0); }

    // Installs a manual of that description and reads the description written back.
    QByteArray Install(const QByteArray& description)
    {
        folpack::Package p = Manual(QStringLiteral("MDL100"), QStringLiteral("B"));
        p.Description = description;
        QStringList models;
        const QString log = Root() + QStringLiteral("/logs/convert.log");
        KesBeginConvertLog(log, true);
        // Non-fatal checks are used in this method because it returns a value, and gtest's ASSERT
        // macros compile only in functions returning void. One package goes in, so one conversion
        // is expected; otherwise the convert log is printed with the failure.
        EXPECT_EQ(ConvertManualList(0, {Package(p)}, false, nullptr, {}, models, 46000.0, false), 1) << ReadText(log).toStdString();
        const QString out = Root() + QStringLiteral("/export/tarnix.xml");
        QDir().mkpath(Root() + QStringLiteral("/export"));
        TLxTarnixXmlMaker maker;
        EXPECT_TRUE(maker.WriteFile(QStringLiteral("MDL100"), Index(), out));
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_F(MakerTest, AWrittenDescriptionReadsBackAsTheInstalledOne)
{
    // The first two items agree in everything but types, so they must come back as one item with
    // types="a,b", while P2 stays separate. The series text holds an ASCII comma and a full-width
    // one, which are treated differently on reading.
    const QString body = QStringLiteral(
        "<category projseries=\"A,B，C\">"
        "<item product=\"P1\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"a\" />"
        "<item product=\"P1\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"b\" />"
        "<item product=\"P2\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"c\" /></category>"
        "<joins><item product=\"P1\" series=\"S1\" units=\"\" model=\"M1\" types=\"x,y\" group=\"G&amp;1\" order=\"7\" /></joins>"
        "<illust><type name=\"Fig\"></type><type name=\"Table\"></type></illust>");
    const QByteArray written = Install(Description({{QStringLiteral("update"), QStringLiteral("63C5A2F0")},
                                                    {QStringLiteral("title"), QStringLiteral("A \"quoted\" <title>")},
                                                    {QStringLiteral("docclass"), QStringLiteral("2")},
                                                    {QStringLiteral("issuey"), QStringLiteral("2024")},
                                                    {QStringLiteral("issuem"), QStringLiteral("05")}},
                                                   QStringLiteral("3.0-1"), body));
    ASSERT_TRUE(written.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<tarnix version=\"3.0-1\">\r\n"));
    const QString text = QString::fromUtf8(written);
    EXPECT_TRUE(text.contains(QStringLiteral("<category projseries=\"A,B，C\"><item product=\"P1\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"a,b\" />"
                                             "<item product=\"P2\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"c\" /></category>\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("group=\"G&amp;1\" order=\"7\" />")));
    EXPECT_TRUE(text.contains(QStringLiteral("<illust><type name=\"Fig\"></type><type name=\"Table\"></type></illust>\r\n</tarnix>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" update=\"63C5A2F0\" ")));

    // The written bytes become the description of a second package, so the reader has to find in
    // them what was put in at the start, and not just matching text.
    folpack::Package again = Manual(QStringLiteral("MDL100"), QStringLiteral("B"));
    again.Description = written;
    const QString file = Package(again, QStringLiteral("again.fol"));
    TLxTarnixXml xml;
    QString error;
    ASSERT_TRUE(KesReadTarnixPackage(xml, file, file, error)) << error.toStdString();
    EXPECT_EQ(xml.Title, QStringLiteral("A \"quoted\" <title>"));
    EXPECT_EQ(xml.DocClass, 2);
    EXPECT_EQ(xml.IssueMonth, QStringLiteral("05"));
    EXPECT_EQ(xml.Status, 5);
    // The ASCII comma separates two names and becomes a tab. The full-width comma belongs to a
    // name and is read as an ordinary one, so the result is the two names "A" and "B,C".
    EXPECT_EQ(xml.Categories->SeriesText, QStringLiteral("A\tB,C"));
    // Two and not three, because the items with types a and b were merged.
    ASSERT_EQ(xml.Categories->GetCount(), 2);
    EXPECT_EQ(xml.Joins->GetCount(), 1);
    EXPECT_EQ(xml.IllustTypes, (QStringList{QStringLiteral("Fig"), QStringLiteral("Table")}));
}

TEST_F(MakerTest, TheMakeTimeGoesOutAsItCameInWhateverTheLocalTimeZone)
{
    // One zone ahead of UTC, one behind it and UTC itself, so a shift by local time in either
    // direction shows. The zone is set before Install and thus covers both reading and writing the
    // stamp.
    for (const char* zone : {"Asia/Tokyo", "America/New_York", "UTC"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone local(zone);
        const QString text = QString::fromUtf8(Install(Description(
            {{QStringLiteral("update"), QStringLiteral("63C5A2F0")}}, QStringLiteral("3.0"),
            QStringLiteral("<category><item product=\"P1\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"a\" /></category>"))));
        EXPECT_TRUE(text.contains(QStringLiteral(" update=\"63C5A2F0\" "))) << text.toStdString();
    }
}

TEST_F(MakerTest, ReadsOfTheIndexGiveTheNewestListedRowAndTheSeriesText)
{
    Install(Description({}, QStringLiteral("3.0"), QStringLiteral("<category projseries=\"A,B\"><item product=\"P\" types=\"t\" /></category>")));
    TLxDBIndexDatabseConv db(Index());
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(Index(), true), 0);
    // A newer but unlisted row (a user document class 2), and one of status 0.
    ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_NMB, MAN_MODEL, MAN_VER, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA) "
                                              "VALUES (50, 5, 99, 'MDL100', 'Z', 1, 2, 0), (51, 0, 98, 'MDL100', 'Y', 0, 0, 0);")));
    // The stored form gets a tab at both ends; the read below must give the names without them, so
    // "\tA\tB\t" comes back as "A\tB".
    ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("UPDATE TBL_SERIES SET SER_NAMES='\tA\tB\t';")));
    sqlite.Close();
    TLxDBIndexManualRecord record(db.GetManualTable());
    const std::int32_t id = KesGetManualNoRecord(&db, QStringLiteral("MDL100_B"), record);
    EXPECT_GT(id, 0);
    // Versions Z and Y must both be passed over although their rows carry the numbers 99 and 98.
    EXPECT_EQ(record.Version, QStringLiteral("B"));
    QString series;
    EXPECT_EQ(KesGetManualIDSeriesType(&db, id, series), 2);
    EXPECT_EQ(series, QStringLiteral("A\tB"));
    TLxDBIndexNamesRecordCollection names;
    // The name list is read between an explicit OpenRead and Close, unlike the record reads, which
    // are called without the test opening the database.
    ASSERT_TRUE(db.OpenRead(false));
    EXPECT_TRUE(KesEnumNameList(&db, names));
    db.Close();
    // An ID that is not in the collection, and 0, give an empty name. The collection is used here
    // after the database was closed.
    EXPECT_EQ(names.GetName(12345), QString());
    EXPECT_EQ(names.GetName(0), QString());
    EXPECT_EQ(names.GetName(names.GetItem(0)->ID), names.GetItem(0)->Name);
    // The index keeps no maker-import table: the read is logged and gives nothing.
    TLxDBIndexMFImpRecord mfimp(db.GetManualTable());
    EXPECT_EQ(KesGetMFImpRecord(&db, id, mfimp), 0);
    EXPECT_EQ(KesGetManualNoRecord(&db, QStringLiteral("NONE"), record), 0);
}

} // namespace
