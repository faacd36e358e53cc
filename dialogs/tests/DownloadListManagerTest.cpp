// The download list manager: which locations of download.xml it keeps and how it groups
// them, the downloads it makes of them, the fetched lists loaded against the stored
// manuals, and the task list it writes for the download service.

#include "IOManagerTest.h"

#include "FixtureIndex.h"

#include "kesLxDownloadLangView.h"

#include "LxCategoryTypeInfo.h"

#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"

#include <QDir>
#include <QFile>

namespace {

// download.xml: a skipped id 0 and a non-hex id, English with two locations of one pair
// of addresses (different files), one http-only and one https-only location, an optional
// FAQ list and four broken ones, a second English element and a language the list does
// not know.
const QByteArray kDownloadXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<download>
<lang langid="0"><url code="A" doc="0" https="https://x/a.xml" file="a.xml" elm="manual"/></lang>
<lang langid="zz"><url code="A" doc="0" https="https://x/a.xml" file="a.xml" elm="manual"/></lang>
<lang langid="0009">
<url code="MAN" no="1" doc="0" https="https://h/list.xml" http="http://h/list.xml" file="man1.xml" elm="manual" root="Other"/>
<url code="MAN" no="2" doc="0" https="HTTPS://H/list.xml" http="http://h/LIST.xml" file="man2.xml" elm="manual" nolang="ja"/>
<url code="CAT" doc="2" http="http://h/cat.xml" file="cat.xml" elm="catalog"/>
<url code="NEWS" doc="1" https="https://h/news.xml" file="news.xml" elm="news"/>
<url code="FAQ" doc="5" https="https://h/faq.xml" file="faq.xml" elm="faq" noerr="TRUE"/>
<url doc="0" https="https://h/x.xml" file="x.xml" elm="manual"/>
<url code="BAD" doc="7" https="https://h/x.xml" file="x.xml" elm="manual"/>
<url code="BAD" doc="0" file="x.xml" elm="manual"/>
<url code="BAD" doc="0" https="https://h/x.xml" file="../x.xml" elm="manual"/>
</lang>
<lang langid="0009"><url code="LATE" doc="3" https="https://h/late.xml" file="late.xml" elm="manual"/></lang>
<lang langid="0411"><url code="JA" doc="0" https="https://h/ja.xml" file="ja.xml" elm="manual"/></lang>
</download>
)";

// A fetched list of manuals: AB-12 is stored in version B, CD in the listed version, EF
// is new; one manual of the left-out language, one without a title, one of another element.
const QByteArray kManualList = R"(<?xml version="1.0" encoding="UTF-8"?>
<download>
<manual name="AB-12" ver="c" url="https://h/pkg/ab12c.fol"><title>Alpha</title><doctype>Manuals</doctype><model>A1</model></manual>
<manual name="CD" ver="A" url="https://h/pkg/cda.fol"><title>Charlie</title><model>C1</model></manual>
<manual name="EF" ver="A" url="https://h/pkg/efa.fol?x=1" lang="en"><title>Echo &amp; Fox</title><doctype>Manuals</doctype></manual>
<manual name="JA" ver="A" url="https://h/pkg/ja.fol" lang="JA"><title>Japanese</title></manual>
<manual name="NT" ver="A" url="https://h/pkg/nt.fol"></manual>
<catalog name="XY" ver="A" url="https://h/pkg/xy.fol"><title>Not a manual</title></catalog>
</download>
)";

class DownloadListManagerTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(language_.GetLanguages().LoadFromFile(
            QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/language.xml"), QStringLiteral("language")));
        ASSERT_TRUE(language_.GetTexts().LoadFromFile(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                                      false));
        TLxFovIOManager* io = KesGetIOManager();
        io->CreateLocalFolders(true, 0);
        folder_ = io->GetDownloadFolder();
        QDir().mkpath(folder_);
        QDir().mkpath(io->GetDownloadTempFolder());
        xml_ = ScratchFolder() + QStringLiteral("/download.xml");
        WriteFile(xml_, kDownloadXml);
        // The viewer holds manuals (class 0) and catalogs (class 2) in English.
        held_.LangID = 0x0009;
        held_.DocClasses = 1u << 0 | 1u << 2;
    }

    std::unique_ptr<TLxDocListDownloadManager> Manager(bool NewDownload)
    {
        auto manager = std::make_unique<TLxDocListDownloadManager>(&language_, &held_, NewDownload, false, false);
        EXPECT_TRUE(manager->LoadDownloadXml(xml_, NewDownload));
        return manager;
    }

    void StoreIndex(const QList<fixture::IndexManual>& Manuals)
    {
        fixture::IndexLibrary library;
        library.Manuals = Manuals;
        const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false);
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(fixture::WriteIndexDatabase(file, library));
    }

    static fixture::IndexManual Stored(int Id, const QString& Model, const QString& Version)
    {
        fixture::IndexManual manual;
        manual.Id = Id;
        manual.Model = Model;
        manual.Version = Version;
        manual.Display = Model;
        manual.Title = Model;
        return manual;
    }

    QString LogText() const { return QString::fromUtf8(ReadFile(KesGetLogFileName())); }

    TLxLanguageManager language_;
    TLxDLLangIDDocClassesNode held_;
    QString folder_;
    QString xml_;
};

TEST_F(DownloadListManagerTest, KeepsTheWellFormedLocationsOfKnownLanguagesGroupedByClass)
{
    auto manager = Manager(false);
    ASSERT_EQ(manager->GetLanguageCount(), 1);
    TLxDocListDownloadLANGItem* english = manager->GetLanguage(0);
    EXPECT_EQ(english->LangId, 0x0009u);
    // The ring of one language.
    EXPECT_EQ(english->Next, english);
    EXPECT_EQ(english->Prev, english);

    // Pages in the order their class first occurs; the second English element is ignored.
    const struct {
        int docClass;
        int urls;
        bool held;
        bool shown;
    } pages[] = {{0, 2, true, true}, {2, 1, true, true}, {1, 1, false, true}, {5, 1, false, false}};
    ASSERT_EQ(english->GetPageCount(), 4);
    for (int i = 0; i < 4; ++i) {
        TLxDocListDownloadPageItem* page = english->GetPage(i);
        EXPECT_EQ(page->DocClass, pages[i].docClass) << i;
        EXPECT_EQ(page->URLs.GetCount(), pages[i].urls) << i;
        EXPECT_EQ(page->ClassHeld, pages[i].held) << i;
        // An optional list alone, without manuals and without a held class, has no tab.
        EXPECT_EQ(page->IsShown(), pages[i].shown) << i;
    }
    EXPECT_EQ(english->FirstPage(), english->GetPage(0));
    EXPECT_EQ(english->GetPage(1)->Prev, english->GetPage(0));
    EXPECT_EQ(english->LastPage()->Next, nullptr);

    // One address fills in for the missing other.
    TLxDocListDownloadURLItem* catalogs = english->GetPage(1)->URLs.GetItem(0);
    EXPECT_EQ(catalogs->Https, QStringLiteral("http://h/cat.xml"));
    EXPECT_EQ(catalogs->Http, QStringLiteral("http://h/cat.xml"));
    TLxDocListDownloadURLItem* news = english->GetPage(2)->URLs.GetItem(0);
    EXPECT_EQ(news->Http, QStringLiteral("https://h/news.xml"));
    EXPECT_EQ(english->GetPage(3)->URLs.NoErrCount, 1);

    // Display names in the UI language.
    manager->UpdateTexts();
    EXPECT_EQ(english->DisplayName, QStringLiteral("English"));
    EXPECT_EQ(english->GetPage(0)->URLs.GetItem(1)->DisplayName, QStringLiteral("English: MAN2"));

    const QString log = LogText();
    for (const char* line : {"TLxDocListDownloadLANGItem code - ", "TLxDocListDownloadLANGItem doc - ",
                             "TLxDocListDownloadManager.LoadDownloadXml - No Language - 0411"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    // The missing address and the file that would leave the download folder.
    EXPECT_EQ(log.count(QStringLiteral("TLxDocListDownloadLANGItem string - ")), 2);

    // Nothing known at all.
    WriteFile(xml_, "<download><lang langid=\"0411\"><url code=\"A\" doc=\"0\" https=\"https://h/a\" "
                    "file=\"a.xml\" elm=\"m\"/></lang></download>");
    EXPECT_FALSE(manager->LoadDownloadXml(xml_, false));
    EXPECT_EQ(manager->GetLanguageCount(), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("LoadDownloadXml - No All Languages")));
    WriteFile(xml_, "<list/>");
    EXPECT_FALSE(manager->LoadDownloadXml(xml_, false));
    EXPECT_TRUE(LogText().contains(QStringLiteral("LoadDownloadXml - RootError<download>")));
}

TEST_F(DownloadListManagerTest, OnePairOfAddressesIsOneDownloadWhoseListEveryEntryGets)
{
    // Updates: only the held classes are queued unless all pages are asked for.
    auto manager = Manager(false);
    manager->QueueLanguage(0x0009, false);
    EXPECT_TRUE(manager->GetLanguage(0)->Queued);
    ASSERT_EQ(manager->GetTasks().GetCount(), 2);
    TLxDocListDownloadTaskItem* manuals = manager->GetTasks().GetItem(0);
    EXPECT_EQ(manuals->Primary->File, QStringLiteral("man1.xml"));
    ASSERT_EQ(manuals->GetExtraCount(), 1);
    EXPECT_EQ(manuals->GetExtra(0)->File, QStringLiteral("man2.xml"));
    manager->ClearDownloadFolder();
    manager->QueueLanguage(0x0009, true);
    EXPECT_EQ(manager->GetTasks().GetCount(), 4);
    manager->QueueLanguage(0, true);
    manager->QueueLanguage(0x0411, true);
    EXPECT_EQ(manager->GetTasks().GetCount(), 4);

    // The list fetched once is copied to the second entry's file, once.
    manuals = manager->GetTasks().GetItem(0);
    WriteFile(folder_ + QStringLiteral("man1.xml"), kManualList);
    manuals->Distribute();
    EXPECT_EQ(ReadFile(folder_ + QStringLiteral("man2.xml")), kManualList);
    QFile::remove(folder_ + QStringLiteral("man2.xml"));
    manuals->Distribute();
    EXPECT_FALSE(QFile::exists(folder_ + QStringLiteral("man2.xml")));

    // Clearing the folder drops every fetched list, the old task list too.
    WriteFile(folder_ + QStringLiteral("lxdltask.xml"), "<dltask/>");
    WriteFile(folder_ + QStringLiteral("keep.txt"), "x");
    manager->ClearDownloadFolder();
    EXPECT_EQ(manager->GetTasks().GetCount(), 0);
    EXPECT_EQ(QDir(folder_).entryList({QStringLiteral("*.xml")}, QDir::Files), QStringList());
    EXPECT_TRUE(QFile::exists(folder_ + QStringLiteral("keep.txt")));
}

TEST_F(DownloadListManagerTest, FetchedListsAreComparedWithTheStoredManuals)
{
    StoreIndex({Stored(1, QStringLiteral("AB12"), QStringLiteral("B")), Stored(2, QStringLiteral("CD"), QStringLiteral("A")),
                Stored(3, QStringLiteral("GH"), QStringLiteral("A"))});
    const struct {
        bool newDownload;
        QList<std::int32_t> selected;
        const char* shown; // model key and state of the first page's manuals
    } cases[] = {
        // A new download keeps every valid manual of both entries (the second leaves out
        // "ja"); the stored versions give the states.
        {true, {}, "AB12:1 CD:2 EF:3 JA:3 AB12:1 CD:2 EF:3"},
        // An update of the whole library: only stored models remain, current ones go.
        {false, {}, "AB12:1 AB12:1"},
        // An update of a selection: only the selection's models.
        {false, {2}, ""},
    };
    for (const auto& c : cases) {
        auto manager = Manager(c.newDownload);
        manager->QueueLanguage(0x0009, true);
        WriteFile(folder_ + QStringLiteral("man1.xml"), kManualList);
        // The catalogs' list is broken, the FAQ list (optional) missing.
        WriteFile(folder_ + QStringLiteral("cat.xml"), "<?xml version=\"1.0\"?><list></list>");
        TLxDBRecordIDList ids;
        for (std::int32_t id : c.selected)
            ids.Add(id);
        manager->LoadInstalledModels(c.selected.isEmpty() ? nullptr : &ids);
        manager->ApplyInstalledVersions();
        TLxDocListDownloadPageItem* page = manager->GetLanguage(0)->GetPage(0);
        QStringList shown;
        for (int m = 0; m < page->Manuals.GetCount(); ++m)
            shown << page->Manuals.GetItem(m)->ModelKey + u':' + QString::number(page->Manuals.GetItem(m)->State);
        EXPECT_EQ(shown.join(u' '), QLatin1String(c.shown)) << c.newDownload << c.selected.size();
        EXPECT_EQ(page->FailureCount, 0);
        // Both entries of the pair read the same list, the second leaving out "ja".
        EXPECT_EQ(page->URLs.GetItem(0)->LoadState, 1);
        EXPECT_EQ(page->URLs.GetItem(1)->LoadState, 1);
        EXPECT_EQ(manager->GetLanguage(0)->GetPage(1)->URLs.GetItem(0)->LoadState, 2);
        EXPECT_EQ(manager->GetLanguage(0)->GetPage(1)->FailureCount, 1);
        TLxDocListDownloadURLItem* faq = manager->GetLanguage(0)->GetPage(3)->URLs.GetItem(0);
        EXPECT_EQ(faq->LoadState, 1);
        EXPECT_EQ(manager->GetLanguage(0)->GetPage(3)->FailureCount, 1);
        EXPECT_FALSE(manager->GetLanguage(0)->GetPage(3)->IsShown());
    }

    // The tree of a new download: folders from the levels, the root for a missing doctype.
    auto manager = Manager(true);
    manager->QueueLanguage(0x0009, true);
    WriteFile(folder_ + QStringLiteral("man1.xml"), kManualList);
    manager->LoadInstalledModels(nullptr);
    manager->ApplyInstalledVersions();
    TLxDocListDownloadPageItem* page = manager->GetLanguage(0)->GetPage(0);
    // Both entries of the pair load the list: once with JA (man1), once without (man2).
    EXPECT_EQ(page->ManualCount, 7);
    TLxDlTreeItem* manuals = page->Tree.FindFolder(QStringLiteral("Manuals"), false);
    ASSERT_NE(manuals, nullptr);
    ASSERT_NE(manuals->GetChildren()->FindFolder(QStringLiteral("A1"), false), nullptr);
    EXPECT_EQ(manuals->GetChildren()->FindFolder(QStringLiteral("A1"), false)->GetChildren()->GetItem(0)->Caption,
              QStringLiteral("Alpha [AB12-C]"));
    TLxDlTreeItem* other = page->Tree.FindFolder(QStringLiteral("Other"), false);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetChildren()->FindFolder(QStringLiteral("C1"), false), nullptr);
}

TEST_F(DownloadListManagerTest, TheTaskListNamesTheTickedManualsAndTheViewerUpdate)
{
    StoreIndex({Stored(2, QStringLiteral("CD"), QStringLiteral("A"))});
    auto manager = Manager(true);
    manager->QueueLanguage(0x0009, true);
    WriteFile(folder_ + QStringLiteral("man1.xml"), kManualList);
    manager->LoadInstalledModels(nullptr);
    manager->ApplyInstalledVersions();
    TLxDocListDownloadLANGItem* english = manager->GetLanguage(0);
    TLxDocListDownloadPageItem* page = english->GetPage(0);
    TObject languageSheet, pageSheet;
    english->TabSheet = &languageSheet;
    page->TabSheet = &pageSheet;
    english->TabVisible = page->TabVisible = true;
    EXPECT_EQ(manager->LanguageOfSheet(&languageSheet), english);
    EXPECT_EQ(manager->PageOfSheet(english, &pageSheet), page);

    TLxDlViewerVersionMgr versions;
    const QString task = folder_ + QStringLiteral("lxdltask.xml");
    // Nothing ticked and no viewer update: no file.
    EXPECT_LT(manager->WriteTaskList(win::HWND(0xFFFFFFF0u), QStringLiteral("https://up/"), &versions), 1);
    EXPECT_FALSE(QFile::exists(task));

    // The current manual is never listed, even ticked.
    for (int m = 0; m < page->Manuals.GetCount(); ++m)
        page->Manuals.GetItem(m)->Checked = true;
    versions.UpdateChosen = true;
    versions.SoftwareVersion = QStringLiteral("2.1");
    versions.FilePath = QStringLiteral("setup/fv21.zip");
    versions.ArchiveRoot = QStringLiteral("fv21");
    EXPECT_EQ(manager->WriteTaskList(win::HWND(0xFFFFFFF0u), QStringLiteral("https://up/"), &versions), 6);
    const QString temp = KesGetIOManager()->GetDownloadTempFolder();
    const QByteArray expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<dltask owner=\"4294967280\" langid=\"9\">\r\n" +
        QStringLiteral("<item type=\"MANUAL\" model=\"AB12\" version=\"AB12-C\" display=\"AB-12\" title=\"Alpha\" "
                       "url1=\"https://h/pkg/ab12c.fol\" url2=\"\" file=\"%1ab12c.fol\" />\r\n"
                       "<item type=\"MANUAL\" model=\"EF\" version=\"EF-A\" display=\"EF\" title=\"Echo &amp; Fox\" "
                       "url1=\"https://h/pkg/efa.fol?x=1\" url2=\"\" file=\"%1efa.fol\" />\r\n")
            .arg(temp)
            .toUtf8();
    const QByteArray written = ReadFile(task);
    EXPECT_TRUE(written.startsWith(expected)) << written.toStdString();
    const QString viewer = QStringLiteral("<item type=\"VIEWER\" version=\"2.1\" display=\"Folvane Viewer 2.1\" "
                                          "title=\"Folvane Viewer\" url1=\"https://up/setup/fv21.zip\" url2=\"\" file=\"") +
                           temp + QStringLiteral("fv21.zip\" arcroot=\"fv21\" instlid=\"");
    EXPECT_TRUE(written.contains(viewer.toUtf8())) << written.toStdString();
    EXPECT_TRUE(written.endsWith("\" actvlid=\"0009\" />\r\n</dltask>\r\n")) << written.toStdString();

    // A hidden page writes nothing of its manuals.
    page->TabVisible = false;
    versions.UpdateChosen = false;
    EXPECT_LT(manager->WriteTaskList(win::HWND(1), QStringLiteral("https://up/"), &versions), 1);
    EXPECT_FALSE(QFile::exists(task));
}

TEST_F(DownloadListManagerTest, TheNextPageWithManualsIsFoundAroundTheLanguages)
{
    auto manager = Manager(true);
    manager->QueueLanguage(0x0009, true);
    WriteFile(folder_ + QStringLiteral("man1.xml"), kManualList);
    WriteFile(folder_ + QStringLiteral("news.xml"),
              "<download><news name=\"NW\" ver=\"A\" url=\"https://h/nw.fol\"><title>N</title></news></download>");
    manager->LoadInstalledModels(nullptr);
    manager->ApplyInstalledVersions();
    TLxDocListDownloadLANGItem* english = manager->GetLanguage(0);
    TObject sheet;
    english->TabSheet = &sheet;
    english->TabVisible = true;
    for (int p = 0; p < english->GetPageCount(); ++p) {
        english->GetPage(p)->TabSheet = &sheet;
        english->GetPage(p)->TabVisible = true;
    }
    TLxDocListDownloadPageItem* manuals = english->GetPage(0);
    TLxDocListDownloadPageItem* news = english->GetPage(2);
    // The catalogs' page has no manuals and is passed over, both ways and around.
    EXPECT_EQ(manager->FindNextListPage(manuals, false), news);
    EXPECT_EQ(manager->FindNextListPage(news, false), manuals);
    EXPECT_EQ(manager->FindNextListPage(manuals, true), news);
    news->TabVisible = false;
    EXPECT_EQ(manager->FindNextListPage(manuals, false), nullptr);
}

} // namespace
