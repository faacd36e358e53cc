/*
 * Exercises KesReadTarnixPackage on real package files: a description is built as bytes, packed
 * into a .fol file and read back, and the test then looks at the returned flag, the error text and
 * the filled TLxTarnixXml. The tests cover attribute checks, field and list parsing, absent pieces
 * and oversized descriptions, the last also through KesCheckPackage. Since error texts are
 * compared literally, rewording a message in the reader breaks these tests. A separate table at
 * the end checks OstStrToDecimal without any package.
 */
#include "ConvTestSupport.h"

#include "LxTarnixPackage.h"

#include "LxConvertManual.h"

#include "OstDateUtl.h"

#include <gtest/gtest.h>

namespace {

// Wraps a description in an otherwise ordinary MDL100/B package, so that a refusal can be traced
// to the description alone. Google Test builds a new fixture for each test, so the file counter
// starts from 0 each time.
class TarnixPackageTest : public ConvTest {
protected:
    bool Read(const QByteArray& description, TLxTarnixXml& xml, QString& error)
    {
        folpack::Package p = Manual(QStringLiteral("MDL100"), QStringLiteral("B"));
        p.Description = description;
        // Each call within a test writes its own file, p1.fol, then p2.fol and so on, so a later
        // read cannot pick up an earlier package.
        const QString file = Package(p, QStringLiteral("p%1.fol").arg(++count_));
        return KesReadTarnixPackage(xml, file, file, error);
    }
    int count_ = 0;
};

TEST_F(TarnixPackageTest, DescriptionsAreCheckedAsTheyAreRead)
{
    // A null string, which Qt keeps distinct from the empty but non-null one given for "series"
    // below.
    const QString none;
    struct Case {
        // Attribute names mapped to replacement values. QMap keeps its keys sorted, so the failure
        // label lists them alphabetically, not in the order written.
        QMap<QString, QString> changes;
        QString version;
        // Compared as a prefix, so a row may stop before the details of the message, as the one
        // for version 4.0 does.
        QString error; // empty: accepted
    };
    // Rows either side of a boundary belong together. Versions 3 to 3.5 pass while 2.9 and 4.0
    // fail, and suffix -1 passes while -2 fails with its own message. Class 2 needs an issue year
    // and month, but is refused for auther 1 even with them. For manual names, 65 plain letters
    // are too many, yet shorter names can fail too: U+00DF becomes SS in upper case, so 63 of them
    // grow to 126 characters and pass, while 64 grow to 128 and are refused.
    const Case cases[] = {
        {{}, QStringLiteral("3.0-1"), QString()},
        {{}, QStringLiteral("3.5"), QString()},
        {{}, QStringLiteral("3"), QString()},
        {{}, QStringLiteral("2.9"), QStringLiteral("tarnix.xml version error \"version\"=\"2.9\"")},
        {{}, QStringLiteral("4.0"), QStringLiteral("tarnix.xml version error")},
        {{}, QStringLiteral("abc"), QStringLiteral("tarnix.xml version error")},
        {{}, QStringLiteral("0"), QStringLiteral("tarnix.xml version error")},
        {{}, QStringLiteral("3.0-2"), QStringLiteral("tarnix.xml type version error \"version\"=\"3.0-2\"(2\")")},
        {{{QStringLiteral("dbver"), none}}, QStringLiteral("3.0"), QStringLiteral("State <> 2")},
        {{{QStringLiteral("series"), QString(QStringLiteral(""))}}, QStringLiteral("3.0"), QStringLiteral("NOT Attributes.Values(\"series\")")},
        {{{QStringLiteral("auther"), QStringLiteral("1")}, {QStringLiteral("docclass"), QStringLiteral("3")}}, QStringLiteral("3.0-1"), QString()},
        {{{QStringLiteral("auther"), QStringLiteral("1")}, {QStringLiteral("docclass"), QStringLiteral("2")},
          {QStringLiteral("issuey"), QStringLiteral("2024")}, {QStringLiteral("issuem"), QStringLiteral("5")}},
         QStringLiteral("3.0-1"), QStringLiteral("Unsupported document specified(\"auther\"=1,\"docclass\"=2,\"media\"=0)")},
        {{{QStringLiteral("docclass"), QStringLiteral("3")}}, QStringLiteral("3.0-1"), QStringLiteral("Unsupported document specified")},
        {{{QStringLiteral("auther"), QStringLiteral("2")}}, QStringLiteral("3.0-1"), QStringLiteral("Files created by unsupported authors(\"auther\"=2)")},
        {{{QStringLiteral("docclass"), QStringLiteral("6")}}, QStringLiteral("3.0-1"), QStringLiteral("Unsupported document class specified(\"docclass\"=6) > 5")},
        {{{QStringLiteral("media"), QStringLiteral("2")}}, QStringLiteral("3.0-1"), QStringLiteral("Unsupported document media specified(\"media\"=2) > 1")},
        {{{QStringLiteral("docclass"), QStringLiteral("2")}}, QStringLiteral("3.0-1"),
         QStringLiteral("Unsupported document specified(\"auther\"=0,\"docclass\"=2,\"Issue\"=\"-\")")},
        {{{QStringLiteral("docclass"), QStringLiteral("2")}, {QStringLiteral("issuey"), QStringLiteral("2024")},
          {QStringLiteral("issuem"), QStringLiteral("05")}}, QStringLiteral("3.0-1"), QString()},
        {{{QStringLiteral("generator"), QStringLiteral("Folvane Create 0.01B")}}, QStringLiteral("3.0"),
         QStringLiteral("Can not read to prevent program error(\"generator\"=\"Folvane Create 0.01B\")")},
        {{{QStringLiteral("version"), none}}, QStringLiteral("3.0"), QStringLiteral("State=5, Model=\"MDL100\", Version=\"\"")},
        {{{QStringLiteral("lcid"), QStringLiteral("0")}}, QStringLiteral("3.0"), QStringLiteral("State=5, Model=\"MDL100\", Version=\"B\", Display=\"DSP\", LangID=0, GetNumber=2")},
        // Model and version name files and archive entries.
        {{{QStringLiteral("manual"), QStringLiteral("../../evil")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QStringLiteral("a/b")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QStringLiteral("C:x")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QStringLiteral("a") + QChar(1) + QStringLiteral("b")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("version"), QStringLiteral("..")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QString(65, QLatin1Char('M'))}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QStringLiteral("a;b")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        // The key as built: trimmed to nothing, or longer once in upper case.
        {{{QStringLiteral("manual"), QStringLiteral(" ")}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QString(60, QChar(0xFB03))}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QString(64, QChar(0xDF))}}, QStringLiteral("3.0"), QStringLiteral("Unsafe manual name")},
        {{{QStringLiteral("manual"), QString(63, QChar(0xDF))}}, QStringLiteral("3.0"), QString()},
        {{{QStringLiteral("manual"), QStringLiteral("FV A100")}}, QStringLiteral("3.0"), QString()},
        {{{QStringLiteral("manual"), QStringLiteral("FV+200")}}, QStringLiteral("3.0"), QString()},
        {{{QStringLiteral("manual"), QStringLiteral("FV\u00C4400")}}, QStringLiteral("3.0"), QString()},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that no field or message from one row can satisfy the checks
        // of the next.
        TLxTarnixXml xml;
        QString error;
        const bool read = Read(Description(c.changes, c.version), xml, error);
        const std::string what = QString(c.version + QLatin1Char(' ') + QStringList(c.changes.keys()).join(QLatin1Char(','))).toStdString();
        // Covers both directions: a row without an error must be read, and a row with one must be
        // refused.
        EXPECT_EQ(read, c.error.isEmpty()) << what << " " << error.toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(error.startsWith(c.error)) << what << ": " << error.toStdString();
        }
    }
}

TEST_F(TarnixPackageTest, FieldsListsAndTimesComeFromTheDescription)
{
    // The first list mixes an ASCII comma with a full-width one, and both the category and the
    // joins end in an item that has only a product. The second type name is empty. Each of these
    // oddities has a matching expectation below.
    const QString body = QStringLiteral(
        "<category projseries=\"A,B，C\"><item product=\"P1\" series=\"S1\" units=\"U1\" model=\"M1\" types=\"a,b\" />"
        "<item product=\"P2\" /></category><joins><item product=\"P\" types=\"x\" group=\"G\" order=\"7\" /><item product=\"Q\" /></joins>"
        "<illust><type name=\" Fig \"></type><type name=\"\"></type></illust>");
    TLxTarnixXml xml;
    QString error;
    // An assertion, not an expectation, because everything after it inspects fields that only a
    // successful read fills.
    ASSERT_TRUE(Read(Description({{QStringLiteral("update"), QStringLiteral("63C5A2F0")},
                                  {QStringLiteral("master"), QStringLiteral(" mst ")}},
                                 QStringLiteral("3.0-1"), body),
                     xml, error))
        << error.toStdString();
    EXPECT_EQ(xml.Model, QStringLiteral("MDL100"));
    EXPECT_EQ(xml.Status, 5);
    EXPECT_EQ(xml.LanguageId, 1033);
    EXPECT_EQ(xml.HeadNumber, QStringLiteral("H-1"));
    // Given as " mst ", so this shows both the trimming and the change to upper case.
    EXPECT_EQ(xml.Master, QStringLiteral("MST"));
    EXPECT_EQ(xml.AttributeVersion, 10000);
    EXPECT_EQ(xml.DescriptionType, 1);
    // The update attribute is hexadecimal text without a prefix: 63C5A2F0 is 1673896688 seconds of
    // Unix time, converted to local time.
    EXPECT_DOUBLE_EQ(xml.Made, OstUnixTimeToLocal(0x63C5A2F0));
    EXPECT_EQ(xml.Categories->SeriesKind, 2);
    // Only the ASCII comma separates entries and turns into a tab. The full-width comma becomes an
    // ordinary comma inside the second entry, so "A,B，C" yields the two entries "A" and "B,C".
    EXPECT_EQ(xml.Categories->SeriesText, QStringLiteral("A\tB,C"));
    // Two items were written, but the one with nothing except a product is left out. The count is
    // asserted because the next line fetches item 0.
    ASSERT_EQ(xml.Categories->GetCount(), 1);
    EXPECT_EQ(xml.Categories->GetItem(0)->Types, QStringLiteral("a\tb"));
    // Likewise, product Q is dropped for having no other attributes, which leaves P with order 7.
    ASSERT_EQ(xml.Joins->GetCount(), 1);
    EXPECT_EQ(xml.Joins->GetItem(0)->Order, 7);
    // Names are trimmed and empty ones skipped, so " Fig " and "" give a single entry.
    EXPECT_EQ(xml.IllustTypes, QStringList{QStringLiteral("Fig")});
    EXPECT_FALSE(xml.PackageFile.isEmpty());
    EXPECT_GT(xml.PackageFileTime, 0);

    // A zero update time must stay 0 and not be converted into the local date of the Unix epoch.
    TLxTarnixXml noTime;
    ASSERT_TRUE(Read(Description({{QStringLiteral("update"), QStringLiteral("0")}}), noTime, error));
    EXPECT_EQ(noTime.Made, 0);
}

// Goes from the outside in: no file, no description entry in the package, no tarnix element, and
// finally no manual element. Each stage must fail with its own message.
TEST_F(TarnixPackageTest, PackagesWithoutADescriptionOrFileAreRefused)
{
    TLxTarnixXml xml;
    QString error;
    const QString missing = Root() + QStringLiteral("/none.fol");
    EXPECT_FALSE(KesReadTarnixPackage(xml, missing, missing, error));
    EXPECT_EQ(error, QStringLiteral("NOT GetFileSizeDate(\"") + missing + QStringLiteral("\")"));

    folpack::Package p = Manual(QStringLiteral("MDL100"), QStringLiteral("B"));
    p.Omit << QStringLiteral("tarnix/tarnix.xml");
    const QString file = Package(p);
    EXPECT_FALSE(KesReadTarnixPackage(xml, file, file, error));
    // Only the text up to the error code is fixed here; the code itself is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("NOT ePubExtractMLDocument(\"") + file
                                 + QStringLiteral("\", \"tarnix/tarnix.xml\") ErrorCode=")))
        << error.toStdString();
    // The leading bytes are a UTF-8 byte order mark. The complaint must still be about the absent
    // tarnix element.
    EXPECT_FALSE(Read(QByteArray("\xEF\xBB\xBF<other />"), xml, error));
    EXPECT_EQ(error, QStringLiteral("NOT FindTagName(\"tarnix\")"));
    // Carries an accepted version, so that the absent manual element is what causes the refusal.
    EXPECT_FALSE(Read(QByteArray("<tarnix version=\"3.0\"><headnmb /></tarnix>"), xml, error));
    EXPECT_EQ(error, QStringLiteral("NOT FindTagName(\"manual\")"));
}

TEST_F(TarnixPackageTest, ADescriptionOfMoreThanAFewMegabytesIsRefusedAsADamagedPackage)
{
    // Blanks between the elements keep the description valid at any size.
    const QString padding = QString(int(KES_MAX_PACKAGE_DOCUMENT), QLatin1Char(' '));
    TLxTarnixXml xml;
    QString error;
    // The control case: 1000 blanks in the same place are accepted, so the refusal below comes
    // from the size and not from the blanks.
    ASSERT_TRUE(Read(Description({}, QStringLiteral("3.0-1"), QString(1000, QLatin1Char(' '))), xml, error)) << error.toStdString();

    folpack::Package p = Manual(QStringLiteral("MDL100"), QStringLiteral("B"));
    // The padding alone is KES_MAX_PACKAGE_DOCUMENT characters long, so the markup around it takes
    // the description past that limit.
    p.Description = Description({}, QStringLiteral("3.0-1"), padding);
    const QString file = Package(p, QStringLiteral("big.fol"));
    EXPECT_FALSE(KesReadTarnixPackage(xml, file, file, error));
    EXPECT_EQ(error, QStringLiteral("NOT ePubExtractMLDocument(\"") + file
                         + QStringLiteral("\", \"tarnix/tarnix.xml\") ErrorCode=9"));
    // Runs the same file through the package check, which must mark the item as refused and leave
    // the file path as its caption.
    TLxConvCheckItem item(file);
    KesCheckPackage(0, 1, 7, &item);
    EXPECT_EQ(item.State, lxcsRefused);
    EXPECT_EQ(item.Caption, file);
}

TEST(OstStrToDecimalTest, SignsFractionsAndDefaults)
{
    struct Case {
        const char* text;
        double value;
    };
    // No valid row has the value -1, so -1 always means the default was returned. Surrounding
    // blanks, a sign and a missing digit group on one side of the point are accepted, but trailing
    // text spoils the whole number: "1.x" gives -1, not 1.
    const Case cases[] = {{"3.0", 3.0}, {"3.5", 3.5}, {" -2.25 ", -2.25}, {"+7", 7}, {"3.", 3}, {".5", 0.5},
                          {"", -1},     {"abc", -1},  {"1.x", -1},        {"-", -1}, {"12", 12}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OstStrToDecimal(QLatin1String(c.text), -1), c.value) << c.text;
}

} // namespace
