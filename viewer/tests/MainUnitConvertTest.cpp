// The main window's handling of the converter's results and of the tree reloads, and the
// duties of its monitor: a window in this process on a clock of the test's, the real
// converter, and the data-share service's stand-in as the service that dies.

#include "ViewerProgram.h"

#include "MainUnit.h"

#include "FolPackage.h"
#include "LxDocumentClassPanel.h"
#include "LxDocumentTreeView.h"
#include "LxUserDataTreeView.h"
#include "kesLxReadClientFrame.h"

#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclForms.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

constexpr double kSecond = 1.0 / 86400.0;

struct ShownList {
    QString Caption, Message, List;
    win::UINT Flags = 0;
    int FloatingLocks = 0;
};

class MainWindowResults : public ViewerProgramTest {
protected:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes_ << text;
            return win::IDOK;
        });
    }
    void TearDown() override
    {
        form_.reset();
        win::SetMessageBoxHandler(previous_);
        ViewerProgramTest::TearDown();
    }

    // The window, its due times taken from the test's clock, with the texts the
    // results show.
    TKesLXReader000* MakeForm()
    {
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Clock = [this] { return now_; };
        form_->Loaded();
        boxes_.clear();
        TOstExtLanguage& texts = form_->GetLanguage()->GetTexts();
        texts.AddEntry(QStringLiteral("READER.MAIN.CONVLIST"), QStringLiteral("- "), 0);
        texts.AddEntry(QStringLiteral("READER.MAIN.CONVERRLST"), QStringLiteral("These failed:"), 0);
        texts.AddEntry(QStringLiteral("READER.MAIN.CONVNOSLST"), QStringLiteral("Not supported:"), 0);
        texts.AddEntry(QStringLiteral("READER.MAIN.CONVOLDLST"), QStringLiteral("Older, install?"), 0);
        texts.AddEntry(QStringLiteral("READER.MAIN.ERRCONVDB"), QStringLiteral("Conversion failed."), 0);
        texts.AddEntry(QStringLiteral("READER.STATUS.PROG"), QStringLiteral("about %s s left"), 0);
        form_->ShowMessageList = [this](const QString& caption, const QString& message, const QString& list,
                                        win::UINT flags) {
            shown_.push_back({caption, message, list, flags, form_->GetReadManager()->GetFloatingLockCount()});
            return answer_;
        };
        return form_.get();
    }

    win::LRESULT Send(int code, int high = 0, int low = 0)
    {
        return win::SendMessage(form_->Handle(), KesMsgLxDbConvResMessage(), win::WPARAM(code),
                                win::LPARAM(quint32(high) << 16 | quint32(low)));
    }

    void WriteResults(const QByteArray& text)
    {
        QDir().mkpath(KesGetIOManager()->GetRegEpubFolder());
        WriteFile(form_->GetConvertResultFileName(), text);
    }

    std::unique_ptr<TKesLXReader000> form_;
    win::TDateTime now_ = 46000.5;
    std::vector<ShownList> shown_;
    int answer_ = win::IDOK;
    QStringList boxes_;
    win::MessageBoxHandler previous_;
};

} // namespace

TEST_F(MainWindowResults, TheProgressBarFollowsTheConversion)
{
    TKesLXReader000* form = MakeForm();
    const int barHeight = form->barSTATUS->ClientHeight();
    EXPECT_EQ(Send(1), 0);
    EXPECT_EQ(form->GetProgressDepth(), 1);
    EXPECT_TRUE(form->pnlPROGRESS->GetVisible());
    EXPECT_EQ(form->pnlPROGRESS->GetTop(), 0);
    EXPECT_EQ(form->pnlSTATUS->GetTop(), -barHeight);
    EXPECT_EQ(form->barPROGRESS->GetMax(), 1);
    EXPECT_EQ(form->barPROGRESS->GetPosition(), 0);

    // The estimate: elapsed ms / High * (Low - High + 1) / 400, at least 1 and at most
    // the steps left; none until High passes Low div 5 + 2.
    struct Case {
        int code, high, low;
        double elapsedMs;
        const char* label;
    } cases[] = {
        {2, 10, 100, 5000, ""},                  // 10 is not above 22
        {2, 30, 100, 6000, "about 35 s left"},   // 200 * 71 / 400
        {5, 30, 100, 0, "about 1 s left"},       // 0 is shown as 1
        {2, 30, 100, 12000, "about 70 s left"},  // 71 is more than the 70 left
        {5, 23, 100, 2300, "about 19 s left"},   // 100 * 78 / 400
    };
    const win::TDateTime start = now_;
    for (const Case& c : cases) {
        now_ = start + c.elapsedMs / 86400000.0;
        Send(c.code, c.high, c.low);
        EXPECT_EQ(form->lblPROGRESS->GetCaption(), QString::fromLatin1(c.label)) << c.high << " " << c.elapsedMs;
        EXPECT_EQ(form->barPROGRESS->GetMax(), c.low);
        EXPECT_EQ(form->barPROGRESS->GetPosition(), c.high);
    }

    // Brackets nest; the bar goes at every end, and the depth stops at 0.
    Send(1);
    EXPECT_EQ(form->GetProgressDepth(), 2);
    Send(10);
    EXPECT_EQ(form->GetProgressDepth(), 1);
    EXPECT_FALSE(form->pnlPROGRESS->GetVisible());
    EXPECT_EQ(form->pnlSTATUS->GetTop(), 0);
    EXPECT_GE(form->pnlPROGRESS->GetTop(), barHeight);
    Send(10);
    Send(10);
    EXPECT_EQ(form->GetProgressDepth(), 0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(MainWindowResults, TheResultFileGivesTheListOfEachCode)
{
    TKesLXReader000* form = MakeForm();
    const QByteArray file = "\xEF\xBB\xBF"
                            "stray.fol\r\n"
                            "<errorfiles>\r\n"
                            "  a.fol  \r\n"
                            "\r\n"
                            "b.fol\r\n"
                            "<EOF>\r\n"
                            "after.fol\r\n"
                            "<NOSUPPORTS>\r\n"
                            "n.fol\r\n"
                            "<EOF>\r\n"
                            "<ERRORFILES>\r\n"
                            "c.fol\r\n"
                            "<EOF>\r\n"
                            "<OLDVERSION>\r\n"
                            "[OLD100] Pump (Book 1)\r\n"
                            "<EOF>\r\n";
    struct Case {
        int code;
        const char* message;
        const char* list;
        win::UINT flags;
        int floatingLocks;
        win::LRESULT answer; // to an answer of yes
    } cases[] = {
        {3, "These failed:", "- a.fol\r\n- b.fol\r\n- c.fol", win::MB_ICONWARNING, 1, 0},
        {4, "Not supported:", "- n.fol", win::MB_ICONWARNING, 0, 0},
        {108, "Older, install?", "- [OLD100] Pump (Book 1)", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2,
         1, 1},
    };
    for (const Case& c : cases) {
        WriteResults(file);
        shown_.clear();
        answer_ = win::IDYES;
        EXPECT_EQ(Send(c.code), c.answer) << c.code;
        ASSERT_EQ(shown_.size(), 1u) << c.code;
        EXPECT_EQ(shown_[0].Caption, QStringLiteral("Folvane Viewer"));
        EXPECT_EQ(shown_[0].Message, QString::fromLatin1(c.message));
        EXPECT_EQ(shown_[0].List, QString::fromLatin1(c.list)) << c.code;
        EXPECT_EQ(shown_[0].Flags, c.flags);
        EXPECT_EQ(shown_[0].FloatingLocks, c.floatingLocks) << c.code;
        // Read, then gone.
        EXPECT_FALSE(QFile::exists(form->GetConvertResultFileName()));
    }
    EXPECT_EQ(form->GetReadManager()->GetFloatingLockCount(), 0);

    // A no, and a name that cannot be read as a file: an empty list, and it stays.
    ASSERT_TRUE(QDir().mkpath(form->GetConvertResultFileName()));
    shown_.clear();
    answer_ = win::IDNO;
    EXPECT_EQ(Send(108), 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(shown_[0].List.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(form->GetConvertResultFileName()));
    ASSERT_TRUE(QDir().rmdir(form->GetConvertResultFileName()));
    shown_.clear();
    EXPECT_EQ(Send(3), 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(shown_[0].List.isEmpty());

    // Without the dialog library nothing is listed, and an older list counts as a no.
    form->ShowMessageList = nullptr;
    WriteResults(file);
    EXPECT_EQ(Send(108), 0);

    // A failed conversion is told in a box; codes without a meaning do nothing.
    for (int code : {0, 6, 7, 30, 100, 101, 107, 109})
        EXPECT_EQ(Send(code), 0);
    EXPECT_TRUE(boxes_.isEmpty());
    Send(106);
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("Conversion failed.")});
}

TEST_F(MainWindowResults, TheRealConverterAsksAboutOlderPackagesAndListsWhatItCouldNotTake)
{
    TestProcess service;
    ASSERT_TRUE(StartService(service));
    TKesLXReader000* form = MakeForm();
    const QString packages = ScratchFolder() + QStringLiteral("/packages/");
    QDir().mkpath(packages);
    const auto package = [&](const QString& version) {
        folpack::Package p = folpack::GeneratedManual(0, 1, QStringLiteral("OLD100"), version);
        p.Display = QStringLiteral("OLD100");
        const QString name = packages + QStringLiteral("OLD100_") + version + QStringLiteral(".fol");
        QString error;
        EXPECT_TRUE(folpack::WritePackage(p, name, &error)) << error.toStdString();
        return name;
    };
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    QDir().mkpath(folder);
    const QString window = QString::number(quint32(form->Handle()), 16).toUpper();
    const auto convert = [&](const QStringList& lines) {
        QFile request(folder + QStringLiteral("REG1.ereg"));
        EXPECT_TRUE(request.open(QIODevice::WriteOnly));
        request.write("\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8());
        request.close();
        TestProcess converter;
        EXPECT_TRUE(converter.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")), {QStringLiteral("-m:regepub")}));
        // The converter's questions are answered while it runs.
        EXPECT_TRUE(WaitUntil([&] { return converter.WaitForExit(0); }, 90000, WaitPump::Messages));
        return converter.ExitCode();
    };
    const auto log = [] {
        QFile file(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    ASSERT_EQ(convert({window, package(QStringLiteral("C"))}), 0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(form->GetProgressDepth(), 0);
    EXPECT_FALSE(form->pnlPROGRESS->GetVisible());

    const QString older = package(QStringLiteral("B"));
    const QString missing = packages + QStringLiteral("missing.fol");
    for (const int answer : {win::IDNO, win::IDYES}) {
        shown_.clear();
        answer_ = answer;
        EXPECT_EQ(convert({window, older, missing}), 0);
        ASSERT_EQ(shown_.size(), 2u) << answer;
        EXPECT_EQ(shown_[0].Message, QStringLiteral("Older, install?"));
        EXPECT_TRUE(shown_[0].List.startsWith(QStringLiteral("- [OLD100] "))) << shown_[0].List.toStdString();
        EXPECT_FALSE(shown_[0].List.contains(QLatin1Char('\n')));
        EXPECT_EQ(shown_[1].Message, QStringLiteral("Not supported:"));
        EXPECT_EQ(shown_[1].List, QStringLiteral("- missing.fol"));
        EXPECT_EQ(form->GetProgressDepth(), 0);
        // No keeps the installed version, yes lets the older one in (each run starts
        // the converter's log anew).
        const QString text = log();
        EXPECT_EQ(text.contains(QStringLiteral("At Old Manual Exit")), answer == win::IDNO) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("At Old Manual Override")), answer == win::IDYES);
    }
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.eres")}, QDir::Files).isEmpty());
}

namespace {

// The window with user-data trees of its own, and another viewer's trees that write the
// files the notices are about.
class MainWindowReloads : public MainWindowResults {
protected:
    // WithService: a running data-share service, so that the watchdog's looks find it.
    TKesLXReader000* MakeFormWithTrees(bool WithService = true)
    {
        if (WithService) {
            EXPECT_TRUE(StartService(service_));
        }
        TKesLXReader000* form = MakeForm();
        form->Navigation.Bookmarks = Place(new TLxBookmarkTreeView(form));
        form->Navigation.Comments = Place(new TLxCommentTreeView(form));
        form->Navigation.CheckLists = Place(new TLxCheckListTreeView(form));
        return form;
    }
    template <class View>
    View* Place(View* view)
    {
        view->SetParent(form_.get());
        view->SetBounds(0, 0, 200, 200);
        return view;
    }
    // Another viewer's saves: one folder in each user-data file.
    void SaveElsewhere()
    {
        vcl::TForm other(nullptr);
        const TLxLanguageSelection language = KesSingleLanguageSelection(0x409);
        auto* bookmarks = new TLxBookmarkTreeView(&other);
        bookmarks->CreateFolderItem(nullptr, 0x409, QStringLiteral("Pumps"));
        ASSERT_TRUE(bookmarks->SaveToFile(language));
        auto* comments = new TLxCommentTreeView(&other);
        comments->CreateFolderItem(nullptr, 0x409, QStringLiteral("Notes"));
        ASSERT_TRUE(comments->SaveToFile(language));
        auto* lists = new TLxCheckListTreeView(&other);
        lists->CreateFolderItem(nullptr, 0x409, QStringLiteral("Mine"));
        ASSERT_TRUE(lists->SaveToFile(language));
    }
    // Which of the window's trees hold items: bookmarks, check lists, comments.
    QString Loaded() const
    {
        const TKesNavigationTrees& n = form_->Navigation;
        return QString::fromLatin1(n.Bookmarks->GetCollection()->GetCount() > 0 ? "B" : "-") +
               QString::fromLatin1(n.CheckLists->GetCollection()->GetCount() > 0 ? "L" : "-") +
               QString::fromLatin1(n.Comments->GetCollection()->GetCount() > 0 ? "C" : "-");
    }
    // The reload notices waiting in the window's queue, taken out in their order.
    std::vector<int> TakePosted()
    {
        std::vector<int> codes;
        win::MSG m;
        const win::UINT msg = KesMsgLxDbConvResMessage();
        std::vector<win::MSG> taken;
        while (win::PeekMessage(&m, form_->Handle(), msg, msg, win::PM_REMOVE)) {
            codes.push_back(int(m.wParam));
            taken.push_back(m);
        }
        for (const win::MSG& each : taken)
            win::DispatchMessage(&each);
        return codes;
    }
    void Tick() { form_->monCTRLS->Tick(); }
    TestProcess service_;
};

} // namespace

TEST_F(MainWindowReloads, EachNoticeReloadsOnlyItsTree)
{
    MakeFormWithTrees();
    SaveElsewhere();
    EXPECT_EQ(Loaded(), QStringLiteral("---"));
    struct Case {
        int code;
        const char* loaded;
    } cases[] = {{25, "-L-"}, {26, "-LC"}, {24, "BLC"}};
    for (const Case& c : cases) {
        Send(c.code);
        EXPECT_EQ(Loaded(), QString::fromLatin1(c.loaded)) << c.code;
    }
    EXPECT_EQ(form_->GetPendingReloads(), 0u);
    // A comment notice that this window broadcast itself is not taken.
    form_->Navigation.Comments->GetCollection()->Clear();
    win::SendMessage(form_->Handle(), KesMsgLxDbConvResMessage(), 26, win::LPARAM(form_->Handle()));
    EXPECT_EQ(Loaded(), QStringLiteral("BL-"));
    Send(26);
    EXPECT_EQ(Loaded(), QStringLiteral("BLC"));
}

TEST_F(MainWindowReloads, ReloadsWaitForTheDialogAndTheClickAndArePostedInOrderAfterwards)
{
    TKesLXReader000* form = MakeFormWithTrees();
    SaveElsewhere();
    const win::TDateTime start = now_;
    win::WindowParams params;
    params.className = QStringLiteral("TKesTestDialog");
    const win::HWND dialog = win::CreateWindow(params);
    ASSERT_NE(dialog, 0u);
    win::SendMessage(form->Handle(), KesMsgLxReaderShowWindow(), 0, win::LPARAM(dialog));

    // A dialog is open: the bits wait, each reload code once, and nothing is reloaded.
    for (int code : {26, 24, 26, 22, 23})
        Send(code);
    EXPECT_EQ(form->GetPendingReloads(), 0x10u | 0x40u | 0x04u | 0x08u);
    EXPECT_EQ(Loaded(), QStringLiteral("---"));
    // Nothing is posted while the dialog stays, however often the timer comes.
    for (double s : {3.0, 3.1, 4.0, 9.5}) {
        now_ = start + s * kSecond;
        Tick();
        EXPECT_TRUE(TakePosted().empty()) << s;
    }
    EXPECT_EQ(form->GetPendingReloads(), 0x10u | 0x40u | 0x04u | 0x08u);

    // The dialog closes: the next tick posts the waiting codes in their bits' order.
    win::SendMessage(form->Handle(), KesMsgLxReaderShowWindow(), 1, win::LPARAM(dialog));
    win::DestroyWindow(dialog);
    Tick();
    EXPECT_EQ(form->GetPendingReloads(), 0u);
    EXPECT_EQ(TakePosted(), (std::vector<int>{22, 23, 24, 26}));
    EXPECT_EQ(Loaded(), QStringLiteral("B-C"));

    // A tree in the middle of a user click waits too, but only that tree's notice.
    form->Navigation.CheckLists->BeginAction();
    Send(24);
    Send(25);
    EXPECT_EQ(form->GetPendingReloads(), 0x20u);
    form->Navigation.CheckLists->EndAction();
    // The next look is a second after the last.
    now_ += 0.9 * kSecond;
    Tick();
    EXPECT_TRUE(TakePosted().empty());
    now_ += 0.1 * kSecond;
    Tick();
    EXPECT_EQ(TakePosted(), std::vector<int>{25});
    EXPECT_EQ(Loaded(), QStringLiteral("BLC"));
}

TEST_F(MainWindowReloads, TheFullReloadWaitsForADialogUnlessTheDatabaseWasReplaced)
{
    TKesLXReader000* form = MakeFormWithTrees();
    // The window's own navigation pane, whose panels the reload asks.
    TLxDocumentClassPanel* products = form->Navigation.Products;
    ASSERT_NE(products, nullptr);
    ASSERT_EQ(products, form->frmCLIENT->vewPRODUCT);
    int asked = 0;
    QStringList toolbar;
    const auto ask = form->Navigation.LoadProductTrees;
    form->Navigation.LoadProductTrees = [&](const QString& First, const QString& Second, win::BYTE& P, win::BYTE& T) {
        ++asked;
        ask(First, Second, P, T);
    };
    form->Navigation.ShowToolbarMessage = [&](const QString& key) { toolbar << key; };

    // Without its panels the navigation pane cannot reload: the bit stays for a retry.
    form->Navigation.Products = nullptr;
    Send(20);
    EXPECT_EQ(form->GetPendingReloads(), 0x01u);
    EXPECT_EQ(asked, 0);
    form->Navigation.Products = products;
    form->GetReadManager()->BeginDialog();
    Send(20);
    EXPECT_EQ(form->GetPendingReloads(), 0x01u);
    EXPECT_EQ(asked, 0);
    // A replaced database reloads at once; the reload is due again a second later.
    Send(32);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form->GetPendingReloads(), 0u);
    EXPECT_DOUBLE_EQ(form->GetNextReloadCheck(), now_ + kSecond);
    // No manuals: the pane starts in its products mode without documents.
    EXPECT_EQ(form->Navigation.StartState, 1);
    EXPECT_EQ(form->Navigation.SelectionMode, 1);
    EXPECT_EQ(form->GetReadManager()->GetCheckedModelTypes()->Mode, 1);
    EXPECT_EQ(toolbar, QStringList{QStringLiteral("READER.SERACH.MSG1")});
    EXPECT_FALSE(form->GetReadManager()->GetTreeReloading());
    EXPECT_FALSE(form->GetReadManager()->GetDatabaseReading());
    // While a reload runs, a new one waits; the document tree in a click holds it too.
    form->GetReadManager()->EndDialog();
    form->GetReadManager()->SetTreeReloading(true);
    Send(32);
    EXPECT_EQ(form->GetPendingReloads(), 0x01u);
    form->GetReadManager()->SetTreeReloading(false);
    form->Navigation.Documents->BeginAction();
    Send(20);
    EXPECT_EQ(asked, 1);
    form->Navigation.Documents->EndAction();
    Send(20);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(form->GetPendingReloads(), 0u);
}

TEST_F(MainWindowReloads, TheWatchdogRestartsTheDataShareServiceAndStopsWithTheWindow)
{
    TestProcess first;
    ASSERT_TRUE(StartService(first));
    TKesLXReader000* form = MakeFormWithTrees(false);
    const win::TDateTime start = now_;
    const auto serviceWindow = [] { return KesGetDatShareSrvWindowHandle(false); };
    const auto comesWithin = [&](int ms) { return WaitUntil([&] { return serviceWindow() != 0; }, ms, WaitPump::Messages); };
    const auto endService = [&] {
        const win::HWND window = serviceWindow();
        ASSERT_NE(window, 0u);
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(window, &process);
        ASSERT_NE(process, 0u);
        win::TerminateProcessById(process);
        ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(window) && !KesIsExecutedDatShareSrv(); }, 10000));
    };
    const auto at = [&](double s) {
        now_ = start + s * kSecond;
        Tick();
    };

    // The first look comes 3 s after the window was made; a running service is looked
    // for every second.
    at(3.0);
    EXPECT_DOUBLE_EQ(form->GetNextServiceCheck(), start + 4.0 * kSecond);
    endService();
    at(3.95);
    EXPECT_FALSE(comesWithin(300));
    // Within a second of its end the service runs again, from the installed programs.
    at(4.01);
    ASSERT_TRUE(comesWithin(10000));
    win::DWORD process = 0;
    win::GetWindowThreadProcessId(serviceWindow(), &process);
    EXPECT_EQ(win::QueryFullProcessImageName(process), prog_ + QStringLiteral("lxdatsrv"));
    // After a start the next look is 3 s later.
    EXPECT_DOUBLE_EQ(form->GetNextServiceCheck(), start + 7.01 * kSecond);
    endService();
    at(6.95);
    EXPECT_FALSE(comesWithin(300));
    at(7.02);
    ASSERT_TRUE(comesWithin(10000));
    endService();

    // Once the window has closed no duty runs again, even with its monitor on.
    form->GetReadManager()->BeginDialog();
    Send(24);
    form->GetReadManager()->EndDialog();
    EXPECT_EQ(form->GetPendingReloads(), 0x10u);
    form->Close();
    form->monCTRLS->SetEnabled(true);
    at(20.0);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_FALSE(comesWithin(300));
}

TEST_F(MainWindowReloads, AHoverChangeClosesThePreviewAndTellsTheTree)
{
    TKesLXReader000* form = MakeFormWithTrees();
    form->Show();
    ASSERT_TRUE(form->Showing());
    int closed = 0;
    int frameChecks = 0;
    form->frmCLIENT->Preview.Close = [&] { ++closed; };
    form->CheckActiveFrame = [&] { ++frameChecks; };
    TLxBookmarkTreeView* tree = form->frmCLIENT->vewBMARK;
    ASSERT_NE(tree->Handle(), 0u);
    const win::UINT hover = win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_TREEVIEW"));
    const auto hoverPosted = [&] {
        win::MSG m;
        return win::PeekMessage(&m, tree->WindowHandle(), hover, hover, win::PM_REMOVE);
    };

    // Entering a tree asks it for its hover report; leaving by a move closes the preview.
    form->monCTRLSHoverControl(form->monCTRLS, tree, true, true);
    EXPECT_TRUE(hoverPosted());
    EXPECT_EQ(closed, 0);
    form->monCTRLSHoverControl(form->monCTRLS, tree, false, true);
    EXPECT_FALSE(hoverPosted());
    EXPECT_EQ(closed, 1);
    // A leave that came without a move leaves the preview.
    form->monCTRLSHoverControl(form->monCTRLS, nullptr, false, false);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(frameChecks, 3);

    // Nothing while the trees are being rebuilt.
    form->GetReadManager()->SetTreeReloading(true);
    form->monCTRLSHoverControl(form->monCTRLS, tree, true, true);
    form->monCTRLSHoverControl(form->monCTRLS, tree, false, true);
    EXPECT_FALSE(hoverPosted());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(frameChecks, 3);
    form->GetReadManager()->SetTreeReloading(false);
}
