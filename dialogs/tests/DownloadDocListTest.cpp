// The model of what can be downloaded: local names of downloaded files, the version rank,
// manuals read from a document list, the check-mark tree with its visible rows, and the
// offered viewer version.

#include "FolvaneTest.h"

#include "kesLxDLDocList.h"

#include "OstMLUtl.h"
#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"

#include <memory>

namespace {

// Follows the download model from address to screen row: a file name is taken from an address, a
// version string becomes a comparable rank, list elements become manuals whose state comes from
// those ranks, and manuals hang as leaves in a check-mark tree whose expanded part is flattened
// into rows. The marks live on the manuals while folders hold a sum of them, so the tests look at
// both. The fixture keeps the parser and the manuals, so leaves point at objects that outlive the
// trees local to a test. The viewer version test stands apart and works through the registry and a
// scratch file.
class DownloadDocListTest : public FolvaneTest {
protected:
    // The manuals of the list elements in Markup, in order.
    void ReadManuals(const QString& Markup)
    {
        // A second call would replace the node tree but go on adding to manuals_, which is not
        // cleared here.
        parser_ = std::make_unique<TOstMLDocumentParser>(true);
        // A failed assertion returns from this helper alone; the test body goes on with no manuals
        // added, so callers must assert the count themselves.
        ASSERT_TRUE(parser_->LoadFromString(Markup));
        // Each search continues after the node found last. The start-tag check below keeps a
        // closing tag of the same name from adding a second manual.
        for (TOstMLNode* node = parser_->GetRoot()->FindElement(QStringLiteral("manual")); node;
             node = parser_->GetRoot()->FindElement(QStringLiteral("manual"), node))
            if (node->GetNodeType() == mlntStartTag)
                manuals_.AddNode(node);
    }

    // Selectable is set by hand instead of following from two versions, so a tree can have a leaf
    // that refuses the check without any version strings. The item is handed to manuals_ and is
    // not deleted here.
    TLxDlManualItem* Manual(const QString& Name, bool Selectable)
    {
        auto* manual = new TLxDlManualItem;
        manual->Name = manual->ModelKey = Name;
        manual->Selectable = Selectable;
        manuals_.Add(manual);
        return manual;
    }

    // Members are destroyed in reverse order, so the manuals go before the node tree they were
    // read from.
    std::unique_ptr<TOstMLDocumentParser> parser_;
    TLxDlManualCollection manuals_;
};

TEST_F(DownloadDocListTest, ADownloadIsStoredUnderTheLastPartOfAnHttpAddressOnly)
{
    // An empty second string means that the address is refused. The second row shows the order of
    // work: the scheme matches in any case, query and fragment are cut, and backslashes separate
    // parts like slashes, which leaves doclist.xml. In the third row the outer blanks go and the
    // inner one stays.
    const std::pair<const char*, const char*> cases[] = {
        {"https://dl.example/lists/ja/ab1234b.fol", "ab1234b.fol"},
        {"HTTP://dl.example/a\\b\\doclist.xml?lang=ja#top", "doclist.xml"},
        {" http://dl.example/pk/ CD-9 A.fol ", "CD-9 A.fol"},
        {"https://dl.example/pk/..", ""},
        {"https://dl.example/pk/.hidden", ""},
        {"https://dl.example/pk/", ""},
        {"https://dl.example", ""},
        {"https://dl.example/pk/a%0Ab\x01.fol", ""},
        {"ftp://dl.example/pk/a.fol", ""},
        {"file:///etc/passwd", ""},
        {"/tmp/a.fol", ""},
        {"a.fol", ""},
    };
    // Latin-1 maps each byte to one character, so the \x01 of the table arrives as a real control
    // character.
    for (const auto& [url, file] : cases)
        EXPECT_EQ(KesDownloadFileOfUrl(QString::fromLatin1(url)), QLatin1String(file)) << url;
    // A control character that survives into the name is refused as well.
    EXPECT_EQ(KesDownloadFileOfUrl(QStringLiteral("https://h/a\tb.fol")), QString());
    // The name check takes a bare name: a blank inside is fine, a part that climbs out of the
    // folder is not.
    EXPECT_TRUE(KesIsDownloadFileName(QStringLiteral("a b.fol")));
    EXPECT_FALSE(KesIsDownloadFileName(QStringLiteral("../a.fol")));
}

TEST_F(DownloadDocListTest, ALongerVersionIsNewerThenTheLettersFromTheFirstDecide)
{
    // Rank 0 stands for "no version", given as an empty string or as a dash among blanks. A real
    // version has to rank above it, or a listed manual would not count as new.
    EXPECT_EQ(KesVersionRank(QString()), 0);
    EXPECT_EQ(KesVersionRank(QStringLiteral(" - ")), 0);
    // Each pair in rising order.
    const std::pair<const char*, const char*> rising[] = {
        {"A", "B"}, {"Y", "Z"}, {"Z", "AA"}, {"AB", "BA"}, {"AZ", "BA"}, {"BA", "BB"},
        {"ZZ", "AAA"}, {"9", "A"}, {"A1", "AA"}, {"ZZZZZZZZZ", "AAAAAAAAAA"},
    };
    // Length decides before letters, so Z < AA and ZZ < AAA; at equal length the first difference
    // decides, so AZ < BA, and digits rank below letters. The last pair tests the range: even 26
    // values a place give 26^9, about 5.4e12, for nine letters, which 32 bits cannot hold.
    for (const auto& [lower, higher] : rising)
        EXPECT_LT(KesVersionRank(QLatin1String(lower)), KesVersionRank(QLatin1String(higher))) << lower << " " << higher;
    // Blanks and letter case must not matter, since the stored version and the listed one may be
    // spelled differently.
    EXPECT_EQ(KesVersionRank(QStringLiteral(" ab")), KesVersionRank(QStringLiteral("AB")));
    EXPECT_GT(KesVersionRank(QStringLiteral("A")), 0);

    // The state follows from the installed version against the listed one.
    const struct {
        // Both "-" and the empty string mean that nothing is installed.
        const char* installed;
        const char* listed;
        win::BYTE state;
        // New and updatable manuals can be ticked, current ones cannot; an installed version above
        // the listed one counts as current too.
        bool selectable;
    } states[] = {
        {"-", "C", dlmsNEW, true},      {"", "C", dlmsNEW, true},        {"B", "C", dlmsUPDATE, true},
        {"c", "C", dlmsCURRENT, false}, {"D", "C", dlmsCURRENT, false},  {"AZ", "BA", dlmsUPDATE, true},
        {"Z", "AA", dlmsUPDATE, true},  {"AA", "Z", dlmsCURRENT, false},
    };
    for (const auto& s : states) {
        TLxDlManualItem manual;
        // The listed version has to be in place first, because SetInstalledVersion works out State
        // and Selectable from the two at that moment.
        manual.ListVersion = QLatin1String(s.listed);
        manual.SetInstalledVersion(QLatin1String(s.installed));
        EXPECT_EQ(manual.State, s.state) << s.installed << "/" << s.listed;
        EXPECT_EQ(manual.Selectable, s.selectable) << s.installed << "/" << s.listed;
        // The string is kept as given, so "c" stays in lower case; case is folded for the
        // comparison alone.
        EXPECT_EQ(manual.InstalledVersion, QLatin1String(s.installed));
    }
}

TEST_F(DownloadDocListTest, ManualsAreReadFromTheListElementsWithTheModelFromNameOrFile)
{
    ReadManuals(QStringLiteral(
        "<download><manual name=\"AB-1234\" ver=\" b \" url=\" https://h/p/AB1234B.fol \">"
        "<note>x</note><TITLE> Service &amp; repair\r\n manual </TITLE></manual>"
        "<manual ver=\"B\" url=\"https://h/p/ab1234b.zip\"><title>T</title></manual>"
        "<manual ver=\"C\" url=\"https://h/p/ab1234b.zip\"><title>T</title></manual>"
        "<manual ver=\"A\" url=\"nofolder.zip\"><title>T</title></manual>"
        "<manual name=\"EF\" ver=\"A\" url=\"https://h/p/EFA.fol\"></manual>"
        "</download>"));
    // Reading does not filter: broken elements are kept as well and IsValid tells them apart,
    // which is why they can be looked up by index below.
    ASSERT_EQ(manuals_.GetCount(), 5);
    const TLxDlManualItem* named = manuals_.GetItem(0);
    EXPECT_EQ(named->Name, QLatin1String("AB-1234"));
    // The key drops the dash, so a name written with or without it finds the same model.
    EXPECT_EQ(named->ModelKey, QLatin1String("AB1234"));
    EXPECT_EQ(named->ListVersion, QLatin1String("B"));
    EXPECT_EQ(named->Url, QLatin1String("https://h/p/AB1234B.fol"));
    // The entity is decoded, the outer blanks are cut, and the blank, line break and blank inside
    // shrink to one blank. The element is found although it is written in capitals and follows
    // another one.
    EXPECT_EQ(named->Title, QLatin1String("Service & repair manual"));
    EXPECT_EQ(named->InstalledVersion, QLatin1String("-"));
    EXPECT_EQ(named->PackageFileName(), QLatin1String("AB1234B.fol"));
    EXPECT_TRUE(named->IsValid());

    // With no name attribute the file's base name is used in capitals, AB1234B. Taking the listed
    // version B off its end leaves the key AB1234, the same as the first manual's.
    EXPECT_EQ(manuals_.GetItem(1)->Name, QLatin1String("AB1234B"));
    EXPECT_EQ(manuals_.GetItem(1)->ModelKey, QLatin1String("AB1234"));
    EXPECT_TRUE(manuals_.GetItem(1)->IsValid());
    // The file does not end in the listed version: no model.
    EXPECT_EQ(manuals_.GetItem(2)->ModelKey, QString());
    EXPECT_FALSE(manuals_.GetItem(2)->IsValid());
    // The address has no http scheme, so there is no file name to make a name from.
    EXPECT_EQ(manuals_.GetItem(3)->Name, QString());
    EXPECT_FALSE(manuals_.GetItem(3)->IsValid());
    // No title.
    EXPECT_FALSE(manuals_.GetItem(4)->IsValid());

    // The index is both start and result: a hit at 0 leaves it at 1, so repeated calls walk
    // through the manuals of one model until null comes back.
    int from = 0;
    EXPECT_EQ(manuals_.FindByModel(QStringLiteral("ab1234"), from), manuals_.GetItem(0));
    EXPECT_EQ(from, 1);
    EXPECT_EQ(manuals_.FindByModel(QStringLiteral("AB1234"), from), manuals_.GetItem(1));
    EXPECT_EQ(manuals_.FindByModel(QStringLiteral("AB1234"), from), nullptr);

    // States, checks and the images the list views draw.
    manuals_.GetItem(0)->SetInstalledVersion(QStringLiteral("B"));
    manuals_.GetItem(1)->SetInstalledVersion(QStringLiteral("A"));
    // Manuals that were given an installed version keep their state; the other three become new.
    manuals_.SetUnknownStates(dlmsNEW);
    EXPECT_EQ(manuals_.GetItem(4)->State, dlmsNEW);
    // Current manuals are passed over because they are not selectable. Validity is not asked for:
    // the third manual is invalid and still gets its tick.
    manuals_.CheckAll();
    EXPECT_FALSE(manuals_.GetItem(0)->Checked);
    EXPECT_TRUE(manuals_.GetItem(1)->Checked);
    EXPECT_TRUE(manuals_.AnyChecked());
    // Check image first, then state image. Image 1 is the disabled box and 4 the ticked one; 7, 6
    // and 8 are each 5 more than the states current (2), update (1) and new (3).
    const std::pair<int, int> images[] = {{1, 7}, {4, 6}, {4, 8}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manuals_.GetItem(i)->CheckImage(), images[i].first) << i;
        EXPECT_EQ(manuals_.GetItem(i)->StateImage(), images[i].second) << i;
    }
    // Writing the field goes around the selectable rule and gives image 2, disabled but ticked.
    manuals_.GetItem(0)->Checked = true;
    EXPECT_EQ(manuals_.GetItem(0)->CheckImage(), 2);
    // Unticking skips unselectable manuals too, so the forced mark stays, and AnyChecked does not
    // count it.
    manuals_.UncheckAll();
    EXPECT_FALSE(manuals_.AnyChecked());
    EXPECT_TRUE(manuals_.GetItem(0)->Checked);
    manuals_.RemoveCurrent();
    EXPECT_EQ(manuals_.GetCount(), 4);
    EXPECT_TRUE(manuals_.AnySelectable());
}

TEST_F(DownloadDocListTest, TheTreeSortsLeavesBeforeFoldersAndAggregatesItsCheckMarks)
{
    // A null manual makes a folder. Items are sorted as they are added, so Printers, Copiers, Zeta
    // come out as Zeta, Copiers, Printers.
    TLxDlTreeCollection roots;
    TLxDlTreeItem* printers = roots.AddItem(QStringLiteral("Printers"), nullptr);
    TLxDlTreeItem* copiers = roots.AddItem(QStringLiteral("Copiers"), nullptr);
    TLxDlTreeItem* loose = roots.AddItem(QStringLiteral("Zeta"), Manual(QStringLiteral("Z"), true));
    TLxDlTreeItem* colour = printers->GetChildren()->AddItem(QStringLiteral("Colour"), nullptr);
    TLxDlTreeItem* p2 = printers->GetChildren()->AddItem(QStringLiteral("P2"), Manual(QStringLiteral("P2"), true));
    TLxDlTreeItem* p1 = printers->GetChildren()->AddItem(QStringLiteral("P1"), Manual(QStringLiteral("P1"), false));
    TLxDlTreeItem* c1 = colour->GetChildren()->AddItem(QStringLiteral("C1"), Manual(QStringLiteral("C1"), true));
    TLxDlTreeItem* k1 = copiers->GetChildren()->AddItem(QStringLiteral("K1"), Manual(QStringLiteral("K1"), false));

    ASSERT_EQ(roots.GetCount(), 3);
    EXPECT_EQ(roots.GetItem(0), loose);
    EXPECT_EQ(roots.GetItem(1), copiers);
    EXPECT_EQ(roots.GetItem(2), printers);
    EXPECT_EQ(printers->GetChildren()->GetItem(0), p1);
    EXPECT_EQ(printers->GetChildren()->GetItem(2), colour);
    // Direct leaves are counted, P1 and P2; C1 lies a level deeper under Colour.
    EXPECT_EQ(printers->GetChildren()->GetLeafCount(), 2);
    EXPECT_EQ(c1->Depth, 2);
    EXPECT_EQ(c1->Path(), QStringLiteral("Printers\tColour\tC1"));
    EXPECT_EQ(roots.FindFolder(QStringLiteral("printers"), false), printers);
    EXPECT_EQ(roots.FindFolder(QStringLiteral("zeta"), false), nullptr);
    // With true a leaf may match as well; with false, as above, Zeta is not found because it is no
    // folder.
    EXPECT_EQ(roots.FindFolder(QStringLiteral("zeta"), true), loose);

    // Only the selectable leaves take the check; the folder is then partly checked.
    printers->Check();
    EXPECT_FALSE(p1->Manual->Checked);
    EXPECT_TRUE(p2->Manual->Checked);
    EXPECT_TRUE(c1->Manual->Checked);
    EXPECT_EQ(colour->CheckState(), 1);
    // State 1 means all ticked, 2 partly. P1 cannot be ticked but still counts, so Printers stays
    // at 2.
    EXPECT_EQ(printers->CheckState(), 2);
    EXPECT_EQ(printers->CheckImage(), 5);
    // A folder of current manuals only is disabled and cannot be checked.
    EXPECT_FALSE(copiers->IsEnabled());
    copiers->Check();
    EXPECT_FALSE(k1->Manual->Checked);
    EXPECT_EQ(copiers->CheckImage(), 1);
    EXPECT_TRUE(roots.AnyEnabled());

    // Saved marks come back onto a fresh tree of the same captions.
    QList<QPair<QString, int>> saved;
    // Each entry is a caption with its depth, parents before children. A folder is listed even if
    // partly ticked, because it leads to the ticked leaves below it.
    for (int i = 0; i < roots.GetCount(); ++i)
        roots.GetItem(i)->CollectChecked(saved);
    EXPECT_EQ(saved, (QList<QPair<QString, int>>{{QStringLiteral("Printers"), 0}, {QStringLiteral("P2"), 1},
                                                 {QStringLiteral("Colour"), 1}, {QStringLiteral("C1"), 2}}));
    p2->Uncheck();
    c1->Uncheck();
    // Uncheck passes the change up to the parents, so no recount is needed here.
    EXPECT_EQ(printers->CheckState(), 0);
    printers->RestoreChecked(saved, 0);
    EXPECT_TRUE(p2->Manual->Checked);
    EXPECT_TRUE(c1->Manual->Checked);

    // A mark changed behind the tree's back shows after a recount.
    c1->Manual->Checked = false;
    // Checked is a plain field, so writing it tells no folder. The recount takes Colour to 0,
    // while P2 keeps Printers at 2.
    roots.RecomputeChecks();
    EXPECT_EQ(colour->CheckState(), 0);
    EXPECT_EQ(printers->CheckState(), 2);

    // Pre-order walks both ways.
    QList<TLxDlTreeItem*> order;
    // Null asks for the first item and is also the answer after the last one.
    for (TLxDlTreeItem* item = roots.NextInOrder(nullptr); item; item = roots.NextInOrder(item))
        order << item;
    EXPECT_EQ(order, (QList<TLxDlTreeItem*>{loose, copiers, k1, printers, p1, p2, colour, c1}));
    QList<TLxDlTreeItem*> back;
    for (TLxDlTreeItem* item = roots.PreviousInOrder(nullptr); item; item = roots.PreviousInOrder(item))
        back.prepend(item);
    EXPECT_EQ(back, order);

    // Keeping two manuals drops the other leaves and the folder left empty.
    EXPECT_EQ(roots.PruneToManuals({p2->Manual, c1->Manual}), 2);
    EXPECT_EQ(roots.GetCount(), 1);
    EXPECT_EQ(roots.GetItem(0), printers);
    EXPECT_EQ(printers->GetChildren()->GetLeafCount(), 1);
}

TEST_F(DownloadDocListTest, VisibleRowsFollowExpansionAndPathsFindTheirRows)
{
    TLxDlTreeCollection roots;
    TLxDlTreeItem* a = roots.AddItem(QStringLiteral("A"), nullptr);
    TLxDlTreeItem* b = roots.AddItem(QStringLiteral("B"), nullptr);
    TLxDlTreeItem* a1 = a->GetChildren()->AddItem(QStringLiteral("A1"), nullptr);
    TLxDlTreeItem* leaf = a1->GetChildren()->AddItem(QStringLiteral("L"), Manual(QStringLiteral("L"), true));
    b->GetChildren()->AddItem(QStringLiteral("B1"), Manual(QStringLiteral("B1"), true));

    TLxDlTreeViewCollection rows;
    // The result is the row of the item passed in. Both folders are closed, so there are two rows
    // and B is in row 1.
    EXPECT_EQ(rows.Rebuild(&roots, b), 1);
    EXPECT_EQ(rows.GetCount(), 2);
    // The rows are now A, A1, L, B, B1, which puts the leaf in row 2.
    EXPECT_EQ(rows.ExpandAll(&roots, leaf), 2);
    EXPECT_EQ(rows.GetCount(), 5);
    EXPECT_EQ(rows.CollapseItem(a, &roots, false), 0);
    EXPECT_EQ(rows.GetCount(), 3);
    // A1 stayed expanded, so opening A alone shows the leaf again.
    EXPECT_EQ(rows.ExpandItem(a, &roots, false), 0);
    EXPECT_EQ(rows.GetCount(), 5);
    EXPECT_EQ(rows.IndexOfPath(QStringLiteral("A\tA1\tL")), 2);
    // A middle part that is missing: no item, and the row of the deepest match.
    EXPECT_EQ(roots.FindPath(QStringLiteral("A\tX\tL"), false), nullptr);
    EXPECT_EQ(rows.IndexOfPath(QStringLiteral("A\tX\tL")), 0);
    // B matches and L is not among its children, so the row of B is given; when not even the first
    // part matches, the result is -1.
    EXPECT_EQ(rows.IndexOfPath(QStringLiteral("B\tL")), 3);
    EXPECT_EQ(rows.IndexOfPath(QStringLiteral("C")), -1);

    // The leaf is hidden once all folders are closed, so it has no row.
    EXPECT_EQ(rows.CollapseAll(&roots, leaf), -1);
    EXPECT_EQ(rows.GetCount(), 2);
    // Finding a path with Expand opens the folders on the way.
    EXPECT_EQ(a1->GetChildren()->FindPath(QStringLiteral("a\ta1\tl"), true), leaf);
    // The path above starts at the top level although A1's children were asked, and its case is
    // ignored. With A and A1 open the rows are A, A1, L, B.
    EXPECT_EQ(rows.Rebuild(&roots, leaf), 2);
}

TEST_F(DownloadDocListTest, TheViewerVersionListNeedsVersionAndFileAndIsComparedWithTheInstalledSuite)
{
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"),
                                  QStringLiteral("2.5.3")));
    TLxDlViewerVersionMgr viewer;
    EXPECT_EQ(viewer.InstalledVersion(), QLatin1String("2.5.3"));
    EXPECT_EQ(viewer.InstalledVersionText(), QLatin1String("2.05F_T03"));

    const QString file = Root() + QStringLiteral("/verlist.xml");
    // The file does not exist yet; the next attempt has a version but no file path. Both must
    // fail.
    EXPECT_FALSE(viewer.LoadFromFile(file));
    WriteFile(file, "<x><ver-list><software-version>2.05f_t09</software-version></ver-list></x>");
    EXPECT_FALSE(viewer.LoadFromFile(file));
    WriteFile(file, "<x><ver-list><software-version>old</software-version><software-version> 2.06g "
                    "</software-version><file-path> https://h/v/FolvaneViewer205.zip </file-path></ver-list></x>");
    ASSERT_TRUE(viewer.LoadFromFile(file));
    EXPECT_EQ(viewer.SoftwareVersion, QLatin1String("2.06G"));
    EXPECT_EQ(viewer.FileName, QLatin1String("FolvaneViewer205.zip"));
    EXPECT_EQ(viewer.ArchiveRoot, QLatin1String("FolvaneViewer205"));
    // The trailing letter does not enter the comparable form. Minor version 6 against the
    // installed 5 is what makes it newer.
    EXPECT_EQ(viewer.ComparableVersion, QLatin1String("2.06.0000"));
    // IsNewer reports the comparison made here, so it is repeated after each load.
    viewer.CompareWithInstalled();
    EXPECT_TRUE(viewer.IsNewer());

    // Another major version is not offered.
    WriteFile(file, "<ver-list><software-version>3.00A</software-version><file-path>v/F300.zip</file-path></ver-list>");
    // A relative path is accepted, and the version list may itself be the root element.
    ASSERT_TRUE(viewer.LoadFromFile(file));
    viewer.CompareWithInstalled();
    EXPECT_FALSE(viewer.IsNewer());
}

} // namespace
