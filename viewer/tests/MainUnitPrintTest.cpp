// The main window's hand-offs in a window of this process over an index database of the
// test's: the print job as the print service reads it and the print files that go
// whatever happens, the illustration in the language asked for (with the language popup
// when both of a pair have it), the download guide at its interval and the update
// question with the updater's start.

#include "KesCommandOption.h"
#include "MainUnit.h"
#include "ViewerProgram.h"

#include "FixtureIndex.h"

#include "LxCategoryTypeInfo.h"
#include "LxReadManager.h"
#include "OstDateUtl.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclMenus.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace fixture;

namespace {

constexpr std::uint32_t kGerman = 0x0407;

class MainWindowHandOffs : public ViewerProgramTest {
protected:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        // The pump's diagram in English (1) and German (2), the valve's in English only (3).
        IndexManual pump;
        pump.Id = 1;
        pump.Model = QStringLiteral("PA100");
        pump.Title = QStringLiteral("PA100 Manual");
        pump.Illusts = {QStringLiteral("Pump diagram")};
        IndexManual pumpDe = pump;
        pumpDe.Id = 2;
        pumpDe.Model = QStringLiteral("PA100D");
        pumpDe.LangId = kGerman;
        IndexManual valve;
        valve.Id = 3;
        valve.Model = QStringLiteral("PB200");
        valve.Title = QStringLiteral("PB200 Manual");
        valve.Illusts = {QStringLiteral("Valve diagram")};
        for (IndexManual* m : {&pump, &pumpDe, &valve}) {
            IndexCategory c;
            c.Product = QStringLiteral("Pumps");
            c.Model = m->Model;
            c.Type = QStringLiteral("Pump");
            m->Categories = {c};
        }
        IndexLibrary library;
        library.Manuals = {pump, pumpDe, valve};
        const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(file, library, &error)) << error.toStdString();

        previous_ = win::SetMessageBoxHandler([this](win::HWND owner, const QString& text, const QString&,
                                                     win::UINT flags) {
            boxes_.push_back({owner, text, flags});
            return answer_;
        });
        // The programs the window starts on demand come from a folder of the test's.
        programs_ = ScratchFolder() + QStringLiteral("/programs/");
        ASSERT_TRUE(QDir().mkpath(programs_));
        KesCompanionSettings().OnDemandFolder = programs_;
    }
    void TearDown() override
    {
        form_.reset();
        KesCompanionSettings().OnDemandFolder.clear();
        win::SetMessageBoxHandler(previous_);
        ViewerProgramTest::TearDown();
    }
    void Open(const TLxLanguageSelection& Selection)
    {
        ASSERT_TRUE(KesWriteLanguageSetting(Selection));
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Clock = [this] { return now_; };
        form_->Loaded();
        manager_ = form_->GetReadManager();
        ASSERT_EQ(manager_->GetSelection(), Selection);
        form_->frmCLIENT->SetReadManager(manager_);
        boxes_.clear();
    }
    // A program of the on-demand folder that writes its arguments, one a line, into
    // "<name>.args" beside it and copies the job file it is given ("-i:<file>").
    void Install(const QString& Name)
    {
        const QString path = programs_ + Name;
        WriteFile(path, QByteArrayLiteral("#!/bin/sh\n"
                                          "dir=$(dirname \"$0\")\n"
                                          "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n"
                                          "case \"$1\" in -i:*) cp \"${1#-i:}\" \"$dir/job.txt\";; esac\n"));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    QStringList Lines(const QString& File) const
    {
        QFile f(File);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
    }
    // A print file of the print folder, made as the read manager and the frame make them.
    std::function<bool(QString&)> Maker(const QString& Name, bool Made)
    {
        return [this, Name, Made](QString& FileName) {
            if (!Made)
                return false;
            FileName = KesGetIOManager()->GetPrintTempFolder() + Name;
            QDir().mkpath(QFileInfo(FileName).path());
            WriteFile(FileName, "print data");
            made_ << FileName;
            return true;
        };
    }

    struct Box {
        win::HWND Owner;
        QString Text;
        win::UINT Flags;
    };
    std::unique_ptr<TKesLXReader000> form_;
    TLxReadManager* manager_ = nullptr;
    std::vector<Box> boxes_;
    int answer_ = win::IDOK;
    win::TDateTime now_ = 46000.5;
    QString programs_;
    QStringList made_;
    win::MessageBoxHandler previous_;
};

TKesLXReader000::TKesPrintPage PageOf(win::HWND Owner)
{
    TKesLXReader000::TKesPrintPage page;
    page.Owner = Owner;
    page.ManualKey = QStringLiteral("PA100-A");
    page.LangId = 0x409;
    page.Breadcrumb = QStringLiteral("PA100 Manual > Wiring");
    page.Url = QStringLiteral("http://127.0.0.1:8080/PA100-A/c2.html");
    page.TabCaption = QStringLiteral("Wiring");
    page.Title = QStringLiteral("PA100 Manual");
    return page;
}

TEST_F(MainWindowHandOffs, APrintJobNamesTheManualsTitleAndTheTabAndTheFilesGoAfterwards)
{
    Open(KesSingleLanguageSelection(0x409));
    Install(QStringLiteral("lxprtsrv"));
    TKesLXReader000::TKesPrintPage page = PageOf(form_->Handle());
    page.MakePageList = Maker(QStringLiteral("pages.txt"), true);
    page.MakeMetafile = Maker(QStringLiteral("page.wmf"), true);
    form_->PrintPage(page);

    const QStringList job = Lines(programs_ + QStringLiteral("job.txt"));
    ASSERT_EQ(made_.size(), 2);
    const QStringList want = {
        QStringLiteral("CurLangID=0409"),
        QStringLiteral("CurModel=PA100-A"),
        QStringLiteral("CurManual=PA100 Manual"),
        QStringLiteral("CurTitle=Wiring"),
        QStringLiteral("CurUrl=http://127.0.0.1:8080/PA100-A/c2.html"),
        QStringLiteral("Breadcrumb=PA100 Manual > Wiring"),
        QStringLiteral("PageFile=") + made_[0],
        QStringLiteral("MetaFile=") + made_[1],
    };
    ASSERT_GE(job.size(), want.size() + 2) << job.join(u'\n').toStdString();
    EXPECT_EQ(job.mid(0, want.size()), want);
    EXPECT_TRUE(job.contains(QStringLiteral("OwnerWnd=") +
                             QString::number(form_->Handle(), 16).toUpper().rightJustified(8, QLatin1Char('0'))))
        << job.join(u'\n').toStdString();
    for (const QString& file : made_)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowHandOffs, APrintThatFailsStillDeletesItsFilesAndAMissingFileIsTold)
{
    Open(KesSingleLanguageSelection(0x409));
    manager_->GetTexts().AddEntry(QStringLiteral("READER.MAIN.ERRPRT"), QStringLiteral("cannot print"), 0);
    // The print service is missing: the job does not start, the files go all the same.
    TKesLXReader000::TKesPrintPage page = PageOf(form_->Handle());
    page.MakePageList = Maker(QStringLiteral("pages.txt"), true);
    page.MakeMetafile = Maker(QStringLiteral("page.wmf"), true);
    form_->PrintPage(page);
    ASSERT_EQ(made_.size(), 2);
    for (const QString& file : made_)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();

    // Either file missing: no job, the warning over the page's window (here a separate
    // one), and the file that was made goes.
    Install(QStringLiteral("lxprtsrv"));
    win::WindowParams params;
    params.className = QStringLiteral("TKesLXManual000");
    params.visible = true;
    const win::HWND separate = win::CreateWindow(params);
    for (const bool listMade : {false, true}) {
        SCOPED_TRACE(listMade);
        made_.clear();
        boxes_.clear();
        TKesLXReader000::TKesPrintPage half = PageOf(separate);
        half.MakePageList = Maker(QStringLiteral("pages.txt"), listMade);
        half.MakeMetafile = Maker(QStringLiteral("page.wmf"), !listMade);
        form_->PrintPage(half);
        ASSERT_EQ(made_.size(), 1);
        EXPECT_FALSE(QFile::exists(made_[0]));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].Owner, separate);
        EXPECT_EQ(boxes_[0].Text, QStringLiteral("cannot print"));
        EXPECT_TRUE(boxes_[0].Flags & win::MB_ICONWARNING);
        EXPECT_FALSE(QFile::exists(programs_ + QStringLiteral("job.txt")));
    }
    win::DestroyWindow(separate);
}

// What the illustration view was asked for: the entry, its illustration and language.
struct View {
    int Tag;
    std::int32_t Id;
    std::uint32_t Lang;
    bool operator==(const View&) const = default;
};

TEST_F(MainWindowHandOffs, AnIllustrationOfBothLanguagesAsksWhichAndOneOfOneLanguageOpensAtOnce)
{
    Open({KesTwoLanguageId, 0x409, kGerman});
    std::vector<View> views;
    form_->OpenIllustrationView = [&](TLxCategoryTypeInfo*) {
        const int tag = form_->GetIllustLangTag();
        views.push_back({tag, form_->GetIllustId(tag), form_->GetIllustLang(tag)});
    };
    QStringList offered;
    vcl::TMenuItem* choice = nullptr;
    form_->mnuILLANG->PopupHandler = [&](QMenu*) {
        offered = {form_->mnuILMLANG->Caption, form_->mnuILSLANG->Caption};
        return choice;
    };
    TLxCategoryTypeInfo type;

    // The English pump diagram exists in German too: the popup names both, the German
    // item opens the German one.
    choice = form_->mnuILSLANG;
    form_->RunShowIllustrations(&type, 1, true, 0);
    EXPECT_EQ(offered, (QStringList{manager_->GetText(QStringLiteral("LANG.0409")),
                                    manager_->GetText(QStringLiteral("LANG.0407"))}));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0], (View{1, 2, kGerman}));
    EXPECT_EQ(form_->GetIllustTypeInfo(), &type);
    // Started from the German one, the entries are the same: English first.
    offered.clear();
    choice = form_->mnuILMLANG;
    form_->RunShowIllustrations(&type, 2, true, 0);
    EXPECT_EQ(offered.size(), 2);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1], (View{0, 1, 0x409u}));
    // No choice made: nothing opens.
    choice = nullptr;
    form_->RunShowIllustrations(&type, 1, true, 0);
    EXPECT_EQ(views.size(), 2u);

    // The valve diagram is English only: no popup.
    offered.clear();
    form_->RunShowIllustrations(&type, 3, false, 0);
    EXPECT_TRUE(offered.isEmpty());
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[2], (View{0, 3, 0x409u}));

    // A language asked for (outside the model-type tree) is taken without a question.
    form_->RunShowIllustrations(&type, 1, true, kGerman);
    EXPECT_TRUE(offered.isEmpty());
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[3], (View{0, 2, kGerman}));

    // An illustration the index does not know ends without a word.
    form_->RunShowIllustrations(&type, 99, true, 0);
    EXPECT_EQ(views.size(), 4u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowHandOffs, TheIllustrationViewerShowsTheManualsIllustrationsOnlyWhenItsTopicsAreThere)
{
    Open(KesSingleLanguageSelection(0x409));
    form_->BindHandOffs();
    manager_->GetTexts().AddEntry(QStringLiteral("READER.ILLUST.ERROR"), QStringLiteral("No illustrations of %M."), 0);
    struct Call {
        QString Key, Type;
        int Flag;
        int FloatingLocks;
    };
    std::vector<Call> calls;
    const int unlocked = manager_->GetFloatingLockCount();
    form_->ShowIllustView = [&](const QString& Key, win::BYTE& Flag, QString& PageId, const QString& Type) {
        calls.push_back({Key, Type, Flag, manager_->GetFloatingLockCount()});
        PageId.clear();
        return true;
    };
    // The valve's illustrations, without the manual's topics database.
    form_->RunShowIllustrations(nullptr, 3, false, 0x409);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(boxes_.size(), 1u);
    // The manual named by its key up to a hyphen, in capitals.
    EXPECT_EQ(boxes_[0].Text, QStringLiteral("No illustrations of PB200_A."));

    QString key, type;
    manager_->GetIllustManual(3, key, type);
    ASSERT_FALSE(key.isEmpty());
    TLxFovIOManager* io = KesGetIOManager();
    const QString topics =
        io->GetDatabaseFolder(false, 1, false, 0) + TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-T.osql"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(topics).path()));
    WriteFile(topics, "topics");
    boxes_.clear();
    form_->RunShowIllustrations(nullptr, 3, false, 0x409);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Key, key);
    EXPECT_EQ(calls[0].Type, QStringLiteral("Valve diagram"));
    EXPECT_EQ(calls[0].Flag, 1);
    EXPECT_NE(calls[0].FloatingLocks, unlocked) << "the separate windows are held while the viewer runs";
    EXPECT_EQ(manager_->GetFloatingLockCount(), unlocked);
}

TEST_F(MainWindowHandOffs, TheGuideComesAtItsIntervalAndKeepsTheChosenOne)
{
    Open(KesSingleLanguageSelection(0x409));
    struct Asked {
        int Kind;
        int Interval;
    };
    std::vector<Asked> asked;
    int chosen = 2;
    int answer = 0;
    form_->ShowGuideDialog = [&](int Kind, std::int32_t& Interval, bool) {
        asked.push_back({Kind, Interval});
        Interval = chosen;
        return answer;
    };
    const auto store = [](std::optional<int> Mode, std::optional<win::TDateTime> Last) {
        OstRegDeleteValue(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"));
        OstRegDeleteValue(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"));
        if (Mode)
            KesWriteDownloadGuide(*Mode, true, Last ? *Last : 0);
        if (Mode && !Last)
            OstRegDeleteValue(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"));
    };
    struct Case {
        const char* Name;
        std::optional<int> Mode;
        std::optional<double> DaysAgo;
        bool CheckInterval;
        bool Shown;
    };
    const Case cases[] = {
        {"nothing stored: daily, never shown yet", std::nullopt, std::nullopt, true, true},
        {"daily, half a day ago", 1, 0.5, true, false},
        {"daily, a day and a half ago", 1, 1.5, true, true},
        {"weekly, six days ago", 2, 6, true, false},
        {"weekly, eight days ago", 2, 8, true, true},
        {"weekly, six days ago, from the menu", 2, 6, false, true},
        {"monthly, 29 days ago", 3, 29, true, false},
        {"monthly, 31 days ago", 3, 31, true, true},
        {"every time", 0, 0.01, true, true},
        {"never", 4, 400, true, false},
        {"never, from the menu", 4, 400, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        asked.clear();
        store(c.Mode, c.DaysAgo ? std::optional<win::TDateTime>(now_ - *c.DaysAgo) : std::nullopt);
        form_->RunShowDownloadGuide(c.CheckInterval, false, false);
        ASSERT_EQ(asked.size(), c.Shown ? 1u : 0u);
        if (!c.Shown)
            continue;
        // No manuals listed: the guide offers the first download; the interval goes in.
        EXPECT_EQ(asked[0].Kind, 0);
        EXPECT_EQ(asked[0].Interval, c.Mode.value_or(1));
        int mode = -1;
        win::TDateTime last = 0;
        ASSERT_TRUE(KesReadDownloadGuide(mode, last));
        EXPECT_EQ(mode, chosen);
        EXPECT_EQ(OstLocalToUnixTime(last), OstLocalToUnixTime(now_));
    }

    // Its answers start the downloads whose menu items are enabled: new manuals always,
    // updates only when there are any.
    std::vector<vcl::TObject*> downloads;
    form_->DownloadCommand = [&](vcl::TObject* Sender) { downloads.push_back(Sender); };
    for (const int a : {1, 2, 0}) {
        answer = a;
        form_->RunShowDownloadGuide(false, false, false);
    }
    ASSERT_EQ(downloads.size(), form_->mnuUPDATEDOWN->Enabled ? 2u : 1u);
    EXPECT_EQ(downloads[0], form_->mnuNEWDOWN);
}

TEST_F(MainWindowHandOffs, TheFirstShowBringsTheGuideAndOptionsHandedOverWhileItIsOpenRunAfterIt)
{
    Open(KesSingleLanguageSelection(0x409));
    const win::HWND window = form_->Handle();
    const win::UINT cmdOpt = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_CMDOPT"));
    const QString file = TKesCommandOption::GetCommandFileName(window);
    ASSERT_TRUE(win::EnsurePrivateFolder(TKesCommandOption::GetCommandFolder()));
    const QByteArray options = "\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n";
    // The viewer's own start: options that come before the first show are taken, not run.
    WriteFile(file, options);
    ASSERT_EQ(win::SendMessage(window, cmdOpt, 1, win::LPARAM(window)), 100);
    ASSERT_TRUE(form_->GetCommandOption()->IsNormalStart());
    int guides = 0;
    std::vector<win::LRESULT> handedOver;
    form_->ShowGuideDialog = [&](int, std::int32_t&, bool) {
        ++guides;
        // Another start hands its options over while the guide is open.
        WriteFile(file, options);
        handedOver.push_back(win::SendMessage(window, cmdOpt, 1, win::LPARAM(window)));
        return 0;
    };
    const auto booting = [&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) != 0; };
    // Never reminded yet: the first show brings the guide.
    win::SendMessage(window, KesMsgShowAfter(), 0, 0);
    EXPECT_EQ(guides, 1);
    EXPECT_EQ(handedOver, std::vector<win::LRESULT>{1});
    // The accepted options waited for the guide and run now; the viewer boots until then.
    EXPECT_TRUE(booting());
    EXPECT_TRUE(WaitUntil([&] { return !booting(); }, 10000, WaitPump::Messages)) << "the options never ran";
    EXPECT_EQ(guides, 1) << "their run brings no second guide";
    int mode = -1;
    win::TDateTime last = 0;
    ASSERT_TRUE(KesReadDownloadGuide(mode, last));
    EXPECT_GT(last, 0);
}

TEST_F(MainWindowHandOffs, TheUpdateQuestionStartsTheUpdaterOnlyWhenAnsweredYesAndNoRestartIsDue)
{
    Open(KesSingleLanguageSelection(0x409));
    manager_->GetTexts().AddEntry(QStringLiteral("READER.MAIN.QRYUPDATE1"), QStringLiteral("Install the update?"), 0);
    Install(QStringLiteral("lxupdate"));
    form_->WaitForSyncAccess = [](int, int, bool, bool) { return true; };
    const QString args = programs_ + QStringLiteral("lxupdate.args");

    // Without a downloaded setup, the offer made only when one is ready asks nothing.
    EXPECT_EQ(form_->QueryInstallUpdate(QStringLiteral("READER.MAIN.QRYUPDATE1"), true), 0);
    EXPECT_TRUE(boxes_.empty());

    answer_ = win::IDNO;
    EXPECT_EQ(form_->QueryInstallUpdate(QStringLiteral("READER.MAIN.QRYUPDATE1"), false), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, QStringLiteral("Install the update?"));
    EXPECT_EQ(boxes_[0].Flags & 0xF, win::UINT(win::MB_YESNO));
    EXPECT_FALSE(QFile::exists(args));

    // A restart is due: no question at all.
    const QString reboot = KesGetIOManager()->GetTempFolder() + QStringLiteral("reboot.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(reboot).path()));
    WriteFile(reboot, "");
    answer_ = win::IDYES;
    boxes_.clear();
    EXPECT_EQ(form_->QueryInstallUpdate(QStringLiteral("READER.MAIN.QRYUPDATE1"), false), 0);
    EXPECT_TRUE(boxes_.empty());
    QFile::remove(reboot);

    // Yes: the updater starts with this window and the main language.
    EXPECT_EQ(form_->QueryInstallUpdate(QStringLiteral("READER.MAIN.QRYUPDATE1"), false), 1);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(args).size() > 0; }, 10000, WaitPump::Messages));
    EXPECT_EQ(Lines(args), (QStringList{QStringLiteral("-h:") + QString::number(form_->Handle(), 16).toUpper(),
                                        QStringLiteral("-l:0409")}));
    int mode = 0;
    EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("UpdateMode"), mode));
    EXPECT_EQ(mode, 1);

    // Access to the shared data refused: no updater.
    QFile::remove(args);
    form_->WaitForSyncAccess = [](int, int, bool, bool) { return false; };
    EXPECT_EQ(form_->QueryInstallUpdate(QStringLiteral("READER.MAIN.QRYUPDATE1"), false), 0);
    EXPECT_FALSE(QFile::exists(args));
}

} // namespace
