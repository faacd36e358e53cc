// The main window's comment commands on the converted samples served by a real lxserver:
// a comment added on selected words, its memo in the other tab of the document and its
// move there, a cancelled dialog, editing from the tree, deleting a page's or a manual's
// comments, and the notice that other viewer windows reload by.

#include "ServedFrameFixture.h"

#include "LxManualWindow.h"
#include "MainUnit.h"
#include "OstTabCtl.h"

#include "LxMemoViewer.h"
#include "LxContentView.h"
#include "LxUserDataTreeCollection.h"
#include "LxUserDataTreeView.h"
#include "OstHTMLDocument.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadSearchFrame.h"

#include "WinMessageBox.h"
#include "WinMessages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

class MainUnitBookmarksTest : public ServedLibraryFixture {
protected:
    void SetUp() override
    {
        ServedLibraryFixture::SetUp();
        SetBrowserVersionText(QStringLiteral("11"));
        ASSERT_NO_FATAL_FAILURE(StartServers());
        previous = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT) {
            boxes << Text;
            return answer;
        });
        form = NewWindow(20);
        vcl::Application->ProcessMessages();
        boxes.clear();
    }
    void TearDown() override
    {
        other.reset();
        form.reset();
        win::SetMessageBoxHandler(previous);
        ServedLibraryFixture::TearDown();
    }
    // A main window as the program's first show leaves it (the test program's folder is no
    // installed suite, so the window is kept from closing and bound here).
    std::unique_ptr<TKesLXReader000> NewWindow(int Left)
    {
        auto window = std::make_unique<TKesLXReader000>(nullptr);
        window->Loaded();
        window->OnCloseQuery = [](vcl::TObject*, bool& CanClose) { CanClose = false; };
        window->SetBounds(Left, 20, 900, 600);
        window->Show();
        vcl::Application->ProcessMessages();
        TLxReadManager* manager = window->GetReadManager();
        manager->LoadFrom(*window->GetLanguage(), window->Handle());
        manager->LoadLanguageTexts();
        window->frmCLIENT->SetReadManager(manager);
        window->barTOOLBAR->SetManager(manager);
        EXPECT_TRUE(window->ReloadTrees(false, false, false));
        TLxReadSearchFrame* search = window->GetSearchFrame();
        search->SetParent(window->frmCLIENT->pnlDOCS);
        search->SetReadManager(manager);
        TOstTabItem* tab = window->tabOFIND->GetTabs()->Add();
        tab->SetCaption(QStringLiteral("Search"));
        tab->SetTabSheet(search);
        window->ActivateSearchTab();
        TKesLXReader000* w = window.get();
        if (!w->BindManualFrame)
            w->BindManualFrame = [w](TLxReadManualFrame* Frame) { w->BindFrameCommands(Frame); };
        w->BindBookmarkCommands();
        return window;
    }
    TLxReadManualFrame* Open(int Kind)
    {
        TKesOpenTabRequest r;
        r.NaviId = folpack::SampleManuals().at(0).Model;
        r.Kind = Kind;
        r.ForceNewTab = true;
        form->OpenManualInTab(r);
        TLxReadManualFrame* frame = form->GetActiveManualFrame();
        EXPECT_TRUE(frame && WaitUntil([&] { return frame->GetPageComplete(); }, 20000, WaitPump::Messages));
        return frame;
    }
    static TLxMemoViewer* MemosOf(TLxReadManualFrame* Frame) { return Frame->GetContentView()->GetMemoViewer(); }
    // Words of a paragraph of the frame's page selected, as a drag over them does.
    static void Select(TLxReadManualFrame* Frame, const QString& ParagraphId, const QString& Words)
    {
        // The page shown (the top of the view says so on a screen this test does not lay out).
        Frame->DeferredNaviId = Frame->GetManual()->CurrentPage;
        TOstHTMLDocument* html = Frame->GetContentView()->HTMLDocument();
        ASSERT_NE(html, nullptr);
        web::Document* doc = html->GetDocument();
        web::Element* paragraph = html->FindElementById(ParagraphId);
        ASSERT_NE(paragraph, nullptr) << ParagraphId.toStdString();
        auto range = doc->createTextRange();
        range->moveToElementText(paragraph);
        const int at = int(range->text().indexOf(Words));
        ASSERT_GE(at, 0);
        doc->selection().set(range->start() + at, range->start() + at + int(Words.size()));
    }
    TLxCommentTreeCollection* Comments() const { return form->frmCLIENT->vewCOMMENT->GetCollection(); }
    QString MemoFile(const QString& Id) const
    {
        return KesGetIOManager()->GetMemoDataFileName(Id + QStringLiteral(".memo"), false, 0);
    }
    // The comment dialog answers with Text (cancels for an empty one) and records its mode.
    void AnswerComments(const QString& Text)
    {
        form->ShowCommentDialog = [this, Text](win::HWND, int Mode, vcl::TCustomTreeView*, std::intptr_t,
                                               std::intptr_t, QString&, QString&, QString& Shown) {
            dialogs << QStringLiteral("%1:%2").arg(Mode).arg(Shown);
            Shown = Text;
            return !Text.isEmpty();
        };
    }
    // A comment of another manual or of this one that no page shows, as another PC's tree
    // brings it, with its memo file.
    TLxCommentTreeItem* AddStoredComment(const QString& Id, const QString& Manual, const QString& Elements)
    {
        TLxCommentTreeItem* item = Comments()->AddCommentItem(nullptr, 0x409, false, Id, Id);
        item->ManualParam.Manual = Manual;
        item->ManualParam.DocId = Elements;
        item->Comment = QStringLiteral("Stored ") + Id;
        WriteFile(MemoFile(Id));
        return item;
    }
    static void WriteFile(const QString& Name)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Name).path()));
        QFile file(Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<memoelm/>");
    }

    win::MessageBoxHandler previous;
    QStringList boxes;
    int answer = win::IDOK;
    QStringList dialogs;
    std::unique_ptr<TKesLXReader000> form;
    std::unique_ptr<TKesLXReader000> other;
};

TEST_F(MainUnitBookmarksTest, ACommentShowsInTheOtherTabOfItsDocumentFollowsItsMoveAndACancelLeavesNoMemo)
{
    TLxReadManualFrame* first = Open(1);
    TLxReadManualFrame* second = Open(5);
    ASSERT_TRUE(first && second && first != second);
    form->tabPAGE->SetActiveTab(form->tabPAGE->GetTabs()->GetItem(0));
    const QString memoFolder = KesGetIOManager()->GetMemoFolder(false, true, false, 0);

    // Cancelled: no memo in the page, no memo file, and the preview is let back.
    AnswerComments(QString());
    ASSERT_NO_FATAL_FAILURE(Select(first, QStringLiteral("FVA100ENG-0101.R2"), QStringLiteral("station")));
    form->AddComment(first);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_FALSE(MemosOf(first)->HasMemos());
    EXPECT_TRUE(QDir(memoFolder).entryList({QStringLiteral("*.memo")}, QDir::Files).isEmpty());
    EXPECT_EQ(Comments()->GetCount(), 0);
    EXPECT_FALSE(form->frmCLIENT->HidePreviewMode);

    // Added: its memo file, its item and its memo in both tabs of the document.
    AnswerComments(QStringLiteral("Check the unit first"));
    ASSERT_NO_FATAL_FAILURE(Select(first, QStringLiteral("FVA100ENG-0101.R2"), QStringLiteral("station")));
    form->AddComment(first);
    ASSERT_EQ(Comments()->GetCount(), 1);
    auto* item = dynamic_cast<TLxCommentTreeItem*>(Comments()->GetItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Comment, QStringLiteral("Check the unit first"));
    EXPECT_TRUE(QFile::exists(MemoFile(item->Id)));
    EXPECT_NE(MemosOf(first)->FindMemoFrame(item->Id), nullptr);
    EXPECT_NE(MemosOf(second)->FindMemoFrame(item->Id), nullptr) << "the other tab of the document shows no memo";
    EXPECT_FALSE(form->frmCLIENT->HidePreviewMode);

    // Moved in one tab: the memo file keeps the place and the other tab follows.
    TLxMemoPlacement moved;
    ASSERT_TRUE(item->ReadMemoPlacement(moved));
    moved.Width += 40;
    moved.CenterX += 30;
    moved.TopY += 50;
    first->OnChangeComment(first, item->Id, moved);
    TLxMemoPlacement stored;
    ASSERT_TRUE(item->ReadMemoPlacement(stored));
    EXPECT_EQ(stored.Width, moved.Width);
    EXPECT_EQ(stored.CenterX, moved.CenterX);
    EXPECT_EQ(stored.TopY, moved.TopY);
    web::Element* followed = MemosOf(second)->FindMemoFrame(item->Id);
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->style().pixelWidth(), moved.Width) << "the other tab's memo did not follow";

    // Edited from the tree, which names the comment by its memo file.
    AnswerComments(QStringLiteral("Check the seal first"));
    form->vewCLIENTMainAction(form->frmCLIENT, mmamCOMMENTEDT, item->NaviId, item->GetMemoFileName(), 0);
    ASSERT_EQ(dialogs.size(), 3);
    EXPECT_EQ(dialogs.last(), QStringLiteral("1:Check the unit first"));
    EXPECT_EQ(item->Comment, QStringLiteral("Check the seal first"));
}

TEST_F(MainUnitBookmarksTest, DeletingAPagesOrAManualsCommentsTouchesOnlyThatManualAndPlainFiles)
{
    TLxReadManualFrame* frame = Open(1);
    ASSERT_NE(frame, nullptr);
    AnswerComments(QStringLiteral("On the page"));
    ASSERT_NO_FATAL_FAILURE(Select(frame, QStringLiteral("FVA100ENG-0101.R2"), QStringLiteral("station")));
    form->AddComment(frame);
    ASSERT_EQ(Comments()->GetCount(), 1);
    const QString onPage = dynamic_cast<TLxCommentTreeItem*>(Comments()->GetItem(0))->Id;
    const QString manual = dynamic_cast<TLxCommentTreeItem*>(Comments()->GetItem(0))->ManualParam.Manual;
    ASSERT_FALSE(manual.isEmpty());
    AddStoredComment(QStringLiteral("elsewhere"), manual.toLower(), QStringLiteral("NOTONTHEPAGE"));
    AddStoredComment(QStringLiteral("foreign"), QStringLiteral("FVX900ENG"), QString());
    // A name from another PC's tree that leaves the memo folder: its file is never touched.
    TLxCommentTreeItem* escaping = AddStoredComment(QStringLiteral("x"), manual, QString());
    escaping->Id = QStringLiteral("../../escape");
    const QString outside = QFileInfo(MemoFile(QStringLiteral("x"))).path() + QStringLiteral("/../../escape.memo");
    WriteFile(outside);
    Comments()->UpdateView();

    std::int32_t choice = 1;
    bool pageHad = false;
    form->ShowDelCommentDialog = [&](win::HWND, const QString& Manual, const QString&, bool PageHas,
                                     std::int32_t& Choice) {
        EXPECT_EQ(Manual, manual);
        pageHad = PageHas;
        Choice = choice;
        return true;
    };
    // The page's comments: only the one whose words the page shows.
    form->vewCLIENTMainAction(frame, mmamCMTBUNCHDEL, manual + QStringLiteral("-1"),
                              QStringLiteral("page\tSample manual"), 0);
    EXPECT_TRUE(pageHad);
    EXPECT_EQ(Comments()->FindById(onPage), nullptr);
    EXPECT_FALSE(QFile::exists(MemoFile(onPage)));
    EXPECT_FALSE(MemosOf(frame)->HasMemos());
    EXPECT_NE(Comments()->FindById(QStringLiteral("elsewhere")), nullptr);

    // The manual's: every comment of it (its id compared without case), none of another.
    choice = 2;
    form->vewCLIENTMainAction(frame, mmamCMTBUNCHDEL, manual + QStringLiteral("-1"),
                              QStringLiteral("page\tSample manual"), 0);
    EXPECT_EQ(Comments()->FindById(QStringLiteral("elsewhere")), nullptr);
    EXPECT_FALSE(QFile::exists(MemoFile(QStringLiteral("elsewhere"))));
    EXPECT_NE(Comments()->FindById(QStringLiteral("foreign")), nullptr);
    EXPECT_TRUE(QFile::exists(MemoFile(QStringLiteral("foreign"))));
    EXPECT_TRUE(QFile::exists(outside)) << "a file outside the memo folder was deleted";
    EXPECT_FALSE(form->frmCLIENT->HidePreviewMode);

    // Deleting a single comment from the tree, by its memo file's name, after a Yes.
    answer = win::IDYES;
    const QString foreignFile = dynamic_cast<TLxCommentTreeItem*>(Comments()->FindById(QStringLiteral("foreign")))
                                    ->GetMemoFileName();
    form->vewCLIENTMainAction(form->frmCLIENT, mmamCOMMENTDEL, QString(), foreignFile, 0);
    EXPECT_EQ(Comments()->FindById(QStringLiteral("foreign")), nullptr);
    EXPECT_FALSE(QFile::exists(MemoFile(QStringLiteral("foreign"))));
}

TEST_F(MainUnitBookmarksTest, ABookmarkWritesItsThumbnailReplacesItsNamesakeAndIsChosenFromASeparateWindow)
{
    TLxReadManualFrame* frame = Open(1);
    ASSERT_NE(frame, nullptr);
    TLxBookmarkTreeView* view = form->frmCLIENT->vewBMARK;
    const QDir pictures(KesGetIOManager()->GetBookmarkFolder(false, true, false, 0));
    QStringList titles;
    form->ShowTreeItemDialog = [&](win::HWND, int Mode, vcl::TCustomTreeView*, QString& Name, QString& Folder) {
        EXPECT_EQ(Mode, 0);
        titles << Name;
        Name = QStringLiteral("Pump seal");
        Folder = QStringLiteral("Pumps");
        return true;
    };
    form->AddBookmark(frame);
    ASSERT_EQ(titles.size(), 1);
    EXPECT_FALSE(titles[0].isEmpty()) << "the dialog offers no title";
    TLxCustomTreeItem* folder = view->FindSiblingItem(QStringLiteral("Pumps"), nullptr, nullptr);
    ASSERT_NE(folder, nullptr);
    auto* first = dynamic_cast<TLxBookmarkTreeItem*>(view->FindSiblingItem(QStringLiteral("Pump seal"), folder, nullptr));
    ASSERT_NE(first, nullptr);
    const QString firstPicture = first->File;
    EXPECT_TRUE(pictures.exists(firstPicture)) << "no thumbnail written";
    EXPECT_FALSE(form->frmCLIENT->HidePreviewMode);

    // The same name in the same folder, from the page's own window: the old bookmark
    // goes with its picture, and the main window's tree chooses the new one.
    TOstTabItem* tab = form->tabPAGE->GetTabs()->GetItem(0);
    form->tabPAGE->MoveLoop = [](win::HWND, const vcl::TPoint&) {};
    ASSERT_TRUE(form->tabPAGE->DragOut(tab, 10));
    ASSERT_NE(dynamic_cast<TKesLXManual000*>(tab->GetDragForm()), nullptr);
    ASSERT_TRUE(frame->SeparateForm && frame->SeparateForm->HandleAllocated()) << "the page is not in its own window";
    form->AddBookmark(frame);
    int named = 0;
    for (TOstCustomTreeItem* it = view->GetCollection()->GetFirstItem(); it; it = it->GetNext())
        named += dynamic_cast<TOstTreeItem*>(it)->Text == QStringLiteral("Pump seal") ? 1 : 0;
    EXPECT_EQ(named, 1);
    EXPECT_FALSE(pictures.exists(firstPicture)) << "the replaced bookmark's picture stays";
    auto* second = dynamic_cast<TLxBookmarkTreeItem*>(view->FindSiblingItem(QStringLiteral("Pump seal"), folder, nullptr));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(pictures.exists(second->File));
    EXPECT_EQ(view->GetSelected(), dynamic_cast<vcl::TTreeNode*>(second->Node));
}

TEST_F(MainUnitBookmarksTest, TheCommentsNoticeReloadsTheOtherViewerAndNotTheSender)
{
    other = NewWindow(60);
    int senderReloads = 0, otherReloads = 0;
    form->RefreshTabMemos = [&] { ++senderReloads; };
    other->RefreshTabMemos = [&] { ++otherReloads; };
    // The sender saves a comment the other window has not seen.
    TLxCommentTreeItem* item = Comments()->AddCommentItem(nullptr, 0x409, false, QStringLiteral("fresh"),
                                                          QStringLiteral("Fresh comment"));
    item->Comment = QStringLiteral("New");
    form->GetReadManager()->SaveCommentTree(form->frmCLIENT->vewCOMMENT);
    ASSERT_EQ(other->frmCLIENT->vewCOMMENT->GetCollection()->FindById(QStringLiteral("fresh")), nullptr);

    form->NotifyCommentsChanged();
    ASSERT_TRUE(WaitUntil([&] { return otherReloads > 0; }, 10000, WaitPump::Messages))
        << "the other viewer did not reload its comments";
    EXPECT_NE(other->frmCLIENT->vewCOMMENT->GetCollection()->FindById(QStringLiteral("fresh")), nullptr);
    vcl::Application->ProcessMessages();
    EXPECT_EQ(senderReloads, 0) << "the sender reloaded on its own notice";
}

} // namespace
