// The main window's commands: what a click in the navigation pane, a menu choice, a
// toolbar button, a frame's main action and the breadcrumb lead to, in a window of this
// process over an index database of the test's.

#include "MainUnit.h"
#include "OstTabCtl.h"
#include "ViewerProgram.h"

#include "LxReadManual.h"
#include "LxReadToolbar.h"
#include "OstGraphicButton.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadPanel.h"
#include "kesLxReadSearchFrame.h"

#include "FixtureIndex.h"

#include "LxCategoryTypeInfo.h"
#include "LxDocumentTreeCollection.h"
#include "LxTopicsTreeCollection.h"
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeView.h"
#include "LxUserDataTreeCollection.h"
#include "OstSQLite.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclExtCtrls.h"

#include "WinMessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

using namespace fixture;

namespace {

// A manual frame that records what the commands ask of it.
class FrameDouble : public TObject, public TLxReadFrameCommands {
public:
    // Follows Manual.CurrentPage, so a test gives the frame a page, or takes it away, by setting
    // that one string.
    bool HasCurrentPage() override { return !Manual.CurrentPage.isEmpty(); }
    bool HasAdjacentTopic(bool) const override { return true; }
    bool CanAddComment() override { return true; }
    const QString& GetBreadcrumbLines() const override { return Crumbs; }
    // Hands out the address of the double's own manual, so what a test sets in Manual is what the
    // window reads. The method is const and the pointer is not, hence the mutable member below.
    TLxReadManual* GetManual() const override { return &Manual; }
    bool ShowPage(win::BYTE Media, const QString& PageId, const QString& Url) override
    {
        // PageId and Url go in through one arg call, which fills both places in a single pass; a
        // percent sequence inside the page id is then not taken for a place marker.
        Calls << QStringLiteral("show %1 %2 %3").arg(Media).arg(PageId, Url);
        return true;
    }
    bool StepPage(bool PageMode, bool Forward, bool FromToolbar) override
    {
        // Booleans are written as 1 and 0: a forward step by topic from the toolbar reads "step 0
        // 1 1".
        Calls << QStringLiteral("step %1 %2 %3").arg(PageMode).arg(Forward).arg(FromToolbar);
        return true;
    }
    void SetShownPage(std::int32_t TocId, const QString& Url) override
    {
        // Recorded apart from "show", since the window uses this call to note a page as shown
        // without having the frame load it.
        Calls << QStringLiteral("shown %1 %2").arg(TocId).arg(Url);
    }
    const QString& GetCurrentNaviId() const override { return Manual.CurrentPage; }
    void SetMemosVisible(bool Visible) override { Calls << QStringLiteral("memos %1").arg(Visible); }
    bool GetFindBoxShown() override { return FindShown; }
    // The request is recorded but FindShown stays as it was; a test that needs the window to read
    // another state back sets FindShown itself.
    void SetFindBoxShown(bool Shown) override { Calls << QStringLiteral("find %1").arg(Shown); }

    // Mutable because the const GetManual returns a writable pointer to it.
    mutable TLxReadManual Manual;
    QString Crumbs;
    bool FindShown = false;
    QStringList Calls;
};

// Fixture that runs the real main window in this process. Its outward hooks are replaced by
// recorders and message boxes are answered by a handler, so a test issues a command and then looks
// at opened_, pdf_, boxes_ or the frame double.
class MainWindowCommands : public ViewerProgramTest {
protected:
    // The order matters: the database and the language setting are written before the window is
    // created, and the recorders go in after it has started. A failed ASSERT here is fatal to the
    // setup, and the test body is then not run.
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        IndexManual a;
        a.Id = 1;
        a.Model = QStringLiteral("PA100");
        a.Title = QStringLiteral("PA100 Manual");
        a.Display = QStringLiteral("N-100");
        IndexManual b;
        b.Id = 2;
        b.Model = QStringLiteral("PB200");
        b.Title = QStringLiteral("PB200 Manual");
        b.Display = QStringLiteral("N-200");
        // Both manuals get the same category type and the same join group and differ in model and
        // join order. One "Pump" type therefore leads to two manuals, which the category tests
        // depend on.
        for (IndexManual* m : {&a, &b}) {
            IndexCategory c;
            c.Product = QStringLiteral("Pumps");
            c.Series = QStringLiteral("Series P");
            c.Model = m->Model;
            c.Type = QStringLiteral("Pump");
            m->Categories = {c};
            IndexJoin j;
            j.Group = QStringLiteral("G1");
            // The first manual gets order 0 and the second order 1, so PA100 is the one a click on
            // the shared type has to open.
            j.Order = m == &a ? 0 : 1;
            j.Types = {c.Type};
            m->Joins = {j};
        }
        IndexLibrary library;
        library.Manuals = {a, b};
        // The path comes from the IO manager itself, so the file lands where the reading code will
        // look for it; its folder may not exist yet and is made first.
        const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(file, library, &error)) << error.toStdString();

        // Stands in for real message boxes, which would wait for a user. It keeps the text and
        // flags and answers OK; the former handler is kept for TearDown.
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT flags) {
            boxes_.push_back({text, flags});
            return win::IDOK;
        });
        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(LangEnglish)));
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Loaded();
        // The test program's folder is no installed suite, so the start checks stop the
        // window before it binds its parts to the read manager: the test does that.
        manager_ = form_->GetReadManager();
        // Each text is its own key followed by a %s place marker, so a test can tell which message
        // was shown and check that a path was put into it.
        for (const char* key : {"READER.MAIN.NOCMTDATA", "READER.MAIN.CHKNONE", "READDLG.DATSHA.MSGBOX10"})
            manager_->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key) + QStringLiteral(" (%s)"), 0);
        form_->barTOOLBAR->SetManager(manager_);
        form_->frmCLIENT->SetReadManager(manager_);
        // Drops what the window reported while starting, so a test's count of boxes begins at
        // zero.
        boxes_.clear();
        // The request is copied into the vector, so it can be examined after the command has
        // returned.
        form_->OpenPageInTab = [this](const TKesLXReader000::TKesOpenPageRequest& r) { opened_.push_back(r); };
        // Reads active_ at each call, not once, so a test can change or remove the active frame
        // between two commands.
        form_->ActiveManualFrame = [this]() -> TLxReadFrameCommands* { return active_; };
        form_->UpdateCommandState = [this](bool) { ++commandStates_; };
        form_->ShowPdfManual = [this](TLxReadFrameCommands* f) { pdf_.push_back(f); };
    }
    // The window goes first, while the fixture members its hooks write to and the message box
    // handler are still in place. Only then are the former handler and the base fixture's state
    // put back.
    void TearDown() override
    {
        form_.reset();
        win::SetMessageBoxHandler(previous_);
        ViewerProgramTest::TearDown();
    }

    // Looks the text up through the manager the window uses, so expectations compare with the
    // loaded text and not with a copy written in the test.
    QString Text(const char* key) { return manager_->GetText(QLatin1String(key)); }

    struct Shown {
        QString Text;
        win::UINT Flags;
    };
    std::unique_ptr<TKesLXReader000> form_;
    // Borrowed from form_ and not deleted here; it must not be used once form_ has been reset.
    TLxReadManager* manager_ = nullptr;
    // What the window is told is its active manual frame; null means that no manual is open.
    TLxReadFrameCommands* active_ = nullptr;
    std::vector<TKesLXReader000::TKesOpenPageRequest> opened_;
    std::vector<TLxReadFrameCommands*> pdf_;
    std::vector<Shown> boxes_;
    // Counts the requests to refresh the command state. Tests compare it with an earlier reading,
    // because other steps may have raised it already.
    int commandStates_ = 0;
    win::MessageBoxHandler previous_;
};

} // namespace

// Clicks entries of the bookmark, comment and document trees and compares the whole page request
// each one leads to. Entries that lead nowhere are in the same table, with a null caption.
TEST_F(MainWindowCommands, TreeItemsOpenTheirPagesInTabs)
{
    TLxReadClientFrame* pane = form_->frmCLIENT;
    TLxBookmarkTreeCollection* bookmarks = pane->vewBMARK->GetCollection();
    TLxBookmarkTreeItem* mark = bookmarks->AddBookmarkItem(nullptr, 0x409, false, QString(), QStringLiteral("PA100-3"),
                                                           QStringLiteral("Wiring"));
    // A folder has no page id, so a click on it must open nothing.
    TLxBookmarkTreeItem* folder =
        bookmarks->AddBookmarkItem(nullptr, 0x409, true, QString(), QString(), QStringLiteral("Pumps"));
    TLxCommentTreeCollection* comments = pane->vewCOMMENT->GetCollection();
    TLxCommentTreeItem* note = comments->AddCommentItem(nullptr, 0x411, false, QStringLiteral("M1"),
                                                        QStringLiteral("Check the seal"));
    // The page is set apart from the comment's own id. The request must carry both: PB200-2 as the
    // page and M1 as the comment.
    note->NaviId = QStringLiteral("PB200-2");
    // Left without a NaviId on purpose; it serves the message case after the table.
    TLxCommentTreeItem* lost = comments->AddCommentItem(nullptr, 0x409, false, QStringLiteral("M2"),
                                                        QStringLiteral("Gone"));
    TLxDocumentTreeCollection* numbers = pane->vewDOCUMENTS->GetCollection();
    numbers->BeginUpdate(false);
    // The 1 after the model is the manual's number and the entry below has 0 there. That
    // difference decides whether a click opens the manual.
    TLxDocumentTreeItem* doc =
        numbers->AddDocumentItem(nullptr, 0x409, QStringLiteral("PA100"), 1, 0, 6, QStringLiteral("PA100 Manual"), 0);
    TLxDocumentTreeItem* unnumbered =
        numbers->AddDocumentItem(nullptr, 0x409, QStringLiteral("PZ"), 0, 0, 6, QStringLiteral("No number"), 0);
    numbers->EndUpdate();
    // Checked after EndUpdate has closed the batch, since the click further down needs an entry
    // that is really shown in the tree.
    ASSERT_NE(doc->Node, nullptr);

    struct Case {
        TLxTreeViewTypeKind Kind;
        TLxCustomTreeItem* Item;
        bool NewTab;
        const char* Caption; // null: nothing opens
        const char* Page;
        int Icon;
        std::uint32_t Lang;
        const char* Comment;
        bool CompShow;
    };
    // The first two rows differ only in the new-tab flag, which must pass through unchanged. The
    // language is the entry's own: the comment made with 0x411 asks for 0x411, not the window's
    // English. CompShow is expected for the document row alone.
    const Case cases[] = {
        {mttkBOOKMARK, mark, false, "Wiring", "PA100-3", 5, 0x409, "", false},
        {mttkBOOKMARK, mark, true, "Wiring", "PA100-3", 5, 0x409, "", false},
        {mttkBOOKMARK, folder, false, nullptr, "", 0, 0, "", false},
        {mttkCOMMENT, note, false, "Check the seal", "PB200-2", 6, 0x411, "M1", false},
        {mttkDOCUMENTS, doc, true, "PA100 Manual", "PA100", 1, 0x409, "", true},
        {mttkDOCUMENTS, unnumbered, false, nullptr, "", 0, 0, "", false},
        {mttkDOCUMENTS, nullptr, false, nullptr, "", 0, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption ? c.Caption : "nothing");
        // Emptied for each row, so a size of one means that this click made exactly one request.
        opened_.clear();
        form_->ClientItemClick(pane, c.Kind, c.Item, nullptr, mtisaCLICK, c.NewTab);
        // Rows without a caption end here; reading opened_[0] below would run past an empty
        // vector.
        if (!c.Caption) {
            EXPECT_TRUE(opened_.empty());
            continue;
        }
        ASSERT_EQ(opened_.size(), 1u);
        const auto& r = opened_[0];
        EXPECT_EQ(r.Caption, QLatin1String(c.Caption));
        EXPECT_EQ(r.PageId, QLatin1String(c.Page));
        EXPECT_EQ(r.NewTab, c.NewTab);
        EXPECT_EQ(r.IconIndex, c.Icon);
        EXPECT_EQ(r.LangId, c.Lang);
        EXPECT_EQ(r.CommentId, QLatin1String(c.Comment));
        EXPECT_EQ(r.CompShow, c.CompShow);
    }
    // Covers the whole table: the folder, the unnumbered document and the null item are passed
    // over without a message.
    EXPECT_TRUE(boxes_.empty());

    // A comment without its page only says so.
    opened_.clear();
    form_->ClientItemClick(pane, mttkCOMMENT, lost, nullptr, mtisaCLICK, false);
    EXPECT_TRUE(opened_.empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, Text("READER.MAIN.NOCMTDATA"));
    // The mask 0xF0 keeps the icon bits of the message box flags, so the button and modality bits
    // do not affect the comparison.
    EXPECT_EQ(boxes_[0].Flags & 0xF0, win::UINT(win::MB_ICONWARNING));

    // While the trees reload nothing opens.
    manager_->SetTreeReloading(true);
    // This same bookmark opened a tab in the table above, so the reloading flag is the one thing
    // that can hold it back now.
    form_->ClientItemClick(pane, mttkBOOKMARK, mark, nullptr, mtisaCLICK, false);
    manager_->SetTreeReloading(false);
    EXPECT_TRUE(opened_.empty());
}

// Loads the trees from the index database and opens a manual from a type entry in three ways: a
// click, the menu's open, and a choice from the popup list of joined manuals.
TEST_F(MainWindowCommands, ACategoryOpensItsFirstJoinedManual)
{
    TLxReadClientFrame* pane = form_->frmCLIENT;
    TLxTypesTreeView* types = pane->vewTYPES->GetTreeView(0);
    ASSERT_NE(types, nullptr);
    // GetDocClassNames can return null for a kind, so each result is tested before a name is
    // added.
    for (int kind = 0; kind < 6; ++kind)
        if (TLxLanguageDocClassNameCollection* names = manager_->GetDocClassNames(kind))
            names->AddName(LangEnglish, QStringLiteral("Class %1").arg(kind));
    // LoadProductTrees reports through these two flags; the test needs the variables but not their
    // values.
    bool productChanged = false, typesChanged = false;
    pane->LoadProductTrees(1, QString(), QString(), productChanged, typesChanged);
    manager_->ReloadDocumentTree(pane->vewPRODUCT->GetTreeView(0), 0, true, LangEnglish);
    manager_->ReloadTypeTree(types, 0);
    TLxDocumentTreeItem* pump = nullptr;
    // Stops at the first level 7 entry that also has a node. The collection hands out base class
    // items, so the cast skips those of another type.
    for (TOstCustomTreeItem* it = types->GetCollection()->GetFirstItem(); it && !pump; it = it->GetNext())
        if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it); d && d->Level == 7 && d->Node)
            pump = d;
    ASSERT_NE(pump, nullptr);

    form_->ClientItemClick(pane, mttkTYPES, pump, nullptr, mtisaCLICK, false);
    ASSERT_EQ(opened_.size(), 1u);
    // Order 0 in the join belongs to PA100, so its key is the page asked for although PB200 is
    // joined to the same type.
    EXPECT_EQ(opened_[0].PageId, QStringLiteral("PA100_A"));
    EXPECT_EQ(opened_[0].Caption, pump->Text);
    EXPECT_EQ(opened_[0].TypeInfo, pump->GetTypeInfo());
    EXPECT_EQ(opened_[0].LangId, 0x409u);
    EXPECT_TRUE(opened_[0].CompShow);
    EXPECT_FALSE(opened_[0].NewTab);

    // The menu's open takes the node's text; a manual chosen from the popup list opens
    // in the current tab.
    opened_.clear();
    form_->ClientMenuClick(pane, mrcmPROOPEN, dynamic_cast<TLxTreeNode*>(pump->Node), true);
    // The 2 is the Id given to the second manual in SetUp, so the request must name PB200_A. The
    // type information still comes from the entry that was clicked.
    form_->vewCLIENTProductTypePopupClick(pane, pump, 2);
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_TRUE(opened_[0].NewTab);
    EXPECT_EQ(opened_[0].PageId, QStringLiteral("PA100_A"));
    EXPECT_EQ(opened_[1].PageId, QStringLiteral("PB200_A"));
    EXPECT_FALSE(opened_[1].NewTab);
    EXPECT_EQ(opened_[1].TypeInfo, pump->GetTypeInfo());
}

// A topic click normally goes to the frame it came from and not to a new tab. What happens depends
// on the topic's medium (0 for HTML, 1 for PDF), on the kind of click, and on whether the PDF
// belongs to the manual already shown.
TEST_F(MainWindowCommands, TopicClicksSendTheFrameToTheTopic)
{
    TLxTopicsTreeCollection topics;
    TLxTopicsTreeItem* html = topics.AddTopicItem(nullptr, 0x409, nullptr, 0, 4, QStringLiteral("PA100/text/p4.html"),
                                                  QStringLiteral("PA100-4"), QStringLiteral("Filter"), 0);
    TLxTopicsTreeItem* samePdf = topics.AddTopicItem(nullptr, 0x409, nullptr, 0, 7, QStringLiteral("PA100/pdf/7"),
                                                     QStringLiteral("PA100-7"), QStringLiteral("Pdf page"), 1);
    TLxTopicsTreeItem* otherPdf = topics.AddTopicItem(nullptr, 0x409, nullptr, 0, 9, QStringLiteral("PB200/pdf/9"),
                                                      QStringLiteral("PB200-9"), QStringLiteral("Other"), 1);
    FrameDouble frame;
    // Lower case on purpose: the topics below spell the manual PA100, so recognising it as the one
    // shown must not depend on case.
    frame.Manual.CurrentPage = QStringLiteral("pa100-2");
    // Asked from the manager rather than written out, because the address depends on the server of
    // this run.
    const QString server = manager_->GetServerURL(QStringLiteral("PA100/text/p4.html"));
    TLxReadClientFrame* pane = form_->frmCLIENT;

    // A double click arrives after a plain click has shown the page. The pair must therefore leave
    // one "show" call and not two.
    form_->ClientItemClick(pane, mttkTOPICS, html, &frame, mtisaCLICK, false);
    form_->ClientItemClick(pane, mttkTOPICS, html, &frame, mtisaDBLCLICK, false);
    EXPECT_EQ(frame.Calls, QStringList{QStringLiteral("show 0 PA100-4 ") + server});
    frame.Calls.clear();

    // A PDF topic of the manual shown is not loaded again; a key press records it as
    // shown and hands it to the PDF reader.
    form_->ClientItemClick(pane, mttkTOPICS, samePdf, &frame, mtisaCLICK, false);
    EXPECT_TRUE(frame.Calls.isEmpty());
    EXPECT_TRUE(pdf_.empty());
    form_->ClientItemClick(pane, mttkTOPICS, samePdf, &frame, mtisaENTER, false);
    EXPECT_EQ(frame.Calls, QStringList{QStringLiteral("shown 7 PA100/pdf/7")});
    ASSERT_EQ(pdf_.size(), 1u);
    EXPECT_EQ(pdf_[0], &frame);
    frame.Calls.clear();
    // Same medium, other manual: PB200 is not the manual on display, so this click does load a
    // page.
    form_->ClientItemClick(pane, mttkTOPICS, otherPdf, &frame, mtisaCLICK, false);
    ASSERT_EQ(frame.Calls.size(), 1);
    EXPECT_TRUE(frame.Calls[0].startsWith(QStringLiteral("show 1 PB200-9 ")));

    // In a new tab, unless it was a double click.
    frame.Calls.clear();
    form_->ClientItemClick(pane, mttkTOPICS, html, &frame, mtisaDBLCLICK, true);
    EXPECT_TRUE(opened_.empty());
    // The same topic and new-tab flag as just before, but chosen from the menu. The request goes
    // to the tab hook and the frame is left alone.
    form_->ClientItemClick(pane, mttkTOPICS, html, &frame, mtisaMENU, true);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].PageId, QStringLiteral("PA100-4"));
    EXPECT_EQ(opened_[0].Caption, QStringLiteral("Filter"));
    EXPECT_TRUE(opened_[0].NewTab);
    EXPECT_TRUE(frame.Calls.isEmpty());
}

// Two frame doubles tell the routes apart: toolbar buttons must reach the active frame, a frame's
// own action must reach the frame that sent it. Afterwards the active frame is removed, and last
// the history buttons are tried.
TEST_F(MainWindowCommands, ToolbarButtonsActOnTheHistoryAndTheFrame)
{
    FrameDouble active;
    FrameDouble sender;
    active_ = &active;
    std::vector<TLxReadFrameCommands*> bookmarks, comments;
    form_->AddBookmark = [&](TLxReadFrameCommands* f) { bookmarks.push_back(f); };
    form_->AddComment = [&](TLxReadFrameCommands* f) { comments.push_back(f); };
    TLxReadToolbar* bar = form_->barTOOLBAR;

    // The toolbar's own clicks reach the active frame.
    active.Manual.CurrentPage = QStringLiteral("PA100-2");
    bar->ReadingActive = true;
    bar->SetFrame(&active);
    bar->SetDisplayMode(1);
    // Next and previous differ in the middle digit alone: "step 0 1 1" against "step 0 0 1". The
    // last 1 says that the step came from the toolbar.
    bar->btnPNXT->Click();
    bar->btnPPRV->Click();
    bar->btnPCMS->Click(); // releases the latched comments button
    bar->btnPFND->Click(); // latches the find button
    EXPECT_EQ(active.Calls, (QStringList{QStringLiteral("step 0 1 1"), QStringLiteral("step 0 0 1"),
                                         QStringLiteral("memos 0"), QStringLiteral("find 1")}));
    bar->btnPBMA->Click();
    bar->btnPCMA->Click();
    // Compared as whole vectors, which also shows that each click called its hook once.
    EXPECT_EQ(bookmarks, std::vector<TLxReadFrameCommands*>{&active});
    EXPECT_EQ(comments, std::vector<TLxReadFrameCommands*>{&active});

    // A frame's own main action acts on that frame.
    form_->vewCLIENTMainAction(&sender, mmamBOOKMARK, QString(), QString(), 0);
    form_->vewCLIENTMainAction(&sender, mmamCOMMENTADD, QString(), QString(), 0);
    EXPECT_EQ(bookmarks.back(), &sender);
    EXPECT_EQ(comments.back(), &sender);
    // The find button is still latched from the click above. The action has to bring it in line
    // with what the sending frame reports, so with FindShown false it must come up.
    sender.FindShown = false;
    form_->vewCLIENTMainAction(&sender, mmamPAGEFIND, QString(), QString(), 0);
    EXPECT_FALSE(bar->btnPFND->GetDown());

    // Without a frame the frame's commands do nothing.
    active_ = nullptr;
    active.Calls.clear();
    // The bar itself still holds the frame from SetFrame. An empty call list thus shows that the
    // window goes by ActiveManualFrame and not by the bar's frame.
    form_->ButtonToolbarClick(bar, bar->btnPNXT, mrtbPNXT);
    EXPECT_TRUE(active.Calls.isEmpty());

    // The history buttons step through the read manager's history.
    TLxHistoryCollection* history = manager_->GetHistory();
    std::vector<QString> steps;
    // The handler notes where the history wants to go, so no page has to be loaded for the test.
    history->OnNavigate = [&](TLxHistoryCollection*, TLxHistoryItem* item, bool&) { steps.push_back(item->Url); };
    history->Add(0, QStringLiteral("PA100-1"), &active, 1, QStringLiteral("PA100"), false);
    history->Add(0, QStringLiteral("PA100-2"), &active, 1, QStringLiteral("PA100"), false);
    // After two additions the history stands at PA100-2: back leads to PA100-1, and forward from
    // there to PA100-2 again.
    form_->ButtonToolbarClick(bar, bar->btnPBAK, mrtbPBAK);
    form_->ButtonToolbarClick(bar, bar->btnPFWD, mrtbPFWD);
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("PA100-1"), QStringLiteral("PA100-2")}));
}

// With shared documents and no data-share service running, the sync button must report the shared
// folder's path and stop before it waits for access.
TEST_F(MainWindowCommands, SyncWithoutTheServiceNamesTheSharedFolder)
{
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    param->Share = true;
    param->SetPath(QStringLiteral("/srv/share/Folvane Database"));
    param->Database = 0x1F;
    // Ends a service that an earlier step may have started; with one answering, the command would
    // take another course.
    EndStartedService();
    int waits = 0;
    // Counts the call and returns true in one expression, as the increased counter is above zero.
    form_->WaitForSyncAccess = [&](int, int, bool, bool) { return ++waits > 0; };
    form_->ButtonToolbarClick(form_->barTOOLBAR, form_->barTOOLBAR->btnSYNC, mrtbSYNC);
    ASSERT_EQ(boxes_.size(), 1u);
    QString expected = Text("READDLG.DATSHA.MSGBOX10");
    // Makes sure there is a place marker to replace. Without it the comparison below could pass on
    // a message that never names the folder.
    ASSERT_TRUE(expected.contains(QLatin1String("%s"), Qt::CaseInsensitive));
    expected.replace(QLatin1String("%s"), param->GetPath(), Qt::CaseInsensitive);
    // Checks the start only, as GetPath need not return exactly the string that was set.
    EXPECT_TRUE(param->GetPath().startsWith(QStringLiteral("/srv/share/Folvane Database")));
    EXPECT_EQ(boxes_[0].Text, expected);
    EXPECT_EQ(boxes_[0].Flags & 0xF0, win::UINT(win::MB_ICONWARNING));
    EXPECT_NE(boxes_[0].Flags & win::MB_TOPMOST, 0u);
    // Zero waits show that the command ended at the message and did not go on to ask for access.
    EXPECT_EQ(waits, 0);
}

// The meaning of a breadcrumb line depends on the manual's medium, so the same handler is tried
// with both. The second half covers the actions a frame sends to the window.
TEST_F(MainWindowCommands, BreadcrumbAndMainActionsReachTheirPages)
{
    FrameDouble frame;
    active_ = &frame;
    frame.Manual.MediaKind = 0;
    // For an HTML manual the part before the backslash is the page: "PA100-4\text" asks for
    // PA100-4. The empty line that follows must add no call, so one call is expected in all.
    form_->barTOOLBARBreadcrumb(form_->barTOOLBAR, QStringLiteral("PA100-4\\text"));
    form_->barTOOLBARBreadcrumb(form_->barTOOLBAR, QString());
    ASSERT_EQ(frame.Calls.size(), 1);
    EXPECT_TRUE(frame.Calls[0].startsWith(QStringLiteral("show 0 PA100-4 "))) << frame.Calls[0].toStdString();
    frame.Calls.clear();
    frame.Manual.MediaKind = 1;
    // For a PDF manual the leading number is the contents entry: 12 is split off as the id, while
    // the whole line is kept as the address. The page is then handed to the PDF hook.
    form_->barTOOLBARBreadcrumb(form_->barTOOLBAR, QStringLiteral("12\\PA100/pdf/12"));
    EXPECT_EQ(frame.Calls, QStringList{QStringLiteral("shown 12 12\\PA100/pdf/12")});
    EXPECT_EQ(pdf_, std::vector<TLxReadFrameCommands*>{&frame});

    // A frame's page requests open with its manual as the link; every action ends with
    // the command state.
    frame.Manual.Key = QStringLiteral("PA100_A");
    // Taken just before the three actions below, so the final check of three more counts them and
    // nothing earlier.
    const int states = commandStates_;
    form_->vewCLIENTMainAction(&frame, mmamOPENPAGE, QStringLiteral("PB200-1"), QStringLiteral("Seal"), 0x409);
    // Differs from the action above in opening a new tab and in its language, 0x411, which must
    // reach the request unchanged.
    form_->vewCLIENTMainAction(&frame, mmamNEWPAGEX, QStringLiteral("PB200-2"), QString(), 0x411);
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0].PageId, QStringLiteral("PB200-1"));
    EXPECT_EQ(opened_[0].Caption, QStringLiteral("Seal"));
    EXPECT_FALSE(opened_[0].NewTab);
    EXPECT_EQ(opened_[0].ManualLink, QStringLiteral("PA100_A"));
    EXPECT_TRUE(opened_[1].NewTab);
    EXPECT_EQ(opened_[1].LangId, 0x411u);
    QStringList crossFinds;
    form_->CrossFind = [&](const QString& text) { crossFinds << text; };
    // The search text travels in the argument that carries the caption for page requests; the page
    // id stays empty.
    form_->vewCLIENTMainAction(&frame, mmamCROSSFIND, QString(), QStringLiteral("seal"), 0);
    EXPECT_EQ(crossFinds, QStringList{QStringLiteral("seal")});
    EXPECT_EQ(commandStates_, states + 3);
}

// The search page is left in the state it starts in, so applying a check list can only produce the
// notice. The saving tests set the show mode first and get the list applied.
TEST_F(MainWindowCommands, ACheckListNeedsTheSearchPagePastItsWelcome)
{
    TLxCheckListTreeCollection lists;
    TLxCheckListTreeItem* list =
        lists.AddCheckListItem(nullptr, 0x409, false, QStringLiteral("cl1.xml"), QStringLiteral("Pumps"));
    form_->ClientItemClick(form_->frmCLIENT, mttkCHECKLIST, list, nullptr, mtisaCLICK, false);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, Text("READER.MAIN.CHKNONE"));
    EXPECT_EQ(boxes_[0].Flags & 0xF0, win::UINT(win::MB_ICONINFORMATION));
}

// With no manual tab, the reader commands and the status bar must turn to the search page. The
// test puts that page in a tab, runs zoom commands in several show modes, then checks the status
// line.
TEST_F(MainWindowCommands, WithNoManualTabTheSearchPageTakesTheZoomAndNamesTheHitsManual)
{
    TLxReadSearchFrame* search = form_->GetSearchFrame();
    ASSERT_NE(search, nullptr);
    // The status bar follows the active tab: here the search tab, as the first show adds it.
    TOstTabItem* tab = form_->tabOFIND->GetTabs()->Add();
    // The tab has to be tied to the search frame before ActivateSearchTab, which is expected to
    // leave no active manual frame.
    tab->SetTabSheet(search);
    form_->ActivateSearchTab();
    ASSERT_EQ(form_->GetActiveManualFrame(), nullptr);
    // Uses the program's own step function, so the expected value follows the zoom steps if they
    // are changed.
    const int up = KesStepZoomPercent(100, true);
    // A page of no hits has no zoom; the hits have theirs, stepped and chosen.
    const struct {
        TLxReadSearchShowMode Mode;
        win::WPARAM Command;
        win::LPARAM Value;
        int Zoom;
    } steps[] = {{mrssSTARTFIND, 4, 0, 100}, {mrssNEXTFIND, 4, 0, up}, {mrssNEXTFIND, 5, 0, 100},
                 {mrssNEXTFIND, 3, 80, 80}, {mrssWELCOME, 3, 120, 80}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Command);
        search->SetShowMode(step.Mode);
        form_->DoReaderCommand(step.Command, step.Value);
        EXPECT_EQ(search->GetZoomScale(), step.Zoom);
        // The button must be usable just in the mode in which the zoom commands have an effect.
        EXPECT_EQ(form_->barTOOLBAR->btnZOOM->GetEnabled(), step.Mode == mrssNEXTFIND);
        if (step.Mode == mrssNEXTFIND) {
            EXPECT_EQ(form_->barTOOLBAR->btnZOOM->GetCaption(), QString::number(step.Zoom) + u'%');
        }
    }

    // The status line names the manual of the hit under the pointer, else the notice line.
    search->SelectedManualLabel = QStringLiteral("[N-100] PA100 Manual");
    form_->UpdateStatusBar(search);
    EXPECT_EQ(form_->lblSTATUS->GetCaption(), QStringLiteral("[N-100] PA100 Manual"));
    // With the label empty there is no hit to name, so the line has to fall back to the notice.
    search->SelectedManualLabel.clear();
    form_->UpdateStatusBar(nullptr);
    EXPECT_EQ(form_->lblSTATUS->GetCaption(), TKesLXReader000::NoticeLine());
}

namespace {

// The window's commands over the product, model-type and document trees loaded from the
// test's index database.
class MainWindowTreeCommands : public MainWindowCommands {
protected:
    // Runs the base setup first, because the pane and the manager come from the window it creates.
    // The three trees are then filled from the index database, and pump_ is looked up last, as a
    // reload makes the items anew.
    void SetUp() override
    {
        MainWindowCommands::SetUp();
        pane_ = form_->frmCLIENT;
        for (int kind = 0; kind < 6; ++kind)
            if (TLxLanguageDocClassNameCollection* names = manager_->GetDocClassNames(kind))
                names->AddName(LangEnglish, QStringLiteral("Class %1").arg(kind));
        bool productChanged = false, typesChanged = false;
        pane_->LoadProductTrees(1, QString(), QString(), productChanged, typesChanged);
        manager_->ReloadDocumentTree(pane_->vewPRODUCT->GetTreeView(0), 0, true, LangEnglish);
        manager_->ReloadTypeTree(pane_->vewTYPES->GetTreeView(0), 0);
        manager_->ReloadNumberTree(pane_->vewDOCUMENTS);
        pump_ = FindItem(pane_->vewTYPES->GetTreeView(0), 7, QStringLiteral("Pump"));
        ASSERT_NE(pump_, nullptr);
        ASSERT_NE(pump_->Node, nullptr);
    }

    // Returns the first entry with this level and exact text, or null. Others of the same name can
    // follow it, so a test that needs them all has to walk the collection itself.
    static TLxDocumentTreeItem* FindItem(TLxCustomDocumentTreeView* Tree, int Level, const QString& Text)
    {
        for (TOstCustomTreeItem* it = Tree->GetCollection()->GetFirstItem(); it; it = it->GetNext())
            if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it); d && d->Level == Level && d->Text == Text)
                return d;
        return nullptr;
    }
    static int CheckedCount(TLxCustomDocumentTreeView* Tree)
    {
        int n = 0;
        // Counts each state other than 0, so partly checked entries are included and a result of 0
        // means that nothing at all is ticked.
        for (TOstCustomTreeItem* it = Tree->GetCollection()->GetFirstItem(); it; it = it->GetNext())
            if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it); d && d->CheckState != 0)
                ++n;
        return n;
    }
    // Null when the item has no node of this type; the setup has made sure that pump_ has a node.
    TLxTreeNode* NodeOf(TLxDocumentTreeItem* Item) { return dynamic_cast<TLxTreeNode*>(Item->Node); }
    // The check-list items of the search page's tree, each as "folder path|name".
    QStringList CheckLists()
    {
        QStringList out;
        TLxCheckListTreeView* tree = form_->GetSearchFrame()->vewCLST;
        for (TOstCustomTreeItem* it = tree->GetCollection()->GetFirstItem(); it; it = it->GetNext()) {
            auto* item = dynamic_cast<TLxCheckListTreeItem*>(it);
            if (!item || item->IsFolder())
                continue;
            QStringList path;
            // Climbs from the list to its topmost folder and puts each name in front, so Hall
            // inside Plant gives "Plant/Hall|Pumps". A list outside any folder gives "|Pumps".
            for (auto* p = dynamic_cast<TLxCustomTreeItem*>(item->GetParent()); p && p->IsFolder();
                 p = dynamic_cast<TLxCustomTreeItem*>(p->GetParent()))
                path.prepend(p->Text);
            out << path.join(u'/') + u'|' + item->Text;
        }
        return out;
    }

    TLxReadClientFrame* pane_ = nullptr;
    // Belongs to the type tree's collection. After a reload of that tree the pointer is stale and
    // has to be looked up again.
    TLxDocumentTreeItem* pump_ = nullptr;
};

} // namespace

// The side buttons' pictures are drawn row by row as the buttons show them, each row as
// when the six rows are drawn at once, in order.
TEST_F(MainWindowCommands, TheSideButtonPicturesAreDrawnAsTheirStatesAreShown)
{
    // Lets messages still queued from the start be handled before the window is painted.
    for (int i = 0; i < 4; ++i)
        vcl::Application->ProcessMessages();
    // Renders the window without showing it, which makes the buttons draw the rows their present
    // states need.
    form_->PaintWidget()->grab();
    for (TOstGraphicButton* b : {form_->btnMENU, form_->btnPLOT, form_->btnPROD, form_->btnTOCS, form_->btnCLST}) {
        SCOPED_TRACE(b->GetName().toStdString());
        auto* picture = dynamic_cast<StateRowsPicture*>(b->GetPicture()->GetGraphic());
        ASSERT_NE(picture, nullptr);
        // This must come before Bitmap() is asked for below, as the comparison there takes in all
        // six rows.
        for (int row : {3, 4, 5})
            EXPECT_FALSE(picture->RowDrawn(row)) << "nothing hovered or pressed it: " << row;
        // The six state rows are stacked in one picture, so row n starts at n times this height;
        // with rows of 32, row 3 starts at 96.
        const int h = picture->GetHeight() / 6;
        // The reference picture is filled with one background colour and then painted from row 0
        // to row 5. The images must match pixel by pixel, including the rows the window had not
        // needed so far.
        vcl::TBitmap inOrder(picture->GetWidth(), picture->GetHeight());
        inOrder.GetCanvas()->GetBrush()->SetColor(vcl::TColor(0xFF00FF));
        inOrder.GetCanvas()->FillRect(vcl::Rect(0, 0, inOrder.GetWidth(), inOrder.GetHeight()));
        for (int row = 0; row < 6; ++row)
            picture->GetRowPainter()(inOrder.GetCanvas(), row, row * h);
        EXPECT_EQ(picture->Bitmap()->Image(), inOrder.Image());
    }
}

// Follows the side buttons through their layout, the two pane rows they switch, and the print and
// contact commands that share one click handler with the menu.
TEST_F(MainWindowCommands, TheSideButtonsToggleThePaneRowsAndPrintThePage)
{
    TLxReaderControl* rows = form_->GetReaderControl();
    ASSERT_NE(rows, nullptr);
    // The steps below toggle, so their expected values hold only if both rows are visible at the
    // start.
    ASSERT_TRUE(rows->GetRow1Visible() && rows->GetRow2Visible());
    form_->ArrangeSideButtons();
    // No manual's contents in the second row: the check-list button stands for it, below
    // the product button.
    EXPECT_TRUE(form_->btnCLST->GetVisible());
    EXPECT_FALSE(form_->btnTOCS->GetVisible());
    // Positions are measured from the button above, not from the window: with the plot button at
    // 100, the product button is expected at 150 and the check-list button at 187.
    EXPECT_EQ(form_->btnPROD->GetTop(), form_->btnPLOT->GetTop() + 32 + 18);
    EXPECT_EQ(form_->btnCLST->GetTop(), form_->btnPROD->GetTop() + 32 + 5);
    EXPECT_TRUE(form_->btnPROD->GetDown());
    {
        // A manual's contents in the second row: the contents button in its place.
        auto* contents = new vcl::TPanel(form_.get());
        // A local object whose address the pane is given, while the panel it wraps is owned by the
        // window.
        TLxPanelDockControler dock(1, form_.get(), contents);
        form_->frmCLIENT->SetDockControler(&dock, std::nullopt);
        form_->ArrangeSideButtons();
        EXPECT_TRUE(form_->btnTOCS->GetVisible());
        EXPECT_FALSE(form_->btnCLST->GetVisible());
        EXPECT_EQ(form_->btnTOCS->GetTop(), form_->btnPROD->GetTop() + 32 + 5);
        // Has to happen before the block ends: dock is destroyed there, and the pane would be left
        // with its address.
        form_->frmCLIENT->SetDockControler(nullptr, std::nullopt);
        form_->ArrangeSideButtons();
        EXPECT_TRUE(form_->btnCLST->GetVisible());
    }

    struct Step {
        TOstGraphicButton* Button;
        bool Row1, Row2;
    };
    // Each row starts from the result of the one before. The product button switches the first row
    // off and later on again. The check-list button hides the second row and the contents button
    // brings it back, so both act on the same row.
    const Step steps[] = {
        {form_->btnPROD, false, true},
        {form_->btnCLST, false, false},
        {form_->btnTOCS, false, true},
        {form_->btnPROD, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Button->GetName().toStdString());
        s.Button->Click();
        EXPECT_EQ(rows->GetRow1Visible(), s.Row1);
        EXPECT_EQ(rows->GetRow2Visible(), s.Row2);
        // The latched buttons and the pane's own settings are compared with the rows too, so none
        // of the three can drift from the others.
        EXPECT_EQ(form_->btnPROD->GetDown(), s.Row1);
        EXPECT_EQ(form_->btnCLST->GetDown(), s.Row2);
        EXPECT_EQ(form_->frmCLIENT->GetProductRow(), s.Row1);
        EXPECT_EQ(form_->frmCLIENT->GetWorkRow(), s.Row2);
    }

    // Printing, from the button or the menu item, asks for a printer first.
    FrameDouble frame;
    active_ = &frame;
    std::vector<TLxReadFrameCommands*> printed;
    form_->PrintManualPage = [&](TLxReadFrameCommands* f) { printed.push_back(f); };
    // A bare menu item with nothing set but its name, which is therefore what the handler has to
    // recognise the command by.
    vcl::TMenuItem plot(nullptr);
    plot.SetName(QStringLiteral("mnuPLOT"));
    form_->ButtonNavigatClick(form_->btnPLOT);
    form_->ButtonNavigatClick(&plot);
    // Whether the machine has a printer is its own; the commands follow what they found.
    EXPECT_EQ(printed.size(), form_->GetPrinterAvailable() ? 2u : 0u);
    for (TLxReadFrameCommands* f : printed)
        EXPECT_EQ(f, &frame);

    // The contact dialog runs with the floating windows held.
    vcl::TMenuItem contact(nullptr);
    contact.SetName(QStringLiteral("mnuCONT"));
    std::vector<int> locks;
    // Reads the lock count while the dialog hook is running, which is the only moment the hold can
    // be seen.
    form_->ShowContactDialog = [&] { locks.push_back(manager_->GetFloatingLockCount()); };
    const int before = manager_->GetFloatingLockCount();
    form_->ButtonNavigatClick(&contact);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_NE(locks[0], before);
    // The hold must be given back once the dialog returns; a count that stayed changed would
    // affect whatever is opened next.
    EXPECT_EQ(manager_->GetFloatingLockCount(), before);
}

// The two language items set a tag and open the illustration view for the current type. The hook
// reads the tag at the moment of opening, so it must have been set before the call.
TEST_F(MainWindowCommands, TheIllustrationLanguageItemsChooseTheirEntry)
{
    TLxCategoryTypeInfo type;
    form_->SetIllustTypeInfo(&type);
    std::vector<std::pair<TLxCategoryTypeInfo*, int>> views;
    form_->OpenIllustrationView = [&](TLxCategoryTypeInfo* t) { views.push_back({t, form_->GetIllustLangTag()}); };
    // The value is -1 until one of the items has been chosen.
    EXPECT_EQ(form_->GetIllustLangTag(), -1);
    form_->mnuILSLANG->Click();
    form_->mnuILMLANG->Click();
    ASSERT_EQ(views.size(), 2u);
    // The views are recorded in click order: the first item gives tag 1, the second tag 0, both
    // with the type set above.
    EXPECT_EQ(views[0], std::make_pair(&type, 1));
    EXPECT_EQ(views[1], std::make_pair(&type, 0));
}

// An index keyword carries links to pages. A click shows the linked page in the frame, the menu
// opens it in a tab, and the heading above the keyword leads nowhere.
TEST_F(MainWindowCommands, IndexEntriesShowTheirPageInTheFrameOrATab)
{
    // Created with the window as its owner, which frees it; the test must not delete it.
    auto* view = new TLxIndicesTreeView(form_.get());
    view->SetParent(form_.get());
    TLxIndicesTreeCollection* items = view->GetCollection();
    items->BeginUpdate(false);
    TLxIndicesTreeItem* group = KesFindOrAddIndexItem(items, nullptr, 0x409, lxikGROUP, QStringLiteral("S"));
    TLxIndicesTreeItem* seal = KesFindOrAddIndexItem(items, group, 0x409, lxikKEYWORD, QStringLiteral("seal"));
    // The link holds a caption, the words to find and the page. The title "Seal" and the words
    // "seal ring" differ, so the request further down shows which one went where.
    seal->GetNaviLinks()->AddItem(7, 0x409, QStringLiteral("Seal"), QStringLiteral("seal ring"),
                                  QStringLiteral("PA100-4"), QString(), QStringLiteral("seal"));
    items->EndUpdate();
    ASSERT_NE(seal->Node, nullptr);
    FrameDouble frame;
    QString url;
    manager_->GetPageUrl(QStringLiteral("PA100-4"), url);

    // Of these four only the first may act. The double clicks open nothing, with or without the
    // new-tab flag, and the group has no link.
    form_->ClientItemClick(&frame, mttkINDICES, seal, &frame, mtisaCLICK, false);
    form_->ClientItemClick(&frame, mttkINDICES, seal, &frame, mtisaDBLCLICK, false);
    form_->ClientItemClick(&frame, mttkINDICES, seal, &frame, mtisaDBLCLICK, true);
    form_->ClientItemClick(&frame, mttkINDICES, group, &frame, mtisaCLICK, false);
    EXPECT_EQ(frame.Calls, QStringList{QStringLiteral("show 0 PA100-4 ") + url});
    EXPECT_TRUE(opened_.empty());

    form_->ClientItemClick(&frame, mttkINDICES, seal, &frame, mtisaMENU, true);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].Caption, QStringLiteral("Seal"));
    EXPECT_EQ(opened_[0].PageId, QStringLiteral("PA100-4"));
    EXPECT_EQ(opened_[0].LangId, 0x409u);
    EXPECT_EQ(opened_[0].IconIndex, 1);
    // The words of the link arrive as separate search terms: "seal ring" becomes "seal" and
    // "ring".
    EXPECT_EQ(opened_[0].Finds, (QStringList{QStringLiteral("seal"), QStringLiteral("ring")}));
    EXPECT_TRUE(opened_[0].NewTab);
}

// A round trip: the ticked type is saved as a check list, saved again under the same name, then
// unticked and restored by applying the list. Files, folders, the selection and the reported
// changes are checked on the way.
TEST_F(MainWindowTreeCommands, ChecksSavedAsAListComeBackWhenTheListIsApplied)
{
    // Mode 2 makes the save collect from the type tree, the tree in which pump_ is ticked.
    form_->Navigation.SelectionMode = 2;
    TLxTypesTreeView* types = pane_->vewTYPES->GetTreeView(0);
    pump_->CheckState = 2;
    QStringList asked;
    // Plays the user's answer. The proposed name is recorded before it is overwritten. The new one
    // has blanks around it that must be trimmed, and QChar(3) separates the folder levels, so the
    // list ends up as "Plant/Hall|Pumps".
    form_->ShowNewTreeItemDialog = [&](int Mode, TLxCheckListTreeView* Tree, QString& Name, QString& Folder) {
        asked << QStringLiteral("%1 %2 %3").arg(Mode).arg(Name).arg(Tree == form_->GetSearchFrame()->vewCLST);
        Name = QStringLiteral(" Pumps ");
        Folder = QStringLiteral("Plant") + QChar(3) + QStringLiteral("Hall");
        return true;
    };
    std::vector<TLxReferAsyncTaskCommand> reported;
    form_->GetSearchFrame()->vewCLST->OnModified = [&](TObject*, TLxCustomTreeItem*, TLxCustomTreeItem*,
                                                       TLxCustomTreeItem*, TLxReferAsyncTaskCommand Command) {
        reported.push_back(Command);
    };

    // Saved twice under the same name: the second list takes the place of the first.
    form_->ClientMenuClick(pane_, mrcmPROSAVE, NodeOf(pump_), false);
    ASSERT_EQ(CheckLists(), QStringList{QStringLiteral("Plant/Hall|Pumps")});
    TLxCheckListTreeCollection* lists = form_->GetSearchFrame()->vewCLST->GetCollection();
    TLxCheckListTreeItem* first = nullptr;
    for (TOstCustomTreeItem* it = lists->GetFirstItem(); it && !first; it = it->GetNext())
        if (auto* c = dynamic_cast<TLxCheckListTreeItem*>(it); c && !c->IsFolder())
            first = c;
    ASSERT_NE(first, nullptr);
    // Kept as a string because the second save replaces this list, after which the item behind
    // first can no longer be used.
    const QString firstFile = first->GetDataFileName(false);
    EXPECT_TRUE(QFileInfo::exists(firstFile)) << firstFile.toStdString();
    // The toolbar's button proposes the pane's selected node, its first one when none is.
    TLxProductTreeView* products = pane_->vewPRODUCT->GetActiveTreeView();
    ASSERT_NE(products, nullptr);
    // Clears the selection, so the button has to choose the node itself.
    products->SetSelected(nullptr);
    form_->ButtonToolbarClick(form_->barTOOLBAR, form_->barTOOLBAR->btnCLIST, mrtbCLST);
    EXPECT_EQ(products->GetSelected(), products->Items()->Item(0));
    EXPECT_EQ(CheckLists(), QStringList{QStringLiteral("Plant/Hall|Pumps")});
    // Replacing a list must also remove its data file, or files that no list refers to would pile
    // up.
    EXPECT_FALSE(QFileInfo::exists(firstFile));
    const QString firstNode = products->Items()->Item(0)->GetText();
    // The first proposal comes from the node the menu was opened on, the second from the first
    // product node. The leading 1 is the dialog mode, the trailing 1 confirms that the search
    // page's tree was passed.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("1 Pump 1"), QStringLiteral("1 ") + firstNode + QStringLiteral(" 1")}));
    EXPECT_TRUE(boxes_.empty());
    // Two folders and a list, then the second list.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), ratcNEW), 4);
    TLxCheckListTreeItem* list = nullptr;
    for (TOstCustomTreeItem* it = lists->GetFirstItem(); it && !list; it = it->GetNext())
        if (auto* c = dynamic_cast<TLxCheckListTreeItem*>(it); c && !c->IsFolder())
            list = c;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(form_->GetSearchFrame()->vewCLST->GetSelected(), dynamic_cast<vcl::TTreeNode*>(list->Node));

    // Applied while the search page is past its welcome, the list checks the type again.
    types->UncheckAll();
    // Confirms a clean start, so the state 2 found below can only come from the list.
    ASSERT_EQ(CheckedCount(types), 0);
    form_->GetSearchFrame()->SetShowMode(mrssSTARTFIND);
    boxes_.clear();
    form_->ClientItemClick(pane_, mttkCHECKLIST, list, nullptr, mtisaCLICK, false);
    EXPECT_EQ(pump_->CheckState, 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, Text("READER.MAIN.CHKLST"));
}

// Two ways in which a save makes no list: the dialog is not answered, which is silent, and the
// tree of the selected mode has nothing to collect, which gives a warning.
TEST_F(MainWindowTreeCommands, ACheckListNeedsChecksAndADialogAnswer)
{
    // Cancelled (no dialog here): nothing is made, nothing said.
    form_->Navigation.SelectionMode = 2;
    form_->ClientMenuClick(pane_, mrcmPROSAVE, NodeOf(pump_), false);
    EXPECT_TRUE(CheckLists().isEmpty());
    EXPECT_TRUE(boxes_.empty());

    // A selection mode whose tree holds nothing to collect.
    form_->ShowNewTreeItemDialog = [](int, TLxCheckListTreeView*, QString&, QString&) { return true; };
    form_->Navigation.SelectionMode = 3;
    // Mode 3 collects from the document tree, which is emptied here. pump_ is still the menu's
    // node, so the failure shows that the mode and not the node decides what is collected.
    pane_->vewDOCUMENTS->GetCollection()->Clear();
    form_->ClientMenuClick(pane_, mrcmPROSAVE, NodeOf(pump_), false);
    EXPECT_TRUE(CheckLists().isEmpty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, Text("READER.MAIN.ERRCMAKE"));
    EXPECT_EQ(boxes_[0].Flags & 0xF0, win::UINT(win::MB_ICONWARNING));
}

// Update and delete, from the product and the type menu, share one course: wait for access, find
// the entry again, hold the floating windows, run the dialog, release. The test checks each step
// and then the two early ends.
TEST_F(MainWindowTreeCommands, UpdatesAndDeletionsRunTheirDialogForTheNodeOnceAccessIsGiven)
{
    struct Call {
        QString Dialog;
        QString Item;
    };
    std::vector<Call> calls;
    std::vector<std::tuple<int, int>> waits;
    bool grant = true;
    // Captures grant by reference, so the refusal further down needs no new hook.
    form_->WaitForSyncAccess = [&](int Method, int Kind, bool, bool) {
        waits.push_back({Method, Kind});
        return grant;
    };
    // Returns false for a dialog closed without a result; the test needs to know only which dialog
    // ran and for which entry.
    form_->ShowDownloadDialog = [&](TLxDocumentTreeItem* Item) {
        calls.push_back({QStringLiteral("update"), Item->Text});
        return false;
    };
    form_->ShowSelManualDialog = [&](int Mode, TLxDocumentTreeItem* Item) {
        calls.push_back({QStringLiteral("delete %1").arg(Mode), Item->Text});
        return false;
    };
    ASSERT_TRUE(pane_->vewPRODUCT->HasDocuments(false));
    const struct {
        TLxReadClientMenus Kind;
        const char* Dialog;
    } cases[] = {
        {mrcmPROUPDATE, "update"}, {mrcmTYPUPDATE, "update"}, {mrcmPRODEL, "delete 1"}, {mrcmTYPDEL, "delete 2"}};
    const int locks = manager_->GetFloatingLockCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dialog);
        calls.clear();
        waits.clear();
        form_->ClientMenuClick(pane_, c.Kind, NodeOf(pump_), false);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Dialog, QLatin1String(c.Dialog));
        EXPECT_EQ(calls[0].Item, QStringLiteral("Pump"));
        // One wait for each command, with the same two arguments for update and delete.
        EXPECT_EQ(waits, (std::vector<std::tuple<int, int>>{{1, 2}}));
        // Both counts must be back where they were, so a command that ended leaves neither a lock
        // nor an open dialog behind.
        EXPECT_EQ(manager_->GetFloatingLockCount(), locks);
        EXPECT_EQ(manager_->GetDialogCount(), 0);
    }
    EXPECT_TRUE(boxes_.empty());

    // Refused access ends the command quietly; an item gone meanwhile says so.
    grant = false;
    calls.clear();
    form_->ClientMenuClick(pane_, mrcmPRODEL, NodeOf(pump_), false);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(boxes_.empty());
    // Fetched before the text is changed, so the menu click starts with a valid node and the entry
    // disappears only during the wait.
    TLxTreeNode* node = NodeOf(pump_);
    const QString text = pump_->Text;
    form_->WaitForSyncAccess = [&](int, int, bool, bool) {
        // The trees were reloaded while the window waited: the node's path leads nowhere.
        pump_->Text = QStringLiteral("Gone");
        return true;
    };
    form_->ClientMenuClick(pane_, mrcmPROUPDATE, node, false);
    // Puts the name back, as the item stays in the tree after this check.
    pump_->Text = text;
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, Text("READER.SELECT.SELUPD.NOMANS"));
    EXPECT_EQ(boxes_[0].Flags & 0xF0, win::UINT(win::MB_ICONINFORMATION));
}

// Tells a change that has happened from one that is only on its way. A running service process
// logs the requests it gets, so the test can read whether access was given back as changed or
// unchanged.
TEST_F(MainWindowTreeCommands, AnUpdateHandedToTheDownloadServiceLeavesTheLibraryToTheServiceAndItsResult)
{
    // Shared documents: giving the access back tells the data-share service whether the
    // library changed.
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    param->Share = true;
    param->SetPath(QStringLiteral("/srv/share/Folvane Database"));
    param->Database = 0x1F;
    EndStartedService();
    TestProcess service;
    ASSERT_TRUE(StartService(service));
    form_->WaitForSyncAccess = [](int, int, bool, bool) { return true; };
    int reloads = 0;
    form_->RevalidateManualTabs = [&] { ++reloads; };
    // The next access given back, as "command method".
    const auto nextUnlock = [&] {
        // Skips other requests until one of the two that give access back arrives. From "REQUEST
        // 0200 1" it returns "0200 1". When no line comes within 10 seconds the text is empty, so
        // the comparison fails and the loop does not hang.
        for (;;) {
            const QString line = service.WaitForLine(QStringLiteral("REQUEST "), 10000);
            const QString command = line.section(u' ', 1, 1);
            if (line.isEmpty() || command == QLatin1String("0100") || command == QLatin1String("0200"))
                return line.section(u' ', 1, 2);
        }
    };
    // The data changed: every tree is read again (the window's full reload).
    form_->HandleConverterResult(20, 0, 0);
    ASSERT_EQ(reloads, 1);
    // The trees' items were made anew.
    pump_ = FindItem(pane_->vewTYPES->GetTreeView(0), 7, QStringLiteral("Pump"));
    ASSERT_NE(pump_, nullptr);

    // The dialog handed the ticked manuals over: nothing has changed yet, so the trees
    // stay and the access goes back unchanged.
    form_->ShowDownloadDialog = [](TLxDocumentTreeItem*) { return true; };
    form_->ClientMenuClick(pane_, mrcmPROUPDATE, NodeOf(pump_), false);
    // 0200 stands for access returned with nothing changed, 0100 for access returned after a
    // change.
    EXPECT_EQ(nextUnlock(), QStringLiteral("0200 1"));
    EXPECT_EQ(reloads, 1);
    // Manuals deleted by the selection dialog did change the library.
    form_->ShowSelManualDialog = [](int, TLxDocumentTreeItem*) { return true; };
    form_->ClientMenuClick(pane_, mrcmPRODEL, NodeOf(pump_), false);
    EXPECT_EQ(nextUnlock(), QStringLiteral("0100 1"));
    // The service's converter reports the downloaded manuals: now the trees reload.
    form_->HandleConverterResult(20, 0, 0);
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(boxes_.empty());
    // Killed and then waited for, so the process is gone before the fixture is taken down.
    service.Kill();
    EXPECT_TRUE(service.WaitForExit(10000));
}

// The service answers with a busy code, and the window must turn it into the matching message or
// go on to the check. Each code gets a fresh process, started with that code as an argument.
TEST_F(MainWindowCommands, SyncStopsAtTheShareProblemTheServiceReports)
{
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    param->Share = true;
    param->SetPath(QStringLiteral("/srv/share/Folvane Database"));
    param->Database = 0x1F;
    EndStartedService();
    // These two texts have no place marker, unlike the one from SetUp, so the three messages stay
    // easy to tell apart.
    for (const char* key : {"READDLG.DATSHA.MSGBOX09", "READDLG.DATSHA.MSGBOX15"})
        manager_->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key), 0);
    const struct {
        const char* Busy;
        const char* Box; // null: the synchronisation check starts
    } cases[] = {
        {"--busy=10", "READDLG.DATSHA.MSGBOX10"},
        {"--busy=20", "READDLG.DATSHA.MSGBOX09"},
        {"--busy=30", "READDLG.DATSHA.MSGBOX15"},
        {"--busy=50", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Busy);
        TestProcess service;
        ASSERT_TRUE(StartService(service, {QStringLiteral("--net=3"), QLatin1String(c.Busy)}));
        std::vector<int> waits;
        // Set again in each round because it refers to that round's waits, which ends with the
        // loop body.
        form_->WaitForSyncAccess = [&](int Method, int, bool, bool) {
            waits.push_back(Method);
            return true;
        };
        boxes_.clear();
        form_->ButtonToolbarClick(form_->barTOOLBAR, form_->barTOOLBAR->btnSYNC, mrtbSYNC);
        if (c.Box) {
            ASSERT_EQ(boxes_.size(), 1u);
            QString expected = Text(c.Box);
            // Has an effect only for the text with a place marker; the other two pass through
            // unchanged.
            expected.replace(QLatin1String("%s"), param->GetPath(), Qt::CaseInsensitive);
            EXPECT_EQ(boxes_[0].Text, expected);
            EXPECT_TRUE(waits.empty());
        } else {
            // The text after the << is evaluated only when the check fails, which means there is
            // an entry to read.
            EXPECT_TRUE(boxes_.empty()) << boxes_[0].Text.toStdString();
            EXPECT_EQ(waits, std::vector<int>{11});
        }
        service.Kill();
        // The old process must have ended before the next round starts one with another code.
        ASSERT_TRUE(service.WaitForExit(10000));
    }
}

// Each mode has its own tree: 1 products, 2 model types, 3 documents. For each, a list is saved,
// the ticks are cleared, and the list must bring them back in that same tree.
TEST_F(MainWindowTreeCommands, EachSelectionModeSavesAndAppliesItsOwnChecks)
{
    TLxDocumentTreeItem* product = FindItem(pane_->vewPRODUCT->GetTreeView(0), 7, QStringLiteral("Pump"));
    TLxDocumentTreeItem* document = nullptr;
    for (TOstCustomTreeItem* it = pane_->vewDOCUMENTS->GetCollection()->GetFirstItem(); it && !document;
         it = it->GetNext())
        if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it); d && d->Level == 6 && d->GetLinkNumber() > 0)
            document = d;
    ASSERT_NE(product, nullptr);
    ASSERT_NE(document, nullptr);
    // Needed before any list is applied; at the welcome state the click would only give a notice.
    form_->GetSearchFrame()->SetShowMode(mrssSTARTFIND);
    const struct {
        int Mode;
        TLxDocumentTreeItem* Item;
        TLxCustomDocumentTreeView* Tree;
    } cases[] = {
        {1, product, pane_->vewPRODUCT->GetTreeView(0)},
        {2, pump_, pane_->vewTYPES->GetTreeView(0)},
        {3, document, pane_->vewDOCUMENTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        form_->Navigation.SelectionMode = c.Mode;
        // A list keeps its entries by name: every entry of that name is ticked.
        c.Tree->UncheckAll();
        // Ticks the namesakes at the same level too, so that what is saved agrees with what
        // applying the list will tick.
        for (TOstCustomTreeItem* it = c.Tree->GetCollection()->GetFirstItem(); it; it = it->GetNext())
            if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it);
                d && d->Level == c.Item->Level && d->Text == c.Item->Text)
                d->CheckState = 2;
        const QString name = QStringLiteral("List %1").arg(c.Mode);
        form_->ShowNewTreeItemDialog = [&](int, TLxCheckListTreeView*, QString& Name, QString&) {
            Name = name;
            return true;
        };
        // The menu node is pump_ in all three rounds; just the selection mode changes, and it
        // picks the tree that is read.
        form_->ClientMenuClick(pane_, mrcmPROSAVE, NodeOf(pump_), false);
        TLxCheckListTreeItem* list = nullptr;
        // Lists of earlier rounds are still in the tree, so the search goes by this round's name,
        // such as "List 2".
        for (TOstCustomTreeItem* it = form_->GetSearchFrame()->vewCLST->GetCollection()->GetFirstItem(); it && !list;
             it = it->GetNext())
            if (auto* l = dynamic_cast<TLxCheckListTreeItem*>(it); l && l->Text == name)
                list = l;
        ASSERT_NE(list, nullptr);

        c.Tree->UncheckAll();
        ASSERT_EQ(CheckedCount(c.Tree), 0);
        boxes_.clear();
        form_->ClientItemClick(pane_, mttkCHECKLIST, list, nullptr, mtisaCLICK, false);
        // The entry picked before saving must be fully checked again, not just some entry of the
        // tree.
        EXPECT_EQ(c.Item->CheckState, 2);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].Text, Text("READER.MAIN.CHKLST"));
    }
}
