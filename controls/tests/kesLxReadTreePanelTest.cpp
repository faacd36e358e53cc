/*
 * Checks how the product panel and the manual panel decide which of their child pages is visible,
 * how large it is and which tree takes the focus. Each test hands pages to a panel through its
 * setters and then reads visibility, bounds and focus back from the pages themselves. The fixture
 * puts an edit box on the same form as a rival holder of the focus, so a test can tell a focus
 * that moved from one that stayed. Focus checks need both the shown form and the focus switch that
 * SetUp turns on, and one test hosts its panel on a second form to see what happens before there
 * is a window.
 */
#include "IOManagerTest.h"

#include "kesLxReadTreePanel.h"

#include "LxDocumentClassPanel.h"
#include "LxDocumentTreeView.h"
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeView.h"

#include "LxCategoryTypeInfo.h"

#include "VclForms.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vcl;

namespace {

class TreePanelTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // Panels move the focus only while this switch is on. It is set by a free function and not
        // held by the form, so TearDown has to turn it off again or it would carry over into the
        // next test.
        KesSetFocusEnabled(true);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 320, 440);
        // The edit begins at 400, below panels that end at 380, so no page ever covers it.
        edit = new TEdit(form.get());
        edit->SetParent(form.get());
        edit->SetBounds(0, 400, 100, 20);
        form->Show();
    }
    void TearDown() override
    {
        // The form goes before the base class is torn down, and takes with it the controls it
        // owns.
        form.reset();
        KesSetFocusEnabled(false);
        FolvaneIOManagerTest::TearDown();
    }
    template <class Page>
    Page* Make(TWinControl* Parent)
    {
        // The form owns the page while the given parent shows it. The start bounds of 50 by 50 at
        // (5, 5) differ from every size expected later, so a page that matches its panel must have
        // been laid out by the panel.
        auto* page = new Page(form.get());
        page->SetParent(Parent);
        page->SetBounds(5, 5, 50, 50);
        return page;
    }
    std::unique_ptr<TForm> form;
    TEdit* edit = nullptr;
};

} // namespace

TEST_F(TreePanelTest, TheProductPanelShowsOnePageOnceItHasAllFive)
{
    auto* panel = new TLxProductTreePanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 300, 380);
    auto* product = Make<TLxDocumentClassPanel>(panel);
    auto* types = Make<TLxModelTitlePanel>(panel);
    auto* documents = Make<TLxNumberTreeView>(panel);
    auto* bookmark = Make<TLxBookmarkTreeView>(panel);
    auto* comment = Make<TLxCommentTreeView>(panel);
    // The form is already showing, so the panel has its window from the start and the missing
    // pages are the only thing that holds the display back.
    ASSERT_TRUE(panel->HandleAllocated());
    EXPECT_EQ(panel->GetSelect(), mptsPRODUCT);

    // Each page set is hidden; while one is missing nothing is shown.
    panel->SetProductPanel(product);
    panel->SetTypes(types);
    panel->SetDocuments(documents);
    panel->SetBookmark(bookmark);
    // The casts give the list a single element type; without them the four page classes could not
    // be deduced together.
    for (TWinControl* page : {static_cast<TWinControl*>(product), static_cast<TWinControl*>(types),
                              static_cast<TWinControl*>(documents), static_cast<TWinControl*>(bookmark)})
        EXPECT_FALSE(page->GetVisible());
    // The fifth page completes the set. The panel then shows the page of its default selection,
    // mptsPRODUCT, and stretches it from 50 by 50 to 300 by 380.
    panel->SetComment(comment);
    EXPECT_TRUE(product->GetVisible());
    EXPECT_FALSE(comment->GetVisible());
    EXPECT_EQ(product->BoundsRect(), Rect(0, 0, 300, 380));

    struct Case {
        TLxProductTreeSelect select;
        TWinControl* page;
        TLxCustomMainTreeView* tree;
    };
    // Product stands last because the panel starts on it: coming back from another page makes it a
    // real change. Documents, bookmark and comment are trees themselves, while types and product
    // hold a tree inside, so their expected tree is asked of the page.
    const Case cases[] = {
        {mptsDOCUMENTS, documents, documents},
        {mptsBMARK, bookmark, bookmark},
        {mptsCOMMENT, comment, comment},
        {mptsTYPES, types, types->GetActiveTreeView()},
        {mptsPRODUCT, product, product->GetActiveTreeView()},
    };
    for (const Case& c : cases) {
        panel->SetSelect(c.select);
        for (TWinControl* page : {static_cast<TWinControl*>(product), static_cast<TWinControl*>(types),
                                  static_cast<TWinControl*>(documents), static_cast<TWinControl*>(bookmark),
                                  static_cast<TWinControl*>(comment)})
            EXPECT_EQ(page->GetVisible(), page == c.page) << c.select;
        EXPECT_EQ(c.page->BoundsRect(), Rect(0, 0, 300, 380)) << c.select;
        EXPECT_EQ(c.page->GetAlign(), alClient);
        EXPECT_EQ(panel->GetActiveTreeView(), c.tree) << c.select;
    }

    // The tree of the chosen page takes the focus; choosing the same page again
    // leaves the focus where it went meanwhile.
    panel->SetSelect(mptsBMARK);
    EXPECT_TRUE(bookmark->Focused());
    // Moving the focus away first is what makes the repeated selection below tell anything; the
    // tree would otherwise have the focus either way.
    edit->SetFocus();
    ASSERT_TRUE(edit->Focused());
    panel->SetSelect(mptsBMARK);
    EXPECT_TRUE(edit->Focused());
    // Focusing the panel focuses the shown tree, not the panel.
    EXPECT_TRUE(panel->SetFocus());
    EXPECT_TRUE(bookmark->Focused());
    EXPECT_FALSE(panel->Focused());

    // Resizing the panel resizes the shown page.
    panel->SetBounds(0, 0, 200, 150);
    EXPECT_EQ(bookmark->BoundsRect(), Rect(0, 0, 200, 150));
}

TEST_F(TreePanelTest, NoFocusMovesWhileFocusingIsSwitchedOff)
{
    auto* panel = new TLxManualTreePanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 300, 380);
    TLxIndicesTreeViewArray indices(form.get());
    indices.SetParentPanel(panel, 1);
    auto* tocs = Make<TLxTopicsTreeView>(panel);
    panel->SetTocs(tocs);
    panel->SetRefIndices(&indices);
    // The edit must get the focus while the switch is still on, so that the later check can show
    // it kept it. The selection itself still works with the switch off: the index view becomes
    // visible.
    edit->SetFocus();
    KesSetFocusEnabled(false);
    EXPECT_FALSE(panel->SetFocus());
    panel->SetSelect(mmtsINDICES);
    EXPECT_TRUE(indices.GetView(0)->GetVisible());
    EXPECT_TRUE(edit->Focused());
}

TEST_F(TreePanelTest, TheManualPanelShowsTheTreeOfEachPage)
{
    auto* panel = new TLxManualTreePanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 300, 380);
    TLxIndicesTreeViewArray indices(form.get());
    indices.SetParentPanel(panel, 1);
    auto* tocs = Make<TLxTopicsTreeView>(panel);

    // Without the index views there is no page at all.
    panel->SetTocs(tocs);
    EXPECT_EQ(panel->TreeForPage(0), nullptr);
    EXPECT_EQ(panel->GetActiveTreeView(), nullptr);
    EXPECT_FALSE(tocs->GetVisible());

    panel->SetRefIndices(&indices);
    EXPECT_TRUE(tocs->GetVisible());
    EXPECT_TRUE(tocs->Focused());
    // Page 0 is the table of contents, so the views are shifted by one: page 1 is view 0 and page
    // 4 is view 3.
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(panel->TreeForPage(page), indices.GetView(page - 1));
    // Pages beyond the indices fall back on the table of contents.
    EXPECT_EQ(panel->TreeForPage(5), tocs);
    EXPECT_EQ(panel->TreeForPage(-1), tocs);

    for (int page = 0; page <= 4; ++page) {
        // The return value is 0 for valid pages and for -1 alike, so it does not tell whether the
        // page changed; the getters do.
        EXPECT_EQ(panel->SetSelectIndex(page), 0);
        EXPECT_EQ(panel->GetSelectIndex(), page);
        TLxCustomMainTreeView* shown = panel->TreeForPage(page);
        EXPECT_EQ(panel->GetActiveTreeView(), shown);
        EXPECT_TRUE(shown->GetVisible() && shown->Focused()) << page;
        EXPECT_EQ(shown->BoundsRect(), Rect(0, 0, 300, 380)) << page;
        for (int other = 0; other <= 4; ++other) {
            if (other != page) {
                EXPECT_FALSE(panel->TreeForPage(other)->GetVisible()) << page << other;
            }
        }
    }
    // A negative index changes nothing.
    EXPECT_EQ(panel->SetSelectIndex(-1), 0);
    // The loop ended on page 4, which is mmtsMETHODS, and that selection must still stand after
    // the -1.
    EXPECT_EQ(panel->GetSelect(), mmtsMETHODS);
}

TEST_F(TreePanelTest, ThePagesShowOnceThePanelHasItsWindow)
{
    // This form is not shown yet, so the panel has no window while the pages and the selection are
    // set. The choice is kept and takes effect at Show: mmtsCMDS is page 2, which is view 1.
    TForm later(nullptr);
    later.SetBounds(0, 0, 200, 200);
    auto* panel = new TLxManualTreePanel(&later);
    panel->SetParent(&later);
    panel->SetBounds(0, 0, 180, 160);
    TLxIndicesTreeViewArray indices(&later);
    indices.SetParentPanel(panel, 1);
    auto* tocs = new TLxTopicsTreeView(&later);
    tocs->SetParent(panel);
    panel->SetTocs(tocs);
    panel->SetRefIndices(&indices);
    panel->SetSelect(mmtsCMDS);
    ASSERT_FALSE(panel->HandleAllocated());
    EXPECT_FALSE(indices.GetView(1)->GetVisible());
    later.Show();
    EXPECT_TRUE(indices.GetView(1)->GetVisible());
    EXPECT_FALSE(tocs->GetVisible());
    EXPECT_EQ(indices.GetView(1)->BoundsRect(), Rect(0, 0, 180, 160));

    // The mouse coming over the panel while it has the focus itself passes the focus on.
    ASSERT_TRUE(panel->TWinControl::SetFocus());
    ASSERT_TRUE(panel->Focused());
    panel->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(indices.GetView(1)->Focused());
}
