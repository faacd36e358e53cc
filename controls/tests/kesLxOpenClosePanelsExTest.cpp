/*
 * Tests two document panels that stack trees under clickable bars: their layout and remembered
 * heights, the events passed up from the trees, the saved state text and, for the title panel, the
 * collecting, exporting and importing of checked types. One templated fixture builds a form with
 * the panel under test and records its change notifications. A test first chooses the contents
 * with SetDocuments or SetTypes, which decides the sub-panels in use, then clicks bars, moves
 * splitters or resizes, and reads the geometry back. The panel keeps heights and open states
 * between these steps, so their order within a test matters.
 */
#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "LxDocumentClassPanel.h"

#include "kesLxFovIOManager.h"

#include "VclForms.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// A single language goes straight into the first field, and the other two stay 0.
TLxLanguageSelection One(win::DWORD Id)
{
    return TLxLanguageSelection{Id, 0, 0};
}

// For a pair the first field holds the marker KesTwoLanguageId instead of a language, and the two
// languages follow in order.
TLxLanguageSelection Two(win::DWORD First, win::DWORD Second)
{
    return TLxLanguageSelection{KesTwoLanguageId, First, Second};
}

// The panel type is the template parameter, so both panels run in the same 400 high container and
// their expected positions can be worked out from the same numbers.
template <class Panel>
class PanelTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base fixture goes up before the panel is built and comes down after it is gone, so
        // the panel lives entirely within the base environment.
        FolvaneIOManagerTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 300, 420);
        // The outer height includes the window frame, so the client height is set separately to
        // match the 400 high panel. Expected positions such as 400 - 19 are counted from it.
        form->SetClientHeight(400);
        // The form is the owner and frees the panel, which is why the fixture keeps only a raw
        // pointer.
        panel = new Panel(form.get());
        panel->SetBounds(0, 0, 300, 400);
        panel->SetParent(form.get());
        panel->OnChangePanels = [this](TObject*, bool Changed) { changes.push_back(Changed); };
        form->Show();
    }
    void TearDown() override
    {
        // Destroying the form destroys the panel too. From here on the panel pointer is dangling
        // and must not be used.
        form.reset();
        FolvaneIOManagerTest::TearDown();
    }
    TLxDocumentSubPanelItem* Sub(int Index) { return panel->GetSubPanels()->GetItem(Index); }
    bool TreeShown(int Index) { return Sub(Index)->TreeView->GetVisible(); }
    int TreeHeight(int Index) { return Sub(Index)->TreeView->GetHeight(); }
    // Adds a type below the tree's first top item, creating that group on the first call. The
    // group takes the class of that first type, and later types join it even when their own class
    // differs: PX of class 1 and PY of class 0 end up as siblings. The returned pointer lets a
    // test set and read the check state.
    TLxDocumentTreeItem* AddType(int Index, const char* Text, int DocClass, int ManualId)
    {
        TLxDocumentTreeCollection* tree = Sub(Index)->TreeView->GetCollection();
        auto* group = static_cast<TLxDocumentTreeItem*>(tree->GetItem(0));
        if (!group)
            group = tree->AddDocumentItem(nullptr, 0x409, QString(), 0, 0, 5, QStringLiteral("Group"),
                                          win::BYTE(DocClass));
        TLxDocumentTreeItem* item = tree->AddDocumentItem(group, 0x409, QString(), 0, 0, 7, QString::fromLatin1(Text),
                                                          win::BYTE(DocClass));
        // A ManualId of 0 leaves the type without any manual, which suits the export and import
        // test.
        if (ManualId > 0)
            item->GetTypeInfo()->GetManualIDs()->Add(ManualId);
        return item;
    }
    std::unique_ptr<TForm> form;
    Panel* panel = nullptr;
    // One entry per OnChangePanels call, holding its Changed flag, so the size tells how often the
    // panel reported.
    std::vector<bool> changes;
};

using ClassPanelTest = PanelTest<TLxDocumentClassPanel>;
using TitlePanelTest = PanelTest<TLxModelTitlePanel>;

} // namespace

TEST_F(ClassPanelTest, SubPanelsStackUnderTheirBarsAndCloseToTheTop)
{
    ASSERT_TRUE(panel->IsAttached());
    // The result is a bit mask of the sub-panels in use: 5 is bits 0 and 2, the standard and the
    // user documents of one language. Repeating the same selection gives 0, meaning nothing was
    // rearranged.
    EXPECT_EQ(panel->SetDocuments(One(0x409), mdvamDOCBOTH, false, QString()), 5);
    EXPECT_EQ(panel->SetDocuments(One(0x409), mdvamDOCBOTH, false, QString()), 0);
    // Sub-panels 0 and 2, both with bars and open; the last open tree fills the rest.
    EXPECT_TRUE(Sub(0)->Used && Sub(0)->HasBar && Sub(2)->Used && Sub(2)->HasBar);
    EXPECT_FALSE(Sub(1)->Used || Sub(3)->Used);
    EXPECT_EQ(Sub(0)->Bar->GetTop(), 0);
    // A bar is 19 high and a splitter 4. The first tree therefore starts at 19, and the second bar
    // follows at 19 + 179 + 4 = 202.
    EXPECT_EQ(Sub(0)->TreeView->GetTop(), 19);
    ASSERT_TRUE(Sub(0)->Splitter->GetVisible());
    EXPECT_EQ(Sub(0)->Splitter->GetTop(), 19 + TreeHeight(0));
    // The splitter's lower neighbour is the next sub-panel in use, here 2, and not the unused 1.
    EXPECT_EQ(Sub(0)->Splitter->GetRightBottomControl(), Sub(2)->TreeView);
    EXPECT_EQ(Sub(2)->Bar->GetTop(), 19 + TreeHeight(0) + 4);
    EXPECT_FALSE(Sub(2)->Splitter->GetVisible());
    EXPECT_EQ(Sub(2)->TreeView->GetTop() + TreeHeight(2), 400);
    // The default height splits what the heads leave: (400 - 19 - 4 - 19) / 2.
    EXPECT_EQ(TreeHeight(0), 179);
    // The default tree is the first one shown. It moves to sub-panel 2 when the first closes and
    // becomes null when both are closed.
    EXPECT_EQ(panel->DefaultTreeView, Sub(0)->TreeView);
    // Nothing can follow the last sub-panel, so it has no splitter object at all. Code going over
    // the sub-panels has to allow for this null.
    EXPECT_EQ(Sub(3)->Splitter, nullptr);

    // Closing the first puts its bar on top and gives the second all the room.
    Sub(0)->Bar->Click();
    EXPECT_FALSE(TreeShown(0));
    EXPECT_FALSE(Sub(0)->Splitter->GetVisible());
    EXPECT_EQ(Sub(2)->Bar->GetTop(), 19);
    EXPECT_EQ(Sub(2)->TreeView->GetTop(), 38);
    // With the first tree closed there is no splitter either: two bars take 38 and the remaining
    // 362 go to the open tree.
    EXPECT_EQ(TreeHeight(2), 400 - 38);
    EXPECT_EQ(panel->DefaultTreeView, Sub(2)->TreeView);
    // Closing the only open one leaves the bars stacked at the top.
    Sub(2)->Bar->Click();
    EXPECT_FALSE(TreeShown(0));
    EXPECT_FALSE(TreeShown(2));
    EXPECT_EQ(Sub(2)->Bar->GetTop(), 19);
    EXPECT_EQ(panel->DefaultTreeView, nullptr);

    // The second open and the first closed: the closed bar above, the open one below it.
    Sub(2)->Bar->Click();
    Sub(0)->Bar->Click();
    EXPECT_TRUE(TreeShown(0) && TreeShown(2));

    // Two languages: four sub-panels, the last without a splitter.
    EXPECT_EQ(panel->SetDocuments(Two(0x409, 0x411), mdvamDOCBOTH, false, QString()), 15);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(TreeShown(i)) << i;
    EXPECT_TRUE(Sub(2)->Splitter->GetVisible());
    EXPECT_EQ(Sub(3)->TreeView->GetTop() + TreeHeight(3), 400);
    EXPECT_EQ(Sub(1)->TreeView->GetCollection()->GetLanguageId(), 0x411u);
    EXPECT_TRUE(Sub(1)->TreeView->GetCollection()->GetSecondLanguage());
    EXPECT_EQ(panel->SetDocuments(Two(0x409, 0x411), mdvamSTDDOCONLY, false, QString()), 3);
    EXPECT_EQ(panel->SetDocuments(One(0x409), mdvamUSRDOCONLY, false, QString()), 4);
    // One kind in one language: no bar, the tree fills the panel.
    EXPECT_FALSE(Sub(2)->HasBar);
    EXPECT_EQ(Sub(2)->TreeView->GetTop(), 0);
    EXPECT_EQ(TreeHeight(2), 400);
}

// Heights are stored under a key made of the open pattern, together with the container height they
// were measured in. They come back only when both the pattern and the container height match.
TEST_F(ClassPanelTest, HeightsComeBackPerCombinationUntilTheContainerChanges)
{
    panel->SetDocuments(One(0x409), mdvamDOCBOTH, false, QString());
    ASSERT_TRUE(TreeShown(0) && TreeShown(2));
    // The splitter moved: the upper tree 100 high, the lower takes the rest.
    Sub(0)->TreeView->SetHeight(100);
    // Setting the tree's height alone does not rearrange the rest. This call stands in for the end
    // of a drag and makes the panel lay out the lower tree and store the new heights.
    panel->SplitterMoved(Sub(0)->Splitter);
    EXPECT_EQ(TreeHeight(0), 100);
    EXPECT_EQ(Sub(2)->TreeView->GetTop(), 19 + 100 + 4 + 19);
    const QString heights = panel->GetSubPanels()->GetHeightsText();
    // The text starts with the container height, followed by one height per sub-panel, 0 for those
    // not in use. The lower tree gets 400 - (19 + 100 + 4 + 19) = 258.
    EXPECT_EQ(heights, QStringLiteral("400;100;0;%1;0").arg(400 - 142));
    // One digit per sub-panel, 1 for open: sub-panels 0 and 2 give 1010.
    EXPECT_EQ(panel->GetSubPanels()->GetOpenPattern(), QStringLiteral("1010"));

    // Closing the lower tree switches to another pattern, so the upper one grows. Reopening
    // returns to 1010 and brings back the stored 100.
    Sub(2)->Bar->Click();
    EXPECT_NE(TreeHeight(0), 100);
    Sub(2)->Bar->Click();
    EXPECT_EQ(TreeHeight(0), 100);

    // Another container height forgets the stored heights of the combination.
    Sub(2)->Bar->Click();
    form->SetClientHeight(300);
    panel->SetHeight(300);
    EXPECT_TRUE(panel->GetSubPanels()->HeightMemory.GetValue(QStringLiteral("1010")).startsWith(u"400;"));
    Sub(2)->Bar->Click();
    EXPECT_NE(TreeHeight(0), 100);
    EXPECT_TRUE(panel->GetSubPanels()->HeightMemory.GetValue(QStringLiteral("1010")).startsWith(u"300;"));
    EXPECT_EQ(Sub(2)->TreeView->GetTop() + TreeHeight(2), 300);
}

TEST_F(ClassPanelTest, AResizeIsActedOnOnceTheHeightHasSettled)
{
    panel->SetDocuments(One(0x409), mdvamDOCBOTH, false, QString());
    // The wait of the first showing ends first.
    WaitUntil([&] { return false; }, 100, WaitPump::Messages);
    changes.clear();
    // Three heights in quick succession must lead to a single notification, sent for the last one,
    // 340.
    for (int h : {380, 360, 340}) {
        form->SetClientHeight(h);
        panel->SetHeight(h);
    }
    ASSERT_TRUE(WaitUntil([&] { return !changes.empty(); }, 3000, WaitPump::Messages));
    // Allows another 200 ms for a second notification to turn up, since the wait above ends with
    // the first.
    WaitUntil([&] { return changes.size() > 1; }, 200, WaitPump::Messages);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(panel->LastHeight, 340);
    EXPECT_EQ(Sub(2)->TreeView->GetTop() + TreeHeight(2), 340);

    // The author mode: the same value does nothing, another fires once with True.
    changes.clear();
    // The mode already is mdvamDOCBOTH from SetDocuments, so setting it again must stay silent.
    panel->SetAutherMode(mdvamDOCBOTH);
    EXPECT_TRUE(changes.empty());
    panel->SetAutherMode(mdvamSTDDOCONLY);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0]);
}

// The panel hooks the events of its trees and passes them on only while the sending tree is
// visible. The test calls the tree handlers directly, which lets it fire them for a hidden tree as
// well.
TEST_F(ClassPanelTest, OnlyVisibleTreesReachThePanelsEvents)
{
    panel->SetDocuments(One(0x409), mdvamSTDDOCONLY, false, QString());
    std::vector<TObject*> senders;
    panel->OnClickedCheckbox = [&](TObject* Sender, TLxDocumentTreeItem*) { senders.push_back(Sender); };
    panel->OnSetFocus = [&](TObject* Sender) { senders.push_back(Sender); };
    Sub(0)->TreeView->OnClickedCheckbox(Sub(0)->TreeView, nullptr);
    Sub(2)->TreeView->OnClickedCheckbox(Sub(2)->TreeView, nullptr); // hidden
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], Sub(0)->TreeView);
    // Cleared so that the next lines show who sets it: focus on the hidden tree leaves it null,
    // focus on the visible one fills it in.
    panel->DefaultTreeView = nullptr;
    Sub(2)->TreeView->OnSetFocus(Sub(2)->TreeView);
    EXPECT_EQ(panel->DefaultTreeView, nullptr);
    Sub(0)->TreeView->OnSetFocus(Sub(0)->TreeView);
    EXPECT_EQ(panel->DefaultTreeView, Sub(0)->TreeView);
    // One checkbox click and one focus event, both from the visible tree.
    EXPECT_EQ(senders.size(), 2u);
    EXPECT_EQ(panel->GetActiveTreeView(), panel->GetTreeView(0));

    // The class library's tree events too, with their own arguments.
    QStringList heard;
    panel->OnChange = [&](TObject*, vcl::TTreeNode*) { heard << QStringLiteral("change"); };
    panel->OnDragOver = [&](TObject*, TObject*, int X, int, vcl::TDragState, bool& Accept) {
        heard << QStringLiteral("drag %1").arg(X);
        Accept = true;
    };
    panel->OnKeyDown = [&](TObject*, vcl::WORD& Key, vcl::TShiftState) { heard << QStringLiteral("key %1").arg(Key); };
    panel->OnKeyPress = [&](TObject*, QChar& Key) { heard << QStringLiteral("press ") + Key; };
    panel->OnPopupMenu = [&](TObject*, vcl::TTreeNode*, int X, int Y) { heard << QStringLiteral("menu %1,%2").arg(X).arg(Y); };
    // Both trees fire the same five events, but only those of sub-panel 0 arrive. The hidden
    // tree's drag leaves accept false, because the handler that sets it through the reference
    // never runs.
    for (int sub : {0, 2}) {
        TLxCustomDocumentTreeView* tree = Sub(sub)->TreeView;
        bool accept = false;
        vcl::WORD key = 13;
        QChar press = u'x';
        tree->OnChange(tree, nullptr);
        tree->OnDragOver(tree, nullptr, 7, 8, vcl::dsDragMove, accept);
        tree->OnKeyDown(tree, key, vcl::TShiftState());
        tree->OnKeyPress(tree, press);
        tree->OnPopupMenu(tree, nullptr, 3, 4);
        EXPECT_EQ(accept, sub == 0);
    }
    EXPECT_EQ(heard, (QStringList{QStringLiteral("change"), QStringLiteral("drag 7"), QStringLiteral("key 13"),
                                  QStringLiteral("press x"), QStringLiteral("menu 3,4")}));

    // The tree settings are written to every tree and read from the first.
    panel->SetClickMode(mticmDBLCLICK);
    panel->SetSelectDefaultColor(false);
    panel->SetItemShowHint(mishtALLITEMS);
    panel->SetSelectEnterBackColor(TColor(0x123456));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(panel->GetTreeView(i)->ClickMode, mticmDBLCLICK);
        EXPECT_FALSE(panel->GetTreeView(i)->GetSelectDefaultColor());
        EXPECT_EQ(panel->GetTreeView(i)->GetItemShowHint(), mishtALLITEMS);
    }
    EXPECT_FALSE(panel->GetSelectDefaultColor());
    EXPECT_EQ(panel->GetSelectEnterBackColor(), TColor(0x123456));
    // A minimal panel that does no arranging and has had no setting written to it, so the getters
    // must answer with their defaults: true and clMenuBar.
    struct Bare : TLxDocumentViewCustomEventPanel {
        using TLxDocumentViewCustomEventPanel::TLxDocumentViewCustomEventPanel;
        void ArrangeSubPanels() override {}
    } bare(nullptr);
    EXPECT_TRUE(bare.GetSelectDefaultColor());
    EXPECT_EQ(bare.GetSelectLeaveBackColor(), TColor(clMenuBar));
    // Checked on tree 3, which the current selection does not use: the state reaches hidden trees
    // too.
    panel->SetAllTreesState(true);
    EXPECT_TRUE(panel->GetTreeView(3)->GetCollection()->GetIconMode());
}

// The state text names the panel kind, language in hex, author mode, language mode, sub-panel
// count and container height, then one group per sub-panel. In a group the first number is the use
// flag, the third the open flag and the fourth the height. A text is refused when its fields do
// not fit the panel's present contents.
TEST_F(ClassPanelTest, TheStateTextScalesItsHeightsToTheContainer)
{
    panel->SetDocuments(One(0x409), mdvamDOCBOTH, false, QString());
    Sub(0)->TreeView->SetHeight(100);
    panel->SplitterMoved(Sub(0)->Splitter);
    QString text;
    panel->GetStateText(text);
    EXPECT_EQ(text, QStringLiteral("DC1=0409:3:1:4:400:1,1,1,100:0,0,0,0:1,1,1,%1:0,0,0,0").arg(400 - 142));

    // Written in a 300 high container, read in this 400 high one: 4/3 of each height.
    struct Case {
        QString text;
        bool applied;
    };
    // The first text fits and the others each break one condition. A container height of 0 is
    // refused as well, since heights are scaled by the present height divided by the stored one.
    const Case cases[] = {
        {QStringLiteral("DC1=0409:3:1:4:300:1,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), true},
        {QStringLiteral("DC1=0411:3:1:4:300:1,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), false},   // language
        {QStringLiteral("DC1=0409:1:1:4:300:1,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), false},   // author mode
        {QStringLiteral("DC1=0409:3:2:4:300:1,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), false},   // language mode
        {QStringLiteral("DC1=0409:3:1:2:300:1,1,1,90:0,0,0,0"), false},                   // count
        {QStringLiteral("DC1=0409:3:1:4:0:1,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), false},     // height
        {QStringLiteral("MT1=0409:3:1:4:300:1,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), false},   // kind
        {QStringLiteral("DC1=0409:3:1:4:300:0,1,1,90:0,0,0,0:1,1,0,0:0,0,0,0"), false},   // use
    };
    for (const Case& c : cases) {
        Sub(0)->SavedHeight = 7;
        EXPECT_EQ(panel->ApplyStateText(c.text), c.applied) << c.text.toStdString();
    }
    // The good one: 90 x 4/3, and the second sub-panel closed.
    panel->ApplyStateText(cases[0].text);
    // The third number of the second group is 0, so applying the text closes that bar.
    EXPECT_FALSE(Sub(2)->Bar->GetOpened());
    EXPECT_FALSE(TreeShown(2));
    // At start nothing is remembered yet (remembered heights of the same combination
    // would win).
    panel->GetSubPanels()->HeightMemory.Clear();
    ASSERT_TRUE(panel->ApplyStateText(QStringLiteral("DC1=0409:3:1:4:300:1,1,1,90:0,0,0,0:1,1,1,150:0,0,0,0")));
    // 90 x 400 / 300 = 120.
    EXPECT_EQ(TreeHeight(0), 120);
    EXPECT_TRUE(TreeShown(2));

    // Applied once per panel unless forced; a refused text opens the bars again.
    TLxDocumentClassPanel fresh(form.get());
    fresh.SetParent(form.get());
    fresh.SetBounds(0, 0, 300, 400);
    // The text is for 0409 and the panel shows 0411, so it is refused, yet this uses up the one
    // unforced attempt. The next call has a matching language and still leaves the bar open.
    fresh.SetDocuments(One(0x411), mdvamDOCBOTH, false, cases[0].text);
    EXPECT_TRUE(fresh.GetSubPanels()->GetItem(2)->Bar->GetOpened());
    fresh.SetDocuments(One(0x409), mdvamDOCBOTH, false, cases[0].text);
    EXPECT_TRUE(fresh.GetSubPanels()->GetItem(2)->Bar->GetOpened());
    // Switches away first, because repeating the 0409 selection would count as no change. The
    // forced call then applies the text and closes the bar.
    fresh.SetDocuments(One(0x411), mdvamDOCBOTH, false, cases[0].text);
    fresh.SetDocuments(One(0x409), mdvamDOCBOTH, true, cases[0].text);
    EXPECT_FALSE(fresh.GetSubPanels()->GetItem(2)->Bar->GetOpened());
}

TEST_F(TitlePanelTest, TheTitleStateTextAndTheCheckedTypes)
{
    // Here the standard and user types are sub-panels 0 and 1, and both languages share them. The
    // result is still 5, so for this panel its bits are not sub-panel indexes.
    EXPECT_EQ(panel->SetTypes(Two(0x409, 0x411), mdvamDOCBOTH, false, QString()), 5);
    Sub(0)->TreeView->SetHeight(150);
    panel->SplitterMoved(Sub(0)->Splitter);
    EXPECT_EQ(TreeHeight(0), 150);
    QString text;
    panel->GetStateText(text);
    // This text carries no language and no count: author mode 3, language mode 2, the container
    // height and two groups. The lower tree gets 400 - 19 - 150 - 4 - 19 = 208.
    EXPECT_EQ(text, QStringLiteral("MT1=3:2:400:1,1,1,150:1,1,1,%1").arg(400 - 19 - 150 - 4 - 19));
    // Closed, the user types' bar drops to the bottom and the standard types fill the rest.
    Sub(1)->Bar->SetOpened(false);
    EXPECT_EQ(Sub(1)->Bar->GetTop(), 400 - 19);
    panel->GetStateText(text);
    // The closed sub-panel is written with height 0, and the upper tree takes 400 - 19 - 19 = 362.
    EXPECT_EQ(text, QStringLiteral("MT1=3:2:400:1,1,1,%1:1,1,0,0").arg(400 - 19 - 19));

    TLxDocumentTreeItem* px = AddType(0, "PX", 0, 11);
    TLxDocumentTreeItem* ux = AddType(1, "UX", 2, 12);
    // A check state of 2 means checked. It is set on the item and then passed to the collection,
    // as the import and export test does too.
    px->CheckState = 2;
    panel->GetTreeView(0)->GetCollection()->ApplyCheckState(px);
    ux->CheckState = 2;
    panel->GetTreeView(1)->GetCollection()->ApplyCheckState(ux);
    TLxCheckedModelTypes types;
    // Left over on purpose: CollectCheckedTypes has to empty the lists before filling them, so
    // this entry must be gone afterwards.
    types.GetList(1)->AddType(0, QStringLiteral("stale"));
    TLxReadRefManualCollection manuals(nullptr);
    TLxReadManualItem m11(11, QString(), 0, QString(), QString(), 0, 0, 0x409);
    TLxReadManualItem m12(12, QString(), 0, QString(), QString(), 0, 2, 0x409);
    manuals.Add(&m11);
    manuals.Add(&m12);
    panel->CollectCheckedTypes(&manuals, &types);
    // The lists are indexed by document class: PX of class 0 lands in list 0 and UX of class 2 in
    // list 2.
    EXPECT_EQ(types.GetList(0)->GetCount(), 1);
    EXPECT_EQ(types.GetList(1)->GetCount(), 0);
    ASSERT_EQ(types.GetList(2)->GetCount(), 1);
    EXPECT_EQ(types.GetList(2)->GetItem(0)->Name, QStringLiteral("UX"));
    // The second tree adds to the first one's selection.
    EXPECT_EQ(m11.Selected, 1);
    EXPECT_EQ(m12.Selected, 1);
}

TEST_F(TitlePanelTest, ExportWritesEveryTypeTwiceAndImportSkipsSecondEntriesAlreadySet)
{
    panel->SetTypes(One(0x409), mdvamDOCBOTH, false, QString());
    TLxDocumentTreeItem* px = AddType(0, "PX", 1, 0);
    AddType(0, "PY", 0, 0);
    TLxDocumentTreeItem* ux = AddType(1, "UX", 2, 0);
    px->CheckState = 2;
    panel->GetTreeView(0)->GetCollection()->ApplyCheckState(px);
    TKesSubDataResult result;
    ASSERT_TRUE(panel->ExportCheckList(result));
    QFile file(result.FullPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // The match starts at the end of the root tag, so its attribute values are not compared. Types
    // keep their tree order within a block, and each block is written again under the
    // second-language tag before the next kind follows. Check state 2 is written as status 1.
    EXPECT_TRUE(bytes.contains("\">\r\n<type docclass=\"1\" name=\"PX\" status=\"1\" />\r\n"
                               "<type docclass=\"0\" name=\"PY\" status=\"0\" />\r\n"
                               "<type2 docclass=\"1\" name=\"PX\" status=\"1\" />\r\n"
                               "<type2 docclass=\"0\" name=\"PY\" status=\"0\" />\r\n"
                               "<user docclass=\"2\" name=\"UX\" status=\"0\" />\r\n"
                               "<user2 docclass=\"2\" name=\"UX\" status=\"0\" />\r\n</chklist>\r\n"))
        << bytes.toStdString();

    TLxDocumentTreeCollection documents;
    // PX has to be unchecked first, or its state of 2 after the import would prove nothing.
    panel->GetTreeView(0)->GetCollection()->UncheckAllItems();
    ASSERT_TRUE(panel->ImportCheckList(result.FileName, &documents));
    EXPECT_EQ(px->CheckState, 2);
    EXPECT_EQ(ux->CheckState, 0);

    // A file of the class panel: the second-language entries only where the first did
    // not set the same class and name; a bad status, a missing name and a class of 7
    // skip their entries, a missing class counts as 0.
    const QString folder = KesGetIOManager()->GetChecklistFolder(true, false, false, 0);
    // QFile does not create missing folders, so the path is made before the file is opened.
    QDir().mkpath(folder);
    QFile list(folder + QStringLiteral("class.xml"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // PX is set to 0 by its first entry, so the later type2 entry with status 1 is ignored. PY has
    // no first entry and its type2 entry counts, with the missing class read as 0, the class it
    // was added with. All three user entries are unusable, so UX stays unchecked.
    list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<chklist fid=\"F\">\r\n"
               "<type docclass=\"1\" name=\"PX\" status=\"0\" />\r\n"
               "<type2 docclass=\"1\" name=\"PX\" status=\"1\" />\r\n"
               "<type2 name=\"PY\" status=\"1\" />\r\n"
               "<user docclass=\"2\" name=\"UX\" status=\"2\" />\r\n"
               "<user docclass=\"7\" name=\"UX\" status=\"1\" />\r\n"
               "<user docclass=\"2\" status=\"1\" />\r\n</chklist>\r\n");
    list.close();
    ASSERT_TRUE(panel->ImportCheckList(QStringLiteral("class.xml"), &documents));
    EXPECT_EQ(px->CheckState, 0);
    // PY was added right after PX in the same group, which makes it the next sibling.
    EXPECT_EQ(static_cast<TLxDocumentTreeItem*>(px->GetNextSibling())->CheckState, 2);
    EXPECT_EQ(ux->CheckState, 0);

    // A damaged file changes nothing.
    QFile cut(folder + QStringLiteral("cut.xml"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The entry for PX is complete and would check it, but the text breaks off in the next one. PX
    // staying at 0 shows that entries are not applied before the whole file has been read.
    cut.write("<chklist fid=\"F\">\r\n<type docclass=\"1\" name=\"PX\" status=\"1\" />\r\n<type na");
    cut.close();
    EXPECT_FALSE(panel->ImportCheckList(QStringLiteral("cut.xml"), &documents));
    EXPECT_EQ(px->CheckState, 0);
    // A name with a path in it and a null document collection both make the import return false.
    EXPECT_FALSE(panel->ImportCheckList(QStringLiteral("../class.xml"), &documents));
    EXPECT_FALSE(panel->ImportCheckList(QStringLiteral("class.xml"), nullptr));
}
