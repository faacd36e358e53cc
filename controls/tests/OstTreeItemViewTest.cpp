/*
 * The tests bind a model of items to a tree view and check the nodes the view builds from it.
 * Items and nodes point at each other; changes to items reach the nodes through a rebuild or
 * UpdateNode, and texts edited on nodes flow back into the items. Input is sent as events to the
 * view's paint widget or by calling its drag methods, and the result is read as a layout string,
 * as links between items and nodes, or as pixels. The fixture supplies the tree A(a1 a2 a3) B C
 * and a short double-click time, on which the click tests depend.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "OstTreeItemView.h"

#include "VclForms.h"
#include "VclImgList.h"

#include "WinMessages.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStringList>
#include <QStyleHints>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// Every model of the viewer makes its root a tree item, so that selection paths end there.
class Tree : public TOstTreeItems {
public:
    using TOstTreeItems::TOstTreeItems;
    TOstCustomTreeItem* CreateRootItem() override { return new TOstTreeItem(this); }
    // Items whose only child is named "hidden" show their grandchildren one level higher.
    void (*hide)(TOstCustomTreeItem*, bool&) = nullptr;
};

// Answers whether the children of an item get nodes. When the only child is named "hidden", it
// gets none and its own children appear directly below this item.
class HidingItem : public TOstTreeItem {
public:
    using TOstTreeItem::TOstTreeItem;
    void QueryShowChildNodes(IOstTreeItemView*, IOstTreeNode*, bool& ShowNodes) override
    {
        // Reads the first child without checking that there is one, so this answer is meant for
        // items that have a child. The cast holds because the model creates its items as
        // HidingItem.
        auto* only = static_cast<TOstTreeItem*>(GetChild(0));
        ShowNodes = only->Text != QStringLiteral("hidden");
    }
};

class HidingTree : public Tree {
public:
    // Items added to this model are made here, which is how the hiding rule reaches every level
    // below the root.
    TOstCustomTreeItem* CreateItem() override { return new HidingItem(this); }
};

// A null parent adds at the top level. The cast is unchecked and relies on the model creating
// TOstTreeItem or a class derived from it.
TOstTreeItem* Add(TOstTreeItems* Model, TOstCustomTreeItem* Parent, const char* Text)
{
    return static_cast<TOstTreeItem*>(Model->AddItem(Parent, QString::fromLatin1(Text)));
}

// Writes the nodes as text, with children in brackets after their parent, as in "A(a1 a2 a3) B C".
// It walks the nodes and not the items, so hidden items are missing, suffixes and shortened texts
// show as they stand, and collapsed children are still listed. No nodes give an empty string.
QString NodeLayout(TTreeNodes* Nodes, TTreeNode* Parent = nullptr)
{
    QStringList parts;
    const int count = Parent ? Parent->Count() : Nodes->RootCount();
    for (int i = 0; i < count; ++i) {
        TTreeNode* n = Parent ? Parent->Item(i) : Nodes->Root(i);
        parts << (n->Count() ? n->GetText() + u'(' + NodeLayout(Nodes, n) + u')' : n->GetText());
    }
    return parts.join(u' ');
}

void Mouse(QWidget* w, QEvent::Type Type, QPoint p, Qt::MouseButton Button = Qt::LeftButton)
{
    // Qt reports the buttons still held after the event, so a release has none, while a press
    // includes its own button. A plain move passes NoButton and ends up with none as well.
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
    QMouseEvent e(Type, QPointF(p), QPointF(w->mapToGlobal(p)), Button, buttons, Qt::NoModifier);
    // sendEvent delivers at once and returns when the event is handled, so an event on the stack
    // is enough and results can be checked on the next line.
    QCoreApplication::sendEvent(w, &e);
}

// Press and release follow without a pause and never become a double click by themselves; a test
// that wants one sends that event itself.
void Click(QWidget* w, QPoint p, Qt::MouseButton Button = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonPress, p, Button);
    Mouse(w, QEvent::MouseButtonRelease, p, Button);
}

class TreeViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // The setting belongs to the whole application. At 40 ms the click tests can wait out the
        // interval quickly, and TearDown puts 400 back for other tests.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(40);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 400, 300);
        view = new TOstTreeItemView(form.get());
        view->SetBounds(10, 10, 300, 204);
        view->SetParent(form.get());
        // Rows of 20 pixels put the end of the six nodes at 120, so points at y = 180 or 190 are
        // below the nodes but still inside the view.
        view->SetItemHeight(20);
        model = new Tree(view);
        // A(a1 a2 a3) B C
        A = Add(model, nullptr, "A");
        a1 = Add(model, A, "a1");
        a2 = Add(model, A, "a2");
        a3 = Add(model, A, "a3");
        B = Add(model, nullptr, "B");
        C = Add(model, nullptr, "C");
        A->Expanded = true;
        form->Show();
        // Bound last, when the items and the expanded state of A are in place, so that the first
        // build already shows them.
        view->SetItems(model);
    }
    void TearDown() override
    {
        form.reset();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        FolvaneTest::TearDown();
    }
public:
    // Gives null for an item without a node, since a dynamic_cast of null is null. This and
    // TextPoint are public because the drop tests call them through a TreeViewTest pointer, which
    // protected access would not allow.
    TOstTreeNode* NodeOf(TOstTreeItem* Item) { return dynamic_cast<TOstTreeNode*>(Item->Node); }
    // A point inside the text, five pixels from its left edge and at half height. The item must
    // have a node at this time, and the point is outdated once the layout changes.
    QPoint TextPoint(TOstTreeItem* Item)
    {
        const TRect r = NodeOf(Item)->DisplayRect(true);
        return QPoint(r.Left + 5, r.Top + r.Height() / 2);
    }
protected:
    QImage Grab()
    {
        QWidget* w = view->PaintWidget();
        w->repaint();
        return w->grab().toImage();
    }
    std::unique_ptr<TForm> form;
    TOstTreeItemView* view = nullptr;
    Tree* model = nullptr;
    // Clearing the model frees the items, so a test that clears it has to assign these again
    // before using them.
    TOstTreeItem *A, *a1, *a2, *a3, *B, *C;
};

} // namespace

TEST_F(TreeViewTest, NodesAreBuiltFromTheItemsAndReused)
{
    EXPECT_EQ(NodeLayout(view->Items()), QStringLiteral("A(a1 a2 a3) B C"));
    ASSERT_NE(NodeOf(a2), nullptr);
    EXPECT_EQ(NodeOf(a2)->GetNodeItem(), a2);
    EXPECT_TRUE(NodeOf(A)->GetExpanded());
    // Kept in display order, A a1 a2 a3 B C, to compare addresses after the rebuild and so prove
    // that nodes were reused instead of made anew.
    std::vector<TTreeNode*> before;
    for (int i = 0; i < view->Items()->Count(); ++i)
        before.push_back(view->Items()->Item(i));

    // Renamed, hidden and suffixed items rebuild into the nodes that are there.
    model->BeginUpdate(false);
    a2->Visible = false;
    B->Suffix = QStringLiteral(" (3)");
    model->EndUpdate();
    // A rebuild reads the texts back from the nodes: a new text goes to the node first.
    C->Text = QStringLiteral("Gamma");
    // Without this call the rebuild below would read the old "C" back from the node and lose the
    // new text.
    C->UpdateNode();
    model->UpdateView();
    EXPECT_EQ(NodeLayout(view->Items()), QStringLiteral("A(a1 a3) B (3) Gamma"));
    EXPECT_EQ(a2->Node, nullptr);
    EXPECT_EQ(view->Items()->Item(0), before[0]);
    EXPECT_EQ(view->Items()->Item(2), before[2]); // a3 took the node of a2
    EXPECT_EQ(NodeOf(B)->FullText, QStringLiteral("B (3)"));
    // Reading back cuts the suffix only where it still stands.
    model->UpdateView();
    EXPECT_EQ(B->Text, QStringLiteral("B"));
    // The node's text no longer ends in " (3)", so nothing is cut and the whole text becomes the
    // item's.
    NodeOf(B)->FullText = QStringLiteral("Beta");
    B->ReadFromNode();
    EXPECT_EQ(B->Text, QStringLiteral("Beta"));

    // Long texts are shortened on the node; the full text stays.
    view->MaxTextLength = 3;
    // Three characters stay and dots follow, so "Gamma" shows as "Gam..." while FullText keeps
    // what a later read needs.
    model->UpdateView();
    EXPECT_EQ(NodeOf(C)->GetText(), QStringLiteral("Gam..."));
    EXPECT_EQ(NodeOf(C)->FullText, QStringLiteral("Gamma"));

    // No items, no nodes.
    model->BeginUpdate(false);
    model->Clear();
    model->EndUpdate();
    EXPECT_EQ(view->Items()->Count(), 0);
}

TEST_F(TreeViewTest, AnOnlyChildThatIsAnsweredAwayGetsNoNode)
{
    // This model is made without a view, and the test deletes it itself further down.
    auto* hiding = new HidingTree;
    TOstTreeItem* top = Add(hiding, nullptr, "top");
    TOstTreeItem* hidden = Add(hiding, top, "hidden");
    Add(hiding, hidden, "g1");
    Add(hiding, hidden, "g2");
    TOstTreeItem* other = Add(hiding, nullptr, "other");
    TOstTreeItem* shown = Add(hiding, other, "shown");
    view->SetItems(hiding); // the view's own model goes
    // "top" has "hidden" as its only child, so g1 and g2 move up to it. "other" also has a single
    // child, but its name does not match and it keeps its node.
    EXPECT_EQ(NodeLayout(view->Items()), QStringLiteral("top(g1 g2) other(shown)"));
    EXPECT_EQ(hidden->Node, nullptr);
    EXPECT_NE(shown->Node, nullptr);
    // A model freed while bound unbinds itself from the view.
    delete hiding;
    EXPECT_EQ(view->GetItemsModel(), nullptr);
    // Without a model a rebuild leaves the nodes as they are. That differs from an empty model,
    // which removes them.
    view->RebuildNodes();
    EXPECT_EQ(NodeLayout(view->Items()), QStringLiteral("top(g1 g2) other(shown)"));
}

TEST_F(TreeViewTest, TheSelectionComesBackAfterDeletions)
{
    // The pointers in a case refer to items of the current filling, which is why the table is
    // built inside the loop after each refill.
    struct Case {
        const char* what;
        std::vector<TOstTreeItem*> deleted;
        TOstTreeItem* selected;
        TOstTreeItem* expected;
    };
    // After each case the tree is filled again.
    auto refill = [&] {
        model->BeginUpdate(false);
        // The old items are gone after this, so the fixture's pointers are assigned again below. C
        // is not added back and must not be used in this test.
        model->Clear();
        A = Add(model, nullptr, "A");
        a1 = Add(model, A, "a1");
        a2 = Add(model, A, "a2");
        a3 = Add(model, A, "a3");
        B = Add(model, nullptr, "B");
        A->Expanded = true;
        model->EndUpdate();
    };
    for (int c = 0; c < 4; ++c) {
        refill();
        const std::vector<Case> cases = {
            {"the next at the same index", {a2}, a2, a3},
            {"the last one left", {a3}, a3, a2},
            {"the parent without children", {a1, a2, a3}, a2, A},
            {"unchanged when it stays", {B}, a1, a1},
        };
        const Case& k = cases[c];
        // Selected before the update begins, because BeginUpdate(true) is what records the
        // selection to return to.
        view->Select(k.selected->Node ? NodeOf(k.selected) : nullptr);
        model->BeginUpdate(true);
        EXPECT_EQ(model->GetSavedStateKind(), 3) << k.what;
        for (TOstTreeItem* item : k.deleted)
            delete item;
        model->EndUpdate();
        ASSERT_NE(view->GetSelected(), nullptr) << k.what;
        // With a2 gone, a3 has moved to its index and is taken. With a3 gone nothing follows, so
        // the last remaining child a2 is taken. With no children left the selection moves up to A.
        EXPECT_EQ(dynamic_cast<TOstTreeNode*>(view->GetSelected())->GetNodeItem(), k.expected) << k.what;
        EXPECT_EQ(model->GetSavedStateKind(), 0);
    }
}

TEST_F(TreeViewTest, LostNodesBindAgainAndOrphansGo)
{
    TOstTreeNode* node = NodeOf(B);
    // Deleting the node directly, behind the model's back, clears the item's link but leaves
    // LostNode set as the sign that it may be bound again.
    delete node;
    EXPECT_EQ(B->Node, nullptr);
    EXPECT_NE(B->LostNode, nullptr);
    // The control makes a node again with the item as its data.
    TTreeNode* again = view->Items()->AddObject(nullptr, QStringLiteral("B"), B);
    EXPECT_EQ(B->Node, dynamic_cast<TOstTreeNode*>(again));
    EXPECT_EQ(B->LostNode, nullptr);
    // A node of an item of no model binds nothing; a node whose item names another goes.
    TOstTreeItem stranger(nullptr);
    // LostNode is set so that the missing model is the one thing that keeps this item from
    // binding.
    stranger.LostNode = B->Node;
    TTreeNode* loose = view->Items()->AddObject(nullptr, QStringLiteral("x"), &stranger);
    EXPECT_EQ(stranger.Node, nullptr);
    // C already has its node, so this second one names C while C names the other. That mismatch is
    // what makes it an orphan.
    TTreeNode* orphan = view->Items()->AddObject(nullptr, QStringLiteral("y"), C);
    (void)orphan;
    const int before = view->Items()->Count();
    view->RemoveOrphanNodes();
    // Eight nodes become six: B lost one and got one back, and the two extra ones go.
    EXPECT_EQ(view->Items()->Count(), before - 2); // the loose and the orphan node
    EXPECT_EQ(NodeLayout(view->Items()), QStringLiteral("A(a1 a2 a3) C B"));
    (void)loose;
}

TEST_F(TreeViewTest, SelectedNodesAreDrawnWithTheGradient)
{
    // The view's own selection colours take effect with the default colour switched off.
    view->SetSelectDefaultColor(false);
    view->SetSelectEnterBackColor(TColor(0x804020)); // BGR
    view->SetSelectLeaveBackColor(TColor(0x208040));
    view->SetSelected(NodeOf(B));
    const TRect r = NodeOf(B)->DisplayRect(true);
    const QImage image = Grab();
    // Whether the view really gets the focus depends on the platform, so the expected colour
    // follows the actual state instead of assuming one.
    const bool focused = view->Focused();
    const TColor back = focused ? TColor(0x804020) : TColor(0x208040);
    // Takes the channels from a BGR value, with red in the lowest byte, shifts each by d and
    // clamps to 0 to 255. For 0x804020 shifted by 40, red becomes 0x20 + 40 = 72.
    auto rgb = [](TColor c, int d) {
        auto part = [d](int v) { return std::clamp(v + d, 0, 255); };
        return qRgb(part(c & 0xFF), part((c >> 8) & 0xFF), part((c >> 16) & 0xFF));
    };
    // Top row from the colour shifted down by 8, the bottom row up by 16; the text
    // area is only as wide as the text.
    // Inside the focus outline, one row from each end of the gradient.
    const int x = r.Left + 1;
    // The gradient covers 24 levels, from -8 to 16, over Height - 1 steps, rounded up. With a row
    // of 20 pixels this is (24 + 18) / 19 = 2, so the sampled rows are expected at -6 and 14.
    const int step = (24 + r.Height() - 2) / (r.Height() - 1);
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
               && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    EXPECT_TRUE(near(image.pixel(x, r.Top + 1), rgb(back, -8 + step))) << std::hex << image.pixel(x, r.Top + 1);
    EXPECT_TRUE(near(image.pixel(x, r.Bottom - 2), rgb(back, 16 - step))) << std::hex << image.pixel(x, r.Bottom - 2);
    if (focused) {
        EXPECT_EQ(image.pixel(x, r.Top), rgb(TColor(0x804020), 40)); // the focus outline
    }
    // Right of the text the row must look like the background near the view's edge, which shows
    // that the gradient ends with the text.
    const QRgb plain = image.pixel(r.Right + 40, r.Top + r.Height() / 2);
    EXPECT_EQ(plain, image.pixel(view->ClientWidth() - 2, r.Top + 1));
    // An unselected node has no gradient behind its text.
    const TRect other = NodeOf(C)->DisplayRect(true);
    EXPECT_EQ(image.pixel(other.Left + 1, other.Top), image.pixel(view->ClientWidth() - 2, other.Top));
    // The text colour comes from the hook.
    struct Coloured : TOstTreeItemView {
        using TOstTreeItemView::TOstTreeItemView;
        // Text and colour are passed by reference, so the hook replaces both. The wide letters
        // give the pixel search below enough strokes to find.
        void DoItemTextColor(TTreeNode*, TCustomDrawState, TCustomDrawStage, QString& Text, TColor& Color) override
        {
            Text = QStringLiteral("WWWW");
            Color = TColor(0x0000FF);
        }
    };
    auto* coloured = new Coloured(form.get());
    coloured->SetBounds(10, 220, 300, 60);
    coloured->SetParent(form.get());
    coloured->SetSelectDefaultColor(false);
    coloured->SetItems(new Tree(coloured));
    Add(coloured->GetItemsModel(), nullptr, "x");
    // The item was added after the model was bound, so a rebuild is needed before its node exists.
    coloured->RebuildNodes();
    coloured->PaintWidget()->repaint();
    const QImage drawn = coloured->PaintWidget()->grab().toImage();
    const TRect t = coloured->Items()->Item(0)->DisplayRect(true);
    // The text rectangle belongs to the short "x", so the search covers 40 pixels from its left
    // edge instead of stopping at its right one. The limits of 200 and 60 allow for smoothed
    // letter edges.
    bool red = false;
    for (int px = t.Left; px < t.Left + 40 && !red; ++px)
        for (int py = t.Top; py < t.Bottom && !red; ++py)
            red = qRed(drawn.pixel(px, py)) > 200 && qGreen(drawn.pixel(px, py)) < 60;
    EXPECT_TRUE(red);
}

TEST_F(TreeViewTest, ItemHintsShowOnlyForTextsThatDoNotFit)
{
    view->SetItemShowHint(mishtALLITEMS);
    ASSERT_NE(view->GetHintWindow(), nullptr);
    // The real pointer is moved before the event is sent, because the view also looks at where the
    // pointer is and not just at the event.
    auto hover = [&](TOstTreeItem* Item) {
        const QPoint p = TextPoint(Item);
        QCursor::setPos(view->PaintWidget()->mapToGlobal(p));
        Mouse(view->PaintWidget(), QEvent::MouseMove, p, Qt::NoButton);
    };
    B->Text = QStringLiteral("short");
    B->UpdateNode();
    // Eighty wide letters cannot fit into a view 300 pixels wide, whatever the font.
    C->Text = QString(80, u'W');
    C->UpdateNode();
    int shown = 0;
    QString hinted;
    TRect nodeRect;
    // The handler records what it is offered and changes nothing, so the hint appears as the view
    // itself proposes it.
    view->OnShowItemHint = [&](TObject*, TTreeNode*, THintWindow*, const TRect& ANodeRect, const TPoint&, QString& Text,
                               TRect&, bool&) {
        ++shown;
        hinted = Text;
        nodeRect = ANodeRect;
    };
    hover(B);
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(view->IsItemHintShowing());
    hover(C);
    if (QCursor::pos() != view->PaintWidget()->mapToGlobal(TextPoint(C)))
        GTEST_SKIP() << "the platform does not move the cursor";
    ASSERT_EQ(shown, 1);
    EXPECT_TRUE(view->IsItemHintShowing());
    EXPECT_EQ(hinted, C->Text);
    const TRect hint = view->GetHintWindow()->BoundsRect();
    EXPECT_EQ(hint.Left, nodeRect.Left - 2);
    // Centred on the node as the control places it: the hint's own height is one more
    // than the window's.
    const int hintHeight = hint.Height() + 1;
    // For a node 20 pixels high and a hint height of 16, this gives (20 - 18) / 2 - 1 = 0, so the
    // hint starts level with the node.
    EXPECT_EQ(hint.Top, nodeRect.Top + (nodeRect.Height() - (hintHeight + 2)) / 2 - 1);
    EXPECT_GT(hintHeight, 10);
    // Moving on hides it; a mouse outside the node's text shows none.
    hover(B);
    EXPECT_FALSE(view->IsItemHintShowing());
    const TRect r = NodeOf(C)->DisplayRect(true);
    // The pointer is put left of the text and the hint requested directly, which shows that the
    // refusal is made in ShowItemHint and not just on a mouse move.
    QCursor::setPos(view->PaintWidget()->mapToGlobal(QPoint(r.Left - 10, r.Top + 2)));
    view->ShowItemHint(NodeOf(C));
    EXPECT_FALSE(view->IsItemHintShowing());
    // Only the selected node with mishtSELECT.
    view->SetItemShowHint(mishtSELECT);
    hover(C);
    EXPECT_FALSE(view->IsItemHintShowing());
    view->SetSelected(NodeOf(C));
    // Going to another node and back makes the view decide again about C, now that it is selected.
    hover(B);
    hover(C);
    EXPECT_TRUE(view->IsItemHintShowing());
}

TEST_F(TreeViewTest, ASecondSlowClickStartsTheEdit)
{
    // An edit by mouse needs both permissions, the one on the view and the one on the item. C
    // keeps its own off and serves as the counterexample at the end.
    view->CanEditing = true;
    B->Editable = true;
    ASSERT_TRUE(view->SetFocus());
    QWidget* w = view->PaintWidget();
    const int doubleClick = int(GetDoubleClickTime());
    ASSERT_EQ(doubleClick, 40);

    // The first click only selects.
    Click(w, TextPoint(B));
    EXPECT_EQ(view->GetSelected(), NodeOf(B));
    EXPECT_EQ(view->GetArmedNode(), nullptr);
    // The second arms the timer; the edit starts after the double-click time + 10 ms.
    QElapsedTimer clock;
    // Started before the click, so the measured time cannot be shorter than the timer's own wait
    // of 50 ms.
    clock.start();
    // B was selected by the click before, and a click on the node already selected is what arms
    // the timer.
    Click(w, TextPoint(B));
    EXPECT_EQ(view->GetArmedNode(), NodeOf(B));
    EXPECT_FALSE(view->IsEditing());
    ASSERT_TRUE(WaitUntil([&] { return view->IsEditing(); }, 2000, WaitPump::Messages));
    EXPECT_GE(clock.elapsed(), doubleClick + 10);
    EXPECT_EQ(view->GetEditingNode(), NodeOf(B));
    view->EndEditing(true);
    EXPECT_FALSE(view->IsEditing());
    // A cancelled edit leaves the view editable, where a click edits at once; read-only
    // again, clicks go through the timer.
    EXPECT_FALSE(view->ReadOnly);
    // Set back by hand so that the clicks below go through the timer again.
    view->ReadOnly = true;

    // Clicks closer together than twice the double-click time arm at most once: the
    // third cancels what the second armed.
    WaitUntil([] { return false; }, 2 * doubleClick + 5, WaitPump::Messages);
    // The pause of 2 * 40 + 5 = 85 ms before this keeps earlier clicks out of the count. Clicking
    // C first moves the selection away, so the next click on B merely selects it.
    Click(w, TextPoint(C));
    Click(w, TextPoint(B));
    EXPECT_EQ(view->GetArmedNode(), nullptr);
    Click(w, TextPoint(B));
    EXPECT_EQ(view->GetArmedNode(), NodeOf(B));
    Click(w, TextPoint(B));
    EXPECT_EQ(view->GetArmedNode(), nullptr);
    // The timer would fire after 50 ms; waiting 100 ms gives a wrongly started edit time to show
    // up.
    EXPECT_FALSE(WaitUntil([&] { return view->IsEditing(); }, doubleClick + 60, WaitPump::Messages));

    // A double click never edits.
    WaitUntil([] { return false; }, 2 * doubleClick + 5, WaitPump::Messages);
    // B is still selected from before, so a single click arms here. The double click then has
    // something to cancel.
    Click(w, TextPoint(B));
    EXPECT_EQ(view->GetArmedNode(), NodeOf(B));
    Mouse(w, QEvent::MouseButtonDblClick, TextPoint(B));
    Mouse(w, QEvent::MouseButtonRelease, TextPoint(B));
    EXPECT_EQ(view->GetArmedNode(), nullptr);
    EXPECT_FALSE(WaitUntil([&] { return view->IsEditing(); }, doubleClick + 60, WaitPump::Messages));

    // A node that is not editable is never edited.
    WaitUntil([] { return false; }, 2 * doubleClick + 5, WaitPump::Messages);
    Click(w, TextPoint(C));
    // C is selected by the first click, so this second one would start an edit if the item allowed
    // it.
    Click(w, TextPoint(C));
    EXPECT_FALSE(WaitUntil([&] { return view->IsEditing(); }, doubleClick + 60, WaitPump::Messages));
}

TEST_F(TreeViewTest, AnEndedEditIsAcceptedOrRefused)
{
    view->CanEditing = true;
    // The two limits differ on purpose: 6 characters can be typed, 4 are shown on the node.
    view->EditMaxLength = 6;
    view->MaxTextLength = 4;
    B->Editable = true;
    B->Suffix = QStringLiteral("!");
    model->UpdateView();
    view->SetSelected(NodeOf(B));
    bool refuse = true;
    int ended = 0;
    // The handler first refuses, then changes the text to upper case. It captures the flag by
    // reference, so both edits go through the same handler.
    view->OnQueryEndEdit = [&](TObject*, TTreeNode*, bool, QString& NewText, bool& Updated) {
        if (refuse)
            Updated = false;
        else
            NewText = NewText.toUpper();
    };
    view->OnEndedEdit = [&](TObject*, TTreeNode*) { ++ended; };
    auto edit = [&](const QString& Text) {
        // A failed assertion in here leaves the lambda but not the test, so the checks after the
        // call still run.
        ASSERT_TRUE(view->BeginEditSelected(false));
        auto* editor = view->PaintWidget()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->maxLength(), 6);
        // QLineEdit cuts the text to its maximum length, so "renamed" becomes "rename" before the
        // Return key accepts it.
        editor->setText(Text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &enter);
    };
    EXPECT_TRUE(view->ReadOnly);
    edit(QStringLiteral("renamed"));
    EXPECT_EQ(NodeOf(B)->GetText(), QStringLiteral("B!"));
    EXPECT_EQ(B->Text, QStringLiteral("B"));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(view->ReadOnly); // stays editable after a refusal

    refuse = false;
    edit(QStringLiteral("renamed"));
    EXPECT_EQ(ended, 1);
    // The typed text passes through three stages: cut to "rename", turned into "RENAME" by the
    // handler, then shortened to "RENA..." for display. FullText and the item keep the middle one.
    EXPECT_EQ(NodeOf(B)->FullText, QStringLiteral("RENAME"));
    EXPECT_EQ(NodeOf(B)->OldText, QStringLiteral("B!"));
    EXPECT_EQ(NodeOf(B)->GetText(), QStringLiteral("RENA..."));
    EXPECT_EQ(B->Text, QStringLiteral("RENAME")); // the suffix typed over is gone
    // An accepted edit makes the view read-only again, unlike the refused one above.
    EXPECT_TRUE(view->ReadOnly);
    EXPECT_EQ(view->GetEditingNode(), nullptr);

    // Escape cancels: nothing changes.
    ASSERT_TRUE(view->BeginEditSelected(false));
    auto* editor = view->PaintWidget()->findChild<QLineEdit*>();
    editor->setText(QStringLiteral("other"));
    // Escape ends the edit without the ended event, so the counter stays at 1 and the item keeps
    // its text.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &escape);
    EXPECT_EQ(B->Text, QStringLiteral("RENAME"));
    EXPECT_EQ(ended, 1);
}

TEST_F(TreeViewTest, FoldersToggleByClick)
{
    QWidget* w = view->PaintWidget();
    C->Folder = true; // no children yet
    model->UpdateView();
    view->NodeClickExpand = true;
    // The click changes the node, and the item's Expanded has to follow; otherwise the next
    // rebuild would bring the old state back.
    Click(w, TextPoint(A));
    EXPECT_FALSE(NodeOf(A)->GetExpanded());
    EXPECT_FALSE(A->Expanded);
    Click(w, TextPoint(A));
    EXPECT_TRUE(NodeOf(A)->GetExpanded());
    // B has neither children nor the Folder mark, so the click finds nothing to expand.
    Click(w, TextPoint(B)); // no folder
    EXPECT_FALSE(NodeOf(B)->GetExpanded());

    // A click on the state image of a folder, buttons hidden.
    view->NodeClickExpand = false;
    view->ShowButtons = false;
    TImageList states(16, 16);
    // The strip is two images wide, which makes index 1 valid.
    QImage square(32, 16, QImage::Format_RGB32);
    square.fill(Qt::gray);
    states.AddImage(square);
    view->StateImages = &states;
    A->StateIndex = 1;
    // Both indexes are set so that the state image is there to be clicked whether A is expanded or
    // collapsed.
    A->ExpandedStateIndex = 1;
    model->UpdateView();
    const TRect text = NodeOf(A)->DisplayRect(true);
    // Three pixels of gap and half of the 16-pixel image lead from the text's left edge to the
    // image's middle.
    const int stateX = text.Left - 3 - 8; // inside the state image, left of the text
    Click(w, QPoint(stateX, text.Top + 5));
    EXPECT_FALSE(NodeOf(A)->GetExpanded());
    Click(w, TextPoint(A)); // the text does not toggle
    EXPECT_FALSE(NodeOf(A)->GetExpanded());
    view->StateClickExpand = false;
    // A is collapsed now, so a toggle would expand it; staying collapsed shows that the switch is
    // honoured.
    Click(w, QPoint(stateX, text.Top + 5));
    EXPECT_FALSE(NodeOf(A)->GetExpanded());
    // The image list is local to the test while the view lives until TearDown, so the link is
    // removed before the list goes.
    view->StateImages = nullptr;
}

TEST_F(TreeViewTest, ARightClickReportsThePopupNode)
{
    QWidget* w = view->PaintWidget();
    std::vector<TTreeNode*> popups;
    // Null entries are recorded too, so the test can tell a popup without a node from no popup at
    // all.
    view->OnPopupMenu = [&](TObject*, TTreeNode* Node, int, int) { popups.push_back(Node); };
    Click(w, TextPoint(B), Qt::RightButton);
    const TRect r = NodeOf(C)->DisplayRect(true);
    Click(w, QPoint(r.Right + 30, r.Top + 5), Qt::RightButton); // the row, not the text
    Click(w, QPoint(20, 190), Qt::RightButton);                 // below the nodes
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[0], NodeOf(B));
    EXPECT_EQ(popups[1], nullptr);
    EXPECT_EQ(popups[2], nullptr);
    EXPECT_EQ(view->GetPopupNode(), nullptr);
}

TEST_F(TreeViewTest, DropsGoBeforeAfterOrIntoItems)
{
    view->DragMode = dmAutomatic;
    TImageList images(16, 16);
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    images.AddImage(strip);
    // The images give every row an area left of its text, and dropping there means something
    // different from dropping on the text.
    view->Images = &images;
    for (TOstTreeItem* item : {A, a1, a2, a3, B, C})
        item->ImageIndex = 1;
    model->UpdateView();
    auto left = [&](TOstTreeItem* Item) {
        const TRect r = NodeOf(Item)->DisplayRect(true);
        return QPoint(r.Left - 16 - 4, r.Top + 5); // on the image
    };
    TTreeNode *drag = nullptr, *drop = nullptr, *parent = nullptr;
    view->SetSelected(NodeOf(C));
    // The dragged node is the selected one. Left of the text gives mtddpLEFT, the text mtddpRIGHT,
    // the free space below mtddpBOTTOM without a drop node, and a point outside the client area
    // mtddpNONE.
    EXPECT_EQ(view->GetDropPosition(left(a2).x(), left(a2).y(), drag, drop, parent), mtddpLEFT);
    EXPECT_EQ(drag, NodeOf(C));
    EXPECT_EQ(drop, NodeOf(a2));
    EXPECT_EQ(parent, NodeOf(A));
    EXPECT_EQ(view->GetDropPosition(TextPoint(a2).x(), TextPoint(a2).y(), drag, drop, parent), mtddpRIGHT);
    EXPECT_EQ(view->GetDropPosition(20, 180, drag, drop, parent), mtddpBOTTOM);
    EXPECT_EQ(drop, nullptr);
    EXPECT_EQ(view->GetDropPosition(20, view->ClientHeight() + 5, drag, drop, parent), mtddpNONE);

    struct Case {
        const char* what;
        TOstTreeItem* dragged;
        // A plain function pointer takes lambdas without captures, so the fixture is handed in as
        // an argument.
        QPoint (*where)(TreeViewTest*, TOstTreeItem*);
        TOstTreeItem* target;
        TOstTreeViewDragDropAction action;
        const char* layout;
    };
    auto onText = [](TreeViewTest* t, TOstTreeItem* i) { return t->TextPoint(i); };
    auto onImage = [](TreeViewTest* t, TOstTreeItem* i) {
        const TRect r = t->NodeOf(i)->DisplayRect(true);
        return QPoint(r.Left - 20, r.Top + 5);
    };
    auto below = [](TreeViewTest*, TOstTreeItem*) { return QPoint(20, 180); };
    // A drop on the image goes before the target. On text, a folder takes the item as its last
    // child, unless it is already the parent, and then the item goes before the folder. On a leaf
    // the direction decides: coming from below it lands before, from above it lands after.
    const std::vector<Case> cases = {
        {"onto the image: before", C, onImage, a2, mtddaINSERTDROP, "A(a1 C a2 a3) B"},
        {"onto a folder's text: last into it", C, onText, A, mtddaADDLASTDROP, "A(a1 a2 a3 C) B"},
        {"onto the own parent folder: before it", a2, onText, A, mtddaINSERTDROP, "a2 A(a1 a3) B C"},
        {"upwards onto a leaf: before it", C, onText, B, mtddaINSERTDROP, "A(a1 a2 a3) C B"},
        {"downwards onto a leaf: after it", a1, onText, a3, mtddaADDDROP, "A(a2 a3 a1) B C"},
        {"below all nodes: last on top", a1, below, nullptr, mtddaADDLASTPARENT, "A(a2 a3) B C a1"},
    };
    for (const Case& c : cases) {
        // The same tree for every case.
        model->BeginUpdate(false);
        for (TOstTreeItem* item : {B, C})
            item->MoveTo(model->GetRoot(), 2);
        // Earlier cases may have moved these to the top level or changed their order, so they are
        // brought back one by one in their final order.
        for (TOstTreeItem* item : {a1, a2, a3})
            item->MoveTo(A, 2);
        A->MoveTo(model->GetRoot(), 3);
        // The children must be visible, because the drop points are taken from their display
        // rectangles.
        A->Expanded = true;
        model->EndUpdate();
        view->SetSelected(NodeOf(c.dragged));
        // Worked out after the update has ended, since the rectangles depend on the layout just
        // restored.
        const QPoint p = c.where(this, c.target);
        bool accept = false;
        view->DragOver(view, p.x(), p.y(), dsDragMove, accept);
        EXPECT_TRUE(accept) << c.what;
        TTreeNode *dg = nullptr, *dp = nullptr, *pa = nullptr;
        const TOstTreeViewDragDropPosition position = view->GetDropPosition(p.x(), p.y(), dg, dp, pa);
        EXPECT_EQ(view->GetDropAction(dg, dp, pa, position, p.x(), p.y()), c.action) << c.what;
        int ended = 0;
        view->OnEndedDragDrop = [&](TObject*, TTreeNode* Node) {
            ++ended;
            // The node is looked up when the event comes, because the move can give the item a
            // different node than it had before.
            EXPECT_EQ(Node, NodeOf(c.dragged));
        };
        view->DragDrop(view, p.x(), p.y());
        EXPECT_EQ(NodeLayout(view->Items()), QString::fromLatin1(c.layout)) << c.what;
        EXPECT_EQ(ended, 1) << c.what;
        // The handler refers to a counter of this round, so it must not outlive it.
        view->OnEndedDragDrop = nullptr;
    }

    // Refusals: onto itself, into its own subtree, and from another source.
    model->BeginUpdate(false);
    a1->MoveTo(A, 3);
    model->EndUpdate();
    // The layout is recorded once here, and the single check at the end covers all refused drops
    // together.
    const QString layout = NodeLayout(view->Items());
    view->SetSelected(NodeOf(A));
    // Starts as true, so a refusal has to be written by DragOver and cannot be left over from the
    // start value.
    bool accept = true;
    QPoint p = TextPoint(a2);
    view->DragOver(view, p.x(), p.y(), dsDragMove, accept);
    EXPECT_FALSE(accept);
    view->DragDrop(view, p.x(), p.y());
    p = TextPoint(A);
    TTreeNode *dg = nullptr, *dp = nullptr, *pa = nullptr;
    EXPECT_EQ(view->GetDropAction(NodeOf(A), NodeOf(A), nullptr, mtddpRIGHT, p.x(), p.y()), mtddaNONE);
    view->DragDrop(view, p.x(), p.y());
    accept = true;
    // The same point with the form as source: a drag that does not come from this view is refused.
    view->DragOver(form.get(), p.x(), p.y(), dsDragMove, accept);
    EXPECT_FALSE(accept);
    view->DragDrop(form.get(), p.x(), p.y());
    // A handler may refuse what the rules accept.
    view->SetSelected(NodeOf(C));
    view->OnQueryDragOver = [](TObject*, TTreeNode*, TTreeNode*, TTreeNode*, TOstTreeViewDragDropPosition, int, int,
                               TDragState, bool& Accept) { Accept = false; };
    p = TextPoint(B);
    // No DragOver comes before this drop, so the unchanged layout shows that the drop itself asks
    // the handler. Without the refusal C would land before B.
    view->DragDrop(view, p.x(), p.y());
    EXPECT_EQ(NodeLayout(view->Items()), layout);
    (void)dg;
    (void)dp;
    (void)pa;
    view->Images = nullptr;
}

TEST_F(TreeViewTest, AKeyRunIsReportedOnceWhereItStopsWhenTheChangeIsDelayed)
{
    struct Case {
        int delay;
        QStringList reported;
    };
    // From A down to a3: without a delay every step is reported as it happens.
    const Case cases[] = {{0, {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}},
                          {50, {QStringLiteral("a3")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        // Done before the handler is attached and before the round's delay is set. In the second
        // round the delay of 0 is still in force here, so no late report of A can mix into the
        // result.
        view->SetSelected(NodeOf(A));
        view->ChangeDelay = c.delay;
        QStringList reported;
        view->OnChange = [&](TObject*, TTreeNode* Node) { reported << (Node ? Node->GetText() : QString()); };
        // The keys are sent without a pause, well within the delay of 50. From the expanded A they
        // lead to a1, a2 and a3.
        for (int i = 0; i < 3; ++i) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(view->PaintWidget(), &down);
        }
        // The selection itself follows every key at once.
        EXPECT_EQ(view->GetSelected(), NodeOf(a3));
        // Without a delay the reports are already there and this returns at once; with one it
        // handles messages until the timer has fired. The comparison that follows also catches
        // steps reported too early.
        WaitUntil([&] { return reported.size() >= c.reported.size(); }, 5000, WaitPump::Messages);
        EXPECT_EQ(reported, c.reported);
        // The handler holds a reference to this round's list, so it is removed before the list
        // goes out of scope.
        view->OnChange = nullptr;
    }
}
