/*
 * Drives an editable tree view with synthetic mouse, key and focus events and checks what it
 * reports through its callbacks. The small model and view subclasses supply the item and folder
 * creation the base classes ask for, and the fixture fills them with a folder holding one item and
 * a leaf beside it. Item clicks collect in one list, which tests clear between steps so that each
 * check counts only new events. Several checks depend on the real cursor position, so the tests
 * that need it skip themselves where the platform will not move the cursor.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "kesLxReadTreeView.h"

#include "kesLxFovIOManager.h"

#include "VclForms.h"
#include "VclMessages.h"

#include "WinMessages.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Creating this item class for every node is what makes the static casts to TLxCustomTreeItem in
// the view and the fixture valid.
class EditorTree : public TLxCustomEditorTreeCollection {
public:
    using TLxCustomEditorTreeCollection::TLxCustomEditorTreeCollection;
    TOstCustomTreeItem* CreateItem() override { return new TLxCustomEditorTreeItem(this); }
};

class EditorView : public TLxCustomEditorTreeView {
public:
    explicit EditorView(TComponent* AOwner) : TLxCustomEditorTreeView(AOwner)
    {
        // The model is made with the view as its owner, and handed over in the constructor so that
        // the view has items before any test touches it.
        model = new EditorTree(this);
        SetItems(model);
    }
    TLxCustomTreeItem* CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, const QString& Text) override
    {
        // Stands for a folder that cannot be made. Null is the answer the view has to cope with,
        // and the path test turns this on to reach that case.
        if (refuse)
            return nullptr;
        auto* folder = static_cast<TLxCustomTreeItem*>(model->AddItem(Parent, Text));
        folder->Folder = true;
        folder->SetLangId(LangId);
        return folder;
    }
    EditorTree* model;
    bool refuse = false;
};

// One OnItemClick call, cut down to the two arguments the tests compare; the handler checks the
// frame and tab arguments itself.
struct Fired {
    TLxTreeItemSourceAction source;
    TLxCustomTreeItem* item;
};

void Mouse(QWidget* w, QEvent::Type Type, QPoint p, Qt::MouseButton Button = Qt::LeftButton)
{
    // Qt reports the buttons held after the event, so a release carries none while a press or
    // double click includes its own button. A move sent with NoButton ends up with none as well.
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
    QMouseEvent e(Type, QPointF(p), QPointF(w->mapToGlobal(p)), Button, buttons, Qt::NoModifier);
    // sendEvent delivers at once, so the view has handled the event by the time this returns and
    // the results can be checked on the next line.
    QCoreApplication::sendEvent(w, &e);
}

class ReadTreeViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 400, 300);
        view = new EditorView(form.get());
        view->SetBounds(10, 10, 300, 250);
        view->SetParent(form.get());
        // With no delay a hover check may report straight away; the hover test raises the value
        // when it wants a report dropped.
        view->HoverDelayMs = 0;
        model = view->model;
        model->BeginUpdate(false);
        folder = Add(nullptr, "Folder");
        inner = Add(folder, "inner");
        leaf = Add(nullptr, "Leaf");
        // The folder must be open, or the inner item would have no visible row to hover over.
        folder->Expanded = true;
        model->EndUpdate();
        form->Show();
        // The handler is attached after the form is shown, so nothing that happens during set-up
        // can end up in the list.
        view->OnItemClick = [this](TObject*, TLxTreeViewTypeKind, TLxCustomTreeItem* Item, TObject* Frame,
                                   TLxTreeItemSourceAction Source, bool NewTab) {
            EXPECT_EQ(Frame, nullptr);
            EXPECT_FALSE(NewTab);
            fired.push_back({Source, Item});
        };
    }
    void TearDown() override
    {
        form.reset();
        FolvaneTest::TearDown();
    }
    TLxCustomTreeItem* Add(TLxCustomTreeItem* Parent, const char* Text)
    {
        auto* item = static_cast<TLxCustomTreeItem*>(model->AddItem(Parent, QString::fromLatin1(Text)));
        // Items get this computer's own host name and so count as local. The colour test changes
        // one of them to get an item of another host.
        item->Host = TLxFovIOManager::GetHostName();
        item->User = QStringLiteral("me");
        return item;
    }
    // Gives null when the item has no node of that type, so it is meant for items already in the
    // view.
    TTreeNode* NodeOf(TLxCustomTreeItem* Item) { return dynamic_cast<TOstTreeNode*>(Item->Node); }
    QPoint OnText(TLxCustomTreeItem* Item)
    {
        // Takes the rectangle of the text only, then a point 4 pixels in from its left edge at
        // half height, which lands on the text however long it is.
        const TRect r = NodeOf(Item)->DisplayRect(true);
        return QPoint(r.Left + 4, r.Top + r.Height() / 2);
    }
    // The cursor goes there too: the item events look where the mouse is.
    void Click(QPoint p)
    {
        QCursor::setPos(view->PaintWidget()->mapToGlobal(p));
        Mouse(view->PaintWidget(), QEvent::MouseButtonPress, p);
        Mouse(view->PaintWidget(), QEvent::MouseButtonRelease, p);
    }
    // Sends only the double click and its release, without the single click that comes first from
    // a real mouse. Tests call Click before it when they want the full sequence.
    void DoubleClick(QPoint p)
    {
        QCursor::setPos(view->PaintWidget()->mapToGlobal(p));
        Mouse(view->PaintWidget(), QEvent::MouseButtonDblClick, p);
        Mouse(view->PaintWidget(), QEvent::MouseButtonRelease, p);
    }
    // Compares with the leaf's position, so the answer means something only right after the cursor
    // was sent there.
    bool CursorFollows() { return QCursor::pos() == view->PaintWidget()->mapToGlobal(OnText(leaf)); }
    std::unique_ptr<TForm> form;
    EditorView* view = nullptr;
    EditorTree* model = nullptr;
    TLxCustomTreeItem *folder, *inner, *leaf;
    std::vector<Fired> fired;
};

} // namespace

TEST_F(ReadTreeViewTest, ClicksDoubleClicksAndEnterBecomeItemEvents)
{
    // In this mode a single click and a double click each fire, so the pair below gives two events
    // with different sources.
    view->ClickMode = mticmBOTHCLICK;
    Click(OnText(leaf));
    if (!CursorFollows())
        GTEST_SKIP() << "the platform does not move the cursor";
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].source, mtisaCLICK);
    EXPECT_EQ(fired[0].item, leaf);
    // The flag is set by the single click that fired, and the double click that follows clears it
    // again.
    EXPECT_TRUE(view->GetClickFired());
    DoubleClick(OnText(leaf));
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].source, mtisaDBLCLICK);
    EXPECT_FALSE(view->GetClickFired());

    // A click beside the text fires nothing, and the double click after it neither.
    fired.clear();
    const TRect r = NodeOf(leaf)->DisplayRect(true);
    // The point is 40 pixels right of the text and 3 below its top, so it lies in the leaf's row
    // but off its text. That separates hitting the text from hitting the row.
    const QPoint beside(r.Right + 40, r.Top + 3);
    Click(beside);
    DoubleClick(beside);
    EXPECT_TRUE(fired.empty());

    // Enter fires wherever the mouse is; a locked view fires nothing.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The cursor still rests beside the text from the step before, where clicks fired nothing, so
    // this event can come from the key alone.
    QCoreApplication::sendEvent(view->PaintWidget(), &enter);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].source, mtisaENTER);
    view->Lock();
    Click(OnText(leaf));
    // The lock holds back actions called directly too, not just mouse events. The count stays at 1
    // until Unlock, after which the same call gets through.
    view->DoItemAction(mtisaMENU);
    EXPECT_EQ(fired.size(), 1u);
    view->Unlock();
    view->DoItemAction(mtisaMENU);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].source, mtisaMENU);

    // With double clicks only, a single click fires nothing.
    fired.clear();
    view->ClickMode = mticmDBLCLICK;
    Click(OnText(leaf));
    EXPECT_TRUE(fired.empty());
    DoubleClick(OnText(leaf));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].source, mtisaDBLCLICK);
}

TEST_F(ReadTreeViewTest, TheHoverReportNamesEachNewNodeOnce)
{
    std::vector<TTreeNode*> entered;
    view->OnEnterItem = [&](TObject*, TTreeNode* Node) { entered.push_back(Node); };
    // Puts the cursor on an item, asks for a hover check and waits until one more node is
    // reported. Taking the count beforehand lets the same helper serve both outcomes.
    auto rest = [&](TLxCustomTreeItem* Item) {
        QCursor::setPos(view->PaintWidget()->mapToGlobal(OnText(Item)));
        const size_t before = entered.size();
        view->HoverCheck();
        // The report arrives through messages, so they have to be pumped. When no report is due
        // the wait simply runs to its limit, and the caller then finds the count unchanged.
        WaitUntil([&] { return entered.size() > before; }, 100, WaitPump::Messages);
    };
    rest(leaf);
    if (!CursorFollows())
        GTEST_SKIP() << "the platform does not move the cursor";
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0], NodeOf(leaf));
    rest(leaf); // the same node again: nothing
    EXPECT_EQ(entered.size(), 1u);
    rest(inner);
    ASSERT_EQ(entered.size(), 2u);
    EXPECT_EQ(entered[1], NodeOf(inner));
    // A report before the delay after the last mouse move is dropped.
    view->HoverDelayMs = 10000;
    // The move restarts the delay. The last node reported was the inner one, so the leaf would
    // count as new, and only the delay of 10000 can keep it from being reported.
    Mouse(view->PaintWidget(), QEvent::MouseMove, OnText(leaf), Qt::NoButton);
    rest(leaf);
    EXPECT_EQ(entered.size(), 2u);
    view->HoverReset();
    EXPECT_EQ(view->GetHoverNode(), nullptr);
}

TEST_F(ReadTreeViewTest, NewFoldersGetTheNextFreeNameAndAreReported)
{
    std::vector<std::pair<TLxCustomTreeItem*, TLxReferAsyncTaskCommand>> modified;
    std::vector<TLxCustomTreeItem*> parents;
    int tasks = 0;
    view->OnModified = [&](TObject*, TLxCustomTreeItem* Target, TLxCustomTreeItem*, TLxCustomTreeItem* Parent,
                           TLxReferAsyncTaskCommand Command) {
        modified.push_back({Target, Command});
        parents.push_back(Parent);
    };
    view->OnRequestTask = [&](TObject*) { ++tasks; };
    // These two take the plain name and number 2, so the next free name is number 3. The clash is
    // found without regard to case, while the new folder keeps the spelling it was asked for: new
    // FOLDER (3).
    Add(nullptr, "New folder");
    Add(nullptr, "New folder (2)");
    model->UpdateView();
    view->SetSelected(NodeOf(leaf));
    const TLxLanguageSelection language = KesSingleLanguageSelection(0x411);
    TLxCustomTreeItem* made = view->AddNewFolder(language, QStringLiteral("new FOLDER"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Text, QStringLiteral("new FOLDER (3)"));
    EXPECT_EQ(made->GetParent(), model->GetRoot()); // beside the selected leaf
    EXPECT_EQ(made->GetLangId(), 0x411u);
    EXPECT_EQ(view->GetSelected(), NodeOf(made));
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(modified[0].second, ratcNEW);
    EXPECT_EQ(made->Host, TLxFovIOManager::GetHostName());
    EXPECT_EQ(tasks, 1);
    EXPECT_TRUE(view->IsEditing()); // ready to be renamed
    // The editor opened by the new folder has to be closed before the next selection and the next
    // new folder.
    view->EndEditing(true);

    // Inside an open selected folder.
    view->SetSelected(NodeOf(folder));
    // The selected folder is open, so the new one goes inside it and not beside it. Names are
    // compared among its children, where inner is taken, which gives inner (2).
    TLxCustomTreeItem* nested = view->AddNewFolder(language, QStringLiteral("inner"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetParent(), folder);
    EXPECT_EQ(nested->Text, QStringLiteral("inner (2)"));
    EXPECT_EQ(parents.back(), folder);
    view->EndEditing(true);

    // An accepted rename is reported as REN with a new time stamp.
    modified.clear();
    // A marker that no real time stamp will equal, so any new stamp shows up as a difference.
    leaf->Time = QStringLiteral("1");
    view->SetSelected(NodeOf(leaf));
    ASSERT_TRUE(view->BeginEditSelected(false));
    // The view's editor is a line edit placed on the paint widget, so typing can be imitated by
    // setting its text and sending Enter to it.
    auto* editor = view->PaintWidget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Renamed"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(modified[0].first, leaf);
    EXPECT_EQ(modified[0].second, ratcREN);
    EXPECT_NE(leaf->Time, QStringLiteral("1"));
}

TEST_F(ReadTreeViewTest, FolderPathsAreFoundOrMade)
{
    const TLxLanguageSelection language = KesSingleLanguageSelection(0x409);
    // Parts of a folder path are joined by character 3, which leaves ordinary punctuation free for
    // use in folder names.
    const QString sep(QChar(3));
    TLxCustomTreeCreateList* created = nullptr;
    // The first name exists (any case), the empty part is skipped, the second is made.
    TLxCustomTreeItem* deepest =
        view->ForceFolderPath(language, QStringLiteral("FOLDER") + sep + sep + QStringLiteral("Sub"), created);
    // The list belongs to the caller. It is made only when some folder is made, so the pointer may
    // also be null, as in the second walk below.
    std::unique_ptr<TLxCustomTreeCreateList> owned(created);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->Text, QStringLiteral("Sub"));
    EXPECT_EQ(deepest->GetParent(), folder);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->size(), 1);
    EXPECT_EQ(created->at(0), deepest);

    // The path again finds everything and makes nothing.
    TLxCustomTreeCreateList* again = nullptr;
    EXPECT_EQ(view->ForceFolderPath(language, QStringLiteral("Folder") + sep + QStringLiteral("sub"), again), deepest);
    EXPECT_EQ(again, nullptr);

    // The created folders are reported in order.
    std::vector<TLxReferAsyncTaskCommand> commands;
    view->OnModified = [&](TObject*, TLxCustomTreeItem*, TLxCustomTreeItem*, TLxCustomTreeItem*,
                           TLxReferAsyncTaskCommand Command) { commands.push_back(Command); };
    // Each folder in the list gives one OnModified call with the command passed in; here that is a
    // single ratcNEW for Sub. The list remains in the hands of the smart pointer above.
    KesApplyTreeItemList(created, view, ratcNEW);
    EXPECT_EQ(commands, std::vector<TLxReferAsyncTaskCommand>{ratcNEW});

    // A folder that cannot be made ends the walk with nothing; what was made stays.
    view->refuse = true;
    // The first part exists, so the walk gets as far as x before the refusal. As nothing was made
    // before that point, no list comes back either.
    TLxCustomTreeCreateList* failed = nullptr;
    EXPECT_EQ(view->ForceFolderPath(language, QStringLiteral("Folder") + sep + QStringLiteral("x"), failed), nullptr);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(view->ForceFolderPath(language, QString(), failed), nullptr);
}

TEST_F(ReadTreeViewTest, ItemsOfOtherHostsAreColouredWhenAsked)
{
    inner->Host = QStringLiteral("other-pc");
    QString text = QStringLiteral("x");
    TColor colour = clWindowText;
    view->DoItemTextColor(NodeOf(inner), 0, cdPrePaint, text, colour);
    // The inner item already has a foreign host here, so the unchanged colour shows that the
    // distinction is off until asked for.
    EXPECT_EQ(colour, clWindowText);
    view->SetHostColorDistinction(true);
    view->DoItemTextColor(NodeOf(inner), 0, cdPrePaint, text, colour);
    EXPECT_EQ(colour, TColor(0xC6C600));
    // The colour is passed by reference and was changed above, so it has to be set back before the
    // local leaf can be checked.
    colour = clWindowText;
    view->DoItemTextColor(NodeOf(leaf), 0, cdPrePaint, text, colour);
    EXPECT_EQ(colour, clWindowText);
    // The shared lists: 37 item images and 5 state images.
    EXPECT_EQ(KesTreeViewImages()->Count(), 37);
    EXPECT_EQ(KesTreeViewStates()->Count(), 5);
    EXPECT_EQ(view->Images, KesTreeViewImages());
    EXPECT_EQ(view->GetItemHeight(), KesTreeViewItemHeight());
}

TEST_F(ReadTreeViewTest, FocusGainedAndLostAreReported)
{
    // A second view gives the focus somewhere to go, so that the first one can lose it and gain it
    // back.
    auto* other = new EditorView(form.get());
    other->SetBounds(320, 10, 60, 60);
    other->SetParent(form.get());
    std::vector<std::string> events;
    view->OnSetFocus = [&](TObject* Sender) {
        EXPECT_EQ(Sender, view);
        events.push_back("set");
    };
    view->OnKillFocus = [&](TObject* Sender) {
        EXPECT_EQ(Sender, view);
        events.push_back("kill");
    };
    ASSERT_TRUE(view->CanFocus());
    other->SetFocus();
    // Moving the focus to the other view may itself have been reported, so the list is emptied
    // before the sequence that counts.
    events.clear();
    view->SetFocus();
    EXPECT_TRUE(view->Focused());
    EXPECT_EQ(events, std::vector<std::string>{"set"});
    other->SetFocus();
    EXPECT_EQ(events, (std::vector<std::string>{"set", "kill"}));

    // A view that is not showing hears of no focus it is given, but still of its loss.
    events.clear();
    view->SetVisible(false);
    // A hidden view would not be given the focus in the normal way, so the message is sent to its
    // window directly.
    win::SendMessage(view->Handle(), WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(events.empty());
    win::SendMessage(view->Handle(), WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(events, std::vector<std::string>{"kill"});
}
