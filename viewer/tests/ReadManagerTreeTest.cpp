// The read manager's tree services: reloads that keep folder states, selection and an
// in-place edit, deletions with their files, the notices to the other viewers, the
// product tree in the user's order, a manual's topics and the chapter page list.

#include "NavPaneFixture.h"

#include "FixtureManual.h"
#include "FolPackage.h"
#include "TestProcess.h"

#include "LxTopicsTreeCollection.h"
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeCollection.h"

#include "OstIOUtl.h"
#include "kesLxLanguages.h"
#include "kesLxMessages.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <map>
#include <vector>

using namespace vcl;

namespace {

// Windows of the viewer's class that record the tree notices they receive.
class ViewerWindows {
public:
    // The window procedure captures this, so the object must stay in place and outlive its
    // windows. It files the wParam of a tree notice under the receiving window and passes other
    // messages on to the default procedure.
    win::HWND Make()
    {
        win::WindowParams params;
        params.className = QStringLiteral("TKesLXReader000");
        params.title = QStringLiteral("viewer");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgLxDbConvResMessage()) {
                notices[m.hwnd].push_back(int(m.wParam));
                return 0;
            }
            return win::DefWindowProc(m);
        };
        const win::HWND w = win::CreateWindow(params);
        windows.push_back(w);
        return w;
    }
    ~ViewerWindows()
    {
        // Destroying a window can still send messages to its procedure, which looks into this
        // object. Doing it in the destructor body means the map and the vector still exist at that
        // moment.
        for (win::HWND w : windows)
            win::DestroyWindow(w);
    }
    // Codes by receiving window, in order of arrival. Looking up a window with operator[] adds an
    // empty list, so a window that got no notice reads as empty instead of failing.
    std::map<win::HWND, std::vector<int>> notices;
    std::vector<win::HWND> windows;
};

class ReadManagerTreeTest : public NavPaneTest {
protected:
    // Adds under parent, or at the top level when parent is null. A bookmark gets the id "P-" plus
    // its text, so "Seal" becomes P-Seal, while a folder gets an empty id.
    TLxBookmarkTreeItem* Bookmark(TLxCustomTreeItem* parent, const char* text, bool folder, const QString& file = {})
    {
        return frame->vewBMARK->GetCollection()->AddBookmarkItem(parent, 0x409, folder, file,
                                                                 folder ? QString() : QStringLiteral("P-") + QLatin1String(text),
                                                                 QLatin1String(text));
    }
};

} // namespace

TEST_F(ReadManagerTreeTest, AUserDataReloadKeepsFoldersSelectionAndAnEdit)
{
    TLxBookmarkTreeView* view = frame->vewBMARK;
    // The bookmark pane has to be on screen, because the test later focuses the view and opens an
    // in-place editor in it. The assertion after this stops the test early if the pane did not
    // appear.
    frame->pnlPRDCT->SetItemIndex(3);
    ASSERT_TRUE(view->Showing());
    TLxBookmarkTreeCollection* tree = view->GetCollection();
    tree->BeginUpdate(false);
    TLxBookmarkTreeItem* pumps = Bookmark(nullptr, "Pumps", true);
    TLxBookmarkTreeItem* seal = Bookmark(pumps, "Seal", false);
    TLxBookmarkTreeItem* valves = Bookmark(nullptr, "Valves", true);
    Bookmark(valves, "Body", false);
    // One folder is opened and the other left closed, so that the reload has two different states
    // to bring back.
    pumps->Expanded = true;
    tree->EndUpdate();
    // This save creates the shared file that the second view loads below. Without it the items and
    // their ids would exist in this tree alone, and the reload would have nothing to match them
    // against.
    ASSERT_TRUE(manager->SaveBookmarkTree(view));
    // The id is copied now because the reload replaces the items. Afterwards the old seal pointer
    // is compared as an address and no longer dereferenced.
    const QString sealId = seal->GetItemId();

    // Another viewer adds a bookmark and saves the shared file.
    {
        // A second view with its own collection stands in for the other viewer. It loads and saves
        // through the same selection as the manager, so this view's tree does not know "Motors"
        // until it reloads.
        TLxBookmarkTreeView other(form.get());
        ASSERT_TRUE(other.LoadFromFile(manager->GetSelection()));
        other.GetCollection()->AddBookmarkItem(nullptr, 0x409, false, QString(), QStringLiteral("P-9"),
                                               QStringLiteral("Motors"));
        ASSERT_TRUE(other.SaveToFile(manager->GetSelection()));
    }

    // The user is renaming "Seal" when the notice comes.
    view->SetSelected(NodeOf(seal));
    ASSERT_TRUE(view->SetFocus());
    ASSERT_TRUE(view->BeginEditSelected(false));
    ASSERT_TRUE(view->IsEditing());
    // With false the tree is not saved first. Saving here would write a tree without "Motors" over
    // the file that the other view has just written.
    manager->ReloadBookmarkTree(view, false);

    // In the outline a folder ends with a slash and a child is indented by one space. "Motors"
    // stands last and unindented, since it was added at the top level after the two folders.
    EXPECT_EQ(Outline(tree), (QStringList{QStringLiteral("Pumps/"), QStringLiteral(" Seal"), QStringLiteral("Valves/"),
                                          QStringLiteral(" Body"), QStringLiteral("Motors")}));
    auto* newPumps = dynamic_cast<TOstTreeItem*>(tree->GetItem(0));
    auto* newValves = dynamic_cast<TOstTreeItem*>(tree->GetItem(1));
    ASSERT_TRUE(newPumps && newValves);
    // Expecting one folder open and one closed rules out a reload that simply expands or collapses
    // everything.
    EXPECT_TRUE(NodeOf(newPumps)->GetExpanded());
    EXPECT_FALSE(NodeOf(newValves)->GetExpanded());
    TLxCustomTreeItem* newSeal = tree->FindItemById(sealId);
    ASSERT_NE(newSeal, nullptr);
    EXPECT_NE(newSeal, seal); // a new item, found by its id
    EXPECT_EQ(view->GetSelected(), NodeOf(newSeal));
    // The editor need not be open when the reload returns. The test therefore keeps pumping
    // messages for up to three seconds before it looks at which node is being edited.
    ASSERT_TRUE(WaitUntil([&] { return view->IsEditing(); }, 3000, WaitPump::Messages));
    EXPECT_EQ(view->GetEditingNode(), NodeOf(newSeal));
    // The edit is ended here so that the second reload starts from a plain selection, without an
    // editor to restore.
    view->EndEditing(true);

    // Without an edit under way, none is started.
    view->SetSelected(NodeOf(tree->FindItemById(sealId)));
    manager->ReloadBookmarkTree(view, false);
    EXPECT_EQ(view->GetSelected(), NodeOf(tree->FindItemById(sealId)));
    // A restarted edit could arrive late through the message queue, so a single immediate look
    // would prove little. The test gives it 300 ms to appear and expects the wait to run out.
    EXPECT_FALSE(WaitUntil([&] { return view->IsEditing(); }, 300, WaitPump::Messages));
}

TEST_F(ReadManagerTreeTest, SaveFirstKeepsWhatTheTreeHeldBeforeReloading)
{
    struct Case {
        const char* kind;
        std::function<void(bool)> reload;
        // The common base of both views, which lets one loop create folders and read the outline
        // whatever kind of item the tree holds.
        TLxCustomEditorTreeView* view;
    };
    // The frame's own panes are used for the comments, but the check lists need a view of their
    // own, placed on the form.
    TLxCheckListTreeView lists(form.get());
    lists.SetParent(form.get());
    const Case cases[] = {
        {"comments", [&](bool first) { manager->ReloadCommentTree(frame->vewCOMMENT, first); }, frame->vewCOMMENT},
        {"check lists", [&](bool first) { manager->ReloadCheckListTree(&lists, first); }, &lists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.view->CreateFolderItem(nullptr, 0x409, QStringLiteral("Kept"));
        // The new folder exists in memory alone at this point. Saving first puts it into the file,
        // so the reload finds it there; without the save it would be gone.
        c.reload(true);
        EXPECT_EQ(Outline(c.view->GetItemsModel()), QStringList{QStringLiteral("Kept/")});
        c.view->CreateFolderItem(nullptr, 0x409, QStringLiteral("Dropped"));
        // Here the save is skipped, so the file still holds just "Kept" and the reload discards
        // "Dropped". The two steps together show that the flag decides, not the reload itself.
        c.reload(false);
        EXPECT_EQ(Outline(c.view->GetItemsModel()), QStringList{QStringLiteral("Kept/")});
    }
}

TEST_F(ReadManagerTreeTest, DeletesTakeChildrenAndFilesAndReportEachItem)
{
    TLxBookmarkTreeView* view = frame->vewBMARK;
    frame->pnlPRDCT->SetItemIndex(3);
    std::vector<std::pair<QString, TLxReferAsyncTaskCommand>> reported;
    // The handler stores a copy of the text and not the item pointer, because the reported item is
    // being deleted and is looked at long after the call.
    view->OnModified = [&](TObject*, TLxCustomTreeItem* t, TLxCustomTreeItem*, TLxCustomTreeItem*,
                           TLxReferAsyncTaskCommand c) { reported.emplace_back(t->Text, c); };
    const QString folder = BookmarkFolder();
    WriteFile(folder + QStringLiteral("BM-1.bmp"));
    WriteFile(folder + QStringLiteral("BM-2.bmp"));
    WriteFile(folder + QStringLiteral("stray.bmp"));
    WriteFile(folder + QStringLiteral("keep.txt"));
    // A bookmark of another PC whose picture names a file outside the folder.
    const QString outside = Root() + QStringLiteral("/outside.bmp");
    WriteFile(outside);
    const QString file = io->GetBookmarkFileName(false, 0);
    // The file is written by hand to get a picture name that climbs two folders up, together with
    // a known set of ids. Seal and Evil are children of Pumps, and Valve stands beside it at the
    // top level.
    WriteFile(file, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark fid=\"F\">\r\n"
                    "<item name=\"Pumps\" iid=\"BM-A\" lang=\"0409\" fdr=\"1\" id=\"\" file=\"\">\r\n"
                    "<item name=\"Seal\" iid=\"BM-B\" lang=\"0409\" fdr=\"0\" id=\"P1\" file=\"BM-1.bmp\" />\r\n"
                    "<item name=\"Evil\" iid=\"BM-C\" lang=\"0409\" fdr=\"0\" id=\"P2\" file=\"../../outside.bmp\" />\r\n"
                    "</item>\r\n"
                    "<item name=\"Valve\" iid=\"BM-D\" lang=\"0409\" fdr=\"0\" id=\"P3\" file=\"BM-2.bmp\" />\r\n"
                    "</bookmark>\r\n");
    // The view is still empty, so it must not be saved first: that would replace the file just
    // written.
    manager->ReloadBookmarkTree(view, false);
    // Pumps, Seal, Evil and Valve make four lines. If the file were not read in full, the checks
    // for deleted and surviving files below would mean nothing.
    ASSERT_EQ(Outline(view->GetCollection()).size(), 4);

    // The folder goes with its children; only the children's own pictures are deleted.
    view->SetSelected(NodeOf(dynamic_cast<TOstTreeItem*>(view->GetCollection()->GetItem(0))));
    // With false the command works on the selection, here the Pumps folder. BM-2.bmp has to
    // survive this step because Valve, which was not selected, still refers to it.
    manager->DeleteBookmarks(view, false);
    EXPECT_EQ(Outline(view->GetCollection()), QStringList{QStringLiteral("Valve")});
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("BM-1.bmp")));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("BM-2.bmp")));
    // Three reports: Seal, Evil and Pumps. Evil is reported as deleted like the others although
    // the file it names is left alone.
    ASSERT_EQ(reported.size(), 3u);
    for (const auto& r : reported)
        EXPECT_EQ(r.second, ratcDEL);
    EXPECT_EQ(reported.back().first, QStringLiteral("Pumps")); // children first, the folder last
    // The file holds what is left.
    TLxBookmarkTreeView reread(form.get());
    // Reading into a fresh view tests the file itself. The manager's view would show the right
    // tree even if the deletion had never been saved.
    reread.LoadFromFile(manager->GetSelection());
    EXPECT_EQ(Outline(reread.GetCollection()), QStringList{QStringLiteral("Valve")});

    // Everything, and the leftover pictures with it; other files stay.
    manager->DeleteBookmarks(view, true);
    // With true the selection no longer matters and the tree ends up empty. BM-2.bmp belonged to
    // Valve, whereas stray.bmp was named by no bookmark and goes in the clean-up.
    EXPECT_EQ(view->GetCollection()->GetTotalCount(), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("BM-2.bmp")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("stray.bmp")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("keep.txt")));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(ReadManagerTreeTest, CommentsAndCheckListsDeleteTheirOwnFiles)
{
    TLxCommentTreeView* comments = frame->vewCOMMENT;
    TLxCommentTreeCollection* tree = comments->GetCollection();
    tree->BeginUpdate(false);
    tree->AddCommentItem(nullptr, 0x409, false, QStringLiteral("M-1"), QStringLiteral("first"));
    // Two comments whose ids differ in case alone. Deleting "M-2" has to find both, whichever
    // spelling each was stored with.
    tree->AddCommentItem(nullptr, 0x409, false, QStringLiteral("m-2"), QStringLiteral("second"));
    tree->AddCommentItem(nullptr, 0x409, false, QStringLiteral("M-2"), QStringLiteral("twin"));
    tree->EndUpdate();
    const QString memos = MemoFolder();
    for (const char* name : {"M-1.memo", "m-2.memo", "M-9.memo"})
        WriteFile(memos + QLatin1String(name));

    // By id, ignoring case: both comments of M-2 go, no leftover clean-up.
    manager->DeleteCommentById(comments, QStringLiteral("M-2"));
    EXPECT_EQ(Outline(tree), QStringList{QStringLiteral("first")});
    EXPECT_TRUE(QFile::exists(memos + QStringLiteral("M-9.memo")));
    // An empty id must match nothing. The one remaining comment, "first", stays, so the count is
    // still 1.
    manager->DeleteCommentById(comments, QString());
    EXPECT_EQ(tree->GetTotalCount(), 1);
    // All: stray memo files too.
    manager->DeleteComments(comments, true);
    // M-1.memo belonged to the last comment, but M-9.memo never had one. An empty folder listing
    // therefore shows that the clean-up went beyond the files the tree knew.
    EXPECT_EQ(tree->GetTotalCount(), 0);
    EXPECT_TRUE(QDir(memos).entryList({QStringLiteral("*.memo")}, QDir::Files).isEmpty());

    TLxCheckListTreeView lists(form.get());
    lists.SetParent(form.get());
    lists.GetCollection()->AddCheckListItem(nullptr, 0x409, false, QStringLiteral("CLP-1.xml"), QStringLiteral("A"));
    const QString folder = CheckListFolder();
    for (const char* name : {"CLP-1.xml", "CLP-7.xml", "other.xml"})
        WriteFile(folder + QLatin1String(name));
    // CLP-1.xml goes with its item, and CLP-7.xml goes without having one. The file other.xml
    // shows that the clean-up picks by name and does not empty the folder.
    manager->DeleteCheckLists(&lists, true);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("CLP-1.xml")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("CLP-7.xml")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("other.xml")));

    // One item: a folder deletes no file; the caller saves.
    TLxCheckListTreeItem* item = lists.GetCollection()->AddCheckListItem(nullptr, 0x409, false,
                                                                         QStringLiteral("other.xml"), QStringLiteral("B"));
    // The clean-up above spared other.xml, but now an item names it. Deleting that item takes the
    // file, so here the item's own file name decides and not the pattern.
    manager->DeleteCheckListItem(item, true);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("other.xml")));
    // Without an item the call just has to return. No expectation follows it, so this step can
    // fail only by crashing.
    manager->DeleteCheckListItem(nullptr, true);
}

TEST_F(ReadManagerTreeTest, EverySaveTellsTheOtherViewersWhichTreeChanged)
{
    ViewerWindows viewers;
    const win::HWND own = viewers.Make();
    const win::HWND other = viewers.Make();
    // Both windows have the same class, so the manager can tell them apart only by this handle. It
    // must be set before the first save, or the viewer's own window could be notified too.
    manager->SetMainWindow(own);
    TLxCheckListTreeView lists(form.get());
    lists.SetParent(form.get());
    struct Case {
        const char* what;
        std::function<bool()> save;
        int code;
    };
    // Each tree has its own code, which tells the receiver what to reload. The number stands as a
    // literal here, so a changed code on the sending side fails the test.
    const Case cases[] = {
        {"document list", [&] { return manager->SaveDocumentTree(frame->vewPRODUCT->GetTreeView(0), 0); }, 21},
        {"bookmarks", [&] { return manager->SaveBookmarkTree(frame->vewBMARK); }, 24},
        {"check lists", [&] { return manager->SaveCheckListTree(&lists); }, 25},
        {"comments", [&] { return manager->SaveCommentTree(frame->vewCOMMENT); }, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Notices of the previous case are dropped, so that the wait below cannot be satisfied by
        // an old one.
        viewers.notices.clear();
        c.save();
        // The notice reaches the window procedure through the message loop, so the test has to
        // pump messages until the other window has recorded something.
        ASSERT_TRUE(WaitUntil([&] { return !viewers.notices[other].empty(); }, 2000, WaitPump::Messages));
        EXPECT_EQ(viewers.notices[other], std::vector<int>{c.code});
        EXPECT_TRUE(viewers.notices[own].empty());
    }
}

namespace {

// Adds an index database with three manuals to the tree fixture: one product, Pumps, with a
// series, a model and a type for each manual. The tests derived from it look these names up in the
// trees.
class ProductTreeTest : public ReadManagerTreeTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the code below uses the manager, the file name
        // service and the frame it prepares.
        ReadManagerTreeTest::SetUp();
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        // Kinds 0 to 5 get the names "Class 0" to "Class 5". A kind for which the manager returns
        // no collection is skipped.
        for (int kind = 0; kind < 6; ++kind)
            if (TLxLanguageDocClassNameCollection* names = manager->GetDocClassNames(kind))
                names->AddName(fixture::LangEnglish, QStringLiteral("Class %1").arg(kind));
        fixture::IndexLibrary library;
        int id = 1;
        for (const char* model : {"FV100", "FV200", "FV300"}) {
            fixture::IndexManual m;
            m.Id = id++;
            m.Model = QLatin1String(model);
            m.Title = m.Model + QStringLiteral(" Manual");
            m.DocClass = 0;
            m.Display = QStringLiteral("N-") + m.Model;
            // The id has already been advanced here, so the dates run one ahead of the ids: FV100
            // has id 1 and 20240103, FV200 has id 2 and 20240104, FV300 has id 3 and 20240105.
            m.Made = 20240101 + id;
            fixture::IndexCategory c;
            c.Product = QStringLiteral("Pumps");
            // The first three characters name the series, so FV100 becomes "Series FV1". The three
            // models thus land in three different series, which gives the tests something to
            // reorder.
            c.Series = QStringLiteral("Series ") + m.Model.left(3);
            c.Model = m.Model;
            c.Type = m.Model + QStringLiteral("-T");
            m.Categories = {c};
            library.Manuals << m;
        }
        const QString file = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QString error;
        ASSERT_TRUE(fixture::WriteIndexDatabase(file, library, &error)) << error.toStdString();
        bool a = false, b = false;
        // The trees are loaded after the database is written, since they are filled from it. The
        // two flags receive results that this fixture does not use.
        frame->LoadProductTrees(1, QString(), QString(), a, b);
    }
    // Lists the texts in the order GetNext walks the tree, a parent before its children, without
    // marking levels. Items that are not of the expected type are left out.
    static QStringList Texts(TOstTreeItems* tree)
    {
        QStringList out;
        for (TOstCustomTreeItem* it = tree->GetFirstItem(); it; it = it->GetNext())
            if (auto* item = dynamic_cast<TOstTreeItem*>(it))
                out << item->Text;
        return out;
    }
};

} // namespace

TEST_F(ProductTreeTest, TheProductTreeComesBackInTheUsersOrderWithItsFolderStates)
{
    TLxProductTreeView* tree = frame->vewPRODUCT->GetTreeView(0);
    // Valid is set beforehand so that the 0 expected below can come from nothing but the reload,
    // which has to clear it.
    manager->GetCheckedModelTypes()->Valid = 1;
    manager->ReloadDocumentTree(tree, 0, true, fixture::LangEnglish);
    EXPECT_EQ(manager->GetCheckedModelTypes()->Valid, 0);
    EXPECT_EQ(manager->GetAllManuals()->GetCount(), 3);
    TLxDocumentTreeCollection* items = tree->GetCollection();
    const QStringList first = Texts(items);
    ASSERT_TRUE(first.contains(QStringLiteral("FV100"))) << first.join(u',').toStdString();

    // The user moves the last series to the front and opens a series.
    TLxDocumentTreeItem* pumps = nullptr;
    // The search runs through the whole tree because the product does not stand at the top level.
    // It stops at the first item with that text.
    for (TOstCustomTreeItem* it = items->GetFirstItem(); it && !pumps; it = it->GetNext())
        if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it); d && d->Text == QStringLiteral("Pumps"))
            pumps = d;
    ASSERT_NE(pumps, nullptr);
    // One child for each series. The move below addresses child 2 directly, so a smaller count
    // must end the test here.
    ASSERT_EQ(pumps->GetCount(), 3) << Outline(items).join(u'|').toStdString();
    items->BeginUpdate(true);
    // The series order changes from FV1, FV2, FV3 to FV3, FV1, FV2.
    pumps->GetChild(2)->MoveTo(pumps->GetChild(0), 4);
    items->EndUpdate();
    ASSERT_NE(NodeOf(pumps), nullptr);
    NodeOf(pumps)->Expand(false);
    // The text is remembered rather than the item, because the tree is searched afresh after the
    // reload and old pointers are not used again.
    const QString moved = dynamic_cast<TOstTreeItem*>(pumps->GetChild(0))->Text;
    ASSERT_TRUE(manager->SaveDocumentTree(tree, 0));

    manager->ReloadDocumentTree(tree, 0, false, fixture::LangEnglish);
    TLxDocumentTreeItem* again = nullptr;
    for (TOstCustomTreeItem* it = items->GetFirstItem(); it && !again; it = it->GetNext())
        if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it); d && d->Text == QStringLiteral("Pumps"))
            again = d;
    ASSERT_NE(again, nullptr);
    // The index database was not touched and still holds FV100 first, so finding the moved series
    // in front means that the user's order was put back over the index order.
    EXPECT_EQ(dynamic_cast<TOstTreeItem*>(again->GetChild(0))->Text, moved);
    ASSERT_NE(NodeOf(again), nullptr);
    EXPECT_TRUE(NodeOf(again)->GetExpanded());

    // The type and number trees fill from the same index.
    manager->ReloadTypeTree(frame->vewTYPES->GetTreeView(0), 0);
    // FV200-T is the type that the fixture wrote for the second manual, so finding it shows that
    // the tree was filled from that database.
    EXPECT_TRUE(Texts(frame->vewTYPES->GetTreeView(0)->GetCollection()).contains(QStringLiteral("FV200-T")))
        << Outline(frame->vewTYPES->GetTreeView(0)->GetCollection()).join(u'|').toStdString();
    manager->ReloadNumberTree(frame->vewDOCUMENTS);
    EXPECT_GT(frame->vewDOCUMENTS->GetCollection()->GetTotalCount(), 0);
}

TEST_F(ReadManagerTreeTest, TheChapterPageListHoldsOnePageOnceAndNothingForAnotherModel)
{
    TLxTopicsTreeView view(form.get());
    view.SetParent(form.get());
    TLxTopicsTreeCollection* topics = view.GetCollection();
    topics->BeginUpdate(false);
    TLxTopicsTreeItem* top = topics->AddTopicItem(nullptr, 0x409, nullptr, lxtkTOP, 1, QStringLiteral("FV100_A/text/p0.html"),
                                                  QStringLiteral("FV100"), QStringLiteral("FV100 Manual"), 0);
    // This entry and "Second step" point to the same page, p1.html, and differ in the fragment
    // alone. The list is expected to hold that page once, under the title of the entry that comes
    // first.
    TLxTopicsTreeItem* wiring = topics->AddTopicItem(top, 0x409, nullptr, lxtkENTRY, 2,
                                                     QStringLiteral("FV100_A/text/p1.html#a"), QStringLiteral("FV100-1"),
                                                     QStringLiteral("Wiring"), 0);
    topics->AddTopicItem(wiring, 0x409, nullptr, lxtkENTRY, 3, QStringLiteral("FV100_A/text/p1.html#b"),
                         QStringLiteral("FV100-1.2"), QStringLiteral("Second step"), 0);
    topics->AddTopicItem(wiring, 0x409, nullptr, lxtkENTRY, 4, QStringLiteral("FV100_A/text/p3.html"),
                         QStringLiteral("FV100-1.3"), QStringLiteral("Third step"), 0);
    topics->AddTopicItem(nullptr, 0x409, nullptr, lxtkTOP, 5, QStringLiteral("FV200_A/text/p0.html"),
                         QStringLiteral("FV200"), QStringLiteral("FV200 Guide"), 0);
    topics->EndUpdate();
    view.FullExpand();

    QString file;
    // The model is given in lower case while the topics say FV100. The match ignores case, but the
    // file name keeps the caller's spelling, hence the "fv100_" below.
    ASSERT_TRUE(manager->WriteChapterPageList(QStringLiteral("fv100"), &view, file));
    EXPECT_TRUE(file.startsWith(io->GetPrintTempFolder() + QStringLiteral("fv100_")));
    EXPECT_TRUE(file.endsWith(QStringLiteral("_1.dat")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A line is the page without its fragment, a tab and the title path. The manual's title stands
    // alone on its own page and is left out of the paths below it, as in "Wiring > Third step".
    // "Second step" is missing as a repeat of p1.html, and FV200 as another model.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                      "FV100_A/text/p0.html\tFV100 Manual\r\n"
                                      "FV100_A/text/p1.html\tWiring\r\n"
                                      "FV100_A/text/p3.html\tWiring > Third step\r\n"));
    f.close();
    // A second list of the same second gets the next number.
    QString second;
    ASSERT_TRUE(manager->WriteChapterPageList(QStringLiteral("FV100"), &view, second));
    // The names must differ whether or not the clock has moved on between the two calls.
    EXPECT_NE(second, file);

    // Filled in advance so that the empty string expected afterwards shows that a failed call
    // clears the name.
    QString none = QStringLiteral("x");
    EXPECT_FALSE(manager->WriteChapterPageList(QStringLiteral("FV900"), &view, none));
    EXPECT_TRUE(none.isEmpty());
    // A model that is no manual name never becomes part of a path.
    topics->BeginUpdate(false);
    // This topic gives ".." something to match. The refusal below then has to come from the name
    // itself and not from a lack of pages.
    topics->AddTopicItem(nullptr, 0x409, nullptr, lxtkTOP, 9, QStringLiteral("../x/text/p0.html"), QStringLiteral("X"),
                         QStringLiteral("Odd"), 0);
    topics->EndUpdate();
    EXPECT_FALSE(manager->WriteChapterPageList(QStringLiteral(".."), &view, none));
    EXPECT_TRUE(none.isEmpty());
    // The two lists that succeeded are the only files in the folder, so neither refused call left
    // one behind.
    EXPECT_EQ(QDir(io->GetPrintTempFolder()).entryList(QDir::Files).size(), 2);
}

TEST_F(ProductTreeTest, AnotherViewerReloadsExactlyTheTreeThatWasSaved)
{
    ViewerWindows viewers;
    const win::HWND own = viewers.Make();
    manager->SetMainWindow(own);
    TestProcess peer;
    // The second viewer runs as a process of its own. The test waits for "ready" before it sends
    // "load", and for "loaded" before the first save, so the peer already has its trees when a
    // notice arrives.
    ASSERT_TRUE(peer.Start(QStringLiteral("navpeer")));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("ready")).isEmpty());
    peer.SendLine(QStringLiteral("load"));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("loaded")).isEmpty());

    TLxCheckListTreeView lists(form.get());
    lists.SetParent(form.get());
    TLxProductTreeView* products = frame->vewPRODUCT->GetTreeView(0);
    manager->ReloadDocumentTree(products, 0, true, fixture::LangEnglish);
    struct Case {
        const char* what;
        std::function<void()> change;
        // The complete line the peer should print. It stays empty for the product order, where the
        // line carries the whole tree and is compared piece by piece.
        QString notice;
    };
    const Case cases[] = {
        {"bookmarks",
         [&] {
             frame->vewBMARK->GetCollection()->AddBookmarkItem(nullptr, 0x409, false, QString(), QStringLiteral("P1"),
                                                               QStringLiteral("Seal"));
             manager->SaveBookmarkTree(frame->vewBMARK);
         },
         QStringLiteral("notice 24 bookmarks Seal")},
        {"comments",
         [&] {
             frame->vewCOMMENT->GetCollection()->AddCommentItem(nullptr, 0x409, true, QString(), QStringLiteral("Notes"));
             manager->SaveCommentTree(frame->vewCOMMENT);
         },
         QStringLiteral("notice 26 comments Notes")},
        {"check lists",
         [&] {
             lists.GetCollection()->AddCheckListItem(nullptr, 0x409, false, QStringLiteral("CLP-1.xml"),
                                                     QStringLiteral("Weekly"));
             manager->SaveCheckListTree(&lists);
         },
         QStringLiteral("notice 25 checklists Weekly")},
        {"product order",
         [&] {
             // The last series of "Pumps" moved to the front.
             TOstCustomTreeItem* pumps = products->GetCollection()->GetFirstItem()->GetFirstChild();
             products->GetCollection()->BeginUpdate(true);
             // Puts the series of FV300 first, as a user would by dragging it. The save after it
             // is what sends the notice.
             pumps->GetLastChild()->MoveTo(pumps->GetFirstChild(), 4);
             products->GetCollection()->EndUpdate();
             manager->SaveDocumentTree(products, 0);
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Remembers how many lines the peer had printed, so that the count at the end covers this
        // case alone.
        const qsizetype before = peer.Lines().size();
        c.change();
        const QString notice = peer.WaitForLine(QStringLiteral("notice"));
        if (c.notice.isEmpty()) {
            ASSERT_TRUE(notice.startsWith(QStringLiteral("notice 21 products "))) << notice.toStdString();
            // The prefix "notice 21 products " is 19 characters long; what follows is the peer's
            // tree as texts joined by bars.
            const QStringList theirs = notice.mid(19).split(u'|');
            EXPECT_EQ(theirs, Texts(products->GetCollection()));
            // Entry 0 is the top item, entry 1 is Pumps and entry 2 its first series. Comparing
            // the two trees alone would also pass if neither had been reordered.
            EXPECT_EQ(theirs.value(2), QStringLiteral("Series FV3"));
        } else {
            EXPECT_EQ(notice, c.notice);
        }
        // Exactly one notice, and nothing for this viewer's own window.
        peer.SendLine(QStringLiteral("PING"));
        ASSERT_FALSE(peer.WaitForLine(QStringLiteral("PONG")).isEmpty());
        int notices = 0;
        for (qsizetype i = before; i < peer.Lines().size(); ++i)
            notices += peer.Lines().at(i).startsWith(QStringLiteral("notice")) ? 1 : 0;
        EXPECT_EQ(notices, 1);
        EXPECT_FALSE(WaitUntil([&] { return !viewers.notices[own].empty(); }, 100, WaitPump::Messages));
    }
}

TEST_F(ProductTreeTest, AManualsTopicsFillTheContentsAndTheFourIndexTrees)
{
    // Writes the topics database of one manual. For FV100_A that is a top entry with the id FV100,
    // an entry "Wiring" below it with the id FV100-1, and a letter group K with one keyword for
    // each of the filters 1 and 3.
    auto writeTopics = [&](const QString& key, const QString& title) {
        fixture::Manual m;
        m.Key = key;
        m.Title = title;
        fixture::TocRow root;
        root.Level = 1;
        root.Text = title;
        root.NavId = key.left(5);
        root.Murl = QStringLiteral("text/p0000.html");
        // Copied from the top entry, so whatever is not overwritten below stays the same for both
        // rows.
        fixture::TocRow step = root;
        step.Level = 2;
        step.Text = QStringLiteral("Wiring");
        step.NavId = key.left(5) + QStringLiteral("-1");
        step.Murl = QStringLiteral("text/p0001.html");
        m.Tocs = {root, step};
        for (int filter : {1, 3}) {
            fixture::IndexRow heading;
            heading.Level = 1;
            heading.Text = QStringLiteral("K");
            heading.Filter = filter;
            fixture::IndexRow row;
            row.Level = 2;
            row.Text = QStringLiteral("keyword %1 ").arg(filter) + key;
            row.NavId = step.NavId;
            row.Filter = filter;
            m.Indices << heading << row;
        }
        // The name is built from the key, as in FV100_A-T.osql, and placed in the manual's
        // subfolder. The load further down passes just FV100 and must find it there.
        const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                             + TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-T.osql"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QString error;
        ASSERT_TRUE(fixture::WriteTopicsDatabase(file, m, &error)) << error.toStdString();
    };
    writeTopics(QStringLiteral("FV100_A"), QStringLiteral("FV100 Manual"));
    writeTopics(QStringLiteral("FV200_A"), QStringLiteral("FV200 Manual"));
    TLxTopicsTreeView tocs(form.get());
    tocs.SetParent(form.get());
    TLxIndicesTreeViewArray indices(form.get());
    indices.SetParentPanel(form.get(), 1);

    // By key: one manual, its entries under its own top item.
    manager->LoadManualTopics(QStringLiteral("FV100"), manager->GetSelection(), &indices, &tocs, nullptr);
    EXPECT_EQ(Texts(tocs.GetCollection()), (QStringList{QStringLiteral("FV100 Manual"), QStringLiteral("Wiring")}));
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i)
        counts.push_back(indices.GetView(i)->GetCollection()->GetTotalCount());
    // Filter 1 fills the first tree and filter 3 the third, each with the group K and one keyword.
    // The second and fourth stay empty because no row has their filter.
    EXPECT_EQ(counts, (std::vector<int>{2, 0, 2, 0})); // the letter group and its keyword

    // Joined manuals replace what was there, one after the other.
    TLxCategoryTypeInfo joined;
    // The ids 1 and 2 are FV100 and FV200 in the fixture's index. The key passed below is FV300,
    // which has no topics database, so the entries can come only from the joined ids.
    joined.GetJoinManualIDs()->Add(1);
    joined.GetJoinManualIDs()->Add(2);
    manager->LoadManualTopics(QStringLiteral("FV300"), manager->GetSelection(), &indices, &tocs, &joined);
    const QStringList both = Texts(tocs.GetCollection());
    EXPECT_TRUE(both.contains(QStringLiteral("FV100 Manual")) && both.contains(QStringLiteral("FV200 Manual")))
        << both.join(u'|').toStdString();
    // One "Wiring" for each joined manual. Had the FV100 entries of the first load been kept,
    // there would be three.
    EXPECT_EQ(both.count(QStringLiteral("Wiring")), 2);
    EXPECT_EQ(indices.GetView(0)->GetCollection()->GetTotalCount(), 3); // one group, both keywords

    // A manual without its topics database leaves the trees empty.
    manager->LoadManualTopics(QStringLiteral("FV300"), manager->GetSelection(), &indices, &tocs, nullptr);
    // The trees still held the joined manuals before this call, so zero shows that they are
    // cleared even when nothing can be loaded in their place.
    EXPECT_EQ(tocs.GetCollection()->GetTotalCount(), 0);
    EXPECT_EQ(indices.GetView(0)->GetCollection()->GetTotalCount(), 0);
}

TEST_F(ProductTreeTest, ASampleManualsContentsStandUnderItsOwnEntry)
{
    // The sample library's plain manuals (pages without levels of their own) as makefol
    // writes their topics: the manual's entry on top, every page below it, in order.
    const folpack::Package sample = folpack::SampleManuals().at(0);
    // With a single page the comparison of the order at the end would prove nothing.
    ASSERT_GE(sample.Pages.size(), 2);
    // The sample is stored under the name of FV100's topics database, so that loading by that key
    // picks it up.
    const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                         + TLxFovIOManager::GetManualSubPath(QStringLiteral("FV100_A-T.osql"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QString error;
    ASSERT_TRUE(folpack::WriteSearchDatabases(sample, file, ScratchFolder() + QStringLiteral("/find.osql"), &error))
        << error.toStdString();
    TLxTopicsTreeView tocs(form.get());
    tocs.SetParent(form.get());
    // The index trees are passed as null here, so the contents tree is filled on its own.
    manager->LoadManualTopics(QStringLiteral("FV100"), manager->GetSelection(), nullptr, &tocs, nullptr);

    QStringList tops;
    QStringList pages;
    TOstCustomTreeItem* first = tocs.GetCollection()->GetFirstItem();
    ASSERT_NE(first, nullptr);
    // Items deeper than the first one count as pages, the others as top entries. A page that
    // landed beside the manual's entry would therefore make the number of tops greater than one.
    for (TOstCustomTreeItem* it = first; it; it = it->GetNext()) {
        auto* item = dynamic_cast<TLxTopicsTreeItem*>(it);
        ASSERT_NE(item, nullptr);
        (item->GetLevel() > first->GetLevel() ? pages : tops) << item->Text;
    }
    QStringList titles;
    for (const folpack::Page& page : sample.Pages)
        titles << page.Title;
    ASSERT_EQ(tops.size(), 1) << tops.join(u'|').toStdString();
    EXPECT_TRUE(tops[0].contains(QStringLiteral("FV100 Manual"))) << tops[0].toStdString();
    // Compares the complete lists, so a missing, repeated or misplaced page fails here.
    EXPECT_EQ(pages, titles);
}
