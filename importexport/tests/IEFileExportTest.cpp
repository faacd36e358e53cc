// Exports of lxiefile: what the export data file holds of the manuals and the
// description.

#include "IEFileFixture.h"
#include "kesLxIEFileUtl.h"

#include "OstUzpUtl.h"
#include "kesLxFovIOManager.h"

#include <QFile>

namespace {

// Packs a manual and three check list items through lxiefile, then reads the result back in two
// ways. The first way unpacks the manual's package to disk to see its files, and the second loads
// the job description in memory to see its counts. Each read depends on the export having reported
// 2102, and the job runs as kind 2, so the file is opened as a zip.
class IEFileExportTest : public IEFileFixture {};

TEST_F(IEFileExportTest, AManualIsPackedWithARebuiltDescriptionAndTheCountsAreRewritten)
{
    // InstallManual leaves the test's process in the bundle, which MakeUserData and ManualFile
    // rely on, since both work on the current IO manager's folders.
    InstallManual(*a_, QStringLiteral("IEMODEL"), QStringLiteral("A"));
    MakeUserData(QStringLiteral("A"));
    const QString description = ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral(".oxml"));
    // With the installed description gone, the export has to build it again. It must reappear in
    // the database folder as well as inside the package.
    ASSERT_TRUE(QFile::remove(description));
    const QString file = ScratchFolder() + QStringLiteral("/manual.xpk");
    TLxImportExportXML xml;
    xml.FileName = file;
    // 99 is deliberately wrong: MakeUserData makes one folder and two lists, so the packed
    // description must say 3.
    xml.SetItemCount(ieikCHECK, 99);
    AddManual(xml);
    ASSERT_EQ(Export(*a_, NewJob(*a_, xml), 2), 0);
    ASSERT_TRUE(Messages(*a_).contains(QStringLiteral("40000000 2102")));
    EXPECT_TRUE(QFile::exists(description));

    // The package: description, the three databases, no PDF.
    Enter(*a_);
    // A made-up window value stands in for the reader. The marker is written for the same value
    // that ExtractParts is then given.
    const win::HWND reader = 0x6161;
    ASSERT_TRUE(KesWriteIEFileMarker(reader, false));
    const QString into = ScratchFolder() + QStringLiteral("/into/");
    bool cancelled = false;
    ASSERT_EQ(TLxXpkFile::ExtractParts(reader, file, into, cancelled, {QStringLiteral("manual/iemodela.fol")}), 1);
    const QString package = ScratchFolder() + QStringLiteral("/package/");
    ASSERT_TRUE(TOstUzp::ExtractDir(into + QStringLiteral("manual/iemodela.fol"), package, 0));
    EXPECT_EQ(ietest::Tree(package).keys(),
              (QStringList{QStringLiteral("tarnix/database/IEMODEL-C.osql"), QStringLiteral("tarnix/database/IEMODEL-F.osql"),
                           QStringLiteral("tarnix/database/IEMODEL-T.osql"), QStringLiteral("tarnix/tarnix.xml")}));
    EXPECT_EQ(ietest::Read(package + QStringLiteral("tarnix/database/IEMODEL-T.osql")),
              ietest::Read(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral("-T.osql"))));
    EXPECT_TRUE(ietest::Read(package + QStringLiteral("tarnix/tarnix.xml")).contains("IEMODEL"));

    // The description counts what was exported.
    QByteArray bytes;
    win::DWORD error = 0;
    ASSERT_TRUE(TLxXpkFile::ExtractMem(file, meftZIP, QStringLiteral("xpkdata.xml"), error, bytes));
    TLxImportExportXML packed;
    ASSERT_TRUE(packed.LoadFromString(QString::fromUtf8(bytes)));
    EXPECT_EQ(packed.GetItemCount(ieikCHECK), 3);
    EXPECT_EQ(packed.GetItemCount(ieikMANUAL), 1);
    ASSERT_EQ(packed.Manuals->GetCount(), 1);
    EXPECT_EQ(packed.Manuals->GetItem(0)->FilePath, QStringLiteral("iemodela.fol"));
}

} // namespace
