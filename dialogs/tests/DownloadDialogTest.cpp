// The download dialog over fetched lists of the test's making: the pages per language
// and class with their states and texts, an update with nothing to offer, no language
// ticked, the find box going round the pages, a blocked viewer row, a refresh that keeps
// what the user did, and the hand-over to the download service on Download.

#include "IOManagerTest.h"
#include "LoopbackServers.h"
#include "WaitUntil.h"

#include "FixtureIndex.h"

#include "DownloadUnit.h"
#include "kesLxDLDocList.h"
#include "kesLxDownloadLangView.h"
#include "kesLxDownloadPageControl.h"
#include "kesLxGraphLabel.h"
#include "kesLxReadDownload.h"

#include "LxCategoryTypeInfo.h"

#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclButtons.h"
#include "VclCheckLst.h"
#include "VclComCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace {

// The lists come from Base, the test's server.
QByteArray DownloadXml(const QString& Base)
{
    return QStringLiteral("<download><lang langid=\"0009\">"
                          "<url code=\"MAN\" doc=\"0\" https=\"%1/man.xml\" file=\"man.xml\" elm=\"manual\"/>"
                          "<url code=\"CAT\" doc=\"2\" https=\"%1/cat.xml\" file=\"cat.xml\" elm=\"manual\"/>"
                          "</lang></download>")
        .arg(Base)
        .toUtf8();
}

// Pumps P100 (stored in B, listed C: update) and P200 (new), a valve stored in the listed
// version (current) and enough further valves to scroll; a pump catalog on the second page.
QByteArray ManualList()
{
    QByteArray list = R"(<download>
<manual name="PU-100" ver="C" url="https://h/pkg/pu100c.fol"><title>Pump P100</title><doctype>Manuals</doctype><model>Pumps</model></manual>
<manual name="PU-200" ver="B" url="https://h/pkg/pu200b.fol"><title>Pump P200</title><doctype>Manuals</doctype><model>Pumps</model></manual>
<manual name="VA-10" ver="A" url="https://h/pkg/va10a.fol"><title>Valve V10</title><doctype>Manuals</doctype><model>Valves</model></manual>
)";
    for (int i = 11; i < 40; ++i)
        list += QStringLiteral("<manual name=\"VA-%1\" ver=\"A\" url=\"https://h/pkg/va%1a.fol\"><title>Valve V%1</title>"
                               "<doctype>Manuals</doctype><model>Valves</model></manual>\n")
                    .arg(i)
                    .toUtf8();
    return list + "</download>";
}

const QByteArray kCatalogList = R"(<download>
<manual name="PU-900" ver="A" url="https://h/pkg/pu900a.fol"><title>Pump P900 catalog</title><doctype>Catalogs</doctype></manual>
</download>)";

class DownloadDialogTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(server_.Start());
        base_ = QString::fromStdString(server_.Url(""));
        // English, with the version list of the viewer at its update location.
        const QString languages = ScratchFolder() + QStringLiteral("/language.xml");
        WriteFile(languages, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language verinfo=\"1.0\">\n"
                                            "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" "
                                            "langid=\"0009\" charset=\"0\" font=\"DejaVu Sans\" size=\"9\" "
                                            "cp=\"1252\" mtong=\"English\" en=\"English\"><update fovhost=\"%1/\" "
                                            "fovpath=\"up/\" fovfile=\"fvver.xml\"/></lang>\n</language>\n")
                                 .arg(base_)
                                 .toUtf8());
        TLxLanguageSelection english;
        english.Main = 9;
        language_.Load(0, english, 0);
        ASSERT_TRUE(language_.GetLanguages().LoadFromFile(languages, QStringLiteral("language")));
        ASSERT_TRUE(language_.GetTexts().LoadFromFile(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                                      false));
        ASSERT_EQ(KesSelectionMainLangId(language_.GetSelection(), false), 9u);
        TLxFovIOManager* io = KesGetIOManager();
        io->CreateLocalFolders(true, 0);
        folder_ = io->GetDownloadFolder();
        QDir().mkpath(io->GetDownloadTempFolder());
        xml_ = ScratchFolder() + QStringLiteral("/download.xml");
        WriteFile(xml_, DownloadXml(base_));
        // The lists as the progress run left them, and as the server gives them again.
        WriteFile(folder_ + QStringLiteral("man.xml"), ManualList());
        WriteFile(folder_ + QStringLiteral("cat.xml"), kCatalogList);
        server_.Reply("/man.xml", Body(ManualList()));
        server_.Reply("/cat.xml", Body(kCatalogList));
        held_.LangID = 0x0009;
        held_.DocClasses = 1u << 0 | 1u << 2;
        fixture::IndexLibrary library;
        library.Manuals = {Stored(1, QStringLiteral("PU100"), QStringLiteral("B")),
                           Stored(2, QStringLiteral("VA10"), QStringLiteral("A"))};
        const QString index = io->GetIndexDatabaseFileName(false);
        QDir().mkpath(QFileInfo(index).path());
        ASSERT_TRUE(fixture::WriteIndexDatabase(index, library));
        // The installed viewer.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"),
                                      QStringLiteral("3.2.0.0")));

        win::WindowParams params;
        params.className = QStringLiteral("TKesLXReader000");
        params.visible = true;
        owner_ = win::CreateWindow(params);
        win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT Flags) {
            boxes_ << Text;
            return (Flags & 0xF) == win::MB_YESNO ? answer_ : int(win::IDOK);
        });
        savedFolder_ = KesCompanionSettings().OnDemandFolder;
        programs_ = ScratchFolder() + QStringLiteral("/programs/");
        QDir().mkpath(programs_);
        KesCompanionSettings().OnDemandFolder = programs_;
        // A reload fetches through the real download module.
        ASSERT_TRUE(QFile::link(win::ProgramFolder() + QStringLiteral("/lxdlfile"), programs_ + QStringLiteral("lxdlfile")));
    }

    void TearDown() override
    {
        form_.reset();
        manager_.reset();
        server_.Stop();
        win::SetMessageBoxHandler(nullptr);
        win::DestroyWindow(owner_);
        KesCompanionSettings().OnDemandFolder = savedFolder_;
        FolvaneIOManagerTest::TearDown();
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

    void VersionList(const QString& Version)
    {
        const QByteArray list = QStringLiteral("<ver-list><software-version>%1</software-version>"
                                               "<file-path>up/fv%2.zip</file-path></ver-list>")
                                    .arg(Version, QString(Version).remove(u'.'))
                                    .toUtf8();
        WriteFile(folder_ + QStringLiteral("fvver.xml"), list);
        server_.Reply("/up/fvver.xml", Body(list));
    }
    static LoopbackReply Body(const QByteArray& Bytes)
    {
        LoopbackReply reply;
        reply.body = Bytes.toStdString();
        return reply;
    }

    // The lists as the progress run leaves them, and the dialog over them.
    bool Open(bool NewDownload, bool AllManuals, const TLxDBRecordIDList* Ids = nullptr, bool VersionLoaded = true,
              bool Queued = true)
    {
        // The dialog goes before the lists it shows.
        form_.reset();
        manager_ = std::make_unique<TLxDocListDownloadManager>(&language_, &held_, NewDownload, AllManuals, false);
        EXPECT_TRUE(manager_->LoadDownloadXml(xml_, NewDownload || AllManuals));
        if (Queued)
            manager_->QueueLanguage(0x0009, false);
        manager_->ResetPages();
        manager_->LoadInstalledModels(Ids);
        manager_->ApplyInstalledVersions();
        form_ = std::make_unique<TKesLxReaderDownload>(nullptr);
        form_->SetBounds(0, 0, 1000, 700);
        const bool ok = form_->Initialize(owner_, &language_, manager_.get(), 0, VersionLoaded, true, Ids);
        // A dialog without a fetched language is looked at unshown: shown and then freed
        // without being closed, it leaves the process so that a later test's download
        // module gets no answer (not understood yet).
        if (ok && Queued) {
            form_->Show();
            form_->RefreshViews();
        }
        return ok;
    }

    TLxDocListDownloadPageItem* Page(int Index) const { return manager_->GetLanguage(0)->GetPage(Index); }
    TLxDownloadLangView* View(int Index) const { return dynamic_cast<TLxDownloadLangView*>(Page(Index)->View); }
    TLxDlTreeItem* Selected() const
    {
        TLxDownloadLangView* view = form_->CurrentView();
        return view ? view->GetList()->SelectedItem() : nullptr;
    }
    TLxDlTreeItem* Leaf(int PageIndex, const QString& Model) const
    {
        TLxDlTreeCollection& tree = Page(PageIndex)->Tree;
        for (TLxDlTreeItem* item = tree.NextInOrder(nullptr); item; item = tree.NextInOrder(item))
            if (item->Manual && item->Manual->ModelKey == Model)
                return item;
        return nullptr;
    }
    QString Text(const char* Key) { return language_.GetText(QLatin1String(Key)); }
    // Pixels of the reload picture's blue.
    static int ReloadInk(const QImage& Image)
    {
        int ink = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x) {
                const QColor c = Image.pixelColor(x, y);
                ink += c.alpha() == 255 && c.red() == 40 && c.green() == 100 && c.blue() == 200;
            }
        return ink;
    }
    // The label's text (its caption unless given) as the label draws it, on white.
    static int ReloadInkDrawn(TLxGraphicLabel* Label, const QString& Text = QString())
    {
        vcl::TBitmap target;
        target.SetSize(900, 200);
        vcl::TCanvas* canvas = target.GetCanvas();
        canvas->GetBrush()->SetColor(vcl::clWhite);
        canvas->FillRect(vcl::Rect(0, 0, 900, 200));
        canvas->GetFont()->SetName(QStringLiteral("DejaVu Sans"));
        vcl::TRect r = vcl::Rect(0, 0, 900, 200);
        Label->GetLines()->LayoutAndDraw(canvas, Text.isEmpty() ? Label->GetCaption() : Text, r);
        return ReloadInk(target.Image());
    }
    QString TaskFile() const { return folder_ + QStringLiteral("lxdltask.xml"); }

    LoopbackServer server_{false};
    QString base_;
    TLxLanguageManager language_;
    TLxDLLangIDDocClassesNode held_;
    std::unique_ptr<TLxDocListDownloadManager> manager_;
    std::unique_ptr<TKesLxReaderDownload> form_;
    win::HWND owner_ = 0;
    QString folder_;
    QString xml_;
    QString programs_;
    QString savedFolder_;
    QStringList boxes_;
    int answer_ = win::IDYES;
};

TEST_F(DownloadDialogTest, NewManualsArePagedByClassWithTheirStatesAndDownloadWaitsForATick)
{
    VersionList(QStringLiteral("3.2.0.0"));
    ASSERT_TRUE(Open(true, false));
    EXPECT_EQ(form_->GetCaption(), Text("READDLG.NEWDOWN.TITLE"));
    // One language tab holding a page per class, each view showing its tree.
    ASSERT_EQ(form_->pagLMAN->PageCount(), 1);
    EXPECT_EQ(form_->pagLMAN->Pages(0)->GetName(), QStringLiteral("tabLANG0009"));
    EXPECT_TRUE(manager_->GetLanguage(0)->TabShown());
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(Page(p)->TabShown()) << p;
        EXPECT_EQ(View(p)->GetManualListStatus(), mmldEXIST) << p;
        EXPECT_EQ(View(p)->InformationText(), Text("READDLG.NEWDOWN.MSG")) << p;
        EXPECT_TRUE(View(p)->StatusText().isEmpty()) << p;
    }
    EXPECT_EQ(View(0)->GetName(), QStringLiteral("fraVEW0009D0"));
    // The states against the library: update, new and current.
    const struct {
        const char* model;
        int state;
        bool selectable;
    } states[] = {{"PU100", 6, true}, {"PU200", 8, true}, {"VA10", 7, false}};
    for (const auto& s : states) {
        TLxDlTreeItem* leaf = Leaf(0, QLatin1String(s.model));
        ASSERT_TRUE(leaf) << s.model;
        EXPECT_EQ(leaf->StateImage(), s.state) << s.model;
        EXPECT_EQ(leaf->Manual->Selectable, s.selectable) << s.model;
    }
    // The viewer is current: its row is shown but offers nothing.
    EXPECT_TRUE(form_->lstPROGRAM->GetVisible());
    EXPECT_FALSE(form_->lstPROGRAM->GetNewerAvailable());
    EXPECT_FALSE(form_->lblERRVER->GetVisible());
    EXPECT_TRUE(form_->pnlINFNEW->GetVisible());

    // Nothing ticked: Download does nothing, no task list, no question.
    EXPECT_FALSE(form_->btnDOWNLOAD->GetEnabled());
    form_->btnDOWNLOAD->Click();
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_FALSE(QFile::exists(TaskFile()));
    // The check-all strip of the page enables it.
    View(0)->btnALLCHK->Click();
    EXPECT_TRUE(form_->btnDOWNLOAD->GetEnabled());
    EXPECT_FALSE(Leaf(0, QStringLiteral("VA10"))->Manual->Checked) << "a current manual cannot be ticked";
    View(0)->btnALLUNCHK->Click();
    EXPECT_FALSE(form_->btnDOWNLOAD->GetEnabled());
}

TEST_F(DownloadDialogTest, AnUpdateWithNothingToOfferShowsTheMessageInsteadOfTheDialog)
{
    VersionList(QStringLiteral("3.2.0.0"));
    // Only the current valve chosen: everything is up to date, the viewer too.
    TLxDBRecordIDList ids;
    ids.Add(2);
    EXPECT_FALSE(Open(false, false, &ids));
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.UPDDOWN.NOSELALLNEW")});
    // The whole library has an update (P100): the dialog opens with it.
    boxes_.clear();
    ASSERT_TRUE(Open(false, true));
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(form_->GetCaption(), Text("READDLG.UPDDOWN.TITLE"));
    ASSERT_TRUE(Leaf(0, QStringLiteral("PU100")));
    EXPECT_FALSE(Leaf(0, QStringLiteral("VA10"))) << "current manuals are not offered for update";
    // The catalogs are held, but none of them is stored.
    EXPECT_EQ(View(1)->StatusText(), Text("READDLG.UPDDOWN.NOMANUAL"));
    // A newer viewer alone is worth the dialog.
    boxes_.clear();
    VersionList(QStringLiteral("3.3.0.0"));
    ASSERT_TRUE(Open(false, false, &ids));
    EXPECT_TRUE(form_->lstPROGRAM->GetNewerAvailable());
    EXPECT_EQ(form_->lblNEWVER->GetCaption(), Text("READDLG.DOWNLOAD.NEWVER"));
}

TEST_F(DownloadDialogTest, WithoutALanguageTheNoLanguageTextStandsInForTheManualsAndReloadIsOff)
{
    ASSERT_TRUE(Open(true, false, nullptr, false));
    // No version list: the program group says so and is disabled, the manuals still work.
    EXPECT_TRUE(form_->lblERRVER->GetVisible());
    EXPECT_FALSE(form_->lstPROGRAM->GetVisible());
    EXPECT_FALSE(form_->grpPROGRAM->GetEnabled());
    EXPECT_TRUE(form_->pnlMANUALS->GetVisible());
    EXPECT_FALSE(form_->lblNOLANG->GetVisible());
    EXPECT_TRUE(form_->btnLRELOAD->GetEnabled());
    // Unticking every language keeps the pages until the lists are fetched again, which
    // is no longer offered.
    form_->btnLALLUNCHK->Click();
    EXPECT_FALSE(form_->AnyLanguageChecked());
    EXPECT_FALSE(form_->btnLRELOAD->GetEnabled());
    EXPECT_TRUE(form_->pnlMANUALS->GetVisible());

    // The viewer's language was not fetched: the text stands in for the manual panel.
    ASSERT_TRUE(Open(true, false, nullptr, false, false));
    EXPECT_FALSE(form_->lstLANG->GetChecked(0));
    EXPECT_TRUE(form_->lblNOLANG->GetVisible());
    EXPECT_FALSE(form_->pnlMANUALS->GetVisible());
    EXPECT_FALSE(form_->btnLRELOAD->GetEnabled());
    EXPECT_FALSE(form_->btnDOWNLOAD->GetEnabled());
    // The text shows the reload button's own picture between its words, as do the
    // program group's message and the status texts of the pages.
    EXPECT_EQ(form_->lblNOLANG->GetCaption(), Text("READDLG.DOWNLOAD.NOLANG"));
    const QImage button = form_->btnLRELOAD->Glyph()->Image();
    ASSERT_FALSE(button.isNull());
    const int buttonInk = ReloadInk(button);
    ASSERT_GT(buttonInk, 10);
    EXPECT_EQ(ReloadInkDrawn(form_->lblNOLANG), buttonInk);
    EXPECT_EQ(ReloadInkDrawn(form_->lblERRVER), buttonInk);
    EXPECT_EQ(ReloadInkDrawn(View(0)->lblSTATUS, QStringLiteral("NODLD {%BTN%}")), buttonInk);
    // Ticking it offers the reload.
    form_->btnLALLCHK->Click();
    EXPECT_TRUE(form_->btnLRELOAD->GetEnabled());
}

TEST_F(DownloadDialogTest, TheFindBoxGoesRoundThePagesAndAsksBeforeStartingAgain)
{
    ASSERT_TRUE(Open(true, false));
    form_->edtFIND->SetText(QStringLiteral("pump p"));
    ASSERT_TRUE(form_->btnFNEXT->GetEnabled());
    // Forward: the pumps of the manuals page, the catalog on the next page, then round.
    const struct {
        int page;
        const char* model;
    } hits[] = {{0, "PU100"}, {0, "PU200"}, {1, "PU900"}};
    for (const auto& hit : hits) {
        form_->btnFNEXT->Click();
        ASSERT_TRUE(Selected()) << hit.model;
        EXPECT_EQ(form_->CurrentPage(), Page(hit.page)) << hit.model;
        EXPECT_EQ(Selected()->Manual->ModelKey, QLatin1String(hit.model));
    }
    EXPECT_TRUE(boxes_.isEmpty());
    answer_ = win::IDNO;
    form_->btnFNEXT->Click();
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.DOWNLOAD.MSGRETRY")});
    EXPECT_EQ(Selected()->Manual->ModelKey, QStringLiteral("PU900")) << "No stays where it was";
    // No ended the series; the next one asks again when it comes round, and Yes goes on.
    answer_ = win::IDYES;
    boxes_.clear();
    for (int i = 0; i < 4; ++i)
        form_->btnFNEXT->Click();
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.DOWNLOAD.MSGRETRY")});
    EXPECT_EQ(Selected()->Manual->ModelKey, QStringLiteral("PU100"));
    EXPECT_EQ(form_->CurrentPage(), Page(0));

    // By model, marks left out; backwards from a hit; and nothing found.
    const struct {
        const char* text;
        bool backwards;
        const char* model;
    } finds[] = {{"va-12", false, "VA12"}, {"V A 3 9", false, "VA39"}, {"valve v3", true, "VA38"}, {"zz", false, nullptr}};
    for (const auto& f : finds) {
        boxes_.clear();
        form_->edtFIND->SetText(QLatin1String(f.text));
        (f.backwards ? form_->btnFPREV : form_->btnFNEXT)->Click();
        if (f.model) {
            ASSERT_TRUE(Selected()) << f.text;
            EXPECT_EQ(Selected()->Manual ? Selected()->Manual->ModelKey : Selected()->Caption, QLatin1String(f.model))
                << f.text;
        } else {
            EXPECT_EQ(boxes_, QStringList{Text("READDLG.DOWNLOAD.MSGNOFIND")});
        }
    }
}

TEST_F(DownloadDialogTest, ABlockedViewerRowCannotBeTicked)
{
    VersionList(QStringLiteral("3.3.0.0"));
    // The updater runs.
    win::WindowParams params;
    params.className = KesLXUpdaterClassName;
    const win::HWND updater = win::CreateWindow(params);
    ASSERT_TRUE(Open(true, false));
    EXPECT_TRUE(form_->lstPROGRAM->GetNewerAvailable());
    EXPECT_TRUE(form_->lstPROGRAM->GetBlocked());
    EXPECT_EQ(form_->lblNEWVER->GetCaption(), Text("READDLG.DOWNLOAD.DLDVER"));
    form_->lstPROGRAM->Toggle();
    EXPECT_FALSE(form_->lstPROGRAM->GetChecked());
    EXPECT_FALSE(form_->btnDOWNLOAD->GetEnabled());
    win::DestroyWindow(updater);

    // Not blocked: the row is ticked and Download may go.
    ASSERT_TRUE(Open(true, false));
    EXPECT_FALSE(form_->lstPROGRAM->GetBlocked());
    form_->lstPROGRAM->Toggle();
    EXPECT_TRUE(form_->lstPROGRAM->GetChecked());
    EXPECT_TRUE(form_->btnDOWNLOAD->GetEnabled());
}

TEST_F(DownloadDialogTest, ARefreshKeepsTheTicksTheOpenFoldersAndTheTopRow)
{
    VersionList(QStringLiteral("3.2.0.0"));
    ASSERT_TRUE(Open(true, false));
    TLxReadDownloadListTreeView* list = View(0)->GetList();
    // Manuals > Pumps and Manuals > Valves opened, one pump and two valves ticked,
    // scrolled down.
    TLxDlTreeItem* manuals = Page(0)->Tree.FindPath(QStringLiteral("Manuals"), false);
    ASSERT_TRUE(manuals);
    list->ExpandRow(list->GetRows()->IndexOfPath(manuals->Path()), false);
    for (const char* folder : {"Manuals\tPumps", "Manuals\tValves"})
        list->ExpandRow(list->GetRows()->IndexOfPath(QLatin1String(folder)), false);
    for (const char* model : {"PU200", "VA20", "VA21"})
        Leaf(0, QLatin1String(model))->Check();
    Page(0)->Tree.RecomputeChecks();
    const int rows = list->GetRows()->GetCount();
    ASSERT_GT(rows, list->VisibleRowCount());
    list->SetTopIndex(12);
    ASSERT_GT(list->TopIndex(), 0);
    const QString top = list->GetRows()->GetItem(list->TopIndex())->Path();
    // The converter's announcement of a stored package refreshes the views as they stand.
    win::SendMessage(form_->WindowHandle(), KesMsgLxDbConvResMessage(), 20, 0);
    EXPECT_EQ(list->GetRows()->GetItem(list->TopIndex())->Path(), top);

    // The lists fetched again: the trees are made anew and take back what the user did.
    const int hits = server_.Hits("/man.xml");
    form_->btnLRELOAD->Click();
    EXPECT_EQ(server_.Hits("/man.xml"), hits + 1)
        << ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("download.log")).toStdString();
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'\n').toStdString();
    ASSERT_TRUE(Leaf(0, QStringLiteral("PU200")));
    EXPECT_EQ(list->GetRows()->GetCount(), rows);
    EXPECT_EQ(list->GetRows()->GetItem(list->TopIndex())->Path(), top);
    QStringList ticked;
    for (int m = 0; m < Page(0)->Manuals.GetCount(); ++m)
        if (Page(0)->Manuals.GetItem(m)->Checked)
            ticked << Page(0)->Manuals.GetItem(m)->ModelKey;
    EXPECT_EQ(ticked, (QStringList{QStringLiteral("PU200"), QStringLiteral("VA20"), QStringLiteral("VA21")}));
    EXPECT_EQ(Page(0)->Tree.FindPath(QStringLiteral("Manuals\tPumps"), false)->CheckState(), 2);
    EXPECT_TRUE(Page(0)->Tree.FindPath(QStringLiteral("Manuals\tValves"), false)->IsExpanded());
    EXPECT_TRUE(form_->btnDOWNLOAD->GetEnabled());
}

TEST_F(DownloadDialogTest, DownloadHandsTheTicksToTheServiceAndWakesOrStartsIt)
{
    VersionList(QStringLiteral("3.3.0.0"));
    ASSERT_TRUE(Open(true, false));
    // A running service.
    QList<std::pair<win::WPARAM, win::LPARAM>> wakes;
    win::WindowParams params;
    params.className = QStringLiteral("TKesLXDlfServer000");
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDlfSrvService())
            wakes << std::make_pair(m.wParam, m.lParam);
        return win::DefWindowProc(m);
    };
    const win::HWND service = win::CreateWindow(params);
    Leaf(0, QStringLiteral("PU200"))->Check();
    Leaf(1, QStringLiteral("PU900"))->Check();
    form_->lstPROGRAM->Toggle();
    form_->ViewChangeChecked(nullptr);
    form_->btnDOWNLOAD->Click();
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.DOWNLOAD.QRYCHKDL")});
    EXPECT_EQ(form_->GetModalResult(), vcl::mrOk);
    const QString temp = KesGetIOManager()->GetDownloadTempFolder();
    const QByteArray expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
        QStringLiteral("<dltask owner=\"%1\" langid=\"9\">\r\n").arg(std::uint32_t(owner_)).toUtf8() +
        QStringLiteral("<item type=\"MANUAL\" model=\"PU200\" version=\"PU200-B\" display=\"PU-200\" title=\"Pump P200\" "
                       "url1=\"https://h/pkg/pu200b.fol\" url2=\"\" file=\"%1pu200b.fol\" />\r\n"
                       "<item type=\"MANUAL\" model=\"PU900\" version=\"PU900-A\" display=\"PU-900\" title=\"Pump P900 "
                       "catalog\" url1=\"https://h/pkg/pu900a.fol\" url2=\"\" file=\"%1pu900a.fol\" />\r\n"
                       "<item type=\"VIEWER\" version=\"3.3.0.0\" display=\"Folvane Viewer 3.3.0.0\" title=\"Folvane "
                       "Viewer\" url1=\"%3/up/fv3300.zip\" url2=\"\" file=\"%1fv3300.zip\" arcroot=\"fv3300\" "
                       "instlid=\"%2\" actvlid=\"0009\" />\r\n</dltask>\r\n")
            .arg(temp, KesLangIdToHex(KesGetInstallLangID(), true), base_)
            .toUtf8();
    EXPECT_EQ(ReadFile(TaskFile()), expected);
    ASSERT_TRUE(WaitUntil([&] { return !wakes.isEmpty(); }, 20000, WaitPump::Messages));
    EXPECT_EQ(wakes.value(0), std::make_pair(win::WPARAM(1), win::LPARAM(owner_)));
    win::DestroyWindow(service);

    // No service running: it is started.
    const QString started = ScratchFolder() + QStringLiteral("/started");
    WriteFile(programs_ + QStringLiteral("lxdlfsrv"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(started).toUtf8());
    QFile::setPermissions(programs_ + QStringLiteral("lxdlfsrv"), QFile::ReadOwner | QFile::ExeOwner);
    boxes_.clear();
    ASSERT_TRUE(Open(true, false));
    Leaf(0, QStringLiteral("PU100"))->Check();
    form_->ViewChangeChecked(nullptr);
    form_->btnDOWNLOAD->Click();
    EXPECT_TRUE(ReadFile(TaskFile()).contains("model=\"PU100\""));
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(started); }, 20000));

    // Answered No: nothing is handed over.
    QFile::remove(TaskFile());
    QFile::remove(started);
    answer_ = win::IDNO;
    ASSERT_TRUE(Open(true, false));
    Leaf(0, QStringLiteral("PU100"))->Check();
    form_->ViewChangeChecked(nullptr);
    form_->btnDOWNLOAD->Click();
    EXPECT_NE(form_->GetModalResult(), vcl::mrOk);
    EXPECT_FALSE(QFile::exists(TaskFile()));
}

} // namespace
