/*
 * Exercises the tree view, page control, progress bar and list view through synthetic input,
 * window messages and rendered images. The tree tests share a fixture whose sizes make the
 * arithmetic simple: rows of 20 pixels in a client area 100 high, so y / 20 gives the row while
 * the view is unscrolled. Event handlers append to local logs or counters, and the checks compare
 * these with the expected order. Image coordinates include the two-pixel client edge, while hit
 * tests and display rectangles start inside it.
 */
#include "FolvaneTest.h"

#include "VclComCtrls.h"
#include "VclForms.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyleHints>
#include <QWidget>

using namespace vcl;

namespace {

// Sends a press and a release at p, in w's coordinates, with the given modifiers on both. Delivery
// is synchronous, so the selection can be checked right after the call.
void Press(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                      Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                        Qt::NoButton, mods);
    QCoreApplication::sendEvent(w, &release);
}

// Sends the key press alone, with no release. The event goes straight to w, whether or not w has
// the focus.
void Key(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &down);
}

// Builds a form with a tree of 13 nodes: Alpha with two children, Beta with eight, and Gamma with
// none. All start collapsed, so rows 0 to 2 are Alpha, Beta and Gamma. The node pointers belong to
// the tree and are valid as long as the form is, unless a test deletes a node.
class TreeTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 300, 300);
        tree = new TTreeView(form.get());
        tree->SetBounds(10, 10, 200, 104); // 100 pixels of client height
        tree->SetParent(form.get());
        tree->SetItemHeight(20);
        TTreeNodes* n = tree->Items();
        a = n->Add(nullptr, QStringLiteral("Alpha"));
        a1 = n->AddChild(a, QStringLiteral("Alpha one"));
        a2 = n->AddChild(a, QStringLiteral("Alpha two"));
        b = n->Add(nullptr, QStringLiteral("Beta"));
        for (int i = 0; i < 8; ++i)
            n->AddChild(b, QStringLiteral("Beta %1").arg(i));
        c = n->Add(nullptr, QStringLiteral("Gamma"));
        form->Show();
    }
    void TearDown() override
    {
        // The form owns the tree, so this frees both while the base fixture is still set up.
        form.reset();
        FolvaneTest::TearDown();
    }
    std::unique_ptr<TForm> form;
    TTreeView* tree = nullptr;
    TTreeNode *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr, *c = nullptr;
};

} // namespace

TEST_F(TreeTest, NodesExpandCollapseAndScrollWithTheirRows)
{
    EXPECT_EQ(tree->Items()->Count(), 13);
    EXPECT_EQ(a2->AbsoluteIndex(), 2);
    EXPECT_EQ(a2->Level(), 1);
    // GetNext walks the whole tree and enters collapsed nodes, whereas GetNextVisible steps over
    // their children.
    EXPECT_EQ(b->GetNext(), b->GetFirstChild());
    EXPECT_EQ(a->GetNextVisible(), b); // collapsed
    // y 25 falls in row 1, which covers 20 to 39.
    EXPECT_EQ(tree->GetNodeAt(5, 25), b);
    EXPECT_EQ(b->DisplayRect(false), Rect(0, 20, 196, 40)); // inside the client edge

    std::vector<QString> log;
    tree->OnExpanding = [&](TObject*, TTreeNode* n, bool& allow) {
        log.push_back(QStringLiteral("expanding ") + n->GetText());
        // Refuses Gamma. The log entry is written first, so the refused attempt still shows in the
        // log.
        allow = n != c;
    };
    tree->OnCollapsed = [&](TObject*, TTreeNode* n) { log.push_back(QStringLiteral("collapsed ") + n->GetText()); };
    a->Expand(false);
    EXPECT_EQ(tree->GetNodeAt(5, 25), a1);
    // Alpha's two children push Beta from row 1 to row 3, so its top is 3 * 20 = 60.
    EXPECT_EQ(b->DisplayRect(true).Top, 60);
    // Gamma has no children. Marking it as having some makes Expand ask the handler, which then
    // refuses.
    c->SetHasChildren(true);
    c->Expand(false);
    EXPECT_FALSE(c->GetExpanded());

    // A click on the button of Beta (row 3) opens it; the rows below move down.
    Press(tree->PaintWidget(), QPoint(tree->Indent / 2, 3 * 20 + 10));
    EXPECT_TRUE(b->GetExpanded());
    // The result is a set of flags, hence the test with &. y 70 is the middle of row 3.
    EXPECT_TRUE(tree->GetHitTestInfoAt(tree->Indent / 2, 70) & htOnButton);
    EXPECT_TRUE(tree->GetHitTestInfoAt(tree->Indent + 10, 70) & htOnLabel);
    EXPECT_EQ(tree->GetHitTestInfoAt(5, 500), htBelow);

    // Fifteen visible rows, five fit: the scroll bar shows and moves the top item.
    EXPECT_EQ(tree->ClientWidth(), 200 - 4 - 17);
    // One line down moves the top item from Alpha to the next visible row.
    win::SendMessage(tree->Handle(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(tree->GetTopItem(), a1);
    win::SendMessage(tree->Handle(), WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    // Thirteen rows are visible and five fit, so the top row is 13 - 5 = 8. Rows 4 to 11 are
    // Beta's children, which makes row 8 "Beta 4".
    EXPECT_EQ(tree->GetTopItem()->GetText(), QStringLiteral("Beta 4")); // the last row at the bottom
    EXPECT_EQ(a->DisplayRect(false).Top, -20 * 8);

    // Selecting a hidden node brings it into view; collapsing its parent moves the selection up.
    tree->SetSelected(a2);
    // The view was scrolled to row 8, so row 2 was above it with a negative top.
    EXPECT_GE(a2->DisplayRect(false).Top, 0);
    a->Collapse(false);
    EXPECT_EQ(tree->GetSelected(), a);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("expanding Alpha"), QStringLiteral("expanding Gamma"),
                                         QStringLiteral("expanding Beta"), QStringLiteral("collapsed Alpha")}));

    // Deleting the selected node gives the selection to a neighbour.
    tree->SetSelected(c);
    // Beta is still expanded, so the row just above Gamma is "Beta 7". The selection goes to the
    // sibling instead.
    c->Delete();
    EXPECT_EQ(tree->GetSelected(), b);
}

TEST_F(TreeTest, ATextWiderThanTheViewIsReachedSideways)
{
    // Nothing is wider than the view: no horizontal bar, whose place the rows would give up.
    tree->Widget()->grab();
    // Kept as the reference height: the horizontal bar must lower it and folding the wide row must
    // bring it back.
    const int height = tree->ClientHeight();
    EXPECT_EQ(height, 100);

    a->Expand(false);
    a2->SetText(QStringLiteral("Alpha two, a topic whose title runs far past the right edge of the pane"));
    // The test renders the tree after each change before it reads the client height.
    tree->Widget()->grab();
    ASSERT_LT(tree->ClientHeight(), height) << "the bar takes its place under the rows";
    // The unscrolled rectangle is the base for the later positions: scrolled by left, the same
    // text must start at whole.Left - left.
    const TRect whole = a2->DisplayRect(true);
    EXPECT_GT(whole.Right, tree->ClientWidth());

    // To the end: the text's end is inside the view, every row moved by the same amount,
    // and a click finds the node under the pointer where it is drawn now.
    win::SendMessage(tree->Handle(), WM_HSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    const int left = tree->GetScrollLeft();
    EXPECT_GT(left, 0);
    const TRect moved = a2->DisplayRect(true);
    EXPECT_EQ(moved.Left, whole.Left - left);
    EXPECT_LE(moved.Right, tree->ClientWidth());
    // Together with the check above, this pins the end of the text to within 8 pixels of the right
    // edge, so the scroll range is neither too short nor far too long.
    EXPECT_GE(moved.Right, tree->ClientWidth() - 8);
    // Two pixels back from the right end is still on the label. If hit testing ignored the scroll
    // offset, this point would be looked up in the wrong place.
    EXPECT_TRUE(tree->GetHitTestInfoAt(moved.Right - 2, moved.Top + 5) & htOnLabel);
    EXPECT_EQ(tree->GetNodeAt(moved.Right - 2, moved.Top + 5), a2);
    SCROLLINFO si;
    si.fMask = SIF_POS;
    ASSERT_TRUE(GetScrollInfo(tree->Handle(), SB_HORZ, &si));
    // The scroll bar's own position and the tree's offset must agree, as both describe the same
    // scroll.
    EXPECT_EQ(si.nPos, left);

    // A line back moves by one indent; the start is the left end.
    win::SendMessage(tree->Handle(), WM_HSCROLL, MAKEWPARAM(SB_LINELEFT, 0), 0);
    EXPECT_EQ(tree->GetScrollLeft(), left - tree->Indent);
    win::SendMessage(tree->Handle(), WM_HSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(tree->GetScrollLeft(), 0);
    EXPECT_EQ(a2->DisplayRect(true), whole);

    // Scrolled to the end, the wide row folded away: the bar goes and the rows come back.
    win::SendMessage(tree->Handle(), WM_HSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    a->Collapse(false);
    tree->Widget()->grab();
    // The offset has to return to 0 with the bar; otherwise the short rows would stay shifted with
    // no bar to bring them back.
    EXPECT_EQ(tree->GetScrollLeft(), 0);
    EXPECT_EQ(tree->ClientHeight(), height);
    // A top-level label starts one indent plus 2 pixels from the left when nothing is scrolled.
    EXPECT_EQ(b->DisplayRect(true).Left, tree->Indent + 2);
}

TEST_F(TreeTest, CustomDrawStagesAndTheDefaultLook)
{
    QStringList stages;
    // Logs one entry per call, such as "Alpha pre selected", so the log shows both the order of
    // the rows and the two stages of each.
    tree->OnAdvancedCustomDrawItem = [&](TCustomTreeView* view, TTreeNode* node, TCustomDrawState state,
                                         TCustomDrawStage stage, bool& paintImages, bool& defaultDraw) {
        stages << QStringLiteral("%1 %2%3").arg(node->GetText()).arg(stage == cdPrePaint ? u"pre" : u"post").arg(
            (state & cdsSelected) ? QStringLiteral(" selected") : QString());
        if (node == b && stage == cdPrePaint) {
            TRect r = node->DisplayRect(false);
            view->Canvas()->GetBrush()->SetColor(clLime);
            view->Canvas()->FillRect(r);
            // Takes over the drawing of Beta's row: without this the default drawing would cover
            // the green. The stage after painting is still reported for the row.
            defaultDraw = false;
        }
    };
    ASSERT_TRUE(tree->SetFocus());
    tree->SetSelected(a);
    // The grab paints the tree, and this is what fills the stage log checked next.
    QImage img = tree->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(stages, (QStringList{QStringLiteral("Alpha pre selected"), QStringLiteral("Alpha post selected"),
                                   QStringLiteral("Beta pre"), QStringLiteral("Beta post"), QStringLiteral("Gamma pre"),
                                   QStringLiteral("Gamma post")}));
    // Beta's row is the owner's, Alpha's text has the selection colour (inside the 2-pixel edge).
    EXPECT_EQ(img.pixel(150, 2 + 30), qRgb(0, 255, 0));
    // Pixels of an RGB32 image read back with alpha 255, so the same alpha is forced here for the
    // comparison.
    const QRgb highlight = ColorToQColor(clHighlight).rgb() | 0xFF000000u;
    const TRect text = a->DisplayRect(true);
    int selectedPixels = 0;
    // Scans one line of the label, two pixels below the top of the client area. The + 2 turns
    // client coordinates into image coordinates past the edge. Glyphs may cover some of the
    // pixels, so it is enough that some have the highlight colour.
    for (int x = text.Left; x < text.Right; ++x)
        if (img.pixel(x + 2, 2 + 2) == highlight)
            ++selectedPixels;
    EXPECT_GT(selectedPixels, 0);
}

TEST_F(TreeTest, LabelEditsEndWithTheirResult)
{
    QString edited;
    // The handler receives the text by reference. It keeps the raw input in edited, then trims s,
    // and the trimmed text is what the node takes.
    tree->OnEdited = [&](TObject*, TTreeNode*, QString& s) {
        edited = s;
        s = s.trimmed();
    };
    int cancelled = 0;
    tree->OnCancelEdit = [&](TObject*, TTreeNode*) { ++cancelled; };
    tree->OnEditing = [](TObject*, TTreeNode* n, bool& allow) { allow = n->GetText() != QStringLiteral("Gamma"); };

    // OnEditing refuses Gamma, so no editor opens.
    EXPECT_FALSE(c->EditText());
    ASSERT_TRUE(b->EditText());
    EXPECT_TRUE(tree->IsEditing());
    // The in-place editor is a QLineEdit below the paint widget; the test finds it there because
    // it has no accessor for it.
    auto* editor = tree->PaintWidget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("  Renamed "));
    Key(editor, Qt::Key_Return);
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(edited, QStringLiteral("  Renamed "));
    EXPECT_EQ(b->GetText(), QStringLiteral("Renamed"));

    ASSERT_TRUE(a->EditText());
    // Uses the pointer found during the first edit, so the test relies on the tree keeping one
    // editor from edit to edit.
    editor->setText(QStringLiteral("Lost"));
    Key(editor, Qt::Key_Escape);
    EXPECT_EQ(a->GetText(), QStringLiteral("Alpha"));
    // Escape raised the count. The earlier edit that ended with Return did not, or this would be
    // 2.
    EXPECT_EQ(cancelled, 1);
    tree->ReadOnly = true;
    EXPECT_FALSE(a->EditText());
}

TEST_F(TreeTest, TheEditBoxKeepsToItsLimit)
{
    tree->EditLimit = 4;
    ASSERT_TRUE(b->EditText());
    auto* editor = tree->PaintWidget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 4);
    // "Beta" already fills the limit of four. QLineEdit's insert replaces selected text, so "abcd"
    // can come out only if the editor opens with the whole label selected.
    editor->insert(QStringLiteral("abcdefgh"));
    EXPECT_EQ(editor->text(), QStringLiteral("abcd"));
    Key(editor, Qt::Key_Escape);
    tree->EditLimit = 0;
    ASSERT_TRUE(b->EditText());
    // A limit of 0 stands for no limit of the tree's own and gives 32767, which is also
    // QLineEdit's default. The value 4 from the edit before must not linger.
    EXPECT_EQ(editor->maxLength(), 32767);
    Key(editor, Qt::Key_Escape);
}

TEST(DragStartTest, AControlHearsWhenItsDragBeginsAndTheDoubleClickTimeFollowsThePlatform)
{
    struct Probe : TTreeView {
        using TTreeView::TTreeView;
        int started = 0;
        // Counts the call and then passes it to the base, which is what raises OnStartDrag. The
        // two counters together show that both the override and the event are reached.
        void DoStartDrag(TDragObject*& DragObject) override
        {
            ++started;
            TTreeView::DoStartDrag(DragObject);
        }
    };
    TForm form(nullptr);
    auto* probe = new Probe(&form);
    probe->SetParent(&form);
    int events = 0;
    probe->OnStartDrag = [&](TObject*, TDragObject*&) { ++events; };
    probe->BeginDrag(true);
    EXPECT_EQ(probe->started, 1);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(probe->Dragging());
    probe->EndDrag(false);
    EXPECT_FALSE(probe->Dragging());

    // A press released before the pointer moved past the threshold: the drag that began
    // with it ends as a cancelled one, and the control hears that it ended.
    struct Pressed : Probe {
        using Probe::Probe;
        // Calls the protected MouseUp directly, so a button release can be played without any
        // pointer movement.
        void Release() { MouseUp(mbLeft, TShiftState(), 2, 2); }
    };
    auto* pressed = new Pressed(&form);
    pressed->SetParent(&form);
    int ended = 0;
    // Starts as a non-null value, so the null found later must have come from the handler.
    TObject* target = pressed;
    pressed->OnEndDrag = [&](TObject*, TObject* Target, int, int) {
        ++ended;
        target = Target;
    };
    // Not immediate, with a threshold of 1000 pixels that the test never crosses. The start is
    // nevertheless announced at once, before the release.
    pressed->BeginDrag(false, 1000);
    EXPECT_EQ(pressed->started, 1);
    pressed->Release();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(target, nullptr);

    // The interval is a setting of the whole application, so it is saved here and put back at the
    // end for later tests.
    const int before = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(123);
    EXPECT_EQ(GetDoubleClickTime(), 123u);
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(before);
}

TEST_F(TreeTest, MultipleSelectionStateImagesAndDragging)
{
    tree->SetMultiSelect(true);
    a->Expand(false); // rows: Alpha, Alpha one, Alpha two, Beta, Gamma
    QWidget* w = tree->PaintWidget();
    // Far enough right of the indent to land on the labels rather than on the expand buttons.
    const int x = tree->Indent + 30;
    Press(w, QPoint(x, 5));
    // y 45 is row 2. Shift extends the selection from row 0, giving three nodes.
    Press(w, QPoint(x, 45), Qt::ShiftModifier);
    EXPECT_EQ(tree->SelectionCount(), 3);
    // y 25 is row 1, already selected; Ctrl takes it out and leaves the other two.
    Press(w, QPoint(x, 25), Qt::ControlModifier);
    EXPECT_EQ(tree->SelectionCount(), 2);
    EXPECT_FALSE(a1->GetSelected());
    EXPECT_TRUE(a2->GetSelected());
    // A click without modifiers on row 3 drops the rest and selects Beta alone.
    Press(w, QPoint(x, 65));
    EXPECT_EQ(tree->SelectionCount(), 1);
    EXPECT_EQ(tree->GetSelected(), b);

    TImageList states(16, 16);
    tree->StateImages = &states;
    b->StateIndex = 1;
    EXPECT_TRUE(tree->GetHitTestInfoAt(tree->Indent + 3, 65) & htOnStateIcon);
    // The state image takes 16 pixels before the label, so its left edge moves from Indent + 2 to
    // Indent + 18.
    EXPECT_EQ(b->DisplayRect(true).Left, tree->Indent + 16 + 2);

    // Dragging Gamma onto Alpha: the tree is both source and target.
    TTreeNode* dropped = nullptr;
    TObject* endTarget = nullptr;
    tree->DragMode = dmAutomatic;
    // Accepts the drag only from the tree itself. The drop handler then looks up the node under
    // the drop point.
    tree->OnDragOver = [&](TObject*, TObject* source, int, int, TDragState, bool& accept) { accept = source == tree; };
    tree->OnDragDrop = [&](TObject*, TObject*, int dx, int dy) { dropped = tree->GetNodeAt(dx, dy); };
    tree->OnEndDrag = [&](TObject*, TObject* target, int, int) { endTarget = target; };
    // y 85 is row 4, Gamma. In automatic drag mode the press arms the drag and the move starts it,
    // so press, move and release are sent one by one instead of through Press.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 85), QPointF(w->mapToGlobal(QPoint(x, 85))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    // A move names no changed button but reports the left one as held, as Qt does during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), QPointF(w->mapToGlobal(QPoint(x, 5))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCursor::setPos(w->mapToGlobal(QPoint(x, 85)));
    QCoreApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 5), QPointF(w->mapToGlobal(QPoint(x, 5))),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    EXPECT_EQ(dropped, a);
    EXPECT_EQ(endTarget, tree);
    EXPECT_FALSE(tree->Dragging());
    // The image list is a local and dies with this body, while the tree lives until TearDown, so
    // the tree must let go of it first.
    tree->StateImages = nullptr;
}

TEST_F(FolvaneTest, PageControlsTurnTheirSheetsAndProgressBarsFill)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* pages = new TPageControl(&form);
    pages->SetParent(&form);
    pages->SetBounds(0, 0, 300, 150);
    auto* one = new TTabSheet(&form);
    one->SetCaption(QStringLiteral("One"));
    one->SetPageControl(pages);
    auto* two = new TTabSheet(&form);
    two->SetCaption(QStringLiteral("Two"));
    two->SetPageControl(pages);
    // The first sheet given to the control becomes the active one; adding the second does not
    // change that.
    EXPECT_EQ(pages->GetActivePage(), one);
    EXPECT_TRUE(one->GetVisible());
    EXPECT_FALSE(two->GetVisible());
    bool allow = false;
    int changes = 0;
    // Copies the outer flag, so the same click can be refused first and allowed later.
    pages->OnChanging = [&](TObject*, bool& a) { a = allow; };
    pages->OnChange = [&](TObject*) { ++changes; };
    form.Show();
    const TRect tab = pages->TabRect(1);
    Press(pages->PaintWidget(), QPoint(tab.Left + 3, tab.Top + 3));
    EXPECT_EQ(pages->GetActivePage(), one);
    allow = true;
    Press(pages->PaintWidget(), QPoint(tab.Left + 3, tab.Top + 3));
    EXPECT_EQ(pages->GetActivePage(), two);
    // One change for two clicks: the refused one did not raise OnChange.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(two->GetVisible() && !one->GetVisible());
    // The sheet fills the page below the tabs.
    EXPECT_GT(two->GetTop(), tab.Bottom - 2);
    EXPECT_LT(two->BoundsRect().Bottom, 150);
    two->SetTabVisible(false);
    // Hiding the tab of the active page hands the activity to the page that is left.
    EXPECT_EQ(pages->GetActivePage(), one);
    delete one;
    // The deleted sheet takes itself out of the control. The one still counted has a hidden tab,
    // so PageCount includes such pages.
    EXPECT_EQ(pages->PageCount(), 1);

    auto* bar = new TProgressBar(&form);
    bar->SetParent(&form);
    bar->SetBounds(0, 160, 100, 12);
    bar->Smooth = true;
    bar->SetRange(0, 200);
    bar->SetPosition(100);
    bar->SetPosition(500);
    // 500 is beyond the range of 0 to 200 and is clamped to its end.
    EXPECT_EQ(bar->GetPosition(), 200);
    // 100 of 200 fills half of the 100-pixel bar, so x 20 lies in the filled part and x 80 beyond
    // it.
    bar->SetPosition(100);
    QImage img = bar->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb barColor = ColorToQColor(clHighlight).rgb() | 0xFF000000u;
    EXPECT_EQ(img.pixel(20, 6), barColor);
    EXPECT_NE(img.pixel(80, 6), barColor);
}

TEST_F(FolvaneTest, ListViewsShowOwnerDataRowsUnderTheirColumns)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    auto* view = new TListView(&form);
    view->SetParent(&form);
    view->SetBounds(10, 10, 250, 124);
    // The list stores no rows of its own: it knows a count and asks OnData for the content of a
    // row when it needs it.
    view->OwnerData = true;
    view->RowSelect = true;
    view->GridLines = true;
    TListColumn* name = view->Columns()->Add();
    name->Caption = QStringLiteral("Manual");
    name->Width = 120;
    TListColumn* no = view->Columns()->Add();
    no->Caption = QStringLiteral("No.");
    no->Width = 60;
    QList<int> asked;
    view->OnData = [&](TObject*, TListItem* item) {
        asked.append(item->Index());
        item->Caption = QStringLiteral("Manual %1").arg(item->Index());
        // Adds without clearing first, so it relies on the item arriving with no sub-items from an
        // earlier request.
        item->SubItems()->Add(QString::number(item->Index() * 10));
    };
    view->Items()->SetCount(50);
    QList<std::pair<int, bool>> selections;
    view->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
        selections.append({item->Index(), selected});
    };
    TListColumn* clicked = nullptr;
    view->OnColumnClick = [&](TObject*, TListColumn* c) { clicked = c; };
    form.Show();

    const int header = view->HeaderHeight();
    const int row = view->RowHeight();
    // The height of 124 less the edges leaves 120. Whole division counts the rows that fit
    // completely.
    EXPECT_EQ(view->VisibleRowCount(), (120 - header) / row);
    // Drops earlier requests, so the count below covers a single paint.
    asked.clear();
    view->Widget()->grab();
    EXPECT_EQ(asked.size(), std::min(50, (120 - header + row - 1) / row)); // every row shown, partly or whole
    EXPECT_EQ(view->GetItemAt(5, header + row + 2)->Caption, QStringLiteral("Manual 1"));
    EXPECT_EQ(view->Items()->Item(7)->SubItems()->Strings(0), QStringLiteral("70"));

    // x 150 is in the second column, which spans 120 to 179. RowSelect lets a click there select
    // the row.
    Press(view->PaintWidget(), QPoint(150, header + 2 * row + 2));
    EXPECT_EQ(view->GetItemIndex(), 2);
    Key(view->PaintWidget(), Qt::Key_Down);
    EXPECT_EQ(view->GetItemIndex(), 3);
    // Moving the selection reports the loss of row 2 before the gain of row 3.
    EXPECT_EQ(selections, (QList<std::pair<int, bool>>{{2, true}, {2, false}, {3, true}}));
    Press(view->PaintWidget(), QPoint(130, 3));
    EXPECT_EQ(clicked, no);

    win::SendMessage(view->Handle(), WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    // At the bottom the last whole page is shown, so the top row is the count less the rows that
    // fit.
    EXPECT_EQ(view->TopIndex(), 50 - view->VisibleRowCount());
    Key(view->PaintWidget(), Qt::Key_Home);
    EXPECT_EQ(view->TopIndex(), 0);
    view->Items()->SetCount(2);
    EXPECT_EQ(view->GetItemIndex(), 0);
    // Two rows remain, so the place of row 3 is empty and yields no item.
    EXPECT_EQ(view->GetItemAt(5, header + 3 * row), nullptr);
}
