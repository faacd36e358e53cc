// The navigation pane: its tabs, keys, menus, drag rules, the work pane that follows the
// docked trees, the language check of the documents tree and its stored state.

#include "NavPaneFixture.h"

#include "LxTopicsTreeView.h"
#include "LxUserDataTreeCollection.h"

#include "OstRegUtl.h"

#include "VclMessages.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

#include <functional>
#include <map>
#include <vector>

using namespace vcl;

namespace {

// One firing of OnMenuClick as the tests compare it. Node is a borrowed pointer and is compared by
// address, so it means something only while the tree keeps that node.
struct MenuClick {
    TLxReadClientMenus Kind;
    TLxTreeNode* Node;
    bool NewTab;
};

// Hooks recorders onto the frame's events, so a test acts on the pane and then reads what was
// fired. The lists grow through the whole test; a test that counts the events of a single command
// clears the list just before it.
class ReadClientFrameTest : public NavPaneTest {
protected:
    void SetUp() override
    {
        // Comes first because the lines below already use frame, which belongs to the base
        // fixture.
        NavPaneTest::SetUp();
        // Mode and string are pushed together, so equal indices in modes and navis belong to the
        // same call and the two back() values can be read as a pair.
        frame->OnMainAction = [this](TObject*, TLxMainActionMode m, const QString& n, const QString&, std::uint32_t) {
            modes.push_back(m);
            navis.push_back(n);
        };
        frame->OnMenuClick = [this](TObject*, TLxReadClientMenus k, TLxTreeNode* n, bool t) {
            clicks.push_back({k, n, t});
        };
        frame->OnToolbarUpdate = [this](TObject*) { ++toolbar; };
        // Standard and user documents in one language.
        bool productChanged = false, typesChanged = false;
        // The two flags serve as arguments only; no test looks at them.
        frame->LoadProductTrees(3, QString(), QString(), productChanged, typesChanged);
        frame->OnItemClick = [this](TObject*, TLxTreeViewTypeKind, TLxCustomTreeItem* i, TObject*,
                                    TLxTreeItemSourceAction s, bool n) { opened.push_back({i, s, n}); };
    }

    // A class > product > model leaf in a document tree.
    TLxDocumentTreeItem* FillDocuments(TLxCustomDocumentTreeView* tree, int manualId)
    {
        // Builds the branch inside one update and closes it before returning, since callers ask
        // NodeOf for the returned leaf at once. The leaf is FV100; its parent is Pumps and its
        // grandparent Class 0, and tests climb to them through GetParent.
        TLxDocumentTreeCollection* items = tree->GetCollection();
        items->BeginUpdate(false);
        TLxDocumentTreeItem* top = items->AddDocumentItem(nullptr, 0x409, QStringLiteral("Class 0"), 0, 0, 0,
                                                          QStringLiteral("Class 0"), 0);
        TLxDocumentTreeItem* product = items->AddDocumentItem(top, 0x409, QStringLiteral("Pumps"), 0, 0, 1,
                                                              QStringLiteral("Pumps"), 0);
        TLxDocumentTreeItem* leaf = items->AddDocumentItem(product, 0x409, QStringLiteral("FV100"), 0, 0, 7,
                                                           QStringLiteral("FV100"), 0);
        // The second child of Pumps, which the drag test fetches with GetChild(1). It gets no
        // manual, whatever manualId is.
        items->AddDocumentItem(product, 0x409, QStringLiteral("FV200"), 0, 0, 7, QStringLiteral("FV200"), 0);
        // With 0 the leaf stays without a manual, which is how a test gets a node that offers
        // nothing to open.
        if (manualId > 0)
            leaf->GetTypeInfo()->GetManualIDs()->Add(manualId);
        top->Expanded = true;
        product->Expanded = true;
        items->EndUpdate();
        return leaf;
    }

    // What the menu shows when it pops up: the visible items and the enabled ones.
    struct Shown {
        QStringList Visible;
        QStringList Enabled;
    };
    // The next popup of Menu is recorded in shown.
    void Capture(TPopupMenu* menu)
    {
        // Emptied here and not in the handler: two popups after one Capture would add up in the
        // same lists. Tests therefore call Capture again before each popup whose result they
        // check, even for the same menu.
        shown = Shown();
        // Takes the place of the real popup, so no menu waits for a user. Returning nullptr picks
        // no item; commands are fired separately through the frame's click handlers.
        menu->PopupHandler = [this, menu](QMenu*) -> TMenuItem* {
            for (int i = 0; i < menu->Items()->Count(); ++i) {
                TMenuItem* item = menu->Items()->Items(i);
                // Hidden items are skipped before Enabled is looked at, so Enabled is a subset of
                // Visible. A check that a name is missing from Enabled thus also passes when the
                // item is hidden.
                if (item->IsLine() || !item->Visible)
                    continue;
                shown.Visible << item->GetName();
                if (item->Enabled)
                    shown.Enabled << item->GetName();
            }
            return nullptr;
        };
    }
    Shown shown;

    std::vector<TLxMainActionMode> modes;
    std::vector<QString> navis;
    std::vector<MenuClick> clicks;
    // One firing of OnItemClick: the item, where the action came from, and whether a new tab was
    // asked for.
    struct Opened {
        TLxCustomTreeItem* Item;
        TLxTreeItemSourceAction Source;
        bool NewTab;
    };
    std::vector<Opened> opened;
    // Counts toolbar updates. Tests check that it grows, not by how much.
    int toolbar = 0;
};

} // namespace

TEST_F(ReadClientFrameTest, TabsShowTheirTreesAndOnlyAnotherDocumentTreeStartsTheFind)
{
    TOstLayoutComboBoxHeadCollection* tabs = frame->pnlPRDCT->Items();
    ASSERT_EQ(tabs->GetCount(), 5);
    EXPECT_EQ(tabs->GetItem(0)->Caption, QStringLiteral("<READER.FRAME.PRDCT>"));
    EXPECT_EQ(tabs->GetItem(4)->Caption, QStringLiteral("<READER.FRAME.CMTS>"));
    // One tab change and the state expected after it. The rows build on each other and cannot be
    // reordered alone: finds is a running total and lastActive carries over from earlier rows.
    struct Step {
        int tab;
        win::BYTE kind;
        int finds; // mmamCROFINDED fired so far
        int lastActive;
    };
    // The last active tree is numbered one above its tab, so tab 1 gives 2. Going from types
    // through bookmarks and comments back to types leaves finds at 1, because the remembered tree
    // is still 2; documents then changes it to 3 and finds to 2, and product to 1 and finds to 3.
    const Step steps[] = {
        {1, 1, 1, 2}, // product -> types
        {3, 3, 1, 2}, // bookmarks: nothing
        {4, 4, 1, 2}, // comments: nothing
        {3, 3, 1, 2}, // back to bookmarks: nothing
        {1, 1, 1, 2}, // the same document tree as last time
        {2, 2, 2, 3}, // documents
        {0, 0, 3, 1}, // product
    };
    // Taken after set-up, so updates caused by loading the trees do not count for the first step.
    int updates = toolbar;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tab);
        frame->pnlPRDCT->SetItemIndex(s.tab);
        EXPECT_EQ(frame->GetSelectedTreeKind(), s.kind);
        // The cast relies on the selection values running in the same order as the tabs.
        EXPECT_EQ(frame->pnlSELECT->GetSelect(), TLxProductTreeSelect(s.tab));
        // modes is not cleared after set-up, so the 1 in the first row also shows that loading the
        // trees fired no find of its own.
        EXPECT_EQ(std::count(modes.begin(), modes.end(), mmamCROFINDED), s.finds);
        EXPECT_EQ(frame->GetLastActiveDocumentTree(), s.lastActive);
        // Bookmarks and comments must refresh the toolbar too, although they start no find.
        EXPECT_GT(toolbar, updates);
        updates = toolbar;
    }
}

TEST_F(ReadClientFrameTest, KeysActAsTheItemsOfTheTreesMenu)
{
    TLxProductTreeView* product = frame->vewPRODUCT->GetTreeView(0);
    TLxTypesTreeView* types = frame->vewTYPES->GetTreeView(0);
    TLxNumberTreeView* numbers = frame->vewDOCUMENTS;
    // Gives each tree a selected node, because a key command reports the selected node of its
    // tree. Without one the comparison of Node below would say little.
    for (TLxCustomDocumentTreeView* tree : std::initializer_list<TLxCustomDocumentTreeView*>{product, types, numbers})
        tree->SetSelected(NodeOf(FillDocuments(tree, 0)));
    struct Case {
        const char* what;
        TLxCustomDocumentTreeView* tree;
        win::WORD key;
        TShiftState shift;
        TLxReadClientMenus kind;
    };
    // The number tree shares the clear command of the types tree, and Ctrl+S gives mrcmPROSAVE in
    // both product and types. Deleting differs: mrcmPRODEL in one, mrcmTYPDEL in the other.
    const Case cases[] = {
        {"Ctrl+R product", product, u'R', ssCtrl, mrcmPROCLR}, {"Ctrl+R types", types, u'R', ssCtrl, mrcmTYPCLR},
        {"Ctrl+R numbers", numbers, u'R', ssCtrl, mrcmTYPCLR}, {"Ctrl+S product", product, u'S', ssCtrl, mrcmPROSAVE},
        {"Ctrl+S types", types, u'S', ssCtrl, mrcmPROSAVE},    {"Del product", product, VK_DELETE, 0, mrcmPRODEL},
        {"Del types", types, VK_DELETE, 0, mrcmTYPDEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks.clear();
        // A copy, because the handler changes the key it is given: 0 afterwards means the key was
        // taken and the tree must not act on it again.
        win::WORD key = c.key;
        c.tree->OnKeyDown(c.tree, key, c.shift);
        EXPECT_EQ(key, 0);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].Kind, c.kind);
        EXPECT_EQ(clicks[0].Node, c.tree->GetSelected());
        EXPECT_FALSE(clicks[0].NewTab);
    }
    // Other keys and Shift+Del are the tree's own.
    clicks.clear();
    // Each pair misses a command by one detail: Del with Shift, R without Ctrl, and Ctrl with a
    // letter that has no command. The key must come back unchanged so that the tree can still
    // handle it.
    for (auto [key, shift] : {std::pair<win::WORD, TShiftState>{VK_DELETE, ssShift}, {u'R', 0}, {u'X', ssCtrl}}) {
        win::WORD k = key;
        product->OnKeyDown(product, k, shift);
        EXPECT_EQ(k, key);
    }
    EXPECT_TRUE(clicks.empty());
    // The key handlers of the type and number trees count as using them.
    win::WORD key = u'R';
    // No tab is changed in this test, so the 2 expected next comes from key handling alone. It is
    // the same number that choosing the types tab gives.
    types->OnKeyDown(types, key, ssCtrl);
    EXPECT_EQ(frame->GetLastActiveDocumentTree(), 2);
}

TEST_F(ReadClientFrameTest, TheDocumentMenusShowWhatTheNodeAllowsAndFireTheirCommands)
{
    TLxProductTreeView* product = frame->vewPRODUCT->GetTreeView(0);
    TLxDocumentTreeItem* leaf = FillDocuments(product, 7);
    // A rectangle inside the tree gives the popup a position that really lies on the leaf.
    const TRect r = NodeOf(leaf)->DisplayRect(true);

    Capture(frame->mnuPRDCTP);
    // The leaf was not selected before; the popup handler has to select the node it opens on,
    // since the commands work on the selection.
    product->OnPopupMenu(product, NodeOf(leaf), r.Left, r.Top);
    EXPECT_EQ(product->GetSelected(), NodeOf(leaf));
    // The selected manual of the shown tree, with its language.
    int lang = 0;
    EXPECT_EQ(frame->GetSelectedManual(lang), 7);
    EXPECT_EQ(lang, 0x409);
    // On the bookmarks tab there is no manual to report, and lang must be set back to 0 and not
    // keep the 0x409 of the call before.
    frame->pnlPRDCT->SetItemIndex(3);
    EXPECT_EQ(frame->GetSelectedManual(lang), 0);
    EXPECT_EQ(lang, 0);
    frame->pnlPRDCT->SetItemIndex(0);
    // The list comparison also fixes the order of the items. The tab changes above do not touch
    // shown, which still holds the popup over the leaf.
    EXPECT_EQ(shown.Visible, (QStringList{QStringLiteral("mnuPDEFAULT"), QStringLiteral("mnuPNEWTAB"),
                                          QStringLiteral("mnuPILLUST"), QStringLiteral("mnuPSAVE"), QStringLiteral("mnuPCLR"),
                                          QStringLiteral("mnuPEXPAND"), QStringLiteral("mnuPCOLLAPSE"),
                                          QStringLiteral("mnuPUPDATE"), QStringLiteral("mnuPDEL")}));
    // Without the state flag of deletion neither DEL nor UPDATE can be chosen.
    EXPECT_FALSE(shown.Enabled.contains(QStringLiteral("mnuPDEL")));
    EXPECT_FALSE(shown.Enabled.contains(QStringLiteral("mnuPUPDATE")));

    // Icon mode hides SAVE and CLR; a user-document tree has no UPDATE; a node without
    // manuals offers no opening.
    frame->SetViewIconMode(true);
    TLxProductTreeView* user = frame->vewPRODUCT->GetTreeView(2);
    // Marks the collection as user documents before it is filled; this is what takes UPDATE out of
    // the menu.
    user->GetCollection()->AuthorKind = 1;
    TLxDocumentTreeItem* userLeaf = FillDocuments(user, 0);
    Capture(frame->mnuPRDCTP);
    user->OnPopupMenu(user, NodeOf(userLeaf), 0, 0);
    // Of the nine items above, six are gone: DEFAULT, NEWTAB and ILLUST for want of a manual, SAVE
    // and CLR through icon mode, and UPDATE because these are user documents.
    EXPECT_EQ(shown.Visible, (QStringList{QStringLiteral("mnuPEXPAND"), QStringLiteral("mnuPCOLLAPSE"),
                                          QStringLiteral("mnuPDEL")}));
    // Icon mode has to be off again, or the check for mnuTSAVE below would fail.
    frame->SetViewIconMode(false);
    Capture(frame->mnuPRDCTT);
    TLxTypesTreeView* types = frame->vewTYPES->GetTreeView(0);
    types->OnPopupMenu(types, NodeOf(FillDocuments(types, 3)), 0, 0);
    EXPECT_TRUE(shown.Visible.contains(QStringLiteral("mnuTSAVE")));
    EXPECT_FALSE(shown.Visible.contains(QStringLiteral("mnuTUPDATE"))); // state flag 10 is off

    // The commands of the menu's tree.
    struct Case {
        TMenuItem* item;
        TLxReadClientMenus kind;
        bool newTab;
    };
    // This menu last popped up over the user tree. Opening it over the product leaf again makes
    // product the tree its commands act on.
    product->OnPopupMenu(product, NodeOf(leaf), 0, 0);
    // The click handler is called directly, so the enabled state plays no part: UPDATE and DEL,
    // which could not be chosen in the popup above, still fire their kinds here. DEFAULT and
    // NEWTAB share one kind and differ only in NewTab.
    for (const Case& c : {Case{frame->mnuPDEFAULT, mrcmPROOPEN, false}, Case{frame->mnuPNEWTAB, mrcmPROOPEN, true},
                          Case{frame->mnuPILLUST, mrcmPROILLUST, false}, Case{frame->mnuPCLR, mrcmPROCLR, false},
                          Case{frame->mnuPUPDATE, mrcmPROUPDATE, false}, Case{frame->mnuPDEL, mrcmPRODEL, false}}) {
        clicks.clear();
        frame->pnlPRDCT->SetItemIndex(0);
        frame->mnuPRDCTTPopupClick(c.item);
        ASSERT_EQ(clicks.size(), 1u) << c.item->GetName().toStdString();
        EXPECT_EQ(clicks[0].Kind, c.kind);
        EXPECT_EQ(clicks[0].NewTab, c.newTab);
    }
    types->SetSelected(types->Items()->GetFirstNode());
    clicks.clear();
    frame->pnlPRDCT->SetItemIndex(1);
    // The same handler serves the menus of both trees; the item clicked decides that this is
    // mrcmTYPCLR and not mrcmPROCLR.
    frame->mnuPRDCTTPopupClick(frame->mnuTCLR);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].Kind, mrcmTYPCLR);
    // COLLAPSE closes the whole tree and fires nothing.
    clicks.clear();
    frame->mnuPRDCTTPopupClick(frame->mnuTCOLLAPSE);
    EXPECT_TRUE(clicks.empty());
    // FillDocuments left this node expanded, so a closed node here is the work of COLLAPSE.
    EXPECT_FALSE(types->Items()->GetFirstNode()->GetExpanded());
}

TEST_F(ReadClientFrameTest, TheUserDataMenusFollowTheNodeAndOpenItems)
{
    frame->pnlPRDCT->SetItemIndex(3);
    TLxBookmarkTreeView* bookmarks = frame->vewBMARK;
    Capture(frame->mnuBMARK);
    // A null node stands for a popup over the empty part of the tree. The collection is empty as
    // well, so there is nothing to rename, delete or expand.
    bookmarks->OnPopupMenu(bookmarks, nullptr, 5, 5);
    EXPECT_FALSE(shown.Visible.contains(QStringLiteral("mnuBOPEN")));
    EXPECT_FALSE(shown.Enabled.contains(QStringLiteral("mnuBNAME")));
    EXPECT_FALSE(shown.Enabled.contains(QStringLiteral("mnuBALLDEL")));
    EXPECT_FALSE(shown.Enabled.contains(QStringLiteral("mnuBEXPAND")));

    // With nothing selected the new folder goes to the top level, which is why it is item 0 of the
    // collection.
    frame->mnuBMARKPopupClick(frame->mnuBNEWDIR);
    ASSERT_EQ(bookmarks->GetCollection()->GetCount(), 1);
    auto* folder = dynamic_cast<TLxBookmarkTreeItem*>(bookmarks->GetCollection()->GetItem(0));
    EXPECT_EQ(folder->Text, QStringLiteral("New folder"));
    EXPECT_TRUE(folder->Folder);
    // Ends any editing of the new folder's name before more items are added and the view is
    // updated.
    bookmarks->EndEditing(true);
    TLxBookmarkTreeItem* page = bookmarks->GetCollection()->AddBookmarkItem(folder, 0x409, false, QString(),
                                                                            QStringLiteral("P1"), QStringLiteral("Seal"));
    // The page was added straight to the collection; the view has to catch up before NodeOf can
    // find its node.
    bookmarks->GetCollection()->UpdateView();
    {
        // A second view reads the stored tree back from disk. P1 was added after the save and
        // exists only in memory, so the folder alone is expected.
        TLxBookmarkTreeView saved(form.get());
        saved.LoadFromFile(manager->GetSelection());
        EXPECT_EQ(Outline(saved.GetCollection()), QStringList{QStringLiteral("New folder/")}); // saved after NEWDIR
    }

    // Starts with empty lists; names left from the popup over nothing could otherwise satisfy the
    // checks below.
    Capture(frame->mnuBMARK);
    bookmarks->OnPopupMenu(bookmarks, NodeOf(folder), 0, 0);
    EXPECT_FALSE(shown.Visible.contains(QStringLiteral("mnuBOPEN")));
    EXPECT_TRUE(shown.Enabled.contains(QStringLiteral("mnuBNAME")));
    EXPECT_TRUE(shown.Enabled.contains(QStringLiteral("mnuBDEL")));
    EXPECT_TRUE(shown.Enabled.contains(QStringLiteral("mnuBALLDEL")));
    Capture(frame->mnuBMARK);
    bookmarks->OnPopupMenu(bookmarks, NodeOf(page), 0, 0);
    EXPECT_EQ(bookmarks->GetSelected(), NodeOf(page));
    EXPECT_TRUE(shown.Visible.contains(QStringLiteral("mnuBOPEN")));
    EXPECT_TRUE(shown.Visible.contains(QStringLiteral("mnuBNEWTAB")));

    // Acts on the page that the popup has just selected. One command fires two events, OnItemClick
    // with the item and OnMenuClick with the kind, and both must carry the new tab flag.
    frame->mnuBMARKPopupClick(frame->mnuBNEWTAB);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Item, page);
    EXPECT_EQ(opened[0].Source, mtisaMENU);
    EXPECT_TRUE(opened[0].NewTab);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].Kind, mrcmBMKOPEN);
    EXPECT_TRUE(clicks[0].NewTab);
    // A folder opens nothing.
    bookmarks->SetSelected(NodeOf(folder));
    frame->mnuBMARKPopupClick(frame->mnuBOPEN);
    EXPECT_EQ(opened.size(), 1u);

    // Comments: NAME only for a folder, EDIT only for a comment.
    frame->pnlPRDCT->SetItemIndex(4);
    TLxCommentTreeView* comments = frame->vewCOMMENT;
    TLxCommentTreeItem* notes = comments->GetCollection()->AddCommentItem(nullptr, 0x409, true, QString(),
                                                                         QStringLiteral("Notes"));
    TLxCommentTreeItem* memo = comments->GetCollection()->AddCommentItem(notes, 0x409, false, QStringLiteral("ME-1"),
                                                                        QStringLiteral("Check"));
    // The edit command hands this id to OnMainAction, where it arrives in navis.
    memo->NaviId = QStringLiteral("FV100-1");
    comments->GetCollection()->UpdateView();
    Capture(frame->mnuCMT);
    comments->OnPopupMenu(comments, NodeOf(notes), 0, 0);
    EXPECT_TRUE(shown.Visible.contains(QStringLiteral("mnuCNAME")));
    EXPECT_FALSE(shown.Visible.contains(QStringLiteral("mnuCEDIT")));
    // The memo lies inside the folder, so the folder is opened before a popup on the memo's node.
    NodeOf(notes)->Expand(false);
    Capture(frame->mnuCMT);
    comments->OnPopupMenu(comments, NodeOf(memo), 0, 0);
    EXPECT_FALSE(shown.Visible.contains(QStringLiteral("mnuCNAME")));
    EXPECT_TRUE(shown.Visible.contains(QStringLiteral("mnuCEDIT")));
    frame->mnuCMTPopupClick(frame->mnuCEDIT);
    // Stops the test here if nothing was fired, because back() on an empty vector is undefined.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back(), mmamCOMMENTEDT);
    EXPECT_EQ(navis.back(), QStringLiteral("FV100-1"));
    // Drops the bookmark's event from above, so that the size of 1 counts COPEN alone.
    clicks.clear();
    frame->mnuCMTPopupClick(frame->mnuCOPEN);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].Kind, mrcmCMTOPEN);
    EXPECT_FALSE(clicks[0].NewTab);
}

TEST_F(ReadClientFrameTest, OnlyADropWithinOneParentOfTheShownProductTreeIsTaken)
{
    frame->pnlPRDCT->SetItemIndex(0);
    TLxProductTreeView* tree = frame->vewPRODUCT->GetActiveTreeView();
    ASSERT_NE(tree, nullptr);
    TLxDocumentTreeItem* fv100 = FillDocuments(tree, 0);
    // Climbs from the leaf to get the items of each level: FV200 is a sibling, Pumps the parent,
    // Class 0 the class item.
    auto* product = dynamic_cast<TLxDocumentTreeItem*>(fv100->GetParent());
    auto* fv200 = dynamic_cast<TLxDocumentTreeItem*>(product->GetChild(1));
    auto* top = dynamic_cast<TLxDocumentTreeItem*>(product->GetParent());
    struct Case {
        const char* what;
        // Runs just before the row is checked, and what it changes stays for later rows. The order
        // therefore matters: one row gives fv200 the class 4, and the next sets it back to 0
        // before it gives 4 to fv100.
        std::function<void()> prepare;
        TOstTreeItem* dragged;
        TOstTreeItem* onto;
        bool accept;
    };
    const Case cases[] = {
        {"a sibling", [] {}, fv200, fv100, true},
        {"another parent's node", [] {}, fv200, product, false},
        {"a class item", [] {}, top, top, false},
        {"onto itself", [] {}, fv100, fv100, false},
        {"a dated leaf", [&] { fv200->DocClass = 4; }, fv200, fv100, false},
        {"after a dated first sibling", [&] { fv200->DocClass = 0; fv100->DocClass = 4; }, fv200, fv100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Goes in as true, so a false afterwards is the handler's own refusal.
        bool accept = true;
        frame->vewPRODUCTDragOver(tree, NodeOf(c.dragged), NodeOf(c.onto), accept);
        EXPECT_EQ(accept, c.accept);
    }
    // A drop saves the user's order of the tree.
    const QString saved = io->GetUserFolder() + QStringLiteral("0409/product.xml");
    // Removed first, so that finding the file afterwards proves the drop wrote it. The folder 0409
    // is the language id 0x409 in hex.
    QFile::remove(saved);
    frame->vewPRODUCTEndedDragDrop(tree, NodeOf(fv200));
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_EQ(tree->GetSelected(), NodeOf(fv200));
    // Only the shown tree of the product panel.
    fv100->DocClass = 0;
    bool accept = true;
    frame->vewPRODUCTDragOver(frame->vewPRODUCT->GetTreeView(2), NodeOf(fv200), NodeOf(fv100), accept);
    EXPECT_FALSE(accept);
    // What the rules already refused stays refused.
    accept = false;
    // The same tree and pair that gave true in the first row; only the incoming false differs, so
    // the handler may refuse but not grant.
    frame->vewPRODUCTDragOver(tree, NodeOf(fv200), NodeOf(fv100), accept);
    EXPECT_FALSE(accept);
}

TEST_F(ReadClientFrameTest, TheWorkPaneFollowsTheDockedTrees)
{
    auto* manual = new TLxManualTreePanel(form.get());
    auto* tocs = new TLxTopicsTreeView(form.get());
    tocs->SetParent(manual);
    TLxIndicesTreeViewArray indices(form.get());
    indices.SetParentPanel(manual, 1);
    manual->SetTocs(tocs);
    manual->SetRefIndices(&indices);
    auto manualDock = std::make_unique<TLxPanelDockControler>(1, form.get(), manual);

    // The four flags belong to the index tabs 1 to 4, in order; tab 0 holds the contents. That
    // makes five tabs, of which 1 and 3 are enabled among the indices.
    frame->SetDockControler(manualDock.get(), TLxReadClientIndexData{true, false, true, false});
    TOstLayoutComboBoxHeadCollection* tabs = frame->pnlWORK->Items();
    ASSERT_EQ(tabs->GetCount(), 5);
    EXPECT_EQ(tabs->GetItem(0)->Caption, QStringLiteral("<READER.FRAME.TOCS>"));
    // Index captions are numbered one below their tab, because the contents come first: tab 3
    // shows INDEX.2.
    EXPECT_EQ(tabs->GetItem(3)->Caption, QStringLiteral("<READER.FRAME.INDEX.2>"));
    EXPECT_EQ((std::vector<bool>{tabs->GetItem(1)->Enabled, tabs->GetItem(2)->Enabled, tabs->GetItem(3)->Enabled,
                                 tabs->GetItem(4)->Enabled}),
              (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(manual->GetParent(), frame->pnlWORK);
    EXPECT_TRUE(manual->GetVisible());
    EXPECT_EQ(frame->pnlPRDCT->GetHintDragArea(), QStringLiteral("<READER.FRAME.DRAG>"));
    // Tab 3 is one of the enabled ones. Its number reaches the manual's panel unchanged.
    frame->pnlWORK->SetItemIndex(3);
    EXPECT_EQ(manual->GetSelectIndex(), 3);

    // Without index data a manual has only its contents.
    auto other = std::make_unique<TLxPanelDockControler>(1, form.get(), new TLxManualTreePanel(form.get()));
    frame->SetDockControler(other.get(), std::nullopt);
    ASSERT_EQ(tabs->GetCount(), 1);
    // Docking another controller hides the earlier panel and clears that controller's OnClose, so
    // it no longer calls back into the frame.
    EXPECT_FALSE(manual->GetVisible());
    EXPECT_FALSE(manualDock->OnClose);

    // The search page's check lists: one tab.
    auto* lists = new TLxCheckListTreeView(form.get());
    auto listDock = std::make_unique<TLxPanelDockControler>(0, form.get(), lists);
    frame->SetDockControler(listDock.get(), std::nullopt);
    ASSERT_EQ(tabs->GetCount(), 1);
    EXPECT_EQ(tabs->GetItem(0)->Caption, QStringLiteral("<READER.FRAME.CLST>"));
    EXPECT_EQ(lists->GetParent(), frame->pnlWORK);
    // A controller that goes is forgotten.
    listDock.reset();
    EXPECT_EQ(frame->GetDockControler(), nullptr);
}

TEST_F(ReadClientFrameTest, ASelectionSharingNoLanguageClosesTheDocumentsTree)
{
    TLxDocumentTreeItem* leaf = FillDocuments(frame->vewDOCUMENTS, 0);
    TTreeNode* top = frame->vewDOCUMENTS->Items()->GetFirstNode();
    ASSERT_TRUE(top->GetExpanded());
    // The selection is written to the settings first because the manager picks it up when it is
    // constructed; each manager then keeps its own although the next call overwrites the setting.
    // EXPECT is used since ASSERT cannot return from a lambda that yields a value.
    auto managerFor = [](const TLxLanguageSelection& selection) {
        EXPECT_TRUE(KesWriteLanguageSetting(selection));
        return std::make_unique<TLxReadManager>(nullptr);
    };
    auto japanese = managerFor(KesSingleLanguageSelection(fixture::LangJapanese));
    auto both = managerFor(KesMakeLanguageSelection(KesTwoLanguageId, fixture::LangEnglish, fixture::LangJapanese));
    auto english = managerFor(KesSingleLanguageSelection(fixture::LangEnglish));
    // Checks that a manager made earlier still has its own selection after two more were written;
    // the steps below depend on it.
    ASSERT_EQ(japanese->GetSelection().Main, fixture::LangJapanese);

    frame->SetReadManager(japanese.get());
    EXPECT_FALSE(top->GetExpanded());
    // Opened again by hand, so that an open node after the next change means that change did not
    // close it.
    top->Expand(false);
    frame->SetReadManager(both.get()); // shares Japanese
    EXPECT_TRUE(top->GetExpanded());
    frame->SetReadManager(english.get()); // shares English with the pair
    EXPECT_TRUE(top->GetExpanded());
    // The step before was English alone. The pair held Japanese too, but only the selection being
    // replaced counts, so nothing is shared and the tree closes.
    frame->SetReadManager(japanese.get());
    EXPECT_FALSE(top->GetExpanded());
    (void)leaf;
    // The three managers end with this test while the frame lives on, so it gets the fixture's
    // manager back before they go.
    frame->SetReadManager(manager.get());
}

TEST_F(ReadClientFrameTest, TheStateGoesIntoTheViewersKey)
{
    frame->SaveState();
    QString sub, panel;
    ASSERT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("SubPanelState"), sub));
    ASSERT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PanelState"), panel));
    // The expected text is taken from the live trees, so the test fixes how the parts are joined,
    // product first, then a semicolon, then types, and not the format of each part.
    QString product, types;
    frame->vewPRODUCT->GetStateText(product);
    frame->vewTYPES->GetStateText(types);
    EXPECT_EQ(sub, product + u';' + types);
    EXPECT_EQ(panel, frame->pnlCLIENT->Layout()->GetLayoutText());
    // Without this, two empty texts would pass the comparison above.
    EXPECT_FALSE(panel.isEmpty());
}

TEST_F(ReadClientFrameTest, TheRowsShowWhatIsThereAndWhatTheUserWants)
{
    // Searches all columns for the row that holds the panel, so the test does not depend on where
    // the layout has put it.
    auto rowVisible = [this](TOstLayoutPanel* panel) {
        TOstLayoutControl* layout = frame->pnlCLIENT->Layout();
        for (int c = 0; c < layout->GetCount(); ++c)
            for (int r = 0; r < layout->GetColumn(c)->GetCount(); ++r)
                if (layout->GetColumn(c)->GetRow(r)->GetPanel() == panel)
                    return layout->GetColumn(c)->GetRow(r)->GetVisible();
        // The false returned next could satisfy an EXPECT_FALSE, so a panel without a row is
        // recorded as a failure of its own.
        ADD_FAILURE() << "no row";
        return false;
    };
    // Nothing docked: no work row.
    EXPECT_TRUE(rowVisible(frame->pnlPRDCT));
    EXPECT_FALSE(rowVisible(frame->pnlWORK));
    EXPECT_FALSE(frame->pnlWORK->GetVisible());
    auto* lists = new TLxCheckListTreeView(form.get());
    TLxPanelDockControler dock(0, form.get(), lists);
    frame->SetDockControler(&dock, std::nullopt);
    EXPECT_TRUE(rowVisible(frame->pnlWORK));
    EXPECT_FALSE(frame->GetFirstLayout()); // the stored layout was applied once
    // The first flag is for the product pane, the second for the work pane. The controller stays
    // docked throughout, so the rows change through the user's wish alone.
    frame->SetPanelsVisible(false, true);
    EXPECT_FALSE(rowVisible(frame->pnlPRDCT));
    EXPECT_TRUE(rowVisible(frame->pnlWORK));
    frame->SetPanelsVisible(true, false);
    EXPECT_TRUE(rowVisible(frame->pnlPRDCT));
    EXPECT_FALSE(rowVisible(frame->pnlWORK));
    // Undocks before dock, a local object, goes out of scope.
    frame->SetDockControler(nullptr, std::nullopt);
}

namespace {

// Delivers a left button event straight to the widget, without the event queue, so its effects are
// there when the call returns. P is in widget coordinates. On release the button state is empty,
// since Qt reports the buttons as they are after the event.
void Press(QWidget* W, QEvent::Type Type, QPoint P)
{
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, QPointF(P), QPointF(W->mapToGlobal(P)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &e);
}

} // namespace

TEST_F(ReadClientFrameTest, TheChosenBookmarkShowsItsPictureOnceNoCommandHoldsPreviewsBack)
{
    frame->pnlPRDCT->SetItemIndex(3);
    TLxBookmarkTreeView* bookmarks = frame->vewBMARK;
    QStringList shows;
    vcl::TRect anchor;
    int closes = 0;
    // Records the request and opens no window: the picture's name and the rectangle it is to be
    // placed beside.
    frame->Preview.Show = [&](vcl::TForm*, int, int, const QString& Name, const vcl::TRect& Tree) {
        shows << Name;
        anchor = Tree;
    };
    frame->Preview.Close = [&] { ++closes; };
    TLxBookmarkTreeCollection* items = bookmarks->GetCollection();
    TLxBookmarkTreeItem* folder =
        items->AddBookmarkItem(nullptr, 0x409, true, QString(), QString(), QStringLiteral("Pumps"));
    const auto add = [&](const char* Name, const char* File) {
        return items->AddBookmarkItem(folder, 0x409, false, QLatin1String(File), QStringLiteral("P1"),
                                      QLatin1String(Name));
    };
    TLxBookmarkTreeItem* seal = add("Seal", "seal.bmp");
    // A name from another PC's tree that leaves the folder, and a picture that is gone.
    TLxBookmarkTreeItem* outside = add("Gasket", "../gasket.bmp");
    TLxBookmarkTreeItem* gone = add("Valve", "valve.bmp");
    WriteFile(BookmarkFolder() + QStringLiteral("/seal.bmp"));
    // This file does exist, so the refusal of the bookmark must come from its name and not from a
    // missing picture. For valve.bmp no file is written, which covers the other case.
    WriteFile(BookmarkFolder() + QStringLiteral("/../gasket.bmp"));
    folder->Expanded = true;
    items->UpdateView();
    QApplication::processEvents();

    // Chosen while a command's dialog is up: nothing shows, and nothing is used up.
    frame->HidePreviewMode = true;
    // The selection changes here and not again before the click. That click therefore falls on a
    // bookmark already chosen, and must still show its picture.
    bookmarks->SetSelected(NodeOf(seal));
    QApplication::processEvents();
    frame->HidePreviewMode = false;
    EXPECT_TRUE(shows.isEmpty());

    // The user clicks the chosen bookmark and rests there: its picture beside the tree.
    const vcl::TRect r = NodeOf(seal)->DisplayRect(true);
    const QPoint on(r.Left + 4, r.Top + r.Height() / 2);
    QWidget* surface = bookmarks->PaintWidget();
    QCursor::setPos(surface->mapToGlobal(on));
    // Resting on the bookmark needs a real cursor position. Where it cannot be set, the rest of
    // the test is skipped, while the checks above still count.
    if (QCursor::pos() != surface->mapToGlobal(on))
        GTEST_SKIP() << "the platform does not move the cursor";
    Press(surface, QEvent::MouseButtonPress, on);
    Press(surface, QEvent::MouseButtonRelease, on);
    ASSERT_EQ(shows.size(), 1) << "the click on the chosen bookmark shows no preview";
    EXPECT_EQ(QFileInfo(shows[0]).fileName(), QStringLiteral("seal.bmp"));
    // The anchor is expected to be the whole tree in screen coordinates, not the row of the
    // bookmark.
    const vcl::TPoint corner = bookmarks->ClientToScreen(vcl::TPoint{0, 0});
    EXPECT_EQ(anchor, vcl::Bounds(corner.X, corner.Y, bookmarks->GetWidth(), bookmarks->GetHeight()));

    // Each later choice closes the old preview first; a folder, a name that is not plain
    // and a missing picture show nothing.
    for (TLxBookmarkTreeItem* item : {outside, gone, folder}) {
        SCOPED_TRACE(item->Text.toStdString());
        const int before = closes;
        bookmarks->SetSelected(NodeOf(item));
        // That nothing is shown cannot be waited for, so the wait is for the close, which tells
        // that the choice was handled. The limit is 5000 ms with messages pumped; the number of
        // shows must still be the 1 from the click.
        ASSERT_TRUE(WaitUntil([&] { return closes > before; }, 5000, WaitPump::Messages));
        EXPECT_EQ(shows.size(), 1);
    }
}
