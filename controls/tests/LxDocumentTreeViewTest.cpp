/*
 * Checks two document trees with check states, one of types and one of products, over the same
 * small tree built afresh for each test. Clicks and the space bar are sent as Qt events to the
 * view's paint widget, and the results are read from the collection's items, where a change to one
 * item also shows in its parents and children. The types tests go on to names and manuals, the
 * product tests to drags and linked types.
 */
#include "FolvaneTest.h"

#include "LxDocumentTreeView.h"

#include "VclForms.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

using Item = TLxDocumentTreeItem;

// Sends press and release directly, so both are handled before the call returns. The point is in
// the widget's own coordinates. The release reports no button as held, as Qt does for a real one.
void Press(QWidget* w, QPoint p)
{
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

void Type(QWidget* w, Qt::Key Key, const QString& Text)
{
    QKeyEvent down(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
    QCoreApplication::sendEvent(w, &up);
}

// Builds the same form, view and items for either view class, so that both can be tested with the
// same rows and click points.
template <class View>
class DocumentViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 400, 320);
        view = new View(form.get());
        view->SetBounds(10, 10, 320, 280);
        view->SetParent(form.get());
        tree = view->GetCollection();
        tree->BeginUpdate(false);
        cls = Add(nullptr, 0, "Manuals", 0);
        group = Add(cls, 5, "Pumps", 0);
        px1 = Add(group, 7, "px-1", 0);
        px2 = Add(group, 7, "PX-2", 0);
        other = Add(cls, 5, "Valves", 0);
        vx = Add(other, 7, "VX", 0);
        // The parents start open, so that the rows below them can be clicked.
        for (Item* item : {cls, group, other})
            item->Expanded = true;
        tree->EndUpdate();
        form->Show();
        view->OnClickedCheckbox = [this](TObject*, Item* Clicked) { clicked.push_back(Clicked); };
    }
    void TearDown() override
    {
        // The form owns the view and goes first, while the base fixture is still set up. The raw
        // pointers to view, tree and items are not to be used after this.
        form.reset();
        FolvaneTest::TearDown();
    }
    Item* Add(Item* Parent, int Level, const char* Text, int DocClass)
    {
        return tree->AddDocumentItem(Parent, 0x409, QString(), 0, 0, Level, QString::fromLatin1(Text),
                                     win::BYTE(DocClass));
    }
    // Gives null for an item that has no node of this type.
    TTreeNode* NodeOf(Item* I) { return dynamic_cast<TOstTreeNode*>(I->Node); }
    QPoint OnImage(Item* I)
    {
        // The rectangle covers the text only, so 3 pixels left of it lies on the image and 3
        // pixels right of its edge, as in OnText, on the text.
        const TRect r = NodeOf(I)->DisplayRect(true);
        return QPoint(r.Left - 3, r.Top + r.Height() / 2);
    }
    QPoint OnText(Item* I)
    {
        const TRect r = NodeOf(I)->DisplayRect(true);
        return QPoint(r.Left + 3, r.Top + r.Height() / 2);
    }
    std::unique_ptr<TForm> form;
    View* view = nullptr;
    TLxDocumentTreeCollection* tree = nullptr;
    // The tree is cls with group (px1, px2) and other (vx). A parent with a single type, like
    // other, can thus go straight from unchecked to checked.
    Item *cls, *group, *px1, *px2, *other, *vx;
    std::vector<Item*> clicked;
};

// The key handler in reach of the tests.
template <class Base>
struct Open : Base {
    using Base::Base;
    using Base::KeyPress;
};

using TypesViewTest = DocumentViewTest<Open<TLxTypesTreeView>>;
using ProductViewTest = DocumentViewTest<Open<TLxProductTreeView>>;

} // namespace

TEST_F(TypesViewTest, TheImageStripAndTheSpaceBarToggleChecks)
{
    ASSERT_NE(NodeOf(px1), nullptr);
    ASSERT_NE(view->Images, nullptr);
    // Just left of the text, within the image's width, toggles; the text itself selects.
    Press(view->PaintWidget(), OnImage(px1));
    EXPECT_EQ(px1->CheckState, 2);
    // States are 0 for unchecked, 1 for partly and 2 for checked. Here px2 is still unchecked, so
    // the group is only partly checked.
    EXPECT_EQ(group->CheckState, 1);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], px1);
    const TRect r = NodeOf(px2)->DisplayRect(true);
    // Two pixels beyond the left edge of the image: outside the strip, so nothing toggles.
    Press(view->PaintWidget(), QPoint(r.Left - view->Images->GetWidth() - 2, r.Top + 3));
    EXPECT_EQ(px2->CheckState, 0);
    Press(view->PaintWidget(), OnText(px2));
    EXPECT_EQ(px2->CheckState, 0);
    EXPECT_EQ(view->GetSelected(), NodeOf(px2));
    // The handler hears of toggles only; the click beside the image and the one on the text added
    // nothing.
    EXPECT_EQ(clicked.size(), 1u);

    // A partly checked group becomes checked, a checked one unchecked.
    Press(view->PaintWidget(), OnImage(group));
    EXPECT_EQ(px2->CheckState, 2);
    EXPECT_EQ(group->CheckState, 2);
    // The group is complete now, but Valves is still unchecked, so the class above both stays
    // partly checked.
    EXPECT_EQ(cls->CheckState, 1);
    Press(view->PaintWidget(), OnImage(group));
    EXPECT_EQ(px1->CheckState, 0);
    EXPECT_EQ(cls->CheckState, 0);

    // Space toggles the selected node, also in icon mode, where the strip does nothing.
    tree->SetState(true);
    EXPECT_EQ(px1->ImageKind, 1);
    Press(view->PaintWidget(), OnImage(px1));
    EXPECT_EQ(px1->CheckState, 0);
    view->Select(NodeOf(vx));
    Type(view->PaintWidget(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(vx->CheckState, 2);
    EXPECT_EQ(other->CheckState, 2);
    // A key that the view takes for itself comes back as a null character; one it has no use for,
    // like x, is left unchanged.
    QChar s(u'S');
    view->KeyPress(s);
    EXPECT_TRUE(s.isNull());
    QChar r2(u'R');
    view->KeyPress(r2);
    EXPECT_TRUE(r2.isNull());
    QChar x(u'x');
    view->KeyPress(x);
    EXPECT_EQ(x, QChar(u'x'));
}

TEST_F(TypesViewTest, CheckedTypesAreNamedSelectedAndCheckedAgainByName)
{
    // Names are trimmed and compared without regard to case; empty and unknown ones are passed
    // over.
    view->CheckTypeNames(QStringLiteral(" px-2 , vx,,none "));
    EXPECT_EQ(px2->CheckState, 2);
    EXPECT_EQ(vx->CheckState, 2);
    EXPECT_EQ(px1->CheckState, 0);
    QString names;
    view->GetCheckedTypeNames(names);
    EXPECT_EQ(names, QStringLiteral("PX-2,VX"));
    // A new list replaces the old checks: PX-2 and VX are off again afterwards.
    view->CheckTypeNames(QStringLiteral("PX-1"));
    view->GetCheckedTypeNames(names);
    // The item was added as px-1, so this list gives names in capitals, while the model types
    // further down keep the tree's spelling.
    EXPECT_EQ(names, QStringLiteral("PX-1"));

    // Manuals 11 and 13 belong to px-1, the only checked type, and 12 to VX, which is unchecked.
    px1->GetTypeInfo()->GetManualIDs()->Add(11);
    px1->GetTypeInfo()->GetManualIDs()->Add(13);
    vx->GetTypeInfo()->GetManualIDs()->Add(12);
    TLxReadRefManualCollection list(nullptr);
    std::vector<std::unique_ptr<TLxReadManualItem>> manuals;
    for (int id : {11, 12, 13}) {
        manuals.push_back(std::make_unique<TLxReadManualItem>(id, QString(), 0, QString(), QString(), 0, 0, 0x409));
        // The vector keeps ownership; the list is handed bare pointers.
        list.Add(manuals.back().get());
    }
    // Selected beforehand, to show that a manual of an unchecked type is deselected and not just
    // left alone.
    manuals[1]->Selected = 1;
    TLxModelTypeCollection types;
    view->SelectCheckedManuals(&list, &types, false);
    EXPECT_EQ(manuals[0]->Selected, 1);
    EXPECT_EQ(manuals[1]->Selected, 0);
    EXPECT_EQ(manuals[2]->Selected, 1);
    EXPECT_FALSE(list.NothingSelected);
    ASSERT_EQ(types.GetCount(), 1);
    EXPECT_EQ(types.GetItem(0)->Name, QStringLiteral("px-1"));

    view->UncheckAll();
    // The collection still holds px-1 from the first call. It must come back empty, so the call
    // replaces its contents and does not add to them.
    view->SelectCheckedManuals(&list, &types, false);
    EXPECT_TRUE(list.NothingSelected);
    EXPECT_EQ(manuals[0]->Selected, 0);
    EXPECT_EQ(types.GetCount(), 0);
}

TEST_F(ProductViewTest, DragsStayWithinOneParent)
{
    EXPECT_EQ(view->DragMode, dmAutomatic);
    // In these calls the third argument is the parent of the drop node.
    TTreeNode* p1 = NodeOf(px1);
    TTreeNode* p2 = NodeOf(px2);
    // Upward among siblings: before the drop node; downward: after it.
    EXPECT_EQ(view->GetDropAction(p2, p1, NodeOf(group), mtddpRIGHT, 20, 20), mtddaINSERTDROP);
    EXPECT_EQ(view->GetDropAction(p1, p2, NodeOf(group), mtddpRIGHT, 20, 20), mtddaADDDROP);
    // Onto another parent's node, onto a group or below the list: no drop.
    EXPECT_EQ(view->GetDropAction(p1, NodeOf(vx), NodeOf(other), mtddpRIGHT, 20, 20), mtddaNONE);
    EXPECT_EQ(view->GetDropAction(p1, NodeOf(other), NodeOf(cls), mtddpRIGHT, 20, 20), mtddaNONE);
    EXPECT_EQ(view->GetDropAction(p1, nullptr, nullptr, mtddpBOTTOM, 20, 20), mtddaNONE);
    // The flag starts as true both times: the first drag has to be refused by the handler, the
    // second only left accepted.
    bool accept = true;
    view->DoQueryDragOver(p1, NodeOf(vx), NodeOf(other), mtddpRIGHT, 20, 20, dsDragMove, accept);
    EXPECT_FALSE(accept);
    accept = true;
    view->DoQueryDragOver(p1, p2, NodeOf(group), mtddpRIGHT, 20, 20, dsDragMove, accept);
    EXPECT_TRUE(accept);
}

TEST_F(ProductViewTest, AClickChecksEveryItemOfTheSameType)
{
    tree->BeginUpdate(true);
    // Spelled differently from px-1 and placed under another parent, yet it counts as the same
    // type.
    Item* copy = Add(other, 7, "PX-1", 0);
    tree->EndUpdate();
    TLxDocumentTypeLinkManager* manager = KesDocumentTypeLinkManager();
    for (Item* item : {px1, px2, vx, copy})
        manager->Request(tree->GetTypeLinks(), item);
    // The requests are worked off while events are processed. The click has to wait until the
    // manager is idle, since it relies on the links between items of one type.
    while (manager->IsBusy())
        QCoreApplication::processEvents();
    ASSERT_NE(NodeOf(px1), nullptr);
    Press(view->PaintWidget(), OnImage(px1));
    EXPECT_EQ(px1->CheckState, 2);
    EXPECT_EQ(copy->CheckState, 2);
    // Valves now holds the checked copy beside the unchecked VX, hence partly checked.
    EXPECT_EQ(other->CheckState, 1);
    EXPECT_EQ(px2->CheckState, 0);
}
